// Conversion between packed RGB values and the engine's CMYK pixels, without colour
// management: a CMYK pixel stores each ink as 255 minus the ink (bytes cyan, magenta, yellow,
// black from bit 0 up), so the stored bytes read as the light that gets through.
#pragma once

#include "imaging/core/qxkutils.h"

#include <cstdint>

namespace imaging {

// Each channel = stored cyan (magenta, yellow) byte x stored black byte / 255.
void CMYKToRGB(uint32_t cmyk, TQXRGB& rgb);
// `rgb` has red in bits 16-23. Stored black = max(R, G, B); each stored ink byte = channel x 255
// / that maximum (taken as 1 for black).
uint32_t RGBToCMYK(uint32_t rgb);

}  // namespace imaging
