#include "pdf/core/lzw.h"
#include "tests/pdf/core/filter_encoders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::ByteString;
using namespace std::string_literals;
using pdf_test::LzwEncode;
using pdf_test::Nine;
using pdf_test::PackCodes;

ByteString SampleText(size_t n)
{
    static const char* words[] = {"stream ", "endstream ", "obj ", "/Filter ", "/LZWDecode ", "aaaaaaaaaaaaaaa ", "1 0 R "};
    ByteString s;
    uint32_t seed = 7;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 7];
        s += static_cast<char>(seed >> 8);
    }
    s.resize(n);
    return s;
}

ByteString Decode(const ByteString& data, bool earlyChange, int64_t limit = pdf::MaxDecodedStreamBytes)
{
    pdf::TPDFLZWDecompressor d;
    d.SetEarlyChange(earlyChange);
    return d.Decompress(data, limit);
}

TEST(LZW, DecoderDefaults)
{
    pdf::TPDFLZWDecompressor d;
    EXPECT_EQ(d.BitOrder(), 1);
    EXPECT_FALSE(d.EarlyChange());
    EXPECT_EQ(d.InitialCodeSize(), 9);
}

TEST(LZW, IsoExampleWithEarlyChange)
{
    EXPECT_EQ(Decode(ByteString("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), true),
              ByteString("\x2D\x2D\x2D\x2D\x2D\x41\x2D\x2D\x2D\x42"));
}

TEST(LZW, RoundTripsWithEarlyChangeOnAndOff)
{
    // Long enough to pass every code width and several table clears; the runs of "a" make
    // codes that name the entry being defined.
    const ByteString text = SampleText(200000);
    for (bool early : {true, false}) {
        const ByteString packed = LzwEncode(text, early);
        EXPECT_EQ(Decode(packed, early), text) << "early change " << early;
        EXPECT_NE(Decode(packed, !early), text) << "early change " << early;
    }
    const ByteString run(70000, 'q');
    EXPECT_EQ(Decode(LzwEncode(run, true), true), run);
}

TEST(LZW, UndefinedCodesEndTheData)
{
    // A first code above the end code: no data (it names no entry).
    EXPECT_EQ(Decode(Nine({300, 65, 66, 257}), true), "");
    EXPECT_EQ(Decode(Nine({256, 258, 65, 257}), true), "");
    // A later code above the next free entry (258 defined, 259 is next): decoding stops there.
    EXPECT_EQ(Decode(Nine({65, 66, 258, 400, 67, 257}), true), "ABAB");
    // After a clear the table holds the single bytes only; 258 is the entry being defined.
    EXPECT_EQ(Decode(Nine({65, 66, 256, 67, 259, 68, 257}), true), "ABC");
    EXPECT_EQ(Decode(Nine({65, 66, 256, 67, 258, 68, 257}), true), "ABCCCD");
    // The entry being defined is allowed: "A" then "A" + "A".
    EXPECT_EQ(Decode(Nine({65, 258, 257}), true), "AAA");
}

TEST(LZW, RepeatedClearCodesAtTheStartAreSkipped)
{
    EXPECT_EQ(Decode(Nine({256, 256, 256, 65, 66, 257}), true), "AB");
}

TEST(LZW, DataWithoutEndCodeDecodesToItsEnd)
{
    // 65 66 in 9-bit codes fill 18 bits: the padding of the last byte and one zero byte past
    // the data are read as code 0.
    const ByteString out = Decode(Nine({65, 66}), true);
    EXPECT_EQ(out.substr(0, 2), "AB");
    EXPECT_LE(out.size(), 4u);
    EXPECT_EQ(out.find_first_not_of('\0', 2), ByteString::npos);
    EXPECT_EQ(Decode("", true), "");
}

TEST(LZW, OutputStopsAtTheLimit)
{
    const ByteString zeros(256 << 10, '\0');
    const ByteString packed = LzwEncode(zeros, true);
    EXPECT_EQ(Decode(packed, true), zeros);
    EXPECT_EQ(Decode(packed, true, 1000), ByteString(1000, '\0'));
    EXPECT_EQ(Decode(packed, true, 1), ByteString(1, '\0'));
    const ByteString text = SampleText(50000);
    EXPECT_EQ(Decode(LzwEncode(text, true), true, 12345), text.substr(0, 12345));
}

TEST(LZW, FullTableKeepsReplacingItsLastEntryUpToTheLimit)
{
    // "A", then always the code being defined: entry n holds n - 256 bytes "A". Once the table
    // is full, code 4095 keeps naming the entry it replaces, one byte longer each time, so the
    // output grows with the square of the code count until the limit stops it.
    std::vector<std::pair<unsigned, unsigned>> codes{{65, 9}};
    unsigned width = 9, next = 258;
    for (int i = 0; i < 20000; ++i) {
        codes.emplace_back(next, width);
        if (next == (1u << width) - 2 && width < 12) ++width;  // early change
        if (next < 4095) ++next;
    }
    // The table fills after about 7.4 MB of output; the limit is reached thousands of codes later.
    const ByteString out = Decode(PackCodes(codes), true, 32 << 20);
    EXPECT_EQ(out.size(), 32u << 20);
    EXPECT_EQ(out.find_first_not_of('A'), ByteString::npos);
}

TEST(LZW, TiffPredictorOnBytes)
{
    // Colors 3, Columns 2: rows of 6 bytes; the two bytes after the last whole row stay.
    const ByteString raw("\x10\x20\x30\x01\x02\xFF"
                         "\x01\x01\x01\x01\x01\x01"
                         "\x05\x05", 14);
    pdf::TPDFLZWParms parms;
    parms.Predictor = 2;
    parms.Colors = 3;
    parms.Columns = 2;
    pdf::TPDFLZWDecompressor d;
    d.SetEarlyChange(true);
    EXPECT_EQ(d.DecompressWithParms(LzwEncode(raw, true), parms),
              ByteString("\x10\x20\x30\x11\x22\x2F"
                         "\x01\x01\x01\x02\x02\x02"
                         "\x05\x05", 14));
    // Predictor values other than 2 leave the data as decoded.
    parms.Predictor = 12;
    EXPECT_EQ(d.DecompressWithParms(LzwEncode(raw, true), parms), raw);
}

TEST(LZW, PredictorWithoutASoundRowGivesAnEmptyResult)
{
    const ByteString packed = LzwEncode("abcdef", true);
    struct Case { int colors, columns; } cases[] = {{0, 4}, {1, 0}, {-1, 4}, {3, -2}, {33, 1}};
    for (const auto& c : cases) {
        pdf::TPDFLZWParms parms;
        parms.Predictor = 2;
        parms.Colors = c.colors;
        parms.Columns = c.columns;
        pdf::TPDFLZWDecompressor d;
        d.SetEarlyChange(true);
        EXPECT_EQ(d.DecompressWithParms(packed, parms), "") << c.colors << " " << c.columns;
        parms.Predictor = 1;  // without the predictor the parameters are not used
        EXPECT_EQ(d.DecompressWithParms(packed, parms), "abcdef");
    }
}

}  // namespace
