// The fax decoder against libtiff's fax encoder, plus hand-made streams for the edge cases.
#include "pdf/images/ccitt.h"
#include "pdf/core/filter_source.h"
#include "pdf/images/tiff.h"

#include "pdf/images/image_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// ---- Reading the input through a TCodecInput ----------------------------------------------------

// Gives head and then zeros zero bytes, counting in taken what its reader took.
class TZeroTailSource : public pdf::TFilterSource {
public:
    TZeroTailSource(std::string head, size_t zeros, size_t& taken)
        : FHead(std::move(head)), FTotal(FHead.size() + zeros), FTaken(taken)
    {
        FTaken = 0;
    }
    size_t Read(uint8_t* dst, size_t n) override
    {
        const size_t k = std::min(n, FTotal - FTaken);
        const size_t fromHead = FTaken < FHead.size() ? std::min(k, FHead.size() - FTaken) : 0;
        if (fromHead) std::memcpy(dst, FHead.data() + FTaken, fromHead);
        std::memset(dst + fromHead, 0, k - fromHead);
        FTaken += k;
        return k;
    }

private:
    std::string FHead;
    size_t FTotal;
    size_t& FTaken;
};

pdf::TCodecInput Chain(const TCCITTByteArray& head, size_t zeros, size_t& taken)
{
    return pdf::TCodecInput(std::make_unique<TZeroTailSource>(std::string(head.begin(), head.end()), zeros, taken),
                            SIZE_MAX);
}

struct Outcome {
    bool Ok;
    TCCITTByteArray Out;
    std::string Error;
};

template <class Input>
Outcome DecodeFrom(Coding coding, int width, int height, bool aligned, Input& in)
{
    Outcome r{false, TCCITTByteArray(((static_cast<size_t>(width) + 7) / 8) * static_cast<size_t>(height), 0), ""};
    TZRLCCITTDecoder d(width, aligned, height);
    switch (coding) {
    case Coding::G3_1D: r.Ok = d.Decode1D(r.Out, in); break;
    case Coding::G3_2D: r.Ok = d.Decode2D(r.Out, in); break;
    case Coding::G4: r.Ok = d.DecodeG4(r.Out, in); break;
    }
    r.Error = d.LastError();
    return r;
}

// The array decode and the decode through a chain giving the same bytes and then tail zeros
// (which the array decode reads past its end anyway) agree; returns what the chain gave.
size_t ExpectStreamingMatches(Coding coding, int width, int height, bool aligned, const TCCITTByteArray& in,
                              size_t tail)
{
    const Outcome whole = DecodeFrom(coding, width, height, aligned, in);
    size_t taken = 0;
    pdf::TCodecInput input = Chain(in, tail, taken);
    const Outcome streamed = DecodeFrom(coding, width, height, aligned, input);
    EXPECT_EQ(streamed.Ok, whole.Ok);
    EXPECT_EQ(streamed.Error, whole.Error);
    EXPECT_TRUE(streamed.Out == whole.Out);
    return taken;
}

// The bits of a '0'/'1' string, padded with zeros to whole bytes.
TCCITTByteArray Bits(const std::string& bits)
{
    TCCITTByteArray out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

std::string Repeat(const std::string& s, size_t n)
{
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

constexpr size_t MiB = size_t(1) << 20;

TEST(CCITTDecoderStreaming, MatchesTheArrayDecodeAndStopsAtTheLastRow)
{
    // Pages large enough that codes straddle the pieces the input is made in.
    struct Case { Coding coding; int width; int height; } cases[] = {
        {Coding::G4, 1728, 1500}, {Coding::G4, 37, 50},
        {Coding::G3_1D, 1728, 900}, {Coding::G3_1D, 61, 40},
        {Coding::G3_2D, 1728, 1200}, {Coding::G3_2D, 100, 33},
    };
    unsigned seed = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "coding " << int(c.coding) << " width " << c.width);
        const TCCITTByteArray coded =
            EncodeWithLibtiff(MakePage(c.width, c.height, seed++), c.width, c.height, c.coding);
        ExpectStreamingMatches(c.coding, c.width, c.height, false, coded, 0);
        // Far more zeros than the page: only the page and the piece around its end are made.
        const size_t taken = ExpectStreamingMatches(c.coding, c.width, c.height, false, coded, 64 * MiB);
        EXPECT_LT(taken, coded.size() + 4 * MiB);
    }
    ExpectStreamingMatches(Coding::G4, 8, 2, true, {0x2F, 0x40, 0xE0}, 0);
}

