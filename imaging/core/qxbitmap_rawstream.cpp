// The engine's own uncompressed bitmap layout (layer stores, vector objects, undo snapshots).
// Little-endian, no padding:
//   "TQXBITMAPRAW", version (int32, 0), N (int32), N palette entries (blue, green, red),
//   width, height (int32), format (byte), Full (byte), PaletteUsed (int32), RangeMin, RangeMax
//   (double), four channel offsets (int32), AdjustEnabled (byte), Contrast, RowAlign (int32),
//   height rows of L bytes (L from width, format and RowAlign; top row first, padding included),
//   alpha flag (byte); with the flag: height alpha rows (qx8g, 32-bit aligned), alpha Full (byte).
#include "imaging/core/qxbitmap.h"

#include "platform/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr char kRawMagic[12] = {'T', 'Q', 'X', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int64_t kHeaderFixed = 75;  // bytes of the header besides the palette

// Writes to a caller's buffer or to a stream.
class TRawWriter {
public:
    TRawWriter(uint8_t* buffer, plat::TStream* stream) : FBuffer(buffer), FStream(stream) {}
    void Put(const void* data, size_t count)
    {
        if (count == 0) return;
        if (FBuffer) {
            std::memcpy(FBuffer, data, count);
            FBuffer += count;
        } else {
            FStream->WriteBuffer(data, int64_t(count));
        }
    }
    template <typename T>
    void Value(T v)
    {
        Put(&v, sizeof v);
    }
    // Grows the stream ahead of count more bytes, so that a large body is not grown piecemeal.
    void Reserve(int64_t count)
    {
        if (FBuffer || count <= 0) return;
        try {
            // A file stream's SetSize also moves its position to the new end: put it back.
            const int64_t position = FStream->Position();
            const int64_t end = position + count;
            if (end > FStream->Size()) {
                FStream->SetSize(end);
                FStream->SetPosition(position);
            }
        } catch (...) {
            // Only a hint: the writes themselves raise when the room is not there.
        }
    }

private:
    uint8_t* FBuffer;
    plat::TStream* FStream;
};

// Reads from an engine-written buffer (unbounded) or from a stream (short reads fail).
class TRawReader {
public:
    TRawReader(const uint8_t* buffer, plat::TStream* stream) : FBuffer(buffer), FStream(stream)
    {
        if (!FBuffer) FEnd = FStream->Size();
    }
    bool Get(void* data, size_t count)
    {
        if (count == 0) return true;
        if (FBuffer) {
            std::memcpy(data, FBuffer, count);
            FBuffer += count;
            return true;
        }
        return FStream->Read(data, int64_t(count)) == int64_t(count);
    }
    template <typename T>
    bool Value(T& v)
    {
        return Get(&v, sizeof v);
    }
    // False when the stream's size is known and fewer than count bytes are left: a forged
    // height is refused before anything is allocated for it.
    bool Holds(uint64_t count)
    {
        if (FBuffer || FEnd < 0) return true;
        const int64_t position = FStream->Position();
        return position >= 0 && position <= FEnd && uint64_t(FEnd - position) >= count;
    }

private:
    const uint8_t* FBuffer;
    plat::TStream* FStream;
    int64_t FEnd = -1;
};

}  // namespace

int64_t TQXBitmap::RawStreamSize()
{
    const int64_t height = GetHeight();
    int64_t size = kHeaderFixed + 3 * int64_t(FPalette.size()) + int64_t(GetRowLen()) * height + 1;
    if (FAlphaChannel) size += int64_t(FAlphaChannel->GetRowLen()) * FAlphaChannel->GetHeight() + 1;
    return size;
}

void TQXBitmap::SaveRawToStream(uint8_t* buffer, plat::TStream* stream)
{
    if (buffer == nullptr && stream == nullptr) return;
    TRawWriter out(buffer, stream);
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    const int32_t rowLen = GetRowLen();
    out.Put(kRawMagic, sizeof kRawMagic);
    out.Value<int32_t>(0);
    out.Value<int32_t>(int32_t(FPalette.size()));
    if (!FPalette.empty()) out.Put(FPalette.data(), FPalette.size() * sizeof(TQXRGB));
    out.Value<int32_t>(width);
    out.Value<int32_t>(height);
    out.Value<uint8_t>(FPixelFormat);
    out.Value<uint8_t>(FFull ? 1 : 0);
    out.Value<int32_t>(FPaletteUsed);
    out.Value<double>(FRangeMin);
    out.Value<double>(FRangeMax);
    for (int32_t offset : FChannelOffset) out.Value<int32_t>(offset);
    out.Value<uint8_t>(FAdjustEnabled ? 1 : 0);
    out.Value<int32_t>(FContrast);
    out.Value<int32_t>(FRowAlign);

    const auto writeRows = [&out](TQXBitmap& bitmap) {
        const int32_t rows = bitmap.GetHeight();
        const size_t length = size_t(bitmap.GetRowLen());
        const uint8_t access = bitmap.FAccess;
        bitmap.FAccess = qxAccessRead;
        try {
            for (int32_t y = 0; y < rows; ++y) out.Put(bitmap.GetScanline(y), length);
        } catch (...) {
            bitmap.ReleaseFileRows();
            bitmap.FAccess = access;
            throw;
        }
        bitmap.ReleaseFileRows();
        bitmap.FAccess = access;
    };
    out.Reserve(int64_t(rowLen) * height);
    if (!IsEmpty()) writeRows(*this);
    out.Value<uint8_t>(FAlphaChannel ? 1 : 0);
    if (!FAlphaChannel) return;
    TQXBitmap& alpha = *FAlphaChannel;
    out.Reserve(int64_t(alpha.GetRowLen()) * alpha.GetHeight() + 1);
    if (!alpha.IsEmpty()) writeRows(alpha);
    out.Value<uint8_t>(alpha.FFull ? 1 : 0);
}

