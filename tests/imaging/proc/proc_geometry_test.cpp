#include "imaging/proc/proc_geometry.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"
#include "../core/bitmap_stores.h"
#include "../core/storage_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace imaging;

std::vector<uint8_t> AlphaRow(TQXBitmap& b, int32_t y)
{
    const uint8_t* p = b.AlphaChannel()->GetScanline(y);
    return std::vector<uint8_t>(p, p + b.GetWidth());
}

TEST(ResampleTargetSize, NegativeAndZeroSides)
{
    struct Case {
        int32_t newWidth, newHeight;
        bool ok;
        int32_t width, height;
    };
    const Case cases[] = {
        {200, -1, true, 200, 150},  // keeps the aspect ratio of 400 by 300
        {-1, 150, true, 200, 150},   {-1, -1, false, 0, 0},     {0, 50, true, 400, 50},
        {-30, 0, true, 30, 300},     {-1, 0, true, 1, 300},    // 0 · 400 div 300, raised to 1
        {7, -2, true, 7, 2},         {1, -1, true, 1, 1},       // 1 · 300 div 400 is 0
    };
    TQXBitmap image(400, 300, qx8g);
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(ResampleTargetSize(image, c.newWidth, c.newHeight, w, h), c.ok) << c.newWidth << "," << c.newHeight;
        if (!c.ok) continue;
        EXPECT_EQ(w, c.width) << c.newWidth << "," << c.newHeight;
        EXPECT_EQ(h, c.height) << c.newWidth << "," << c.newHeight;
    }
    TQXBitmap empty;
    int32_t w, h;
    EXPECT_FALSE(ResampleTargetSize(empty, 10, 10, w, h));
}

TEST(ResampleImage, ScalesTheImageAndItsAlphaChannel)
{
    TQXBitmap image(40, 30, qx24RGB);
    image.Fill(double(plat::TColor(0x0000FF)));
    image.SetAlpha(0, 0, 0);
    image.AlphaChannel()->SetFull(false);
    ASSERT_TRUE(ResampleImage(image, 20, -1, rfTriangle));
    EXPECT_EQ(image.GetWidth(), 20);
    EXPECT_EQ(image.GetHeight(), 15);
    EXPECT_TRUE(SameRGB(image.GetPixel24(10, 7), MakeRGB(255, 0, 0)));
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_EQ(image.AlphaChannel()->GetWidth(), 20);
    EXPECT_LT(image.GetAlpha(0, 0), 255);
    EXPECT_EQ(image.GetAlpha(19, 14), 255);
    EXPECT_FALSE(image.AlphaChannel()->Full());
    // The current size is no change.
    EXPECT_FALSE(ResampleImage(image, 20, 15, rfTriangle));
    // A single pixel is repeated, alpha and all.
    TQXBitmap dot(1, 1, qx8g);
    dot.SetPixel8(0, 0, 99);
    dot.SetAlpha(0, 0, 40);
    ASSERT_TRUE(ResampleImage(dot, 3, 3, rfLanczos3));
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(dot.GetPixel8(x, y), 99);
            EXPECT_EQ(dot.GetAlpha(x, y), 40);
        }
    }
}

TEST(ResampleBitmap, EqualSizesCopyAndOneBitSourcesChooseTheirTarget)
{
    TQXBitmap source(9, 5, qx8g), target(9, 5, qx8g);
    imagingtest::WriteRamp(source);
    source.SetAlpha(3, 3, 7);
    ASSERT_TRUE(ResampleBitmap(source, target, rfMitchell));
    EXPECT_EQ(imagingtest::PixelBytes(target), imagingtest::PixelBytes(source));
    EXPECT_EQ(target.GetAlpha(3, 3), 7);

    TQXBitmap bits(16, 8, qx1g);
    bits.Fill(1);
    for (TResampleFilter f : {rfTriangle, rfFastLinear, rfBicubic, rfProjectBW, rfProjectWB, rfNone}) {
        TQXBitmap scaled(5, 3, qx1g);
        ASSERT_TRUE(ResampleBitmap(bits, scaled, f)) << int(f);
        const bool keepsBits = f == rfProjectBW || f == rfProjectWB || f == rfNone;
        EXPECT_EQ(scaled.GetPixelFormat(), keepsBits ? qx1g : qx24RGB) << int(f);
        EXPECT_TRUE(SameRGB(scaled.GetPixelRGB(4, 2), MakeRGB(255, 255, 255))) << int(f);
    }
}

