#include "ui_fixture.h"

#include "platform/winuser.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;
using namespace uitest_fixture;

TEST(UiSizes, SystemMetricsOfTheClassicDesktop)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), 17);
    EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CYEDGE), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_REMOTESESSION), 0);
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
}

// Client size of a 200 x 100 control per border and scroll bars.
TEST(UiSizes, ClientAreaPerBorderAndBar)
{
    struct Case {
        TBorderStyle border;
        bool ctl3D;
        int bar;  // -1 none, else SB_HORZ, SB_VERT or SB_BOTH
        int cw, ch;
    };
    const Case cases[] = {
        {bsNone, true, -1, 200, 100},    {bsSingle, true, -1, 196, 96},    {bsSingle, false, -1, 198, 98},
        {bsNone, true, SB_VERT, 183, 100}, {bsNone, true, SB_HORZ, 200, 83}, {bsNone, true, SB_BOTH, 183, 83},
        {bsSingle, true, SB_BOTH, 179, 79}, {bsSingle, false, SB_VERT, 181, 98},
    };
    auto form = ShownForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "border " << int(c.border) << " ctl3D " << c.ctl3D << " bar " << c.bar);
        auto* p = new TProbe(form.get(), c.border, c.ctl3D);
        p->SetParent(form.get());
        p->SetBounds(5, 5, 200, 100);
        p->sizes.clear();
        if (c.bar >= 0) {
            ShowScrollBar(p->Handle(), c.bar, 1);
            // WM_SIZE arrived inside the call with the new client size.
            ASSERT_FALSE(p->sizes.empty());
            EXPECT_EQ(p->sizes.back().cx, c.cw);
            EXPECT_EQ(p->sizes.back().cy, c.ch);
        }
        EXPECT_EQ(p->ClientWidth(), c.cw);
        EXPECT_EQ(p->ClientHeight(), c.ch);
        TRect r;
        GetClientRect(p->Handle(), &r);
        EXPECT_EQ(r, Rect(0, 0, c.cw, c.ch));
        delete p;
    }
}

TEST(UiSizes, BorderChangeRecreatesTheFrame)
{
    auto form = ShownForm();
    auto* p = new TProbe(form.get(), bsSingle);
    p->SetParent(form.get());
    p->SetBounds(0, 0, 50, 40);
    EXPECT_EQ(p->ClientWidth(), 46);
    p->sizes.clear();
    p->SetBorder(bsNone);
    EXPECT_EQ(p->ClientWidth(), 50);
    ASSERT_EQ(p->sizes.size(), 1u);
    EXPECT_EQ(p->sizes[0].cy, 40);
}

TEST(UiSizes, FormClientAreaPerBorderStyle)
{
    struct Case {
        TFormBorderStyle style;
        int cw, ch;
    };
    // The palette dialog's 520 x 199 has a 514 x 174 client.
    const Case cases[] = {{bsDialog, 514, 174}, {bsSingle, 514, 174}, {bsSizeable, 512, 172}, {bsNone, 520, 199}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        TForm f(nullptr, 0);
        f.SetBorderStyle(c.style);
        f.SetBounds(0, 0, 520, 199);
        EXPECT_EQ(f.ClientWidth(), c.cw);
        EXPECT_EQ(f.ClientHeight(), c.ch);
        // A form's window scroll bar takes its width from the client area too.
        ShowScrollBar(f.Handle(), SB_VERT, 1);
        EXPECT_EQ(f.ClientWidth(), c.cw - 17);
        EXPECT_EQ(f.ClientHeight(), c.ch);
    }
}

TEST(UiSizes, SetBoundsSendsSizeAtOnceAlsoWhenHidden)
{
    auto form = ShownForm();
    auto* p = new TProbe(form.get());
    p->SetParent(form.get());
    p->Hide();
    p->sizes.clear();
    p->SetBounds(0, 0, 70, 30);
    ASSERT_EQ(p->sizes.size(), 1u);
    EXPECT_EQ(p->sizes[0].cx, 70);
    EXPECT_EQ(p->sizes[0].cy, 30);
    // A move alone is no size change.
    p->SetBounds(5, 5, 70, 30);
    EXPECT_EQ(p->sizes.size(), 1u);
}

TEST(UiSizes, AlignInTheClassLibraryOrderHiddenTakeNoRoom)
{
    auto form = ShownForm();
    form->SetClientWidth(300);
    form->SetClientHeight(200);
    ASSERT_EQ(form->ClientWidth(), 300);
    auto make = [&](TAlign a, int w, int h) {
        auto* c = new TProbe(form.get());
        c->SetBounds(0, 0, w, h);
        c->SetParent(form.get());
        c->SetAlign(a);
        return c;
    };
    // Created in an order that is not the aligning order.
    TProbe* client = make(alClient, 10, 10);
    TProbe* right = make(alRight, 40, 10);
    TProbe* left = make(alLeft, 30, 10);
    TProbe* bottom = make(alBottom, 10, 20);
    TProbe* top = make(alTop, 10, 25);
    TProbe* hidden = make(alTop, 10, 50);
    hidden->Hide();
    EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 25));
    EXPECT_EQ(bottom->BoundsRect(), Rect(0, 180, 300, 200));
    EXPECT_EQ(left->BoundsRect(), Rect(0, 25, 30, 180));
    EXPECT_EQ(right->BoundsRect(), Rect(260, 25, 300, 180));
    EXPECT_EQ(client->BoundsRect(), Rect(30, 25, 260, 180));
    // Showing the hidden one takes its room; the client control shrinks, with WM_SIZE.
    client->sizes.clear();
    hidden->Show();
    EXPECT_EQ(client->BoundsRect(), Rect(30, 75, 260, 180));
    ASSERT_FALSE(client->sizes.empty());
    EXPECT_EQ(client->sizes.back().cy, 105);
}

TEST(UiSizes, FormAlignedToClientFillsTheWorkArea)
{
    TForm f(nullptr, 0);
    f.SetAlign(alClient);
    const TRect wa = WorkArea();
    EXPECT_EQ(f.BoundsRect(), wa);
}

}  // namespace
