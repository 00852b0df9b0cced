/*
 * Reads and writes Windows icon and cursor files. A file starts with a six-byte header (reserved
 * word, type 1 for icons or 2 for cursors, entry count), then one 16-byte directory entry per
 * image; each entry points at a DIB (a 40-byte info header, palette, colour rows, then a one-bit
 * AND mask) or at an embedded PNG. The readers parse the directory and pick one entry, or, for
 * resources, start at the image itself. They then decode it through DecodeDib into the bitmap and
 * an 8-bit alpha mask, which FinishMask drops when fully opaque. The writer reserves a zeroed
 * directory, writes each scaled image through WriteIconImage, then seeks back and fills the
 * directory in.
 */
#include "imaging/codecs/ico_codec.h"
#include "imaging/codecs/codec_bytes.h"

#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/proc_geometry.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Reserved word, type word and image count.
constexpr int32_t kHeaderSize = 6;
constexpr int32_t kEntrySize = 16;
// Size of the info header each DIB image starts with; the readers take sides, bit count and
// resolution from it.
constexpr int32_t kInfoHeaderSize = 40;
// The eight-byte signature every PNG file starts with; an image that begins with it is handed to
// the PNG reader.
constexpr uint8_t kPNGSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// One directory entry as stored; the meaning of the two words differs between icons and cursors,
// so both are kept raw.
struct TDirEntry {
    int32_t Width = 0;   // the byte as stored; 0 stands for 256
    int32_t Height = 0;
    int32_t Colors = 0;
    int32_t Reserved = 0;
    uint16_t Word1 = 0;  // icons: planes; cursors: hot spot x
    uint16_t Word2 = 0;  // icons: bits per pixel; cursors: hot spot y
    uint32_t Size = 0;
    uint32_t Offset = 0;
    // Turns a stored side byte into pixels: 0 gives 256, 1 to 255 stay as they are.
    int32_t Side(int32_t byte) const { return byte == 0 ? 256 : byte; }
};

// Copies the 16 bytes of an entry at offsets 0 to 15 into the fields, without checking any of
// them.
TDirEntry ParseEntry(const uint8_t* e)
{
    TDirEntry d;
    d.Width = e[0];
    d.Height = e[1];
    d.Colors = e[2];
    d.Reserved = e[3];
    d.Word1 = Get16(e + 4);
    d.Word2 = Get16(e + 6);
    d.Size = Get32(e + 8);
    d.Offset = Get32(e + 12);
    return d;
}

// Reads the header and the whole directory; false when either is cut short.
bool ReadDirectory(plat::TStream& stream, uint8_t header[kHeaderSize], std::vector<TDirEntry>& entries)
{
    if (!ReadExact(stream, header, kHeaderSize))
        return false;
    // The count is a 16-bit word, so the raw directory is at most 65535 × 16 bytes; a count of 0
    // yields an empty list and true.
    const int32_t count = Get16(header + 4);
    std::vector<uint8_t> raw(size_t(count) * kEntrySize);
    if (!ReadExact(stream, raw.data(), int64_t(raw.size())))
        return false;
    entries.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
        entries[size_t(i)] = ParseEntry(raw.data() + size_t(i) * kEntrySize);
    return true;
}

bool IsIconStream(plat::TStream& stream, uint16_t type)
{
    // The stream is always sought back to where it started, whatever the outcome, so the check
    // consumes nothing.
    const int64_t start = stream.Position();
    bool ok = false;
    // 23 bytes is the header, one entry and at least one byte of image data.
    if (stream.Size() - start >= 23) {
        uint8_t h[kHeaderSize];
        // Reserved word 0, the requested type and a nonzero count are required before any entry is
        // looked at.
        if (ReadExact(stream, h, kHeaderSize) && Get16(h) == 0 && Get16(h + 2) == type && Get16(h + 4) != 0) {
            ok = true;
            const int32_t count = Get16(h + 4);
            for (int32_t i = 0; i < count && ok; ++i) {
                uint8_t e[kEntrySize];
                if (!ReadExact(stream, e, kEntrySize)) {
                    ok = false;
                    break;
                }
                const TDirEntry d = ParseEntry(e);
                // An entry's data may not start inside the header or the entries read so far; for
                // entry 0 the offset must be at least 6 + 16 = 22. Every entry must also have
                // reserved byte 0 and a nonzero size.
                const int64_t after = kHeaderSize + int64_t(i + 1) * kEntrySize;
                ok = d.Reserved == 0 && d.Size != 0 && int64_t(d.Offset) >= after;
            }
        }
    }
    stream.Seek(start, plat::soBeginning);
    return ok;
}

// Converts pixels per metre to dots per inch: 3780 ppm gives 3780 / 100 × 2.54 = 96.01, rounded to
// 96. Values below 1 return the fallback.
int32_t PpmToDpi(int32_t ppm, int32_t fallback)
{
    if (ppm < 1)
        return fallback;
    return int32_t(std::nearbyint(double(ppm) / 100.0 * 2.54));
}

// What the DIB decoder needs to know besides the stream.
struct TDibJob {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bits = 0;
    TQXPixelFormat Format = qx24RGB;
    bool Native = false;  // 4 and 8 bits land as indexes in qx8p
    bool Cursor = false;
    TQXRGB Background = kQXWhite;
    const TQXRGB* Palette = nullptr;  // 256 entries
};

