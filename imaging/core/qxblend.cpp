#include "imaging/core/qxblend.h"

#include "imaging/proc/proc_routines.h"

#include <cmath>
#include <cstdlib>

namespace imaging {

namespace {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int Min255(int v) { return v > 255 ? 255 : v; }
inline int Max0(int v) { return v < 0 ? 0 : v; }

// The rules of one channel, s over d, each 0..255. A result that may leave the byte range without
// being clamped keeps its low eight bits (the caller stores a byte).
int Add(int s, int d) { return Clamp255(s + d); }
int Difference(int s, int d) { return std::abs(d - s); }
int Divide(int s, int d) { return d / (s < 1 ? 1 : s); }
int Multiply(int s, int d) { return (s * d) >> 8; }
int Or(int s, int d) { return d | s; }
int And(int s, int d) { return d & s; }
int Xor(int s, int d) { return d ^ s; }
int Lighten(int s, int d) { return d > s ? d : s; }
int Darken(int s, int d) { return d < s ? d : s; }
int Average(int s, int d) { return (s + d) >> 1; }
int Screen(int s, int d) { return int(255.0 - double(255 - d) * double(255 - s) / 255.0); }
int Negation(int s, int d) { return 255 - std::abs(255 - s - d); }
int Exclusion(int s, int d) { return s + d - ((s * d) >> 7); }
int Overlay(int s, int d) { return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7); }
int HardLight(int s, int d) { return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7); }
int SoftLight(int s, int d)
{
    const double a = d / 255.0, b = s / 255.0;
    const double r = b < 0.5 ? a * a * (1 - 2 * b) + 2 * a * b : std::sqrt(a) * (2 * b - 1) + 2 * a * (1 - b);
    return int(r * 255);
}
int SoftLightInt(int s, int d)
{
    const int m = (d * s) >> 8;
    const int k = 255 - (((255 - d) * (255 - s)) >> 8);
    return m + (((k - m) * d) >> 8);  // an arithmetic shift: the difference may be negative
}
int ColorDodge(int s, int d) { return s == 255 ? 255 : Min255((d << 8) / (255 - s)); }
int ColorBurn(int s, int d) { return s == 0 ? 0 : Max0(255 - ((255 - d) << 8) / s); }
int ReverseDodge(int s, int d) { return d == 255 ? 255 : Min255((s << 8) / (255 - d)); }
int ReverseBurn(int s, int d) { return d == 0 ? 0 : Max0(255 - ((255 - s) << 8) / d); }
int SoftDodge(int s, int d)
{
    if (s + d < 256) return s == 255 ? 255 : Min255((d << 7) / (255 - s));
    return Max0(255 - ((255 - s) << 7) / d);  // d >= 1 here
}
int SoftBurn(int s, int d)
{
    if (s + d < 256) return d == 255 ? 255 : Min255((s << 7) / (255 - d));
    return Max0(255 - ((255 - d) << 7) / s);  // s >= 1 here
}
int SquareDodge(int s, int d) { return s == 255 ? 255 : Min255(d * d / (255 - s)); }
int ReverseSquareDodge(int s, int d) { return d == 255 ? 255 : Min255(s * s / (255 - d)); }
int SquareBurn(int s, int d) { return s == 0 ? 0 : Max0(255 - (255 - d) * (255 - d) / s); }
int ReverseSquareBurn(int s, int d) { return d == 0 ? 0 : Max0(255 - (255 - s) * (255 - s) / d); }
int LinearBurn(int s, int d) { return Clamp255(s + d - 256); }
int CosineSum(int s, int d)
{
    const int32_t* t = CosineWeights();
    return Min255(t[s] + t[d]);
}
int LinearLight(int s, int d) { return Clamp255(d + 2 * s - 256); }

template <int (*Rule)(int, int)>
void EachChannel(const TQXRGB& s, TQXRGB& d, int32_t)
{
    d.b = uint8_t(Rule(s.b, d.b));
    d.g = uint8_t(Rule(s.g, d.g));
    d.r = uint8_t(Rule(s.r, d.r));
}

void Copy(const TQXRGB& s, TQXRGB& d, int32_t) { d = s; }
void RedOnly(const TQXRGB& s, TQXRGB& d, int32_t) { d.r = s.r; }
void GreenOnly(const TQXRGB& s, TQXRGB& d, int32_t) { d.g = s.g; }
void BlueOnly(const TQXRGB& s, TQXRGB& d, int32_t) { d.b = s.b; }

