#include "imaging/vect/qxtextc.h"

#include "imaging/core/qxgdiplus.h"
#include "platform/graphics.h"

#include <cmath>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace imaging;

TQXCharFormat Format(const char* name, int32_t height, uint8_t style = 0, uint8_t alignment = 0) {
    TQXCharFormat f{};
    SetCharFormatFontName(f, name);
    f.Height = height;
    f.Style = style;
    f.Alignment = alignment;
    return f;
}

int32_t Uses(const TQXTextControl& c, int32_t index) { return c.FormatRecord(index).UseCount; }

void Type(TQXTextControl& c, const char* text) {
    for (const char* p = text; *p; ++p) c.InsertChar(*p);
}

TEST(TextControlFormat, EqualityIgnoresUseCountAndNameTailIsZeroed) {
    TQXCharFormat a = Format("Arial", -12);
    TQXCharFormat b = a;
    b.UseCount = 7;
    EXPECT_TRUE(SameCharFormat(a, b));
    b.Alignment = 3;
    EXPECT_FALSE(SameCharFormat(a, b));

    // A shorter name over a longer one must leave no bytes behind, or equal formats differ.
    TQXCharFormat c = Format("Times New Roman", -12);
    SetCharFormatFontName(c, "Arial");
    EXPECT_TRUE(SameCharFormat(a, c));
    EXPECT_EQ(CharFormatFontName(c), "Arial");

    const TQXVCharFormatBytes bytes = CharFormatToBytes(b);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[4], 5);
    EXPECT_EQ(bytes[5], 'A');
    EXPECT_EQ(bytes[260], uint8_t(-12));
    EXPECT_EQ(bytes[277], 3);
    EXPECT_TRUE(SameCharFormat(CharFormatFromBytes(bytes), b));
}

TEST(TextControlEditing, TypingInternsFormatsAndCountsUses) {
    TQXTextControl c(nullptr);
    c.AttachText();
    c.CurrentFormat() = Format("Arial", -12);
    Type(c, "ab");
    c.CurrentFormat() = Format("Arial", -12, 1);
    Type(c, "c");
    c.CurrentFormat() = Format("Arial", -12);
    c.SetCaretPos(1);
    Type(c, "X");

    EXPECT_EQ(c.Text(), "aXbc");
    EXPECT_EQ(c.TextLength(), 4);
    EXPECT_EQ(c.CaretPos(), 2);
    EXPECT_EQ(c.CharFormats(), (std::vector<int32_t>{0, 0, 0, 1}));
    ASSERT_EQ(c.Formats().size(), 2u);
    EXPECT_EQ(Uses(c, 0), 3);
    EXPECT_EQ(Uses(c, 1), 1);
    EXPECT_EQ(c.CharX().size(), 5u);

    TQXCharFormat got{};
    ASSERT_TRUE(c.GetCharFormat(99, got));  // clamped to the last character
    EXPECT_EQ(got.Style, 1);
}

