// The camera raw sensor loaders on their own: each layout decodes a file encoded from known
// samples (tests/data/raw/make_loaders.py, run into a temporary directory), plus the shared bit
// reader and code trees and the broken-data cases that once crashed, read stale memory or
// divided by zero.
#include "imaging/codecs/camera_raw_loaders.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg_codec.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// A context over an in-memory stream, its pixel array sized for the image (no half size).
struct TLoaderRun {
    plat::TMemoryStream Stream;
    std::unique_ptr<TCameraRawContext> Ctx = std::make_unique<TCameraRawContext>();
    std::atomic<bool> Aborting{false};

    TLoaderRun(const std::string& bytes, int32_t height, int32_t width)
    {
        Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        Stream.SetPosition(0);
        TCameraRawContext& c = *Ctx;
        c.Stream = &Stream;
        c.StreamSize = Stream.Size();
        c.ByteOrder = 0x4D4D;
        c.Height = c.SensorHeight = c.PlaneHeight = height;
        c.Width = c.SensorWidth = c.PlaneWidth = width;
        c.FilterPattern = 0x94949494;
        c.WhiteLevel = 0x4000;
        c.Progress.Aborting = &Aborting;
        c.Pixels = AllocateRawPlane(int64_t(height) * width);
    }
    // The sample the loader stored at site (row, col): its cell's channel of the site's colour.
    uint16_t Site(int32_t row, int32_t col) const
    {
        return Ctx->Pixels[int64_t(row) * Ctx->PlaneWidth + col][color_at_site(*Ctx, row, col)];
    }
    void Run(TCameraRawLoader loader)
    {
        Stream.SetPosition(Ctx->DataOffset);
        loader(*Ctx);
    }
};

const std::map<std::string, TCameraRawLoader>& Loaders()
{
    static const std::map<std::string, TCameraRawLoader> table = {
        {"packed_12bit_load_raw", packed_12bit_load_raw},
        {"nikon_12bit_load_raw", nikon_12bit_load_raw},
        {"nikon_10bit_load_raw", nikon_10bit_load_raw},
        {"nikon_shuffled_12bit_load_raw", nikon_shuffled_12bit_load_raw},
        {"nikon_compressed_load_raw", nikon_compressed_load_raw},
        {"eight_bit_load_raw", eight_bit_load_raw},
        {"casio_10bit_load_raw", casio_10bit_load_raw},
        {"canon_10bit_block_load_raw", canon_10bit_block_load_raw},
        {"canon_10bit_packed_load_raw", canon_10bit_packed_load_raw},
        {"olympus_interlaced_load_raw", olympus_interlaced_load_raw},
        {"unpacked_load_raw", unpacked_load_raw},
        {"nucore_load_raw", nucore_load_raw},
        {"rollei_10bit_load_raw", rollei_10bit_load_raw},
        {"phase_one_keyed_load_raw", phase_one_keyed_load_raw},
        {"ixpress_reversed_load_raw", ixpress_reversed_load_raw},
        {"kodak_dc120_shuffle_load_raw", kodak_dc120_shuffle_load_raw},
        {"kodak_easy_load_raw", kodak_easy_load_raw},
        {"kodak_nibble_load_raw", kodak_nibble_load_raw},
        {"huffman_diff_load_raw", huffman_diff_load_raw},
        {"kodak_ycc_load_raw", kodak_ycc_load_raw},
        {"canon_compressed_load_raw", canon_compressed_load_raw},
        {"sony_keyed_load_raw", sony_keyed_load_raw},
        {"fuji_diagonal_load_raw", fuji_diagonal_load_raw},
    };
    return table;
}

class CameraRawLoaderFiles : public ::testing::Test {
protected:
    static inline std::string Dir;
    static inline bool Ready = false;

