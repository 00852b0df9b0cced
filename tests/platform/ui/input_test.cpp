#include "ui_fixture.h"

#include "platform/winuser.h"

#include <gtest/gtest.h>

namespace {

using namespace plat;
using namespace uitest_fixture;

struct UiInput : ::testing::Test {
    void SetUp() override
    {
        form = ShownForm();
        probe = new TProbe(form.get(), bsSingle);
        probe->SetParent(form.get());
        probe->SetBounds(10, 10, 100, 80);
        probe->SetTabStop(true);
        probe->SetFocus();
    }
    std::unique_ptr<TForm> form;
    TProbe* probe = nullptr;
};

TEST_F(UiInput, ClickAndDoubleClickArriveInTheLibrarysOrder)
{
    uitest::Click(probe, 7, 9);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"MouseDown 7,9", "Click", "MouseUp 7,9"}));
    probe->log.clear();
    uitest::DoubleClick(probe, 3, 4);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"MouseDown 3,4", "Click", "MouseUp 3,4", "DblClick",
                                                    "MouseDown+double 3,4", "MouseUp 3,4"}));
    // Released outside the client area: no click.
    probe->log.clear();
    uitest::MouseDown(probe, 5, 5);
    uitest::MouseUp(probe, 500, 5);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"MouseDown 5,5", "MouseUp 500,5"}));
}

// While a button is held the control has the capture, and the key state says the button is
// down; the cursor position is the last one dispatched.
TEST_F(UiInput, RightClickAsksForTheContextMenu)
{
    TPoint at;
    int asked = 0;
    probe->OnContextPopup = [&](TObject*, TPoint p, bool& handled) {
        ++asked;
        at = p;
        handled = true;
    };
    uitest::Click(probe, 12, 14, mbRight);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(at, Point(12, 14));
    EXPECT_EQ(probe->log, (std::vector<std::string>{"MouseDown 12,14 right", "MouseUp 12,14"}));
}

TEST_F(UiInput, CaptureAndButtonStateWhileHeld)
{
    HWND captured = nullptr;
    bool leftDown = false, shiftDown = false;
    TPoint cursor;
    probe->OnMouseMove = [&](TObject*, TShiftState s, int, int) {
        captured = GetCapture();
        leftDown = GetKeyState(VK_LBUTTON) < 0 && (s & ssLeft);
        shiftDown = GetKeyState(VK_SHIFT) < 0 && (s & ssShift);
        GetCursorPos(&cursor);
    };
    uitest::Drag(probe, Point(5, 5), Point(40, 30), 3, mbLeft, ssShift);
    EXPECT_EQ(captured, probe->Handle());
    EXPECT_TRUE(leftDown);
    EXPECT_TRUE(shiftDown);
    EXPECT_EQ(cursor, probe->ClientToScreen(Point(40, 30)));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
}

TEST_F(UiInput, WheelGoesIn120PerNotchAccumulatingFinerDeltas)
{
    std::vector<int> deltas;
    TPoint at;
    probe->OnMouseWheel = [&](TObject*, TShiftState, int d, TPoint p, bool& handled) {
        deltas.push_back(d);
        at = p;
        handled = true;
    };
    uitest::Wheel(probe, 10, 12, 240);
    uitest::Wheel(probe, 10, 12, -120);
    for (int i = 0; i < 4; ++i) uitest::Wheel(probe, 10, 12, 30);  // a fine-grained device
    EXPECT_EQ(deltas, (std::vector<int>{240, -120, 120}));
    EXPECT_EQ(at, probe->ClientToScreen(Point(10, 12)));  // screen coordinates, as the message
}

TEST_F(UiInput, KeysGoThroughTheControlThenTheDialogKeysThenKeyDownAndKeyPress)
{
    uitest::PressKey(probe, 'A');
    EXPECT_EQ(probe->log, (std::vector<std::string>{"CN_KEYDOWN", "KeyDown 65", "KeyPress 97"}));
    // A special key the control does not want goes to the form's dialog keys first; nobody
    // takes Return here, so it still reaches KeyDown.
    probe->log.clear();
    uitest::PressKey(probe, VK_RETURN);
    EXPECT_EQ(probe->log,
              (std::vector<std::string>{"CN_KEYDOWN", "CM_WANTSPECIALKEY", "KeyDown 13", "KeyPress 13"}));
    // A default button takes Return: the control sees no KeyDown.
    auto* ok = new TTestButton(form.get());
    ok->SetParent(form.get());
    ok->Default = true;
    probe->log.clear();
    uitest::PressKey(probe, VK_RETURN);
    EXPECT_EQ(probe->log, (std::vector<std::string>{"CN_KEYDOWN", "CM_WANTSPECIALKEY"}));
    EXPECT_EQ(ok->clicks, 1);
    // Unless the control wants the key itself.
    probe->wantSpecial = true;
    probe->log.clear();
    uitest::PressKey(probe, VK_RETURN);
    EXPECT_EQ(ok->clicks, 1);
    EXPECT_EQ(probe->log.back(), "KeyPress 13");
}

TEST_F(UiInput, TypedTextArrivesAsKeyPresses)
{
    std::u16string typed;
    probe->OnKeyPress = [&](TObject*, char16_t& k) { typed += k; };
    uitest::TypeText(probe, u"Ab 9\u00e9");
    EXPECT_EQ(typed, u"Ab 9\u00e9");
}

TEST_F(UiInput, KeyStateFollowsDispatchedKeys)
{
    bool ctrlInside = false;
    probe->OnKeyDown = [&](TObject*, WORD&, TShiftState s) { ctrlInside = GetKeyState(VK_CONTROL) < 0 && (s & ssCtrl); };
    uitest::KeyDown(probe, 'C', ssCtrl);
    EXPECT_TRUE(ctrlInside);
    EXPECT_LT(GetKeyState('C'), 0);
    uitest::KeyUp(probe, 'C');
    EXPECT_GE(GetKeyState('C'), 0);
    EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
}

TEST_F(UiInput, NamedCursorsComeFromTheRegistry)
{
    const uint32_t pixels[4] = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    RegisterCursor(u"MANO", 2, 2, pixels, 1, 1);
    HCURSOR hand = LoadCursorW(HInstance(), u"MANO");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(CursorName(hand), u"MANO");
    EXPECT_EQ(LoadCursorW(HInstance(), u"1804"), nullptr);
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    Screen()->SetCursors(1782, hand);
    EXPECT_EQ(Screen()->Cursors(1782), hand);
    probe->SetCursor(1782);
    HCURSOR old = SetCursor(hand);
    EXPECT_EQ(GetCursor(), hand);
    SetCursor(old);
}

}  // namespace
