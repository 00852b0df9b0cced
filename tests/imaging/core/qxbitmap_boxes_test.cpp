#include "imaging/core/qxbitmap_boxes.h"

#include "imaging/core/qxgdiplus.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace imaging;

namespace {

// A 24-bit bitmap with a different colour in every pixel, so that any pixel put back in the
// wrong place shows.
std::unique_ptr<plat::TBitmap> Pattern(int w, int h)
{
    auto bmp = std::make_unique<plat::TBitmap>();
    bmp->SetPixelFormat(plat::pf24bit);
    bmp->SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            row[x * 3] = uint8_t(x * 7 + y);
            row[x * 3 + 1] = uint8_t(y * 5);
            row[x * 3 + 2] = uint8_t(x ^ y);
        }
    }
    return bmp;
}

std::vector<uint8_t> Bytes(plat::TBitmap& bmp)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
        out.insert(out.end(), row, row + bmp.Width() * 3);
    }
    return out;
}

const uint8_t* At(plat::TBitmap& bmp, int x, int y) { return static_cast<uint8_t*>(bmp.ScanLine(y)) + x * 3; }

}  // namespace

TEST(QXLabelBox, PlacesInsideTheLimitsAndSavesWhatItCovers)
{
    plat::TFont font;
    font.SetSize(10);
    plat::TBrush brush;
    brush.SetColor(plat::clYellow);
    struct Case {
        int x, y, ex, ey;  // ex, ey: -1 for "maxX - W - 1" / "maxY - H - 1"
    } cases[] = {
        {-5, -7, 0, 0},
        {40, 30, 40, 30},
        {390, 290, -1, -1},
    };
    for (const Case& c : cases) {
        auto bmp = Pattern(400, 300);
        const std::vector<uint8_t> before = Bytes(*bmp);
        plat::TCanvas& canvas = bmp->Canvas();
        canvas.Font().Assign(font);
        const int w = canvas.TextWidth(u"Label 12") + 12, h = canvas.TextHeight(u"Label 12") + 12;
        int32_t x = c.x, y = c.y;
        plat::TBitmap saved;
        DrawLabelBox(canvas, x, y, u"Label 12", font, brush, saved, 400, 300, plat::clWhite, plat::clGray);
        EXPECT_EQ(x, c.ex >= 0 ? c.ex : 400 - w - 1) << c.x;
        EXPECT_EQ(y, c.ey >= 0 ? c.ey : 300 - h - 1) << c.y;
        EXPECT_LT(x + w, 400);
        ASSERT_EQ(saved.Width(), w);
        ASSERT_EQ(saved.Height(), h);
        EXPECT_EQ(saved.PixelFormat(), plat::pf24bit);
        // Filled with the brush inside the frame; the frame's top edge is white.
        EXPECT_EQ(At(*bmp, x + w - 3, y + h - 3)[2], 255);
        EXPECT_EQ(At(*bmp, x + w - 3, y + h - 3)[0], 0);
        EXPECT_EQ(At(*bmp, x + 10, y + 6)[0], 255);
        EXPECT_NE(Bytes(*bmp), before);
        canvas.Draw(x, y, &saved);
        EXPECT_EQ(Bytes(*bmp), before) << "the saved bitmap restores the canvas";
    }
}

// Without GDI+ the hint draws the GDI way, so its frame sits on exact pixels.
TEST(QXHintBox, AsWideAsTheWiderText)
{
    StartGdiPlusUnit();
    for (const char16_t* widthText : {u"", u"A much longer measuring text"}) {
        auto bmp = Pattern(400, 100);
        plat::TCanvas& canvas = bmp->Canvas();
        canvas.Font().SetName(u"Arial");
        canvas.Font().SetSize(9);
        const int w = std::max(canvas.TextWidth(u"Hint"), canvas.TextWidth(widthText)) + 12;
        int32_t x = -3, y = 20;
        DrawHintBox(canvas, x, y, u"Hint", widthText);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 20);
        // Right edge grey at x + w - 1, nothing drawn at x + w.
        const uint8_t* edge = At(*bmp, x + w - 1, y + 12);
        EXPECT_EQ(edge[0], 128);
        EXPECT_EQ(edge[2], 128);
        auto fresh = Pattern(400, 100);
        EXPECT_EQ(std::vector<uint8_t>(At(*bmp, x + w, y + 12), At(*bmp, x + w, y + 12) + 3),
                  std::vector<uint8_t>(At(*fresh, x + w, y + 12), At(*fresh, x + w, y + 12) + 3));
    }
}

TEST(QXHintBox, HalfTransparentThroughGdiPlus)
{
    StartGdiPlusUnit();
    LoadGdiPlus();
    auto bmp = std::make_unique<plat::TBitmap>();
    bmp->SetPixelFormat(plat::pf24bit);
    bmp->SetSize(200, 60);
    bmp->Canvas().Brush().SetColor(plat::clBlack);
    bmp->Canvas().FillRect({0, 0, 200, 60});
    int32_t x = 10, y = 10;
    DrawHintBox(bmp->Canvas(), x, y, u"i", u"wwwwwwwwww");
    // Light yellow (255, 255, 96) at half strength over black, away from the text.
    const uint8_t* p = At(*bmp, x + 40, y + 9);
    EXPECT_NEAR(p[2], 128, 3);
    EXPECT_NEAR(p[1], 128, 3);
    EXPECT_NEAR(p[0], 48, 3);
    UnloadGdiPlus();
}
