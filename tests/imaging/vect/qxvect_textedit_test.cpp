// Editing text and memo objects in place: the editors over the objects at the view's zoom, keys
// that end or continue editing, text and formats handed back, focus passing.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/vect/qxtextc.h"
#include "platform/caret.h"
#include "platform/forms.h"
#include "platform/nls.h"
#include "platform/stdctrls.h"
#include "platform/testing/ui_input.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
namespace ui = plat::uitest;

namespace {

// A vector view on a shown offscreen form, holding the focus; objects are added through the
// template with a 13-pixel font.
struct InPlace {
    std::unique_ptr<plat::TForm> form;
    TVantrelVect* v = nullptr;
    // Counters bumped by the view's events, which are installed in the constructor.
    int changes = 0, activated = 0, deactivated = 0;
    // Each key that OnTextKeyDown reports, in order, including the keys that end the editing.
    std::vector<plat::WORD> keys;

    // The zoom is in percent: at 200 one bitmap pixel covers two client pixels, which the geometry
    // tests rely on.
    explicit InPlace(double zoom = 100) {
        form = std::make_unique<plat::TForm>(nullptr, 0);
        form->SetBounds(10, 10, 420, 320);
        v = new TVantrelVect(form.get());
        v->SetBorderStyle(plat::bsNone);
        v->SetParent(form.get());
        v->SetBounds(0, 0, 400, 300);
        v->SetCenter(false);
        TQXBitmap& img = *v->GetCurrentQXBitmap();
        img.Allocate(200, 150, qx24RGB);
        // Fills the 200-pixel rows with 255 in every byte, three bytes per pixel, so the picture
        // is white.
        for (int y = 0; y < 150; ++y) std::memset(img.GetScanline(y), 255, 200 * 3);
        v->SetZoom(zoom);
        form->Show();
        v->SetFocus();
        v->OnVectorialChanged = [this](plat::TObject*) { ++changes; };
        v->OnActivateTextEdit = [this](plat::TObject*) { ++activated; };
        v->OnDeactivateTextEdit = [this](plat::TObject*) { ++deactivated; };
        v->OnTextKeyDown = [this](plat::TObject*, plat::WORD& k, plat::TShiftState) { keys.push_back(k); };
        plat::TFont font;
        font.SetName(u"Liberation Sans");
        font.SetHeight(-13);
        // Objects take their font from the template, so every object added through Add starts with
        // this 13-pixel font.
        v->SetObjFont(kObjTemplate, font);
    }
    ~InPlace() {
        plat::DestroyCaret();
        form.reset();
    }
    // Overwrites only kind, box and text on the shared template, so any other template field, the
    // font included, carries into every object added; returns the new object's handle.
    int32_t Add(uint8_t kind, int32_t l, int32_t t, int32_t r, int32_t b, const char* text) {
        TQXVObject& tpl = v->TemplateObject();
        tpl.Kind = kind;
        tpl.Left = l, tpl.Top = t, tpl.Right = r, tpl.Bottom = b;
        tpl.Text = text;
        return v->AddObjectFromRecord(tpl);
    }
    // The reference can go stale once added objects move the records, so tests fetch it anew after
    // adding.
    TQXVObject& Obj(int32_t h) { return *v->GetObjectRecord(h); }
    void Start(int32_t h) {
        // Setting the handle alone opens nothing; StartTextEdit puts it back to -1 when the object
        // cannot be edited.
        v->TextEditObject = h;
        v->StartTextEdit();
    }
};

// UseCount is set by the caller so that it matches how many characters refer to the format.
TQXCharFormat Format(int32_t height, uint8_t style, int32_t useCount) {
    TQXCharFormat f{};
    SetCharFormatFontName(f, "Liberation Sans");
    f.Height = height;
    f.Style = style;
    f.UseCount = useCount;
    return f;
}

}  // namespace

