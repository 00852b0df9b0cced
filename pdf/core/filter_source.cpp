#include "pdf/core/filter_source.h"

#include "pdf/core/limits.h"
#include "pdf/core/predictor_rows.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

namespace pdf {

namespace {

constexpr size_t InputChunk = size_t(64) << 10;

size_t ClampLimit(int64_t limit)
{
    return limit <= 0 ? 0 : static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(limit), SIZE_MAX / 2));
}

// Byte-wise reading of an upstream source through a buffer of its own.
class TInput {
public:
    explicit TInput(TFilterSourcePtr source) : FSource(std::move(source)) {}
    // The next byte, or -1 at the end of the data.
    int Get()
    {
        if (FPos == FLen && !Fill())
            return -1;
        return FData[FPos++];
    }
    // Copies up to n bytes; fewer only at the end of the data.
    size_t Read(uint8_t* dst, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            if (FPos == FLen) {
                // Large reads go straight to the upstream source.
                if (n - got >= InputChunk && !FEnded) {
                    const size_t want = n - got;
                    const size_t k = FSource->Read(dst + got, want);
                    got += k;
                    if (k < want)
                        FEnded = true;
                    break;
                }
                if (!Fill())
                    break;
            }
            const size_t k = std::min(n - got, FLen - FPos);
            if (k != 0)
                std::memcpy(dst + got, FData + FPos, k);
            FPos += k;
            got += k;
        }
        return got;
    }

private:
    bool Fill()
    {
        if (FEnded)
            return false;
        FPos = 0;
        if (FSource->InPlace()) {
            // Bytes in memory are read where they lie, all at once.
            const std::string_view bytes = FSource->ReadInPlace(SIZE_MAX);
            FData = reinterpret_cast<const uint8_t*>(bytes.data());
            FLen = bytes.size();
            FEnded = true;
            return FLen > 0;
        }
        if (FBuf.empty())
            FBuf.resize(InputChunk);
        FData = FBuf.data();
        FLen = FSource->Read(FBuf.data(), FBuf.size());
        if (FLen < FBuf.size())
            FEnded = true;
        return FLen > 0;
    }

    TFilterSourcePtr FSource;
    std::vector<uint8_t> FBuf;
    const uint8_t* FData = nullptr;  // the bytes from FPos to FLen: FBuf's, or the source's own
    size_t FPos = 0;
    size_t FLen = 0;
    bool FEnded = false;
};

class TMemorySource : public TFilterSource {
public:
    explicit TMemorySource(std::string_view data) : FData(data) {}
    size_t Read(uint8_t* dst, size_t n) override
    {
        const size_t k = std::min(n, FData.size() - FPos);
        if (k != 0)
            std::memcpy(dst, FData.data() + FPos, k);
        FPos += k;
        return k;
    }
    bool InPlace() const override { return true; }
    std::string_view ReadInPlace(size_t n) override
    {
        const std::string_view bytes = FData.substr(FPos, n);
        FPos += bytes.size();
        return bytes;
    }

protected:
    void Reset(std::string_view data) { FData = data; }

private:
    std::string_view FData;
    size_t FPos = 0;
};

class TOwnedMemorySource final : public TMemorySource {
public:
    explicit TOwnedMemorySource(plat::ByteString&& data) : TMemorySource({}), FOwned(std::move(data))
    {
        Reset(FOwned);
    }

private:
    plat::ByteString FOwned;
};

