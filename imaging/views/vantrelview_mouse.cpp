// TVantrelView: mouse interaction (the tool set, press, move and release, automatic scrolling).
#include "imaging/core/qxkutils_draw.h"
#include "imaging/views/vantrelview.h"
#include "imaging/views/vantrelview_selpeers.h"
#include "imaging/views/view_math.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace imaging {

using plat::TPoint;
using plat::TShiftState;

namespace {

constexpr plat::TCursor crViewCross = 1785, crViewCrossPlus = 1791, crViewCross2 = 1793, crViewCross2Plus = 1794;
constexpr plat::TCursor crViewHand = 1782, crViewMove = 1790;

plat::TCursor GripCursor(int grip)
{
    switch (grip) {
        case 1: case 3: return 1786;
        case 2: case 4: return 1788;
        case 5: case 6: return 1789;
        case 7: case 8: return 1787;
        default: return crViewCross;
    }
}

constexpr TQXMouseInteract kSelectionTools = miSelect | miSelectPolygon | miSelectCircle | miSelectMagicWand | miSelectLasso;

}  // namespace

// ---- view services used by the mouse tools ----------------------------------------------------

TPoint TVantrelView::SelViewOrigin() { return selpeers::ViewOrigin(*this); }
void TVantrelView::SelSetViewOrigin(int X, int Y) { selpeers::SetViewXY(*this, X, Y); }
bool TVantrelView::SelIsScrollable() { return selpeers::IsScrollable(*this); }

void TVantrelView::SelZoomClick(plat::TMouseButton Button, int X, int Y)
{
    if (selpeers::IsEmpty(*this)) return;
    if (Button == plat::mbLeft || Button == plat::mbRight) selpeers::ZoomClick(*this, Button == plat::mbLeft, X, Y);
}

void TVantrelView::SelZoomToSelection() { selpeers::ZoomToSelection(*this, FZoomBoxBothAxes); }
void TVantrelView::SelPushSelection() { selpeers::PushSelection(*this); }
void TVantrelView::SelPopSelection() { selpeers::PopSelection(*this); }
void TVantrelView::SelApplyLayerRotations(bool Prepare) { selpeers::ApplyLayerRotations(*this, Prepare); }

plat::TRect TVantrelView::SelImageArea() { return selpeers::ImageArea(*this, SelImageWidth(), SelImageHeight()); }

// Where the current layer was last drawn, or before any draw where the mapping puts it
// (right and bottom inclusive).
plat::TRect TVantrelView::SelLayerClientRect()
{
    const plat::TRect r = selpeers::LayerClientRect(*this);
    if (r.Right > r.Left && r.Bottom > r.Top) return r;
    const TPoint tl = SelLayerToClient(0, 0);
    const TPoint br = SelLayerToClient(SelImageWidth(), SelImageHeight());
    return plat::TRect{tl.X, tl.Y, br.X - 1, br.Y - 1};
}

// The press point limited to the current layer's client rectangle (its right and bottom edge
// included one past).
TPoint TVantrelView::SelLimitToLayer(int X, int Y)
{
    const plat::TRect r = SelLayerClientRect();
    return TPoint{std::clamp(X, r.Left, std::max(r.Left, r.Right + 1)), std::clamp(Y, r.Top, std::max(r.Top, r.Bottom + 1))};
}

bool TVantrelView::SelAltHeld(TShiftState Shift) const { return (Shift & plat::ssAlt) || FForceSquare; }

// ---- the tool set ---------------------------------------------------------------------------

void TVantrelView::SetMouseInteract(TQXMouseInteract Value)
{
    if (Value == FMouseInteract) return;
    if (FPolygonBuilding && (FMouseInteract & miSelectPolygon) && FSel) {
        DropLastPoint(FSel);
        SelEnsureMaskSize();
        FSelectionMask->Clear();
        RebuildSelectionMask();
        FPolygonBuilding = false;
        Invalidate();
    }
    Value = ReduceMouseInteract(FMouseInteract, Value);
    SelApplyLayerRotations((Value & miRotateLayers) != 0);
    FMouseInteract = Value;
}

