// The Netpbm family: bitmaps (P1 text, P4 binary), grey maps (P2, P5) and colour maps (P3, P6).
//
// A header is the magic, the width, the height and, except for bitmaps, the largest sample value
// (maxval), as decimal tokens separated by anything that is not a letter or digit; "#" starts a
// comment that runs to the end of its line. Binary data starts right after the byte that ends the
// last header token. Samples wider than 8 bits (maxval above 255) are big-endian words. In the
// Netpbm bitmap kinds 1 is black; in a qx1g bitmap a set bit is white.
#pragma once

#include "imaging/io/qxprogress.h"
#include "platform/types.h"

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// The next header token at the stream's position: a run of letters and digits (the byte that
// ends it is consumed) or, for "#", the comment up to the end of its line as "#" + the trimmed
// text. Other bytes before it are skipped. Empty at the end of the stream.
plat::ByteString ReadPXMToken(plat::TStream& Stream);

// True when a Netpbm header (P1 to P6, then a positive width and height, comments skipped, within
// the first 501 tokens) starts at the position. The position is put back.
bool IsPXMStream(plat::TStream& Stream);

// Reads one Netpbm image into Bitmap: qx1g for bitmaps, qx24RGB for grey and colour maps, and with
// IOParams.NativePixelFormat qx16g or qxRGB48 for 16-bit grey or colour. Samples are scaled by
// maxval to the bitmap's range (values above maxval count as maxval). Header comments go into
// PXMComments. ParamsOnly: the header alone. A header without a positive width and height, a
// maxval of 0 or above 65535, an image over the codec limit or another magic set the aborting
// flag. A stream that ends inside the data leaves the rest of the pixels 0.
void ReadPXMStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, bool ParamsOnly,
                   TQXProgressRec& Progress);

// Writes Bitmap as binary Netpbm, choosing by the first rule that applies: 1 bit per sample and
// one sample, or a qx1g bitmap: P4; 8 bits and one sample: P5 of the grey; a qx16g bitmap: 16-bit
// P5; 16 bits and three samples of a qx24RGB bitmap, or a qxRGB48 bitmap: 16-bit P6; 8 bits and
// three samples, or a qx24RGB bitmap: P6. Bitmaps in another format are written from a converted
// copy; none is changed. PXMComments become comment lines after the magic. When no rule applies
// or a write falls short, the aborting flag is set.
void WritePXMStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging
