// The report-style list view: columns, rows whose texts read back exactly, selection with its
// events from the program and from the keyboard, and the keys the program hears.
#include "platform/comctrls.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace plat;
using namespace uitest_fixture;

namespace {

struct ListFixture {
    std::unique_ptr<TForm> form = ShownForm(800, 400);
    TListView* list = new TListView(form.get());
    std::vector<std::string> events;

    ListFixture()
    {
        list->SetParent(form.get());
        list->SetBounds(10, 10, 761, 299);
        list->SetViewStyle(vsReport);
        list->SetRowSelect(true);
        list->SetGridLines(true);
        list->SetReadOnly(true);
        for (auto [caption, width] : {std::pair{u"File Name", 170}, {u"Pages", 60}, {u"File Path", 180},
                                      {u"Password", 100}, {u"Image(s)", 80}, {u"Status", 120}}) {
            TListColumn* c = list->Columns().Add();
            c->SetCaption(caption);
            c->SetWidth(width);
        }
        list->OnSelectItem = [this](TObject*, TListItem* item, bool selected) {
            std::string e(1, selected ? '+' : '-');
            e.append(std::to_string(item->Index()));
            events.push_back(e);
        };
    }
    TListItem* Row(const WideString& caption, std::vector<WideString> subs)
    {
        TListItem* it = list->Items().Add();
        it->SetCaption(caption);
        for (auto& s : subs) it->SubItems().Add(s);
        return it;
    }
};

TEST(ListView, ColumnsAndSubItemsReadBackExactly)
{
    ListFixture f;
    EXPECT_EQ(f.list->Columns().Count(), 6);
    EXPECT_EQ(f.list->Columns().Items(3)->Caption(), u"Password");
    EXPECT_EQ(f.list->Columns().Items(4)->Width(), 80);
    // Texts as the file list keeps them: blanks, doubled ampersands and other scripts untouched.
    const std::vector<WideString> subs = {u"12", u"/tmp/  scan .pdf", u"p&&ss w\u00f6rd", u"?", u"Ready"};
    TListItem* a = f.Row(u"  scan .pdf", subs);
    TListItem* b = f.Row(u"report.pdf", {u"1", u"/tmp/report.pdf", u"", u"?", u"Ready"});
    uitest::ProcessMessages();

    ASSERT_EQ(f.list->Items().Count(), 2);
    EXPECT_EQ(a->Caption(), u"  scan .pdf");
    ASSERT_EQ(a->SubItems().Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a->SubItems()[i], subs[static_cast<size_t>(i)]);
    EXPECT_EQ(b->SubItems()[2], u"");
    // The image count is written back and read as the row's number later on.
    a->SubItems().SetStrings(3, u"012");
    a->SubItems().SetStrings(4, u"Done!");
    EXPECT_EQ(f.list->Items()[0]->SubItems()[3], u"012");
    EXPECT_EQ(f.list->Items()[0]->SubItems()[4], u"Done!");
    EXPECT_THROW(a->SubItems().Strings(5), EListError);
    EXPECT_THROW(f.list->Items().Item(2), EListError);

    // Rows inserted and deleted keep their texts and indexes.
    TListItem* c = f.list->Items().Insert(1);
    c->SetCaption(u"middle");
    EXPECT_EQ(b->Index(), 2);
    a->Delete();
    EXPECT_EQ(c->Index(), 0);
    EXPECT_EQ(f.list->Items()[1]->Caption(), u"report.pdf");
    f.list->Clear();
    EXPECT_EQ(f.list->Items().Count(), 0);
}

TEST(ListView, SelectionFiresDeselectionFirstAndFollowsTheKeyboard)
{
    ListFixture f;
    for (const char16_t* name : {u"f0.pdf", u"f1.pdf", u"f2.pdf"}) f.Row(name, {u"1"});
    uitest::ProcessMessages();
    EXPECT_EQ(f.list->Selected(), nullptr);
    EXPECT_EQ(f.list->ItemIndex(), -1);

    f.list->Items()[1]->SetSelected(true);
    f.list->SetSelected(f.list->Items()[2]);
    EXPECT_EQ(f.events, (std::vector<std::string>{"+1", "-1", "+2"}));
    EXPECT_EQ(f.list->ItemIndex(), 2);
    EXPECT_EQ(f.list->SelCount(), 1);

    // Up arrow in the list moves the selection (arrow keys are the list's, not dialog keys).
    f.events.clear();
    f.list->SetFocus();
    uitest::PressKey(f.list, VK_UP);
    uitest::ProcessMessages();
    EXPECT_EQ(f.events, (std::vector<std::string>{"-2", "+1"}));
    EXPECT_EQ(f.list->Selected(), f.list->Items()[1]);

    // The program hears the Delete key (the file list removes the selected row with it).
    std::vector<WORD> keys;
    f.list->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { keys.push_back(key); };
    uitest::PressKey(f.list, VK_DELETE);
    EXPECT_EQ(keys, std::vector<WORD>{VK_DELETE});

    f.events.clear();
    f.list->SetSelected(nullptr);
    EXPECT_EQ(f.events, (std::vector<std::string>{"-1"}));
    EXPECT_EQ(f.list->SelCount(), 0);
}

TEST(ListView, MultiSelectKeepsSeveralRows)
{
    ListFixture f;
    f.list->SetMultiSelect(true);
    for (int i = 0; i < 3; ++i) f.Row(u"x", {});
    f.list->Items()[0]->SetSelected(true);
    f.list->Items()[2]->SetSelected(true);
    EXPECT_EQ(f.list->SelCount(), 2);
    EXPECT_EQ(f.list->Selected(), f.list->Items()[0]);
    f.list->SetSelected(f.list->Items()[1]);  // alone
    EXPECT_EQ(f.list->SelCount(), 1);
    EXPECT_EQ(f.list->ItemIndex(), 1);
}

}  // namespace

