// TVantrelVect::DrawObject: one vector object drawn onto a bitmap, in client coordinates for the
// screen or in bitmap coordinates for renderings into the image, once for the colours and once more
// for the alpha mask of the compositing.
//
// Object coordinates come from files and the mouse and may lie far outside any bitmap: drawing
// coordinates are 64-bit and every primitive is clipped to the destination (with a margin for the
// pen) before it reaches the canvas, whose coordinates are 32-bit and whose strokes walk their
// whole length.

#include "imaging/vect/qxvect.h"
#include "imaging/vect/qxvect_draw.h"
#include "imaging/vect/qxvect_draw_internal.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/views/view_math.h"
#include "platform/gdi.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>

namespace imaging {

namespace vectdraw {

int64_t ToDrawCoord(double v)
{
    // Far beyond any bitmap, yet small enough that sums and products of two stay exact in 64 bits.
    constexpr double kLimit = 1099511627776.0;  // 2^40
    if (!(v == v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

int32_t ClampToInt(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void GrowBounds(plat::TRect& r, int64_t x, int64_t y)
{
    const int32_t cx = ClampToInt(x), cy = ClampToInt(y);
    r.Left = std::min(r.Left, cx);
    r.Top = std::min(r.Top, cy);
    r.Right = std::max(r.Right, cx);
    r.Bottom = std::max(r.Bottom, cy);
}

bool ClipSegment(const TClipBox& box, double& x1, double& y1, double& x2, double& y2)
{
    // Liang-Barsky against the box.
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - box.L, box.R - x1, y1 - box.T, box.B - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
    }
    const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
    const double nx2 = x1 + t1 * dx, ny2 = y1 + t1 * dy;
    x1 = nx1;
    y1 = ny1;
    x2 = nx2;
    y2 = ny2;
    return true;
}

bool BoxTouches(const TClipBox& box, int64_t l, int64_t t, int64_t r, int64_t b)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return !(r < box.L || l > box.R || b < box.T || t > box.B);
}

int32_t ClampToBox(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

// ---- the drawing context ---------------------------------------------------------------------

TDrawContext::TDrawContext(TVantrelVect& view, TQXVObject& object, plat::TBitmap& dest, TQXCanvas& canvas,
                           bool toScreen, double scale)
    : View(view), Obj(object), Dest(dest), Canvas(canvas), ToScreen(toScreen), Scale(scale)
{
    FX = toScreen ? view.ZoomX() / 100.0 : 1.0;
    FY = toScreen ? view.ZoomY() / 100.0 : 1.0;
    if (scale > 1.0) {
        FX *= scale;
        FY *= scale;
    }
    // Far enough out that clipped pens, caps and arrow heads never show their cut ends.
    const int64_t margin = 64;
    Clip = TClipBox{-margin, -margin, int64_t{dest.Width()} + margin, int64_t{dest.Height()} + margin};
}

int64_t TDrawContext::DrawX(int64_t v) const
{
    const double c = ToScreen ? View.BitmapToClientX(ClampToInt(v)) : static_cast<double>(v);
    return ToDrawCoord(Scale * c);
}

int64_t TDrawContext::DrawY(int64_t v) const
{
    const double c = ToScreen ? View.BitmapToClientY(ClampToInt(v)) : static_cast<double>(v);
    return ToDrawCoord(Scale * c);
}

void TDrawContext::WidenClip(int64_t extra)
{
    Clip.L -= extra;
    Clip.T -= extra;
    Clip.R += extra;
    Clip.B += extra;
}

void TDrawContext::Include(int64_t x, int64_t y) { GrowBounds(Obj.DrawnBounds, x, y); }

void TDrawContext::Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    Include(x1, y1);
    Include(x2, y2);
    double ax = static_cast<double>(x1), ay = static_cast<double>(y1);
    double bx = static_cast<double>(x2), by = static_cast<double>(y2);
    if (!ClipSegment(Clip, ax, ay, bx, by))
        return;
    // Unclipped ends keep their exact integers, so lines inside the bitmap draw as given.
    const int32_t sx = ax == static_cast<double>(x1) ? ClampToInt(x1) : ViewRound(ax);
    const int32_t sy = ay == static_cast<double>(y1) ? ClampToInt(y1) : ViewRound(ay);
    const int32_t ex = bx == static_cast<double>(x2) ? ClampToInt(x2) : ViewRound(bx);
    const int32_t ey = by == static_cast<double>(y2) ? ClampToInt(y2) : ViewRound(by);
    Canvas.MoveTo(sx, sy);
    Canvas.LineTo(ex, ey);
}

bool TDrawContext::ClampBox(int64_t l, int64_t t, int64_t r, int64_t b, int32_t& cl, int32_t& ct, int32_t& cr,
                            int32_t& cb) const
{
    if (!BoxTouches(Clip, l, t, r, b))
        return false;
    cl = ClampToBox(l, Clip.L, Clip.R);
    ct = ClampToBox(t, Clip.T, Clip.B);
    cr = ClampToBox(r, Clip.L, Clip.R);
    cb = ClampToBox(b, Clip.T, Clip.B);
    return true;
}

void TDrawContext::Rectangle(int64_t l, int64_t t, int64_t r, int64_t b)
{
    Include(l, t);
    Include(r, b);
    int32_t cl, ct, cr, cb;
    if (ClampBox(l, t, r, b, cl, ct, cr, cb))
        Canvas.Rectangle(cl, ct, cr, cb);
}

bool TDrawContext::ShapeBox(int64_t l, int64_t t, int64_t r, int64_t b, int32_t& cl, int32_t& ct, int32_t& cr,
                            int32_t& cb) const
{
    // Curves cannot be cut at the clip box without changing their shape; only boxes that miss it
    // are left out, and the rest stays within the 32-bit range of the canvas.
    if (!BoxTouches(Clip, l, t, r, b))
        return false;
    cl = ClampToInt(l);
    ct = ClampToInt(t);
    cr = ClampToInt(r);
    cb = ClampToInt(b);
    return true;
}

namespace {

// A box reaching this far beyond the clip box makes a huge ellipse: the canvas would take it in
// 32-bit corners and single-precision geometry, pixels off by many places, and trace the whole
// curve. Only the part that can show is drawn.
constexpr int64_t kHugeReach = int64_t{1} << 16;
constexpr size_t kMaxCurvePoints = size_t{1} << 20;

bool IsHugeBox(const TClipBox& c, int64_t l, int64_t t, int64_t r, int64_t b)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return l < c.L - kHugeReach || t < c.T - kHugeReach || r > c.R + kHugeReach || b > c.B + kHugeReach;
}

plat::TPoint RoundPoint(double x, double y)
{
    return plat::TPoint{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
}

// The ellipse of the box as the canvas draws it (the curve through the middle of its outermost
// pixels), cut to the clip box: its fill is the polygon of the arcs inside the clip box joined by
// the clip box's edges (both shapes are convex, so that is their intersection, walked the same way
// round); its outline is the arcs inside. The clip box lies a margin beyond the bitmap, so the cut
// ends never show.
void DrawCutEllipse(TDrawContext& c, int64_t l, int64_t t, int64_t r, int64_t b)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    const double a = (static_cast<double>(r - l) - 1) / 2, e = (static_cast<double>(b - t) - 1) / 2;
    if (!(a > 0) || !(e > 0))
        return;
    const double cx = static_cast<double>(l) + a, cy = static_cast<double>(t) + e;
    const double L = static_cast<double>(c.Clip.L), T = static_cast<double>(c.Clip.T);
    const double R = static_cast<double>(c.Clip.R), B = static_cast<double>(c.Clip.B);
    constexpr double kTurn = 2 * M_PI;
    // Angles (clockwise on the screen, from the right) where the curve crosses an edge line.
    std::vector<double> cuts;
    auto addCos = [&](double v) {
        if (v < -1 || v > 1)
            return;
        const double th = std::acos(v);
        cuts.push_back(th);
        cuts.push_back(kTurn - th);
    };
    auto addSin = [&](double v) {
        if (v < -1 || v > 1)
            return;
        const double th = std::asin(v);
        cuts.push_back(th < 0 ? th + kTurn : th);
        cuts.push_back(M_PI - th);
    };
    addCos((L - cx) / a);
    addCos((R - cx) / a);
    addSin((T - cy) / e);
    addSin((B - cy) / e);
    for (double& th : cuts)
        th = std::fmod(std::fmod(th, kTurn) + kTurn, kTurn);
    std::sort(cuts.begin(), cuts.end());
    auto x = [&](double th) { return cx + a * std::cos(th); };
    auto y = [&](double th) { return cy + e * std::sin(th); };
    struct TArc {
        double From, To;
    };
    std::vector<TArc> arcs;
    for (size_t i = 0; i < cuts.size(); ++i) {
        const double from = cuts[i], to = i + 1 < cuts.size() ? cuts[i + 1] : cuts[0] + kTurn;
        if (!(to - from > 1e-12))
            continue;
        const double mid = (from + to) / 2, mx = x(mid), my = y(mid);
        if (mx >= L && mx <= R && my >= T && my <= B)
            arcs.push_back({from, to});
    }
    const bool fill = c.Canvas.Brush().Style() != plat::bsClear;
    std::vector<plat::TPoint> area;
    if (arcs.empty()) {
        // The curve misses the clip box: the box lies wholly inside the ellipse, or outside it.
        const double dx = ((L + R) / 2 - cx) / a, dy = ((T + B) / 2 - cy) / e;
        if (dx * dx + dy * dy < 1)
            area = {RoundPoint(L, T), RoundPoint(R, T), RoundPoint(R, B), RoundPoint(L, B)};
    }
    // Points of an arc about half a pixel apart.
    std::vector<std::vector<plat::TPoint>> outlines;
    for (const TArc& arc : arcs) {
        std::vector<plat::TPoint> pts;
        for (double th = arc.From;;) {
            const plat::TPoint p = RoundPoint(x(th), y(th));
            if (pts.empty() || pts.back().X != p.X || pts.back().Y != p.Y)
                pts.push_back(p);
            if (th >= arc.To || pts.size() >= kMaxCurvePoints)
                break;
            const double speed = std::hypot(a * std::sin(th), e * std::cos(th));
            th = std::min(arc.To, th + 0.5 / std::max(speed, 1e-9));
        }
        outlines.push_back(std::move(pts));
    }
    if (fill && !arcs.empty()) {
        // Position along the clip box's edge, clockwise from its top-left corner.
        const double w = R - L, h = B - T, around = 2 * (w + h);
        auto along = [&](double px, double py) {
            const double d[4] = {std::abs(py - T), std::abs(px - R), std::abs(py - B), std::abs(px - L)};
            const int side = int(std::min_element(d, d + 4) - d);
            switch (side) {
            case 0: return std::clamp(px - L, 0.0, w);
            case 1: return w + std::clamp(py - T, 0.0, h);
            case 2: return w + h + std::clamp(R - px, 0.0, w);
            default: return 2 * w + h + std::clamp(B - py, 0.0, h);
            }
        };
        const double corner[4] = {0, w, w + h, 2 * w + h};
        const plat::TPoint corners[4] = {RoundPoint(L, T), RoundPoint(R, T), RoundPoint(R, B), RoundPoint(L, B)};
        for (size_t i = 0; i < arcs.size(); ++i) {
            area.insert(area.end(), outlines[i].begin(), outlines[i].end());
            // Along the clip box from where this arc leaves it to where the next one enters.
            const TArc& next = arcs[(i + 1) % arcs.size()];
            const double s0 = along(x(arcs[i].To), y(arcs[i].To));
            double s1 = along(x(next.From), y(next.From));
            if (s1 < s0)
                s1 += around;
            for (int lap = 0; lap < 2; ++lap)
                for (int k = 0; k < 4; ++k) {
                    const double s = corner[k] + lap * around;
                    if (s > s0 && s < s1)
                        area.push_back(corners[k]);
                }
        }
    }
    if (fill && area.size() >= 3) {
        // The fill alone: the outline comes after it, as for the ellipse.
        TQXPen& pen = c.Canvas.Pen();
        const plat::TPenStyle style = pen.Style();
        pen.SetStyle(plat::psClear);
        c.Canvas.Polygon(area.data(), static_cast<int32_t>(area.size()));
        pen.SetStyle(style);
        pen.SetAlpha(pen.Alpha());
    }
    for (const auto& pts : outlines)
        if (pts.size() >= 2)
            c.Canvas.Polyline(pts.data(), static_cast<int32_t>(pts.size()));
}

}  // namespace

void TDrawContext::Ellipse(int64_t l, int64_t t, int64_t r, int64_t b)
{
    Include(l, t);
    Include(r, b);
    int32_t cl, ct, cr, cb;
    if (!ShapeBox(l, t, r, b, cl, ct, cr, cb))
        return;
    if (IsHugeBox(Clip, l, t, r, b))
        DrawCutEllipse(*this, l, t, r, b);
    else
        Canvas.Ellipse(cl, ct, cr, cb);
}

void TDrawContext::Polygon(const std::vector<plat::TPoint>& pts)
{
    for (const auto& p : pts)
        Include(p.X, p.Y);
    if (pts.size() >= 2)
        Canvas.Polygon(pts.data(), static_cast<int32_t>(pts.size()));
}

void TDrawContext::SetupPen(int32_t width)
{
    TQXPen& pen = Canvas.Pen();
    pen.SetStyle(static_cast<plat::TPenStyle>(Obj.PenStyle <= plat::psInsideFrame ? Obj.PenStyle : 0));
    pen.SetWidth(static_cast<float>(width));
    pen.SetMode(plat::pmCopy);
    pen.SetColor(Obj.PenColor);
    pen.SetAlpha(static_cast<uint8_t>(std::clamp(Obj.Transparency, 0, 255)));
}

void TDrawContext::SetupBrush(plat::TColor color, uint8_t style)
{
    TQXBrush& brush = Canvas.Brush();
    brush.SetColor(color);
    brush.SetStyle(static_cast<plat::TBrushStyle>(style <= plat::bsDiagCross ? style : uint8_t(plat::bsClear)));
    brush.SetAlpha(static_cast<uint8_t>(std::clamp(Obj.Transparency, 0, 255)));
}

}  // namespace vectdraw

using namespace vectdraw;

namespace {

// Pixels of dest inside the box ANDed with the colour: a highlighter. 8-bit bitmaps take the red
// byte; the corners are clamped to the bitmap first, so a far-off box costs nothing.
void AndRectWithColor(plat::TBitmap& dest, int64_t l, int64_t t, int64_t r, int64_t b, plat::TColor color)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    const int64_t w = dest.Width(), h = dest.Height();
    if (w <= 0 || h <= 0 || r < 0 || b < 0 || l >= w || t >= h)
        return;
    const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(l, 0)), x1 = static_cast<int32_t>(std::min(r, w - 1));
    const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(t, 0)), y1 = static_cast<int32_t>(std::min(b, h - 1));
    const plat::COLORREF rgb = plat::ColorToRGB(color);
    const uint8_t cr = rgb & 0xFF, cg = (rgb >> 8) & 0xFF, cb = (rgb >> 16) & 0xFF;
    int bpp = 0;
    switch (dest.PixelFormat()) {
    case plat::pf8bit: bpp = 1; break;
    case plat::pf24bit: bpp = 3; break;
    case plat::pf32bit:
    case plat::pfDevice: bpp = 4; break;
    default: return;
    }
    for (int32_t y = y0; y <= y1; ++y) {
        auto* p = static_cast<uint8_t*>(dest.ScanLine(y)) + static_cast<ptrdiff_t>(x0) * bpp;
        if (bpp == 1) {
            for (int32_t x = x0; x <= x1; ++x, ++p)
                *p &= cr;
        } else {
            for (int32_t x = x0; x <= x1; ++x, p += bpp) {
                p[0] &= cb;
                p[1] &= cg;
                p[2] &= cr;
            }
        }
    }
}

