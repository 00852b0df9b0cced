// The TIFF LZW codec against libtiff in both directions, and hand-made code streams for the
// decoder's faults and bounds.
#include "imaging/codecs/tiff_lzw.h"

#include "imaging/codecs/codec_test_buffers.h"
#include "imaging/core/qxkutils.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "shared/fax_fixtures.h"

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using codectest::GuardedBytes;

// Our decoder over a whole strip, row by row as the TIFF reader asks; stops at a failed row.
std::vector<uint8_t> DecodeRows(const uint8_t* data, int64_t length, int32_t rowBytes, int rows, int fillOrder,
                                bool* failed = nullptr)
{
    // The decoder state pointer starts null and is passed by reference, so one table and position
    // carry across every row call; the closing call at the end must free it and set it back to
    // null, which the checks after the loop enforce even when a row failed.
    std::vector<uint8_t> out;
    TTIFFLZWDecState* state = nullptr;
    if (failed) *failed = false;
    for (int r = 0; r < rows; ++r) {
        // Each call is given the whole strip again and returns the next rowBytes bytes, or null on
        // a fault; the bytes are copied into out before the next call.
        const uint8_t* row = TIFFLZWDecode(data, length, rowBytes, state, fillOrder);
        if (!row) {
            if (failed) *failed = true;
            break;
        }
        out.insert(out.end(), row, row + rowBytes);
    }
    // A call with null data and length 0 ends the decode: it must return null and release the
    // state, whether the rows succeeded or stopped early.
    EXPECT_EQ(TIFFLZWDecode(nullptr, 0, 0, state, fillOrder), nullptr);
    EXPECT_EQ(state, nullptr);
    return out;
}

std::vector<uint8_t> DecodeRows(const std::string& strip, int32_t rowBytes, int rows, int fillOrder = 1,
                                bool* failed = nullptr)
{
    GuardedBytes bytes(strip);
    return DecodeRows(bytes.Data(), bytes.Length(), rowBytes, rows, fillOrder, failed);
}

// Our encoder, one call per row as the TIFF writer drives it.
std::string EncodeRows(const std::vector<uint8_t>& data, size_t rowBytes)
{
    plat::TStringStream out;
    TTIFFLZWEncState* state = nullptr;
    // The last call may be short: 256 bytes at rowBytes 13 gives 19 calls of 13 bytes and one of
    // 9.
    for (size_t at = 0; at < data.size(); at += rowBytes)
        TIFFLZWEncode(data.data() + at, int32_t(std::min(rowBytes, data.size() - at)), out, state);
    // A call with null data flushes the pending code and the End code and releases the state,
    // which must come back null.
    TIFFLZWEncode(nullptr, 0, out, state);
    EXPECT_EQ(state, nullptr);
    return out.DataString();
}

// Codes packed most significant bit first at the widths given.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes)
{
    // Each code is written as width characters of '0' or '1', high bit first, and then packed into
    // bytes; for example {256, 9} gives "100000000", whose first byte is 0x80.
    std::string bits;
    for (auto [code, width] : codes)
        for (int b = width - 1; b >= 0; --b) bits.push_back((code >> b) & 1 ? '1' : '0');
    return codectest::BitsToBytes(bits);
}

struct DataCase {
    const char* Label;
    std::vector<uint8_t> Bytes;
    int32_t RowBytes;
};

std::vector<DataCase> DataCases()
{
    std::vector<DataCase> cases;
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[size_t(i)] = uint8_t(i);
    cases.push_back({"bytes 0 to 255", ramp, 256});
    // One generator, seeded once, feeds both the noise case and the runs case, so every run of the
    // test builds the same data.
    std::mt19937 rng(5);
    std::vector<uint8_t> noise(150000);
    for (auto& b : noise) b = uint8_t(rng());
    cases.push_back({"noise (many table resets)", noise, 1000});
    std::vector<uint8_t> flat(7 * 9000, 0x41);  // strings far longer than a row, code = next free code
    cases.push_back({"one value", flat, 7});
    std::vector<uint8_t> picture(300 * 200);
    // The value at column c of row y is (c / 10) * 7 + y / 25; the last pixel, column 299 of row
    // 199, gives 29 * 7 + 7 = 210, so no value wraps past a byte.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i % 300) / 10 * 7 + (i / 300) / 25);
    cases.push_back({"smooth picture", picture, 300});
    cases.push_back({"single byte", {0x5A}, 1});
    // Long strings over many rows: the decoder's buffer is compacted and grown under a table
    // that still points into it.
    std::vector<uint8_t> runs(997 * 600);
    for (size_t i = 0; i < runs.size();) {
        const uint8_t value = uint8_t(rng() % 3);
        // Runs are 1 to 40 bytes long and take the values 0, 1 or 2; the last run is cut off at
        // the end of the buffer.
        for (size_t n = 1 + rng() % 40; n > 0 && i < runs.size(); --n) runs[i++] = value;
    }
    cases.push_back({"runs of random lengths", runs, 997});
    return cases;
}

