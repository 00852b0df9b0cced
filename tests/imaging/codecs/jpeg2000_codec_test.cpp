// The JPEG 2000 codec: probes, component layouts made by OpenJPEG's encoder, header-only reads,
// the writer's options, and checks against the OpenJPEG command-line tools and Pillow's files.
#include "imaging/codecs/jpeg2000_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/proc_routines.h"
#include "platform/streams.h"
#include "tests/pdf/images/jpx_fixtures.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace imaging {
namespace {

using jpxtest::Component;
using jpxtest::Encode;

struct ReadResult {
    bool aborted = false;
    TQXBitmap bitmap;
    TQXIOParams params;
};

// Runs ReadJPEG2000Stream on an in-memory copy of the bytes with a fresh abort flag, then copies
// the flag into r.aborted, because failure is read from that flag and not from anything the call
// returns. With preview set, only the header is read: the header-only tests find the parameters
// filled and a preset bitmap left as it was.
void Read(const std::string& bytes, ReadResult& r, bool preview = false)
{
    plat::TStringStream s(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadJPEG2000Stream(s, r.bitmap, r.params, progress, preview);
    r.aborted = aborting;
}

// The bytes written, or "" with *aborted set.
std::string Write(TQXBitmap& bitmap, TQXIOParams& params, int32_t format, bool* aborted = nullptr)
{
    plat::TMemoryStream s;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // Format 0 makes a JP2 file and format 1 a bare codestream, as LosslessRoundTripsInBothFormats
    // checks with the two probes. When the writer refuses, the stream stays empty, so "" is
    // returned.
    WriteJPEG2000Stream(s, bitmap, params, progress, format);
    if (aborted != nullptr) *aborted = aborting;
    return s.DataString();
}

TQXRGB Pixel(TQXBitmap& b, int x, int y) { return b.GetPixelRGB(x, y); }

// A p-bit sample as the reader gives it: the top 8 bits, or below 8 bits stretched to 0..255
// and rounded up.
uint8_t Top8(int64_t v, int prec)
{
    // For 8 bits or more the sample is shifted right: a 12-bit 151 gives 151 >> 4 = 9. Below 8
    // bits it is scaled by 255/max, rounding up. A 3-bit 1 gives (255 + 6) / 7 = 37, and a 4-bit
    // 15 gives (3825 + 14) / 15 = 255.
    const int64_t max = (int64_t(1) << prec) - 1;
    return uint8_t(prec >= 8 ? v >> (prec - 8) : (v * 255 + max - 1) / max);
}

// ---- Probes ----

TEST(Jpeg2000Codec, ProbesRecogniseSignaturesAndKeepThePosition)
{
    // A 12-byte JP2 signature and a 4-byte codestream start. The failing cases are the signature
    // cut to 11 bytes, the signature with its last byte changed, four bytes that differ from the
    // codestream start in their last byte, and an empty stream.
    const std::string jp2("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12);
    const std::string j2k("\xFF\x4F\xFF\x51", 4);
    struct Case {
        std::string bytes;
        bool isJP2, isJ2K;
    } cases[] = {
        {jp2, true, false},
        {j2k, false, true},
        {jp2.substr(0, 11), false, false},
        {std::string("\xFF\x4F\xFF\x52", 4), false, false},
        {std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0B", 12), false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        plat::TMemoryStream s;
        // The two leading bytes and position 2 check that each probe reads from the current
        // position, not from the stream start. They also check that the position is put back on
        // success, on mismatch and on running out of bytes.
        s.WriteBytes("xy" + c.bytes);
        s.SetPosition(2);
        EXPECT_EQ(IsJP2Stream(s), c.isJP2);
        EXPECT_EQ(IsJ2KStream(s), c.isJ2K);
        EXPECT_EQ(s.Position(), 2);
    }
}

// ---- Component layouts ----

int32_t Pattern(int c, int x, int y) { return (x * 37 + y * 11 + c * 71) & 255; }

// Each case builds a 13 x 7 image with jpxtest::Encode in the given container and colour space,
// reads it through Read, and checks the pixel format, the reported precision, the samples per
// pixel, the size and every pixel. SamplesPerPixel stays 1 or 3 even when opacity or extra
// components are present.
TEST(Jpeg2000Codec, ReadsGreyRGBAndExtraComponentsThroughTheModel)
{
    struct Case {
        const char* name;
        OPJ_CODEC_FORMAT format;
        OPJ_COLOR_SPACE space;
        std::vector<Component> comps;
        std::function<int32_t(int, int, int)> sample;
        TQXPixelFormat pixelFormat;
        int bits, samples;
        // Expected red, green, blue of a pixel.
        std::function<TQXRGB(int, int)> expect;
    };
    // Turns a one-sample function into a TQXRGB with that value in all three places, for the grey
    // cases.
    auto grey = [](std::function<int(int, int)> f) {
        return [f](int x, int y) {
            const auto v = uint8_t(f(x, y));
            return TQXRGB{v, v, v};
        };
    };
    // Lists Pattern of components 2, 1, 0 in TQXRGB's brace order, the same order FillPattern
    // stores in a pixel's three bytes. The cases with four or five components expect this same
    // triple, so components past the third do not change the colour.
    auto rgb = [](int x, int y) { return TQXRGB{uint8_t(Pattern(2, x, y)), uint8_t(Pattern(1, x, y)), uint8_t(Pattern(0, x, y))}; };
    // Worked values: 12-bit x = 1, y = 0 stores 151 and reads 151 >> 4 = 9. 4-bit 15 reads 15 * 17
    // = 255. 3-bit 1 reads 37. The 16-bit case stores Pattern * 256 + 255, whose top byte is
    // Pattern again. The signed case stores Pattern - 128, and adding 128 gives Pattern back.
    const Case cases[] = {
        {"8-bit grey", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, {{}}, Pattern, qx24RGB, 8, 1,
         grey([](int x, int y) { return Pattern(0, x, y); })},
        {"12-bit grey keeps its top bits", OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, {{12}},
         [](int, int x, int y) { return (x * 151 + y * 977) & 4095; }, qx24RGB, 12, 1,
         grey([](int x, int y) { return ((x * 151 + y * 977) & 4095) >> 4; })},
        {"4-bit grey is stretched to the full range", OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, {{4}},
         [](int, int x, int) { return x & 15; }, qx24RGB, 4, 1, grey([](int x, int) { return (x & 15) * 17; })},
        {"3-bit grey rounds up", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, {{3}}, [](int, int x, int) { return x & 7; },
         qx24RGB, 3, 1, grey([](int x, int) { return ((x & 7) * 255 + 6) / 7; })},
        {"1-bit RGB is 0 or 255", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, {{1}, {1}, {1}},
         [](int c, int x, int y) { return (x + y * c) & 1; }, qx24RGB, 1, 3,
         [](int x, int y) { return TQXRGB{uint8_t(((x + 2 * y) & 1) * 255), uint8_t(((x + y) & 1) * 255), uint8_t((x & 1) * 255)}; }},
        {"signed grey is raised by half its range", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, {{8, true}},
         [](int, int x, int y) { return Pattern(0, x, y) - 128; }, qx24RGB, 8, 1,
         grey([](int x, int y) { return Pattern(0, x, y); })},
        {"grey with opacity reads its grey", OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, {{}, {8, false, 1, 1, 1}}, Pattern,
         qx24RGB, 8, 1, grey([](int x, int y) { return Pattern(0, x, y); })},
        {"RGB", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, {{}, {}, {}}, Pattern, qx24RGB, 8, 3, rgb},
        {"RGB with opacity", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, {{}, {}, {}, {8, false, 1, 1, 1}}, Pattern, qx24RGB,
         8, 3, rgb},
        {"five components", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, {{}, {}, {}, {}, {}}, Pattern, qx24RGB, 8, 3, rgb},
        {"codestream of three", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, {{}, {}, {}}, Pattern, qx24RGB, 8, 3, rgb},
        {"codestream of four", OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, {{}, {}, {}, {}}, Pattern, qx24RGB, 8, 3, rgb},
        {"16-bit RGB", OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, {{16}, {16}, {16}},
         [](int c, int x, int y) { return Pattern(c, x, y) * 256 + 255; }, qx24RGB, 16, 3, rgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd sizes, so no row or column lines up with a power of two.
        const int w = 13, h = 7;
        ReadResult r;
        Read(Encode(c.format, c.space, w, h, c.comps, c.sample), r);
        ASSERT_FALSE(r.aborted);
        ASSERT_EQ(r.bitmap.GetPixelFormat(), c.pixelFormat);
        EXPECT_EQ(r.params.BitsPerSample, c.bits);
        EXPECT_EQ(r.params.SamplesPerPixel, c.samples);
        EXPECT_EQ(r.params.Width, w);
        EXPECT_EQ(r.params.Height, h);
        EXPECT_EQ(r.params.ImageCount, 1);
        // No case here expects a resolution, so the horizontal dpi is expected to stay at the
        // default.
        EXPECT_EQ(r.params.DpiX, DefaultDpiX);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TQXRGB want = c.expect(x, y), got = Pixel(r.bitmap, x, y);
                ASSERT_EQ(got.r, want.r) << x << "," << y;
                ASSERT_EQ(got.g, want.g) << x << "," << y;
                ASSERT_EQ(got.b, want.b) << x << "," << y;
            }
    }
}

// Grey of one bit is the only layout in these tests that reads into qx1g rather than qx24RGB, so
// pixels are checked as packed bits: a checkerboard where x + y is odd is set.
TEST(Jpeg2000Codec, OneBitGreyReadsIntoABilevelBitmap)
{
    ReadResult r;
    Read(Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 11, 3, {{1}}, [](int, int x, int y) { return (x + y) & 1; }), r);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), qx1g);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_EQ(GetPackedBit(r.bitmap.GetScanline(y), x), ((x + y) & 1) != 0);
}

TEST(Jpeg2000Codec, SubsampledYCbCrReadsEachChromaSampleForThePixelsItCovers)
{
    const int w = 9, h = 5;
    // Y full size; Cb and Cr one sample per 2 x 2 pixels.
    auto sample = [](int c, int x, int y) { return c == 0 ? 40 + x * 20 + y : c == 1 ? 100 + x * 30 : 160 - y * 30; };
    ReadResult r;
    Read(Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, w, h, {{}, {8, false, 2, 2}, {8, false, 2, 2}}, sample), r);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.params.SamplesPerPixel, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each chroma sample is taken at (x / 2, y / 2), the sample whose 2 x 2 block covers
            // the pixel, and centred by subtracting 128.
            const double Y = sample(0, x, y), cb = sample(1, x / 2, y / 2) - 128, cr = sample(2, x / 2, y / 2) - 128;
            const TQXRGB got = Pixel(r.bitmap, x, y);
            // These are the full-range YCbCr-to-RGB weights, with a tolerance of one step for
            // rounding. At (0,0), cb = -28 and cr = 32 give r about 84.9, g about 26.8, and b = 40
            // - 49.6, which is clamped to 0.
            EXPECT_NEAR(got.r, std::clamp(Y + 1.402 * cr, 0.0, 255.0), 1.01) << x << "," << y;
            EXPECT_NEAR(got.g, std::clamp(Y - 0.344136 * cb - 0.714136 * cr, 0.0, 255.0), 1.01) << x << "," << y;
            EXPECT_NEAR(got.b, std::clamp(Y + 1.772 * cb, 0.0, 255.0), 1.01) << x << "," << y;
        }
}

