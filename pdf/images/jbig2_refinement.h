// JBIG2 refinement region segments (T.88 6.3, 7.4.7).
#pragma once

#include "pdf/images/jbig2_bitmap.h"

namespace pdf {

// Reads a refinement region segment; FImmediate decides whether its result is drawn on the page or
// kept as an intermediate bitmap for later referral.
class TRefinementRegionSegment : public TRegionSegment {
public:
    TRefinementRegionSegment(TJBIG2StreamDecoder* decoder, bool immediate)
        : TRegionSegment(decoder), FImmediate(immediate)
    {
    }
    void ReadSegment() override;

private:
    bool FImmediate;
    TRefinementRegionFlags FFlags;
};

}  // namespace pdf
