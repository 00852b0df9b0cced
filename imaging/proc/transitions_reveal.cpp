/*
 * Paints the region-based reveals. Each painter builds a Frame from its rectangle and percent,
 * then forms a GDI region of the part of the new picture to show. It then copies Next through that
 * region onto the canvas. RevealThrough takes ownership of every region it is given, clips the
 * canvas to it and removes the clip afterwards, so the helpers hand over freshly made regions and
 * never delete them. Join, JoinInto, FrameXor and ShapeTiles combine parts while keeping each one
 * owned, so a throw midway leaks nothing. The random painters seed the shared generator from
 * Next's handle only around their draws, so the ticks of one transition repeat their choices.
 */
#include "imaging/proc/transitions_reveal.h"

#include "imaging/proc/transitions_regions.h"
#include "imaging/proc/transitions_shapes.h"
#include "imaging/proc/transitions_table.h"
#include "platform/mathutil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace imaging {

namespace {

using plat::HRGN;
using plat::TBitmap;
using plat::TCanvas;
using plat::TRect;

constexpr long double kPi = std::numbers::pi_v<long double>;
// No painter here passes 255 to ShapeRegion. ShapeOrEllipse and ShapeWipe test for 255 and make an
// ellipse instead.
constexpr uint8_t kEllipse = 255;  // shape number of the circles and ellipses made here

// One call of a painter, with the frame size and current extent derived from Percent.
struct Frame {
    TCanvas& canvas;
    TBitmap& prev;
    TBitmap& next;
    TRect rect;
    // Only Triangles reads it, to set the number of cells.
    int32_t density;
    // The percent as passed. It drives growth rates such as MulDiv(…, p, 100) and turns of p π /
    // 50, while the sizes use the extents.
    int32_t p;
    // W, H, cw and ch come from ScaledExtent. cx and cy are half of W and H, rounded down.
    int32_t W = 0, H = 0, cw = 0, ch = 0, cx = 0, cy = 0;

    Frame(TCanvas& c, TBitmap& pv, TBitmap& nx, const TRect& r, int32_t d, int32_t percent)
        : canvas(c), prev(pv), next(nx), rect(r), density(d), p(percent)
    {
        SetPercent(percent);
    }
    // Recomputes only the extents and centre and leaves p unchanged, so ZigzagTo sets p itself
    // before calling it.
    void SetPercent(int32_t percent)
    {
        ScaledExtent(rect, percent, W, H, cw, ch);
        cx = W / 2;
        cy = H / 2;
    }
};

// Copies a whole picture onto the canvas at (0, 0), through the canvas's clip if one is set.
void CopyWhole(TCanvas& canvas, TBitmap& picture)
{
    // Copies from the picture's own canvas with SRCCOPY. The destination's clip limits which
    // pixels change, so with a region selected only its inside is painted.
    plat::BitBlt(canvas.Handle(), 0, 0, picture.Width(), picture.Height(), picture.Canvas().Handle(), 0, 0,
                 plat::SRCCOPY);
}

// Copies the whole of a picture through rgn, which is deleted afterwards (also on an exception);
// no region draws nothing. withDraw uses the canvas's Draw instead of a block copy.
void RevealThrough(TCanvas& canvas, TBitmap& picture, HRGN rgn, bool withDraw = false)
{
    // Takes ownership of rgn before anything else, so it is deleted on every path: the early
    // return, the draw and a throw.
    TRegionPtr owned(rgn);
    if (rgn == nullptr) return;
    plat::HDC dc = canvas.Handle();
    // GDI clips to a copy of the region, so the region can be deleted once drawing is done.
    plat::SelectClipRgn(dc, rgn);
    // Declared after owned, so it is destroyed first: the clip is dropped before the region is
    // deleted, also when the draw throws.
    struct Unclip {
        plat::HDC dc;
        ~Unclip() { plat::SelectClipRgn(dc, nullptr); }
    } unclip{dc};
    if (withDraw) canvas.Draw(0, 0, &picture);
    else CopyWhole(canvas, picture);
}

void Reveal(const Frame& f, HRGN rgn, bool withDraw = false) { RevealThrough(f.canvas, f.next, rgn, withDraw); }

// Joins b into a (RGN_OR) and deletes b; a nullptr a takes b's place.
HRGN Join(HRGN a, HRGN b)
{
    // With no a, b is passed through undeleted as the new union.
    if (a == nullptr) return b;
    // Owns b so that it is deleted after the combine, or at once if the combine throws.
    TRegionPtr owned(b);
    if (b != nullptr) plat::CombineRgn(a, a, b, plat::RGN_OR);
    return a;
}

// Accumulates a union whose parts are made one by one; it stays owned if making one throws.
void JoinInto(TRegionPtr& acc, HRGN b) { acc.reset(Join(acc.release(), b)); }

// Equal shapes placed on a grid: one shape region moved to every place, made into the region of
// their union in one sweep over the rows. Every copy has the pixels the shape would have if it
// were built at its place, since the shapes' integer vertices and boxes move by whole pixels.
class ShapeTiles {
public:
    // Clears the shared per-thread list. Only one ShapeTiles may be filled and made at a time on a
    // thread, since a second one would clear and share the same offsets.
    ShapeTiles() { Offsets().clear(); }
    void Add(int32_t x, int32_t y) { Offsets().push_back(plat::TPoint{x, y}); }
    // The union of shape moved by each offset added; shape is deleted. nullptr when no offset
    // was added or there is no shape.
    HRGN Make(HRGN shape) const
    {
        TRegionPtr owned(shape);
        // With no offsets or no shape there is no region, which Reveal treats as drawing nothing.
        // The shape is deleted either way through owned.
        if (shape == nullptr || Offsets().empty()) return nullptr;
        return plat::CreateTiledRgn(shape, Offsets().data(), static_cast<int>(Offsets().size()));
    }

private:
    // Kept between frames, so that a tick allocates nothing once the grid has been seen.
    static std::vector<plat::TPoint>& Offsets()
    {
        // Being thread_local, the list is never shared between painters on different threads.
        thread_local std::vector<plat::TPoint> offsets;
        return offsets;
    }
};

HRGN Poly(std::initializer_list<int32_t> coords) { return PolygonRegionFromInts(coords); }

// The frame rectangle XOR shape (which is deleted): what lies outside a shrinking shape.
HRGN FrameXor(const Frame& f, HRGN shape)
{
    TRegionPtr owned(shape);
    // The frame runs from the origin to the full size W × H, not from the canvas rectangle's
    // corner.
    HRGN frame = plat::CreateRectRgn(0, 0, f.W, f.H);
    // XOR keeps the frame minus the parts of the shape inside it, plus any part of the shape
    // outside it. With no shape the whole frame is revealed.
    if (shape != nullptr) plat::CombineRgn(frame, frame, shape, plat::RGN_XOR);
    return frame;
}

// Seeds the shared generator with the low 32 bits of Next's handle, so that every tick of one
// transition draws the same sequence, and restores the caller's seed afterwards.
class SeedFromHandle {
public:
    // Saves the caller's seed before replacing it.
    explicit SeedFromHandle(const TBitmap& next) : FSaved(plat::RandSeed())
    {
        // The seed depends only on Next's handle, so two ticks with the same bitmap draw the same
        // sequence.
        plat::SetRandSeed(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next.Handle())));
    }
    // Restores the seed on scope exit, also when a draw throws. Callers close a block around their
    // draws so the restore happens before Reveal.
    ~SeedFromHandle() { plat::SetRandSeed(FSaved); }
    SeedFromHandle(const SeedFromHandle&) = delete;
    SeedFromHandle& operator=(const SeedFromHandle&) = delete;