// Decodes the colour and AND rows at the stream's position. Data the stream does not hold stays
// zero; for 24 and 32 bits the AND rows are used only when the stream holds all of them.
void DecodeDib(plat::TStream& stream, TQXBitmap& bitmap, const TDibJob& job, std::unique_ptr<TQXMask>& alphaMask,
               bool ignoreAlpha)
{
    // Rows are padded to four bytes: 20 pixels at 4 bits take (80 + 31) >> 5 = 3 words, 12 bytes,
    // and their AND row (20 + 31) >> 5 = 1 word, 4 bytes.
    const int32_t w = job.Width;
    const int32_t h = job.Height;
    const int64_t colourRow = ((int64_t(w) * job.Bits + 31) >> 5) * 4;
    const int64_t maskRow = ((int64_t(w) + 31) >> 5) * 4;
    const int64_t colourBytes = colourRow * h;
    const int64_t maskBytes = maskRow * h;
    // Clamped at 0 so a position past the end reads nothing instead of a negative count.
    const int64_t available = std::max<int64_t>(stream.Size() - stream.Position(), 0);

    std::vector<uint8_t> colour(size_t(colourBytes), 0);
    stream.Read(colour.data(), std::min(colourBytes, available));
    // True only when everything after the colour rows covers the whole AND mask; the 24- and
    // 32-bit paths depend on it.
    const bool haveMask = available - colourBytes >= maskBytes;
    std::vector<uint8_t> andRows(size_t(maskBytes), 0);
    // A partial AND mask is still read for 1-, 4- and 8-bit images; bytes the stream lacks stay 0,
    // which reads as opaque.
    if (available > colourBytes)
        stream.Read(andRows.data(), std::min(maskBytes, available - colourBytes));

    TQXMask* mask = ignoreAlpha ? nullptr : alphaMask.get();
    // Bit x of file row r in the AND mask, most significant bit first; 1 means transparent.
    auto isTransparent = [&](int32_t fileRow, int32_t x) {
        return (andRows[size_t(fileRow * maskRow + (x >> 3))] >> (7 - (x & 7))) & 1;
    };
    // Sets the alpha mask from the AND bits alone: 0 for transparent, 255 for opaque. Without a
    // mask (ignored alpha) it does nothing.
    auto applyAnd = [&]() {
        if (mask == nullptr)
            return;
        for (int32_t r = 0; r < h; ++r) {
            uint8_t* m = mask->GetScanline(h - 1 - r);
            for (int32_t x = 0; x < w; ++x)
                m[x] = isTransparent(r, x) ? 0 : 255;
        }
    };

    // DIB rows are stored bottom-up, so file row r lands in bitmap row h − 1 − r for both the
    // picture and the mask.
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* src = colour.data() + r * colourRow;
        uint8_t* dst = bitmap.GetScanline(h - 1 - r);
        uint8_t* m = mask != nullptr ? mask->GetScanline(h - 1 - r) : nullptr;
        switch (job.Bits) {
        case 1:
            // A qx1g target keeps the bits packed; only a qx24RGB target falls through to the
            // palette path below.
            if (job.Format == qx1g) {
                // For a transparent pixel the bit is flipped when the background is white and kept
                // as it is otherwise; e.g. with white, a set bit is cleared and a clear bit is
                // set.
                const bool whiteBack = job.Background == kQXWhite;
                std::memcpy(dst, src, size_t(std::min<int64_t>(colourRow, bitmap.GetRowLen())));
                for (int32_t x = 0; x < w; ++x) {
                    if (!isTransparent(r, x))
                        continue;
                    if (m != nullptr)
                        m[x] = 0;
                    const bool set = (src[x >> 3] >> (7 - (x & 7))) & 1;
                    const uint8_t bit = uint8_t(0x80 >> (x & 7));
                    if (set == whiteBack)
                        dst[x >> 3] &= uint8_t(~bit);
                    else
                        dst[x >> 3] |= bit;
                }
                break;
            }
            // A 1-bit image bound for qx24RGB is expanded through the palette, like 4 and 8 bits.
            [[fallthrough]];
        case 4:
        case 8: {
            // 4-bit pixels take the high nibble for even x and the low nibble for odd x.
            auto* rgb = reinterpret_cast<TQXRGB*>(dst);
            for (int32_t x = 0; x < w; ++x) {
                int32_t index;
                if (job.Bits == 8)
                    index = src[x];
                else if (job.Bits == 4)
                    index = (x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4;
                else
                    index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                const bool clear = isTransparent(r, x);
                // Native indexes keep their value even when transparent; only the mask records
                // transparency then. Otherwise transparent pixels take the job's background
                // colour.
                if (job.Native)
                    dst[x] = uint8_t(index);
                else
                    rgb[x] = clear ? job.Background : job.Palette[index];
                if (clear && m != nullptr)
                    m[x] = 0;
            }
            break;
        }
        // 24-bit rows are copied as they stand, three bytes per pixel.
        case 24:
            std::memcpy(dst, src, size_t(w) * 3);
            break;
        // The fourth byte of each 32-bit pixel goes straight into the alpha mask.
        case 32: {
            auto* rgb = reinterpret_cast<TQXRGB*>(dst);
            for (int32_t x = 0; x < w; ++x) {
                rgb[x] = TQXRGB{src[x * 4], src[x * 4 + 1], src[x * 4 + 2]};
                if (m != nullptr)
                    m[x] = src[x * 4 + 3];
            }
            break;
        }
        default:
            break;
        }
    }
    // 24-bit images get their transparency from the AND mask, and only when it is there whole.
    if (job.Bits == 24 && haveMask)
        applyAnd();
    // A 32-bit image whose alpha bytes are all zero is treated as carrying no alpha, and its AND
    // mask is used instead; any nonzero alpha byte keeps the alpha already copied.
    if (job.Bits == 32 && haveMask) {
        bool allZero = true;
        for (int64_t i = 3; i < colourBytes && allZero; i += 4)
            allZero = colour[size_t(i)] == 0;
        if (allZero)
            applyAnd();
    }
}

