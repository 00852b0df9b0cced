// Overlay drawing through TQXCanvas: 1000 anti-aliased 20 x 20 ellipses and 1000 lines on a
// 400 x 300 and a 4000 x 3000 platform bitmap, through GDI+ and through GDI. An overlay's cost
// should follow what it draws, not the size of the surface under it.
//
//   bench_qx_canvas [--repeat R]
//
// Prints one line per case (ms per 1000 shapes of each kind, best of R runs) and the ratios
// the overlay code is held to: GDI+ on the large bitmap within 2x the small one and within 3x
// GDI on the large one.
#include "imaging/core/qxgdiplus.h"
#include "platform/graphics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace imaging;

namespace {

double DrawOnce(plat::TBitmap& bmp, bool gdiPlus)
{
    const int w = bmp.Width(), h = bmp.Height();
    const auto start = std::chrono::steady_clock::now();
    {
        TQXCanvas canvas(bmp.Canvas(), true, gdiPlus);
        canvas.Pen().SetColor(plat::clRed);
        canvas.Pen().SetWidth(2);
        canvas.Brush().SetColor(plat::clBlue);
        canvas.Brush().SetAlpha(128);
        unsigned seed = 12345;
        auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % unsigned(range));
        };
        for (int i = 0; i < 1000; ++i) {
            const int x = next(w - 20), y = next(h - 20);
            canvas.Ellipse(x, y, x + 20, y + 20);
        }
        for (int i = 0; i < 1000; ++i) {
            const int x = next(w - 20), y = next(h - 20);
            canvas.DrawLine(x, y, x + 20, y + 20);
        }
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Best(int w, int h, bool gdiPlus, int repeat)
{
    plat::TBitmap bmp;
    bmp.SetPixelFormat(plat::pf24bit);
    bmp.SetSize(w, h);
    double best = 1e300;
    for (int r = 0; r < repeat; ++r)
        best = std::min(best, DrawOnce(bmp, gdiPlus));
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
    }
    StartGdiPlusUnit();
    LoadGdiPlus();
    if (!IsGdiPlusEnabled()) {
        std::fprintf(stderr, "GDI+ did not load\n");
        return 1;
    }
    const double smallPlus = Best(400, 300, true, repeat);
    const double largePlus = Best(4000, 3000, true, repeat);
    const double smallGdi = Best(400, 300, false, repeat);
    const double largeGdi = Best(4000, 3000, false, repeat);
    std::printf("gdiplus size=400x300 ms=%.2f\n", smallPlus);
    std::printf("gdiplus size=4000x3000 ms=%.2f\n", largePlus);
    std::printf("gdi size=400x300 ms=%.2f\n", smallGdi);
    std::printf("gdi size=4000x3000 ms=%.2f\n", largeGdi);
    std::printf("large_over_small=%.2f (bar 2.0) gdiplus_over_gdi=%.2f (bar 3.0)\n", largePlus / smallPlus,
                largePlus / largeGdi);
    UnloadGdiPlus();
    return 0;
}
