// Drawing of single vector objects.

#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxbitmap.h"

#include <algorithm>

namespace imaging {

namespace {

void FillRing(TQXBitmap& bmp, int32_t l, int32_t t, int32_t r, int32_t b, double value)
{
    bmp.FillRect(l, t, r, t, value);
    bmp.FillRect(l, b, r, b, value);
    bmp.FillRect(l, t, l, b, value);
    bmp.FillRect(r, t, r, b, value);
}

}  // namespace

void DrawBitmapBorder(TQXBitmap& dest, const plat::TRect& box, int32_t width, plat::TColor color)
{
    const int64_t w = dest.GetWidth(), h = dest.GetHeight();
    if (width <= 0 || w <= 0 || h <= 0)
        return;
    const int64_t x1 = box.Left, y1 = box.Top, x2 = box.Right, y2 = box.Bottom;
    // Rings wholly outside a bitmap the box encloses touch nothing: start at the first that can.
    int64_t i = std::max<int64_t>(0, std::min({-x1, -y1, x2 - (w - 1), y2 - (h - 1)}));
    TQXBitmap* alpha = dest.HasAlphaChannel() ? dest.GetAlphaChannel() : nullptr;
    for (; i < width; ++i) {
        const int64_t l = x1 + i, t = y1 + i, r = x2 - i, b = y2 - i;
        // Rings only shrink: once they meet, or miss the bitmap, no later ring draws.
        if (l > r || t > b || r < 0 || b < 0 || l >= w || t >= h)
            break;
        const auto cl = static_cast<int32_t>(std::max<int64_t>(l, -1));
        const auto ct = static_cast<int32_t>(std::max<int64_t>(t, -1));
        const auto cr = static_cast<int32_t>(std::min<int64_t>(r, w));
        const auto cb = static_cast<int32_t>(std::min<int64_t>(b, h));
        FillRing(dest, cl, ct, cr, cb, static_cast<double>(color));
        if (alpha != nullptr)
            FillRing(*alpha, cl, ct, cr, cb, 255.0);
    }
}

}  // namespace imaging