TEST(Jpeg2000Codec, ModelsWithoutTheirComponentsAndOtherModelsAbort)
{
    struct Case {
        const char* name;
        OPJ_COLOR_SPACE space;
        size_t comps;
    } cases[] = {
        {"RGB of two components", OPJ_CLRSPC_SRGB, 2},
        {"YCbCr of one component", OPJ_CLRSPC_SYCC, 1},
        {"CMYK", OPJ_CLRSPC_CMYK, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r;
        // The bitmap is allocated first so the test can see that a refused read leaves its size
        // and format as they were.
        r.bitmap.Allocate(2, 2, qx8g);
        // Default-constructed components in the count each case names, so only the colour space
        // and the count differ between cases.
        std::string file = Encode(OPJ_CODEC_JP2, c.space, 6, 4, std::vector<Component>(c.comps), Pattern);
        if (c.space == OPJ_CLRSPC_CMYK) {
            // The encoder names no CMYK space: the colour box gets enumerated space 12.
            const size_t colr = file.find("colr");
            ASSERT_NE(colr, std::string::npos);
            // In the JP2 colour box, the 4-byte type is followed by three one-byte fields (method,
            // precedence, approximation), so the enumerated space starts at offset 7.
            file.replace(colr + 7, 4, std::string("\0\0\0\x0C", 4));
        }
        Read(file, r);
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.bitmap.GetWidth(), 2);
        EXPECT_EQ(r.bitmap.GetPixelFormat(), qx8g);
    }
}

