/*
 * Paint tests for the thumbnail grid. Each test builds a grid through the GridTest fixture and
 * fills it. It may hook OnImageDraw2 to record where each picture was placed, then invalidates and
 * grabs the client area to check pixels. Expected placement is recomputed here from cell size,
 * gaps and picture size, so a change to the fit rules shows up in the recorded rectangles before
 * any pixel check. RecordDrawing must run before Shot, because the hook only sees paints made
 * after it is set.
 */
#include "tests/imaging/views/vantrelmview_fixture.h"

#include "imaging/core/imaging_utils.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace gridtest {
namespace {

// A TColor as the grab shows it (0x00RRGGBB).
uint32_t Shown(TColor c)
{
    // ColorToRGB gives a COLORREF with red in the low byte. The next line swaps the low and high
    // bytes and keeps green, so 0x0000FF becomes the grab's 0xFF0000.
    const COLORREF v = ColorToRGB(c);
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// True when each of the three low bytes differs by at most tolerance; the top byte is ignored. For
// example, 0xFF0000 and 0xFE0001 are near with tolerance 1.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int s = 0; s < 24; s += 8)
        if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

class GridPaint : public GridTest {
protected:
    // Where the painter reported each picture (ImageRect of OnImageDraw2), by index.
    std::vector<TRect> drawn;
    void RecordDrawing()
    {
        // Indices may be reported in any order, so the vector grows to idx + 1 on demand. Slots
        // that are never reported stay as default TRect values.
        grid->OnImageDraw2 = [this](TObject*, int idx, int, int, const TRect& r, TCanvas*) {
            if (idx >= static_cast<int>(drawn.size())) drawn.resize(static_cast<size_t>(idx) + 1);
            drawn[static_cast<size_t>(idx)] = r;
        };
    }
    uitest::TShot Shot()
    {
        // Invalidate first so the grab comes from a fresh paint, which is what fires OnImageDraw2.
        grid->Invalidate();
        return uitest::GrabClientArea(grid);
    }
};

// Every cell shows the nearest samples of its picture where the geometry puts it, its 3-D frame
// and its bottom text on the text's band.
TEST_F(GridPaint, CellsShowTheirSamplesFramesAndBottomText)
{
    // Wide, tall, near-square and tiny pictures, so both the width-limited and height-limited fits
    // and the clamp to one pixel are exercised.
    const struct {
        int w, h;
    } sizes[] = {{40, 30}, {200, 50}, {30, 120}, {100, 60}, {7, 3}};
    for (TQXMStyle style : {qxmsFlat, qxmsACD}) {
        SCOPED_TRACE(style == qxmsFlat ? "flat" : "3-D");
        MakeGrid(400, 300, 100, 90);
        grid->SetGridWidth(3);
        grid->SetStyle(style);
        grid->SetThumbnailsBackground(clWhite);
        for (int i = 0; i < 5; ++i) {
            grid->InsertImage(i);
            auto bmp = EncodedPicture(i, sizes[i].w, sizes[i].h);
            grid->SetImageBitmap(i, bmp.get());
            grid->GetImageBottomText(i)->SetCaption(u"i" + std::u16string(1, char16_t(u'0' + i)) + u".png");
        }
        RecordDrawing();
        const uitest::TShot shot = Shot();
        const int b = grid->BottomGap();
        ASSERT_GT(b, 0);
        TBitmap probe(4, 4);
        probe.Canvas().Font().Assign(grid->GetImageBottomText(0)->Font());
        const int hb = CanvasTextHeightW(probe.Canvas(), u"i0.png");
        // A is the picture area's height: the 90-pixel cell minus the bottom gap reserved for the
        // text.
        const int A = 90 - b;
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // Cells of 100 x 90 sit at a pitch of 104 x 94 from (4, 4), three to a 400-pixel row.
            // Image 4 is therefore in column 1, row 1, at (108, 98).
            const int L = 4 + (i % 3) * 104, T = 4 + (i / 3) * 94;
            const int sw = sizes[i].w, sh = sizes[i].h;
            // The picture is fitted by the smaller scale factor, truncated, kept at least one
            // pixel and centred in the 100 x A area. For example, 200 x 50 gives f = 0.5 when A is
            // at least 25, so 100 x 25 at x = L.
            const double f = std::min(100.0 / sw, double(A) / sh);
            const int w = std::max(1, int(sw * f)), h = std::max(1, int(sh * f));
            const int x = L + (100 - w) / 2, y = T + (A - h) / 2;
            ASSERT_LT(size_t(i), drawn.size());
            EXPECT_EQ(drawn[size_t(i)].Left, x);
            EXPECT_EQ(drawn[size_t(i)].Top, y);
            EXPECT_EQ(drawn[size_t(i)].Right, x + w);
            EXPECT_EQ(drawn[size_t(i)].Bottom, y + h);
            // The 3-D frame covers the picture's outermost pixels.
            const int inset = style == qxmsACD ? 1 : 0;
            int wrong = 0;
            for (int py = inset; py < h - inset; ++py)
                for (int px = inset; px < w - inset; ++px) {
                    // Nearest-neighbour sampling: the truncated proportional position, clamped to
                    // the last column or row so rounding cannot step past the picture.
                    const int sx = std::min(int(px * (double(sw) / w)), sw - 1);
                    const int sy = std::min(int(py * (double(sh) / h)), sh - 1);
                    if (shot.At(x + px, y + py) != EncodedColor(i, sx, sy)) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            // The bands beside the picture keep the cell colour.
            if (x > L) {
                // Probed at the cell's left edge, at the picture's mid-height. That point is
                // outside the picture only when the picture is centred with room beside it.
                EXPECT_EQ(shot.At(L, y + h / 2), 0xFFFFFFu);
            }
            // (A picture as wide as the cell has its edges under the cell's own frame.)
            if (style == qxmsACD && h > 2 && x > L) {
                EXPECT_EQ(shot.At(x, y + h / 2), 0x808080u);          // left edge grey
                EXPECT_EQ(shot.At(x + w - 1, y + h / 2), 0xFFFFFFu);  // right edge white
            }
            // The bottom text: its band in the text's colour, some ink in it.
            const uint32_t band = Shown(grid->GetImageBottomText(i)->BackgroundColor());
            // The band ends one pixel above the cell bottom (T + 90) and is hb high. This probes
            // its middle row two pixels in from the cell's left edge.
            EXPECT_EQ(shot.At(L + 2, 90 + T - hb / 2 - 1), band);
            int ink = 0;
            for (int py = T + 90 - hb - 1; py < T + 90 - 1; ++py)
                for (int px = L + 2; px < L + 98; ++px)
                    if (shot.At(px, py) != band) ++ink;
            // Counting pixels that differ from the band shows the caption was drawn, without
            // depending on exact glyph shapes.
            EXPECT_GT(ink, 10);
        }
    }
}

TEST_F(GridPaint, WidePictureFitsBetweenTheGaps)
{
    MakeGrid(400, 300, 150, 200);
    grid->SetUpperGap(1);
    grid->SetBottomGap(17);
    RecordDrawing();
    // One 300 x 100 picture, wider in proportion than the area, so the width decides the scale.
    Fill(1, 300, 100);
    Shot();
    ASSERT_EQ(drawn.size(), 1u);
    // Area 150 x 182: factor 0.5, so 150 x 50 at (L, T + 1 + (182 - 50) div 2).
    EXPECT_EQ(drawn[0].Left, 4);
    EXPECT_EQ(drawn[0].Top, 4 + 67);
    EXPECT_EQ(drawn[0].Right - drawn[0].Left, 150);
    EXPECT_EQ(drawn[0].Bottom - drawn[0].Top, 50);
}

// Side 1 keeps the end behind a leading "...", and side 0 keeps the start before a trailing "...".
// Half the full width forces shortening, while 500 pixels lets "a.png" through unchanged.
TEST(GridCaption, LongCaptionsKeepTheirEndOrStart)
{
    TBitmap probe(4, 4);
    TCanvas& canvas = probe.Canvas();
    const WideString name = u"\\report\\report0000000017.png";
    const int width = CanvasTextWidthW(canvas, name) / 2;
    struct Case {
        const char* what;
        WideString caption;
        int side, width;
    };
    const Case cases[] = {{"tail kept", name, 1, width}, {"head kept", name, 0, width}, {"fits", u"a.png", 1, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WideString s = ShortenCellCaption(canvas, c.caption, c.side, c.width);
        EXPECT_LE(CanvasTextWidthW(canvas, s), c.width);
        // Whether shortening is expected is decided by measuring the original on the same canvas,
        // so the checks hold for any font.
        if (CanvasTextWidthW(canvas, c.caption) <= c.width) {
            EXPECT_EQ(s, c.caption);
        } else if (c.side == 1) {
            EXPECT_EQ(s.substr(0, 3), u"...");
            EXPECT_EQ(s.substr(s.size() - 4), u".png");
            // The kept tail must be the caption's own last characters, as many as the result holds
            // after its three dots.
            EXPECT_EQ(c.caption.substr(c.caption.size() - (s.size() - 3)), s.substr(3));
        } else {
            EXPECT_EQ(s.substr(s.size() - 3), u"...");
            EXPECT_EQ(c.caption.substr(0, s.size() - 3), s.substr(0, s.size() - 3));
        }
    }
    // One character stays whatever the width; nothing left of a caption stops the shortening.
    EXPECT_EQ(ShortenCellCaption(canvas, u"W", 1, 1), u"W");
    EXPECT_EQ(ShortenCellCaption(canvas, u"WWWW", 1, 1), u"...");
    EXPECT_EQ(ShortenCellCaption(canvas, u"WWWW", 0, 1), u"...");
}

// Each case paints one text of the only image with a red background and a one-character caption.
// It then looks for red down column x = 5, one pixel inside the cell's left edge. Red appears
// there only when the band reaches that far.
TEST_F(GridPaint, TextBandsFollowStyleAndBrush)
{
    const TColor red = 0x0000FF;
    struct Case {
        const char* what;
        int position;  // 0 top, 1 bottom, 2 info
        TQXMStyle style;
        TBrushStyle brush;
        bool filled;
    };
    const Case cases[] = {
        {"flat top, solid: only behind the text", 0, qxmsFlat, bsSolid, false},
        {"flat top, hatched: the whole band", 0, qxmsFlat, bsHorizontal, true},
        {"flat info, solid: the whole band", 2, qxmsFlat, bsSolid, true},
        {"flat info, clear", 2, qxmsFlat, bsClear, false},
        {"bottom, solid, flat", 1, qxmsFlat, bsSolid, true},
        {"bottom, solid, 3-D", 1, qxmsACD, bsSolid, true},
        {"bottom, clear", 1, qxmsFlat, bsClear, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeGrid(300, 300, 120, 120);
        grid->SetStyle(c.style);
        grid->SetThumbnailsBackground(clWhite);
        Fill(1, 10, 10);
        TQXMViewImage* image = grid->GetImage(0);
        ASSERT_NE(image, nullptr);
        // position picks the text: 0 top, 1 bottom, anything else info.
        TQXMText* t = c.position == 0 ? image->topText.get() : c.position == 1 ? image->bottomText.get() : image->infoText.get();
        ASSERT_NE(t, nullptr);
        t->SetBackgroundColor(red);
        t->SetBackgroundStyle(c.brush);
        t->SetCaption(u"x");
        const uitest::TShot shot = Shot();
        int redPixels = 0;
        for (int y = 4; y < 4 + 120; ++y)
            if (shot.At(5, y) == Shown(red)) ++redPixels;
        EXPECT_EQ(redPixels > 0, c.filled);
    }
}

// Black outside the cells and white inside tell the styles apart by one pixel in the cell and one
// in the gap left of it. qxssACD paints the cell in clHighlight; qxssAround leaves it white and
// colours the gap.
TEST_F(GridPaint, HighlightStyleAgainstFrameAround)
{
    for (TQXSStyle style : {qxssACD, qxssAround}) {
        SCOPED_TRACE(style == qxssACD ? "highlight" : "around");
        MakeGrid(300, 200, 60, 60);
        grid->SetSelectionStyle(style);
        grid->SetThumbnailsBackground(clWhite);
        grid->SetBackground(clBlack);
        Fill(2, 10, 10);
        grid->GetImageBottomText(0)->SetCaption(u"a.png");
        grid->SetSelectedImage(0);
        grid->SetFocus();
        const uitest::TShot shot = Shot();
        // Cell 0 spans (4, 4) .. (63, 63); image 1 is not selected.
        if (style == qxssACD) {
            EXPECT_EQ(shot.At(5, 5), Shown(clHighlight));
            EXPECT_EQ(shot.At(3, 30), 0u);  // nothing outside the cell
        } else {
            EXPECT_EQ(shot.At(5, 5), 0xFFFFFFu);
            // Compared with a tolerance of 60 per channel rather than exactly; on failure the
            // grabbed value is printed in hex.
            EXPECT_TRUE(Near(shot.At(3, 30), Shown(grid->SelectionColor()), 60)) << std::hex << shot.At(3, 30);
        }
        // Cells are 60 wide at a pitch of 64, so x = 70 is inside cell 1 and x = 67 is in the gap
        // before it.
        EXPECT_EQ(shot.At(4 + 64 + 2, 5), 0xFFFFFFu);  // the unselected cell
        EXPECT_EQ(shot.At(4 + 64 - 1, 30), 0u);        // the gap beside it
    }
}

// Alpha is disabled and the picture is one colour, with alpha 0 in its left ten columns and 255 in
// the rest. The first paint draws every pixel opaque; the repeat paint blends, so clBlue shows
// through the transparent half.
TEST_F(GridPaint, AlphaIgnoredOnFirstDrawingBlendedFromTheCache)
{
    MakeGrid(200, 200, 20, 20);
    grid->SetThumbnailsBackground(clBlue);
    grid->SetEnableAlphaChannel(false);
    grid->InsertImage(0);
    TQXBitmap bmp(20, 20, qx24RGB);
    TQXBitmap* alpha = bmp.GetAlphaChannel();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bmp.SetPixel24(x, y, TQXRGB{0, 0, 255});
            alpha->SetPixel8(x, y, x < 10 ? 0 : 255);
        }
    alpha->SetFull(false);
    grid->SetImageBitmap(0, &bmp);
    const uitest::TShot first = Shot();
    EXPECT_EQ(first.At(4 + 2, 4 + 10), 0xFF0000u);   // transparent pixel drawn opaque
    EXPECT_EQ(first.At(4 + 15, 4 + 10), 0xFF0000u);
    const uitest::TShot again = Shot();
    EXPECT_EQ(again.At(4 + 2, 4 + 10), Shown(clBlue));  // now blended: the blue cell shows
    EXPECT_TRUE(Near(again.At(4 + 15, 4 + 10), 0xFF0000u, 1));  // the blend may round 255 down by one
}

}  // namespace
}  // namespace gridtest