private:
    uint32_t FSaved;
};

// Rounds a single-precision scale times an integer as the extended product.
int32_t RoundScaled(float scale, int64_t v) { return RoundExtended(static_cast<long double>(scale) * v); }

// ---- Curves, triangles and polygons ----

enum Side { kLeft, kRight, kTop, kBottom };
enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

void CurvedEdge(const Frame& f, Side side)
{
    const int32_t W = f.W, H = f.H, cw = f.cw, ch = f.ch;
    switch (side) {
    // The left edge lies far outside the frame and the right edge at 2 × cw. Corner ellipses of 2W
    // × 2W make that edge an arc bulging towards the unrevealed side.
    case kLeft: Reveal(f, plat::CreateRoundRectRgn(-2 * W, 0, 2 * cw, H + 1, 2 * W, 2 * W)); break;
    case kRight: Reveal(f, plat::CreateRoundRectRgn(W - 2 * cw, 0, 3 * W, H + 1, 2 * W, 2 * W)); break;
    case kTop: Reveal(f, plat::CreateRoundRectRgn(0, -2 * H, W + 1, 2 * ch, 2 * H, 2 * H)); break;
    case kBottom: Reveal(f, plat::CreateRoundRectRgn(0, H - 2 * ch, W + 1, 3 * H, 2 * H, 2 * H)); break;
    }
}

void CurvedCorner(const Frame& f, Corner corner)
{
    // The box reaches 1.5 × cw and 1.5 × ch from the chosen corner and extends a full frame past
    // the opposite sides. Its 2W × 2H corners round the moving corner into a quarter ellipse; cw =
    // 40 gives ax = 60.
    const int32_t W = f.W, H = f.H, ax = 3 * f.cw / 2, ay = 3 * f.ch / 2;
    const bool right = corner == kTopRight || corner == kBottomRight;
    const bool bottom = corner == kBottomLeft || corner == kBottomRight;
    const int32_t l = right ? W - ax : -W, r = right ? 2 * W : ax;
    const int32_t t = bottom ? H - ay : -H, b = bottom ? 2 * H : ay;
    Reveal(f, plat::CreateRoundRectRgn(l, t, r, b, 2 * W, 2 * H));
}

void DiagonalWipe(const Frame& f, Corner corner)
{
    // A right triangle whose legs along the corner's two edges are 2 cw and 2 ch long; cw = 50
    // gives a 100-pixel leg.
    const int32_t W = f.W, H = f.H, a = 2 * f.cw, b = 2 * f.ch;
    switch (corner) {
    case kTopLeft: Reveal(f, Poly({0, 0, a, 0, 0, b})); break;
    case kTopRight: Reveal(f, Poly({W, 0, W - a, 0, W, b})); break;
    case kBottomLeft: Reveal(f, Poly({0, H, a, H, 0, H - b})); break;
    // Only this corner draws with the canvas's Draw instead of a block copy.
    case kBottomRight: Reveal(f, Poly({W, H, W - a, H, W, H - b}), true); break;
    }
}

void DiagonalSweep(const Frame& f, bool clockwise)
{
    const int32_t W = f.W, H = f.H, cw = f.cw, ch = f.ch;
    // Two triangles pinned at opposite corners. One lies along the top edge and opens ch down the
    // right side; the other lies along the bottom and opens ch up the left, so the reveal turns
    // clockwise.
    if (clockwise) Reveal(f, Join(Poly({W, 0, 0, 0, W, ch}), Poly({W, H, 0, H, 0, H - ch})));
    else Reveal(f, Join(Poly({0, H, 0, 0, cw, H}), Poly({W, H, W, 0, W - cw, 0})));
}

void Starburst(const Frame& f, bool clockwise)
{
    const int32_t W = f.W, H = f.H, cw = f.cw, ch = f.ch, cy = f.cy;
    // The counter-clockwise member is the mirror image, x measured from the right edge.
    auto X = [&](int32_t x) { return clockwise ? x : W - x; };
    const int32_t cx = X(f.cx);
    // Each triangle joins the centre to one corner and to a point cw along the top or bottom edge
    // or ch along a side. The four are joined one by one, with r owning the union.
    TRegionPtr r(Poly({cx, cy, X(0), 0, X(cw), 0}));
    JoinInto(r, Poly({cx, cy, X(0), H, X(0), H - ch}));
    JoinInto(r, Poly({cx, cy, X(W), H, X(W - cw), H}));
    JoinInto(r, Poly({cx, cy, X(W), 0, X(W), ch}));
    Reveal(f, r.release());
}

void ArrowWipe(const Frame& f, Side side)
{
    const int32_t W = f.W, H = f.H, cw = f.cw, ch = f.ch, cx = f.cx, cy = f.cy;
    switch (side) {
    // An isosceles triangle on the middle of the edge, with a base 2 ch long and its tip 2 cw in
    // along the centre line.
    case kLeft: Reveal(f, Poly({0, cy - ch, 2 * cw, cy, 0, cy + ch})); break;
    case kRight: Reveal(f, Poly({W, cy - ch, W - 2 * cw, cy, W, cy + ch})); break;
    case kTop: Reveal(f, Poly({cx - cw, 0, cx, 2 * ch, cx + cw, 0})); break;
    case kBottom: Reveal(f, Poly({cx - cw, H, cx, H - 2 * ch, cx + cw, H})); break;
    }
}

void BowTie(const Frame& f, bool horizontal)
{
    const int32_t W = f.W, H = f.H, cw = f.cw, ch = f.ch, cx = f.cx, cy = f.cy;
    // Two triangles from opposite edges whose tips, cw in from each side, meet at the centre once
    // cw reaches half of W.
    if (horizontal)
        Reveal(f, Join(Poly({0, cy - ch, cw, cy, 0, cy + ch}), Poly({W, cy - ch, W - cw, cy, W, cy + ch})));
    else
        Reveal(f, Join(Poly({cx - cw, 0, cx, ch, cx + cw, 0}), Poly({cx - cw, H, cx, H - ch, cx + cw, H})));
}

// Four triangles pointing in from the middles of the edges, a wide along x and b along y.
HRGN EdgeTriangles(const Frame& f, int32_t a, int32_t b)
{
    const int32_t W = f.W, H = f.H, cx = f.cx, cy = f.cy;
    TRegionPtr r(Poly({0, cy - b, a, cy, 0, cy + b}));
    JoinInto(r, Poly({W, cy - b, W - a, cy, W, cy + b}));
    JoinInto(r, Poly({cx - a, 0, cx, b, cx + a, 0}));
    JoinInto(r, Poly({cx - a, H, cx, H - b, cx + a, H}));
    return r.release();
}

void DiagonalCross(const Frame& f, bool fromCenter)
{
    // From the centre, the triangles start at half the free width, (W − cw) / 2, shrink as cw
    // grows, and the frame minus them is shown. To the centre, they grow from nothing with cw / 2.
    if (fromCenter) Reveal(f, FrameXor(f, EdgeTriangles(f, (f.W - f.cw) / 2, (f.H - f.ch) / 2)));
    else Reveal(f, EdgeTriangles(f, f.cw / 2, f.ch / 2));
}

void DiamondWipe(const Frame& f, bool fromCenter)
{
    const int32_t cw = f.cw, ch = f.ch, cx = f.cx, cy = f.cy;
    // Growing: a diamond with half diagonals cw and ch about the centre. Shrinking: half diagonals
    // 2 cx − cw and 2 cy − ch. With W = 200, H = 100 and cw = ch = 0, the frame lies just inside
    // that diamond, so the corners appear first as it shrinks.
    if (fromCenter) Reveal(f, Poly({cx - cw, cy, cx, cy - ch, cx + cw, cy, cx, cy + ch}));
    else Reveal(f, FrameXor(f, Poly({cw - cx, cy, cx, ch - cy, 3 * cx - cw, cy, cx, 3 * cy - ch})));
}

// A zigzag band about the horizon (or, vertical, about the vertical centre line) whose half
// thickness grows with p.
HRGN ZigzagBand(const Frame& f, bool vertical)
{
    // along is the band's length and across its thickness; a horizontal band has along W and
    // across H.
    const int32_t along = vertical ? f.H : f.W, across = vertical ? f.W : f.H;
    const int32_t mid = vertical ? f.cx : f.cy, cur = vertical ? f.cw : f.ch;
    // t is a tenth of the length per zigzag step, and a is a tenth of the thickness, used as the
    // zig amplitude.
    const int32_t t = along / 10, a = across / 10;
    // The half thickness b grows with both p and the current extent. W = 200, H = 100, p = 50 and
    // ch = 40 give a = 10 and b = 5 + 20 = 25.
    const int32_t b = plat::MulDiv(a, f.p, 100) + cur / 2;
    std::vector<int32_t> coords;
    coords.reserve(48);
    auto add = [&](int32_t u, int32_t v) {  // u along the band, v across it
        coords.push_back(vertical ? v : u);
        coords.push_back(vertical ? u : v);
    };
    // Twelve points, k = 0 .. 11, run along one edge out to 11 t, past the far end, so the band
    // spans the whole length. v alternates a either side of mid − b.
    for (int32_t k = 0; k <= 11; ++k) add(k * t, mid - b + (k % 2 == 0 ? a : -a));
    // The second edge runs back in reverse so the 24 points (the 48 coordinates reserved) trace
    // one closed outline. Both edges zig in step, so the band is 2b thick throughout.
    for (int32_t k = 11; k >= 0; --k) add(k * t, mid + b + (k % 2 == 0 ? a : -a));
    return PolygonRegionFromInts(coords.data(), coords.size());
}

void ZigzagFrom(const Frame& f, bool vertical) { Reveal(f, ZigzagBand(f, vertical)); }

// The old picture shrinks into a band about the middle: Next everywhere, Prev through the band
// of the remaining per cent.
void ZigzagTo(Frame f, bool vertical)
{
    // f is a copy, so reversing the percent leaves the caller's Frame alone. p must be set before
    // SetPercent because the band reads both.
    f.p = 100 - f.p;
    f.SetPercent(f.p);
    // Next covers the whole canvas first, then the shrinking band of Prev is drawn over it.
    CopyWhole(f.canvas, f.next);
    RevealThrough(f.canvas, f.prev, ZigzagBand(f, vertical));
}

void Triangles(const Frame& f)
{
    // The cell count comes from the larger side and Density: 400 × 9 / 90 = 40, which is halved
    // below to 20.
    int32_t k = plat::MulDiv(std::max(f.W, f.H), f.density, 90);
    // At least one cell; counts above 1 are halved.
    if (k <= 0) k = 1;
    else if (k > 1) k /= 2;
    // With k = 20 on a 400 × 300 frame, cells are 20 × 15 and the triangle's half sizes are cw /
    // 20 and ch / 20.
    const int32_t cellW = f.W / k, cellH = f.H / k, a = f.cw / k, b = f.ch / k;
    ShapeTiles r;
    // k + 1 rows and columns of offsets, one on every cell corner including the right and bottom
    // edges, so the triangles at the edges are clipped.
    for (int32_t j = k; j >= 0; --j)
        for (int32_t i = k; i >= 0; --i) r.Add(i * cellW, j * cellH);
    // A right triangle covering half of the 2a × 2b box about each corner, drawn with the canvas's
    // Draw.
    Reveal(f, r.Make(Poly({-a, -b, a, -b, -a, b})), true);
}