TEST(Jpeg2000Codec, HeaderOnlyFillsTheParametersAndLeavesTheBitmap)
{
    for (OPJ_CODEC_FORMAT format : {OPJ_CODEC_JP2, OPJ_CODEC_J2K}) {
        ReadResult r;
        // A 3 x 3 grey bitmap that a header-only read must not replace, while the 30 x 20 size and
        // 10-bit precision still come back in params.
        r.bitmap.Allocate(3, 3, qx8g);
        Read(Encode(format, OPJ_CLRSPC_SRGB, 30, 20, {{10}, {10}, {10}}, Pattern), r, true);
        EXPECT_FALSE(r.aborted);
        EXPECT_EQ(r.params.Width, 30);
        EXPECT_EQ(r.params.Height, 20);
        EXPECT_EQ(r.params.BitsPerSample, 10);
        EXPECT_EQ(r.params.SamplesPerPixel, 3);
        EXPECT_EQ(r.bitmap.GetWidth(), 3);
    }
}

TEST(Jpeg2000Codec, DamagedAndOversizedDataAbortCleanly)
{
    const std::string good = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 40, 30, {{}, {}, {}}, Pattern);
    ReadResult none;
    Read("GIF89a", none);
    EXPECT_TRUE(none.aborted);
    // Truncations every 9 bytes from byte 12 onward have no expectation: each read only has to
    // return, with the image complete, partial or refused.
    for (size_t cut = 12; cut < good.size(); cut += 9) {
        ReadResult r;
        Read(good.substr(0, cut), r);  // fails or reads a partial image; never crashes
    }
    // 40 x 30 = 1,200 pixels against a limit of 1,199, so even the header-only read below must be
    // refused. -1 then restores the process-wide setting so later tests are not limited.
    SetCodecPixelLimit(40 * 30 - 1);
    ReadResult big;
    Read(good, big, true);
    EXPECT_TRUE(big.aborted);
    SetCodecPixelLimit(-1);
}

