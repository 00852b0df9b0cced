// TVantrelView: the layer stack (current layer, add, remove, clear, merge, flatten, hit tests,
// grips, applying sizes and rotations, external bitmaps).
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/core/qxkutils.h"
#include "imaging/io/vantrelio.h"
#include "imaging/proc/proc_geometry.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/views/vantrelview.h"
#include "imaging/views/view_math.h"
#include "platform/graphics.h"

#include <algorithm>
#include <limits>

namespace imaging {

// Keeps the view's layer stack and the view's working bitmap in step. FBitmap, and FLegacyBitmap
// when its storage is a platform bitmap, stand for the current layer. SetCurrentLayer writes the
// old pointer back with StoreCurrentBitmap, carries the selection across, and then takes the new
// layer's bitmap. Code that replaces FBitmap must therefore store it, or call SyncLayers, before
// reading other layers. Adding, removing, clearing, merging and saving all go through
// SetCurrentLayer. The size and rotation passes make each layer current in turn and run a
// TVantrelProc on FBitmap. Hit tests and grips work in client coordinates from each layer's
// ClientRect or RotatedFrame. Flattening briefly swaps the zoom geometry for a 100 percent one.
TQXBitmap* TVantrelView::GetCurrentQXBitmap() { return FBitmap; }

// Returns null whenever the current bitmap is not stored as a platform bitmap.
plat::TBitmap* TVantrelView::GetCurrentTBitmap()
{
    // Asked of the bitmap itself: its storage may have moved since the last synchronisation.
    FLegacyBitmap = FBitmap != nullptr && FBitmap->Location() == qxTBitmap ? FBitmap->GetTBitmap() : nullptr;
    return FLegacyBitmap;
}

// FCurrentLayer must already be a valid index, because nothing here checks it.
void TVantrelView::TakeCurrentLayerBitmap()
{
    FBitmap = FLayers.Get(FCurrentLayer)->Bitmap;
    // GetTBitmap would move a bitmap held elsewhere into a platform bitmap: ask only when it is one.
    FLegacyBitmap = FBitmap != nullptr && FBitmap->Location() == qxTBitmap ? FBitmap->GetTBitmap() : nullptr;
}

void TVantrelView::StoreCurrentBitmap()
{
    // An index of -1 or one left stale by a deletion stores nothing.
    if (FCurrentLayer >= 0 && FCurrentLayer < FLayers.Count()) FLayers.Get(FCurrentLayer)->Bitmap = FBitmap;
}

// FBitmap must be non-null, because the processor is built on it and given the view's background
// colour before the work runs.
template <class F>
void TVantrelView::WithLayerProc(F&& work)
{
    std::unique_ptr<TVantrelProc> proc = TVantrelProc::CreateFromBitmap(FBitmap);
    proc->SetBackground(Background());
    work(*proc);
}

void TVantrelView::SetCurrentLayer(int32_t index)
{
    // Out-of-range indices and the index already current are ignored.
    if (index < 0 || index >= FLayers.Count() || index == FCurrentLayer) return;
    // At -1, no layer is current, for example right after RemoveLayer or ClearLayers reset it, so
    // nothing is stored or pushed.
    if (FCurrentLayer >= 0) {
        StoreCurrentBitmap();
        LayerPushSelection();
    }
    // With FRespectSelectable set, a layer that is not selectable passes the choice down to the
    // nearest selectable layer, or to layer 0. For example, index 3 with layers 3 and 2 not
    // selectable lands on 1.
    for (;;) {
        FCurrentLayer = index;
        if (FLayers.Get(index)->Selectable || index == 0 || !FRespectSelectable) break;
        --index;
    }
    TakeCurrentLayerBitmap();
    LayerPopSelection();
    CallBitmapChangeHandlers();
    Update();
}

int32_t TVantrelView::AddLayer()
{
    // The new layer is appended on top, built from the view and the current bitmap, and then made
    // current and cleared.
    FLayers.Add(std::make_unique<TQXLayer>(this, false, FBitmap));
    const int32_t index = FLayers.Count() - 1;
    SetCurrentLayer(index);
    LayerClearCurrent();
    return index;
}

void TVantrelView::RemoveLayer(int32_t index)
{
    const int32_t count = FLayers.Count();
    // The last remaining layer is never removed.
    if (count < 2 || index < 0 || index >= count) return;
    StoreCurrentBitmap();
    int32_t removed = 1;
    // A mask directly above the removed layer is deleted with it.
    if (index + 1 < count && FLayers.Get(index + 1)->IsMask) {
        FLayers.Delete(index + 1);
        removed = 2;
    }
    FLayers.Delete(index);
    // The current layer keeps its place in the stack when it survives; when it went (also as the
    // mask removed along), the nearest remaining layer takes over, so the index never stays -1.
    const int32_t current = FCurrentLayer;
    int32_t target = -1;
    // Example: with 5 layers, removing 1 with a mask at 2 gives removed=2. A current of 2 falls
    // inside [1,3), so target=min(1,2)=1. A current of 4 becomes 4-2=2. A current of 0 leaves
    // target at -1 and stays as it is.
    if (current >= index && current < index + removed)
        target = std::min(index, FLayers.Count() - 1);
    else if (current > index)
        target = current - removed;
    if (target < 0) return;
    // Resetting to -1 makes SetCurrentLayer reload even when target equals the old index. It also
    // keeps the bitmap, already stored above, from being written into a layer that has shifted
    // into that slot.
    FCurrentLayer = -1;
    SetCurrentLayer(target);
}

void TVantrelView::ClearLayers()
{
    StoreCurrentBitmap();
    // Layer 0 survives, and the layers above it are deleted from the top down.
    for (int32_t i = FLayers.Count() - 1; i >= 1; --i) FLayers.Delete(i);
    // This has the same reason as in RemoveLayer: the old index may no longer name the layer whose
    // bitmap FBitmap holds.
    FCurrentLayer = -1;
    SetCurrentLayer(0);
    TQXLayer* layer0 = FLayers.Get(0);
    layer0->SetDefaults();
    layer0->FrameVisible = false;
    layer0->Locked = true;
    LayerClearCurrent();
}

namespace {

// Positions moved by amounts taken from layer data stay inside int32 instead of wrapping.
int32_t SaturatedSum(int64_t a, int64_t b)
{
    // For example, INT32_MAX plus 10 yields INT32_MAX instead of a negative value.
    return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

// A flattened image must be a bitmap the engine can hold: sides within int32 and a row length
// that can be computed (for the widest pixel format the renderers write).
bool FlattenedSizeFits(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0) return false;
    if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max()) return false;
    // The row length uses 32 bits per pixel and 32-bit alignment, and the whole image must stay
    // under half the int64 range.
    const int32_t rowLen = ComputeRowLength(static_cast<int32_t>(width), 32, 32);
    return rowLen > 0 && static_cast<int64_t>(rowLen) * height <= std::numeric_limits<int64_t>::max() / 2;
}

}  // namespace

