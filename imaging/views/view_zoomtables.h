// The single-image view's zoom lookup tables, one axis at a time: which bitmap pixel each zoomed
// pixel shows (zoomed-to-bitmap), and where each bitmap pixel's first zoomed pixel lies
// (bitmap-to-zoomed). The view rebuilds them only when the zoom, the visible client extent or
// the image extent change, so that a redraw maps client pixels to bitmap pixels without a
// division per pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

// What one axis of the view is at: zoom in percent with its scale (zoom / 100) and inverse, the
// zoomed image size, the view origin in zoomed pixels, the client extent of the image area and
// the image extent in bitmap pixels.
struct TViewAxisState {
    double Zoom = 100, Scale = 1, InverseScale = 1;
    int32_t ZoomedSize = 0;
    int32_t Origin = 0;
    int32_t AreaExtent = 0;
    int32_t ImageExtent = 0;
};

// What the image area shows on one axis.
struct TViewAxisArea {
    int32_t First = 0;       // bitmap pixel at the area's edge
    int32_t SourceSize = 0;  // bitmap pixels shown
    int32_t ClientSize = 0;  // client pixels covered
};

// Builds both tables of an axis for a visible client extent of clientSize. Enlarged, each
// zoomed pixel shows Trunc(j / scale) and each bitmap pixel starts at its first zoomed pixel;
// reduced, bitmap pixel k lands at Trunc(k x scale) and each zoomed pixel shows the smallest
// bitmap pixel that lands on it. Inside the zoomed image entries are held to the last pixel;
// beyond it they run on past the image.
void BuildZoomAxis(const TViewAxisState& axis, int32_t clientSize, std::vector<int32_t>& zoomToBitmap,
                   std::vector<int32_t>& bitmapToZoom);

// The zoomed coordinate at which the bitmap pixel under zoomed pixel x begins (x itself when the
// tables do not cover it; 0 for negative x).
int32_t SnapZoomed(int32_t x, int32_t zoomedSize, const std::vector<int32_t>& zoomToBitmap,
                   const std::vector<int32_t>& bitmapToZoom);

// The renderer's table: the bitmap pixel of each of `count` client pixels from zoomed pixel a on
// (fewer when the table ends first).
void ZoomAxisFromOrigin(const std::vector<int32_t>& zoomToBitmap, int32_t a, int32_t count,
                        std::vector<int32_t>& out);

// The visible area on one axis, from the snapped origin.
TViewAxisArea ComputeVisibleAxis(const TViewAxisState& axis, int32_t snappedOrigin);

}  // namespace imaging
