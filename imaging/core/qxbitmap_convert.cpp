// TQXBitmap: conversion between the eleven pixel formats, single pixels as colours and the grey
// test. Rows are converted whole, one GetScanline per row of each bitmap.
#include "imaging/core/qxbitmap.h"

#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxkutils_colorspace.h"
#include "imaging/io/color_conversion.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "imaging/proc/vantrelproc_histogram.h"
#include "imaging/proc/proc_routines.h"
#include "platform/graphics.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace imaging {

namespace {

// Ordered-dither thresholds 0..63, indexed [x mod 8][y mod 8]: the pixel column picks the row.
constexpr uint8_t DitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Bytes and words keep the low bits: 1.5 gives 382, stored as the byte 126.
inline uint8_t FloatToByte(float v) { return static_cast<uint8_t>(TruncSaturated(double(v) * 255)); }
// The same truncation as bytes, but into 16 bits: 0.5 scales to 32767.5 and is stored as 32767,
// and 1.0 gives 65535.
inline uint16_t FloatToWord(float v) { return static_cast<uint16_t>(TruncSaturated(double(v) * 65535)); }

// Reads a value of any width from a byte address that may be unaligned. memcpy is used because 3-
// and 6-byte pixel strides leave words and floats at odd offsets, where a pointer cast would break
// alignment and aliasing rules.
template <typename T>
inline T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The write counterpart of Load, using memcpy for the same reason; it writes exactly sizeof(T)
// bytes at p.
template <typename T>
inline void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Grey levels of 8-bit channels (the engine weights), of 16 bits (Rec. 709 in thousandths) and
// as floats; the 16-bit-channel forms take the words.
inline uint8_t Gray8(int32_t r, int32_t g, int32_t b)
{
    // With weights that add up to 100 the result stays within 0..255; for example r = g = b = 200
    // gives 200 x 100 / 100 = 200. The division truncates.
    return static_cast<uint8_t>((r * RedWeight + g * GreenWeight + b * BlueWeight) / 100);
}
inline uint16_t Gray16Of8(int32_t r, int32_t g, int32_t b)
{
    // Each channel is first widened by 257, so 255 becomes 65535, then weighted 212, 713 and 75
    // out of 1000. White gives 65535 x 1000 / 1000 = 65535, and the largest sum stays well inside
    // int32.
    return static_cast<uint16_t>((r * 257 * 212 + g * 257 * 713 + b * 257 * 75) / 1000);
}
inline uint16_t Gray16Of16(int32_t r, int32_t g, int32_t b)
{
    // The same thousandths applied straight to 16-bit channels, so no widening is needed.
    return static_cast<uint16_t>((r * 212 + g * 713 + b * 75) / 1000);
}
inline float GrayFOf8(int32_t r, int32_t g, int32_t b)
{
    // Rec. 709 weights on 8-bit channels, divided by 255; the weights add up to 1, so white maps
    // to 1.0.
    return static_cast<float>((r * 0.2126 + g * 0.7152 + b * 0.0722) / 255);
}
inline float GrayFOf16(int32_t r, int32_t g, int32_t b)
{
    // The 16-bit channels are first brought to byte scale by dividing by 256, then weighted and
    // normalised by 255 as in GrayFOf8.
    return static_cast<float>((r / 256.0 * 0.2126 + g / 256.0 * 0.7152 + b / 256.0 * 0.0722) / 255);
}

// Writes a 24-bit pixel in memory order blue, green, red. Every 24-bit row in this file uses that
// layout, and the SSSE3 masks assume it.
inline void PutRGB(uint8_t* d, uint8_t r, uint8_t g, uint8_t b)
{
    d[0] = b;
    d[1] = g;
    d[2] = r;
}
inline void Put48(uint8_t* d, uint16_t r, uint16_t g, uint16_t b) { Store(d, TQXRGB48{r, g, b}); }
inline void Put32RGB(uint8_t* d, uint8_t r, uint8_t g, uint8_t b)
{
    PutRGB(d, r, g, b);
    // The fourth byte is alpha, set to 255 (opaque) for every converted pixel.
    d[3] = 255;
}

// ---- Vector paths (x86 with SSSE3, chosen at run time) ----
#if defined(__x86_64__) || defined(__i386__)
bool HasSSSE3()
{
    // The CPU is asked only once: the function-local static is initialised on the first call,
    // thread-safely since C++11, and reused afterwards.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// The vector sum r x RW + g x GW + b x BW lives in 16-bit lanes and is divided by 100 as
// (sum x 5243) >> 19, which is exact below 43691: weights that are not negative and add up to
// at most 171 (the engine's own add up to 100).
bool VectorGrayExact()
{
    // The largest lane sum is 255 x 171 = 43605, which is below the exactness bound and fits an
    // unsigned 16-bit lane. Negative weights are refused because the multiply-high treats the
    // lanes as unsigned.
    return RedWeight >= 0 && GreenWeight >= 0 && BlueWeight >= 0 && RedWeight + GreenWeight + BlueWeight <= 171;
}

// pshufb masks that gather byte k of every 3-byte pixel of 16 pixels (48 bytes in three
// registers): [k][register], 0x80 where a lane comes from another register.
struct TGatherMasks {
    alignas(16) uint8_t Mask[3][3][16];
    // Built at compile time. Example: blue (k = 0) of pixel 6 sits at input byte 18, which is lane
    // 2 of register 1. So Mask[0][1][6] = 2, while Mask[0][0][6] and Mask[0][2][6] are 0x80.
    constexpr TGatherMasks() : Mask{}
    {
        for (int k = 0; k < 3; ++k)
            for (int reg = 0; reg < 3; ++reg)
                for (int i = 0; i < 16; ++i) {
                    const int at = i * 3 + k;
                    Mask[k][reg][i] = at / 16 == reg ? uint8_t(at % 16) : uint8_t(0x80);
                }
    }
};
// Index k follows the byte order of a 24-bit pixel: Mask[0] gathers blue, Mask[1] green and
// Mask[2] red.
constexpr TGatherMasks kGather;

// pshufb masks that spread 16 pixels b g r into 96 bytes r r g g b b (each byte doubled is
// the channel x 257 as a little-endian word): [output register][input register].
struct TSpreadMasks {
    alignas(16) uint8_t Mask[6][3][16];
    // For output byte j, j / 6 is the pixel and j % 6 the place within its six bytes. Places 0-1
    // take the red byte (input offset 2), places 2-3 green and places 4-5 blue. Example: o = 0, i
    // = 7 gives pixel 1, place 1, input byte 3 + 2 = 5, which is lane 5 of register 0.
    constexpr TSpreadMasks() : Mask{}
    {
        for (int o = 0; o < 6; ++o)
            for (int reg = 0; reg < 3; ++reg)
                for (int i = 0; i < 16; ++i) {
                    const int j = o * 16 + i, k = j % 6;
                    const int at = j / 6 * 3 + (k < 2 ? 2 : k < 4 ? 1 : 0);
                    Mask[o][reg][i] = at / 16 == reg ? uint8_t(at % 16) : uint8_t(0x80);
                }
    }
};
constexpr TSpreadMasks kSpread;

// pshufb zeroes every lane whose mask byte has its high bit set. Each of the three shuffles
// therefore fills only the lanes its register owns, and the ORs merge them into 16 complete bytes.
// The aligned load is valid because each 16-byte mask row lies inside an alignas(16) array.
__attribute__((target("ssse3"))) inline __m128i Gather(__m128i v0, __m128i v1, __m128i v2, const uint8_t (*m)[16])
{
    const __m128i a = _mm_shuffle_epi8(v0, _mm_load_si128(reinterpret_cast<const __m128i*>(m[0])));
    const __m128i b = _mm_shuffle_epi8(v1, _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])));
    const __m128i c = _mm_shuffle_epi8(v2, _mm_load_si128(reinterpret_cast<const __m128i*>(m[2])));
    return _mm_or_si128(_mm_or_si128(a, b), c);
}

// mullo keeps the low 16 bits of each product, which is the whole product while VectorGrayExact
// holds. mulhi_epu16 by 5243 gives (sum x 5243) >> 16, and the shift by 3 completes the >> 19.
// Example: 255 in every channel with weights adding up to 100 is the sum 25500, and 25500 x 5243
// >> 19 = 255.
__attribute__((target("ssse3"))) inline __m128i GrayLanes(__m128i b, __m128i g, __m128i r, __m128i wr, __m128i wg,
                                                          __m128i wb)
{
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, wr), _mm_mullo_epi16(g, wg)), _mm_mullo_epi16(b, wb));
    return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(5243)), 3);
}

// Converts whole groups of 16 pixels and returns how many pixels it did.
__attribute__((target("ssse3"))) int32_t Gray8RowSSSE3(const uint8_t* s, uint8_t* d, int32_t width, int32_t rw,
                                                       int32_t gw, int32_t bw)
{
    // The weights are broadcast into all eight 16-bit lanes; callers pass the engine weights only
    // when VectorGrayExact allows it.
    const __m128i wr = _mm_set1_epi16(int16_t(rw)), wg = _mm_set1_epi16(int16_t(gw)), wb = _mm_set1_epi16(int16_t(bw));
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    // Each step reads 48 source bytes (16 pixels) and writes 16 grey bytes. A tail of fewer than
    // 16 pixels is left for the caller's scalar loop.
    for (; x + 16 <= width; x += 16, s += 48, d += 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i b = Gather(v0, v1, v2, kGather.Mask[0]);
        const __m128i g = Gather(v0, v1, v2, kGather.Mask[1]);
        const __m128i r = Gather(v0, v1, v2, kGather.Mask[2]);
        // Unpacking against zero widens bytes 0-7 and 8-15 of each channel into 16-bit lanes, so
        // the products fit.
        const __m128i lo = GrayLanes(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero),
                                     _mm_unpacklo_epi8(r, zero), wr, wg, wb);
        const __m128i hi = GrayLanes(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero),
                                     _mm_unpackhi_epi8(r, zero), wr, wg, wb);
        // packus saturates to 0..255 and joins both halves back into 16 bytes in pixel order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
    }
    return x;
}

