#include "imaging/codecs/ccitt_fax.h"

#include "imaging/core/qxkutils.h"
#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace imaging {

namespace {

// ---- Run-length code tables ---------------------------------------------------------------------
//
// One table per colour, 128 entries each: 0-63 terminating codes for runs 0-63, 64-90 make-up codes
// for 64-1728, 91-103 the extended make-up codes 1792-2560 (shared by both colours), 104 the
// end-of-line, 105-107 eight to ten zeros and a 1 (no pixels), 108-127 an end-of-line after 1 to 20
// more zeros. With the extra entries every 32-bit window but all zeros holds a code.

struct TFaxCode {
    uint8_t Length;
    uint32_t Bits;  // right-aligned
};

constexpr int kEOLIndex = 104;
constexpr int kNoCode = 128;
constexpr int kTableSize = 128;

// Terminating codes 0-63 and make-up codes 64-1728, written as bit strings.
const char* const kWhiteCodes[91] = {
    "00110101", "000111",   "0111",      "1000",      "1011",      "1100",      "1110",      "1111",
    "10011",    "10100",    "00111",     "01000",     "001000",    "000011",    "110100",    "110101",
    "101010",   "101011",   "0100111",   "0001100",   "0001000",   "0010111",   "0000011",   "0000100",
    "0101000",  "0101011",  "0010011",   "0100100",   "0011000",   "00000010",  "00000011",  "00011010",
    "00011011", "00010010", "00010011",  "00010100",  "00010101",  "00010110",  "00010111",  "00101000",
    "00101001", "00101010", "00101011",  "00101100",  "00101101",  "00000100",  "00000101",  "00001010",
    "00001011", "01010010", "01010011",  "01010100",  "01010101",  "00100100",  "00100101",  "01011000",
    "01011001", "01011010", "01011011",  "01001010",  "01001011",  "00110010",  "00110011",  "00110100",
    // make-up 64..1728
    "11011",    "10010",    "010111",    "0110111",   "00110110",  "00110111",  "01100100",  "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100", "011010101",
    "011010110", "011010111", "011011000", "011011001", "011011010", "011011011", "010011000",
    "010011001", "010011010", "011000",   "010011011",
};

const char* const kBlackCodes[91] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
    // make-up 64..1728
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// Make-up codes 1792..2560, both colours.
const char* const kExtendedCodes[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

TFaxCode ParseCode(const char* s)
{
    TFaxCode c{0, 0};
    for (; *s; ++s) {
        c.Bits = (c.Bits << 1) | uint32_t(*s == '1');
        ++c.Length;
    }
    return c;
}

struct TFaxTable {
    TFaxCode Code[kTableSize];
    int32_t Run[kTableSize];
};

TFaxTable BuildTable(const char* const* codes)
{
    TFaxTable t{};
    for (int i = 0; i < 91; ++i) t.Code[i] = ParseCode(codes[i]);
    for (int i = 0; i < 13; ++i) t.Code[91 + i] = ParseCode(kExtendedCodes[i]);
    for (int i = 0; i < 64; ++i) t.Run[i] = i;
    for (int i = 64; i < 104; ++i) t.Run[i] = (i - 63) * 64;
    t.Code[kEOLIndex] = {12, 1};
    t.Run[kEOLIndex] = -3;
    for (int i = 105; i <= 107; ++i) {
        t.Code[i] = {uint8_t(i - 96), 1};  // 9, 10, 11 bits: zeros and a final 1
        t.Run[i] = -1;
    }
    for (int i = 108; i < kTableSize; ++i) {
        t.Code[i] = {uint8_t(12 + (i - 107)), 1};
        t.Run[i] = -3;
    }
    return t;
}

const TFaxTable& WhiteTable()
{
    static const TFaxTable table = BuildTable(kWhiteCodes);
    return table;
}

const TFaxTable& BlackTable()
{
    static const TFaxTable table = BuildTable(kBlackCodes);
    return table;
}

// ---- Code trees ----------------------------------------------------------------------------------

// A binary tree in one array: node 0 is the root; Child 0 means none (the root is nobody's child).
struct TFaxTreeNode {
    int16_t Value = kNoCode;  // table index of a leaf, kNoCode for an inner node
    uint16_t Child[2] = {0, 0};
};

// Every code of a run (and the end-of-line) is at most 13 bits long: a table over the next 13
// bits answers those in one step; longer patterns (zeros before an end-of-line) walk the tree.
constexpr int kFastBits = 13;

struct TFaxTree {
    std::vector<TFaxTreeNode> Nodes;
    // Per 13-bit pattern, the code it starts: run (16 bits, signed) << 16 | code length << 8 |
    // table index; 0 when no code ends within 13 bits or the tree is not built.
    uint32_t Fast[1u << kFastBits] = {};
};

TFaxTree gWhiteTree;
TFaxTree gBlackTree;
std::mutex gTreeLock;

void BuildTree(TFaxTree& tree, const TFaxTable& table)
{
    static_assert(kTableSize <= 256);
    tree.Nodes.assign(1, TFaxTreeNode{});
    for (int index = 0; index < kTableSize; ++index) {
        const TFaxCode& code = table.Code[index];
        size_t node = 0;
        for (int b = code.Length - 1; b >= 0; --b) {
            const unsigned bit = (code.Bits >> b) & 1u;
            if (tree.Nodes[node].Child[bit] == 0) {
                tree.Nodes[node].Child[bit] = uint16_t(tree.Nodes.size());
                tree.Nodes.emplace_back();
            }
            node = tree.Nodes[node].Child[bit];
        }
        tree.Nodes[node].Value = int16_t(index);
    }
    std::fill(std::begin(tree.Fast), std::end(tree.Fast), 0u);
    for (uint32_t pattern = 0; pattern < (1u << kFastBits); ++pattern) {
        size_t node = 0;
        for (int n = 0; n < kFastBits; ++n) {
            node = tree.Nodes[node].Child[(pattern >> (kFastBits - 1 - n)) & 1u];
            if (node == 0) break;
            if (tree.Nodes[node].Value != kNoCode) {
                const int index = tree.Nodes[node].Value;
                tree.Fast[pattern] = uint32_t(uint16_t(int16_t(table.Run[index]))) << 16 | uint32_t(n + 1) << 8 |
                                     uint32_t(index);
                break;
            }
        }
    }
}

// ---- Reading bits --------------------------------------------------------------------------------

struct TBitReader {
    const uint8_t* Data;
    int64_t Length;  // bytes
    bool Reversed;   // fill order 2

    int64_t Bits() const { return Length * 8; }

    // The 32 bits from bit position p, first bit at the top; bytes past the end read as zeros.
    uint32_t Window(int64_t p) const
    {
        const int64_t i = p >> 3;
        uint64_t w = 0;
        if (i + 8 <= Length) {
            const uint8_t* s = Data + i;
            if (Reversed) {
                for (int k = 0; k < 8; ++k) w = (w << 8) | kReversedBits[s[k]];
            } else {
                std::memcpy(&w, s, 8);
                w = __builtin_bswap64(w);
            }
        } else {
            for (int64_t k = 0; k < 8; ++k) {
                uint8_t b = i + k < Length ? Data[i + k] : 0;
                w = (w << 8) | (Reversed ? kReversedBits[b] : b);
            }
        }
        return uint32_t((w << (p & 7)) >> 32);
    }

    unsigned Bit(int64_t p) const { return p < Bits() ? Window(p) >> 31 : 0u; }
};

// Table index of the code of the tree's colour at p: 127 (an end-of-line) past the data, kNoCode
// for a window of 32 zeros.
int LookupCode(const TFaxTree& tree, const TBitReader& in, int64_t p)
{
    if ((p >> 3) >= in.Length) return kTableSize - 1;
    if (tree.Nodes.empty()) return kNoCode;
    uint32_t w = in.Window(p);
    if (const uint32_t fast = tree.Fast[w >> (32 - kFastBits)]) return int(fast & 0xFF);
    size_t node = 0;
    for (int n = 0; n < 32; ++n) {
        node = tree.Nodes[node].Child[w >> 31];
        if (node == 0) return kNoCode;
        if (tree.Nodes[node].Value != kNoCode) return tree.Nodes[node].Value;
        w <<= 1;
    }
    return kNoCode;
}

// The code of the tree's colour at p (p inside the data): its table index, length and run, from
// the fast table when it ends within 13 bits. False for no code.
inline bool ReadRunCode(const TFaxTree& tree, const TFaxTable& table, const TBitReader& in, int64_t p, int& index,
                        int& length, int32_t& run)
{
    if (const uint32_t fast = tree.Fast[in.Window(p) >> (32 - kFastBits)]) {
        index = int(fast & 0xFF);
        length = int(fast >> 8 & 0xFF);
        run = int16_t(fast >> 16);
        return true;
    }
    index = LookupCode(tree, in, p);
    if (index == kNoCode) return false;
    length = table.Code[index].Length;
    run = table.Run[index];
    return true;
}

// ---- Row helpers ---------------------------------------------------------------------------------

// First position at or after start whose bit is `bit`; width when there is none. Reads no byte
// past the row's ceil(width / 8).
int64_t FindBit(const uint8_t* row, int64_t width, int64_t start, unsigned bit)
{
    if (start < 0) start = 0;
    if (start >= width) return width;
    const uint8_t flip = bit ? 0x00 : 0xFF;  // look for set bits in (byte ^ flip)
    int64_t i = start >> 3;
    const int64_t end = ((width - 1) >> 3) + 1;
    int64_t x = width;
    if (const unsigned b = uint8_t((row[i] ^ flip) & (0xFFu >> (start & 7)))) {
        x = i * 8 + (__builtin_clz(b) - 24);
    } else {
        ++i;
        const uint64_t flip64 = bit ? 0 : ~uint64_t(0);
        for (; i + 8 <= end; i += 8) {
            uint64_t w;
            std::memcpy(&w, row + i, 8);
            w = __builtin_bswap64(w) ^ flip64;
            if (w) return std::min<int64_t>(i * 8 + __builtin_clzll(w), width);
        }
        for (; i < end; ++i) {
            if (const unsigned b = uint8_t(row[i] ^ flip)) {
                x = i * 8 + (__builtin_clz(b) - 24);
                break;
            }
        }
    }
    return std::min(x, width);
}

// Clears the bits from..to-1 (black in decoded rows), clipped to the row. Works on the row's
// 32-bit words (the row buffer holds whole words), most significant bit first.
inline void ClearBits(uint8_t* word, uint32_t mask)
{
    uint32_t v;
    std::memcpy(&v, word, 4);
    v &= ~__builtin_bswap32(mask);
    std::memcpy(word, &v, 4);
}

inline void SetBlack(uint8_t* row, int64_t from, int64_t to, int64_t width)
{
    from = std::max<int64_t>(from, 0);
    to = std::min(to, width);
    if (from >= to) return;
    const int64_t first = from >> 5, last = (to - 1) >> 5;
    const uint32_t head = ~0u >> (from & 31);            // bits from `from` on
    const uint32_t tail = ~0u << (31 - ((to - 1) & 31));  // bits up to to - 1
    if (first == last) {
        ClearBits(row + 4 * first, head & tail);
        return;
    }
    ClearBits(row + 4 * first, head);
    if (last - first > 1) std::memset(row + 4 * (first + 1), 0, size_t(4 * (last - first - 1)));
    ClearBits(row + 4 * last, tail);
}

inline int64_t RowBytes(int32_t width) { return (int64_t(width) + 7) >> 3; }

// The changing elements b1 and b2 of the reference row for a0 (-1 before the row) and the colour
// of a0 (whiteBit is the bit value of white in the row's sense).
int64_t FindB1(const uint8_t* ref, int64_t width, int64_t a0, bool black, unsigned whiteBit)
{
    const unsigned own = black ? whiteBit ^ 1u : whiteBit;
    // Position -1 is white: before the row b1 is simply the first pixel of the other colour.
    const int64_t p = a0 < 0 && !black ? 0 : FindBit(ref, width, a0, own);
    return p < width ? FindBit(ref, width, p, own ^ 1u) : width;
}

void FindB1B2(const uint8_t* ref, int64_t width, int64_t a0, bool black, unsigned whiteBit, int64_t& b1,
              int64_t& b2)
{
    b1 = FindB1(ref, width, a0, black, whiteBit);
    b2 = b1 < width ? FindBit(ref, width, b1, black ? whiteBit ^ 1u : whiteBit) : width;
}

// The changing elements of a row: every position whose pixel differs from the one before it
// (position -1 counting as white), in order, then four copies of the width. Even entries start
// black runs, odd entries white ones. whiteBit is the bit value of white in the row's sense.
// The list grows with the changes found, not with the width: a wide row of few changes (which a
// few bits of data can code) keeps a short list.
void FindChanges(const uint8_t* row, int64_t width, unsigned whiteBit, std::vector<int32_t>& out)
{
    if (out.size() < 256) out.resize(256);
    int32_t* c = out.data();
    size_t n = 0;
    const int64_t bytes = RowBytes(int32_t(width));
    uint64_t previous = whiteBit;  // the pixel before the word
    auto word = [&](uint64_t w, int64_t base) {
        w = __builtin_bswap64(w);
        uint64_t d = w ^ (w >> 1 | previous << 63);
        previous = w & 1;
        if (base + 64 > width) d &= ~uint64_t(0) << (base + 64 - width);  // nothing past the row
        if (n + 64 + 4 > out.size()) {
            // Room for this word's changes and the four trailing widths.
            out.resize(std::max(out.size() * 2, n + 64 + 4));
            c = out.data();
        }
        while (d) {
            const int b = __builtin_clzll(d);
            c[n++] = int32_t(base + b);
            d &= ~(uint64_t(1) << (63 - b));
        }
    };
    int64_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, row + i, 8);
        word(w, i * 8);
    }
    if (i < bytes) {
        uint64_t w = 0;
        std::memcpy(&w, row + i, size_t(bytes - i));
        word(w, i * 8);
    }
    for (int k = 0; k < 4; ++k) c[n++] = int32_t(width);
}