// The codec sets up structures for every tile of the grid while it reads the header, and for
// every precinct and code-block of a tile before decoding it: a declaration the bytes cannot carry
// is refused before the codec sees it, and the same declaration with the data to carry it, or a
// sane one, still reads its header.
TEST(Jpeg2000Codec, TileGridsAndCodeBlocksBeyondWhatTheDataCarryAreRefused)
{
    using jpxtest::CocSegment;
    using jpxtest::CodSegment;
    using jpxtest::Codestream;
    // 20000 x 13000 in tiles of 64 x 64 (63,852 tiles), one component subsampled to 20000 x 200.
    Codestream grid;
    // Tiles of 64 give ceil(20000/64) = 313 by ceil(13000/64) = 204, which is 63,852 tiles. A
    // vertical step of 65 turns 13,000 rows into 200.
    grid.width = 20000;
    grid.height = 13000;
    grid.subsampling = {{1, 65}};
    Codestream fewTiles = grid;
    // Tiles of 2048 give 10 by 7, which is 70 tiles: a sane grid over the same picture.
    fewTiles.tileWidth = fewTiles.tileHeight = 2048;
    // 2,000 tiles: beyond what a stream sets up without data, unless each has its tile-part.
    Codestream manyTiles;
    manyTiles.width = 2000;
    manyTiles.height = 1000;
    // ceil(2000/32) = 63 by ceil(1000/32) = 32 gives 2,016 tiles.
    manyTiles.tileWidth = manyTiles.tileHeight = 32;
    Codestream allTileParts = manyTiles;
    allTileParts.tileParts.clear();
    // One empty tile-part for every tile index 0..2015, so each tile in the grid is backed by data
    // in the stream.
    for (uint16_t t = 0; t < 63 * 32; ++t) allTileParts.tileParts.push_back({t, ""});
    // One 4096 x 4096 tile of 4 x 4 code-blocks (a million of them), or of 64 x 64.
    Codestream tinyBlocks;
    // 4096 / 4 = 1,024 code-blocks a side gives 1,048,576 blocks in the one tile.
    tinyBlocks.width = tinyBlocks.height = tinyBlocks.tileWidth = tinyBlocks.tileHeight = 4096;
    tinyBlocks.cod = CodSegment(5, 0, 0);
    Codestream normalBlocks = tinyBlocks;
    normalBlocks.cod = CodSegment(5);
    // The same through a tile-part header, through a component's own style, and through
    // precincts of one sample, which make code-blocks of one sample.
    Codestream tileBlocks = normalBlocks;
    tileBlocks.tileParts = {{0, CodSegment(5, 0, 0)}};
    Codestream componentBlocks = normalBlocks;
    // Two full-size components, so the CocSegment for component 1 gives that component its own
    // coding style while component 0 keeps the sane default.
    componentBlocks.subsampling = {{1, 1}, {1, 1}};
    componentBlocks.mainExtra = CocSegment(1, 5, 0, 0);
    Codestream tinyPrecincts = normalBlocks;
    tinyPrecincts.width = tinyPrecincts.height = tinyPrecincts.tileWidth = tinyPrecincts.tileHeight = 1024;
    tinyPrecincts.cod = CodSegment(0, 4, 4, std::string(1, '\0'));

    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"63,852 tiles", grid.Bytes(), true},
        {"63,852 tiles in a JP2 file", jpxtest::InJP2(grid.Bytes(), 20000, 13000, 1), true},
        {"70 tiles", fewTiles.Bytes(), false},
        {"2,016 tiles, one tile-part", manyTiles.Bytes(), true},
        {"2,016 tiles, all tile-parts", allTileParts.Bytes(), false},
        {"4 x 4 code-blocks", tinyBlocks.Bytes(), true},
        {"64 x 64 code-blocks", normalBlocks.Bytes(), false},
        {"4 x 4 code-blocks in a tile-part", tileBlocks.Bytes(), true},
        {"4 x 4 code-blocks in one component", componentBlocks.Bytes(), true},
        {"precincts of one sample", tinyPrecincts.Bytes(), true},
    };
    // Every case is read header-only first. A refused one must also fail a full read and leave the
    // bitmap empty. An accepted one must report a positive width from its header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult header;
        Read(c.bytes, header, true);
        EXPECT_EQ(header.aborted, c.refused);
        if (!c.refused) {
            EXPECT_GT(header.params.Width, 0);
        }
        if (c.refused) {
            ReadResult full;
            Read(c.bytes, full);
            EXPECT_TRUE(full.aborted);
            EXPECT_TRUE(full.bitmap.IsEmpty());
        }
    }
}

