// TVantrelView: mouse interaction (the tool set, press, move and release, automatic scrolling).
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_draw.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "imaging/views/view_math.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace imaging {

using plat::TPoint;
using plat::TShiftState;

namespace {

// Cursor ids the tools switch between; MouseMove compares the shown cursor against crViewCross and
// crViewCross2 to pick their Plus variants while Shift adds.
constexpr plat::TCursor crViewCross = 1785, crViewCrossPlus = 1791, crViewCross2 = 1793, crViewCross2Plus = 1794;
constexpr plat::TCursor crViewHand = 1782, crViewMove = 1790;

// Grips 1 to 8 map in pairs (1 and 3, 2 and 4, 5 and 6, 7 and 8) onto four cursors; any other
// value, such as 0 or the rotation-centre grip 9, falls back to crViewCross.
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

// When any of these bits is in the tool set, MouseMove's hover path shows selection cursors;
// otherwise it hands hovering to LayerHover.
constexpr TQXMouseInteract kSelectionTools = miSelect | miSelectPolygon | miSelectCircle | miSelectMagicWand | miSelectLasso;

}  // namespace

// ---- view services used by the mouse tools ----------------------------------------------------

TPoint TVantrelView::SelViewOrigin() { return TPoint{ViewX(), ViewY()}; }
// AutoScrollToCursor reads the origin back after this call and treats an unchanged origin as the
// end of scrolling.
void TVantrelView::SelSetViewOrigin(int X, int Y) { SetViewXY(X, Y); }
bool TVantrelView::SelIsScrollable() { return IsScrollable(); }

// A zoom click: the next step in or out (the handlers may change it), then a zoom that keeps
// the clicked pixel under the mouse.
void TVantrelView::SelZoomClick(plat::TMouseButton Button, int X, int Y)
{
    // An empty view or a middle or other button does nothing; the left button steps in and the
    // right button steps out.
    if (IsEmpty() || (Button != plat::mbLeft && Button != plat::mbRight)) return;
    double n;
    if (Button == plat::mbLeft) {
        n = NextZoomIn(Zoom());
        if (OnZoomIn) OnZoomIn(this, n);
    } else {
        n = NextZoomOut(Zoom());
        if (OnZoomOut) OnZoomOut(this, n);
    }
    // When the step, after the handlers, equals the current zoom, nothing is zoomed or moved.
    if (n != Zoom()) ZoomAt(X, Y, false, n);
}

void TVantrelView::SelZoomToSelection() { ZoomToSelection(FZoomBoxBothAxes, true); }
void TVantrelView::SelPushSelection() { PushSelection(); }
void TVantrelView::SelPopSelection() { PopSelection(true, 0); }

// Pending layer rotations are applied (or, for the rotation tool, prepared) on every layer.
void TVantrelView::SelApplyLayerRotations(bool Prepare)
{
    if (Prepare)
        PrepareLayerRotation(-1);
    else
        ApplyLayerRotations(-1);
}

// The image area in client pixels: ImageLeft .. ImageLeft + VisibleWidth (likewise down).
plat::TRect TVantrelView::SelImageArea()
{
    // Right and Bottom are one past the last visible pixel, so AutoScrollToCursor treats Right - 1
    // and Bottom - 1 as the last column and row.
    return plat::TRect{ImageLeft(), ImageTop(), ImageLeft() + VisibleWidth(), ImageTop() + VisibleHeight()};
}

// Where the current layer was last drawn, or before any draw where the mapping puts it
// (right and bottom inclusive).
plat::TRect TVantrelView::SelLayerClientRect()
{
    // The stored ClientRect is used only when it has positive width and height; a zero or inverted
    // rectangle falls back to mapping the image corners.
    if (TQXLayer* l = GetCurrentLayer()) {
        const plat::TRect& r = l->ClientRect;
        if (r.Right > r.Left && r.Bottom > r.Top) return r;
    }
    const TPoint tl = SelLayerToClient(0, 0);
    const TPoint br = SelLayerToClient(SelImageWidth(), SelImageHeight());
    // The far corner maps one past the last pixel, so 1 is subtracted to make Right and Bottom
    // inclusive.
    return plat::TRect{tl.X, tl.Y, br.X - 1, br.Y - 1};
}

// The press point limited to the current layer's client rectangle (its right and bottom edge
// included one past).
TPoint TVantrelView::SelLimitToLayer(int X, int Y)
{
    const plat::TRect r = SelLayerClientRect();
    // The upper bound is Right + 1, so a point one past the layer's last pixel is kept. The max
    // keeps that bound at least Left, as std::clamp requires. Example: for r = {10, 10, 109, 59},
    // X = 200 becomes 110 and X = 0 becomes 10.
    return TPoint{std::clamp(X, r.Left, std::max(r.Left, r.Right + 1)), std::clamp(Y, r.Top, std::max(r.Top, r.Bottom + 1))};
}

// FForceSquare makes every Alt-driven constraint act as if Alt were held.
bool TVantrelView::SelAltHeld(TShiftState Shift) const { return (Shift & plat::ssAlt) || FForceSquare; }

// ---- the tool set ---------------------------------------------------------------------------

