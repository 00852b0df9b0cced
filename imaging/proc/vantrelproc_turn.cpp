// Quarter turns of pixel rows (see vantrelproc_turn.h).
//
// A quarter turn is a transpose with one axis reversed. The image is cut into bands of source
// rows; within a band, square-ish blocks go through registers (rows in, columns out), so every
// source row is read in order and every target row written in runs of whole blocks. 1-bit images
// are turned as 8 by 8 bit matrices packed in 64-bit words.
#include "imaging/proc/vantrelproc_turn.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 code is built beside the SSE2 code and chosen at run time.
#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QS_TURN_AVX2 1
#define QS_AVX2 __attribute__((target("avx2")))
#define QS_GFNI __attribute__((target("avx2,gfni")))
#endif

namespace imaging {

namespace {

#if defined(QS_TURN_AVX2)
bool HasAVX2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasGFNI()
{
    static const bool has = HasAVX2() && __builtin_cpu_supports("gfni");
    return has;
}
#endif

// ---- Bytes ----

// Pixels of the rectangle x0..x1-1 by y0..y1-1 one at a time. Clockwise source (x, y) lands at
// (H-1-y, x), counter-clockwise at (y, W-1-x).
template <int P>
void TurnRect(const uint8_t* const* s, uint8_t* const* t, int32_t width, int32_t height, bool clockwise, int32_t x0,
              int32_t x1, int32_t y0, int32_t y1)
{
    if (y0 >= y1) return;
    for (int32_t x = x0; x < x1; ++x) {
        const size_t sx = size_t(x) * P;
        if (clockwise) {
            uint8_t* row = t[x];
            for (int32_t y = y0; y < y1; ++y) std::memcpy(row + size_t(height - 1 - y) * P, s[y] + sx, P);
        } else {
            uint8_t* d = t[width - 1 - x] + size_t(y0) * P;
            for (int32_t y = y0; y < y1; ++y, d += P) std::memcpy(d, s[y] + sx, P);
        }
    }
}

// Bands of source rows across the whole width: the source rows stream in order, and each band
// writes a short run into every target row.
template <int P>
void TurnPortable(const uint8_t* const* s, uint8_t* const* t, int32_t width, int32_t height, bool clockwise)
{
    constexpr int32_t kBand = P == 1 ? 64 : 32;
    for (int32_t y0 = 0; y0 < height; y0 += kBand)
        TurnRect<P>(s, t, width, height, clockwise, 0, width, y0, std::min(height, y0 + kBand));
}

// Bands of whole blocks: a block is Block::kRows source rows by Block::kColumns pixels, moved
// by Block::Apply(in, inOffset, out, outOffset) from the rows in[] (in the order the target
// columns take them) to the target rows out[]. A band is as many blocks high as fill a cache
// line of each target row; the blocks of one column follow each other, so those lines are
// written whole while the band's source lines are still at hand. Source lines are fetched a few
// lines ahead, and the target lines of the blocks two columns on: a band reads more rows at once,
// and writes across more, than the processor follows by itself.
template <int P, class Block>
inline __attribute__((always_inline)) void TurnBlocks(const uint8_t* const* s, uint8_t* const* t, int32_t width,
                                                      int32_t height, bool clockwise)
{
    constexpr int32_t R = Block::kRows, C = Block::kColumns;
    constexpr int32_t kBand = std::max<int32_t>(R, 64 / P / R * R);
    constexpr size_t kAhead = 256;
    constexpr int32_t kAheadColumns = 2 * C;
    const int32_t xb = width / C * C;
    const size_t rowBytes = size_t(width) * P;
    const uint8_t* in[kBand];
    size_t outOffset[kBand / R];
    uint8_t* out[C];
    int32_t y0 = 0;
    while (height - y0 >= R) {
        const int32_t rows = std::min(kBand, (height - y0) / R * R);
        for (int32_t b = 0; b < rows; b += R) {
            for (int32_t j = 0; j < R; ++j) in[b + j] = s[clockwise ? y0 + b + R - 1 - j : y0 + b + j];
            outOffset[b / R] = size_t(clockwise ? height - y0 - b - R : y0 + b) * P;
        }
        // The band's run in each target row spans at most two cache lines.
        const size_t runFirst = std::min(outOffset[0], outOffset[rows / R - 1]);
        const size_t runLast = runFirst + size_t(rows) * P - 1;
        for (int32_t bx = 0; bx < xb; bx += C) {
            for (int32_t i = 0; i < C; ++i) out[i] = clockwise ? t[bx + i] : t[width - 1 - bx - i];
            const size_t io = size_t(bx) * P, end = io + C * P - 1;
            // Once per source line: when the block ends in another line than the last one did.
            if ((io == 0 || end / 64 != (io - 1) / 64) && end + kAhead < rowBytes)
                for (int32_t j = 0; j < rows; ++j) __builtin_prefetch(in[j] + end + kAhead);
            if (bx + kAheadColumns < xb)
                for (int32_t i = 0; i < C; ++i) {
                    uint8_t* row = clockwise ? t[bx + kAheadColumns + i] : t[width - 1 - bx - kAheadColumns - i];
                    __builtin_prefetch(row + runFirst, 1);
                    __builtin_prefetch(row + runLast, 1);
                }
            for (int32_t b = 0; b < rows; b += R) Block::Apply(in + b, io, out, outOffset[b / R]);
        }
        TurnRect<P>(s, t, width, height, clockwise, xb, width, y0, y0 + rows);
        y0 += rows;
    }
    TurnRect<P>(s, t, width, height, clockwise, 0, width, y0, height);
}

// 8 rows of 8 pixels of P bytes, a pixel at a time: for pixel sizes no register shuffle fits.
template <int P>
struct TPixelBlock {
    static constexpr int32_t kRows = 8, kColumns = 8;
    static void Apply(const uint8_t* const* in, size_t io, uint8_t* const* out, size_t oo)
    {
        for (int i = 0; i < 8; ++i) {
            uint8_t* d = out[i] + oo;
            for (int j = 0; j < 8; ++j) std::memcpy(d + j * P, in[j] + io + i * P, P);
        }
    }
};

#if defined(__SSE2__)
inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void StoreLow64(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// The high half through an integer store: the double-typed store asks for an aligned address.
inline void StoreHigh64(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpackhi_epi64(v, v)); }

// Byte transpose of eight rows of 16 bytes: v[k] holds column 2k in its low half and column
// 2k + 1 in its high half, byte j of a column being byte of row a[j]. Three rounds of
// interleaving; at most sixteen registers are live, so nothing spills.
inline void TransposeBytes8x16(const __m128i a[8], __m128i v[8])
{
    const __m128i b0 = _mm_unpacklo_epi8(a[0], a[1]), b1 = _mm_unpackhi_epi8(a[0], a[1]);
    const __m128i b2 = _mm_unpacklo_epi8(a[2], a[3]), b3 = _mm_unpackhi_epi8(a[2], a[3]);
    const __m128i b4 = _mm_unpacklo_epi8(a[4], a[5]), b5 = _mm_unpackhi_epi8(a[4], a[5]);
    const __m128i b6 = _mm_unpacklo_epi8(a[6], a[7]), b7 = _mm_unpackhi_epi8(a[6], a[7]);
    const __m128i c0 = _mm_unpacklo_epi16(b0, b2), c1 = _mm_unpackhi_epi16(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi16(b1, b3), c3 = _mm_unpackhi_epi16(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi16(b4, b6), c5 = _mm_unpackhi_epi16(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi16(b5, b7), c7 = _mm_unpackhi_epi16(b5, b7);
    v[0] = _mm_unpacklo_epi32(c0, c4);
    v[1] = _mm_unpackhi_epi32(c0, c4);
    v[2] = _mm_unpacklo_epi32(c1, c5);
    v[3] = _mm_unpackhi_epi32(c1, c5);
    v[4] = _mm_unpacklo_epi32(c2, c6);
    v[5] = _mm_unpackhi_epi32(c2, c6);
    v[6] = _mm_unpacklo_epi32(c3, c7);
    v[7] = _mm_unpackhi_epi32(c3, c7);
}

// 8 rows of 16 bytes: 8 bytes into each of 16 target rows.
struct TSse2Bytes {
    static constexpr int32_t kRows = 8, kColumns = 16;
    static void Apply(const uint8_t* const* in, size_t io, uint8_t* const* out, size_t oo)
    {
        __m128i a[8], v[8];
        for (int j = 0; j < 8; ++j) a[j] = Load128(in[j] + io);
        TransposeBytes8x16(a, v);
        for (int k = 0; k < 8; ++k) {
            StoreLow64(out[2 * k] + oo, v[k]);
            StoreHigh64(out[2 * k + 1] + oo, v[k]);
        }
    }
};

// 8 rows of 8 two-byte pixels.
struct TSse2Words {
    static constexpr int32_t kRows = 8, kColumns = 8;
    static void Apply(const uint8_t* const* in, size_t io, uint8_t* const* out, size_t oo)
    {
        __m128i a[8], t[8], u[8];
        for (int j = 0; j < 8; ++j) a[j] = Load128(in[j] + io);
        for (int j = 0; j < 4; ++j) {
            t[2 * j] = _mm_unpacklo_epi16(a[2 * j], a[2 * j + 1]);
            t[2 * j + 1] = _mm_unpackhi_epi16(a[2 * j], a[2 * j + 1]);
        }
        for (int h = 0; h < 2; ++h) {  // rows 0-3, then 4-7
            u[4 * h + 0] = _mm_unpacklo_epi32(t[4 * h], t[4 * h + 2]);
            u[4 * h + 1] = _mm_unpackhi_epi32(t[4 * h], t[4 * h + 2]);
            u[4 * h + 2] = _mm_unpacklo_epi32(t[4 * h + 1], t[4 * h + 3]);
            u[4 * h + 3] = _mm_unpackhi_epi32(t[4 * h + 1], t[4 * h + 3]);
        }
        for (int i = 0; i < 4; ++i) {
            Store128(out[2 * i] + oo, _mm_unpacklo_epi64(u[i], u[i + 4]));
            Store128(out[2 * i + 1] + oo, _mm_unpackhi_epi64(u[i], u[i + 4]));
        }
    }
};

// 4 rows of 4 four-byte pixels.
struct TSse2Dwords {
    static constexpr int32_t kRows = 4, kColumns = 4;
    static void Apply(const uint8_t* const* in, size_t io, uint8_t* const* out, size_t oo)
    {
        __m128i a[4];
        for (int j = 0; j < 4; ++j) a[j] = Load128(in[j] + io);
        const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]), t1 = _mm_unpackhi_epi32(a[0], a[1]);
        const __m128i t2 = _mm_unpacklo_epi32(a[2], a[3]), t3 = _mm_unpackhi_epi32(a[2], a[3]);
        Store128(out[0] + oo, _mm_unpacklo_epi64(t0, t2));
        Store128(out[1] + oo, _mm_unpackhi_epi64(t0, t2));
        Store128(out[2] + oo, _mm_unpacklo_epi64(t1, t3));
        Store128(out[3] + oo, _mm_unpackhi_epi64(t1, t3));
    }
};

template <int P>
void TurnSse2(const uint8_t* const* s, uint8_t* const* t, int32_t width, int32_t height, bool clockwise)
{
    if constexpr (P == 1)
        TurnBlocks<1, TSse2Bytes>(s, t, width, height, clockwise);
    else if constexpr (P == 2)
        TurnBlocks<2, TSse2Words>(s, t, width, height, clockwise);
    else if constexpr (P == 4)
        TurnBlocks<4, TSse2Dwords>(s, t, width, height, clockwise);
    else
        TurnBlocks<P, TPixelBlock<P>>(s, t, width, height, clockwise);
}
#endif

#if defined(QS_TURN_AVX2)
// Rows of 32 bytes as two 16-byte halves side by side: the in-lane interleaving instructions
// then transpose two 8-row blocks at once, one per lane.
QS_AVX2 inline __m256i Load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

QS_AVX2 inline __m256i LoadPair(const uint8_t* low, const uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

QS_AVX2 inline void StoreLanes(uint8_t* low, uint8_t* high, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

// TransposeBytes8x16 in each lane.
QS_AVX2 inline void TransposeBytes8x16Lanes(const __m256i a[8], __m256i v[8])
{
    const __m256i b0 = _mm256_unpacklo_epi8(a[0], a[1]), b1 = _mm256_unpackhi_epi8(a[0], a[1]);
    const __m256i b2 = _mm256_unpacklo_epi8(a[2], a[3]), b3 = _mm256_unpackhi_epi8(a[2], a[3]);
    const __m256i b4 = _mm256_unpacklo_epi8(a[4], a[5]), b5 = _mm256_unpackhi_epi8(a[4], a[5]);
    const __m256i b6 = _mm256_unpacklo_epi8(a[6], a[7]), b7 = _mm256_unpackhi_epi8(a[6], a[7]);
    const __m256i c0 = _mm256_unpacklo_epi16(b0, b2), c1 = _mm256_unpackhi_epi16(b0, b2);
    const __m256i c2 = _mm256_unpacklo_epi16(b1, b3), c3 = _mm256_unpackhi_epi16(b1, b3);
    const __m256i c4 = _mm256_unpacklo_epi16(b4, b6), c5 = _mm256_unpackhi_epi16(b4, b6);
    const __m256i c6 = _mm256_unpacklo_epi16(b5, b7), c7 = _mm256_unpackhi_epi16(b5, b7);
    v[0] = _mm256_unpacklo_epi32(c0, c4);
    v[1] = _mm256_unpackhi_epi32(c0, c4);
    v[2] = _mm256_unpacklo_epi32(c1, c5);
    v[3] = _mm256_unpackhi_epi32(c1, c5);
    v[4] = _mm256_unpacklo_epi32(c2, c6);
    v[5] = _mm256_unpackhi_epi32(c2, c6);
    v[6] = _mm256_unpacklo_epi32(c3, c7);
    v[7] = _mm256_unpackhi_epi32(c3, c7);
}

// 16 rows of 16 bytes: rows 0-7 in the low lanes, 8-15 in the high ones; a column's two
// 8-byte halves are then brought together by one cross-lane permute.
struct TAvx2Bytes {
    static constexpr int32_t kRows = 16, kColumns = 16;
    QS_AVX2 static void Apply(const uint8_t* const* in, size_t io, uint8_t* const* out, size_t oo)
    {
        __m256i a[8], v[8];
        for (int j = 0; j < 8; ++j) a[j] = LoadPair(in[j] + io, in[j + 8] + io);
        TransposeBytes8x16Lanes(a, v);
        for (int k = 0; k < 8; ++k)
            StoreLanes(out[2 * k] + oo, out[2 * k + 1] + oo, _mm256_permute4x64_epi64(v[k], 0xD8));
    }
};

// 8 rows of 16 two-byte pixels: the low lanes turn pixels 0-7, the high ones 8-15.
struct TAvx2Words {
    static constexpr int32_t kRows = 8, kColumns = 16;
    QS_AVX2 static void Apply(const uint8_t* const* in, size_t io, uint8_t* const* out, size_t oo)
    {
        __m256i a[8], t[8], u[8];
        for (int j = 0; j < 8; ++j) a[j] = Load256(in[j] + io);
        for (int j = 0; j < 4; ++j) {
            t[2 * j] = _mm256_unpacklo_epi16(a[2 * j], a[2 * j + 1]);
            t[2 * j + 1] = _mm256_unpackhi_epi16(a[2 * j], a[2 * j + 1]);
        }
        for (int h = 0; h < 2; ++h) {
            u[4 * h + 0] = _mm256_unpacklo_epi32(t[4 * h], t[4 * h + 2]);
            u[4 * h + 1] = _mm256_unpackhi_epi32(t[4 * h], t[4 * h + 2]);
            u[4 * h + 2] = _mm256_unpacklo_epi32(t[4 * h + 1], t[4 * h + 3]);
            u[4 * h + 3] = _mm256_unpackhi_epi32(t[4 * h + 1], t[4 * h + 3]);
        }
        for (int i = 0; i < 4; ++i) {
            StoreLanes(out[2 * i] + oo, out[2 * i + 8] + oo, _mm256_unpacklo_epi64(u[i], u[i + 4]));
            StoreLanes(out[2 * i + 1] + oo, out[2 * i + 9] + oo, _mm256_unpackhi_epi64(u[i], u[i + 4]));
        }
    }
};

template <int P>
QS_AVX2 void TurnAvx2(const uint8_t* const* s, uint8_t* const* t, int32_t width, int32_t height, bool clockwise)
{
    if constexpr (P == 1)
        TurnBlocks<1, TAvx2Bytes>(s, t, width, height, clockwise);
    else
        TurnBlocks<2, TAvx2Words>(s, t, width, height, clockwise);
}
#endif

// ---- Bits ----

// Transposes an 8 by 8 bit matrix held a row per byte, the first row in the high byte and the
// first column in each byte's high bit.
inline uint64_t Transpose8x8(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// The source rows of 1-bit turns in groups of eight: target byte k of every target row comes
// from group k, the first row of the group in the byte's high bit. Rows past the image read as
// zeros, so the target's bits past its width are 0.
class TBitGroups {
public:
    TBitGroups(const uint8_t* const* s, int32_t height, bool clockwise) : FS(s), FHeight(height), FClockwise(clockwise) {}
    int32_t Count() const { return (FHeight + 7) / 8; }
    // The rows of group k, offset by `offset` bytes; absent rows point at 16 zero bytes.
    void Rows(int32_t k, const uint8_t* rows[8], int32_t offset) const
    {
        for (int32_t j = 0; j < 8; ++j) {
            const int32_t y = FClockwise ? FHeight - 1 - 8 * k - j : 8 * k + j;
            rows[j] = y >= 0 && y < FHeight ? FS[y] + offset : kZeros;
        }
    }
    static bool Absent(const uint8_t* row) { return row == kZeros; }

private:
    static constexpr uint8_t kZeros[16] = {};
    const uint8_t* const* FS;
    int32_t FHeight;
    bool FClockwise;
};

// The source byte columns from..to-1 (to may be the partly used last byte) in tiles of 16
// groups by 16 byte columns, an 8 by 8 matrix at a time.
void TurnBitColumns(const TBitGroups& groups, uint8_t* const* t, int32_t width, bool clockwise, int32_t from,
                    int32_t to)
{
    constexpr int32_t kTile = 16;
    const int32_t count = groups.Count();
    for (int32_t k0 = 0; k0 < count; k0 += kTile) {
        const int32_t k1 = std::min(count, k0 + kTile);
        for (int32_t b0 = from; b0 < to; b0 += kTile) {
            const int32_t b1 = std::min(to, b0 + kTile);
            for (int32_t k = k0; k < k1; ++k) {
                const uint8_t* rows[8];
                groups.Rows(k, rows, 0);
                for (int32_t bx = b0; bx < b1; ++bx) {
                    uint64_t m = 0;
                    for (int32_t j = 0; j < 8; ++j) m = (m << 8) | (TBitGroups::Absent(rows[j]) ? 0u : rows[j][bx]);
                    m = Transpose8x8(m);
                    const int32_t n = std::min(8, width - 8 * bx);
                    for (int32_t i = 0; i < n; ++i) {
                        const int32_t x = 8 * bx + i;
                        uint8_t* row = clockwise ? t[x] : t[width - 1 - x];
                        row[k] = uint8_t(m >> (56 - 8 * i));
                    }
                }
            }
        }
    }
}

#if defined(__SSE2__)
// Transposes the 8 by 8 bit matrix of each 64-bit lane (as Transpose8x8).
inline __m128i Transpose8x8Lanes(__m128i x)
{
    __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 7)), _mm_set1_epi64x(0x00AA00AA00AA00AAll));
    x = _mm_xor_si128(_mm_xor_si128(x, t), _mm_slli_epi64(t, 7));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 14)), _mm_set1_epi64x(0x0000CCCC0000CCCCll));
    x = _mm_xor_si128(_mm_xor_si128(x, t), _mm_slli_epi64(t, 14));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 28)), _mm_set1_epi64x(0x00000000F0F0F0F0ll));
    return _mm_xor_si128(_mm_xor_si128(x, t), _mm_slli_epi64(t, 28));
}