// The codec's 32-bit samples (three components of 40 x 30: 14,400 bytes) and the 24-bit bitmap
// (3,600 bytes) count together against the byte limit (three bytes a pixel of the limit): within
// the pixel limit, the read is refused when both do not fit, while the header still reads.
TEST(Jpeg2000Codec, SamplesAndBitmapCountAgainstTheByteLimit)
{
    // A pixel limit of 6,100 gives 18,300 bytes, enough for 14,400 + 3,600 = 18,000. A limit of
    // 5,000 gives 15,000 bytes, which is too few, yet both limits are far above the 1,200 pixels.
    // The preview case reads only the header, so it passes the same 5,000.
    const std::string good = Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_SRGB, 40, 30, {{}, {}, {}}, Pattern);
    struct Case {
        int64_t limit;
        bool preview, refused;
    } cases[] = {{6100, false, false}, {5000, false, true}, {5000, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        SetCodecPixelLimit(c.limit);
        ReadResult r;
        Read(good, r, c.preview);
        // Reset straight after the read, before any expectation, so the limit never outlives this
        // case.
        SetCodecPixelLimit(-1);
        EXPECT_EQ(r.aborted, c.refused);
        if (!c.refused) {
            EXPECT_EQ(r.params.Width, 40);
        }
    }
}

// ---- Writer ----

void FillPattern(TQXBitmap& b)
{
    // Writes three bytes a pixel in the order Pattern 2, 1, 0, so it expects a qx24RGB bitmap.
    for (int y = 0; y < b.GetHeight(); ++y) {
        uint8_t* p = b.GetScanline(y);
        for (int x = 0; x < b.GetWidth(); ++x, p += 3) {
            p[0] = uint8_t(Pattern(2, x, y));
            p[1] = uint8_t(Pattern(1, x, y));
            p[2] = uint8_t(Pattern(0, x, y));
        }
    }
}

// Compares by GetPixelRGB rather than by raw bytes, so bitmaps of different pixel formats match
// when their colours do. Differing sizes fail at once.
bool SamePixels(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            const TQXRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

TEST(Jpeg2000Codec, LosslessRoundTripsInBothFormats)
{
    // Default parameters are expected to write losslessly: the read must give back every pixel
    // exactly.
    TQXBitmap src(33, 17, qx24RGB);
    FillPattern(src);
    for (int32_t format : {0, 1}) {
        TQXIOParams params;
        const std::string bytes = Write(src, params, format);
        ASSERT_FALSE(bytes.empty());
        plat::TStringStream s(bytes);
        EXPECT_EQ(IsJP2Stream(s), format == 0);
        EXPECT_EQ(IsJ2KStream(s), format == 1);
        ReadResult r;
        Read(bytes, r);
        ASSERT_FALSE(r.aborted);
        EXPECT_TRUE(SamePixels(src, r.bitmap));
    }
}

TEST(Jpeg2000Codec, BilevelBitmapsAreWrittenAsOneBitGrey)
{
    TQXBitmap src(19, 5, qx1g);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 19; ++x) SetPackedBit(src.GetScanline(y), x, (x * y) % 3 == 0);
    TQXIOParams params;
    // The parameters ask for colour space 1 at 8 bits, yet the writer stores 1 bit and space 0
    // back into params, so the parameters are read and updated.
    params.J2000ColorSpace = 1;
    params.BitsPerSample = 8;
    ReadResult r;
    Read(Write(src, params, 0), r);
    EXPECT_EQ(params.BitsPerSample, 1);
    EXPECT_EQ(params.J2000ColorSpace, 0);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), qx1g);
    EXPECT_TRUE(SamePixels(src, r.bitmap));
}