// Streaming inflate; stops where FlateDecompress stops (end of the stream, damaged data, a
// preset dictionary, input used up) and at the limit.
class TFlateSource final : public TFilterSource {
public:
    TFlateSource(TFilterSourcePtr input, int64_t limit) : FInput(std::move(input)), FLimit(ClampLimit(limit))
    {
        FInit = FLimit > 0 && inflateInit(&FZ) == Z_OK;
        FEnded = !FInit;
    }
    ~TFlateSource() override
    {
        if (FInit)
            inflateEnd(&FZ);
    }
    size_t Read(uint8_t* dst, size_t n) override
    {
        n = std::min(n, FLimit - FProduced);
        size_t got = 0;
        while (got < n && !FEnded) {
            if (FZ.avail_in == 0 && !FInputDone) {
                size_t k = 0;
                if (FInput->InPlace()) {
                    // Bytes in memory are inflated where they lie: a small stream costs no buffer.
                    const std::string_view bytes = FInput->ReadInPlace(UINT_MAX);
                    FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
                    k = bytes.size();
                } else {
                    if (FBuf.empty())
                        FBuf.resize(InputChunk);
                    k = FInput->Read(FBuf.data(), FBuf.size());
                    FZ.next_in = FBuf.data();
                }
                if (k == 0) {
                    FInputDone = true;
                    if (!FStarted) {  // empty input: empty output
                        FEnded = true;
                        break;
                    }
                }
                FZ.avail_in = static_cast<uInt>(k);
                FStarted = true;
            }
            const size_t room = std::min<size_t>(n - got, UINT_MAX);
            FZ.next_out = dst + got;
            FZ.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&FZ, Z_NO_FLUSH);
            got += room - FZ.avail_out;
            if (rc == Z_STREAM_END || rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
                FEnded = true;
            } else if (rc == Z_BUF_ERROR) {
                // No progress: the input is used up (the output had room).
                if (FZ.avail_out != 0 && FInputDone)
                    FEnded = true;
            } else if (rc != Z_OK) {
                FEnded = true;
            } else if (FZ.avail_out != 0 && FZ.avail_in == 0 && FInputDone) {
                FEnded = true;  // truncated stream
            }
        }
        FProduced += got;
        return got;
    }

private:
    TFilterSourcePtr FInput;
    size_t FLimit;
    size_t FProduced = 0;
    z_stream FZ{};
    std::vector<uint8_t> FBuf;
    bool FInit = false;
    bool FEnded = false;
    bool FInputDone = false;
    bool FStarted = false;
};

// Hands out the bytes of one decoded row at a time; the subclass makes the next row.
class TRowSource : public TFilterSource {
public:
    size_t Read(uint8_t* dst, size_t n) override
    {
        size_t got = 0;
        while (got < n) {
            if (FPos == FLen) {
                FPos = 0;
                FLen = 0;
                if (FEnded || !NextRow()) {
                    FEnded = true;
                    FLen = 0;
                    break;
                }
            }
            const size_t k = std::min(n - got, FLen - FPos);
            if (k != 0)
                std::memcpy(dst + got, FRowData + FPos, k);
            FPos += k;
            got += k;
        }
        return got;
    }

protected:
    // Sets FRowData and FLen to the next row; false at the end of the data.
    virtual bool NextRow() = 0;
    // Reads up to count bytes of the input into buf (grown as the bytes arrive, so a declared
    // row longer than the data costs only the data); returns how many arrived.
    static size_t ReadRow(TInput& input, std::vector<uint8_t>& buf, size_t count)
    {
        size_t have = 0;
        while (have < count) {
            const size_t want = std::min(count - have, std::max(InputChunk, have));
            if (buf.size() < have + want)
                buf.resize(have + want);
            const size_t k = input.Read(buf.data() + have, want);
            have += k;
            if (k < want)
                break;
        }
        return have;
    }

    const uint8_t* FRowData = nullptr;
    size_t FLen = 0;
    bool FEnded = false;

private:
    size_t FPos = 0;
};

