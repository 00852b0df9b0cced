// Lossless JPEG against streams of a small encoder in the tests (every predictor, 8 and 16 bits,
// one to three components, table layouts, restart intervals, point transform), refusals of
// damaged and foreign streams, output bounds; PackBits segments.
#include "imaging/codecs/dicom_lossless.h"

#include "platform/streams.h"
#include "tests/imaging/codecs/codec_test_buffers.h"
#include "tests/imaging/codecs/dicom_builders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using namespace dicomtest;

// Smooth content with some noise and a few large jumps, so that every category occurs.
std::vector<uint16_t> TestSamples(int rows, int cols, int comps, int precision, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t top = (1u << precision) - 1;
    std::vector<uint16_t> v(size_t(rows * cols * comps));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < comps; ++c) {
                uint32_t s = uint32_t((x * 7 + y * 13 + c * 50) * (top / 255 + 1)) + rng() % 5;
                if (rng() % 17 == 0)
                    s = rng();
                v[size_t((y * cols + x) * comps + c)] = uint16_t(s & top);
            }
    return v;
}

bool Decode(const std::string& jpeg, std::vector<uint16_t>& out16, std::vector<uint8_t>& out8, int64_t count,
            TLosslessJPEGFrame* frame = nullptr)
{
    out16.assign(size_t(count), 0xABCD);
    out8.assign(size_t(count), 0xAB);
    codectest::GuardedBytes bytes(jpeg);
    return DecodeLosslessJPEGBuffer(bytes.Data(), bytes.Length(), out16.data(), out8.data(), count, nullptr, nullptr,
                                    frame);
}

TEST(DicomLossless, EveryPredictorAndLayoutDecodesTheEncodedSamples)
{
    struct Case {
        int precision, comps, predictor, tables, restart, pt;
    };
    std::vector<Case> cases;
    for (int p = 1; p <= 7; ++p) {
        cases.push_back({8, 1, p, 1, 0, 0});
        cases.push_back({16, 1, p, 1, 0, 0});
        cases.push_back({12, 1, p, 1, 0, 0});
        cases.push_back({8, 3, p, 1, 0, 0});
    }
    cases.push_back({8, 3, 1, 0, 0, 0});    // one table for all three components
    cases.push_back({8, 3, 4, 2, 0, 0});    // three tables in three DHT segments
    cases.push_back({16, 3, 6, 2, 0, 0});   // 16-bit colour
    cases.push_back({8, 1, 4, 1, 13, 0});   // restart every row
    cases.push_back({16, 1, 7, 1, 39, 0});  // every three rows
    cases.push_back({8, 3, 5, 1, 26, 0});
    cases.push_back({12, 1, 4, 1, 0, 3});   // point transform
    cases.push_back({8, 1, 1, 1, 0, 2});
    const int rows = 9, cols = 13;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "P " << k.precision << " Nf " << k.comps << " predictor " << k.predictor
                                        << " tables " << k.tables << " Ri " << k.restart << " Pt " << k.pt);
        std::vector<uint16_t> samples = TestSamples(rows, cols, k.comps, k.precision, uint32_t(k.predictor));
        for (uint16_t& s : samples)
            s = uint16_t(s >> k.pt << k.pt);
        TLosslessOptions o;
        o.Precision = k.precision;
        o.Predictor = k.predictor;
        o.Tables = k.tables;
        o.RestartInterval = k.restart;
        o.PointTransform = k.pt;
        const std::string jpeg = EncodeLossless(samples, rows, cols, k.comps, o);
        std::vector<uint16_t> out16;
        std::vector<uint8_t> out8;
        TLosslessJPEGFrame frame;
        ASSERT_TRUE(Decode(jpeg, out16, out8, int64_t(samples.size()), &frame));
        EXPECT_EQ(frame.Columns, cols);
        EXPECT_EQ(frame.Lines, rows);
        EXPECT_EQ(frame.Components, k.comps);
        for (size_t i = 0; i < samples.size(); ++i) {
            const uint32_t got = k.precision <= 8 ? out8[i] : out16[i];
            ASSERT_EQ(got, samples[i]) << "sample " << i;
        }
    }
}

