// TVantrelMView: layout, scrolling and repainting.
//
// Every paint renders the whole visible grid into a 24-bit back buffer and copies it to the
// window once; the window background is never erased. The scroll bars run over a fixed range of
// 0 .. 65535 with a float ratio of content pixels per unit, so content of any height fits the
// 16-bit positions of scroll messages.
#include "imaging/views/vantrelmview.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxvirtualimagelist.h"
#include "imaging/views/qxbackground.h"
#include "imaging/views/view_math.h"
#include "platform/forms.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace imaging {

using namespace plat;

namespace {

// Lays thumbnails out on a grid, scrolls over them and paints them. Window messages and property
// setters move the offsets through SetViewX/SetViewY/SetViewXY, which clamp to GetMaxViewXY and
// mirror the offset into the scroll bar. Layout changes go through UpdateEx: it recomputes every
// cell position under the grid lock, then clamps the offsets and sets the bars until the client
// size stops changing. Paint sizes the back buffer and has PaintGridTo draw the background and
// each visible cell, queueing or loading missing pictures, then giving back far ones. The scroll
// bars always span 0 .. kScrollRange-1 units.
constexpr int kScrollRange = 65536;

// Saturates instead of wrapping: 3000000000 becomes 2147483647 and -3000000000 becomes INT32_MIN.
int32_t ClampToInt(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------------

void TVantrelMView::WndProc(TMessage& Message)
{
    // Cases that return skip the default handling after them; most of them call the base handler
    // themselves first.
    switch (Message.Msg) {
    case WM_SIZE: WMSize(Message); return;
    // Returning 0 without calling the base leaves the old pixels in place until Paint copies the
    // back buffer over them.
    case WM_ERASEBKGND: Message.Result = 0; return;  // the paint covers every pixel
    case WM_VSCROLL: WMScroll(Message, true); return;
    case WM_HSCROLL: WMScroll(Message, false); return;
    case WM_MOUSEWHEEL: WMMouseWheel(Message); return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The selection frame is wider while the grid has the focus.
        TQXView::WndProc(Message);
        // The base handler runs first, so the repaint sees the new focus state.
        Invalidate();
        return;
    case WM_LBUTTONDBLCLK: WMLButtonDblClk(Message); return;
    case WM_TIMER: WMTimer(Message); return;
    // Answering 1 tells the form that the grid handles these navigation keys itself; any other key
    // gets the base answer.
    case CM_WANTSPECIALKEY:
        switch (static_cast<WORD>(Message.WParam)) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: Message.Result = 1; return;
        default: TQXView::WndProc(Message); return;
        }
    default: TQXView::WndProc(Message);
    }
}

void TVantrelMView::WMSize(TMessage& Message)
{
    // The base handler runs first so the new client size is known. UpdateEx(false) keeps the
    // thumbnail cache, because a resize moves cells but does not change their pictures.
    TQXView::WndProc(Message);
    UpdateEx(false);
}

void TVantrelMView::WMScroll(TMessage& Message, bool Vertical)
{
    TQXView::WndProc(Message);
    // The scope marks the scroll as user-made, which is what lets DoViewChange raise OnViewChange.
    TUserActionScope action(*this);
    const int code = LOWORD(Message.WParam);
    const int pos = HIWORD(Message.WParam);
    const TQXScrollBarParams& params = Vertical ? *FVScrollBarParams : *FHScrollBarParams;
    const int offset = Vertical ? FViewY : FViewX;
    // One line step is one cell pitch, thumbnail plus border, unless the bar's parameters give
    // their own step.
    const int line = Vertical ? FThumbHeight + FVertBorder : FThumbWidth + FHorizBorder;
    const int page = Vertical ? ClientHeight() : ClientWidth();
    int maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    // Offsets are summed in 64 bits; ClampToInt and then the setter's clamp to 0..max bring the
    // result back into range.
    int64_t next = offset;
    switch (code) {
    // A LineStep or PageStep of -1 means the default: one cell pitch per line, one client extent
    // per page.
    case SB_LINEUP: next = int64_t{offset} - (params.LineStep == -1 ? line : params.LineStep); break;
    case SB_LINEDOWN: next = int64_t{offset} + (params.LineStep == -1 ? line : params.LineStep); break;
    case SB_PAGEUP: next = int64_t{offset} - (params.PageStep == -1 ? page : params.PageStep); break;
    case SB_PAGEDOWN: next = int64_t{offset} + (params.PageStep == -1 ? page : params.PageStep); break;
    case SB_TOP: next = 0; break;
    case SB_BOTTOM: next = Vertical ? maxY : maxX; break;
    case SB_THUMBTRACK:
        // Without Tracking, dragging the thumb moves nothing until it is released with
        // SB_THUMBPOSITION.
        if (!params.Tracking) return;
        [[fallthrough]];
    // pos is a bar unit in 0..65535, and the ratio turns it back into pixels: with ratio 2.5, pos
    // 1000 gives offset 2500.
    case SB_THUMBPOSITION: next = ViewTrunc(pos * (Vertical ? FScrollRatioY : FScrollRatioX)); break;
    default: break;
    }
    if (Vertical)
        SetViewY(ClampToInt(next));
    else
        SetViewX(ClampToInt(next));
    DoViewChange(0);
}

void TVantrelMView::WMMouseWheel(TMessage& Message)
{
    TQXView::WndProc(Message);
    TUserActionScope action(*this);
    // Each wheel message moves exactly one row pitch, whatever the delta's size; a positive delta
    // scrolls toward the top.
    const int step = FThumbHeight + FVertBorder;
    const int64_t next = GET_WHEEL_DELTA_WPARAM(Message.WParam) > 0 ? int64_t{FViewY} - step : int64_t{FViewY} + step;
    SetViewY(ClampToInt(next));
    DoViewChange(0);
}

// True reports the message as handled, after a repaint is queued.
bool TVantrelMView::PaletteChanged(bool)
{
    // The DrawDib palette has nothing to realise on a true-colour surface.
    Invalidate();
    return true;
}

void TVantrelMView::DoViewChange(int Change)
{
    // The event is raised only inside a user action scope, so layout passes and programmatic
    // offset changes stay silent.
    if (InUserAction() && OnViewChange) OnViewChange(this, Change);
}

// ---- layout -------------------------------------------------------------------------------------

int TVantrelMView::CellPitchX() const { return FThumbWidth + FHorizBorder; }
// The vertical pitch is the distance between row origins: thumbnail height plus one border.
int TVantrelMView::CellPitchY() const { return FThumbHeight + FVertBorder; }

// GridWidth -1 fits as many columns as the client allows after the leading border: width 500,
// border 4, pitch 100 gives 496/100, that is 4 columns.
int TVantrelMView::LayoutColumns()
{
    if (FGridWidth == -1) return ViewDiv(int64_t{ClientWidth()} - FHorizBorder, CellPitchX());
    return FGridWidth;
}

void TVantrelMView::UpdateCoords()
{
    // The loader thread reads cell positions to tell which queued images are still visible.
    std::lock_guard<TCriticalSection> lock(GridLock());
    // The column count is read once, so the whole pass uses the width the update started with.
    const int columns = LayoutColumns();
    const bool grid = FDisplayMode == mdGrid;
    int64_t k = 0, r = 0, width = 0, height = 0;
    for (auto& image : FImages) {
        // Grid cells start one border in from the edge. In other modes k and r never advance, so
        // every image sits at the origin.
        const int64_t x = k * CellPitchX() + (grid ? FHorizBorder : 0);
        const int64_t y = r * CellPitchY() + (grid ? FVertBorder : 0);
        image->X = ClampToInt(x);
        image->Y = ClampToInt(y);
        image->row = ClampToInt(r);
        image->col = ClampToInt(k);
        width = std::max(width, x);
        height = std::max(height, y);
        // Row-major fill: with 4 columns, image 5 gets k=1, r=1, that is X=104, Y=104 for pitch
        // 100 and border 4.
        if (grid && ++k == columns) {
            k = 0;
            ++r;
        }
    }
    // The extent reaches one pitch past the last cell origin: last column at x=304 gives width
    // 404. An empty list gives exactly one pitch.
    FContentWidth = ClampToInt(width + CellPitchX());
    FContentHeight = ClampToInt(height + CellPitchY());
}

// The largest offset still keeps the client filled: content 2000 high in a 600 high client gives
// MaxY 1400. Content smaller than the client gives 0.
void TVantrelMView::GetMaxViewXY(int& MaxX, int& MaxY)
{
    MaxX = std::max(FContentWidth - ClientWidth(), 0);
    MaxY = std::max(FContentHeight - ClientHeight(), 0);
}

// ---- scroll offsets -----------------------------------------------------------------------------

void TVantrelMView::SetViewX(int X)
{
    // The early return compares the unclamped request, so an out-of-range value equal to the
    // current offset does nothing.
    if (X == FViewX) return;
    int maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    FViewX = std::clamp(X, 0, maxX);
    Invalidate();
    // The bar is set only when the style shows one and the ratio is positive, which keeps the
    // division defined. Offset 2500 at ratio 2.5 puts the thumb at unit 1000.
    if ((FScrollBars == ssHorizontal || FScrollBars == ssBoth) && HandleAllocated() && FScrollRatioX > 0)
        SetScrollBarPosition(Handle(), SB_HORZ, ViewTrunc(FViewX / FScrollRatioX), FFlatScrollBars, true);
}

void TVantrelMView::SetViewY(int Y)
{
    if (Y == FViewY) return;
    int maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    FViewY = std::clamp(Y, 0, maxY);
    Invalidate();
    if ((FScrollBars == ssVertical || FScrollBars == ssBoth) && HandleAllocated() && FScrollRatioY > 0)
        SetScrollBarPosition(Handle(), SB_VERT, ViewTrunc(FViewY / FScrollRatioY), FFlatScrollBars, true);
}

void TVantrelMView::SetViewXY(int X, int Y)
{
    // Sets both offsets with one invalidate; without a window handle the bars are left alone.
    if (X == FViewX && Y == FViewY) return;
    int maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    FViewX = std::clamp(X, 0, maxX);
    FViewY = std::clamp(Y, 0, maxY);
    Invalidate();
    if (!HandleAllocated()) return;
    if ((FScrollBars == ssHorizontal || FScrollBars == ssBoth) && FScrollRatioX > 0)
        SetScrollBarPosition(Handle(), SB_HORZ, ViewTrunc(FViewX / FScrollRatioX), FFlatScrollBars, true);
    if ((FScrollBars == ssVertical || FScrollBars == ssBoth) && FScrollRatioY > 0)
        SetScrollBarPosition(Handle(), SB_VERT, ViewTrunc(FViewY / FScrollRatioY), FFlatScrollBars, true);
}

// ---- hit tests ----------------------------------------------------------------------------------

int TVantrelMView::ImageAtPos(int X, int Y)
{
    // In single mode the whole client shows one frame, so every point hits it.
    if (FDisplayMode == mdSingle) return FDisplayedFrame;
    // The row and column come from the content coordinate divided by the pitch: X=150 at offset 0
    // with pitch 100 lands in column 1.
    const int row = ViewDiv(int64_t{Y} + FViewY, CellPitchY());
    const int col = ViewDiv(int64_t{X} + FViewX, CellPitchX());
    const int64_t index = int64_t{row} * LayoutColumns() + col;
    if (index < 0 || index >= GetImageCount()) return -1;
    const TQXMViewImage& image = *FImages[static_cast<size_t>(index)];
    // The point must lie on the cell itself, not in the gap before it.
    const int64_t left = int64_t{image.X} - FViewX, top = int64_t{image.Y} - FViewY;
    // The rectangle test rejects points in the border gap and in column slots past the last
    // column. Column 1 starts at X=104, so X=102 returns -1. A slot to the right of the grid maps
    // to an index in the next row, and that image lies elsewhere.
    if (X < left || X > left + FThumbWidth - 1 || Y < top || Y > top + FThumbHeight) return -1;
    return static_cast<int>(index);
}

int TVantrelMView::ImageAtGridPos(int Row, int Col)
{
    // Indices are row-major over the current column count; anything outside the image list gives
    // -1.
    const int64_t index = int64_t{Row} * LayoutColumns() + Col;
    return index >= 0 && index < GetImageCount() ? static_cast<int>(index) : -1;
}

int TVantrelMView::GetImageVisibility(int Index)
{
    const TQXMViewImage* image = GetImage(Index);
    if (!image) return 0;
    const int64_t left = int64_t{image->X} - FViewX, top = int64_t{image->Y} - FViewY;
    const int64_t right = left + FThumbWidth, bottom = top + FThumbHeight;
    const int64_t cw = ClientWidth(), ch = ClientHeight();
    // Returns 0 when the cell is entirely off the client, 2 when it lies fully inside, and 1
    // otherwise. For example, a client 600 wide and a cell spanning 550..646 gives 1.
    if (right <= 0 || bottom <= 0 || left >= cw || top >= ch) return 0;
    if (left >= 0 && top >= 0 && right <= cw && bottom <= ch) return 2;
    return 1;
}

// ---- properties ---------------------------------------------------------------------------------

void TVantrelMView::SetHorizBorder(int Value)
{
    FHorizBorder = Value;
    // Update relayouts and also clears the thumbnail cache.
    Update();
}

void TVantrelMView::SetVertBorder(int Value)
{
    FVertBorder = Value;
    Update();
}

void TVantrelMView::SetGridWidth(int Value)
{
    FGridWidth = Value;
    Update();
}

void TVantrelMView::SetDisplayMode(TQXMDisplayMode Value)
{
    // While playing the mode shown is the player's; the value waits for the end.
    if (FPlaying) {
        FSavedDisplayMode = Value;
        return;
    }
    FDisplayMode = Value;
    Update();
}

void TVantrelMView::SetBackgroundStyle(TQXBackgroundStyle Value)
{
    FBackgroundStyle = Value;
    Update();
}

void TVantrelMView::SetWallPaperStyle(TQXWallPaperStyle Value)
{
    // An unchanged style skips the relayout, unlike the other setters here.
    if (Value == FWallPaperStyle) return;
    FWallPaperStyle = Value;
    Update();
}

// No relayout: the flag is read by PaintGridTo when a picture fails to load.
void TVantrelMView::SetRemoveCorrupted(bool Value) { FRemoveCorrupted = Value; }

void TVantrelMView::SetDisplayedFrame(int Value)
{
    // Any value is accepted; PaintGridTo clamps it to the image range when drawing.
    FDisplayedFrame = Value;
    Update();
}

TPicture* TVantrelMView::WallPaper()
{
    // Created on first access and owned by the view; callers get a non-owning pointer.
    if (!FWallPaper) FWallPaper = std::make_unique<TPicture>();
    return FWallPaper.get();
}

namespace {

bool AllowsHorizontal(TScrollStyle s) { return s == ssHorizontal || s == ssBoth; }
bool AllowsVertical(TScrollStyle s) { return s == ssVertical || s == ssBoth; }

}  // namespace

void TVantrelMView::SetScrollBars(TScrollStyle Value)
{
    FScrollBars = Value;
    // Bars the new style forbids are hidden at once. Allowed bars are shown by SetBarsFor, and
    // only while the content overflows.
    if (HandleAllocated() && Parent()) {
        if (!AllowsHorizontal(Value)) ShowScrollBarFlat(Handle(), SB_HORZ, false, FFlatScrollBars);
        if (!AllowsVertical(Value)) ShowScrollBarFlat(Handle(), SB_VERT, false, FFlatScrollBars);
    }
    UpdateEx(false);
}

void TVantrelMView::SetFlatScrollBars(bool Value)
{
    if (Value == FFlatScrollBars) return;
    FFlatScrollBars = Value;
    if (!HandleAllocated()) return;
    // Turning flat bars off only uninitialises them; the next layout pass sets the bars again.
    if (!Value) {
        UninitializeFlatSB(Handle());
        return;
    }
    // The range is set before InitializeFlatSB, and both bars are then hidden until a layout pass
    // shows the ones that are needed.
    SetScrollBarRange(Handle(), SB_HORZ, 0, kScrollRange - 1, false, false);
    SetScrollBarRange(Handle(), SB_VERT, 0, kScrollRange - 1, false, false);
    InitializeFlatSB(Handle());
    ShowScrollBarFlat(Handle(), SB_BOTH, false, true);
}

// ---- layout and repaint -------------------------------------------------------------------------

void TVantrelMView::Update() { UpdateEx(true); }

void TVantrelMView::SetBarsFor(int MaxX, int MaxY)
{
    const HWND h = Handle();
    const bool flat = FFlatScrollBars;
    auto setBar = [&](int bar, int extent, int maximum, int offset, double& ratio) {
        // A bar with nothing to scroll is hidden and keeps its old ratio.
        if (maximum <= 0) {
            ShowScrollBarFlat(h, bar, false, flat);
            return;
        }
        // The ratio spreads the content extent, minus one pixel, over the fixed range. Client 600
        // with MaxY 1400 gives 1999/65536, about 0.0305 px per unit, and a page of about 19670
        // units.
        ratio = (static_cast<double>(extent) + maximum - 1) / kScrollRange;
        SetScrollBarInfo(h, bar, 0, flat, true, ViewTrunc(offset / ratio), ViewTrunc(extent / ratio),
                         kScrollRange - 1);
        EnableScrollBarFlat(h, bar, ESB_ENABLE_BOTH, flat);
        ShowScrollBarFlat(h, bar, true, flat);
    };
    try {
        if (AllowsVertical(FScrollBars)) setBar(SB_VERT, ClientHeight(), MaxY, FViewY, FScrollRatioY);
    } catch (...) {
        // A bar that cannot be set leaves the grid usable by keys and wheel.
    }
    // Each bar has its own try, so a failure on the vertical bar does not skip the horizontal one.
    try {
        if (AllowsHorizontal(FScrollBars)) setBar(SB_HORZ, ClientWidth(), MaxX, FViewX, FScrollRatioX);
    } catch (...) {
    }
}

void TVantrelMView::UpdateEx(bool DropThumbnails)
{
    // Skipped while painting is locked, while a pass is already running, during destruction, and
    // before the window exists or has a parent.
    if (FPaintLock > 0 || FUpdating || FDestroying || !HandleAllocated() || Parent() == nullptr) return;
    const TComponentState state = ComponentState();
    // Only an empty state, exactly csDesigning, or exactly csFreeNotification proceeds. At design
    // time the layout is skipped but the repaint below still runs.
    if (state != 0 && state != csDesigning && state != csFreeNotification) return;
    if (!(state & csDesigning)) {
        // FUpdating blocks re-entry: showing or hiding a bar resizes the client, and the WM_SIZE
        // that follows calls UpdateEx again.
        FUpdating = true;
        try {
            if (DropThumbnails) ClearThumbnailCache();
            UpdateCoords();
            // Showing or hiding a bar changes the client size, which changes the maxima (and with
            // GridWidth -1 not the layout: it follows the width the update started with).
            for (int pass = 0; pass < 9; ++pass) {
                const int cw = ClientWidth(), ch = ClientHeight();
                int maxX = 0, maxY = 0;
                GetMaxViewXY(maxX, maxY);
                // Offsets are only lowered here, so content shrinking under the view pulls it back
                // into range.
                const int vx = std::min(FViewX.load(), maxX), vy = std::min(FViewY.load(), maxY);
                if (vx != FViewX || vy != FViewY) {
                    FViewX = vx;
                    FViewY = vy;
                    DoViewChange(0);
                }
                SetBarsFor(maxX, maxY);
                if (cw == ClientWidth() && ch == ClientHeight()) break;
            }
            CallBitmapChangeHandlers();
        } catch (...) {
            // The flag is cleared before rethrowing, so an exception does not block every later
            // update.
            FUpdating = false;
            throw;
        }
        FUpdating = false;
    }
    Invalidate();
    // Drawing at once only means something for a window on screen.
    if (Showing()) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_ALLCHILDREN);
}

