// Base helpers of the imaging engine: the row-length rule shared by every pixel buffer, and the
// small bit, number and container helpers the engine's parts call.
#pragma once

#include <cstdint>

namespace imaging {

// Bytes in one row of `width` pixels of `bitsPerPixel` bits, padded to `alignmentBits` (a positive
// multiple of 8; 32 for the usual word-aligned rows). The product is taken in 64 bits: a width read
// from a file cannot wrap it into a short row. A row longer than INT32_MAX bytes, a negative width
// or an unusable alignment gives 0, which every allocation refuses.
int32_t ComputeRowLength(int32_t width, int32_t bitsPerPixel, int32_t alignmentBits);

} // namespace imaging