void GrowTriangles(const Frame& f)
{
    // The cell pitch is a tenth of each side plus 1. hx and hy reach 2 nx and 2 ny, a full cell,
    // at p = 100.
    const int32_t nx = f.W / 10 + 1, ny = f.H / 10 + 1;
    const int32_t hx = plat::MulDiv(nx, f.p, 50), hy = plat::MulDiv(ny, f.p, 50);
    ShapeTiles r;
    const std::vector<int32_t> xs = GridCentres(nx, f.W);
    // Rows go on while the previous row's centre is inside the frame.
    int64_t y = ny, prev = 0;
    // Unlike GridCentres, a row follows while the previous centre is above H. With H = 95 and ny =
    // 10, rows sit at 10 .. 90 and also at 110.
    do {
        for (int32_t x : xs) r.Add(x, static_cast<int32_t>(y));
        prev = y;
        y += 2 * int64_t{ny};
    } while (prev < f.H && y <= INT32_MAX);
    // A triangle pointing down, with its base hy above each centre and its tip hy below it.
    Reveal(f, r.Make(Poly({-hx, -hy, 0, hy, hx, -hy})));
}

void GrowDiamonds(const Frame& f)
{
    // The half diagonal r reaches 2n, the grid pitch, at p = 100. Each diamond's tips then touch
    // the neighbouring centres and the diamonds cover the frame.
    const int32_t n = std::min(f.W, f.H) / 10 + 1, r = plat::MulDiv(n, f.p, 50);
    const std::vector<int32_t> xs = GridCentres(n, f.W);
    ShapeTiles rgn;
    for (int32_t y : GridCentres(n, f.H))
        for (int32_t x : xs) rgn.Add(x, y);
    Reveal(f, rgn.Make(Poly({-r, 0, 0, -r, r, 0, 0, r})));
}

void Sweep(const Frame& f, bool clockwise)
{
    // The radius from the centre to the corners, rounded up so the pie reaches every corner: cx =
    // 100, cy = 75 gives 125.
    const auto radius = static_cast<int32_t>(std::ceil(std::hypot(static_cast<double>(f.cx), static_cast<double>(f.cy))));
    // A full turn at p = 100; p = 25 gives a quarter turn.
    const long double turn = f.p * kPi / 50;
    // Starts straight up (−π/2, with y pointing down); clockwise adds the turn and
    // counter-clockwise subtracts it. The arc gets p points, so p = 0 makes a polygon of the
    // centre alone.
    Reveal(f, PieRegion(f.cx, f.cy, radius, -kPi / 2, (clockwise ? turn : -turn) - kPi / 2, f.p));
}

// Points turned by p x pi / 50 (a full turn at 100 per cent) about (ox, oy), as a polygon.
void Rotated(const Frame& f, std::vector<plat::TPoint> pts, int32_t ox, int32_t oy, bool clockwise)
{
    // pts is taken by value, so the caller's list is not turned.
    const long double turn = f.p * kPi / 50;
    // Turns about (ox, oy). The spiralling painters pass (cw, ch) as that point, so the pivot
    // moves with the extent.
    RotatePointsRadians(pts.data(), static_cast<int32_t>(pts.size()) - 1, ox, oy, clockwise ? turn : -turn);
    Reveal(f, plat::CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), plat::WINDING));
}

std::vector<plat::TPoint> CentredRectangle(const Frame& f)
{
    // A cw × ch rectangle centred on the frame, its half sides rounded down.
    const int32_t cx = f.cx, cy = f.cy, a = f.cw / 2, b = f.ch / 2;
    return {{cx - a, cy - b}, {cx + a, cy - b}, {cx + a, cy + b}, {cx - a, cy + b}};
}

void RotationalStar(const Frame& f, bool clockwise)
{
    // Eight points alternating between tips 2 cw and 2 ch out along the axes and inner corners cw
    // / 2, ch / 2 off the centre.
    const int32_t cx = f.cx, cy = f.cy, cw = f.cw, ch = f.ch, a = cw / 2, b = ch / 2;
    Rotated(f,
            {{cx - 2 * cw, cy}, {cx - a, cy - b}, {cx, cy - 2 * ch}, {cx + a, cy - b}, {cx + 2 * cw, cy},
             {cx + a, cy + b}, {cx, cy + 2 * ch}, {cx - a, cy + b}},
            cx, cy, clockwise);
}

// ---- Strips and rectangle lists ----

void Bars(const Frame& f, int32_t A, int32_t B, int32_t modeH, int32_t modeV)
{
    Reveal(f, BarsRegion(A, B, f.W, f.H, modeH, modeV));
}

void CrisscrossBothPatterns(const Frame& f)
{
    // The right-and-bottom pattern and the left-and-top pattern at the same extent; only the area
    // set in both is shown.
    HRGN a = BarsRegion(2 * f.cw, 2 * f.ch, f.W, f.H, 1, 1);
    TRegionPtr b(BarsRegion(2 * f.cw, 2 * f.ch, f.W, f.H, 2, 2));
    // AND keeps their overlap. If the second pattern is missing, a is emptied rather than shown
    // whole; if a is missing, nothing is shown.
    if (a != nullptr && b != nullptr) plat::CombineRgn(a, a, b.get(), plat::RGN_AND);
    else if (a != nullptr) plat::SetRectRgn(a, 0, 0, 0, 0);
    Reveal(f, a);
}

void Shreds(const Frame& f, int32_t modeH, int32_t modeV) { Reveal(f, ShredsRegion(f.cw, f.ch, f.W, f.H, modeH, modeV)); }
void Speckles(const Frame& f, int32_t modeH, int32_t modeV)
{
    Reveal(f, SpecklesRegion(f.cw, f.ch, f.W, f.H, modeH, modeV));
}

void Blinds(const Frame& f, bool vertical)
{
    TComplexRegion rgn;
    if (vertical) {
        // The blind pitch is W / 40 + 1, with strips centred every 2n. Each strip is 2 × half
        // wide, reaching 2n at p = 100, when the blinds close.
        const int32_t n = f.W / 40 + 1, half = plat::MulDiv(n, f.p, 100);
        for (int32_t x : GridCentres(n, f.W)) rgn.AddRect(x - half, 0, x + half, f.H);
    } else {
        const int32_t n = f.H / 40 + 1, half = plat::MulDiv(n, f.p, 100);
        for (int32_t y : GridCentres(n, f.H)) rgn.AddRect(0, y - half, f.W, y + half);
    }
    Reveal(f, rgn.MakeRegion());
}

