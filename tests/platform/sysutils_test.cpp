#include "platform/sysutils.h"

#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using plat::ByteString;
using plat::WideString;

// Restores the global separators and code page whatever a test changed.
class SysUtils : public ::testing::Test {
protected:
    void TearDown() override
    {
        plat::SetDecimalSeparator('.');
        plat::SetThousandSeparator(',');
        plat::SetAnsiCodePage(1252);
    }
};

// ---- Unicode -------------------------------------------------------------------------------------

TEST_F(SysUtils, Utf8RoundTripsEveryPlane)
{
    const WideString w = u"A\u00e9\u20ac\U0001F600z";
    const ByteString u8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(plat::WideToUtf8(w), u8);
    EXPECT_EQ(plat::Utf8ToWide(u8), w);
    EXPECT_EQ(plat::Utf8ToWide(ByteString("a\0b", 3)), WideString(u"a\0b", 3));
}

TEST_F(SysUtils, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case { ByteString in; WideString out; } cases[] = {
        {"\x80", u"\uFFFD"},                        // lone continuation byte
        {"\xC3", u"\uFFFD"},                        // truncated at the end
        {"\xC3(", u"\uFFFD("},                      // truncated before ASCII
        {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                    // truncated three-byte form: one U+FFFD
        {"\xFF" "a", u"\uFFFDa"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToWide(c.in), c.out) << testing::PrintToString(c.in);
}

TEST_F(SysUtils, UnpairedSurrogatesBecomeReplacementInUtf8)
{
    EXPECT_EQ(plat::WideToUtf8(WideString{0xD800, u'a'}), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(plat::WideToUtf8(WideString{u'a', 0xDC00}), "a\xEF\xBF\xBD");
    EXPECT_EQ(plat::WideToUtf8(WideString{0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(SysUtils, AnsiCodePage1252MapsTheHighControlRange)
{
    struct Case { unsigned char byte; char16_t ch; } cases[] = {
        {0x80, 0x20AC}, {0x85, 0x2026}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x96, 0x2013},
        {0x9F, 0x0178}, {0x81, 0x0081}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0x41, u'A'}, {0x00, 0},
    };
    for (const auto& c : cases) {
        const ByteString b(1, static_cast<char>(c.byte));
        EXPECT_EQ(plat::AnsiToWide(b), WideString(1, c.ch)) << int(c.byte);
        EXPECT_EQ(plat::WideToAnsi(WideString(1, c.ch)), b) << int(c.byte);
    }
    // Every byte survives a round trip.
    ByteString all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(plat::WideToAnsi(plat::AnsiToWide(all)), all);
}

TEST_F(SysUtils, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // U+0080 is not in 1252 (the euro sign holds byte 0x80); a surrogate pair is one character.
    EXPECT_EQ(plat::WideToAnsi(u"a\u0080b\u4E2D\U0001F600c\u0100"), "a?b??c?");
    EXPECT_EQ(plat::WideToAnsi(WideString{0xD800}), "?");

    ASSERT_TRUE(plat::SetAnsiCodePage(28591));
    EXPECT_EQ(plat::AnsiCodePage(), 28591);
    EXPECT_EQ(plat::AnsiToWide("\x80"), WideString(1, 0x80));
    EXPECT_EQ(plat::WideToAnsi(u"\u0080\u20AC"), "\x80?");
    EXPECT_FALSE(plat::SetAnsiCodePage(1251));
    EXPECT_EQ(plat::AnsiCodePage(), 28591);
}

// ---- Integers ------------------------------------------------------------------------------------

TEST_F(SysUtils, IntToStrAndIntToHex)
{
    EXPECT_EQ(plat::IntToStr(0), "0");
    EXPECT_EQ(plat::IntToStr(-42), "-42");
    EXPECT_EQ(plat::IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    struct Case { int64_t v; int digits; ByteString out; } cases[] = {
        {255, 0, "FF"}, {255, 4, "00FF"}, {0, 0, "0"}, {0, 2, "00"}, {0xABCDEF, 2, "ABCDEF"},
        {-1, 2, "FFFFFFFFFFFFFFFF"}, {-2, 20, "0000FFFFFFFFFFFFFFFE"}, {10, -3, "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::IntToHex(c.v, c.digits), c.out) << c.v << " " << c.digits;
    EXPECT_EQ(plat::IntToHex32(0xFFFFFFFFu, 2), "FFFFFFFF");
    EXPECT_EQ(plat::IntToHex32(0x1Au, 8), "0000001A");
}

TEST_F(SysUtils, StrToIntDefFollowsTheOriginalRules)
{
    struct Case { ByteString in; int32_t out; } cases[] = {
        {"0", 0}, {"123", 123}, {"  123", 123}, {"+7", 7}, {"-7", -7}, {"007", 7},
        {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"$1F", 31}, {"$ff", 255}, {"0x10", 16}, {"0X10", 16}, {"-$10", -16}, {" -0x1", -1},
        {"$7FFFFFFF", 2147483647}, {"$80000000", std::numeric_limits<int32_t>::min()},
        {"$FFFFFFFF", -1}, {"$000000000000FFFFFFFF", -1},
        // faults give the default
        {"", 99}, {" ", 99}, {"123 ", 99}, {"12a", 99}, {"-", 99}, {"+", 99}, {"$", 99},
        {"0x", 99}, {"- 1", 99}, {"1.5", 99}, {"\t1", 99}, {"2147483648", 99},
        {"-2147483649", 99}, {"$100000000", 99}, {"99999999999999999999", 99}, {"$G", 99},
        {"--1", 99}, {ByteString("1\0", 2), 99}, {"x10", 99},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::StrToIntDef(c.in, 99), c.out) << '"' << c.in << '"';
}

TEST_F(SysUtils, StrToInt64DefUsesTheFullRange)
{
    struct Case { ByteString in; int64_t out; } cases[] = {
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"2147483648", 2147483648LL}, {"0000000015", 15}, {"$FFFFFFFF", 0xFFFFFFFFLL},
        {"$FFFFFFFFFFFFFFFF", -1}, {"9223372036854775808", 5}, {"$10000000000000000", 5},
        {"-9223372036854775809", 5}, {"1 ", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::StrToInt64Def(c.in, 5), c.out) << '"' << c.in << '"';
}

TEST_F(SysUtils, StrToIntRaisesAndTryReports)
{
    EXPECT_EQ(plat::StrToInt(" 12"), 12);
    EXPECT_EQ(plat::StrToInt64("-$A"), -10);
    try {
        plat::StrToInt("1x");
        FAIL() << "no exception";
    } catch (const plat::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1x' is not a valid integer value");
    }
    EXPECT_THROW(plat::StrToInt64(""), plat::EConvertError);
    int32_t v = 77;
    EXPECT_FALSE(plat::TryStrToInt("zz", v));
    EXPECT_EQ(v, 77);
    EXPECT_TRUE(plat::TryStrToInt("-3", v));
    EXPECT_EQ(v, -3);
    int64_t w = 0;
    EXPECT_TRUE(plat::TryStrToInt64("0x7fffffffffffffff", w));
    EXPECT_EQ(w, std::numeric_limits<int64_t>::max());
}

// ---- Floating point -------------------------------------------------------------------------------

TEST_F(SysUtils, FloatToStrGeneralFormat)
{
    struct Case { double v; ByteString out; } cases[] = {
        {0, "0"}, {-0.0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"}, {123.456, "123.456"}, {0.0001, "0.0001"}, {0.00001, "1E-5"},
        {0.000015, "1.5E-5"}, {-0.00012345, "-0.00012345"}, {1.5e20, "1.5E20"},
        {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {999999999999999.9, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"}, {1e100, "1E100"}, {-2.5e-300, "-2.5E-300"},
        {5e-324, "4.94065645841247E-324"}, {100, "100"}, {1e14, "100000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FloatToStr(c.v), c.out) << c.out;
}

TEST_F(SysUtils, FloatConversionsFollowDecimalSeparator)
{
    plat::SetDecimalSeparator(',');
    EXPECT_EQ(plat::DecimalSeparator(), ',');
    EXPECT_EQ(plat::FloatToStr(1.25), "1,25");
    EXPECT_EQ(plat::FloatToStr(1.5e-7), "1,5E-7");
    EXPECT_DOUBLE_EQ(plat::StrToFloat("1,25"), 1.25);
    EXPECT_EQ(plat::StrToFloatDef("1.25", -1), -1);  // the point is not the separator now
    EXPECT_EQ(plat::FormatFloat("0.00", 3.14159), "3,14");
}

TEST_F(SysUtils, StrToFloatParsesTheOriginalSyntax)
{
    struct Case { ByteString in; bool ok; double out; } cases[] = {
        {"1", true, 1}, {"-1.5", true, -1.5}, {"+2", true, 2}, {"  3.25  ", true, 3.25}, {".5", true, 0.5},
        {"5.", true, 5}, {"1E3", true, 1000}, {"1e-3", true, 0.001}, {"-2.5E+2", true, -250},
        {"0.1", true, 0.1}, {"1e-400", true, 0}, {"0.000e9999", true, 0},
        {"", false, 0}, {" ", false, 0}, {".", false, 0}, {"-", false, 0}, {"1e", false, 0},
        {"1e+", false, 0}, {"1.2.3", false, 0}, {"1,5", false, 0}, {"abc", false, 0}, {"1x", false, 0},
        {"inf", false, 0}, {"nan", false, 0}, {"1e400", false, 0}, {"0.001e400", false, 0},
        {"\t1", false, 0}, {"E5", false, 0},
    };
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_EQ(plat::TryStrToFloat(c.in, v), c.ok) << '"' << c.in << '"';
        if (c.ok) EXPECT_DOUBLE_EQ(v, c.out) << '"' << c.in << '"';
        else EXPECT_EQ(v, -99) << '"' << c.in << '"';
    }
    try {
        plat::StrToFloat("x1");
        FAIL() << "no exception";
    } catch (const plat::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
    }
    EXPECT_EQ(plat::StrToFloatDef("bad", 4.5), 4.5);
}

TEST_F(SysUtils, FloatToStrRoundTripsThroughStrToFloat)
{
    for (double v : {0.1, 12345.678, -9.87654321e-12, 6.02214076e23, 1.0 / 7}) {
        const double back = plat::StrToFloat(plat::FloatToStr(v));
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
    }
}

TEST_F(SysUtils, FormatFloatPatterns)
{
    struct Case { ByteString fmt; double v; ByteString out; } cases[] = {
        {"0", 0, "0"}, {"0", 3.7, "4"}, {"0", 2.5, "3"}, {"0", -2.5, "-3"}, {"0", 0.4, "0"}, {"0", -0.4, "0"},
        {"0", 1234567, "1234567"}, {"00", 5, "05"}, {"00", 123, "123"}, {"00", -5, "-05"},
        {"0.00", 3.14159, "3.14"}, {"0.00", 1, "1.00"}, {"0.00", 0.125, "0.13"}, {"0.00", 1.005, "1.01"},
        {"0.00", 0.004, "0.00"}, {"0.00", 9.999, "10.00"}, {"0.00", -0.001, "0.00"},
        {"#,##0", 0, "0"}, {"#,##0", 999, "999"}, {"#,##0", 1000, "1,000"}, {"#,##0", 1234567.8, "1,234,568"},
        {"#,##0", -1234, "-1,234"}, {"#,##0.00", 1234.5, "1,234.50"},
        {"0.###", 1, "1"}, {"0.###", 1.5, "1.5"}, {"0.###", 1.23456, "1.235"}, {"0.###", 0.0004, "0"},
        {"0.###", 0.9999, "1"}, {"#", 0, ""}, {"#.##", 0.5, ".5"}, {"#.##", 12.345, "12.35"},
        {"0.0", 0.05, "0.1"}, {"000.0", 1.25, "001.3"}, {".00", 0.5, ".50"},
        {"0 'mm'", 12, "12 mm"}, {"\"x=\"0.0", 2, "x=2.0"}, {"0%", 50, "50%"}, {"'#0'0", 7, "#07"},
        {"0.0 'pt'", 0.25, "0.3 pt"}, {"", 1.5, "1.5"}, {"0", 1e20, "1E20"},
        {"0.00000000000000000000", 0.1, "0.10000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::FormatFloat(c.fmt, c.v), c.out) << c.fmt << " " << c.v;
}

TEST_F(SysUtils, FormatFloatUsesThousandSeparator)
{
    plat::SetDecimalSeparator(',');
    plat::SetThousandSeparator('.');
    EXPECT_EQ(plat::FormatFloat("#,##0.00", 1234567.891), "1.234.567,89");
}

// ---- Trimming and case -----------------------------------------------------------------------------

TEST_F(SysUtils, TrimRemovesBlanksAndControlBytes)
{
    struct Case { ByteString in, both, left, right; } cases[] = {
        {"  a b  ", "a b", "a b  ", "  a b"},
        {"\t\r\n\x01x\x1F ", "x", "x\x1F ", "\t\r\n\x01x"},
        {"", "", "", ""},
        {"   ", "", "", ""},
        {ByteString("\0a\0", 3), "a", ByteString("a\0", 2), ByteString("\0a", 2)},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // bytes above 32 stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::Trim(c.in), c.both);
        EXPECT_EQ(plat::TrimLeft(c.in), c.left);
        EXPECT_EQ(plat::TrimRight(c.in), c.right);
    }
    EXPECT_EQ(plat::Trim(WideString(u"\t x\u00A0 ")), WideString(u"x\u00A0"));
    EXPECT_EQ(plat::TrimLeft(WideString(u"  x ")), WideString(u"x "));
    EXPECT_EQ(plat::TrimRight(WideString(u"  x ")), WideString(u"  x"));
}

TEST_F(SysUtils, CaseMappingAndComparisonAreAsciiOnly)
{
    EXPECT_EQ(plat::UpperCase("abcXYZ09_\xE9"), "ABCXYZ09_\xE9");
    EXPECT_EQ(plat::LowerCase("ABCxyz09_\xC9"), "abcxyz09_\xC9");
    EXPECT_EQ(plat::UpperCase(WideString(u"a\u00e9z")), WideString(u"A\u00e9Z"));
    EXPECT_EQ(plat::LowerCase(WideString(u"A\u00c9Z")), WideString(u"a\u00c9z"));

    struct Case { ByteString a, b; int sign; } cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1}, {"ab", "abc", -1}, {"", "", 0},
        {"_", "a", 1},  // compared through upper case: '_' (0x5F) > 'A' (0x41)
        {"\xE9", "\xC9", 1},  // non-ASCII bytes compare as they are
    };
    for (const auto& c : cases) {
        const int r = plat::CompareText(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
        EXPECT_EQ(plat::SameText(c.a, c.b), c.sign == 0);
        const int rw = plat::CompareText(plat::AnsiToWide(c.a), plat::AnsiToWide(c.b));
        EXPECT_EQ((rw > 0) - (rw < 0), c.sign) << c.a << " " << c.b;
    }
    EXPECT_TRUE(plat::SameText(WideString(u"Report.JPG"), WideString(u"report.jpg")));
    EXPECT_EQ(plat::W("abc"), WideString(u"abc"));
    EXPECT_EQ(plat::W(""), WideString());
}

}  // namespace
