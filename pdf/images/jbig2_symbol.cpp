/*
 * Decodes JBIG2 symbol dictionary and text region segments into bitmaps. A symbol dictionary first
 * takes the exported symbols of the dictionaries it refers to. It then decodes its new symbols one
 * height class at a time. Each symbol is a generic region, a refinement of an earlier symbol, an
 * aggregate placed as a text region, or, with Huffman coding and no aggregation, a slice of one
 * collective bitmap per class. Alternating export runs then choose the symbols it exports. A text
 * region gathers the referred symbols, sets up Huffman tables or arithmetic statistics, and
 * TJBIG2Bitmap::ReadTextRegion places every symbol instance strip by strip. Counts, coordinates
 * and sizes are checked, and decoding work is charged to the factory, before they drive a loop or
 * an allocation.
 */
#include "pdf/images/jbig2_symbol.h"

namespace pdf {

// Each entry gives a name, its lowest bit and its width, so the fields tile the 16-bit word from
// bit 0 up: SD_HUFF_DH takes bits 2 and 3, and SD_TEMPLATE takes bits 10 and 11; GetValue later
// reads them back by name.
void TSymbolDictionaryFlags::SetFromInteger(uint32_t value)
{
    static const TField fields[] = {
        {"SD_HUFF", 0, 1, false},          {"SD_REF_AGG", 1, 1, false},
        {"SD_HUFF_DH", 2, 2, false},       {"SD_HUFF_DW", 4, 2, false},
        {"SD_HUFF_BM_SIZE", 6, 1, false},  {"SD_HUFF_AGG_INST", 7, 1, false},
        {"BITMAP_CC_USED", 8, 1, false},   {"BITMAP_CC_RETAINED", 9, 1, false},
        {"SD_TEMPLATE", 10, 2, false},     {"SD_R_TEMPLATE", 12, 1, false},
    };
    Record(value, fields, std::size(fields));
}

// The same layout as the dictionary flags. SB_DS_OFFSET is the only field whose last entry is
// true, and ReadTextRegion adds its value to curS.
void TTextRegionFlags::SetFromInteger(uint32_t value)
{
    static const TField fields[] = {
        {"SB_HUFF", 0, 1, false},     {"SB_REFINE", 1, 1, false},   {"LOG_SB_STRIPES", 2, 2, false},
        {"REF_CORNER", 4, 2, false},  {"TRANSPOSED", 6, 1, false},  {"SB_COMB_OP", 7, 2, false},
        {"SB_DEF_PIXEL", 9, 1, false}, {"SB_DS_OFFSET", 10, 5, true}, {"SB_R_TEMPLATE", 15, 1, false},
    };
    Record(value, fields, std::size(fields));
}

void TTextRegionHuffmanFlags::SetFromInteger(uint32_t value)
{
    static const TField fields[] = {
        {"SB_HUFF_FS", 0, 2, false},   {"SB_HUFF_DS", 2, 2, false},   {"SB_HUFF_DT", 4, 2, false},
        {"SB_HUFF_RDW", 6, 2, false},  {"SB_HUFF_RDH", 8, 2, false},  {"SB_HUFF_RDX", 10, 2, false},
        {"SB_HUFF_RDY", 12, 2, false}, {"SB_HUFF_RSIZE", 14, 1, false},
    };
    Record(value, fields, std::size(fields));
}

// Raises b until 2^b reaches n: n = 5 tests 1, 2, 4 and 8 and returns 3, n = 4 returns 2, and n of
// 0 or 1 returns 0. The callers pass symbol counts, which CollectReferrals and ReadSegment bound
// by MaxJBIG2Symbols.
int32_t CeilLog2(int64_t n)
{
    int32_t b = 0;
    while ((int64_t(1) << b) < n) ++b;
    return b;
}

namespace {

// Positions stay far inside 64 bits whatever the deltas of a hostile stream add up to.
constexpr int64_t kMaxCoordinate = int64_t(1) << 40;

// The work a coded integer counts for (about its number of decisions).
constexpr int64_t kIntegerWork = 32;

// Values are kept within ±2^40, so a sum of a few checked values and int32-sized widths cannot
// overflow int64.
void CheckCoordinate(int64_t v)
{
    if (v > kMaxCoordinate || v < -kMaxCoordinate) JBIG2Fail("JBIG2 coordinate out of range");
}

// A Huffman value that must be present: out-of-band or no matching code ends the decode.
int64_t HuffmanValue(THuffmanDecoder& hd, const THuffmanTable* table)
{
    // Unlike the value lambdas further down, this does not tell out-of-band apart from a failed
    // match: both end the decode.
    if (!table) JBIG2Fail("JBIG2 Huffman table missing");
    int64_t v;
    if (!hd.DecodeInt(*table, v)) JBIG2Fail("JBIG2 unexpected Huffman code");
    return v;
}

// The next custom table of the referral list for a selector that asks for one.
class TCustomTables {
public:
    void Add(const THuffmanTable* t) { FTables.push_back(t); }
    // Tables are handed out in the order the referrals listed them, each one once. One request
    // more than there are tables fails.
    const THuffmanTable* Next()
    {
        if (FNext >= FTables.size()) JBIG2Fail("JBIG2 custom Huffman table missing");
        return FTables[FNext++];
    }

private:
    std::vector<const THuffmanTable*> FTables;
    size_t FNext = 0;
};

// Selector value -> standard table number (0: custom, -1: not allowed).
const THuffmanTable* SelectTable(int32_t selector, std::initializer_list<int> standard, TCustomTables& custom)
{
    // Walks the list to position selector. With {4, 5, -1, 0}, selector 1 gives StandardTable(5),
    // selector 2 meets -1 and fails, and selector 3 takes the next custom table. A selector past
    // the end of the list, such as 2 with {1, 0}, also reaches the failure.
    int32_t i = 0;
    for (int n : standard) {
        if (i++ == selector) {
            if (n == 0) return custom.Next();
            if (n < 0) break;
            return &StandardTable(n);
        }
    }
    JBIG2Fail("JBIG2 Huffman table selector not allowed");
}

// Collects the symbols of the referred symbol dictionaries and the referred tables; any other
// kind of referred segment ends the decode.
void CollectReferrals(const TSegmentHeader& header, TJBIG2StreamDecoder* decoder, TJBIG2BitmapArray& symbols,
                      TCustomTables& tables, TSymbolDictionarySegment** last)
{
    // The order of the referred segments fixes the symbol IDs: the first dictionary's exported
    // symbols get the lowest indices.
    for (uint32_t number : header.ReferredToSegments) {
        TSegment* s = decoder->FindSegment(number);
        // A referred segment must already be decoded, because its exported symbols and tables are
        // used as they stand now.
        if (!s || !s->IsRead()) JBIG2Fail("JBIG2 referred-to segment missing");
        if (auto* dict = dynamic_cast<TSymbolDictionarySegment*>(s)) {
            const TJBIG2BitmapArray& exported = dict->GetExportedSymbols();
            // The running total is checked before the array grows, so the sum stays within
            // MaxJBIG2Symbols.
            if (int64_t(symbols.size()) + int64_t(exported.size()) > MaxJBIG2Symbols) {
                JBIG2Fail("JBIG2 too many symbols");
            }
            // Eight bytes are charged to the factory for each symbol pointer added.
            decoder->Factory().AllocateBytes(int64_t(exported.size()) * 8);
            symbols.insert(symbols.end(), exported.begin(), exported.end());
            // last ends as the last symbol dictionary in the list; ReadSegment may reuse its
            // retained statistics.
            if (last) *last = dict;
        } else if (auto* table = dynamic_cast<TTableSegment*>(s)) {
            tables.Add(&table->Table());
        } else {
            JBIG2Fail("JBIG2 referred-to segment of the wrong type");
        }
    }
}

}  // namespace

// ---- Symbol dictionary -------------------------------------------------------------------------

void TSymbolDictionarySegment::ReadDictionaryFlags()
{
    // The order of reads follows the flags. Generic AT pixels come only with arithmetic coding:
    // four pairs for template 0, one pair otherwise. Refinement AT pixels come only with
    // aggregation and refinement template 0. The exported and new symbol counts follow last.
    FFlags.SetFromInteger(FDecoder->ReadUInt16());
    if (FFlags.GetValue("SD_HUFF") == 0) {
        for (int k = 0; k < (FFlags.GetValue("SD_TEMPLATE") == 0 ? 4 : 1); ++k) {
            FATx[k] = FDecoder->ReadSignedByte();
            FATy[k] = FDecoder->ReadSignedByte();
        }
    }
    if (FFlags.GetValue("SD_REF_AGG") == 1 && FFlags.GetValue("SD_R_TEMPLATE") == 0) {
        for (int k = 0; k < 2; ++k) {
            FRATx[k] = FDecoder->ReadSignedByte();
            FRATy[k] = FDecoder->ReadSignedByte();
        }
    }
    FNumExported = FDecoder->ReadUInt32();
    FNumNew = FDecoder->ReadUInt32();
}

void TSymbolDictionarySegment::ReadSegment()
{
    ReadDictionaryFlags();
    TJBIG2BitmapFactory& factory = FDecoder->Factory();
    TStreamReader& reader = FDecoder->Reader();
    const bool huff = FFlags.GetValue("SD_HUFF") != 0;
    const bool refagg = FFlags.GetValue("SD_REF_AGG") != 0;
    const int32_t tmpl = FFlags.GetValue("SD_TEMPLATE");
    const int32_t rtmpl = FFlags.GetValue("SD_R_TEMPLATE");

    TJBIG2BitmapArray symbols;
    TCustomTables custom;
    TSymbolDictionarySegment* last = nullptr;
    // symbols starts with the numIn input symbols. New symbols are appended after them, so a new
    // symbol's ID is numIn plus its decode order.
    CollectReferrals(FHeader, FDecoder, symbols, custom, &last);
    const int64_t numIn = static_cast<int64_t>(symbols.size());
    // Written as a subtraction so that numIn + FNumNew cannot overflow before the test.
    if (FNumNew > MaxJBIG2Symbols - numIn) JBIG2Fail("JBIG2 too many symbols");
    if (FNumExported > numIn + FNumNew) JBIG2Fail("JBIG2 more exported symbols than symbols");
    // Every new symbol takes a width code of a bit at least.
    if (huff && FNumNew > 8 * static_cast<int64_t>(reader.Limit() - reader.Position())) {
        JBIG2Fail("JBIG2 more symbols than the data hold");
    }
    const int64_t total = numIn + FNumNew;
    // The whole symbol table is charged to the budget before any decoding starts.
    factory.AllocateBytes(total * 8);
    symbols.reserve(static_cast<size_t>(total));
    // For example, 3 input symbols and 5 new ones give total 8 and 3-bit symbol IDs.
    const int32_t codeLen = CeilLog2(total);

    const THuffmanTable *tDH = nullptr, *tDW = nullptr, *tBMSIZE = nullptr, *tAGGINST = nullptr;
    const bool ccUsed = FFlags.GetValue("BITMAP_CC_USED") != 0;
    if (huff) {
        // The custom tables are taken in the order DH, DW, BM_SIZE, AGG_INST. Only selectors that
        // ask for a custom table consume one, so the referral list has to hold the custom tables
        // in that order.
        tDH = SelectTable(FFlags.GetValue("SD_HUFF_DH"), {4, 5, -1, 0}, custom);
        tDW = SelectTable(FFlags.GetValue("SD_HUFF_DW"), {2, 3, -1, 0}, custom);
        tBMSIZE = SelectTable(FFlags.GetValue("SD_HUFF_BM_SIZE"), {1, 0}, custom);
        tAGGINST = SelectTable(FFlags.GetValue("SD_HUFF_AGG_INST"), {1, 0}, custom);
    } else {
        // When BITMAP_CC_USED is set, the last referred dictionary's retained contexts seed the
        // generic statistics. The integer statistics are sized by codeLen for symbol ID decoding.
        FArith->ResetGenericStats(tmpl, ccUsed && last ? last->RetainedGenericStats() : nullptr);
        FArith->ResetIntStats(codeLen);
        FArith->Start();
    }
    // This runs under Huffman coding too, because refined and aggregate symbols are
    // arithmetic-coded in either mode.
    if (refagg) FArith->ResetRefinementStats(rtmpl, ccUsed && last ? last->RetainedRefinementStats() : nullptr);

    // Each coded integer counts as work: a hostile stream cannot loop on cheap values.
    auto value = [&](TIntStatsKind kind, const THuffmanTable* table, int64_t& v) -> bool {
        factory.ChargeWork(kIntegerWork);
        if (!huff) return FArith->DecodeInt(kind, v);
        if (!FHuffman->DecodeInt(*table, v)) {
            if (v == -1) JBIG2Fail("JBIG2 unexpected Huffman code");
            return false;
        }
        return true;
    };
    auto required = [&](TIntStatsKind kind, const THuffmanTable* table) {
        int64_t v;
        if (!value(kind, table, v)) JBIG2Fail("JBIG2 unexpected out-of-band value");
        return v;
    };

    std::vector<int64_t> classWidths;
    int64_t hcHeight = 0;
    int64_t decoded = 0;
    int64_t heightClasses = 0;
    while (decoded < FNumNew) {
        // Every height class holds a symbol at least.
        if (++heightClasses > FNumNew) JBIG2Fail("JBIG2 more height classes than symbols");
        // Height deltas accumulate across classes. A negative delta can lower the height, but the
        // result must stay within 0 to 2^31 - 1.
        hcHeight += required(isIADH, tDH);
        if (hcHeight < 0 || hcHeight > 0x7FFFFFFF) JBIG2Fail("JBIG2 symbol height out of range");
        int64_t symWidth = 0;
        int64_t totWidth = 0;
        classWidths.clear();
        // Width deltas run until an out-of-band value closes the class. Each width is added to the
        // previous symbol's width, not to zero.
        for (;;) {
            // Charged for each pass, so a stream of out-of-band or zero deltas still uses up the
            // budget.
            factory.ChargeWork(1);
            int64_t dw;
            if (!value(isIADW, tDW, dw)) break;
            if (decoded >= FNumNew) JBIG2Fail("JBIG2 more symbols than announced");
                symWidth += dw;
            if (symWidth < 0 || symWidth > 0x7FFFFFFF) JBIG2Fail("JBIG2 symbol width out of range");
            // Checked with the width accumulated so far and the class height, before any bitmap of
            // that size is created.
            factory.CheckSymbolSize(symWidth, hcHeight);
            totWidth += symWidth;
            // totWidth is the width of the collective bitmap that the Huffman path without
            // aggregation builds for this class.
            if (totWidth > 0x7FFFFFFF) JBIG2Fail("JBIG2 symbol width out of range");
            // In this mode only the widths are recorded here. The bitmaps are cut from the
            // collective bitmap once the class closes.
            if (huff && !refagg) {
                classWidths.push_back(symWidth);
                ++decoded;
                continue;
            }
            TJBIG2Bitmap* sym = factory.Create(symWidth, hcHeight);
            if (!refagg) {
                sym->ReadGenericRegion(false, tmpl, 0, FATy, FATx, nullptr, false, false);
            } else {
                int64_t instances = required(isIAAI, tAGGINST);
                if (instances < 0) JBIG2Fail("JBIG2 aggregate instance count out of range");
                // A single instance is coded as a refinement of one existing symbol, moved by rdx
                // and rdy.
                if (instances == 1) {
                    int64_t id, rdx, rdy;
                    size_t after = 0;
                    if (huff) {
                        // On the Huffman path the ID comes as codeLen raw bits and the deltas from
                        // table 15. The refinement data is then arithmetic-coded in bmSize bytes
                        // from the next byte boundary. after lets the reader jump past that block
                        // whatever the refinement consumed.
                        id = FHuffman->ReadBits(codeLen);
                        rdx = HuffmanValue(*FHuffman, &StandardTable(15));
                        rdy = HuffmanValue(*FHuffman, &StandardTable(15));
                        int64_t bmSize = HuffmanValue(*FHuffman, &StandardTable(1));
                        FHuffman->AlignToByte();
                        if (bmSize < 0 || uint64_t(bmSize) > reader.Limit() - reader.Position()) {
                            JBIG2Fail("JBIG2 data ends early");
                        }
                        after = reader.Position() + static_cast<size_t>(bmSize);
                        FArith->Start(after);
                    } else {
                        id = FArith->DecodeIAID(codeLen);
                        rdx = required(isIARDX, nullptr);
                        rdy = required(isIARDY, nullptr);
                    }
                    // Only input symbols and new symbols decoded earlier can be referred to. For
                    // example, numIn 3 and decoded 2 allow IDs 0 to 4.
                    if (id < 0 || id >= numIn + decoded) JBIG2Fail("JBIG2 refined symbol not yet decoded");
                    sym->ReadRefinementRegion(rtmpl, false, FRATy, FRATx, rdy, rdx, *symbols[static_cast<size_t>(id)]);
                    if (huff) reader.SetPosition(after);
                } else {
                    // Any other instance count, including 0, decodes the symbol as a text region
                    // with fixed tables and reference corner 1.
                    TTextRegionParams p;
                    p.Huffman = huff;
                    p.Refine = true;
                    p.RATx[0] = FRATx[0];
                    p.RATx[1] = FRATx[1];
                    p.RATy[0] = FRATy[0];
                    p.RATy[1] = FRATy[1];
                    p.RTemplate = rtmpl;
                    p.FS = &StandardTable(6);
                    p.DS = &StandardTable(8);
                    p.DT = &StandardTable(11);
                    p.RDW = p.RDH = p.RDX = p.RDY = &StandardTable(15);
                    p.RSIZE = &StandardTable(1);
                    p.REFCORNER = 1;
                    p.Symbols = &symbols;
                    p.SBSYMCODELEN = codeLen;
                    // Only the symbols available so far can be placed, the input ones plus the new
                    // ones already decoded.
                    p.SBNUMSYMS = numIn + decoded;
                    p.SBNUMINSTANCES = instances;
                    sym->ReadTextRegion(p);
                }
            }
            // Each symbol is appended as soon as it is decoded, so a later symbol of the same
            // class can refer to it.
            symbols.push_back(sym);
            ++decoded;
        }
        if (huff && !refagg) {
            // The class's symbols side by side in one collective bitmap.
            int64_t bmSize = HuffmanValue(*FHuffman, tBMSIZE);
            FHuffman->AlignToByte();
            if (bmSize > 0) TMMRDecoder::CheckFits(totWidth, hcHeight, bmSize);
            TJBIG2Bitmap* collective = factory.Create(totWidth, hcHeight);
            if (bmSize == 0) {
                // For example, totWidth 13 takes 2 bytes per row, so a class 10 rows high needs 20
                // bytes left in the data.
                const uint64_t rowBytes = (uint64_t(totWidth) + 7) / 8;
                if (rowBytes * uint64_t(hcHeight) > reader.Limit() - reader.Position()) {
                    JBIG2Fail("JBIG2 data ends early");
                }
                // Rows of whole bytes, as the bitmap packs them; the padding bits are dropped.
                const uint8_t last = (totWidth & 7) ? static_cast<uint8_t>(0xFFu << (8 - (totWidth & 7))) : uint8_t(0xFF);
                for (int32_t y = 0; y < collective->Height(); ++y) {
                    uint8_t* row = collective->GetRow(y);
                    for (size_t i = 0; i < collective->Stride(); ++i) row[i] = reader.ReadByte();
                    if (collective->Stride() > 0) row[collective->Stride() - 1] &= last;
                }
            } else {
                if (bmSize < 0) JBIG2Fail("JBIG2 collective bitmap size out of range");
                collective->ReadGenericRegion(true, 0, bmSize, FATy, FATx, nullptr, false, false);
            }
            // The symbols are cut left to right in decode order: widths 4 and 6 start at x 0 and x
            // 4.
            int64_t x = 0;
            for (int64_t w : classWidths) {
                symbols.push_back(collective->Extract(x, 0, static_cast<int32_t>(hcHeight), static_cast<int32_t>(w)));
                x += w;
            }
        }
    }

    // Export flags: runs alternately skip and export, starting with skip.
    FExportedSymbols.clear();
    // For example, total 5 with runs 1, 2, 2 skips symbol 0, exports symbols 1 and 2, and skips
    // symbols 3 and 4. A run of 0 flips the state without moving.
    int64_t index = 0;
    bool exporting = false;
    int64_t runs = 0;
    while (index < total) {
        // Runs alternate, so more runs than twice the symbols cannot advance.
        if (++runs > 2 * total + 2) JBIG2Fail("JBIG2 too many export runs");
        int64_t run = huff ? HuffmanValue(*FHuffman, &StandardTable(1)) : required(isIAEX, nullptr);
        // A run may end exactly at total but not go past it.
        if (run < 0 || run > total - index) JBIG2Fail("JBIG2 export run beyond the symbols");
        if (exporting) {
            // Only exceeding FNumExported fails; exporting fewer symbols than announced passes.
            if (int64_t(FExportedSymbols.size()) + run > FNumExported) {
                JBIG2Fail("JBIG2 more exported symbols than announced");
            }
            for (int64_t i = index; i < index + run; ++i) FExportedSymbols.push_back(symbols[static_cast<size_t>(i)]);
        }
        index += run;
        exporting = !exporting;
    }
    // The contexts are copied so that a later dictionary with BITMAP_CC_USED can seed its own
    // through RetainedGenericStats and RetainedRefinementStats.
    if (!huff && FFlags.GetValue("BITMAP_CC_RETAINED") != 0) {
        FGenericStats = FArith->GenericStats().Copy();
        if (refagg) FRefinementStats = FArith->RefinementStats().Copy();
    }
    FDecoder->AlignToByte();
}

// ---- Text region -------------------------------------------------------------------------------

void TTextRegionSegment::ReadTextRegionFlags()
{
    FFlags.SetFromInteger(FDecoder->ReadUInt16());
    if (FFlags.GetValue("SB_HUFF") == 1) FHuffmanFlags.SetFromInteger(FDecoder->ReadUInt16());
    if (FFlags.GetValue("SB_REFINE") == 1 && FFlags.GetValue("SB_R_TEMPLATE") == 0) {
        for (int k = 0; k < 2; ++k) {
            FRATx[k] = FDecoder->ReadSignedByte();
            FRATy[k] = FDecoder->ReadSignedByte();
        }
    }
}

void TTextRegionSegment::ReadSegment()
{
    // Region information is read first, then the immediate-region size check, the flags and the
    // instance count, in the order they appear in the stream.
    TRegionSegment::ReadSegment();
    CheckIntermediateSize(FImmediate);
    ReadTextRegionFlags();
    FNumInstances = FDecoder->ReadUInt32();
    TJBIG2BitmapFactory& factory = FDecoder->Factory();
    const bool huff = FFlags.GetValue("SB_HUFF") != 0;
    const bool refine = FFlags.GetValue("SB_REFINE") != 0;

    TJBIG2BitmapArray symbols;
    TCustomTables custom;
    // Without a last pointer, retained statistics are never looked up here; the refinement
    // statistics are reset from scratch further down.
    CollectReferrals(FHeader, FDecoder, symbols, custom, nullptr);
    const int64_t numSyms = static_cast<int64_t>(symbols.size());

    TTextRegionParams p;
    p.Huffman = huff;
    p.Refine = refine;
    p.RATx[0] = FRATx[0];
    p.RATx[1] = FRATx[1];
    p.RATy[0] = FRATy[0];
    p.RATy[1] = FRATy[1];
    p.RTemplate = FFlags.GetValue("SB_R_TEMPLATE");
    p.SBDSOFFSET = FFlags.GetValue("SB_DS_OFFSET");
    p.REFCORNER = FFlags.GetValue("REF_CORNER");
    p.TRANSPOSED = FFlags.GetValue("TRANSPOSED") != 0;
    p.SBCOMBOP = FFlags.GetValue("SB_COMB_OP");
    p.SBDEFPIXEL = static_cast<uint8_t>(FFlags.GetValue("SB_DEF_PIXEL"));
    p.Symbols = &symbols;
    p.SBNUMSYMS = numSyms;
    p.LOGSBSTRIPS = FFlags.GetValue("LOG_SB_STRIPES");
    p.SBNUMINSTANCES = FNumInstances;
    p.SBSYMCODELEN = CeilLog2(numSyms);

    THuffmanTable idTable;
    if (huff) {
        // Custom tables are consumed in the order FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE. Selector
        // 2 is refused for FS and for the refinement tables.
        p.FS = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_FS"), {6, 7, -1, 0}, custom);
        p.DS = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_DS"), {8, 9, 10, 0}, custom);
        p.DT = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_DT"), {11, 12, 13, 0}, custom);
        p.RDW = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_RDW"), {14, 15, -1, 0}, custom);
        p.RDH = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_RDH"), {14, 15, -1, 0}, custom);
        p.RDX = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_RDX"), {14, 15, -1, 0}, custom);
        p.RDY = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_RDY"), {14, 15, -1, 0}, custom);
        p.RSIZE = SelectTable(FHuffmanFlags.GetValue("SB_HUFF_RSIZE"), {1, 0}, custom);

        // The symbol ID code lengths, themselves coded with 35 run codes (T.88 7.4.3.1.7).
        FDecoder->AlignToByte();
        // Each of the 35 run codes gets a 4-bit prefix length. Codes 0 to 31 stand for themselves,
        // and the last three cover ranges starting at 259, 515 and 523.
        THuffmanTableArray runLines;
        for (int i = 0; i < 35; ++i) {
            THuffmanLine l;
            l.PrefixLength = static_cast<int32_t>(FDecoder->ReadBits(4));
            if (i < 32) {
                l.RangeLow = i;
            } else if (i == 32) {
                l.RangeLow = 259, l.RangeLength = 2;
            } else if (i == 33) {
                l.RangeLow = 515, l.RangeLength = 3;
            } else {
                l.RangeLow = 523, l.RangeLength = 7;
            }
            runLines.push_back(l);
        }
        THuffmanTable runTable = BuildHuffmanTable(runLines);
        // The ID table, one line per symbol, is charged before it is allocated.
        factory.AllocateBytes(numSyms * int64_t(sizeof(THuffmanLine) * 2));
        THuffmanTableArray idLines(static_cast<size_t>(numSyms));
        int64_t i = 0;
        while (i < numSyms) {
            factory.ChargeWork(1);
            int64_t v = HuffmanValue(*FHuffman, &runTable);
            // Values up to 256 are a code length for the next symbol.
            if (v <= 256) {
                idLines[static_cast<size_t>(i)].PrefixLength = static_cast<int32_t>(v);
                ++i;
                continue;
            }
            int64_t repeat;
            int32_t length = 0;
            // A value above 512 writes v - 512 zero lengths, so 515 writes 3. Values 257 to 512
            // repeat the previous length v - 256 times, so 259 repeats it 3 times.
            if (v > 512) {
                repeat = v - 512;
            } else {
                if (i == 0) JBIG2Fail("JBIG2 code length repeat without a previous length");
                repeat = v - 256;
                length = idLines[static_cast<size_t>(i - 1)].PrefixLength;
            }
            // A repeat that passes numSyms stops there; the extra count is dropped.
            for (int64_t k = 0; k < repeat && i < numSyms; ++k, ++i) {
                idLines[static_cast<size_t>(i)].PrefixLength = length;
            }
        }
        // Symbol k gets the k-th length read, so the table decodes straight to symbol IDs.
        for (int64_t k = 0; k < numSyms; ++k) idLines[static_cast<size_t>(k)].RangeLow = k;
        idTable = BuildHuffmanTable(idLines);
        p.SymbolIDTable = &idTable;
        FDecoder->AlignToByte();
    } else {
        FArith->ResetIntStats(p.SBSYMCODELEN);
        FArith->Start();
    }
    // Text regions never reuse retained refinement contexts.
    if (refine) FArith->ResetRefinementStats(p.RTemplate, nullptr);

    // An immediate region holds only the part its page shows; none shown, nothing is decoded.
    const TShown shown = ShownPart(FImmediate);
    // The bitmap covers only the shown part. The origin set below moves every instance into its
    // coordinates.
    TJBIG2Bitmap* bitmap = factory.Create(shown.X1 - shown.X0, shown.Y1 - shown.Y0);
    if (FImmediate && shown.Empty()) return;
    p.OriginX = shown.X0;
    p.OriginY = shown.Y0;
    bitmap->ReadTextRegion(p);
    Finish(bitmap, FImmediate, false, shown.X0, shown.Y0);
    FDecoder->AlignToByte();
}

void TJBIG2Bitmap::ReadTextRegion(const TTextRegionParams& p)
{
    TJBIG2BitmapFactory& factory = *FFactory;
    TArithmeticDecoder& ad = *factory.Arith();
    THuffmanDecoder& hd = *factory.Huffman();
    // The default pixel fills the region first, and each instance is combined on top with
    // SBCOMBOP.
    Fill(p.SBDEFPIXEL);
    if (p.LOGSBSTRIPS < 0 || p.LOGSBSTRIPS > 3) JBIG2Fail("JBIG2 strip size out of range");
    // LOGSBSTRIPS 0 to 3 gives strips 1, 2, 4 or 8.
    const int64_t strips = int64_t(1) << p.LOGSBSTRIPS;

    auto value = [&](TIntStatsKind kind, const THuffmanTable* table, int64_t& v) -> bool {
        factory.ChargeWork(kIntegerWork);
        if (!p.Huffman) return ad.DecodeInt(kind, v);
        if (!table) JBIG2Fail("JBIG2 Huffman table missing");
        if (!hd.DecodeInt(*table, v)) {
            if (v == -1) JBIG2Fail("JBIG2 unexpected Huffman code");
            return false;
        }
        return true;
    };
    auto required = [&](TIntStatsKind kind, const THuffmanTable* table) {
        int64_t v;
        if (!value(kind, table, v)) JBIG2Fail("JBIG2 unexpected out-of-band value");
        return v;
    };

    // The first DT is negated and the loop adds the next DT, so the first strip lands at the sum.
    // For example, strips 4, first DT 3 and next DT 5 give -12 + 20 = 8.
    int64_t stripT = -required(isIADT, p.DT) * strips;
    int64_t firstS = 0;
    int64_t instances = 0;
    while (instances < p.SBNUMINSTANCES) {
        factory.ChargeWork(1);
        stripT += required(isIADT, p.DT) * strips;
        // firstS accumulates across strips, and each strip's instances start from it.
        firstS += required(isIAFS, p.FS);
        CheckCoordinate(stripT);
        CheckCoordinate(firstS);
        int64_t curS = firstS;
        for (;;) {
            factory.ChargeWork(1);
                int64_t curT = 0;
            // With a single strip the offset inside the strip is 0. Otherwise it comes as
            // LOGSBSTRIPS raw bits or as an arithmetic IAIT value.
            if (strips != 1) curT = p.Huffman ? int64_t(hd.ReadBits(p.LOGSBSTRIPS)) : required(isIAIT, nullptr);
            const int64_t t = stripT + curT;
            int64_t id;
            if (!p.Huffman) {
                factory.ChargeWork(kIntegerWork);
                id = ad.DecodeIAID(p.SBSYMCODELEN);
            } else if (p.SymbolIDTable) {
                id = HuffmanValue(hd, p.SymbolIDTable);
            } else {
                id = hd.ReadBits(p.SBSYMCODELEN);
            }
            // An ID outside the symbols places nothing, but it still counts as an instance further
            // down.
            if (id >= 0 && id < p.SBNUMSYMS) {
                TJBIG2Bitmap* instance = (*p.Symbols)[static_cast<size_t>(id)];
                int64_t ri = 0;
                if (p.Refine) ri = p.Huffman ? int64_t(hd.ReadBit()) : required(isIARI, nullptr);
                if (ri) {
                    int64_t rdw = required(isIARDW, p.RDW);
                    int64_t rdh = required(isIARDH, p.RDH);
                    int64_t rdx = required(isIARDX, p.RDX);
                    int64_t rdy = required(isIARDY, p.RDY);
                    size_t after = 0;
                    if (p.Huffman) {
                        // The refinement is arithmetic-coded in RSIZE bytes at the next byte.
                        int64_t rsize = required(isIAIT, p.RSIZE);
                        hd.AlignToByte();
                        TStreamReader& r = hd.Reader();
                        if (rsize < 0 || uint64_t(rsize) > r.Limit() - r.Position()) JBIG2Fail("JBIG2 data ends early");
                        after = r.Position() + static_cast<size_t>(rsize);
                        ad.Start(after);
                    }
                    CheckCoordinate(rdw);
                    CheckCoordinate(rdh);
                    // rdw and rdh pass CheckCoordinate first, so the sums stay within int64 before
                    // the size check.
                    factory.CheckSymbolSize(instance->Width() + rdw, instance->Height() + rdh);
                    TJBIG2Bitmap* refined = factory.Create(instance->Width() + rdw, instance->Height() + rdh);
                    // The reference is offset by half the size change plus the delta. For example,
                    // rdw 5 and rdx 1 give 2 + 1 = 3.
                    refined->ReadRefinementRegion(p.RTemplate, false, p.RATy, p.RATx, (rdh >> 1) + rdy,
                                                  (rdw >> 1) + rdx, *instance);
                    // The reader jumps to the end of the RSIZE block, whatever the refinement
                    // read.
                    if (p.Huffman) hd.Reader().SetPosition(after);
                    instance = refined;
                }
                const int64_t w = instance->Width();
                const int64_t h = instance->Height();
                int64_t x, y;
                // t is the bottom row for corners 0 and 2. For example, t 20 and h 10 give y 11,
                // while corners 1 and 3 put the top row at t. curS moves by the size minus 1, and
                // DS is added after that.
                if (!p.TRANSPOSED) {
                    x = curS;
                    y = (p.REFCORNER == 0 || p.REFCORNER == 2) ? t - (h - 1) : t;
                    curS += w - 1;
                } else {
                    x = (p.REFCORNER == 0 || p.REFCORNER == 1) ? t : t - (w - 1);
                    y = curS;
                    curS += h - 1;
                }
                // Work is charged in proportion to the bytes combined, so large symbols placed
                // many times use up the budget.
                factory.ChargeWork(static_cast<int64_t>(instance->Stride()) * h / 4 + 1);
                // Page positions become region coordinates by subtracting the origin of the shown
                // part.
                Combine(*instance, x - p.OriginX, p.SBCOMBOP, y - p.OriginY);
            }
            ++instances;
            int64_t ds;
            if (!value(isIADS, p.DS, ds)) break;  // out of band ends the strip
            // An instance after the announced count fails. Reaching the count ends the outer loop
            // only after the strip's DS returns out-of-band.
            if (instances >= p.SBNUMINSTANCES) JBIG2Fail("JBIG2 more symbol instances than announced");
            curS += p.SBDSOFFSET + ds;
            CheckCoordinate(curS);
        }
    }
}

}  // namespace pdf
