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
#include "imaging/views/qxlayer.h"
#include "imaging/views/qxselection.h"
#include "imaging/views/qxview.h"
#include "imaging/views/vantrelview_events.h"
#include "imaging/views/view_render_kernels.h"
#include "imaging/views/view_zoomtables.h"
#include "imaging/core/qxkutils_draw.h"
#include "imaging/io/qxprogress.h"
#include "imaging/proc/transitions.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/vantrelproc.h"
#include "platform/timers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class TMemoryStream;
class TStream;
}

namespace imaging {

class TVantrelIO;

class TVantrelView : public TQXView {
public:
    explicit TVantrelView(plat::TComponent* AOwner);
    ~TVantrelView() override;

    // ---- construction, properties, zoom and viewport -------------------------------------

    TQXBitmap* GetAlphaChannel() override;
    bool HasAlphaChannel() override;
    void RemoveAlphaChannel(bool Merge) override;

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetBackground(plat::TColor Value) override;
    void DoImageChange() override;

    // Zoom in percent; Zoom reads the horizontal axis and sets both.
    double Zoom() const { return FZoomX; }
    double ZoomX() const { return FZoomX; }
    double ZoomY() const { return FZoomY; }
    void SetZoom(double Value);
    void ApplyZoomX(double Value);
    void ApplyZoomY(double Value);
    // Zooms keeping the client point (X, Y) over the same bitmap pixel, or bringing it to the centre.
    void ZoomAt(int X, int Y, bool Centre, double Value);
    void Fit();
    void FitToWidth();
    void FitToHeight();
    double GetFitZoom();
    void ZoomToSelection(bool BothAxes, bool FireZoomIn);

    bool Center() const { return FCenter; }
    void SetCenter(bool Value);
    bool AutoFit() const { return FAutoFit; }
    void SetAutoFit(bool Value);
    bool AutoShrink() const { return FAutoShrink; }
    void SetAutoShrink(bool Value);
    bool AutoStretch() const { return FAutoStretch; }
    void SetAutoStretch(bool Value);
    TResampleFilter ZoomFilter() const { return FZoomFilter; }
    bool DelayZoomFilter() const { return FDelayZoomFilter; }
    void SetDelayZoomFilter(bool Value) { FDelayZoomFilter = Value; }
    bool DoubleBuffer() const { return FDoubleBuffer; }
    void SetDoubleBuffer(bool Value) { FDoubleBuffer = Value; }
    // The usable size is the control's outer size instead of its client size.
    bool WholeControl() const { return FWholeControl; }
    void SetWholeControl(bool Value) { FWholeControl = Value; }

    // Origin: the zoomed pixel at the left / top of the image area.
    int ViewX() const { return FViewX; }
    int ViewY() const { return FViewY; }
    void SetViewXY(int X, int Y);
    void SetViewX(int X);
    void SetViewY(int Y);
    void GetMaxViewXY(int& MaxX, int& MaxY);
    bool IsScrollable();

    int BitmapToClientX(int X) const;
    int BitmapToClientY(int Y) const;
    int ClientToBitmapX(int X) const;
    int ClientToBitmapY(int Y) const;

    // Where the image area lies in the client area and how much of it the image covers.
    int ImageLeft() const { return FImageLeft; }
    int ImageTop() const { return FImageTop; }
    int VisibleWidth() const { return FVisibleWidth; }
    int VisibleHeight() const { return FVisibleHeight; }
    int ZoomedWidth() const { return FZoomedWidth; }
    int ZoomedHeight() const { return FZoomedHeight; }
    // The bitmap size as the last Update saw it.
    int CachedBitmapWidth() const { return FBitmapWidth; }
    int CachedBitmapHeight() const { return FBitmapHeight; }

    TQXTransitionEffects* Transitions() const { return FTransitions.get(); }
    void EnsureTransitions();
    virtual bool IsEmpty();
    // Fills the current bitmap with Background and drops its alpha channel.
    void Clear();
    // The current bitmap becomes 1 x 1, then Clear.
    void Blank();

    TViewChangeEvent OnViewChange;
    TViewChangingEvent OnViewChanging;
    TQXZoomEvent OnZoomIn;
    TQXZoomEvent OnZoomOut;
    plat::TNotifyEvent OnImageChange;

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    void Update() override;
    void LockPaint() override;
    int UnlockPaint() override;
    int ReleasePaintLock() override;
    int PaintLockCount() const { return FPaintLock; }

