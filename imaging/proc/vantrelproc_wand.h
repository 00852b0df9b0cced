// Magic-wand regions: the pixels whose red, green and blue each differ from a seed pixel's by at
// most a tolerance, as the 4-connected region around the seed or as every such pixel, written
// into a selection mask or traced as an outline polygon.
#pragma once

#include "platform/gdi.h"

#include <cstdint>
#include <memory>

namespace imaging {

class TQXBitmap;
class TQXMask;

// Writes maskValue into the mask at every pixel of the connected matching region around (x, y);
// with grow also at the eight neighbours of each (inside the image). Nothing when the seed is
// outside the image or the working memory cannot be had.
void MagicWandFillMask(TQXBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance, TQXMask& mask, int32_t maskValue,
                       bool grow);
// Writes maskValue at every matching pixel of the image, connected or not.
void MagicWandColorMask(TQXBitmap& bitmap, int32_t x, int32_t y, int32_t maskValue, TQXMask& mask, int32_t tolerance);
// The outline of the connected region (grown by a pixel with grow) as points on pixel corners,
// in drawing order; nullptr and count 0 when the seed is outside the image or the working
// memory cannot be had.
std::unique_ptr<plat::TPoint[]> MagicWandOutline(TQXBitmap& bitmap, int32_t x, int32_t y, int32_t& count,
                                                 int32_t tolerance, bool grow);

}  // namespace imaging
