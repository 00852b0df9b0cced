// Press, release and keys of the vector view: what a left press starts (a new object of each kind,
// the points of an angle or a polyline, grips, click selection, polyline vertex editing), what the
// release finishes, the automatic undo around both, and the routing of presses, releases and keys
// to plug-in objects.
#include "imaging/vect/qxvect.h"

#include "imaging/core/qxkutils_draw.h"
#include "imaging/views/view_math.h"
#include "platform/messages.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace imaging {

namespace {

constexpr int32_t kFar = 1000000;  // box of an object whose points are still to come

// The press items that start drawing an object, in the order a press looks at them.
struct TPutItem {
    TQXVInteractSet Item;
    uint8_t Kind;
};
// The order matters because PressItem returns the first set item. With both viPutLine and viPutBox
// set, a press draws a line. viDragLength also draws a line; ReleaseCreation tells it apart
// through PressItem.
constexpr TPutItem kPutItems[] = {
    {TVantrelVect::viPutLine, okLine},       {TVantrelVect::viPutLabelLine, okLabelLine},
    {TVantrelVect::viPutRuler, okRuler},     {TVantrelVect::viPutBox, okBox},
    {TVantrelVect::viPutEllipse, okEllipse}, {TVantrelVect::viPutBitmap, okBitmap},
    {TVantrelVect::viPutText, okText},       {TVantrelVect::viPutMemo, okMemo},
    {TVantrelVect::viDragLength, okLine},    {TVantrelVect::viPutPlugIn, okPlugIn},
};

// Angle, polyline and edit items give okNone and take their own press paths.
uint8_t KindOfPutItem(TQXVInteractSet item) {
    for (const TPutItem& p : kPutItems)
        if (p.Item == item) return p.Kind;
    return okNone;
}

bool IsTextKind(uint8_t kind) { return kind == okText || kind == okMemo; }

// Clamps to the int32 range, so a click-placed box near the limits cannot wrap.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Normalises a box so Left <= Right and Top <= Bottom.
void OrderBox(TQXVObject& o) {
    if (o.Left > o.Right) std::swap(o.Left, o.Right);
    if (o.Top > o.Bottom) std::swap(o.Top, o.Bottom);
}

}  // namespace

// Picks the one action a press performs when several interaction bits are set. Put items come
// first, in table order, then angle, then polyline drawing, polyline editing and edit. On a double
// click the angle item is skipped. 0 means no action.
TQXVInteractSet TVantrelVect::PressItem(TQXVInteractSet items, bool doubleClick) {
    for (const TPutItem& p : kPutItems)
        if (items & p.Item) return p.Item;
    if ((items & viPutAngle) && !doubleClick) return viPutAngle;
    for (TQXVInteractSet item : {viPutPolyline, viEditPolyline, viEdit})
        if (items & item) return item;
    return 0;
}

// ---- press ------------------------------------------------------------------------------------------

void TVantrelVect::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) {
    TVantrelView::MouseDown(Button, Shift, X, Y);
    FDoubleClick = (Shift & plat::ssDouble) != 0;
    const plat::TPoint raw{X, Y};
    // Client point clamped by ClampToImage. raw is kept for polylines whose points may lie outside
    // the image.
    plat::TPoint p = ClampToImage(X, Y);
    AutoUndoPending = false;
    // Only a left press on a non-empty view goes past this point.
    if (Button != plat::mbLeft || IsEmpty()) return;

    // Any open editor is closed, and its text written back, before the press acts.
    EndTextEdit();
    if (TextEditObject >= 0) {
        TextEditObject = -1;
        Invalidate();
    }
    FNewVertexSegment = -1;
    FDragVertex = -1;
    FActiveGrip = 0;
    // Only a press that starts something takes an undo snapshot. Later presses of an angle or
    // polyline in progress continue the same creation and share the first press's snapshot.
    if (FCreating == okNone) {
        ObjectsChanged = false;
        BeginAutoUndo();
    }

    const bool ctrl = (Shift & plat::ssCtrl) != 0;
    const TQXVInteractSet item = PressItem(ObjectInteract, FDoubleClick);
    // A put item only records the kind. ReleaseCreation adds the object on release from FTemplate
    // and the drag.
    if (const uint8_t kind = KindOfPutItem(item); kind != okNone) {
        FCreating = kind;
    } else if (item == viPutAngle) {
        PressAnglePoint(p, ctrl);
    } else if (item == viPutPolyline) {
        if (PolylinePointsOutside) p = raw;
        PressPolylinePoint(p, ctrl);
    } else if (item == viEditPolyline) {
        if (PolylinePointsOutside) p = raw;
        // A vertex hit wins. Only when no vertex is under the press does a segment hit arm the
        // insertion of a new vertex on release.
        FDragVertex = FindPolylineVertexAt(p.X, p.Y);
        if (FDragVertex < 0) FNewVertexSegment = FindPolylineSegmentAt(p.X, p.Y);
    } else if (item == viEdit) {
        if (!FDoubleClick)
            PressEditGrip(Shift, p);
        else
            PressEditDoubleClick(p);
        double distance = 0;
        const int32_t h = FindObjectAtClient(p.X, p.Y, distance);
        // Only a press exactly on a plug-in object (distance 0) is forwarded to it, in client
        // coordinates.
        TQXVObject* o = h >= 0 && distance == 0 ? GetObjectRecord(h) : nullptr;
        if (o && o->Kind == okPlugIn && o->PlugInObject) o->PlugInObject->MouseDown(Button, Shift, p.X, p.Y);
    }
    // ReleaseCreation treats FMousePoint equal to the anchor as a click rather than a drag.
    FMousePoint = p;
    FMoveOffsetX = FMoveOffsetY = 0;
}

