// The resampling engine: scales one TQXBitmap into another of a different size. Kernel filters
// run as two separable passes with integer weights (the kernel value times 256): a horizontal
// pass split into row bands over the processor cores, then a vertical pass on the caller's
// thread. The other methods have single-threaded routines of their own: fast fixed-point linear
// interpolation and box averaging, line-keeping projection to 1 bit, and area-weighted bilinear
// or bicubic interpolation.
//
// Every routine takes the target already allocated at the wanted size and answers whether it
// wrote it (false: an empty bitmap, a format it does not handle, or memory that could not be had).
#pragma once

#include "imaging/core/qxkutils.h"
#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <functional>

namespace plat {
class TObject;
}

namespace imaging {

class TQXBitmap;

enum TResampleFilter : uint8_t {
    rfNone = 0,
    rfTriangle = 1,
    rfHermite = 2,
    rfBell = 3,
    rfBSpline = 4,
    rfLanczos3 = 5,
    rfMitchell = 6,
    rfNearest = 7,
    rfLinear = 8,
    rfFastLinear = 9,
    rfBilinear = 10,
    rfBicubic = 11,
    rfProjectBW = 12,
    rfProjectWB = 13,
};


// One row of the kernel table: k(x) and the distance beyond which it is 0.
struct TResampleKernel {
    double (*Kernel)(double x);
    double Support;
};
// The kernel of rfTriangle .. rfLinear; nullptr for every other filter.
const TResampleKernel* GetResampleKernel(TResampleFilter filter);

// Any pixel format. Target is allocated in the source's format; sources other than qx24RGB and
// qx8g (and, for rfBilinear and rfBicubic, qx16g and qxRGB48) go through a qx24RGB working copy
// and leave Target in qx24RGB. rfNone, and a 1 by 1 source, scale by nearest neighbour.
bool ResampleWithFilter(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter,
                        plat::TObject* sender = nullptr, const TQXProgressEvent& onProgress = {});
// One 8-bit channel: qx8g images and alpha channels. No progress.
bool ResampleGray(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter);
// A qx1g source into a qx24RGB grey target, or into qx1g for rfProjectBW and rfProjectWB. No
// progress.
bool ResampleBW(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter);
// Box-averages the inclusive source rectangle (clipped to the source) of a qx1g image into the
// whole qx24RGB target: set bits count 255, clear bits 0.
bool ResampleBWRectToGray(TQXBitmap& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TQXBitmap& target);

// ---- The routines behind the entry points ------------------------------------------------------

// 17-bit fixed-point linear interpolation when enlarging, integer box averages when shrinking;
// a 24-bit (qx24RGB) or one 8-bit channel image. Equal sizes copy.
bool ResampleFastLinear24(TQXBitmap& source, TQXBitmap& target, plat::TObject* sender = nullptr,
                          const TQXProgressEvent& onProgress = {});
bool ResampleFastLinearGray(TQXBitmap& source, TQXBitmap& target);
// qx1g into a qx24RGB grey target; shrinking on both axes box-averages.
bool ResampleFastLinearBW(TQXBitmap& source, TQXBitmap& target);
// Reduction to qx1g that keeps thin lines: a target pixel is black (white with whiteOnBlack) when
// any pixel of its source box is. The target becomes qx1g of its size.
bool ResampleProjectRGB(TQXBitmap& source, TQXBitmap& target, bool whiteOnBlack, plat::TObject* sender = nullptr,
                        const TQXProgressEvent& onProgress = {});
bool ResampleProjectBits(TQXBitmap& source, TQXBitmap& target, bool whiteOnBlack, plat::TObject* sender = nullptr,
                         const TQXProgressEvent& onProgress = {});
// Area-weighted interpolation (bilinear, or bicubic with bicubic set): qx8g and qx24RGB, or
// qx16g and qxRGB48; the target in the source's format.
bool ResampleAreaInterpolate8(TQXBitmap& source, TQXBitmap& target, bool bicubic, plat::TObject* sender = nullptr,
                              const TQXProgressEvent& onProgress = {});
bool ResampleAreaInterpolate16(TQXBitmap& source, TQXBitmap& target, bool bicubic, plat::TObject* sender = nullptr,
                               const TQXProgressEvent& onProgress = {});
// Cubic convolution (a = -1) of four samples at 0 <= t <= 1 between p0 and p1, held to low..high.
double CubicInterpolate(double pm1, double p0, double p1, double p2, double t, double low, double high);

// The row band of worker `index` of `threads` over `rows` source rows: equal bands of
// rows div threads, the remainder going to the last.
void ResampleBand(int32_t rows, int32_t threads, int32_t index, int32_t& firstRow, int32_t& rowCount);

}  // namespace imaging
