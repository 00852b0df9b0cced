// The clipping shared by the rectangle copies between two bitmaps.
#pragma once

#include "imaging/core/qxbitmap.h"

#include <cstdint>

namespace imaging {

struct TClippedRect {
    int32_t SX = 0, SY = 0, DX = 0, DY = 0, W = 0, H = 0;
};

// The destination corner is pulled inside the destination; a negative destination corner moves
// the source corner by what it cuts off, which is then pulled inside the source; the extent is cut
// to what both hold from there. False when either bitmap is empty or nothing is left to copy.
bool ClipCopyRect(TQXBitmap& source, TQXBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                  int32_t width, int32_t height, TClippedRect& r);

}  // namespace imaging
