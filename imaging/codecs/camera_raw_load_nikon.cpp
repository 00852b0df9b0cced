// Nikon (and two Minolta models sharing a layout) sensor data: difference-coded NEF data with its
// curve, plain and interlaced 12-bit rows, the E2100's shuffled groups and the E950's 10 bits.
#include "imaging/codecs/camera_raw_loaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace imaging {

// The counts describe 14 codes but only 13 symbols are listed; the trailing 0 gives the longest
// code the length 0.
const uint8_t NikonCodeTable[30] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                    5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0};

namespace {

// The number after the "E" of an E-series model name ("E950" -> 950).
int32_t NikonModelNumber(const char* model) { return std::atoi(model + 1); }

}  // namespace

void nikon_compressed_load_raw(TCameraRawContext& ctx)
{
    reset_huffman_pool(ctx);
    build_huffman_tree(ctx, NikonCodeTable, 0);

    raw_seek(ctx, ctx.ToneCurveOffset);
    int32_t vpred[4];
    for (int32_t& v : vpred) v = read_u16(ctx);
    // The file's curve length is trusted only as far as the curve holds; no curve at all is the
    // identity over 12 bits.
    const uint32_t stored = read_u16(ctx);
    const int32_t n = stored == 0 ? 4096 : int32_t(std::min<uint32_t>(stored, 4096));
    uint16_t curve[4096];
    for (int32_t i = 0; i < 4096; ++i) curve[i] = uint16_t(i);
    for (int32_t i = 0; i < int32_t(std::min<uint32_t>(stored, 4096)); ++i) curve[i] = read_u16(ctx);

    raw_seek(ctx, ctx.DataOffset);
    TRawReader in(*ctx.Stream);
    TRawBits bits;
    bits.In = &in;
    bits.Reset();
    const int32_t sw = ctx.SensorWidth;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(4); ++row) {
        raw_progress_row(ctx, row);
        int32_t hpred[2] = {0, 0};
        for (int32_t col = 0; col < sw; ++col) {
            const int32_t len = DecodeTreeSymbol(ctx, ctx.FirstTree, bits);
            const int32_t d = bits.Difference(len);
            if (col < 2) {
                int32_t& v = vpred[2 * (row & 1) + (col & 1)];
                v = WrapAdd(v, d);
                hpred[col] = v;
            } else {
                hpred[col & 1] = WrapAdd(hpred[col & 1], d);
            }
            const int32_t icol = col - ctx.MarginLeft;
            if (icol >= 0 && icol < ctx.Width)
                store_sample(ctx, row, icol, uint16_t(curve[std::clamp(hpred[col & 1], 0, n - 1)] << 2));
        }
    }
}

void nikon_12bit_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    TRawBits bits;
    bits.In = &in;
    bits.Reset();
    const bool eseries = ctx.Model[0] == 'E';
    const bool splitFile = eseries && NikonModelNumber(ctx.Model) < 5000;
    const bool padded = ctx.TiffCompression == 34713;
    const int32_t half = ctx.Height / 2;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t i = 0; i < ctx.Height; ++i) {
        raw_progress_row(ctx, i);
        int32_t row = i;
        if (eseries && half > 0) {
            // Even rows first, then the odd ones.
            row = i / half + int32_t((2 * int64_t(i)) % ctx.Height);
            if (row == 1 && splitFile) {
                in.Seek(in.Size() / 2);
                bits.Reset();
            }
        }
        if (in.Exhausted(4)) continue;
        for (int32_t col = 0; col < ctx.SensorWidth; ++col) {
            const uint32_t v = bits.Get(12);
            const int32_t icol = col - ctx.MarginLeft;
            if (icol >= 0 && icol < ctx.Width) store_sample(ctx, row, icol, uint16_t(v << 2));
            if (padded && col % 10 == 9) bits.Get(8);
        }
    }
}

// Each row is 12-byte groups of eight 12-bit values in a scrambled order; all even rows come
// first, then a gap, then the odd rows.
void nikon_shuffled_12bit_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    const int64_t rowBytes = int64_t(std::max(ctx.Width, 0)) * 3 / 2;
    const int64_t groups = (rowBytes + 11) / 12;
    auto data = RawAlloc<uint8_t>(groups * 12, "nikon_shuffled_12bit_load_raw()");
    auto pixel = RawAlloc<uint16_t>(groups * 8, "nikon_shuffled_12bit_load_raw()");
    int32_t row = 0;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t i = 0; i < ctx.Height; ++i) {
        raw_progress_row(ctx, i);
        if (in.Exhausted()) break;
        std::memset(data.get(), 0, size_t(groups * 12));
        in.Read(data.get(), rowBytes);
        for (int64_t g = 0; g < groups; ++g) {
            const uint8_t* b = data.get() + g * 12;
            uint16_t* p = pixel.get() + g * 8;
            p[0] = uint16_t((b[2] >> 4 | b[3] << 4) & 0xFFF);
            p[1] = uint16_t((b[2] << 8 | b[1]) & 0xFFF);
            p[2] = uint16_t((b[7] >> 4 | b[0] << 4) & 0xFFF);
            p[3] = uint16_t((b[7] << 8 | b[6]) & 0xFFF);
            p[4] = uint16_t((b[4] >> 4 | b[5] << 4) & 0xFFF);
            p[5] = uint16_t((b[4] << 8 | b[11]) & 0xFFF);
            p[6] = uint16_t((b[9] >> 4 | b[10] << 4) & 0xFFF);
            p[7] = uint16_t((b[9] << 8 | b[8]) & 0xFFF);
        }
        for (int32_t col = 0; col < ctx.Width; ++col) store_sample(ctx, row, col, uint16_t(pixel[col] << 2));
        row += 2;
        if (row >= ctx.Height && (row & 1) == 0) {
            in.Skip(ctx.Width == 1616 ? 8792 : 424);
            row = 1;
        }
    }
}

// E950: 10-bit values, even rows first, 28 bytes of padding after each row.
void nikon_10bit_load_raw(TCameraRawContext& ctx)
{
    TRawReader in(*ctx.Stream);
    TRawBits bits;
    bits.In = &in;
    bits.Reset();
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t i = 0; i < ctx.Height && !in.Exhausted(4); ++i) {
        raw_progress_row(ctx, i);
        const int32_t row = int32_t((2 * int64_t(i)) % ctx.Height);
        for (int32_t col = 0; col < ctx.Width; ++col) store_sample(ctx, row, col, uint16_t(bits.Get(10) << 4));
        for (int32_t k = 0; k < 28; ++k) bits.Get(8);
    }
}

}  // namespace imaging
