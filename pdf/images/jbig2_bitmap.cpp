#include "pdf/images/jbig2_bitmap.h"

#include "pdf/core/limits.h"

#include <algorithm>
#include <cstring>

namespace pdf {

namespace {

// What a bitmap costs beyond its pixels, so that many tiny bitmaps also count.
constexpr int64_t kBitmapOverhead = 128;

}  // namespace

TJBIG2Bitmap::TJBIG2Bitmap(TJBIG2BitmapFactory* factory, int32_t width, int32_t height)
    : FFactory(factory), FWidth(width), FHeight(height),
      FData(static_cast<size_t>(width) * static_cast<size_t>(height), 0)
{
}

void TJBIG2Bitmap::Fill(uint8_t v)
{
    std::fill(FData.begin(), FData.end(), v);
}

void TJBIG2Bitmap::CopyRow(int32_t to, int32_t from)
{
    if (to < 0 || from < 0 || to >= FHeight || from >= FHeight || to == from) return;
    std::memcpy(GetRow(to), GetRow(from), static_cast<size_t>(FWidth));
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
    FFactory->AllocateBytes(int64_t(newHeight - FHeight) * FWidth);
    FData.resize(static_cast<size_t>(newHeight) * static_cast<size_t>(FWidth), v);
    FHeight = newHeight;
}

void TJBIG2Bitmap::Combine(const TJBIG2Bitmap& source, int64_t x, int32_t op, int64_t y)
{
    if (op < 0 || op > 4) return;
    // Clip the source rectangle to this bitmap.
    int64_t sx0 = std::max<int64_t>(0, -x);
    int64_t sy0 = std::max<int64_t>(0, -y);
    int64_t sx1 = std::min<int64_t>(source.Width(), int64_t(FWidth) - x);
    int64_t sy1 = std::min<int64_t>(source.Height(), int64_t(FHeight) - y);
    if (sx1 <= sx0 || sy1 <= sy0) return;
    const size_t n = static_cast<size_t>(sx1 - sx0);
    for (int64_t sy = sy0; sy < sy1; ++sy) {
        const uint8_t* s = source.GetRow(static_cast<int32_t>(sy)) + sx0;
        uint8_t* d = GetRow(static_cast<int32_t>(sy + y)) + (sx0 + x);
        switch (op) {
        case 0:
            for (size_t i = 0; i < n; ++i) d[i] |= s[i];
            break;
        case 1:
            for (size_t i = 0; i < n; ++i) d[i] &= s[i];
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) d[i] ^= s[i];
            break;
        case 3:
            for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((d[i] ^ s[i]) ^ 1u);
            break;
        default:
            std::memcpy(d, s, n);
            break;
        }
    }
}

TJBIG2BitmapFactory::TJBIG2BitmapFactory(TArithmeticDecoder* arith, THuffmanDecoder* huffman,
                                         TMMRDecoder* mmr)
    : FArith(arith), FHuffman(huffman), FMMR(mmr)
{
    FByteLimit = DecodedStreamLimit();
    // Decoding, composing and re-composing every byte a few times over, plus a floor for
    // small limits.
    FWorkLimit = 8 * FByteLimit + (int64_t(1) << 20);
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
    if (width > 0 && height > FByteLimit / width) JBIG2Fail("JBIG2 decoding exceeds its memory limit");
    AllocateBytes(width * height + kBitmapOverhead);
    // Rows count too: loops over the rows of a bitmap 0 pixels wide still take time.
    ChargeWork(width * height + height + 1);
    FList.push_back(std::unique_ptr<TJBIG2Bitmap>(
        new TJBIG2Bitmap(this, static_cast<int32_t>(width), static_cast<int32_t>(height))));
    return FList.back().get();
}

}  // namespace pdf
