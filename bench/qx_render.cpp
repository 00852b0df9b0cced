// Drawing one image whole, scaled, into a 24-bit target, timed against a plain copy of the
// target's bytes.
// Usage: bench_qx_render IN OUT --scale S [--transparency T] [--mode M] [--filter F] [--repeat R]
//   IN  a BMP file or a .qxr raw bitmap stream; OUT a BMP of the last render.
// The target (the scaled size, grey 128) is refilled before every render. Prints
//   width=W height=H ms=T memcpy_ms=M
// with T the mean time of one render and M the mean time of copying the target's bytes in the
// same run; on failure error=TEXT and exit status 1.
#include "bench/bench_image_io.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/proc/resample.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

using namespace imaging;
using namespace benchio;

int main(int argc, char** argv)
{
    if (argc < 3)
        return Fail("usage: bench_qx_render IN OUT --scale S [--transparency T] [--mode M] [--filter F] [--repeat R]");
    const std::string inName = argv[1], outName = argv[2];
    double scale = 0;
    int transparency = 255, mode = 0, filter = 0, repeat = 5;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--scale")
            scale = std::atof(value);
        else if (option == "--transparency")
            transparency = std::atoi(value);
        else if (option == "--mode")
            mode = std::atoi(value);
        else if (option == "--filter")
            filter = std::atoi(value);
        else if (option == "--repeat")
            repeat = std::atoi(value);
        else
            return Fail("unknown option " + option);
    }
    if (!(scale > 0)) return Fail("--scale needs a positive factor");
    if (mode < 0 || mode >= kBlendModeCount) return Fail("--mode takes 0..42");
    if (filter < 0 || filter > rfProjectWB) return Fail("--filter takes 0..13");
    if (repeat < 1) return Fail("--repeat needs a positive count");

    try {
        TQXBitmap source;
        std::string error;
        if (!Load(inName, source, error)) return Fail(error);
        const int32_t width = int32_t(std::lround(source.GetWidth() * scale));
        const int32_t height = int32_t(std::lround(source.GetHeight() * scale));
        if (width < 1 || height < 1) return Fail("the scaled image is empty");
        TQXBitmap target(width, height, qx24RGB);
        if (target.IsEmpty()) return Fail("no memory for the target");
        const size_t bytes = size_t(target.GetRowLen()) * size_t(height);
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
        std::memset(copy.get(), 0, bytes);

        double renderMs = 0, copyMs = 0;
        for (int r = 0; r < repeat; ++r) {
            for (int32_t y = 0; y < height; ++y) std::memset(target.GetScanline(y), 128, size_t(target.GetRowLen()));
            auto start = std::chrono::steady_clock::now();
            source.RenderToTQXBitmap(target, 0, 0, width, height, 0, 0, source.GetWidth(), source.GetHeight(),
                                     transparency, TResampleFilter(filter), TQXBlendMode(mode));
            renderMs += Millis(start);

            start = std::chrono::steady_clock::now();
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(copy.get() + size_t(y) * size_t(target.GetRowLen()), target.GetScanline(y),
                            size_t(target.GetRowLen()));
            copyMs += Millis(start);
        }
        Save(outName, target);
        std::printf("width=%d height=%d ms=%.2f memcpy_ms=%.2f\n", width, height, renderMs / repeat, copyMs / repeat);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
