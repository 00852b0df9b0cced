/*
 * Tests the 3x3 convolution presets, the Gaussian blur, and the soft shadows, using small images
 * whose results are worked out by hand or checked for symmetry. The Filters fixture builds the
 * preset table before each test and frees it afterwards, since FilterPresets and FilterPresetNames
 * read that table. The blur tests cover the kernel, single rows, whole images in grey and colour,
 * rectangles, progress reports, and file-backed storage, which must match memory. The shadow tests
 * check that opaque pixels stay as they were and that changes stay within the returned margin.
 */
#include "imaging/proc/vantrelproc_filters.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"
#include "../core/storage_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace imaging;

// The values are row-major and must hold at least w × h entries.
std::unique_ptr<TQXBitmap> Gray(int32_t w, int32_t h, const std::vector<uint8_t>& values)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx8g);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->GetScanline(y)[x] = values[size_t(y * w + x)];
    return b;
}

std::vector<uint8_t> Pixels(TQXBitmap& b)
{
    std::vector<uint8_t> out;
    // Only the bytes that cover the width are kept, so row padding never enters a comparison.
    const int32_t bytes = b.GetWidth() * b.GetBitCount() / 8;
    for (int32_t y = 0; y < b.GetHeight(); ++y) out.insert(out.end(), b.GetScanline(y), b.GetScanline(y) + bytes);
    return out;
}

void FillRandom(TQXBitmap& b, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t i = 0; i < b.GetRowLen(); ++i) b.GetScanline(y)[i] = uint8_t(rng());
}

class Filters : public ::testing::Test {
protected:
    void SetUp() override { BuildFilterPresets(); }
    void TearDown() override { FreeFilterPresets(); }
};

// ---- 3x3 filters ---------------------------------------------------------------------------------

TEST_F(Filters, PresetsOnAHandWorkedImage)
{
    const std::vector<uint8_t> ramp = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    const std::vector<uint8_t> mirrored = {30, 20, 10, 60, 50, 40, 90, 80, 70};
    struct Case {
        int preset;
        const std::vector<uint8_t>* image;
        int32_t x, y;
        uint8_t expected;
    };
    const Case cases[] = {
        {0, &ramp, 0, 0, 10},      {0, &ramp, 1, 1, 50},
        {1, &ramp, 1, 1, 50},      {1, &ramp, 0, 0, 23},  // edges repeat: 210 div 9
        {2, &ramp, 1, 1, 0},       {2, &ramp, 0, 0, 120},
        {3, &ramp, 1, 1, 110},     {3, &mirrored, 1, 1, 10},  // -10 gives its absolute value
        {4, &ramp, 1, 1, 50},      {4, &ramp, 0, 0, 30},      // -30
        {8, &ramp, 1, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " at " << c.x << "," << c.y);
        auto b = Gray(3, 3, *c.image);
        // The rectangle 0,0,3,3 covers the whole 3 × 3 image.
        Filter3x3Gray(*b, FilterPresets()[size_t(c.preset)], 0, 0, 3, 3);
        EXPECT_EQ(b->GetScanline(c.y)[c.x], c.expected);
    }

    // Constant images: Low Pass 1 divides by 10, High Pass 2 keeps them.
    const std::vector<uint8_t> flat(9, 100);
    auto b = Gray(3, 3, flat);
    Filter3x3Gray(*b, FilterPresets()[7], 0, 0, 3, 3);
    EXPECT_EQ(Pixels(*b), std::vector<uint8_t>(9, 90));
    b = Gray(3, 3, flat);
    Filter3x3Gray(*b, FilterPresets()[5], 0, 0, 3, 3);
    EXPECT_EQ(Pixels(*b), flat);
}

TEST_F(Filters, OnlyTheClippedRectangleOfAGreyImageChanges)
{
    const std::vector<uint8_t> ramp = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    auto b = Gray(3, 3, ramp);
    Filter3x3Gray(*b, FilterPresets()[2], 1, 1, 2, 2);  // corners exclusive: the centre alone
    std::vector<uint8_t> expected = ramp;
    expected[4] = 0;
    EXPECT_EQ(Pixels(*b), expected);

    b = Gray(3, 3, ramp);
    // Clipping leaves only column 2, rows 0 to 2, inside the rectangle.
    Filter3x3Gray(*b, FilterPresets()[2], 2, -4, 50, 50);  // the right column, clipped
    EXPECT_EQ(b->GetScanline(0)[1], 20);
    EXPECT_NE(b->GetScanline(1)[2], 60);

    TQXBitmap colour(3, 3, qx24RGB);
    FillRandom(colour, 3);
    const std::vector<uint8_t> before = Pixels(colour);
    // A colour image is not grey, so the call leaves every byte as it was.
    Filter3x3Gray(colour, FilterPresets()[2], 0, 0, 3, 3);
    EXPECT_EQ(Pixels(colour), before);
}

