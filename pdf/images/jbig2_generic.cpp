#include "pdf/images/jbig2_arith.h"
#include "pdf/images/jbig2_bitmap.h"
#include "pdf/images/jbig2_huffman.h"

#include <algorithm>
#include <cstring>

namespace pdf {

void TGenericRegionFlags::SetFromInteger(uint32_t value)
{
    static const TField fields[] = {{"MMR", 0, 1, false}, {"GB_TEMPLATE", 1, 2, false}, {"TPGDON", 3, 1, false}};
    Record(value, fields, std::size(fields));
}

namespace {

// Rows are decoded through zero-padded copies, so that every neighbour and adaptive pixel is a
// plain array read: the padding covers adaptive pixels up to 256 columns away.
constexpr int32_t kPad = 264;

template <int T, bool UseSkip>
void DecodeGenericRows(TArithmeticDecoder& ad, uint8_t* stats, TJBIG2Bitmap& bm, const int16_t* atx,
                       const int16_t* aty, const TJBIG2Bitmap* skip, bool tpgdon, int32_t h)
{
    TJBIG2BitmapFactory& factory = bm.Factory();
    // SLTP is coded in one fixed context per template (T.88 6.2.5.7): the template laid over one
    // pseudo-pixel picture, the same for all four, with the adaptive pixels at their nominal
    // places. Around the pixel X the picture reads, from x - 4 to x + 3:
    //   y - 2:  0 0 1 0 0 1 1 0
    //   y - 1:  0 0 1 1 0 0 1 0
    //   y    :  0 1 0 1 X
    // so A1 is 0 at (3, -1) for templates 0 and 1, and 1 at (2, -1) for templates 2 and 3.
    static constexpr uint32_t kSLTP[4] = {0x3953, 0x079A, 0x0E3, 0x18B};
    constexpr int nAT = T == 0 ? 4 : 1;
    const int32_t w = bm.Width();
    if (w == 0) {
        // No pixels, but the rows' typical-prediction decisions are still coded.
        factory.ChargeWork(h);
        for (int32_t y = 0; y < h && tpgdon; ++y) ad.DecodeBit(kSLTP[T], stats);
        return;
    }
    const size_t lineSize = static_cast<size_t>(w) + 2 * kPad;
    std::vector<uint8_t> store(lineSize * 9, 0);
    auto line = [&](int i) { return store.data() + static_cast<size_t>(i) * lineSize + kPad; };
    uint8_t* cur = line(0);
    uint8_t* p1 = line(1);
    uint8_t* p2 = line(2);
    const uint8_t* zero = line(3);
    uint8_t* skipRow = UseSkip ? line(8) : nullptr;
    int ltp = 0;
    for (int32_t y = 0; y < h; ++y) {
        if (tpgdon && ad.DecodeBit(kSLTP[T], stats)) ltp ^= 1;
        if (ltp) {
            // A copy of the row above, packed as it is (the first row stays 0).
            factory.ChargeWork(static_cast<int64_t>(bm.Stride()) / 4 + 1);
            std::memcpy(cur, p1, static_cast<size_t>(w));
            if (y > 0) std::memcpy(bm.GetRow(y), bm.GetRow(y - 1), bm.Stride());
        } else {
            factory.ChargeWork(int64_t(w) + 1);
            std::memset(cur, 0, static_cast<size_t>(w));
            const uint8_t* at[4] = {zero, zero, zero, zero};
            for (int k = 0; k < nAT; ++k) {
                int64_t ry = int64_t(y) + aty[k];
                const uint8_t* base;
                if (aty[k] == 0) base = cur;
                else if (aty[k] > 0 || ry < 0) base = zero;
                else if (aty[k] == -1) base = p1;
                else if (aty[k] == -2) base = p2;
                else {
                    uint8_t* l = line(4 + k);
                    bm.UnpackRow(static_cast<int32_t>(ry), 0, w, l);
                    base = l;
                }
                at[k] = base + atx[k];
            }
            if constexpr (UseSkip) skip->UnpackRow(y, 0, w, skipRow);
            uint32_t r2, r1, r0 = 0;
            if constexpr (T == 0) {
                r2 = (uint32_t(p2[-1]) << 2) | (uint32_t(p2[0]) << 1) | p2[1];
                r1 = (uint32_t(p1[-2]) << 4) | (uint32_t(p1[-1]) << 3) | (uint32_t(p1[0]) << 2) |
                     (uint32_t(p1[1]) << 1) | p1[2];
            } else if constexpr (T == 1) {
                r2 = (uint32_t(p2[-1]) << 3) | (uint32_t(p2[0]) << 2) | (uint32_t(p2[1]) << 1) | p2[2];
                r1 = (uint32_t(p1[-2]) << 4) | (uint32_t(p1[-1]) << 3) | (uint32_t(p1[0]) << 2) |
                     (uint32_t(p1[1]) << 1) | p1[2];
            } else if constexpr (T == 2) {
                r2 = (uint32_t(p2[-1]) << 2) | (uint32_t(p2[0]) << 1) | p2[1];
                r1 = (uint32_t(p1[-2]) << 3) | (uint32_t(p1[-1]) << 2) | (uint32_t(p1[0]) << 1) | p1[1];
            } else {
                r2 = 0;
                r1 = (uint32_t(p1[-3]) << 4) | (uint32_t(p1[-2]) << 3) | (uint32_t(p1[-1]) << 2) |
                     (uint32_t(p1[0]) << 1) | p1[1];
            }
            const uint8_t* a0 = at[0];
            const uint8_t* a1 = at[1];
            const uint8_t* a2 = at[2];
            const uint8_t* a3 = at[3];
            for (int32_t x = 0; x < w; ++x) {
                uint32_t ctx;
                if constexpr (T == 0) {
                    ctx = (r2 << 13) | (r1 << 8) | (r0 << 4) | (uint32_t(a0[x]) << 3) |
                          (uint32_t(a1[x]) << 2) | (uint32_t(a2[x]) << 1) | a3[x];
                } else if constexpr (T == 1) {
                    ctx = (r2 << 9) | (r1 << 4) | (r0 << 1) | a0[x];
                } else if constexpr (T == 2) {
                    ctx = (r2 << 7) | (r1 << 3) | (r0 << 1) | a0[x];
                } else {
                    ctx = (r1 << 5) | (r0 << 1) | a0[x];
                }
                uint32_t bit;
                if (UseSkip && skipRow[x]) bit = 0;
                else bit = static_cast<uint32_t>(ad.DecodeBit(ctx, stats));
                cur[x] = static_cast<uint8_t>(bit);
                if constexpr (T == 0) {
                    r2 = ((r2 << 1) | p2[x + 2]) & 7u;
                    r1 = ((r1 << 1) | p1[x + 3]) & 31u;
                    r0 = ((r0 << 1) | bit) & 15u;
                } else if constexpr (T == 1) {
                    r2 = ((r2 << 1) | p2[x + 3]) & 15u;
                    r1 = ((r1 << 1) | p1[x + 3]) & 31u;
                    r0 = ((r0 << 1) | bit) & 7u;
                } else if constexpr (T == 2) {
                    r2 = ((r2 << 1) | p2[x + 2]) & 7u;
                    r1 = ((r1 << 1) | p1[x + 2]) & 15u;
                    r0 = ((r0 << 1) | bit) & 3u;
                } else {
                    r1 = ((r1 << 1) | p1[x + 2]) & 31u;
                    r0 = ((r0 << 1) | bit) & 15u;
                }
            }
            bm.PackRow(y, cur);
        }
        uint8_t* old = p2;
        p2 = p1;
        p1 = cur;
        cur = old;
    }
}

template <int T>
void DecodeGenericTemplate(TArithmeticDecoder& ad, uint8_t* stats, TJBIG2Bitmap& bm, const int16_t* atx,
                           const int16_t* aty, const TJBIG2Bitmap* skip, bool tpgdon, int32_t h)
{
    if (skip) DecodeGenericRows<T, true>(ad, stats, bm, atx, aty, skip, tpgdon, h);
    else DecodeGenericRows<T, false>(ad, stats, bm, atx, aty, nullptr, tpgdon, h);
}

}  // namespace

void TJBIG2Bitmap::ReadGenericRegion(bool mmr, int32_t tmpl, int64_t mmrDataLength, const int16_t* aty,
                                     const int16_t* atx, const TJBIG2Bitmap* skip, bool useSkip, bool tpgdon)
{
    if (mmr) {
        // The fax decoder writes whole packed rows.
        FFactory->ChargeWork(static_cast<int64_t>(FStride) * FHeight / 4 + FHeight + 1);
        FFactory->MMR()->DecodeBitmap(*this, mmrDataLength);
        return;
    }
    tmpl &= 3;
    for (int k = 0; k < (tmpl == 0 ? 4 : 1); ++k) {
        if (atx[k] < -256 || atx[k] > 256) JBIG2Fail("JBIG2 adaptive pixel out of range");
    }
    if (!useSkip) skip = nullptr;
    if (skip && (skip->Width() != FWidth || skip->Height() != FHeight)) JBIG2Fail("JBIG2 skip bitmap size");
    TArithmeticDecoder& ad = *FFactory->Arith();
    uint8_t* stats = ad.GenericStats().Entries();
    if (ad.GenericStats().Count() < (tmpl == 0 ? 1 << 16 : tmpl == 1 ? 1 << 13 : 1 << 10)) {
        JBIG2Fail("JBIG2 generic statistics not set up");
    }
    const int32_t h = FHeight;
    // The rows charge their work as they go.
    FFactory->ChargeWork(1);
    if (h == 0) return;
    FFactory->CheckScratch(9 * (int64_t(FWidth) + 2 * kPad));
    switch (tmpl) {
    case 0: DecodeGenericTemplate<0>(ad, stats, *this, atx, aty, skip, tpgdon, h); break;
    case 1: DecodeGenericTemplate<1>(ad, stats, *this, atx, aty, skip, tpgdon, h); break;
    case 2: DecodeGenericTemplate<2>(ad, stats, *this, atx, aty, skip, tpgdon, h); break;
    default: DecodeGenericTemplate<3>(ad, stats, *this, atx, aty, skip, tpgdon, h); break;
    }
}

void TGenericRegionSegment::ReadSegment()
{
    TRegionSegment::ReadSegment();
    CheckIntermediateSize(FImmediate);
    FFlags.SetFromInteger(FDecoder->ReadByte());
    const bool mmr = FFlags.GetValue("MMR") != 0;
    const int32_t tmpl = FFlags.GetValue("GB_TEMPLATE");
    const bool tpgdon = FFlags.GetValue("TPGDON") != 0;
    int16_t atx[4] = {0, 0, 0, 0};
    int16_t aty[4] = {0, 0, 0, 0};
    if (!mmr) {
        for (int k = 0; k < (tmpl == 0 ? 4 : 1); ++k) {
            atx[k] = FDecoder->ReadSignedByte();
            aty[k] = FDecoder->ReadSignedByte();
        }
    }
    TStreamReader& r = FDecoder->Reader();
    const size_t codedStart = r.Position();
    int64_t codedLength = 0;
    size_t resume = 0;
    FUnknownLength = FHeader.LengthUnknown();
    if (FUnknownLength) {
        // The data ends with 00 00 (MMR) or FF AC (arithmetic), then a 4-byte row count. Data
        // made as they are read are made until both are there.
        const uint8_t first = mmr ? 0x00 : 0xFF;
        const uint8_t second = mmr ? 0x00 : 0xAC;
        size_t i = codedStart + (mmr ? 0 : 2);
        do {
            const uint8_t* d = r.Data();
            while (i + 1 < r.Size() && !(d[i] == first && d[i + 1] == second)) ++i;
        } while (i + 2 + 4 > r.Size() && FDecoder->MakeMoreData());
        if (i + 1 >= r.Size()) JBIG2Fail("JBIG2 generic region end not found");
        codedLength = static_cast<int64_t>(i - codedStart);
        resume = i + 2 + 4;
        if (resume > r.Size()) JBIG2Fail("JBIG2 data ends early");
        r.SetLimit(i + 2);
    } else {
        codedLength = int64_t(FHeader.DataLength) - 18;
    }
    if (!mmr) {
        FArith->ResetGenericStats(tmpl, nullptr);
        FArith->Start();
    } else {
        TMMRDecoder::CheckFits(FRegionWidth, FRegionHeight, codedLength);
    }
    // Rows below a page of known height are not decoded (MMR data are decoded whole, but they
    // cost what their bytes hold).
    int32_t rows = RowsShown(FImmediate);
    if (mmr && rows > 0) rows = FRegionHeight;
    // What the rows need at least, checked before anything is made for them: a row copied by
    // typical prediction costs its packed bytes, any other its pixels; arithmetic decoding takes
    // scratch lines of a byte a pixel.
    TJBIG2BitmapFactory& factory = FDecoder->Factory();
    CheckDecodedShown(FImmediate, rows, RowsShown(FImmediate));
    if (rows > 0) {
        const int64_t stride = (int64_t(FRegionWidth) + 7) / 8;
        factory.CheckWork(tpgdon || mmr ? (stride / 4 + 1) * rows : (int64_t(FRegionWidth) + 1) * rows);
        if (!mmr) factory.CheckScratch(9 * (int64_t(FRegionWidth) + 2 * kPad) + stride * rows);
    }
    TJBIG2Bitmap* bitmap = factory.Create(rows > 0 ? FRegionWidth : 0, rows);
    if (rows > 0) bitmap->ReadGenericRegion(mmr, tmpl, codedLength, aty, atx, nullptr, false, tpgdon);
    Finish(bitmap, FImmediate, true);
    if (FUnknownLength) {
        r.SetLimit(r.Size());
        r.SetPosition(resume);
    }
}

}  // namespace pdf