// Sizes dest to the union of layer 0 and every uncropped layer, moved right and down so the most
// negative position lands on 0, and then renders. Example: layer 0 is 100x80 at (0,0) and another
// layer is 50x100 at (-20,10). That gives right 100, bottom 110 and shift (20,0), so dest becomes
// 120x110.
void TVantrelView::DrawLayersTo(TQXBitmap& dest)
{
    SyncLayers();
    TQXLayer* layer0 = FLayers.Get(0);
    // Positions and sizes are summed in 64 bits: a layer far out would wrap 32-bit sums.
    int64_t right = static_cast<int64_t>(layer0->PosX) + layer0->GetWidth();
    int64_t bottom = static_cast<int64_t>(layer0->PosY) + layer0->GetHeight();
    int64_t shiftX = 0, shiftY = 0;
    for (int32_t i = 0; i < FLayers.Count(); ++i) {
        TQXLayer* layer = FLayers.Get(i);
        if (layer->Cropped) continue;
        right = std::max(right, static_cast<int64_t>(layer->PosX) + layer->GetWidth());
        bottom = std::max(bottom, static_cast<int64_t>(layer->PosY) + layer->GetHeight());
        if (layer->PosX < 0) shiftX = std::max(shiftX, -static_cast<int64_t>(layer->PosX));
        if (layer->PosY < 0) shiftY = std::max(shiftY, -static_cast<int64_t>(layer->PosY));
    }
    const int64_t width = right + shiftX;
    const int64_t height = bottom + shiftY;
    // An extent that does not fit leaves dest untouched.
    if (!FlattenedSizeFits(width, height)) return;
    dest.ResizeCanvas(static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<double>(Background()),
                      255, 0, 0);
    // If the resize did not reach the requested size, nothing is drawn.
    if (dest.GetWidth() != width || dest.GetHeight() != height) return;
    LayerRender(dest, static_cast<int32_t>(shiftX), static_cast<int32_t>(shiftY));
}

