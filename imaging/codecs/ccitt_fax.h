// Row codec for the run-length fax codings of ITU-T T.4 and T.6: modified Huffman, Group 3 one- and
// two-dimensional, Group 4. Rows are packed 1-bit, most significant bit first. The codec knows
// nothing of files: callers hand in row buffers, the compressed bytes and bit positions, and keep
// what spans rows (the reference row and the carried bits).
//
// Pixel sense: decoded rows hold 1 for white (the engine's qx1g sense); rows given to the
// encoders hold 1 for black (callers invert qx1g rows first).
//
// Bounds: the decoders read no byte at or past Data[DataLength]; running out of data ends the row
// as an end-of-line would. Pass the bytes that remain of a strip, not a length from the file.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {
class TStream;
}

namespace imaging {

// The white and black code trees the decoders walk. Built by the engine start-up and freed at
// shut-down; until then the decoders find no codes and return white rows.
void InitFaxCodeTrees();
void FreeFaxCodeTrees();

// Bytes a decoder needs in Row and ReferenceRow for a row of Width pixels: whole 32-bit words,
// which the decoders read and write as words.
int32_t FaxRowBufferBytes(int32_t Width);

// One one-dimensional row from bit BitPosition of Data; returns the bit position after the row.
// FillOrder 1: most significant bit first in each byte; 2: least significant first.
int64_t FaxDecodeRow1D(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int32_t FillOrder,
                       int64_t BitPosition, int32_t Width);
// One modified Huffman row from the start of Data; returns the bytes used (rows start on bytes).
int64_t FaxDecodeRowMH(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int32_t FillOrder, int32_t Width);
// One two-dimensional row against ReferenceRow (decoded sense; all white before a strip's first
// row); returns the bit position after the row and leaves the decoded row in ReferenceRow too.
// EOLMode: fill bits before an end-of-line are expected (Group 3 two-dimensional, and Group 4
// with end-of-lines). An end-of-line at the row's start followed by a 1 bit switches that row to
// one-dimensional coding.
int64_t FaxDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t DataLength, bool EOLMode, int32_t FillOrder,
                       int64_t BitPosition, uint8_t* ReferenceRow, int32_t Width);

// Encoders: Row holds Width pixels, 1 = black. Failed is set when the stream takes fewer bytes
// than written (never cleared). A strip starts with CarryBits 0 and an empty ReferenceRow.

// One modified Huffman row, padded with zero bits to a byte.
void FaxEncodeRowMH(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed);
// One Group 3 one-dimensional row after an end-of-line (TIFF readers require one before every
// row), unpadded: bits short of a byte carry to the next call. Row null (or Width 0) finishes the strip: the carried bits are padded and written.
void FaxEncodeRowG31D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed,
                      int32_t& CarryBits, uint8_t& CarryByte);
// One Group 3 two-dimensional row: end-of-line, tag bit (1 for the strip's first, one-dimensional
// row, 0 after) and the row. Row null finishes the strip with an end-of-line and frees
// ReferenceRow.
void FaxEncodeRowG32D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed,
                      std::vector<uint8_t>& ReferenceRow, int32_t& CarryBits, uint8_t& CarryByte);
// One Group 4 row. Row null finishes the strip with two end-of-lines (end of facsimile block),
// padded to a byte, and frees ReferenceRow.
void FaxEncodeRowG4(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed,
                    std::vector<uint8_t>& ReferenceRow, int32_t& CarryBits, uint8_t& CarryByte);

}  // namespace imaging
