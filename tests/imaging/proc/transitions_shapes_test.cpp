#include "imaging/proc/transitions_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace imaging;
using plat::HRGN;
using plat::TPoint;
using plat::TRect;
using Points = std::vector<TPoint>;

// Vertices worked out by hand: Round((side - 1) x unit) + corner, halves to even.
TEST(ShapeRegions, PolygonVerticesPerShapeAndVariant)
{
    struct Case {
        int shape;
        int l, t, w, h;
        Points expected;
    } cases[] = {
        // Five-pointed star in a 46 x 46 square: 45 x 0.5 = 22.5 -> 22; 45 x 0.7 -> 32 (extended).
        {0, 0, 0, 46, 46,
         {{22, 0}, {28, 16}, {45, 16}, {32, 27}, {36, 43}, {22, 33}, {9, 43}, {14, 27}, {0, 16}, {18, 16}, {22, 0}}},
        // The same star in a 2:1 box: a square of the height, centred: 23 to the right.
        {0, 10, 20, 92, 46,
         {{55, 20}, {61, 36}, {78, 36}, {65, 47}, {69, 63}, {55, 53}, {42, 63}, {47, 47}, {33, 36}, {51, 36}, {55, 20}}},
        // Six-pointed star, 11 x 11.
        {1, 0, 0, 11, 11,
         {{5, 0}, {6, 2}, {9, 2}, {8, 5}, {9, 8}, {6, 8}, {5, 10}, {4, 8}, {1, 8}, {2, 5}, {1, 2}, {4, 2}, {5, 0}}},
        // Diagonal arrow, 11 x 11, as stored and in its three mirrors.
        {2, 0, 0, 11, 11, {{0, 0}, {4, 0}, {3, 1}, {10, 8}, {8, 10}, {1, 3}, {0, 4}, {0, 0}}},
        {3, 0, 0, 11, 11, {{10, 0}, {6, 0}, {7, 1}, {0, 8}, {2, 10}, {9, 3}, {10, 4}, {10, 0}}},
        {4, 0, 0, 11, 11, {{0, 10}, {4, 10}, {3, 9}, {10, 2}, {8, 0}, {1, 7}, {0, 6}, {0, 10}}},
        {5, 0, 0, 11, 11, {{10, 10}, {6, 10}, {7, 9}, {0, 2}, {2, 0}, {9, 7}, {10, 6}, {10, 10}}},
        // 128 + k is shape k.
        {130, 0, 0, 11, 11, {{0, 0}, {4, 0}, {3, 1}, {10, 8}, {8, 10}, {1, 3}, {0, 4}, {0, 0}}},
        // Width 1: every point on the box's left edge, the square of side 1 centred vertically.
        {2, 5, 7, 1, 30, Points(8, TPoint{5, 21})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShapePolygon(static_cast<uint8_t>(c.shape), c.l, c.t, c.w, c.h), c.expected) << "shape " << c.shape;

    // Bolt in a 2:1 box: a square of the height (20), centred; the first point (1, 0.19).
    Points bolt = ShapePolygon(6, 0, 0, 40, 20);
    ASSERT_EQ(bolt.size(), 12u);
    EXPECT_EQ(bolt[0], (TPoint{29, 4}));
    EXPECT_EQ(bolt[6], (TPoint{10, 19}));  // (0, 1)
    EXPECT_EQ(ShapePolygon(7, 0, 0, 40, 20)[0], (TPoint{10, 4}));
    // Explosion: stretched over the whole box; the mirror flips both axes.
    Points boom = ShapePolygon(8, 0, 0, 40, 20);
    ASSERT_EQ(boom.size(), 25u);
    EXPECT_EQ(boom[0], (TPoint{13, 0}));   // 39 x 0.33 = 12.87
    EXPECT_EQ(boom[6], (TPoint{39, 7}));   // (1, 0.39): 19 x 0.39 = 7.41
    EXPECT_EQ(ShapePolygon(9, 0, 0, 40, 20)[0], (TPoint{26, 19}));
    Points thin = ShapePolygon(8, 5, 7, 1, 30);  // width 1: x collapses onto the left edge
    for (const TPoint& p : thin) EXPECT_EQ(p.X, 5);
    EXPECT_EQ(thin[12], (TPoint{5, 36}));  // (0.61, 1): 29 + 7
    // Feathered arrow: 31 points; the stored head corner (0, 0) is point 14.
    Points feathered = ShapePolygon(14, 0, 0, 21, 21);
    ASSERT_EQ(feathered.size(), 31u);
    EXPECT_EQ(feathered[14], (TPoint{20, 20}));
    EXPECT_EQ(feathered[0], (TPoint{3, 0}));  // (0.85, 1) mirrored both ways: 20 x 0.15

    // The stored 0.7 is an extended value: in double 45 x 0.7 would round to 31.
    EXPECT_EQ(std::nearbyint(45 * 0.7), 31.0);
}

TEST(ShapeRegions, NumbersWithoutAShapeGiveNoRegion)
{
    for (int shape : {16, 50, 127, 144, 255}) EXPECT_EQ(ShapeRegionXY(static_cast<uint8_t>(shape), 0, 0, 20, 20), nullptr);
    for (int shape = 0; shape < 16; ++shape) {
        HRGN a = ShapeRegionXY(static_cast<uint8_t>(shape), 0, 0, 30, 20);
        HRGN b = ShapeRegion(static_cast<uint8_t>(shape + 128), TRect{0, 0, 30, 20});
        ASSERT_NE(a, nullptr) << shape;
        EXPECT_TRUE(plat::EqualRgn(a, b)) << shape;
        plat::DeleteObject(a);
        plat::DeleteObject(b);
    }
}

TEST(ShapeRegions, CrossIsTwoBars)
{
    // 40 x 40: width limited to Round(30) = 30 (left 5); bar Min(6, Round(8.8)) = 6; upright at
    // 5 + 12 = 17; cross bar at Round(34 x 0.33f) = 11.
    HRGN cross = ShapeRegionXY(10, 0, 0, 40, 40);
    HRGN expected = plat::CreateRectRgn(17, 0, 23, 40);
    HRGN bar = plat::CreateRectRgn(5, 11, 35, 17);
    plat::CombineRgn(expected, expected, bar, plat::RGN_OR);
    EXPECT_TRUE(plat::EqualRgn(cross, expected));
    for (HRGN r : {cross, expected, bar}) plat::DeleteObject(r);
}

TEST(ShapeRegions, HeartOfLobesTriangleAndGapFiller)
{
    // 2:1 box: a square of side 20 at x 10. r 10, q 5, D 12, rr 6. The tip triangle's corners:
    // 5 + 5 cos(143.14 deg) = 1.0, 5 + 5 sin(143.14 deg) = 8.0, and the mirror (19, 8).
    HRGN heart = ShapeRegionXY(15, 0, 0, 40, 20);
    HRGN expected = plat::CreateEllipticRgn(10, 0, 22, 12);
    HRGN parts[] = {plat::CreateEllipticRgn(18, 0, 30, 12), nullptr, plat::CreateRectRgn(16, 6, 24, 12)};
    const TPoint tip[] = {{11, 8}, {29, 8}, {20, 20}};
    parts[1] = plat::CreatePolygonRgn(tip, 3, plat::WINDING);
    for (HRGN p : parts) plat::CombineRgn(expected, expected, p, plat::RGN_OR);
    EXPECT_TRUE(plat::EqualRgn(heart, expected));
    for (HRGN p : parts) plat::DeleteObject(p);
    plat::DeleteObject(heart);
    plat::DeleteObject(expected);
}

TEST(ShapeRegions, CollapsedHeartStaysSmall)
{
    // An inward heart wipe at its end passes a box of side -2: rr - 1 = -1, which a 16-bit radius
    // would turn into 65535 and a tip triangle thousands of pixels wide.
    EXPECT_EQ(PointOnCircle(TPoint{3, 4}, -1, 233.14), (TPoint{3, 4}));
    EXPECT_EQ(PointOnCircle(TPoint{0, 0}, 10, 90), (TPoint{10, 0}));
    EXPECT_EQ(PointOnCircle(TPoint{0, 0}, 10, 180), (TPoint{0, 10}));
    HRGN heart = ShapeRegionXY(15, 10, 10, -2, -2);
    ASSERT_NE(heart, nullptr);
    TRect box;
    plat::GetRgnBox(heart, &box);
    EXPECT_LE(box.Right - box.Left, 4);
    EXPECT_LE(box.Bottom - box.Top, 4);
    plat::DeleteObject(heart);
}

}  // namespace
