// Selection records and the polygon routines of the single-image view that need no view.
#include "imaging/views/qxselection.h"

#include "imaging/proc/proc_routines.h"
#include "imaging/views/view_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

using plat::TPoint;

// Finds the tools newly switched on (in Value but not in Current) and lets the first of them, in
// rule order, decide which tools of Value stay. For example, Current = miZoom and Value = miZoom |
// miSelect: only miSelect was added, so the miSelect rule keeps miZoom | miSelect. If Current =
// miSelect and Value adds miSelectPolygon, only miSelectPolygon stays.
TQXMouseInteract ReduceMouseInteract(TQXMouseInteract Current, TQXMouseInteract Value)
{
    const TQXMouseInteract added = Value & ~Current;
    // miMovingScroll is carried through every reduction below.
    const TQXMouseInteract keep = Value & miMovingScroll;
    const TQXMouseInteract layers = miMoveLayers | miResizeLayers | miRotateLayers;
    // The first newly added tool in this order decides what stays.
    struct Rule {
        TQXMouseInteract item, allowed;
    };
    // The order matters: when several tools are added at once, the earliest matching rule wins.
    // The zoom rule keeps everything except the polygon, magic-wand and layer tools.
    static const Rule rules[] = {
        {miScroll, miZoom | miScroll},
        {miSelect, miZoom | miSelect},
        {miSelectPolygon, miSelectPolygon},
        {miSelectCircle, miZoom | miSelectCircle},
        {miSelectLasso, miZoom | miSelectLasso},
        {miSelectZoom, miZoom | miSelectZoom},
        {miZoom, static_cast<TQXMouseInteract>(~(miSelectPolygon | miSelectMagicWand | layers))},
        {miSelectMagicWand, miSelectMagicWand},
    };
    // The layer tools are checked by presence rather than by being new: rotate keeps move and
    // rotate, resize keeps move and resize, and move keeps all three layer tools.
    for (const Rule& r : rules)
        if (added & r.item) return static_cast<TQXMouseInteract>((Value & r.allowed) | keep);
    // Otherwise the layer tools, by presence.
    if (Value & miRotateLayers) return static_cast<TQXMouseInteract>((Value & (miMoveLayers | miRotateLayers)) | keep);
    if (Value & miResizeLayers) return static_cast<TQXMouseInteract>((Value & (miMoveLayers | miResizeLayers)) | keep);
    if (Value & miMoveLayers) return static_cast<TQXMouseInteract>((Value & layers) | keep);
    // No rule applied, so Value is stored unchanged.
    return Value;
}

// ---- TQXSelectionRecord ----------------------------------------------------------------------

namespace {

// Capacity doubles, with at least one more than Count, so from empty it runs 1, 2, 4, 8. It
// returns at once while there is room.
void Grow(TQXSelectionRecord& r)
{
    if (r.Count < r.Capacity) return;
    const int64_t wanted = std::max<int64_t>(2 * static_cast<int64_t>(r.Capacity), static_cast<int64_t>(r.Count) + 1);
    // Limits the array's byte size to what fits in int32.
    if (wanted > INT32_MAX / static_cast<int64_t>(sizeof(TPoint))) throw std::bad_alloc();
    auto fresh = std::make_unique<TPoint[]>(static_cast<size_t>(wanted));
    // Copies only the used points; the old array is released when Points is replaced.
    if (r.Count > 0) std::memcpy(fresh.get(), r.Points.get(), sizeof(TPoint) * static_cast<size_t>(r.Count));
    r.Points = std::move(fresh);
    r.Capacity = static_cast<int32_t>(wanted);
}

}  // namespace

void TQXSelectionRecord::AppendPoint(int32_t x, int32_t y)
{
    // Grow runs before the store, so Points[Count] is always in range.
    Grow(*this);
    Points[Count++] = TPoint{x, y};
    // The box is first set from the first two points. With a single point it keeps whatever it
    // held before.
    if (Count == 2) {
        const TPoint& a = Points[0];
        BoxLeft = std::min(a.X, x);
        BoxRight = std::max(a.X, x);
        BoxTop = std::min(a.Y, y);
        BoxBottom = std::max(a.Y, y);
    } else if (Count > 2) {
        BoxLeft = std::min(BoxLeft, x);
        BoxRight = std::max(BoxRight, x);
        BoxTop = std::min(BoxTop, y);
        BoxBottom = std::max(BoxBottom, y);
    }
}