TEST(DicomLossless, RefusesDamagedForeignAndOversizedStreams)
{
    const std::vector<uint16_t> samples = TestSamples(4, 6, 1, 8, 1);
    const std::string good = EncodeLossless(samples, 4, 6, 1, {});
    const size_t sof = good.find("\xFF\xC3");
    const size_t dht = good.find("\xFF\xC4");
    const size_t sos = good.find("\xFF\xDA");
    auto with = [&](size_t at, const std::string& bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* what;
        std::string stream;
        int64_t count;
    } cases[] = {
        {"under 32 bytes", good.substr(0, 31), 24},
        {"baseline frame", with(sof, "\xFF\xC0"), 24},
        {"no marker where one must stand", with(dht, "\x12"), 24},
        {"segment past the end", good.substr(0, sos + 6), 24},
        {"fifth table", with(dht + 4, "\x04"), 24},
        {"symbol above 16", with(dht + 5 + 16, "\x11"), 24},
        {"more than 17 codes", with(dht + 5, "\x09"), 24},
        {"scan picks an undefined table", with(sos + 6, "\x10"), 24},
        {"scan picks an empty table", with(dht + 5, std::string(16, '\0')), 24},
        {"point transform not below the precision", with(sos + 9, "\x08"), 24},
        {"frame larger than the output", good, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> out16;
        std::vector<uint8_t> out8;
        EXPECT_FALSE(Decode(c.stream, out16, out8, c.count));
    }
    // The precision decides the memory: 8-bit samples need the byte output.
    codectest::GuardedBytes bytes(good);
    std::vector<uint16_t> out16(24);
    EXPECT_FALSE(DecodeLosslessJPEGBuffer(bytes.Data(), bytes.Length(), out16.data(), nullptr, 24, nullptr, nullptr));
}

TEST(DicomLossless, MissingRestartMarkerFailsAndCutDataStaysInBounds)
{
    const std::vector<uint16_t> samples = TestSamples(8, 10, 1, 16, 3);
    TLosslessOptions o;
    o.Precision = 16;
    o.RestartInterval = 10;
    std::string jpeg = EncodeLossless(samples, 8, 10, 1, o);
    std::vector<uint16_t> out16;
    std::vector<uint8_t> out8;
    std::string noRestart = jpeg;
    for (size_t i = noRestart.find("\xFF\xDA"); i + 1 < noRestart.size(); ++i)
        if (uint8_t(noRestart[i]) == 0xFF && (uint8_t(noRestart[i + 1]) & 0xF8) == 0xD0)
            noRestart[i + 1] = '\x00';  // now a stuffed FF
    EXPECT_FALSE(Decode(noRestart, out16, out8, 80));
    // Entropy data cut anywhere decodes from zero bits, never reading past the buffer (guard page).
    o.RestartInterval = 0;
    jpeg = EncodeLossless(samples, 8, 10, 1, o);
    const size_t data = jpeg.find("\xFF\xDA") + 10;
    for (size_t cut = data; cut < jpeg.size(); cut += 7)
        EXPECT_TRUE(Decode(jpeg.substr(0, std::max<size_t>(cut, 32)), out16, out8, 80));
}

TEST(DicomLossless, StreamEntryReadsItsByteCount)
{
    const std::vector<uint16_t> samples = TestSamples(5, 5, 1, 8, 9);
    const std::string jpeg = EncodeLossless(samples, 5, 5, 1, {});
    plat::TStringStream in("xx" + jpeg + "tail");
    in.Seek(2, plat::soBeginning);
    std::vector<uint8_t> out(25);
    ASSERT_TRUE(DecodeLosslessJPEG(in, nullptr, out.data(), 25, nullptr, nullptr, int64_t(jpeg.size())));
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end()), samples);
    EXPECT_EQ(in.Position(), int64_t(2 + jpeg.size()));
    in.Seek(2, plat::soBeginning);
    EXPECT_FALSE(DecodeLosslessJPEG(in, nullptr, out.data(), 25, nullptr, nullptr, int64_t(jpeg.size()) + 10));
}

TEST(DicomLossless, PackBitsRunsCopiesAndBounds)
{
    struct Case {
        std::string in;
        int64_t count;
        std::string out;
        int64_t consumed;
    } cases[] = {
        {"\xFE\xAA", 8, "\xAA\xAA\xAA", 2},
        {std::string("\x02\x01\x02\x03", 4), 8, "\x01\x02\x03", 4},
        {std::string("\x80\x00\x07", 3), 8, "\x07", 3},     // -128 produces nothing
        {"\x81\x55", 5, "UUUUU", 2},                          // a run past Count stops there
        {std::string("\x05\x01\x02", 3), 8, "\x01\x02", 3},  // a copy past the source's end
        {"\x03" "abcd" "\x01" "ef", 4, "abcd", 5},           // stops once Count is reached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        std::string out(size_t(c.count), '\0');
        int64_t produced = 0;
        EXPECT_EQ(DecodePackBitsBuffer(reinterpret_cast<const uint8_t*>(c.in.data()), int64_t(c.in.size()),
                                       reinterpret_cast<uint8_t*>(out.data()), c.count, &produced),
                  c.consumed);
        EXPECT_EQ(out.substr(0, size_t(produced)), c.out);
    }
    // The stream entry keeps to its limit and leaves the position after what it used.
    plat::TStringStream in(std::string("\xFE\xAA\x01xy", 5));
    std::vector<uint8_t> out(10, 0);
    EXPECT_EQ(DecodeDICOMRLESegment(in, out.data(), 10, 2), 2);
    EXPECT_EQ(in.Position(), 2);
    EXPECT_EQ(out[3], 0);
}

}  // namespace
