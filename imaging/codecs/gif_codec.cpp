#include "imaging/codecs/gif_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/gif_lzw.h"
#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace imaging {

namespace {

using TColorTable = std::array<TQXRGB, 256>;

void Report(TQXProgressRec& progress, int32_t percent)
{
    if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A colour table of count entries as red, green, blue triples. Entries past the table (and past a
// short file) stay black, so that any index a frame holds reads a defined colour.
void ReadColorTable(plat::TStream& stream, int32_t count, TColorTable& table)
{
    table.fill(TQXRGB{0, 0, 0});
    uint8_t rgb[256 * 3] = {};
    stream.Read(rgb, int64_t(count) * 3);
    for (int32_t i = 0; i < count; ++i) table[size_t(i)] = TQXRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
}

// Skips data sub-blocks up to a zero length or the end of the stream.
void SkipSubBlocks(plat::TStream& stream)
{
    uint8_t length = 0;
    while (stream.Read(&length, 1) == 1 && length != 0) stream.Seek(length, plat::soCurrent);
}

// The most pixels the image data at the stream's position (code size byte, then sub-blocks) can
// give. A code of w bits names a string shorter than 2^w (the table holds fewer entries than
// that), so no bit of LZW data yields more than 4096 / 12 pixels. The position is kept.
int64_t MostPixelsOfData(plat::TStream& stream)
{
    const int64_t start = stream.Position();
    const int64_t end = stream.Size();
    int64_t bytes = 0;
    int64_t at = start + 1;  // past the code size byte
    uint8_t length = 0;
    while (at < end) {
        stream.SetPosition(at);
        if (stream.Read(&length, 1) != 1 || length == 0) break;
        const int64_t take = std::min<int64_t>(length, end - at - 1);
        bytes += take;
        at += 1 + take;
    }
    stream.SetPosition(start);
    return bytes * 8 * 342;
}

uint32_t Packed(TQXRGB c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Values of the graphic-control extension in front of the frame being read.
struct TGraphicControl {
    uint8_t Packed = 0;
    uint16_t Delay = 0;
    uint8_t TransparentIndex = 0;
};

// Fills the bitmap (already allocated) and the mask from the index buffer.
void FillFrame(TQXBitmap& bitmap, const uint8_t* indexes, int32_t width, int32_t height, const TColorTable& palette,
               int32_t transparent, TQXMask* mask, bool& anyTransparent)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = indexes + int64_t(y) * width;
        uint8_t* row = bitmap.GetScanline(y);
        if (format == qx1g) {
            std::memset(row, 0, size_t((width + 7) / 8));
            for (int32_t x = 0; x < width; ++x)
                if (src[x] == 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else if (format == qx8p) {
            std::memcpy(row, src, size_t(width));
        } else {
            auto* px = reinterpret_cast<TQXRGB*>(row);
            for (int32_t x = 0; x < width; ++x) px[x] = palette[src[x]];
        }
        if (mask != nullptr) {
            uint8_t* m = mask->GetScanline(y);
            for (int32_t x = 0; x < width; ++x) {
                if (src[x] == transparent) {
                    m[x] = 0;
                    anyTransparent = true;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Reads the screen descriptor and the global colour table at the stream's position into the
// block and the table; false when the stream holds no GIF header.
bool ReadHeader(plat::TStream& Stream, TQXIOParams& IOParams, TColorTable& global, int32_t& globalBits)
{
    uint8_t header[13];
    if (Stream.Read(header, 13) != 13 || std::memcmp(header, "GIF", 3) != 0) return false;
    IOParams.GIFVersion.assign(reinterpret_cast<const char*>(header), 6);
    IOParams.GIFWinWidth = LE16(header + 6);
    IOParams.GIFWinHeight = LE16(header + 8);
    IOParams.GIFRatio = header[12];
    IOParams.SetDpiX(DefaultDpiX);
    IOParams.SetDpiY(DefaultDpiY);
    IOParams.SamplesPerPixel = 1;
    IOParams.GIFComments.clear();

    global = TColorTable{};
    globalBits = 0;  // 0: no global table
    if (header[10] & 0x80) {
        globalBits = (header[10] & 7) + 1;
        ReadColorTable(Stream, 1 << globalBits, global);
        IOParams.GIFBackground = global[header[11]];
    }
    return true;
}

// What a walk over the blocks after the header does.
struct TWalk {
    int32_t Wanted = -1;         // the frame to read; any other is skipped
    bool Preview = false;        // fill the block for the wanted frame without decoding it
    bool IgnoreAlpha = false;
    bool CropToData = false;     // hold only the rows the wanted frame's data can reach
    bool StopAfterWanted = false;
    bool CollectComments = true;
    std::vector<int64_t>* Starts = nullptr;  // receives where the blocks of each frame begin
    // Out: index 0, which fills the rows a cropped frame leaves out.
    TQXRGB TailColor{};
    bool TailTransparent = false;
};

// The rows of an interlaced frame of the given height that its first `arrived` rows of data
// land on, in the order they arrive.
std::vector<int32_t> InterlacedRows(int32_t height, int32_t arrived)
{
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    std::vector<int32_t> rows;
    rows.reserve(size_t(arrived));
    for (int32_t pass = 0; pass < 4 && int32_t(rows.size()) < arrived; ++pass)
        for (int32_t y = kStart[pass]; y < height && int32_t(rows.size()) < arrived; y += kStep[pass])
            rows.push_back(y);
    return rows;
}

// Reads the wanted frame's image data (the stream after its descriptor and local table) into the
// bitmap and the mask. False when the frame is refused or its data do not decode.
bool ReadFrameData(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   const uint8_t* desc, const TColorTable& local, int32_t localBits, const TColorTable& global,
                   int32_t globalBits, const TGraphicControl& control, std::unique_ptr<TQXMask>& AlphaMask,
                   TWalk& walk)
{
    const int32_t width = LE16(desc + 4);
    const int32_t height = LE16(desc + 6);
    Report(Progress, 30);
    if (Progress.IsAborting()) return false;
    // A frame with neither table reads its indexes as grey levels.
    TColorTable palette{};
    int32_t bits = 8;
    if (localBits > 0) {
        palette = local;
        bits = localBits;
    } else if (globalBits > 0) {
        palette = global;
        bits = globalBits;
    } else {
        for (int32_t i = 0; i < 256; ++i) palette[size_t(i)] = TQXRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    const bool transparentFlag = (control.Packed & 1) != 0;
    IOParams.GIFTranspColor = palette[control.TransparentIndex];
    IOParams.GIFXPos = LE16(desc);
    IOParams.GIFYPos = LE16(desc + 2);
    IOParams.Width = IOParams.StoredWidth = width;
    IOParams.Height = IOParams.StoredHeight = height;
    IOParams.GIFDelayTime = control.Delay;
    IOParams.GIFTranspFlag = transparentFlag;
    IOParams.GIFInterlaced = (desc[8] & 0x40) != 0;
    IOParams.GIFAction = uint8_t((control.Packed >> 2) & 7);
    walk.TailColor = palette[0];
    walk.TailTransparent = transparentFlag && !walk.IgnoreAlpha && control.TransparentIndex == 0;

    std::vector<uint8_t> indexes;
    int32_t rows = height;  // the rows of the frame the bitmap holds, from the top
    if (!walk.Preview) {
        // The index buffer is as large as the frame: refuse sides the engine does not take,
        // data that cannot fill them, and buffers that together pass the byte limit (the
        // indexes, the bitmap and the mask are held at once) before allocating anything.
        const int64_t pixels = int64_t(width) * height;
        const bool bilevel = bits == 1 && palette[0] == kQXBlack && palette[1] == kQXWhite;
        const int64_t bitmapBytes =
            CodecBitmapBytes(width, height, bilevel ? 1 : IOParams.NativePixelFormat ? 8 : 24);
        const int64_t maskBytes = transparentFlag && !walk.IgnoreAlpha ? CodecBitmapBytes(width, height, 8) : 0;
        const int64_t most = MostPixelsOfData(Stream);
        if (!CodecImageFits(width, height) || !CodecDataCanFill(pixels, most) ||
            !CodecBytesFit(pixels + bitmapBytes + maskBytes)) {
            return false;
        }
        // Cropped, only the rows the data can reach are decoded and held; the rows below keep
        // index 0, as the rows of a full frame that the data do not reach.
        int32_t arrived = height;
        std::vector<int32_t> rowOf;
        if (walk.CropToData) {
            arrived = int32_t(std::clamp<int64_t>((most + width - 1) / width, 1, height));
            if (arrived < height && IOParams.GIFInterlaced) {
                rowOf = InterlacedRows(height, arrived);
                rows = *std::max_element(rowOf.begin(), rowOf.end()) + 1;
            } else {
                rows = arrived;
            }
        }
        const bool scatter = !rowOf.empty();
        std::vector<uint8_t> arrivedRows;
        try {
            indexes.assign(size_t(width) * size_t(rows), 0);
            if (scatter) arrivedRows.assign(size_t(width) * size_t(arrived), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        TGIFLZWDecompressProc decode =
            IOParams.GIFLZWDecompress != nullptr ? IOParams.GIFLZWDecompress : GIFLZWDecompressHook;
        const int64_t before = Stream.Position();
        if (decode != nullptr) {
            if (scatter)
                decode(Stream, arrived, width, false, arrivedRows.data());
            else
                decode(Stream, rows, width, IOParams.GIFInterlaced, indexes.data());
        }
        if (Stream.Position() == before) return false;
        for (size_t k = 0; k < rowOf.size(); ++k)
            std::memcpy(indexes.data() + size_t(rowOf[k]) * size_t(width), arrivedRows.data() + k * size_t(width),
                        size_t(width));
        Report(Progress, 70);
        if (Progress.IsAborting()) return false;
    } else {
        Stream.Seek(1, plat::soCurrent);
        SkipSubBlocks(Stream);
    }

    IOParams.BitsPerSample = bits;
    IOParams.Palette.assign(palette.begin(), palette.begin() + (1 << bits));

    if (!walk.Preview) {
        const bool blackAndWhite = bits == 1 && palette[0] == kQXBlack && palette[1] == kQXWhite;
        const TQXPixelFormat format = blackAndWhite              ? qx1g
                                      : IOParams.NativePixelFormat ? qx8p
                                                                   : qx24RGB;
        if (!Bitmap.Allocate(width, rows, format)) return false;
        if (format == qx8p) {
            for (int32_t i = 0; i < (1 << bits); ++i) Bitmap.SetPaletteColor(i, Packed(palette[size_t(i)]));
            Bitmap.SetPaletteUsed(1 << bits);
        }
        AlphaMask.reset();
        if (transparentFlag && !walk.IgnoreAlpha) {
            AlphaMask = std::make_unique<TQXMask>();
            AlphaMask->AllocateBits(width, rows, 8);
            AlphaMask->Fill(255);
        }
        bool anyTransparent = false;
        FillFrame(Bitmap, indexes.data(), width, rows, palette, transparentFlag ? control.TransparentIndex : -1,
                  AlphaMask.get(), anyTransparent);
        if (AlphaMask) {
            if (anyTransparent) {
                AlphaMask->SetFull(false);
                AlphaMask->RecalcBounds();
            } else {
                AlphaMask.reset();
            }
        }
    }
    return true;
}

// Walks the blocks from the stream's position, `counter` being the index of the next frame met,
// reading the wanted frame and skipping the others; answers the frame counter where it stopped.
// A frame that fails sets the aborting flag and ends the walk before it is counted.
int32_t WalkFrames(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   const TColorTable& global, int32_t globalBits, int32_t counter, std::unique_ptr<TQXMask>& AlphaMask,
                   TWalk& walk)
{
    TGraphicControl control;
    while (!Progress.IsAborting()) {
        if (walk.Starts != nullptr && walk.Starts->size() == size_t(counter)) walk.Starts->push_back(Stream.Position());
        uint8_t byte = 0x3B;
        Stream.Read(&byte, 1);  // the end of the stream reads as the trailer
        if (byte == 0x3B) break;
        if (byte == 0x21) {
            uint8_t label = 0;
            if (Stream.Read(&label, 1) != 1) break;
            if (label == 0xF9 && counter == walk.Wanted) {
                // Read as the sub-blocks it is, so that it spans the same bytes whichever frame
                // is read: values a short block lacks are 0.
                uint8_t size = 0;
                uint8_t fields[4] = {};
                if (Stream.Read(&size, 1) == 1 && size != 0) {
                    const uint8_t take = std::min<uint8_t>(size, 4);
                    Stream.Read(fields, take);
                    if (size > take) Stream.Seek(size - take, plat::soCurrent);
                    SkipSubBlocks(Stream);  // the terminator, and any further sub-blocks
                }
                control = TGraphicControl{fields[0], LE16(fields + 1), fields[3]};
            } else if (label == 0xFE && walk.CollectComments) {
                uint8_t length = 0;
                char text[256];
                while (Stream.Read(&length, 1) == 1 && length != 0) {
                    const int64_t got = Stream.Read(text, length);
                    if (got > 0) IOParams.GIFComments.emplace_back(text, size_t(got));
                    if (got < length) break;
                }
            } else {
                SkipSubBlocks(Stream);
            }
            continue;
        }
        if (byte != 0x2C) continue;

        uint8_t desc[9];
        if (Stream.Read(desc, 9) != 9) break;
        TColorTable local{};
        int32_t localBits = 0;
        if (desc[8] & 0x80) {
            localBits = (desc[8] & 7) + 1;
            ReadColorTable(Stream, 1 << localBits, local);
        }
        if (counter != walk.Wanted) {
            Stream.Seek(1, plat::soCurrent);
            SkipSubBlocks(Stream);
            ++counter;
            continue;
        }
        if (!ReadFrameData(Stream, Bitmap, IOParams, Progress, desc, local, localBits, global, globalBits, control,
                           AlphaMask, walk)) {
            Progress.SetAborting();
            break;
        }
        ++counter;
        if (walk.StopAfterWanted) break;
    }
    return counter;
}

}  // namespace

void ReadGIFStream(plat::TStream& Stream, TQXBitmap& Bitmap, int32_t& FrameCount, TQXIOParams& IOParams,
                   TQXProgressRec& Progress, bool Preview, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha)
{
    FrameCount = 0;
    Report(Progress, 0);
    if (Progress.IsAborting()) return;
    const int64_t streamSize = Stream.Size();

    TColorTable global{};
    int32_t globalBits = 0;
    if (!ReadHeader(Stream, IOParams, global, globalBits)) {
        Progress.SetAborting();
        return;
    }
    if (Stream.Position() >= streamSize) Progress.SetAborting();
    TWalk walk;
    walk.Wanted = IOParams.GIFImageIndex;
    walk.Preview = Preview;
    walk.IgnoreAlpha = IgnoreAlpha;
    const int32_t counter = WalkFrames(Stream, Bitmap, IOParams, Progress, global, globalBits, 0, AlphaMask, walk);

    IOParams.SetImageCount(counter);
    FrameCount = counter;
    if (!Progress.IsAborting()) Report(Progress, 100);
}

TGIFFrameReader::TGIFFrameReader(plat::TStream& Stream, TQXIOParams& IOParams, TQXProgressRec& Progress)
    : FStream(Stream), FStart(Stream.Position())
{
    if (Progress.IsAborting()) return;
    TColorTable global{};
    int32_t globalBits = 0;
    if (!ReadHeader(Stream, IOParams, global, globalBits)) {
        Progress.SetAborting();
        return;
    }
    if (Stream.Position() >= Stream.Size()) Progress.SetAborting();
    TWalk walk;
    walk.Preview = true;
    walk.Starts = &FFrameStarts;
    TQXBitmap unused;
    std::unique_ptr<TQXMask> noMask;
    FCount = WalkFrames(Stream, unused, IOParams, Progress, global, globalBits, 0, noMask, walk);
    FEnd = Stream.Position();
    FComments = IOParams.GIFComments;
    IOParams.SetImageCount(FCount);
    FValid = !Progress.IsAborting();
}

int32_t TGIFFrameReader::ReadFrame(int32_t Index, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                                   std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha, bool CropToData)
{
    FTailTransparent = false;
    Report(Progress, 0);
    if (Progress.IsAborting()) return 0;
    TColorTable global{};
    int32_t globalBits = 0;
    FStream.SetPosition(FStart);
    if (!FValid || !ReadHeader(FStream, IOParams, global, globalBits)) {
        Progress.SetAborting();
        return 0;
    }
    IOParams.GIFComments = FComments;
    int32_t count = FCount;
    if (Index >= 0 && Index < FCount) {
        FStream.SetPosition(FFrameStarts[size_t(Index)]);
        TWalk walk;
        walk.Wanted = Index;
        walk.IgnoreAlpha = IgnoreAlpha;
        walk.CropToData = CropToData;
        walk.StopAfterWanted = true;
        walk.CollectComments = false;
        const int32_t counter =
            WalkFrames(FStream, Bitmap, IOParams, Progress, global, globalBits, Index, AlphaMask, walk);
        if (Progress.IsAborting()) count = counter;
        FTailColor = walk.TailColor;
        FTailTransparent = walk.TailTransparent;
    }
    // Left where a walk over the whole file ends, as ReadGIFStream leaves it.
    if (!Progress.IsAborting()) FStream.SetPosition(FEnd);
    IOParams.SetImageCount(count);
    if (!Progress.IsAborting()) Report(Progress, 100);
    return count;
}

namespace {

void Put16(std::vector<uint8_t>& out, int32_t v)
{
    const uint16_t u = uint16_t(std::clamp(v, 0, 65535));
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
}

// The entries a paletted image with transparency needs, which keeps its own table: its indexes
// up to the highest one a pixel at least half opaque has.
int32_t IndexesNeeded(TQXBitmap& work, TQXBitmap& alpha)
{
    int32_t needed = 0;
    for (int32_t y = 0; y < work.GetHeight(); ++y) {
        const uint8_t* row = work.GetScanline(y);
        const uint8_t* a = alpha.GetScanline(y);
        for (int32_t x = 0; x < work.GetWidth(); ++x)
            if (a[x] >= 128) needed = std::max(needed, row[x] + 1);
    }
    return needed;
}

// The image as qx24RGB: the bitmap itself or a converted copy (the conversion may change the
// source it reads, so it never reads the caller's bitmap for anything but qx24RGB output).
TQXBitmap* As24(TQXBitmap& bitmap, std::unique_ptr<TQXBitmap>& holder)
{
    if (bitmap.GetPixelFormat() == qx24RGB) return &bitmap;
    holder = std::make_unique<TQXBitmap>(bitmap.GetWidth(), bitmap.GetHeight(), qx24RGB);
    holder->CopyAndConvertFormat(bitmap);
    return holder.get();
}

}  // namespace

void WriteGIFStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    Report(Progress, 0);
    if (Progress.IsAborting()) return;
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    // The screen and frame sides are 16-bit fields.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        Progress.SetAborting();
        return;
    }

    TQXBitmap* alpha = Bitmap.HasAlphaChannel() ? Bitmap.AlphaChannel() : nullptr;
    int32_t b = IOParams.BitsPerSample;
    if (b < 1 || b > 8) b = 8;
    // With transparency the last entry is reserved; at one bit that would be white's entry.
    if (b == 1 && alpha != nullptr) b = 2;

    std::unique_ptr<TQXBitmap> holder, holder24;
    TQXBitmap* work = &Bitmap;
    // The two entries of a 1-bit table: black and white, or the picture's own one or two colours.
    TQXRGB dark = kQXBlack, light = kQXWhite;
    if (b == 1) {
        if (Bitmap.GetPixelFormat() != qx1g) {
            holder = MakeColorBilevelBitmap(Bitmap, dark, light);
            if (!holder) {
                dark = kQXBlack, light = kQXWhite;
                TQXBitmap* rgb = As24(Bitmap, holder24);
                holder = std::make_unique<TQXBitmap>(width, height, qx1g);
                holder->CopyAndConvertFormat(*rgb);
            }
            work = holder.get();
        }
    } else if (Bitmap.GetPixelFormat() != qx8p) {
        work = As24(Bitmap, holder);
    }
    if (work->GetWidth() != width || work->GetHeight() != height) {
        Progress.SetAborting();
        return;
    }

    // The transparent entry takes a slot of the table: a picture whose colours fill the table
    // exactly goes one depth up rather than lose one of them.
    TQXBitmap* quantized = work;
    std::unique_ptr<TQXBitmap> opaqueOnly;
    if (alpha != nullptr && work->GetPixelFormat() != qx1g && alpha->GetWidth() == width &&
        alpha->GetHeight() == height && alpha->GetPixelFormat() == qx8g) {
        const bool paletted = work->GetPixelFormat() == qx8p;
        const int32_t kept = paletted ? IndexesNeeded(*work, *alpha) : CountVisibleColours(*work, alpha, 256);
        if (b < 8 && kept > (1 << b) - 1 && kept <= 1 << b) ++b;
        // Colours only transparent pixels have would take entries the visible ones need.
        const int32_t entries = (1 << b) - 1;
        if (!paletted && kept <= entries && CountVisibleColours(*work, nullptr, 256) > entries) {
            opaqueOnly = CopyWithHiddenColours(*work, *alpha);
            if (opaqueOnly) quantized = opaqueOnly.get();
        }
    }

    int32_t n = 1 << b;
    if (alpha != nullptr) {
        --n;
        IOParams.GIFTranspFlag = true;
    }

    TColorTable palette{};
    std::unique_ptr<TQXQuantizer> quantizer;
    const TQXPixelFormat workFormat = work->GetPixelFormat();
    // A paletted image keeps its indexes where the table built holds the same colour there; any
    // other index (past n, or past what was built) is mapped by its colour.
    std::array<uint8_t, 256> remap{};
    if (workFormat == qx1g) {
        palette[0] = dark;
        palette[1] = light;
    } else {
        quantizer = std::make_unique<TQXQuantizer>(*quantized, std::span<TQXRGB>(palette.data(), size_t(n)), n, true);
        if (workFormat == qx8p) {
            const int32_t len = work->GetPaletteLen();
            const TQXRGB* own = work->GetPalette();
            for (int32_t i = 0; i < 256; ++i) {
                const TQXRGB c = i < len ? own[i] : kQXBlack;
                remap[size_t(i)] = uint8_t(i < n && palette[size_t(i)] == c ? i : quantizer->RGBToIndex(c));
            }
        }
    }
    // The indexes of one row; the picture is coded a row at a time, never held as indexes whole.
    auto indexRow = [&](int32_t y, uint8_t* dst) {
        const uint8_t* row = work->GetScanline(y);
        if (workFormat == qx1g) {
            for (int32_t x = 0; x < width; ++x) dst[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            return;
        }
        if (workFormat == qx8p) {
            for (int32_t x = 0; x < width; ++x) dst[x] = remap[row[x]];
        } else {
            const auto* px = reinterpret_cast<const TQXRGB*>(row);
            for (int32_t x = 0; x < width; ++x) dst[x] = uint8_t(quantizer->RGBToIndex(Packed(px[x])));
        }
        if (alpha != nullptr) {
            const uint8_t* a = alpha->GetScanline(y);
            // GIF has one transparent index: pixels less than half opaque take it.
            for (int32_t x = 0; x < width; ++x)
                if (a[x] < 128) dst[x] = uint8_t(n);
        }
    };

    Report(Progress, 30);
    if (Progress.IsAborting()) return;

    // The colours present: 2 for black and white, else the n entries (never the reserved one).
    const int32_t colours = workFormat == qx1g ? 2 : n;
    auto indexOf = [&](TQXRGB c) -> int32_t {
        if (workFormat == qx24RGB) return quantizer->RGBToIndex(c);
        return FindNearestColor(std::span<const TQXRGB>(palette.data(), size_t(colours)), Packed(c));
    };

    std::vector<uint8_t> out;
    out.reserve(13 + 3 * 256 + 8 + 10);
    const plat::ByteString& version = IOParams.GIFVersion;
    const char* signature = version == "GIF87a" || version == "GIF89a" ? version.c_str() : "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    Put16(out, width);
    Put16(out, height);
    out.push_back(uint8_t(0x80 | (b - 1) << 4 | (b - 1)));
    out.push_back(uint8_t(indexOf(IOParams.GIFBackground)));
    out.push_back(0);
    for (int32_t i = 0; i < (1 << b); ++i) {
        const TQXRGB c = palette[size_t(i)];
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    const int32_t transparentIndex = alpha != nullptr ? n : indexOf(IOParams.GIFTranspColor);
    out.insert(out.end(), {0x21, 0xF9, 4, uint8_t((IOParams.GIFTranspFlag ? 1 : 0) | (IOParams.GIFAction & 7) << 2)});
    Put16(out, IOParams.GIFDelayTime);
    out.push_back(uint8_t(transparentIndex));
    out.push_back(0);
    out.push_back(0x2C);
    Put16(out, IOParams.GIFXPos);
    Put16(out, IOParams.GIFYPos);
    Put16(out, width);
    Put16(out, height);
    out.push_back(IOParams.GIFInterlaced ? 0x40 : 0);

    Report(Progress, 70);
    if (Progress.IsAborting()) return;
    TGIFLZWCompressProc encode = IOParams.GIFLZWCompress != nullptr ? IOParams.GIFLZWCompress : GIFLZWCompressHook;
    if (encode == nullptr) {
        Progress.SetAborting();
        return;
    }
    Stream.WriteBuffer(out.data(), int64_t(out.size()));
    if (encode == &GIFLZWEncode) {
        std::vector<uint8_t> row(size_t(width) + 9, 0);
        GIFLZWEncodeRows(
            Stream, height, width, IOParams.GIFInterlaced,
            [&](int32_t y) {
                indexRow(y, row.data());
                return row.data();
            },
            b);
    } else {
        // Another coder is handed the whole index buffer its interface asks for.
        std::vector<uint8_t> indexes(size_t(width) * size_t(height) + 9, 0);
        for (int32_t y = 0; y < height; ++y) indexRow(y, indexes.data() + int64_t(y) * width);
        encode(Stream, height, width, IOParams.GIFInterlaced, indexes.data(), b);
    }

    // Comment extension, always present. A sub-block holds at most 255 bytes, and an empty one
    // would end the extension, so long lines are split and empty lines left out.
    out.assign({0x21, 0xFE});
    for (const plat::ByteString& line : IOParams.GIFComments) {
        for (size_t at = 0; at < line.size(); at += 255) {
            const size_t len = std::min<size_t>(255, line.size() - at);
            out.push_back(uint8_t(len));
            out.insert(out.end(), line.begin() + int64_t(at), line.begin() + int64_t(at + len));
        }
    }
    out.push_back(0);
    out.push_back(0x3B);
    Stream.WriteBuffer(out.data(), int64_t(out.size()));
    Report(Progress, 100);
}

}  // namespace imaging
