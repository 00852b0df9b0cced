// Mouse moves over the vector view: creation rubber bands, grip drags that move and resize the
// selected objects, polyline vertex drags, box selection, and, with no button held, hover
// (rubber lines of polylines and angles being drawn, cursors, plug-in enter/leave/move).
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_draw.h"
#include "imaging/views/view_math.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace imaging {

namespace {

// The kinds handled as two-point lines. Grip 1 drags the Left/Top end and grip 2 the Right/Bottom
// end, which Ctrl can snap in MouseMove.
bool IsLineKind(uint8_t kind) { return kind == okLine || kind == okRuler || kind == okLabelLine; }


}  // namespace

// Holds a client point inside the visible image, with edges included. For example, with ImageLeft
// 10 and VisibleWidth 100, X stays within 10..109, so 200 becomes 109. An axis with no visible
// extent is left as it is.
plat::TPoint TVantrelVect::ClampToImage(int X, int Y) const {
    if (VisibleWidth() > 0) X = std::clamp(X, ImageLeft(), ImageLeft() + VisibleWidth() - 1);
    if (VisibleHeight() > 0) Y = std::clamp(Y, ImageTop(), ImageTop() + VisibleHeight() - 1);
    return {X, Y};
}

// Only one branch runs for each move: creation band, grip drag, polyline vertex drag, box
// selection, or hover without capture. After that, each move that gets past the early returns
// redraws the measure hint, and plug-in hover runs when nothing is being created.
void TVantrelVect::MouseMove(plat::TShiftState Shift, int X, int Y) {
    // The move that follows a double press belongs to it.
    if (FDoubleClick) {
        FDoubleClick = false;
        return;
    }
    HideMeasureHint();
    TVantrelView::MouseMove(Shift, X, Y);
    // This is a reference to the press point, so writes to it (non-sizeable templates, polyline
    // hover) move the origin that later moves measure from.
    plat::TPoint& anchor = MouseDownPoint();
    if (X == anchor.X && Y == anchor.Y) return;
    FRawMousePoint = plat::TPoint{X, Y};
    // The branches work with the clamped pt. FRawMousePoint keeps the unclamped point for length
    // drags, points outside the image and the hint.
    const plat::TPoint pt = ClampToImage(X, Y);
    X = pt.X, Y = pt.Y;
    const bool ctrl = (Shift & plat::ssCtrl) != 0;
    const bool alt = (Shift & plat::ssAlt) != 0;
    // Capture by this window means a press started a drag. Without it, the move is hover.
    const bool captured = HandleAllocated() && plat::GetCapture() == Handle();
    const bool dragLength = (ObjectInteract & viDragLength) != 0;

    if (captured && FCreating != okNone) {
        FFullRepaint = true;
        const bool sizeable = (FTemplate.Flags & ofSizeable) != 0;
        switch (FCreating) {
        case okLine:
        case okLabelLine: {
            // A template that can't be sized follows the mouse: the anchor and the point are both
            // set to pt, so the object is placed rather than stretched.
            if (!sizeable) {
                anchor = FMousePoint = pt;
                break;
            }
            DrawLineRubberBand(true);
            FMousePoint = anchor;  // nothing shown until drawn again (a paint may come between)
            AutoScrollToCursor();
            plat::TPoint p = pt;
            // A length drag uses the raw point, so the line can reach past the image edge, and it
            // turns the measure hint on.
            if (dragLength) {
                p = FRawMousePoint;
                FHintOn = true;
            }
            if (ctrl) SnapLineAngle(anchor.X, anchor.Y, p.X, p.Y);
            FMousePoint = p;
            DrawLineRubberBand(false);
            break;
        }
        case okBox:
        case okEllipse:
        case okPlugIn:
        case okBitmap:
        case okText:
        case okMemo: {
            if (!sizeable) {
                anchor = FMousePoint = pt;
                break;
            }
            const bool ellipse = FCreating == okEllipse;
            if (ellipse)
                DrawEllipseRubberBand(true);
            else
                DrawBoxRubberBand(true);
            FMousePoint = anchor;
            plat::TPoint p = pt;
            if (ctrl && (FCreating == okBox || ellipse || FCreating == okPlugIn)) {
                // A square: the longer side of the drag wins, with its sign on both axes.
                const int64_t dx = int64_t(X) - anchor.X, dy = int64_t(Y) - anchor.Y;
                // Example: anchor (10,10) and mouse (40,-5) give dx 30 and dy -15. The larger
                // absolute value is 30, so d is 30 and p is (40,40).
                const int64_t d = std::abs(dx) > std::abs(dy) ? dx : dy;
                // The sum is taken in 64 bits and clamped, so a far drag can't overflow int32.
                p = plat::TPoint{static_cast<int32_t>(std::clamp<int64_t>(anchor.X + d, INT32_MIN, INT32_MAX)),
                                 static_cast<int32_t>(std::clamp<int64_t>(anchor.Y + d, INT32_MIN, INT32_MAX))};
            } else if (FCreating == okBitmap && (alt || ForceSquare() || FTemplate.AspectRatio)) {
                // The height follows the picture's height/width ratio. A 200x100 picture dragged
                // 60 pixels right gives p.Y = anchor.Y + 30. A picture of zero width leaves p
                // unchanged.
                if (TQXBitmap* b = GetSharedBitmap(FTemplate.BitmapIndex); b && b->GetWidth() > 0)
                    p.Y = anchor.Y + ViewTrunc(double(b->GetHeight()) / b->GetWidth() * (double(p.X) - anchor.X));
            }
            FMousePoint = p;
            if (ellipse)
                DrawEllipseRubberBand(false);
            else
                DrawBoxRubberBand(false);
            break;
        }
        case okRuler: {
            AutoScrollToCursor();
            plat::TPoint p = pt;
            if (ctrl) SnapLineAngle(anchor.X, anchor.Y, p.X, p.Y);
            FMousePoint = p;
            // No band is erased here. The full Paint ends in RedrawRubberBands, which draws the
            // ruler band at the new point.
            Paint();  // draws the ruler band over the repainted window
            break;
        }
        case okPolyline: {
            // Freehand: every move with the button held adds a point.
            const plat::TPoint p = PolylinePointsOutside ? FRawMousePoint : pt;
            if (FDrawingHandle < 0) break;  // -1 would be the template
            // The stored point is in bitmap coordinates. FLastPolyPoint keeps the client point so
            // that hover can start its rubber line there.
            AddPolylinePoint(FDrawingHandle, ClientToBitmapX(p.X), ClientToBitmapY(p.Y));
            FLastPolyPoint = p;
            Update();
            break;
        }
        case okAngle:
            AutoScrollToCursor();
            FMousePoint = pt;
            Paint();  // draws the angle band over the repainted window
            break;
        default:
            break;
        }
    } else if (captured && FActiveGrip > 0) {
        DoBeforeVectorialChanged();
        FFullRepaint = true;
        AutoScrollToCursor();
        int32_t mx = X, my = Y;
        TQXVObject* first = FSelection.empty() ? nullptr : GetObjectRecord(FSelection[0]);
        // Ctrl snapping needs a line kind in the first selected object and one of its end grips.
        // Grip 3 moves the object instead.
        if (ctrl && first && IsLineKind(first->Kind) && (FActiveGrip == 1 || FActiveGrip == 2)) {
            // The dragged end snaps against the other end, and the mouse likewise, so the step
            // below keeps the snapped position.
            const bool start = FActiveGrip == 1;
            // ex and ey refer into the object record, so the snap changes the dragged end
            // directly. The same snap applied to the mouse keeps the step below from undoing it.
            const int32_t ox = start ? first->Right : first->Left, oy = start ? first->Bottom : first->Top;
            int32_t& ex = start ? first->Left : first->Right;
            int32_t& ey = start ? first->Top : first->Bottom;
            SnapLineAngle(ox, oy, ex, ey);
            SnapLineAngle(BitmapToClientX(ox), BitmapToClientY(oy), mx, my);
        }
        // The total is the offset since the press in bitmap units, and the step is what changed
        // since the last move. Example: with scale 0.5 and anchor 100, moves to 103 and then 105
        // give totals 1 and 2, so the steps are 1 and 1, and truncation errors never add up.
        const int32_t totalX = ViewTrunc((double(mx) - anchor.X) * FInvXScale);
        const int32_t totalY = ViewTrunc((double(my) - anchor.Y) * FInvYScale);
        const int32_t stepX = totalX - FMoveOffsetX, stepY = totalY - FMoveOffsetY;
        FMoveOffsetX = totalX;
        FMoveOffsetY = totalY;
        // Moves are judged against the selection's box as the drag step found it, so that every
        // object of the selection gets the same answer.
        plat::TRect extent;
        GetSelectionExtent(extent);
        TQXBitmap* image = GetCurrentQXBitmap();
        const int64_t iw = image ? image->GetWidth() : 0, ih = image ? image->GetHeight() : 0;
        const std::vector<int32_t> selection = FSelection;  // handlers may change it
        for (int32_t h : selection) {
            TQXVObject* o = GetObjectRecord(h);
            if (!o) continue;
            const bool keepAspect = alt || ForceSquare() || o->AspectRatio;
            int32_t dx = stepX, dy = stepY;
            // The handler may change dx and dy. The record is fetched again afterwards because the
            // handler may remove or replace the object.
            DoObjectMoveResize(h, FActiveGrip, dx, dy);
            o = GetObjectRecord(h);
            if (!o) continue;
            // Grips other than 3 resize sizeable objects. Grip 3 moves movable objects.
            if ((o->Flags & ofSizeable) && FActiveGrip != 3) ApplyGripStep(h, FActiveGrip, dx, dy, keepAspect);
            if ((o->Flags & ofMoveable) && FActiveGrip == 3) {
                // The whole selection box must stay within the image, tested in 64 bits. For
                // example, extent.Left 2 with dx -5 gives -3, which is not inside, so the move is
                // dropped unless AllowOutsideMove is set.
                const bool inside = int64_t(extent.Left) + dx >= 0 && int64_t(extent.Top) + dy >= 0 &&
                                    int64_t(extent.Right) + dx < iw && int64_t(extent.Bottom) + dy < ih;
                if (inside || AllowOutsideMove) MoveObject(h, dx, dy);
            }
        }
        Update();
    } else if (captured && (ObjectInteract & viEditPolyline) && FDragVertex >= 0) {
        AutoScrollToCursor();
        const int32_t totalX = ViewTrunc((double(X) - anchor.X) * FInvXScale);
        const int32_t totalY = ViewTrunc((double(Y) - anchor.Y) * FInvYScale);
        const int32_t stepX = totalX - FMoveOffsetX, stepY = totalY - FMoveOffsetY;
        FMoveOffsetX = totalX;
        FMoveOffsetY = totalY;
        // A vertex can be dragged only when exactly one object is selected.
        TQXVObject* o = FSelection.size() == 1 ? GetObjectRecord(FSelection[0]) : nullptr;
        // The vertex index comes from the last drawing: one past the points finds nothing.
        if (o && o->Kind == okPolyline && FDragVertex < o->PolyPointCount()) {
            // The object's box, grown by 8 bitmap units and turned into client coordinates. The
            // union of the boxes before and after the change is invalidated, so both the old and
            // the new shape repaint.
            auto clientBox = [&] {
                const int32_t l = std::min(o->Left, o->Right) - 8, t = std::min(o->Top, o->Bottom) - 8;
                const int32_t r = std::max(o->Left, o->Right) + 8, b = std::max(o->Top, o->Bottom) + 8;
                return plat::TRect{BitmapToClientX(l), BitmapToClientY(t), BitmapToClientX(r), BitmapToClientY(b)};
            };
            const plat::TRect before = clientBox();
            plat::TPoint& v = o->PolyPoints[static_cast<size_t>(FDragVertex)];
            v.X += stepX;
            v.Y += stepY;
            // The object's box is rebuilt from its points, so the box follows the dragged vertex.
            FitPolylineBounds(FSelection[0]);
            const plat::TRect after = clientBox();
            InvalidateClientRect(plat::TRect{std::min(before.Left, after.Left), std::min(before.Top, after.Top),
                                             std::max(before.Right, after.Right),
                                             std::max(before.Bottom, after.Bottom)});
        }
    } else if (captured && (ObjectInteract & viEdit) && SelectionRectEnabled) {
        DrawBoxRubberBand(true);
        FMousePoint = anchor;
        AutoScrollToCursor();
        FMousePoint = pt;
        // Without Shift, the selection is cleared on every move, so it holds only what the current
        // rectangle catches.
        if (!(Shift & plat::ssShift)) ClearSelection();
        // The corners are turned into bitmap coordinates and ordered, since the drag may go in any
        // direction from the press.
        const int32_t x1 = ClientToBitmapX(anchor.X), y1 = ClientToBitmapY(anchor.Y);
        const int32_t x2 = ClientToBitmapX(X), y2 = ClientToBitmapY(Y);
        SelectObjectsInRect(kObjAll, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
        if (OnSelectObject) OnSelectObject(this, kObjAll);
        Update();
        DrawBoxRubberBand(false);
    } else if (!captured) {
        if (FCreating == okPolyline) {
            // The rubber line starts at the last point (a freehand drag left the press behind).
            DrawLineRubberBand(true);
            anchor = FMousePoint = FLastPolyPoint;
            plat::TPoint p = FRawMousePoint;
            if (ctrl) SnapLineAngle(anchor.X, anchor.Y, p.X, p.Y);
            if (dragLength) FHintOn = true;
            FMousePoint = p;
            DrawLineRubberBand(false);
        } else if (FCreating == okAngle) {
            AutoScrollToCursor();
            plat::TPoint p = pt;
            if (ctrl) SnapLineAngle(anchor.X, anchor.Y, p.X, p.Y);
            FMousePoint = p;
            Paint();
        } else if (OnObjectOver) {
            double distance = 0;
            const int32_t h = FindObjectAtClient(X, Y, distance);
            if (h >= 0) DoObjectOver(h);
        }
        // The cursor over what lies under the mouse.
        int32_t grip = 0;
        // The tests run in a fixed order: vertex first, then segment, then grip. When none
        // matches, the cursor set before is restored.
        if ((ObjectInteract & viEditPolyline) && FindPolylineVertexAt(X, Y) >= 0)
            SetTempCursor(ctrl ? 1792 : 1790);
        else if ((ObjectInteract & viEditPolyline) && FindPolylineSegmentAt(X, Y) >= 0)
            SetTempCursor(1791);
        else if (FindGripAt(X, Y, grip) != kObjNone && GripCursor(grip) != 0)
            SetTempCursor(GripCursor(grip));
        else
            RestoreCursor();
    }

    HideMeasureHint();
    // The hint follows the raw mouse point, not the clamped one.
    ShowMeasureHint(FRawMousePoint.X, FRawMousePoint.Y);
    if (FCreating == okNone) {
        // Plug-in hover: only an object exactly under the mouse counts. Without plug-in objects
        // no hover can reach one: the search (a distance to every object) is skipped.
        const bool anyPlugIn = std::any_of(FDrawOrder.begin(), FDrawOrder.end(), [this](int32_t hobj) {
            const TQXVObject* o = GetObjectRecord(hobj);
            return o && o->Kind == okPlugIn && o->PlugInObject;
        });
        double distance = 0;
        int32_t h = anyPlugIn ? FindObjectAtClient(X, Y, distance) : -1;
        // A near hit has a distance above zero and counts as no plug-in.
        if (h < 0 || distance != 0.0) h = -1;
        auto plugInOf = [this](int32_t hobj) -> TQXVPlugIn* {
            TQXVObject* o = hobj >= 0 ? GetObjectRecord(hobj) : nullptr;
            return o && o->Kind == okPlugIn ? o->PlugInObject.get() : nullptr;
        };
        // Leave and enter are called only when the hovered handle changes. Each later move under
        // the same plug-in reaches it through MouseMove below.
        if (h != FHoveredPlugInHandle) {
            // Looked up again by handle: the objects may have been replaced since.
            if (TQXVPlugIn* old = plugInOf(FHoveredPlugInHandle); old && old == FHoveredPlugIn) old->MouseLeave();
            FHoveredPlugIn = plugInOf(h);
            if (FHoveredPlugIn) FHoveredPlugIn->MouseEnter();
            FHoveredPlugInHandle = h;
        }
        if (TQXVPlugIn* p = plugInOf(h)) p->MouseMove(Shift, X, Y);
    }
}

// Called after each repaint. It draws again the band that MouseMove leaves for the current state,
// always with false. Each creation kind returns early, so the selection band is drawn only when
// nothing is being created.
void TVantrelVect::RedrawRubberBands() {
    const bool captured = HandleAllocated() && plat::GetCapture() == Handle();
    const bool sizeable = (FTemplate.Flags & ofSizeable) != 0;
    switch (FCreating) {
    case okLine:
    case okLabelLine:
        if (captured && sizeable) DrawLineRubberBand(false);
        return;
    case okEllipse:
        if (captured && sizeable) DrawEllipseRubberBand(false);
        return;
    case okBox:
    case okPlugIn:
    case okBitmap:
    case okText:
    case okMemo:
        if (captured && sizeable) DrawBoxRubberBand(false);
        return;
    case okRuler:
        if (captured) DrawRulerRubberBand();
        return;
    case okAngle:
        // The angle band shows both while captured and during hover, as both branches of MouseMove
        // draw it.
        DrawAngleRubberBand();
        return;
    case okPolyline:
        // For polylines the band is the hover rubber line from the last point, so it is shown only
        // without capture.
        if (!captured) DrawLineRubberBand(false);
        return;
    default:
        break;
    }
    const bool vertexDrag = (ObjectInteract & viEditPolyline) && FDragVertex >= 0;
    // This follows MouseMove's branch order: the selection band belongs only to a move that
    // neither a grip drag nor a vertex drag would take.
    if (captured && FActiveGrip <= 0 && !vertexDrag && (ObjectInteract & viEdit) && SelectionRectEnabled)
        DrawBoxRubberBand(false);
}

// The points live in their own space, bounded by PolyBounds, and are mapped onto the object's box
// by the scale. Each point is mapped, then Left..Bottom become the box of the mapped points and
// PolyBounds the box of the raw points. Example: PolyBounds.Left 0, sx 2, Left 10 and point X 3
// map to 16.
void TVantrelVect::FitPolylineBounds(int32_t hobj) {
    TQXVObject* o = GetObjectRecord(hobj);
    // A polyline with no points keeps its box unchanged.
    if (!o || o->PolyPoints.empty()) return;
    double sx = 1.0, sy = 1.0;
    // The scale and the offsets come from the old bounds, so the points that did not move keep
    // their positions on screen.
    GetPolylineScale(*o, sx, sy);
    const plat::TRect pb = o->PolyBounds;
    // The sums are kept in 64 bits and clamped to the int range only when stored.
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    int32_t pl = INT32_MAX, pt = INT32_MAX, pr = INT32_MIN, pbm = INT32_MIN;
    for (const plat::TPoint& p : o->PolyPoints) {
        const int64_t x = int64_t{ViewRound((double(p.X) - pb.Left) * sx)} + o->Left;
        const int64_t y = int64_t{ViewRound((double(p.Y) - pb.Top) * sy)} + o->Top;
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        pl = std::min(pl, p.X), pt = std::min(pt, p.Y), pr = std::max(pr, p.X), pbm = std::max(pbm, p.Y);
    }
    auto toInt = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    o->Left = toInt(l), o->Top = toInt(t), o->Right = toInt(r), o->Bottom = toInt(b);
    o->PolyBounds = plat::TRect{pl, pt, pr, pbm};
}

}  // namespace imaging
