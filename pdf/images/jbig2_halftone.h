// JBIG2 pattern dictionary segments (T.88 6.7, 7.4.4) and halftone region segments (T.88 6.6,
// 7.4.5, gray-scale image decoding of Annex C.5).
#pragma once

#include "pdf/images/jbig2_bitmap.h"

namespace pdf {

class TPatternDictionarySegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadSegment() override;

    const std::vector<TJBIG2Bitmap*>& GetPatterns() const { return FPatterns; }
    int64_t GetPatternCount() const { return static_cast<int64_t>(FPatterns.size()); }

private:
    TPatternDictionaryFlags FFlags;
    int32_t FWidth = 0;   // HDPW
    int32_t FHeight = 0;  // HDPH
    uint32_t FGrayMax = 0;
    std::vector<TJBIG2Bitmap*> FPatterns;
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
