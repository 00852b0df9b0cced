/*
 * Tests TPDFTIFFMaker, which wraps a strip of CCITT fax data in a little-endian TIFF with one
 * strip. The header and first IFD are read back with the helpers below and compared tag by tag. A
 * tiny Group 4 page is decoded twice, once by the engine's CCITT decoder and once by libtiff from
 * a temporary file, and both results must match the expected bytes.
 */
#include "pdf/images/ccitt.h"
#include "pdf/images/tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Little-endian readers, matching the "II" byte order the maker writes.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct Ifd {
    uint32_t offset;
    std::vector<std::pair<uint16_t, uint32_t>> entries;  // tag, value
};

// Follows the first-IFD offset at byte 4. Each 12-byte entry holds tag, type, count and value; a
// SHORT (type 3) value sits in the first two value bytes.
Ifd ReadIfd(const plat::TMemoryStream& s)
{
    const uint8_t* m = s.Memory();
    Ifd ifd{LE32(m + 4), {}};
    uint16_t count = LE16(m + ifd.offset);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = m + ifd.offset + 2 + 12 * i;
        uint16_t type = LE16(e + 2);
        ifd.entries.emplace_back(LE16(e), type == 3 ? LE16(e + 8) : LE32(e + 8));
    }
    return ifd;
}

uint32_t Value(const Ifd& ifd, uint16_t tag)
{
    for (auto& [t, v] : ifd.entries)
        if (t == tag) return v;
    // A value no tag here carries, used to mark a tag as absent.
    return 0xDEADBEEF;
}

TEST(TIFFMaker, LayoutOfAGroup4File)
{
    pdf::TPDFTIFFMaker maker;
    maker.StripData.assign(1000, 'x');
    maker.Width = 1728;
    maker.Height = 2200;
    maker.Compression = pdf::TPDFTIFFMaker::CompressionG4;
    plat::TMemoryStream s;
    maker.WriteToStream(s);
    // 1322 = IFD offset 1184 + a 2-byte entry count + 11 entries of 12 bytes + a 4-byte next-IFD
    // offset.
    EXPECT_EQ(s.Size(), 1322);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 2), "II");
    EXPECT_EQ(LE16(s.Memory() + 2), 42);
    Ifd ifd = ReadIfd(s);
    EXPECT_EQ(ifd.offset, 1184u);
    ASSERT_EQ(ifd.entries.size(), 11u);
    // Standard TIFF tags in ascending order: width, length, bits per sample, compression 4 (Group
    // 4), photometric 0, fill order, strip offset 128, samples per pixel, rows per strip, strip
    // byte count, and T6 options.
    struct { uint16_t tag; uint32_t value; } expected[] = {
        {256, 1728}, {257, 2200}, {258, 1}, {259, 4}, {262, 0}, {266, 1},
        {273, 128}, {277, 1}, {278, 2200}, {279, 1000}, {293, 0},
    };
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(ifd.entries[i].first, expected[i].tag);
        EXPECT_EQ(ifd.entries[i].second, expected[i].value) << expected[i].tag;
    }
    // The 1000-byte strip occupies bytes 128 to 1127.
    EXPECT_EQ(s.Memory()[128], 'x');
    EXPECT_EQ(s.Memory()[1127], 'x');
}

TEST(TIFFMaker, Group3OptionsAndAlignment)
{
    // T4 options are bit flags: 1 for 2D coding and 4 for byte-aligned fill. 2D aligned gives 5,
    // 1D unaligned gives 0, and 1D aligned gives 4.
    struct Case { uint8_t compression; bool aligned; size_t strip; uint32_t t4; uint32_t ifd; } cases[] = {
        {pdf::TPDFTIFFMaker::CompressionG3_2D, true, 10, 5, 192},
        {pdf::TPDFTIFFMaker::CompressionG3_1D, false, 96, 0, 256},
        {pdf::TPDFTIFFMaker::CompressionG3_1D, true, 0, 4, 160},
    };
    for (const auto& c : cases) {
        pdf::TPDFTIFFMaker maker;
        maker.StripData.assign(c.strip, 'y');
        maker.Compression = c.compression;
        maker.ByteAligned = c.aligned;
        // BlackIsZero turns photometric from 0 to 1.
        maker.BlackIsZero = true;
        plat::TMemoryStream s;
        maker.WriteToStream(s);
        Ifd ifd = ReadIfd(s);
        EXPECT_EQ(ifd.offset, c.ifd);
        EXPECT_EQ(Value(ifd, 259), 3u);
        EXPECT_EQ(Value(ifd, 262), 1u);
        EXPECT_EQ(Value(ifd, 292), c.t4);
        EXPECT_EQ(Value(ifd, 279), c.strip);
        // Every case ends with an 11-entry IFD of 2 + 132 + 4 = 138 bytes.
        EXPECT_EQ(s.Size(), c.ifd + 138);
    }
}

TEST(TIFFMaker, LibtiffReadsTheWrappedFaxData)
{
    // A 16x4 page: row 1 has pixels 4..11 black, the others are white. Group 4 coding:
    // row 0: V0 (white to the end) = 1
    // row 1: horizontal, white 4 (1011), black 8 (000101), then V0 = 001 1011 000101 1
    // row 2: VR0 at b1=4 -> V0, V0 (end of black at 12) -> back to white rows... we encode
    //        row 2 and 3 as "horizontal white 16, black 0" to stay simple: 001 101010 0000110111
    std::string bits = "1" "001" "1011" "000101" "1" "001" "101010" "0000110111" "001" "101010" "0000110111";
    // Packs the bit string most significant bit first, padding the last byte with zeros.
    plat::ByteString strip((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') strip[i / 8] = static_cast<char>(strip[i / 8] | (0x80 >> (i % 8)));

    pdf::TPDFTIFFMaker maker;
    maker.StripData = strip;
    maker.Width = 16;
    maker.Height = 4;
    plat::TMemoryStream s;
    maker.WriteToStream(s);

    // Our decoder.
    pdf::TCCITTByteArray ours(2 * 4, 0);
    // 16 pixels wide and 4 rows, so each row decodes to 2 bytes.
    pdf::TZRLCCITTDecoder d(16, false, 4);
    ASSERT_TRUE(d.DecodeG4(ours, pdf::TCCITTByteArray(strip.begin(), strip.end())));
    // Row 1's bytes 0F F0 set pixels 4 to 11, with 1 meaning black; all other rows stay 0.
    pdf::TCCITTByteArray expected = {0, 0, 0x0F, 0xF0, 0, 0, 0, 0};
    EXPECT_EQ(ours, expected);

    // libtiff, reading the file we wrote (WhiteIsZero: 1 = black, as ours).
    char name[] = "/tmp/tiffmaker-XXXXXX";
    // libtiff opens files by path, so the bytes go to a unique temporary name that is removed
    // afterward.
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, s.Memory(), static_cast<size_t>(s.Size())), s.Size());
    close(fd);
    TIFF* tif = TIFFOpen(name, "r");
    ASSERT_NE(tif, nullptr);
    pdf::TCCITTByteArray theirs(8, 0);
    // Each call fills one 2-byte row and returns 1 on success.
    for (uint32_t y = 0; y < 4; ++y) ASSERT_EQ(TIFFReadScanline(tif, theirs.data() + 2 * y, y, 0), 1);
    TIFFClose(tif);
    std::remove(name);
    EXPECT_EQ(theirs, expected);
}

}  // namespace
