// The text control as a person uses it: caret keys, selection, typing, format keys, mouse,
// clipboard and dialogs, through the layer's simulated input on an offscreen form.
#include "imaging/vect/qxtextc.h"

#include "imaging/vect/qxvect_unit.h"
#include "platform/caret.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using plat::uitest::PressKey;
namespace ui = plat::uitest;

// Every other field is zeroed, so two formats built with the same height and style compare equal.
TQXCharFormat Format(int32_t height, uint8_t style = 0) {
    TQXCharFormat f{};
    SetCharFormatFontName(f, "Liberation Mono");
    f.Height = height;
    f.Style = style;
    return f;
}

// A text control on a shown form, in a monospaced font with fixed line height, so that column
// k of every line is at the same x.
struct Editor {
    std::unique_ptr<plat::TForm> form;
    // Never deleted here; its lifetime is left to the form it is created with and parented to.
    TQXTextControl* c = nullptr;

    Editor() {
        form = std::make_unique<plat::TForm>(nullptr, 0);
        form->SetBounds(10, 10, 420, 320);
        c = new TQXTextControl(form.get());
        c->SetParent(form.get());
        c->SetBounds(0, 0, 400, 300);
        c->Font().SetName(u"Liberation Mono");
        c->Font().SetHeight(-13);
        c->SetFixedLineHeight(16);
        c->SetTabStop(true);
        form->Show();
        // The form is shown and the control focused, so simulated keys and caret calls reach this
        // control.
        c->SetFocus();
    }
    ~Editor() {
        // Removes the caret before the form and its controls go away.
        plat::DestroyCaret();
        form.reset();
    }
    // Types text through the primitives in one format, then lays out.
    void Set(const char* text, const TQXCharFormat& f = Format(-13)) {
        // Drops whatever text was there, so each Set starts from no characters, and every inserted
        // character takes f as its format.
        c->DetachBlocks();
        c->AttachText();
        c->CurrentFormat() = f;
        for (const char* p = text; *p; ++p) c->InsertChar(*p);
        // Caret also lays out, so CharX and CharY are filled before At reads them.
        Caret(0);
    }
    void Caret(int32_t pos) {
        c->SetCaretPos(pos);
        // Clearing after moving keeps a selection from the previous case from leaking into the
        // next.
        c->ClearSelection();
        Layout();
    }
    void Layout() {
        c->Update();
        // Messages are processed so the paint runs and positions and the caret are current.
        ui::ProcessMessages();
    }
    // A point inside character i.
    plat::TPoint At(int32_t i) const { return plat::Point(c->CharX()[size_t(i)] + 2, c->CharY()[size_t(i)] + 4); }
    std::string Sel() const { return std::to_string(c->SelStart()) + ".." + std::to_string(c->SelEnd()); }
    // CharFormats holds one record index per character, and FormatRecord resolves it.
    TQXCharFormat FormatOf(int32_t i) const { return c->FormatRecord(c->CharFormats()[size_t(i)]); }
};

// Returns the whole allocation as GlobalSize reports it, trailing zeros included. It returns an
// empty string if the clipboard cannot be opened or holds no block of that format.
std::string ClipBlock(uint32_t format) {
    std::string s;
    if (!plat::OpenClipboard(nullptr)) return s;
    if (auto* g = static_cast<plat::HGLOBAL>(plat::GetClipboardData(format))) {
        s.assign(static_cast<const char*>(plat::GlobalLock(g)), plat::GlobalSize(g));
        plat::GlobalUnlock(g);
    }
    plat::CloseClipboard();
    return s;
}

// Empties the clipboard first so only the given blocks are offered. An empty block is still
// allocated, but nothing is copied into it.
void PutBlocks(const std::vector<std::pair<uint32_t, std::string>>& blocks) {
    ASSERT_TRUE(plat::OpenClipboard(nullptr));
    plat::EmptyClipboard();
    for (const auto& [format, bytes] : blocks) {
        plat::HGLOBAL g = plat::GlobalAlloc(plat::GHND, bytes.size());
        if (!bytes.empty()) std::memcpy(plat::GlobalLock(g), bytes.data(), bytes.size());
        plat::GlobalUnlock(g);
        plat::SetClipboardData(format, g);
    }
    plat::CloseClipboard();
}

