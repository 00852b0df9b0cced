// Pixel-format conversion of one image, timed against a plain copy of its bytes.
// Usage: bench_qx_pixels IN OUT --to N [--bw 0|1] [--repeat R]
//   IN  a BMP file (read through a platform bitmap) or a .qxr raw bitmap stream;
//   OUT a BMP (1, 8 or 24 bits; other formats are written through qx24RGB) or a .qxr stream.
// SetPixelFormat(N) runs R times, each on a fresh copy of the image. Prints
//   from=F to=N width=W height=H ms=T memcpy_ms=M first_ms=F1 steady_ms=S
// with T the mean time of one conversion and M the mean time of copying the source's bytes in
// the same run; F1 is the first conversion, whose target is memory the process never touched
// (the kernel's page faults and zeroing dominate it on some machines), S the median of the
// others, whose targets reuse the blocks freed by earlier rounds. On failure error=TEXT and exit
// status 1.
#include "bench/bench_image_io.h"
#include "imaging/core/qxbitmap.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;
using namespace benchio;

int main(int argc, char** argv)
{
    if (argc < 3) return Fail("usage: bench_qx_pixels IN OUT --to N [--bw 0|1] [--repeat R]");
    const std::string inName = argv[1], outName = argv[2];
    int to = -1, bw = -1, repeat = 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--to")
            to = value;
        else if (option == "--bw")
            bw = value;
        else if (option == "--repeat")
            repeat = value;
        else
            return Fail("unknown option " + option);
    }
    if (to < 1 || to >= kPixelFormatCount) return Fail("--to needs a pixel format 1..10");
    if (bw != -1 && bw != 0 && bw != 1) return Fail("--bw takes 0 or 1");
    if (repeat < 1) return Fail("--repeat needs a positive count");

    try {
        TQXBitmap source;
        std::string error;
        if (!Load(inName, source, error)) return Fail(error);
        const TQXPixelFormat from = source.GetPixelFormat();
        const int32_t width = source.GetWidth(), height = source.GetHeight(), rowLen = source.GetRowLen();
        const size_t bytes = size_t(rowLen) * size_t(height);
        // The copy's target is touched once first, so that the copy times the bytes alone.
        std::unique_ptr<uint8_t[]> target(new uint8_t[bytes]);
        std::memset(target.get(), 0, bytes);

        double convertMs = 0, copyMs = 0;
        std::vector<double> rounds;
        TQXBitmap result;
        for (int r = 0; r < repeat; ++r) {
            auto start = std::chrono::steady_clock::now();
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(target.get() + size_t(y) * size_t(rowLen), source.GetScanline(y), size_t(rowLen));
            copyMs += Millis(start);

            // Every round but the last converts a copy; the last converts the image itself.
            TQXBitmap copy;
            if (r + 1 < repeat) {
                copy.Assign(&source);
                if (copy.IsEmpty()) return Fail("no memory for a copy of the image");
            } else {
                source.TransferTo(copy);
            }
            if (bw >= 0) copy.SetBWConversion(uint8_t(bw));
            start = std::chrono::steady_clock::now();
            copy.SetPixelFormat(TQXPixelFormat(to));
            rounds.push_back(Millis(start));
            convertMs += rounds.back();
            if (copy.GetPixelFormat() != to) return Fail("conversion failed");
            if (r + 1 == repeat) copy.TransferTo(result);
        }
        Save(outName, result);
        std::vector<double> later(rounds.begin() + 1, rounds.end());
        std::sort(later.begin(), later.end());
        const double steady = later.empty() ? rounds[0] : later[later.size() / 2];
        std::printf("from=%d to=%d width=%d height=%d ms=%.2f memcpy_ms=%.2f first_ms=%.2f steady_ms=%.2f\n",
                    int(from), to, width, height, convertMs / repeat, copyMs / repeat, rounds[0], steady);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return 0;
}
