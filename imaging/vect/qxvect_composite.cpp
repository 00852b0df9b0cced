// Compositing of vector objects into bitmaps: line-end shapes and the regions a work bitmap is
// rendered back over.

#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxgdiplus.h"
#include "imaging/views/view_math.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace {

int32_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

}  // namespace

bool LineEndShapePoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shape, int32_t width,
                        int32_t length, std::array<plat::TPoint, 3>& points)
{
    if (shape == 0 || shape > 2)
        return false;
    // Direction from E towards O and its perpendicular; a zero-length line points along +x.
    const double a = std::atan2(static_cast<double>(y1) - y0, static_cast<double>(x1) - x0);
    const double p = a + 1.5707963267948966;
    const int32_t bx = x0 + ViewTrunc(length * std::cos(a));
    const int32_t by = y0 + ViewTrunc(length * std::sin(a));
    const double half = width / 2.0;
    const int32_t dx = ViewTrunc(half * std::cos(p));
    const int32_t dy = ViewTrunc(half * std::sin(p));
    // Shape 1: base on E, apex at B. Shape 2: base on B, apex at E.
    const int32_t cx = shape == 1 ? x0 : bx, cy = shape == 1 ? y0 : by;
    const int32_t ax = shape == 1 ? bx : x0, ay = shape == 1 ? by : y0;
    points[0] = plat::TPoint{cx + dx, cy + dy};
    points[1] = plat::TPoint{ax, ay};
    points[2] = plat::TPoint{cx - dx, cy - dy};
    return true;
}

void DrawLineEndShape(TQXCanvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shape, int32_t width,
                      int32_t length, plat::TRect& drawnRect)
{
    std::array<plat::TPoint, 3> pts;
    if (!LineEndShapePoints(x0, y0, x1, y1, shape, width, length, pts))
        return;
    canvas.Polygon(pts.data(), 3);
    for (const auto& pt : pts) {
        drawnRect.Left = std::min(drawnRect.Left, pt.X);
        drawnRect.Top = std::min(drawnRect.Top, pt.Y);
        drawnRect.Right = std::max(drawnRect.Right, pt.X);
        drawnRect.Bottom = std::max(drawnRect.Bottom, pt.Y);
    }
}

plat::TRect ObjectCompositeRegion(const plat::TRect& drawnBounds, int32_t penWidth, int32_t width, int32_t height)
{
    // 64-bit: bounds near the int32 limits grown by a large pen must not wrap into the bitmap.
    const int64_t maxX = std::max<int64_t>(int64_t{width} - 1, 0), maxY = std::max<int64_t>(int64_t{height} - 1, 0);
    int32_t l = Clamp64(int64_t{drawnBounds.Left} - penWidth, 0, maxX);
    int32_t t = Clamp64(int64_t{drawnBounds.Top} - penWidth, 0, maxY);
    int32_t r = Clamp64(int64_t{drawnBounds.Right} + penWidth, 0, maxX);
    int32_t b = Clamp64(int64_t{drawnBounds.Bottom} + penWidth, 0, maxY);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return plat::TRect{l, t, r, b};
}

plat::TRect GrowRegionForShadow(const plat::TRect& region, int32_t margin, int32_t width, int32_t height)
{
    const int32_t l = Clamp64(int64_t{region.Left} - margin, 0, width);
    const int32_t t = Clamp64(int64_t{region.Top} - margin, 0, height);
    const int64_t w = std::min<int64_t>(int64_t{region.Width()} + 2 * int64_t{margin}, int64_t{width} - l);
    const int64_t h = std::min<int64_t>(int64_t{region.Height()} + 2 * int64_t{margin}, int64_t{height} - t);
    return plat::TRect{l, t, static_cast<int32_t>(l + std::max<int64_t>(w, 0)),
                       static_cast<int32_t>(t + std::max<int64_t>(h, 0))};
}

bool HighlightCopyRect(const plat::TRect& box, int32_t width, int32_t height, plat::TRect& out)
{
    // One clamp in place of shrinking the box a step at a time: a box millions of pixels away
    // costs the same as one inside.
    const int32_t l = std::clamp(std::min(box.Left, box.Right), 0, std::max(width, 0));
    const int32_t r = std::clamp(std::max(box.Left, box.Right), 0, std::max(width, 0));
    const int32_t t = std::clamp(std::min(box.Top, box.Bottom), 0, std::max(height, 0));
    const int32_t b = std::clamp(std::max(box.Top, box.Bottom), 0, std::max(height, 0));
    if (l >= r || t >= b)
        return false;
    out = plat::TRect{l, t, r, b};
    return true;
}

}  // namespace imaging
