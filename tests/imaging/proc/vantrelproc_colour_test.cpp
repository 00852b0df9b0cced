/*
 * Tests colour routines: ordered and threshold conversion to 1-bit, in-place colour reduction,
 * greying of a clipped rectangle, two-colour bitmaps, nearest palette colour, row bit-depth
 * conversion, expanding 1-bit bitmaps to 24-bit, and channel reordering. Most tests start from a
 * solid 24-bit image made by Flat and compare pixels as 0xRRGGBB numbers made by Pack. Many also
 * record each progress callback value and check the last values reported. Reduction tests change
 * the global QuantizerMethod and restore it after each call, so later tests see the value they
 * started with.
 */
#include "imaging/proc/vantrelproc_colour.h"

#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_histogram.h"
#include "platform/graphics.h"
#include "pnm_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;

// Holds each value 0 to 63 once; the dither test indexes it by x first and y second, each taken
// modulo 8.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// Returns a w x h 24-bit bitmap with every pixel set to c; the caller owns it through the
// unique_ptr.
std::unique_ptr<TQXBitmap> Flat(int32_t w, int32_t h, TQXRGB c)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixel24(x, y, c);
    return b;
}

// Puts the r field in bits 16-23, g in 8-15 and b in 0-7. The brace initialisers in these tests
// list blue first, as TQXRGB{0, 0, 200} packing to 0xC80000 shows.
uint32_t Pack(TQXRGB c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

TEST(OrderedDither, WhiteBlackAndMidGrey)
{
    struct Case {
        uint8_t level;
        // Worked thresholds: levels 255 and 251 give 64, so every pixel is white; 0 and 3 give 0,
        // so every pixel is black; 4 gives 1, so only the matrix's 0 entries are white.
        int32_t threshold;  // white where the matrix is below it
    } cases[] = {{255, 64}, {251, 64}, {0, 0}, {128, 32}, {250, 62}, {3, 0}, {4, 1}};
    for (const Case& c : cases) {
        // At 16 x 9 the matrix repeats twice across and just over once down, so every entry is
        // checked at least once.
        auto b = Flat(16, 9, TQXRGB{c.level, c.level, c.level});
        std::vector<int32_t> seen;
        TQXProgressRec progress;
        progress.OnProgress = [&seen](plat::TObject*, int32_t p) { seen.push_back(p); };
        ConvertToBWOrdered(*b, &progress);
        ASSERT_EQ(b->GetPixelFormat(), qx1g);
        int32_t white = 0;
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const bool bit = GetPackedBit(b->GetScanline(y), x);
                white += bit;
                ASSERT_EQ(bit, kBayer[x & 7][y & 7] < c.threshold) << int(c.level) << " at " << x << "," << y;
            }
        if (c.level == 128) {
            EXPECT_EQ(white, 16 * 9 / 2);  // half of every row of the matrix
        }
        // Progress is reported once per row, so the last value comes from the ninth of 9 rows.
        EXPECT_EQ(seen.back(), 94);  // Trunc(9 x 100 / 9.5)
    }
    // Only formats of three bytes per pixel are dithered.
    TQXBitmap grey(4, 4, qx8g);
    // An 8-bit grey image is not dithered, and its format stays qx8g.
    ConvertToBWOrdered(grey);
    EXPECT_EQ(grey.GetPixelFormat(), qx8g);
}

TEST(OrderedDither, KeepsTheAlphaChannelAndThresholdUsesTheMean)
{
    auto b = Flat(8, 2, TQXRGB{0, 0, 0});
    for (int32_t x = 4; x < 8; ++x) b->SetPixel24(x, 1, TQXRGB{255, 255, 255});
    b->SetAlpha(1, 1, 7);
    // Row 0 is all black, and row 1 is four black then four white pixels. Their mean lies between
    // 0 and 255, so only the white pixels become set bits.
    ConvertToBWThreshold(*b, qxThresholdMean);
    ASSERT_EQ(b->GetPixelFormat(), qx1g);
    EXPECT_EQ(b->GetScanline(0)[0], 0x00);
    // Bits are packed most significant first, so pixels 4 to 7 set give 0x0F in the first byte.
    EXPECT_EQ(b->GetScanline(1)[0], 0x0F);
    ASSERT_TRUE(b->HasAlphaChannel());
    // The alpha value written before conversion must survive the change to qx1g.
    EXPECT_EQ(b->GetAlpha(1, 1), 7);
}