    plat::TScrollStyle ScrollBars() const { return FScrollBars; }
    virtual void SetScrollBars(plat::TScrollStyle Value);
    bool ScrollBarsAlwaysVisible() const { return FScrollBarsAlwaysVisible; }
    void SetScrollBarsAlwaysVisible(bool Value) { FScrollBarsAlwaysVisible = Value; }
    bool HorzScrollBarShown() const { return FHorzBarShown; }
    bool VertScrollBarShown() const { return FVertBarShown; }
    // Zoomed pixels per scroll-bar unit (the bars always run 0..65535).
    double HorzScrollFactor() const { return FHorzScrollFactor; }
    double VertScrollFactor() const { return FVertScrollFactor; }
    void HideHorzScrollBar();
    void HideVertScrollBar();
    TQXScrollBarParams& HorzScrollBarParams() { return *FHorzScrollParams; }
    TQXScrollBarParams& VertScrollBarParams() { return *FVertScrollParams; }
    TQXMouseWheelParams& MouseWheelParams() { return *FWheelParams; }
    // Action: 0 set, 1 end, 2 start, 3 line forward, 4 line back, 5 page forward, 6 page back.
    void HorzScrollAction(uint8_t Action, int Value);
    void VertScrollAction(uint8_t Action, int Value);
    // The view's wheel: Delta as the message gives it, (X, Y) in client coordinates.
    void DoMouseWheel(int Delta, int X, int Y, bool Ctrl);

    // 0 general, 1 centring, 2 zoom, 3 selection, 4 size or look; reset by every Update.
    uint8_t UpdateReason() const { return FUpdateReason; }
    void SetUpdateReason(uint8_t Value) { FUpdateReason = Value; }
    bool InsideUpdate() const { return FInsideUpdate; }
    bool InvalidateOnUpdate() const { return FInvalidateOnUpdate; }
    // The layer whose masked-alpha cache the next Update frees; -1 (the default) frees every one.
    void SetLayerCacheToDrop(int Index) { FLayerCacheToDrop = Index; }
    void SetInvalidateOnUpdate(bool Value) { FInvalidateOnUpdate = Value; }

    // Renders the back buffer when stale and copies Rect of it to the window.
    void PaintRect(const plat::TRect& Rect);
    // The rendered client area (qx24RGB, platform storage) and its platform bitmap.
    TQXBitmap* BackBuffer() const { return FBackBuffer.get(); }
    plat::TBitmap* GetBackBufferBitmap();
    bool BackBufferStale() const { return FBackBufferStale; }
    // The next paint renders the back buffer again and covers the whole client area.
    void MarkBackBufferStale() { FBackBufferStale = true; FFullRepaint = true; }
    bool PaletteChanged(bool Foreground);

    bool DrawVersion() const { return FDrawVersion; }
    void SetDrawVersion(bool Value);
    bool EnableInteractionHints() const { return FEnableInteractionHints; }
    void SetEnableInteractionHints(bool Value) { FEnableInteractionHints = Value; }

    void WndProc(plat::TMessage& Message) override;

    plat::TNotifyEvent OnPaint;
    TQXOnDrawCanvas OnDrawCanvas;
    plat::TNotifyEvent OnDrawBackBuffer;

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
    // True while a polygon selection is being drawn point by point.
    bool PolygonBuilding() const { return FPolygonBuilding; }
    // Bounding box in bitmap pixels, right and bottom inclusive.
    int GetSelectionLeft() const;
    int GetSelectionTop() const;
    int GetSelectionRight() const;
    int GetSelectionBottom() const;
    // Fills the mask from the current record; an empty result means no selection.
    virtual void RebuildSelectionMask();
    // Draws every shown record on the window; Source is the animation timer when it ticks.
    void DrawSelection(plat::TObject* Source = nullptr, bool NotFromPaint = false);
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
    // Layers dragged with the mouse: resizing by a grip with the aspect kept by Alt (1),
    // always (2), for corner grips only (3) or never; rotation steps with Shift; an undo
    // snapshot of the layers at the first move.
    void ResizeLayerByGrip(int X, int Y, bool KeepAspect);
    uint8_t LayerResizeAspectMode() const { return FLayerAspectMode; }
    void SetLayerResizeAspectMode(uint8_t Value) { FLayerAspectMode = Value; }
    int RotationSnap() const { return FRotationSnap; }
    void SetRotationSnap(int Value) { FRotationSnap = Value; }
    bool SaveUndoOnLayerDrags() const { return FSaveUndoOnLayerDrags; }
    void SetSaveUndoOnLayerDrags(bool Value) { FSaveUndoOnLayerDrags = Value; }

