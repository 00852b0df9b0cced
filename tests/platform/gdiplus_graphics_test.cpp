// Drawing of the GDI+-shaped engine: geometry and coverage with tolerances, clipping, brushes,
// images into rectangles and parallelograms, paths, start-up and the module layer.
#include "gdiplus_test_util.h"

#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/modules.h"

#include <cmath>

using namespace plat;
using namespace gptest;

namespace {

class GdiPlusDrawing : public GdiPlusTest {
protected:
    void SetUp() override
    {
        GdiPlusTest::SetUp();
        // The bitmap's 40 by 30 size is what Coverage's loops assume, so the two must change
        // together.
        ASSERT_EQ(GdipCreateBitmapFromScan0(40, 30, 0, PixelFormat32bppARGB, nullptr, &FBitmap), GpStatus::Ok);
        ASSERT_EQ(GdipGetImageGraphicsContext(FBitmap, &FG), GpStatus::Ok);
    }
    void TearDown() override
    {
        // The graphics must go before its bitmap: the WorldTransformAndIndexedTargets test shows
        // that disposing an image that a graphics still draws on returns ObjectBusy.
        GdipDeleteGraphics(FG);
        GdipDisposeImage(FBitmap);
        GdiPlusTest::TearDown();
    }
    // Sum of alpha over the bitmap, in pixels.
    double Coverage()
    {
        // Each pixel adds alpha / 255, so an opaque pixel counts 1 and a half-covered anti-aliased
        // edge pixel about 0.5; the sum can then be compared with a shape's area in pixels.
        double sum = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                sum += Channel(Pixel(FBitmap, x, y), 24) / 255.0;
        return sum;
    }
    void Fill(ARGB color, REAL x, REAL y, REAL w, REAL h)
    {
        // A fresh solid brush is made for each fill and deleted right after, so no brush outlives
        // the call; the fill's status is checked with EXPECT, so a failure does not stop the test.
        GpBrush* b = nullptr;
        GdipCreateSolidFill(color, &b);
        EXPECT_EQ(GdipFillRectangle(FG, b, x, y, w, h), GpStatus::Ok);
        GdipDeleteBrush(b);
    }
    GpImage* FBitmap = nullptr;
    GpGraphics* FG = nullptr;
};

}  // namespace

TEST_F(GdiPlusDrawing, AliasedRectangleCoversExactPixels)
{
    // A 5 by 4 rectangle at (2, 3) covers columns 2 to 6 and rows 3 to 6, which is 20 pixels; (7,
    // 6) and (6, 7) lie just past its right and bottom edges.
    Fill(0xFFFF0000, 2, 3, 5, 4);
    EXPECT_EQ(Pixel(FBitmap, 2, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(FBitmap, 6, 6), 0xFFFF0000u);
    EXPECT_EQ(Channel(Pixel(FBitmap, 7, 6), 24), 0);
    EXPECT_EQ(Channel(Pixel(FBitmap, 6, 7), 24), 0);
    EXPECT_NEAR(Coverage(), 20, 0.01);
}

// Pixel centres: with the "half" offset pixel (i, j) spans [i, i+1); otherwise it is centred on
// (i, j), so an anti-aliased rectangle on integer edges covers half of its border pixels.
// Aliased one-pixel pens: a line lights both end pixels whichever way it runs, and a
// rectangle's outline of width w covers w + 1 columns, one more than the fill of the same size.
TEST_F(GdiPlusDrawing, AliasedPenLightsBothEnds)
{
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0xFF000000, 1, UnitPixel, &pen), GpStatus::Ok);
    struct Case {
        REAL x1, y1, x2, y2;
        // lit is the expected pixel count: 3 to 30 lights 28 pixels in either direction, 2 to 25
        // lights 24, and the diagonal 4 to 14 lights 11, one per step.
        int lit;
    } cases[] = {
        {3, 5, 30, 5, 28}, {30, 5, 3, 5, 28}, {10, 2, 10, 25, 24}, {10, 25, 10, 2, 24}, {4, 4, 14, 14, 11},
    };
    for (const Case& k : cases) {
        // Each case starts from a transparent bitmap so that Coverage counts only that line.
        ASSERT_EQ(GdipGraphicsClear(FG, 0), GpStatus::Ok);
        ASSERT_EQ(GdipDrawLine(FG, pen, k.x1, k.y1, k.x2, k.y2), GpStatus::Ok);
        EXPECT_NEAR(Coverage(), k.lit, 0.01) << k.x1 << "," << k.y1;
        EXPECT_EQ(Channel(Pixel(FBitmap, int(k.x1), int(k.y1)), 24), 255);
        EXPECT_EQ(Channel(Pixel(FBitmap, int(k.x2), int(k.y2)), 24), 255);
    }
    ASSERT_EQ(GdipGraphicsClear(FG, 0), GpStatus::Ok);
    // An outline of a 5 by 4 rectangle at (2, 3) spans columns 2 to 7 and rows 3 to 7: two rows of
    // 6 plus the 3 remaining pixels of each side column gives 18, and the corner (7, 7) is lit
    // while (8, 7) is not.
    ASSERT_EQ(GdipDrawRectangle(FG, pen, 2, 3, 5, 4), GpStatus::Ok);
    EXPECT_EQ(Channel(Pixel(FBitmap, 7, 7), 24), 255);
    EXPECT_EQ(Channel(Pixel(FBitmap, 8, 7), 24), 0);
    EXPECT_NEAR(Coverage(), 2 * 6 + 2 * 3, 0.01);
    GdipDeletePen(pen);
}