// ImageMagick counts the colours of a PPM we write.
int32_t CountColours(TQXBitmap& b)
{
    // Writes the image as a PPM to a temporary file, runs identify with %k (the count of unique
    // colours) and deletes the file. It returns -1 if the write fails and 0 if the pipe fails or
    // prints nothing, since atoi of an empty buffer gives 0.
    const std::string path = imagingtest::TempPNMPath("reduce.ppm");
    if (!imagingtest::WritePNM(b, path)) return -1;
    FILE* pipe = ::popen(("/usr/bin/identify -format %k '" + path + "'").c_str(), "r");
    char out[32] = {};
    if (pipe != nullptr) {
        // At most 31 bytes are read, so the buffer keeps a terminating zero.
        if (std::fread(out, 1, sizeof out - 1, pipe) == 0) out[0] = 0;
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    return std::atoi(out);
}

TEST(Reduction, QuantizeInPlaceLeavesAtMostNColours)
{
    // The colour counts depend on the identify program, so the test is skipped when it is not
    // executable.
    if (::access("/usr/bin/identify", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    // 300 colours, reduced to 256 and to 16 by either method.
    TQXBitmap b(30, 10, qx24RGB);
    // A fixed seed keeps the red channel reproducible. Green depends on x and blue on y, so all
    // 300 pixels differ whatever red is.
    std::mt19937 random(11);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 30; ++x) b.SetPixel24(x, y, TQXRGB{uint8_t(random()), uint8_t(x * 8), uint8_t(y * 25)});
    ASSERT_EQ(CountColours(b), 300);
    for (int32_t method : {0, 1})
        for (int32_t count : {256, 16}) {
            // QuantizerMethod is global state and is restored before any expectation runs.
            const int32_t saved = QuantizerMethod;
            QuantizerMethod = method;
            TQXBitmap copy;
            copy.Assign(&b);
            std::vector<int32_t> seen;
            QuantizeInPlace(copy, count, {}, nullptr, [&seen](plat::TObject*, int32_t p) { seen.push_back(p); });
            QuantizerMethod = saved;
            EXPECT_EQ(copy.GetPixelFormat(), qx24RGB);
            const int32_t colours = CountColours(copy);
            EXPECT_LE(colours, count) << method;
            // The lower bound checks that the reduction does not merge far more colours than
            // asked.
            EXPECT_GT(colours, count / 2) << method;
            // Ten rows, so the last progress value is 10 x 100 / 10.5 truncated.
            EXPECT_EQ(seen.back(), 95);  // Trunc(10 x 100 / 10.5)
        }

    // The caller's palette receives the entries; every pixel is one of them.
    std::vector<TQXRGB> palette(8, TQXRGB{1, 2, 3});
    // The palette passed in has 8 entries, and that size caps the result below the 64 requested.
    QuantizeInPlace(b, 64, palette);  // limited to the 8 entries given
    std::set<uint32_t> entries;
    for (const TQXRGB& e : palette) entries.insert(Pack(e));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 30; ++x) ASSERT_TRUE(entries.count(Pack(b.GetPixel24(x, y)))) << x << "," << y;
}

// With red x * 4 and green y * 4, each of the 64 x 64 pixels differs, giving 4096 colours.
TEST(Reduction, LargeAndSingleColourCounts)
{
    // 4096 colours; the reduction accepts up to 1024 entries, and 1 leaves one colour.
    for (int32_t method : {0, 1})
        for (int32_t count : {1024, 1}) {
            TQXBitmap b(64, 64, qx24RGB);
            for (int32_t y = 0; y < 64; ++y)
                for (int32_t x = 0; x < 64; ++x) b.SetPixel24(x, y, TQXRGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t(x ^ y)});
            const int32_t saved = QuantizerMethod;
            QuantizerMethod = method;
            // For a count of 1 the lower bound is 1 / 4 = 0, so only the upper bound constrains
            // that case.
            QuantizeInPlace(b, count);
            QuantizerMethod = saved;
            std::set<uint32_t> colours;
            for (int32_t y = 0; y < 64; ++y)
                for (int32_t x = 0; x < 64; ++x) colours.insert(Pack(b.GetPixel24(x, y)));
            EXPECT_LE(int32_t(colours.size()), count) << method;
            // Box splitting stops at 256 boxes.
            EXPECT_GT(int32_t(colours.size()), (method == 1 ? std::min(count, 256) : count) / 4) << method;
        }
}

