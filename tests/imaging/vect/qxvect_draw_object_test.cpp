// Objects drawn one by one with TVantrelVect::DrawObject into a 24-bit bitmap, aliased, compared
// pixel for pixel with what ImageMagick draws from the same shapes written as MVG.

#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace imaging;

namespace {

constexpr plat::TColor kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF;

bool HaveConvert() { return ::access("/usr/bin/convert", X_OK) == 0; }

// RGB bytes, row by row.
using Pixels = std::vector<uint8_t>;

// What ImageMagick draws on a white canvas from MVG, aliased; empty on failure.
Pixels ImageMagickDraw(int w, int h, const std::string& mvg, const std::string& extra = "")
{
    const std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                            " xc:white +antialias " + extra + " -draw '" + mvg + "' -depth 8 rgb:- 2>/dev/null";
    Pixels out;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return out;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.insert(out.end(), buf, buf + n);
    ::pclose(pipe);
    if (out.size() != size_t(w) * size_t(h) * 3)
        out.clear();
    return out;
}

Pixels RGBOf(plat::TBitmap& bmp)
{
    Pixels out;
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* p = static_cast<const uint8_t*>(bmp.ScanLine(y));
        for (int x = 0; x < bmp.Width(); ++x, p += 3) {
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
    }
    return out;
}

// '#' for a pixel that is not white, '.' for white: failures show the picture.
std::string Sketch(const Pixels& px, int w, int h)
{
    std::string s = "\n";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &px[(size_t(y) * w + x) * 3];
            s += (p[0] & p[1] & p[2]) == 255 ? '.' : (p[0] > 128 && p[1] < 128 ? 'r' : '#');
        }
        s += '\n';
    }
    return s;
}

void FillWhite(plat::TBitmap& bmp)
{
    for (int y = 0; y < bmp.Height(); ++y)
        std::fill_n(static_cast<uint8_t*>(bmp.ScanLine(y)), bmp.Width() * 3, uint8_t(255));
}

struct Scene {
    explicit Scene(int w = 40, int h = 30) : Bmp(w, h)
    {
        View = std::make_unique<TVantrelVect>(nullptr);
        View->GetCurrentQXBitmap()->Allocate(w, h, qx24RGB);
        View->SetObjAntialias(false);
        Bmp.SetPixelFormat(plat::pf24bit);
        FillWhite(Bmp);
        TQXVObject& t = View->TemplateObject();
        t.PenColor = kBlack;
        t.BrushStyle = plat::bsClear;
    }

    TQXVObject& Add(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b)
    {
        TQXVObject& tpl = View->TemplateObject();
        tpl.Kind = kind;
        tpl.Left = l, tpl.Top = t, tpl.Right = r, tpl.Bottom = b;
        Last = View->AddObjectFromRecord(tpl);
        return *View->GetObjectRecord(Last);
    }

    bool Draw(double scale = 1.0, bool alpha = false)
    {
        return View->DrawObject(*View->GetObjectRecord(Last), Last, Bmp, false, false, nullptr, scale, alpha);
    }

    std::unique_ptr<TVantrelVect> View;
    plat::TBitmap Bmp;
    int32_t Last = -1;
};

#define EXPECT_SAME_PICTURE(ours, theirs, w, h)                                                     \
    do {                                                                                             \
        ASSERT_FALSE((theirs).empty());                                                              \
        EXPECT_EQ(ours, theirs) << "ours:" << Sketch(ours, w, h) << "ImageMagick:" << Sketch(theirs, w, h); \
    } while (0)

// Axis lines leave out their last pixel, as the platform's LineTo does; ImageMagick draws both ends,
// so its line stops one pixel short.
TEST(DrawObjectPixels, AxisLinesLeaveOutTheirLastPixel)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        int32_t x1, y1, x2, y2;
        const char* mvg;
    } cases[] = {
        {3, 5, 30, 5, "line 3,5 29,5"},
        {30, 7, 3, 7, "line 30,7 4,7"},
        {10, 2, 10, 25, "line 10,2 10,24"},
        {12, 25, 12, 2, "line 12,25 12,3"},
    };
    for (const Case& k : cases) {
        Scene s;
        s.Add(okLine, k.x1, k.y1, k.x2, k.y2);
        ASSERT_TRUE(s.Draw());
        const Pixels theirs = ImageMagickDraw(40, 30, k.mvg, "-fill none -stroke black");
        EXPECT_SAME_PICTURE(RGBOf(s.Bmp), theirs, 40, 30);
    }
}

TEST(DrawObjectPixels, BoxesOutlinedAndFilled)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        int32_t l, t, r, b;
        uint8_t brushStyle;
        const char* mvg;
        const char* extra;
    } cases[] = {
        {4, 3, 20, 12, plat::bsClear, "rectangle 4,3 20,12", "-fill none -stroke black"},
        {20, 25, 6, 15, plat::bsSolid, "rectangle 6,15 20,25", "-fill red -stroke black"},
        // Reaching past the bitmap on every side: only the fill shows.
        {-5, -7, 50, 40, plat::bsSolid, "rectangle -5,-7 50,40", "-fill red -stroke black"},
    };
    for (const Case& k : cases) {
        Scene s;
        s.View->TemplateObject().BrushColor = kRed;
        s.View->TemplateObject().BrushStyle = k.brushStyle;
        s.Add(okBox, k.l, k.t, k.r, k.b);
        ASSERT_TRUE(s.Draw());
        const Pixels theirs = ImageMagickDraw(40, 30, k.mvg, k.extra);
        EXPECT_SAME_PICTURE(RGBOf(s.Bmp), theirs, 40, 30);
        // DrawnBounds holds the corners as drawn (the right and bottom edges one further).
        const TQXVObject& o = *s.View->GetObjectRecord(s.Last);
        EXPECT_EQ(o.DrawnBounds.Left, std::min(k.l, k.r));
        EXPECT_EQ(o.DrawnBounds.Bottom, std::max(k.t, k.b) + 1);
    }
}

