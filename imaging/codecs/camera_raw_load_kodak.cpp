// Kodak sensor data: plain 8-bit rows through the tone curve, the DC120's rotated rows and its
// JPEG-coded variant, the nibble-length difference coding of compression 65000 (Bayer and YCC),
// and the DC40/DC50 token planes.
#include "imaging/codecs/camera_raw_loaders.h"

#include "imaging/codecs/jpeg_codec.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace imaging {

// ---- Compression 0/1, DC20, DC25: one byte per sample through the curve

void kodak_easy_load_raw(TCameraRawContext& ctx)
{
    // The curve is identity unless this is a Kodak file with a tone curve, and the stream is left
    // at DataOffset.
    uint16_t curve[4096];
    load_kodak_tone_curve(ctx, curve);
    TRawReader in(*ctx.Stream);
    const int64_t sw = std::max(ctx.SensorWidth, 0);
    auto buffer = RawAlloc<uint8_t>(sw, "kodak_easy_load_raw()");
    // When the sensor is no wider than the image, black starts from the current BlackLevel and is
    // never averaged.
    const bool margins = ctx.Width < ctx.SensorWidth;
    int64_t black = margins ? 0 : ctx.BlackLevel;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        in.Read(buffer.get(), sw);
        for (int64_t col = 0; col < sw; ++col) {
            // Each byte indexes the curve directly, so only entries 0 to 255 are used.
            const uint16_t v = curve[buffer[col]];
            const int64_t icol = col - ctx.MarginLeft;
            if (icol >= 0 && icol < ctx.Width)
                store_sample(ctx, row, int32_t(icol), uint16_t(v << 2));
            else
                black += v;
        }
    }
    if (margins && ctx.Height > 0)
        black = black * 4 / ((int64_t(ctx.SensorWidth) - ctx.Width) * ctx.Height);
    ctx.BlackLevel = int32_t(std::min<int64_t>(black, INT32_MAX));
    // Models beginning with DC2 always get a black level of 0.
    if (std::strncmp(ctx.Model, "DC2", 3) == 0) ctx.BlackLevel = 0;
}

// ---- DC120: each 848-byte row is rotated by an amount that follows the row number

void kodak_dc120_shuffle_load_raw(TCameraRawContext& ctx)
{
    // Row r starts at r × mul[r&3] + add[r&3], taken modulo 848. For row 1 that is 192 + 636 =
    // 828, so column 20 reads byte 0.
    static const int32_t mul[4] = {162, 192, 187, 92};
    static const int32_t add[4] = {0, 636, 424, 212};
    TRawReader in(*ctx.Stream);
    uint8_t pixel[848];
    const int32_t w = std::min(ctx.Width, 848);
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        in.Read(pixel, sizeof pixel);
        const int64_t shift = int64_t(row) * mul[row & 3] + add[row & 3];
        // 8-bit samples shift by 6 onto the same scale as the other loaders.
        for (int32_t col = 0; col < w; ++col) store_sample(ctx, row, col, uint16_t(pixel[(shift + col) % 848] << 6));
    }
}

// ---- Compression 65000: blocks of differences whose bit lengths come first as nibbles

namespace {

// The bit buffer of the nibble-length coding: 32-bit little groups of two byte-swapped words,
// delivered from the low end.
struct TKodakBits {
    // At most 15 bits remain before a refill adds 32, so 64 bits are enough.
    uint64_t Buffer = 0;
    int32_t Count = 0;

