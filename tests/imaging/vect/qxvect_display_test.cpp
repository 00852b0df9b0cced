// Fast drawing while the primary button is held: the paint with the button down starts it and its
// timer; ticks while the button is down keep it; the first tick after the release ends it, and
// only then are objects antialiased again.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;
namespace ui = plat::uitest;

namespace {

// A vector view of the given client size on a shown form, over a white 120 x 100 image holding one
// oblique black line (its edges blend when drawn antialiased).
TVantrelVect* MakeLineView(plat::TForm& form, int width, int height) {
    form.SetBounds(10, 10, 300, 240);
    form.Show();
    auto* v = new TVantrelVect(&form);
    v->SetBorderStyle(plat::bsNone);
    v->SetParent(&form);
    v->SetBounds(0, 0, width, height);
    TQXBitmap& img = *v->GetCurrentQXBitmap();
    img.Allocate(120, 100, qx24RGB);
    for (int y = 0; y < 100; ++y) std::memset(img.GetScanline(y), 255, 120 * 3);
    TQXVObject& t = v->TemplateObject();
    t.Kind = okLine;
    t.PenColor = 0;
    t.PenWidth = 1;
    t.Flags |= ofVisible;
    t.Left = 5, t.Top = 7, t.Right = 110, t.Bottom = 63;
    v->AddObjectFromRecord(t);
    v->Update();
    return v;
}

TEST(FastDrawing, HeldButtonStartsItAndOnlyTheTickAfterReleaseEndsIt) {
    plat::TForm form(nullptr, 0);
    TVantrelVect* v = MakeLineView(form, 200, 160);
    ui::ProcessMessages();
    EXPECT_FALSE(v->FastDrawTimerRunning());
    EXPECT_FALSE(v->FastDrawing);

    ui::MouseDown(v, 150, 120);
    v->Invalidate();
    ui::ProcessMessages();
    EXPECT_TRUE(v->FastDrawing);
    EXPECT_TRUE(v->FastDrawTimerRunning());
    // A tick with the button still down changes nothing.
    v->FastDrawTimerTick(v);
    EXPECT_TRUE(v->FastDrawing);

    ui::MouseUp(v, 150, 120);
    ui::ProcessMessages();
    v->FastDrawTimerTick(v);
    ui::ProcessMessages();
    EXPECT_FALSE(v->FastDrawing);
    EXPECT_FALSE(v->FastDrawTimerRunning());
}

}  // namespace

namespace {

// Pixels of the rendered back buffer that are neither the white image nor the black line.
int CountBlendedPixels(TVantrelVect& v) {
    v.MarkBackBufferStale();
    v.PaintRect(plat::TRect{0, 0, v.ClientWidth(), v.ClientHeight()});
    TQXBitmap* buffer = v.BackBuffer();
    int blended = 0;
    for (int y = 0; y < 100; ++y) {
        const uint8_t* p = buffer->GetScanline(y);
        for (int x = 0; x < 120 * 3; ++x)
            if (p[x] != 0 && p[x] != 255) ++blended;
    }
    return blended;
}

}  // namespace

TEST(FastDrawing, HeldButtonDrawsAliasedAndTheTickAfterReleaseAntialiased) {
    // Antialiasing comes from GDI+, which the views' users load; without it every line is aliased.
    LoadGdiPlus();
    {
        plat::TForm form(nullptr, 0);
        TVantrelVect* v = MakeLineView(form, 120, 100);
        ui::ProcessMessages();
        EXPECT_GT(CountBlendedPixels(*v), 20);

        ui::MouseDown(v, 60, 80);
        v->Invalidate();
        ui::ProcessMessages();
        ASSERT_TRUE(v->FastDrawing);
        EXPECT_EQ(CountBlendedPixels(*v), 0);

        ui::MouseUp(v, 60, 80);
        ui::ProcessMessages();
        EXPECT_EQ(CountBlendedPixels(*v), 0);  // still fast until the timer ticks
        v->FastDrawTimerTick(v);
        ui::ProcessMessages();
        EXPECT_FALSE(v->FastDrawing);
        EXPECT_GT(CountBlendedPixels(*v), 20);
    }
    UnloadGdiPlus();
}