TEST(TextControlKeys, CaretMovesByKey) {
    Editor e;
    e.Set("one two\nthree four");  // 0..6 "one two", 7 break, 8..17 "three four", 18 the end
    struct Case {
        int32_t from;
        plat::WORD key;
        plat::TShiftState shift;
        int32_t to;
    };
    const Case cases[] = {
        {0, plat::VK_LEFT, 0, 0},           {18, plat::VK_RIGHT, 0, 18},
        {3, plat::VK_RIGHT, 0, 4},          {4, plat::VK_LEFT, 0, 3},
        {0, plat::VK_RIGHT, plat::ssCtrl, 3}, {3, plat::VK_RIGHT, plat::ssCtrl, 7},
        {14, plat::VK_RIGHT, plat::ssCtrl, 17},  // stops on the last character
        {7, plat::VK_LEFT, plat::ssCtrl, 4},  {4, plat::VK_LEFT, plat::ssCtrl, 0},
        {18, plat::VK_LEFT, plat::ssCtrl, 14},
        {10, plat::VK_HOME, 0, 8},          {2, plat::VK_HOME, 0, 0},
        {2, plat::VK_END, 0, 7},            {10, plat::VK_END, 0, 18},
        {10, plat::VK_HOME, plat::ssCtrl, 0}, {2, plat::VK_END, plat::ssCtrl, 18},
        {10, plat::VK_UP, 0, 2},            {2, plat::VK_DOWN, 0, 10},
        {2, plat::VK_UP, 0, 2},             {10, plat::VK_DOWN, 0, 10},
        {17, plat::VK_UP, 0, 7},            // past the first line's end: its line break
    };
    // Each case starts from its own caret with no selection and a fresh layout; up and down depend
    // on the laid-out positions.
    for (const Case& k : cases) {
        e.Caret(k.from);
        // For example, 17 is column 9 of the second line; the first line has only 7 characters, so
        // up lands on 7, its break.
        PressKey(e.c, k.key, k.shift);
        EXPECT_EQ(e.c->CaretPos(), k.to) << "from " << k.from << " key " << k.key << " shift " << k.shift;
    }
}

TEST(TextControlKeys, WordMovesOnEmptyTextKeepTheCaretAtZero) {
    Editor e;
    e.Set("");
    for (plat::WORD key : {plat::VK_RIGHT, plat::VK_LEFT, plat::VK_END, plat::VK_UP, plat::VK_DOWN}) {
        PressKey(e.c, key, plat::ssCtrl);
        EXPECT_EQ(e.c->CaretPos(), 0) << key;
        // Up and down use laid-out positions, so the control is laid out again after each key.
        e.Layout();  // lays out with the caret where it is
    }
    // On empty text the caret sits at x 1, where the first character would start.
    EXPECT_EQ(e.c->CaretX(), 1);
}

TEST(TextControlKeys, ShiftMovesGrowAndShrinkTheSelection) {
    Editor e;
    e.Set("abcdefgh");
    struct Step {
        plat::WORD key;
        plat::TShiftState shift;
        const char* sel;
    };
    // 3 is the anchor; shift moves past it to the left flip the selection to "2..3" instead of
    // shrinking it further.
    e.Caret(3);
    const Step steps[] = {
        {plat::VK_RIGHT, plat::ssShift, "3..4"}, {plat::VK_RIGHT, plat::ssShift, "3..5"},
        {plat::VK_LEFT, plat::ssShift, "3..4"},  {plat::VK_LEFT, plat::ssShift, "3..3"},
        {plat::VK_LEFT, plat::ssShift, "2..3"},  {plat::VK_HOME, plat::ssShift, "0..3"},
        {plat::VK_END, plat::ssShift, "0..8"},   // moving right moves the end
        {plat::VK_LEFT, 0, "0..0"},
    };
    for (const Step& s : steps) {
        PressKey(e.c, s.key, s.shift);
        EXPECT_EQ(e.Sel(), s.sel) << "key " << s.key << " caret " << e.c->CaretPos();
        e.Layout();
    }
}