// Called after decoding. A mask that reports itself full after recomputing is freed, so callers
// see no mask for an opaque image.
void FinishMask(std::unique_ptr<TQXMask>& alphaMask, bool ignoreAlpha)
{
    if (ignoreAlpha || alphaMask == nullptr)
        return;
    alphaMask->RecomputeFull();
    if (alphaMask->Full())
        alphaMask.reset();
}

// Whether an icon or cursor image may be read: besides the bitmap of `format`, DecodeDib holds
// the file's colour rows and AND mask whole, and the alpha mask is 8 bits.
bool DibFits(int32_t w, int32_t h, int32_t bits, TQXPixelFormat format, bool ignoreAlpha)
{
    // Checks the sides first, then the memory: for depths DecodeDib handles, the colour rows and
    // the one-bit AND mask, plus the 8-bit alpha mask unless alpha is ignored, on top of the
    // bitmap itself.
    if (!CodecImageFits(w, h))
        return false;
    const bool decoded = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
    const int64_t held = (decoded ? CodecBitmapBytes(w, h, bits) + CodecBitmapBytes(w, h, 1) : 0) +
                         (ignoreAlpha ? 0 : CodecBitmapBytes(w, h, 8));
    return CodecBitmapFits(w, h, PixelFormatBitCount[format], held);
}

// An 8-bit mask of the image size, all opaque.
bool PrepareMask(std::unique_ptr<TQXMask>& alphaMask, int32_t w, int32_t h)
{
    if (alphaMask == nullptr)
        alphaMask = std::make_unique<TQXMask>();
    // A failed allocation shows as a size that differs from the one asked for, which makes the
    // function return false.
    alphaMask->AllocateBits(w, h, 8);
    if (alphaMask->Width() != w || alphaMask->Height() != h)
        return false;
    alphaMask->Fill(255);
    // Marks the mask as not full so that FinishMask's recompute decides from the decoded values.
    alphaMask->SetFull(false);
    return true;
}