// Byte transpose of eight 8-byte rows (the low halves of a[0..7]): v[r] holds column 2r in its
// low half and column 2r + 1 in its high half.
inline void TransposeBytes8(const __m128i a[8], __m128i v[4])
{
    const __m128i t0 = _mm_unpacklo_epi8(a[0], a[1]), t1 = _mm_unpacklo_epi8(a[2], a[3]);
    const __m128i t2 = _mm_unpacklo_epi8(a[4], a[5]), t3 = _mm_unpacklo_epi8(a[6], a[7]);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    v[0] = _mm_unpacklo_epi32(u0, u2);
    v[1] = _mm_unpackhi_epi32(u0, u2);
    v[2] = _mm_unpacklo_epi32(u1, u3);
    v[3] = _mm_unpackhi_epi32(u1, u3);
}

// A strip of 64 source columns (bytes b0..b0+7, all inside the image), 64 by 64 bits at a time
// in registers: eight groups of eight rows are byte-transposed and bit-transposed, and the eight
// target bytes of each target row are then gathered by one more byte transpose and stored as one
// word. targets[i] is the target row of source column 8 * b0 + i.
void TurnBitStripSse2(const TBitGroups& groups, uint8_t* const* targets, int32_t b0)
{
    const int32_t count = groups.Count();
    for (int32_t k0 = 0; k0 < count; k0 += 8) {
        const int32_t kn = std::min(8, count - k0);
        __m128i m[8][4];
        for (int32_t kk = 0; kk < 8; ++kk) {
            if (kk >= kn) {
                for (int r = 0; r < 4; ++r) m[kk][r] = _mm_setzero_si128();
                continue;
            }
            const uint8_t* rows[8];
            groups.Rows(k0 + kk, rows, b0);
            __m128i a[8];
            // The rows last first, so that the group's first row lands in the high byte.
            for (int j = 0; j < 8; ++j) a[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[7 - j]));
            TransposeBytes8(a, m[kk]);
            for (int r = 0; r < 4; ++r) m[kk][r] = Transpose8x8Lanes(m[kk][r]);
        }
        for (int i = 0; i < 8; ++i) {
            __m128i a[8], c[4];
            for (int kk = 0; kk < 8; ++kk)
                a[kk] = (i & 1) != 0 ? _mm_unpackhi_epi64(m[kk][i >> 1], m[kk][i >> 1]) : m[kk][i >> 1];
            TransposeBytes8(a, c);
            for (int q = 0; q < 8; ++q) {
                const int j = 7 - q;
                const __m128i word = (j & 1) != 0 ? _mm_unpackhi_epi64(c[j >> 1], c[j >> 1]) : c[j >> 1];
                uint8_t* dst = targets[8 * i + q] + k0;
                if (kn == 8) {
                    StoreLow64(dst, word);
                } else {
                    uint8_t bytes[8];
                    StoreLow64(bytes, word);
                    std::memcpy(dst, bytes, size_t(kn));
                }
            }
        }
    }
}
#endif

