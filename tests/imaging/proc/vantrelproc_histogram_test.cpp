#include "imaging/proc/vantrelproc_histogram.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// A qx24RGB image whose left half is one grey level and right half another.
std::unique_ptr<TQXBitmap> TwoHalves(uint8_t left, uint8_t right, int32_t w = 8, int32_t h = 3)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t v = x < w / 2 ? left : right;
            b->SetPixel24(x, y, TQXRGB{v, v, v});
        }
    return b;
}

// Row 0 of a qx1g bitmap as '0' and '1'.
std::string Bits(TQXBitmap& bw, int32_t y = 0)
{
    std::string s;
    for (int32_t x = 0; x < bw.GetWidth(); ++x) s += GetPackedBit(bw.GetScanline(y), x) ? '1' : '0';
    return s;
}

TEST(Threshold, ChosenOrGivenThresholds)
{
    struct Case {
        uint8_t left, right;
        int32_t threshold;
        const char* bits;
    } cases[] = {
        {0, 255, qxThresholdMean, "00001111"},  // mean 127: row sums divided by the width
        {0, 255, 0, "11111111"},
        {0, 255, 256, "00000000"},
        {127, 128, 128, "00001111"},
        {40, 200, qxThresholdAuto, "00001111"},   // maximum entropy falls between the levels
        {90, 90, qxThresholdAuto, "11111111"},    // no level splits one grey: everything white
        {200, 40, qxThresholdAuto, "11110000"},
    };
    for (const Case& c : cases) {
        auto source = TwoHalves(c.left, c.right);
        TQXBitmap bw(8, 3, qx1g);
        ThresholdToBW(*source, bw, c.threshold);
        EXPECT_EQ(Bits(bw, 2), c.bits) << int(c.left) << " " << int(c.right) << " " << c.threshold;
    }
}

TEST(Threshold, MaximumEntropyPicksTheBestSplit)
{
    // Levels 10, 20, 200, 200: splitting after 20 gives ln 2 + 0, after 10 only 0 + H(1/3, 2/3).
    TQXBitmap g(4, 1, qx8g);
    const uint8_t levels[] = {200, 10, 200, 20};
    std::memcpy(g.GetScanline(0), levels, 4);
    TQXBitmap bw(4, 1, qx1g);
    ThresholdToBW(g, bw, qxThresholdAuto);
    EXPECT_EQ(Bits(bw), "1010");
    uint32_t counts[256];
    GrayHistogram(g, counts);
    EXPECT_EQ(counts[200], 2u);
    EXPECT_EQ(counts[10] + counts[20], 2u);
}

TEST(Threshold, MeanOfSixteenBitGreyKeepsHalvesApart)
{
    TQXBitmap g(6, 2, qx16g);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 6; ++x) g.SetPixel16(x, y, x < 3 ? 0x1200 : 0xF000);
    int32_t r, gr, b;
    MeanColor(g, r, gr, b);
    EXPECT_EQ(r, (0x1200 * 255 / 65535 * 3 + 0xF000 * 255 / 65535 * 3) / 6);
    TQXBitmap bw(6, 2, qx1g);
    ThresholdToBW(g, bw, qxThresholdMean);
    EXPECT_EQ(Bits(bw, 1), "000111");
}

TEST(Threshold, OneBitSourceIsCopiedAndWrongTargetsAreLeftAlone)
{
    TQXBitmap src(9, 1, qx1g);
    src.GetScanline(0)[0] = 0xA5;
    src.GetScanline(0)[1] = 0x80;
    TQXBitmap bw(9, 1, qx1g);
    ThresholdToBW(src, bw, 200);
    EXPECT_EQ(Bits(bw), "101001011");

    auto rgb = TwoHalves(0, 255);
    TQXBitmap wrongSize(7, 3, qx1g), wrongFormat(8, 3, qx8g);
    wrongFormat.GetScanline(0)[0] = 77;
    ThresholdToBW(*rgb, wrongSize, 0);
    ThresholdToBW(*rgb, wrongFormat, 0);
    EXPECT_EQ(Bits(wrongSize), "0000000");
    EXPECT_EQ(wrongFormat.GetScanline(0)[0], 77);
}

