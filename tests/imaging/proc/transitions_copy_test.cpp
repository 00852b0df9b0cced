// Copy and stretch painters on pictures whose pixels name their source: blue = 4x, green = 6y,
// red = the picture (40 the previous one, 200 the next one, 0 a black edge line). Each expected
// frame is a list of rectangles worked out by hand for a 61 x 37 frame, whose extents are
//   per cent:  0      1      50       99       100
//   cw x ch:   0 x 0  1 x 1  31 x 19  60 x 36  61 x 37
// Copies must match exactly; HALFTONE stretches must land within one source pixel of the
// geometric mapping (box averages keep the mean coordinate).
#include "imaging/proc/transitions_copy.h"
#include "imaging/proc/transitions_table.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using plat::TBitmap;
using plat::TRect;

constexpr int kPrev = 40, kNext = 200, kLine = 0;

std::unique_ptr<TBitmap> Picture(int w, int h, int tag)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(plat::pf24bit);
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<uint8_t>(4 * x);
            row[3 * x + 1] = static_cast<uint8_t>(6 * y);
            row[3 * x + 2] = static_cast<uint8_t>(tag);
        }
    }
    return b;
}

// The player's situation: Current starts as a copy of Prev, stretch mode HALFTONE.
struct Frames {
    std::unique_ptr<TBitmap> prev, next, cur;
    Frames(int w, int h) : prev(Picture(w, h, kPrev)), next(Picture(w, h, kNext)), cur(Picture(w, h, kPrev))
    {
        plat::SetStretchBltMode(cur->Canvas().Handle(), plat::HALFTONE);
    }
    void Paint(int effect, int percent)
    {
        const TEffect* e = TransitionEffectRecord(effect);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->Painter, nullptr) << effect;
        e->Painter(cur->Canvas(), *prev, *next, TRect{0, 0, cur->Width(), cur->Height()}, 1, percent);
    }
};

// One rectangle of an expected frame.
struct Op {
    enum Kind { Copy, Stretch, Line } kind;
    int pic;
    int dx, dy, dw, dh;       // destination (x, y, width, height); Line: column dx
    int sx, sy, sw = 0, sh = 0;  // source; Copy uses (sx, sy) only
    bool mirrorX = false;
};
Op C(int pic, int dx, int dy, int w, int h, int sx, int sy) { return {Op::Copy, pic, dx, dy, w, h, sx, sy}; }
Op S(int pic, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    return {Op::Stretch, pic, dx, dy, dw, dh, sx, sy, sw, sh};
}
Op SM(int pic, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    Op o = S(pic, dx, dy, dw, dh, sx, sy, sw, sh);
    o.mirrorX = true;
    return o;
}
Op L(int x) { return {Op::Line, kLine, x, 0, 1, 0, 0, 0}; }

struct Expect {
    double x, y;
    int pic;
    double tol;
};

