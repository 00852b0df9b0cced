// TVantrelView: the zoomable single-image control with layers, selections and mouse tools.
//
// The class is large; its members are grouped by concern, and each group's code lives in its own
// file: vantrelview.cpp (construction, properties, zoom and viewport), vantrelview_paint.cpp
// (scroll bars, wheel, updating and painting), vantrelview_selection.cpp, vantrelview_mouse.cpp,
// vantrelview_layers.cpp (layers and the layer stream), vantrelview_render.cpp (rendering and
// background) and vantrelview_services.cpp (I/O and processing objects, events, navigator).
#pragma once

#include "imaging/views/qxbackground.h"
#include "imaging/views/qxview.h"
#include "imaging/views/view_zoomtables.h"

#include <cstdint>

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

    // ---- mouse interaction ----------------------------------------------------------------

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
    // The bitmap column (row) shown d client pixels right of (below) the image area's corner, and
    // the zoomed offset of the bitmap pixel d columns (rows) right of (below) the first visible
    // one, as the zoom tables say; false when d lies outside them.
    bool ZoomTableColumn(int32_t d, int32_t& column) const;
    bool ZoomTableRow(int32_t d, int32_t& row) const;
    bool ZoomTableClientX(int32_t d, int32_t& x) const;
    bool ZoomTableClientY(int32_t d, int32_t& y) const;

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

    // ---- mouse interaction ----------------------------------------------------------------

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------

private:
    // ---- construction, properties, zoom and viewport -------------------------------------

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    int FPaintLock = 0;

    // ---- selection ------------------------------------------------------------------------

    // ---- mouse interaction ----------------------------------------------------------------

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
    TZoomAxisTables FZoomTablesX, FZoomTablesY;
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