// The encoder's planes (twice three 32-bit planes of 20 x 20: 9,600 bytes) count against the byte
// limit: a picture whose planes pass it writes nothing.
TEST(Jpeg2000Codec, WriterRefusesPlanesPastTheByteLimit)
{
    // Two sets of three 32-bit planes of 20 x 20 need 9,600 bytes. A limit of 10,000 allows 30,000
    // bytes, while 3,000 allows 9,000. Both limits exceed the 400 pixels, so only the byte count
    // decides.
    TQXBitmap src(20, 20, qx24RGB);
    FillPattern(src);
    for (int64_t limit : {10000, 3000}) {
        SCOPED_TRACE(limit);
        SetCodecPixelLimit(limit);
        TQXIOParams params;
        bool aborted = false;
        const std::string bytes = Write(src, params, 1, &aborted);
        SetCodecPixelLimit(-1);
        EXPECT_EQ(aborted, limit == 3000);
        EXPECT_EQ(bytes.empty(), limit == 3000);
    }
}

TEST(Jpeg2000Codec, WriterOptions)
{
    TQXBitmap src(24, 16, qx24RGB);
    FillPattern(src);
    {
        // Grey by the engine's weights, at the precision asked for.
        TQXIOParams params;
        params.J2000ColorSpace = 0;
        params.BitsPerSample = 4;
        ReadResult r;
        Read(Write(src, params, 1), r);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.params.BitsPerSample, 4);
        EXPECT_EQ(r.params.SamplesPerPixel, 1);
        const TQXRGB c = src.GetPixelRGB(5, 3);
        // Example: g = 200 is stored as 200 * 15 / 255 = 11 (truncated) and read back as 11 * 17 =
        // 187.
        const int g = (c.r * RedWeight + c.g * GreenWeight + c.b * BlueWeight) / 100;
        EXPECT_EQ(Pixel(r.bitmap, 5, 3).r, (g * 15 / 255) * 17);
    }
    // The first read stretches each low-precision sample to 0..255. Writing that bitmap again at
    // the same precision must bring back the same samples, so the writer's reduction undoes the
    // reader's stretch.
    for (int32_t bits : {2, 3, 5, 6, 7}) {
        // A grey picture read at a low precision is written at that precision as it was read.
        SCOPED_TRACE(bits);
        TQXIOParams params;
        params.J2000ColorSpace = 0;
        params.BitsPerSample = bits;
        ReadResult first, second;
        Read(Write(src, params, 1), first);
        ASSERT_FALSE(first.aborted);
        Read(Write(first.bitmap, params, 1), second);
        ASSERT_FALSE(second.aborted);
        EXPECT_EQ(second.params.BitsPerSample, bits);
        EXPECT_TRUE(SamePixels(first.bitmap, second.bitmap));
    }
    {
        // A precision outside 1..16 is written as 8 bits.
        TQXIOParams params;
        // Outside 1..16 falls back to 8 bits, and with the default lossless rate the colours must
        // match exactly.
        params.BitsPerSample = 40;
        ReadResult r;
        Read(Write(src, params, 0), r);
        EXPECT_EQ(r.params.BitsPerSample, 8);
        EXPECT_TRUE(SamePixels(src, r.bitmap));
    }
    {
        // A colour space outside 0..2 writes nothing.
        TQXIOParams params;
        // Only 0..2 are taken: 3 makes the writer raise the abort flag and leave the stream empty.
        params.J2000ColorSpace = 3;
        bool aborted = false;
        EXPECT_EQ(Write(src, params, 0, &aborted), "");
        EXPECT_TRUE(aborted);
    }
    {
        // A rate below 1 compresses.
        TQXBitmap noisy(64, 64, qx24RGB);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64 * 3; ++x) noisy.GetScanline(y)[x] = uint8_t((x * 7919 + y * 104729) % 251);
        TQXIOParams lossless, half;
        half.J2000Rate = 0.1;
        // The rate of 0.1 must give less than half the size of the default lossless write.
        EXPECT_LT(Write(noisy, half, 1).size() * 2, Write(noisy, lossless, 1).size());
    }
    {
        // Other formats are written from a 24-bit copy.
        TQXBitmap grey(8, 8, qx8g);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) grey.GetScanline(y)[x] = uint8_t(x * 30 + y);
        TQXIOParams params;
        ReadResult r;
        Read(Write(grey, params, 0), r);
        ASSERT_FALSE(r.aborted);
        // The qx8g value at (7,2) is 7 * 30 + 2 = 212. After the 24-bit copy is written and read,
        // green must still be 212.
        EXPECT_EQ(Pixel(r.bitmap, 7, 2).g, 7 * 30 + 2);
    }
}

// ---- Against the OpenJPEG tools ----

namespace fs = std::filesystem;

// Asks the shell whether the tool is on the path: std::system returns 0 only when command -v finds
// it.
bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs the command through popen and gathers all of its standard output in 4,096-byte reads. If
// popen fails, it returns an empty string.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// A PNM (P5, P6) or PAM (P7) file as its samples reduced to their top eight bits.
struct Netpbm {
    int width = 0, height = 0, depth = 0;
    std::vector<uint8_t> samples;
};

