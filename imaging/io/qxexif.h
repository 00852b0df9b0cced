// EXIF blocks: the TIFF structure of a JPEG APP1 "Exif" segment or of a camera raw file, turned
// into the EXIF and GPS fields and the EXIF thumbnail of a parameter block (through the TIFF
// reader) and back (through the TIFF writer).
//
// An APP1 payload is "Exif" 00 00 followed by a complete TIFF structure whose offsets count from
// the byte after those six.
#pragma once

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXIOParams;

// When the payload is an EXIF block: its tags into params (HasEXIFData set), and IFD 1 (at most
// 400 x 400) into params' EXIF thumbnail, turned upright by the EXIF orientation; a thumbnail
// that cannot be read leaves the thumbnail empty. False, nothing changed, for other payloads.
bool LoadExifFromBuffer(const void* data, int64_t length, TQXIOParams& params);
// The tags of the TIFF structure at the stream's position straight into params (the EXIF
// thumbnail emptied). The position is put back, also when the reader raises.
bool LoadExifFromStream(plat::TStream& stream, TQXIOParams& params);
// A camera raw file laid out as TIFF at the stream's position: its EXIF fields into params, and
// as EXIF thumbnail the narrower of images 0 and 1 (each at most 400 x 400 and not all black);
// two images of one width give none. The position is put back.
bool LoadExifFromRawStream(plat::TStream& stream, TQXIOParams& params);

// Offset from the stream's position of the first TIFF header ("II" or "MM", magic 42 or one of
// the camera raw magics 0x4F52 and 0x5352, first-IFD offset below the stream size) in the next
// 131072 bytes; -1 when there is none. The position is put back.
int64_t FindTiffHeader(plat::TStream& stream);

// The EXIF and GPS fields, the present-tag list and the maker note from source to destination,
// through the setters where the block keeps dependent fields (orientation, resolution).
void CopyExifParams(const TQXIOParams& source, TQXIOParams& destination);

}  // namespace imaging
