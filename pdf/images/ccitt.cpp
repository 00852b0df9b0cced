/*
 * Decodes CCITT fax data (Group 3 one- and two-dimensional, and Group 4) into packed rows of one
 * bit per pixel, most significant bit first, with black as 1. Each public decode wraps bytes in
 * memory or a TCodecInput in a BitReader and calls Run. Run checks the sizes, makes a Decoder for
 * the call and lets DecodeRows drive Row1D, Row2D and ReadEOLAndTag row by row. Codes are looked
 * up in tables built once from the bit strings below. Errors are thrown as DecodeError and end up
 * as the message in FLastError, which is empty on success. StartDecodes decodes only the first
 * row, within a bounded window.
 */
#include "pdf/images/ccitt.h"

#include "pdf/core/filter_source.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pdf {

namespace {

// ---- Code tables (ITU-T T.4, tables 1-3 and the extended make-up codes of T.6) ---------------

struct CodeDef {
    // bits is the code as a string of '0' and '1' characters, first bit first; run is the run
    // length it stands for.
    const char* bits;
    int16_t run;
};

const CodeDef kWhiteTerminating[] = {
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5},
    {"1110", 6}, {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11},
    {"001000", 12}, {"000011", 13}, {"110100", 14}, {"110101", 15}, {"101010", 16},
    {"101011", 17}, {"0100111", 18}, {"0001100", 19}, {"0001000", 20}, {"0010111", 21},
    {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25}, {"0010011", 26},
    {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36},
    {"00010110", 37}, {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41},
    {"00101011", 42}, {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46},
    {"00001010", 47}, {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51},
    {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55}, {"01011001", 56},
    {"01011010", 57}, {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61},
    {"00110011", 62}, {"00110100", 63},
};

// Make-up codes add multiples of 64 to a run, and more codes follow until a terminating one.
const CodeDef kWhiteMakeUp[] = {
    {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256}, {"00110110", 320},
    {"00110111", 384}, {"01100100", 448}, {"01100101", 512}, {"01101000", 576},
    {"01100111", 640}, {"011001100", 704}, {"011001101", 768}, {"011010010", 832},
    {"011010011", 896}, {"011010100", 960}, {"011010101", 1024}, {"011010110", 1088},
    {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664}, {"010011011", 1728},
};

const CodeDef kBlackTerminating[] = {
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5}, {"0010", 6},
    {"00011", 7}, {"000101", 8}, {"000100", 9}, {"0000100", 10}, {"0000101", 11},
    {"0000111", 12}, {"00000100", 13}, {"00000111", 14}, {"000011000", 15},
    {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18}, {"00001100111", 19},
    {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22}, {"00000101000", 23},
    {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26}, {"000011001011", 27},
    {"000011001100", 28}, {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31},
    {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35},
    {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39},
    {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47},
    {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51},
    {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54}, {"000000100111", 55},
    {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
};

const CodeDef kBlackMakeUp[] = {
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448},
    {"0000001101100", 512}, {"0000001101101", 576}, {"0000001001010", 640},
    {"0000001001011", 704}, {"0000001001100", 768}, {"0000001001101", 832},
    {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216},
    {"0000001010010", 1280}, {"0000001010011", 1344}, {"0000001010100", 1408},
    {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600},
    {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Shared by both colours.
const CodeDef kExtendedMakeUp[] = {
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920}, {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176},
    {"000000010110", 2240}, {"000000010111", 2304}, {"000000011100", 2368},
    {"000000011101", 2432}, {"000000011110", 2496}, {"000000011111", 2560},
};

// kInvalid is the value of every table slot that no code reaches, so unknown bit patterns decode
// as errors.
enum CodeKind : uint8_t { kInvalid = 0, kTerminating = 1, kMakeUp = 2, kEOL = 3 };

struct RunEntry {
    // len is the code length in bits; it is used to consume exactly that code once its slot is
    // found.
    uint8_t len = 0;
    uint8_t kind = kInvalid;
    int16_t run = 0;
};

constexpr int kPeekBits = 13;  // longest run code (black make-up) is 13 bits

