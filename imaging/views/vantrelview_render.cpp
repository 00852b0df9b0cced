// TVantrelView: the visible area, the zoom tables and the draw routine.
#include "imaging/views/vantrelview.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/core/qxmask.h"
#include "imaging/proc/proc_geometry.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/vantrelproc_rotate.h"
#include "imaging/views/view_math.h"
#include "imaging/views/view_render_kernels.h"
#include "platform/gdi.h"
#include "platform/graphics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace imaging {

namespace {

// Layers smaller than this on both axes (a blank 1 x 1 layer) are not drawn.
constexpr int32_t kMinLayerSize = 2;

// Members of the view's mouse concern that the draw reads when they exist.
template <class V>
struct TRenderPeers {
    // The layer grip being dragged (0 none).
    static int LayerGripDrag(const V& v)
    {
        // Compiles to the mouse concern's FLayerGripDrag when the view has one, otherwise to 0,
        // which PrepareMagnifier reads as no drag in progress.
        if constexpr (requires { v.FLayerGripDrag; }) return int(v.FLayerGripDrag);
        else return 0;
    }
};

// Scanline ellipse inside (0, 0)-(w - 1, h - 1), the way a one-pixel pen and a solid brush fill
// it: pixel centres within the ellipse of that box.
void FillEllipseMask(TQXBitmap& alpha, uint8_t value)
{
    const int32_t w = alpha.GetWidth(), h = alpha.GetHeight();
    // The ellipse centre and radii are measured in pixels. A width or height of 1 or less gives a
    // zero radius and leaves the mask untouched.
    const double rx = (w - 1) / 2.0, ry = (h - 1) / 2.0;
    if (rx <= 0 || ry <= 0) return;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = alpha.GetScanline(y);
        if (row == nullptr) continue;
        // dy is the row centre's distance from the centre as a fraction of the vertical radius.
        // Rows beyond it are skipped, and the rest fill the columns whose centres lie within
        // rx·sqrt(1 − dy²) of the centre, clamped to the bitmap.
        const double dy = (y + 0.5 - ry) / ry;
        if (dy * dy > 1) continue;
        const double half = rx * std::sqrt(1 - dy * dy);
        const int32_t x0 = std::max(0, int32_t(std::ceil(rx - half - 0.5)));
        const int32_t x1 = std::min(w - 1, int32_t(std::floor(rx + half - 0.5)));
        for (int32_t x = x0; x <= x1; ++x) row[x] = value;
    }
}

bool BitmapOpaque(TQXBitmap& bitmap, bool enableAlpha)
{
    // A bitmap counts as opaque when the view has alpha off, when it has no alpha channel, or when
    // its alpha channel is flagged full.
    return !enableAlpha || !bitmap.HasAlphaChannel() || bitmap.AlphaChannel()->Full();
}

}  // namespace

// ---- what the draw reads of the zoom and viewport -----------------------------------------

TViewAxisState TVantrelView::RenderAxisX() const
{
    // Bundles the horizontal zoom, scale, inverse scale, zoomed extent, origin, visible width and
    // image extent for the shared axis routines; RenderAxisY does the same for the vertical axis.
    return TViewAxisState{FZoomX, FXScale, FInvXScale, FZoomedWidth, FViewX, FVisibleWidth, ImageExtentWidth()};
}
TViewAxisState TVantrelView::RenderAxisY() const
{
    return TViewAxisState{FZoomY, FYScale, FInvYScale, FZoomedHeight, FViewY, FVisibleHeight, ImageExtentHeight()};
}
TQXBitmap* TVantrelView::RenderBitmap() const { return FBitmap; }
int32_t TVantrelView::RenderImageLeft() const { return FImageLeft; }
int32_t TVantrelView::RenderImageTop() const { return FImageTop; }

// ---- visible area and zoom tables ----------------------------------------------------------

int32_t TVantrelView::SnapZoomedX(int32_t x) const
{
    // Passes the zoomed width and both horizontal lookup tables to SnapZoomed, so the result
    // depends on the tables from the last BuildZoomTables.
    return SnapZoomed(x, FZoomedWidth, FZoomToBitmapX, FBitmapToZoomX);
}
int32_t TVantrelView::SnapZoomedY(int32_t y) const
{
    return SnapZoomed(y, FZoomedHeight, FZoomToBitmapY, FBitmapToZoomY);
}

