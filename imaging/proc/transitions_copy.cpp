// Copy and stretch painters of the effect table. Each frame is a few block transfers of whole
// rectangles from Next (at times from Prev or the canvas itself) onto the frame canvas, which
// keeps what earlier ticks drew. Rectangles below are (x, y, width, height).
//
// Where a member splits the frame into two halves (or four quarters) that meet in the middle,
// the right and bottom pieces take the odd pixel (W - W / 2, cw - cw / 2), so that an odd-sized
// frame ends on exactly the next picture instead of keeping a seam of the old one or showing
// the next one shifted by a pixel.
#include "imaging/proc/transitions_copy.h"

#include "platform/graphics.h"
#include "platform/mathutil.h"

#include <algorithm>

namespace imaging {

using plat::HDC;
using plat::TBitmap;
using plat::TCanvas;
using plat::TRect;

namespace {

HDC DC(TBitmap& bitmap) { return bitmap.Canvas().Handle(); }

void Copy(HDC dest, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy)
{
    plat::BitBlt(dest, x, y, w, h, src, sx, sy, plat::SRCCOPY);
}

// Copies next's rectangle to the same place.
void CopyInPlace(HDC dest, HDC src, int32_t x, int32_t y, int32_t w, int32_t h) { Copy(dest, x, y, w, h, src, x, y); }

void Stretch(HDC dest, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy, int32_t sw,
             int32_t sh)
{
    plat::StretchBlt(dest, x, y, w, h, src, sx, sy, sw, sh, plat::SRCCOPY);
}

// Frame size and current extent of the frame rectangle at Percent.
struct Extent {
    int32_t W = 0, H = 0, cw = 0, ch = 0;
    Extent(const TRect& r, int32_t percent) { ScaledExtent(r, percent, W, H, cw, ch); }
};

// The two parts of n when split in the middle: the first n / 2, the second the rest.
int32_t Lo(int32_t n) { return n / 2; }
int32_t Hi(int32_t n) { return n - n / 2; }

enum class Side { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// ---- Expands: the whole of next stretched into a growing rectangle ----

void Expand(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    int32_t x = 0, y = 0, w = e.W, h = e.H;
    switch (side) {
    case Side::Left: w = e.cw; break;
    case Side::Right: x = e.W - e.cw, w = e.cw; break;
    case Side::Top: h = e.ch; break;
    case Side::Bottom: y = e.H - e.ch, h = e.ch; break;
    case Side::TopLeft: w = e.cw, h = e.ch; break;
    case Side::TopRight: x = e.W - e.cw, w = e.cw, h = e.ch; break;
    case Side::BottomLeft: y = e.H - e.ch, w = e.cw, h = e.ch; break;
    case Side::BottomRight: x = e.W - e.cw, y = e.H - e.ch, w = e.cw, h = e.ch; break;
    }
    Stretch(canvas.Handle(), x, y, w, h, DC(next), 0, 0, e.W, e.H);
}

void ExpandOutFromMiddle(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, bool horizon)
{
    const Extent e(r, percent);
    if (horizon)
        Stretch(canvas.Handle(), 0, (e.H - e.ch) / 2, e.W, e.ch, DC(next), 0, 0, e.W, e.H);
    else
        Stretch(canvas.Handle(), (e.W - e.cw) / 2, 0, e.cw, e.H, DC(next), 0, 0, e.W, e.H);
}

// ---- Expands in: a strip of next stretched into an oversized rectangle shrinking to the frame ----

void ExpandIn(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    switch (side) {
    case Side::Left: Stretch(d, e.cw - e.W, 0, 2 * e.W - e.cw, e.H, n, e.W - e.cw, 0, e.cw, e.H); break;
    case Side::Right: Stretch(d, 0, 0, 2 * e.W - e.cw, e.H, n, 0, 0, e.cw, e.H); break;
    case Side::Top: Stretch(d, 0, e.ch - e.H, e.W, 2 * e.H - e.ch, n, 0, e.H - e.ch, e.W, e.ch); break;
    default: Stretch(d, 0, 0, e.W, 2 * e.H - e.ch, n, 0, 0, e.W, e.ch); break;
    }
}

void ExpandInToMiddle(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, bool horizon)
{
    const Extent e(r, percent);
    if (horizon)
        Stretch(canvas.Handle(), 0, e.ch - e.H, e.W, 3 * e.H - 2 * e.ch, DC(next), 0, (e.H - e.ch) / 2, e.W, e.ch);
    else
        Stretch(canvas.Handle(), e.cw - e.W, 0, 3 * e.W - 2 * e.cw, e.H, DC(next), (e.W - e.cw) / 2, 0, e.cw, e.H);
}

// Next's two halves squeezed against the two edges, growing toward the middle.
void ExpandInFromEdges(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, bool sides)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    if (sides) {
        Stretch(d, 0, 0, Lo(e.cw), e.H, n, 0, 0, Lo(e.W), e.H);
        Stretch(d, e.W - Hi(e.cw), 0, Hi(e.cw), e.H, n, Lo(e.W), 0, Hi(e.W), e.H);
    } else {
        Stretch(d, 0, 0, e.W, Lo(e.ch), n, 0, 0, e.W, Lo(e.H));
        Stretch(d, 0, e.H - Hi(e.ch), e.W, Hi(e.ch), n, 0, Lo(e.H), e.W, Hi(e.H));
    }
}

// ---- Shrinks: a corner (or the middle) of next stretched over more than the frame ----

void Shrink(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    const bool right = side == Side::TopRight || side == Side::BottomRight;
    const bool bottom = side == Side::BottomLeft || side == Side::BottomRight;
    const int32_t sx = right ? e.W - e.cw : 0, sy = bottom ? e.H - e.ch : 0;
    const int32_t x = right ? e.cw - e.W : 0, y = bottom ? e.ch - e.H : 0;
    Stretch(canvas.Handle(), x, y, 2 * e.W - e.cw, 2 * e.H - e.ch, DC(next), sx, sy, e.cw, e.ch);
}

void ShrinkToMiddle(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent)
{
    const Extent e(r, percent);
    Stretch(canvas.Handle(), e.cw - e.W, e.ch - e.H, 3 * e.W - 2 * e.cw, 3 * e.H - 2 * e.ch, DC(next), (e.W - e.cw) / 2,
            (e.H - e.ch) / 2, e.cw, e.ch);
}

// ---- Wipes: part of next copied in place ----

void WipeCorner(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    const bool right = side == Side::TopRight || side == Side::BottomRight;
    const bool bottom = side == Side::BottomLeft || side == Side::BottomRight;
    CopyInPlace(canvas.Handle(), DC(next), right ? e.W - e.cw : 0, bottom ? e.H - e.ch : 0, e.cw, e.ch);
}

// Two bands from opposite edges (sides: left and right; else top and bottom).
void WipeInFromEdges(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, bool sides)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    if (sides) {
        CopyInPlace(d, n, 0, 0, Lo(e.cw), e.H);
        CopyInPlace(d, n, e.W - Hi(e.cw), 0, Hi(e.cw), e.H);
    } else {
        CopyInPlace(d, n, 0, 0, e.W, Lo(e.ch));
        CopyInPlace(d, n, 0, e.H - Hi(e.ch), e.W, Hi(e.ch));
    }
}

void WipeOutFromMiddle(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, bool horizon)
{
    const Extent e(r, percent);
    if (horizon)
        CopyInPlace(canvas.Handle(), DC(next), 0, (e.H - e.ch) / 2, e.W, e.ch);
    else
        CopyInPlace(canvas.Handle(), DC(next), (e.W - e.cw) / 2, 0, e.cw, e.H);
}

// ---- Build-ups: the revealed part in place, the strip beside it stretched over the rest ----

void BuildUp(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    switch (side) {
    case Side::Left: {
        CopyInPlace(d, n, e.W - e.cw, 0, e.cw, e.H);
        const int32_t x0 = std::max(e.W - e.cw - e.W / 10, 0);
        Stretch(d, 0, 0, e.W - e.cw, e.H, n, x0, 0, e.W - e.cw - x0, e.H);
        break;
    }
    case Side::Right: {
        CopyInPlace(d, n, 0, 0, e.cw, e.H);
        const int32_t s = std::min(e.W - e.cw, e.W / 10);
        Stretch(d, e.cw, 0, e.W - e.cw, e.H, n, e.cw, 0, s, e.H);
        break;
    }
    case Side::Top: {
        CopyInPlace(d, n, 0, e.H - e.ch, e.W, e.ch);
        const int32_t y0 = std::max(e.H - e.ch - e.H / 10, 0);
        Stretch(d, 0, 0, e.W, e.H - e.ch, n, 0, y0, e.W, e.H - e.ch - y0);
        break;
    }
    default: {
        CopyInPlace(d, n, 0, 0, e.W, e.ch);
        const int32_t s = std::min(e.H - e.ch, e.H / 10);
        Stretch(d, 0, e.ch, e.W, e.H - e.ch, n, 0, e.ch, e.W, s);
        break;
    }
    }
}

// ---- Unrolls: a mirrored roll ahead of the revealed part ----

// Far edge of the roll for extent c of a side of length n: the roll is as wide as half the
// revealed part at first, a tenth of the side in the middle, and half the rest near the end.
int32_t RollEdge(int32_t c, int32_t n)
{
    if (c < n / 5) return c + c / 2;
    if (c > n - n / 5) return c + (n - c) / 2;
    return c + n / 10;
}

void Unroll(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    TCanvas& nc = next.Canvas();
    switch (side) {
    case Side::Left: {
        const int32_t R = RollEdge(e.cw, e.W);
        StretchMirrored(canvas, TRect{e.cw, 0, R, e.H}, next, TRect{R, 0, 2 * R - e.cw, e.H}, true, false);
        canvas.CopyRect(TRect{0, 0, e.cw, e.H}, nc, TRect{0, 0, e.cw, e.H});
        break;
    }
    case Side::Right: {
        const int32_t R = RollEdge(e.cw, e.W);
        StretchMirrored(canvas, TRect{e.W - R, 0, e.W - e.cw, e.H}, next,
                        TRect{e.W - (2 * R - e.cw), 0, e.W - R, e.H}, true, false);
        canvas.CopyRect(TRect{e.W - e.cw, 0, e.W, e.H}, nc, TRect{e.W - e.cw, 0, e.W, e.H});
        break;
    }
    case Side::Top: {
        const int32_t R = RollEdge(e.ch, e.H);
        StretchMirrored(canvas, TRect{0, e.ch, e.W, R}, next, TRect{0, R, e.W, 2 * R - e.ch}, false, true);
        canvas.CopyRect(TRect{0, 0, e.W, e.ch}, nc, TRect{0, 0, e.W, e.ch});
        break;
    }
    default: {
        const int32_t R = RollEdge(e.ch, e.H);
        StretchMirrored(canvas, TRect{0, e.H - R, e.W, e.H - e.ch}, next,
                        TRect{0, e.H - (2 * R - e.ch), e.W, e.H - R}, false, true);
        canvas.CopyRect(TRect{0, e.H - e.ch, e.W, e.H}, nc, TRect{0, e.H - e.ch, e.W, e.H});
        break;
    }
    }
}

// ---- Slides in: the whole of next moved in from an edge ----

void SlideIn(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    int32_t x = 0, y = 0;
    switch (side) {
    case Side::Left: x = e.cw - e.W; break;
    case Side::Right: x = e.W - e.cw; break;
    case Side::Top: y = e.ch - e.H; break;
    default: y = e.H - e.ch; break;
    }
    Copy(canvas.Handle(), x, y, e.W, e.H, DC(next), 0, 0);
}

// ---- Quarters, meeting in the middle ----

void QuartersWipe(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    const int32_t l = Lo(e.cw), rw = Hi(e.cw), t = Lo(e.ch), bh = Hi(e.ch);
    CopyInPlace(d, n, 0, 0, l, t);
    CopyInPlace(d, n, e.W - rw, 0, rw, t);
    CopyInPlace(d, n, 0, e.H - bh, l, bh);
    CopyInPlace(d, n, e.W - rw, e.H - bh, rw, bh);
}

void QuartersExpand(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    const int32_t l = Lo(e.cw), rw = Hi(e.cw), t = Lo(e.ch), bh = Hi(e.ch);
    const int32_t hw = Lo(e.W), hh = Lo(e.H);
    Stretch(d, 0, 0, l, t, n, 0, 0, hw, hh);
    Stretch(d, e.W - rw, 0, rw, t, n, hw, 0, Hi(e.W), hh);
    Stretch(d, 0, e.H - bh, l, bh, n, 0, hh, hw, Hi(e.H));
    Stretch(d, e.W - rw, e.H - bh, rw, bh, n, hw, hh, Hi(e.W), Hi(e.H));
}

// Each quarter slides in along the edge it touches, turning clockwise: top left from the left,
// top right from the top, bottom right from the right, bottom left from the bottom.
void QuartersSlide(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    const int32_t hw = Lo(e.W), hh = Lo(e.H), rw = Hi(e.W), bh = Hi(e.H);
    Copy(d, Lo(e.cw) - hw, 0, hw, hh, n, 0, 0);
    Copy(d, hw, Lo(e.ch) - hh, rw, hh, n, hw, 0);
    Copy(d, e.W - Hi(e.cw), hh, rw, bh, n, hw, hh);
    Copy(d, 0, e.H - Hi(e.ch), hw, bh, n, 0, hh);
}

// ---- Pushes and squeezes: the frame on the canvas moves; they compound from tick to tick ----

void PushAndSlideOut(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    switch (side) {
    case Side::Left:
        Copy(d, 0, 0, e.W - e.cw, e.H, d, e.cw, 0);
        Copy(d, e.W - e.cw, 0, e.cw, e.H, n, 0, 0);
        break;
    case Side::Right:
        Copy(d, e.cw, 0, e.W - e.cw, e.H, d, 0, 0);
        Copy(d, 0, 0, e.cw, e.H, n, e.W - e.cw, 0);
        break;
    case Side::Top:  // up
        Copy(d, 0, 0, e.W, e.H - e.ch, d, 0, e.ch);
        Copy(d, 0, e.H - e.ch, e.W, e.ch, n, 0, 0);
        break;
    default:  // down
        Copy(d, 0, e.ch, e.W, e.H - e.ch, d, 0, 0);
        Copy(d, 0, 0, e.W, e.ch, n, 0, e.H - e.ch);
        break;
    }
}

void PushAndSqueeze(TCanvas& canvas, TBitmap& next, const TRect& r, int32_t percent, Side side)
{
    const Extent e(r, percent);
    const HDC d = canvas.Handle(), n = DC(next);
    switch (side) {
    case Side::Left:
        Stretch(d, 0, 0, e.W - e.cw, e.H, d, 0, 0, e.W, e.H);
        Copy(d, e.W - e.cw, 0, e.cw, e.H, n, 0, 0);
        break;
    case Side::Right:
        Stretch(d, e.cw, 0, e.W - e.cw, e.H, d, 0, 0, e.W, e.H);
        Copy(d, 0, 0, e.cw, e.H, n, e.W - e.cw, 0);
        break;
    case Side::Top:  // up
        Stretch(d, 0, 0, e.W, e.H - e.ch, d, 0, 0, e.W, e.H);
        Copy(d, 0, e.H - e.ch, e.W, e.ch, n, 0, 0);
        break;
    default:  // down
        Stretch(d, 0, e.ch, e.W, e.H - e.ch, d, 0, 0, e.W, e.H);
        Copy(d, 0, 0, e.W, e.ch, n, 0, e.H - e.ch);
        break;
    }
}

// ---- Page flips ----

// The page turns about the vertical middle line (the spine). Forward: the old right page folds
// onto the spine, then the new left page opens from it. Reverse: the old left page folds, then
// the new right page opens. The left page is W / 2 wide, the right page the rest.
void TurnPage(TCanvas& canvas, TBitmap& prev, TBitmap& next, const TRect& r, int32_t percent, bool lineOnEdge,
              bool reverse)
{
    const int32_t W = r.Right - r.Left, H = r.Bottom - r.Top;
    const int32_t half = W / 2, rightPage = W - half;
    canvas.Pen().SetColor(plat::clBlack);
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(plat::psSolid);
    const HDC d = canvas.Handle(), n = DC(next), p = DC(prev);
    int32_t edge;
    if (!reverse) {
        Stretch(d, half, 0, rightPage, H, n, half, 0, rightPage, H);
        if (percent <= 50) {
            const int32_t w = plat::MulDiv(W, 50 - percent, 100);
            Stretch(d, half, 0, w, H, p, half, 0, rightPage, H);
            edge = half + w;
        } else {
            const int32_t w = plat::MulDiv(W, percent - 50, 50) / 2;
            Stretch(d, half - w, 0, w, H, n, 0, 0, half, H);
            edge = half - w;
        }
    } else {
        Stretch(d, 0, 0, half, H, n, 0, 0, half, H);
        if (percent <= 50) {
            // Clamped: an odd width rounds a past the spine, and a negative width would mirror.
            const int32_t a = std::min(plat::MulDiv(W, percent, 100), half);
            Stretch(d, a, 0, half - a, H, p, 0, 0, half, H);
            edge = a;
        } else {
            const int32_t m = plat::MulDiv(W, percent - 50, 50);
            const int32_t w = m - m / 2;  // the right page's share of the opening
            Stretch(d, half, 0, w, H, n, half, 0, rightPage, H);
            edge = half + w;
        }
    }
    // A page lying flat (edge on the frame's border) has no edge to draw; the line would
    // otherwise stay on the last frame of a finished turn.
    if (lineOnEdge && edge > 0 && edge < W) {
        canvas.MoveTo(edge, 0);
        canvas.LineTo(edge, H);
    }
}

}  // namespace

