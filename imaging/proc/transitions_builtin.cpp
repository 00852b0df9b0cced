// The player's own effects 1-30 (blends, reveals, moves, splices, random points and boxes, centre
// reveals and zooms) and the pan-zoom 213. The blends, splices and random points work on the
// frames' rows (3 bytes a pixel, blue, green, red; weights out of 1024); the rest use one or two
// block transfers a frame.
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/transitions.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelview.h"
#include "platform/graphics.h"
#include "platform/mathutil.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace imaging {

namespace {

// p x n shr 10 on the unsigned 32-bit product.
inline int32_t Scale10(int32_t p, int32_t n)
{
    // For p from 0 to 1024 the result runs from 0 to n; for example p = 512 and n = 640 give
    // 327680 shr 10 = 320.
    return static_cast<int32_t>((static_cast<uint32_t>(p) * static_cast<uint32_t>(n)) >> 10);
}

#if defined(__SSE2__)
// Sixteen blends at once: the bytes of a and b interleaved as 16-bit pairs meet the weight pairs
// (1024 - p, p) in one multiply-add each, which gives a x (1024 - p) + b x p exactly in 32 bits.
inline __m128i Blend16(__m128i a, __m128i b, __m128i weights)
{
    const __m128i zero = _mm_setzero_si128();
    // Interleaving puts each byte of a next to the byte of b at the same place: a0 b0 a1 b1 and so
    // on.
    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
    // Widening against zero turns each (a, b) byte pair into two 16-bit lanes of one 32-bit lane,
    // so the multiply-add takes a times the low weight plus b times the high weight. Every term
    // fits a signed 16-bit lane, since bytes are at most 255 and weights at most 1024.
    const __m128i r0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights), 10);
    const __m128i r1 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights), 10);
    const __m128i r2 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights), 10);
    const __m128i r3 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights), 10);
    // Each result is at most 255 x 1024 shr 10 = 255, so neither saturating pack changes a value.
    // The r0 to r3 order keeps the bytes in their original order.
    return _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
}

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Low half 1024 - p and high half p, matching the a-then-b order of the interleave. p must not
// exceed 1024.
inline __m128i WeightPairs(uint32_t p) { return _mm_set1_epi32(static_cast<int>((1024 - p) | (p << 16))); }
#endif

// Row blend of two sources: (a x (1024 - p) + b x p) shr 10 over n bytes.
void BlendRow(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t n, uint32_t p)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i weights = WeightPairs(p);
    // Whole 16-byte chunks go through the vector path. For example n = 30 blends bytes 0 to 15
    // here and 16 to 29 in the scalar tail, which uses the same formula and so gives the same
    // bytes.
    for (; i + 16 <= n; i += 16) Store16(dst + i, Blend16(Load16(a + i), Load16(b + i), weights));
#endif
    const uint32_t q = 1024 - p;
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] * q + b[i] * p) >> 10);
}

// Row blend of one colour with a source: (colour x (1024 - p) + src x p) shr 10.
void BlendRowColour(uint8_t* dst, const uint8_t* src, const uint8_t bgr[3], int32_t width, uint32_t p)
{
    const int32_t n = 3 * width;
    int32_t i = 0;
#if defined(__SSE2__)
    // 48 bytes are 16 whole pixels: three registers of the colour, each starting one channel on.
    alignas(16) uint8_t pattern[48];
    // The colour repeated as blue, green, red over 48 bytes, the smallest length that is both
    // whole pixels and whole registers.
    for (int k = 0; k < 48; ++k) pattern[k] = bgr[k % 3];
    // Byte 16 falls on a green channel and byte 32 on a red one, so each register lines up with
    // the pixels it meets.
    const __m128i c0 = Load16(pattern), c1 = Load16(pattern + 16), c2 = Load16(pattern + 32);
    const __m128i weights = WeightPairs(p);
    // Stepping by 48 keeps every chunk starting on a blue byte, so the three fixed registers
    // always match.
    for (; i + 48 <= n; i += 48) {
        Store16(dst + i, Blend16(c0, Load16(src + i), weights));
        Store16(dst + i + 16, Blend16(c1, Load16(src + i + 16), weights));
        Store16(dst + i + 32, Blend16(c2, Load16(src + i + 32), weights));
    }
#endif
    const uint32_t q = 1024 - p;
    // The tail starts at a multiple of 48 (or at 0), so i % 3 still picks the right channel's
    // premultiplied colour.
    const uint32_t c[3] = {bgr[0] * q, bgr[1] * q, bgr[2] * q};
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>((c[i % 3] + src[i] * p) >> 10);
}

