// TVantrelView: the zoomable single-image control with layers, selections and mouse tools.
//
// The class is large; its members are grouped by concern, and each group's code lives in its own
// file: vantrelview.cpp (construction, properties, zoom and viewport), vantrelview_paint.cpp
// (scroll bars, wheel, updating and painting), vantrelview_selection.cpp, vantrelview_mouse.cpp,
// vantrelview_layers.cpp (layers and the layer stream), vantrelview_render.cpp (rendering and
// background) and vantrelview_services.cpp (I/O and processing objects, events, navigator).
#pragma once

#include "imaging/core/qxmask.h"
#include "imaging/views/qxbackground.h"
#include "imaging/views/qxselection.h"
#include "imaging/views/qxview.h"
#include "imaging/views/view_zoomtables.h"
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

    // Renders the layers at the current zoom and origin into Dest (a qx24RGB bitmap): the
    // background, every visible layer, then with DrawDecorations the frames, grips, dimming,
    // selection shading and pixel grid. DestRows, when given, holds Dest's row pointers; ClipRect
    // limits what is drawn (edges inclusive).
    virtual void DrawTo(TQXBitmap& Dest, std::vector<uint8_t*>* DestRows, bool DrawDecorations, bool DrawBackground,
                        const plat::TRect* ClipRect);
    virtual void ComputeVisibleArea();
    virtual void BuildZoomTables();
    // The zoomed coordinate at which the bitmap pixel under zoomed pixel x begins.
    int32_t SnapZoomedX(int32_t x) const;
    int32_t SnapZoomedY(int32_t y) const;

    // What the image area shows, as the last ComputeVisibleArea found it.
    int32_t FirstVisibleColumn() const { return FFirstVisibleCol; }
    int32_t FirstVisibleRow() const { return FFirstVisibleRow; }
    int32_t VisibleSourceWidth() const { return FVisibleSrcWidth; }
    int32_t VisibleSourceHeight() const { return FVisibleSrcHeight; }
    int32_t VisibleClientWidth() const { return FVisibleClientWidth; }
    int32_t VisibleClientHeight() const { return FVisibleClientHeight; }
    // Public values without setter logic; a change shows at the next draw.
    // How the area outside layer 0 shows: 0 normally, 1 other layers cut to layer 0 (their
    // outside at LayersOutsideValue alpha), 2 grey checker, 3 brightened by LayersOutsideValue.
    uint8_t LayersOutsideMode = 0;
    int32_t LayersOutsideValue = 60;
    bool PixelGrid = false;
    int32_t HighlightedPixelX = -1, HighlightedPixelY = -1;
    bool SelectionVisible = true;
    plat::TColor MarkOuterColor = 0xFFFFFF;
    int32_t MarkOuterOpacity = -1;

    bool EnableAlphaChannel() const { return FEnableAlphaChannel; }
    void SetEnableAlphaChannel(bool Value) { FEnableAlphaChannel = Value; }
    // May paint the background instead of the painter (set Handled).
    std::function<void(plat::TObject* Sender, plat::TCanvas& ACanvas, const plat::TRect& ARect, bool& Handled)>
        OnDrawBackground;

    TQXBackgroundStyle BackgroundStyle() const { return FBackgroundStyle; }
    void SetBackgroundStyle(TQXBackgroundStyle Value);
    plat::TColor GradientEndColor() const { return FGradientEndColor; }
    void SetGradientEndColor(plat::TColor Value) { FGradientEndColor = Value; }
    int32_t ChessboardSize() const { return FChessboardSize; }
    plat::TBrushStyle ChessboardBrushStyle() const { return FChessboardBrushStyle; }
    void SetChessboardStyle(int32_t Size, plat::TBrushStyle BrushStyle);
    plat::TPicture* WallPaper();
    void SetWallPaper(plat::TPicture* Value);
    TQXWallPaperStyle WallPaperStyle() const { return FWallPaperStyle; }
    void SetWallPaperStyle(TQXWallPaperStyle Value);
    // Paints the background over the whole control, with no image (pan-zoom transition frames).
    void DrawBackgroundTo(plat::TCanvas& ACanvas);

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

    // Paints the background step of a draw into Dest (its canvas), around the image area.
    void PaintBackgroundStep(TQXBitmap& Dest, const plat::TRect* ClipRect, bool SkipTest, bool FirstLayerOpaque);
    // A look setting changed: the window is redrawn through Update.
    void BackgroundChanged();
    // The zoom, origin and layout state the draw reads, per axis, and the image it shows.
    TViewAxisState RenderAxisX() const;
    TViewAxisState RenderAxisY() const;
    TQXBitmap* RenderBitmap() const;
    int32_t RenderImageLeft() const;
    int32_t RenderImageTop() const;

    int32_t FFirstVisibleCol = 0, FFirstVisibleRow = 0;
    int32_t FVisibleSrcWidth = 0, FVisibleSrcHeight = 0;
    int32_t FVisibleClientWidth = 0, FVisibleClientHeight = 0;
    std::vector<int32_t> FZoomToBitmapX, FZoomToBitmapY, FBitmapToZoomX, FBitmapToZoomY;
    // The renderer's column and row tables: the zoomed-to-bitmap entries from the origin on.
    std::vector<int32_t> FOriginColumns, FOriginRows;
    // What the tables were built for: both zooms, the visible client size and the image extent.
    struct TZoomTableKey {
        double ZoomX = 0, ZoomY = 0;
        int32_t ClientWidth = -1, ClientHeight = -1, ImageWidth = -1, ImageHeight = -1;
        bool operator==(const TZoomTableKey&) const = default;
    } FZoomTableKey;

    bool FEnableAlphaChannel = true;
    TQXBackgroundStyle FBackgroundStyle = qxbsSolid;
    plat::TColor FGradientEndColor = 0xFF0000;
    int32_t FChessboardSize = 16;
    plat::TBrushStyle FChessboardBrushStyle = plat::bsSolid;
    std::unique_ptr<plat::TPicture, TQXPictureDeleter> FWallPaper;
    TQXWallPaperStyle FWallPaperStyle = qxwoNormal;

    // ---- I/O and processing objects, events, navigator ------------------------------------
};

}  // namespace imaging