// The Flate predictors, row by row as UndoFlatePredictor undoes them.
class TFlatePredictorSource final : public TRowSource {
public:
    TFlatePredictorSource(TFilterSourcePtr input, const TPDFFlateParms& parms, size_t need)
        : FInput(std::move(input)), FParms(parms)
    {
        const int bpc = parms.BitsPerComponent;
        const bool bitsOk = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16;
        if (parms.Columns < 1 || parms.Colors < 1 || parms.Colors > MaxPredictorColors || !bitsOk) {
            FEnded = true;
            return;
        }
        const uint64_t bitsPerPixel = static_cast<uint64_t>(bpc) * static_cast<uint64_t>(parms.Colors);
        FColumns = static_cast<size_t>(parms.Columns);
        FRowBytes = static_cast<size_t>((bitsPerPixel * FColumns + 7) / 8);
        FPng = parms.Predictor >= 10;
        FStride = FRowBytes + (FPng ? 1 : 0);
        FBpp = std::max<size_t>(1, static_cast<size_t>((bitsPerPixel + 7) / 8));
        if (FRowBytes > need) {
            // The reader takes less than one row: only the whole pixels that cover its bytes are
            // decoded, as the first row begins (no row above it), and nothing after them.
            const uint64_t pixels = std::min<uint64_t>((uint64_t(need) * 8 + bitsPerPixel - 1) / bitsPerPixel, FColumns);
            FColumns = static_cast<size_t>(pixels);
            FRowBytes = std::min(FRowBytes, static_cast<size_t>((pixels * bitsPerPixel + 7) / 8));
            FStride = FRowBytes + (FPng ? 1 : 0);
            FFirstRowOnly = true;
        }
    }

private:
    bool NextRow() override
    {
        if (FFirstRowOnly && FHavePrev)
            return false;
        if (ReadRow(FInput, FRow, FStride) < FStride)
            return false;  // a trailing partial row is dropped
        uint8_t* base = FRow.data();
        if (FPng) {
            UndoPngRows(base, 1, FRowBytes, FBpp, FHavePrev ? FPrev.data() : nullptr);
            FPrev.assign(base, base + FRowBytes);
            FHavePrev = true;
        } else if (FParms.Predictor == 2) {
            UndoTiffRows(base, 1, FRowBytes, FParms.BitsPerComponent, FParms.Colors, FColumns);
        }
        FHavePrev = FHavePrev || FFirstRowOnly;
        FRowData = base;
        FLen = FRowBytes;
        return true;
    }

    TInput FInput;
    TPDFFlateParms FParms;
    size_t FColumns = 0, FRowBytes = 0, FStride = 0, FBpp = 1;
    bool FPng = false;
    bool FHavePrev = false;
    bool FFirstRowOnly = false;
    std::vector<uint8_t> FRow, FPrev;
};

// LZW's predictor 2 on 8-bit samples: whole rows of Columns x Colors bytes; the bytes after the
// last whole row stay as they are.
class TLZWPredictorSource final : public TRowSource {
public:
    TLZWPredictorSource(TFilterSourcePtr input, const TPDFLZWParms& parms, size_t need)
        : FInput(std::move(input)),
          FColors(static_cast<size_t>(parms.Colors)),
          FRowLen(static_cast<size_t>(parms.Columns) * static_cast<size_t>(parms.Colors))
    {
        if (FRowLen > need) {
            // The reader takes less than one row: the whole pixels that cover its bytes are
            // decoded as the first row begins, and nothing after them.
            FRowLen = std::min(FRowLen, (need + FColors - 1) / FColors * FColors);
            FFirstRowOnly = true;
        }
    }

private:
    bool NextRow() override
    {
        if (FFirstRowOnly && FDone)
            return false;
        FDone = true;
        const size_t have = ReadRow(FInput, FRow, FRowLen);
        if (have == FRowLen) {
            uint8_t* row = FRow.data();
            for (size_t i = FColors; i < FRowLen; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - FColors]);
        }
        FRowData = FRow.data();
        FLen = have;
        return have > 0;
    }

    TInput FInput;
    size_t FColors;
    size_t FRowLen;
    bool FFirstRowOnly = false;
    bool FDone = false;
    std::vector<uint8_t> FRow;
};