TEST(Threshold, ProgressRisesPerRowAndStopsAt100)
{
    auto source = TwoHalves(0, 255, 4, 3);
    TQXBitmap bw(4, 3, qx1g);
    std::vector<int32_t> seen;
    TQXProgressRec progress;
    progress.OnProgress = [&seen](plat::TObject*, int32_t p) { seen.push_back(p); };
    ThresholdToBW(*source, bw, 100, &progress);
    EXPECT_EQ(seen, (std::vector<int32_t>{28, 57, 85}));  // Trunc((row + 1) x 100 / 3.5)
}

TEST(Statistics, MeanColourAndGreyHistogramByFormat)
{
    // Row sums are divided by the width before the rows are added: 1 + 0 + 0 gives 0 per row.
    TQXBitmap rgb(3, 2, qx24RGB);
    rgb.SetPixel24(0, 0, TQXRGB{1, 2, 255});
    rgb.SetPixel24(1, 1, TQXRGB{0, 0, 255});
    int32_t r, g, b;
    MeanColor(rgb, r, g, b);
    EXPECT_EQ(r, 85);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);

    TQXBitmap empty;
    MeanColor(empty, r, g, b);
    EXPECT_EQ(r + g + b, 3 * 128);

    TQXBitmap bw(10, 1, qx1g);
    bw.GetScanline(0)[0] = 0xE0;
    uint32_t counts[256];
    GrayHistogram(bw, counts);
    EXPECT_EQ(counts[0], 7u);
    EXPECT_EQ(counts[1], 3u);
    MeanColor(bw, r, g, b);
    EXPECT_EQ(r, 3 * 255 / 10);

    TQXBitmap p(2, 1, qx8p);
    p.SetPaletteColor(5, 0x00FF00u);  // pure green
    p.GetScanline(0)[0] = 5;
    p.GetScanline(0)[1] = 0;
    GrayHistogram(p, counts);
    EXPECT_EQ(counts[RGBToGray(MakeRGB(0, 255, 0))], 1u);
    MeanColor(p, r, g, b);
    EXPECT_EQ(g, 127);
}

TEST(Statistics, MatchHistogramTakesTheReferenceLevels)
{
    // A constant image matched to a constant reference takes the reference's levels.
    TQXBitmap reference(4, 4, qx24RGB), image(3, 2, qx24RGB);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) reference.SetPixel24(x, y, TQXRGB{10, 120, 240});
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) image.SetPixel24(x, y, TQXRGB{77, 77, 77});
    MatchHistogram(reference, image);
    const TQXRGB got = image.GetPixel24(2, 1);
    EXPECT_EQ((std::vector<int>{got.b, got.g, got.r}), (std::vector<int>{10, 120, 240}));

    // Two levels onto a reference with half its pixels at 0 and half at 200: equalisation
    // gives 127 and 255, whose nearest points on the target curve (127.5 from level 0, 255
    // from 200) are 0 and 200.
    auto two = TwoHalves(50, 60, 4, 1);
    uint32_t target[256] = {};
    target[0] = 2;
    target[200] = 2;
    HistogramSpecifyChannel(*two, 1, target, 4);
    EXPECT_EQ(two->GetPixel24(0, 0).g, 0);
    EXPECT_EQ(two->GetPixel24(3, 0).g, 200);
    EXPECT_EQ(two->GetPixel24(3, 0).r, 60);  // other channels untouched

    // Sixteen-bit words take the new level times 257.
    TQXBitmap deep(2, 1, qxRGB48);
    deep.SetPixel48(0, 0, TQXRGB48{0x1000, 0x2000, 0x3000});
    deep.SetPixel48(1, 0, TQXRGB48{0x1000, 0x2000, 0x3000});
    uint32_t all200[256] = {};
    all200[200] = 9;
    HistogramSpecifyChannel(deep, 2, all200, 9);
    EXPECT_EQ(deep.GetPixel48(1, 0).r, 200 * 257);
    EXPECT_EQ(deep.GetPixel48(1, 0).b, 0x3000);

    // No target pixels: nothing changes rather than dividing by zero.
    HistogramSpecifyChannel(deep, 0, all200, 0);
    EXPECT_EQ(deep.GetPixel48(1, 0).b, 0x3000);
}

}  // namespace
