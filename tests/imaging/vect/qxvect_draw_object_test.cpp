// Objects drawn one by one with TVantrelVect::DrawObject into a 24-bit bitmap, aliased, compared
// pixel for pixel with what ImageMagick draws from the same shapes written as MVG.

#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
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

// Views draw through GDI+, whose aliased lines light both end pixels, in either direction, as
// ImageMagick's do.
TEST(DrawObjectPixels, AxisLinesLightBothEndPixels)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        int32_t x1, y1, x2, y2;
        const char* mvg;
    } cases[] = {
        {3, 5, 30, 5, "line 3,5 30,5"},
        {30, 7, 3, 7, "line 30,7 3,7"},
        {10, 2, 10, 25, "line 10,2 10,25"},
        {12, 25, 12, 2, "line 12,25 12,2"},
    };
    for (const Case& k : cases) {
        Scene s;
        ASSERT_TRUE(IsGdiPlusEnabled());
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

bool Dark(const Pixels& px, int w, int x, int y) { return px[(size_t(y) * w + x) * 3 + 1] < 128; }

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

// An arrow head (shape 2) 10 wide and 20 long at the end (60, 20) of a line from the left: its
// base centred 20 back on the line, its tip on the end; at zoom 2 every size doubles.
TEST(DrawObject, ArrowHeadAtTheLineEnd)
{
    for (int zoom : {1, 2}) {
        Scene s(140, 60);
        TQXVObject& t = s.View->TemplateObject();
        t.EndShape = 2;
        t.ShapeWidth = 10;
        t.ShapeHeight = 20;
        t.BrushColor = kBlack;
        t.BrushStyle = plat::bsSolid;
        s.Add(okLine, 10, 20, 60, 20);
        ASSERT_TRUE(s.Draw(zoom));
        const int z = zoom;
        EXPECT_EQ(s.View->GetObjectRecord(s.Last)->DrawnBounds, (plat::TRect{10 * z, 15 * z, 60 * z, 25 * z}));
        const Pixels px = RGBOf(s.Bmp);
        EXPECT_TRUE(Dark(px, 140, 42 * z, 17 * z)) << zoom;   // inside the head near its base
        EXPECT_TRUE(Dark(px, 140, 58 * z, 20 * z)) << zoom;   // near the tip
        EXPECT_FALSE(Dark(px, 140, 42 * z, 14 * z)) << zoom;  // beside the base
        EXPECT_FALSE(Dark(px, 140, 50 * z, 17 * z - 2)) << zoom;
    }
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

// Root mean square difference of two RGB pictures, 0..255.
double RMSE(const Pixels& a, const Pixels& b)
{
    if (a.size() != b.size() || a.empty())
        return 255.0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(se / double(a.size()));
}

int DarkIn(const Pixels& px, int w, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += Dark(px, w, x, y);
    return n;
}

// Dark pixels of a with no dark pixel of b at most one pixel away.
int PixelsAwayFrom(const Pixels& a, const Pixels& b, int w, int h)
{
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!Dark(a, w, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h && Dark(b, w, x + dx, y + dy);
            n += !near;
        }
    return n;
}

// Outlines of curves: ImageMagick's aliased outline is thicker where the curve runs diagonally; the
// two agree to the pixel in where they lie.
TEST(DrawObjectPixels, EllipsesAndFullArcsMatchImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    for (uint8_t kind : {okEllipse, okArc}) {
        Scene s(60, 40);
        s.Add(kind, 5, 4, 45, 34);
        ASSERT_TRUE(s.Draw());
        const Pixels theirs = ImageMagickDraw(60, 40, "ellipse 25,19 20,15 0,360", "-fill none -stroke black");
        ASSERT_FALSE(theirs.empty());
        const Pixels ours = RGBOf(s.Bmp);
        EXPECT_EQ(PixelsAwayFrom(ours, theirs, 60, 40), 0) << int(kind) << Sketch(ours, 60, 40) << Sketch(theirs, 60, 40);
        EXPECT_EQ(PixelsAwayFrom(theirs, ours, 60, 40), 0) << int(kind) << Sketch(ours, 60, 40) << Sketch(theirs, 60, 40);
        // Every quadrant of the outline is there.
        EXPECT_GT(DarkIn(ours, 60, 0, 0, 24, 18), 10);
        EXPECT_GT(DarkIn(ours, 60, 26, 0, 59, 18), 10);
        EXPECT_GT(DarkIn(ours, 60, 0, 20, 24, 39), 10);
        EXPECT_GT(DarkIn(ours, 60, 26, 20, 59, 39), 10);
    }
}

// Antialiased shapes go through GDI+: against ImageMagick's antialiased drawing of the same MVG
// they differ only along the edges, ImageMagick's strokes spreading about a pixel wider. The root
// mean square difference (0..255) stays below the stated bound, and far below that of a blank
// picture (nothing drawn, or drawn elsewhere).
TEST(DrawObjectPixels, AntialiasedShapesCloseToImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    LoadGdiPlus();
    ASSERT_TRUE(IsGdiPlusEnabled());
    struct Case {
        uint8_t kind;
        int32_t l, t, r, b, pen;
        uint8_t endShape;
        const char* mvg;
        double bound;
    } cases[] = {
        {okEllipse, 5, 4, 45, 34, 1, 0, "ellipse 25,19 20,15 0,360", 16},
        {okArc, 5, 4, 45, 34, 3, 0, "stroke-width 3 ellipse 25,19 20,15 0,360", 32},
        {okLine, 5, 30, 50, 8, 5, 0, "stroke-width 5 line 5,30 50,8", 21},
        // An arrow head of 20 by 10 at the end (50, 20): the line runs into its tip.
        {okLine, 5, 20, 50, 20, 1, 2, "line 5,20 50,20 fill black polygon 30,25 50,20 30,15", 16},
    };
    for (const Case& k : cases) {
        Scene s(60, 40);
        s.View->SetObjAntialias(true);
        s.View->TemplateObject().PenWidth = k.pen;
        s.View->TemplateObject().EndShape = k.endShape;
        s.View->TemplateObject().BrushColor = kBlack;
        s.View->TemplateObject().BrushStyle = plat::bsSolid;
        if (k.kind == okLine)
            s.View->TemplateObject().BrushStyle = plat::bsSolid;
        else
            s.View->TemplateObject().BrushStyle = plat::bsClear;
        s.Add(k.kind, k.l, k.t, k.r, k.b);
        ASSERT_TRUE(s.Draw());
        const std::string cmd = std::string("-fill none -stroke black");
        Pixels theirs;
        {
            const std::string c = "/usr/bin/convert -size 60x40 xc:white " + cmd + " -draw '" + k.mvg +
                                  "' -depth 8 rgb:- 2>/dev/null";
            FILE* pipe = ::popen(c.c_str(), "r");
            uint8_t buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
                theirs.insert(theirs.end(), buf, buf + n);
            ::pclose(pipe);
        }
        const Pixels ours = RGBOf(s.Bmp);
        EXPECT_LT(RMSE(ours, theirs), k.bound) << int(k.kind) << Sketch(ours, 60, 40) << Sketch(theirs, 60, 40);
        EXPECT_LT(RMSE(ours, theirs) * 3, RMSE(Pixels(ours.size(), 255), theirs)) << int(k.kind);
        // Not merely close to white: the ink is there.
        EXPECT_GT(DarkIn(ours, 60, 0, 0, 59, 39), 20);
    }
    UnloadGdiPlus();
}

// Arcs run counter-clockwise on the screen: from 0 (the right) to pi/2 (the bottom, y growing
// downward) goes over the top and the left, three quarters of the ellipse.
TEST(DrawObjectPixels, ArcsRunCounterClockwiseOnScreen)
{
    Scene s(60, 40);
    s.View->TemplateObject().BeginAngle = 0;
    s.View->TemplateObject().EndAngle = M_PI / 2;
    s.Add(okArc, 5, 4, 45, 34);
    ASSERT_TRUE(s.Draw());
    const Pixels px = RGBOf(s.Bmp);
    EXPECT_GT(DarkIn(px, 60, 26, 0, 59, 17), 10);  // top right
    EXPECT_GT(DarkIn(px, 60, 0, 0, 24, 17), 10);   // top left
    EXPECT_GT(DarkIn(px, 60, 0, 21, 24, 39), 10);  // bottom left
    EXPECT_EQ(DarkIn(px, 60, 27, 21, 59, 39), 0);  // bottom right: left out
}

void WritePPM(const std::string& path, int w, int h, const Pixels& rgb)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
}

// A bitmap object at zoom 2 and 3 covers its pixels exactly: nearest neighbour, as ImageMagick's
// -sample enlarges.
TEST(DrawObjectPixels, BitmapsStretchLikeSample)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    const int bw = 4, bh = 3;
    Pixels src;
    TQXBitmap picture(bw, bh, qx24RGB);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const uint8_t r = uint8_t(40 * x + 20), g = uint8_t(70 * y + 10), b = uint8_t(200 - 30 * x);
            uint8_t* p = picture.GetScanline(y) + x * 3;
            p[0] = b, p[1] = g, p[2] = r;
            src.insert(src.end(), {r, g, b});
        }
    const std::string ppm = "/tmp/vdraw-bitmap-" + std::to_string(::getpid()) + ".ppm";
    WritePPM(ppm, bw, bh, src);
    for (int zoom : {2, 3}) {
        Scene s(40, 30);
        s.View->SetObjBitmap(kObjTemplate, &picture);
        s.Add(okBitmap, 3, 2, 3 + bw - 1, 2 + bh - 1);
        ASSERT_TRUE(s.Draw(zoom));
        const Pixels theirs =
            ImageMagickDraw(40, 30, "point -1,-1",
                            "\\( " + ppm + " -sample " + std::to_string(zoom * 100) + "% \\) -geometry +" +
                                std::to_string(3 * zoom) + "+" + std::to_string(2 * zoom) + " -composite");
        EXPECT_SAME_PICTURE(RGBOf(s.Bmp), theirs, 40, 30);
    }
    std::remove(ppm.c_str());
}