    static void SetUpTestSuite()
    {
        Dir = ::testing::TempDir() + "qs_raw_loaders_" + std::to_string(::getpid());
        Ready = false;
        if (!peertest::HaveTool("/usr/bin/python3")) return;
        int status = -1;
        peertest::Run("rm -rf '" + Dir + "' && /usr/bin/python3 '" QS_TEST_DATA_DIR "/raw/make_loaders.py' '" + Dir +
                          "' >/dev/null 2>&1",
                      &status);
        Ready = status == 0;
    }
    static void TearDownTestSuite() { peertest::Run("rm -rf '" + Dir + "'"); }
    void SetUp() override
    {
        if (!Ready) GTEST_SKIP() << "python3 missing or the loader fixtures could not be made";
    }
};

std::map<std::string, std::string> ReadFields(const std::string& path)
{
    std::map<std::string, std::string> f;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) f[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return f;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The run of fixture base (NAME.raw), its context set from the fixture's fields (NAME.txt, read
// into f) as identification would set it.
std::unique_ptr<TLoaderRun> FixtureRun(const std::string& base, std::map<std::string, std::string>& f)
{
    const int32_t h = std::stoi(f["height"]), w = std::stoi(f["width"]);
    auto num = [&f](const char* key, int64_t def) { return f.count(key) ? std::stoll(f[key]) : def; };
    auto run = std::make_unique<TLoaderRun>(peertest::FileBytes(base + ".raw"), h, w);
    TCameraRawContext& c = *run->Ctx;
    c.SensorWidth = int32_t(num("sensor_width", w));
    c.SensorHeight = int32_t(num("sensor_height", h));
    c.MarginTop = int32_t(num("margin_top", 0));
    c.MarginLeft = int32_t(num("margin_left", 0));
    c.DataOffset = num("data_offset", 0);
    c.ToneCurveOffset = num("tone_curve_offset", 0);
    c.TiffCompression = uint32_t(num("tiff_compression", 0));
    c.ByteOrder = uint16_t(num("byte_order", 0x4D4D));
    c.LoaderArgs.BigEndian = num("big_endian", 0) != 0;
    c.LoaderArgs.Shift = int32_t(num("shift", 0));
    c.LoaderArgs.FujiColumns = int32_t(num("fuji_columns", 0));
    c.LoaderArgs.FujiStoredColumns = int32_t(num("fuji_stored_columns", 0));
    c.LoaderArgs.FujiRows = int32_t(num("fuji_rows", 0));
    c.LoaderArgs.Skip = num("skip", 0);
    c.FilterPattern = uint32_t(num("filter", 0x94949494));
    std::strncpy(c.Make, f["make"].c_str(), sizeof c.Make - 1);
    std::strncpy(c.Model, f["model"].c_str(), sizeof c.Model - 1);
    return run;
}

const char* const kLayoutCases[] = {
    "packed_12bit", "nikon_12bit_e", "nikon_12bit_padded", "nikon_10bit", "eight_bit", "casio_10bit",
    "canon_10bit_block", "canon_10bit_packed", "nikon_shuffled", "olympus_interlaced", "unpacked_be0",
    "unpacked_be_left4", "unpacked_le2", "nucore", "rollei_10bit", "phase_one_keyed", "ixpress_reversed",
    "kodak_dc120_shuffle", "kodak_easy_curve", "nikon_compressed", "huffman_diff", "kodak_nibble", "kodak_ycc",
    "canon_compressed", "sony_keyed", "fuji_diagonal", "huffman_diff_kodak", "huffman_diff_strips",
    "kodak_easy_dc25"};

TEST_F(CameraRawLoaderFiles, EveryLayoutStoresItsKnownSamples)
{
    for (const char* name : kLayoutCases) {
        SCOPED_TRACE(name);
        const std::string base = Dir + "/" + name;
        auto f = ReadFields(base + ".txt");
        ASSERT_TRUE(Loaders().count(f["loader"])) << f["loader"];
        const int32_t h = std::stoi(f["height"]), w = std::stoi(f["width"]);
        auto fixture = FixtureRun(base, f);
        TLoaderRun& run = *fixture;
        TCameraRawContext& c = *run.Ctx;
        if (f.count("second_table")) {
            // CRW data decoded with tables the fixture supplies.
            const std::string first = Unhex(f["first_table"]), second = Unhex(f["second_table"]);
            run.Stream.SetPosition(c.DataOffset);
            canon_compressed_load_with_tables(c, reinterpret_cast<const uint8_t*>(first.data()),
                                              reinterpret_cast<const uint8_t*>(second.data()));
        } else {
            run.Run(Loaders().at(f["loader"]));
        }
        EXPECT_FALSE(run.Aborting.load());

        const std::string expect = peertest::FileBytes(base + ".expect");
        ASSERT_EQ(expect.size(), size_t(h) * size_t(w) * 2);
        int32_t wrong = 0;
        for (int32_t r = 0; r < h; ++r)
            for (int32_t col = 0; col < w; ++col) {
                const auto* p = reinterpret_cast<const uint8_t*>(expect.data()) + (size_t(r) * w + col) * 2;
                const uint16_t want = uint16_t(p[0] | p[1] << 8);
                if (run.Site(r, col) != want && wrong++ < 3)
                    ADD_FAILURE() << "site " << r << "," << col << ": " << run.Site(r, col) << " instead of " << want;
            }
        EXPECT_EQ(wrong, 0);
        if (f.count("black")) {
            EXPECT_EQ(c.BlackLevel, std::stoi(f["black"]));
        }
        EXPECT_EQ(c.FujiRotated, f.count("rotated") != 0);
        if (f.count("white")) {
            EXPECT_EQ(c.WhiteLevel, std::stoi(f["white"]));
        }
    }
}

// ---- Bit reader

TEST(CameraRawBits, ReadsMsbFirstDropsStuffedZerosAndGivesZerosPastTheEnd)
{
    struct Case {
        std::string Data;
        bool Stuffed;
        std::vector<std::pair<int, uint32_t>> Reads;  // (bits, expected)
    } cases[] = {
        {std::string("\xA5\x0F\x80", 3), false, {{4, 0xA}, {4, 0x5}, {12, 0x0F8}, {4, 0}, {25, 0}}},
        {std::string("\xFF\x00\x12", 3), true, {{8, 0xFF}, {8, 0x12}}},
        {std::string("\xFF\x00\x12", 3), false, {{8, 0xFF}, {8, 0x00}, {8, 0x12}}},
        {std::string("\x80\x00\x00\x00\x01", 5), false, {{1, 1}, {0, 0}, {25, 0}, {14, 1}}},
    };
    for (const Case& k : cases) {
        TLoaderRun run(k.Data, 3, 3);
        TCameraRawContext& c = *run.Ctx;
        c.SkipStuffedZero = k.Stuffed;
        read_bits(c, -1);
        for (auto [n, want] : k.Reads) EXPECT_EQ(read_bits(c, n), want) << n << " bits";
    }
}

// ---- Code trees

TEST(CameraRawTrees, CodesFollowTheCountsAndAFullPoolRaises)
{
    // Counts 0, 2, 1: codes 00, 01 and 100 (a complete tree would add 101).
    uint8_t table[16 + 3] = {0, 2, 1};
    table[16] = 7;
    table[17] = 9;
    table[18] = 11;
    TLoaderRun run(std::string("\x18\x00\x00\x00", 4), 3, 3);  // 00 01 100 0...
    TCameraRawContext& c = *run.Ctx;
    reset_huffman_pool(c);
    EXPECT_EQ(build_huffman_tree(c, table, 0), table + 19);
    TRawReader in(run.Stream);
    TRawBits bits;
    bits.In = &in;
    bits.Reset();
    EXPECT_EQ(DecodeTreeSymbol(c, 0, bits), 7);   // 00
    EXPECT_EQ(DecodeTreeSymbol(c, 0, bits), 9);   // 01
    EXPECT_EQ(DecodeTreeSymbol(c, 0, bits), 11);  // 100

    // 255 codes of 8 bits take 509 nodes: the fifth copy no longer fits the pool.
    uint8_t wide[16 + 255] = {};
    wide[7] = 255;
    reset_huffman_pool(c);
    for (int i = 0; i < 4; ++i) build_huffman_tree(c, wide, 0);
    try {
        build_huffman_tree(c, wide, 0);
        FAIL() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), ": decoder table overflow");
    }
}