__attribute__((target("ssse3"))) int32_t RGB48RowSSSE3(const uint8_t* s, uint8_t* d, int32_t width)
{
    int32_t x = 0;
    // Sixteen 3-byte pixels become sixteen 6-byte pixels, hence six output registers for three
    // input registers. As in Gray8RowSSSE3, the tail is left to the caller.
    for (; x + 16 <= width; x += 16, s += 48, d += 96) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        for (int o = 0; o < 6; ++o)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * o), Gather(v0, v1, v2, kSpread.Mask[o]));
    }
    return x;
}
#else
// Off x86 the vector paths report no pixels done, so the scalar loops of C8g and C48 convert the
// whole row.
bool HasSSSE3() { return false; }
bool VectorGrayExact() { return false; }
int32_t Gray8RowSSSE3(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t RGB48RowSSSE3(const uint8_t*, uint8_t*, int32_t) { return 0; }
#endif

// What a row conversion needs besides the two rows.
struct TConvertContext {
    // Pixels per row; every converter reads exactly this many.
    int32_t Width = 0;
    int32_t Row = 0;
    // qx8p source: the palette, black past its length.
    TQXRGB Palette[256] = {};
    // qx16g to 24 bits with a display range.
    bool UseRange = false;
    int32_t RangeLo = 0, RangeHi = 0;
    // The divisor for the range mapping. It is set only together with UseRange, and only from a
    // range whose width is not zero.
    double RangeSpan = 1;
    // Not owned: CopyAndConvertFormat holds the quantizer for the length of the row loop, and only
    // C8p reads it.
    TQXQuantizer* Quantizer = nullptr;
    // The vector paths of 24 bits to 8-bit grey (for weights they compute exactly) and to RGB48.
    bool FastGray = false;
    // Both flags are set only when the CPU has SSSE3; without them the scalar loops handle every
    // pixel.
    bool FastShuffle = false;
};

using TRowConverter = void (*)(const uint8_t* s, uint8_t* d, const TConvertContext& c);

// Bits run most significant first: x = 10 reads byte 1 with the mask 0x80 >> 2 = 0x20.
inline bool Bit(const uint8_t* s, int32_t x) { return (s[x >> 3] & (0x80 >> (x & 7))) != 0; }

// Each converter writes the pixels of one row; `S` and `D` are the byte strides.
template <int S, int D, typename F>
inline void EachPixel(const uint8_t* s, uint8_t* d, int32_t width, F f)
{
    // The strides are compile-time constants, so each lambda inlines into a plain loop over the
    // row.
    for (int32_t x = 0; x < width; ++x, s += S, d += D) f(s, d);
}

// ---- From qx1g ----
template <typename F>
inline void EachBit(const uint8_t* s, uint8_t* d, int32_t width, int step, F f)
{
    // Source pixels are bits read by Bit; step is the destination's bytes per pixel.
    for (int32_t x = 0; x < width; ++x, d += step) f(Bit(s, x), d);
}
void Bw8(const uint8_t* s, uint8_t* d, const TConvertContext& c)  // indexes, or grey 0 / 255
{
    EachBit(s, d, c.Width, 1, [](bool on, uint8_t* p) { *p = on ? 255 : 0; });
}
// Writes palette indexes 0 and 1. These match CopyAndConvertFormat setting entry 0 to black and
// entry 1 to white for a qx1g source.
void BwIndex(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachBit(s, d, c.Width, 1, [](bool on, uint8_t* p) { *p = on ? 1 : 0; });
}
void Bw16(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachBit(s, d, c.Width, 2, [](bool on, uint8_t* p) { Store<uint16_t>(p, on ? 65535 : 0); });
}
void Bw24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachBit(s, d, c.Width, 3, [](bool on, uint8_t* p) { p[0] = p[1] = p[2] = on ? 255 : 0; });
}
void BwF(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachBit(s, d, c.Width, 4, [](bool on, uint8_t* p) { Store<float>(p, on ? 1.0f : 0.0f); });
}
void Bw48(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachBit(s, d, c.Width, 6, [](bool on, uint8_t* p) {
        const uint16_t v = on ? 65535 : 0;
        Put48(p, v, v, v);
    });
}
void Bw32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachBit(s, d, c.Width, 4, [](bool on, uint8_t* p) {
        p[0] = p[1] = p[2] = on ? 255 : 0;
        p[3] = 255;
    });
}

// ---- From qx8p (palette entries) ----
template <int D, typename F>
inline void EachEntry(const uint8_t* s, uint8_t* d, const TConvertContext& c, F f)
{
    // A byte index is always below 256, so it stays inside Palette. Entries beyond the source
    // palette keep their zero initialisation and read as black.
    for (int32_t x = 0; x < c.Width; ++x, d += D) f(c.Palette[s[x]], d);
}
void P8g(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachEntry<1>(s, d, c, [](TQXRGB e, uint8_t* p) { *p = Gray8(e.r, e.g, e.b); });
}
void P16(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachEntry<2>(s, d, c, [](TQXRGB e, uint8_t* p) { Store(p, Gray16Of8(e.r, e.g, e.b)); });
}
void P24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachEntry<3>(s, d, c, [](TQXRGB e, uint8_t* p) { PutRGB(p, e.r, e.g, e.b); });
}
void PF(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachEntry<4>(s, d, c, [](TQXRGB e, uint8_t* p) { Store(p, GrayFOf8(e.r, e.g, e.b)); });
}
void P48(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 x 257 = 65535 and 128 x 257 =
    // 32896.
    EachEntry<6>(s, d, c, [](TQXRGB e, uint8_t* p) { Put48(p, e.r * 257, e.g * 257, e.b * 257); });
}
void P32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachEntry<4>(s, d, c, [](TQXRGB e, uint8_t* p) { Put32RGB(p, e.r, e.g, e.b); });
}

// ---- From qx8g ----
void GCopy(const uint8_t* s, uint8_t* d, const TConvertContext& c) { std::memcpy(d, s, size_t(c.Width)); }
void G16(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<1, 2>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { Store<uint16_t>(p, uint16_t(*a * 257)); });
}
void G24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<1, 3>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { p[0] = p[1] = p[2] = *a; });
}
void GF(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<1, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { Store(p, float(*a / 255.0)); });
}
void G48(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<1, 6>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        const uint16_t v = uint16_t(*a * 257);
        Put48(p, v, v, v);
    });
}
void G32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<1, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        p[0] = p[1] = p[2] = *a;
        p[3] = 255;
    });
}

