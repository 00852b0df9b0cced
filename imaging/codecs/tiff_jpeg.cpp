// JPEG-compressed TIFF pages through the engine's JPEG reader.

#include "imaging/codecs/tiff_jpeg.h"

#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/proc_routines.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

namespace imaging {

namespace {

constexpr int32_t kThumbnailSide = 400;

// Appends up to count bytes at file offset `offset`, cut to what the stream holds.
void AppendBytes(const TTIFFJPEGPage& page, uint64_t offset, uint64_t count, plat::TMemoryStream& out)
{
    plat::TStream& in = *page.Stream;
    const uint64_t size = uint64_t(in.Size());
    const uint64_t at = uint64_t(page.Base) + offset;
    if (at >= size || count == 0)
        return;
    const uint64_t n = std::min(count, size - at);
    const int64_t start = out.Size();
    out.SetSize(start + int64_t(n));
    in.SetPosition(int64_t(at));
    const int64_t got = in.Read(out.Memory() + start, int64_t(n));
    out.SetSize(start + std::max<int64_t>(got, 0));
    out.SetPosition(out.Size());
}

// The block's byte count: its entry, else (0 or missing) the rest of the stream.
uint64_t BlockBytes(const TTIFFJPEGPage& page, size_t i)
{
    const uint64_t count = i < page.ByteCounts.size() ? page.ByteCounts[i] : 0;
    if (count != 0)
        return count;
    const int64_t rest = page.Stream->Size() - page.Base - int64_t(page.Offsets[i]);
    return uint64_t(std::max<int64_t>(rest, 0));
}

// Copies a decoded block into the bitmap at (x0, y0), at most maxRows rows, clipped to the
// image. A block of another pixel format is converted first; formats below a byte a pixel are
// never the target of JPEG data and are left alone.
void PlaceBlock(TQXBitmap& block, TQXBitmap& bitmap, int32_t x0, int32_t y0, int32_t maxRows)
{
    if (block.IsEmpty())
        return;
    if (block.GetPixelFormat() != bitmap.GetPixelFormat())
        block.SetPixelFormat(bitmap.GetPixelFormat());
    const int32_t bits = bitmap.GetBitCount();
    if (block.GetPixelFormat() != bitmap.GetPixelFormat() || bits % 8 != 0)
        return;
    const int32_t rows = std::min({block.GetHeight(), maxRows, bitmap.GetHeight() - y0});
    const int32_t cols = std::min(block.GetWidth(), bitmap.GetWidth() - x0);
    if (rows <= 0 || cols <= 0)
        return;
    const size_t bytes = size_t(cols) * size_t(bits / 8);
    const size_t skip = size_t(x0) * size_t(bits / 8);
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(bitmap.GetScanline(y0 + r) + skip, block.GetScanline(r), bytes);
}

// The fields a JPEG read overwrites that the TIFF page has already set.
struct TSavedFields {
    explicit TSavedFields(TQXIOParams& p)
        : params(p), dpiX(p.DpiX), dpiY(p.DpiY), width(p.Width), height(p.Height), storedWidth(p.StoredWidth),
          storedHeight(p.StoredHeight), imageCount(p.ImageCount), bits(p.BitsPerSample),
          samples(p.SamplesPerPixel), xResolution(p.EXIFXResolution), yResolution(p.EXIFYResolution),
          scale(p.JPEGScale), exifThumbnail(p.JPEGLoadEXIFThumbnail)
    {
        // A strip is always decoded whole, never scaled to the page or swapped for a thumbnail.
        p.JPEGScale = 1;
        p.JPEGLoadEXIFThumbnail = false;
    }
    ~TSavedFields()
    {
        // The resolution setters also write the EXIF resolution, and the count setter every
        // format's page count: both are put back as the page left them.
        params.DpiX = dpiX;
        params.DpiY = dpiY;
        params.EXIFXResolution = xResolution;
        params.EXIFYResolution = yResolution;
        params.Width = width;
        params.Height = height;
        params.StoredWidth = storedWidth;
        params.StoredHeight = storedHeight;
        params.SetImageCount(imageCount);
        params.BitsPerSample = bits;
        params.SamplesPerPixel = samples;
        params.JPEGScale = scale;
        params.JPEGLoadEXIFThumbnail = exifThumbnail;
    }
    TSavedFields(const TSavedFields&) = delete;
    TSavedFields& operator=(const TSavedFields&) = delete;