struct RunTable {
    // The table is indexed by the next 13 bits, and each code owns every slot whose top bits equal
    // it.
    RunEntry e[1 << kPeekBits];
};

// A code of len bits fills 2^(13 - len) consecutive slots, one for each value of the bits that
// follow it. For example, a 4-bit code fills 512 slots starting at code << 9.
void AddCode(RunTable& t, const char* bits, int16_t run, CodeKind kind)
{
    int len = static_cast<int>(std::strlen(bits));
    uint32_t code = 0;
    for (int i = 0; i < len; ++i) code = (code << 1) | static_cast<uint32_t>(bits[i] - '0');
    uint32_t first = code << (kPeekBits - len);
    uint32_t count = 1u << (kPeekBits - len);
    for (uint32_t i = 0; i < count; ++i) {
        RunEntry& r = t.e[first + i];
        r.len = static_cast<uint8_t>(len);
        r.kind = kind;
        r.run = run;
    }
}

// Terminating codes, the colour's make-up codes, the shared extended make-up codes and the 12-bit
// EOL all go into one table, so a single lookup tells which kind the next code is.
RunTable BuildTable(bool white)
{
    RunTable t;
    if (white) {
        for (const auto& c : kWhiteTerminating) AddCode(t, c.bits, c.run, kTerminating);
        for (const auto& c : kWhiteMakeUp) AddCode(t, c.bits, c.run, kMakeUp);
    } else {
        for (const auto& c : kBlackTerminating) AddCode(t, c.bits, c.run, kTerminating);
        for (const auto& c : kBlackMakeUp) AddCode(t, c.bits, c.run, kMakeUp);
    }
    for (const auto& c : kExtendedMakeUp) AddCode(t, c.bits, c.run, kMakeUp);
    AddCode(t, "000000000001", 0, kEOL);
    return t;
}

// Built on first use and kept for the rest of the program; a static local is initialised only
// once, even with several threads.
const RunTable& WhiteTable()
{
    static const RunTable t = BuildTable(true);
    return t;
}

const RunTable& BlackTable()
{
    static const RunTable t = BuildTable(false);
    return t;
}

// Two-dimensional mode codes, looked up on 7 bits.
enum ModeKind : uint8_t { mInvalid, mPass, mHorizontal, mVertical, mExtension };

struct ModeEntry {
    uint8_t len = 0;
    uint8_t kind = mInvalid;
    int8_t offset = 0;
};

struct ModeTable {
    ModeEntry e[128];
};

// Same layout on 7 bits: a code of len bits fills 2^(7 - len) slots. The only slot left empty is
// the one for seven zero bits.
ModeTable BuildModeTable()
{
    ModeTable t;
    struct Def { const char* bits; ModeKind kind; int8_t offset; } defs[] = {
        {"1", mVertical, 0}, {"011", mVertical, 1}, {"000011", mVertical, 2},
        {"0000011", mVertical, 3}, {"010", mVertical, -1}, {"000010", mVertical, -2},
        {"0000010", mVertical, -3}, {"0001", mPass, 0}, {"001", mHorizontal, 0},
        {"0000001", mExtension, 0},
    };
    for (const auto& d : defs) {
        int len = static_cast<int>(std::strlen(d.bits));
        uint32_t code = 0;
        for (int i = 0; i < len; ++i) code = (code << 1) | static_cast<uint32_t>(d.bits[i] - '0');
        uint32_t first = code << (7 - len);
        for (uint32_t i = 0; i < (1u << (7 - len)); ++i) {
            t.e[first + i] = ModeEntry{static_cast<uint8_t>(len), static_cast<uint8_t>(d.kind), d.offset};
        }
    }
    return t;
}

const ModeTable& Modes()
{
    static const ModeTable t = BuildModeTable();
    return t;
}

// ---- Errors --------------------------------------------------------------------------------

struct DecodeError {
    const char* message;
};

