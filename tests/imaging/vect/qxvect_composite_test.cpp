#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/vect/qxvect.h"
#include "platform/graphics.h"
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// ---- The painter loop ------------------------------------------------------------------------

namespace {
namespace painter {

// Blue, green, red of a qx24RGB pixel.
std::array<int, 3> Px(TQXBitmap& b, int x, int y)
{
    const uint8_t* p = b.GetScanline(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

std::vector<uint8_t> Pixels(TQXBitmap& b)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanline(y);
        out.insert(out.end(), row, row + b.GetWidth() * b.GetBitCount() / 8);
    }
    return out;
}

std::unique_ptr<TVantrelVect> View(int w, int h, plat::TColor ground)
{
    auto v = std::make_unique<TVantrelVect>(nullptr);
    v->GetCurrentQXBitmap()->Allocate(w, h, qx24RGB);
    v->GetCurrentQXBitmap()->Fill(static_cast<double>(ground));
    return v;
}

// An object of one colour over the box, filled.
int32_t AddBox(TVantrelVect& v, uint8_t kind, plat::TRect box, int32_t color, int32_t transparency)
{
    TQXVObject& t = v.TemplateObject();
    t.Kind = kind;
    t.Left = box.Left, t.Top = box.Top, t.Right = box.Right, t.Bottom = box.Bottom;
    t.PenColor = t.BrushColor = color;
    t.BrushStyle = plat::bsSolid;
    t.PenWidth = 1;
    t.Transparency = transparency;
    return v.AddObjectFromRecord(t);
}

// "" when equal, else where the first pixel differs (3 bytes a pixel, rows width pixels long).
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    const auto d = std::mismatch(a.begin(), a.end(), b.begin());
    if (d.first == a.end())
        return "";
    const auto i = size_t(d.first - a.begin()) / 3;
    return "first difference at " + std::to_string(i % size_t(width)) + "," + std::to_string(i / size_t(width)) +
           ": " + std::to_string(a[3 * i]) + " " + std::to_string(a[3 * i + 1]) + " " + std::to_string(a[3 * i + 2]) +
           " against " + std::to_string(b[3 * i]) + " " + std::to_string(b[3 * i + 1]) + " " +
           std::to_string(b[3 * i + 2]);
}

}  // namespace painter
}  // namespace

TEST(ObjectPainter, OpaqueBoxIsDrawnStraightAndOpacity128BlendsHalfway)
{
    using namespace painter;
    // Opacity 128 of 255 over white: 255 - 255 * 128 / 255 in blue and green, within one step,
    // whether the box is drawn straight (its canvas blends, through GDI+) or through the work
    // bitmap (a multiply blend, which over white is a copy).
    for (const bool viaWorkBitmap : {false, true}) {
        if (!viaWorkBitmap)
            LoadGdiPlus();
        auto v = View(40, 30, plat::clWhite);
        AddBox(*v, okBox, plat::Rect(2, 2, 9, 9), 0x0000FF, 255);
        const int32_t h = AddBox(*v, okBox, plat::Rect(20, 10, 35, 25), 0x0000FF, 128);
        if (viaWorkBitmap)
            v->GetObjectRecord(h)->BlendMode = 4;
        v->RenderObjectsToImage(false);
        if (!viaWorkBitmap)
            UnloadGdiPlus();
        TQXBitmap& img = *v->GetCurrentQXBitmap();
        EXPECT_EQ(Px(img, 5, 5), (std::array<int, 3>{0, 0, 255}));
        const auto half = Px(img, 27, 17);
        EXPECT_NEAR(half[0], 127, 1) << viaWorkBitmap;
        EXPECT_NEAR(half[1], 127, 1) << viaWorkBitmap;
        EXPECT_NEAR(half[2], 255, 1);
        // Everything away from both boxes is untouched.
        for (auto [x, y] : {std::pair{0, 0}, {15, 5}, {39, 29}, {18, 8}, {12, 27}})
            EXPECT_EQ(Px(img, x, y), (std::array<int, 3>{255, 255, 255})) << x << "," << y << " " << viaWorkBitmap;
    }
}

