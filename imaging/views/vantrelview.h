// TVantrelView: the zoomable single-image control with layers, selections and mouse tools.
//
// The class is large; its members are grouped by concern, and each group's code lives in its own
// file: vantrelview.cpp (construction, properties, zoom and viewport), vantrelview_paint.cpp
// (scroll bars, wheel, updating and painting), vantrelview_selection.cpp, vantrelview_mouse.cpp,
// vantrelview_layers.cpp (layers and the layer stream), vantrelview_render.cpp (rendering and
// background) and vantrelview_services.cpp (I/O and processing objects, events, navigator).
#pragma once

#include "imaging/core/qxmask.h"
#include "imaging/views/qxselection.h"
#include "imaging/views/qxview.h"
#include "platform/timers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace imaging {

class TVantrelView : public TQXView {
public:
    explicit TVantrelView(plat::TComponent* AOwner);
    ~TVantrelView() override;

    // ---- construction, properties, zoom and viewport -------------------------------------

    TQXBitmap* GetAlphaChannel() override;
    bool HasAlphaChannel() override;
    void RemoveAlphaChannel(bool Merge) override;

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    void LockPaint() override;
    int UnlockPaint() override;
    int ReleasePaintLock() override;

    // ---- selection ------------------------------------------------------------------------

    // Rectangle selection; Operation 0 replaces, 1 adds a sub-polygon. Coordinates are client
    // pixels with SelectionBase qxsbClientArea, else bitmap pixels.
    virtual void Select(int X1, int Y1, int X2, int Y2, uint8_t Operation = 0);
    virtual void AddSelectionPoint(int X, int Y);
    void Deselect();
    void EndPolygonSelection(bool AddMode, bool DropLast);
    // A double click's second press added a duplicate point: end the polygon without it.
    void DblClickEndPolygon(bool Shift);
    void MoveSelection(int DX, int DY);
    void MagicWandSelect(int X, int Y, bool Add);
    // The current record's points (separators included) and their count.
    plat::TPoint* GetSelectionPolygon();
    int GetSelectionPointCount() const;
    // Bounding box in bitmap pixels, right and bottom inclusive.
    int GetSelectionLeft() const;
    int GetSelectionTop() const;
    int GetSelectionRight() const;
    int GetSelectionBottom() const;
    // Fills the mask from the current record; an empty result means no selection.
    virtual void RebuildSelectionMask();
    // Draws every shown record on the window; Source is the animation timer when it ticks.
    void DrawSelection(plat::TObject* Source, bool NotFromPaint);
    virtual void DrawDivisionGrid(int X1, int Y1, int X2, int Y2);
    void ShowSelection();
    // The animation timer's handler (advances the dashes, runs the delayed redraws).
    void SelectionTimerTick(plat::TObject* Sender);

    bool Selected() const { return FHasSelection; }
    TQXMask* SelectionMask() { return FSelectionMask.get(); }
    TQXSelectionRecord* CurrentSelectionRecord() { return FSel; }
    TQXSelectionOptions SelectionOptions() const { return FSelectionOptions; }
    void SetSelectionOptions(TQXSelectionOptions Value);
    // The user's value; the mouse handlers work in client pixels meanwhile.
    TQXSelectionBase SelectionBase() const { return FUserSelectionBase; }
    void SetSelectionBase(TQXSelectionBase Value);
    double SelectionAspectRatio() const { return FAspectRatio; }
    void SetSelectionAspectRatio(double Value);
    void SetSelectionFixedSize(int Width, int Height);
    plat::TColor SelectionColor1() const { return FSelColor1; }
    plat::TColor SelectionColor2() const { return FSelColor2; }
    void SetSelectionColor1(plat::TColor Value);
    void SetSelectionColor2(plat::TColor Value);
    bool ShiftAddsSelection() const { return FShiftAdds; }
    void SetShiftAddsSelection(bool Value) { FShiftAdds = Value; }
    bool ForceSquare() const { return FForceSquare; }
    void SetForceSquare(bool Value) { FForceSquare = Value; }
    int DivisionCount() const { return FDivisionCount; }
    void SetDivisionCount(int Value) { FDivisionCount = Value; }
    // Magic wand: tolerance, mode (0 outline, 1 connected fill, 2 every similar colour), grow.
    void SetMagicWand(int Tolerance, uint8_t Mode, bool Grow);
    plat::TTimer* SelectionTimer() { return FSelTimer.get(); }
    // Grip 1..8 under a client point, 0 none (GripAtMouse answers 0 while Shift is held).
    int GetGripAt(int X, int Y);

