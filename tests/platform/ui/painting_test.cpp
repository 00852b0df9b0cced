#include "ui_fixture.h"

#include "platform/winuser.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;
using namespace uitest_fixture;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

struct UiPainting : ::testing::Test {
    void SetUp() override
    {
        form = ShownForm();
        probe = new TProbe(form.get(), bsSingle);
        probe->SetParent(form.get());
        probe->SetBounds(10, 10, 64, 48);
        probe->onPaint = [](TCanvas& c) {
            c.Brush().SetColor(clWhite);
            c.FillRect(Rect(0, 0, 1000, 1000));
        };
        uitest::ProcessMessages();
    }
    std::unique_ptr<TForm> form;
    TProbe* probe = nullptr;
};

// Drawing outside WM_PAINT shows without any further call, and only where it was drawn.
TEST_F(UiPainting, DrawingAtOnceIsShown)
{
    ASSERT_EQ(uitest::GrabClientArea(probe).At(30, 20), kWhite);
    const int paints = probe->paints;
    TCanvas& c = probe->Canvas();
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(2, 3, 12, 9));
    c.SetPixels(40, 30, clBlue);
    const uitest::TShot shot = uitest::GrabClientArea(probe);
    ASSERT_EQ(shot.Width, 60);
    ASSERT_EQ(shot.Height, 44);
    EXPECT_EQ(shot.At(2, 3), kRed);
    EXPECT_EQ(shot.At(11, 8), kRed);
    EXPECT_EQ(shot.At(12, 8), kWhite);
    EXPECT_EQ(shot.At(40, 30), kBlue);
    EXPECT_EQ(probe->paints, paints);  // no WM_PAINT was needed
    // GetDC on the window draws on the same surface.
    HDC dc = GetDC(probe->Handle());
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    const TRect r = Rect(50, 0, 60, 5);
    FillRect(dc, &r, blue);
    DeleteObject(blue);
    ReleaseDC(probe->Handle(), dc);
    EXPECT_EQ(uitest::GrabClientArea(probe).At(55, 2), kBlue);
    // The client edge around it is the frame's, not the surface's.
    const uitest::TShot whole = uitest::GrabWindow(probe);
    EXPECT_EQ(whole.Width, 64);
    EXPECT_EQ(whole.At(2 + 2, 3 + 2), kRed);
    EXPECT_NE(whole.At(0, 0), kWhite);
}

TEST_F(UiPainting, XorTwiceRestores)
{
    TCanvas& c = probe->Canvas();
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(0, 0, 30, 44));
    const uitest::TShot before = uitest::GrabClientArea(probe);
    c.Pen().SetMode(pmXor);
    c.Pen().SetColor(clWhite);
    c.MoveTo(0, 5);
    c.LineTo(60, 40);
    const uitest::TShot once = uitest::GrabClientArea(probe);
    EXPECT_NE(once.Pixels, before.Pixels);
    EXPECT_EQ(once.At(0, 5), 0x00FFFF);  // red ^ white
    c.MoveTo(0, 5);
    c.LineTo(60, 40);
    EXPECT_EQ(uitest::GrabClientArea(probe).Pixels, before.Pixels);
}

// WM_PAINT comes once for the invalid region, after the posted messages, with ClipRect its box.
TEST_F(UiPainting, InvalidRegionPaintsOnceWithItsBox)
{
    const int paints = probe->paints;
    std::vector<std::string> order;
    probe->onMessage = [&](TMessage& m) {
        if (m.Msg == WM_PAINT) order.push_back("paint");
        if (m.Msg == 8024) order.push_back("posted");
    };
    const TRect a = Rect(1, 1, 5, 5), b = Rect(20, 10, 30, 12);
    InvalidateRect(probe->Handle(), &a, 0);
    InvalidateRect(probe->Handle(), &b, 0);
    PostMessage(probe->Handle(), 8024, 0, 0);
    uitest::ProcessMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "paint"}));
    EXPECT_EQ(probe->paints, paints + 1);
    EXPECT_EQ(probe->lastClip, Rect(1, 1, 30, 12));
    // Validated before the loop ran: no paint.
    InvalidateRect(probe->Handle(), nullptr, 0);
    ValidateRect(probe->Handle(), nullptr);
    uitest::ProcessMessages();
    EXPECT_EQ(probe->paints, paints + 1);
    // UpdateWindow paints at once.
    InvalidateRect(probe->Handle(), &a, 0);
    UpdateWindow(probe->Handle());
    EXPECT_EQ(probe->paints, paints + 2);
}

