// Row access of TQXBitmap's stores against plain copies of the same bytes (for the file store:
// plain positioned reads and writes of the same rows), and the cost of TransferTo.
// Usage: bench_imaging_storage [--width W] [--height H]   (default 6000 x 4000, qx24RGB)
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_memory.h"
#include "platform/filehandles.h"
#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace imaging;

namespace {

double Seconds(const std::function<void()>& run, int repeats = 3)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

enum class Store { Memory, Segments, File, TBitmap };

bool Place(TQXBitmap& b, Store store, int32_t w, int32_t h)
{
    b.SetMemoryThreshold(store == Store::File ? 0 : INT64_MAX);
    if (store == Store::Segments) AllocationFaults().Block = [](uint64_t) { return true; };
    if (store == Store::TBitmap) b.SetLocation(qxTBitmap);
    const bool ok = b.Allocate(w, h, qx24RGB);
    AllocationFaults().Block = nullptr;
    return ok;
}

// A temporary file of `size` bytes for the plain positioned-I/O baseline.
int TempHandle(int64_t size)
{
    const int h = plat::FileCreateTemporaryHandle(UniqueTempFileName(u"BENCH", plat::GetTempFolder()));
    if (h < 0 || ftruncate(h, size) != 0) {
        std::fprintf(stderr, "cannot create a temporary file\n");
        std::exit(1);
    }
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t w = 6000, h = 4000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--width") w = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--height") h = std::atoi(argv[i + 1]);
    }
    if (w <= 0 || h <= 0) {
        std::fprintf(stderr, "usage: %s [--width W] [--height H]\n", argv[0]);
        return 2;
    }
    const size_t rowLen = (size_t(w) * 3 + 3) & ~size_t{3};
    const size_t total = rowLen * size_t(h);
    std::vector<uint8_t> source(rowLen), sink(rowLen);
    for (size_t i = 0; i < rowLen; ++i) source[i] = uint8_t(i * 7);

    // Baselines: for the memory stores, memcpy of the same bytes to and from the same row
    // addresses, taken once beforehand (so the ratio is the cost of reaching rows, whatever their
    // order in memory); for the file store, the positioned reads and writes it does, on temporary
    // files of the same size.
    const int fileA = TempHandle(int64_t(total)), fileB = TempHandle(int64_t(total));
    const int64_t step = int64_t(rowLen);
    std::vector<uint8_t*> rowsA(static_cast<size_t>(h)), rowsB(static_cast<size_t>(h));
    // The file baseline keeps one row buffer, as a plain program would, and does the same
    // copies into and out of it as the code using the store does into and out of its rows.
    std::vector<uint8_t> rowA(rowLen), rowB(rowLen);
    auto plainRows = [&](bool file) {
        for (int32_t y = 0; y < h; ++y) {
            if (file) {
                std::memcpy(rowA.data(), source.data(), rowLen);
                plat::FileWriteAt(fileA, rowA.data(), step, y * step);
            } else {
                std::memcpy(rowsA[size_t(y)], source.data(), rowLen);
            }
        }
        for (int32_t y = 0; y < h; ++y) {
            if (file) {
                plat::FileReadAt(fileA, rowA.data(), step, y * step);
                std::memcpy(sink.data(), rowA.data(), rowLen);
            } else {
                std::memcpy(sink.data(), rowsA[size_t(y)], rowLen);
            }
        }
    };
    auto plainCopy = [&](bool file) {
        for (int32_t y = 0; y < h; ++y) {
            if (file) {
                plat::FileReadAt(fileA, rowA.data(), step, y * step);
                std::memcpy(rowB.data(), rowA.data(), rowLen);
                plat::FileWriteAt(fileB, rowB.data(), step, y * step);
            } else {
                std::memcpy(rowsB[size_t(y)], rowsA[size_t(y)], rowLen);
            }
        }
    };

    const struct {
        Store store;
        const char* name;
    } stores[] = {{Store::Memory, "memory"}, {Store::Segments, "segments"}, {Store::File, "file"}, {Store::TBitmap, "tbitmap"}};
    for (const auto& s : stores) {
        TQXBitmap a, b;
        if (!Place(a, s.store, w, h) || !Place(b, s.store, w, h)) {
            std::printf("store=%s unavailable\n", s.name);
            continue;
        }
        const bool file = s.store == Store::File;
        if (!file) {
            for (int32_t y = 0; y < h; ++y) {
                rowsA[size_t(y)] = a.GetScanline(y);
                rowsB[size_t(y)] = b.GetScanline(y);
            }
        }
        // Engine code that writes whole rows maps them write-only, and reads read-only.
        auto rows = [&] {
            a.SetAccess(qxAccessWrite);
            for (int32_t y = 0; y < h; ++y) std::memcpy(a.GetScanline(y), source.data(), rowLen);
            a.SetAccess(qxAccessRead);
            for (int32_t y = 0; y < h; ++y) std::memcpy(sink.data(), a.GetScanline(y), rowLen);
            a.ReleaseFileRows();
        };
        auto copy = [&] {
            a.SetAccess(qxAccessRead);
            b.SetAccess(qxAccessWrite);
            for (int32_t y = 0; y < h; ++y) std::memcpy(b.GetScanline(y), a.GetScanline(y), rowLen);
            a.ReleaseFileRows();
            b.ReleaseFileRows();
        };
        // Measured in turns with their baselines, best of several: the machine is shared.
        double rowsBest = 1e30, rowsBase = 1e30, copyBest = 1e30, copyBase = 1e30;
        for (int round = 0; round < 7; ++round) {
            rowsBase = std::min(rowsBase, Seconds([&] { plainRows(file); }, 1));
            rowsBest = std::min(rowsBest, Seconds(rows, 1));
            copyBase = std::min(copyBase, Seconds([&] { plainCopy(file); }, 1));
            copyBest = std::min(copyBest, Seconds(copy, 1));
        }
        std::printf("store=%s rows_ratio=%.3f copy_ratio=%.3f\n", s.name, rowsBest / rowsBase, copyBest / copyBase);
    }
    plat::FileCloseHandle(fileA);
    plat::FileCloseHandle(fileB);

    TQXBitmap a, c;
    Place(a, Store::Memory, w, h);
    const int rounds = 10000;
    const double transfer = Seconds([&] {
        for (int i = 0; i < rounds; ++i) {
            a.TransferTo(c);
            c.TransferTo(a);
        }
    });
    std::printf("transfer_us=%.3f\n", transfer / (2.0 * rounds) * 1e6);
    return 0;
}
