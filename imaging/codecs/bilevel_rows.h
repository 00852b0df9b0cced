// The 1-bit page data the document writers (PostScript, PDF) share: the length of a packed row of
// a qx1g bitmap, and the rows fax-encoded for a CCITTFaxDecode filter.
//
// Polarity: qx1g holds 1 for white and the fax encoders take 1 as black. The rows go to the
// encoders unchanged, so the coded "black" runs are the white pixels; the page declares
// BlackIs1 true, which turns decoded 1 bits back into white samples of DeviceGray. The two
// inversions cancel and no row is ever inverted.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <vector>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;

// Bytes of one packed 1-bit row: width div 8, plus 1 when width is not a multiple of 8.
inline int32_t BilevelRowBytes(int32_t width) { return width / 8 + (width % 8 != 0 ? 1 : 0); }

// Fax-encodes the rows of a qx1g bitmap, top row first, into Stream and flushes the encoder:
// Group 4 (K -1) or Group 3 two-dimensional (K 1: an end-of-line before every row and one at the
// end). Most significant bit first. A short stream write sets the aborting flag; returns false
// when the flag is set by the end.
bool FaxEncodeBilevelRows(TQXBitmap& Bitmap, bool Group4, plat::TStream& Stream, TQXProgressRec& Progress);

}  // namespace imaging
