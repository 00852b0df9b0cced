#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxbitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

using namespace imaging;

namespace {

// '#' border colour, '.' untouched, row by row.
std::string Picture(TQXBitmap& bmp)
{
    std::string s;
    for (int y = 0; y < bmp.GetHeight(); ++y) {
        for (int x = 0; x < bmp.GetWidth(); ++x)
            s += bmp.GetPixel24(x, y) == TQXRGB{0x10, 0x20, 0x30} ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(BitmapBorder, NestedRingsFromTheEdgeInwardsWithOpaqueAlpha)
{
    TQXBitmap bmp(8, 6, qx24RGB);
    bmp.Fill(0);
    bmp.GetAlphaChannel()->Fill(0);
    DrawBitmapBorder(bmp, plat::Rect(1, 1, 6, 5), 2, 0x102030);
    EXPECT_EQ(Picture(bmp),
              "........\n"
              ".######.\n"
              ".######.\n"
              ".##..##.\n"
              ".######.\n"
              ".######.\n");
    EXPECT_EQ(bmp.GetAlphaChannel()->GetPixel8(1, 1), 255);
    EXPECT_EQ(bmp.GetAlphaChannel()->GetPixel8(3, 3), 0);
    EXPECT_EQ(bmp.GetAlphaChannel()->GetPixel8(0, 0), 0);
}

TEST(BitmapBorder, HugeWidthStopsWhereTheRingsMeet)
{
    struct Case {
        plat::TRect box;
        int32_t width;
        const char* expected;
    };
    const Case cases[] = {
        // Rings meet after two: the box is filled and the loop ends.
        {plat::Rect(1, 1, 4, 3), INT_MAX, "......\n.####.\n.####.\n.####.\n......\n"},
        // A box 2^32 pixels wide: only rings that reach the bitmap are visited, and INT_MAX rings
        // end one short of its centre pixel (0, 0).
        {plat::Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), INT_MAX,
         ".#####\n######\n######\n######\n######\n"},
        // Clipped at the left: the ring's right part still shows.
        {plat::Rect(-3, 0, 2, 4), 1, "###...\n..#...\n..#...\n..#...\n###...\n"},
        {plat::Rect(1, 1, 4, 3), 0, "......\n......\n......\n......\n......\n"},
    };
    for (const auto& c : cases) {
        TQXBitmap bmp(6, 5, qx24RGB);
        bmp.Fill(0);
        DrawBitmapBorder(bmp, c.box, c.width, 0x102030);
        EXPECT_EQ(Picture(bmp), c.expected) << c.box.Left << "," << c.box.Top << " width " << c.width;
    }
}

}  // namespace

namespace {

TEST(RulerTicks, HorizontalScaleAtTenPixelsPerUnit)
{
    const auto ticks = RulerScaleTicks(10, 30, 30, 30, 0.1, 0.1, 1.0, 1.0);
    // A tick at every pixel from the first point up to and including the second.
    ASSERT_EQ(ticks.size(), 21u);
    for (size_t k = 0; k < ticks.size(); ++k) {
        const auto& t = ticks[k];
        EXPECT_EQ(t.K, static_cast<int32_t>(k));
        const int expected = k % 10 == 0 ? 12 : k % 5 == 0 ? 8 : 6;
        EXPECT_EQ(t.Length, expected) << k;
        // Upright across the line, reaching the length on both sides.
        EXPECT_EQ(t.A, plat::Point(10 + int(k), 30 + expected)) << k;
        EXPECT_EQ(t.B, plat::Point(10 + int(k), 30 - expected)) << k;
    }
}

TEST(RulerTicks, ZoomScalesStepAndLengthAndVerticalTicksLieFlat)
{
    // Zoom 2: a tenth of a unit is 2 pixels, ticks twice as long.
    const auto ticks = RulerScaleTicks(50, 10, 50, 50, 0.1, 0.1, 2.0, 2.0);
    ASSERT_EQ(ticks.size(), 21u);
    EXPECT_EQ(ticks[5].Length, 16);
    EXPECT_EQ(ticks[5].A, plat::Point(34, 20));
    EXPECT_EQ(ticks[5].B, plat::Point(66, 20));
    EXPECT_EQ(ticks[20].A.Y, 50);
}

TEST(RulerTicks, NoTicksForDegenerateSteps)
{
    struct Case {
        double ux, uy, fx;
        const char* why;
    };
    const Case cases[] = {
        {0.0, 0.1, 1.0, "zero units per pixel"},
        {1e6, 1e6, 1.0, "a step far below a pixel"},
        {0.2, 0.2, 1.0, "a step of half a pixel"},
        {std::nan(""), 0.1, 1.0, "not a number"},
        {0.1, 0.1, 0.0, "zoom 0 makes the step infinite"},
        {INFINITY, 0.1, 1.0, "infinite units"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(RulerScaleTicks(0, 0, 2000000000, 0, c.ux, c.uy, c.fx, 1.0).empty()) << c.why;
    EXPECT_TRUE(RulerScaleTicks(5, 5, 5, 5, 0.1, 0.1, 1.0, 1.0).empty()) << "equal points";
}

}  // namespace

namespace {

TEST(CurvedText, CharactersStepAlongThePath)
{
    // An L-shaped path in a 100 x 50 box: 100 across, then 50 down; 5 characters step 30.
    const double xy[] = {0, 0, 1, 0, 1, 1};
    const auto chars = LayoutCurvedText(xy, 3, 100, 50, 5);
    ASSERT_EQ(chars.size(), 5u);
    const double expectedX[] = {0, 30, 60, 100, 100};
    const double expectedY[] = {0, 0, 0, 0, 25};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(chars[i].X, expectedX[i]) << i;
        EXPECT_DOUBLE_EQ(chars[i].Y, expectedY[i]) << i;
    }
    // The fourth starts at the corner (the segment end replaces the carried point) and, with 10
    // carried, steps 30 of the 60 left to the end.
    EXPECT_DOUBLE_EQ(chars[2].NextX, 90);
    EXPECT_DOUBLE_EQ(chars[3].NextY, 25);
}

TEST(CurvedText, NothingToLayOutDrawsNothing)
{
    const double flat[] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    const double line[] = {0, 0, 1, 1};
    EXPECT_TRUE(LayoutCurvedText(flat, 3, 100, 100, 4).empty()) << "zero-length path";
    EXPECT_TRUE(LayoutCurvedText(line, 2, 0, 0, 4).empty()) << "zero-size box";
    EXPECT_TRUE(LayoutCurvedText(line, 2, 100, 100, 0).empty()) << "no characters";
    EXPECT_TRUE(LayoutCurvedText(line, 1, 100, 100, 4).empty()) << "one point";
    const double nan[] = {0, 0, std::nan(""), 1};
    EXPECT_TRUE(LayoutCurvedText(nan, 2, 100, 100, 4).empty()) << "not finite";
    // More characters than pixels: step 0, every character on the first point, no 0/0.
    const double withEmpty[] = {0, 0, 0, 0, 0.01, 0};
    const auto crowded = LayoutCurvedText(withEmpty, 3, 100, 100, 3);
    ASSERT_EQ(crowded.size(), 3u);
    for (const auto& c : crowded)
        EXPECT_TRUE(std::isfinite(c.X) && std::isfinite(c.NextX));
}

TEST(CurvedText, EscapementFollowsTheStep)
{
    struct Case {
        double dx, dy;
        int angle, expected;
    };
    const Case cases[] = {
        {10, 0, -10, 0},      {10, -10, -10, 450}, {-10, 0, -10, 1800},
        {0, 5, -10, 2700},    {0, -5, -10, 900},   {10, 10, 300, 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurveCharEscapement(c.dx, c.dy, c.angle), c.expected) << c.dx << "," << c.dy;
}

}  // namespace
