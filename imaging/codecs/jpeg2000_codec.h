// The JPEG 2000 codec: JP2 files and bare J2K codestreams, read and written through the
// platform's OpenJPEG layer (platform/jpeg2000_codec.h).
//
// Reading keeps the top eight bits of each sample (signed samples raised by half their range
// first), so 12-bit grey reads as its high byte. One-bit grey becomes qx1g, everything else
// qx24RGB; grey, RGB and YCbCr are the colour models, extra components (opacity, a fourth ink)
// are left out. Writing uses the reversible 5/3 wavelet, one quality layer, and a JP2 channel
// definition box that names each component (opacity included).
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// The JP2 signature box (length 12, "jP  ", 0D 0A 87 0A) at the stream's position; the position
// is put back.
bool IsJP2Stream(plat::TStream& Stream);
// The codestream markers FF 4F (start of codestream) and FF 51 (image and tile size) at the
// stream's position; the position is put back.
bool IsJ2KStream(plat::TStream& Stream);

// Reads the JP2 file or codestream at the stream's position into Bitmap and IOParams (size,
// BitsPerSample of the first used component, SamplesPerPixel 1 or 3, the default resolution,
// ImageCount 1). Preview stops after the main header and leaves Bitmap alone. Unknown data, a
// failed decode, a colour model other than grey, RGB or YCbCr, a model without the components
// it needs, or a size past the codec pixel limit set the aborting flag; the bitmap is then left
// as it was.
void ReadJPEG2000Stream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                        bool Preview);

// Writes Bitmap at the stream's position: Format 0 a JP2 file, 1 a J2K codestream. qx1g is
// written as one 1-bit grey component (and sets BitsPerSample 1, J2000ColorSpace 0); any other
// format as J2000ColorSpace says (0 grey by the engine's grey weights, 1 or 2 RGB, with an
// opacity component when the alpha channel is not fully opaque), at BitsPerSample bits (8 when
// outside 1..16). J2000Rate below 1 compresses to that fraction; J2000ScalableBy picks LRCP (0)
// or RLCP (1) progression. A colour space outside 0..2, another format, or a failed encode set
// the aborting flag, and nothing is written.
void WriteJPEG2000Stream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                         int32_t Format);

// The unit's start hook builds the YCbCr tables; the stop hook has nothing to release.
void StartQXJ2000Unit();
void StopQXJ2000Unit();

}  // namespace imaging
