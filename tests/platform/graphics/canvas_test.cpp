// TCanvas geometry rules: excluded right and bottom edges, the left-out last pixel of a line,
// one-pixel pens without anti-aliasing, pen modes, palette targets, text.
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <string>

using namespace plat;

namespace {

// A white 24-bit bitmap of w x h.
void White(TBitmap& b, int w, int h, TPixelFormat pf = pf24bit)
{
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    b.Canvas().Brush().SetColor(clWhite);
    b.Canvas().FillRect(Rect(0, 0, w, h));
}

// The picture as text, one line per row: '#' black, '.' white, '?' anything else.
std::string Picture(TBitmap& b)
{
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = b.Canvas().Pixels(x, y);
            s += c == clBlack ? '#' : c == clWhite ? '.' : '?';
        }
        s += '\n';
    }
    return s;
}

// Rectangle(1, 1, 5, 4) draws its outline in columns 1..4 and rows 1..3: the right edge 5 and
// bottom edge 4 stay white, as the expected picture shows.
TEST(Canvas, RectangleExcludesRightAndBottomEdges)
{
    TBitmap b;
    White(b, 6, 6);
    b.Canvas().Pen().SetColor(clBlack);
    b.Canvas().Brush().SetColor(clWhite);
    b.Canvas().Rectangle(1, 1, 5, 4);
    EXPECT_EQ(Picture(b), "......\n"
                          ".####.\n"
                          ".#..#.\n"
                          ".####.\n"
                          "......\n"
                          "......\n");
    // FillRect covers [left, right) x [top, bottom) exactly.
    TBitmap f;
    // The 5 x 4 bitmap leaves a one-pixel white border around the filled rectangle.
    White(f, 5, 4);
    f.Canvas().Brush().SetColor(clBlack);
    // Rect(1, 1, 4, 3) fills columns 1..3 and rows 1..2, which is three by two pixels.
    f.Canvas().FillRect(Rect(1, 1, 4, 3));
    EXPECT_EQ(Picture(f), ".....\n"
                          ".###.\n"
                          ".###.\n"
                          ".....\n");
    // With a clear pen the filled area is one pixel smaller.
    TBitmap n;
    White(n, 5, 5);
    // Here no outline is drawn, so only the brush paints the rectangle.
    n.Canvas().Pen().SetStyle(psClear);
    n.Canvas().Brush().SetColor(clBlack);
    // Rectangle(0, 0, 4, 4) with a clear pen fills columns and rows 0..2 only, three pixels where
    // FillRect would give four.
    n.Canvas().Rectangle(0, 0, 4, 4);
    EXPECT_EQ(Picture(n), "###..\n"
                          "###..\n"
                          "###..\n"
                          ".....\n"
                          ".....\n");
}

TEST(Canvas, EllipseStaysInsideItsBox)
{
    TBitmap b;
    White(b, 12, 12);
    b.Canvas().Pen().SetColor(clBlack);
    b.Canvas().Brush().SetColor(clBlack);
    // The pen and brush are both black, so the whole ellipse body reads as black and the white
    // pixels mark the outside.
    b.Canvas().Ellipse(1, 1, 11, 11);
    // Middle row and column span exactly the box: 1 .. 10.
    EXPECT_EQ(b.Canvas().Pixels(1, 5), clBlack);
    EXPECT_EQ(b.Canvas().Pixels(10, 5), clBlack);
    // Column 11 is the excluded right edge of Ellipse(1, 1, 11, 11), so it must stay white.
    EXPECT_EQ(b.Canvas().Pixels(11, 5), clWhite);
    EXPECT_EQ(b.Canvas().Pixels(5, 10), clBlack);
    EXPECT_EQ(b.Canvas().Pixels(5, 11), clWhite);
    EXPECT_EQ(b.Canvas().Pixels(0, 5), clWhite);
    // The box corner (1, 1) lies outside the curve, so it stays white.
    EXPECT_EQ(b.Canvas().Pixels(1, 1), clWhite);  // corners stay outside
    EXPECT_EQ(b.Canvas().Pixels(10, 10), clWhite);
    // Symmetric: the picture equals its mirror image inside the box.
    for (int y = 1; y <= 10; ++y)
        for (int x = 1; x <= 10; ++x) EXPECT_EQ(b.Canvas().Pixels(x, y), b.Canvas().Pixels(11 - x, 11 - y)) << x << "," << y;
}

