// PNG reader, writer and probe over libpng 1.6. libpng reports errors by png_longjmp, so every
// call into it sits behind a setjmp in a frame whose locals have no destructors; everything that
// owns memory lives in a job record the caller's frame holds.
#pragma once

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;
class TQXMask;
struct TQXProgressRec;

// Reads one PNG image from the stream's position; images beyond the codecs' pixel limit are
// refused before anything is allocated. Raises nothing: bad or truncated data and
// library errors set the aborting flag, the bitmap keeping the rows read so far. With preview
// only the block is filled.
void ReadPNGStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool Preview);
// Writes the bitmap as PNG at the stream's position. Mask is the alpha channel (null or full:
// opaque). Raises EInvalidGraphic "Error on creating PNG" on a library error; a stream taking
// fewer bytes than given sets the aborting flag.
void WritePNGStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                    TQXMask* Mask);
// True when the first 4 bytes are those of the PNG signature; the position is put back by what
// was read.
bool IsPNGStream(plat::TStream& Stream);

}  // namespace imaging
