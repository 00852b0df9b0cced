/*
 * Decodes refinement regions: each pixel is coded with the arithmetic decoder in a context taken
 * from the bitmap's already decoded pixels and from a reference bitmap shifted by (dx, dy). The
 * segment reader parses flags and adaptive pixels, picks the reference (a referred-to intermediate
 * region, or the page under the region), checks work and scratch budgets, resets the refinement
 * statistics and starts the arithmetic decoder before TJBIG2Bitmap::ReadRefinementRegion runs.
 * Rows are worked on as unpacked one-byte-per-pixel copies padded on both sides, so windows and
 * adaptive pixels past an edge read 0, and each finished row is packed back into the bitmap.
 */
#include "pdf/images/jbig2_refinement.h"

#include "pdf/images/jbig2_arith.h"

#include <algorithm>
#include <cstring>

namespace pdf {

void TRefinementRegionFlags::SetFromInteger(uint32_t value)
{
    // GR_TEMPLATE is bit 0 and TPGDON bit 1, both one-bit unsigned fields.
    static const TField fields[] = {{"GR_TEMPLATE", 0, 1, false}, {"TPGDON", 1, 1, false}};
    Record(value, fields, std::size(fields));
}

namespace {

// Padding of the row copies: adaptive pixels reach 128 columns, the windows 2.
constexpr int32_t kRefPad = 136;

// dst[x] = reference pixel (x - dx, ry) for x in -kRefPad .. w + kRefPad - 1, 0 outside.
void FillShifted(uint8_t* dst, int32_t w, const TJBIG2Bitmap& ref, int64_t ry, int64_t dx)
{
    // Clearing the padding too makes rows outside the reference, and columns past its edges, read
    // 0.
    std::memset(dst - kRefPad, 0, static_cast<size_t>(w) + 2 * kRefPad);
    if (ry < 0 || ry >= ref.Height()) return;
    // Destination columns from..to-1 take reference columns from-dx..to-dx-1, clipped to the
    // reference and the padded row. Example: w 10, dx 3, reference width 5 give from 3, to 8, so
    // reference columns 0..4 land at 3..7.
    int64_t from = std::max<int64_t>(-kRefPad, dx);
    int64_t to = std::min<int64_t>(int64_t(w) + kRefPad, dx + ref.Width());
    if (to <= from) return;
    ref.UnpackRow(static_cast<int32_t>(ry), from - dx, to - from, dst + from);
}

// Template 0 builds a 13-bit context that includes two adaptive pixels; template 1 builds a 10-bit
// one. These sizes match the statistics counts checked by the caller.
template <int T>
void DecodeRefinementRows(TArithmeticDecoder& ad, uint8_t* stats, TJBIG2Bitmap& bm, bool tpgron,
                          const int16_t* raty, const int16_t* ratx, int64_t dy, int64_t dx,
                          const TJBIG2Bitmap& ref)
{
    const int32_t w = bm.Width();
    const int32_t h = bm.Height();
    const uint32_t sltp = T == 0 ? 0x0040 : 0x0008;
    // With no columns there are no pixels, but each row's SLTP bit is still decoded so the
    // arithmetic decoder takes the same symbols.
    if (w == 0) {
        for (int32_t y = 0; y < h && tpgron; ++y) ad.DecodeBit(sltp, stats);
        return;
    }
    const size_t lineSize = static_cast<size_t>(w) + 2 * kRefPad;
    // Eight padded rows share one buffer: current, previous, an all-0 row, three reference rows
    // and two for adaptive pixels. line(i) points past the left padding, so index -1 and negative
    // offsets stay inside.
    std::vector<uint8_t> store(lineSize * 8, 0);
    auto line = [&](int i) { return store.data() + static_cast<size_t>(i) * lineSize + kRefPad; };
    uint8_t* cur = line(0);
    uint8_t* prev = line(1);
    const uint8_t* zero = line(2);
    uint8_t* rm = line(3);
    uint8_t* r0 = line(4);
    uint8_t* rp = line(5);
    uint8_t* atBitmapLine = line(6);
    uint8_t* atRefLine = line(7);
    // Bitmap row y reads reference row y - dy; rm, r0 and rp hold the shifted reference rows for y
    // - 1, y and y + 1, starting at y = 0.
    FillShifted(rm, w, ref, -1 - dy, dx);
    FillShifted(r0, w, ref, 0 - dy, dx);
    FillShifted(rp, w, ref, 1 - dy, dx);
    // SLTP (above) is coded in the context whose only set pixel is the reference pixel at (x, y).
    int ltp = 0;
    for (int32_t y = 0; y < h; ++y) {
        // LTP flips each time SLTP decodes as 1.
        if (tpgron && ad.DecodeBit(sltp, stats)) ltp ^= 1;
        // Clearing the row makes pixels at and right of x read 0 when the adaptive pixel uses the
        // current row.
        std::memset(cur, 0, static_cast<size_t>(w));
        const uint8_t* atB = zero;
        const uint8_t* atR = zero;
        if constexpr (T == 0) {
            // Row offset 0 reads the current row's decoded left part, -1 the previous row, further
            // up a row unpacked from the bitmap. Positive offsets, and rows above the top, read
            // the all-0 row.
            int64_t by = int64_t(y) + raty[0];
            if (raty[0] == 0) atB = cur;
            else if (raty[0] == -1) atB = prev;
            else if (raty[0] < -1 && by >= 0) {
                bm.UnpackRow(static_cast<int32_t>(by), 0, w, atBitmapLine);
                atB = atBitmapLine;
            }
            // Offsets lie in -128..127, and the 136-column padding keeps atB[x] inside the buffer
            // for every x.
            atB += ratx[0];
            // The second adaptive pixel lies on the reference; its row is filled afresh for each
            // y.
            FillShifted(atRefLine, w, ref, int64_t(y) - dy + raty[1], dx);
            atR = atRefLine + ratx[1];
        }
        // The windows start at columns -1..1; each step shifts in column x + 2, so at pixel x they
        // cover x - 1..x + 1.
        uint32_t b1 = (uint32_t(prev[-1]) << 2) | (uint32_t(prev[0]) << 1) | prev[1];
        uint32_t wm = (uint32_t(rm[-1]) << 2) | (uint32_t(rm[0]) << 1) | rm[1];
        uint32_t w0 = (uint32_t(r0[-1]) << 2) | (uint32_t(r0[0]) << 1) | r0[1];
        uint32_t wp = (uint32_t(rp[-1]) << 2) | (uint32_t(rp[0]) << 1) | rp[1];
        uint32_t last = 0;
        for (int32_t x = 0; x < w; ++x) {
            uint32_t bit;
            // Typical prediction: with LTP on and the 3x3 reference neighbourhood all 0 or all 1,
            // the pixel copies it and nothing is decoded.
            if (ltp && wm == wp && w0 == wm && (wm == 0 || wm == 7)) {
                bit = wm & 1u;
            } else {
                uint32_t ctx;
                if constexpr (T == 0) {
                    ctx = ((b1 & 3u) << 11) | (last << 10) | ((wm & 3u) << 8) | (w0 << 5) | (wp << 2) |
                          (uint32_t(atB[x]) << 1) | atR[x];
                } else {
                    // Template 1 takes the whole previous-row window, only the middle pixel of the
                    // reference row above, and columns x and x + 1 of the reference row below.
                    ctx = (b1 << 7) | (last << 6) | (((wm >> 1) & 1u) << 5) | (w0 << 2) | (wp & 3u);
                }
                bit = static_cast<uint32_t>(ad.DecodeBit(ctx, stats));
            }
            cur[x] = static_cast<uint8_t>(bit);
            last = bit;
            // Masking to three bits keeps only the newest three columns.
            b1 = ((b1 << 1) | prev[x + 2]) & 7u;
            wm = ((wm << 1) | rm[x + 2]) & 7u;
            w0 = ((w0 << 1) | r0[x + 2]) & 7u;
            wp = ((wp << 1) | rp[x + 2]) & 7u;
        }
        bm.PackRow(y, cur);
        // The row pointers rotate rather than copying rows; only the new bottom reference row is
        // filled.
        std::swap(prev, cur);
        uint8_t* old = rm;
        rm = r0;
        r0 = rp;
        rp = old;
        FillShifted(rp, w, ref, int64_t(y) + 2 - dy, dx);
    }
}

}  // namespace

void TJBIG2Bitmap::ReadRefinementRegion(int32_t tmpl, bool tpgron, const int16_t* raty, const int16_t* ratx,
                                        int64_t dy, int64_t dx, const TJBIG2Bitmap& reference)
{
    TArithmeticDecoder& ad = *FFactory->Arith();
    TArithmeticDecoderStats& stats = ad.RefinementStats();
    // The statistics must cover the template's context space: 2^10 for odd tmpl (template 1), 2^13
    // otherwise.
    if (stats.Count() < ((tmpl & 1) ? (1 << 10) : (1 << 13))) JBIG2Fail("JBIG2 refinement statistics not set up");
    if ((tmpl & 1) == 0) {
        for (int k = 0; k < 2; ++k) {
            // Only template 0 uses adaptive pixels; the range keeps them inside the padding.
            if (ratx[k] < -128 || ratx[k] > 127 || raty[k] < -128 || raty[k] > 127) {
                JBIG2Fail("JBIG2 adaptive pixel out of range");
            }
        }
    }
    // Work is one unit per pixel plus one per row for SLTP, charged before a zero height returns.
    FFactory->ChargeWork(int64_t(FWidth) * FHeight + FHeight);
    if (FHeight == 0) return;
    // Scratch for the eight padded rows.
    FFactory->CheckScratch(8 * (int64_t(FWidth) + 2 * kRefPad));
    if (tmpl & 1) DecodeRefinementRows<1>(ad, stats.Entries(), *this, tpgron, raty, ratx, dy, dx, reference);
    else DecodeRefinementRows<0>(ad, stats.Entries(), *this, tpgron, raty, ratx, dy, dx, reference);
}

void TRefinementRegionSegment::ReadSegment()
{
    TRegionSegment::ReadSegment();
    // Only an intermediate region is held to the factory's size check.
    CheckIntermediateSize(FImmediate);
    FFlags.SetFromInteger(FDecoder->ReadByte());
    const int32_t tmpl = FFlags.GetValue("GR_TEMPLATE");
    const bool tpgron = FFlags.GetValue("TPGDON") != 0;
    int16_t ratx[2] = {0, 0};
    int16_t raty[2] = {0, 0};
    // Template 0 carries two adaptive pixels, each an x then a y signed byte.
    if (tmpl == 0) {
        for (int k = 0; k < 2; ++k) {
            ratx[k] = FDecoder->ReadSignedByte();
            raty[k] = FDecoder->ReadSignedByte();
        }
    }
    const uint32_t referred = FHeader.ReferredToSegmentCount;
    // Without a referral, or when drawn on the page, a page of unknown height grows to the
    // region's bottom before its rows are counted.
    if (referred == 0 || FImmediate) Page()->GrowTo(int64_t(FRegionY) + FRegionHeight);
    // With more than one referral the segment stops after reading its fields.
    if (referred > 1) return;
    // Rows below a page of known height are not decoded; a region wholly off its page not at all.
    const int32_t rows = RowsShown(FImmediate);
    // No rows means width 0 too, so the bitmap is empty.
    const int32_t width = rows > 0 ? FRegionWidth : 0;
    // The rows' work and scratch must fit before anything is made for them.
    TJBIG2BitmapFactory& factory = FDecoder->Factory();
    CheckDecodedShown(FImmediate, rows, rows);
    if (rows > 0) {
        // Work per pixel plus per row, and scratch for the padded rows plus twice the packed size
        // of the rows.
        factory.CheckWork(int64_t(width) * rows + rows);
        factory.CheckScratch(8 * (int64_t(width) + 2 * kRefPad) + 2 * (int64_t(width) + 7) / 8 * rows);
    }
    TJBIG2Bitmap* reference;
    if (referred == 1) {
        // Only the result of an intermediate region can be refined.
        ReferredSegment(0);
        reference = FDecoder->FindIntermediateBitmap(FHeader.ReferredToSegments[0]);
    } else {
        // The page below its last row reads as 0, as a shorter reference does.
        reference = Page()->PageBitmap()->Extract(FRegionX, FRegionY, rows, width);
    }
    // Statistics are reset for this template on each segment before the decoder starts on its
    // data.
    FArith->ResetRefinementStats(tmpl, nullptr);
    FArith->Start();
    TJBIG2Bitmap* bitmap = factory.Create(width, rows);
    // dx and dy are 0: the reference is aligned with the region.
    if (rows > 0) bitmap->ReadRefinementRegion(tmpl, tpgron, raty, ratx, 0, 0, *reference);
    // growPage is false because the page already grew above.
    Finish(bitmap, FImmediate, false);
}

}  // namespace pdf
