#include "imaging/proc/pending_processing.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

namespace {

// Makes a 24-bit bitmap a 1-bit one holding bw's rows. Over a platform bitmap the platform
// bitmap itself becomes 1-bit; other stores convert without writing pixels (BWConversion 2)
// and keep their alpha channel.
void ReplaceWithBW(TQXBitmap& bitmap, TQXBitmap& bw)
{
    if (bitmap.Location() == qxTBitmap) {
        plat::TBitmap* store = bitmap.GetTBitmap();
        if (store == nullptr) return;
        store->SetPixelFormat(plat::pf1bit);
        store->SetPaletteEntries({plat::PALETTEENTRY{0, 0, 0, 0}, plat::PALETTEENTRY{255, 255, 255, 0}});
    } else {
        const uint8_t mode = bitmap.BWConversion();
        bitmap.SetBWConversion(2);
        bitmap.SetPixelFormat(qx1g);
        bitmap.SetBWConversion(mode);
    }
    if (bitmap.GetPixelFormat() != qx1g || bitmap.GetWidth() != bw.GetWidth() || bitmap.GetHeight() != bw.GetHeight())
        return;
    const size_t length = size_t(std::min(bitmap.GetRowLen(), bw.GetRowLen()));
    TQXBitmap::TAccessScope from(bw, qxAccessRead);
    TQXBitmap::TAccessScope to(bitmap, qxAccessWrite);
    for (int32_t y = 0; y < bw.GetHeight(); ++y) std::memcpy(bitmap.GetScanline(y), bw.GetScanline(y), length);
}

}  // namespace

void ThresholdToBW(TQXBitmap& source, TQXBitmap& target, int32_t threshold, TQXProgressRec*)
{
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    if (source.IsEmpty() || target.GetPixelFormat() != qx1g || target.GetWidth() != width ||
        target.GetHeight() != height || &source == &target)
        return;
    const TQXPixelFormat format = source.GetPixelFormat();
    if (format == qx1g) {
        const size_t length = size_t(std::min(source.GetRowLen(), target.GetRowLen()));
        TQXBitmap::TAccessScope from(source, qxAccessRead);
        TQXBitmap::TAccessScope to(target, qxAccessWrite);
        for (int32_t y = 0; y < height; ++y) std::memcpy(target.GetScanline(y), source.GetScanline(y), length);
        return;
    }
    // Grey levels as the format conversion makes them; formats that reach grey only through
    // 24 bits go there on a copy, so the source keeps its format.
    TQXBitmap* grey = &source;
    TQXBitmap rgb, grey8;
    if (format == qxCMYK || format == qxCIELab || format == qx32RGB) {
        if (!rgb.Allocate(width, height, qx24RGB)) return;
        rgb.CopyAndConvertFormat(source);
        grey = &rgb;
    }
    if (grey->GetPixelFormat() != qx8g) {
        if (!grey8.Allocate(width, height, qx8g)) return;
        grey8.CopyAndConvertFormat(*grey);
        grey = &grey8;
    }
    TQXBitmap::TAccessScope from(*grey, qxAccessRead);
    // Which grey levels give a set bit; the mean is compared exactly (g x count >= sum).
    bool on[256];
    if (threshold < 0) {
        uint64_t sum = 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = grey->GetScanline(y);
            for (int32_t x = 0; x < width; ++x) sum += row[x];
        }
        const uint64_t count = uint64_t(width) * uint64_t(height);
        for (int g = 0; g < 256; ++g) on[g] = uint64_t(g) * count >= sum;
    } else {
        for (int g = 0; g < 256; ++g) on[g] = g >= threshold;
    }
    TQXBitmap::TAccessScope to(target, qxAccessWrite);
    const int32_t fullBytes = width / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = grey->GetScanline(y);
        uint8_t* bits = target.GetScanline(y);
        std::memset(bits, 0, size_t(target.GetRowLen()));
        for (int32_t i = 0; i < fullBytes; ++i) {
            const uint8_t* g = row + 8 * i;
            uint8_t v = 0;
            for (int b = 0; b < 8; ++b) v = uint8_t(v << 1 | on[g[b]]);
            bits[i] = v;
        }
        for (int32_t x = fullBytes * 8; x < width; ++x)
            if (on[row[x]]) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

void ConvertToBWOrdered(TQXBitmap& bitmap, TQXProgressRec*)
{
    if (bitmap.IsEmpty()) return;
    TQXBitmap bw;
    bw.SetBWConversion(0);
    if (!bw.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), qx1g)) return;
    bw.CopyAndConvertFormat(bitmap);
    ReplaceWithBW(bitmap, bw);
}

