#include "imaging/core/qxgdiplus.h"

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace imaging;

namespace {

// Each test starts with the unit fresh, the library available and every name visible, and
// leaves nothing loaded.
class QXCanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetGdiPlusAvailable(true);
        plat::HideGdiPlusEntry(nullptr);
        StartGdiPlusUnit();
    }
    void TearDown() override
    {
        while (GdiPlusLoadCount() > 0)
            UnloadGdiPlus();
        plat::HideGdiPlusEntry(nullptr);
        plat::SetGdiPlusAvailable(true);
    }
};

std::unique_ptr<plat::TBitmap> NewBitmap(int w, int h, plat::TColor fill)
{
    auto bmp = std::make_unique<plat::TBitmap>();
    bmp->SetPixelFormat(plat::pf24bit);
    bmp->SetSize(w, h);
    bmp->Canvas().Brush().SetColor(fill);
    bmp->Canvas().Brush().SetStyle(plat::bsSolid);
    bmp->Canvas().FillRect({0, 0, w, h});
    return bmp;
}

// Blue, green, red of one pixel.
const uint8_t* At(plat::TBitmap& bmp, int x, int y) { return static_cast<uint8_t*>(bmp.ScanLine(y)) + x * 3; }

std::vector<uint8_t> Bytes(plat::TBitmap& bmp)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
        out.insert(out.end(), row, row + bmp.Width() * 3);
    }
    return out;
}

uint32_t PenARGB(TQXPen& pen)
{
    plat::ARGB c = 0;
    EXPECT_EQ(plat::GdipGetPenColor(pen.GdiPlusHandle(), &c), plat::GpStatus::Ok);
    return c;
}

// The same drawing through TQXCanvas (GDI+ asked for or not) and straight on a TCanvas.
void DrawScene(const std::function<void(int, int, int, int)>& rect, const std::function<void(int, int, int, int)>& ellipse,
               const std::function<void(int, int)>& moveTo, const std::function<void(int, int)>& lineTo)
{
    rect(5, 5, 40, 30);
    ellipse(50, 10, 90, 50);
    moveTo(3, 60);
    lineTo(95, 75);
}

}  // namespace

TEST_F(QXCanvasTest, LoadCountsUsersAndLoadsTheLibraryOnce)
{
    const int before = plat::GdiPlusLoadCount();
    EXPECT_FALSE(IsGdiPlusEnabled());
    LoadGdiPlus();
    LoadGdiPlus();
    EXPECT_TRUE(IsGdiPlusEnabled());
    EXPECT_EQ(GdiPlusLoadCount(), 2);
    EXPECT_EQ(plat::GdiPlusLoadCount(), before + 1);
    UnloadGdiPlus();
    EXPECT_TRUE(IsGdiPlusEnabled());
    UnloadGdiPlus();
    EXPECT_FALSE(IsGdiPlusEnabled());
    EXPECT_EQ(plat::GdiPlusLoadCount(), before);
    EXPECT_EQ(QXGdiPlus.GdipDrawLine, nullptr);
    UnloadGdiPlus();  // one release too many stays at 0
    EXPECT_EQ(GdiPlusLoadCount(), 0);
}

TEST_F(QXCanvasTest, BindsTheFortyTwoNamesInOrder)
{
    EXPECT_STREQ(QXGdiPlusEntryNames[0], "GdiplusStartup");
    EXPECT_STREQ(QXGdiPlusEntryNames[41], "GdipScaleWorldTransform");
    LoadGdiPlus();
    ASSERT_TRUE(IsGdiPlusEnabled());
    const auto* slots = reinterpret_cast<void* const*>(&QXGdiPlus);
    static_assert(sizeof(TQXGdiPlusEntries) == 42 * sizeof(void*));
    for (int i = 0; i < 42; ++i)
        EXPECT_NE(slots[i], nullptr) << QXGdiPlusEntryNames[i];
}

