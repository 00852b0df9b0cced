// The LZW coding of GIF image data: variable-width codes (up to 12 bits) packed least significant
// bit first and carried in length-prefixed sub-blocks. The engine's start installs these two as
// the global GIF LZW hooks; the GIF codec reaches them only through those hooks.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {
class TStream;
}

namespace imaging {

// Reads the minimum code size byte and the data sub-blocks at the stream position into Buffer
// (Width x Height colour indexes, rows top-down; interlaced data are put back in row order). On
// success the stream is left after the zero-length terminator; on failure (a code size outside
// 2..11, a code past the table) it is put back where it was, which the reader takes as an error.
// A full table is kept until the next Clear. Pixels past Width x Height are dropped; data that end
// early leave the rest of Buffer as it was.
void GIFLZWDecode(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Buffer);

// Writes the minimum code size (BitsPerPixel, at least 2), the data sub-blocks and the
// terminator for Width x Height indexes, taken in interlaced row order when asked. Index bits
// above BitsPerPixel are ignored.
void GIFLZWEncode(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Buffer,
                  int32_t BitsPerPixel);

// Gives the Width indexes of row y; asked once for each row, in the order the rows are coded, and
// the row need only stay valid until the next call.
using TGIFRowSource = std::function<const uint8_t*(int32_t y)>;

// As GIFLZWEncode, with the rows made on demand, so that no index buffer of the whole picture
// need exist. The bytes written are those GIFLZWEncode writes for the same indexes.
void GIFLZWEncodeRows(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced,
                      const TGIFRowSource& RowAt, int32_t BitsPerPixel);

}  // namespace imaging
