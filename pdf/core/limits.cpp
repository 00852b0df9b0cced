/*
 * Keeps the two limits in force as atomics that any thread may read or set; relaxed order makes
 * each access atomic without ordering other memory.
 */
#include "pdf/core/limits.h"

#include <atomic>

namespace pdf {

namespace {
std::atomic<int64_t> decodedStreamLimit{MaxDecodedStreamBytes};
std::atomic<int64_t> imageBufferLimit{MaxImageBufferBytes};
}

int64_t DecodedStreamLimit()
{
    return decodedStreamLimit.load(std::memory_order_relaxed);
}

void SetDecodedStreamLimit(int64_t limit)
{
    // A negative value, such as -1, restores the default; 0 is stored as given.
    decodedStreamLimit.store(limit < 0 ? MaxDecodedStreamBytes : limit, std::memory_order_relaxed);
}

int64_t ImageBufferLimit()
{
    return imageBufferLimit.load(std::memory_order_relaxed);
}

void SetImageBufferLimit(int64_t limit)
{
    imageBufferLimit.store(limit < 0 ? MaxImageBufferBytes : limit, std::memory_order_relaxed);
}

}  // namespace pdf
