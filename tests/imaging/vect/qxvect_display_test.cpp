// Fast drawing while the primary button is held: the paint with the button down starts it and its
// timer; ticks while the button is down keep it; the first tick after the release ends it.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;
namespace ui = plat::uitest;

namespace {

TEST(FastDrawing, HeldButtonStartsItAndOnlyTheTickAfterReleaseEndsIt) {
    plat::TForm form(nullptr, 0);
    form.SetBounds(10, 10, 300, 240);
    form.Show();
    auto* v = new TVantrelVect(&form);
    v->SetBorderStyle(plat::bsNone);
    v->SetParent(&form);
    v->SetBounds(0, 0, 200, 160);
    TQXBitmap& img = *v->GetCurrentQXBitmap();
    img.Allocate(120, 100, qx24RGB);
    for (int y = 0; y < 100; ++y) std::memset(img.GetScanline(y), 255, 120 * 3);
    TQXVObject& t = v->TemplateObject();
    t.Kind = okLine;
    t.PenColor = 0;
    t.PenWidth = 1;
    t.Flags |= ofVisible;
    t.Left = 5, t.Top = 7, t.Right = 110, t.Bottom = 63;  // oblique
    v->AddObjectFromRecord(t);
    v->Update();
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