    plat::TNotifyEvent OnBeforeSelectionChange;
    plat::TNotifyEvent OnSelectionChanging;
    plat::TNotifyEvent OnSelectionChange;
    plat::TNotifyEvent OnMouseInSel;
    std::function<void(plat::TObject* Sender, int Grip)> OnMouseInResizingGrip;
    std::function<void(plat::TObject* Sender, int Polygon, int Point, plat::TCanvas* Canvas, int X, int Y)> OnDrawPolygon;

    // ---- mouse interaction ----------------------------------------------------------------

    TQXMouseInteract MouseInteract() const { return FMouseInteract; }
    virtual void SetMouseInteract(TQXMouseInteract Value);
    // Scrolls while the cursor is outside the image area during a drag; True when it scrolled.
    bool AutoScrollToCursor();
    // Moves the rubber point, the last point and the last raw point back by (DX, DY).
    virtual void OffsetDragPoints(int DX, int DY);
    double DragScrollRate() const { return FDragScrollRate; }
    void SetDragScrollRate(double Value) { FDragScrollRate = Value; }
    bool ZoomBoxBothAxes() const { return FZoomBoxBothAxes; }
    void SetZoomBoxBothAxes(bool Value) { FZoomBoxBothAxes = Value; }

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------

protected:
    // ---- construction, properties, zoom and viewport -------------------------------------

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    // ---- selection ------------------------------------------------------------------------

    void SelectRect(int X1, int Y1, int X2, int Y2, uint8_t Operation, bool Square, bool KeepInside);
    void AppendPoint(TQXSelectionRecord* Rec, int X, int Y);
    void AppendSeparator(TQXSelectionRecord* Rec);
    void ClearPolygon(TQXSelectionRecord* Rec);
    void DropLastPoint(TQXSelectionRecord* Rec);
    void RemoveLastSubPolygon(TQXSelectionRecord* Rec);
    void StartSubPolygon(TQXSelectionRecord* Rec);
    void OffsetPolygon(TQXSelectionRecord* Rec, int DX, int DY, bool CutBorders, int Width, int Height);
    TQXSelectionRecord* NewSelectionRecord(plat::TColor Color1, plat::TColor Color2, bool Sizeable, bool Animated);
    int MoveSelectionBy(int State, int DX, int DY, bool CutBorders);
    // Returns the grip to use for the next move.
    int ResizeSelectionByGrip(int Grip, int X, int Y, bool KeepAspect);
    void BuildEllipseSelection(int X, int Y);
    void UpdateRectSelection(int X, int Y);
    int GripAtMouse(int X, int Y, plat::TShiftState Shift);
    // 0 when the client point is over a moveable selection, else -1.
    int InsideSelectionAt(int X, int Y);
    void DrawPolygonRubberLine();
    void PlotOutlinePoint(TQXSelectionRecord* Rec, int X, int Y);
    bool GestureRunning() const;
    // Selection events fire with the user's SelectionBase in force.
    void SwapSelectionBase();
    void DoSelectionChanging();
    void DoBeforeSelectionChange();
    void DoSelectionChange();
    void DoMouseInSel();
    void DoMouseInResizingGrip(int Grip);

    // ---- mouse interaction ----------------------------------------------------------------

    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) override;
    void MouseMove(plat::TShiftState Shift, int X, int Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y) override;

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------