void TVantrelView::OffsetDragPoints(int DX, int DY)
{
    FRubberPoint.X -= DX, FRubberPoint.Y -= DY;
    FLastPoint.X -= DX, FLastPoint.Y -= DY;
    FLastRawPoint.X -= DX, FLastRawPoint.Y -= DY;
}

bool TVantrelView::AutoScrollToCursor()
{
    if (!HandleAllocated()) return false;
    bool scrolled = false;
    FAutoScrolling = true;
    // Each pass scrolls by the overshoot; the loop ends once the cursor is back over the image
    // or the origin stops moving (at most one pass per pixel of the image).
    for (int guard = 0; guard < 100000; ++guard) {
        TPoint p{};
        plat::GetCursorPos(&p);
        p = ScreenToClient(p);
        const plat::TRect a = SelImageArea();
        const int dx = p.X < a.Left ? p.X - a.Left : (p.X > a.Right - 1 ? p.X - (a.Right - 1) : 0);
        const int dy = p.Y < a.Top ? p.Y - a.Top : (p.Y > a.Bottom - 1 ? p.Y - (a.Bottom - 1) : 0);
        if (dx == 0 && dy == 0) break;
        const TPoint before = SelViewOrigin();
        SelSetViewOrigin(before.X + dx, before.Y + dy);
        const TPoint after = SelViewOrigin();
        if (after.X == before.X && after.Y == before.Y) break;
        scrolled = true;
        const int ox = before.X - after.X, oy = before.Y - after.Y;
        FAnchor.X += ox, FAnchor.Y += oy;
        FImageAnchor.X += ox, FImageAnchor.Y += oy;
        OffsetDragPoints(dx, dy);
    }
    FAutoScrolling = false;
    return scrolled;
}

// ---- gestures of the selection tools ----------------------------------------------------------

void TVantrelView::UpdateRectSelection(int X, int Y)
{
    AutoScrollToCursor();
    int ax = FAnchor.X, ay = FAnchor.Y;
    if (FAspectRatio == 0) {
        const int hx = ViewRound(FFixedWidth * SelScaleX()) / 2;
        const int hy = ViewRound(FFixedHeight * SelScaleY()) / 2;
        ax = X - hx, ay = Y - hy;
        X = X + hx - 1, Y = Y + hy - 1;
    }
    const bool square = SelAltHeld(FSelShift);
    const bool keepInside = !(FSelectionOptions & qxsoSizeable);
    if ((FSelShift & plat::ssShift) && selpeers::ShiftAdds(*this)) {
        if (FSel && FSel->Count != FPointCountAtPress) RemoveLastSubPolygon(FSel);
        SelectRect(ax, ay, X, Y, 1, square, keepInside);
    } else {
        SelectRect(ax, ay, X, Y, 0, square, keepInside);
    }
    DoSelectionChanging();
}

void TVantrelView::BuildEllipseSelection(int X, int Y)
{
    AutoScrollToCursor();
    if (!FSel) FSel = NewSelectionRecord(FSelColor1, FSelColor2, FSelectionOptions & qxsoSizeable,
                                         FSelectionOptions & qxsoAnimated);
    int ax = FAnchor.X, ay = FAnchor.Y;
    if (FAspectRatio == 0) {
        const int hx = ViewRound(FFixedWidth * SelScaleX()) / 2;
        const int hy = ViewRound(FFixedHeight * SelScaleY()) / 2;
        ax = X, ay = Y;
        X += hx, Y += hy;
    }
    if ((FSelShift & plat::ssShift) && selpeers::ShiftAdds(*this)) {
        if (FSel->Count != FPointCountAtPress) RemoveLastSubPolygon(FSel);
        StartSubPolygon(FSel);
    } else {
        ClearPolygon(FSel);
    }
    int rx, ry;
    if (SelAltHeld(FSelShift) && FAspectRatio == -1.0) {
        rx = ry = std::max(std::abs(ax - X), std::abs(ay - Y));
    } else if (FAspectRatio > 0) {
        rx = std::max(std::abs(ax - X), std::abs(ay - Y));
        ry = ViewRound(rx * FAspectRatio);
    } else {
        rx = std::abs(ax - X);
        ry = std::abs(ay - Y);
    }
    const int Rx = ViewTrunc(rx / SelScaleX()), Ry = ViewTrunc(ry / SelScaleY());
    const TPoint c = SelClientToLayer(ax, ay);
    for (const TPoint& p : EllipseSelectionPoints(c.X, c.Y, Rx, Ry, SelImageWidth(), SelImageHeight()))
        AppendPoint(FSel, p.X, p.Y);
    DrawSelection(nullptr, true);
    DoSelectionChanging();
}

