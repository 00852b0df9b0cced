#include "imaging/core/qxkutils_memory.h"

#include "platform/memory_advice.h"
#include "platform/pixel_memory.h"
#include "platform/sysinfo.h"

#include <cstdlib>
#include <cstring>

namespace imaging {

namespace {

// The marker sits in the first byte of a 16-byte header, so the caller's block keeps the
// allocator's alignment.
constexpr size_t kLargeHeader = 16;
constexpr size_t kLargeHeapLimit = 1048576;
constexpr uint8_t kMarkerHeap = 0;
constexpr uint8_t kMarkerGlobal = 1;
constexpr uint8_t kMarkerPixels = 2;  // from the pixel cache; its capacity follows at byte 8

}  // namespace

void* AllocLarge(size_t size)
{
    if (size > SIZE_MAX - kLargeHeader) return nullptr;
    const size_t total = size + kLargeHeader;
    uint8_t* base = nullptr;
    uint8_t marker = kMarkerGlobal;
    if (size < kLargeHeapLimit) {
        base = static_cast<uint8_t*>(std::malloc(total));
        if (base) {
            std::memset(base, 0, total);
            marker = kMarkerHeap;
        }
    }
    if (!base) base = static_cast<uint8_t*>(GlobalAllocZero(total));
    if (!base) return nullptr;
    base[0] = marker;
    return base + kLargeHeader;
}

void* AllocLargeUninitialised(size_t size)
{
    if (size < kLargeHeapLimit) return AllocLarge(size);
    if (size > SIZE_MAX - kLargeHeader) return nullptr;
    plat::PixelBlock pixels = plat::AllocatePixels(size + kLargeHeader);
    if (!pixels) return nullptr;
    const size_t capacity = pixels.get_deleter().capacity;
    uint8_t* base = pixels.release();
    base[0] = kMarkerPixels;
    std::memcpy(base + 8, &capacity, sizeof capacity);
    return base + kLargeHeader;
}

void FreeLarge(void*& block)
{
    if (!block) return;
    void* base = static_cast<uint8_t*>(block) - kLargeHeader;
    const uint8_t marker = *static_cast<uint8_t*>(base);
    if (marker == kMarkerHeap) {
        std::free(base);
    } else if (marker == kMarkerPixels) {
        size_t capacity = 0;
        std::memcpy(&capacity, static_cast<uint8_t*>(base) + 8, sizeof capacity);
        plat::PixelBlock giveBack(static_cast<uint8_t*>(base), plat::PixelBlockDeleter{capacity});  // to the cache
    } else {
        GlobalFreeAndNil(base);
    }
    block = nullptr;
}

// Global memory stands for the kernel's fixed, zero-filled blocks: calloc, which takes large
// blocks as fresh zero pages from the system.
// Blocks of whole images are asked to be backed by huge pages where the system offers them on
// request: touching a fresh image a 4 KiB page at a time costs more than converting its pixels.
void* GlobalAllocZero(size_t size)
{
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block && size >= 4 * plat::kLargePageSize) plat::AdviseLargePages(block, size);
    return block;
}

void GlobalFreeAndNil(void*& block)
{
    std::free(block);
    block = nullptr;
}

uint64_t GetPhysicalMemory(bool available)
{
    // The total is asked by every new bitmap; it is read once.
    return available ? plat::GlobalMemoryStatus().AvailPhys : plat::TotalPhysicalMemory();
}

TQXAllocationFaults& AllocationFaults()
{
    static TQXAllocationFaults faults;
    return faults;
}

}  // namespace imaging
