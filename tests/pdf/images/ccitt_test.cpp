// The fax decoder against libtiff's fax encoder, plus hand-made streams for the edge cases.
#include "pdf/images/ccitt.h"
#include "pdf/images/tiff.h"

#include "pdf/images/image_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using pdf::TCCITTByteArray;
using pdf::TZRLCCITTDecoder;

enum class Coding { G3_1D, G3_2D, G4 };

using faxtest::MakePage;

TCCITTByteArray EncodeWithLibtiff(const TCCITTByteArray& page, int width, int height, Coding coding)
{
    const int k = coding == Coding::G4 ? -1 : coding == Coding::G3_2D ? 1 : 0;
    const std::string strip = imgtest::EncodeFax(page, width, height, k);
    return TCCITTByteArray(strip.begin(), strip.end());
}

bool Decode(Coding coding, int width, int height, bool aligned, const TCCITTByteArray& in, TCCITTByteArray& out)
{
    out.assign(((static_cast<size_t>(width) + 7) / 8) * static_cast<size_t>(height), 0);
    TZRLCCITTDecoder d(width, aligned, height);
    switch (coding) {
    case Coding::G3_1D: return d.Decode1D(out, in);
    case Coding::G3_2D: return d.Decode2D(out, in);
    case Coding::G4: return d.DecodeG4(out, in);
    }
    return false;
}

TEST(CCITTDecoder, DecodesWhatLibtiffEncodes)
{
    struct Case { Coding coding; int width; int height; } cases[] = {
        {Coding::G4, 1728, 120}, {Coding::G4, 37, 50}, {Coding::G4, 1, 9}, {Coding::G4, 5000, 20},
        {Coding::G3_1D, 1728, 60}, {Coding::G3_1D, 61, 40},
        {Coding::G3_2D, 1728, 60}, {Coding::G3_2D, 100, 33},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        TCCITTByteArray page = MakePage(c.width, c.height, seed++);
        TCCITTByteArray coded = EncodeWithLibtiff(page, c.width, c.height, c.coding);
        TCCITTByteArray out;
        ASSERT_TRUE(Decode(c.coding, c.width, c.height, false, coded, out))
            << "coding " << int(c.coding) << " width " << c.width;
        EXPECT_EQ(out, page) << "coding " << int(c.coding) << " width " << c.width;
    }
}

TEST(CCITTDecoder, BlankGroup4Pages)
{
    // Every bit of an all-ones stream is V0: rows repeat the white reference line.
    TCCITTByteArray out;
    EXPECT_TRUE(Decode(Coding::G4, 64, 16, false, TCCITTByteArray(2, 0xFF), out));
    EXPECT_EQ(out, TCCITTByteArray(8 * 16, 0));
    plat::ByteString blank = pdf::TPDFTIFFMaker::BlankG4Strip(2200);
    EXPECT_EQ(blank.size(), 276u);
    EXPECT_TRUE(Decode(Coding::G4, 1728, 2200, false, TCCITTByteArray(blank.begin(), blank.end()), out));
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size()));
}

TEST(CCITTDecoder, Group4ByteAlignedRowsSkipToTheNextByte)
{
    // Row 0: horizontal mode, white 2 ("0111"), black 3 ("10"), then V0 to the end ("1"):
    // 001 0111 10 1 = 0010 1111 01.. -> padded to two bytes. Row 1: V0 V0 V0 -> 111 padded.
    TCCITTByteArray in = {0x2F, 0x40, 0xE0};
    TCCITTByteArray out;
    ASSERT_TRUE(Decode(Coding::G4, 8, 2, true, in, out));
    EXPECT_EQ(out[0], 0x38);  // pixels 2..4 black
    EXPECT_EQ(out[1], 0x38);  // the same row again, through vertical modes
}

TEST(CCITTDecoder, Group3TwoDimensionalNeedsAOneDimensionalFirstRow)
{
    // EOL followed by tag bit 0.
    TCCITTByteArray in = {0x00, 0x10, 0x00};
    TZRLCCITTDecoder d(8, false, 1);
    TCCITTByteArray out(1, 0);
    EXPECT_FALSE(d.Decode2D(out, in));
    EXPECT_STREQ(d.LastError(), "First scanline must be 1D encoded.");
    TCCITTByteArray noEol = {0xFF, 0xFF};
    EXPECT_FALSE(d.Decode2D(out, noEol));
    EXPECT_STREQ(d.LastError(), "EOL not found");
}

TEST(CCITTDecoder, OneDimensionalRunsAreClippedAtTheRowEnd)
{
    // Columns 4: white 2 ("0111"), black 3 ("10") -> black clipped to pixels 2..3.
    TCCITTByteArray in = {0x7A, 0x00};  // 0111 10 00
    TCCITTByteArray out;
    ASSERT_TRUE(Decode(Coding::G3_1D, 4, 1, false, in, out));
    EXPECT_EQ(out[0], 0x30);
}

TEST(CCITTDecoder, FillBitsBeforeOneDimensionalEOLsFail)
{
    // A 4-pixel white row ("1011"), then 4 fill bits, then an EOL: the fill bits read as an
    // invalid white code for the second row.
    TCCITTByteArray in = {0xB0, 0x00, 0x10, 0xB0};
    TCCITTByteArray out;
    EXPECT_FALSE(Decode(Coding::G3_1D, 4, 2, false, in, out));
}

TEST(CCITTDecoder, RowWithMoreChangesThanPixelsFails)
{
    // Columns 8; pairs of zero-length white and black runs never advance: the row needs more
    // changing elements than it can hold and the decode fails instead of leaving it white.
    std::string bits;
    for (int i = 0; i < 8; ++i) bits += "00110101" "0000110111";
    bits += "01100" "000";  // white 8 wouldn't even come
    TCCITTByteArray in((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') in[i / 8] |= uint8_t(0x80 >> (i % 8));
    TZRLCCITTDecoder d(8, false, 1);
    TCCITTByteArray out(1, 0);
    EXPECT_FALSE(d.Decode1D(out, in));
    EXPECT_STREQ(d.LastError(), "Too many changing elements in a row.");
}

TEST(CCITTDecoder, Group4ErrorsClearTheOutputAndBadSizesFail)
{
    // Extension code not followed by 111.
    TCCITTByteArray in = {0x02, 0x00};
    TCCITTByteArray out(4, 0xAA);
    TZRLCCITTDecoder d(8, false, 4);
    EXPECT_FALSE(d.DecodeG4(out, in));
    EXPECT_EQ(out, TCCITTByteArray(4, 0));
    EXPECT_STREQ(d.LastError(), "Invalid code encountered while decoding 2D group 4 compressed data.");

    TCCITTByteArray small(1, 0);
    EXPECT_FALSE(TZRLCCITTDecoder(8, false, 4).DecodeG4(small, in));
    EXPECT_FALSE(TZRLCCITTDecoder(0, false, 1).Decode1D(small, in));
}

TEST(CCITTDecoder, GarbageNeverOverrunsOrHangs)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        TCCITTByteArray in(static_cast<size_t>(rng() % 64));
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        int width = 1 + static_cast<int>(rng() % 300);
        int height = 1 + static_cast<int>(rng() % 20);
        TCCITTByteArray out;
        Decode(static_cast<Coding>(round % 3), width, height, round % 2 == 0, in, out);
    }
}

}  // namespace
