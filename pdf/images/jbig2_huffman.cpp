/*
 * Builds canonical Huffman tables from lines of range low, prefix length and range length, keeps
 * the fifteen standard tables built once on first use, decodes integers from any such table a bit
 * at a time, reads custom table segments into the same form, and decodes MMR-coded bitmaps with
 * the Group 4 fax decoder. The per-length index that BuildHuffmanTable fills (First, Count,
 * FirstCode) is what lets DecodeInt test one run of codes per bit read. TTableSegment turns a
 * segment's bit-packed line list into lines and hands them to BuildHuffmanTable, so custom and
 * standard tables decode alike. TMMRDecoder works on the shared stream reader and leaves it after
 * a given byte length or after a bitplane's end-of-block code.
 */
#include "pdf/images/jbig2_huffman.h"

#include "pdf/images/ccitt.h"
#include "pdf/images/jbig2_bitmap.h"

#include <algorithm>
#include <cstring>

namespace pdf {

// ---- Tables ------------------------------------------------------------------------------------

THuffmanTable BuildHuffmanTable(const THuffmanTableArray& lines)
{
    THuffmanTable t;
    for (const THuffmanLine& l : lines) {
        // Every input line is checked, even one of prefix length 0 that is dropped next.
        // kHuffmanEnd is refused as input because the function appends the only end line itself.
        if (l.PrefixLength < 0 || l.PrefixLength > 32) JBIG2Fail("JBIG2 Huffman prefix length out of range");
        if (l.RangeLength < kHuffmanLower || l.RangeLength > 32 || l.RangeLength == kHuffmanEnd) {
            JBIG2Fail("JBIG2 Huffman range length out of range");
        }
        // A prefix length of 0 means the line has no code, so it takes no code value and no index
        // slot.
        if (l.PrefixLength > 0) t.Lines.push_back(l);
    }
    // The stable sort keeps lines of equal prefix length in input order, which is the order their
    // codes are given in.
    std::stable_sort(t.Lines.begin(), t.Lines.end(),
                     [](const THuffmanLine& a, const THuffmanLine& b) { return a.PrefixLength < b.PrefixLength; });
    // Canonical codes: the first line gets 0, each later one the previous code plus one, shifted
    // left by how much the prefix length grew. Example: lengths 1, 2, 3, 3 give 0, 10, 110, 111
    // (0, 2, 6, 7).
    int64_t code = 0;
    const int64_t kCap = int64_t(1) << 40;  // codes this large never match; keep them from overflowing
    for (size_t i = 0; i < t.Lines.size(); ++i) {
        THuffmanLine& l = t.Lines[i];
        // Capping at 2^40 stops repeated shifts from overflowing int64; a capped code is larger
        // than any code of at most 32 bits, so DecodeInt never matches it.
        if (i > 0) code = std::min(kCap, (code + 1) << (l.PrefixLength - t.Lines[i - 1].PrefixLength));
        // Code holds only 32 bits; matching goes through FirstCode, which keeps the full value.
        l.Code = static_cast<uint32_t>(code);
        int32_t pl = l.PrefixLength;
        // Lines are sorted, so the first line of a length records the index and code, and the rest
        // of that length follow it with consecutive codes.
        if (t.Count[pl] == 0) {
            t.First[pl] = static_cast<int32_t>(i);
            t.FirstCode[pl] = code;
        }
        ++t.Count[pl];
        // Lengths ascend, so the last line assigned leaves the longest prefix length here.
        t.MaxPrefixLength = pl;
    }
    // The end line is appended after indexing, has no prefix-length entry and so is never reached
    // by DecodeInt.
    THuffmanLine end;
    end.RangeLength = kHuffmanEnd;
    t.Lines.push_back(end);
    return t;
}

namespace {

// Short names keep the table rows below compact.
constexpr int32_t L = kHuffmanLower;
constexpr int32_t O = kHuffmanOOB;

// T.88 Annex B: range low, prefix length, range length in the standard's order; the lower-range
// line (L), the upper-range line (range length 32) and the out-of-band line (O) come last.
const THuffmanTableArray kStandardLines[15] = {
    {{0, 1, 4}, {16, 2, 8}, {272, 3, 16}, {65808, 3, 32}},
    {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {75, 6, 32}, {0, 6, O}},
    {{-256, 8, 8}, {0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 3}, {11, 5, 6}, {-257, 8, L}, {75, 7, 32},
     {0, 6, O}},
    {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {76, 5, 32}},
    {{-255, 7, 8}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 3}, {12, 5, 6}, {-256, 7, L}, {76, 6, 32}},
    {{-2048, 5, 10}, {-1024, 4, 9}, {-512, 4, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5},
     {0, 2, 7}, {128, 3, 7}, {256, 3, 8}, {512, 4, 9}, {1024, 4, 10}, {-2049, 6, L}, {2048, 6, 32}},
    {{-1024, 4, 9}, {-512, 3, 8}, {-256, 4, 7}, {-128, 5, 6}, {-64, 5, 5}, {-32, 4, 5}, {0, 4, 5},
     {32, 5, 5}, {64, 5, 6}, {128, 4, 7}, {256, 3, 8}, {512, 3, 9}, {1024, 3, 10}, {-1025, 5, L},
     {2048, 5, 32}},
    {{-15, 8, 3}, {-7, 9, 1}, {-5, 8, 1}, {-3, 9, 0}, {-2, 7, 0}, {-1, 4, 0}, {0, 2, 1}, {2, 5, 0},
     {3, 6, 0}, {4, 3, 4}, {20, 6, 1}, {22, 4, 4}, {38, 4, 5}, {70, 5, 6}, {134, 5, 7}, {262, 6, 7},
     {390, 7, 8}, {646, 6, 10}, {-16, 9, L}, {1670, 9, 32}, {0, 2, O}},
    {{-31, 8, 4}, {-15, 9, 2}, {-11, 8, 2}, {-7, 9, 1}, {-5, 7, 1}, {-3, 4, 1}, {-1, 3, 1}, {1, 3, 1},
     {3, 5, 1}, {5, 6, 1}, {7, 3, 5}, {39, 6, 2}, {43, 4, 5}, {75, 4, 6}, {139, 5, 7}, {267, 5, 8},
     {523, 6, 8}, {779, 7, 9}, {1291, 6, 11}, {-32, 9, L}, {3339, 9, 32}, {0, 2, O}},
    {{-21, 7, 4}, {-5, 8, 0}, {-4, 7, 0}, {-3, 5, 0}, {-2, 2, 2}, {2, 5, 0}, {3, 6, 0}, {4, 7, 0},
     {5, 8, 0}, {6, 2, 6}, {70, 5, 5}, {102, 6, 5}, {134, 6, 6}, {198, 6, 7}, {326, 6, 8}, {582, 6, 9},
     {1094, 6, 10}, {2118, 7, 11}, {-22, 8, L}, {4166, 8, 32}, {0, 2, O}},
    {{1, 1, 0}, {2, 2, 1}, {4, 4, 0}, {5, 4, 1}, {7, 5, 1}, {9, 5, 2}, {13, 6, 2}, {17, 7, 2},
     {21, 7, 3}, {29, 7, 4}, {45, 7, 5}, {77, 7, 6}, {141, 7, 32}},
    {{1, 1, 0}, {2, 2, 0}, {3, 3, 1}, {5, 5, 0}, {6, 5, 1}, {8, 6, 1}, {10, 7, 0}, {11, 7, 1},
     {13, 7, 2}, {17, 7, 3}, {25, 7, 4}, {41, 8, 5}, {73, 8, 32}},
    {{1, 1, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 4, 1}, {7, 3, 3}, {15, 6, 1}, {17, 6, 2},
     {21, 6, 3}, {29, 6, 4}, {45, 6, 5}, {77, 7, 6}, {141, 7, 32}},
    {{-2, 3, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0}, {2, 3, 0}},
    {{-24, 7, 4}, {-8, 6, 2}, {-4, 5, 1}, {-2, 4, 0}, {-1, 3, 0}, {0, 1, 0}, {1, 3, 0}, {2, 4, 0},
     {3, 5, 1}, {5, 6, 2}, {9, 7, 4}, {-25, 7, L}, {25, 7, 32}},
};

}  // namespace

