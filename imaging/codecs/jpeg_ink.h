// CMYK JPEG data holding ink amounts (0 = no ink), as TIFF's JPEG compression and separated
// photometric interpretation want it. The JPEG writer's CMYK follows Adobe's convention instead
// (255 minus the ink), which TIFF readers would show inverted.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;

// Writes a qx24RGB bitmap at the stream's position as a baseline CMYK JPEG of the given quality,
// without JFIF or Adobe segments. A library error raises EQXJpegException; a short write sets the
// aborting flag.
void WriteJPEGInkStream(plat::TStream& Stream, TQXBitmap& Bitmap, int32_t Quality, TQXProgressRec& Progress);

}  // namespace imaging