void DrawLineObject(TDrawContext& c)
{
    TQXVObject& o = c.Obj;
    plat::HPEN geometric = nullptr;
    if (c.W > 1) {
        // A wide line gets round ends and joins.
        plat::LOGBRUSH lb;
        lb.lbStyle = plat::BS_SOLID;
        lb.lbColor = plat::ColorToRGB(o.PenColor);
        geometric = plat::ExtCreatePen(plat::PS_GEOMETRIC | plat::PS_SOLID | plat::PS_ENDCAP_ROUND | plat::PS_JOIN_ROUND,
                                       static_cast<plat::DWORD>(c.W), &lb, 0, nullptr);
        if (geometric != nullptr)
            c.Canvas.Pen().SetHandle(geometric);
    }
    c.Line(c.X1, c.Y1, c.X2, c.Y2);
    c.SetupBrush(o.BrushColor, o.BrushStyle);
    const int32_t sw = ViewTrunc(o.ShapeWidth * c.FX), sh = ViewTrunc(o.ShapeHeight * c.FY);
    // An end shape reaches at most its size from its end: one whose end lies further out than that
    // cannot show.
    const int64_t reach = int64_t{std::abs(sw)} + std::abs(sh) + c.W;
    auto shape = [&](uint8_t kind, int64_t ex, int64_t ey, int64_t ox, int64_t oy) {
        if (kind == 0 || kind > 2)
            return;
        if (ex < c.Clip.L - reach || ex > c.Clip.R + reach || ey < c.Clip.T - reach || ey > c.Clip.B + reach)
            return;
        // The far end only gives the direction: bring it near without turning it.
        double fx = static_cast<double>(ox), fy = static_cast<double>(oy);
        const double dx = fx - ex, dy = fy - ey, len = std::hypot(dx, dy);
        constexpr double kNear = 1 << 20;
        if (len > kNear) {
            fx = ex + dx / len * kNear;
            fy = ey + dy / len * kNear;
        }
        DrawLineEndShape(c.Canvas, ClampToInt(ex), ClampToInt(ey), ViewRound(fx), ViewRound(fy), kind, sw, sh,
                         o.DrawnBounds);
    };
    shape(o.BeginShape, c.X1, c.Y1, c.X2, c.Y2);
    shape(o.EndShape, c.X2, c.Y2, c.X1, c.Y1);
    if (geometric != nullptr)
        plat::DeleteObject(geometric);
}

