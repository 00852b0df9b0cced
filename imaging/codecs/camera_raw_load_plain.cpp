// Sensor data stored as plain samples: 8-, 10-, 12- and 16-bit rows in several packings, the
// 45-degree Fuji sensors, and the XOR-masked Phase One rows.
#include "imaging/codecs/camera_raw_loaders.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace imaging {

namespace {

// Reads count 16-bit samples into row; what the file does not hold reads as 0.
void ReadWords(TRawReader& in, uint16_t* row, int64_t count, bool bigEndian)
{
    in.Read(row, count * 2);
    if (bigEndian == (std::endian::native == std::endian::little))
        for (int64_t i = 0; i < count; ++i) row[i] = uint16_t(row[i] << 8 | row[i] >> 8);
}

}  // namespace

// ---- Packed 12-bit rows, MSB first (SensorWidth counts bytes per row)

void packed_12bit_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    TRawBits bits;
    bits.In = &in;
    bits.Reset();
    const int64_t pad = int64_t(ctx.SensorWidth) - int64_t(ctx.Width) * 3 / 2;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(4); ++row) {
        raw_progress_row(ctx, row);
        for (int32_t col = 0; col < ctx.Width; ++col) store_sample(ctx, row, col, uint16_t(bits.Get(12) << 2));
        // The reader holds bytes ahead, so the row's padding is skipped through it.
        for (int64_t k = 0; k < pad && !in.Exhausted(4); ++k) bits.Get(8);
    }
}

// ---- 16-bit words, one row of SensorWidth per image row; Shift < 0 shifts left

void unpacked_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    const int64_t sw = std::max(ctx.SensorWidth, 0);
    auto buffer = RawAlloc<uint16_t>(sw, "unpacked_load_raw()");
    const int32_t shift = ctx.LoaderArgs.Shift + 8;
    const int32_t w = int32_t(std::min<int64_t>(ctx.Width, sw));
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        ReadWords(in, buffer.get(), sw, ctx.LoaderArgs.BigEndian);
        const uint16_t* s = buffer.get();
        if (shift == 8) {
            for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, s[col]);
        } else if (shift >= 0) {
            for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, uint16_t((uint32_t(s[col]) << 8) >> shift));
        } else {
            for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, uint16_t(uint32_t(s[col]) << (8 - shift)));
        }
    }
}

// ---- Olympus: 12-bit rows, even rows in the first half of the data, odd rows in the second

void olympus_interlaced_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    TRawBits bits;
    bits.In = &in;
    const int64_t f = (3 * int64_t(ctx.Height) * ctx.Width / 4 + 2047) & ~int64_t(2047);
    const int32_t half = std::max(ctx.Height / 2, 1);
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t i = 0; i < ctx.Height; ++i) {
        raw_progress_row(ctx, i);
        const int32_t row = int32_t((2 * int64_t(i)) % ctx.Height) + i / half;
        if (row < 2) {
            in.Seek(ctx.DataOffset + row * f);
            bits.Reset();
        }
        if (in.Exhausted(4)) continue;
        for (int32_t col = 0; col < ctx.Width; ++col) store_sample(ctx, row, col, uint16_t(bits.Get(12) << 2));
    }
}

// ---- One byte per sample

void eight_bit_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    const int64_t sw = std::max(ctx.SensorWidth, 0);
    auto buffer = RawAlloc<uint8_t>(sw, "eight_bit_load_raw()");
    const int32_t w = int32_t(std::min<int64_t>(ctx.Width, sw));
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        in.Read(buffer.get(), sw);
        for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, uint16_t(buffer[col] << 6));
    }
}

// ---- Casio QV-5700: 5 bytes per 4 values, MSB first, 3232 bytes per row

void casio_10bit_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    uint8_t data[3232];
    uint16_t pixel[3220 / 5 * 4];
    const int32_t w = std::min<int32_t>(ctx.Width, 3220 / 5 * 4);
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        in.Read(data, sizeof data);
        uint16_t* p = pixel;
        for (int32_t i = 0; i < 3220; i += 5, p += 4) {
            const uint8_t* b = data + i;
            p[0] = uint16_t(b[0] << 2 | b[1] >> 6);
            p[1] = uint16_t(b[1] << 4 | b[2] >> 4);
            p[2] = uint16_t(b[2] << 6 | b[3] >> 2);
            p[3] = uint16_t(b[3] << 8 | b[4]);
        }
        for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, uint16_t((pixel[col] & 0x3FF) << 4));
    }
}

// ---- Nucore: little-endian words; one model stores its rows bottom up, two fields interleaved

void nucore_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    const int64_t w = std::max(ctx.Width, 0);
    auto buffer = RawAlloc<uint16_t>(w, "nucore_load_raw()");
    const bool fields = ctx.Model[0] == 'B' && ctx.Width == 2598;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        ReadWords(in, buffer.get(), w, false);
        const int32_t target = fields ? ctx.Height - 1 - row / 2 - ((row & 1) ? ctx.Height / 2 : 0) : row;
        for (int32_t col = 0; col < int32_t(w); ++col) store_sample(ctx, target, col, uint16_t(buffer[col] << 2));
    }
}

// ---- Rollei: the high 8 bits of five samples, then their low bits packed into the 10th byte
// pair's accumulator, which yields three more samples stored from a second index.