// Strips of pitch cw (ch) from one edge, each MulDiv(cw, p, 100) wide.
void AddUnevenStrips(TComplexRegion& rgn, const Frame& f, Side side)
{
    const bool horizontal = side == kLeft || side == kRight;
    const int32_t pitch = horizontal ? f.cw : f.ch, extent = horizontal ? f.W : f.H;
    // A zero or negative pitch would never advance the loops, so such a frame adds no strips.
    if (pitch <= 0) return;
    // Each strip takes the p share of the pitch: cw = 50 and p = 40 give w = 20, with strips at 0
    // .. 20, 50 .. 70 and so on.
    const int32_t w = plat::MulDiv(pitch, f.p, 100);
    if (side == kLeft || side == kTop) {
        // The 64-bit counter keeps v + pitch from wrapping near the int range.
        for (int64_t v = 0; v < extent; v += pitch) {
            const auto a = static_cast<int32_t>(v);
            if (horizontal) rgn.AddRect(a, 0, a + w, f.H);
            else rgn.AddRect(0, a, f.W, a + w);
        }
    } else {
        // From the right or bottom, strips are measured back from the far edge, so the first one
        // spans extent − w .. extent.
        for (int64_t v = extent; v > 0; v -= pitch) {
            const auto a = static_cast<int32_t>(v);
            if (horizontal) rgn.AddRect(a - w, 0, a, f.H);
            else rgn.AddRect(0, a - w, f.W, a);
        }
    }
}

void UnevenBlinds(const Frame& f, Side side)
{
    TComplexRegion rgn;
    AddUnevenStrips(rgn, f, side);
    Reveal(f, rgn.MakeRegion());
}

void Rectangles(const Frame& f, Side side)
{
    const bool horizontal = side == kLeft || side == kRight;
    const int32_t cur = horizontal ? f.cw : f.ch, across = horizontal ? f.H : f.W;
    // The band spacing unit is a twentieth of the side across the strips.
    const int32_t m = across / 20;
    // Nothing is painted, not even through an empty region, when the extent is 0 or the frame is
    // under 20 pixels across.
    if (cur == 0 || m == 0) return;
    // Band half thickness: m = 15 and p = 60 give a = 9.
    const int32_t a = plat::MulDiv(m, f.p, 100);
    TComplexRegion rgn;
    // Bands across the strips at -m, 2m, 5m, ...
    for (int64_t v = -m; v < across; v += 3 * int64_t{m}) {
        const auto c = static_cast<int32_t>(v);
        if (horizontal) rgn.AddRect(0, c - a, f.W, c + a);
        else rgn.AddRect(c - a, 0, c + a, f.H);
    }
    // The bands and the uneven strips go into one list, so the region is their union.
    AddUnevenStrips(rgn, f, side);
    Reveal(f, rgn.MakeRegion());
}

void GrowRectangles(const Frame& f)
{
    // Squares centred every 2n with half side n × p / 100; at p = 100 they tile the grid exactly.
    const int32_t n = std::min(f.W, f.H) / 10 + 1, half = plat::MulDiv(n, f.p, 100);
    const std::vector<int32_t> xs = GridCentres(n, f.W);
    TComplexRegion rgn;
    for (int32_t y : GridCentres(n, f.H))
        for (int32_t x : xs) rgn.AddRect(x - half, y - half, x + half, y + half);
    Reveal(f, rgn.MakeRegion());
}

void BigBoxes(const Frame& f)
{
    TComplexRegion rgn;
    {
        // Seeded only for the grid draws. The block ends before Reveal, so the caller's seed is
        // back first.
        SeedFromHandle seed(f.next);
        // Box half size s on a 2s grid, so each box fills its cell: a smaller side of 300 gives s
        // = 16. Each cell draws once, in row order, and shows when the draw is below p. With the
        // same seed and grid, a cell shown at one percent is shown at every higher one.
        const int32_t s = std::min(f.W, f.H) / 20 + 1;
        const std::vector<int32_t> xs = GridCentres(s, f.W);
        for (int32_t y : GridCentres(s, f.H))
            for (int32_t x : xs)
                if (plat::Random(100) < f.p) rgn.AddRect(x - s, y - s, x + s, y + s);
    }
    Reveal(f, rgn.MakeRegion());
}

// ---- Shapes ----

HRGN ShapeOrEllipse(uint8_t shape, const TRect& box)
{
    // 255 makes a true ellipse in the box; every other number goes to ShapeRegion.
    if (shape == kEllipse) return plat::CreateEllipticRgn(box.Left, box.Top, box.Right, box.Bottom);
    return ShapeRegion(shape, box);
}

void ShapeWipe(const Frame& f, uint8_t shape, bool inward, float scale)
{
    const int32_t W = f.W, H = f.H, cw = f.cw, ch = f.ch, hx = W / 2, hy = H / 2;
    // A scale of exactly 1.0 selects the unscaled geometry, including the rounded-box form of the
    // ellipse. Any other scale uses ShapeRegion in a box scaled by it.
    const bool unscaled = scale == 1.0f;
    TRegionPtr rgn;
    if (!inward) {
        // Outward ellipse: a box of ±cw, ±ch about the centre whose corner sizes are 9/10 of the
        // half sides.
        if (unscaled && shape == kEllipse)
            rgn.reset(plat::CreateRoundRectRgn(hx - cw, hy - ch, hx + cw, hy + ch, cw * 9 / 5, ch * 9 / 5));
        else if (unscaled)
            rgn.reset(ShapeRegion(shape, TRect{hx - cw, hy - ch, hx + cw, hy + ch}));
        else {
            // Scaled half sides: scale 1.3 and cw = 100 give 130.
            const int32_t fx = RoundScaled(scale, cw), fy = RoundScaled(scale, ch);
            rgn.reset(ShapeRegion(shape, TRect{hx - fx, hy - fy, hx + fx, hy + fy}));
        }
    } else {
        // The inward box has half sides 2 hx − cw and 2 hy − ch about the centre: W = 200 and cw =
        // 50 give left −50 and right 250. It shrinks as cw grows, and the frame minus it is shown.
        TRect box{cw - hx, ch - hy, 3 * hx - cw, 3 * hy - ch};
        if (!unscaled) {
            // Each side moves out by half the scaled remainder: scale 1.6, W = 200 and cw = 50
            // give round(240) / 2 = 120.
            const auto ex = static_cast<int32_t>(int64_t{RoundScaled(scale, int64_t{W} - cw)} / 2);
            const auto ey = static_cast<int32_t>(int64_t{RoundScaled(scale, int64_t{H} - ch)} / 2);
            box = TRect{box.Left - ex, box.Top - ey, box.Right + ex, box.Bottom + ey};
        }
        // An unscaled ellipse uses a rounded box like the outward case, with corner sizes 9/5 of
        // the free width W − cw.
        HRGN inner = shape == kEllipse && unscaled
                         ? plat::CreateRoundRectRgn(box.Left, box.Top, box.Right, box.Bottom, (W - cw) * 9 / 5,
                                                    (H - ch) * 9 / 5)
                         : ShapeOrEllipse(shape, box);
        // FrameXor deletes inner and returns the frame minus the shrinking shape.
        rgn.reset(FrameXor(f, inner));
    }
    if (shape == 10) CopyWhole(f.canvas, f.prev);  // the cross wipes repaint the old picture first
    Reveal(f, rgn.release());
}