TEST(CCITTDecoderStreaming, MatchesTheArrayDecodeOnBrokenData)
{
    std::mt19937 rng(3);
    const size_t sizes[] = {0, 3, 200, 70000, 300000};
    for (size_t size : sizes) {
        TCCITTByteArray garbage(size);
        // Mostly zero bits, so that EOLs and long codes come up often.
        for (auto& b : garbage) b = static_cast<uint8_t>(rng() & rng() & rng());
        for (int mode = 0; mode < 6; ++mode) {
            SCOPED_TRACE(testing::Message() << "size " << size << " mode " << mode);
            ExpectStreamingMatches(static_cast<Coding>(mode % 3), 1 + static_cast<int>(rng() % 2000),
                                   1 + static_cast<int>(rng() % 3000), mode >= 3, garbage, 0);
        }
    }
    // A Group 3 two-dimensional search for an EOL through 300000 zero bytes that has none.
    ExpectStreamingMatches(Coding::G3_2D, 1728, 10, false, TCCITTByteArray(300000, 0), 0);
}

TEST(CCITTDecoderStreaming, ZeroDataEndsTheDecodeEarly)
{
    // Zeros read as end-of-row codes in Group 4 and as an invalid code in one-dimensional data;
    // either way the decoder stops after the first piece of a 256 MiB stream of zeros. (A
    // two-dimensional decode searches the whole stream for an EOL.)
    for (Coding coding : {Coding::G4, Coding::G3_1D}) {
        SCOPED_TRACE(int(coding));
        const size_t taken = ExpectStreamingMatches(coding, 1728, 3000, false, {}, 256 * MiB);
        EXPECT_LT(taken, MiB);
    }
}

TEST(CCITTDecoder, EOLSearchFindsEOLsAtAnyBitAfterLongFill)
{
    // A two-dimensional page after fill zeros ending at every bit offset, some of them spanning
    // pieces of a streamed input.
    const TCCITTByteArray page = MakePage(64, 12, 5);
    const TCCITTByteArray coded = EncodeWithLibtiff(page, 64, 12, Coding::G3_2D);
    std::string codedBits;
    for (uint8_t b : coded)
        for (int i = 7; i >= 0; --i) codedBits += char('0' + ((b >> i) & 1));
    for (size_t fill : {0, 1, 5, 11, 12, 13, 14, 23, 24, 25, 26, 37, 8 * 70000 + 3}) {
        SCOPED_TRACE(fill);
        const TCCITTByteArray in = Bits(std::string(fill, '0') + codedBits);
        const Outcome whole = DecodeFrom(Coding::G3_2D, 64, 12, false, in);
        ASSERT_TRUE(whole.Ok) << whole.Error;
        EXPECT_EQ(whole.Out, page);
        ExpectStreamingMatches(Coding::G3_2D, 64, 12, false, in, 0);
    }
}

// ---- Checking the start of the data ---------------------------------------------------------------

bool StartDecodes(Coding coding, int width, int height, const TCCITTByteArray& head, size_t zeros, size_t& taken)
{
    pdf::TCodecInput input = Chain(head, zeros, taken);
    const int32_t k = coding == Coding::G4 ? -1 : coding == Coding::G3_2D ? 1 : 0;
    return TZRLCCITTDecoder(width, false, height).StartDecodes(k, input);
}

