// The DICOM reader: a PS 3.10 file (128-byte preamble and "DICM") or a bare data set, in any of
// the three uncompressed transfer syntaxes, deflated, RLE, baseline and extended JPEG, lossless
// JPEG and JPEG 2000.
//
// Every data element goes into the parameters' DICOM tag list (elements inside sequences and
// items of undefined length as elements of their own); only elements outside sequences describe
// the image. Grey images come out as qx8g (up to 8 bits stored) or qx16g, brought to the full
// range by the rescale, the window and a stretch between the darkest and brightest value;
// MONOCHROME1 is inverted. Palette colour images become qx24RGB (qxRGB48 above 8 bits), RGB
// images qx24RGB.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;

// True when "DICM" follows a 128-byte preamble at the stream's position; the position is put back.
bool IsDICOMStream(plat::TStream& Stream);

// Reads the data set from the stream's position and decodes frame IOParams.ImageIndex (clamped to
// the frames there are, and stored back) into Bitmap. ParamsOnly reads the elements and sets the
// parameters (BitsPerSample, SamplesPerPixel, Width, Height and their stored sizes, ImageCount,
// ImageIndex, DICOMTags) without decoding; Bitmap may then be null. Failure sets the aborting flag
// and nothing is raised: damaged or missing pixel data, an encapsulation that does not hold
// together, a compression no decoder here handles, a sample layout no rule decodes, a palette image
// without its tables, or an image over the codec pixel limit. The stream is left where reading
// stopped.
void ReadDICOMStream(plat::TStream& Stream, TQXIOParams& Params, TQXBitmap* Bitmap, bool ParamsOnly,
                     TQXProgressRec& Progress);

// The number of frames (1 without a frame count), or 0 when the data set cannot be read; the
// position is put back.
int32_t GetDICOMImageCount(plat::TStream& Stream);

// The first of several decimal values ("40\400" gives 40), read with either separator; the
// default when it is not a number.
double ParseDICOMDecimal(const char* text, double defaultValue);

}  // namespace imaging
