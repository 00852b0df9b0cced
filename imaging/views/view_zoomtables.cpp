// The zoom lookup tables of the single-image view.
#include "imaging/views/view_zoomtables.h"

#include "imaging/views/view_math.h"

#include <algorithm>

namespace imaging {

void TZoomAxisTables::Clear()
{
    FZoomToBitmap.clear();
    FBitmapToZoom.clear();
    FOrigin.clear();
    FExtent = FBitmapExtent = 0;
    FZoomOrigin = FBitmapOrigin = 0;
}

void TZoomAxisTables::Build(const TViewAxisState& axis, int32_t clientSize)
{
    Clear();
    FExtent = clientSize;
    FBitmapExtent = ViewTrunc(clientSize * axis.InverseScale);
    const int64_t j = int64_t(std::max(axis.ZoomedSize, 0)) + std::max(clientSize, 0);
    const int64_t k = ViewTrunc(double(j + 1) * axis.InverseScale);
    if (j + 2 > INT32_MAX || k < 0 || k + 2 > INT32_MAX) return;
    FZoomToBitmap.assign(size_t(j + 2), 0);
    FBitmapToZoom.assign(size_t(k + 2), 0);
    const int32_t last = std::max(axis.ImageExtent - 1, 0);
    // Float products can land one past an end: every index is checked.
    const size_t zl = FZoomToBitmap.size(), bl = FBitmapToZoom.size();
    if (axis.Zoom > 100) {
        // Downwards, so that the smallest zoomed pixel of each bitmap pixel is the one kept.
        for (int64_t z = j; z >= 0; --z) {
            const int32_t b = ViewTrunc(double(z) * axis.InverseScale);
            if (b >= 0 && size_t(b) < bl) FBitmapToZoom[size_t(b)] = int32_t(z);
            FZoomToBitmap[size_t(z)] = std::min(b, last);
        }
    } else {
        for (int64_t b = k; b >= 0; --b) {
            const int32_t z = ViewTrunc(double(b) * axis.Scale);
            FBitmapToZoom[size_t(b)] = z;
            if (z >= 0 && size_t(z) < zl) FZoomToBitmap[size_t(z)] = std::min(int32_t(b), last);
        }
    }
}

int32_t TZoomAxisTables::Snap(int32_t x, int32_t zoomedSize) const
{
    if (x < 0) x = 0;
    if (x < zoomedSize && !Empty() && FExtent > 0 && size_t(x) < FZoomToBitmap.size()) {
        const int32_t b = FZoomToBitmap[size_t(x)];
        if (b >= 0 && size_t(b) < FBitmapToZoom.size()) return FBitmapToZoom[size_t(b)];
    }
    return x;
}

void TZoomAxisTables::SetOrigin(int32_t a, int32_t firstVisible, int32_t count)
{
    FOrigin.clear();
    if (Empty() || a < 0 || size_t(a) >= FZoomToBitmap.size()) {
        FZoomOrigin = FBitmapOrigin = 0;
        return;
    }
    FZoomOrigin = a;
    FBitmapOrigin = std::max(0, FZoomToBitmap[size_t(a)] - firstVisible);
    const size_t n = std::min(size_t(std::max(count, 0)), FZoomToBitmap.size() - size_t(a));
    FOrigin.assign(FZoomToBitmap.begin() + a, FZoomToBitmap.begin() + a + std::ptrdiff_t(n));
}

bool TZoomAxisTables::ZoomedToBitmapAtOrigin(int32_t d, int32_t& bitmap) const
{
    if (Empty() || d < 0 || int64_t(d) + FZoomOrigin >= int64_t(FZoomToBitmap.size())) return false;
    bitmap = FZoomToBitmap[size_t(d + FZoomOrigin)];
    return true;
}

bool TZoomAxisTables::BitmapToZoomedAtOrigin(int32_t d, int32_t& zoomed) const
{
    if (Empty() || d < 0 || int64_t(d) + FBitmapOrigin >= int64_t(FBitmapToZoom.size())) return false;
    zoomed = FBitmapToZoom[size_t(d + FBitmapOrigin)];
    return true;
}

TViewAxisArea ComputeVisibleAxis(const TViewAxisState& axis, int32_t snappedOrigin)
{
    TViewAxisArea area;
    if (axis.ZoomedSize != 0) {
        const double d = double(axis.ImageExtent) / axis.ZoomedSize;
        area.First = ViewRound(snappedOrigin * d);
        area.SourceSize = ViewRound(d * axis.AreaExtent);
        if (int64_t(area.First) + area.SourceSize > axis.ImageExtent) --area.SourceSize;
    }
    if (axis.Zoom > 100) {
        area.ClientSize = ViewTrunc(area.SourceSize * axis.Scale);
        if (area.ClientSize < axis.AreaExtent && int64_t(area.First) + area.SourceSize + 1 <= axis.ImageExtent) {
            ++area.SourceSize;
            area.ClientSize = ViewTrunc(area.SourceSize * axis.Scale);
        }
    } else {
        area.ClientSize = axis.AreaExtent;
    }
    return area;
}

}  // namespace imaging
