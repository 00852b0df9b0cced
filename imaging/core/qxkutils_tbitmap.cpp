#include "imaging/core/qxkutils_tbitmap.h"

#include "imaging/core/qxbitmap.h"
#include "platform/graphics.h"

#include <algorithm>

namespace imaging {

void CopyTBitmapPalette(const plat::TBitmap& bitmap, TQXBitmap& target)
{
    if (bitmap.PixelFormat() != plat::pf8bit || target.GetPixelFormat() != qx8p) return;
    const std::vector<plat::PALETTEENTRY> entries = bitmap.PaletteEntries();
    TQXRGB* palette = target.GetPalette();
    const size_t n = std::min<size_t>({entries.size(), 256, static_cast<size_t>(target.GetPaletteLen())});
    for (size_t i = 0; i < n; ++i) palette[i] = TQXRGB{entries[i].peBlue, entries[i].peGreen, entries[i].peRed};
}

}  // namespace imaging
