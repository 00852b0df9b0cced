// TVantrelMView: cell painting and texts.
//
// A cell is painted into the back buffer: its background, the picture scaled to fit between the
// upper and bottom gaps, up to three texts, optional 3-D frames, the drawing events, the border
// and the selection frame. A picture is scaled to its displayed size once and kept in "ICACHE";
// later paints only copy the cached thumbnail.
#include "imaging/views/vantrelmview.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxblend.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/core/qxvirtualimagelist.h"
#include "imaging/proc/proc_geometry.h"
#include "imaging/views/qxbackground.h"
#include "imaging/views/view_math.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace imaging {

using namespace plat;

namespace {

// Grey and white, the light and shade edges of the 3-D frames drawn in qxmsACD style.
constexpr TColor kGrey = 0x808080;
constexpr TColor kWhite = 0xFFFFFF;

// The stored rows of a record viewed as a bitmap, with its alpha channel and palette; nothing is
// copied unless the store cannot hand out its rows in place.
class TStoredView {
public:
    // A record with no width or height leaves Bitmap() null, and callers then draw nothing.
    // Otherwise Bitmap() is either FOwn, which wraps the store's own rows, or a bitmap borrowed
    // from the store.
    TStoredView(TQXVirtualImageList& store, TQXImageRecord* record) : FStore(store)
    {
        const int32_t w = store.GetImageWidth(record), h = store.GetImageHeight(record);
        if (w < 1 || h < 1) return;
        // A lent-out record is never asked for its rows, so GetImageBits is called only for
        // records that are not lent out.
        uint8_t* bits = record->LentOut ? nullptr : store.GetImageBits(record);
        if (!bits) {
            // Lent out (the current picture) or not mappable: borrow the bitmap itself.
            FLent = store.GetBitmap(record);
            FBitmap = FLent;
            return;
        }
        const TQXPixelFormat format = store.GetImagePixelFormat(record);
        // FOwn only points at the store's rows, so this view must not outlive the record it reads;
        // DrawThumbnail keeps it inside a single paint step.
        FOwn.EncapsulateMemory(bits, w, h, format, false, false);
        // Only 8-bit paletted pictures copy the store's 256-entry palette. If the store or the
        // wrapper has no palette, the wrapper keeps its own.
        if (format == qx8p) {
            if (const uint8_t* pal = store.GetImagePalette(record); pal && FOwn.GetPalette())
                std::memcpy(static_cast<void*>(FOwn.GetPalette()), pal, 256 * sizeof(TQXRGB));
        }
        // An alpha channel in the store is wrapped the same way, as an 8-bit grey bitmap, and
        // attached to FOwn.
        if (uint8_t* alphaBits = store.GetImageAlphaBits(record)) {
            auto alpha = std::make_unique<TQXBitmap>();
            alpha->EncapsulateMemory(alphaBits, w, h, qx8g, false, false);
            alpha->SetFull(false);
            FOwn.AttachAlphaChannel(std::move(alpha));
        }
        FBitmap = &FOwn;
    }
    ~TStoredView()
    {
        // Only a bitmap borrowed with GetBitmap goes back to the store.
        if (FLent) FStore.ReleaseBitmap(FLent, false);
    }
    // A copy would hand the same borrowed bitmap back to the store twice.
    TStoredView(const TStoredView&) = delete;
    TStoredView& operator=(const TStoredView&) = delete;
    TQXBitmap* Bitmap() const { return FBitmap; }

private:
    TQXVirtualImageList& FStore;
    TQXBitmap FOwn;
    TQXBitmap* FLent = nullptr;
    // Points at FOwn or FLent, or stays null when the record has no size or the store returns no
    // bitmap.
    TQXBitmap* FBitmap = nullptr;
};

// Size of a stored picture drawn into an area: one factor for both sides, the smaller of the
// two ratios, truncated, at least one pixel (small pictures are enlarged).
void FitInto(int32_t sw, int32_t sh, int32_t areaW, int32_t areaH, int32_t& w, int32_t& h)
{
    // A picture with no size still gets a 1x1 slot, so DrawThumbnail can centre it without
    // dividing by zero.
    if (sw < 1 || sh < 1) {
        w = h = 1;
        return;
    }
    // Example: a 400x300 picture in a 120x100 area gives f = min(0.3, 0.333) = 0.3, so the result
    // is 120x90. A 50x20 picture in the same area gives f = min(2.4, 5) = 2.4, so the result is
    // 120x48.
    const double f = std::min(static_cast<double>(areaW) / sw, static_cast<double>(areaH) / sh);
    w = std::max(1, ViewTrunc(sw * f));
    h = std::max(1, ViewTrunc(sh * f));
}

void FillSolid(TCanvas& canvas, TColor color, int x1, int y1, int x2, int y2)
{
    // An empty or inverted rectangle is skipped. This happens when the picture touches the cell
    // edge and the band on that side has no width.
    if (x2 <= x1 || y2 <= y1) return;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(color);
    canvas.FillRect(Rect(x1, y1, x2, y2));
}

// Draws the whole bitmap at its own size, with its top-left at (x, y), in copy mode. The row and
// index tables are scratch space for this one call.
void Render(TQXBitmap& picture, TBitmap& target, int32_t x, int32_t y, bool enableAlpha)
{
    TQXRenderRows rows;
    TQXIndexTable xs, ys;
    const int32_t w = picture.GetWidth(), h = picture.GetHeight();
    picture.RenderToTBitmapEx(target, rows, xs, ys, nullptr, x, y, w, h, 0, 0, w, h, enableAlpha, false, 255, rfNone,
                              true, bmCopy);
}

}  // namespace

