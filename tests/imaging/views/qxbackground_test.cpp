#include "imaging/views/qxbackground.h"

#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

using namespace imaging;
using namespace plat;

// A 24-bit bitmap pre-filled with one colour, read back as 0xRRGGBB.
struct Surface {
    TBitmap bitmap;
    Surface(int w, int h, uint32_t fill = 0x123456)
    {
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, fill);
    }
    uint8_t* Px(int x, int y) { return static_cast<uint8_t*>(bitmap.ScanLine(y)) + 3 * x; }
    uint32_t At(int x, int y)
    {
        const uint8_t* p = Px(x, y);
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    void Set(int x, int y, uint32_t rgb)
    {
        uint8_t* p = Px(x, y);
        p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
    }
    void Paint(TQXBackgroundStyle style, TColor background, const TRect& image, bool withBitmap = true,
               bool designing = false, TBrushStyle chess = bsSolid, TPicture* wall = nullptr,
               TQXWallPaperStyle wallStyle = qxwoNormal)
    {
        PaintViewBackground(designing, bitmap.Canvas(), withBitmap ? &bitmap : nullptr, wallStyle, wall,
                            TColor(0xFF0000), chess, 16, image, 0, 0, bitmap.Width(), bitmap.Height(), background,
                            style);
    }
};

// TColor is 0x00BBGGRR; the surface reads 0xRRGGBB.
constexpr uint32_t Rgb(TColor c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

TEST(ViewBackground, ChessboardOfBlackIsBlackAndWhiteSixteenPixelSquares)
{
    // The direct row writer starts with the background colour, the canvas path with its complement.
    for (bool direct : {true, false}) {
        Surface s(40, 40);
        s.Paint(qxbsChessboard, clBlack, TRect{0, 0, 0, 0}, direct);
        const uint32_t first = direct ? 0x000000 : 0xFFFFFF, second = direct ? 0xFFFFFF : 0x000000;
        SCOPED_TRACE(direct);
        EXPECT_EQ(s.At(0, 0), first);
        EXPECT_EQ(s.At(15, 15), first);
        EXPECT_EQ(s.At(16, 0), second);
        EXPECT_EQ(s.At(0, 16), second);
        EXPECT_EQ(s.At(16, 16), first);
        EXPECT_EQ(s.At(39, 39), first);  // the cut last square
        EXPECT_EQ(s.At(32, 16), second);
    }
}

TEST(ViewBackground, ChessboardRowsBeyondTheBitmapAreHeldToItsLastRow)
{
    // An area taller than the bitmap must not write past it; the last band wins the last row.
    Surface s(20, 20);
    PaintViewBackground(false, s.bitmap.Canvas(), &s.bitmap, qxwoNormal, nullptr, 0, bsSolid, 16, TRect{}, -4, -4, 40,
                        40, clBlack, qxbsChessboard);
    EXPECT_EQ(s.At(0, 0), 0x000000u);     // area row 4 .. first band
    EXPECT_EQ(s.At(12, 0), 0xFFFFFFu);    // column 16 of the area
    EXPECT_EQ(s.At(0, 19), 0x000000u);    // the area's last rows (third band) held to row 19
    EXPECT_EQ(s.At(12, 19), 0xFFFFFFu);
}

TEST(ViewBackground, CroppedFramesOnlyImagesOfAtLeastTwoPixels)
{
    const uint32_t face = Rgb(ColorToRGB(clBtnFace));
    Surface tiny(30, 30);
    tiny.Paint(qxbsCropped, TColor(0x0000FF), TRect{10, 10, 11, 11});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(tiny.At(x, y), face) << x << "," << y;

    Surface framed(30, 30);
    framed.Paint(qxbsCropped, TColor(0x0000FF), TRect{10, 10, 20, 20});
    // A sunken edge two pixels outside the image: its top-left corner is not the face colour.
    EXPECT_NE(framed.At(8, 8), face);
    EXPECT_NE(framed.At(9, 15), face);
    EXPECT_EQ(framed.At(15, 15), face);  // the image area itself is left to the image
    EXPECT_EQ(framed.At(2, 2), face);
}

TEST(ViewBackground, DesignTimeShadowAndCropStylesAreAPlainFill)
{
    for (TQXBackgroundStyle style : {qxbsSoftShadow, qxbsCropShadow, qxbsCropped}) {
        Surface s(30, 30);
        s.Paint(style, TColor(0x00FF00), TRect{5, 5, 20, 20}, true, true);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) ASSERT_EQ(s.At(x, y), 0x00FF00u) << int(style) << " " << x << "," << y;
    }
}