// ---- Broken data

// NEF data of all one bits decodes the table's 14th code, which has no symbol of its own: it must
// mean a zero difference (not a byte read past the table), so every sample keeps its predictor.
TEST(CameraRawNikon, LastCodeWithoutSymbolIsAZeroDifference)
{
    std::string file(16, '\0');
    for (int v : {100, 200, 300, 400}) file += std::string{char(v >> 8), char(v & 0xFF)};
    file += std::string("\0\0", 2);  // no curve: the identity
    const int64_t data = int64_t(file.size());
    file += std::string(64, '\xFF');
    TLoaderRun run(file, 2, 4);
    TCameraRawContext& c = *run.Ctx;
    c.ToneCurveOffset = 16;
    c.DataOffset = data;
    run.Run(nikon_compressed_load_raw);
    const uint16_t want[2][4] = {{100, 200, 100, 200}, {300, 400, 300, 400}};
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(run.Site(r, col), want[r][col] << 2) << r << "," << col;
}

// A curve length beyond the 4096 entries reads only 4096 of them; the predictor indexes the
// curve within what was read.
TEST(CameraRawNikon, CurveLengthIsBoundedByTheCurve)
{
    std::string file(16, '\0');
    for (int i = 0; i < 4; ++i) file += std::string("\x01\x00", 2);  // predictors 256
    file += std::string("\xFF\xFF", 2);                               // 65535 entries claimed
    for (int i = 0; i < 4096; ++i) file += std::string{char((i * 3) >> 8), char((i * 3) & 0xFF)};
    const int64_t data = int64_t(file.size());
    file += std::string(16, '\xFF');
    TLoaderRun run(file, 1, 2);
    TCameraRawContext& c = *run.Ctx;
    c.ToneCurveOffset = 16;
    c.DataOffset = data;
    run.Run(nikon_compressed_load_raw);
    EXPECT_EQ(run.Site(0, 0), 768 << 2);
}

