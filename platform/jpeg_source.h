// Taking a segment's bytes straight off a libjpeg source, for marker processors of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace plat {

// Takes n bytes off the decompressor's source into out (out null skips them). False when the
// source ends, or would suspend, first: the caller reports that through its own error exit.
bool JpegSourceTake(j_decompress_ptr cinfo, uint8_t* out, size_t n);

}  // namespace plat
