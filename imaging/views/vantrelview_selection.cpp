// TVantrelView: the selection model (polygon records, mask, outline drawing and its animation).
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_wand.h"
#include "imaging/views/vantrelview.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/view_math.h"
#include "platform/graphics.h"
#include "platform/user_draw.h"
#include "platform/winuser.h"

#include <algorithm>
#include <chrono>

namespace imaging {

using plat::TColor;
using plat::TPoint;

// ---- view services used by the selection -----------------------------------------------------

// Client pixels to pixels of the current layer's bitmap and back. Selections end exclusively:
// a client point at or past the client position of the bitmap's right (bottom) end maps to
// that end, one past the last pixel, which the pixel mapping alone never gives.
TPoint TVantrelView::SelClientToLayer(int X, int Y)
{
    // Without a current layer that has a bitmap, the view's own bitmap mapping is used and the end
    // adjustment below is not applied.
    TQXLayer* l = GetCurrentLayer();
    if (!l || !l->Bitmap) return TPoint{ClientToBitmapX(X), ClientToBitmapY(Y)};
    TPoint p{l->ClientToLayerX(X), l->ClientToLayerY(Y)};
    const int w = l->Bitmap->GetWidth(), h = l->Bitmap->GetHeight();
    // With a bitmap 100 pixels wide, any client X at or right of the client position of pixel 100
    // gives p.X of at least 100. A drag that ends past the edge therefore includes the last
    // column. std::max keeps larger values from the mapping.
    if (w > 0 && X >= l->LayerToClientX(w)) p.X = std::max(p.X, w);
    if (h > 0 && Y >= l->LayerToClientY(h)) p.Y = std::max(p.Y, h);
    return p;
}

TPoint TVantrelView::SelLayerToClient(int X, int Y)
{
    // Unlike SelClientToLayer, this checks only for a layer, not its bitmap, and applies no end
    // adjustment.
    if (TQXLayer* l = GetCurrentLayer()) return TPoint{l->LayerToClientX(X), l->LayerToClientY(Y)};
    return TPoint{BitmapToClientX(X), BitmapToClientY(Y)};
}

int TVantrelView::SelImageWidth()
{
    TQXBitmap* b = GetCurrentQXBitmap();
    // Zero means no image. SelEnsureMaskSize treats a zero size as "nothing to allocate".
    return b ? b->GetWidth() : 0;
}

int TVantrelView::SelImageHeight()
{
    TQXBitmap* b = GetCurrentQXBitmap();
    return b ? b->GetHeight() : 0;
}

// Zoom is in percent, so a zoom of 200 gives a scale of 2.0.
double TVantrelView::SelScaleX() { return ZoomX() / 100.0; }
double TVantrelView::SelScaleY() { return ZoomY() / 100.0; }

void TVantrelView::SelPaint()
{
    // Painting is skipped when there is no parent window or window handle, so selection calls made
    // before the view is shown are only bookkeeping.
    if (SelHasParentWindow()) Paint();
}

void TVantrelView::SelUpdate(int Reason)
{
    // Reason is narrowed to a byte. The callers in this file pass 3.
    SetUpdateReason(static_cast<uint8_t>(Reason));
    Update();
}

void TVantrelView::SelInvalidateBackBuffer() { MarkBackBufferStale(); }
// Any positive lock count suppresses the repaints done by ClearPolygon, RemoveLastSubPolygon,
// OffsetPolygon and DrawSelection.
bool TVantrelView::SelPaintLocked() const { return FPaintLock > 0; }
bool TVantrelView::SelHasParentWindow() { return HasParentWindow() && HandleAllocated(); }
void TVantrelView::SelSetTempCursor(plat::TCursor Cursor) { SetTempCursor(Cursor); }
void TVantrelView::SelRestoreCursor() { RestoreCursor(); }
plat::TCursor TVantrelView::SelShownCursor() { return ShownCursor(); }

// ---- state ----------------------------------------------------------------------------------

void TVantrelView::SelEnsureMaskSize()
{
    // The mask object is created before the size check, so FSelectionMask is non-null after any
    // call, even with no image. Later code dereferences it on that basis.
    if (!FSelectionMask) FSelectionMask = std::make_unique<TQXMask>();
    const int w = SelImageWidth(), h = SelImageHeight();
    // With no image the mask keeps whatever size it had.
    if (w < 1 || h < 1) return;
    if (FSelectionMask->Width() == w && FSelectionMask->Height() == h) return;
    // A width of 0 means the bits were never allocated, so they are allocated at FMaskBitDepth. An
    // existing mask is resized instead.
    if (FSelectionMask->Width() == 0)
        FSelectionMask->AllocateBits(w, h, FMaskBitDepth);
    else
        FSelectionMask->Resize(w, h);
}

TQXSelectionRecord* TVantrelView::NewSelectionRecord(TColor Color1, TColor Color2, bool Sizeable, bool Animated)
{
    // Taken before push_back, so the timer is set up only for the first record.
    const bool first = FSelections.empty();
    auto rec = std::make_unique<TQXSelectionRecord>();
    rec->Color1 = Color1;
    rec->Color2 = Color2;
    rec->Sizeable = Sizeable;
    rec->Animated = Animated;
    rec->Shown = true;
    // In design state no canvas is assigned. DrawSelection skips records without a canvas, and
    // PlotOutlinePoint writes no pixels.
    if (!(ComponentState() & plat::csDesigning)) rec->Canvas = &Canvas();
    // The animation timer is created only for a view with an owner or parent outside design state.
    // It is configured while disabled, then started at 210 ms.
    if (first && (Owner() || Parent()) && !(ComponentState() & plat::csDesigning)) {
        FSelTimer = std::make_unique<plat::TTimer>(nullptr);
        FSelTimer->SetEnabled(false);
        FSelTimer->SetInterval(210);
        FSelTimer->SetOnTimer([this](plat::TObject* s) { SelectionTimerTick(s); });
        FSelTimer->SetEnabled(true);
    }
    FSelections.push_back(std::move(rec));
    // FSelections owns the record. The raw pointer stays valid while the record remains in that
    // list.
    return FSelections.back().get();
}

bool TVantrelView::GestureRunning() const
{
    // While this is true, bounds come from the record's box rather than the mask, animation phases
    // do not advance, and the mask outline is not drawn.
    return FPolygonBuilding || FRectDrag || FEllipseDrag || FGripDrag != 0 || FRectMoved;
}

// ---- record operations ----------------------------------------------------------------------

void TVantrelView::AppendPoint(TQXSelectionRecord* Rec, int X, int Y)
{
    Rec->AppendPoint(X, Y);
    // Any appended point marks the view as having a selection, even before the mask is rebuilt.
    FHasSelection = true;
}

void TVantrelView::AppendSeparator(TQXSelectionRecord* Rec) { Rec->AppendSeparator(); }

void TVantrelView::ClearPolygon(TQXSelectionRecord* Rec)
{
    Rec->ClearPoints();
    // The repaint happens unless painting is locked.
    if (!SelPaintLocked()) SelPaint();
}

void TVantrelView::DropLastPoint(TQXSelectionRecord* Rec) { Rec->DropLastPoint(); }

void TVantrelView::RemoveLastSubPolygon(TQXSelectionRecord* Rec)
{
    Rec->RemoveLastSubPolygon();
    if (!SelPaintLocked()) SelPaint();
}

void TVantrelView::StartSubPolygon(TQXSelectionRecord* Rec)
{
    // A separator goes only between sub-polygons, so an empty record never starts with one.
    if (Rec->Count > 0) AppendSeparator(Rec);
}

void TVantrelView::OffsetPolygon(TQXSelectionRecord* Rec, int DX, int DY, bool CutBorders, int Width, int Height)
{
    // The repaint runs before the offset, so it shows the old position. MoveSelectionBy draws the
    // new outline afterwards.
    if (!SelPaintLocked()) SelPaint();
    Rec->Offset(DX, DY, CutBorders, Width, Height);
}

// ---- public selection calls -----------------------------------------------------------------

void TVantrelView::SelectRect(int X1, int Y1, int X2, int Y2, uint8_t Operation, bool Square, bool KeepInside)
{
    // A zero-width or zero-height drag is ignored before any record or mask is created.
    if (X1 == X2 || Y1 == Y2) return;
    // The record is created on first use with the current colours and the sizeable and animated
    // options.
    if (!FSel) FSel = NewSelectionRecord(FSelColor1, FSelColor2, FSelectionOptions & qxsoSizeable,
                                         FSelectionOptions & qxsoAnimated);
    SelEnsureMaskSize();
    // In client-area base the corners arrive as client coordinates and are turned into layer
    // pixels with exclusive ends.
    if (FSelectionBase == qxsbClientArea) {
        const TPoint a = SelClientToLayer(X1, Y1);
        const TPoint b = SelClientToLayer(X2, Y2);
        X1 = a.X, Y1 = a.Y, X2 = b.X, Y2 = b.Y;
    }
    const int w = SelImageWidth(), h = SelImageHeight();
    FHasSelection = true;
    // Operation 1 on a non-empty record adds a new sub-polygon. Any other operation, or an empty
    // record, replaces the polygon.
    if (Operation == 1 && FSel->Count > 0)
        AppendSeparator(FSel);
    else
        ClearPolygon(FSel);
    // Only operation 0 also wipes the mask bits.
    if (Operation == 0) FSelectionMask->Clear();
    // Square applies only when FAspectRatio is -1.0. The height copies the width: X1=10, X2=50,
    // Y1=20 gives Y2=60.
    if (Square && FAspectRatio == -1.0) {
        Y2 = Y1 + (X2 - X1);
    } else if (FAspectRatio > 0) {
        const double a = FAspectRatio;
        Y2 = ViewRound((X2 - X1) * a) + Y1;
        // When the height overruns, X2 is recomputed from the rows left. With h=100, Y1=80, X1=0,
        // a=0.5, X2 = 19/0.5 = 38. Y2 itself is clamped further down.
        if (Y2 >= h) X2 = ViewRound((h - Y1 - 1 + X1 * a) / a);
        // For a negative Y2, X2 = X1 - Y1/a, the width at which Y2 would be exactly 0.
        if (Y2 < 0) X2 = ViewRound((X1 * a - Y1) / a);
    }
    if (KeepInside) ClampRectInside(X1, Y1, X2, Y2, w, h);
    OrderRectCorners(X1, Y1, X2, Y2);
    // Start corners clamp to the last pixel and end corners to the exclusive end. For w=100, X1
    // lies in 0..99 and X2 in 0..100.
    X1 = std::clamp(X1, 0, std::max(0, w - 1));
    Y1 = std::clamp(Y1, 0, std::max(0, h - 1));
    X2 = std::clamp(X2, 0, w);
    Y2 = std::clamp(Y2, 0, h);
    // The corners go in clockwise from top-left. ResizeSelectionByGrip rebuilds rectangles in the
    // same order.
    AppendPoint(FSel, X1, Y1);
    AppendPoint(FSel, X2, Y1);
    AppendPoint(FSel, X2, Y2);
    AppendPoint(FSel, X1, Y2);
    // Only the outline is shown here. The mask is filled by Select's call to RebuildSelectionMask.
    ShowSelection();
}

void TVantrelView::Select(int X1, int Y1, int X2, int Y2, uint8_t Operation)
{
    // The guard is repeated because SelectRect returns before creating the mask on a degenerate
    // rectangle, and the lines below dereference FSelectionMask.
    if (X1 == X2 || Y1 == Y2) return;
    SelectRect(X1, Y1, X2, Y2, Operation, false, false);
    if (Operation == 0) FSelectionMask->Clear();
    // The new polygon is filled into the mask, then the back buffer is marked stale so the repaint
    // shows it.
    RebuildSelectionMask();
    SelInvalidateBackBuffer();
    SelPaint();
}

void TVantrelView::AddSelectionPoint(int X, int Y)
{
    // The record is created on first use, as in SelectRect.
    if (!FSel) FSel = NewSelectionRecord(FSelColor1, FSelColor2, FSelectionOptions & qxsoSizeable,
                                         FSelectionOptions & qxsoAnimated);
    if (FSelectionBase == qxsbClientArea) {
        const TPoint p = SelClientToLayer(X, Y);
        // Client points are clamped to 0..width inclusive, matching the exclusive-end convention.
        // Layer-base points are appended unclamped.
        X = std::clamp(p.X, 0, std::max(0, SelImageWidth()));
        Y = std::clamp(p.Y, 0, std::max(0, SelImageHeight()));
    }
    // The mask is not updated per point. EndPolygonSelection rebuilds it when the polygon is
    // finished.
    AppendPoint(FSel, X, Y);
    ShowSelection();
    SelInvalidateBackBuffer();
    SelPaint();
}

void TVantrelView::ShowSelection()
{
    // Clearing the hidden flag is needed because DrawSelection returns at once while it is set.
    FSelectionHidden = false;
    if (FSel) FSel->Shown = true;
    DrawSelection(nullptr, true);
}

void TVantrelView::RebuildSelectionMask()
{
    SelEnsureMaskSize();
    // Without a record only the mask size is ensured.
    if (!FSel) return;
    // The polygon, including every sub-polygon, is filled into the existing bits. Callers that
    // replace the selection clear the mask first.
    if (FSel->Count > 0) FSelectionMask->FillPolygons(FMaskValue, FSel->Points.get(), FSel->Count);
    FSelectionMask->RecalcBounds();
    // If the fill left nothing set, the selection is dropped and the polygon is cleared, so no
    // outline remains either.
    if (FSelectionMask->IsEmpty()) {
        FHasSelection = false;
        ClearPolygon(FSel);
    }
}

void TVantrelView::Deselect()
{
    // The repaint happens only when there was a selection, with the record hidden first so its
    // outline is not drawn.
    if (FHasSelection) {
        FHasSelection = false;
        if (FSel) FSel->Shown = false;
        SelPaint();
    }
    if (FSel) ClearPolygon(FSel);
    if (FSelectionMask) FSelectionMask->Clear();
    // Resetting every gesture flag makes GestureRunning false, so bounds fall back to the now
    // empty mask.
    FPolygonBuilding = FLasso = FRectDrag = FEllipseDrag = FRectMoved = false;
    FGripDrag = 0;
    // -1 is the "outside" value that InsideSelectionAt returns and that DrawSelection checks
    // before drawing grips.
    FInsideState = -1;
    SelRestoreCursor();
    SelUpdate(3);
}

void TVantrelView::EndPolygonSelection(bool AddMode, bool DropLast)
{
    // DropLast removes the final point. DblClickEndPolygon always asks for this.
    if (FSel && DropLast) DropLastPoint(FSel);
    SelEnsureMaskSize();
    // Existing mask bits survive only when adding and FShiftAdds are both set.
    if (!(AddMode && FShiftAdds)) FSelectionMask->Clear();
    RebuildSelectionMask();
    SelUpdate(3);
    // The building flag is cleared only after the update. DrawSelection closes the last
    // sub-polygon only once this flag is false.
    FPolygonBuilding = false;
    // Listeners are told last, when the mask and flags are final.
    DoSelectionChange();
}

void TVantrelView::DblClickEndPolygon(bool Shift)
{
    // Lasso gestures are not ended by a double click.
    if (FPolygonBuilding && !FLasso) EndPolygonSelection(Shift, true);
}

int TVantrelView::MoveSelectionBy(int State, int DX, int DY, bool CutBorders)
{
    // State is returned unchanged on every path.
    if (!FSel) return State;
    SelEnsureMaskSize();
    // For a rectangle the mask is cleared and FRectMoved makes GestureRunning true. Bounds then
    // come from the record's box and the polygon is drawn instead of the mask outline. Other
    // shapes have their mask bits shifted.
    FRectMoved = FSel->IsRectangle();
    if (FRectMoved)
        FSelectionMask->Clear();
    else
        FSelectionMask->Translate(DX, DY, CutBorders);
    // The mask step above has already run even for a zero offset, so a rectangle's mask is cleared
    // regardless.
    if (DX == 0 && DY == 0) return State;
    OffsetPolygon(FSel, DX, DY, CutBorders, SelImageWidth(), SelImageHeight());
    DrawSelection(nullptr, true);
    // A navigator view repaints and then draws the outline again on top.
    if (IsNavigator()) {
        SelPaint();
        DrawSelection(nullptr, true);
    }
    return State;
}

void TVantrelView::MoveSelection(int DX, int DY)
{
    // The moved polygon is filled back into the mask, restoring a rectangle's mask cleared by
    // MoveSelectionBy.
    MoveSelectionBy(0, DX, DY, FSelectionOptions & qxsoCutBorders);
    RebuildSelectionMask();
}

void TVantrelView::MagicWandSelect(int X, int Y, bool Add)
{
    TQXBitmap* bmp = GetCurrentQXBitmap();
    // The wand samples the current bitmap, so nothing happens without one.
    if (!bmp) return;
    if (!FSel) FSel = NewSelectionRecord(FSelColor1, FSelColor2, FSelectionOptions & qxsoSizeable,
                                         FSelectionOptions & qxsoAnimated);
    SelEnsureMaskSize();
    if (FSelectionBase == qxsbClientArea) {
        const TPoint p = SelClientToLayer(X, Y);
        X = p.X, Y = p.Y;
    }
    const int w = SelImageWidth(), h = SelImageHeight();
    // Points up to and including w and h are accepted, the exclusive end.
    if (X < 0 || Y < 0 || X > w || Y > h) return;
    // Mode 0 traces an outline into the polygon. Mode 1 fills the mask by flood fill. Any other
    // mode fills it by colour.
    if (FWandMode == 0) {
        int32_t count = 0;
        std::unique_ptr<TPoint[]> pts = MagicWandOutline(*bmp, X, Y, count, FWandTolerance, FWandGrow);
        if (pts && count > 0) {
            FHasSelection = true;
            // Adding to a non-empty record starts a new sub-polygon. Otherwise both polygon and
            // mask are replaced.
            if (Add && FSel->Count > 0) {
                AppendSeparator(FSel);
            } else {
                ClearPolygon(FSel);
                FSelectionMask->Clear();
            }
            for (int32_t i = 0; i < count; ++i)
                AppendPoint(FSel, std::clamp(pts[i].X, 0, w), std::clamp(pts[i].Y, 0, h));
            if (!Add) FSelectionMask->Clear();
            // The traced polygon becomes mask bits, so the selection is kept in both forms.
            RebuildSelectionMask();
            ShowSelection();
        }
    } else {
        // In the mask modes the polygon is not rebuilt. The outline then comes from the mask
        // branch of DrawSelection.
        if (!Add) {
            ClearPolygon(FSel);
            FSelectionMask->Clear();
        }
        if (FWandMode == 1)
            MagicWandFillMask(*bmp, X, Y, FWandTolerance, *FSelectionMask, FMaskValue, FWandGrow);
        else
            MagicWandColorMask(*bmp, X, Y, FMaskValue, *FSelectionMask, FWandTolerance);
        FSelectionMask->RecalcBounds();
        // Here FHasSelection follows the mask contents, since no points are appended.
        FHasSelection = !FSelectionMask->IsEmpty();
        ShowSelection();
    }
    SelInvalidateBackBuffer();
    SelPaint();
}

TPoint* TVantrelView::GetSelectionPolygon() { return FSel ? FSel->Points.get() : nullptr; }
int TVantrelView::GetSelectionPointCount() const { return FSel ? FSel->Count : 0; }

int TVantrelView::GetSelectionLeft() const
{
    // During a gesture the mask is stale or cleared, so the record's box is the current extent.
    if (GestureRunning() && FSel) return FSel->BoxLeft;
    // With no mask the empty-left constant is returned.
    return FSelectionMask ? FSelectionMask->Left() : TQXMask::kEmptyLeft;
}

int TVantrelView::GetSelectionTop() const
{
    if (GestureRunning() && FSel) return FSel->BoxTop;
    return FSelectionMask ? FSelectionMask->Top() : TQXMask::kEmptyLeft;
}

int TVantrelView::GetSelectionRight() const
{
    // The box's right end is exclusive, so one is subtracted to give the last column inside: a box
    // 10..50 gives 49.
    if (GestureRunning() && FSel) return FSel->BoxRight - 1;
    return FSelectionMask ? FSelectionMask->Right() : 0;
}

int TVantrelView::GetSelectionBottom() const
{
    if (GestureRunning() && FSel) return FSel->BoxBottom - 1;
    return FSelectionMask ? FSelectionMask->Bottom() : 0;
}

// ---- properties -----------------------------------------------------------------------------

void TVantrelView::SetSelectionOptions(TQXSelectionOptions Value)
{
    FSelectionOptions = Value;
    if (FSel) {
        // The flags are also copied onto the current record, so grips and animation follow at
        // once.
        FSel->Animated = Value & qxsoAnimated;
        FSel->Sizeable = Value & qxsoSizeable;
    }
    SelUpdate(3);
}

// Both the working and the user base are set. The event helpers below swap them around handler
// calls.
void TVantrelView::SetSelectionBase(TQXSelectionBase Value) { FSelectionBase = FUserSelectionBase = Value; }

void TVantrelView::SetSelectionAspectRatio(double Value)
{
    // The comparison is exact, so setting the same value leaves the options untouched.
    if (Value == FAspectRatio) return;
    FAspectRatio = Value;
    // A fixed-size rectangle is shifted inside the image instead of being cut.
    if (Value != 0)
        FSelectionOptions |= qxsoSizeable;
    else
        FSelectionOptions &= static_cast<TQXSelectionOptions>(~qxsoSizeable);
}

void TVantrelView::SetSelectionFixedSize(int Width, int Height)
{
    FFixedWidth = Width;
    FFixedHeight = Height;
}

void TVantrelView::SetSelectionColor1(TColor Value)
{
    // The colour is stored for later records and applied to the current one.
    FSelColor1 = Value;
    if (FSel) FSel->Color1 = Value;
}

void TVantrelView::SetSelectionColor2(TColor Value)
{
    FSelColor2 = Value;
    if (FSel) FSel->Color2 = Value;
}

void TVantrelView::SetMagicWand(int Tolerance, uint8_t Mode, bool Grow)
{
    FWandTolerance = Tolerance;
    // Mode is read by MagicWandSelect: 0 traces an outline, 1 flood-fills the mask, other values
    // select by colour.
    FWandMode = Mode;
    FWandGrow = Grow;
}

// ---- events ---------------------------------------------------------------------------------

void TVantrelView::SwapSelectionBase() { std::swap(FSelectionBase, FUserSelectionBase); }

void TVantrelView::DoSelectionChanging()
{
    if (!OnSelectionChanging) return;
    // The handler sees the user base in FSelectionBase during the call. The working base is
    // restored afterwards.
    SwapSelectionBase();
    OnSelectionChanging(this);
    SwapSelectionBase();
}

void TVantrelView::DoBeforeSelectionChange()
{
    if (!OnBeforeSelectionChange) return;
    SwapSelectionBase();
    OnBeforeSelectionChange(this);
    SwapSelectionBase();
}

void TVantrelView::DoSelectionChange()
{
    // Unlike the other events, this one runs without swapping the selection base.
    if (OnSelectionChange) OnSelectionChange(this);
}

void TVantrelView::DoMouseInSel()
{
    if (!OnMouseInSel) return;
    SwapSelectionBase();
    OnMouseInSel(this);
    SwapSelectionBase();
}

void TVantrelView::DoMouseInResizingGrip(int Grip)
{
    if (!OnMouseInResizingGrip) return;
    SwapSelectionBase();
    OnMouseInResizingGrip(this, Grip);
    SwapSelectionBase();
}

// ---- grips and hit tests --------------------------------------------------------------------

int TVantrelView::GetGripAt(int X, int Y)
{
    // 0 means no grip. Grips exist only on a shown, sizeable rectangle when no rectangle drag is
    // in progress.
    if (!FSel || !FSel->Shown || !FSel->Sizeable || !FSel->IsRectangle() || FRectDrag) return 0;
    const TPoint tl = SelLayerToClient(FSel->BoxLeft, FSel->BoxTop);
    const TPoint br = SelLayerToClient(FSel->BoxRight, FSel->BoxBottom);
    // The right and bottom corners sit one pixel inside the exclusive box ends.
    const TPoint corners[4] = {{tl.X, tl.Y}, {br.X - 1, tl.Y}, {br.X - 1, br.Y - 1}, {tl.X, br.Y - 1}};
    // Corners are tested first, so they win over edges. They are numbered clockwise from 1 at
    // top-left. With FGripSize 4, a point 3 right of and 2 above top-left gives 1.
    for (int i = 0; i < 4; ++i)
        if (std::abs(X - corners[i].X) <= FGripSize && std::abs(Y - corners[i].Y) <= FGripSize) return i + 1;
    const int l = tl.X, t = tl.Y, r = br.X - 1, b = br.Y - 1;
    // Edges count within 3 client pixels: 5 is left, 6 right, 7 top and 8 bottom.
    if (DistanceToSegment(X, Y, l, t, l, b) < 3) return 5;
    if (DistanceToSegment(X, Y, r, t, r, b) < 3) return 6;
    if (DistanceToSegment(X, Y, l, t, r, t) < 3) return 7;
    if (DistanceToSegment(X, Y, l, b, r, b) < 3) return 8;
    return 0;
}

int TVantrelView::GripAtMouse(int X, int Y, plat::TShiftState Shift)
{
    // Holding Shift reports no grip.
    return (Shift & plat::ssShift) ? 0 : GetGripAt(X, Y);
}

int TVantrelView::InsideSelectionAt(int X, int Y)
{
    // Returns 0 when inside and -1 otherwise. Testing requires the moveable option and an existing
    // mask.
    if (!(FSelectionOptions & qxsoMoveable) || !FHasSelection || !FSelectionMask) return -1;
    // The point goes through the client mapping whatever FSelectionBase is set to.
    const TPoint p = SelClientToLayer(X, Y);
    return FSelectionMask->IsPointInside(p.X, p.Y) ? 0 : -1;
}

// ---- gestures -------------------------------------------------------------------------------

int TVantrelView::ResizeSelectionByGrip(int Grip, int X, int Y, bool KeepAspect)
{
    // Non-rectangles are left alone and the grip is returned unchanged.
    if (!FSel || !FSel->IsRectangle()) return Grip;
    const TPoint p = SelClientToLayer(X, Y);
    TQXSelBox box{FSel->BoxLeft, FSel->BoxTop, FSel->BoxRight, FSel->BoxBottom};
    // The helper edits box in place. Its result is returned as the grip to use next.
    const int next = ResizeBoxByGrip(Grip, p.X, p.Y, KeepAspect, FAspectRatio, FGripStartBox, box, SelImageWidth(),
                                     SelImageHeight());
    // The rectangle is rebuilt as four corners in SelectRect's order. The mask is not refilled
    // here.
    ClearPolygon(FSel);
    AppendPoint(FSel, box.Left, box.Top);
    AppendPoint(FSel, box.Right, box.Top);
    AppendPoint(FSel, box.Right, box.Bottom);
    AppendPoint(FSel, box.Left, box.Bottom);
    ShowSelection();
    return next;
}

// ---- drawing --------------------------------------------------------------------------------

namespace {

// This carries the view and record through the integer data argument of LineDDA to
// PlotOutlinePoint.
struct PlotContext {
    TVantrelView* View;
    TQXSelectionRecord* Rec;
};

}  // namespace

void TVantrelView::PlotOutlinePoint(TQXSelectionRecord* Rec, int X, int Y)
{
    // The phase cycles 0..7. Positions 0–3 draw Color1 and 4–7 Color2, giving four-pixel dashes. A
    // start phase of 8 or 9 from Phase begins again at 0.
    if (Rec->PixelPhase > 7) Rec->PixelPhase = 0;
    const TColor c = Rec->PixelPhase < 4 ? Rec->Color1 : Rec->Color2;
    ++Rec->PixelPhase;
    if (Rec->Canvas) Rec->Canvas->SetPixels(X, Y, c);
}

void TVantrelView::DrawDivisionGrid(int X1, int Y1, int X2, int Y2)
{
    // Fewer than two divisions means no inner lines. n divisions draw n-1 lines each way.
    if (FDivisionCount < 2 || !SelHasParentWindow()) return;
    OrderRectCorners(X1, Y1, X2, Y2);
    plat::TCanvas& cv = Canvas();
    cv.Pen().SetColor(static_cast<TColor>(0xA0A0A0));
    cv.Pen().SetMode(plat::pmCopy);
    cv.Pen().SetStyle(plat::psSolid);
    cv.Pen().SetWidth(1);
    const int n = FDivisionCount;
    for (int k = 1; k < n; ++k) {
        // With n=3, Y1=0, Y2=90, the horizontal lines fall at 30 and 60.
        const int y = Y1 + ViewTrunc(static_cast<double>(k) * (Y2 - Y1) / n);
        cv.MoveTo(X1, y);
        cv.LineTo(X2, y);
        const int x = X1 + ViewTrunc(static_cast<double>(k) * (X2 - X1) / n);
        cv.MoveTo(x, Y1);
        cv.LineTo(x, Y2);
    }
}

void TVantrelView::DrawPolygonRubberLine()
{
    if (!FPolygonBuilding || FLasso || !FSel || FSel->Count == 0 || !SelHasParentWindow()) return;
    int i = FSel->Count - 1;
    while (i >= 0 && IsSelectionSeparator(FSel->Points[i])) --i;
    if (i < 0) return;
    const TPoint last = SelLayerToClient(FSel->Points[i].X, FSel->Points[i].Y);
    plat::TCanvas& cv = Canvas();
    // The shared XOR pen or a pmNot pen is used, so drawing the same line twice restores the
    // pixels underneath.
    if (plat::TPen* xorPen = ViewDisplayMetrics().SharedXorPen) {
        cv.Pen().Assign(*xorPen);
    } else {
        cv.Pen().SetMode(plat::pmNot);
        cv.Pen().SetStyle(plat::psSolid);
        cv.Pen().SetWidth(1);
    }
    // FRubberPoint is used as a client coordinate without conversion.
    cv.MoveTo(FRubberPoint.X, FRubberPoint.Y);
    cv.LineTo(last.X, last.Y);
    // Copy mode is restored for later drawing on the shared canvas.
    cv.Pen().SetMode(plat::pmCopy);
}

void TVantrelView::DrawSelection(plat::TObject* Source, bool /*NotFromPaint*/)
{
    if (!SelHasParentWindow() || FSelectionHidden) return;
    // Only the view's own timer counts as a tick. Calls with no source just draw.
    const bool fromTimer = Source != nullptr && Source == FSelTimer.get();
    bool anyAnimated = false;
    for (size_t idx = 0; idx < FSelections.size(); ++idx) {
        TQXSelectionRecord* r = FSelections[idx].get();
        if (!r->Shown) continue;
        if (r->Animated) {
            anyAnimated = true;
            // Phases advance only on idle ticks: no gesture, no grip drag, and the mouse not
            // inside the selection.
            if (!GestureRunning() && fromTimer && FGripDrag == 0 && FInsideState < 0) {
                // Phase cycles 0..9. Since PlotOutlinePoint dashes repeat every 8 pixels, the
                // dashes appear to march.
                r->Phase = r->Phase >= 9 ? 0 : r->Phase + 1;
                ++FMaskOutlinePhase;
            }
        }
        // A skipped record still had its phase advanced and still counts toward anyAnimated.
        if (SelPaintLocked() || FAutoScrolling || !r->Canvas) continue;
        plat::TCanvas& cv = *r->Canvas;
        const bool isRect = r->IsRectangle();

        if (isRect && r->Sizeable && !FRectDrag && FInsideState == -1) {
            const TPoint tl = SelLayerToClient(r->BoxLeft, r->BoxTop);
            const TPoint brx = SelLayerToClient(r->BoxRight, r->BoxBottom);
            const int l = tl.X, t = tl.Y, rr = brx.X - 1, b = brx.Y - 1;
            // There are four corner grips. FEdgeGrips adds the edge midpoints: with l=10 and
            // rr=30, mx is 20.
            std::vector<TPoint> grips = {{l, t}, {rr, t}, {rr, b}, {l, b}};
            if (FEdgeGrips) {
                const int mx = l + (rr - l) / 2, my = t + (b - t) / 2;
                grips.insert(grips.end(), {{l, my}, {rr, my}, {mx, t}, {mx, b}});
            }
            {
                // Grips go through the anti-aliased canvas, as the layer grips do.
                TQXCanvas canvas(cv, true, true);
                canvas.Pen().SetColor(FGripPenColor);
                canvas.Pen().SetMode(plat::pmCopy);
                canvas.Pen().SetStyle(plat::psSolid);
                canvas.Pen().SetWidth(1);
                canvas.Brush().SetColor(FGripBrushColor);
                canvas.Brush().SetStyle(FGripBrushStyle);
                for (const TPoint& g : grips) {
                    // Each grip box spans FGripSize on every side of its centre.
                    const plat::TRect box{g.X - FGripSize, g.Y - FGripSize, g.X + FGripSize, g.Y + FGripSize};
                    if (FGripShape == 0)
                        canvas.RectangleRect(box);
                    else
                        canvas.EllipseRect(box);
                }
            }
            // The grid is widened by the grip size so it meets the outer edges of the grips.
            DrawDivisionGrid(l - FGripSize, t - FGripSize, rr + FGripSize, b + FGripSize);
        }

        // The current record's outline comes from the mask when one is set and no gesture runs.
        // Otherwise, and for other records, the polygon is traced below.
        if (r == FSel && FSelectionMask && !FSelectionMask->IsEmpty() && !GestureRunning()) {
            // While the delay countdown runs the outline is skipped. Timer ticks decrement it.
            if (FOutlineDelay && FOutlineDelayCountdown > 0) continue;
            // Only the visible part of the mask is outlined: the zoomed cache the outline
            // is drawn through never exceeds the image area.
            const plat::TRect area = SelImageArea();
            if (area.Right <= area.Left || area.Bottom <= area.Top) continue;
            // The visible client area is mapped to mask pixels and clamped to the mask.
            const TPoint s1 = SelClientToLayer(area.Left, area.Top);
            const TPoint s2 = SelClientToLayer(area.Right - 1, area.Bottom - 1);
            const int sx = std::clamp(s1.X, 0, FSelectionMask->Width() - 1);
            const int sy = std::clamp(s1.Y, 0, FSelectionMask->Height() - 1);
            // The end is exclusive and at least one past the start. For a mask 100 wide with
            // s1.X=-5 and s2.X=120, sx=0 and ex=100.
            const int ex = std::clamp(s2.X + 1, sx + 1, FSelectionMask->Width());
            const int ey = std::clamp(s2.Y + 1, sy + 1, FSelectionMask->Height());
            const TPoint d1 = SelLayerToClient(sx, sy);
            const TPoint d2 = SelLayerToClient(ex, ey);
            const auto start = std::chrono::steady_clock::now();
            // The destination size is kept at least one pixel even at low zoom.
            FSelectionMask->DrawOutline(cv, d1.X, d1.Y, std::max(1, d2.X - d1.X), std::max(1, d2.Y - d1.Y), sx, sy,
                                        ex - sx, ey - sy, FMaskOutlinePhase, r->Color1, r->Color2, nullptr);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  start)
                                .count();
            // A slow outline slows the animation so it cannot flood the message loop.
            if (FTimingFactor < 0 && FSelTimer)
                FSelTimer->SetInterval(static_cast<unsigned>(std::clamp<int64_t>(ms * 100 / 20, 210, 60000)));
            continue;
        }

        // The dashes start from the record's Phase, so advancing Phase shifts them.
        r->PixelPhase = r->Phase;
        PlotContext ctx{this, r};
        auto plot = [](int x, int y, intptr_t data) {
            auto* c = reinterpret_cast<PlotContext*>(data);
            c->View->PlotOutlinePoint(c->Rec, x, y);
        };
        const intptr_t data = reinterpret_cast<intptr_t>(&ctx);
        // Handlers get the record index, a side or point index, the canvas and the segment end.
        auto polygonEvent = [&](int side, int x, int y) {
            if (OnDrawPolygon) OnDrawPolygon(this, static_cast<int>(idx), side, &cv, x, y);
        };
        if (isRect) {
            const TPoint tl = SelLayerToClient(r->BoxLeft, r->BoxTop);
            const TPoint brx = SelLayerToClient(r->BoxRight, r->BoxBottom);
            const int l = tl.X, t = tl.Y, rr = brx.X - 1, b = brx.Y - 1;
            // The stored client rectangle has inclusive right and bottom.
            FSelClientRect = plat::TRect{l, t, rr, b};
            // Sides are traced clockwise, each followed by an event numbered 1, 2, 3 and 0.
            plat::LineDDA(l, t, rr, t, plot, data);
            polygonEvent(1, rr, t);
            plat::LineDDA(rr, t, rr, b, plot, data);
            polygonEvent(2, rr, b);
            plat::LineDDA(rr, b, l, b, plot, data);
            polygonEvent(3, l, b);
            plat::LineDDA(l, b, l, t, plot, data);
            polygonEvent(0, l, t);
            if (FRectDrag || FRectMoved) DrawDivisionGrid(l, t, rr, b);
            continue;
        }
        // first is the index of the current sub-polygon's first point, or -1 between sub-polygons.
        int first = -1;
        TPoint prev{};
        for (int i = 0; i < r->Count; ++i) {
            const TPoint& p = r->Points[i];
            // A separator closes the running sub-polygon back to its first point.
            if (IsSelectionSeparator(p)) {
                if (first >= 0) {
                    const TPoint f = SelLayerToClient(r->Points[first].X, r->Points[first].Y);
                    plat::LineDDA(prev.X, prev.Y, f.X, f.Y, plot, data);
                    polygonEvent(first, f.X, f.Y);
                }
                first = -1;
                continue;
            }
            const TPoint c = SelLayerToClient(p.X, p.Y);
            if (first < 0) {
                first = i;
            } else {
                plat::LineDDA(prev.X, prev.Y, c.X, c.Y, plot, data);
                polygonEvent(i, c.X, c.Y);
            }
            prev = c;
        }
        // The last sub-polygon stays open while a polygon is being built. The rubber line is drawn
        // separately.
        if (first >= 0 && !FPolygonBuilding) {
            const TPoint f = SelLayerToClient(r->Points[first].X, r->Points[first].Y);
            plat::LineDDA(prev.X, prev.Y, f.X, f.Y, plot, data);
            polygonEvent(first, f.X, f.Y);
        }
    }
    // The timer is also created here when missing, for example after records were made without
    // one.
    if ((Owner() || Parent()) && !(ComponentState() & plat::csDesigning)) {
        if (!FSelTimer) {
            FSelTimer = std::make_unique<plat::TTimer>(nullptr);
            FSelTimer->SetInterval(210);
            FSelTimer->SetOnTimer([this](plat::TObject* s) { SelectionTimerTick(s); });
        }
        // The timer runs only while something animates or a countdown is pending, so idle views
        // stop ticking.
        FSelTimer->SetEnabled(anyAnimated || FDelayedFilterCountdown > 0 || FOutlineDelayCountdown > 0);
    }
    if (fromTimer) {
        // The delayed zoom filter: the view is drawn again with the filter once the countdown
        // runs out.
        if (FDelayedFilterCountdown > 0 && --FDelayedFilterCountdown == 0) Update();
        if (FOutlineDelayCountdown > 0) --FOutlineDelayCountdown;
    }
}

void TVantrelView::SelectionTimerTick(plat::TObject* /*Sender*/)
{
    // The flag stops a tick that arrives during a draw from starting a second, nested draw.
    if (FSelTimerTicking) return;
    FSelTimerTicking = true;
    // Passing the timer as the source is what makes DrawSelection treat this call as a tick.
    DrawSelection(FSelTimer.get(), true);
    FSelTimerTicking = false;
}

}  // namespace imaging
