// The fax row codec against libtiff in both directions, bit-exact codes for the cases that matter,
// and the bounds of the decoders.
#include "imaging/codecs/ccitt_fax.h"

#include "imaging/codecs/codec_test_buffers.h"
#include "shared/fax_fixtures.h"

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using codectest::BitsToBytes;
using codectest::GuardedBytes;

enum class Coding { MH, G31D, G32D, G4 };

const char* Name(Coding c)
{
    switch (c) {
    case Coding::MH: return "MH";
    case Coding::G31D: return "G3-1D";
    case Coding::G32D: return "G3-2D";
    case Coding::G4: return "G4";
    }
    return "?";
}

size_t Stride(int width) { return (size_t(width) + 7) / 8; }

// Clears the padding bits after the last pixel of every row.
std::vector<uint8_t> MaskPadding(std::vector<uint8_t> page, int width)
{
    // Rows are packed most significant bit first, so only the leading width % 8 bits of a row's
    // last byte are pixels. For width 5 the shift gives 0x7F8, and the uint8_t cast keeps 0xF8,
    // the five leading bits. A width that is a multiple of 8 keeps the whole byte.
    const size_t stride = Stride(width);
    const uint8_t keep = width % 8 ? uint8_t(0xFF << (8 - width % 8)) : 0xFF;
    // Starts at the first row's last byte and steps one stride at a time, so each row's last byte
    // is masked exactly once. A page of stride * height bytes ends on the last row's final byte.
    for (size_t i = stride - 1; i < page.size(); i += stride) page[i] &= keep;
    return page;
}

// Our encoders over a page (1 = black), one strip, as the TIFF writer drives them.
std::string Encode(Coding coding, const std::vector<uint8_t>& page, int width, int height, int fillOrder)
{
    plat::TStringStream out;
    bool failed = false;
    // carryBits and carryByte hold the partial byte left after a row, so the G3 and G4 rows share
    // bytes instead of each padding to a byte boundary. reference carries the previous row between
    // calls for the 2-D codings.
    int32_t carryBits = 0;
    uint8_t carryByte = 0;
    std::vector<uint8_t> reference;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = page.data() + size_t(y) * Stride(width);
        switch (coding) {
        case Coding::MH: FaxEncodeRowMH(row, width, out, fillOrder, failed); break;
        case Coding::G31D: FaxEncodeRowG31D(row, width, out, fillOrder, failed, carryBits, carryByte); break;
        case Coding::G32D:
            FaxEncodeRowG32D(row, width, out, fillOrder, failed, reference, carryBits, carryByte);
            break;
        case Coding::G4: FaxEncodeRowG4(row, width, out, fillOrder, failed, reference, carryBits, carryByte); break;
        }
    }
    // The finishing call has a null row and width 0. It flushes the carried bits and writes any
    // closing codes, such as the trailing end-of-line for G3 2-D or the end of facsimile block for
    // G4. MH gets no finishing call because each MH row pads itself.
    switch (coding) {
    case Coding::MH: break;
    case Coding::G31D: FaxEncodeRowG31D(nullptr, 0, out, fillOrder, failed, carryBits, carryByte); break;
    case Coding::G32D: FaxEncodeRowG32D(nullptr, 0, out, fillOrder, failed, reference, carryBits, carryByte); break;
    case Coding::G4: FaxEncodeRowG4(nullptr, 0, out, fillOrder, failed, reference, carryBits, carryByte); break;
    }
    EXPECT_FALSE(failed);
    // After the finishing call the encoders must leave the reference row empty.
    EXPECT_TRUE(reference.empty());
    return out.DataString();
}

