// Lossless JPEG (ITU T.81 process 14, Annex H) and DICOM RLE segments.
#include "imaging/codecs/dicom_lossless.h"
#include "imaging/codecs/packbits.h"

#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

// One Huffman table of difference categories (symbols 0..16).
struct THuffTable {
    // Set only by a successful BuildTable; the scan header refuses a table number whose table is
    // undefined or has no symbols.
    bool Defined = false;
    // ReadHeaders refuses a table of more than 17 symbols, so the copy in BuildTable always fits.
    uint8_t Symbols[17] = {};
    int32_t SymbolCount = 0;
    // Canonical decoding by length: codes of length l run from MinCode[l] to MaxCode[l] (MaxCode
    // -1 when there are none) and their symbols start at ValPtr[l].
    int32_t MinCode[17] = {};
    // One slot past length 16 is set to the largest int as a sentinel; DecodeDifference stops at
    // length 16 before reading it.
    int32_t MaxCode[18] = {};
    int32_t ValPtr[17] = {};
    // The next 8 bits to (length << 8 | symbol); 0 where the code is longer than 8 bits.
    uint16_t Fast[256] = {};
};

// Builds the canonical codes of T.81 Annex C; false when the counts do not fit their lengths.
bool BuildTable(THuffTable& t, const uint8_t counts[16], const uint8_t* symbols, int32_t total)
{
    // Resets the whole table first, so a table number defined twice keeps no Fast entries or codes
    // from its earlier definition.
    t = THuffTable{};
    std::memcpy(t.Symbols, symbols, size_t(total));
    t.SymbolCount = total;
    int32_t code = 0, k = 0;
    for (int32_t l = 1; l <= 16; ++l) {
        const int32_t n = counts[l - 1];
        t.ValPtr[l] = k;
        t.MinCode[l] = code;
        if (n == 0) {
            t.MaxCode[l] = -1;
        } else {
            // Codes of length l can only take 2^l values. For example, three codes of length 1
            // give 0 + 3 > 2, which is refused.
            if (code + n > (1 << l))
                return false;
            for (int32_t i = 0; i < n; ++i, ++k, ++code) {
                // Each code of length l up to 8 owns every 8-bit prefix that starts with it. For
                // example, the length-2 code 01 fills Fast[64..127]. An entry is never 0, because
                // l is at least 1.
                if (l <= 8) {
                    const int32_t first = code << (8 - l);
                    for (int32_t j = 0; j < (1 << (8 - l)); ++j)
                        t.Fast[first + j] = uint16_t(l << 8 | t.Symbols[k]);
                }
            }
            t.MaxCode[l] = code - 1;
        }
        // In canonical order, the first code of the next length is the code after the last one of
        // this length, shifted left by one bit.
        code <<= 1;
    }
    t.MaxCode[17] = 0x7FFFFFFF;
    t.Defined = true;
    return true;
}

// Reads entropy-coded bits, dropping the 00 stuffed after FF and stopping at markers: past a
// marker or the end of the data it delivers zero bits.
class TBitReader {
public:
    TBitReader(const uint8_t* data, int64_t size, int64_t pos) : FData(data), FSize(size), FPos(pos) {}