// An angle takes three presses. The first adds an angle object with only point 0 set. The second
// sets the vertex, and the third sets the end point, after which the object is selected and
// announced. Ctrl snaps each later point against the point before it.
void TVantrelVect::PressAnglePoint(plat::TPoint& p, bool ctrl) {
    int32_t x = ClientToBitmapX(p.X), y = ClientToBitmapY(p.Y);
    TQXVObject* a = FCreating == okAngle ? GetObjectRecord(FDrawingHandle) : nullptr;
    // Any state other than an angle in progress starts a new angle; FDrawingHandle carries its
    // handle across presses.
    if (!a || a->Kind != okAngle || FDrawingHandle < 0) {
        ObjectsChanged = true;
        FCreating = okAngle;
        FTemplate.Kind = okAngle;
        FTemplate.AnglePoints = {plat::TPoint{x, y}, plat::TPoint{kAnglePointUnset, kAnglePointUnset},
                                 plat::TPoint{kAnglePointUnset, kAnglePointUnset}};
        FTemplate.Left = FTemplate.Top = kFar;
        FTemplate.Right = FTemplate.Bottom = -kFar;
        FDrawingHandle = AddObjectFromRecord(FTemplate);
        UnSelAllObjects();
        Invalidate();
        return;
    }
    if (a->AnglePoints[1].X == kAnglePointUnset) {
        if (ctrl) {
            SnapLineAngle(a->AnglePoints[0].X, a->AnglePoints[0].Y, x, y);
            // The rubber band runs from the anchor: it follows the snapped vertex.
            p = {BitmapToClientX(x), BitmapToClientY(y)};
            MouseDownPoint() = p;
        }
        a->AnglePoints[1] = {x, y};
        Invalidate();
        return;
    }
    if (ctrl) SnapLineAngle(a->AnglePoints[1].X, a->AnglePoints[1].Y, x, y);
    a->AnglePoints[2] = {x, y};
    const plat::TRect box = AngleBoundingBox(a->AnglePoints);
    a->Left = box.Left, a->Top = box.Top, a->Right = box.Right, a->Bottom = box.Bottom;
    // FTemplate keeps this box. ReleaseCreation reuses the template's size for an object placed by
    // a click.
    FTemplate.Left = box.Left, FTemplate.Top = box.Top, FTemplate.Right = box.Right, FTemplate.Bottom = box.Bottom;
    const int32_t h = FDrawingHandle;
    AddSelObject(h);
    DoVectorialChanged();
    DoNewObject(h);
    FCreating = okNone;
    FDrawingHandle = -1;
    Invalidate();
}