void DrawBoxObject(TDrawContext& c, bool drawingAlpha)
{
    TQXVObject& o = c.Obj;
    c.Canvas.Pen().SetLineJoin(0);
    if (o.Highlight) {
        c.Include(c.X1, c.Y1);
        c.Include(c.X2, c.Y2);
        // The alpha pass marks the whole box; the colour pass ANDs the pixels below.
        if (drawingAlpha) {
            c.SetupBrush(o.BrushColor, plat::bsSolid);
            c.Canvas.Pen().SetStyle(plat::psClear);
            int32_t l, t, r, b;
            if (c.ClampBox(c.X1, c.Y1, c.X2 + 1, c.Y2 + 1, l, t, r, b))
                c.Canvas.Canvas().FillRect(plat::TRect{l, t, r, b});
        } else {
            AndRectWithColor(c.Dest, c.X1, c.Y1, c.X2, c.Y2, o.BrushColor);
        }
        return;
    }
    c.SetupBrush(o.BrushColor, o.BrushStyle);
    c.Rectangle(c.X1, c.Y1, c.X2 + 1, c.Y2 + 1);
}

void DrawEllipseObject(TDrawContext& c)
{
    c.SetupBrush(c.Obj.BrushColor, c.Obj.BrushStyle);
    c.Ellipse(c.X1, c.Y1, c.X2 + 1, c.Y2 + 1);
}