TEST_F(GdiPlusDrawing, PixelOffsetModesPlaceAntialiasedEdges)
{
    GdipSetSmoothingMode(FG, SmoothingModeAntiAlias);
    GdipSetPixelOffsetMode(FG, PixelOffsetModeHalf);
    // In half mode the square spans [10, 14) exactly: 16 opaque pixels, with column 14 empty.
    Fill(0xFF000000, 10, 10, 4, 4);
    EXPECT_EQ(Channel(Pixel(FBitmap, 10, 10), 24), 255);
    EXPECT_EQ(Channel(Pixel(FBitmap, 14, 10), 24), 0);
    EXPECT_NEAR(Coverage(), 16, 0.1);
    GdipGraphicsClear(FG, 0);
    GdipSetPixelOffsetMode(FG, PixelOffsetModeNone);
    Fill(0xFF000000, 10, 10, 4, 4);
    // Without the offset, pixel 10 is centred on x = 10, so the edge at 10 cuts it in half, and
    // the same holds for pixel 14; alpha is about 128, and the total area stays 16.
    EXPECT_NEAR(Channel(Pixel(FBitmap, 10, 12), 24), 128, 10);
    EXPECT_NEAR(Channel(Pixel(FBitmap, 14, 12), 24), 128, 10);
    EXPECT_NEAR(Coverage(), 16, 0.5);
}

TEST_F(GdiPlusDrawing, AntialiasedEllipseCoverageMatchesArea)
{
    GdipSetSmoothingMode(FG, SmoothingModeAntiAlias);
    GpBrush* b = nullptr;
    GdipCreateSolidFill(0xFF0000FF, &b);
    // A 20 by 20 box gives radius 10, so the expected area is pi times 100, about 314.2; the 3
    // percent tolerance allows about 9.4 pixels of edge error.
    GdipFillEllipse(FG, b, 5, 5, 20, 20);
    GdipDeleteBrush(b);
    EXPECT_NEAR(Coverage(), M_PI * 100, M_PI * 100 * 0.03);
    // (5, 15) is the leftmost point of the circle, where the edge passes through the pixel and
    // leaves it partly covered.
    const ARGB edge = Pixel(FBitmap, 5, 15);
    EXPECT_GT(Channel(edge, 24), 0);
    EXPECT_LT(Channel(edge, 24), 255);
}