TEST(CameraRawKodak, ZeroBandMultiplierAbortsInsteadOfDividing)
{
    TLoaderRun run(std::string(4096, '\0'), 8, 16);
    std::strcpy(run.Ctx->Model, "DC40");
    run.Run(kodak_token_load_raw);
    EXPECT_TRUE(run.Aborting.load());
}

TEST(CameraRawCanon, CompressedDataWithoutItsTablesAborts)
{
    TLoaderRun run(std::string(2048, '\0'), 8, 16);
    run.Run(canon_compressed_load_raw);
    EXPECT_TRUE(run.Aborting.load());
}

TEST(CameraRawCanon, LosslessDataWithoutStartOfImageStoresNothing)
{
    TLoaderRun run(std::string("\xFF\xD9") + std::string(200, '\x55'), 3, 4);
    run.Run(huffman_diff_load_raw);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(run.Site(r, col), 0);
}

// Loaders stop at the end of short data: rows never delivered stay zero and nothing stale or
// out of the row buffer is stored; a sensor row wider than the image stays inside its buffer.
TEST(CameraRawLoaders, ShortDataLeavesTheRestZero)
{
    struct Case {
        const char* Name;
        TCameraRawLoader Loader;
        int32_t SensorWidth;
    } cases[] = {
        {"eight_bit", eight_bit_load_raw, 4},  // Width 6 > SensorWidth 4
        {"unpacked", unpacked_load_raw, 4},
        {"packed_12bit", packed_12bit_load_raw, 9},
        {"nikon_12bit", nikon_12bit_load_raw, 6},
        {"kodak_dc120", kodak_dc120_shuffle_load_raw, 848},
        {"casio", casio_10bit_load_raw, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        TLoaderRun run(std::string(10, '\xFF'), 40, 6);
        run.Ctx->SensorWidth = k.SensorWidth;
        run.Run(k.Loader);
        for (int col = 0; col < 6; ++col) EXPECT_EQ(run.Site(39, col), 0);
        for (int col = k.SensorWidth; col < 6; ++col) EXPECT_EQ(run.Site(0, col), 0);
    }
}

TEST(CameraRawLoaders, ProgressCoversTheFirstHalf)
{
    TLoaderRun run(std::string(100 * 8, '\x40'), 100, 8);
    std::vector<int32_t> seen;
    run.Ctx->Progress.OnProgress = [&seen](plat::TObject*, int32_t per) { seen.push_back(per); };
    run.Run(eight_bit_load_raw);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 49);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(CameraRawLoaders, SensorRowBeyondTheImageLimitRaisesOutOfMemory)
{
    SetCodecPixelLimit(1000);
    TLoaderRun run(std::string(64, '\0'), 3, 3);
    run.Ctx->SensorWidth = 5000;
    try {
        run.Run(unpacked_load_raw);
        ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), ": Out of memory in unpacked_load_raw()");
    }
    SetCodecPixelLimit(-1);
}

}  // namespace

