// Mouse editing of vector objects: grips, click selection, resizing with aspect keeping and
// polyline vertex editing.
#include "imaging/vect/qxvect.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxkutils_draw.h"
#include "imaging/views/view_math.h"

#include <algorithm>
#include <cstdint>

namespace imaging {

namespace {

// A grip square of half side `half` centred on (cx, cy); right and bottom edges excluded.
bool HitsGrip(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t half) {
    // Widens to 64 bits before adding or subtracting half, so a grip centred near the int32 limits
    // cannot wrap. The square covers cx-half through cx+half-1: with cx 100 and half 4, x may be
    // 96..103.
    return int64_t(x) >= int64_t(cx) - half && int64_t(x) < int64_t(cx) + half && int64_t(y) >= int64_t(cy) - half &&
           int64_t(y) < int64_t(cy) + half;
}

// Line-like kinds have only their two end grips, so FindGripAt gives them no corner or edge-middle
// grips.
bool IsLineLike(uint8_t kind) { return kind == okLine || kind == okRuler || kind == okLabelLine; }

// Averages in 64 bits so two large coordinates cannot overflow. The division truncates toward
// zero, so Mid(-3, 0) is -1.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) + b) / 2); }

}  // namespace

// Maps a grip number from FindGripAt to a cursor id. Grips 1 and 2 share one id, the move grip 3
// has its own, 6/7 share one, and 8/9 share one. The other corners and the angle points 10-12
// share a fifth id. Unknown grips give 0.
int32_t TVantrelVect::GripCursor(int32_t grip) {
    switch (grip) {
    case 1:
    case 2:
        return 1786;
    case 3:
        return 1790;
    case 6:
    case 7:
        return 1789;
    case 8:
    case 9:
        return 1787;
    case 4:
    case 5:
    case 10:
    case 11:
    case 12:
        return 1788;
    default:
        return 0;
    }
}

// Walks FSelection in order and returns the index into FSelection (not the handle) of the first
// object with a grip under client point (X, Y), writing the grip to grip. Grips are: 1 (Left,
// Top), 2 (Right, Bottom), 3 move, 4 (Right, Top), 5 (Left, Bottom), 6/7 left and right edge
// middles, 8/9 top and bottom edge middles, 10-12 angle points.
int32_t TVantrelVect::FindGripAt(int32_t X, int32_t Y, int32_t& grip) {
    // Cleared first so that each kObjNone return also reports grip 0.
    grip = 0;
    TQXBitmap* bmp = GetCurrentQXBitmap();
    if (!bmp) return kObjNone;
    // The client rectangle the image occupies.
    const int32_t ix1 = BitmapToClientX(0), iy1 = BitmapToClientY(0);
    // Minus one makes these the last client pixels the image covers, so the overlap test below is
    // inclusive.
    const int32_t ix2 = BitmapToClientX(bmp->GetWidth()) - 1, iy2 = BitmapToClientY(bmp->GetHeight()) - 1;
    const int32_t g = GripSize;
    for (size_t i = 0; i < FSelection.size(); ++i) {
        TQXVObject* o = GetObjectRecord(FSelection[i]);
        if (!o) continue;
        const int32_t l = BitmapToClientX(o->Left), t = BitmapToClientY(o->Top);
        const int32_t r = BitmapToClientX(o->Right), b = BitmapToClientY(o->Bottom);
        // Skips objects whose box lies wholly outside the image. min/max keep the test right for
        // boxes stored with Left > Right or Top > Bottom.
        if (std::max(l, r) < ix1 || std::min(l, r) > ix2 || std::max(t, b) < iy1 || std::min(t, b) > iy2) continue;
        int32_t found = 0;
        // For an angle whose box overlaps the image, any point yields at least grip 3, which moves
        // the whole angle. A hit on a placed angle point overrides it with 10 plus the point's
        // index.
        if (o->Kind == okAngle) {
            found = 3;
            for (int32_t p = 0; p < 3; ++p) {
                const plat::TPoint& a = o->AnglePoints[static_cast<size_t>(p)];
                // Points not placed yet while the angle is being drawn have no grip.
                if (a.X == kAnglePointUnset) continue;
                if (HitsGrip(X, Y, BitmapToClientX(a.X), BitmapToClientY(a.Y), g)) {
                    found = 10 + p;
                    break;
                }
            }
        } else {
            // The order of the tests sets priority. (Left, Top) beats (Right, Bottom), and both
            // beat the move test.
            if (HitsGrip(X, Y, l, t, g))
                found = 1;
            else if (HitsGrip(X, Y, r, b, g))
                found = 2;
            else if (!ShowCenterGrip) {
                // Without a centre grip the body itself is the move grip. A bitmap distance of at
                // least 0 and below HitTolerance gives grip 3; a negative distance is no hit.
                const double d = ObjectDistance(*o, ClientToBitmapX(X), ClientToBitmapY(Y));
                if (d >= 0 && d < HitTolerance) found = 3;
            } else {
                // The centre grip sits at the rounded-up middle of the normalised box. Left 10 and
                // Right 15 give w 5, so the centre is at bitmap x 13.
                const int32_t ol = std::min(o->Left, o->Right), ot = std::min(o->Top, o->Bottom);
                const int64_t w = std::abs(int64_t(o->Right) - o->Left), h = std::abs(int64_t(o->Bottom) - o->Top);
                const int32_t cx = BitmapToClientX(static_cast<int32_t>(ol + (w + 1) / 2));
                const int32_t cy = BitmapToClientY(static_cast<int32_t>(ot + (h + 1) / 2));
                if (HitsGrip(X, Y, cx, cy, g)) found = 3;
            }
            // Each later test overwrites found. On a box small enough for grips to overlap, the
            // last match wins.
            if (!IsLineLike(o->Kind)) {
                const int32_t mx = Mid(l, r), my = Mid(t, b);
                if (HitsGrip(X, Y, r, t, g)) found = 4;
                if (HitsGrip(X, Y, l, b, g)) found = 5;
                if (HitsGrip(X, Y, l, my, g)) found = 6;
                if (HitsGrip(X, Y, r, my, g)) found = 7;
                if (HitsGrip(X, Y, mx, t, g)) found = 8;
                if (HitsGrip(X, Y, mx, b, g)) found = 9;
            }
            // A press inside a label line's label box counts as the (Right, Bottom) end grip, so
            // dragging the label drags that end.
            if (o->Kind == okLabelLine) {
                const plat::TRect& lr = o->LabelRect;
                if (IsPointInNormRect(X, Y, BitmapToClientX(lr.Left), BitmapToClientY(lr.Top),
                                      BitmapToClientX(lr.Right), BitmapToClientY(lr.Bottom)))
                    found = 2;
            }
        }
        // An object without ofSizeable only moves: any grip on it becomes grip 3.
        if (found != 0 && !(o->Flags & ofSizeable)) found = 3;
        if (found != 0) {
            grip = found;
            return static_cast<int32_t>(i);
        }
    }
    return kObjNone;
}

// An empty spot clears the selection unless Shift is held. Shift toggles the hit object, and a
// plain click makes the hit object the only selection. With deferIfSelected and SelectOnMouseDown,
// a press on an already selected object only sets FDeferredSelect, and ReleaseEdit decides on
// release.
void TVantrelVect::SelectObjectAtPoint(plat::TShiftState Shift, int32_t X, int32_t Y, bool deferIfSelected) {
    double distance = 0;
    const int32_t h = FindObjectAt(ClientToBitmapX(X), ClientToBitmapY(Y), true, distance);
    if (h < 0) {
        if (!(Shift & plat::ssShift)) UnSelAllObjects();
        return;
    }
    const bool selected = IsSelObject(h);
    if (selected && SelectOnMouseDown && deferIfSelected) {
        FDeferredSelect = true;
        return;
    }
    FDeferredSelect = false;
    if (!selected) {
        if (!(Shift & plat::ssShift)) UnSelAllObjects();
        AddSelObject(h);
        DoUserSelectObject(h);
    } else if (Shift & plat::ssShift) {
        DoUserDeselectObject(h);
        UnSelObject(h);
    } else {
        // Iterates a copy, so changes the notifications make to FSelection cannot disturb the
        // loop. Only the others are notified, because h stays selected.
        const std::vector<int32_t> others = FSelection;
        for (int32_t s : others)
            if (s != h) DoUserDeselectObject(s);
        UnSelAllObjects();
        AddSelObject(h);
    }
    Update();
}

// Adds the four deltas to the box. With keepAspect, it then recomputes the dependent side from the
// proportions in SavedBounds, which PressEditGrip stores on press.
void TVantrelVect::ResizeObject(int32_t hobj, int32_t dLeft, int32_t dTop, int32_t dRight, int32_t dBottom,
                                bool keepAspect, int32_t grip) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o || hobj < -2) return;
    o->Left += dLeft, o->Top += dTop, o->Right += dRight, o->Bottom += dBottom;
    if (!keepAspect) return;
    // Ratios in 64 bits and doubles: large boxes overflow a 32-bit product.
    const int64_t ws = int64_t(o->SavedBounds.Right) - o->SavedBounds.Left;
    const int64_t hs = int64_t(o->SavedBounds.Bottom) - o->SavedBounds.Top;
    switch (grip) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7: {
        // Corner and left/right grips take the height from the new width: height = width * hs /
        // ws. With a saved box of 100x50 and a new width of 120, g = 120*50/100 = 60.
        const int64_t prod = (int64_t(o->Right) - o->Left) * hs;
        // A zero width or zero saved width leaves the box as the deltas moved it and avoids
        // dividing by zero.
        if (prod == 0 || ws == 0) return;
        const double g = double(prod) / double(ws);
        // Grips on the Top side (1 and 4) move Top and keep Bottom fixed; the others move Bottom.
        if (grip == 1 || grip == 4)
            o->Top = ViewRound(o->Bottom - g);
        else
            o->Bottom = ViewRound(o->Top + g);
        break;
    }
    case 8:
    case 9: {
        // Top and bottom edge grips take the width from the new height: width = height * ws / hs.
        const int64_t prod = (int64_t(o->Bottom) - o->Top) * ws;
        if (prod == 0 || hs == 0) return;
        const double g = double(prod) / double(hs);
        if (grip == 8)
            o->Left = ViewRound(o->Right - g);
        else
            o->Right = ViewRound(o->Left + g);
        break;
    }
    default:
        break;
    }
}

