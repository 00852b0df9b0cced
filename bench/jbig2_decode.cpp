// Decoding speed of the JBIG2 streams of the corpus (the bitmap-*.pdf test files, one page
// each), in pages per second; skipped when the corpus is absent.
#include "pdf/images/jbig2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path CorpusDir()
{
    const char* env = std::getenv("QS_CORPUS_DIR");
    return env ? fs::path(env) : fs::path(QS_CORPUS_DIR);
}

// The data of the first JBIG2Decode stream of a simple PDF (direct or indirect /Length).
bool ExtractJBIG2Stream(const std::string& pdf, pdf::TJBIG2ByteArray& data)
{
    size_t filter = pdf.find("/JBIG2Decode");
    if (filter == std::string::npos) return false;
    size_t dictStart = pdf.rfind("<<", filter);
    size_t streamKw = pdf.find("stream", filter);
    size_t lengthKey = dictStart == std::string::npos ? std::string::npos : pdf.find("/Length", dictStart);
    if (streamKw == std::string::npos || lengthKey == std::string::npos || lengthKey > streamKw) return false;
    char* end = nullptr;
    long first = std::strtol(pdf.c_str() + lengthKey + 7, &end, 10);
    long second = std::strtol(end, &end, 10);
    while (*end == ' ') ++end;
    long length = first;
    if (*end == 'R' && second == 0) {
        std::string header = "\n" + std::to_string(first) + " 0 obj";
        size_t obj = pdf.find(header);
        if (obj == std::string::npos) return false;
        length = std::strtol(pdf.c_str() + obj + header.size(), nullptr, 10);
    }
    size_t start = streamKw + 6;
    if (pdf.compare(start, 2, "\r\n") == 0) start += 2;
    else if (pdf[start] == '\n' || pdf[start] == '\r') start += 1;
    if (length < 0 || start + static_cast<size_t>(length) > pdf.size()) return false;
    data.assign(pdf.begin() + static_cast<ptrdiff_t>(start), pdf.begin() + static_cast<ptrdiff_t>(start + length));
    return true;
}

std::vector<pdf::TJBIG2ByteArray> CorpusStreams()
{
    std::vector<pdf::TJBIG2ByteArray> streams;
    const fs::path folder = CorpusDir() / "pdf" / "pdfjs";
    if (!fs::is_directory(folder)) return streams;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("bitmap-", 0) == 0 && e.path().extension() == ".pdf") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pdf::TJBIG2ByteArray data;
        if (ExtractJBIG2Stream(pdf, data)) streams.push_back(std::move(data));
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