TEST_F(GdiPlusDrawing, ClipPathAndRegionsCombine)
{
    GpPath* left = nullptr;
    GdipCreatePath(FillModeAlternate, &left);
    GdipAddPathLine(left, 0, 0, 20, 0);
    GdipAddPathLine(left, 20, 0, 20, 30);
    GdipAddPathLine(left, 20, 30, 0, 30);
    GdipClosePathFigure(left);
    // The path is the rectangle x 0 to 20, y 0 to 30; intersecting it with the unclipped graphics
    // leaves visible bounds of 20 by 30.
    ASSERT_EQ(GdipSetClipPath(FG, left, CombineModeIntersect), GpStatus::Ok);
    GpRectF bounds;
    GdipGetVisibleClipBounds(FG, &bounds);
    EXPECT_FLOAT_EQ(bounds.Width, 20);
    EXPECT_FLOAT_EQ(bounds.Height, 30);
    GpRegion* saved = nullptr;
    GdipCreateRegion(&saved);
    // The clip is copied into saved before the exclusion below narrows it, so it can be restored
    // later.
    GdipGetClip(FG, saved);
    GdipSetClipRect(FG, 0, 0, 10, 30, CombineModeExclude);  // leaves x 10..19
    Fill(0xFF00FF00, 0, 0, 40, 30);
    EXPECT_EQ(Channel(Pixel(FBitmap, 5, 5), 24), 0);
    EXPECT_EQ(Pixel(FBitmap, 15, 5), 0xFF00FF00u);
    // Column 25 lies outside the path clip, so even the full-width fill leaves it transparent.
    EXPECT_EQ(Channel(Pixel(FBitmap, 25, 5), 24), 0);
    // Back to the saved clip; an infinite region replacing it lifts the clip.
    GdipSetClipRegion(FG, saved, CombineModeReplace);
    Fill(0xFFFF0000, 0, 0, 40, 30);
    EXPECT_EQ(Pixel(FBitmap, 5, 5), 0xFFFF0000u);
    // Restoring the saved clip brings back x 0 to 19 only, so column 25 is still untouched.
    EXPECT_EQ(Channel(Pixel(FBitmap, 25, 5), 24), 0);
    GpRegion* infinite = nullptr;
    GdipCreateRegion(&infinite);
    GdipSetClipRegion(FG, infinite, CombineModeReplace);
    Fill(0xFF0000FF, 0, 0, 40, 30);
    EXPECT_EQ(Pixel(FBitmap, 25, 5), 0xFF0000FFu);
    GdipDeleteRegion(infinite);
    GdipDeleteRegion(saved);
    GdipDeletePath(left);
}

TEST_F(GdiPlusDrawing, PathsCountPointsAndJoinSegments)
{
    GpPath* p = nullptr;
    GdipCreatePath(FillModeWinding, &p);
    GdipStartPathFigure(p);
    GdipAddPathLine(p, 1, 1, 5, 1);
    int32_t n = 0;
    GdipGetPointCount(p, &n);
    EXPECT_EQ(n, 2);
    // Only (5, 5) is added, giving 3 points.
    GdipAddPathLine(p, 5, 1, 5, 5);  // continues the figure without repeating (5, 1)
    // The Bezier starts at the figure's current point, so only its two control points and its end
    // are added: 6 in all.
    GdipAddPathBezier(p, 5, 5, 6, 6, 7, 7, 8, 8);
    GdipGetPointCount(p, &n);
    EXPECT_EQ(n, 6);
    GdipClosePathFigure(p);
    uint8_t types[6] = {};
    GdipGetPathTypes(p, types, 6);
    // The types run 0 for the start, 1 for the line at index 1, and 3 for the Bezier from index 3
    // on; the close flag 0x80 marks the last point, giving 0x83 at index 5.
    EXPECT_EQ(types[0], 0);
    EXPECT_EQ(types[1], 1);
    EXPECT_EQ(types[3], 3);
    EXPECT_EQ(types[5], 0x83);
    GdipStartPathFigure(p);
    GdipAddPathLine(p, 8, 8, 9, 9);  // a new figure starts even at the same point
    GdipGetPointCount(p, &n);
    // Both points of the new line are stored, so the count goes from 6 to 8.
    EXPECT_EQ(n, 8);
    GdipDeletePath(p);
}

TEST_F(GdiPlusDrawing, DashedPenLeavesGaps)
{
    GpPen* pen = nullptr;
    GdipCreatePen1(0xFF000000, 2, UnitPixel, &pen);
    // Dash lengths are multiples of the pen width 2, so a 40-pixel line has 5 on-and-off periods,
    // about 20 lit pixels; the tolerance of 2 allows for the line ends and edge blending.
    const REAL dashes[2] = {2, 2};  // 4 pixels on, 4 off
    GdipSetPenDashArray(pen, dashes, 2);
    GdipDrawLine(FG, pen, 0, 10, 40, 10);
    int on = 0;
    for (int x = 0; x < 40; ++x)
        on += Channel(Pixel(FBitmap, x, 10), 24) > 128;
    EXPECT_NEAR(on, 20, 2);
    GdipDeletePen(pen);
}