// Turns a mouse step at a grip into the box edges it moves. For example, grip 4 sends dy to Top
// and dx to Right. Grip 3 and unknown grips change nothing here. Angle grips move their one point.
void TVantrelVect::ApplyGripStep(int32_t hobj, int32_t grip, int32_t dx, int32_t dy, bool keepAspect) {
    TQXVObject* o = GetObjectRecord(hobj);
    if (!o || hobj < -2) return;
    switch (grip) {
    case 1: ResizeObject(hobj, dx, dy, 0, 0, keepAspect, grip); break;
    case 2: ResizeObject(hobj, 0, 0, dx, dy, keepAspect, grip); break;
    case 4: ResizeObject(hobj, 0, dy, dx, 0, keepAspect, grip); break;
    case 5: ResizeObject(hobj, dx, 0, 0, dy, keepAspect, grip); break;
    case 6: ResizeObject(hobj, dx, 0, 0, 0, keepAspect, grip); break;
    case 7: ResizeObject(hobj, 0, 0, dx, 0, keepAspect, grip); break;
    case 8: ResizeObject(hobj, 0, dy, 0, 0, keepAspect, grip); break;
    case 9: ResizeObject(hobj, 0, 0, 0, dy, keepAspect, grip); break;
    case 10:
    case 11:
    case 12: {
        plat::TPoint& p = o->AnglePoints[static_cast<size_t>(grip - 10)];
        // An angle point not yet placed cannot be dragged.
        if (p.X == kAnglePointUnset) return;
        p.X += dx, p.Y += dy;
        // The box is refitted to the points only once all three exist.
        if (CountAnglePoints(o->AnglePoints) == 3) {
            const plat::TRect b = AngleBoundingBox(o->AnglePoints);
            o->Left = b.Left, o->Top = b.Top, o->Right = b.Right, o->Bottom = b.Bottom;
        }
        break;
    }
    default:
        break;
    }
}

