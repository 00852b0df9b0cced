// Lines, shapes, fills, text and paths on device contexts, with the original's pixel rules:
// points name pixels; a line leaves out its last pixel; a filled area takes the pixels whose
// centres lie inside (so rectangles and ellipses exclude their right and bottom edges); one-pixel
// pens are never anti-aliased; the pen's mix mode (SetROP2) applies to pen and brush alike.
#include "platform/gdi_internal.h"
#include "platform/gui_session.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <optional>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plat {
namespace gdi {

namespace {

// Pixel classes of a drawing operation, later ones painted over earlier ones.
enum : uint8_t { kNone = 0, kBrush = 1, kPenGap = 2, kPen = 3 };

// A mark per device pixel of a box (clipped to the bitmap).
struct Mask {
    QRect box;
    std::vector<uint8_t> m;
    explicit Mask(const QRect& b) : box(b), m(static_cast<size_t>(std::max(0, b.width() * b.height())), 0) {}
    bool empty() const { return box.isEmpty(); }
    void Set(int x, int y, uint8_t v)
    {
        if (box.contains(x, y)) m[static_cast<size_t>((y - box.top()) * box.width() + (x - box.left()))] = v;
    }
    void Span(int y, int x0, int x1, uint8_t v)  // x1 exclusive
    {
        if (y < box.top() || y > box.bottom()) return;
        x0 = std::max(x0, box.left());
        x1 = std::min(x1, box.right() + 1);
        if (x0 >= x1) return;
        uint8_t* row = &m[static_cast<size_t>((y - box.top()) * box.width())];
        std::fill(row + (x0 - box.left()), row + (x1 - box.left()), v);
    }
    uint8_t Get(int x, int y) const
    {
        return box.contains(x, y) ? m[static_cast<size_t>((y - box.top()) * box.width() + (x - box.left()))] : 0;
    }
};

QRect BitmapRect(HDC dc)
{
    QSize s = DCSize(dc);
    return QRect(0, 0, s.width(), s.height());
}

// The bitmap grown by margin on every side: what a shape drawn with a pen reaching margin
// may touch of it.
QRectF BitmapKeep(HDC dc, double margin)
{
    return QRectF(BitmapRect(dc)).adjusted(-margin, -margin, margin, margin);
}

QRect BoundsOf(const std::vector<QPointF>& pts, int grow)
{
    if (pts.empty()) return QRect();
    double l = pts[0].x(), r = l, t = pts[0].y(), b = t;
    for (const auto& p : pts) {
        l = std::min(l, p.x());
        r = std::max(r, p.x());
        t = std::min(t, p.y());
        b = std::max(b, p.y());
    }
    // NaN coordinates (from a degenerate transform) count as 0.
    auto clampI = [](double v) { return std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, -1e8, 1e8)); };
    return QRect(QPoint(clampI(std::floor(l)) - grow, clampI(std::floor(t)) - grow),
                 QPoint(clampI(std::ceil(r)) + grow, clampI(std::ceil(b)) + grow));
}

// Scan conversion: pixel (x, y) is inside when its centre (x + 0.5, y + 0.5) is.
struct PolyEdge {
    double x0, y0, x1, y1;
    int dir;
};

std::vector<PolyEdge> PolygonEdges(const std::vector<std::vector<QPointF>>& polys)
{
    std::vector<PolyEdge> edges;
    for (const auto& poly : polys) {
        size_t n = poly.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            QPointF a = poly[i], b = poly[(i + 1) % n];
            if (a.y() == b.y()) continue;
            if (a.y() < b.y())
                edges.push_back({a.x(), a.y(), b.x(), b.y(), 1});
            else
                edges.push_back({b.x(), b.y(), a.x(), a.y(), -1});
        }
    }
    return edges;
}

// The inside pixels of row y as runs [x0, x1), left to right (runs may touch). xs is scratch.
template <class Fn>
void PolygonRowSpans(const std::vector<PolyEdge>& edges, int y, bool winding, std::vector<std::pair<double, int>>& xs,
                     Fn&& span)
{
    double cy = y + 0.5;
    xs.clear();
    for (const PolyEdge& e : edges) {
        if (cy < e.y0 || cy >= e.y1) continue;
        double x = e.x0 + (cy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        xs.emplace_back(x, e.dir);
    }
    if (xs.size() < 2) return;
    std::sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += winding ? xs[i].second : 1;
        bool inside = winding ? wind != 0 : (wind & 1) != 0;
        if (!inside) continue;
        // Pixels whose centre x + 0.5 lies in [xs[i], xs[i+1]).
        double a = std::ceil(xs[i].first - 0.5), b = std::ceil(xs[i + 1].first - 0.5);
        if (std::isnan(a) || std::isnan(b)) continue;
        a = std::clamp(a, -1e8, 1e8);
        b = std::clamp(b, -1e8, 1e8);
        span(static_cast<int>(a), static_cast<int>(b));
    }
}

void FillPolygons(Mask& mask, const std::vector<std::vector<QPointF>>& polys, bool winding, uint8_t v)
{
    if (mask.empty()) return;
    std::vector<PolyEdge> edges = PolygonEdges(polys);
    // Edges that cross no row centre of the mask take no part in any of its rows: a shape far
    // larger than the bitmap is looked at only where it crosses the bitmap's rows. The others
    // keep their order, so each row's crossings come out as before.
    const double firstRow = mask.box.top() + 0.5, lastRow = mask.box.bottom() + 0.5;
    edges.erase(std::remove_if(edges.begin(), edges.end(),
                               [&](const PolyEdge& e) { return e.y1 <= firstRow || e.y0 > lastRow; }),
                edges.end());
    if (edges.empty()) return;
    // Each row looks only at the edges that may cross it: a shape of many edges (a huge curve's
    // stroke, flattened finely near the bitmap) costs its edges and crossings, not edges times
    // rows. An edge's rows are found a row wider on either side than its ends give, the exact test
    // staying PolygonRowSpans'; a row's edges keep their order, so its crossings come out as before.
    const int top = mask.box.top(), bottom = mask.box.bottom();
    std::vector<int> first(edges.size()), last(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        const double f = std::floor(edges[i].y0 - 0.5) - 1, l = std::ceil(edges[i].y1 - 0.5) + 1;
        // An edge whose ends are not numbers is tested on every row, as it always was.
        first[i] = !(f > top) ? top : f > bottom ? bottom + 1 : static_cast<int>(f);
        last[i] = !(l < bottom) ? bottom : l < top ? top - 1 : static_cast<int>(l);
    }
    std::vector<uint32_t> order(edges.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return first[a] < first[b]; });
    std::vector<uint32_t> active;
    std::vector<PolyEdge> rowEdges;
    std::vector<std::pair<double, int>> xs;
    size_t next = 0;
    for (int y = top; y <= bottom; ++y) {
        const size_t had = active.size();
        while (next < order.size() && first[order[next]] <= y) active.push_back(order[next++]);
        bool changed = active.size() != had;
        if (changed) std::inplace_merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(had), active.end());
        const size_t kept = active.size();
        active.erase(std::remove_if(active.begin(), active.end(), [&](uint32_t i) { return last[i] < y; }), active.end());
        changed = changed || active.size() != kept;
        if (changed) {
            rowEdges.clear();
            for (uint32_t i : active) rowEdges.push_back(edges[i]);
        }
        PolygonRowSpans(rowEdges, y, winding, xs, [&](int a, int b) { mask.Span(y, a, b, v); });
    }
}

// Pixels whose centres lie inside the ellipse inscribed in box (continuous coordinates).
// The run [x0, x1) of row y inside the ellipse inscribed in box; false when the row misses it.
bool EllipseRowSpan(const QRectF& box, int y, int& x0, int& x1)
{
    double ry = box.height() / 2, rx = box.width() / 2;
    if (ry <= 0 || rx <= 0) return false;
    double dy = (y + 0.5 - box.center().y()) / ry;
    if (dy * dy > 1.0) return false;
    double half = rx * std::sqrt(1.0 - dy * dy);
    double a = std::ceil(box.center().x() - half - 0.5), b = std::floor(box.center().x() + half - 0.5) + 1;
    x0 = static_cast<int>(std::clamp(a, -1e8, 1e8));
    x1 = static_cast<int>(std::clamp(b, -1e8, 1e8));
    return true;
}

void FillEllipse(Mask& mask, const QRectF& box, uint8_t v)
{
    // The box's rows held to the mask's before they become ints: the box may lie far outside.
    const double top = std::clamp(std::floor(box.top()), double(mask.box.top()) - 1, double(mask.box.bottom()) + 1);
    const double bottom = std::clamp(std::ceil(box.bottom()), double(mask.box.top()) - 1, double(mask.box.bottom()) + 1);
    for (int y = std::max(mask.box.top(), static_cast<int>(top)); y <= std::min(mask.box.bottom(), static_cast<int>(bottom));
         ++y) {
        int a, b;
        if (EllipseRowSpan(box, y, a, b)) mask.Span(y, a, b, v);
    }
}

// Whether the pixels of box lie inside the ellipse inscribed in shape and at least `band` from
// its curve, so that an outline of the curve no wider than band leaves them alone. The ellipse of
// the same centre scaled by k = 1 - band / (smaller radius), widened by a disc of radius band,
// stays within the ellipse; box is tested against that smaller ellipse, which holds it when it
// holds its four corners.
bool InsideEllipseBand(const QRectF& shape, double band, const QRect& box)
{
    const double rx = shape.width() / 2, ry = shape.height() / 2;
    const double k = 1 - band / std::min(rx, ry);
    if (!(k > 0)) return false;
    const double cx = shape.center().x(), cy = shape.center().y();
    for (double x : {double(box.left()), double(box.right()) + 1})
        for (double y : {double(box.top()), double(box.bottom()) + 1}) {
            const double u = (x - cx) / (rx * k), w = (y - cy) / (ry * k);
            if (!(u * u + w * w < 1)) return false;
        }
    return true;
}

// The outline of a shape filled in `shape` (value v): pixels of v with a 4-neighbour outside
// (outside the shape's box counts as outside). Row by row on the marks themselves, a few
// operations a pixel: a shape covering the whole bitmap is met once per drawing call.
void MarkBoundary(Mask& mask, const Mask& shape, uint8_t v)
{
    const QRect& b = shape.box;
    if (b.isEmpty()) return;
    const int w = b.width(), h = b.height();
    std::vector<uint8_t> edge(static_cast<size_t>(w));
    for (int j = 0; j < h; ++j) {
        const uint8_t* row = shape.m.data() + static_cast<size_t>(j) * static_cast<size_t>(w);
        const int y = b.top() + j;
        uint8_t* e = edge.data();
        if (j > 0 && j < h - 1 && w >= 3 && std::memchr(row, 0, static_cast<size_t>(w)) == nullptr &&
            std::memchr(row - w, 0, static_cast<size_t>(w)) == nullptr &&
            std::memchr(row + w, 0, static_cast<size_t>(w)) == nullptr) {
            // A row inside the shape with whole rows of it above and below (a shape larger than the
            // bitmap meets many): only its two end pixels touch the outside.
            mask.Set(b.left(), y, v);
            mask.Set(b.left() + w - 1, y, v);
            continue;
        }
        if (j == 0 || j == h - 1 || w < 3) {
            // A pixel of the first or last row has a neighbour outside; so has one of a box of
            // fewer than three columns.
            for (int i = 0; i < w; ++i) e[i] = row[i] != 0;
        } else {
            const uint8_t* up = row - w;
            const uint8_t* down = row + w;
            e[0] = row[0] != 0;
            e[w - 1] = row[w - 1] != 0;
            for (int i = 1; i < w - 1; ++i)
                e[i] = static_cast<uint8_t>((row[i] != 0) & ((row[i - 1] == 0) | (row[i + 1] == 0) | (up[i] == 0) | (down[i] == 0)));
        }
        if (mask.box == b) {
            uint8_t* out = mask.m.data() + static_cast<size_t>(j) * static_cast<size_t>(w);
            for (int i = 0; i < w; ++i) out[i] = e[i] ? v : out[i];
        } else {
            for (int i = 0; i < w; ++i)
                if (e[i]) mask.Set(b.left() + i, y, v);
        }
    }
}

const std::vector<int>& DashPattern(int style)
{
    static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
        alternate{1, 1}, solid{};
    switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    case PS_ALTERNATE: return alternate;
    default: return solid;
    }
}

bool IsThin(const PenObj* pen) { return pen->width <= 1; }

// One-pixel line from a to b without b (Bresenham), styled by the pen.
struct ThinLiner {
    Mask& mask;
    const std::vector<int>& pattern;
    int patIndex = 0;
    int patLeft = 0;