void TVantrelView::ComputeVisibleArea()
{
    const TViewAxisState ax = RenderAxisX(), ay = RenderAxisY();
    // Each axis is computed from the snapped origin. The result gives the first visible source
    // column or row, the count of visible source pixels, and the client pixels they cover.
    const TViewAxisArea x = ComputeVisibleAxis(ax, SnapZoomedX(ax.Origin));
    const TViewAxisArea y = ComputeVisibleAxis(ay, SnapZoomedY(ay.Origin));
    FFirstVisibleCol = x.First;
    FVisibleSrcWidth = x.SourceSize;
    FVisibleClientWidth = x.ClientSize;
    FFirstVisibleRow = y.First;
    FVisibleSrcHeight = y.SourceSize;
    FVisibleClientHeight = y.ClientSize;
}

void TVantrelView::BuildZoomTables()
{
    const TViewAxisState ax = RenderAxisX(), ay = RenderAxisY();
    // The tables are rebuilt only when the zoom, the visible client size or the image extent
    // changes. The key is reset before rebuilding and stored only after a build with a non-empty
    // area and bitmap succeeds.
    const TZoomTableKey key{ax.Zoom, ay.Zoom, FVisibleClientWidth, FVisibleClientHeight, ax.ImageExtent, ay.ImageExtent};
    if (!(key == FZoomTableKey)) {
        FZoomToBitmapX.clear();
        FZoomToBitmapY.clear();
        FBitmapToZoomX.clear();
        FBitmapToZoomY.clear();
        FOriginColumns.clear();
        FOriginRows.clear();
        FZoomTableKey = TZoomTableKey{};
        TQXBitmap* bitmap = RenderBitmap();
        if (FVisibleClientWidth > 0 && FVisibleClientHeight > 0 && bitmap != nullptr && bitmap->GetWidth() > 0 &&
            bitmap->GetHeight() > 0) {
            BuildZoomAxis(ax, FVisibleClientWidth, FZoomToBitmapX, FBitmapToZoomX);
            BuildZoomAxis(ay, FVisibleClientHeight, FZoomToBitmapY, FBitmapToZoomY);
            FZoomTableKey = key;
        }
    }
    // The origin-relative column and row lists depend on the origin, which is not part of the key,
    // so they are refilled on every call while both tables exist.
    if (!FZoomToBitmapX.empty() && !FZoomToBitmapY.empty()) {
        ZoomAxisFromOrigin(FZoomToBitmapX, SnapZoomedX(ax.Origin), FVisibleClientWidth, FOriginColumns);
        ZoomAxisFromOrigin(FZoomToBitmapY, SnapZoomedY(ay.Origin), FVisibleClientHeight, FOriginRows);
    }
}

// ---- the background step -------------------------------------------------------------------

void TVantrelView::PaintBackgroundStep(TQXBitmap& Dest, const plat::TRect* ClipRect, bool SkipTest,
                                       bool FirstLayerOpaque)
{
    const int32_t left = RenderImageLeft(), top = RenderImageTop();
    // With SkipTest, no background is painted when the image starts at the top-left, covers the
    // whole destination and its first layer is opaque, because the layer will overwrite every
    // pixel.
    if (SkipTest && left < 1 && top < 1 && FVisibleClientWidth >= Dest.GetWidth() &&
        FVisibleClientHeight >= Dest.GetHeight() && FirstLayerOpaque)
        return;
    plat::TCanvas* canvas = Dest.GetCanvas();
    if (canvas == nullptr) return;
    plat::HDC dc = canvas->Handle();
    // The clip is widened by one pixel to the right and bottom so the rectangle's far edge is
    // included. The clip region is removed again at the end.
    if (ClipRect != nullptr)
        plat::IntersectClipRect(dc, ClipRect->Left, ClipRect->Top, ClipRect->Right + 1, ClipRect->Bottom + 1);
    bool handled = false;
    // A handler that sets handled replaces the built-in background painting.
    if (OnDrawBackground) OnDrawBackground(this, *canvas, plat::TRect{0, 0, Dest.GetWidth(), Dest.GetHeight()}, handled);
    if (!handled) {
        // The visible image in client coordinates is passed along with the full destination size.
        const plat::TRect image{left, top, left + FVisibleClientWidth, top + FVisibleClientHeight};
        PaintViewBackground((ComponentState() & plat::csDesigning) != 0, *canvas, Dest.GetTBitmap(), FWallPaperStyle,
                            FWallPaper.get(), FGradientEndColor, FChessboardBrushStyle, FChessboardSize, image, 0, 0,
                            Dest.GetWidth(), Dest.GetHeight(), Background(), FBackgroundStyle);
    }
    if (ClipRect != nullptr) plat::SelectClipRgn(dc, nullptr);
}

// ---- masks ---------------------------------------------------------------------------------