// ---- polyline vertices ---------------------------------------------------------------------------

namespace {

// The one selected object when it is a polyline.
TQXVObject* SinglePolyline(TVantrelVect& v) {
    if (v.SelectedObjects().size() != 1) return nullptr;
    TQXVObject* o = v.GetObjectRecord(v.SelectedObjects()[0]);
    return o && o->Kind == okPolyline ? o : nullptr;
}

}  // namespace

// Returns the first drawn point within 3 client pixels of (X, Y) on both axes, a 7x7 square, or
// -1. DrawnPoints are compared directly with client coordinates.
int32_t TVantrelVect::FindPolylineVertexAt(int32_t X, int32_t Y) {
    const TQXVObject* o = SinglePolyline(*this);
    if (!o) return -1;
    const auto& pts = o->DrawnPoints;
    for (size_t i = 0; i < pts.size(); ++i)
        if (std::abs(int64_t(X) - pts[i].X) <= 3 && std::abs(int64_t(Y) - pts[i].Y) <= 3) return static_cast<int32_t>(i);
    return -1;
}

// Segment i runs from point i to point i+1 and is hit within 1.5 pixels. In a closed polyline the
// closing segment, from the last point to the first, is index size-1, so inserting after it
// appends at the end.
int32_t TVantrelVect::FindPolylineSegmentAt(int32_t X, int32_t Y) {
    const TQXVObject* o = SinglePolyline(*this);
    if (!o) return -1;
    const auto& pts = o->DrawnPoints;
    for (size_t i = 0; i + 1 < pts.size(); ++i)
        if (DistanceToSegment(X, Y, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y) < 1.5)
            return static_cast<int32_t>(i);
    if (o->PolyClosed && pts.size() > 1 &&
        DistanceToSegment(X, Y, pts.back().X, pts.back().Y, pts.front().X, pts.front().Y) < 1.5)
        return static_cast<int32_t>(pts.size() - 1);
    return -1;
}

