// The machinery the camera RAW loaders share: the block reader, the context's bit reader, the
// Huffman node pool with the CRW and Nikon code tables, and the Kodak tone curve.
#include "imaging/codecs/camera_raw_loaders.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <strings.h>
#include <cstring>

namespace imaging {

// ---- Block reader

bool TRawReader::Fill()
{
    FStart += FIndex;
    FIndex = 0;
    FLength = 0;
    if (FStart >= FSize) return false;
    if (FStream.Seek(FStart, plat::soBeginning) != FStart) return false;
    const int64_t n = FStream.Read(FBuffer.get(), std::min<int64_t>(kBlock, FSize - FStart));
    FLength = n > 0 ? n : 0;
    return FLength > 0;
}

int64_t TRawReader::Read(void* dst, int64_t count)
{
    auto* out = static_cast<uint8_t*>(dst);
    int64_t got = 0;
    while (count > 0) {
        if (FIndex >= FLength && !Fill()) break;
        const int64_t n = std::min(count, FLength - FIndex);
        std::memcpy(out, FBuffer.get() + FIndex, size_t(n));
        FIndex += n;
        out += n;
        got += n;
        count -= n;
    }
    if (count > 0) {
        std::memset(out, 0, size_t(count));
        // The position still moves: later reads of a short file stay past its end.
        FStart += FIndex + count;
        FIndex = 0;
        FLength = 0;
    }
    return got;
}

void TRawReader::Seek(int64_t pos)
{
    if (pos < 0) pos = 0;
    if (pos >= FStart && pos <= FStart + FLength) {
        FIndex = pos - FStart;
        return;
    }
    FStart = pos;
    FIndex = 0;
    FLength = 0;
}

// ---- The context's bit reader, for loaders that read through read_byte

namespace {

struct TContextBytes {
    TCameraRawContext* Ctx;
    uint8_t Byte() { return read_byte(*Ctx); }
};

}  // namespace

uint32_t read_bits(TCameraRawContext& ctx, int n)
{
    if (n == 0) return 0;
    TContextBytes bytes{&ctx};
    TBitReader<TContextBytes> bits;
    bits.In = &bytes;
    bits.SkipStuffed = ctx.SkipStuffedZero;
    uint32_t result = 0;
    if (n < 0) {
        bits.Reset();
    } else {
        bits.Buffer = ctx.BitBuffer;
        bits.Count = ctx.BitCount;
        if (bits.Count < 25) bits.Refill();  // a reader never reset starts empty
        result = bits.Get(std::min(n, 25));
    }
    ctx.BitBuffer = bits.Buffer;
    ctx.BitCount = bits.Count;
    return result;
}

// ---- Huffman trees

void reset_huffman_pool(TCameraRawContext& ctx)
{
    std::fill(std::begin(ctx.HuffmanPool), std::end(ctx.HuffmanPool), TRawHuffmanNode{});
    ctx.HuffmanNext = 0;
    ctx.HuffmanSymbol = 0;
    ctx.FirstTree = 0;
    ctx.SecondTree = 0;
    std::fill(std::begin(ctx.TokenTrees), std::end(ctx.TokenTrees), 0);
}

// Codes are handed out depth first: a node above the depth of the next symbol's code branches,
// one at that depth takes the symbol. Depth never exceeds 16, so neither does the recursion.
const uint8_t* build_huffman_tree(TCameraRawContext& ctx, const uint8_t* source, int level)
{
    if (level == 0) ctx.HuffmanSymbol = 0;
    const int32_t node = ctx.HuffmanNext++;
    if (node >= RawHuffmanPoolSize) {
        ctx.HuffmanNext = RawHuffmanPoolSize;
        throw plat::Exception(": decoder table overflow");
    }
    const int32_t k = ctx.HuffmanSymbol;
    int32_t i = 0, len = 0;
    while (i <= k && len < 16) i += source[len++];
    if (i > k) {
        if (level < len) {
            ctx.HuffmanPool[node].First = ctx.HuffmanNext;
            build_huffman_tree(ctx, source, level + 1);
            ctx.HuffmanPool[node].Second = ctx.HuffmanNext;
            build_huffman_tree(ctx, source, level + 1);
        } else {
            ctx.HuffmanPool[node].Leaf = source[16 + k];
            ctx.HuffmanSymbol = k + 1;
        }
    }
    return source + 16 + ctx.HuffmanSymbol;
}

namespace {

// The CRW first tables: 16 code-length counts, then the symbols (high nibble: zeros to skip, low
// nibble: bits of the difference; 0xFF skips one value).
const uint8_t kCanonFirstTables[3][29] = {
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 255},
    {0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 2, 4, 1, 5, 0, 6, 7, 9, 8, 10, 11, 255},
    {0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 5, 7, 4, 8, 3, 9, 2, 0, 10, 1, 11, 255},
};

// The CRW second tables (180 bytes each) are not in any public description of the format this
// reader could cite; their slots stay empty and compressed CRW data is refused.
const uint8_t* const kCanonSecondTables[3] = {nullptr, nullptr, nullptr};

}  // namespace

void select_canon_tables(TCameraRawContext& ctx, uint32_t n)
{
    n = std::min<uint32_t>(n, 2);
    reset_huffman_pool(ctx);
    build_huffman_tree(ctx, kCanonFirstTables[n], 0);
    ctx.SecondTree = ctx.HuffmanNext;
    if (kCanonSecondTables[n] != nullptr)
        build_huffman_tree(ctx, kCanonSecondTables[n], 0);
    else
        ctx.SecondTree = -1;  // no table: the data cannot be decoded
}

// ---- Kodak tone curve

void load_kodak_tone_curve(TCameraRawContext& ctx, uint16_t curve[4096])
{
    for (int32_t i = 0; i < 4096; ++i) curve[i] = uint16_t(i);
    if (strcasecmp(ctx.Make, "KODAK") != 0) return;
    if (ctx.ToneCurveOffset != 0) {
        raw_seek(ctx, 12);
        const uint32_t entries = read_u16(ctx);
        for (uint32_t e = 0; e < entries && !raw_at_end(ctx); ++e) {
            const uint32_t tag = read_u16(ctx);
            read_u16(ctx);  // type
            const uint32_t count = read_u32(ctx);
            const uint32_t value = read_u32(ctx);
            if (tag == 2317) {
                ctx.ToneCurveOffset = value;
                ctx.ToneCurveCount = count;
            }
        }
    }
    if (ctx.ToneCurveOffset != 0) {
        raw_seek(ctx, ctx.ToneCurveOffset);
        const int64_t n = std::clamp<int64_t>(ctx.ToneCurveCount, 0, 4096);
        for (int64_t i = 0; i < n; ++i) curve[i] = read_u16(ctx);
        if (n > 0)
            for (int64_t i = n; i < 4096; ++i) curve[i] = curve[n - 1];
        ctx.WhiteLevel = int32_t(curve[4095]) << 2;
    }
    raw_seek(ctx, ctx.DataOffset);
}

// ---- CRW low bits

bool canon_lowbits_present(TCameraRawContext& ctx)
{
    uint8_t test[16384];
    raw_seek(ctx, 0);
    raw_read(ctx, test, sizeof test);  // zero-filled past the end
    bool present = true;
    for (int32_t i = 540; i < int32_t(sizeof test) - 1; ++i) {
        if (test[i] != 0xFF) continue;
        if (test[i + 1] != 0) return true;
        present = false;
    }
    return present;
}

}  // namespace imaging
