#include "imaging/views/view_zoomtables.h"

#include "imaging/views/view_math.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;

TViewAxisState Axis(double zoom, int32_t image, int32_t area, int32_t origin)
{
    TViewAxisState a;
    a.Zoom = zoom;
    a.Scale = zoom / 100;
    a.InverseScale = 100 / zoom;
    a.ZoomedSize = ViewRound(image * a.Scale);
    a.AreaExtent = std::min(a.ZoomedSize, area);
    a.Origin = origin;
    a.ImageExtent = image;
    return a;
}

// Over zooms that land float products on table ends, every client pixel of the area maps to a
// bitmap pixel inside the image, monotonically, and each bitmap pixel's first zoomed pixel maps
// back to it.
TEST(ViewZoomTables, EveryVisiblePixelMapsInsideTheImageAtAnyZoom)
{
    const double zooms[] = {1, 2.5, 25, 33.333333, 50, 66.7, 75, 99.9, 100, 100.1, 133.3, 200, 333.33, 400, 1600};
    for (double zoom : zooms) {
        for (int32_t image : {1, 7, 97, 1000}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " image " << image);
            TViewAxisState a = Axis(zoom, image, 300, 0);
            const TViewAxisArea first = ComputeVisibleAxis(a, 0);
            std::vector<int32_t> toBitmap, toZoomed, columns;
            BuildZoomAxis(a, first.ClientSize, toBitmap, toZoomed);
            ASSERT_FALSE(toBitmap.empty());
            for (int32_t b = 0; b < image && b < int32_t(toZoomed.size()); ++b) {
                const int32_t z = toZoomed[size_t(b)];
                ASSERT_GE(z, 0);
                // Enlarged, each bitmap pixel owns its first zoomed pixel.
                if (zoom > 100 && z < int32_t(toBitmap.size())) {
                    ASSERT_EQ(toBitmap[size_t(z)], b);
                }
            }
            // Scroll to the far end: the last origin still maps inside.
            const int32_t maxOrigin = std::max(a.ZoomedSize - a.AreaExtent, 0);
            for (int32_t origin : {0, maxOrigin / 2, maxOrigin}) {
                const int32_t snapped = SnapZoomed(origin, a.ZoomedSize, toBitmap, toZoomed);
                ASSERT_LE(snapped, std::max(origin, 0));
                a.Origin = origin;
                const TViewAxisArea area = ComputeVisibleAxis(a, snapped);
                ASSERT_LE(int64_t(area.First) + area.SourceSize, image);
                ZoomAxisFromOrigin(toBitmap, snapped, area.ClientSize, columns);
                ASSERT_EQ(columns.size(), size_t(area.ClientSize));
                int32_t previous = -1;
                for (int32_t b : columns) {
                    ASSERT_GE(b, previous);
                    ASSERT_LT(b, image);
                    previous = b;
                }
            }
        }
    }
}

TEST(ViewZoomTables, SnapFindsTheStartOfTheBitmapPixel)
{
    const TViewAxisState a = Axis(400, 50, 100, 0);
    std::vector<int32_t> toBitmap, toZoomed;
    BuildZoomAxis(a, 100, toBitmap, toZoomed);
    EXPECT_EQ(SnapZoomed(-5, a.ZoomedSize, toBitmap, toZoomed), 0);
    EXPECT_EQ(SnapZoomed(7, a.ZoomedSize, toBitmap, toZoomed), 4);
    EXPECT_EQ(SnapZoomed(8, a.ZoomedSize, toBitmap, toZoomed), 8);
    EXPECT_EQ(SnapZoomed(500, a.ZoomedSize, toBitmap, toZoomed), 500);  // beyond the zoomed width
    const std::vector<int32_t> none;
    EXPECT_EQ(SnapZoomed(7, a.ZoomedSize, none, none), 7);
}

}  // namespace