    void Start(TRawReader& in, int32_t len)
    {
        Buffer = 0;
        Count = 0;
        // ReadLengths consumed len/2 bytes. When len % 8 is 4 that is 4k + 2 bytes, so taking two
        // more here, high byte first, keeps the following 4-byte groups in step.
        if (len % 8 == 4) {
            const uint32_t hi = in.Byte();
            Buffer = uint64_t(hi << 8 | in.Byte());
            Count = 16;
        }
    }
    int32_t Difference(TRawReader& in, int32_t l)
    {
        if (Count < l) {
            const uint32_t b0 = in.Byte(), b1 = in.Byte(), b2 = in.Byte(), b3 = in.Byte();
            // Each 16-bit pair is big-endian, and the first pair fills the lower half.
            Buffer |= uint64_t(b1 | b0 << 8 | b3 << 16 | b2 << 24) << Count;
            Count += 32;
        }
        // A length of 0 masks nothing and yields 0.
        int32_t d = int32_t(Buffer & (0xFFFFu >> (16 - l)));
        Buffer >>= l;
        Count -= l;
        // A clear top bit marks a negative value. With l = 3, bits 010 give 2 − 7 = −5, while 110
        // stays 6.
        if (l > 0 && (d & (1 << (l - 1))) == 0) d -= (1 << l) - 1;
        return d;
    }
};

// Reads len lengths, two per byte, low nibble first; true when one is above 12 (a raw block).
bool ReadLengths(TRawReader& in, uint8_t* lengths, int32_t len)
{
    bool raw = false;
    // Lengths are read in pairs, so an odd len writes one entry past len. The callers' arrays
    // leave room for it.
    for (int32_t i = 0; i < len; i += 2) {
        const uint8_t b = in.Byte();
        lengths[i] = b & 15;
        lengths[i + 1] = b >> 4;
        if (lengths[i] > 12 || lengths[i + 1] > 12) raw = true;
    }
    return raw;
}

inline uint16_t CurveAt(const uint16_t* curve, int32_t v) { return curve[std::clamp(v, 0, 4095)]; }

}  // namespace

void kodak_nibble_load_raw(TCameraRawContext& ctx)
{
    uint16_t curve[4096];
    load_kodak_tone_curve(ctx, curve);
    TRawReader in(*ctx.Stream);
    // The array has room for 256 lengths plus the extra entry an odd count writes.
    uint8_t lengths[258];
    TKodakBits bits;
    raw_progress_begin(ctx, ctx.Height);
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); ++row) {
        raw_progress_row(ctx, row);
        bool raw = false;
        int32_t pred[2] = {0, 0};
        uint32_t w[6] = {};
        for (int32_t col = 0; col < ctx.Width; ++col) {
            // Every 256 columns start a new block: fresh lengths, a restarted bit buffer and
            // zeroed predictors.
            if (col % 256 == 0) {
                const int32_t len = std::min(ctx.Width - col, 256);
                const int64_t save = in.Tell();
                raw = ReadLengths(in, lengths, len);
                bits.Start(in, len);
                pred[0] = pred[1] = 0;
                // A raw block re-reads its length bytes, and any bytes Start took, as packed
                // 12-bit data.
                if (raw) in.Seek(save);
            }
            int32_t value;
            if (raw) {
                // Eight 12-bit values in six words: six whole, two from the top nibbles.
                if (col % 8 == 0)
                    for (uint32_t& word : w) word = in.BE16();
                switch (col % 8) {
                // Column 0 of a group joins the top nibbles of words 0, 2 and 4, and column 1
                // those of words 1, 3 and 5. Columns 2 to 7 take the low 12 bits of words 0 to 5;
                // column 3 reads w[1].
                case 0: value = int32_t((w[0] >> 12) << 8 | (w[2] >> 12) << 4 | w[4] >> 12); break;
                case 1: value = int32_t((w[1] >> 12) << 8 | (w[3] >> 12) << 4 | w[5] >> 12); break;
                default: value = int32_t(w[col % 8 - 2] & 0xFFF); break;
                }
            } else {
                // Even and odd columns keep separate predictors.
                pred[col & 1] = WrapAdd(pred[col & 1], bits.Difference(in, lengths[col % 256]));
                value = pred[col & 1];
            }
            store_sample(ctx, row, col, uint16_t(CurveAt(curve, value) << 2));
        }
    }
}