    ThinLiner(Mask& m, int style) : mask(m), pattern(DashPattern(style))
    {
        if (!pattern.empty()) patLeft = pattern[0];
    }
    uint8_t Next()
    {
        if (pattern.empty()) return kPen;
        uint8_t v = (patIndex % 2 == 0) ? kPen : kPenGap;
        if (--patLeft == 0) {
            patIndex = (patIndex + 1) % static_cast<int>(pattern.size());
            patLeft = pattern[static_cast<size_t>(patIndex)];
        }
        return v;
    }
    // Moves the dash pattern on by n pixels.
    void Skip(int64_t n)
    {
        if (pattern.empty() || n <= 0) return;
        int64_t total = 0;
        for (int len : pattern) total += len;
        for (n %= total; n > 0; --n) Next();
    }
    // Only the steps inside the mask are walked; the pattern moves on over the others, so that
    // the dashes stay where a full walk puts them.
    void Line(QPoint a, QPoint b)
    {
        const int64_t dx = std::abs(int64_t{b.x()} - a.x()), dy = std::abs(int64_t{b.y()} - a.y());
        const int64_t steps = std::max(dx, dy);
        if (steps > kMaxLineSteps) return;
        int64_t done = 0;
        WalkLineInside(a.x(), a.y(), b.x(), b.y(), mask.box.left(), mask.box.top(), mask.box.right(),
                       mask.box.bottom(), [this, &done](int64_t i, int64_t x, int64_t y) {
                           Skip(i - done);
                           mask.Set(static_cast<int>(x), static_cast<int>(y), Next());
                           done = i + 1;
                       });
        Skip(steps - done);
    }
};

QPainterPath PolylinePath(const std::vector<QPointF>& pts, bool closed)
{
    QPainterPath path;
    if (pts.empty()) return path;
    path.moveTo(pts[0] + QPointF(0.5, 0.5));
    for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i] + QPointF(0.5, 0.5));
    if (closed) path.closeSubpath();
    return path;
}

// Whether a shape spanning `extent` reaches far beyond `keep` (by many times keep's size): only
// such shapes have their curves cut down to what lies near keep, so that every ordinary shape is
// flattened exactly as before.
bool FarBeyond(const QRectF& extent, const QRectF& keep)
{
    const double grow = 8 * std::max(keep.width(), keep.height()) + 4096;
    return !(extent.left() >= keep.left() - grow && extent.top() >= keep.top() - grow &&
             extent.right() <= keep.right() + grow && extent.bottom() <= keep.bottom() + grow);
}

// Adds the cubic p0..p3 (p0 is the path's current point) to out: a piece whose control points'
// box misses keep becomes its chord (curve and chord both lie in that box, so nothing within keep
// changes for a fill or, keep being wide enough, for a stroke), and a piece crossing keep is
// halved until it is no larger than keep. A curve's pieces thus follow what of it lies near keep.
void AddNearCubic(QPainterPath& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, const QRectF& keep, double big,
                  int depth)
{
    const double l = std::min({p0.x(), p1.x(), p2.x(), p3.x()}), r = std::max({p0.x(), p1.x(), p2.x(), p3.x()});
    const double t = std::min({p0.y(), p1.y(), p2.y(), p3.y()}), b = std::max({p0.y(), p1.y(), p2.y(), p3.y()});
    if (r < keep.left() || l > keep.right() || b < keep.top() || t > keep.bottom()) {
        out.lineTo(p3);
        return;
    }
    if (depth >= 60 || (r - l <= big && b - t <= big) || !(r - l < 1e300 && b - t < 1e300)) {
        out.cubicTo(p1, p2, p3);
        return;
    }
    const QPointF m01 = (p0 + p1) / 2, m12 = (p1 + p2) / 2, m23 = (p2 + p3) / 2;
    const QPointF a = (m01 + m12) / 2, c = (m12 + m23) / 2, mid = (a + c) / 2;
    AddNearCubic(out, p0, m01, a, mid, keep, big, depth + 1);
    AddNearCubic(out, mid, c, m23, p3, keep, big, depth + 1);
}

// The path with its curves cut down to what lies near keep (see AddNearCubic); lines stay.
// Without halving, only the curves whose control points lie away from keep become chords, and
// every other curve stays as it is.
QPainterPath NearPart(const QPainterPath& path, const QRectF& keep, bool halve = true)
{
    QPainterPath out;
    const double big = halve ? std::max(keep.width(), keep.height()) : std::numeric_limits<double>::infinity();
    QPointF cur;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (e.isMoveTo()) {
            out.moveTo(e);
            cur = e;
        } else if (e.isLineTo()) {
            out.lineTo(e);
            cur = e;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            AddNearCubic(out, cur, e, c2, end, keep, big, 0);
            cur = end;
            i += 2;
        }
    }
    out.setFillRule(path.fillRule());
    return out;
}

// The path as it is, or cut down to what lies near keep when it reaches far beyond it.
QPainterPath NearPartIfHuge(const QPainterPath& path, const QRectF& keep)
{
    return FarBeyond(path.controlPointRect(), keep) ? NearPart(path, keep) : path;
}

// Whether the box of points misses keep.
bool Away(std::initializer_list<QPointF> pts, const QRectF& keep)
{
    double l = std::numeric_limits<double>::infinity(), r = -l, t = l, b = -l;
    for (const QPointF& p : pts) {
        l = std::min(l, p.x()), r = std::max(r, p.x());
        t = std::min(t, p.y()), b = std::max(b, p.y());
    }
    return r < keep.left() || l > keep.right() || b < keep.top() || t > keep.bottom();
}

// Walks the n pieces of a line, calling take(i, fresh) for each piece i that is not away(i);
// fresh says a run of such pieces starts there. A closed line is walked from just after a piece
// left out, so that no join near what is kept falls at the walk's start.
template <class AwayFn, class TakeFn>
void WalkNearPieces(size_t n, bool closed, AwayFn&& away, TakeFn&& take)
{
    size_t first = 0;
    if (closed)
        for (size_t i = 0; i < n; ++i)
            if (away(i)) {
                first = i + 1;
                break;
            }
    bool open = false;
    for (size_t j = first; j < first + n; ++j) {
        const size_t i = j % n;
        if (away(i)) {
            open = false;
            continue;
        }
        take(i, !open);
        open = true;
    }
}

// The segments of a line (its points moved by shift) that come near keep, as a path: a
// segment wholly away from keep is left out, so that a line far larger than the bitmap is
// stroked or widened only along what lies near it. Stroked with a pen reaching less far than
// keep's margin, the segments left out mark nothing there, and the joins and caps at the cuts,
// on points as far away, mark nothing either.
QPainterPath NearSegments(const std::vector<QPointF>& pts, bool closed, const QRectF& keep, QPointF shift)
{
    QPainterPath path;
    const size_t n = pts.size();
    if (n < 2) return path;
    WalkNearPieces(
        closed ? n : n - 1, closed, [&](size_t i) { return Away({pts[i] + shift, pts[(i + 1) % n] + shift}, keep); },
        [&](size_t i, bool fresh) {
            if (fresh) path.moveTo(pts[i] + shift);
            path.lineTo(pts[(i + 1) % n] + shift);
        });
    return path;
}

// The lines and curves of a path that come near keep, as NearSegments keeps a line's segments:
// the pieces kept are the path's own, so what they stroke near keep is what the whole path
// strokes there. A figure ending where it starts is closed, as the stroker takes it.
QPainterPath NearElements(const QPainterPath& path, const QRectF& keep)
{
    struct Piece {
        QPointF from, c1, c2, to;
        bool curve;
    };
    QPainterPath out;
    std::vector<Piece> pieces;
    auto flush = [&] {
        if (pieces.empty()) return;
        const bool closed = pieces.front().from == pieces.back().to;
        WalkNearPieces(
            pieces.size(), closed,
            [&](size_t i) {
                const Piece& p = pieces[i];
                return p.curve ? Away({p.from, p.c1, p.c2, p.to}, keep) : Away({p.from, p.to}, keep);
            },
            [&](size_t i, bool fresh) {
                const Piece& p = pieces[i];
                if (fresh) out.moveTo(p.from);
                if (p.curve)
                    out.cubicTo(p.c1, p.c2, p.to);
                else
                    out.lineTo(p.to);
            });
        pieces.clear();
    };
    QPointF cur;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        if (e.isMoveTo()) {
            flush();
            cur = e;
        } else if (e.isLineTo()) {
            pieces.push_back({cur, QPointF(), QPointF(), e, false});
            cur = e;
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            pieces.push_back({cur, e, c2, end, true});
            cur = end;
            i += 2;
        }
    }
    flush();
    out.setFillRule(path.fillRule());
    return out;
}

// Thick pens: the stroke outline of the path (in pixel-centre coordinates) filled. nearOnly
// says the path holds only the segments near the mask already (see NearSegments).
void StrokeThick(Mask& mask, const QPainterPath& path, const PenObj* pen, uint8_t v, bool nearOnly = false)
{
    if (mask.empty()) return;
    // Away from the mask by more than the pen's reach (a miter reaches at most twice the half width).
    const QRectF keep = QRectF(mask.box).adjusted(-2.0 * pen->width - 4, -2.0 * pen->width - 4, 2.0 * pen->width + 4,
                                                  2.0 * pen->width + 4);
    QPainterPathStroker stroker;
    stroker.setWidth(pen->width);
    stroker.setCapStyle(pen->endCap == PS_ENDCAP_FLAT     ? Qt::FlatCap
                        : pen->endCap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                                                          : Qt::RoundCap);
    stroker.setJoinStyle(pen->join == PS_JOIN_BEVEL   ? Qt::BevelJoin
                         : pen->join == PS_JOIN_MITER ? Qt::MiterJoin
                                                      : Qt::RoundJoin);
    std::vector<std::vector<QPointF>> polys;
    if (!nearOnly && !FarBeyond(path.controlPointRect(), keep)) {
        for (const QPolygonF& poly : stroker.createStroke(path).toFillPolygons()) polys.emplace_back(poly.begin(), poly.end());
        FillPolygons(mask, polys, true, v);
        return;
    }
    // Only the pieces near the mask are stroked: a huge curve's stroke is built from the few that
    // may show. The outline's curves (joins and caps as wide as the pen) lying away from the mask
    // become chords, which cross its rows on the same side of it, and each of its figures is
    // filled on its own: the same pixels from far fewer edges.
    const QPainterPath cut = nearOnly ? path : NearElements(NearPart(path, keep), keep);
    const QPainterPath outline = NearPart(stroker.createStroke(cut), QRectF(mask.box).adjusted(-4, -4, 4, 4), false);
    for (const QPolygonF& poly : outline.toSubpathPolygons()) polys.emplace_back(poly.begin(), poly.end());
    FillPolygons(mask, polys, true, v);
}

// Strokes polylines (device coordinates) with the DC's pen.
void StrokePolylines(Mask& mask, const std::vector<std::vector<QPointF>>& lines, const std::vector<bool>& closed,
                     const PenObj* pen)
{
    if (pen->style == PS_NULL) return;
    if (IsThin(pen)) {
        ThinLiner liner(mask, pen->style);
        for (size_t k = 0; k < lines.size(); ++k) {
            const auto& pts = lines[k];
            if (pts.empty()) continue;
            auto rp = [](const QPointF& p) { return QPoint(static_cast<int>(std::lround(std::clamp(p.x(), -1e9, 1e9))),
                                                           static_cast<int>(std::lround(std::clamp(p.y(), -1e9, 1e9)))); };
            for (size_t i = 0; i + 1 < pts.size(); ++i) liner.Line(rp(pts[i]), rp(pts[i + 1]));
            if (closed[k] && pts.size() > 1) liner.Line(rp(pts.back()), rp(pts.front()));
        }
        return;
    }
    const double reach = 2.0 * pen->width + 4;
    const QRectF keep = QRectF(mask.box).adjusted(-reach, -reach, reach, reach);
    for (size_t k = 0; k < lines.size(); ++k) {
        const auto& pts = lines[k];
        if (pts.size() < 2 || !FarBeyond(QRectF(BoundsOf(pts, 0)), keep)) {
            StrokeThick(mask, PolylinePath(pts, closed[k]), pen, kPen);
            continue;
        }
        StrokeThick(mask, NearSegments(pts, closed[k], keep, QPointF(0.5, 0.5)), pen, kPen, true);
    }
}

// Paints the marked pixels: pen pixels in the pen colour, gaps of styled pens in the background
// colour (opaque background mode only), brush pixels by the brush; all through the mix mode
// when useRop.
// The colour a marked pixel takes, or false where it stays as it is.
inline bool MarkColor(uint8_t v, const DCState& s, const BrushObj* brush, uint32_t penRgb, uint32_t bkRgb,
                      uint32_t brushRgb, int x, int y, uint32_t& src)
{
    if (v == kPen) {
        src = penRgb;
    } else if (v == kPenGap) {
        if (s.bkMode != OPAQUE) return false;
        src = bkRgb;
    } else {
        if (brush == nullptr || brush->style == BS_NULL) return false;
        if (brush->style == BS_HATCHED && !HatchOn(brush->hatch, x - s.brushOrigin.X, y - s.brushOrigin.Y)) {
            if (s.bkMode != OPAQUE) return false;
            src = bkRgb;
        } else {
            src = brushRgb;
        }
    }
    return true;
}

// The end of the run of v in row[from, to): eight marks are compared at a time.
inline int RunEnd(const uint8_t* row, int from, int to, uint8_t v)
{
    int j = from;
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t all = 0x0101010101010101ull * v;
        for (; to - j >= 8; j += 8) {
            uint64_t word;
            std::memcpy(&word, row + j, 8);
            if (const uint64_t other = word ^ all; other != 0) return j + std::countr_zero(other) / 8;
        }
    }
    while (j < to && row[j] == v) ++j;
    return j;
}