    // ---- layers and the layer stream ------------------------------------------------------

    // The current layer's bitmap, and its platform bitmap when it is held as one.
    TQXBitmap* GetCurrentQXBitmap() override;
    plat::TBitmap* GetCurrentTBitmap() override;

    int32_t GetLayerCount() const { return FLayers.Count(); }
    // Raises the list's index error outside 0..GetLayerCount()-1.
    TQXLayer* GetLayer(int32_t index) const { return FLayers.Get(index); }
    TQXLayer* GetCurrentLayer() const { return FLayers.Get(FCurrentLayer); }
    int32_t CurrentLayerIndex() const { return FCurrentLayer; }
    // Makes a layer current (the nearest selectable one at or below it while RespectSelectable);
    // an index outside the list or the current one does nothing.
    virtual void SetCurrentLayer(int32_t index);
    // Appends a cleared layer of the current bitmap's size, format and storage and makes it
    // current; returns its index.
    int32_t AddLayer();
    // Removes a layer with the mask layer just above it; never the last layer.
    void RemoveLayer(int32_t index);
    // Leaves only layer 0 (defaults, frame hidden, locked), cleared.
    void ClearLayers();
    // Flattens every layer into layer 0 (qx24RGB, no alpha channel).
    void MergeLayers();
    // Renders every layer at 100 percent into dest, which grows to hold the layers that are not
    // cropped (negative positions shift layer 0 right and down). Nothing when the result would
    // exceed the engine's bitmap limits.
    void DrawLayersTo(TQXBitmap& dest);
    // Brings the current layer in step with the current bitmap and recomputes the image extent.
    void SyncLayers();
    // The topmost visible layer under a client point (transparent pixels let the search go on
    // down unless transparent layers are selectable); -1 for none.
    int32_t FindLayerAt(int32_t x, int32_t y, bool selectableOnly);
    bool IsPointInLayer(int32_t x, int32_t y, int32_t index);
    // Corners 0..3, side middles 4..7 (left, right, top, bottom), rotation centre 8.
    std::array<plat::TRect, 9> GetLayerGrips(int32_t index);
    // 1..9 for the current layer's grip under the point (9 only with layer rotation), 0 for none.
    int32_t GetLayerGripAt(int32_t x, int32_t y);
    // Resamples each layer with a display size (index -1: every layer) to that size.
    void ApplyLayerSizes(int32_t index);
    // Crops each layer's bitmap to its non-transparent part.
    void PrepareLayerRotation(int32_t index);
    // Turns each rotated layer's bitmap by its Rotation and moves it so it stays in place.
    void ApplyLayerRotations(int32_t index);
    // Shows a caller's bitmap (not owned) in the current layer; nullptr gives the layer a new
    // empty bitmap of its own.
    void SetExternalBitmap(TQXBitmap* bitmap);
    virtual void DoLayerNotify(int32_t layer, TQXLayerEvent event);

    // Values without setter logic: a change shows at the next Update.
    bool RespectSelectable() const { return FRespectSelectable; }
    void SetRespectSelectable(bool value) { FRespectSelectable = value; }
    // Every layer held at the largest layer's size and drawn through the view's zoom tables.
    bool SameSizeLayers() const { return FSameSizeLayers; }
    void SetSameSizeLayers(bool value) { FSameSizeLayers = value; }
    bool DrawAllFrames() const { return FDrawAllFrames; }
    void SetDrawAllFrames(bool value) { FDrawAllFrames = value; }
    // The size the view treats as the image (layer 0's, or the largest with same-size layers).
    int32_t ImageExtentWidth() const { return FImageExtentWidth; }
    int32_t ImageExtentHeight() const { return FImageExtentHeight; }
    // How ApplyLayerRotations turns bitmaps (TVantrelProc::Rotate's antiAlias and quality).
    bool LayerRotateAntiAlias() const { return FLayerRotateAntiAlias; }
    void SetLayerRotateAntiAlias(bool value) { FLayerRotateAntiAlias = value; }
    uint8_t LayerRotateQuality() const { return FLayerRotateQuality; }
    void SetLayerRotateQuality(uint8_t value) { FLayerRotateQuality = value; }

