#include "imaging/core/qxbitmap.h"

#include "bitmap_stores.h"
#include "imaging/core/qxdibbitmap.h"
#include "imaging/core/qxkutils_memory.h"
#include "imaging/io/color_conversion.h"
#include "imaging/proc/proc_routines.h"
#include "platform/graphics.h"
#include "platform/streams.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;
using namespace imagingtest;

class Copying : public StorageTest {};

std::vector<uint8_t> Repeat(std::vector<uint8_t> pixel, int n)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

std::vector<uint8_t> FloatBytes(float f)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

// A qx8g bitmap whose pixel (x, y) is 1 + x + 16 y.
void WriteIndexGrid(TQXBitmap& b)
{
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) b.SetPixel8(x, y, uint8_t(1 + x + 16 * y));
}

// The image fails to get storage anywhere.
void RefuseAllStorage()
{
    BitmapFileFallback = false;
    AllocationFaults().Block = [](uint64_t) { return true; };
    AllocationFaults().Segment = [](uint64_t) { return true; };
}

TEST_F(Copying, FillWritesTheFormatsValueAndSetsFull)
{
    // The CMYK rows below are the plain formula's.
    ColorManagementEnabled = false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        TQXPixelFormat format;
        double value;
        std::vector<uint8_t> pixel;  // every pixel's bytes (qx1g: every row byte)
        bool full;
    } cases[] = {
        {"bits clear", qx1g, 0, {0}, false},
        {"bits set by any non-zero", qx1g, 5, {255}, true},
        {"grey opaque", qx8g, 255, {255}, true},
        {"grey keeps the low byte", qx8g, 300, {44}, false},
        {"grey from NaN", qx8g, nan, {0}, false},
        {"grey from a huge value saturates", qx8g, 1e300, {255}, false},
        {"word", qx16g, 65535, {255, 255}, true},
        {"red TColor", qx24RGB, 0x0000FF, {0, 0, 255}, false},
        {"white TColor", qx24RGB, 0xFFFFFF, {255, 255, 255}, true},
        {"float keeps fractions", qx32f, 0.5, FloatBytes(0.5f), false},
        {"float one", qx32f, 1.0, FloatBytes(1.0f), true},
        {"float beyond float range", qx32f, 1e300, FloatBytes(std::numeric_limits<float>::infinity()), false},
        {"green in 16-bit words", qxRGB48, 0x00FF00, {0, 0, 255, 255, 0, 0}, false},
        {"white, fourth byte kept", qx32RGB, 0xFFFFFF, {255, 255, 255, 0x11}, true},
        {"CMYK white stores no ink", qxCMYK, 0xFFFFFF, {255, 255, 255, 255}, true},
        {"CMYK red", qxCMYK, 0x0000FF, {255, 0, 0, 255}, false},
        {"Lab red", qxCIELab, 0x0000FF, {135, 80, 67}, false},
    };
    for (TQXLocation location : kLocations) {
        for (const Case& c : cases) {
            if (location == qxTBitmap && !TBitmapHolds(c.format)) continue;
            SCOPED_TRACE(LocationName(location) + " " + c.name);
            TQXBitmap b;
            AllocateAt(b, location, 3, 2, c.format);
            if (c.format == qx32RGB)
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < 3; ++x) b.SetPixel32(x, y, 0x11000000);
            b.Fill(c.value);
            EXPECT_EQ(b.Full(), c.full);
            const int n = c.format == qx1g ? 2 : 6;
            EXPECT_EQ(PixelBytes(b), Repeat(c.pixel, n));
        }
    }
    ColorManagementEnabled = true;
    TQXBitmap none;
    none.Fill(255);
    EXPECT_FALSE(none.Full());
}