// ---- Gaussian blur -------------------------------------------------------------------------------

TEST(GaussianBlurTest, KernelIsSymmetricNormalisedAndTrimmed)
{
    TQXGaussianKernel k;
    BuildGaussianKernel(k, 1.0);
    EXPECT_EQ(k.HalfWidth, 4);  // w(4) = 65536 e^-8 / sqrt(2 pi) rounds to 9, w(5) to 0
    EXPECT_NE(k.At(4), 0);
    EXPECT_EQ(k.At(5), 0);
    int64_t sum = 0;
    for (int32_t j = -100; j <= 100; ++j) {
        EXPECT_EQ(k.At(j), k.At(-j));
        sum += k.At(j);
    }
    // Weights are scaled to a total of 65536, and each rounding may move the sum by a little,
    // hence the tolerance of 4.
    EXPECT_NEAR(double(sum), 65536.0, 4.0);
    BuildGaussianKernel(k, 0.05);
    EXPECT_EQ(k.HalfWidth, 1);
    // A tiny sigma puts the whole weight at the centre, so the blur copies its input.
    EXPECT_EQ(k.At(0), 65536);
    BuildGaussianKernel(k, 60);
    // A sigma of 60 would need a wider kernel, but the half-width stops at 100.
    EXPECT_EQ(k.HalfWidth, 100);
}

TEST(GaussianBlurTest, RunsRepeatTheirEnds)
{
    TQXGaussianKernel k;
    BuildGaussianKernel(k, 2.0);
    const std::vector<uint8_t> flat(9, 77);
    std::vector<uint8_t> out(9);
    BlurRow8(k, flat.data(), out.data(), 9);
    EXPECT_EQ(out, flat);
    // A step blurs symmetrically about its edge; the ends, repeated outward, stay.
    std::vector<uint8_t> step(30, 0);
    std::fill(step.begin() + 15, step.end(), 255);
    BlurRow8(k, step.data(), step.data(), 30);  // in place
    EXPECT_EQ(step.front(), 0);
    EXPECT_EQ(step.back(), 255);
    EXPECT_GT(step[14], 0);
    // The two pixels either side of the edge mirror each other, so their sum stays near 255.
    EXPECT_NEAR(int(step[14]) + int(step[15]), 255, 1);
    // Three-byte pixels blur channel by channel.
    std::vector<uint8_t> rgb = {255, 0, 9, 0, 0, 9, 0, 0, 9};
    BlurRow24(k, rgb.data(), rgb.data(), 3);
    EXPECT_EQ(rgb[2], 9);
    EXPECT_GT(rgb[3], 0);
    EXPECT_EQ(rgb[4], 0);
}

TEST(GaussianBlurTest, ASpikeSpreadsSymmetricallyInGreyAndColour)
{
    TQXBitmap grey(21, 21, qx8g), colour(21, 21, qx24RGB);
    grey.Fill(0);
    colour.Fill(0);
    grey.GetScanline(10)[10] = 250;
    // Pixel 10 of the colour row starts at byte 30, and all three channels get the spike.
    std::memset(colour.GetScanline(10) + 30, 250, 3);
    GaussianBlur(grey, nullptr, nullptr, 2.5);
    GaussianBlur(colour, nullptr, nullptr, 2.5);
    const auto at = [&](int32_t x, int32_t y) { return grey.GetScanline(y)[x]; };
    EXPECT_LT(at(10, 10), 250);
    EXPECT_GT(at(10, 13), 0);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 21; ++x) {
            ASSERT_EQ(at(x, y), at(20 - x, y)) << x << "," << y;
            ASSERT_EQ(at(x, y), at(x, 20 - y)) << x << "," << y;
            // Checking mirror symmetry in x and y plus the transpose shows that rows and columns
            // are blurred by the same kernel.
            ASSERT_EQ(at(x, y), at(y, x)) << x << "," << y;
            const uint8_t* c = colour.GetScanline(y) + 3 * x;
            // Each colour channel matches the grey result, so channels blur exactly as grey does.
            ASSERT_EQ(c[0], at(x, y));
            ASSERT_EQ(c[1], at(x, y));
            ASSERT_EQ(c[2], at(x, y));
        }
}