TEST(TextControlKeys, EditingKeys) {
    struct Case {
        const char* text;
        int32_t caret, selStart, selEnd;
        plat::WORD key;
        const char* result;
        int32_t caretAfter;
    };
    // On a selection, backspace and delete remove the selection rather than one character. For
    // example, "abcd" with 1..3 selected gives "ad" with the caret at 1, even from caret 4.
    const Case cases[] = {
        {"abcd", 2, 0, 0, plat::VK_BACK, "acd", 1},   {"abcd", 0, 0, 0, plat::VK_BACK, "abcd", 0},
        {"abcd", 4, 1, 3, plat::VK_BACK, "ad", 1},    {"abcd", 1, 0, 0, plat::VK_DELETE, "acd", 1},
        {"abcd", 4, 0, 0, plat::VK_DELETE, "abcd", 4}, {"abcd", 0, 1, 3, plat::VK_DELETE, "ad", 1},
        {"abcd", 2, 0, 0, plat::VK_RETURN, "ab\ncd", 3},
        {"abcd", 2, 1, 3, plat::VK_RETURN, "ab\ncd", 3},  // the selection stays
    };
    Editor e;
    for (const Case& k : cases) {
        e.Set(k.text);
        e.Caret(k.caret);
        // A selection of 0..0 is an empty one, so those cases edit at the caret.
        e.c->SetSelection(k.selStart, k.selEnd);
        PressKey(e.c, k.key);
        EXPECT_EQ(e.c->Text(), k.result) << k.text << " key " << k.key;
        EXPECT_EQ(e.c->CaretPos(), k.caretAfter) << k.text << " key " << k.key;
    }
}

TEST(TextControlKeys, TypingInsertsOrOverwritesOneAnsiByte) {
    Editor e;
    e.Set("abcdef");
    e.Caret(1);
    ui::TypeText(e.c, u"X\u00e9\u20ac\u4e2d");  // é and € are held by 1252, the CJK letter is not
    // Each character is one byte inserted at caret 1. The letter that 1252 cannot hold becomes
    // '?', after the 0x80 that euro maps to.
    EXPECT_EQ(e.c->Text(), "aX\xe9\x80?bcdef");

    // Insert switches to overwrite mode.
    PressKey(e.c, plat::VK_INSERT);
    EXPECT_FALSE(e.c->InsertMode());
    // Positions 6 and 7 of "aX\xe9\x80?bcdef" are "c" and "d".
    e.c->SetSelection(6, 8);  // "cd": deleted, then the "e" at the caret is overwritten
    ui::TypeText(e.c, u"Z");
    EXPECT_EQ(e.c->Text(), "aX\xe9\x80?bZf");
    ui::TypeText(e.c, u"\t");  // control characters type nothing
    EXPECT_EQ(e.c->Text(), "aX\xe9\x80?bZf");
}

TEST(TextControlFormatKeys, CtrlBFollowsTheFirstSelectedCharacter) {
    Editor e;
    e.Set("abc");
    e.c->SetSelection(0, 1);
    PressKey(e.c, 'B', plat::ssCtrl);  // "a" bold
    ASSERT_EQ(e.FormatOf(0).Style, 1);
    e.c->SetSelection(0, 3);
    PressKey(e.c, 'B', plat::ssCtrl);  // first is bold: all plain
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.FormatOf(i).Style, 0) << i;
    e.c->SetSelection(1, 3);
    PressKey(e.c, 'I', plat::ssCtrl);
    PressKey(e.c, 'U', plat::ssCtrl);
    EXPECT_EQ(e.FormatOf(1).Style, 2 | 4);
    EXPECT_EQ(e.FormatOf(0).Style, 0);
    EXPECT_EQ(e.c->CurrentFormat().Style, 0);  // a selection's toggle leaves it
    // Use counts follow the characters: nothing refers to the bold record any more.
    int32_t bold = e.c->FindFormat(Format(-13, 1));
    ASSERT_GE(bold, 0);
    EXPECT_EQ(e.c->FormatRecord(bold).UseCount, 0);

    e.c->ClearSelection();
    // With no selection, the toggle changes only the format for the next typed character.
    PressKey(e.c, 'B', plat::ssCtrl);
    EXPECT_EQ(e.c->CurrentFormat().Style, 1);
}

TEST(TextControlFormatKeys, FontSizeKeysNeverReachZero) {
    struct Case {
        int32_t height;
        plat::WORD key;
        int32_t result;
    };
    // F1 moves the height toward zero and F2 away from it. For example, -12 becomes -11 with F1
    // and -13 with F2. A step that would reach 0 gives 1 instead (-1 with F1), 1 with F1 stays 1,
    // and INT_MIN with F2 comes out as -4000.
    const Case cases[] = {{-1, plat::VK_F1, 1}, {1, plat::VK_F2, 2}, {-12, plat::VK_F1, -11},
                          {-12, plat::VK_F2, -13}, {1, plat::VK_F1, 1}, {INT_MIN, plat::VK_F2, -4000}};
    Editor e;
    for (const Case& k : cases) {
        e.Set("ab", Format(k.height));
        e.c->SetSelection(0, 1);
        PressKey(e.c, k.key, plat::ssShift);
        EXPECT_EQ(e.FormatOf(0).Height, k.result) << k.height;
        EXPECT_EQ(e.c->CurrentFormat().Height, k.result) << k.height;
        // Only the first character was selected, so the second keeps its height.
        EXPECT_EQ(e.FormatOf(1).Height, k.height);
    }
}

