// The platform-bitmap store: keeping in step with a TBitmap changed behind the engine's back,
// and views of a caller's TBitmap.
#include "imaging/core/qxbitmap.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxkutils_tbitmap.h"

#include "platform/graphics.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;

void SetRamp(plat::TBitmap& b, bool grey)
{
    std::vector<plat::PALETTEENTRY> entries(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        entries[size_t(i)] = plat::PALETTEENTRY{v, v, grey ? v : uint8_t(255 - v), 0};
    }
    b.SetPaletteEntries(entries);
}

TEST(BitmapTBitmapStore, GettersFollowChangesOfThePlatformBitmap)
{
    TQXBitmap b(6, 4, qx24RGB);
    plat::TBitmap* t = b.GetTBitmap();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(b.Location(), qxTBitmap);
    uint8_t* row0 = b.GetScanline(0);
    EXPECT_EQ(row0, t->ScanLine(0));
    EXPECT_EQ(b.GetScanline(3), t->ScanLine(3));

    t->SetSize(9, 5);  // new pixels: the row table is rebuilt
    EXPECT_EQ(b.GetWidth(), 9);
    EXPECT_EQ(b.GetHeight(), 5);
    EXPECT_EQ(b.GetRowLen(), 28);
    EXPECT_EQ(b.GetScanline(4), t->ScanLine(4));

    t->SetPixelFormat(plat::pf8bit);
    SetRamp(*t, true);
    EXPECT_EQ(b.GetPixelFormat(), qx8g);
    SetRamp(*t, false);
    EXPECT_EQ(b.GetPixelFormat(), qx8p);
    TQXRGB c{};
    b.GetPaletteColor(10, c);
    EXPECT_EQ(c.r, 10);
    EXPECT_EQ(c.b, 245);
    EXPECT_EQ(b.GetPaletteLen(), 256);

    // Palette writes of the engine reach the platform bitmap.
    b.SetPaletteColor(10, 0x010203);
    EXPECT_EQ(t->PaletteEntries()[10].peRed, 1);
    EXPECT_EQ(t->PaletteEntries()[10].peBlue, 3);

    t->SetPixelFormat(plat::pf32bit);
    EXPECT_EQ(b.GetPixelFormat(), qx32RGB);
    EXPECT_EQ(b.GetPalette(), nullptr);
    t->SetPixelFormat(plat::pf1bit);
    EXPECT_EQ(b.GetPixelFormat(), qx1g);
    EXPECT_EQ(b.GetBitCount(), 1);
}

TEST(BitmapTBitmapStore, CanvasDrawingLandsOnTheEngineRows)
{
    TQXBitmap b(7, 5, qx24RGB);
    b.SetPixel24(6, 4, TQXRGB{9, 8, 7});
    plat::TCanvas* canvas = b.GetCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(b.Location(), qxTBitmap);
    canvas->SetPixels(2, 1, plat::clRed);
    EXPECT_EQ(b.GetPixel24(2, 1).r, 255);
    EXPECT_EQ(b.GetPixel24(2, 3).r, 0);
    EXPECT_EQ(canvas->Pixels(6, 4), plat::TColor(0x090807));  // moved the right way up; TColor: red low
}

// Rows of 4, 15 and 16 bits (and the device format) are not 24-bit rows: the platform bitmap is
// switched to 24 bits before the engine reads them.
TEST(BitmapTBitmapStore, PlatformFormatsWithoutAnEngineFormatBecomeTwentyFourBit)
{
    for (plat::TPixelFormat pf : {plat::pf4bit, plat::pf15bit, plat::pf16bit, plat::pfDevice}) {
        SCOPED_TRACE(int(pf));
        for (bool encapsulate : {true, false}) {
            plat::TBitmap t;
            t.SetPixelFormat(pf);
            t.SetSize(5, 3);
            t.Canvas().SetPixels(4, 2, plat::clRed);
            TQXBitmap b;
            if (encapsulate) {
                b.EncapsulateTBitmap(&t, true);
            } else {
                ASSERT_TRUE(b.Allocate(2, 2, qx24RGB));
                ASSERT_EQ(b.GetTBitmap(), b.GetTBitmap());
                b.EncapsulateTBitmap(&t, false);  // no FreeFirst: the owned platform bitmap goes anyway
            }
            EXPECT_EQ(t.PixelFormat(), plat::pf24bit);
            EXPECT_EQ(b.GetPixelFormat(), qx24RGB);
            EXPECT_EQ(b.GetRowLen(), 16);
            const TQXRGB red = b.GetPixel24(4, 2);
            EXPECT_EQ(red.r, 255);
            EXPECT_EQ(red.g, 0);
            EXPECT_EQ(red.b, 0);
            EXPECT_TRUE(b.TBitmapNotOwned());
        }
    }
}