#if defined(QS_TURN_AVX2)
// Transpose8x8 in each 64-bit lane.
QS_AVX2 inline __m256i Transpose8x8Lanes256(__m256i x)
{
    __m256i t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, 7)), _mm256_set1_epi64x(0x00AA00AA00AA00AAll));
    x = _mm256_xor_si256(_mm256_xor_si256(x, t), _mm256_slli_epi64(t, 7));
    t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, 14)), _mm256_set1_epi64x(0x0000CCCC0000CCCCll));
    x = _mm256_xor_si256(_mm256_xor_si256(x, t), _mm256_slli_epi64(t, 14));
    t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_srli_epi64(x, 28)), _mm256_set1_epi64x(0x00000000F0F0F0F0ll));
    return _mm256_xor_si256(_mm256_xor_si256(x, t), _mm256_slli_epi64(t, 28));
}

// TransposeBytes8 in each lane.
QS_AVX2 inline void TransposeBytes8Lanes(const __m256i a[8], __m256i v[4])
{
    const __m256i t0 = _mm256_unpacklo_epi8(a[0], a[1]), t1 = _mm256_unpacklo_epi8(a[2], a[3]);
    const __m256i t2 = _mm256_unpacklo_epi8(a[4], a[5]), t3 = _mm256_unpacklo_epi8(a[6], a[7]);
    const __m256i u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
    const __m256i u2 = _mm256_unpacklo_epi16(t2, t3), u3 = _mm256_unpackhi_epi16(t2, t3);
    v[0] = _mm256_unpacklo_epi32(u0, u2);
    v[1] = _mm256_unpackhi_epi32(u0, u2);
    v[2] = _mm256_unpacklo_epi32(u1, u3);
    v[3] = _mm256_unpackhi_epi32(u1, u3);
}