// The first press adds a polyline object with one point. Each later press appends a point in
// bitmap coordinates. With PolylineCloseMode 0, a double click ends the polyline. Ctrl snaps
// against FLastPolyPoint, which is in client coordinates.
void TVantrelVect::PressPolylinePoint(plat::TPoint& p, bool ctrl) {
    TQXVObject* o = FCreating == okPolyline ? GetObjectRecord(FDrawingHandle) : nullptr;
    if (o && o->Kind == okPolyline && FDrawingHandle >= 0) {
        if (ctrl) {
            SnapLineAngle(FLastPolyPoint.X, FLastPolyPoint.Y, p.X, p.Y);
            MouseDownPoint() = p;
        }
        AddPolylinePoint(FDrawingHandle, ClientToBitmapX(p.X), ClientToBitmapY(p.Y));
        FLastPolyPoint = p;
        if (FDoubleClick && PolylineCloseMode == 0) {
            const int32_t h = FDrawingHandle;
            o = GetObjectRecord(h);
            FTemplate.Left = o->Left, FTemplate.Top = o->Top, FTemplate.Right = o->Right, FTemplate.Bottom = o->Bottom;
            AddSelObject(h);
            DoVectorialChanged();
            ObjectsChanged = false;
            DoNewObject(h);
            FCreating = okNone;
            FDrawingHandle = -1;
        }
        Invalidate();
        return;
    }
    FCreating = okPolyline;
    ClearPolylinePoints(FTemplate);
    FTemplate.Kind = okPolyline;
    FTemplate.Left = FTemplate.Top = kFar;
    FTemplate.Right = FTemplate.Bottom = -kFar;
    ObjectsChanged = true;
    FDrawingHandle = AddObjectFromRecord(FTemplate);
    AddPolylinePoint(FDrawingHandle, ClientToBitmapX(p.X), ClientToBitmapY(p.Y));
    FLastPolyPoint = p;
    UnSelAllObjects();
    Invalidate();
}

// When no grip is hit, or only the body is hit without a visible centre grip, and
// SelectOnMouseDown is set, click selection runs on press. The grip search then repeats, so a
// newly selected object can be dragged at once. The selection's boxes go into SavedBounds as
// ResizeObject's aspect reference.
void TVantrelVect::PressEditGrip(plat::TShiftState Shift, plat::TPoint p) {
    FDeferredSelect = false;
    int32_t grip = 0;
    FindGripAt(p.X, p.Y, grip);
    if ((grip == 0 || (grip == 3 && !ShowCenterGrip)) && SelectOnMouseDown) {
        SelectObjectAtPoint(Shift, p.X, p.Y, true);
        FindGripAt(p.X, p.Y, grip);
    }
    FActiveGrip = grip;
    if (grip == 0) return;
    for (int32_t h : FSelection)
        if (TQXVObject* o = GetObjectRecord(h)) o->SavedBounds = {o->Left, o->Top, o->Right, o->Bottom};
}

// Reports the double click for any object hit. On an exact hit of a text or memo, it makes that
// object the only selection and opens its editor. The select event fires only if the object was
// not selected before.
void TVantrelVect::PressEditDoubleClick(plat::TPoint p) {
    double distance = 0;
    const int32_t h = FindObjectAt(ClientToBitmapX(p.X), ClientToBitmapY(p.Y), true, distance);
    if (h < 0) return;
    DoObjectDblClick(h);
    const TQXVObject* o = GetObjectRecord(h);
    if (!o || !IsTextKind(o->Kind) || distance != 0) return;
    const bool wasSelected = IsSelObject(h);
    for (int32_t s : std::vector<int32_t>(FSelection))
        if (s != h) DoUserDeselectObject(s);
    UnSelAllObjects();
    AddSelObject(h);
    if (!wasSelected) DoUserSelectObject(h);
    TextEditObject = h;
    StartTextEdit();
    Invalidate();
}

// ---- release ----------------------------------------------------------------------------------------