std::vector<Expect> Model(int w, int h, const std::vector<Op>& ops)
{
    std::vector<Expect> m(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m[static_cast<size_t>(y) * w + x] = {double(x), double(y), kPrev, 0};
    for (const Op& o : ops) {
        for (int y = std::max(o.dy, 0); y < std::min(o.dy + (o.kind == Op::Line ? h : o.dh), h); ++y)
            for (int x = std::max(o.dx, 0); x < std::min(o.dx + o.dw, w); ++x) {
                Expect& e = m[static_cast<size_t>(y) * w + x];
                if (o.kind == Op::Line) {
                    e = {0, 0, kLine, 0};
                } else if (o.kind == Op::Copy) {
                    e = {double(o.sx + x - o.dx), double(o.sy + y - o.dy), o.pic, 0};
                } else {
                    const int k = o.mirrorX ? o.dw - 1 - (x - o.dx) : x - o.dx;
                    e = {o.sx + (k + 0.5) * o.sw / o.dw - 0.5, o.sy + (y - o.dy + 0.5) * o.sh / o.dh - 0.5, o.pic, 1.0};
                }
            }
    }
    return m;
}

// Empty when the frame matches; otherwise the first differing pixel.
std::string Compare(TBitmap& cur, const std::vector<Expect>& m)
{
    const int w = cur.Width();
    for (int y = 0; y < cur.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(cur.ScanLine(y));
        for (int x = 0; x < w; ++x) {
            const Expect& e = m[static_cast<size_t>(y) * w + x];
            const double gx = row[3 * x] / 4.0, gy = row[3 * x + 1] / 6.0;
            const int pic = row[3 * x + 2];
            if (pic != e.pic || std::fabs(gx - e.x) > e.tol || std::fabs(gy - e.y) > e.tol) {
                std::ostringstream s;
                s << "pixel (" << x << ", " << y << ") shows picture " << pic << " at (" << gx << ", " << gy
                  << "), expected picture " << e.pic << " at (" << e.x << ", " << e.y << ")";
                return s.str();
            }
        }
    }
    return {};
}

struct FrameCase {
    int effect;
    int percent;
    std::vector<Op> ops;
};

constexpr int P = kPrev, N = kNext;

TEST(TransitionCopyPainters, FramesMatchHandDerivedRectangles)
{
    const Op all = C(N, 0, 0, 61, 37, 0, 0);
    const std::vector<FrameCase> cases = {
        // Expand from Left: the whole of next into (0, 0, cw, H).
        {31, 0, {}},
        {31, 1, {S(N, 0, 0, 1, 37, 0, 0, 61, 37)}},
        {31, 50, {S(N, 0, 0, 31, 37, 0, 0, 61, 37)}},
        {31, 99, {S(N, 0, 0, 60, 37, 0, 0, 61, 37)}},
        {31, 100, {all}},
        // Expand in from Left: next's strip (W - cw, 0, cw, H) into (cw - W, 0, 2W - cw, H).
        {39, 0, {}},
        {39, 1, {S(N, -60, 0, 121, 37, 60, 0, 1, 37)}},
        {39, 50, {S(N, -30, 0, 91, 37, 30, 0, 31, 37)}},
        {39, 99, {S(N, -1, 0, 62, 37, 1, 0, 60, 37)}},
        {39, 100, {all}},
        // Wipe from Top Left: next's (0, 0, cw, ch) in place.
        {49, 0, {}},
        {49, 1, {C(N, 0, 0, 1, 1, 0, 0)}},
        {49, 50, {C(N, 0, 0, 31, 19, 0, 0)}},
        {49, 99, {C(N, 0, 0, 60, 36, 0, 0)}},
        {49, 100, {all}},
        // Build up from Left: next's (W - cw, 0, cw, H) in place, x0 = Max(W - cw - 6, 0), next's
        // (x0, 0, W - cw - x0, H) over (0, 0, W - cw, H); at 100 % the stretch has no size.
        {57, 0, {S(N, 0, 0, 61, 37, 55, 0, 6, 37)}},
        {57, 1, {C(N, 60, 0, 1, 37, 60, 0), S(N, 0, 0, 60, 37, 54, 0, 6, 37)}},
        {57, 50, {C(N, 30, 0, 31, 37, 30, 0), S(N, 0, 0, 30, 37, 24, 0, 6, 37)}},
        {57, 99, {C(N, 1, 0, 60, 37, 1, 0), C(N, 0, 0, 1, 37, 0, 0)}},
        {57, 100, {all}},
        // Unroll from Left at 50 %: roll edge R = 31 + 61 div 10 = 37; next's (37..43) mirrored
        // into (31..37) widened by one column each side of the mirrored extent: columns 31-38.
        {61, 1, {C(N, 0, 0, 1, 37, 0, 0)}},
        {61, 50, {SM(N, 31, 0, 8, 37, 37, 0, 6, 37), C(N, 0, 0, 31, 37, 0, 0)}},
        {61, 99, {C(N, 0, 0, 60, 37, 0, 0)}},
        // Expand in from Sides: next's halves (30 and 31 wide) into (0, 0, 15, H) and (45, 0, 16, H).
        {45, 50, {S(N, 0, 0, 15, 37, 0, 0, 30, 37), S(N, 45, 0, 16, 37, 30, 0, 31, 37)}},
        // Build up from Right: next's (0, 0, cw, H) in place, its strip (cw, 0, 6, H) over the rest.
        {58, 50, {C(N, 0, 0, 31, 37, 0, 0), S(N, 31, 0, 30, 37, 31, 0, 6, 37)}},
        // Unroll from Right: the roll (24..30) mirrored from next's (18..24), one column wider on
        // each side, then next's (30, 0, 31, H) in place over its right end.
        {62, 50, {SM(N, 24, 0, 8, 37, 18, 0, 6, 37), C(N, 30, 0, 31, 37, 30, 0)}},
        // Slide in from Left: the whole of next at (cw - W, 0).
        {65, 0, {}},
        {65, 1, {C(N, -60, 0, 61, 37, 0, 0)}},
        {65, 50, {C(N, -30, 0, 61, 37, 0, 0)}},
        {65, 99, {C(N, -1, 0, 61, 37, 0, 0)}},
        {65, 100, {all}},
        // Shrink to Top Left: next's (0, 0, cw, ch) into (0, 0, 2W - cw, 2H - ch).
        {69, 0, {}},
        {69, 1, {S(N, 0, 0, 121, 73, 0, 0, 1, 1)}},
        {69, 50, {S(N, 0, 0, 91, 55, 0, 0, 31, 19)}},
        {69, 99, {S(N, 0, 0, 62, 38, 0, 0, 60, 36)}},
        {69, 100, {all}},
        // Shrink to Center: next's (15, 9, 31, 19) into (cw - W, ch - H, 3W - 2cw, 3H - 2ch).
        {73, 50, {S(N, -30, -18, 121, 73, 15, 9, 31, 19)}},
        // Quarters Wipe in to Center: corners cw/2 (right: the rest) x ch/2 (bottom: the rest).
        {74, 0, {}},
        {74, 1, {C(N, 60, 36, 1, 1, 60, 36)}},
        {74, 50, {C(N, 0, 0, 15, 9, 0, 0), C(N, 45, 0, 16, 9, 45, 0), C(N, 0, 27, 15, 10, 0, 27),
                  C(N, 45, 27, 16, 10, 45, 27)}},
        {74, 99, {C(N, 0, 0, 30, 18, 0, 0), C(N, 31, 0, 30, 18, 31, 0), C(N, 0, 19, 30, 18, 0, 19),
                  C(N, 31, 19, 30, 18, 31, 19)}},
        {74, 100, {all}},
        // Quarters Slide in to Center: quarters 30 or 31 wide, 18 or 19 high, each moving in along
        // its edge: top left at (15 - 30, 0), top right at (30, 9 - 18), bottom right at
        // (61 - 16, 18), bottom left at (0, 37 - 10).
        {76, 50, {C(N, -15, 0, 30, 18, 0, 0), C(N, 30, -9, 31, 18, 30, 0), C(N, 45, 18, 31, 19, 30, 18),
                  C(N, 0, 27, 30, 19, 0, 18)}},
        // Push Left and Slide out on a fresh frame: the canvas shifted left by cw, next's
        // (0, 0, cw, H) at (W - cw, 0).
        {151, 0, {}},
        {151, 1, {C(P, 0, 0, 60, 37, 1, 0), C(N, 60, 0, 1, 37, 0, 0)}},
        {151, 50, {C(P, 0, 0, 30, 37, 31, 0), C(N, 30, 0, 31, 37, 0, 0)}},
        {151, 99, {C(P, 0, 0, 1, 37, 60, 0), C(N, 1, 0, 60, 37, 0, 0)}},
        {151, 100, {all}},
        // Push Right and Slide out: the overlapping self-copy runs the other way.
        {152, 1, {C(P, 1, 0, 60, 37, 0, 0), C(N, 0, 0, 1, 37, 60, 0)}},
        {152, 50, {C(P, 31, 0, 30, 37, 0, 0), C(N, 0, 0, 31, 37, 30, 0)}},
        {152, 99, {C(P, 60, 0, 1, 37, 0, 0), C(N, 0, 0, 60, 37, 1, 0)}},
        // Push and Squeeze Left: the canvas squeezed into (0, 0, W - cw, H) (read before written),
        // next's (0, 0, cw, H) at (W - cw, 0).
        {155, 0, {}},
        {155, 1, {S(P, 0, 0, 60, 37, 0, 0, 61, 37), C(N, 60, 0, 1, 37, 0, 0)}},
        {155, 50, {S(P, 0, 0, 30, 37, 0, 0, 61, 37), C(N, 30, 0, 31, 37, 0, 0)}},
        {155, 99, {S(P, 0, 0, 1, 37, 0, 0, 61, 37), C(N, 1, 0, 60, 37, 0, 0)}},
        {155, 100, {all}},
        {156, 50, {S(P, 31, 0, 30, 37, 0, 0, 61, 37), C(N, 0, 0, 31, 37, 30, 0)}},
        // Page Flip: left page 30 wide, right page 31. Up to 50 %, prev's right page folds into
        // (30, 0, MulDiv(61, 50 - p, 100), H) over next's right page; above, next's left page opens
        // into (30 - d, 0, d, H), d = MulDiv(61, p - 50, 50) div 2 (30 at 99 and 100 %).
        {186, 0, {}},
        {186, 1, {C(N, 30, 0, 31, 37, 30, 0), S(P, 30, 0, 30, 37, 30, 0, 31, 37)}},
        {186, 50, {C(N, 30, 0, 31, 37, 30, 0)}},
        {186, 99, {all}},
        {186, 100, {all}},
        // Page Flip 2: the same with a black line on the edge (30 + 30 at 1 %, the spine at 50 %);
        // a flat page (edge on the frame border) has none.
        {187, 0, {}},
        {187, 1, {C(N, 30, 0, 31, 37, 30, 0), S(P, 30, 0, 30, 37, 30, 0, 31, 37), L(60)}},
        {187, 50, {C(N, 30, 0, 31, 37, 30, 0), L(30)}},
        {187, 99, {all}},
        {187, 100, {all}},
        // Reverse Page Flip: next's left page in place, prev's left page folds into
        // (a, 0, 30 - a, H), a = MulDiv(61, p, 100) (31 at 50 %, held at the spine); above 50 %
        // next's right page opens into (30, 0, m - m div 2, H), m = MulDiv(61, p - 50, 50).
        {188, 0, {}},
        {188, 1, {C(N, 0, 0, 30, 37, 0, 0), S(P, 1, 0, 29, 37, 0, 0, 30, 37)}},
        {188, 50, {C(N, 0, 0, 30, 37, 0, 0)}},
        {188, 99, {C(N, 0, 0, 30, 37, 0, 0), S(N, 30, 0, 30, 37, 30, 0, 31, 37)}},
        {188, 100, {all}},
        {189, 0, {}},
        {189, 1, {C(N, 0, 0, 30, 37, 0, 0), S(P, 1, 0, 29, 37, 0, 0, 30, 37), L(1)}},
        {189, 50, {C(N, 0, 0, 30, 37, 0, 0), L(30)}},
        {189, 99, {C(N, 0, 0, 30, 37, 0, 0), S(N, 30, 0, 30, 37, 30, 0, 31, 37), L(60)}},
        {189, 100, {all}},
        // Mirror members at 50 % (cw 31, ch 19; H div 10 = 3): bottom and right edges, and the
        // horizon (top (37 - 19) / 2 = 9).
        {38, 50, {S(N, 30, 18, 31, 19, 0, 0, 61, 37)}},
        {41, 50, {S(N, 0, -18, 61, 55, 0, 18, 61, 19)}},
        {42, 50, {S(N, 0, 0, 61, 55, 0, 0, 61, 19)}},
        {44, 50, {S(N, 0, -18, 61, 73, 0, 9, 61, 19)}},
        {47, 50, {S(N, 0, 9, 61, 19, 0, 0, 61, 37)}},
        {52, 50, {C(N, 30, 18, 31, 19, 30, 18)}},
        {53, 50, {C(N, 0, 0, 61, 9, 0, 0), C(N, 0, 27, 61, 10, 0, 27)}},
        {59, 50, {C(N, 0, 18, 61, 19, 0, 18), S(N, 0, 0, 61, 18, 0, 15, 61, 3)}},
        {60, 50, {C(N, 0, 0, 61, 19, 0, 0), S(N, 0, 19, 61, 18, 0, 19, 61, 3)}},
        {68, 50, {C(N, 0, 18, 61, 37, 0, 0)}},
        {72, 50, {S(N, -30, -18, 91, 55, 30, 18, 31, 19)}},
        {75, 50, {S(N, 0, 0, 15, 9, 0, 0, 30, 18), S(N, 45, 0, 16, 9, 30, 0, 31, 18), S(N, 0, 27, 15, 10, 0, 18, 30, 19),
                  S(N, 45, 27, 16, 10, 30, 18, 31, 19)}},
        {153, 50, {C(P, 0, 0, 61, 18, 0, 19), C(N, 0, 18, 61, 19, 0, 0)}},
        {154, 50, {C(P, 0, 19, 61, 18, 0, 0), C(N, 0, 0, 61, 19, 0, 18)}},
        {157, 50, {S(P, 0, 0, 61, 18, 0, 0, 61, 37), C(N, 0, 18, 61, 19, 0, 0)}},
        {158, 50, {S(P, 0, 19, 61, 18, 0, 0, 61, 37), C(N, 0, 0, 61, 19, 0, 18)}},
    };
    for (const FrameCase& c : cases) {
        Frames f(61, 37);
        f.Paint(c.effect, c.percent);
        EXPECT_EQ(Compare(*f.cur, Model(61, 37, c.ops)), "")
            << "effect " << c.effect << " (" << TransitionEffectRecord(c.effect)->Name << ") at " << c.percent << " %";
    }
}

// The shift of a push applies to the frame of the previous tick: at 10 % (cw 6) and then 20 %
// (cw 12) the old picture has moved 18 columns and the next one shows twice.
TEST(TransitionCopyPainters, PushCompoundsOverTicks)
{
    Frames f(61, 37);
    f.Paint(151, 10);
    f.Paint(151, 20);
    EXPECT_EQ(Compare(*f.cur, Model(61, 37,
                                    {C(P, 0, 0, 43, 37, 18, 0), C(N, 43, 0, 6, 37, 0, 0), C(N, 49, 0, 12, 37, 0, 0)})),
              "");
}

// Effect numbers of every copy and stretch painter.
std::vector<int> CopyEffects()
{
    std::vector<int> v;
    for (int e = 31; e <= 76; ++e) v.push_back(e);
    for (int e = 151; e <= 158; ++e) v.push_back(e);
    for (int e = 186; e <= 189; ++e) v.push_back(e);
    return v;
}

// At 100 % every member ends on exactly the next picture, also at odd sizes where halves and
// quarters do not split evenly, and on frames taller than wide; at 0 % all but the build-ups
// (which stretch a strip of next over the frame from the start) leave the previous picture.
TEST(TransitionCopyPainters, EndsOnNextAndStartsOnPrevAtEverySize)
{
    const int sizes[][2] = {{61, 37}, {60, 36}, {29, 41}, {1, 1}, {9, 1}, {1, 9}, {2, 2}, {3, 5}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        for (int effect : CopyEffects()) {
            Frames f(w, h);
            f.Paint(effect, 100);
            EXPECT_EQ(Compare(*f.cur, Model(w, h, {C(N, 0, 0, w, h, 0, 0)})), "")
                << "effect " << effect << " at 100 % on " << w << " x " << h;
            if (effect >= 57 && effect <= 60) continue;
            Frames g(w, h);
            g.Paint(effect, 0);
            EXPECT_EQ(Compare(*g.cur, Model(w, h, {})), "") << "effect " << effect << " at 0 % on " << w << " x " << h;
        }
    }
}

// A whole transition, every per cent in turn on one frame as the player runs it, at sizes down to
// one pixel: nothing is read or written outside the pictures (the sanitizer build watches), and
// the frame ends on the next picture even where the pushes and squeezes compounded.
TEST(TransitionCopyPainters, WholeTransitionsAtTinySizesEndOnNext)
{
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {37, 23}};
    for (const auto& s : sizes) {
        for (int effect : CopyEffects()) {
            Frames f(s[0], s[1]);
            for (int p = 0; p <= 100; ++p) f.Paint(effect, p);
            EXPECT_EQ(Compare(*f.cur, Model(s[0], s[1], {C(N, 0, 0, s[0], s[1], 0, 0)})), "")
                << "effect " << effect << " on " << s[0] << " x " << s[1];
        }
    }
}