TEST(InPlaceText, EnterKeepsTheTypedTextAndEscRestoresTheOldOne) {
    struct Case {
        plat::WORD key;
        const char* expected;
    };
    // Both ending keys run on the same setup: Enter keeps the typed text and Escape brings back
    // "Hello".
    for (const Case& c : {Case{plat::VK_RETURN, "Hello world"}, Case{plat::VK_ESCAPE, "Hello"}}) {
        InPlace t;
        const int32_t h = t.Add(okText, 10, 10, 120, 30, "Hello");
        t.Start(h);
        TQXEdit* edit = t.v->TextEdit();
        ASSERT_EQ(t.v->TextEditObject, h);
        EXPECT_TRUE(edit->Visible());
        EXPECT_TRUE(edit->Focused());
        EXPECT_EQ(edit->Text(), u"Hello");
        EXPECT_EQ(t.activated, 1);

        ui::TypeText(edit, u" world");
        EXPECT_EQ(edit->Text(), u"Hello world");
        EXPECT_EQ(t.Obj(h).Text, "Hello");  // the object waits for the end
        ui::PressKey(edit, c.key);

        EXPECT_EQ(t.Obj(h).Text, c.expected) << c.key;
        EXPECT_EQ(t.v->TextEditObject, -1);
        EXPECT_FALSE(t.v->IsEditingText());
        EXPECT_FALSE(edit->Visible());
        EXPECT_TRUE(t.v->Focused());
        EXPECT_EQ(t.deactivated, 1);
        // Ending the edit reports a change even when Escape restores the old text.
        EXPECT_GE(t.changes, 1);
        ASSERT_FALSE(t.keys.empty());
        EXPECT_EQ(t.keys.back(), c.key);  // OnTextKeyDown hears the key before it is taken
    }
}

TEST(InPlaceText, MemoEnterBreaksTheLineAndOnlyEscEnds) {
    InPlace t;
    const int32_t h = t.Add(okMemo, 10, 10, 150, 100, "ab");
    t.Start(h);
    TQXTextControl* c = t.v->TextControl();
    ASSERT_EQ(t.v->TextEditObject, h);
    EXPECT_TRUE(c->Visible());
    EXPECT_TRUE(c->Focused());
    // The memo control paints over the view's back buffer rather than over a copy of it.
    EXPECT_EQ(c->Background(), t.v->GetBackBufferBitmap());

    // The view's first paint at its size makes its back buffer anew; the editor follows it.
    ui::ProcessMessages();
    EXPECT_EQ(c->Background(), t.v->GetBackBufferBitmap());

    ui::TypeText(c, u"c");
    ui::PressKey(c, plat::VK_RETURN);
    EXPECT_EQ(t.v->TextEditObject, h);
    EXPECT_TRUE(c->Visible());
    // The caret starts at the beginning, so "c" and the line break go in before "ab".
    EXPECT_EQ(c->Text(), "c\nab");

    ui::PressKey(c, plat::VK_ESCAPE);
    EXPECT_EQ(t.v->TextEditObject, -1);
    EXPECT_FALSE(c->Visible());
    EXPECT_EQ(t.Obj(h).Text, "c\nab");
    // One format index per character, the line break included: c, \n, a and b give 4.
    EXPECT_EQ(t.Obj(h).MemoCharFormats.size(), 4u);
    ASSERT_TRUE(t.Obj(h).MemoFormats);
    EXPECT_FALSE(t.Obj(h).MemoFormats->empty());
    // The control holds its own empty blocks again.
    EXPECT_EQ(c->TextLength(), 0);
    EXPECT_EQ(c->Background(), nullptr);
    EXPECT_TRUE(t.v->Focused());
    EXPECT_EQ(t.deactivated, 1);
}

TEST(InPlaceText, OnlyEditableTextsAndMemosOpenAnEditor) {
    InPlace t;
    const int32_t locked = t.Add(okText, 10, 10, 100, 30, "fixed");
    t.Obj(locked).TextEditable = 0;
    const int32_t lockedMemo = t.Add(okMemo, 10, 40, 100, 90, "fixed");
    t.Obj(lockedMemo).TextEditable = 0;
    const int32_t box = t.Add(okBox, 10, 100, 50, 140, "");
    // The handles tried are a non-editable text, a non-editable memo, a box, one past the last
    // handle and the template handle; none of them may open an editor.
    for (int32_t h : {locked, lockedMemo, box, int32_t(t.v->ObjectCount()), kObjTemplate}) {
        t.Start(h);
        EXPECT_EQ(t.v->TextEditObject, -1) << h;
        EXPECT_FALSE(t.v->TextEdit()->Visible());
        EXPECT_FALSE(t.v->TextControl()->Visible());
    }
    EXPECT_EQ(t.activated, 0);
    // Nothing open: ending hands nothing back and says nothing.
    t.v->EndTextEdit();
    EXPECT_EQ(t.Obj(locked).Text, "fixed");
    EXPECT_EQ(t.deactivated, 0);
    EXPECT_EQ(t.changes, 0);
}