    TQXIOParams& params;
    int32_t dpiX, dpiY, width, height, storedWidth, storedHeight, imageCount, bits, samples;
    double xResolution, yResolution;
    uint8_t scale;
    bool exifThumbnail;
};

// A progress record for one of several blocks: no event, the caller's flag.
TQXProgressRec QuietProgress(const TQXProgressRec& progress)
{
    TQXProgressRec quiet;
    quiet.Aborting = progress.Aborting;
    return quiet;
}

// True when the JPEG's headers read and its frame is at most maxWidth x maxHeight. A block
// claiming more than its place would have the reader allocate and decode what the page never
// shows. Both streams are left at their starts.
bool JpegFits(plat::TMemoryStream& data, plat::TMemoryStream* tables, int64_t maxWidth, int64_t maxHeight)
{
    TQXIOParams probe;
    TQXBitmap none;
    std::atomic<bool> failed{false};
    TQXProgressRec progress;
    progress.Aborting = &failed;
    data.SetPosition(0);
    if (tables != nullptr)
        tables->SetPosition(0);
    ReadJPEGStream(data, tables, none, probe, progress, true, false, false, false, false, false, -1, false);
    data.SetPosition(0);
    if (tables != nullptr)
        tables->SetPosition(0);
    return !failed.load() && probe.StoredWidth <= maxWidth && probe.StoredHeight <= maxHeight;
}

// Decodes one compression-7 block of at most blockWidth x blockRows; false when it does not
// decode. A block of one plane of separate planes is a grey JPEG and comes back as qx8g.
bool DecodeBlock(const TTIFFJPEGPage& page, plat::TMemoryStream* tables, size_t i, int32_t blockWidth,
                 int32_t blockRows, bool plane, TQXBitmap& block, TQXIOParams& params, TQXProgressRec& progress)
{
    plat::TMemoryStream data;
    AppendBytes(page, page.Offsets[i], BlockBytes(page, i), data);
    // Each block reads the tables afresh.
    if (!JpegFits(data, tables, blockWidth, blockRows))
        return false;
    {
        TSavedFields saved(params);
        ReadJPEGStream(data, tables, block, params, progress, false, !plane && page.Photometric == 2, false, true, false,
                       true, -1, plane || params.NativePixelFormat);
    }
    if (progress.IsAborting())
        return false;
    if (plane)
        return block.GetPixelFormat() == qx8g;
    if (block.GetPixelFormat() == qx24RGB && page.Photometric == 2 && params.JPEGColorSpace != 0) {
        // Raw samples come in the JPEG's component order, red first; the reader itself puts
        // the samples of a JPEG marked as RGB in the bitmap's order.
        for (int32_t r = 0; r < block.GetHeight(); ++r)
            SwapRB(block.GetScanline(r), block.GetWidth());
    } else if (block.GetPixelFormat() == qxCMYK) {
        // TIFF keeps ink amounts; the bitmap keeps 255 minus the ink.
        const size_t n = size_t(block.GetWidth()) * 4;
        for (int32_t r = 0; r < block.GetHeight(); ++r) {
            uint8_t* p = block.GetScanline(r);
            for (size_t k = 0; k < n; ++k)
                p[k] = uint8_t(255 - p[k]);
        }
    }
    return true;
}

// Interleaves the red, green and blue planes of one block (qx8g each) into a qx24RGB bitmap at
// (x0, y0), at most maxRows rows, clipped to the image and to the planes.
void PlacePlanes(TQXBitmap (&planes)[3], TQXBitmap& bitmap, int32_t x0, int32_t y0, int32_t maxRows)
{
    int32_t rows = std::min(maxRows, bitmap.GetHeight() - y0);
    int32_t cols = bitmap.GetWidth() - x0;
    for (TQXBitmap& p : planes) {
        rows = std::min(rows, p.GetHeight());
        cols = std::min(cols, p.GetWidth());
    }
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* red = planes[0].GetScanline(r);
        const uint8_t* green = planes[1].GetScanline(r);
        const uint8_t* blue = planes[2].GetScanline(r);
        uint8_t* d = bitmap.GetScanline(y0 + r) + size_t(x0) * 3;
        for (int32_t x = 0; x < cols; ++x, d += 3) {
            d[0] = blue[x];
            d[1] = green[x];
            d[2] = red[x];
        }
    }
}

}  // namespace

