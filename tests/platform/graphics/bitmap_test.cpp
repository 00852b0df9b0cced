// TBitmap: row layout, size and format changes, palettes, BMP files.
#include "platform/bmp_codec.h"
#include "platform/graphics.h"
#include "platform/pixel_memory.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace plat;

namespace {

uint8_t* Row(TBitmap& b, int y) { return static_cast<uint8_t*>(b.ScanLine(y)); }

uint32_t U32(const std::string& s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8) |
           (static_cast<uint8_t>(s[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

std::string Save(TBitmap& b)
{
    TMemoryStream ms;
    b.SaveToStream(ms);
    return ms.DataString();
}

void Load(TBitmap& b, const std::string& bytes)
{
    TMemoryStream ms;
    ms.WriteBytes(bytes);
    ms.SetPosition(0);
    b.LoadFromStream(ms);
}

TEST(Bitmap, RowsAreBottomUpAndPaddedTo32Bits)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 4);
    EXPECT_EQ(b.RowStride(), 12);  // 9 bytes padded to 12
    for (int y = 0; y + 1 < 4; ++y) EXPECT_EQ(Row(b, y + 1), Row(b, y) - 12) << y;
    // Blue, green, red byte order; ScanLine(0) is the top row.
    b.Canvas().SetPixels(1, 0, clRed);
    b.Canvas().SetPixels(2, 3, clBlue);
    EXPECT_EQ(Row(b, 0)[3], 0);
    EXPECT_EQ(Row(b, 0)[4], 0);
    EXPECT_EQ(Row(b, 0)[5], 255);
    EXPECT_EQ(Row(b, 3)[6], 255);
    EXPECT_EQ(Row(b, 3)[8], 0);
    EXPECT_THROW(b.ScanLine(4), EInvalidGraphic);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphic);

    TBitmap one;
    one.SetPixelFormat(pf1bit);
    one.SetSize(33, 2);
    EXPECT_EQ(one.RowStride(), 8);
}

TEST(Bitmap, NewBitmapsAreWhiteAndOneBitIsBlackAndWhite)
{
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(8, 1);
    auto pal = b.PaletteEntries();
    ASSERT_EQ(pal.size(), 2u);
    EXPECT_EQ(pal[0].peRed + pal[0].peGreen + pal[0].peBlue, 0);
    EXPECT_EQ(pal[1].peRed + pal[1].peGreen + pal[1].peBlue, 3 * 255);
    EXPECT_EQ(Row(b, 0)[0], 0xFF);  // all white
    EXPECT_TRUE(b.Monochrome());
}

TEST(Bitmap, SizeChangesKeepTheOverlappingPixels)
{
    for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit, pf32bit}) {
        TBitmap b;
        b.SetPixelFormat(pf);
        b.SetSize(4, 3);
        b.Canvas().SetPixels(0, 0, clBlack);
        b.Canvas().SetPixels(3, 2, clBlack);
        b.Canvas().SetPixels(1, 1, clBlack);
        b.SetWidth(6);
        b.SetHeight(5);
        EXPECT_EQ(b.Canvas().Pixels(0, 0), clBlack) << pf;
        EXPECT_EQ(b.Canvas().Pixels(3, 2), clBlack) << pf;
        EXPECT_EQ(b.Canvas().Pixels(1, 1), clBlack) << pf;
        EXPECT_EQ(b.Canvas().Pixels(2, 1), clWhite) << pf;
        EXPECT_EQ(b.Canvas().Pixels(5, 4), clWhite) << pf;  // new area
        EXPECT_EQ(b.Canvas().Pixels(4, 0), clWhite) << pf;
        b.SetSize(2, 2);
        EXPECT_EQ(b.Width(), 2);
        EXPECT_EQ(b.Canvas().Pixels(0, 0), clBlack) << pf;
        EXPECT_EQ(b.Canvas().Pixels(1, 1), clBlack) << pf;
        EXPECT_EQ(b.PixelFormat(), pf);
    }
}