TEST(InPlaceText, EditorsSitOnTheObjectAtTwiceTheZoom) {
    InPlace t(200);
    const int32_t text = t.Add(okText, 10, 20, 60, 40, "zoomed");
    TQXVObject& o = t.Obj(text);
    o.PenColor = 0x0000FF;
    o.BrushColor = 0x00FF00;
    o.BrushStyle = plat::bsSolid;
    t.Start(text);
    TQXEdit* edit = t.v->TextEdit();
    const int l = t.v->BitmapToClientX(10), tp = t.v->BitmapToClientY(20);
    // A box 50 bitmap pixels wide at 200% spans 100 client pixels, and its height of 20 spans 40.
    EXPECT_EQ(t.v->BitmapToClientX(60) - l, 100);
    EXPECT_EQ(edit->BoundsRect(), plat::Rect(l, tp, l + 100, tp + 40));
    // The template height of -13 doubled by the zoom gives -26; the pen colour becomes the text
    // colour and the brush colour the background.
    EXPECT_EQ(edit->Font().Height(), -26);
    EXPECT_EQ(edit->Font().Name(), u"Liberation Sans");
    EXPECT_EQ(edit->Font().Color(), plat::TColor(0x0000FF));
    EXPECT_EQ(edit->Color(), plat::TColor(0x00FF00));
    ui::PressKey(edit, plat::VK_ESCAPE);

    // Without a font height the box's height is the font's; a clear box shows the view's colour.
    o.LogFont->at(0) = o.LogFont->at(1) = o.LogFont->at(2) = o.LogFont->at(3) = 0;
    o.BrushStyle = plat::bsClear;
    t.Start(text);
    EXPECT_EQ(edit->Font().Height(), 40);
    EXPECT_EQ(edit->Color(), t.v->Color());
    ui::PressKey(edit, plat::VK_ESCAPE);

    // A memo's control is one pixel larger, draws at the zoom and keeps the unzoomed font height.
    const int32_t memo = t.Add(okMemo, 10, 20, 60, 40, "memo");
    // Margins stay in unzoomed units: the control reports 10 even though it draws at twice that
    // size.
    t.Obj(memo).MemoMargins = {5, 10, 0, 0};
    t.Start(memo);
    TQXTextControl* c = t.v->TextControl();
    // The control is one pixel wider and taller than the edit box: 101 by 41 against 100 by 40.
    EXPECT_EQ(c->BoundsRect(), plat::Rect(l, tp, l + 101, tp + 41));
    EXPECT_DOUBLE_EQ(c->Zoom(), 2.0);
    EXPECT_EQ(c->Font().Height(), -13);
    EXPECT_DOUBLE_EQ(c->Margins(1), 10.0);
    ui::PressKey(c, plat::VK_ESCAPE);
}

TEST(InPlaceText, MemoAutoSizeTakesItsBottomFromTheControlAtTheZoom) {
    InPlace t(200);
    const int32_t h = t.Add(okMemo, 10, 10, 90, 20, "");
    t.Obj(h).TextAutoSize = 1;
    t.Start(h);
    TQXTextControl* c = t.v->TextControl();
    const int before = c->ClientHeight();
    for (int i = 0; i < 6; ++i) ui::PressKey(c, plat::VK_RETURN);
    ui::TypeText(c, u"end");
    ui::ProcessMessages();
    const int grown = c->ClientHeight();
    EXPECT_GT(grown, before);
    ui::PressKey(c, plat::VK_ESCAPE);
    // The new bottom is the top plus the control's height divided by the zoom; a grown height of
    // 120 would give 10 + 60 = 70.
    EXPECT_EQ(t.Obj(h).Bottom, 10 + grown / 2);

    // Without autosize the box stays.
    t.Obj(h).TextAutoSize = 0;
    // The bottom is set back by hand, because the autosized bottom from above would otherwise
    // remain.
    t.Obj(h).Bottom = 20;
    t.Start(h);
    ui::PressKey(c, plat::VK_ESCAPE);
    EXPECT_EQ(t.Obj(h).Bottom, 20);
}

