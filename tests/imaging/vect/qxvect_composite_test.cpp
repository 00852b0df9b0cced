#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxgdiplus.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

using namespace imaging;

namespace {

using Tri = std::array<plat::TPoint, 3>;

TEST(LineEndShape, TrianglePoints)
{
    struct Case {
        int x0, y0, x1, y1, shape, width, length;
        Tri expected;
    };
    const Case cases[] = {
        // Arrow head towards the end of a diagonal: base centre (86, 86), apex on the line end.
        {100, 100, 0, 0, 2, 10, 20, {{{89, 83}, {100, 100}, {83, 89}}}},
        // Shape 1 lies on the line pointing inwards: base on the end, apex 20 along.
        {100, 100, 0, 0, 1, 10, 20, {{{103, 97}, {86, 86}, {97, 103}}}},
        // Axis lines: offsets are exact.
        {0, 50, 100, 50, 2, 10, 20, {{{20, 55}, {0, 50}, {20, 45}}}},
        {50, 0, 50, 100, 1, 8, 30, {{{46, 0}, {50, 30}, {54, 0}}}},
    };
    for (const auto& c : cases) {
        Tri got;
        ASSERT_TRUE(LineEndShapePoints(c.x0, c.y0, c.x1, c.y1, static_cast<uint8_t>(c.shape), c.width, c.length, got))
            << c.x0 << "," << c.y0 << " shape " << c.shape;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].X, c.expected[i].X) << "point " << i << " of shape " << c.shape << " at " << c.x0;
            EXPECT_EQ(got[i].Y, c.expected[i].Y) << "point " << i << " of shape " << c.shape << " at " << c.x0;
        }
    }
    Tri unused;
    for (uint8_t shape : {0, 3, 255})
        EXPECT_FALSE(LineEndShapePoints(100, 100, 0, 0, shape, 10, 20, unused)) << int(shape);
}

TEST(LineEndShape, DrawsTheTriangleAndWidensTheDrawnRect)
{
    auto bmp = std::make_unique<plat::TBitmap>();
    bmp->SetPixelFormat(plat::pf24bit);
    bmp->SetSize(120, 120);
    bmp->Canvas().Brush().SetColor(plat::clWhite);
    bmp->Canvas().FillRect(plat::Rect(0, 0, 120, 120));
    plat::TRect drawn{95, 95, 100, 100};
    {
        TQXCanvas qx(bmp->Canvas(), false, false);
        qx.Pen().SetColor(plat::clBlack);
        qx.Brush().SetColor(plat::clBlack);
        qx.Brush().SetStyle(plat::bsSolid);
        DrawLineEndShape(qx, 100, 100, 0, 0, 2, 10, 20, drawn);
        // Nothing for an unknown shape, and the rectangle stays.
        plat::TRect same = drawn;
        DrawLineEndShape(qx, 10, 10, 0, 0, 3, 10, 20, same);
        EXPECT_EQ(same, drawn);
    }
    EXPECT_EQ(drawn, plat::Rect(83, 83, 100, 100));
    auto px = [&](int x, int y) { return static_cast<const uint8_t*>(bmp->ScanLine(y))[x * 3]; };
    EXPECT_EQ(px(92, 92), 0);    // inside the head
    EXPECT_EQ(px(80, 80), 255);  // before the base
    EXPECT_EQ(px(95, 85), 255);  // beside the shaft
    EXPECT_EQ(px(10, 10), 255);  // shape 3 drew nothing
}

TEST(CompositeRegion, GrowsByThePenAndStaysInsideTheBitmap)
{
    struct Case {
        plat::TRect bounds;
        int pen;
        plat::TRect expected;
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, 3, {7, 17, 33, 43}},
        {{-50, -50, 500, 500}, 2, {0, 0, 99, 79}},                   // held to the last pixel
        {{30, 40, 10, 20}, 0, {10, 20, 30, 40}},                     // reversed bounds come back ordered
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, INT_MAX, {0, 0, 99, 79}},  // no wrap at the int32 limits
        {{200, 200, 300, 300}, 1, {99, 79, 99, 79}},                 // wholly outside: an empty edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObjectCompositeRegion(c.bounds, c.pen, 100, 80), c.expected)
            << c.bounds.Left << "," << c.bounds.Top << " pen " << c.pen;
}

TEST(CompositeRegion, ShadowMarginNeverReachesPastTheImage)
{
    // A shadowed object at the image's right and bottom edge.
    const plat::TRect r = GrowRegionForShadow(plat::Rect(80, 60, 99, 79), 10, 100, 80);
    EXPECT_EQ(r, plat::Rect(70, 50, 100, 80));
    // At the top-left corner the region starts at 0 and still grows by 2m.
    EXPECT_EQ(GrowRegionForShadow(plat::Rect(0, 0, 20, 20), 5, 100, 80), plat::Rect(0, 0, 30, 30));
    EXPECT_EQ(GrowRegionForShadow(plat::Rect(0, 0, 99, 79), INT_MAX, 100, 80), plat::Rect(0, 0, 100, 80));
}

TEST(CompositeRegion, HighlightBoxIsClampedInOneStep)
{
    plat::TRect out;
    ASSERT_TRUE(HighlightCopyRect(plat::Rect(50, 60, -20, 10), 100, 80, out));
    EXPECT_EQ(out, plat::Rect(0, 10, 50, 60));
    // A box far off the bitmap (once shrunk a step at a time) is answered at once.
    ASSERT_TRUE(HighlightCopyRect(plat::Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 100, 80, out));
    EXPECT_EQ(out, plat::Rect(0, 0, 100, 80));
    EXPECT_FALSE(HighlightCopyRect(plat::Rect(200, 0, 2000000000, 80), 100, 80, out));
    EXPECT_FALSE(HighlightCopyRect(plat::Rect(10, 10, 10, 40), 100, 80, out));
}

}  // namespace
