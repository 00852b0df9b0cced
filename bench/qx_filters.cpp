// Throughput of the processing unit's neighbourhood and exchange routines on photo-sized
// images: Gaussian blur of 24-bit and grey images, the 3x3 grey filter, DIB export and import,
// YUV frame import, and the magic wand on a large flat region.
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/proc/vantrelproc_dib.h"
#include "imaging/proc/vantrelproc_filters.h"
#include "imaging/proc/vantrelproc_wand.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace imaging;

// Fills every byte of each row, GetRowLen bytes per row, from a fixed seed, so each run times the
// same pixel data.
void FillNoise(TQXBitmap& b)
{
    std::mt19937 rng(1);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t i = 0; i < b.GetRowLen(); ++i) row[i] = uint8_t(rng());
    }
}

// Counter::kIsRate divides the value by the elapsed seconds, so pixels times iterations over 1e6
// is reported as megapixels per second.
void SetPixels(benchmark::State& state, int64_t pixels)
{
    state.counters["Mpix/s"] = benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// 3000 x 2000, radius given as the argument.
void BM_GaussianBlur24(benchmark::State& state)
{
    TQXBitmap b(3000, 2000, qx24RGB);
    FillNoise(b);
    // The radius comes from the registered arguments 1, 3 and 10, so one function yields three
    // benchmarks.
    for (auto _ : state) GaussianBlur(b, nullptr, nullptr, double(state.range(0)));
    SetPixels(state, 3000 * 2000);
}
BENCHMARK(BM_GaussianBlur24)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur8(benchmark::State& state)
{
    TQXBitmap b(3000, 2000, qx8g);
    FillNoise(b);
    for (auto _ : state) GaussianBlur(b, nullptr, nullptr, 3.0);
    SetPixels(state, 3000 * 2000);
}
BENCHMARK(BM_GaussianBlur8)->Unit(benchmark::kMillisecond);

void BM_Filter3x3Gray(benchmark::State& state)
{
    TQXBitmap b(3000, 2000, qx8g);
    FillNoise(b);
    // The nine weights sum to 16, the record's second value.
    const TQXFilterRecord lowPass = {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16};
    for (auto _ : state) Filter3x3Gray(b, lowPass, 0, 0, 3000, 2000);
    SetPixels(state, 3000 * 2000);
}
BENCHMARK(BM_Filter3x3Gray)->Unit(benchmark::kMillisecond);

void BM_DIBExportImport24(benchmark::State& state)
{
    TQXBitmap b(3000, 2000, qx24RGB), back;
    FillNoise(b);
    for (auto _ : state) {
        // Each iteration allocates the global block and frees it after the import, so both the
        // allocation and the free fall inside the timed loop.
        plat::HGLOBAL block = CopyBitmaptoDIBEx(b, 0, 0, 0, 0, 96, 96);
        CopyDIBToBitmap(block, back, nullptr, false);
        plat::GlobalFree(block);
    }
    SetPixels(state, 3000 * 2000);
}
BENCHMARK(BM_DIBExportImport24)->Unit(benchmark::kMillisecond);

// A 1920 x 1080 frame; argument 0 YUY2, 1 I420.
void BM_YUVFrameImport(benchmark::State& state)
{
    const bool planar = state.range(0) == 1;
    const int32_t w = 1920, h = 1080;
    // I420 holds 12 bits per pixel, 1920 x 1080 x 3 / 2 = 3,110,400 bytes; YUY2 holds 16, 1920 x
    // 1080 x 2 = 4,147,200 bytes, matching biBitCount below.
    std::vector<uint8_t> bits(planar ? size_t(w) * h * 3 / 2 : size_t(w) * h * 2);
    std::mt19937 rng(2);
    for (auto& v : bits) v = uint8_t(rng());
    plat::BITMAPINFOHEADER header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = planar ? 12 : 16;
    header.biCompression = planar ? MakeFourCC('I', '4', '2', '0') : MakeFourCC('Y', 'U', 'Y', '2');
    TQXBitmap b;
    // The same bitmap b is the target on every iteration, and the buffer's size is passed along
    // with the header.
    for (auto _ : state) CopyDIBToBitmap(&header, b, bits.data(), true, sizeof(header), bits.size());
    SetPixels(state, int64_t(w) * h);
}
BENCHMARK(BM_YUVFrameImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A flat 3000 x 2000 image with a ring of noise: the wand fills the inside.
void BM_MagicWandFill(benchmark::State& state)
{
    TQXBitmap b(3000, 2000, qx24RGB);
    b.Fill(0x808080);
    std::mt19937 rng(3);
    // Randomises the first byte of each pixel in row 1500, so a noisy line crosses the otherwise
    // flat 0x808080 image.
    for (int32_t x = 0; x < 3000; ++x) b.GetScanline(1500)[3 * x] = uint8_t(rng());
    TQXMask mask;
    // The mask has the image's 3000 x 2000 size at 8 bits, and the same mask is reused on every
    // iteration.
    mask.AllocateBits(3000, 2000, 8);
    for (auto _ : state) MagicWandFillMask(b, 10, 10, 5, mask, 255, false);
    SetPixels(state, 3000 * 2000);
}
BENCHMARK(BM_MagicWandFill)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
