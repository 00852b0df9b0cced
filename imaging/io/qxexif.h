// EXIF blocks: the TIFF structure of a JPEG APP1 "Exif" segment or of a camera raw file, turned
// into the EXIF and GPS fields and the EXIF thumbnail of a parameter block (through the TIFF
// reader) and back (through the TIFF writer).
//
// An APP1 payload is "Exif" 00 00 followed by a complete TIFF structure whose offsets count from
// the byte after those six.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <memory>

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

// The EXIF and GPS tags of params as a little-endian TIFF structure (written only when the block
// has EXIF data), with the EXIF thumbnail, when it has pixels, as a JPEG-compressed IFD 1. With
// header the block starts "Exif" 00 00, ready for an APP1 segment. The caller owns the buffer.
void SaveExifToBuffer(TQXIOParams& params, std::unique_ptr<uint8_t[]>& buffer, int64_t& size, bool withHeader);

// Copies the EXIF-related tags of params (descriptive texts, orientation, resolution, colour
// tags, rating, the XP texts and the EXIF and GPS directories) into page PageIndex of a TIFF
// structure, replacing tags of the same number, and writes the structure whole. The source is
// SourceStream from its position, or the file SourceFileName when it is null; the result goes
// to TargetStream (back at the source's position when it is the same stream), or to the file
// TargetFileName when it is null. A big-endian structure keeps its tags: they move only between
// structures of one byte order. Always true.
bool InjectEXIFTags(plat::TStream* SourceStream, plat::TStream* TargetStream, const plat::WideString& SourceFileName,
                    TQXIOParams& Params, int32_t PageIndex, const plat::WideString& TargetFileName);

// Offset from the stream's position of the first TIFF header ("II" or "MM", magic 42 or one of
// the camera raw magics 0x4F52 and 0x5352, first-IFD offset below the stream size) in the next
// 131072 bytes; -1 when there is none. The position is put back.
int64_t FindTiffHeader(plat::TStream& stream);

// The EXIF and GPS fields, the present-tag list and the maker note from source to destination,
// through the setters where the block keeps dependent fields (orientation, resolution).
void CopyExifParams(const TQXIOParams& source, TQXIOParams& destination);

}  // namespace imaging
