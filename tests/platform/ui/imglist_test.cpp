// Image lists: a strip of glyphs cut into pictures, the transparent colour, drawing.
#include "platform/imglist.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

TEST(ImageList, StripIsCutIntoPicturesWithTheMaskedColourTransparent)
{
    TImageList list(nullptr);
    list.SetWidth(4);
    list.SetHeight(2);
    TBitmap strip(9, 2);  // two whole pictures; the ninth column is left over
    TCanvas& c = strip.Canvas();
    c.Brush().SetColor(clFuchsia);
    c.FillRect(Rect(0, 0, 9, 2));
    c.SetPixels(0, 0, clRed);
    c.SetPixels(5, 1, clBlue);
    EXPECT_EQ(list.AddMasked(&strip, clFuchsia), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Add(&strip), 2);  // opaque: the fuchsia stays
    EXPECT_EQ(list.Count(), 4);

    TBitmap target(4, 2);
    TCanvas& t = target.Canvas();
    auto drawn = [&](int index) {
        t.Brush().SetColor(clWhite);
        t.FillRect(Rect(0, 0, 4, 2));
        list.Draw(t, 0, 0, index);
        std::vector<TColor> px;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) px.push_back(t.Pixels(x, y));
        return px;
    };
    const TColor W = clWhite, F = clFuchsia;
    EXPECT_EQ(drawn(0), (std::vector<TColor>{clRed, W, W, W, W, W, W, W}));
    EXPECT_EQ(drawn(1), (std::vector<TColor>{W, W, W, W, W, clBlue, W, W}));
    EXPECT_EQ(drawn(3), (std::vector<TColor>{F, F, F, F, F, clBlue, F, F}));
    EXPECT_EQ(drawn(7), (std::vector<TColor>(8, W)));  // no such picture

    TBitmap tooSmall(3, 2);
    EXPECT_EQ(list.Add(&tooSmall), -1);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 3);
    list.SetWidth(8);  // a new size empties the list
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
