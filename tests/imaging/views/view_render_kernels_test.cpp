/*
 * Drives the view's pixel kernels directly on small bitmaps, with no view or window, and checks
 * every pixel of each result against a rule written out in the test. ApplyLayersOutside and
 * DimOutsideRect change a 24-bit picture around a rectangle, either on a checkerboard of even (x +
 * y) pixels or by a held brightness shift. CombineMaskAlpha writes an 8-bit alpha from a mask
 * placed over a layer. Each test fills its own bitmaps first, so no state is shared between tests.
 */
#include "imaging/views/view_render_kernels.h"

#include "imaging/core/qxbitmap.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;

// Packs a pixel as 0xRRGGBB so it can be compared with the hex constants below.
uint32_t Px(TQXBitmap& b, int x, int y)
{
    const TQXRGB c = b.GetPixel24(x, y);
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Sets every pixel to the grey v, so a single byte shows whether a kernel touched it.
void FillRgb(TQXBitmap& b, uint8_t v)
{
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x) b.SetPixel24(x, y, TQXRGB{v, v, v});
}

TEST(ViewRenderKernels, OutsideCheckerTouchesOnlyEvenPixelsOutsideLayer0)
{
    TQXBitmap d(20, 20, qx24RGB);
    FillRgb(d, 10);
    ApplyLayersOutside(d, 2, 60, 5, 6, 8, 7);  // layer 0 at columns 5..13, rows 6..13 inclusive
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool outside = x < 5 || x > 13 || y < 6 || y > 13;
            // For example (0, 0) is outside with an even sum and becomes 0x808080, while (1, 0),
            // with an odd sum, keeps 0x0A0A0A.
            const uint32_t want = outside && (x + y) % 2 == 0 ? 0x808080u : 0x0A0A0Au;
            ASSERT_EQ(Px(d, x, y), want) << x << "," << y;
        }
}

TEST(ViewRenderKernels, OutsideBrighteningIsHeldTo255AndSparesTheImage)
{
    TQXBitmap d(12, 10, qx24RGB);
    FillRgb(d, 230);
    ApplyLayersOutside(d, 3, 60, 2, 3, 6, 4);  // columns 2..7, rows 3..6
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool outside = x < 2 || x >= 8 || y < 3 || y >= 7;
            // Outside, 230 + 60 = 290 is held to 255 (0xFF); inside, 230 (0xE6) is left as it is.
            ASSERT_EQ(Px(d, x, y), outside ? 0xFFFFFFu : 0xE6E6E6u) << x << "," << y;
        }
    // Outside pixels are now 255, and 255 - 300 is held at 0.
    ApplyLayersOutside(d, 3, -300, 2, 3, 6, 4);
    EXPECT_EQ(Px(d, 0, 0), 0u);
    EXPECT_EQ(Px(d, 3, 4), 0xE6E6E6u);
}

TEST(ViewRenderKernels, DimmingSparesTheRectangleWithItsEdges)
{
    TQXBitmap d(16, 16, qx24RGB);
    FillRgb(d, 200);
    DimOutsideRect(d, plat::TRect{3, 4, 10, 12});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 3 && x <= 10 && y >= 4 && y <= 12;
            // 200 is 0xC8; only outside pixels with an even sum become 0x61, and the rectangle's
            // edges count as inside.
            const uint32_t want = !inside && (x + y) % 2 == 0 ? 0x616161u : 0xC8C8C8u;
            ASSERT_EQ(Px(d, x, y), want) << x << "," << y;
        }
}

TEST(ViewRenderKernels, MaskThatDoesNotReachGivesAlphaZero)
{
    // A 10 x 10 layer at (0, 0); its 6 x 4 mask at (2, 3), value 200. The layer's own alpha is 100
    // in its left half.
    TQXBitmap out(10, 10, qx8g), mask(6, 4, qx8g), alpha(10, 10, qx8g);
    mask.Fill(200);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) alpha.SetPixel8(x, y, x < 5 ? 100 : 255);
    const TMaskPlacement layer{0, 0, 10, 10, 10, 10}, place{2, 3, 6, 4, 6, 4};
    CombineMaskAlpha(out, &alpha, mask, layer, place, false, 10, 10, 60);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool reached = x >= 2 && x < 8 && y >= 3 && y < 7;
            // Where the mask reaches, the smaller of the layer's alpha and the mask value is kept:
            // min(100, 200) = 100 on the left, min(255, 200) = 200 on the right.
            const uint8_t want = reached ? (x < 5 ? 100 : 200) : 0;
            ASSERT_EQ(out.GetPixel8(x, y), want) << x << "," << y;
        }
    // Some pixels end up at 0, so the alpha is not full.
    EXPECT_FALSE(out.Full());

    // A mask shown at twice its size covers twice the layer pixels.
    TQXBitmap out2(10, 10, qx8g), small(3, 2, qx8g);
    small.Fill(255);
    // The 3 x 2 mask is shown as 6 x 4 from (0, 0), so (4, 2) is covered; (7, 2) lies past column
    // 5 and (4, 5) lies below row 3.
    CombineMaskAlpha(out2, nullptr, small, layer, TMaskPlacement{0, 0, 6, 4, 3, 2}, false, 10, 10, 60);
    EXPECT_EQ(out2.GetPixel8(4, 2), 255);
    EXPECT_EQ(out2.GetPixel8(7, 2), 0);
    EXPECT_EQ(out2.GetPixel8(4, 5), 0);
}

TEST(ViewRenderKernels, CutToLayer0GivesTheOutsideValueBeyondIt)
{
    // A layer at (-3, 0), 10 x 6, over a layer 0 of 5 x 4: its own full mask (the cut mode's
    // temporary one) leaves alpha 255 inside layer 0 and the outside value elsewhere.
    TQXBitmap out(10, 6, qx8g), mask(10, 6, qx8g);
    mask.Fill(255);
    const TMaskPlacement layer{-3, 0, 10, 6, 10, 6};
    CombineMaskAlpha(out, nullptr, mask, layer, layer, true, 5, 4, 60);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            // Layer pixel x sits at layer-0 column x - 3, so layer columns 0..2 fall left of layer
            // 0 and get the outside value 60.
            const int at = x - 3;
            const bool inside = at >= 0 && at <= 5 && y <= 4;
            ASSERT_EQ(out.GetPixel8(x, y), inside ? 255 : 60) << x << "," << y;
        }
}

}  // namespace