// A library that lacks a name, or is missing, is not kept: the count still counts and every
// canvas draws the GDI way.
TEST_F(QXCanvasTest, IncompleteOrMissingLibraryFallsBackToGdi)
{
    const std::function<void()> breakers[] = {
        [] { plat::HideGdiPlusEntry("GdipScaleWorldTransform"); },
        [] { plat::HideGdiPlusEntry("GdiplusStartup"); },
        [] { plat::SetGdiPlusAvailable(false); },
    };
    for (const auto& breakLibrary : breakers) {
        StartGdiPlusUnit();
        const int before = plat::GdiPlusLoadCount();
        breakLibrary();
        LoadGdiPlus();
        EXPECT_EQ(GdiPlusLoadCount(), 1);
        EXPECT_FALSE(IsGdiPlusEnabled());
        EXPECT_EQ(plat::GdiPlusLoadCount(), before);

        auto viaQX = NewBitmap(100, 80, plat::clWhite);
        auto viaGdi = NewBitmap(100, 80, plat::clWhite);
        {
            TQXCanvas qx(viaQX->Canvas(), true, true);
            EXPECT_FALSE(qx.UseGdiPlus());
            qx.Pen().SetAlpha(128);
            qx.Brush().SetAlpha(128);
            qx.Ellipse(10, 10, 60, 50);
        }
        viaGdi->Canvas().Ellipse(10, 10, 60, 50);
        EXPECT_EQ(Bytes(*viaQX), Bytes(*viaGdi));
        UnloadGdiPlus();
        plat::HideGdiPlusEntry(nullptr);
        plat::SetGdiPlusAvailable(true);
    }
}

TEST_F(QXCanvasTest, WithoutGdiPlusEveryCallIsTheCanvasOwn)
{
    LoadGdiPlus();  // loaded, but not asked for
    auto viaQX = NewBitmap(100, 100, plat::clWhite);
    auto viaGdi = NewBitmap(100, 100, plat::clWhite);
    {
        TQXCanvas qx(viaQX->Canvas(), true, false);
        ASSERT_FALSE(qx.UseGdiPlus());
        qx.Pen().SetColor(plat::clRed);
        qx.Brush().SetColor(plat::clBlue);
        DrawScene([&](int a, int b, int c, int d) { qx.Rectangle(a, b, c, d); },
                  [&](int a, int b, int c, int d) { qx.Ellipse(a, b, c, d); },
                  [&](int a, int b) { qx.MoveTo(a, b); }, [&](int a, int b) { qx.LineTo(a, b); });
        qx.RoundRect(10, 80, 40, 95, 8, 8);
        qx.Arc(50, 60, 90, 95, 90, 77, 70, 60);
        qx.FillRect({60, 80, 70, 90});
        qx.DrawLine(5, 97, 95, 97);
    }
    plat::TCanvas& c = viaGdi->Canvas();
    c.Pen().SetColor(plat::clRed);
    c.Brush().SetColor(plat::clBlue);
    DrawScene([&](int a, int b, int cc, int d) { c.Rectangle(a, b, cc, d); },
              [&](int a, int b, int cc, int d) { c.Ellipse(a, b, cc, d); }, [&](int a, int b) { c.MoveTo(a, b); },
              [&](int a, int b) { c.LineTo(a, b); });
    c.RoundRect(10, 80, 40, 95, 8, 8);
    c.Arc(50, 60, 90, 95, 90, 77, 70, 60);
    c.FillRect({60, 80, 70, 90});
    const plat::TPoint two[2] = {{5, 97}, {95, 97}};
    c.Polygon(two, 2);  // DrawLine without GDI+ is a two-point polygon
    EXPECT_EQ(Bytes(*viaQX), Bytes(*viaGdi));
}