void TQXSelectionRecord::AppendSeparator()
{
    // Grow runs before the separator check, so the array may grow even when no separator is added.
    Grow(*this);
    if (LastIsSeparator()) return;
    Points[Count++] = TPoint{SelectionSeparator, SelectionSeparator};
}

void TQXSelectionRecord::ClearPoints()
{
    Points.reset();
    Count = 0;
    Capacity = 0;
}

void TQXSelectionRecord::DropLastPoint()
{
    // LastIsSeparator checks Count > 0, so the loop stops on an empty record.
    if (Count > 0) --Count;
    while (LastIsSeparator()) --Count;
}

bool TQXSelectionRecord::RemoveLastSubPolygon()
{
    // Scans back to the last separator, and Count = i cuts off that separator and everything after
    // it. For A B S C D, Count becomes 2 and A B stay. If the last point is itself a separator,
    // only that separator goes.
    for (int32_t i = Count - 1; i >= 0; --i) {
        if (IsSelectionSeparator(Points[i])) {
            Count = i;
            return false;
        }
    }
    ClearPoints();
    return true;
}

bool TQXSelectionRecord::Offset(int32_t dx32, int32_t dy32, bool cutBorders, int32_t width, int32_t height)
{
    // In 64 bits: an offset from far outside the image must not wrap around the box tests.
    int64_t dx = dx32, dy = dy32;
    // The box is read once up front; all tests and the new coordinates derive from these start
    // values.
    const int64_t l = BoxLeft, t = BoxTop, r = BoxRight, b = BoxBottom;
    // Example with width 100, box 10..30 and dx = -50: r + dx = -20, so dx becomes -30. The box
    // lands at 0..0 after the clamp, and points are pressed onto the edge.
    if (cutBorders) {
        // Cut at the edges: shrink only what would take the whole box out of the image.
        if (r + dx < 0 || l + dx > width) dx = dx < 0 ? -r : width - l;
        if (b + dy < 0 || t + dy > height) dy = dy < 0 ? -b : height - t;
    } else {
        // A box larger than the image can never fit, so nothing moves. Otherwise each edge is
        // clamped in turn: box 10..30 with dx = 80 and width 100 gives dx = 70, and the box
        // becomes 80..100.
        if (r - l > width || b - t > height) return false;
        if (l + dx < 0) dx = -l;
        if (r + dx > width) dx = width - r;
        if (t + dy < 0) dy = -t;
        if (b + dy > height) dy = height - b;
    }
    // Reports false when every clamp cancels the move.
    if (dx == 0 && dy == 0) return false;
    // Clamps each coordinate to 0..width or 0..height. In cutBorders mode, points pushed past an
    // edge collect on it.
    auto limit = [](int64_t v, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, hi)); };
    BoxLeft = limit(l + dx, width);
    BoxRight = limit(r + dx, width);
    BoxTop = limit(t + dy, height);
    BoxBottom = limit(b + dy, height);
    for (int32_t i = 0; i < Count; ++i) {
        TPoint& p = Points[i];
        // Separators keep their marker value so the sub-polygon split survives the move.
        if (IsSelectionSeparator(p)) continue;
        p.X = limit(static_cast<int64_t>(p.X) + dx, width);
        p.Y = limit(static_cast<int64_t>(p.Y) + dy, height);
    }
    return true;
}

bool TQXSelectionRecord::IsRectangle() const { return IsRectanglePolygon(Points.get(), Count); }