void rollei_10bit_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    const int64_t sw = ctx.SensorWidth;
    if (sw <= 0) return;
    int64_t m = 0, n = sw * int64_t(ctx.SensorHeight) * 5 / 8;
    uint32_t a = 0;
    auto put = [&ctx, sw](int64_t p, uint32_t value) {
        const int64_t row = p / sw - ctx.MarginTop, col = p % sw - ctx.MarginLeft;
        if (row >= 0 && row < ctx.Height && col >= 0 && col < ctx.Width)
            store_sample(ctx, int32_t(row), int32_t(col), uint16_t((value & 0x3FF) << 4));
    };
    const int64_t groups = (in.Size() - in.Tell()) / 10;
    raw_progress_begin(ctx, std::max<int64_t>(groups, 1));
    uint8_t b[10];
    for (int64_t g = 0; g < groups; ++g) {
        if ((g & 0xFFF) == 0) raw_progress_row(ctx, g);
        in.Read(b, 10);
        for (int32_t i = 0; i < 10; i += 2) {
            put(m++, uint32_t(b[i]) << 8 | b[i + 1]);
            a = uint32_t(b[i] >> 2) | a << 6;
        }
        // Three 10-bit fields of the accumulator, highest first.
        for (int32_t i = 10; i < 16; i += 2) put(n++, a >> ((14 - i) * 5));
    }
}

// ---- Phase One: big-endian words, each pair XORed with two keys and its bits interleaved

void phase_one_keyed_load_raw(TCameraRawContext& ctx)
{
    raw_skip(ctx, 8);
    const int64_t n = read_u32(ctx);
    raw_skip(ctx, n + 296);
    const uint16_t akey = read_u16(ctx);
    const uint16_t bkey = read_u16(ctx);
    if (ctx.MarginLeft < 0 || ctx.MarginTop < 0) return;
    raw_seek(ctx, ctx.DataOffset + int64_t(ctx.MarginTop) * ctx.SensorWidth * 2 + 12);
    TRawReader in(*ctx.Stream);
    const int64_t sw = std::max(ctx.SensorWidth, 0);
    auto pixel = RawAlloc<uint16_t>(sw + 1, "phase_one_keyed_load_raw()");
    const int32_t w = int32_t(std::clamp<int64_t>(sw - ctx.MarginLeft, 0, ctx.Width));
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        uint16_t* s = pixel.get();
        ReadWords(in, s, sw, true);
        for (int64_t col = 0; col + 1 < sw; col += 2) {
            const uint32_t p = s[col] ^ akey, q = s[col + 1] ^ bkey;
            s[col] = uint16_t((q & 0xAAAA) | (p & 0x5555));
            s[col + 1] = uint16_t((p & 0xAAAA) | (q & 0x5555));
        }
        for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, s[col + ctx.MarginLeft]);
    }
}

// ---- Imacon Ixpress: little-endian rows of 4090 samples, bottom up and mirrored

void ixpress_reversed_load_raw(TCameraRawContext& ctx)
{
    raw_seek(ctx, 49384);
    TRawReader in(*ctx.Stream);
    uint16_t pixel[4090];
    const int32_t w = std::min(ctx.Width, 4090);
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = ctx.Height - 1, i = 0; row >= 0 && !in.Exhausted(); --row, ++i) {
        raw_progress_row(ctx, i);
        ReadWords(in, pixel, 4090, false);
        for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, pixel[w - 1 - col]);
    }
}

// ---- Fuji 45-degree sensors: each stored row runs diagonally across the image

void fuji_s2_diagonal_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    in.Skip(141376);
    uint16_t pixel[2944];
    raw_progress_begin(ctx, 2144);
    for (int32_t row = 0; row < 2144 && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        ReadWords(in, pixel, 2944, true);
        for (int32_t col = 0; col <= 2879; ++col)
            store_sample(ctx, row + (col + 1) / 2, 2143 - row + col / 2, uint16_t(pixel[col] << 2));
    }
    ctx.FujiRotated = true;
}

void fuji_diagonal_load_raw(TCameraRawContext& ctx)
{
    const TRawLoaderArgs& a = ctx.LoaderArgs;
    TRawReader in(*ctx.Stream);
    in.Skip(a.Skip);
    const int64_t ncol = std::max(a.FujiColumns, 0);
    const int32_t icol = int32_t(std::min<int64_t>(a.FujiStoredColumns, ncol - 1));
    auto pixel = RawAlloc<uint16_t>(ncol, "fuji_diagonal_load_raw()");
    raw_progress_begin(ctx, a.FujiRows);
    for (int32_t row = 0; row < a.FujiRows && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        ReadWords(in, pixel.get(), ncol, false);
        for (int32_t col = 0; col <= icol; ++col)
            store_sample(ctx, a.FujiStoredColumns + row / 2 - col, col + (row + 1) / 2, uint16_t(pixel[col] << 2));
    }
    ctx.FujiRotated = true;
}

void fuji_f700_diagonal_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    uint16_t pixel[2944];
    const int32_t first = ctx.FujiSecondary ? 1472 : 0;
    raw_progress_begin(ctx, 2168);
    for (int32_t row = 0; row < 2168 && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        ReadWords(in, pixel, 2944, false);
        for (int32_t col = 0; col <= 1439; ++col)
            store_sample(ctx, row / 2 - col + 1439, col + (row + 1) / 2, pixel[first + col]);
    }
    ctx.FujiRotated = true;
}

}  // namespace imaging
