/*
 * Runs the MQ arithmetic decoder and manages its context statistics sets. Start copies the
 * reader's buffer pointer, position and limit and primes the registers, then each DecodeBit
 * renormalizes through ByteIn, which handles the bytes after 0xFF. DecodeInt and DecodeIAID build
 * multi-bit values from decisions whose context is the bits decoded so far. The Reset functions
 * reuse a set's storage when the wanted count matches and allocate otherwise, optionally seeding
 * it from a retained set of that same count.
 */
#include "pdf/images/jbig2_arith.h"

#include <algorithm>

namespace pdf {

// Qe (of a 16-bit interval register), NMPS, NLPS, SWITCH: T.88 Table E.1.
const TQeEntry kJBIG2QeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

std::unique_ptr<TArithmeticDecoderStats> TArithmeticDecoderStats::Copy() const
{
    auto c = std::make_unique<TArithmeticDecoderStats>(Count());
    c->FEntries = FEntries;
    return c;
}

void TArithmeticDecoderStats::Overwrite(const TArithmeticDecoderStats& other)
{
    // Entries of this set past the smaller count keep their values.
    size_t n = std::min(FEntries.size(), other.FEntries.size());
    std::copy(other.FEntries.begin(), other.FEntries.begin() + static_cast<ptrdiff_t>(n), FEntries.begin());
}

void TArithmeticDecoderStats::Reset()
{
    std::fill(FEntries.begin(), FEntries.end(), uint8_t(0));
}

TArithmeticDecoder::TArithmeticDecoder(TStreamReader* reader) : FReader(reader)
{
    FGenericStats = std::make_unique<TArithmeticDecoderStats>(2);
    FRefinementStats = std::make_unique<TArithmeticDecoderStats>(2);
    // 512 integer contexts suffice because FPrev never leaves 1..511.
    for (auto& s : FIntStats) s = std::make_unique<TArithmeticDecoderStats>(512);
    FIAIDStats = std::make_unique<TArithmeticDecoderStats>(2);
}

void TArithmeticDecoder::Start(size_t end)
{
    FData = FReader->Data();
    FPos = FReader->Position();
    // A position past the clamped end is pulled back to it, so NextByte yields 0xFF from the first
    // byte on.
    FEnd = std::min(end, FReader->Limit());
    if (FPos > FEnd) FPos = FEnd;
    FB = NextByte();
    FB1 = NextByte();
    // The complement of the first byte sits at bits 16..23. ByteIn then adds the next byte, and
    // the shift by 7 with FCT -= 7 completes INITDEC.
    FC = (FB ^ 0xFFu) << 16;
    ByteIn();
    FC <<= 7;
    FCT -= 7;
    FA = 0x8000u;
}

void TArithmeticDecoder::ByteIn()
{
    if (FB != 0xFFu) {
        FB = FB1;
        FB1 = NextByte();
        FC += 0xFF00u - (FB << 8);
        FCT = 8;
    } else if (FB1 > 0x8Fu) {
        // A marker, or the end of the data: nothing more is read and 1-bits are fed.
        FCT = 8;
    } else {
        // A byte after 0xFF that is not above 0x8F is a stuffed byte and brings 7 bits, which is
        // why it is shifted by 9 instead of 8.
        FB = FB1;
        FB1 = NextByte();
        FC += 0xFE00u - (FB << 9);
        FCT = 7;
    }
}

bool TArithmeticDecoder::DecodeInt(TArithmeticDecoderStats& stats, int64_t& value)
{
    uint8_t* st = stats.Entries();
    FPrev = 1;
    auto bit = [&]() {
        uint32_t d = static_cast<uint32_t>(DecodeBit(FPrev, st));
        // Once FPrev reaches 256 it keeps bit 8 set and only the last 8 decisions. Example: FPrev
        // 300 with d = 1 gives (601 & 511) | 256 = 345.
        FPrev = FPrev < 256 ? ((FPrev << 1) | d) : ((((FPrev << 1) | d) & 511u) | 256u);
        return d;
    };
    uint32_t sign = bit();
    int n;
    int64_t offset;
    // Each offset adds the previous range: 4 = 2^2, 20 = 4 + 16, 84 = 20 + 64, 340 = 84 + 256,
    // 4436 = 340 + 4096.
    if (!bit()) {
        n = 2, offset = 0;
    } else if (!bit()) {
        n = 4, offset = 4;
    } else if (!bit()) {
        n = 6, offset = 20;
    } else if (!bit()) {
        n = 8, offset = 84;
    } else if (!bit()) {
        n = 12, offset = 340;
    } else {
        n = 32, offset = 4436;
    }
    int64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    v += offset;
    if (sign) {
        // A sign bit with magnitude 0 is the out-of-band value, and value is left unchanged.
        if (v == 0) return false;  // out of band
        value = -v;
    } else {
        value = v;
    }
    return true;
}

int64_t TArithmeticDecoder::DecodeIAID(int32_t codeLength)
{
    uint8_t* st = FIAIDStats->Entries();
    uint32_t prev = 1;
    // prev starts at 1, so subtracting 2^codeLength removes that leading bit. Example: codeLength
    // 3 with bits 101 gives prev 13 and result 5.
    for (int32_t i = 0; i < codeLength; ++i) prev = (prev << 1) | static_cast<uint32_t>(DecodeBit(prev, st));
    return int64_t(prev) - (int64_t(1) << codeLength);
}

void TArithmeticDecoder::ResetSet(std::unique_ptr<TArithmeticDecoderStats>& set, int32_t count,
                                  const TArithmeticDecoderStats* retained)
{
    // Only a retained set of exactly the wanted count seeds the set; otherwise it starts from all
    // zeros.
    if (retained && retained->Count() == count) {
        if (set->Count() == count) set->Overwrite(*retained);
        else set = retained->Copy();
        return;
    }
    if (set->Count() == count) set->Reset();
    else set = std::make_unique<TArithmeticDecoderStats>(count);
}

void TArithmeticDecoder::ResetGenericStats(int32_t tmpl, const TArithmeticDecoderStats* retained)
{
    // Templates 0 to 3 use 16, 13, 10 and 10 context bits; the & 3 keeps any value inside the
    // table.
    static const int32_t sizes[4] = {1 << 16, 1 << 13, 1 << 10, 1 << 10};
    ResetSet(FGenericStats, sizes[tmpl & 3], retained);
}

void TArithmeticDecoder::ResetRefinementStats(int32_t tmpl, const TArithmeticDecoderStats* retained)
{
    ResetSet(FRefinementStats, (tmpl & 1) ? (1 << 10) : (1 << 13), retained);
}

void TArithmeticDecoder::ResetIntStats(int32_t codeLength)
{
    for (auto& s : FIntStats) s->Reset();
    if (codeLength < 0 || codeLength > 30) JBIG2Fail("JBIG2 symbol code length out of range");
    // The IAID set is sized 2^(codeLength + 1); codeLength 3 gives 16 entries.
    int32_t n = int32_t(1) << (codeLength + 1);
    if (FIAIDStats->Count() == n) FIAIDStats->Reset();
    else FIAIDStats = std::make_unique<TArithmeticDecoderStats>(n);
}

}  // namespace pdf