// b1 and b2 of a decoded reference row from its changing elements: b1 is the first change
// after a0 (at or after 0 before the row) into the colour opposite a0's, b2 the change after it.
// The changes are listed at the first question (rows coded one-dimensionally never ask); a0
// usually moves right, so each search starts where the previous one ended.
struct TReferenceCursor {
    const uint8_t* Row;
    int64_t Width;
    std::vector<int32_t>& Changes;
    const int32_t* Change = nullptr;
    size_t K = 0;

    void Find(int64_t a0, bool black, int64_t& b1, int64_t& b2)
    {
        if (!Change) {
            FindChanges(Row, Width, 1u, Changes);
            Change = Changes.data();
        }
        while (K > 0 && Change[K - 1] > a0) --K;
        while (Change[K] <= a0) ++K;  // the trailing widths stop it: a0 < width here
        if ((K & 1) != size_t(black)) ++K;
        b1 = Change[K];
        b2 = Change[K + 1];
    }
};

// ---- Two-dimensional mode codes ------------------------------------------------------------------

enum TModeCode {
    mcZeros = 0,
    mcPass = 1,
    mcHorizontal = 2,
    mcVertical = 3,  // 3..9 for offsets -3..3
    mc2DExtension = 10,
    mc1DExtension = 11,
    mcEOL = 12,
};