// The first `count` of the low eight bytes of v.
inline void StoreLow(uint8_t* dst, __m128i v, int32_t count)
{
    if (count == 8) {
        StoreLow64(dst, v);
        return;
    }
    uint8_t bytes[8];
    StoreLow64(bytes, v);
    std::memcpy(dst, bytes, size_t(count));
}

// Groups k and k + 1 of the 16 source bytes from b0 byte-transposed, group k in the low lanes:
// m[c] holds byte columns 2c and 2c + 1 (low and high half of each lane), 8 rows each, the
// group's first row in the high byte with firstRowHigh, else in the low byte.
QS_AVX2 inline void LoadGroupPair(const TBitGroups& groups, int32_t k, int32_t b0, bool firstRowHigh, __m256i m[8])
{
    const uint8_t* low[8];
    const uint8_t* high[8];
    groups.Rows(k, low, b0);
    groups.Rows(k + 1, high, b0);
    __m256i a[8];
    for (int j = 0; j < 8; ++j) {
        const int r = firstRowHigh ? 7 - j : j;
        a[j] = LoadPair(low[r], high[r]);
    }
    TransposeBytes8x16Lanes(a, m);
}

// The second half of a 128-column strip: m[p][c] holds the transposed 8 by 8 bit matrices of
// groups k0 + 2p and k0 + 2p + 1 (lanes) and byte columns 2c and 2c + 1 (halves). For each pair
// of byte columns the matrices of the eight groups are brought to the low halves of the lanes,
// byte-transposed, and give eight target rows a lane. targets[i] is the target row of source
// column 8 * b0 + i; kn groups are stored.
QS_AVX2 inline void StoreBitTargets(const __m256i m[4][8], uint8_t* const* targets, int32_t k0, int32_t kn)
{
    for (int c = 0; c < 8; ++c) {
        __m256i a[8], v[4];
        for (int p = 0; p < 4; ++p) {
            a[2 * p] = _mm256_permute4x64_epi64(m[p][c], 0x10);
            a[2 * p + 1] = _mm256_permute4x64_epi64(m[p][c], 0x32);
        }
        TransposeBytes8Lanes(a, v);
        for (int r = 0; r < 4; ++r) {
            // Byte column j of a lane's matrix is target row 7 - j of the lane's eight.
            const __m128i lo = _mm256_castsi256_si128(v[r]), hi = _mm256_extracti128_si256(v[r], 1);
            StoreLow(targets[16 * c + 7 - 2 * r] + k0, lo, kn);
            StoreLow(targets[16 * c + 6 - 2 * r] + k0, _mm_unpackhi_epi64(lo, lo), kn);
            StoreLow(targets[16 * c + 15 - 2 * r] + k0, hi, kn);
            StoreLow(targets[16 * c + 14 - 2 * r] + k0, _mm_unpackhi_epi64(hi, hi), kn);
        }
    }
}