TEST(Canvas, LineLeavesOutItsLastPixel)
{
    TBitmap b;
    White(b, 6, 3);
    b.Canvas().Pen().SetColor(clBlack);
    b.Canvas().MoveTo(0, 1);
    // The line from (0, 1) to (5, 1) paints x = 0..4; the end point x = 5 is left out.
    b.Canvas().LineTo(5, 1);
    EXPECT_EQ(Picture(b), "......\n"
                          "#####.\n"
                          "......\n");
    // The pen position moves to the end point given to LineTo, even though that pixel is not
    // painted.
    EXPECT_EQ(b.Canvas().PenPos(), Point(5, 1));
    // A diagonal one-pixel line: pure colours only (no anti-aliasing), one pixel per step.
    TBitmap d;
    White(d, 8, 8);
    d.Canvas().Pen().SetColor(clBlack);
    d.Canvas().MoveTo(0, 0);
    // This line is x-major: it takes one pixel per column from x = 0 to 6, so it paints seven
    // pixels, and the end pixel (7, 3) is left out.
    d.Canvas().LineTo(7, 3);
    int black = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            TColor c = d.Canvas().Pixels(x, y);
            // Every pixel must be pure black or pure white; any blended colour would show
            // anti-aliasing.
            EXPECT_TRUE(c == clBlack || c == clWhite) << x << "," << y;
            black += c == clBlack;
        }
    EXPECT_EQ(black, 7);
    EXPECT_EQ(d.Canvas().Pixels(7, 3), clWhite);
}

TEST(Canvas, PolygonFillsInsideAndOutlinesTheVertices)
{
    TBitmap b;
    White(b, 7, 7);
    b.Canvas().Pen().SetStyle(psClear);
    b.Canvas().Brush().SetColor(clBlack);
    // With a clear pen the fill covers columns and rows 1..4 only, so the vertex column 5 and
    // vertex row 5 stay white.
    b.Canvas().Polygon({Point(1, 1), Point(5, 1), Point(5, 5), Point(1, 5)});
    EXPECT_EQ(Picture(b), ".......\n"
                          ".####..\n"
                          ".####..\n"
                          ".####..\n"
                          ".####..\n"
                          ".......\n"
                          ".......\n");
    b.Canvas().Pen().SetStyle(psSolid);
    b.Canvas().Pen().SetColor(clBlack);
    b.Canvas().Brush().SetStyle(bsClear);
    // The second polygon draws only its outline, because the brush is clear.
    b.Canvas().Polygon({Point(1, 1), Point(5, 1), Point(5, 5), Point(1, 5)});
    // Unlike the fill, the outline reaches the vertex (5, 5).
    EXPECT_EQ(b.Canvas().Pixels(5, 5), clBlack);  // the outline passes through every vertex
    EXPECT_EQ(b.Canvas().Pixels(6, 5), clWhite);
}