struct TModeEntry {
    uint8_t Length;
    uint16_t Bits;
};

// Tried in this order; the first whose bits match wins.
constexpr TModeEntry kModeCodes[13] = {
    {12, 0x000}, {4, 0x1}, {3, 0x1}, {7, 0x02}, {6, 0x02}, {3, 0x2},  {1, 0x1},
    {3, 0x3},    {6, 0x3}, {7, 0x03}, {10, 0x0F}, {12, 0x00F}, {12, 0x001},
};

// Entries 1-9 are decided by the first 7 bits: mode << 4 | length per 7-bit pattern, 0 when
// the pattern starts a longer code.
struct TModeFast {
    uint8_t Entry[128] = {};
    constexpr TModeFast()
    {
        for (uint32_t pattern = 0; pattern < 128; ++pattern) {
            for (int i = 1; i <= 9; ++i) {
                const TModeEntry& e = kModeCodes[i];
                if ((pattern >> (7 - e.Length)) == e.Bits) {
                    Entry[pattern] = uint8_t(i << 4 | e.Length);
                    break;
                }
            }
        }
    }
};

constexpr TModeFast kModeFast;

int ReadModeCode(uint32_t w, int& length)
{
    const uint8_t fast = kModeFast.Entry[w >> 25];
    if (fast) {
        length = fast & 15;
        return fast >> 4;
    }
    for (int i = 0; i < 13; ++i) {
        const TModeEntry& e = kModeCodes[i];
        if ((w >> (32 - e.Length)) == e.Bits) {
            length = e.Length;
            return i;
        }
    }
    length = 12;
    return mcZeros;
}