TEST_F(QXCanvasTest, HalfTransparentFillMixesHalfway)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(60, 60, plat::clBlack);
    {
        TQXCanvas qx(bmp->Canvas(), true, true);
        ASSERT_TRUE(qx.UseGdiPlus());
        qx.Brush().SetColor(plat::clWhite);
        qx.Brush().SetAlpha(128);
        qx.FillRect({10, 10, 40, 40});
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(At(*bmp, 25, 25)[c], 128, 2);
    EXPECT_EQ(At(*bmp, 50, 25)[0], 0);
    EXPECT_EQ(At(*bmp, 25, 5)[0], 0);
    // A pixel narrower than GDI's fill: the last GDI column is at most half covered.
    EXPECT_LT(At(*bmp, 39, 25)[0], 100);
}

TEST_F(QXCanvasTest, PenColourFollowsAlphaAndStyle)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(10, 10, plat::clWhite);
    bmp->Canvas().Pen().SetColor(0x123456);
    TQXPen pen(bmp->Canvas().Pen());
    ASSERT_NE(pen.GdiPlusHandle(), nullptr);
    EXPECT_EQ(PenARGB(pen), 0xFF563412u);
    pen.SetAlpha(128);
    EXPECT_EQ(PenARGB(pen), 0x80563412u);
    pen.SetStyle(plat::psClear);
    EXPECT_EQ(PenARGB(pen) >> 24, 0u);
    pen.SetStyle(plat::psSolid);
    EXPECT_EQ(PenARGB(pen) >> 24, 0u) << "leaving psClear keeps the transparent colour";
    pen.SetColor(0x123456);
    EXPECT_EQ(PenARGB(pen), 0x80563412u);
    pen.SetWidth(2.7f);
    EXPECT_EQ(bmp->Canvas().Pen().Width(), 2);
    plat::REAL width = 0;
    plat::GdipGetPenWidth(pen.GdiPlusHandle(), &width);
    EXPECT_FLOAT_EQ(width, 2.7f);
    pen.SetStyle(plat::psDashDot);
    plat::GpDashStyle dash{};
    plat::GdipGetPenDashStyle(pen.GdiPlusHandle(), &dash);
    EXPECT_EQ(dash, plat::DashStyleDashDot);
}

TEST_F(QXCanvasTest, BrushColourFollowsAlphaAndStyle)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(20, 20, plat::clBlack);
    TQXCanvas qx(bmp->Canvas(), false, true);
    TQXBrush& brush = qx.Brush();
    brush.SetColor(0x123456);
    brush.SetAlpha(128);
    EXPECT_EQ(brush.GetARGB(), 0x80563412u);
    EXPECT_EQ(bmp->Canvas().Brush().Color(), 0x123456u);
    brush.SetStyle(plat::bsClear);
    EXPECT_EQ(brush.GetARGB(), 0x00563412u);
    ASSERT_NE(brush.GdiPlusHandle(), nullptr);
    qx.FillRect({0, 0, 20, 20});
    EXPECT_EQ(At(*bmp, 10, 10)[0], 0) << "a clear brush paints nothing";
    brush.SetStyle(plat::bsSolid);
    brush.SetColor(plat::clWhite);
    brush.SetAlpha(255);
    qx.FillRect({0, 0, 20, 20});
    EXPECT_EQ(At(*bmp, 10, 10)[0], 255);
}

// GDI+ drawing leaves the DC's GDI tools alone: a GDI call on the canvas's handle afterwards
// still draws with the pen and brush last set, whether set before the GDI+ canvas was made or
// through it.
TEST_F(QXCanvasTest, GdiCallsAfterGdiPlusDrawingUseTheToolsLastSet)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(40, 20, plat::clWhite);
    bmp->Canvas().Brush().SetColor(plat::clLime);
    TQXCanvas qx(bmp->Canvas(), false, true);
    ASSERT_TRUE(qx.UseGdiPlus());
    qx.Pen().SetColor(plat::clRed);
    qx.Rectangle(0, 0, 10, 10);
    plat::Rectangle(qx.GetHandle(), 10, 0, 20, 10);
    qx.Brush().SetColor(plat::clBlue);
    qx.Rectangle(20, 0, 30, 10);
    plat::Rectangle(qx.GetHandle(), 30, 0, 40, 10);
    struct {
        int X, Y;
        uint8_t B, G, R;
    } const cases[] = {
        {5, 5, 0, 255, 0},    // GDI+ fill, lime
        {15, 5, 0, 255, 0},   // GDI fill afterwards, lime
        {10, 5, 0, 0, 255},   // GDI outline, red
        {25, 5, 255, 0, 0},   // GDI+ fill, blue
        {35, 5, 255, 0, 0},   // GDI fill afterwards, blue
        {30, 5, 0, 0, 255},   // GDI outline, red
    };
    for (const auto& c : cases) {
        const uint8_t* p = At(*bmp, c.X, c.Y);
        EXPECT_EQ(p[0], c.B) << c.X;
        EXPECT_EQ(p[1], c.G) << c.X;
        EXPECT_EQ(p[2], c.R) << c.X;
    }
}

