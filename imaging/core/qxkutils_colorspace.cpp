#include "imaging/core/qxkutils_colorspace.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace imaging {

namespace {

// sRGB companding undone for each byte value; the table gives the same values as computing them
// per pixel, at a fraction of the cost for whole images.
const std::array<double, 256>& LinearTable()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[size_t(i)] = c > 0.04045 ? double(FastPower((c + 0.055) / 1.055, 2.4)) : c / 12.92;
        }
        return t;
    }();
    return table;
}

double LabF(double t) { return t > 0.008856 ? double(FastPower(t, 1.0 / 3.0)) : 7.787 * t + 16.0 / 116.0; }

double LabFInverse(double f)
{
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

uint8_t Companded(double c)
{
    c = c > 0.0031308 ? 1.055 * double(FastPower(c, 1 / 2.4)) - 0.055 : 12.92 * c;
    const double v = std::nearbyint(c * 255);  // the default rounding mode: half to even
    if (!(v > 0)) return 0;  // also not a number
    return v >= 255 ? 255 : uint8_t(v);
}

}  // namespace

void RGBToCIELab(TQXRGB rgb, TQXCIELab& lab)
{
    const auto& lin = LinearTable();
    const double r = lin[rgb.r], g = lin[rgb.g], b = lin[rgb.b];
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    const double l = y > 0.008856 ? 116 * fy - 16 : 903.3 * y;
    // Every term is bounded (l in 0..100, a and b within a few hundred), so trunc is defined.
    lab.l = static_cast<uint8_t>(static_cast<int32_t>(l * 255 / 100));
    lab.a = static_cast<uint8_t>(static_cast<int32_t>(500 * (fx - fy)));
    lab.b = static_cast<uint8_t>(static_cast<int32_t>(200 * (fy - fz)));
}

void CIELabToRGB(TQXCIELab lab, TQXRGB& rgb)
{
    const double l = lab.l * 0.39215686275;
    const double fy = (l + 16) / 116;
    const double fx = static_cast<int8_t>(lab.a) / 500.0 + fy;
    const double fz = fy - static_cast<int8_t>(lab.b) / 200.0;
    const double x = LabFInverse(fx) * 0.95047, y = LabFInverse(fy), z = LabFInverse(fz) * 1.08883;
    rgb.r = Companded(3.2406 * x - 1.5372 * y - 0.4986 * z);
    rgb.g = Companded(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    rgb.b = Companded(0.0557 * x - 0.204 * y + 1.057 * z);
}

}  // namespace imaging