    // The layer stream: header "VANTRELLAYERS", version, image code, count, one record per layer,
    // then the images. Code -1 compressed raw bitmaps, -2 raw bitmaps, else a file-type id (1, TIFF,
    // is written as 8, PNG).
    void SaveLayersToStream(plat::TStream& stream, int32_t imageCode);
    // Replaces every layer; false for a stream without the header or of version below 1. A count,
    // length or offset beyond the stream's bytes raises the stream's read error.
    bool LoadLayersFromStream(plat::TStream& stream);
    bool LoadLayersFromFile(const plat::WideString& fileName);

    TQXLayerNotify OnLayerNotify;
    TQXDrawLayerBoxEvent OnDrawLayerBox;
    TQXDrawLayerGrip OnDrawLayerGrip;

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

    // The view's own I/O and processing components, created on first request and owned.
    TVantrelIO* GetIO();
    TVantrelProc* GetProc();
    bool HasIO() const { return FIO != nullptr; }
    bool HasProc() const { return FProc != nullptr; }
    virtual void SetOnProgress(TQXProgressEvent Value);
    virtual void SetOnFinishWork(plat::TNotifyEvent Value);
    virtual TQXProgressEvent GetOnProgress() const { return FOnProgress; }
    virtual plat::TNotifyEvent GetOnFinishWork() const { return FOnFinishWork; }
    void SetOnSaveUndo(TQXSaveUndoEvent Value);
    TQXSaveUndoEvent GetOnSaveUndo() const { return FOnSaveUndo; }
    void SetOnTransitionStop(plat::TNotifyEvent Value);
    void SetOnTransitionStep(TQXTransitionStepEvent Value);
    void SetOnTransitionPaint(TQXOnTransitionPaint Value);
    plat::TNotifyEvent GetOnTransitionStop() const;
    TQXTransitionStepEvent GetOnTransitionStep() const;
    TQXOnTransitionPaint GetOnTransitionPaint() const;

    // Another view (its current bitmap and look) or a platform bitmap; nil clears the view.
    virtual void Assign(plat::TObject* Source);
    void SetZoomFilter(TResampleFilter Value);
    TResampleFilter RequestedZoomFilter() const { return FRequestedZoomFilter; }
    // The current image also held as a platform bitmap (GetCurrentTBitmap); off keeps it in a
    // temporary file instead.
    bool LegacyBitmap() const { return FLegacyBitmapOn; }
    virtual void SetLegacyBitmap(bool Value);
    void InvalidateClientRect(const plat::TRect& Rect);

    void LockUpdate();
    void UnlockUpdate();
    void ReleaseUpdateLock();
    int UpdateLockCount() const { return FUpdateLock; }

    void SetCursor(plat::TCursor Value) override;
    plat::TCursor UserCursor() const { return FUserCursor; }
    plat::TCursor ShownCursor() const { return FShownCursor; }
    void SetTempCursor(plat::TCursor Value);
    void RestoreCursor();
    // Shift adds to the selection; the key handlers show it by the plus cursors.
    bool ShiftAdds() const { return FShiftAdds; }
    void SetShiftAdds(bool Value) { FShiftAdds = Value; }

    bool FlatScrollBars() const { return FFlatScrollBars; }
    void SetFlatScrollBars(bool Value);
    const plat::WideString& VantrelVersion() const;
    // Four points whose sides alternate strictly between vertical and horizontal.
    static bool IsRectanglePolygon(const plat::TPoint* Points, int Count);
    virtual int GetUsableWidth();
    virtual int GetUsableHeight();
    virtual bool HasParentWindow();
    void ShowHintText(const plat::WideString& Text, int X, const plat::WideString& Template, int Y);
    const plat::WideString& HintText() const { return FHintText; }

    // Links an overview view that shows this view's image and its visible area as its selection.
    void SetNavigator(TVantrelView* View, uint8_t Options);
    TVantrelView* Navigator() const { return FNavigator; }
    bool IsNavigator() const { return FIsNavigator; }
    void RefreshNavigator();
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;