void TVantrelView::MergeLayers()
{
    SyncLayers();
    // At least 1x1, so the temporary bitmap is never empty, and DrawLayersTo then sets its real
    // size.
    TQXBitmap merged(std::max(FBitmap->GetWidth(), 1), std::max(FBitmap->GetHeight(), 1), qx24RGB);
    merged.Fill(static_cast<double>(Background()));
    DrawLayersTo(merged);
    // ClearLayers leaves only a cleared layer 0, which then receives the flattened image with its
    // alpha removed against the background colour.
    ClearLayers();
    TQXBitmap* target = FLayers.Get(0)->Bitmap;
    target->Assign(&merged);
    target->RemoveAlphaChannel(false, Background());
    Update();
}

void TVantrelView::SyncLayers()
{
    if (FBitmap != nullptr && FBitmap->Location() == qxTBitmap) {
        // The platform bitmap may have changed size behind the wrapper.
        plat::TBitmap* platformBitmap = FBitmap->GetTBitmap();
        // The wrapper re-reads the platform bitmap only when it is the same object as last time; a
        // new object is just recorded.
        if (platformBitmap == FLegacyBitmap) FBitmap->SyncFromTBitmap();
        FLegacyBitmap = platformBitmap;
    } else {
        FLegacyBitmap = nullptr;
    }
    // Writes FBitmap back so that layer 0 below reports the current state.
    StoreCurrentBitmap();
    TQXLayer* layer0 = FLayers.Get(0);
    FImageExtentWidth = layer0->Bitmap->GetWidth();
    FImageExtentHeight = layer0->Bitmap->GetHeight();
    // Without FSameSizeLayers, or with a single layer, the extent is layer 0's size. Otherwise
    // every layer and its alpha channel grow to the largest width and height: 100x50 and 80x70
    // both become 100x70.
    if (!FSameSizeLayers || FLayers.Count() < 2) return;
    for (int32_t i = 0; i < FLayers.Count(); ++i) {
        TQXBitmap* b = FLayers.Get(i)->Bitmap;
        FImageExtentWidth = std::max(FImageExtentWidth, b->GetWidth());
        FImageExtentHeight = std::max(FImageExtentHeight, b->GetHeight());
    }
    for (int32_t i = 0; i < FLayers.Count(); ++i) {
        TQXBitmap* b = FLayers.Get(i)->Bitmap;
        if (b->GetWidth() != FImageExtentWidth || b->GetHeight() != FImageExtentHeight) {
            // The alpha channel is requested before the canvas grows, and the check below then
            // brings it to the same extent.
            b->GetAlphaChannel();
            b->ResizeCanvas(FImageExtentWidth, FImageExtentHeight, static_cast<double>(Background()), 0, 0, 0);
        }
        TQXBitmap* alpha = b->AlphaChannel();
        if (alpha != nullptr &&
            (alpha->GetWidth() != FImageExtentWidth || alpha->GetHeight() != FImageExtentHeight))
            alpha->ResizeCanvas(FImageExtentWidth, FImageExtentHeight, 0, 0, 0, 0);
    }
}

// Searches from the top layer down and returns the first visible hit, or -1. Non-selectable layers
// are skipped only when both FRespectSelectable and selectableOnly hold. Within the inclusive
// rectangle, a layer with an alpha channel counts only where the mapped pixel's alpha is non-zero,
// unless transparent layers are selectable.
int32_t TVantrelView::FindLayerAt(int32_t x, int32_t y, bool selectableOnly)
{
    for (int32_t i = FLayers.Count() - 1; i >= 0; --i) {
        TQXLayer* layer = FLayers.Get(i);
        if (!layer->Selectable && FRespectSelectable && selectableOnly) continue;
        if (!layer->Visible) continue;
        const plat::TRect& r = layer->ClientRect;
        if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) continue;
        TQXBitmap* b = layer->Bitmap;
        if (!b->HasAlphaChannel() || LayerSelectTranspLayers()) return i;
        const int32_t w = b->GetWidth(), h = b->GetHeight();
        if (w <= 0 || h <= 0) continue;
        // Clamping keeps the mapped point inside the bitmap even on the inclusive right and bottom
        // edges of ClientRect.
        const int32_t lx = std::clamp(layer->ClientToLayerX(x), 0, w - 1);
        const int32_t ly = std::clamp(layer->ClientToLayerY(y), 0, h - 1);
        if (b->GetAlpha(lx, ly) != 0) return i;
    }
    return -1;
}