void kodak_ycc_load_raw(TCameraRawContext& ctx)
{
    uint16_t curve[4096];
    load_kodak_tone_curve(ctx, curve);
    TRawReader in(*ctx.Stream);
    // The array has room for 384 lengths plus the odd extra entry.
    uint8_t lengths[386];
    TKodakBits bits;
    // cell hands back no pixel for sites outside the image or beyond the plane's PlaneHeight ×
    // PlaneWidth entries, indexing rows by Width.
    const int64_t cells = int64_t(ctx.PlaneHeight) * ctx.PlaneWidth;
    auto cell = [&](int32_t r, int32_t c) -> uint16_t* {
        if (r >= ctx.Height || c >= ctx.Width) return nullptr;
        const int64_t i = int64_t(r) * ctx.Width + c;
        return i < cells ? ctx.Pixels[i] : nullptr;
    };
    raw_progress_begin(ctx, (ctx.Height + 1) / 2);
    // Each 2 × 2 group is coded as six differences: two luma values for the upper row, two for the
    // lower, then cb and cr.
    for (int32_t row = 0; row < ctx.Height && !in.Exhausted(); row += 2) {
        raw_progress_row(ctx, row / 2);
        int32_t y01 = 0, y11 = 0, cb = 0, cr = 0, li = 0;
        for (int32_t col = 0; col < ctx.Width; col += 2) {
            if (col % 128 == 0) {
                // Ten columns left give 33 & ~3 = 32 lengths. 128 or more columns give 387, which
                // caps at 384.
                const int32_t len = int32_t(std::min<int64_t>((int64_t(ctx.Width - col + 1) * 3) & ~int64_t(3), 384));
                ReadLengths(in, lengths, len);
                bits.Start(in, len);
                y01 = y11 = cb = cr = 0;
                li = 0;
            }
            int32_t d[6];
            // Lengths are capped at 16 bits, and the index wraps at 384.
            for (int32_t& v : d) v = bits.Difference(in, std::min<int32_t>(lengths[li++ % 384], 16));
            // y01 and y11 carry to the next pair as row predictors; cb and cr carry along the
            // whole block.
            const int32_t y00 = WrapAdd(y01, d[0]);
            y01 = WrapAdd(y00, d[1]);
            const int32_t y10 = WrapAdd(y11, d[2]);
            y11 = WrapAdd(y10, d[3]);
            cb = WrapAdd(cb, d[4]);
            cr = WrapAdd(cr, d[5]);
            const int32_t ys[4] = {y00, y01, y10, y11};
            for (int32_t k = 0; k < 4; ++k) {
                uint16_t* p = cell(row + (k >> 1), col + (k & 1));
                if (p == nullptr) continue;
                const int32_t y = ys[k];
                // Channels 0, 1 and 2 receive y + cr, y and y + cb. A channel whose index is not
                // positive keeps its old value.
                const int32_t idx[3] = {WrapAdd(y, cr), y, WrapAdd(y, cb)};
                for (int32_t c = 0; c < 3; ++c)
                    if (idx[c] > 0) p[c] = uint16_t(curve[std::min(idx[c], 4095)] << 2);
            }
        }
    }
}

// ---- DC40, DC50: three planes of token-coded differences, four rows per band