TEST(TIFFLZW, DecodesWhatLibtiffEncodesAndLibtiffDecodesOurs)
{
    for (const DataCase& c : DataCases()) {
        SCOPED_TRACE(c.Label);
        // Every case is a whole number of rows: for example 150000 / 1000 = 150 and 598200 / 997 =
        // 600.
        const int rows = int(c.Bytes.size() / size_t(c.RowBytes));
        // Three paths per case: libtiff encodes and we decode, we encode and libtiff decodes, and
        // we decode what we encoded.
        const std::string theirs = faxtest::EncodeLZWStrip(c.Bytes, c.RowBytes);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(DecodeRows(theirs, c.RowBytes, rows), c.Bytes);
        const std::string ours = EncodeRows(c.Bytes, size_t(c.RowBytes));
        EXPECT_EQ(faxtest::DecodeLZWStrip(ours, c.RowBytes, c.Bytes.size()), c.Bytes);
        EXPECT_EQ(DecodeRows(ours, c.RowBytes, rows), c.Bytes);
    }
}

TEST(TIFFLZW, EncoderFramesTheStreamAndSplitsAnywhere)
{
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[size_t(i)] = uint8_t(i);
    const std::string whole = EncodeRows(ramp, ramp.size());
    ASSERT_GE(whole.size(), 3u);
    EXPECT_EQ(uint8_t(whole[0]), 0x80);  // Clear, 9 bits
    EXPECT_EQ(DecodeRows(whole, 256, 1), ramp);
    // the split into calls does not change the stream
    EXPECT_EQ(EncodeRows(ramp, 1), whole);
    EXPECT_EQ(EncodeRows(ramp, 13), whole);
}

TEST(TIFFLZW, EncoderResetsBeforeCodesPass4093)
{
    // Walk the codes of a long noisy stream at the widths a decoder reads them.
    std::mt19937 rng(1);
    std::vector<uint8_t> noise(200000);
    for (auto& b : noise) b = uint8_t(rng() % 64);
    const std::string strip = EncodeRows(noise, 4000);
    int64_t bit = 0, clears = 0;
    // The walk follows the decoder's rules: after a Clear the next free code is 258 and the width
    // is 9, the first code after a Clear adds no entry, and each later code adds one.
    int next = 258, width = 9, largest = 0;
    bool first = true;
    for (;;) {
        // Reading past the encoded bytes would mean the stream has no End code where the walk
        // expects one.
        ASSERT_LE(bit + width, int64_t(strip.size()) * 8);
        int code = 0;
        for (int k = 0; k < width; ++k, ++bit) code = code << 1 | ((uint8_t(strip[size_t(bit / 8)]) >> (7 - bit % 8)) & 1);
        // Code 257 is End and ends the walk; code 256 is Clear and resets the table.
        if (code == 257) break;
        if (code == 256) {
            next = 258, width = 9, first = true;
            ++clears;
            continue;
        }
        largest = std::max(largest, code);
        if (!first) ++next;
        first = false;
        // Widths grow one code early: 10 bits from a next free code of 511, 11 from 1023, 12 from
        // 2047.
        width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
    }
    // With 64 distinct values over 200000 bytes the table must fill and be cleared several times,
    // and no code may reach the top of the 12-bit range.
    EXPECT_GT(clears, 3);
    EXPECT_GT(largest, 2047);  // 12-bit codes were reached
    EXPECT_LE(largest, 4093);
}

TEST(TIFFLZW, FillOrderTwoReadsBitReversedBytes)
{
    std::vector<uint8_t> data(5000);
    // Each value is i * i / 7 cut to its low byte, which avoids runs of one value; the bits of
    // every encoded byte are then reversed, and fill order 2 must undo that on reading.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * i / 7);
    std::string strip = EncodeRows(data, data.size());
    for (char& b : strip) b = char(kReversedBits[uint8_t(b)]);
    EXPECT_EQ(DecodeRows(strip, 100, 50, 2), data);
}

