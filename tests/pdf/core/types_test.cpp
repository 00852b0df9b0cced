/*
 * Tests the byte-string helpers (number formatting and parsing, integer conversions, substrings
 * with 1-based positions) and the two Ostrada string lists. The list tests cover line splitting,
 * name=value lookup, sorted inserts, collation and capacity growth. It also tests
 * TZRLSortedUniqueIntegerList and StreamInsertBytes, which inserts bytes inside a memory stream
 * and shifts its position.
 */
#include "pdf/core/types.h"

#include "platform/exceptions.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pdf;

// FormatPDFNumber rounds the value to Decimals places and drops trailing zeros and a bare point.
// Exact ties go to the even digit: 12.5 gives 12, 13.5 gives 14 and -12.5 gives -12. A negative
// zero prints as "0". For 99.99995 the product 999999.5 rounds up to 1000000, so the result is
// "100".
TEST(ByteHelpers, FormatPDFNumber)
{
    struct Case {
        double X;
        int Decimals;
        const char* Text;
    };
    const Case cases[] = {
        {1.5, 4, "1.5"},        {2, 4, "2"},          {0.05, 4, "0.05"},       {0.00004, 4, "0"},
        {123.456789, 4, "123.4568"}, {-0.05, 4, "-0.05"}, {-0.5, 4, "-0.5"}, {-1.5, 4, "-1.5"},
        {0.00005, 4, "0"},      {0, 4, "0"},          {1e-5, 4, "0"},          {12.5, 0, "12"},
        {13.5, 0, "14"},        {-12.5, 0, "-12"},    {1000, 4, "1000"},       {0.1, 1, "0.1"},
        {-0.0, 4, "0"},         {99.99995, 4, "100"}, {1234567890, 4, "1234567890"},
        // The scaled value is one product x * 10^decimals, rounded once.
        {97.36335, 4, "97.3634"}, {414.34475, 4, "414.3447"}, {-97.36335, 4, "-97.3634"},
        // Beyond exact scaled products the digits are those of the value, without noise.
        {-888888888888888, 4, "-888888888888888"}, {888888888888888.125, 4, "888888888888888.125"},
        {123456789012.5, 4, "123456789012.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FormatPDFNumber(c.X, c.Decimals), c.Text);
    }
    // A value too large to scale, NaN and infinity all raise EConvertError rather than producing
    // text.
    EXPECT_THROW(FormatPDFNumber(1e300, 4), plat::EConvertError);
    EXPECT_THROW(FormatPDFNumber(std::numeric_limits<double>::quiet_NaN(), 4), plat::EConvertError);
    EXPECT_THROW(FormatPDFNumber(std::numeric_limits<double>::infinity(), 0), plat::EConvertError);
}

TEST(ByteHelpers, ByteStrToFloatAndNumberText)
{
    struct Case {
        const char* Text;
        double Value;
    };
    // The accepted syntax is an optional '-', digits and at most one '.', with surrounding
    // whitespace ignored. Anything else, including the 20-digit overflow, reads as 0. Nothing past
    // the ninth decimal survives, so 0.1234567891 compares equal to 0.123456789.
    const Case cases[] = {
        {"-0.5", -0.5}, {"-.5", -0.5}, {"1.", 1},    {"0.1234567891", 0.123456789}, {"42", 42},
        {"1.2.3", 0},   {"1-2", 0},    {"abc", 0},   {"", 0},                        {" 2.5 ", 2.5}, {"\t-3\n", -3},
        {"-", 0},       {".", 0},      {"007.50", 7.5}, {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_DOUBLE_EQ(ByteStrToFloat(c.Text), c.Value);
    }
    // Empty and whitespace-padded text counts as a number, but a plus sign, an exponent, a second
    // point or an inner minus do not.
    EXPECT_TRUE(IsPDFNumberText(""));
    EXPECT_TRUE(IsPDFNumberText(" -1.5 "));
    EXPECT_FALSE(IsPDFNumberText("1.2.3"));
    EXPECT_FALSE(IsPDFNumberText("1-2"));
    EXPECT_FALSE(IsPDFNumberText("+1"));
    EXPECT_FALSE(IsPDFNumberText("1e5"));
}

TEST(ByteHelpers, Conversions)
{
    // The default comes back for trailing junk, empty text, a lone minus and anything outside 32
    // bits. A leading '$' reads hex, so "$1F" is 31.
    EXPECT_EQ(ByteStrToIntDef("123", -1), 123);
    EXPECT_EQ(ByteStrToIntDef("-8", -1), -8);
    EXPECT_EQ(ByteStrToIntDef("$1F", -1), 31);
    EXPECT_EQ(ByteStrToIntDef("12a", -1), -1);
    EXPECT_EQ(ByteStrToIntDef("", -1), -1);
    EXPECT_EQ(ByteStrToIntDef("-", -1), -1);
    EXPECT_EQ(ByteStrToIntDef("2147483648", -1), -1);
    // The 64-bit form accepts 2^31 but falls back at 2^63, one past its largest value.
    EXPECT_EQ(ByteStrToInt64Def("2147483648", -1), 2147483648LL);
    EXPECT_EQ(ByteStrToInt64Def("9223372036854775808", -1), -1);

    EXPECT_EQ(ByteIntToHex(255, 4), "00FF");
    EXPECT_EQ(ByteIntToStr(-17), "-17");
    EXPECT_EQ(ByteFloatToStr(0.5), "0.5");
    EXPECT_EQ(ByteFormatFloat("00", 7), "07");
    EXPECT_EQ(ZeroPadInt(5, 3), "005");
    // The width is a minimum only: longer numbers are not cut.
    EXPECT_EQ(ZeroPadInt(12345, 3), "12345");
    EXPECT_EQ(ZeroPadInt(-5, 3), "000");
    // Only ASCII letters change case, so the byte 0xE9 stays as it is.
    EXPECT_EQ(ByteUpperCase("abZ\xe9"), "ABZ\xe9");
    // Each byte becomes the UTF-16 unit of the same value.
    EXPECT_EQ(BytesToWide("A\xff"), (WideString{u'A', u'\u00ff'}));
}

TEST(ByteHelpers, Substrings)
{
    // The start is 1-based, and the count is clipped at the end: from 5, the count of 100 yields
    // "ef".
    EXPECT_EQ(ByteCopy("abcdef", 2, 3), "bcd");
    EXPECT_EQ(ByteCopy("abcdef", 0, 2), "ab");
    EXPECT_EQ(ByteCopy("abcdef", 5, 100), "ef");
    EXPECT_EQ(ByteCopy("abcdef", 7, 1), "");
    EXPECT_EQ(ByteCopy("abcdef", 1, 0), "");
    // Positions are 1-based, and 0 means not found; an empty needle also gives 0.
    EXPECT_EQ(BytePos("cd", "abcdcd"), 3);
    EXPECT_EQ(BytePosEx("cd", "abcdcd", 4), 5);
    // From 6 only one byte is left, too few for "cd". A start of 0 or a huge start returns 0
    // instead of failing.
    EXPECT_EQ(BytePosEx("cd", "abcdcd", 6), 0);  // too short a rest
    EXPECT_EQ(BytePosEx("cd", "abcdcd", 0), 0);
    EXPECT_EQ(BytePosEx("cd", "abcdcd", INT64_MAX), 0);
    EXPECT_EQ(BytePos("", "abc"), 0);
    EXPECT_EQ(BytePos("x", "abc"), 0);
    // Control bytes such as 0x01 are trimmed with the whitespace at both ends, while the inner
    // space stays.
    EXPECT_EQ(ByteTrim(" \t\x01x y\r\n"), "x y");
    EXPECT_EQ(ByteTrim(" \x01 "), "");
    EXPECT_TRUE(ByteStartsWith("%PDF-1.4", "%PDF-"));
    EXPECT_TRUE(ByteStartsWith("x", ""));
    EXPECT_FALSE(ByteStartsWith("%PD", "%PDF"));
}

TEST(OstradaStringList, SetTextSplitsLines)
{
    struct Case {
        std::string Text;
        std::vector<std::string> Items;
    };
    // SetText replaces the earlier contents. "\r\n", a lone "\r", "\n" and NUL each end a line,
    // and a final break adds no empty item. Empty text still gives one empty item.
    const Case cases[] = {
        {"12345", {"12345"}},
        {"a\nb", {"a", "b"}},
        {"a\r\n", {"a"}},
        {"", {""}},
        {"A\n\nB", {"A", "", "B"}},
        {"a\rb\r\n\rc", {"a", "b", "", "c"}},
        {std::string("a\0b", 3), {"a", "b"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        TOstradaStringList list;
        list.Add("old");
        list.SetText(c.Text);
        ASSERT_EQ(list.GetCount(), static_cast<int32_t>(c.Items.size())) << c.Text;
        for (size_t i = 0; i < c.Items.size(); ++i) EXPECT_EQ(list.Get(static_cast<int32_t>(i)), c.Items[i]);
    }
}

// Names are the text before '='. An item without '=' has no name, though IndexOf still finds it as
// a whole string, ignoring case. IndexOfName returns the first match, and a missing name gives an
// empty value.
TEST(OstradaStringList, NameValueAccessIgnoresCase)
{
    TOstradaStringList list;
    list.Add("novalue");
    list.Add("key=v");
    list.Add("Key=second");
    EXPECT_EQ(list.IndexOfName("KEY"), 1);
    EXPECT_EQ(list.GetValue("Key"), "v");
    EXPECT_EQ(list.GetValue("none"), "");
    EXPECT_EQ(list.IndexOfName("novalue"), -1);
    EXPECT_EQ(list.IndexOf("NOVALUE"), 0);

    TOstradaCaseSensitiveStringList strict;
    strict.Add("key=v");
    strict.Add("Key=w");
    strict.Add("");
    // The case-sensitive list passes over "key=v" and takes the exact "Key" entry.
    EXPECT_EQ(strict.GetValue("Key"), "w");
    EXPECT_EQ(strict.IndexOf("Key=w"), 1);
    EXPECT_EQ(strict.IndexOf("KEY=w"), -1);
    EXPECT_EQ(strict.IndexOf(""), 2);
}

TEST(OstradaStringList, UnsortedAndSortedAdds)
{
    TOstradaStringList list;
    // Add returns the new index; an unsorted list simply appends, equal strings included.
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("b"), 1);  // unsorted lists keep duplicates
    EXPECT_EQ(list.GetCount(), 2);

    TOstradaStringList sorted;
    sorted.SetSorted(true);
    int dummy = 0;
    // The tag is only stored and compared, never dereferenced.
    auto* tag = reinterpret_cast<plat::TObject*>(&dummy);
    EXPECT_EQ(sorted.Add("Width"), 0);
    EXPECT_EQ(sorted.Add("Filter"), 0);
    EXPECT_EQ(sorted.AddObject("height", tag), 1);
    // A sorted list without duplicates returns the index of the existing equal entry and leaves
    // the count at 3.
    EXPECT_EQ(sorted.Add("FILTER"), 0);  // equal ignoring case: not inserted again
    EXPECT_EQ(sorted.GetCount(), 3);
    EXPECT_EQ(sorted.IndexOf("HEIGHT"), 1);
    EXPECT_EQ(sorted.GetObject(1), tag);
    EXPECT_EQ(sorted.GetObject(3), nullptr);
    EXPECT_EQ(sorted.IndexOf("Length"), -1);
    int32_t at = -1;
    // When Find fails it still reports where the string would go: "Length" falls between "height"
    // at 1 and "Width", so at is 2.
    EXPECT_FALSE(sorted.Find("Length", at));
    EXPECT_EQ(at, 2);

    // With duplicates allowed, "filter" sits next to "Filter", and both compare equal at positions
    // 0 and 1.
    sorted.SetDuplicates(1);
    sorted.Add("filter");
    EXPECT_EQ(sorted.GetCount(), 4);
    EXPECT_EQ(sorted.Compare(sorted.Get(0), "filter"), 0);
    EXPECT_EQ(sorted.Compare(sorted.Get(1), "filter"), 0);
}

TEST(OstradaStringList, CollationOrder)
{
    TOstradaStringList list;
    // Comparison ignores case and puts a prefix first. Punctuation sorts before digits, and digits
    // before letters.
    EXPECT_EQ(list.Compare("abc", "ABC"), 0);
    EXPECT_LT(list.Compare("ab", "abc"), 0);
    EXPECT_LT(list.Compare("Apple", "banana"), 0);  // letters alphabetically, whatever the case
    EXPECT_LT(list.Compare("9", "A"), 0);           // digits before letters
    EXPECT_LT(list.Compare("_x", "1"), 0);          // punctuation before digits
    EXPECT_LT(list.Compare("{", "0"), 0);
    EXPECT_LT(list.Compare("0009", "0010"), 0);     // zero-padded numbers in numeric order

    TOstradaCaseSensitiveStringList strict;
    // With the same letters, lower case comes first. A different letter decides before case does,
    // so "AB" sorts before "ac".
    EXPECT_LT(strict.Compare("abc", "ABC"), 0);     // lower case first
    EXPECT_GT(strict.Compare("Ab", "ab"), 0);
    EXPECT_LT(strict.Compare("AB", "ac"), 0);       // the letter decides before the case
    EXPECT_EQ(strict.Compare("x", "x"), 0);
}

TEST(OstradaStringList, SortExchangeAndGrowth)
{
    TOstradaStringList list;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 77; ++i) {
        // Since 37 and 77 share no factor, (i * 37) % 77 visits each of 0 to 76 exactly once, in a
        // scrambled order.
        list.Add(ZeroPadInt((i * 37) % 77, 4));
        if (capacities.empty() || capacities.back() != list.GetCapacity()) capacities.push_back(list.GetCapacity());
    }
    // The capacity grows by 4 up to 12, then by 16 up to 76, then by a quarter, from 76 to 95.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95}));

    list.Sort();
    // Sort orders the items but does not turn on the sorted mode, so later Adds still append.
    EXPECT_FALSE(list.Sorted());
    for (int i = 0; i < 77; ++i) EXPECT_EQ(list.Get(i), ZeroPadInt(i, 4));
    list.Exchange(0, 76);
    // An index of 77 is one past the last item, so the list is left untouched.
    list.Exchange(0, 77);  // ignored
    EXPECT_EQ(list.Get(0), "0076");
    EXPECT_EQ(list.Get(76), "0000");
    EXPECT_EQ(list.Get(77), "");  // out of range: empty rather than a crash

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // Clear also frees the storage, so the capacity returns to 0.
    EXPECT_EQ(list.GetCapacity(), 0);
    list.Insert(5, "x", nullptr);  // clamped to the end
    EXPECT_EQ(list.Get(0), "x");
}

TEST(SortedUniqueIntegerList, RemembersNumbers)
{
    TZRLSortedUniqueIntegerList seen;
    EXPECT_TRUE(seen.AddNew(70000));
    EXPECT_FALSE(seen.AddNew(70000));
    EXPECT_TRUE(seen.AddNew(0));
    EXPECT_TRUE(seen.AddNew(65536));
    EXPECT_FALSE(seen.AddNew(0));
    EXPECT_TRUE(seen.AddNew(0xFFFFFFFFu));
    EXPECT_FALSE(seen.AddNew(0xFFFFFFFFu));
    seen.Clear();
    EXPECT_TRUE(seen.AddNew(70000));
}

// A stream that counts the reads, to show how the tail is moved.
class CountingStream : public plat::TMemoryStream {
public:
    // Counts each Read call before passing it on to the memory stream.
    int Reads = 0;
    int64_t Read(void* buffer, int64_t count) override
    {
        ++Reads;
        return plat::TMemoryStream::Read(buffer, count);
    }
};

TEST(StreamInsert, InsertsAndKeepsThePosition)
{
    auto content = [](plat::TMemoryStream& s) { return s.DataString(); };
    {
        plat::TMemoryStream s;
        s.WriteBytes("abcdef");
        // The insert offset is 0-based, so 2 puts "XY" after "ab". A position at or past the
        // offset moves by the inserted length: 4 becomes 6. A position before it, such as 1,
        // stays.
        s.SetPosition(4);
        StreamInsertBytes(s, "XY", 2);
        EXPECT_EQ(content(s), "abXYcdef");
        EXPECT_EQ(s.Position(), 6);  // after the insertion point: moves with its data
        s.SetPosition(1);
        StreamInsertBytes(s, "Z", 8);  // at the end: appends
        EXPECT_EQ(content(s), "abXYcdefZ");
        EXPECT_EQ(s.Position(), 1);
        StreamInsertBytes(s, "0", 0);
        EXPECT_EQ(content(s), "0abXYcdefZ");
        StreamInsertBytes(s, "", 3);
        StreamInsertBytes(s, "!", 1000);  // past the end: appended, not written twice
        EXPECT_EQ(content(s), "0abXYcdefZ!");
        // A negative offset inserts at the start, just as an offset past the end appends.
        StreamInsertBytes(s, "?", -5);
        EXPECT_EQ(content(s), "?0abXYcdefZ!");
    }
    {
        CountingStream s;
        ByteString data(200 * 1024, '\0');
        // The i * 7 pattern makes a misplaced block show up in the comparison.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
        s.WriteBytes(data);
        StreamInsertBytes(s, "inserted", 0);
        // 204800 bytes divided by 65536 is 3.125, so the tail moves in four reads.
        EXPECT_EQ(s.Reads, 4);  // 200 KB moved in four blocks of at most 64 KB
        EXPECT_EQ(content(s), "inserted" + data);
    }
}

}  // namespace