void TVantrelView::SetMouseInteract(TQXMouseInteract Value)
{
    // Choosing the same tool set again does nothing, so a polygon being built survives it.
    if (Value == FMouseInteract) return;
    // Leaving the polygon tool while a polygon is being built drops its last point, clears the
    // mask and rebuilds it, and ends the building state before the tools change.
    if (FPolygonBuilding && (FMouseInteract & miSelectPolygon) && FSel) {
        DropLastPoint(FSel);
        SelEnsureMaskSize();
        FSelectionMask->Clear();
        RebuildSelectionMask();
        FPolygonBuilding = false;
        Invalidate();
    }
    // The new set is first reduced against the old one; the rotation step below and the stored
    // value both use the reduced set.
    Value = ReduceMouseInteract(FMouseInteract, Value);
    // Rotations are prepared when the new set has the rotation tool and applied otherwise, before
    // FMouseInteract changes.
    SelApplyLayerRotations((Value & miRotateLayers) != 0);
    FMouseInteract = Value;
}

// Scrolling the origin by +DX makes a fixed image point appear DX pixels further left in client
// coordinates, so every stored drag point is shifted back by the same amount. Example: after
// scrolling right by 5, a rubber point at x 120 becomes 115.
void TVantrelView::OffsetDragPoints(int DX, int DY)
{
    FRubberPoint.X -= DX, FRubberPoint.Y -= DY;
    FLastPoint.X -= DX, FLastPoint.Y -= DY;
    FLastRawPoint.X -= DX, FLastRawPoint.Y -= DY;
}

// Needs a window handle because the cursor position is converted with ScreenToClient; without one
// nothing scrolls and the result is false. FAutoScrolling is set only while the loop runs.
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
        // The overshoot is negative left of the area, positive past the last column and zero
        // inside. Example: with a.Left = 20 and the cursor at x 12, dx = -8, so the origin is
        // asked to move 8 pixels left.
        const int dx = p.X < a.Left ? p.X - a.Left : (p.X > a.Right - 1 ? p.X - (a.Right - 1) : 0);
        const int dy = p.Y < a.Top ? p.Y - a.Top : (p.Y > a.Bottom - 1 ? p.Y - (a.Bottom - 1) : 0);
        if (dx == 0 && dy == 0) break;
        const TPoint before = SelViewOrigin();
        SelSetViewOrigin(before.X + dx, before.Y + dy);
        const TPoint after = SelViewOrigin();
        // At a scroll limit the origin stops changing, which ends the loop even though the cursor
        // is still outside.
        if (after.X == before.X && after.Y == before.Y) break;
        scrolled = true;
        // The anchors follow the origin by the distance it really moved, which can be less than
        // the requested overshoot near a limit.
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
    // Scrolling first shifts FAnchor, so the anchor read next is already in the scrolled client
    // coordinates.
    AutoScrollToCursor();
    int ax = FAnchor.X, ay = FAnchor.Y;
    // An aspect ratio of 0 selects fixed size: a rectangle of FFixedWidth by FFixedHeight image
    // pixels centred on the mouse. Example: FFixedWidth 100 at scale 0.5 gives hx = 25, so at X =
    // 200 the rectangle spans 175 to 224.
    if (FAspectRatio == 0) {
        const int hx = ViewRound(FFixedWidth * SelScaleX()) / 2;
        const int hy = ViewRound(FFixedHeight * SelScaleY()) / 2;
        ax = X - hx, ay = Y - hy;
        X = X + hx - 1, Y = Y + hy - 1;
    }
    const bool square = SelAltHeld(FSelShift);
    // A selection that is not sizeable is kept inside the image.
    const bool keepInside = !(FSelectionOptions & qxsoSizeable);
    // With Shift adding, the sub-polygon this drag added since the press is removed before
    // redrawing, so each move replaces it instead of piling up rectangles.
    if ((FSelShift & plat::ssShift) && FShiftAdds) {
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
    // The selection record is created on first use with the view's colours and the sizeable and
    // animated options.
    if (!FSel) FSel = NewSelectionRecord(FSelColor1, FSelColor2, FSelectionOptions & qxsoSizeable,
                                         FSelectionOptions & qxsoAnimated);
    int ax = FAnchor.X, ay = FAnchor.Y;
    // In fixed-size mode the mouse becomes the centre and the half sizes become the radii.
    // Example: hx = 25 and X = 200 give a centre at 200 and a horizontal radius of 25 client
    // pixels.
    if (FAspectRatio == 0) {
        const int hx = ViewRound(FFixedWidth * SelScaleX()) / 2;
        const int hy = ViewRound(FFixedHeight * SelScaleY()) / 2;
        ax = X, ay = Y;
        X += hx, Y += hy;
    }
    // As with rectangles, Shift replaces only this drag's sub-polygon; otherwise the whole polygon
    // is cleared first.
    if ((FSelShift & plat::ssShift) && FShiftAdds) {
        if (FSel->Count != FPointCountAtPress) RemoveLastSubPolygon(FSel);
        StartSubPolygon(FSel);
    } else {
        ClearPolygon(FSel);
    }
    int rx, ry;
    // Alt with an aspect ratio of -1 makes a circle from the larger distance; a positive ratio
    // derives ry from rx. Example: rx = 40 and ratio 0.5 give ry = 20.
    if (SelAltHeld(FSelShift) && FAspectRatio == -1.0) {
        rx = ry = std::max(std::abs(ax - X), std::abs(ay - Y));
    } else if (FAspectRatio > 0) {
        rx = std::max(std::abs(ax - X), std::abs(ay - Y));
        ry = ViewRound(rx * FAspectRatio);
    } else {
        rx = std::abs(ax - X);
        ry = std::abs(ay - Y);
    }
    // Client radii are divided by the scale to get layer pixels. Example: at scale 2, rx = 41
    // gives Rx = 20.
    const int Rx = ViewTrunc(rx / SelScaleX()), Ry = ViewTrunc(ry / SelScaleY());
    const TPoint c = SelClientToLayer(ax, ay);
    for (const TPoint& p : EllipseSelectionPoints(c.X, c.Y, Rx, Ry, SelImageWidth(), SelImageHeight()))
        AppendPoint(FSel, p.X, p.Y);
    DrawSelection(nullptr, true);
    DoSelectionChanging();
}