void ConvertToBWThreshold(TQXBitmap& bitmap, int32_t threshold, TQXProgressRec*)
{
    if (bitmap.IsEmpty()) return;
    TQXBitmap bw;
    if (!bw.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), qx1g)) return;
    ThresholdToBW(bitmap, bw, threshold);
    ReplaceWithBW(bitmap, bw);
}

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
    const int width = source.Width(), height = source.Height();
    target.SetPixelFormat(plat::pf24bit);
    target.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* bits = static_cast<const uint8_t*>(source.ScanLine(y));
        uint8_t* out = static_cast<uint8_t*>(target.ScanLine(y));
        for (int x = 0; x < width; ++x, out += 3) {
            const uint8_t v = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            out[0] = out[1] = out[2] = v;
        }
    }
}

// ---- TQXQuantizer ----

TQXQuantizer::TQXQuantizer(TQXBitmap& source, TQXRGB* palette, int32_t lastIndex, int32_t colorCount)
{
    const int32_t limit = std::clamp(std::min(colorCount, lastIndex + 1), 1, 256);
    const TQXPixelFormat format = source.GetPixelFormat();
    const int32_t width = source.GetWidth(), height = source.GetHeight();

    bool chosen = false;
    bool grey = format == qx1g || format == qx8g || format == qx16g || format == qx32f;
    if (format == qx8p && source.GetPaletteLen() <= limit && source.GetPaletteLen() > 0) {
        FPalette.assign(source.GetPalette(), source.GetPalette() + source.GetPaletteLen());
        chosen = true;
    } else if ((format == qx24RGB || format == qx32RGB) && !source.IsEmpty()) {
        // The image's own colours while there are few enough; whether all are grey.
        const size_t step = format == qx24RGB ? 3 : 4;
        std::vector<uint64_t> seen(size_t(1) << 18, 0);
        std::vector<TQXRGB> colours;
        bool few = true;
        grey = true;
        TQXBitmap::TAccessScope access(source, qxAccessRead);
        for (int32_t y = 0; y < height && (few || grey); ++y) {
            const uint8_t* p = source.GetScanline(y);
            for (int32_t x = 0; x < width; ++x, p += step) {
                if (grey && (p[0] != p[1] || p[1] != p[2])) grey = false;
                if (!few) continue;
                const uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                uint64_t& word = seen[key >> 6];
                const uint64_t bit = uint64_t{1} << (key & 63);
                if (word & bit) continue;
                word |= bit;
                if (int32_t(colours.size()) == limit) {
                    few = false;
                    continue;
                }
                colours.push_back(TQXRGB{p[0], p[1], p[2]});
            }
        }
        if (few) {
            FPalette = std::move(colours);
            chosen = true;
        }
    }
    if (!chosen && (grey || limit < 8)) {
        FKind = kRamp;
        FLevels = limit;
        FPalette.resize(size_t(limit));
        for (int32_t i = 0; i < limit; ++i) {
            const uint8_t v = uint8_t(limit == 1 ? 0 : i * 255 / (limit - 1));
            FPalette[size_t(i)] = TQXRGB{v, v, v};
        }
    } else if (!chosen) {
        FKind = kCube;
        FLevels = int32_t(std::cbrt(double(limit) + 0.5));
        while (FLevels * FLevels * FLevels > limit) --FLevels;
        const int32_t n = FLevels;
        FPalette.resize(size_t(n * n * n));
        for (int32_t r = 0; r < n; ++r)
            for (int32_t g = 0; g < n; ++g)
                for (int32_t b = 0; b < n; ++b)
                    FPalette[size_t((r * n + g) * n + b)] =
                        TQXRGB{uint8_t(b * 255 / (n - 1)), uint8_t(g * 255 / (n - 1)), uint8_t(r * 255 / (n - 1))};
    }
    FCount = int32_t(FPalette.size());
    if (palette != nullptr) std::copy(FPalette.begin(), FPalette.end(), palette);
    if (FKind == kListed) {
        FCacheKey.assign(4096, ~uint32_t{0});
        FCacheIndex.assign(4096, 0);
    }
}

int32_t TQXQuantizer::Nearest(uint32_t rgb) const
{
    const int32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    int32_t best = 0, bestDistance = INT32_MAX;
    for (int32_t i = 0; i < FCount; ++i) {
        const TQXRGB& e = FPalette[size_t(i)];
        const int32_t d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

int32_t TQXQuantizer::RGBToIndex(uint32_t rgb)
{
    rgb &= 0xFFFFFF;
    const int32_t r = rgb >> 16, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    // Nearest level per channel: in a grid the nearest point is nearest along every axis.
    const auto level = [](int32_t c, int32_t n) { return (c * (n - 1) * 2 + 255) / 510; };
    if (FKind == kCube) return (level(r, FLevels) * FLevels + level(g, FLevels)) * FLevels + level(b, FLevels);
    if (FKind == kRamp) return r == g && g == b ? level(r, FLevels) : Nearest(rgb);
    const uint32_t slot = (rgb ^ rgb >> 12) & 4095;
    if (FCacheKey[slot] != rgb) {
        FCacheKey[slot] = rgb;
        FCacheIndex[slot] = uint8_t(Nearest(rgb));
    }
    return FCacheIndex[slot];
}

}  // namespace imaging