TEST(Canvas, PenModesNotAndXorUndoThemselves)
{
    TBitmap b;
    White(b, 6, 3);
    b.Canvas().Brush().SetColor(RGB(10, 200, 30));
    b.Canvas().FillRect(Rect(0, 0, 3, 3));
    TBitmap before;
    // This copy keeps the picture as it was before any pen-mode drawing, for the comparisons
    // below.
    before.Assign(&b);
    // Each of these modes gives back the original picture when the same line is drawn twice.
    for (TPenMode mode : {pmNot, pmXor, pmNotXor}) {
        b.Canvas().Pen().SetMode(mode);
        b.Canvas().Pen().SetColor(RGB(255, 0, 128));
        b.Canvas().MoveTo(0, 1);
        b.Canvas().LineTo(6, 1);
        if (mode == pmNot) {
            // pmNot ignores the pen colour and inverts the destination: (10, 200, 30) becomes
            // (245, 55, 225), and white becomes black.
            EXPECT_EQ(b.Canvas().Pixels(0, 1), static_cast<TColor>(RGB(245, 55, 225)));
            EXPECT_EQ(b.Canvas().Pixels(4, 1), clBlack);
        }
        if (mode == pmXor) {
            // pmXor combines each channel with the pen: 10 ^ 255 and 30 ^ 128, while 200 ^ 0 stays
            // 200.
            EXPECT_EQ(b.Canvas().Pixels(0, 1), static_cast<TColor>(RGB(10 ^ 255, 200, 30 ^ 128)));
        }
        // Drawing the same line a second time undoes the first pass.
        b.Canvas().MoveTo(0, 1);
        b.Canvas().LineTo(6, 1);
        EXPECT_EQ(Picture(b), Picture(before)) << mode;
        for (int x = 0; x < 6; ++x) EXPECT_EQ(b.Canvas().Pixels(x, 1), before.Canvas().Pixels(x, 1)) << mode;
    }
}

TEST(Canvas, DrawingOnPaletteTargetsTakesTheNearestEntry)
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(4, 1);
    // The palette has three entries, at indices 0, 1 and 2: black, white and a dark red.
    b.SetPaletteEntries({PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{255, 255, 255, 0}, PALETTEENTRY{200, 0, 0, 0}});
    // This sets every pixel to palette index 1, so the pixels the line does not reach can be
    // recognised.
    for (int x = 0; x < 4; ++x) static_cast<uint8_t*>(b.ScanLine(0))[x] = 1;
    b.Canvas().Pen().SetColor(clRed);
    b.Canvas().MoveTo(0, 0);
    // The line covers x = 0 and 1; x = 2 is the left-out end pixel.
    b.Canvas().LineTo(2, 0);
    const uint8_t* row = static_cast<uint8_t*>(b.ScanLine(0));
    // Red is nearest to the dark red entry at index 2, so the pixel stores index 2.
    EXPECT_EQ(row[0], 2);
    EXPECT_EQ(row[1], 2);
    EXPECT_EQ(row[2], 1);  // untouched pixels keep their index

    // A 24-bit picture drawn onto a new 1-bit bitmap: black and white by nearness.
    TBitmap src;
    White(src, 4, 1);
    src.Canvas().SetPixels(0, 0, RGB(40, 40, 40));
    src.Canvas().SetPixels(1, 0, RGB(210, 210, 210));
    TBitmap mono;
    mono.SetPixelFormat(pf1bit);
    mono.SetSize(4, 1);
    // Drawing onto the 1-bit bitmap maps each source colour to the nearer of black and white.
    mono.Canvas().Draw(0, 0, &src);
    // In the top four bits, pixel 0 (dark grey) gives bit 0 and pixels 1 to 3 (light grey and
    // white) give bit 1, so the bits read 0111 = 0x70.
    EXPECT_EQ(static_cast<uint8_t*>(mono.ScanLine(0))[0] & 0xF0, 0x70);
}

TEST(Canvas, HatchedAndClearBrushes)
{
    TBitmap b;
    White(b, 8, 8);
    b.Canvas().Brush().SetColor(clBlack);
    b.Canvas().Brush().SetStyle(bsCross);
    b.Canvas().FillRect(Rect(0, 0, 8, 8));
    int black = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) black += b.Canvas().Pixels(x, y) == clBlack;
    // The cross pattern paints 8 pixels in one row and 8 in one column; they share one crossing
    // pixel, so 8 + 8 - 1 = 15.
    EXPECT_EQ(black, 15);  // one row and one column of the 8 x 8 pattern
    b.Canvas().Brush().SetStyle(bsClear);
    b.Canvas().Pen().SetColor(clBlack);
    White(b, 8, 8);
    b.Canvas().Brush().SetStyle(bsClear);
    // With a clear brush only the outline is drawn, so the inside pixel (3, 3) stays white.
    b.Canvas().Rectangle(0, 0, 8, 8);
    EXPECT_EQ(b.Canvas().Pixels(3, 3), clWhite);
}