// Reads the header, then converts each sample with Top8 at the precision that maxval implies.
// Returns false for other magics, a zero or missing size or maxval, and rasters shorter than the
// header promises.
bool ParseNetpbm(const std::string& data, Netpbm& out)
{
    std::istringstream in(data);
    std::string magic;
    in >> magic;
    int maxval = 0;
    // Numbers of the header, past "#" comment lines.
    auto number = [&in](int& v) {
        // Skips whitespace, then drops any lines that start with '#' before reading the next
        // number.
        while (in >> std::ws && in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
        }
        in >> v;
    };
    if (magic == "P5" || magic == "P6") {
        number(out.width);
        number(out.height);
        number(maxval);
        out.depth = magic == "P5" ? 1 : 3;
        // Consumes the single whitespace byte after maxval, so tellg below points at the first
        // raster byte.
        in.get();
    } else if (magic == "P7") {
        std::string key;
        // Keys other than the four used, such as a tuple type, lose the rest of their line. The
        // get after ENDHDR drops its newline.
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH") in >> out.width;
            else if (key == "HEIGHT") in >> out.height;
            else if (key == "DEPTH") in >> out.depth;
            else if (key == "MAXVAL") in >> maxval;
            else std::getline(in, key);
        }
        in.get();
    } else {
        return false;
    }
    if (maxval <= 0 || out.width <= 0 || out.height <= 0) return false;
    int prec = 0;
    while ((1 << prec) - 1 < maxval) ++prec;
    const size_t count = size_t(out.width) * out.height * out.depth;
    const size_t bytes = maxval > 255 ? 2 : 1;
    const size_t at = size_t(in.tellg());
    if (data.size() < at + count * bytes) return false;
    out.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data() + at + i * bytes);
        // Two-byte samples are big-endian, high byte first.
        out.samples[i] = Top8(bytes == 2 ? (p[0] << 8) | p[1] : p[0], prec);
    }
    return true;
}

TEST(Jpeg2000Codec, OurFilesDecodeLosslessInOpenJPEGWithOneLayerAndChannelDefinitions)
{
    if (!HaveTool("opj_decompress") || !HaveTool("opj_dump")) GTEST_SKIP() << "OpenJPEG tools missing";
    const fs::path dir = fs::path(::testing::TempDir()) / "qs_jpeg2000_tools";
    fs::create_directories(dir);
    TQXBitmap src(45, 31, qx24RGB);
    FillPattern(src);
    // A full-size alpha channel, so the written file needs a fourth component and a
    // channel-definition box, which the search for "cdef" checks.
    src.AttachAlphaChannel(TQXBitmap::CreateAsAlphaChannel(45, 31, qxMemory));
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 45; ++x) src.AlphaChannel()->GetScanline(y)[x] = uint8_t(x * 5 + y);
    src.AlphaChannel()->SetFull(false);
    for (int32_t scalable : {0, 1}) {
        TQXIOParams params;
        // Written with each value of J2000ScalableBy. The dump must show progression order 0 or 1
        // accordingly, and a single quality layer.
        params.J2000ScalableBy = uint8_t(scalable);
        const std::string bytes = Write(src, params, 0);
        EXPECT_NE(bytes.find("cdef"), std::string::npos);
        const fs::path file = dir / "ours.jp2", out = dir / "ours.pnm";
        std::ofstream(file, std::ios::binary) << bytes;
        fs::remove(out);
        const std::string dump = RunCommand("opj_dump -i " + file.string() + " 2>/dev/null");
        // The tool prints the progression order in C's "%#x".
        EXPECT_NE(dump.find(scalable == 0 ? "prg=0\n" : "prg=0x1\n"), std::string::npos);
        EXPECT_NE(dump.find("numlayers=1"), std::string::npos);
        // The decoded PAM must have four samples a pixel that equal the source's colour and alpha
        // exactly, so both the colour and the opacity round-trip losslessly.
        ASSERT_EQ(std::system(("opj_decompress -i " + file.string() + " -o " + out.string() + " >/dev/null 2>&1").c_str()), 0);
        Netpbm pam;
        ASSERT_TRUE(ParseNetpbm(ReadFile(out), pam));
        ASSERT_EQ(pam.depth, 4);
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 45; ++x) {
                const uint8_t* s = &pam.samples[(size_t(y) * 45 + x) * 4];
                const TQXRGB c = src.GetPixelRGB(x, y);
                ASSERT_EQ(s[0], c.r);
                ASSERT_EQ(s[1], c.g);
                ASSERT_EQ(s[2], c.b);
                ASSERT_EQ(s[3], src.AlphaChannel()->GetScanline(y)[x]);
            }
    }
    // The scratch directory is kept after a failure so its files can be inspected.
    if (!HasFailure()) fs::remove_all(dir);
}

