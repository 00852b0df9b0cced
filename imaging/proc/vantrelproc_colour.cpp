/*
 * Performs in-place colour work on TQXBitmap images and platform bitmaps. It covers grey
 * conversion of a clipped rectangle, palette reduction through TQXQuantizer, and black and white
 * by 8x8 ordered dithering or ThresholdToBW. It also finds one- or two-colour images as a 1-bit
 * mask, searches for the nearest palette colour, converts single rows between bit depths, expands
 * 1-bit platform bitmaps to 24 bits and reorders channels. Each bitmap routine first checks the
 * pixel format and emptiness, opens a TAccessScope for the scanlines it touches and reports
 * progress once per row.
 */
#include "imaging/proc/vantrelproc_colour.h"

#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_percent.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_histogram.h"
#include "platform/graphics.h"
#include "platform/mathutil.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// The 8x8 Bayer index matrix, read [x mod 8][y mod 8].
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Eight 24-bit pixels per byte value: pixel j white when bit 0x80 >> j is set.
using TExpansionTable = std::array<std::array<uint8_t, 24>, 256>;
// Built once, on the first call. Each of the 256 rows holds 24 bytes, three per pixel, most
// significant bit first. For example, byte 0xA0 gives pixels 0 and 2 as 255,255,255 and the other
// six as zeros.
const TExpansionTable& ExpansionTable()
{
    static const TExpansionTable table = [] {
        TExpansionTable t{};
        for (int v = 0; v < 256; ++v)
            for (int j = 0; j < 8; ++j)
                std::memset(&t[size_t(v)][size_t(3 * j)], (v & (0x80 >> j)) ? 255 : 0, 3);
        return t;
    }();
    return table;
}

// Reads a pixel stored blue, green, red in memory into 0xRRGGBB, the key form that RGBToIndex
// receives. For example, bytes 0x0A, 0x14, 0x1E give 0x1E140A.
inline uint32_t Packed(const uint8_t* bgr) { return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0]; }

// An index outside the palette reads as black, so a short palette yields black pixels in
// ConvertRowBitDepth.
inline TQXRGB PaletteAt(std::span<const TQXRGB> palette, uint32_t index)
{
    return index < palette.size() ? palette[index] : TQXRGB{0, 0, 0};
}

}  // namespace

// Clips the rectangle to the image and returns unchanged when nothing remains. For example, x1 =
// -5 and x2 = 3 on a 10-pixel-wide image cover columns 0 to 2. A null scanline stops the work, and
// the rows before it stay converted.
void ConvertToGrayRect(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::TObject* sender,
                       const TQXProgressEvent& onProgress)
{
    if (bitmap.GetPixelFormat() != qx24RGB || bitmap.IsEmpty()) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.GetWidth());
    y2 = std::min(y2, bitmap.GetHeight());
    if (x1 >= x2 || y1 >= y2) return;
    const int32_t rows = y2 - y1;
    const double step = 100 / (rows - 0.5);
    TPercentReporter reporter(sender, onProgress);
    TQXBitmap::TAccessScope access(bitmap, qxAccessRead | qxAccessWrite);
    for (int32_t y = y1; y < y2; ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        if (p == nullptr) return;
        // Moves to column x1, at three bytes per qx24RGB pixel.
        p += 3 * size_t(x1);
        for (int32_t x = x1; x < x2; ++x, p += 3) p[0] = p[1] = p[2] = RGBToGray(TQXRGB{p[0], p[1], p[2]});
        reporter.Report((y - y1 + 1) * step);
    }
}