TEST(Bitmap, ThirtyTwoToTwentyFourKeepsBytesZeroToTwo)
{
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(2, 2);
    uint8_t* p = Row(b, 1);
    p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 40;
    p[4] = 1, p[5] = 2, p[6] = 3, p[7] = 200;
    b.SetPixelFormat(pf24bit);
    uint8_t* q = Row(b, 1);
    EXPECT_EQ(q[0], 10);
    EXPECT_EQ(q[1], 20);
    EXPECT_EQ(q[2], 30);
    EXPECT_EQ(q[3], 1);
    EXPECT_EQ(q[4], 2);
    EXPECT_EQ(q[5], 3);
}

TEST(Bitmap, PaletteSetBeforeSwitchingToOneBitSurvives)
{
    // An 8-bit bitmap with a two-entry palette (white, black) and indexes 0/1 becomes a 1-bit
    // bitmap with the same palette and the same indexes.
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(10, 2);
    b.SetPaletteEntries({PALETTEENTRY{255, 255, 255, 2}, PALETTEENTRY{0, 0, 0, 2}});
    for (int x = 0; x < 10; ++x) Row(b, 0)[x] = static_cast<uint8_t>(x & 1);
    for (int x = 0; x < 10; ++x) Row(b, 1)[x] = 1;
    b.SetPixelFormat(pf1bit);
    auto pal = b.PaletteEntries();
    ASSERT_EQ(pal.size(), 2u);
    EXPECT_EQ(pal[0].peRed, 255);
    EXPECT_EQ(pal[1].peRed, 0);
    EXPECT_EQ(Row(b, 0)[0], 0x55);
    EXPECT_EQ(Row(b, 0)[1] & 0xC0, 0x40);
    EXPECT_EQ(Row(b, 1)[0], 0xFF);

    // The same through a palette handle, which the bitmap then owns.
    TBitmap c;
    c.SetPixelFormat(pf8bit);
    c.SetSize(4, 1);
    LOGPALETTE lp;
    lp.palNumEntries = 2;
    lp.palPalEntry[0] = PALETTEENTRY{0, 0, 255, 0};
    lp.palPalEntry[1] = PALETTEENTRY{255, 255, 0, 0};
    c.SetPalette(CreatePalette(&lp));
    c.SetPixelFormat(pf1bit);
    EXPECT_EQ(c.PaletteEntries()[0].peBlue, 255);
    EXPECT_EQ(c.PaletteEntries()[1].peGreen, 255);
    PALETTEENTRY e[2];
    EXPECT_EQ(GetPaletteEntries(c.Palette(), 0, 2, e), 2u);
}

TEST(Bitmap, ColourTableSetThroughTheCanvasSurvivesResizing)
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 2);
    RGBQUAD ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    EXPECT_EQ(SetDIBColorTable(b.Canvas().Handle(), 0, 256, ramp), 256u);
    static_cast<uint8_t*>(b.ScanLine(0))[0] = 77;
    b.SetWidth(5);
    RGBQUAD back[256];
    EXPECT_EQ(GetDIBColorTable(b.Canvas().Handle(), 0, 256, back), 256u);
    EXPECT_EQ(back[77].rgbRed, 77);
    EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 77);
    EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[4], 255);  // new area white
}

TEST(Bitmap, ColourToPaletteConversionTakesTheNearestEntry)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 1);
    b.Canvas().SetPixels(0, 0, RGB(30, 30, 30));     // dark
    b.Canvas().SetPixels(1, 0, RGB(220, 220, 220));  // light
    b.Canvas().SetPixels(2, 0, RGB(250, 10, 10));    // red: nearer black than white
    b.SetPixelFormat(pf1bit);
    EXPECT_EQ(Row(b, 0)[0] & 0xE0, 0x40);
}