const THuffmanTable& StandardTable(int n)
{
    // A function-local static is initialized once, even when first calls overlap (a C++11 rule),
    // and lives to program exit, so returned references stay valid.
    static const std::vector<THuffmanTable> tables = [] {
        std::vector<THuffmanTable> v;
        for (const auto& lines : kStandardLines) v.push_back(BuildHuffmanTable(lines));
        return v;
    }();
    // n is 1-based: table B.1 is index 0. The tables are built even when n is then refused.
    if (n < 1 || n > 15) JBIG2Fail("JBIG2 standard Huffman table out of range");
    return tables[static_cast<size_t>(n - 1)];
}

// Shifts in one bit per length and asks whether the code lies in that length's run of Count codes
// from FirstCode. Example with codes 0, 10, 110, 111: bits 1, 1, 0 give code 1 (index 1, count 1:
// miss), then 3 (miss), then 6 (index 0 of length 3: the third line).
bool THuffmanDecoder::DecodeInt(const THuffmanTable& table, int64_t& value)
{
    int64_t code = 0;
    for (int32_t len = 1; len <= table.MaxPrefixLength; ++len) {
        code = (code << 1) | FReader->ReadBit();
        int64_t index = code - table.FirstCode[len];
        // A length with no lines, or a code outside its run, reads one more bit.
        if (table.Count[len] == 0 || index < 0 || index >= table.Count[len]) continue;
        const THuffmanLine& l = table.Lines[static_cast<size_t>(table.First[len] + index)];
        // Out-of-band returns false with value 0, told apart from the no-match case by value -1.
        if (l.RangeLength == kHuffmanOOB) {
            value = 0;
            return false;
        }
        // A lower-range line counts down from RangeLow by a 32-bit offset; other lines add
        // RangeLength bits; a range length of 0 gives RangeLow itself with no extra bits.
        if (l.RangeLength == kHuffmanLower) value = l.RangeLow - int64_t(FReader->ReadBits(32));
        else if (l.RangeLength > 0) value = l.RangeLow + int64_t(FReader->ReadBits(l.RangeLength));
        else value = l.RangeLow;
        return true;
    }
    // Reached only after MaxPrefixLength bits matched no line.
    value = -1;
    return false;
}

