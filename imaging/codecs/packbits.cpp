/*
 * Encodes and decodes PackBits records. PackBitsEncode scans a whole row at once, turning each run
 * of 4 or more equal bytes into a repeat record and gathering the bytes between runs into literal
 * records. TPackBitsRowEncoder repeats the same scan over a row delivered in pieces, keeping the
 * bytes of the open literal between calls so its output matches one whole-row call. PackBitsDecode
 * expands records into a bounded buffer and clips the last record when either buffer ends.
 */
#include "imaging/codecs/packbits.h"

#include <algorithm>
#include <cstring>

namespace imaging {

int64_t PackBitsEncode(const uint8_t* row, int32_t count, uint8_t* out)
{
    uint8_t* o = out;
    int32_t literalStart = 0;
    const auto flushLiteral = [&](int32_t end) {
        while (literalStart < end) {
            // A literal header of 0..127 counts at most 128 bytes, so longer literals are split.
            const int32_t n = std::min(end - literalStart, 128);
            *o++ = uint8_t(n - 1);
            std::memcpy(o, row + literalStart, size_t(n));
            o += n;
            literalStart += n;
        }
    };
    int32_t i = 0;
    while (i < count) {
        const uint8_t v = row[i];
        int32_t run = 1;
        // A run is capped at 128 so that its header 1 - run stays at -127 or above; a run of 128
        // gives header -127.
        const int32_t limit = std::min(count - i, 128);
        while (run < limit && row[i + run] == v) ++run;
        // Runs of 1 to 3 bytes stay inside the literal that is open.
        if (run >= 4) {
            flushLiteral(i);
            *o++ = uint8_t(1 - run);
            *o++ = v;
            literalStart = i + run;
        }
        i += run;
    }
    flushLiteral(count);
    return o - out;
}

std::span<const uint8_t> TPackBitsRowEncoder::Encode(const uint8_t* data, int64_t count, bool last)
{
    if (count > 0) FPending.insert(FPending.end(), data, data + count);
    const int64_t length = int64_t(FPending.size());
    // In the worst case every byte is literal: one header byte per 128 bytes, plus slack for a
    // short last record.
    FOutput.resize(size_t(length + length / 128 + 2));
    const uint8_t* row = FPending.data();
    uint8_t* o = FOutput.data();
    int64_t literalStart = 0;
    // Literal records of 128 bytes are the same whatever follows; a shorter one waits for its end.
    const auto flushLiteral = [&](int64_t end, bool whole) {
        while (literalStart < end && (whole || end - literalStart >= 128)) {
            const int64_t n = std::min<int64_t>(end - literalStart, 128);
            *o++ = uint8_t(n - 1);
            std::memcpy(o, row + literalStart, size_t(n));
            o += n;
            literalStart += n;
        }
    };
    // Scanning resumes at FScanned, since bytes before it were already judged to belong to the
    // open literal.
    int64_t i = FScanned;
    // A run is measured up to 128 bytes ahead: unless the row ends here, stop where that is not
    // at hand yet.
    while (i < length && (last || i + 128 <= length)) {
        const uint8_t v = row[i];
        int64_t run = 1;
        const int64_t limit = std::min<int64_t>(length - i, 128);
        while (run < limit && row[i + run] == v) ++run;
        if (run >= 4) {
            flushLiteral(i, true);
            *o++ = uint8_t(1 - run);
            *o++ = v;
            literalStart = i + run;
        }
        i += run;
    }
    // Without last, only whole 128-byte literals are written. For example, with 300 pending bytes
    // and no runs, the scan stops at 173, one 128-byte literal is written, and 45 scanned bytes
    // are kept.
    flushLiteral(i, last);
    // FPending then starts at the open literal, and FScanned counts how much of it was already
    // scanned; in the example, 128 bytes are dropped and FScanned becomes 45.
    FPending.erase(FPending.begin(), FPending.begin() + literalStart);
    FScanned = i - literalStart;
    // At the row's end everything has been flushed, so the state is reset for the next row.
    if (last) {
        FPending.clear();
        FScanned = 0;
    }
    return {FOutput.data(), size_t(o - FOutput.data())};
}

int64_t PackBitsDecode(const uint8_t* src, int64_t size, uint8_t* dst, int64_t capacity, int64_t* consumed)
{
    int64_t in = 0, out = 0;
    while (out < capacity && in < size) {
        // The header byte is read as signed: 0..127 means literal, -1..-127 means repeat.
        const int n = static_cast<int8_t>(src[in++]);
        if (n >= 0) {
            // A literal that runs past the source's end is cut to what remains.
            const int64_t len = std::min<int64_t>(n + 1, size - in);
            const int64_t keep = std::min(len, capacity - out);
            std::memcpy(dst + out, src + in, static_cast<size_t>(keep));
            out += keep;
            in += len;
        } else if (n != -128) {
            // A repeat header with no byte after it ends decoding.
            if (in >= size) break;
            const int64_t keep = std::min<int64_t>(1 - n, capacity - out);
            std::memset(dst + out, src[in++], static_cast<size_t>(keep));
            out += keep;
        }
    }
    if (consumed != nullptr) *consumed = in;
    return out;
}

}  // namespace imaging