// Attaches the layer's masked alpha channel (from its cache, or computed from the mask) and
// returns the alpha channel it replaces, to be put back by ReleaseLayerMask.
std::unique_ptr<TQXBitmap> TVantrelView::ApplyLayerMask(TQXLayer& layer, TQXBitmap& maskBitmap,
                                                        const TMaskPlacement& maskPlace)
{
    TQXBitmap& bitmap = *layer.Bitmap;
    // A cache of another size was cut for the bitmap as it was before a resize: cut it again.
    if (layer.MaskedAlphaCache && (layer.MaskedAlphaCache->GetWidth() != bitmap.GetWidth() ||
                                   layer.MaskedAlphaCache->GetHeight() != bitmap.GetHeight()))
        layer.MaskedAlphaCache.reset();
    if (layer.MaskedAlphaCache) {
        bitmap.GetAlphaChannel();  // created opaque when missing
        return bitmap.AttachAlphaChannel(std::move(layer.MaskedAlphaCache));
    }
    // The mask is made 8-bit grey and its alpha channel removed against the view background before
    // being combined.
    if (maskBitmap.GetPixelFormat() != qx8g) maskBitmap.SetPixelFormat(qx8g);
    maskBitmap.RemoveAlphaChannel(false, Background());
    bitmap.GetAlphaChannel();
    // The combined alpha is built at the bitmap's size from the current alpha, the mask and both
    // placements. In the cut mode (LayersOutsideMode 1) CombineMaskAlpha also gets layer 0's size
    // and LayersOutsideValue.
    auto combined = std::make_unique<TQXBitmap>(bitmap.GetWidth(), bitmap.GetHeight(), qx8g);
    const TMaskPlacement place{layer.PosX, layer.PosY, layer.GetWidth(), layer.GetHeight(), bitmap.GetWidth(),
                               bitmap.GetHeight()};
    TQXLayer* layer0 = GetLayer(0);
    CombineMaskAlpha(*combined, bitmap.AlphaChannel(), maskBitmap, place, maskPlace, LayersOutsideMode == 1,
                     layer0->Bitmap->GetWidth(), layer0->Bitmap->GetHeight(), LayersOutsideValue);
    // The layer's original alpha goes back to the caller, while the combined one is now owned by
    // the bitmap.
    return bitmap.AttachAlphaChannel(std::move(combined));
}

void TVantrelView::ReleaseLayerMask(TQXLayer& layer, std::unique_ptr<TQXBitmap> remembered)
{
    // Restores the original alpha and keeps the masked alpha that comes off as the cache. Later
    // draws reuse it instead of calling CombineMaskAlpha until Update drops it or the size
    // changes.
    layer.MaskedAlphaCache = layer.Bitmap->AttachAlphaChannel(std::move(remembered));
}

// ---- one layer -----------------------------------------------------------------------------