// 0 hue, 1 saturation, 2 lightness: which of the three come from the source.
template <bool Hue, bool Saturation, bool Lightness>
void MixHSL(const TQXRGB& s, TQXRGB& d, int32_t)
{
    double sh, ss, sl, dh, ds, dl;
    RGBToHSL(s, sh, ss, sl);
    RGBToHSL(d, dh, ds, dl);
    d = HSLToRGB(Hue ? sh : dh, Saturation ? ss : ds, Lightness ? sl : dl);
}

void GrayMix(const TQXRGB& s, TQXRGB& d, int32_t)
{
    d.r = RGBToGray(d);
    d.g = d.b = RGBToGray(s);
}
void GreenBlue(const TQXRGB& s, TQXRGB& d, int32_t)
{
    d.g = s.g;
    d.b = s.b;
}

// A red-cyan anaglyph: the destination is the left eye's picture, the source the right eye's.
void Anaglyph(const TQXRGB& s, TQXRGB& d, int32_t)
{
    const double dr = d.r, dg = d.g, db = d.b, sr = s.r, sg = s.g, sb = s.b;
    const double r = 0.4561 * dr + 0.500484 * dg + 0.176381 * db - 0.0434706 * sr - 0.0879388 * sg - 0.00155529 * sb;
    const double g =
        -0.0400822 * dr - 0.0378246 * dg - 0.0157589 * db + 0.378476 * sr + 0.73364 * sg - 0.0184503 * sb;
    const double b =
        -0.0152161 * dr - 0.0205971 * dg - 0.00546856 * db - 0.0721527 * sr - 0.112961 * sg + 1.2264 * sb;
    d.r = uint8_t(Clamp255(int(std::nearbyint(r))));
    d.g = uint8_t(Clamp255(int(std::nearbyint(g))));
    d.b = uint8_t(Clamp255(int(std::nearbyint(b))));
}

void EvenRows(const TQXRGB& s, TQXRGB& d, int32_t row)
{
    if ((row & 1) == 0) d = s;
}
void OddRows(const TQXRGB& s, TQXRGB& d, int32_t row)
{
    if ((row & 1) != 0) d = s;
}

constexpr TBlendFunction kFunctions[kBlendModeCount] = {
    Copy,
    EachChannel<Add>,
    EachChannel<Difference>,
    EachChannel<Divide>,
    EachChannel<Multiply>,
    EachChannel<Or>,
    EachChannel<And>,
    EachChannel<Xor>,
    EachChannel<Lighten>,
    EachChannel<Darken>,
    EachChannel<Average>,
    EachChannel<Screen>,
    EachChannel<Negation>,
    EachChannel<Exclusion>,
    EachChannel<Overlay>,
    EachChannel<HardLight>,
    EachChannel<SoftLight>,
    EachChannel<SoftLightInt>,
    EachChannel<ColorDodge>,
    EachChannel<ColorBurn>,
    EachChannel<ReverseDodge>,
    EachChannel<ReverseBurn>,
    EachChannel<SoftDodge>,
    EachChannel<SoftBurn>,
    EachChannel<SquareDodge>,
    EachChannel<ReverseSquareDodge>,
    EachChannel<SquareBurn>,
    EachChannel<ReverseSquareBurn>,
    EachChannel<LinearBurn>,
    EachChannel<CosineSum>,
    EachChannel<LinearLight>,
    RedOnly,
    GreenOnly,
    BlueOnly,
    MixHSL<true, false, false>,  // hue
    MixHSL<false, true, false>,  // saturation
    MixHSL<true, true, false>,   // colour
    MixHSL<true, false, true>,   // hue and lightness
    GrayMix,
    GreenBlue,
    Anaglyph,
    EvenRows,
    OddRows,
};

struct TCosineWeights {
    int32_t T[256];
    TCosineWeights()
    {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < 256; ++i) T[i] = int32_t(std::nearbyint(64.0 - std::cos(i * pi / 255.0) * 64.0));
    }
};

}  // namespace

const int32_t* CosineWeights()
{
    static const TCosineWeights weights;  // thread-safe on first use
    return weights.T;
}

TBlendFunction BlendFunction(TQXBlendMode mode) { return mode < kBlendModeCount ? kFunctions[mode] : nullptr; }

void BlendPixel(const TQXRGB& source, TQXRGB& dest, TQXBlendMode mode, int32_t row)
{
    if (mode < kBlendModeCount) kFunctions[mode](source, dest, row);
}

}  // namespace imaging