// ---- From qx16g ----
void W8(const uint8_t* s, uint8_t* d, const TConvertContext& c)  // also the palette index
{
    // Keeps the high byte, so 0x1234 becomes 0x12. For qx8p targets the palette is a grey ramp, so
    // that byte also selects the matching grey entry.
    EachPixel<2, 1>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { *p = uint8_t(Load<uint16_t>(a) >> 8); });
}
void W24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // Without a display range the high byte is taken, as in W8.
    if (!c.UseRange) {
        EachPixel<2, 3>(s, d, c.Width,
                        [](const uint8_t* a, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(Load<uint16_t>(a) >> 8); });
        return;
    }
    // Values are clamped into [lo, hi] first, so the result stays within 0..255. Example: lo =
    // 1000, hi = 3000 and span 2000 with w = 2000 give 1000 / 2000 x 255 = 127.5, stored as 127.
    const int32_t lo = c.RangeLo, hi = c.RangeHi;
    const double span = c.RangeSpan;
    EachPixel<2, 3>(s, d, c.Width, [lo, hi, span](const uint8_t* a, uint8_t* p) {
        int32_t w = Load<uint16_t>(a);
        if (w <= lo) w = lo;
        if (w >= hi) w = hi;
        p[0] = p[1] = p[2] = uint8_t(TruncSaturated((double(w) - lo) / span * 255));
    });
}
void WF(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // 65535 maps to 1.0 and 0 to 0.0.
    EachPixel<2, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { Store(p, float(Load<uint16_t>(a) / 65535.0)); });
}
void W48(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<2, 6>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        const uint16_t w = Load<uint16_t>(a);
        Put48(p, w, w, w);
    });
}
void W32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<2, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        p[0] = p[1] = p[2] = uint8_t(Load<uint16_t>(a) >> 8);
        p[3] = 255;
    });
}

// ---- From qx24RGB ----
void C8p(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // The quantizer must exist; CopyAndConvertFormat returns before the row loop when a
    // qx24RGB-to-qx8p pair has none.
    TQXQuantizer& q = *c.Quantizer;
    // Each pixel is passed packed with blue in bits 0-7, green in bits 8-15 and red in bits 16-23,
    // straight from the row's byte order.
    EachPixel<3, 1>(s, d, c.Width, [&q](const uint8_t* a, uint8_t* p) {
        *p = uint8_t(q.RGBToIndex(uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16));
    });
}
void C8g(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // The vector part does whole groups of 16 pixels and the scalar loop finishes from x. For
    // width 37 the vector part does 32 pixels and the loop does 5.
    int32_t x = 0;
    if (c.FastGray) x = Gray8RowSSSE3(s, d, c.Width, RedWeight, GreenWeight, BlueWeight);
    // The same formula as Gray8, with a[2] as red and a[0] as blue. The weights are copied into
    // locals so the lambda captures plain values.
    const int32_t rw = RedWeight, gw = GreenWeight, bw = BlueWeight;
    EachPixel<3, 1>(s + 3 * size_t(x), d + x, c.Width - x,
                    [=](const uint8_t* a, uint8_t* p) { *p = uint8_t((a[2] * rw + a[1] * gw + a[0] * bw) / 100); });
}
void C16(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // The bytes are blue, green, red, so a[2] is passed as red.
    EachPixel<3, 2>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { Store(p, Gray16Of8(a[2], a[1], a[0])); });
}
void CF(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<3, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { Store(p, GrayFOf8(a[2], a[1], a[0])); });
}
void CCmyk(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // RGBToCMYK gets the same packed key as in C8p, and its 32-bit result is stored as the CMYK
    // pixel.
    EachPixel<3, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        Store(p, RGBToCMYK(uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16));
    });
}
void C48(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // The destination advances 6 bytes per pixel and the source 3. With width 20 the vector path
    // does 16 pixels, and the loop handles the last 4 from source byte 48 and destination byte 96.
    const int32_t x = c.FastShuffle ? RGB48RowSSSE3(s, d, c.Width) : 0;
    EachPixel<3, 6>(s + 3 * size_t(x), d + 6 * size_t(x), c.Width - x,
                    [](const uint8_t* a, uint8_t* p) { Put48(p, a[2] * 257, a[1] * 257, a[0] * 257); });
}
void CLab(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // Three powers per colour are costly: a run of one colour converts it once.
    uint32_t last = ~uint32_t{0};
    // Holds the Lab value of the last key and is stored for every pixel, whether it was just
    // converted or repeated.
    TQXCIELab lab{};
    EachPixel<3, 3>(s, d, c.Width, [&](const uint8_t* a, uint8_t* p) {
        // A key uses only 24 bits, so it can never equal the all-ones starting value, and the
        // first pixel is always converted.
        const uint32_t key = uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16;
        if (key != last) {
            RGBToCIELab(TQXRGB{a[0], a[1], a[2]}, lab);
            last = key;
        }
        Store(p, lab);
    });
}
void C32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<3, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { Put32RGB(p, a[2], a[1], a[0]); });
}

// ---- From qx32f ----
void F8(const uint8_t* s, uint8_t* d, const TConvertContext& c)  // also the palette index
{
    EachPixel<4, 1>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { *p = FloatToByte(Load<float>(a)); });
}
void F16(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<4, 2>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { Store(p, FloatToWord(Load<float>(a))); });
}
void F24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<4, 3>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { p[0] = p[1] = p[2] = FloatToByte(Load<float>(a)); });
}
void F48(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<4, 6>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        const uint16_t w = FloatToWord(Load<float>(a));
        Put48(p, w, w, w);
    });
}
void F32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<4, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        p[0] = p[1] = p[2] = FloatToByte(Load<float>(a));
        p[3] = 255;
    });
}

// ---- From qxCMYK, qxCIELab and qx32RGB (to 24 and 32 bits) ----
void K24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<4, 3>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        TQXRGB rgb;
        // The CMYK pixel is read as one 32-bit value from its 4-byte slot. The resulting TQXRGB is
        // stored in its own layout, which GetPixelRGB loads back the same way.
        CMYKToRGB(Load<uint32_t>(a), rgb);
        Store(p, rgb);
    });
}
void K32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<4, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        TQXRGB rgb;
        CMYKToRGB(Load<uint32_t>(a), rgb);
        Put32RGB(p, rgb.r, rgb.g, rgb.b);
    });
}
void L24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<3, 3>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        TQXRGB rgb;
        // The three bytes of a CIELab pixel become the struct fields in order.
        CIELabToRGB(TQXCIELab{a[0], a[1], a[2]}, rgb);
        Store(p, rgb);
    });
}
void L32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachPixel<3, 4>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) {
        TQXRGB rgb;
        CIELabToRGB(TQXCIELab{a[0], a[1], a[2]}, rgb);
        Put32RGB(p, rgb.r, rgb.g, rgb.b);
    });
}
void Q24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // PutRGB writes its third argument first, so this copies bytes 0..2 in order and drops the
    // alpha byte.
    EachPixel<4, 3>(s, d, c.Width, [](const uint8_t* a, uint8_t* p) { PutRGB(p, a[2], a[1], a[0]); });
}

