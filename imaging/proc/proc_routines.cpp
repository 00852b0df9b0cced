#include "imaging/proc/proc_routines.h"

#include "imaging/core/qxbitmap.h"

#include "platform/graphics.h"
#include "platform/mathutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

int32_t RedWeight = 21;
int32_t GreenWeight = 71;
int32_t BlueWeight = 8;

int32_t CeilToInt(long double x)
{
    const long double t = std::trunc(x);
    return int32_t(t) + (x - t > 0 ? 1 : 0);
}

int32_t FloorToInt(long double x)
{
    const long double t = std::trunc(x);
    return int32_t(t) - (x - t < 0 ? 1 : 0);
}

void OrderRectCorners(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
}

// ---- Colours -----------------------------------------------------------------------------------

plat::TColor RGBToTColor(uint32_t packedRGB)
{
    return plat::TColor(((packedRGB >> 16) & 0xFF) | (packedRGB & 0xFF00) | ((packedRGB & 0xFF) << 16));
}

plat::TColor RGBToTColor(TQXRGB c)
{
    return plat::TColor(plat::RGB(c.r, c.g, c.b));
}

TQXRGB TColorToRGB(plat::TColor color)
{
    const plat::COLORREF c = plat::ColorToRGB(color);
    return TQXRGB{plat::GetBValue(c), plat::GetGValue(c), plat::GetRValue(c)};
}

uint32_t TColorToRGBA(plat::TColor color, uint8_t alpha)
{
    const plat::COLORREF c = plat::ColorToRGB(color);
    return uint32_t(plat::GetBValue(c)) | uint32_t(plat::GetGValue(c)) << 8 | uint32_t(plat::GetRValue(c)) << 16 |
           uint32_t(alpha) << 24;
}

void RGBToHSL(TQXRGB c, double& hue, double& saturation, double& lightness)
{
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    lightness = (mx + mn) / 2;
    if (mx == mn) {
        hue = saturation = 0;
        return;
    }
    const double d = mx - mn;
    saturation = lightness >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h;
    if (mx == r)
        h = (g - b) / d;
    else if (mx != g)
        h = (r - g) / d + 4;
    else
        h = (b - r) / d + 2;
    h /= 6;
    if (h < 0) h += 1;
    hue = h;
}

namespace {

double Wrap(double t)
{
    if (t < 0) return t + 1;
    if (t > 1) return t - 1;
    return t;
}

double HueChannel(double p, double q, double t)
{
    t = Wrap(t);
    if (6 * t < 1) return p + (q - p) * 6 * t;
    if (2 * t < 1) return q;
    if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

uint8_t ToByte(double v)
{
    return ClampToByte(int32_t(std::clamp<int64_t>(plat::Round(v * 255), -1, 256)));
}

} // namespace

TQXRGB HSLToRGB(double hue, double saturation, double lightness)
{
    hue = Wrap(hue);
    saturation = std::clamp(saturation, 0.0, 1.0);
    lightness = std::clamp(lightness, 0.0, 1.0);
    if (saturation == 0) {
        const uint8_t v = ToByte(lightness);
        return TQXRGB{v, v, v};
    }
    const double q = lightness > 0.5 ? saturation + lightness - saturation * lightness : lightness * (1 + saturation);
    const double p = 2 * lightness - q;
    return MakeRGB(ToByte(HueChannel(p, q, hue + 1.0 / 3)), ToByte(HueChannel(p, q, hue)),
                   ToByte(HueChannel(p, q, hue - 1.0 / 3)));
}

// ---- Pixel runs and bits -----------------------------------------------------------------------

void SwapRB(void* buffer, int64_t count)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i, p += 3) std::swap(p[0], p[2]);
}

void CopyRGBSwapped(void* destination, const void* source, int64_t count)
{
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    if (count <= 0) return;
    if (d == s) {
        SwapRB(d, count);
        return;
    }
    for (int64_t i = 0; i < count; ++i, d += 3, s += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

void SwapRB48(void* buffer, int64_t count)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i, p += 6) {
        std::swap(p[0], p[4]);
        std::swap(p[1], p[5]);
    }
}

void SwapRBPalette(TQXRGB* palette, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) std::swap(palette[i].r, palette[i].b);
}

void InvertBytes(void* buffer, int64_t length)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    int64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = ~w;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < length; ++i) p[i] = uint8_t(~p[i]);
}

void InvertBitmapBits(TQXBitmap& bitmap)
{
    const int32_t height = bitmap.GetHeight();
    const int64_t bytes = int64_t(bitmap.GetRowLen() / 2) * 2;
    for (int32_t y = 0; y < height; ++y)
        if (uint8_t* row = bitmap.GetScanline(y)) InvertBytes(row, bytes);
}

namespace {

bool SameRows(TQXBitmap& a, TQXBitmap& b)
{
    const int32_t rowLen = a.GetRowLen();
    if (rowLen != b.GetRowLen()) return false;
    // A file-backed row pointer lives only until the next row is asked for, so one side is
    // copied out before the other is read.
    std::vector<uint8_t> copy(size_t(std::max(rowLen, 0)));
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* ra = a.GetScanline(y);
        if (ra == nullptr) return false;
        std::memcpy(copy.data(), ra, copy.size());
        const uint8_t* rb = b.GetScanline(y);
        if (rb == nullptr || std::memcmp(copy.data(), rb, copy.size()) != 0) return false;
    }
    return true;
}

} // namespace

