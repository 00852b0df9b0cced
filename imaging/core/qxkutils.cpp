#include "imaging/core/qxkutils.h"

#include <limits>

namespace imaging {

int32_t ComputeRowLength(int32_t width, int32_t bitsPerPixel, int32_t alignmentBits)
{
    if (width <= 0 || bitsPerPixel <= 0 || alignmentBits <= 0 || alignmentBits % 8 != 0)
        return 0;
    const int64_t bits = int64_t(width) * bitsPerPixel;
    int64_t bytes;
    if (alignmentBits == 32)
        bytes = ((bits + 31) >> 5) * 4;
    else
        bytes = ((bits + alignmentBits - 1) / alignmentBits) * (alignmentBits / 8);
    return bytes > std::numeric_limits<int32_t>::max() ? 0 : int32_t(bytes);
}

} // namespace imaging
