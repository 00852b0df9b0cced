// Region-reveal painters on a 61 x 37 frame whose pictures name their pixels (blue x, green y,
// red the picture): each frame pixel must be Prev's or Next's own pixel, and where it is Next's
// follows from the regions worked out by hand. For 61 x 37 the current extent (cw, ch) is
// (0, 0) at 0 per cent, (1, 1) at 1, (31, 19) at 50, (60, 36) at 99 and (61, 37) at 100.
#include "imaging/proc/transitions_reveal.h"

#include "platform/graphics.h"
#include "platform/mathutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace imaging;

constexpr int W = 61, H = 37;
constexpr uint8_t kPrev = 100, kNext = 200;

enum Expect { kOut, kIn, kAny };  // Prev, Next, either (a pixel on a slanted or curved edge)

struct Pictures {
    plat::TBitmap prev, next, frame;
    Pictures()
    {
        Fill(prev, kPrev);
        Fill(next, kNext);
        Fill(frame, kPrev);
    }
    static void Fill(plat::TBitmap& b, uint8_t code)
    {
        b.SetPixelFormat(plat::pf24bit);
        b.SetSize(W, H);
        for (int y = 0; y < H; ++y) {
            auto* row = static_cast<uint8_t*>(b.ScanLine(y));
            for (int x = 0; x < W; ++x) {
                row[3 * x] = static_cast<uint8_t>(x);
                row[3 * x + 1] = static_cast<uint8_t>(y);
                row[3 * x + 2] = code;
            }
        }
    }
    // The picture the frame pixel came from; 0 when it is no picture's pixel at that place.
    uint8_t SourceAt(int x, int y)
    {
        const auto* p = static_cast<const uint8_t*>(frame.ScanLine(y)) + 3 * x;
        return p[0] == x && p[1] == y ? p[2] : 0;
    }
    void Paint(TRevealPainterFn* painter, int percent)
    {
        painter(frame.Canvas(), prev, next, plat::TRect{0, 0, W, H}, 1, percent);
    }
};

// Where a pixel lies against a convex polygon (corners clockwise on screen or not): inside or
// outside by more than a pixel, else on the edge.
Expect AgainstPolygon(const std::vector<std::pair<double, double>>& poly, int x, int y)
{
    const double px = x + 0.5, py = y + 0.5;
    double area = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        area += a.first * b.second - b.first * a.second;
    }
    if (area == 0) return kOut;  // a collapsed polygon covers nothing
    const double orient = area > 0 ? 1 : -1;
    double nearest = 1e9;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        const double len = std::hypot(b.first - a.first, b.second - a.second);
        if (len == 0) continue;
        const double d = orient * ((b.first - a.first) * (py - a.second) - (b.second - a.second) * (px - a.first)) / len;
        nearest = std::min(nearest, d);
    }
    return nearest > 1.0 ? kIn : (nearest < -1.0 ? kOut : kAny);
}

struct Case {
    const char* name;
    TRevealPainterFn* painter;
    std::function<Expect(int x, int y, int percent)> expect;
};

void CheckFrames(const Case& c)
{
    for (int percent : {0, 1, 50, 99, 100}) {
        Pictures pics;
        pics.Paint(c.painter, percent);
        int wrong = 0;
        for (int y = 0; y < H && wrong < 4; ++y)
            for (int x = 0; x < W && wrong < 4; ++x) {
                const uint8_t got = pics.SourceAt(x, y);
                const Expect e = c.expect(x, y, percent);
                const bool ok = got != 0 && (e == kAny || got == (e == kIn ? kNext : kPrev));
                if (!ok) {
                    ADD_FAILURE() << c.name << " at " << percent << "%: pixel (" << x << ", " << y << ") from "
                                  << int(got);
                    ++wrong;
                }
            }
    }
}

Expect In(bool inside) { return inside ? kIn : kOut; }