    // Scrolls to (X, Y) in 30 ms steps, each covering 1/divisor of the way left.
    void SmoothScrollTo(int X, int Y);
    void StopSmoothScroll();
    bool SmoothScrolling() const { return FSmoothTimer != nullptr; }
    // One step (the timer's handler).
    void SmoothScrollStep();
    int SmoothScrollDivisor() const { return FSmoothDivisor; }
    void SetSmoothScrollDivisor(int Value) { FSmoothDivisor = Value > 0 ? Value : 1; }

    // Back to the start state: no selection or layers, blank, 100 %, origin 0, undo cleared.
    void Reset();

    // Selection snapshots (the processor's undo and the layer code keep selections this way):
    // the current polygon, the mask and the current layer's position.
    void SaveSelectionToStream(plat::TStream* Stream);
    // Mode 1 moves a selection that sticks out of a smaller bitmap back inside; mode 2 says the
    // layer changed (the mask is moved from the stored layer position to the current one).
    // False for a stream that does not hold a whole snapshot (nothing changes then).
    bool LoadSelectionFromStream(plat::TStream* Stream, int Mode);
    void PushSelection();
    // False when the stack is empty; Drop removes the snapshot it restored.
    bool PopSelection(bool Drop, int Mode);
    int SelectionStackDepth() const { return static_cast<int>(FSelectionStack.size()); }

    plat::TNotifyEvent OnDShowNewFrame;
    plat::TNotifyEvent OnDShowEvent;
    TQXSpecialKeyEvent OnSpecialKey;
    TQXVirtualKeyEvent OnVirtualKey;
    TQXSetCursorEvent OnSetCursor;

protected:
    // ---- construction, properties, zoom and viewport -------------------------------------

    virtual void SetZoomCentred(double Value);
    virtual void SetZoomX(double Value);
    virtual void SetZoomY(double Value);
    virtual void DoViewChange(int Change);
    virtual void DoViewChanging(int Change, double NewValue);
    virtual void ComputeZoomedExtent();
    // Margins the fit operations leave; BorderOnly per axis measures the border alone.
    void GetFitMargins(bool BorderOnlyX, bool BorderOnlyY, int& MarginX, int& MarginY);
    double GetAutoZoom(int AvailableWidth, int AvailableHeight);
    void ApplyAutoZoom();

    double FZoomX = 100.0, FZoomY = 100.0;
    double FXScale = 1.0, FYScale = 1.0;
    double FInvXScale = 1.0, FInvYScale = 1.0;
    int FViewX = 0, FViewY = 0;
    int FZoomedWidth = 0, FZoomedHeight = 0;
    int FVisibleWidth = 0, FVisibleHeight = 0;
    int FImageLeft = 0, FImageTop = 0;
    int FBitmapWidth = 0, FBitmapHeight = 0;
    // The countdowns of the selection-animation timer: while the first runs the draw routine
    // resamples without the zoom filter (Update at 0), while the second no outline is drawn.
    int FDelayedFilterTicks = 4, FOutlineDelayTicks = 2;
    int FDelayedFilterCountdown = 0, FOutlineDelayCountdown = 0;

    // Zoom lookup tables, filled by the draw routine: for each zoomed pixel the bitmap pixel
    // shown there, for each bitmap pixel its first zoomed pixel; the first visible bitmap
    // column and row are where the image area starts.
    std::vector<int32_t> FZoomToBitmapX, FZoomToBitmapY;
    std::vector<int32_t> FBitmapToZoomX, FBitmapToZoomY;
    int FFirstVisibleCol = 0, FFirstVisibleRow = 0;

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    void Paint() override;
    void ResizeUpdate();
    void DrawVersionLabel();
    void SetScrollBarsForUpdate();
    // Moves the scroll-bar thumbs to the origin.
    void SetScrollThumbs();
    using plat::TControl::DoMouseWheel;

    bool FBackBufferStale = true;
    bool FFullRepaint = true;
    std::unique_ptr<TQXBitmap> FBackBuffer;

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
    // The client point of the last press; derived views may move it (angle snapping moves the anchor).
    plat::TPoint& MouseDownPoint() { return FDownPoint; }

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------