TEST(Bitmap, PremultipliedAlpha)
{
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(1, 1);
    uint8_t* p = Row(b, 0);
    p[0] = 200, p[1] = 100, p[2] = 0, p[3] = 128;
    b.SetAlphaFormat(afDefined);
    b.SetAlphaFormat(afPremultiplied);
    EXPECT_EQ(p[0], 100);  // 200 * 128 / 255 rounded
    EXPECT_EQ(p[1], 50);
    EXPECT_EQ(p[3], 128);
    // Drawn over white: premultiplied colour + white * (255 - a) / 255.
    TBitmap dst;
    dst.SetPixelFormat(pf24bit);
    dst.SetSize(1, 1);
    dst.Canvas().Draw(0, 0, &b);
    uint8_t* d = Row(dst, 0);
    EXPECT_NEAR(d[0], 100 + 127, 1);
    EXPECT_NEAR(d[1], 50 + 127, 1);
    EXPECT_NEAR(d[2], 127, 1);
}

TEST(Bitmap, AssignCopiesPixelsFormatAndPalette)
{
    TBitmap a;
    a.SetPixelFormat(pf8bit);
    a.SetSize(3, 2);
    a.SetPaletteEntries({PALETTEENTRY{1, 2, 3, 0}, PALETTEENTRY{4, 5, 6, 0}});
    Row(a, 1)[2] = 1;
    TBitmap b;
    b.Assign(&a);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(Row(b, 1)[2], 1);
    EXPECT_EQ(b.PaletteEntries().size(), 2u);
    EXPECT_NE(Row(b, 0), Row(a, 0));
}

// ---- BMP files ----

TEST(BmpFile, OneBitLayoutIsExact)
{
    TBitmap b;
    b.SetPixelFormat(pf1bit);
    b.SetSize(3, 2);
    Row(b, 0)[0] = 0xA0;  // top row: 1 0 1
    Row(b, 1)[0] = 0x40;  // bottom row: 0 1 0
    std::string s = Save(b);
    ASSERT_EQ(s.size(), 14u + 40u + 8u + 8u);
    EXPECT_EQ(s.substr(0, 2), "BM");
    EXPECT_EQ(U32(s, 2), s.size());
    EXPECT_EQ(U32(s, 6), 0u);
    EXPECT_EQ(U32(s, 10), 62u);
    EXPECT_EQ(U32(s, 14), 40u);
    EXPECT_EQ(U32(s, 18), 3u);
    EXPECT_EQ(U32(s, 22), 2u);  // positive: bottom-up
    EXPECT_EQ(U32(s, 26), 1u | (1u << 16));
    EXPECT_EQ(U32(s, 30), 0u);  // BI_RGB
    EXPECT_EQ(U32(s, 34), 8u);
    EXPECT_EQ(U32(s, 46), 0u);  // all 2 colours
    EXPECT_EQ(U32(s, 54), 0u);  // black
    EXPECT_EQ(U32(s, 58), 0x00FFFFFFu);
    EXPECT_EQ(static_cast<uint8_t>(s[62]), 0x40);  // bottom row first
    EXPECT_EQ(static_cast<uint8_t>(s[66]), 0xA0);
}

TEST(BmpFile, PaletteShorterThanTheDepthIsWrittenWithItsCount)
{
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(2, 1);
    b.SetPaletteEntries({PALETTEENTRY{255, 0, 0, 0}, PALETTEENTRY{0, 0, 255, 0}});
    Row(b, 0)[1] = 1;
    std::string s = Save(b);
    ASSERT_EQ(s.size(), 14u + 40u + 8u + 4u);
    EXPECT_EQ(U32(s, 10), 62u);
    EXPECT_EQ(U32(s, 46), 2u);
    EXPECT_EQ(U32(s, 54), 0x00FF0000u);  // red as B, G, R, 0
    EXPECT_EQ(static_cast<uint8_t>(s[63]), 1);
}