// With no palette given, a zeroed vector of count entries serves as the palette handed to the
// quantiser. A count below 1 or an image that is not qx24RGB leaves the bitmap alone.
void QuantizeInPlace(TQXBitmap& bitmap, int32_t count, std::span<TQXRGB> palette, plat::TObject* sender,
                     const TQXProgressEvent& onProgress)
{
    if (bitmap.GetPixelFormat() != qx24RGB || bitmap.IsEmpty() || count < 1) return;
    std::vector<TQXRGB> own;
    if (palette.empty()) {
        own.assign(size_t(count), TQXRGB{0, 0, 0});
        palette = own;
    }
    TQXQuantizer quantizer(bitmap, palette, count);
    // Only indexes below both the palette size and count are looked up; any other index from
    // RGBToIndex becomes black. For example, a 4-entry palette with count 16 gives entries = 4.
    const uint32_t entries = uint32_t(std::min<size_t>(palette.size(), size_t(count)));
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const double step = 100 / (height + 0.5);
    TPercentReporter reporter(sender, onProgress);
    TQXBitmap::TAccessScope access(bitmap, qxAccessRead | qxAccessWrite);
    // No packed 24-bit value equals 0xFFFFFFFF, so the first pixel always triggers a lookup. After
    // that, runs of one colour reuse the previous replacement without calling RGBToIndex.
    uint32_t last = 0xFFFFFFFF;
    TQXRGB replacement{0, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        if (p == nullptr) return;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            const uint32_t c = Packed(p);
            if (c != last) {
                last = c;
                const uint32_t index = uint32_t(quantizer.RGBToIndex(c));
                replacement = index < entries ? palette[index] : TQXRGB{0, 0, 0};
            }
            // Written back in memory order blue, green, red.
            p[0] = replacement.b;
            p[1] = replacement.g;
            p[2] = replacement.r;
        }
        reporter.Report((y + 1) * step);
    }
}

// Builds the qx1g result in a separate bitmap and assigns it only after every row is written. A
// failed allocation or a null scanline therefore leaves the source image as it was. progress->Step
// is set here so that the reporter advances once per row.
void ConvertToBWOrdered(TQXBitmap& bitmap, TQXProgressRec* progress)
{
    if (bitmap.GetPixelFormat() != qx24RGB || bitmap.IsEmpty()) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TQXBitmap bw;
    if (!bw.Allocate(width, height, qx1g)) return;
    const double step = 100 / (height + 0.5);
    if (progress != nullptr) progress->Step = step;
    TPercentReporter reporter(progress);
    {
        TQXBitmap::TAccessScope reading(bitmap, qxAccessRead);
        TQXBitmap::TAccessScope writing(bw, qxAccessWrite);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = bitmap.GetScanline(y);
            uint8_t* d = bw.GetScanline(y);
            if (s == nullptr || d == nullptr) return;
            // Rows start cleared, so only pixels judged white set bits and the padding bits stay
            // 0.
            std::memset(d, 0, size_t(bw.GetRowLen()));
            uint8_t thresholds[8];
            // The eight thresholds of this row, indexed by x mod 8, follow the matrix read [x mod
            // 8][y mod 8].
            for (int k = 0; k < 8; ++k) thresholds[k] = kBayer[k][y & 7];
            for (int32_t x = 0; x < width; ++x, s += 3) {
                // v runs from 0 to 63 as grey / 4, or is 64 for near-white pixels. The matrix
                // holds each of 0 to 63 once, so v = 64 sets every bit and v = 0 sets none. Grey
                // 128 gives v = 32 and sets the 32 cells whose threshold is below 32.
                const int32_t v = (s[0] >= 251 && s[1] >= 251 && s[2] >= 251) ? 64 : RGBToGray(TQXRGB{s[0], s[1], s[2]}) >> 2;
                // Bit 7 is the leftmost pixel of each byte; for example, x = 10 sets 0x20 in byte
                // 1.
                if (thresholds[x & 7] < v) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
            reporter.Report(step * (y + 1));
        }
    }
    bitmap.AssignImage(bw);
}

// Uses the same separate-bitmap scheme as the ordered version and leaves the handling of the
// threshold value, -1 included, to ThresholdToBW.
void ConvertToBWThreshold(TQXBitmap& bitmap, int32_t threshold, TQXProgressRec* progress)
{
    if (bitmap.GetPixelFormat() != qx24RGB || bitmap.IsEmpty()) return;
    TQXBitmap bw;
    if (!bw.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), qx1g)) return;
    ThresholdToBW(bitmap, bw, threshold, progress);
    bitmap.AssignImage(bw);
}

