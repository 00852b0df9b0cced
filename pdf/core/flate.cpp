#include "pdf/core/flate.h"

#include "pdf/core/predictor_rows.h"
#include "platform/memory_advice.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pdf {

namespace {

// Output is zero-filled one step at a time, just ahead of (in)flate, so the fill stays in cache;
// capacity itself grows geometrically (reserve), so no byte is copied more than about once.
constexpr size_t FillStep = size_t(256) << 10;

size_t ClampLimit(int64_t maxOutput, const plat::ByteString& s)
{
    return static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(maxOutput), s.max_size()));
}

// Feeds the next piece of input (zlib counts in 32 bits).
void Refill(z_stream& zs, const unsigned char*& in, size_t& inLeft)
{
    if (zs.avail_in != 0 || inLeft == 0) return;
    const size_t n = std::min<size_t>(inLeft, UINT_MAX);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(n);
    in += n;
    inLeft -= n;
}

}  // namespace

namespace {

inline uint8_t PaethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

}  // namespace

void UndoPngRows(uint8_t* base, size_t rows, size_t rowBytes, size_t bpp, const uint8_t* above)
{
    std::vector<uint8_t> zeroRow;
    if (!above) {
        zeroRow.assign(rowBytes, 0);
        above = zeroRow.data();
    }
    const uint8_t* prev = above;
    const size_t lead = std::min(bpp, rowBytes);
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* src = base + r * (rowBytes + 1);
        const uint8_t type = *src++;
        uint8_t* dst = base + r * rowBytes;
        switch (type) {
        case 1:  // Sub
            for (size_t i = 0; i < lead; ++i) dst[i] = src[i];
            for (size_t i = lead; i < rowBytes; ++i) dst[i] = static_cast<uint8_t>(src[i] + dst[i - bpp]);
            break;
        case 2:  // Up
            for (size_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<uint8_t>(src[i] + prev[i]);
            break;
        case 3:  // Average
            for (size_t i = 0; i < lead; ++i) dst[i] = static_cast<uint8_t>(src[i] + (prev[i] >> 1));
            for (size_t i = lead; i < rowBytes; ++i)
                dst[i] = static_cast<uint8_t>(src[i] + ((dst[i - bpp] + prev[i]) >> 1));
            break;
        case 4:  // Paeth
            for (size_t i = 0; i < lead; ++i) dst[i] = static_cast<uint8_t>(src[i] + prev[i]);
            for (size_t i = lead; i < rowBytes; ++i)
                dst[i] = static_cast<uint8_t>(src[i] + PaethPredictor(dst[i - bpp], prev[i], prev[i - bpp]));
            break;
        default:  // None, and type values PNG does not define: the row as stored
            std::memmove(dst, src, rowBytes);
            break;
        }
        prev = dst;
    }
}

void UndoTiffRows(uint8_t* base, size_t rows, size_t rowBytes, int bpc, int colors, size_t columns)
{
    const size_t samples = columns * static_cast<size_t>(colors);
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* row = base + r * rowBytes;
        if (bpc == 8) {
            for (size_t i = static_cast<size_t>(colors); i < samples; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
        } else if (bpc == 16) {
            for (size_t i = static_cast<size_t>(colors); i < samples; ++i) {
                uint8_t* s = row + 2 * i;
                const uint8_t* left = s - 2 * colors;
                const unsigned v = ((s[0] << 8 | s[1]) + (left[0] << 8 | left[1])) & 0xFFFF;
                s[0] = static_cast<uint8_t>(v >> 8);
                s[1] = static_cast<uint8_t>(v);
            }
        } else {  // 1, 2 or 4 bits: samples never straddle a byte
            const unsigned mask = (1u << bpc) - 1;
            unsigned running[MaxPredictorColors] = {};
            size_t bit = 0;
            for (size_t col = 0; col < columns; ++col) {
                for (int c = 0; c < colors; ++c, bit += static_cast<size_t>(bpc)) {
                    uint8_t& b = row[bit >> 3];
                    const unsigned shift = 8 - static_cast<unsigned>(bpc) - (bit & 7);
                    const unsigned v = (((b >> shift) & mask) + running[c]) & mask;
                    b = static_cast<uint8_t>((b & ~(mask << shift)) | (v << shift));
                    running[c] = v;
                }
            }
        }
    }
}

