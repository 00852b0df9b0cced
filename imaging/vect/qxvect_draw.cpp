// Drawing of single vector objects.

#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/views/view_math.h"

#include <algorithm>
#include <cmath>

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

std::vector<TQXVRulerTick> RulerScaleTicks(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double ux, double uy,
                                           double fx, double fy)
{
    std::vector<TQXVRulerTick> ticks;
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double len = std::hypot(dx, dy);
    if (len == 0.0 || ux == 0.0 || uy == 0.0)
        return ticks;
    // Pixels per tenth of a unit along x and y.
    const double sx = 1.0 / (ux / fx * 10.0), sy = 1.0 / (uy / fy * 10.0);
    const double theta = std::atan2(dy, dx);
    const double stepX = sx * std::cos(theta), stepY = sy * std::sin(theta);
    const double step = std::hypot(stepX, stepY);
    if (!std::isfinite(stepX) || !std::isfinite(stepY) || !(step >= 1.0))
        return ticks;
    // Ticks run perpendicular to the line: t is pi less the acute angle with the horizontal, and
    // lines running down-right or up-left mirror it.
    double t = std::acos(-std::abs(dx) / len);
    if (dx == 0.0)
        t = y1 < y2 ? -M_PI / 2 : M_PI / 2;
    const bool mirrored = (dx > 0 && dy > 0) || (dx < 0 && dy < 0);
    const double r = mirrored ? 2 * M_PI - t + M_PI / 2 : t + M_PI / 2;
    const double cr = std::cos(r), sr = std::sin(r);
    const double minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    ticks.reserve(static_cast<size_t>(len / step) + 2);
    double dist = 0.0;
    for (int64_t k = 0; dist < len; ++k) {
        const double bx = x1 + k * stepX, by = y1 + k * stepY;
        dist = std::hypot(bx - x1, by - y1);
        // A hair of slack: sin and cos of axis directions are not exactly 0.
        constexpr double e = 1e-7;
        if (bx < minX - e || bx > maxX + e || by < minY - e || by > maxY + e)
            continue;
        const double base = k % 10 == 0 ? 12.0 : k % 5 == 0 ? 8.0 : 6.0;
        const int32_t l = ViewTrunc(base * fy);
        TQXVRulerTick tick;
        tick.K = static_cast<int32_t>(k);
        tick.Length = l;
        tick.A = plat::TPoint{ViewRound(bx - l * cr), ViewRound(by - l * sr)};
        tick.B = plat::TPoint{ViewRound(bx + l * cr), ViewRound(by + l * sr)};
        ticks.push_back(tick);
    }
    return ticks;
}

std::vector<TQXVCurveChar> LayoutCurvedText(const double* xy, int32_t pointCount, double w, double h,
                                            int32_t charCount)
{
    std::vector<TQXVCurveChar> out;
    if (charCount <= 0 || pointCount < 2 || xy == nullptr)
        return out;
    auto px = [&](int32_t i) { return xy[2 * i] * w; };
    auto py = [&](int32_t i) { return xy[2 * i + 1] * h; };
    double total = 0.0;
    for (int32_t i = 1; i < pointCount; ++i)
        total += std::hypot(px(i) - px(i - 1), py(i) - py(i - 1));
    // A path of no length has no step to divide by.
    if (!(total > 0.0) || !std::isfinite(total))
        return out;
    const double step = std::trunc(total / charCount);
    out.reserve(static_cast<size_t>(charCount));
    double cx = px(0), cy = py(0), carried = 0.0;
    for (int32_t i = 1; i < pointCount && static_cast<int32_t>(out.size()) < charCount; ++i) {
        const double ex = px(i), ey = py(i);
        carried += std::hypot(ex - px(i - 1), ey - py(i - 1));
        while (step <= carried && static_cast<int32_t>(out.size()) < charCount) {
            // carried is 0 only with step 0 on a run of empty segments: stay on the point.
            const double f = carried > 0.0 ? step / carried : 0.0;
            const double nx = cx + (ex - cx) * f, ny = cy + (ey - cy) * f;
            out.push_back(TQXVCurveChar{cx, cy, nx, ny});
            cx = nx;
            cy = ny;
            carried -= step;
        }
        cx = ex;
        cy = ey;
    }
    return out;
}

int32_t CurveCharEscapement(double dx, double dy, int32_t curveCharAngle)
{
    if (curveCharAngle != -10)
        return curveCharAngle;
    if (std::abs(dx) >= 0.01) {
        double a = std::atan(-dy / dx);
        if (dx < 0)
            a += M_PI;
        return ViewTrunc(a * 1800.0 / M_PI + 0.5);
    }
    return dy > 0 ? 2700 : 900;
}

}  // namespace imaging
