// TVantrelView: construction, properties, zoom and viewport.
#include "imaging/views/vantrelview.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/view_math.h"
#include "platform/streams.h"
#include "platform/timers.h"
#include "platform/winuser.h"

#include <algorithm>

namespace imaging {

using namespace plat;


// At or above 100 percent each step adds 100 (250 gives 350). Below 100 the result is the first
// ZoomSteps entry larger than z, taken in the table's order, or 100 when no entry is larger.
double NextZoomIn(double z)
{
    if (z >= 100) return z + 100;
    for (double s : ZoomSteps)
        if (s > z) return s;
    return 100;
}

// From 200 percent up each step takes off 100 (300 gives 200). Below that the result is the last
// ZoomSteps entry, in table order, that is smaller than z, or 2 when no entry is smaller; so 150
// is looked up in the table.
double NextZoomOut(double z)
{
    if (z >= 200) return z - 100;
    double best = 2;
    bool found = false;
    for (double s : ZoomSteps)
        if (s < z) {
            best = s;
            found = true;
        }
    return found ? best : 2;
}

TVantrelView::TVantrelView(TComponent* AOwner) : TQXView(AOwner)
{
    // Update does nothing until the defaults below are all in place.
    FUpdateLock = 1;
    // Each view keeps GDI+ loaded for its lifetime: its overlays and objects draw through it.
    LoadGdiPlus();
    FHasOwner = AOwner != nullptr;
    // The cached bitmap size comes from the current layer's bitmap when there is one. GetMaxViewXY
    // and GetFitZoom read this cache.
    if (TQXBitmap* bmp = GetCurrentQXBitmap()) {
        FBitmapWidth = bmp->GetWidth();
        FBitmapHeight = bmp->GetHeight();
    }
    FHorzScrollParams = std::make_unique<TQXScrollBarParams>();
    FVertScrollParams = std::make_unique<TQXScrollBarParams>();
    FWheelParams = std::make_unique<TQXMouseWheelParams>();
    // The back buffer exists only outside design time. It starts as a 10 x 10 qx24RGB bitmap kept
    // in qxTBitmap storage.
    if (!(ComponentState() & csDesigning)) {
        FBackBuffer = std::make_unique<TQXBitmap>();
        FBackBuffer->Allocate(10, 10, qx24RGB);
        FBackBuffer->SetLocation(qxTBitmap);
    }
    LoadViewCursors();
    TWinControl::SetCursor(FUserCursor);
    // Keeps the position and sets a 105 x 105 size. At design time the SetBounds override below
    // also resizes the current bitmap to that size.
    SetBounds(Left(), Top(), 105, 105);
    SetDpi(ViewDisplayMetrics().DefaultViewDpiX, ViewDisplayMetrics().DefaultViewDpiY);
    // With the lock back at zero, the Update that follows is the first one that runs, and it sees
    // every default set above.
    FUpdateLock = 0;
    Update();
}

TVantrelView::~TVantrelView()
{
    // Smooth scrolling is stopped first, so its timer no longer steps this view while the parts
    // below are released.
    StopSmoothScroll();
    SyncLayers();
    FTransitions.reset();
    // The navigator keeps handlers that point here: release it as a new link would.
    if (FNavigator) SetNavigator(nullptr, 0);
    // The components go before the base notifies the remaining handlers (code 1).
    FIO.reset();
    // The processing component is released after the I/O component.
    FProc.reset();
    // Balances the LoadGdiPlus call in the constructor.
    UnloadGdiPlus();
}

// ---- alpha channel of the current bitmap -------------------------------------------------------

TQXBitmap* TVantrelView::GetAlphaChannel()
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    return bmp ? bmp->GetAlphaChannel() : nullptr;
}

bool TVantrelView::HasAlphaChannel()
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    return bmp && bmp->HasAlphaChannel();
}

void TVantrelView::RemoveAlphaChannel(bool Merge)
{
    if (TQXBitmap* bmp = GetCurrentQXBitmap()) bmp->RemoveAlphaChannel(Merge, Background());
}

