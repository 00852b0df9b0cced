// The single-image view's zoom lookup tables, one axis at a time: which bitmap pixel each zoomed
// pixel shows, and where each bitmap pixel's first zoomed pixel lies. They are rebuilt only when
// the zoom, the visible client extent or the image extent change, so that a redraw maps client
// pixels to bitmap pixels without a division per pixel.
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

class TZoomAxisTables {
public:
    // Builds both tables for a visible client extent of clientSize (the caller decides when:
    // the key of zooms and sizes lives with the view, which holds both axes).
    void Build(const TViewAxisState& axis, int32_t clientSize);
    void Clear();
    bool Empty() const { return FZoomToBitmap.empty(); }

    // The zoomed coordinate at which the bitmap pixel under zoomed pixel x begins.
    int32_t Snap(int32_t x, int32_t zoomedSize) const;
    // Moves the origin entries to the zoomed coordinate a (a snapped origin) with the area's
    // first visible bitmap pixel, and fills the renderer's table: the bitmap pixel of each of the
    // `count` client pixels from the origin on (fewer when the table ends first).
    void SetOrigin(int32_t a, int32_t firstVisible, int32_t count);

    // Bitmap pixel shown d pixels from the image area's edge; false outside the table.
    bool ZoomedToBitmapAtOrigin(int32_t d, int32_t& bitmap) const;
    // Zoomed offset of the bitmap pixel d pixels from the first visible one; false outside.
    bool BitmapToZoomedAtOrigin(int32_t d, int32_t& zoomed) const;

    const std::vector<int32_t>& ZoomToBitmap() const { return FZoomToBitmap; }
    const std::vector<int32_t>& BitmapToZoom() const { return FBitmapToZoom; }
    const std::vector<int32_t>& OriginColumns() const { return FOrigin; }
    std::vector<int32_t>& OriginColumns() { return FOrigin; }
    int32_t Extent() const { return FExtent; }
    int32_t BitmapExtent() const { return FBitmapExtent; }

private:
    std::vector<int32_t> FZoomToBitmap, FBitmapToZoom, FOrigin;
    int32_t FExtent = 0, FBitmapExtent = 0;
    int32_t FZoomOrigin = 0, FBitmapOrigin = 0;
};

// The visible area on one axis, from the snapped origin.
TViewAxisArea ComputeVisibleAxis(const TViewAxisState& axis, int32_t snappedOrigin);

}  // namespace imaging