void Blt(plat::TBitmap& dst, int32_t x, int32_t y, int32_t w, int32_t h, plat::TBitmap& src, int32_t sx, int32_t sy)
{
    // Copies the w x h rectangle at (sx, sy) of src to (x, y) of dst.
    plat::BitBlt(dst.Canvas().Handle(), x, y, w, h, src.Canvas().Handle(), sx, sy, plat::SRCCOPY);
}

}  // namespace

void TQXTransitionEffects::PaintBuiltin(int32_t p)
{
    // An empty frame or unprepared row tables draw nothing; effect numbers outside the cases below
    // also draw nothing.
    if (FFrameWidth <= 0 || FFrameHeight <= 0 || FCurrentRows.empty()) return;
    switch (FEffect) {
    case 1: case 2: case 3: case 4: PaintBlend(p); break;
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: PaintCanvasReveal(p); break;
    case 13: case 14: case 15: case 16: PaintCanvasMove(p); break;
    case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24: PaintSplice(p); break;
    case 25: PaintRandomPoints(p); break;
    case 26: PaintRandomBoxes(p); break;
    case 27: case 28: case 29: case 30: PaintCentre(p); break;
    default: break;
    }
}

void TQXTransitionEffects::PaintBlend(int32_t p)
{
    const int32_t W = FFrameWidth, H = FFrameHeight;
    // Split into blue, green, red to match the byte order of the rows.
    const TQXRGB bg = TColorToRGB(FView->Background());
    const uint8_t bgr[3] = {bg.b, bg.g, bg.r};
    int32_t effect = FEffect;
    // Effect 4 maps onto effects 2 and 3: p = 256 becomes effect 2 at 512, and p = 768 becomes
    // effect 3 at 512. At p = 512 it becomes effect 3 at 0, which is the background alone.
    if (effect == 4) {
        // Fade to the background in the first half, out of it in the second.
        if (p < 512) {
            effect = 2;
            p = 2 * p;
        } else {
            effect = 3;
            p = 2 * p - 1024;
        }
    }
    const uint32_t up = static_cast<uint32_t>(p);
    // Every row of the current frame is rewritten from prev and next on each tick, so no earlier
    // tick's result is needed.
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* cur = FCurrentRows[static_cast<size_t>(y)];
        const uint8_t* prev = FPrevRows[static_cast<size_t>(y)];
        const uint8_t* next = FNextRows[static_cast<size_t>(y)];
        switch (effect) {
        case 1: BlendRow(cur, prev, next, 3 * W, up); break;
        case 2: BlendRowColour(cur, prev, bgr, W, 1024 - up); break;  // background x p + prev x d
        default: BlendRowColour(cur, next, bgr, W, up); break;        // background x d + next x p
        }
    }
}

void TQXTransitionEffects::PaintCanvasReveal(int32_t p)
{
    const int32_t W = FFrameWidth, H = FFrameHeight, d = 1024 - p;
    plat::TBitmap& cur = *FCurrentFrame;
    plat::TBitmap& next = *FNextFrame;
    // The first tick resets the frame to prev; later ticks only add the growing part of next over
    // what is already there.
    if (p == 0) Blt(cur, 0, 0, W, H, *FPrevFrame, 0, 0);
    bool line = false;
    bool vertical = true;
    int32_t edge = 0;
    switch (FEffect) {
    case 5: case 6:
        // Effects 5 and 6 reveal from the left: the revealed width is p x W / 1024 and its right
        // edge is the line.
        edge = Scale10(p, W);
        Blt(cur, 0, 0, edge, H, next, 0, 0);
        line = FEffect == 6;
        break;
    case 7: case 8: {
        // Effects 7 and 8 reveal from the right: the strip starts at edge and is about p x W /
        // 1024 wide. For example W = 640 and p = 256 give edge 480 and width 160.
        edge = static_cast<int32_t>(plat::Round(W * static_cast<double>(d) / 1024.0));
        const int32_t w = static_cast<int32_t>(plat::Round(static_cast<double>(p) * W / 1024.0));
        Blt(cur, edge, 0, w, H, next, edge, 0);
        line = FEffect == 8;
        break;
    }
    case 9: case 10:
        // Effects 9 and 10 reveal from the top, with the line at the strip's bottom.
        edge = static_cast<int32_t>(plat::Round(static_cast<double>(p) * H / 1024.0));
        Blt(cur, 0, 0, W, edge, next, 0, 0);
        line = FEffect == 10;
        vertical = false;
        break;
    default: {
        // Effects 11 and 12 reveal from the bottom, starting at edge rows down.
        edge = static_cast<int32_t>(plat::Round(H * static_cast<double>(d) / 1024.0));
        const int32_t h = static_cast<int32_t>(plat::Round(static_cast<double>(p) * H / 1024.0));
        Blt(cur, 0, edge, W, h, next, 0, edge);
        line = FEffect == 12;
        vertical = false;
        break;
    }
    }
    // Only the even members 6, 8, 10 and 12 draw a line at the moving edge.
    if (!line) return;
    plat::TCanvas& canvas = cur.Canvas();
    canvas.Pen().SetColor(255);  // red
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(plat::psSolid);
    // Left and right reveals get a vertical line; top and bottom reveals get a horizontal one.
    if (vertical) {
        canvas.MoveTo(edge, 0);
        canvas.LineTo(edge, H);
    } else {
        canvas.MoveTo(0, edge);
        canvas.LineTo(W, edge);
    }
}