// Our decoders over a strip, as the TIFF reader drives them; the page comes back 1 = black.
std::vector<uint8_t> Decode(Coding coding, const uint8_t* data, int64_t length, int width, int height, int fillOrder)
{
    const size_t stride = Stride(width);
    std::vector<uint8_t> page(stride * size_t(height));
    // The decoders write into a buffer sized by FaxRowBufferBytes, which can be larger than the
    // page stride. Only the first stride bytes are copied out.
    std::vector<uint8_t> row(size_t(FaxRowBufferBytes(width)));
    // In decoder rows a set bit is white, so 0xFF gives an all-white reference for the first 2-D
    // row.
    std::vector<uint8_t> reference(row.size(), 0xFF);
    int64_t pos = 0;
    for (int y = 0; y < height; ++y) {
        switch (coding) {
        // MH is handed a pointer already advanced past the consumed bytes and returns a byte
        // count. The other decoders take the whole strip and a bit position, and return the next
        // bit position. That is why the bound below is length for MH and length * 8 for the rest.
        case Coding::MH: pos += FaxDecodeRowMH(row.data(), data + pos, length - pos, fillOrder, width); break;
        case Coding::G31D: pos = FaxDecodeRow1D(row.data(), data, length, fillOrder, pos, width); break;
        case Coding::G32D:
            pos = FaxDecodeRow2D(row.data(), data, length, true, fillOrder, pos, reference.data(), width);
            break;
        case Coding::G4:
            pos = FaxDecodeRow2D(row.data(), data, length, false, fillOrder, pos, reference.data(), width);
            break;
        }
        EXPECT_LE(pos, coding == Coding::MH ? length : length * 8);
        // Inverting turns the decoder's 1 = white into the page's 1 = black. The padding bits
        // become whatever the inversion gives, so they are masked before comparing.
        for (size_t i = 0; i < stride; ++i) page[size_t(y) * stride + i] = uint8_t(~row[i]);
    }
    return MaskPadding(page, width);
}

std::vector<uint8_t> Decode(Coding coding, const std::string& strip, int width, int height, int fillOrder)
{
    // The test at the end states that these bytes end at an inaccessible page, so a decoder read
    // past the strip's end is caught there.
    GuardedBytes bytes(strip);
    return Decode(coding, bytes.Data(), bytes.Length(), width, height, fillOrder);
}

std::string EncodeWithLibtiff(Coding coding, const std::vector<uint8_t>& page, int width, int height, int fillOrder)
{
    switch (coding) {
    // MH maps to TIFF's CCITT RLE compression, G3 with options 0 is 1-D, and GROUP3OPT_2DENCODING
    // selects G3 2-D.
    case Coding::MH: return faxtest::EncodeFaxStrip(page, width, height, COMPRESSION_CCITTRLE, 0, fillOrder);
    case Coding::G31D: return faxtest::EncodeFaxStrip(page, width, height, COMPRESSION_CCITTFAX3, 0, fillOrder);
    case Coding::G32D:
        return faxtest::EncodeFaxStrip(page, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, fillOrder);
    case Coding::G4: return faxtest::EncodeFaxStrip(page, width, height, COMPRESSION_CCITTFAX4, 0, fillOrder);
    }
    // This empty result can only come from a value outside the four codings. It would trip
    // ASSERT_FALSE(theirs.empty()).
    return {};
}

std::vector<uint8_t> DecodeWithLibtiff(Coding coding, const std::string& strip, int width, int height, int fillOrder)
{
    std::vector<uint8_t> page;
    switch (coding) {
    case Coding::MH: page = faxtest::DecodeFaxStrip(strip, width, height, COMPRESSION_CCITTRLE, 0, fillOrder); break;
    case Coding::G31D:
        page = faxtest::DecodeFaxStrip(strip, width, height, COMPRESSION_CCITTFAX3, 0, fillOrder);
        break;
    case Coding::G32D:
        page = faxtest::DecodeFaxStrip(strip, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, fillOrder);
        break;
    case Coding::G4: page = faxtest::DecodeFaxStrip(strip, width, height, COMPRESSION_CCITTFAX4, 0, fillOrder); break;
    }
    return MaskPadding(page, width);
}

