// Fills, block transfers and BMP files on 1024 x 1024 bitmaps.
#include "platform/bmp_codec.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <benchmark/benchmark.h>

using namespace plat;

namespace {

// Sets the pixel format before the size, so the square bitmap is allocated in that format; every
// benchmark uses 1024 pixels unless a size is given.
void Prepare(TBitmap& b, TPixelFormat pf, int size = 1024)
{
    b.SetPixelFormat(pf);
    b.SetSize(size, size);
}

void BM_FillRect(benchmark::State& state)
{
    TBitmap b;
    Prepare(b, static_cast<TPixelFormat>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        // Alternates the brush colour each iteration (red when i is odd, blue when even), so
        // consecutive fills never write the same colour twice.
        b.Canvas().Brush().SetColor((i++ & 1) ? clRed : clBlue);
        b.Canvas().FillRect(Rect(0, 0, 1024, 1024));
    }
    // Items are pixels: 1024 * 1024 per iteration, the same count for both pixel-format arguments.
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_FillRect)->Arg(pf24bit)->Arg(pf8bit)->Unit(benchmark::kMillisecond);

void BM_BitBltCopy(benchmark::State& state)
{
    TBitmap a, b;
    Prepare(a, pf24bit);
    Prepare(b, pf24bit);
    // The raster operation is the benchmark argument, so the SRCCOPY and SRCINVERT runs share this
    // loop.
    for (auto _ : state) BitBlt(b.Canvas().Handle(), 0, 0, 1024, 1024, a.Canvas().Handle(), 0, 0, state.range(0));
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_BitBltCopy)->Arg(SRCCOPY)->Arg(SRCINVERT)->Unit(benchmark::kMillisecond);

void BM_StretchHalftone(benchmark::State& state)
{
    TBitmap a, b;
    Prepare(a, pf24bit);
    Prepare(b, pf24bit, 512);
    // The stretch mode is set once on the destination, before timing starts.
    SetStretchBltMode(b.Canvas().Handle(), HALFTONE);
    for (auto _ : state) StretchBlt(b.Canvas().Handle(), 0, 0, 512, 512, a.Canvas().Handle(), 0, 0, 1024, 1024, SRCCOPY);
    // Counted as source pixels (1024 x 1024), not the 512 x 512 written.
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_StretchHalftone)->Unit(benchmark::kMillisecond);

void BM_BmpRoundTrip(benchmark::State& state)
{
    TBitmap a;
    Prepare(a, pf24bit);
    for (auto _ : state) {
        // A new stream and a new bitmap each iteration, so their setup is part of the timed round
        // trip.
        TMemoryStream ms;
        a.SaveToStream(ms);
        ms.SetPosition(0);
        TBitmap b;
        b.LoadFromStream(ms);
        benchmark::DoNotOptimize(b.Width());
    }
    // Bytes are three per pixel of the 24-bit picture, not the length of the BMP stream.
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 3);
}
BENCHMARK(BM_BmpRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
