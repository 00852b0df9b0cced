// JBIG2 adaptive arithmetic decoding (the MQ decoder of T.88 Annex E), its integer and
// symbol-ID procedures (Annex A), and the generic region segment.
#pragma once

#include "pdf/images/jbig2_stream.h"

namespace pdf {

// One entry per context: the probability state index (0..46) shifted left by one, with the
// more probable symbol in bit 0.
class TArithmeticDecoderStats : public plat::TObject {
public:
    explicit TArithmeticDecoderStats(int32_t count) : FEntries(static_cast<size_t>(count), 0) {}
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    uint8_t* Entries() { return FEntries.data(); }
    std::unique_ptr<TArithmeticDecoderStats> Copy() const;
    // Copies the entries of another set, as many as the smaller count.
    void Overwrite(const TArithmeticDecoderStats& other);
    void Reset();

private:
    std::vector<uint8_t> FEntries;
};

struct TQeEntry {
    uint32_t Qe;
    uint8_t NMPS;
    uint8_t NLPS;
    uint8_t Switch;
};
extern const TQeEntry kJBIG2QeTable[47];

// The integer statistics sets, in their order.
enum TIntStatsKind { isIADH, isIADW, isIAEX, isIAAI, isIADT, isIAIT, isIAFS, isIADS, isIARDX,
                     isIARDY, isIARDW, isIARDH, isIARI, isCount };

class TArithmeticDecoder : public plat::TObject {
public:
    explicit TArithmeticDecoder(TStreamReader* reader);

    // INITDEC at the reader's current byte. The decoder reads its own copy of the position up to
    // end (at most the reader's limit); bytes past it read as 0xFF, which ends the data as a
    // marker does.
    void Start(size_t end = SIZE_MAX);

    // Past the end of its data (or at a marker) the decoder feeds 1-bits, as T.88 has it: an
    // encoder may drop the trailing bytes of its data and leave the decoder to make them up, for
    // any number of decisions. What a stream may cost is bounded by the factory's budgets of work
    // and memory instead.

    // One decision in the given context (T.88 E.3.2, DECODE with RENORMD).
    int DecodeBit(uint32_t context, uint8_t* stats)
    {
        uint8_t& s = stats[context];
        const TQeEntry& e = kJBIG2QeTable[s >> 1];
        const uint32_t mps = s & 1u;
        const uint32_t qe = e.Qe;
        FA -= qe;
        int d;
        if ((FC >> 16) < FA) {
            if (FA & 0x8000u) return static_cast<int>(mps);
            if (FA < qe) {
                d = static_cast<int>(1 - mps);
                s = static_cast<uint8_t>((e.NLPS << 1) | (e.Switch ? 1 - mps : mps));
            } else {
                d = static_cast<int>(mps);
                s = static_cast<uint8_t>((e.NMPS << 1) | mps);
            }
        } else {
            FC -= FA << 16;
            if (FA < qe) {
                d = static_cast<int>(mps);
                s = static_cast<uint8_t>((e.NMPS << 1) | mps);
            } else {
                d = static_cast<int>(1 - mps);
                s = static_cast<uint8_t>((e.NLPS << 1) | (e.Switch ? 1 - mps : mps));
            }
            FA = qe;
        }
        do {
            if (FCT == 0) ByteIn();
            FA <<= 1;
            FC <<= 1;
            --FCT;
        } while ((FA & 0x8000u) == 0);
        return d;
    }
    int DecodeBit(uint32_t context, TArithmeticDecoderStats& stats)
    {
        return DecodeBit(context, stats.Entries());
    }

    // Integer decoding (T.88 A.2); false for the out-of-band value.
    bool DecodeInt(TArithmeticDecoderStats& stats, int64_t& value);
    bool DecodeInt(TIntStatsKind kind, int64_t& value) { return DecodeInt(*FIntStats[kind], value); }
    // Symbol ID decoding (T.88 A.3) with the IAID statistics.
    int64_t DecodeIAID(int32_t codeLength);

    void ResetGenericStats(int32_t tmpl, const TArithmeticDecoderStats* retained);
    void ResetRefinementStats(int32_t tmpl, const TArithmeticDecoderStats* retained);
    void ResetIntStats(int32_t codeLength);

    TArithmeticDecoderStats& GenericStats() { return *FGenericStats; }
    TArithmeticDecoderStats& RefinementStats() { return *FRefinementStats; }

private:
    void ByteIn();
    uint32_t NextByte() { return FPos < FEnd ? FData[FPos++] : 0xFFu; }
    void ResetSet(std::unique_ptr<TArithmeticDecoderStats>& set, int32_t count,
                  const TArithmeticDecoderStats* retained);

    TStreamReader* FReader;
    const uint8_t* FData = nullptr;
    size_t FPos = 0;
    size_t FEnd = 0;
    uint32_t FA = 0;
    uint32_t FC = 0;
    int32_t FCT = 0;
    uint32_t FB = 0;
    uint32_t FB1 = 0;
    uint32_t FPrev = 1;
    std::unique_ptr<TArithmeticDecoderStats> FGenericStats;
    std::unique_ptr<TArithmeticDecoderStats> FRefinementStats;
    std::unique_ptr<TArithmeticDecoderStats> FIntStats[isCount];
    std::unique_ptr<TArithmeticDecoderStats> FIAIDStats;
};

class TGenericRegionSegment : public TRegionSegment {
public:
    TGenericRegionSegment(TJBIG2StreamDecoder* decoder, bool immediate)
        : TRegionSegment(decoder), FImmediate(immediate)
    {
    }
    void ReadSegment() override;

private:
    bool FImmediate;
    TGenericRegionFlags FFlags;
    bool FUnknownLength = false;
};

}  // namespace pdf
