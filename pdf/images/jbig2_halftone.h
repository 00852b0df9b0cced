// JBIG2 pattern dictionary segments (T.88 6.7, 7.4.4) and halftone region segments (T.88 6.6,
// 7.4.5, gray-scale image decoding of Annex C.5).
#pragma once

#include "pdf/images/jbig2_bitmap.h"

namespace pdf {

class TPatternDictionarySegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadSegment() override;

    int64_t GetPatternCount() const { return FCollective ? int64_t(FGrayMax) + 1 : 0; }
    int32_t PatternWidth() const { return FWidth; }
    int32_t PatternHeight() const { return FHeight; }
    // Combines pattern index (below the count) into target, as TJBIG2Bitmap::Combine does.
    void CombinePattern(TJBIG2Bitmap& target, int64_t index, int64_t x, int32_t op, int64_t y) const
    {
        target.CombineColumns(*FCollective, index * FWidth, FWidth, x, op, y);
    }

private:
    TPatternDictionaryFlags FFlags;
    int32_t FWidth = 0;   // HDPW
    int32_t FHeight = 0;  // HDPH
    uint32_t FGrayMax = 0;
    // The patterns side by side, as they are coded: one bitmap, however many patterns it holds.
    TJBIG2Bitmap* FCollective = nullptr;
};

class THalftoneRegionSegment : public TRegionSegment {
public:
    THalftoneRegionSegment(TJBIG2StreamDecoder* decoder, bool immediate)
        : TRegionSegment(decoder), FImmediate(immediate)
    {
    }
    void ReadSegment() override;

private:
    bool FImmediate;
    THalftoneRegionFlags FFlags;
};

}  // namespace pdf