void ShapeInAndOut(const Frame& f, uint8_t shape, float scale)
{
    // fh and d are half the extent; c and e are half the frame, so g and h are W and H rounded
    // down to even.
    const int32_t fh = f.cw / 2, d = f.ch / 2, c = f.W / 2, e = f.H / 2, g = 2 * c, h = 2 * e;
    HRGN outer, inner;
    if (shape == kEllipse) {
        // The ellipse number makes diamonds here, with vertices at the middles of the edges. The
        // outer diamond reaches fh beyond each side and the inner one sits fh inside.
        outer = Poly({-fh, e, c, -d, fh + g, e, c, h + d});
        inner = Poly({fh, e, c, d, g - fh, e, c, h - d});
    } else {
        // The outer box is enlarged by the scaled half extent, while the inner box is inset by the
        // unscaled one.
        const int32_t l = RoundScaled(scale, fh), m = RoundScaled(scale, d);
        outer = ShapeRegion(shape, TRect{-l, -m, g + l, h + m});
        inner = ShapeRegion(shape, TRect{fh, d, g - fh, h - d});
    }
    // inner is owned so that it is deleted even when outer is missing; outer goes to Reveal, which
    // takes ownership of it.
    TRegionPtr innerOwned(inner);
    // The XOR of the nested shapes leaves the ring between them, which widens both ways as cw
    // grows. If inner is missing, the whole outer shape is shown.
    if (outer != nullptr && inner != nullptr) plat::CombineRgn(outer, outer, inner, plat::RGN_XOR);
    Reveal(f, outer);
}

void ExpandingShapes(const Frame& f, uint8_t shape, float scale)
{
    const int32_t n = std::min(f.W, f.H) / 10 + 1;
    // The box side 2r is scale × n × p / 100: circles at scale 3 with n = 30 reach r = 45 at p =
    // 100. Their 90-pixel boxes overlap the 60-pixel cells.
    const int32_t r = plat::MulDiv(RoundScaled(scale, n), f.p, 200);
    const std::vector<int32_t> xs = GridCentres(n, f.W);
    // Every cell holds the shape in the box (x - r, y - r, x + r, y + r).
    ShapeTiles tiles;
    // The offsets are box corners, so the shape is made once in the box (0, 0, 2r, 2r) and moved
    // to each.
    for (int32_t y : GridCentres(n, f.H))
        for (int32_t x : xs) tiles.Add(x - r, y - r);
    Reveal(f, tiles.Make(ShapeOrEllipse(shape, TRect{0, 0, 2 * r, 2 * r})));
}

void RandomShapes(const Frame& f, uint8_t shape, int32_t count, float scale)
{
    ShapeTiles tiles;
    int32_t s = 0;
    {
        // The seeding spans only the draws; Reveal runs after the caller's seed is restored.
        SeedFromHandle seed(f.next);
        // Shape half size is the smaller side over count, plus 1: 300 / 12 + 1 = 26 for the
        // hearts.
        s = std::min(f.W, f.H) / count + 1;
        // The step is at least 1: a step of 0 (frames under count / scale pixels) would never
        // leave the first centre.
        const int32_t d = std::max(static_cast<int32_t>(static_cast<long double>(scale) * s), 1);
        // Centres fall every 2d, with d = scale × s truncated: 0.6 × 26 gives 15, so 52-pixel
        // hearts stand on a 30-pixel grid and overlap.
        const std::vector<int32_t> xs = GridCentres(d, f.W);
        for (int32_t y : GridCentres(d, f.H))
            for (int32_t x : xs)
                if (plat::Random(100) < f.p) tiles.Add(x - s, y - s);  // the box (x - s, y - s, x + s, y + s)
    }
    // The shape is made once at the origin, in a box of side 2s, and moved to each kept offset.
    Reveal(f, tiles.Make(ShapeRegion(shape, TRect{0, 0, 2 * s, 2 * s})));
}

}  // namespace

// Defines each painter with the full painter signature, builds a const Frame from the arguments
// and evaluates the given call. Helpers that take a Frame by value get a copy.
#define REVEAL_PAINTER(Name, ...)                                                                               \
    void Name(plat::TCanvas& Canvas, plat::TBitmap& Prev, plat::TBitmap& Next, const plat::TRect& ARect,     \
              int32_t Density, int32_t Percent)                                                               \
    {                                                                                                         \
        const Frame f(Canvas, Prev, Next, ARect, Density, Percent);                                           \
        __VA_ARGS__;                                                                                          \
    }

// Each painter only picks a helper and its constants. The Bars painters pass 2 × cw (or 2 × ch),
// so the second pass starts once the extent passes half the frame; the two-sided mode 3 painters
// pass the extent itself.
REVEAL_PAINTER(CurvedWipeFromLeft, CurvedEdge(f, kLeft))
REVEAL_PAINTER(CurvedWipeFromRight, CurvedEdge(f, kRight))
REVEAL_PAINTER(CurvedWipeFromTop, CurvedEdge(f, kTop))
REVEAL_PAINTER(CurvedWipeFromBottom, CurvedEdge(f, kBottom))
REVEAL_PAINTER(CurvedWipeFromTopLeft, CurvedCorner(f, kTopLeft))
REVEAL_PAINTER(CurvedWipeFromTopRight, CurvedCorner(f, kTopRight))
REVEAL_PAINTER(CurvedWipeFromBottomLeft, CurvedCorner(f, kBottomLeft))
REVEAL_PAINTER(CurvedWipeFromBottomRight, CurvedCorner(f, kBottomRight))

