// Conversions to and from 1-bit images and palette building that the bitmap's format conversion
// relies on: thresholding at a grey level, ordered dithering in place, expanding a 1-bit platform
// bitmap to 24 bits, and a quantiser that picks a palette for an image.
#pragma once

#include "imaging/core/qxkutils.h"

#include <cstdint>
#include <vector>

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

// Picks a palette of at most colorCount colours for an image: its own colours when there are
// few enough, a grey ramp for grey images, its palette for paletted ones, else a colour cube.
class TQXQuantizer {
public:
    // Fills palette entries 0 .. colours - 1 (at most lastIndex + 1 and 256 of them; entries past
    // them keep what they held).
    TQXQuantizer(TQXBitmap& source, TQXRGB* palette, int32_t lastIndex, int32_t colorCount);
    TQXQuantizer(const TQXQuantizer&) = delete;
    TQXQuantizer& operator=(const TQXQuantizer&) = delete;

    // Index of the nearest palette colour to rgb (red in bits 16-23).
    int32_t RGBToIndex(uint32_t rgb);
    int32_t ColorCount() const { return FCount; }

private:
    enum TKind { kListed, kRamp, kCube };
    int32_t Nearest(uint32_t rgb) const;

    std::vector<TQXRGB> FPalette;
    int32_t FCount = 0;
    TKind FKind = kListed;
    int32_t FLevels = 0;  // per channel of the cube, or of the ramp
    // Direct-mapped cache of searched colours: key (or ~0 when empty) and index.
    std::vector<uint32_t> FCacheKey;
    std::vector<uint8_t> FCacheIndex;
};

}  // namespace imaging
