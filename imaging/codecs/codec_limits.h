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

}  // namespace imaging