TEST(CCITTStartDecodes, AcceptsFaxDataAndRejectsZerosAndBrokenStarts)
{
    unsigned seed = 21;
    for (Coding coding : {Coding::G4, Coding::G3_1D, Coding::G3_2D}) {
        SCOPED_TRACE(int(coding));
        const TCCITTByteArray coded = EncodeWithLibtiff(MakePage(1728, 200, seed++), 1728, 200, coding);
        size_t taken = 0;
        EXPECT_TRUE(StartDecodes(coding, 1728, 200, coded, 0, taken));
        EXPECT_TRUE(StartDecodes(coding, 1728, 200, coded, 256 * MiB, taken));
        EXPECT_LT(taken, MiB);
        EXPECT_FALSE(StartDecodes(coding, 1728, 200, {}, 256 * MiB, taken));
        EXPECT_LT(taken, MiB);
        EXPECT_FALSE(StartDecodes(coding, 1728, 200, {}, 0, taken));
        EXPECT_TRUE(StartDecodes(coding, 1728, 0, {}, 0, taken));
        EXPECT_FALSE(StartDecodes(coding, 0, 200, coded, 0, taken));
    }
    size_t taken = 0;
    // Two EOLs: the second comes inside the first row's white run.
    EXPECT_FALSE(StartDecodes(Coding::G3_1D, 8, 1, {0x00, 0x10, 0x01, 0x00}, 0, taken));
    // A two-dimensionally coded first row.
    EXPECT_FALSE(StartDecodes(Coding::G3_2D, 8, 1, {0x00, 0x10, 0x00}, 0, taken));
    // An extension code without its 111.
    EXPECT_FALSE(StartDecodes(Coding::G4, 8, 1, {0x02, 0x00}, 0, taken));
}

TEST(CCITTStartDecodes, FirstRowMustEndWithinItsWindow)
{
    // First rows of 8 columns that decode, made long by make-up codes or fill; the window is
    // 64 KiB + 16 bytes.
    const std::string whiteMakeUp = "010011011";  // 1728 white
    auto oneD = [&](size_t n) { return Bits(Repeat(whiteMakeUp, n) + "00110101"); };
    auto twoD = [&](size_t fillBytes) { return Bits(std::string(fillBytes * 8, '0') + "000000000001" "1" "10011"); };
    auto g4 = [&](size_t n) { return Bits("001" + Repeat(whiteMakeUp, n) + "00110101" "0000110111"); };
    struct Case { Coding coding; TCCITTByteArray in; bool starts; } cases[] = {
        {Coding::G3_1D, oneD(50000), true}, {Coding::G3_1D, oneD(70000), false},
        {Coding::G3_2D, twoD(60000), true}, {Coding::G3_2D, twoD(70000), false},
        {Coding::G4, g4(50000), true}, {Coding::G4, g4(70000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "coding " << int(c.coding) << " size " << c.in.size());
        ASSERT_TRUE(DecodeFrom(c.coding, 8, 1, false, c.in).Ok);
        size_t taken = 0;
        EXPECT_EQ(StartDecodes(c.coding, 8, 3, c.in, 0, taken), c.starts);
    }
}

TEST(CCITTStartDecodes, AgreesWithDecodingTheFirstRowOfShortData)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 300; ++round) {
        TCCITTByteArray in(static_cast<size_t>(rng() % 40));
        for (auto& b : in) b = static_cast<uint8_t>(rng() & rng());
        const Coding coding = round % 2 ? Coding::G3_1D : Coding::G3_2D;
        const int width = 1 + static_cast<int>(rng() % 100);
        size_t taken = 0;
        EXPECT_EQ(StartDecodes(coding, width, 5, in, 0, taken), DecodeFrom(coding, width, 1, false, in).Ok)
            << "round " << round;
    }
}

}  // namespace