private:
    // ---- construction, properties, zoom and viewport -------------------------------------

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    int FPaintLock = 0;

    // ---- selection ------------------------------------------------------------------------

    // View services the selection code reaches through one place each: the conversion of a
    // client point through the current layer, the image extent, the mapping and repainting.
    plat::TPoint SelClientToLayer(int X, int Y);
    plat::TPoint SelLayerToClient(int X, int Y);
    int SelImageWidth();
    int SelImageHeight();
    double SelScaleX();
    double SelScaleY();
    void SelPaint();
    void SelUpdate(int Reason);
    void SelInvalidateBackBuffer();
    bool SelPaintLocked() const;
    bool SelHasParentWindow();
    void SelSetTempCursor(plat::TCursor Cursor);
    void SelRestoreCursor();
    plat::TCursor SelShownCursor();
    void SelEnsureMaskSize();

    std::vector<std::unique_ptr<TQXSelectionRecord>> FSelections;
    TQXSelectionRecord* FSel = nullptr;
    std::unique_ptr<TQXMask> FSelectionMask;
    std::unique_ptr<plat::TBitmap> FSelPixelBitmap;
    std::unique_ptr<plat::TTimer> FSelTimer;
    bool FHasSelection = false;
    bool FSelectionHidden = false;
    bool FPolygonBuilding = false;
    bool FLasso = false;
    bool FRectDrag = false;
    bool FEllipseDrag = false;
    uint8_t FGripDrag = 0;
    int FInsideState = -1;
    bool FRectMoved = false;
    int FMaskBitDepth = 1;
    int FMaskValue = 1;
    TQXSelBox FGripStartBox;
    TQXSelectionOptions FSelectionOptions = qxsoDefault;
    TQXSelectionBase FSelectionBase = qxsbClientArea;      // the value in force now
    TQXSelectionBase FUserSelectionBase = qxsbClientArea;  // swapped in for user events
    double FAspectRatio = -1.0;
    int FFixedWidth = 100, FFixedHeight = 100;
    bool FShiftAdds = true;
    bool FForceSquare = false;
    plat::TColor FSelColor1 = plat::clBlack;
    plat::TColor FSelColor2 = plat::clWhite;
    plat::TColor FGripPenColor = plat::clBlack;
    plat::TColor FGripBrushColor = 0xBAFFFF;
    plat::TBrushStyle FGripBrushStyle = plat::bsSolid;
    int FGripSize = 5;
    uint8_t FGripShape = 1;  // 0 rectangle, 1 ellipse
    bool FEdgeGrips = true;
    int FDivisionCount = 1;
    plat::TRect FSelClientRect;
    int FTimingFactor = -20;
    bool FOutlineDelay = true;
    int FMaskOutlinePhase = 0;
    int FWandTolerance = 15;
    uint8_t FWandMode = 0;
    bool FWandGrow = false;
    bool FAutoScrolling = false;
    bool FSelTimerTicking = false;

    // ---- mouse interaction ----------------------------------------------------------------

    // View services the mouse tools reach through one place each (origin, zoom clicks, the
    // zoom box, the selection stack, layer rotations, the image area and the current layer's
    // client rectangle).
    plat::TPoint SelViewOrigin();
    void SelSetViewOrigin(int X, int Y);
    bool SelIsScrollable();
    void SelZoomClick(plat::TMouseButton Button, int X, int Y);
    void SelZoomToSelection();
    void SelPushSelection();
    void SelPopSelection();
    void SelApplyLayerRotations(bool Prepare);
    plat::TRect SelImageArea();
    plat::TRect SelLayerClientRect();
    plat::TPoint SelLimitToLayer(int X, int Y);
    bool SelAltHeld(plat::TShiftState Shift) const;

    TQXMouseInteract FMouseInteract = 0;
    plat::TShiftState FSelShift = 0;
    bool FLeftHeld = false;
    bool FButtonDown = false;
    plat::TPoint FDownPoint, FAnchor, FImageAnchor, FLastPoint, FLastRawPoint, FRubberPoint;
    plat::TPoint FOriginAtPress;
    int FPointCountAtPress = 0;
    uint8_t FSavedZoomFilter = 0;
    double FDragScrollRate = 1.0;
    bool FZoomBoxBothAxes = true;
    bool FSelChanged = false;

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------
};

}  // namespace imaging
