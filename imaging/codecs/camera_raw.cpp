// Camera raw files: the probe, the reader's order of steps from stream to bitmap, and the stream
// access every part of the reader goes through.
#include "imaging/codecs/camera_raw.h"

#include "imaging/codecs/camera_raw_loaders.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/dicom_lossless.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/qxexif.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/proc/vantrelproc_histogram.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace imaging {

void TRawPlaneFree::operator()(uint16_t (*cells)[4]) const noexcept { std::free(cells); }

TRawPlane AllocateRawPlane(int64_t cells)
{
    if (cells <= 0 || uint64_t(cells) > SIZE_MAX / sizeof(uint16_t[4]))
        return {};
    const size_t bytes = size_t(cells) * sizeof(uint16_t[4]);
    constexpr size_t kHugePage = size_t(1) << 21;
    void* block = nullptr;
    if (bytes >= kHugePage) {
        block = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
        if (block != nullptr)
            madvise(block, bytes, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
    } else {
        block = std::malloc(bytes);
    }
    if (block == nullptr)
        return {};
    std::memset(block, 0, bytes);
    return TRawPlane(static_cast<uint16_t(*)[4]>(block));
}

// ---- Stream access ----------------------------------------------------------------------------

int64_t raw_read(TCameraRawContext& ctx, void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t got = ctx.Stream->Read(buffer, count);
    if (got < 0)
        got = 0;
    // Bytes the stream did not deliver read as zeros, never as what the buffer held before.
    if (got < count)
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, size_t(count - got));
    return got;
}

uint8_t read_byte(TCameraRawContext& ctx)
{
    uint8_t b = 0;
    raw_read(ctx, &b, 1);
    return b;
}

uint16_t read_u16(TCameraRawContext& ctx)
{
    uint8_t b[2];
    raw_read(ctx, b, 2);
    return ctx.ByteOrder == 0x4949 ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
}