TEST_F(GdiPlusDrawing, GradientHatchAndTextureBrushes)
{
    const GpPointF a{0, 0}, b{40, 0};
    GpBrush* grad = nullptr;
    ASSERT_EQ(GdipCreateLineBrush(&a, &b, 0xFFFF0000, 0xFF0000FF, WrapModeTile, &grad), GpStatus::Ok);
    const ARGB colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    const REAL pos[3] = {0, 0.5f, 1};
    ASSERT_EQ(GdipSetLinePresetBlend(grad, colors, pos, 3), GpStatus::Ok);
    const REAL badPos[2] = {0.2f, 1};
    // A blend whose positions start at 0.2 instead of 0 is refused, and the three-colour blend set
    // above stays in force.
    EXPECT_EQ(GdipSetLinePresetBlend(grad, colors, badPos, 2), GpStatus::InvalidParameter);
    GdipFillRectangle(FG, grad, 0, 0, 40, 10);
    // The gradient spans x 0 to 40, so x 0 is red, x 20 (the 0.5 position) is green and x 39 is
    // nearly blue; each channel may be off by 16.
    EXPECT_TRUE(Near(Pixel(FBitmap, 0, 5), 0xFFFF0000, 16));
    EXPECT_TRUE(Near(Pixel(FBitmap, 20, 5), 0xFF00FF00, 16));
    EXPECT_TRUE(Near(Pixel(FBitmap, 39, 5), 0xFF0000FF, 16));
    GdipDeleteBrush(grad);

    GpBrush* hatch = nullptr;
    ASSERT_EQ(GdipCreateHatchBrush(HatchStyleCross, 0xFF000000, 0xFFFFFFFF, &hatch), GpStatus::Ok);
    GdipFillRectangle(FG, hatch, 0, 10, 40, 10);
    int black = 0, white = 0;
    // Within a 16 by 8 sample of the cross hatch, the black lines cover fewer pixels than the
    // white ground, so only lower bounds are checked.
    for (int x = 0; x < 16; ++x)
        for (int y = 10; y < 18; ++y)
            (Pixel(FBitmap, x, y) == 0xFF000000u ? black : white) += 1;
    EXPECT_GT(black, 10);
    EXPECT_GT(white, 40);
    GdipDeleteBrush(hatch);

    GpImage* tile = nullptr;
    GdipCreateBitmapFromScan0(2, 1, 0, PixelFormat32bppARGB, nullptr, &tile);
    GdipBitmapSetPixel(tile, 0, 0, 0xFFFF0000);
    GdipBitmapSetPixel(tile, 1, 0, 0xFF00FF00);
    GpBrush* tex = nullptr;
    ASSERT_EQ(GdipCreateTexture2(tile, WrapModeTile, 0, 0, 2, 1, &tex), GpStatus::Ok);
    GdipFillRectangle(FG, tex, 0, 20, 40, 10);
    // The 2 by 1 tile repeats every 2 columns, so even column 10 is red and odd column 11 is
    // green.
    EXPECT_EQ(Pixel(FBitmap, 10, 25), 0xFFFF0000u);
    EXPECT_EQ(Pixel(FBitmap, 11, 25), 0xFF00FF00u);
    GdipDeleteBrush(tex);
    GdipDisposeImage(tile);
}

