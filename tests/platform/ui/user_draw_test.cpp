// DrawEdge pixels and LineDDA against the pixels LineTo draws.
#include "platform/graphics.h"
#include "platform/user_draw.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace plat;

namespace {

constexpr COLORREF kBack = RGB(1, 2, 3);

// The surface as rows of letters, one per system colour DrawEdge uses ('.' the background).
std::vector<std::string> Letters(TBitmap& bmp)
{
    const std::pair<TColor, char> names[] = {{cl3DLight, 'L'},  {cl3DDkShadow, 'D'}, {clBtnHighlight, 'H'},
                                             {clBtnShadow, 'S'}, {clBtnFace, 'F'},    {clWindowFrame, 'M'}};
    std::vector<std::string> rows;
    HDC dc = bmp.Canvas().Handle();
    for (int y = 0; y < bmp.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bmp.Width(); ++x) {
            COLORREF c = GetPixel(dc, x, y);
            char letter = c == kBack ? '.' : '?';
            for (const auto& [color, name] : names)
                if (c == ColorToRGB(color)) letter = name;
            row += letter;
        }
        rows.push_back(row);
    }
    return rows;
}

TBitmap& Cleared(TBitmap& bmp)
{
    HBRUSH b = CreateSolidBrush(kBack);
    TRect all{0, 0, bmp.Width(), bmp.Height()};
    FillRect(bmp.Canvas().Handle(), &all, b);
    DeleteObject(b);
    return bmp;
}

TEST(DrawEdge, EdgesAndSidesGiveTheClassicPixels)
{
    struct Case {
        UINT edge, flags;
        std::vector<std::string> rows;
        TRect adjusted;  // rect after the call
    };
    const Case cases[] = {
        // The sunken client edge: the light colours own the top-right and bottom-left corners.
        {EDGE_SUNKEN, BF_RECT,
         {"........", ".SSSSSH.", ".SDDDLH.", ".SD..LH.", ".SLLLLH.", ".HHHHHH.", "........"}, {1, 1, 7, 6}},
        {EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_ADJUST,
         {"........", ".SSSSSH.", ".SDDDLH.", ".SDFFLH.", ".SLLLLH.", ".HHHHHH.", "........"}, {3, 3, 5, 4}},
        {EDGE_RAISED, BF_RECT,
         {"........", ".LLLLLD.", ".LHHHSD.", ".LH..SD.", ".LSSSSD.", ".DDDDDD.", "........"}, {1, 1, 7, 6}},
        // Only the upper-left sides: full-length lines, and the adjusted rect moves on those sides.
        {EDGE_RAISED, BF_TOPLEFT | BF_ADJUST,
         {"........", ".LLLLLL.", ".LHHHHH.", ".LH.....", ".LH.....", ".LH.....", "........"}, {3, 3, 7, 6}},
        {BDR_SUNKENOUTER, BF_BOTTOMRIGHT | BF_ADJUST,
         {"........", "......H.", "......H.", "......H.", "......H.", ".HHHHHH.", "........"}, {1, 1, 6, 5}},
        {EDGE_ETCHED, BF_RECT,
         {"........", ".SSSSSH.", ".SHHHSH.", ".SH..SH.", ".SSSSSH.", ".HHHHHH.", "........"}, {1, 1, 7, 6}},
        {EDGE_SUNKEN, BF_RECT | BF_FLAT,
         {"........", ".SSSSSS.", ".SFFFFS.", ".SF..FS.", ".SFFFFS.", ".SSSSSS.", "........"}, {1, 1, 7, 6}},
    };
    TBitmap bmp(8, 7);
    for (const Case& c : cases) {
        Cleared(bmp);
        TRect r{1, 1, 7, 6};
        EXPECT_EQ(DrawEdge(bmp.Canvas().Handle(), &r, c.edge, c.flags), 1);
        EXPECT_EQ(Letters(bmp), c.rows) << "edge " << c.edge << " flags " << c.flags;
        EXPECT_EQ(r, c.adjusted) << "edge " << c.edge << " flags " << c.flags;
    }
}

TEST(DrawEdge, EmptyRectDrawsNothingAndBadArgumentsFail)
{
    TBitmap bmp(4, 4);
    Cleared(bmp);
    TRect empty{2, 2, 2, 4};
    EXPECT_EQ(DrawEdge(bmp.Canvas().Handle(), &empty, EDGE_SUNKEN, BF_RECT | BF_MIDDLE), 1);
    EXPECT_EQ(Letters(bmp), (std::vector<std::string>(4, "....")));
    EXPECT_EQ(DrawEdge(bmp.Canvas().Handle(), nullptr, EDGE_SUNKEN, BF_RECT), 0);
    EXPECT_EQ(DrawEdge(nullptr, &empty, EDGE_SUNKEN, BF_RECT), 0);
}

using Points = std::vector<std::pair<int, int>>;

void Collect(int x, int y, intptr_t data)
{
    reinterpret_cast<Points*>(data)->emplace_back(x, y);
}

TEST(LineDDA, WalksExactlyThePixelsLineToDraws)
{
    const int lines[][4] = {
        {2, 2, 17, 7},  {17, 7, 2, 2},  {2, 17, 7, 2},   {10, 10, 10, 10}, {0, 5, 19, 5},  {5, 19, 5, 0},
        {3, 3, 15, 15}, {15, 3, 3, 15}, {1, 18, 18, 13}, {18, 1, 13, 18},  {4, 9, 11, 10}, {9, 4, 10, 11},
    };
    TBitmap bmp(20, 20);
    for (const auto& l : lines) {
        Cleared(bmp);
        TCanvas& canvas = bmp.Canvas();
        canvas.Pen().SetColor(clBlack);
        canvas.MoveTo(l[0], l[1]);
        canvas.LineTo(l[2], l[3]);
        std::set<std::pair<int, int>> drawn;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (GetPixel(canvas.Handle(), x, y) == 0) drawn.emplace(x, y);

        Points walked;
        ASSERT_EQ(LineDDA(l[0], l[1], l[2], l[3], Collect, reinterpret_cast<intptr_t>(&walked)), 1);
        EXPECT_EQ((std::set<std::pair<int, int>>(walked.begin(), walked.end())), drawn)
            << l[0] << "," << l[1] << " -> " << l[2] << "," << l[3];
        // One call per pixel, from the start point on, never the end point.
        EXPECT_EQ(walked.size(), drawn.size());
        if (!walked.empty()) {
            EXPECT_EQ(walked.front(), std::make_pair(l[0], l[1]));
        }
        EXPECT_EQ(drawn.count(std::make_pair(l[2], l[3])), 0u);
    }
    EXPECT_EQ(LineDDA(0, 0, 5, 5, nullptr, 0), 0);
}

}  // namespace