TEST_F(QXCanvasTest, CrossBrushHatchesOverATransparentBackground)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(40, 40, plat::clWhite);
    {
        TQXCanvas qx(bmp->Canvas(), false, true);
        qx.Brush().SetColor(plat::clRed);
        qx.Brush().SetStyle(plat::bsCross);
        EXPECT_EQ(qx.Brush().HatchBackAlpha(), 0);
        qx.FillRect({0, 0, 41, 41});
    }
    int fullRows = 0, fullCols = 0, white = 0;
    for (int i = 0; i < 32; ++i) {
        bool row = true, col = true;
        for (int j = 0; j < 32; ++j) {
            row = row && At(*bmp, j, i)[2] == 255 && At(*bmp, j, i)[0] == 0;
            col = col && At(*bmp, i, j)[2] == 255 && At(*bmp, i, j)[0] == 0;
            white += At(*bmp, j, i)[0] == 255;
        }
        fullRows += row;
        fullCols += col;
    }
    EXPECT_GE(fullRows, 3);  // horizontal and vertical lines: a cross hatch
    EXPECT_GE(fullCols, 3);
    EXPECT_GT(white, 32 * 32 / 2);  // the background shows through
}

TEST_F(QXCanvasTest, ThickPenEllipseBox)
{
    struct Case {
        plat::TRect in;
        float width;
        plat::TRect out;
    } cases[] = {
        {{10, 10, 12, 40}, 4, {8, 10, 12, 40}},   // too narrow: widened around the pen
        {{10, 10, 40, 12}, 4, {10, 8, 40, 12}},   // too low
        {{10, 10, 30, 30}, 4, {10, 10, 30, 30}},  // room enough
        {{10, 10, 11, 11}, 1, {10, 10, 11, 11}},  // a one-pixel pen never moves the box
        {{12, 10, 10, 40}, 4, {12, 10, 9, 40}},   // reversed sides
        {{10, 10, 10, 40}, 2, {9, 10, 11, 40}},   // no width at all
    };
    for (const Case& c : cases) {
        const plat::TRect r = ThickPenEllipseBox(c.in, c.width);
        EXPECT_EQ(r.Left, c.out.Left) << c.in.Left << "," << c.in.Top << "," << c.in.Right << "," << c.in.Bottom;
        EXPECT_EQ(r.Top, c.out.Top);
        EXPECT_EQ(r.Right, c.out.Right);
        EXPECT_EQ(r.Bottom, c.out.Bottom);
    }
}

TEST_F(QXCanvasTest, LineToStartsAtTheLastPointDrawLineKeepsIt)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(60, 60, plat::clWhite);
    {
        TQXCanvas qx(bmp->Canvas(), false, true);
        qx.MoveTo(10, 10);
        qx.DrawLine(50, 20, 50, 50);
        EXPECT_EQ(qx.PenPos().X, 10);
        qx.LineTo(30, 10);
        EXPECT_EQ(qx.PenPos().X, 30);
        qx.LineTo(30, 40);
    }
    EXPECT_LT(At(*bmp, 20, 10)[0], 128);  // from the MoveTo point, not from the DrawLine
    EXPECT_LT(At(*bmp, 30, 25)[0], 128);
    EXPECT_LT(At(*bmp, 50, 35)[0], 128);
    EXPECT_EQ(At(*bmp, 40, 30)[0], 255);
}

