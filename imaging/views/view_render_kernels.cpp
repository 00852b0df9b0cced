// Pixel passes of the single-image view's draw routine.
#include "imaging/views/view_render_kernels.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/views/view_math.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

void ApplyLayersOutside(TQXBitmap& dest, uint8_t mode, int32_t value, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if ((mode != 2 && mode != 3) || dest.GetPixelFormat() != qx24RGB) return;
    const int32_t width = dest.GetWidth(), height = dest.GetHeight();
    const int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    // The columns inside the image on a row that is itself inside: [c0, c1) are left alone.
    if (mode == 2) {
        const int64_t c0 = std::clamp<int64_t>(x, 0, width), c1 = std::clamp<int64_t>(right + 1, 0, width);
        for (int32_t r = 0; r < height; ++r) {
            uint8_t* row = dest.GetScanline(r);
            if (row == nullptr) continue;
            const bool rowOutside = r < y || r > bottom;
            for (int32_t c = (r & 1); c < width; c += 2) {  // (row + column) even
                if (!rowOutside && c >= c0 && c < c1) continue;
                std::memset(row + 3 * size_t(c), 128, 3);
            }
        }
        return;
    }
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = uint8_t(std::clamp<int64_t>(int64_t(i) + value, 0, 255));
    const int64_t c0 = std::clamp<int64_t>(x, 0, width), c1 = std::clamp<int64_t>(right, 0, width);
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = dest.GetScanline(r);
        if (row == nullptr) continue;
        const bool rowOutside = r < y || r >= bottom;
        if (rowOutside) {
            for (size_t i = 0; i < 3 * size_t(width); ++i) row[i] = lut[row[i]];
            continue;
        }
        for (size_t i = 0; i < 3 * size_t(c0); ++i) row[i] = lut[row[i]];
        for (size_t i = 3 * size_t(c1); i < 3 * size_t(width); ++i) row[i] = lut[row[i]];
    }
}

void DimOutsideRect(TQXBitmap& dest, const plat::TRect& r)
{
    if (dest.GetPixelFormat() != qx24RGB) return;
    const int32_t width = dest.GetWidth(), height = dest.GetHeight();
    const int64_t c0 = std::clamp<int64_t>(r.Left, 0, width), c1 = std::clamp<int64_t>(int64_t(r.Right) + 1, 0, width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = dest.GetScanline(y);
        if (row == nullptr) continue;
        const bool rowOutside = y < r.Top || y > r.Bottom;
        for (int32_t x = (y & 1); x < width; x += 2) {
            if (!rowOutside && x >= c0 && x < c1) continue;
            std::memset(row + 3 * size_t(x), 97, 3);
        }
    }
}

void CombineMaskAlpha(TQXBitmap& out, TQXBitmap* alpha, TQXBitmap& mask, const TMaskPlacement& layer,
                      const TMaskPlacement& maskPlace, bool clipToLayer0, int32_t layer0Width, int32_t layer0Height,
                      int32_t outsideValue)
{
    const int32_t lw = out.GetWidth(), lh = out.GetHeight();
    const int32_t mw = mask.GetWidth(), mh = mask.GetHeight();
    if (lw <= 0 || lh <= 0 || out.GetPixelFormat() != qx8g || mask.GetPixelFormat() != qx8g) return;
    if (layer.BitmapWidth <= 0 || layer.BitmapHeight <= 0 || maskPlace.BitmapWidth <= 0 ||
        maskPlace.BitmapHeight <= 0)
        return;
    const double sx = double(layer.DisplayWidth) / layer.BitmapWidth;
    const double sy = double(layer.DisplayHeight) / layer.BitmapHeight;
    const double mx = double(maskPlace.DisplayWidth) / maskPlace.BitmapWidth;
    const double my = double(maskPlace.DisplayHeight) / maskPlace.BitmapHeight;
    if (mx == 0 || my == 0) {
        out.Fill(0);
        return;
    }
    const uint8_t outside = uint8_t(std::clamp(outsideValue, 0, 255));
    // Mask column of each layer column (-1: the mask does not reach; -2: outside layer 0).
    std::vector<int32_t> cols(static_cast<size_t>(lw));
    for (int32_t c = 0; c < lw; ++c) {
        const int32_t kc = ViewRound((sx * c + double(layer.PosX) - maskPlace.PosX) / mx);
        int32_t v = (kc >= 0 && kc < mw) ? kc : -1;
        if (clipToLayer0) {
            const int64_t at = int64_t(ViewRound(mx * kc)) + layer.PosX;
            if (at < 0 || at > layer0Width) v = -2;
        }
        cols[size_t(c)] = v;
    }
    for (int32_t r = 0; r < lh; ++r) {
        uint8_t* d = out.GetScanline(r);
        if (d == nullptr) continue;
        const int32_t kr = ViewRound((sy * r + double(layer.PosY) - maskPlace.PosY) / my);
        if (clipToLayer0) {
            const int64_t at = int64_t(ViewRound(my * kr)) + layer.PosY;
            if (at < 0 || at > layer0Height) {
                std::memset(d, outside, size_t(lw));
                continue;
            }
        }
        if (kr < 0 || kr >= mh) {
            for (int32_t c = 0; c < lw; ++c) d[c] = cols[size_t(c)] == -2 ? outside : 0;
            continue;
        }
        const uint8_t* m = mask.GetScanline(kr);
        const uint8_t* a = alpha != nullptr ? alpha->GetScanline(r) : nullptr;
        if (m == nullptr) continue;
        for (int32_t c = 0; c < lw; ++c) {
            const int32_t kc = cols[size_t(c)];
            if (kc == -2) {
                d[c] = outside;
            } else {
                const uint8_t mv = kc >= 0 ? m[kc] : 0;
                d[c] = a != nullptr ? std::min(a[c], mv) : mv;
            }
        }
    }
    out.SetFull(false);
}

}  // namespace imaging