void TVantrelView::DrawPositionedLayer(TQXLayer& layer, int32_t index, TQXBitmap& Dest,
                                       std::vector<uint8_t*>& rows, const plat::TRect* ClipRect,
                                       TResampleFilter filter, bool reuseRows)
{
    // A rotated layer overwrites its position and display size with the rotated bounds while it
    // draws. The saved values are restored at the end in that case only.
    const int32_t savedPosX = layer.PosX, savedPosY = layer.PosY;
    const int32_t savedDW = layer.DisplayWidth, savedDH = layer.DisplayHeight;
    TQXBitmap* bitmap = layer.Bitmap;
    std::unique_ptr<TQXBitmap> rotated;

    if (layer.Rotation() != 0) {
        const int32_t w = layer.GetWidth(), h = layer.GetHeight();
        std::unique_ptr<TQXBitmap> resized;
        TQXBitmap* source = bitmap;
        // A layer shown at another size is first resampled without a filter to its display size,
        // so the rotation works on the displayed pixels.
        if (bitmap->GetWidth() != w || bitmap->GetHeight() != h) {
            if (w <= 0 || h <= 0) return;
            resized = std::make_unique<TQXBitmap>(w, h, bitmap->GetPixelFormat());
            if (resized->IsEmpty()) return;  // a display size no store can hold
            bitmap->CopyPaletteTo(resized.get());
            ResampleBitmap(*bitmap, *resized, rfNone);
            source = resized.get();
        }
        TQXBitmap* sourceAlpha = source->GetAlphaChannel();
        rotated = std::make_unique<TQXBitmap>();
        RotateToBitmap(*source, *rotated, 0, nullptr, nullptr, layer.Rotation());
        if (rotated->IsEmpty()) return;
        // The alpha channel is rotated on its own, then marked not full so it is never treated as
        // opaque.
        if (sourceAlpha != nullptr) {
            auto alpha = std::make_unique<TQXBitmap>();
            RotateToBitmap(*sourceAlpha, *alpha, 0, nullptr, nullptr, layer.Rotation());
            alpha->SetFull(false);
            rotated->AttachAlphaChannel(std::move(alpha));
        }
        bitmap = rotated.get();
        layer.DisplayWidth = rotated->GetWidth();
        layer.DisplayHeight = rotated->GetHeight();
        plat::TPoint corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        // The corners are rotated about a centre given as a fraction of the display size. The
        // smallest corner coordinates shift the position so the rotated bitmap starts at the
        // rotated box's top-left.
        RotatePoints(corners, 3, ViewTrunc(w * layer.RotationCenterX), ViewTrunc(h * layer.RotationCenterY),
                     layer.Rotation());
        int32_t minX = corners[0].X, minY = corners[0].Y;
        for (const plat::TPoint& p : corners) {
            minX = std::min(minX, p.X);
            minY = std::min(minY, p.Y);
        }
        layer.PosX = minX + savedPosX;
        layer.PosY = minY + savedPosY;
        // RotatedFrame keeps the rotated corners in client coordinates, scaled and offset by the
        // image position and origin; DrawLayerDecorations outlines it.
        for (int i = 0; i < 4; ++i)
            layer.RotatedFrame[i] = plat::TPoint{
                ViewTrunc(double(corners[i].X + savedPosX) * FXScale) + FImageLeft - FViewX,
                ViewTrunc(double(corners[i].Y + savedPosY) * FYScale) + FImageTop - FViewY};
    }

    // Layer 0 is never a magnifier. Any other layer with magnification 1 or more gets its bitmap
    // refilled before it is drawn.
    if (index > 0 && layer.MagnifierEnabled && layer.Magnification >= 1) PrepareMagnifier(layer, Dest, filter);

    // Destination rectangle: an edge whose client pixel shows the bitmap pixel beside it moves
    // one pixel towards its own. Only when the neighbour does show it: the conversions hold the
    // last column, so an edge at the image's far end would otherwise widen the layer by a
    // pixel (a repeated last column).
    auto edge = [](int32_t b, int32_t c, auto toBitmap) {
        const int32_t back = toBitmap(c);
        // Example: if client column c maps back to bitmap column 9 while b is 10, and c + 1 maps
        // to 10, the edge moves to c + 1.
        if (back < b && toBitmap(c + 1) == b) return c + 1;
        if (back > b && toBitmap(c - 1) == b) return c - 1;
        return c;
    };
    auto edgeX = [&](int32_t bx) {
        return edge(bx, BitmapToClientX(bx), [this](int32_t c) { return ClientToBitmapX(c); });
    };
    auto edgeY = [&](int32_t by) {
        return edge(by, BitmapToClientY(by), [this](int32_t c) { return ClientToBitmapY(c); });
    };
    const int32_t bw = bitmap->GetWidth(), bh = bitmap->GetHeight();
    const int32_t dw = layer.GetWidth(), dh = layer.GetHeight();
    int32_t x = edgeX(layer.PosX), y = edgeY(layer.PosY);
    // The far edge is added in 64 bits and capped at INT32_MAX before conversion.
    int32_t cw = edgeX(int32_t(std::min<int64_t>(int64_t(layer.PosX) + dw, INT32_MAX))) - x;
    int32_t ch = edgeY(int32_t(std::min<int64_t>(int64_t(layer.PosY) + dh, INT32_MAX))) - y;
    int32_t sx = 0, sy = 0, sw = bw, sh = bh;
    // ClientRect keeps the uncropped box; the crop below uses it as the full span, and the
    // decorations use it for the frame.
    layer.ClientRect = plat::TRect{x, y, x + cw, y + ch};

    // Cropping limits the layer to layer 0. Parts left of or above the origin are skipped in
    // source pixels, and parts past layer 0's right or bottom edge are cut in proportion.
    if (layer.Cropped) {
        TQXBitmap* layer0 = GetLayer(0)->Bitmap;
        if (ClientToBitmapX(x) < 0 && dw != 0) {
            // Example: bw 200, display width 100 and PosX -10 skip 20 source columns.
            sx = -ViewTrunc(double(bw) / dw * layer.PosX);
            sw = bw - sx;
            x = BitmapToClientX(0);
            cw = BitmapToClientX(layer.PosX + dw) - x;
        }
        if (ClientToBitmapY(y) < 0 && dh != 0) {
            sy = -ViewTrunc(double(bh) / dh * layer.PosY);
            sh = bh - sy;
            y = BitmapToClientY(0);
            ch = BitmapToClientY(layer.PosY + dh) - y;
        }
        const int32_t spanX = layer.ClientRect.Right - layer.ClientRect.Left;
        const int32_t spanY = layer.ClientRect.Bottom - layer.ClientRect.Top;
        if (ClientToBitmapX(x + cw) > layer0->GetWidth() && spanX != 0) {
            cw = BitmapToClientX(layer0->GetWidth()) - x;
            // The kept client width is scaled by source pixels per client pixel of the full span.
            // A bw of 200 over a 400-pixel span keeping 300 gives sw 150.
            sw = ViewTrunc(double(bw) / spanX * cw);
        }
        if (ClientToBitmapY(y + ch) > layer0->GetHeight() && spanY != 0) {
            ch = BitmapToClientY(layer0->GetHeight()) - y;
            sh = ViewTrunc(double(bh) / spanY * ch);
        }
    }

    // Empty index tables are passed, unlike the plain path in DrawTo, which passes the view's
    // origin column and row lists.
    TQXIndexTable noColumns, noRows;
    bitmap->RenderToTQXBitmapEx(Dest, rows, noColumns, noRows, ClipRect, x, y, cw, ch, sx, sy, sw, sh,
                                FEnableAlphaChannel, reuseRows, layer.Transparency, filter, true,
                                TQXBlendMode(layer.Operation));
    // Holds client x, y, width and height, then source x, y, width and height; selection shading
    // and the pixel grid read it.
    const int32_t geometry[8] = {x, y, cw, ch, sx, sy, sw, sh};
    std::copy(geometry, geometry + 8, layer.DrawGeometry);
    if (rotated) {
        layer.PosX = savedPosX;
        layer.PosY = savedPosY;
        layer.DisplayWidth = savedDW;
        layer.DisplayHeight = savedDH;
    }
}