TEST(Reduction, GreyRectangleIsClipped)
{
    auto b = Flat(5, 4, TQXRGB{0, 0, 200});  // red 200
    std::vector<int32_t> seen;
    // The last two numbers act as an exclusive right and bottom clipped to the image, so only x
    // 3-4 and y 2-3 are greyed. Two rows give progress 66 and 133, and 133 is held to 100.
    ConvertToGrayRect(*b, 3, 2, 99, 99, nullptr, [&seen](plat::TObject*, int32_t p) { seen.push_back(p); });
    const uint8_t grey = RGBToGray(MakeRGB(200, 0, 0));
    EXPECT_EQ(Pack(b->GetPixel24(3, 2)), grey * 0x010101u);
    EXPECT_EQ(Pack(b->GetPixel24(4, 3)), grey * 0x010101u);
    EXPECT_EQ(Pack(b->GetPixel24(2, 3)), 0xC80000u);
    EXPECT_EQ(Pack(b->GetPixel24(4, 1)), 0xC80000u);
    EXPECT_EQ(seen, (std::vector<int32_t>{66, 100}));  // 100 / 1.5 per row, held to 100
    // From (-5, -5) to (1, 1), clipped to the image, greys only pixel (0, 0).
    ConvertToGrayRect(*b, -5, -5, 1, 1);
    EXPECT_EQ(Pack(b->GetPixel24(0, 0)), grey * 0x010101u);
    EXPECT_EQ(Pack(b->GetPixel24(1, 0)), 0xC80000u);
}

TEST(TwoColours, DarkerColourIsZeroWhicheverComesFirst)
{
    const TQXRGB black{0, 0, 0}, white{255, 255, 255}, red{0, 0, 255};
    for (bool whiteFirst : {false, true}) {
        TQXBitmap b(10, 2, qx24RGB);
        for (int32_t x = 0; x < 10; ++x) {
            // Which colour occurs first alternates between runs, yet black must always get bit 0.
            b.SetPixel24(x, 0, (x % 3 == 0) != whiteFirst ? black : white);
            b.SetPixel24(x, 1, white);
        }
        TQXRGB dark{9, 9, 9}, light{9, 9, 9};
        // dark and light start at 9, 9, 9 so the checks prove that the call writes both.
        auto bw = MakeTwoColorBitmap(b, dark, light);
        ASSERT_NE(bw, nullptr);
        EXPECT_EQ(Pack(dark), 0u);
        EXPECT_EQ(Pack(light), 0xFFFFFFu);
        for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(GetPackedBit(bw->GetScanline(0), x), Pack(b.GetPixel24(x, 0)) != 0);
        // A 10-pixel row uses 2 bytes; the low six bits of byte 1 lie past pixel 9.
        EXPECT_EQ(bw->GetScanline(1)[1] & 0x3F, 0);  // padding bits clear
    }
    TQXRGB dark, light;
    auto one = Flat(4, 4, red);
    // A single colour gives no two-colour bitmap; after black and white are added there are three
    // colours, which also gives none.
    EXPECT_EQ(MakeTwoColorBitmap(*one, dark, light), nullptr);
    one->SetPixel24(0, 0, black);
    one->SetPixel24(3, 3, white);
    EXPECT_EQ(MakeTwoColorBitmap(*one, dark, light), nullptr);
    // Other formats through their colours: a grey image of two levels.
    TQXBitmap g(3, 1, qx8g);
    g.GetScanline(0)[0] = 200;
    g.GetScanline(0)[1] = 10;
    g.GetScanline(0)[2] = 200;
    // The grey levels 200, 10, 200 become bits 1, 0, 1, the top three bits of 0xA0; 10 is the
    // darker level.
    auto bw = MakeTwoColorBitmap(g, dark, light);
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(bw->GetScanline(0)[0] & 0xE0, 0xA0);
    EXPECT_EQ(dark.r, 10);
}

