// Inflating a large Flate stream: FlateDecompress and the decode chain of a stream next to
// zlib's own inflate of the same bytes into a buffer allocated beforehand. Run with
// --benchmark_repetitions=N and compare the "min" rows; the machine's noise is larger than the
// differences.
#include "pdf/core/flate.h"
#include "pdf/core/structure.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>
#include <stdexcept>
#include <string>

namespace {

constexpr int Width = 4096;
// 4096 * 5461 * 3 = 67,104,768 bytes, just under 64 MiB.
constexpr int Height = 5461;  // 4096 x 5461 RGB: 64 MiB
constexpr int RowBytes = Width * 3;

// A photograph-like RGB picture: smooth gradients with a little noise, compressing about 3:1.
const plat::ByteString& Image()
{
    // Built once, on the first call, and shared by every benchmark. Compressed() calls it before
    // any timed loop starts.
    static const plat::ByteString image = [] {
        plat::ByteString s(size_t(RowBytes) * Height, '\0');
        uint32_t seed = 1;
        auto* p = reinterpret_cast<uint8_t*>(s.data());
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                // A linear congruential step; bits 16 to 18 give noise from 0 to 7, added to every
                // channel.
                seed = seed * 1103515245u + 12345u;
                const unsigned noise = (seed >> 16) & 7;
                *p++ = static_cast<uint8_t>((x + y) / 24 + noise);
                *p++ = static_cast<uint8_t>(x / 16 + (y >> 6) * 3 + noise);
                *p++ = static_cast<uint8_t>(y / 21 + ((x * y) >> 16) + noise);
            }
        return s;
    }();
    return image;
}

const plat::ByteString& Compressed()
{
    // All three compared decoders inflate this same stream, compressed with the project's own
    // FlateCompress.
    static const plat::ByteString packed = pdf::FlateCompress(Image());
    return packed;
}

// The same picture as PNG "Up" rows (/Predictor 12), deflated.
const plat::ByteString& CompressedUpRows()
{
    static const plat::ByteString packed = [] {
        const plat::ByteString& image = Image();
        plat::ByteString rows;
        rows.reserve(image.size() + Height);
        for (int y = 0; y < Height; ++y) {
            // Each row starts with filter byte 2 (Up). Each data byte then holds its difference
            // from the byte one row above, wrapping mod 256; row 0 is taken against zeros.
            rows += '\x02';
            for (int i = 0; i < RowBytes; ++i) {
                const size_t at = size_t(y) * RowBytes + size_t(i);
                rows += static_cast<char>(image[at] - (y > 0 ? image[at - RowBytes] : 0));
            }
        }
        return pdf::FlateCompress(rows);
    }();
    return packed;
}

double Min(const std::vector<double>& v)
{
    // The statistic passed to ComputeStatistics; it gives 0 for an empty list.
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void Report(benchmark::State& state)
{
    // Throughput counts decompressed bytes, so all the benchmarks are measured against the same 64
    // MiB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().size()));
    // Raw size over compressed size, which is about 3 for this picture.
    state.counters["ratio"] = double(Image().size()) / double(Compressed().size());
}

void BM_ZlibInflatePreallocated(benchmark::State& state)
{
    const plat::ByteString& in = Compressed();
    // The output buffer is allocated once, outside the loop; only the inflate itself is repeated.
    plat::ByteString out(Image().size(), '\0');
    for (auto _ : state) {
        // zlib is initialised and ended inside every iteration, so its setup cost is counted as it
        // is in the other paths.
        z_stream zs{};
        inflateInit(&zs);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = static_cast<uInt>(in.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        // One Z_FINISH call needs the whole output to fit in out. Any result but Z_STREAM_END
        // throws and ends the benchmark.
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("inflate failed");
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_ZlibInflatePreallocated)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Min);

void BM_FlateDecompress(benchmark::State& state)
{
    const plat::ByteString& in = Compressed();
    for (auto _ : state) {
        plat::ByteString out = pdf::FlateDecompress(in);
        // The size check is the only test of the output here, which keeps the loop's cost close to
        // the inflate itself.
        if (out.size() != Image().size()) throw std::runtime_error("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_FlateDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Min);

void BM_DecodeChain(benchmark::State& state)
{
    pdf::TPDFStructure arena;
    // A stream in an arena whose only filter is FlateDecode; each iteration asks it for its
    // decoded data.
    pdf::TPDFStream* stream = arena.NewStream(Compressed(), false);
    stream->Dict()->SetValue("Filter", arena.NewName("FlateDecode"));
    for (auto _ : state) {
        plat::ByteString out = stream->GetDecodedData();
        if (out.size() != Image().size()) throw std::runtime_error("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_DecodeChain)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Min);

// Not part of the comparison: the cost of undoing PNG "Up" rows on top of inflating.
void BM_DecodeChainPngUp(benchmark::State& state)
{
    pdf::TPDFStructure arena;
    pdf::TPDFStream* stream = arena.NewStream(CompressedUpRows(), false);
    auto* parms = pdf::PDFCast<pdf::TPDFDictionary>(
        arena.ParseObject("<< /Predictor 12 /Colors 3 /Columns " + std::to_string(Width) + " >>"));
    stream->Dict()->SetValue("Filter", arena.NewName("FlateDecode"));
    stream->Dict()->SetValue("DecodeParms", parms);
    for (auto _ : state) {
        plat::ByteString out = stream->GetDecodedData();
        // Full-content comparison, so this figure includes the cost of a 64 MiB compare.
        if (out != Image()) throw std::runtime_error("wrong data");
        benchmark::DoNotOptimize(out.data());
    }
    // No ratio counter here, since this input is compressed differently.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image().size()));
}
BENCHMARK(BM_DecodeChainPngUp)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Min);

}  // namespace

BENCHMARK_MAIN();
