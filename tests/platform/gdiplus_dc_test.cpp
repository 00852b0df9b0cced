// Graphics over device contexts paint only the part of the bitmap an operation can touch; these
// tests pin down that the part lands where it belongs, and the ray angles of elliptical arcs.
#include "gdiplus_test_util.h"

#include "platform/gdi.h"
#include "platform/graphics.h"

#include <cmath>

using namespace plat;

namespace {

class GdiPlusOnDC : public gptest::GdiPlusTest {
protected:
    void SetUp() override
    {
        gptest::GdiPlusTest::SetUp();
        FBitmap.SetPixelFormat(pf24bit);
        FBitmap.SetSize(400, 300);
        FBitmap.Canvas().Brush().SetColor(clWhite);
        FBitmap.Canvas().FillRect(TRect{0, 0, 400, 300});
        ASSERT_EQ(GdipCreateFromHDC(FBitmap.Canvas().Handle(), &FGraphics), GpStatus::Ok);
        GdipCreateSolidFill(0xFFFF0000, &FRed);
    }
    void TearDown() override
    {
        GdipDeleteBrush(FRed);
        GdipDeleteGraphics(FGraphics);
        gptest::GdiPlusTest::TearDown();
    }
    bool Red(int x, int y)
    {
        const auto* p = static_cast<const uint8_t*>(FBitmap.ScanLine(y)) + x * 3;
        return p[0] == 0 && p[1] == 0 && p[2] == 255;
    }
    bool White(int x, int y)
    {
        const auto* p = static_cast<const uint8_t*>(FBitmap.ScanLine(y)) + x * 3;
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    TBitmap FBitmap;
    GpGraphics* FGraphics = nullptr;
    GpBrush* FRed = nullptr;
};

}  // namespace

TEST_F(GdiPlusOnDC, ShapesFarFromTheOriginLandOnTheirPixels)
{
    GdipFillRectangle(FGraphics, FRed, 300, 200, 10, 5);
    for (int x = 300; x < 310; ++x) {
        EXPECT_TRUE(Red(x, 200) && Red(x, 204)) << x;
        EXPECT_TRUE(White(x, 199) && White(x, 205)) << x;
    }
    EXPECT_TRUE(White(299, 202) && White(310, 202));
    // Anti-aliased, with the half-pixel shift: centred on the same pixels.
    GdipSetSmoothingMode(FGraphics, SmoothingModeAntiAlias);
    GdipFillRectangle(FGraphics, FRed, 350.5f, 250.5f, 10, 10);
    EXPECT_TRUE(Red(351, 251) && Red(360, 260));
    EXPECT_TRUE(White(350, 255) && White(361, 255));
    // A shape reaching past the bitmap's edge draws its inside part.
    GdipFillRectangle(FGraphics, FRed, 389.5f, -5.5f, 50, 10);
    EXPECT_TRUE(Red(399, 0) && Red(390, 4) && White(389, 2));
}

TEST_F(GdiPlusOnDC, ClipsOfGraphicsAndContextStayInPlace)
{
    GdipSetClipRect(FGraphics, 305, 0, 100, 300, CombineModeReplace);
    IntersectClipRect(FBitmap.Canvas().Handle(), 0, 0, 400, 202);
    GdipFillRectangle(FGraphics, FRed, 300, 200, 10, 5);
    EXPECT_TRUE(White(304, 200) && Red(305, 200) && Red(309, 201));
    EXPECT_TRUE(White(307, 202));
    GpRectF bounds;
    ASSERT_EQ(GdipGetVisibleClipBounds(FGraphics, &bounds), GpStatus::Ok);
    EXPECT_FLOAT_EQ(bounds.X, 305);
    EXPECT_FLOAT_EQ(bounds.Y, 0);
    EXPECT_FLOAT_EQ(bounds.Width, 95);
    EXPECT_FLOAT_EQ(bounds.Height, 202);
}

TEST_F(GdiPlusOnDC, ThickStrokesKeepTheirJoinsAndCaps)
{
    GpPen* pen = nullptr;
    GdipCreatePen1(0xFFFF0000, 20, UnitPixel, &pen);
    GdipSetPenLineJoin(pen, LineJoinMiter);
    const GpPoint sharp[3] = {{100, 100}, {140, 140}, {180, 100}};
    GdipDrawLinesI(FGraphics, pen, sharp, 3);
    GdipDeletePen(pen);
    // The miter tip (14 pixels below the corner) lies beyond the path's bounds grown by half
    // the pen.
    EXPECT_TRUE(Red(140, 152));
    EXPECT_TRUE(White(140, 157));
}

// GDI+ names an arc's ends by rays from the centre: on a 2:1 box the end of a 45-degree sweep
// lies on the diagonal through the centre, not where the parametric angle would put it.
class GdiPlusArcs : public gptest::GdiPlusTest {};

TEST_F(GdiPlusArcs, AnglesAreRayAnglesOnEllipses)
{
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), GpStatus::Ok);
    ASSERT_EQ(GdipAddPathArc(path, 0, 0, 200, 100, 0, 45), GpStatus::Ok);
    int32_t n = 0;
    GdipGetPointCount(path, &n);
    ASSERT_GE(n, 2);
    std::vector<GpPointF> pts(static_cast<size_t>(n));
    GdipGetPathPoints(path, pts.data(), n);
    EXPECT_NEAR(pts.front().X, 200, 1e-3);
    EXPECT_NEAR(pts.front().Y, 50, 1e-3);
    const double ex = pts.back().X - 100, ey = pts.back().Y - 50;
    EXPECT_NEAR(ex, ey, 0.05);  // Bezier ends are not exact; the parametric end is 35 pixels off
    EXPECT_NEAR(ex * ex / 10000 + ey * ey / 2500, 1, 1e-3);
    GdipDeletePath(path);

    // A full turn stays a full turn; a negative sweep runs counter-clockwise.
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &path), GpStatus::Ok);
    GdipAddPathArc(path, 0, 0, 200, 100, 30, -120);
    GdipGetPointCount(path, &n);
    pts.resize(static_cast<size_t>(n));
    GdipGetPathPoints(path, pts.data(), n);
    // Ends on the ray at -90 degrees: straight up.
    EXPECT_NEAR(pts.back().X, 100, 0.01);
    EXPECT_NEAR(pts.back().Y, 0, 0.01);
    // Starts on the ray at 30 degrees, below and right of the centre.
    const double sx = pts.front().X - 100, sy = pts.front().Y - 50;
    EXPECT_NEAR(std::atan2(sy, sx), M_PI / 6, 1e-4);
    GdipDeletePath(path);
}