// ---- layer gestures ---------------------------------------------------------------------------

namespace {

// Each byte is widened to one UTF-16 unit, which holds for the ASCII digits and letters the hints
// here are built from.
plat::WideString Utf16(const std::string& s) { return plat::WideString(s.begin(), s.end()); }

// The rotation cursor by the quadrant of the point around the rotation centre; on an axis none.
plat::TCursor RotationCursor(int x, int y, int cx, int cy)
{
    // On either axis through the centre no quadrant applies and 0 is returned, so LayerHover
    // leaves the cursor as it is.
    if (x < cx && y < cy) return 1814;
    if (x < cx && y > cy) return 1811;
    if (x > cx && y < cy) return 1812;
    if (x > cx && y > cy) return 1813;
    return 0;
}

}  // namespace

// A press with a layer tool; true when it started a layer gesture.
bool TVantrelView::LayerPress(int X, int Y)
{
    // Both flags are reset on every press; LayerDrag uses them to save undo once and to capture
    // the aspect ratio on the first move.
    FLayerChanged = false;
    FLayerFirstMove = true;
    TQXLayer* cur = GetCurrentLayer();
    if (FMouseInteract & miResizeLayers) {
        // Only grips 1 to 8 resize; any other value, such as the rotation-centre grip 9, leaves no
        // resize grip.
        const int g = GetLayerGripAt(X, Y);
        FLayerGrip = static_cast<uint8_t>(g >= 1 && g <= 8 ? g : 0);
    }
    if (FLayerGrip != 0 && cur) {
        // Rotations are applied before resizing, and the press rectangle and rotated frame are
        // recorded for ResizeLayerByGrip to measure from.
        ApplyLayerRotations(-1);
        FLayerPressRect = cur->ClientRect;
        for (int i = 0; i < 4; ++i) FLayerPressFrame[i] = cur->RotatedFrame[i];
        DoLayerNotify(CurrentLayerIndex(), qxlBeginResizing);
        return true;
    }
    // Without the move or rotate tool a press off a grip starts no gesture.
    if (!(FMouseInteract & (miMoveLayers | miRotateLayers))) return false;
    // Grip 9 drags the rotation centre, and a press outside the current layer rotates it; any
    // other press moves the layer found under the point and makes it current.
    if ((FMouseInteract & miRotateLayers) && cur && GetLayerGripAt(X, Y) == 9) {
        FLayerCenterDrag = CurrentLayerIndex();
    } else if ((FMouseInteract & miRotateLayers) && cur && !IsPointInLayer(X, Y, CurrentLayerIndex())) {
        FLayerRotating = CurrentLayerIndex();
        FRotationAccum = cur->Rotation();
    } else {
        FLayerMoving = FindLayerAt(X, Y, true);
        if (FLayerMoving >= 0) {
            SetCurrentLayer(FLayerMoving);
            DoLayerNotify(FLayerMoving, qxlSelected);
            DoLayerNotify(FLayerMoving, qxlBeginMoving);
            // Locked layers get no move cursor, and LayerDrag ignores them as well.
            if (!GetLayer(FLayerMoving)->Locked) SelSetTempCursor(crViewMove);
        }
    }
    // True once the move or rotate tool is active, even when no layer lies under the press.
    return true;
}

