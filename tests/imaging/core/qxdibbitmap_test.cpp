// DIB-section and work bitmaps: allocation rules, bottom-up rows, the 1-bit colour table and
// failed allocations that must not leave sizes without pixels.
#include "imaging/core/qxdibbitmap.h"

#include <gtest/gtest.h>

using namespace imaging;

TEST(QXDibbitmap, AllocatesOnlyOneAndTwentyFourBitsAndKeepsTheDibOnRefusal)
{
    TQXDibbitmap dib;
    EXPECT_FALSE(dib.Allocate(4, 4, qx8g));
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.DC(), nullptr);

    ASSERT_TRUE(dib.Allocate(5, 3, qx24RGB));
    EXPECT_EQ(dib.GetPixelFormat(), qx24RGB);
    EXPECT_EQ(dib.GetRowLen(), 16);
    dib.GetScanline(0)[0] = 7;
    // Refused sizes keep the DIB and its pixels.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-4, 3}, {3, -4}}) {
        EXPECT_FALSE(dib.AllocateBits(w, h, 24)) << w << " x " << h;
        EXPECT_EQ(dib.GetWidth(), 5);
        EXPECT_EQ(dib.GetScanline(0)[0], 7);
    }
    EXPECT_FALSE(dib.Allocate(5, 3, qx8p));
    EXPECT_EQ(dib.GetPixelFormat(), qx24RGB);
}

TEST(QXDibbitmap, RowsAreBottomUpAndPlatformDrawingLandsInThem)
{
    TQXDibbitmap dib;
    ASSERT_TRUE(dib.AllocateBits(3, 2, 24));
    plat::SetPixel(dib.DC(), 1, 0, plat::RGB(10, 20, 30));
    EXPECT_EQ(dib.GetScanline(0), dib.Bits() + dib.GetRowLen());
    const uint8_t* p = dib.GetScanline(0) + 3;
    EXPECT_EQ(p[0], 30);  // blue, green, red
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
}

TEST(QXDibbitmap, OneBitDibShowsZeroBlackAndOneWhite)
{
    TQXDibbitmap dib;
    ASSERT_TRUE(dib.Allocate(9, 2, qx1g));
    EXPECT_EQ(dib.GetPixelFormat(), qx1g);
    EXPECT_EQ(dib.GetRowLen(), 4);
    plat::SetPixel(dib.DC(), 8, 1, plat::RGB(255, 255, 255));
    EXPECT_EQ(dib.GetScanline(1)[1], 0x80);
    EXPECT_EQ(dib.GetScanline(0)[1], 0x00);
    dib.GetScanline(0)[0] = 0x80;
    EXPECT_EQ(plat::GetPixel(dib.DC(), 0, 0), plat::RGB(255, 255, 255));
    EXPECT_EQ(plat::GetPixel(dib.DC(), 1, 0), plat::RGB(0, 0, 0));
    TQXRGB c{1, 2, 3};
    dib.GetPaletteColor(1, c);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    EXPECT_EQ(dib.GetPalette(), nullptr);
}

TEST(QXDibbitmap, AssignCopiesAnotherDibOnlyWhenItsDibCanBeHad)
{
    TQXDibbitmap a, b;
    ASSERT_TRUE(a.AllocateBits(2, 2, 24));
    a.GetScanline(1)[5] = 99;
    b.Assign(&a);
    EXPECT_EQ(b.GetWidth(), 2);
    EXPECT_EQ(b.GetBitCount(), 24);
    EXPECT_EQ(b.GetScanline(1)[5], 99);

    // An empty source is refused; b keeps what it has.
    TQXDibbitmap empty;
    b.Assign(&empty);
    EXPECT_EQ(b.GetScanline(1)[5], 99);

    // A DIB too large for the platform fails after the old one is freed: b ends empty, with no
    // sizes left over for a copy to write into.
    EXPECT_FALSE(b.AllocateBits(100000, 100000, 24));
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetHeight(), 0);
    EXPECT_EQ(b.GetRowLen(), 0);
    EXPECT_EQ(b.Bits(), nullptr);
    EXPECT_EQ(b.DC(), nullptr);
}

TEST(QXWorkBitmap, AllocatesOnlyPositiveSizesAndKeepsItsBlockForUnchangedArguments)
{
    TQXWorkBitmap none(0, 10, 24);
    EXPECT_EQ(none.Bits(), nullptr);
    EXPECT_EQ(none.Width(), 0);

    TQXWorkBitmap w(3, 2, 24);
    ASSERT_NE(w.Bits(), nullptr);
    EXPECT_EQ(w.RowLen(), 12);
    EXPECT_EQ(w.GetScanline(0), w.Bits() + 12);
    EXPECT_EQ(w.GetScanline(1)[0], 0);
    w.GetScanline(1)[0] = 42;
    uint8_t* block = w.Bits();
    EXPECT_TRUE(w.Allocate(3, 2, 24));
    EXPECT_EQ(w.Bits(), block);
    EXPECT_EQ(w.GetScanline(1)[0], 42);

    ASSERT_TRUE(w.Allocate(4, 2, 8));
    EXPECT_EQ(w.RowLen(), 4);
    EXPECT_EQ(w.BitsPerPixel(), 8);
}

TEST(QXWorkBitmap, EndsWithZeroSizesWhenItsBlockCannotBeHad)
{
    TQXWorkBitmap w(3, 2, 24);
    for (auto [width, height, bpp] : {std::tuple{-1, 5, 8}, {5, 0, 8}, {2000000000, 2000000, 32}}) {
        EXPECT_FALSE(w.Allocate(width, height, bpp));
        EXPECT_EQ(w.Bits(), nullptr);
        EXPECT_EQ(w.Width(), 0);
        EXPECT_EQ(w.Height(), 0);
        EXPECT_EQ(w.RowLen(), 0);
        EXPECT_TRUE(w.Allocate(3, 2, 24));
    }
}
