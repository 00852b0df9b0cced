/*
 * Turns pixels of any supported format into 8-bit grey levels (GreyRow) or per-row channel means
 * (SumRow), and builds the public statistics on these helpers. ThresholdToBW takes its cut level
 * from GrayHistogram through EntropyThreshold, or from MeanColor, and packs the result into a qx1g
 * target. MatchHistogram counts a qx24RGB reference's three channels and hands each count to
 * HistogramSpecifyChannel, which equalises that channel of the bitmap and maps it through the
 * inverse of the reference's cumulative curve. Every routine holds a TAccessScope for its pixel
 * loops and stops at the first null scanline, keeping whatever it had done so far.
 */
#include "imaging/proc/vantrelproc_histogram.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_colorspace.h"
#include "imaging/io/color_conversion.h"
#include "imaging/proc/proc_percent.h"
#include "imaging/proc/proc_routines.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// memcpy reads a multi-byte sample at any address without alignment or aliasing concerns.
template <typename T>
inline T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Float grey as a level: Trunc(v x 255) kept to its low byte, as the format conversion makes it
// (NaN gives 0; values beyond 32 bits saturate before the cut).
inline uint8_t FloatLevel(float v)
{
    // Example: 0.5 gives 127.5, cut to 127; 1.5 gives 382, whose low byte is 126, so values above
    // 1 wrap rather than clamp.
    const double x = double(v) * 255;
    // Only NaN compares unequal to itself.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 0xFF;
    if (x <= -2147483648.0) return 0;
    return uint8_t(int32_t(x));
}

// The colour of one pixel of a format that reaches RGB only through a conversion.
inline TQXRGB ConvertedColour(TQXPixelFormat format, const uint8_t* p)
{
    // Only reached for qxCMYK, read as one 32-bit word, and qxCIELab, read as three bytes.
    TQXRGB c{0, 0, 0};
    if (format == qxCMYK)
        CMYKToRGB(Load<uint32_t>(p), c);
    else
        CIELabToRGB(TQXCIELab{p[0], p[1], p[2]}, c);
    return c;
}

// A qx8p palette of 256 entries, black past the bitmap's own.
void FullPalette(TQXBitmap& bitmap, TQXRGB (&palette)[256])
{
    // Zeroing first lets any index byte read an entry, so indices past the bitmap's palette give
    // black; the min keeps a longer palette from overrunning the array.
    std::memset(palette, 0, sizeof palette);
    const int32_t n = std::min(bitmap.GetPaletteLen(), 256);
    if (n > 0) std::memcpy(palette, bitmap.GetPalette(), size_t(n) * sizeof(TQXRGB));
}

// Grey levels of one row; false for formats without one (qx1g, qxNull).
bool GreyRow(TQXPixelFormat format, const uint8_t* s, uint8_t* d, int32_t width, const TQXRGB (&palette)[256])
{
    switch (format) {
    case qx8p:
        for (int32_t x = 0; x < width; ++x) d[x] = RGBToGray(palette[s[x]]);
        return true;
    case qx8g: std::memcpy(d, s, size_t(width)); return true;
    case qx16g:
        // Byte 2x+1 is the high byte of each little-endian word.
        for (int32_t x = 0; x < width; ++x) d[x] = s[2 * x + 1];
        return true;
    case qx24RGB:
        for (int32_t x = 0; x < width; ++x, s += 3) d[x] = RGBToGray(TQXRGB{s[0], s[1], s[2]});
        return true;
    case qx32RGB:
        for (int32_t x = 0; x < width; ++x, s += 4) d[x] = RGBToGray(TQXRGB{s[0], s[1], s[2]});
        return true;
    case qx32f:
        for (int32_t x = 0; x < width; ++x, s += 4) {
            const uint8_t v = FloatLevel(Load<float>(s));
            d[x] = RGBToGray(TQXRGB{v, v, v});
        }
        return true;
    case qxRGB48:
        for (int32_t x = 0; x < width; ++x, s += 6) {
            const TQXRGB48 v = Load<TQXRGB48>(s);
            d[x] = RGBToGray(TQXRGB{uint8_t(v.b >> 8), uint8_t(v.g >> 8), uint8_t(v.r >> 8)});
        }
        return true;
    case qxCMYK:
        for (int32_t x = 0; x < width; ++x, s += 4) d[x] = RGBToGray(ConvertedColour(format, s));
        return true;
    case qxCIELab:
        for (int32_t x = 0; x < width; ++x, s += 3) d[x] = RGBToGray(ConvertedColour(format, s));
        return true;
    // qx1g is handled by callers themselves; for anything else d is left untouched.
    default: return false;
    }
}