// ---- properties --------------------------------------------------------------------------------

void TVantrelView::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The current bitmap follows the control's size only while the component is loading, being
    // read or being designed, and Clear then refills it with the background. At run time a resize
    // leaves the bitmap alone.
    TQXView::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (ComponentState() & (csLoading | csReading | csDesigning)) {
        if (TQXBitmap* bmp = GetCurrentQXBitmap()) {
            bmp->SetWidth(AWidth);
            bmp->SetHeight(AHeight);
            Clear();
        }
    }
}

void TVantrelView::SetBackground(TColor Value)
{
    TQXView::SetBackground(Value);
    // Reason 4 marks a size or look change for the Update that follows.
    FUpdateReason = 4;
    Update();
    DoImageChange();
}

void TVantrelView::DoImageChange()
{
    if (OnImageChange) OnImageChange(this);
}

void TVantrelView::SetCenter(bool Value)
{
    // Each of these setters returns early on an unchanged value, so repeated assignments cause no
    // Update. Only SetCenter sets a reason (1, centring).
    if (Value == FCenter) return;
    FCenter = Value;
    FUpdateReason = 1;
    Update();
}

void TVantrelView::SetAutoFit(bool Value)
{
    if (Value == FAutoFit) return;
    FAutoFit = Value;
    Update();
}

void TVantrelView::SetAutoShrink(bool Value)
{
    if (Value == FAutoShrink) return;
    FAutoShrink = Value;
    Update();
}

void TVantrelView::SetAutoStretch(bool Value)
{
    if (Value == FAutoStretch) return;
    FAutoStretch = Value;
    Update();
}

void TVantrelView::EnsureTransitions()
{
    // The transition component is created on first request only and is owned by the view.
    if (!FTransitions) FTransitions = std::make_unique<TQXTransitionEffects>(this);
}

bool TVantrelView::IsEmpty()
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    if (!bmp) return true;
    // True both without a bitmap and for the 1 x 1 bitmap that Blank leaves. Both sides must be
    // under 2, so a 1 x 500 bitmap does not count as empty.
    return bmp->GetWidth() < 2 && bmp->GetHeight() < 2;
}

void TVantrelView::Clear()
{
    if (TQXBitmap* bmp = GetCurrentQXBitmap()) {
        // The background is converted to an RGB value and passed to Fill as a double.
        bmp->Fill(static_cast<double>(ColorToRGB(Background())));
        bmp->RemoveAlphaChannel(false, Background());
    }
    Update();
}

void TVantrelView::Blank()
{
    // A running transition is stopped before its bitmap shrinks to 1 x 1.
    if (FTransitions && FTransitions->Running()) FTransitions->Stop();
    if (TQXBitmap* bmp = GetCurrentQXBitmap()) {
        bmp->SetWidth(1);
        bmp->SetHeight(1);
    }
    Clear();
}

void TVantrelView::DoViewChange(int Change)
{
    if (OnViewChange) OnViewChange(this, Change);
    // The navigator is refreshed after every zoom or scroll that reports a change here.
    if (FNavigator) RefreshNavigator();
}

void TVantrelView::DoViewChanging(int Change, double NewValue)
{
    if (OnViewChanging) OnViewChanging(this, Change, NewValue);
}

// ---- zoom --------------------------------------------------------------------------------------