TEST(NearestColour, FirstOfEqualDistancesAndEmptyPalette)
{
    const TQXRGB palette[] = {{0, 0, 0}, {0, 0, 100}, {0, 0, 50}, {50, 0, 0}};
    EXPECT_EQ(FindNearestColor(palette, 0x0000000u), 0);
    EXPECT_EQ(FindNearestColor(palette, 0x190000u), 0);  // red 25: 0 and 50 tie
    // Red 80 is 20 from entry 1 (red 100) and 30 from entry 2 (red 50).
    EXPECT_EQ(FindNearestColor(palette, 0x500000u), 1);
    EXPECT_EQ(FindNearestColor(palette, 0x000032u), 3);  // palette entries are blue, green, red
    EXPECT_EQ(FindNearestColor({}, 0xFFFFFFu), 0);
}

TEST(RowBitDepth, EveryPair)
{
    const TQXRGB palette[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    std::vector<TQXRGB> two = {{0, 0, 0}, {255, 255, 255}};
    TQXBitmap img(2, 1, qx24RGB);
    img.SetPixel24(1, 0, TQXRGB{255, 255, 255});
    std::vector<TQXRGB> q(2);
    // The quantizer is built from a two-pixel black and white image, so RGBToIndex gives the
    // indices that the 24-to-8 and 24-to-4 cases expect.
    TQXQuantizer quantizer(img, q, 2);
    const int32_t black = quantizer.RGBToIndex(0u), white = quantizer.RGBToIndex(0xFFFFFFu);

    struct Case {
        int32_t from, to, width;
        std::vector<uint8_t> source, target;
        int32_t length;
    } cases[] = {
        {1, 1, 10, {0xA5, 0xC0}, {0xA5, 0xC0}, 2},
        {1, 4, 3, {0xA0}, {0x10, 0x10}, 2},
        {1, 8, 3, {0xA0}, {1, 0, 1}, 3},
        {1, 24, 2, {0x40}, {1, 2, 3, 4, 5, 6}, 6},
        {4, 24, 2, {0x2F}, {7, 8, 9, 0, 0, 0}, 6},  // index 15 is past the palette: black
        {8, 24, 1, {1}, {4, 5, 6}, 3},
        {4, 8, 3, {0x12, 0x30}, {1, 2, 3}, 3},
        {4, 4, 3, {0x12, 0x30}, {0x12, 0x30}, 2},
        {8, 1, 9, {1, 0, 1, 3, 2, 0, 0, 0, 1}, {0xB0, 0x80}, 2},  // only bit 0 counts
        {8, 8, 2, {7, 9}, {7, 9}, 2},
        {24, 8, 2, {0, 0, 0, 255, 255, 255}, {uint8_t(black), uint8_t(white)}, 2},
        {24, 4, 2, {255, 255, 255, 0, 0, 0}, {uint8_t(white << 4 | black)}, 1},
        {32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}, 6},
        {24, 24, 1, {1, 2, 3}, {1, 2, 3}, 3},
        {8, 4, 2, {1, 2}, {0}, 1},  // not a pair it knows: nothing written
        {8, 16, 2, {1, 2}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // Four spare zero bytes after the expected row let the check below catch any write past
        // the returned length.
        std::vector<uint8_t> target(c.target.size() + 4, 0);
        const std::span<const TQXRGB> pal = c.from == 1 && c.to == 24 ? std::span<const TQXRGB>(palette) : palette;
        const int32_t length =
            ConvertRowBitDepth(c.source.data(), target.data(), c.width, &quantizer, pal, c.from, c.to);
        // The return value is the number of bytes written; a pair it does not handle returns 0.
        EXPECT_EQ(length, c.length) << c.from << "->" << c.to;
        EXPECT_EQ(std::vector<uint8_t>(target.begin(), target.begin() + c.target.size()), c.target)
            << c.from << "->" << c.to;
        EXPECT_EQ(target[c.target.size()], 0) << c.from << "->" << c.to;  // nothing past the row
    }
}

TEST(ExpandBW, EveryBitBecomesAPixelAtOddWidths)
{
    // The widths cover a partial byte, an exact byte, and rows spilling one or two bits into a
    // further byte.
    for (int width : {1, 7, 8, 10, 17}) {
        plat::TBitmap b;
        b.SetPixelFormat(plat::pf1bit);
        b.SetSize(width, 2);
        // Rows of up to 17 bits fit in 3 bytes, so clearing 4 bytes per row zeroes every pixel bit
        // before row 1 is filled.
        std::memset(b.ScanLine(0), 0, 4);
        std::memset(b.ScanLine(1), 0, 4);
        auto* row = static_cast<uint8_t*>(b.ScanLine(1));
        row[0] = 0x96;
        row[1] = 0xC1;
        row[2] = 0x80;
        plat::TBitmap target;
        std::vector<int32_t> seen;
        TQXProgressRec progress;
        progress.OnProgress = [&seen](plat::TObject*, int32_t p) { seen.push_back(p); };
        ExpandBWTBitmap(b, target, &progress);
        ASSERT_EQ(target.PixelFormat(), plat::pf24bit);
        ASSERT_EQ(target.Width(), width);
        const auto* out = static_cast<const uint8_t*>(target.ScanLine(1));
        for (int x = 0; x < width; ++x) {
            const bool set = GetPackedBit(row, x);
            // A set bit becomes 255 and a clear bit 0; bytes 0 and 2 of each pixel are checked.
            ASSERT_EQ(out[3 * x], set ? 255 : 0) << width << " " << x;
            ASSERT_EQ(out[3 * x + 2], set ? 255 : 0) << width << " " << x;
        }
        EXPECT_EQ(static_cast<const uint8_t*>(target.ScanLine(0))[0], 0);
        // One progress value per row: 40 after the first row and 80 after the second.
        EXPECT_EQ(seen, (std::vector<int32_t>{40, 80}));
        // In place.
        ExpandBWTBitmap(b, b);
        ASSERT_EQ(b.PixelFormat(), plat::pf24bit);
        EXPECT_EQ(std::memcmp(b.ScanLine(1), target.ScanLine(1), size_t(3 * width)), 0);
    }
}

TEST(Channels, PatternsRearrangeTwentyFourAndFortyEightBits)
{
    struct Case {
        const char* pattern;
        uint32_t packed;  // the result for red 0x11, green 0x22, blue 0x33
    } cases[] = {{"RGB", 0x332211u}, {"bgr", 0x112233u}, {"00R", 0x110000u}, {"R00", 0x000011u},
                 {"GGx", 0x332222u}, {"R", 0x333311u},   {"", 0x333333u},    {"0g0", 0x002200u}};
    for (const Case& c : cases) {
        auto b = Flat(3, 2, MakeRGB(0x11, 0x22, 0x33));
        ReorderChannels(*b, c.pattern);
        // The empty and one-letter patterns do not leave the pixel unchanged: "" yields 0x333333
        // and "R" yields 0x333311.
        EXPECT_EQ(Pack(b->GetPixel24(2, 1)), c.packed) << c.pattern;
        TQXBitmap deep(2, 1, qxRGB48);
        deep.SetPixel48(1, 0, TQXRGB48{0x1111, 0x2222, 0x3333});
        ReorderChannels(deep, c.pattern);
        const TQXRGB48 w = deep.GetPixel48(1, 0);
        // 48-bit words are reduced to their high bytes, so the same table checks both depths.
        EXPECT_EQ(uint32_t(w.r >> 8) << 16 | uint32_t(w.g >> 8) << 8 | uint32_t(w.b >> 8), c.packed) << c.pattern;
    }
    std::vector<int32_t> seen;
    auto b = Flat(1, 4, MakeRGB(1, 2, 3));
    ReorderChannels(*b, "RGB", nullptr, [&seen](plat::TObject*, int32_t p) { seen.push_back(p); });
    // With 4 rows, progress is reported before each row as row x 100 / 4.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75}));
}

}  // namespace