namespace {

struct TTokenPair {
    int8_t Length;
    int8_t Value;
};

// The 18 token trees as (code length, value) pairs in code order.
const TTokenPair kTokenTrees[18][9] = {
    {{1, 1}, {2, 3}, {3, 4}, {4, 2}, {5, 7}, {6, 5}, {7, 6}, {7, 8}},
    {{1, 0}, {2, 1}, {3, 3}, {4, 4}, {5, 2}, {6, 7}, {7, 6}, {8, 5}, {8, 8}},
    {{2, 1}, {2, 3}, {3, 0}, {3, 2}, {3, 4}, {4, 6}, {5, 5}, {6, 7}, {6, 8}},
    {{2, 0}, {2, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 6}, {6, 7}, {7, 5}, {7, 8}},
    {{2, 1}, {2, 4}, {3, 0}, {3, 2}, {3, 3}, {4, 7}, {5, 5}, {6, 6}, {6, 8}},
    {{2, 3}, {3, 1}, {3, 2}, {3, 4}, {3, 5}, {3, 6}, {4, 7}, {5, 0}, {5, 8}},
    {{2, 3}, {2, 6}, {3, 0}, {3, 1}, {4, 4}, {4, 5}, {4, 7}, {5, 2}, {5, 8}},
    {{2, 4}, {2, 7}, {3, 3}, {3, 6}, {4, 1}, {4, 2}, {4, 5}, {5, 0}, {5, 8}},
    {{2, 6}, {3, 1}, {3, 3}, {3, 5}, {3, 7}, {3, 8}, {4, 0}, {5, 2}, {5, 4}},
    {{2, 0}, {2, 1}, {3, 2}, {3, 3}, {4, 4}, {4, 5}, {5, 6}, {5, 7}, {4, 8}},
    {{1, 0}, {2, 2}, {2, -2}},
    {{1, -3}, {1, 3}},
    {{2, -17}, {2, -5}, {2, 5}, {2, 17}},
    {{2, -7}, {2, 2}, {2, 9}, {2, 18}},
    {{2, -18}, {2, -9}, {2, -2}, {2, 7}},
    {{2, -28}, {2, 28}, {3, -49}, {3, -9}, {3, 9}, {4, 49}, {5, -79}, {5, 79}},
    {{2, -1}, {2, 13}, {2, 26}, {3, 39}, {4, -16}, {5, 55}, {6, -37}, {6, 76}},
    {{2, -26}, {2, -13}, {2, 1}, {3, -39}, {4, 16}, {5, -55}, {6, -76}, {6, 37}},
};

// A node at depth level takes the next pair when the pair's code is that long, else branches.
void build_token_tree(TCameraRawContext& ctx, const TTokenPair* pairs, int32_t count, int32_t& next, int32_t level)
{
    const int32_t node = ctx.HuffmanNext++;
    if (node >= RawHuffmanPoolSize) {
        ctx.HuffmanNext = RawHuffmanPoolSize;
        throw plat::Exception(": decoder table overflow");
    }
    // A node left unfilled, because the pairs ran out or deeper than 16, stays a leaf of value 0.
    if (next >= count || level > 16) return;  // a leaf of value 0: the pairs are complete trees
    // Pairs are taken depth first in code order, so a pair becomes a leaf at the first node whose
    // depth equals its code length.
    if (pairs[next].Length == level) {
        ctx.HuffmanPool[node].Leaf = pairs[next++].Value;
        return;
    }
    ctx.HuffmanPool[node].First = ctx.HuffmanNext;
    build_token_tree(ctx, pairs, count, next, level + 1);
    ctx.HuffmanPool[node].Second = ctx.HuffmanNext;
    build_token_tree(ctx, pairs, count, next, level + 1);
}

int32_t read_token(TCameraRawContext& ctx, TRawBits& bits, int32_t tree)
{
    // The trees are built on first use after the pool is reset. kodak_token_load_raw resets it, so
    // the first token it reads builds all 18 trees.
    if (ctx.HuffmanNext == 0) {
        for (int32_t t = 0; t < 18; ++t) {
            int32_t count = 0;
            while (count < 9 && kTokenTrees[t][count].Length != 0) ++count;
            ctx.TokenTrees[t] = ctx.HuffmanNext;
            int32_t next = 0;
            build_token_tree(ctx, kTokenTrees[t], count, next, 0);
        }
    }
    if (tree >= 0 && tree < 18) return DecodeTreeSymbol(ctx, ctx.TokenTrees[tree], bits);
    // Any tree number outside 0 to 17, such as 18 from token 8 plus 10, reads a raw value. That is
    // 5 bits × 8 + 4 when Model[2] is '4' (3 gives 28), else 6 bits × 4 + 2.
    if (ctx.Model[2] == '4') return int32_t(bits.Get(5)) * 8 + 4;
    return int32_t(bits.Get(6)) * 4 + 2;
}

constexpr int32_t kTokenEntries = 386;

}  // namespace