// Apply straight on the rows of a 24- or 32-bit DIB without colour masks, when there is no clip
// or a rectangular one: the pixels a PaintTarget would commit, without its copies. Unchanged
// pixels are left alone (a 32-bit pixel's fourth byte with them). False when it does not apply.
bool ApplyDirect(HDC dc, const Mask& mask, const PenObj* pen, const BrushObj* brush, bool useRop)
{
    DibBitmap* dib = DCBitmap(dc);
    // Under a paint batch the paint target draws on the batch's copy without copies of its own.
    if (dib == nullptr || (dib->bitCount != 24 && dib->bitCount != 32) ||
        (dib->masks[0] | dib->masks[1] | dib->masks[2]) != 0 || dib->shadow != nullptr)
        return false;
    const DCState& s = dc->s;
    QRect r = mask.box.intersected(QRect(0, 0, dib->width, dib->height));
    if (s.hasClip) {
        if (s.clip.rectCount() > 1) return false;
        r = r.intersected(s.clip.boundingRect());
    }
    if (r.isEmpty()) return true;
    const int rop = useRop ? s.rop2 : R2_COPYPEN;
    const uint32_t penRgb = pen ? RefToRgb(pen->color) : 0;
    const uint32_t bkRgb = RefToRgb(s.bkColor);
    const uint32_t brushRgb = brush ? RefToRgb(brush->color) : 0;
    const int bpp = dib->bitCount / 8;
    const int left = mask.box.left();
    if (rop == R2_COPYPEN && bpp == 3 && (brush == nullptr || brush->style != BS_HATCHED)) {
        // Plain copies: each mark class has one colour, or none.
        bool on[4] = {false, false, false, false};
        uint32_t col[4] = {0, 0, 0, 0};
        for (uint8_t v = kBrush; v <= kPen; ++v) on[v] = MarkColor(v, s, brush, penRgb, bkRgb, brushRgb, 0, 0, col[v]);
        // A row of each class's colour, copied a run of marks at a time: a shape covering the
        // bitmap is a few copies a row.
        const int w = r.width();
        std::vector<uint8_t> rows[4];
        for (uint8_t v = kBrush; v <= kPen; ++v) {
            if (!on[v]) continue;
            rows[v].resize(static_cast<size_t>(w) * 3);
            for (int i = 0; i < w; ++i) {
                rows[v][static_cast<size_t>(i) * 3] = static_cast<uint8_t>(col[v]);
                rows[v][static_cast<size_t>(i) * 3 + 1] = static_cast<uint8_t>(col[v] >> 8);
                rows[v][static_cast<size_t>(i) * 3 + 2] = static_cast<uint8_t>(col[v] >> 16);
            }
        }
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const uint8_t* mrow = mask.m.data() + static_cast<size_t>(y - mask.box.top()) * static_cast<size_t>(mask.box.width()) +
                                  (r.left() - left);
            uint8_t* px = dib->Row(y) + static_cast<intptr_t>(r.left()) * 3;
            for (int i = 0; i < w;) {
                const uint8_t v = mrow[i];
                const int j = RunEnd(mrow, i + 1, w, v);
                if (on[v]) std::memcpy(px + static_cast<size_t>(i) * 3, rows[v].data(), static_cast<size_t>(j - i) * 3);
                i = j;
            }
        }
        dib->Touched(r);
        return true;
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uint8_t* mrow = mask.m.data() + static_cast<size_t>(y - mask.box.top()) * static_cast<size_t>(mask.box.width());
        uint8_t* px = dib->Row(y) + static_cast<intptr_t>(r.left()) * bpp;
        for (int x = r.left(); x <= r.right(); ++x, px += bpp) {
            const uint8_t v = mrow[x - left];
            uint32_t src;
            if (v == kNone || !MarkColor(v, s, brush, penRgb, bkRgb, brushRgb, x, y, src)) continue;
            const uint32_t dst = (uint32_t{px[2]} << 16) | (uint32_t{px[1]} << 8) | px[0];
            const uint32_t out = (rop == R2_COPYPEN ? src : ApplyRop2(rop, src, dst)) & 0xFFFFFF;
            if (out == dst) continue;
            px[0] = static_cast<uint8_t>(out);
            px[1] = static_cast<uint8_t>(out >> 8);
            px[2] = static_cast<uint8_t>(out >> 16);
            if (bpp == 4) px[3] = 0;
        }
    }
    dib->Touched(r);
    return true;
}

void Apply(HDC dc, const Mask& mask, const PenObj* pen, const BrushObj* brush, bool useRop)
{
    if (mask.empty()) return;
    if (ApplyDirect(dc, mask, pen, brush, useRop)) return;
    PaintTarget target(dc, mask.box);
    if (target.IsEmpty()) return;
    const DCState& s = dc->s;
    const int rop = useRop ? s.rop2 : R2_COPYPEN;
    const uint32_t penRgb = pen ? RefToRgb(pen->color) : 0;
    const uint32_t bkRgb = RefToRgb(s.bkColor);
    const QPoint o = target.Origin();
    QImage& img = target.Image();
    const QRect tr = target.Rect();
    // The target lies inside the mask's box (both are clipped to the bitmap; the target also to
    // the clip region's bounds).
    const uint32_t brushRgb = brush ? RefToRgb(brush->color) : 0;
    for (int y = tr.top(); y <= tr.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y - o.y()));
        const uint8_t* mrow = mask.m.data() + static_cast<size_t>(y - mask.box.top()) * static_cast<size_t>(mask.box.width());
        const int left = mask.box.left();
        for (int x = tr.left(); x <= tr.right(); ++x) {
            uint8_t v = mrow[x - left];
            if (v == kNone) continue;
            uint32_t& px = line[x - o.x()];
            uint32_t dst = px & 0xFFFFFF;
            uint32_t src;
            if (!MarkColor(v, s, brush, penRgb, bkRgb, brushRgb, x, y, src)) continue;
            px = 0xFF000000u | (rop == R2_COPYPEN ? src : ApplyRop2(rop, src, dst));
        }
    }
    target.Commit();
}

QPointF Xf(HDC dc, double x, double y)
{
    return DCWorldTransform(dc).map(QPointF(x, y));
}

bool AxisAligned(HDC dc)
{
    QTransform t = DCWorldTransform(dc);
    return t.m12() == 0 && t.m21() == 0;
}

// The device pixel box of a logical rectangle: right and bottom edges excluded, except in
// GM_ADVANCED where they are included. Only for axis-aligned transforms.
QRect DeviceBox(HDC dc, int l, int t, int r, int b)
{
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    // Held to half the int range, the box's width and height stay ints; so far out, edges lie
    // outside any bitmap.
    constexpr int kFar = std::numeric_limits<int>::max() / 2;
    l = std::clamp(l, -kFar, kFar), r = std::clamp(r, -kFar, kFar);
    t = std::clamp(t, -kFar, kFar), b = std::clamp(b, -kFar, kFar);
    QTransform tf = DCWorldTransform(dc);
    if (dc->s.graphicsMode != GM_ADVANCED) return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
    QPointF p0 = tf.map(QPointF(l, t)), p1 = tf.map(QPointF(r, b));
    auto whole = [](double v) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(std::round(v), -double(kFar), double(kFar))) : 0;
    };
    int x0 = whole(std::min(p0.x(), p1.x())), x1 = whole(std::max(p0.x(), p1.x()));
    int y0 = whole(std::min(p0.y(), p1.y())), y1 = whole(std::max(p0.y(), p1.y()));
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

std::vector<QPointF> RectCorners(HDC dc, int l, int t, int r, int b)
{
    return {Xf(dc, l, t), Xf(dc, r, t), Xf(dc, r, b), Xf(dc, l, b)};
}

void AddToPath(HDC dc, const std::vector<QPointF>& pts, bool closed)
{
    if (pts.empty()) return;
    PathFigure fig;
    fig.points = pts;
    fig.closed = closed;
    dc->path.push_back(std::move(fig));
}