// StretchMirrored cuts the source to the bitmap and turns the destination into a negative extent
// one pixel beyond each edge: (2, 0)-(6, 1) mirrored covers columns 2 to 7.
TEST(TransitionCopyPainters, StretchMirroredCutsSourceAndFlips)
{
    auto src = Picture(4, 1, kNext);
    auto dst = Picture(10, 1, kPrev);
    StretchMirrored(dst->Canvas(), TRect{2, 0, 6, 1}, *src, TRect{0, 0, 9, 1}, true, false);
    EXPECT_EQ(Compare(*dst, Model(10, 1, {SM(N, 2, 0, 6, 1, 0, 0, 4, 1)})), "");

    auto up = Picture(1, 4, kNext);
    auto tall = Picture(1, 6, kPrev);
    StretchMirrored(tall->Canvas(), TRect{0, 1, 1, 3}, *up, TRect{0, -2, 1, 4}, false, true);
    // Rows 1 to 4 take the four source rows bottom to top.
    const int expectRow[] = {-1, 3, 2, 1, 0, -1};
    for (int y = 0; y < 6; ++y) {
        const auto* px = static_cast<const uint8_t*>(tall->ScanLine(y));
        if (expectRow[y] < 0) {
            EXPECT_EQ(px[2], kPrev) << y;
        } else {
            EXPECT_EQ(px[2], kNext) << y;
            EXPECT_EQ(px[1], 6 * expectRow[y]) << y;
        }
    }
}

}  // namespace