TEST(TextControlFormatKeys, AlignmentKeysSetTheCaretsParagraph) {
    struct Case {
        plat::WORD key;
        uint8_t alignment;
        int32_t caret;
        int32_t first, last;  // the paragraph's characters
    };
    // "ab\ncd\nef": paragraphs 0..1, 3..4, 6..7.
    const Case cases[] = {{'R', 1, 4, 3, 4}, {'E', 2, 0, 0, 1}, {'J', 3, 8, 6, 7}, {'L', 0, 3, 3, 4}, {'R', 1, 2, 0, 1}};
    Editor e;
    for (const Case& k : cases) {
        e.Set("ab\ncd\nef");
        e.Caret(k.caret);
        PressKey(e.c, k.key, plat::ssCtrl);
        // The breaks at 2 and 5 are checked too; they keep alignment 0 unless inside the paragraph
        // range.
        for (int32_t i = 0; i < 8; ++i) {
            const bool inside = i >= k.first && i <= k.last;
            EXPECT_EQ(e.FormatOf(i).Alignment, inside ? k.alignment : 0) << "caret " << k.caret << " char " << i;
        }
        EXPECT_EQ(e.c->CurrentFormat().Alignment, k.alignment);
    }
}

TEST(TextControlMouse, ClickDoubleClickAndDrag) {
    Editor e;
    e.Set("hello big world");
    int moved = 0;
    e.c->OnCursorMoved = [&](plat::TObject*) { ++moved; };

    // A point inside character 7 puts the caret before it, at 7.
    ui::Click(e.c, e.At(7).X, e.At(7).Y);
    EXPECT_EQ(e.c->CaretPos(), 7);
    EXPECT_EQ(e.Sel(), "0..0");
    EXPECT_GT(moved, 0);

    e.Layout();
    ui::DoubleClick(e.c, e.At(7).X, e.At(7).Y);
    // In "hello big world", 6..9 is "big" without its trailing space.
    EXPECT_EQ(e.Sel(), "6..9");  // "big"
    e.Layout();
    ui::DoubleClick(e.c, e.At(12).X, e.At(12).Y);
    EXPECT_EQ(e.Sel(), "10..15");  // "world", to the end of the text

    e.Layout();
    ui::Drag(e.c, e.At(1), e.At(8), 3);
    EXPECT_EQ(e.Sel(), "1..8");
    EXPECT_EQ(e.c->CaretPos(), 8);
    e.Layout();
    // Dragging from 8 back to 2 still reports the smaller end first.
    ui::Drag(e.c, e.At(8), e.At(2), 2);  // backwards
    EXPECT_EQ(e.Sel(), "2..8");

    // Shift+click extends from the last press.
    e.Layout();
    ui::Click(e.c, e.At(4).X, e.At(4).Y);
    e.Layout();
    ui::Click(e.c, e.At(11).X, e.At(11).Y, plat::mbLeft, plat::ssShift);
    EXPECT_EQ(e.Sel(), "4..11");

    // A click past the end of the text puts the caret at the end.
    e.Layout();
    // x 380 lies past the last character on the first line of the 400-wide control.
    ui::Click(e.c, 380, e.At(0).Y);
    EXPECT_EQ(e.c->CaretPos(), 15);
}