REVEAL_PAINTER(BarsInFromLeft, Bars(f, 2 * f.cw, 0, 2, 0))
REVEAL_PAINTER(BarsInFromRight, Bars(f, 2 * f.cw, 0, 1, 0))
REVEAL_PAINTER(BarsFromTop, Bars(f, 0, 2 * f.ch, 0, 2))
REVEAL_PAINTER(BarsFromBottom, Bars(f, 0, 2 * f.ch, 0, 1))
REVEAL_PAINTER(BarsLeftThenRight, Bars(f, 2 * f.cw, 0, 4, 0))
REVEAL_PAINTER(BarsRightThenLeft, Bars(f, 2 * f.cw, 0, 5, 0))
REVEAL_PAINTER(BarsTopThenBottom, Bars(f, 0, 2 * f.ch, 0, 4))
REVEAL_PAINTER(BarsBottomThenTop, Bars(f, 0, 2 * f.ch, 0, 5))
REVEAL_PAINTER(BarsFromBothSides, Bars(f, f.cw, 0, 3, 0))
REVEAL_PAINTER(BarsFromTopAndBottom, Bars(f, 0, f.ch, 0, 3))

REVEAL_PAINTER(ShreddedFromLeft, Shreds(f, 2, 0))
REVEAL_PAINTER(ShreddedFromRight, Shreds(f, 1, 0))
REVEAL_PAINTER(ShreddedFromTop, Shreds(f, 0, 2))
REVEAL_PAINTER(ShreddedFromBottom, Shreds(f, 0, 1))
REVEAL_PAINTER(ShreddedFromTopAndLeft, Shreds(f, 2, 2))
REVEAL_PAINTER(ShreddedFromTopAndRight, Shreds(f, 1, 2))
REVEAL_PAINTER(ShreddedFromBottomAndLeft, Shreds(f, 2, 1))
REVEAL_PAINTER(ShreddedFromBottomAndRight, Shreds(f, 1, 1))
REVEAL_PAINTER(ShreddedFromHorizonAndLeft, Shreds(f, 2, 3))
REVEAL_PAINTER(ShreddedFromHorizonAndRight, Shreds(f, 1, 3))
REVEAL_PAINTER(ShreddedFromTopAndVerticalCenter, Shreds(f, 3, 2))
REVEAL_PAINTER(ShreddedFromBottomAndVerticalCenter, Shreds(f, 3, 1))
REVEAL_PAINTER(ShreddedFromCenter, Shreds(f, 3, 3))
REVEAL_PAINTER(ShreddedToCenter, Shreds(f, 4, 4))
REVEAL_PAINTER(ShreddedInToHorizon, Shreds(f, 0, 4))
REVEAL_PAINTER(ShreddedInToVerticalCenter, Shreds(f, 4, 0))
REVEAL_PAINTER(ShreddedOutFromHorizon, Shreds(f, 0, 3))
REVEAL_PAINTER(ShreddedOutFromVerticalCenter, Shreds(f, 3, 0))

REVEAL_PAINTER(ExpandingRectangles, GrowRectangles(f))
REVEAL_PAINTER(ExpandingTriangles, GrowTriangles(f))
REVEAL_PAINTER(ExpandingCircles, ExpandingShapes(f, kEllipse, 3.0f))
REVEAL_PAINTER(ExpandingDiamonds, GrowDiamonds(f))
REVEAL_PAINTER(CircularWipeFromCenter, ShapeWipe(f, kEllipse, false, 1.0f))
REVEAL_PAINTER(CircularWipeToCenter, ShapeWipe(f, kEllipse, true, 1.0f))

REVEAL_PAINTER(CrisscrossWipeFromTopLeft, Bars(f, 2 * f.cw, 2 * f.ch, 2, 2))
REVEAL_PAINTER(CrisscrossWipeFromTopRight, Bars(f, 2 * f.cw, 2 * f.ch, 1, 2))
REVEAL_PAINTER(CrisscrossWipeFromBottomLeft, Bars(f, 2 * f.cw, 2 * f.ch, 2, 1))
REVEAL_PAINTER(CrisscrossWipeFromBottomRight, Bars(f, 2 * f.cw, 2 * f.ch, 1, 1))
REVEAL_PAINTER(CrisscrossWipeBounceFromTopLeft, Bars(f, 2 * f.cw, 2 * f.ch, 4, 4))
REVEAL_PAINTER(CrisscrossWipeBounceFromTopRight, Bars(f, 2 * f.cw, 2 * f.ch, 5, 4))
REVEAL_PAINTER(CrisscrossWipeBounceFromBottomLeft, Bars(f, 2 * f.cw, 2 * f.ch, 4, 5))
REVEAL_PAINTER(CrisscrossWipeBounceFromBottomRight, Bars(f, 2 * f.cw, 2 * f.ch, 5, 5))
REVEAL_PAINTER(CrisscrossWipeFromLeftRightAndTop, Bars(f, f.cw, f.ch, 3, 2))
REVEAL_PAINTER(CrisscrossWipeFromLeftRightAndBottom, Bars(f, f.cw, f.ch, 3, 1))
REVEAL_PAINTER(CrisscrossWipeFromLeftTopAndBottom, Bars(f, f.cw, f.ch, 2, 3))
REVEAL_PAINTER(CrisscrossWipeFromTopLeftRightAndBottom, Bars(f, f.cw, f.ch, 3, 3))
REVEAL_PAINTER(CrisscrossWipeFromRightTopAndBottom, Bars(f, f.cw, f.ch, 1, 3))
REVEAL_PAINTER(CrisscrossWipeFromBottomLeftTopRight, CrisscrossBothPatterns(f))

REVEAL_PAINTER(WipeDiagonalFromTopLeft, DiagonalWipe(f, kTopLeft))
REVEAL_PAINTER(WipeDiagonalFromTopRight, DiagonalWipe(f, kTopRight))
REVEAL_PAINTER(WipeDiagonalFromBottomLeft, DiagonalWipe(f, kBottomLeft))
REVEAL_PAINTER(WipeDiagonalFromBottomRight, DiagonalWipe(f, kBottomRight))
REVEAL_PAINTER(DiagonalSweepClockwise, DiagonalSweep(f, true))
REVEAL_PAINTER(DiagonalSweepCounterClockwise, DiagonalSweep(f, false))
REVEAL_PAINTER(SweepClockwise, Sweep(f, true))
REVEAL_PAINTER(SweepCounterClockwise, Sweep(f, false))
REVEAL_PAINTER(StarburstClockwise, Starburst(f, true))
REVEAL_PAINTER(StarburstCounterClockwise, Starburst(f, false))
REVEAL_PAINTER(RotationalRectangleClockwise, Rotated(f, CentredRectangle(f), f.cx, f.cy, true))
REVEAL_PAINTER(RotationalRectangleCounterClockwise, Rotated(f, CentredRectangle(f), f.cx, f.cy, false))
REVEAL_PAINTER(RotationalStarClockwise, RotationalStar(f, true))
REVEAL_PAINTER(RotationalStarCounterClockwise, RotationalStar(f, false))

