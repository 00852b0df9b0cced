// The colour table of an 8-bit platform bitmap as a bitmap's palette.
#pragma once

namespace plat {
class TBitmap;
}

namespace imaging {

class TQXBitmap;

// For a pf8bit platform bitmap and a qx8p image: its colour-table entries become the image's
// palette entries (up to the palette's length). Nothing otherwise.
void CopyTBitmapPalette(const plat::TBitmap& bitmap, TQXBitmap& target);

}  // namespace imaging