bool IsRectanglePolygon(const TPoint* points, int32_t count)
{
    if (count != 4 || !points) return false;
    // The first side fixes the orientation, and the next three must alternate. For example, (0,0),
    // (0,5), (8,5), (8,0) is vertical, horizontal, vertical, horizontal, so it is true.
    bool expectVertical = points[0].X == points[1].X;
    for (int i = 0; i < 4; ++i) {
        const TPoint& a = points[i];
        const TPoint& b = points[(i + 1) % 4];
        const bool vertical = a.X == b.X && a.Y != b.Y;
        const bool horizontal = a.Y == b.Y && a.X != b.X;
        if (expectVertical ? !vertical : !horizontal) return false;
        expectVertical = !expectVertical;
    }
    return true;
}

void ClampRectInside(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t width, int32_t height)
{
    // lo and hi are references to the smaller and the larger of the pair, so corners may come in
    // either order. Example with width 100: x1 = -10, x2 = 40 gives 0, 50.
    auto shift = [](int32_t& a, int32_t& b, int32_t size) {
        int32_t& lo = a < b ? a : b;
        int32_t& hi = a < b ? b : a;
        if (lo < 0) {
            hi -= lo;
            lo = 0;
        }
        // The second shift runs after the first, so a span wider than size ends with hi = size -
        // 1.
        if (hi >= size) {
            lo -= hi - (size - 1);
            hi = size - 1;
        }
    };
    shift(x1, x2, width);
    shift(y1, y2, height);
}

std::vector<TPoint> EllipseSelectionPoints(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t width,
                                           int32_t height)
{
    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    // The count follows the smaller radius's circumference: a radius of 20 gives Trunc(125.66) =
    // 125 points, while a radius of 5 gives 31, which the clamp raises to 50.
    int64_t n = ViewTrunc(std::min(rx, ry) * twoPi);
    // Enough points to follow the curve, bounded so a huge radius cannot exhaust memory.
    n = std::clamp<int64_t>(n, 50, 1 << 20);
    std::vector<TPoint> pts;
    pts.reserve(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        // Evenly spaced angles from 0 up to just below 2 pi; the polygon closes from the last
        // point back to the first.
        const double t = twoPi / static_cast<double>(n) * static_cast<double>(k);
        const int32_t x = std::clamp(ViewRound(std::cos(t) * rx + cx), 0, width);
        const int32_t y = std::clamp(ViewRound(std::sin(t) * ry + cy), 0, height);
        pts.push_back(TPoint{x, y});
    }
    return pts;
}