// No picture, or a slot past the table or emptied: a crossed box in the pen colour.
TEST(DrawObjectPixels, MissingBitmapsShowACrossedBox)
{
    for (int32_t index : {-1, 99}) {
        Scene s;
        s.Add(okBitmap, 4, 4, 24, 24);
        s.View->GetObjectRecord(s.Last)->BitmapIndex = index;
        ASSERT_TRUE(s.Draw());
        const Pixels px = RGBOf(s.Bmp);
        EXPECT_TRUE(Dark(px, 40, 4, 10) && Dark(px, 40, 24, 10) && Dark(px, 40, 10, 4) && Dark(px, 40, 10, 24));
        EXPECT_TRUE(Dark(px, 40, 14, 14));                                  // the diagonals cross
        EXPECT_TRUE(Dark(px, 40, 8, 8) && Dark(px, 40, 8, 20));             // both diagonals
        EXPECT_FALSE(Dark(px, 40, 14, 8));
    }
}

// The border of a bitmap object lies over the picture; into a bitmap with alpha the picture takes
// the object's opacity and the border is opaque.
TEST(DrawObject, BitmapBorderOverThePictureAndAlphaOnTheTarget)
{
    Scene s;
    TQXBitmap picture(2, 2, qx24RGB);
    picture.Fill(double(0x00FF00));
    s.View->SetObjBitmap(kObjTemplate, &picture);
    s.View->TemplateObject().BitmapBorder = 1;
    s.View->TemplateObject().PenColor = kRed;
    s.View->TemplateObject().Transparency = 100;
    s.Add(okBitmap, 2, 2, 11, 11);
    TQXBitmap target(20, 20, qx24RGB);
    target.Fill(double(kWhite));
    target.GetAlphaChannel()->Fill(0);
    ASSERT_TRUE(s.View->DrawObject(*s.View->GetObjectRecord(s.Last), s.Last, s.Bmp, false, false, &target, 1, false));
    EXPECT_EQ(target.GetPixel24(2, 5), (TQXRGB{0, 0, 255}));   // border (blue, green, red)
    EXPECT_EQ(target.GetPixel24(6, 6), (TQXRGB{0, 255, 0}));   // picture
    EXPECT_EQ(target.GetAlpha(2, 5), 255);
    EXPECT_EQ(target.GetAlpha(6, 6), 100);
    EXPECT_EQ(target.GetAlpha(15, 15), 0);
}