void TVantrelView::SetZoom(double Value)
{
    StopSmoothScroll();
    // The changing event fires before the value is checked. Listeners therefore also hear of
    // values that are then rejected: zero, negative values and NaN all fail the test below, and so
    // does a zoom equal to the current one.
    DoViewChanging(2, Value);
    if (!(Value > 0)) return;
    if (Value == FZoomX && Value == FZoomY) return;
    // The delay test reads the zoom before the change, so leaving 100 percent does not start the
    // countdown, while changing from any other zoom does.
    if (FDelayZoomFilter && FZoomFilter != rfNone && (FZoomX != 100 || FZoomY != 100))
        FDelayedFilterCountdown = FDelayedFilterTicks;
    FOutlineDelayCountdown = FOutlineDelayTicks;
    // Both this view and its navigator are locked, so that the two Updates and the table rebuild
    // below paint nothing in between.
    LockPaint();
    if (FNavigator) FNavigator->LockPaint();
    // This moves the origin so that the pixel at the centre stays there. It must run before
    // Update, because Update lays out the scroll bars for the new zoom.
    SetZoomCentred(Value);
    // Twice: the first run may show or hide scroll bars, which changes the usable size.
    FUpdateReason = 2;
    Update();
    FUpdateReason = 2;
    Update();
    // The visible area and the zoom tables are rebuilt for the final layout, after both Updates.
    ComputeVisibleArea();
    BuildZoomTables();
    ReleasePaintLock();
    if (FNavigator) FNavigator->ReleasePaintLock();
    // Paint runs once, after both paint locks are released.
    Paint();
    DoViewChange(qxvcZoom);
}

void TVantrelView::ApplyZoomX(double Value)
{
    StopSmoothScroll();
    DoViewChanging(2, Value);
    // This works like SetZoom on one axis, but it does not lock the navigator. The delay test
    // looks at the horizontal zoom only.
    if (!(Value > 0) || Value == FZoomX) return;
    if (FDelayZoomFilter && FZoomFilter != rfNone && FZoomX != 100) FDelayedFilterCountdown = FDelayedFilterTicks;
    FOutlineDelayCountdown = FOutlineDelayTicks;
    LockPaint();
    SetZoomX(Value);
    FUpdateReason = 2;
    Update();
    FUpdateReason = 2;
    Update();
    ComputeVisibleArea();
    BuildZoomTables();
    ReleasePaintLock();
    Paint();
    DoViewChange(qxvcZoom);
}

void TVantrelView::ApplyZoomY(double Value)
{
    StopSmoothScroll();
    DoViewChanging(2, Value);
    // The vertical counterpart of ApplyZoomX. Its delay test looks at FZoomY only.
    if (!(Value > 0) || Value == FZoomY) return;
    if (FDelayZoomFilter && FZoomFilter != rfNone && FZoomY != 100) FDelayedFilterCountdown = FDelayedFilterTicks;
    FOutlineDelayCountdown = FOutlineDelayTicks;
    LockPaint();
    SetZoomY(Value);
    FUpdateReason = 2;
    Update();
    FUpdateReason = 2;
    Update();
    ComputeVisibleArea();
    BuildZoomTables();
    ReleasePaintLock();
    Paint();
    DoViewChange(qxvcZoom);
}

// The new origin of one axis that keeps the bitmap pixel at the client centre there.
static int CentredOrigin(int usable, int view, int imageStart, double oldInverse, double newScale)
{
    // h is half the usable size, c is the zoomed coordinate at the client centre, and b is the
    // bitmap pixel there at the old zoom. Example: usable 400, view 100, imageStart 0, old inverse
    // 1, new scale 2 gives h 200, c 300, b 300 and a result of 600 - 200 = 400.
    const int h = static_cast<int>(static_cast<uint32_t>(usable) >> 1);
    const int64_t c = static_cast<int64_t>(view) + h - imageStart;
    const int b = ViewRound(static_cast<double>(c) * oldInverse);
    return ViewTrunc(b * newScale - h);
}

void TVantrelView::SetZoomCentred(double Value)
{
    StopSmoothScroll();
    const double s = Value / 100.0;
    // The new origins are computed before the scales change, because CentredOrigin needs the old
    // inverse scale. The clamp comes after the change, because GetMaxViewXY reads the new scale.
    const int nx = CentredOrigin(GetUsableWidth(), FViewX, FImageLeft, FInvXScale, s);
    const int ny = CentredOrigin(GetUsableHeight(), FViewY, FImageTop, FInvYScale, s);
    FZoomX = FZoomY = Value;
    FXScale = FYScale = s;
    FInvXScale = FInvYScale = 100.0 / Value;
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    // std::max keeps the upper bound at or above 0, as std::clamp requires. An image smaller than
    // the view therefore pins the origin at 0.
    FViewX = std::clamp(nx, 0, std::max(mx, 0));
    FViewY = std::clamp(ny, 0, std::max(my, 0));
}

