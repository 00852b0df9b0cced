// The player's own effects on a 61 x 37 frame whose pixels name their source. Expected frames
// are the hand-derived rectangles of each effect at progress 0, 1, 511, 512, 1023 and 1024.
#include "transitions_fixture.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/transitions_table.h"
#include "imaging/views/vantrelmview.h"
#include "platform/mathutil.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace imaging;
using namespace transtest;

constexpr int W = 61, H = 37;
const Px Red{0, 0, 255};
const Px Bg{0x33, 0x66, 0x99};

using BuiltinEffects = TransitionFixture;

// Where the pixel (x, y) of the frame at progress p comes from.
using Expect = std::function<Px(int x, int y, int p)>;

struct EffectCase {
    int effect;
    Expect expect;
};

Px PrevOr(bool next, int x, int y) { return next ? NextPx(x, y) : PrevPx(x, y); }

const EffectCase kCases[] = {
    // Wipe from the right: the strip starts at Round(W x d / 1024) and is Round(p x W / 1024)
    // wide. x0 per p: 0->61, 1->61, 511->31, 512->30 (half to even), 1023->0, 1024->0; widths
    // 0, 0, 30, 30 (so column 60 stays prev at 512), 61, 61.
    {7,
     [](int x, int y, int p) {
         const int x0 = static_cast<int>(plat::Round(W * (1024 - p) / 1024.0));
         const int w = static_cast<int>(plat::Round(p * W / 1024.0));
         return PrevOr(x >= x0 && x < x0 + w, x, y);
     }},
    // As 7 with a red column on the edge.
    {8,
     [](int x, int y, int p) {
         const int x0 = static_cast<int>(plat::Round(W * (1024 - p) / 1024.0));
         if (x == x0) return Red;
         return PrevOr(x >= x0 && x < x0 + static_cast<int>(plat::Round(p * W / 1024.0)), x, y);
     }},
    // Wipe down with a red row at y = Round(p x H / 1024).
    {10,
     [](int x, int y, int p) {
         const int e = static_cast<int>(plat::Round(p * H / 1024.0));
         if (y == e) return Red;
         return PrevOr(y < e, x, y);
     }},
    // Next comes in from the top left: drawn at (-(d W shr 10), -(d H shr 10)).
    {13,
     [](int x, int y, int p) {
         const int dx = ((1024 - p) * W) >> 10, dy = ((1024 - p) * H) >> 10;
         return (x + dx < W && y + dy < H) ? NextPx(x + dx, y + dy) : PrevPx(x, y);
     }},
    // Both pictures move right: c = (p W) shr 10 = 0, 0, 30, 30, 60, 61.
    {17,
     [](int x, int y, int p) {
         const int c = (p * W) >> 10;
         return x < c ? NextPx(W - c + x, y) : PrevPx(x - c, y);
     }},
    // Prev slides out to the right over a still next.
    {18,
     [](int x, int y, int p) {
         const int c = (p * W) >> 10;
         return x < c ? NextPx(x, y) : PrevPx(x - c, y);
     }},
    // Next slides in from the right over a still prev: c = (d W) shr 10.
    {20,
     [](int x, int y, int p) {
         const int c = ((1024 - p) * W) >> 10;
         return x < c ? PrevPx(x, y) : NextPx(x - c, y);
     }},
    // Both move down, whole rows: c = (p H) shr 10 = 0, 0, 18, 18, 36, 37.
    {21,
     [](int x, int y, int p) {
         const int c = (p * H) >> 10;
         return y < c ? NextPx(x, H - c + y) : PrevPx(x, y - c);
     }},
    // Prev slides out upward over a still next: c = (d H) shr 10.
    {24,
     [](int x, int y, int p) {
         const int c = ((1024 - p) * H) >> 10;
         return y < c ? PrevPx(x, H - c + y) : NextPx(x, y);
     }},
    // Next's centred rectangle: at 512 it is x 15..44, y 9..26.
    {27,
     [](int x, int y, int p) {
         const int x0 = 30 - ((p * 30) >> 10), y0 = 18 - ((p * 18) >> 10);
         const int w = (p * W) >> 10, h = (p * H) >> 10;
         return PrevOr(x >= x0 && x < x0 + w && y >= y0 && y < y0 + h, x, y);
     }},
    // Prev shrinks into the centre over next.
    {28,
     [](int x, int y, int p) {
         const int d = 1024 - p;
         const int x0 = 30 - ((d * 30) >> 10), y0 = 18 - ((d * 18) >> 10);
         const int w = (d * W) >> 10, h = (d * H) >> 10;
         return PrevOr(!(x >= x0 && x < x0 + w && y >= y0 && y < y0 + h), x, y);
     }},
};

