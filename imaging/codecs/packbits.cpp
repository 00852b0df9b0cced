#include "imaging/codecs/packbits.h"

#include <algorithm>
#include <cstring>

namespace imaging {

int64_t PackBitsEncode(const uint8_t* row, int32_t count, uint8_t* out)
{
    uint8_t* o = out;
    int32_t literalStart = 0;
    const auto flushLiteral = [&](int32_t end) {
        while (literalStart < end) {
            const int32_t n = std::min(end - literalStart, 128);
            *o++ = uint8_t(n - 1);
            std::memcpy(o, row + literalStart, size_t(n));
            o += n;
            literalStart += n;
        }
    };
    int32_t i = 0;
    while (i < count) {
        const uint8_t v = row[i];
        int32_t run = 1;
        const int32_t limit = std::min(count - i, 128);
        while (run < limit && row[i + run] == v) ++run;
        if (run >= 4) {
            flushLiteral(i);
            *o++ = uint8_t(1 - run);
            *o++ = v;
            literalStart = i + run;
        }
        i += run;
    }
    flushLiteral(count);
    return o - out;
}

int64_t PackBitsDecode(const uint8_t* src, int64_t size, uint8_t* dst, int64_t capacity, bool repeat128)
{
    int64_t in = 0, out = 0;
    while (out < capacity && in < size) {
        const int n = static_cast<int8_t>(src[in++]);
        if (n >= 0) {
            const int64_t len = std::min<int64_t>(n + 1, size - in);
            const int64_t keep = std::min(len, capacity - out);
            std::memcpy(dst + out, src + in, static_cast<size_t>(keep));
            out += keep;
            in += len;
        } else if (n != -128 || repeat128) {
            if (in >= size) break;
            const int64_t keep = std::min<int64_t>(1 - n, capacity - out);
            std::memset(dst + out, src[in++], static_cast<size_t>(keep));
            out += keep;
        }
    }
    return out;
}

}  // namespace imaging
