#include "imaging/proc/transitions_regions.h"

#include "platform/mathutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numbers>

namespace {

using namespace imaging;
using plat::HRGN;
using plat::TRect;

// Compares a region with a predicate over every pixel of a W x H frame.
void ExpectRegion(HRGN rgn, int W, int H, const std::function<bool(int, int)>& inside, const char* what)
{
    int wrong = 0;
    for (int y = 0; y < H && wrong < 5; ++y)
        for (int x = 0; x < W && wrong < 5; ++x) {
            const bool got = rgn != nullptr && plat::PtInRegion(rgn, x, y) != 0;
            if (got != inside(x, y)) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") " << (got ? "inside" : "outside");
                ++wrong;
            }
        }
}

TEST(ComplexRegion, HeaderRectanglesAndBoundsAsRegionData)
{
    TComplexRegion c;
    EXPECT_EQ(c.MakeRegion(), nullptr);  // nothing added: no region
    EXPECT_EQ(c.Data(), nullptr);
    EXPECT_EQ(c.BoundsRect(), (TRect{2147483647, 2147483647, -2147483647, -2147483647}));

    c.AddRect(10, 20, 30, 40);
    c.AddRect(5, 50, 2, 45);  // inverted: stored as given, adds no pixels
    HRGN r = c.MakeRegion();
    ASSERT_NE(r, nullptr);
    uint32_t header[4];
    std::memcpy(header, c.Data(), sizeof header);
    EXPECT_EQ(header[0], 32u);
    EXPECT_EQ(header[1], 1u);
    EXPECT_EQ(header[2], 2u);
    EXPECT_EQ(header[3], 16u);
    TRect bounds, second;
    std::memcpy(&bounds, c.Data() + 16, sizeof bounds);
    std::memcpy(&second, c.Data() + 32 + 16, sizeof second);
    EXPECT_EQ(bounds, (TRect{5, 20, 30, 45}));
    EXPECT_EQ(second, (TRect{5, 50, 2, 45}));
    EXPECT_TRUE(plat::PtInRegion(r, 10, 20));
    EXPECT_FALSE(plat::PtInRegion(r, 30, 39));
    EXPECT_FALSE(plat::PtInRegion(r, 3, 47));
    plat::DeleteObject(r);

    // The block grows by 500 rectangles.
    c.Clear();
    EXPECT_EQ(c.Capacity(), 0);
    c.AddRect(0, 0, 1, 1);
    EXPECT_EQ(c.Capacity(), 500);
    EXPECT_EQ(c.DataSize(), 500u * 16 + 36);
    for (int i = 1; i < 501; ++i) c.AddRect(i, 0, i + 1, 1);
    EXPECT_EQ(c.Count(), 501);
    EXPECT_EQ(c.Capacity(), 1000);
    TRect last;
    std::memcpy(&last, c.Data() + 32 + 500 * 16, sizeof last);
    EXPECT_EQ(last, (TRect{500, 0, 501, 1}));  // earlier rectangles kept, the new one after them
    r = c.MakeRegion();
    ExpectRegion(r, 600, 2, [](int x, int y) { return y == 0 && x <= 500; }, "501 rectangles");
    plat::DeleteObject(r);
}