// LZW codes read most significant bit first from a streaming input. Past the data the input
// reads as zero bytes; a code that would start at or beyond the second byte past the data is the
// end code (as the whole-buffer decoder reads them).
class TStreamCodeReader {
public:
    explicit TStreamCodeReader(TFilterSourcePtr source) : FSource(std::move(source)) {}
    // False when the input holds no byte at all.
    bool HasData()
    {
        Ensure(1);
        return FBase + FBuf.size() > 0;
    }
    unsigned Read(unsigned size, unsigned endCode)
    {
        Ensure(3);
        const size_t total = FBase + FBuf.size();
        if (FEnded && FPos >= total + 1)
            return endCode;
        const uint32_t v = uint32_t(Byte(FPos, total)) << 16 | uint32_t(Byte(FPos + 1, total)) << 8 |
                           Byte(FPos + 2, total);
        const unsigned code = (v >> (24 - FBit - size)) & ((1u << size) - 1);
        FBit += size;
        FPos += FBit >> 3;
        FBit &= 7;
        return code;
    }

private:
    uint8_t Byte(size_t i, size_t total) const { return i < total ? FBuf[i - FBase] : 0; }
    // Holds the bytes from the read position on, at least count of them unless the data ends.
    void Ensure(size_t count)
    {
        if (FEnded || FBase + FBuf.size() >= FPos + count)
            return;
        if (FPos - FBase >= InputChunk) {  // drop what was read
            const size_t drop = FPos - FBase;
            FBuf.erase(FBuf.begin(), FBuf.begin() + static_cast<std::ptrdiff_t>(drop));
            FBase += drop;
        }
        while (!FEnded && FBase + FBuf.size() < FPos + count) {
            const size_t old = FBuf.size();
            FBuf.resize(old + InputChunk);
            const size_t k = FSource->Read(FBuf.data() + old, InputChunk);
            FBuf.resize(old + k);
            if (k < InputChunk)
                FEnded = true;
        }
    }

    TFilterSourcePtr FSource;
    std::vector<uint8_t> FBuf;
    size_t FBase = 0;  // input position of FBuf[0]
    size_t FPos = 0;
    unsigned FBit = 0;
    bool FEnded = false;
};

// The LZW decoder of TPDFLZWDecompressor, one code at a time. Table strings are strings already
// in the output, so the output decoded so far is kept; the reader takes it from the front.
class TLZWSource final : public TFilterSource {
public:
    TLZWSource(TFilterSourcePtr input, bool earlyChange, int64_t limit)
        : FReader(std::move(input)), FEarlyChange(earlyChange), FLimit(ClampLimit(limit))
    {
        FDone = FLimit == 0;
        FChangeCode = ChangeCodeFor(FSize);
    }
    size_t Read(uint8_t* dst, size_t n) override
    {
        while (FUsed - FGiven < n && !FDone)
            Step();
        const size_t k = std::min(n, FUsed - FGiven);
        if (k != 0)
            std::memcpy(dst, FOut.data() + FGiven, k);
        FGiven += k;
        return k;
    }

private:
    static constexpr unsigned MaxCodeSize = 12;
    static constexpr unsigned LastCode = 4095;
    static constexpr unsigned InitSize = 9;
    static constexpr unsigned ClearCode = 1u << (InitSize - 1);
    static constexpr unsigned EndCode = ClearCode + 1;

    unsigned ChangeCodeFor(unsigned s) const { return FEarlyChange ? (1u << s) - 2 : (1u << s) - 1; }

    // Makes room for n more bytes. False when they would pass the limit: the buffer then reaches
    // up to the limit, the caller fills it and decoding ends.
    bool Room(size_t n)
    {
        if (FUsed + n <= FOut.size())
            return true;
        const bool fits = FUsed + n <= FLimit;
        FOut.resize(fits ? std::min(FLimit, std::max({FOut.size() * 2, FUsed + n, size_t(4096)})) : FLimit);
        return fits;
    }
    // Appends the string of a defined code; false when the limit cut it.
    bool Emit(unsigned code)
    {
        if (code < ClearCode) {
            if (!Room(1))
                return false;
            FOut[FUsed++] = static_cast<char>(code);
            return true;
        }
        const size_t len = FEntryLen[code];
        if (!Room(len)) {
            std::memcpy(FOut.data() + FUsed, FOut.data() + FEntryOff[code], FLimit - FUsed);
            FUsed = FLimit;
            return false;
        }
        std::memcpy(FOut.data() + FUsed, FOut.data() + FEntryOff[code], len);
        FUsed += len;
        return true;
    }

