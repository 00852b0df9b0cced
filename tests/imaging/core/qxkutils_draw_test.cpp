#include "imaging/core/qxkutils_draw.h"

#include "imaging/core/qxgdiplus.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace imaging;

namespace {

std::unique_ptr<plat::TBitmap> GreyBitmap(int w, int h, uint8_t level)
{
    auto bmp = std::make_unique<plat::TBitmap>();
    bmp->SetPixelFormat(plat::pf24bit);
    bmp->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
        for (int i = 0; i < w * 3; ++i)
            row[i] = level;
    }
    return bmp;
}

uint8_t Blue(plat::TBitmap& bmp, int x, int y) { return static_cast<uint8_t*>(bmp.ScanLine(y))[x * 3]; }

}  // namespace

TEST(QXGeometry, SnapLineAngle)
{
    struct Case {
        int x, y, ex, ey;
    } cases[] = {
        {10, 100, 0, 100},    // steep: vertical
        {100, 10, 100, 0},    // flat: horizontal
        {50, 40, 50, 50},     // near the diagonal, right and below: the shorter side grows
        {40, 50, 50, 50},
        {-50, -40, -40, -40}, // left and above: the longer side shortens
        {-50, 40, -50, 50},   // left, below
        {50, -40, 50, -50},   // right, above
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y;
        SnapLineAngle(0, 0, x, y);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
    }
}

TEST(QXGeometry, HitTestsAgainstRectangles)
{
    // Rectangle 10..20 x 10..20, edges included.
    struct Case {
        int x1, y1, x2, y2;
        bool intersects;
        int classify;
    } cases[] = {
        {12, 12, 18, 18, true, 2},  // both ends inside
        {5, 15, 15, 15, true, 1},   // crosses the left edge
        {15, 5, 15, 15, true, 1},   // crosses the top edge
        {5, 5, 15, 15, true, 1},    // enters across the corner
        {0, 0, 5, 5, false, 0},     // wholly outside
        {0, 15, 30, 15, true, 0},   // through the middle, both ends outside
        {20, 20, 25, 25, true, 1},  // from the corner out
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxIntersectsRect(c.x1, c.y1, c.x2, c.y2, 10, 10, 20, 20), c.intersects) << c.x1 << "," << c.y1;
        EXPECT_EQ(ClassifySegmentInRect(10, 10, 20, 20, c.x1, c.y1, c.x2, c.y2), c.classify) << c.x1 << "," << c.y1;
    }
    EXPECT_TRUE(IsPointInRect(20, 10, 10, 10, 20, 20));
    EXPECT_FALSE(IsPointInRect(21, 10, 10, 10, 20, 20));
    EXPECT_TRUE(IsPointInNormRect(15, 15, 20, 20, 10, 10));
    EXPECT_FALSE(IsPointInRect(15, 15, 20, 20, 10, 10));
}

TEST(QXGeometry, DistanceToPolyline)
{
    const plat::TPoint triangle[3] = {{0, 0}, {10, 0}, {0, 10}};
    EXPECT_EQ(DistanceToPolyline(5, 5, triangle, 0, 0, 0, 0, 0, 1, 1, 1, false), 1000000);
    // (-3, 5) is nearest the closing edge (0, 10)-(0, 0); open, the slanted edge is nearest.
    EXPECT_NEAR(DistanceToPolyline(-3, 5, triangle, 3, 0, 0, 0, 0, 1, 1, 1, true), 3, 1e-9);
    EXPECT_NEAR(DistanceToPolyline(-3, 5, triangle, 3, 0, 0, 0, 0, 1, 1, 1, false), 8 / std::sqrt(2.0), 1e-9);
    // Mapped to the view: origin (10, 10), zoom 2, offset (100, 50): (10, 0) lands on (100, 30).
    const plat::TPoint line[2] = {{10, 0}, {20, 0}};
    EXPECT_NEAR(DistanceToPolyline(110, 20, line, 2, 10, 10, 100, 50, 2, 2, 1, false), 10, 1e-9);
    // Zoom 0.25 rounds half to even: (10 - 0) * 0.25 = 2.5 goes to 2.
    const plat::TPoint point[2] = {{10, 10}, {10, 10}};
    EXPECT_NEAR(DistanceToPolyline(2, 2, point, 2, 0, 0, 0, 0, 0.25, 0.25, 1, false), 0, 1e-9);
    // A wide pen also measures copies shifted down across it.
    EXPECT_NEAR(DistanceToPolyline(110, 33, line, 2, 10, 10, 100, 50, 2, 2, 6, false), 0, 1e-9);
    EXPECT_NEAR(DistanceToPolyline(110, 33, line, 2, 10, 10, 100, 50, 2, 2, 1, false), 3, 1e-9);
    // Points far beyond the segment's ends are "far".
    EXPECT_EQ(DistanceToPolyline(100000, 0, line, 2, 0, 0, 0, 0, 1, 1, 1, false), 1000000);
}