TQXVFontBlock ArialBlock(int32_t height, int32_t escapement = 0)
{
    plat::LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    std::strcpy(lf.lfFaceName, "Arial");
    TQXVFontBlock block;
    std::memcpy(block.data(), &lf, block.size());
    return block;
}

TEST(DrawObjectPixels, TextOfHeightZeroTakesTheBoxHeight)
{
    auto draw = [](int32_t height) {
        Scene s(80, 40);
        TQXVObject& t = s.View->TemplateObject();
        t.Text = "Ag";
        t.PenStyle = plat::psClear;
        t.LogFont = std::make_unique<TQXVFontBlock>(ArialBlock(height));
        s.Add(okText, 5, 5, 70, 25);
        s.Draw();
        return RGBOf(s.Bmp);
    };
    const Pixels zero = draw(0), boxHigh = draw(20), small = draw(8);
    EXPECT_EQ(zero, boxHigh);
    EXPECT_NE(zero, small);
    EXPECT_GT(DarkIn(zero, 80, 5, 5, 70, 25), 20);
    EXPECT_EQ(DarkIn(zero, 80, 0, 26, 79, 39) + DarkIn(zero, 80, 71, 0, 79, 39), 0);  // clipped to the box
}

// Characters along a curve follow the path; an empty path, one of no length or no text draws
// nothing (no division by zero).
TEST(DrawObject, CurvedTextFollowsThePathAndDegeneratePathsDrawNothing)
{
    auto draw = [](std::vector<TQXVDoublePoint> path, const char* text) {
        Scene s(100, 60);
        TQXVObject& t = s.View->TemplateObject();
        t.Text = text;
        t.LogFont = std::make_unique<TQXVFontBlock>(ArialBlock(-14));
        t.CurvePoints = path;
        t.PenStyle = plat::psClear;
        s.Add(okText, 0, 0, 100, 60);
        s.Draw();
        return RGBOf(s.Bmp);
    };
    // Down the left edge: the ink is a tall narrow column.
    const Pixels down = draw({{0.1, 0.1}, {0.1, 0.9}}, "HHH");
    const int left = DarkIn(down, 100, 0, 0, 30, 59), rest = DarkIn(down, 100, 31, 0, 99, 59);
    EXPECT_GT(left, 20);
    EXPECT_EQ(rest, 0);
    const Pixels blank(100 * 60 * 3, 255);
    EXPECT_EQ(draw({{0.5, 0.5}, {0.5, 0.5}}, "HHH"), blank);
    EXPECT_EQ(draw({{0.5, 0.5}}, "HHH"), blank);
}