// ---- DC120 JPEG data

namespace {

// Decodes a plain JPEG with the codec's step-by-step calls: rows of RGB bytes.
std::vector<std::vector<uint8_t>> DecodeJpegRows(const std::string& bytes)
{
    plat::TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    jpeg_decompress_struct* d = JpegAllocDecompress();
    TQXJpegErrorMgr* err = JpegCreateErrorManager(d);
    JpegCreateDecompress(d);
    JpegSetStreamSource(d, s);
    JpegReadHeader(d, true);
    JpegStartDecompress(d);
    const int32_t w = JpegOutputWidth(d), h = JpegOutputHeight(d);
    uint8_t** row = JpegAllocSampleArray(d, 1, w * 3, 1);
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < h; ++y) {
        JpegReadScanlines(d, row, 1);
        rows.emplace_back(row[0], row[0] + w * 3);
    }
    JpegFinishDecompress(d);
    JpegDestroyDecompress(d);
    JpegFreeErrorManager(err);
    JpegFreeDecompress(d);
    return rows;
}

std::string SwapPairs(std::string s)
{
    for (size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
    return s;
}

}  // namespace

TEST(CameraRawKodak, DC120JpegDataSpreadsEachPixelOverFourSites)
{
    if (!peertest::HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string path = ::testing::TempDir() + "qs_dc120_" + std::to_string(::getpid()) + ".jpg";
    peertest::Run("/usr/bin/convert -size 16x6 plasma:fractal -seed 7 -quality 92 '" + path + "'");
    const std::string jpeg = peertest::FileBytes(path);
    std::remove(path.c_str());
    ASSERT_GT(jpeg.size(), 100u);
    const auto rows = DecodeJpegRows(jpeg);
    ASSERT_EQ(rows.size(), 6u);

    TLoaderRun run(SwapPairs(jpeg), 12, 16);
    run.Run(kodak_dc_jpeg_load_raw);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t col = 0; col < 16; col += 2) {
            const uint8_t* s = rows[size_t(y)].data() + col * 3;
            EXPECT_EQ(run.Site(2 * y, col), s[1] << 6);
            EXPECT_EQ(run.Site(2 * y + 1, col + 1), s[4] << 6);
            EXPECT_EQ(run.Site(2 * y, col + 1), (s[0] + s[3]) << 5);
            EXPECT_EQ(run.Site(2 * y + 1, col), (s[2] + s[5]) << 5);
        }

    // A size other than the image's is refused by name.
    TLoaderRun wrong(SwapPairs(jpeg), 12, 14);
    try {
        wrong.Run(kodak_dc_jpeg_load_raw);
        ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), ": incorrect JPEG dimensions");
    }

    // Data that ends inside the scan: the input ends with an end-of-image marker of its own, the
    // rows decoded so far are kept and nothing past the buffer is read.
    for (size_t keep : {jpeg.size() / 2, jpeg.size() / 2 + 1}) {
        TLoaderRun cut(SwapPairs(jpeg).substr(0, keep), 12, 16);
        try {
            cut.Run(kodak_dc_jpeg_load_raw);
        } catch (const plat::Exception&) {
            // a library error is the codec's to report
        }
    }
}

