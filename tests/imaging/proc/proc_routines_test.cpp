#include "imaging/proc/proc_routines.h"

#include "imaging/core/qxbitmap.h"
#include "../core/storage_fixture.h"

#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace imaging;

TEST(NumberRoutines, RoundingAndClampingRules)
{
    EXPECT_EQ(IntClamp(5, 10, 0), 10);  // the low bound is tested first
    EXPECT_EQ(IntClamp(-3, 0, 255), 0);
    EXPECT_EQ(IntClamp(300, 0, 255), 255);
    EXPECT_EQ(FloorToInt(-2.5), -3);
    EXPECT_EQ(FloorToInt(2.5), 2);
    EXPECT_EQ(CeilToInt(2.0), 2);
    EXPECT_EQ(CeilToInt(-2.5), -2);
    EXPECT_EQ(CeilToInt(2.01), 3);
    EXPECT_EQ(ClampToByte(-1), 0);
    EXPECT_EQ(ClampToByte(256), 255);
    int32_t l = 10, t = 8, r = 2, b = 9;
    OrderRectCorners(l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{2, 8, 10, 9}));
}

TEST(ColourRoutines, PackingGreyAndSystemColours)
{
    EXPECT_EQ(RGBToGray(MakeRGB(255, 255, 255)), 255);
    EXPECT_EQ(RGBToGray(MakeRGB(0, 255, 0)), 71 * 255 / 100);
    EXPECT_EQ(RGBToTColor(0x00112233u), 0x00332211);
    EXPECT_EQ(RGBToTColor(MakeRGB(0x11, 0x22, 0x33)), 0x00332211);
    const TQXRGB red = TColorToRGB(plat::clRed);
    EXPECT_TRUE(SameRGB(red, MakeRGB(255, 0, 0)));
    EXPECT_EQ(TColorToRGBA(plat::clBlue, 0x80), 0x800000FFu);
    // System colours resolve first (the window colour is white in the classic theme).
    EXPECT_TRUE(SameRGB(TColorToRGB(plat::clWindow), MakeRGB(255, 255, 255)));
    EXPECT_EQ(MakeCMYK(1, 2, 3, 4), 0x04030201u);
}

TEST(ColourRoutines, HslRoundTripsAndFixedPoints)
{
    TQXRGB c = HSLToRGB(0, 1, 0.5);
    EXPECT_TRUE(SameRGB(c, MakeRGB(255, 0, 0)));
    c = HSLToRGB(0.3, 0, 0.5);
    EXPECT_TRUE(SameRGB(c, MakeRGB(128, 128, 128)));  // Round(127.5) ties to even
    c = HSLToRGB(-1.0 / 3, 1, 0.5);  // one turn below blue (2/3)
    EXPECT_TRUE(SameRGB(c, MakeRGB(0, 0, 255)));
    double h, s, l;
    RGBToHSL(MakeRGB(90, 90, 90), h, s, l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const TQXRGB in = MakeRGB(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
        RGBToHSL(in, h, s, l);
        ASSERT_GE(h, 0);
        ASSERT_LT(h, 1);
        const TQXRGB out = HSLToRGB(h, s, l);
        ASSERT_TRUE(SameRGB(in, out)) << int(in.r) << "," << int(in.g) << "," << int(in.b);
    }
}

TEST(PixelRuns, SwapsAndInversion)
{
    uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    SwapRB(px, 2);
    EXPECT_EQ(std::memcmp(px, "\3\2\1\6\5\4", 6), 0);
    uint8_t copy[6];
    CopyRGBSwapped(copy, px, 2);
    EXPECT_EQ(std::memcmp(copy, "\1\2\3\4\5\6", 6), 0);
    uint16_t w48[3] = {0x1111, 0x2222, 0x3333};
    SwapRB48(w48, 1);
    EXPECT_EQ(w48[0], 0x3333);
    EXPECT_EQ(w48[2], 0x1111);
    uint8_t bytes[11];
    for (int i = 0; i < 11; ++i) bytes[i] = uint8_t(i * 20);
    InvertBytes(bytes, 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(bytes[i], uint8_t(~(i * 20)));
}

TEST(PackedBits, CopyBitRunMatchesTheBitwiseCopyOverRandomOffsets)
{
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 20000; ++iter) {
        const int64_t s = rng() % 70, d = rng() % 70, n = 1 + rng() % 90;
        std::vector<uint8_t> src(24), a(24), b(24);
        for (auto& x : src) x = uint8_t(rng());
        for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(rng());
        CopyBitRun(a.data(), src.data(), d, s, n, int64_t(src.size()));
        CopyBitRunBitwise(b.data(), src.data(), d, n, s);
        ASSERT_EQ(a, b) << "source bit " << s << ", destination bit " << d << ", count " << n;
    }
}

TEST(PackedBits, CopyBitRunWithinOneRowMatchesACopyFromASnapshot)
{
    std::mt19937 rng(99);
    for (int iter = 0; iter < 5000; ++iter) {
        const int64_t s = rng() % 60, d = rng() % 60, n = 1 + rng() % 100;
        std::vector<uint8_t> row(24);
        for (auto& x : row) x = uint8_t(rng());
        std::vector<uint8_t> expected = row;
        const std::vector<uint8_t> snapshot = row;
        CopyBitRunBitwise(expected.data(), snapshot.data(), d, n, s);
        CopyBitRun(row.data(), row.data(), d, s, n, int64_t(row.size()));
        ASSERT_EQ(row, expected) << "source bit " << s << ", destination bit " << d << ", count " << n;
    }
}

TEST(PackedBits, CopyBitRunEdges)
{
    // Count 3 from source bit 6 into destination bit 7 changes destination bits 7, 8 and 9 only.
    const uint8_t src[2] = {0x03, 0x80};  // bits 6, 7, 8 set
    uint8_t dst[3] = {0x00, 0x00, 0x00};
    CopyBitRun(dst, src, 7, 6, 3, 2);
    EXPECT_EQ(dst[0], 0x01);
    EXPECT_EQ(dst[1], 0xC0);
    EXPECT_EQ(dst[2], 0x00);
    uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
    const uint8_t zero[2] = {0, 0};
    CopyBitRun(ones, zero, 7, 6, 3, 2);
    EXPECT_EQ(ones[0], 0xFE);
    EXPECT_EQ(ones[1], 0x3F);
    EXPECT_EQ(ones[2], 0xFF);

    // Nothing for an empty run or a negative position.
    struct Case { int64_t d, s, n; };
    for (const Case& c : {Case{0, 0, 0}, Case{-1, 0, 4}, Case{0, -1, 4}}) {
        uint8_t x[2] = {0x5A, 0x5A};
        CopyBitRun(x, src, c.d, c.s, c.n, 2);
        EXPECT_EQ(x[0], 0x5A);
        EXPECT_EQ(x[1], 0x5A);
    }
    // Source bytes beyond the given count read as 0 and are never touched.
    const uint8_t* one = new uint8_t[1]{0xFF};
    uint8_t out[3] = {0, 0, 0};
    CopyBitRun(out, one, 0, 0, 24, 1);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x00);
    delete[] one;

    uint8_t row[2] = {0, 0};
    SetPackedBit(row, 0, true);
    SetPackedBit(row, 9, true);
    EXPECT_EQ(row[0], 0x80);
    EXPECT_EQ(row[1], 0x40);
    EXPECT_TRUE(GetPackedBit(row, 9));
    SetPackedBit(row, 9, false);
    EXPECT_FALSE(GetPackedBit(row, 9));
}