// Adds one row's red, green and blue levels to the sums.
void SumRow(TQXPixelFormat format, const uint8_t* s, int32_t width, const TQXRGB (&palette)[256], int64_t (&sum)[3])
{
    // Row totals go into 64-bit locals and only their per-row means, truncated, reach sum; the
    // caller divides by the height. Example: a qx8g row of 10, 11, 11 adds 32 / 3 = 10.
    int64_t r = 0, g = 0, b = 0;
    const auto add = [&](TQXRGB c) {
        r += c.r;
        g += c.g;
        b += c.b;
    };
    switch (format) {
    case qx1g:
        // Bits run from the most significant one of each byte; a set bit counts as 255.
        for (int32_t x = 0; x < width; ++x) r += (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        g = b = r;
        break;
    case qx8p:
        for (int32_t x = 0; x < width; ++x) add(palette[s[x]]);
        break;
    case qx8g:
        for (int32_t x = 0; x < width; ++x) r += s[x];
        g = b = r;
        break;
    case qx16g:
        // Scaled by truncation: 32768 gives 8355840 / 65535 = 127.
        for (int32_t x = 0; x < width; ++x) r += Load<uint16_t>(s + 2 * x) * 255 / 65535;
        g = b = r;
        break;
    case qx32f:
        for (int32_t x = 0; x < width; ++x) r += FloatLevel(Load<float>(s + 4 * x));
        g = b = r;
        break;
    case qx24RGB:
        for (int32_t x = 0; x < width; ++x, s += 3) add(TQXRGB{s[0], s[1], s[2]});
        break;
    case qx32RGB:
        for (int32_t x = 0; x < width; ++x, s += 4) add(TQXRGB{s[0], s[1], s[2]});
        break;
    case qxRGB48:
        for (int32_t x = 0; x < width; ++x, s += 6) {
            const TQXRGB48 v = Load<TQXRGB48>(s);
            r += v.r * 255 / 65535;
            g += v.g * 255 / 65535;
            b += v.b * 255 / 65535;
        }
        break;
    case qxCMYK:
        for (int32_t x = 0; x < width; ++x, s += 4) add(ConvertedColour(format, s));
        break;
    case qxCIELab:
        for (int32_t x = 0; x < width; ++x, s += 3) add(ConvertedColour(format, s));
        break;
    default: break;
    }
    // The caller guarantees a width above 0.
    sum[0] += r / width;
    sum[1] += g / width;
    sum[2] += b / width;
}

// Maximum-entropy threshold of a grey histogram: the level t that maximises the summed entropies
// of the levels below t and of those from t on, each class taken on its own (first t on ties),
// among the levels that split the pixels; qxThresholdAuto when none does (a single grey). The
// usual form ln(P(1 - P)) + Hb / P + (H - Hb) / (1 - P) is the same sum, but it cancels to
// rounding noise around 0 for two-level images, which then came out all white.
int32_t EntropyThreshold(const uint32_t (&counts)[256])
{
    const auto classEntropy = [&counts](int32_t from, int32_t to, double total) {
        double h = 0;
        for (int32_t i = from; i < to; ++i)
            if (counts[i] != 0) {
                const double q = counts[i] / total;
                h -= q * std::log(q);
            }
        return h;
    };
    uint64_t all = 0;
    for (uint32_t c : counts) all += c;
    // Returned unchanged when no level splits the pixels, e.g. a single-grey image.
    int32_t threshold = qxThresholdAuto;
    // Below every possible sum of entropies, which are never negative, so the first splitting t is
    // always taken.
    double best = -1;
    uint64_t below = 0;
    for (int32_t t = 1; t < 256; ++t) {
        below += counts[t - 1];
        // Skips t that leave one class empty. Example: levels only 0 and 255 split at every t from
        // 1 to 255, each class has entropy 0, and the first, t = 1, wins.
        if (below == 0 || below == all) continue;
        const double e = classEntropy(0, t, double(below)) + classEntropy(t, 256, double(all - below));
        if (e > best) {
            best = e;
            threshold = t;
        }
    }
    return threshold;
}

}  // namespace