    void KeyDown(plat::WORD& Key, plat::TShiftState Shift) override;
    void KeyUp(plat::WORD& Key, plat::TShiftState Shift) override;
    void KeyPress(char16_t& Key) override;
    // The navigator's selection moved: scroll this view there.
    void NavigatorSelectionChanging(plat::TObject* Sender);
    void NavigatorMouseWheel(plat::TObject* Sender, plat::TShiftState Shift, int WheelDelta, plat::TPoint MousePos,
                             bool& Handled);

private:
    // ---- construction, properties, zoom and viewport -------------------------------------

    void ShowMovedOrigin();


    bool FCenter = true;
    bool FAutoFit = false, FAutoShrink = false, FAutoStretch = false;
    TResampleFilter FZoomFilter = rfNone;
    bool FDelayZoomFilter = false;
    bool FDoubleBuffer = true;
    bool FWholeControl = false;
    std::unique_ptr<TQXTransitionEffects> FTransitions;

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    int FPaintLock = 0;
    plat::TScrollStyle FScrollBars = plat::ssBoth;
    bool FScrollBarsAlwaysVisible = false;
    bool FHorzBarShown = false, FVertBarShown = false;
    double FHorzScrollFactor = 1.0, FVertScrollFactor = 1.0;
    std::unique_ptr<TQXScrollBarParams> FHorzScrollParams, FVertScrollParams;
    std::unique_ptr<TQXMouseWheelParams> FWheelParams;
    uint8_t FUpdateReason = 0;
    bool FInsideUpdate = false;
    bool FUpdateRerun = false;
    bool FInvalidateOnUpdate = true;
    int FLayerCacheToDrop = -1;
    bool FDrawVersion = false;
    bool FEnableInteractionHints = true;
    bool FCursorApplied = false;
    plat::HWND FLastPaintHandle = nullptr;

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
    // Running layer gestures (-1 none) and their state at the press.
    int FLayerMoving = -1, FLayerRotating = -1, FLayerCenterDrag = -1;
    uint8_t FLayerGrip = 0;
    bool FLayerMoved = false, FLayerChanged = false, FLayerFirstMove = false;
    double FRotationAccum = 0.0;
    int FRotationSnap = 45;
    uint8_t FLayerAspectMode = 1;
    double FLayerAspect = 1.0;
    bool FSaveUndoOnLayerDrags = false;
    plat::TRect FLayerPressRect;
    plat::TPoint FLayerPressFrame[4];
    bool LayerPress(int X, int Y);
    void LayerDrag(plat::TShiftState Shift, int X, int Y);
    void LayerRelease(bool NotMoved, int X, int Y);
    void LayerHover(plat::TShiftState Shift, int X, int Y);
    plat::TPoint FDownPoint, FAnchor, FImageAnchor, FLastPoint, FLastRawPoint, FRubberPoint;
    plat::TPoint FOriginAtPress;
    int FPointCountAtPress = 0;
    TResampleFilter FSavedZoomFilter = rfNone;
    double FDragScrollRate = 1.0;
    bool FZoomBoxBothAxes = true;
    bool FSelChanged = false;

    // ---- layers and the layer stream ------------------------------------------------------

    friend class TQXLayer;
    TQXLayerList FLayers{this};
    int32_t FCurrentLayer = 0;
    // Always the current layer's bitmap while idle.
    TQXBitmap* FBitmap = FLayers.Get(0)->Bitmap;
    // FBitmap's platform bitmap when it is held as one.
    plat::TBitmap* FLegacyBitmap = FLayers.Get(0)->OwnedTBitmap();
    bool FRespectSelectable = true;
    bool FSameSizeLayers = false;
    bool FDrawAllFrames = false;
    int32_t FImageExtentWidth = 0;
    int32_t FImageExtentHeight = 0;
    bool FLayerRotateAntiAlias = false;
    uint8_t FLayerRotateQuality = 0;

    // Points the view at the current layer's bitmap (and its platform bitmap).
    void TakeCurrentLayerBitmap();
    // The current bitmap stored back into the current layer.
    void StoreCurrentBitmap();
    // Runs a processor without undo on the current bitmap.
    template <class F> void WithLayerProc(F&& work);
    // Reads one layer's image of a layer stream into the current bitmap.
    void LoadLayerImage(plat::TStream& stream, int32_t imageCode, bool isMask);
    void SaveLayerImage(plat::TStream& stream, int32_t imageCode);