// ---- painting -----------------------------------------------------------------------------------

void TVantrelMView::Paint()
{
    if (FPaintLock > 0 || !HandleAllocated()) return;
    const int cw = ClientWidth(), ch = ClientHeight();
    if (cw <= 0 || ch <= 0) return;
    if (!FBackBuffer) {
        FBackBuffer = std::make_unique<TQXBitmap>();
        FBackBuffer->SetLocation(qxTBitmap);
    }
    // The buffer is reallocated only when the client size or pixel format differs from what it
    // holds.
    if (FBackBuffer->GetWidth() != cw || FBackBuffer->GetHeight() != ch || FBackBuffer->GetPixelFormat() != qx24RGB) {
        FBackBuffer->Allocate(cw, ch, qx24RGB);
        if (FBackBuffer->Location() != qxTBitmap) FBackBuffer->SetLocation(qxTBitmap);
    }
    TBitmap* target = FBackBuffer->GetTBitmap();
    if (!target) return;
    PaintGridTo(target);
    const HDC dst = Canvas().Handle();
    const HDC src = target->Canvas().Handle();
    const TViewDisplayMetrics& metrics = ViewDisplayMetrics();
    // Screens of 24 bits or more, and remote displays, get a plain copy. On lower depths a
    // same-size HALFTONE stretch dithers the true-colour pixels, and the old mode is then
    // restored.
    if (metrics.ScreenBitsPerPixel > 23 || metrics.RemoteDisplay) {
        BitBlt(dst, 0, 0, cw, ch, src, 0, 0, SRCCOPY);
    } else {
        const int old = SetStretchBltMode(dst, HALFTONE);
        StretchBlt(dst, 0, 0, cw, ch, src, 0, 0, cw, ch, SRCCOPY);
        SetStretchBltMode(dst, old);
    }
}

