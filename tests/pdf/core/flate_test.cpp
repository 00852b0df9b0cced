#include "pdf/core/flate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using plat::ByteString;
using namespace std::string_literals;

ByteString PseudoRandomBytes(size_t n, uint32_t seed)
{
    ByteString s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Deflates a and b into one zlib stream with a full flush between them, so that b starts a new
// deflate block on a byte boundary. Returns the stream and the offset where b's data begins.
ByteString DeflateWithFlush(const ByteString& a, const ByteString& b, size_t& splitAt)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 6), Z_OK);
    ByteString out(deflateBound(&zs, a.size() + b.size()) + 64, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(a.data()));
    zs.avail_in = static_cast<uInt>(a.size());
    EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    splitAt = zs.total_out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data()));
    zs.avail_in = static_cast<uInt>(b.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

TEST(Flate, RoundTripsThroughCompress)
{
    for (size_t n : {size_t(1), size_t(300), size_t(70000), size_t(3) << 20}) {
        const ByteString data = PseudoRandomBytes(n, static_cast<uint32_t>(n)) + ByteString(n, 'a');
        const ByteString packed = pdf::FlateCompress(data);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78);  // zlib header, 32K window
        EXPECT_EQ(pdf::FlateDecompress(packed), data) << n;
    }
}

// Pieces handed to the compressor one by one, of any sizes, give the very stream the whole input
// gives at once.
TEST(Flate, CompressorOfPiecesGivesTheStreamOfTheWhole)
{
    const ByteString data = PseudoRandomBytes(200000, 7) + ByteString(300000, '\0') + PseudoRandomBytes(5000, 8);
    const ByteString whole = pdf::FlateCompress(data);
    for (size_t piece : {size_t(1), size_t(4093), size_t(65536), size_t(1) << 20}) {
        pdf::TFlateCompressor compressor;
        for (size_t at = 0; at < data.size(); at += piece) {
            compressor.Add(nullptr, 0);
            compressor.Add(reinterpret_cast<const uint8_t*>(data.data()) + at, std::min(piece, data.size() - at));
        }
        EXPECT_EQ(compressor.Finish(), whole) << piece;
    }
    EXPECT_EQ(pdf::TFlateCompressor().Finish(), "");
}

TEST(Flate, EmptyInEmptyOut)
{
    EXPECT_EQ(pdf::FlateCompress(""), "");
    EXPECT_EQ(pdf::FlateDecompress(""), "");
    pdf::TPDFFlateParms parms;
    parms.Predictor = 12;
    EXPECT_EQ(pdf::FlateDecompressPredictor("", parms), "");
}

TEST(Flate, DamagedStreamGivesTheBytesBeforeTheDamage)
{
    const ByteString a = PseudoRandomBytes(5000, 1) + ByteString(5000, 'x');
    const ByteString b = PseudoRandomBytes(5000, 2);
    size_t split = 0;
    const ByteString stream = DeflateWithFlush(a, b, split);
    ASSERT_EQ(pdf::FlateDecompress(stream), a + b);

    // A block header with the reserved block type 3 right after the flush point.
    ByteString damaged = stream;
    damaged[split] = static_cast<char>(0x07);
    EXPECT_EQ(pdf::FlateDecompress(damaged), a);

    // Cut off after the flush point, and cut in the middle of the second part.
    EXPECT_EQ(pdf::FlateDecompress(stream.substr(0, split)), a);
    const ByteString partial = pdf::FlateDecompress(stream.substr(0, split + 100));
    EXPECT_GT(partial.size(), a.size());
    EXPECT_EQ(partial, (a + b).substr(0, partial.size()));

    // Adler-32 trailer damaged: all data is there, the check fails at the very end.
    ByteString badSum = stream;
    badSum.back() = static_cast<char>(badSum.back() ^ 1);
    EXPECT_EQ(pdf::FlateDecompress(badSum), a + b);
}

TEST(Flate, WrongHeaderOrPresetDictionaryGivesNothing)
{
    const ByteString stream = pdf::FlateCompress("some text that compresses");
    EXPECT_EQ(pdf::FlateDecompress(stream.substr(2)), "");  // raw deflate without zlib header
    EXPECT_EQ(pdf::FlateDecompress("not zlib at all"), "");
    // Header 78 BB asks for a preset dictionary (FDICT set), which a PDF stream cannot supply;
    // decoding must end rather than wait for it.
    EXPECT_EQ(pdf::FlateDecompress(ByteString("\x78\xBB\x00\x00\x00\x01", 6) + stream.substr(2)), "");
}

TEST(Flate, OutputStopsAtTheLimit)
{
    // About 16 KiB of deflate data that would inflate to 16 MiB.
    const ByteString bomb = pdf::FlateCompress(ByteString(16 << 20, '\0'));
    ASSERT_LT(bomb.size(), 32u << 10);
    EXPECT_EQ(pdf::FlateDecompress(bomb, 1000), ByteString(1000, '\0'));
    const ByteString capped = pdf::FlateDecompress(bomb, 3 << 20);
    EXPECT_EQ(capped.size(), 3u << 20);
    EXPECT_EQ(capped.find_first_not_of('\0'), ByteString::npos);
    EXPECT_EQ(pdf::FlateDecompress(bomb, 0), "");
    // Limit exactly at the data's size.
    const ByteString data = PseudoRandomBytes(4096, 9);
    EXPECT_EQ(pdf::FlateDecompress(pdf::FlateCompress(data), 4096), data);
}