// TurnBitStripSse2 on 128 source columns (bytes b0..b0+15) with two groups of rows side by side
// in the lanes: 64 rows by 128 columns go through registers at a time. A group past the image
// reads as zero rows.
QS_AVX2 void TurnBitStripAvx2(const TBitGroups& groups, uint8_t* const* targets, int32_t b0)
{
    for (int32_t k0 = 0; k0 < groups.Count(); k0 += 8) {
        const int32_t kn = std::min(8, groups.Count() - k0);
        __m256i m[4][8];
        for (int p = 0; p < 4; ++p) {
            if (2 * p >= kn) {
                for (int c = 0; c < 8; ++c) m[p][c] = _mm256_setzero_si256();
                continue;
            }
            LoadGroupPair(groups, k0 + 2 * p, b0, true, m[p]);
            for (int c = 0; c < 8; ++c) m[p][c] = Transpose8x8Lanes256(m[p][c]);
        }
        StoreBitTargets(m, targets, k0, kn);
    }
}

// The same with the bit-matrix instruction: an affine transform over GF(2) whose matrix is the
// group's (first row in the low byte) and whose input bytes are the unit vectors transposes the
// matrix in one step.
QS_GFNI void TurnBitStripGfni(const TBitGroups& groups, uint8_t* const* targets, int32_t b0)
{
    const __m256i units = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
    for (int32_t k0 = 0; k0 < groups.Count(); k0 += 8) {
        const int32_t kn = std::min(8, groups.Count() - k0);
        __m256i m[4][8];
        for (int p = 0; p < 4; ++p) {
            if (2 * p >= kn) {
                for (int c = 0; c < 8; ++c) m[p][c] = _mm256_setzero_si256();
                continue;
            }
            LoadGroupPair(groups, k0 + 2 * p, b0, false, m[p]);
            for (int c = 0; c < 8; ++c) m[p][c] = _mm256_gf2p8affine_epi64_epi8(units, m[p][c], 0);
        }
        StoreBitTargets(m, targets, k0, kn);
    }
}
#endif