TEST(RevealPainters, RectangleFamiliesMatchTheirHandTables)
{
    const Case cases[] = {
        // Pitch 2, columns centred at 2, 6, ..., 62, half width MulDiv(2, p, 100): 0, 0, 1, 2, 2.
        {"vertical blinds", VerticalBlinds,
         [](int x, int, int p) { return In(p >= 99 || (p == 50 && (x % 4 == 1 || x % 4 == 2))); }},
        // Strips of pitch cw from x = 0, MulDiv(cw, p, 100) wide: 0 at 1 %, 16 at 50 %, 59 at 99 %.
        {"uneven blinds from left", UnevenBlindsFromLeft,
         [](int x, int, int p) {
             if (p == 50) return In(x < 16 || (x >= 31 && x < 47));
             if (p == 99) return In(x != 59);
             return In(p == 100);
         }},
        // Bars of height 1 (s = 1): even rows grow from the left up to A = 2 cw = 61, then the
        // odd rows over A - 61.
        {"bars in from left", BarsInFromLeft,
         [](int x, int y, int p) {
             const bool even = y % 2 == 0;
             switch (p) {
             case 1: return In(even && x < 2);
             case 50: return In(even || x < 1);
             case 99: return In(even || x < 59);
             case 100: return kIn;
             default: return kOut;
             }
         }},
        // Pitch 4, centres 4, 12, ... (x up to 60, y up to 36), half MulDiv(4, p, 100).
        {"expanding rectangles", ExpandingRectangles,
         [](int x, int y, int p) {
             if (p == 50) return In(x % 8 >= 2 && x % 8 < 6 && y % 8 >= 2 && y % 8 < 6);
             return In(p >= 99);
         }},
        // Only where both bar patterns overlap: at 1 % two corner pixels; at 50 % every even
        // row and column, and the odd ones where both reach.
        {"crisscross from bottom left and top right", CrisscrossWipeFromBottomLeftTopRight,
         [](int x, int y, int p) {
             const bool evenRow = y % 2 == 0, evenCol = x % 2 == 0;
             switch (p) {
             case 1: return In((x == 60 && y == 0) || (x == 0 && y == 36));
             case 50:
                 return In((evenRow || evenCol || x >= 60 || y >= 36) && (evenRow || evenCol || x < 1 || y < 1));
             case 100: return kIn;
             case 99:
                 return In((evenRow || evenCol || x >= 2 || y >= 2) && (evenRow || evenCol || x < 59 || y < 35));
             default: return kOut;
             }
         }},
        // Solid to cw, the block right after it always kept, the fringe within a tenth (6).
        {"speckled from left", SpeckledWipeFromLeft,
         [](int x, int, int p) {
             if (p == 100) return kIn;
             if (p == 0) return x >= 6 ? kOut : kAny;
             const int cw = p == 1 ? 1 : (p == 50 ? 31 : 60);
             return x < cw + 2 ? kIn : (x >= cw + 6 ? kOut : kAny);
         }},
        // Strips of 1 row with ends jagged by Random(12) - 6 about cw.
        {"shredded from left", ShreddedFromLeft,
         [](int x, int, int p) {
             if (p == 100) return kIn;
             const int cw = p == 0 ? 0 : (p == 1 ? 1 : (p == 50 ? 31 : 60));
             return x < cw - 6 ? kIn : (x >= cw + 6 ? kOut : kAny);
         }},
    };
    for (const Case& c : cases) CheckFrames(c);
}