void DecodeTIFFJPEG(const TTIFFJPEGPage& Page, TQXBitmap& Bitmap, TQXIOParams& Params, TQXProgressRec& Progress)
{
    const bool tiled = Page.TileWidth > 0 && Page.TileLength > 0;
    const int32_t blockWidth = tiled ? Page.TileWidth : Page.Width;
    const int32_t blockRows = tiled ? Page.TileLength : std::max(Page.RowsPerStrip, 1);
    std::unique_ptr<plat::TMemoryStream> tables;
    if (!Page.Tables.empty()) {
        tables = std::make_unique<plat::TMemoryStream>();
        tables->WriteBuffer(Page.Tables.data(), int64_t(Page.Tables.size()));
        tables->SetPosition(0);
    }
    // Separate planes: each plane's blocks follow the previous plane's, one grey JPEG each. Only
    // RGB (its first three planes) is read that way; other layouts leave the rows as they are.
    const bool planar = Page.Planar == 2 && Page.Samples > 1;
    if (planar && (Page.Photometric != 2 || Page.Samples < 3 || Bitmap.GetPixelFormat() != qx24RGB))
        return;
    const size_t perPlane = planar ? Page.Offsets.size() / size_t(Page.Samples) : Page.Offsets.size();
    size_t first = 0, end = perPlane;
    if (Page.OnlyTile >= 0) {
        first = size_t(Page.OnlyTile);
        end = std::min(end, first + 1);
    }
    if (first >= end)
        return;
    // One block reports through the JPEG reader; several report a step per block.
    const bool single = end - first <= 1;
    TQXProgressRec quiet = QuietProgress(Progress);
    std::optional<TQXRowProgress> blocks;
    if (!single)
        blocks.emplace(Progress, int64_t(end - first));
    // Blocks of one size reuse one store: the JPEG reader reallocates only when the size changes,
    // and every row it leaves unwritten fails the block.
    TQXBitmap block;
    TQXBitmap planes[3];
    int64_t x = 0, y = 0;
    for (size_t i = first; i < end && y < Page.Height; ++i) {
        if (blocks && blocks->Stop(int64_t(i - first)))
            return;
        TQXProgressRec& blockProgress = single && !planar ? Progress : quiet;
        if (planar) {
            for (size_t p = 0; p < 3; ++p)
                if (!DecodeBlock(Page, tables.get(), p * perPlane + i, blockWidth, blockRows, true, planes[p], Params,
                                 blockProgress)) {
                    Progress.SetAborting();
                    return;
                }
            PlacePlanes(planes, Bitmap, int32_t(x), int32_t(y), blockRows);
        } else {
            if (!DecodeBlock(Page, tables.get(), i, blockWidth, blockRows, false, block, Params, blockProgress)) {
                Progress.SetAborting();
                return;
            }
            PlaceBlock(block, Bitmap, int32_t(x), int32_t(y), blockRows);
        }
        x += blockWidth;
        if (x >= Page.Width) {
            x = 0;
            y += blockRows;
        }
    }
    if (blocks)
        (void)blocks->Stop(int64_t(end - first));
}