TEST_F(Copying, FillRectClipsDropsFractionsAndLeavesFull)
{
    TQXBitmap f(3, 1, qx32f);
    f.Fill(1.0);
    f.FillRect(1, -5, 9, 7, 0.5);
    EXPECT_TRUE(f.Full());
    EXPECT_EQ(f.GetPixelFloat(0, 0), 1.0f);
    EXPECT_EQ(f.GetPixelFloat(1, 0), 0.0f);
    EXPECT_EQ(f.GetPixelFloat(2, 0), 0.0f);

    for (TQXLocation location : kLocations) {
        SCOPED_TRACE(LocationName(location));
        TQXBitmap b;
        AllocateAt(b, location, 10, 3, qx1g);
        b.Fill(0);
        b.FillRect(3, 1, 11, 1, 1);
        b.FillRect(5, 0, 4, 2, 1);  // right < left: nothing
        b.FillRect(0, 2, 2, 1, 1);  // bottom < top: nothing
        EXPECT_EQ(PixelBytes(b), (std::vector<uint8_t>{0, 0, 0x1F, 0xC0, 0, 0}));
    }
}

TEST_F(Copying, CopyRectClipsToBothBitmaps)
{
    struct Case {
        const char* name;
        int32_t srcX, srcY, dstX, dstY, w, h;
        std::vector<int> row0, row1;  // destination columns 0..11, 0 untouched
    } cases[] = {
        {"inside", 1, 0, 2, 1, 3, 1, {0}, {0, 0, 2, 3, 4}},
        {"negative destination corner cuts the source", 0, 0, -3, 0, 10, 1, {4, 5, 6, 7, 8, 9, 10}, {0}},
        {"destination corner past the edge writes its last column", 0, 1, 40, 0, 5, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17}, {0}},
        {"extent cut at the source's bottom", 2, 1, 0, 0, 1, 9, {19}, {0}},
        {"zero extent", 0, 0, 0, 0, 0, 2, {0}, {0}},
    };
    for (TQXLocation from : kLocations) {
        for (TQXLocation to : kLocations) {
            for (const Case& c : cases) {
                SCOPED_TRACE(LocationName(from) + " to " + LocationName(to) + ": " + c.name);
                TQXBitmap src, dst;
                AllocateAt(src, from, 12, 2, qx8g);
                AllocateAt(dst, to, 12, 2, qx8g);
                WriteIndexGrid(src);
                dst.Fill(0);
                src.CopyRectTo(dst, c.srcX, c.srcY, c.dstX, c.dstY, c.w, c.h);
                std::vector<uint8_t> want(24, 0);
                for (size_t i = 0; i < c.row0.size(); ++i) want[i] = uint8_t(c.row0[i]);
                for (size_t i = 0; i < c.row1.size(); ++i) want[12 + i] = uint8_t(c.row1[i]);
                EXPECT_EQ(PixelBytes(dst), want);
            }
        }
    }
}

TEST_F(Copying, CopyRectBetweenFormats)
{
    // Four bytes per qx32RGB pixel.
    TQXBitmap a(3, 1, qx32RGB), b(3, 1, qx32RGB);
    a.SetPixel32(1, 0, 0x44332211);
    a.SetPixel32(2, 0, 0x88776655);
    b.Fill(0);
    a.CopyRectTo(b, 1, 0, 0, 0, 2, 1);
    EXPECT_EQ(b.GetPixel32(0, 0), 0x44332211u);
    EXPECT_EQ(b.GetPixel32(1, 0), 0x88776655u);

    // Bits at other bit offsets, the destination's other bits kept.
    TQXBitmap bits(16, 1, qx1g), target(16, 1, qx1g);
    bits.Fill(0);
    bits.GetScanline(0)[0] = 0xB4;  // 1011 0100
    target.Fill(1);
    bits.CopyRectTo(target, 0, 0, 5, 0, 6, 1);  // 101101 at bits 5..10
    EXPECT_EQ(PixelBytes(target), (std::vector<uint8_t>{0xFD, 0xBF}));

    // Bits into 24-bit pixels: white and black.
    TQXBitmap rgb(3, 1, qx24RGB);
    rgb.Fill(0x0000FF);
    bits.CopyRectTo(rgb, 1, 0, 1, 0, 2, 1);
    EXPECT_EQ(PixelBytes(rgb), (std::vector<uint8_t>{0, 0, 255, 0, 0, 0, 255, 255, 255}));

    // Other pairs copy nothing, and empty bitmaps on either side copy nothing.
    TQXBitmap grey(3, 1, qx8g), empty;
    grey.Fill(9);
    grey.CopyRectTo(rgb, 0, 0, 0, 0, 3, 1);
    EXPECT_EQ(rgb.GetPixel24(0, 0).r, 255);
    grey.CopyRectTo(empty, 0, 0, 0, 0, 3, 1);
    empty.CopyRectTo(grey, 0, 0, 0, 0, 3, 1);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(PixelBytes(grey), std::vector<uint8_t>(3, 9));
}