TEST(InPlaceText, TextAutoSizeFollowsTheTypedWidth) {
    InPlace t(200);
    const int32_t h = t.Add(okText, 10, 10, 20, 30, "");
    t.Obj(h).TextAutoSize = 1;
    t.Start(h);
    TQXEdit* edit = t.v->TextEdit();
    ui::TypeText(edit, u"a much longer text");
    // The right edge widens while typing, with room for one more character.
    const int32_t typed = t.Obj(h).Right;
    EXPECT_GT(typed, 20);
    ui::PressKey(edit, plat::VK_RETURN);
    // Ending drops the room kept for one more character.
    EXPECT_LT(t.Obj(h).Right, typed);
    EXPECT_GT(t.Obj(h).Right, 20);
}

TEST(InPlaceText, FocusGoesOnToTheOpenEditorAndComesBack) {
    InPlace t;
    auto* other = new plat::TEdit(t.form.get());
    other->SetParent(t.form.get());
    other->SetBounds(0, 300, 100, 20);
    const int32_t text = t.Add(okText, 10, 10, 100, 30, "t");
    const int32_t memo = t.Add(okMemo, 10, 40, 100, 90, "m");
    for (int32_t h : {text, memo}) {
        t.Start(h);
        plat::TWinControl* editor = h == text ? static_cast<plat::TWinControl*>(t.v->TextEdit()) : t.v->TextControl();
        other->SetFocus();
        EXPECT_TRUE(other->Focused());
        t.v->SetFocus();
        // Focusing the view passes the focus on to whichever editor is open.
        EXPECT_TRUE(editor->Focused()) << h;
        EXPECT_FALSE(t.v->Focused());
        // CancelInteraction closes the editor and gives the focus back to the view.
        t.v->CancelInteraction();
        EXPECT_TRUE(t.v->Focused());
        // With nothing open the view keeps the focus it is given.
        other->SetFocus();
        t.v->SetFocus();
        EXPECT_TRUE(t.v->Focused());
    }
}

TEST(InPlaceText, MemoFormatsSurviveAnEditWithoutTyping) {
    InPlace t;
    const int32_t h = t.Add(okMemo, 10, 10, 150, 100, "abcd");
    TQXVObject& o = t.Obj(h);
    // Each character indexes a format: the first two use format 0 and the last two format 1, so
    // each UseCount is 2.
    o.MemoCharFormats = {0, 0, 1, 1};
    o.MemoFormats = std::make_unique<std::vector<TQXVCharFormatBytes>>(std::vector<TQXVCharFormatBytes>{
        CharFormatToBytes(Format(-13, 0, 2)), CharFormatToBytes(Format(-20, 1, 2))});
    // Copies are taken before editing, because the record's own vectors may be replaced when the
    // text is handed back.
    const std::vector<int32_t> indexes = o.MemoCharFormats;
    const std::vector<TQXVCharFormatBytes> formats = *o.MemoFormats;
    t.Start(h);
    ui::ProcessMessages();
    ui::PressKey(t.v->TextControl(), plat::VK_ESCAPE);
    TQXVObject& back = t.Obj(h);
    EXPECT_EQ(back.Text, "abcd");
    EXPECT_EQ(back.MemoCharFormats, indexes);
    ASSERT_TRUE(back.MemoFormats);
    EXPECT_EQ(*back.MemoFormats, formats);
}

TEST(InPlaceText, ObjectsAddedWhileAMemoIsOpenLeaveItsTextIntact) {
    InPlace t;
    const int32_t h = t.Add(okMemo, 10, 10, 150, 100, "memo");
    t.Start(h);
    TQXTextControl* c = t.v->TextControl();
    // Enough objects to move the records; the editor keeps working on what it holds.
    for (int i = 0; i < 64; ++i) t.Add(okBox, i, i, i + 5, i + 5, "");
    ui::TypeText(c, u"x");
    ui::PressKey(c, plat::VK_ESCAPE);
    EXPECT_EQ(t.Obj(h).Text, "xmemo");
    // "xmemo" has five characters, so five format indexes come back.
    EXPECT_EQ(t.Obj(h).MemoCharFormats.size(), 5u);
}