const char* const kInvalidCode = "Invalid code encountered.";
const char* const kEOLInWhite = "EOL code word encountered in White run.";
const char* const kEOLInBlack = "EOL code word encountered in Black run.";
const char* const kEOLNotFound = "EOL not found";
const char* const kFirstLine1D = "First scanline must be 1D encoded.";
const char* const kInvalid2DG3 = "Invalid code encountered while decoding 2D group 3 compressed data.";
const char* const kInvalid2DG4 = "Invalid code encountered while decoding 2D group 4 compressed data.";
const char* const kTooManyChanges = "Too many changing elements in a row.";
const char* const kBadArguments = "Invalid image size.";
const char* const kStartTooLong = "The first row does not end within the data read for it.";
const char* const kStartCutShort = "The first row holds no coded data.";

// ---- Bit reader: most significant bit first; bytes past the end read as 0 ----------------------

// Reads bytes in memory, or a TCodecInput as far as the bits read reach: when a read runs past
// the bytes made so far, the input makes more. The input is seen through its first limit bytes.
class BitReader {
public:
    // In memory mode FInput stays null, and bytes past size read as 0.
    BitReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    // Starts from whatever the input has already made.
    explicit BitReader(TCodecInput& input, size_t limit = SIZE_MAX) : FInput(&input), FLimit(limit)
    {
        Made();
    }

    // The next n (1..24) bits, without consuming them.
    uint32_t Peek(int n)
    {
        // A 32-bit window from the current byte, shifted by the bit offset within it (at most 7),
        // still holds 25 valid bits, which is why n may be up to 24. Example: at bit 13 the window
        // starts at byte 1 and is shifted left by 5.
        size_t byte = static_cast<size_t>(FPos >> 3);
        uint32_t window;
        if (byte + 4 <= FSize) {
            window = (uint32_t(FData[byte]) << 24) | (uint32_t(FData[byte + 1]) << 16) |
                     (uint32_t(FData[byte + 2]) << 8) | uint32_t(FData[byte + 3]);
        } else {
            window = PeekNearEnd(byte);
        }
        window <<= (FPos & 7);
        return window >> (32 - n);
    }
    void Skip(int n) { FPos += static_cast<uint64_t>(n); }
    uint32_t Read(int n)
    {
        uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    bool AtEnd()
    {
        // In stream mode, the end is reported only after asking the input for one more byte and
        // still finding none.
        if (FPos < static_cast<uint64_t>(FSize) * 8) return false;
        if (!FInput) return true;
        Pull(static_cast<size_t>(FPos >> 3) + 1);
        return FPos >= static_cast<uint64_t>(FSize) * 8;
    }
    // Rounds up, so bit 13 becomes 16, and an aligned position stays where it is.
    void AlignToByte() { FPos = (FPos + 7) & ~uint64_t(7); }
    bool ByteAligned() const { return (FPos & 7) == 0; }
    uint64_t BitPosition() const { return FPos; }

private:
    // The four bytes from byte on, once the input has made them or ended.
    uint32_t PeekNearEnd(size_t byte)
    {
        if (FInput) Pull(byte + 4);
        uint32_t window = 0;
        for (size_t i = 0; i < 4; ++i) {
            window <<= 8;
            if (byte + i < FSize) window |= FData[byte + i];
        }
        return window;
    }

    // Has the input make bytes until need are there (as far as the limit); once it can make no
    // more, the reader reads what there is as bytes in memory.
    void Pull(size_t need)
    {
        // The request is capped by the limit, so bytes past it are never asked for.
        FInput->Ensure(std::min(need, FLimit));
        Made();
    }

    void Made()
    {
        // The pointer and size are taken afresh after every Ensure. Once the input is complete or
        // the limit is reached, FInput is dropped and the reader works only from FData and FSize.
        FData = FInput->Bytes();
        FSize = std::min(FInput->Size(), FLimit);
        if (FInput->Complete() || FSize >= FLimit) FInput = nullptr;
    }

    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    uint64_t FPos = 0;
    TCodecInput* FInput = nullptr;
    size_t FLimit = SIZE_MAX;
};

// ---- The decoding state of one call -----------------------------------------------------------

class Decoder {
public:
    // The reader is copied into FIn, so the caller's BitReader does not move. The stride is the
    // column count rounded up to whole bytes; for example, 10 columns give 2 bytes.
    Decoder(int32_t columns, bool byteAligned, const BitReader& input, TCCITTByteArray& output)
        : FColumns(columns), FByteAligned(byteAligned),
          FIn(input), FOut(output.data()),
          FStride((static_cast<size_t>(columns) + 7) / 8)
    {
        // A line has at most columns + 2 changing elements; three more slots hold the sentinels
        // that end every reference-line search (b1 may be the second, b2 the third).
        size_t capacity = static_cast<size_t>(columns) + 5;
        // Both lines start filled with columns, so unused slots already read as the row end.
        FRef.assign(capacity, columns);
        FCur.assign(capacity, columns);
        // The reference line above the first row is all white.
        FRefCount = 0;
    }