namespace {

// Marks a bit as 1 wherever the pixel differs from the first colour met in scan order, and stops
// after the row in which a third colour appears. dark receives the first colour and light the
// second. If the second colour has the lower weighted grey, the two are swapped and every row is
// inverted, so 0 bits still mean dark. With oneColour true, a single-colour image is accepted with
// all bits 0.
std::unique_ptr<TQXBitmap> MakeBilevel(TQXBitmap& bitmap, TQXRGB& dark, TQXRGB& light, bool oneColour)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (bitmap.IsEmpty()) return nullptr;
    auto bw = std::make_unique<TQXBitmap>();
    if (!bw->Allocate(width, height, qx1g)) return nullptr;
    // Images that are not qx24RGB are read pixel by pixel through GetPixelRGB into the same row
    // buffer.
    const bool rgb = bitmap.GetPixelFormat() == qx24RGB;
    int32_t distinct = 0;
    uint32_t first = 0, second = 0;
    {
        TQXBitmap::TAccessScope writing(*bw, qxAccessWrite);
        std::vector<TQXRGB> row(static_cast<size_t>(width));
        // distinct <= 2 ends the scan at the end of the row where a third colour appears; the
        // result is then null.
        for (int32_t y = 0; y < height && distinct <= 2; ++y) {
            if (rgb) {
                const uint8_t* s = bitmap.GetScanline(y);
                if (s == nullptr) return nullptr;
                std::memcpy(row.data(), s, row.size() * 3);
            } else {
                for (int32_t x = 0; x < width; ++x) row[size_t(x)] = bitmap.GetPixelRGB(x, y);
            }
            uint8_t* d = bw->GetScanline(y);
            if (d == nullptr) return nullptr;
            std::memset(d, 0, size_t(bw->GetRowLen()));
            for (int32_t x = 0; x < width; ++x) {
                const TQXRGB c = row[size_t(x)];
                // Packs the colour as 0xRRGGBB so that colours compare as one integer.
                const uint32_t key = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
                if (distinct == 0 || (key != first && (distinct < 2 || key != second))) {
                    // A new colour: the first is dark, every later one light.
                    if (distinct == 0) {
                        first = key;
                        dark = c;
                    } else {
                        second = key;
                        light = c;
                    }
                    ++distinct;
                }
                // Only the first colour leaves bits clear; any other colour sets its bit, a third
                // one included.
                if (key != first) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
        if (distinct == 1 && oneColour) {
            light = dark;
            return bw;
        }
        // A non-empty image cannot have zero colours. One colour without oneColour, or three or
        // more colours, give null.
        if (distinct != 2) return nullptr;
        const auto grey = [](TQXRGB c) {
            // Weighted grey from RedWeight, GreenWeight and BlueWeight divided by 100, then
            // rounded. On equal greys there is no swap, so the first-met colour stays dark.
            return plat::Round(double(c.r * RedWeight + c.g * GreenWeight + c.b * BlueWeight) / 100);
        };
        if (grey(light) < grey(dark)) {
            std::swap(dark, light);
            for (int32_t y = 0; y < height; ++y) {
                uint8_t* d = bw->GetScanline(y);
                if (d == nullptr) return nullptr;
                // Inverts the whole row, padding included, then masks the padding back to 0. For
                // width 10, width % 8 = 2 and 0xFF00 >> 2 = 0x3FC0, whose low byte 0xC0 keeps the
                // two real pixels of byte 1. Bytes from (10 + 7) / 8 = 2 onwards are cleared.
                for (int32_t i = 0; i < bw->GetRowLen(); ++i) d[i] = uint8_t(~d[i]);
                // Padding bits past the width stay clear.
                if (width % 8 != 0) d[width / 8] &= uint8_t(0xFF00 >> (width % 8));
                std::memset(d + (width + 7) / 8, 0, size_t(bw->GetRowLen() - (width + 7) / 8));
            }
        }
    }
    return bw;
}

}  // namespace

std::unique_ptr<TQXBitmap> MakeTwoColorBitmap(TQXBitmap& bitmap, TQXRGB& dark, TQXRGB& light)
{
    return MakeBilevel(bitmap, dark, light, false);
}

std::unique_ptr<TQXBitmap> MakeColorBilevelBitmap(TQXBitmap& bitmap, TQXRGB& dark, TQXRGB& light)
{
    return MakeBilevel(bitmap, dark, light, true);
}

// Compares by the sum of absolute channel differences. The largest possible sum is 3 x 255 = 765,
// below the start value 1000, so the first entry always becomes a candidate. Strict less-than
// keeps the earlier entry on ties.
int32_t FindNearestColor(std::span<const TQXRGB> palette, uint32_t packedRGB)
{
    const int32_t r = int32_t(packedRGB >> 16 & 255), g = int32_t(packedRGB >> 8 & 255), b = int32_t(packedRGB & 255);
    int32_t best = 1000, result = 0;
    for (size_t i = 0; i < palette.size(); ++i) {
        const TQXRGB& e = palette[i];
        const int32_t d = std::abs(e.r - r) + std::abs(e.g - g) + std::abs(e.b - b);
        if (d < best) {
            best = d;
            result = int32_t(i);
        }
    }
    return result;
}

// Encodes the pair of depths as sourceBits * 100 + targetBits, so 24 to 8 bits is case 2408 and 32
// to 24 bits is 3224. The returned length depends only on the target depth: width 10 gives 2 bytes
// at 1 bit, 5 at 4, 10 at 8 and 30 at 24. A width of 0 or less, or a pair with no case, leaves the
// target untouched.
int32_t ConvertRowBitDepth(const uint8_t* source, uint8_t* target, int32_t width, TQXQuantizer* quantizer,
                           std::span<const TQXRGB> palette, int32_t sourceBits, int32_t targetBits)
{
    const auto rowLength = [width](int32_t bits) -> int32_t {
        switch (bits) {
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 8: return width;
        case 24: return 3 * width;
        default: return 0;
        }
    };
    const int32_t length = rowLength(targetBits);
    if (width <= 0) return length;
    // Reads pixel x of a 1-bit row, most significant bit first; nibble takes the high half for
    // even x.
    const auto bit = [source](int32_t x) { return uint8_t((source[x >> 3] >> (7 - (x & 7))) & 1); };
    const auto nibble = [source](int32_t x) { return uint8_t((x & 1) ? source[x >> 1] & 15 : source[x >> 1] >> 4); };
    const auto put24 = [target](int32_t x, TQXRGB c) { std::memcpy(target + 3 * size_t(x), &c, 3); };
    // Without a quantiser, every 24-bit pixel maps to index 0.
    const auto index = [quantizer](const uint8_t* p) {
        return quantizer != nullptr ? quantizer->RGBToIndex(Packed(p)) : 0;
    };
    const int32_t pair = sourceBits * 100 + targetBits;
    switch (pair) {
    case 101:
    case 404:
    case 808:
    // Equal depths copy the row bytes as they are; memmove allows source and target to overlap.
    case 2424: std::memmove(target, source, size_t(length)); break;
    case 104:
        // Even pixels go to the high nibble and odd pixels to the low one, ORed into whatever the
        // target already holds.
        for (int32_t x = 0; x < width; ++x) target[x >> 1] |= uint8_t(bit(x) << ((x & 1) ? 0 : 4));
        break;
    case 108:
        for (int32_t x = 0; x < width; ++x) target[x] = bit(x);
        break;
    case 124:
        for (int32_t x = 0; x < width; ++x) put24(x, PaletteAt(palette, bit(x)));
        break;
    case 424:
        for (int32_t x = 0; x < width; ++x) put24(x, PaletteAt(palette, nibble(x)));
        break;
    case 824:
        for (int32_t x = 0; x < width; ++x) put24(x, PaletteAt(palette, source[x]));
        break;
    case 408:
        for (int32_t x = 0; x < width; ++x) target[x] = nibble(x);
        break;
    case 801:
        // Only bit 0 of each source byte counts.
        std::memset(target, 0, size_t(length));
        // Clears the target before ORing, unlike cases 104 and 2404, which rely on the caller to
        // clear it.
        for (int32_t x = 0; x < width; ++x) target[x >> 3] |= uint8_t((source[x] & 1) << (7 - (x & 7)));
        break;
    case 2404:
        for (int32_t x = 0; x < width; ++x)
            target[x >> 1] |= uint8_t((index(source + 3 * size_t(x)) & 15) << ((x & 1) ? 0 : 4));
        break;
    case 2408:
        for (int32_t x = 0; x < width; ++x) target[x] = uint8_t(index(source + 3 * size_t(x)));
        break;
    case 3224:
        // Keeps the first three bytes of each 4-byte pixel and drops the fourth.
        for (int32_t x = 0; x < width; ++x) std::memcpy(target + 3 * size_t(x), source + 4 * size_t(x), 3);
        break;
    default: break;
    }
    return length;
}

// When source and target are the same object, a clone serves as the source so that rows are not
// overwritten while being read. Each whole source byte expands to 24 output bytes through the
// table. For example, width 13 gives one whole byte plus 5 pixels, which take 15 bytes from the
// table row of byte 1.
void ExpandBWTBitmap(plat::TBitmap& source, plat::TBitmap& target, TQXProgressRec* progress)
{
    if (&source == &target) {
        std::unique_ptr<plat::TBitmap> copy = CloneTBitmap(source);
        ExpandBWTBitmap(*copy, target, progress);
        return;
    }
    if (source.PixelFormat() != plat::pf1bit || source.Empty()) {
        CopyTBitmapPixels(source, target);
        target.SetPixelFormat(plat::pf24bit);
        return;
    }
    const int32_t width = source.Width(), height = source.Height();
    target.SetSize(1, 1);
    target.SetPixelFormat(plat::pf24bit);
    target.SetSize(width, height);
    const TExpansionTable& table = ExpansionTable();
    const double step = 100 / (height + 0.5);
    if (progress != nullptr) progress->Step = step;
    TPercentReporter reporter(progress);
    const int32_t whole = width / 8, rest = width % 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* bits = static_cast<const uint8_t*>(source.ScanLine(y));
        uint8_t* out = static_cast<uint8_t*>(target.ScanLine(y));
        // A null scanline stops the work, and the rows already written are kept.
        if (bits == nullptr || out == nullptr) return;
        for (int32_t i = 0; i < whole; ++i, out += 24) std::memcpy(out, table[bits[i]].data(), 24);
        if (rest != 0) std::memcpy(out, table[bits[whole]].data(), 3 * size_t(rest));
        reporter.Report(step * (y + 1));
    }
}

