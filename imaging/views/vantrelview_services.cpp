// TVantrelView: I/O and processing objects, events, update lock, cursors, keys, navigator,
// smooth scrolling and reset.
#include "imaging/views/vantrelview.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/vantrelview_peers.h"
#include "imaging/views/view_math.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "platform/timers.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cmath>

namespace imaging {

using namespace plat;


namespace {

// Attaches a component to the view: through the view itself when the component can follow a
// view, else to the view's current bitmap.
template <class C>
void AttachComponent(C& component, TVantrelView* view)
{
    if constexpr (requires { component.SetAttachedVantrel(view); }) {
        component.SetAttachedVantrel(view);
    } else {
        if (TQXBitmap* bmp = view->GetCurrentQXBitmap()) component.SetAttachedBitmap(bmp);
    }
}

}  // namespace

// ---- the I/O and processing components ---------------------------------------------------------

TVantrelIO* TVantrelView::GetIO()
{
    if (!FIO) {
        FIO = std::make_unique<TVantrelIO>(this);
        AttachComponent(*FIO, this);
        FIO->OnProgress = FOnProgress;
        FIO->OnFinishWork = FOnFinishWork;
    }
    return FIO.get();
}

TVantrelProc* TVantrelView::GetProc()
{
    if (!FProc) {
        FProc = std::make_unique<TVantrelProc>(this);
        AttachComponent(*FProc, this);
        FProc->OnProgress = FOnProgress;
        FProc->OnFinishWork = FOnFinishWork;
        FProc->OnSaveUndo = FOnSaveUndo;
    }
    return FProc.get();
}

void TVantrelView::SetOnProgress(TQXProgressEvent Value)
{
    FOnProgress = std::move(Value);
    if (FIO) FIO->OnProgress = FOnProgress;
    if (FProc) FProc->OnProgress = FOnProgress;
}

void TVantrelView::SetOnFinishWork(TNotifyEvent Value)
{
    FOnFinishWork = std::move(Value);
    if (FIO) FIO->OnFinishWork = FOnFinishWork;
    if (FProc) FProc->OnFinishWork = FOnFinishWork;
}

void TVantrelView::SetOnSaveUndo(TQXSaveUndoEvent Value)
{
    FOnSaveUndo = std::move(Value);
    if (FProc) FProc->OnSaveUndo = FOnSaveUndo;
}

void TVantrelView::SetOnTransitionStop(TNotifyEvent Value)
{
    EnsureTransitions();
    FTransitions->OnTransitionStop = std::move(Value);
}

void TVantrelView::SetOnTransitionStep(TQXTransitionStepEvent Value)
{
    EnsureTransitions();
    FTransitions->OnTransitionStep = std::move(Value);
}

void TVantrelView::SetOnTransitionPaint(TQXOnTransitionPaint Value)
{
    EnsureTransitions();
    FTransitions->OnTransitionPaint = std::move(Value);
}

TNotifyEvent TVantrelView::GetOnTransitionStop() const
{
    return FTransitions ? FTransitions->OnTransitionStop : TNotifyEvent();
}

TQXTransitionStepEvent TVantrelView::GetOnTransitionStep() const
{
    return FTransitions ? FTransitions->OnTransitionStep : TQXTransitionStepEvent();
}

TQXOnTransitionPaint TVantrelView::GetOnTransitionPaint() const
{
    return FTransitions ? FTransitions->OnTransitionPaint : TQXOnTransitionPaint();
}

// ---- image operations --------------------------------------------------------------------------

void TVantrelView::Assign(TObject* Source)
{
    if (!Source) {
        Clear();
        return;
    }
    TQXBitmap* bmp = GetCurrentQXBitmap();
    if (auto* view = dynamic_cast<TVantrelView*>(Source)) {
        TQXBitmap* src = view->GetCurrentQXBitmap();
        if (bmp && src && src != bmp) bmp->Assign(src);
        TQXView::SetBackground(view->Background());
        SetDpi(view->DpiX(), view->DpiY());
        Update();
        DoImageChange();
    } else if (auto* tb = dynamic_cast<TBitmap*>(Source)) {
        if (bmp) {
            bmp->CopyFromTBitmap(*tb);
            if (bmp->GetPixelFormat() != qx1g && bmp->GetPixelFormat() != qx24RGB) bmp->ConvertInPlace(qx24RGB);
        }
        Update();
        DoImageChange();
    }
}

void TVantrelView::SetZoomFilter(TResampleFilter Value)
{
    FRequestedZoomFilter = Value;
    if (Value == FZoomFilter) return;
    FZoomFilter = Value;
    Update();
}

void TVantrelView::InvalidateClientRect(const TRect& Rect)
{
    FBackBufferStale = true;
    if (HandleAllocated()) InvalidateRect(Handle(), &Rect, false);
}

// ---- update lock -------------------------------------------------------------------------------

void TVantrelView::LockUpdate() { ++FUpdateLock; }

void TVantrelView::ReleaseUpdateLock()
{
    if (FUpdateLock > 0) --FUpdateLock;
}

void TVantrelView::UnlockUpdate()
{
    ReleaseUpdateLock();
    if (FUpdateLock == 0) Update();
}

// ---- cursors -----------------------------------------------------------------------------------

static void ApplyScreenCursor(TCursor cursor)
{
    if (HCURSOR h = Screen()->Cursors(cursor)) ::plat::SetCursor(h);
}

void TVantrelView::SetCursor(TCursor Value)
{
    if (OnSetCursor) OnSetCursor(this, Value);
    FUserCursor = Value;
    FShownCursor = Value;
    TQXView::SetCursor(Value);
    ApplyScreenCursor(Value);
}

void TVantrelView::SetTempCursor(TCursor Value)
{
    if (OnSetCursor) OnSetCursor(this, Value);
    if (!FHasOwner) return;
    TQXView::SetCursor(Value);
    FShownCursor = Value;
    ApplyScreenCursor(Value);
}

void TVantrelView::RestoreCursor() { SetTempCursor(FUserCursor); }

// ---- keys --------------------------------------------------------------------------------------

void TVantrelView::KeyDown(WORD& Key, TShiftState Shift)
{
    TQXView::KeyDown(Key, Shift);
    if ((Shift & ssShift) && FShiftAdds) {
        if (FShownCursor == 1785)
            SetTempCursor(1791);
        else if (FShownCursor == 1793)
            SetTempCursor(1794);
    }
}

void TVantrelView::KeyUp(WORD& Key, TShiftState Shift)
{
    TQXView::KeyUp(Key, Shift);
    if (!(Shift & ssShift) && FShiftAdds) RestoreCursor();
}

void TVantrelView::KeyPress(char16_t& Key) { TQXView::KeyPress(Key); }

// ---- small services ----------------------------------------------------------------------------

void TVantrelView::SetFlatScrollBars(bool Value)
{
    if (Value == FFlatScrollBars) return;
    FFlatScrollBars = Value;
    if (!HandleAllocated()) return;
    HWND wnd = Handle();
    if (!Value) {
        UninitializeFlatSB(wnd);
    } else {
        SetScrollRange(wnd, SB_HORZ, 0, 0xFFFF, false);
        SetScrollRange(wnd, SB_VERT, 0, 0xFFFF, false);
        InitializeFlatSB(wnd);
        FlatSB_ShowScrollBar(wnd, SB_HORZ, false);
        FlatSB_ShowScrollBar(wnd, SB_VERT, false);
        FHorzBarShown = FVertBarShown = false;
    }
}

const WideString& TVantrelView::VantrelVersion() const
{
    static const WideString version = u"3.1.2";
    return version;
}

bool TVantrelView::IsRectanglePolygon(const TPoint* Points, int Count)
{
    if (!Points || Count != 4) return false;
    // Each side must be strictly vertical or strictly horizontal, and the kinds must alternate.
    int kinds[4];
    for (int i = 0; i < 4; ++i) {
        const TPoint& a = Points[i];
        const TPoint& b = Points[(i + 1) % 4];
        if (a.X == b.X && a.Y != b.Y)
            kinds[i] = 1;
        else if (a.Y == b.Y && a.X != b.X)
            kinds[i] = 2;
        else
            return false;
    }
    return kinds[0] != kinds[1] && kinds[1] != kinds[2] && kinds[2] != kinds[3] && kinds[3] != kinds[0];
}

bool TVantrelView::HasParentWindow() { return Parent() != nullptr; }

int TVantrelView::GetUsableWidth()
{
    if (FWholeControl) return Width();
    if (HasParentWindow() && HandleAllocated()) return ClientWidth();
    return 50;
}

int TVantrelView::GetUsableHeight()
{
    if (FWholeControl) return Height();
    if (HasParentWindow() && HandleAllocated()) return ClientHeight();
    return 50;
}

void TVantrelView::ShowHintText(const WideString& Text, int X, const WideString& Template, int Y)
{
    FHintText = Text;
    FHintX = X;
    FHintTemplate = Template;
    FHintY = Y;
}

// ---- navigator ---------------------------------------------------------------------------------

void TVantrelView::SetNavigator(TVantrelView* View, uint8_t Options)
{
    if (FNavigator) {
        TVantrelView* old = FNavigator;
        FNavigator = nullptr;
        Peers::SetOnSelectionChanging(*old, nullptr);
        Peers::SetExternalBitmap(*old, nullptr);
        old->FIsNavigator = false;
        old->RemoveFreeNotification(this);
    }
    FNavigator = View;
    if (!View) return;
    View->FIsNavigator = true;
    View->SetAutoFit(true);
    Peers::SetExternalBitmap(*View, GetCurrentQXBitmap());
    Peers::SetOnSelectionChanging(*View, [this](TObject* s) { NavigatorSelectionChanging(s); });
    FNavigatorOptions = Options;
    if (Options & 1)
        View->OnMouseWheel = [this](TObject* s, TShiftState sh, int d, TPoint p, bool& h) {
            NavigatorMouseWheel(s, sh, d, p, h);
        };
    View->FreeNotification(this);
    RefreshNavigator();
}

void TVantrelView::RefreshNavigator()
{
    if (!FNavigator || FNavigatorBusy || FPaintLock > 0) return;
    FNavigatorBusy = true;
    Paint();
    const int l = ClientToBitmapX(FImageLeft), t = ClientToBitmapY(FImageTop);
    const int r = ClientToBitmapX(FImageLeft + FVisibleWidth), b = ClientToBitmapY(FImageTop + FVisibleHeight);
    Peers::Select(*FNavigator, l, t, r, b);
    FNavigatorBusy = false;
}

void TVantrelView::NavigatorSelectionChanging(TObject*)
{
    if (FNavigatorBusy || !FNavigator) return;
    int l = 0, t = 0, r = 0, b = 0;
    if (!Peers::SelectionBox(*FNavigator, l, t, r, b)) return;
    FNavigatorBusy = true;
    SetViewXY(ViewRound(l * FZoomX / 100.0), ViewRound(t * FZoomY / 100.0));
    FNavigatorBusy = false;
}

void TVantrelView::NavigatorMouseWheel(TObject*, TShiftState, int WheelDelta, TPoint MousePos, bool& Handled)
{
    if (!FNavigator) return;
    const TQXMouseWheelParams& p = FNavigator->MouseWheelParams();
    int d = WheelDelta <= 0 ? 1 : -1;
    if (p.Inverted) d = -d;
    const double z = FZoomX;
    double n = z;
    if (p.Variation == 0)
        n = z + d * p.Value;
    else if (p.Variation == 1)
        n = z + d * std::max(ViewRound(p.Value * z / 100.0), 1);
    if (n > z && OnZoomIn) OnZoomIn(this, n);
    if (n < z && OnZoomOut) OnZoomOut(this, n);
    if (p.ZoomAtMouse)
        ZoomAt(MousePos.X, MousePos.Y, false, n);
    else
        SetZoom(n);
    Handled = true;
}

void TVantrelView::Notification(TComponent* AComponent, TOperation Operation)
{
    TQXView::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FNavigator && FNavigator) FNavigator = nullptr;
}

