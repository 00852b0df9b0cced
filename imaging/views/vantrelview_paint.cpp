// TVantrelView: scroll bars, mouse wheel, updating and painting.
#include "imaging/views/vantrelview.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxbitmap_boxes.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_video.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/view_math.h"
#include "platform/graphics.h"
#include "platform/winuser.h"

#include <algorithm>

namespace imaging {

using namespace plat;


namespace {

// True for the styles that include a horizontal bar. HasVertBar below does the same for the
// vertical bar, and both accept ssBoth.
bool HasHorzBar(TScrollStyle s) { return s == ssHorizontal || s == ssBoth; }
bool HasVertBar(TScrollStyle s) { return s == ssVertical || s == ssBoth; }

// Restores a flag when the scope ends, also through an exception.
struct TFlagScope {
    bool& Flag;
    bool Saved;
    // Saves the flag's current value before overwriting it, so the destructor restores whatever
    // was there before, even a value that was already true.
    TFlagScope(bool& flag, bool value) : Flag(flag), Saved(flag) { Flag = value; }
    ~TFlagScope() { Flag = Saved; }
};

}  // namespace

// ---- locks -------------------------------------------------------------------------------------

void TVantrelView::LockPaint() { ++FPaintLock; }

// Counts one lock level down, never below zero, and calls Update whenever the count is zero
// afterwards. An unlock with no lock held therefore still triggers an Update. Returns the
// remaining count.
int TVantrelView::UnlockPaint()
{
    if (FPaintLock > 0) --FPaintLock;
    if (FPaintLock == 0) Update();
    return FPaintLock;
}

// Counts down like UnlockPaint but never calls Update, so the view stays as drawn until something
// else updates it.
int TVantrelView::ReleasePaintLock()
{
    if (FPaintLock > 0) --FPaintLock;
    return FPaintLock;
}

// ---- Update ------------------------------------------------------------------------------------

void TVantrelView::Update()
{
    // An update lock suppresses the whole update, including the layer cache drop and the
    // scroll-bar work below.
    if (FUpdateLock > 0) return;
    if (ComponentState() & ~csFreeNotification) return;  // loading, designing, destroying ...

    // Marks the view as inside an update and restores the previous flag on exit, so the nested
    // rerun below does not clear it early. On every exit, normal or by exception, it also zeroes
    // FUpdateReason.
    struct TUpdateScope {
        TVantrelView& V;
        bool SavedInside;
        explicit TUpdateScope(TVantrelView& v) : V(v), SavedInside(v.FInsideUpdate) { V.FInsideUpdate = true; }
        ~TUpdateScope()
        {
            V.FUpdateReason = 0;
            V.FInsideUpdate = SavedInside;
        }
    } scope(*this);

    // A FLayerCacheToDrop of -1 drops the masked-alpha cache of every layer, and any other value
    // drops only that layer's cache. The next DrawTo recombines each dropped mask through
    // ApplyLayerMask.
    for (int32_t i = 0; i < GetLayerCount(); ++i)
        if (FLayerCacheToDrop == -1 || FLayerCacheToDrop == i) GetLayer(i)->MaskedAlphaCache.reset();
    FLayerCacheToDrop = -1;
    SyncLayers();
    ApplyAutoZoom();

    if (TQXBitmap* bmp = GetCurrentQXBitmap()) {
        const int w = bmp->GetWidth(), h = bmp->GetHeight();
        // FBitmapWidth and FBitmapHeight remember the last size seen, so the mask and alpha
        // resizing below runs only when the bitmap size has changed.
        if (w != FBitmapWidth || h != FBitmapHeight) {
            FBitmapWidth = w;
            FBitmapHeight = h;
            // The selection mask follows the bitmap size. With an active selection it is resized
            // and its data and bounds are recomputed; otherwise it is just reallocated at
            // FMaskBitDepth. A zero-sized bitmap leaves the mask alone.
            if (FSelectionMask && w > 0 && h > 0 && (FSelectionMask->Width() != w || FSelectionMask->Height() != h)) {
                if (FHasSelection) {
                    FSelectionMask->Resize(w, h);
                    FSelectionMask->RecomputeFull();
                    FSelectionMask->RecalcBounds();
                } else {
                    FSelectionMask->AllocateBits(w, h, FMaskBitDepth);
                }
            }
            // An alpha channel left at the old size is reallocated as 8-bit grey and filled with
            // 255, so after a resize the whole image starts fully opaque.
            TQXBitmap* alpha = bmp->AlphaChannel();
            if (alpha && (alpha->GetWidth() != w || alpha->GetHeight() != h)) {
                alpha->Allocate(w, h, qx8g);
                alpha->Fill(255);
            }
        }
    }

    // The rest works on the window (scroll bars, invalidation), so without a handle the update
    // ends after the bitmap bookkeeping.
    if (!HandleAllocated()) return;

    if (HasParentWindow()) {
        const int uw = GetUsableWidth(), uh = GetUsableHeight();
        int mx = 0, my = 0;
        // If the maximum origin fell below the current one, the origin is clamped to it, for
        // example mx 100 with FViewX 250 gives FViewX 100. DoViewChanging runs first per axis (0
        // for x, 1 for y), and a single scroll notification follows both.
        GetMaxViewXY(mx, my);
        bool moved = false;
        if (mx < FViewX) {
            DoViewChanging(0, mx);
            FViewX = mx;
            moved = true;
        }
        if (my < FViewY) {
            DoViewChanging(1, my);
            FViewY = my;
            moved = true;
        }
        if (moved) DoViewChange(qxvcScroll);

        // Exceptions from the scroll-bar calls are swallowed so the relayout check and repaint
        // below still run.
        try {
            SetScrollBarsForUpdate();
        } catch (...) {
        }

        // A bar that appeared or went away changed the usable size: lay out once more.
        if ((uw != GetUsableWidth() || uh != GetUsableHeight()) && !FUpdateRerun) {
            // FUpdateRerun is true only during the nested call, so the relayout happens at most
            // once per outer Update even if the bars keep toggling.
            TFlagScope rerun(FUpdateRerun, true);
            const uint8_t reason = FUpdateReason;
            Update();
            // The nested call's scope zeroed FUpdateReason on exit. Restoring it keeps the
            // navigator check at the end of this call working with the original reason.
            FUpdateReason = reason;
        }
    }

    ComputeZoomedExtent();
    // Runs even without a parent window. Marking the buffer stale makes the next PaintRect redraw
    // it through DrawTo instead of copying the old pixels.
    MarkBackBufferStale();
    if (HasParentWindow() && FInvalidateOnUpdate) Invalidate();

    // Skipped while the navigator holds its own paint lock. The navigator's Update runs only when
    // no reason code was set (the reason-4 paths skip it), while RefreshNavigator runs in both
    // cases.
    if (FNavigator && FNavigator->PaintLockCount() == 0) {
        if (FUpdateReason == 0) FNavigator->Update();
        RefreshNavigator();
    }
}

// ---- scroll bars -------------------------------------------------------------------------------

void TVantrelView::SetScrollBarsForUpdate()
{
    HWND wnd = Handle();
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    if (HasHorzBar(FScrollBars)) {
        // A maximum origin below 1 means the content fits on this axis. The bar is then shown
        // disabled when FScrollBarsAlwaysVisible is set, or hidden otherwise.
        if (mx < 1) {
            if (FScrollBarsAlwaysVisible) {
                FHorzBarShown = true;
                EnableScrollBarFlat(wnd, SB_HORZ, ESB_DISABLE_BOTH, FFlatScrollBars);
                ShowScrollBarFlat(wnd, SB_HORZ, true, FFlatScrollBars);
            } else {
                HideHorzScrollBar();
            }
        } else {
            const int uw = GetUsableWidth();
            FHorzBarShown = true;
            // Positions are mapped to a fixed 0..65535 bar range, and the factor is content pixels
            // per bar unit. Example: uw 800 and mx 1200 give 2000/65536; origin 600 becomes thumb
            // 19660, and the page becomes 26214.
            FHorzScrollFactor = (static_cast<double>(uw) + mx) / 65536.0;
            SetScrollBarInfo(wnd, SB_HORZ, 0, FFlatScrollBars, true, ViewTrunc(FViewX / FHorzScrollFactor),
                             ViewTrunc(uw / FHorzScrollFactor), 0xFFFF);
            EnableScrollBarFlat(wnd, SB_HORZ, ESB_ENABLE_BOTH, FFlatScrollBars);
            ShowScrollBarFlat(wnd, SB_HORZ, true, FFlatScrollBars);
        }
    }
    if (HasVertBar(FScrollBars)) {
        if (my < 1) {
            if (FScrollBarsAlwaysVisible) {
                FVertBarShown = true;
                EnableScrollBarFlat(wnd, SB_VERT, ESB_DISABLE_BOTH, FFlatScrollBars);
                ShowScrollBarFlat(wnd, SB_VERT, true, FFlatScrollBars);
            } else {
                HideVertScrollBar();
            }
        } else {
            const int uh = GetUsableHeight();
            FVertBarShown = true;
            // Same mapping for the vertical bar, from the usable height plus the maximum vertical
            // origin.
            FVertScrollFactor = (static_cast<double>(uh) + my) / 65536.0;
            SetScrollBarInfo(wnd, SB_VERT, 0, FFlatScrollBars, true, ViewTrunc(FViewY / FVertScrollFactor),
                             ViewTrunc(uh / FVertScrollFactor), 0xFFFF);
            EnableScrollBarFlat(wnd, SB_VERT, ESB_ENABLE_BOTH, FFlatScrollBars);
            ShowScrollBarFlat(wnd, SB_VERT, true, FFlatScrollBars);
        }
    }
}

// Moves only the thumbs, using the factors stored by the last SetScrollBarsForUpdate. The range
// and page size stay as they were.
void TVantrelView::SetScrollThumbs()
{
    if (!HandleAllocated()) return;
    if (HasHorzBar(FScrollBars))
        SetScrollBarPosition(Handle(), SB_HORZ, ViewTrunc(FViewX / FHorzScrollFactor), FFlatScrollBars, true);
    if (HasVertBar(FScrollBars))
        SetScrollBarPosition(Handle(), SB_VERT, ViewTrunc(FViewY / FVertScrollFactor), FFlatScrollBars, true);
}

// Bars the new style no longer has are hidden at once. Then a full Update runs with reason 4,
// which keeps the navigator's own Update from running.
void TVantrelView::SetScrollBars(TScrollStyle Value)
{
    FScrollBars = Value;
    if (!HasVertBar(Value)) HideVertScrollBar();
    if (!HasHorzBar(Value)) HideHorzScrollBar();
    FUpdateReason = 4;
    Update();
}

// Returns early when the bar is already marked hidden, so repeated calls never reach the window.
// The flag is cleared even without a handle.
void TVantrelView::HideHorzScrollBar()
{
    if (!FHorzBarShown) return;
    FHorzBarShown = false;
    if (HandleAllocated()) ShowScrollBarFlat(Handle(), SB_HORZ, false, FFlatScrollBars);
}

// Same as HideHorzScrollBar for the vertical bar.
void TVantrelView::HideVertScrollBar()
{
    if (!FVertBarShown) return;
    FVertBarShown = false;
    if (HandleAllocated()) ShowScrollBarFlat(Handle(), SB_VERT, false, FFlatScrollBars);
}

// One bitmap pixel in zoomed pixels, at least 1.
static int LineUnit(double scale) { return std::max(ViewTrunc(scale), 1); }

// Turns an action code into a new origin. Code 0 converts a bar position back to pixels, 1 jumps
// to the maximum, 2 jumps to zero, 3 and 4 move a line forward or back, and 5 and 6 move a page
// forward or back. Any other code keeps the origin. The result is not clamped here.
static int ScrollTarget(uint8_t action, int value, int origin, int maximum, double factor, double scale, int usable,
                        const TQXScrollBarParams& p)
{
    const int unit = LineUnit(scale);
    // A step of -1 means the default: one zoomed bitmap pixel per line and the usable size per
    // page. Otherwise the step counts zoomed pixels. Scale 4.0 with LineStep 3 gives a 12-pixel
    // line; scale 0.25 still gives a unit of 1, so the line is 3.
    const int line = p.LineStep == -1 ? unit : unit * p.LineStep;
    const int page = p.PageStep == -1 ? usable : unit * p.PageStep;
    switch (action) {
    // Example: with factor 2000/65536, thumb position 19660 rounds back to origin 600.
    case 0: return ViewRound(value * factor);
    case 1: return maximum;
    case 2: return 0;
    case 3: return origin + line;
    case 4: return origin - line;
    case 5: return origin + page;
    case 6: return origin - page;
    default: return origin;
    }
}

void TVantrelView::HorzScrollAction(uint8_t Action, int Value)
{
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    // Uses the horizontal factor, scale, usable width and scroll parameters. SetViewX receives the
    // raw target.
    SetViewX(ScrollTarget(Action, Value, FViewX, mx, FHorzScrollFactor, FXScale, GetUsableWidth(), *FHorzScrollParams));
}

void TVantrelView::VertScrollAction(uint8_t Action, int Value)
{
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    SetViewY(ScrollTarget(Action, Value, FViewY, my, FVertScrollFactor, FYScale, GetUsableHeight(), *FVertScrollParams));
}

// ---- wheel -------------------------------------------------------------------------------------

void TVantrelView::DoMouseWheel(int Delta, int X, int Y, bool Ctrl)
{
    const TQXMouseWheelParams& p = *FWheelParams;
    // A wheel action of 0 turns the wheel off, and auto-fit ignores it entirely.
    if (p.Action == 0 || FAutoFit) return;
    // By default, wheel up (positive delta) moves the origin back or zooms out; Inverted flips the
    // direction.
    int d = Delta > 0 ? -1 : 1;
    if (p.Inverted) d = -d;
    if (p.Action == 1) {
        int mx = 0, my = 0;
        GetMaxViewXY(mx, my);
        // Ctrl forces horizontal scrolling, as does content that overflows only horizontally;
        // otherwise the wheel scrolls vertically.
        const bool horizontal = Ctrl || (mx > 0 && my == 0);
        const int usable = horizontal ? GetUsableWidth() : GetUsableHeight();
        const double scale = horizontal ? FXScale : FYScale;
        int step = 0;
        // Variation 1 steps by a percentage of the usable size, at least 1 pixel. Variation 0
        // steps by Value zoomed bitmap pixels. Any other variation does nothing. Example: a usable
        // height of 600 with Value 10 scrolls 60 pixels per notch.
        if (p.Variation == 1)
            step = std::max(ViewRound(static_cast<double>(usable) * p.Value / 100.0), 1);
        else if (p.Variation == 0)
            step = p.Value * LineUnit(scale);
        else
            return;
        if (horizontal)
            SetViewX(FViewX + d * step);
        else
            SetViewY(FViewY + d * step);
    } else if (p.Action == 2) {
        // Only FZoomX serves as the base. Variation 0 adds Value percent points; variation 1 adds
        // Value percent of the current zoom, at least 1. Zoom 200 with Value 10 gives 220 on wheel
        // down and 180 on wheel up. Other variations keep the zoom.
        const double z = FZoomX;
        double n = z;
        if (p.Variation == 0)
            n = z + d * p.Value;
        else if (p.Variation == 1)
            n = z + d * std::max(ViewRound(p.Value * z / 100.0), 1);
        // The zoom events fire before the zoom is applied and receive the new value. Neither fires
        // when the value is unchanged.
        if (n > z && OnZoomIn) OnZoomIn(this, n);
        if (n < z && OnZoomOut) OnZoomOut(this, n);
        if (!p.ZoomAtMouse)
            SetZoom(n);
        else
            ZoomAt(X, Y, false, n);
    }
}

// ---- painting ----------------------------------------------------------------------------------

TBitmap* TVantrelView::GetBackBufferBitmap() { return FBackBuffer ? FBackBuffer->GetTBitmap() : nullptr; }

void TVantrelView::Paint()
{
    if (!HandleAllocated()) return;
    const int uw = GetUsableWidth(), uh = GetUsableHeight();
    // Unless FWholeControl is set, painting needs a parent window and a non-empty usable area.
    if (!FWholeControl && !(HasParentWindow() && uw > 0 && uh > 0)) return;
    if (ComponentState() & csDesigning) return;
    try {
        // While paint-locked, nothing is copied from the back buffer, but the selection, OnPaint,
        // the label and the hint below are still drawn.
        if (FPaintLock == 0) {
            TRect r{0, 0, uw, uh};
            if (!FFullRepaint) {
                // Only the canvas clip rectangle is repainted unless a full repaint was requested.
                // A clip with a zero right or bottom edge is widened to the usable size.
                r = Canvas().ClipRect();
                if (r.Right == 0 || r.Bottom == 0) {
                    r.Right = uw;
                    r.Bottom = uh;
                }
            }
            PaintRect(r);
            if (OnDrawCanvas) OnDrawCanvas(this, &Canvas(), TRect{0, 0, uw, uh});
        }
        // One Paint consumes the full-repaint request, even a paint-locked one.
        FFullRepaint = false;
        DrawSelection(this, false);
        if (OnPaint) OnPaint(this);
    } catch (...) {
    }
    // Drawn outside the try, so an exception while painting the image does not prevent the label
    // or the hint.
    if (FDrawVersion) DrawVersionLabel();
    if (!FHintText.empty() && FEnableInteractionHints) {
        int x = FHintX, y = FHintY;
        DrawHintBox(Canvas(), x, y, FHintText, FHintTemplate);
    }
    // The cursor is set only once, on the first paint that has an owner, and FCursorApplied keeps
    // later paints from setting it again.
    if (FHasOwner && !FCursorApplied) {
        FCursorApplied = true;
        TWinControl::SetCursor(FShownCursor);
    }
}

void TVantrelView::PaintRect(const TRect& Rect)
{
    if (!HasParentWindow() && !FWholeControl) return;
    if (!HandleAllocated() || !FBackBuffer) return;
    const int uw = GetUsableWidth(), uh = GetUsableHeight();
    if (uw <= 0 || uh <= 0) return;
    // A buffer that does not match the usable size is reallocated as 24-bit RGB and must be fully
    // redrawn.
    if (FBackBuffer->GetWidth() != uw || FBackBuffer->GetHeight() != uh) {
        FBackBuffer->Allocate(uw, uh, qx24RGB);
        FBackBufferStale = true;
    }
    if (FBackBufferStale) {
        // Until the layers can be drawn the buffer shows the background alone.
        DrawTo(*FBackBuffer, nullptr, true, true, &Rect);
        // Fires only when the buffer was redrawn, so handlers can add to the buffer before it is
        // copied.
        if (OnDrawBackBuffer) OnDrawBackBuffer(this);
        FBackBufferStale = false;
    }
    // Source and destination use the same rectangle, so buffer and client share coordinates; the
    // copy never exceeds the usable size.
    const int w = std::min(Rect.Width(), uw);
    const int h = std::min(Rect.Height(), uh);
    TCanvas* src = FBackBuffer->GetCanvas();
    if (src && w > 0 && h > 0)
        BitBlt(Canvas().Handle(), Rect.Left, Rect.Top, w, h, src->Handle(), Rect.Left, Rect.Top, SRCCOPY);
    DrawPolygonRubberLine();
    // The DirectShow notify window is refreshed only when the window handle differs from the one
    // seen at the last paint.
    if (FLastPaintHandle != Handle() && HasIO())
        GetIO()->UpdateDShowNotifyWindow();
    FLastPaintHandle = Handle();
}

void TVantrelView::DrawVersionLabel()
{
    TCanvas& c = Canvas();
    c.Font().SetName(u"Arial");
    c.Font().SetHeight(13);
    c.Font().SetColor(clBlack);
    c.Brush().SetColor(clWhite);
    c.Brush().SetStyle(bsSolid);
    const WideString text = u"Vantrel Version " + VantrelVersion() + u" - 5/9/2010";
    const TSize size = c.TextExtent(text);
    // Places the text so that its bottom-right corner meets the usable area's bottom-right corner.
    c.TextOut(GetUsableWidth() - size.cx, GetUsableHeight() - size.cy, text);
}

void TVantrelView::SetDrawVersion(bool Value)
{
    FDrawVersion = Value;
    // Paints at once instead of invalidating the window.
    Paint();
}

// Always reports the palette change as handled and repaints through invalidation.
bool TVantrelView::PaletteChanged(bool)
{
    Invalidate();
    return true;
}

void TVantrelView::ResizeUpdate()
{
    // A running transition is stopped before the relayout.
    if (FTransitions && FTransitions->Running()) FTransitions->Stop();
    FUpdateReason = 4;
    Update();
}

// ---- messages ----------------------------------------------------------------------------------

void TVantrelView::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_ERASEBKGND:
        Message.Result = 0;  // the back buffer covers the client area
        return;
    case WM_SIZE:
        TQXView::WndProc(Message);
        // A WM_SIZE sent from inside Update, for example when a bar appears, starts no new Update;
        // the rerun in Update covers that case.
        if (!FInsideUpdate) ResizeUpdate();
        return;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        TQXView::WndProc(Message);
        // The low word holds the scroll code and the high word the 16-bit thumb position, which
        // matches the 0..65535 range set up in SetScrollBarsForUpdate.
        const int code = LOWORD(Message.WParam);
        const int pos = HIWORD(Message.WParam);
        const bool horz = Message.Msg == WM_HSCROLL;
        const TQXScrollBarParams& p = horz ? *FHorzScrollParams : *FVertScrollParams;
        uint8_t action = 0;
        int value = pos;
        switch (code) {
        // Line and page codes map to ScrollTarget's forward and back actions, SB_TOP to 0 and
        // SB_BOTTOM to the maximum.
        case SB_LINEUP: action = 4; break;
        case SB_LINEDOWN: action = 3; break;
        case SB_PAGEUP: action = 6; break;
        case SB_PAGEDOWN: action = 5; break;
        case SB_THUMBPOSITION: action = 0; break;
        case SB_THUMBTRACK:
            // Dragging the thumb scrolls live only when the bar's Tracking option is on; otherwise
            // the view waits for SB_THUMBPOSITION.
            if (!p.Tracking) return;
            action = 0;
            break;
        case SB_TOP: action = 2; break;
        case SB_BOTTOM: action = 1; break;
        default: return;  // SB_ENDSCROLL leaves the origin where it is
        }
        if (horz)
            HorzScrollAction(action, value);
        else
            VertScrollAction(action, value);
        return;
    }
    case WM_MOUSEWHEEL: {
        TQXView::WndProc(Message);
        TPoint pt{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
        // Wheel coordinates arrive in screen space and are converted for zooming at the mouse.
        pt = ScreenToClient(pt);
        // MK_CONTROL is read from the key-state flags in the low word of wParam.
        DoMouseWheel(GET_WHEEL_DELTA_WPARAM(Message.WParam), pt.X, pt.Y, (LOWORD(Message.WParam) & MK_CONTROL) != 0);
        return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TQXView::WndProc(Message);
        Invalidate();
        return;
    case WM_LBUTTONDBLCLK:
        TQXView::WndProc(Message);
        // A double click ends the polygon in progress and passes on whether Shift was held.
        DblClickEndPolygon((Message.WParam & MK_SHIFT) != 0);
        return;
    case QXM_UPDATEVIEW:
        Update();
        return;
    case QXM_PROGRESS:
        if (FOnProgress) FOnProgress(this, static_cast<int32_t>(Message.WParam));
        return;
    case QXM_FINISHWORK:
        if (FOnFinishWork) FOnFinishWork(this);
        return;
    case QXM_DSHOWFRAME:
    case QXM_DSHOWEVENT: {
        // Only the player of this view's own I/O component is trusted: any other pointer may
        // have been freed since the message was posted.
        TQXDirectShow* player = HasIO() ? GetIO()->GetDShow() : nullptr;
        // lParam is only compared with the current player's address. A message whose value no
        // longer matches is dropped without being dereferenced.
        if (player == nullptr || Message.LParam != reinterpret_cast<LPARAM>(player))
            return;
        if (Message.Msg == QXM_DSHOWEVENT) {
            if (player->IsConnected() && OnDShowEvent)
                OnDShowEvent(this);
            return;
        }
        // Notifications are off while the new-frame handler runs and are switched back on after it
        // returns.
        player->SetNotifyEnabled(false);
        if (player->IsConnected() && OnDShowNewFrame)
            OnDShowNewFrame(this);
        player->SetNotifyEnabled(true);
        return;
    }
    case CM_WANTSPECIALKEY: {
        TQXView::WndProc(Message);
        bool handled = false;
        // The shift state of the key data: Alt from bit 29, Shift and Ctrl as they are now.
        TShiftState shift = (Message.LParam & 0x20000000) ? ssAlt : 0;
        if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
        if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
        if (OnSpecialKey) OnSpecialKey(this, static_cast<WORD>(Message.WParam), shift, handled);
        // A result of 1 reports the key as wanted by the control.
        if (handled) Message.Result = 1;
        return;
    }
    case CN_KEYDOWN:
    case CN_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        TQXView::WndProc(Message);
        // The system key messages count too, so Alt combinations reach OnVirtualKey along with the
        // raw key data from lParam.
        const bool down = Message.Msg == CN_KEYDOWN || Message.Msg == WM_SYSKEYDOWN;
        if (OnVirtualKey)
            OnVirtualKey(this, static_cast<WORD>(Message.WParam), static_cast<uint32_t>(Message.LParam), down);
        return;
    }
    default:
        TQXView::WndProc(Message);
    }
}

}  // namespace imaging