void TVantrelView::SetZoomX(double Value)
{
    StopSmoothScroll();
    const double s = Value / 100.0;
    const int nx = CentredOrigin(GetUsableWidth(), FViewX, FImageLeft, FInvXScale, s);
    FZoomX = Value;
    FXScale = s;
    FInvXScale = 100.0 / Value;
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    FViewX = std::clamp(nx, 0, std::max(mx, 0));
}

void TVantrelView::SetZoomY(double Value)
{
    StopSmoothScroll();
    const double s = Value / 100.0;
    const int ny = CentredOrigin(GetUsableHeight(), FViewY, FImageTop, FInvYScale, s);
    FZoomY = Value;
    FYScale = s;
    FInvYScale = 100.0 / Value;
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    FViewY = std::clamp(ny, 0, std::max(my, 0));
}

void TVantrelView::ZoomAt(int X, int Y, bool Centre, double Value)
{
    if (FNavigator) FNavigator->LockPaint();
    LockPaint();
    // The bitmap pixel under the point is read at the old zoom, before SetZoom changes the
    // mapping.
    const int bx = ClientToBitmapX(X);
    const int by = ClientToBitmapY(Y);
    SetZoom(Value);
    // The vertical zoom is never read here; after SetZoom it equals the horizontal one.
    const double h = FZoomX / 100.0;  // the horizontal scale serves both axes
    if (Centre)
        SetViewXY(ViewTrunc(bx * h - ViewDiv(GetUsableWidth(), 2)), ViewTrunc(by * h - ViewDiv(GetUsableHeight(), 2)));
    else
        SetViewXY(ViewTrunc(bx * h - X + h), ViewTrunc(by * h - Y + h));
    // This lock nests over the locks that SetZoom takes and releases. The tables are rebuilt
    // because SetViewXY has moved the origin.
    UnlockPaint();
    ComputeVisibleArea();
    BuildZoomTables();
    if (FNavigator) {
        FNavigator->ReleasePaintLock();
        RefreshNavigator();
    }
}

void TVantrelView::GetFitMargins(bool BorderOnlyX, bool BorderOnlyY, int& MarginX, int& MarginY)
{
    const TViewDisplayMetrics& m = ViewDisplayMetrics();
    // Background styles 9, 10 and 12 use fixed margins on both axes whatever BorderOnly says. The
    // other styles use the border size, or half of the space the control loses to its usable area;
    // for example, Width 500 with a usable width of 480 gives 10.
    switch (static_cast<int>(BackgroundStyle())) {
    case 9:  // cropped
        MarginX = m.EdgeX;
        MarginY = m.EdgeY;
        return;
    case 10:  // crop shadow
        MarginX = MarginY = 5;
        return;
    case 12:  // soft shadow
        MarginX = MarginY = 9;
        return;
    default:
        break;
    }
    auto border = [&](bool x) {
        if (BorderStyle() == bsNone) return 0;
        if (Ctl3D()) return x ? m.EdgeX : m.EdgeY;
        return x ? m.BorderX : m.BorderY;
    };
    MarginX = BorderOnlyX ? border(true) : ViewDiv(Width() - GetUsableWidth(), 2);
    MarginY = BorderOnlyY ? border(false) : ViewDiv(Height() - GetUsableHeight(), 2);
}