TEST(RevealPainters, PolygonAndShapeFamiliesMatchTheirGeometry)
{
    using Poly = std::vector<std::pair<double, double>>;
    auto extent = [](int p) {
        switch (p) {
        case 0: return std::pair{0, 0};
        case 1: return std::pair{1, 1};
        case 50: return std::pair{31, 19};
        case 99: return std::pair{60, 36};
        default: return std::pair{61, 37};
        }
    };
    const Case cases[] = {
        {"diagonal from top left", WipeDiagonalFromTopLeft,
         [&](int x, int y, int p) {
             auto [cw, ch] = extent(p);
             return AgainstPolygon(Poly{{0, 0}, {2.0 * cw, 0}, {0, 2.0 * ch}}, x, y);
         }},
        {"diamond from center", DiamondWipeFromCenter,
         [&](int x, int y, int p) {
             auto [cw, ch] = extent(p);
             return AgainstPolygon(Poly{{30.0 - cw, 18}, {30, 18.0 - ch}, {30.0 + cw, 18}, {30, 18.0 + ch}}, x, y);
         }},
        {"arrow from left", ArrowWipeFromLeft,
         [&](int x, int y, int p) {
             auto [cw, ch] = extent(p);
             return AgainstPolygon(Poly{{0, 18.0 - ch}, {2.0 * cw, 18}, {0, 18.0 + ch}}, x, y);
         }},
        // Half a turn brings the rectangle back onto itself; a full turn at 100 % too.
        {"rotational rectangle", RotationalRectangleClockwise,
         [&](int x, int y, int p) {
             if (p == 1 || p == 99) return kAny;
             auto [cw, ch] = extent(p);
             const double a = cw / 2, b = ch / 2;
             return AgainstPolygon(Poly{{30 - a, 18 - b}, {30 + a, 18 - b}, {30 + a, 18 + b}, {30 - a, 18 + b}}, x, y);
         }},
        // A pie from straight up, 3.6 degrees per per cent, the last step left open.
        {"sweep clockwise", SweepClockwise,
         [](int x, int y, int p) {
             const double dx = x + 0.5 - 30, dy = y + 0.5 - 18, r = std::hypot(dx, dy);
             if (r < 3 || r > 34) return kAny;  // the centre, and corners beyond the radius 35
             double deg = std::atan2(dx, -dy) * 180 / std::numbers::pi;
             if (deg < 0) deg += 360;
             const double end = p == 0 ? 0 : 3.6 * (p - 1), tol = 180 / std::numbers::pi * 1.5 / r;
             return deg < end - tol ? kIn : (deg > end + tol && deg < 360 - tol ? kOut : kAny);
         }},
        // The band of the remaining per cent shows Prev: at 50 % half thickness 2 + 9 about the
        // horizon, zigzagging 3 either way; at 100 % no band at all.
        {"zigzag to horizon", ZigzagWipeToHorizon,
         [](int, int y, int p) {
             if (p == 100) return kIn;
             if (p == 50) return y >= 11 && y <= 25 ? kOut : ((y < 4 || y > 32) ? kIn : kAny);
             return kAny;
         }},
        // Scale 3.6: at 50 % a box of 224 x 136 about the centre, narrowed to 102; bars 20 wide,
        // upright x 20-40, cross bar y -12 to 8. At 0 % no cross at all and Prev throughout.
        {"cross from center", CrossWipeFromCenter,
         [](int x, int y, int p) {
             if (p == 50) return In((x >= 20 && x < 40) || y < 8);
             if (p == 0) return kOut;
             return kAny;
         }},
        // Triangles of half size cw / k, ch / k on a grid of k = 1 cell: the whole frame at 100 %.
        {"triangular wipe", TriangularWipe,
         [](int, int, int p) { return p == 100 ? kIn : (p == 0 ? kOut : kAny); }},
        {"circular from center", CircularWipeFromCenter,
         [&](int x, int y, int p) {
             auto [cw, ch] = extent(p);
             if (cw == 0) return kOut;
             if (cw < 10) return kAny;
             const double nx = (x + 0.5 - 30) / cw, ny = (y + 0.5 - 18) / ch;
             return std::abs(nx) < 0.55 && std::abs(ny) < 0.55 ? kIn : kAny;
         }},
    };
    for (const Case& c : cases) CheckFrames(c);
}

TEST(RevealPainters, ZigzagToAndCrossWipesRepaintAWholePicture)
{
    // Earlier ticks left Next on the frame: the cross wipe repaints Prev before its cross, the
    // zigzag "To" members Next before the band of Prev.
    Pictures pics;
    Pictures::Fill(pics.frame, kNext);
    pics.Paint(CrossWipeToCenter, 0);
    EXPECT_EQ(pics.SourceAt(0, 0), kPrev);
    EXPECT_EQ(pics.SourceAt(30, 18), kPrev);
    Pictures::Fill(pics.frame, kPrev);
    pics.Paint(ZigzagWipeToVerticalCenter, 100);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(pics.SourceAt(x, y), kNext) << x << "," << y;
}