void DrawArcObject(TDrawContext& c)
{
    TQXVObject& o = c.Obj;
    const double rx = static_cast<double>(c.X2 - c.X1) / 2, ry = static_cast<double>(c.Y2 - c.Y1) / 2;
    // sin(2 pi) is not quite 0: a product a hair below a whole number would truncate one pixel
    // short and turn a full turn into a dot. Tiny sines and cosines count as 0.
    auto snap = [](double v) { return std::abs(v) < 1e-12 ? 0.0 : v; };
    auto at = [&](double angle, int64_t& x, int64_t& y) {
        const double a = std::isfinite(angle) ? angle : 0.0;
        x = c.X1 + ToDrawCoord(std::trunc(snap(std::cos(a)) * rx + rx));
        y = c.Y1 + ToDrawCoord(std::trunc(snap(std::sin(a)) * ry + ry));
    };
    int64_t sx, sy, ex, ey;
    at(o.BeginAngle, sx, sy);
    at(o.EndAngle, ex, ey);
    c.Include(c.X1, c.Y1);
    c.Include(c.X2 + 1, c.Y2 + 1);
    int32_t l, t, r, b;
    if (!c.ShapeBox(c.X1, c.Y1, c.X2 + 1, c.Y2 + 1, l, t, r, b))
        return;
    // Equal start and end points draw the whole ellipse, as the platform's arc does; the outline of
    // an unfilled ellipse is the same curve and every canvas draws it whole.
    if (sx == ex && sy == ey) {
        c.SetupBrush(o.BrushColor, plat::bsClear);
        c.Ellipse(c.X1, c.Y1, c.X2 + 1, c.Y2 + 1);
        return;
    }
    c.Canvas.Arc(l, t, r, b, ClampToInt(sx), ClampToInt(sy), ClampToInt(ex), ClampToInt(ey));
}

}  // namespace

