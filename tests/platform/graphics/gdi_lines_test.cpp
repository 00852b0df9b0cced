// Thin lines reaching far outside the bitmap: only the part inside is walked, and it must be
// the same pixels (and, for styled pens, the same dashes) as the whole line gives.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plat;

namespace {

struct Surface {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    uint8_t* bits = nullptr;
    int w = 0, h = 0;
    Surface(int width, int height) : w(width), h(height)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = 24;
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint8_t*>(p);
        SelectObject(dc, bmp);
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~Surface()
    {
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    uint8_t At(int x, int y) const { return bits[y * ((w * 3 + 3) & ~3) + x * 3]; }
};

void Draw(HDC dc, int style, int x0, int y0, int x1, int y1)
{
    HPEN pen = CreatePen(style, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    SetBkMode(dc, TRANSPARENT);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

}  // namespace

TEST(GdiLines, ClippedWalkMatchesTheWholeLine)
{
    // Lines through a 64 x 64 window at (ox, oy) of a large bitmap, in every octant.
    const int ox = 700, oy = 300;
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {
        {-650, -250, 700, 310}, {700, 310, -650, -250}, {-100, -290, 150, 330}, {90, 320, 20, -280},
        {-690, 40, 690, 20},    {30, -300, 31, 300},    {-500, -500, 500, 500}, {63, -200, 63, 200},
    };
    for (int style : {PS_SOLID, PS_DASH, PS_DASHDOTDOT}) {
        for (const auto& l : lines) {
            Surface big(1400, 640), small(64, 64);
            Draw(big.dc, style, l.x0 + ox, l.y0 + oy, l.x1 + ox, l.y1 + oy);
            Draw(small.dc, style, l.x0, l.y0, l.x1, l.y1);
            int differ = 0, drawn = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    differ += big.At(x + ox, y + oy) != small.At(x, y);
                    drawn += small.At(x, y) == 0;
                }
            EXPECT_EQ(differ, 0) << "style " << style << " line " << l.x0 << "," << l.y0 << " " << l.x1 << "," << l.y1;
            EXPECT_GT(drawn, 0);
        }
    }
}