TEST_F(QXCanvasTest, RoundRectCornersAreHeldToTheRectangle)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(60, 60, plat::clWhite);
    {
        TQXCanvas qx(bmp->Canvas(), false, true);
        qx.Brush().SetColor(plat::clBlack);
        qx.RoundRect(30, 30, 10, 10, 100, 100);  // corners given in any order
    }
    EXPECT_EQ(At(*bmp, 20, 20)[0], 0);    // centre filled
    EXPECT_EQ(At(*bmp, 11, 11)[0], 255);  // corner cut round
    for (int x : {5, 35})                 // nothing outside the rectangle
        EXPECT_EQ(At(*bmp, x, 20)[0], 255);
    EXPECT_EQ(At(*bmp, 20, 35)[0], 255);
}

TEST_F(QXCanvasTest, ArcRunsCounterClockwiseFromStartToEnd)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(120, 80, plat::clWhite);
    {
        TQXCanvas qx(bmp->Canvas(), false, true);
        qx.Pen().SetWidth(3);
        // Box 100 x 50: from the right end to the top, the upper right quarter.
        qx.Arc(10, 10, 110, 60, 110, 35, 60, 10);
    }
    auto dark = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (At(*bmp, x + dx, y + dy)[0] < 128)
                    return true;
        return false;
    };
    EXPECT_TRUE(dark(95, 17));    // on the upper right quarter
    EXPECT_FALSE(dark(25, 17));   // upper left
    EXPECT_FALSE(dark(95, 53));   // lower right
}

TEST_F(QXCanvasTest, CanvasWithoutDeviceContextRaises)
{
    LoadGdiPlus();
    plat::TCanvas bare;
    try {
        TQXCanvas qx(bare, true, true);
        FAIL() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot create TQXCanvas. GdipCreateFromHDC failed.");
    }
}

TEST_F(QXCanvasTest, PenAndBrushOutliveTheLibrary)
{
    LoadGdiPlus();
    auto bmp = NewBitmap(10, 10, plat::clWhite);
    auto pen = std::make_unique<TQXPen>(bmp->Canvas().Pen());
    auto brush = std::make_unique<TQXBrush>(bmp->Canvas().Brush());
    ASSERT_NE(pen->GdiPlusHandle(), nullptr);
    UnloadGdiPlus();
    pen->SetColor(plat::clRed);  // no library: only the TPen changes
    EXPECT_EQ(bmp->Canvas().Pen().Color(), plat::clRed);
    brush->SetColor(plat::clBlue);
    EXPECT_EQ(bmp->Canvas().Brush().Color(), plat::clBlue);
    pen.reset();  // the handle held is deleted even so (the sanitizer build sees leaks)
    brush.reset();
}

TEST_F(QXCanvasTest, RightToLeftTextStartsFurtherRight)
{
    auto leftMost = [](plat::TCanvasOrientation orientation) {
        auto bmp = NewBitmap(200, 30, plat::clWhite);
        bmp->Canvas().SetTextFlags(plat::ETO_RTLREADING);
        bmp->Canvas().SetCanvasOrientation(orientation);
        TQXCanvas qx(bmp->Canvas(), false, false);
        qx.TextRectTransparent({0, 0, 200, 30}, 10, 5, u"Hint");
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 30; ++y)
                if (At(*bmp, x, y)[0] < 128)
                    return std::pair(x, qx.TextWidth(u"Hint"));
        return std::pair(-1, 0);
    };
    const auto [ltr, width] = leftMost(plat::coLeftToRight);
    const auto [rtl, unused] = leftMost(plat::coRightToLeft);
    ASSERT_GE(ltr, 0);
    EXPECT_EQ(rtl - ltr, width + 1);
}
