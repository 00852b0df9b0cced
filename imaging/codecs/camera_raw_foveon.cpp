// Sigma cameras with a three-layer sensor record red, green and blue at every site. Their data
// is difference-coded with a code table stored in the file (offset 260: 1024 signed 16-bit
// differences, then 1024 codes whose top five bits give the length), and their development
// replaces the white balance by a chain of integer filters: crosstalk correction, red smoothing,
// a local range limit, a luminance-guided chroma filter, a fixed colour transform and a
// large-scale correction from a quarter-size copy.
//
// The filters are defined on 32-bit integers that may wrap; every product and sum that can
// leave the 32-bit range is computed on unsigned values and read back as signed.
#include "imaging/codecs/camera_raw.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace imaging {

namespace {

// Wrap, Mul and Add keep only the low 32 bits of a result. They do the arithmetic on unsigned
// values, where wraparound is defined, and then read the result back as signed; the filters below
// depend on this.
inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline int32_t Mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Right shift rounding toward zero.
inline int32_t signed_shift(int32_t v, int s)
{
    // Negative values are negated through unsigned arithmetic, shifted, then negated back, so the
    // result rounds toward zero. For example, v = -5 and s = 1 give -2, where a plain arithmetic
    // shift gives -3. Going through unsigned also lets INT32_MIN be negated.
    if (v >= 0)
        return v >> s;
    return -int32_t((uint32_t(0) - uint32_t(v)) >> s);
}

// Count always equals Values.size(), because MakeCurve sets it after filling the vector.
struct TFoveonCurve {
    int32_t Count;
    std::vector<int32_t> Values;  // c[1..n] at 0..n-1
};

// A curve given as (value, repeats) runs.
TFoveonCurve MakeCurve(std::initializer_list<std::pair<int32_t, int32_t>> runs)
{
    // Each run appends its value `repeats` times. For example, {{0,1},{1,2},{2,1}} gives 0,1,1,2
    // with Count 4.
    TFoveonCurve curve;
    for (const auto& [value, repeats] : runs)
        for (int32_t i = 0; i < repeats; ++i)
            curve.Values.push_back(value);
    curve.Count = int32_t(curve.Values.size());
    return curve;
}

// The index is 1-based and valid only for 1 to 5. FilterChroma uses curves 1 and 2, and
// CorrectLargeScale uses curves 3 to 5. The static table is built once, on the first call.
const TFoveonCurve& Curve(int index)
{
    static const TFoveonCurve curves[5] = {
        MakeCurve({{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 1}, {8, 1}, {9, 2}, {10, 1},
                   {11, 2}, {12, 1}, {13, 2}, {14, 2}, {15, 1}, {16, 2}, {17, 2}, {18, 3}, {19, 2}, {20, 3},
                   {21, 3}, {22, 3}, {23, 5}, {24, 5}, {25, 8}, {26, 14}}),
        MakeCurve({{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 7}}),
        MakeCurve({{0, 1}, {1, 2}, {2, 2}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 3}, {9, 2}, {10, 4},
                   {11, 3}, {12, 6}, {13, 8}, {14, 32}}),
        MakeCurve({{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 2}, {5, 1}, {6, 2}, {7, 3}, {8, 2}, {9, 3}, {10, 3},
                   {11, 5}, {12, 9}}),
        MakeCurve({{0, 1}, {1, 2}, {2, 1}, {3, 2}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 1}, {9, 2}, {10, 1},
                   {11, 2}, {12, 2}, {13, 2}, {14, 2}, {15, 2}, {16, 2}, {17, 2}, {18, 3}, {19, 3}, {20, 3},
                   {21, 4}, {22, 5}, {23, 5}, {24, 8}, {25, 12}, {26, 37}}),
    };
    return curves[index - 1];
}

// Odd-symmetric lookup: negative arguments mirror, arguments past the end continue by one.
inline int32_t foveon_curve(int32_t i, const TFoveonCurve& curve)
{
    // Curve 2 is a worked case. Its runs give 20 entries, ending in 7. So i = -3 returns -c[3] =
    // -2, and any i of -20 or less returns -8. Any i of 20 or more returns 8, which is c[n-1] + 1
    // and grows no further. This bounds curve 2's output to [-8, 8].
    const int32_t n = curve.Count;
    const int32_t* c = curve.Values.data();  // c[k] is the curve's value number k + 1
    if (i <= -n)
        return -c[n - 1] - 1;
    if (i < 0)
        return -c[-i];
    if (i < n)
        return c[i];
    return c[n - 1] + 1;
}