    // Calls into the view's other parts.
    int32_t LayerClientToBitmapX(int32_t x);
    int32_t LayerClientToBitmapY(int32_t y);
    int32_t LayerBitmapToClientX(int32_t x);
    int32_t LayerBitmapToClientY(int32_t y);
    double LayerScaleX() const;
    double LayerScaleY() const;
    int32_t LayerGripHalfSize() const;
    bool LayerSelectTranspLayers() const;
    bool LayerRotateGripEnabled() const;
    TResampleFilter LayerZoomFilter() const;
    void LayerClearCurrent();
    void LayerPushSelection();
    void LayerPopSelection();
    void LayerRender(TQXBitmap& dest, int32_t shiftX, int32_t shiftY);
    // Runs draw with the view's geometry at 100 percent and the image area at (shiftX, shiftY),
    // then puts the geometry back.
    void WithFlatGeometry(int32_t shiftX, int32_t shiftY, const std::function<void()>& draw);
    void LayerIOSave(plat::TStream& stream, int32_t fileType);
    void LayerIOLoad(plat::TStream& stream, int32_t fileType, bool nativePixelFormat);
    void LayerRefreshIOParams();

    // ---- rendering and background ---------------------------------------------------------

    // Paints the background step of a draw into Dest (its canvas), around the image area.
    void PaintBackgroundStep(TQXBitmap& Dest, const plat::TRect* ClipRect, bool SkipTest, bool FirstLayerOpaque);
    // A look setting changed: the window is redrawn through Update.
    void BackgroundChanged();
    // Attaches a layer's alpha channel cut by a mask (its cache when it has one) and returns the
    // channel it replaced; ReleaseLayerMask puts that back and keeps the cut one as the cache.
    std::unique_ptr<TQXBitmap> ApplyLayerMask(TQXLayer& Layer, TQXBitmap& MaskBitmap, const TMaskPlacement& MaskPlace);
    void ReleaseLayerMask(TQXLayer& Layer, std::unique_ptr<TQXBitmap> Remembered);
    // A layer drawn at its own position and display size (rotated, magnified, cropped).
    void DrawPositionedLayer(TQXLayer& Layer, int32_t Index, TQXBitmap& Dest, std::vector<uint8_t*>& Rows,
                             const plat::TRect* ClipRect, TResampleFilter Filter, bool ReuseRows);
    // Fills a magnifier layer's bitmap with what it magnifies, and its alpha with its shape.
    void PrepareMagnifier(TQXLayer& Layer, TQXBitmap& Dest, TResampleFilter Filter);
    void DrawLayerDecorations(TQXLayer& Layer, int32_t Index, TQXBitmap& Dest);
    void DrawSelectionShading(TQXBitmap& Dest);
    void DrawPixelGrid(TQXBitmap& Dest);
    // The zoom, origin and layout state the draw reads, per axis, and the image it shows.
    TViewAxisState RenderAxisX() const;
    TViewAxisState RenderAxisY() const;
    TQXBitmap* RenderBitmap() const;
    int32_t RenderImageLeft() const;
    int32_t RenderImageTop() const;

    int32_t FVisibleSrcWidth = 0, FVisibleSrcHeight = 0;
    int32_t FVisibleClientWidth = 0, FVisibleClientHeight = 0;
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

    std::unique_ptr<TVantrelIO> FIO;
    std::unique_ptr<TVantrelProc> FProc;
    TQXProgressEvent FOnProgress;
    plat::TNotifyEvent FOnFinishWork;
    TQXSaveUndoEvent FOnSaveUndo;
    TResampleFilter FRequestedZoomFilter = rfNone;
    bool FLegacyBitmapOn = true;
    int FUpdateLock = 0;
    plat::TCursor FUserCursor = 1785;
    plat::TCursor FShownCursor = 1785;
    bool FHasOwner = false;
    bool FShiftAdds = true;  // read by the selection and mouse code through ShiftAdds()
    bool FFlatScrollBars = false;
    TVantrelView* FNavigator = nullptr;
    uint8_t FNavigatorOptions = 0;
    bool FIsNavigator = false;
    bool FNavigatorBusy = false;
    int FSmoothTargetX = 0, FSmoothTargetY = 0;
    int FSmoothDivisor = 8;
    std::unique_ptr<plat::TTimer> FSmoothTimer;
    plat::WideString FHintText, FHintTemplate;
    int FHintX = 0, FHintY = 0;
    std::vector<std::unique_ptr<plat::TMemoryStream>> FSelectionStack;
};

}  // namespace imaging