TEST(ViewBackground, ShadowsDarkenBesideTheImageOnly)
{
    for (TQXBackgroundStyle style : {qxbsSoftShadow, qxbsCropShadow}) {
        Surface s(40, 40);
        s.Paint(style, TColor(0xC0C0C0), TRect{10, 10, 25, 25});
        SCOPED_TRACE(int(style));
        EXPECT_EQ(s.At(1, 1), 0xC0C0C0u);
        EXPECT_EQ(s.At(38, 38), 0xC0C0C0u);
        EXPECT_LT(s.At(26, 20) & 0xFF, 0xC0u);  // right of the image
        EXPECT_LT(s.At(20, 26) & 0xFF, 0xC0u);  // below it
    }
    // The soft shadow needs the bitmap: without one nothing at all is painted.
    Surface none(10, 10);
    none.Paint(qxbsSoftShadow, TColor(0xC0C0C0), TRect{2, 2, 8, 8}, false);
    EXPECT_EQ(none.At(0, 0), 0x123456u);
}

TEST(ViewBackground, StylesInPixels)
{
    Surface solid(20, 20);
    solid.Paint(qxbsSolid, TColor(0x102030), TRect{});
    EXPECT_EQ(solid.At(0, 0), 0x302010u);
    EXPECT_EQ(solid.At(19, 19), 0x302010u);

    // Hatches draw lines in the colour and leave what was there between them.
    for (TQXBackgroundStyle style : {qxbsHorizontal, qxbsVertical, qxbsFDiagonal, qxbsBDiagonal, qxbsCross,
                                     qxbsDiagCross}) {
        Surface hatch(16, 16);
        hatch.Paint(style, TColor(0x0000FF), TRect{});
        int lines = 0, kept = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                lines += hatch.At(x, y) == 0xFF0000u;
                kept += hatch.At(x, y) == 0x123456u;
            }
        EXPECT_GT(lines, 0) << int(style);
        EXPECT_GT(kept, lines) << int(style);
        EXPECT_EQ(lines + kept, 256) << int(style);
    }

    Surface diag(20, 20);
    diag.Paint(qxbsDiagonals, clBlack, TRect{});
    EXPECT_EQ(diag.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(diag.At(10, 10), 0xFFFFFFu);
    EXPECT_EQ(diag.At(19, 1), 0xFFFFFFu);
    EXPECT_EQ(diag.At(5, 0), 0x000000u);

    Surface grad(10, 100);
    grad.Paint(qxbsGradient, TColor(0x0000FF), TRect{});  // red at the top, blue at the bottom
    EXPECT_GT(grad.At(5, 0) >> 16, 0xF0u);
    EXPECT_LT(grad.At(5, 0) & 0xFF, 0x10u);
    EXPECT_GT(grad.At(5, 99) & 0xFF, 0xF0u);
    EXPECT_LT(grad.At(5, 99) >> 16, 0x10u);

    Surface photo(40, 40);
    photo.Paint(qxbsPhotoLike, clBlack, TRect{10, 10, 30, 30});
    EXPECT_EQ(photo.At(2, 2), 0xB0B0B0u);
    EXPECT_EQ(photo.At(9, 9), 0x000000u);    // the frame
    EXPECT_EQ(photo.At(30, 20), 0x000000u);  // its right side
    EXPECT_EQ(photo.At(10, 10), 0x000000u);  // chessboard from the image corner
    EXPECT_EQ(photo.At(26, 10), 0xFFFFFFu);
    EXPECT_EQ(photo.At(31, 31), 0xB0B0B0u);
}

TEST(ViewBackground, WallPaperNormalStretchedAndTiled)
{
    // A 10 x 10 picture: a red left half and a green right half.
    auto paper = std::make_unique<TPicture>();
    {
        auto source = std::make_unique<TBitmap>();
        source->SetPixelFormat(pf24bit);
        source->SetSize(10, 10);
        for (int y = 0; y < 10; ++y) {
            auto* p = static_cast<uint8_t*>(source->ScanLine(y));
            for (int x = 0; x < 10; ++x, p += 3) p[0] = 0, p[1] = x < 5 ? 0 : 255, p[2] = x < 5 ? 255 : 0;
        }
        paper->SetGraphic(std::move(source));
    }
    Surface normal(25, 25);
    normal.Paint(qxbsSolid, clBlack, TRect{}, true, false, bsSolid, paper.get(), qxwoNormal);
    EXPECT_EQ(normal.At(2, 2), 0xFF0000u);
    EXPECT_EQ(normal.At(7, 2), 0x00FF00u);
    EXPECT_EQ(normal.At(12, 2), 0x000000u);

    Surface tiled(25, 25);
    tiled.Paint(qxbsSolid, clBlack, TRect{}, true, false, bsSolid, paper.get(), qxwoTile);
    EXPECT_EQ(tiled.At(12, 13), 0xFF0000u);
    EXPECT_EQ(tiled.At(17, 24), 0x00FF00u);
    EXPECT_EQ(tiled.At(22, 3), 0xFF0000u);

    Surface stretched(40, 20);
    stretched.Paint(qxbsSolid, clBlack, TRect{}, true, false, bsSolid, paper.get(), qxwoStretch);
    EXPECT_EQ(stretched.At(18, 10), 0xFF0000u);
    EXPECT_EQ(stretched.At(22, 10), 0x00FF00u);
    EXPECT_EQ(stretched.At(39, 19), 0x00FF00u);
}

}  // namespace
