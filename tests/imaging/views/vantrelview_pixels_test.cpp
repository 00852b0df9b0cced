// What the single-image view shows, pixel by pixel, through its whole paint path (zoom tables,
// mapping, the draw routine, the back buffer and its copy to the window): an image whose pixels
// encode their own x and y, at many zooms, origins and with and without centring.
#include "imaging/views/vantrelview.h"

#include "imaging/core/qxbitmap.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace imaging;
using namespace plat;

constexpr uint32_t kBackground = 0x0102AB;  // 0x00RRGGBB; no image pixel has a blue of 0xAB

// Red x, green y (the image is smaller than 256 x 256), blue 0.
uint32_t Encoded(int x, int y) { return (static_cast<uint32_t>(x & 255) << 16) | (static_cast<uint32_t>(y & 255) << 8); }

struct Case {
    double zoomX, zoomY;
    int viewX, viewY;  // -1: the largest origin
    bool center;
    TScrollStyle bars;
};

std::string Describe(const Case& c)
{
    return "zoom " + std::to_string(c.zoomX) + " x " + std::to_string(c.zoomY) + ", origin " +
           std::to_string(c.viewX) + "," + std::to_string(c.viewY) + (c.center ? ", centred" : "") +
           (c.bars == ssNone ? "" : ", bars");
}

TEST(VantrelViewPixels, EveryClientPixelShowsItsMappedBitmapPixel)
{
    TForm form(nullptr, 0);
    form.SetBounds(10, 10, 400, 300);
    form.Show();
    auto* v = new TVantrelView(&form);
    v->SetBorderStyle(bsNone);
    v->SetParent(&form);
    v->SetBounds(0, 0, 200, 160);
    v->SetBackground(static_cast<TColor>(0xAB0201));  // TColor is 0x00BBGGRR
    TQXBitmap& img = *v->GetCurrentQXBitmap();
    img.Allocate(150, 110, qx24RGB);
    for (int y = 0; y < 110; ++y) {
        auto* row = reinterpret_cast<TQXRGB*>(img.GetScanline(y));
        for (int x = 0; x < 150; ++x) row[x] = TQXRGB{0, static_cast<uint8_t>(y), static_cast<uint8_t>(x)};
    }

    const Case cases[] = {
        {100, 100, 0, 0, true, ssNone},   {100, 100, 0, 0, false, ssNone},  {25, 25, 0, 0, true, ssNone},
        {50, 50, 0, 0, false, ssNone},    {75, 75, 0, 0, true, ssNone},     {133, 133, 17, 9, true, ssNone},
        {200, 200, 37, 21, false, ssNone}, {200, 200, -1, -1, true, ssNone}, {300, 300, 101, 55, true, ssNone},
        {400, 400, 213, 97, false, ssNone}, {400, 400, -1, -1, false, ssNone}, {150, 75, 23, 0, true, ssNone},
        {60, 240, 0, 31, true, ssNone},   {250, 250, 45, 30, true, ssBoth},  {80, 80, 0, 0, true, ssBoth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        v->SetScrollBars(c.bars);
        v->SetCenter(c.center);
        v->SetZoom(100);
        if (c.zoomX == c.zoomY) {
            v->SetZoom(c.zoomX);
        } else {
            v->ApplyZoomX(c.zoomX);
            v->ApplyZoomY(c.zoomY);
        }
        int mx = 0, my = 0;
        v->GetMaxViewXY(mx, my);
        v->SetViewXY(c.viewX < 0 ? mx : c.viewX, c.viewY < 0 ? my : c.viewY);
        v->Invalidate();
        const uitest::TShot shot = uitest::GrabClientArea(v);
        ASSERT_EQ(shot.Width, v->GetUsableWidth());
        // The image area as drawn: the zoomed extent rounds (199.5 -> 200 at 133 %), the drawn
        // columns are whole bitmap pixels (199).
        const int l = v->ImageLeft(), t = v->ImageTop();
        const int r = l + v->VisibleClientWidth(), b = t + v->VisibleClientHeight();
        int bad = 0;
        for (int y = 0; y < shot.Height && bad < 5; ++y)
            for (int x = 0; x < shot.Width && bad < 5; ++x) {
                const bool inside = x >= l && x < r && y >= t && y < b;
                const uint32_t want = inside ? Encoded(v->ClientToBitmapX(x), v->ClientToBitmapY(y)) : kBackground;
                if (shot.At(x, y) != want) {
                    ++bad;
                    ADD_FAILURE() << "client " << x << "," << y << ": " << std::hex << shot.At(x, y) << ", wanted "
                                  << want;
                }
            }
    }

    // Anchors: the mapping itself, not only its agreement with the drawing.
    v->SetScrollBars(ssNone);
    v->SetCenter(false);
    v->SetZoom(200);
    v->SetViewXY(37, 21);
    const uitest::TShot shot = uitest::GrabClientArea(v);
    // The origin snaps back to the start of the bitmap pixel under it: zoomed 37 lies in column
    // 18 (zoomed 36 and 37), so the image area starts with both of column 18's pixels.
    EXPECT_EQ(v->ClientToBitmapX(0), 18);
    EXPECT_EQ(v->ClientToBitmapY(0), 10);
    EXPECT_EQ(shot.At(0, 0), Encoded(18, 10));
    EXPECT_EQ(shot.At(1, 0), Encoded(18, 10));
    EXPECT_EQ(shot.At(2, 0), Encoded(19, 10));
    EXPECT_EQ(v->BitmapToClientX(19), 2);
    EXPECT_EQ(v->BitmapToClientY(11), 2);
}

}  // namespace