// A run of one colour in a horizontal-mode code: make-up codes and a terminating code. Returns
// -1 when a code other than a run turns up (the mode is then ignored).
int64_t ReadRun(const TFaxTree& tree, const TFaxTable& table, const TBitReader& in, int64_t& pos)
{
    int64_t sum = 0;
    for (;;) {
        if (pos >= in.Bits()) return -1;
        int index, length;
        int32_t run;
        if (!ReadRunCode(tree, table, in, pos, index, length, run) || index >= kEOLIndex) return -1;
        pos += length;
        sum += run;
        if (index < 64) return sum;
    }
}

// ---- Writing bits --------------------------------------------------------------------------------

// Collects codes most significant bit first into whole bytes; the fill order is applied when the
// bytes leave.
struct TBitWriter {
    std::vector<uint8_t>& Out;
    uint64_t Acc = 0;
    int Count = 0;

    void Put(uint32_t bits, int length)
    {
        Acc = (Acc << length) | bits;
        Count += length;
        while (Count >= 8) {
            Count -= 8;
            Out.push_back(uint8_t(Acc >> Count));
        }
        Acc &= (uint64_t(1) << Count) - 1;
    }
    void Put(const TFaxCode& code) { Put(code.Bits, code.Length); }
    void PadToByte()
    {
        if (Count) Put(0, 8 - Count);
    }
};