void TVantrelView::PrepareMagnifier(TQXLayer& layer, TQXBitmap& Dest, TResampleFilter filter)
{
    TQXBitmap& bitmap = *layer.Bitmap;
    // Unless a layer grip is being dragged, the magnifier bitmap is resized to the layer's display
    // size.
    if (TRenderPeers<TVantrelView>::LayerGripDrag(*this) == 0) {
        if (layer.DisplayWidth > 0 && layer.DisplayWidth != bitmap.GetWidth()) bitmap.SetWidth(layer.DisplayWidth);
        if (layer.DisplayHeight > 0 && layer.DisplayHeight != bitmap.GetHeight()) bitmap.SetHeight(layer.DisplayHeight);
    }
    const int32_t bw = bitmap.GetWidth(), bh = bitmap.GetHeight();
    if (bw <= 0 || bh <= 0) return;
    // The sampled client area is the bitmap size divided by the magnification over the view scale.
    // Example: a 200 x 200 magnifier at Magnification 4 and scale 1 samples 50 x 50 client pixels
    // centred on the layer.
    const int32_t sw = ViewTrunc(bw / (layer.Magnification / FXScale));
    const int32_t sh = ViewTrunc(bh / (layer.Magnification / FYScale));
    const int32_t cx = BitmapToClientX(layer.PosX) + ViewTrunc(bw * FXScale / 2);
    const int32_t cy = BitmapToClientY(layer.PosY) + ViewTrunc(bh * FYScale / 2);
    const plat::TRect area{cx - ViewDiv(sw, 2), cy - ViewDiv(sh, 2), cx + sw - ViewDiv(sw, 2), cy + sh - ViewDiv(sh, 2)};
    // Source 1 copies pixels already drawn in Dest, including lower layers. Any other source
    // renders layer 0 directly into a 24-bit RGB bitmap.
    if (layer.MagnifierSource == 1) {
        bitmap.SetLocation(qxTBitmap);
        plat::TCanvas* target = bitmap.GetCanvas();
        plat::TCanvas* source = Dest.GetCanvas();
        if (target != nullptr && source != nullptr) target->CopyRect(plat::TRect{0, 0, bw, bh}, *source, area);
    } else {
        if (bitmap.GetPixelFormat() != qx24RGB) bitmap.SetPixelFormat(qx24RGB);
        const int32_t bx = ClientToBitmapX(area.Left), by = ClientToBitmapY(area.Top);
        const int32_t w = ClientToBitmapX(area.Right) - bx + 1, h = ClientToBitmapY(area.Bottom) - by + 1;
        TQXBitmap* layer0 = GetLayer(0)->Bitmap;
        // Layer 0 is copied only when the sampled area lies wholly inside it; otherwise the bitmap
        // keeps its previous pixels.
        if (bx >= 0 && by >= 0 && int64_t(bx) + w <= layer0->GetWidth() && int64_t(by) + h <= layer0->GetHeight()) {
            bitmap.Fill(0);
            layer0->RenderToTQXBitmap(bitmap, 0, 0, bw, bh, bx, by, w, h, 255, filter, bmCopy);
        }
    }
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    if (alpha == nullptr) return;
    // Shape 0 keeps the whole rectangle opaque; any other shape leaves only the inscribed ellipse
    // opaque.
    if (layer.MagnifierShape == 0) {
        alpha->Fill(255);
        alpha->SetFull(true);
    } else {
        alpha->Fill(0);
        alpha->SetFull(false);
        FillEllipseMask(*alpha, 255);
    }
}