QFont MakeFont(const FontObj* f, int bitCount)
{
    const LOGFONTW& lf = f->log;
    QFont font(QString::fromUtf16(lf.lfFaceName));
    // In 64 bits: the magnitude of INT_MIN does not fit an int.
    const int h = lf.lfHeight == 0 ? 16 : static_cast<int>(std::min<int64_t>(std::abs(int64_t{lf.lfHeight}), 4000));
    // A positive height is the cell height: the character height is then about 80 % of it.
    font.setPixelSize(lf.lfHeight > 0 ? std::max(1, h * 4 / 5) : h);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(lf.lfWeight == 0 ? 400 : lf.lfWeight, 100, 900)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    if (bitCount <= 8 || lf.lfQuality == NONANTIALIASED_QUALITY) font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// A realised font and its metrics. Building a QFont and its metrics costs far more than drawing one
// character, and text controls draw character by character, so the last few realisations are kept.
// Keyed by the logical font's contents (not the handle, which may be reused after deletion).
struct RealisedFont {
    LOGFONTW log{};
    bool noAntialias = false;
    QFont font;
    QFontMetricsF metrics{QFont()};
    double ascent = 0, descent = 0;  // the metrics' (asking them finds the font engine each time)
    bool blankInk = false;  // underline or strike-out: blanks still leave ink
    std::vector<std::pair<char16_t, double>> advances;  // single characters past Latin-1 measured so far
    std::array<double, 256> latinAdvances;              // Latin-1 ones; negative: not measured yet
    // Characters that shape to one glyph of the font itself, at the pen position: drawn from
    // their glyph index without shaping. Latin-1 in a table, others in a short list.
    // kBlank: a glyph without ink (a space), which drawing changes no pixel with.
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu, kShaped = 0xFFFFFFFEu, kBlank = 0xFFFFFFFDu;
    QRawFont raw;
    bool rawTried = false;
    std::array<uint32_t, 256> latinGlyphs;
    std::vector<std::pair<char16_t, uint32_t>> otherGlyphs;
    // Whole strings drawn without a spacing array (labels, measures): their glyphs and pen
    // offsets as shaping placed them, or no glyphs when drawing takes more than one run of this
    // font along the baseline.
    struct Shaped {
        QList<quint32> glyphs;
        QList<double> xs;
    };
    std::unordered_map<std::u16string, Shaped> shaped;

    // Shaping even one character costs more than drawing it, and an advance never changes.
    // Strings measured and shaped so far; cleared when full. Views draw the same labels frame
    // after frame.
    static constexpr size_t kStrings = 2048;
    std::unordered_map<std::u16string, double> stringAdvances;

    double Advance(const char16_t* text, int count)
    {
        if (count != 1 || QChar::isSurrogate(text[0])) {
            if (count <= 1 || count > 256) return metrics.horizontalAdvance(QString::fromUtf16(text, count));
            std::u16string key(text, static_cast<size_t>(count));
            if (auto it = stringAdvances.find(key); it != stringAdvances.end()) return it->second;
            const double adv = metrics.horizontalAdvance(QString::fromUtf16(text, count));
            if (stringAdvances.size() >= kStrings) stringAdvances.clear();
            stringAdvances.emplace(std::move(key), adv);
            return adv;
        }
        if (text[0] < 256) {
            double& slot = latinAdvances[text[0]];
            if (slot < 0) slot = metrics.horizontalAdvance(QString::fromUtf16(text, 1));
            return slot;
        }
        for (const auto& [ch, adv] : advances)
            if (ch == text[0]) return adv;
        const double adv = metrics.horizontalAdvance(QString::fromUtf16(text, 1));
        if (advances.size() < 256) advances.emplace_back(text[0], adv);
        return adv;
    }

    // The glyph that drawing ch alone puts at the pen position, or kShaped when drawing it takes
    // more than that (another font for a character this one lacks, several glyphs, an offset).
    uint32_t Glyph(char16_t ch)
    {
        uint32_t* slot = nullptr;
        if (ch < 256) {
            slot = &latinGlyphs[ch];
            if (*slot != kUnknown) return *slot;
        } else {
            for (const auto& [c, g] : otherGlyphs)
                if (c == ch) return g;
        }
        const uint32_t g = ShapeOne(ch);
        if (slot != nullptr)
            *slot = g;
        else if (otherGlyphs.size() < 1024)
            otherGlyphs.emplace_back(ch, g);
        return g;
    }

    const Shaped& ShapeString(const char16_t* text, int count)
    {
        std::u16string key(text, static_cast<size_t>(count));
        if (auto it = shaped.find(key); it != shaped.end()) return it->second;
        if (shaped.size() >= kStrings) shaped.clear();
        Shaped e;
        ShapeInto(key, e);
        return shaped.emplace(std::move(key), std::move(e)).first->second;
    }

    void ShapeInto(const std::u16string& text, Shaped& e)
    {
        if (!rawTried) {
            rawTried = true;
            raw = QRawFont::fromFont(font);
        }
        // Left-to-right text without controls only: bidirectional reordering and tabs are
        // left to drawText.
        for (char16_t ch : text)
            if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch >= 0x0590) return;
        if (!raw.isValid()) return;
        QTextLayout layout(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || !(runs[0].rawFont() == raw)) return;
        const QList<QPointF> positions = runs[0].positions();
        const QList<quint32> glyphs = runs[0].glyphIndexes();
        if (glyphs.size() != positions.size() || glyphs.isEmpty()) return;
        QList<double> xs;
        for (const QPointF& p : positions) {
            if (p.y() != line.ascent()) return;
            xs.push_back(p.x());
        }
        e.glyphs = glyphs;
        e.xs = std::move(xs);
    }

    uint32_t ShapeOne(char16_t ch)
    {
        if (!rawTried) {
            rawTried = true;
            raw = QRawFont::fromFont(font);
        }
        if (!raw.isValid() || QChar::isSurrogate(ch) || !raw.supportsCharacter(QChar(ch))) return kShaped;
        // Shape it as drawing it would, and take the glyph only when that gives one glyph of this
        // very font with no offset.
        QTextLayout layout(QString(QChar(ch)), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1 || !(runs[0].rawFont() == raw)) return kShaped;
        if (runs[0].positions()[0].x() != 0) return kShaped;
        const QList<quint32> cmap = raw.glyphIndexesForString(QString(QChar(ch)));
        if (cmap.size() != 1 || cmap[0] != runs[0].glyphIndexes()[0] || cmap[0] == 0) return kShaped;
        if (raw.pathForGlyph(cmap[0]).isEmpty()) {
            const QImage alpha = raw.alphaMapForGlyph(cmap[0], QRawFont::PixelAntialiasing);
            bool ink = false;
            for (int y = 0; y < alpha.height() && !ink; ++y)
                for (int x = 0; x < alpha.width() && !ink; ++x) ink = qAlpha(alpha.pixel(x, y)) != 0 || (alpha.pixel(x, y) & 0xFFFFFF) != 0;
            if (!ink) return kBlank;
        }
        return cmap[0];
    }

    // The box about the pen position that drawing a glyph may ink, as the font gives it. Recent
    // glyphs' boxes are kept a slot per glyph number's low byte: asked for every character of
    // every call, they cost a table read, not a hash lookup.
    struct InkSlot {
        uint32_t glyph = UINT32_MAX;
        QRectF bounds;
    };
    std::array<InkSlot, 256> inkBounds;
    const QRectF& InkBounds(uint32_t glyph)
    {
        InkSlot& slot = inkBounds[glyph & 255];
        if (slot.glyph != glyph) {
            slot.bounds = raw.boundingRect(glyph);
            slot.glyph = glyph;
        }
        return slot.bounds;
    }

    // How many pixels past a glyph's ink box, rounded out, drawing it may ink: none where the
    // smoothing keeps to the outline, more where it spreads (subpixel filters). Found once, by
    // drawing a few glyphs on a 32-bit image as text is drawn; a pixel more when any spread.
    int inkSpread = -1;
    int InkSpread()
    {
        if (inkSpread >= 0) return inkSpread;
        inkSpread = 1;
        int spread = 0;
        for (char16_t ch : std::u16string_view(u"W@gjf|")) {
            const uint32_t g = Glyph(ch);
            if (g == kShaped || g == kBlank) continue;
            const QRectF bounds = InkBounds(g);
            if (!(bounds.width() > 0 && bounds.height() > 0 && bounds.width() < 1000 && bounds.height() < 1000))
                return inkSpread;
            for (double phase : {0.0, 0.3, 0.7}) {
                const QPointF pen(8 + phase - std::floor(bounds.left()), 8 - std::floor(bounds.top()));
                const QRect box = bounds.translated(pen).toAlignedRect();
                QImage image(box.right() + 9, box.bottom() + 9, QImage::Format_RGB32);
                image.fill(0xFFFFFFFFu);
                QPainter painter(&image);
                painter.setFont(font);
                painter.setPen(QColor(Qt::black));
                DrawRun(painter, {g}, {pen});
                painter.end();
                for (int y = 0; y < image.height(); ++y) {
                    const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
                    for (int x = 0; x < image.width(); ++x)
                        if (line[x] != 0xFFFFFFFFu)
                            spread = std::max({spread, box.left() - x, x - box.right(), box.top() - y,
                                               y - box.bottom()});
                }
            }
        }
        inkSpread = spread > 0 ? spread + 1 : 0;
        return inkSpread;
    }

    // Turned text is drawn unhinted: hinting fits stems to the pixel grid of the unturned glyph,
    // which turned pixels do not follow, and costs more than drawing (glyphs turned at each new
    // angle are rendered afresh).
    QFont turned;
    bool turnedMade = false;
    const QFont& Turned()
    {
        if (!turnedMade) {
            turned = font;
            turned.setHintingPreference(QFont::PreferNoHinting);
            turnedMade = true;
        }
        return turned;
    }

    void DrawRun(QPainter& painter, const QList<quint32>& glyphs, const QList<QPointF>& positions) const
    {
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
};

RealisedFont& Realise(const FontObj* f, int bitCount)
{
    constexpr size_t kSlots = 16;
    thread_local std::vector<RealisedFont> cache;
    thread_local size_t next = 0;
    if (cache.capacity() < kSlots) cache.reserve(kSlots);
    const bool noAA = bitCount <= 8;
    // The turn is the drawing's, not the font's (text is turned by the transform), and nothing
    // after the face name's end counts: turned labels at many angles share one realisation.
    LOGFONTW key = f->log;
    key.lfEscapement = 0;
    key.lfOrientation = 0;
    std::fill(std::find(std::begin(key.lfFaceName), std::end(key.lfFaceName), u'\0'), std::end(key.lfFaceName), u'\0');
    // Calls come in runs on one font: the last one found is asked first.
    thread_local size_t last = 0;
    auto matches = [&](const RealisedFont& r) {
        return r.noAntialias == noAA && std::memcmp(&r.log, &key, sizeof(LOGFONTW)) == 0;
    };
    if (last < cache.size() && matches(cache[last])) return cache[last];
    for (size_t i = 0; i < cache.size(); ++i)
        if (matches(cache[i])) {
            last = i;
            return cache[i];
        }
    RealisedFont r;
    r.latinGlyphs.fill(RealisedFont::kUnknown);
    r.latinAdvances.fill(-1.0);
    r.log = key;
    r.noAntialias = noAA;
    r.font = MakeFont(f, bitCount);
    r.metrics = QFontMetricsF(r.font);
    r.ascent = r.metrics.ascent();
    r.descent = r.metrics.descent();
    r.blankInk = f->log.lfUnderline != 0 || f->log.lfStrikeOut != 0;
    if (cache.size() < kSlots) {
        cache.push_back(std::move(r));
        last = cache.size() - 1;
        return cache.back();
    }
    RealisedFont& slot = cache[next];
    last = next;
    next = (next + 1) % kSlots;
    slot = std::move(r);
    return slot;
}

}  // namespace

// Strokes the given device-coordinate figures with the DC's pen (shared with paths).
void StrokeFigures(HDC dc, const std::vector<PathFigure>& figs)
{
    const PenObj* pen = dc->s.pen;
    if (pen->style == PS_NULL || figs.empty()) return;
    std::vector<QPointF> all;
    std::vector<std::vector<QPointF>> lines;
    std::vector<bool> closed;
    for (const auto& f : figs) {
        all.insert(all.end(), f.points.begin(), f.points.end());
        lines.push_back(f.points);
        closed.push_back(f.closed);
    }
    Mask mask(BoundsOf(all, pen->width + 2).intersected(BitmapRect(dc)));
    if (mask.empty()) return;
    StrokePolylines(mask, lines, closed, pen);
    Apply(dc, mask, pen, nullptr, true);
}

void FillFigures(HDC dc, const std::vector<PathFigure>& figs, bool stroke)
{
    std::vector<QPointF> all;
    std::vector<std::vector<QPointF>> polys;
    std::vector<bool> closed;
    for (const auto& f : figs) {
        all.insert(all.end(), f.points.begin(), f.points.end());
        polys.push_back(f.points);
        closed.push_back(true);
    }
    const PenObj* pen = dc->s.pen;
    Mask mask(BoundsOf(all, pen->width + 2).intersected(BitmapRect(dc)));
    if (mask.empty()) return;
    FillPolygons(mask, polys, dc->s.polyFillMode == WINDING, kBrush);
    if (stroke) StrokePolylines(mask, polys, closed, pen);
    Apply(dc, mask, pen, dc->s.brush, true);
}

namespace {

// A region from the runs of each row of box: rows(y, add) calls add(x0, x1) for the runs
// [x0, x1) of row y, left to right. Rows with the same runs share a band, so the cost follows
// the rows and runs, not the area.
template <class Rows>
QRegion RegionFromRows(const QRect& box, Rows&& rows)
{
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> prev, cur;  // runs [x0, x1) of the previous and current row
    size_t bandStart = 0;
    for (int y = box.top(); y <= box.bottom() + 1; ++y) {
        cur.clear();
        if (y <= box.bottom())
            rows(y, [&](int a, int b) {
                a = std::max(a, box.left());
                b = std::min(b, box.right() + 1);
                if (a >= b) return;
                if (!cur.empty() && a <= cur.back().second) cur.back().second = std::max(cur.back().second, b);
                else cur.emplace_back(a, b);
            });
        if (y > box.top() && cur == prev && y <= box.bottom()) {
            for (size_t i = bandStart; i < rects.size(); ++i) rects[i].setBottom(y);
        } else {
            bandStart = rects.size();
            for (const auto& r : cur) rects.emplace_back(QPoint(r.first, y), QPoint(r.second - 1, y));
        }
        prev.swap(cur);
    }
    QRegion rgn;
    if (!rects.empty()) rgn.setRects(rects.data(), static_cast<int>(rects.size()));
    return rgn;
}

}  // namespace

// Region of filled polygons, by the same pixel rule as Polygon.
QRegion PolygonRegion(const std::vector<std::vector<QPointF>>& polys, bool winding)
{
    std::vector<QPointF> all;
    for (const auto& p : polys) all.insert(all.end(), p.begin(), p.end());
    QRect box = BoundsOf(all, 1).intersected(QRect(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25));
    if (box.isEmpty() || static_cast<int64_t>(box.width()) * box.height() > (int64_t{1} << 28)) return QRegion();
    const std::vector<PolyEdge> edges = PolygonEdges(polys);
    // Every row looks at every edge: a tall box of many edges would take minutes.
    if (edges.empty() || static_cast<int64_t>(box.height()) * static_cast<int64_t>(edges.size()) > (int64_t{1} << 27))
        return QRegion();
    std::vector<std::pair<double, int>> xs;
    return RegionFromRows(box, [&](int y, auto&& add) { PolygonRowSpans(edges, y, winding, xs, add); });
}

// The union of polygons each filled on its own: a row's runs are those of every polygon that
// crosses it, merged, so a grid of hundreds of shapes is one sweep over the rows.
QRegion UnitedPolygonsRegion(const std::vector<std::vector<QPointF>>& polys, bool winding)
{
    struct Part {
        std::vector<PolyEdge> edges;
        double top, bottom;
    };
    std::vector<Part> parts;
    std::vector<QPointF> all;
    for (const auto& poly : polys) {
        Part part{PolygonEdges({poly}), 0, 0};
        if (part.edges.empty()) continue;
        part.top = part.edges[0].y0;
        part.bottom = part.edges[0].y1;
        for (const PolyEdge& e : part.edges) {
            part.top = std::min(part.top, e.y0);
            part.bottom = std::max(part.bottom, e.y1);
        }
        parts.push_back(std::move(part));
        all.insert(all.end(), poly.begin(), poly.end());
    }
    if (parts.empty()) return QRegion();
    QRect box = BoundsOf(all, 1).intersected(QRect(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25));
    if (box.isEmpty() || static_cast<int64_t>(box.width()) * box.height() > (int64_t{1} << 28)) return QRegion();
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.top < b.top; });
    std::vector<const Part*> active;
    std::vector<std::pair<double, int>> xs;
    std::vector<std::pair<int, int>> runs;
    size_t next = 0;
    return RegionFromRows(box, [&](int y, auto&& add) {
        const double cy = y + 0.5;
        while (next < parts.size() && parts[next].top <= cy) active.push_back(&parts[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Part* p) { return p->bottom <= cy; }),
                     active.end());
        runs.clear();
        for (const Part* p : active)
            PolygonRowSpans(p->edges, y, winding, xs, [&](int a, int b) { runs.emplace_back(a, b); });
        std::sort(runs.begin(), runs.end());
        for (const auto& r : runs) add(r.first, r.second);
    });
}

// Region of an ellipse, by the same pixel rule as Ellipse.
QRegion EllipseRegion(const QRect& box)
{
    if (box.isEmpty()) return QRegion();
    const QRectF shape(box.left(), box.top(), box.width(), box.height());
    return RegionFromRows(box, [&](int y, auto&& add) {
        int a, b;
        if (EllipseRowSpan(shape, y, a, b)) add(a, b);
    });
}

}  // namespace gdi

using namespace gdi;

BOOL MoveToEx(HDC dc, int x, int y, TPoint* previous)
{
    if (!IsLiveDC(dc)) return 0;
    if (previous) *previous = dc->s.position;
    dc->s.position = TPoint{x, y};
    if (dc->pathOpen) dc->path.push_back(PathFigure{{Xf(dc, x, y)}, false});
    return 1;
}

BOOL GetCurrentPositionEx(HDC dc, TPoint* point)
{
    if (!IsLiveDC(dc) || point == nullptr) return 0;
    *point = dc->s.position;
    return 1;
}