TEST(BitmapTBitmapStore, ABorrowedPlatformBitmapOutlivesTheView)
{
    plat::TBitmap t;
    t.SetPixelFormat(plat::pf8bit);
    t.SetSize(4, 4);
    SetRamp(t, true);
    {
        TQXBitmap b;
        b.EncapsulateTBitmap(&t, true);
        EXPECT_EQ(b.GetPixelFormat(), qx8g);
        b.SetPixel8(1, 1, 77);
        // Allocate resizes the caller's bitmap in place.
        ASSERT_TRUE(b.Allocate(7, 2, qx8g));
        EXPECT_EQ(t.Width(), 7);
        EXPECT_EQ(b.GetScanline(1), t.ScanLine(1));
        b.FreeImage(true);
        EXPECT_FALSE(b.TBitmapNotOwned());
    }
    EXPECT_EQ(t.Width(), 7);  // still the caller's, still alive
    EXPECT_TRUE(IsGrayPaletteTBitmap(t));
}

TEST(BitmapTBitmapStore, PaletteHelpersOfEightBitPlatformBitmaps)
{
    plat::TBitmap t;
    t.SetPixelFormat(plat::pf8bit);
    t.SetSize(2, 2);
    SetRamp(t, false);
    EXPECT_FALSE(IsGrayPaletteTBitmap(t));
    SetGrayPaletteTBitmap(t);
    EXPECT_TRUE(IsGrayPaletteTBitmap(t));
    SetRamp(t, false);
    TQXBitmap p(2, 2, qx8p), g(2, 2, qx8g);
    CopyTBitmapPalette(t, p);
    TQXRGB c{};
    p.GetPaletteColor(0, c);
    EXPECT_EQ(c.b, 255);
    CopyTBitmapPalette(t, g);  // not qx8p: nothing
    EXPECT_EQ(g.GetPalette(), nullptr);
}

TEST(BitmapPalette, EntriesOutsideThePaletteAreLeftAlone)
{
    TQXBitmap b(2, 2, qx8p);
    b.SetPaletteColor(0, 0x00FF8001);
    TQXRGB c{1, 2, 3};
    b.GetPaletteColor(-1, c);
    b.GetPaletteColor(256, c);
    EXPECT_EQ(c.b, 1);
    b.SetPaletteColor(256, 0);
    b.GetPaletteColor(0, c);
    EXPECT_EQ(c.b, 0x01);
    EXPECT_EQ(c.g, 0x80);
    EXPECT_EQ(c.r, 0xFF);

    TQXBitmap target(2, 2, qx8p), none(2, 2, qx24RGB);
    target.SetPaletteUsed(16);
    none.CopyPaletteTo(&target);  // a source without a palette takes the target's away
    EXPECT_EQ(target.GetPalette(), nullptr);
    EXPECT_EQ(target.PaletteUsed(), 256);
    b.SetPaletteUsed(4);
    b.CopyPaletteTo(&target);
    EXPECT_EQ(target.GetPaletteLen(), 256);
    EXPECT_EQ(target.PaletteUsed(), 4);
    target.GetPaletteColor(0, c);
    EXPECT_EQ(c.r, 0xFF);
}

TEST(BitmapPixels, AccessorsReadWhatTheyWroteAndClearFullBelowTheTop)
{
    TQXBitmap g16(3, 2, qx16g), f(3, 2, qx32f), rgb(3, 2, qx24RGB), w(3, 2, qxRGB48), k(3, 2, qxCMYK);
    g16.SetPixel16(2, 1, 0xBEEF);
    EXPECT_EQ(g16.GetPixel16(2, 1), 0xBEEF);
    EXPECT_EQ(g16.GetScanline(1)[4], 0xEF);  // little-endian
    f.SetPixelFloat(1, 0, 0.25f);
    EXPECT_EQ(f.GetPixelFloat(1, 0), 0.25f);
    rgb.SetPixel24(2, 0, TQXRGB{1, 2, 3});
    EXPECT_EQ(rgb.GetRGBPixelPtr(2, 0)->r, 3);
    EXPECT_EQ(rgb.GetScanline(0)[6], 1);  // blue first
    w.SetPixel48(0, 1, TQXRGB48{1, 2, 0xFFFF});
    EXPECT_EQ(w.GetPixel48(0, 1).b, 0xFFFF);
    k.SetPixel32(1, 1, 0x11223344);
    EXPECT_EQ(k.GetPixel32(1, 1), 0x11223344u);
    EXPECT_FALSE(k.Full());
    EXPECT_EQ(TQXBitmap().UserValue(), 0);
}

}  // namespace