    void Step()
    {
        if (!FStarted) {
            FStarted = true;
            if (!FReader.HasData()) {
                FDone = true;
                return;
            }
            unsigned code = FReader.Read(FSize, EndCode);
            while (code == ClearCode)
                code = FReader.Read(FSize, EndCode);
            // A first code above the end code names an entry that is not defined yet: no data.
            if (code >= ClearCode) {
                FDone = true;
                return;
            }
            if (!Emit(code))
                FDone = true;
            FPrevStart = FUsed - 1;
            FPrevLen = 1;
            return;
        }
        const unsigned code = FReader.Read(FSize, EndCode);
        if (code == ClearCode) {
            FSize = InitSize;
            FChangeCode = ChangeCodeFor(FSize);
            // The next literal fills entry EndCode, which is never read back.
            FNextCode = ClearCode + 1;
            return;
        }
        if (code == EndCode) {
            FDone = true;
            return;
        }
        const size_t start = FUsed;
        size_t len;
        if (code < FNextCode) {
            len = code < ClearCode ? 1 : FEntryLen[code];
            if (!Emit(code)) {
                FDone = true;
                return;
            }
        } else if (code == FNextCode) {
            // The code being defined: previous string plus its own first byte.
            len = FPrevLen + 1;
            if (!Room(len)) {
                std::memcpy(FOut.data() + FUsed, FOut.data() + FPrevStart, FLimit - FUsed);
                FUsed = FLimit;
                FDone = true;
                return;
            }
            std::memcpy(FOut.data() + FUsed, FOut.data() + FPrevStart, FPrevLen);
            FOut[FUsed + FPrevLen] = FOut[FPrevStart];
            FUsed += len;
        } else {
            FDone = true;  // refers to an entry not defined yet
            return;
        }
        FEntryOff[FNextCode] = FPrevStart;
        FEntryLen[FNextCode] = FPrevLen + 1;
        if (FNextCode == FChangeCode && FSize < MaxCodeSize) {
            ++FSize;
            FChangeCode = ChangeCodeFor(FSize);
        }
        if (FNextCode < LastCode)
            ++FNextCode;
        FPrevStart = start;
        FPrevLen = len;
    }

    TStreamCodeReader FReader;
    bool FEarlyChange;
    size_t FLimit;
    plat::ByteString FOut;
    size_t FUsed = 0;
    size_t FGiven = 0;
    std::array<size_t, LastCode + 1> FEntryOff{};
    std::array<size_t, LastCode + 1> FEntryLen{};
    unsigned FSize = InitSize;
    unsigned FChangeCode = 0;
    unsigned FNextCode = ClearCode + 2;
    size_t FPrevStart = 0;
    size_t FPrevLen = 0;
    bool FStarted = false;
    bool FDone = false;
};

// Value of an ASCII85 character, or -1 for a byte that is dropped. "~" counts as a digit (93)
// when it is not part of the final "~>"; "z" is handled apart.
constexpr std::array<int8_t, 256> MakeA85Table()
{
    std::array<int8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = (i >= '!' && i <= 'u') ? static_cast<int8_t>(i - '!') : -1;
    t['~'] = '~' - '!';
    return t;
}
constexpr std::array<int8_t, 256> A85Value = MakeA85Table();

// ASCII85 as DecodeASCII85 reads it: the data ends at the last "~>" of the input (without one,
// at a kept "~" and ">" that end the text). Output from before the latest "~>" seen is final;
// what follows it waits for a later "~>" and is dropped when none comes. Without any "~>", all
// but the last two kept characters are final.
class TASCII85Source final : public TFilterSource {
public:
    TASCII85Source(TFilterSourcePtr input, int64_t limit) : FInput(std::move(input)), FLimit(ClampLimit(limit)) {}
    size_t Read(uint8_t* dst, size_t n) override
    {
        while (FFinal - (FBase + FRead) < n && !FEnded)
            Step();
        const size_t k = std::min(n, FFinal - (FBase + FRead));
        if (k != 0)
            std::memcpy(dst, FBuf.data() + FRead, k);
        FRead += k;
        if (FRead >= InputChunk && FRead * 2 >= FBuf.size()) {
            FBuf.erase(0, FRead);
            FBase += FRead;
            FRead = 0;
        }
        return k;
    }

private:
    struct TState {
        uint64_t Value = 0;
        int Count = 0;
        size_t Out = 0;
    };

