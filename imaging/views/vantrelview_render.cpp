// TVantrelView: the visible area, the zoom tables and the draw routine.
#include "imaging/views/vantrelview.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/views/view_math.h"
#include "platform/graphics.h"

#include <algorithm>

namespace imaging {

// ---- what the draw reads of the zoom and viewport -----------------------------------------

TViewAxisState TVantrelView::RenderAxisX() const
{
    return TViewAxisState{FZoomX, FXScale, FInvXScale, FZoomedWidth, FViewX, FVisibleWidth, FBitmapWidth};
}
TViewAxisState TVantrelView::RenderAxisY() const
{
    return TViewAxisState{FZoomY, FYScale, FInvYScale, FZoomedHeight, FViewY, FVisibleHeight, FBitmapHeight};
}
TQXBitmap* TVantrelView::RenderBitmap() const { return const_cast<TVantrelView*>(this)->GetCurrentQXBitmap(); }
int32_t TVantrelView::RenderImageLeft() const { return FImageLeft; }
int32_t TVantrelView::RenderImageTop() const { return FImageTop; }

// ---- visible area and zoom tables ----------------------------------------------------------

int32_t TVantrelView::SnapZoomedX(int32_t x) const
{
    return SnapZoomed(x, RenderAxisX().ZoomedSize, FZoomToBitmapX, FBitmapToZoomX);
}
int32_t TVantrelView::SnapZoomedY(int32_t y) const
{
    return SnapZoomed(y, RenderAxisY().ZoomedSize, FZoomToBitmapY, FBitmapToZoomY);
}

void TVantrelView::ComputeVisibleArea()
{
    const TViewAxisState ax = RenderAxisX(), ay = RenderAxisY();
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
    if (!FZoomToBitmapX.empty() && !FZoomToBitmapY.empty()) {
        ZoomAxisFromOrigin(FZoomToBitmapX, SnapZoomedX(ax.Origin), FVisibleClientWidth, FOriginColumns);
        ZoomAxisFromOrigin(FZoomToBitmapY, SnapZoomedY(ay.Origin), FVisibleClientHeight, FOriginRows);
    }
}

// ---- drawing -------------------------------------------------------------------------------

void TVantrelView::PaintBackgroundStep(TQXBitmap& Dest, const plat::TRect* ClipRect, bool SkipTest,
                                       bool FirstLayerOpaque)
{
    const int32_t left = RenderImageLeft(), top = RenderImageTop();
    if (SkipTest && left < 1 && top < 1 && FVisibleClientWidth >= Dest.GetWidth() &&
        FVisibleClientHeight >= Dest.GetHeight() && FirstLayerOpaque)
        return;
    plat::TCanvas* canvas = Dest.GetCanvas();
    if (canvas == nullptr) return;
    plat::HDC dc = canvas->Handle();
    if (ClipRect != nullptr) plat::IntersectClipRect(dc, ClipRect->Left, ClipRect->Top, ClipRect->Right + 1, ClipRect->Bottom + 1);
    bool handled = false;
    if (OnDrawBackground)
        OnDrawBackground(this, *canvas, plat::TRect{0, 0, Dest.GetWidth(), Dest.GetHeight()}, handled);
    if (!handled) {
        const plat::TRect image{left, top, left + FVisibleClientWidth, top + FVisibleClientHeight};
        PaintViewBackground((ComponentState() & plat::csDesigning) != 0, *canvas, Dest.GetTBitmap(), FWallPaperStyle,
                            FWallPaper.get(), FGradientEndColor, FChessboardBrushStyle, FChessboardSize, image, 0, 0,
                            Dest.GetWidth(), Dest.GetHeight(), Background(), FBackgroundStyle);
    }
    if (ClipRect != nullptr) plat::SelectClipRgn(dc, nullptr);
}

void TVantrelView::DrawTo(TQXBitmap& Dest, std::vector<uint8_t*>* DestRows, bool DrawDecorations,
                          bool DrawBackground, const plat::TRect* ClipRect)
{
    (void)DrawDecorations;
    ComputeVisibleArea();
    BuildZoomTables();
    TQXBitmap* bitmap = RenderBitmap();
    if ((ComponentState() & plat::csDesigning) != 0 || bitmap == nullptr || bitmap->GetWidth() == 0 ||
        bitmap->GetHeight() == 0)
        return;
    if (DrawBackground) PaintBackgroundStep(Dest, ClipRect, true, false);
    (void)DestRows;
}

}  // namespace imaging