TEST(GaussianBlurTest, RadiusZeroOtherFormatsAndProgress)
{
    TQXBitmap b(30, 20, qx8g);
    FillRandom(b, 5);
    const std::vector<uint8_t> before = Pixels(b);
    GaussianBlur(b, nullptr, nullptr, 0);
    EXPECT_EQ(Pixels(b), before);
    TQXBitmap wide(4, 4, qx16g);
    FillRandom(wide, 6);
    const std::vector<uint8_t> wideBefore = Pixels(wide);
    // qx16g is not blurred at all.
    GaussianBlur(wide, nullptr, nullptr, 3);
    EXPECT_EQ(Pixels(wide), wideBefore);

    std::vector<int32_t> seen;
    plat::TObject sender;
    GaussianBlur(b, &sender, [&](plat::TObject* s, int32_t p) {
        EXPECT_EQ(s, &sender);
        seen.push_back(p);
    }, 1.5);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_GE(seen.back(), 98);
    EXPECT_LE(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Reports run from 0 up to between 98 and 100, with no value repeated.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // only changes are reported
}

TEST(GaussianBlurTest, RectangleBlurStaysInsideAndCoversTheWholeImageWhenClamped)
{
    TQXBitmap b(40, 30, qx8g), whole(40, 30, qx8g);
    FillRandom(b, 9);
    FillRandom(whole, 9);
    const std::vector<uint8_t> before = Pixels(b);
    // The rectangle's corners are inclusive: x 5 to 12 and y 6 to 20, 8 × 15 = 120 pixels, of
    // which more than 50 must change.
    GaussianBlurGrayRect(b, 5, 6, 12, 20, 2.0);
    const std::vector<uint8_t> after = Pixels(b);
    int changed = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const size_t i = size_t(y * 40 + x);
            if (x < 5 || x > 12 || y < 6 || y > 20)
                ASSERT_EQ(after[i], before[i]) << x << "," << y;
            else
                changed += after[i] != before[i];
        }
    EXPECT_GT(changed, 50);

    // Corners past the image are pulled in: the same as blurring the whole image.
    TQXBitmap copy(40, 30, qx8g);
    FillRandom(copy, 9);
    // copy and whole share seed 9, so they start out identical.
    GaussianBlurGrayRect(copy, -5, -5, 100, 100, 2.0);
    GaussianBlur(whole, nullptr, nullptr, 2.0);
    EXPECT_EQ(Pixels(copy), Pixels(whole));
}

class FileBackedBlur : public imagingtest::StorageTest {};

TEST_F(FileBackedBlur, GivesTheSameAsMemory)
{
    TQXBitmap memory(70, 9, qx24RGB), file;
    // A memory threshold of 0 forces the pixels into file storage, which the next assertion
    // confirms.
    file.SetMemoryThreshold(0);
    ASSERT_TRUE(file.Allocate(70, 9, qx24RGB));
    ASSERT_EQ(file.Location(), qxFile);
    FillRandom(memory, 11);
    FillRandom(file, 11);
    GaussianBlur(memory, nullptr, nullptr, 3);
    GaussianBlur(file, nullptr, nullptr, 3);
    EXPECT_EQ(Pixels(file), Pixels(memory));
}

// ---- Soft shadows --------------------------------------------------------------------------------

// A white qx24RGB image, transparent but for an opaque square.
std::unique_ptr<TQXBitmap> Square(int32_t size, int32_t from, int32_t to)
{
    auto b = std::make_unique<TQXBitmap>(size, size, qx24RGB);
    b->Fill(0xFFFFFF);
    TQXBitmap* alpha = b->GetAlphaChannel();
    alpha->Fill(0);
    // The square covers from to to inclusive on both axes, as the opaque check 15..24 below relies
    // on.
    alpha->FillRect(from, from, to, to, 255);
    return b;
}

