// The Wireless Bitmap (WBMP type 0): a black-and-white image behind a tiny header.
//
// The header is four multi-byte integers: type (0), fixed header (0), width and height. A
// multi-byte integer holds 7 bits a byte, most significant group first, with the high bit set on
// every byte but the last. Rows follow top first, ceil(width / 8) bytes each, the leftmost pixel in
// the most significant bit, 1 white: the layout of a qx1g row.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// Largest side the writer puts into a file; larger images are reduced to fit.
constexpr int32_t MaxWBMPWriteSide = 255;

// The next multi-byte integer at the stream's position (at most 4 bytes are read).
uint32_t ReadWBMPMultiByteInt(plat::TStream& Stream);

// Reads a WBMP image at the stream's position into a qx1g bitmap at its full size. A type or
// fixed header other than 0, a side of 0 or an image over the codec limit set the aborting flag
// and leave the bitmap alone. Preview: the parameters only. Rows missing at the end stay black.
void ReadWBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool Preview,
                    TQXProgressRec& Progress);

// Writes Bitmap (converted to qx1g through a copy when it is in another format) as WBMP. A side
// above MaxWBMPWriteSide reduces the image, keeping its proportions, so that the larger side is
// 255; the other side is at least 1. The bitmap itself is never changed. An empty bitmap or a
// short write sets the aborting flag.
void WriteWBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging
