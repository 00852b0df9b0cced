// The GIF codec: reads one frame of a GIF87a/GIF89a file into a TQXBitmap and writes a bitmap as
// a one-frame GIF file. The image data go through the LZW routines held in the parameter block
// (or the engine's global GIF hooks when the block's are null); this file holds no LZW code.
#pragma once

#include "imaging/core/qxkutils.h"
#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>
#include <vector>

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

// Reads the frames of a GIF file one after the other for the loaders that compose an animation.
// The constructor walks the file once, skipping the image data, for the frame count, the comments
// and where the blocks of each frame begin; each frame is then read from there, so that reading
// every frame of a file costs its size once, not once a frame.
class TGIFFrameReader {
public:
    // Walks the file from the stream's position; the block receives the header values, the
    // comments and the image count. A stream that holds no GIF sets the aborting flag.
    TGIFFrameReader(plat::TStream& Stream, TQXIOParams& IOParams, TQXProgressRec& Progress);

    int32_t FrameCount() const { return FCount; }

    // Reads frame Index into Bitmap and AlphaMask as ReadGIFStream does with GIFImageIndex =
    // Index, the block receiving the same values, and answers the frame count (on failure the
    // frames before Index). With CropToData the bitmap and the mask hold only the top rows of
    // the frame that its data can reach, the block keeping the frame's full size: the rows left
    // out are colour index 0, which TailColor and TailTransparent describe.
    int32_t ReadFrame(int32_t Index, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                      std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha, bool CropToData);

    // Index 0 of the frame read last: its colour, and whether it reads transparent.
    TQXRGB TailColor() const { return FTailColor; }
    bool TailTransparent() const { return FTailTransparent; }

private:
    plat::TStream& FStream;
    int64_t FStart = 0;
    int64_t FEnd = 0;
    bool FValid = false;
    int32_t FCount = 0;
    std::vector<int64_t> FFrameStarts;
    std::vector<plat::ByteString> FComments;
    TQXRGB FTailColor{};
    bool FTailTransparent = false;
};

// Writes the bitmap as a GIF file of one frame with a global colour table of 2^BitsPerSample
// entries (1..8; anything else writes 8). With an alpha channel the last entry is reserved for
// transparent pixels (and a 1-bit request writes 2 bits, so that white keeps its own entry).
// Sides above 65535, or no LZW encoder, set the aborting flag.
void WriteGIFStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging
