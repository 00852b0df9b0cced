// The GIF codec: reads one frame of a GIF87a/GIF89a file into a TQXBitmap and writes a bitmap as
// a one-frame GIF file. The image data go through the LZW routines held in the parameter block
// (or the engine's global GIF hooks when the block's are null); this file holds no LZW code.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;
class TQXMask;

// Reads frame IOParams.GIFImageIndex (0 = first) and answers in FrameCount the number of image
// descriptors in the file. The block receives the screen and frame values, the frame's colour
// table and the comments of every frame. AlphaMask receives an 8-bit mask of the frame (0 where
// transparent, 255 elsewhere), or null when no pixel is transparent or IgnoreAlpha is set.
// Preview fills the block and the count without decoding pixels. A frame index past the last
// frame leaves the bitmap as it was. Failures set the aborting flag; nothing is raised.
void ReadGIFStream(plat::TStream& Stream, TQXBitmap& Bitmap, int32_t& FrameCount, TQXIOParams& IOParams,
                   TQXProgressRec& Progress, bool Preview, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha);

// Writes the bitmap as a GIF file of one frame with a global colour table of 2^BitsPerSample
// entries (1..8; anything else writes 8). With an alpha channel the last entry is reserved for
// transparent pixels (and a 1-bit request writes 2 bits, so that white keeps its own entry).
// Sides above 65535, or no LZW encoder, set the aborting flag.
void WriteGIFStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging
