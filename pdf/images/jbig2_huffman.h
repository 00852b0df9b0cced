// JBIG2 Huffman decoding (T.88 Annex B: the standard tables B.1 to B.15, tables built from
// code lengths, table segments) and MMR decoding of bitmaps (ITU-T T.6 two-dimensional coding,
// served by the engine's Group 4 fax decoder).
#pragma once

#include "pdf/images/jbig2_stream.h"

namespace pdf {

// Special range lengths of a table line.
constexpr int32_t kHuffmanEnd = -1;
constexpr int32_t kHuffmanOOB = -2;
constexpr int32_t kHuffmanLower = -3;  // range low minus a 32-bit offset

struct THuffmanLine {
    int64_t RangeLow = 0;
    int32_t PrefixLength = 0;
    int32_t RangeLength = 0;  // upper-range lines have 32
    uint32_t Code = 0;
};
using THuffmanTableArray = std::vector<THuffmanLine>;

// A table with its lines ordered by prefix length (ended by an end line), plus an index by
// prefix length: the codes of one length are consecutive, so a decode compares one range per
// bit read instead of every line.
struct THuffmanTable {
    THuffmanTableArray Lines;
    int32_t MaxPrefixLength = 0;
    int32_t First[33] = {};      // index of the first line of each prefix length
    int32_t Count[33] = {};      // lines of each prefix length
    int64_t FirstCode[33] = {};  // code of the first line of each prefix length
};

// Assigns codes (T.88 B.3) to lines given with range low, prefix length and range length:
// ordered by prefix length, lines of equal length keeping their order, prefix length 0
// dropped. Prefix lengths above 32 or range lengths outside -3..32 raise EJBIG2Error.
THuffmanTable BuildHuffmanTable(const THuffmanTableArray& lines);

// Standard table B.n, n = 1..15.
const THuffmanTable& StandardTable(int n);

class THuffmanDecoder : public plat::TObject {
public:
    explicit THuffmanDecoder(TStreamReader* reader) : FReader(reader) {}
    // One value; false for the out-of-band line and, with value -1, when no line matches.
    bool DecodeInt(const THuffmanTable& table, int64_t& value);
    uint32_t ReadBit() { return FReader->ReadBit(); }
    uint32_t ReadBits(int n) { return FReader->ReadBits(n); }
    void AlignToByte() { FReader->AlignToByte(); }
    TStreamReader& Reader() { return *FReader; }

private:
    TStreamReader* FReader;
};

// A table segment (type 53, T.88 7.4.13): a custom Huffman table for the segments that refer
// to it.
class TTableSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadSegment() override;
    const THuffmanTable& Table() const { return FTable; }

private:
    THuffmanTable FTable;
};

class TMMRDecoder : public plat::TObject {
public:
    explicit TMMRDecoder(TStreamReader* reader) : FReader(reader) {}
    // Raises EJBIG2Error, before the bitmap is made, when MMR data of that many bytes cannot
    // code a bitmap of that size: a row too wide for the fax decoder, or more rows than bits
    // (every row takes a code of one bit at least).
    static void CheckFits(int64_t width, int64_t height, int64_t bytes);
    // Decodes the bitmap (all 0 before) from the reader's position. dataLength >= 0: the coded
    // data is that many bytes, and the reader ends after them. Negative: the data runs to an
    // end-of-block code (a gray-scale bitplane), and the reader ends at the byte after it.
    void DecodeBitmap(TJBIG2Bitmap& bitmap, int64_t dataLength);

private:
    TStreamReader* FReader;
};

}  // namespace pdf