TEST(TextControlEditing, DeletedFormatStaysAtZeroUntilRemoved) {
    TQXTextControl c(nullptr);
    c.AttachText();
    c.CurrentFormat() = Format("Arial", -10);
    Type(c, "aa");
    c.CurrentFormat() = Format("Arial", -20);
    Type(c, "bb");
    c.CurrentFormat() = Format("Arial", -30);
    Type(c, "cc");

    c.SetSelection(2, 4);
    c.SetCaretPos(6);
    c.DeleteSelection();
    EXPECT_EQ(c.Text(), "aacc");
    EXPECT_EQ(c.CaretPos(), 2);
    EXPECT_EQ(c.SelStart(), 0);
    EXPECT_EQ(c.SelEnd(), 0);
    ASSERT_EQ(c.Formats().size(), 3u);
    EXPECT_EQ(Uses(c, 1), 0);

    // Deleting past the end or an empty selection changes nothing.
    c.DeleteChar(4);
    c.DeleteSelection();
    EXPECT_EQ(c.Text(), "aacc");

    c.RemoveUnusedFormats();
    ASSERT_EQ(c.Formats().size(), 2u);
    EXPECT_EQ(c.CharFormats(), (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(c.FormatRecord(1).Height, -30);
    EXPECT_EQ(Uses(c, 1), 2);
}

TEST(TextControlAttach, LentBlocksAreUsedInPlaceAndHandedBack) {
    plat::ByteString text = "hi\nyou";
    std::vector<int32_t> indexes{0, 0, 1, 1, 1, 1};
    TQXTextControl::TFormatList formats;
    TQXCharFormat f0 = Format("Arial", -12);
    f0.UseCount = 2;
    TQXCharFormat f1 = Format("Arial", -12, 2);
    f1.UseCount = 4;
    formats = {CharFormatToBytes(f0), CharFormatToBytes(f1)};
    const TQXTextControl::TFormatList stored = formats;

    TQXTextControl c(nullptr);
    c.AttachBlocks(&text, &indexes, &formats);
    c.AttachText();
    EXPECT_EQ(c.TextLength(), 6);
    EXPECT_EQ(formats, stored);  // consistent blocks are left byte for byte

    c.SetCaretPos(6);
    c.CurrentFormat() = f1;
    Type(c, "!");
    c.DetachBlocks();
    EXPECT_EQ(text, "hi\nyou!");
    EXPECT_EQ(indexes.back(), 1);
    EXPECT_EQ(CharFormatFromBytes(formats[1]).UseCount, 5);
    EXPECT_EQ(c.TextLength(), 0);
}

TEST(TextControlAttach, TextWithoutFormatsTakesOneDefaultRecord) {
    plat::ByteString text = "abc";
    std::vector<int32_t> indexes;
    TQXTextControl::TFormatList formats;
    TQXTextControl c(nullptr);
    c.TextBrush().SetStyle(plat::bsClear);
    c.SetDefaultAlignment(2);
    c.AttachBlocks(&text, &indexes, &formats);
    c.AttachText();
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(formats.size(), 1u);
    const TQXCharFormat f = CharFormatFromBytes(formats[0]);
    EXPECT_EQ(f.UseCount, 3);
    EXPECT_EQ(f.Height, c.Font().Height());
    EXPECT_EQ(f.BackStyle, 1);
    EXPECT_EQ(f.Alignment, 2);
    EXPECT_TRUE(SameCharFormat(f, c.CurrentFormat()));
    c.DetachBlocks();
}

// Stored memos may carry indexes past the list or records whose count says unused while characters
// still use them; a later RemoveUnusedFormats would then delete a record in use.
TEST(TextControlAttach, BadStoredIndexesAndCountsAreRepaired) {
    plat::ByteString text = "abcd";
    std::vector<int32_t> indexes{0, 7, -1, 0};
    TQXTextControl::TFormatList formats{CharFormatToBytes(Format("Courier", -9))};  // UseCount 0
    TQXTextControl c(nullptr);
    c.AttachBlocks(&text, &indexes, &formats);
    c.AttachText();
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(CharFormatFromBytes(formats[0]).UseCount, 2);
    EXPECT_EQ(CharFormatFromBytes(formats[1]).UseCount, 2);
    c.RemoveUnusedFormats();
    EXPECT_EQ(formats.size(), 2u);
    c.DetachBlocks();

    // Fewer indexes than characters: the missing ones get the default record too.
    plat::ByteString text2 = "xy";
    std::vector<int32_t> short_{0};
    TQXTextControl::TFormatList formats2{CharFormatToBytes(Format("Courier", -9))};
    c.AttachBlocks(&text2, &short_, &formats2);
    c.AttachText();
    EXPECT_EQ(short_.size(), 2u);
    EXPECT_EQ(short_[1], 1);
    c.DetachBlocks();
}

}  // namespace

namespace {

using namespace imaging;

// A control laid out on a 24-bit bitmap through a GDI (non-GDI+) canvas.
struct Layout {
    plat::TBitmap bitmap;
    TQXTextControl c{nullptr};
    Layout() {
        bitmap.SetPixelFormat(plat::pf24bit);
        bitmap.SetSize(400, 300);
        c.Font().SetName(u"Arial");
        c.Font().SetHeight(-12);
    }
    void SetText(const char* text) {
        c.DetachBlocks();
        c.AttachText();
        for (const char* p = text; *p; ++p) c.InsertChar(*p);
        c.SetCaretPos(0);
    }
    void Paint(int32_t w, int32_t h, double zoom = 1.0) {
        c.SetZoom(zoom);
        c.Update();
        TQXCanvas canvas(bitmap.Canvas(), false, false);
        c.PaintTo(canvas, 0, 0, w, h);
    }
    uint32_t At(int x, int y) {
        const uint8_t* p = static_cast<uint8_t*>(bitmap.ScanLine(y)) + 3 * x;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

TEST(TextControlPaint, EmptyControlPaintsBoxAndPutsCaretAtInset) {
    Layout l;
    l.c.BoxBrush().SetColor(0x00FF00);
    l.c.SetMargins(0, 10);
    l.c.SetMargins(1, 20);
    l.SetText("");
    l.Paint(100, 50);
    EXPECT_EQ(l.c.CaretX(), 11);  // trunc(100 * 10%) + 1
    EXPECT_EQ(l.c.CaretY(), 11);  // trunc(50 * 20%) + 1
    EXPECT_GT(l.c.CaretHeight(), 0);
    EXPECT_EQ(l.At(50, 25), 0x00FF00u);
    EXPECT_EQ(l.At(150, 25), 0xFFFFFFu);  // outside the box, as the bitmap was
}

TEST(TextControlPaint, WrapsAtSpacesAndBreaksLines) {
    Layout l;
    l.SetText("aaa bbb ccc\nd");
    l.Paint(400, 200);
    const auto& cx = l.c.CharX();
    const auto& cy = l.c.CharY();
    EXPECT_EQ(cy[0], cy[10]);   // one line up to the break
    EXPECT_GT(cy[12], cy[0]);   // "d" on the next line
    EXPECT_EQ(cx[12], 1);

    // Narrow enough that "aaa bbb" does not fit: the line ends after the space.
    const int32_t wordEnd = cx[3] + l.c.CharWidths()[3];
    l.Paint(wordEnd + 2 * l.c.CharWidths()[4] + 4, 200);
    EXPECT_EQ(cy[4], cy[0] + l.c.CharHeights()[0]);
    EXPECT_EQ(cx[4], 1);
    EXPECT_EQ(cy[3], cy[0]);
}

TEST(TextControlPaint, ZoomTwoWrapsAsOneWithPositionsDoubled) {
    Layout l;
    l.SetText("the quick brown fox jumps over the lazy dog");
    l.Paint(90, 200);
    const std::vector<int32_t> x1 = l.c.CharX(), y1 = l.c.CharY();
    const int32_t caret = l.c.CaretHeight();
    l.Paint(90, 200, 2.0);
    for (size_t i = 0; i + 1 < x1.size(); ++i) {
        EXPECT_EQ(l.c.CharX()[i], x1[i] * 2) << i;
        EXPECT_EQ(l.c.CharY()[i], y1[i] * 2) << i;
    }
    EXPECT_EQ(l.c.CaretHeight(), caret * 2);
    EXPECT_GT(y1[y1.size() - 2], y1.front());  // it did wrap
}

TEST(TextControlPaint, FixedLineHeightAndSpacingPlaceLines) {
    Layout l;
    l.c.SetFixedLineHeight(20);
    l.c.SetLineSpacing(3);
    l.SetText("a\nb\nc");
    l.c.SetCaretPos(5);
    l.Paint(200, 200);
    EXPECT_EQ(l.c.CharY()[0], 1);
    EXPECT_EQ(l.c.CharY()[2], 24);
    EXPECT_EQ(l.c.CharY()[4], 47);
    EXPECT_EQ(l.c.CaretY(), 47);  // caret after the last character, on its line
    EXPECT_EQ(l.c.CaretHeight(), 20);
}

TEST(TextControlPaint, JustifyStretchesOnlyWrappedLines) {
    Layout l;
    l.c.SetSingleFormat(true);
    l.c.SetDefaultAlignment(3);
    l.SetText("aa bb cc dd ee ff gg hh\nii jj");
    const int32_t w = 80;
    l.Paint(w, 300);
    const auto& cx = l.c.CharX();
    const auto& cy = l.c.CharY();
    // The first wrapped line's last letter ends near the right edge; the paragraph's last line and
    // the text's last line start at the left inset and are not stretched.
    size_t lineEnd = 0;
    while (cy[lineEnd + 1] == cy[0]) ++lineEnd;
    size_t last = lineEnd;
    while (l.c.Text()[last] == ' ') --last;
    int32_t natural = 1;
    for (size_t i = 0; i < last; ++i) natural += l.c.CharWidths()[i];
    EXPECT_GT(cx[last], natural);
    EXPECT_GE(cx[last] + l.c.CharWidths()[last], w - 2 - 3 - l.c.CharWidths()[last]);
    const size_t ii = l.c.Text().find("ii");
    EXPECT_EQ(cx[ii], 1);
    EXPECT_EQ(cx[ii + 1] - cx[ii], l.c.CharWidths()[ii]);
    const size_t hh = l.c.Text().find("hh");
    EXPECT_EQ(cx[hh + 1] - cx[hh], l.c.CharWidths()[hh]);
}

// Zoomed down, characters and the spaces under the gaps between them are drawn one by one: the
// solid character background must run unbroken along a line, and text running past the box must
// leave the inside of the box as a taller box would show it.
TEST(TextControlPaint, ZoomedTextKeepsBackgroundAndClippedPixels) {
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single format" : "per character");
        Layout l;
        l.c.SetSingleFormat(single);
        l.c.Font().SetHeight(-24);
        l.c.Font().SetColor(0xFF0000);
        l.c.TextBrush().SetColor(0x0000FF);
        l.c.TextBrush().SetStyle(plat::bsSolid);
        l.c.BoxBrush().SetColor(0x00FF00);
        l.SetText("Memo text that wraps over a few lines of its box and then some more lines");
        // The inside of the box, within its frame: rows 1 to the one above the bottom edge.
        auto grab = [&](int32_t paintH, int32_t rows) {
            l.bitmap.Canvas().Brush().SetColor(0xFFFFFF);
            l.bitmap.Canvas().FillRect(plat::TRect{0, 0, 400, 300});
            l.Paint(160, paintH, 0.4);
            std::vector<uint32_t> px;
            for (int y = 1; y < rows; ++y)
                for (int x = 1; x < 63; ++x) px.push_back(l.At(x, y));
            return px;
        };
        for (const int32_t h : {44, 50, 56, 62}) {
            const int32_t rows = int32_t(std::lround(h * 0.4)) - 1;
            EXPECT_EQ(grab(h, rows), grab(400, rows)) << h;
        }

        // Along the first line's baseline, from its first character to its last, no box colour
        // shows through between the characters.
        const auto& cx = l.c.CharX();
        const auto& cy = l.c.CharY();
        size_t last = 0;
        while (last + 1 < l.c.Text().size() && cy[last + 1] == cy[0]) ++last;
        ASSERT_GT(last, 3u);
        const int y = cy[0] + l.c.CharHeights()[0] * 2 / 5 / 2;
        for (int x = cx[0] + 1; x < cx[last]; ++x) EXPECT_NE(l.At(x, y), 0x00FF00u) << x;
    }
}

}  // namespace

namespace {

struct RunCase {
    double zoom;
    bool single;
    bool selection;
    plat::TBrushStyle back;  // the character background
    uint8_t style;           // of every other word's format
    uint8_t align = 0;       // 3: justified, with spaces filling the gaps
};

// The memo painted into a fresh 400 x 300 bitmap, as packed rows.
std::vector<uint8_t> PaintRunCase(const RunCase& rc, bool charByChar) {
    TQXTextControl::SetCharByCharForTests(charByChar);
    Layout l;
    l.bitmap.Canvas().Brush().SetColor(0xFFFFFF);
    l.bitmap.Canvas().FillRect(plat::TRect{0, 0, 400, 300});
    l.c.SetSingleFormat(rc.single);
    l.c.Font().SetHeight(-21);
    l.c.Font().SetColor(0x2030A0);
    l.c.TextBrush().SetColor(0x40C060);
    l.c.TextBrush().SetStyle(rc.back);
    l.c.BoxBrush().SetStyle(plat::bsClear);
    l.c.SetMargins(0, 3);
    l.c.SetDefaultAlignment(rc.align);
    l.SetText("");
    // Words alternate between two formats: another face, size, colour and the case's style.
    const char* words[] = {"Memo ", "text, ", "Wavy ", "glyphs ", "jig ", "AVATAR ", "\xe9t\xe9 ", "fly\n", "last ", "line"};
    for (size_t w = 0; w < std::size(words); ++w) {
        TQXCharFormat f = w % 2 ? Format("Times New Roman", -25, rc.style) : Format("Arial", -21, 0);
        f.Color = w % 2 ? 0x104080 : 0x2030A0;
        f.BackColor = 0x40C060;
        f.BackStyle = uint8_t(rc.back);
        f.Alignment = rc.align;
        l.c.CurrentFormat() = f;
        Type(l.c, words[w]);
    }
    if (rc.selection) l.c.SetSelection(6, 19);
    l.Paint(300, 200, rc.zoom);
    TQXTextControl::SetCharByCharForTests(false);
    std::vector<uint8_t> px;
    for (int y = 0; y < 300; ++y) {
        const auto* row = static_cast<const uint8_t*>(l.bitmap.ScanLine(y));
        px.insert(px.end(), row, row + 3 * 400);
    }
    return px;
}

}  // namespace

// Characters drawn a run per call land on the pixels a call per character gives, for mixed and
// single formats, selections, clear, hatched and solid backgrounds, styles and zooms.
TEST(TextControlPaint, RunsOfCharactersPaintAsCharacterByCharacter) {
    const RunCase cases[] = {
        {0.4, false, false, plat::bsClear, 0},     {1.0 / 3, false, false, plat::bsClear, 1},
        {0.75, false, false, plat::bsClear, 2},    {0.55, true, false, plat::bsClear, 0},
        {0.4, false, true, plat::bsClear, 3},      {0.4, false, false, plat::bsSolid, 0},
        {0.6, false, false, plat::bsFDiagonal, 4}, {0.4, false, false, plat::bsClear, 8},
        {1.0, false, true, plat::bsClear, 1},      {1.0, true, false, plat::bsClear, 0},
        {1.5, false, false, plat::bsClear, 2},
        {1.0, false, true, plat::bsSolid, 0, 3},   {1.0, true, false, plat::bsClear, 0, 3},
        {1.0, false, false, plat::bsSolid, 4, 2},
    };
    for (const RunCase& rc : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << rc.zoom << " single " << rc.single << " selection "
                                        << rc.selection << " back " << int(rc.back) << " style " << int(rc.style)
                                        << " align " << int(rc.align));
        const std::vector<uint8_t> single = PaintRunCase(rc, true), runs = PaintRunCase(rc, false);
        size_t differing = 0;
        for (size_t i = 0; i < single.size(); ++i) differing += single[i] != runs[i];
        EXPECT_EQ(differing, 0u);
    }
}
