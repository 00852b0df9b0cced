// Buttons, edit, popup menus, tool bar drop-downs and ShellExecuteW, driven as a person would
// and answered by a scripted responder.
#include "platform/comctrls.h"
#include "platform/imglist.h"
#include "platform/stdctrls.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace plat;
using namespace uitest_fixture;

namespace {

// Records the entries of each popup and answers with the entry of a chosen caption.
class MenuResponder : public TScriptResponder {
public:
    std::vector<std::vector<TPopupEntry>> popups;
    std::vector<TPoint> points;
    WideString choose;
    std::vector<std::u16string> shell;
    int TrackPopup(const std::vector<TPopupEntry>& entries, TPoint at) override
    {
        popups.push_back(entries);
        points.push_back(at);
        for (size_t i = 0; i < entries.size(); ++i)
            if (PopupEntryPath(entries, i) == choose) return static_cast<int>(i);
        return -1;
    }
    bool ShellExecute(const WideString& op, const WideString& file, const WideString&, const WideString&) override
    {
        shell.push_back(op + u" " + file);
        return true;
    }
};

TEST(Buttons, ModalResultDialogKeysAndExceptionsInOnClick)
{
    TScriptResponder responder;
    ScopedResponder scope(&responder);
    TForm dialog(nullptr, 0);
    dialog.SetBounds(0, 0, 320, 150);
    auto* ok = new TBitBtn(&dialog);
    ok->SetParent(&dialog);
    ok->SetCaption(u"Ok");
    auto* cancel = new TBitBtn(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetKind(bkCancel);
    cancel->SetLeft(100);
    auto* edit = new TEdit(&dialog);
    edit->SetParent(&dialog);
    edit->SetTop(40);
    int okClicks = 0;
    ok->OnClick = [&](TObject*) {
        if (++okClicks == 1) throw std::runtime_error("Password is not correct");
        dialog.SetModalResult(mrOk);
    };
    EXPECT_EQ(cancel->Caption(), u"Cancel");
    EXPECT_EQ(cancel->ModalResult(), mrCancel);

    // A click on the button that throws: the error box, and the dialog stays; the second click
    // closes it.
    responder.modal = [&](TForm*) {
        uitest::Click(ok, 5, 5);
        EXPECT_EQ(dialog.ModalResult(), mrNone);
        uitest::Click(ok, 5, 5);
    };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_EQ(okClicks, 2);
    EXPECT_EQ(responder.calls, (std::vector<std::string>{"ModalShown", "ErrorBox Password is not correct."}));

    // Escape in the edit field clicks the Cancel button; Return the default one.
    responder.modal = [&](TForm*) {
        edit->SetFocus();
        uitest::PressKey(edit, VK_ESCAPE);
    };
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    ok->OnClick = nullptr;
    responder.modal = [&](TForm*) {
        edit->SetFocus();
        uitest::PressKey(edit, VK_RETURN);
    };
    EXPECT_EQ(dialog.ShowModal(), mrOk);
}

TEST(Edit, TypedAndSetTextBothReportChanges)
{
    auto form = ShownForm();
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    std::vector<WideString> seen;
    edit->OnChange = [&](TObject*) { seen.push_back(edit->Text()); };
    edit->SetText(u"/tmp/a.pdf");
    edit->SetFocus();
    edit->SelectAll();
    uitest::TypeText(edit, u"pw");
    EXPECT_EQ(edit->Text(), u"pw");
    EXPECT_EQ(seen, (std::vector<WideString>{u"/tmp/a.pdf", u"p", u"pw"}));
}

TEST(PopupMenu, EntriesGoToTheResponderAndTheChosenOneClicks)
{
    MenuResponder responder;
    ScopedResponder scope(&responder);
    TPopupMenu menu(nullptr);
    std::vector<std::string> clicked;
    auto add = [&](const char16_t* caption) {
        return menu.AddItem(caption, [&, caption](TObject*) { clicked.emplace_back(caption, caption + std::char_traits<char16_t>::length(caption)); });
    };
    TMenuItem* extract = add(u"Extract");
    extract->SetDefault(true);
    add(u"-");
    TMenuItem* open = add(u"Open");
    add(u"-");
    add(u"Remove");
    auto* saveAs = new TMenuItem(nullptr);
    saveAs->SetCaption(u"Save Selected As");
    menu.Items().Add(saveAs);
    for (const char16_t* c : {u"Original", u"JPEG"}) {
        auto* sub = new TMenuItem(nullptr);
        sub->SetCaption(c);
        sub->OnClick = [&, c](TObject*) { clicked.emplace_back(c, c + std::char_traits<char16_t>::length(c)); };
        saveAs->Add(sub);
    }
    menu.OnPopup = [&](TObject*) { open->SetEnabled(false); };

    responder.choose = u"Remove";
    menu.Popup(30, 40);
    ASSERT_EQ(responder.popups.size(), 1u);
    const auto& e = responder.popups[0];
    // The submenu's entry, then its entries one level deeper.
    const struct {
        const char16_t* caption;
        int level;
        bool subMenu;
    } shape[] = {{u"Extract", 0, false}, {u"-", 0, false},        {u"Open", 0, false},
                 {u"-", 0, false},       {u"Remove", 0, false},   {u"Save Selected As", 0, true},
                 {u"Original", 1, false}, {u"JPEG", 1, false}};
    ASSERT_EQ(e.size(), std::size(shape));
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].Caption, shape[i].caption) << i;
        EXPECT_EQ(e[i].Level, shape[i].level) << i;
        EXPECT_EQ(e[i].SubMenu, shape[i].subMenu) << i;
    }
    EXPECT_TRUE(e[0].Default);
    EXPECT_FALSE(e[2].Enabled);  // OnPopup ran first
    EXPECT_EQ(PopupEntryPath(e, 7), u"Save Selected As > JPEG");
    EXPECT_EQ(PopupEntryPath(e, 4), u"Remove");
    EXPECT_EQ(responder.points[0], (TPoint{30, 40}));
    EXPECT_EQ(clicked, std::vector<std::string>{"Remove"});

    // A submenu's entry; the submenu's own entry, a disabled entry and a dismissed menu click
    // nothing.
    saveAs->OnClick = [&](TObject*) { clicked.emplace_back("Save Selected As"); };
    for (const char16_t* choice : {u"Save Selected As > JPEG", u"Save Selected As", u"Open", u"nothing"}) {
        responder.choose = choice;
        menu.Popup(0, 0);
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"Remove", "JPEG"}));

    // A disabled submenu disables what is in it.
    saveAs->SetEnabled(false);
    responder.choose = u"Save Selected As > Original";
    menu.Popup(0, 0);
    EXPECT_FALSE(responder.popups.back()[6].Enabled);
    EXPECT_EQ(clicked.size(), 2u);

    // ShellExecuteW goes to the responder too ("Open" of the file list).
    EXPECT_GT(ShellExecuteW(nullptr, u"open", u"/tmp/report.pdf", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_EQ(responder.shell, std::vector<std::u16string>{u"open /tmp/report.pdf"});
}

TEST(PopupMenu, TheScreensMenuOpensSubmenusAndClosesThemByKeys)
{
    auto entry = [](const char16_t* caption, int level = 0, bool subMenu = false) {
        TPopupEntry e;
        e.Caption = caption;
        e.Level = level;
        e.SubMenu = subMenu;
        return e;
    };
    const std::vector<TPopupEntry> entries = {
        entry(u"Open"),        entry(u"-"),       entry(u"Save As", 0, true), entry(u"Original", 1),
        entry(u"-", 1),        entry(u"PNG", 1),  entry(u"GIF", 1),           entry(u"Delete"),
    };
    const std::u16string top, sub = u"Save As";
    const struct {
        const char* name;
        std::vector<WORD> keys;
        int chosen;
        std::vector<std::u16string> menus;  // the menu each key went to
    } cases[] = {
        // Right opens the submenu on its first entry; Down passes the separator.
        {"right", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, 5, {top, top, top, sub, sub}},
        // Return on the submenu's entry opens it rather than choosing it.
        {"return", {VK_DOWN, VK_DOWN, VK_RETURN, VK_RETURN}, 3, {top, top, top, sub}},
        // Left and Escape close the submenu alone: the top menu takes the next keys.
        {"left", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, 0, {top, top, top, sub, top, top}},
        {"escape", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_UP, VK_RETURN}, 0, {top, top, top, sub, top, top}},
        // Keys that run out leave nothing chosen and no menu open.
        {"unfinished", {VK_DOWN, VK_DOWN, VK_RIGHT}, -1, {top, top, top}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WideString> menus;
        EXPECT_EQ(uitest::PopupMenuKeys(entries, c.keys, &menus), c.chosen);
        EXPECT_EQ(menus, c.menus);
    }
}

TEST(ToolBar, ButtonsInARowAndTheDropDownArrowPopsItsMenu)
{
    MenuResponder responder;
    ScopedResponder scope(&responder);
    auto form = ShownForm(700, 300);
    auto* bar = new TToolBar(form.get());
    bar->SetParent(form.get());
    bar->SetShowCaptions(true);
    bar->SetButtonWidth(85);
    bar->SetButtonHeight(45);
    TPopupMenu menu(nullptr);
    std::vector<std::string> log;
    menu.AddItem(u"Save as Original", [&](TObject*) { log.push_back("menu"); });

    auto* save = new TToolButton(form.get());
    save->SetCaption(u"Save");
    save->SetStyle(tbsDropDown);
    save->SetDropdownMenu(&menu);
    save->OnClick = [&](TObject*) { log.push_back("click"); };
    save->SetParent(bar);
    auto* sep = new TToolButton(form.get());
    sep->SetStyle(tbsSeparator);
    sep->SetParent(bar);
    auto* del = new TToolButton(form.get());
    del->SetCaption(u"Delete");
    del->SetParent(bar);
    uitest::ProcessMessages();

    EXPECT_EQ(save->BoundsRect(), Rect(0, 0, 85, 45));
    EXPECT_EQ(sep->BoundsRect(), Rect(85, 0, 93, 45));
    EXPECT_EQ(del->BoundsRect(), Rect(93, 0, 178, 45));
    EXPECT_EQ(del->Index(), 2);

    // The main part clicks; the arrow pops the menu at the button's bottom left.
    uitest::Click(save, 20, 20);
    EXPECT_EQ(log, std::vector<std::string>{"click"});
    EXPECT_TRUE(responder.popups.empty());
    responder.choose = u"Save as Original";
    uitest::Click(save, 80, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"click", "menu"}));
    ASSERT_EQ(responder.points.size(), 1u);
    EXPECT_EQ(responder.points[0], save->ClientToScreen(TPoint{0, 45}));

    // Pictures come from the bar's image list; a freed list is forgotten.
    auto* images = new TImageList(nullptr);
    TBitmap glyph(16, 16);
    images->Add(&glyph);
    bar->SetImages(images);
    save->SetImageIndex(0);
    uitest::ProcessMessages();
    delete images;
    EXPECT_EQ(bar->Images(), nullptr);
    uitest::ProcessMessages();

    // A freed menu is forgotten by the button.
    TPopupMenu* gone = new TPopupMenu(nullptr);
    save->SetDropdownMenu(gone);
    delete gone;
    EXPECT_EQ(save->DropdownMenu(), nullptr);
    uitest::Click(save, 80, 20);
    EXPECT_EQ(responder.popups.size(), 1u);
}

}  // namespace