    enum class RowEnd { Complete, EOLInWhite };

    // One-dimensionally coded row into output row `row`.
    RowEnd Row1D(int32_t row)
    {
        uint8_t* line = FOut + static_cast<size_t>(row) * FStride;
        FCurCount = 0;
        int32_t x = 0;
        RowEnd result = RowEnd::Complete;
        // Runs alternate, white first. The end of every white run (0 when the row starts black)
        // and of every black run is recorded, so even indices are where black starts and odd ones
        // where white resumes.
        for (;;) {
            // White run.
            int64_t run = 0;
            for (;;) {
                const RunEntry& e = WhiteTable().e[FIn.Peek(kPeekBits)];
                if (e.kind == kInvalid) throw DecodeError{kInvalidCode};
                // The EOL is not consumed, and DecodeRows decides whether an EOL in a white run is
                // an error.
                if (e.kind == kEOL) {
                    result = RowEnd::EOLInWhite;
                    break;
                }
                FIn.Skip(e.len);
                run += e.run;
                if (e.kind == kTerminating) break;
            }
            if (result == RowEnd::EOLInWhite) break;
            // A run reaching past the row end is clipped at columns.
            x = static_cast<int32_t>(std::min<int64_t>(x + run, FColumns));
            Record(x);
            if (x >= FColumns) break;
            // Black run.
            bool eol = false;
            for (;;) {
                const RunEntry& e = BlackTable().e[FIn.Peek(kPeekBits)];
                if (e.kind == kInvalid) throw DecodeError{kInvalidCode};
                if (e.kind == kEOL) {
                    eol = true;  // the row ends early; the EOL is left for the next row
                    break;
                }
                FIn.Skip(e.len);
                int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + e.run, FColumns));
                FillBlack(line, x, end);
                x = end;
                if (e.kind == kTerminating) break;
            }
            Record(x);
            if (eol || x >= FColumns) break;
        }
        // A final columns entry closes the line for use as the next row's reference; it may repeat
        // the last recorded value.
        Record(FColumns);
        // Only a row that reached its last column without an EOL is followed by byte alignment.
        if (result == RowEnd::Complete && x >= FColumns && FByteAligned) FIn.AlignToByte();
        SwapLines();
        return result;
    }

    // Two-dimensionally coded row (modified READ; Group 4 when g4).
    void Row2D(int32_t row, bool g4)
    {
        uint8_t* line = FOut + static_cast<size_t>(row) * FStride;
        FCurCount = 0;
        PrepareReference();
        // a0 starts at -1, before the first pixel, and the row starts white.
        int32_t a0 = -1;
        bool black = false;
        size_t lastIndex = 0;
        while (a0 < FColumns) {
            // b1: the first changing element of the reference line right of a0 with the colour
            // opposite to the current one (even indices start black runs); b2 the next.
            size_t i = lastIndex > 0 ? lastIndex - 1 : 0;
            if ((i & 1) != (black ? 1u : 0u)) i = i > 0 ? i - 1 : i + 1;
            while (i < FRefCount + 2 && FRef[i] <= a0) i += 2;
            // When the search runs past the recorded elements, b1 and b2 both become columns,
            // taken from the sentinels.
            if (i >= FRefCount + 2) i = FRefCount + (black ? 1 : 0);  // sentinels
            lastIndex = i;
            int32_t b1 = FRef[i];
            int32_t b2 = FRef[i + 1];

            const ModeEntry& m = Modes().e[FIn.Peek(7)];
            switch (m.kind) {
            // Pass mode moves a0 to b2 and keeps the colour; no changing element is recorded.
            case mPass:
                FIn.Skip(m.len);
                if (black) FillBlack(line, a0, b2);
                a0 = b2;
                break;
            case mHorizontal: {
                FIn.Skip(m.len);
                int32_t start = std::max(a0, 0);
                // The first run has the current colour and the second the other; only the black
                // one is filled, and the colour stays the same after a2. Example: white at a0 = 4
                // with runs 3 and 2 gives a1 = 7, a2 = 9, and black pixels 7 and 8.
                int64_t r1 = ReadRun(!black);
                int64_t r2 = ReadRun(black);
                int32_t a1 = static_cast<int32_t>(std::min<int64_t>(start + r1, FColumns));
                int32_t a2 = static_cast<int32_t>(std::min<int64_t>(a1 + r2, FColumns));
                if (black) FillBlack(line, start, a1);
                else FillBlack(line, a1, a2);
                Record(a1);
                Record(a2);
                a0 = a2;
                break;
            }
            case mVertical: {
                FIn.Skip(m.len);
                // a1 is b1 moved by -3..3; for example, b1 = 10 with offset -2 gives a1 = 8. An a1
                // left of a0 is an error, one past the row end is clipped, and the colour flips.
                int32_t a1 = b1 + m.offset;
                if (a1 < 0 || a1 < a0) throw DecodeError{g4 ? kInvalid2DG4 : kInvalid2DG3};
                if (a1 > FColumns) a1 = FColumns;
                if (black) FillBlack(line, a0, a1);
                Record(a1);
                a0 = a1;
                black = !black;
                break;
            }
            case mExtension:
                if (!g4) throw DecodeError{kInvalid2DG3};
                FIn.Skip(7);
                // After the 7-bit extension code, the next 3 bits must be 111 for uncompressed
                // mode.
                if (FIn.Read(3) != 7) throw DecodeError{kInvalid2DG4};
                Uncompressed(line, a0, black);
                break;
            default:
                if (!g4) throw DecodeError{kInvalid2DG3};
                a0 = FColumns;  // anything else (seven zero bits) ends the row
                FCutShort = true;
                break;
            }
        }
        Record(FColumns);
        SwapLines();
    }

    // Searches for the next EOL (skipping anything before it), consumes it and returns its tag bit.
    uint32_t ReadEOLAndTag()
    {
        // Bits are skipped until the next 12 are eleven zeros followed by a one.
        while (!FIn.AtEnd()) {
            const uint32_t w = FIn.Peek(12);
            if (w == 1) {
                FIn.Skip(12);
                return FIn.Read(1);
            }
            if (w != 0) {
                // No EOL starts at or before the first 1 bit of the window: that bit would fall
                // within its eleven zeros.
                FIn.Skip(std::countl_zero(w) - 20 + 1);
            } else {
                // Zero fill: the next EOL ends on the next 1 bit. Up to the first 1 of the next
                // 24 bits (or past the first 13 when they are all zeros) no EOL starts.
                const uint32_t v = FIn.Peek(24);
                // With zeros 0 bits before the first 1 of v, skipping zeros - 11 leaves eleven
                // zeros and then that 1 in the next 12 bits; a 1 at bit 15 of v gives a skip of 4.
                // Because w was zero, zeros is at least 12, so every step skips at least one bit.
                FIn.Skip(v == 0 ? 13 : std::countl_zero(v) - 8 - 11);
            }
        }
        // Running out of data without finding an EOL is an error.
        throw DecodeError{kEOLNotFound};
    }

    // Whether a Group 4 row ended on seven zero bits instead of reaching the row end.
    bool CutShort() const { return FCutShort; }

    BitReader& In() { return FIn; }
    void AlignIfByteAligned()
    {
        if (FByteAligned) FIn.AlignToByte();
    }

