// JBIG2 symbol dictionary segments (T.88 6.5, 7.4.2) and text region segments (T.88 6.4,
// 7.4.3).
#pragma once

#include "pdf/images/jbig2_arith.h"
#include "pdf/images/jbig2_bitmap.h"
#include "pdf/images/jbig2_huffman.h"

namespace pdf {

using TJBIG2BitmapArray = std::vector<TJBIG2Bitmap*>;

// Filled by ReadSegment. Later segments read its exported symbols through GetExportedSymbols. The
// retained statistics stay null unless the dictionary was arithmetic-coded with BITMAP_CC_RETAINED
// set.
class TSymbolDictionarySegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadSegment() override;

    int64_t GetExportedSymbolCount() const { return static_cast<int64_t>(FExportedSymbols.size()); }
    const TJBIG2BitmapArray& GetExportedSymbols() const { return FExportedSymbols; }
    const TArithmeticDecoderStats* RetainedGenericStats() const { return FGenericStats.get(); }
    const TArithmeticDecoderStats* RetainedRefinementStats() const { return FRefinementStats.get(); }

private:
    void ReadDictionaryFlags();

    TSymbolDictionaryFlags FFlags;
    // Generic AT offsets: ReadDictionaryFlags fills all four for template 0 and only the first
    // pair otherwise.
    int16_t FATx[4] = {0, 0, 0, 0};
    int16_t FATy[4] = {0, 0, 0, 0};
    // Refinement AT offsets, read only with aggregation and refinement template 0; otherwise they
    // stay 0.
    int16_t FRATx[2] = {0, 0};
    int16_t FRATy[2] = {0, 0};
    // An upper bound: the export runs may export fewer symbols but not more.
    int64_t FNumExported = 0;
    int64_t FNumNew = 0;
    TJBIG2BitmapArray FExportedSymbols;
    std::unique_ptr<TArithmeticDecoderStats> FGenericStats;
    std::unique_ptr<TArithmeticDecoderStats> FRefinementStats;
};

class TTextRegionSegment : public TRegionSegment {
public:
    TTextRegionSegment(TJBIG2StreamDecoder* decoder, bool immediate)
        : TRegionSegment(decoder), FImmediate(immediate)
    {
    }
    void ReadSegment() override;

private:
    void ReadTextRegionFlags();

    // True for an immediate region. ReadSegment then decodes only the part shown on the page, and
    // nothing if none is shown.
    bool FImmediate;
    TTextRegionFlags FFlags;
    TTextRegionHuffmanFlags FHuffmanFlags;
    int16_t FRATx[2] = {0, 0};
    int16_t FRATy[2] = {0, 0};
    int64_t FNumInstances = 0;
};

// Number of bits b with 2^b at least n (0 for n <= 1).
int32_t CeilLog2(int64_t n);

}  // namespace pdf