double TVantrelView::GetFitZoom()
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    // Without a current bitmap the size cached by the last Update is used.
    const int bw = bmp ? bmp->GetWidth() : FBitmapWidth;
    const int bh = bmp ? bmp->GetHeight() : FBitmapHeight;
    int mx = 0, my = 0;
    GetFitMargins(true, true, mx, my);
    // The zoom at which the bitmap fills the control less the border margin on each side. The
    // smaller axis wins. Example: a 600 x 400 control with 2 pixel margins and a 1192 x 198 bitmap
    // gives fx 50 and fy 200, so the result is 50.
    const double fx = (Width() - 2.0 * mx) / (bw / 100.0);
    const double fy = (Height() - 2.0 * my) / (bh / 100.0);
    return std::min(fx, fy);
}

void TVantrelView::Fit()
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    if (!bmp || bmp->GetWidth() == 0 || bmp->GetHeight() == 0) return;
    // Both scroll bars are hidden before the fit zoom is applied.
    HideHorzScrollBar();
    HideVertScrollBar();
    SetZoom(GetFitZoom());
}

void TVantrelView::FitToWidth()
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    if (!bmp || bmp->GetWidth() == 0 || bmp->GetHeight() == 0) return;
    int mx = 0, my = 0;
    GetFitMargins(false, true, mx, my);
    const double w = bmp->GetWidth() / 100.0;
    LockPaint();
    // The first pass uses the control width less the non-usable margin. The second pass divides
    // the usable width as it stands after the first pass's Update, since that Update may have
    // changed the scroll bars.
    SetZoom((Width() - 2.0 * mx) / w);
    SetZoom(GetUsableWidth() / w);  // the scroll bars may have changed after the first
    UnlockPaint();
}

void TVantrelView::FitToHeight()
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    if (!bmp || bmp->GetWidth() == 0 || bmp->GetHeight() == 0) return;
    int mx = 0, my = 0;
    GetFitMargins(true, false, mx, my);
    const double h = bmp->GetHeight() / 100.0;
    LockPaint();
    // The vertical counterpart of FitToWidth: the first pass uses the height less the margins, the
    // second the usable height after its Update.
    SetZoom((Height() - 2.0 * my) / h);
    SetZoom(GetUsableHeight() / h);
    UnlockPaint();
}

double TVantrelView::GetAutoZoom(int AvailableWidth, int AvailableHeight)
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    const int bw = bmp ? bmp->GetWidth() : 0;
    const int bh = bmp ? bmp->GetHeight() : 0;
    // No bitmap, a zero-sized bitmap or a zero available size leaves the zoom at 100.
    if (bw == 0 || bh == 0 || AvailableWidth == 0 || AvailableHeight == 0) return 100;
    const bool shrink = FAutoShrink || FAutoFit;
    const bool stretch = FAutoStretch || FAutoFit;
    // The limiting axis is the one whose bitmap-to-space ratio is larger. Example: 800 x 600 in
    // 400 x 600 gives 2 against 1, so width limits; since 400 < 800, shrinking gives GetFitZoom,
    // otherwise the result is 100.
    const bool widthLimits =
        static_cast<double>(bw) / AvailableWidth > static_cast<double>(bh) / AvailableHeight;
    const int avail = widthLimits ? AvailableWidth : AvailableHeight;
    const int size = widthLimits ? bw : bh;
    // The fit zoom returned is measured against the control size, not against the sizes passed in.
    if ((avail < size && shrink) || (avail >= size && stretch)) return GetFitZoom();
    return 100;
}

void TVantrelView::ApplyAutoZoom()
{
    // Nothing happens unless one of the three auto modes is on.
    if (!(FAutoFit || FAutoShrink || FAutoStretch)) return;
    TQXBitmap* bmp = GetCurrentQXBitmap();
    if (!bmp || bmp->GetWidth() == 0 || bmp->GetHeight() == 0) return;
    DoViewChanging(2, FZoomX);
    int mx = 0, my = 0;
    GetFitMargins(false, false, mx, my);
    const int aw = GetUsableWidth() - 2 * mx;
    const int ah = GetUsableHeight() - 2 * my;
    // A 1 x 1 bitmap is always shown at 100 percent.
    if (bmp->GetWidth() > 1 || bmp->GetHeight() > 1)
        FZoomX = FZoomY = GetAutoZoom(aw, ah);
    else
        FZoomX = FZoomY = 100;
    // The zoom fields are set directly, with a floor of 1 percent. Unlike SetZoom there is no
    // centring, no origin clamp and no Paint.
    FZoomX = std::max(FZoomX, 1.0);
    FZoomY = std::max(FZoomY, 1.0);
    FXScale = FZoomX / 100.0;
    FYScale = FZoomY / 100.0;
    FInvXScale = 100.0 / FZoomX;
    FInvYScale = 100.0 / FZoomY;
    ComputeVisibleArea();
    BuildZoomTables();
    DoViewChange(qxvcZoom);
    // Both countdowns are cleared, so the delayed filter and the outline do not wait after an
    // automatic zoom.
    FDelayedFilterCountdown = 0;
    FOutlineDelayCountdown = 0;
}