private:
    // A run of the given colour, with its make-up codes; EOLs inside a horizontal mode are errors.
    int64_t ReadRun(bool white)
    {
        const RunTable& t = white ? WhiteTable() : BlackTable();
        int64_t run = 0;
        for (;;) {
            const RunEntry& e = t.e[FIn.Peek(kPeekBits)];
            if (e.kind == kInvalid) throw DecodeError{kInvalidCode};
            if (e.kind == kEOL) throw DecodeError{white ? kEOLInWhite : kEOLInBlack};
            FIn.Skip(e.len);
            run += e.run;
            if (run > FColumns) run = FColumns;  // clipped at the row end anyway
            if (e.kind == kTerminating) return run;
        }
    }

    // Uncompressed mode (T.6 section 2.2.6 / T.4 4.2.1.3.3): pixel patterns until an exit code,
    // which gives the colour of the next run in its tag bit.
    void Uncompressed(uint8_t* line, int32_t& a0, bool& black)
    {
        // pos starts at a0, raised to 0 when the row has just begun.
        int32_t pos = std::max(a0, 0);
        // emit clips at the row end and records a changing element whenever the pixel colour
        // differs from the current one, which keeps the change list in step with the pixels.
        auto emit = [&](bool pixelBlack, int32_t count) {
            for (int32_t k = 0; k < count && pos < FColumns; ++k) {
                if (pixelBlack != black) {
                    Record(pos);
                    black = pixelBlack;
                }
                if (pixelBlack) FillBlack(line, pos, pos + 1);
                ++pos;
            }
        };
        for (;;) {
            int zeros = 0;
            // Counts up to 11 zeros before a 1. With 0-4 zeros, that many white pixels are
            // followed by one black; 5 zeros give five white pixels. With 6-10 zeros the pattern
            // is an exit code: zeros - 6 white pixels, then a tag bit for the colour after the
            // exit. Eleven zeros are an error.
            while (zeros < 11 && FIn.Peek(1) == 0) {
                FIn.Skip(1);
                ++zeros;
            }
            if (zeros >= 11) throw DecodeError{kInvalid2DG4};
            FIn.Skip(1);  // the terminating 1
            if (zeros <= 4) {
                emit(false, zeros);
                emit(true, 1);
            } else if (zeros == 5) {
                emit(false, 5);
            } else {
                emit(false, zeros - 6);
                bool nextBlack = FIn.Read(1) != 0;
                if (nextBlack != black) {
                    Record(pos);
                    black = nextBlack;
                }
                a0 = pos;
                return;
            }
            // A pattern that fills the row ends uncompressed mode without an exit code.
            if (pos >= FColumns) {
                a0 = FColumns;
                return;
            }
        }
    }

    void Record(int32_t x)
    {
        // The limit of columns + 2 keeps the three slots after it free for the sentinels that
        // PrepareReference writes.
        if (FCurCount >= static_cast<size_t>(FColumns) + 2) throw DecodeError{kTooManyChanges};
        FCur[FCurCount++] = x;
    }

    // Fills the sentinels after the reference line's elements.
    void PrepareReference()
    {
        FRef[FRefCount] = FColumns;
        FRef[FRefCount + 1] = FColumns;
        FRef[FRefCount + 2] = FColumns;
    }

    void SwapLines()
    {
        // Swapping the vectors reuses both buffers: the decoded line becomes the reference, and
        // the old reference is overwritten by the next row.
        std::swap(FRef, FCur);
        FRefCount = FCurCount;
        PrepareReference();  // FRefCount <= columns + 2, so the sentinel slots always exist
    }

    // Sets, and never clears, the bits of pixels from .. to - 1, so white pixels keep whatever
    // output held before. Example: 3 .. 10 ORs 0x1F into byte 0 and 0xC0 into byte 1.
    void FillBlack(uint8_t* line, int32_t from, int32_t to)
    {
        if (from < 0) from = 0;
        if (to > FColumns) to = FColumns;
        if (to <= from) return;
        int32_t firstByte = from >> 3, lastByte = (to - 1) >> 3;
        uint8_t firstMask = static_cast<uint8_t>(0xFF >> (from & 7));
        uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
        if (firstByte == lastByte) {
            line[firstByte] |= firstMask & lastMask;
            return;
        }
        line[firstByte] |= firstMask;
        if (lastByte - firstByte > 1) std::memset(line + firstByte + 1, 0xFF, static_cast<size_t>(lastByte - firstByte - 1));
        line[lastByte] |= lastMask;
    }

    int32_t FColumns;
    bool FByteAligned;
    BitReader FIn;
    uint8_t* FOut;
    size_t FStride;
    TCCITTIntegerArray FRef, FCur;
    size_t FRefCount = 0, FCurCount = 0;
    bool FCutShort = false;
};

