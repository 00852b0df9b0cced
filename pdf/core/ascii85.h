// ASCII85 and ASCIIHex decoding of stream data.
#pragma once

#include "pdf/core/limits.h"
#include "platform/types.h"

#include <cstdint>

namespace pdf {

// Decodes ASCII85 text. Bytes outside "!".."u" are dropped, except "z" (a group of value 0) and
// "~". The data ends at the last "~>" of the input; data without "~>" decodes the groups present.
// Each group of five characters gives four bytes big-endian (a group above 2^32 - 1 gives four
// zero bytes); a final partial group of k characters (2..4) gives k - 1 bytes, a single leftover
// character nothing. At most maxOutput bytes are produced.
plat::ByteString DecodeASCII85(const plat::ByteString& data, int64_t maxOutput = DecodedStreamLimit());

// Decodes "<" hexadecimal text ">" (the caller adds the brackets); text without them gives an
// empty result. Between them, ASCII letters and digits count (others, ">" included, are
// dropped); an odd count gets a trailing "0", and a pair holding a letter G..Z gives byte 0.
// At most maxOutput bytes are produced.
plat::ByteString DecodeASCIIHex(const plat::ByteString& text, int64_t maxOutput = DecodedStreamLimit());

}  // namespace pdf