void TVantrelVect::MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) {
    TVantrelView::MouseUp(Button, Shift, X, Y);
    FDoubleClick = (Shift & plat::ssDouble) != 0;
    const plat::TPoint clamped = ClampToImage(X, Y);
    // While an angle or polyline is taking points, a release finishes nothing. With
    // PolylineCloseMode 2, a polyline ends on release like a dragged object.
    const bool drawingPoints =
        FCreating == okAngle || (FCreating == okPolyline && PolylineCloseMode != 2);
    if (Button == plat::mbLeft && !drawingPoints) {
        // An open text editor makes the release return before EndAutoUndo and the plug-in
        // forwarding.
        if (TextEditObject >= 0) return;
        const plat::TPoint anchor = MouseDownPoint();
        const bool atAnchor = X == anchor.X && Y == anchor.Y;
        // With viNoClickObjects set, a release at the press point is ignored, unless an edit or
        // measure mode is also set.
        const bool noClick = atAnchor && (ObjectInteract & viNoClickObjects) &&
                             !(ObjectInteract & (viEdit | viMeasureLength | viMeasureArea));
        if (!noClick) {
            if (FCreating != okNone)
                ReleaseCreation();
            else
                ReleaseEdit(Shift, clamped, !atAnchor);
            // Polyline vertex edits use the raw or clamped point, the same choice the press made.
            ReleasePolylineEdit(Shift, PolylinePointsOutside ? plat::TPoint{X, Y} : clamped);
        }
        // A click that creates nothing still ends the creation it started, so that the next press
        // starts afresh (with its own undo snapshot).
        Update();
        FCreating = okNone;
        FActiveGrip = 0;
        FDragVertex = -1;
        FDeferredSelect = false;
        if (FFullRepaint) {
            FFullRepaint = false;
            Invalidate();
        }
        // In edit mode, DoObjectClick fires for the object under the release, even after a drag.
        if (ObjectInteract & viEdit) {
            double distance = 0;
            const int32_t h = FindObjectAtClient(clamped.X, clamped.Y, distance);
            if (h >= 0) DoObjectClick(h);
        }
    }
    // Closes the snapshot that BeginAutoUndo opened on press.
    EndAutoUndo();
    double distance = 0;
    const int32_t h = FindObjectAtClient(clamped.X, clamped.Y, distance);
    TQXVObject* o = h >= 0 && distance == 0 ? GetObjectRecord(h) : nullptr;
    if (o && o->Kind == okPlugIn && o->PlugInObject) o->PlugInObject->MouseUp(Button, Shift, clamped.X, clamped.Y);
    ShowMeasureHint(clamped.X, clamped.Y);
}

// A click reuses the template's size, placed at the anchor or centred on it. With a 40x20 template
// centred at bitmap (100, 50), l = 80 and tp = 40, giving 80,40..120,60. A drag spans from the
// anchor to FMousePoint.
void TVantrelVect::ReleaseCreation() {
    const plat::TPoint anchor = MouseDownPoint();
    const int32_t ax = ClientToBitmapX(anchor.X), ay = ClientToBitmapY(anchor.Y);
    TQXVObject& t = FTemplate;
    if (FMousePoint.X == anchor.X && FMousePoint.Y == anchor.Y) {
        // A click: the template keeps its size, at the anchor or centred on it.
        const int64_t w = int64_t(t.Right) - t.Left, h = int64_t(t.Bottom) - t.Top;
        const int64_t l = CenterNewObjects ? ax - (w + 1) / 2 : ax, tp = CenterNewObjects ? ay - (h + 1) / 2 : ay;
        t.Left = Saturate(l), t.Top = Saturate(tp), t.Right = Saturate(l + w), t.Bottom = Saturate(tp + h);
    } else {
        t.Left = ax, t.Top = ay;
        t.Right = ClientToBitmapX(FMousePoint.X), t.Bottom = ClientToBitmapY(FMousePoint.Y);
    }
    t.Kind = FCreating;
    TQXVObject* drawn = FCreating == okPolyline ? GetObjectRecord(FDrawingHandle) : nullptr;
    // A polyline already exists, so its own fitted box replaces the drag rectangle.
    if (drawn) t.Left = drawn->Left, t.Top = drawn->Top, t.Right = drawn->Right, t.Bottom = drawn->Bottom;

    // A drag-length gesture adds no object. The hint is hidden and OnDragLenEnd receives
    // FLastMeasure.
    if (FCreating == okLine && PressItem(ObjectInteract, false) == viDragLength) {
        HideMeasureHint();
        FHintOn = false;
        if (OnDragLenEnd) OnDragLenEnd(this, FLastMeasure);
        return;
    }
    DoBeforeVectorialChanged();
    int32_t h = FDrawingHandle;
    if (FCreating == okPolyline) {
        if (!drawn) return;  // the polyline went away meanwhile
        FDrawingHandle = -1;
    } else {
        h = AddObjectFromRecord(t);
    }
    UnSelAllObjects();
    DoNewObject(h);
    AddSelObject(h);
    ObjectsChanged = true;
    const TQXVObject* o = GetObjectRecord(h);
    // A new text or memo with EditNewText opens its editor at once. EndTextEdit reports the change
    // when editing ends.
    if (o && IsTextKind(o->Kind) && EditNewText) {
        TextEditObject = h;
        StartTextEdit();
    } else {
        DoVectorialChanged();
    }
}

