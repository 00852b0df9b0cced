// The pieces a text editor takes from the layer: the caret, the one-line edit's undo and border,
// the font and colour dialogs through the responder, text on the clipboard as other programs
// see it, and the primary button's state during a drag.
#include "ui_fixture.h"

#include "platform/caret.h"
#include "platform/clipboard.h"
#include "platform/stdctrls.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace plat;
using namespace uitest_fixture;

struct UiCaret : ::testing::Test {
    void SetUp() override
    {
        form = ShownForm();
        probe = new TProbe(form.get());
        probe->SetParent(form.get());
        probe->SetBounds(10, 10, 60, 40);
        probe->onPaint = [](TCanvas& c) {
            c.Brush().SetColor(clWhite);
            c.FillRect(Rect(0, 0, 60, 40));
        };
        probe->Repaint();
        uitest::ProcessMessages();
    }
    void TearDown() override { DestroyCaret(); }
    COLORREF Pixel(int x, int y)
    {
        HDC dc = GetDC(probe->Handle());
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(probe->Handle(), dc);
        return c;
    }
    std::unique_ptr<TForm> form;
    TProbe* probe = nullptr;
};

TEST_F(UiCaret, ShownCaretInvertsItsLineAndBlinks)
{
    ASSERT_TRUE(CreateCaret(probe->Handle(), nullptr, 0, 12));
    TCaretInfo info = CaretInfo();
    EXPECT_EQ(info.Window, probe->Handle());
    EXPECT_EQ(info.Bounds, Rect(0, 0, 1, 12));  // width 0 is the border width
    EXPECT_FALSE(info.Visible);                 // created hidden
    SetCaretPos(5, 3);
    EXPECT_EQ(Pixel(5, 3), RGB(255, 255, 255));
    ShowCaret(probe->Handle());
    EXPECT_TRUE(CaretInfo().Drawn);
    EXPECT_EQ(Pixel(5, 3), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(5, 14), RGB(0, 0, 0));
    EXPECT_EQ(Pixel(5, 15), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(6, 3), RGB(255, 255, 255));
    EXPECT_EQ(GetCaretBlinkTime(), 530u);

    CaretBlink();  // off phase: the pixels as they were
    EXPECT_FALSE(CaretInfo().Drawn);
    EXPECT_EQ(Pixel(5, 3), RGB(255, 255, 255));
    CaretBlink();
    EXPECT_EQ(Pixel(5, 3), RGB(0, 0, 0));

    // Moving takes it off the old place.
    SetCaretPos(20, 3);
    EXPECT_EQ(Pixel(5, 3), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(20, 3), RGB(0, 0, 0));
    TPoint p;
    ASSERT_TRUE(GetCaretPos(&p));
    EXPECT_EQ(p, Point(20, 3));

    // Hidden twice needs two shows; a hidden caret does not blink.
    HideCaret(nullptr);
    HideCaret(nullptr);
    EXPECT_EQ(Pixel(20, 3), RGB(255, 255, 255));
    CaretBlink();
    EXPECT_EQ(Pixel(20, 3), RGB(255, 255, 255));
    ShowCaret(nullptr);
    EXPECT_FALSE(CaretInfo().Visible);
    ShowCaret(nullptr);
    EXPECT_EQ(Pixel(20, 3), RGB(0, 0, 0));

    // Painting the window over it does not leave inverted pixels behind.
    probe->Repaint();
    uitest::ProcessMessages();
    EXPECT_EQ(Pixel(20, 3), RGB(0, 0, 0));
    CaretBlink();
    EXPECT_EQ(Pixel(20, 3), RGB(255, 255, 255));

    CaretBlink();
    EXPECT_TRUE(DestroyCaret());
    EXPECT_EQ(Pixel(20, 3), RGB(255, 255, 255));
    EXPECT_EQ(CaretInfo().Window, nullptr);
    EXPECT_FALSE(DestroyCaret());
    EXPECT_FALSE(ShowCaret(nullptr));
}