// ---- press, move, release ---------------------------------------------------------------------

void TVantrelView::MouseDown(plat::TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseDown(Button, Shift, X, Y);
    if (Parent() && CanFocus()) SetFocus();
    if (Button == plat::mbRight && ((Shift & plat::ssLeft) || FLeftHeld)) return;
    const bool accepted = Button == plat::mbLeft || (Button == plat::mbRight && (FMouseInteract & miZoom)) ||
                          (Button == plat::mbRight && (FSelectionOptions & qxsoRightButtonSelectLayers));
    if (!accepted) return;
    FButtonDown = true;
    if (Button == plat::mbLeft) FLeftHeld = true;
    FSelShift = Shift;
    const TQXSelectionBase savedBase = FSelectionBase;
    FSelectionBase = qxsbClientArea;

    const plat::TRect area = SelImageArea();
    FImageAnchor = TPoint{std::clamp(X, area.Left, std::max(area.Left, area.Right)),
                          std::clamp(Y, area.Top, std::max(area.Top, area.Bottom))};
    FAnchor = SelLimitToLayer(X, Y);
    FDownPoint = TPoint{X, Y};
    FLastPoint = FAnchor;
    FLastRawPoint = FDownPoint;
    FRubberPoint = FAnchor;
    FOriginAtPress = SelViewOrigin();
    FPointCountAtPress = FSel ? FSel->Count : 0;

    if (Button == plat::mbLeft) {
        const int x = FAnchor.X, y = FAnchor.Y;
        if (FMouseInteract & (miSelectPolygon | miSelectLasso)) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            FInsideState = InsideSelectionAt(x, y);
            if (FInsideState < 0) {
                int px = x, py = y;
                if (SelAltHeld(Shift) && FSel && FSel->Count > 0 && !FSel->LastIsSeparator()) {
                    const TPoint& lp = FSel->Points[FSel->Count - 1];
                    const TPoint lc = SelLayerToClient(lp.X, lp.Y);
                    SnapLineAngle(lc.X, lc.Y, px, py);
                }
                if (!FPolygonBuilding) {
                    if ((Shift & plat::ssShift) && selpeers::ShiftAdds(*this)) {
                        if (FSel) StartSubPolygon(FSel);
                    } else {
                        Deselect();
                    }
                }
                AddSelectionPoint(px, py);
                FPolygonBuilding = true;
                FLasso = (FMouseInteract & miSelectLasso) != 0;
                DoSelectionChanging();
                if ((Shift & plat::ssDouble) && !FLasso) DblClickEndPolygon((Shift & plat::ssShift) != 0);
            }
        } else if (FMouseInteract & miSelect) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            FGripDrag = static_cast<uint8_t>(GripAtMouse(x, y, Shift));
            if (FGripDrag == 0) FInsideState = InsideSelectionAt(x, y);
            if (FGripDrag == 0 && FInsideState < 0) {
                FRectDrag = true;
                if (FAspectRatio == 0) UpdateRectSelection(x, y);
            }
            DoSelectionChanging();
            if (FGripDrag != 0 && FSel)
                FGripStartBox = TQXSelBox{FSel->BoxLeft, FSel->BoxTop, FSel->BoxRight, FSel->BoxBottom};
        } else if (FMouseInteract & miSelectZoom) {
            FRectDrag = true;
            DoSelectionChanging();
            SelPushSelection();
        } else if (FMouseInteract & miSelectCircle) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            FInsideState = InsideSelectionAt(x, y);
            if (FInsideState < 0) {
                FEllipseDrag = true;
                FSelectionHidden = false;
                if (FAspectRatio == 0) BuildEllipseSelection(x, y);
            }
            DoSelectionChanging();
        } else if (FMouseInteract & miSelectMagicWand) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            FInsideState = InsideSelectionAt(x, y);
        }
        if ((FMouseInteract & miScroll) && SelIsScrollable()) SelSetTempCursor(crViewHand);
    }
    FSelectionBase = savedBase;
}

