// Object parser throughput: one large array of references (a page tree's Kids), and many small
// dictionaries parsed one by one into one arena, as a document of 100,000 objects is loaded.
#include "pdf/core/structure.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_ParseReferenceArray(benchmark::State& state)
{
    std::string text = "[";
    for (int i = 1; i <= 100000; ++i) text += std::to_string(i) + " 0 R ";
    text += "]";
    for (auto _ : state) {
        pdf::TPDFStructure arena;
        benchmark::DoNotOptimize(arena.ParseObject(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseReferenceArray)->Unit(benchmark::kMillisecond);

void BM_ParseManyDictionaries(benchmark::State& state)
{
    std::vector<std::string> objects;
    int64_t bytes = 0;
    for (int i = 0; i < 100000; ++i) {
        objects.push_back("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(i + 10) +
                          " 0 R /Resources << /Font << /F1 5 0 R >> /ProcSet [/PDF /Text] >> /Title (Page \\(" +
                          std::to_string(i) + "\\)) /Rotate 0 /UserUnit 1.25 >>");
        bytes += static_cast<int64_t>(objects.back().size());
    }
    for (auto _ : state) {
        pdf::TPDFStructure arena;
        for (const std::string& o : objects) benchmark::DoNotOptimize(arena.ParseObject(o));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_ParseManyDictionaries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