// A type 0 ruler 20 pixels long at 10 pixels per unit: a tick at every pixel, 12 pixels at whole
// units with their number, 8 at halves, 6 between.
TEST(DrawObjectPixels, ScaleRulerTicks)
{
    Scene s(60, 60);
    s.View->SetDpiX(10);
    s.View->SetDpiY(10);
    TQXVObject& t = s.View->TemplateObject();
    t.RulerType = 0;
    t.MeasureUnit = qxuINCHES;
    t.PenWidth = 1;
    s.Add(okRuler, 10, 40, 30, 40);
    ASSERT_TRUE(s.Draw());
    const Pixels px = RGBOf(s.Bmp);
    for (int k = 0; k < 20; ++k) {
        int below = 0;
        for (int y = 41; y < 60; ++y)
            below += Dark(px, 60, 10 + k, y);
        EXPECT_EQ(below, k % 10 == 0 ? 12 : k % 5 == 0 ? 8 : 6) << k;
    }
    // The numbers stand above the ticks of whole units.
    EXPECT_GT(DarkIn(px, 60, 6, 0, 14, 26), 3);
    EXPECT_GT(DarkIn(px, 60, 16, 0, 24, 26), 3);
}

// A dimension ruler writes its length in units; the application may rewrite the text.
TEST(DrawObject, DimensionRulerPresentsItsLength)
{
    Scene s(80, 40);
    s.View->TemplateObject().RulerType = 2;
    s.Add(okRuler, 10, 20, 40, 20);
    plat::ByteString seen;
    double value = 0;
    s.View->OnPresentMeasure = [&](plat::TObject*, plat::ByteString& text, double v, TQXVValType type) {
        seen = text;
        value = v;
        EXPECT_EQ(type, qxvtLENGTH);
        text.clear();
    };
    ASSERT_TRUE(s.Draw());
    EXPECT_EQ(seen, "30.00 pixels");
    EXPECT_EQ(value, 30.0);
    // With the text taken away only the line and its end ticks remain.
    const Pixels px = RGBOf(s.Bmp);
    EXPECT_EQ(DarkIn(px, 80, 11, 0, 39, 19) + DarkIn(px, 80, 11, 21, 39, 39), 0);
    // 9 pixels on either side of the line and its own row: GDI+ lights both ends of the tick.
    EXPECT_EQ(DarkIn(px, 80, 10, 11, 10, 29), 19);
}