void ReadTIFFOldJPEG(const TTIFFJPEGPage& Page, TQXBitmap& Bitmap, TQXIOParams& Params, TQXProgressRec& Progress)
{
    TQXIOParams scratch;
    scratch.JPEGScale = 1;
    plat::TStream& in = *Page.Stream;
    const int64_t size = in.Size();

    if (!Page.ByteCounts.empty() && !Page.Offsets.empty()) {
        if (!Bitmap.Allocate(Page.Width, Page.Height, qx24RGB)) {
            Progress.SetAborting();
            return;
        }
        if (Page.ThumbnailMode)
            Bitmap.Fill(0);
        // Strips after the first lack the frame header, which strip 0 opens with.
        plat::TMemoryStream header;
        AppendBytes(Page, Page.InterchangeFormat, Page.InterchangeFormatLength, header);
        plat::TMemoryStream firstSegment;
        {
            plat::TMemoryStream head;
            AppendBytes(Page, Page.Offsets[0], 4, head);
            const uint8_t* h = head.Memory();
            const bool standalone = head.Size() < 4 || h[0] != 0xFF || h[1] == 0xD8 || h[1] == 0xD9 || h[1] == 0x01 ||
                                    (h[1] >= 0xD0 && h[1] <= 0xD7);
            if (!standalone)
                AppendBytes(Page, Page.Offsets[0], 2 + (uint32_t(h[2]) << 8 | h[3]), firstSegment);
        }
        const int32_t rps = std::max(Page.RowsPerStrip, 1);
        const size_t strips = Page.Offsets.size();
        TQXProgressRec quiet = QuietProgress(Progress);
        std::optional<TQXRowProgress> rows;
        if (strips > 1)
            rows.emplace(Progress, int64_t(strips));
        for (size_t r = 0; r < strips && int64_t(r) * rps < Page.Height; ++r) {
            if (rows && rows->Stop(int64_t(r)))
                return;
            // The last strip may hold fewer rows than the others.
            const int32_t rowsHere = int32_t(std::min<int64_t>(rps, Page.Height - int64_t(r) * rps));
            plat::TMemoryStream data;
            data.WriteBuffer(header.Memory(), header.Size());
            if (r > 0)
                data.WriteBuffer(firstSegment.Memory(), firstSegment.Size());
            const uint64_t count = r < Page.ByteCounts.size() ? Page.ByteCounts[r] : 0;
            AppendBytes(Page, Page.Offsets[r], count, data);
            if (!JpegFits(data, nullptr, Page.Width, Page.Height)) {
                Progress.SetAborting();
                return;
            }
            TQXBitmap block;
            const int32_t got = ReadJPEGStream(data, nullptr, block, scratch, strips == 1 ? Progress : quiet, false,
                                               false, false, false, true, false, rowsHere, false);
            // A strip that ends a little early still gives most of its rows.
            if (got > rowsHere / 2 && Progress.Aborting != nullptr)
                Progress.Aborting->store(false);
            if (Progress.IsAborting())
                return;
            PlaceBlock(block, Bitmap, 0, int32_t(r) * rps, rowsHere);
        }
        return;
    }

    uint32_t start = Page.InterchangeFormat;
    if (start == 0 && !Page.Offsets.empty())
        start = Page.Offsets[0];
    const int64_t at = Page.Base + int64_t(start);
    if (at >= size) {
        Progress.SetAborting();
        return;
    }
    in.SetPosition(at);
    const int64_t length = GetJPEGStreamLength(in);
    if (length <= 0 || length > size - at) {
        Progress.SetAborting();
        return;
    }
    plat::TMemoryStream data;
    AppendBytes(Page, start, uint64_t(length), data);
    // The JPEG sets the size here: a thumbnail larger than one is refused before decoding.
    if (Page.ThumbnailMode && !JpegFits(data, nullptr, kThumbnailSide, kThumbnailSide)) {
        Progress.SetAborting();
        return;
    }
    data.SetPosition(0);
    ReadJPEGStream(data, nullptr, Bitmap, scratch, Progress, false, false, false, false, true, true, -1,
                   Params.NativePixelFormat);
}

}  // namespace imaging