REVEAL_PAINTER(SpeckledWipeFromLeft, Speckles(f, 2, 0))
REVEAL_PAINTER(SpeckledWipeFromRight, Speckles(f, 1, 0))
REVEAL_PAINTER(SpeckledWipeFromTop, Speckles(f, 0, 2))
REVEAL_PAINTER(SpeckledWipeFromBottom, Speckles(f, 0, 1))

REVEAL_PAINTER(HorizontalBlinds, Blinds(f, false))
REVEAL_PAINTER(VerticalBlinds, Blinds(f, true))
REVEAL_PAINTER(UnevenBlindsFromLeft, UnevenBlinds(f, kLeft))
REVEAL_PAINTER(UnevenBlindsFromRight, UnevenBlinds(f, kRight))
REVEAL_PAINTER(UnevenBlindsFromTop, UnevenBlinds(f, kTop))
REVEAL_PAINTER(UnevenBlindsFromBottom, UnevenBlinds(f, kBottom))
REVEAL_PAINTER(RectanglesFromTheLeft, Rectangles(f, kLeft))
REVEAL_PAINTER(RectanglesFromTheRight, Rectangles(f, kRight))
REVEAL_PAINTER(RectanglesFromTheTop, Rectangles(f, kTop))
REVEAL_PAINTER(RectanglesFromTheBottom, Rectangles(f, kBottom))
REVEAL_PAINTER(SpirallingRectangleClockwise, Rotated(f, CentredRectangle(f), f.cw, f.ch, true))
REVEAL_PAINTER(SpirallingRectangleCounterClockwise, Rotated(f, CentredRectangle(f), f.cw, f.ch, false))

REVEAL_PAINTER(ArrowWipeFromLeft, ArrowWipe(f, kLeft))
REVEAL_PAINTER(ArrowWipeFromRight, ArrowWipe(f, kRight))
REVEAL_PAINTER(ArrowWipeFromTop, ArrowWipe(f, kTop))
REVEAL_PAINTER(ArrowWipeFromBottom, ArrowWipe(f, kBottom))
REVEAL_PAINTER(HorizontalBowTieWipe, BowTie(f, true))
REVEAL_PAINTER(VerticalBowTieWipe, BowTie(f, false))
REVEAL_PAINTER(DiagonalCrossFromCenter, DiagonalCross(f, true))
REVEAL_PAINTER(DiagonalCrossToCenter, DiagonalCross(f, false))
REVEAL_PAINTER(ZigzagWipeFromHorizon, ZigzagFrom(f, false))
REVEAL_PAINTER(ZigzagWipeFromVerticalCenter, ZigzagFrom(f, true))
REVEAL_PAINTER(DiamondWipeFromCenter, DiamondWipe(f, true))
REVEAL_PAINTER(DiamondWipeToCenter, DiamondWipe(f, false))
REVEAL_PAINTER(DiamondWipeInAndOut, ShapeInAndOut(f, kEllipse, 1.0f))
REVEAL_PAINTER(TriangularWipe, Triangles(f))
REVEAL_PAINTER(RandomBigBoxes, BigBoxes(f))

REVEAL_PAINTER(ZigzagWipeToHorizon, ZigzagTo(f, false))
REVEAL_PAINTER(ZigzagWipeToVerticalCenter, ZigzagTo(f, true))
REVEAL_PAINTER(RandomHearts, RandomShapes(f, 15, 12, 0.6f))
REVEAL_PAINTER(RandomStar5s, RandomShapes(f, 0, 14, 0.4f))
REVEAL_PAINTER(RandomStar6s, RandomShapes(f, 1, 14, 0.4f))
REVEAL_PAINTER(RandomExplosions, RandomShapes(f, f.p % 2 == 0 ? 8 : 9, 18, 0.5f))
REVEAL_PAINTER(ExpandingHearts, ExpandingShapes(f, 15, 3.0f))
REVEAL_PAINTER(ExpandingStar5s, ExpandingShapes(f, 0, 4.0f))
REVEAL_PAINTER(ExpandingStar6s, ExpandingShapes(f, 1, 4.0f))
REVEAL_PAINTER(ExpandingExplosions, ExpandingShapes(f, 8, 4.0f))
REVEAL_PAINTER(ExpandingLightningBolts, ExpandingShapes(f, 6, 6.0f))
REVEAL_PAINTER(HeartWipeFromCenter, ShapeWipe(f, 15, false, 1.3f))
REVEAL_PAINTER(HeartWipeToCenter, ShapeWipe(f, 15, true, 1.3f))
REVEAL_PAINTER(Star5WipeFromCenter, ShapeWipe(f, 0, false, 1.6f))
REVEAL_PAINTER(Star5WipeToCenter, ShapeWipe(f, 0, true, 1.6f))
REVEAL_PAINTER(Star6WipeFromCenter, ShapeWipe(f, 1, false, 1.3f))
REVEAL_PAINTER(Star6WipeToCenter, ShapeWipe(f, 1, true, 1.3f))
REVEAL_PAINTER(ExplosionWipeFromCenter, ShapeWipe(f, 8, false, 1.0f))
REVEAL_PAINTER(ExplosionWipeToCenter, ShapeWipe(f, 8, true, 1.0f))
REVEAL_PAINTER(CrossWipeFromCenter, ShapeWipe(f, 10, false, 3.6f))
REVEAL_PAINTER(CrossWipeToCenter, ShapeWipe(f, 10, true, 3.5f))
REVEAL_PAINTER(HeartWipeInAndOut, ShapeInAndOut(f, 15, 1.6f))
REVEAL_PAINTER(Star5WipeInAndOut, ShapeInAndOut(f, 0, 2.4f))
REVEAL_PAINTER(Star6WipeInAndOut, ShapeInAndOut(f, 1, 1.6f))
REVEAL_PAINTER(ExplosionWipeInAndOut, ShapeInAndOut(f, 8, 1.1f))

#undef REVEAL_PAINTER

}  // namespace imaging