TEST(RevealPainters, RandomFamiliesRepeatTheirSequenceAndKeepTheCallersSeed)
{
    for (TRevealPainterFn* painter : {&RandomBigBoxes, &RandomHearts, &RandomStar5s, &RandomExplosions}) {
        plat::SetRandSeed(4242);
        Pictures pics;
        std::vector<uint8_t> shown(W * H, 0);
        for (int p = 0; p <= 100; p += 5) {
            pics.Paint(painter, p);
            EXPECT_EQ(plat::RandSeed(), 4242u) << "the seed is restored";
            int added = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const bool next = pics.SourceAt(x, y) == kNext;
                    ASSERT_NE(pics.SourceAt(x, y), 0);
                    added += next && !shown[y * W + x];
                    shown[y * W + x] = next;
                }
            if (p == 0) {
                EXPECT_EQ(added, 0);
            }
        }
        // With the same Next, a fresh frame at 40 % shows a part of what one at 60 % shows.
        auto freshFrame = [&](int p) {
            Pictures::Fill(pics.frame, kPrev);
            pics.Paint(painter, p);
            std::vector<uint8_t> next(W * H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) next[y * W + x] = pics.SourceAt(x, y) == kNext;
            return next;
        };
        const std::vector<uint8_t> at60 = freshFrame(60), at40 = freshFrame(40);
        int count40 = 0;
        for (int i = 0; i < W * H; ++i) {
            ASSERT_TRUE(!at40[i] || at60[i]) << i;
            count40 += at40[i];
        }
        EXPECT_GT(count40, 0);
    }
    // Big boxes at 100 % cover everything.
    Pictures pics;
    pics.Paint(RandomBigBoxes, 100);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(pics.SourceAt(x, y), kNext);
}