// Filling and clearing the work bitmap only where each object reaches gives the pixels of a pass
// that fills and clears all of it: shadows, blend modes, highlighters, objects off the edge.
TEST(ObjectPainter, WorkBitmapReachMatchesTheWholePlane)
{
    using namespace painter;
    auto build = [] {
        auto v = View(120, 90, 0x3080C0);
        const int32_t faint = AddBox(*v, okBox, plat::Rect(5, 5, 40, 30), 0x00FF00, 100);
        v->GetObjectRecord(faint)->BlendMode = 10;  // average
        const int32_t s = AddBox(*v, okBox, plat::Rect(50, 10, 80, 40), 0xFF0000, 255);
        TQXVObject& shadowed = *v->GetObjectRecord(s);
        shadowed.SoftShadow.ShadowEnabled = 1;
        shadowed.SoftShadow.ShadowOffsetX = 4;
        shadowed.SoftShadow.ShadowOffsetY = 6;
        shadowed.SoftShadow.ShadowRadius = 2;
        const int32_t b = AddBox(*v, okEllipse, plat::Rect(30, 20, 70, 60), 0x808080, 255);
        v->GetObjectRecord(b)->BlendMode = 4;  // multiply
        const int32_t hl = AddBox(*v, okBox, plat::Rect(10, 50, 60, 80), 0x00FFFF, 255);
        v->GetObjectRecord(hl)->Highlight = 1;
        // A thick line with arrow heads reaching past its box, composited.
        const int32_t l = AddBox(*v, okLine, plat::Rect(20, 85, 70, 65), 0x0000FF, 160);
        TQXVObject& line = *v->GetObjectRecord(l);
        line.PenWidth = 5;
        line.BeginShape = 2, line.EndShape = 1;
        line.ShapeWidth = 14, line.ShapeHeight = 18;
        line.BlendMode = 7;  // xor
        // Half off the right and bottom edges, with a shadow reaching further.
        const int32_t e = AddBox(*v, okBox, plat::Rect(100, 70, 160, 130), 0x0000FF, 200);
        v->GetObjectRecord(e)->SoftShadow.ShadowEnabled = 1;
        v->GetObjectRecord(e)->SoftShadow.ShadowOffsetX = -5;
        return v;
    };
    auto reach = build();
    reach->RenderObjectsToImage(false);
    SetCompositeWholePlane(true);
    auto whole = build();
    whole->RenderObjectsToImage(false);
    SetCompositeWholePlane(false);
    EXPECT_EQ(FirstDifference(Pixels(*reach->GetCurrentQXBitmap()), Pixels(*whole->GetCurrentQXBitmap()), 120), "");
    // The shadow fell below and right of its box, over the unchanged ground.
    EXPECT_NE(Px(*reach->GetCurrentQXBitmap(), 83, 44), (std::array<int, 3>{0xC0, 0x80, 0x30}));
}

// Without GDI+ an antialiased rendering draws each object at twice the size and scales it down:
// inside a box its colour, edges in between, the rest untouched.
TEST(ObjectPainter, SupersamplesWhenGdiPlusIsMissing)
{
    using namespace painter;
    plat::HideGdiPlusEntry("GdipFlush");
    auto v = View(60, 40, plat::clWhite);
    if (IsGdiPlusEnabled()) {
        plat::HideGdiPlusEntry(nullptr);
        GTEST_SKIP() << "GDI+ was loaded before the test";
    }
    TQXVObject& t = v->TemplateObject();
    t.Kind = okEllipse;
    t.Left = 10, t.Top = 5, t.Right = 49, t.Bottom = 34;
    t.PenColor = t.BrushColor = 0;
    t.BrushStyle = plat::bsSolid;
    v->AddObjectFromRecord(t);
    v->RenderObjectsToImage(true);
    plat::HideGdiPlusEntry(nullptr);
    TQXBitmap& img = *v->GetCurrentQXBitmap();
    EXPECT_EQ(Px(img, 30, 20), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Px(img, 2, 2), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(Px(img, 12, 7), (std::array<int, 3>{255, 255, 255}));  // outside the curve near the corner
    int between = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const int b = Px(img, x, y)[0];
            between += b > 0 && b < 255;
        }
    EXPECT_GE(between, 40) << "the ellipse's edges are not smoothed";
    EXPECT_FALSE(v->Supersample()) << "the switch is put back";
}