namespace {

TEST(ListView, ContextMenuPopsItsPopupMenuUnlessTheProgramHandledIt)
{
    TScriptResponder responder;  // chooses the second entry
    ScopedResponder scope(&responder);
    ListFixture f;
    TPopupMenu menu(nullptr);
    std::vector<std::string> clicked;
    menu.AddItem(u"Extract", [&](TObject*) { clicked.push_back("Extract"); });
    menu.AddItem(u"Remove", [&](TObject*) { clicked.push_back("Remove"); });
    f.list->SetPopupMenu(&menu);
    const TPoint at = f.list->ClientToScreen(TPoint{5, 5});
    f.list->Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(f.list->Handle()), MAKELPARAM(at.X, at.Y));
    EXPECT_EQ(responder.calls, std::vector<std::string>{"TrackPopup"});
    EXPECT_EQ(clicked, std::vector<std::string>{"Remove"});
    EXPECT_EQ(menu.PopupComponent(), f.list);

    f.list->OnContextPopup = [](TObject*, TPoint, bool& handled) { handled = true; };
    f.list->Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(f.list->Handle()), MAKELPARAM(at.X, at.Y));
    EXPECT_EQ(responder.calls.size(), 1u);
    f.list->SetPopupMenu(nullptr);
}

}  // namespace

namespace {

int Luma(uint32_t rgb) { return (((rgb >> 16) & 0xFF) * 30 + ((rgb >> 8) & 0xFF) * 59 + (rgb & 0xFF) * 11) / 100; }

// Pixels in the box that stand out from the box's most common colour by more than 80 in
// brightness: the ink of text drawn there.
int InkPixels(const uitest::TShot& shot, TRect box)
{
    std::vector<int> counts(256, 0);
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x) ++counts[static_cast<size_t>(Luma(shot.At(x, y)))];
    const int background = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int ink = 0;
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x) ink += std::abs(Luma(shot.At(x, y)) - background) > 80 ? 1 : 0;
    return ink;
}

// The style may be set after the parent made the window (the file list does that): the
// header row with its captions shows all the same, and a selected row keeps its text legible.
TEST(ListView, ReportStyleShowsHeadersAndTheSelectedRowsText)
{
    std::unique_ptr<TForm> form = ShownForm(800, 400);
    auto* list = new TListView(form.get());
    list->SetParent(form.get());
    list->SetBounds(10, 10, 761, 299);
    uitest::ProcessMessages();
    const uitest::TShot before = uitest::GrabClientArea(list);
    EXPECT_EQ(InkPixels(before, Rect(4, 4, 160, 20)), 0) << "an icon-style list has no header";

    list->SetViewStyle(vsReport);
    list->SetRowSelect(true);
    list->SetGridLines(true);
    list->Font().SetName(u"Verdana");
    for (auto [caption, width] : {std::pair{u"File Name", 170}, {u"Pages", 60}, {u"File Path", 180}}) {
        TListColumn* c = list->Columns().Add();
        c->SetCaption(caption);
        c->SetWidth(width);
    }
    const uitest::TShot empty = uitest::GrabClientArea(list);
    EXPECT_GT(InkPixels(empty, Rect(4, 2, 160, 18)), 20) << "the header's captions are drawn";

    TListItem* row = list->Items().Add();
    row->SetCaption(u"WWWWWWWW.pdf");
    row->SubItems().Add(u"12");
    const uitest::TShot plain = uitest::GrabClientArea(list);
    // The first row lies under the header: find its text below the header's bottom.
    int rowTop = -1;
    for (int y = 18; y < 60 && rowTop < 0; ++y)
        if (InkPixels(plain, Rect(4, y, 160, y + 1)) > 0) rowTop = y;
    ASSERT_GE(rowTop, 0) << "the row's text is drawn";
    const TRect textBox = Rect(4, rowTop - 2, 160, rowTop + 10);
    const int unselectedInk = InkPixels(plain, textBox);
    ASSERT_GT(unselectedInk, 20);

    list->SetSelected(row);
    const uitest::TShot selected = uitest::GrabClientArea(list);
    EXPECT_GT(InkPixels(selected, textBox), unselectedInk / 2) << "a selected row's text stays legible";
    // Also when the list has the focus, as after a click or a run.
    list->SetFocus();
    const uitest::TShot focused = uitest::GrabClientArea(list);
    EXPECT_GT(InkPixels(focused, textBox), unselectedInk / 2);
}

}  // namespace
