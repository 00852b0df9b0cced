#include "imaging/core/qxbitmap.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace imaging;
using namespace plat;

// A pixel that names its own place: red and green the low bytes of x and y, blue the high bits
// of both with bit 7 set, so that no pixel of the image is black.
uint32_t Encode(int x, int y)
{
    return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x80u | uint32_t(x >> 8 & 7) | uint32_t(y >> 8 & 7) << 3;
}

void FillEncoded(TQXBitmap& b, int w, int h)
{
    b.Allocate(w, h, qx24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = Encode(x, y);
            b.SetPixel24(x, y, TQXRGB{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
}

uint32_t Px(TQXBitmap& b, int x, int y)
{
    const TQXRGB c = b.GetPixel24(x, y);
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

struct Host {
    std::unique_ptr<TForm> Form;
    TVantrelView* View = nullptr;
    explicit Host(int w, int h, TScrollStyle bars = ssBoth)
    {
        Form = std::make_unique<TForm>(nullptr, 0);
        Form->SetBounds(10, 10, w + 40, h + 60);
        View = new TVantrelView(Form.get());
        View->SetParent(Form.get());
        View->SetBorderStyle(bsNone);
        View->SetBounds(0, 0, w, h);
        View->SetScrollBars(bars);
        View->SetBackground(clBlack);
        Form->Show();
        uitest::ProcessMessages();
    }
    // Renders the whole usable area into the back buffer and copies it to the window.
    void Repaint()
    {
        View->MarkBackBufferStale();
        View->PaintRect(TRect{0, 0, View->GetUsableWidth(), View->GetUsableHeight()});
    }
};

struct MappingCase {
    double ZoomX, ZoomY;
    bool Center;
};

// The strongest check of the draw: at every zoom, origin and centring, each client pixel of the
// image area shows the bitmap pixel that the coordinate conversions name, and every other pixel
// the background; both in the back buffer and on the window.
TEST(VantrelViewRender, EveryImagePixelIsTheOneTheMappingNames)
{
    const MappingCase cases[] = {
        {25, 25, true},   {25, 25, false},  {33, 33, true},   {50, 50, false},  {75, 75, true},
        {100, 100, true}, {100, 100, false}, {150, 150, true}, {200, 200, false}, {250, 250, true},
        {400, 400, false}, {50, 200, true},  {300, 75, false}, {133, 400, true},
    };
    Host host(160, 120);
    TVantrelView& v = *host.View;
    FillEncoded(*v.GetCurrentQXBitmap(), 97, 61);
    v.Update();
    for (const MappingCase& c : cases) {
        v.SetCenter(c.Center);
        if (c.ZoomX == c.ZoomY) {
            v.SetZoom(c.ZoomX);
        } else {
            v.ApplyZoomX(c.ZoomX);
            v.ApplyZoomY(c.ZoomY);
        }
        int maxX = 0, maxY = 0;
        v.GetMaxViewXY(maxX, maxY);
        const int origins[][2] = {{0, 0}, {maxX / 2 + 1, maxY / 3}, {maxX, maxY}};
        for (const auto& o : origins) {
            v.SetViewXY(o[0], o[1]);
            host.Repaint();
            SCOPED_TRACE(testing::Message() << "zoom " << c.ZoomX << " x " << c.ZoomY << " centre " << c.Center
                                            << " origin " << v.ViewX() << "," << v.ViewY());
            TQXBitmap& buffer = *v.BackBuffer();
            const int uw = v.GetUsableWidth(), uh = v.GetUsableHeight();
            ASSERT_EQ(buffer.GetWidth(), uw);
            ASSERT_EQ(buffer.GetHeight(), uh);
            const int left = v.ImageLeft(), top = v.ImageTop();
            const int right = left + v.VisibleClientWidth(), bottom = top + v.VisibleClientHeight();
            // The image area reaches the visible extent, less at most the last partial pixel.
            ASSERT_GE(v.VisibleClientWidth(), std::min(v.VisibleWidth(), uw) - int(c.ZoomX / 100) - 1);
            ASSERT_GE(v.VisibleClientHeight(), std::min(v.VisibleHeight(), uh) - int(c.ZoomY / 100) - 1);
            const uitest::TShot shot = uitest::GrabClientArea(&v);
            for (int y = 0; y < uh; ++y)
                for (int x = 0; x < uw; ++x) {
                    const bool inside = x >= left && x < right && y >= top && y < bottom;
                    uint32_t want = 0;
                    if (inside) {
                        const int bx = v.ClientToBitmapX(x), by = v.ClientToBitmapY(y);
                        ASSERT_TRUE(bx >= 0 && bx < 97 && by >= 0 && by < 61) << x << "," << y;
                        want = Encode(bx, by);
                    }
                    ASSERT_EQ(Px(buffer, x, y), want) << "buffer " << x << "," << y;
                    ASSERT_EQ(shot.At(x, y), want) << "window " << x << "," << y;
                }
            // And the way back: enlarged, a bitmap pixel's client position shows that pixel.
            for (int bx = v.FirstVisibleColumn(); c.ZoomX >= 100 && bx < v.FirstVisibleColumn() + v.VisibleSourceWidth() - 1; ++bx) {
                const int cx = v.BitmapToClientX(bx);
                if (cx >= left && cx < right) {
                    ASSERT_EQ(v.ClientToBitmapX(cx), bx) << bx;
                }
            }
        }
    }
}

TEST(VantrelViewRender, EmptyImageDrawsNothingNotEvenTheBackground)
{
    Host host(60, 40);
    TVantrelView& v = *host.View;
    v.GetCurrentQXBitmap()->FreeImage(true);
    v.Update();
    TQXBitmap dest(60, 40, qx24RGB);
    dest.SetLocation(qxTBitmap);
    dest.Fill(double(0x123456));
    v.DrawTo(dest, nullptr, true, true, nullptr);
    EXPECT_EQ(Px(dest, 0, 0), 0x563412u);
    EXPECT_EQ(Px(dest, 59, 39), 0x563412u);
}

// Background and image drawn with a clip rectangle (edges inclusive) leave every pixel outside it
// as it was, also where the background is written straight into the rows.
TEST(VantrelViewRender, ClippedDrawStaysInsideTheClip)
{
    for (TQXBackgroundStyle style : {qxbsSolid, qxbsChessboard, qxbsDiagCross}) {
        Host host(80, 60, ssNone);
        TVantrelView& v = *host.View;
        v.SetBackgroundStyle(style);
        v.SetBackground(TColor(0x0000FF));
        FillEncoded(*v.GetCurrentQXBitmap(), 20, 10);  // centred: background all round
        v.Update();
        TQXBitmap dest(80, 60, qx24RGB);
        dest.SetLocation(qxTBitmap);
        dest.Fill(double(0x00FF00));
        const TRect clip{10, 5, 69, 54};
        v.DrawTo(dest, nullptr, true, true, &clip);
        SCOPED_TRACE(int(style));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool inside = x >= clip.Left && x <= clip.Right && y >= clip.Top && y <= clip.Bottom;
                if (!inside) {
                    ASSERT_EQ(Px(dest, x, y), 0x00FF00u) << x << "," << y;
                }
            }
        EXPECT_EQ(Px(dest, 30, 25), Encode(0, 0));
        if (style == qxbsSolid) {
            EXPECT_EQ(Px(dest, 10, 5), 0xFF0000u);
        }
    }
}

void FillRgb(TQXBitmap& b, int w, int h, uint32_t rgb)
{
    b.Allocate(w, h, qx24RGB);
    b.Fill(double((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF)));  // as a TColor
}

// A view of 100 x 80 at 100 %, no bars, not centred, over a 60 x 40 encoded layer 0.
struct LayerHost : Host {
    LayerHost() : Host(100, 80, ssNone)
    {
        View->SetCenter(false);
        FillEncoded(*View->GetCurrentQXBitmap(), 60, 40);
        View->Update();
    }
    // A new layer of w x h in one colour at (x, y).
    TQXLayer& Add(int w, int h, uint32_t rgb, int x, int y)
    {
        const int32_t i = View->AddLayer();
        TQXLayer& l = *View->GetLayer(i);
        FillRgb(*l.Bitmap, w, h, rgb);
        l.PosX = x;
        l.PosY = y;
        View->Update();
        return l;
    }
    uint32_t At(int x, int y) { return Px(*View->BackBuffer(), x, y); }
    // Red as drawn through an alpha channel (the blend keeps 254 of an opaque 255).
    bool Red(int x, int y)
    {
        const uint32_t c = At(x, y);
        return (c >> 16) >= 0xFE && (c & 0xFFFF) == 0;
    }
};

TEST(VantrelViewRender, MovingTheOnlyLayerByOnePixelTakesThePositionedPath)
{
    LayerHost h;
    h.Repaint();
    EXPECT_EQ(h.At(0, 0), Encode(0, 0));
    EXPECT_EQ(h.At(59, 39), Encode(59, 39));
    EXPECT_EQ(h.At(60, 0), 0u);
    TQXLayer& l0 = *h.View->GetLayer(0);
    l0.PosX = 1;
    h.Repaint();
    EXPECT_EQ(h.At(0, 0), 0u);
    EXPECT_EQ(h.At(1, 0), Encode(0, 0));
    EXPECT_EQ(h.At(60, 39), Encode(59, 39));
    EXPECT_EQ(l0.ClientRect, (TRect{1, 0, 61, 40}));
}

TEST(VantrelViewRender, QuarterTurnSwapsTheDisplaySizeAndFramesTheCorners)
{
    LayerHost h;
    TQXLayer& l = h.Add(20, 10, 0xFF0000, 10, 5);
    l.SetRotation(90);
    h.Repaint();
    EXPECT_EQ(l.DrawGeometry[2], 10);
    EXPECT_EQ(l.DrawGeometry[3], 20);
    EXPECT_EQ(l.PosX, 10);  // restored after the draw
    EXPECT_EQ(l.DisplayWidth, 0);
    int minX = 1000, maxX = -1000, minY = 1000, maxY = -1000;
    for (const TPoint& p : l.RotatedFrame) {
        minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    }
    EXPECT_EQ(maxX - minX, 10);
    EXPECT_EQ(maxY - minY, 20);
    // The turned layer covers its frame and nothing beside it.
    EXPECT_TRUE(h.Red(minX + 5, minY + 10));
    EXPECT_FALSE(h.Red(minX - 2, minY + 10));
    EXPECT_FALSE(h.Red(minX + 5, maxY + 2));
}

TEST(VantrelViewRender, MagnifierBelowOneIsAPlainLayer)
{
    LayerHost h;
    TQXLayer& l = h.Add(10, 10, 0x00FF00, 20, 10);
    l.MagnifierEnabled = true;
    l.MagnifierSource = 0;  // magnify layer 0's pixels
    l.Magnification = 0.5;
    h.Repaint();
    EXPECT_EQ(h.At(25, 15), 0x00FF00u);
    l.Magnification = 2;
    h.Repaint();
    // Now the layer shows the 5 x 5 pixels of layer 0 about its centre (25, 15), twice as large.
    EXPECT_NE(h.At(25, 15), 0x00FF00u);
    EXPECT_EQ(h.At(20, 10), Encode(23, 13));
    EXPECT_EQ(h.At(22, 12), Encode(24, 14));
}

TEST(VantrelViewRender, MaskLayerCutsTheLayerBelowToWhereItReaches)
{
    LayerHost h;
    h.Add(20, 20, 0xFF0000, 5, 5);
    TQXLayer& mask = h.Add(10, 10, 0xFFFFFF, 5, 5);
    mask.IsMask = true;
    mask.Visible = false;
    h.Repaint();
    EXPECT_TRUE(h.Red(7, 7));                 // inside the mask
    EXPECT_EQ(h.At(20, 20), Encode(20, 20));  // the layer where the mask does not reach
    EXPECT_TRUE(h.Red(14, 7));
    EXPECT_EQ(h.At(15, 7), Encode(15, 7));
    // The cut alpha is kept between draws and gives the same picture.
    EXPECT_NE(h.View->GetLayer(1)->MaskedAlphaCache, nullptr);
    h.Repaint();
    EXPECT_EQ(h.At(20, 20), Encode(20, 20));
    EXPECT_TRUE(h.Red(7, 7));
}

TEST(VantrelViewRender, AlphaOfAnotherSizeIsNeverReadPastItsEnd)
{
    LayerHost h;
    TQXLayer& l = h.Add(20, 10, 0xFF0000, 5, 5);
    // A layer whose alpha channel is smaller than its bitmap is left out.
    std::unique_ptr<TQXBitmap> small = TQXBitmap::CreateAsAlphaChannel(4, 3, qxMemory);
    small->Fill(128);
    small->SetFull(false);
    l.Bitmap->AttachAlphaChannel(std::move(small));
    h.View->SetCurrentLayer(0);  // (a current bitmap like that stops the whole draw)
    h.Repaint();
    EXPECT_EQ(h.At(20, 12), Encode(20, 12));
    EXPECT_EQ(h.At(2, 2), Encode(2, 2));
    l.Bitmap->RemoveAlphaChannel(false, clBlack);

    // A masked-alpha cache from before a resize is cut again for the new size.
    TQXLayer& mask = h.Add(30, 30, 0xFFFFFF, 0, 0);
    mask.IsMask = true;
    mask.Visible = false;
    l.MaskedAlphaCache = std::make_unique<TQXBitmap>(3, 3, qx8g);
    h.Repaint();
    ASSERT_NE(l.MaskedAlphaCache, nullptr);
    EXPECT_EQ(l.MaskedAlphaCache->GetWidth(), 20);
    EXPECT_TRUE(h.Red(20, 12));
}

TEST(VantrelViewRender, OutsideModesAndDimming)
{
    LayerHost h;
    TQXLayer& l = h.Add(10, 10, 0xFF0000, 70, 10);  // a layer beyond layer 0's right edge
    h.View->LayersOutsideMode = 2;
    h.Repaint();
    EXPECT_EQ(h.At(80, 60), 0x808080u);  // outside, even sum
    EXPECT_EQ(h.At(81, 60), 0u);         // outside, odd sum: the background
    EXPECT_EQ(h.At(10, 10), Encode(10, 10));

    h.View->LayersOutsideMode = 1;  // other layers cut to layer 0: the layer vanishes to alpha 60
    h.View->LayersOutsideValue = 0;
    l.MaskedAlphaCache.reset();
    h.Repaint();
    EXPECT_EQ(h.At(72, 12), 0u);

    h.View->LayersOutsideMode = 3;
    h.View->LayersOutsideValue = 60;
    h.Repaint();
    EXPECT_EQ(h.At(90, 70), 0x3C3C3Cu);
    EXPECT_EQ(h.At(3, 3), Encode(3, 3));

    h.View->LayersOutsideMode = 0;
    l.MaskedAlphaCache.reset();
    l.DimOutside = true;
    h.Repaint();
    EXPECT_EQ(h.At(72, 12), 0xFF0000u);
    EXPECT_EQ(h.At(2, 2), 0x616161u);          // outside the current layer, even
    EXPECT_EQ(h.At(3, 2), Encode(3, 2));       // odd: untouched
}

TEST(VantrelViewRender, FramesAndGripsOfTheCurrentLayerByTheMouseTools)
{
    LayerHost h;
    TQXLayer& l = h.Add(20, 10, 0xFF0000, 30, 20);
    std::vector<int> boxes, grips;
    h.View->OnDrawLayerBox = [&](TObject*, TBitmap*, int32_t layer) { boxes.push_back(layer); };
    h.View->OnDrawLayerGrip = [&](TObject*, TBitmap*, int32_t, int32_t grip, TRect) { grips.push_back(grip); };
    h.Repaint();
    EXPECT_TRUE(boxes.empty());  // no layer tool: no frame
    h.View->SetMouseInteract(miResizeLayers);
    h.Repaint();
    EXPECT_EQ(boxes, (std::vector<int>{1}));  // layer 0 has no frame; layer 1 is current
    EXPECT_EQ(grips.size(), 9u);
    l.Locked = true;
    boxes.clear(), grips.clear();
    h.Repaint();
    EXPECT_EQ(boxes, (std::vector<int>{1}));
    EXPECT_TRUE(grips.empty());

    // Drawn by the view itself: the dotted frame inverts pixels on the layer's edge.
    h.View->OnDrawLayerBox = nullptr;
    h.Repaint();
    int inverted = 0;
    for (int x = 30; x < 50; ++x) inverted += h.At(x, 20) == 0x00FFFFu;
    EXPECT_GT(inverted, 3);
    EXPECT_LT(inverted, 20);
}

TEST(VantrelViewRender, PixelGridFromTheGridZoomInvertsEachPixelBorder)
{
    LayerHost h;
    h.View->PixelGrid = true;
    h.View->SetZoom(200);  // below the grid zoom: nothing
    h.View->SetViewXY(0, 0);
    h.Repaint();
    EXPECT_EQ(h.At(4, 1), Encode(2, 0));
    h.View->SetZoom(400);
    h.View->SetViewXY(0, 0);
    h.Repaint();
    const uint32_t inverted = ~Encode(1, 0) & 0xFFFFFF;
    EXPECT_EQ(h.At(4, 1), inverted);         // the line at the border of pixel 1
    EXPECT_EQ(h.At(5, 1), Encode(1, 0));     // inside the pixel
    EXPECT_EQ(h.At(6, 6), Encode(1, 1));
}

TEST(VantrelViewRender, SelectionShadingFilledAndMarkedOuter)
{
    LayerHost h;
    h.View->SetSelectionBase(qxsbBitmap);
    h.View->SetSelectionOptions(qxsoFilled);
    h.View->Select(10, 10, 20, 20, 0);
    h.Repaint();
    EXPECT_EQ(h.At(15, 15), ~Encode(15, 15) & 0xFFFFFF);
    EXPECT_EQ(h.At(25, 15), Encode(25, 15));

    h.View->SetSelectionOptions(qxsoMarkOuter);
    h.View->MarkOuterOpacity = 128;
    h.View->MarkOuterColor = clBlack;
    h.Repaint();
    EXPECT_EQ(h.At(15, 15), Encode(15, 15));
    EXPECT_NE(h.At(25, 15), Encode(25, 15));
}

}  // namespace