TEST(TextControlWindow, PaintShowsTheCaretAndLosingFocusRemovesIt) {
    Editor e;
    e.Set("ab");
    e.Caret(1);
    const plat::TCaretInfo caret = plat::CaretInfo();
    EXPECT_EQ(caret.Window, e.c->Handle());
    EXPECT_TRUE(caret.Visible);
    EXPECT_EQ(caret.Bounds.Left, e.c->CaretX());
    EXPECT_EQ(caret.Bounds.Top, e.c->CaretY());
    // 16 is the fixed line height the Editor sets.
    EXPECT_EQ(caret.Bounds.Height(), 16);

    auto* other = new TQXTextControl(e.form.get());
    other->SetParent(e.form.get());
    other->SetBounds(0, 300, 50, 10);
    other->SetFocus();
    // Focus moves to the second control, and the first no longer owns the caret.
    EXPECT_EQ(plat::CaretInfo().Window, nullptr);

    // 1 means the control keeps the key for itself: Tab and arrows are kept, Escape is not.
    EXPECT_EQ(e.c->Perform(plat::CM_WANTSPECIALKEY, plat::VK_TAB, 0), 1);
    EXPECT_EQ(e.c->Perform(plat::CM_WANTSPECIALKEY, plat::VK_DOWN, 0), 1);
    EXPECT_EQ(e.c->Perform(plat::CM_WANTSPECIALKEY, plat::VK_ESCAPE, 0), 0);
}

TEST(TextControlClipboard, CopyAndPasteKeepCharactersAndRecords) {
    Editor a;
    // The text becomes "xy" bold at -13 followed by "\nz" at -20 with style 4, so the copy mixes
    // two records.
    a.Set("xy", Format(-13, 1));
    a.c->CurrentFormat() = Format(-20, 4);
    a.c->SetCaretPos(2);
    a.c->InsertChar('\n');
    a.c->InsertChar('z');
    a.c->SetSelection(0, 4);
    PressKey(a.c, 'C', plat::ssCtrl);

    const std::string memo = ClipBlock(TextMemoClipboardFormat());
    // The private block is the text, a zero, then one 280-byte record per character: 4 + 1 + 1120
    // = 1125 bytes.
    ASSERT_EQ(memo.size(), 4u + 1 + 280 * 4);
    EXPECT_EQ(memo.substr(0, 5), std::string("xy\nz\0", 5));
    // The break becomes CR LF, giving "xy\r\nz" (5 bytes) plus 4 zeros, 9 in all for n = 4.
    EXPECT_EQ(ClipBlock(plat::CF_TEXT), std::string("xy\r\nz\0\0\0\0", 9));  // 2n + 1 bytes

    Editor b;
    b.Set("[]");
    b.Caret(1);
    // Pasting at caret 1 inserts four characters, so the caret ends at 1 + 4 = 5.
    b.c->Perform(plat::WM_PASTE, 0, 0);
    EXPECT_EQ(b.c->Text(), "[xy\nz]");
    EXPECT_EQ(b.c->CaretPos(), 5);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(SameCharFormat(b.FormatOf(i + 1), a.FormatOf(i))) << i;
    EXPECT_EQ(b.FormatOf(2).Style, 1);
    EXPECT_EQ(b.FormatOf(4).Height, -20);

    // Copied again, the block is the same to the byte.
    b.c->SetSelection(1, 5);
    b.c->Perform(plat::WM_COPY, 0, 0);
    EXPECT_EQ(ClipBlock(TextMemoClipboardFormat()), memo);

    // Cut takes the selection away.
    b.c->Perform(plat::WM_CUT, 0, 0);
    EXPECT_EQ(b.c->Text(), "[]");
}

TEST(TextControlClipboard, LineBreaksCopyAsCrLfPairs) {
    Editor e;
    e.Set("\n\n\n");
    e.c->SetSelection(0, 3);
    PressKey(e.c, 'C', plat::ssCtrl);
    // Three breaks give 6 bytes plus one zero: 2n + 1 = 7.
    EXPECT_EQ(ClipBlock(plat::CF_TEXT), std::string("\r\n\r\n\r\n\0", 7));
    e.c->ClearSelection();
    PressKey(e.c, 'X', plat::ssCtrl);  // nothing selected: the clipboard keeps what it had
    EXPECT_EQ(ClipBlock(plat::CF_TEXT), std::string("\r\n\r\n\r\n\0", 7));
}