plat::ByteString FlateDecompress(const plat::ByteString& data, int64_t maxOutput)
{
    plat::ByteString out;
    if (data.empty() || maxOutput <= 0) return out;
    const size_t limit = ClampLimit(maxOutput, out);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return out;

    // First guess: four times the input. Reserved pages that inflate never reaches cost nothing.
    plat::ReserveLarge(out, data.size() >= limit / 4 ? limit : std::max<size_t>(data.size() * 4, 4096));

    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    size_t inLeft = data.size();
    size_t produced = 0;
    bool failed = false;
    for (;;) {
        if (produced == out.size()) {
            if (produced >= limit) break;  // the cap: keep what fits
            if (out.size() == out.capacity())
                plat::ReserveLarge(out, std::min(limit, std::max(out.capacity() * 2, out.size() + 1)));
            out.resize(std::min({out.capacity(), limit, out.size() + FillStep}));
        }
        Refill(zs, in, inLeft);
        const size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        // End of the stream, damaged data, or a preset dictionary this format never supplies:
        // what was decoded so far is the result.
        if (rc == Z_STREAM_END || rc == Z_DATA_ERROR || rc == Z_NEED_DICT) break;
        if (rc == Z_BUF_ERROR) {  // no progress possible
            if (zs.avail_out == 0) continue;
            break;  // input used up: truncated stream
        }
        if (rc != Z_OK) {
            failed = true;
            break;
        }
        if (zs.avail_out != 0 && zs.avail_in == 0 && inLeft == 0) break;  // truncated stream
    }
    inflateEnd(&zs);
    if (failed) return {};
    out.resize(produced);
    return out;
}

bool UndoFlatePredictor(plat::ByteString& data, const TPDFFlateParms& parms)
{
    if (parms.Predictor < 2) return true;
    const int bpc = parms.BitsPerComponent;
    const bool bitsOk = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16;
    if (parms.Columns < 1 || parms.Colors < 1 || parms.Colors > MaxPredictorColors || !bitsOk) {
        data.clear();
        return false;
    }
    const uint64_t bitsPerPixel = static_cast<uint64_t>(bpc) * static_cast<uint64_t>(parms.Colors);
    const size_t columns = static_cast<size_t>(parms.Columns);
    const size_t rowBytes = static_cast<size_t>((bitsPerPixel * columns + 7) / 8);
    const bool png = parms.Predictor >= 10;
    const size_t stride = rowBytes + (png ? 1 : 0);
    const size_t rows = data.size() / stride;
    auto* base = reinterpret_cast<uint8_t*>(data.data());
    if (rows > 0) {
        if (png) {
            const size_t bpp = std::max<size_t>(1, static_cast<size_t>((bitsPerPixel + 7) / 8));
            UndoPngRows(base, rows, rowBytes, bpp, nullptr);
        } else if (parms.Predictor == 2) {
            UndoTiffRows(base, rows, rowBytes, bpc, parms.Colors, columns);
        }
    }
    data.resize(rows * rowBytes);
    return true;
}

plat::ByteString FlateDecompressPredictor(const plat::ByteString& data, const TPDFFlateParms& parms,
                                          int64_t maxOutput)
{
    plat::ByteString out = FlateDecompress(data, maxOutput);
    UndoFlatePredictor(out, parms);
    return out;
}

struct TFlateCompressor::TState {
    z_stream Zs{};
    bool Ready = false;
    bool Failed = false;
    bool Started = false;
    size_t Produced = 0;
    plat::ByteString Out;
};

TFlateCompressor::TFlateCompressor(size_t expectedSize) : F(std::make_unique<TState>())
{
    F->Ready = deflateInit(&F->Zs, Z_DEFAULT_COMPRESSION) == Z_OK;
    // Room for the worst case of the expected input is reserved, but zero-filled only a step
    // ahead of deflate: pages past the end of the compressed data are never touched.
    if (F->Ready && expectedSize > 0)
        plat::ReserveLarge(F->Out, static_cast<size_t>(deflateBound(&F->Zs, static_cast<uLong>(expectedSize))));
}

TFlateCompressor::~TFlateCompressor()
{
    if (F->Ready) deflateEnd(&F->Zs);
}

bool TFlateCompressor::Deflate(const uint8_t* data, size_t size, bool finish)
{
    if (!F->Ready || F->Failed) return false;
    z_stream& zs = F->Zs;
    plat::ByteString& out = F->Out;
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    size_t inLeft = size;
    for (;;) {
        if (F->Produced == out.size()) {
            if (out.size() == out.capacity()) plat::ReserveLarge(out, std::max<size_t>(out.capacity() * 2, FillStep));
            out.resize(std::min(out.capacity(), out.size() + FillStep));
        }
        Refill(zs, in, inLeft);
        const size_t room = std::min<size_t>(out.size() - F->Produced, UINT_MAX);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + F->Produced);
        zs.avail_out = static_cast<uInt>(room);
        const int rc = deflate(&zs, (finish && inLeft == 0) ? Z_FINISH : Z_NO_FLUSH);
        F->Produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) return true;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            F->Failed = true;
            return false;
        }
        // Without finishing, deflate is done with this piece once it took all of it and left
        // room in the output (it keeps what it has not written yet for the next call).
        if (!finish && inLeft == 0 && zs.avail_in == 0 && zs.avail_out != 0) return true;
    }
}

void TFlateCompressor::Add(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    F->Started = true;
    Deflate(data, size, false);
}

plat::ByteString TFlateCompressor::Finish()
{
    if (!F->Started || !Deflate(nullptr, 0, true)) return {};
    F->Out.resize(F->Produced);
    F->Failed = true;  // the stream is complete: nothing more goes in
    return std::move(F->Out);
}

plat::ByteString FlateCompress(const plat::ByteString& data)
{
    TFlateCompressor compressor(data.size());
    compressor.Add(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return compressor.Finish();
}

}  // namespace pdf
