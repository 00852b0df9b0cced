// TVantrelView: I/O and processing objects, events, update lock, cursors, keys, navigator,
// smooth scrolling and reset.
#include "imaging/views/vantrelview.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/view_math.h"
#include "platform/controls.h"
#include "platform/forms.h"
#include "imaging/core/qxmask.h"
#include "platform/streams.h"
#include "platform/timers.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace imaging {

using namespace plat;

// ---- the I/O and processing components ---------------------------------------------------------

TVantrelIO* TVantrelView::GetIO()
{
    // Created on first use. The handlers already stored on the view are copied in, so a progress
    // or finish-work handler set before creation still reaches it; the setters below keep it in
    // step after that.
    if (!FIO) {
        FIO = std::make_unique<TVantrelIO>(this);
        FIO->SetAttachedVantrel(this);
        FIO->OnProgress = FOnProgress;
        FIO->OnFinishWork = FOnFinishWork;
    }
    return FIO.get();
}

TVantrelProc* TVantrelView::GetProc()
{
    // Created lazily like GetIO. This object also takes the undo-save handler, which only the
    // processing object receives.
    if (!FProc) {
        FProc = std::make_unique<TVantrelProc>(this);
        FProc->SetAttachedVantrel(this);
        FProc->OnProgress = FOnProgress;
        FProc->OnFinishWork = FOnFinishWork;
        FProc->OnSaveUndo = FOnSaveUndo;
    }
    return FProc.get();
}

void TVantrelView::SetOnProgress(TQXProgressEvent Value)
{
    // The stored copy is what GetIO and GetProc hand to objects created later. Objects that
    // already exist are updated here directly.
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
    // Only the processing object takes this handler; the I/O object never gets it.
    FOnSaveUndo = std::move(Value);
    if (FProc) FProc->OnSaveUndo = FOnSaveUndo;
}

void TVantrelView::SetOnTransitionStop(TNotifyEvent Value)
{
    // The transition handlers live on the transitions object, so setting one creates it. The
    // getters below never create it and return an empty handler while it is absent.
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
    // A null source empties the view instead of copying nothing.
    if (!Source) {
        Clear();
        return;
    }
    TQXBitmap* bmp = GetCurrentQXBitmap();
    // From another view, the pixels, background and DPI are copied. The pixel copy is skipped when
    // either bitmap is missing or both are the same object.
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
            // After the copy, only 1-bit gray and 24-bit RGB stay as they are; any other format is
            // turned into 24-bit RGB.
            if (bmp->GetPixelFormat() != qx1g && bmp->GetPixelFormat() != qx24RGB) {
                if (bmp->Location() == qxTBitmap && bmp->GetTBitmap()) {
                    // Held as a platform bitmap, the conversion is that bitmap's own.
                    bmp->GetTBitmap()->SetPixelFormat(pf24bit);
                    bmp->SyncFromTBitmap();
                } else {
                    bmp->ConvertInPlace(qx24RGB);
                }
            }
        }
        // For a platform bitmap source, the repaint and image-change notice run even when the view
        // has no current bitmap. A source of any other type changes nothing.
        Update();
        DoImageChange();
    }
}

void TVantrelView::SetZoomFilter(TResampleFilter Value)
{
    // The requested filter is recorded on every call, but a repaint happens only when the value
    // really changes.
    FRequestedZoomFilter = Value;
    if (Value == FZoomFilter) return;
    FZoomFilter = Value;
    Update();
}

void TVantrelView::SetLegacyBitmap(bool Value)
{
    // Setting the same value does nothing. Otherwise the current bitmap's storage switches between
    // platform bitmap and file.
    if (Value == FLegacyBitmapOn) return;
    FLegacyBitmapOn = Value;
    if (TQXBitmap* bmp = GetCurrentQXBitmap()) bmp->SetLocation(Value ? qxTBitmap : qxFile);
    SyncLayers();  // the platform bitmap goes or comes with the storage
    CallBitmapChangeHandlers();
    Update();
}