void TQXTransitionEffects::PaintCanvasMove(int32_t p)
{
    const int32_t W = FFrameWidth, H = FFrameHeight, d = 1024 - p;
    plat::TBitmap& cur = *FCurrentFrame;
    if (p == 0) Blt(cur, 0, 0, W, H, *FPrevFrame, 0, 0);
    // The offset shrinks as p grows; for example W = 800 and p = 256 give d = 768 and dx = 600.
    // While p grows, each draw covers the area of the one before.
    const int32_t dx = Scale10(d, W), dy = Scale10(d, H);
    int32_t x = 0, y = 0;
    switch (FEffect) {
    // Effect 13 enters from the top left, 14 from the top right, 15 from the bottom left and 16
    // from the bottom right, each ending at (0, 0).
    case 13: x = -dx; y = -dy; break;
    case 14: x = dx; y = -dy; break;
    case 15: x = -dx; y = dy; break;
    default: x = dx; y = dy; break;
    }
    cur.Canvas().Draw(x, y, FNextFrame.get());
}

void TQXTransitionEffects::PaintSplice(int32_t p)
{
    const int32_t W = FFrameWidth, H = FFrameHeight, d = 1024 - p;
    // Bytes per pixel in the rows.
    const size_t px = 3;
    auto rowsOf = [](int32_t y, uint8_t* const* rows) { return rows[static_cast<size_t>(y)]; };
    uint8_t* const* cur = FCurrentRows.data();
    uint8_t* const* prev = FPrevRows.data();
    uint8_t* const* next = FNextRows.data();
    if (FEffect <= 20) {
        // c is the column where the two pictures meet. For 17 and 18 it grows with p; for 19 and
        // 20 it shrinks, so p = 0 gives c = W (all prev) and p = 1024 gives c = 0 (all next).
        const int32_t c = FEffect <= 18 ? Scale10(p, W) : Scale10(d, W);
        // Byte counts of the left and right pieces; together they make 3 x W.
        const size_t left = px * static_cast<size_t>(c), right = px * static_cast<size_t>(W - c);
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* dst = rowsOf(y, cur);
            const uint8_t* pr = rowsOf(y, prev);
            const uint8_t* nx = rowsOf(y, next);
            switch (FEffect) {
            case 17:  // both move right
                std::memcpy(dst, nx + right, left);
                std::memcpy(dst + left, pr, right);
                break;
            case 18:  // prev slides out to the right over a still next
                std::memcpy(dst, nx, left);
                std::memcpy(dst + left, pr, right);
                break;
            case 19:  // both move left
                std::memcpy(dst, pr + right, left);
                std::memcpy(dst + left, nx, right);
                break;
            default:  // next slides in from the right over a still prev
                std::memcpy(dst, pr, left);
                std::memcpy(dst + left, nx, right);
                break;
            }
        }
        return;
    }
    const size_t rowLength = static_cast<size_t>(RowLength());
    // Rows now: for 21 and 22 c is how many rows of next are shown, and for 23 and 24 it is how
    // many rows of prev remain.
    const int32_t c = FEffect <= 22 ? Scale10(p, H) : Scale10(d, H);
    for (int32_t j = 0; j < H; ++j) {
        const uint8_t* src;
        switch (FEffect) {
        // Effect 21 moves both pictures down, 22 pushes prev down over a still next, 23 moves both
        // up, and 24 lifts prev off a still next.
        case 21: src = j < c ? rowsOf(H - c + j, next) : rowsOf(j - c, prev); break;
        case 22: src = j < c ? rowsOf(j, next) : rowsOf(j - c, prev); break;
        case 23: src = j < c ? rowsOf(H - c + j, prev) : rowsOf(j - c, next); break;
        default: src = j < c ? rowsOf(H - c + j, prev) : rowsOf(j, next); break;
        }
        // Whole rows of RowLength bytes are copied from prev or next into the separate current
        // rows.
        std::memcpy(rowsOf(j, cur), src, rowLength);
    }
}