void kodak_token_load_raw(TCameraRawContext& ctx)
{
    const int32_t half = ctx.Width / 2;
    // Each plane row holds half a sensor row plus the predictors' neighbour on the right.
    if (half + 1 >= kTokenEntries || half < 1) {
        raw_abort(ctx);
        return;
    }
    reset_huffman_pool(ctx);
    TRawReader in(*ctx.Stream);
    TRawBits bits;
    bits.In = &in;
    bits.Reset();
    // Each of the three planes keeps three rows: row 0 is the one above, rows 1 and 2 are the pair
    // being decoded. All start at 2048.
    int16_t plane[3][3][kTokenEntries];
    for (auto& p : plane)
        for (auto& r : p)
            for (int16_t& e : r) e = 2048;
    // remembered keeps each plane's previous multiplier, starting at 16.
    int32_t remembered[3] = {16, 16, 16};

    auto predict = [&plane](int32_t c, int32_t y, int32_t x) -> int32_t {
        const int16_t(&e)[3][kTokenEntries] = plane[c];
        // Chroma planes predict the mean of the entries above and to the right. Luma weights
        // above-right, twice above and right, then divides by 4.
        if (c > 0) return (e[y - 1][x] + e[y][x + 1]) / 2;
        return (e[y - 1][x + 1] + 2 * e[y - 1][x] + e[y][x + 1]) / 4;
    };
    // site reads a stored sample back, using HalfSize to reach the pixel and returning 0 outside
    // the plane.
    auto site = [&ctx](int32_t y, int32_t x) -> int32_t {
        if (y < 0 || x < 0) return 0;
        const int32_t r = y >> ctx.HalfSize, c = x >> ctx.HalfSize;
        if (r >= ctx.PlaneHeight || c >= ctx.PlaneWidth) return 0;
        return ctx.Pixels[int64_t(r) * ctx.PlaneWidth + c][color_at_site(ctx, y, x)];
    };

    raw_progress_begin(ctx, (ctx.Height + 3) / 4);
    for (int32_t row = 0; row < ctx.Height; row += 4) {
        raw_progress_row(ctx, row / 4);
        if (in.Exhausted(4)) break;
        int32_t mul[3];
        // Each band opens with three 6-bit multipliers, one per plane.
        for (int32_t& m : mul) m = int32_t(bits.Get(6));
        for (int32_t c = 0; c < 3; ++c) {
            // A zero band multiplier cannot scale the planes back: the data is broken.
            if (mul[c] == 0) {
                raw_abort(ctx);
                return;
            }
            // Plane entries rescale from the old multiplier to the new. With 16 then 32, v =
            // (0x100000 + 0x7FF) >> 12 × 32 = 8192, s is 12 and each entry doubles.
            uint32_t v = ((0x1000000u / uint32_t(remembered[c]) + 0x7FF) >> 12) * uint32_t(mul[c]);
            const int32_t s = v > 65564 ? 10 : 12;
            const uint32_t r = (1u << (s - 1)) - 1;
            v <<= 12 - s;
            for (auto& line : plane[c])
                for (int16_t& e : line) e = int16_t(uint16_t((uint32_t(int32_t(e)) * v + r) >> s));
            remembered[c] = mul[c];

            // The luma plane takes two passes of two rows each; the chroma planes take one.
            const int32_t passes = c == 0 ? 1 : 0;
            for (int32_t pass = 0; pass <= passes; ++pass) {
                int16_t(&e)[3][kTokenEntries] = plane[c];
                // The right-edge neighbour that predict reads is seeded with mul << 7.
                e[1][half] = e[2][half] = int16_t(mul[c] << 7);
                int32_t t = 1;
                int32_t col = half;
                while (col > 0) {
                    // Each token chooses the tree for the next. A non-zero token codes a 2 × 2
                    // block from tree t + 10, and token 8 scales the raw values by the multiplier
                    // instead of adding them to a prediction.
                    t = read_token(ctx, bits, t);
                    if (t != 0) {
                        col -= 2;
                        for (int32_t y = 1; y <= 2; ++y)
                            for (int32_t x = col + 1; x >= col; --x) {
                                if (x < 0) continue;
                                const int32_t tok = read_token(ctx, bits, t + 10);
                                e[y][x] = int16_t(t == 8 ? tok * mul[c] : tok * 16 + predict(c, y, x));
                            }
                    } else {
                        // Token 0 starts a run of predicted blocks, of length tree 9 + 1 while
                        // more than one column pair remains. Every second block adds a step from
                        // tree 10, so a run of 3 adds it after the second block. A run of 9 fills
                        // eight blocks and reads another.
                        int32_t reps;
                        do {
                            reps = col > 2 ? read_token(ctx, bits, 9) + 1 : 1;
                            for (int32_t k = 0; k < 8 && k < reps && col > 0; ++k) {
                                col -= 2;
                                for (int32_t y = 1; y <= 2; ++y)
                                    for (int32_t x = col + 1; x >= col; --x)
                                        if (x >= 0) e[y][x] = int16_t(predict(c, y, x));
                                if (k & 1) {
                                    const int32_t step = read_token(ctx, bits, 10) << 4;
                                    for (int32_t y = 1; y <= 2; ++y)
                                        for (int32_t x = col + 1; x >= col; --x)
                                            if (x >= 0) e[y][x] = int16_t(e[y][x] + step);
                                }
                            }
                        } while (reps == 9 && col > 0);
                    }
                }
                for (int32_t y = 0; y < 2; ++y)
                    for (int32_t x = 0; x < half; ++x) {
                        // Entries return to sample scale through × 16 / multiplier, and negative
                        // results are clamped to 0.
                        int32_t out = (e[y + 1][x] << 4) / mul[c];
                        if (out < 0) out = 0;
                        // Plane 1 fills rows row + 2y at odd columns and plane 2 rows row + 2y + 1
                        // at even ones; for example, y = 1, x = 3 in plane 1 lands at row + 2,
                        // column 7. Luma fills row + 2·pass + y at column 2x + y.
                        if (c > 0)
                            store_sample(ctx, row + 2 * y + c - 1, 2 * x + 2 - c, uint16_t(out));
                        else
                            store_sample(ctx, row + 2 * pass + y, 2 * x + y, uint16_t(out));
                    }
                // Row 2 becomes the above row for the next pass, shifted one column right in the
                // luma plane.
                std::memmove(&e[0][passes], &e[2][0], sizeof(int16_t) * size_t(kTokenEntries - passes));
            }
        }
        for (int32_t y = row; y < row + 4; ++y)
            for (int32_t x = (y + 1) & 1; x < ctx.Width; x += 2) {
                // Sites of the parity (y + 1) & 1 are rebuilt as twice their offset from 2048 plus
                // the mean of their neighbours. 2100 with neighbours 1000 and 1200 gives 104 +
                // 1100 = 1204, clamped to 0 to 65535.
                int32_t v = (site(y, x) - 2048) * 2 + (site(y, x - 1) + site(y, x + 1)) / 2;
                if (v < 0) v = 0;
                store_sample(ctx, y, x, uint16_t(std::min(v, 65535)));
            }
    }
}

