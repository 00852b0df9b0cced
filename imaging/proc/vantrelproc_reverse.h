// Reversal of pixel rows: the kernels behind left-right flips and half turns of TQXBitmap
// images. Rows are plain byte runs, so any store that hands out row pointers can be mirrored.
#pragma once

#include "imaging/proc/vantrelproc_turn.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

// Reverses rows of one width and pixel size: bytesPerPixel 1, 2, 3, 4 or 6, or 0 for 1-bit rows
// (first pixel in the high bit, (width + 7) / 8 bytes, the spare bits of the last byte past the
// width). The kernel is chosen once; an unavailable one falls back to the best available.
class TRowReverser {
public:
    TRowReverser(int32_t bytesPerPixel, int32_t width, TTurnKernel kernel = tkBest);

    // False for another pixel size or a width below 1: the methods then do nothing.
    bool Ok() const { return FInto != nullptr; }

    // dst takes src reversed; the rows must not overlap. 1-bit rows: dst's spare bits come out 0.
    void Into(uint8_t* dst, const uint8_t* src) const;
    // The row reversed where it is; a 1-bit row keeps its spare bits.
    void InPlace(uint8_t* row) const;
    // a takes b reversed and b takes a reversed (distinct rows): one pair of a half turn. Each
    // 1-bit row keeps its own spare bits.
    void Exchange(uint8_t* a, uint8_t* b) const;

private:
    using TInto = void (*)(uint8_t* dst, const uint8_t* src, size_t bytes, int32_t spare);
    using TInPlace = void (*)(uint8_t* row, size_t bytes, int32_t spare);
    using TExchange = void (*)(uint8_t* a, uint8_t* b, size_t bytes, int32_t spare);

    // The spare bits of a 1-bit row's last byte, as they are.
    uint8_t SpareBits(const uint8_t* row) const { return uint8_t(row[FBytes - 1] & ((1u << FSpare) - 1)); }

    TInto FInto = nullptr;
    TInPlace FInPlace = nullptr;
    TExchange FExchange = nullptr;
    size_t FBytes = 0;    // bytes of a row that hold pixels
    int32_t FSpare = 0;   // 1-bit rows: unused low bits of the last byte
};

// The first `bytes` bytes of a and b change places.
void ExchangeRowBytes(uint8_t* a, uint8_t* b, size_t bytes);

}  // namespace imaging
