// Quarter turns of pixel rows: the transposing kernels behind the lossless 90-degree turns of
// TQXBitmap images. They work on tables of row pointers, so any store that hands out all its
// rows at once can be turned.
#pragma once

#include <cstdint>

namespace imaging {

// Which code moves the pixels: plain loops, SSE2 register blocks, AVX2 register blocks, or AVX2
// with the GFNI bit-matrix instruction for 1-bit rows, where the processor has them. tkBest is
// the widest the processor runs.
enum TTurnKernel : uint8_t { tkPortable, tkSSE2, tkAVX2, tkGFNI, tkBest };

// True when this build and this processor run the kernel.
bool TurnKernelAvailable(TTurnKernel kernel);

// Turns a width by height image, given by its rows, into the height by width target rows:
// clockwise source (x, y) lands at (height-1-y, x), counter-clockwise at (y, width-1-x).
// bytesPerPixel is 1, 2, 3, 4 or 6, or 0 for 1-bit rows (first pixel in the high bit), where
// every byte of a target row up to (height + 7) / 8 is written and the bits past the image are 0.
// An unavailable kernel falls back to the best one available. False for another pixel size.
bool TurnQuarterRows(const uint8_t* const* source, uint8_t* const* target, int32_t width, int32_t height,
                     int32_t bytesPerPixel, bool clockwise, TTurnKernel kernel = tkBest);

}  // namespace imaging