void PutRun(TBitWriter& w, int64_t run, bool black)
{
    const TFaxTable& t = black ? BlackTable() : WhiteTable();
    while (run >= 64) {
        const int64_t part = run <= 2560 ? run / 64 * 64 : 2560;
        w.Put(t.Code[63 + part / 64]);
        run -= part;
    }
    w.Put(t.Code[run]);
}

// Encoder rows: 1 = black.
void Put1DRow(TBitWriter& w, const uint8_t* row, int64_t width)
{
    int64_t x = 0;
    bool black = false;
    while (x < width) {
        const int64_t next = FindBit(row, width, x, black ? 0u : 1u);
        PutRun(w, next - x, black);
        x = next;
        black = !black;
    }
}

void Put2DRow(TBitWriter& w, const uint8_t* row, const uint8_t* ref, int64_t width)
{
    int64_t a0 = -1;
    bool black = false;
    while (a0 < width) {
        const int64_t a1 = FindBit(row, width, a0, black ? 0u : 1u);
        int64_t b1, b2;
        FindB1B2(ref, width, a0, black, 0u, b1, b2);
        if (b2 < a1) {
            w.Put(1, 4);  // pass
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            const TModeEntry& e = kModeCodes[mcVertical + int(a1 - b1) + 3];
            w.Put(e.Bits, e.Length);
            a0 = a1;
            black = !black;
        } else {
            const int64_t a2 = a1 < width ? FindBit(row, width, a1, black ? 1u : 0u) : width;
            w.Put(1, 3);  // horizontal
            PutRun(w, a1 - std::max<int64_t>(a0, 0), black);
            PutRun(w, a2 - a1, !black);
            a0 = a2;
        }
    }
}

void PutEOL(TBitWriter& w) { w.Put(1, 12); }

// Starts a writer on the carried bits (kept in output bit order).
void LoadCarry(TBitWriter& w, int32_t fillOrder, int32_t carryBits, uint8_t carryByte)
{
    if (carryBits <= 0 || carryBits > 7) return;
    const uint8_t b = fillOrder == 2 ? kReversedBits[carryByte] : carryByte;
    w.Put(uint32_t(b >> (8 - carryBits)), carryBits);
}

// Writes the whole bytes and keeps the rest as the carry.
void Flush(TBitWriter& w, plat::TStream& stream, int32_t fillOrder, bool& failed, int32_t& carryBits,
           uint8_t& carryByte)
{
    if (fillOrder == 2)
        for (uint8_t& b : w.Out) b = kReversedBits[b];
    if (!w.Out.empty()) WriteStreamChecked(stream, failed, w.Out.data(), int64_t(w.Out.size()));
    carryBits = w.Count;
    const uint8_t partial = w.Count ? uint8_t(w.Acc << (8 - w.Count)) : 0;
    carryByte = fillOrder == 2 ? kReversedBits[partial] : partial;
}

// One row buffer per thread, reused across rows.
std::vector<uint8_t>& OutputBuffer()
{
    thread_local std::vector<uint8_t> buffer;
    buffer.clear();
    return buffer;
}

void KeepReference(std::vector<uint8_t>& ref, const uint8_t* row, int32_t width)
{
    const size_t bytes = size_t(FaxRowBufferBytes(width));
    ref.assign(bytes, 0);
    std::memcpy(ref.data(), row, size_t(RowBytes(width)));
}

}  // namespace

void InitFaxCodeTrees()
{
    std::lock_guard<std::mutex> lock(gTreeLock);
    BuildTree(gWhiteTree, WhiteTable());
    BuildTree(gBlackTree, BlackTable());
}

void FreeFaxCodeTrees()
{
    std::lock_guard<std::mutex> lock(gTreeLock);
    gWhiteTree = {};
    gBlackTree = {};
}

int32_t FaxRowBufferBytes(int32_t Width)
{
    return Width <= 0 ? 0 : int32_t((int64_t(Width) + 31) / 32 * 4);
}

int64_t FaxDecodeRow1D(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int32_t FillOrder,
                       int64_t BitPosition, int32_t Width)
{
    if (Width <= 0) return BitPosition;
    std::memset(Row, 0xFF, size_t(RowBytes(Width)));
    if (!Data || DataLength <= 0) return BitPosition;
    const TBitReader in{Data, DataLength, FillOrder == 2};
    const TFaxTable& whiteTable = WhiteTable();
    const TFaxTable& blackTable = BlackTable();
    const int64_t width = Width;
    int64_t x = 0;
    int64_t pos = std::max<int64_t>(BitPosition, 0);
    int64_t rowStart = pos;
    bool black = false;
    bool makeUp = false;
    while (x < width || makeUp) {
        if (pos >= in.Bits()) {
            // the end of the data ends the row like an end-of-line
            if (black) SetBlack(Row, x, width, width);
            break;
        }
        int index, length;
        int32_t run;
        if (!ReadRunCode(black ? gBlackTree : gWhiteTree, black ? blackTable : whiteTable, in, pos, index, length,
                         run)) {
            ++pos;
            rowStart = pos;
            continue;
        }
        const int64_t codeStart = pos;
        pos += length;
        if (run == -3) {
            if (codeStart == rowStart) continue;
            if (black) SetBlack(Row, x, width, width);
            break;
        }
        if (run > 0) {
            if (black) SetBlack(Row, x, x + run, width);
            x = std::min<int64_t>(x + run, width + 1);
        }
        if (index >= 64) {
            makeUp = true;
        } else {
            makeUp = false;
            black = !black;
        }
    }
    return std::min(pos, in.Bits());
}