// from[0], from[1] and from[2] pick the new blue, green and red; index 3 of the value arrays is a
// zero. Pattern "RGB" gives from = {2, 1, 0}, which swaps blue and red; "BG0" zeroes red.
void ReorderChannels(TQXBitmap& bitmap, std::string_view pattern, plat::TObject* sender,
                     const TQXProgressEvent& onProgress)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if ((format != qx24RGB && format != qxRGB48) || bitmap.IsEmpty()) return;
    // Where each of blue, green, red comes from: 0 blue, 1 green, 2 red, 3 zero.
    int32_t from[3];
    for (size_t i = 0; i < 3; ++i) {
        const char c = i < pattern.size() ? pattern[i] : 'B';
        switch (c) {
        case 'G':
        case 'g': from[i] = 1; break;
        case 'R':
        case 'r': from[i] = 2; break;
        case '0': from[i] = 3; break;
        default: from[i] = 0; break;
        }
    }
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TPercentReporter reporter(sender, onProgress);
    TQXBitmap::TAccessScope access(bitmap, qxAccessRead | qxAccessWrite);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        if (p == nullptr) return;
        if (format == qx24RGB) {
            for (int32_t x = 0; x < width; ++x, p += 3) {
                // The old bytes are saved first, so every output channel reads the unmodified
                // pixel.
                const uint8_t v[4] = {p[0], p[1], p[2], 0};
                p[0] = v[from[0]];
                p[1] = v[from[1]];
                p[2] = v[from[2]];
            }
        } else {
            // Words red, green, blue: blue is word 2, red word 0.
            for (int32_t x = 0; x < width; ++x, p += 6) {
                uint16_t w[3];
                std::memcpy(w, p, 6);
                // Rebuilding the words in blue, green, red order lets the same from[] indexes
                // serve both formats; the result is written back as red, green, blue.
                const uint16_t v[4] = {w[2], w[1], w[0], 0};
                const uint16_t out[3] = {v[from[2]], v[from[1]], v[from[0]]};
                std::memcpy(p, out, 6);
            }
        }
        // Reports the share of rows done before this one, so the last report stays below 100.
        reporter.Report(double(y) / height * 100);
    }
}

}  // namespace imaging
