#include "pdf/core/lzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pdf {

namespace {

constexpr unsigned MaxCodeSize = 12;
constexpr unsigned LastCode = 4095;

// Reads codes most significant bit first. Past the data the input reads as zero bytes; a code
// that would start at or beyond the second byte past the data is the end code.
class TCodeReader {
public:
    TCodeReader(const plat::ByteString& data)
        : FIn(reinterpret_cast<const uint8_t*>(data.data())), FLength(data.size())
    {
    }
    unsigned Read(unsigned size, unsigned endCode)
    {
        if (FPos >= FLength + 1) return endCode;
        uint32_t v;
        if (FPos + 2 < FLength) {
            v = uint32_t(FIn[FPos]) << 16 | uint32_t(FIn[FPos + 1]) << 8 | FIn[FPos + 2];
        } else {
            v = uint32_t(Byte(FPos)) << 16 | uint32_t(Byte(FPos + 1)) << 8 | Byte(FPos + 2);
        }
        const unsigned code = (v >> (24 - FBit - size)) & ((1u << size) - 1);
        FBit += size;
        FPos += FBit >> 3;
        FBit &= 7;
        return code;
    }

private:
    uint8_t Byte(size_t i) const { return i < FLength ? FIn[i] : 0; }
    const uint8_t* FIn;
    size_t FLength;
    size_t FPos = 0;
    unsigned FBit = 0;
};

}  // namespace

plat::ByteString TPDFLZWDecompressor::Decompress(const plat::ByteString& data, int64_t maxOutput)
{
    return DecompressWithParms(data, TPDFLZWParms{}, maxOutput);
}

plat::ByteString TPDFLZWDecompressor::DecompressWithParms(const plat::ByteString& data, const TPDFLZWParms& parms,
                                                          int64_t maxOutput)
{
    const bool predictor = parms.Predictor == 2;
    if (predictor && (parms.Columns < 1 || parms.Colors < 1 || parms.Colors > MaxPredictorColors)) return {};
    if (FInitialCodeSize < 3 || FInitialCodeSize > static_cast<int32_t>(MaxCodeSize) || maxOutput <= 0) return {};

    plat::ByteString out;
    if (data.empty()) return out;
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(maxOutput), out.max_size()));
    out.resize(std::min(limit, std::max<size_t>(4096, data.size() * 2)));
    char* p = out.data();
    size_t used = 0;
    bool cut = false;

    // Makes room for n more bytes. False when they would pass the limit: the buffer then reaches
    // up to the limit, the caller fills it and decoding ends.
    auto room = [&](size_t n) {
        if (used + n <= out.size()) return true;
        const bool fits = used + n <= limit;
        out.resize(fits ? std::min(limit, std::max(out.size() * 2, used + n)) : limit);
        p = out.data();
        return fits;
    };

    // Table entries at and above the first free code are strings already in the output:
    // each is the previous code's string followed by one byte, which is how it was output.
    std::vector<size_t> entryOff(LastCode + 1, 0), entryLen(LastCode + 1, 0);

    const unsigned initSize = static_cast<unsigned>(FInitialCodeSize);
    const unsigned clearCode = 1u << (initSize - 1);
    const unsigned endCode = clearCode + 1;
    unsigned size = initSize;
    auto changeCodeFor = [&](unsigned s) { return FEarlyChange ? (1u << s) - 2 : (1u << s) - 1; };
    unsigned changeCode = changeCodeFor(size);
    unsigned nextCode = clearCode + 2;

    TCodeReader reader(data);
    size_t prevStart = 0, prevLen = 0;  // where the previous code's string was output

    // Appends the string of a defined code; false when the limit cut it.
    auto emit = [&](unsigned code) {
        if (code < clearCode) {
            if (!room(1)) return false;
            p[used++] = static_cast<char>(code);
            return true;
        }
        const size_t len = entryLen[code];
        if (!room(len)) {
            std::memcpy(p + used, p + entryOff[code], limit - used);
            used = limit;
            return false;
        }
        std::memcpy(p + used, p + entryOff[code], len);
        used += len;
        return true;
    };

    unsigned code = reader.Read(size, endCode);
    while (code == clearCode) code = reader.Read(size, endCode);
    // A first code above the end code names an entry that is not defined yet: no data.
    if (code < clearCode) {
        if (!emit(code)) cut = true;
        prevStart = used - 1;
        prevLen = 1;
        while (!cut) {
            code = reader.Read(size, endCode);
            if (code == clearCode) {
                size = initSize;
                changeCode = changeCodeFor(size);
                // The next literal fills entry endCode, which is never read back.
                nextCode = clearCode + 1;
                continue;
            }
            if (code == endCode) break;
            const size_t start = used;
            size_t len;
            if (code < nextCode) {
                len = code < clearCode ? 1 : entryLen[code];
                if (!emit(code)) {
                    cut = true;
                    break;
                }
            } else if (code == nextCode) {
                // The code being defined: previous string plus its own first byte.
                len = prevLen + 1;
                if (!room(len)) {
                    std::memcpy(p + used, p + prevStart, limit - used);  // less than prevLen + 1
                    used = limit;
                    cut = true;
                    break;
                }
                std::memcpy(p + used, p + prevStart, prevLen);
                p[used + prevLen] = p[prevStart];
                used += len;
            } else {
                break;  // refers to an entry not defined yet
            }
            // New entry: the previous string and the first byte of this one, which follow each
            // other in the output.
            entryOff[nextCode] = prevStart;
            entryLen[nextCode] = prevLen + 1;
            if (nextCode == changeCode && size < MaxCodeSize) {
                ++size;
                changeCode = changeCodeFor(size);
            }
            if (nextCode < LastCode) ++nextCode;
            prevStart = start;
            prevLen = len;
        }
    }
    out.resize(used);

    if (predictor) {
        const uint64_t colors = static_cast<uint64_t>(parms.Colors);
        const uint64_t rowLen = static_cast<uint64_t>(parms.Columns) * colors;
        const size_t rows = static_cast<size_t>(used / rowLen);
        auto* base = reinterpret_cast<uint8_t*>(out.data());
        for (size_t r = 0; r < rows; ++r) {
            uint8_t* row = base + r * rowLen;
            for (size_t i = colors; i < rowLen; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
        }
    }
    return out;
}

}  // namespace pdf
