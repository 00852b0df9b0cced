#include "imaging/vect/qxtextc.h"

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