int64_t FaxDecodeRowMH(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int32_t FillOrder, int32_t Width)
{
    const int64_t end = FaxDecodeRow1D(Row, Data, DataLength, FillOrder, 0, Width);
    return std::min((end + 7) >> 3, std::max<int64_t>(DataLength, 0));
}

int64_t FaxDecodeRow2D(uint8_t* Row, const uint8_t* Data, int64_t DataLength, bool EOLMode, int32_t FillOrder,
                       int64_t BitPosition, uint8_t* ReferenceRow, int32_t Width)
{
    if (Width <= 0) return BitPosition;
    const size_t rowBytes = size_t(RowBytes(Width));
    std::memset(Row, 0xFF, rowBytes);
    if (!Data || DataLength <= 0) {
        std::memcpy(ReferenceRow, Row, rowBytes);
        return BitPosition;
    }
    const TBitReader in{Data, DataLength, FillOrder == 2};
    const int64_t width = Width;
    thread_local std::vector<int32_t> changes;
    TReferenceCursor reference{ReferenceRow, width, changes};
    const int64_t rowStart = std::max<int64_t>(BitPosition, 0);
    int64_t pos = rowStart;
    int64_t a0 = -1;
    bool black = false;
    while (a0 < width && pos < in.Bits()) {
        const int64_t codeStart = pos;
        int length = 0;
        int mode = ReadModeCode(in.Window(pos), length);
        pos += length;
        if (mode == mcZeros && EOLMode) {
            // fill bits: every zero up to and including the next 1 belongs to an end-of-line
            while (pos < in.Bits() && in.Bit(pos) == 0) ++pos;
            if (pos < in.Bits()) ++pos;
            mode = mcEOL;
        }
        int64_t b1 = 0, b2 = 0;
        switch (mode) {
        case mcPass:
            reference.Find(a0, black, b1, b2);
            if (black) SetBlack(Row, a0, b2, width);
            a0 = b2;
            break;
        case mcHorizontal: {
            int64_t p = pos;
            const TFaxTree& firstTree = black ? gBlackTree : gWhiteTree;
            const TFaxTree& secondTree = black ? gWhiteTree : gBlackTree;
            const int64_t run1 = ReadRun(firstTree, black ? BlackTable() : WhiteTable(), in, p);
            const int64_t run2 = run1 < 0 ? -1 : ReadRun(secondTree, black ? WhiteTable() : BlackTable(), in, p);
            pos = p;
            if (run1 < 0 || run2 < 0) break;
            const int64_t start = std::max<int64_t>(a0, 0);
            const int64_t end1 = start + std::min(run1, width - start);
            if (black) SetBlack(Row, start, end1, width);
            const int64_t end2 = end1 + std::min(run2, width - end1);
            if (!black) SetBlack(Row, end1, end2, width);
            a0 = end2;
            break;
        }
        case mcVertical:
        case mcVertical + 1:
        case mcVertical + 2:
        case mcVertical + 3:
        case mcVertical + 4:
        case mcVertical + 5:
        case mcVertical + 6: {
            reference.Find(a0, black, b1, b2);
            const int64_t a1 = std::max<int64_t>(b1 + (mode - mcVertical - 3), 0);
            if (black) SetBlack(Row, a0, a1, width);
            a0 = a1;
            black = !black;
            break;
        }
        case mc2DExtension:
        case mc1DExtension: {
            // Uncompressed mode: n zeros and a 1 stand for n white pixels and one black (n < 5),
            // six bits for five whites; seven to eleven bits exit after n - 6 whites, the next bit
            // giving the colour that follows.
            bool inUncompressed = true;
            if (a0 < 0) a0 = 0;
            while (inUncompressed && a0 < width && pos < in.Bits()) {
                int zeros = 0;
                while (zeros < 11 && pos < in.Bits() && in.Bit(pos) == 0) {
                    ++zeros;
                    ++pos;
                }
                if (pos >= in.Bits() || zeros >= 11) break;
                ++pos;  // the 1
                const int bits = zeros + 1;
                if (bits <= 5) {
                    a0 += zeros;
                    SetBlack(Row, a0, a0 + 1, width);
                    a0 += 1;
                } else if (bits == 6) {
                    a0 += 5;
                } else {
                    a0 += bits - 7;
                    black = in.Bit(pos) == 1;
                    ++pos;
                    inUncompressed = false;
                }
            }
            a0 = std::min(a0, width);
            break;
        }
        case mcEOL:
            if (codeStart == rowStart) {
                const unsigned tag = in.Bit(pos);
                ++pos;
                if (tag == 1) {
                    pos = FaxDecodeRow1D(Row, Data, DataLength, FillOrder, pos, Width);
                    std::memcpy(ReferenceRow, Row, rowBytes);
                    return pos;
                }
                break;
            }
            // an end-of-line inside a row ends it; the next row starts on it
            if (black) SetBlack(Row, a0, width, width);
            pos = codeStart;
            a0 = width;
            break;
        default:
            break;  // twelve zeros without end-of-line handling: nothing decoded
        }
    }
    std::memcpy(ReferenceRow, Row, rowBytes);
    return std::min(pos, in.Bits());
}