// The same strip with plain 64-bit words.
void TurnBitStripPortable(const TBitGroups& groups, uint8_t* const* targets, int32_t b0)
{
    for (int32_t k = 0; k < groups.Count(); ++k) {
        const uint8_t* rows[8];
        groups.Rows(k, rows, b0);
        for (int i = 0; i < 8; ++i) {
            uint64_t m = 0;
            for (int j = 0; j < 8; ++j) m = (m << 8) | rows[j][i];
            m = Transpose8x8(m);
            uint8_t* const* out = targets + 8 * i;
            for (int q = 0; q < 8; ++q) out[q][k] = uint8_t(m >> (56 - 8 * q));
        }
    }
}

void TurnBits(const uint8_t* const* s, uint8_t* const* t, int32_t width, int32_t height, bool clockwise,
              [[maybe_unused]] TTurnKernel kernel)
{
    const TBitGroups groups(s, height, clockwise);
    const int32_t wholeBytes = width / 8;
    uint8_t* targets[128];
    int32_t b0 = 0;
#if defined(QS_TURN_AVX2)
    if (kernel == tkAVX2 || kernel == tkGFNI)
        for (; b0 + 16 <= wholeBytes; b0 += 16) {
            for (int32_t i = 0; i < 128; ++i) targets[i] = clockwise ? t[8 * b0 + i] : t[width - 1 - 8 * b0 - i];
            if (kernel == tkGFNI)
                TurnBitStripGfni(groups, targets, b0);
            else
                TurnBitStripAvx2(groups, targets, b0);
        }
#endif
    for (; b0 + 8 <= wholeBytes; b0 += 8) {
        for (int32_t i = 0; i < 64; ++i) targets[i] = clockwise ? t[8 * b0 + i] : t[width - 1 - 8 * b0 - i];
#if defined(__SSE2__)
        if (kernel != tkPortable) {
            TurnBitStripSse2(groups, targets, b0);
            continue;
        }
#endif
        TurnBitStripPortable(groups, targets, b0);
    }
    TurnBitColumns(groups, t, width, clockwise, b0, (width + 7) / 8);
}

}  // namespace

