/*
 * Tests the conversions between text and PDF strings. It covers the PDFDocEncoding table and its
 * per-character encoder, and TextToPDFString, which picks a one-byte PDFDocEncoding form or a
 * UTF-16BE form with a leading FE FF. It also covers UnwrapMarkedWide, which strips a two-unit
 * length header, and UTF8ToWide, which decodes with U+FFFD replacements. Each table-driven test
 * compares results as hex text from Hex, so a failure shows the exact bytes.
 */
#include "pdf/core/text_strings.h"

#include <gtest/gtest.h>

namespace {

using plat::ByteString;
using plat::WideString;

// Renders each byte as two uppercase hex digits with single spaces between bytes, so "Ab" gives
// "41 62" and an empty string gives "". Iterating as unsigned char keeps bytes above 0x7F from
// going negative before the shift and mask.
std::string Hex(const ByteString& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        // A space goes only before the second and later bytes, so there is never a trailing space.
        if (!s.empty()) s += ' ';
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

TEST(PDFDocEncoding, TableDiffersFromLatin1OnlyWhereDefined)
{
    const auto& t = pdf::PDFDocEncodingTable();
    EXPECT_EQ(t[0x16], 0x0017);
    EXPECT_EQ(t[0x18], 0x02D8);
    EXPECT_EQ(t[0x1F], 0x02DC);
    EXPECT_EQ(t[0x80], 0x2022);
    EXPECT_EQ(t[0x92], 0x2122);
    EXPECT_EQ(t[0x9E], 0x017E);
    EXPECT_EQ(t[0xA0], 0x20AC);
    int different = 0;
    for (int b = 0; b < 256; ++b) different += t[b] != b;
    // The six terms add up to 44, the number of table entries whose code differs from the byte
    // value itself.
    EXPECT_EQ(different, 1 + 8 + 1 + 32 + 1 + 1);
    for (int b : {0x7F, 0x9F, 0xAD}) EXPECT_EQ(t[b], 0xFFFD) << b;
    // No byte decodes to U+0016, which is why the encoder below has no byte for that character.
    for (int b = 0; b < 256; ++b) EXPECT_NE(t[b], 0x0016);
}

TEST(PDFDocEncoding, EncodeChar)
{
    // A byte of -1 means the character has no PDFDocEncoding byte. U+0080 and U+00A0 get none
    // because their bytes decode to other characters in this table.
    struct Case { char16_t c; int byte; } cases[] = {
        {u'A', 0x41}, {0x00E9, 0xE9}, {0x2022, 0x80}, {0x20AC, 0xA0}, {0x0017, 0x17}, {0x02DC, 0x1F},
        {0xFFFD, 0x7F},  // the lowest of the three codes without a character
        {0x0016, -1}, {0x0080, -1}, {0x00A0, -1}, {0x03A9, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf::PDFDocEncodeChar(c.c), c.byte) << int(c.c);
}

TEST(TextToPDFString, Cases)
{
    // The flag forces the UTF-16 form even when one byte per character would do, but empty text
    // stays empty. A single character without a byte switches the whole string to UTF-16BE, as
    // with the Omega case. Lone surrogates and noncharacters become FF FD. A one-byte result that
    // would begin with FE FF or EF BB BF is also written as UTF-16, while the shorter prefixes FE
    // and EF BB stay one-byte.
    struct Case { WideString text; bool force; const char* hex; } cases[] = {
        {u"", false, ""},
        {u"", true, ""},
        {u"Abc", false, "41 62 63"},
        {u"\u20AC", false, "A0"},
        {u"a\u2022b", false, "61 80 62"},
        {u"x\uFFFDy", false, "78 7F 79"},
        {u"\u03A9mega", false, "FE FF 03 A9 00 6D 00 65 00 67 00 61"},
        {u"\u0016", false, "FE FF 00 16"},
        {u"Abc", true, "FE FF 00 41 00 62 00 63"},
        // Surrogates, noncharacters and U+FFFD in the UTF-16 form.
        {u"\U0001F600", false, "FE FF D8 3D DE 00"},
        {WideString(u"\xD800") + u"a", false, "FE FF FF FD"},  // the unit after a high surrogate goes with it
        {WideString(u"a\xD800"), false, "FE FF 00 61 FF FD"},
        {WideString(u"\xDC00") + u"a", false, "FE FF FF FD 00 61"},
        {u"\uFDD0\uFFFE\uFFFF\u03A9", false, "FE FF FF FD FF FD FF FD 03 A9"},
        {u"\U0001FFFF", true, "FE FF FF FD"},
        {u"\uFFFD", true, "FE FF FF FD"},
        {u"\uFEFF\u03A9", false, "FE FF FE FF 03 A9"},  // a leading BOM follows the written one
        // PDFDocEncoding bytes that would read back as a byte-order mark take the UTF-16 form.
        {u"\u00FE\u00FF\u00FF", false, "FE FF 00 FE 00 FF 00 FF"},
        {u"\u00EF\u00BB\u00BFx", false, "FE FF 00 EF 00 BB 00 BF 00 78"},
        {u"\u00FE", false, "FE"},
        {u"\u00EF\u00BB", false, "EF BB"},
    };
    // On failure, the input's UTF-16 units are dumped as raw bytes in host byte order.
    for (const auto& c : cases)
        EXPECT_EQ(Hex(pdf::TextToPDFString(c.text, c.force)), c.hex) << Hex(ByteString(
            reinterpret_cast<const char*>(c.text.data()), c.text.size() * 2));
}

// The two header units carry the count: the low byte of the first unit plus 256 times the low byte
// of the second. So E703 F800 declares 3 and E701 F801 declares 257. The result is the smaller of
// that count and the units that follow. An unmarked string, or a lone first unit, comes back
// unchanged.
TEST(UnwrapMarkedWide, TakesTheDeclaredUnitsCappedAtWhatFollows)
{
    const WideString marked = WideString(u"\xE703\xF800") + u"abcdef";
    EXPECT_EQ(pdf::UnwrapMarkedWide(marked), u"abc");
    const WideString tooLong = WideString(u"\xE710\xF800") + u"abc";  // declares 16
    EXPECT_EQ(pdf::UnwrapMarkedWide(tooLong), u"abc");
    const WideString big = WideString(u"\xE701\xF801") + u"x";  // 257
    EXPECT_EQ(pdf::UnwrapMarkedWide(big), u"x");
    EXPECT_EQ(pdf::UnwrapMarkedWide(WideString(u"\xE700\xF800")), u"");
    EXPECT_EQ(pdf::UnwrapMarkedWide(u"plain"), u"plain");
    EXPECT_EQ(pdf::UnwrapMarkedWide(WideString(u"\xE703")), WideString(u"\xE703"));
    // TextToPDFString unwraps the header before encoding, so the result is the plain one-byte
    // "abc".
    EXPECT_EQ(pdf::TextToPDFString(marked, false), "abc");
}

TEST(UTF8ToWide, Cases)
{
    // Any number of leading BOMs is dropped. A BOM after the start, or after output has begun, is
    // kept. Malformed, overlong, surrogate, out-of-range and noncharacter sequences turn into
    // U+FFFD, and the trailing comments give how many bytes each one consumes.
    struct Case { ByteString in; WideString out; } cases[] = {
        {"", u""},
        {"Abc", u"Abc"},
        {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xEF\xBB\xBF" "A", u"A"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "A\xEF\xBB\xBF", u"A\uFEFF"},  // only leading BOMs go
        {"\xC3\x28", u"\uFFFD"},                                    // the "(" is consumed
        {"\xE2\x82", u"\uFFFD\uFFFD"},
        {"\xF0\x9F\x98", u"\uFFFD\uFFFD"},
        {"\xF0" "AB", u"\uFFFD" "B"},
        {"\xC3", u"\uFFFD"},
        {"\x80" "a\xBF", u"\uFFFD" "a\uFFFD"},
        {"\xC0\xAF" "a", u"\uFFFD\uFFFD" "a"},                      // C0 is never a lead
        {"\xE0\x80\x80" "a", u"\uFFFD\uFFFD" "a"},                  // overlong: E0 then 80 out of range
        {"\xED\xA0\x80" "a", u"\uFFFD\uFFFD" "a"},                  // encoded surrogate
        {"\xF4\x90\x80\x80" "a", u"\uFFFD\uFFFD\uFFFD" "a"},        // above U+10FFFF
        {"\xE2\x82" "A" "z", u"\uFFFD" "z"},                        // third byte bad: three consumed
        {"\xF0\x9F\x98" "A" "z", u"\uFFFD" "z"},                    // fourth byte bad: four consumed
        {"\xF5" "a\xFF", u"\uFFFD" "a\uFFFD"},
        {"\xEF\xB7\x90\xEF\xBF\xBE\xEF\xBF\xBD", u"\uFFFD\uFFFD\uFFFD"},  // U+FDD0, U+FFFE, U+FFFD
        {"\xF0\x9F\xBF\xBF", u"\uFFFD"},                            // U+1FFFF
        {"\xEF\xBF\xBD\xEF\xBB\xBF", u"\uFFFD\uFEFF"},              // a BOM after output stays
    };
    for (const auto& c : cases) EXPECT_EQ(pdf::UTF8ToWide(c.in), c.out) << Hex(c.in);
}

}  // namespace