enum class Mode { G3_1D, G3_2D, G4 };

// Decodes rows 0 .. rows - 1; throws DecodeError.
void DecodeRows(Mode mode, Decoder& d, int32_t rows)
{
    switch (mode) {
    case Mode::G3_1D:
        for (int32_t r = 0; r < rows; ++r) {
            // An EOL before a row is consumed when present, including one left by a black run that
            // ended the previous row early.
            if (d.In().Peek(12) == 1) d.In().Skip(12);
            // Here a white-run EOL fails the decoding; the Group 3 two-dimensional loop below
            // ignores that result.
            if (d.Row1D(r) == Decoder::RowEnd::EOLInWhite) throw DecodeError{kEOLInWhite};
        }
        break;
    case Mode::G3_2D:
        for (int32_t r = 0; r < rows; ++r) {
            // Every row follows an EOL and a tag bit: 1 for a one-dimensional row, 0 for a
            // two-dimensional one.
            uint32_t tag = d.ReadEOLAndTag();
            if (r == 0 && tag == 0) throw DecodeError{kFirstLine1D};
            if (tag == 1) d.Row1D(r);
            else d.Row2D(r, false);
        }
        break;
    case Mode::G4:
        for (int32_t r = 0; r < rows; ++r) {
            // Group 4 has no EOLs, and every row is coded two-dimensionally against the previous
            // one.
            d.Row2D(r, true);
            d.AlignIfByteAligned();
        }
        break;
    }
}