void TTableSegment::ReadSegment()
{
    // Bit 0 says an out-of-band line follows; bits 1-3 and 4-6 hold the bit widths of prefix and
    // range lengths minus one. Example: 0x23 gives oob, htps 2, htrs 3.
    uint8_t flags = FDecoder->ReadByte();
    const bool oob = (flags & 1) != 0;
    const int htps = ((flags >> 1) & 7) + 1;
    const int htrs = ((flags >> 4) & 7) + 1;
    // Low and high are signed 32-bit values, widened so cur can step past high without overflow.
    const int64_t low = static_cast<int32_t>(FDecoder->ReadUInt32());
    const int64_t high = static_cast<int32_t>(FDecoder->ReadUInt32());
    THuffmanTableArray lines;
    int64_t cur = low;
    // Each line covers 2^RangeLength values from cur. Example: low 0, high 10, range lengths 3
    // then 1 give lines at 0 (eight values) and 8 (two), and cur reaches 10. A range length of 0
    // still steps by one, so the loop always advances.
    while (cur < high) {
        // Each line is counted against the factory's work and byte budgets before it is stored.
        FDecoder->Factory().ChargeWork(1);
        FDecoder->Factory().AllocateBytes(2 * static_cast<int64_t>(sizeof(THuffmanLine)));
        THuffmanLine l;
        l.RangeLow = cur;
        l.PrefixLength = static_cast<int32_t>(FDecoder->ReadBits(htps));
        l.RangeLength = static_cast<int32_t>(FDecoder->ReadBits(htrs));
        // A width of up to 8 bits allows range lengths to 255; above 32 the shift below would not
        // fit int64.
        if (l.RangeLength > 32) JBIG2Fail("JBIG2 Huffman range length out of range");
        lines.push_back(l);
        cur += int64_t(1) << l.RangeLength;
    }
    // The lower line takes values below low (low - 1 minus a 32-bit offset), the upper one high
    // and above with a 32-bit offset, each read with its own prefix length after the ordinary
    // lines.
    THuffmanLine lower;
    lower.RangeLow = low - 1;
    lower.PrefixLength = static_cast<int32_t>(FDecoder->ReadBits(htps));
    lower.RangeLength = kHuffmanLower;
    lines.push_back(lower);
    THuffmanLine upper;
    upper.RangeLow = high;
    upper.PrefixLength = static_cast<int32_t>(FDecoder->ReadBits(htps));
    upper.RangeLength = 32;
    lines.push_back(upper);
    if (oob) {
        THuffmanLine o;
        o.PrefixLength = static_cast<int32_t>(FDecoder->ReadBits(htps));
        o.RangeLength = kHuffmanOOB;
        lines.push_back(o);
    }
    // Lines are in stream order here; BuildHuffmanTable orders them by prefix length.
    FTable = BuildHuffmanTable(lines);
    // The line fields are bit-packed; aligning puts the reader back on a byte boundary.
    FDecoder->AlignToByte();
}

// ---- MMR ---------------------------------------------------------------------------------------

void TMMRDecoder::CheckFits(int64_t width, int64_t height, int64_t bytes)
{
    // An empty bitmap needs no data, so nothing is checked.
    if (width <= 0 || height <= 0) return;
    if (width > TZRLCCITTDecoder::MaxColumns) JBIG2Fail("JBIG2 MMR region too wide");
    // Each row takes at least one bit, so 10 bytes allow 80 rows at most.
    if (bytes < 0 || height > 8 * bytes) JBIG2Fail("JBIG2 MMR data ends early");
}

void TMMRDecoder::DecodeBitmap(TJBIG2Bitmap& bitmap, int64_t dataLength)
{
    TStreamReader& r = *FReader;
    // MMR data start on a byte boundary.
    r.AlignToByte();
    const size_t start = r.Position();
    // avail is the bytes from the start to the reader's limit, or 0 when already past it.
    uint64_t avail = r.Limit() > start ? r.Limit() - start : 0;
    // With a known length, the data must fit, and only those bytes go to the fax decoder.
    if (dataLength >= 0) {
        if (static_cast<uint64_t>(dataLength) > avail) JBIG2Fail("JBIG2 data ends early");
        avail = static_cast<uint64_t>(dataLength);
    }
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    uint64_t bits = 0;
    // For an empty bitmap nothing is decoded and bits stays 0, so a bitplane may still pass over
    // an end-of-block code.
    if (w > 0 && h > 0) {
        if (w > TZRLCCITTDecoder::MaxColumns) JBIG2Fail("JBIG2 MMR region too wide");
        // The fax decoder's two lines of changing elements; it writes the rows straight into
        // the bitmap, which packs them as it does.
        bitmap.Factory().CheckScratch(8 * (int64_t(w) + 5));
        TZRLCCITTDecoder fax(w, false, h);
        // bits receives how many bits the decoder used.
        if (!fax.DecodeG4(bitmap.PackedRows(), r.Data() + start, static_cast<size_t>(avail), bits)) {
            JBIG2Fail("JBIG2 MMR data damaged");
        }
        // Using more bits than it was given means the data ran out.
        if (bits > avail * 8) JBIG2Fail("JBIG2 MMR data ends early");
        // The bits past the width in each packed row are set to 0.
        bitmap.ClearPadding();
    }
    // A known length moves the reader past all of it, however many bits decoding used.
    if (dataLength >= 0) {
        r.SetPosition(start + static_cast<size_t>(dataLength));
        return;
    }
    // A bitplane: pass over the end-of-block code (two EOLs) when it follows, then go on at the
    // next byte.
    if (bits + 24 <= avail * 8) {
        uint32_t v = 0;
        // Reads 24 bits, most significant first, from bit offset bits.
        for (uint64_t i = bits; i < bits + 24; ++i) {
            v = (v << 1) | ((r.Data()[start + (i >> 3)] >> (7 - (i & 7))) & 1u);
        }
        // The 24 bits are counted as used only when they match.
        if (v == 0x001001u) bits += 24;
    }
    // Rounds up to the next byte: 13 bits used moves the reader to start + 2.
    r.SetPosition(start + static_cast<size_t>((bits + 7) / 8));
}

}  // namespace pdf