// Points stored in their own coordinates are scaled from their bounds onto the box.
TEST(DrawObjectPixels, PolygonScaledOntoItsBox)
{
    if (!HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    Scene s;
    s.View->TemplateObject().BrushColor = kRed;
    s.View->TemplateObject().BrushStyle = plat::bsSolid;
    s.Add(okPolyline, 0, 0, 0, 0);
    for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 5}, {0, 5}})
        s.View->AddPolylinePoint(s.Last, x, y);
    TQXVObject& o = *s.View->GetObjectRecord(s.Last);
    o.PolyClosed = 1;
    o.Left = 4, o.Top = 4, o.Right = 24, o.Bottom = 14;
    ASSERT_TRUE(s.Draw());
    // GDI+ outlines a polygon first and fills it after: the fill (pixel centres inside, the right
    // and bottom edges left out) covers the top and left sides of the outline.
    Pixels theirs = ImageMagickDraw(40, 30, "polygon 4,4 24,4 24,14 4,14", "-fill none -stroke black");
    ASSERT_FALSE(theirs.empty());
    for (int y = 4; y < 14; ++y)
        for (int x = 4; x < 24; ++x) {
            uint8_t* p = &theirs[(size_t(y) * 40 + x) * 3];
            p[0] = 255, p[1] = 0, p[2] = 0;
        }
    EXPECT_SAME_PICTURE(RGBOf(s.Bmp), theirs, 40, 30);
    ASSERT_EQ(o.DrawnPoints.size(), 4u);
    EXPECT_EQ(o.DrawnPoints[2], (plat::TPoint{24, 14}));
}

TEST(DrawObject, AngleWithItsLegsArcAndValue)
{
    Scene s(80, 60);
    TQXVObject& t = s.View->TemplateObject();
    t.AnglePoints = {plat::TPoint{60, 40}, plat::TPoint{20, 40}, plat::TPoint{20, 0}};
    s.Add(okAngle, 0, 0, 10, 10);
    ASSERT_TRUE(s.Draw());
    const Pixels px = RGBOf(s.Bmp);
    EXPECT_TRUE(Dark(px, 80, 40, 40) && Dark(px, 80, 20, 20));  // both legs
    // The value stands right of and below the vertex, the arc (radius 10) between the legs.
    EXPECT_GT(DarkIn(px, 80, 21, 41, 60, 59), 5);
    EXPECT_GT(DarkIn(px, 80, 22, 30, 30, 38), 0);
    const TQXVObject& o = *s.View->GetObjectRecord(s.Last);
    EXPECT_EQ(o.DrawnBounds.Left, 10);
    EXPECT_EQ(o.DrawnBounds.Top, 0);
    EXPECT_GT(o.DrawnBounds.Bottom, 45);
    // Without points nothing is drawn.
    s.Add(okAngle, 0, 0, 10, 10);
    s.View->GetObjectRecord(s.Last)->AnglePoints[0].X = kAnglePointUnset;
    Scene blank(80, 60);
    blank.View->TemplateObject().AnglePoints[0].X = kAnglePointUnset;
    blank.Add(okAngle, 0, 0, 10, 10);
    ASSERT_TRUE(blank.Draw());
    EXPECT_EQ(RGBOf(blank.Bmp), Pixels(80 * 60 * 3, 255));
}

