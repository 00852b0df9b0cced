// PackBits, the byte-run coding of TIFF (compression 32773) and Photoshop files: a header byte
// n of 0..127 is followed by n + 1 literal bytes, n of -1..-127 by one byte repeated 1 - n times;
// -128 is a no-op in TIFF.
#pragma once

#include <cstdint>

namespace imaging {

// Encodes count bytes: runs of 4 to 128 equal bytes become repeat records, everything else literal
// records of at most 128 bytes. `out` must hold count + count / 128 + 2 bytes. Returns the bytes
// written.
int64_t PackBitsEncode(const uint8_t* row, int32_t count, uint8_t* out);

// Expands src (size bytes) into dst, stopping when dst (capacity bytes) is full or src runs out;
// returns the bytes written. Header -128 is TIFF's no-op; Photoshop files read it as 129 copies
// of the next byte (repeat128).
int64_t PackBitsDecode(const uint8_t* src, int64_t size, uint8_t* dst, int64_t capacity, bool repeat128);

}  // namespace imaging
