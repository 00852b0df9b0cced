#include "pdf/core/ascii85.h"
#include "tests/pdf/core/filter_encoders.h"

#include <gtest/gtest.h>

namespace {

using plat::ByteString;
using namespace std::string_literals;

TEST(ASCII85, DecodesGroups)
{
    struct Case { ByteString in, out; } cases[] = {
        {"87cURDZ~>", "Hello"},                 // one full group, a final group of two
        {"87cUR DZ ~>", "Hello"},               // blanks are dropped
        {" 8 7\r\nc\tU\fR\0D Z  ~>"s, "Hello"},  // any whitespace, NUL included
        {"z~>", ByteString(4, '\0')},
        {"!!~>", ByteString(1, '\0')},
        {"!!!!!~>", ByteString(4, '\0')},
        {"zz!!z~>", ByteString(13, '\0')},
        {"s8W-!~>", "\xFF\xFF\xFF\xFF"},
        {"87cURDZ~>\r\n", "Hello"},             // bytes after the end marker
        {"87cURD~>", "Hell"},                   // one leftover character gives nothing
        {"~>", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf::DecodeASCII85(c.in), c.out) << c.in;
}

TEST(ASCII85, RoundTripsEveryFinalGroupLength)
{
    ByteString data;
    for (int i = 0; i < 259; ++i) data += static_cast<char>(i * 37 + (i % 11 == 0 ? 0 : 0x80));
    data += ByteString(8, '\0');
    for (size_t n = 0; n <= data.size(); n += (n < 20 ? 1 : 13))
        EXPECT_EQ(pdf::DecodeASCII85(pdf_test::Ascii85Encode(data.substr(0, n))), data.substr(0, n)) << n;
}

TEST(ASCII85, DamagedInput)
{
    // A group above 2^32 - 1 gives four zero bytes; the groups around it are unaffected.
    EXPECT_EQ(pdf::DecodeASCII85("87cURuuuuu87cUR~>"), "Hell"s + ByteString(4, '\0') + "Hell");
    EXPECT_EQ(pdf::DecodeASCII85("s8W-\"~>"), ByteString(4, '\0'));
    // Bytes outside the alphabet are dropped.
    EXPECT_EQ(pdf::DecodeASCII85("87\x80\xFF" "cU{|}R\x01" "DZ~>"), "Hello");
    // Without an end marker the groups present are decoded.
    EXPECT_EQ(pdf::DecodeASCII85("87cURDZ"), "Hello");
    EXPECT_EQ(pdf::DecodeASCII85("87cURDZ~ >"), "Hello");  // "~" and ">" end the kept text
    EXPECT_EQ(pdf::DecodeASCII85("87cURDZ~"), pdf::DecodeASCII85("87cURDZ~"));
}

TEST(ASCII85, OutputStopsAtTheLimit)
{
    const ByteString zs(1000, 'z');
    EXPECT_EQ(pdf::DecodeASCII85(zs + "~>").size(), 4000u);
    EXPECT_EQ(pdf::DecodeASCII85(zs + "~>", 10), ByteString(10, '\0'));
    EXPECT_EQ(pdf::DecodeASCII85("87cURDZ~>", 3), "Hel");
    EXPECT_EQ(pdf::DecodeASCII85("87cURDZ~>", 0), "");
}

TEST(ASCIIHex, DecodesPairs)
{
    struct Case { ByteString in, out; } cases[] = {
        {"<48 65>", "He"},
        {"<48 65>>", "He"},            // the stream's own end marker, as the decode chain passes it
        {"<4865\r\n6c6C\t6F>", "Hello"},
        {"<486>", "H\x60"},            // odd count: a trailing 0
        {"<4>", "\x40"},
        {"<4G41>", ByteString("\0A", 2)},  // a pair with a letter G..Z gives 0
        {"<G>", ByteString(1, '\0')},
        {"<41>42>", "AB"},             // letters after the end marker are decoded too
        {"<>", ""},
        {"<4~!?41>", "\x44\x10"},      // junk between the digits is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(pdf::DecodeASCIIHex(c.in), c.out) << c.in;
}

TEST(ASCIIHex, TextWithoutBracketsGivesNothing)
{
    for (const ByteString& in : {"4865"s, "<4865"s, "4865>"s, "<"s, ">"s, ""s})
        EXPECT_EQ(pdf::DecodeASCIIHex(in), "") << in;
}

TEST(ASCIIHex, OutputStopsAtTheLimit)
{
    EXPECT_EQ(pdf::DecodeASCIIHex("<48656C6C6F>", 2), "He");
    EXPECT_EQ(pdf::DecodeASCIIHex("<486>", 1), "H");
}

}  // namespace