// ---- decorations ---------------------------------------------------------------------------

void TVantrelView::DrawLayerDecorations(TQXLayer& layer, int32_t index, TQXBitmap& Dest)
{
    plat::TBitmap* target = Dest.GetTBitmap();
    if (target == nullptr) return;
    const bool current = index == CurrentLayerIndex();
    const TQXMouseInteract interact = MouseInteract();
    if (layer.FrameVisible) {
        // The current layer shows its frame only while layers can be moved or resized; other
        // layers show it when DrawAllFrames is set.
        const bool frame = current ? (interact & (miMoveLayers | miResizeLayers)) != 0 : DrawAllFrames();
        if (frame) {
            if (OnDrawLayerBox) {
                OnDrawLayerBox(this, target, index);
            } else {
                plat::TCanvas& c = target->Canvas();
                c.Pen().SetStyle(plat::psDot);
                // The dotted inverting pen keeps the frame visible over any pixels beneath it.
                c.Pen().SetMode(plat::pmNot);
                c.Pen().SetWidth(1);
                c.Brush().SetStyle(plat::bsClear);
                if (layer.Rotation() != 0)
                    c.Polygon(layer.RotatedFrame, 4);
                else
                    c.Rectangle(layer.ClientRect);
            }
        }
        const bool grips = current && (interact & miResizeLayers) != 0 && !layer.Locked;
        const bool rotationGrip = current && (interact & miRotateLayers) != 0;
        if (grips || rotationGrip) {
            // Nine rectangles come back: the first eight are the resize grips and the ninth is the
            // rotation grip. A custom handler is called for all nine in either mode.
            const std::array<plat::TRect, 9> rects = GetLayerGrips(index);
            if (OnDrawLayerGrip) {
                for (int g = 0; g < 9; ++g) OnDrawLayerGrip(this, target, index, g, rects[size_t(g)]);
            } else {
                TQXCanvas canvas(target->Canvas(), true, true);
                canvas.Pen().SetStyle(plat::psSolid);
                canvas.Pen().SetMode(plat::pmCopy);
                canvas.Pen().SetColor(FGripPenColor);
                canvas.Pen().SetWidth(1);
                canvas.Brush().SetStyle(FGripBrushStyle);
                canvas.Brush().SetColor(FGripBrushColor);
                if (grips)
                    for (int g = 0; g < 8; ++g) {
                        if (FGripShape == 0)
                            canvas.RectangleRect(rects[size_t(g)]);
                        else
                            canvas.EllipseRect(rects[size_t(g)]);
                    }
                if (rotationGrip) canvas.EllipseRect(rects[8]);
            }
        }
    }
    // Dimming applies only to the current layer and does not depend on its frame flag.
    if (current && layer.DimOutside) DimOutsideRect(Dest, layer.ClientRect);
}

void TVantrelView::DrawSelectionShading(TQXBitmap& Dest)
{
    TQXSelectionRecord* record = CurrentSelectionRecord();
    TQXMask* mask = SelectionMask();
    if (!SelectionVisible || record == nullptr || !record->Shown || mask == nullptr || FCurrentLayer < 0) return;
    const TQXSelectionOptions options = SelectionOptions();
    const int32_t* g = GetCurrentLayer()->DrawGeometry;
    // Both branches use the current layer's geometry from the last draw, so the shading follows
    // that layer's place and zoom. The filled option wins over mark-outer.
    if (options & qxsoFilled) {
        if (plat::TCanvas* canvas = Dest.GetCanvas()) mask->DrawInverted(*canvas, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
    } else if (options & qxsoMarkOuter) {
        if (plat::TBitmap* target = Dest.GetTBitmap())
            mask->ShadeUnselected(*target, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], MarkOuterOpacity,
                                  MarkOuterColor);
    }
}