void TQXTransitionEffects::PaintRandomPoints(int32_t p)
{
    const int32_t W = FFrameWidth, H = FFrameHeight;
    if (FProgress == 0) {
        // The rows lie in one block, the last row lowest.
        std::memcpy(FCurrentRows[static_cast<size_t>(H - 1)], FPrevRows[static_cast<size_t>(H - 1)],
                    static_cast<size_t>(RowLength()) * static_cast<size_t>(H));
        return;
    }
    const long double lp = p;
    // The running total grows with p squared. For W = 640, p = 180 gives 112.5, which rounds to
    // 112 under the default mode; p = 1024 gives about 3641 picks a row.
    const int32_t total = static_cast<int32_t>(std::nearbyint(lp * W * (lp / 180.0L) / 1024.0L));
    // Only the picks added since the last tick are drawn, using the total kept in FRevealedCount.
    const int32_t n = total - FRevealedCount;
    FRevealedCount = total;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* cur = FCurrentRows[static_cast<size_t>(y)];
        const uint8_t* next = FNextRows[static_cast<size_t>(y)];
        for (int32_t k = 0; k < n; ++k) {
            // Each row gets the same number of random columns. Repeats are possible, so a pick can
            // land on a pixel that is already new.
            const size_t x = 3 * static_cast<size_t>(plat::Random(W));
            cur[x] = next[x];
            cur[x + 1] = next[x + 1];
            cur[x + 2] = next[x + 2];
        }
    }
}

void TQXTransitionEffects::PaintRandomBoxes(int32_t p)
{
    const int32_t W = FFrameWidth, H = FFrameHeight;
    if (FProgress == 0) {
        Blt(*FCurrentFrame, 0, 0, W, H, *FPrevFrame, 0, 0);
        return;
    }
    // The number of 8 x 8 cells in the frame, with the product taken in 64 bits; 640 x 480 gives
    // 4800.
    const int32_t cells = static_cast<int32_t>((static_cast<int64_t>(W) * H) / 64);
    const long double lp = p;
    // The same quadratic curve as the random points; 4800 cells reach about 27307 boxes at p =
    // 1024.
    const int32_t total = static_cast<int32_t>(std::nearbyint(cells * lp * (lp / 180.0L) / 1024.0L));
    const int32_t n = total - FRevealedCount;
    FRevealedCount = total;
    for (int32_t k = 0; k < n; ++k) {
        // Clearing the low three bits snaps each box to the 8-pixel grid.
        const int32_t x = plat::Random(W) & ~7;
        const int32_t y = plat::Random(H) & ~7;
        // The 8 x 8 block at (x, y), cut to the frame as a block transfer would be.
        const size_t bytes = 3 * static_cast<size_t>(std::min(8, W - x));
        const int32_t yEnd = std::min(y + 8, H);
        for (int32_t row = y; row < yEnd; ++row)
            std::memcpy(FCurrentRows[static_cast<size_t>(row)] + 3 * static_cast<size_t>(x),
                        FNextRows[static_cast<size_t>(row)] + 3 * static_cast<size_t>(x), bytes);
    }
}