// ---- DC120 compression 7: a JPEG with the bytes of each pair swapped; each output pixel
// carries four sensor sites of two rows.

namespace {

// The decompressor's input: up to 4096 bytes at a time, byte pairs swapped back. At the end of
// the data it hands over an end-of-image marker, so the library never reads a stale buffer.
int kodak_jpeg_fill_input(jpeg_decompress_struct* d)
{
    auto& ctx = *static_cast<TCameraRawContext*>(d->client_data);
    int64_t n = 0;
    try {
        n = raw_read(ctx, ctx.JpegBuffer, sizeof ctx.JpegBuffer);
    } catch (...) {
        n = 0;  // nothing may unwind through the library's frames
    }
    // Swapping restores each byte pair; an odd final byte stays where it is.
    for (int64_t i = 0; i + 1 < n; i += 2) std::swap(ctx.JpegBuffer[i], ctx.JpegBuffer[i + 1]);
    if (n <= 0) {
        ctx.JpegBuffer[0] = 0xFF;
        ctx.JpegBuffer[1] = JPEG_EOI;
        n = 2;
    }
    JpegSetSourceData(d, ctx.JpegBuffer, n);
    // TRUE is always returned, since an empty read is replaced by an end-of-image marker.
    return TRUE;
}

// Owns a decompressor and its error manager for the length of a call.
struct TDecompressorHolder {
    jpeg_decompress_struct* D = nullptr;
    TQXJpegErrorMgr* Err = nullptr;
    bool Created = false;
    ~TDecompressorHolder()
    {
        // Destroy runs only once create has, and anything it throws is swallowed so the destructor
        // cannot throw.
        if (Created) {
            try {
                JpegDestroyDecompress(D);
            } catch (...) {
            }
        }
        if (Err != nullptr) JpegFreeErrorManager(Err);
        if (D != nullptr) JpegFreeDecompress(D);
    }
};

}  // namespace

