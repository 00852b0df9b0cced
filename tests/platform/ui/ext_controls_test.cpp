// Page control, combo box, check box, track bar, up-down, colour panel and colour dialog, driven
// by simulated input and answered by a scripted responder.
#include "platform/dialogs.h"
#include "platform/ui_extctrls.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;
using namespace uitest_fixture;

namespace {

// Which setters fire the control's change event, as the class library's do.
TEST(ExtControls, ProgrammaticChangesFireTheEventsTheClassLibraryFires)
{
    auto form = ShownForm();
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    auto* track = new TTrackBar(form.get());
    track->SetParent(form.get());
    track->SetMax(100);
    auto* check = new TCheckBox(form.get());
    check->SetParent(form.get());
    auto* combo = new TComboBox(form.get());
    combo->SetParent(form.get());
    combo->SetStyle(csDropDownList);
    for (const char16_t* s : {u"B/W", u"256", u"16M"}) combo->Items().Add(s);
    uitest::ProcessMessages();

    std::vector<std::string> log;
    edit->OnChange = [&](TObject*) { log.push_back("edit"); };
    track->OnChange = [&](TObject*) { log.push_back("track " + std::to_string(track->Position())); };
    check->OnClick = [&](TObject*) { log.push_back(check->Checked() ? "check on" : "check off"); };
    combo->OnClick = [&](TObject*) { log.push_back("combo click"); };
    combo->OnChange = [&](TObject*) { log.push_back("combo change " + std::to_string(combo->ItemIndex())); };

    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    } cases[] = {
        {"edit text", [&] { edit->SetText(u"12"); }, {"edit"}},
        {"track position", [&] { track->SetPosition(40); }, {"track 40"}},
        {"same track position", [&] { track->SetPosition(40); }, {}},
        {"track clamped to max", [&] { track->SetPosition(400); }, {"track 100"}},
        {"check on", [&] { check->SetChecked(true); }, {"check on"}},
        {"same check state", [&] { check->SetChecked(true); }, {}},
        {"combo item index", [&] { combo->SetItemIndex(2); }, {}},
        {"combo chosen", [&] { combo->Select(1); }, {"combo click", "combo change 1"}},
    };
    for (auto& c : cases) {
        log.clear();
        c.act();
        EXPECT_EQ(log, c.expected) << c.what;
    }
    EXPECT_EQ(combo->Text(), u"256");
    combo->SetItemIndex(7);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_THROW(combo->Items().Strings(3), EListError);
}

TEST(ExtControls, ThePersonsInputFiresTheSameEvents)
{
    auto form = ShownForm();
    auto* check = new TCheckBox(form.get());
    check->SetParent(form.get());
    check->SetCaption(u"Lock");
    auto* combo = new TComboBox(form.get());
    combo->SetParent(form.get());
    combo->SetTop(40);
    combo->SetStyle(csDropDownList);
    for (const char16_t* s : {u"None", u"Sub", u"Paeth"}) combo->Items().Add(s);
    combo->SetItemIndex(0);
    auto* track = new TTrackBar(form.get());
    track->SetParent(form.get());
    track->SetTop(80);
    track->SetMax(10);
    uitest::ProcessMessages();

    std::vector<std::string> log;
    check->OnClick = [&](TObject*) { log.push_back(check->Checked() ? "check on" : "check off"); };
    combo->OnClick = [&](TObject*) { log.push_back("combo click " + std::to_string(combo->ItemIndex())); };
    combo->OnChange = [&](TObject*) { log.push_back("combo change"); };
    track->OnChange = [&](TObject*) { log.push_back("track " + std::to_string(track->Position())); };

    uitest::Click(check, 5, 8);
    uitest::Click(check, 5, 8);
    combo->SetFocus();
    uitest::PressKey(combo, VK_DOWN);
    track->SetFocus();
    uitest::PressKey(track, VK_RIGHT);
    EXPECT_EQ(log, (std::vector<std::string>{"check on", "check off", "combo click 1", "combo change", "track 1"}));
    EXPECT_EQ(combo->Text(), u"Sub");
}

// A control whose window is asked for before its parent has one: the parent's window makes the
// child's on the way, and the child must keep that one (a second, made over it, left the first
// widget's input pointing at a freed window).
TEST(ExtControls, WindowMadeThroughTheParentIsKept)
{
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 200, 120);
    auto* check = new TCheckBox(form.get());
    check->SetParent(form.get());
    check->SetCaption(u"Lock");
    const HWND made = check->Handle();  // the form's window is made first, and the check box's with it
    EXPECT_EQ(check->Handle(), made);
    form->Show();
    uitest::ProcessMessages();
    int clicks = 0;
    check->OnClick = [&](TObject*) { ++clicks; };
    uitest::Click(check, 5, 8);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(check->Checked());
}

