// Throughput of the imaging helpers on row-sized data: bit-run copies into packed 1-bit rows at
// unaligned offsets, the run-length encoder, and inflate through the decompression stream.
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/proc/proc_routines.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Noise(size_t n, unsigned alphabet)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng() % alphabet);
    return v;
}

// A 6000-pixel 1-bit row copied from bit 3 to bit 5.
void BM_CopyBitRun(benchmark::State& state)
{
    const std::vector<uint8_t> src = Noise(800, 256);
    std::vector<uint8_t> dst(800);
    for (auto _ : state) {
        imaging::CopyBitRun(dst.data(), src.data(), 5, 3, 6000, int64_t(src.size()));
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * 750);
}
BENCHMARK(BM_CopyBitRun);

void BM_CopyBitRunBitwise(benchmark::State& state)
{
    const std::vector<uint8_t> src = Noise(800, 256);
    std::vector<uint8_t> dst(800);
    for (auto _ : state) {
        imaging::CopyBitRunBitwise(dst.data(), src.data(), 5, 6000, 3);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * 750);
}
BENCHMARK(BM_CopyBitRunBitwise);

// Arg: alphabet size (2 gives many runs, 256 mostly literals).
void BM_RunLengthEncode(benchmark::State& state)
{
    const std::vector<uint8_t> src = Noise(1 << 20, unsigned(state.range(0)));
    std::vector<uint8_t> dst(size_t(imaging::RunLengthEncodeBound(int64_t(src.size()))));
    for (auto _ : state) benchmark::DoNotOptimize(imaging::RunLengthEncode(src.data(), int64_t(src.size()), dst.data()));
    state.SetBytesProcessed(state.iterations() * int64_t(src.size()));
}
BENCHMARK(BM_RunLengthEncode)->Arg(2)->Arg(256);

void BM_InflateStream(benchmark::State& state)
{
    const std::vector<uint8_t> data = Noise(8 << 20, 4);
    plat::TMemoryStream packed;
    {
        imaging::TZCompressionStream z(packed, imaging::zcFastest);
        z.WriteBuffer(data.data(), int64_t(data.size()));
    }
    std::vector<uint8_t> row(18000);
    for (auto _ : state) {
        imaging::TQXMemStream src(packed.Memory(), packed.Size());
        imaging::TZDecompressionStream z(src);
        while (z.Read(row.data(), int64_t(row.size())) > 0) {
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(data.size()));
}
BENCHMARK(BM_InflateStream)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
