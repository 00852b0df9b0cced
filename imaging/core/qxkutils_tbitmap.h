// Colour-table helpers for 8-bit platform bitmaps.
#pragma once

namespace plat {
class TBitmap;
}

namespace imaging {

class TQXBitmap;

// Sets the 256-entry colour table of an 8-bit platform bitmap to the grey ramp (i, i, i).
void SetGrayPaletteTBitmap(plat::TBitmap& bitmap);
// True when every colour-table entry (up to 256) has red, green and blue equal to its index;
// also when there is none.
bool IsGrayPaletteTBitmap(const plat::TBitmap& bitmap);
// For a pf8bit platform bitmap and a qx8p image: its colour-table entries become the image's
// palette entries (up to the palette's length). Nothing otherwise.
void CopyTBitmapPalette(const plat::TBitmap& bitmap, TQXBitmap& target);

}  // namespace imaging