uint32_t read_u32(TCameraRawContext& ctx)
{
    uint8_t b[4];
    raw_read(ctx, b, 4);
    if (ctx.ByteOrder == 0x4949)
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void raw_seek(TCameraRawContext& ctx, int64_t position)
{
    ctx.Stream->Seek(std::clamp<int64_t>(position, 0, ctx.StreamSize), plat::soBeginning);
}

void raw_skip(TCameraRawContext& ctx, int64_t count)
{
    const int64_t here = raw_tell(ctx);
    // Saturate rather than wrap: counts come from files.
    const int64_t target = count > ctx.StreamSize - here ? ctx.StreamSize : here + count;
    raw_seek(ctx, target);
}

int64_t raw_tell(TCameraRawContext& ctx) { return ctx.Stream->Position(); }

bool raw_at_end(TCameraRawContext& ctx) { return raw_tell(ctx) >= ctx.StreamSize; }

// ---- Progress and failures --------------------------------------------------------------------

void raw_progress(TCameraRawContext& ctx, int32_t percent)
{
    if (ctx.Progress.OnProgress)
        ctx.Progress.OnProgress(ctx.Progress.Sender, percent);
}

void raw_progress_begin(TCameraRawContext& ctx, int64_t rows)
{
    ctx.ProgressStep = rows > 0 ? 100.0 / double(rows) / 2.0 : 0.0;
}

void raw_progress_row(TCameraRawContext& ctx, int64_t index)
{
    if (ctx.Progress.OnProgress)
        ctx.Progress.OnProgress(ctx.Progress.Sender, int32_t(std::trunc(double(index) * ctx.ProgressStep)));
}

void raw_abort(TCameraRawContext& ctx) { ctx.Progress.SetAborting(); }

void raw_out_of_memory(const char* routine)
{
    throw plat::Exception(plat::ByteString(": Out of memory in ") + routine);
}

// ---- Probe ------------------------------------------------------------------------------------

namespace {

// Sets the context up to read the stream from its start.
void AttachStream(TCameraRawContext& ctx, plat::TStream& stream)
{
    ctx.Stream = &stream;
    ctx.StreamSize = std::max<int64_t>(0, stream.Size());
    stream.Seek(0, plat::soBeginning);
}

// A double held to the 32-bit range before truncation; NaN gives 0.
int32_t TruncClamped(double v)
{
    if (!(v == v))
        return 0;
    return int32_t(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

bool HasThumbnail(TQXIOParams& params) { return params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty(); }

}  // namespace

bool IsCameraRAWStream(plat::TStream& Stream)
{
    const int64_t start = Stream.Position();
    bool recognised = false;
    try {
        auto ctx = std::make_unique<TCameraRawContext>();
        AttachStream(*ctx, Stream);
        ctx->Gamma = 0.6f;
        ctx->Brightness = ctx->RedScale = ctx->BlueScale = 1.0f;
        ctx->QuickInterpolation = true;
        recognised = identify_camera(*ctx) == 0;
    } catch (...) {
        // Whatever broke identification, the file is not one we read.
        recognised = false;
    }
    Stream.Seek(start, plat::soBeginning);
    return recognised;
}

// ---- What the sensor data can fill -----------------------------------------------------------

namespace {

// The fewest bits a symbol of the pool's tree at root takes: the depth of its shallowest leaf.
int32_t ShortestTreeCode(const TCameraRawContext& ctx, int32_t root)
{
    int32_t level[RawHuffmanPoolSize], next[RawHuffmanPoolSize];
    int32_t count = 0, depth = 0;
    if (root < 0 || root >= RawHuffmanPoolSize)
        return 0;
    level[count++] = root;
    // Each level of a tree holds distinct nodes, so no level overflows the pool's size.
    while (count > 0 && depth < RawHuffmanPoolSize) {
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i) {
            const TRawHuffmanNode& node = ctx.HuffmanPool[level[i]];
            if (node.First == 0)
                return depth;
            for (const int32_t child : {node.First, node.Second})
                if (child > 0 && child < RawHuffmanPoolSize && n < RawHuffmanPoolSize)
                    next[n++] = child;
        }
        std::copy(next, next + n, level);
        count = n;
        ++depth;
    }
    return depth;
}

// The fewest bits a code of a code-length table (16 counts, then the symbols) takes.
int32_t ShortestTableCode(const uint8_t* counts)
{
    for (int32_t len = 0; len < 16; ++len)
        if (counts[len] != 0)
            return len + 1;
    return 0;
}

// How a loader's data reaches the image: from Start on, each UnitBits bits of data fill at most
// UnitSites sites (UnitBits 0: the coding bounds nothing). Walked counts the samples the loader's
// layout declares, where its rows are wider than the image (margins, a black area) and its row
// buffers are sized by them.
struct TSensorCoding {
    bool Decodable = true;
    int64_t Start = 0;
    int64_t UnitBits = 0;
    int64_t UnitSites = 1;
    int64_t Walked = 0;
};

// Where the coded data of the lossless JPEG at DataOffset begin, or -1 when its loader decodes
// none of them: no start-of-image marker, headers the decoder refuses, or a frame the data cannot
// fill. (A frame beyond the image limit that they can fill takes more than 32 MiB of them.)
int64_t LosslessScanStart(const TCameraRawContext& ctx)
{
    const int64_t left = ctx.StreamSize - std::clamp<int64_t>(ctx.DataOffset, 0, ctx.StreamSize);
    // The headers before the scan take a few hundred bytes; a megabyte holds those of any file.
    std::vector<uint8_t> head(size_t(std::min<int64_t>(left, int64_t(1) << 20)));
    plat::TStream& stream = *ctx.Stream;
    const int64_t here = stream.Position();
    stream.Seek(ctx.DataOffset, plat::soBeginning);
    const int64_t got = head.empty() ? 0 : std::max<int64_t>(stream.Read(head.data(), int64_t(head.size())), 0);
    stream.Seek(here, plat::soBeginning);
    if (got < 2 || head[0] != 0xFF || head[1] != 0xD8)
        return -1;
    TLosslessJPEGFrame frame;
    const int64_t scan = LosslessJPEGScanStart(head.data(), got, &frame);
    const int64_t total = int64_t(frame.Lines) * frame.Columns * frame.Components;
    if (scan < 0 || !CodecDataCanFill(total, left * 8))
        return -1;
    return ctx.DataOffset + scan;
}

TSensorCoding SensorCoding(const TCameraRawContext& ctx)
{
    const TCameraRawLoader loader = ctx.Loader;
    const int64_t h = std::max(ctx.Height, 0), w = std::max(ctx.Width, 0);
    const int64_t sensorRows = h * std::max<int64_t>(w, ctx.SensorWidth);
    const int64_t site = h * w;
    auto coding = [&](int64_t start, int64_t unitBits, int64_t unitSites, int64_t walked) {
        TSensorCoding c;
        c.Start = start;
        c.UnitBits = unitBits;
        c.UnitSites = std::max<int64_t>(unitSites, 1);
        c.Walked = walked;
        return c;
    };
    // The 45-degree sensors store each of their rows diagonally: a row reaches the image's sites
    // over the row count, whatever its samples.
    auto diagonal = [&](int64_t start, int64_t rowSamples, int64_t rows) {
        rows = std::max<int64_t>(rows, 1);
        return coding(start, std::max<int64_t>(rowSamples, 1) * 16, (site + rows - 1) / rows, site);
    };
    const int64_t at = ctx.DataOffset;

    // Packed and plain samples: as many bits a site as the layout stores.
    if (loader == canon_10bit_block_load_raw || loader == nikon_10bit_load_raw || loader == rollei_10bit_load_raw)
        return coding(at, 10, 1, site);
    if (loader == canon_10bit_packed_load_raw)
        return coding(at, 10, 1, sensorRows);
    if (loader == casio_10bit_load_raw)
        return coding(at, 3232 * 8, w, site);
    if (loader == nikon_12bit_load_raw) {
        // The E-series models below 5000 keep their odd rows from the middle of the file on.
        const int64_t start = ctx.Model[0] == 'E' ? std::min(at, ctx.StreamSize / 2) : at;
        return coding(start, 12, 1, sensorRows);
    }
    if (loader == nikon_shuffled_12bit_load_raw || loader == packed_12bit_load_raw ||
        loader == olympus_interlaced_load_raw)
        return coding(at, 12, 1, site);
    if (loader == unpacked_load_raw || loader == phase_one_keyed_load_raw)
        return coding(at, 16, 1, sensorRows);
    if (loader == nucore_load_raw)
        return coding(at, 16, 1, site);
    if (loader == ixpress_reversed_load_raw)
        return coding(49384, 4090 * 16, w, site);
    if (loader == sony_keyed_load_raw)
        return coding(862144, 16, 1, sensorRows);
    if (loader == eight_bit_load_raw || loader == kodak_easy_load_raw)
        return coding(at, 8, 1, sensorRows);
    if (loader == kodak_dc120_shuffle_load_raw)
        return coding(at, 8, 1, site);
    if (loader == fuji_s2_diagonal_load_raw)
        return diagonal(at + 141376, 2944, 2144);
    if (loader == fuji_diagonal_load_raw)
        return diagonal(at + ctx.LoaderArgs.Skip, ctx.LoaderArgs.FujiColumns, ctx.LoaderArgs.FujiRows);
    if (loader == fuji_f700_diagonal_load_raw)
        return diagonal(at, 2944, 2168);

    // Coded data: a site takes at least its code.
    if (loader == huffman_diff_load_raw) {
        // Lossless JPEG: every sample of the scan takes a code of one bit or more.
        const int64_t scan = LosslessScanStart(ctx);
        TSensorCoding c = coding(scan, 1, 1, site);
        c.Decodable = scan >= 0;
        return c;
    }
    if (loader == nikon_compressed_load_raw)
        return coding(at, ShortestTableCode(NikonCodeTable), 1, sensorRows);
    if (loader == canon_compressed_load_raw) {
        // A block of 64 samples takes a code of each table at the least: its first value and
        // the end of the block. Without both tables the loader decodes nothing.
        TSensorCoding c = coding(540, ShortestTreeCode(ctx, ctx.FirstTree) + ShortestTreeCode(ctx, ctx.SecondTree),
                                 64, int64_t(std::max(ctx.SensorHeight, 0)) * std::max(ctx.SensorWidth, 0));
        c.Decodable = ctx.HuffmanNext > 0 && ctx.SecondTree > 0;
        return c;
    }
    if (loader == kodak_nibble_load_raw) {
        // Each run of 256 columns starts with a 4-bit length for every column.
        return coding(at, 4, 1, site);
    }
    if (loader == kodak_ycc_load_raw) {
        // Each 2 x 2 block takes six 4-bit lengths at the least (four luma, two chroma).
        return coding(at, 6, 1, site);
    }
    if (loader == foveon_tree_load_raw) {
        // Three samples a site after the code table, each a code of one bit or more.
        return coding(260 + 1024 * 2 + 1024 * 4, 3, 1,
                      std::max(site, int64_t(std::max(ctx.SensorHeight, 0)) * std::max(ctx.SensorWidth, 0)));
    }
    // Token runs and lossy JPEG data can cover many sites a bit; their cameras' sizes are fixed
    // and small.
    return coding(at, 0, 1, site);
}

}  // namespace

bool raw_data_can_fill(const TCameraRawContext& ctx)
{
    const TSensorCoding c = SensorCoding(ctx);
    if (!c.Decodable)
        return false;
    const int64_t height = std::max(ctx.Height, 1);
    const int64_t declared = std::max(int64_t(std::max(ctx.Height, 0)) * std::max(ctx.Width, 0), c.Walked);
    const int64_t bytes = ctx.StreamSize - std::clamp<int64_t>(c.Start, 0, ctx.StreamSize);
    if (c.UnitBits <= 0)
        return bytes > 0;
    const int64_t units = bytes / c.UnitBits * 8 + bytes % c.UnitBits * 8 / c.UnitBits;
    const int64_t coverable = units > INT64_MAX / c.UnitSites ? INT64_MAX : units * c.UnitSites;
    // Below CodecDataCanFill's floor a picture reads as far as its data go, a truncated file as
    // always; but data that cannot reach past the sites the loader walks for one row of the image
    // give no picture at all. The cameras' own sizes lie below that floor, so without this a
    // header of a known camera (its data start past the end, or a few bytes that are none)
    // would read as megapixels of nothing.
    return coverable >= (declared + height - 1) / height && CodecDataCanFill(declared, coverable);
}

// ---- Reader -----------------------------------------------------------------------------------

void ReadCameraRAWStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                         bool ParamsOnly)
{
    // The embedded preview stands in for the sensor image when the caller asks for it and the
    // file has one.
    if (IOParams.RAWLoadThumbnail && !ParamsOnly) {
        if (IOParams.EXIFThumbnail)
            IOParams.EXIFThumbnail->FreeImage(true);
        IOParams.SetRAWLoadThumbnail(false);
        try {
            ReadCameraRAWStream(Stream, Bitmap, IOParams, Progress, true);
        } catch (...) {
            IOParams.SetRAWLoadThumbnail(true);
            throw;
        }
        IOParams.SetRAWLoadThumbnail(true);
        if (HasThumbnail(IOParams)) {
            Bitmap.Assign(IOParams.EXIFThumbnail.get());
            return;
        }
        Stream.Seek(0, plat::soBeginning);
    }

    TQXBufferedReadStream buffered(Stream, BufferedReadRelative, 8192);
    buffered.Seek(0, plat::soBeginning);

    // Metadata: a TIFF structure gives the EXIF fields and preview, a CIFF heap its own.
    const int64_t tiff = FindTiffHeader(buffered);
    if (tiff >= 0) {
        buffered.Seek(tiff, plat::soBeginning);
        if (LoadExifFromRawStream(buffered, IOParams)) {
            const double f = IOParams.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
            IOParams.DpiX = TruncClamped(IOParams.EXIFXResolution * f);
            IOParams.DpiY = TruncClamped(IOParams.EXIFYResolution * f);
        }
    } else {
        buffered.Seek(0, plat::soBeginning);
        ReadCIFFPreviewAndInfo(buffered, IOParams);
    }

    auto holder = std::make_unique<TCameraRawContext>();
    TCameraRawContext& ctx = *holder;
    AttachStream(ctx, buffered);
    ctx.Gamma = float(IOParams.RAWGamma);
    ctx.Brightness = float(IOParams.RAWBright);
    ctx.RedScale = float(IOParams.RAWRedScale);
    ctx.BlueScale = float(IOParams.RAWBlueScale);
    ctx.FourColorRGB = IOParams.RAWFourColorRGB;
    ctx.QuickInterpolation = IOParams.RAWQuickInterpolate;
    ctx.AutoWhiteBalance = IOParams.RAWUseAutoWB;
    ctx.CameraWhiteBalance = IOParams.RAWUseCameraWB;
    ctx.DocumentMode = false;
    ctx.FujiSecondary = false;
    const bool matchPreview = IOParams.RAWAutoAdjustColors && HasThumbnail(IOParams);
    // Decoded at half brightness, the image is then pulled to the preview's histogram.
    if (matchPreview)
        ctx.Brightness = 0.5f;
    ctx.FujiRotated = false;
    ctx.Progress.OnProgress = Progress.OnProgress;
    ctx.Progress.Sender = Progress.Sender;
    ctx.Progress.Aborting = Progress.Aborting;

    buffered.Seek(0, plat::soBeginning);
    if (identify_camera(ctx) != 0) {
        Progress.SetAborting();
        return;
    }

    ctx.GammaCurve.reset(new (std::nothrow) double[65536]);
    if (!ctx.GammaCurve)
        raw_out_of_memory("ReadCameraRAWStream()");

    IOParams.RAWCamera = plat::ByteString(ctx.Make) + " " + ctx.Model + " " + ctx.ModelExtra;
    IOParams.DpiX = DefaultDpiX;
    IOParams.DpiY = DefaultDpiY;
    IOParams.FreePalette();
    IOParams.Width = IOParams.StoredWidth = ctx.Width - 2;
    IOParams.Height = IOParams.StoredHeight = ctx.Height - 2;

    if (!ParamsOnly) {
        ctx.HalfSize = IOParams.RAWHalfSize && ctx.FilterPattern != 0 ? 1 : 0;
        ctx.PlaneHeight = (ctx.Height + ctx.HalfSize) >> ctx.HalfSize;
        ctx.PlaneWidth = (ctx.Width + ctx.HalfSize) >> ctx.HalfSize;
        // Identification held the image within the codecs' limit; the plane is no larger.
        const int64_t cells = int64_t(ctx.PlaneHeight) * ctx.PlaneWidth;
        // The plane (four 16-bit samples a cell) is still held when the bitmap is made from it;
        // neither is made for a header whose file lacks the data to fill them.
        if (!CodecBitmapFits(int64_t(ctx.PlaneWidth) * std::max(ctx.StretchX, 1),
                             int64_t(ctx.PlaneHeight) * std::max(ctx.StretchY, 1), IOParams.RAWOutput48Bit ? 48 : 24,
                             cells * int64_t(sizeof(uint16_t[4]))) ||
            !raw_data_can_fill(ctx)) {
            Progress.SetAborting();
            return;
        }
        ctx.Pixels = AllocateRawPlane(cells);
        if (!ctx.Pixels)
            raw_out_of_memory("ReadCameraRAWStream()");

        ctx.Loader(ctx);
        if (Progress.IsAborting())
            return;

        ctx.Height = ctx.PlaneHeight;
        ctx.Width = ctx.PlaneWidth;
        ctx.QuickInterpolation = true;

        if (ctx.IsFoveon)
            foveon_interpolate(ctx);
        else
            apply_white_balance(ctx);
        if (Progress.IsAborting())
            return;
        raw_progress(ctx, 70);
        if (ctx.HalfSize == 1)
            ctx.FilterPattern = 0;
        ctx.Border = 0;
        if (ctx.FilterPattern != 0 && !ctx.DocumentMode) {
            ctx.Border = 1;
            vng_interpolate(ctx);
        }
        mix_to_rgb(ctx);
        raw_progress(ctx, 85);
        IOParams.SetImageCount(1);

        if (IOParams.RAWOutput48Bit) {
            write_ppm16(ctx, Bitmap);
            IOParams.BitsPerSample = 16;
        } else {
            write_ppm(ctx, Bitmap);
            IOParams.BitsPerSample = 8;
        }
        IOParams.SamplesPerPixel = 3;
        ctx.Pixels.reset();
        raw_progress(ctx, 90);
        if (ctx.FujiRotated) {
            if (IOParams.RAWOutput48Bit)
                fuji_unrotate_rgb48(Bitmap);
            else
                fuji_unrotate_rgb24(Bitmap);
        }
        // Only a decoded image has colours to match; a header read leaves the bitmap alone.
        if (matchPreview)
            MatchHistogram(*IOParams.EXIFThumbnail, Bitmap);
    }
    raw_progress(ctx, 100);
}

}  // namespace imaging