void GrayHistogram(TQXBitmap& bitmap, uint32_t (&counts)[256])
{
    // Zeroed before the empty check, so an empty bitmap gives all zeros.
    std::memset(counts, 0, sizeof counts);
    if (bitmap.IsEmpty()) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    TQXRGB palette[256];
    FullPalette(bitmap, palette);
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    TQXBitmap::TAccessScope access(bitmap, qxAccessRead);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = bitmap.GetScanline(y);
        if (s == nullptr) return;
        if (format == qx1g) {
            uint32_t set = 0;
            // Counts set bits, most significant bit first, over exactly width pixels, so padding
            // bits of the last byte are ignored.
            for (int32_t x = 0; x < width; ++x) set += (s[x >> 3] >> (7 - (x & 7))) & 1;
            counts[1] += set;
            counts[0] += uint32_t(width) - set;
        } else if (GreyRow(format, s, grey.data(), width, palette)) {
            for (int32_t x = 0; x < width; ++x) ++counts[grey[size_t(x)]];
        }
    }
}

void MeanColor(TQXBitmap& bitmap, int32_t& red, int32_t& green, int32_t& blue)
{
    // Stays as the result for an empty bitmap and when a scanline is null, since the outputs are
    // only overwritten after every row is summed.
    red = green = blue = 128;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (bitmap.IsEmpty() || width <= 0 || height <= 0) return;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    TQXRGB palette[256];
    FullPalette(bitmap, palette);
    int64_t sum[3] = {0, 0, 0};
    TQXBitmap::TAccessScope access(bitmap, qxAccessRead);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = bitmap.GetScanline(y);
        if (s == nullptr) return;
        SumRow(format, s, width, palette, sum);
    }
    // Example: two rows with red means 100 and 51 give 151 / 2 = 75.
    red = int32_t(sum[0] / height);
    green = int32_t(sum[1] / height);
    blue = int32_t(sum[2] / height);
}

void ThresholdToBW(TQXBitmap& source, TQXBitmap& target, int32_t threshold, TQXProgressRec* progress)
{
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    // A target of another format or size, or the source itself, is left alone without a progress
    // step.
    if (&source == &target || source.IsEmpty() || target.GetPixelFormat() != qx1g || target.GetWidth() != width ||
        target.GetHeight() != height)
        return;
    const TQXPixelFormat format = source.GetPixelFormat();
    if (format == qx1g) {
        target.AssignImage(source);
        return;
    }
    // Each row reports (y + 1) x step, so the last reaches 100 x height / (height + 0.5), just
    // below 100; one row gives 66.67.
    const double step = 100 / (height + 0.5);
    if (progress != nullptr) progress->Step = step;
    if (threshold == qxThresholdAuto) {
        uint32_t counts[256];
        GrayHistogram(source, counts);
        threshold = EntropyThreshold(counts);
    } else if (threshold == qxThresholdMean) {
        int32_t r, g, b;
        MeanColor(source, r, g, b);
        // The weighted sum is divided by 100 to give a grey level.
        threshold = (r * RedWeight + g * GreenWeight + b * BlueWeight) / 100;
    }
    // Which grey levels give a set (white) bit.
    bool on[256];
    // A threshold at or below 0 sets every bit, one above 255 clears every bit; an automatic
    // threshold with no split stays -2, so a single-grey image comes out all white.
    for (int32_t level = 0; level < 256; ++level) on[level] = level >= threshold;

    TQXRGB palette[256];
    FullPalette(source, palette);
    std::vector<uint8_t> grey(static_cast<size_t>(width));
    TPercentReporter reporter(progress);
    TQXBitmap::TAccessScope reading(source, qxAccessRead);
    TQXBitmap::TAccessScope writing(target, qxAccessWrite);
    const int32_t rowBytes = (width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = source.GetScanline(y);
        uint8_t* d = target.GetScanline(y);
        if (s == nullptr || d == nullptr) return;
        // A format without grey levels counts as level 0 throughout.
        if (!GreyRow(format, s, grey.data(), width, palette)) std::memset(grey.data(), 0, size_t(width));
        // Clearing the whole row, padding included, leaves the bits past the width at 0.
        std::memset(d, 0, size_t(target.GetRowLen()));
        const uint8_t* g = grey.data();
        for (int32_t i = 0; i < rowBytes; ++i, g += 8) {
            // The last byte takes only the remaining pixels: width 10 gives 2 bytes, the second
            // holding bits 7 and 6.
            const int32_t n = std::min(8, width - 8 * i);
            uint8_t v = 0;
            for (int32_t b = 0; b < n; ++b) v |= uint8_t(on[g[b]] << (7 - b));
            d[i] = v;
        }
        reporter.Report((y + 1) * step);
    }
}