bool TVantrelView::IsPointInLayer(int32_t x, int32_t y, int32_t index)
{
    if (index < 0 || index >= FLayers.Count()) return false;
    TQXLayer* layer = FLayers.Get(index);
    if (!layer->Visible) return false;
    // A rotated layer is tested against its rotated four-corner frame instead of its rectangle.
    if (layer->Rotation() != 0) return PointInPolygon(x, y, layer->RotatedFrame, 3);
    const plat::TRect& r = layer->ClientRect;
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

// Builds nine squares of side twice the half size. Corners 0-3 run top-left, top-right,
// bottom-right, bottom-left. 4-5 are the left and right edge midpoints, 6-7 the top and bottom
// midpoints, and 8 is the rotation centre. With a half size of 4, a corner at (10,20) gives
// (6,16,14,24).
std::array<plat::TRect, 9> TVantrelView::GetLayerGrips(int32_t index)
{
    TQXLayer* layer = FLayers.Get(index);
    const int32_t h = LayerGripHalfSize();
    plat::TPoint p[9];
    if (layer->Rotation() != 0) {
        const plat::TPoint* f = layer->RotatedFrame;
        for (int i = 0; i < 4; ++i) p[i] = f[i];
        auto mid = [](plat::TPoint a, plat::TPoint b) {
            return plat::TPoint{ViewDiv(int64_t(a.X) + b.X, 2), ViewDiv(int64_t(a.Y) + b.Y, 2)};
        };
        p[4] = mid(f[0], f[3]);
        p[5] = mid(f[1], f[2]);
        p[6] = mid(f[0], f[1]);
        p[7] = mid(f[2], f[3]);
    } else {
        const plat::TRect& r = layer->ClientRect;
        const int32_t midY = ViewDiv(int64_t(r.Top) + r.Bottom, 2);
        const int32_t midX = ViewDiv(int64_t(r.Left) + r.Right, 2);
        p[0] = {r.Left, r.Top};
        p[1] = {r.Right, r.Top};
        p[2] = {r.Right, r.Bottom};
        p[3] = {r.Left, r.Bottom};
        p[4] = {r.Left, midY};
        p[5] = {r.Right, midY};
        p[6] = {midX, r.Top};
        p[7] = {midX, r.Bottom};
    }
    // The rotation centre is a fraction of the bitmap size, so 0.5 on a 200-pixel-wide bitmap is
    // pixel 100, mapped to client coordinates.
    p[8].X = layer->LayerToClientX(ViewRound(layer->Bitmap->GetWidth() * layer->RotationCenterX));
    p[8].Y = layer->LayerToClientY(ViewRound(layer->Bitmap->GetHeight() * layer->RotationCenterY));
    std::array<plat::TRect, 9> grips;
    for (int i = 0; i < 9; ++i)
        grips[i] = plat::TRect{SaturatedSum(p[i].X, -h), SaturatedSum(p[i].Y, -h), SaturatedSum(p[i].X, h),
                               SaturatedSum(p[i].Y, h)};
    return grips;
}

// Returns grip number 1 to 9, or 0 for no grip or no current layer. The rotation grip answers 0
// when layer rotation is off. The rectangle test is half-open, and where squares overlap the lower
// grip number wins.
int32_t TVantrelView::GetLayerGripAt(int32_t x, int32_t y)
{
    if (FCurrentLayer < 0) return 0;
    const std::array<plat::TRect, 9> grips = GetLayerGrips(FCurrentLayer);
    for (int32_t i = 0; i < 9; ++i) {
        const plat::TRect& r = grips[static_cast<size_t>(i)];
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
            if (i == 8 && !LayerRotateGripEnabled()) return 0;
            return i + 1;
        }
    }
    return 0;
}