// This builds a binary tree of all prefixes in preorder, depth first. A code holds its bit length
// in the top five bits and its prefix in the low bits. The root starts from code 0, which is
// length 0 and an empty prefix. A node whose code equals table entry k becomes a leaf holding k.
// Otherwise the node gets children for the prefix extended by 0 and by 1. The search stops below
// length 26.
void build_foveon_tree(TCameraRawContext& ctx, const uint32_t* codes, uint32_t code)
{
    // The pool is fixed in size, so a table whose prefixes never close off raises an exception
    // instead of writing past the pool.
    if (ctx.HuffmanNext >= RawHuffmanPoolSize)
        throw plat::Exception(": decoder table overflow");
    const int32_t node = ctx.HuffmanNext++;
    // The zero check keeps the root, whose code is 0, from matching table entries that are 0.
    if (code != 0) {
        for (int32_t k = 0; k < 1024; ++k)
            if (codes[k] == code) {
                ctx.HuffmanPool[node].Leaf = k;
                return;
            }
    }
    const uint32_t length = code >> 27;
    if (length > 26)
        return;
    // The length grows by one and the prefix moves left to make room for the new bit. c is the
    // 0-branch, and c + 1 is the 1-branch.
    const uint32_t c = ((length + 1) << 27) | ((code & 0x3FFFFFF) << 1);
    // First is the next free slot, taken before recursing. Second can only be known after the
    // whole 0-subtree has used its slots.
    ctx.HuffmanPool[node].First = ctx.HuffmanNext;
    build_foveon_tree(ctx, codes, c);
    ctx.HuffmanPool[node].Second = ctx.HuffmanNext;
    build_foveon_tree(ctx, codes, c + 1);
}

}  // namespace

// Decoding reads the difference and code tables, builds the tree, and then decodes three channels
// per sensor site. Each channel is a running sum of table differences that restarts at zero on
// every row. Margins are dropped, and only sites inside both the image and the plane are stored.
void foveon_tree_load_raw(TCameraRawContext& ctx)
{
    int16_t diff[1024];
    uint32_t codes[1024];
    raw_seek(ctx, 260);
    for (int i = 0; i < 1024; ++i)
        diff[i] = int16_t(read_u16(ctx));
    for (int i = 0; i < 1024; ++i)
        codes[i] = read_u32(ctx);
    // The pool is reset so that the root lands in slot 0, which is where the decoder starts each
    // walk.
    reset_huffman_pool(ctx);
    build_foveon_tree(ctx, codes, 0);

    raw_progress_begin(ctx, ctx.SensorHeight);
    const TRawHuffmanNode* pool = ctx.HuffmanPool;
    uint32_t buffer = 0;
    int32_t bit = -1;
    const int32_t planeW = ctx.PlaneWidth;
    const int32_t height = std::min(ctx.Height, ctx.PlaneHeight);
    const int32_t width = std::min(ctx.Width, ctx.PlaneWidth);
    uint16_t(*pix)[4] = ctx.Pixels.get();
    for (int32_t row = 0; row < ctx.SensorHeight; ++row) {
        // Data ends: the rest of the image stays black rather than decoding zeros row by row.
        if (raw_at_end(ctx))
            break;
        raw_progress_row(ctx, row);
        int16_t pred[3] = {0, 0, 0};
        // Each row starts on a fresh 32-bit word. Setting bit to 0 drops the unread rest of the
        // current word. If the previous row used its last word exactly, one extra word is skipped.
        if (bit == 0)
            read_u32(ctx);
        bit = 0;
        const int32_t irow = row - ctx.MarginTop;
        for (int32_t col = 0; col < ctx.SensorWidth; ++col) {
            for (int c = 0; c < 3; ++c) {
                int32_t node = 0;
                // Slot 0 is the root, and every other node sits in a later slot. So a First of 0
                // can only mean a leaf.
                while (pool[node].First != 0) {
                    if (bit == 0) {
                        uint8_t b[4];
                        raw_read(ctx, b, 4);
                        // Words are read big-endian.
                        buffer = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
                    }
                    // When bit is 0, it wraps to 31, so the bits of each word are used from most
                    // significant to least.
                    bit = (bit - 1) & 31;
                    node = ((buffer >> bit) & 1) ? pool[node].Second : pool[node].First;
                }
                // The mask keeps the leaf index inside the 1024-entry table. The sum wraps at 16
                // bits.
                pred[c] = int16_t(pred[c] + diff[pool[node].Leaf & 1023]);
            }
            const int32_t icol = col - ctx.MarginLeft;
            if (irow >= 0 && irow < height && icol >= 0 && icol < width && pix != nullptr) {
                const int64_t index = int64_t(irow) * planeW + icol;
                if (index == 0)
                    continue;  // the top-left cell is never written
                // Values of zero or below leave the cell as it was.
                for (int c = 0; c < 3; ++c)
                    if (pred[c] > 0)
                        pix[index][c] = uint16_t(pred[c]);
            }
        }
    }
}

