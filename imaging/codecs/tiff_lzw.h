// TIFF's flavour of LZW (compression 5): codes packed most significant bit first, the code width
// growing one code early, a Clear code first. The engine start-up installs both routines into the
// global TIFF LZW hooks; the TIFF reader and writer and the PostScript and PDF writers reach them
// through the parameter block.
#pragma once

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

struct TTIFFLZWDecState;
struct TTIFFLZWEncState;

// Decodes the next RowBytes bytes of one strip or tile. The first call (State null) creates the
// state over Source's SourceLength bytes (the bytes that remain of the strip: codes are never read
// past them) and FillOrder; later calls with a non-null Source continue from the state and ignore
// the other arguments. Returns RowBytes bytes owned by the state, valid until the next call, or
// null when the data are corrupt (the state is then spent). A row the data end inside is padded
// with zeros. Source null frees the state and returns null; the caller then holds a null State.
uint8_t* TIFFLZWDecode(const uint8_t* Source, int64_t SourceLength, int32_t RowBytes, TTIFFLZWDecState*& State,
                       int32_t FillOrder);

// Encodes Count more bytes to Stream (State null: a new stream starting with a Clear code; the
// data may be split at any byte). Data null writes the pending code and the end code, flushes,
// and frees the state.
void TIFFLZWEncode(const uint8_t* Data, int32_t Count, plat::TStream& Stream, TTIFFLZWEncState*& State);

}  // namespace imaging
