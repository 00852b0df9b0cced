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

    // Past the end of its data (or at a marker) the decoder feeds 1-bits, and would go on
    // producing decisions for ever. A real stream reads a few bytes' worth of them; an encoder
    // may also drop the trailing 1-bits of a region and leave the decoder to feed them all, even
    // for a whole small region. Fed bytes are therefore counted over every Start of this
    // decoder, against a budget of kOverrunBase bytes and one more for every 65536 pixels of the
    // rows decoded so far: a plain area in a context at its most probable state takes about
    // 262144 decisions to feed one byte, so a large white page coded in a few bytes still
    // decodes. More raises EJBIG2Error, as data that ends early, so that what a few bytes make
    // stays small. Region decoders call this for every row.
    void AllowOverrun(int64_t pixels) { FOverrunPixels += pixels; }
    // Counts one decoded item (a symbol, a height class, a symbol instance) and raises
    // EJBIG2Error once too many were decoded past the end of the data: such items come from
    // the fed 1-bits alone, which a hostile stream could use to make them without end.
    void CountItem()
    {
        if (FOverrun > 0 && ++FItemsPastEnd > kMaxItemsPastEnd) JBIG2Fail("JBIG2 data ends early");
    }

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

    // Fed bytes allowed before any region raises the budget; items decoded past the end of
    // the data of one Start.
    static constexpr int64_t kOverrunBase = 16384;
    static constexpr int64_t kMaxItemsPastEnd = 4096;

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
    int64_t FOverrun = 0;       // fed bytes since Start
    int64_t FOverrunTotal = 0;  // fed bytes since the decoder was made
    int64_t FOverrunPixels = 0;  // pixels of the rows decoded since the decoder was made
    int64_t FItemsPastEnd = 0;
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