// An image drawn at its own size lands on the grid exactly; three points make a parallelogram
// (here a mirror image); attributes key out a colour and swap channels.
TEST_F(GdiPlusDrawing, ImagesIntoRectanglesAndParallelograms)
{
    GpImage* src = nullptr;
    GdipCreateBitmapFromScan0(4, 2, 0, PixelFormat24bppRGB, nullptr, &src);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            GdipBitmapSetPixel(src, x, y, 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 200));
    GdipSetSmoothingMode(FG, SmoothingModeAntiAlias);
    GdipSetInterpolationMode(FG, InterpolationModeBicubic);
    GdipSetPixelOffsetMode(FG, PixelOffsetModeHalf);
    // At its own size with the half offset, even bicubic sampling copies each source pixel
    // unchanged.
    ASSERT_EQ(GdipDrawImageRect(FG, src, 3, 4, 4, 2), GpStatus::Ok);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(Pixel(FBitmap, 3 + x, 4 + y), Pixel(src, x, y));

    GdipSetInterpolationMode(FG, InterpolationModeNearestNeighbor);
    // The points are upper-left, upper-right and lower-left: 28 to 20 is a width of minus 8, twice
    // 4 and mirrored, and 10 to 14 doubles the height; device column 20 therefore takes source
    // column 3, and (27, 13) takes (0, 1).
    const GpPointF mirror[3] = {{28, 10}, {20, 10}, {28, 14}};  // 2x scale, flipped left to right
    ASSERT_EQ(GdipDrawImagePoints(FG, src, mirror, 3), GpStatus::Ok);
    EXPECT_EQ(Pixel(FBitmap, 20, 10), Pixel(src, 3, 0));
    EXPECT_EQ(Pixel(FBitmap, 27, 13), Pixel(src, 0, 1));
    // Two points cannot define a parallelogram and are refused.
    EXPECT_EQ(GdipDrawImagePoints(FG, src, mirror, 2), GpStatus::InvalidParameter);

    GpImageAttributes* attr = nullptr;
    GdipCreateImageAttributes(&attr);
    GdipSetImageAttributesColorKeys(attr, ColorAdjustTypeBitmap, 1, 0xFF000000, 0xFF000000);  // black keyed out
    ColorMatrix swap{};
    // Each row of the matrix moves a channel: red goes to blue, blue goes to red, green and alpha
    // stay.
    swap.m[0][2] = swap.m[1][1] = swap.m[2][0] = swap.m[3][3] = 1;  // red <-> blue
    GdipSetImageAttributesColorMatrix(attr, ColorAdjustTypeBitmap, 1, &swap, nullptr, ColorMatrixFlagsDefault);
    Fill(0xFF123456, 0, 20, 4, 2);
    const GpPointF at[3] = {{0, 20}, {4, 20}, {0, 22}};
    ASSERT_EQ(GdipDrawImagePointsRect(FG, src, at, 3, 0, 0, 4, 2, UnitPixel, attr, nullptr, nullptr), GpStatus::Ok);
    EXPECT_EQ(Pixel(FBitmap, 0, 20), 0xFF123456u);  // the black source pixel is transparent
    // Source (2, 0) has red 120 and blue 0; after the swap blue is 120, or 0x78.
    EXPECT_EQ(Pixel(FBitmap, 2, 20), 0xFF000078u);  // red 120 became blue
    GdipDisposeImageAttributes(attr);
    GdipDisposeImage(src);
}

TEST_F(GdiPlusDrawing, WorldTransformAndIndexedTargets)
{
    GdipTranslateWorldTransform(FG, 10, 5, MatrixOrderPrepend);
    // With both prepended, device = 2 times world plus (10, 5): the world square 0 to 2 lands on
    // device 10 to 13, and device 14 stays empty.
    GdipScaleWorldTransform(FG, 2, 2, MatrixOrderPrepend);
    Fill(0xFF0000FF, 0, 0, 2, 2);  // device 10..13 x 5..8
    EXPECT_EQ(Pixel(FBitmap, 10, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(FBitmap, 13, 8), 0xFF0000FFu);
    EXPECT_EQ(Channel(Pixel(FBitmap, 14, 8), 24), 0);
    GpRectF bounds;
    GdipGetVisibleClipBounds(FG, &bounds);
    // The clip bounds come back in world units: (0 minus 10) / 2 = minus 5, and a width of 40 / 2
    // = 20.
    EXPECT_FLOAT_EQ(bounds.X, -5);
    EXPECT_FLOAT_EQ(bounds.Width, 20);

    GpImage* indexed = nullptr;
    GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat8bppIndexed, nullptr, &indexed);
    GpGraphics* g = nullptr;
    // An indexed bitmap gets no graphics, and the call reports OutOfMemory.
    EXPECT_EQ(GdipGetImageGraphicsContext(indexed, &g), GpStatus::OutOfMemory);
    // The refused disposal leaves FBitmap alive, so TearDown can still delete FG and then dispose
    // it.
    EXPECT_EQ(GdipDisposeImage(FBitmap), GpStatus::ObjectBusy);  // a graphics still draws on it
    GdipDisposeImage(indexed);
}

