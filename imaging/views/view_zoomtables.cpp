// The zoom lookup tables of the single-image view.
#include "imaging/views/view_zoomtables.h"

#include "imaging/views/view_math.h"

#include <algorithm>

namespace imaging {

void BuildZoomAxis(const TViewAxisState& axis, int32_t clientSize, std::vector<int32_t>& zoomToBitmap,
                   std::vector<int32_t>& bitmapToZoom)
{
    zoomToBitmap.clear();
    bitmapToZoom.clear();
    const int64_t j = int64_t(std::max(axis.ZoomedSize, 0)) + std::max(clientSize, 0);
    const int64_t k = ViewTrunc(double(j + 1) * axis.InverseScale);
    if (j + 2 > INT32_MAX || k < 0 || k + 2 > INT32_MAX) return;
    zoomToBitmap.assign(size_t(j + 2), 0);
    bitmapToZoom.assign(size_t(k + 2), 0);
    const int32_t last = std::max(axis.ImageExtent - 1, 0);
    const int64_t zoomed = axis.ZoomedSize;
    // Entries inside the zoomed image are held to its last pixel; those beyond it (the table runs
    // one client extent further) keep the pixel they stand for, so that a client position right
    // of or below the image converts to a coordinate past it, as one left or above converts to a
    // negative one: a selection dragged past the edge then reaches the last column and row.
    // Float products can land one past an end: every index is checked.
    const size_t zl = zoomToBitmap.size(), bl = bitmapToZoom.size();
    if (axis.Zoom > 100) {
        // Downwards, so that the smallest zoomed pixel of each bitmap pixel is the one kept.
        for (int64_t z = j; z >= 0; --z) {
            const int32_t b = ViewTrunc(double(z) * axis.InverseScale);
            if (b >= 0 && size_t(b) < bl) bitmapToZoom[size_t(b)] = int32_t(z);
            zoomToBitmap[size_t(z)] = z < zoomed ? std::min(b, last) : b;
        }
    } else {
        for (int64_t b = k; b >= 0; --b) {
            const int32_t z = ViewTrunc(double(b) * axis.Scale);
            bitmapToZoom[size_t(b)] = z;
            if (z >= 0 && size_t(z) < zl) zoomToBitmap[size_t(z)] = z < zoomed ? std::min(int32_t(b), last) : int32_t(b);
        }
    }
}

int32_t SnapZoomed(int32_t x, int32_t zoomedSize, const std::vector<int32_t>& zoomToBitmap,
                   const std::vector<int32_t>& bitmapToZoom)
{
    if (x < 0) x = 0;
    if (x < zoomedSize && !zoomToBitmap.empty() && size_t(x) < zoomToBitmap.size()) {
        const int32_t b = zoomToBitmap[size_t(x)];
        if (b >= 0 && size_t(b) < bitmapToZoom.size()) return bitmapToZoom[size_t(b)];
    }
    return x;
}

void ZoomAxisFromOrigin(const std::vector<int32_t>& zoomToBitmap, int32_t a, int32_t count, std::vector<int32_t>& out)
{
    out.clear();
    if (a < 0 || size_t(a) >= zoomToBitmap.size() || count <= 0) return;
    const size_t n = std::min(size_t(count), zoomToBitmap.size() - size_t(a));
    out.assign(zoomToBitmap.begin() + a, zoomToBitmap.begin() + a + std::ptrdiff_t(n));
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