TEST(InPlaceText, StartingAnotherObjectGivesTheOpenOneItsTextFirst) {
    InPlace t;
    const int32_t a = t.Add(okText, 10, 10, 100, 30, "first");
    const int32_t b = t.Add(okText, 10, 40, 100, 60, "second");
    t.Start(a);
    ui::TypeText(t.v->TextEdit(), u"X");
    // Opening b first ends a's edit and writes back a's typed text, so nothing typed in a is lost.
    t.Start(b);
    EXPECT_EQ(t.Obj(a).Text, "firstX");
    EXPECT_EQ(t.v->TextEdit()->Text(), u"second");
    ui::PressKey(t.v->TextEdit(), plat::VK_RETURN);
    EXPECT_EQ(t.Obj(b).Text, "second");
    EXPECT_EQ(t.Obj(a).Text, "firstX");
}

TEST(InPlaceText, DestroyingTheViewHandsTheTextBackWithoutResizing) {
    InPlace t;
    const int32_t h = t.Add(okMemo, 10, 10, 90, 20, "m");
    t.Obj(h).TextAutoSize = 1;
    t.Start(h);
    for (int i = 0; i < 6; ++i) ui::PressKey(t.v->TextControl(), plat::VK_RETURN);
    ui::ProcessMessages();
    plat::ByteString text;
    int32_t bottom = -1;
    TVantrelVect* view = t.v;
    // The handler replaces the counting one and reads the record at the moment of deactivation,
    // while the view is being torn down.
    t.v->OnDeactivateTextEdit = [&](plat::TObject*) {
        text = view->GetObjectRecord(h)->Text;
        bottom = view->GetObjectRecord(h)->Bottom;
    };
    t.form.reset();
    // Six line breaks typed at the start come before "m", and the bottom stays at 20 even though
    // autosize is on.
    EXPECT_EQ(text, "\n\n\n\n\n\nm");
    EXPECT_EQ(bottom, 20);
}

TEST(InPlaceText, CharsetFollowsTheSystemLanguage) {
    struct Case {
        unsigned primary;
        uint8_t charset;
    };
    // Each primary language becomes the user default before the view is built; languages 9 and 7
    // both give charset 0.
    for (const Case& c : {Case{8, 161}, Case{25, 204}, Case{9, 0}, Case{7, 0}}) {
        plat::SetUserDefaultLangID(plat::MAKELANGID(c.primary, 1));
        InPlace t;
        t.Start(t.Add(okText, 10, 10, 100, 30, "x"));
        EXPECT_EQ(t.v->TextEditCharset(), c.charset) << c.primary;
        t.v->CancelInteraction();
    }
    // Resets the language so that later tests do not inherit the last case.
    plat::SetUserDefaultLangID(0);
}

TEST(InPlaceText, F2OpensTheOneSelectedTextAndADoubleClickOpensAMemo) {
    InPlace t;
    const int32_t text = t.Add(okText, 10, 10, 100, 30, "key");
    const int32_t memo = t.Add(okMemo, 10, 60, 150, 120, "click");
    t.v->AddSelObject(text);
    // F2 opens the selected text object when exactly one object is selected.
    ui::PressKey(t.v, plat::VK_F2);
    ASSERT_EQ(t.v->TextEditObject, text);
    EXPECT_TRUE(t.v->TextEdit()->Focused());
    ui::TypeText(t.v->TextEdit(), u"s");
    ui::PressKey(t.v->TextEdit(), plat::VK_RETURN);
    EXPECT_EQ(t.Obj(text).Text, "keys");
    EXPECT_TRUE(t.v->Focused());

    // Double-clicking opens a memo only while the view is in viEdit mode.
    t.v->ObjectInteract = TVantrelVect::viEdit;
    ui::DoubleClick(t.v, 60, 90);
    ASSERT_EQ(t.v->TextEditObject, memo);
    EXPECT_TRUE(t.v->TextControl()->Visible());
    // A press elsewhere on the view ends the editing and keeps the text.
    ui::TypeText(t.v->TextControl(), u"d");
    // This point lies outside both objects and outside the 200 by 150 picture, so the click only
    // ends the editing.
    ui::Click(t.v, 300, 200);
    EXPECT_EQ(t.v->TextEditObject, -1);
    EXPECT_FALSE(t.v->TextControl()->Visible());
    EXPECT_EQ(t.Obj(memo).Text, "dclick");
}
