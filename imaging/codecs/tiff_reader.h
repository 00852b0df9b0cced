// The TIFF reader: one page of a TIFF 6.0 file (either byte order) into a bitmap, with its alpha
// into an 8-bit mask, and the page's geometry and descriptive tags into the parameter block; and
// the probes that tell a plain TIFF, a camera raw laid out as TIFF and an HD Photo file apart.
//
// Every offset, count and size the file gives is checked against the stream in 64 bits: a value
// that does not lie inside the stream counts as absent, and a directory chain ends at the first
// offset it has already visited.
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

// Reads page Params.TIFFImageIndex (0-based along the main IFD chain) of the TIFF at the
// stream's position (BaseAtPosition: offsets count from there, else from 0).
//   PageCount: the number of IFDs in the main chain (also given to Params.SetImageCount).
//   Mask: receives the page's alpha (made when null) unless IgnoreAlpha.
//   ParamsOnly: fill Params only. ThumbnailMode: an EXIF thumbnail, at most 400 x 400.
// Bad data never raises: it sets the aborting flag; rows the data does not reach stay black.
void ReadTIFFStream(TQXBitmap& Bitmap, plat::TStream& Stream, int32_t& PageCount, bool ThumbnailMode,
                    bool IgnoreAlpha, bool BaseAtPosition, std::unique_ptr<TQXMask>& Mask, bool ParamsOnly,
                    TQXProgressRec& Progress, TQXIOParams& Params);

// Content probes; each leaves the stream position where it found it.
bool IsTIFFStream(plat::TStream& stream);
bool IsCameraRAWTIFFStream(plat::TStream& stream);
bool IsHDPStream(plat::TStream& stream);

}  // namespace imaging
