// The TIFF writer: one bitmap as one page of a little-endian TIFF file, with the compression,
// photometric interpretation and depth taken from the parameter block, and the page's EXIF, GPS,
// IPTC, XMP, ICC, annotation and maker-note data. Image data and out-of-line tag values are
// written as they are produced; the directory comes last.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// Writes Bitmap as a TIFF page.
//   Append false: a new file at the stream's position; returns 1.
//   Append true: the stream holds a little-endian TIFF from position 0; the page is linked in
//     at index Params.TIFFImageIndex (the end when the chain is shorter) and its data and
//     directory go to the end of the stream; returns the pages the file has afterwards, or 0
//     (aborting flag set, nothing written) when the stream does not start with "II".
//   Bitmap null: only the descriptive tags (EXIF and GPS directories, or description and
//     resolution) and the directory are written.
// Params.TIFFCompression, TIFFPhotometric, BitsPerSample and SamplesPerPixel receive the values
// written. A short write sets the aborting flag; no directory is written after it.
int32_t WriteTIFFStream(plat::TStream& Stream, bool Append, TQXBitmap* Bitmap, TQXProgressRec& Progress,
                        TQXIOParams& Params);

}  // namespace imaging