WideString ShortenCellCaption(TCanvas& canvas, const WideString& caption, int side, int width)
{
    WideString s = caption;
    const int64_t len = static_cast<int64_t>(caption.size());
    // Pass k drops k characters from the end (side 0), or k-1 from the start (any other side). For
    // "Holiday" with side 0 the passes give "Holid...", then "Holi...". With side 1 they give
    // "...oliday", then "...liday". A caption of one character never enters the loop.
    for (int64_t k = 2; CanvasTextWidthW(canvas, s) > width && s.size() >= 2; ++k) {
        WideString kept;
        if (side == 0) {
            if (len - k > 0) kept = caption.substr(0, static_cast<size_t>(len - k));
            s = kept + u"...";
        } else {
            if (k - 1 < len) kept = caption.substr(static_cast<size_t>(k - 1));
            s = u"..." + kept;
        }
        // Once nothing of the caption is left, "..." alone is returned, even when it is still
        // wider than the cell.
        if (kept.empty()) break;
    }
    return s;
}

void TVantrelMView::DrawThumbnail(TBitmap* Target, int Index, bool Selected)
{
    TQXMViewImage* image = GetImage(Index);
    if (!Target || !image) return;
    // A loader completion cannot replace the picture while it is read.
    std::lock_guard<TCriticalSection> lock(GridLock());
    TCanvas& canvas = Target->Canvas();

    // The cell's top-left in the target is its grid position minus the scroll offset.
    int L = image->X - FViewX, T = image->Y - FViewY;
    int W = FThumbWidth, H = FThumbHeight;
    const int u = FUpperGap, b = FBottomGap;
    if (OnBeforeImageDraw) OnBeforeImageDraw(this, Index, L, T, &canvas);
    if (OnBeforeImageDrawEx) {
        TRect r = Rect(0, 0, W, H);
        // The handler may move and resize the cell. Example: r changed to (4, 4, W-4, H-4) moves
        // the cell by 4 pixels each way and makes it 8 pixels narrower and shorter.
        OnBeforeImageDrawEx(this, Index, L, T, &canvas, r);
        W = r.Right - r.Left;
        H = r.Bottom - r.Top;
        L += r.Left;
        T += r.Top;
    }

    TQXMText* info = image->infoText.get();
    TQXMText* top = image->topText.get();
    TQXMText* bottom = image->bottomText.get();
    int hi = 0;
    if (info && !info->Caption().empty()) {
        canvas.Font().Assign(info->Font());
        hi = CanvasTextHeightW(canvas, info->Caption());
    }
    // A is the height left for the picture. Example: H=120, u=16, b=18 and an info text 14 high
    // give A = 72.
    const int A = H - b - u - hi;

    // The highlight colours are used only in qxssACD selection style. The other style draws a
    // frame at the end instead.
    const bool highlight = Selected && FSelectionStyle == qxssACD;
    const TColor C = highlight ? clHighlight : (FDrawImageBackground ? image->background : FThumbnailsBackground);
    // The whole cell is filled first, in colour C and the configured background style.
    PaintViewBackground((ComponentState() & csDesigning) != 0, canvas, Target, qxwoNormal, nullptr, clBlue, bsSolid,
                        16, Rect(0, 0, 0, 0), L, T, W, H, C, FThumbnailsBackgroundStyle);

    int x = L, y = T + u, w = 0, h = 0;
    bool drawn = false;
    // The first paint of an image resamples the stored picture to its fitted size. While
    // cachedThumb stays null, for example because AddBitmap failed, every paint resamples again.
    if (image->image && !image->cachedThumb) {
        TQXVirtualImageList& store = ImageStore();
        const int32_t sw = store.GetImageWidth(image->image), sh = store.GetImageHeight(image->image);
        FitInto(sw, sh, W, A, w, h);
        // Example: W=120 and w=120 give x = L. A=72 and h=54 give y = T + u + 9.
        x = L + std::abs(W - w) / 2;
        y = T + u + std::abs(A - h) / 2;
        drawn = true;
        if (sw >= 1 && sh >= 1) {
            TStoredView stored(store, image->image);
            if (TQXBitmap* src = stored.Bitmap()) {
                // A reduced 1-bit picture averages into grey; any other keeps its format and is
                // sampled by nearest neighbour.
                const bool reduceBits = src->GetPixelFormat() == qx1g && (w < sw || h < sh);
                TQXBitmap thumb(w, h, reduceBits ? qx24RGB : src->GetPixelFormat());
                // If the thumbnail is empty or resampling fails, nothing is rendered, yet drawn
                // stays true, so the bands are still filled.
                if (!thumb.IsEmpty() && ResampleBitmap(*src, thumb, reduceBits ? rfFastLinear : rfNone)) {
                    // thumbRect holds the picture's own extent relative to (x, y). The internal
                    // border below outlines it.
                    image->thumbRect = Rect(0, 0, w, h);
                    Render(thumb, *Target, x, y, FEnableAlphaChannel);
                    if (TQXImageRecord* cached = ThumbnailStore().AddBitmap(thumb)) {
                        image->cachedThumb = cached;
                        // The cached thumbnail carries the source picture's original size.
                        ThumbnailStore().SetOriginalWidth(cached, store.GetOriginalWidth(image->image));
                        ThumbnailStore().SetOriginalHeight(cached, store.GetOriginalHeight(image->image));
                    }
                }
            }
        }
    } else if (image->cachedThumb) {
        TQXVirtualImageList& cache = ThumbnailStore();
        w = cache.GetImageWidth(image->cachedThumb);
        h = cache.GetImageHeight(image->cachedThumb);
        x = L + std::abs(W - w) / 2;
        y = T + u + std::abs(A - h) / 2;
        drawn = true;
        TStoredView stored(cache, image->cachedThumb);
        // The cached path always renders with alpha enabled, whatever FEnableAlphaChannel is.
        if (TQXBitmap* src = stored.Bitmap()) Render(*src, *Target, x, y, true);
    }

    if (drawn) {
        if (FThumbnailsInternalBorder) {
            canvas.Pen().SetWidth(1);
            canvas.Pen().SetStyle(psSolid);
            canvas.Pen().SetMode(pmCopy);
            canvas.Pen().SetColor(FThumbnailsInternalBorderColor);
            canvas.Brush().SetStyle(bsClear);
            const TRect& r = image->thumbRect;
            canvas.Rectangle(x + r.Left, y + r.Top, x + r.Right, y + r.Bottom);
        }
        // The bands around the picture; the background style shows only under transparency.
        FillSolid(canvas, C, L, T, x, T + H);
        // The four bands cover the right strip, then the top and bottom strips above and below the
        // picture's own columns.
        FillSolid(canvas, C, x + w, T, L + W, T + H);
        FillSolid(canvas, C, x, T, x + w, y);
        FillSolid(canvas, C, x, y + h, x + w, T + H);
    }

    // D is the height reserved at the cell's foot for the bottom text band plus 3. The qxmsACD
    // cell frame ends above it.
    int D = 0;
    // When the highlight applies, the highlight colours override the text's font colour and any
    // brush colour that is not clear.
    auto prepare = [&](TQXMText& text) {
        canvas.Font().Assign(text.Font());
        canvas.Brush().SetStyle(text.BackgroundStyle());
        if (highlight) {
            canvas.Font().SetColor(clHighlightText);
            if (text.BackgroundStyle() != bsClear) canvas.Brush().SetColor(clHighlight);
        } else if (text.BackgroundStyle() != bsClear) {
            canvas.Brush().SetColor(text.BackgroundColor());
        }
    };
    auto fillBand = [&](int x1, int y1, int x2, int y2) {
        if (x2 > x1 && y2 > y1) canvas.FillRect(Rect(x1, y1, x2, y2));
    };
    if (top && !top->Caption().empty()) {
        prepare(*top);
        const WideString s = ShortenCellCaption(canvas, top->Caption(), top->TruncSide(), W);
        if (FStyle == qxmsFlat && top->BackgroundStyle() != bsSolid)
            fillBand(L, T, L + W, T + CanvasTextHeightW(canvas, s));
        // The text is centred on the cell. A text still wider than W, such as a lone "...", starts
        // left of L.
        canvas.TextOut(L + (W - CanvasTextWidthW(canvas, s)) / 2, T, s);
    }
    if (info && !info->Caption().empty()) {
        prepare(*info);
        const WideString s = ShortenCellCaption(canvas, info->Caption(), info->TruncSide(), W);
        // The info text sits just above the bottom gap, in the hi pixels that A leaves out.
        if (FStyle == qxmsFlat && info->BackgroundStyle() == bsSolid) fillBand(L, T + H - b - hi, L + W, T + H - b);
        canvas.TextOut(L + (W - CanvasTextWidthW(canvas, s)) / 2, T + H - b - hi, s);
    }
    if (bottom && !bottom->Caption().empty()) {
        prepare(*bottom);
        const WideString s = ShortenCellCaption(canvas, bottom->Caption(), bottom->TruncSide(), W);
        const int hb = CanvasTextHeightW(canvas, s);
        if (bottom->BackgroundStyle() == bsSolid) fillBand(L, T + H - hb - 1, L + W, T + H);
        // The bottom text occupies the last hb+1 pixels of the cell. It is centred as if it were 2
        // pixels wider, then moved right by 1.
        canvas.TextOut(L + (W - (CanvasTextWidthW(canvas, s) + 2)) / 2 + 1, T + H - hb - 1, s);
        D = hb + 3;
    }

    if (FStyle == qxmsACD) {
        canvas.Pen().SetWidth(1);
        canvas.Pen().SetStyle(psSolid);
        canvas.Pen().SetMode(pmCopy);
        if (drawn) DrawBevelFrame(canvas, x, y, x + w - 1, y + h - 1, kGrey, kWhite);
        // The cell frame is drawn only when there are gaps or an info text, and it stops D pixels
        // above the bottom.
        if (u + b > 0 || (info && !info->Caption().empty()))
            DrawBevelFrame(canvas, L, T, L + W - 1, T + H - D - 1, kWhite, clBlack);
        // The bottom text's frame starts 3 pixels below the end of the cell frame, leaving 2 rows
        // between them.
        if (bottom && !bottom->Caption().empty()) DrawBevelFrame(canvas, L, T + H - D + 2, L + W - 1, T + H - 1, kGrey, kWhite);
    }

    if (OnImageDraw) OnImageDraw(this, Index, L, T, &canvas);
    // When no picture was drawn, w and h are 0, so ImageRect is the empty rectangle at (L, T + u).
    if (OnImageDraw2) OnImageDraw2(this, Index, L, T, Rect(x, y, x + w, y + h), &canvas);

    if (FThumbnailsBorderWidth > 0) {
        canvas.Pen().SetWidth(1);
        canvas.Pen().SetStyle(psSolid);
        canvas.Pen().SetMode(pmCopy);
        canvas.Pen().SetColor(FThumbnailsBorderColor);
        canvas.Brush().SetStyle(bsClear);
        // Ring i lies i pixels outside the cell. A width of 3 draws three nested one-pixel
        // rectangles.
        for (int i = 1; i <= FThumbnailsBorderWidth; ++i) canvas.Rectangle(L - i, T - i, L + W + i, T + H + i);
    }

    // No selection frame is drawn when OnBeforeImageDrawEx is set, because the handler may have
    // moved the cell.
    if (Selected && FSelectionStyle != qxssACD && !OnBeforeImageDrawEx) {
        // The pen is centred on the cell edge. Example: with n=4 the frame runs from L-2 to L+W+1.
        const int n = Focused() ? FSelectionWidth : 1;
        TQXCanvas qx(canvas, true, true);
        qx.Pen().SetWidth(static_cast<float>(n));
        qx.Pen().SetColor(FSelectionColor);
        qx.Pen().SetStyle(psSolid);
        qx.Brush().SetStyle(bsClear);
        qx.RoundRect(L - n / 2, T - n / 2, L + W + n / 2 - 1, T + H + n / 2 - 1, 4, 4);
    }
}

// ---- texts ----------------------------------------------------------------------------------------

void TQXMText::SetCaption(const WideString& Text)
{
    if (FOwner) {
        // Measured on the grid's own canvas when its window exists, as the painter measures.
        TBitmap probe(1, 1);
        // The text is measured with the text's own font before the caption is stored.
        TCanvas& canvas = FOwner->HandleAllocated() ? FOwner->GetCanvas() : probe.Canvas();
        canvas.Font().Assign(*FFont);
        // Only positions 0 and 1 can grow a gap, and a gap is never shrunk here.
        FOwner->GrowTextGap(FPosition, CanvasTextHeightW(canvas, Text));
    }
    FCaption = Text;
}

void TVantrelMView::GrowTextGap(int Position, int TextHeight)
{
    if (Position == 0) {
        // Example: a text 13 pixels high raises an upper gap below 15 to 15.
        if (FUpperGap < TextHeight + 2) FUpperGap = TextHeight + 2;
    } else if (Position == 1) {
        // In qxmsACD style the bottom gap becomes TextHeight+4, to leave room for the frame. The
        // test still compares against TextHeight+2, so for a 13-pixel text a gap of 16 stays 16.
        if (FBottomGap < TextHeight + 2) FBottomGap = TextHeight + (FStyle == qxmsACD ? 4 : 2);
    }
}