TEST_F(UiCaret, OneCaretPerThreadAndOnlyForItsWindow)
{
    TProbe* other = new TProbe(form.get());
    other->SetParent(form.get());
    other->SetBounds(100, 10, 30, 30);
    ASSERT_TRUE(CreateCaret(probe->Handle(), nullptr, 2, 5));
    ShowCaret(nullptr);
    EXPECT_FALSE(HideCaret(other->Handle()));
    EXPECT_TRUE(CaretInfo().Visible);
    ASSERT_TRUE(CreateCaret(other->Handle(), nullptr, 2, 5));  // replaces the first one
    EXPECT_EQ(Pixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(CaretInfo().Window, other->Handle());
    EXPECT_FALSE(CreateCaret(nullptr, nullptr, 1, 1));

    // Its window going away takes the caret with it.
    delete other;
    EXPECT_EQ(CaretInfo().Window, nullptr);
    EXPECT_FALSE(DestroyCaret());
}

TEST(UiEdit, UndoBringsBackTheTextBeforeTheLastRunOfEdits)
{
    auto form = ShownForm();
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetText(u"Base");
    EXPECT_FALSE(edit->CanUndo());
    EXPECT_EQ(edit->Perform(WM_UNDO, 0, 0), 0);  // text set by the program: nothing to undo
    edit->SetFocus();
    uitest::PressKey(edit, VK_END);
    uitest::TypeText(edit, u"xy");
    ASSERT_EQ(edit->Text(), u"Basexy");
    EXPECT_TRUE(edit->CanUndo());
    EXPECT_EQ(edit->Perform(WM_UNDO, 0, 0), 1);
    EXPECT_EQ(edit->Text(), u"Base");
    edit->Perform(WM_UNDO, 0, 0);  // undoes the undo
    EXPECT_EQ(edit->Text(), u"Basexy");
    edit->Perform(WM_UNDO, 0, 0);
    uitest::PressKey(edit, VK_END);
    uitest::TypeText(edit, u"z");  // a new run starts from the undone text
    edit->Perform(WM_UNDO, 0, 0);
    EXPECT_EQ(edit->Text(), u"Base");
}

TEST(UiEdit, BorderFollowsBorderStyleAndCtl3D)
{
    auto form = ShownForm();
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(0, 0, 100, 24);
    struct Case {
        TBorderStyle border;
        bool ctl3D;
        int clientWidth;
    };
    for (const Case& c : {Case{bsSingle, true, 96}, Case{bsSingle, false, 98}, Case{bsNone, false, 100}}) {
        edit->SetBorderStyle(c.border);
        edit->SetCtl3D(c.ctl3D);
        EXPECT_EQ(edit->ClientWidth(), c.clientWidth) << int(c.border) << c.ctl3D;
    }
}

struct FontResponder : TScriptResponder {
    bool accept = true;
    WideString seenName;
    int seenHeight = 0;
    bool ChooseFont(TFont& f) override
    {
        calls.push_back("ChooseFont");
        seenName = f.Name();
        seenHeight = f.Height();
        if (!accept) return false;
        f.SetName(u"Liberation Serif");
        f.SetHeight(-20);
        f.SetStyle(fsBold | fsItalic);
        f.SetColor(clBlue);
        return true;
    }
};

TEST(UiDialogs, FontAndColourDialogsAskTheResponder)
{
    FontResponder r;
    ScopedResponder scope(&r);
    TFontDialog fd(nullptr);
    fd.Font().SetName(u"Liberation Sans");
    fd.Font().SetHeight(-13);
    ASSERT_TRUE(fd.Execute());
    EXPECT_EQ(r.seenName, u"Liberation Sans");
    EXPECT_EQ(r.seenHeight, -13);
    EXPECT_EQ(fd.Font().Name(), u"Liberation Serif");
    EXPECT_EQ(fd.Font().Height(), -20);
    EXPECT_EQ(fd.Font().Style(), fsBold | fsItalic);
    EXPECT_EQ(fd.Font().Color(), clBlue);

    r.accept = false;  // cancelled: nothing changes
    fd.Font().SetHeight(-9);
    EXPECT_FALSE(fd.Execute());
    EXPECT_EQ(fd.Font().Height(), -9);
    EXPECT_EQ(fd.Font().Name(), u"Liberation Serif");

    TColorDialog cd(nullptr);
    cd.SetColor(clGreen);
    ASSERT_TRUE(cd.Execute());
    EXPECT_EQ(cd.Color(), clRed);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"ChooseFont", "ChooseFont", "ChooseColor"}));
}

std::string ClipText(UINT format)
{
    std::string s;
    if (!OpenClipboard(nullptr)) return s;
    if (auto* g = static_cast<HGLOBAL>(GetClipboardData(format))) {
        const void* p = GlobalLock(g);
        s.assign(static_cast<const char*>(p), GlobalSize(g));
        GlobalUnlock(g);
    }
    CloseClipboard();
    return s;
}

TEST(UiClipboardText, OtherProgramsSeeLfAndUtf8WhileCfTextIs1252WithCrLf)
{
    // From another program: UTF-8 with LF; the euro sign is 0x80 in 1252, a CJK letter is not
    // held and becomes '?'.
    uitest::PutForeignText("caf\xc3\xa9\n\xe2\x82\xac 1\r\n\xe4\xb8\xad");
    EXPECT_EQ(ClipText(CF_TEXT), std::string("caf\xe9\r\n\x80 1\r\n?\0", 13));

    // To another program: CF_TEXT bytes in 1252 with CR LF.
    const std::string bytes("a\r\nb\x80\x93\0", 7);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(g), bytes.data(), bytes.size());
    GlobalUnlock(g);
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
    EXPECT_EQ(uitest::ForeignText(), "a\nb\xe2\x82\xac\xe2\x80\x9c");
    EXPECT_EQ(ClipText(CF_TEXT), bytes);  // this program's own block comes back to the byte
}

TEST(UiInputState, PrimaryButtonIsDownDuringADragOnly)
{
    auto form = ShownForm();
    auto* probe = new TProbe(form.get());
    probe->SetParent(form.get());
    probe->SetBounds(0, 0, 50, 50);
    std::vector<bool> seen;
    probe->OnMouseMove = [&](TObject*, TShiftState, int, int) { seen.push_back(IsPrimaryMouseButtonDown()); };
    uitest::MouseMove(probe, 1, 1);
    uitest::Drag(probe, Point(2, 2), Point(20, 20), 2);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(IsPrimaryMouseButtonDown());
    uitest::Drag(probe, Point(2, 2), Point(20, 20), 1, mbRight);
    EXPECT_EQ(seen.back(), false);
}

}  // namespace