// ---- From qxRGB48 ----
template <int D, typename F>
inline void EachWords(const uint8_t* s, uint8_t* d, int32_t width, F f)
{
    // Reads each 6-byte pixel as a TQXRGB48 through memcpy, then hands the words to f.
    EachPixel<6, D>(s, d, width, [&f](const uint8_t* a, uint8_t* p) {
        const TQXRGB48 w = Load<TQXRGB48>(a);
        f(w, p);
    });
}
void H8g(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    // Only the high byte of each word reaches the engine weights, so the result matches converting
    // to 24 bits first.
    EachWords<1>(s, d, c.Width, [](TQXRGB48 w, uint8_t* p) { *p = Gray8(w.r >> 8, w.g >> 8, w.b >> 8); });
}
void H16(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachWords<2>(s, d, c.Width, [](TQXRGB48 w, uint8_t* p) { Store(p, Gray16Of16(w.r, w.g, w.b)); });
}
void H24(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachWords<3>(s, d, c.Width, [](TQXRGB48 w, uint8_t* p) { PutRGB(p, w.r >> 8, w.g >> 8, w.b >> 8); });
}
void HF(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachWords<4>(s, d, c.Width, [](TQXRGB48 w, uint8_t* p) { Store(p, GrayFOf16(w.r, w.g, w.b)); });
}
void H32(const uint8_t* s, uint8_t* d, const TConvertContext& c)
{
    EachWords<4>(s, d, c.Width, [](TQXRGB48 w, uint8_t* p) { Put32RGB(p, w.r >> 8, w.g >> 8, w.b >> 8); });
}

// The converter of a direct pair; nullptr where the pair goes through 24 bits (or to qx1g).
TRowConverter DirectConverter(TQXPixelFormat from, TQXPixelFormat to)
{
    // qx8g, qx16g and qx32f sources reach qx8p through their grey converters, because the target
    // palette is then a grey ramp in which index i is grey i. For pairs missing here,
    // CopyAndConvertFormat either routes through qx24RGB first or returns.
    switch (from) {
    case qx1g:
        switch (to) {
        case qx8p: return BwIndex;
        case qx8g: return Bw8;
        case qx16g: return Bw16;
        case qx24RGB: return Bw24;
        case qx32f: return BwF;
        case qxRGB48: return Bw48;
        case qx32RGB: return Bw32;
        default: return nullptr;
        }
    case qx8p:
        switch (to) {
        case qx8g: return P8g;
        case qx16g: return P16;
        case qx24RGB: return P24;
        case qx32f: return PF;
        case qxRGB48: return P48;
        case qx32RGB: return P32;
        default: return nullptr;
        }
    case qx8g:
        switch (to) {
        case qx8p: return GCopy;
        case qx16g: return G16;
        case qx24RGB: return G24;
        case qx32f: return GF;
        case qxRGB48: return G48;
        case qx32RGB: return G32;
        default: return nullptr;
        }
    case qx16g:
        switch (to) {
        case qx8p:
        case qx8g: return W8;
        case qx24RGB: return W24;
        case qx32f: return WF;
        case qxRGB48: return W48;
        case qx32RGB: return W32;
        default: return nullptr;
        }
    case qx24RGB:
        switch (to) {
        case qx8p: return C8p;
        case qx8g: return C8g;
        case qx16g: return C16;
        case qx32f: return CF;
        case qxCMYK: return CCmyk;
        case qxRGB48: return C48;
        case qxCIELab: return CLab;
        case qx32RGB: return C32;
        default: return nullptr;
        }
    case qx32f:
        switch (to) {
        case qx8p:
        case qx8g: return F8;
        case qx16g: return F16;
        case qx24RGB: return F24;
        case qxRGB48: return F48;
        case qx32RGB: return F32;
        default: return nullptr;
        }
    // CMYK and CIELab convert directly only to 24 and 32 bits; every other target goes through
    // qx24RGB (see GoesVia24).
    case qxCMYK: return to == qx24RGB ? K24 : to == qx32RGB ? K32 : nullptr;
    case qxRGB48:
        switch (to) {
        case qx8g: return H8g;
        case qx16g: return H16;
        case qx24RGB: return H24;
        case qx32f: return HF;
        case qx32RGB: return H32;
        default: return nullptr;
        }
    case qxCIELab: return to == qx24RGB ? L24 : to == qx32RGB ? L32 : nullptr;
    case qx32RGB: return to == qx24RGB ? Q24 : nullptr;
    default: return nullptr;
    }
}

