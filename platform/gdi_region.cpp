// Regions and clipping. Regions are sets of device pixels; rectangles exclude their right and
// bottom edges; polygon and elliptic regions take the pixels a Polygon or Ellipse would fill.
#include "platform/gdi_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace plat {
namespace gdi {
// Shape rasterisers used by the elliptic, round-rectangle and polygon constructors below; the flag
// is true for WINDING fill and false for ALTERNATE.
QRegion PolygonRegion(const std::vector<std::vector<QPointF>>& polys, bool winding);
QRegion EllipseRegion(const QRect& box);
QRegion UnitedPolygonsRegion(const std::vector<std::vector<QPointF>>& polys, bool winding);

namespace {

// Allocates through CreateRectRgn so the object is created and registered like any other region;
// the zero-sized rectangle makes it start empty before r is copied in.
HRGN NewRegion(const QRegion& r)
{
    HRGN h = CreateRectRgn(0, 0, 0, 0);
    if (RegionObj* o = AsRegion(h)) o->region = r;
    return h;
}

// Maps a region to the return codes the region calls share: no rectangles is NULLREGION, exactly
// one is SIMPLEREGION, more is COMPLEXREGION.
int Complexity(const QRegion& r)
{
    if (r.isEmpty()) return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The union of rectangles that may overlap and come in any order, swept band by band: the
// y edges cut the plane into bands, each band's runs are the merged x intervals of the
// rectangles across it, and bands with the same runs join. Thousands of thin strips cost their
// bands times the strips across them, not a region operation per rectangle.
QRegion UniteRects(std::vector<QRect>& rects)
{
    if (rects.empty()) return QRegion();
    // Sorting by top lets the sweep below add rectangles to the active list with a single forward
    // index; the caller's vector is reordered in place.
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    // Scratch kept per thread: fresh large blocks each frame would be faulted in page by page.
    thread_local std::vector<int> ys;
    thread_local std::vector<QRect> out;
    thread_local std::vector<const QRect*> active;
    thread_local std::vector<std::pair<int, int>> runs, prevRuns;  // [x0, x1] inclusive
    ys.clear();
    out.clear();
    active.clear();
    prevRuns.clear();
    // Every top and every bottom + 1 (the first row below) is a band edge, so within a band each
    // rectangle covers either all of its rows or none.
    for (const QRect& r : rects) {
        ys.push_back(r.top());
        ys.push_back(r.bottom() + 1);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    size_t next = 0, prevStart = 0;
    int prevEnd = INT32_MIN;  // last row of the previous band
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const int y0 = ys[i], y1 = ys[i + 1] - 1;
        while (next < rects.size() && rects[next].top() <= y0) active.push_back(&rects[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const QRect* r) { return r->bottom() < y0; }),
                     active.end());
        runs.clear();
        for (const QRect* r : active) runs.emplace_back(r->left(), r->right());
        std::sort(runs.begin(), runs.end());
        size_t k = 0;
        for (size_t j = 0; j < runs.size(); ++j) {
            // Runs are inclusive, so runs that overlap or merely touch merge: [0, 4] and [5, 9]
            // become [0, 9]. Merging touching runs keeps horizontally adjacent rectangles out of
            // one band.
            if (k > 0 && runs[j].first <= runs[k - 1].second + 1) runs[k - 1].second = std::max(runs[k - 1].second, runs[j].second);
            else runs[k++] = runs[j];
        }
        runs.resize(k);
        // A band no rectangle crosses adds nothing and breaks the chain, so the band after a gap
        // starts fresh rectangles.
        if (runs.empty()) {
            prevRuns.clear();
            continue;
        }
        // A band directly below the previous one with the same runs stretches the previous band's
        // rectangles down instead of adding more. Example: (0,0)-(9,4) and (0,5)-(9,9) give edges
        // 0, 5, 10; both bands have runs [0, 9], so out holds the single rectangle (0,0)-(9,9).
        if (prevEnd == y0 - 1 && runs == prevRuns) {
            for (size_t j = prevStart; j < out.size(); ++j) out[j].setBottom(y1);
        } else {
            prevStart = out.size();
            for (const auto& r : runs) out.emplace_back(QPoint(r.first, y0), QPoint(r.second, y1));
            prevRuns.swap(runs);
        }
        prevEnd = y1;
    }
    QRegion rgn;
    // out is built in the y-x banded form setRects takes: bands top to bottom, runs in x order,
    // disjoint, and all rectangles of a band one height.
    if (!out.empty()) rgn.setRects(out.data(), static_cast<int>(out.size()));
    return rgn;
}

// The union of shape moved by each offset, row by row: a row's runs are those of every copy
// that covers it, merged, and rows with the same runs share a band. Only the copies whose rows
// reach the current one are visited, so a grid costs its rows times the copies across them.
QRegion TiledRegion(const QRegion& shape, const TPoint* offsets, int count)
{
    if (shape.isEmpty() || count <= 0) return QRegion();
    const QRect box = shape.boundingRect();
    const int shapeRows = box.height();
    // The shape's runs [x0, x1), row by row.
    thread_local std::vector<int> first, fill;
    thread_local std::vector<std::pair<int, int>> shapeRuns;
    thread_local std::vector<std::pair<int64_t, int64_t>> at;  // offsets as (y, x)
    thread_local std::vector<std::pair<int64_t, int64_t>> runs, prevRuns;
    thread_local std::vector<QRect> out;
    // first becomes a table of row offsets: after counting each row's runs into first[row + 1] and
    // summing prefixes, row i's runs sit at shapeRuns[first[i] .. first[i + 1]). Example: one
    // rectangle over rows 0-1 and one over row 1 give counts 0, 1, 2 and offsets 0, 1, 3.
    first.assign(static_cast<size_t>(shapeRows) + 1, 0);
    for (const QRect& r : shape)
        for (int y = r.top(); y <= r.bottom(); ++y) ++first[static_cast<size_t>(y - box.top()) + 1];
    for (int i = 0; i < shapeRows; ++i) first[static_cast<size_t>(i) + 1] += first[static_cast<size_t>(i)];
    shapeRuns.resize(static_cast<size_t>(first[static_cast<size_t>(shapeRows)]));
    {
        // fill holds a write cursor per row, starting at that row's offset; runs are stored
        // half-open as [left, right + 1).
        fill.assign(first.begin(), first.end() - 1);
        for (const QRect& r : shape)
            for (int y = r.top(); y <= r.bottom(); ++y)
                shapeRuns[static_cast<size_t>(fill[static_cast<size_t>(y - box.top())]++)] = {r.left(), r.right() + 1};
        // Each row's runs are put in x order.
        for (int i = 0; i < shapeRows; ++i)
            std::sort(shapeRuns.begin() + first[static_cast<size_t>(i)], shapeRuns.begin() + first[static_cast<size_t>(i) + 1]);
    }
    at.clear();
    // Offsets are stored as (y, x) so sorting orders the copies by vertical offset, which the
    // window below relies on; 64-bit values keep sums of offsets and shape coordinates from
    // overflowing int.
    for (int i = 0; i < count; ++i) at.emplace_back(offsets[i].Y, offsets[i].X);
    std::sort(at.begin(), at.end());

    // Coordinates far outside any bitmap are held to a range QRect can take.
    static constexpr int64_t kLimit = int64_t{1} << 30;
    auto hold = [](int64_t v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
    out.clear();
    prevRuns.clear();
    // lo..hi is the window of sorted copies that cover row y: a copy at vertical offset oy covers
    // rows oy + box.top() through oy + box.bottom().
    size_t lo = 0, hi = 0, bandStart = 0;
    int64_t prevY = INT64_MIN;
    // The sweep runs from the first row of the highest copy to yEnd, the last row of the lowest
    // copy.
    const int64_t yEnd = at.back().first + box.bottom();
    for (int64_t y = at.front().first + box.top(); y <= yEnd; ++y) {
        // The copies whose rows reach y: offsets y - bottom .. y - top, a window of the sorted list.
        while (lo < at.size() && at[lo].first < y - box.bottom()) ++lo;
        if (hi < lo) hi = lo;
        // With no copy covering y the sweep jumps to the first row of the next copy, so empty rows
        // between distant copies cost nothing. Example: a shape on rows 0-1 with copies at y
        // offsets 0 and 10: at y = 2, lo passes the first copy, the window is empty, and y jumps
        // to 10.
        if (lo == hi) {
            if (hi == at.size()) break;
            y = std::max(y, at[hi].first + box.top());
        }
        while (hi < at.size() && at[hi].first <= y - box.top()) ++hi;
        runs.clear();
        for (size_t i = lo; i < hi; ++i) {
            // The copy's own row, y - oy - box.top(), lies in [0, shapeRows) because the window
            // holds only copies covering y.
            const auto row = static_cast<size_t>(y - at[i].first - box.top());
            for (int k = first[row]; k < first[row + 1]; ++k)
                runs.emplace_back(shapeRuns[static_cast<size_t>(k)].first + at[i].second,
                                  shapeRuns[static_cast<size_t>(k)].second + at[i].second);
        }
        std::sort(runs.begin(), runs.end());
        size_t n = 0;
        for (size_t j = 0; j < runs.size(); ++j) {
            // Runs are half-open here, so [0, 5) and [5, 8) touch and merge into [0, 8); duplicate
            // offsets give equal runs that merge away.
            if (n > 0 && runs[j].first <= runs[n - 1].second) runs[n - 1].second = std::max(runs[n - 1].second, runs[j].second);
            else runs[n++] = runs[j];
        }
        runs.resize(n);
        // A covered row can still be empty where the shape itself has rows without runs.
        if (runs.empty()) {
            prevRuns.clear();
            continue;
        }
        // Consecutive rows with identical runs share one band by stretching the band's rectangles
        // down, as in UniteRects.
        if (prevY == y - 1 && runs == prevRuns) {
            for (size_t j = bandStart; j < out.size(); ++j) out[j].setBottom(hold(y));
        } else {
            bandStart = out.size();
            // Run edges are clamped and the exclusive right edge made inclusive for QRect; a new
            // band starts one row tall.
            for (const auto& r : runs) out.emplace_back(QPoint(hold(r.first), hold(y)), QPoint(hold(r.second) - 1, hold(y)));
            prevRuns.swap(runs);
        }
        prevY = y;
    }
    QRegion rgn;
    if (!out.empty()) rgn.setRects(out.data(), static_cast<int>(out.size()));
    return rgn;
}

// Turns edges with right and bottom excluded into an inclusive QRect, swapping inverted edges
// first; zero width or height gives an empty QRect. Example: (10, 5, 0, 0) becomes left 0, top 0,
// right 10, bottom 5, the QRect (0,0)-(9,4).
QRect NormRect(int l, int t, int r, int b)
{
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (r == l || b == t) return QRect();
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

}  // namespace
}  // namespace gdi

using namespace gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    // The nothrow allocation reports failure as a null handle instead of an exception; the object
    // is registered whether or not its rectangle is empty.
    auto* r = new (std::nothrow) RegionObj;
    if (r == nullptr) return nullptr;
    QRect rc = NormRect(left, top, right, bottom);
    if (!rc.isEmpty()) r->region = QRegion(rc);
    RegisterObject(r);
    return r;
}

HRGN CreateRectRgnIndirect(const TRect* rect)
{
    if (rect == nullptr) return nullptr;
    return CreateRectRgn(rect->Left, rect->Top, rect->Right, rect->Bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    QRect box = NormRect(left, top, right, bottom);
    // Boxes above 2^28 pixels fail with a null handle: 16384 by 16384 passes, 16385 by 16384 does
    // not. The product is taken in 64 bits so it cannot overflow int.
    if (static_cast<int64_t>(box.width()) * box.height() > (int64_t{1} << 28)) return nullptr;
    return NewRegion(EllipseRegion(box));
}

HRGN CreateEllipticRgnIndirect(const TRect* rect)
{
    if (rect == nullptr) return nullptr;
    return CreateEllipticRgn(rect->Left, rect->Top, rect->Right, rect->Bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    QRect box = NormRect(left, top, right, bottom);
    if (box.isEmpty()) return NewRegion(QRegion());
    QPainterPath p;
    // width and height are the full corner diameters; their magnitudes are limited to the box size
    // and halved into radii. Example: width 20 on a 10-pixel-wide box gives an x radius of 5.
    double rw = std::min<double>(std::abs(width), box.width()), rh = std::min<double>(std::abs(height), box.height());
    p.addRoundedRect(QRectF(box.left(), box.top(), box.width(), box.height()), rw / 2, rh / 2);
    std::vector<std::vector<QPointF>> polys;
    for (const QPolygonF& poly : p.toFillPolygons()) polys.emplace_back(poly.begin(), poly.end());
    return NewRegion(PolygonRegion(polys, true));
}

HRGN CreatePolygonRgn(const TPoint* points, int count, int fillMode)
{
    // A bad fill mode or negative count fails with null; fewer than three points is not an error
    // but an empty region.
    if (points == nullptr || count < 0 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    std::vector<QPointF> pts;
    pts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) pts.emplace_back(points[i].X, points[i].Y);
    return NewRegion(count < 3 ? QRegion() : PolygonRegion({pts}, fillMode == WINDING));
}

HRGN CreateUnitedPolygonsRgn(const TPoint* points, const int* counts, int polygons, int fillMode)
{
    if (points == nullptr || counts == nullptr || polygons < 0 || (fillMode != ALTERNATE && fillMode != WINDING))
        return nullptr;
    std::vector<std::vector<QPointF>> polys;
    polys.reserve(static_cast<size_t>(polygons));
    const TPoint* p = points;
    // points holds every polygon's vertices back to back; p steps past each polygon's count even
    // when a polygon under three points is dropped. Example: counts {4, 2, 3} use points 0-3, skip
    // 4-5 and use 6-8. A negative count fails the whole call.
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 0) return nullptr;
        if (counts[i] >= 3) {
            std::vector<QPointF>& poly = polys.emplace_back();
            poly.reserve(static_cast<size_t>(counts[i]));
            for (int k = 0; k < counts[i]; ++k) poly.emplace_back(p[k].X, p[k].Y);
        }
        p += counts[i];
    }
    return NewRegion(UnitedPolygonsRegion(polys, fillMode == WINDING));
}

HRGN CreateTiledRgn(HRGN shape, const TPoint* offsets, int count)
{
    RegionObj* s = AsRegion(shape);
    // A zero count may come with null offsets and yields an empty region; an invalid shape handle
    // gives null.
    if (s == nullptr || count < 0 || (offsets == nullptr && count > 0)) return nullptr;
    return NewRegion(TiledRegion(s->region, offsets, count));
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data)
{
    // Any transform is refused; count is the byte size of data, which must hold at least the
    // header, and only iType 1 is accepted.
    if (xform != nullptr || data == nullptr || count < sizeof(RGNDATAHEADER)) return nullptr;
    const RGNDATAHEADER& h = data->rdh;
    if (h.dwSize < sizeof(RGNDATAHEADER) || h.iType != 1) return nullptr;
    // The header's dwSize says where the rectangle array begins; the needed size is summed in 64
    // bits so a huge nCount cannot wrap below count.
    uint64_t need = uint64_t{h.dwSize} + uint64_t{h.nCount} * sizeof(TRect);
    if (need > count) return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data) + h.dwSize;
    std::vector<QRect> rects;
    rects.reserve(h.nCount);
    for (DWORD i = 0; i < h.nCount; ++i) {
        TRect r;
        // memcpy reads each rectangle from bytes that need not be aligned for TRect.
        std::memcpy(&r, bytes + i * sizeof(TRect), sizeof r);
        // Unlike CreateRectRgn, region data does not swap an inverted rectangle: it adds nothing.
        if (r.Left >= r.Right || r.Top >= r.Bottom) continue;
        rects.push_back(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
    }
    // No rectangles gives an empty region, not a failure.
    return NewRegion(UniteRects(rects));
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    RegionObj* d = AsRegion(dest);
    RegionObj* a = AsRegion(src1);
    RegionObj* b = AsRegion(src2);
    // src2 may be invalid or null only for RGN_COPY; dest may also be a source, since each result
    // is a new QRegion assigned after it is computed.
    if (d == nullptr || a == nullptr) return ERROR;
    if (mode != RGN_COPY && b == nullptr) return ERROR;
    switch (mode) {
    case RGN_AND: d->region = a->region.intersected(b->region); break;
    case RGN_OR: d->region = a->region.united(b->region); break;
    case RGN_XOR: d->region = a->region.xored(b->region); break;
    case RGN_DIFF: d->region = a->region.subtracted(b->region); break;
    case RGN_COPY: d->region = a->region; break;
    default: return ERROR;
    }
    return Complexity(d->region);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    RegionObj* r = AsRegion(region);
    if (r == nullptr) return 0;
    QRect rc = NormRect(left, top, right, bottom);
    // The region is replaced whatever it held; an empty or zero-size rectangle leaves it empty and
    // still reports success.
    r->region = rc.isEmpty() ? QRegion() : QRegion(rc);
    return 1;
}

int OffsetRgn(HRGN region, int x, int y)
{
    RegionObj* r = AsRegion(region);
    if (r == nullptr) return ERROR;
    // Translation keeps the rectangle count, so the complexity reported matches the one before.
    r->region.translate(x, y);
    return Complexity(r->region);
}

int GetRgnBox(HRGN region, TRect* rect)
{
    RegionObj* r = AsRegion(region);
    if (r == nullptr || rect == nullptr) return ERROR;
    QRect b = r->region.boundingRect();
    *rect = r->region.isEmpty() ? TRect{} : TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return Complexity(r->region);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    RegionObj* r = AsRegion(region);
    // An invalid handle reads as not containing the point.
    return r != nullptr && r->region.contains(QPoint(x, y)) ? 1 : 0;
}

BOOL RectInRegion(HRGN region, const TRect* rect)
{
    RegionObj* r = AsRegion(region);
    if (r == nullptr || rect == nullptr) return 0;
    // The rectangle is normalized as in CreateRectRgn and any overlap counts, not only full
    // containment; an empty rectangle never matches.
    QRect q = NormRect(rect->Left, rect->Top, rect->Right, rect->Bottom);
    return !q.isEmpty() && r->region.intersects(q) ? 1 : 0;
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    RegionObj* ra = AsRegion(a);
    RegionObj* rb = AsRegion(b);
    // Invalid handles give 0 rather than ERROR.
    if (ra == nullptr || rb == nullptr) return 0;
    return ra->region == rb->region ? 1 : 0;
}

namespace {
// Paints a region's rectangles with a brush (no mix mode) or through a raster operation.
BOOL PaintRegionRects(HDC dc, const QRegion& rgn, HBRUSH brush, DWORD rop)
{
    // With a brush each rectangle goes to FillRect with its right and bottom edges made exclusive
    // again; without one it goes to PatBlt with rop. The result is 1 whatever those calls return.
    for (const QRect& r : rgn) {
        if (brush) {
            TRect tr{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
            FillRect(dc, &tr, brush);
        } else {
            PatBlt(dc, r.left(), r.top(), r.width(), r.height(), rop);
        }
    }
    return 1;
}
}  // namespace

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    RegionObj* r = AsRegion(region);
    if (!IsLiveDC(dc) || r == nullptr || AsBrush(brush) == nullptr) return 0;
    return PaintRegionRects(dc, r->region, brush, 0);
}

BOOL PaintRgn(HDC dc, HRGN region)
{
    RegionObj* r = AsRegion(region);
    if (!IsLiveDC(dc) || r == nullptr) return 0;
    // PaintRgn uses the brush currently held in the DC's state.
    return PaintRegionRects(dc, r->region, dc->s.brush, 0);
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height)
{
    RegionObj* r = AsRegion(region);
    // Non-positive frame sizes fail.
    if (!IsLiveDC(dc) || r == nullptr || AsBrush(brush) == nullptr || width <= 0 || height <= 0) return 0;
    // The frame: pixels of the region within (width, height) of a pixel outside it.
    QRegion inner = r->region.translated(width, 0)
                        .intersected(r->region.translated(-width, 0))
                        .intersected(r->region.translated(0, height))
                        .intersected(r->region.translated(0, -height))
                        .intersected(r->region);
    // Example: a 10 by 10 square with width and height 2: the horizontal shifts overlap only on
    // columns 2-7 and the vertical ones on rows 2-7, so inner is the 6 by 6 centre and a 2-pixel
    // border is painted.
    return PaintRegionRects(dc, r->region.subtracted(inner), brush, 0);
}

BOOL InvertRgn(HDC dc, HRGN region)
{
    RegionObj* r = AsRegion(region);
    if (!IsLiveDC(dc) || r == nullptr) return 0;
    // DSTINVERT with no brush inverts each destination pixel under the region.
    return PaintRegionRects(dc, r->region, nullptr, DSTINVERT);
}

int SelectClipRgn(HDC dc, HRGN region)
{
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

int ExtSelectClipRgn(HDC dc, HRGN region, int mode)
{
    if (!IsLiveDC(dc)) return ERROR;
    RegionObj* r = AsRegion(region);
    DCState& s = dc->s;
    // A null handle with RGN_COPY removes clipping; a non-null handle that is not a region, or
    // null with any other mode, fails.
    if (r == nullptr) {
        if (region != nullptr || mode != RGN_COPY) return ERROR;
        s.hasClip = false;
        s.clip = QRegion();
        return SIMPLEREGION;
    }
    QSize size = DCSize(dc);
    // Without a clip the current area is the whole DC surface, so RGN_AND, RGN_OR, RGN_XOR and
    // RGN_DIFF start from it; RGN_COPY takes the region as it is, not limited to the surface.
    QRegion current = s.hasClip ? s.clip : QRegion(0, 0, size.width(), size.height());
    switch (mode) {
    case RGN_COPY: s.clip = r->region; break;
    case RGN_AND: s.clip = current.intersected(r->region); break;
    case RGN_OR: s.clip = current.united(r->region); break;
    case RGN_XOR: s.clip = current.xored(r->region); break;
    case RGN_DIFF: s.clip = current.subtracted(r->region); break;
    default: return ERROR;
    }
    // Every accepted mode leaves an explicit clip, even when the result is empty.
    s.hasClip = true;
    return Complexity(s.clip);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    // A temporary region carries the rectangle, normalized as in CreateRectRgn, and is deleted
    // once combined; with no clip set the rectangle is intersected with the whole surface.
    HRGN r = CreateRectRgn(left, top, right, bottom);
    int res = ExtSelectClipRgn(dc, r, RGN_AND);
    DeleteObject(r);
    return res;
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    // The rectangle is cut out of the current clip, or out of the whole surface when none is set.
    HRGN r = CreateRectRgn(left, top, right, bottom);
    int res = ExtSelectClipRgn(dc, r, RGN_DIFF);
    DeleteObject(r);
    return res;
}

int GetClipRgn(HDC dc, HRGN region)
{
    RegionObj* r = AsRegion(region);
    // Returns -1 for bad handles, 0 leaving region untouched when no clip is set, and 1 after
    // copying the clip.
    if (!IsLiveDC(dc) || r == nullptr) return -1;
    if (!dc->s.hasClip) return 0;
    r->region = dc->s.clip;
    return 1;
}

int GetClipBox(HDC dc, TRect* rect)
{
    if (!IsLiveDC(dc) || rect == nullptr) return ERROR;
    QSize size = DCSize(dc);
    // With no clip the box is the whole surface; an empty clip reports an all-zero rectangle and
    // NULLREGION.
    QRegion area = dc->s.hasClip ? dc->s.clip : QRegion(0, 0, size.width(), size.height());
    QRect b = area.boundingRect();
    *rect = area.isEmpty() ? TRect{} : TRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return Complexity(area);
}

}  // namespace plat
