#include "pdf/core/limits.h"

#include <atomic>

namespace pdf {

namespace {
std::atomic<int64_t> decodedStreamLimit{MaxDecodedStreamBytes};
}

int64_t DecodedStreamLimit()
{
    return decodedStreamLimit.load(std::memory_order_relaxed);
}

void SetDecodedStreamLimit(int64_t limit)
{
    decodedStreamLimit.store(limit < 0 ? MaxDecodedStreamBytes : limit, std::memory_order_relaxed);
}

}  // namespace pdf