void kodak_dc_jpeg_load_raw(TCameraRawContext& ctx)
{
    TDecompressorHolder h;
    h.D = JpegAllocDecompress();
    h.Err = JpegCreateErrorManager(h.D);
    JpegCreateDecompress(h.D);
    h.Created = true;
    h.D->client_data = &ctx;
    JpegSetStreamSource(h.D, *ctx.Stream);
    // The source's fill callback is replaced, so every buffer the library reads comes pair-swapped
    // through kodak_jpeg_fill_input.
    JpegSetFillInputBuffer(h.D, kodak_jpeg_fill_input);
    JpegReadHeader(h.D, true);
    JpegStartDecompress(h.D);
    const int32_t outHeight = JpegOutputHeight(h.D);
    // Each output line covers two sensor rows, so the JPEG must be Width wide, half of Height tall
    // and have three components.
    if (JpegOutputWidth(h.D) != ctx.Width || int64_t(outHeight) * 2 != ctx.Height || JpegOutputComponents(h.D) != 3)
        throw plat::Exception(": incorrect JPEG dimensions");
    uint8_t** rows = JpegAllocSampleArray(h.D, JPOOL_IMAGE, ctx.Width * 3, 1);
    raw_progress_begin(ctx, outHeight);
    while (JpegOutputScanline(h.D) < outHeight) {
        const int32_t line = JpegOutputScanline(h.D);
        raw_progress_row(ctx, line);
        const int32_t row = line * 2;
        // A short read ends decoding, and the rows not reached keep their old values.
        if (JpegReadScanlines(h.D, rows, 1) != 1) break;
        const uint8_t* s = rows[0];
        // Each 6-byte output pair fills a 2 × 2 group. s[1] and s[4] go to the diagonal sites. The
        // other two sites take sums shifted by 5: 100 + 102 gives 6464, which is the mean 101
        // shifted by 6.
        for (int32_t col = 0; col + 1 < ctx.Width; col += 2, s += 6) {
            store_sample(ctx, row, col, uint16_t(s[1] << 6));
            store_sample(ctx, row + 1, col + 1, uint16_t(s[4] << 6));
            store_sample(ctx, row, col + 1, uint16_t((s[0] + s[3]) << 5));
            store_sample(ctx, row + 1, col, uint16_t((s[2] + s[5]) << 5));
        }
    }
    JpegFinishDecompress(h.D);
}

}  // namespace imaging
