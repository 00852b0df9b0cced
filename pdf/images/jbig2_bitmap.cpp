#include "pdf/images/jbig2_bitmap.h"

#include "pdf/core/limits.h"

#include <algorithm>
#include <cstring>

namespace pdf {

namespace {

// What a bitmap costs beyond its pixels, so that many tiny bitmaps also count.
constexpr int64_t kBitmapOverhead = 128;

size_t RowBytes(int64_t width)
{
    return static_cast<size_t>((width + 7) / 8);
}

// The mask of the bits of a row's last byte that hold pixels.
uint8_t LastByteMask(int32_t width)
{
    const int used = width & 7;
    return used ? static_cast<uint8_t>(0xFFu << (8 - used)) : uint8_t(0xFF);
}

// Eight pixels of a packed row from bit position pos on (pos >= 0), the first in the most
// significant bit; bytes past the row read as 0.
inline uint32_t Fetch8(const uint8_t* row, size_t stride, int64_t pos)
{
    const size_t i = static_cast<size_t>(pos >> 3);
    const int shift = static_cast<int>(pos & 7);
    uint32_t v = uint32_t(row[i]) << 8;
    if (shift && i + 1 < stride) v |= row[i + 1];
    return ((v << shift) >> 8) & 0xFFu;
}

inline void CombineByte(uint8_t& d, uint32_t s, uint32_t mask, int32_t op)
{
    const uint32_t v = d;
    uint32_t r;
    switch (op) {
    case 0: r = v | (s & mask); break;
    case 1: r = v & (s | ~mask); break;
    case 2: r = v ^ (s & mask); break;
    case 3: r = (v & ~mask) | (~(v ^ s) & mask); break;
    default: r = (v & ~mask) | (s & mask); break;
    }
    d = static_cast<uint8_t>(r);
}

// Bytes of a one-bit BMP row of that width: padded to 4.
size_t FileRowBytes(int64_t width)
{
    return static_cast<size_t>((width + 31) / 32 * 4);
}

}  // namespace

TJBIG2Bitmap::TJBIG2Bitmap(TJBIG2BitmapFactory* factory, int32_t width, int32_t height)
    : FFactory(factory), FWidth(width), FHeight(height), FStride(RowBytes(width))
{
    // A large bitmap is asked for huge pages, so that clearing it faults in few of them.
    plat::ReserveLarge(FData, FStride * static_cast<size_t>(height));
    FData.resize(FStride * static_cast<size_t>(height), 0);
    FFirstRow = FData.data();
    FStep = static_cast<ptrdiff_t>(FStride);
}

TJBIG2Bitmap::TJBIG2Bitmap(TJBIG2BitmapFactory* factory, int32_t width, int32_t height, size_t head)
    : FFactory(factory), FWidth(width), FHeight(height), FStride(RowBytes(width))
{
    const size_t pitch = FileRowBytes(width);
    FFile = plat::TLargeBytes::Zeroed(head + pitch * static_cast<size_t>(height));
    // The bottom row comes first in the file.
    FFirstRow = FFile.Data() + head + pitch * static_cast<size_t>(height - 1);
    FStep = -static_cast<ptrdiff_t>(pitch);
}

void TJBIG2Bitmap::Forget()
{
    FData.clear();
    FFirstRow = nullptr;
    FStep = 0;
    FWidth = FHeight = 0;
    FStride = 0;
}

void TJBIG2Bitmap::ClearPadding()
{
    if ((FWidth & 7) == 0 || FStride == 0) return;
    const uint8_t mask = LastByteMask(FWidth);
    for (int32_t y = 0; y < FHeight; ++y) GetRow(y)[FStride - 1] &= mask;
}

void TJBIG2Bitmap::UnpackRow(int32_t y, int64_t x, int64_t count, uint8_t* out) const
{
    if (count <= 0) return;
    std::memset(out, 0, static_cast<size_t>(count));
    if (y < 0 || y >= FHeight) return;
    const int64_t from = std::max<int64_t>(x, 0);
    const int64_t to = std::min<int64_t>(x + count, FWidth);
    const uint8_t* row = GetRow(y);
    int64_t i = from;
    // Up to the next byte boundary, then whole bytes.
    for (; i < to && (i & 7); ++i) out[i - x] = static_cast<uint8_t>((row[i >> 3] >> (7 - (i & 7))) & 1u);
    for (; i + 8 <= to; i += 8) {
        const uint32_t b = row[i >> 3];
        uint8_t* o = out + (i - x);
        o[0] = static_cast<uint8_t>(b >> 7);
        o[1] = static_cast<uint8_t>((b >> 6) & 1u);
        o[2] = static_cast<uint8_t>((b >> 5) & 1u);
        o[3] = static_cast<uint8_t>((b >> 4) & 1u);
        o[4] = static_cast<uint8_t>((b >> 3) & 1u);
        o[5] = static_cast<uint8_t>((b >> 2) & 1u);
        o[6] = static_cast<uint8_t>((b >> 1) & 1u);
        o[7] = static_cast<uint8_t>(b & 1u);
    }
    for (; i < to; ++i) out[i - x] = static_cast<uint8_t>((row[i >> 3] >> (7 - (i & 7))) & 1u);
}

void TJBIG2Bitmap::PackRow(int32_t y, const uint8_t* in)
{
    uint8_t* row = GetRow(y);
    int32_t x = 0;
    for (size_t i = 0; i < FStride; ++i) {
        uint32_t b = 0;
        const int32_t n = std::min<int32_t>(8, FWidth - x);
        for (int32_t k = 0; k < n; ++k) b |= uint32_t(in[x + k] & 1u) << (7 - k);
        row[i] = static_cast<uint8_t>(b);
        x += n;
    }
}

void TJBIG2Bitmap::Fill(uint8_t v)
{
    if (InFile()) {
        // The padding of the file's rows stays 0.
        for (int32_t y = 0; y < FHeight; ++y) std::memset(GetRow(y), v ? 0xFF : 0, FStride);
    } else {
        std::fill(FData.begin(), FData.end(), v ? uint8_t(0xFF) : uint8_t(0));
    }
    if (v) ClearPadding();
}

void TJBIG2Bitmap::CopyRow(int32_t to, int32_t from)
{
    if (to < 0 || from < 0 || to >= FHeight || from >= FHeight || to == from) return;
    std::memcpy(GetRow(to), GetRow(from), FStride);
}

TJBIG2Bitmap* TJBIG2Bitmap::Extract(int64_t x, int64_t y, int32_t height, int32_t width)
{
    TJBIG2Bitmap* result = FFactory->Create(width, height);
    result->Combine(*this, -x, 4, -y);
    return result;
}

void TJBIG2Bitmap::ExpandHeight(int32_t newHeight, uint8_t v)
{
    if (newHeight <= FHeight) return;
    if (InFile()) JBIG2Fail("JBIG2 page of fixed height grown");
    const int64_t bytes = int64_t(newHeight - FHeight) * static_cast<int64_t>(FStride);
    FFactory->AllocateBytes(bytes);
    FFactory->ChargeWork(bytes / 16 + (newHeight - FHeight));
    const int32_t old = FHeight;
    const size_t newBytes = static_cast<size_t>(newHeight) * FStride;
    if (newBytes > FData.capacity()) {
        // The rows move to a larger block a few megabytes at a time, the memory of those moved
        // going back at once, so that a growing page is not held twice while it moves.
        std::vector<uint8_t> grown;
        plat::ReserveLarge(grown, std::max(newBytes, 2 * FData.capacity()));
        constexpr size_t kPart = size_t(4) << 20;
        for (size_t at = 0; at < FData.size(); at += kPart) {
            const size_t n = std::min(kPart, FData.size() - at);
            grown.insert(grown.end(), FData.begin() + static_cast<ptrdiff_t>(at),
                         FData.begin() + static_cast<ptrdiff_t>(at + n));
            plat::DiscardPages(FData.data() + at, n);
        }
        FData = std::move(grown);
    }
    FData.resize(newBytes, v ? uint8_t(0xFF) : uint8_t(0));
    FFirstRow = FData.data();
    FHeight = newHeight;
    if (v && (FWidth & 7) && FStride) {
        const uint8_t mask = LastByteMask(FWidth);
        for (int32_t y = old; y < FHeight; ++y) GetRow(y)[FStride - 1] &= mask;
    }
}

void TJBIG2Bitmap::CombineColumns(const TJBIG2Bitmap& source, int64_t sourceX, int64_t width, int64_t x, int32_t op,
                                  int64_t y)
{
    if (op < 0 || op > 4) return;
    // Clip the source rectangle to the columns taken, to the source and to this bitmap.
    const int64_t sx0 = std::max<int64_t>({0, sourceX, sourceX - x});
    const int64_t sy0 = std::max<int64_t>(0, -y);
    const int64_t sx1 = std::min<int64_t>({int64_t(source.Width()), sourceX + width, sourceX + int64_t(FWidth) - x});
    const int64_t sy1 = std::min<int64_t>(source.Height(), int64_t(FHeight) - y);
    if (sx1 <= sx0 || sy1 <= sy0) return;
    const int64_t n = sx1 - sx0;
    const int64_t dx0 = sx0 - sourceX + x;
    const bool aligned = (dx0 & 7) == 0 && (sx0 & 7) == 0;
    for (int64_t sy = sy0; sy < sy1; ++sy) {
        const uint8_t* s = source.GetRow(static_cast<int32_t>(sy));
        uint8_t* d = GetRow(static_cast<int32_t>(sy + y));
        if (aligned && op == 4) {
            // Whole bytes move as they are; the last, partial one through its mask.
            const size_t whole = static_cast<size_t>(n >> 3);
            std::memcpy(d + (dx0 >> 3), s + (sx0 >> 3), whole);
            const int rest = static_cast<int>(n & 7);
            if (rest) {
                const uint32_t mask = (0xFFu << (8 - rest)) & 0xFFu;
                CombineByte(d[(dx0 >> 3) + static_cast<int64_t>(whole)], s[(sx0 >> 3) + static_cast<int64_t>(whole)],
                            mask, op);
            }
            continue;
        }
        int64_t dp = dx0;
        int64_t sp = sx0;
        int64_t left = n;
        while (left > 0) {
            const int off = static_cast<int>(dp & 7);
            const int take = static_cast<int>(std::min<int64_t>(8 - off, left));
            const uint32_t bits = Fetch8(s, source.Stride(), sp) >> off;
            const uint32_t mask = ((0xFFu >> off) & ~(0xFFu >> (off + take))) & 0xFFu;
            CombineByte(d[dp >> 3], bits, mask, op);
            dp += take;
            sp += take;
            left -= take;
        }
    }
}

std::vector<uint8_t> TJBIG2Bitmap::ReleaseRows()
{
    if (InFile()) JBIG2Fail("JBIG2 page held in a file");
    std::vector<uint8_t> rows = std::move(FData);
    Forget();
    return rows;
}

plat::TLargeBytes TJBIG2Bitmap::ReleaseFile()
{
    plat::TLargeBytes file = std::move(FFile);
    FFile = plat::TLargeBytes();
    Forget();
    return file;
}

TJBIG2BitmapFactory::TJBIG2BitmapFactory(TArithmeticDecoder* arith, THuffmanDecoder* huffman,
                                         TMMRDecoder* mmr)
    : FArith(arith), FHuffman(huffman), FMMR(mmr)
{
    FByteLimit = std::min(DecodedStreamLimit(), ImageBufferLimit());
    // Twice the pixels the byte limit holds, plus a floor for small limits; never more than
    // the fixed budget.
    FWorkLimit = std::min<int64_t>(kMaxWork, 16 * FByteLimit + (int64_t(1) << 20));
}

void TJBIG2BitmapFactory::SetDecoders(TArithmeticDecoder* arith, THuffmanDecoder* huffman,
                                      TMMRDecoder* mmr)
{
    FArith = arith;
    FHuffman = huffman;
    FMMR = mmr;
}

void TJBIG2BitmapFactory::AllocateBytes(int64_t bytes)
{
    if (bytes < 0 || bytes > FByteLimit - FBytes) JBIG2Fail("JBIG2 decoding exceeds its memory limit");
    FBytes += bytes;
}

TJBIG2Bitmap* TJBIG2BitmapFactory::Create(int64_t width, int64_t height)
{
    if (width < 0 || height < 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        JBIG2Fail("JBIG2 bitmap size out of range");
    }
    const int64_t stride = (width + 7) / 8;
    if (stride > 0 && height > FByteLimit / stride) JBIG2Fail("JBIG2 decoding exceeds its memory limit");
    AllocateBytes(stride * height + kBitmapOverhead);
    // Clearing the rows is work too (a sixteenth of a unit a byte), and loops over the rows of
    // a bitmap 0 pixels wide take time.
    ChargeWork(stride * height / 16 + height + 1);
    FList.push_back(std::unique_ptr<TJBIG2Bitmap>(
        new TJBIG2Bitmap(this, static_cast<int32_t>(width), static_cast<int32_t>(height))));
    return FList.back().get();
}

TJBIG2Bitmap* TJBIG2BitmapFactory::CreateFilePage(int64_t width, int64_t height, size_t head)
{
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || head > (size_t(1) << 20))
        return Create(width, height);
    // The file's padding may be what tips a page over the budget: then it is kept as any bitmap.
    const int64_t pitch = static_cast<int64_t>(FileRowBytes(width));
    if (height > (FByteLimit - FBytes - kBitmapOverhead - static_cast<int64_t>(head)) / pitch)
        return Create(width, height);
    AllocateBytes(pitch * height + static_cast<int64_t>(head) + kBitmapOverhead);
    // Charged as Create charges the rows it clears.
    ChargeWork((width + 7) / 8 * height / 16 + height + 1);
    FList.push_back(std::unique_ptr<TJBIG2Bitmap>(
        new TJBIG2Bitmap(this, static_cast<int32_t>(width), static_cast<int32_t>(height), head)));
    return FList.back().get();
}

}  // namespace pdf