bool SizesValid(int32_t columns, int32_t rows, const TCCITTByteArray& output)
{
    // The product is formed in 64 bits; for example, 10 columns and 5 rows need 10 bytes.
    return columns >= 1 && columns <= TZRLCCITTDecoder::MaxColumns && rows >= 0 &&
           output.size() >= static_cast<uint64_t>(rows) * ((static_cast<uint64_t>(columns) + 7) / 8);
}

// Decodes all rows into output; returns "" or the error message.
const char* Run(Mode mode, int32_t columns, bool byteAligned, int32_t rows, TCCITTByteArray& output,
                const BitReader& input, uint64_t* bitsUsed)
{
    if (!SizesValid(columns, rows, output)) return kBadArguments;
    try {
        Decoder d(columns, byteAligned, input, output);
        DecodeRows(mode, d, rows);
        // bitsUsed is written only after every row has decoded.
        if (bitsUsed) *bitsUsed = d.In().BitPosition();
    } catch (const DecodeError& e) {
        return e.message;
    } catch (const std::bad_alloc&) {
        return kBadArguments;
    }
    return "";
}

}  // namespace

TZRLCCITTDecoder::TZRLCCITTDecoder(int32_t columns, bool byteAligned, int32_t rows)
    : FColumns(columns), FRows(rows), FByteAligned(byteAligned)
{
}

bool TZRLCCITTDecoder::Decode1D(TCCITTByteArray& output, const TCCITTByteArray& input)
{
    // The Group 3 decoders leave any rows decoded before an error in output.
    FLastError = Run(Mode::G3_1D, FColumns, FByteAligned, FRows, output, BitReader(input.data(), input.size()), nullptr);
    return *FLastError == 0;
}

