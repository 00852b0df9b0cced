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
            TZoomAxisTables t;
            t.Build(a, first.ClientSize);
            ASSERT_FALSE(t.Empty());
            for (int32_t b = 0; b < image && b < int32_t(t.BitmapToZoom().size()); ++b) {
                const int32_t z = t.BitmapToZoom()[size_t(b)];
                ASSERT_GE(z, 0);
                // Enlarged, each bitmap pixel owns its first zoomed pixel.
                if (zoom > 100 && z < int32_t(t.ZoomToBitmap().size())) {
                    ASSERT_EQ(t.ZoomToBitmap()[size_t(z)], b);
                }
            }
            // Scroll to the far end: the last origin still maps inside.
            const int32_t maxOrigin = std::max(a.ZoomedSize - a.AreaExtent, 0);
            for (int32_t origin : {0, maxOrigin / 2, maxOrigin}) {
                const int32_t snapped = t.Snap(origin, a.ZoomedSize);
                ASSERT_LE(snapped, std::max(origin, 0));
                a.Origin = origin;
                const TViewAxisArea area = ComputeVisibleAxis(a, snapped);
                ASSERT_LE(int64_t(area.First) + area.SourceSize, image);
                t.SetOrigin(snapped, area.First, area.ClientSize);
                int32_t previous = -1;
                for (int32_t d = 0; d < area.ClientSize; ++d) {
                    int32_t b = -1;
                    ASSERT_TRUE(t.ZoomedToBitmapAtOrigin(d, b)) << d;
                    ASSERT_GE(b, previous);
                    ASSERT_LT(b, image);
                    previous = b;
                }
                ASSERT_EQ(t.OriginColumns().size(), size_t(area.ClientSize));
            }
        }
    }
}

TEST(ViewZoomTables, SnapFindsTheStartOfTheBitmapPixel)
{
    TZoomAxisTables t;
    const TViewAxisState a = Axis(400, 50, 100, 0);
    t.Build(a, 100);
    EXPECT_EQ(t.Snap(-5, a.ZoomedSize), 0);
    EXPECT_EQ(t.Snap(7, a.ZoomedSize), 4);
    EXPECT_EQ(t.Snap(8, a.ZoomedSize), 8);
    EXPECT_EQ(t.Snap(500, a.ZoomedSize), 500);  // beyond the zoomed width: unchanged
    TZoomAxisTables none;
    EXPECT_EQ(none.Snap(7, a.ZoomedSize), 7);
}

}  // namespace