TEST_F(BuiltinEffects, RevealsMovesAndSplicesShowTheirHandDerivedRectangles)
{
    for (const EffectCase& c : kCases) {
        for (int p : {0, 1, 511, 512, 1023, 1024}) {
            StartCoded(static_cast<uint8_t>(c.effect));
            PaintAt(p);
            int bad = 0;
            for (int y = 0; y < H && bad < 3; ++y)
                for (int x = 0; x < W && bad < 3; ++x)
                    if (Cur(x, y) != c.expect(x, y, p)) {
                        ++bad;
                        ADD_FAILURE() << "effect " << c.effect << " p " << p << " at (" << x << ", " << y
                                      << "): " << Cur(x, y) << " want " << c.expect(x, y, p);
                    }
        }
    }
}

TEST_F(BuiltinEffects, BlendsWeighByProgressOutOf1024)
{
    auto mix = [](int a, int b, int p) { return static_cast<uint8_t>((a * (1024 - p) + b * p) >> 10); };
    struct Case {
        int effect, p, x, y;
        Px want;
    } cases[] = {
        {1, 0, 7, 3, PrevPx(7, 3)},
        {1, 1024, 7, 3, NextPx(7, 3)},
        {1, 300, 60, 36, Px{60, 36, mix(PrevCode, NextCode, 300)}},
        // Fade out: the background weighs p.
        {2, 1024, 4, 4, Bg},
        {2, 256, 8, 2, Px{mix(8, 0x33, 256), mix(2, 0x66, 256), mix(PrevCode, 0x99, 256)}},
        // Fade in: next weighs p.
        {3, 0, 4, 4, Bg},
        {3, 1024, 4, 4, NextPx(4, 4)},
        // Fade out then in: 511 is fade-out at 1022, 512 fade-in at 0 (the background).
        {4, 511, 9, 5, Px{mix(9, 0x33, 1022), mix(5, 0x66, 1022), mix(PrevCode, 0x99, 1022)}},
        {4, 512, 9, 5, Bg},
        {4, 1024, 9, 5, NextPx(9, 5)},
    };
    for (const Case& c : cases) {
        StartCoded(static_cast<uint8_t>(c.effect));
        PaintAt(c.p);
        EXPECT_EQ(Cur(c.x, c.y), c.want) << "effect " << c.effect << " p " << c.p;
    }
}

// Every pair of bytes (prev, next) at once: byte k of the frame holds prev k mod 256 and next
// k div 256, so a blend that takes a shortcut (fixed point, tables, wide registers) must give
// exactly the shift-by-10 result for every input and weight, on every background.
TEST_F(BuiltinEffects, BlendsAreExactForEveryBytePairAndWeight)
{
    constexpr int BW = 256, BH = 86;  // 768 bytes a row, 86 rows hold all 65536 pairs
    Resize(BW, BH);
    auto mix = [](int a, int b, int p) { return static_cast<uint8_t>((a * (1024 - p) + b * p) >> 10); };
    const int weights[] = {0, 1, 2, 255, 256, 511, 512, 513, 700, 1022, 1023, 1024};
    for (plat::TColor background : {plat::TColor(0x00000000), plat::TColor(0x00FFFFFF), plat::TColor(0x00336699)}) {
        View->SetBackground(background);
        const uint8_t bg[3] = {static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                               static_cast<uint8_t>(background)};  // blue, green, red
        for (int effect = 1; effect <= 4; ++effect) {
            StartCoded(static_cast<uint8_t>(effect));
            for (int y = 0; y < BH; ++y)
                for (int i = 0; i < 3 * BW; ++i) {
                    const int k = y * 3 * BW + i;
                    Player->PrevRows()[y][i] = static_cast<uint8_t>(k);
                    Player->NextRows()[y][i] = static_cast<uint8_t>(k >> 8);
                }
            for (int p : weights) {
                PaintAt(p);
                for (int y = 0; y < BH; ++y)
                    for (int i = 0; i < 3 * BW; ++i) {
                        const int k = y * 3 * BW + i, a = k & 255, b = (k >> 8) & 255, c = bg[i % 3];
                        int want;
                        switch (effect) {
                        case 1: want = mix(a, b, p); break;
                        case 2: want = mix(a, c, p); break;
                        case 3: want = mix(c, b, p); break;
                        default: want = p < 512 ? mix(a, c, 2 * p) : mix(c, b, 2 * p - 1024); break;
                        }
                        ASSERT_EQ(Player->CurrentRows()[y][i], want)
                            << "effect " << effect << " p " << p << " byte " << i << " row " << y;
                    }
            }
            Player->Stop();
        }
    }
}