// ---- properties ---------------------------------------------------------------------------------

void TVantrelMView::SetStyle(TQXMStyle Value)
{
    // Setters that compare first skip the repaint when nothing changes. The others always repaint.
    if (Value == FStyle) return;
    FStyle = Value;
    Update();
}

void TVantrelMView::SetSelectionStyle(TQXSStyle Value)
{
    if (Value == FSelectionStyle) return;
    FSelectionStyle = Value;
    Update();
}

void TVantrelMView::SetSelectionWidth(int Value)
{
    FSelectionWidth = Value;
    Update();
}

void TVantrelMView::SetSelectionColor(TColor Value)
{
    FSelectionColor = Value;
    Update();
}

void TVantrelMView::SetVisibleSelection(bool Value)
{
    FVisibleSelection = Value;
    Update();
}

void TVantrelMView::SetThumbnailsBackground(TColor Value)
{
    FThumbnailsBackground = Value;
    Update();
}

void TVantrelMView::SetThumbnailsBackgroundStyle(TQXBackgroundStyle Value)
{
    FThumbnailsBackgroundStyle = Value;
    Update();
}

void TVantrelMView::SetThumbnailsBorderWidth(int Value)
{
    if (Value == FThumbnailsBorderWidth) return;
    FThumbnailsBorderWidth = Value;
    Update();
}

void TVantrelMView::SetThumbnailsBorderColor(TColor Value)
{
    if (Value == FThumbnailsBorderColor) return;
    FThumbnailsBorderColor = Value;
    Update();
}

void TVantrelMView::SetThumbnailsInternalBorder(bool Value)
{
    if (Value == FThumbnailsInternalBorder) return;
    FThumbnailsInternalBorder = Value;
    Update();
}

void TVantrelMView::SetThumbnailsInternalBorderColor(TColor Value)
{
    if (Value == FThumbnailsInternalBorderColor) return;
    FThumbnailsInternalBorderColor = Value;
    Update();
}

void TVantrelMView::SetDrawImageBackground(bool Value)
{
    FDrawImageBackground = Value;
    Update();
}

void TVantrelMView::SetEnableAlphaChannel(bool Value)
{
    FEnableAlphaChannel = Value;
    Update();
}

void TVantrelMView::SetUpperGap(int Value)
{
    // Unlike GrowTextGap, this setter may shrink the gap below the height of a text placed there.
    FUpperGap = Value;
    Update();
}

void TVantrelMView::SetBottomGap(int Value)
{
    FBottomGap = Value;
    Update();
}

}  // namespace imaging