// ---- smooth scrolling --------------------------------------------------------------------------

void TVantrelView::SmoothScrollTo(int X, int Y)
{
    FSmoothTargetX = X;
    FSmoothTargetY = Y;
    if (FSmoothTimer) return;
    FSmoothTimer = std::make_unique<TTimer>(nullptr);
    FSmoothTimer->SetInterval(30);
    FSmoothTimer->SetOnTimer([this](TObject*) { SmoothScrollStep(); });
    SmoothScrollStep();
}

void TVantrelView::SmoothScrollStep()
{
    const int ox = FViewX, oy = FViewY;
    const int nx = ViewRound(ox - static_cast<double>(ox - FSmoothTargetX) / FSmoothDivisor);
    const int ny = ViewRound(oy - static_cast<double>(oy - FSmoothTargetY) / FSmoothDivisor);
    SetViewXY(nx, ny);
    if ((FViewX == ox && FViewY == oy) || GetAsyncKeyState(VK_LBUTTON) < 0) StopSmoothScroll();
}

void TVantrelView::StopSmoothScroll()
{
    if (!FSmoothTimer) return;
    // Freed from its own handler: the timer allows that.
    FSmoothTimer.reset();
}

// ---- reset -------------------------------------------------------------------------------------

void TVantrelView::Reset()
{
    Peers::Deselect(*this);
    Peers::ClearLayers(*this);
    Blank();
    GetIO()->Params().SetDefaultParams();
    SetZoom(100);
    SetViewX(0);
    SetViewY(0);
    SetCenter(true);
    GetProc()->ClearUndoList();
    GetProc()->ClearRedoList();
    Update();
}

}  // namespace imaging