void TVantrelView::LayerDrag(TShiftState Shift, int X, int Y)
{
    // Exactly one gesture is active; the layer index is taken in the order move, rotate, centre
    // drag, resize.
    const int index = FLayerMoving >= 0 ? FLayerMoving
                      : FLayerRotating >= 0 ? FLayerRotating
                      : FLayerCenterDrag >= 0 ? FLayerCenterDrag
                      : FLayerGrip != 0 ? CurrentLayerIndex() : -1;
    if (index < 0 || index >= GetLayerCount()) return;
    TQXLayer* layer = GetLayer(index);
    if (layer->Locked) return;
    // Undo is saved at most once per gesture, on its first drag over an unlocked layer.
    if (!FLayerChanged) {
        if (FSaveUndoOnLayerDrags) GetProc()->SaveUndo(qxuLayer);
        FLayerChanged = true;
    }
    const int bx = ClientToBitmapX(X), by = ClientToBitmapY(Y);
    // Deltas are measured in bitmap pixels from the previous raw mouse point, which MouseDown sets
    // and MouseMove updates after each call.
    const int lbx = ClientToBitmapX(FLastRawPoint.X), lby = ClientToBitmapY(FLastRawPoint.Y);
    if (FLayerMoving >= 0) {
        AutoScrollToCursor();
        layer->PosX += bx - lbx;
        layer->PosY += by - lby;
        // FLayerMoved is set once the position is off 0,0 and stays set until release, where it
        // decides whether a moved notification is sent.
        if (layer->PosX != 0 || layer->PosY != 0) FLayerMoved = true;
        ShowHintText(Utf16("X=" + std::to_string(layer->PosX) + " Y=" + std::to_string(layer->PosY)), X,
                     Utf16("X=000 Y=000"), Y);
        // The cached masked alpha is discarded after each change of position, centre, rotation or
        // size.
        layer->MaskedAlphaCache.reset();
        Update();
        DoLayerNotify(index, qxlMoving);
    } else if (FLayerCenterDrag >= 0) {
        const int bw = layer->Bitmap ? layer->Bitmap->GetWidth() : 0;
        const int bh = layer->Bitmap ? layer->Bitmap->GetHeight() : 0;
        if (bw > 0 && bh > 0) {
            const int lx = layer->ClientToLayerX(X), ly = layer->ClientToLayerY(Y);
            // The centre is stored as a fraction of the bitmap size. Example: lx = 50 on a
            // 200-pixel-wide bitmap gives 0.25.
            layer->RotationCenterX = static_cast<double>(lx) / bw;
            layer->RotationCenterY = static_cast<double>(ly) / bh;
            ShowHintText(Utf16("X=" + std::to_string(lx) + " Y=" + std::to_string(ly)), X, Utf16("X=000 Y=000"), Y);
        }
        layer->MaskedAlphaCache.reset();
        Update();
    } else if (FLayerRotating >= 0) {
        // A quarter of a unit per bitmap pixel of travel, with signs flipped by which side of the
        // centre the mouse is on, so circling the centre keeps adding in one direction. Example:
        // right of the centre, moving down 8 gives b = 2, negated to -2.
        double a = (bx - lbx) / 4.0, b = (by - lby) / 4.0;
        const int bw = layer->Bitmap ? layer->Bitmap->GetWidth() : 0;
        const int bh = layer->Bitmap ? layer->Bitmap->GetHeight() : 0;
        const int cx = layer->LayerToClientX(ViewTrunc(layer->RotationCenterX * bw));
        const int cy = layer->LayerToClientY(ViewTrunc(layer->RotationCenterY * bh));
        if (cx < X) b = -b;
        if (Y < cy) a = -a;
        FRotationAccum += a + b;
        // The raw sum is kept in FRotationAccum and only the applied angle is snapped, so later
        // drags continue smoothly. Example with snap 15 and a sum of 37: the quotient 2.47 becomes
        // 2 and the layer gets 30.
        const int snap = FRotationSnap > 0 ? FRotationSnap : 1;
        layer->SetRotation((Shift & plat::ssShift) ? ViewTrunc(FRotationAccum / snap) * static_cast<double>(snap)
                                                   : FRotationAccum);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", layer->Rotation());  // a point as the decimal separator
        const plat::WideString hint = Utf16(buf) + u'\u00B0';
        ShowHintText(hint, X, Utf16("0000") + u'\u00B0', Y);
        layer->MaskedAlphaCache.reset();
        Update();
        DoLayerNotify(index, qxlRotating);
    } else if (FLayerGrip != 0) {
        if (FLayerFirstMove) {
            // The height-to-width ratio is taken once, on the first move of a resize; a width of 0
            // gives 1.0.
            const int w = layer->GetWidth(), h = layer->GetHeight();
            FLayerAspect = w > 0 ? static_cast<double>(h) / w : 1.0;
        }
        AutoScrollToCursor();
        ResizeLayerByGrip(X, Y, SelAltHeld(Shift));
        ShowHintText(Utf16(std::to_string(layer->GetWidth()) + " x " + std::to_string(layer->GetHeight())), X,
                     Utf16("0000 x 0000"), Y);
        layer->MaskedAlphaCache.reset();
        Update();
        DoLayerNotify(index, qxlResizing);
    }
    FLayerFirstMove = false;
}

void TVantrelView::LayerRelease(bool NotMoved, int X, int Y)
{
    // Each gesture sends its finishing notification only when something changed.
    if (FLayerMoving >= 0) {
        SelRestoreCursor();
        if (FLayerMoved) DoLayerNotify(FLayerMoving, qxlMoved);
        Invalidate();
    } else if (FLayerRotating >= 0) {
        if (FLayerChanged) DoLayerNotify(FLayerRotating, qxlRotated);
        Invalidate();
    }
    // A rotation-tool click without movement selects the layer under it, unless the press was on
    // the rotation centre.
    if ((FMouseInteract & miRotateLayers) && NotMoved && FLayerCenterDrag < 0) {
        const int idx = FindLayerAt(X, Y, true);
        if (idx >= 0 && idx != CurrentLayerIndex()) {
            SetCurrentLayer(idx);
            DoLayerNotify(idx, qxlSelected);
        }
    }
    if (FLayerGrip != 0) {
        if (FLayerChanged) DoLayerNotify(CurrentLayerIndex(), qxlResized);
        Update();
    }
    // All gesture state is reset, so the next press starts with no active gesture.
    FLayerMoving = FLayerRotating = FLayerCenterDrag = -1;
    FLayerGrip = 0;
    FLayerMoved = FLayerChanged = false;
}