namespace {

TEST(Buttons, FreedInItsOwnOnClick)
{
    auto form = ShownForm();
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    int clicks = 0;
    button->OnClick = [&, button](TObject*) {
        ++clicks;
        delete button;
    };
    uitest::Click(button, 5, 5);
    uitest::ProcessMessages();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form->ControlCount(), 0);
}

}  // namespace

namespace {

// The darkest pixel of the button's face: its caption's ink.
int DarkestInk(const uitest::TShot& shot)
{
    int darkest = 255;
    for (int y = 4; y < shot.Height - 4; ++y)
        for (int x = 4; x < shot.Width - 4; ++x) {
            const uint32_t p = shot.At(x, y);
            darkest = std::min(darkest, static_cast<int>(((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100);
        }
    return darkest;
}

// A disabled button's caption is grayed, also when the program set its font (and colour).
TEST(Buttons, ADisabledButtonLooksDisabled)
{
    auto form = ShownForm(300, 120);
    auto* b = new TBitBtn(form.get());
    b->Font().SetName(u"Verdana");
    b->Font().SetHeight(-13);
    b->SetParent(form.get());
    b->SetBounds(10, 10, 177, 42);
    b->SetCaption(u"Extract && Save");
    const int enabled = DarkestInk(uitest::GrabWindow(b));
    EXPECT_LT(enabled, 60);
    b->SetEnabled(false);
    const int disabled = DarkestInk(uitest::GrabWindow(b));
    EXPECT_GT(disabled, enabled + 60) << "the caption of a disabled button is gray";
    b->SetEnabled(true);
    EXPECT_EQ(DarkestInk(uitest::GrabWindow(b)), enabled);
}

}  // namespace

namespace {

// A group box and transparent labels standing over a picture let it show through: only their
// frame and text are drawn.
TEST(Labels, TransparentLabelsAndGroupBoxesShowThePictureBeneath)
{
    auto form = ShownForm(460, 280);
    auto* picture = new TImage(form.get());
    picture->SetParent(form.get());
    picture->SetBounds(0, 0, 424, 223);
    picture->Picture().SetPixelFormat(pf24bit);
    picture->Picture().SetSize(424, 223);
    picture->Picture().Canvas().Brush().SetColor(static_cast<TColor>(0x402010));  // dark blue
    picture->Picture().Canvas().FillRect(Rect(0, 0, 424, 223));
    picture->Invalidate();
    auto* box = new TGroupBox(form.get());
    box->SetParent(form.get());
    box->SetBounds(22, 104, 385, 105);
    auto* label = new TLabel(form.get());
    label->SetParent(box);
    label->SetTransparent(true);
    label->SetBounds(19, 10, 358, 30);
    label->Font().SetColor(clWhite);
    label->FontChanged();
    label->SetCaption(u"Source: report.pdf");

    const uitest::TShot shot = uitest::GrabClientArea(form.get());
    const uint32_t blue = 0x102040;
    EXPECT_EQ(shot.At(5, 5), blue);
    // Inside the box, away from its frame, and beside the label's text.
    EXPECT_EQ(shot.At(22 + 200, 104 + 80), blue);
    EXPECT_EQ(shot.At(22 + 19 + 340, 104 + 10 + 25), blue);
    // The white text is there.
    int white = 0;
    for (int y = 104 + 10; y < 104 + 40; ++y)
        for (int x = 22 + 19; x < 22 + 200; ++x) white += (shot.At(x, y) & 0xFF) > 200 ? 1 : 0;
    EXPECT_GT(white, 20);
}

}  // namespace