    // Fill keeps at least 57 bits buffered, so any n from 1 to 32 can be peeked. Get catches n ==
    // 0, because shifting by 64 is not defined.
    uint32_t Peek(int32_t n)
    {
        if (FCount < n)
            Fill();
        return uint32_t(FBits >> (64 - n));
    }
    // Callers only skip bits they have just peeked, so FCount does not go below zero.
    void Skip(int32_t n)
    {
        FBits <<= n;
        FCount -= n;
    }
    uint32_t Get(int32_t n)
    {
        if (n == 0)
            return 0;
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // The next byte to fetch. It can be up to 8 bytes ahead of the bits already consumed, which is
    // close enough for progress.
    int64_t Position() const { return FPos; }

    // Drops buffered bits and resumes after the next restart marker; false when there is none.
    bool Restart()
    {
        FBits = 0;
        FCount = 0;
        // The scan starts at FPos. Fill never steps past a marker, so the read-ahead cannot have
        // jumped over the restart marker. Any RST0..RST7 is accepted, whatever its number.
        for (int64_t i = FPos; i + 1 < FSize; ++i) {
            if (FData[i] == 0xFF && FData[i + 1] >= 0xD0 && FData[i + 1] <= 0xD7) {
                FPos = i + 2;
                return true;
            }
        }
        return false;
    }

private:
    void Fill()
    {
        while (FCount <= 56) {
            uint32_t b = 0;
            // Past the end of the data, the byte fed in is 0.
            if (FPos < FSize) {
                b = FData[FPos];
                if (b == 0xFF) {
                    if (FPos + 1 < FSize && FData[FPos + 1] == 0x00)
                        FPos += 2;
                    else
                        b = 0;  // a marker: stay on it, feed zeros
                } else {
                    ++FPos;
                }
            }
            // Bits are kept top-aligned: the new byte goes just under the FCount bits already
            // buffered.
            FBits |= uint64_t(b) << (56 - FCount);
            FCount += 8;
        }
    }

    const uint8_t* FData;
    int64_t FSize;
    int64_t FPos;
    uint64_t FBits = 0;
    int32_t FCount = 0;
};

// The next difference of one sample.
inline int32_t DecodeDifference(TBitReader& in, const THuffTable& t)
{
    int32_t symbol;
    // Fast path: a code of up to 8 bits is resolved with one table look-up.
    const uint16_t fast = t.Fast[in.Peek(8)];
    if (fast != 0) {
        in.Skip(fast >> 8);
        symbol = fast & 0xFF;
    } else {
        // Codes of 8 bits or fewer are all in Fast, so the slow path starts its search at length
        // 9.
        int32_t code = int32_t(in.Get(8));
        int32_t l = 8;
        while (true) {
            ++l;
            code = code << 1 | int32_t(in.Get(1));
            if (l > 16) {
                // A code that matches no length up to 16 falls back to the table's last symbol
                // instead of failing.
                symbol = t.SymbolCount > 0 ? t.Symbols[t.SymbolCount - 1] : 0;
                break;
            }
            if (t.MaxCode[l] >= 0 && code <= t.MaxCode[l]) {
                symbol = t.Symbols[t.ValPtr[l] + code - t.MinCode[l]];
                break;
            }
        }
    }
    // The symbol is the size category: 0 means a difference of 0, and 16 means 32768 with no extra
    // bits.
    if (symbol == 0)
        return 0;
    if (symbol >= 16)
        return 32768;
    const int32_t v = int32_t(in.Get(symbol));
    // A value below 2^(s-1) stands for a negative difference. For example, at s = 3, the bits 010
    // (2) give 2 - 7 = -5, and 101 gives +5.
    return v >= (1 << (symbol - 1)) ? v : v - ((1 << symbol) - 1);
}

inline uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct TScan {
    int32_t Precision = 0, Lines = 0, Columns = 0, Components = 0;
    uint8_t ComponentIds[4] = {};
    // Indexed by frame component. The scan header fills it and refuses any component it does not
    // name.
    int32_t TableOf[4] = {};  // Huffman table number of each frame component
    int32_t Predictor = 1;
    int32_t PointTransform = 0;
    int32_t RestartInterval = 0;
    // The offset just past the SOS segment, where the entropy-coded data begin.
    int64_t DataStart = 0;
};

// Reads the markers up to the first SOS; false for anything the decoder refuses.
bool ReadHeaders(const uint8_t* d, int64_t size, TScan& s, THuffTable (&tables)[4], TLosslessJPEGFrame* frame)
{
    // The first two bytes are skipped without being checked.
    int64_t pos = 2;  // the start-of-image marker is taken as given
    bool sof3 = false, haveFrame = false;
    while (true) {
        // Outside the entropy data, every segment must start with FF; anything else stops the
        // parse.
        if (pos >= size || d[pos] != 0xFF)
            return false;
        while (pos < size && d[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return false;
        const uint8_t m = d[pos++];
        // These markers stand alone with no length field: 00, TEM, RST0..RST7 and SOI.
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8))
            continue;
        if (m == 0xD9)
            return false;  // end of image before a scan
        if (pos + 2 > size)
            return false;
        const int64_t len = BE16(d + pos);
        if (len < 2 || pos + len > size)
            return false;
        const uint8_t* seg = d + pos + 2;
        const int64_t segLen = len - 2;
        const int64_t next = pos + len;
        // Every start-of-frame marker is parsed, so the frame is reported whatever its process.
        // Only SOF3 gets past the check at the scan, and a later frame header replaces an earlier
        // one.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (segLen < 6)
                return false;
            s.Precision = seg[0];
            s.Lines = BE16(seg + 1);
            s.Columns = BE16(seg + 3);
            s.Components = seg[5];
            // Filled before the checks below, so a refused frame still reports its header.
            if (frame != nullptr)
                *frame = TLosslessJPEGFrame{s.Precision, s.Lines, s.Columns, s.Components};
            if (s.Components < 1 || s.Components > 4 || segLen < 6 + 3 * s.Components)
                return false;
            for (int32_t c = 0; c < s.Components; ++c) {
                s.ComponentIds[c] = seg[6 + 3 * c];
                // Interleaved lossless data with subsampled components is not supported.
                if (s.Components > 1 && seg[7 + 3 * c] != 0x11)
                    return false;
            }
            sof3 = m == 0xC3;
            haveFrame = true;
        } else if (m == 0xC4) {
            int64_t p = 0;
            // A DHT segment can hold several tables, each made of a class and number byte, 16
            // counts and then the symbols. A remainder of 17 bytes or less is ignored.
            while (segLen - p > 17) {
                const int32_t tc = seg[p] >> 4, th = seg[p] & 15;
                const uint8_t* counts = seg + p + 1;
                int32_t total = 0;
                for (int32_t i = 0; i < 16; ++i)
                    total += counts[i];
                if (total > 17 || th > 3 || p + 17 + total > segLen)
                    return false;
                const uint8_t* symbols = seg + p + 17;
                for (int32_t i = 0; i < total; ++i)
                    if (symbols[i] > 16)
                        return false;
                // Only class 0 tables are built. Tables of other classes are checked for size and
                // symbols, then skipped.
                if (tc == 0 && !BuildTable(tables[th], counts, symbols, total))
                    return false;
                p += 17 + total;
            }
        } else if (m == 0xDD) {
            if (segLen < 2)
                return false;
            s.RestartInterval = BE16(seg);
        } else if (m == 0xDA) {
            // The scan is the last header read. The decoder takes it only after a frame header
            // that was SOF3.
            if (!haveFrame || !sof3 || segLen < 1)
                return false;
            const int32_t ns = seg[0];
            // The scan must name every frame component. Its segment ends with Ss, Se and Ah/Al,
            // which is 3 bytes after the component pairs.
            if (ns != s.Components || segLen < 1 + 2 * ns + 3)
                return false;
            bool seen[4] = {};
            for (int32_t i = 0; i < ns; ++i) {
                const uint8_t id = seg[1 + 2 * i];
                const int32_t td = seg[2 + 2 * i] >> 4;
                int32_t c = 0;
                while (c < s.Components && s.ComponentIds[c] != id)
                    ++c;
                if (c == s.Components || seen[c] || td > 3 || !tables[td].Defined || tables[td].SymbolCount == 0)
                    return false;
                seen[c] = true;
                s.TableOf[c] = td;
            }
            // Ss carries the predictor. A value outside 1..7 is replaced by 1 in DecodeScan.
            s.Predictor = seg[1 + 2 * ns];
            // The low nibble of Ah/Al is the point transform.
            s.PointTransform = seg[3 + 2 * ns] & 15;
            s.DataStart = next;
            return true;
        }
        pos = next;
    }
}