void TVantrelView::ZoomToSelection(bool BothAxes, bool FireZoomIn)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!Selected()) return;
    l = GetSelectionLeft();
    t = GetSelectionTop();
    r = GetSelectionRight();
    b = GetSelectionBottom();
    if (l < 0 || t < 0) return;
    // The selection's edges are inclusive. A selection under 2 pixels on either side, or with a
    // negative left or top, changes nothing.
    const int bw = r - l + 1, bh = b - t + 1;
    if (bw < 2 || bh < 2) return;
    // The selection is dropped before the view zooms into its box.
    Deselect();
    // The zoom is measured against the control's outer size, not its usable size.
    const double zx = Width() / (bw / 100.0);
    const double zy = Height() / (bh / 100.0);
    double z = std::min(zy, zx);
    if (FireZoomIn && OnZoomIn) OnZoomIn(this, z);
    if (BothAxes) {
        SetZoom(z);
    } else {
        ApplyZoomX(zx);
        ApplyZoomY(zy);
    }
    // This centres the box in the usable area. Example: l 100, scale 2, usable width 800 and a
    // zoomed box width of 600 give 200 - 100 = 100.
    SetViewXY(ViewTrunc(l * FXScale) - ViewDiv(GetUsableWidth() - ViewTrunc(bw * FXScale), 2),
              ViewTrunc(t * FYScale) - ViewDiv(GetUsableHeight() - ViewTrunc(bh * FYScale), 2));
}

// ---- viewport ----------------------------------------------------------------------------------

void TVantrelView::GetMaxViewXY(int& MaxX, int& MaxY)
{
    const int uw = GetUsableWidth(), uh = GetUsableHeight();
    // a and b are the zoomed image size. An image that overflows the usable area by more than 10
    // pixels gets one more bitmap pixel of scroll range. With unequal zooms each axis decides
    // alone; with equal zooms both axes change together, and only when scroll bars are enabled.
    int a = ViewTrunc(FBitmapWidth * FXScale);
    int b = ViewTrunc(FBitmapHeight * FYScale);
    const bool equal = FZoomX == FZoomY;
    if (!equal) {
        if (uw + 10 < a) a = ViewTrunc((FBitmapWidth + 1.0) * FXScale);
        if (uh + 10 < b) b = ViewTrunc((FBitmapHeight + 1.0) * FYScale);
    } else if ((uw + 10 < a || uh + 10 < b) && FScrollBars != ssNone) {
        // The extra pixel lets the last column and row come fully into view.
        a = ViewTrunc((FBitmapWidth + 1.0) * FXScale);
        b = ViewTrunc((FBitmapHeight + 1.0) * FYScale);
    }
    MaxX = MaxY = 0;
    // A zoomed size under 1 pixel allows no scrolling.
    if (a < 1 || b < 1) return;
    MaxX = a - uw;
    MaxY = b - uh;
    // A maximum that maps back to bitmap pixel 0 counts as no scrolling. Example: usable width 400
    // and a of 420 give a MaxX of 20.
    if (MaxX < 0 || ClientToBitmapX(MaxX) == 0) MaxX = 0;
    if (MaxY < 0 || ClientToBitmapY(MaxY) == 0) MaxY = 0;
    // A control whose outer size holds the zoomed image does not scroll. With equal zooms this
    // applies only when both axes fit.
    if (!equal) {
        if (Width() >= a) MaxX = 0;
        if (Height() >= b) MaxY = 0;
    } else if (Width() >= a && Height() >= b) {
        MaxX = MaxY = 0;
    }
}