void TVantrelView::LayerHover(TShiftState, int X, int Y)
{
    TQXLayer* cur = GetCurrentLayer();
    // With the rotation tool, hovering inside the current layer, or with no layer, restores the
    // cursor; outside, the quadrant around the rotation centre picks the cursor.
    if (FMouseInteract & miRotateLayers) {
        if (!cur || IsPointInLayer(X, Y, CurrentLayerIndex())) {
            SelRestoreCursor();
            return;
        }
        const int bw = cur->Bitmap ? cur->Bitmap->GetWidth() : 0;
        const int bh = cur->Bitmap ? cur->Bitmap->GetHeight() : 0;
        const int cx = cur->LayerToClientX(ViewTrunc(cur->RotationCenterX * bw));
        const int cy = cur->LayerToClientY(ViewTrunc(cur->RotationCenterY * bh));
        if (const plat::TCursor c = RotationCursor(X, Y, cx, cy)) SelSetTempCursor(c);
        return;
    }
    if (!(FMouseInteract & (miResizeLayers | miMoveLayers))) return;
    int grip = 0;
    if ((FMouseInteract & miResizeLayers) && cur && !cur->Locked) {
        grip = GetLayerGripAt(X, Y);
        // Grip 9 is not a resize grip and is ignored here.
        if (grip > 8) grip = 0;
    }
    if (grip != 0) {
        SelSetTempCursor(GripCursor(grip));
        return;
    }
    // The move cursor shows only over an unlocked layer; elsewhere the cursor is restored.
    const int idx = (FMouseInteract & miMoveLayers) ? FindLayerAt(X, Y, true) : -1;
    if (idx >= 0 && !GetLayer(idx)->Locked)
        SelSetTempCursor(crViewMove);
    else
        SelRestoreCursor();
}

void TVantrelView::ResizeLayerByGrip(int X, int Y, bool KeepAspect)
{
    TQXLayer* layer = GetCurrentLayer();
    if (!layer || FLayerGrip == 0) return;
    int W = layer->GetWidth(), H = layer->GetHeight();
    int Px = layer->PosX, Py = layer->PosY;
    const plat::TRect& r = FLayerPressRect;
    int bx = ClientToBitmapX(X), by = ClientToBitmapY(Y);
    const int lastBx = ClientToBitmapX(FLastRawPoint.X), lastBy = ClientToBitmapY(FLastRawPoint.Y);
    int grip = FLayerGrip;
    bool held;
    // Mode 1 keeps the aspect ratio only when KeepAspect is set, mode 2 always, mode 3 only for
    // grips 1 to 4, and any other mode never.
    switch (FLayerAspectMode) {
        case 1: held = KeepAspect; break;
        case 2: held = true; break;
        case 3: held = grip <= 4; break;
        default: held = false; break;
    }
    const double aspect = FLayerAspect;
    // With the aspect held, one coordinate is derived from the other and the press rectangle, and
    // edge grips act as corners (5 as 4, 6 and 8 as 3, 7 as 1). Example for grip 3: r.Left 100,
    // r.Top 50, X 300 and aspect 0.5 take by from client y 150.
    if (held && aspect > 0) {
        switch (grip) {
            case 1: case 3: by = ClientToBitmapY(r.Top + ViewTrunc((X - r.Left) * aspect)); break;
            case 2: by = ClientToBitmapY(r.Top + ViewTrunc(aspect * (r.Right - X))); break;
            case 4: by = ClientToBitmapY(r.Bottom + ViewTrunc(aspect * (r.Left - X))); break;
            case 5: by = ClientToBitmapY(r.Bottom + ViewTrunc(aspect * (r.Left - X))); grip = 4; break;
            case 6: by = ClientToBitmapY(r.Top + ViewTrunc((X - r.Left) * aspect)); grip = 3; break;
            case 7: bx = ClientToBitmapX(r.Left + ViewTrunc((Y - r.Top) / aspect)); grip = 1; break;
            case 8: bx = ClientToBitmapX(r.Left + ViewTrunc((Y - r.Top) / aspect)); grip = 3; break;
            default: break;
        }
    }
    // Sizes stay at least 1; a position moves only while its size stays above 1.
    auto atLeast1 = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 1, INT32_MAX)); };
    // Grips 1, 2, 4 and 7 drag the left or top edge: the new size is the old far edge minus the
    // mouse. Grips 3 and 6, and the bottom of 4, measure from the press rectangle; 5 and 8 add the
    // step since the last move. Example for grip 1: Px 10, W 100 and bx 30 give W 80 and Px 30.
    switch (grip) {
        case 1:
            W = atLeast1(int64_t(Px) + W - bx);
            H = atLeast1(int64_t(Py) + H - by);
            // A size clamped to 1 keeps its position, so dragging an edge past the opposite one
            // does not move the collapsed layer.
            if (W > 1) Px = bx;
            if (H > 1) Py = by;
            break;
        case 2:
            W = atLeast1(int64_t(bx) - Px);
            H = atLeast1(int64_t(Py) + H - by);
            if (H > 1) Py = by;
            break;
        case 3:
            W = atLeast1(int64_t(bx) - ClientToBitmapX(r.Left));
            H = atLeast1(int64_t(by) - ClientToBitmapY(r.Top));
            break;
        case 4:
            W = atLeast1(int64_t(Px) + W - bx);
            H = atLeast1(int64_t(by) - ClientToBitmapY(r.Top));
            if (W > 1) Px = bx;
            break;
        case 5: {
            const int w = atLeast1(int64_t(W) + lastBx - bx);
            if (w > 1) Px += bx - lastBx;
            W = w;
            break;
        }
        case 6: W = atLeast1(int64_t(bx) - ClientToBitmapX(r.Left)); break;
        case 7:
            H = atLeast1(int64_t(Py) + H - by);
            if (H > 1) Py = by;
            break;
        case 8: H = atLeast1(int64_t(H) + by - lastBy); break;
        default: break;
    }
    layer->PosX = Px;
    layer->PosY = Py;
    layer->DisplayWidth = W;
    layer->DisplayHeight = H;
    // Without a held aspect, the ratio follows the new size, so a later held drag keeps this
    // shape; W is at least 1, so there is no division by zero.
    if (!held) FLayerAspect = static_cast<double>(H) / W;
}

