#include "imaging/core/qxkutils_tbitmap.h"

#include "imaging/core/qxbitmap.h"
#include "platform/graphics.h"

#include <algorithm>

namespace imaging {

void SetGrayPaletteTBitmap(plat::TBitmap& bitmap)
{
    plat::RGBQUAD ramp[256];
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        ramp[i] = plat::RGBQUAD{v, v, v, 0};
    }
    plat::SetDIBColorTable(bitmap.Canvas().Handle(), 0, 256, ramp);
}

bool IsGrayPaletteTBitmap(const plat::TBitmap& bitmap)
{
    const std::vector<plat::PALETTEENTRY> entries = bitmap.PaletteEntries();
    const size_t n = entries.size() < 256 ? entries.size() : 256;
    for (size_t i = 0; i < n; ++i) {
        const plat::PALETTEENTRY& e = entries[i];
        if (e.peRed != i || e.peGreen != i || e.peBlue != i) return false;
    }
    return true;
}

void CopyTBitmapPalette(const plat::TBitmap& bitmap, TQXBitmap& target)
{
    if (bitmap.PixelFormat() != plat::pf8bit || target.GetPixelFormat() != qx8p) return;
    const std::vector<plat::PALETTEENTRY> entries = bitmap.PaletteEntries();
    TQXRGB* palette = target.GetPalette();
    const size_t n = std::min<size_t>({entries.size(), 256, static_cast<size_t>(target.GetPaletteLen())});
    for (size_t i = 0; i < n; ++i) palette[i] = TQXRGB{entries[i].peBlue, entries[i].peGreen, entries[i].peRed};
}

}  // namespace imaging
