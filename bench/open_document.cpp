// Opening a large document and parsing every object. The document is made here: at scale 1,
// 10,000 pages and 100,000 objects (pages with a content stream each, and dictionaries, arrays
// and strings besides) behind a classic cross-reference table; scale 4 is four times that, so the
// two runs show whether opening stays linear in the file size.
#include "pdf/core/document.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string MakeDocument(int scale)
{
    const int pages = 10000 * scale;
    const int objects = 100000 * scale;
    std::vector<size_t> offsets(static_cast<size_t>(objects) + 1, 0);
    std::string d = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    auto begin = [&](int n) {
        offsets[static_cast<size_t>(n)] = d.size();
        d += std::to_string(n) + " 0 obj\n";
    };
    begin(1);
    d += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin(2);
    d += "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [";
    for (int i = 0; i < pages; ++i)
        d += std::to_string(3 + 2 * i) + " 0 R ";
    d += "] >>\nendobj\n";
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        begin(page);
        d += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
             " 0 R /Resources << /ProcSet [/PDF /Text] >> >>\nendobj\n";
        begin(page + 1);
        const std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        d += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
    }
    for (int n = 3 + 2 * pages; n <= objects; ++n) {
        begin(n);
        switch (n % 3) {
        case 0: d += "<< /Type /Annot /Rect [10 20 30.5 40] /Next " + std::to_string(n - 1) + " 0 R >>"; break;
        case 1: d += "[1 2.5 /Name (a string) <48656C6C6F> true null]"; break;
        default: d += "(An object text of moderate length \\(with escapes\\) for the parser)"; break;
        }
        d += "\nendobj\n";
    }
    const size_t xref = d.size();
    d += "xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (int n = 1; n <= objects; ++n) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[static_cast<size_t>(n)]);
        d += entry;
    }
    d += "trailer\n<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
    return d;
}

const std::string& Document(int scale)
{
    static std::string docs[5];
    if (docs[scale].empty())
        docs[scale] = MakeDocument(scale);
    return docs[scale];
}

// Opening alone: cross-reference table, object index, catalog, page tree.
void BM_Open(benchmark::State& state)
{
    const std::string& data = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pdf::TPDFDocument doc;
        if (doc.LoadFromBytes(data, u"") != pdf::lrOpened)
            state.SkipWithError("not opened");
        benchmark::DoNotOptimize(doc.PageTree()->PageCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Open)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Opening and parsing every object; items are objects.
void BM_OpenAndParseEveryObject(benchmark::State& state)
{
    const std::string& data = Document(static_cast<int>(state.range(0)));
    int64_t objects = 0;
    for (auto _ : state) {
        pdf::TPDFDocument doc;
        if (doc.LoadFromBytes(data, u"") != pdf::lrOpened)
            state.SkipWithError("not opened");
        for (int32_t i = 0; i < doc.ObjectCount(); ++i)
            benchmark::DoNotOptimize(doc.ObjectAt(i)->GetObject());
        objects += doc.ObjectCount();
    }
    state.SetItemsProcessed(objects);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_OpenAndParseEveryObject)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Every page dictionary through the page tree.
void BM_WalkEveryPage(benchmark::State& state)
{
    const std::string& data = Document(static_cast<int>(state.range(0)));
    pdf::TPDFDocument doc;
    doc.LoadFromBytes(data, u"");
    for (auto _ : state) {
        for (int32_t n = 1; n <= doc.PageTree()->PageCount(); ++n)
            benchmark::DoNotOptimize(doc.PageTree()->GetPage(n));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * doc.PageTree()->PageCount());
}
BENCHMARK(BM_WalkEveryPage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
