// TVantrelView: the zoomable single-image control with layers, selections and mouse tools.
//
// The class is large; its members are grouped by concern, and each group's code lives in its own
// file: vantrelview.cpp (construction, properties, zoom and viewport), vantrelview_paint.cpp
// (scroll bars, wheel, updating and painting), vantrelview_selection.cpp, vantrelview_mouse.cpp,
// vantrelview_layers.cpp (layers and the layer stream), vantrelview_render.cpp (rendering and
// background) and vantrelview_services.cpp (I/O and processing objects, events, navigator).
#pragma once

#include "imaging/views/qxlayer.h"
#include "imaging/views/qxview.h"

#include <array>
#include <cstdint>
#include <memory>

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
    void LayerIOSave(plat::TStream& stream, int32_t fileType);
    void LayerIOLoad(plat::TStream& stream, int32_t fileType, bool nativePixelFormat);
    void LayerRefreshIOParams();

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------
};

}  // namespace imaging
