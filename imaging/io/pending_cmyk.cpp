#include "imaging/io/pending_cmyk.h"

#include <algorithm>

namespace imaging {

void CMYKToRGB(uint32_t cmyk, TQXRGB& rgb)
{
    const uint32_t k = cmyk >> 24;
    rgb.r = static_cast<uint8_t>((cmyk & 0xFF) * k / 255);
    rgb.g = static_cast<uint8_t>((cmyk >> 8 & 0xFF) * k / 255);
    rgb.b = static_cast<uint8_t>((cmyk >> 16 & 0xFF) * k / 255);
}

uint32_t RGBToCMYK(uint32_t rgb)
{
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    const uint32_t k = std::max({r, g, b});
    const uint32_t divisor = std::max<uint32_t>(k, 1);
    return r * 255 / divisor | (g * 255 / divisor) << 8 | (b * 255 / divisor) << 16 | k << 24;
}

}  // namespace imaging