// Sum of the absolute differences of the three channels; used to pick the nearest palette entry.
int32_t Distance(TQXRGB a, TQXRGB b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Writes one scaled image as a DIB; returns false on a short write.
bool WriteIconImage(plat::TStream& stream, TQXBitmap& work, TQXIOParams& params, int32_t samples, int32_t bits)
{
    const int32_t w = work.GetWidth();
    const int32_t h = work.GetHeight();
    TQXBitmap* alpha = work.HasAlphaChannel() ? work.GetAlphaChannel() : nullptr;
    // (3, 8) gives 24 bits, (4, 8) gives 32, (1, 1) gives 1, (1, 4) gives 4; every other pair
    // gives 8.
    int32_t bitCount = 8;
    if (samples == 3 && bits == 8)
        bitCount = 24;
    else if (samples == 4 && bits == 8)
        bitCount = 32;
    else if (samples == 1 && bits == 1)
        bitCount = 1;
    else if (samples == 1 && bits == 4)
        bitCount = 4;

    // The working copy takes the format the rows need; black-and-white pictures keep their two
    // colours exactly in palette entries (after the transparent black).
    const bool mono = work.GetPixelFormat() == qx1g && (bitCount == 4 || bitCount == 8);
    // The three format changes run in this order, so 24- and 32-bit output always works from
    // qx24RGB, even when the second step left a qx8p picture.
    if (bitCount == 1 && work.GetPixelFormat() != qx1g)
        work.SetPixelFormat(qx1g);
    else if (bitCount != 1 && !mono && work.GetPixelFormat() != qx24RGB && work.GetPixelFormat() != qx8p)
        work.SetPixelFormat(qx24RGB);
    if (bitCount >= 24 && work.GetPixelFormat() != qx24RGB)
        work.SetPixelFormat(qx24RGB);
    // Fetched again because the format changes above may replace the alpha channel.
    alpha = work.HasAlphaChannel() ? work.GetAlphaChannel() : nullptr;

    // Same four-byte padding as the reader: 17 pixels at 24 bits give (408 + 31) >> 5 = 13 words,
    // 52 bytes.
    const int64_t colourRow = ((int64_t(w) * bitCount + 31) >> 5) * 4;
    const int64_t maskRow = ((int64_t(w) + 31) >> 5) * 4;

    uint8_t ih[kInfoHeaderSize] = {};
    Put32(ih, kInfoHeaderSize);
    Put32(ih + 4, uint32_t(w));
    // The stored height counts the colour rows and the AND rows together, which is why the readers
    // halve it.
    Put32(ih + 8, uint32_t(h * 2));
    Put16(ih + 12, 1);
    Put16(ih + 14, uint32_t(bitCount));
    // The image-size field is filled only for paletted and 1-bit images; 24 and 32 bits leave it
    // 0.
    Put32(ih + 20, bitCount >= 24 ? 0 : uint32_t(colourRow * h + maskRow * h));
    // DPI back to pixels per metre: 96 dpi gives 96 / 2.54 × 100 = 3779.5, rounded to 3780.
    Put32(ih + 24, uint32_t(std::lround(params.DpiX / 2.54 * 100)));
    Put32(ih + 28, uint32_t(std::lround(params.DpiY / 2.54 * 100)));
    if (stream.Write(ih, kInfoHeaderSize) != kInfoHeaderSize)
        return false;

    // Palette and per-pixel index for 4 and 8 bits.
    std::vector<TQXRGB> palette;
    std::vector<uint8_t> indexMap;  // qx8p: bitmap index to file index
    std::unique_ptr<TQXQuantizer> quantizer;
    std::unique_ptr<TQXBitmap> hidden;  // the picture with its transparent pixels black
    bool sharedBlack = false;           // the picture's own colours fill the palette
    const bool paletted = bitCount == 4 || bitCount == 8;
    // A 1-bit image uses the two-entry palette, black then white, and its bits are written
    // unchanged.
    if (bitCount == 1) {
        palette = {kQXBlack, kQXWhite};
    } else if (mono) {
        // 16 or 256 entries: entry 0 black for transparent pixels, entry 1 black and entry 2
        // white, so that index = 1 + bit.
        palette.assign(size_t(1) << bitCount, kQXBlack);
        palette[2] = kQXWhite;
        params.Palette = palette;
    } else if (paletted && work.GetPixelFormat() == qx8p) {
        const int32_t entries = 1 << bitCount;
        palette.assign(size_t(entries), kQXBlack);
        // Only the bitmap's own entries are copied; entries past them stay black.
        const int32_t used = std::min(work.GetPaletteLen(), entries);
        for (int32_t i = 0; i < used; ++i)
            work.GetPaletteColor(i, palette[size_t(i)]);
        // Indexes the file cannot hold go to the nearest colour it does.
        indexMap.resize(256);
        for (int32_t i = 0; i < 256; ++i) {
            if (i < entries) {
                indexMap[size_t(i)] = uint8_t(i);
                continue;
            }
            TQXRGB c{};
            work.GetPaletteColor(i, c);
            // Nearest colour among the copied entries; with no entry copied every index maps to 0.
            int32_t best = 0;
            for (int32_t k = 1; k < used; ++k)
                if (Distance(palette[size_t(k)], c) < Distance(palette[size_t(best)], c))
                    best = k;
            indexMap[size_t(i)] = uint8_t(best);
        }
    } else if (paletted) {
        const int32_t entries = 1 << bitCount;
        // Transparent pixels need a black entry (the screen shows through black where the AND
        // bit is set). A picture whose colours fill the table exactly and hold black, or that
        // has no transparent pixel, shares it and keeps every colour; transparent pixels then
        // take black itself.
        bool anyTransparent = false;
        // Any pixel under half opacity counts as transparent, the same test the AND mask uses.
        for (int32_t y = 0; alpha != nullptr && y < h && !anyTransparent; ++y) {
            const uint8_t* a = alpha->GetScanline(y);
            anyTransparent = std::any_of(a, a + w, [](uint8_t v) { return v < 128; });
        }
        // Transparent pixels are left out of the count when there are any, so colours seen only
        // under them do not take entries.
        const int32_t visible = CountVisibleColours(work, anyTransparent ? alpha : nullptr, entries);
        // A full table can share its black with the transparent pixels only if, once those pixels
        // are painted black, the picture still fits the table; with no transparency at all it
        // always shares.
        if (visible == entries) {
            if (anyTransparent) hidden = CopyWithHiddenColours(work, *alpha, &kQXBlack);
            // Shared: every entry comes from the picture, and transparent pixels are quantised as
            // black. Otherwise entry 0 is reserved and entries − 1 colours are quantised.
            sharedBlack = !anyTransparent || (hidden && CountVisibleColours(*hidden, nullptr, entries) == entries);
        } else if (anyTransparent && CountVisibleColours(work, nullptr, entries) > entries - 1) {
            // Colours only transparent pixels have would take entries the visible ones need.
            hidden = CopyWithHiddenColours(work, *alpha);
        }
        // The quantiser builds its palette from the copy with hidden colours when one was made,
        // else from the picture.
        TQXBitmap& source = hidden ? *hidden : work;
        if (sharedBlack) {
            // The quantiser fills params.Palette in place through the span, so the palette written
            // is the one it built.
            params.Palette.assign(size_t(entries), kQXBlack);
            quantizer = std::make_unique<TQXQuantizer>(source, std::span<TQXRGB>(params.Palette), entries, true);
            palette = params.Palette;
        } else {
            // Entry 0 is kept black for transparent pixels; the image's colours follow it.
            const int32_t colours = entries - 1;
            params.Palette.assign(size_t(colours + 1), kQXBlack);
            // The span covers only the first entries − 1 places of params.Palette, whose last
            // place stays black.
            quantizer = std::make_unique<TQXQuantizer>(source, std::span<TQXRGB>(params.Palette.data(), size_t(colours)), colours, true);
            palette.assign(size_t(colours + 1), kQXBlack);
            // Shifts the quantised colours up one place behind the black entry 0; RGBToIndex + 1
            // below matches this shift.
            std::copy(params.Palette.begin(), params.Palette.begin() + colours, palette.begin() + 1);
        }
    }
    // Each entry goes out as four bytes, blue, green, red and a zero.
    if (!palette.empty()) {
        std::vector<uint8_t> raw(palette.size() * 4, 0);
        for (size_t i = 0; i < palette.size(); ++i) {
            raw[i * 4] = palette[i].b;
            raw[i * 4 + 1] = palette[i].g;
            raw[i * 4 + 2] = palette[i].r;
        }
        if (stream.Write(raw.data(), int64_t(raw.size())) != int64_t(raw.size()))
            return false;
    }

    std::vector<uint8_t> row(static_cast<size_t>(colourRow));
    // Rows are written bottom-up, as the reader expects them; each row is zeroed first so the
    // padding and the unused nibbles are 0.
    for (int32_t y = h - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* src = work.GetScanline(y);
        const uint8_t* a = alpha != nullptr ? alpha->GetScanline(y) : nullptr;
        const auto* rgb = reinterpret_cast<const TQXRGB*>(src);
        // qx1g rows already hold packed bits, most significant first, so they are copied up to the
        // row's length.
        if (bitCount == 1) {
            std::memcpy(row.data(), src, size_t(std::min<int64_t>(colourRow, work.GetRowLen())));
        } else if (bitCount == 24) {
            std::memcpy(row.data(), src, size_t(w) * 3);
        } else if (bitCount == 32) {
            for (int32_t x = 0; x < w; ++x) {
                row[size_t(x) * 4] = rgb[x].b;
                row[size_t(x) * 4 + 1] = rgb[x].g;
                row[size_t(x) * 4 + 2] = rgb[x].r;
                // Without an alpha channel every 32-bit pixel is written fully opaque.
                row[size_t(x) * 4 + 3] = a != nullptr ? a[x] : 255;
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                int32_t index;
                // The AND mask is all or nothing: pixels less than half opaque are transparent.
                if (sharedBlack)
                    index = quantizer->RGBToIndex(a != nullptr && a[x] < 128 ? kQXBlack : rgb[x]);
                else if (a != nullptr && a[x] < 128)
                    index = 0;
                else if (mono)
                    index = 1 + ((src[x >> 3] >> (7 - (x & 7))) & 1);
                else if (!indexMap.empty())
                    index = indexMap[src[x]];
                else
                    index = quantizer->RGBToIndex(rgb[x]) + 1;
                // 8-bit rows take one index per byte; 4-bit rows pack the even pixel into the high
                // nibble.
                if (bitCount == 8)
                    row[size_t(x)] = uint8_t(index);
                else
                    row[size_t(x) >> 1] |= uint8_t((x & 1) ? index & 15 : (index & 15) << 4);
            }
        }
        if (stream.Write(row.data(), colourRow) != colourRow)
            return false;
    }
    // The AND rows follow all colour rows, also bottom-up, with a set bit for each pixel under
    // half opacity.
    std::vector<uint8_t> andRow(static_cast<size_t>(maskRow));
    for (int32_t y = h - 1; y >= 0; --y) {
        std::fill(andRow.begin(), andRow.end(), 0);
        if (alpha != nullptr) {
            const uint8_t* a = alpha->GetScanline(y);
            for (int32_t x = 0; x < w; ++x)
                if (a[x] < 128)
                    andRow[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
        }
        if (stream.Write(andRow.data(), maskRow) != maskRow)
            return false;
    }
    return true;
}

}  // namespace

// Icons are type 1 and cursors type 2 in the header's second word.
bool IsICOStream(plat::TStream& Stream) { return IsIconStream(Stream, 1); }
bool IsCURStream(plat::TStream& Stream) { return IsIconStream(Stream, 2); }

// Returns the header's count word, or 0 when six bytes are not there; the position is restored
// either way, and the type is not checked.
int32_t GetICOImageCount(plat::TStream& Stream)
{
    const int64_t start = Stream.Position();
    uint8_t h[kHeaderSize];
    const int32_t count = ReadExact(Stream, h, kHeaderSize) ? Get16(h + 4) : 0;
    Stream.Seek(start, plat::soBeginning);
    return count;
}

// With IsResource the stream starts at the image's info header, with no file header or directory;
// otherwise it starts at the file header.
void ReadICOStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool Preview,
                   TQXProgressRec& Progress, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha)
{
    const int64_t start = Stream.Position();
    TDirEntry entry;
    if (!IOParams.IsResource) {
        uint8_t header[kHeaderSize];
        if (!ReadExact(Stream, header, kHeaderSize)) {
            Progress.SetAborting();
            return;
        }
        // A file starting with "BM" is read as a plain bitmap from the start, with the rest of the
        // stream as its size.
        if (header[0] == 'B' && header[1] == 'M') {
            Stream.Seek(start, plat::soBeginning);
            ReadBMPStream(Stream, Bitmap, Stream.Size() - start, IOParams, Progress, Preview, false, AlphaMask,
                          IgnoreAlpha);
            return;
        }
        // Sought back so that ReadDirectory reads the header again along with the entries.
        Stream.Seek(start, plat::soBeginning);
        std::vector<TDirEntry> entries;
        if (!ReadDirectory(Stream, header, entries)) {
            Progress.SetAborting();
            return;
        }
        const int32_t index = IOParams.ICOImageIndex;
        // An index outside the directory returns without aborting and without filling the block.
        if (index < 0 || index >= int32_t(entries.size()))
            return;
        // Side bytes of 0 stand for 256 (the writer makes such entries too).
        IOParams.ICOSizes.fill({});
        IOParams.ICOBitCount.fill(0);
        // Only as many entries as the block's arrays hold are described; the image count still
        // gives the full number.
        for (size_t i = 0; i < entries.size() && i < IOParams.ICOSizes.size(); ++i) {
            const TDirEntry& d = entries[i];
            IOParams.ICOSizes[i] = {d.Side(d.Width), d.Side(d.Height)};
            // The bit count comes from the entry's word, else from its colour count (16 colours
            // give 4), else it is taken as 24.
            IOParams.ICOBitCount[i] = d.Word2 != 0 ? d.Word2 : d.Colors != 0 ? CeilLog2(uint32_t(d.Colors)) : 24;
        }
        IOParams.SetImageCount(int32_t(entries.size()));
        entry = entries[size_t(index)];
        // Offsets are relative to where the file started, not to the stream's beginning.
        Stream.Seek(start + int64_t(entry.Offset), plat::soBeginning);
    }

    uint8_t ih[kInfoHeaderSize];
    if (!ReadExact(Stream, ih, kInfoHeaderSize)) {
        Progress.SetAborting();
        return;
    }
    // At least 40 bytes must be present even for a PNG image, because the signature test runs
    // after the full info-header read.
    if (std::memcmp(ih, kPNGSignature, sizeof kPNGSignature) == 0) {
        // Back to the start of the PNG so the PNG reader sees its signature.
        Stream.Seek(-kInfoHeaderSize, plat::soCurrent);
        ReadPNGStream(Stream, Bitmap, IOParams, Progress, false);
        return;
    }
    const int32_t headerWidth = int32_t(Get32(ih + 4));
    // Halved because the stored height covers the colour and AND rows.
    const int32_t headerHeight = int32_t(Get32(ih + 8)) / 2;
    if (IOParams.IsResource) {
        IOParams.ICOImageIndex = 0;
        IOParams.ICOSizes.fill({});
        IOParams.ICOSizes[0] = {headerWidth, headerHeight};
        // A resource has no entry, so its sides are encoded as entry bytes would be, 256 becoming
        // 0, for Side() below.
        entry.Width = headerWidth == 256 ? 0 : headerWidth;
        entry.Height = headerHeight == 256 ? 0 : headerHeight;
    }
    IOParams.SetDpiX(PpmToDpi(int32_t(Get32(ih + 24)), DefaultDpiX));
    IOParams.SetDpiY(PpmToDpi(int32_t(Get32(ih + 28)), DefaultDpiY));

    // The depth comes from the info header, else the entry's bits word, else its colour count;
    // with none of them the read aborts.
    int32_t bits = Get16(ih + 14);
    if (bits == 0)
        bits = entry.Word2;
    if (bits == 0 && entry.Colors != 0)
        bits = CeilLog2(uint32_t(entry.Colors));
    if (bits == 0) {
        Progress.SetAborting();
        return;
    }
    // Over 8 bits are described as 8 bits per sample with 3 samples, or 4 when the depth is 32.
    if (bits > 8) {
        IOParams.BitsPerSample = 8;
        IOParams.SamplesPerPixel = bits == 32 ? 4 : 3;
    } else {
        IOParams.BitsPerSample = bits;
        IOParams.SamplesPerPixel = 1;
    }

    // The header's sides replace the entry's only when both lie between 1 and 2047 and differ from
    // it, e.g. entry bytes 0 and 0 (256) with a 512-pixel header give 512 × 512.
    int32_t width = entry.Side(entry.Width);
    int32_t height = entry.Side(entry.Height);
    // Side bytes hold only the low 8 bits; the info header's sides win where they disagree.
    if (headerWidth > 0 && headerWidth < 2048 && headerHeight > 0 && headerHeight < 2048 &&
        (headerWidth != width || headerHeight != height)) {
        width = headerWidth;
        height = headerHeight;
    }
    if (!CodecImageFits(width, height)) {
        Progress.SetAborting();
        return;
    }

    // Always 256 entries so that any index of a short palette reads a zeroed colour.
    std::array<TQXRGB, 256> palette{};
    IOParams.FreePalette();
    // Palettes are read for 1 to 8 bits, 1 << bits entries; bytes the stream lacks stay zero.
    if (bits <= 8) {
        const int32_t count = 1 << bits;
        std::vector<uint8_t> raw(size_t(count) * 4, 0);
        Stream.Read(raw.data(), int64_t(raw.size()));
        IOParams.Palette.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i)
            palette[size_t(i)] = IOParams.Palette[size_t(i)] = TQXRGB{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
    }
    IOParams.Width = IOParams.StoredWidth = width;
    IOParams.Height = IOParams.StoredHeight = height;
    // A preview stops after the block is filled, with no bitmap allocated.
    if (Preview)
        return;

    TDibJob job;
    job.Width = width;
    job.Height = height;
    job.Bits = bits;
    job.Background = IOParams.ICOBackground;
    job.Palette = palette.data();
    // Native formats: 1 bit as qx1g, 4 and 8 bits as qx8p indexes, 24 and 32 as qx24RGB; other
    // depths throw. Otherwise only 1 bit stays qx1g.
    if (IOParams.NativePixelFormat) {
        if (bits == 1) {
            job.Format = qx1g;
        } else if (bits == 4 || bits == 8) {
            job.Format = qx8p;
            job.Native = true;
        } else if (bits == 24 || bits == 32) {
            job.Format = qx24RGB;
        } else {
            throw plat::EInvalidGraphic("Unsupported pixel format");
        }
    } else {
        job.Format = bits == 1 ? qx1g : qx24RGB;
    }
    // Both the memory check and the allocation happen before any pixel is read, and either failing
    // aborts.
    if (!DibFits(width, height, bits, job.Format, IgnoreAlpha) || !Bitmap.Allocate(width, height, job.Format)) {
        Progress.SetAborting();
        return;
    }
    if (job.Native) {
        // The bitmap's palette colours are packed as blue | green << 8 | red << 16.
        for (int32_t i = 0; i < (1 << bits); ++i)
            Bitmap.SetPaletteColor(i, uint32_t(palette[size_t(i)].b) | uint32_t(palette[size_t(i)].g) << 8 | uint32_t(palette[size_t(i)].r) << 16);
        Bitmap.SetPaletteUsed(1 << bits);
    }
    if (!IgnoreAlpha && !PrepareMask(AlphaMask, width, height)) {
        Progress.SetAborting();
        return;
    }
    // Other depths, such as 2 or 16 bits, leave the allocated bitmap undecoded.
    if (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)
        DecodeDib(Stream, Bitmap, job, AlphaMask, IgnoreAlpha);
    FinishMask(AlphaMask, IgnoreAlpha);
}