TEST(PageControl, TabsChooseVisiblePagesOnlyAndAskFirst)
{
    auto form = ShownForm(420, 260);
    auto* pc = new TPageControl(form.get());
    pc->SetParent(form.get());
    pc->SetBounds(8, 8, 400, 200);
    std::vector<TTabSheet*> sheets;
    for (const char16_t* caption : {u"JPEG", u"TIFF", u"GIF"}) {
        auto* sheet = new TTabSheet(form.get());
        sheet->SetCaption(caption);
        sheet->SetPageControl(pc);
        sheets.push_back(sheet);
    }
    std::vector<std::string> log;
    bool allow = true;
    pc->OnChanging = [&](TObject*, bool& a) {
        log.push_back("changing");
        a = allow;
    };
    pc->OnChange = [&](TObject*) { log.push_back("change " + std::to_string(pc->ActivePageIndex())); };

    // Setting the page in code fires nothing; the page fills the display area.
    pc->SetActivePage(sheets[0]);
    uitest::ProcessMessages();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(sheets[0]->Visible());
    EXPECT_EQ(sheets[0]->BoundsRect(), pc->DisplayRect());

    // A hidden tab takes no room: the GIF tab moves to where the TIFF tab was.
    const TRect tiffTab = pc->TabRect(sheets[1]);
    sheets[1]->SetTabVisible(false);
    EXPECT_EQ(pc->TabRect(sheets[1]).Width(), 0);
    EXPECT_EQ(pc->TabRect(sheets[2]).Left, tiffTab.Left);
    uitest::Click(pc, tiffTab.Left + 3, tiffTab.Top + 5);
    EXPECT_EQ(pc->ActivePage(), sheets[2]);
    EXPECT_EQ(log, (std::vector<std::string>{"changing", "change 2"}));
    EXPECT_FALSE(sheets[0]->Visible());
    EXPECT_TRUE(sheets[2]->Visible());

    // OnChanging may refuse; a click on the active tab asks nothing.
    log.clear();
    allow = false;
    const TRect jpegTab = pc->TabRect(sheets[0]);
    uitest::Click(pc, jpegTab.Left + 3, jpegTab.Top + 5);
    EXPECT_EQ(pc->ActivePage(), sheets[2]);
    const TRect gifTab = pc->TabRect(sheets[2]);
    uitest::Click(pc, gifTab.Left + 3, gifTab.Top + 5);
    EXPECT_EQ(log, (std::vector<std::string>{"changing"}));

    // The pages follow the control's size.
    pc->SetHeight(122);
    EXPECT_EQ(sheets[2]->Height(), 122 - TPageControl::TabHeight - 4);

    // The active page whose tab goes hidden is not shown; a sheet that leaves drops out.
    sheets[2]->SetTabVisible(false);
    EXPECT_FALSE(sheets[2]->Visible());
    delete sheets[0];
    EXPECT_EQ(pc->PageCount(), 2);
    EXPECT_EQ(sheets[2]->PageIndex(), 1);
}

TEST(UpDown, ArrowsStepTheEditsNumberWithinTheRange)
{
    auto form = ShownForm();
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 40, 21);
    auto* ud = new TUpDown(form.get());
    ud->SetMax(1000);
    ud->SetAssociate(edit);
    ud->SetPosition(999);
    uitest::ProcessMessages();
    EXPECT_EQ(ud->Parent(), form.get());
    EXPECT_EQ(ud->Left(), 50);
    EXPECT_EQ(edit->Text(), u"999");

    std::vector<WideString> texts;
    edit->OnChange = [&](TObject*) { texts.push_back(edit->Text()); };
    uitest::Click(ud, 5, 2);                      // up: 1,000 (thousands separated)
    uitest::Click(ud, 5, 2);                      // held at the maximum: no change
    uitest::Click(ud, 5, ud->ClientHeight() - 2);  // down
    EXPECT_EQ(texts, (std::vector<WideString>{u"1,000", u"999"}));

    // The person typed a number: the next step starts from it; text that is no number keeps
    // the last position.
    edit->SetText(u"7");
    ud->Step(btNext);
    EXPECT_EQ(edit->Text(), u"8");
    edit->SetText(u"x");
    EXPECT_EQ(ud->Position(), 8);
    delete edit;
    EXPECT_EQ(ud->Associate(), nullptr);
}

TEST(ColorPanel, ShowsItsColourOnceItStopsTakingTheParentsBackground)
{
    auto form = ShownForm();
    form->SetColor(clBtnFace);
    auto* panel = new TColorPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(10, 10, 30, 20);
    panel->SetColor(clRed);
    uitest::ProcessMessages();
    const COLORREF face = ColorToRGB(clBtnFace);
    const uint32_t faceRGB = uint32_t{GetRValue(face)} << 16 | uint32_t{GetGValue(face)} << 8 | GetBValue(face);
    EXPECT_EQ(uitest::GrabClientArea(panel).At(15, 10), faceRGB);
    panel->SetParentBackground(false);
    uitest::ProcessMessages();
    EXPECT_EQ(uitest::GrabClientArea(panel).At(15, 10), 0xFF0000u);
}

TEST(ColorDialog, AsksTheResponderAndKeepsTheColourOnCancel)
{
    struct Answer : TScriptResponder {
        bool give = true;
        TColor seen = 0;
        bool ChooseColor(TColor& c) override
        {
            seen = c;
            if (give) c = clLime;
            return give;
        }
    } responder;
    ScopedResponder scope(&responder);
    TColorDialog dialog(nullptr);
    dialog.SetColor(clNavy);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(responder.seen, clNavy);
    EXPECT_EQ(dialog.Color(), clLime);
    responder.give = false;
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Color(), clLime);
}

TEST(Fonts, DialogFacesTheSystemLacksFallBackToAPresentFace)
{
    for (const char16_t* face : {u"MS Sans Serif", u"MS Shell Dlg 2", u"Tahoma", u"No Such Face"}) {
        const WideString shown = PresentFontName(face);
        EXPECT_TRUE(FontInstalled(shown)) << std::string(shown.begin(), shown.end());
    }
    ASSERT_TRUE(FontInstalled(u"DejaVu Sans"));
    EXPECT_EQ(PresentFontName(u"DejaVu Sans"), u"DejaVu Sans");
}

}  // namespace
