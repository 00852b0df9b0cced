// Flips and quarter turns of TQXBitmap images against the plain cost of their bytes.
//
//   bench_qx_turns [WxH] [FORMAT]
//
// For each pixel format and operation prints one line
//   op=NAME format=F in=WxH out=WxH threads=1 ms=N base_ms=B ratio=R
// where base_ms is allocating a bitmap of the same size and format, copying the image's rows
// into it and freeing it, measured in the same run, and ratio = ms / base_ms (best of several
// rounds each).
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/proc/vantrelproc_rotate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace imaging;

namespace {

double Millis(const std::function<void()>& run, int rounds)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

void Fill(TQXBitmap& b)
{
    uint32_t seed = 12345;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t i = 0; i < b.GetRowLen(); ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = uint8_t(seed >> 16);
        }
    }
}

const char* FormatName(TQXPixelFormat f)
{
    static const char* names[] = {"none",  "qx1g",   "qx8p",    "qx8g",     "qx16g",  "qx24RGB",
                                  "qx32f", "qxCMYK", "qxRGB48", "qxCIELab", "qx32RGB"};
    return names[f];
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t width = 4000, height = 3000;
    if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: %s [WxH]\n", argv[0]);
        return 2;
    }
    const char* only = argc > 2 ? argv[2] : nullptr;
    const int rounds = 5;
    const TQXPixelFormat formats[] = {qx1g, qx8g, qx16g, qx24RGB, qx32RGB, qxRGB48};
    for (TQXPixelFormat f : formats) {
        if (only != nullptr && std::strcmp(only, FormatName(f)) != 0) continue;
        TQXBitmap image;
        image.SetMemoryThreshold(INT64_MAX);
        if (!image.Allocate(width, height, f)) {
            std::fprintf(stderr, "cannot allocate %dx%d %s\n", width, height, FormatName(f));
            return 1;
        }
        Fill(image);
        const double base = Millis(
            [&] {
                TQXBitmap copy;
                copy.SetMemoryThreshold(INT64_MAX);
                copy.Allocate(width, height, f);
                const size_t length = size_t(image.GetRowLen());
                for (int32_t y = 0; y < height; ++y) std::memcpy(copy.GetScanline(y), image.GetScanline(y), length);
            },
            rounds);
        TVantrelProc proc(nullptr);
        proc.SetAttachedBitmap(&image);
        struct Op {
            const char* Name;
            std::function<void()> Run;
            bool Quarter;
        };
        const Op ops[] = {
            {"flip0", [&] { FlipBitmap(image, 0); }, false},
            {"flip1", [&] { FlipBitmap(image, 1); }, false},
            {"turn180", [&] { RotateNearestInPlace(image, 0, nullptr, nullptr, 180); }, false},
            {"turn90", [&] { RotateNearestInPlace(image, 0, nullptr, nullptr, 90); }, true},
            {"turn-90", [&] { RotateNearestInPlace(image, 0, nullptr, nullptr, -90); }, true},
            {"Rotate90", [&] { proc.Rotate(90, false, 0, -1); }, true},
        };
        for (const Op& op : ops) {
            const double ms = Millis(op.Run, rounds);
            std::printf("op=%s format=%s in=%dx%d out=%dx%d threads=1 ms=%.2f base_ms=%.2f ratio=%.2f\n", op.Name,
                        FormatName(f), width, height, op.Quarter ? height : width, op.Quarter ? width : height, ms,
                        base, ms / base);
        }
    }
    return 0;
}