TEST(QXSettings, StartValues)
{
    TQXScrollBarParams scroll;
    EXPECT_EQ(scroll.LineStep, -1);
    EXPECT_EQ(scroll.PageStep, -1);
    EXPECT_TRUE(scroll.Tracking);
    TQXMouseWheelParams wheel;
    EXPECT_FALSE(wheel.Inverted);
    EXPECT_EQ(wheel.Action, 2);
    EXPECT_EQ(wheel.Variation, 1);
    EXPECT_EQ(wheel.Value, 8);
    EXPECT_FALSE(wheel.ZoomAtMouse);
}

TEST(QXPlatformHelpers, ParseFloatAnySeparatorUnderBothSeparators)
{
    const char saved = plat::DecimalSeparator();
    for (char separator : {'.', ','}) {
        plat::SetDecimalSeparator(separator);
        EXPECT_DOUBLE_EQ(ParseFloatAnySeparator(u"1,5", 7), 1.5) << separator;
        EXPECT_DOUBLE_EQ(ParseFloatAnySeparator(u"1.5", 7), 1.5) << separator;
        EXPECT_DOUBLE_EQ(ParseFloatAnySeparator(u"-2", 7), -2) << separator;
        EXPECT_DOUBLE_EQ(ParseFloatAnySeparator(u"abc", 7), 7) << separator;
        EXPECT_DOUBLE_EQ(ParseFloatAnySeparator(u"1.5.5", 7), 7) << separator;
        EXPECT_DOUBLE_EQ(ParseFloatAnySeparator(u"1\u00B75", 7), 7) << separator;
    }
    plat::SetDecimalSeparator(saved);
    EXPECT_EQ(GetOSVersionCode(), 9);
}

TEST(QXPlatformHelpers, FindOwnerWindowHandle)
{
    EXPECT_EQ(FindOwnerWindowHandle(nullptr), nullptr);
    plat::TComponent lone(nullptr);
    EXPECT_EQ(FindOwnerWindowHandle(&lone), nullptr);
    plat::TWinControl window(nullptr);
    plat::TComponent child(&window);
    EXPECT_EQ(FindOwnerWindowHandle(&child), nullptr) << "no window yet";
    const plat::HWND handle = window.Handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(FindOwnerWindowHandle(&child), handle);
    EXPECT_EQ(FindOwnerWindowHandle(&window), handle);
}

TEST(QXFrames, BevelFrameColoursItsEdges)
{
    auto bmp = GreyBitmap(20, 20, 128);
    DrawBevelFrame(bmp->Canvas(), 2, 3, 12, 15, plat::clWhite, plat::clBlack);
    EXPECT_EQ(Blue(*bmp, 2, 8), 255);    // left
    EXPECT_EQ(Blue(*bmp, 7, 3), 255);    // top
    EXPECT_EQ(Blue(*bmp, 7, 15), 0);     // bottom
    EXPECT_EQ(Blue(*bmp, 12, 8), 0);     // right
    EXPECT_EQ(Blue(*bmp, 12, 3), 128);   // both lines leave out their end at the top right
    EXPECT_EQ(Blue(*bmp, 7, 8), 128);    // inside untouched
}

TEST(QXShadows, SoftShadowDarkensOnlyNearTheRectangle)
{
    auto bmp = GreyBitmap(80, 80, 200);
    const int x1 = 30, y1 = 30, x2 = 49, y2 = 49;
    DrawSoftShadow(*bmp, x1, y1, x2, y2);
    int darkened = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const uint8_t v = Blue(*bmp, x, y);
            const bool inside = x >= x1 && x < x2 && y >= y1 && y < y2;
            const bool band = x >= x1 - 5 && x <= x2 + 5 && y >= y1 - 5 && y <= y2 + 5;
            if (inside || !band) {
                ASSERT_EQ(v, 200) << x << "," << y;
            }
            darkened += v < 200;
        }
    EXPECT_GT(darkened, 100);
    // Heavier right of and below the rectangle than left of and above it.
    EXPECT_LT(Blue(*bmp, x2 + 2, 40), Blue(*bmp, x1 - 2, 40));
    EXPECT_LT(Blue(*bmp, 40, y2 + 2), Blue(*bmp, 40, y1 - 2));
    // A rectangle reaching far past the bitmap shades its visible part as it would on a bitmap
    // that holds it whole.
    auto part = GreyBitmap(60, 60, 200), whole = GreyBitmap(200, 200, 200);
    DrawSoftShadow(*part, 50, 50, 149, 149);
    DrawSoftShadow(*whole, 50, 50, 149, 149);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(Blue(*part, x, y), Blue(*whole, x, y)) << x << "," << y;
    EXPECT_LT(Blue(*part, 48, 55), 200);
    auto huge = GreyBitmap(20, 20, 200);
    DrawSoftShadow(*huge, 10, 10, 2000000000, 2000000000);  // no mask of the whole rectangle
    EXPECT_LT(Blue(*huge, 8, 15), 200);
    EXPECT_EQ(Blue(*huge, 15, 15), 200);
    // A rectangle at the bitmap's edge only touches what is inside.
    auto edge = GreyBitmap(10, 10, 200);
    DrawSoftShadow(*edge, -20, -20, 5, 5);
    EXPECT_LT(Blue(*edge, 6, 2), 200);
    EXPECT_EQ(Blue(*edge, 2, 2), 200);
}