// Decodes the scan into out (T is uint8_t or uint16_t), writing exactly Lines x Columns x
// Components samples.
template <typename T>
bool DecodeScan(const uint8_t* d, int64_t size, const TScan& s, const THuffTable (&tables)[4], T* out,
                const TQXProgressEvent& progress, plat::TObject* sender)
{
    const int32_t nc = s.Components;
    const int64_t X = s.Columns, Y = s.Lines;
    const int64_t stride = X * nc;
    // Samples are coded at P - Pt bits. For example, P = 12 and Pt = 0 give mask 4095 and an
    // initial prediction of 2048.
    const int32_t bits = s.Precision - s.PointTransform;
    const uint32_t mask = (1u << bits) - 1;
    const int32_t initial = 1 << (bits - 1);
    const int32_t pv = s.Predictor >= 1 && s.Predictor <= 7 ? s.Predictor : 1;
    const THuffTable* table[4];
    for (int32_t c = 0; c < nc; ++c)
        table[c] = &tables[s.TableOf[c]];

    TBitReader in(d, size, s.DataStart);
    const int64_t ri = s.RestartInterval;
    // With one sample per component in each pixel, every pixel is one MCU, so the restart interval
    // counts pixels.
    int64_t mcusLeft = ri;          // pixels left in this restart interval
    int64_t intervalStartRow = 0;   // the first line of an interval predicts by Ra
    bool intervalStart = true;
    int32_t lastPercent = -1;

    for (int64_t y = 0; y < Y; ++y) {
        T* row = out + y * stride;
        const T* above = y > 0 ? row - stride : nullptr;
        for (int64_t x = 0; x < X; ++x) {
            // The count reaching zero at the next pixel means a restart marker must come before
            // it. Without one, decoding fails.
            if (ri > 0 && mcusLeft == 0) {
                if (!in.Restart())
                    return false;
                mcusLeft = ri;
                intervalStart = true;
                intervalStartRow = y;
            }
            T* px = row + x * nc;
            for (int32_t c = 0; c < nc; ++c) {
                int32_t pred;
                // The first pixel of the scan, and of each restart interval, is predicted from
                // half the range.
                if (intervalStart) {
                    pred = initial;
                } else if (y == intervalStartRow) {
                    pred = px[c - nc];  // the first line of an interval
                } else if (x == 0) {
                    pred = above[c];
                } else {
                    const int32_t ra = px[c - nc], rb = above[x * nc + c], rc = above[(x - 1) * nc + c];
                    switch (pv) {
                    case 1: pred = ra; break;
                    case 2: pred = rb; break;
                    case 3: pred = rc; break;
                    // Predictors 4 to 7 combine neighbours with an arithmetic shift, following
                    // Annex H.
                    case 4: pred = ra + rb - rc; break;
                    case 5: pred = ra + ((rb - rc) >> 1); break;
                    case 6: pred = rb + ((ra - rc) >> 1); break;
                    default: pred = (ra + rb) >> 1; break;
                    }
                }
                // The sum wraps modulo 2^bits. For example, at 8 bits, 250 + 10 gives 4, and the
                // difference 32768 leaves a 16-bit prediction unchanged.
                px[c] = T(uint32_t(pred + DecodeDifference(in, *table[c])) & mask);
            }
            intervalStart = false;
            if (ri > 0)
                --mcusLeft;
        }
        if (progress) {
            // Progress is the share of the input buffer read, reported once per line and only when
            // the percentage changes.
            const int32_t percent = int32_t(in.Position() * 100 / size);
            if (percent != lastPercent) {
                lastPercent = percent;
                progress(sender, percent);
            }
        }
    }
    // The shift is applied only after decoding, because predictions work on the unshifted values.
    // For example, with Pt = 2, a sample of 5 becomes 20.
    if (s.PointTransform > 0) {
        const int64_t total = Y * stride;
        for (int64_t i = 0; i < total; ++i)
            out[i] = T(out[i] << s.PointTransform);
    }
    return true;
}