TEST(TextControlClipboard, PlainTextPastesWithoutCarriageReturns) {
    Editor e;
    e.Set("");
    // The carriage return is dropped, and everything from the first zero on is ignored.
    PutBlocks({{plat::CF_TEXT, std::string("a\r\nb\0junk", 9)}});
    PressKey(e.c, 'V', plat::ssCtrl);
    EXPECT_EQ(e.c->Text(), "a\nb");

    // Text another program put there arrives in 1252 ('?' for what it cannot hold).
    e.Set("");
    ui::PutForeignText("caf\xc3\xa9 \xe2\x82\xac\n\xe4\xb8\xad");
    PressKey(e.c, 'V', plat::ssCtrl);
    EXPECT_EQ(e.c->Text(), "caf\xe9 \x80\n?");

    // No zero in the block: it ends at the block's end.
    e.Set("");
    // A plain "abc" string puts exactly three bytes, with no terminating zero.
    PutBlocks({{plat::CF_TEXT, "abc"}});
    PressKey(e.c, 'V', plat::ssCtrl);
    EXPECT_EQ(e.c->Text(), "abc");
}

TEST(TextControlClipboard, ShortOrForeignPrivateBlocksAreCheckedBeforeUse) {
    const uint32_t memo = TextMemoClipboardFormat();
    Editor e;
    // Four characters promise 4 + 1 + 4 * 280 bytes; this block holds two records only.
    e.Set("");
    // The "abcd\0" block promises 1125 bytes but holds 5 + 560 = 565, so it is refused and the
    // plain text block is pasted instead.
    PutBlocks({{memo, std::string("abcd\0", 5) + std::string(560, '\x01')}, {plat::CF_TEXT, std::string("ok\0", 3)}});
    PressKey(e.c, 'V', plat::ssCtrl);
    EXPECT_EQ(e.c->Text(), "ok");

    // No zero at all: not the private format's shape either.
    e.Set("");
    PutBlocks({{memo, std::string(300, 'q')}, {plat::CF_TEXT, std::string("ok\0", 3)}});
    PressKey(e.c, 'V', plat::ssCtrl);
    EXPECT_EQ(e.c->Text(), "ok");

    // A record with out-of-range fields is held to the ranges the drawing uses.
    TQXCharFormat wild = Format(INT_MIN, 0xFF);
    wild.BackStyle = 200;
    wild.Alignment = 9;
    wild.UseCount = 12345;
    wild.Reserved1[0] = 7;
    std::string block("Q\0", 2);
    // The record follows "Q" and its zero as the struct's own bytes.
    block.append(reinterpret_cast<const char*>(&wild), sizeof wild);
    e.Set("");
    PutBlocks({{memo, block}});
    PressKey(e.c, 'V', plat::ssCtrl);
    ASSERT_EQ(e.c->Text(), "Q");
    const TQXCharFormat got = e.FormatOf(0);
    // INT_MIN height becomes -4000, style 0xFF keeps only its low four bits, BackStyle 200 and
    // Alignment 9 fall back to 0, the use count is recounted to the one character, and the
    // reserved byte is cleared.
    EXPECT_EQ(got.Height, -4000);
    EXPECT_EQ(got.Style, 0x0F);
    EXPECT_EQ(got.BackStyle, 0);
    EXPECT_EQ(got.Alignment, 0);
    EXPECT_EQ(got.UseCount, 1);
    EXPECT_EQ(got.Reserved1[0], 0);
    e.Layout();  // and it draws
}

// Records the font and colour requests, answers them with fixed values, and accepts or cancels
// them according to answer. Every other dialog is cancelled or refused.
struct DialogResponder : plat::TResponder {
    std::vector<std::string> calls;
    plat::TFont seen;
    bool answer = true;
    int MessageDlg(const plat::WideString&, plat::TMsgDlgType, plat::TMsgDlgButtons) override { return plat::mrCancel; }
    int MessageBox(plat::HWND, const plat::WideString&, const plat::WideString&, plat::UINT) override {
        return plat::IDCANCEL;
    }
    void ErrorBox(const plat::WideString&) override { calls.push_back("ErrorBox"); }
    bool OpenFile(plat::TOpenDialogRequest&) override { return false; }
    bool SelectFolder(const plat::WideString&, plat::WideString&) override { return false; }
    bool ChooseColor(plat::TColor& c) override {
        calls.push_back("ChooseColor " + std::to_string(c));
        // 0x123456 is 1193046 in decimal, as it appears in the expected call list.
        c = 0x123456;
        return answer;
    }
    bool ChooseFont(plat::TFont& f) override {
        calls.push_back("ChooseFont");
        seen.Assign(f);
        f.SetName(u"Liberation Serif");
        f.SetHeight(-22);
        f.SetStyle(plat::fsItalic);
        f.SetColor(0x0000FF);
        return answer;
    }
    int TrackPopup(const std::vector<plat::TPopupEntry>&, plat::TPoint) override { return -1; }
    bool ShellExecute(const plat::WideString&, const plat::WideString&, const plat::WideString&,
                      const plat::WideString&) override {
        return false;
    }
    void ModalShown(plat::TForm*) override {}
};