    void Put(uint64_t v, int bytes)
    {
        if (v > 0xFFFFFFFFu)
            v = 0;
        for (int k = 0; k < bytes && FState.Out < FLimit; ++k, ++FState.Out)
            FBuf.push_back(static_cast<char>(v >> (24 - 8 * k)));
    }
    void Digit(unsigned d)
    {
        FState.Value = FState.Value * 85 + d;
        if (++FState.Count == 5) {
            Put(FState.Value, 4);
            FState.Value = 0;
            FState.Count = 0;
        }
    }
    void Feed(int c)
    {
        if (c == 'z') {
            for (int k = 0; k < 5; ++k)
                Digit(0);
        } else {
            Digit(static_cast<unsigned>(A85Value[static_cast<size_t>(c)]));
        }
    }
    void Step()
    {
        const int c = FInput.Get();
        if (c < 0) {
            Finish();
            return;
        }
        if (c == 'z' || A85Value[static_cast<size_t>(c)] >= 0) {
            // The last two kept characters are held back: they may be the end marker.
            if (FHeldCount == 2) {
                Feed(FHeld[0]);
                FHeld[0] = FHeld[1];
                FHeld[1] = c;
            } else {
                FHeld[FHeldCount++] = c;
            }
        }
        if (FPrevRaw == '~' && c == '>') {
            // Held are this "~" and ">"; everything before them is decoded.
            FSawEnd = true;
            FAtEnd = FState;
        }
        FPrevRaw = c;
        FFinal = FSawEnd ? FAtEnd.Out : FState.Out;
    }
    void Finish()
    {
        if (FSawEnd) {
            FBuf.resize(FAtEnd.Out - FBase);
            FState = FAtEnd;
        } else if (!(FHeldCount == 2 && FHeld[0] == '~' && FHeld[1] == '>')) {
            for (int i = 0; i < FHeldCount; ++i)
                Feed(FHeld[i]);
        }
        if (FState.Count >= 2 && FState.Out < FLimit) {
            const int k = FState.Count;
            for (int j = FState.Count; j < 5; ++j)
                FState.Value = FState.Value * 85 + 84;  // padded with "u"
            Put(FState.Value, k - 1);
        }
        FFinal = FState.Out;
        FEnded = true;
    }

    TInput FInput;
    size_t FLimit;
    plat::ByteString FBuf;  // output from FBase on; FBuf[FRead] is the next byte to give
    size_t FBase = 0;
    size_t FRead = 0;
    size_t FFinal = 0;  // output up to here is settled
    TState FState;
    TState FAtEnd;  // the state at the latest "~>"
    bool FSawEnd = false;
    int FHeld[2] = {0, 0};
    int FHeldCount = 0;
    int FPrevRaw = -1;
    bool FEnded = false;
};

// Hexadecimal digit value; 16 for another ASCII letter (a pair holding it gives 0); -1 for a byte
// that is dropped.
constexpr std::array<int8_t, 256> MakeHexTable()
{
    std::array<int8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = -1;
    for (int i = '0'; i <= '9'; ++i)
        t[i] = static_cast<int8_t>(i - '0');
    for (int i = 'A'; i <= 'Z'; ++i)
        t[i] = t[i + 32] = static_cast<int8_t>(i <= 'F' ? i - 'A' + 10 : 16);
    return t;
}
constexpr std::array<int8_t, 256> HexValue = MakeHexTable();

class TASCIIHexSource final : public TFilterSource {
public:
    TASCIIHexSource(TFilterSourcePtr input, int64_t limit) : FInput(std::move(input)), FLimit(ClampLimit(limit)) {}
    size_t Read(uint8_t* dst, size_t n) override
    {
        n = std::min(n, FLimit - FProduced);
        size_t got = 0;
        while (got < n && !FEnded) {
            const int c = FInput.Get();
            if (c < 0) {
                if (FHigh >= 0)
                    dst[got++] = FHigh < 16 ? static_cast<uint8_t>(FHigh << 4) : 0;
                FEnded = true;
                break;
            }
            const int v = HexValue[static_cast<size_t>(c)];
            if (v < 0)
                continue;
            if (FHigh < 0) {
                FHigh = v;
            } else {
                dst[got++] = (FHigh < 16 && v < 16) ? static_cast<uint8_t>(FHigh << 4 | v) : 0;
                FHigh = -1;
            }
        }
        FProduced += got;
        return got;
    }

private:
    TInput FInput;
    size_t FLimit;
    size_t FProduced = 0;
    int FHigh = -1;  // first digit of a pair waiting for its second
    bool FEnded = false;
};