void TVantrelView::MouseMove(TShiftState Shift, int X, int Y)
{
    TQXView::MouseMove(Shift, X, Y);
    FSelShift = Shift;
    const TQXSelectionBase savedBase = FSelectionBase;
    FSelectionBase = qxsbClientArea;
    const TPoint pt = SelLimitToLayer(X, Y);
    const int x = pt.X, y = pt.Y;
    bool rubberSet = false;

    const bool captured = FButtonDown;
    if (captured) {
        if (FMouseInteract & miScroll) {
            SelSetViewOrigin(FOriginAtPress.X - ViewTrunc((X - FDownPoint.X) * FDragScrollRate),
                             FOriginAtPress.Y - ViewTrunc((Y - FDownPoint.Y) * FDragScrollRate));
        } else if (FGripDrag != 0) {
            AutoScrollToCursor();
            FGripDrag = static_cast<uint8_t>(
                ResizeSelectionByGrip(FGripDrag, x, y, SelAltHeld(Shift) || FAspectRatio > 0));
            DoSelectionChanging();
        } else if (FInsideState < 0) {
            if (FRectDrag) {
                UpdateRectSelection(x, y);
            } else if (FPolygonBuilding) {
                AutoScrollToCursor();
                SelPaint();
                DrawPolygonRubberLine();
                const TPoint p = SelClientToLayer(x, y);
                AppendPoint(FSel, std::clamp(p.X, 0, std::max(0, SelImageWidth())),
                            std::clamp(p.Y, 0, std::max(0, SelImageHeight())));
                DrawSelection(nullptr, true);
                DoSelectionChanging();
            } else if (FEllipseDrag) {
                BuildEllipseSelection(x, y);
            }
        } else if (FInsideState == 0) {
            if (FSelectionOptions & qxsoCanScroll) AutoScrollToCursor();
            const TPoint a = SelClientToLayer(x, y);
            const TPoint b = SelClientToLayer(FLastPoint.X, FLastPoint.Y);
            FInsideState = MoveSelectionBy(FInsideState, a.X - b.X, a.Y - b.Y, FSelectionOptions & qxsoCutBorders);
            DoSelectionChanging();
        }
    } else if (!FPolygonBuilding || FLasso) {
        if (FMouseInteract & kSelectionTools) {
            const int grip = GripAtMouse(x, y, Shift);
            DoMouseInResizingGrip(grip);
            if (grip == 0) {
                const plat::TCursor shown = SelShownCursor();
                if (InsideSelectionAt(x, y) == 0)
                    SelSetTempCursor(crViewMove);
                else if ((Shift & plat::ssShift) && selpeers::ShiftAdds(*this) && (shown == crViewCross || shown == crViewCross2))
                    SelSetTempCursor(shown == crViewCross ? crViewCrossPlus : crViewCross2Plus);
                else if (!((Shift & plat::ssShift) && selpeers::ShiftAdds(*this)))
                    SelRestoreCursor();
            } else {
                SelSetTempCursor(GripCursor(grip));
            }
        }
    } else {
        // A polygon is being built: the rubber line follows the mouse.
        DrawPolygonRubberLine();
        int px = x, py = y;
        if (SelAltHeld(Shift) && FSel && FSel->Count > 0 && !FSel->LastIsSeparator()) {
            const TPoint& lp = FSel->Points[FSel->Count - 1];
            const TPoint lc = SelLayerToClient(lp.X, lp.Y);
            SnapLineAngle(lc.X, lc.Y, px, py);
        }
        FRubberPoint = TPoint{px, py};
        rubberSet = true;
        DrawPolygonRubberLine();
        DoSelectionChanging();
    }

    if (FSelectionMask && FHasSelection) {
        const TPoint p = SelClientToLayer(x, y);
        if (FSelectionMask->IsPointInside(p.X, p.Y)) DoMouseInSel();
    }
    FLastPoint = pt;
    if (!rubberSet) FRubberPoint = pt;
    FLastRawPoint = TPoint{X, Y};
    FSelectionBase = savedBase;
}