void TVantrelVect::DrawTo(TQXBitmap& Dest, std::vector<uint8_t*>* DestRows, bool DrawDecorations,
                          bool DrawBackground, const plat::TRect* ClipRect)
{
    TVantrelView::DrawTo(Dest, DestRows, DrawDecorations, DrawBackground, ClipRect);
    const bool backBuffer = DrawDecorations && DrawBackground;
    if (!backBuffer && ObjectCount() == 0)
        return;
    if (plat::TBitmap* target = Dest.GetTBitmap())
        DrawObjectsOnTBitmap(*target);
}

bool TVantrelVect::DrawObject(TQXVObject& object, int32_t hobj, plat::TBitmap& dest, bool clipToView, bool toScreen,
                              TQXBitmap* qxDest, double scale, bool drawingAlpha)
{
    if (!(scale >= 1.0) || !std::isfinite(scale))
        scale = 1.0;
    if (object.Highlight)
        object.PenWidth = 1;
    const bool antialias = FObjAntialias && !(FastDrawing && AllowFastDrawing);
    TQXCanvas canvas(dest.Canvas(), antialias, true);
    TDrawContext c(*this, object, dest, canvas, toScreen, scale);
    if (FDrawDestWrapper != nullptr && FDrawDestWrapper->GetTBitmap() == &dest)
        c.DestWrapper = FDrawDestWrapper;

    c.X1 = c.DrawX(object.Left);
    c.Y1 = c.DrawY(object.Top);
    c.X2 = c.DrawX(object.Right);
    c.Y2 = c.DrawY(object.Bottom);
    c.X2p = c.DrawX(int64_t{object.Right} + 1);
    c.Y2p = c.DrawY(int64_t{object.Bottom} + 1);
    if (FZoomObjectsWidth)
        c.W = ViewTrunc(std::ceil(std::max(std::min(c.FX, c.FY) * object.PenWidth, 1.0)));
    else
        c.W = object.PenWidth;
    // A zoomed bitmap covers its pixels exactly.
    if (object.Kind == okBitmap) {
        if (c.FX != 1.0)
            c.X2 = c.X2p - 1;
        if (c.FY != 1.0)
            c.Y2 = c.Y2p - 1;
    }
    // The pen reaches half its width beyond the outline.
    const int32_t strokeWidth = std::clamp(c.W, 0, 1 << 16);
    c.WidenClip(strokeWidth);
    c.SetupPen(strokeWidth);
    c.Canvas.Brush().SetAlpha(static_cast<uint8_t>(std::clamp(object.Transparency, 0, 255)));

    object.DrawnBounds = plat::TRect{2000000000, 2000000000, -2000000000, -2000000000};
    object.DrawnPenWidth = c.W;

    if ((object.Flags & ofVisible) == 0)
        return false;
    if (clipToView) {
        const int32_t bw = GetCurrentQXBitmap() ? GetCurrentQXBitmap()->GetWidth() : 0;
        const int32_t bh = GetCurrentQXBitmap() ? GetCurrentQXBitmap()->GetHeight() : 0;
        const TClipBox area{c.DrawX(0), c.DrawY(0), c.DrawX(bw), c.DrawY(bh)};
        if (!BoxTouches(area, c.X1, c.Y1, c.X2, c.Y2))
            return false;
    }

    const plat::TRect destRect{ClampToInt(c.X1), ClampToInt(c.Y1), ClampToInt(c.X2), ClampToInt(c.Y2)};
    bool handled = false;
    if (OnBeforeDrawObject) {
        OnBeforeDrawObject(this, hobj, dest, destRect, drawingAlpha, handled);
        c.Include(c.X1, c.Y1);
        c.Include(c.X2, c.Y2);
    }
    if (!handled) {
        switch (object.Kind) {
        case okLine:
        case okLabelLine:
            DrawLineObject(c);
            if (object.Kind == okLabelLine)
                DrawLineLabel(c);
            break;
        case okBox: DrawBoxObject(c, drawingAlpha); break;
        case okEllipse: DrawEllipseObject(c); break;
        case okArc: DrawArcObject(c); break;
        case okBitmap: DrawBitmapObject(c, qxDest); break;
        case okText:
        case okMemo:
            c.Canvas.Pen().SetLineJoin(0);
            if (object.MemoHasBitmap && !drawingAlpha)
                DrawBitmapObject(c, qxDest);
            if (object.Kind == okText)
                DrawTextObject(c, hobj);
            else
                DrawMemoObject(c, hobj, drawingAlpha);
            break;
        case okRuler: c.Canvas.Pen().SetLineJoin(0); DrawRulerObject(c); break;
        case okPolyline: c.Canvas.Pen().SetLineJoin(2); DrawPolylineObject(c); break;
        case okAngle: c.Canvas.Pen().SetLineJoin(0); DrawAngleObject(c); break;
        case okPlugIn:
            if (object.PlugInObject)
                object.PlugInObject->Draw(dest, destRect.Left, destRect.Top, destRect.Right, destRect.Bottom,
                                          drawingAlpha, c.FX, c.FY);
            break;
        default: break;
        }
    }
    if (OnAfterDrawObject) {
        bool after = handled;
        OnAfterDrawObject(this, hobj, dest, destRect, drawingAlpha, after);
        c.Include(c.X1, c.Y1);
        c.Include(c.X2, c.Y2);
    }
    return true;
}

}  // namespace imaging