// ---- Against libraw's unprocessed_raw: whole files identified and loaded, the loader's shift
// undone, equal to the peer's raw mosaic site for site once aligned on the same file data.

namespace {

struct TMosaic {
    int32_t Height = 0, Width = 0;
    std::vector<uint16_t> Values;
    uint16_t At(int32_t r, int32_t c) const { return Values[size_t(r) * size_t(Width) + size_t(c)]; }
};

TMosaic PeerMosaic(const std::string& path)
{
    TMosaic m;
    peertest::Run("/usr/bin/unprocessed_raw -T '" + path + "' >/dev/null 2>&1");
    std::istringstream dims(peertest::Run("/usr/bin/identify -format '%w %h' '" + path + ".tiff' 2>/dev/null"));
    dims >> m.Width >> m.Height;
    const std::string bytes = peertest::ImageMagickSamples(path + ".tiff", "gray", 16);
    std::remove((path + ".tiff").c_str());
    if (m.Width <= 0 || m.Height <= 0 || bytes.size() != size_t(m.Width) * size_t(m.Height) * 2) return TMosaic{};
    m.Values.resize(bytes.size() / 2);
    for (size_t i = 0; i < m.Values.size(); ++i)
        m.Values[i] = uint16_t(uint8_t(bytes[2 * i]) << 8 | uint8_t(bytes[2 * i + 1]));
    return m;
}

TMosaic OurMosaic(const std::string& path, int32_t shift)
{
    TMosaic m;
    TLoaderRun run(peertest::FileBytes(path), 1, 1);
    TCameraRawContext& c = *run.Ctx;
    c.Pixels.reset();
    c.Gamma = 0.6f;
    c.Brightness = c.RedScale = c.BlueScale = 1.0f;
    run.Stream.SetPosition(0);
    if (identify_camera(c) != 0 || c.Loader == nullptr) return m;
    c.HalfSize = 0;
    c.PlaneHeight = c.Height;
    c.PlaneWidth = c.Width;
    c.Pixels = AllocateRawPlane(int64_t(c.Height) * c.Width);
    c.Loader(c);
    m.Height = c.Height;
    m.Width = c.Width;
    m.Values.resize(size_t(m.Height) * size_t(m.Width));
    for (int32_t r = 0; r < m.Height; ++r)
        for (int32_t col = 0; col < m.Width; ++col) m.Values[size_t(r) * size_t(m.Width) + size_t(col)] = uint16_t(run.Site(r, col) >> shift);
    return m;
}

// The offset (rows, columns) of our image inside the peer's that makes every site equal, if any.
bool Aligned(const TMosaic& ours, const TMosaic& peer, int32_t& dr, int32_t& dc)
{
    for (dr = -3; dr <= 3; ++dr)
        for (dc = -3; dc <= 3; ++dc) {
            bool all = true;
            int64_t compared = 0;
            for (int32_t r = 0; r < ours.Height && all; ++r) {
                const int32_t pr = r + dr;
                if (pr < 0 || pr >= peer.Height) continue;
                for (int32_t c = 0; c < ours.Width; ++c) {
                    const int32_t pc = c + dc;
                    if (pc < 0 || pc >= peer.Width) continue;
                    ++compared;
                    if (ours.At(r, c) != peer.At(pr, pc)) {
                        all = false;
                        break;
                    }
                }
            }
            if (all && compared >= int64_t(ours.Height - 3) * (ours.Width - 3)) return true;
        }
    return false;
}

}  // namespace

