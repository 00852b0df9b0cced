/*
 * Decodes pattern dictionaries and halftone regions. A pattern dictionary is coded as one
 * collective bitmap, the patterns side by side, through generic region decoding. A halftone region
 * first counts, row by row, the grid cells whose pattern can touch the region, and rejects grids
 * vastly larger than that count. It then decodes one gray value per cell from Gray-coded
 * bitplanes, skipping cells that lie wholly outside the region when asked to. Finally it draws
 * each cell's pattern onto a region pre-filled with the default pixel. Grid coordinates are in
 * 1/256 pixel, so each cell's pixel position is its coordinate shifted right by 8.
 */
#include "pdf/images/jbig2_halftone.h"

#include "pdf/images/jbig2_arith.h"
#include "pdf/images/jbig2_huffman.h"
#include "pdf/images/jbig2_symbol.h"

#include <algorithm>
#include <cstdint>

namespace pdf {

namespace {

// Division rounding toward minus infinity, where C++ rounds toward zero. For example, a = -7 and b
// = 2 give q = -3 with a nonzero remainder and opposite signs, so the result is -4.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Narrows from..to to the n with lo <= start + n * step < hi.
void CellRun(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t& from, int64_t& to)
{
    // With no step, every n gives the same position, so the run keeps all of from..to or none of
    // it. None is marked by to = from - 1.
    if (step == 0) {
        if (start < lo || start >= hi) to = from - 1;
        return;
    }
    int64_t first, last;
    if (step > 0) {
        // Worked example: start 0, step 256, lo -768 and hi 2560 give first = -FloorDiv(768, 256)
        // = -3 and last = FloorDiv(2559, 256) = 9.
        first = -FloorDiv(start - lo, step);        // ceil((lo - start) / step)
        last = FloorDiv(hi - 1 - start, step);
    } else {
        // With a negative step, start + n * step < hi becomes n > (start - hi) / -step, and start
        // + n * step >= lo becomes n <= (start - lo) / -step.
        first = FloorDiv(start - hi, -step) + 1;
        last = FloorDiv(start - lo, -step);
    }
    from = std::max(from, first);
    to = std::min(to, last);
}

}  // namespace

void TPatternDictionaryFlags::SetFromInteger(uint32_t value)
{
    static const TField fields[] = {{"HD_MMR", 0, 1, false}, {"HD_TEMPLATE", 1, 2, false}};
    Record(value, fields, std::size(fields));
}

void THalftoneRegionFlags::SetFromInteger(uint32_t value)
{
    static const TField fields[] = {{"H_MMR", 0, 1, false},         {"H_TEMPLATE", 1, 2, false},
                                    {"H_ENABLE_SKIP", 3, 1, false}, {"H_COMB_OP", 4, 3, false},
                                    {"H_DEF_PIXEL", 7, 1, false}};
    Record(value, fields, std::size(fields));
}

void TPatternDictionarySegment::ReadSegment()
{
    FFlags.SetFromInteger(FDecoder->ReadByte());
    FWidth = FDecoder->ReadByte();
    FHeight = FDecoder->ReadByte();
    FGrayMax = FDecoder->ReadUInt32();
    const bool mmr = FFlags.GetValue("HD_MMR") != 0;
    const int32_t tmpl = FFlags.GetValue("HD_TEMPLATE");
    // GrayMax + 1 patterns, each FWidth wide, laid side by side in the collective bitmap.
    const int64_t count = int64_t(FGrayMax) + 1;
    const int64_t collectiveWidth = count * FWidth;
    if (collectiveWidth > 0x7FFFFFFF) JBIG2Fail("JBIG2 pattern dictionary too large");
    TJBIG2BitmapFactory& factory = FDecoder->Factory();
    factory.CheckSymbolSize(FWidth, FHeight);
    if (!mmr) {
        FArith->ResetGenericStats(tmpl, nullptr);
        FArith->Start();
    } else {
        // The 7 bytes subtracted are the flags, width, height and the 4-byte GrayMax read above;
        // the same length feeds the decoder below.
        TMMRDecoder::CheckFits(collectiveWidth, FHeight, int64_t(FHeader.DataLength) - 7);
    }
    TJBIG2Bitmap* collective = factory.Create(collectiveWidth, FHeight);
    // The first adaptive pixel sits one pattern width to the left, on the same row, so a pattern
    // is predicted from its neighbour.
    const int16_t atx[4] = {static_cast<int16_t>(-FWidth), -3, 2, -2};
    const int16_t aty[4] = {0, -1, -2, -2};
    collective->ReadGenericRegion(mmr, tmpl, int64_t(FHeader.DataLength) - 7, aty, atx, nullptr, false, false);
    FCollective = collective;
}

void THalftoneRegionSegment::ReadSegment()
{
    TRegionSegment::ReadSegment();
    CheckIntermediateSize(FImmediate);
    FFlags.SetFromInteger(FDecoder->ReadByte());
    const uint32_t gridWidth = FDecoder->ReadUInt32();   // HGW
    const uint32_t gridHeight = FDecoder->ReadUInt32();  // HGH
    // Read through int32_t so that the grid origin is signed.
    const int64_t gridX = static_cast<int32_t>(FDecoder->ReadUInt32());  // HGX
    const int64_t gridY = static_cast<int32_t>(FDecoder->ReadUInt32());  // HGY
    const int64_t stepX = FDecoder->ReadUInt16();  // HRX
    const int64_t stepY = FDecoder->ReadUInt16();  // HRY

    if (FHeader.ReferredToSegmentCount < 1) JBIG2Fail("JBIG2 halftone region without patterns");
    auto* dict = dynamic_cast<TPatternDictionarySegment*>(ReferredSegment(0));
    if (!dict) JBIG2Fail("JBIG2 referred-to segment of the wrong type");
    const int64_t numPatterns = dict->GetPatternCount();
    if (numPatterns < 1) JBIG2Fail("JBIG2 pattern dictionary empty");
    const int32_t bitsPerPixel = CeilLog2(numPatterns);
    const int64_t patternWidth = dict->PatternWidth();
    const int64_t patternHeight = dict->PatternHeight();
    const int64_t patternWork = static_cast<int64_t>((patternWidth + 7) / 8) * patternHeight / 4 + 1;
    const bool mmr = FFlags.GetValue("H_MMR") != 0;
    const int32_t tmpl = FFlags.GetValue("H_TEMPLATE");
    const bool enableSkip = FFlags.GetValue("H_ENABLE_SKIP") != 0;
    const int32_t combOp = FFlags.GetValue("H_COMB_OP");

    TJBIG2BitmapFactory& factory = FDecoder->Factory();
    // Moving one cell along a grid row (ng) moves by (HRX, -HRY), and moving down one grid row
    // (mg) moves by (HRY, HRX), all in 1/256 pixel.
    auto cellX = [&](int64_t mg, int64_t ng) { return gridX + mg * stepY + ng * stepX; };
    auto cellY = [&](int64_t mg, int64_t ng) { return gridY + mg * stepX - ng * stepY; };

    // The cells whose pattern can touch the region, row by row: along a grid row both cell
    // coordinates move linearly, so those cells form one run.
    // Sides of up to 2^32 - 1 each: the count saturates rather than overflow.
    const int64_t cells = gridHeight != 0 && int64_t(gridWidth) > INT64_MAX / int64_t(gridHeight)
                              ? INT64_MAX
                              : int64_t(gridWidth) * gridHeight;
    factory.ChargeWork(gridWidth > 0 ? int64_t(gridHeight) + 1 : 1);
    int64_t touching = 0;
    for (int64_t mg = 0; mg < gridHeight && gridWidth > 0; ++mg) {
        int64_t from = 0, to = int64_t(gridWidth) - 1;
        // A pattern at pixel x touches the region when 1 - patternWidth <= x < region width. In
        // 1/256 units that is the range given here, so the floor taken by the shift needs no extra
        // case.
        CellRun(cellX(mg, 0), stepX, (1 - patternWidth) * 256, int64_t(FRegionWidth) * 256, from, to);
        // Along a grid row y moves by -stepY, hence the negated step.
        CellRun(cellY(mg, 0), -stepY, (1 - patternHeight) * 256, int64_t(FRegionHeight) * 256, from, to);
        if (to >= from) touching += to - from + 1;
    }
    // An immediate region holds only the part its page shows.
    const TShown shown = ShownPart(FImmediate);
    TJBIG2Bitmap* region = factory.Create(shown.X1 - shown.X0, shown.Y1 - shown.Y0);
    region->Fill(static_cast<uint8_t>(FFlags.GetValue("H_DEF_PIXEL")));
    if (touching == 0 || shown.Empty()) {
        // No cell shows: the gray values decide nothing, and are not decoded.
        Finish(region, FImmediate, false, shown.X0, shown.Y0);
        return;
    }
    // A grid is laid over its region; one of many times more cells than can touch it codes
    // nothing but work.
    // cells > 16 * touching + slack, in a form that cannot overflow.
    const int64_t slack = int64_t(1) << 20;
    // This fails only when cells >= 16 * touching + slack + 1. For example, with 100 touching
    // cells, a grid of 1,050,177 cells or more is rejected.
    if (cells > slack && touching <= (cells - slack - 1) / 16)
        JBIG2Fail("JBIG2 halftone grid far larger than its region");

    if (!mmr) {
        FArith->ResetGenericStats(tmpl, nullptr);
        FArith->Start();
    } else if (bitsPerPixel > 0) {
        // Every bitplane comes from the data that remain.
        const TStreamReader& r = FDecoder->Reader();
        // All bitplanes must fit in the bytes left in the segment, since each one is ended by EOFB
        // and not by a given length.
        TMMRDecoder::CheckFits(gridWidth, gridHeight, static_cast<int64_t>(r.Limit() - r.Position()));
    }

    // Grid bitmaps first: they check the grid size against the budget before anything else.
    TJBIG2Bitmap* plane = factory.Create(gridWidth, gridHeight);
    // Four bytes for each cell's gray value, plus the one-byte-per-cell line buffer.
    factory.AllocateBytes(cells * 4 + int64_t(gridWidth));
    factory.ChargeWork(cells);  // the planes charge their own pixels
    std::vector<uint8_t> line(static_cast<size_t>(gridWidth));

    TJBIG2Bitmap* skip = nullptr;
    if (enableSkip) {
        skip = factory.Create(gridWidth, gridHeight);
        for (int32_t mg = 0; mg < skip->Height(); ++mg) {
            for (int32_t ng = 0; ng < skip->Width(); ++ng) {
                const int64_t x = cellX(mg, ng) >> 8;
                const int64_t y = cellY(mg, ng) >> 8;
                // A cell is skipped when its whole pattern falls outside the full region, not
                // merely outside the shown part.
                line[static_cast<size_t>(ng)] =
                    (x + patternWidth <= 0 || x >= FRegionWidth || y + patternHeight <= 0 || y >= FRegionHeight) ? 1 : 0;
            }
            skip->PackRow(mg, line.data());
        }
    }

    // Gray-scale values from Gray-coded bitplanes, most significant first (T.88 C.5).
    std::vector<uint32_t> gray(static_cast<size_t>(cells), 0);
    const int16_t atx[4] = {static_cast<int16_t>(tmpl <= 1 ? 3 : 2), -3, 2, -2};
    const int16_t aty[4] = {-1, -1, -2, -2};
    // With a single pattern no plane is read, every gray value stays 0, and pattern 0 fills each
    // cell.
    for (int32_t j = bitsPerPixel - 1; j >= 0; --j) {
        // ReadGenericRegion requires an all-zero bitmap, so the previous plane is cleared. Skipped
        // cells decode as 0 without using any coded bits.
        plane->Fill(0);
        plane->ReadGenericRegion(mmr, tmpl, -1, aty, atx, skip, enableSkip, false);
        size_t i = 0;
        for (int32_t mg = 0; mg < plane->Height(); ++mg) {
            plane->UnpackRow(mg, 0, plane->Width(), line.data());
            for (int32_t ng = 0; ng < plane->Width(); ++ng, ++i) {
                const uint32_t v = gray[i];
                // This converts from Gray code: each new binary bit is the plane bit XOR the
                // previous binary bit. For example, planes 1 then 1 give v = 1, then (1 << 1) | (1
                // ^ 1) = 2.
                gray[i] = (v << 1) | (line[static_cast<size_t>(ng)] ^ (v & 1u));
            }
        }
    }

    size_t i = 0;
    for (int64_t mg = 0; mg < gridHeight; ++mg) {
        for (int64_t ng = 0; ng < gridWidth; ++ng, ++i) {
            if (skip && skip->GetPixel(ng, mg)) continue;
            if (gray[i] >= numPatterns) JBIG2Fail("JBIG2 gray value beyond the pattern count");
            // The pattern's packed bytes at a quarter unit each, plus one, as computed in
            // patternWork.
            factory.ChargeWork(patternWork);
            // The region holds only the shown part, so pixel positions are shifted by its origin.
            // Parts falling outside it are left to the combination step.
            dict->CombinePattern(*region, gray[i], (cellX(mg, ng) >> 8) - shown.X0, combOp,
                                 (cellY(mg, ng) >> 8) - shown.Y0);
        }
    }
    Finish(region, FImmediate, false, shown.X0, shown.Y0);
}

}  // namespace pdf
