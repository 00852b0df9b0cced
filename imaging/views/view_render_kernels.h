// Pixel passes of the single-image view's draw routine that need no view: the area outside
// layer 0 in checker or brightened form, the dimming outside the current layer, and the alpha
// channel of a layer cut by the mask layer above it.
#pragma once

#include "platform/gdi.h"

#include <cstdint>

namespace imaging {

class TQXBitmap;

// Over a qx24RGB bitmap, with (x, y, w, h) the client geometry of layer 0: mode 2 turns grey
// (128) the pixels whose row + column is even and whose column lies below x or above x + w, or
// whose row lies below y or above y + h; mode 3 adds value to each channel (held to 0..255) of
// the pixels with column below x or at least x + w, or row below y or at least y + h. Other
// modes do nothing.
void ApplyLayersOutside(TQXBitmap& dest, uint8_t mode, int32_t value, int32_t x, int32_t y, int32_t w, int32_t h);

// Over a qx24RGB bitmap: every pixel outside r (edges inclusive) whose row and column are both
// even or both odd becomes (97, 97, 97).
void DimOutsideRect(TQXBitmap& dest, const plat::TRect& r);

// Where one layer lies and how large it is shown, in pixels of layer 0.
struct TMaskPlacement {
    int32_t PosX = 0, PosY = 0;
    int32_t DisplayWidth = 0, DisplayHeight = 0;  // the shown size (never 0 here)
    int32_t BitmapWidth = 0, BitmapHeight = 0;
};

// Fills `out` (a qx8g bitmap of the layer's bitmap size) with min(alpha, mask value) for every
// layer pixel, reading the mask (a qx8g bitmap) at the place the layer pixel covers; a pixel the
// mask does not reach gets 0. alpha may be null (opaque). With clipToLayer0 (the mode that cuts
// layers to layer 0), columns and rows that fall outside layer 0 (layer0Width x layer0Height)
// take outsideValue instead.
void CombineMaskAlpha(TQXBitmap& out, TQXBitmap* alpha, TQXBitmap& mask, const TMaskPlacement& layer,
                      const TMaskPlacement& maskPlace, bool clipToLayer0, int32_t layer0Width, int32_t layer0Height,
                      int32_t outsideValue);

}  // namespace imaging