void TVantrelVect::ReleaseEdit(plat::TShiftState Shift, plat::TPoint p, bool moved) {
    // Any grip drag, any drag at all, or a view without edit modes goes this way, but only an
    // active grip leads on to normalising and reporting. A still click elsewhere runs click
    // selection, if the press did not or if it deferred it.
    if ((FActiveGrip != 0 && (moved || FActiveGrip != 3)) || !(ObjectInteract & (viEdit | viEditPolyline)) || moved) {
        if (FActiveGrip == 0) return;
        for (int32_t h : FSelection) {
            TQXVObject* o = GetObjectRecord(h);
            // Lines, rulers, label lines and polylines keep their direction. Other boxes are
            // flipped back after a grip crossed over.
            if (o && o->Kind != okLine && o->Kind != okRuler && o->Kind != okPolyline && o->Kind != okLabelLine)
                OrderBox(*o);
        }
        DoVectorialChanged();
    } else if (!SelectOnMouseDown || FDeferredSelect) {
        SelectObjectAtPoint(Shift, p.X, p.Y, false);
    }
}

// Applies the vertex edit armed on press to the single selected object. Ctrl at release deletes
// the pressed vertex and refits the bounds. An armed segment gets a new vertex at the release
// point.
void TVantrelVect::ReleasePolylineEdit(plat::TShiftState Shift, plat::TPoint p) {
    if (FSelection.size() != 1) return;
    const int32_t h = FSelection[0];
    bool changed = false;
    if (FDragVertex >= 0 && (Shift & plat::ssCtrl)) {
        if (DeletePolylineVertex(h, FDragVertex)) {
            FitPolylineBounds(h);
            changed = true;
        }
    }
    if (FNewVertexSegment >= 0) {
        changed |= InsertPolylineVertex(h, FNewVertexSegment, ClientToBitmapX(p.X), ClientToBitmapY(p.Y));
        // Disarmed, so a later release cannot insert again.
        FNewVertexSegment = -1;
    }
    // A changed point set is a change of the objects: it is reported and keeps its undo snapshot.
    if (changed) {
        DoBeforeVectorialChanged();
        DoVectorialChanged();
    }
}

// ---- keys -------------------------------------------------------------------------------------------

void TVantrelVect::KeyDown(plat::WORD& Key, plat::TShiftState Shift) {
    // Escape closes any text editor. F2 opens the first selected object's editor when it is a text
    // or memo. The base handler runs afterwards in every case.
    if (Key == plat::VK_ESCAPE) {
        const bool editing = TextEditObject >= 0;
        EndTextEdit();
        TextEditObject = -1;
        if (editing) Invalidate();
    } else if (Key == plat::VK_F2 && !FSelection.empty()) {
        const TQXVObject* o = GetObjectRecord(FSelection[0]);
        if (o && IsTextKind(o->Kind)) {
            TextEditObject = FSelection[0];
            StartTextEdit();
        }
    }
    TVantrelView::KeyDown(Key, Shift);
}

void TVantrelVect::WMKeyDown(plat::TMessage& Message) {
    TVantrelView::WndProc(Message);
    // After the base window procedure, the key goes to the single selected plug-in object.
    if (FSelection.size() != 1) return;
    TQXVObject* o = GetObjectRecord(FSelection[0]);
    if (!o || o->Kind != okPlugIn || !o->PlugInObject) return;
    // Shift and Ctrl as the keyboard holds them, Alt from the key data (bit 29 of the message).
    plat::TShiftState shift = 0;
    if (plat::GetKeyState(plat::VK_SHIFT) < 0) shift |= plat::ssShift;
    if (plat::GetKeyState(plat::VK_CONTROL) < 0) shift |= plat::ssCtrl;
    if (Message.LParam & 0x20000000) shift |= plat::ssAlt;
    o->PlugInObject->KeyDown(static_cast<int32_t>(Message.WParam), shift);
}

}  // namespace imaging