void TVantrelView::DrawPixelGrid(TQXBitmap& Dest)
{
    if (!PixelGrid || FCurrentLayer < 0) return;
    TQXLayer& layer = *GetCurrentLayer();
    const TViewDisplayMetrics& metrics = ViewDisplayMetrics();
    // The grid is drawn only for a visible layer and when at least one axis zoom reaches the
    // metrics' minimum grid zoom.
    if (!layer.Visible || (FZoomX < metrics.MinGridZoom && FZoomY < metrics.MinGridZoom)) return;
    if (!(ImageExtentWidth() > 1 || ImageExtentHeight() >= 2)) return;
    plat::TBitmap* target = Dest.GetTBitmap();
    if (target == nullptr) return;
    plat::TCanvas& c = target->Canvas();
    if (metrics.SharedXorPen != nullptr) c.Pen().Assign(*metrics.SharedXorPen);
    const int32_t* g = layer.DrawGeometry;
    // Lines fall on source pixel boundaries: g[6] source columns span g[2] client pixels. For
    // example, 4 columns over 40 pixels from x 100 give lines at 100, 110, 120, 130 and 140.
    if (g[6] > 0)
        for (int32_t i = 0; i <= g[6]; ++i) {
            const int32_t x = ViewRound(g[0] + double(i) * g[2] / g[6]);
            c.MoveTo(x, g[1]);
            c.LineTo(x, g[1] + g[3]);
        }
    if (g[7] > 0)
        for (int32_t i = 0; i <= g[7]; ++i) {
            const int32_t y = ViewRound(g[1] + double(i) * g[3] / g[7]);
            c.MoveTo(g[0], y);
            c.LineTo(g[0] + g[2], y);
        }
    // The highlighted pixel is outlined by a rounded rectangle from its layer-to-client corner to
    // the next pixel's.
    if (HighlightedPixelX >= 0 && HighlightedPixelY >= 0) {
        TQXCanvas canvas(c, true, true);
        canvas.Pen().SetStyle(plat::psSolid);
        canvas.Pen().SetMode(plat::pmCopy);
        canvas.Pen().SetColor(plat::TColor(255));
        canvas.Pen().SetWidth(2);
        canvas.Brush().SetStyle(plat::bsClear);
        canvas.RoundRect(layer.LayerToClientX(HighlightedPixelX), layer.LayerToClientY(HighlightedPixelY),
                         layer.LayerToClientX(HighlightedPixelX + 1), layer.LayerToClientY(HighlightedPixelY + 1), 5,
                         5);
    }
}

// ---- the draw ------------------------------------------------------------------------------

