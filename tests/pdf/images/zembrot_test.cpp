// The PDF engine's GDI+ binding and its painter: start-up and its fallbacks, the image services,
// and the path operations on the GDI+, script and table back ends.
#include "pdf/images/gdiplus.h"
#include "pdf/images/zembrot.h"

#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace pdf;

namespace {

// Reads a whole test-data file. A missing file gives an empty string.
std::string Fixture(const std::string& name)
{
    std::ifstream f(std::string(QS_TEST_DATA_DIR) + "/gdiplus/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each test starts with the binding unloaded and every switch in its default place.
class ZembrotTest : public ::testing::Test {
protected:
    void SetUp() override { UnloadPDFGdiPlus(); }
    // Restores every platform switch a test may have changed, then unloads, so no test sees
    // another's library state.
    void TearDown() override
    {
        plat::SetGdiPlusAvailable(true);
        plat::SetGdiPlusBesideProgramOnly(false);
        plat::HideGdiPlusEntry(nullptr);
        UnloadPDFGdiPlus();
    }
    static TGDIPlusSettings DecoderSettings()
    {
        TGDIPlusSettings s;
        s.LibraryName = u"gdiplus.dll";
        s.HighQuality = s.Option2 = s.Option3 = s.KeepQualityForImages = 1;
        return s;
    }
    // Reads a pixel as a TColor. Its low byte is red, which the colour checks below rely on.
    static plat::TColor At(plat::TBitmap& b, int x, int y) { return b.Canvas().Pixels(x, y); }
};

plat::TMemoryStream* StreamOf(const std::string& bytes, plat::TMemoryStream& s)
{
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return &s;
}

}  // namespace

TEST_F(ZembrotTest, LoadBindsAllNinetyNames)
{
    // Status 3 is a full load. The tests below also show 1 without the library, 2 with an entry
    // missing, and 0 after unloading.
    EXPECT_EQ(LoadPDFGdiPlus(nullptr), 3);
    EXPECT_EQ(GdiPlusStatus, 3);
    EXPECT_NE(PDFGdiPlus.GdipCreateFromHDC, nullptr);
    EXPECT_NE(PDFGdiPlus.GdipSetTextureTransformSecond, nullptr);
    plat::HMODULE m = plat::LoadLibraryW(u"gdiplus.dll");
    // Checks each name in the binding's list against the library itself.
    for (const char* name : PDFGdiPlusEntryNames)
        EXPECT_NE(plat::GetProcAddress(m, name), nullptr) << name;
    plat::FreeLibrary(m);
    UnloadPDFGdiPlus();
    EXPECT_EQ(GdiPlusStatus, 0);
    EXPECT_EQ(PDFGdiPlus.GdipCreateFromHDC, nullptr);
    // Unloading releases every library handle the binding took.
    EXPECT_EQ(plat::GdiPlusLoadCount(), 0);
}

TEST_F(ZembrotTest, StartsOnGdiPlusAndFindsEncoders)
{
    plat::TBitmap bmp(8, 8);
    {
        TPDFZembrot painter;
        EXPECT_EQ(painter.Mode(), 0);
        // A new painter is in mode 0. A successful start moves it to mode 2, drawing through GDI+
        // graphics.
        painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
        EXPECT_EQ(painter.Mode(), 2);
        EXPECT_NE(painter.Graphics(), nullptr);
        EXPECT_FALSE(painter.PngEncoder() == TCLSID{});
        EXPECT_FALSE(painter.BmpEncoder() == painter.PngEncoder());
        TCLSID png;
        ASSERT_TRUE(FindEncoderClsid(u"image/png", png));
        EXPECT_TRUE(png == painter.PngEncoder());
        // No GIF encoder is found here, so this lookup fails.
        EXPECT_FALSE(FindEncoderClsid(u"image/gif", png));
    }
    // The painter shut its GDI+ down: nothing is started any more.
    plat::GpPath* p = nullptr;
    EXPECT_EQ(plat::GdipCreatePath(plat::FillModeAlternate, &p), plat::GpStatus::GdiplusNotInitialized);
}

// Without GDI+ the painter draws through GDI and DrawImageStream does nothing.
TEST_F(ZembrotTest, FallsBackToGdiWhenGdiPlusIsMissing)
{
    // With GDI+ reported absent, the load gives status 1 and the painter takes mode 1.
    plat::SetGdiPlusAvailable(false);
    plat::TBitmap bmp(8, 8);
    bmp.SetPixelFormat(plat::pf24bit);
    TPDFZembrot painter;
    painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
    EXPECT_EQ(GdiPlusStatus, 1);
    EXPECT_EQ(painter.Mode(), 1);
    plat::TMemoryStream jpeg;
    painter.DrawImageStream(StreamOf(Fixture("rgb.jpg"), jpeg), 1, 0, 0, 8, 8, true);
    // The pixel keeps its initial white because nothing was drawn.
    EXPECT_EQ(At(bmp, 0, 0), plat::clWhite);
    // GDI path painting fills the rectangle.
    painter.FillColor = plat::clBlue;
    painter.BeginPath();
    painter.MoveTo(1, 1);
    painter.LineTo(6, 1);
    painter.LineTo(6, 6);
    painter.LineTo(1, 6);
    painter.ClosePath();
    painter.FillPath();
    EXPECT_EQ(At(bmp, 3, 3), plat::clBlue);
}

TEST_F(ZembrotTest, SecondAttemptLoadsTheLibraryBesideTheProgram)
{
    // Only the copy beside the program can be loaded, so a first attempt under the plain name
    // fails and the second gives a full load.
    plat::SetGdiPlusBesideProgramOnly(true);
    plat::TBitmap bmp(4, 4);
    TPDFZembrot painter;
    painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
    EXPECT_EQ(GdiPlusStatus, 3);
    EXPECT_EQ(painter.Mode(), 2);
}

TEST_F(ZembrotTest, MissingEntryGivesStatusTwoAndGdiMode)
{
    // Hiding a single entry is enough for status 2.
    plat::HideGdiPlusEntry("GdipScaleTextureTransform");
    EXPECT_EQ(LoadPDFGdiPlus(nullptr), 2);
    plat::TBitmap bmp(4, 4);
    TPDFZembrot painter;
    painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
    EXPECT_EQ(painter.Mode(), 1);
    plat::TMemoryStream src, dst;
    // In mode 1 the image services are unavailable, so the conversion is refused.
    EXPECT_FALSE(painter.ConvertImageStream(StreamOf(Fixture("palette.bmp"), src), &dst, painter.PngEncoder()));
}

// "LazyInit" leaves start-up and shut-down to someone else: without that someone the graphics
// cannot be made; with it, the painter works and leaves GDI+ running when it goes.
TEST_F(ZembrotTest, LazyInitSkipsStartupAndShutdown)
{
    TGDIPlusSettings lazy = DecoderSettings();
    lazy.LibraryName = u"LazyInit";
    plat::TBitmap bmp(4, 4);
    {
        TPDFZembrot painter;
        painter.StartGdiPlus(&bmp.Canvas(), lazy);
        EXPECT_EQ(GdiPlusStatus, 3);  // found beside the program
        // No one started GDI+, so no graphics can be made and the painter stays in mode 1.
        EXPECT_EQ(painter.Mode(), 1);
    }
    uintptr_t token = 0;
    plat::GdiplusStartupInput in;
    // Starting GDI+ here lets the lazy painter make its graphics.
    ASSERT_EQ(plat::GdiplusStartup(&token, &in, nullptr), plat::GpStatus::Ok);
    {
        TPDFZembrot painter;
        painter.StartGdiPlus(&bmp.Canvas(), lazy);
        EXPECT_EQ(painter.Mode(), 2);
    }
    plat::GpPath* p = nullptr;
    // GDI+ is still running after the painter is gone, so the test shuts it down with its own
    // token.
    EXPECT_EQ(plat::GdipCreatePath(plat::FillModeAlternate, &p), plat::GpStatus::Ok);
    plat::GdipDeletePath(p);
    plat::GdiplusShutdown(token);
}

// A start-up whose graphics cannot be made falls back to GDI and ends its GDI+ start-up.
TEST_F(ZembrotTest, FailedGraphicsEndsTheStartup)
{
    // A canvas without a device context cannot give graphics.
    plat::TCanvas noDC;
    TPDFZembrot painter;
    painter.StartGdiPlus(&noDC, DecoderSettings());
    EXPECT_EQ(painter.Mode(), 1);
    plat::GpPath* p = nullptr;
    EXPECT_EQ(plat::GdipCreatePath(plat::FillModeAlternate, &p), plat::GpStatus::GdiplusNotInitialized);
}

TEST_F(ZembrotTest, DrawImageStreamDrawsPagesThatExist)
{
    plat::TBitmap bmp(8, 6);
    bmp.SetPixelFormat(plat::pf24bit);
    TPDFZembrot painter;
    painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
    ASSERT_EQ(painter.Mode(), 2);
    plat::TMemoryStream jpeg;
    StreamOf(Fixture("rgb.jpg"), jpeg);
    painter.DrawImageStream(&jpeg, 2, 0, 0, 8, 6, true);  // a one-page image has no page 2
    EXPECT_EQ(At(bmp, 0, 0), plat::clWhite);
    painter.DrawImageStream(&jpeg, 1, 0, 0, 8, 6, true);
    // A TColor keeps red in the low byte and blue in bits 16 to 23. The fixture is red at the top
    // left and blue at the bottom right, as these checks expect.
    const plat::TColor left = At(bmp, 0, 0), right = At(bmp, 7, 5);
    EXPECT_GT(left & 0xFF, 240u);              // red
    EXPECT_GT((right >> 16) & 0xFF, 240u);     // blue

    // Page 2 of the two-page fax draws its right half black.
    plat::TMemoryStream fax;
    plat::TBitmap page(16, 8);
    page.SetPixelFormat(plat::pf24bit);
    TPDFZembrot p2;
    p2.StartGdiPlus(&page.Canvas(), DecoderSettings());
    p2.DrawImageStream(StreamOf(Fixture("fax_g4.tif"), fax), 2, 0, 0, 16, 8, true);
    EXPECT_EQ(At(page, 1, 1), plat::clWhite);
    EXPECT_EQ(At(page, 14, 1), plat::clBlack);
    // A null image has no page to select.
    EXPECT_EQ(SelectImagePage(nullptr, 0), plat::GpStatus::GenericError);
}

TEST_F(ZembrotTest, ConvertImageStreamWritesPngAndRefusesZeroEncoder)
{
    plat::TBitmap bmp(4, 4);
    TPDFZembrot painter;
    painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
    plat::TMemoryStream src, dst;
    StreamOf(Fixture("palette.bmp"), src);
    ASSERT_TRUE(painter.ConvertImageStream(&src, &dst, painter.PngEncoder()));
    ASSERT_GT(dst.Size(), 8);
    // A PNG begins with byte 0x89 followed by "PNG".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()) + 1, 3), "PNG");
    plat::TMemoryStream none;
    // A zero encoder id is refused.
    EXPECT_FALSE(painter.ConvertImageStream(&src, &none, TCLSID{}));
    plat::TMemoryStream garbage, empty;
    StreamOf("not an image", garbage);
    EXPECT_FALSE(painter.ConvertImageStream(&garbage, &empty, painter.PngEncoder()));
    // A failed conversion leaves the target empty.
    EXPECT_EQ(empty.Size(), 0);
}

TEST_F(ZembrotTest, StreamAdapterLocksAndUnlocksBlocks)
{
    plat::TMemoryStream s;
    StreamOf("0123456789", s);
    TImageBytesStreamAdapter a(&s);
    uint64_t n = 0;
    // ByteCount reports the stream's whole size.
    EXPECT_EQ(a.ByteCount(&n), plat::S_OK);
    EXPECT_EQ(n, 10u);
    void* block = nullptr;
    uint32_t read = 0;
    ASSERT_EQ(a.LockBlock(8, 0xFFFFFFF0u, &block, &read), plat::S_OK);  // a huge count reads what is there
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(static_cast<const char*>(block), 2), "89");
    // An offset past the end fails.
    EXPECT_NE(a.LockBlock(11, 1, &block, &read), plat::S_OK);
    // Only the one successful lock is counted.
    EXPECT_EQ(a.LockedBlocks(), 1u);
    int other = 0;
    // Unlocking a pointer the adapter never handed out fails.
    EXPECT_NE(a.UnlockBlock(&other), plat::S_OK);
}

// ---- painting ----

TEST_F(ZembrotTest, ScriptBackEndWritesStatements)
{
    plat::TStringStream out;
    TPDFZembrot painter;
    // Mode 3 writes canvas script statements to ScriptStream instead of painting.
    painter.SetMode(3);
    painter.ScriptStream = &out;
    painter.FillColor = 0x0000FF;  // pure red
    painter.BeginPath();
    painter.MoveTo(10, 20.5);
    painter.LineTo(30.25, 40);
    painter.FillPath();
    // Each operation becomes one statement. Numbers drop trailing zeros, and the TColor fill, with
    // red in its low byte, becomes #RRGGBB.
    EXPECT_EQ(out.DataString(),
              "ctx.beginPath();ctx.moveTo(10,20.5);ctx.lineTo(30.25,40);ctx.fillStyle = \"#FF0000\";ctx.fill();");
    // Numbers are rounded to three decimals.
    EXPECT_EQ(TPDFZembrot::FormatScriptNumber(1.23456), "1.235");
}

TEST_F(ZembrotTest, TwoPointPathsAreStroked)
{
    plat::TBitmap bmp(20, 20);
    TPDFZembrot painter;
    painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
    ASSERT_EQ(painter.Mode(), 2);
    painter.BeginPath();
    painter.MoveTo(0, 0);
    // The curve moves the current point to its end point.
    painter.QuadCurveTo(3, 3, 6, 0);
    EXPECT_DOUBLE_EQ(painter.CurrentX(), 6);
    painter.StrokePath();

    painter.BeginPath();
    painter.MoveTo(2, 10);
    painter.LineTo(18, 10);
    painter.StrokeColor = plat::clRed;
    painter.LineWidth = 2;
    painter.StrokePath();
    // The 2-pixel red line covers row 10, so that pixel's red channel is full.
    EXPECT_EQ(At(bmp, 10, 10) & 0xFF, 0xFFu);
}

TEST_F(ZembrotTest, CubicControlPointsOfAQuadraticCurve)
{
    // Recorded through the table back end, which receives the converted points.
    static std::vector<double> got;
    got.clear();
    TPDFZembrot painter;
    // Mode 4 paints through the function table of CairoHost.
    painter.SetMode(4);
    painter.CairoHost = std::make_unique<TPDFCairoHost>();
    painter.CairoContext = &got;
    painter.CairoHost->Entries[16] = reinterpret_cast<TPDFCairoHost::TEntry>(
        +[](void*, double a, double b, double c, double d, double e, double f) { got = {a, b, c, d, e, f}; });
    painter.MoveTo(0, 0);
    // Raising a quadratic to a cubic puts each control point two thirds of the way from an end
    // point to (3, 3). So (0, 0) gives (2, 2), (6, 0) gives (4, 2), and the curve ends at (6, 0).
    painter.QuadCurveTo(3, 3, 6, 0);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_DOUBLE_EQ(got[0], 2);
    EXPECT_DOUBLE_EQ(got[1], 2);
    EXPECT_DOUBLE_EQ(got[2], 4);
    EXPECT_DOUBLE_EQ(got[3], 2);
    EXPECT_DOUBLE_EQ(got[4], 6);
    EXPECT_DOUBLE_EQ(got[5], 0);
    painter.CairoHost.reset();
}

TEST_F(ZembrotTest, ColoursBlendOperatorsAndModeZero)
{
    TPDFZembrot painter;
    painter.FillColor = 0x336699;  // red 0x99, green 0x66, blue 0x33
    painter.FillAlpha = 0.5;
    // Alpha 0.5 becomes 0x80, followed by red, green and blue in ARGB order: 80 99 66 33.
    EXPECT_EQ(painter.GetFillARGB(), 0x80996633u);
    painter.StrokeColor = 0x0000FF;
    // Stroke alpha is full by default, and TColor 0x0000FF is red.
    EXPECT_EQ(painter.GetStrokeARGB(), 0xFFFF0000u);
    EXPECT_EQ(PDFBlendModeToOperator(0), 2);
    // 16 maps to the same operator as 0.
    EXPECT_EQ(PDFBlendModeToOperator(16), 2);
    EXPECT_EQ(PDFBlendModeToOperator(1), 14);
    EXPECT_EQ(PDFBlendModeToOperator(15), 28);
    // Mode 0: every operation does nothing.
    plat::TStringStream out;
    painter.ScriptStream = &out;
    painter.BeginPath();
    painter.MoveTo(1, 2);
    // In mode 0 no statement is written and the current point does not move.
    painter.FillStrokePath();
    EXPECT_EQ(out.DataString(), "");
    EXPECT_DOUBLE_EQ(painter.CurrentX(), 0);
    const double m[6] = {2, 0, 0, 3, 10, 20};
    // The matrix is a, b, c, d, e, f, so x' = 2*1 + 0*1 + 10 = 12 and y' = 0*1 + 3*1 + 20 = 23.
    const TPDFPoint p = TransformPoint(m, {1, 1});
    EXPECT_DOUBLE_EQ(p.X, 12);
    EXPECT_DOUBLE_EQ(p.Y, 23);
    TPDFShading s;
    // A default-made shading answers 0 to both lookups.
    EXPECT_EQ(s.GetAxis(7), 0);
    EXPECT_EQ(s.GetStopComponent(0, 0), 0);
}

TEST_F(ZembrotTest, AxialShadingFillsWithGradient)
{
    plat::TBitmap bmp(40, 4);
    bmp.SetPixelFormat(plat::pf24bit);
    TPDFZembrot painter;
    painter.StartGdiPlus(&bmp.Canvas(), DecoderSettings());
    TPDFShading shading;
    // Kind 1 with Axis[2] = 40 spreads the red, green and blue stops across the 40 columns, as the
    // three checks below expect.
    shading.Kind = 1;
    shading.Axis[2] = 40;
    shading.Stops = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    painter.FillShading = &shading;
    painter.BeginPath();
    painter.MoveTo(0, 0);
    painter.LineTo(40, 0);
    painter.LineTo(40, 4);
    painter.LineTo(0, 4);
    painter.ClosePath();
    painter.FillPath();
    EXPECT_GT(At(bmp, 0, 2) & 0xFF, 200u);          // red at the start
    EXPECT_GT((At(bmp, 20, 2) >> 8) & 0xFF, 200u);  // green in the middle
    EXPECT_GT((At(bmp, 39, 2) >> 16) & 0xFF, 200u); // blue at the end
    shading.Stops.resize(1);                        // a single stop paints flat
    painter.BeginPath();
    painter.MoveTo(0, 0);
    painter.LineTo(40, 0);
    painter.LineTo(40, 4);
    painter.ClosePath();
    // No check follows; the single-stop fill only has to run.
    painter.FillPath();
}