// Paint draws only inside the invalid region even when it fills everything.
TEST_F(UiPainting, PaintIsClippedToTheInvalidRegion)
{
    probe->onPaint = [](TCanvas& c) {
        c.Brush().SetColor(clBlue);
        c.FillRect(Rect(0, 0, 1000, 1000));
    };
    const TRect r = Rect(10, 10, 20, 20);
    InvalidateRect(probe->Handle(), &r, 0);
    const uitest::TShot shot = uitest::GrabClientArea(probe);
    EXPECT_EQ(shot.At(10, 10), kBlue);
    EXPECT_EQ(shot.At(19, 19), kBlue);
    EXPECT_EQ(shot.At(20, 20), kWhite);
    EXPECT_EQ(shot.At(5, 5), kWhite);
}

TEST_F(UiPainting, ResizeKeepsPixelsAndInvalidatesTheNewArea)
{
    TCanvas& c = probe->Canvas();
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(0, 0, 60, 44));
    uitest::ProcessMessages();
    TRect invalid;
    probe->onMessage = [&](TMessage& m) {
        if (m.Msg == WM_PAINT) GetUpdateRect(probe->Handle(), &invalid, 0);
    };
    probe->onPaint = nullptr;
    probe->SetBounds(10, 10, 84, 48);
    const uitest::TShot shot = uitest::GrabClientArea(probe);
    EXPECT_EQ(shot.Width, 80);
    EXPECT_EQ(shot.At(59, 43), kRed);
    EXPECT_EQ(invalid, Rect(60, 0, 80, 44));
}

TEST_F(UiPainting, ScrollWindowMovesPixelsAndInvalidatesTheUncovered)
{
    TCanvas& c = probe->Canvas();
    c.SetPixels(10, 10, clRed);
    uitest::ProcessMessages();
    TRect invalid;
    probe->onMessage = [&](TMessage& m) {
        if (m.Msg == WM_PAINT) GetUpdateRect(probe->Handle(), &invalid, 0);
    };
    probe->onPaint = nullptr;
    ScrollWindow(probe->Handle(), 5, 0, nullptr, nullptr);
    const uitest::TShot shot = uitest::GrabClientArea(probe);
    EXPECT_EQ(shot.At(15, 10), kRed);
    EXPECT_EQ(invalid, Rect(0, 0, 5, 44));
}

// A paint that throws is reported; the window keeps painting afterwards.
TEST_F(UiPainting, ExceptionInPaintIsReportedAndPaintingGoesOn)
{
    int reported = 0;
    Application()->OnException = [&](TObject*, std::exception_ptr) { ++reported; };
    probe->onPaint = [](TCanvas&) { throw EInvalidGraphic("bad picture"); };
    InvalidateRect(probe->Handle(), nullptr, 0);
    uitest::ProcessMessages();
    EXPECT_EQ(reported, 1);
    probe->onPaint = [](TCanvas& c) {
        c.Brush().SetColor(clBlue);
        c.FillRect(Rect(0, 0, 1000, 1000));
    };
    InvalidateRect(probe->Handle(), nullptr, 0);
    EXPECT_EQ(uitest::GrabClientArea(probe).At(1, 1), kBlue);
    Application()->OnException = nullptr;
}

// A hidden window is not painted (a view used only to decode never renders); showing it brings
// the paint of what became invalid meanwhile.
TEST_F(UiPainting, HiddenWindowsPaintWhenShown)
{
    const int paints = probe->paints;
    probe->Hide();
    InvalidateRect(probe->Handle(), nullptr, 0);
    UpdateWindow(probe->Handle());
    uitest::ProcessMessages();
    EXPECT_EQ(probe->paints, paints);
    probe->Show();
    uitest::ProcessMessages();
    EXPECT_EQ(probe->paints, paints + 1);
    // The same for the controls of a form shown later.
    TForm later(nullptr, 0);
    auto* p = new TProbe(&later);
    p->SetParent(&later);
    p->SetBounds(0, 0, 20, 20);
    uitest::ProcessMessages();
    EXPECT_EQ(p->paints, 0);
    later.Show();
    uitest::ProcessMessages();
    EXPECT_EQ(p->paints, 1);
}

}  // namespace