void TVantrelView::InvalidateClientRect(const TRect& Rect)
{
    // The back buffer is marked stale even when there is no window yet. The false argument leaves
    // the background unerased.
    FBackBufferStale = true;
    if (HandleAllocated()) InvalidateRect(Handle(), &Rect, false);
}

// ---- update lock -------------------------------------------------------------------------------

void TVantrelView::LockUpdate() { ++FUpdateLock; }

void TVantrelView::ReleaseUpdateLock()
{
    // The count never drops below zero, so an unmatched release leaves it at 0.
    if (FUpdateLock > 0) --FUpdateLock;
}

void TVantrelView::UnlockUpdate()
{
    // Only the release that reaches zero repaints. After two LockUpdate calls, the first
    // UnlockUpdate leaves 1 and does nothing more. An unlock with no lock held still repaints.
    ReleaseUpdateLock();
    if (FUpdateLock == 0) Update();
}

// ---- cursors -----------------------------------------------------------------------------------

static void ApplyScreenCursor(TCursor cursor)
{
    // When the screen has no handle for that cursor id, nothing changes.
    if (HCURSOR h = Screen()->Cursors(cursor)) ::plat::SetCursor(h);
}

void TVantrelView::SetCursor(TCursor Value)
{
    // The handler sees every request, including the ones SetTempCursor goes on to drop.
    if (OnSetCursor) OnSetCursor(this, Value);
    // FUserCursor is what RestoreCursor returns to, while FShownCursor follows what is on screen.
    FUserCursor = Value;
    FShownCursor = Value;
    TQXView::SetCursor(Value);
    ApplyScreenCursor(Value);
}

void TVantrelView::SetTempCursor(TCursor Value)
{
    if (OnSetCursor) OnSetCursor(this, Value);
    // Without an owner, only the handler is told; the control's cursor and FShownCursor stay as
    // they were.
    if (!FHasOwner) return;
    TQXView::SetCursor(Value);
    FShownCursor = Value;
    ApplyScreenCursor(Value);
}

// This goes through SetTempCursor, so FUserCursor itself never changes, and the owner check
// applies here too.
void TVantrelView::RestoreCursor() { SetTempCursor(FUserCursor); }

// ---- keys --------------------------------------------------------------------------------------

void TVantrelView::KeyDown(WORD& Key, TShiftState Shift)
{
    TQXView::KeyDown(Key, Shift);
    // While Shift is held with shift-adds on, two specific shown cursors are swapped for their
    // Shift variants. Any other shown cursor stays.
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
    // Any key released with Shift absent from the state restores the user's cursor, whichever key
    // went up.
    if (!(Shift & ssShift) && FShiftAdds) RestoreCursor();
}

void TVantrelView::KeyPress(char16_t& Key) { TQXView::KeyPress(Key); }

// ---- small services ----------------------------------------------------------------------------