TEST_F(CameraRawLoaderFiles, MosaicEqualsUnprocessedRaw)
{
    for (const char* tool : {"/usr/bin/unprocessed_raw", "/usr/bin/identify", "/usr/bin/convert"})
        if (!peertest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
    const std::string dir = Dir + "/peer";
    int status = -1;
    peertest::Run("/usr/bin/python3 '" QS_TEST_DATA_DIR "/raw/make_loaders.py' '" + dir + "' peer >/dev/null 2>&1",
                  &status);
    ASSERT_EQ(status, 0);
    const struct {
        const char* File;
        int32_t Shift;
    } cases[] = {{"pccam600.raw", 6}, {"e950.raw", 4}, {"exp600.raw", 2}, {"leaf_tile.dng", 0}, {"canon_lossless.dng", 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.File);
        const std::string path = dir + "/" + k.File;
        const TMosaic ours = OurMosaic(path, k.Shift);
        ASSERT_GT(ours.Height, 0) << "not identified";
        const TMosaic peer = PeerMosaic(path);
        ASSERT_GT(peer.Height, 0) << "no peer output";
        int32_t dr = 0, dc = 0;
        EXPECT_TRUE(Aligned(ours, peer, dr, dc)) << ours.Width << "x" << ours.Height << " against " << peer.Width << "x"
                                                 << peer.Height;
    }
}

// Each layout's own data can fill its image, with the floor below which any picture reads taken
// down to one site: the bound a loader's coding gives refuses no file that holds its data. Cut
// before its data, the same file is refused.
TEST_F(CameraRawLoaderFiles, EveryLayoutsDataCanFillItsImage)
{
    for (const char* name : kLayoutCases) {
        SCOPED_TRACE(name);
        const std::string base = Dir + "/" + name;
        auto f = ReadFields(base + ".txt");
        auto fixture = FixtureRun(base, f);
        TCameraRawContext& c = *fixture->Ctx;
        c.Loader = Loaders().at(f["loader"]);
        if (f.count("second_table")) {
            // The CRW trees identification would have built.
            const std::string first = Unhex(f["first_table"]), second = Unhex(f["second_table"]);
            reset_huffman_pool(c);
            build_huffman_tree(c, reinterpret_cast<const uint8_t*>(first.data()), 0);
            c.SecondTree = c.HuffmanNext;
            build_huffman_tree(c, reinterpret_cast<const uint8_t*>(second.data()), 0);
        }
        SetCodecPixelLimit(16);
        const bool whole = raw_data_can_fill(c);
        c.StreamSize = std::min(c.StreamSize, c.DataOffset);
        const bool header = raw_data_can_fill(c);
        SetCodecPixelLimit(-1);
        EXPECT_TRUE(whole);
        EXPECT_FALSE(header);
    }
}

// A code table whose counts ask for more symbols than its segment holds, or that lists a
// difference longer than 16 bits, is malformed: the lossless data is refused as a whole instead
// of reading symbols from the bytes that follow or shifting past a word.
TEST_F(CameraRawLoaderFiles, MalformedLosslessTablesStoreNothing)
{
    const std::string original = peertest::FileBytes(Dir + "/huffman_diff.raw");
    const size_t dht = original.find("\xFF\xC4");
    ASSERT_NE(dht, std::string::npos);
    const struct {
        size_t Offset;  // from the first table's class byte
        uint8_t Value;
    } patches[] = {{1 + 15, 200}, {17, 17}};  // 200 codes of 16 bits; a first symbol of 17 bits
    for (const auto& patch : patches) {
        std::string bytes = original;
        bytes[dht + 4 + patch.Offset] = char(patch.Value);
        TLoaderRun run(bytes, 4, 5);
        run.Ctx->SensorWidth = 8;
        run.Ctx->SensorHeight = 5;
        run.Run(huffman_diff_load_raw);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 5; ++col) EXPECT_EQ(run.Site(r, col), 0) << patch.Offset;
    }
}