void TVantrelMView::PaintGridTo(TBitmap* Target)
{
    if (!Target) return;
    const int cw = ClientWidth(), ch = ClientHeight();
    // The background and the wallpaper over the client area; no image rectangle to frame.
    PaintViewBackground((ComponentState() & csDesigning) != 0, Target->Canvas(), Target, FWallPaperStyle,
                        FWallPaper.get(), clBlue, bsSolid, 16, Rect(0, 0, 0, 0), 0, 0, cw, ch, FBackground,
                        FBackgroundStyle);

    // Remembers the state from before this paint, so OnAllDisplayed fires only on a transition or
    // after this paint had to fetch a picture.
    const bool wasAllDisplayed = FAllDisplayed;
    bool lackedPicture = false;
    bool restart = true;
    int first = -1, last = -1;
    // Deleting a corrupted image shifts every later index, so the pass starts over from the first
    // image.
    while (restart) {
        restart = false;
        FAllDisplayed = true;
        const int count = GetImageCount();
        // Playing forces single-frame drawing whatever the mode is.
        const bool single = FDisplayMode == mdSingle || FPlaying;
        int from = 0, to = count - 1;
        if (single) {
            // The displayed frame is clamped to the list; an empty list gives from 0, to -1, and
            // the loop does not run.
            from = to = std::clamp(FDisplayedFrame, 0, std::max(count - 1, 0));
            if (count == 0) to = -1;
        }
        const int total = to - from + 1;
        int rank = 0;
        first = -1;
        // first becomes the first visible index and last the index before the first invisible one
        // after it. For example, visible 10..19 of 100 gives first 10 and last 19.
        last = count - 1;
        for (int index = from, n = 0; index <= to; ++index, ++n) {
            // Progress is the share of the range done: 25 of 100 reports 25.
            if (OnDrawProgress && total > 1) OnDrawProgress(this, ViewTrunc(static_cast<double>(n) / total * 100), index);
            if (!IsImageVisible(index)) {
                if (first != -1 && last == count - 1) last = index - 1;
                continue;
            }
            if (first == -1) first = index;
            TQXMViewImage* image = FImages[static_cast<size_t>(index)].get();
            if (!image->image && !image->cachedThumb) {
                lackedPicture = true;
                // rank counts visible cells drawn so far and becomes the queue position, so cells
                // earlier on screen load first. The current image, a zero-size pool, or a refused
                // request (frame names, ID-resolved images) all load synchronously.
                if (index == FCurrentImage || FThreadPoolSize == 0 || !RequestImageLoad(index, rank)) {
                    if (!LoadImage(index) && FRemoveCorrupted) {
                        DeleteImageNoUpdate(index);
                        restart = true;
                        break;
                    }
                }
                // A cell whose picture is still pending keeps OnAllDisplayed from firing on this
                // paint.
                if (!image->image && !image->cachedThumb) FAllDisplayed = false;
            }
            // Selection frames are drawn only in grid mode, and only while selection is visible.
            const bool selected = IsSelected(index) && FVisibleSelection && FDisplayMode == mdGrid;
            DrawThumbnail(Target, index, selected);
            ++rank;
        }
    }
    // Pictures far from the range drawn this time are given back.
    if (first != -1) DropFarImages(first, last);
    // A final 100 report closes the progress sequence for any list of more than one image.
    if (OnDrawProgress && GetImageCount() > 1) OnDrawProgress(this, 100, 0);
    if (FAllDisplayed && (!wasAllDisplayed || lackedPicture) && OnAllDisplayed) OnAllDisplayed(this);
}

}  // namespace imaging
