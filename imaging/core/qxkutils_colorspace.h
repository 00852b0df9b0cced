// Conversion between sRGB pixels (D65 white point) and the engine's 3-byte CIELab pixels: L as
// an unsigned byte 0..255 for lightness 0..100, a and b as signed bytes.
#pragma once

#include "imaging/core/qxkutils.h"

namespace imaging {

// L byte = trunc(L x 255 / 100), a and b truncated toward zero and stored as two's-complement bytes.
void RGBToCIELab(TQXRGB rgb, TQXCIELab& lab);
// Channels rounded half to even and held to 0..255.
void CIELabToRGB(TQXCIELab lab, TQXRGB& rgb);

}  // namespace imaging