TEST(BmpFile, TwentyFourAndThirtyTwoBitRoundTrip)
{
    for (TPixelFormat pf : {pf24bit, pf32bit, pf8bit, pf4bit, pf1bit}) {
        TBitmap b;
        b.SetPixelFormat(pf);
        b.SetSize(5, 3);
        b.Canvas().SetPixels(0, 0, clBlack);
        b.Canvas().SetPixels(4, 2, clBlack);
        if (pf == pf32bit) Row(b, 1)[7] = 77;  // the fourth byte travels as it is
        std::string s = Save(b);
        int bits = pf == pf24bit ? 24 : pf == pf32bit ? 32 : pf == pf8bit ? 8 : pf == pf4bit ? 4 : 1;
        size_t stride = ((5 * bits + 31) / 32) * 4;
        size_t colours = bits <= 8 ? (size_t{1} << bits) : 0;
        EXPECT_EQ(s.size(), 54 + 4 * colours + 3 * stride) << bits;
        EXPECT_EQ(U32(s, 34), 3 * stride) << bits;
        TBitmap c;
        Load(c, s);
        EXPECT_EQ(c.Width(), 5);
        EXPECT_EQ(c.Height(), 3);
        EXPECT_EQ(c.PixelFormat(), pf);
        EXPECT_EQ(Save(c), s) << bits;
        if (pf == pf32bit) {
            EXPECT_EQ(Row(c, 1)[7], 77);
        }
    }
}

TEST(BmpFile, EmptyBitmapWritesNothingAndReadsBackEmpty)
{
    TBitmap b;
    EXPECT_TRUE(Save(b).empty());
    TBitmap c(3, 3);
    Load(c, "");
    EXPECT_TRUE(c.Empty());
}

// A hand-made file: headers given as fields.
std::string MakeFile(uint32_t headerSize, int32_t w, int32_t h, uint16_t bits, uint32_t comp,
                     const std::string& extraHeader, const std::string& palette, const std::string& pixels,
                     uint32_t clrUsed = 0)
{
    std::string ih;
    auto p32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto p16 = [](std::string& s, uint16_t v) {
        s.push_back(static_cast<char>(v));
        s.push_back(static_cast<char>(v >> 8));
    };
    p32(ih, headerSize);
    p32(ih, static_cast<uint32_t>(w));
    p32(ih, static_cast<uint32_t>(h));
    p16(ih, 1);
    p16(ih, bits);
    p32(ih, comp);
    p32(ih, static_cast<uint32_t>(pixels.size()));
    p32(ih, 0);
    p32(ih, 0);
    p32(ih, clrUsed);
    p32(ih, 0);
    ih += extraHeader;
    ih.resize(headerSize, '\0');
    std::string f = "BM";
    uint32_t off = 14 + static_cast<uint32_t>(ih.size() + palette.size());
    p32(f, off + static_cast<uint32_t>(pixels.size()));
    p32(f, 0);
    p32(f, off);
    return f + ih + palette + pixels;
}

