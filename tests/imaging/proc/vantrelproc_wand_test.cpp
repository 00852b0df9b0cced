/*
 * Tests the magic-wand routines on an 8 x 6 image built from a character picture. The routines are
 * a connected flood fill with a tolerance and optional grow, a whole-image colour mask, and an
 * outline tracer. Each test paints a fresh bitmap and allocates a matching mask, runs one routine,
 * and reads the mask back as rows of '#' and '.' to compare with an expected picture. The outline
 * tests check the polygon against the fill: filling the returned points as a polygon must give the
 * same pixels as the fill mask.
 */
#include "imaging/proc/vantrelproc_wand.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/proc/proc_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace imaging;

// A: white background; B: red, an L and a lone pixel at (6, 2); C: red off by 3.
const char* const kFixture[] = {
    "AAAAAAAA",
    "ABBBAAAA",
    "ABAAAABA",
    "ABAAAAAA",
    "ABCCAAAA",
    "AAAAAAAA",
};
// Must match the width and count of the kFixture rows, because Fixture indexes kFixture[y][x] with
// no bounds check.
constexpr int32_t kW = 8, kH = 6;

TQXRGB ColourOf(char c)
{
    // 'C' differs from 'B' by 3 in red and 3 in green (200 vs 197, 0 vs 3), so tolerance 3 admits
    // it and tolerance 0 does not; every other character is white.
    switch (c) {
    case 'B': return MakeRGB(200, 0, 0);
    case 'C': return MakeRGB(197, 3, 0);
    default: return MakeRGB(255, 255, 255);
    }
}

std::unique_ptr<TQXBitmap> Fixture(TQXPixelFormat format = qx24RGB)
{
    // Always painted as 24-bit and only converted afterwards, so every format starts from the same
    // colours.
    auto b = std::make_unique<TQXBitmap>(kW, kH, qx24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) b->SetPixel24(x, y, ColourOf(kFixture[y][x]));
    if (format != qx24RGB) b->SetPixelFormat(format);
    return b;
}

