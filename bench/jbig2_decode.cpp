// Decoding speed of the JBIG2 streams of the corpus (the bitmap-*.pdf test files, one page
// each), in pages per second; skipped when the corpus is absent.
#include "pdf/images/jbig2.h"
#include "tests/pdf/corpus_util.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<pdf::TJBIG2ByteArray> CorpusStreams()
{
    std::vector<pdf::TJBIG2ByteArray> streams;
    const fs::path folder = corpus::PdfDir() / "pdfjs";
    if (!fs::is_directory(folder)) return streams;
    const std::vector<fs::path> files = corpus::FilesIn(folder, "bitmap-", ".pdf");
    for (const fs::path& f : files) {
        pdf::TJBIG2ByteArray data;
        if (corpus::ExtractJBIG2Stream(corpus::ReadFile(f), data)) streams.push_back(std::move(data));
    }
    return streams;
}

void BM_JBIG2DecodeCorpusPages(benchmark::State& state)
{
    static const std::vector<pdf::TJBIG2ByteArray> streams = CorpusStreams();
    if (streams.empty()) {
        state.SkipWithError("corpus not present");
        return;
    }
    int64_t pages = 0;
    for (auto _ : state) {
        for (const auto& s : streams) {
            pdf::TZRLJBIG2Decoder decoder;
            benchmark::DoNotOptimize(decoder.Decode(s));
            ++pages;
        }
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JBIG2DecodeCorpusPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
