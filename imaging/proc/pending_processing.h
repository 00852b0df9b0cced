// Conversions to and from 1-bit images that the bitmap's format conversion relies on:
// thresholding at a grey level, ordered dithering in place, expanding a 1-bit platform bitmap to
// 24 bits.
#pragma once

#include "imaging/core/qxkutils.h"

#include <cstdint>

namespace plat {
class TBitmap;
}

namespace imaging {

class TQXBitmap;
struct TQXProgressRec;

// Threshold values of ThresholdToBW that are not grey levels.
constexpr int32_t qxThresholdMean = -1;  // the mean grey of the image
constexpr int32_t qxThresholdAuto = -2;  // chosen from the image (here: its mean grey)

// Sets bit x of target row y where the grey level of the source pixel (engine grey weights) is
// at least the threshold, clears it below. The target must be qx1g of the source's size; a qx1g
// source is copied. The source is left as it was.
void ThresholdToBW(TQXBitmap& source, TQXBitmap& target, int32_t threshold, TQXProgressRec* progress = nullptr);
// Converts a 24-bit image in place to qx1g by ordered dithering, or through ThresholdToBW.
// A bitmap over a platform bitmap turns that platform bitmap into a 1-bit one.
void ConvertToBWOrdered(TQXBitmap& bitmap, TQXProgressRec* progress = nullptr);
void ConvertToBWThreshold(TQXBitmap& bitmap, int32_t threshold, TQXProgressRec* progress = nullptr);
// Makes target a 24-bit platform bitmap of the source's size, 0 bits black and 1 bits white.
// Source and target may be the same bitmap.
void ExpandBWTBitmap(plat::TBitmap& source, plat::TBitmap& target, TQXProgressRec* progress = nullptr);

}  // namespace imaging