// ---- press, move, release ---------------------------------------------------------------------

void TVantrelView::MouseDown(plat::TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseDown(Button, Shift, X, Y);
    // The view takes focus on any press when it has a parent and can be focused.
    if (Parent() && CanFocus()) SetFocus();
    // A right press while the left button is down is ignored, so it cannot interrupt a left drag.
    if (Button == plat::mbRight && ((Shift & plat::ssLeft) || FLeftHeld)) return;
    const bool accepted = Button == plat::mbLeft || (Button == plat::mbRight && (FMouseInteract & miZoom)) ||
                          (Button == plat::mbRight && (FSelectionOptions & qxsoRightButtonSelectLayers));
    if (!accepted) return;
    FButtonDown = true;
    if (Button == plat::mbLeft) FLeftHeld = true;
    FSelShift = Shift;
    // The gesture shows without the zoom filter; release brings it back.
    FSavedZoomFilter = FZoomFilter;
    // Outside the scroll tool, the zoom filter is turned off for the gesture when delayed
    // filtering is on; MouseUp restores the saved value only for a release that had its press.
    if (!(FMouseInteract & miScroll) && FDelayZoomFilter) FZoomFilter = rfNone;
    const TQXSelectionBase savedBase = FSelectionBase;
    // The selection calls below take client coordinates; the saved base is restored at the end.
    FSelectionBase = qxsbClientArea;

    const plat::TRect area = SelImageArea();
    // The image anchor is limited to the image area, one past its last pixel included; the tool
    // anchor is limited to the layer.
    FImageAnchor = TPoint{std::clamp(X, area.Left, std::max(area.Left, area.Right)),
                          std::clamp(Y, area.Top, std::max(area.Top, area.Bottom))};
    FAnchor = SelLimitToLayer(X, Y);
    FDownPoint = TPoint{X, Y};
    FLastPoint = FAnchor;
    FLastRawPoint = FDownPoint;
    FRubberPoint = FAnchor;
    FOriginAtPress = SelViewOrigin();
    // The point count at the press tells Shift-adding drags which sub-polygon is their own.
    FPointCountAtPress = FSel ? FSel->Count : 0;

    if (Button == plat::mbLeft) {
        const int x = FAnchor.X, y = FAnchor.Y;
        if (FMouseInteract & (miSelectPolygon | miSelectLasso)) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            // A negative inside state means the press is outside the selection, so a point is
            // added; inside, the press is left for moving the selection.
            FInsideState = InsideSelectionAt(x, y);
            if (FInsideState < 0) {
                int px = x, py = y;
                // With Alt, the new point's angle from the previous point is snapped, unless the
                // polygon is empty or its last entry separates sub-polygons.
                if (SelAltHeld(Shift) && FSel && FSel->Count > 0 && !FSel->LastIsSeparator()) {
                    const TPoint& lp = FSel->Points[FSel->Count - 1];
                    const TPoint lc = SelLayerToClient(lp.X, lp.Y);
                    SnapLineAngle(lc.X, lc.Y, px, py);
                }
                // The first point of a polygon starts a sub-polygon when Shift adds; otherwise it
                // replaces the selection.
                if (!FPolygonBuilding) {
                    if ((Shift & plat::ssShift) && FShiftAdds) {
                        if (FSel) StartSubPolygon(FSel);
                    } else {
                        Deselect();
                    }
                }
                AddSelectionPoint(px, py);
                FPolygonBuilding = true;
                FLasso = (FMouseInteract & miSelectLasso) != 0;
                DoSelectionChanging();
                // A double click ends a polygon; a lasso ends on release instead.
                if ((Shift & plat::ssDouble) && !FLasso) DblClickEndPolygon((Shift & plat::ssShift) != 0);
            }
        } else if (FMouseInteract & miSelect) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            // A grip takes precedence; the inside test runs only when no grip is under the mouse.
            FGripDrag = static_cast<uint8_t>(GripAtMouse(x, y, Shift));
            if (FGripDrag == 0) FInsideState = InsideSelectionAt(x, y);
            if (FGripDrag == 0 && FInsideState < 0) {
                FRectDrag = true;
                // In fixed-size mode the rectangle appears at once on the press.
                if (FAspectRatio == 0) UpdateRectSelection(x, y);
            }
            DoSelectionChanging();
            if (FGripDrag != 0 && FSel)
                FGripStartBox = TQXSelBox{FSel->BoxLeft, FSel->BoxTop, FSel->BoxRight, FSel->BoxBottom};
        } else if (FMouseInteract & miSelectZoom) {
            FRectDrag = true;
            DoSelectionChanging();
            // The current selection is pushed; on release the view zooms to the dragged rectangle
            // and pops it back.
            SelPushSelection();
        } else if (FMouseInteract & miSelectCircle) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            FInsideState = InsideSelectionAt(x, y);
            if (FInsideState < 0) {
                FEllipseDrag = true;
                FSelectionHidden = false;
                if (FSel) FSel->Shown = true;
                // In fixed-size mode the ellipse appears at once on the press.
                if (FAspectRatio == 0) BuildEllipseSelection(x, y);
            }
            DoSelectionChanging();
        } else if (FMouseInteract & miSelectMagicWand) {
            SelApplyLayerRotations(false);
            DoBeforeSelectionChange();
            // The magic wand only records whether the press was inside; the fill runs on release.
            FInsideState = InsideSelectionAt(x, y);
        } else if (FMouseInteract & (miMoveLayers | miResizeLayers | miRotateLayers)) {
            LayerPress(X, Y);
        }
        // The hand cursor shows only when the scroll tool is on and the view can scroll.
        if ((FMouseInteract & miScroll) && SelIsScrollable()) SelSetTempCursor(crViewHand);
    } else if (Button == plat::mbRight && (FSelectionOptions & qxsoRightButtonSelectLayers) &&
               (FMouseInteract & (miMoveLayers | miResizeLayers | miRotateLayers))) {
        // The right button reaches the layer tools only with qxsoRightButtonSelectLayers set.
        LayerPress(X, Y);
    }
    FSelectionBase = savedBase;
}

