// Paint batches: drawing on a 24-bit bitmap under a batch leaves exactly the pixels it leaves
// without one, whatever mixes with the drawing (blits, scan-line access, clips, pen modes, GDI+),
// and rows kept aside stay right when released.
#include "gdiplus_test_util.h"

#include "platform/gdi.h"
#include "platform/graphics.h"

#include <cstring>
#include <functional>
#include <vector>

using namespace plat;

namespace {

constexpr int kW = 300, kH = 200;

// A 24-bit bitmap with a pattern no shape repeats by chance.
void Fill(TBitmap& b)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(kW, kH);
    for (int y = 0; y < kH; ++y) {
        auto* p = static_cast<uint8_t*>(b.ScanLine(y));
        for (int x = 0; x < kW; ++x, p += 3)
            p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 5 + (x >> 3)), p[2] = uint8_t((x ^ y) * 3);
    }
}

std::vector<uint8_t> Pixels(TBitmap& b)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) {
        const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
        out.insert(out.end(), p, p + static_cast<size_t>(b.Width()) * 3);
    }
    return out;
}

// Everything the scene draws, in order; `mid` runs between the shapes (blits, scan lines).
void Scene(TBitmap& b, TBitmap& stamp)
{
    TCanvas& c = b.Canvas();
    c.Pen().SetColor(clRed);
    c.Pen().SetWidth(1);
    c.Brush().SetStyle(bsClear);
    c.MoveTo(3, 5);
    c.LineTo(290, 187);
    c.Pen().SetWidth(5);
    c.Pen().SetColor(TColor(0x3366CC));
    c.Rectangle(20, 20, 140, 90);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(TColor(0x22AA44));
    c.Ellipse(100, 60, 230, 170);
    // Another bitmap blitted in, then more drawing over it.
    BitBlt(c.Handle(), 150, 10, stamp.Width(), stamp.Height(), stamp.Canvas().Handle(), 0, 0, SRCCOPY);
    c.Pen().SetWidth(1);
    c.Pen().SetMode(pmXor);
    c.Pen().SetColor(clWhite);
    c.MoveTo(140, 0);
    c.LineTo(200, 199);
    c.Pen().SetMode(pmCopy);
    // A pixel written through a scan line in the middle of the drawing.
    static_cast<uint8_t*>(b.ScanLine(100))[3 * 120 + 1] = 0x5A;
    c.Font().SetSize(14);
    c.Font().SetColor(clBlue);
    c.Brush().SetStyle(bsClear);
    c.TextOut(60, 100, u"Batch text 123");
    // Several text calls at once, clipped and on an opaque background.
    {
        SetBkMode(c.Handle(), OPAQUE);
        SetBkColor(c.Handle(), RGB(200, 220, 40));
        const char16_t* letters = u"Poly";
        std::vector<POLYTEXTW> entries;
        for (int i = 0; i < 4; ++i) {
            POLYTEXTW t{};
            t.x = 150 + 9 * i;
            t.y = 60;
            t.n = 1;
            t.lpstr = letters + i;
            t.uiFlags = ETO_CLIPPED;
            t.rcl = TRect{150, 50, 180, 75};
            entries.push_back(t);
        }
        PolyTextOutW(c.Handle(), entries.data(), int(entries.size()));
        SetBkMode(c.Handle(), TRANSPARENT);
    }
    // A clip of two rectangles.
    HRGN a = CreateRectRgn(0, 120, 80, 160), r2 = CreateRectRgn(200, 120, 280, 160);
    CombineRgn(a, a, r2, RGN_OR);
    SelectClipRgn(c.Handle(), a);
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clYellow);
    c.Pen().SetColor(clBlack);
    c.Rectangle(10, 110, 290, 170);
    SelectClipRgn(c.Handle(), nullptr);
    DeleteObject(a);
    DeleteObject(r2);
    // Anti-aliased GDI+ shapes and text over all of it.
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(c.Handle(), &g), GpStatus::Ok);
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    GpPen* pen = nullptr;
    GdipCreatePen1(0xC0802040, 3.0f, UnitPixel, &pen);
    GdipDrawLine(g, pen, 5.5f, 190.0f, 295.0f, 12.25f);
    GdipDrawEllipse(g, pen, 30, 30, 240, 140);
    GpBrush* brush = nullptr;
    GdipCreateSolidFill(0xFF10E0A0, &brush);
    GdipFillRectangle(g, brush, 240.5f, 150.5f, 50, 40);
    // A clip, a turn and a clear on one operation leave the next ones untouched.
    GdipSetClipRect(g, 40, 40, 60, 50, CombineModeReplace);
    GdipRotateWorldTransform(g, 20, MatrixOrderAppend);
    GdipDrawLine(g, pen, 0, 0, 300, 0);
    GdipGraphicsClear(g, 0xFF204060);
    GdipResetWorldTransform(g);
    GdipResetClip(g);
    GdipDrawLine(g, pen, 0, 199, 299, 150);
    GdipDeleteBrush(brush);
    GdipDeletePen(pen);
    GdipDeleteGraphics(g);
    // A read in the middle of the drawing sees it.
    EXPECT_EQ(c.Pixels(265, 170), TColor(0xA0E010));
}