bool TVantrelVect::DeletePolylineVertex(int32_t hobj, int32_t vertex) {
    TQXVObject* o = GetObjectRecord(hobj);
    // Indexes come from the last drawing: one past the current points finds nothing.
    if (!o || o->Kind != okPolyline || vertex < 0 || vertex >= o->PolyPointCount() || o->PolyPointCount() <= 2)
        return false;
    o->PolyPoints.erase(o->PolyPoints.begin() + vertex);
    // Releases the spare room, leaving capacity equal to size, which InsertPolylineVertex's growth
    // test relies on.
    o->PolyPoints.shrink_to_fit();
    return true;
}

bool TVantrelVect::InsertPolylineVertex(int32_t hobj, int32_t segment, int32_t x, int32_t y) {
    TQXVObject* o = GetObjectRecord(hobj);
    // segment < count keeps the insert position segment+1 at most the end of the points.
    if (!o || o->Kind != okPolyline || segment < 0 || segment >= o->PolyPointCount()) return false;
    const plat::TPoint first = o->PolyPoints[static_cast<size_t>(segment)];
    double sx = 1.0, sy = 1.0;
    GetPolylineScale(*o, sx, sy);
    // Back from bitmap pixels into the stored point space; a flat axis keeps the segment's start.
    const int32_t px = sx != 0.0 ? ViewRound((double(x) + o->PolyBounds.Left * sx - o->Left) / sx) : first.X;
    const int32_t py = sy != 0.0 ? ViewRound((double(y) + o->PolyBounds.Top * sy - o->Top) / sy) : first.Y;
    // Grow the block the way points are appended; a loaded block has no spare room.
    if (o->PolyPoints.size() == o->PolyPoints.capacity()) o->PolyPoints.reserve(2 * (o->PolyPoints.size() + 1));
    o->PolyPoints.insert(o->PolyPoints.begin() + segment + 1, plat::TPoint{px, py});
    return true;
}

}  // namespace imaging