void TVantrelView::DrawTo(TQXBitmap& Dest, std::vector<uint8_t*>* DestRows, bool DrawDecorations,
                          bool DrawBackground, const plat::TRect* ClipRect)
{
    // The visible area and zoom tables are refreshed first, so both drawing paths below use
    // current values.
    SyncLayers();
    ComputeVisibleArea();
    BuildZoomTables();
    TQXBitmap* current = RenderBitmap();
    // Nothing, not even the background, is drawn while designing, without a bitmap, for an empty
    // bitmap, or when its alpha channel has another size.
    if ((ComponentState() & plat::csDesigning) != 0 || current == nullptr || current->GetWidth() == 0 ||
        current->GetHeight() == 0)
        return;
    if (current->HasAlphaChannel() && (current->AlphaChannel()->GetWidth() != current->GetWidth() ||
                                       current->AlphaChannel()->GetHeight() != current->GetHeight()))
        return;

    // A caller's row table is used only over a platform bitmap: drawing through Dest's canvas
    // (background, magnifiers) would move a memory bitmap's rows.
    std::vector<uint8_t*> ownRows;
    std::vector<uint8_t*>& rows = DestRows != nullptr && Dest.Location() == qxTBitmap ? *DestRows : ownRows;
    bool first = true;
    const int32_t count = GetLayerCount();
    for (int32_t i = 0; i < count; ++i) {
        TQXLayer& layer = *GetLayer(i);
        if (!layer.Visible || FVisibleClientWidth == 0 || FVisibleClientHeight == 0 || layer.Bitmap == nullptr) continue;
        // A layer is skipped only when both sides are under kMinLayerSize, so a 1 x 500 strip is
        // still drawn.
        if (layer.Bitmap->GetWidth() < kMinLayerSize && layer.Bitmap->GetHeight() < kMinLayerSize) continue;
        // The renderer reads a layer's alpha at the bitmap's columns and rows: one of another
        // size (a layer stream or a caller may leave one) is not drawn.
        if (TQXBitmap* alpha = layer.Bitmap->AlphaChannel();
            alpha != nullptr &&
            (alpha->GetWidth() != layer.Bitmap->GetWidth() || alpha->GetHeight() != layer.Bitmap->GetHeight()))
            continue;

        // 1. The mask: the mask layer just above, or in the cut mode a full mask of the layer's
        // own place that the kernel cuts to layer 0.
        std::unique_ptr<TQXBitmap> remembered, temporaryMask;
        bool masked = false;
        // A mask layer just above an unrotated non-mask layer masks it. Otherwise, in the cut
        // mode, any layer above layer 0 gets a fully opaque mask at its own place.
        if (i + 1 < count && GetLayer(i + 1)->IsMask && !layer.IsMask && layer.Rotation() == 0) {
            TQXLayer& maskLayer = *GetLayer(i + 1);
            if (maskLayer.Bitmap != nullptr && !maskLayer.Bitmap->IsEmpty()) {
                const TMaskPlacement place{maskLayer.PosX, maskLayer.PosY, maskLayer.GetWidth(), maskLayer.GetHeight(),
                                           maskLayer.Bitmap->GetWidth(), maskLayer.Bitmap->GetHeight()};
                remembered = ApplyLayerMask(layer, *maskLayer.Bitmap, place);
                masked = true;
            }
        } else if (i > 0 && LayersOutsideMode == 1) {
            temporaryMask = std::make_unique<TQXBitmap>(layer.Bitmap->GetWidth(), layer.Bitmap->GetHeight(), qx8g);
            temporaryMask->Fill(255);
            const TMaskPlacement place{layer.PosX, layer.PosY, layer.GetWidth(), layer.GetHeight(),
                                       layer.Bitmap->GetWidth(), layer.Bitmap->GetHeight()};
            remembered = ApplyLayerMask(layer, *temporaryMask, place);
            masked = true;
        }

        // 2. The background under the first layer.
        if (first && DrawBackground)
            PaintBackgroundStep(Dest, ClipRect, true,
                                BitmapOpaque(*layer.Bitmap, FEnableAlphaChannel) && layer.Transparency > 254);

        // 3. The filter: none while the delayed filter counts down or at 1:1.
        TResampleFilter filter = rfNone;
        // No filter is used while FDelayedFilterCountdown is 1 or more, or for a layer at its own
        // size at 100% on both axes. Otherwise the layer's own filter is used when it enables one,
        // and the view's zoom filter when it does not.
        if (FDelayedFilterCountdown < 1 &&
            (layer.DisplayWidth != 0 || layer.DisplayHeight != 0 || FZoomX != 100 || FZoomY != 100))
            filter = layer.UseResampleFilter ? layer.ResampleFilter : FZoomFilter;
        // Only the first layer over a solid background is drawn with row reuse.
        const bool reuseRows = first && FBackgroundStyle == qxbsSolid;

        // 4. Positioned, or the plain drawing through the view's own tables.
        if (!SameSizeLayers() && (count > 1 || layer.DisplayWidth != 0 || layer.DisplayHeight != 0 ||
                                  layer.PosX != 0 || layer.PosY != 0)) {
            // Taken when the layers are not all the same size and there is more than one layer, or
            // this layer is moved or resized; otherwise the plain path uses the origin tables.
            DrawPositionedLayer(layer, i, Dest, rows, ClipRect, filter, reuseRows);
        } else {
            layer.Bitmap->RenderToTQXBitmapEx(Dest, rows, FOriginColumns, FOriginRows, ClipRect, FImageLeft, FImageTop,
                                              FVisibleClientWidth, FVisibleClientHeight, FFirstVisibleCol,
                                              FFirstVisibleRow, FVisibleSrcWidth, FVisibleSrcHeight, FEnableAlphaChannel,
                                              reuseRows, layer.Transparency, filter, true, TQXBlendMode(layer.Operation));
            // The plain path records ClientRect and DrawGeometry just as DrawPositionedLayer does,
            // so decorations, shading and the grid work the same after either path.
            layer.ClientRect = plat::TRect{FImageLeft, FImageTop, FImageLeft + FVisibleClientWidth,
                                           FImageTop + FVisibleClientHeight};
            const int32_t geometry[8] = {FImageLeft,      FImageTop,        FVisibleClientWidth, FVisibleClientHeight,
                                         FFirstVisibleCol, FFirstVisibleRow, FVisibleSrcWidth,    FVisibleSrcHeight};
            std::copy(geometry, geometry + 8, layer.DrawGeometry);
        }

        if (DrawDecorations) DrawLayerDecorations(layer, i, Dest);
        // The original alpha comes back after the decorations, and the masked alpha stays as the
        // layer's cache.
        if (masked) ReleaseLayerMask(layer, std::move(remembered));
        first = false;
    }

    // Modes 2 and 3 treat the area outside layer 0's drawn rectangle once every layer is down.
    if (LayersOutsideMode == 2 || LayersOutsideMode == 3) {
        const int32_t* g = GetLayer(0)->DrawGeometry;
        ApplyLayersOutside(Dest, LayersOutsideMode, LayersOutsideValue, g[0], g[1], g[2], g[3]);
    }
    // When no layer was drawn, the background is still painted without the skip test, so the
    // destination shows the background alone.
    if (first && DrawBackground) PaintBackgroundStep(Dest, ClipRect, false, false);
    // Selection shading and the pixel grid go on top of all layers.
    if (DrawDecorations) {
        DrawSelectionShading(Dest);
        DrawPixelGrid(Dest);
    }
}

}  // namespace imaging