TEST(BmpFile, ReadsTopDownBitfieldsV5AndRle)
{
    using std::string;
    // Top-down 24-bit, 1 x 2: top row red, bottom row blue.
    {
        string px = string("\x00\x00\xFF\x00", 4) + string("\xFF\x00\x00\x00", 4);
        TBitmap b;
        Load(b, MakeFile(40, 1, -2, 24, 0, "", "", px));
        EXPECT_EQ(b.Canvas().Pixels(0, 0), clRed);
        EXPECT_EQ(b.Canvas().Pixels(0, 1), clBlue);
        EXPECT_EQ(Row(b, 1), Row(b, 0) - b.RowStride());
    }
    // V5 header, 32-bit bit fields with alpha (red in the high byte order A R G B).
    {
        string masks;
        for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            for (int i = 0; i < 4; ++i) masks.push_back(static_cast<char>(m >> (8 * i)));
        string px("\x10\x20\x30\x80", 4);  // B G R A
        TBitmap b;
        Load(b, MakeFile(124, 1, 1, 32, 3, masks, "", px));
        EXPECT_EQ(b.PixelFormat(), pf32bit);
        EXPECT_EQ(Row(b, 0)[0], 0x10);
        EXPECT_EQ(Row(b, 0)[2], 0x30);
        EXPECT_EQ(Row(b, 0)[3], 0x80);
    }
    // Masks wider than 24 bits scale without overflow: a 30-bit red field at its maximum is 255.
    {
        string masks;
        for (uint32_t m : {0xFFFFFFFCu, 0x00000002u, 0x00000001u})
            for (int i = 0; i < 4; ++i) masks.push_back(static_cast<char>(m >> (8 * i)));
        TBitmap b;
        Load(b, MakeFile(40, 1, 1, 32, 3, "", masks, string("\xFC\xFF\xFF\xFF", 4)));
        EXPECT_EQ(Row(b, 0)[2], 0xFF);
        EXPECT_EQ(Row(b, 0)[0], 0);
    }
    // 16-bit 5-6-5 through BI_BITFIELDS after a 40-byte header.
    {
        string masks;
        for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
            for (int i = 0; i < 4; ++i) masks.push_back(static_cast<char>(m >> (8 * i)));
        string px("\xFF\xFF\x00\xF8", 4);  // white, red
        string f = MakeFile(40, 2, 1, 16, 3, "", masks, px);
        TBitmap b;
        Load(b, f);
        EXPECT_EQ(b.Canvas().Pixels(0, 0), clWhite);
        EXPECT_EQ(b.Canvas().Pixels(1, 0), clRed);
    }
    // RLE8: a run of 3 of index 1, an absolute run of 3 (1, 0, 1) padded, end of line, end.
    {
        string pal = string("\x00\x00\x00\x00", 4) + string("\xFF\xFF\xFF\x00", 4);
        string px("\x03\x01\x00\x03\x01\x00\x01\x00\x00\x00\x00\x01", 12);
        TBitmap b;
        Load(b, MakeFile(40, 6, 1, 8, 1, "", pal, px, 2));
        EXPECT_EQ(b.PixelFormat(), pf8bit);
        const uint8_t want[6] = {1, 1, 1, 1, 0, 1};
        for (int x = 0; x < 6; ++x) EXPECT_EQ(Row(b, 0)[x], want[x]) << x;
    }
    // Core header with three-byte palette entries, 1 bit.
    {
        string ih("\x0C\x00\x00\x00\x02\x00\x01\x00\x01\x00\x01\x00", 12);
        string pal("\x00\x00\xFF\xFF\xFF\xFF", 6);
        string f = "BM";
        uint32_t off = 14 + 12 + 6;
        for (uint32_t v : {off + 4, 0u, off})
            for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>(v >> (8 * i)));
        f += ih + pal + string("\x80\x00\x00\x00", 4);
        TBitmap b;
        Load(b, f);
        EXPECT_EQ(b.Canvas().Pixels(0, 0), clWhite);
        EXPECT_EQ(b.Canvas().Pixels(1, 0), clRed);
    }
}

TEST(BmpFile, DamagedFilesAreRefused)
{
    TBitmap good;
    good.SetPixelFormat(pf24bit);
    good.SetSize(4, 4);
    std::string s = Save(good);
    std::string truncated = s.substr(0, s.size() - 20);
    std::string hugeDims = MakeFile(40, 100000, 100000, 24, 0, "", "", std::string(16, '\0'));
    std::string badDepth = MakeFile(40, 1, 1, 7, 0, "", "", std::string(4, '\0'));
    std::string badComp = MakeFile(40, 1, 1, 24, 4, "", "", std::string(4, '\0'));  // embedded JPEG
    std::string notBmp = "XX" + s.substr(2);
    // A few bytes of run-length data must not claim a picture of hundreds of megabytes.
    std::string rleBomb = MakeFile(40, 16384, 16384, 8, 1, "", std::string(8, '\0'), std::string("\x00\x01", 2), 2);
    for (const std::string& f : {truncated, hugeDims, badDepth, badComp, notBmp, rleBomb}) {
        TBitmap b;
        EXPECT_THROW(Load(b, f), EInvalidGraphic);
    }
}

TEST(BmpFile, LoadReadsNoFurtherThanTheDeclaredSize)
{
    TBitmap a(2, 2);
    a.SetPixelFormat(pf24bit);
    std::string s = Save(a);
    TMemoryStream ms;
    ms.WriteBytes(s + "TAIL");
    ms.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(ms);
    EXPECT_EQ(ms.Position(), static_cast<int64_t>(s.size()));
}