BOOL LineTo(HDC dc, int x, int y)
{
    if (!IsLiveDC(dc)) return 0;
    TPoint from = dc->s.position;
    dc->s.position = TPoint{x, y};
    if (dc->pathOpen) {
        if (dc->path.empty() || dc->path.back().closed) dc->path.push_back(PathFigure{{Xf(dc, from.X, from.Y)}, false});
        dc->path.back().points.push_back(Xf(dc, x, y));
        return 1;
    }
    StrokeFigures(dc, {PathFigure{{Xf(dc, from.X, from.Y), Xf(dc, x, y)}, false}});
    return 1;
}

BOOL Polyline(HDC dc, const TPoint* points, int count)
{
    if (!IsLiveDC(dc) || points == nullptr || count < 2) return 0;
    std::vector<QPointF> pts;
    for (int i = 0; i < count; ++i) pts.push_back(Xf(dc, points[i].X, points[i].Y));
    if (dc->pathOpen) {
        AddToPath(dc, pts, false);
        return 1;
    }
    StrokeFigures(dc, {PathFigure{pts, false}});
    return 1;
}

BOOL PolyBezierTo(HDC dc, const TPoint* points, DWORD count)
{
    if (!IsLiveDC(dc) || points == nullptr || count % 3 != 0) return 0;
    std::vector<QPointF> pts;
    QPointF cur = Xf(dc, dc->s.position.X, dc->s.position.Y);
    pts.push_back(cur);
    for (DWORD i = 0; i + 2 < count; i += 3) {
        QPointF c1 = Xf(dc, points[i].X, points[i].Y), c2 = Xf(dc, points[i + 1].X, points[i + 1].Y),
                e = Xf(dc, points[i + 2].X, points[i + 2].Y);
        QPainterPath bez(cur);
        bez.cubicTo(c1, c2, e);
        // Kept wide of the bitmap: the figure may be stroked or widened by a later pen.
        QPolygonF flat = NearPartIfHuge(bez, BitmapKeep(dc, 2.0 * dc->s.pen->width + 1024)).toSubpathPolygons().value(0);
        for (int k = 1; k < flat.size(); ++k) pts.push_back(flat[k]);
        cur = e;
    }
    if (count > 0) dc->s.position = points[count - 1];
    if (dc->pathOpen) {
        if (dc->path.empty() || dc->path.back().closed) dc->path.push_back(PathFigure{{pts[0]}, false});
        dc->path.back().points.insert(dc->path.back().points.end(), pts.begin() + 1, pts.end());
        return 1;
    }
    StrokeFigures(dc, {PathFigure{pts, false}});
    return 1;
}

BOOL Polygon(HDC dc, const TPoint* points, int count)
{
    if (!IsLiveDC(dc) || points == nullptr || count < 2) return 0;
    std::vector<QPointF> pts;
    for (int i = 0; i < count; ++i) pts.push_back(Xf(dc, points[i].X, points[i].Y));
    if (dc->pathOpen) {
        AddToPath(dc, pts, true);
        return 1;
    }
    FillFigures(dc, {PathFigure{pts, true}}, true);
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    if (!IsLiveDC(dc)) return 0;
    if (dc->pathOpen) {
        AddToPath(dc, RectCorners(dc, left, top, right, bottom), true);
        return 1;
    }
    const PenObj* pen = dc->s.pen;
    if (!AxisAligned(dc)) {
        FillFigures(dc, {PathFigure{RectCorners(dc, left, top, right, bottom), true}}, true);
        return 1;
    }
    QRect box = DeviceBox(dc, left, top, right, bottom);
    if (box.isEmpty()) return 1;
    Mask mask(box.adjusted(-pen->width, -pen->width, pen->width, pen->width).intersected(BitmapRect(dc)));
    if (pen->style == PS_NULL) {
        // The filled area is one pixel smaller, as in the original.
        // Rows outside the mask (which is clipped to the bitmap) are not walked: a rectangle
        // may reach far beyond the bitmap.
        for (int y = std::max(box.top(), mask.box.top()); y < std::min(box.bottom(), mask.box.bottom() + 1); ++y)
            mask.Span(y, box.left(), box.right(), kBrush);
    } else {
        for (int y = std::max(box.top() + 1, mask.box.top()); y < std::min(box.bottom(), mask.box.bottom() + 1); ++y)
            mask.Span(y, box.left() + 1, box.right(), kBrush);
        if (IsThin(pen)) {
            std::vector<QPointF> c{QPointF(box.left(), box.top()), QPointF(box.right(), box.top()),
                                   QPointF(box.right(), box.bottom()), QPointF(box.left(), box.bottom())};
            StrokePolylines(mask, {c}, {true}, pen);
        } else {
            double inset = pen->style == PS_INSIDEFRAME ? (pen->width - 1) / 2.0 : 0;
            QRectF r(box.left() + inset, box.top() + inset, box.width() - 1 - 2 * inset, box.height() - 1 - 2 * inset);
            std::vector<QPointF> c{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
            StrokeThick(mask, PolylinePath(c, true), pen, kPen);
        }
    }
    Apply(dc, mask, pen, dc->s.brush, true);
    return 1;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    if (!IsLiveDC(dc)) return 0;
    const PenObj* pen = dc->s.pen;
    QRect box = AxisAligned(dc) ? DeviceBox(dc, left, top, right, bottom) : QRect();
    if (!AxisAligned(dc)) {
        // Rotated or sheared: an outline polygon through the transform.
        QPainterPath p;
        p.addEllipse(QRectF(left, top, double(right) - left, double(bottom) - top));
        QPolygonF poly = NearPartIfHuge(DCWorldTransform(dc).map(p), BitmapKeep(dc, 2.0 * pen->width + 4)).toFillPolygon();
        FillFigures(dc, {PathFigure{std::vector<QPointF>(poly.begin(), poly.end()), true}}, true);
        return 1;
    }
    if (box.isEmpty()) return 1;
    Mask mask(box.adjusted(-pen->width, -pen->width, pen->width, pen->width).intersected(BitmapRect(dc)));
    if (mask.empty()) return 1;
    QRectF cbox(box.left(), box.top(), box.width(), box.height());
    if (pen->style == PS_NULL) {
        FillEllipse(mask, QRectF(cbox.left(), cbox.top(), cbox.width() - 1, cbox.height() - 1), kBrush);
    } else if (IsThin(pen)) {
        Mask shape(mask.box);
        FillEllipse(shape, cbox, 1);
        FillEllipse(mask, cbox, kBrush);
        MarkBoundary(mask, shape, kPen);
    } else {
        FillEllipse(mask, cbox, kBrush);
        if (!InsideEllipseBand(cbox, pen->width + 2.0, mask.box)) {
            double inset = pen->style == PS_INSIDEFRAME ? pen->width / 2.0 : 0.5;
            QPainterPath p;
            p.addEllipse(cbox.adjusted(inset, inset, -inset, -inset));
            StrokeThick(mask, p, pen, kPen);
        }
    }
    Apply(dc, mask, pen, dc->s.brush, true);
    return 1;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    if (!IsLiveDC(dc)) return 0;
    const PenObj* pen = dc->s.pen;
    if (!AxisAligned(dc)) return Rectangle(dc, left, top, right, bottom);
    QRect box = DeviceBox(dc, left, top, right, bottom);
    if (box.isEmpty()) return 1;
    Mask mask(box.adjusted(-pen->width, -pen->width, pen->width, pen->width).intersected(BitmapRect(dc)));
    if (mask.empty()) return 1;
    double rw = std::min<double>(std::abs(width), box.width()), rh = std::min<double>(std::abs(height), box.height());
    // A mask that lies between the corners, clear of the sides by more than the pen reaches, is
    // all inside and meets no outline: its pixels are marked without flattening the corners (of
    // a shape that may be far larger than the bitmap).
    const double band = pen->width + 2.0;
    const QRectF inner = QRectF(box.left(), box.top(), box.width(), box.height())
                             .adjusted(rw / 2 + band, rh / 2 + band, -(rw / 2 + band), -(rh / 2 + band));
    const bool covered = inner.left() < mask.box.left() && inner.top() < mask.box.top() &&
                         inner.right() > mask.box.right() + 1.0 && inner.bottom() > mask.box.bottom() + 1.0;
    Mask shape(mask.box);
    if (covered) {
        std::fill(shape.m.begin(), shape.m.end(), uint8_t{1});
        std::fill(mask.m.begin(), mask.m.end(), kBrush);
    } else {
        QPainterPath p;
        p.addRoundedRect(QRectF(box.left(), box.top(), box.width(), box.height()), rw / 2, rh / 2);
        std::vector<std::vector<QPointF>> polys;
        for (const QPolygonF& poly : NearPartIfHuge(p, QRectF(mask.box).adjusted(-4, -4, 4, 4)).toFillPolygons())
            polys.emplace_back(poly.begin(), poly.end());
        FillPolygons(shape, polys, true, 1);
        FillPolygons(mask, polys, true, kBrush);
    }
    if (pen->style != PS_NULL) {
        if (IsThin(pen))
            MarkBoundary(mask, shape, kPen);
        else if (!covered) {
            QPainterPath q;
            q.addRoundedRect(QRectF(box.left() + 0.5, box.top() + 0.5, box.width() - 1, box.height() - 1), rw / 2, rh / 2);
            StrokeThick(mask, q, pen, kPen);
        }
    }
    Apply(dc, mask, pen, dc->s.brush, true);
    return 1;
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    if (!IsLiveDC(dc)) return 0;
    const PenObj* pen = dc->s.pen;
    if (pen->style == PS_NULL) return 1;
    QRectF box(left, top, double(right) - left, double(bottom) - top);
    box = box.normalized();
    // The arc lies in its ellipse's box: one wholly off the bitmap is not flattened at all.
    const std::vector<QPointF> corners{DCWorldTransform(dc).map(box.topLeft()), DCWorldTransform(dc).map(box.topRight()),
                                       DCWorldTransform(dc).map(box.bottomRight()), DCWorldTransform(dc).map(box.bottomLeft())};
    if (BoundsOf(corners, pen->width + 2).intersected(BitmapRect(dc)).isEmpty()) return 1;
    // Nor one whose curve passes wholly around the bitmap, further out than the pen reaches.
    if (AxisAligned(dc) && InsideEllipseBand(QRectF(corners[0], corners[2]).normalized(), pen->width + 2.0, BitmapRect(dc)))
        return 1;
    QPointF c = box.center();
    // Angles measured counter-clockwise on the screen (y grows downward).
    double a0 = std::atan2(-(yStart - c.y()), xStart - c.x()) * 180.0 / M_PI;
    double a1 = std::atan2(-(yEnd - c.y()), xEnd - c.x()) * 180.0 / M_PI;
    double sweep = a1 - a0;
    while (sweep <= 0) sweep += 360;
    QPainterPath p;
    QRectF pbox = box.adjusted(0.5, 0.5, -0.5, -0.5);
    p.arcMoveTo(pbox, a0);
    p.arcTo(pbox, a0, sweep);
    std::vector<QPointF> pts;
    const QTransform xf = QTransform::fromTranslate(-0.5, -0.5) * DCWorldTransform(dc);
    const QRectF keep = BitmapKeep(dc, 2.0 * pen->width + 4);
    if (FarBeyond(xf.map(p).controlPointRect(), keep)) {
        // Flattened on the device, where only the pieces near the bitmap are looked at closely.
        const QPolygonF flat = NearPart(xf.map(p), keep).toSubpathPolygons().value(0);
        pts.assign(flat.begin(), flat.end());
    } else {
        QPolygonF flat = p.toSubpathPolygons().value(0);
        for (const QPointF& q : flat) pts.push_back(DCWorldTransform(dc).map(q - QPointF(0.5, 0.5)));
    }
    if (pts.size() < 2) return 1;
    StrokeFigures(dc, {PathFigure{pts, false}});
    return 1;
}

int FillRect(HDC dc, const TRect* rect, HBRUSH brush)
{
    BrushObj* b = AsBrush(brush);
    if (!IsLiveDC(dc) || rect == nullptr || b == nullptr) return 0;
    if (!AxisAligned(dc)) {
        // FillRect has no pen and ignores the mix mode.
        std::vector<QPointF> c = RectCorners(dc, rect->Left, rect->Top, rect->Right, rect->Bottom);
        Mask mask(BoundsOf(c, 1).intersected(BitmapRect(dc)));
        FillPolygons(mask, {c}, false, kBrush);
        Apply(dc, mask, nullptr, b, false);
        return 1;
    }
    QRect box = DeviceBox(dc, rect->Left, rect->Top, rect->Right, rect->Bottom);
    Mask mask(box.intersected(BitmapRect(dc)));
    std::fill(mask.m.begin(), mask.m.end(), kBrush);
    Apply(dc, mask, nullptr, b, false);
    return 1;
}

int FrameRect(HDC dc, const TRect* rect, HBRUSH brush)
{
    BrushObj* b = AsBrush(brush);
    if (!IsLiveDC(dc) || rect == nullptr || b == nullptr) return 0;
    QRect box = DeviceBox(dc, rect->Left, rect->Top, rect->Right, rect->Bottom);
    if (box.isEmpty()) return 1;
    Mask mask(box.intersected(BitmapRect(dc)));
    mask.Span(box.top(), box.left(), box.right() + 1, kBrush);
    mask.Span(box.bottom(), box.left(), box.right() + 1, kBrush);
    for (int y = std::max(box.top(), mask.box.top()); y <= std::min(box.bottom(), mask.box.bottom()); ++y) {
        mask.Set(box.left(), y, kBrush);
        mask.Set(box.right(), y, kBrush);
    }
    Apply(dc, mask, nullptr, b, false);
    return 1;
}

BOOL InvertRect(HDC dc, const TRect* rect)
{
    if (!IsLiveDC(dc) || rect == nullptr) return 0;
    return PatBlt(dc, rect->Left, rect->Top, rect->Width(), rect->Height(), DSTINVERT);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    if (!IsLiveDC(dc)) return CLR_INVALID;
    QPointF p = Xf(dc, x, y);
    QPoint d(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    DibBitmap* dib = DCBitmap(dc);
    if (dib == nullptr || !QRect(0, 0, dib->width, dib->height).contains(d)) return CLR_INVALID;
    if (dc->s.hasClip && !dc->s.clip.contains(d)) return CLR_INVALID;
    uint32_t rgb = RefToRgb(color);
    WriteRowRGB(*dib, d.y(), d.x(), 1, &rgb);
    dib->Touched(QRect(d, QSize(1, 1)));
    uint32_t back = 0;
    ReadRowRGB(*dib, d.y(), d.x(), 1, &back);
    return RgbToRef(back);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color)
{
    return SetPixel(dc, x, y, color) != CLR_INVALID ? 1 : 0;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    if (!IsLiveDC(dc)) return CLR_INVALID;
    QPointF p = Xf(dc, x, y);
    QPoint d(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    DibBitmap* dib = DCBitmap(dc);
    if (dib == nullptr || !QRect(0, 0, dib->width, dib->height).contains(d)) return CLR_INVALID;
    if (dc->s.hasClip && !dc->s.clip.contains(d)) return CLR_INVALID;
    uint32_t rgb = 0;
    ReadRowRGB(*dib, d.y(), d.x(), 1, &rgb);
    return RgbToRef(rgb);
}

BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, UINT vertexCount, const void* mesh, UINT meshCount, UINT mode)
{
    if (!IsLiveDC(dc) || vertices == nullptr || mesh == nullptr) return 0;
    if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) return 0;  // triangles not offered
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (UINT k = 0; k < meshCount; ++k) {
        if (rects[k].UpperLeft >= vertexCount || rects[k].LowerRight >= vertexCount) return 0;
        const TRIVERTEX& a = vertices[rects[k].UpperLeft];
        const TRIVERTEX& b = vertices[rects[k].LowerRight];
        QRect box = DeviceBox(dc, a.x, a.y, b.x, b.y);
        const TRIVERTEX& v0 = (mode == GRADIENT_FILL_RECT_H ? a.x <= b.x : a.y <= b.y) ? a : b;
        const TRIVERTEX& v1 = &v0 == &a ? b : a;
        PaintTarget target(dc, box);
        if (target.IsEmpty()) continue;
        QImage& img = target.Image();
        const QPoint o = target.Origin();
        const int span = mode == GRADIENT_FILL_RECT_H ? box.width() : box.height();
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                int pos = mode == GRADIENT_FILL_RECT_H ? (x + o.x() - box.left()) : (y + o.y() - box.top());
                double t = span > 1 ? static_cast<double>(pos) / span : 0.0;
                auto ch = [&](uint16_t c0, uint16_t c1) {
                    return static_cast<uint32_t>(std::clamp((c0 + (c1 - static_cast<double>(c0)) * t) / 256.0, 0.0, 255.0));
                };
                line[x] = 0xFF000000u | (ch(v0.Red, v1.Red) << 16) | (ch(v0.Green, v1.Green) << 8) | ch(v0.Blue, v1.Blue);
            }
        }
        target.Commit();
    }
    return 1;
}