void HistogramSpecifyChannel(TQXBitmap& bitmap, int32_t channel, const uint32_t (&targetCounts)[256],
                             int64_t targetTotal)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (bitmap.IsEmpty() || channel < 0 || channel > 2 || targetTotal <= 0 || (format != qx24RGB && format != qxRGB48))
        return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const bool words = format == qxRGB48;
    const size_t pixelBytes = words ? 6 : 3;
    // 16-bit samples are words at 4 - 2 x channel (red first), taken by their high byte.
    const size_t offset = words ? size_t(4 - 2 * channel) + 1 : size_t(channel);

    TQXBitmap::TAccessScope access(bitmap, qxAccessRead | qxAccessWrite);
    uint64_t q[256] = {};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = bitmap.GetScanline(y);
        if (s == nullptr) return;
        for (int32_t x = 0; x < width; ++x) ++q[s[size_t(x) * pixelBytes + offset]];
    }
    // Equalisation r, the target's cumulative curve R, and its inverse s (nearest R, first wins).
    const double pixels = double(width) * double(height);
    double equalised[256], curve[256];
    uint64_t running = 0, targetRunning = 0;
    for (int i = 0; i < 256; ++i) {
        running += q[i];
        // Cumulative share of pixels at or below level i, scaled to 0..255: half the pixels give
        // 127.5.
        equalised[i] = double(running) * (255 / pixels);
        targetRunning += targetCounts[i];
        curve[i] = (255 / double(targetTotal)) * double(targetRunning);
    }
    uint8_t inverse[256];
    // Linear search for the target curve value nearest to i; a strict comparison keeps the lowest
    // level on ties.
    for (int i = 0; i < 256; ++i) {
        int32_t best = 0;
        double bestDistance = std::fabs(curve[0] - i);
        for (int j = 1; j < 256; ++j) {
            const double d = std::fabs(curve[j] - i);
            if (d < bestDistance) {
                bestDistance = d;
                best = j;
            }
        }
        inverse[i] = uint8_t(best);
    }
    uint8_t map[256];
    // Equalised values are truncated and clamped before indexing the inverse.
    for (int v = 0; v < 256; ++v) map[v] = inverse[std::clamp(int32_t(equalised[v]), 0, 255)];

    for (int32_t y = 0; y < height; ++y) {
        uint8_t* s = bitmap.GetScanline(y);
        if (s == nullptr) return;
        if (words) {
            for (int32_t x = 0; x < width; ++x) {
                // offset - 1 is the start of the little-endian word whose high byte was read.
                uint8_t* p = s + size_t(x) * 6 + offset - 1;
                // x 257 spreads the 8-bit level over 16 bits: 255 becomes 65535, 128 becomes
                // 32896.
                const uint16_t w = uint16_t(map[p[1]] * 257);
                std::memcpy(p, &w, 2);
            }
        } else {
            for (int32_t x = 0; x < width; ++x) s[size_t(x) * 3 + offset] = map[s[size_t(x) * 3 + offset]];
        }
    }
}

void MatchHistogram(TQXBitmap& reference, TQXBitmap& bitmap)
{
    // The bitmap's own format is checked by HistogramSpecifyChannel, which leaves anything but
    // qx24RGB and qxRGB48 alone; the two images may differ in size.
    if (reference.GetPixelFormat() != qx24RGB || reference.IsEmpty() || bitmap.IsEmpty()) return;
    const int32_t width = reference.GetWidth(), height = reference.GetHeight();
    uint32_t counts[3][256] = {};
    {
        // The read scope closes at the block's end, before HistogramSpecifyChannel takes its own
        // read and write scope, which matters when both arguments are the same bitmap.
        TQXBitmap::TAccessScope access(reference, qxAccessRead);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = reference.GetScanline(y);
            if (s == nullptr) return;
            for (int32_t x = 0; x < width; ++x, s += 3) {
                ++counts[0][s[0]];
                ++counts[1][s[1]];
                ++counts[2][s[2]];
            }
        }
    }
    // The target histogram's total is the reference's pixel count, not the bitmap's.
    const int64_t total = int64_t(width) * height;
    for (int32_t channel = 0; channel < 3; ++channel) HistogramSpecifyChannel(bitmap, channel, counts[channel], total);
}

}  // namespace imaging