// Random points take their positions from the system's generator row by row, n draws a row for
// the n points the progress gained; the same seed gives the same frame.
TEST_F(BuiltinEffects, RandomPointsDrawTheirPositionsRowByRowFromTheGenerator)
{
    StartCoded(25);
    plat::SetRandSeed(99);
    const int steps[] = {40, 300, 300, 700, 1024};
    for (int p : steps) {
        Player->SetProgress(p);
        Player->PaintFrame();
    }
    const uint32_t endSeed = plat::RandSeed();
    // The same draws replayed on a copy of prev.
    std::vector<Px> want(static_cast<size_t>(W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) want[static_cast<size_t>(y * W + x)] = PrevPx(x, y);
    plat::SetRandSeed(99);
    int revealed = 0;
    for (int p : steps) {
        const long double lp = p;
        const int total = static_cast<int>(std::nearbyint(lp * W * (lp / 180.0L) / 1024.0L));
        const int n = total - revealed;
        revealed = total;
        for (int y = 0; y < H; ++y)
            for (int k = 0; k < n; ++k) {
                const int x = plat::Random(W);
                want[static_cast<size_t>(y * W + x)] = NextPx(x, y);
            }
    }
    EXPECT_EQ(plat::RandSeed(), endSeed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(Cur(x, y), want[static_cast<size_t>(y * W + x)]) << x << ", " << y;
}

// Every pixel shows prev or next at its own place; returns how many show next.
int CountRevealed(BuiltinEffects& f, const std::function<Px(int, int)>& cur)
{
    (void)f;
    int n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Px p = cur(x, y);
            if (p == NextPx(x, y))
                ++n;
            else
                EXPECT_EQ(p, PrevPx(x, y)) << x << ", " << y;
        }
    return n;
}

TEST_F(BuiltinEffects, RandomPointsAndBoxesAddOnlyWhatTheProgressGained)
{
    for (int effect : {25, 26}) {
        StartCoded(static_cast<uint8_t>(effect));
        plat::SetRandSeed(4242);
        auto cur = [this](int x, int y) { return Cur(x, y); };
        PaintAt(300);
        const int first = CountRevealed(*this, cur);
        EXPECT_GT(first, 0) << effect;
        const uint32_t seed = plat::RandSeed();
        PaintAt(300);  // no growth: nothing drawn, no random numbers taken
        EXPECT_EQ(plat::RandSeed(), seed) << effect;
        EXPECT_EQ(CountRevealed(*this, cur), first) << effect;
        PaintAt(1024);
        const int last = CountRevealed(*this, cur);
        EXPECT_GT(last, W * H * 9 / 10) << effect;
        // Progress 0 puts the previous picture back.
        PaintAt(0);
        EXPECT_EQ(CountRevealed(*this, cur), 0) << effect;
    }
}

TEST_F(BuiltinEffects, RandomBoxesRevealWholeBlocksOnTheEightPixelGrid)
{
    StartCoded(26);
    plat::SetRandSeed(7);
    PaintAt(500);
    for (int by = 0; by < H; by += 8)
        for (int bx = 0; bx < W; bx += 8) {
            const bool shown = Cur(bx, by) == NextPx(bx, by);
            for (int y = by; y < std::min(by + 8, H); ++y)
                for (int x = bx; x < std::min(bx + 8, W); ++x)
                    ASSERT_EQ(Cur(x, y), PrevOr(shown, x, y)) << x << ", " << y;
        }
}

TEST_F(BuiltinEffects, CentreZoomsStretchIntoTheCentredRectangle)
{
    // HALFTONE averages neighbours, so only the picture each pixel shows is checked, one pixel
    // clear of the rectangle's edges.
    struct Case {
        int effect, p;
    } cases[] = {{29, 512}, {30, 512}, {29, 1024}, {30, 0}};
    for (const Case& c : cases) {
        StartCoded(static_cast<uint8_t>(c.effect));
        PaintAt(c.p);
        const int k = c.effect == 29 ? c.p : 1024 - c.p;
        const int x0 = 30 - ((k * 30) >> 10), y0 = 18 - ((k * 18) >> 10);
        const int w = (k * W) >> 10, h = (k * H) >> 10;
        const uint8_t inside = c.effect == 29 ? NextCode : PrevCode;
        const uint8_t outside = c.effect == 29 ? PrevCode : NextCode;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in = x > x0 && x < x0 + w - 1 && y > y0 && y < y0 + h - 1;
                const bool out = x < x0 - 1 || x > x0 + w || y < y0 - 1 || y > y0 + h;
                if (in) {
                    EXPECT_EQ(Cur(x, y).r, inside) << c.effect << " " << c.p << " " << x << "," << y;
                }
                if (out) {
                    EXPECT_EQ(Cur(x, y).r, outside) << c.effect << " " << c.p << " " << x << "," << y;
                }
            }
        if (c.effect == 29 && c.p == 1024) {
            // Full size: a 1:1 stretch is a plain copy.
            EXPECT_EQ(Cur(0, 0), NextPx(0, 0));
            EXPECT_EQ(Cur(60, 36), NextPx(60, 36));
        }
    }
}