// ---- Predictors --------------------------------------------------------------------------------

// PNG filtering as an encoder does it, to check the decoder against.
uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

ByteString PngFilter(const ByteString& raw, size_t rowBytes, size_t bpp, const std::vector<int>& types)
{
    ByteString out;
    const size_t rows = raw.size() / rowBytes;
    for (size_t r = 0; r < rows; ++r) {
        const int type = types[r % types.size()];
        out += static_cast<char>(type);
        for (size_t i = 0; i < rowBytes; ++i) {
            auto at = [&](size_t row, size_t col) { return static_cast<uint8_t>(raw[row * rowBytes + col]); };
            const int x = at(r, i);
            const int a = i >= bpp ? at(r, i - bpp) : 0;
            const int b = r > 0 ? at(r - 1, i) : 0;
            const int c = (r > 0 && i >= bpp) ? at(r - 1, i - bpp) : 0;
            int pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = Paeth(a, b, c); break;
            default: pred = 0; break;
            }
            out += static_cast<char>(x - pred);
        }
    }
    return out;
}

ByteString Decode(const ByteString& inflated, int predictor, int colors, int bpc, int columns)
{
    pdf::TPDFFlateParms parms;
    parms.Predictor = predictor;
    parms.Colors = colors;
    parms.BitsPerComponent = bpc;
    parms.Columns = columns;
    return pdf::FlateDecompressPredictor(pdf::FlateCompress(inflated), parms);
}

TEST(FlatePredictor, PngUpRowsOfFiveBytes)
{
    // /Predictor 12 /Columns 5: every row is a type byte 2 and five differences to the row above.
    const ByteString inflated("\x02\x01\x02\x03\x04\x05"
                              "\x02\x01\x01\x01\x01\x01"
                              "\x02\xFF\x00\x00\x00\x10", 18);
    EXPECT_EQ(Decode(inflated, 12, 1, 8, 5), ByteString("\x01\x02\x03\x04\x05"
                                                        "\x02\x03\x04\x05\x06"
                                                        "\x01\x03\x04\x05\x16", 15));
}

TEST(FlatePredictor, PngFilterTypesRoundTrip)
{
    struct Case { int colors, bpc, columns; std::vector<int> types; } cases[] = {
        {1, 8, 17, {0}}, {1, 8, 17, {1}}, {1, 8, 17, {2}}, {1, 8, 17, {3}}, {1, 8, 17, {4}},
        {3, 8, 11, {4, 3, 2, 1, 0}},           // RGB, a different type on each row
        {4, 8, 9, {1, 4, 3}},                  // CMYK
        {3, 16, 5, {3, 4, 1, 2}},              // 16-bit RGB: 6 bytes per pixel
        {1, 1, 21, {4, 2, 3, 1}},              // 1-bit: 3 bytes per row, 1 byte per pixel
        {3, 4, 7, {1, 4, 3}},                  // 12 bits per pixel: 2 bytes to the left
        {1, 8, 1, {1, 2, 3, 4}},               // a single column
    };
    for (const auto& c : cases) {
        const size_t bitsPerPixel = static_cast<size_t>(c.colors * c.bpc);
        const size_t rowBytes = (bitsPerPixel * c.columns + 7) / 8;
        const size_t bpp = std::max<size_t>(1, (bitsPerPixel + 7) / 8);
        const ByteString raw = PseudoRandomBytes(rowBytes * 13, static_cast<uint32_t>(rowBytes));
        const ByteString filtered = PngFilter(raw, rowBytes, bpp, c.types);
        for (int predictor : {10, 11, 12, 13, 14, 15})  // the row's own type byte decides
            EXPECT_EQ(Decode(filtered, predictor, c.colors, c.bpc, c.columns), raw)
                << "colors " << c.colors << " bpc " << c.bpc << " type " << c.types[0] << " predictor " << predictor;
    }
}

TEST(FlatePredictor, PngUnknownRowTypeLeavesTheRowAndPartialRowIsDropped)
{
    // Row 2 has type 7: kept as stored; the last two bytes are no whole row.
    const ByteString inflated("\x01\x01\x01\x01"
                              "\x07\x05\x06\x07"
                              "\x02\x01\x01\x01"
                              "\x02\x09", 14);
    EXPECT_EQ(Decode(inflated, 15, 1, 8, 3), ByteString("\x01\x02\x03"
                                                        "\x05\x06\x07"
                                                        "\x06\x07\x08", 9));
}

