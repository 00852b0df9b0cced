// Throughput of small and large writes into a memory stream.
#include "platform/streams.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_MemoryStreamWrite(benchmark::State& state)
{
    std::vector<char> chunk(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        plat::TMemoryStream s;
        for (int i = 0; i < 1024; ++i) s.WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
        benchmark::DoNotOptimize(s.Memory());
    }
    state.SetBytesProcessed(state.iterations() * 1024 * state.range(0));
}
BENCHMARK(BM_MemoryStreamWrite)->Arg(16)->Arg(4096);

BENCHMARK_MAIN();