TEST_F(Copying, MoveRectWithinOneBitmapHandlesOverlap)
{
    for (TQXLocation location : kLocations) {
        SCOPED_TRACE(LocationName(location));
        TQXBitmap b;
        AllocateAt(b, location, 4, 4, qx8g);
        WriteIndexGrid(b);
        // The top-left 3 x 3 one step down and right; the vacated L filled with 0, the rest kept.
        b.MoveRect(0, 0, 2, 2, 1, 1, 0, true);
        const std::vector<uint8_t> want = {0, 0, 0, 4,  //
                                           0, 1, 2, 3,  //
                                           0, 17, 18, 19,  //
                                           49, 33, 34, 35};
        EXPECT_EQ(PixelBytes(b), want);
    }
}

TEST_F(Copying, ResizeCanvasPlacesTheImageAndFillsTheRest)
{
    struct Case {
        const char* name;
        int32_t w0, h0, w1, h1;
        uint8_t hAlign, vAlign;
        int32_t oldX, oldY;  // where the old pixel (0, 0) lands; negative: cut away
        int32_t keptX, keptY;  // which old pixel lands at (0, 0) when shrinking
    } cases[] = {
        {"grow centred", 10, 4, 20, 4, 1, 0, 5, 0, -1, -1},
        {"grow right and bottom", 4, 4, 6, 7, 2, 2, 2, 3, -1, -1},
        {"shrink keeping the right half", 20, 2, 10, 2, 2, 0, -1, -1, 10, 0},
        {"shrink centred vertically", 4, 10, 4, 4, 0, 1, -1, -1, 0, 3},
    };
    for (TQXLocation location : kLocations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(LocationName(location) + " " + c.name);
            TQXBitmap b;
            AllocateAt(b, location, c.w0, c.h0, qx24RGB);
            for (int32_t y = 0; y < c.h0; ++y)
                for (int32_t x = 0; x < c.w0; ++x) b.SetPixel24(x, y, TQXRGB{uint8_t(x), uint8_t(y), 1});
            b.GetAlphaChannel()->Fill(200);
            b.ResizeCanvas(c.w1, c.h1, 0xFFFFFF, 7, c.hAlign, c.vAlign);
            ASSERT_EQ(b.GetWidth(), c.w1);
            ASSERT_EQ(b.GetHeight(), c.h1);
            ASSERT_EQ(b.GetAlphaChannel()->GetWidth(), c.w1);
            ASSERT_EQ(b.GetAlphaChannel()->GetHeight(), c.h1);
            for (int32_t y = 0; y < c.h1; ++y) {
                for (int32_t x = 0; x < c.w1; ++x) {
                    const TQXRGB p = b.GetPixel24(x, y);
                    const uint8_t a = b.GetAlphaChannel()->GetPixel8(x, y);
                    int32_t ox = x - c.oldX, oy = y - c.oldY;
                    if (c.oldX < 0) ox = x + c.keptX, oy = y + c.keptY;
                    const bool inside = ox >= 0 && oy >= 0 && ox < c.w0 && oy < c.h0;
                    if (inside) {
                        ASSERT_TRUE(p.b == ox && p.g == oy && p.r == 1 && a == 200) << x << "," << y;
                    } else {
                        ASSERT_TRUE(p.b == 255 && p.g == 255 && p.r == 255 && a == 7) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(Copying, ResizeCanvasOfAnEmptyBitmapWritesNothing)
{
    TQXBitmap empty;
    empty.ResizeCanvas(4, 3, 0xFFFFFF, 0, 1, 1);
    EXPECT_TRUE(empty.IsEmpty());
    TQXBitmap b(4, 4, qx8g);
    b.Fill(3);
    b.ResizeCanvas(0, 0, 9, 0, 1, 1);
    EXPECT_TRUE(b.IsEmpty());
}

TEST_F(Copying, SetWidthKeepsPaletteAndAlphaAndEndsEmptyWithoutStorage)
{
    TQXBitmap p(4, 2, qx8p);
    p.SetPaletteColor(3, 0x123456);
    WriteIndexGrid(p);
    p.GetAlphaChannel()->SetPixel8(1, 1, 9);
    p.SetWidth(2);
    p.SetHeight(3);
    EXPECT_EQ(p.GetWidth(), 2);
    EXPECT_EQ(p.GetHeight(), 3);
    TQXRGB c{};
    p.GetPaletteColor(3, c);
    EXPECT_EQ(c.r, 0x12);
    EXPECT_EQ(p.GetPixel8(1, 1), 18);
    EXPECT_EQ(p.GetAlphaChannel()->GetWidth(), 2);
    EXPECT_EQ(p.GetAlphaChannel()->GetPixel8(1, 1), 9);

    // No storage for the new size: nothing is copied and the bitmap ends 0 x 0.
    TQXBitmap m(4, 2, qx8g);
    m.GetAlphaChannel();
    RefuseAllStorage();
    m.SetWidth(8);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetWidth(), 0);
    EXPECT_EQ(m.GetHeight(), 0);
    EXPECT_FALSE(m.HasAlphaChannel());
}

TEST_F(Copying, AssignCopiesAlphaPaletteAndAlignmentAssignImageOnlyPixels)
{
    for (TQXLocation from : kLocations) {
        for (TQXLocation to : kLocations) {
            SCOPED_TRACE(LocationName(from) + " to " + LocationName(to));
            TQXBitmap src;
            AllocateAt(src, from, 5, 3, qx8p);
            src.SetPaletteColor(7, 0xABCDEF);
            WriteRamp(src);
            src.GetAlphaChannel()->SetPixel8(4, 2, 1);
            src.SetBWConversion(0);

            TQXBitmap dst;
            AllocateAt(dst, to, 2, 2, qx24RGB);
            dst.Assign(&src);
            EXPECT_EQ(dst.GetPixelFormat(), qx8p);
            EXPECT_EQ(PixelBytes(dst), PixelBytes(src));
            TQXRGB c{};
            dst.GetPaletteColor(7, c);
            EXPECT_EQ(c.g, 0xCD);
            ASSERT_TRUE(dst.HasAlphaChannel());
            EXPECT_EQ(dst.AlphaChannel()->GetPixel8(4, 2), 1);
            EXPECT_EQ(dst.BWConversion(), 0);

            // Without a source alpha channel Assign drops this one; AssignImage keeps it.
            TQXBitmap plain;
            AllocateAt(plain, from, 5, 3, qx8p);
            WriteRamp(plain, 40);
            dst.AssignImage(plain);
            EXPECT_EQ(PixelBytes(dst), PixelBytes(plain));
            EXPECT_TRUE(dst.HasAlphaChannel());
            dst.Assign(&plain);
            EXPECT_FALSE(dst.HasAlphaChannel());
        }
    }
    // A bitmap may take the image of its own alpha channel.
    TQXBitmap b(3, 2, qx24RGB);
    b.GetAlphaChannel()->SetPixel8(2, 1, 5);
    b.Assign(b.AlphaChannel());
    EXPECT_EQ(b.GetPixelFormat(), qx8g);
    EXPECT_EQ(b.GetPixel8(2, 1), 5);
    EXPECT_FALSE(b.HasAlphaChannel());
}

// A platform bitmap holds 1, 8, 24 and 32 bits: wider grey becomes 8-bit grey by its high byte,
// the other formats leave the bitmap empty, never rows copied into shorter platform rows.
TEST_F(Copying, AssignIntoAPlatformBitmapFollowsItsFormats)
{
    const TQXPixelFormat formats[] = {qx16g, qx32f, qxCMYK, qxRGB48, qxCIELab};
    for (TQXPixelFormat f : formats) {
        SCOPED_TRACE(int(f));
        TQXBitmap src(9, 3, f);
        WriteRamp(src);
        TQXBitmap dst;
        AllocateAt(dst, qxTBitmap, 2, 2, qx24RGB);
        dst.Assign(&src);
        if (f == qx16g) {
            ASSERT_EQ(dst.GetPixelFormat(), qx8g);
            ASSERT_EQ(dst.GetWidth(), 9);
            for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(dst.GetPixel8(x, 2), src.GetPixel16(x, 2) >> 8);
        } else {
            EXPECT_TRUE(dst.IsEmpty());
            EXPECT_EQ(dst.GetWidth(), 0);
        }
    }
}

TEST_F(Copying, AssignImageBetweenFilesOfDifferentRowLengthsCopiesRows)
{
    TQXBitmap src;
    src.SetMemoryThreshold(INT64_MAX);
    src.SetLocation(qxMemory);
    src.SetRowAlign(8);
    src.Allocate(3, 4, qx24RGB);  // rows of 9 bytes
    WriteRamp(src);
    src.SetMemoryThreshold(0);
    src.SetLocation(qxFile);
    ASSERT_EQ(src.Location(), qxFile);
    ASSERT_EQ(src.GetRowLen(), 9);

    TQXBitmap dst;  // rows of 12 bytes
    AllocateAt(dst, qxFile, 1, 1, qx8g);
    dst.AssignImage(src);
    ASSERT_EQ(dst.Location(), qxFile);
    EXPECT_EQ(dst.GetRowLen(), 12);
    EXPECT_EQ(PixelBytes(dst), PixelBytes(src));

    // Equal layouts: the file is copied whole.
    TQXBitmap same;
    AllocateAt(same, qxFile, 1, 1, qx8g);
    same.Assign(&src);
    EXPECT_EQ(same.GetRowLen(), 9);
    EXPECT_EQ(PixelBytes(same), PixelBytes(src));
}

TEST_F(Copying, FailedAllocationLeavesCopiesEmpty)
{
    TQXBitmap src(4, 4, qx24RGB);
    WriteRamp(src);
    plat::TBitmap platform(4, 4);
    platform.SetPixelFormat(plat::pf24bit);
    TQXBitmap a(2, 2, qx8g), b(2, 2, qx8g), c(2, 2, qx8g);
    RefuseAllStorage();
    a.Assign(&src);
    b.AssignImage(src);
    c.CopyFromTBitmap(platform);
    for (TQXBitmap* t : {&a, &b, &c}) {
        EXPECT_TRUE(t->IsEmpty());
        EXPECT_EQ(t->GetWidth(), 0);
        EXPECT_EQ(t->GetHeight(), 0);
    }
}

TEST_F(Copying, CopyFromTBitmapExpandsFifteenAndSixteenBitWords)
{
    struct Case {
        plat::TPixelFormat format;
        uint16_t word;
        uint8_t r, g, b;
    } cases[] = {
        {plat::pf16bit, 0xFFFF, 248, 252, 248},
        {plat::pf16bit, 0x8410, 128, 128, 128},  // 10000 100000 10000
        {plat::pf15bit, 0x7FFF, 248, 248, 248},
        {plat::pf15bit, 0x7C01, 248, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        plat::TBitmap platform(2, 1);
        platform.SetPixelFormat(c.format);
        auto* row = static_cast<uint8_t*>(platform.ScanLine(0));
        row[2] = uint8_t(c.word);
        row[3] = uint8_t(c.word >> 8);
        TQXBitmap b;
        b.CopyFromTBitmap(platform);
        ASSERT_EQ(b.GetPixelFormat(), qx24RGB);
        const TQXRGB p = b.GetPixel24(1, 0);
        EXPECT_EQ(p.r, c.r);
        EXPECT_EQ(p.g, c.g);
        EXPECT_EQ(p.b, c.b);
    }
}

// ---- BMP files written by ImageMagick, read through the platform bitmap ----

class ImageMagickBmp : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        if (::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
        FDir = plat::SysFileName(Folder()) + "im/";
        ASSERT_EQ(std::system(("mkdir -p '" + FDir + "'").c_str()), 0);
        // 20 x 4 pixels of distinct colours.
        std::ofstream ppm(FDir + "in.ppm", std::ios::binary);
        ppm << "P6\n20 4\n255\n";
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 20; ++x)
                ppm << char((x * 37 + y * 91) % 256) << char((x * 11 + y * 50) % 256) << char((x * 5 + y * 70) % 256);
    }
    void TearDown() override
    {
        if (!FDir.empty()) (void)std::system(("rm -rf '" + FDir + "'").c_str());
        StorageTest::TearDown();
    }
    // Writes the BMP with these options; returns its bytes and ImageMagick's own RGB decoding.
    bool Make(const std::string& options, std::vector<uint8_t>& bmp, std::vector<uint8_t>& rgb)
    {
        const std::string cmd = "/usr/bin/convert '" + FDir + "in.ppm' " + options + "'" + FDir + "out.bmp' && " +
                                "/usr/bin/convert '" + FDir + "out.bmp' -depth 8 'rgb:" + FDir + "out.rgb'";
        if (std::system(cmd.c_str()) != 0) return false;
        bmp = ReadAll(FDir + "out.bmp");
        rgb = ReadAll(FDir + "out.rgb");
        return rgb.size() == 20 * 4 * 3;
    }
    static std::vector<uint8_t> ReadAll(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

private:
    std::string FDir;
};

// Red, green, blue of pixel (x, y) of a bitmap that CopyFromTBitmap filled.
void ColourAt(TQXBitmap& b, int32_t x, int32_t y, uint8_t out[3])
{
    TQXRGB c{};
    switch (b.GetPixelFormat()) {
    case qx1g: c = GetPackedBit(b.GetScanline(y), x) ? TQXRGB{255, 255, 255} : TQXRGB{0, 0, 0}; break;
    case qx8p: b.GetPaletteColor(b.GetPixel8(x, y), c); break;
    case qx24RGB: c = b.GetPixel24(x, y); break;
    default: {
        const uint32_t v = b.GetPixel32(x, y);
        c = TQXRGB{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    }
    }
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
}

TEST_F(ImageMagickBmp, CopyFromTBitmapMatchesImageMagicksDecoding)
{
    struct Case {
        const char* options;
        TQXPixelFormat format;
    } cases[] = {
        // ImageMagick puts white first: the colours stay a palette, not inverted bits.
        {"-type Bilevel BMP3:", qx8p},
        {"-colors 16 -type Palette BMP3:", qx8p},
        {"-type Palette BMP3:", qx8p},
        {"-type TrueColor BMP3:", qx24RGB},
        {"-type TrueColorAlpha -define bmp:subtype=ARGB8888 BMP:", qx32RGB},
    };
    for (TQXLocation location : {qxMemory, qxFile}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(LocationName(location) + " " + c.options);
            std::vector<uint8_t> bmp, rgb;
            ASSERT_TRUE(Make(c.options, bmp, rgb));
            plat::TMemoryStream stream;
            stream.WriteBuffer(bmp.data(), int64_t(bmp.size()));
            stream.SetPosition(0);
            plat::TBitmap platform;
            platform.LoadFromStream(stream);
            TQXBitmap b;
            b.SetMemoryThreshold(location == qxFile ? 0 : INT64_MAX);
            b.CopyFromTBitmap(platform);
            ASSERT_EQ(b.GetPixelFormat(), c.format);
            ASSERT_EQ(b.Location(), location);
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 20; ++x) {
                    uint8_t got[3];
                    ColourAt(b, x, y, got);
                    const uint8_t* want = &rgb[size_t(y * 20 + x) * 3];
                    ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) << x << "," << y;
                }
        }
    }
}

// 5- and 6-bit fields expand by x 8 and x 4 here (ImageMagick scales to the full range), so the
// expected value is ImageMagick's with the low bits dropped.
TEST_F(ImageMagickBmp, FifteenAndSixteenBitFilesExpandByShifting)
{
    struct Case {
        const char* options;
        plat::TPixelFormat format;
        int greenBits;
    } cases[] = {
        {"-define bmp:subtype=RGB555 BMP:", plat::pf15bit, 5},
        {"-define bmp:subtype=RGB565 BMP:", plat::pf16bit, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<uint8_t> bmp, rgb;
        ASSERT_TRUE(Make(c.options, bmp, rgb));
        ASSERT_GT(bmp.size(), 30u);
        ASSERT_EQ(bmp[28], 16);
        // The platform reads such files as 24-bit; hand the file's words to a platform bitmap of
        // the file's own layout (rows bottom-up, 4-byte aligned).
        const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | uint32_t(bmp[13]) << 24;
        const size_t stride = (20 * 2 + 3) / 4 * 4;
        ASSERT_GE(bmp.size(), offset + stride * 4);
        plat::TBitmap platform(20, 4);
        platform.SetPixelFormat(c.format);
        for (int y = 0; y < 4; ++y)
            std::memcpy(platform.ScanLine(y), &bmp[offset + stride * size_t(3 - y)], 40);
        TQXBitmap b;
        b.CopyFromTBitmap(platform);
        ASSERT_EQ(b.GetPixelFormat(), qx24RGB);
        const int greenShift = 8 - c.greenBits;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const TQXRGB p = b.GetPixel24(x, y);
                const uint8_t* want = &rgb[size_t(y * 20 + x) * 3];
                ASSERT_EQ(p.r, want[0] >> 3 << 3) << x << "," << y;
                ASSERT_EQ(p.g, want[1] >> greenShift << greenShift) << x << "," << y;
                ASSERT_EQ(p.b, want[2] >> 3 << 3) << x << "," << y;
            }
    }
}

TEST_F(Copying, CopyFromTBitmapKeepsBlackAndWhiteBitsAsBits)
{
    plat::TBitmap platform(10, 2);
    platform.SetPixelFormat(plat::pf1bit);  // black, white
    static_cast<uint8_t*>(platform.ScanLine(1))[1] = 0x40;
    TQXBitmap b;
    b.CopyFromTBitmap(platform);
    ASSERT_EQ(b.GetPixelFormat(), qx1g);
    EXPECT_FALSE(GetPackedBit(b.GetScanline(1), 8));
    EXPECT_TRUE(GetPackedBit(b.GetScanline(1), 9));
}

TEST_F(Copying, CopyFromTBitmapIntoAPlatformStoreSwitchesOtherFormatsToTwentyFourBits)
{
    plat::TBitmap platform(3, 2);
    platform.SetPixelFormat(plat::pf8bit);
    TQXBitmap b;
    AllocateAt(b, qxTBitmap, 1, 1, qx1g);
    b.CopyFromTBitmap(platform);
    EXPECT_EQ(b.Location(), qxTBitmap);
    EXPECT_EQ(b.GetPixelFormat(), qx24RGB);
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetScanline(1), static_cast<uint8_t*>(b.GetTBitmap()->ScanLine(1)));
}

TEST_F(Copying, CopyFromDIBTakesItsRowsTopDownOnEveryStore)
{
    TQXDibbitmap dib;
    ASSERT_TRUE(dib.AllocateBits(3, 2, 24));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 9; ++x) dib.GetScanline(y)[x] = uint8_t(10 * y + x);
    for (TQXLocation location : kLocations) {
        SCOPED_TRACE(LocationName(location));
        TQXBitmap b;
        AllocateAt(b, location, 1, 1, qx8g);
        b.CopyFromDIB(&dib);
        ASSERT_EQ(b.GetPixelFormat(), qx24RGB);
        ASSERT_EQ(b.GetWidth(), 3);
        EXPECT_EQ(PixelBytes(b), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
        b.CopyFromDIB(nullptr);
        EXPECT_EQ(b.GetWidth(), 3);
    }
    TQXDibbitmap bits;
    ASSERT_TRUE(bits.AllocateBits(9, 1, 1));
    bits.GetScanline(0)[0] = 0xA5;
    bits.GetScanline(0)[1] = 0x80;
    TQXBitmap g;
    g.CopyFromDIB(&bits);
    ASSERT_EQ(g.GetPixelFormat(), qx1g);
    EXPECT_EQ(PixelBytes(g), (std::vector<uint8_t>{0xA5, 0x80}));

    TQXBitmap refused(2, 2, qx8g);
    RefuseAllStorage();
    refused.CopyFromDIB(&dib);
    EXPECT_TRUE(refused.IsEmpty());
    EXPECT_EQ(refused.GetWidth(), 0);
}

}  // namespace
