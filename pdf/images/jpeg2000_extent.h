// Where the JPEG 2000 data of an image end: a JP2 file up to its codestream box, or a bare
// codestream up to its end of codestream marker, found by walking the box and marker structure
// and making only the bytes walked over.
#pragma once

#include <cstddef>

namespace pdf {

class TCodecInput;

// How many of the input's bytes the JPEG 2000 data take; afterwards input.Size() is at least
// that.
//
// - Data that start with neither the JP2 signature box nor a codestream (SOC then SIZ), or are
//   shorter than 12 bytes: what a first look of 12 bytes made (the codec refuses them on those).
// - A bare codestream: up to and including its EOC marker, reached by the main header's marker
//   segments and then from tile-part to tile-part by their lengths (Psot).
// - A JP2 file: up to the end of its codestream box when the box's length lies within the data;
//   a codestream box of length 0, or one longer than the data, as a bare codestream from its
//   payload on.
// - Anything else (a last tile-part of length 0, a damaged tile-part or box chain, data ending
//   before the end is found): all of the data, as the codec is handed them whole.
//
// The bytes after the end found are never made.
size_t Jpeg2000DataLength(TCodecInput& input);

}  // namespace pdf