// Same layout as ReadICOStream, but a cursor resource starts with a four-byte hot spot ahead of
// the info header, and there is no BMP or PNG fallback.
void ReadCURStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool Preview,
                   TQXProgressRec& Progress, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha)
{
    const int64_t start = Stream.Position();
    TDirEntry entry;
    if (IOParams.IsResource) {
        uint8_t hot[4];
        if (!ReadExact(Stream, hot, 4)) {
            Progress.SetAborting();
            return;
        }
        IOParams.CURXHotSpot = Get16(hot);
        IOParams.CURYHotSpot = Get16(hot + 2);
    } else {
        uint8_t header[kHeaderSize];
        std::vector<TDirEntry> entries;
        if (!ReadDirectory(Stream, header, entries)) {
            Progress.SetAborting();
            return;
        }
        const int32_t index = IOParams.CURImageIndex;
        if (index < 0 || index >= int32_t(entries.size()))
            return;
        IOParams.SetImageCount(int32_t(entries.size()));
        entry = entries[size_t(index)];
        // In a cursor's entry the two words hold the hot spot instead of planes and bit count.
        IOParams.CURXHotSpot = entry.Word1;
        IOParams.CURYHotSpot = entry.Word2;
        Stream.Seek(start + int64_t(entry.Offset), plat::soBeginning);
    }

    uint8_t ih[kInfoHeaderSize];
    if (!ReadExact(Stream, ih, kInfoHeaderSize)) {
        Progress.SetAborting();
        return;
    }
    // Only a resource takes its sides from the info header; a file keeps the entry's sides even
    // when the header differs.
    int32_t width = entry.Side(entry.Width);
    int32_t height = entry.Side(entry.Height);
    if (IOParams.IsResource) {
        width = int32_t(Get32(ih + 4));
        height = int32_t(Get32(ih + 8)) / 2;
    }
    IOParams.SetDpiX(PpmToDpi(int32_t(Get32(ih + 24)), DefaultDpiX));
    IOParams.SetDpiY(PpmToDpi(int32_t(Get32(ih + 28)), DefaultDpiY));

    int32_t bits = Get16(ih + 14);
    // Unlike icons, the entry's bits word is not consulted, since it holds the hot spot.
    if (bits == 0 && entry.Colors != 0)
        bits = CeilLog2(uint32_t(entry.Colors));
    if (bits == 0) {
        Progress.SetAborting();
        return;
    }
    // Every depth is reported as one sample, including 24 and 32 bits.
    IOParams.BitsPerSample = bits;
    IOParams.SamplesPerPixel = 1;
    if (!CodecImageFits(width, height)) {
        Progress.SetAborting();
        return;
    }

    // The colour count may be shorter than the depth allows: entries past it stay zero.
    int64_t count = entry.Colors == 255 ? 256 : entry.Colors != 0 ? entry.Colors : bits < 31 ? int64_t(1) << bits : 0;
    // The colour count is 256 for a stored 255, else the entry's count, else 1 << bits when bits
    // is under 31, else 0; e.g. 8 bits with no count read 256 entries.
    std::array<TQXRGB, 256> palette{};
    IOParams.FreePalette();
    // A count the depth cannot use (e.g. 16 entries at 24 bits) is skipped, 64 bytes here, so the
    // pixels are found after it.
    if (count > 0 && count <= 256 && bits <= 8) {
        std::vector<uint8_t> raw(size_t(count) * 4, 0);
        Stream.Read(raw.data(), int64_t(raw.size()));
        IOParams.Palette.resize(size_t(count));
        for (int64_t i = 0; i < count; ++i)
            palette[size_t(i)] = IOParams.Palette[size_t(i)] = TQXRGB{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
    } else if (count > 0 && count <= 256) {
        Stream.Seek(count * 4, plat::soCurrent);
    }
    IOParams.Width = IOParams.StoredWidth = width;
    IOParams.Height = IOParams.StoredHeight = height;
    // As for icons, a preview returns before anything is allocated.
    if (Preview)
        return;

    TDibJob job;
    job.Width = width;
    job.Height = height;
    job.Bits = bits;
    job.Cursor = true;
    job.Background = IOParams.CURBackground;
    job.Palette = palette.data();
    // Only a two-colour 1-bit cursor stays qx1g; every other cursor is expanded to qx24RGB.
    job.Format = count == 2 && bits == 1 ? qx1g : qx24RGB;
    if (!DibFits(width, height, bits, job.Format, IgnoreAlpha) || !Bitmap.Allocate(width, height, job.Format)) {
        Progress.SetAborting();
        return;
    }
    if (!IgnoreAlpha && !PrepareMask(AlphaMask, width, height)) {
        Progress.SetAborting();
        return;
    }
    // Decoding and mask finishing are the same as for icons.
    if (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)
        DecodeDib(Stream, Bitmap, job, AlphaMask, IgnoreAlpha);
    FinishMask(AlphaMask, IgnoreAlpha);
}

void WriteICOStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, std::span<const int32_t> BitCounts,
                    std::span<const TQXICOSize> Sizes, TQXProgressRec& Progress)
{
    const int64_t start = Stream.Position();
    // Capped at 65535 because the header holds the count in a 16-bit word.
    const auto n = int32_t(std::min<size_t>(Sizes.size(), 65535));
    uint8_t header[kHeaderSize] = {};
    // Reserved 0, type 1: the writer always produces an icon file.
    Put16(header + 2, 1);
    Put16(header + 4, uint32_t(n));
    // Written zeroed now to reserve its place; the entries are filled in memory and written over
    // it at the end.
    std::vector<uint8_t> directory(size_t(n) * kEntrySize, 0);
    if (Stream.Write(header, kHeaderSize) != kHeaderSize ||
        Stream.Write(directory.data(), int64_t(directory.size())) != int64_t(directory.size())) {
        Progress.SetAborting();
        return;
    }
    // Each image advances the progress by an equal share of 100.
    Progress.Step = n > 0 ? 100.0 / n : 0;
    IOParams.FreePalette();
    // A bitmap that is not qx24RGB gets 1 bit per sample as the default for entries with bit count
    // 0.
    if (Bitmap.GetPixelFormat() != qx24RGB) {
        IOParams.BitsPerSample = 1;
        IOParams.SamplesPerPixel = 1;
    }

    for (int32_t i = 0; i < n; ++i) {
        if (Progress.OnProgress)
            Progress.OnProgress(Progress.Sender, int32_t(i * Progress.Step));
        if (Progress.IsAborting())
            break;
        const int32_t w = Sizes[size_t(i)].Width;
        const int32_t h = Sizes[size_t(i)].Height;
        // A bad size or an empty picture stops the loop, leaving the remaining entries zeroed.
        if (w < 1 || h < 1 || Bitmap.IsEmpty()) {
            Progress.SetAborting();
            break;
        }
        // A working copy scaled to the entry's size, made straight from the picture so that a
        // large picture is never copied whole.
        TQXBitmap work;
        // qx1g pictures are resampled with rfNone; all others with rfFastLinear.
        if (Bitmap.GetWidth() == w && Bitmap.GetHeight() == h)
            work.Assign(&Bitmap);
        else
            ResampleTo(Bitmap, work, w, h, Bitmap.GetPixelFormat() == qx1g ? rfNone : rfFastLinear);
        // A scaling that failed must not be written as the entry.
        if (work.GetWidth() != w || work.GetHeight() != h) {
            Progress.SetAborting();
            break;
        }
        // Where this image begins; its size and offset come from positions before and after
        // writing it.
        const int64_t imageStart = Stream.Position();

        // Requested counts map 8 to one 8-bit sample, 32 to four, 4 and 1 to one sample of that
        // depth, 0 to the block's values; any other count, such as 24, gives three 8-bit samples.
        const int32_t count = i < int32_t(BitCounts.size()) ? BitCounts[size_t(i)] : 0;
        int32_t samples = 3, bits = 8;
        if (count == 8)
            samples = 1;
        else if (count == 32)
            samples = 4;
        else if (count == 4)
            samples = 1, bits = 4;
        else if (count == 1)
            samples = 1, bits = 1;
        else if (count == 0)
            samples = IOParams.SamplesPerPixel, bits = IOParams.BitsPerSample;
        if (!WriteIconImage(Stream, work, IOParams, samples, bits)) {
            Progress.SetAborting();
            break;
        }
        // The same mapping WriteIconImage uses, repeated to fill the entry.
        const int32_t bitCount = samples == 3 && bits == 8 ? 24 : samples == 4 && bits == 8 ? 32 : samples == 1 && bits == 1 ? 1 : samples == 1 && bits == 4 ? 4 : 8;
        uint8_t* e = directory.data() + size_t(i) * kEntrySize;
        // Sides of 256 and over are stored as 0.
        e[0] = uint8_t(work.GetWidth() >= 256 ? 0 : work.GetWidth());
        e[1] = uint8_t(work.GetHeight() >= 256 ? 0 : work.GetHeight());
        // Colour count for paletted images: 2, 16, or 255 for 256 colours since a byte cannot hold
        // 256; 0 for 24 and 32 bits.
        e[2] = uint8_t(bitCount < 24 ? std::min(1 << bitCount, 255) : 0);
        // Planes and bit count are filled only for 24 and 32 bits; paletted entries leave both 0.
        Put16(e + 4, bitCount >= 24 ? 1 : 0);
        Put16(e + 6, bitCount >= 24 ? uint32_t(bitCount) : 0);
        Put32(e + 8, uint32_t(Stream.Position() - imageStart));
        // Offsets are relative to the start of the icon file, matching the reader.
        Put32(e + 12, uint32_t(imageStart - start));
    }
    // The directory is written back even after a break, so the images already written stay
    // reachable; the stream ends where the last image ended.
    const int64_t end = Stream.Position();
    Stream.Seek(start + kHeaderSize, plat::soBeginning);
    Stream.Write(directory.data(), int64_t(directory.size()));
    Stream.Seek(end, plat::soBeginning);
}

}  // namespace imaging