bool TVantrelView::IsScrollable()
{
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    return mx > 0 || my > 0;
}

void TVantrelView::SetViewXY(int X, int Y)
{
    // The changing events carry the requested, unclamped values and fire even when the origin does
    // not move.
    DoViewChanging(0, X);
    DoViewChanging(1, Y);
    if (X == FViewX && Y == FViewY) return;
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    const int nx = std::clamp(X, 0, std::max(mx, 0));
    const int ny = std::clamp(Y, 0, std::max(my, 0));
    // A second check after clamping means that a request past the edge while already at that edge
    // moves nothing and repaints nothing.
    if (nx == FViewX && ny == FViewY) return;
    FViewX = nx;
    FViewY = ny;
    ShowMovedOrigin();
}

// After the origin moved: the delayed zoom filter and outline wait again, the window shows the new
// part at once, listeners hear of the scroll and the thumbs follow.
void TVantrelView::ShowMovedOrigin()
{
    if (FDelayZoomFilter && FZoomFilter != rfNone && (FZoomX != 100 || FZoomY != 100))
        FDelayedFilterCountdown = FDelayedFilterTicks;
    FOutlineDelayCountdown = FOutlineDelayTicks;
    // The back buffer is marked stale, so this Paint renders the new part rather than copying the
    // old buffer.
    MarkBackBufferStale();
    Paint();
    DoViewChange(qxvcScroll);
    // The selection outline is drawn over the freshly painted window.
    if (Selected()) DrawSelection(this, true);
    SetScrollThumbs();
}

void TVantrelView::SetViewX(int X)
{
    DoViewChanging(0, X);
    if (X == FViewX) return;
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    const int nx = std::clamp(X, 0, std::max(mx, 0));
    if (nx == FViewX) return;
    FViewX = nx;
    ShowMovedOrigin();
}

void TVantrelView::SetViewY(int Y)
{
    DoViewChanging(1, Y);
    if (Y == FViewY) return;
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    const int ny = std::clamp(Y, 0, std::max(my, 0));
    if (ny == FViewY) return;
    FViewY = ny;
    ShowMovedOrigin();
}

void TVantrelView::ComputeZoomedExtent()
{
    FZoomedWidth = ViewRound(FBitmapWidth * FXScale);
    FZoomedHeight = ViewRound(FBitmapHeight * FYScale);
    FImageLeft = FImageTop = 0;
    // At design time the visible size is limited by the control's own size and the image is never
    // centred.
    if (ComponentState() & csDesigning) {
        FVisibleWidth = std::min(FZoomedWidth, Width());
        FVisibleHeight = std::min(FZoomedHeight, Height());
        return;
    }
    const int uw = GetUsableWidth(), uh = GetUsableHeight();
    FVisibleWidth = std::min(FZoomedWidth, uw);
    FVisibleHeight = std::min(FZoomedHeight, uh);
    if (FCenter) {
        // Centring splits the unused space equally. Example: a usable width of 500 and a visible
        // width of 300 give an ImageLeft of 100.
        if (FVisibleWidth < uw) FImageLeft = ViewDiv(uw - FVisibleWidth, 2);
        if (FVisibleHeight < uh) FImageTop = ViewDiv(uh - FVisibleHeight, 2);
    }
}

// ---- coordinate mapping ------------------------------------------------------------------------
//
// The tables cover the whole zoomed image: toBitmap[j] is the bitmap pixel under zoomed pixel j,
// toZoomed[k] the first zoomed pixel of bitmap pixel k. Client pixel ImageLeft + d shows zoomed
// pixel origin + d, where the origin is ViewX moved back to the start of the bitmap pixel under it.