// BarsRegion at 120 x 100: strips of s = 3, even strips (rows y mod 6 < 3) fill first.
TEST(StripRegions, BarsBothPassesEveryMode)
{
    const int W = 120, H = 100;
    auto evenRow = [](int, int y) { return y % 6 < 3; };
    auto evenCol = [](int x, int) { return x % 6 < 3; };
    struct Case {
        int A, B, modeH, modeV;
        std::function<bool(int, int)> inside;
    } cases[] = {
        // First pass (A <= W): even strips grow.
        {30, 0, 1, 0, [&](int x, int y) { return evenRow(x, y) && x >= 90; }},
        {30, 0, 5, 0, [&](int x, int y) { return evenRow(x, y) && x >= 90; }},
        {30, 0, 2, 0, [&](int x, int y) { return evenRow(x, y) && x < 30; }},
        {30, 0, 4, 0, [&](int x, int y) { return evenRow(x, y) && x < 30; }},
        {30, 0, 3, 0, [&](int x, int y) { return evenRow(x, y) ? x >= 90 : x < 30; }},
        // Second pass (A > W): even strips full, odd ones grow over A - W = 40.
        {160, 0, 1, 0, [&](int x, int y) { return evenRow(x, y) || x >= 80; }},
        {160, 0, 4, 0, [&](int x, int y) { return evenRow(x, y) || x >= 80; }},
        {160, 0, 2, 0, [&](int x, int y) { return evenRow(x, y) || x < 40; }},
        {160, 0, 5, 0, [&](int x, int y) { return evenRow(x, y) || x < 40; }},
        {240, 0, 1, 0, [](int, int) { return true; }},
        {0, 0, 1, 1, [](int, int) { return false; }},
        // Vertical strips (columns x mod 6 < 3 first), mode 1 from the bottom.
        {0, 20, 0, 1, [&](int x, int y) { return evenCol(x, y) && y >= 80; }},
        {0, 20, 0, 2, [&](int x, int y) { return evenCol(x, y) && y < 20; }},
        {0, 20, 0, 3, [&](int x, int y) { return evenCol(x, y) ? y >= 80 : y < 20; }},
        {0, 130, 0, 4, [&](int x, int y) { return evenCol(x, y) || y >= 70; }},
        {0, 130, 0, 5, [&](int x, int y) { return evenCol(x, y) || y < 30; }},
        // Both directions: horizontal and vertical strips together.
        {30, 20, 2, 2, [&](int x, int y) { return (evenRow(x, y) && x < 30) || (evenCol(x, y) && y < 20); }},
    };
    for (const Case& c : cases) {
        HRGN r = BarsRegion(c.A, c.B, W, H, c.modeH, c.modeV);
        const std::string what = "A " + std::to_string(c.A) + " B " + std::to_string(c.B) + " modes " +
                                 std::to_string(c.modeH) + "," + std::to_string(c.modeV);
        ExpectRegion(r, W, H, c.inside, what.c_str());
        if (r) plat::DeleteObject(r);
    }
}

TEST(StripRegions, ShredsAndSpecklesAreExactStripsAtTheFullExtent)
{
    // s = 3 and H mod s = 1: the strips are extended so the last reaches the bottom.
    const int W = 450, H = 430;
    for (int mode = 1; mode <= 4; ++mode) {
        for (auto* build : {&ShredsRegion, &SpecklesRegion}) {
            HRGN h = build(W, H, W, H, mode, 0);
            HRGN v = build(W, H, W, H, 0, mode);
            ExpectRegion(h, W, H, [](int, int) { return true; }, "horizontal strips");
            ExpectRegion(v, W, H, [](int, int) { return true; }, "vertical strips");
            plat::DeleteObject(h);
            plat::DeleteObject(v);
        }
    }
}

TEST(StripRegions, ShredJagsStayWithinATenthAndNegativeLengthsRevealNothing)
{
    const int W = 200, H = 100;  // s = 1, jag = 20
    const uint32_t saved = plat::RandSeed();
    plat::SetRandSeed(12345);
    HRGN left = ShredsRegion(100, 50, W, H, 2, 0);
    plat::SetRandSeed(12345);
    for (int y = 0; y < H; ++y) {
        const int r = plat::Random(40) + 100 - 20;
        EXPECT_TRUE(plat::PtInRegion(left, r - 1, y)) << y;
        EXPECT_FALSE(plat::PtInRegion(left, r, y)) << y;
        EXPECT_GE(r, 80);
        EXPECT_LT(r, 120);
    }
    plat::DeleteObject(left);

    // Near the start r can be negative: out from the centre line, such a strip shows nothing
    // (a region made from an inverted rectangle is empty, not swapped across the centre).
    plat::SetRandSeed(777);
    HRGN centre = ShredsRegion(5, 3, W, H, 3, 0);
    plat::SetRandSeed(777);
    int negative = 0;
    for (int y = 0; y < H; ++y) {
        const int half = (plat::Random(40) + 5 - 20) / 2;
        negative += half < 0;
        EXPECT_EQ(plat::PtInRegion(centre, 100, y) != 0, half > 0) << y;
        EXPECT_EQ(plat::PtInRegion(centre, 99, y) != 0, half > 0) << y;
    }
    EXPECT_GT(negative, 20);
    plat::DeleteObject(centre);
    plat::SetRandSeed(saved);
}

