// The file-backed image store against plain file I/O of the same bytes: a store on a temporary
// file takes 2,000 thumbnails of 160 x 120 and 20 images of 3000 x 2000 (qx24RGB; one large
// image after every 100 thumbnails, as a grid of pages and their thumbnails fills), then lends
// out and takes back every image in grid order, 10 passes. The same bytes are then written and
// read through a plain TFileStream. Prints the four times and both ratios (store / file).
// Usage: bench_image_store [passes]
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxfilebuffer.h"
#include "imaging/core/qxvirtualimagelist.h"
#include "platform/files.h"
#include "platform/streams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace imaging;

namespace {

double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<TQXBitmap> MakeImage(int32_t w, int32_t h, uint8_t seed)
{
    auto b = std::make_unique<TQXBitmap>();
    b->SetMemoryThreshold(INT64_MAX);
    if (!b->Allocate(w, h, qx24RGB)) {
        std::fprintf(stderr, "cannot allocate %dx%d\n", w, h);
        std::exit(1);
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int32_t x = 0; x < b->GetRowLen(); ++x) row[x] = uint8_t(x + y * 3 + seed);
    }
    return b;
}

struct TTimes {
    double Write, Read;
};

TTimes RunStore(const std::vector<TQXBitmap*>& order, int passes)
{
    TTimes t{};
    auto start = std::chrono::steady_clock::now();
    TQXVirtualImageList store(u"ILIST", true);
    std::vector<TQXImageRecord*> records;
    for (TQXBitmap* b : order) {
        TQXImageRecord* r = store.AddBitmap(*b);
        if (!r) {
            std::fprintf(stderr, "the store refused an image\n");
            std::exit(1);
        }
        records.push_back(r);
    }
    t.Write = Ms(start);
    start = std::chrono::steady_clock::now();
    int64_t check = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (TQXImageRecord* r : records) {
            TQXBitmap* b = store.GetBitmap(r);
            if (!b) {
                std::fprintf(stderr, "the store lost an image\n");
                std::exit(1);
            }
            check += b->GetScanline(0)[0];
            store.ReleaseBitmap(b, false);
        }
    t.Read = Ms(start);
    if (check < 0) std::printf("%lld\n", (long long)check);
    return t;
}

TTimes RunFile(const std::vector<TQXBitmap*>& order, int passes)
{
    TTimes t{};
    const plat::WideString name = UniqueTempFileName(u"BENCH", plat::GetTempFolder());
    auto start = std::chrono::steady_clock::now();
    std::vector<int64_t> sizes;
    {
        plat::TFileStream out(name, plat::fmCreate);
        for (TQXBitmap* b : order) {
            const int64_t size = int64_t(b->GetRowLen()) * b->GetHeight();
            out.WriteBuffer(b->GetScanline(b->GetHeight() - 1), size);  // the bottom-up block
            sizes.push_back(size);
        }
    }
    t.Write = Ms(start);
    start = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(size_t(3000 * 3 * 2000));
    int64_t check = 0;
    {
        plat::TFileStream in(name, plat::fmOpenRead);
        for (int pass = 0; pass < passes; ++pass) {
            in.SetPosition(0);
            for (int64_t size : sizes) {
                in.ReadBuffer(buffer.data(), size);
                check += buffer[0];
            }
        }
    }
    t.Read = Ms(start);
    if (check < 0) std::printf("%lld\n", (long long)check);
    plat::DeleteFile(name);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::atoi(argv[1]) : 10;
    // Two sources stand for all images: the store copies, so their content does not matter.
    auto thumb = MakeImage(160, 120, 1);
    auto large = MakeImage(3000, 2000, 2);
    std::vector<TQXBitmap*> order;
    for (int i = 0; i < 2000; ++i) {
        order.push_back(thumb.get());
        if (i % 100 == 99) order.push_back(large.get());
    }
    int64_t totalBytes = 0;
    for (TQXBitmap* b : order) totalBytes += int64_t(b->GetRowLen()) * b->GetHeight();

    // Each side runs twice, alternating, and keeps its better times: the first runs of a process
    // also pay for warming the page cache and the heap.
    TTimes store{1e30, 1e30}, file{1e30, 1e30};
    for (int round = 0; round < 2; ++round) {
        const TTimes f = RunFile(order, passes);
        const TTimes s = RunStore(order, passes);
        file = {std::min(file.Write, f.Write), std::min(file.Read, f.Read)};
        store = {std::min(store.Write, s.Write), std::min(store.Read, s.Read)};
    }
    const double storeAdd = store.Write, storeGet = store.Read, fileWrite = file.Write, fileRead = file.Read;

    std::printf("images=%zu bytes=%lld passes=%d\n", order.size(), (long long)totalBytes, passes);
    std::printf("store_add_ms=%.1f\nfile_write_ms=%.1f\nstore_get_ms=%.1f\nfile_read_ms=%.1f\n", storeAdd, fileWrite,
                storeGet, fileRead);
    std::printf("add_ratio=%.2f\nget_ratio=%.2f\n", storeAdd / fileWrite, storeGet / fileRead);
    return 0;
}