class TRunLengthSource final : public TFilterSource {
public:
    TRunLengthSource(TFilterSourcePtr input, int64_t limit) : FInput(std::move(input)), FLimit(ClampLimit(limit)) {}
    size_t Read(uint8_t* dst, size_t n) override
    {
        n = std::min(n, FLimit - FProduced);
        size_t got = 0;
        while (got < n) {
            if (FLiteral > 0) {
                const size_t want = std::min(FLiteral, n - got);
                const size_t k = FInput.Read(dst + got, want);
                got += k;
                FLiteral -= k;
                if (k < want) {  // the data ends inside the run
                    FLiteral = 0;
                    FEnded = true;
                }
                continue;
            }
            if (FRepeat > 0) {
                const size_t k = std::min(FRepeat, n - got);
                std::memset(dst + got, FRepeatByte, k);
                got += k;
                FRepeat -= k;
                continue;
            }
            if (FEnded)
                break;
            const int len = FInput.Get();
            if (len < 0 || len == 128) {
                FEnded = true;
            } else if (len < 128) {
                FLiteral = size_t(len) + 1;
            } else {
                const int b = FInput.Get();
                if (b < 0) {
                    FEnded = true;
                } else {
                    FRepeat = size_t(257 - len);
                    FRepeatByte = static_cast<uint8_t>(b);
                }
            }
        }
        FProduced += got;
        return got;
    }

private:
    TInput FInput;
    size_t FLimit;
    size_t FProduced = 0;
    size_t FLiteral = 0;
    size_t FRepeat = 0;
    uint8_t FRepeatByte = 0;
    bool FEnded = false;
};

}  // namespace

size_t PullBytes(TFilterSource& source, plat::ByteString& out, size_t need)
{
    const size_t start = out.size();
    size_t step = InputChunk;
    while (out.size() - start < need) {
        const size_t old = out.size();
        const size_t want = std::min(need - (old - start), step);
        out.resize(old + want);
        const size_t k = source.Read(reinterpret_cast<uint8_t*>(out.data() + old), want);
        out.resize(old + k);
        if (k < want)
            break;
        step = std::min(step * 2, size_t(64) << 20);
    }
    return out.size() - start;
}

TCodecInput::TCodecInput(plat::ByteString data) : FData(std::move(data)), FMade(FData.size()) {}

TCodecInput::TCodecInput(TFilterSourcePtr chain, size_t cap)
    : FChain(std::move(chain)), FCap(cap), FStep(InputChunk), FFiltered(true)
{
    if (FCap == 0)
        FChain.reset();
}

bool TCodecInput::More()
{
    if (!FChain)
        return false;
    // Pieces grow with what was read, so a codec that reads it all pulls in few steps and one
    // that stops early has pulled little past where it stopped.
    const size_t old = FData.size();
    const size_t want = std::min(FCap - old, std::max(FStep, old / 2));
    FStep = std::min(FStep * 2, size_t(64) << 20);
    FData.resize(old + want);
    const size_t got = FChain->Read(reinterpret_cast<uint8_t*>(FData.data() + old), want);
    FData.resize(old + got);
    FMade += got;
    if (got < want || FData.size() >= FCap)
        FChain.reset();
    return got > 0;
}

bool TCodecInput::Ensure(size_t n)
{
    while (FData.size() < n && More()) {
    }
    return FData.size() >= n;
}

