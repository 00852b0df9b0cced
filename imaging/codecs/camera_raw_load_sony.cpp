// Sony DSC-F828 sensor data: big-endian rows XORed with a keystream whose key is itself stored
// masked in the file.
#include "imaging/codecs/camera_raw_loaders.h"

#include <algorithm>

namespace imaging {

namespace {

// Reads a masked key from the file, unmasks a 40-byte header block with it to get the row key,
// then XORs each row of big-endian samples with the keystream from sony_keystream_xor. The pad and
// its index live in the context, so the stream seeded on row 0 runs on through every later row.
// The byte helpers move words between byte buffers and the little-endian layout the keystream
// works on. Stored columns outside the image are summed into a black level.
inline uint32_t ByteSwap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

inline uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

// The words are 32-bit values as they lie in little-endian memory; the pad is kept in the context
// so that one stream runs on across calls.
void sony_keystream_xor(TCameraRawContext& ctx, uint32_t* words, int64_t count, uint32_t key, bool start)
{
    uint32_t* pad = ctx.KeyPad;
    if (start) {
        // Seeding steps the local key four times, one pad word per step; the caller's key is
        // unchanged.
        for (int32_t p = 0; p < 4; ++p) pad[p] = key = key * 70395219u + 1;
        pad[3] = pad[3] << 1 | (pad[0] ^ pad[2]) >> 31;
        for (int32_t p = 4; p < 127; ++p) pad[p] = (pad[p - 4] ^ pad[p - 2]) << 1 | (pad[p - 3] ^ pad[p - 1]) >> 31;
        // Swapped so each pad word XORs the bytes in the order the file stores them.
        for (int32_t p = 0; p < 127; ++p) pad[p] = ByteSwap32(pad[p]);
        // The first output word is then pad[0] ^ pad[64], written into slot 127.
        ctx.KeyIndex = 127;
    }
    uint32_t index = ctx.KeyIndex;
    for (int64_t i = 0; i < count; ++i, ++index) {
        // Each word comes from the slots 1 and 65 ahead in the 128-word ring and replaces the
        // oldest slot.
        const uint32_t v = pad[(index + 1) & 127] ^ pad[(index + 65) & 127];
        pad[index & 127] = v;
        words[i] ^= v;
    }
    ctx.KeyIndex = index;
}

void sony_keyed_load_raw(TCameraRawContext& ctx)
{
    raw_seek(ctx, 200896);
    const uint32_t b = read_byte(ctx);
    raw_seek(ctx, 200896 + 4 * int64_t(b) - 1);
    ctx.ByteOrder = 0x4D4D;
    uint32_t key = read_u32(ctx);

    uint8_t head[40];
    raw_seek(ctx, 164600);
    raw_read(ctx, head, sizeof head);
    uint32_t words[10];
    for (int32_t i = 0; i < 10; ++i) words[i] = GetLE32(head + 4 * i);
    sony_keystream_xor(ctx, words, 10, key, true);
    for (int32_t i = 0; i < 10; ++i) PutLE32(head + 4 * i, words[i]);
    // The row key is the four decoded bytes starting at byte 22, which is not word-aligned.
    key = GetLE32(head + 22);

    raw_seek(ctx, 862144);
    TRawReader in(*ctx.Stream);
    const int64_t sw = std::max(ctx.SensorWidth, 0);
    const int64_t nwords = sw / 2;
    auto bytes = RawAlloc<uint8_t>(sw * 2 + 4, "sony_keyed_load_raw()");
    auto row32 = RawAlloc<uint32_t>(nwords, "sony_keyed_load_raw()");
    const int32_t cols = int32_t(std::min<int64_t>(3343, sw));
    int64_t black = 0;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        uint8_t* p = bytes.get();
        in.Read(p, sw * 2);
        for (int64_t i = 0; i < nwords; ++i) row32[i] = GetLE32(p + 4 * i);
        sony_keystream_xor(ctx, row32.get(), nwords, key, row == 0);
        for (int64_t i = 0; i < nwords; ++i) PutLE32(p + 4 * i, row32[i]);
        for (int32_t col = 0; col < cols; ++col) {
            const uint16_t v = uint16_t(p[2 * col] << 8 | p[2 * col + 1]);
            const int32_t icol = col - ctx.MarginLeft;
            if (icol >= 0 && icol < ctx.Width)
                store_sample(ctx, row, icol, v);
            else
                black += v;
        }
    }
    // The divisor counts the non-image columns of every row: Width 3300 and Height 100 give 43 ×
    // 100 = 4300.
    if (ctx.Width < 3343 && ctx.Height > 0) ctx.BlackLevel = int32_t(black / (int64_t(ctx.Height) * (3343 - ctx.Width)));
}

}  // namespace imaging