// The ordered-dither level of each source format, compared with the matrix: L shr 2, and for
// 16-bit grey W shr 10.
template <int S, typename F>
void DitherRow(const uint8_t* s, uint8_t* d, int32_t width, int32_t y, int32_t rowLen, F level)
{
    // The eight thresholds of row y are gathered once, then indexed by x & 7 for every pixel.
    uint8_t thresholds[8];
    for (int k = 0; k < 8; ++k) thresholds[k] = DitherMatrix[k][y & 7];
    // The whole row, including padding bits past the width, is cleared first because pixels are
    // only ever ORed in.
    std::memset(d, 0, size_t(rowLen));
    // A bit is set only when the level exceeds the threshold. Level 0 never sets one, and grey 200
    // (level 50) sets the bits whose threshold is below 50.
    for (int32_t x = 0; x < width; ++x, s += S)
        if (level(s) > thresholds[x & 7]) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

void DitherRowOf(TQXPixelFormat from, const uint8_t* s, uint8_t* d, int32_t y, int32_t rowLen,
                 const TConvertContext& c)
{
    const int32_t w = c.Width;
    switch (from) {
    // Palette entries go through Gray8 first, so an index past the source palette dithers as
    // black.
    case qx8p: DitherRow<1>(s, d, w, y, rowLen, [&c](const uint8_t* a) {
            const TQXRGB e = c.Palette[*a];
            return Gray8(e.r, e.g, e.b) >> 2;
        });
        break;
    case qx8g: DitherRow<1>(s, d, w, y, rowLen, [](const uint8_t* a) { return *a >> 2; }); break;
    case qx16g: DitherRow<2>(s, d, w, y, rowLen, [](const uint8_t* a) { return Load<uint16_t>(a) >> 10; }); break;
    case qx24RGB: DitherRow<3>(s, d, w, y, rowLen, [](const uint8_t* a) { return Gray8(a[2], a[1], a[0]) >> 2; }); break;
    case qx32f: DitherRow<4>(s, d, w, y, rowLen, [](const uint8_t* a) { return FloatToByte(Load<float>(a)) >> 2; }); break;
    case qxRGB48: DitherRow<6>(s, d, w, y, rowLen, [](const uint8_t* a) {
            const TQXRGB48 v = Load<TQXRGB48>(a);
            return Gray8(v.r >> 8, v.g >> 8, v.b >> 8) >> 2;
        });
        break;
    default: break;
    }
}

// Whether a pair first turns the source into qx24RGB.
bool GoesVia24(TQXPixelFormat from, TQXPixelFormat to)
{
    // CMYK and CIELab sources reach any target but 24 and 32 bits through qx24RGB. For example,
    // qxCMYK to qx8g is converted to qx24RGB, then to grey.
    if (from == qxCMYK || from == qxCIELab) return to != qx24RGB && to != qx32RGB;
    if (from == qx32RGB) return to != qx24RGB;
    // CMYK and CIELab targets are produced only from qx24RGB, so qx8g to qxCIELab goes through it.
    // qxRGB48 to qx8p does too, so the quantizer sees 24-bit colours.
    if (to == qxCMYK || to == qxCIELab) return from != qx24RGB;
    return from == qxRGB48 && to == qx8p;
}

}  // namespace

void TQXBitmap::CopyAndConvertFormat(TQXBitmap& source)
{
    // Nothing happens for a copy onto itself, or when this bitmap lives in a platform bitmap;
    // pixels, alpha and palette are all left as they are.
    if (&source == this || FLocation == qxTBitmap) return;
    // Sizes must already match, because this method never resizes.
    if (source.GetWidth() != FWidth || source.GetHeight() != FHeight) return;
    TQXPixelFormat from = source.GetPixelFormat();
    const TQXPixelFormat to = FPixelFormat;
    // For a qx1g target only FBWConversion 0 (ordered dither) and 1 (mean threshold) write pixels.
    // Any other value skips the pixel work but still copies alpha and syncs the palette below.
    const bool writesBits = to != qx1g || FBWConversion == 0 || FBWConversion == 1;
    if (from != qxNull && from != to && !IsEmpty() && writesBits) {
        if (GoesVia24(from, to) || (to == qx1g && FBWConversion == 1 && from == qxRGB48)) {
            // This changes the caller's source bitmap in place: it stays qx24RGB after the call.
            source.SetPixelFormat(qx24RGB);
            // A source that cannot become 24-bit (a platform bitmap of a format it cannot
            // convert) gives nothing rather than rows read in the wrong layout.
            if (source.GetPixelFormat() != qx24RGB || source.GetWidth() != FWidth || source.GetHeight() != FHeight)
                return;
            // From here on the rows are read as 24-bit.
            from = qx24RGB;
        }
        if (to == qx1g && FBWConversion == 1) {
            // Thresholding works on the whole bitmap, so the per-row loop below is not used.
            ThresholdToBW(source, *this, qxThresholdMean);
        } else {
            TConvertContext c;
            c.Width = FWidth;
            // Owns the quantizer for as long as the row loop uses c.Quantizer.
            std::unique_ptr<TQXQuantizer> quantizer;
            if (from == qx8p) {
                // Indexes past the palette read as black.
                const int32_t n = std::min(source.GetPaletteLen(), 256);
                // At most 256 entries are copied; the rest of c.Palette stays black.
                if (n > 0) std::copy_n(source.GetPalette(), n, c.Palette);
            }
            // The target palette is filled before any row is written, because the index converters
            // depend on its layout.
            if (to == qx8p && !FPalette.empty()) {
                switch (from) {
                case qx1g:
                    // Black at index 0 and white at index 1, the indexes BwIndex writes.
                    FPalette[0] = TQXRGB{0, 0, 0};
                    if (FPalette.size() > 1) FPalette[1] = TQXRGB{255, 255, 255};
                    break;
                case qx24RGB:
                    // Built from the whole source, now 24-bit, with the target palette and
                    // FPaletteUsed; C8p then maps each pixel through it.
                    quantizer = std::make_unique<TQXQuantizer>(source, std::span<TQXRGB>(FPalette), FPaletteUsed);
                    c.Quantizer = quantizer.get();
                    break;
                default:  // the grey ramp
                    // Entry i becomes grey i, wrapping through uint8_t, so the bytes the grey
                    // converters write select the matching entry.
                    for (size_t i = 0; i < FPalette.size(); ++i)
                        FPalette[i] = TQXRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
                    break;
                }
            }
            // A range is used only for qx16g to qx24RGB and only when its width is not zero, so
            // RangeSpan never divides by zero.
            if (from == qx16g && to == qx24RGB && FRangeMax - FRangeMin != 0) {
                c.UseRange = true;
                c.RangeLo = TruncSaturated(FRangeMin);
                c.RangeHi = TruncSaturated(FRangeMax);
                c.RangeSpan = FRangeMax - FRangeMin;
            }
            // The vector grey path is taken only when the CPU has SSSE3 and the current weights
            // pass VectorGrayExact; otherwise C8g stays scalar.
            c.FastGray = from == qx24RGB && to == qx8g && HasSSSE3() && VectorGrayExact();
            c.FastShuffle = from == qx24RGB && to == qxRGB48 && HasSSSE3();
            // qx1g targets are dithered row by row and need no converter.
            const TRowConverter convert = to == qx1g ? nullptr : DirectConverter(from, to);
            // Returns before any row is touched when there is no converter, the palette is empty
            // or the quantizer is missing; the alpha copy and palette sync are then skipped too.
            if (to != qx1g && (convert == nullptr || (to == qx8p && FPalette.empty()) ||
                               (from == qx24RGB && to == qx8p && c.Quantizer == nullptr)))
                return;
            // Both bitmaps keep read and write access until the end of this block.
            TQXBitmap::TAccessScope reading(source, qxAccessRead);
            TQXBitmap::TAccessScope writing(*this, qxAccessWrite);  // every byte of a row is written
            // Bytes of real pixel data per row. For qx1g, FBitCount / 8 is 0, which is why padding
            // is computed only for other formats.
            const size_t pixelBytes = size_t(FWidth) * size_t(FBitCount / 8);
            // When the block was left unzeroed, the bytes between the pixel data and FRowLen would
            // hold old memory. Example: width 5 at 24 bits is 15 bytes, so a 16-byte row gets 1
            // byte zeroed.
            const size_t padding = FUnwrittenBlock && to != qx1g ? size_t(FRowLen) - pixelBytes : 0;
            int32_t y = 0;
            for (; y < FHeight; ++y) {
                const uint8_t* s = source.GetScanline(y);
                uint8_t* d = GetScanline(y);
                // A missing row stops the loop early, and y then stays below FHeight.
                if (s == nullptr || d == nullptr) break;
                c.Row = y;
                if (to == qx1g) {
                    DitherRowOf(from, s, d, y, FRowLen, c);
                } else {
                    convert(s, d, c);
                    if (padding != 0) std::memset(d + pixelBytes, 0, padding);
                }
            }
            // Only a pass through every row marks the block as written; a qx1g target keeps its
            // flag.
            if (y == FHeight && to != qx1g) FUnwrittenBlock = false;
        }
    }
    // Alpha is copied whenever the source has one, even when no pixels were converted.
    if (source.FAlphaChannel) {
        if (TQXBitmap* alpha = GetAlphaChannel()) alpha->Assign(source.FAlphaChannel.get());
    }
    // Runs on every path that gets past the early returns, including when from equals to.
    PaletteToTBitmap();
}

