// The views' background painter.
#include "imaging/views/qxbackground.h"

#include "imaging/core/qxkutils_draw.h"
#include "imaging/views/qxview.h"
#include "platform/gdi.h"
#include "platform/picture.h"
#include "platform/user_draw.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

using plat::TBrushStyle;
using plat::TCanvas;
using plat::TColor;
using plat::TRect;

// The colour with every bit of its red, green and blue inverted (a system colour resolved first).
TColor Complement(TColor c) { return TColor(~plat::ColorToRGB(c) & 0xFFFFFF); }

// A solid fill written straight into the rows of the 24-bit bitmap under the canvas, within the
// canvas's clip box; false (nothing done) when that cannot stand for the canvas fill: no such
// bitmap, or a clip region that is not one rectangle.
bool FillRows(TCanvas& canvas, plat::TBitmap* bitmap, const TRect& r, TColor colour)
{
    if (bitmap == nullptr || bitmap->PixelFormat() != plat::pf24bit || bitmap->Width() <= 0 || bitmap->Height() <= 0)
        return false;
    TRect clip;
    const int kind = plat::GetClipBox(canvas.Handle(), &clip);
    // An empty clip box means the canvas would paint nothing, so this counts as done and the
    // caller skips its own fill too.
    if (kind == plat::NULLREGION) return true;
    // A clip region made of several rectangles cannot be matched by one span per row, so the
    // canvas does the clipping instead.
    if (kind != plat::SIMPLEREGION) return false;
    // The span is the intersection of the target rectangle, the clip box and the bitmap; e.g.
    // r.Left -5, clip.Left 10 gives left 10, and r.Right 900 on a 640-wide bitmap gives right 640.
    const int32_t left = std::max({r.Left, clip.Left, 0}), right = std::min({r.Right, clip.Right, bitmap->Width()});
    const int32_t top = std::max({r.Top, clip.Top, 0}), bottom = std::min({r.Bottom, clip.Bottom, bitmap->Height()});
    // An empty intersection means no pixel would change, which still counts as a successful fill.
    if (left >= right || top >= bottom) return true;
    const uint32_t c = plat::ColorToRGB(colour);
    // One row of pixels is built once and copied into every row, three bytes per pixel from `left`
    // to `right`.
    std::vector<uint8_t> pattern(size_t(right - left) * 3);
    for (size_t i = 0; i < pattern.size(); i += 3) {
        pattern[i] = uint8_t(c >> 16);
        pattern[i + 1] = uint8_t(c >> 8);
        pattern[i + 2] = uint8_t(c);
    }
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(static_cast<uint8_t*>(bitmap->ScanLine(y)) + 3 * size_t(left), pattern.data(), pattern.size());
    return true;
}

void Fill(TCanvas& canvas, const TRect& r, TColor colour, TBrushStyle style, plat::TBitmap* bitmap = nullptr)
{
    // Only a solid style can be written as one colour, so every hatched style always goes through
    // the brush.
    if (style == plat::bsSolid && FillRows(canvas, bitmap, r, colour)) return;
    canvas.Brush().SetColor(colour);
    canvas.Brush().SetStyle(style);
    canvas.FillRect(r);
}

// The frame and shadow styles skip images narrower or shorter than two pixels.
bool AtLeastTwoByTwo(const TRect& r) { return r.Right - r.Left >= 2 && r.Bottom - r.Top >= 2; }

