// Engine-wide limits on what decoding untrusted data may allocate.
#pragma once

#include <cstdint>

namespace pdf {

// Upper bound on the bytes one decode chain produces, and on the output of each single decoder
// (Flate, LZW, ASCII85, ASCIIHex). Large enough for any real image (a 16384 x 16384 RGB picture
// is 768 MiB); a small stream that would inflate past it yields its first MaxDecodedStreamBytes
// decoded bytes instead of exhausting memory.
constexpr int64_t MaxDecodedStreamBytes = int64_t(1) << 30;  // 1 GiB

// Most colour components a predictor row may have (the DeviceN limit); predictor parameters
// with more give an orderly failure.
constexpr int32_t MaxPredictorColors = 32;

// Upper bound on the bytes one image buffer may take (a decoded bitmap, a row table, the sample
// table a sampled function addresses). Sizes taken from a file (width x height x components x
// bits, products of a function's Size array) are computed in 64 bits and an image or function
// whose buffer would pass this bound is refused instead of allocated.
// It is the byte limit of the imaging engine's readers (2^28 pixels, a 16384 x 16384 picture, as
// 24-bit rows, and a thirty-second of that again: 792 MiB), which the application hands every
// picture to: a picture the engine decoded past it could not be read there, only written in vain.
// The two libraries do not see each other; the application's tests check that the values agree.
constexpr int64_t MaxImageBufferBytes = (int64_t(3) << 28) + ((int64_t(3) << 28) >> 5);

// Most tiles times components a JPEG 2000 codestream may declare. The codec sets up coding
// parameters for every component of every tile before it decodes a byte, so a header that
// declares more (the standard allows 65535 tiles of 16384 components) is refused. Real images
// stay far below: a 20000 x 20000 picture in 256 x 256 tiles of four components has 24964.
constexpr int64_t MaxJpeg2000TileComponents = int64_t(1) << 16;

// The limit in force: MaxDecodedStreamBytes unless SetDecodedStreamLimit changed it. Tests and
// fuzz targets lower it to reach the cut with small inputs.
int64_t DecodedStreamLimit();
// Sets the limit in force; a value below 0 restores MaxDecodedStreamBytes.
void SetDecodedStreamLimit(int64_t limit);

// The image-buffer limit in force: MaxImageBufferBytes unless SetImageBufferLimit changed it.
int64_t ImageBufferLimit();
// Sets it; a value below 0 restores MaxImageBufferBytes.
void SetImageBufferLimit(int64_t limit);

}  // namespace pdf