TEST(QXShadows, RightAndBottomStrips)
{
    // Style 2 darkens the strip, most next to the image; nothing outside it changes.
    auto bmp = GreyBitmap(60, 60, 200);
    DrawRightShadow(bmp->Canvas(), bmp.get(), 40, 10, 45, 50, 2);
    EXPECT_LT(Blue(*bmp, 40, 30), Blue(*bmp, 45, 30));
    EXPECT_LT(Blue(*bmp, 45, 30), 200);
    EXPECT_EQ(Blue(*bmp, 40, 10), 200);  // the strip starts its width below the top
    EXPECT_EQ(Blue(*bmp, 46, 30), 200);
    // The same through the canvas alone.
    auto viaCanvas = GreyBitmap(60, 60, 200);
    DrawRightShadow(viaCanvas->Canvas(), nullptr, 40, 10, 45, 50, 2);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(Blue(*bmp, x, y), Blue(*viaCanvas, x, y)) << x << "," << y;

    auto bottom = GreyBitmap(60, 60, 200);
    DrawBottomShadow(bottom->Canvas(), bottom.get(), 10, 40, 50, 44, 2);
    EXPECT_LT(Blue(*bottom, 30, 44), 200);
    EXPECT_EQ(Blue(*bottom, 30, 45), 200);

    // Style 3: a grey gradient; an empty extent draws nothing.
    auto grad = GreyBitmap(60, 60, 10);
    DrawRightShadow(grad->Canvas(), grad.get(), 40, 10, 47, 50, 3);
    EXPECT_GT(Blue(*grad, 48, 20), Blue(*grad, 40, 20));
    EXPECT_GT(Blue(*grad, 40, 20), 10);
    auto none = GreyBitmap(20, 20, 10);
    DrawRightShadow(none->Canvas(), none.get(), 10, 10, 9, 15, 3);
    DrawBottomShadow(none->Canvas(), none.get(), 10, 10, 15, 9, 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(Blue(*none, x, y), 10);

    // Strips beside a hugely zoomed image only walk what the canvas can show.
    auto zoomed = GreyBitmap(60, 60, 200);
    DrawRightShadow(zoomed->Canvas(), zoomed.get(), 40, -2000000000, 45, 2000000000, 2);
    DrawBottomShadow(zoomed->Canvas(), nullptr, -2000000000, 40, 2000000000, 45, 3);
    EXPECT_LT(Blue(*zoomed, 42, 30), 200);

    // Style 1 fills with the brush.
    auto fill = GreyBitmap(60, 60, 200);
    fill->Canvas().Brush().SetColor(plat::clBlack);
    DrawRightShadow(fill->Canvas(), fill.get(), 40, 10, 45, 50, 1);
    EXPECT_EQ(Blue(*fill, 40, 30), 0);
    EXPECT_EQ(Blue(*fill, 40, 12), 200);
}

TEST(QXShadows, ShadeOutsideRectDarkensTheFourBands)
{
    StartGdiPlusUnit();
    LoadGdiPlus();
    auto bmp = GreyBitmap(100, 100, 200);
    ShadeOutsideRect(bmp->Canvas(), {10, 10, 90, 90}, {30, 40, 60, 70});
    const int shaded = 200 * (255 - 150) / 255;
    for (auto [x, y] : {std::pair{20, 20}, {50, 20}, {20, 50}, {75, 50}, {50, 80}})
        EXPECT_NEAR(Blue(*bmp, x, y), shaded, 3) << x << "," << y;
    EXPECT_EQ(Blue(*bmp, 45, 55), 200);  // inside
    EXPECT_EQ(Blue(*bmp, 5, 50), 200);   // outside the outer rectangle
    UnloadGdiPlus();
}