TEST(FlatePredictor, Tiff8BitRgb)
{
    // Every byte after the first pixel of a row adds the byte three places earlier.
    const ByteString inflated("\x10\x20\x30\x01\x02\x03\xFF\x01\x01"
                              "\x05\x05\x05\x00\x00\x00\x01\x01\x01", 18);
    EXPECT_EQ(Decode(inflated, 2, 3, 8, 3), ByteString("\x10\x20\x30\x11\x22\x33\x10\x23\x34"
                                                       "\x05\x05\x05\x05\x05\x05\x06\x06\x06", 18));
}

// TIFF horizontal differencing as an encoder does it, for packed samples of any depth.
ByteString TiffDifference(const ByteString& raw, size_t rowBytes, int bpc, int colors, int columns)
{
    ByteString out = raw;
    const unsigned mask = bpc == 16 ? 0xFFFF : (1u << bpc) - 1;
    auto get = [&](const ByteString& s, size_t row, size_t index) -> unsigned {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + row * rowBytes;
        if (bpc == 16) return p[2 * index] << 8 | p[2 * index + 1];
        const size_t bit = index * bpc;
        return (p[bit / 8] >> (8 - bpc - bit % 8)) & mask;
    };
    auto set = [&](ByteString& s, size_t row, size_t index, unsigned v) {
        uint8_t* p = reinterpret_cast<uint8_t*>(s.data()) + row * rowBytes;
        if (bpc == 16) {
            p[2 * index] = static_cast<uint8_t>(v >> 8);
            p[2 * index + 1] = static_cast<uint8_t>(v);
            return;
        }
        const size_t bit = index * bpc;
        const unsigned shift = 8 - bpc - bit % 8;
        p[bit / 8] = static_cast<uint8_t>((p[bit / 8] & ~(mask << shift)) | ((v & mask) << shift));
    };
    for (size_t r = 0; r < raw.size() / rowBytes; ++r)
        for (size_t i = static_cast<size_t>(colors); i < static_cast<size_t>(colors * columns); ++i)
            set(out, r, i, (get(raw, r, i) - get(raw, r, i - colors)) & mask);
    return out;
}

TEST(FlatePredictor, TiffAllBitDepthsRoundTrip)
{
    struct Case { int colors, bpc, columns; } cases[] = {
        {1, 1, 19}, {3, 1, 7}, {1, 2, 13}, {3, 2, 5}, {1, 4, 9}, {4, 4, 3},
        {1, 8, 10}, {3, 8, 10}, {1, 16, 6}, {3, 16, 4}, {32, 8, 2},
    };
    for (const auto& c : cases) {
        const size_t rowBytes = (static_cast<size_t>(c.colors * c.bpc * c.columns) + 7) / 8;
        // Padding bits at the end of a row stay as they are, so the raw rows may hold anything.
        const ByteString raw = PseudoRandomBytes(rowBytes * 6, static_cast<uint32_t>(c.bpc * 100 + c.colors));
        const ByteString diff = TiffDifference(raw, rowBytes, c.bpc, c.colors, c.columns);
        EXPECT_EQ(Decode(diff + "\x01", 2, c.colors, c.bpc, c.columns), raw)
            << "colors " << c.colors << " bpc " << c.bpc;
    }
}

TEST(FlatePredictor, PredictorsThreeToNineKeepWholeRows)
{
    EXPECT_EQ(Decode("abcdefg", 5, 1, 8, 3), "abcdef");
    EXPECT_EQ(Decode("abcdefg", 1, 1, 8, 3), "abcdefg");   // no predictor: nothing dropped
    EXPECT_EQ(Decode("abcdefg", 0, 0, 0, 0), "abcdefg");   // parameters unused without predictor
}

TEST(FlatePredictor, ParametersWithoutASoundRowFailWithAnEmptyResult)
{
    struct Case { int predictor, colors, bpc, columns; } cases[] = {
        {12, 1, 8, 0}, {2, 1, 8, 0}, {12, 0, 8, 5}, {2, 0, 8, 5}, {2, -3, 8, 5}, {15, 1, 8, -1},
        {12, 33, 8, 4}, {2, 33, 8, 4}, {12, 1, 0, 4}, {2, 1, 3, 4}, {12, 1, 32, 4}, {2, 1, -8, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode("\x02\x01\x02\x03\x04\x05\x06\x07\x08", c.predictor, c.colors, c.bpc, c.columns), "")
            << c.predictor << " " << c.colors << " " << c.bpc << " " << c.columns;
        pdf::TPDFFlateParms parms;
        parms.Predictor = c.predictor;
        parms.Colors = c.colors;
        parms.BitsPerComponent = c.bpc;
        parms.Columns = c.columns;
        ByteString data = "abc";
        EXPECT_FALSE(pdf::UndoFlatePredictor(data, parms));
        EXPECT_EQ(data, "");
    }
}

TEST(FlatePredictor, RowLongerThanTheDataGivesNothing)
{
    // 2^31 - 1 columns of 32 components of 16 bits: a row of about 137 GB, no row present.
    EXPECT_EQ(Decode("\x02\x01\x02\x03", 12, 32, 16, 0x7FFFFFFF), "");
    EXPECT_EQ(Decode("\x02\x01\x02\x03", 2, 32, 16, 0x7FFFFFFF), "");
}

}  // namespace