// The headers up to the scan, and whether the decoder takes the frame they give.
bool ReadDecodableHeaders(const uint8_t* data, int64_t size, TScan& s, THuffTable (&tables)[4],
                          TLosslessJPEGFrame* Frame)
{
    // Cleared first, so a null or short buffer reports an all-zero frame.
    if (Frame != nullptr)
        *Frame = TLosslessJPEGFrame{};
    if (data == nullptr || size < 32 || !ReadHeaders(data, size, s, tables, Frame))
        return false;
    // Pt < P keeps at least one coded bit, which the initial prediction shift and the mask need.
    return s.Precision >= 2 && s.Precision <= 16 && s.PointTransform < s.Precision && s.Lines >= 1 && s.Columns >= 1;
}

}  // namespace

int64_t LosslessJPEGScanStart(const uint8_t* data, int64_t size, TLosslessJPEGFrame* Frame)
{
    TScan s;
    THuffTable tables[4];
    return ReadDecodableHeaders(data, size, s, tables, Frame) ? s.DataStart : -1;
}

bool DecodeLosslessJPEGBuffer(const uint8_t* data, int64_t size, uint16_t* Output16, uint8_t* Output8,
                              int64_t OutputCount, const TQXProgressEvent& ProgressEvent, plat::TObject* Sender,
                              TLosslessJPEGFrame* Frame)
{
    TScan s;
    THuffTable tables[4];
    if (!ReadDecodableHeaders(data, size, s, tables, Frame))
        return false;
    // Worked out in 64 bits: 65535 × 65535 × 4 samples would overflow 32 bits.
    const int64_t needed = int64_t(s.Lines) * s.Columns * s.Components;
    if (needed > OutputCount)
        return false;
    if (s.Precision <= 8) {
        if (Output8 == nullptr)
            return false;
        return DecodeScan(data, size, s, tables, Output8, ProgressEvent, Sender);
    }
    if (Output16 == nullptr)
        return false;
    return DecodeScan(data, size, s, tables, Output16, ProgressEvent, Sender);
}

