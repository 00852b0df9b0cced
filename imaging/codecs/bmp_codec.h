// The Windows bitmap codec (BMP, DIB, RLE): reads files with the 12-byte core header, the 40-byte
// header and its longer successors (1, 4, 8, 16, 24 and 32 bits; RLE4, RLE8 and bit fields), and
// bare DIBs without the 14-byte file header; writes 1, 4, 8, 24 and 32 bits, uncompressed or RLE.
//
// All numbers in the file are little-endian. Rows are bottom-up unless the height is negative,
// each padded to a multiple of 4 bytes.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;
class TQXMask;

// Reads one BMP image from the stream's position into Bitmap and IOParams.
//   Length: bytes the image occupies (0 or less: unknown; the file header's size is used).
//   Preview: fill IOParams only. NoFileHeader (or IOParams.IsResource): the stream starts at the
//     info header and the pixel data follows the palette.
//   AlphaMask: for 32-bit images read without IgnoreAlpha, receives an 8-bit mask of the alpha
//     bytes (made when null); reset to null when the alpha bytes are all 0 or all 255.
// Bad data never raises: a missing "BM", a truncated header, unusable sides or a bitmap that
// cannot be had set the aborting flag. Pixels the data does not reach are black.
void ReadBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, int64_t Length, TQXIOParams& IOParams,
                   TQXProgressRec& Progress, bool Preview, bool NoFileHeader, std::unique_ptr<TQXMask>& AlphaMask,
                   bool IgnoreAlpha);

// Writes Bitmap as one BMP file at the stream's position, with the depth, header kind and
// compression the block asks for (BitsPerSample, SamplesPerPixel, BMPVersion, BMPCompression).
// SaveAlpha: 32-bit pixels take their fourth byte from the alpha channel (else 255). A short
// write, or a side above 65535 with the core header, sets the aborting flag; the headers are then
// not completed.
void WriteBMPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                    bool SaveAlpha);

// Run-length encodes one line of `count` palette indexes (bits 4 or 8) into `out`, which must hold
// 10 x count + 16 bytes, ending with the end-of-line pair 00 00; returns the bytes written.
int32_t EncodeBMPRLELine(const uint8_t* indexes, int32_t count, int32_t bits, uint8_t* out);

}  // namespace imaging