void TQXBitmap::SetPixelFormat(TQXPixelFormat pixelFormat)
{
    // Out-of-range formats and the current format are ignored, so repeating a call costs nothing.
    if (pixelFormat >= kPixelFormatCount || pixelFormat == GetPixelFormat()) return;
    ConvertInPlace(pixelFormat);
}

void TQXBitmap::ConvertInPlace(TQXPixelFormat newFormat)
{
    if (newFormat >= kPixelFormatCount) return;
    // For memory bitmaps the pixels are moved out into a temporary, a store for the new format is
    // allocated, and the temporary is converted back into it.
    if (FLocation != qxTBitmap) {
        TQXBitmap temporary;
        TransferTo(temporary);
        // Taken before allocating, because a failed allocation matters only when there were pixels
        // to lose.
        const bool wasEmpty = temporary.IsEmpty();
        // The conversion writes every byte of byte-sized pixels, so their block need not be
        // zeroed first (a bit format's rows are or'ed into).
        const bool writesWhole = newFormat != qx1g && newFormat != qxNull;
        if (!AllocateFor(temporary.FWidth, temporary.FHeight, newFormat, writesWhole) && !wasEmpty) {
            // No store for the new format: the image stays as it was rather than being lost.
            temporary.TransferTo(*this);
            return;
        }
        // A qxNull source has no pixels to convert, so the new store is left as allocated.
        if (temporary.FPixelFormat == qxNull) return;
        // The alpha channel is the same image either way: hand it over rather than copy it.
        std::unique_ptr<TQXBitmap> alpha = std::move(temporary.FAlphaChannel);
        // With its alpha moved out, the temporary has none, so CopyAndConvertFormat skips its
        // alpha copy and the channel is handed back afterwards.
        try {
            CopyAndConvertFormat(temporary);
        } catch (...) {
            // The same zeroing as on success, so a conversion that throws midway leaves zeros
            // rather than old memory; the exception then propagates.
            ZeroUnwrittenBlock();
            throw;
        }
        ZeroUnwrittenBlock();  // whatever a conversion left unwritten reads as zeros
        // Handed back only when the source had an alpha channel.
        if (alpha) FAlphaChannel = std::move(alpha);
        return;
    }

    GetWidth();  // in step with the platform bitmap
    // For platform bitmaps only some pairs convert the pixels themselves; the others only change
    // the fields below.
    plat::TBitmap* store = FTBitmapStore;
    if (store != nullptr && !store->Empty()) {
        const plat::TPixelFormat platform = store->PixelFormat();
        // 1-bit to 24-bit is expanded in place, within the same platform bitmap.
        if (platform == plat::pf1bit && newFormat == qx24RGB) {
            ExpandBWTBitmap(*store, *store);
        } else if (platform == plat::pf24bit && newFormat == qx1g) {
            // As in CopyAndConvertFormat, only FBWConversion 0 or 1 converts; any other value
            // leaves the pixels as they are.
            if (FBWConversion == 0 || FBWConversion == 1) {
                TQXBitmap wrapper;
                wrapper.EncapsulateTBitmap(store, true);
                if (FBWConversion == 0)
                    ConvertToBWOrdered(wrapper);
                else
                    ConvertToBWThreshold(wrapper, qxThresholdMean);
            }
        } else if (platform == plat::pf24bit && newFormat == qx8g) {
            // 24-bit to grey goes through a memory bitmap. The grey bitmap is converted from this
            // one, then this bitmap is reallocated as qx8g and the rows are copied back.
            TQXBitmap grey;
            grey.SetLocation(qxMemory);
            // If the grey bitmap cannot be allocated, nothing changes here.
            if (grey.Allocate(FWidth, FHeight, qx8g)) {
                grey.CopyAndConvertFormat(*this);
                // Alpha is held aside across the reallocation and put back afterwards.
                std::unique_ptr<TQXBitmap> alpha = std::move(FAlphaChannel);
                if (Allocate(grey.FWidth, grey.FHeight, qx8g)) CopyRowsFrom(grey);
                FAlphaChannel = std::move(alpha);
            }
        }
    } else if (store != nullptr) {
        // An empty platform store only changes its declared pixel format, and only for qx1g and
        // qx24RGB.
        if (newFormat == qx1g) store->SetPixelFormat(plat::pf1bit);
        if (newFormat == qx24RGB) store->SetPixelFormat(plat::pf24bit);
    }
    FPixelFormat = newFormat;
    FBitCount = PixelFormatBitCount[newFormat];
    FChannelCount = PixelFormatChannelCount[newFormat];
    // The row length is recomputed from width, bit count and row alignment, and BuildRowTable then
    // rebuilds the scanline table from it.
    FRowLen = ComputeRowLength(FWidth, FBitCount, FRowAlign);
    BuildRowTable();
    // The next getter takes the format from the platform bitmap again, which undoes the fields
    // above wherever no pixels were converted.
    FSynced = false;
}