namespace {

// Makes every layer reachable as the current one for the length of a loop over the layers (a
// layer that is not selectable would otherwise hand its work to the one below it).
class TRespectSelectableOff {
public:
    // Saves the flag and clears it, and the destructor restores the saved value even when the loop
    // throws.
    explicit TRespectSelectableOff(bool& flag) : FFlag(flag), FSaved(flag) { flag = false; }
    ~TRespectSelectableOff() { FFlag = FSaved; }
    TRespectSelectableOff(const TRespectSelectableOff&) = delete;
    TRespectSelectableOff& operator=(const TRespectSelectableOff&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

}  // namespace

// Resamples each layer with a pending display size to GetWidth by GetHeight and then clears the
// pending size; -1 means every layer. The layer's own filter is used when UseResampleFilter is
// set, and the view's zoom filter otherwise.
void TVantrelView::ApplyLayerSizes(int32_t index)
{
    const int32_t saved = FCurrentLayer;
    {
        TRespectSelectableOff all(FRespectSelectable);
        for (int32_t i = 0; i < FLayers.Count(); ++i) {
            TQXLayer* layer = FLayers.Get(i);
            if ((layer->DisplayWidth == 0 && layer->DisplayHeight == 0) || (index != -1 && index != i)) continue;
            SetCurrentLayer(i);
            const int32_t w = layer->GetWidth(), h = layer->GetHeight();
            const TResampleFilter filter = layer->UseResampleFilter ? layer->ResampleFilter : LayerZoomFilter();
            WithLayerProc([&](TVantrelProc& proc) { proc.Resample(w, h, filter); });
            layer->DisplayWidth = layer->DisplayHeight = 0;
        }
        // Restored while the guard is still alive, so the saved index is taken back exactly
        // instead of being redirected to a selectable layer below it.
        SetCurrentLayer(saved);
    }
}

// Crops the transparent border of the chosen layer's bitmap, or of every layer's for -1, without
// changing the current layer.
void TVantrelView::PrepareLayerRotation(int32_t index)
{
    for (int32_t i = 0; i < FLayers.Count(); ++i) {
        if (index != -1 && index != i) continue;
        std::unique_ptr<TVantrelProc> proc = TVantrelProc::CreateFromBitmap(FLayers.Get(i)->Bitmap);
        proc->SetBackground(Background());
        proc->CropTransparentBorder();
    }
}

// Bakes each rotated layer's angle into its pixels. It applies any pending size, rotates the four
// corners around the rotation centre to find how far the result reaches left and up, and rotates
// the bitmap. It then moves the layer by that minimum corner, crops fully transparent borders, and
// moves the layer again by the crop offset.
void TVantrelView::ApplyLayerRotations(int32_t index)
{
    const int32_t saved = FCurrentLayer;
    {
        TRespectSelectableOff all(FRespectSelectable);
        for (int32_t i = 0; i < FLayers.Count(); ++i) {
            TQXLayer* layer = FLayers.Get(i);
            if (layer->Rotation() == 0 || (index != -1 && index != i)) continue;
            ApplyLayerSizes(i);
            SetCurrentLayer(i);
            const int32_t w = layer->GetWidth(), h = layer->GetHeight();
            plat::TPoint corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
            RotatePoints(corners, 3, ViewTrunc(w * layer->RotationCenterX), ViewTrunc(h * layer->RotationCenterY),
                         layer->Rotation());
            FBitmap->GetAlphaChannel();
            const double angle = layer->Rotation();
            WithLayerProc([&](TVantrelProc& proc) {
                proc.Rotate(angle, FLayerRotateAntiAlias, FLayerRotateQuality, -1);
            });
            int32_t minX = corners[0].X, minY = corners[0].Y;
            for (const plat::TPoint& c : corners) {
                minX = std::min(minX, c.X);
                minY = std::min(minY, c.Y);
            }
            // Sums saturate, so a layer far out clamps at the int32 limits instead of wrapping.
            layer->PosX = SaturatedSum(layer->PosX, minX);
            layer->PosY = SaturatedSum(layer->PosY, minY);
            layer->DisplayWidth = layer->DisplayHeight = 0;
            // The angle is reset once baked, so a later call skips this layer.
            layer->SetRotation(0);
            const plat::TRect opaque = GetNonTransparentRect(*FBitmap);
            WithLayerProc([&](TVantrelProc& proc) { proc.CropRect(opaque); });
            layer->PosX = SaturatedSum(layer->PosX, opaque.Left);
            layer->PosY = SaturatedSum(layer->PosY, opaque.Top);
        }
        SetCurrentLayer(saved);
    }
}

// A non-null bitmap replaces the layer's old one without transferring ownership (OwnsBitmap
// false), and passing the layer's own bitmap only refreshes. Null gives the layer a new empty
// owned bitmap and returns without notifying handlers or updating.
void TVantrelView::SetExternalBitmap(TQXBitmap* bitmap)
{
    if (FCurrentLayer < 0 || FCurrentLayer >= FLayers.Count()) return;
    TQXLayer* layer = FLayers.Get(FCurrentLayer);
    if (bitmap == nullptr) {
        // The layer takes its new bitmap at once: were it to keep the caller's bitmap with
        // OwnsBitmap set until the next synchronisation, a ClearLayers or SetExternalBitmap in
        // between would free a bitmap that belongs to the caller.
        layer->FreeBitmap();
        layer->Bitmap = new TQXBitmap();
        layer->OwnsBitmap = true;
        FBitmap = layer->Bitmap;
        FLegacyBitmap = nullptr;
        return;
    }
    if (bitmap != layer->Bitmap) {
        layer->FreeBitmap();
        layer->Bitmap = bitmap;
        layer->OwnsBitmap = false;
    }
    TakeCurrentLayerBitmap();
    CallBitmapChangeHandlers();
    Update();
}

void TVantrelView::DoLayerNotify(int32_t layer, TQXLayerEvent event)
{
    if (!OnLayerNotify) return;
    // The selection base is swapped in for the handler and swapped back after it returns.
    SwapSelectionBase();
    OnLayerNotify(this, layer, event);
    SwapSelectionBase();
}

int32_t TVantrelView::LayerClientToBitmapX(int32_t x) { return ClientToBitmapX(x); }
int32_t TVantrelView::LayerClientToBitmapY(int32_t y) { return ClientToBitmapY(y); }
int32_t TVantrelView::LayerBitmapToClientX(int32_t x) { return BitmapToClientX(x); }
int32_t TVantrelView::LayerBitmapToClientY(int32_t y) { return BitmapToClientY(y); }
double TVantrelView::LayerScaleX() const { return FXScale; }
double TVantrelView::LayerScaleY() const { return FYScale; }
int32_t TVantrelView::LayerGripHalfSize() const { return FGripSize; }
bool TVantrelView::LayerSelectTranspLayers() const { return (FSelectionOptions & qxsoSelectTranspLayers) != 0; }
bool TVantrelView::LayerRotateGripEnabled() const { return (FMouseInteract & miRotateLayers) != 0; }
TResampleFilter TVantrelView::LayerZoomFilter() const { return FZoomFilter; }

void TVantrelView::LayerPushSelection()
{
    if (Selected()) PushSelection();
}

void TVantrelView::LayerPopSelection()
{
    // The saved selection comes back re-fitted to the new layer (mode 2) and leaves the stack.
    if (Selected()) PopSelection(true, 2);
}

void TVantrelView::LayerClearCurrent() { Clear(); }

// Draws every layer at 100 percent with layer 0's top-left at (shiftX, shiftY) of dest, through
// the view's draw routine without frames, grips, background or clipping.
void TVantrelView::LayerRender(TQXBitmap& dest, int32_t shiftX, int32_t shiftY)
{
    WithFlatGeometry(shiftX, shiftY, [&] { DrawTo(dest, nullptr, false, false, nullptr); });
}

// Saves every zoom and layout field and sets up 100 percent zoom, with the image at (shiftX,
// shiftY) and every size equal to layer 0's. It rebuilds the visible area and zoom tables, runs
// draw, then restores the fields and rebuilds again, also when draw throws.
void TVantrelView::WithFlatGeometry(int32_t shiftX, int32_t shiftY, const std::function<void()>& draw)
{
    struct TSaved {
        double zoomX, zoomY;
        int viewX, viewY, left, top, zoomedW, zoomedH, visibleW, visibleH, bitmapW, bitmapH;
        int32_t extentW, extentH;
    };
    const TSaved saved{FZoomX,        FZoomY,        FViewX,        FViewY,         FImageLeft,
                       FImageTop,     FZoomedWidth,  FZoomedHeight, FVisibleWidth,  FVisibleHeight,
                       FBitmapWidth,  FBitmapHeight, FImageExtentWidth, FImageExtentHeight};
    TQXBitmap* b0 = FLayers.Get(0)->Bitmap;
    const int w0 = b0->GetWidth(), h0 = b0->GetHeight();
    auto restore = [&] {
        FZoomX = saved.zoomX;
        FZoomY = saved.zoomY;
        // Scales are derived from the restored zoom instead of being saved: zoom 250 gives scale
        // 2.5 and inverse 0.4.
        FXScale = FZoomX / 100.0;
        FYScale = FZoomY / 100.0;
        FInvXScale = 100.0 / FZoomX;
        FInvYScale = 100.0 / FZoomY;
        FViewX = saved.viewX;
        FViewY = saved.viewY;
        FImageLeft = saved.left;
        FImageTop = saved.top;
        FZoomedWidth = saved.zoomedW;
        FZoomedHeight = saved.zoomedH;
        FVisibleWidth = saved.visibleW;
        FVisibleHeight = saved.visibleH;
        FBitmapWidth = saved.bitmapW;
        FBitmapHeight = saved.bitmapH;
        FImageExtentWidth = saved.extentW;
        FImageExtentHeight = saved.extentH;
        ComputeVisibleArea();
        BuildZoomTables();
    };
    FZoomX = FZoomY = 100.0;
    FXScale = FYScale = FInvXScale = FInvYScale = 1.0;
    FViewX = FViewY = 0;
    FImageLeft = shiftX;
    FImageTop = shiftY;
    FZoomedWidth = FVisibleWidth = FBitmapWidth = FImageExtentWidth = w0;
    FZoomedHeight = FVisibleHeight = FBitmapHeight = FImageExtentHeight = h0;
    try {
        ComputeVisibleArea();
        BuildZoomTables();
        draw();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // The flag is set back to true afterwards, not to whatever value it held before.
    FInvalidateOnUpdate = false;
    Update();
    FInvalidateOnUpdate = true;
}

namespace {

// An I/O component that cannot follow the view works on the bitmap it was given: point it at the
// current layer's.
template <class IO>
void FollowCurrentBitmap(IO& io, TQXBitmap* bitmap)
{
    // Evaluated at compile time: I/O types that offer SetAttachedVantrel are left alone, and
    // others are re-pointed only when their bitmap differs.
    if constexpr (!requires { io.SetAttachedVantrel(nullptr); }) {
        if (io.Bitmap() != bitmap) io.SetAttachedBitmap(bitmap);
    }
}

}  // namespace

// Sets the sample layout from the pixel format. 1-bit gray is saved as one 1-bit sample, and 8-bit
// gray as one 8-bit sample with TIFF photometric 1. Every other format is saved as three 8-bit
// samples with photometric 2.
void TVantrelView::LayerIOSave(plat::TStream& stream, int32_t fileType)
{
    TVantrelIO* io = GetIO();
    FollowCurrentBitmap(*io, FBitmap);
    TQXIOParams& params = io->Params();
    switch (FBitmap->GetPixelFormat()) {
    case qx1g:
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
        break;
    case qx8g:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 1;
        params.TIFFPhotometric = 1;
        break;
    default:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
        params.TIFFPhotometric = 2;
        break;
    }
    io->SaveToStream(stream, static_cast<TQXFileType>(fileType));
}

// Forces native pixel format only when asked, and restores the I/O's previous setting afterwards,
// also on exception.
void TVantrelView::LayerIOLoad(plat::TStream& stream, int32_t fileType, bool nativePixelFormat)
{
    TVantrelIO* io = GetIO();
    FollowCurrentBitmap(*io, FBitmap);
    const TLayerPictureLoad picture;
    const bool saved = io->NativePixelFormat();
    if (nativePixelFormat) io->SetNativePixelFormat(true);
    try {
        io->LoadFromStreamFormat(stream, static_cast<TQXFileType>(fileType));
    } catch (...) {
        io->SetNativePixelFormat(saved);
        throw;
    }
    io->SetNativePixelFormat(saved);
}

void TVantrelView::LayerRefreshIOParams()
{
    // Does nothing without an I/O component.
    if (!HasIO()) return;
    TQXIOParams& params = GetIO()->Params();
    TQXBitmap* b0 = FLayers.Get(0)->Bitmap;
    // The original size is kept as StoredWidth / StoredHeight here.
    params.Width = params.StoredWidth = b0->GetWidth();
    params.Height = params.StoredHeight = b0->GetHeight();
}

}  // namespace imaging