// Pixels alternating black and white from the first: the most codes a row can need.
std::vector<uint8_t> AlternatingPage(int width, int height)
{
    std::vector<uint8_t> page(Stride(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = (y & 1); x < width; x += 2) page[size_t(y) * Stride(width) + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return page;
}

struct PageCase {
    std::string Label;
    int Width;
    int Height;
    std::vector<uint8_t> Page;
};

std::vector<PageCase> Pages()
{
    std::vector<PageCase> pages;
    for (int w = 1; w <= 24; ++w) {
        // Widths 1 to 24 cover every amount of row padding, from 0 to 7 bits, over one to three
        // bytes. The seed changes with the width, so each width gets its own page.
        pages.push_back({"test page", w, 9, MaskPadding(faxtest::MakePage(w, 9, unsigned(w)), w)});
        pages.push_back({"alternating", w, 4, MaskPadding(AlternatingPage(w, 4), w)});
    }
    // 1728 is a multiple of 8, so this page has no padding to mask.
    pages.push_back({"test page", 1728, 40, faxtest::MakePage(1728, 40, 99)});
    pages.push_back({"test page", 5003, 6, MaskPadding(faxtest::MakePage(5003, 6, 5), 5003)});
    pages.push_back({"blank", 1728, 3, std::vector<uint8_t>(Stride(1728) * 3, 0)});
    // Each row is one black run of 3000. That needs more than one make-up code, since 3000 = 2560
    // + 384 + 56.
    pages.push_back({"black", 3000, 2, MaskPadding(std::vector<uint8_t>(Stride(3000) * 2, 0xFF), 3000)});
    // A change at every pixel: the reference row's list of changes grows far past its first size.
    pages.push_back({"alternating", 3001, 4, MaskPadding(AlternatingPage(3001, 4), 3001)});
    return pages;
}

// Each page takes three paths: libtiff's strip decoded by ours, our strip decoded by libtiff, and
// our strip decoded by ours. All three must return the masked page.
TEST(FaxCodec, DecodesWhatLibtiffEncodesAndLibtiffDecodesOurs)
{
    const std::vector<PageCase> pages = Pages();
    for (Coding coding : {Coding::MH, Coding::G31D, Coding::G32D, Coding::G4}) {
        for (int fillOrder : {1, 2}) {
            for (const PageCase& c : pages) {
                SCOPED_TRACE(std::string(Name(coding)) + " fill order " + std::to_string(fillOrder) + " " + c.Label +
                             " width " + std::to_string(c.Width));
                const std::string theirs = EncodeWithLibtiff(coding, c.Page, c.Width, c.Height, fillOrder);
                ASSERT_FALSE(theirs.empty());
                EXPECT_EQ(Decode(coding, theirs, c.Width, c.Height, fillOrder), c.Page);
                const std::string ours = Encode(coding, c.Page, c.Width, c.Height, fillOrder);
                EXPECT_EQ(DecodeWithLibtiff(coding, ours, c.Width, c.Height, fillOrder), c.Page);
                EXPECT_EQ(Decode(coding, ours, c.Width, c.Height, fillOrder), c.Page);
            }
        }
    }
}

TEST(FaxCodec, GroupThreeTwoDimensionalWithFillBitsDecodes)
{
    for (int width : {5, 17, 1728}) {
        const std::vector<uint8_t> page = MaskPadding(faxtest::MakePage(width, 12, 3), width);
        // GROUP3OPT_FILLBITS makes libtiff pad with zero bits so each end-of-line ends on a byte
        // boundary. The decoders must skip those fill bits.
        for (uint32_t options : {uint32_t(GROUP3OPT_FILLBITS), uint32_t(GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS)}) {
            const std::string strip = faxtest::EncodeFaxStrip(page, width, 12, COMPRESSION_CCITTFAX3, options);
            const Coding coding = options & GROUP3OPT_2DENCODING ? Coding::G32D : Coding::G31D;
            EXPECT_EQ(Decode(coding, strip, width, 12, 1), page) << "width " << width << " options " << options;
        }
    }
}

// Exact bits of the codes the encoders write.
TEST(FaxCodec, EncodersWriteTheseBits)
{
    const std::vector<uint8_t> white1728(Stride(1728), 0);
    const std::vector<uint8_t> black5000(Stride(5000), 0xFF);
    const std::vector<uint8_t> white8(1, 0);
    struct Case {
        const char* Label;
        Coding Code;
        const std::vector<uint8_t>* Row;
        int Width;
        const char* Bits;
    } cases[] = {
        // make-up 1728, terminating 0, padding
        {"MH white 1728", Coding::MH, &white1728, 1728, "010011011 00110101"},
        // white 0, black 2560 + 2432 + 8
        {"MH black 5000", Coding::MH, &black5000, 5000, "00110101 000000011111 000000011101 000101"},
        // end-of-line, tag 1, white 8; the finishing end-of-line
        {"G3 2-D first row", Coding::G32D, &white8, 8, "000000000001 1 10011 000000000001"},
        // V0, then the end of facsimile block
        {"G4 white row", Coding::G4, &white8, 8, "1 000000000001 000000000001"},
    };
    for (const Case& c : cases) {
        // Each case is one row with fill order 1, so the expected bytes are the listed codes
        // packed in order.
        const std::string ours = Encode(c.Code, *c.Row, c.Width, 1, 1);
        EXPECT_EQ(ours, BitsToBytes(c.Bits)) << c.Label;
    }
}

TEST(FaxCodec, GroupThreeCarriesBitsAcrossRows)
{
    // Each row is an end-of-line and white 8 (17 bits): rows share bytes, only the finishing
    // call pads.
    const std::vector<uint8_t> page(3, 0);
    // Three rows of 17 bits come to 51 bits, which pads to 7 bytes.
    EXPECT_EQ(Encode(Coding::G31D, page, 8, 3, 1),
              BitsToBytes("000000000001 10011 000000000001 10011 000000000001 10011"));
    // Fill order 2 only reverses the bits within each byte, so the byte count stays at 7.
    EXPECT_EQ(Encode(Coding::G31D, page, 8, 3, 2).size(), 7u);
}

TEST(FaxCodec, EndOfLineAtRowStartIsSkippedAndASecondOneEndsTheRow)
{
    // EOL, EOL, then white 2 black 2 for the next row.
    const std::string strip = BitsToBytes("000000000001 000000000001 0111 11");
    GuardedBytes bytes(strip);
    std::vector<uint8_t> row(4);
    const int64_t next = FaxDecodeRow1D(row.data(), bytes.Data(), bytes.Length(), 1, 0, 4);
    // The first end-of-line is skipped at the row start. The second ends the row before any pixel,
    // so 24 bits are consumed and the row stays white (1 = white here).
    EXPECT_EQ(next, 24);
    // Only the top nibble holds the four pixels. The next row's white 2, black 2 gives 0xC0 there.
    EXPECT_EQ(row[0] & 0xF0, 0xF0);
    FaxDecodeRow1D(row.data(), bytes.Data(), bytes.Length(), 1, next, 4);
    EXPECT_EQ(row[0] & 0xF0, 0xC0);
}

TEST(FaxCodec, TwoDimensionalEndOfLineInsideARowIsLeftForTheNextRow)
{
    // Row 1 (width 16, all-white reference): horizontal white 3 black 2, then an EOL before the
    // row is complete. The rest stays white and the next row starts on the EOL (tag 1, 1-D white 16).
    const std::string strip = BitsToBytes("001 1000 11 000000000001 1 101010");
    GuardedBytes bytes(strip);
    std::vector<uint8_t> row(4), reference(4, 0xFF);
    const int64_t next = FaxDecodeRow2D(row.data(), bytes.Data(), bytes.Length(), true, 1, 0, reference.data(), 16);
    // Horizontal mode 001, white 3 as 1000 and black 2 as 11 take 9 bits. The decoder stops before
    // the end-of-line, leaving it unconsumed for the next row.
    EXPECT_EQ(next, 9);
    // White 3, black 2, then white fills to the end of the row: 11100111 is 0xE7, and the second
    // byte is all white.
    EXPECT_EQ(row[0], 0xE7);
    EXPECT_EQ(row[1], 0xFF);
    // The decoder copies the finished row into the reference in place, ready for the next 2-D row.
    EXPECT_EQ(reference[0], 0xE7);
    // This call starts on the end-of-line at bit 9 and reads tag 1, then a 1-D white 16.
    FaxDecodeRow2D(row.data(), bytes.Data(), bytes.Length(), true, 1, next, reference.data(), 16);
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[1], 0xFF);
}

TEST(FaxCodec, DecodersStayInsideTheirDataAndNeverHang)
{
    // Every prefix of real strips, then noise: the bytes end at an inaccessible page.
    const int width = 37, height = 6;
    const std::vector<uint8_t> page = MaskPadding(faxtest::MakePage(width, height, 11), width);
    for (Coding coding : {Coding::MH, Coding::G31D, Coding::G32D, Coding::G4}) {
        const std::string strip = Encode(coding, page, width, height, 1);
        // Every prefix from empty to whole is decoded and the result is ignored. The test only
        // requires that no read passes the guarded end and that each call returns.
        for (size_t n = 0; n <= strip.size(); ++n) Decode(coding, strip.substr(0, n), width, height, 1);
    }
    std::mt19937 rng(3);
    for (int round = 0; round < 400; ++round) {
        std::string noise(rng() % 48, '\0');
        // About one byte in four is forced to zero. This makes long zero runs, like the start of
        // an end-of-line, more common than in uniform noise.
        for (char& b : noise) b = char(rng() % 4 ? rng() : 0);
        // round % 4 cycles through all four codings. Width ranges over 1 to 200, height over 1 to
        // 8, and fill order is 1 or 2.
        Decode(Coding(round % 4), noise, 1 + int(rng() % 200), 1 + int(rng() % 8), 1 + int(rng() % 2));
    }
}

}  // namespace