std::vector<plat::ByteString> TCodecInput::TakeAllPieces()
{
    std::vector<plat::ByteString> pieces;
    size_t total = FData.size();
    if (!FData.empty())
        pieces.push_back(std::move(FData));
    FData.clear();
    while (FChain && total < FCap) {
        const size_t want = std::min(FCap - total, size_t(16) << 20);
        plat::ByteString piece(want, '\0');
        const size_t got = FChain->Read(reinterpret_cast<uint8_t*>(piece.data()), want);
        piece.resize(got);
        total += got;
        FMade += got;
        if (got > 0)
            pieces.push_back(std::move(piece));
        if (got < want)
            break;
    }
    FChain.reset();
    return pieces;
}

plat::ByteString TCodecInput::TakeAll()
{
    std::vector<plat::ByteString> pieces = TakeAllPieces();
    if (pieces.empty())
        return plat::ByteString();
    size_t total = 0;
    for (const plat::ByteString& piece : pieces)
        total += piece.size();
    plat::ByteString all = std::move(pieces[0]);
    all.reserve(total);
    for (size_t i = 1; i < pieces.size(); ++i) {
        all += pieces[i];
        plat::ByteString().swap(pieces[i]);
    }
    return all;
}

plat::ByteString TCodecInput::TakeMade(size_t n)
{
    FChain.reset();
    FData.resize(std::min(n, FData.size()));
    plat::ByteString made = std::move(FData);
    FData.clear();
    return made;
}

plat::TLargeBytes TCodecInput::TakeAllAsBlock(size_t from)
{
    from = std::min(from, FData.size());
    std::vector<plat::ByteString> pieces = TakeAllPieces();
    size_t total = 0;
    for (const plat::ByteString& piece : pieces)
        total += piece.size();
    plat::TLargeBytes block(total - from);
    uint8_t* out = block.Data();
    for (plat::ByteString& piece : pieces) {
        std::memcpy(out, piece.data() + from, piece.size() - from);
        out += piece.size() - from;
        from = 0;
        plat::ByteString().swap(piece);
    }
    return block;
}

size_t SkipBytes(TFilterSource& source, size_t count)
{
    std::vector<uint8_t> scratch(std::min(count, InputChunk));
    size_t done = 0;
    while (done < count) {
        const size_t want = std::min(count - done, scratch.size());
        const size_t k = source.Read(scratch.data(), want);
        done += k;
        if (k < want)
            break;
    }
    return done;
}

TFilterSourcePtr MakeMemorySource(std::string_view data)
{
    return std::make_unique<TMemorySource>(data);
}

TFilterSourcePtr MakeMemorySource(plat::ByteString data)
{
    return std::make_unique<TOwnedMemorySource>(std::move(data));
}

TFilterSourcePtr MakeFlateSource(TFilterSourcePtr input, int64_t limit)
{
    return std::make_unique<TFlateSource>(std::move(input), limit);
}

TFilterSourcePtr MakeFlatePredictorSource(TFilterSourcePtr input, const TPDFFlateParms& parms, size_t need)
{
    if (parms.Predictor < 2)
        return input;
    return std::make_unique<TFlatePredictorSource>(std::move(input), parms, need);
}

TFilterSourcePtr MakeLZWSource(TFilterSourcePtr input, bool earlyChange, const TPDFLZWParms& parms, int64_t limit,
                               size_t need)
{
    if (parms.Predictor == 2 && (parms.Columns < 1 || parms.Colors < 1 || parms.Colors > MaxPredictorColors))
        return MakeMemorySource(std::string_view());
    TFilterSourcePtr lzw = std::make_unique<TLZWSource>(std::move(input), earlyChange, limit);
    if (parms.Predictor != 2)
        return lzw;
    return std::make_unique<TLZWPredictorSource>(std::move(lzw), parms, need);
}

TFilterSourcePtr MakeASCII85Source(TFilterSourcePtr input, int64_t limit)
{
    return std::make_unique<TASCII85Source>(std::move(input), limit);
}

TFilterSourcePtr MakeASCIIHexSource(TFilterSourcePtr input, int64_t limit)
{
    return std::make_unique<TASCIIHexSource>(std::move(input), limit);
}

TFilterSourcePtr MakeRunLengthSource(TFilterSourcePtr input, int64_t limit)
{
    return std::make_unique<TRunLengthSource>(std::move(input), limit);
}

}  // namespace pdf