bool TZRLCCITTDecoder::Decode2D(TCCITTByteArray& output, const TCCITTByteArray& input)
{
    FLastError = Run(Mode::G3_2D, FColumns, FByteAligned, FRows, output, BitReader(input.data(), input.size()), nullptr);
    return *FLastError == 0;
}

bool TZRLCCITTDecoder::DecodeG4(TCCITTByteArray& output, const TCCITTByteArray& input)
{
    FLastError = Run(Mode::G4, FColumns, FByteAligned, FRows, output, BitReader(input.data(), input.size()), nullptr);
    // On failure the whole output is zeroed, rows already decoded included.
    if (*FLastError != 0) std::fill(output.begin(), output.end(), uint8_t(0));
    return *FLastError == 0;
}

bool TZRLCCITTDecoder::DecodeG4(TCCITTByteArray& output, const uint8_t* input, size_t size,
                                uint64_t& bitsUsed)
{
    // bitsUsed stays 0 when decoding fails.
    bitsUsed = 0;
    FLastError = Run(Mode::G4, FColumns, FByteAligned, FRows, output, BitReader(input, size), &bitsUsed);
    if (*FLastError != 0) std::fill(output.begin(), output.end(), uint8_t(0));
    return *FLastError == 0;
}

bool TZRLCCITTDecoder::Decode1D(TCCITTByteArray& output, TCodecInput& input)
{
    // The input is read as far as decoding needs, with no limit.
    FLastError = Run(Mode::G3_1D, FColumns, FByteAligned, FRows, output, BitReader(input), nullptr);
    return *FLastError == 0;
}

bool TZRLCCITTDecoder::Decode2D(TCCITTByteArray& output, TCodecInput& input)
{
    FLastError = Run(Mode::G3_2D, FColumns, FByteAligned, FRows, output, BitReader(input), nullptr);
    return *FLastError == 0;
}

bool TZRLCCITTDecoder::DecodeG4(TCCITTByteArray& output, TCodecInput& input)
{
    FLastError = Run(Mode::G4, FColumns, FByteAligned, FRows, output, BitReader(input), nullptr);
    if (*FLastError != 0) std::fill(output.begin(), output.end(), uint8_t(0));
    return *FLastError == 0;
}

bool TZRLCCITTDecoder::StartDecodes(int32_t k, TCodecInput& input)
{
    // Cleared first, so a success leaves no earlier message behind.
    FLastError = "";
    if (FColumns < 1 || FColumns > MaxColumns || FRows < 0) {
        FLastError = kBadArguments;
        return false;
    }
    // With no rows, nothing is read and the start counts as good.
    if (FRows == 0) return true;
    // A row of c columns has at most c + 2 changes, each coded in well under 16 bits; the slack
    // covers fill bits, EOLs and make-up codes.
    const size_t window = StartWindowSlack + 2 * static_cast<size_t>(FColumns);
    // A k below 0 selects Group 4, 0 selects Group 3 one-dimensional, and above 0 selects Group 3
    // two-dimensional.
    const Mode mode = k < 0 ? Mode::G4 : k == 0 ? Mode::G3_1D : Mode::G3_2D;
    try {
        // The single row is decoded into this scratch buffer.
        TCCITTByteArray row((static_cast<size_t>(FColumns) + 7) / 8, 0);
        // The reader sees at most window bytes, and bits past them read as 0, so a row needing
        // more data shows up as a bit position beyond window * 8.
        Decoder d(FColumns, FByteAligned, BitReader(input, window), row);
        DecodeRows(mode, d, 1);
        // Example: 100 columns give a window of StartWindowSlack + 200 bytes. A first row ending
        // past that many bytes gives kStartTooLong, and a Group 4 row that ended on seven zero
        // bits gives kStartCutShort.
        if (d.In().BitPosition() > static_cast<uint64_t>(window) * 8) FLastError = kStartTooLong;
        else if (d.CutShort()) FLastError = kStartCutShort;
    } catch (const DecodeError& e) {
        FLastError = e.message;
    } catch (const std::bad_alloc&) {
        FLastError = kBadArguments;
    }
    return *FLastError == 0;
}

}  // namespace pdf
