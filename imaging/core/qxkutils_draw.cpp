#include "imaging/core/qxkutils_draw.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_filters.h"
#include "platform/component.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "platform/sysutils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace imaging {

// ---- Geometry ----

void SnapLineAngle(int32_t x0, int32_t y0, int32_t& x, int32_t& y)
{
    const int64_t dx = int64_t(x0) - x, dy = int64_t(y0) - y;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    auto put = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (adx + 30 < ady) {
        x = x0;
        return;
    }
    if (ady < adx - 30) {
        y = y0;
        return;
    }
    const int64_t e = std::llabs(adx - ady);
    const bool wide = adx >= ady;
    if (dx < 0 && dy < 0) {  // right of and below the start
        if (wide)
            y = put(int64_t(y) + e);
        else
            x = put(int64_t(x) + e);
    } else if (dx > 0 && dy > 0) {  // left of and above: the longer side shortens
        if (wide)
            x = put(int64_t(x) + e);
        else
            y = put(int64_t(y) + e);
    } else if (dx > 0) {  // left of, not above
        if (wide)
            y = put(int64_t(y) + e);
        else
            x = put(int64_t(x) - e);
    } else if (dy > 0) {  // above, not left of
        if (wide)
            y = put(int64_t(y) - e);
        else
            x = put(int64_t(x) + e);
    }
}

bool BoxIntersectsRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top, int32_t right,
                       int32_t bottom)
{
    return !(std::max(x1, x2) < left || right < std::min(x1, x2) || std::max(y1, y2) < top ||
             bottom < std::min(y1, y2));
}

int32_t ClassifySegmentInRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2)
{
    const bool ix1 = left <= x1 && x1 <= right, ix2 = left <= x2 && x2 <= right;
    const bool iy1 = top <= y1 && y1 <= bottom, iy2 = top <= y2 && y2 <= bottom;
    if ((ix1 != ix2 && (iy1 || iy2)) || ((ix1 || ix2) && iy1 != iy2) || (ix1 != ix2 && iy1 != iy2))
        return 1;
    if (ix1 && ix2 && iy1 && iy2)
        return 2;
    return 0;
}

bool IsPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return left <= x && x <= right && top <= y && y <= bottom;
}

bool IsPointInNormRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    OrderRectCorners(x1, y1, x2, y2);
    return IsPointInRect(x, y, x1, y1, x2, y2);
}

double DistanceToPolyline(int32_t x, int32_t y, const plat::TPoint* points, int32_t count, double originX,
                          double originY, double offsetX, double offsetY, double zoomX, double zoomY, int32_t penWidth,
                          bool closed)
{
    double best = 1000000;
    if (count <= 0 || !points)
        return best;
    // A view position beyond the integer range is as far as anything can be.
    auto toView = [](double v) {
        const double r = std::nearbyint(v);
        return std::isfinite(r) ? int32_t(std::clamp(r, double(INT32_MIN), double(INT32_MAX))) : INT32_MAX;
    };
    auto map = [&](const plat::TPoint& p) {
        return plat::TPoint{toView((p.X - originX) * zoomX + offsetX), toView((p.Y - originY) * zoomY + offsetY)};
    };
    const int32_t half = penWidth > 1 ? penWidth / 2 : 0;
    auto measure = [&](plat::TPoint a, plat::TPoint b) {
        best = std::min(best, DistanceToSegment(x, y, a.X, a.Y, b.X, b.Y));
        for (int32_t i = -half; i <= half; ++i)
            for (int32_t j = 2; j <= half; ++j)
                best = std::min(best, DistanceToSegment(x, y, a.X + i, a.Y + j, b.X + i, b.Y + j));
    };
    plat::TPoint prev = map(points[0]);
    const plat::TPoint first = prev;
    for (int32_t k = 1; k < count; ++k) {
        const plat::TPoint next = map(points[k]);
        measure(prev, next);
        prev = next;
    }
    if (closed)
        measure(prev, first);
    return best;
}

// ---- Platform ----

plat::HWND FindOwnerWindowHandle(plat::TComponent* component)
{
    for (plat::TComponent* c = component; c; c = c->Owner()) {
        if (auto* control = dynamic_cast<plat::TWinControl*>(c))
            return control->HandleAllocated() ? control->Handle() : nullptr;
    }
    return nullptr;
}

