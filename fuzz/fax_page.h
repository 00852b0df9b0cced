// A bilevel page (1 = black, rows padded to bytes) grown from fuzzer bytes, shared by the fax fuzz
// targets: each byte is a run (the high bit making it 16 times longer) of alternating colours
// flowing across rows, so pages hold long runs, single pixels and rows of one colour alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzfax {

inline std::vector<uint8_t> PageFromRuns(const uint8_t* data, size_t size, int width, int height)
{
    const size_t stride = (size_t(width) + 7) / 8;
    std::vector<uint8_t> page(stride * size_t(height), 0);
    const size_t pixels = size_t(width) * size_t(height);
    size_t at = 0;
    bool black = false;
    for (size_t i = 0; i < size && at < pixels; ++i, black = !black) {
        size_t run = size_t(data[i] & 0x7F) * (data[i] & 0x80 ? 16 : 1);
        for (; run > 0 && at < pixels; --run, ++at) {
            if (!black) continue;
            const size_t y = at / size_t(width), x = at % size_t(width);
            page[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    return page;
}

}  // namespace fuzzfax
