// Limits on what decoding untrusted image files may allocate, shared by the format codecs.
#pragma once

#include <cstdint>

namespace imaging {

// Most pixels (width x height) an image read from a file may have: 2^28, a 16384 x 16384 picture,
// 768 MiB as 24-bit rows. A header that declares more is refused before anything is allocated.
constexpr int64_t MaxCodecImagePixels = int64_t(1) << 28;

// The limit in force: MaxCodecImagePixels unless SetCodecPixelLimit changed it. Tests and fuzz
// targets lower it to reach the refusal with small inputs.
int64_t CodecPixelLimit();
// Sets the limit in force; a value below 0 restores MaxCodecImagePixels.
void SetCodecPixelLimit(int64_t limit);
// True when both sides are above 0 and their product is within the limit (computed in 64 bits).
bool CodecImageFits(int64_t width, int64_t height);

// Most bytes a reader may hold at once for one image: the pixel limit as 24-bit rows, and a
// thirty-second of that again for the rows, strips and coded data a reader works through beside
// the bitmap (792 MiB by default), so that a 16384 x 16384 colour picture still reads. The bitmap
// being filled, its alpha channel, index and sample buffers and the copy a format conversion makes
// all count together.
int64_t CodecByteLimit();
// True when bytes (the sum of what a reader holds at once) is within CodecByteLimit.
bool CodecBytesFit(int64_t bytes);
// Bytes of a bitmap of the given size in memory, its rows padded to 32 bits (a one-pixel-wide
// picture takes 4 bytes a row whatever its format). Sides are taken as given, unchecked.
int64_t CodecBitmapBytes(int64_t width, int64_t height, int32_t bitsPerPixel);
// Whether a reader may allocate a width x height bitmap of bitsPerPixel bits a pixel while it holds
// extraBytes more at once (alpha channel, data, sample and conversion buffers): the pixels within
// the pixel limit (CodecImageFits) and the padded bitmap plus extraBytes within CodecByteLimit.
// A one-pixel-wide picture of the most pixels is refused: its 4-byte rows pass the byte limit.
bool CodecBitmapFits(int64_t width, int64_t height, int32_t bitsPerPixel, int64_t extraBytes = 0);
// CodecBitmapFits, and past the pixel limit a bitmap of 8 bits a pixel or fewer whose bytes at that
// depth fit as CodecBitmapFits counts them, each side within the pixel limit and the pixels within
// twice it (2^29 by default: a 20000 x 20000 bilevel page, 48 MiB at one bit, reads; the one-byte
// working copy a writer may make of such a picture, as the GIF writer's indexes are, stays within
// the byte limit). For readers that hold the picture at its own depth; whatever takes it to more
// bits a pixel asks CodecBitmapFits for that depth and is refused.
bool CodecPackedBitmapFits(int64_t width, int64_t height, int32_t bitsPerPixel, int64_t extraBytes = 0);

// Whether a picture of `pixels` pixels may be allocated when its data can fill at most
// `coverable` of them (known from the bytes left in the stream and the best the format's
// compression can do). A small picture is read as far as its data go, as a truncated file always
// has been; above a sixteenth of the pixel limit a header that the data cannot fill is refused,
// so a few bytes cannot claim a huge allocation.
bool CodecDataCanFill(int64_t pixels, int64_t coverable);

}  // namespace imaging
