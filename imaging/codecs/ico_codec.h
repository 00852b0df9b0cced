// Windows icon (ICO) and cursor (CUR) codecs. A file holds a 6-byte header (reserved 0, type 1
// icon or 2 cursor, image count), 16-byte directory entries and per image either a DIB (40-byte
// info header with doubled height, palette, colour rows bottom-up, then 1-bit AND-mask rows where
// 1 means transparent) or, in icons, a PNG stream. All numbers are little-endian.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace plat {
class TStream;
struct HICON__;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;
class TQXMask;
struct TQXICOSize;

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

// Writes one icon file at the stream's position with one image per entry of Sizes, each scaled
// to that size and written with the matching entry of BitCounts (1, 4, 8, 24 or 32; 0 takes
// IOParams' BitsPerSample and SamplesPerPixel). Palette entries get black at index 0 for pixels
// whose alpha is below 255. Image offsets in the directory count from the icon's start. The
// aborting flag stops after the current image; the directory is still written.
void WriteICOStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, std::span<const int32_t> BitCounts,
                    std::span<const TQXICOSize> Sizes, TQXProgressRec& Progress);

// Fills Bitmap, alpha channel included, from an icon handle of the platform (its colour and mask
// bitmaps laid out as a one-entry icon file and read back). An unusable handle leaves it empty.
void IconToBitmap(plat::HICON__* Icon, TQXBitmap& Bitmap);
// The large icon the shell shows for a file name, as a bitmap; empty when the shell has none.
void LoadFileShellIcon(const std::u16string& FileName, TQXBitmap& Bitmap);

}  // namespace imaging