// The label sits on the side of its end away from the line; its box is kept in bitmap pixels.
TEST(DrawObject, LabelLineWritesItsLabelBox)
{
    Scene s(80, 60);
    TQXVObject& t = s.View->TemplateObject();
    t.Text = "Label";
    t.LogFont = std::make_unique<TQXVFontBlock>(ArialBlock(-12));
    for (uint8_t position : {uint8_t(1), uint8_t(0)}) {
        t.LabelPosition = position;
        s.Add(okLabelLine, 5, 5, 30, 20);
        ASSERT_TRUE(s.Draw(2.0));
        const plat::TRect r = s.View->GetObjectRecord(s.Last)->LabelRect;
        if (position == 1) {
            EXPECT_EQ(r.Left, 30);
            EXPECT_EQ(r.Top, 20);
        } else {
            EXPECT_EQ(r.Right, 5);
            EXPECT_EQ(r.Bottom, 5);
        }
        EXPECT_GT(r.Width(), 10);
    }
}

// A memo is laid out and drawn by the text control; it gets its format blocks on first drawing.
TEST(DrawObject, MemoDrawsThroughTheTextControl)
{
    Scene s(80, 40);
    TQXVObject& t = s.View->TemplateObject();
    t.Text = "Hi there";
    t.LogFont = std::make_unique<TQXVFontBlock>(ArialBlock(-12));
    t.BrushStyle = plat::bsClear;
    s.Add(okMemo, 5, 5, 60, 30);
    TQXVObject& o = *s.View->GetObjectRecord(s.Last);
    o.MemoFormats.reset();
    o.MemoCharFormats.clear();
    ASSERT_TRUE(s.Draw());
    const Pixels px = RGBOf(s.Bmp);
    EXPECT_GT(DarkIn(px, 80, 6, 6, 59, 29), 10);
    EXPECT_EQ(DarkIn(px, 80, 62, 0, 79, 39) + DarkIn(px, 80, 0, 32, 79, 39), 0);
    ASSERT_TRUE(o.MemoFormats);
    EXPECT_EQ(o.MemoFormats->size(), 1u);
    EXPECT_EQ(o.MemoCharFormats.size(), 8u);
    EXPECT_EQ(o.Text, "Hi there");
}

}  // namespace

// An ellipse far larger than the bitmap is cut to the part that can show. Near the bitmap these
// curves are straight to well under a pixel: the outline is the column x, the fill lies on the
// inner side of it; a bitmap wholly inside is filled, one in the box's corner outside the curve
// stays blank.
TEST(DrawObjectPixels, HugeEllipsesAreCutToTheBitmap)
{
    constexpr int32_t kG = 1000000000;
    struct Case {
        int32_t l, t, r, b;
        int outline;  // column of the outline, -1 for none
        int fillFrom, fillTo;  // filled columns, an empty range for none
    } cases[] = {
        {30 - 2 * kG, 20 - kG, 30, 20 + kG, 30, 0, 29},
        {10, 20 - kG, 10 + 2 * kG, 20 + kG, 10, 11, 39},
        {-kG, -kG, kG, kG, -1, 0, 39},
        {0, 0, 2 * kG, 2 * kG, -1, 0, -1},
    };
    for (const Case& k : cases) {
        Scene s;
        s.View->TemplateObject().BrushColor = kRed;
        s.View->TemplateObject().BrushStyle = plat::bsSolid;
        s.Add(okEllipse, k.l, k.t, k.r, k.b);
        ASSERT_TRUE(s.Draw());
        const Pixels px = RGBOf(s.Bmp);
        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint8_t* p = &px[(size_t(y) * 40 + x) * 3];
                const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
                const bool red = p[0] == 255 && p[1] == 0 && p[2] == 0;
                const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
                const bool want = x == k.outline ? black : x >= k.fillFrom && x <= k.fillTo ? red : white;
                wrong += !want;
            }
        EXPECT_EQ(wrong, 0) << k.l << "," << k.t << Sketch(px, 40, 30);
    }
}