TEST(BmpFile, ImageMagickReadsOurFiles)
{
    if (std::system("identify -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick identify not installed";
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
        struct {
            TPixelFormat pf;
        } c{pf};
        TBitmap b;
        b.SetPixelFormat(c.pf);
        b.SetSize(7, 5);
        b.Canvas().Brush().SetColor(clBlack);
        b.Canvas().FillRect(Rect(0, 0, 3, 5));
        if (c.pf != pf1bit) {
            b.Canvas().Brush().SetColor(clRed);
            b.Canvas().FillRect(Rect(3, 0, 5, 2));
        }
        std::string path = ::testing::TempDir() + "qs_bmp_" + std::to_string(c.pf) + ".bmp";
        {
            std::ofstream f(path, std::ios::binary);
            f << Save(b);
        }
        std::string cmd = "identify -format '%w %h %[pixel:p{0,4}] %[pixel:p{6,4}]' '" + path + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[512] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        std::string out(buf, n);
        // (0, 4), the bottom-left pixel, is black; (6, 4) white.
        EXPECT_EQ(out, "7 5 srgb(0,0,0) srgb(255,255,255)") << c.pf;
        if (c.pf != pf1bit) {
            std::string cmd2 = "identify -format '%[pixel:p{3,0}]' '" + path + "' 2>&1";
            FILE* q = popen(cmd2.c_str(), "r");
            char b2[256] = {};
            size_t m = fread(b2, 1, sizeof b2 - 1, q);
            pclose(q);
            std::string red(b2, m);
            EXPECT_EQ(red, "srgb(255,0,0)") << c.pf;
        }
        std::remove(path.c_str());
    }
}

}  // namespace

namespace {

TEST(Bitmap, ChangeCountGrowsWithLayoutAndColourTableChanges)
{
    TBitmap b;
    uint64_t seen = b.ChangeCount();
    auto changed = [&] {
        const uint64_t now = b.ChangeCount();
        const bool grew = now > seen;
        seen = now;
        return grew;
    };
    b.SetPixelFormat(pf24bit);
    EXPECT_TRUE(changed());
    b.SetSize(4, 3);
    EXPECT_TRUE(changed());
    b.ScanLine(0);
    static_cast<uint8_t*>(b.ScanLine(1))[0] = 7;
    EXPECT_FALSE(changed());  // pixels written in place
    b.SetWidth(5);
    EXPECT_TRUE(changed());
    b.SetPixelFormat(pf8bit);
    EXPECT_TRUE(changed());
    RGBQUAD grey[2] = {{9, 9, 9, 0}, {8, 8, 8, 0}};
    EXPECT_EQ(SetDIBColorTable(b.Canvas().Handle(), 0, 2, grey), 2u);
    EXPECT_TRUE(changed());
    b.SetHeight(6);  // the colour-table changes of the DIB that went still count
    EXPECT_TRUE(changed());
    TBitmap other(2, 2);
    b.Assign(&other);
    EXPECT_TRUE(changed());
    b.SetSize(0, 0);
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed());
}

}  // namespace