void TVantrelView::MouseMove(TShiftState Shift, int X, int Y)
{
    TQXView::MouseMove(Shift, X, Y);
    FSelShift = Shift;
    const TQXSelectionBase savedBase = FSelectionBase;
    FSelectionBase = qxsbClientArea;
    // Selection tools use the point limited to the layer; scrolling and layer drags use the raw
    // point.
    const TPoint pt = SelLimitToLayer(X, Y);
    const int x = pt.X, y = pt.Y;
    bool rubberSet = false;

    const bool captured = FButtonDown;
    if (captured) {
        if (FMouseInteract & miScroll) {
            // The origin is computed from the press each time, not added up, so rounding does not
            // build up. Example: rate 2 and 10 pixels right of the press put the origin 20 left of
            // where it was.
            SelSetViewOrigin(FOriginAtPress.X - ViewTrunc((X - FDownPoint.X) * FDragScrollRate),
                             FOriginAtPress.Y - ViewTrunc((Y - FDownPoint.Y) * FDragScrollRate));
        } else if (FGripDrag != 0) {
            AutoScrollToCursor();
            // The resize returns the grip to continue with, which replaces the stored one.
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
                // Each move appends a point clamped to the image, from 0 to its width and height.
                const TPoint p = SelClientToLayer(x, y);
                AppendPoint(FSel, std::clamp(p.X, 0, std::max(0, SelImageWidth())),
                            std::clamp(p.Y, 0, std::max(0, SelImageHeight())));
                DrawSelection(nullptr, true);
                DoSelectionChanging();
            } else if (FEllipseDrag) {
                BuildEllipseSelection(x, y);
            } else {
                // No drawing gesture is active, so the drag belongs to the layer tools.
                LayerDrag(Shift, X, Y);
            }
        } else if (FInsideState == 0) {
            if (FSelectionOptions & qxsoCanScroll) AutoScrollToCursor();
            const TPoint a = SelClientToLayer(x, y);
            const TPoint b = SelClientToLayer(FLastPoint.X, FLastPoint.Y);
            // The difference is computed in 64 bits and clamped, so far-apart points cannot
            // overflow an int.
            auto diff = [](int u, int v) {
                return static_cast<int>(std::clamp<int64_t>(int64_t(u) - v, INT32_MIN, INT32_MAX));
            };
            // MoveSelectionBy returns the inside state for the next move.
            FInsideState = MoveSelectionBy(FInsideState, diff(a.X, b.X), diff(a.Y, b.Y), FSelectionOptions & qxsoCutBorders);
            DoSelectionChanging();
        }
    } else if (!FPolygonBuilding || FLasso) {
        if (FMouseInteract & kSelectionTools) {
            const int grip = GripAtMouse(x, y, Shift);
            DoMouseInResizingGrip(grip);
            if (grip == 0) {
                const plat::TCursor shown = SelShownCursor();
                // Inside the selection the move cursor shows; with Shift adding, a cross gets its
                // Plus form; when Shift adds over any other cursor, the cursor is left alone.
                if (InsideSelectionAt(x, y) == 0)
                    SelSetTempCursor(crViewMove);
                else if ((Shift & plat::ssShift) && FShiftAdds && (shown == crViewCross || shown == crViewCross2))
                    SelSetTempCursor(shown == crViewCross ? crViewCrossPlus : crViewCross2Plus);
                else if (!((Shift & plat::ssShift) && FShiftAdds))
                    SelRestoreCursor();
            } else {
                SelSetTempCursor(GripCursor(grip));
            }
        } else {
            LayerHover(Shift, X, Y);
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

    // The follow-the-mouse scroll runs only without a button and only when the raw point really
    // moved.
    if ((FMouseInteract & miMovingScroll) && !captured && (X != FLastRawPoint.X || Y != FLastRawPoint.Y)) {
        // The view follows the mouse: its position across the usable area picks the origin.
        int mx = 0, my = 0;
        GetMaxViewXY(mx, my);
        const int uw = GetUsableWidth(), uh = GetUsableHeight();
        if (uw > 0 && uh > 0) {
            const int px = std::clamp(x, 0, uw - 1), py = std::clamp(y, 0, uh - 1);
            // The mouse fraction across the usable area picks the origin. Example: width 1000, x
            // 500 and mx 400 give (0.5 - 0.02) * 1.05 * 400 = 201.6, so 201.
            SmoothScrollTo(ViewTrunc((static_cast<double>(px) / uw - 0.02) * 1.05 * mx),
                           ViewTrunc((static_cast<double>(py) / uh - 0.02) * 1.05 * my));
        }
    }

    if (FSelectionMask && FHasSelection) {
        const TPoint p = SelClientToLayer(x, y);
        // DoMouseInSel fires on every move over a pixel the selection mask covers.
        if (FSelectionMask->IsPointInside(p.X, p.Y)) DoMouseInSel();
    }
    FLastPoint = pt;
    // The rubber point keeps the snapped value when the polygon branch set it.
    if (!rubberSet) FRubberPoint = pt;
    FLastRawPoint = TPoint{X, Y};
    FSelectionBase = savedBase;
}

void TVantrelView::MouseUp(plat::TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseUp(Button, Shift, X, Y);
    // Any hint shown during a drag is cleared with empty strings.
    ShowHintText(plat::WideString(), 0, plat::WideString(), 0);
    FSelShift = Shift;
    const bool hadButton = FButtonDown;
    if (Button == plat::mbLeft) FLeftHeld = false;
    // The button stays down while the left one is still held, as when only the right button is
    // released.
    FButtonDown = FLeftHeld;
    const TQXSelectionBase savedBase = FSelectionBase;
    FSelectionBase = qxsbClientArea;
    const TPoint pt = SelLimitToLayer(X, Y);
    const bool left = Button == plat::mbLeft;
    // Both tests compare against the anchor: rawNotMoved uses the raw release point, notMoved the
    // point limited to the layer.
    const bool rawNotMoved = X == FAnchor.X && Y == FAnchor.Y;
    const bool notMoved = pt.X == FAnchor.X && pt.Y == FAnchor.Y;
    const bool addShift = (Shift & plat::ssShift) && FShiftAdds;
    bool changed = false;

    // A release without its press only checks for a zoom click.
    if (!hadButton) {
        // A release without its press: only the zoom click test applies.
        if ((FMouseInteract & miZoom) && rawNotMoved) SelZoomClick(Button, X, Y);
    } else if ((FMouseInteract & miZoom) && rawNotMoved && (left || Button == plat::mbRight)) {
        if (left && (FMouseInteract & miScroll)) SelRestoreCursor();
        SelZoomClick(Button, X, Y);
        FPolygonBuilding = false;
    } else if (left && (FMouseInteract & miScroll) && SelIsScrollable()) {
        // The final scroll position uses the same formula as MouseMove.
        SelSetViewOrigin(FOriginAtPress.X - ViewTrunc((X - FDownPoint.X) * FDragScrollRate),
                         FOriginAtPress.Y - ViewTrunc((Y - FDownPoint.Y) * FDragScrollRate));
        SelRestoreCursor();
    } else if (left && (FMouseInteract & miSelectZoom)) {
        SelZoomToSelection();
        FRectDrag = false;
        SelPopSelection();
    } else if (left && (FMouseInteract & miSelect)) {
        // A moved release, a grip drag or a selection move finishes the change; Shift adding keeps
        // the existing mask when it is rebuilt.
        if (!notMoved || FGripDrag != 0 || FInsideState == 0) {
            if (FRectDrag || FGripDrag != 0) {
                SelEnsureMaskSize();
                if (!addShift) FSelectionMask->Clear();
                RebuildSelectionMask();
            }
            FRectDrag = false;
            FGripDrag = 0;
            changed = true;
            // A navigator repaints fully; other views update the selection only.
            if (IsNavigator())
                Invalidate();
            else
                SelUpdate(3);
        } else if (FHasSelection) {
            Deselect();
            changed = true;
        }
    } else if (left && (FMouseInteract & miSelectCircle)) {
        // A click without movement outside the selection deselects, except in fixed-size mode,
        // where the press already placed an ellipse.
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
            // A polygon release does not end the polygon; it counts as a change only when the
            // selection was moved.
            if (FInsideState == 0) changed = true;
            SelUpdate(3);
        } else if (left && (FMouseInteract & miSelectMagicWand)) {
            // The wand fills only when released outside the selection, with an hourglass cursor
            // while it works.
            if (FInsideState != 0) {
                SelSetTempCursor(plat::crHourGlass);
                MagicWandSelect(pt.X, pt.Y, addShift);
                SelRestoreCursor();
            }
            changed = true;
            SelUpdate(3);
        }
    } else if (left && (FMouseInteract & miSelectLasso)) {
        // A lasso click without movement outside the selection deselects; otherwise the traced
        // outline becomes the mask.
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
        // A moved rectangle always rebuilds the mask from scratch.
        if (FRectMoved) {
            SelEnsureMaskSize();
            FSelectionMask->Clear();
            RebuildSelectionMask();
        }
        // Layer gestures finish on every release that had its press; the selection change event
        // fires only for left releases that changed it.
        LayerRelease(rawNotMoved, X, Y);
        FRectDrag = FEllipseDrag = FRectMoved = false;
        FGripDrag = 0;
        FInsideState = -1;
        if (changed) DoSelectionChange();
    } else if (!left && hadButton) {
        LayerRelease(rawNotMoved, X, Y);
    }
    // With qxsoRightButtonTerminatePolySelect, a non-left release ends a polygon being built,
    // Shift passed on to it.
    if (!left && (FSelectionOptions & qxsoRightButtonTerminatePolySelect) && FPolygonBuilding)
        EndPolygonSelection((Shift & plat::ssShift) != 0, false);
    // The zoom filter comes back only for a release that had its press, matching where MouseDown
    // saved it.
    if (hadButton) FZoomFilter = FSavedZoomFilter;
    FSelectionBase = savedBase;
}

}  // namespace imaging
