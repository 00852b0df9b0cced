// The status bar and the panel: panel boxes and bevels, owner-drawn panels painted by the program
// with a control placed over them (the progress bar of the main window), as the screen shows it.
#include "platform/comctrls.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace uitest_fixture;

namespace {

uint32_t Rgb(TColor c)
{
    const COLORREF r = ColorToRGB(c);
    return (static_cast<uint32_t>(GetRValue(r)) << 16) | (static_cast<uint32_t>(GetGValue(r)) << 8) | GetBValue(r);
}

TEST(StatusBar, OwnerDrawnPanelIsPaintedByTheProgramAndHostsAControl)
{
    auto form = ShownForm(500, 200);
    auto* bar = new TStatusBar(form.get());
    bar->SetParent(form.get());
    for (int w : {200, 200, 50}) bar->Panels().Add()->SetWidth(w);
    bar->Panels()[0]->SetText(u"File Count: 0");
    bar->Panels()[2]->SetStyle(psOwnerDraw);
    auto* progress = new TProgressBar(form.get());
    progress->SetParent(bar);
    progress->Hide();
    int draws = 0;
    TRect drawn;
    bar->OnDrawPanel = [&](TStatusBar* sb, TStatusPanel* panel, const TRect& r) {
        ASSERT_EQ(panel->Index(), 2);
        ++draws;
        drawn = r;
        sb->Canvas().Brush().SetColor(clRed);
        sb->Canvas().FillRect(r);
        // As the main window does: the progress bar fills the panel less 15 pixels.
        progress->SetBounds(r.Left, r.Top, r.Right - r.Left - 15, r.Bottom - r.Top);
    };
    uitest::ProcessMessages();

    // Aligned along the bottom of the client area, 19 pixels high.
    EXPECT_EQ(bar->Height(), 19);
    EXPECT_EQ(bar->Top(), form->ClientHeight() - 19);
    EXPECT_EQ(bar->Width(), form->ClientWidth());
    ASSERT_GE(draws, 1);
    // The last panel runs on to the bar's right end.
    const int right = bar->ClientWidth() - 3;
    ASSERT_GT(right, 447);
    EXPECT_EQ(drawn, Rect(401, 3, right, 18));
    EXPECT_EQ(bar->PanelRect(2), drawn);
    EXPECT_EQ(progress->BoundsRect(), Rect(401, 3, right - 15, 18));

    const uitest::TShot shot = uitest::GrabClientArea(bar);
    ASSERT_EQ(shot.Width, bar->Width());
    // Inside the owner-drawn box: the program's red; its sunken bevel around it; between the
    // panels the bar's face.
    EXPECT_EQ(shot.At(440, 10), 0xFF0000u);
    EXPECT_EQ(shot.At(400, 2), Rgb(clBtnShadow));     // top-left of the bevel
    EXPECT_EQ(shot.At(400, 10), Rgb(clBtnShadow));
    EXPECT_EQ(shot.At(right, 10), Rgb(clBtnHighlight)); // right side
    EXPECT_EQ(shot.At(420, 18), Rgb(clBtnHighlight));   // bottom
    EXPECT_EQ(shot.At(right + 1, 10), Rgb(clBtnFace));
    EXPECT_EQ(shot.At(199, 10), Rgb(clBtnFace));
    EXPECT_EQ(shot.At(420, 1), Rgb(clBtnFace));

    // A changed text repaints the bar, and the owner-drawn panel again.
    const int before = draws;
    bar->Panels()[1]->SetText(u"Status: Ready");
    uitest::ProcessMessages();
    EXPECT_GT(draws, before);
    EXPECT_EQ(bar->Panels()[1]->Text(), u"Status: Ready");
}

TEST(ProgressBar, PositionStaysWithinTheRange)
{
    auto form = ShownForm();
    auto* p = new TProgressBar(form.get());
    p->SetParent(form.get());
    p->SetMin(0);
    p->SetMax(13);
    p->SetPosition(1);
    p->StepBy(1);
    EXPECT_EQ(p->Position(), 2);
    p->SetPosition(20);
    EXPECT_EQ(p->Position(), 13);
    p->SetPosition(-1);
    EXPECT_EQ(p->Position(), 0);
    p->SetPosition(10);
    p->SetMax(5);  // a smaller range pulls the position in
    EXPECT_EQ(p->Position(), 5);
}

}  // namespace

namespace {

TEST(Panel, BevelsAroundItsColour)
{
    auto form = ShownForm();
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(10, 10, 40, 30);
    panel->SetColor(clWhite);
    panel->SetBevelOuter(bvRaised);
    panel->SetBevelInner(bvLowered);
    auto* flat = new TPanel(form.get());
    flat->SetParent(form.get());
    flat->SetBounds(60, 10, 40, 30);
    flat->SetColor(clWhite);
    flat->SetBevelOuter(bvNone);
    uitest::ProcessMessages();

    const uitest::TShot s = uitest::GrabClientArea(panel);
    EXPECT_EQ(s.At(0, 0), Rgb(clBtnHighlight));   // raised: light above and left
    EXPECT_EQ(s.At(39, 15), Rgb(clBtnShadow));    // dark right and below
    EXPECT_EQ(s.At(20, 29), Rgb(clBtnShadow));
    EXPECT_EQ(s.At(1, 15), Rgb(clBtnShadow));     // lowered inside it: dark above and left
    EXPECT_EQ(s.At(38, 15), Rgb(clBtnHighlight));
    EXPECT_EQ(s.At(2, 2), 0xFFFFFFu);
    const uitest::TShot f = uitest::GrabClientArea(flat);
    EXPECT_EQ(f.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(f.At(39, 29), 0xFFFFFFu);
}

}  // namespace