// Each row of the fixed matrix is scaled by that channel's multiplier, and UseMatrix is set so the
// matrix is applied.
void set_foveon_matrix(TCameraRawContext& ctx)
{
    static const float F[3][3] = {{2.034395f, -0.727533f, -0.306746f},
                                  {-0.228719f, 1.231793f, -0.002829f},
                                  {-0.008615f, -0.153336f, 1.161781f}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ctx.Matrix[i][j] = ctx.Multipliers[i] * F[i][j];
    ctx.UseMatrix = true;
}

namespace {

// Five rows of Width x 3 integers used as a rotating window; rotating moves pointers only.
class TFoveonWindow {
public:
    // The store is zero-filled and sized for at least one column, so a zero width still gives five
    // usable rows. All five Row pointers point into one block.
    explicit TFoveonWindow(int32_t width)
    {
        const size_t n = size_t(std::max(width, 1)) * 3;
        FStore.reset(new (std::nothrow) int32_t[n * 5]());
        if (!FStore)
            raw_out_of_memory("foveon_interpolate()");
        for (int i = 0; i < 5; ++i)
            Row[i] = FStore.get() + n * size_t(i);
    }
    // After a rotation, Row[4] holds the oldest row, ready to be overwritten. Row[0] to Row[3]
    // move one place toward the front.
    void Rotate()
    {
        int32_t* first = Row[0];
        for (int i = 0; i < 4; ++i)
            Row[i] = Row[i + 1];
        Row[4] = first;
    }
    int32_t* Row[5] = {};

private:
    std::unique_ptr<int32_t[]> FStore;
};

constexpr float kGain[3] = {1.0321f, 1.0f, 1.1124f};
constexpr int32_t kCrosstalk[3][3][3] = {
    {{4141, 37726, 11265}, {-30437, 16066, -41102}, {326, -413, 362}},
    {{1770, -1316, 3480}, {-2139, 213, -4998}, {-2381, 3496, -2008}},
    {{-3838, -24025, -12968}, {20144, -12195, 30272}, {-631, -2025, 822}},
};
constexpr int32_t kTransform[3][3] = {{7576, -2933, 1279}, {-11594, 29911, -12394}, {4000, -18850, 20772}};

// NaN maps to 0. Values at or past a bound return the bound, so only values inside the range are
// converted to int, and those are truncated. For example, 31999.9 gives 31999 and -3.2 gives lo.
int32_t TruncClamp(double v, int32_t lo, int32_t hi)
{
    if (!(v == v))
        return 0;
    return v <= lo ? lo : v >= hi ? hi : int32_t(v);
}

// In each row, every channel is first sharpened by its difference from the cell on its left. The
// difference is scaled by 13107/16384, about 0.8, after adding d²/16384. For example, v = 1000
// after 900 gives d = 100 and ip = 1000 + 79. The three ip values then feed square, cube and
// cross-product terms, which are weighted by kCrosstalk, added back to ip and multiplied by kGain.
void Crosstalk(TCameraRawContext& ctx)
{
    const int32_t W = ctx.Width;
    for (int32_t row = 0; row < ctx.Height; ++row) {
        uint16_t(*cell)[4] = ctx.Pixels.get() + int64_t(row) * W;
        // Seeding prev with the row's first cell makes d zero at column 0. prev stores the value
        // from before the write, so differences always use unfiltered inputs.
        int32_t prev[3] = {cell[0][0], cell[0][1], cell[0][2]};
        for (int32_t col = 0; col < W; ++col) {
            uint16_t* p = cell[col];
            int32_t ip[3];
            for (int c = 0; c < 3; ++c) {
                const int32_t v = p[c];
                const int32_t d = v - prev[c];
                prev[c] = v;
                const uint32_t square = uint32_t(d) * uint32_t(d);
                ip[c] = Add(v, signed_shift(Mul(Add(d, int32_t(square / 16384)), 13107), 14));
            }
            uint32_t w[3][3];
            for (int c = 0; c < 3; ++c) {
                w[0][c] = (uint32_t(ip[c]) * uint32_t(ip[c])) >> 14;
                w[2][c] = (uint32_t(ip[c]) * w[0][c]) >> 14;
                // w[1] holds the products of the other two channels: w[1][2] is ip0·ip1, w[1][1]
                // is ip2·ip0 and w[1][0] is ip1·ip2.
                w[1][2 - c] = (uint32_t(ip[(c + 1) % 3]) * uint32_t(ip[(c + 2) % 3])) >> 14;
            }
            for (int c = 0; c < 3; ++c) {
                uint32_t s = 0;
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j)
                        s += uint32_t(kCrosstalk[c][k][j]) * w[k][j];
                const double value = double(Add(signed_shift(int32_t(s), 14), ip[c])) * kGain[c];
                p[c] = uint16_t(TruncClamp(value, 0, 32000));
            }
        }
    }
}

// The window's channel-0 slots hold rows of red that have been smoothed 1-4-6-4-1 across. The
// vertical 1-4-6-4-1 pass over Row[0..4] gives sr, centred on row r. Rows up to r + 2 are buffered
// before row r is written, so the filter reads only unmodified red. Borders of two cells are left
// untouched.
void SmoothRed(TCameraRawContext& ctx, TFoveonWindow& win)
{
    const int32_t W = ctx.Width;
    auto red = [&](int32_t row, int32_t col) -> int32_t { return ctx.Pixels[int64_t(row) * W + col][0]; };
    int32_t last = -1;
    for (int32_t r = 2; r < ctx.Height - 2; ++r) {
        // For the first row, five rotations fill all five window rows. Each later row adds one.
        // Nothing left over from an earlier pass is ever read.
        while (last < r + 2) {
            win.Rotate();
            ++last;
            int32_t* w4 = win.Row[4];
            for (int32_t x = 2; x < W - 2; ++x)
                w4[x * 3] = (6 * red(last, x) + 4 * (red(last, x - 1) + red(last, x + 1)) + red(last, x - 2) +
                             red(last, x + 2) + 8) >> 4;
        }
        int32_t prevSr = 0;
        for (int32_t x = 2; x < W - 2; ++x) {
            const int32_t i = x * 3;
            const int32_t sr = signed_shift(6 * win.Row[2][i] + 4 * (win.Row[1][i] + win.Row[3][i]) + win.Row[0][i] +
                                                win.Row[4][i] + 8,
                                            4);
            if (x == 2)
                prevSr = sr;
            uint16_t& value = ctx.Pixels[int64_t(r) * W + x][0];
            const int32_t v = value;
            // Each value moves a quarter of its distance away from a local mean, which weights sr
            // by 7 and the left neighbour's sr by 1. For example, v = 1000 with both at 960 gives
            // 1010. The result is clamped to 0..10000.
            const int32_t smoothed = v + signed_shift(v - signed_shift(7 * sr + prevSr, 3), 2);
            value = uint16_t(std::clamp(smoothed, 0, 10000));
            prevSr = sr;
        }
    }
}

// Every inner channel value is clamped to the range of its eight neighbours. The row above has
// already been clamped. The left neighbour comes from prev, which holds its value before clamping,
// and the row below is still unclamped. For example, neighbours spanning 100..180 turn 250 into
// 180.
void LimitRange(TCameraRawContext& ctx)
{
    const int32_t W = ctx.Width;
    for (int32_t row = 1; row < ctx.Height - 1; ++row) {
        uint16_t(*cell)[4] = ctx.Pixels.get() + int64_t(row) * W;
        const uint16_t(*above)[4] = cell - W;
        const uint16_t(*below)[4] = cell + W;
        int32_t prev[3] = {cell[0][0], cell[0][1], cell[0][2]};
        for (int32_t col = 1; col < W - 1; ++col) {
            for (int c = 0; c < 3; ++c) {
                int32_t lo = prev[c];
                int32_t hi = lo;
                const int32_t around[7] = {cell[col + 1][c],  above[col - 1][c], above[col][c], above[col + 1][c],
                                           below[col - 1][c], below[col][c],     below[col + 1][c]};
                for (int32_t v : around) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                prev[c] = cell[col][c];
                cell[col][c] = uint16_t(std::clamp<int32_t>(cell[col][c], lo, hi));
            }
        }
    }
}

// t[c] is the 5×5 box sum of channel c, built from buffered horizontal sums of unmodified rows. f
// is the cell's brightness over the box's brightness, in 16.16 fixed point. So (f·t[c]) >> 16 is
// the box colour scaled to the cell's brightness. Curve 1 limits how far v moves toward it. Curve
// 2 then takes off at most 8, and pulls each channel toward a mean weighted toward green.
void FilterChroma(TCameraRawContext& ctx, TFoveonWindow& win)
{
    const int32_t W = ctx.Width;
    const TFoveonCurve& curve1 = Curve(1);
    const TFoveonCurve& curve2 = Curve(2);
    int32_t last = -1;
    for (int32_t r = 2; r < ctx.Height - 2; ++r) {
        while (last < r + 2) {
            win.Rotate();
            ++last;
            const uint16_t(*src)[4] = ctx.Pixels.get() + int64_t(last) * W;
            int32_t* w4 = win.Row[4];
            for (int32_t x = 2; x < W - 2; ++x)
                for (int c = 0; c < 3; ++c)
                    w4[x * 3 + c] = src[x - 2][c] + src[x - 1][c] + src[x][c] + src[x + 1][c] + src[x + 2][c];
        }
        uint16_t(*cell)[4] = ctx.Pixels.get() + int64_t(r) * W;
        for (int32_t x = 2; x < W - 2; ++x) {
            uint16_t* p = cell[x];
            int32_t t[3];
            for (int c = 0; c < 3; ++c) {
                const int32_t i = x * 3 + c;
                t[c] = win.Row[0][i] + win.Row[1][i] + win.Row[2][i] + win.Row[3][i] + win.Row[4][i];
            }
            const int32_t total = 1500 + t[0] + t[1] + t[2];
            const int32_t h = 60 + p[0] + p[1] + p[2];
            // The shift can leave 32 bits and is read back as signed. In a flat area of 400 per
            // channel, h is 1260, total is 31500 and f is 2621.
            const int32_t f = int32_t(uint32_t(h) << 16) / total;
            int32_t e[3];
            for (int c = 0; c < 3; ++c) {
                const int32_t v = p[c];
                int32_t u = foveon_curve(signed_shift(Mul(f, t[c]), 16) - v, curve1) + v - 13;
                if (c == 1)
                    --u;
                e[c] = u - foveon_curve(u, curve2);
            }
            const int32_t m = signed_shift(e[0] + 2 * e[1] + e[2], 2);
            for (int c = 0; c < 3; ++c)
                p[c] = uint16_t(std::max(0, e[c] - foveon_curve(e[c] - m, curve2)));
        }
    }
}

// Each output is the kTransform row applied to the cell, plus 4096 to round, divided by 8192 and
// clamped to 0..24000. Every row sums to about 5922, so grey 1000,1000,1000 becomes 723,723,723.
void TransformColors(TCameraRawContext& ctx)
{
    const int64_t cells = int64_t(ctx.Height) * ctx.Width;
    for (int64_t i = 0; i < cells; ++i) {
        uint16_t* p = ctx.Pixels[i];
        int32_t out[3];
        for (int c = 0; c < 3; ++c) {
            int32_t s = 4096;
            for (int j = 0; j < 3; ++j)
                s = Add(s, Mul(kTransform[c][j], p[j]));
            out[c] = std::clamp(signed_shift(s, 13), 0, 24000);
        }
        for (int c = 0; c < 3; ++c)
            p[c] = uint16_t(out[c]);
    }
}

// The image is reduced to a quarter-size copy of 4×4 sums, smoothed from the bottom up. This copy
// is expanded back with recursive horizontal filters, right to left and then left to right. It is
// then filtered down the rows, through Row[0..2] of the window, which is never rotated here. Each
// cell is then pulled by a curve-limited amount toward the smoothed colour scaled to its own
// brightness.
void CorrectLargeScale(TCameraRawContext& ctx, TFoveonWindow& win)
{
    const int32_t W = ctx.Width;
    const int32_t qw = W / 4;
    const int32_t qh = ctx.Height / 4;
    // Images under 4 cells in either direction are left unchanged.
    if (qw < 1 || qh < 1)
        return;
    std::unique_ptr<uint16_t[]> quarter(new (std::nothrow) uint16_t[size_t(qw) * size_t(qh) * 3]);
    if (!quarter)
        raw_out_of_memory("foveon_interpolate()");
    auto q = [&](int32_t row, int32_t col) { return quarter.get() + (size_t(row) * size_t(qw) + size_t(col)) * 3; };
    for (int32_t row = qh - 1; row >= 0; --row)
        for (int32_t col = 0; col < qw; ++col) {
            int32_t s[3] = {0, 0, 0};
            for (int32_t y = 0; y < 4; ++y) {
                const uint16_t(*src)[4] = ctx.Pixels.get() + int64_t(row * 4 + y) * W + col * 4;
                for (int32_t x = 0; x < 4; ++x)
                    for (int c = 0; c < 3; ++c)
                        s[c] += src[x][c];
            }
            uint16_t* out = q(row, col);
            for (int c = 0; c < 3; ++c)
                out[c] = row == qh - 1 ? uint16_t(s[c] >> 4)
                                       : uint16_t(signed_shift(Add(Mul(q(row + 1, col)[c], 1840), Mul(s[c], 141)), 12));
        }

    const TFoveonCurve* curves[3] = {&Curve(3), &Curve(4), &Curve(5)};
    const int32_t H4 = ctx.Height & ~3;
    const int32_t W4 = W & ~3;
    for (int32_t y = 0; y < H4; ++y) {
        int32_t* w0 = win.Row[0];
        int32_t* w1 = win.Row[1];
        int32_t* w2 = win.Row[2];
        // Row[0] is rebuilt only on every fourth row and reused for the next three.
        if ((y & 3) == 0) {
            int32_t acc[3] = {0, 0, 0};
            for (int32_t x = W4 - 1; x >= 0; --x)
                for (int c = 0; c < 3; ++c) {
                    // Because 1485 + 6707 = 8192, each step keeps about 82% of the running value.
                    // The same holds in the two filters below.
                    acc[c] = signed_shift(Add(Mul(q(y / 4, x / 4)[c], 1485), Mul(acc[c], 6707)), 13);
                    w0[x * 3 + c] = acc[c];
                }
        }
        int32_t acc[3] = {0, 0, 0};
        for (int32_t x = 0; x < W4; ++x)
            for (int c = 0; c < 3; ++c) {
                acc[c] = signed_shift(Add(Mul(w0[x * 3 + c], 1485), Mul(acc[c], 6707)), 13);
                w1[x * 3 + c] = acc[c];
            }
        if (y > 0) {
            for (int32_t i = 0; i < W4 * 3; ++i)
                w2[i] = signed_shift(Add(Mul(w2[i], 6707), Mul(w1[i], 1485)), 13);
        } else {
            // On the first row, Row[2] is seeded from Row[1], so values from FilterChroma are
            // never mixed in.
            std::memcpy(w2, w1, size_t(W4) * 3 * sizeof(int32_t));
        }
        uint16_t(*cell)[4] = ctx.Pixels.get() + int64_t(y) * W;
        for (int32_t x = 0; x < W4; ++x) {
            uint16_t* p = cell[x];
            const int32_t* g = w2 + x * 3;
            const int32_t num = Wrap(int64_t(60 + p[0] + p[1] + p[2]) << 16);
            const int32_t den = Add(Add(Add(60, g[0]), g[1]), g[2]);
            // The sums start at 60 and add filtered non-negative values; a zero would need a
            // wrapped sum, which decodes as no correction.
            const int32_t f = den == 0 || (den == -1 && num == INT32_MIN) ? 0 : num / den;
            int32_t d[3];
            for (int c = 0; c < 3; ++c)
                d[c] = foveon_curve(signed_shift(Mul(f, g[c]), 16) - p[c], *curves[c]);
            // Only an eighth of the summed correction is taken back from every channel. Rows and
            // columns past the last multiple of four keep their values.
            const int32_t m = signed_shift(d[0] + d[1] + d[2], 3);
            for (int c = 0; c < 3; ++c)
                p[c] = uint16_t(std::clamp(p[c] + d[c] - m, 0, 65535));
        }
    }
}

}  // namespace

// The stages run in this order and work in place, all with Width as the row stride. One window
// serves the three stages that need it, and each of those stages refills the rows it reads. An
// empty image returns unchanged.
void foveon_interpolate(TCameraRawContext& ctx)
{
    if (!ctx.Pixels || ctx.Width <= 0 || ctx.Height <= 0)
        return;
    Crosstalk(ctx);
    TFoveonWindow win(ctx.Width);
    SmoothRed(ctx, win);
    LimitRange(ctx);
    FilterChroma(ctx, win);
    TransformColors(ctx);
    CorrectLargeScale(ctx, win);
}

}  // namespace imaging