void FaxEncodeRowMH(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed)
{
    if (!Row || Width <= 0) return;
    TBitWriter w{OutputBuffer()};
    Put1DRow(w, Row, Width);
    w.PadToByte();
    int32_t carryBits = 0;
    uint8_t carryByte = 0;
    Flush(w, Stream, FillOrder, Failed, carryBits, carryByte);
}

void FaxEncodeRowG31D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed,
                      int32_t& CarryBits, uint8_t& CarryByte)
{
    TBitWriter w{OutputBuffer()};
    LoadCarry(w, FillOrder, CarryBits, CarryByte);
    if (!Row || Width <= 0) {
        w.PadToByte();
    } else {
        // TIFF readers look for an end-of-line before every Group 3 row
        PutEOL(w);
        Put1DRow(w, Row, Width);
    }
    Flush(w, Stream, FillOrder, Failed, CarryBits, CarryByte);
}

void FaxEncodeRowG32D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed,
                      std::vector<uint8_t>& ReferenceRow, int32_t& CarryBits, uint8_t& CarryByte)
{
    TBitWriter w{OutputBuffer()};
    LoadCarry(w, FillOrder, CarryBits, CarryByte);
    if (!Row) {
        PutEOL(w);
        w.PadToByte();
        ReferenceRow = {};
    } else if (Width > 0) {
        PutEOL(w);
        if (ReferenceRow.size() < size_t(RowBytes(Width))) {
            w.Put(1, 1);
            Put1DRow(w, Row, Width);
        } else {
            w.Put(0, 1);
            Put2DRow(w, Row, ReferenceRow.data(), Width);
        }
        KeepReference(ReferenceRow, Row, Width);
    }
    Flush(w, Stream, FillOrder, Failed, CarryBits, CarryByte);
}

void FaxEncodeRowG4(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder, bool& Failed,
                    std::vector<uint8_t>& ReferenceRow, int32_t& CarryBits, uint8_t& CarryByte)
{
    TBitWriter w{OutputBuffer()};
    LoadCarry(w, FillOrder, CarryBits, CarryByte);
    if (!Row) {
        PutEOL(w);
        PutEOL(w);
        w.PadToByte();
        ReferenceRow = {};
    } else if (Width > 0) {
        if (ReferenceRow.size() < size_t(RowBytes(Width))) ReferenceRow.assign(size_t(FaxRowBufferBytes(Width)), 0);
        Put2DRow(w, Row, ReferenceRow.data(), Width);
        KeepReference(ReferenceRow, Row, Width);
    }
    Flush(w, Stream, FillOrder, Failed, CarryBits, CarryByte);
}

}  // namespace imaging