TEST(SoftShadow, EnlargingGrowsTheCanvasByTheMargin)
{
    TQXBitmap b(100, 100, qx24RGB);
    b.Fill(0xFFFFFF);
    // 25 pixels are added on each axis, and the old image lands in the middle.
    AddSoftShadow(b, 5, 5, nullptr, nullptr, 0, true, 50, 3);
    EXPECT_EQ(b.GetWidth(), 125);
    EXPECT_EQ(b.GetHeight(), 125);
    // The image sits in the middle, opaque and unchanged; the new border took some shadow.
    EXPECT_EQ(b.GetAlpha(60, 60), 255);
    EXPECT_TRUE(SameRGB(b.GetPixelRGB(60, 60), MakeRGB(255, 255, 255)));
    EXPECT_GT(b.GetAlpha(118, 118), 0);
    EXPECT_FALSE(b.AlphaChannel()->Full());
}

TEST(SoftShadow, ShowsOnlyInTransparentPixelsNearTheShape)
{
    auto b = Square(40, 15, 24);
    // An offset of 3,3 moves the square's shadow to 18..27, which covers (26,26) outside the
    // square.
    AddSoftShadow(*b, 3, 3, nullptr, nullptr, 0xFF0000, false, 100, 1.5);
    // Opaque pixels keep colour and alpha.
    for (int32_t y = 15; y <= 24; ++y)
        for (int32_t x = 15; x <= 24; ++x) {
            ASSERT_EQ(b->GetAlpha(x, y), 255);
            ASSERT_TRUE(SameRGB(b->GetPixelRGB(x, y), MakeRGB(255, 255, 255)));
        }
    // Below right of the square the shadow colour shows, with intensity 100 at the full blurred alpha.
    EXPECT_TRUE(SameRGB(b->GetPixelRGB(26, 26), MakeRGB(255, 0, 0)));
    EXPECT_GT(b->GetAlpha(26, 26), 128);
    // Far away nothing happens.
    EXPECT_EQ(b->GetAlpha(2, 2), 0);
    EXPECT_TRUE(SameRGB(b->GetPixelRGB(2, 2), MakeRGB(255, 255, 255)));
    EXPECT_EQ(b->GetAlpha(38, 5), 0);

    // A 1-bit image darkens its shadow pixels; lower intensity divides the shadow's alpha.
    TQXBitmap bw(40, 40, qx1g);
    bw.Fill(0xFFFFFF);
    bw.GetAlphaChannel()->Fill(0);
    bw.GetAlphaChannel()->FillRect(15, 15, 24, 24, 255);
    // Intensity 0 still darkens 1-bit shadow pixels, but caps their alpha at a third of 255.
    AddSoftShadow(bw, 3, 3, nullptr, nullptr, 0, false, 0, 1.5);
    EXPECT_EQ(bw.GetPixelRGB(26, 26).r, 0);
    EXPECT_EQ(bw.GetPixelRGB(20, 20).r, 255);
    EXPECT_EQ(bw.GetPixelRGB(2, 2).r, 255);
    EXPECT_LE(bw.GetAlpha(26, 26), 255 / 3);
}

TEST(SoftShadow, RectangleShadowChangesNothingBeyondItsMargin)
{
    for (double radius : {0.0, 1.5}) {
        SCOPED_TRACE(radius);
        auto b = Square(80, 30, 39);
        TQXBitmap reference;
        reference.Assign(b.get());
        // The return value is the margin around the rectangle within which pixels may change: 14
        // at radius 0 and 11 at radius 1.5.
        const int32_t m = AddSoftShadowRect(*b, 2, -1, 30, 30, 39, 39, 0x102030, 60, radius);
        EXPECT_EQ(m, radius == 0 ? 14 : 11);
        int changed = 0;
        for (int32_t y = 0; y < 80; ++y)
            for (int32_t x = 0; x < 80; ++x) {
                const bool same = b->GetAlpha(x, y) == reference.GetAlpha(x, y) &&
                                  SameRGB(b->GetPixelRGB(x, y), reference.GetPixelRGB(x, y));
                if (x < 30 - m || x > 39 + m || y < 30 - m || y > 39 + m)
                    ASSERT_TRUE(same) << x << "," << y;
                else
                    changed += !same;
            }
        EXPECT_GT(changed, 20);
        // An x offset of 2 shifts the shadow to columns 32..41, so (41,35) takes the shadow colour
        // in full.
        EXPECT_TRUE(SameRGB(b->GetPixelRGB(41, 35), MakeRGB(0x10, 0x20, 0x30)));
    }
}

}  // namespace