double ParseFloatAnySeparator(const plat::WideString& text, double defaultValue)
{
    plat::ByteString s;
    s.reserve(text.size());
    for (char16_t c : text)
        s.push_back(c < 0x80 ? char(c) : '\x01');  // no number has other characters
    double value = 0;
    if (plat::TryStrToFloat(s, value))
        return value;
    size_t at = s.find(',');
    if (at != plat::ByteString::npos) {
        s[at] = '.';
    } else {
        at = s.find('.');
        if (at == plat::ByteString::npos)
            return defaultValue;
        s[at] = ',';
    }
    return plat::TryStrToFloat(s, value) ? value : defaultValue;
}

// ---- Frames ----

void DrawBevelFrame(plat::TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::TColor firstColor,
                    plat::TColor secondColor)
{
    plat::TPen& pen = canvas.Pen();
    pen.SetMode(plat::pmCopy);
    pen.SetStyle(plat::psSolid);
    pen.SetWidth(1);
    pen.SetColor(firstColor);
    canvas.MoveTo(x1, y2);
    canvas.LineTo(x1, y1);
    canvas.LineTo(x2, y1);
    pen.SetColor(secondColor);
    canvas.MoveTo(x1, y2);
    canvas.LineTo(x2, y2);
    canvas.LineTo(x2, y1);
}

void DrawBevelFrameOnQXCanvas(TQXCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              plat::TColor firstColor, plat::TColor secondColor)
{
    TQXPen& pen = canvas.Pen();
    pen.SetMode(plat::pmCopy);
    pen.SetStyle(plat::psSolid);
    pen.SetColor(firstColor);
    canvas.MoveTo(x1, y2);
    canvas.LineTo(x1, y1);
    canvas.LineTo(x2, y1);
    pen.SetColor(secondColor);
    canvas.MoveTo(x1, y2);
    canvas.LineTo(x2, y2);
    canvas.LineTo(x2, y1);
}

// ---- Shadows ----

namespace {

// Pixel access for the shadows: straight into the 24-bit back buffer where the pixel lies in
// it, through the canvas elsewhere.
class TShadowPixels {
public:
    TShadowPixels(plat::TCanvas& canvas, plat::TBitmap* bitmap) : FCanvas(canvas)
    {
        if (bitmap && bitmap->PixelFormat() == plat::pf24bit && !bitmap->Empty())
            FBitmap = bitmap;
    }
    // Multiplies every channel by k, truncating.
    void Darken(int32_t x, int32_t y, double k)
    {
        if (uint8_t* p = Direct(x, y)) {
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(p[c] * k);
            return;
        }
        const plat::COLORREF c = plat::ColorToRGB(FCanvas.Pixels(x, y));
        const uint32_t r = uint32_t((c & 0xFF) * k), g = uint32_t(((c >> 8) & 0xFF) * k),
                       b = uint32_t(((c >> 16) & 0xFF) * k);
        FCanvas.SetPixels(x, y, plat::TColor(r | g << 8 | b << 16));
    }
    void SetGray(int32_t x, int32_t y, uint8_t level)
    {
        if (uint8_t* p = Direct(x, y)) {
            p[0] = p[1] = p[2] = level;
            return;
        }
        FCanvas.SetPixels(x, y, plat::TColor(level | level << 8 | level << 16));
    }

private:
    uint8_t* Direct(int32_t x, int32_t y)
    {
        if (!FBitmap || x < 0 || y < 0 || x >= FBitmap->Width() || y >= FBitmap->Height())
            return nullptr;
        return static_cast<uint8_t*>(FBitmap->ScanLine(y)) + size_t(x) * 3;
    }