class PaintBatch : public gptest::GdiPlusTest {};

}  // namespace

TEST_F(PaintBatch, DrawsTheSamePixelsAsDrawingWithout)
{
    TBitmap stamp;
    stamp.SetPixelFormat(pf24bit);
    stamp.SetSize(40, 30);
    stamp.Canvas().Brush().SetColor(TColor(0x7F00FF));
    stamp.Canvas().FillRect(Rect(0, 0, 40, 30));
    TBitmap plain;
    Fill(plain);
    Scene(plain, stamp);
    // Part of the bitmap read ahead, the rest as shapes reach it; or all of it, until the rows
    // reached directly in the middle of the scene are let go.
    for (const TRect ahead : {TRect{0, 0, 150, 100}, TRect{0, 0, kW, kH}}) {
        TBitmap batched;
        Fill(batched);
        {
            TPaintBatch batch(batched);
            EXPECT_TRUE(batch.Active());
            batch.ReadAhead(ahead);
            Scene(batched, stamp);
        }
        EXPECT_TRUE(Pixels(plain) == Pixels(batched)) << ahead.Right;
    }
    EXPECT_NE(Pixels(plain), [] {
        TBitmap untouched;
        Fill(untouched);
        return Pixels(untouched);
    }());
}

TEST_F(PaintBatch, RowsKeptAsideStayRightWhenReleased)
{
    TBitmap b;
    Fill(b);
    // Row pointers taken before the batch, as a row table keeps them.
    std::vector<uint8_t*> rows;
    for (int y = 0; y < kH; ++y) rows.push_back(static_cast<uint8_t*>(b.ScanLine(y)));
    TPaintBatch batch(b);
    TCanvas& c = b.Canvas();
    c.Brush().SetColor(clRed);
    c.FillRect(Rect(0, 40, 200, 60));
    {
        // While the rows are reached, they hold the drawing and may be written.
        const TPaintBatch::TRawPixels raw(b, TRect{10, 45, 20, 50});
        EXPECT_EQ(rows[47][3 * 15 + 2], 255);
        EXPECT_EQ(rows[47][3 * 15 + 0], 0);
        rows[47][3 * 15 + 0] = 0x11;
    }
    // More drawing beside it, in the same stretch of the row, keeps the written pixel.
    c.Brush().SetColor(clBlue);
    c.FillRect(Rect(16, 30, 150, 70));
    batch.Flush();
    EXPECT_EQ(rows[47][3 * 15 + 0], 0x11);
    EXPECT_EQ(rows[47][3 * 120 + 0], 255);
    EXPECT_EQ(rows[47][3 * 120 + 2], 0);
    // Flush keeps the batch: what comes after reaches the rows when it closes.
    c.FillRect(Rect(0, 100, 10, 110));
    EXPECT_NE(rows[105][0], 255);
    const TPaintBatch::TRawPixels raw(b, TRect{0, 100, 10, 110});
    EXPECT_EQ(rows[105][0], 255);
}

TEST_F(PaintBatch, OnlyTwentyFourBitBitmapsTakeOneAndResizingKeepsTheDrawing)
{
    TBitmap wide;
    wide.SetPixelFormat(pf32bit);
    wide.SetSize(8, 8);
    EXPECT_FALSE(TPaintBatch(wide).Active());

    TBitmap b;
    Fill(b);
    {
        TPaintBatch batch(b);
        b.Canvas().Brush().SetColor(clLime);
        b.Canvas().FillRect(Rect(5, 5, 25, 25));
        b.SetSize(kW + 10, kH);  // a new bitmap under the batch
        b.Canvas().FillRect(Rect(30, 5, 40, 25));
    }
    EXPECT_EQ(b.Canvas().Pixels(10, 10), clLime);
    EXPECT_EQ(b.Canvas().Pixels(35, 10), clLime);
    EXPECT_EQ(b.Canvas().Pixels(kW + 5, 10), clWhite);
}