// A graphics over a device context paints the bitmap selected into it.
TEST_F(GdiPlusDrawing, GraphicsOverDeviceContextPaintsItsBitmap)
{
    TBitmap bmp(6, 4);
    bmp.SetPixelFormat(pf24bit);
    bmp.Canvas().Brush().SetColor(clWhite);
    bmp.Canvas().FillRect(TRect{0, 0, 6, 4});
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(bmp.Canvas().Handle(), &g), GpStatus::Ok);
    GpBrush* b = nullptr;
    GdipCreateSolidFill(0xFFFF0000, &b);
    GdipFillRectangle(g, b, 0, 0, 3, 4);
    GdipDeleteBrush(b);
    GdipDeleteGraphics(g);
    // The rows of the 24-bit bitmap hold blue, green and red bytes: column 0 turned red, while
    // column 3 (bytes 9 and 10) stays white.
    const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(1));
    EXPECT_EQ(row[0], 0);    // blue
    EXPECT_EQ(row[2], 255);  // red
    EXPECT_EQ(row[3 * 3], 255);
    EXPECT_EQ(row[3 * 3 + 1], 255);
    // A null device context is refused with OutOfMemory.
    EXPECT_EQ(GdipCreateFromHDC(nullptr, &g), GpStatus::OutOfMemory);
}

// A graphics over a 24-bit DIB copies only what each stroke can reach: thick lines, sharp
// mitred corners, curves, dashes and fills come out the same as on a bitmap drawn whole, over a
// patterned ground, aliased and antialiased.
TEST_F(GdiPlusDrawing, DeviceContextStrokesMatchWholeBitmap)
{
    constexpr int W = 120, H = 90;
    auto ground = [](int x, int y) -> uint32_t {
        // The ground changes from pixel to pixel, so any pixel copied back wrongly from the device
        // context shows up as a difference.
        return uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 5) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
    };
    auto draw = [](GpGraphics* g, bool aa) {
        GdipSetSmoothingMode(g, aa ? SmoothingModeAntiAlias : SmoothingModeHighSpeed);
        GpPen* pen = nullptr;
        GdipCreatePen1(0xFF2040C0, 5, UnitPixel, &pen);
        GdipDrawLine(g, pen, 3, 80, 115, 6);
        const GpPoint sharp[] = {{10, 10}, {60, 20}, {12, 26}};
        GdipDrawLinesI(g, pen, sharp, 3);
        GdipDrawEllipse(g, pen, 20, 30, 80, 50);
        GdipSetPenColor(pen, 0x80E01010);
        GdipSetPenWidth(pen, 1);
        GdipSetPenDashStyle(pen, DashStyleDash);
        GdipDrawLine(g, pen, 0, 0, 119, 89);
        GdipDrawArc(g, pen, 5, 5, 100, 70, 30, 200);
        GpBrush* b = nullptr;
        GdipCreateSolidFill(0xA000C000, &b);
        GdipFillEllipse(g, b, 70, 5, 40, 30);
        GdipDeleteBrush(b);
        GdipDeletePen(pen);
    };
    for (const bool aa : {false, true}) {
        TBitmap bmp(W, H);
        bmp.SetPixelFormat(pf24bit);
        GpImage* whole = nullptr;
        // whole is 32bppRGB, and only its low 24 bits are compared below.
        ASSERT_EQ(GdipCreateBitmapFromScan0(W, H, 0, PixelFormat32bppRGB, nullptr, &whole), GpStatus::Ok);
        for (int y = 0; y < H; ++y) {
            auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
            for (int x = 0; x < W; ++x) {
                const uint32_t c = ground(x, y);
                // The same colour goes into the DIB as blue, green, red bytes and into whole as
                // opaque ARGB.
                row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c >> 16);
                GdipBitmapSetPixel(whole, x, y, 0xFF000000u | c);
            }
        }
        GpGraphics* g = nullptr;
        ASSERT_EQ(GdipCreateFromHDC(bmp.Canvas().Handle(), &g), GpStatus::Ok);
        draw(g, aa);
        GdipDeleteGraphics(g);
        ASSERT_EQ(GdipGetImageGraphicsContext(whole, &g), GpStatus::Ok);
        draw(g, aa);
        GdipDeleteGraphics(g);
        int differ = 0, changed = 0;
        for (int y = 0; y < H; ++y) {
            const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
            for (int x = 0; x < W; ++x) {
                const uint32_t ours = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
                differ += ours != (Pixel(whole, x, y) & 0xFFFFFF);
                changed += ours != ground(x, y);
            }
        }
        EXPECT_EQ(differ, 0) << "antialiased " << aa;
        // More than 1500 changed pixels shows that the drawing did happen; without this, two
        // untouched copies would also match.
        EXPECT_GT(changed, 1500);
        GdipDisposeImage(whole);
    }
}

TEST(GdiPlusModule, StartupRulesAndNotificationHooks)
{
    uintptr_t token = 0;
    GdiplusStartupInput in;
    in.GdiplusVersion = 2;
    // Only version 1 is accepted.
    EXPECT_EQ(GdiplusStartup(&token, &in, nullptr), GpStatus::UnsupportedGdiplusVersion);
    in.GdiplusVersion = 1;
    in.SuppressBackgroundThread = 1;
    // Suppressing the background thread with no output structure is refused.
    EXPECT_EQ(GdiplusStartup(&token, &in, nullptr), GpStatus::InvalidParameter);
    GdiplusStartupOutput out;
    // With an output structure, the call succeeds and must return the notification hook functions.
    ASSERT_EQ(GdiplusStartup(&token, &in, &out), GpStatus::Ok);
    uintptr_t hook = 0;
    ASSERT_NE(out.NotificationHook, nullptr);
    EXPECT_EQ(out.NotificationHook(&hook), GpStatus::Ok);
    out.NotificationUnhook(hook);
    GpPath* p = nullptr;
    EXPECT_EQ(GdipCreatePath(FillModeAlternate, &p), GpStatus::Ok);
    GdipDeletePath(p);
    GdiplusShutdown(token);
    // After shutdown, engine calls report GdiplusNotInitialized; this test starts the engine
    // itself, without the fixture.
    EXPECT_EQ(GdipCreatePath(FillModeAlternate, &p), GpStatus::GdiplusNotInitialized);
}

TEST(GdiPlusModule, LoadsByNameAndHonoursTestSwitches)
{
    HMODULE m = LoadLibraryW(u"GDIPLUS.DLL");
    ASSERT_NE(m, nullptr);
    // The loaded name resolves to the same functions the test links against.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "GdipCreatePath")), reinterpret_cast<void*>(&GdipCreatePath));
    EXPECT_EQ(GetProcAddress(m, "GdipNoSuchFunction"), nullptr);
    HideGdiPlusEntry("GdipCreatePath");
    EXPECT_EQ(GetProcAddress(m, "GdipCreatePath"), nullptr);
    // A null name shows hidden entries again.
    HideGdiPlusEntry(nullptr);
    EXPECT_NE(GetProcAddress(m, "GdipCreatePath"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(LoadLibraryW(u"other.dll"), nullptr);

    char16_t exe[2000] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, 2000), 0u);
    std::u16string folder(exe);
    // Keeping everything up to and including the last slash leaves the program's folder with a
    // trailing separator.
    folder = folder.substr(0, folder.rfind(u'/') + 1);
    SetGdiPlusBesideProgramOnly(true);
    // In this mode, both a bare name and a path to another folder are refused.
    EXPECT_EQ(LoadLibraryW(u"gdiplus.dll"), nullptr);
    EXPECT_EQ(LoadLibraryW(u"/somewhere/else/gdiplus.dll"), nullptr);
    HMODULE beside = LoadLibraryW((folder + u"gdiplus.dll").c_str());
    EXPECT_NE(beside, nullptr);
    FreeLibrary(beside);
    SetGdiPlusBesideProgramOnly(false);
    SetGdiPlusAvailable(false);
    EXPECT_EQ(LoadLibraryW(u"gdiplus.dll"), nullptr);
    SetGdiPlusAvailable(true);
    // A count of 0 shows that every successful load above was freed.
    EXPECT_EQ(GdiPlusLoadCount(), 0);
}
