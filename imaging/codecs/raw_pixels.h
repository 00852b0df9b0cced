// Headerless pixel data: the caller gives the image's size and pixel format by allocating the
// bitmap, and the data's layout in the parameter block (RawBitmapHeaderSize bytes skipped first,
// rows aligned to RawBitmapRowAlign bits, RawBitmapDataFormat 0 binary, 1 decimal text, 2
// upper-case hexadecimal text, RawBitmapPlanar one plane a channel, RawBitmapChannelOrder false
// for red-green-blue data, true for blue-green-red).
#pragma once

#include "imaging/io/qxprogress.h"

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// Fills Bitmap from the stream's position as far as data lasts. Samples are bytes, 16-bit words
// (qx16g, qxRGB48) or 32-bit floats (qx32f), binary ones in little-endian order; a qx1g row packs
// 8 pixels a byte. Text holds one number a sample (low 8 or 16 bits kept), separated by anything
// that cannot belong to a number. Planar data is read for qx24RGB, qxCMYK and qxRGB48 only;
// qxCIELab, qx32RGB and empty bitmaps are left alone. A row alignment that is not a positive
// multiple of 8, a negative header size, an unknown data format or text data for a qx1g bitmap set
// the aborting flag. Hexadecimal text into a qx32f bitmap raises plat::Exception
// "Format unsupported".
void ReadRawBitmapStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress);

}  // namespace imaging