TEST(RevealPainters, EveryPainterOnTinyAndOddFramesShowsOnlyPicturePixelsInPlace)
{
    // A run paints every per cent on one frame; whatever a painter reveals must be Prev's or
    // Next's own pixel at that place (under the sanitizers: and nothing read or written outside).
    // The random shapes once never finished here: under 14 / 0.4 pixels their grid step
    // Trunc(0.4 x 2) was 0.
    TRevealPainterFn* const painters[] = {&CurvedWipeFromLeft, &CurvedWipeFromRight, &CurvedWipeFromTop, &CurvedWipeFromBottom, &CurvedWipeFromTopLeft, &CurvedWipeFromTopRight, &CurvedWipeFromBottomLeft, &CurvedWipeFromBottomRight, &BarsInFromLeft, &BarsInFromRight, &BarsFromTop, &BarsFromBottom, &BarsLeftThenRight, &BarsRightThenLeft, &BarsTopThenBottom, &BarsBottomThenTop, &BarsFromBothSides, &BarsFromTopAndBottom, &ShreddedFromLeft, &ShreddedFromRight, &ShreddedFromTop, &ShreddedFromBottom, &ShreddedFromTopAndLeft, &ShreddedFromTopAndRight, &ShreddedFromBottomAndLeft, &ShreddedFromBottomAndRight, &ShreddedFromHorizonAndLeft, &ShreddedFromHorizonAndRight, &ShreddedFromTopAndVerticalCenter, &ShreddedFromBottomAndVerticalCenter, &ShreddedFromCenter, &ShreddedToCenter, &ShreddedInToHorizon, &ShreddedInToVerticalCenter, &ShreddedOutFromHorizon, &ShreddedOutFromVerticalCenter, &ExpandingRectangles, &ExpandingTriangles, &ExpandingCircles, &ExpandingDiamonds, &CircularWipeFromCenter, &CircularWipeToCenter, &CrisscrossWipeFromTopLeft, &CrisscrossWipeFromTopRight, &CrisscrossWipeFromBottomLeft, &CrisscrossWipeFromBottomRight, &CrisscrossWipeBounceFromTopLeft, &CrisscrossWipeBounceFromTopRight, &CrisscrossWipeBounceFromBottomLeft, &CrisscrossWipeBounceFromBottomRight, &CrisscrossWipeFromLeftRightAndTop, &CrisscrossWipeFromLeftRightAndBottom, &CrisscrossWipeFromLeftTopAndBottom, &CrisscrossWipeFromTopLeftRightAndBottom, &CrisscrossWipeFromRightTopAndBottom, &CrisscrossWipeFromBottomLeftTopRight, &WipeDiagonalFromTopLeft, &WipeDiagonalFromTopRight, &WipeDiagonalFromBottomLeft, &WipeDiagonalFromBottomRight, &DiagonalSweepClockwise, &DiagonalSweepCounterClockwise, &SweepClockwise, &SweepCounterClockwise, &StarburstClockwise, &StarburstCounterClockwise, &RotationalRectangleClockwise, &RotationalRectangleCounterClockwise, &RotationalStarClockwise, &RotationalStarCounterClockwise, &SpeckledWipeFromLeft, &SpeckledWipeFromRight, &SpeckledWipeFromTop, &SpeckledWipeFromBottom, &HorizontalBlinds, &VerticalBlinds, &UnevenBlindsFromLeft, &UnevenBlindsFromRight, &UnevenBlindsFromTop, &UnevenBlindsFromBottom, &RectanglesFromTheLeft, &RectanglesFromTheRight, &RectanglesFromTheTop, &RectanglesFromTheBottom, &SpirallingRectangleClockwise, &SpirallingRectangleCounterClockwise, &ArrowWipeFromLeft, &ArrowWipeFromRight, &ArrowWipeFromTop, &ArrowWipeFromBottom, &HorizontalBowTieWipe, &VerticalBowTieWipe, &DiagonalCrossFromCenter, &DiagonalCrossToCenter, &ZigzagWipeFromHorizon, &ZigzagWipeFromVerticalCenter, &DiamondWipeFromCenter, &DiamondWipeToCenter, &DiamondWipeInAndOut, &TriangularWipe, &RandomBigBoxes, &ZigzagWipeToHorizon, &ZigzagWipeToVerticalCenter, &RandomHearts, &RandomStar5s, &RandomStar6s, &RandomExplosions, &ExpandingHearts, &ExpandingStar5s, &ExpandingStar6s, &ExpandingExplosions, &ExpandingLightningBolts, &HeartWipeFromCenter, &HeartWipeToCenter, &Star5WipeFromCenter, &Star5WipeToCenter, &Star6WipeFromCenter, &Star6WipeToCenter, &ExplosionWipeFromCenter, &ExplosionWipeToCenter, &CrossWipeFromCenter, &CrossWipeToCenter, &HeartWipeInAndOut, &Star5WipeInAndOut, &Star6WipeInAndOut, &ExplosionWipeInAndOut};
    for (const auto& size : {std::pair{1, 1}, {1, 9}, {9, 1}, {37, 23}}) {
        const int w = size.first, h = size.second;
        plat::TBitmap prev, next, frame;
        auto fill = [&](plat::TBitmap& b, uint8_t code) {
            b.SetPixelFormat(plat::pf24bit);
            b.SetSize(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    auto* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
                    p[0] = static_cast<uint8_t>(x);
                    p[1] = static_cast<uint8_t>(y);
                    p[2] = code;
                }
        };
        fill(prev, kPrev);
        fill(next, kNext);
        for (TRevealPainterFn* painter : painters) {
            fill(frame, kPrev);
            for (int percent = 0; percent <= 100; ++percent)
                painter(frame.Canvas(), prev, next, plat::TRect{0, 0, w, h}, 1, percent);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const auto* p = static_cast<const uint8_t*>(frame.ScanLine(y)) + 3 * x;
                    ASSERT_TRUE(p[0] == x && p[1] == y && (p[2] == kPrev || p[2] == kNext))
                        << "painter " << (&painter - painters) << " " << w << "x" << h << " at " << x << ", " << y;
                }
        }
    }
}

}  // namespace