int ResizeBoxByGrip(int grip, int32_t px, int32_t py, bool keepAspect, double aspect, const TQXSelBox& startBox,
                    TQXSelBox& box, int32_t width, int32_t height)
{
    // The aspect derivation and the dependent-coordinate formulas use the box from the start of
    // the drag, not the current box.
    const int32_t L = startBox.Left, T = startBox.Top, R = startBox.Right, B = startBox.Bottom;
    int acting = grip;
    double r = 0.0;
    // r is width per height. A given aspect (height per width) is inverted. Otherwise the start
    // box's inclusive sizes are used: 0..99 by 0..49 gives 100 / 50 = 2. A zero height switches
    // the lock off.
    if (keepAspect) {
        if (aspect > 0)
            r = 1.0 / aspect;
        else if (B - T + 1 != 0)
            r = static_cast<double>(R - L + 1) / static_cast<double>(B - T + 1);
        else
            keepAspect = false;
    }
    if (keepAspect && r != 0.0) {
        // The dependent coordinate follows from the dragged one; the walks stop at the image.
        int guard = 0;
        // Bounds each walk to max(width, height) + 2 steps, so it cannot loop without end.
        const int guardMax = std::max(width, height) + 2;
        // Side grips 5 to 8 become corner drags (acting 1 or 3) once the other coordinate is
        // derived. The loops step the dragged coordinate back until the derived one lies inside
        // the image.
        switch (grip) {
            case 1: case 5:
                py = ViewRound(B + 1 + (px - R - 1) / r);
                while (py < 0 && guard++ < guardMax) py = ViewRound(B + 1 + (++px - R - 1) / r);
                acting = 1;
                break;
            case 2:
                py = ViewRound(B + (L - px - 1) / r);
                while (py < 0 && guard++ < guardMax) py = ViewRound(B + (L - --px - 1) / r);
                break;
            case 3: case 6:
                py = ViewRound(T + (px - L + 1) / r - 1);
                acting = 3;
                break;
            case 4:
                py = ViewRound(T + 1 + (R - px + 1) / r);
                while (py > height && guard++ < guardMax) py = ViewRound(T + 1 + (R - ++px + 1) / r);
                break;
            case 7:
                px = ViewRound(R + 1 - r * (B - py + 1));
                while (px < 0 && guard++ < guardMax) px = ViewRound(R + 1 - r * (B - ++py + 1));
                acting = 1;
                break;
            case 8:
                px = ViewRound(L - 1 + r * (py - T + 1));
                while (px > width && guard++ < guardMax) px = ViewRound(L - 1 + r * (--py - T + 1));
                acting = 3;
                break;
            default: break;
        }
    }
    // Grips that move the right or bottom edge take the pixel under the mouse into the exclusive
    // box.
    if (acting == 2 || acting == 3 || acting == 6) ++px;
    if (acting == 3 || acting == 4 || acting == 8) ++py;

    // An edge dragged onto the opposite edge is pushed one pixel past it, so the box never has
    // zero width or height.
    if (acting == 2 || acting == 3 || acting == 6) box.Right = px == box.Left ? px + 1 : px;
    if (acting == 1 || acting == 4 || acting == 5) box.Left = px == box.Right ? px - 1 : px;
    if (acting == 1 || acting == 2 || acting == 7) box.Top = py == box.Bottom ? py - 1 : py;
    if (acting == 3 || acting == 4 || acting == 8) box.Bottom = py == box.Top ? py + 1 : py;

    // Crossing horizontally swaps the left and right grips (1↔2, 3↔4, 5↔6); crossing vertically
    // swaps top and bottom (1↔4, 2↔3, 7↔8).
    int next = grip;
    if (box.Right < box.Left) {
        static const int h[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
        next = h[next];
    }
    if (box.Bottom < box.Top) {
        static const int v[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
        next = v[next];
    }

    OrderRectCorners(box.Left, box.Top, box.Right, box.Bottom);
    if (keepAspect && r != 0.0) {
        // A box that crossed an edge gives back the same share on its other axis, so it keeps
        // the ratio and stays inside (one correction, bottom, top, right, left).
        const double ratio = r;  // width per height
        // Only the first overflowing edge is corrected, and the other axis gives back the same
        // share: with ratio 2 and the bottom 10 past the image, 20 is taken from the left or right
        // edge, whichever acting moves.
        if (box.Bottom > height) {
            const int32_t over = box.Bottom - height;
            box.Bottom = height;
            const int32_t dx = ViewRound(over * ratio);
            if (acting == 1 || acting == 4 || acting == 5) box.Left += dx; else box.Right -= dx;
        } else if (box.Top < 0) {
            const int32_t over = -box.Top;
            box.Top = 0;
            const int32_t dx = ViewRound(over * ratio);
            if (acting == 1 || acting == 4 || acting == 5) box.Left += dx; else box.Right -= dx;
        } else if (box.Right > width) {
            const int32_t over = box.Right - width;
            box.Right = width;
            const int32_t dy = ViewRound(over / ratio);
            if (acting == 1 || acting == 2 || acting == 7) box.Top += dy; else box.Bottom -= dy;
        } else if (box.Left < 0) {
            const int32_t over = -box.Left;
            box.Left = 0;
            const int32_t dy = ViewRound(over / ratio);
            if (acting == 1 || acting == 2 || acting == 7) box.Top += dy; else box.Bottom -= dy;
        }
    }
    // The final clamp and reorder hold the box inside the image whatever the ratio correction
    // left.
    box.Left = std::clamp(box.Left, 0, width);
    box.Right = std::clamp(box.Right, 0, width);
    box.Top = std::clamp(box.Top, 0, height);
    box.Bottom = std::clamp(box.Bottom, 0, height);
    OrderRectCorners(box.Left, box.Top, box.Right, box.Bottom);
    return next;
}

}  // namespace imaging