// Thickness of the dark run crossing column x.
int DarkRun(const Pixels& px, int w, int h, int x)
{
    int n = 0;
    for (int y = 0; y < h; ++y)
        n += px[(size_t(y) * w + x) * 3] < 128;
    return n;
}

TEST(DrawObjectPixels, PenWidthFollowsTheZoomOnlyWhenAsked)
{
    for (bool zoomWidth : {true, false}) {
        Scene s;
        s.View->SetZoomObjectsWidth(zoomWidth);
        s.Add(okLine, 2, 5, 15, 5);
        ASSERT_TRUE(s.Draw(2.0));
        EXPECT_EQ(s.View->GetObjectRecord(s.Last)->DrawnPenWidth, zoomWidth ? 2 : 1);
        EXPECT_EQ(DarkRun(RGBOf(s.Bmp), 40, 30, 15), zoomWidth ? 2 : 1) << zoomWidth;
    }
}

// A highlighter ANDs the pixels below with its brush colour: white turns to the colour, black stays.
TEST(DrawObjectPixels, HighlightAndsThePixelsBelow)
{
    Scene s;
    auto* row = static_cast<uint8_t*>(s.Bmp.ScanLine(6));
    std::fill_n(row, 40 * 3, uint8_t(0));
    s.View->TemplateObject().Highlight = 1;
    s.View->TemplateObject().PenWidth = 5;
    s.View->TemplateObject().BrushColor = 0x00FFFF;  // yellow
    s.Add(okBox, 2, 4, 9, 8);
    ASSERT_TRUE(s.Draw());
    EXPECT_EQ(s.View->GetObjectRecord(s.Last)->PenWidth, 1);
    const Pixels px = RGBOf(s.Bmp);
    auto at = [&](int x, int y) { return std::vector<uint8_t>(&px[(size_t(y) * 40 + x) * 3], &px[(size_t(y) * 40 + x) * 3 + 3]); };
    EXPECT_EQ(at(2, 4), (std::vector<uint8_t>{255, 255, 0}));
    EXPECT_EQ(at(9, 8), (std::vector<uint8_t>{255, 255, 0}));
    EXPECT_EQ(at(5, 6), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(at(10, 8), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(at(5, 9), (std::vector<uint8_t>{255, 255, 255}));
}

TEST(DrawObject, HiddenObjectsAndObjectsOutsideTheViewDrawNothing)
{
    Scene s;
    s.Add(okBox, 2, 2, 10, 10);
    s.View->GetObjectRecord(s.Last)->Flags = ofAll & ~ofVisible;
    EXPECT_FALSE(s.Draw());
    s.Add(okBox, 100, 100, 120, 120);
    EXPECT_FALSE(s.View->DrawObject(*s.View->GetObjectRecord(s.Last), s.Last, s.Bmp, true, false, nullptr, 1, false));
    EXPECT_TRUE(s.View->DrawObject(*s.View->GetObjectRecord(s.Last), s.Last, s.Bmp, false, false, nullptr, 1, false));
    EXPECT_EQ(RGBOf(s.Bmp), Pixels(40 * 30 * 3, 255));
}

// Coordinates millions of pixels out are clipped before the stroke: the visible part is the same
// as that of a short line, and the call does not walk the whole length.
TEST(DrawObject, FarOffLinesAreClippedBeforeStroking)
{
    Scene far, near;
    far.Add(okLine, -2000000000, 10, 2000000000, 10);
    near.Add(okLine, -100, 10, 200, 10);
    ASSERT_TRUE(far.Draw());
    ASSERT_TRUE(near.Draw());
    EXPECT_EQ(RGBOf(far.Bmp), RGBOf(near.Bmp));
    EXPECT_EQ(DarkRun(RGBOf(far.Bmp), 40, 30, 20), 1);
    const TQXVObject& o = *far.View->GetObjectRecord(far.Last);
    EXPECT_EQ(o.DrawnBounds.Left, -2000000000);
    EXPECT_EQ(o.DrawnBounds.Right, 2000000000);
}

TEST(DrawObject, EventsSurroundTheDrawingAndMayReplaceIt)
{
    Scene s;
    s.Add(okBox, 2, 3, 10, 12);
    std::vector<std::string> calls;
    s.View->OnBeforeDrawObject = [&](plat::TObject*, int32_t hobj, plat::TBitmap&, const plat::TRect& r, bool alpha,
                                     bool& handled) {
        calls.push_back("before " + std::to_string(hobj) + " " + std::to_string(r.Left) + "," +
                        std::to_string(r.Bottom) + (alpha ? " alpha" : ""));
        handled = true;
    };
    s.View->OnAfterDrawObject = [&](plat::TObject*, int32_t, plat::TBitmap&, const plat::TRect&, bool, bool& handled) {
        calls.push_back(handled ? "after handled" : "after");
    };
    ASSERT_TRUE(s.Draw(1.0, true));
    EXPECT_EQ(calls, (std::vector<std::string>{"before 0 2,12 alpha", "after handled"}));
    EXPECT_EQ(RGBOf(s.Bmp), Pixels(40 * 30 * 3, 255));
    EXPECT_EQ(s.View->GetObjectRecord(s.Last)->DrawnBounds, (plat::TRect{2, 3, 10, 12}));
}

}  // namespace
