// Windows icon (ICO) and cursor (CUR) codecs. A file holds a 6-byte header (reserved 0, type 1
// icon or 2 cursor, image count), 16-byte directory entries and per image either a DIB (40-byte
// info header with doubled height, palette, colour rows bottom-up, then 1-bit AND-mask rows where
// 1 means transparent) or, in icons, a PNG stream. All numbers are little-endian.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;
class TQXMask;

// Content probes: at least 23 bytes, header reserved 0 with type 1 (icon) or 2 (cursor) and a
// non-zero count, and every entry with reserved byte 0, a non-zero size and an offset past
// itself. The position is put back.
bool IsICOStream(plat::TStream& Stream);
bool IsCURStream(plat::TStream& Stream);
// The header's image count (0 when it cannot be read); the position is put back.
int32_t GetICOImageCount(plat::TStream& Stream);

// Reads icon IOParams.ICOImageIndex (cursor CURImageIndex) from the stream's position. AlphaMask
// receives an 8-bit mask (0 transparent) or null when the image is opaque; IgnoreAlpha leaves it
// alone. Bad data sets the aborting flag; an index out of range reads nothing. The icon reader
// raises "Unsupported pixel format" for odd depths with NativePixelFormat.
void ReadICOStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool Preview,
                   TQXProgressRec& Progress, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha);
void ReadCURStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool Preview,
                   TQXProgressRec& Progress, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha);

}  // namespace imaging