TEST(Canvas, TextIsDrawnAndMeasured)
{
    TBitmap b;
    White(b, 80, 30);
    b.Canvas().Font().SetSize(12);
    b.Canvas().Font().SetColor(clBlack);
    b.Canvas().Brush().SetStyle(bsClear);
    // The width and height are measured before drawing; they set the box used below to tell ink
    // inside from ink outside.
    int w = b.Canvas().TextWidth(u"Hello");
    int h = b.Canvas().TextHeight(u"Hello");
    EXPECT_GT(w, 20);
    EXPECT_LT(w, 70);
    EXPECT_GT(h, 10);
    EXPECT_LT(h, 30);
    EXPECT_GT(b.Canvas().TextWidth(u"Hello, world"), w);
    b.Canvas().TextOut(2, 2, u"Hello");
    int dark = 0, outside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            // A pixel counts as ink when the low byte of its colour is below 128.
            bool ink = (b.Canvas().Pixels(x, y) & 0xFF) < 128;
            // The box is allowed one extra column past the measured width, for ink that reaches
            // just beyond the advance.
            if (x >= 2 && x < 2 + w + 1 && y >= 2 && y < 2 + h) {
                dark += ink;
            } else {
                outside += ink;
            }
        }
    EXPECT_GT(dark, 20);
    EXPECT_EQ(outside, 0);
    // TextOut moves the pen X by the measured text width.
    EXPECT_EQ(b.Canvas().PenPos().X, 2 + w);
    // An opaque brush paints the text cell.
    b.Canvas().Brush().SetStyle(bsSolid);
    b.Canvas().Brush().SetColor(clBlue);
    b.Canvas().TextOut(2, 2, u"Hi");
    // An opaque brush fills the text cell down to its last row, 2 + h - 1; the "Hello" height
    // serves here for "Hi" as well.
    EXPECT_EQ(b.Canvas().Pixels(2, 2 + h - 1), clBlue);
}

TEST(Canvas, CopyRectAndStretchDraw)
{
    TBitmap src;
    White(src, 2, 2);
    src.Canvas().SetPixels(0, 0, clBlack);
    TBitmap dst;
    White(dst, 4, 4);
    // Stretching 2 x 2 to 4 x 4 doubles each source pixel, so the black pixel at (0, 0) becomes
    // the top-left 2 x 2 block.
    dst.Canvas().StretchDraw(Rect(0, 0, 4, 4), &src);
    EXPECT_EQ(Picture(dst), "##..\n"
                            "##..\n"
                            "....\n"
                            "....\n");
    White(dst, 4, 4);
    // The 2 x 2 source lands at (2, 2): its black pixel goes to (2, 2) and its white pixel (1, 1)
    // goes to (3, 3).
    dst.Canvas().CopyRect(Rect(2, 2, 4, 4), src.Canvas(), Rect(0, 0, 2, 2));
    EXPECT_EQ(dst.Canvas().Pixels(2, 2), clBlack);
    EXPECT_EQ(dst.Canvas().Pixels(3, 3), clWhite);
    dst.Canvas().SetCopyMode(cmDstInvert);
    // cmDstInvert ignores the source and inverts the destination, so the white pixel at (0, 0)
    // turns black.
    dst.Canvas().CopyRect(Rect(0, 0, 1, 1), src.Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(dst.Canvas().Pixels(0, 0), clBlack);
}

}  // namespace