bool TQXBitmap::LoadRawFromStream(const uint8_t* buffer, plat::TStream* stream)
{
    if (buffer == nullptr && stream == nullptr) return false;
    TRawReader in(buffer, stream);

    // The header is read and checked whole before the bitmap is touched.
    char magic[12];
    int32_t version = 0, paletteLen = 0;
    if (!in.Get(magic, sizeof magic) || std::memcmp(magic, kRawMagic, sizeof magic) != 0) return false;
    if (!in.Value(version) || version < 0) return false;
    if (!in.Value(paletteLen) || paletteLen < 0 || paletteLen > 256) return false;
    std::vector<TQXRGB> palette(size_t(paletteLen), TQXRGB{0, 0, 0});
    if (!in.Get(palette.data(), palette.size() * sizeof(TQXRGB))) return false;
    int32_t width = 0, height = 0, paletteUsed = 0, contrast = 0, rowAlign = 0;
    uint8_t format = 0, full = 0, adjust = 0;
    double rangeMin = 0, rangeMax = 0;
    int32_t offsets[4] = {0, 0, 0, 0};
    bool ok = in.Value(width) && in.Value(height) && in.Value(format) && in.Value(full) && in.Value(paletteUsed) &&
              in.Value(rangeMin) && in.Value(rangeMax);
    for (int32_t& offset : offsets) ok = ok && in.Value(offset);
    ok = ok && in.Value(adjust) && in.Value(contrast) && in.Value(rowAlign);
    if (!ok || width < 0 || height < 0 || format >= kPixelFormatCount || rowAlign <= 0 || rowAlign % 8 != 0)
        return false;
    const TQXPixelFormat pixelFormat = static_cast<TQXPixelFormat>(format);
    const bool empty = width == 0 || height == 0 || pixelFormat == qxNull;
    // Rows as stored, which need not be this bitmap's own row length (a qxFile bitmap keeps its
    // alignment whatever SetRowAlign is told).
    const int32_t storedLen = empty ? 0 : ComputeRowLength(width, PixelFormatBitCount[pixelFormat], rowAlign);
    if (!empty && storedLen <= 0) return false;
    if (!in.Holds(uint64_t(storedLen) * uint64_t(empty ? 0 : height) + 1)) return false;

    // From here on a failure leaves the bitmap empty.
    const auto fail = [this]() {
        FreeImage(true);
        return false;
    };
    SetRowAlign(rowAlign);
    if (!Allocate(width, height, pixelFormat) && !empty) return fail();
    if (paletteLen > 0) {
        FPalette = palette;
        PaletteToTBitmap();
    }
    FFull = full != 0;
    FPaletteUsed = paletteUsed;
    FRangeMin = rangeMin;
    FRangeMax = rangeMax;
    std::copy(std::begin(offsets), std::end(offsets), FChannelOffset);
    FAdjustEnabled = adjust != 0;
    FContrast = contrast;

    const auto readRows = [&in](TQXBitmap& bitmap, int32_t rows, int32_t stored) {
        const size_t own = size_t(bitmap.GetRowLen());
        const size_t keep = std::min(own, size_t(stored));
        // Rows of the bitmap's own length are read in place; others through one spare row.
        std::vector<uint8_t> spare(own == size_t(stored) ? 0 : size_t(stored));
        const uint8_t access = bitmap.FAccess;
        bitmap.FAccess = qxAccessWrite;
        bool good = true;
        for (int32_t y = 0; good && y < rows; ++y) {
            uint8_t* d = bitmap.GetScanline(y);
            if (d == nullptr) {
                good = false;
            } else if (spare.empty()) {
                good = in.Get(d, own);
            } else {
                good = in.Get(spare.data(), spare.size());
                std::memcpy(d, spare.data(), keep);
                if (own > keep) std::memset(d + keep, 0, own - keep);
            }
        }
        bitmap.ReleaseFileRows();
        bitmap.FAccess = access;
        return good;
    };
    if (!empty && !readRows(*this, height, storedLen)) return fail();

    uint8_t alphaFlag = 0;
    if (!in.Value(alphaFlag)) return fail();
    if (alphaFlag == 0) {
        FAlphaChannel.reset();
        return true;
    }
    TQXBitmap* alpha = GetAlphaChannel();
    if (alpha == nullptr) return fail();  // an alpha channel has none of its own
    const int32_t alphaLen = empty ? 0 : alpha->GetRowLen();
    if (!in.Holds(uint64_t(alphaLen) * uint64_t(empty ? 0 : height) + 1)) return fail();
    if (!empty && (alpha->IsEmpty() || !readRows(*alpha, height, alphaLen))) return fail();
    uint8_t alphaFull = 0;
    if (!in.Value(alphaFull)) return fail();
    alpha->FFull = alphaFull != 0;
    return true;
}

}  // namespace imaging