// Squares of side `size` from (x, y), alternating between two colours along rows and columns.
// With a 24-bit bitmap and a solid brush the rows are written directly (first square in `even`);
// otherwise square by square through the canvas (first square in `odd`), the last square of a
// row or column cut at the area's edge.
void PaintChessboard(TCanvas& canvas, plat::TBitmap* bitmap, TBrushStyle brushStyle, int32_t size, int32_t x, int32_t y,
                     int32_t width, int32_t height, TColor even, TColor odd)
{
    // An empty or negative area paints nothing, on both paths.
    if (width <= 0 || height <= 0) return;
    // A size of zero or below would divide by zero in the parity sums and never advance the canvas
    // loops, so it becomes 1.
    size = std::max(size, 1);
    TRect clip;
    // Without a bitmap the clip box is not queried; ERROR then keeps the direct path below closed.
    const int clipKind = bitmap != nullptr ? plat::GetClipBox(canvas.Handle(), &clip) : plat::ERROR;
    if (bitmap != nullptr && bitmap->PixelFormat() == plat::pf24bit && brushStyle == plat::bsSolid &&
        bitmap->Width() > 0 && bitmap->Height() > 0 && (clipKind == plat::SIMPLEREGION || clipKind == plat::NULLREGION)) {
        // Written rows keep to the canvas's clip box, as the canvas would.
        if (clipKind == plat::NULLREGION) return;
        const uint32_t a = plat::ColorToRGB(even), b = plat::ColorToRGB(odd);
        // Pixel bytes blue, green, red; a COLORREF holds red in its low byte.
        const uint8_t pa[3] = {uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
        const uint8_t pb[3] = {uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
        const int32_t bw = bitmap->Width(), bh = bitmap->Height();
        // Columns are held to the area, the bitmap and the clip box; e.g. x -3, width 10, bitmap
        // width 5 and clip 0..5 give columns 0 to 5.
        const int32_t c0 = std::max({x, 0, clip.Left});
        const int32_t c1 = int32_t(std::min<int64_t>({int64_t(x) + width, bw, clip.Right}));
        if (c0 >= c1) return;
        // One row pattern per band parity, built once: the rows only pick between the two.
        std::vector<uint8_t> patterns[2];
        for (int p = 0; p < 2; ++p) {
            patterns[p].resize(size_t(c1 - c0) * 3);
            uint8_t* d = patterns[p].data();
            for (int32_t c = c0; c < c1; ++c, d += 3) {
                // Square index (c - x) / size plus the band parity picks the colour; with size 4
                // and x 0, column 5 is square 1, so band 0 gets `odd` there and band 1 gets
                // `even`.
                const bool first = (((c - x) / size + p) & 1) == 0;
                std::memcpy(d, first ? pa : pb, 3);
            }
        }
        // Rows run in 64 bits because y + height can pass INT32_MAX.
        for (int64_t r = y; r < int64_t(y) + height; ++r) {
            // Rows outside the bitmap are held to its first or last row.
            const int32_t row = int32_t(std::clamp<int64_t>(r, 0, bh - 1));
            // Several clamped rows can land on the same edge row; the last band written there
            // wins.
            if (row < clip.Top || row >= clip.Bottom) continue;
            // r never falls below y here, so the band index is never negative and the parity is 0
            // or 1.
            const int p = int(((r - y) / size) & 1);
            auto* d = static_cast<uint8_t*>(bitmap->ScanLine(row));
            std::memcpy(d + 3 * size_t(c0), patterns[p].data(), patterns[p].size());
        }
        return;
    }
    // Canvas path: the brush colour changes per square, but the brush style is set once.
    canvas.Brush().SetStyle(brushStyle);
    const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
    int64_t row = 0;
    // Positions are 64-bit so that left + size cannot overflow before the min cuts the square at
    // the area's edge.
    for (int64_t top = y; top < bottom; top += size, ++row) {
        int64_t col = 0;
        for (int64_t left = x; left < right; left += size, ++col) {
            // (row + col) even takes `odd`, so the top-left square differs from the one the direct
            // path paints there.
            canvas.Brush().SetColor(((row + col) & 1) == 0 ? odd : even);
            canvas.FillRect(TRect{int32_t(left), int32_t(top), int32_t(std::min(left + size, right)),
                                  int32_t(std::min(top + size, bottom))});
        }
    }
}

// The wallpaper is placed from the canvas origin, not from the painted area's corner, and is sized
// by width and height alone.
void PaintWallPaper(TCanvas& canvas, plat::TPicture* wallPaper, TQXWallPaperStyle style, int32_t width, int32_t height)
{
    if (wallPaper == nullptr) return;
    plat::TGraphic* g = wallPaper->Graphic();
    if (g == nullptr || g->Empty()) return;
    switch (style) {
    case qxwoNormal: canvas.Draw(0, 0, g); break;
    case qxwoStretch: canvas.StretchDraw(TRect{0, 0, width, height}, g); break;
    case qxwoTile: {
        const int32_t w = g->Width(), h = g->Height();
        // A zero-sized graphic would never advance the tile loops.
        if (w <= 0 || h <= 0) return;
        for (int64_t top = 0; top < height; top += h)
            for (int64_t left = 0; left < width; left += w) canvas.Draw(int32_t(left), int32_t(top), g);
        break;
    }
    }
}

}  // namespace

// Defined here, where TPicture is complete, so that delete runs the picture's destructor.
void TQXPictureDeleter::operator()(plat::TPicture* picture) const { delete picture; }

void PaintViewBackground(bool designing, TCanvas& canvas, plat::TBitmap* bitmap, TQXWallPaperStyle wallPaperStyle,
                         plat::TPicture* wallPaper, TColor gradientEndColor, TBrushStyle chessboardBrushStyle,
                         int32_t chessboardSize, const TRect& imageRect, int32_t x, int32_t y, int32_t width,
                         int32_t height, TColor background, TQXBackgroundStyle style)
{
    // Right and bottom are held to INT32_MAX; e.g. x = INT32_MAX - 10 with width 100 gives right
    // INT32_MAX instead of a wrapped negative value.
    const TRect area{x, y, int32_t(std::min<int64_t>(int64_t(x) + width, INT32_MAX)),
                     int32_t(std::min<int64_t>(int64_t(y) + height, INT32_MAX))};
    const TRect& r = imageRect;
    switch (style) {
    case qxbsSolid:
    case qxbsHorizontal:
    case qxbsVertical:
    case qxbsFDiagonal:
    case qxbsBDiagonal:
    case qxbsCross:
    case qxbsDiagCross: {
        // Indexed by the style itself, so this order must match the first seven enumerators,
        // qxbsSolid (0) through qxbsDiagCross (6).
        static constexpr TBrushStyle brushes[] = {plat::bsSolid,  plat::bsHorizontal, plat::bsVertical,
                                                  plat::bsFDiagonal, plat::bsBDiagonal, plat::bsCross,
                                                  plat::bsDiagCross};
        // Only bsSolid can take the row-writing path; the other six always fill through the brush.
        Fill(canvas, area, background, brushes[style], bitmap);
        break;
    }
    case qxbsChessboard:
        PaintChessboard(canvas, bitmap, chessboardBrushStyle, chessboardSize, x, y, width, height, background,
                        Complement(background));
        break;
    case qxbsDiagonals:
        Fill(canvas, area, background, plat::bsSolid, bitmap);
        // The pen is set in full so that whatever pen the canvas held does not change the two
        // diagonals.
        canvas.Pen().SetColor(Complement(background));
        canvas.Pen().SetStyle(plat::psSolid);
        canvas.Pen().SetMode(plat::pmCopy);
        canvas.Pen().SetWidth(1);
        canvas.MoveTo(area.Left, area.Top);
        canvas.LineTo(area.Right, area.Bottom);
        canvas.MoveTo(area.Right, area.Top);
        canvas.LineTo(area.Left, area.Bottom);
        break;
    case qxbsCropped:
        if (designing) {
            // No bitmap is passed here, so this fill always goes through the canvas brush.
            Fill(canvas, area, background, plat::bsSolid);
            break;
        }
        Fill(canvas, area, plat::clBtnFace, plat::bsSolid, bitmap);
        if (AtLeastTwoByTwo(r)) {
            // The sunken edge lies just outside the image, pushed out by the system edge width on
            // each side.
            TRect edge{r.Left - plat::GetSystemMetrics(plat::SM_CXEDGE), r.Top - plat::GetSystemMetrics(plat::SM_CYEDGE),
                       r.Right + plat::GetSystemMetrics(plat::SM_CXEDGE),
                       r.Bottom + plat::GetSystemMetrics(plat::SM_CYEDGE)};
            plat::DrawEdge(canvas.Handle(), &edge, plat::EDGE_SUNKEN, plat::BF_RECT);
        }
        break;
    case qxbsCropShadow:
        Fill(canvas, area, background, plat::bsSolid, bitmap);
        if (!designing && AtLeastTwoByTwo(r)) {
            // The right shadow reaches 5 pixels past the image's right side and 3 below its
            // bottom; the bottom shadow starts at the image's left, reaches 4 pixels past its
            // right side and 5 below its bottom.
            DrawRightShadow(canvas, bitmap, r.Right, r.Top, r.Right + 5, r.Bottom + 3, 2);
            DrawBottomShadow(canvas, bitmap, r.Left, r.Bottom, r.Right + 4, r.Bottom + 5, 2);
        }
        break;
    // The gradient ignores the bitmap and draws straight onto the canvas's device context.
    case qxbsGradient: GradientFillRect(area, canvas.Handle(), background, gradientEndColor, true); break;
    case qxbsSoftShadow:
        if (designing) {
            Fill(canvas, area, background, plat::bsSolid);
        } else if (bitmap != nullptr) {
            Fill(canvas, area, background, plat::bsSolid, bitmap);
            if (AtLeastTwoByTwo(r)) DrawSoftShadow(*bitmap, r.Left, r.Top, r.Right, r.Bottom);
        }
        break;
    case qxbsPhotoLike:
        // A fixed grey surround, a one-pixel black frame just outside the image, and the
        // chessboard only inside imageRect.
        Fill(canvas, area, TColor(0xB0B0B0), plat::bsSolid, bitmap);
        canvas.Pen().SetColor(plat::clBlack);
        canvas.Pen().SetStyle(plat::psSolid);
        canvas.Pen().SetMode(plat::pmCopy);
        canvas.Pen().SetWidth(1);
        // A clear brush makes Rectangle draw only the frame, leaving the grey inside for the
        // chessboard to cover.
        canvas.Brush().SetStyle(plat::bsClear);
        canvas.Rectangle(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1);
        PaintChessboard(canvas, bitmap, chessboardBrushStyle, chessboardSize, r.Left, r.Top, r.Right - r.Left,
                        r.Bottom - r.Top, background, Complement(background));
        break;
    }
    // The wallpaper goes on top for every style.
    PaintWallPaper(canvas, wallPaper, wallPaperStyle, width, height);
}

}  // namespace imaging