bool SameBitmapContent(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.HasAlphaChannel() != b.HasAlphaChannel())
        return false;
    if (!SameRows(a, b)) return false;
    return !a.HasAlphaChannel() || SameRows(*a.AlphaChannel(), *b.AlphaChannel());
}

void CopyBitRunBitwise(uint8_t* destination, const uint8_t* source, int64_t destBit, int64_t count,
                       int64_t sourceBit)
{
    for (int64_t i = 0; i < count; ++i) {
        const int64_t s = sourceBit + i, d = destBit + i;
        const bool bit = (source[s >> 3] & (0x80 >> (s & 7))) != 0;
        if (bit)
            destination[d >> 3] |= uint8_t(0x80 >> (d & 7));
        else
            destination[d >> 3] &= uint8_t(~(0x80 >> (d & 7)));
    }
}

void CopyBitRun(uint8_t* destination, const uint8_t* source, int64_t destBit, int64_t sourceBit,
                int64_t count, int64_t sourceBytes)
{
    if (count < 1 || destBit < 0 || sourceBit < 0) return;
    const int64_t od = destBit & 7;
    const int64_t firstByte = destBit >> 3;
    const int64_t bytes = (count + od + 7) >> 3;
    // Source bit that lands on bit 0 of the first destination byte (negative when the run starts
    // further into the source byte than into the destination byte).
    const int64_t base = sourceBit - od;
    // Only the run's own source bytes are read, and none at or beyond sourceBytes.
    const int64_t lo = sourceBit >> 3;
    const int64_t hi = std::min(sourceBytes, ((sourceBit + count + 7) >> 3));
    if (hi > lo && destination + firstByte < source + hi && source + lo < destination + firstByte + bytes) {
        // Overlapping rows (a shift inside one row): copy from a snapshot of the source run.
        const std::vector<uint8_t> snapshot(source + lo, source + hi);
        CopyBitRun(destination, snapshot.data(), destBit, sourceBit - lo * 8, count, hi - lo);
        return;
    }
    auto at = [&](int64_t i) -> unsigned { return (i >= lo && i < hi) ? source[i] : 0u; };
    const int shift = int(base & 7);
    const int64_t q0 = base >> 3;  // floor division: base may be negative
    auto fetch = [&](int64_t k) -> unsigned {
        const int64_t q = q0 + k;
        return shift == 0 ? at(q) : ((at(q) << shift) | (at(q + 1) >> (8 - shift))) & 0xFF;
    };
    uint8_t* d = destination + firstByte;
    // Edge bytes keep the destination bits outside the run.
    const unsigned headKeep = (0xFF00u >> od) & 0xFF;
    const unsigned tailKeep = (1u << (8 * bytes - od - count)) - 1;
    if (bytes == 1) {
        const unsigned keep = headKeep | tailKeep;
        d[0] = uint8_t((d[0] & keep) | (fetch(0) & ~keep));
        return;
    }
    d[0] = uint8_t((d[0] & headKeep) | (fetch(0) & ~headKeep));
    // Inner bytes whose source bytes all lie inside the run are copied without checks.
    const int64_t fastEnd = std::clamp<int64_t>(hi - 1 - q0, 1, bytes - 1);
    int64_t k = 1;
    if (shift == 0) {
        if (fastEnd > 1) std::memcpy(d + 1, source + q0 + 1, size_t(fastEnd - 1));
        k = fastEnd;
    } else {
        const uint8_t* src = source + q0;
        for (; k < fastEnd; ++k) d[k] = uint8_t((src[k] << shift) | (src[k + 1] >> (8 - shift)));
    }
    for (; k < bytes - 1; ++k) d[k] = uint8_t(fetch(k));
    d[bytes - 1] = uint8_t((d[bytes - 1] & tailKeep) | (fetch(bytes - 1) & ~tailKeep));
}

// ---- Platform bitmaps --------------------------------------------------------------------------

std::unique_ptr<plat::TBitmap> CloneTBitmap(plat::TBitmap& source)
{
    auto copy = std::make_unique<plat::TBitmap>();
    CopyTBitmapPixels(source, *copy);
    if (source.PixelFormat() >= plat::pf1bit && source.PixelFormat() <= plat::pf8bit && !source.Empty())
        copy->SetPaletteEntries(source.PaletteEntries());
    return copy;
}

void CopyTBitmapPixels(plat::TBitmap& source, plat::TBitmap& destination)
{
    if (source.Width() <= 0 || source.Height() <= 0) {
        destination.SetPixelFormat(source.PixelFormat());
        destination.SetSize(1, 1);
        return;
    }
    if (destination.Width() != source.Width() || destination.Height() != source.Height() ||
        destination.PixelFormat() != source.PixelFormat()) {
        destination.SetPixelFormat(source.PixelFormat());
        destination.SetSize(1, 1);
        destination.SetSize(source.Width(), source.Height());
    }
    const int32_t stride = std::min(source.RowStride(), destination.RowStride());
    for (int y = 0; y < source.Height(); ++y)
        std::memcpy(destination.ScanLine(y), source.ScanLine(y), size_t(stride));
}

} // namespace imaging
