// The selection mask: pixels, box and full flag, polygon filling, translation, copies through the
// mask on every bitmap store, and drawing on a view.
#include "imaging/core/qxmask.h"

#include "imaging/core/storage_fixture.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace imaging;

namespace {

struct Box {
    int32_t l, t, r, b;
};
void ExpectBox(const TQXMask& m, Box box)
{
    EXPECT_EQ(m.Left(), box.l);
    EXPECT_EQ(m.Top(), box.t);
    EXPECT_EQ(m.Right(), box.r);
    EXPECT_EQ(m.Bottom(), box.b);
}

// The mask as rows of '#' (non-zero) and '.'.
std::string Picture(TQXMask& m)
{
    std::string s;
    for (int32_t y = 0; y < m.Height(); ++y) {
        for (int32_t x = 0; x < m.Width(); ++x) s += m.GetPixel(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

}  // namespace

TEST(QXMask, PixelsGrowTheBoxAndOutsideCoordinatesAreIgnored)
{
    TQXMask m;
    m.AllocateBits(10, 10, 1);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.Full());
    EXPECT_EQ(m.RowLen(), 4);
    m.SetPixel(3, 4, 1);
    ExpectBox(m, {3, 4, 3, 4});
    m.SetPixel(-1, 0, 1);
    m.SetPixel(10, 0, 1);
    m.SetPixel(0, 10, 1);
    ExpectBox(m, {3, 4, 3, 4});
    EXPECT_EQ(m.GetPixel(-1, 0), 0);
    EXPECT_TRUE(m.IsPointInside(3, 4));
    EXPECT_FALSE(m.IsPointInside(4, 4));
    // Writing 0 never shrinks the box; RecalcBounds does.
    m.SetPixel(7, 8, 1);
    m.SetPixel(3, 4, 0);
    ExpectBox(m, {3, 4, 7, 8});
    m.RecalcBounds();
    ExpectBox(m, {7, 8, 7, 8});
}

TEST(QXMask, FullFlagFollowsWritesAndRecomputeAgrees)
{
    struct Case {
        int32_t bits, width;
        int32_t value;      // written at (2, 0) after Fill(255)
        bool fullAfter;
    };
    const Case cases[] = {
        {1, 5, 0, false}, {1, 5, 1, true}, {1, 13, 0, false},
        {8, 5, 200, false}, {8, 5, 255, true}, {8, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, width " + std::to_string(c.width) + ", value " +
                     std::to_string(c.value));
        TQXMask m;
        m.AllocateBits(c.width, 1, c.bits);
        m.Fill(255);
        EXPECT_TRUE(m.Full());
        m.SetPixel(2, 0, c.value);
        EXPECT_EQ(m.Full(), c.fullAfter);
        m.RecomputeFull();
        EXPECT_EQ(m.Full(), c.fullAfter);
        m.Clear();
        EXPECT_FALSE(m.Full());
        EXPECT_TRUE(m.IsEmpty());
    }
    // Padding bits past the width do not matter: 13 pixels, the last byte's low bits clear.
    TQXMask m;
    m.AllocateBits(13, 1, 1);
    m.FillSpan(1, 0, 12, 0);
    m.RecomputeFull();
    EXPECT_TRUE(m.Full());
}

TEST(QXMask, FillSpanClampsRunsAndMovesOutsideRowsOntoTheEdge)
{
    TQXMask m;
    m.AllocateBits(20, 3, 1);
    EXPECT_EQ(m.FillSpan(1, -5, 30, 1), 20);
    EXPECT_EQ(m.FillSpan(1, 3, 12, -7), 10);
    EXPECT_EQ(m.FillSpan(1, 0, 0, 99), 1);
    EXPECT_EQ(m.FillSpan(1, 25, 30, 0), 0);
    // Any value but 1 clears the bits of a 1-bit mask.
    EXPECT_EQ(m.FillSpan(2, 5, 6, 1), 2);
    EXPECT_EQ(Picture(m), "...##########.......\n"
                          "#####..#############\n"
                          "#...................\n");
    EXPECT_TRUE(m.IsEmpty());  // spans leave the box alone

    TQXMask g;
    g.AllocateBits(4, 1, 8);
    EXPECT_EQ(g.FillSpan(300, 1, 2, 0), 2);
    EXPECT_EQ(g.GetPixel(1, 0), 44);  // the low byte
    EXPECT_EQ(g.GetPixel(3, 0), 0);

    TQXMask none;
    EXPECT_EQ(none.FillSpan(1, 0, 5, 0), 0);
}

TEST(QXMask, PolygonsFillEvenOddHalfOpenAtTheRightAndBottom)
{
    TQXMask m;
    m.AllocateBits(12, 8, 1);
    const plat::TPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    m.FillPolygons(1, square, 4);
    EXPECT_EQ(Picture(m), "............\n"
                          "............\n"
                          "..####......\n"
                          "..####......\n"
                          "..####......\n"
                          "..####......\n"
                          "............\n"
                          "............\n");
    ExpectBox(m, {2, 2, 5, 5});
    EXPECT_FALSE(m.Full());

    // Two polygons after a separator are filled independently; a triangle's slanted edge.
    TQXMask t;
    t.AllocateBits(12, 6, 8);
    const plat::TPoint two[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {TQXMask::kPolygonSeparator, 0},
                                {6, 1}, {10, 5}, {6, 5}};
    t.FillPolygons(200, two, 8);
    EXPECT_EQ(Picture(t), "##..........\n"
                          "##..........\n"
                          "......#.....\n"
                          "......##....\n"
                          "......###...\n"
                          "............\n");
    EXPECT_EQ(t.GetPixel(7, 3), 200);
    ExpectBox(t, {0, 0, 9, 4});

    // Filling everything sets the full flag.
    TQXMask f;
    f.AllocateBits(3, 2, 1);
    const plat::TPoint all[] = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
    f.FillPolygons(1, all, 4);
    EXPECT_TRUE(f.Full());
}

TEST(QXMask, PolygonCoveringNoPixelKeepsTheEarlierSelection)
{
    TQXMask m;
    m.AllocateBits(10, 10, 1);
    m.SetPixel(1, 1, 1);
    // A flat polygon, then an empty one left by a trailing separator.
    const plat::TPoint flat[] = {{7, 7}, {9, 7}, {8, 7}, {TQXMask::kPolygonSeparator, 0}};
    m.FillPolygons(1, flat, 4);
    ExpectBox(m, {1, 1, 1, 1});
    EXPECT_FALSE(m.IsEmpty());

    // A real polygon after a selection grows the box from it.
    const plat::TPoint square[] = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
    m.FillPolygons(1, square, 4);
    ExpectBox(m, {1, 1, 5, 5});
}

TEST(QXMask, TranslateReducesTheMoveOrCutsWhatLeavesTheMask)
{
    for (int32_t bits : {1, 8}) {
        SCOPED_TRACE(bits);
        TQXMask m;
        m.AllocateBits(12, 3, bits);
        m.FillSpan(bits == 1 ? 1 : 255, 3, 5, 1);
        m.SetPixel(3, 1, bits == 1 ? 1 : 255);
        m.SetPixel(5, 1, bits == 1 ? 1 : 255);
        int32_t dx = -5, dy = 0;
        m.Translate(dx, dy, false);
        EXPECT_EQ(dx, -3);
        EXPECT_EQ(dy, 0);
        EXPECT_EQ(Picture(m), "............\n###.........\n............\n");
        ExpectBox(m, {0, 1, 2, 1});

        dx = 10, dy = 1;
        m.Translate(dx, dy, true);
        EXPECT_EQ(dx, 10);
        EXPECT_EQ(Picture(m), "............\n............\n..........##\n");
        ExpectBox(m, {10, 2, 11, 2});

        // Moved wholly outside: nothing is left.
        dx = 0, dy = -5;
        m.Translate(dx, dy, true);
        EXPECT_EQ(Picture(m), "............\n............\n............\n");
    }
}

TEST(QXMask, ResizeKeepsTheTopLeftPixelsAndClampsTheBox)
{
    TQXMask m;
    m.AllocateBits(40, 6, 1);
    m.SetPixel(1, 0, 1);
    m.SetPixel(35, 0, 1);
    m.SetPixel(35, 5, 1);
    m.Resize(9, 3);
    EXPECT_EQ(m.RowLen(), 4);
    EXPECT_EQ(Picture(m), ".#.......\n.........\n.........\n");
    ExpectBox(m, {1, 0, 8, 2});
    m.Resize(12, 4);
    EXPECT_EQ(Picture(m), ".#..........\n............\n............\n............\n");
}

// ---- Copies through the mask, on every store ----

namespace {

class MaskCopy : public imagingtest::StorageTest {};

void AllocateAt(TQXBitmap& b, TQXLocation where, int32_t w, int32_t h, TQXPixelFormat f)
{
    b.SetMemoryThreshold(where == qxFile ? 0 : INT64_MAX);
    if (where == qxTBitmap) b.SetLocation(qxTBitmap);
    ASSERT_TRUE(b.Allocate(w, h, f));
    ASSERT_EQ(b.Location(), where);
}

}  // namespace

TEST_F(MaskCopy, OneBitMaskCopiesSelectedPixelsOfEachFormatOnEveryStore)
{
    for (TQXLocation where : {qxMemory, qxFile, qxTBitmap}) {
        for (TQXPixelFormat f : {qx1g, qx8g, qx8p, qx24RGB, qx16g, qxRGB48}) {
            if (where == qxTBitmap && (f == qx16g || f == qxRGB48)) continue;
            SCOPED_TRACE(std::to_string(where) + " format " + std::to_string(f));
            TQXBitmap src, dst;
            AllocateAt(src, where, 9, 3, f);
            AllocateAt(dst, where, 9, 3, f);
            const int32_t bytes = (9 * PixelFormatBitCount[f] + 7) / 8;
            for (int32_t y = 0; y < 3; ++y) std::memset(src.GetScanline(y), 0xFF, size_t(bytes));
            TQXMask m;
            m.AllocateBits(9, 3, 1);
            m.SetPixel(0, 0, 1);
            m.SetPixel(8, 2, 1);
            m.SetPixel(4, 1, 1);
            m.CopySelectedPixels(dst, src, false, false, false);
            for (int32_t y = 0; y < 3; ++y) {
                const uint8_t* row = dst.GetScanline(y);
                for (int32_t x = 0; x < 9; ++x) {
                    const bool selected = m.GetPixel(x, y) != 0;
                    if (f == qx1g) {
                        EXPECT_EQ((row[x >> 3] >> (7 - (x & 7))) & 1, selected ? 1 : 0) << x << "," << y;
                    } else {
                        const int32_t n = PixelFormatBitCount[f] / 8;
                        for (int32_t k = 0; k < n; ++k)
                            EXPECT_EQ(row[x * n + k], selected ? 0xFF : 0) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST_F(MaskCopy, EightBitMaskBlendsByStrengthWithFloor)
{
    struct Case {
        uint8_t strength, source, destination, expected;
    };
    const Case cases[] = {
        {255, 255, 0, 254}, {128, 200, 100, 150}, {128, 0, 100, 50}, {1, 0, 100, 99}, {0, 0, 100, 100},
        {255, 100, 255, 100},
    };
    for (TQXLocation where : {qxMemory, qxFile, qxTBitmap}) {
        TQXBitmap src, dst;
        AllocateAt(src, where, 6, 1, qx24RGB);
        AllocateAt(dst, where, 6, 1, qx24RGB);
        TQXMask m;
        m.AllocateBits(6, 1, 8);
        uint8_t* s = src.GetScanline(0);
        for (int i = 0; i < 6; ++i) s[i * 3] = s[i * 3 + 1] = s[i * 3 + 2] = cases[i].source;
        uint8_t* d = dst.GetScanline(0);
        for (int i = 0; i < 6; ++i) d[i * 3] = d[i * 3 + 1] = d[i * 3 + 2] = cases[i].destination;
        for (int i = 0; i < 6; ++i) m.SetPixel(i, 0, cases[i].strength);
        m.SetBounds(0, 0, 5, 0);
        m.CopySelectedPixels(dst, src, false, false, false);
        d = dst.GetScanline(0);
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(d[i * 3 + k], cases[i].expected) << "store " << where << " case " << i;
    }
}

TEST_F(MaskCopy, CopiesVisitOnlyPixelsInsideBothBitmaps)
{
    // A 10 x 10 selection over a 4 x 3 source and a 3 x 5 destination: only the 3 x 3 overlap.
    for (TQXLocation where : {qxMemory, qxFile}) {
        TQXBitmap src, dst;
        AllocateAt(src, where, 4, 3, qx8g);
        AllocateAt(dst, where, 3, 5, qx8g);
        src.Fill(77);
        TQXMask m;
        m.AllocateBits(10, 10, 1);
        m.Fill(255);
        m.SetBounds(0, 0, 9, 9);
        m.CopySelectedPixels(dst, src, false, false, true);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(dst.GetPixel8(x, y), y < 3 ? 77 : 0) << x << "," << y;
        ASSERT_TRUE(dst.HasAlphaChannel());
        EXPECT_EQ(dst.AlphaChannel()->GetPixel8(2, 2), 255);
        EXPECT_EQ(dst.AlphaChannel()->GetPixel8(2, 4), 255);  // outside the range: untouched
        EXPECT_FALSE(dst.AlphaChannel()->Full());
    }
    // Cropped: the source's (0, 0) is the box's corner (6, 7); the box runs past both bitmaps.
    TQXBitmap src(2, 2, qx8g), dst(10, 10, qx8g);
    src.Fill(9);
    TQXMask m;
    m.AllocateBits(10, 10, 8);
    m.Fill(255);
    m.SetBounds(6, 7, 9, 9);
    m.CopySelectedPixels(dst, src, false, true, false);
    // Full strength over 0 blends 9 to 8.
    int count = 0;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) count += dst.GetPixel8(x, y) != 0;
    EXPECT_EQ(count, 4);
    EXPECT_EQ(dst.GetPixel8(7, 8), 8);
    EXPECT_EQ(dst.GetPixel8(8, 8), 0);
    // Different formats copy nothing.
    TQXBitmap grey(10, 10, qx8g), rgb(10, 10, qx24RGB);
    m.CopySelectedPixels(grey, rgb, false, false, false);
}

TEST_F(MaskCopy, SelectionBecomesTheDestinationAlpha)
{
    for (int32_t bits : {1, 8}) {
        SCOPED_TRACE(bits);
        TQXBitmap src(4, 1, qx24RGB), dst(4, 1, qx24RGB);
        TQXMask m;
        m.AllocateBits(4, 1, bits);
        m.SetPixel(1, 0, bits == 1 ? 1 : 100);
        m.SetPixel(2, 0, bits == 1 ? 1 : 255);
        m.SetBounds(0, 0, 3, 0);
        // No source alpha: the source counts as opaque.
        m.CopySelectionToAlpha(dst, src, false, false);
        TQXBitmap* a = dst.AlphaChannel();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetPixel8(0, 0), 0);
        EXPECT_EQ(a->GetPixel8(1, 0), bits == 1 ? 255 : 100);
        EXPECT_EQ(a->GetPixel8(2, 0), 255);
        EXPECT_FALSE(a->Full());
        // With a source alpha of 180 the 8-bit mask takes the smaller of both.
        src.GetAlphaChannel()->Fill(180);
        m.CopySelectionToAlpha(dst, src, false, false);
        EXPECT_EQ(a->GetPixel8(1, 0), bits == 1 ? 180 : 100);
        EXPECT_EQ(a->GetPixel8(2, 0), 180);
        EXPECT_EQ(a->GetPixel8(3, 0), 0);
    }
}

// ---- Drawing on a view ----

namespace {

// A 24-bit platform bitmap filled with one colour.
std::unique_ptr<plat::TBitmap> Canvas24(int w, int h, plat::TColor fill)
{
    auto b = std::make_unique<plat::TBitmap>();
    b->SetPixelFormat(plat::pf24bit);
    b->SetSize(w, h);
    b->Canvas().Brush().SetColor(fill);
    b->Canvas().FillRect(plat::Rect(0, 0, w, h));
    return b;
}

// The bitmap as rows of one character per pixel: the colour's letter from `names`, '?' else.
std::string Colours(plat::TBitmap& b, const std::vector<std::pair<plat::TColor, char>>& names)
{
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            const plat::TColor c = b.Canvas().Pixels(x, y);
            char ch = '?';
            for (auto& [colour, letter] : names)
                if (colour == c) ch = letter;
            s += ch;
        }
        s += '\n';
    }
    return s;
}

void SelectSquare(TQXMask& m, int32_t bits)
{
    m.AllocateBits(8, 8, bits);
    const plat::TPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    m.FillPolygons(bits == 1 ? 1 : 255, square, 4);
}

}  // namespace

TEST(QXMaskDrawing, InvertedOverlayConvertsTheWindowToBottomUpRowsOnce)
{
    TQXMask m;
    m.AllocateBits(8, 4, 1);
    m.SetPixel(1, 1, 1);
    const plat::TColor base = plat::RGB(10, 20, 30), inverted = plat::RGB(245, 235, 225);
    auto b = Canvas24(8, 4, base);
    m.DrawInverted(b->Canvas(), 0, 0, 8, 4, 0, 0, 8, 4);
    EXPECT_EQ(Colours(*b, {{base, '.'}, {inverted, '#'}}), "........\n.#......\n........\n........\n");
    // The window of mask rows 1..2 onto two rows: mask row 1 lands on row 0.
    auto c = Canvas24(8, 2, base);
    m.DrawInverted(c->Canvas(), 0, 0, 8, 2, 0, 1, 8, 2);
    EXPECT_EQ(Colours(*c, {{base, '.'}, {inverted, '#'}}), ".#......\n........\n");
    // Only 1-bit masks draw this way.
    TQXMask g;
    g.AllocateBits(8, 4, 8);
    g.SetPixel(1, 1, 255);
    auto d = Canvas24(8, 4, base);
    g.DrawInverted(d->Canvas(), 0, 0, 8, 4, 0, 0, 8, 4);
    EXPECT_EQ(Colours(*d, {{base, '.'}}), "........\n........\n........\n........\n");
}

TEST(QXMaskDrawing, OutlineMarchesAlongTheBorderInDashesOfFour)
{
    for (int32_t bits : {1, 8}) {
        SCOPED_TRACE(bits);
        TQXMask m;
        SelectSquare(m, bits);
        auto b = Canvas24(8, 8, plat::clWhite);
        plat::TRect painted;
        m.DrawOutline(b->Canvas(), 0, 0, 8, 8, 0, 0, 8, 8, 0, plat::clRed, plat::clBlue, &painted);
        // (x + y + phase) mod 8 below 4: the second colour (B), else the first (R).
        EXPECT_EQ(Colours(*b, {{plat::clWhite, '.'}, {plat::clRed, 'R'}, {plat::clBlue, 'B'}}),
                  "........\n"
                  "........\n"
                  "..RRRR..\n"
                  "..R..B..\n"
                  "..R..B..\n"
                  "..RBBB..\n"
                  "........\n"
                  "........\n");
        EXPECT_EQ(painted, plat::Rect(3, 3, 6, 6));
        // Phase 3 moves the dashes.
        m.DrawOutline(b->Canvas(), 0, 0, 8, 8, 0, 0, 8, 8, 3, plat::clRed, plat::clBlue, nullptr);
        EXPECT_EQ(Colours(*b, {{plat::clWhite, '.'}, {plat::clRed, 'R'}, {plat::clBlue, 'B'}}),
                  "........\n"
                  "........\n"
                  "..RBBB..\n"
                  "..B..B..\n"
                  "..B..R..\n"
                  "..BBRR..\n"
                  "........\n"
                  "........\n");
    }
}

TEST(QXMaskDrawing, OutlineScalesWithTheViewAndDrawsNothingForEmptyExtents)
{
    TQXMask m;
    SelectSquare(m, 1);
    // Twice the size: a one-pixel outline around the 8 x 8 square at (4, 4).
    auto b = Canvas24(16, 16, plat::clWhite);
    m.DrawOutline(b->Canvas(), 0, 0, 16, 16, 0, 0, 8, 8, 0, plat::clBlack, plat::clBlack, nullptr);
    int painted = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (b->Canvas().Pixels(x, y) == plat::clBlack) {
                ++painted;
                EXPECT_TRUE(x == 4 || x == 11 || y == 4 || y == 11) << x << "," << y;
            }
    EXPECT_EQ(painted, 28);

    // Zero-sized rectangles and windows (nothing to scale by) draw nothing.
    auto c = Canvas24(8, 8, plat::clWhite);
    const int32_t extents[][4] = {{0, 8, 8, 8}, {8, 0, 8, 8}, {8, 8, 0, 8}, {8, 8, 8, 0}, {8, 8, -3, 8}};
    for (auto& e : extents) {
        m.DrawOutline(c->Canvas(), 0, 0, e[0], e[1], 0, 0, e[2], e[3], 0, plat::clBlack, plat::clBlack, nullptr);
        m.ShadeUnselected(*c, 0, 0, e[0], e[1], 0, 0, e[2], e[3], 255, plat::clBlack);
    }
    EXPECT_EQ(Colours(*c, {{plat::clWhite, '.'}}), std::string(8, '.') + "\n" + std::string(8, '.') + "\n" +
                                                       std::string(8, '.') + "\n" + std::string(8, '.') + "\n" +
                                                       std::string(8, '.') + "\n" + std::string(8, '.') + "\n" +
                                                       std::string(8, '.') + "\n" + std::string(8, '.') + "\n");
}

TEST(QXMaskDrawing, ShadeTintsOrCheckersTheUnselectedArea)
{
    TQXMask m;
    m.AllocateBits(4, 2, 8);
    m.SetPixel(1, 0, 255);
    m.SetPixel(2, 1, 9);  // any strength counts as selected
    const plat::TColor grey = plat::RGB(100, 100, 100);
    auto b = Canvas24(4, 2, grey);
    // 100 / 255 of black over 100: trunc(60.78) = 60.
    m.ShadeUnselected(*b, 0, 0, 4, 2, 0, 0, 4, 2, 100, plat::clBlack);
    const plat::TColor shaded = plat::RGB(60, 60, 60);
    EXPECT_EQ(Colours(*b, {{grey, '.'}, {shaded, 's'}}), "s.ss\nss.s\n");

    auto c = Canvas24(4, 2, grey);
    m.ShadeUnselected(*c, 0, 0, 4, 2, 0, 0, 4, 2, -1, plat::clBlack);
    const plat::TColor checker = plat::RGB(97, 97, 97);
    EXPECT_EQ(Colours(*c, {{grey, '.'}, {checker, 'c'}}), "c.c.\n.c.c\n");
}

TEST(QXMaskDrawing, ShadeWithANegativeOriginClipsRectangleAndWindowAlike)
{
    // Mask column 5 selected, shown at twice the size from x = -4: bitmap x 6 and 7 show it, and
    // the rectangle ends at x 16, so 16..19 are outside it.
    TQXMask m;
    m.AllocateBits(10, 1, 1);
    m.SetPixel(5, 0, 1);
    auto b = Canvas24(20, 2, plat::clWhite);
    m.ShadeUnselected(*b, -4, 0, 20, 2, 0, 0, 10, 1, 255, plat::clBlack);
    EXPECT_EQ(Colours(*b, {{plat::clWhite, '.'}, {plat::clBlack, '#'}}),
              "######..########....\n"
              "######..########....\n");
    // Above the bitmap likewise: two hidden rows of a four-row rectangle showing one mask row.
    auto c = Canvas24(4, 4, plat::clWhite);
    m.ShadeUnselected(*c, 0, -2, 4, 4, 4, 0, 2, 1, 255, plat::clBlack);
    EXPECT_EQ(Colours(*c, {{plat::clWhite, '.'}, {plat::clBlack, '#'}}), "##..\n##..\n....\n....\n");
}