TEST(PlatformBitmapCopies, CloneKeepsFormatPixelsAndColourTable)
{
    plat::TBitmap src;
    src.SetPixelFormat(plat::pf8bit);
    src.SetSize(5, 3);
    std::vector<plat::PALETTEENTRY> pal(256);
    for (int i = 0; i < 256; ++i) pal[i] = plat::PALETTEENTRY{uint8_t(255 - i), uint8_t(i), 7, 0};
    src.SetPaletteEntries(pal);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) static_cast<uint8_t*>(src.ScanLine(y))[x] = uint8_t(y * 10 + x);
    auto copy = CloneTBitmap(src);
    ASSERT_EQ(copy->Width(), 5);
    ASSERT_EQ(copy->Height(), 3);
    EXPECT_EQ(copy->PixelFormat(), plat::pf8bit);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(copy->ScanLine(y), src.ScanLine(y), 5), 0) << y;
    const auto entries = copy->PaletteEntries();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[2].peRed, 253);

    plat::TBitmap empty, target(4, 4);
    CopyTBitmapPixels(empty, target);
    EXPECT_EQ(target.Width(), 1);
    EXPECT_EQ(target.Height(), 1);
}

} // namespace

namespace {

class BitmapRoutines : public imagingtest::StorageTest {};

// Fills every byte of every row from its position, so rows differ from each other.
void FillPattern(TQXBitmap& bitmap, uint8_t seed)
{
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t i = 0; i < bitmap.GetRowLen(); ++i) row[i] = uint8_t(seed + y * 31 + i * 7);
    }
}

TEST_F(BitmapRoutines, InvertAndCompareOnMemoryAndFileStores)
{
    for (TQXLocation location : {qxMemory, qxFile}) {
        TQXBitmap a, b;
        a.SetLocation(location);
        b.SetLocation(location == qxMemory ? qxFile : qxMemory);
        ASSERT_TRUE(a.Allocate(37, 5, qx1g));
        ASSERT_TRUE(b.Allocate(37, 5, qx1g));
        FillPattern(a, 3);
        FillPattern(b, 3);
        EXPECT_TRUE(SameBitmapContent(a, b)) << "location " << int(location);

        InvertBitmapBits(a);
        EXPECT_FALSE(SameBitmapContent(a, b));
        for (int32_t y = 0; y < a.GetHeight(); ++y) {
            std::vector<uint8_t> inverted(a.GetScanline(y), a.GetScanline(y) + a.GetRowLen());
            const uint8_t* original = b.GetScanline(y);
            for (int32_t i = 0; i < a.GetRowLen(); ++i)
                ASSERT_EQ(inverted[size_t(i)], uint8_t(~original[i])) << "row " << y << " byte " << i;
        }
        InvertBitmapBits(a);
        EXPECT_TRUE(SameBitmapContent(a, b));

        // The last row differs in its last byte only; then a size differs.
        b.GetScanline(4)[b.GetRowLen() - 1] ^= 1;
        EXPECT_FALSE(SameBitmapContent(a, b));
        TQXBitmap c;
        ASSERT_TRUE(c.Allocate(37, 4, qx1g));
        EXPECT_FALSE(SameBitmapContent(a, c));
    }
}

TEST_F(BitmapRoutines, SameContentComparesBytesNotFormats)
{
    TQXBitmap grey, palette;
    ASSERT_TRUE(grey.Allocate(6, 3, qx8g));
    ASSERT_TRUE(palette.Allocate(6, 3, qx8p));
    FillPattern(grey, 9);
    FillPattern(palette, 9);
    EXPECT_TRUE(SameBitmapContent(grey, palette));
    TQXBitmap empty1, empty2;
    EXPECT_TRUE(SameBitmapContent(empty1, empty2));
}

} // namespace
