// A thumbnail grid on a shown offscreen form, and pictures whose pixels tell where they come
// from, for the grid's layout, painting and selection tests.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelmview.h"
#include "platform/forms.h"
#include "platform/testing/ui_input.h"

#include <gtest/gtest.h>

#include <memory>

namespace gridtest {

using namespace imaging;
using namespace plat;

// Pixel (x, y) of picture `index` is red = index * 16 + 8, green = x, blue = y (sizes below 256).
inline uint32_t EncodedColor(int index, int x, int y)
{
    return (static_cast<uint32_t>(index * 16 + 8) << 16) | (static_cast<uint32_t>(x) << 8) | static_cast<uint32_t>(y);
}

inline std::unique_ptr<TQXBitmap> EncodedPicture(int index, int width, int height)
{
    auto bmp = std::make_unique<TQXBitmap>(width, height, qx24RGB);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<TQXRGB*>(bmp->GetScanline(y));
        for (int x = 0; x < width; ++x) {
            const uint32_t c = EncodedColor(index, x, y);
            row[x] = TQXRGB{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
        }
    }
    return bmp;
}

// The grid with its image records in reach (the top and info texts have no getter of their own).
class TTestGrid : public TVantrelMView {
public:
    using TVantrelMView::GetImage;
    using TVantrelMView::TVantrelMView;
};

class GridTest : public ::testing::Test {
protected:
    std::unique_ptr<TForm> form;
    TTestGrid* grid = nullptr;  // owned by the form

    // A grid of the given client size (no border, no scroll bars unless asked) with cells of
    // thumbW x thumbH.
    void MakeGrid(int clientW, int clientH, int thumbW, int thumbH, TScrollStyle bars = ssNone)
    {
        form = std::make_unique<TForm>(nullptr, 0);
        form->SetBounds(10, 10, clientW + 80, clientH + 80);
        form->Show();
        grid = new TTestGrid(form.get());
        grid->SetBorderStyle(bsNone);
        grid->SetScrollBars(bars);
        grid->SetParent(form.get());
        grid->SetBounds(0, 0, clientW, clientH);
        grid->SetThumbWidth(thumbW);
        grid->SetThumbHeight(thumbH);
    }

    // Appends count pictures of w x h, each encoding its index.
    void Fill(int count, int w, int h)
    {
        for (int i = 0; i < count; ++i) {
            const int index = grid->GetImageCount();
            grid->InsertImage(index);
            auto bmp = EncodedPicture(index, w, h);
            grid->SetImageBitmap(index, bmp.get());
        }
    }

    // The client point in the middle of image i's cell.
    TPoint CellCentre(int i)
    {
        const int col = grid->GetImageCol(i), row = grid->GetImageRow(i);
        const int x = grid->HorizBorder() + col * (grid->ThumbWidth() + grid->HorizBorder()) + grid->ThumbWidth() / 2;
        const int y = grid->VertBorder() + row * (grid->ThumbHeight() + grid->VertBorder()) + grid->ThumbHeight() / 2;
        return Point(x - grid->ViewX(), y - grid->ViewY());
    }

    void TearDown() override { form.reset(); }
};

}  // namespace gridtest