// ---- Text ----

namespace {

// floor and ceil of values well inside the int range without the library calls, which on
// processors lacking a rounding instruction save and restore the rounding mode each time: text
// placement takes several per character. Values further out go to the library as before.
int FloorToInt(double v)
{
    if (!(std::abs(v) < 1e9)) return static_cast<int>(std::floor(v));
    const int i = static_cast<int>(v);
    return v < i ? i - 1 : i;
}

int CeilToInt(double v)
{
    if (!(std::abs(v) < 1e9)) return static_cast<int>(std::ceil(v));
    const int i = static_cast<int>(v);
    return v > i ? i + 1 : i;
}

// QRectF::toAlignedRect through the two above.
QRect AlignedRect(const QRectF& r)
{
    const int x0 = FloorToInt(r.x()), x1 = CeilToInt(r.x() + r.width());
    const int y0 = FloorToInt(r.y()), y1 = CeilToInt(r.y() + r.height());
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Blanks leave no ink of their own; only a background, underline or strike-out would show them.
bool AllBlank(const char16_t* text, int count)
{
    for (int i = 0; i < count; ++i)
        if (text[i] != u' ' && text[i] != u'\u00A0') return false;
    return true;
}

bool gShapeAllText = false;

// The glyphs of the realised font that text is drawn as, each at the position drawText would
// put it: with spacing entries (or alone) where drawing that character alone would, left plus
// the entries before it; without, where shaping the whole string does. Appends them (blanks
// left out); false, with nothing appended, when a character needs shaping or the font draws
// lines (underline and strike-out run per drawText call, not per glyph).
bool PlaceGlyphs(RealisedFont& realised, const char16_t* text, int count, const int* dx, double left, double baseline,
                 QList<quint32>& glyphs, QList<QPointF>& positions)
{
    if (gShapeAllText || realised.blankInk || count <= 0) return false;
    if (dx == nullptr && count > 1) {
        const RealisedFont::Shaped& e = realised.ShapeString(text, count);
        if (e.glyphs.isEmpty() || !(std::abs(left) < 1e7)) return false;
        const double start = static_cast<int>(left * 64) / 64.0;
        glyphs.append(e.glyphs);
        for (qsizetype i = 0; i < e.xs.size(); ++i) positions.push_back(QPointF(start + e.xs[i], baseline));
        return true;
    }
    const qsizetype had = glyphs.size();
    double at = left;
    for (int i = 0; i < count; ++i) {
        // Far out, the fixed-point cut would leave the int range.
        const uint32_t g = std::abs(at) < 1e7 ? realised.Glyph(text[i]) : RealisedFont::kShaped;
        if (g == RealisedFont::kShaped) {
            glyphs.resize(had);
            positions.resize(had);
            return false;
        }
        if (g != RealisedFont::kBlank) {
            glyphs.push_back(g);
            // drawText takes the pen position in 26.6 fixed point, cut toward zero.
            positions.push_back(QPointF(static_cast<int>(at * 64) / 64.0, baseline));
        }
        if (dx != nullptr) at += dx[i];
    }
    return true;
}

// Draws the characters of text as the glyphs PlaceGlyphs gives; false, with nothing drawn, when
// it gives none.
bool DrawGlyphs(QPainter& painter, RealisedFont& realised, const char16_t* text, int count, const int* dx,
                double left, double baseline)
{
    // Turned, the glyph run path renders each glyph afresh (its subpixel placements miss the
    // glyph cache): slower than shaping, so turned text is shaped.
    if (painter.transform().type() >= QTransform::TxRotate) return false;
    thread_local QList<quint32> glyphs;
    thread_local QList<QPointF> positions;
    glyphs.clear();
    positions.clear();
    if (!PlaceGlyphs(realised, text, count, dx, left, baseline, glyphs, positions)) return false;
    if (!glyphs.isEmpty()) realised.DrawRun(painter, glyphs, positions);
    return true;
}

// One text call's placement: what DrawText works out before it paints.
struct TextCall {
    RealisedFont* realised = nullptr;
    UINT options = 0;
    const TRect* rect = nullptr;
    const char16_t* text = nullptr;
    int count = 0;
    const int* dx = nullptr;
    QTransform local;  // the text's own frame: the reference point at the origin, turned
    QRectF cell;       // in that frame
    QRect box;         // the device pixels the call may touch
    bool clipSet = false;  // the painter's clip holds the clip rectangle already
};

// Places a text call and moves the current position; false when it paints nothing.
bool PlaceText(HDC dc, RealisedFont& realised, int x, int y, UINT options, const TRect* rect, const char16_t* text,
               int count, const int* dx, TextCall& call)
{
    DibBitmap* dib = DCBitmap(dc);
    const DCState& s = dc->s;
    const bool updateCP = (s.textAlign & TA_UPDATECP) != 0;
    const bool opaqueBox = rect != nullptr && (options & ETO_OPAQUE) != 0;
    const bool invisible = dib == nullptr || (!opaqueBox && s.bkMode != OPAQUE && !realised.blankInk && AllBlank(text, count));
    if (invisible && !updateCP) return false;
    // With a spacing array each character cell is as wide as its entry says (a surrogate pair
    // takes the sum of its two), and the text as wide as their sum.
    double w = 0;
    if (dx != nullptr)
        for (int i = 0; i < count; ++i) w += dx[i];
    else
        w = realised.Advance(text, count);
    double h = realised.ascent + realised.descent;
    if ((s.textAlign & TA_UPDATECP) != 0) {
        x = s.position.X;
        y = s.position.Y;
    }
    double ox = x, oy = y;
    if ((s.textAlign & TA_CENTER) == TA_CENTER)
        ox -= w / 2;
    else if (s.textAlign & TA_RIGHT)
        ox -= w;
    if ((s.textAlign & TA_BASELINE) == TA_BASELINE)
        oy -= realised.ascent;
    else if (s.textAlign & TA_BOTTOM)
        oy -= h;
    if ((s.textAlign & TA_UPDATECP) != 0) dc->s.position.X = static_cast<int32_t>(std::lround(x + w));
    if (invisible) return false;
    QTransform world = DCWorldTransform(dc);
    // The text's own frame: the reference point at the origin, turned by the escapement
    // (tenths of a degree, counter-clockwise on screen).
    call.local = QTransform::fromTranslate(x, y);
    const bool turned = s.font->log.lfEscapement % 3600 != 0;
    if (turned) call.local.rotate(-(s.font->log.lfEscapement / 10.0));
    call.cell = QRectF(ox - x, oy - y, w, h);
    // Unturned and moved at most: the cell moves by the point and the world's shift, as the
    // transforms would move it (most calls, a character each in a memo, come this way).
    QRectF devBox = !turned && world.type() <= QTransform::TxTranslate
                        ? QRectF(call.cell.x() + x + world.dx(), call.cell.y() + y + world.dy(), w, h)
                        : world.mapRect(call.local.mapRect(call.cell));
    // Only an opaque rectangle widens what is touched; a clipping one only narrows it, so text
    // drawn character by character into a large clip copies a character's box, not the clip's.
    if (rect && (options & ETO_OPAQUE)) devBox = devBox.united(world.mapRect(QRectF(rect->Left, rect->Top, rect->Width(), rect->Height())));
    const int overhang = 2 + static_cast<int>(h / 4);  // italic glyphs lean past their advance
    const int across = turned ? overhang : 2;          // and, turned, above and below it
    call.box = AlignedRect(devBox).adjusted(-overhang, -across, overhang, across);
    call.realised = &realised;
    call.options = options;
    call.rect = rect;
    call.text = text;
    call.count = count;
    call.dx = dx;
    return true;
}

// The painter's font and pen for the DC's text.
void SetTextPainting(HDC dc, QPainter& painter, RealisedFont& realised)
{
    painter.setFont(dc->s.font->log.lfEscapement % 3600 != 0 ? realised.Turned() : realised.font);
    painter.setPen(QColor::fromRgb(RefToRgb(dc->s.textColor)));
}

// Paints a placed call; the painter maps the DC's world coordinates to its device and has the
// text's font and pen.
void PaintText(HDC dc, QPainter& painter, const TextCall& call)
{
    const DCState& s = dc->s;
    const TRect* rect = call.rect;
    if (rect && (call.options & ETO_OPAQUE))
        painter.fillRect(QRect(rect->Left, rect->Top, rect->Width(), rect->Height()), QColor::fromRgb(RefToRgb(s.bkColor)));
    if (rect && (call.options & ETO_CLIPPED) && !call.clipSet)
        painter.setClipRect(QRect(rect->Left, rect->Top, rect->Width(), rect->Height()),
                            painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter.setTransform(call.local, true);
    const QRectF& cell = call.cell;
    if (s.bkMode == OPAQUE) painter.fillRect(cell, QColor::fromRgb(RefToRgb(s.bkColor)));
    const double baseline = cell.top() + call.realised->ascent;
    const char16_t* text = call.text;
    const int count = call.count;
    const int* dx = call.dx;
    if (DrawGlyphs(painter, *call.realised, text, count, dx, cell.left(), baseline)) {
        // Drawn from the glyph cache, as each character's own drawText would.
        return;
    }
    if (dx == nullptr) {
        painter.drawText(QPointF(cell.left(), baseline), QString::fromUtf16(text, count));
    } else {
        double at = cell.left();
        for (int i = 0; i < count;) {
            const int n = QChar::isHighSurrogate(text[i]) && i + 1 < count && QChar::isLowSurrogate(text[i + 1]) ? 2 : 1;
            painter.drawText(QPointF(at, baseline), QString::fromUtf16(text + i, n));
            for (int k = 0; k < n; ++k) at += dx[i + k];
            i += n;
        }
    }
}

// Turned text through coverage masks. The library renders the glyphs of text turned at an angle
// afresh at every call, while views draw the same turned labels (rulers, angles) frame after
// frame, moved by whole pixels. A call's coverage is rendered once per font, turn, text and
// placement within the pixel, and blended with the text colour as the library blends grey
// glyphs (the colour scaled by the coverage plus the pixel scaled by its complement). Glyphs
// smoothed per colour channel are left to the library.
struct TurnedMask {
    QImage coverage;     // white drawn on black: any channel is the coverage
    QPoint offset;       // of its top-left pixel from the call's reference point, in device pixels
    bool usable = true;  // false: the glyphs came out in colour (subpixel smoothing), not kept
};

inline uint32_t ByteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xFF00FFu) * a;
    t = ((t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    x = ((x >> 8) & 0xFF00FFu) * a;
    x = (x + ((x >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
    return x | t;
}

// Paints a placed call into image (whose top-left pixel is device pixel origin), within the
// device rectangle limit, from its coverage mask: only turned calls on a transparent background,
// without spacing array or rectangle, moved by whole pixels, on a 32-bit image. False, with
// nothing painted, for any other call.
bool PaintTurned(HDC dc, RealisedFont& realised, const TextCall& call, QImage& image, QPoint origin, const QRect& limit)
{
    const DCState& s = dc->s;
    if (gShapeAllText || s.font->log.lfEscapement % 3600 == 0 || call.dx != nullptr || s.bkMode == OPAQUE || call.count <= 0 ||
        call.count > 1024 || (call.rect != nullptr && (call.options & (ETO_OPAQUE | ETO_CLIPPED)) != 0) ||
        image.format() != QImage::Format_RGB32)
        return false;
    const QTransform world = DCWorldTransform(dc);
    const double rx = call.local.dx() + world.dx(), ry = call.local.dy() + world.dy();
    if (world.type() > QTransform::TxTranslate || rx != std::floor(rx) || ry != std::floor(ry) || std::abs(rx) > 1e8 ||
        std::abs(ry) > 1e8 || int64_t{call.box.width()} * call.box.height() > (int64_t{1} << 19))
        return false;
    const QPoint ref(static_cast<int>(rx), static_cast<int>(ry));
    const double baseline = call.cell.top() + realised.ascent;

    // The key: the realisation's font, the turn, the placement of the text in its frame, the text.
    std::string key(sizeof(LOGFONTW) + sizeof(int32_t) + 2 * sizeof(double) + 1, '\0');
    char* k = key.data();
    std::memcpy(k, &realised.log, sizeof(LOGFONTW));
    k += sizeof(LOGFONTW);
    std::memcpy(k, &s.font->log.lfEscapement, sizeof(int32_t));
    k += sizeof(int32_t);
    const double left = call.cell.left();
    std::memcpy(k, &left, sizeof(double));
    k += sizeof(double);
    std::memcpy(k, &baseline, sizeof(double));
    k += sizeof(double);
    *k = realised.noAntialias ? 1 : 0;
    key.append(reinterpret_cast<const char*>(call.text), static_cast<size_t>(call.count) * sizeof(char16_t));

    constexpr size_t kMasks = 1024;
    constexpr int64_t kMaskPixels = int64_t{4} << 20;
    thread_local std::unordered_map<std::string, TurnedMask> masks;
    thread_local int64_t pixels = 0;
    auto it = masks.find(key);
    if (it == masks.end()) {
        TurnedMask m;
        m.offset = call.box.topLeft() - ref;
        // On a 32-bit image as the call's own, so that the library picks the same glyph format.
        m.coverage = QImage(call.box.size(), QImage::Format_RGB32);
        if (m.coverage.isNull()) return false;
        m.coverage.fill(0xFF000000u);
        QPainter p(&m.coverage);
        p.setFont(realised.Turned());
        p.setPen(QColor(Qt::white));
        p.setTransform(call.local * QTransform::fromTranslate(world.dx() - call.box.left(), world.dy() - call.box.top()));
        p.drawText(QPointF(left, baseline), QString::fromUtf16(call.text, call.count));
        p.end();
        for (int y = 0; y < m.coverage.height() && m.usable; ++y) {
            const auto* line = reinterpret_cast<const uint32_t*>(m.coverage.constScanLine(y));
            for (int x = 0; x < m.coverage.width(); ++x) {
                const uint32_t v = line[x] & 0xFFFFFFu;
                if (v != (v & 0xFFu) * 0x010101u) {
                    m.usable = false;
                    break;
                }
            }
        }
        if (!m.usable) m.coverage = QImage();
        const int64_t n = int64_t{m.coverage.width()} * m.coverage.height();
        if (masks.size() >= kMasks || pixels + n > kMaskPixels) {
            masks.clear();
            pixels = 0;
        }
        pixels += n;
        it = masks.emplace(std::move(key), std::move(m)).first;
    }
    const TurnedMask& m = it->second;
    if (!m.usable) return false;
    const QRect at(ref + m.offset, m.coverage.size());
    const QRect part = at.intersected(limit).intersected(QRect(origin, image.size()));
    if (part.isEmpty()) return true;
    const uint32_t colour = 0xFF000000u | QColor::fromRgb(RefToRgb(s.textColor)).rgb();
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(m.coverage.constScanLine(y - at.top())) + (part.left() - at.left());
        auto* to = reinterpret_cast<uint32_t*>(image.scanLine(y - origin.y())) + (part.left() - origin.x());
        for (int x = 0; x < part.width(); ++x) {
            const uint32_t a = from[x] & 0xFFu;
            if (a == 0) continue;
            if (a == 255) {
                to[x] = colour;
                continue;
            }
            const uint32_t src = ByteMul(colour, a);
            to[x] = src + ByteMul(to[x], 255 - a);
        }
    }
    return true;
}

// Paints a placed call on a target of its own box.
void PaintAlone(HDC dc, RealisedFont& realised, const TextCall& call)
{
    PaintTarget target(dc, call.box);
    if (target.IsEmpty()) return;
    if (dc->s.font->log.lfEscapement % 3600 != 0 &&
        PaintTurned(dc, realised, call, target.Image(), target.Origin(), target.Rect())) {
        target.Commit();
        return;
    }
    QPainter& painter = target.Painter();
    painter.translate(-target.Origin());
    painter.setTransform(DCWorldTransform(dc), true);
    SetTextPainting(dc, painter, realised);
    PaintText(dc, painter, call);
    target.Commit();
}

void DrawText(HDC dc, int x, int y, UINT options, const TRect* rect, const char16_t* text, int count, const int* dx)
{
    DibBitmap* dib = DCBitmap(dc);
    if (!EnsureTextSupport()) return;
    RealisedFont& realised = Realise(dc->s.font, dib ? dib->bitCount : 32);
    TextCall call;
    if (!PlaceText(dc, realised, x, y, options, rect, text, count, dx, call)) return;
    PaintAlone(dc, realised, call);
}

// PolyTextOutW's entries whose text is unturned and moved by whole pixels, painted without
// setting the painter up for each: their fills go straight into the image's pixels, their glyphs
// wait in one run. A fill that reaches a waiting glyph's ink box draws the run first, so each
// pixel ends as a call per entry leaves it.
class PlainTexts {
public:
    // s: the state of the DC the calls are made on, which they do not change.
    PlainTexts(QImage& image, QPainter& painter, RealisedFont& realised, const DCState& s)
        : FBits(image.bits()), FStride(image.bytesPerLine()), FPainter(painter), FRealised(realised),
          FBack(QColor::fromRgb(RefToRgb(s.bkColor)).rgba()), FOpaqueCells(s.bkMode == OPAQUE)
    {
        // A memo's line of characters, a call each, without growing step by step.
        FGlyphs.reserve(128);
        FPositions.reserve(128);
        FInks.reserve(128);
        FInkUnions.reserve(128);
    }

    // Paints a placed call: shift takes world coordinates to the image's, reach is the part of
    // the image the DC lets any call touch, clipRect the call's clipping rectangle in the image
    // (nullptr: none) and clip the pixels the call may touch. False, with nothing painted, when
    // the call is not plain: Leave(), then paint it with the painter set up for it alone.
    bool Paint(const TextCall& call, QPoint shift, const QRect& reach, const QRect* clipRect, const QRect& clip)
    {
        const TRect* rect = call.rect;
        const bool opaqueBox = rect != nullptr && (call.options & ETO_OPAQUE) != 0;
        if (call.count <= 0 || call.cell.width() < 0 || call.cell.height() < 0 ||
            (opaqueBox && (rect->Width() < 0 || rect->Height() < 0)))
            return false;
        const QPointF at(call.local.dx() + shift.x(), call.local.dy() + shift.y());
        const double baseline = call.cell.top() + FRealised.ascent;
        FCallGlyphs.clear();
        FCallPositions.clear();
        FCallInks.clear();
        if (!PlaceGlyphs(FRealised, call.text, call.count, call.dx, call.cell.left(), baseline, FCallGlyphs,
                         FCallPositions))
            return false;
        const QRect area = clipRect != nullptr ? reach & *clipRect : reach;
        const int spread = FRealised.InkSpread();
        for (qsizetype i = 0; i < FCallGlyphs.size(); ++i) {
            FCallPositions[i] += at;
            const QRectF& bounds = FRealised.InkBounds(FCallGlyphs[i]);
            if (!(bounds.width() > 0 && bounds.height() > 0)) return false;
            // Rounded out, and widened by the spread.
            const QRectF b = bounds.translated(FCallPositions[i]);
            const QRect ink(QPoint(FloorToInt(b.left()) - spread, FloorToInt(b.top()) - spread),
                            QPoint(CeilToInt(b.right()) - 1 + spread, CeilToInt(b.bottom()) - 1 + spread));
            // The painter clips to the area, not to the call's own box: the glyph must not need that.
            const QRect seen = ink & area;
            if (!seen.isEmpty() && !clip.contains(seen)) return false;
            FCallInks.push_back(ink);
        }
        if (!FArea || *FArea != area) {
            Flush();
            if (!FArea) FPainter.setTransform(QTransform());
            FPainter.setClipRect(area);
            FArea = area;
        }
        if (opaqueBox) Fill(QRect(rect->Left, rect->Top, rect->Width(), rect->Height()).translated(shift) & area);
        if (FOpaqueCells) {
            // Rounded as the painter rounds a fill without smoothing.
            const QRectF cell = call.cell.translated(at);
            const int x0 = qRound(cell.left()), y0 = qRound(cell.top());
            Fill(QRect(x0, y0, qRound(cell.right()) - x0, qRound(cell.bottom()) - y0) & area);
        }
        FGlyphs.append(FCallGlyphs);
        FPositions.append(FCallPositions);
        for (const QRect& ink : FCallInks) {
            FInks.push_back(ink);
            FInkUnions.push_back(FInkUnions.empty() ? ink : FInkUnions.back() | ink);
        }
        return true;
    }

    // Draws the waiting glyphs and leaves the painter to be set up for a call on its own.
    void Leave()
    {
        Flush();
        FArea.reset();
    }

    void Flush()
    {
        if (FGlyphs.isEmpty()) return;
        FRealised.DrawRun(FPainter, FGlyphs, FPositions);
        FGlyphs.clear();
        FPositions.clear();
        FInks.clear();
        FInkUnions.clear();
    }

private:
    // Whether two rectangles that are not empty share a pixel.
    static bool Meets(const QRect& a, const QRect& b)
    {
        return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
    }

    void Fill(const QRect& box)
    {
        if (box.isEmpty()) return;
        // Latest first: a box that misses the union of the inks up to one misses them all.
        for (size_t i = FInks.size(); i-- > 0;) {
            if (!Meets(box, FInkUnions[i])) break;
            if (Meets(box, FInks[i])) {
                Flush();
                break;
            }
        }
        for (int y = box.top(); y <= box.bottom(); ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(FBits + y * FStride) + box.left(), box.width(), FBack);
    }

    uchar* FBits;
    qsizetype FStride;
    QPainter& FPainter;
    RealisedFont& FRealised;
    uint32_t FBack;              // the background colour as a pixel
    bool FOpaqueCells;           // character cells are filled with it
    std::optional<QRect> FArea;  // the painter's clip while it paints plain calls
    QList<quint32> FGlyphs, FCallGlyphs;
    QList<QPointF> FPositions, FCallPositions;
    std::vector<QRect> FInks, FCallInks;  // ink boxes, in the image
    std::vector<QRect> FInkUnions;        // [i]: the union of FInks[0] to FInks[i]
};

}  // namespace

void SetShapeAllTextForTests(bool v) { gShapeAllText = v; }

BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count)
{
    if (!IsLiveDC(dc) || count < 0 || (text == nullptr && count > 0)) return 0;
    DrawText(dc, x, y, 0, nullptr, text, count, nullptr);
    return 1;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const TRect* rect, const char16_t* text, UINT count,
                 const int* dx)
{
    if (!IsLiveDC(dc) || (text == nullptr && count > 0) || count > (1u << 24)) return 0;
    DrawText(dc, x, y, options, rect, text, static_cast<int>(count), dx);
    return 1;
}

BOOL PolyTextOutW(HDC dc, const POLYTEXTW* texts, int count)
{
    if (!IsLiveDC(dc) || count < 0 || (texts == nullptr && count > 0)) return 0;
    for (int i = 0; i < count; ++i)
        if ((texts[i].lpstr == nullptr && texts[i].n > 0) || texts[i].n > (1u << 24)) return 0;
    DibBitmap* dib = DCBitmap(dc);
    // One painter for all entries where that paints what a call each would: each entry is held to
    // the box its own call would touch, and the bitmap keeps colours exactly in between (24 or
    // 32 bits without masks), and the transform moves without scaling, so the clips stay whole
    // pixels. The current position moves per entry: that stays a call each.
    const bool together = dib != nullptr && (dib->bitCount == 24 || dib->bitCount == 32) &&
                          (dib->masks[0] | dib->masks[1] | dib->masks[2]) == 0 &&
                          DCWorldTransform(dc).type() <= QTransform::TxTranslate && (dc->s.textAlign & TA_UPDATECP) == 0;
    if (!together) {
        for (int i = 0; i < count; ++i) {
            const POLYTEXTW& t = texts[i];
            DrawText(dc, t.x, t.y, t.uiFlags, &t.rcl, t.lpstr, static_cast<int>(t.n), t.pdx);
        }
        return 1;
    }
    thread_local std::vector<TextCall> calls;
    calls.clear();
    QRect all;
    int64_t area = 0;
    const QRect bitmap(0, 0, dib->width, dib->height);
    if (!EnsureTextSupport()) return 0;
    RealisedFont& realised = Realise(dc->s.font, dib->bitCount);
    for (int i = 0; i < count; ++i) {
        const POLYTEXTW& t = texts[i];
        TextCall call;
        if (!PlaceText(dc, realised, t.x, t.y, t.uiFlags, &t.rcl, t.lpstr, static_cast<int>(t.n), t.pdx, call)) continue;
        call.box = call.box.intersected(bitmap);
        if (dc->s.hasClip) call.box = call.box.intersected(dc->s.clip.boundingRect());
        if (call.box.isEmpty()) continue;
        all |= call.box;
        area += int64_t{call.box.width()} * call.box.height();
        calls.push_back(call);
    }
    if (calls.empty()) return 1;
    // Entries far apart would copy all the pixels between them: then a call each.
    if (int64_t{all.width()} * all.height() > 4 * area + 4096) {
        for (const TextCall& call : calls) PaintAlone(dc, realised, call);
        return 1;
    }
    PaintTarget target(dc, all);
    if (target.IsEmpty()) return 1;
    QImage& image = target.Image();
    QPainter& painter = target.Painter();
    const QPoint origin = target.Origin();
    const QTransform device = QTransform::fromTranslate(-origin.x(), -origin.y());
    const QTransform world = DCWorldTransform(dc) * device;
    SetTextPainting(dc, painter, realised);
    // Moved by whole pixels, a clip rectangle is a device rectangle: one clip for both.
    const bool wholeMove = world.dx() == std::floor(world.dx()) && world.dy() == std::floor(world.dy()) &&
                           std::abs(world.dx()) < 1e8 && std::abs(world.dy()) < 1e8;
    const QPoint shift = wholeMove ? QPoint(static_cast<int>(world.dx()), static_cast<int>(world.dy())) : QPoint();
    std::optional<PlainTexts> plain;
    if (wholeMove && dc->s.font->log.lfEscapement % 3600 == 0 && image.format() == QImage::Format_RGB32)
        plain.emplace(image, painter, realised, dc->s);
    QRect reach(QPoint(0, 0), image.size());
    if (dc->s.hasClip) reach &= dc->s.clip.boundingRect().translated(-origin);
    for (TextCall& call : calls) {
        QRect clip = call.box.translated(-origin);
        QRect clipRect;
        if (wholeMove && call.rect != nullptr && (call.options & ETO_CLIPPED) != 0 && call.rect->Width() >= 0 &&
            call.rect->Height() >= 0) {
            const TRect& r = *call.rect;
            clipRect = QRect(r.Left, r.Top, r.Width(), r.Height()).translated(shift);
            clip &= clipRect;
            call.clipSet = true;
        }
        if (plain) {
            if (plain->Paint(call, shift, reach, call.clipSet ? &clipRect : nullptr, clip)) continue;
            plain->Leave();
        }
        if (PaintTurned(dc, realised, call, image, origin, call.box)) continue;
        painter.setTransform(QTransform());
        painter.setClipRect(clip);
        painter.setTransform(world);
        PaintText(dc, painter, call);
    }
    if (plain) plain->Flush();
    target.Commit();
    return 1;
}

BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, TSize* size)
{
    if (!IsLiveDC(dc) || size == nullptr || count < 0 || (text == nullptr && count > 0) || !EnsureTextSupport())
        return 0;
    DibBitmap* dib = DCBitmap(dc);
    RealisedFont& realised = Realise(dc->s.font, dib ? dib->bitCount : 32);
    size->cx = static_cast<int32_t>(std::ceil(realised.Advance(text, count) - 0.01));
    size->cy = static_cast<int32_t>(std::ceil(realised.ascent) + std::ceil(realised.descent));
    return 1;
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD /*bufferSize*/,
                       void* /*buffer*/, const MAT2* matrix)
{
    if (!IsLiveDC(dc) || format != GGO_METRICS || metrics == nullptr || character > 0xFFFF || !EnsureTextSupport())
        return GDI_ERROR;
    DibBitmap* dib = DCBitmap(dc);
    const QFontMetricsF& fm = Realise(dc->s.font, dib ? dib->bitCount : 32).metrics;
    const QChar ch(static_cast<char16_t>(character));
    QRectF box = fm.tightBoundingRect(QString(ch));
    // A blank glyph still has a one-pixel box at the origin, as the original reports.
    if (box.isEmpty()) box = QRectF(0, -1, 1, 1);
    if (matrix != nullptr) {
        auto fixed = [](FIXED f) { return f.value + f.fract / 65536.0; };
        // The matrix maps upward y; the box is in downward y.
        const QTransform m(fixed(matrix->eM11), -fixed(matrix->eM12), -fixed(matrix->eM21), fixed(matrix->eM22), 0, 0);
        box = m.mapRect(box);
    }
    const QRect inked = box.toAlignedRect();
    *metrics = GLYPHMETRICS{};
    metrics->gmBlackBoxX = static_cast<UINT>(std::max(1, inked.width()));
    metrics->gmBlackBoxY = static_cast<UINT>(std::max(1, inked.height()));
    metrics->gmptGlyphOrigin = TPoint{inked.left(), -inked.top()};
    metrics->gmCellIncX = static_cast<int16_t>(std::lround(fm.horizontalAdvance(ch)));
    return 0;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    if (!IsLiveDC(dc) || metrics == nullptr || !EnsureTextSupport()) return 0;
    DibBitmap* dib = DCBitmap(dc);
    const RealisedFont& realised = Realise(dc->s.font, dib ? dib->bitCount : 32);
    const QFont& font = realised.font;
    const QFontMetricsF& fm = realised.metrics;
    *metrics = TEXTMETRICW{};
    metrics->tmAscent = static_cast<int32_t>(std::ceil(fm.ascent()));
    metrics->tmDescent = static_cast<int32_t>(std::ceil(fm.descent()));
    metrics->tmHeight = metrics->tmAscent + metrics->tmDescent;
    metrics->tmInternalLeading = std::max(0, metrics->tmHeight - font.pixelSize());
    metrics->tmExternalLeading = static_cast<int32_t>(std::lround(fm.leading()));
    metrics->tmAveCharWidth = static_cast<int32_t>(std::lround(fm.averageCharWidth()));
    metrics->tmMaxCharWidth = static_cast<int32_t>(std::lround(fm.maxWidth()));
    metrics->tmWeight = dc->s.font->log.lfWeight;
    metrics->tmItalic = dc->s.font->log.lfItalic;
    metrics->tmUnderlined = dc->s.font->log.lfUnderline;
    metrics->tmStruckOut = dc->s.font->log.lfStrikeOut;
    return 1;
}

// ---- Paths ----

BOOL BeginPath(HDC dc)
{
    if (!IsLiveDC(dc)) return 0;
    dc->path.clear();
    dc->pathOpen = true;
    dc->pathDone = false;
    QPointF p = Xf(dc, dc->s.position.X, dc->s.position.Y);
    dc->path.push_back(PathFigure{{p}, false});
    return 1;
}

BOOL EndPath(HDC dc)
{
    if (!IsLiveDC(dc) || !dc->pathOpen) return 0;
    dc->pathOpen = false;
    dc->pathDone = true;
    // Figures of a single point (a lone MoveToEx) draw nothing.
    dc->path.erase(std::remove_if(dc->path.begin(), dc->path.end(), [](const PathFigure& f) { return f.points.size() < 2; }),
                   dc->path.end());
    return 1;
}

BOOL AbortPath(HDC dc)
{
    if (!IsLiveDC(dc)) return 0;
    dc->path.clear();
    dc->pathOpen = false;
    dc->pathDone = false;
    return 1;
}

BOOL CloseFigure(HDC dc)
{
    if (!IsLiveDC(dc) || !dc->pathOpen || dc->path.empty()) return 0;
    dc->path.back().closed = true;
    return 1;
}

namespace {
bool TakePath(HDC dc, std::vector<PathFigure>& figs)
{
    if (!IsLiveDC(dc)) return false;
    if (dc->pathOpen) EndPath(dc);
    if (!dc->pathDone) return false;
    figs = std::move(dc->path);
    dc->path.clear();
    dc->pathDone = false;
    return true;
}
}  // namespace

BOOL FillPath(HDC dc)
{
    std::vector<PathFigure> figs;
    if (!TakePath(dc, figs)) return 0;
    FillFigures(dc, figs, false);
    return 1;
}

BOOL StrokePath(HDC dc)
{
    std::vector<PathFigure> figs;
    if (!TakePath(dc, figs)) return 0;
    StrokeFigures(dc, figs);
    return 1;
}

BOOL StrokeAndFillPath(HDC dc)
{
    std::vector<PathFigure> figs;
    if (!TakePath(dc, figs)) return 0;
    FillFigures(dc, figs, false);
    StrokeFigures(dc, figs);
    return 1;
}

HRGN PathToRegion(HDC dc)
{
    std::vector<PathFigure> figs;
    if (!TakePath(dc, figs)) return nullptr;
    std::vector<std::vector<QPointF>> polys;
    for (auto& f : figs) polys.push_back(std::move(f.points));
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    if (RegionObj* ro = AsRegion(r)) ro->region = PolygonRegion(polys, dc->s.polyFillMode == WINDING);
    return r;
}

BOOL FlattenPath(HDC dc)
{
    return IsLiveDC(dc) && dc->pathDone ? 1 : 0;
}

BOOL WidenPath(HDC dc)
{
    if (!IsLiveDC(dc) || !dc->pathDone) return 0;
    // The outline's merging grows faster than the figures: a path of more points stays as it is.
    size_t points = 0;
    for (const PathFigure& f : dc->path) points += f.points.size();
    if (points > (1u << 14)) return 0;
    const PenObj* pen = dc->s.pen;
    std::vector<QPointF> all;
    for (const PathFigure& f : dc->path) all.insert(all.end(), f.points.begin(), f.points.end());
    // Kept wide of the bitmap, as curves added to a path are: the outline may be stroked by a
    // later pen. A path reaching far beyond that is widened only along its segments near it.
    const QRectF keep = BitmapKeep(dc, 2.0 * pen->width + 1024);
    const bool huge = !all.empty() && FarBeyond(QRectF(BoundsOf(all, 0)), keep);
    QPainterPath path;
    for (const PathFigure& f : dc->path) {
        if (f.points.empty()) continue;
        if (huge) {
            path.addPath(NearSegments(f.points, f.closed, keep, QPointF()));
            continue;
        }
        path.moveTo(f.points[0]);
        for (size_t i = 1; i < f.points.size(); ++i) path.lineTo(f.points[i]);
        if (f.closed) path.closeSubpath();
    }
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(1, pen->width));
    stroker.setCapStyle(pen->endCap == PS_ENDCAP_FLAT     ? Qt::FlatCap
                        : pen->endCap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                                                          : Qt::RoundCap);
    stroker.setJoinStyle(pen->join == PS_JOIN_BEVEL   ? Qt::BevelJoin
                         : pen->join == PS_JOIN_MITER ? Qt::MiterJoin
                                                      : Qt::RoundJoin);
    // One outline without overlaps, so that either fill mode fills the whole stroke.
    const QPainterPath outline = stroker.createStroke(path).simplified();
    dc->path.clear();
    for (const QPolygonF& poly : outline.toSubpathPolygons())
        if (poly.size() >= 3) dc->path.push_back(PathFigure{std::vector<QPointF>(poly.begin(), poly.end()), true});
    return 1;
}

BOOL SelectClipPath(HDC dc, int mode)
{
    if (!IsLiveDC(dc)) return 0;
    HRGN r = PathToRegion(dc);
    if (r == nullptr) return 0;
    int res = ExtSelectClipRgn(dc, r, mode);
    DeleteObject(r);
    return res != ERROR ? 1 : 0;
}

}  // namespace plat