// Every pixel format moves whole pixels: target column x reads source column Trunc(x · 7 / 3).
TEST(ResampleNearest, EveryPixelFormat)
{
    for (int f = qx1g; f < kPixelFormatCount; ++f) {
        const TQXPixelFormat format = TQXPixelFormat(f);
        TQXBitmap source(7, 4, format), target(3, 2, format);
        imagingtest::WriteRamp(source, uint8_t(f));
        if (format == qx8p) source.SetPaletteColor(5, 0xABCDEF);
        ASSERT_TRUE(ResampleNearest(source, target)) << f;
        const int32_t bits = PixelFormatBitCount[format];
        for (int32_t y = 0; y < 2; ++y) {
            const uint8_t* s = source.GetScanline(y * 2);
            std::vector<uint8_t> from(s, s + source.GetRowLen());
            const uint8_t* t = target.GetScanline(y);
            for (int32_t x = 0; x < 3; ++x) {
                const int32_t sx = x * 7 / 3;
                if (bits == 1) {
                    EXPECT_EQ(GetPackedBit(t, x), GetPackedBit(from.data(), sx)) << f;
                    continue;
                }
                const int32_t n = bits / 8;
                for (int32_t i = 0; i < n; ++i) EXPECT_EQ(t[x * n + i], from[size_t(sx * n + i)]) << f << " x " << x;
            }
        }
        if (format == qx8p) {
            TQXRGB c{};
            target.GetPaletteColor(5, c);
            EXPECT_TRUE(SameRGB(c, TQXRGB{0xEF, 0xCD, 0xAB}));
        }
    }
    // 1 bit into a 24-bit grey target.
    TQXBitmap bits(8, 1, qx1g), grey(4, 1, qx24RGB);
    bits.GetScanline(0)[0] = 0xCC;  // 1 1 0 0 1 1 0 0
    ASSERT_TRUE(ResampleNearest(bits, grey));
    EXPECT_EQ(grey.GetPixel24(0, 0).g, 255);
    EXPECT_EQ(grey.GetPixel24(1, 0).g, 0);
}

class CropImageTest : public imagingtest::StorageTest {};

TEST_F(CropImageTest, KeepsTheRectangleAndItsAlpha)
{
    for (TQXLocation location : imagingtest::kLocations) {
        TQXBitmap image;
        imagingtest::AllocateAt(image, location, 10, 8, qx24RGB);
        imagingtest::WriteRamp(image);
        image.SetAlpha(4, 3, 9);
        const TQXRGB corner = image.GetPixel24(3, 2);
        ASSERT_TRUE(CropImage(image, 3, 2, 6, 5, 0)) << imagingtest::LocationName(location);
        EXPECT_EQ(image.GetWidth(), 4);
        EXPECT_EQ(image.GetHeight(), 4);
        EXPECT_TRUE(SameRGB(image.GetPixel24(0, 0), corner));
        EXPECT_EQ(image.GetAlpha(1, 1), 9);
        EXPECT_EQ(image.GetAlpha(0, 0), 255);
    }
}

TEST(CropImage, UnchangedForTheWholeImageOrAnInvertedRectangle)
{
    TQXBitmap image(6, 6, qx8p);
    image.SetPaletteColor(1, 0x112233);
    image.Fill(1);
    EXPECT_FALSE(CropImage(image, 0, 0, 5, 5, 0));
    EXPECT_FALSE(CropImage(image, 4, 0, 3, 5, 0));
    EXPECT_FALSE(CropImage(image, 0, 4, 5, 3, 0));
    EXPECT_EQ(image.GetWidth(), 6);
    ASSERT_TRUE(CropImage(image, 1, 1, 2, 2, 0));
    TQXRGB c{};
    image.GetPaletteColor(1, c);
    EXPECT_TRUE(SameRGB(c, TQXRGB{0x33, 0x22, 0x11}));
    EXPECT_EQ(image.GetPixel8(1, 1), 1);
}

// A rectangle reaching past the image: whatever the copy does not cover is background, and
// transparent in the alpha channel.
TEST(CropImage, PartsOutsideTheImageTakeTheBackground)
{
    TQXBitmap image(4, 4, qx24RGB);
    image.Fill(double(plat::TColor(0x00FF00)));
    image.GetAlphaChannel();
    ASSERT_TRUE(CropImage(image, 2, 2, 7, 6, plat::TColor(0x0000FF)));
    ASSERT_EQ(image.GetWidth(), 6);
    ASSERT_EQ(image.GetHeight(), 5);
    EXPECT_TRUE(SameRGB(image.GetPixel24(0, 0), MakeRGB(0, 255, 0)));
    EXPECT_EQ(image.GetAlpha(1, 1), 255);
    EXPECT_TRUE(SameRGB(image.GetPixel24(5, 4), MakeRGB(255, 0, 0)));
    EXPECT_EQ(image.GetAlpha(5, 4), 0);
    EXPECT_FALSE(image.AlphaChannel()->Full());
}