TEST(StripRegions, SpeckleFringeKeepsTheNearestBlockAndStaysWithinATenth)
{
    const int W = 400, H = 60;  // fringe 40, block 2, count 20
    const uint32_t saved = plat::RandSeed();
    plat::SetRandSeed(99);
    HRGN fromLeft = SpecklesRegion(100, 0, W, H, 2, 0);
    HRGN fromRight = SpecklesRegion(100, 0, W, H, 1, 0);
    int fringe = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < 102; ++x) EXPECT_TRUE(plat::PtInRegion(fromLeft, x, y)) << x << "," << y;
        for (int x = 140; x < W; ++x) EXPECT_FALSE(plat::PtInRegion(fromLeft, x, y)) << x << "," << y;
        for (int x = 298; x < W; ++x) EXPECT_TRUE(plat::PtInRegion(fromRight, x, y)) << x << "," << y;
        for (int x = 0; x < 260; ++x) EXPECT_FALSE(plat::PtInRegion(fromRight, x, y)) << x << "," << y;
        for (int x = 102; x < 140; ++x) fringe += plat::PtInRegion(fromLeft, x, y) != 0;
    }
    EXPECT_GT(fringe, 0);
    EXPECT_LT(fringe, 38 * H / 2);  // thins out: far less than solid
    plat::DeleteObject(fromLeft);
    plat::DeleteObject(fromRight);
    plat::SetRandSeed(saved);
}

TEST(RegionGeometry, GridCentres)
{
    EXPECT_EQ(GridCentres(10, 61), (std::vector<int32_t>{10, 30, 50, 70}));
    EXPECT_EQ(GridCentres(10, 60), (std::vector<int32_t>{10, 30, 50}));
    EXPECT_EQ(GridCentres(10, 5), (std::vector<int32_t>{10}));
    EXPECT_EQ(GridCentres(0, 5), (std::vector<int32_t>{1, 3, 5}));
}

TEST(RegionGeometry, PieOfCountStepsLeavesTheLastStepOpen)
{
    constexpr long double pi = std::numbers::pi_v<long double>;
    // A full turn in 100 steps reaches 356.4 degrees: the wedge just left of straight up is open.
    HRGN pie = PieRegion(50, 50, 40, -pi / 2, 2 * pi - pi / 2, 100);
    EXPECT_FALSE(plat::PtInRegion(pie, 49, 15));  // about 358.5 degrees
    EXPECT_TRUE(plat::PtInRegion(pie, 45, 20));   // about 350 degrees
    EXPECT_TRUE(plat::PtInRegion(pie, 52, 15));   // just past straight up
    EXPECT_TRUE(plat::PtInRegion(pie, 50, 80));
    plat::DeleteObject(pie);
    // A quarter: from straight up clockwise to the right.
    HRGN quarter = PieRegion(50, 50, 40, -pi / 2, 0, 25);
    EXPECT_TRUE(plat::PtInRegion(quarter, 70, 30));
    EXPECT_FALSE(plat::PtInRegion(quarter, 30, 30));
    EXPECT_FALSE(plat::PtInRegion(quarter, 70, 70));
    plat::DeleteObject(quarter);
    // No steps: reveals nothing.
    HRGN none = PieRegion(50, 50, 40, 0, 1, 0);
    TRect box;
    EXPECT_EQ(plat::GetRgnBox(none, &box), plat::NULLREGION);
    plat::DeleteObject(none);
}

TEST(RegionGeometry, RotatePointsAboutACentre)
{
    constexpr long double pi = std::numbers::pi_v<long double>;
    plat::TPoint pts[] = {{20, 10}, {10, 0}, {13, 10}};
    RotatePointsRadians(pts, 2, 10, 10, pi / 2);  // y down: a quarter turn clockwise on screen
    EXPECT_EQ(pts[0], (plat::TPoint{10, 20}));
    EXPECT_EQ(pts[1], (plat::TPoint{20, 10}));
    EXPECT_EQ(pts[2], (plat::TPoint{10, 13}));
    plat::TPoint diag[] = {{4, 0}, {7, 7}};
    RotatePointsRadians(diag, 0, 0, 0, pi / 4);  // only index 0 moves: (2.83, 2.83)
    EXPECT_EQ(diag[0], (plat::TPoint{3, 3}));
    EXPECT_EQ(diag[1], (plat::TPoint{7, 7}));
}

}  // namespace