void TVantrelView::MouseUp(plat::TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseUp(Button, Shift, X, Y);
    FSelShift = Shift;
    const bool hadButton = FButtonDown;
    if (Button == plat::mbLeft) FLeftHeld = false;
    FButtonDown = FLeftHeld;
    const TQXSelectionBase savedBase = FSelectionBase;
    FSelectionBase = qxsbClientArea;
    const TPoint pt = SelLimitToLayer(X, Y);
    const bool left = Button == plat::mbLeft;
    const bool rawNotMoved = X == FAnchor.X && Y == FAnchor.Y;
    const bool notMoved = pt.X == FAnchor.X && pt.Y == FAnchor.Y;
    const bool addShift = (Shift & plat::ssShift) && selpeers::ShiftAdds(*this);
    bool changed = false;

    if (!hadButton) {
        // A release without its press: only the zoom click test applies.
        if ((FMouseInteract & miZoom) && rawNotMoved) SelZoomClick(Button, X, Y);
    } else if ((FMouseInteract & miZoom) && rawNotMoved && (left || Button == plat::mbRight)) {
        if (left && (FMouseInteract & miScroll)) SelRestoreCursor();
        SelZoomClick(Button, X, Y);
        FPolygonBuilding = false;
    } else if (left && (FMouseInteract & miScroll) && SelIsScrollable()) {
        SelSetViewOrigin(FOriginAtPress.X - ViewTrunc((X - FDownPoint.X) * FDragScrollRate),
                         FOriginAtPress.Y - ViewTrunc((Y - FDownPoint.Y) * FDragScrollRate));
        SelRestoreCursor();
    } else if (left && (FMouseInteract & miSelectZoom)) {
        SelZoomToSelection();
        FRectDrag = false;
        SelPopSelection();
    } else if (left && (FMouseInteract & miSelect)) {
        if (!notMoved || FGripDrag != 0 || FInsideState == 0) {
            if (FRectDrag || FGripDrag != 0) {
                SelEnsureMaskSize();
                if (!addShift) FSelectionMask->Clear();
                RebuildSelectionMask();
            }
            FRectDrag = false;
            FGripDrag = 0;
            changed = true;
            SelUpdate(3);
        } else if (FHasSelection) {
            Deselect();
            changed = true;
        }
    } else if (left && (FMouseInteract & miSelectCircle)) {
        if (notMoved && FInsideState != 0 && FAspectRatio != 0) {
            Deselect();
        } else {
            if (FEllipseDrag) {
                SelEnsureMaskSize();
                if (!addShift) FSelectionMask->Clear();
                RebuildSelectionMask();
            }
            FEllipseDrag = false;
            changed = true;
            SelUpdate(3);
        }
    } else if (!left || !(FMouseInteract & miSelectLasso)) {
        if (left && (FMouseInteract & miSelectPolygon)) {
            if (FInsideState == 0) changed = true;
            SelUpdate(3);
        } else if (left && (FMouseInteract & miSelectMagicWand)) {
            if (FInsideState != 0) {
                SelSetTempCursor(plat::crHourGlass);
                MagicWandSelect(pt.X, pt.Y, addShift);
                SelRestoreCursor();
            }
            changed = true;
            SelUpdate(3);
        }
    } else if (left && (FMouseInteract & miSelectLasso)) {
        if (notMoved && FInsideState != 0) {
            Deselect();
        } else {
            if (FPolygonBuilding) {
                SelEnsureMaskSize();
                if (!addShift) FSelectionMask->Clear();
                RebuildSelectionMask();
            }
            FLasso = false;
            FPolygonBuilding = false;
            changed = true;
            SelUpdate(3);
        }
    }

    if (left && hadButton) {
        if (FRectMoved) {
            SelEnsureMaskSize();
            FSelectionMask->Clear();
            RebuildSelectionMask();
        }
        FRectDrag = FEllipseDrag = FRectMoved = false;
        FGripDrag = 0;
        FInsideState = -1;
        if (changed) DoSelectionChange();
    }
    if (!left && (FSelectionOptions & qxsoRightButtonTerminatePolySelect) && FPolygonBuilding)
        EndPolygonSelection((Shift & plat::ssShift) != 0, false);
    FSelectionBase = savedBase;
}

}  // namespace imaging