class PanZoom : public TransitionFixture {
protected:
    void SetUp() override
    {
        TransitionFixture::SetUp();
        Source.Allocate(W, H, qx24RGB);
        for (int y = 0; y < H; ++y) {
            auto* row = reinterpret_cast<Px*>(Source.GetScanline(y));
            for (int x = 0; x < W; ++x) row[x] = Src(50, x, y);
        }
        Player->PanZoomSource = &Source;
    }
    void PaintRect(plat::TRect start, plat::TRect end, int p)
    {
        Player->PanZoomStart = start;
        Player->PanZoomEnd = end;
        StartCoded(213);
        PaintAt(p);
    }
    TQXBitmap Source{1, 1, qx24RGB};
};

TEST_F(PanZoom, ARectangleInsideTheSourceCoversTheFrame)
{
    PaintRect({0, 0, W, H}, {0, 0, W, H}, 700);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(Cur(x, y), Src(50, x, y)) << x << ", " << y;
    // Halfway between two rectangles: edges interpolate by Trunc.
    PaintRect({0, 0, 20, 10}, {20, 10, 40, 20}, 512);
    // Source (10, 5)-(30, 15) stretched to the whole frame: the top-left pixel is source (10, 5).
    EXPECT_EQ(Cur(0, 0), Src(50, 10, 5));
}

TEST_F(PanZoom, ACutAtTheLeftIsCentredOnTheBackground)
{
    // Left edge at -30: the 31 x 37 that is left is centred at x = 15 at 1:1.
    PaintRect({-30, 0, 31, H}, {-30, 0, 31, H}, 100);
    const Px bg = Cur(0, 0);
    EXPECT_NE(bg.r, 50);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(Cur(x, y), (x >= 15 && x < 46) ? Src(50, x - 15, y) : bg) << x << ", " << y;
}

TEST_F(PanZoom, ACutThatLeavesNothingShowsOnlyTheBackground)
{
    PaintRect({-10, 0, -5, H}, {-10, 0, -5, H}, 0);
    const Px bg = Cur(0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(Cur(x, y), bg) << x << ", " << y;
    EXPECT_NE(bg.r, 50);
}

TEST_F(PanZoom, ARectanglePastTheRightAndBottomReadsNothingOutsideTheSource)
{
    // Not cut (only the left and top are): the renderer holds the source rectangle to the image.
    PaintRect({30, 18, 30 + W, 18 + H}, {30, 18, 30 + W, 18 + H}, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Px p = Cur(x, y);
            if (p.r == 50) {
                EXPECT_LT(p.b, W);
                EXPECT_LT(p.g, H);
            }
        }
    EXPECT_EQ(Cur(0, 0), Src(50, 30, 18));
}

TEST(PanZoomOnTheGrid, ACutFrameIsClearedToTheGridsBackground)
{
    // The grid has no background painter of its own: pan-zoom fills with its colour.
    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->SetBounds(10, 10, 120, 100);
    auto* grid = new TVantrelMView(form.get());
    grid->SetParent(form.get());
    grid->SetBorderStyle(plat::bsNone);
    grid->SetScrollBars(plat::ssNone);
    grid->SetBounds(0, 0, 20, 10);
    ASSERT_EQ(grid->ClientWidth(), 20);
    grid->SetBackground(0x00102030);
    TQXTransitionEffects* player = grid->Transitions();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->View(), grid);
    EXPECT_EQ(grid->TransitionEffect(), qxttNone);
    EXPECT_EQ(grid->TransitionDuration(), 1000);

    TQXBitmap source(20, 10, qx24RGB);
    for (int y = 0; y < 10; ++y) std::memset(source.GetScanline(y), 0xEE, 60);
    player->PanZoomSource = &source;
    player->PanZoomStart = player->PanZoomEnd = plat::TRect{-10, 0, 10, 10};  // 10 x 10 left after the cut
    plat::TBitmap next(20, 10);
    ASSERT_TRUE(player->Start(qxttPanZoom, 100, next));
    player->PaintFrame();
    const auto px = [&](int x, int y) { return reinterpret_cast<const Px*>(player->CurrentRows()[y])[x]; };
    EXPECT_EQ(px(0, 0), (Px{0x10, 0x20, 0x30}));
    EXPECT_EQ(px(19, 9), (Px{0x10, 0x20, 0x30}));
    EXPECT_EQ(px(5, 5), (Px{0xEE, 0xEE, 0xEE}));  // centred: columns 5-14
    EXPECT_EQ(px(14, 0), (Px{0xEE, 0xEE, 0xEE}));
    player->Stop();
}

}  // namespace