TEST(TIFFLZW, RowsDataEndsInsideAreZeroFilledNeverStale)
{
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    const std::string strip = EncodeRows(six, 6);
    // Six bytes read as three rows of four: the second row gets 5 and 6 followed by zeros, and the
    // third row is all zeros.
    EXPECT_EQ(DecodeRows(strip, 4, 3), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
    // the same with the data cut short of the end code, at every length
    for (size_t n = 0; n < strip.size(); ++n) {
        const std::vector<uint8_t> rows = DecodeRows(strip.substr(0, n), 4, 3);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(rows[i] == 0 || rows[i] == six[i]) << "cut at " << n << " byte " << i;
    }
}

TEST(TIFFLZW, HandMadeStreams)
{
    struct Case {
        const char* Label;
        std::vector<std::pair<int, int>> Codes;
        int32_t RowBytes;
        // Case rules: a code equal to the next free code repeats the previous string plus its own
        // first byte (65 then 258 gives 65 65 65), while the same code straight after a Clear, or
        // with no earlier code, fails; a code past the next free code ends the data without
        // failing, so the rest of the row is zeros.
        std::vector<uint8_t> Expected;  // empty: the decoder fails
    } cases[] = {
        {"no Clear first: 9-bit codes from the start", {{65, 9}, {66, 9}, {257, 9}}, 2, {65, 66}},
        {"code equal to the next free code", {{256, 9}, {65, 9}, {258, 9}, {257, 9}}, 4, {65, 65, 65, 0}},
        {"Clear then End", {{256, 9}, {257, 9}}, 2, {0, 0}},
        {"first code equal to the next free code", {{256, 9}, {258, 9}, {257, 9}}, 2, {}},
        {"first code of a state is the next free code", {{258, 9}}, 2, {}},
        {"code past the next free code ends the strip", {{256, 9}, {66, 9}, {300, 9}, {67, 9}}, 3, {66, 0, 0}},
    };
    for (const Case& c : cases) {
        bool failed = false;
        // Each stream is decoded as a single row with fill order 1.
        const std::vector<uint8_t> rows = DecodeRows(PackCodes(c.Codes), c.RowBytes, 1, 1, &failed);
        EXPECT_EQ(failed, c.Expected.empty()) << c.Label;
        if (!c.Expected.empty()) {
            EXPECT_EQ(rows, c.Expected) << c.Label;
        }
    }
}

TEST(TIFFLZW, TableOverflowFailsAndWidthsGrowOneCodeEarly)
{
    // Clear, then code 65 over and over: each code adds an entry, and the widths follow the table
    // size one code early (10 bits once 511 is the next free code).
    std::vector<std::pair<int, int>> codes = {{256, 9}, {65, 9}};
    int next = 258;
    auto width = [&] { return next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9; };
    // The loop pushes 3839 codes, for a next free code from 258 up to 4096, each at the width the
    // decoder expects at that point.
    for (; next < 4097; ++next) codes.push_back({65, width()});
    // decoded counts the 65s after the Clear (3839 plus the first), each of which decodes to one
    // byte of 65.
    const int32_t decoded = int32_t(codes.size()) - 1;
    // One more 65 at 12 bits asks for a table entry beyond the last, and the row of decoded + 1
    // bytes needs that code, so the decode must fail.
    codes.push_back({65, 12});
    bool failed = false;
    DecodeRows(PackCodes(codes), decoded + 1, 1, 1, &failed);
    EXPECT_TRUE(failed);

    // Up to the last entry the same stream decodes.
    codes.back() = {257, 12};
    // With End in its place and a row of exactly decoded bytes, the row fills before End is read.
    const std::vector<uint8_t> rows = DecodeRows(PackCodes(codes), decoded, 1, 1, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(rows, std::vector<uint8_t>(size_t(decoded), 65));
}

TEST(TIFFLZW, EngineStartInstallsTheCodecForParameterBlocks)
{
    // A default-constructed TQXIOParams already holds both codec function pointers, and they are
    // called exactly like the direct functions: rows first, then a null call that finishes the
    // stream.
    TQXIOParams params;
    ASSERT_NE(params.TIFFLZWCompress, nullptr);
    ASSERT_NE(params.TIFFLZWDecompress, nullptr);
    const std::vector<uint8_t> data = {9, 8, 7, 9, 8, 7, 9, 8, 7};
    plat::TStringStream out;
    TTIFFLZWEncState* enc = nullptr;
    params.TIFFLZWCompress(data.data(), int32_t(data.size()), out, enc);
    params.TIFFLZWCompress(nullptr, 0, out, enc);
    const std::string strip = out.DataString();
    TTIFFLZWDecState* dec = nullptr;
    const uint8_t* row = params.TIFFLZWDecompress(reinterpret_cast<const uint8_t*>(strip.data()),
                                                  int64_t(strip.size()), int32_t(data.size()), dec, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(row, row + data.size()), data);
    // The closing call releases the decoder state.
    params.TIFFLZWDecompress(nullptr, 0, 0, dec, 1);
}

TEST(TIFFLZW, GarbageStaysInsideTheData)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 300; ++round) {
        // Strips of 0 to 63 random bytes, half of them starting with 0x80 (a Clear at 9 bits),
        // decoded with random row sizes, row counts and fill orders; the only checks are
        // DecodeRows' own, that the closing call returns null and clears the state.
        std::string noise(rng() % 64, '\0');
        for (char& b : noise) b = char(rng());
        if (round % 2 && !noise.empty()) noise[0] = char(0x80);  // a Clear first
        DecodeRows(noise, 1 + int32_t(rng() % 40), 1 + int(rng() % 6), 1 + int(rng() % 2));
    }
}

}  // namespace
