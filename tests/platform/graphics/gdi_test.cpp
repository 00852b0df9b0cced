// Device-context calls: DIB sections, raster operations, stretch modes, StretchDIBits, regions,
// clipping, world transforms and paths.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// A memory DC over a DIB section, deleted with the fixture.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    uint8_t* bits = nullptr;
    int w, h, stride;

    Surface(int width, int height, int bitCount = 24, bool topDown = false, std::vector<RGBQUAD> colors = {})
        : w(width), h(height), stride(((width * bitCount + 31) / 32) * 4)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = topDown ? -height : height;
        bi.bmiHeader.biBitCount = static_cast<uint16_t>(bitCount);
        bi.bmiHeader.biClrUsed = static_cast<uint32_t>(colors.size());
        for (size_t i = 0; i < colors.size(); ++i) bi.bmiColors[i] = colors[i];
        void* p = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint8_t*>(p);
        old = SelectObject(dc, bmp);
    }
    ~Surface()
    {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    void Fill(COLORREF c)
    {
        HBRUSH b = CreateSolidBrush(c);
        TRect r{0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    COLORREF At(int x, int y) { return GetPixel(dc, x, y); }
};

constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST(DibSection, HeightSignChoosesRowOrder)
{
    Surface up(2, 3, 24, false);
    ASSERT_NE(up.bits, nullptr);
    SetPixel(up.dc, 0, 0, RGB(1, 2, 3));  // top row
    // Bottom-up: the top row is the last in memory; blue, green, red.
    const uint8_t* top = up.bits + up.stride * 2;
    EXPECT_EQ(top[0], 3);
    EXPECT_EQ(top[1], 2);
    EXPECT_EQ(top[2], 1);
    Surface down(2, 3, 24, true);
    SetPixel(down.dc, 0, 0, RGB(1, 2, 3));
    EXPECT_EQ(down.bits[0], 3);
    EXPECT_EQ(down.bits[2], 1);
    DIBSECTION ds;
    ASSERT_EQ(GetObject(down.bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    EXPECT_EQ(ds.dsBmih.biHeight, -3);
    EXPECT_EQ(ds.dsBm.bmBits, down.bits);
    // A bitmap selected into a DC cannot be deleted.
    EXPECT_EQ(DeleteObject(down.bmp), 0);
}

TEST(DibSection, OneBitColoursComeFromTheTable)
{
    Surface s(8, 1, 1, false, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}});
    s.bits[0] = 0x80;
    EXPECT_EQ(s.At(0, 0), kWhite);
    EXPECT_EQ(s.At(1, 0), 0u);
    SetPixel(s.dc, 7, 0, RGB(200, 200, 200));  // nearest: white
    EXPECT_EQ(s.bits[0], 0x81);
}

TEST(DeviceCaps, ScreenIs32BitsAt96Dpi)
{
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP b = CreateCompatibleBitmap(screen, 4, 4);
    BITMAP bm;
    ASSERT_EQ(GetObject(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // A fresh memory DC holds the 1 x 1 monochrome bitmap: compatible bitmaps are monochrome.
    HBITMAP m = CreateCompatibleBitmap(mem, 4, 4);
    GetObject(m, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DeleteObject(m);
    DeleteObject(b);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

TEST(BitBlt, RasterOperations)
{
    const COLORREF src = RGB(0xF0, 0x0F, 0x55), dst = RGB(0x3C, 0xFF, 0x00), pat = RGB(0x12, 0x34, 0x56);
    auto ref = [](uint32_t v) { return v & 0xFFFFFF; };
    struct Case {
        DWORD rop;
        COLORREF want;
    } cases[] = {
        {SRCCOPY, src},
        {SRCAND, src & dst},
        {SRCPAINT, src | dst},
        {SRCINVERT, src ^ dst},
        {SRCERASE, ref(src & ~dst)},
        {NOTSRCCOPY, ref(~src)},
        {NOTSRCERASE, ref(~(src | dst))},
        {MERGEPAINT, ref(~src | dst)},
        {MERGECOPY, src & pat},
        {DSTINVERT, ref(~dst)},
        {PATCOPY, pat},
        {PATINVERT, pat ^ dst},
        {BLACKNESS, 0},
        {WHITENESS, 0xFFFFFF},
    };
    Surface s(1, 1);
    s.Fill(src);
    for (const Case& c : cases) {
        Surface d(1, 1);
        d.Fill(dst);
        HBRUSH b = CreateSolidBrush(pat);
        SelectObject(d.dc, b);
        EXPECT_TRUE(BitBlt(d.dc, 0, 0, 1, 1, s.dc, 0, 0, c.rop));
        EXPECT_EQ(d.At(0, 0), c.want) << std::hex << c.rop;
        SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(b);
    }
}

TEST(BitBlt, ClipsToBothBitmapsAndKeepsTheFourthByte)
{
    Surface s(3, 3, 32), d(3, 3, 32);
    std::memset(s.bits, 0x7F, static_cast<size_t>(s.stride) * 3);
    d.Fill(kWhite);
    EXPECT_TRUE(BitBlt(d.dc, 1, 1, 5, 5, s.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(d.At(0, 0), kWhite);
    EXPECT_EQ(d.At(2, 2), RGB(0x7F, 0x7F, 0x7F));
    EXPECT_EQ(d.bits[(2 - 1) * 0 + 3 + 4], 0x7F);  // row 2 (bottom-up first in memory), pixel 1: fourth byte copied
}

TEST(StretchBlt, StretchModesWhenShrinking)
{
    // 4 x 1 source: white, black, white, white -> 2 x 1.
    Surface s(4, 1);
    s.Fill(kWhite);
    SetPixel(s.dc, 1, 0, 0);
    struct Case {
        int mode;
        COLORREF left;
    } cases[] = {{BLACKONWHITE, 0}, {WHITEONBLACK, kWhite}, {HALFTONE, RGB(128, 128, 128)}};
    for (const Case& c : cases) {
        Surface d(2, 1);
        d.Fill(RGB(9, 9, 9));
        SetStretchBltMode(d.dc, c.mode);
        EXPECT_TRUE(StretchBlt(d.dc, 0, 0, 2, 1, s.dc, 0, 0, 4, 1, SRCCOPY));
        EXPECT_EQ(d.At(0, 0), c.left) << c.mode;
        EXPECT_EQ(d.At(1, 0), kWhite) << c.mode;
    }
    Surface d(2, 1);
    SetStretchBltMode(d.dc, COLORONCOLOR);
    StretchBlt(d.dc, 0, 0, 2, 1, s.dc, 0, 0, 4, 1, SRCCOPY);
    COLORREF left = d.At(0, 0);
    EXPECT_TRUE(left == 0 || left == kWhite);  // one source pixel kept, never mixed
    EXPECT_EQ(GetStretchBltMode(d.dc), COLORONCOLOR);
}

TEST(StretchBlt, NegativeWidthMirrors)
{
    Surface s(3, 1);
    SetPixel(s.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(s.dc, 1, 0, RGB(0, 255, 0));
    SetPixel(s.dc, 2, 0, RGB(0, 0, 255));
    Surface d(3, 1);
    StretchBlt(d.dc, 2, 0, -3, 1, s.dc, 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(d.At(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(d.At(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(d.At(2, 0), RGB(255, 0, 0));
    // Doubling repeats each pixel.
    Surface e(6, 1);
    StretchBlt(e.dc, 0, 0, 6, 1, s.dc, 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(e.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(e.At(1, 0), RGB(255, 0, 0));
    EXPECT_EQ(e.At(2, 0), RGB(0, 255, 0));
    EXPECT_EQ(e.At(5, 0), RGB(0, 0, 255));
}

TEST(StretchDIBits, InvertsThroughABottomUpOneBitSource)
{
    // A 1-bit mask of 8 x 4, bottom-up; only image row 1 (from the top) has bits 0-1 set.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } info{};
    info.h.biWidth = 8;
    info.h.biHeight = 4;
    info.h.biBitCount = 1;
    info.c[1] = RGBQUAD{255, 255, 255, 0};
    uint8_t rows[16] = {};
    rows[4 * (4 - 1 - 1)] = 0xC0;
    Surface d(8, 4);
    d.Fill(RGB(10, 20, 30));
    // The whole mask: the source y of a bottom-up DIB counts from the bottom (0 .. 4).
    int n = StretchDIBits(d.dc, 0, 0, 8, 4, 0, 0, 8, 4, rows, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                          SRCINVERT);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(d.At(0, 1), RGB(245, 235, 225));
    EXPECT_EQ(d.At(1, 1), RGB(245, 235, 225));
    EXPECT_EQ(d.At(2, 1), RGB(10, 20, 30));
    EXPECT_EQ(d.At(0, 0), RGB(10, 20, 30));
    // Image rows 1..2 only (height 2): bottom-based y = 4 - 2 - 1 = 1; row 1 lands at dest row 0.
    Surface e(8, 2);
    e.Fill(RGB(10, 20, 30));
    StretchDIBits(e.dc, 0, 0, 8, 2, 0, 1, 8, 2, rows, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCINVERT);
    EXPECT_EQ(e.At(0, 0), RGB(245, 235, 225));
    EXPECT_EQ(e.At(0, 1), RGB(10, 20, 30));
}

TEST(SetDIBitsToDevice, DrawsBottomUpRowsUpright)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 1;
    bi.bmiHeader.biHeight = 3;
    bi.bmiHeader.biBitCount = 24;
    // Bottom row first: blue, green, red (so red is the top row).
    const uint8_t bits[12] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
    Surface d(1, 3);
    EXPECT_EQ(SetDIBitsToDevice(d.dc, 0, 0, 1, 3, 0, 0, 0, 3, bits, &bi, DIB_RGB_COLORS), 3);
    EXPECT_EQ(d.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(d.At(0, 1), RGB(0, 255, 0));
    EXPECT_EQ(d.At(0, 2), RGB(0, 0, 255));
    // A band of the bottom two rows only (startScan 0, 2 lines): the source rectangle's
    // bottom-based y 0, height 2 lands at the destination's top.
    Surface e(1, 2);
    EXPECT_EQ(SetDIBitsToDevice(e.dc, 0, 0, 1, 2, 0, 0, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(e.At(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(e.At(0, 1), RGB(0, 0, 255));
}

TEST(GetDIBits, ConvertsAndFillsTheHeader)
{
    Surface s(3, 2, 32);
    SetPixel(s.dc, 2, 0, RGB(1, 2, 3));
    BITMAPINFO bi{};
    EXPECT_EQ(GetDIBits(s.dc, s.bmp, 0, 2, nullptr, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bi.bmiHeader.biBitCount, 32);
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biHeight = -2;  // top-down request
    uint8_t out[2 * 12] = {};
    EXPECT_EQ(GetDIBits(s.dc, s.bmp, 0, 2, out, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[6], 3);
    EXPECT_EQ(out[8], 1);
}

TEST(Regions, CombineModes)
{
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), r = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int result;
        bool in11, in33, in55;
        TRect box;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, false, true, false, {2, 2, 4, 4}},
        {RGN_OR, COMPLEXREGION, true, true, true, {0, 0, 6, 6}},
        {RGN_XOR, COMPLEXREGION, true, false, true, {0, 0, 6, 6}},
        {RGN_DIFF, COMPLEXREGION, true, false, false, {0, 0, 4, 4}},
        {RGN_COPY, SIMPLEREGION, true, true, false, {0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.result) << c.mode;
        EXPECT_EQ(PtInRegion(r, 1, 1) != 0, c.in11) << c.mode;
        EXPECT_EQ(PtInRegion(r, 3, 3) != 0, c.in33) << c.mode;
        EXPECT_EQ(PtInRegion(r, 5, 5) != 0, c.in55) << c.mode;
        TRect box;
        GetRgnBox(r, &box);
        EXPECT_EQ(box, c.box) << c.mode;
    }
    // Right and bottom edges are outside.
    EXPECT_FALSE(PtInRegion(a, 4, 0));
    EXPECT_FALSE(PtInRegion(a, 0, 4));
    HRGN far = CreateRectRgn(10, 10, 11, 11);
    EXPECT_EQ(CombineRgn(r, a, far, RGN_AND), NULLREGION);
    DeleteObject(far);
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(r);
}

TEST(Regions, PolygonAndEllipseMatchTheirFills)
{
    TPoint tri[] = {{0, 0}, {8, 0}, {0, 8}};
    HRGN p = CreatePolygonRgn(tri, 3, ALTERNATE);
    Surface s(10, 10);
    s.Fill(kWhite);
    HPEN nullPen = static_cast<HPEN>(GetStockObject(NULL_PEN));
    SelectObject(s.dc, nullPen);
    SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
    Polygon(s.dc, tri, 3);
    HRGN e = CreateEllipticRgn(1, 1, 9, 7);
    Surface t(10, 10);
    t.Fill(kWhite);
    SelectObject(t.dc, GetStockObject(BLACK_PEN));
    SelectObject(t.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(t.dc, 1, 1, 9, 7);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(PtInRegion(p, x, y) != 0, s.At(x, y) == 0) << x << "," << y;
            EXPECT_EQ(PtInRegion(e, x, y) != 0, t.At(x, y) == 0) << x << "," << y;
        }
    TRect box;
    GetRgnBox(e, &box);
    EXPECT_EQ(box, (TRect{1, 1, 9, 7}));
    // Region data: two rectangles.
    struct {
        RGNDATAHEADER h;
        TRect r[2];
    } data{};
    data.h.nCount = 2;
    data.r[0] = TRect{0, 0, 2, 2};
    data.r[1] = TRect{5, 5, 6, 7};
    HRGN x = ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data));
    EXPECT_TRUE(PtInRegion(x, 1, 1));
    EXPECT_TRUE(PtInRegion(x, 5, 6));
    EXPECT_FALSE(PtInRegion(x, 3, 3));
    data.h.nCount = 1000;  // more rectangles than the data holds
    EXPECT_EQ(ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data)), nullptr);
    DeleteObject(p);
    DeleteObject(e);
    DeleteObject(x);
}

TEST(Clipping, DrawingStaysInsideTheClipRegion)
{
    Surface s(6, 6);
    s.Fill(kWhite);
    HRGN r = CreateEllipticRgn(0, 0, 6, 6);
    SelectClipRgn(s.dc, r);
    DeleteObject(r);  // the DC keeps a copy
    HBRUSH b = CreateSolidBrush(0);
    TRect all{0, 0, 6, 6};
    FillRect(s.dc, &all, b);
    EXPECT_EQ(s.At(0, 0), CLR_INVALID);  // outside the clip
    EXPECT_EQ(s.At(3, 3), 0u);
    SelectClipRgn(s.dc, nullptr);
    EXPECT_EQ(s.At(0, 0), kWhite);
    EXPECT_EQ(s.At(0, 3), 0u);
    // Blits are clipped too.
    Surface src(6, 6);
    src.Fill(RGB(1, 1, 1));
    s.Fill(kWhite);
    IntersectClipRect(s.dc, 0, 0, 2, 6);
    BitBlt(s.dc, 0, 0, 6, 6, src.dc, 0, 0, SRCCOPY);
    SelectClipRgn(s.dc, nullptr);
    EXPECT_EQ(s.At(1, 0), RGB(1, 1, 1));
    EXPECT_EQ(s.At(2, 0), kWhite);
    // A clip box inside the target on every side, and an empty clip.
    s.Fill(kWhite);
    IntersectClipRect(s.dc, 1, 2, 4, 5);
    BitBlt(s.dc, 0, 0, 6, 6, src.dc, 0, 0, SRCCOPY);
    SelectClipRgn(s.dc, nullptr);
    EXPECT_EQ(s.At(1, 2), RGB(1, 1, 1));
    EXPECT_EQ(s.At(3, 4), RGB(1, 1, 1));
    for (auto [x, y] : {std::pair{0, 2}, {4, 4}, {1, 1}, {3, 5}}) EXPECT_EQ(s.At(x, y), kWhite) << x << "," << y;
    s.Fill(kWhite);
    IntersectClipRect(s.dc, 3, 3, 3, 3);
    BitBlt(s.dc, 0, 0, 6, 6, src.dc, 0, 0, SRCCOPY);
    SelectClipRgn(s.dc, nullptr);
    EXPECT_EQ(s.At(3, 3), kWhite);
    DeleteObject(b);
}

TEST(Regions, RegionDataSkipsInvertedRectangles)
{
    // CreateRectRgn swaps the edges of an inverted rectangle; region data adds nothing for one.
    struct {
        RGNDATAHEADER h;
        TRect r[3];
    } data{};
    data.h.nCount = 3;
    data.r[0] = TRect{10, 0, 4, 2};  // right < left
    data.r[1] = TRect{0, 6, 2, 3};   // bottom < top
    data.r[2] = TRect{5, 5, 6, 6};
    HRGN x = ExtCreateRegion(nullptr, sizeof data, reinterpret_cast<RGNDATA*>(&data));
    TRect box;
    EXPECT_EQ(GetRgnBox(x, &box), SIMPLEREGION);
    EXPECT_EQ(box, (TRect{5, 5, 6, 6}));
    HRGN swapped = CreateRectRgn(10, 0, 4, 2);
    EXPECT_TRUE(PtInRegion(swapped, 5, 1));
    DeleteObject(x);
    DeleteObject(swapped);
}

TEST(Regions, RegionDataOfOverlappingRectanglesIsTheirUnion)
{
    // Rectangles in no order, overlapping, abutting and nested: the region equals the one that
    // CombineRgn builds from them one at a time.
    std::vector<TRect> rs;
    uint32_t seed = 7;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int i = 0; i < 300; ++i) {
        const int l = next(60) - 5, t = next(40) - 5;
        rs.push_back(TRect{l, t, l + 1 + next(12), t + 1 + next(9)});
    }
    rs.push_back(TRect{0, 50, 10, 52});
    rs.push_back(TRect{10, 50, 20, 52});  // abuts the previous one
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + rs.size() * sizeof(TRect));
    RGNDATAHEADER h;
    h.nCount = static_cast<DWORD>(rs.size());
    std::memcpy(data.data(), &h, sizeof h);
    std::memcpy(data.data() + sizeof h, rs.data(), rs.size() * sizeof(TRect));
    HRGN made = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
    HRGN expected = CreateRectRgn(0, 0, 0, 0);
    for (const TRect& r : rs) {
        HRGN one = CreateRectRgnIndirect(&r);
        CombineRgn(expected, expected, one, RGN_OR);
        DeleteObject(one);
    }
    EXPECT_TRUE(EqualRgn(made, expected));
    for (int y = -6; y < 56; ++y)
        for (int x = -6; x < 75; ++x) ASSERT_EQ(PtInRegion(made, x, y), PtInRegion(expected, x, y)) << x << "," << y;
    DeleteObject(made);
    DeleteObject(expected);
}

TEST(Regions, UnitedPolygonsAreTheUnionOfEachFilledAlone)
{
    // Opposite orientations overlap (one fill of all parts would cancel there), a star that
    // crosses itself, a polygon too short to fill, and shapes sharing rows and edges.
    const std::vector<std::vector<TPoint>> polys = {
        {{0, 0}, {20, 0}, {0, 20}},
        {{2, 2}, {2, 22}, {22, 2}},
        {{30, 0}, {36, 18}, {22, 6}, {38, 6}, {24, 18}},
        {{5, 5}, {9, 9}},
        {{20, 0}, {30, 0}, {30, 10}, {20, 10}},
        {{-5, 15}, {50, 15}, {50, 16}},
    };
    for (int mode : {WINDING, ALTERNATE}) {
        std::vector<TPoint> pts;
        std::vector<int> counts;
        HRGN expected = CreateRectRgn(0, 0, 0, 0);
        for (const auto& poly : polys) {
            pts.insert(pts.end(), poly.begin(), poly.end());
            counts.push_back(static_cast<int>(poly.size()));
            HRGN one = CreatePolygonRgn(poly.data(), static_cast<int>(poly.size()), mode);
            CombineRgn(expected, expected, one, RGN_OR);
            DeleteObject(one);
        }
        HRGN united = CreateUnitedPolygonsRgn(pts.data(), counts.data(), static_cast<int>(counts.size()), mode);
        EXPECT_TRUE(EqualRgn(united, expected)) << mode;
        EXPECT_TRUE(PtInRegion(united, 10, 8));  // inside both triangles
        DeleteObject(united);
        DeleteObject(expected);
    }
    const int none = 0;
    HRGN empty = CreateUnitedPolygonsRgn(polys[0].data(), &none, 1, WINDING);
    TRect box;
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    DeleteObject(empty);
}

TEST(Regions, TiledRegionIsTheUnionOfTheMovedCopies)
{
    // A self-crossing star, a disc with a hole and a comb of separate teeth, each placed at
    // overlapping, abutting, repeated, negative, unsorted and far-apart offsets: the tiled
    // region equals OffsetRgn copies joined one at a time.
    const TPoint star[] = {{6, 0}, {10, 13}, {0, 5}, {12, 5}, {2, 13}};
    HRGN disc = CreateEllipticRgn(0, 0, 11, 9);
    HRGN hole = CreateRectRgn(4, 3, 7, 6);
    CombineRgn(disc, disc, hole, RGN_DIFF);
    HRGN comb = CreateRectRgn(0, 0, 0, 0);
    for (int x = 0; x < 12; x += 3) {
        HRGN tooth = CreateRectRgn(x, x % 2, x + 2, 7);
        CombineRgn(comb, comb, tooth, RGN_OR);
        DeleteObject(tooth);
    }
    const std::vector<TPoint> offsets = {{0, 0},  {5, 3},   {11, 0},   {5, 3},  {-7, -4}, {20, 30},
                                         {2, 12}, {30, -9}, {3000, 7}, {9, 50}, {-2, 1}};
    HRGN shapes[] = {CreatePolygonRgn(star, 5, WINDING), CreatePolygonRgn(star, 5, ALTERNATE), disc, comb};
    for (HRGN shape : shapes) {
        HRGN expected = CreateRectRgn(0, 0, 0, 0);
        HRGN moved = CreateRectRgn(0, 0, 0, 0);
        for (const TPoint& o : offsets) {
            CombineRgn(moved, shape, nullptr, RGN_COPY);
            OffsetRgn(moved, o.X, o.Y);
            CombineRgn(expected, expected, moved, RGN_OR);
        }
        HRGN tiled = CreateTiledRgn(shape, offsets.data(), static_cast<int>(offsets.size()));
        EXPECT_TRUE(EqualRgn(tiled, expected)) << (&shape - shapes);
        HRGN one = CreateTiledRgn(shape, offsets.data(), 1);
        EXPECT_TRUE(EqualRgn(one, shape));
        DeleteObject(one);
        DeleteObject(tiled);
        DeleteObject(moved);
        DeleteObject(expected);
    }
    TRect box;
    HRGN none = CreateTiledRgn(shapes[0], offsets.data(), 0);
    EXPECT_EQ(GetRgnBox(none, &box), NULLREGION);
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    HRGN fromEmpty = CreateTiledRgn(empty, offsets.data(), 3);
    EXPECT_EQ(GetRgnBox(fromEmpty, &box), NULLREGION);
    EXPECT_EQ(CreateTiledRgn(nullptr, offsets.data(), 3), nullptr);
    EXPECT_EQ(CreateTiledRgn(empty, nullptr, 3), nullptr);
    for (HGDIOBJ o : {HGDIOBJ(none), HGDIOBJ(empty), HGDIOBJ(fromEmpty), HGDIOBJ(hole)}) DeleteObject(o);
    for (HRGN shape : shapes) DeleteObject(shape);
}

TEST(Clipping, BlitThroughAComplexRegionCopiesExactlyItsPixels)
{
    // A region of many rectangles (a comb and a disc) over an offset copy: every pixel inside
    // comes from the source at its offset, every pixel outside keeps the target.
    const int W = 37, H = 23;
    Surface src(W + 5, H + 5), dst(W, H);
    for (int y = 0; y < H + 5; ++y)
        for (int x = 0; x < W + 5; ++x) SetPixel(src.dc, x, y, RGB(x, y, 200));
    dst.Fill(kWhite);
    HRGN rgn = CreateEllipticRgn(10, 2, 30, 20);
    for (int x = 0; x < W; x += 4) {
        HRGN tooth = CreateRectRgn(x, 0, x + 2, H);
        CombineRgn(rgn, rgn, tooth, RGN_OR);
        DeleteObject(tooth);
    }
    SelectClipRgn(dst.dc, rgn);
    BitBlt(dst.dc, 1, -2, W, H, src.dc, 3, 4, SRCCOPY);
    SelectClipRgn(dst.dc, nullptr);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = PtInRegion(rgn, x, y) && x >= 1 && y < H - 2;
            EXPECT_EQ(dst.At(x, y), inside ? RGB(x + 2, y + 6, 200) : kWhite) << x << "," << y;
        }

    // Within one bitmap the copy reads every source pixel before writing.
    Surface self(8, 1);
    for (int x = 0; x < 8; ++x) SetPixel(self.dc, x, 0, RGB(x, 0, 0));
    HRGN twoParts = CreateRectRgn(1, 0, 3, 1);
    HRGN second = CreateRectRgn(4, 0, 8, 1);
    CombineRgn(twoParts, twoParts, second, RGN_OR);
    SelectClipRgn(self.dc, twoParts);
    BitBlt(self.dc, 1, 0, 7, 1, self.dc, 0, 0, SRCCOPY);
    SelectClipRgn(self.dc, nullptr);
    const int expected[8] = {0, 0, 1, 3, 3, 4, 5, 6};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(self.At(x, 0), RGB(expected[x], 0, 0)) << x;
    DeleteObject(rgn);
    DeleteObject(twoParts);
    DeleteObject(second);
}

TEST(WorldTransform, RowFlipPutsRowZeroAtTheBottom)
{
    Surface s(4, 4);
    s.Fill(kWhite);
    XFORM flip{1, 0, 0, -1, 0, 3};
    EXPECT_FALSE(SetWorldTransform(s.dc, &flip));  // only in the advanced mode
    SetGraphicsMode(s.dc, GM_ADVANCED);
    EXPECT_TRUE(SetWorldTransform(s.dc, &flip));
    SetPixel(s.dc, 0, 0, 0);
    HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
    TRect r{1, 0, 3, 1};  // in the advanced mode right and bottom edges are inside
    FillRect(s.dc, &r, b);
    ModifyWorldTransform(s.dc, nullptr, MWT_IDENTITY);
    EXPECT_EQ(s.At(0, 3), 0u);
    EXPECT_EQ(s.At(0, 0), kWhite);
    EXPECT_EQ(s.At(1, 3), RGB(0, 0, 255));
    EXPECT_EQ(s.At(3, 3), RGB(0, 0, 255));
    EXPECT_EQ(s.At(1, 2), RGB(0, 0, 255));
    EXPECT_EQ(s.At(1, 1), kWhite);
    EXPECT_EQ(SetGraphicsMode(s.dc, GM_COMPATIBLE), GM_ADVANCED);
    DeleteObject(b);
}

TEST(Paths, FillAndStroke)
{
    Surface s(8, 8);
    s.Fill(kWhite);
    SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
    BeginPath(s.dc);
    MoveToEx(s.dc, 1, 1, nullptr);
    LineTo(s.dc, 5, 1);
    LineTo(s.dc, 5, 5);
    LineTo(s.dc, 1, 5);
    CloseFigure(s.dc);
    EndPath(s.dc);
    EXPECT_TRUE(FillPath(s.dc));
    EXPECT_EQ(s.At(1, 1), 0u);
    EXPECT_EQ(s.At(4, 4), 0u);
    EXPECT_EQ(s.At(5, 5), kWhite);
    EXPECT_FALSE(FillPath(s.dc));  // the path is used up
    // Nothing is drawn while a path is being recorded; StrokePath draws the outline.
    Surface t(8, 8);
    t.Fill(kWhite);
    BeginPath(t.dc);
    MoveToEx(t.dc, 0, 2, nullptr);
    LineTo(t.dc, 6, 2);
    EXPECT_EQ(t.At(0, 2), kWhite);
    EndPath(t.dc);
    StrokePath(t.dc);
    EXPECT_EQ(t.At(0, 2), 0u);
    EXPECT_EQ(t.At(5, 2), 0u);
    // A clip path.
    BeginPath(t.dc);
    Rectangle(t.dc, 0, 0, 2, 2);
    EndPath(t.dc);
    EXPECT_TRUE(SelectClipPath(t.dc, RGN_COPY));
    TRect box;
    EXPECT_EQ(GetClipBox(t.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (TRect{0, 0, 2, 2}));
}

TEST(GradientFill, HorizontalRamp)
{
    Surface s(5, 1);
    TRIVERTEX v[2];
    v[0].x = 0, v[0].y = 0, v[0].Red = 0, v[0].Green = 0, v[0].Blue = 0;
    v[1].x = 5, v[1].y = 1, v[1].Red = 0xFF00, v[1].Green = 0xFF00, v[1].Blue = 0xFF00;
    GRADIENT_RECT g{0, 1};
    EXPECT_TRUE(GradientFill(s.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(GetRValue(s.At(0, 0)), 0);
    EXPECT_LT(GetRValue(s.At(1, 0)), GetRValue(s.At(3, 0)));
    EXPECT_GE(GetRValue(s.At(4, 0)), 190);
    GRADIENT_RECT bad{0, 7};
    EXPECT_FALSE(GradientFill(s.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

TEST(Handles, StaleAndForeignHandlesAreRefused)
{
    HBRUSH b = CreateSolidBrush(0);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(SelectObject(nullptr, GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN)));
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    // A pen deleted while selected: the DC falls back to the stock black pen.
    Surface s(4, 1);
    s.Fill(kWhite);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    SelectObject(s.dc, red);
    EXPECT_TRUE(DeleteObject(red));
    MoveToEx(s.dc, 0, 0, nullptr);
    LineTo(s.dc, 2, 0);
    EXPECT_EQ(s.At(0, 0), 0u);
    EXPECT_EQ(GetCurrentObject(s.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
}

// Threads that each make, select into, save, restore and delete device contexts and objects of
// their own at once (image decoders run on worker threads): every deletion scans every live DC's
// selections, and each new memory DC selects the one stock bitmap they share. Each thread's own
// DC keeps its own pen, and deleting its pen gives it the stock pen.
TEST(Handles, DeviceContextsOnSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<int> faults(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            for (int i = 0; i < kRounds; ++i) {
                HDC dc = CreateCompatibleDC(nullptr);
                HPEN pen = CreatePen(PS_SOLID, 1, RGB(t, i % 256, 0));
                HBRUSH brush = CreateSolidBrush(RGB(0, t, 0));
                SelectObject(dc, pen);
                for (int k = 0; k < 8; ++k)
                    SaveDC(dc);  // grows the saved-state list that deletions scan
                SelectObject(dc, brush);
                if (GetCurrentObject(dc, OBJ_PEN) != pen)
                    ++faults[size_t(t)];
                RestoreDC(dc, 1);
                if (!DeleteObject(brush) || !DeleteObject(pen))
                    ++faults[size_t(t)];
                if (GetCurrentObject(dc, OBJ_PEN) != GetStockObject(BLACK_PEN))
                    ++faults[size_t(t)];
                if (!DeleteDC(dc))
                    ++faults[size_t(t)];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[size_t(t)], 0) << "thread " << t;
}

}  // namespace

// Shapes whose corners lie near the ends of the int range (metafiles carry such) draw what shows
// of them, in both graphics modes, with no overflow on the way.
TEST(GdiShapes, CornersNearTheIntLimitsDrawWhatShows)
{
    constexpr int kLo = std::numeric_limits<int>::min() + 1, kHi = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        bool advanced;   // world transform scaling by 1000
        bool filled;     // the bitmap lies inside the shape
        BOOL (*draw)(HDC);
    };
    const Case cases[] = {
        {"rectangle", false, true, [](HDC dc) { return Rectangle(dc, kLo, kLo, kHi, kHi); }},
        {"round rectangle", false, true, [](HDC dc) { return RoundRect(dc, kLo, kLo, kHi, kHi, 40, 40); }},
        {"ellipse", false, true, [](HDC dc) { return Ellipse(dc, kLo, kLo, kHi, kHi); }},
        {"arc", false, false, [](HDC dc) { return Arc(dc, kLo, kLo, kHi, kHi, kLo, 0, kHi, 0); }},
        {"scaled rectangle", true, true, [](HDC dc) { return Rectangle(dc, -4000000, -4000000, 4000000, 4000000); }},
        {"turned ellipse", true, true, [](HDC dc) { return Ellipse(dc, kLo / 2, kLo / 2, kHi / 2, kHi / 2); }},
    };
    for (const Case& c : cases) {
        Surface s(16, 16);
        s.Fill(kWhite);
        if (c.advanced) {
            SetGraphicsMode(s.dc, GM_ADVANCED);
            XFORM x{};
            x.eM11 = x.eM22 = 1000;
            SetWorldTransform(s.dc, &x);
        }
        SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
        SelectObject(s.dc, GetStockObject(BLACK_PEN));
        EXPECT_TRUE(c.draw(s.dc)) << c.name;
        const XFORM identity{1, 0, 0, 1, 0, 0};
        SetWorldTransform(s.dc, &identity);
        EXPECT_EQ(s.At(8, 8), c.filled ? RGB(0, 0, 0) : kWhite) << c.name;
    }
}

// Straight-edged shapes reaching far beyond a small bitmap, stroked with thick pens of every join
// and cap, draw there the very pixels they draw on a bitmap wide enough that they stay near it
// (each reaches across it).
TEST(GdiShapes, HugeShapesDrawAsOnABitmapHoldingThem)
{
    constexpr int kFar = 200000;
    constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);
    struct Case {
        const char* name;
        int penWidth;
        DWORD capAndJoin;
        BOOL (*draw)(HDC);
    };
    const Case cases[] = {
        {"polygon cornered on the bitmap", 9, PS_JOIN_MITER,
         [](HDC dc) {
             const TPoint pts[] = {{12, 12}, {kFar, 12}, {kFar / 2, kFar}, {12, kFar}};
             return Polygon(dc, pts, 4);
         }},
        {"polyline turning on the bitmap", 9, PS_ENDCAP_FLAT | PS_JOIN_BEVEL,
         [](HDC dc) {
             const TPoint pts[] = {{-kFar, 5}, {12, 12}, {7, kFar}, {kFar, kFar / 2}};
             return Polyline(dc, pts, 4);
         }},
        {"many-sided arc starting on the bitmap", 17, PS_ENDCAP_ROUND | PS_JOIN_ROUND,
         [](HDC dc) {
             std::vector<TPoint> pts;
             for (int i = 0; i <= 48; ++i) {
                 const double a = M_PI / 2 - i * 0.06;
                 pts.push_back({static_cast<int32_t>(std::lround(12 + kFar * std::cos(a))),
                                static_cast<int32_t>(std::lround(12 + kFar - kFar * std::sin(a)))});
             }
             return Polyline(dc, pts.data(), static_cast<int>(pts.size()));
         }},
    };
    for (const Case& c : cases) {
        Surface small(24, 24), wide(60000, 24);
        for (Surface* s : {&small, &wide}) {
            s->Fill(kWhite);
            const LOGBRUSH lb{BS_SOLID, kBlue, 0};
            HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | c.capAndJoin, static_cast<DWORD>(c.penWidth), &lb, 0, nullptr);
            HBRUSH brush = CreateSolidBrush(kRed);
            HGDIOBJ oldPen = SelectObject(s->dc, pen), oldBrush = SelectObject(s->dc, brush);
            EXPECT_TRUE(c.draw(s->dc)) << c.name;
            SelectObject(s->dc, oldPen);
            SelectObject(s->dc, oldBrush);
            DeleteObject(pen);
            DeleteObject(brush);
        }
        int differ = 0, marked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                differ += small.At(x, y) != wide.At(x, y);
                marked += small.At(x, y) != kWhite;
            }
        EXPECT_EQ(differ, 0) << c.name;
        EXPECT_GT(marked, 0) << c.name;
    }
}

// Shapes far larger than the bitmap, or far off it, with a thin and a thick pen: what shows of
// them is drawn (fill inside, outline where it crosses), and nothing where they do not reach.
TEST(GdiShapes, HugeShapesDrawOnlyWhatShows)
{
    constexpr int kBig = 10000000;
    constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);
    struct Probe {
        int x, y;
        COLORREF c;
    };
    struct Case {
        const char* name;
        int penWidth;
        BOOL (*draw)(HDC);
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"ellipse around the bitmap", 5, [](HDC dc) { return Ellipse(dc, -kBig, -kBig, kBig, kBig); },
         {{0, 0, kRed}, {23, 23, kRed}, {12, 12, kRed}}},
        {"ellipse on the bitmap", 5, [](HDC dc) { return Ellipse(dc, 4, 4, 20, 20); },
         {{5, 12, kBlue}, {12, 12, kRed}, {1, 1, kWhite}}},
        {"flat ellipse across the bitmap", 5, [](HDC dc) { return Ellipse(dc, -kBig, 10, kBig, 16); },
         {{12, 10, kBlue}, {12, 3, kWhite}}},
        {"thin ellipse across the bitmap", 1, [](HDC dc) { return Ellipse(dc, -kBig, 10, kBig, 16); },
         {{12, 10, kBlue}, {12, 12, kRed}, {12, 3, kWhite}}},
        {"ellipse off the bitmap", 5, [](HDC dc) { return Ellipse(dc, kBig, kBig, 2 * kBig, 2 * kBig); },
         {{23, 23, kWhite}, {0, 0, kWhite}}},
        {"arc off the bitmap", 5, [](HDC dc) { return Arc(dc, kBig, kBig, 2 * kBig, 2 * kBig, kBig, 0, 0, kBig); },
         {{23, 23, kWhite}}},
        {"arc around the bitmap", 1, [](HDC dc) { return Arc(dc, -kBig, -kBig, kBig, kBig, kBig, 0, 0, kBig); },
         {{0, 0, kWhite}, {12, 12, kWhite}, {23, 23, kWhite}}},
        {"round rectangle around the bitmap", 5,
         [](HDC dc) { return RoundRect(dc, -kBig, -kBig, kBig, kBig, 1000, 1000); },
         {{0, 0, kRed}, {12, 12, kRed}, {23, 23, kRed}}},
        {"round rectangle's side on the bitmap", 5, [](HDC dc) { return RoundRect(dc, 6, 6, kBig, kBig, 20, 20); },
         {{6, 15, kBlue}, {15, 15, kRed}, {1, 15, kWhite}}},
        {"square around the bitmap", 5,
         [](HDC dc) {
             const TPoint pts[] = {{-kBig, -kBig}, {kBig, -kBig}, {kBig, kBig}, {-kBig, kBig}};
             return Polygon(dc, pts, 4);
         },
         {{0, 0, kRed}, {23, 23, kRed}}},
        {"triangle reaching far down", 1,
         [](HDC dc) {
             const TPoint pts[] = {{0, 4}, {23, 4}, {12, kBig}};
             return Polygon(dc, pts, 3);
         },
         {{12, 4, kBlue}, {12, 20, kRed}, {12, 2, kWhite}}},
        // The top of a huge circle, through the bitmap's middle row: the piece of the curve near
        // the bitmap is kept while the rest is cut short.
        {"wide arc across the bitmap", 5,
         [](HDC dc) { return Arc(dc, 12 - kBig, 12, 12 + kBig, 12 + 2 * kBig, 12 + kBig, 12 + kBig, 12 - kBig, 12 + kBig); },
         {{0, 12, kBlue}, {12, 12, kBlue}, {23, 12, kBlue}, {12, 3, kWhite}, {12, 20, kWhite}}},
        {"wide square's corner on the bitmap", 5,
         [](HDC dc) {
             const TPoint pts[] = {{6, 6}, {kBig, 6}, {kBig, kBig}, {6, kBig}};
             return Polygon(dc, pts, 4);
         },
         {{5, 5, kBlue}, {15, 6, kBlue}, {6, 15, kBlue}, {15, 15, kRed}, {1, 15, kWhite}, {15, 1, kWhite}}},
        // The round join of two huge thick lines meeting on the bitmap is drawn round there.
        {"wide line turning on the bitmap", 9,
         [](HDC dc) {
             const TPoint pts[] = {{-kBig, 12}, {12, 12}, {12, kBig}};
             return Polyline(dc, pts, 3);
         },
         {{3, 12, kBlue}, {12, 20, kBlue}, {15, 9, kBlue}, {16, 8, kWhite}, {20, 12, kWhite}, {12, 3, kWhite}}},
        // Widened, a huge figure keeps the band of the one side crossing the bitmap, and only the
        // band: the outline is filled, not the figure.
        {"widened huge figure", 5,
         [](HDC dc) -> BOOL {
             BeginPath(dc);
             MoveToEx(dc, -kBig, 12, nullptr);
             LineTo(dc, kBig, 12);
             LineTo(dc, kBig, kBig);
             LineTo(dc, -kBig, kBig);
             CloseFigure(dc);
             EndPath(dc);
             return WidenPath(dc) && FillPath(dc);
         },
         {{0, 9, kRed}, {12, 11, kRed}, {23, 13, kRed}, {12, 8, kWhite}, {12, 14, kWhite}, {12, 20, kWhite}}},
    };
    for (const Case& c : cases) {
        Surface s(24, 24);
        s.Fill(kWhite);
        HBRUSH brush = CreateSolidBrush(kRed);
        HPEN pen = CreatePen(PS_SOLID, c.penWidth, kBlue);
        HGDIOBJ oldBrush = SelectObject(s.dc, brush), oldPen = SelectObject(s.dc, pen);
        EXPECT_TRUE(c.draw(s.dc)) << c.name;
        for (const Probe& p : c.probes) EXPECT_EQ(s.At(p.x, p.y), p.c) << c.name << " at " << p.x << "," << p.y;
        SelectObject(s.dc, oldBrush);
        SelectObject(s.dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    }
}