static int SnapToPixelStart(int v, int zoomedSize, const std::vector<int32_t>& toBitmap,
                            const std::vector<int32_t>& toZoomed)
{
    // A negative origin counts as 0. Inside the tables the value moves back to the first zoomed
    // pixel of its bitmap pixel; for example, if toBitmap[7] is 2 and toZoomed[2] is 6, then 7
    // becomes 6. Values outside the tables are returned unchanged.
    if (v < 0) v = 0;
    if (v < zoomedSize && !toBitmap.empty() && v < static_cast<int>(toBitmap.size())) {
        const int32_t b = toBitmap[static_cast<size_t>(v)];
        if (b >= 0 && b < static_cast<int32_t>(toZoomed.size())) return toZoomed[static_cast<size_t>(b)];
    }
    return v;
}

static int MapBitmapToClient(int x, int view, int zoomedSize, int imageStart, double scale, double inverse,
                             const std::vector<int32_t>& toBitmap, const std::vector<int32_t>& toZoomed)
{
    // o is the origin snapped back to the start of its bitmap pixel. With the example above, view
    // 7 gives o 6, and bitmap pixel k then maps to toZoomed[k] - 6 + imageStart.
    const int o = SnapToPixelStart(view, zoomedSize, toBitmap, toZoomed);
    if (x >= 0 && x < static_cast<int>(toZoomed.size()) && !toBitmap.empty())
        return toZoomed[static_cast<size_t>(x)] - o + imageStart;
    // Without tables, or for pixels outside them, the position is computed linearly from the
    // origin's bitmap offset.
    return ViewRound((ViewRound(-o * inverse) + static_cast<double>(x)) * scale + imageStart);
}

static int MapClientToBitmap(int x, int view, int zoomedSize, int bitmapSize, int imageStart, double inverse,
                             int firstVisible, const std::vector<int32_t>& toBitmap,
                             const std::vector<int32_t>& toZoomed)
{
    // d is the distance from the start of the image area.
    const int64_t d = static_cast<int64_t>(x) - imageStart;
    if (!toBitmap.empty()) {
        const int64_t j = d + SnapToPixelStart(view, zoomedSize, toBitmap, toZoomed);
        // Points left of the image area, and points beyond the tables, skip the lookup and use the
        // linear formula below with the firstVisible value passed in.
        if (d >= 0 && j >= 0 && j < static_cast<int64_t>(toBitmap.size())) return toBitmap[static_cast<size_t>(j)];
    } else if (zoomedSize > 0) {
        // No tables yet: the first visible column as the visible-area computation finds it.
        firstVisible = ViewRound(static_cast<double>(view) * bitmapSize / zoomedSize);
    }
    return ViewTrunc(static_cast<double>(d) * inverse + firstVisible);
}

int TVantrelView::BitmapToClientX(int X) const
{
    return MapBitmapToClient(X, FViewX, FZoomedWidth, FImageLeft, FXScale, FInvXScale, FZoomToBitmapX, FBitmapToZoomX);
}

int TVantrelView::BitmapToClientY(int Y) const
{
    return MapBitmapToClient(Y, FViewY, FZoomedHeight, FImageTop, FYScale, FInvYScale, FZoomToBitmapY, FBitmapToZoomY);
}

int TVantrelView::ClientToBitmapX(int X) const
{
    // The horizontal axis uses the first visible column saved by ComputeVisibleArea as its linear
    // fallback; the vertical axis uses the first visible row.
    return MapClientToBitmap(X, FViewX, FZoomedWidth, FBitmapWidth, FImageLeft, FInvXScale, FFirstVisibleCol,
                             FZoomToBitmapX, FBitmapToZoomX);
}

int TVantrelView::ClientToBitmapY(int Y) const
{
    return MapClientToBitmap(Y, FViewY, FZoomedHeight, FBitmapHeight, FImageTop, FInvYScale, FFirstVisibleRow,
                             FZoomToBitmapY, FBitmapToZoomY);
}

}  // namespace imaging
