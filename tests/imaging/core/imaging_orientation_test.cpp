#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;

// Each EXIF orientation against where the pixel stored at (x, y) of a W x H picture must be shown.
TEST(ApplyOrientation, EveryEXIFOrientationShowsThePictureUpright)
{
    constexpr int32_t W = 3, H = 2;
    struct Case {
        int32_t orientation;
        bool turned;  // width and height exchanged
        int32_t (*x)(int32_t x, int32_t y);
        int32_t (*y)(int32_t x, int32_t y);
    } cases[] = {
        {1, false, [](int32_t x, int32_t) { return x; }, [](int32_t, int32_t y) { return y; }},
        {2, false, [](int32_t x, int32_t) { return W - 1 - x; }, [](int32_t, int32_t y) { return y; }},
        {3, false, [](int32_t x, int32_t) { return W - 1 - x; }, [](int32_t, int32_t y) { return H - 1 - y; }},
        {4, false, [](int32_t x, int32_t) { return x; }, [](int32_t, int32_t y) { return H - 1 - y; }},
        {5, true, [](int32_t, int32_t y) { return y; }, [](int32_t x, int32_t) { return x; }},
        {6, true, [](int32_t, int32_t y) { return H - 1 - y; }, [](int32_t x, int32_t) { return x; }},
        {7, true, [](int32_t, int32_t y) { return H - 1 - y; }, [](int32_t x, int32_t) { return W - 1 - x; }},
        {8, true, [](int32_t, int32_t y) { return y; }, [](int32_t x, int32_t) { return W - 1 - x; }},
        {9, false, [](int32_t x, int32_t) { return x; }, [](int32_t, int32_t y) { return y; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        TQXBitmap b;
        ASSERT_TRUE(b.Allocate(W, H, qx8g));
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) b.GetScanline(y)[x] = uint8_t(10 * y + x + 1);
        ApplyOrientation(b, c.orientation);
        ASSERT_EQ(b.GetWidth(), c.turned ? H : W);
        ASSERT_EQ(b.GetHeight(), c.turned ? W : H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                EXPECT_EQ(b.GetScanline(c.y(x, y))[c.x(x, y)], 10 * y + x + 1) << x << "," << y;
    }
}

}  // namespace