// clang-format off
void ExpandFromLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::Left); }
void ExpandFromRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::Right); }
void ExpandFromTop(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::Top); }
void ExpandFromBottom(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::Bottom); }
void ExpandFromTopLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::TopLeft); }
void ExpandFromTopRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::TopRight); }
void ExpandFromBottomLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::BottomLeft); }
void ExpandFromBottomRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Expand(c, n, r, p, Side::BottomRight); }
void ExpandInFromLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandIn(c, n, r, p, Side::Left); }
void ExpandInFromRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandIn(c, n, r, p, Side::Right); }
void ExpandInFromTop(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandIn(c, n, r, p, Side::Top); }
void ExpandInFromBottom(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandIn(c, n, r, p, Side::Bottom); }
void ExpandInToVerticalCenter(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandInToMiddle(c, n, r, p, false); }
void ExpandInToHorizon(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandInToMiddle(c, n, r, p, true); }
void ExpandInFromSides(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandInFromEdges(c, n, r, p, true); }
void ExpandInFromTopAndBottom(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandInFromEdges(c, n, r, p, false); }
void ExpandOutFromHorizon(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandOutFromMiddle(c, n, r, p, true); }
void ExpandOutFromVerticalCenter(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ExpandOutFromMiddle(c, n, r, p, false); }
void WipeFromTopLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeCorner(c, n, r, p, Side::TopLeft); }
void WipeFromTopRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeCorner(c, n, r, p, Side::TopRight); }
void WipeFromBottomLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeCorner(c, n, r, p, Side::BottomLeft); }
void WipeFromBottomRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeCorner(c, n, r, p, Side::BottomRight); }
void WipeInFromTopAndBottom(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeInFromEdges(c, n, r, p, false); }
void WipeFromHorizon(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeOutFromMiddle(c, n, r, p, true); }
void WipeInFromSides(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeInFromEdges(c, n, r, p, true); }
void WipeOutFromVerticalCenter(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { WipeOutFromMiddle(c, n, r, p, false); }
void BuildUpFromLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { BuildUp(c, n, r, p, Side::Left); }
void BuildUpFromRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { BuildUp(c, n, r, p, Side::Right); }
void BuildUpFromTop(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { BuildUp(c, n, r, p, Side::Top); }
void BuildUpFromBottom(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { BuildUp(c, n, r, p, Side::Bottom); }
void UnrollFromLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Unroll(c, n, r, p, Side::Left); }
void UnrollFromRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Unroll(c, n, r, p, Side::Right); }
void UnrollFromTop(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Unroll(c, n, r, p, Side::Top); }
void UnrollFromBottom(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Unroll(c, n, r, p, Side::Bottom); }
void SlideInFromLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { SlideIn(c, n, r, p, Side::Left); }
void SlideInFromRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { SlideIn(c, n, r, p, Side::Right); }
void SlideInFromTop(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { SlideIn(c, n, r, p, Side::Top); }
void SlideInFromBottom(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { SlideIn(c, n, r, p, Side::Bottom); }
void ShrinkToTopLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Shrink(c, n, r, p, Side::TopLeft); }
void ShrinkToTopRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Shrink(c, n, r, p, Side::TopRight); }
void ShrinkToBottomLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Shrink(c, n, r, p, Side::BottomLeft); }
void ShrinkToBottomRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { Shrink(c, n, r, p, Side::BottomRight); }
void ShrinkToCenter(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { ShrinkToMiddle(c, n, r, p); }
void QuartersWipeInToCenter(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { QuartersWipe(c, n, r, p); }
void QuartersExpandToCenter(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { QuartersExpand(c, n, r, p); }
void QuartersSlideInToCenter(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { QuartersSlide(c, n, r, p); }
void PushLeftAndSlideOut(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSlideOut(c, n, r, p, Side::Left); }
void PushRightAndSlideOut(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSlideOut(c, n, r, p, Side::Right); }
void PushUpAndSlideOut(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSlideOut(c, n, r, p, Side::Top); }
void PushDownAndSlideOut(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSlideOut(c, n, r, p, Side::Bottom); }
void PushAndSqueezeLeft(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSqueeze(c, n, r, p, Side::Left); }
void PushAndSqueezeRight(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSqueeze(c, n, r, p, Side::Right); }
void PushAndSqueezeUp(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSqueeze(c, n, r, p, Side::Top); }
void PushAndSqueezeDown(TCanvas& c, TBitmap&, TBitmap& n, const TRect& r, int32_t, int32_t p) { PushAndSqueeze(c, n, r, p, Side::Bottom); }
void PageFlip(TCanvas& c, TBitmap& pv, TBitmap& n, const TRect& r, int32_t, int32_t p) { TurnPage(c, pv, n, r, p, false, false); }
void PageFlip2(TCanvas& c, TBitmap& pv, TBitmap& n, const TRect& r, int32_t, int32_t p) { TurnPage(c, pv, n, r, p, true, false); }
void ReversePageFlip(TCanvas& c, TBitmap& pv, TBitmap& n, const TRect& r, int32_t, int32_t p) { TurnPage(c, pv, n, r, p, false, true); }
void ReversePageFlip2(TCanvas& c, TBitmap& pv, TBitmap& n, const TRect& r, int32_t, int32_t p) { TurnPage(c, pv, n, r, p, true, true); }
// clang-format on

}  // namespace imaging
