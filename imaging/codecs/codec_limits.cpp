#include "imaging/codecs/codec_limits.h"

#include <atomic>

namespace imaging {

namespace {
std::atomic<int64_t> gPixelLimit{MaxCodecImagePixels};
}

int64_t CodecPixelLimit() { return gPixelLimit.load(std::memory_order_relaxed); }

void SetCodecPixelLimit(int64_t limit)
{
    gPixelLimit.store(limit < 0 ? MaxCodecImagePixels : limit, std::memory_order_relaxed);
}

bool CodecImageFits(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0) return false;
    const int64_t limit = CodecPixelLimit();
    return width <= limit && height <= limit / width;
}

}  // namespace imaging