void TVantrelView::SetFlatScrollBars(bool Value)
{
    // Setting the same value leaves the bars alone. Without a window handle, only the stored
    // setting changes.
    if (Value == FFlatScrollBars) return;
    FFlatScrollBars = Value;
    if (!HandleAllocated()) return;
    HWND wnd = Handle();
    if (!Value) {
        UninitializeFlatSB(wnd);
    } else {
        // Both ranges are set before flat-bar initialisation. Both bars are then hidden, and the
        // shown flags are cleared to match.
        SetScrollBarRange(wnd, SB_HORZ, 0, 0xFFFF, false, false);
        SetScrollBarRange(wnd, SB_VERT, 0, 0xFFFF, false, false);
        InitializeFlatSB(wnd);
        ShowScrollBarFlat(wnd, SB_HORZ, false, true);
        ShowScrollBarFlat(wnd, SB_VERT, false, true);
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
    // Null points give false without calling the helper.
    return Points && imaging::IsRectanglePolygon(Points, Count);
}

bool TVantrelView::HasParentWindow() { return Parent() != nullptr; }

int TVantrelView::GetUsableWidth()
{
    // The usable size is the outer size with FWholeControl, the client size once there is a parent
    // and a handle, and otherwise a fixed 50 pixels.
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
    // The hint is only stored here; nothing repaints or invalidates.
    FHintText = Text;
    FHintX = X;
    FHintTemplate = Template;
    FHintY = Y;
}

// ---- navigator ---------------------------------------------------------------------------------

void TVantrelView::SetNavigator(TVantrelView* View, uint8_t Options)
{
    // The old navigator is unlinked first. FNavigator is cleared before its handlers are reset, so
    // any call back into this view during teardown finds no link.
    if (FNavigator) {
        TVantrelView* old = FNavigator;
        FNavigator = nullptr;
        old->OnSelectionChanging = nullptr;
        // The wheel handler refers to this view: it must not outlive the link.
        if (FNavigatorOptions & 1) old->OnMouseWheel = nullptr;
        // The old navigator stops showing this view's bitmap, and its free notice to this view is
        // dropped.
        old->SetExternalBitmap(nullptr);
        old->FIsNavigator = false;
        old->RemoveFreeNotification(this);
    }
    FNavigator = View;
    // A null View only unlinks.
    if (!View) return;
    View->FIsNavigator = true;
    // The navigator becomes a fitted, select-only view of this view's own bitmap. Its moveable
    // selection stands for this view's visible area.
    View->SetAutoFit(true);
    View->SetMouseInteract(miSelect);
    View->SetSelectionBase(qxsbBitmap);
    View->SetSelectionOptions(qxsoMoveable | qxsoCanScroll);
    View->SetExternalBitmap(GetCurrentQXBitmap());
    View->OnSelectionChanging = [this](TObject* s) { NavigatorSelectionChanging(s); };
    // The options are stored so a later unlink knows whether a wheel handler was installed. Bit 1
    // routes the navigator's wheel to this view's zoom.
    FNavigatorOptions = Options;
    if (Options & 1)
        View->OnMouseWheel = [this](TObject* s, TShiftState sh, int d, TPoint p, bool& h) {
            NavigatorMouseWheel(s, sh, d, p, h);
        };
    // This lets Notification clear FNavigator if the navigator is destroyed first.
    View->FreeNotification(this);
    RefreshNavigator();
}

void TVantrelView::RefreshNavigator()
{
    // FNavigatorBusy stops reentry, since Select below fires OnSelectionChanging, which would
    // otherwise scroll this view. The refresh is also skipped while painting is locked.
    if (!FNavigator || FNavigatorBusy || FPaintLock > 0) return;
    FNavigatorBusy = true;
    Paint();
    // The visible client area is mapped into bitmap pixels. For example, if client 0 and 400 map
    // to bitmap 0 and 200, the navigator's selection is 200 pixels wide.
    const int l = ClientToBitmapX(FImageLeft), t = ClientToBitmapY(FImageTop);
    const int r = ClientToBitmapX(FImageLeft + FVisibleWidth), b = ClientToBitmapY(FImageTop + FVisibleHeight);
    // The fixed size keeps the navigator rectangle at the visible area's size while it is dragged.
    FNavigator->SetSelectionFixedSize(r - l, b - t);
    FNavigator->SetSelectionAspectRatio(0);
    FNavigator->Select(l, t, r, b, 0);
    FNavigatorBusy = false;
}

void TVantrelView::NavigatorSelectionChanging(TObject*)
{
    // Ignores the changes RefreshNavigator itself causes, and any change that leaves no selection.
    if (FNavigatorBusy || !FNavigator) return;
    if (!FNavigator->Selected()) return;
    const int l = FNavigator->GetSelectionLeft(), t = FNavigator->GetSelectionTop();
    FNavigatorBusy = true;
    // The selection's top-left, in bitmap pixels, is scaled by zoom into a view origin: left 150
    // at 200 % gives ViewX 300. The busy flag makes any RefreshNavigator reached during the scroll
    // return at once.
    SetViewXY(ViewRound(l * FZoomX / 100.0), ViewRound(t * FZoomY / 100.0));
    FNavigatorBusy = false;
}

void TVantrelView::NavigatorMouseWheel(TObject*, TShiftState, int WheelDelta, TPoint MousePos, bool& Handled)
{
    if (!FNavigator) return;
    const TQXMouseWheelParams& p = FNavigator->MouseWheelParams();
    // A non-positive delta gives d = 1, which raises the zoom; a positive delta lowers it.
    // Inverted swaps the two.
    int d = WheelDelta <= 0 ? 1 : -1;
    if (p.Inverted) d = -d;
    const double z = FZoomX;
    double n = z;
    // Variation 0 steps by a fixed amount, and variation 1 by a percentage of the current zoom, at
    // least 1. Value 10 at zoom 250 steps by 25. Any other variation leaves n equal to z.
    if (p.Variation == 0)
        n = z + d * p.Value;
    else if (p.Variation == 1)
        n = z + d * std::max(ViewRound(p.Value * z / 100.0), 1);
    // The handlers are called before the new zoom is applied, and only when it moves in their
    // direction. When n equals z, neither fires, but the zoom is still set.
    if (n > z && OnZoomIn) OnZoomIn(this, n);
    if (n < z && OnZoomOut) OnZoomOut(this, n);
    if (p.ZoomAtMouse)
        ZoomAt(MousePos.X, MousePos.Y, false, n);
    else
        SetZoom(n);
    // Handled is set on every path past the navigator check.
    Handled = true;
}

void TVantrelView::Notification(TComponent* AComponent, TOperation Operation)
{
    TQXView::Notification(AComponent, Operation);
    // Only the link is cleared; the handlers set on the navigator are left as they are.
    if (Operation == opRemove && AComponent == FNavigator && FNavigator) FNavigator = nullptr;
}

// ---- smooth scrolling --------------------------------------------------------------------------

void TVantrelView::SmoothScrollTo(int X, int Y)
{
    // Each call updates the target. A running timer picks it up on its next tick instead of a
    // second timer starting.
    FSmoothTargetX = X;
    FSmoothTargetY = Y;
    if (FSmoothTimer) return;
    FSmoothTimer = std::make_unique<TTimer>(nullptr);
    FSmoothTimer->SetInterval(30);
    FSmoothTimer->SetOnTimer([this](TObject*) { SmoothScrollStep(); });
    // The first step runs at once rather than after the 30 ms interval.
    SmoothScrollStep();
}

void TVantrelView::SmoothScrollStep()
{
    const int ox = FViewX, oy = FViewY;
    // Each step closes 1/FSmoothDivisor of the remaining distance. From 0 toward 100 with divisor
    // 4, the origin goes 25, 44, 58, and so on, until rounding or SetViewXY's limits leave it
    // unmoved.
    const int nx = ViewRound(ox - static_cast<double>(ox - FSmoothTargetX) / FSmoothDivisor);
    const int ny = ViewRound(oy - static_cast<double>(oy - FSmoothTargetY) / FSmoothDivisor);
    SetViewXY(nx, ny);
    // The scroll also stops while the left button is down: a negative GetAsyncKeyState result
    // means the key is currently held.
    if ((FViewX == ox && FViewY == oy) || GetAsyncKeyState(VK_LBUTTON) < 0) StopSmoothScroll();
}

void TVantrelView::StopSmoothScroll()
{
    // Stopping with no timer running does nothing.
    if (!FSmoothTimer) return;
    // Freed from its own handler: the timer allows that.
    FSmoothTimer.reset();
}

// ---- reset -------------------------------------------------------------------------------------

void TVantrelView::Reset()
{
    // Selection and layers are cleared before the bitmap is blanked, then zoom, origin, centering
    // and the undo and redo lists are reset. Without legacy bitmaps, storage goes back to memory.
    Deselect();
    ClearLayers();
    Blank();
    GetIO()->Params().SetDefaultParams();
    SetZoom(100);
    SetViewX(0);
    SetViewY(0);
    SetCenter(true);
    GetProc()->ClearUndoList();
    GetProc()->ClearRedoList();
    if (!FLegacyBitmapOn)
        if (TQXBitmap* bmp = GetCurrentQXBitmap()) bmp->SetLocation(qxMemory);
    Update();
}

// ---- selection snapshots -----------------------------------------------------------------------
//
// Little-endian, back to back: mask width, height; point count n; n points (x, y); the polygon's
// box (4 x 32 bits); selection flag (1 byte); the current layer's PosX, PosY; mask bits per pixel;
// mask box x1, y1, x2, y2; mask full flag (1 byte); the mask rows, top row first.

namespace {

// Writes the value's 4 bytes in host order.
void WriteI32(TStream& s, int32_t v) { s.WriteBuffer(&v, 4); }
void WriteU8(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

// Reads within the stream's bytes; false once something is missing.
struct TSnapshotReader {
    TStream& S;
    bool Ok = true;
    // The bytes left from the current position to the end are checked before each read, so a short
    // stream is never read past its end.
    int64_t Left() { return S.Size() - S.Position(); }
    int32_t I32()
    {
        int32_t v = 0;
        // After one failure, every later read returns 0 without touching the stream. A caller can
        // read a whole record and check Ok once.
        if (Ok && Left() >= 4) S.ReadBuffer(&v, 4);
        else Ok = false;
        return v;
    }
    uint8_t U8()
    {
        uint8_t v = 0;
        if (Ok && Left() >= 1) S.ReadBuffer(&v, 1);
        else Ok = false;
        return v;
    }
};

}  // namespace

namespace {

// A bw x bh mask of source's depth whose pixel (x, y) is source's (x - (sx - px), y - (sy - py)),
// kept only where that source pixel moved by (sx, sy) stays at or right of / below 0.
std::unique_ptr<TQXMask> MoveMaskToLayer(TQXMask& source, int32_t sx, int32_t sy, int32_t px, int32_t py, int32_t bw,
                                         int32_t bh)
{
    auto out = std::make_unique<TQXMask>();
    // Any depth other than 8 is treated as 1 bit per pixel.
    const int32_t bpp = source.BitsPerPixel() == 8 ? 8 : 1;
    // A zero or negative size returns a mask with no bits allocated.
    if (bw < 1 || bh < 1) return out;
    out->AllocateBits(bw, bh, bpp);
    // dx and dy carry a source column to its output column. They are 64-bit so differences of
    // large 32-bit positions cannot overflow.
    const int64_t dx = static_cast<int64_t>(sx) - px, dy = static_cast<int64_t>(sy) - py;
    const int64_t mw = source.Width(), mh = source.Height();
    // Source columns that land inside 0..bw-1 and survive the first move.
    const int64_t x0 = std::max<int64_t>({0, -dx, -static_cast<int64_t>(sx)});
    const int64_t x1 = std::min<int64_t>(mw, bw - dx);
    if (x0 >= x1) return out;
    // Rows are clipped the same way: at the top, by the source height and by the output height.
    for (int64_t yo = std::max<int64_t>({0, -dy, -static_cast<int64_t>(sy)}); yo < mh && yo + dy < bh; ++yo) {
        const uint8_t* src = source.GetScanline(static_cast<int32_t>(yo));
        uint8_t* dst = out->GetScanline(static_cast<int32_t>(yo + dy));
        if (bpp == 8) {
            // For 8-bit masks, each row's clipped span is one block copy.
            std::memcpy(dst + x0 + dx, src + x0, static_cast<size_t>(x1 - x0));
        } else {
            for (int64_t xo = x0; xo < x1; ++xo) {
                // 1-bit rows are packed most significant bit first. Set bits are ORed in one at a
                // time because the shift need not be a multiple of 8.
                if (!(src[xo >> 3] & (0x80 >> (xo & 7)))) continue;
                const int64_t x = xo + dx;
                dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    return out;
}

}  // namespace

void TVantrelView::SaveSelectionToStream(TStream* Stream)
{
    if (!Stream) return;
    TStream& s = *Stream;
    TQXMask* mask = FSelectionMask.get();
    // Without a mask, width and height are written as 0, and no rows follow at the end.
    WriteI32(s, mask ? mask->Width() : 0);
    WriteI32(s, mask ? mask->Height() : 0);
    const int32_t n = FSel ? FSel->Count : 0;
    WriteI32(s, n);
    for (int32_t i = 0; i < n; ++i) {
        WriteI32(s, FSel->Points[i].X);
        WriteI32(s, FSel->Points[i].Y);
    }
    WriteI32(s, FSel ? FSel->BoxLeft : 0);
    WriteI32(s, FSel ? FSel->BoxTop : 0);
    WriteI32(s, FSel ? FSel->BoxRight : 0);
    WriteI32(s, FSel ? FSel->BoxBottom : 0);
    WriteU8(s, FHasSelection ? 1 : 0);
    // The current layer's position is stored so that a mode-2 load can move the mask when the
    // layer has changed.
    int px = 0, py = 0;
    if (TQXLayer* layer = GetCurrentLayer()) {
        px = layer->PosX;
        py = layer->PosY;
    }
    WriteI32(s, px);
    WriteI32(s, py);
    WriteI32(s, mask ? mask->BitsPerPixel() : FMaskBitDepth);
    WriteI32(s, mask ? mask->Left() : TQXMask::kEmptyLeft);
    WriteI32(s, mask ? mask->Top() : TQXMask::kEmptyLeft);
    WriteI32(s, mask ? mask->Right() : 0);
    WriteI32(s, mask ? mask->Bottom() : 0);
    WriteU8(s, mask && mask->Full() ? 1 : 0);
    // Each row is written at the mask's own row length. The loader reads back its freshly
    // allocated mask's RowLen, so both must agree for the same size and depth.
    if (mask)
        for (int32_t y = 0; y < mask->Height(); ++y) s.WriteBuffer(mask->GetScanline(y), mask->RowLen());
}

bool TVantrelView::LoadSelectionFromStream(TStream* Stream, int Mode)
{
    if (!Stream) return false;
    TSnapshotReader r{*Stream};
    const int32_t mw = r.I32(), mh = r.I32();
    const int32_t n = r.I32();
    // Every count and size is held to the bytes that follow before anything is allocated.
    if (!r.Ok || mw < 0 || mh < 0 || n < 0 || n > r.Left() / 8) return false;
    std::unique_ptr<TPoint[]> points(n > 0 ? new TPoint[static_cast<size_t>(n)] : nullptr);
    // Points lie within the largest bitmap (the separator, $FFFFF, is the outermost value);
    // a polygon reaching further would make the mask fill walk billions of rows.
    constexpr int64_t kPointLimit = TQXMask::kPolygonSeparator;
    for (int32_t i = 0; i < n; ++i) {
        points[i].X = r.I32();
        points[i].Y = r.I32();
        if (std::abs(static_cast<int64_t>(points[i].X)) > kPointLimit ||
            std::abs(static_cast<int64_t>(points[i].Y)) > kPointLimit)
            return false;
    }
    const int32_t bl = r.I32(), bt = r.I32(), br = r.I32(), bb = r.I32();
    const bool selected = r.U8() != 0;
    const int32_t sx = r.I32(), sy = r.I32();
    const int32_t bpp = r.I32();
    const int32_t ml = r.I32(), mt = r.I32(), mr = r.I32(), mb = r.I32();
    const bool full = r.U8() != 0;
    // A short read anywhere in the fixed fields fails here. Only depths 1 and 8 are accepted.
    if (!r.Ok || (bpp != 1 && bpp != 8)) return false;
    // minRow is the smallest possible row, for example 2 bytes for width 10 at 1 bit. A huge size
    // in a short stream is rejected before anything is allocated.
    const int64_t minRow = (static_cast<int64_t>(mw) * bpp + 7) / 8;
    if (mw > 0 && mh > 0 && minRow * mh > r.Left()) return false;
    auto mask = std::make_unique<TQXMask>();
    if (mw > 0 && mh > 0) {
        mask->AllocateBits(mw, mh, bpp);
        // This is rechecked with the real row length, which can exceed minRow.
        if (static_cast<int64_t>(mask->RowLen()) * mh > r.Left()) return false;
        for (int32_t y = 0; y < mh; ++y) Stream->ReadBuffer(mask->GetScanline(y), mask->RowLen());
    }
    // Bounds and the full flag are taken as stored; only the paths below recompute them.
    mask->SetBounds(ml, mt, mr, mb);
    mask->SetFull(full);

    // Each failure above returns before this point, so a rejected stream leaves the current
    // selection and mask untouched.
    if (!FSel) FSel = NewSelectionRecord(FSelColor1, FSelColor2, FSelectionOptions & qxsoSizeable,
                                         FSelectionOptions & qxsoAnimated);
    FSel->Points = std::move(points);
    FSel->Count = FSel->Capacity = n;
    FSel->BoxLeft = bl;
    FSel->BoxTop = bt;
    FSel->BoxRight = br;
    FSel->BoxBottom = bb;
    FHasSelection = selected;
    FSelectionMask = std::move(mask);
    TQXMask& m = *FSelectionMask;
    LockUpdate();

    TQXBitmap* bmp = GetCurrentQXBitmap();
    // Without a current bitmap, the mask's own size is the target, so the size branch below is
    // skipped.
    const int bw = bmp ? bmp->GetWidth() : mw, bh = bmp ? bmp->GetHeight() : mh;
    if (Mode == 2) {
        // The layer changed: the mask moves from the stored layer position to the current one.
        // Moved by the stored position (what goes left of or above 0 is cut), then back by the
        // current one, then cut to the bitmap: one bounded copy, where a mask enlarged by the
        // stored position first would take any size the stream asks for.
        ClearPolygon(FSel);
        int px = 0, py = 0;
        if (TQXLayer* layer = GetCurrentLayer()) {
            px = layer->PosX;
            py = layer->PosY;
        }
        // m is read completely before this assignment frees the old mask.
        FSelectionMask = MoveMaskToLayer(m, sx, sy, px, py, bw, bh);
        FSelectionMask->RecomputeFull();
        FSelectionMask->RecalcBounds();
    } else if (mw != bw || mh != bh) {
        if (m.IsEmpty() || m.Width() == 0) {
            if (bw > 0 && bh > 0) {
                if (m.Width() == 0)
                    m.AllocateBits(bw, bh, bpp);
                else
                    m.Resize(bw, bh);
            }
        } else {
            if (Mode == 1) {
                // Keep a selection that sticks out of a smaller bitmap inside it.
                if (bw < m.Right()) MoveSelection(bw - 1 - m.Right(), 0);
                if (bh < m.Bottom()) MoveSelection(0, bh - 1 - m.Bottom());
            }
            if (bw > 0 && bh > 0) FSelectionMask->Resize(bw, bh);
            FSelectionMask->RecomputeFull();
            FSelectionMask->RecalcBounds();
        }
    }
    // An empty result drops the selection whatever the stored flag said. A non-empty one is
    // selected even if the stored flag was 0.
    if (FSelectionMask->IsEmpty())
        Deselect();
    else
        FHasSelection = true;
    ShowSelection();
    UnlockUpdate();
    // UnlockUpdate repaints only when the count reaches zero; this Update runs whatever the count.
    Update();
    return true;
}

void TVantrelView::PushSelection()
{
    // A fresh memory stream holds each snapshot, and the stack owns it.
    auto s = std::make_unique<TMemoryStream>();
    SaveSelectionToStream(s.get());
    FSelectionStack.push_back(std::move(s));
}

bool TVantrelView::PopSelection(bool Drop, int Mode)
{
    if (FSelectionStack.empty()) return false;
    TMemoryStream* s = FSelectionStack.back().get();
    // The stream is rewound so the same snapshot can be loaded again when Drop is false. The
    // result is true whenever an entry existed, whatever the load returned.
    s->SetPosition(0);
    LoadSelectionFromStream(s, Mode);
    // With Drop false, the snapshot stays on the stack, so repeated pops restore it again.
    if (Drop) FSelectionStack.pop_back();
    return true;
}

}  // namespace imaging
