#include "ui_fixture.h"

#include "platform/winuser.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;
using namespace uitest_fixture;

struct UiScrollBars : ::testing::Test {
    void SetUp() override
    {
        form = ShownForm();
        probe = new TProbe(form.get(), bsSingle);
        probe->SetParent(form.get());
        probe->SetBounds(0, 0, 200, 150);
        h = probe->Handle();
    }
    int Set(UINT mask, int mn, int mx, UINT page, int pos, int bar = SB_VERT)
    {
        SCROLLINFO si;
        si.fMask = mask;
        si.nMin = mn;
        si.nMax = mx;
        si.nPage = page;
        si.nPos = pos;
        return SetScrollInfo(h, bar, &si, 1);
    }
    SCROLLINFO Get(int bar = SB_VERT)
    {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        GetScrollInfo(h, bar, &si);
        return si;
    }
    std::unique_ptr<TForm> form;
    TProbe* probe = nullptr;
    HWND h = nullptr;
};

TEST_F(UiScrollBars, SetScrollInfoRules)
{
    struct Case {
        const char* what;
        UINT mask;
        int mn, mx;
        UINT page;
        int pos;
        int wantPos;
        UINT wantPage;
        bool shown;
    };
    const Case cases[] = {
        {"scrollable range shows the bar", SIF_ALL, 0, 99, 10, 5, 5, 10, true},
        {"position clamped to max - (page - 1)", SIF_POS, 0, 0, 0, 500, 90, 10, true},
        {"negative position clamped to min", SIF_POS, 0, 0, 0, -4, 0, 10, true},
        {"page covering the range hides it", SIF_PAGE, 0, 0, 100, 0, 0, 100, false},
        {"page beyond the range is cut to its size", SIF_PAGE, 0, 0, 500, 0, 0, 100, false},
        {"range again scrollable shows it", SIF_RANGE | SIF_PAGE, 10, 209, 50, 0, 10, 50, true},
        {"page 0 scrolls over the whole range", SIF_PAGE | SIF_POS, 0, 0, 0, 500, 209, 0, true},
        {"empty range hides it", SIF_RANGE, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int ret = Set(c.mask, c.mn, c.mx, c.page, c.pos);
        const SCROLLINFO si = Get();
        EXPECT_EQ(ret, c.wantPos);
        EXPECT_EQ(si.nPos, c.wantPos);
        EXPECT_EQ(si.nPage, c.wantPage);
        EXPECT_EQ(ScrollBarVisible(h, SB_VERT), c.shown);
    }
}

TEST_F(UiScrollBars, DisableNoScrollKeepsAShownBar)
{
    Set(SIF_ALL, 0, 99, 10, 0);
    ASSERT_TRUE(ScrollBarVisible(h, SB_VERT));
    const int width = probe->ClientWidth();
    Set(SIF_PAGE | SIF_DISABLENOSCROLL, 0, 0, 200, 0);
    EXPECT_TRUE(ScrollBarVisible(h, SB_VERT));
    EXPECT_EQ(probe->ClientWidth(), width);
    // Without the flag it goes, and the client area grows by the bar's width.
    Set(SIF_PAGE, 0, 0, 200, 0);
    EXPECT_FALSE(ScrollBarVisible(h, SB_VERT));
    EXPECT_EQ(probe->ClientWidth(), width + 17);
}

TEST_F(UiScrollBars, ShowingABarSendsSizeBeforeReturning)
{
    probe->sizes.clear();
    Set(SIF_ALL, 0, 999, 100, 0, SB_HORZ);
    ASSERT_EQ(probe->sizes.size(), 1u);
    EXPECT_EQ(probe->sizes[0].cx, 196);
    EXPECT_EQ(probe->sizes[0].cy, 146 - 17);
    // Setting the same again changes nothing and sends nothing.
    Set(SIF_ALL, 0, 999, 100, 50, SB_HORZ);
    EXPECT_EQ(probe->sizes.size(), 1u);
}

TEST_F(UiScrollBars, FlatCallsActOnTheSameBars)
{
    InitializeFlatSB(h);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMax = 49;
    si.nPage = 10;
    si.nPos = 7;
    FlatSB_SetScrollInfo(h, SB_HORZ, &si, 1);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), 7);
    EXPECT_TRUE(ScrollBarVisible(h, SB_HORZ));
    SetScrollPos(h, SB_HORZ, 12, 1);
    EXPECT_EQ(FlatSB_GetScrollPos(h, SB_HORZ), 12);
    FlatSB_ShowScrollBar(h, SB_HORZ, 0);
    EXPECT_FALSE(ScrollBarVisible(h, SB_HORZ));
}

// A click on the bar only sends the message: the position stays until the program sets it.
TEST_F(UiScrollBars, ScrollActionsSendMessagesAndNeverMoveTheBar)
{
    Set(SIF_ALL, 0, 99, 10, 40);
    for (int code : {SB_LINEDOWN, SB_LINEUP, SB_PAGEDOWN, SB_PAGEUP}) {
        SCOPED_TRACE(code);
        probe->messages.clear();
        uitest::ScrollBarClick(probe, SB_VERT, code);
        uitest::ProcessMessages();
        ASSERT_EQ(probe->messages.size(), 2u);
        EXPECT_EQ(probe->messages[0].Msg, WM_VSCROLL);
        EXPECT_EQ(LOWORD(probe->messages[0].WParam), code);
        EXPECT_EQ(LOWORD(probe->messages[1].WParam), SB_ENDSCROLL);
        EXPECT_EQ(GetScrollPos(h, SB_VERT), 40);
    }
    // The program answering with its own position moves the bar there.
    probe->onMessage = [&](TMessage& m) {
        if (m.Msg == WM_VSCROLL && LOWORD(m.WParam) == SB_LINEDOWN) SetScrollPos(h, SB_VERT, 77, 1);
    };
    uitest::ScrollBarClick(probe, SB_VERT, SB_LINEDOWN);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 77);
}

TEST_F(UiScrollBars, ThumbDragTracksThenPositionsThenEnds)
{
    Set(SIF_ALL, 0, 99, 10, 0);
    SCROLLINFO during;
    probe->onMessage = [&](TMessage& m) {
        if (m.Msg == WM_VSCROLL && LOWORD(m.WParam) == SB_THUMBTRACK) {
            during.fMask = SIF_POS | SIF_TRACKPOS;
            GetScrollInfo(h, SB_VERT, &during);
        }
    };
    probe->messages.clear();
    uitest::DragScrollThumb(probe, SB_VERT, {20, 35});
    uitest::ProcessMessages();
    std::vector<std::pair<int, int>> got;
    for (const TMessage& m : probe->messages) got.emplace_back(LOWORD(m.WParam), HIWORD(m.WParam));
    const std::vector<std::pair<int, int>> want = {
        {SB_THUMBTRACK, 20}, {SB_THUMBTRACK, 35}, {SB_THUMBPOSITION, 35}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(during.nTrackPos, 35);
    EXPECT_EQ(during.nPos, 0);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
}

}  // namespace
