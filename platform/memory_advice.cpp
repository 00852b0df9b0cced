#include "platform/memory_advice.h"

#include <cstdint>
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

}  // namespace plat
