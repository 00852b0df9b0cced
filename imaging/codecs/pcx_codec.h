// The ZSoft PCX codec and the DCX multi-page container built on it.
//
// A PCX file is a 128-byte little-endian header followed by scan lines, one per plane per row,
// each `bytes per line` long and optionally run-length encoded; 8-bit images carry a 768-byte
// palette behind the marker byte 0x0C at the end. A DCX file is the signature 0x3ADE68B1, a table
// of 32-bit page offsets ended by 0, then complete PCX images.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// Most pages a DCX table holds.
constexpr int32_t MaxDCXPages = 1024;

// Reads one PCX image of Length bytes (header included) from the stream's position. A Length
// beyond the stream's end is clamped to it. Preview: fill IOParams only. A bad header, sides
// that do not fit, a scan line too short for a row or a palette outside the image set the
// aborting flag; nothing is raised.
void ReadPCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, int64_t Length,
                   TQXProgressRec& Progress, bool Preview);

// Writes Bitmap as one PCX image at the stream's position: 1 bit when BitsPerSample is 1, else
// BitsPerSample x SamplesPerPixel bits (4 and 8 through a palette, anything else as 24 bits).
// A short write sets the aborting flag.
void WritePCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

// Run-length encodes `count` bytes taken every `stride` bytes from `src` into `out` (which must
// hold 2 x count + 1 bytes), adding one 0 byte when count is odd so that the line fills an even
// bytes-per-line length; returns the bytes written.
int32_t EncodePCXLine(const uint8_t* src, int32_t count, int32_t stride, uint8_t* out);

// True when the stream holds the DCX signature and an offset table whose every offset lies
// within the stream. The position is put back.
bool IsDCXStream(plat::TStream& Stream);
// Pages of the DCX table at the stream's position (at most MaxDCXPages); the position is put back.
int32_t GetDCXPageCount(plat::TStream& Stream);
// Reads page DCXImageIndex (clamped to the pages there are, and stored back) of the DCX file
// that starts at the stream's position. No DCX signature or no pages: aborting flag.
void ReadDCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool Preview);
// Inserts Bitmap as page DCXImageIndex into the DCX file the stream holds (empty: no pages) and
// rewrites the stream. An index past the last page appends. A negative index, a full table, a
// stream that is not DCX or a page that cannot be written set the aborting flag and leave the
// stream as it was.
void WriteDCXStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging
