// PackBits, the byte-run coding of TIFF (compression 32773) and Photoshop files: a header byte
// n of 0..127 is followed by n + 1 literal bytes, n of -1..-127 by one byte repeated 1 - n times;
// -128 is a no-op.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace imaging {

// Encodes count bytes: runs of 4 to 128 equal bytes become repeat records, everything else literal
// records of at most 128 bytes. `out` must hold count + count / 128 + 2 bytes. Returns the bytes
// written.
int64_t PackBitsEncode(const uint8_t* row, int32_t count, uint8_t* out);

// PackBitsEncode over a row that arrives in pieces: the codes are exactly those of one call over
// the whole row, while no more than a piece and a record's bytes of it are held.
class TPackBitsRowEncoder {
public:
    // Encodes the next count bytes of the row (last: the row ends with them) and answers the
    // codes made so far, valid until the next call; after the last piece the encoder starts a new
    // row.
    std::span<const uint8_t> Encode(const uint8_t* data, int64_t count, bool last);

private:
    std::vector<uint8_t> FPending;  // the row's bytes from the open literal's start on
    int64_t FScanned = 0;           // of them, those already taken into the literal
    std::vector<uint8_t> FOutput;
};

// Expands src (size bytes) into dst, stopping when dst (capacity bytes) is full or src runs out;
// returns the bytes written; consumed, when given, receives the source bytes used. Header -128 is
// skipped: read as 129 copies it would shift the rest of the row.
int64_t PackBitsDecode(const uint8_t* src, int64_t size, uint8_t* dst, int64_t capacity, int64_t* consumed = nullptr);

}  // namespace imaging