TEST(ObjectPainter, GrayImageStaysGray)
{
    using namespace painter;
    auto v = std::make_unique<TVantrelVect>(nullptr);
    TQXBitmap& img = *v->GetCurrentQXBitmap();
    img.Allocate(30, 20, qx8g);
    img.Fill(200);
    AddBox(*v, okBox, plat::Rect(5, 5, 14, 14), 0x404040, 255);
    v->RenderObjectsToImage(false);
    ASSERT_EQ(img.GetPixelFormat(), qx8g);
    EXPECT_EQ(img.GetPixel8(10, 10), 0x40);
    EXPECT_EQ(img.GetPixel8(25, 15), 200);
}

// A highlighter over a half-white, half-black image, composited through the work bitmap: each
// channel under its box ANDed with the brush, as ImageMagick's -evaluate And over that region.
TEST(ObjectPainter, HighlighterMatchesAnAndOverItsRegion)
{
    if (::access("/usr/bin/convert", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/convert";
    using namespace painter;
    auto v = View(40, 30, plat::clWhite);
    TQXBitmap& img = *v->GetCurrentQXBitmap();
    img.FillRect(20, 0, 39, 29, 0);
    const int32_t h = AddBox(*v, okBox, plat::Rect(5, 5, 34, 24), 0x00FFFF, 255);
    v->GetObjectRecord(h)->Highlight = 1;
    v->GetObjectRecord(h)->PenColor = 0x123456;
    v->RenderObjectsToImage(false);

    const char* cmd = "/usr/bin/convert -size 40x30 xc:white +antialias -fill black -draw 'rectangle 20,0 39,29' "
                      "-region 30x20+5+5 -channel B -evaluate And 0 +channel +region -depth 8 bgr:- 2>/dev/null";
    std::vector<uint8_t> expected;
    if (FILE* pipe = ::popen(cmd, "r")) {
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            expected.insert(expected.end(), buf, buf + n);
        ::pclose(pipe);
    }
    ASSERT_EQ(expected.size(), size_t(40 * 30 * 3));
    EXPECT_EQ(FirstDifference(Pixels(img), expected, 40), "");
    EXPECT_EQ(Px(img, 10, 10), (std::array<int, 3>{0, 255, 255}));  // yellow over white
    EXPECT_EQ(Px(img, 30, 10), (std::array<int, 3>{0, 0, 0}));      // black stays black
}

// Flattening the view (its DrawTo at 100 percent) shows the objects over the image, while the
// image itself keeps its own pixels.
TEST(ObjectPainter, FlattenedViewShowsTheObjects)
{
    using namespace painter;
    auto v = View(40, 30, plat::clWhite);
    AddBox(*v, okBox, plat::Rect(10, 5, 30, 20), 0x0000FF, 255);
    TQXBitmap flat(1, 1, qx24RGB);
    v->DrawLayersTo(flat);
    ASSERT_EQ(flat.GetWidth(), 40);
    EXPECT_EQ(Px(flat, 20, 12), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(Px(flat, 2, 2), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(Px(*v->GetCurrentQXBitmap(), 20, 12), (std::array<int, 3>{255, 255, 255}));
}
