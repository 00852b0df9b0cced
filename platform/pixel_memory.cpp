/*
 * Implements the block cache behind AllocatePixels. Freeing goes through PixelBlockDeleter: a
 * block whose capacity is in the cacheable range is appended to a shared list under a mutex, and
 * the oldest entries are evicted once there are more than kMaxCachedBlocks or their total passes
 * kMaxCachedBytes. Evicted memory is released after the lock is dropped. AllocatePixels takes the
 * best-fitting cached block for requests of at least kMinCachedPixels and otherwise allocates
 * fresh memory. FlushPixelCache empties the list.
 */
#include "platform/pixel_memory.h"

#include "platform/memory_advice.h"

#include <mutex>
#include <new>
#include <vector>

namespace plat {

namespace {

struct CachedBlock {
    uint8_t* block;
    size_t capacity;
};

// Bitmaps live on several threads (resampling bands, thumbnail loaders). The cache is never
// destroyed, so a bitmap freed during static destruction still finds it.
struct PixelCache {
    std::mutex lock;
    std::vector<CachedBlock> blocks;  // oldest first
};

PixelCache& Cache()
{
    static PixelCache* cache = new PixelCache;
    return *cache;
}

}  // namespace

void PixelBlockDeleter::operator()(uint8_t* block) const noexcept
{
    if (block == nullptr) return;
    // Blocks under 1 MiB or over 256 MiB skip the cache and are freed at the bottom.
    if (capacity >= kMinCachedPixels && capacity <= kMaxCachedPixels) {
        PixelCache& cache = Cache();
        std::vector<uint8_t*> evicted;
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            try {
                // With room reserved first, the evicted pushes below cannot throw. If the reserve
                // or the push into the cache throws, block is still set and is freed at the end.
                evicted.reserve(kMaxCachedBlocks + 1);
                cache.blocks.push_back({block, capacity});
                // The cache now owns the block, so the final delete[] gets nullptr.
                block = nullptr;
                size_t total = 0;
                for (const CachedBlock& b : cache.blocks) total += b.capacity;
                // Example: the cache holds 200 MiB and 250 MiB (450 MiB); adding 100 MiB makes 550
                // MiB, over 512 MiB, so the oldest 200 MiB block goes and 350 MiB remain.
                while (cache.blocks.size() > kMaxCachedBlocks || total > kMaxCachedBytes) {
                    total -= cache.blocks.front().capacity;
                    evicted.push_back(cache.blocks.front().block);
                    cache.blocks.erase(cache.blocks.begin());
                }
            } catch (const std::bad_alloc&) {
            }
        }
        // Freed outside the lock, so other threads do not wait on delete[].
        for (uint8_t* b : evicted) delete[] b;
    }
    delete[] block;
}

PixelBlock AllocatePixels(size_t size)
{
    if (size >= kMinCachedPixels) {
        PixelCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.lock);
        // The smallest block that holds size bytes without wasting more than as much again.
        size_t best = cache.blocks.size();
        for (size_t i = 0; i < cache.blocks.size(); ++i) {
            const size_t cap = cache.blocks[i].capacity;
            // A 10 MiB request accepts a 12 MiB block (12 / 2 = 6 <= 10) but not a 24 MiB one (12
            // > 10). Among the blocks that fit, the smallest capacity wins.
            if (cap >= size && cap / 2 <= size && (best == cache.blocks.size() || cap < cache.blocks[best].capacity))
                best = i;
        }
        if (best < cache.blocks.size()) {
            const CachedBlock hit = cache.blocks[best];
            cache.blocks.erase(cache.blocks.begin() + static_cast<std::ptrdiff_t>(best));
            // The deleter carries the block's real capacity, so the block goes back to the cache
            // at full size.
            return PixelBlock(hit.block, PixelBlockDeleter{hit.capacity});
        }
    }
    // A failed nothrow new yields a null block, which the deleter ignores.
    PixelBlock block(new (std::nothrow) uint8_t[size], PixelBlockDeleter{size});
    AdviseLargePages(block.get(), size);
    return block;
}

void FlushPixelCache()
{
    std::vector<CachedBlock> blocks;
    {
        PixelCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.lock);
        // The swap empties the cache under the lock; the blocks are freed after the lock is
        // released.
        blocks.swap(cache.blocks);
    }
    for (const CachedBlock& b : blocks) delete[] b.block;
}

}  // namespace plat