TEST(TextControlDialogs, FontAndBackColourThroughTheResponder) {
    DialogResponder r;
    // Installed before the Editor is built so its dialogs come here; it is put back at the end.
    plat::TResponder* old = plat::SetResponder(&r);
    Editor e;
    TQXCharFormat start = Format(-15, 1);
    start.Color = 0x00FF00;
    start.BackColor = 0xABCDEF;
    e.Set("abc", start);
    e.c->SetCaretPos(3);
    // The current format becomes character 0's, so the font dialog is preset from start.
    e.c->GetCharFormat(0, e.c->CurrentFormat());
    e.c->SetSelection(0, 2);

    PressKey(e.c, 'F', plat::ssCtrl);
    EXPECT_EQ(r.seen.Name(), u"Liberation Mono");  // preset from the current format
    EXPECT_EQ(r.seen.Height(), -15);
    EXPECT_EQ(r.seen.Style(), plat::fsBold);
    EXPECT_EQ(r.seen.Color(), 0x00FF00);
    EXPECT_EQ(CharFormatFontName(e.FormatOf(0)), "Liberation Serif");
    EXPECT_EQ(e.FormatOf(1).Height, -22);
    EXPECT_EQ(e.FormatOf(1).Style, plat::fsItalic);
    EXPECT_EQ(e.FormatOf(1).Color, 0x0000FF);
    EXPECT_EQ(e.FormatOf(2).Height, -15);  // outside the selection
    EXPECT_EQ(e.c->CurrentFormat().Height, -22);

    PressKey(e.c, 'G', plat::ssCtrl);
    EXPECT_EQ(e.FormatOf(0).BackColor, 0x123456);
    EXPECT_EQ(e.FormatOf(2).BackColor, 0xABCDEF);

    r.answer = false;  // cancelled: nothing changes
    PressKey(e.c, 'G', plat::ssCtrl);
    PressKey(e.c, 'F', plat::ssCtrl);
    EXPECT_EQ(e.FormatOf(0).BackColor, 0x123456);
    EXPECT_EQ(e.FormatOf(0).Height, -22);

    e.c->SetSingleFormat(true);  // the commands are off
    PressKey(e.c, 'F', plat::ssCtrl);
    PressKey(e.c, 'G', plat::ssCtrl);
    // The second colour request sees 1193046, the value the first one set. The cancelled font
    // request is the fourth entry, and nothing is recorded once single format is on.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"ChooseFont", "ChooseColor " + std::to_string(0xABCDEF),
                                                 "ChooseColor 1193046", "ChooseFont"}));
    // If the previous responder was the default, nullptr is passed instead.
    plat::SetResponder(old == plat::DefaultResponder() ? nullptr : old);
}

TEST(TextControlEdit, KeepsTabAndCursorKeysAndTypesNoTab) {
    auto form = std::make_unique<plat::TForm>(nullptr, 0);
    form->SetBounds(0, 0, 200, 100);
    auto* edit = new TQXEdit(form.get());
    edit->SetParent(form.get());
    form->Show();
    for (plat::WORD key : {plat::VK_TAB, plat::VK_PRIOR, plat::VK_NEXT, plat::VK_END, plat::VK_HOME, plat::VK_LEFT,
                           plat::VK_UP, plat::VK_RIGHT, plat::VK_DOWN})
        EXPECT_EQ(edit->Perform(plat::CM_WANTSPECIALKEY, key, 0), 1) << key;
    EXPECT_EQ(edit->Perform(plat::CM_WANTSPECIALKEY, plat::VK_RETURN, 0), 0);
    char16_t typed = 0;
    edit->OnKeyPress = [&](plat::TObject*, char16_t& k) { typed = k; };
    // The key handler sees the tab, but the text is left unchanged.
    edit->Perform(plat::WM_CHAR, u'\t', 0);
    EXPECT_EQ(typed, u'\t');  // the handler saw it; the edit drops it
    edit->SetFocus();
    edit->SetText(u"ab");
    // Tab neither types into the edit nor moves focus away from it.
    PressKey(edit, plat::VK_TAB);
    EXPECT_EQ(edit->Text(), u"ab");
    EXPECT_TRUE(edit->Focused());
}

}  // namespace
