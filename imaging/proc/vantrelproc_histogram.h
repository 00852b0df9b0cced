// Statistics over an image's pixels and their uses: grey histogram, mean colour, conversion to
// black and white by a grey threshold (given, the mean grey, or by maximum entropy), and matching
// an image's channel histograms to a reference image's.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace imaging {

class TQXBitmap;

// Threshold values of ThresholdToBW that are not grey levels.
constexpr int32_t qxThresholdMean = -1;  // the grey level of the image's mean colour
constexpr int32_t qxThresholdAuto = -2;  // maximum entropy of the grey histogram

// Pixels per grey level (engine grey weights; 16-bit grey by its high byte, float grey as
// Trunc(v x 255)). For qx1g, index 0 counts clear pixels and 1 set ones.
void GrayHistogram(TQXBitmap& bitmap, uint32_t (&counts)[256]);
// Mean red, green and blue levels: each row's channel sums divided by the width, their total by
// the height. An empty bitmap gives 128, 128, 128.
void MeanColor(TQXBitmap& bitmap, int32_t& red, int32_t& green, int32_t& blue);
// Target (qx1g, the source's size, allocated by the caller) gets a set bit where the source's grey
// level is at least the threshold, a clear one below; a qx1g source is copied. -1 and -2 choose
// the threshold (above). Anything else in the target leaves it alone.
void ThresholdToBW(TQXBitmap& source, TQXBitmap& target, int32_t threshold, TQXProgressRec* progress = nullptr);
// Equalises one channel (0 blue, 1 green, 2 red) of a qx24RGB or qxRGB48 image, then maps it to
// the histogram targetCounts (of targetTotal pixels).
void HistogramSpecifyChannel(TQXBitmap& bitmap, int32_t channel, const uint32_t (&targetCounts)[256],
                             int64_t targetTotal);
// Gives the bitmap's channels the histograms of a qx24RGB reference.
void MatchHistogram(TQXBitmap& reference, TQXBitmap& bitmap);

}  // namespace imaging
