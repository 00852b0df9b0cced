// DrawDib: drawing a bottom-up DIB with the source counted from its top row.
#include "platform/vfw.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// A 24-bit DIB section selected into a memory DC; pixel reads through GetPixel.
struct Target {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    Target(int w, int h)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        bi.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bmp);
    }
    ~Target()
    {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

// A 1 x 3 bottom-up 24-bit DIB: red on top, then green, then blue.
struct Column {
    BITMAPINFOHEADER h{};
    uint8_t bits[12] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    Column()
    {
        h.biWidth = 1;
        h.biHeight = 3;
        h.biBitCount = 24;
    }
};

}  // namespace

TEST(DrawDib, SourceRectangleCountsFromTheTopRow)
{
    HDRAWDIB dd = DrawDibOpen();
    ASSERT_NE(dd, nullptr);
    Column src;
    Target t(1, 3);
    // Whole image, destination size taken from the bitmap.
    EXPECT_TRUE(DrawDibDraw(dd, t.dc, 0, 0, -1, -1, &src.h, src.bits, 0, 0, 1, 3, 0));
    EXPECT_EQ(GetPixel(t.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(t.dc, 0, 1), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(t.dc, 0, 2), RGB(0, 0, 255));
    // Source row 1 (green) alone, stretched over all three rows.
    EXPECT_TRUE(DrawDibDraw(dd, t.dc, 0, 0, 1, 3, &src.h, src.bits, 0, 1, 1, 1, 0));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(GetPixel(t.dc, 0, y), RGB(0, 255, 0)) << y;
    EXPECT_EQ(DrawDibRealize(dd, t.dc, 0), 0u);
    EXPECT_TRUE(DrawDibClose(dd));
}

TEST(DrawDib, RefusesClosedHandlesTopDownDibsAndDrawsNothingWithDontDraw)
{
    HDRAWDIB dd = DrawDibOpen();
    Column src;
    Target t(1, 3);
    EXPECT_TRUE(DrawDibDraw(dd, t.dc, 0, 0, 1, 3, &src.h, src.bits, 0, 0, 1, 3, DDF_DONTDRAW));
    EXPECT_EQ(GetPixel(t.dc, 0, 0), RGB(0, 0, 0));
    src.h.biHeight = -3;
    EXPECT_FALSE(DrawDibDraw(dd, t.dc, 0, 0, 1, 3, &src.h, src.bits, 0, 0, 1, 3, 0));
    src.h.biHeight = 3;
    EXPECT_FALSE(DrawDibDraw(dd, t.dc, 0, 0, 1, 3, &src.h, nullptr, 0, 0, 1, 3, 0));
    EXPECT_TRUE(DrawDibClose(dd));
    EXPECT_FALSE(DrawDibClose(dd));
    EXPECT_FALSE(DrawDibDraw(dd, t.dc, 0, 0, 1, 3, &src.h, src.bits, 0, 0, 1, 3, 0));
    EXPECT_FALSE(DrawDibClose(nullptr));
}
