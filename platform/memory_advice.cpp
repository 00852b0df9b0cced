#include "platform/memory_advice.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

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

void TLargeBytes::Free::operator()(uint8_t* block) const noexcept { std::free(block); }

}  // namespace plat