    plat::TCanvas& FCanvas;
    plat::TBitmap* FBitmap = nullptr;
};

// The pixels a shadow can reach: the canvas's clip box and the back buffer. Loops keep to it, so
// that a strip beside a hugely zoomed image costs what is visible.
struct TShadowBounds {
    int64_t Left, Top, Right, Bottom;  // right and bottom excluded
    TShadowBounds(plat::TCanvas& canvas, plat::TBitmap* bitmap)
    {
        const plat::TRect clip = canvas.ClipRect();
        Left = clip.Left, Top = clip.Top, Right = clip.Right, Bottom = clip.Bottom;
        if (bitmap && !bitmap->Empty()) {
            Left = std::min<int64_t>(Left, 0), Top = std::min<int64_t>(Top, 0);
            Right = std::max<int64_t>(Right, bitmap->Width()), Bottom = std::max<int64_t>(Bottom, bitmap->Height());
        }
    }
};

double ShadowFactor(double d, double length) { return std::exp(-0.1 - std::pow(d / (length / 3), 2) / 6); }

uint8_t GradientLevel(double exponent) { return uint8_t(std::clamp(std::trunc(std::exp(exponent) * 255), 0.0, 255.0)); }

}  // namespace

void DrawRightShadow(plat::TCanvas& canvas, plat::TBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t style)
{
    const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
    TShadowPixels pixels(canvas, bitmap);
    const TShadowBounds bounds(canvas, bitmap);
    switch (style) {
    case 1:
        canvas.FillRect({x1, int32_t(y1 + w), x2, int32_t(int64_t(y2) + 1)});
        break;
    case 2: {
        const int64_t fTo = std::min(w - 1, bounds.Right - 1 - x1);
        for (int64_t f = std::max<int64_t>(0, bounds.Left - x1); f <= fTo; ++f) {
            const double k = ShadowFactor(double(w - f), double(w));
            const int64_t rowTo = std::min(int64_t(y2) - w + 3 + f, bounds.Bottom - 1);
            for (int64_t row = std::max(y1 + w, bounds.Top); row <= rowTo; ++row)
                pixels.Darken(int32_t(x1 + f), int32_t(row), k);
        }
        break;
    }
    case 3: {
        if (w <= 0 || h <= 0)
            return;  // no extent: nothing to grade
        const int64_t iTo = std::min(h, bounds.Bottom - 1 - y1), jTo = std::min(w, bounds.Right - 1 - x1);
        for (int64_t i = std::max<int64_t>(0, bounds.Top - y1); i <= iTo; ++i) {
            const uint8_t base = GradientLevel(double(h - 3 * i) / double(h) - 1);
            const int64_t first = std::max<int64_t>(0, i - (h - w + 1));
            for (int64_t j = std::max(first, bounds.Left - x1); j <= jTo; ++j)
                pixels.SetGray(int32_t(x1 + j), int32_t(y1 + i),
                               std::max(GradientLevel(double(j) / double(w) - 1), base));
        }
        break;
    }
    default:
        break;
    }
}

void DrawBottomShadow(plat::TCanvas& canvas, plat::TBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t style)
{
    const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
    TShadowPixels pixels(canvas, bitmap);
    const TShadowBounds bounds(canvas, bitmap);
    switch (style) {
    case 1:
        canvas.FillRect({int32_t(x1 + h), y1, int32_t(int64_t(x2) + 1), y2});
        break;
    case 2: {
        const int64_t cTo = std::min(h - 1, bounds.Bottom - 1 - y1);
        for (int64_t c = std::max<int64_t>(0, bounds.Top - y1); c <= cTo; ++c) {
            const double k = ShadowFactor(double(c - h), double(h));
            const int64_t colTo = std::min(int64_t(x2) - h + 1 + c, bounds.Right - 1);
            for (int64_t col = std::max(x1 + h, bounds.Left); col <= colTo; ++col)
                pixels.Darken(int32_t(col), int32_t(y1 + c), k);
        }
        break;
    }
    case 3: {
        if (w <= 0 || h <= 0)
            return;
        const int64_t iTo = std::min(w, bounds.Right - 1 - x1), jTo = std::min(h, bounds.Bottom - 1 - y1);
        for (int64_t i = std::max<int64_t>(0, bounds.Left - x1); i <= iTo; ++i) {
            const uint8_t base = GradientLevel(double(w - 3 * i) / double(w) - 1);
            const int64_t first = std::max<int64_t>(0, i - (w - h + 1));
            for (int64_t j = std::max(first, bounds.Top - y1); j <= jTo; ++j)
                pixels.SetGray(int32_t(x1 + i), int32_t(y1 + j),
                               std::max(GradientLevel(double(j) / double(h) - 1), base));
        }
        break;
    }
    default:
        break;
    }
}

