#include "imaging/vect/qxvect_draw.h"

#include "imaging/core/qxbitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace imaging;

namespace {

// '#' border colour, '.' untouched, row by row.
std::string Picture(TQXBitmap& bmp)
{
    std::string s;
    for (int y = 0; y < bmp.GetHeight(); ++y) {
        for (int x = 0; x < bmp.GetWidth(); ++x)
            s += bmp.GetPixel24(x, y) == TQXRGB{0x10, 0x20, 0x30} ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(BitmapBorder, NestedRingsFromTheEdgeInwardsWithOpaqueAlpha)
{
    TQXBitmap bmp(8, 6, qx24RGB);
    bmp.Fill(0);
    bmp.GetAlphaChannel()->Fill(0);
    DrawBitmapBorder(bmp, plat::Rect(1, 1, 6, 5), 2, 0x102030);
    EXPECT_EQ(Picture(bmp),
              "........\n"
              ".######.\n"
              ".######.\n"
              ".##..##.\n"
              ".######.\n"
              ".######.\n");
    EXPECT_EQ(bmp.GetAlphaChannel()->GetPixel8(1, 1), 255);
    EXPECT_EQ(bmp.GetAlphaChannel()->GetPixel8(3, 3), 0);
    EXPECT_EQ(bmp.GetAlphaChannel()->GetPixel8(0, 0), 0);
}

TEST(BitmapBorder, HugeWidthStopsWhereTheRingsMeet)
{
    struct Case {
        plat::TRect box;
        int32_t width;
        const char* expected;
    };
    const Case cases[] = {
        // Rings meet after two: the box is filled and the loop ends.
        {plat::Rect(1, 1, 4, 3), INT_MAX, "......\n.####.\n.####.\n.####.\n......\n"},
        // A box 2^32 pixels wide: only rings that reach the bitmap are visited, and INT_MAX rings
        // end one short of its centre pixel (0, 0).
        {plat::Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), INT_MAX,
         ".#####\n######\n######\n######\n######\n"},
        // Clipped at the left: the ring's right part still shows.
        {plat::Rect(-3, 0, 2, 4), 1, "###...\n..#...\n..#...\n..#...\n###...\n"},
        {plat::Rect(1, 1, 4, 3), 0, "......\n......\n......\n......\n......\n"},
    };
    for (const auto& c : cases) {
        TQXBitmap bmp(6, 5, qx24RGB);
        bmp.Fill(0);
        DrawBitmapBorder(bmp, c.box, c.width, 0x102030);
        EXPECT_EQ(Picture(bmp), c.expected) << c.box.Left << "," << c.box.Top << " width " << c.width;
    }
}

}  // namespace
