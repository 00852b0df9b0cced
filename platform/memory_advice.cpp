#include "platform/memory_advice.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <system_error>
#include <thread>

namespace plat {

void AdviseLargePages(void* data, size_t size)
{
#ifdef MADV_HUGEPAGE
    if (data == nullptr || size < kLargePagesMinimum) return;
    constexpr uintptr_t kHuge = kLargePageSize;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

TLargeBytes::TLargeBytes(size_t size)
{
    if (size == 0) return;
    void* block;
    if (size >= kLargePagesMinimum) {
        // Whole huge pages: the last one lies inside the block too.
        const size_t rounded = (size + kLargePageSize - 1) & ~(kLargePageSize - 1);
        if (rounded < size) throw std::bad_alloc();
        block = std::aligned_alloc(kLargePageSize, rounded);
        AdviseLargePages(block, rounded);
    } else {
        block = std::malloc(size);
    }
    if (block == nullptr) throw std::bad_alloc();
    FData.reset(static_cast<uint8_t*>(block));
    FSize = size;
}

namespace {

constexpr uintptr_t kPageSize = 4096;

// The whole pages inside [data, data + size): [begin, end), empty when there are none.
void PageInterior(void* data, size_t size, uintptr_t& begin, uintptr_t& end)
{
    const auto at = reinterpret_cast<uintptr_t>(data);
    begin = (at + kPageSize - 1) & ~(kPageSize - 1);
    end = (at + size) & ~(kPageSize - 1);
    if (data == nullptr || end < begin) end = begin;
}

}  // namespace

void DiscardPages(void* data, size_t size)
{
    uintptr_t begin, end;
    PageInterior(data, size, begin, end);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

TLargeBytes TLargeBytes::Zeroed(size_t size)
{
    TLargeBytes bytes(size);
    uint8_t* data = bytes.Data();
    uintptr_t begin, end;
    PageInterior(data, size, begin, end);
    // The block is private memory of this process: pages dropped from it come back as zeros.
    // The partial pages at its ends may be shared with the allocator and are cleared instead.
    if (size >= kLargePagesMinimum && end > begin &&
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0) {
        std::memset(data, 0, begin - reinterpret_cast<uintptr_t>(data));
        std::memset(reinterpret_cast<void*>(end), 0, reinterpret_cast<uintptr_t>(data) + size - end);
    } else if (size > 0) {
        std::memset(data, 0, size);
    }
    return bytes;
}

void TLargeBytes::Free::operator()(uint8_t* block) const noexcept { std::free(block); }

struct TFaultAhead::TRun {
    std::atomic<bool> Stopping{false};
    std::thread Thread;
};

TFaultAhead::TFaultAhead() = default;
TFaultAhead::~TFaultAhead() { Stop(); }

void TFaultAhead::Start(void* data, size_t size)
{
    Stop();
#ifdef MADV_POPULATE_WRITE
    if (data == nullptr || size < kLargePagesMinimum) return;
    // Whole pages inside the block only: the ends may share a page with other allocations.
    const uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin) return;
    auto run = std::make_unique<TRun>();
    std::atomic<bool>* stopping = &run->Stopping;
    try {
        run->Thread = std::thread([stopping, begin, end] {
            // Steps of two huge pages: small enough to stop soon, large enough that the calls
            // cost nothing beside the clearing.
            constexpr uintptr_t kStep = 2 * kLargePageSize;
            for (uintptr_t at = begin; at < end && !stopping->load(std::memory_order_relaxed); at += kStep) {
                const uintptr_t stop = end - at > kStep ? at + kStep : end;
                if (madvise(reinterpret_cast<void*>(at), stop - at, MADV_POPULATE_WRITE) != 0) break;
            }
        });
    } catch (const std::system_error&) {
        return;  // no thread: the writer faults the pages in itself
    }
    FRun = std::move(run);
#else
    (void)data;
    (void)size;
#endif
}

void TFaultAhead::Stop()
{
    if (!FRun) return;
    FRun->Stopping.store(true, std::memory_order_relaxed);
    if (FRun->Thread.joinable()) FRun->Thread.join();
    FRun.reset();
}

}  // namespace plat