void DrawSoftShadow(plat::TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t bytes = bitmap.PixelFormat() == plat::pf24bit ? 3 : bitmap.PixelFormat() == plat::pf32bit ? 4 : 0;
    const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
    if (bytes == 0 || bitmap.Empty() || w <= 0 || h <= 0)
        return;
    const int64_t colFrom = std::max<int64_t>(int64_t(x1) - 5, 0);
    const int64_t colTo = std::min<int64_t>(int64_t(x2) + 5, bitmap.Width() - 1);
    const int64_t rowFrom = std::max<int64_t>(int64_t(y1) - 5, 0);
    const int64_t rowTo = std::min<int64_t>(int64_t(y2) + 5, bitmap.Height() - 1);
    if (colFrom > colTo || rowFrom > rowTo)
        return;
    // The mask covers the rectangle and 5 pixels around it, (w + 10) x (h + 10) with the shape
    // at (5, 5). A rectangle far larger than the bitmap (a zoomed image) needs only the part
    // that reaches visible pixels through the blur: the visible part and the kernel's reach on
    // each side, cut at the mask's own edges so that the blur's edge rule is the same.
    constexpr double kRadius = 2.5;
    TQXGaussianKernel kernel;
    BuildGaussianKernel(kernel, kRadius);
    const int64_t reach = kernel.HalfWidth + 1;
    const int64_t mx0 = std::max<int64_t>(colFrom - x1 + 5 - reach, 0);
    const int64_t mx1 = std::min<int64_t>(colTo - x1 + 5 + reach, w + 9);
    const int64_t my0 = std::max<int64_t>(rowFrom - y1 + 5 - reach, 0);
    const int64_t my1 = std::min<int64_t>(rowTo - y1 + 5 + reach, h + 9);
    TQXBitmap mask;
    if (!mask.Allocate(int32_t(mx1 - mx0 + 1), int32_t(my1 - my0 + 1), qx8g))
        return;
    auto local = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -1, INT32_MAX)); };
    mask.Fill(0);
    // The shape grown by 2 pixels to the right and down.
    mask.FillRect(local(5 - mx0), local(5 - my0), local(w + 6 - mx0), local(h + 6 - my0), 255);
    GaussianBlurGrayRect(mask, 0, 0, mask.GetWidth() - 1, mask.GetHeight() - 1, kRadius);
    for (int64_t row = rowFrom; row <= rowTo; ++row) {
        auto* line = static_cast<uint8_t*>(bitmap.ScanLine(int32_t(row)));
        const uint8_t* m = mask.GetScanline(int32_t(row - y1 + 5 - my0));
        for (int64_t col = colFrom; col <= colTo; ++col) {
            if (!(col < x1 || col >= x2 || row < y1 || row >= y2))
                continue;
            const double k = 1 - m[col - x1 + 5 - mx0] / 255.0;
            uint8_t* p = line + col * bytes;
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(p[c] * k);
        }
    }
}

void ShadeOutsideRect(plat::TCanvas& canvas, const plat::TRect& outer, const plat::TRect& inner)
{
    if (outer.Right <= outer.Left || outer.Bottom <= outer.Top)
        return;
    // The inner rectangle held inside the outer one, so that the bands never overlap.
    const int32_t il = std::clamp(inner.Left, outer.Left, outer.Right);
    const int32_t ir = std::clamp(inner.Right, il, outer.Right);
    const int32_t it = std::clamp(inner.Top, outer.Top, outer.Bottom);
    const int32_t ib = std::clamp(inner.Bottom, it, outer.Bottom);
    TQXCanvas qx(canvas, true, true);
    qx.Brush().SetColor(plat::clBlack);
    qx.Brush().SetStyle(plat::bsSolid);
    qx.Brush().SetAlpha(150);
    const plat::TRect bands[4] = {{outer.Left, outer.Top, outer.Right, it},
                                  {outer.Left, ib, outer.Right, outer.Bottom},
                                  {outer.Left, it, il, ib},
                                  {ir, it, outer.Right, ib}};
    for (const plat::TRect& band : bands)
        if (band.Right > band.Left && band.Bottom > band.Top)
            qx.FillRect(band);
}

}  // namespace imaging