bool TurnKernelAvailable(TTurnKernel kernel)
{
    switch (kernel) {
    case tkPortable:
    case tkBest: return true;
    case tkSSE2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case tkAVX2:
#if defined(QS_TURN_AVX2)
        return HasAVX2();
#else
        return false;
#endif
    case tkGFNI:
#if defined(QS_TURN_AVX2)
        return HasGFNI();
#else
        return false;
#endif
    }
    return false;
}

bool TurnQuarterRows(const uint8_t* const* source, uint8_t* const* target, int32_t width, int32_t height,
                     int32_t bytesPerPixel, bool clockwise, TTurnKernel kernel)
{
    if (kernel == tkBest || !TurnKernelAvailable(kernel)) {
        kernel = tkPortable;
        for (TTurnKernel k : {tkSSE2, tkAVX2, tkGFNI})
            if (TurnKernelAvailable(k)) kernel = k;
    }
    if (bytesPerPixel < 0 || bytesPerPixel > 6 || bytesPerPixel == 5) return false;
    if (width <= 0 || height <= 0) return true;  // nothing to move
    const auto run = [&]<int P>() {
#if defined(QS_TURN_AVX2)
        if constexpr (P == 1 || P == 2)
            if (kernel == tkAVX2 || kernel == tkGFNI) return TurnAvx2<P>(source, target, width, height, clockwise);
#endif
#if defined(__SSE2__)
        if (kernel != tkPortable) return TurnSse2<P>(source, target, width, height, clockwise);
#endif
        TurnPortable<P>(source, target, width, height, clockwise);
    };
    switch (bytesPerPixel) {
    case 0: TurnBits(source, target, width, height, clockwise, kernel); break;
    case 1: run.operator()<1>(); break;
    case 2: run.operator()<2>(); break;
    case 3: run.operator()<3>(); break;
    case 4: run.operator()<4>(); break;
    case 6: run.operator()<6>(); break;
    default: return false;
    }
    return true;
}

}  // namespace imaging