TQXRGB TQXBitmap::GetPixelRGB(int32_t x, int32_t y)
{
    const TQXPixelFormat format = GetPixelFormat();
    // A qxNull format and a missing row both give black.
    if (format == qxNull) return TQXRGB{0, 0, 0};
    const uint8_t* row = GetScanline(y);
    if (row == nullptr) return TQXRGB{0, 0, 0};
    switch (format) {
    case qx1g: {
        // A qx1g pixel comes from the bit at x, most significant first, as black or white.
        const uint8_t v = Bit(row, x) ? 255 : 0;
        return TQXRGB{v, v, v};
    }
    case qx8p: {
        const int32_t i = row[x];
        // Indexes past the palette length read as black, the same rule the conversions use.
        return i < GetPaletteLen() ? FPalette[size_t(i)] : TQXRGB{0, 0, 0};
    }
    case qx8g: return TQXRGB{row[x], row[x], row[x]};
    case qx16g: {
        const uint8_t v = uint8_t(Load<uint16_t>(row + 2 * size_t(x)) >> 8);
        return TQXRGB{v, v, v};
    }
    // A 24-bit pixel is loaded as a TQXRGB straight from the row bytes.
    case qx24RGB: return Load<TQXRGB>(row + 3 * size_t(x));
    case qx32f: {
        const uint8_t v = FloatToByte(Load<float>(row + 4 * size_t(x)));
        return TQXRGB{v, v, v};
    }
    case qxCMYK: {
        TQXRGB rgb;
        CMYKToRGB(Load<uint32_t>(row + 4 * size_t(x)), rgb);
        return rgb;
    }
    case qxRGB48: {
        const TQXRGB48 w = Load<TQXRGB48>(row + 6 * size_t(x));
        // The initialiser lists blue first, the same memory order as 24-bit rows and PutRGB, so
        // each word's high byte lands in its own channel.
        return TQXRGB{uint8_t(w.b >> 8), uint8_t(w.g >> 8), uint8_t(w.r >> 8)};
    }
    case qxCIELab: {
        TQXRGB rgb;
        CIELabToRGB(Load<TQXCIELab>(row + 3 * size_t(x)), rgb);
        return rgb;
    }
    // Loads the first three of the four bytes; alpha is ignored.
    case qx32RGB: return Load<TQXRGB>(row + 4 * size_t(x));
    default: return TQXRGB{0, 0, 0};
    }
}

bool TQXBitmap::IsGrayScale()
{
    const TQXPixelFormat format = GetPixelFormat();
    // Indexed bitmaps are judged by every palette entry, used by pixels or not, without reading
    // any pixels.
    if (format == qx8p) {
        for (const TQXRGB& e : FPalette)
            if (e.r != e.g || e.g != e.b) return false;
        return true;
    }
    // Every format other than these three colour formats counts as grey without reading pixels:
    // qx1g, the grey and float formats, CMYK, CIELab and qxNull alike.
    if (format != qx24RGB && format != qx32RGB && format != qxRGB48) return true;
    // Bytes per pixel of the three formats that remain.
    const size_t step = format == qx24RGB ? 3 : format == qx32RGB ? 4 : 6;
    TQXBitmap::TAccessScope reading(*this, qxAccessRead);
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t* p = GetScanline(y);
        // A missing row ends the scan with true, as if the remaining rows were grey.
        if (p == nullptr) return true;
        for (int32_t x = 0; x < FWidth; ++x, p += step) {
            if (format == qxRGB48) {
                const TQXRGB48 w = Load<TQXRGB48>(p);
                if (w.r != w.g || w.g != w.b) return false;
            } else if (p[0] != p[1] || p[1] != p[2]) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace imaging
