// Small routines of the processing unit that the whole imaging engine calls: integer and real
// minimum, maximum and clamping, rounding, colour packing, grey levels, HSL, byte-order swaps of
// pixel runs, bit access and bit-run copies in packed 1-bit rows, and platform-bitmap copies.
#pragma once

#include "imaging/core/qxkutils.h"
#include "platform/gdi.h"

#include <climits>
#include <cstdint>
#include <memory>

namespace plat {
class TBitmap;
}

namespace imaging {

class TQXBitmap;

// Engine-wide grey weights in percent: grey = (R·RedWeight + G·GreenWeight + B·BlueWeight) div 100.
extern int32_t RedWeight;
extern int32_t GreenWeight;
extern int32_t BlueWeight;

// ---- Numbers -----------------------------------------------------------------------------------

// Trunc(x), plus 1 when the fraction is positive.
int32_t CeilToInt(long double x);
// Trunc(x), minus 1 when the fraction is negative.
int32_t FloorToInt(long double x);

inline int32_t IntMin(int32_t a, int32_t b) { return b < a ? b : a; }
inline int32_t IntMax(int32_t a, int32_t b) { return a < b ? b : a; }
inline double DoubleMin(double a, double b) { return a <= b ? a : b; }
inline double DoubleMax(double a, double b) { return b > a ? b : a; }
// The low bound is tested first, so it wins when low > high.
inline int32_t IntClamp(int32_t value, int32_t low, int32_t high)
{
    return value <= low ? low : (value >= high ? high : value);
}
// Truncation toward zero of a value that may come from a file: NaN gives 0, values beyond 32 bits
// (infinities included) saturate, where a plain conversion would be undefined.
inline int32_t TruncSaturated(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
inline uint8_t ClampToByte(int32_t value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : uint8_t(value));
}
inline void SwapInts(int32_t& a, int32_t& b) { const int32_t t = a; a = b; b = t; }
inline void SwapBytes(uint8_t& a, uint8_t& b) { const uint8_t t = a; a = b; b = t; }
// Exchanges left and right when right < left, top and bottom when bottom < top.
void OrderRectCorners(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
inline plat::TPoint PointAdd(plat::TPoint a, plat::TPoint b) { return {a.X + b.X, a.Y + b.Y}; }
inline plat::TPoint PointSub(plat::TPoint a, plat::TPoint b) { return {a.X - b.X, a.Y - b.Y}; }

// ---- Colours -----------------------------------------------------------------------------------
// A packed RGB value has blue in bits 0-7, green 8-15, red 16-23; a TColor has red in the low byte.

inline TQXRGB MakeRGB(uint8_t r, uint8_t g, uint8_t b) { return TQXRGB{b, g, r}; }
// The first argument in bits 0-7, then 8-15, 16-23, the fourth in 24-31.
inline uint32_t MakeCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k)
{
    return uint32_t(c) | uint32_t(m) << 8 | uint32_t(y) << 16 | uint32_t(k) << 24;
}
// The grey level by the engine-wide weights.
inline uint8_t RGBToGray(TQXRGB c)
{
    return ClampToByte((c.r * RedWeight + c.g * GreenWeight + c.b * BlueWeight) / 100);
}
plat::TColor RGBToTColor(uint32_t packedRGB);
plat::TColor RGBToTColor(TQXRGB c);
// System colours are resolved first.
TQXRGB TColorToRGB(plat::TColor color);
// Bytes blue, green, red, alpha from the lowest.
uint32_t TColorToRGBA(plat::TColor color, uint8_t alpha);
inline bool SameRGB(TQXRGB a, TQXRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
// Hue, saturation and lightness each 0..1; hue and saturation 0 for greys.
void RGBToHSL(TQXRGB c, double& hue, double& saturation, double& lightness);
// Hue wrapped by one turn, saturation and lightness held to 0..1.
TQXRGB HSLToRGB(double hue, double saturation, double lightness);

// ---- Pixel runs and bits -----------------------------------------------------------------------

// Exchanges bytes 0 and 2 of each of count 3-byte pixels.
void SwapRB(void* buffer, int64_t count);
// Copies count 3-byte pixels with bytes 0 and 2 exchanged.
void CopyRGBSwapped(void* destination, const void* source, int64_t count);
// Exchanges the first and third 16-bit word of each of count 6-byte pixels.
void SwapRB48(void* buffer, int64_t count);
void SwapRBPalette(TQXRGB* palette, int32_t count);
void InvertBytes(void* buffer, int64_t length);
// Inverts every row in place over (row length div 2) 16-bit words.
void InvertBitmapBits(TQXBitmap& bitmap);
// Equal width, height and presence of an alpha channel, and every row (and alpha row) equal
// byte for byte over its whole row length; the pixel formats are not compared.
bool SameBitmapContent(TQXBitmap& a, TQXBitmap& b);

// Packed 1-bit rows: pixel x is bit 7 - x mod 8 of byte x div 8.
inline bool GetPackedBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void SetPackedBit(uint8_t* row, int32_t x, bool flag)
{
    if (flag)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    else
        row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
}
// Copies count bits one at a time, source bit sourceBit + i to destination bit destBit + i.
void CopyBitRunBitwise(uint8_t* destination, const uint8_t* source, int64_t destBit, int64_t count,
                       int64_t sourceBit);
// Copies count bits from source bit sourceBit to destination bit destBit a byte at a time; exactly
// count destination bits change. The source holds sourceBytes bytes from its start: bits beyond
// them read as 0. Nothing for count < 1 or a negative bit position.
void CopyBitRun(uint8_t* destination, const uint8_t* source, int64_t destBit, int64_t sourceBit,
                int64_t count, int64_t sourceBytes);

// A new platform bitmap with the same size, format, pixels and colour table.
std::unique_ptr<plat::TBitmap> CloneTBitmap(plat::TBitmap& source);
// Makes destination the source's size and format and copies every pixel row. A source without
// width or height leaves destination 1 by 1 in the source's format.
void CopyTBitmapPixels(plat::TBitmap& source, plat::TBitmap& destination);

} // namespace imaging