bool DecodeLosslessJPEG(plat::TStream& Stream, uint16_t* Output16, uint8_t* Output8, int64_t OutputCount,
                        const TQXProgressEvent& ProgressEvent, plat::TObject* Sender, int64_t ByteCount,
                        TLosslessJPEGFrame* Frame)
{
    if (Frame != nullptr)
        *Frame = TLosslessJPEGFrame{};
    // The whole coded stream is read into memory. The stream advances by ByteCount even when
    // decoding then fails.
    if (ByteCount < 32 || ByteCount > Stream.Size() - Stream.Position())
        return false;
    std::vector<uint8_t> buffer(static_cast<size_t>(ByteCount));
    if (Stream.Read(buffer.data(), ByteCount) != ByteCount)
        return false;
    return DecodeLosslessJPEGBuffer(buffer.data(), ByteCount, Output16, Output8, OutputCount, ProgressEvent, Sender,
                                    Frame);
}

int64_t DecodeDICOMRLESegment(plat::TStream& Stream, uint8_t* Output, int64_t Count, int64_t Limit)
{
    // The remaining size is clamped at 0, so a position past the end reads nothing.
    int64_t left = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    if (Limit >= 0)
        left = std::min(left, Limit);
    std::vector<uint8_t> buffer(static_cast<size_t>(left));
    const int64_t got = left > 0 ? Stream.Read(buffer.data(), left) : 0;
    int64_t used = 0;
    PackBitsDecode(buffer.data(), std::max<int64_t>(got, 0), Output, Count, &used);
    // Everything left of the segment was read, so the stream is moved back by the bytes
    // PackBitsDecode did not use. For example, 1000 bytes read with 640 used moves it back 360.
    Stream.Seek(used - got, plat::soCurrent);
    return used;
}

}  // namespace imaging
