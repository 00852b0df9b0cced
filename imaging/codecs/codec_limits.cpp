#include "imaging/codecs/codec_limits.h"

#include <algorithm>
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

int64_t CodecByteLimit()
{
    const int64_t rows = CodecPixelLimit() * 3;
    return rows + rows / 32;
}

bool CodecBytesFit(int64_t bytes) { return bytes >= 0 && bytes <= CodecByteLimit(); }

int64_t CodecBitmapBytes(int64_t width, int64_t height, int32_t bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4 * height;
}

bool CodecBitmapFits(int64_t width, int64_t height, int32_t bitsPerPixel, int64_t extraBytes)
{
    // Past CodecImageFits the product of the sides is within the pixel limit, so the padded size
    // of any depth up to 128 bits cannot overflow.
    return CodecImageFits(width, height) && bitsPerPixel > 0 && bitsPerPixel <= 128 && CodecBytesFit(extraBytes) &&
           CodecBytesFit(CodecBitmapBytes(width, height, bitsPerPixel) + extraBytes);
}

bool CodecPackedBitmapFits(int64_t width, int64_t height, int32_t bitsPerPixel, int64_t extraBytes)
{
    if (CodecBitmapFits(width, height, bitsPerPixel, extraBytes)) return true;
    if (bitsPerPixel <= 0 || bitsPerPixel > 8 || width <= 0 || height <= 0) return false;
    // The limit is held to 2^40 here, so that twice it, and the padded size of that many
    // pixels, stay far within 64 bits whatever a test sets.
    const int64_t limit = std::min<int64_t>(CodecPixelLimit(), int64_t(1) << 40);
    if (width > limit || height > limit || width > 2 * limit / height) return false;
    return CodecBytesFit(extraBytes) && CodecBytesFit(CodecBitmapBytes(width, height, bitsPerPixel) + extraBytes);
}

bool CodecDataCanFill(int64_t pixels, int64_t coverable)
{
    return pixels <= std::max<int64_t>(coverable, CodecPixelLimit() / 16);
}

}  // namespace imaging