TEST(ResizeImageCanvas, CentresThePictureOnATransparentBorder)
{
    TQXBitmap image(2, 2, qx24RGB);
    image.Fill(double(plat::TColor(0xFFFFFF)));
    ResizeImageCanvas(image, 4, 4, 1, 1, 0, plat::TColor(0x000080));
    ASSERT_EQ(image.GetWidth(), 4);
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_TRUE(SameRGB(image.GetPixel24(1, 1), MakeRGB(255, 255, 255)));
    EXPECT_TRUE(SameRGB(image.GetPixel24(0, 0), MakeRGB(0x80, 0, 0)));
    EXPECT_EQ(AlphaRow(image, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(AlphaRow(image, 2), (std::vector<uint8_t>{0, 255, 255, 0}));
    ResizeImageCanvas(image, 0, 9, 0, 0, 255, 0);
    ResizeImageCanvas(image, -3, 9, 0, 0, 255, 0);
    EXPECT_EQ(image.GetWidth(), 4);
}

TEST(FillRectInBitmap, ByFormatAndClippedToTheImage)
{
    struct Case {
        TQXPixelFormat format;
        uint32_t color;
        std::vector<uint8_t> row;  // bytes of row 1
    };
    const Case cases[] = {
        {qx1g, 0x00FFFF, {0x9F}},  // red 0 clears the bits of columns 1 and 2
        {qx1g, 0x010000, {0xFF}},  // any red sets them
        {qx8g, 0x0000FF, {0xEE, 8 * 255 / 100, 8 * 255 / 100, 0xEE}},
        {qx24RGB, 0x102030, {0xEE, 0xEE, 0xEE, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        TQXBitmap image(4, 3, c.format);
        image.Fill(c.format == qx1g ? 1 : c.format == qx8g ? 0xEE : double(plat::TColor(0xEEEEEE)));
        std::vector<int32_t> progress;
        FillRectInBitmap(image, 1, 1, 3, 2, c.color, nullptr, [&](plat::TObject*, int32_t per) { progress.push_back(per); });
        const uint8_t* p = image.GetScanline(1);
        std::vector<uint8_t> row(p, p + c.row.size());
        if (c.format == qx1g) row[0] |= 0x0F;  // padding bits
        EXPECT_EQ(row, c.row) << int(c.format);
        EXPECT_EQ(progress, std::vector<int32_t>{100}) << int(c.format);  // 1 · 100 / 0.5, held to 100
        // Corners outside the image are pulled in; nothing is written outside it.
        FillRectInBitmap(image, -5, -5, 99, 99, c.color);
        EXPECT_TRUE(SameRGB(image.GetPixelRGB(3, 2), image.GetPixelRGB(1, 1))) << int(c.format);
    }
    TQXBitmap cmyk(3, 3, qxCMYK);
    cmyk.Fill(0);
    FillRectInBitmap(cmyk, 1, 1, 2, 2, 0xFFFFFF);
    EXPECT_TRUE(SameRGB(cmyk.GetPixelRGB(1, 1), MakeRGB(255, 255, 255)));
    EXPECT_TRUE(SameRGB(cmyk.GetPixelRGB(2, 2), MakeRGB(0, 0, 0)));
}

TEST(GetNonTransparentRect, BoundsTheVisiblePixels)
{
    TQXBitmap image(10, 6, qx24RGB);
    plat::TRect r = GetNonTransparentRect(image);
    EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int32_t>{0, 0, 9, 5}));
    image.GetAlphaChannel()->Fill(0);
    r = GetNonTransparentRect(image);
    EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int32_t>{10, 6, -1, -1}));
    image.SetAlpha(7, 1, 1);
    image.SetAlpha(2, 4, 200);
    r = GetNonTransparentRect(image);
    EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int32_t>{2, 1, 7, 4}));
}

TEST(FillTransparentPixels, ColoursOnlyFullyTransparentPixels)
{
    TQXBitmap image(3, 1, qx24RGB);
    image.Fill(0);
    FillTransparentPixels(image, 0xFF0000);
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_TRUE(image.AlphaChannel()->Full());
    EXPECT_TRUE(SameRGB(image.GetPixel24(0, 0), MakeRGB(0, 0, 0)));
    image.SetAlpha(0, 0, 0);
    image.SetAlpha(1, 0, 1);
    FillTransparentPixels(image, 0xFF0000);
    EXPECT_TRUE(SameRGB(image.GetPixel24(0, 0), MakeRGB(255, 0, 0)));
    EXPECT_TRUE(SameRGB(image.GetPixel24(1, 0), MakeRGB(0, 0, 0)));
    TQXBitmap grey(2, 1, qx8g);
    FillTransparentPixels(grey, 0xFF0000);
    EXPECT_FALSE(grey.HasAlphaChannel());
}

TEST(RoundImageCorners, CutsFourMirroredCornersInsideTheImage)
{
    TQXBitmap image(100, 10, qx24RGB);
    RoundImageCorners(image, 50, 5);
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_FALSE(image.AlphaChannel()->Full());
    for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 9}, std::pair{99, 9}})
        EXPECT_EQ(image.GetAlpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(image.GetAlpha(50, 5), 255);
    for (int32_t y = 0; y < 10; ++y) {
        const std::vector<uint8_t> row = AlphaRow(image, y);
        EXPECT_EQ(row, std::vector<uint8_t>(row.rbegin(), row.rend())) << y;
    }
    TQXBitmap untouched(4, 4, qx8g);
    RoundImageCorners(untouched, 0, 3);
    EXPECT_FALSE(untouched.HasAlphaChannel());
}

}  // namespace