namespace {

// Large pixel blocks are reused across bitmaps without being cleared: a bitmap made after a
// bigger one was filled with garbage and freed must write exactly the file it writes alone, in
// every depth, for a new bitmap and for one grown from a drawn smaller one (row padding, the
// unused bits of the last byte, white new area).
TEST(Bitmap, ReusedPixelMemoryLeaksNothingOfAnEarlierPicture)
{
    struct Case { TPixelFormat format; int bits; } cases[] = {
        {pf1bit, 1}, {pf4bit, 4}, {pf8bit, 8}, {pf24bit, 24}, {pf32bit, 32}, {pf16bit, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // An odd width (padding and, below 8 bits, unused bits) and over a megabyte of pixels.
        const int width = 1009;
        const int height = static_cast<int>((int64_t{12} << 20) / (int64_t{width} * c.bits));
        auto make = [&](bool grown) {
            TBitmap b;
            b.SetPixelFormat(c.format);
            if (grown) {
                b.SetSize(width - 7, height - 9);
                b.Canvas().Brush().SetColor(clRed);
                b.Canvas().FillRect(TRect{3, 2, 40, 30});
            }
            b.SetSize(width, height);
            return Save(b);
        };
        auto poison = [&] {
            TBitmap big;
            big.SetPixelFormat(c.format);
            big.SetSize(width + 64, height + height / 3);
            for (int y = 0; y < big.Height(); ++y) std::memset(Row(big, y), 0xA5, static_cast<size_t>(big.RowStride()));
        };
        for (bool grown : {false, true}) {
            FlushPixelCache();
            const std::string alone = make(grown);
            ASSERT_GT(alone.size(), kMinCachedPixels);
            FlushPixelCache();  // so that the next bitmap gets the poisoned block, not its own
            poison();
            EXPECT_EQ(make(grown), alone) << (grown ? "grown" : "new");
        }
    }
}

// A bitmap whose pixels live in its BMP file's bytes hands over exactly what SaveToStream writes,
// however it was drawn on, and is empty afterwards; once its layout changed (size, depth, a
// shorter colour table) it hands over nothing and keeps its pixels.
TEST(Bitmap, ReleasedBMPFileIsWhatSaveToStreamWrites)
{
    struct Case {
        const char* name;
        TPixelFormat format;
        void (*change)(TBitmap&);  // after the pixels are written; nullptr: none
        bool moves;
    } cases[] = {
        {"1 bit", pf1bit, nullptr, true},
        {"4 bits", pf4bit, nullptr, true},
        {"8 bits", pf8bit, nullptr, true},
        {"24 bits", pf24bit, nullptr, true},
        {"32 bits", pf32bit, nullptr, true},
        {"16 bits (written as 24)", pf16bit, nullptr, false},
        {"8 bits, colour table cut to 2 entries", pf8bit,
         [](TBitmap& b) { b.SetPaletteEntries({{0, 0, 0, 0}, {255, 255, 255, 0}}); }, false},
        {"24 bits, then wider", pf24bit, [](TBitmap& b) { b.SetWidth(b.Width() + 5); }, false},
        {"24 bits, then 32", pf24bit, [](TBitmap& b) { b.SetPixelFormat(pf32bit); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b;
        b.SetPixelFormat(c.format);
        b.AllocateBMPFile(37, 11);  // odd width: padded rows and unused bits
        ASSERT_EQ(b.Width(), 37);
        ASSERT_EQ(b.Height(), 11);
        ASSERT_EQ(b.PixelFormat(), c.format);
        // Every pixel is written; rows end in at most 3 bytes past the last whole pixel byte.
        for (int y = 0; y < b.Height(); ++y) {
            for (int i = b.RowStride() - 4; i < b.RowStride(); ++i) Row(b, y)[i] = 0;
            for (int i = 0; i < b.RowStride() - 4; ++i) Row(b, y)[i] = uint8_t(i * 7 + y);
        }
        b.Canvas().Brush().SetColor(clRed);
        b.Canvas().FillRect(TRect{3, 2, 20, 9});
        if (c.change) c.change(b);
        const std::string saved = Save(b);
        ASSERT_FALSE(saved.empty());
        const TLargeBytes file = b.ReleaseBMPFile();
        if (c.moves) {
            EXPECT_TRUE(file.View() == saved);
            EXPECT_TRUE(b.Empty());
            EXPECT_EQ(b.Width(), 0);
            EXPECT_TRUE(b.ReleaseBMPFile().Empty());
        } else {
            EXPECT_TRUE(file.Empty());
            EXPECT_TRUE(Save(b) == saved);
        }
    }
    // Only the padding of a new file's rows is set: zero, as a BMP file carries it.
    TBitmap padded;
    padded.SetPixelFormat(pf24bit);
    padded.AllocateBMPFile(5, 3);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(Row(padded, y)[15], 0) << y;
    // A bitmap sized the ordinary way has no file to hand over; sizes of 0 give an empty bitmap.
    TBitmap plain;
    plain.SetPixelFormat(pf24bit);
    plain.SetSize(5, 3);
    EXPECT_TRUE(plain.ReleaseBMPFile().Empty());
    EXPECT_FALSE(plain.Empty());
    plain.AllocateBMPFile(0, 4);
    EXPECT_TRUE(plain.Empty());
}

}  // namespace