void TQXTransitionEffects::PaintCentre(int32_t p)
{
    const int32_t W = FFrameWidth, H = FFrameHeight;
    plat::TBitmap& cur = *FCurrentFrame;
    // Effects 28 and 30 run the rectangle from full size down to nothing.
    const bool shrinking = FEffect == 28 || FEffect == 30;
    const int32_t k = shrinking ? 1024 - p : p;
    // W/2 and H/2 halve unsigned, as the frame sizes are never negative.
    const int32_t halfW = static_cast<int32_t>(static_cast<uint32_t>(W) >> 1);
    const int32_t halfH = static_cast<int32_t>(static_cast<uint32_t>(H) >> 1);
    // A rectangle k / 1024 of the frame, centred: for W = 640 and k = 512, x = 320 - 160 = 160 and
    // w = 320.
    const int32_t x = halfW - Scale10(k, halfW), y = halfH - Scale10(k, halfH);
    const int32_t w = Scale10(k, W), h = Scale10(k, H);
    // A shrinking effect repaints next each tick and draws a smaller part of prev over it. A
    // growing one sets prev once at p = 0 and lets the rectangle of next grow over it.
    if (shrinking)
        Blt(cur, 0, 0, W, H, *FNextFrame, 0, 0);
    else if (p == 0)
        Blt(cur, 0, 0, W, H, *FPrevFrame, 0, 0);
    switch (FEffect) {
    // Effects 27 and 28 copy the centred rectangle in place, so the picture does not move.
    case 27: Blt(cur, x, y, w, h, *FNextFrame, x, y); break;
    case 28: Blt(cur, x, y, w, h, *FPrevFrame, x, y); break;
    // Effects 29 and 30 squeeze the whole frame into the rectangle: next zooms out from the
    // centre, or prev shrinks into it over next.
    default: {
        plat::HDC dc = cur.Canvas().Handle();
        // Halftone mode averages source pixels when the frame is drawn smaller.
        plat::SetStretchBltMode(dc, plat::HALFTONE);
        plat::TBitmap& src = FEffect == 29 ? *FNextFrame : *FPrevFrame;
        plat::StretchBlt(dc, x, y, w, h, src.Canvas().Handle(), 0, 0, W, H, plat::SRCCOPY);
        break;
    }
    }
}

void TQXTransitionEffects::PaintPanZoom(int32_t p)
{
    if (PanZoomSource == nullptr) return;
    const int32_t W = FFrameWidth, H = FFrameHeight;
    // Moves linearly from start at p = 0 to end at p = 1024, truncated. For start 0 and end 200, p
    // = 512 gives 100.
    auto edge = [p](int32_t start, int32_t end) {
        const double step = (static_cast<double>(start) - end) / 1024.0;
        return static_cast<int32_t>(plat::Trunc(start - p * step));
    };
    int32_t x1 = edge(PanZoomStart.Left, PanZoomEnd.Left);
    int32_t y1 = edge(PanZoomStart.Top, PanZoomEnd.Top);
    const int32_t x2 = edge(PanZoomStart.Right, PanZoomEnd.Right);
    const int32_t y2 = edge(PanZoomStart.Bottom, PanZoomEnd.Bottom);
    int32_t w = x2 - x1, h = y2 - y1;
    // By default the source rectangle fills the whole frame.
    int32_t dx = 0, dy = 0, dw = W, dh = H;
    bool clipped = false;
    // Only the left and top are cut; past the right or bottom edge the renderer clamps.
    if (x1 < 0) {
        w += x1;
        x1 = 0;
        clipped = true;
    }
    // The width and height are capped to the source's size.
    if (w > PanZoomSource->GetWidth()) {
        w = PanZoomSource->GetWidth();
        clipped = true;
    }
    if (y1 < 0) {
        h += y1;
        y1 = 0;
        clipped = true;
    }
    if (h > PanZoomSource->GetHeight()) {
        h = PanZoomSource->GetHeight();
        clipped = true;
    }
    plat::TBitmap& cur = *FCurrentFrame;
    // After a cut the destination is refit from the cut size, and the frame is cleared first
    // because the refit rectangle need not cover all of it.
    if (clipped) {
        FitRectInFrame(w, h, W, H, dx, dy, dw, dh);
        // A TVantrelView draws its own background; any other view fills the frame with its
        // Background colour.
        if (auto* view = dynamic_cast<TVantrelView*>(FView)) {
            view->DrawBackgroundTo(cur.Canvas());
        } else {
            plat::TCanvas& canvas = cur.Canvas();
            canvas.Brush().SetStyle(plat::bsSolid);
            canvas.Brush().SetColor(FView->Background());
            canvas.FillRect(plat::TRect{0, 0, cur.Width(), cur.Height()});
        }
    }
    // A cut that leaves nothing of the source shows the background alone.
    if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return;
    // Renders the source rectangle (x1, y1, w, h) into (dx, dy, dw, dh) of the current frame.
    PanZoomSource->RenderToTBitmap(cur, dx, dy, dw, dh, x1, y1, w, h, 255, rfNone, static_cast<TQXBlendMode>(0));
}

}  // namespace imaging