// The selected pixels as rows of '#' and '.'.
std::vector<std::string> Picture(TQXMask& m)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < m.Height(); ++y) {
        std::string row;
        // Any nonzero mask value counts as selected.
        for (int32_t x = 0; x < m.Width(); ++x) row += m.GetPixel(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::unique_ptr<TQXMask> Mask()
{
    auto m = std::make_unique<TQXMask>();
    m->AllocateBits(kW, kH, 8);
    return m;
}

using Rows = std::vector<std::string>;

TEST(MagicWand, FillTakesTheConnectedRegionWithinTheTolerance)
{
    struct Case {
        const char* name;
        int32_t x, y, tolerance;
        bool grow;
        Rows expected;
    };
    const Case cases[] = {
        {"exact colour, connected only", 1, 1, 0, false,
         {"........", ".###....", ".#......", ".#......", ".#......", "........"}},
        {"tolerance takes the near colour", 1, 1, 3, false,
         {"........", ".###....", ".#......", ".#......", ".###....", "........"}},
        {"a lone pixel", 6, 2, 0, false,
         {"........", "........", "......#.", "........", "........", "........"}},
        {"a lone pixel grown", 6, 2, 0, true,
         {"........", ".....###", ".....###", ".....###", "........", "........"}},
        {"tolerance 255 takes everything", 4, 4, 255, false, Rows(kH, std::string(kW, '#'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Fixture();
        auto m = Mask();
        // Selected pixels get 255; with grow the expected picture widens by one pixel on each
        // side, e.g. the lone pixel at (6, 2) becomes the 3 x 3 block x 5..7, y 1..3.
        MagicWandFillMask(*b, c.x, c.y, c.tolerance, *m, 255, c.grow);
        EXPECT_EQ(Picture(*m), c.expected);
    }
}

TEST(MagicWand, ColourMaskTakesEveryMatchingPixelInEveryFormat)
{
    const Rows expected = {"........", ".###....", ".#....#.", ".#......", ".#......", "........"};
    for (TQXPixelFormat format : {qx24RGB, qx8p, qxRGB48}) {
        SCOPED_TRACE(int(format));
        auto b = Fixture(format);
        auto m = Mask();
        // The expected picture includes the unconnected lone pixel but not the near colour C, and
        // a selected pixel holds 77, so 77 is the value written and 0 admits only the exact
        // colour.
        MagicWandColorMask(*b, 2, 1, 77, *m, 0);
        EXPECT_EQ(Picture(*m), expected);
        EXPECT_EQ(m->GetPixel(6, 2), 77);
    }
}

TEST(MagicWand, SeedOutsideTheImageDoesNothing)
{
    auto b = Fixture();
    auto m = Mask();
    // Each seed lies one step past a different edge: left, bottom and right.
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, kH}, std::pair{kW, 2}}) {
        MagicWandFillMask(*b, x, y, 255, *m, 255, true);
        MagicWandColorMask(*b, x, y, 255, *m, 255);
        // Preset to nonzero so the test shows a rejected seed resets the count to 0.
        int32_t count = 5;
        EXPECT_EQ(MagicWandOutline(*b, x, y, count, 255, false), nullptr);
        EXPECT_EQ(count, 0);
    }
    // The mask is shared by all three seeds, so any stray write would show here.
    EXPECT_TRUE(m->IsEmpty());
    EXPECT_EQ(Picture(*m), Rows(kH, std::string(kW, '.')));
}

// The outline, filled as a polygon, gives back the region the fill selects.
TEST(MagicWand, OutlineEnclosesExactlyTheRegion)
{
    struct Case {
        int32_t x, y, tolerance;
        bool grow;
    };
    const Case cases[] = {{1, 1, 0, false}, {1, 1, 3, false}, {6, 2, 0, false}, {6, 2, 0, true}, {1, 1, 3, true},
                          {0, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " tolerance " << c.tolerance << " grow " << c.grow);
        auto b = Fixture();
        auto filled = Mask();
        MagicWandFillMask(*b, c.x, c.y, c.tolerance, *filled, 255, c.grow);
        int32_t count = 0;
        std::unique_ptr<plat::TPoint[]> points = MagicWandOutline(*b, c.x, c.y, count, c.tolerance, c.grow);
        ASSERT_NE(points, nullptr);
        // A single pixel already needs four corners.
        ASSERT_GE(count, 4);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_GE(points[i].X, 0);
            // Points are pixel-corner coordinates, so kW and kH are valid and mark the edge past
            // the last pixel.
            ASSERT_LE(points[i].X, kW);
            ASSERT_GE(points[i].Y, 0);
            ASSERT_LE(points[i].Y, kH);
        }
        // Filling the outer edge would also cover the red shapes inside the background.
        if (c.x == 0 && c.y == 0) continue;  // the background has a hole: the outline is its outer edge
        auto traced = Mask();
        traced->FillPolygon(255, points.get(), count);
        EXPECT_EQ(Picture(*traced), Picture(*filled));
    }
}

TEST(MagicWand, OutlineOfALonePixelRunsRoundItsCorners)
{
    auto b = Fixture();
    int32_t count = 0;
    std::unique_ptr<plat::TPoint[]> points = MagicWandOutline(*b, 6, 2, count, 0, false);
    ASSERT_NE(points, nullptr);
    std::vector<plat::TPoint> distinct;
    for (int32_t i = 0; i < count; ++i)
        if (distinct.empty() || !(distinct.back() == points[i])) distinct.push_back(points[i]);
    if (distinct.size() > 1 && distinct.back() == distinct.front()) distinct.pop_back();
    // The corners of pixel (6, 2) in order: top-left, top-right, bottom-right, bottom-left.
    EXPECT_EQ(distinct, (std::vector<plat::TPoint>{{6, 2}, {7, 2}, {7, 3}, {6, 3}}));
}

}  // namespace