// Colour samples of 1, 2 and 4 bits span the whole byte range, as ImageMagick reads them.
TEST(Jpeg2000Codec, LowPrecisionColourReadsAsImageMagickDoes)
{
    if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick missing";
    const fs::path dir = fs::path(::testing::TempDir()) / "qs_jpeg2000_precision";
    fs::create_directories(dir);
    const int w = 16, h = 8;
    for (uint32_t prec : {1u, 2u, 4u}) {
        SCOPED_TRACE(prec);
        // max is 1, 3 or 15, and each component cycles through 0..max along x at its own slope in
        // y.
        const int32_t max = (1 << prec) - 1;
        const std::string bytes = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, w, h, {{prec}, {prec}, {prec}},
                                         [max](int c, int x, int y) { return (x + y * (c + 1)) % (max + 1); });
        ReadResult r;
        Read(bytes, r);
        ASSERT_FALSE(r.aborted);
        const fs::path file = dir / "low.jp2";
        std::ofstream(file, std::ios::binary) << bytes;
        // raw rgb output at depth 8 is three bytes a pixel with no header, hence the exact size
        // check.
        const std::string peer = RunCommand("/usr/bin/convert '" + file.string() + "' -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(peer.size(), size_t(w * h * 3));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto* p = reinterpret_cast<const uint8_t*>(peer.data()) + (y * w + x) * 3;
                const TQXRGB c = Pixel(r.bitmap, x, y);
                ASSERT_EQ(c.r, p[0]) << x << "," << y;
                ASSERT_EQ(c.g, p[1]) << x << "," << y;
                ASSERT_EQ(c.b, p[2]) << x << "," << y;
            }
    }
    fs::remove_all(dir);
}

TEST(Jpeg2000Codec, PillowFilesEqualOpenJPEGsOutputOrFailCleanly)
{
    const fs::path dir = fs::path(QS_CORPUS_DIR) / "images" / "pillow";
    if (!fs::exists(dir)) GTEST_SKIP() << "corpus absent";
    if (!HaveTool("opj_decompress")) GTEST_SKIP() << "opj_decompress missing";
    const fs::path tmp = fs::path(::testing::TempDir()) / "qs_jpeg2000_pillow";
    fs::create_directories(tmp);
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        // Only .jp2 and .j2k files are compared. Every one is read first, so a damaged file must
        // still return from Read even when the peer later fails.
        if (ext != ".jp2" && ext != ".j2k") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ReadResult r;
        Read(ReadFile(entry.path()), r);
        const fs::path out = tmp / "peer.pnm";
        fs::remove(out);
        const bool peer = std::system(("timeout 60 opj_decompress -i '" + entry.path().string() + "' -o " +
                                       out.string() + " >/dev/null 2>&1").c_str()) == 0;
        // The peer fails on damaged files and on layouts its file writer does not take; ours
        // only has to come back.
        if (!peer || !fs::exists(out)) continue;
        Netpbm pnm;
        ASSERT_TRUE(ParseNetpbm(ReadFile(out), pnm));
        // The read must succeed whenever the peer tool decodes the file.
        ASSERT_FALSE(r.aborted);
        // The peer writes a subsampled component at its own size; each of its samples covers
        // the pixels of its step.
        const int w = r.bitmap.GetWidth(), h = r.bitmap.GetHeight();
        ASSERT_GE(w, pnm.width);
        ASSERT_GE(h, pnm.height);
        // Step by ceiling ratio: a 9-pixel width against a 5-sample peer gives dx = 13 / 5 = 2, so
        // pixels 0 and 1 share peer sample 0.
        const int dx = (w + pnm.width - 1) / pnm.width, dy = (h + pnm.height - 1) / pnm.height;
        // The peer converts YCbCr with its own rounding.
        const int tolerance = r.params.SamplesPerPixel == 3 && pnm.depth >= 3 ? 2 : 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Grey peer output has depth 1, so its single sample is checked against red, green
                // and blue.
                const uint8_t* s = &pnm.samples[(size_t(y / dy) * pnm.width + x / dx) * pnm.depth];
                const TQXRGB c = r.bitmap.GetPixelRGB(x, y);
                const bool colour = pnm.depth >= 3;
                ASSERT_NEAR(c.r, s[0], tolerance) << x << "," << y;
                ASSERT_NEAR(c.g, s[colour ? 1 : 0], tolerance) << x << "," << y;
                ASSERT_NEAR(c.b, s[colour ? 2 : 0], tolerance) << x << "," << y;
            }
        ++compared;
    }
    // At least one file must actually have been compared, so an empty or wholly skipped corpus
    // does not pass silently.
    EXPECT_GT(compared, 0);
    fs::remove_all(tmp);
}

}  // namespace
}  // namespace imaging
