// Reversal of pixel rows (see vantrelproc_reverse.h).
//
// A row is reversed a register block at a time: the block at one end is loaded, its pixels put
// in reverse order by shuffles and stored at the other end. Each kernel is a chain of block
// sizes, widest first; what a wider block leaves goes to the next one, and single pixels last.
// Rows given once (into another row) end with one block overlapping the one before it; rows
// reversed where they are, and pairs of rows exchanged, are worked from both ends.
//
// 1-bit rows whose width is not a multiple of 8 also move by the spare bits G of the last byte:
// target byte i is source byte B-1-i shifted, (s[k] >> G) | (s[k-1] << (8-G)) with k = B-1-i and
// s[-1] = 0, then bit-reversed, so the shift happens on the way and the spare bits come out 0.
#include "imaging/proc/vantrelproc_reverse.h"

#include "imaging/core/qxkutils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QS_REVERSE_X86 1
#define QS_SSSE3 __attribute__((target("ssse3")))
#define QS_AVX2 __attribute__((target("avx2")))
#define QS_GFNI __attribute__((target("avx2,gfni")))
#endif

#define QS_INLINE inline __attribute__((always_inline))

namespace imaging {

namespace {

// ---- Chains of blocks ----

// Whole pixels of P bytes one at a time: the end of every chain.
template <int P>
struct TPixels {
    static void Into(uint8_t* dst, const uint8_t* src, size_t n)
    {
        for (size_t i = 0; i < n; i += P) std::memcpy(dst + i, src + n - i - P, P);
    }
    static void InPlace(uint8_t* row, size_t n)
    {
        uint8_t t[P];
        for (size_t i = 0; 2 * i + P < n; i += P) {
            std::memcpy(t, row + i, P);
            std::memcpy(row + i, row + n - i - P, P);
            std::memcpy(row + n - i - P, t, P);
        }
    }
    static void Exchange(uint8_t* a, uint8_t* b, size_t n)
    {
        uint8_t t[P];
        for (size_t i = 0; i < n; i += P) {
            std::memcpy(t, a + i, P);
            std::memcpy(a + i, b + n - i - P, P);
            std::memcpy(b + n - i - P, t, P);
        }
    }
};

// Blocks of B::kBytes bytes (whole pixels) reversed by B::Reverse; the rest goes to Next.
template <class B, class Next>
struct TChain {
    static constexpr size_t V = B::kBytes;

    static QS_INLINE void Into(uint8_t* dst, const uint8_t* src, size_t n)
    {
        if (n < V) return Next::Into(dst, src, n);
        size_t i = 0;
        for (; i + V <= n; i += V) B::Move(dst + i, src + n - i - V);
        if (i < n) B::Move(dst + n - V, src);
    }
    static QS_INLINE void InPlace(uint8_t* row, size_t n)
    {
        size_t i = 0;
        for (; n - 2 * i >= 2 * V; i += V) B::Swap(row + i, row + n - i - V);
        Next::InPlace(row + i, n - 2 * i);
    }
    // a[i..] pairs with the end of b; what is left is a shorter pair of the same kind.
    static QS_INLINE void Exchange(uint8_t* a, uint8_t* b, size_t n)
    {
        size_t i = 0;
        for (; i + V <= n; i += V) B::Swap(a + i, b + n - i - V);
        Next::Exchange(a + i, b, n - i);
    }
};

// 1-bit rows without spare bits: bytes in reverse order, each through the bit-reversal table.
struct TBitPixels {
    static void Into(uint8_t* dst, const uint8_t* src, size_t n)
    {
        for (size_t i = 0; i < n; ++i) dst[i] = kReversedBits[src[n - 1 - i]];
    }
    static void InPlace(uint8_t* row, size_t n)
    {
        size_t i = 0;
        for (; 2 * i + 1 < n; ++i) {
            const uint8_t t = row[i];
            row[i] = kReversedBits[row[n - 1 - i]];
            row[n - 1 - i] = kReversedBits[t];
        }
        if (2 * i + 1 == n) row[i] = kReversedBits[row[i]];
    }
    static void Exchange(uint8_t* a, uint8_t* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t t = a[i];
            a[i] = kReversedBits[b[n - 1 - i]];
            b[n - 1 - i] = kReversedBits[t];
        }
    }
};

// 1-bit rows a byte at a time through the bit-reversal table, shifted by the spare bits. Every
// routine takes the byte that stands before the row (0 at a row's start; a sub-row's
// predecessor as it was before anything was written).
struct TBitBytes {
    static uint8_t Joined(uint8_t cur, uint8_t prev, int32_t g)
    {
        return kReversedBits[((uint32_t(cur) >> g) | (uint32_t(prev) << (8 - g))) & 0xFF];
    }
    static void Into(uint8_t* dst, const uint8_t* src, size_t n, int32_t g, uint8_t before)
    {
        for (size_t i = 0; i < n; ++i) {
            const size_t k = n - 1 - i;
            dst[i] = Joined(src[k], k > 0 ? src[k - 1] : before, g);
        }
    }
    static void InPlace(uint8_t* row, size_t n, int32_t g, uint8_t before)
    {
        size_t i = 0;
        uint8_t carry = before;
        for (; n - 2 * i >= 3; ++i) {
            const size_t q = n - 1 - i;
            const uint8_t l = row[i];
            row[i] = Joined(row[q], row[q - 1], g);
            row[q] = Joined(l, carry, g);
            carry = l;
        }
        if (n - 2 * i == 2) {
            const uint8_t x = row[i], y = row[i + 1];
            row[i] = Joined(y, x, g);
            row[i + 1] = Joined(x, carry, g);
        } else if (n - 2 * i == 1) {
            row[i] = Joined(row[i], carry, g);
        }
    }
    static void Exchange(uint8_t* a, uint8_t* b, size_t n, int32_t g, uint8_t beforeA, uint8_t beforeB)
    {
        uint8_t carry = beforeA;
        for (size_t i = 0; i < n; ++i) {
            const size_t q = n - 1 - i;
            const uint8_t l = a[i];
            a[i] = Joined(b[q], q > 0 ? b[q - 1] : beforeB, g);
            b[q] = Joined(l, carry, g);
            carry = l;
        }
    }
};

// 1-bit rows in blocks of B::kBytes: B::Move joins each byte with the one before it and
// reverses the block's bytes and bits; B::SwapBits does so for a block at each end, carrying the
// left block's last byte as it was to the next left block. The last block of Into, at the row's
// start, reads the byte before it from a copy. Blocks at both ends of one row stop while the
// byte before the right block is still unwritten; the bytes left between them are copied to the
// end of a zeroed buffer of whole blocks, behind their predecessor, and reversed there, so no
// byte goes through the table.
template <class B, class Next>
struct TBitChain {
    static constexpr size_t V = B::kBytes;

    static QS_INLINE void Into(uint8_t* dst, const uint8_t* src, size_t n, int32_t g, uint8_t before)
    {
        if (n < V) return Next::Into(dst, src, n, g, before);
        size_t i = 0;
        for (; i + V < n; i += V) B::Move(dst + i, src + n - i - V, src + n - i - V - 1, g);
        uint8_t head[V + 1];
        head[0] = before;
        std::memcpy(head + 1, src, V);
        B::Move(dst + n - V, head + 1, head, g);
    }
    static QS_INLINE void InPlace(uint8_t* row, size_t n, int32_t g, uint8_t before)
    {
        size_t i = 0;
        uint8_t carry = before;
        for (; n - 2 * i >= 2 * V + 1; i += V) B::SwapBits(row + i, row + n - i - V, carry, g);
        const size_t m = n - 2 * i;  // at most 2V
        if (m == 0) return;
        uint8_t in[2 * V + 1] = {}, out[2 * V];
        in[2 * V - m] = carry;
        std::memcpy(in + 2 * V + 1 - m, row + i, m);
        B::Move(out, in + 1 + V, in + V, g);
        B::Move(out + V, in + 1, in, g);
        std::memcpy(row + i, out, m);
    }
    static QS_INLINE void Exchange(uint8_t* a, uint8_t* b, size_t n, int32_t g, uint8_t beforeA, uint8_t beforeB)
    {
        size_t i = 0;
        uint8_t carry = beforeA;
        for (; i + V < n; i += V) B::SwapBits(a + i, b + n - i - V, carry, g);
        const size_t m = n - i;  // 1 to V
        uint8_t inA[V + 1] = {}, inB[V + 1] = {}, outA[V], outB[V];
        inA[V - m] = carry;
        std::memcpy(inA + V + 1 - m, a + i, m);
        inB[V - m] = beforeB;
        std::memcpy(inB + V + 1 - m, b, m);
        B::Move(outA, inB + 1, inB, g);
        B::Move(outB, inA + 1, inA, g);
        std::memcpy(a + i, outA, m);
        std::memcpy(b, outB, m);
    }
};

// What every block offers its chain: Move stores the block at `from` reversed at `to`; Swap
// exchanges the blocks at p and q, each reversed. 1-bit blocks Move the bytes at `from` joined
// with those one byte before, at `before`.
#define QS_BLOCK_OPS(ATTR)                                                                                  \
    ATTR static void Move(uint8_t* to, const uint8_t* from) { Store(to, Reverse(Load(from))); }            \
    ATTR static void Swap(uint8_t* p, uint8_t* q)                                                         \
    {                                                                                                       \
        const auto x = Load(p), y = Load(q);                                                                \
        Store(p, Reverse(y));                                                                               \
        Store(q, Reverse(x));                                                                               \
    }
#define QS_BIT_BLOCK_OPS(ATTR)                                                                              \
    ATTR static void Move(uint8_t* to, const uint8_t* from, const uint8_t* before, int32_t g)              \
    {                                                                                                       \
        Store(to, Reverse(Shift(Load(from), Load(before), Shifts(g))));                                     \
    }                                                                                                       \
    ATTR static void SwapBits(uint8_t* p, uint8_t* q, uint8_t& carry, int32_t g)                           \
    {                                                                                                       \
        const auto l = Load(p), r = Load(q), rp = Load(q - 1);                                              \
        const uint8_t next = p[kBytes - 1];                                                                 \
        const auto shifts = Shifts(g);                                                                      \
        Store(p, Reverse(Shift(r, rp, shifts)));                                                            \
        Store(q, Reverse(Shift(l, WithBefore(l, carry), shifts)));                                          \
        carry = next;                                                                                       \
    }

// ---- Portable blocks ----

// Eight bytes as pixels of P bytes (1, 2 or 4) in reverse order.
template <int P>
struct TWordBlock {
    static constexpr size_t kBytes = 8;
    static uint64_t Load(const uint8_t* p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static void Store(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
    static uint64_t Reverse(uint64_t x)
    {
        if constexpr (P == 1) {
            return __builtin_bswap64(x);
        } else if constexpr (P == 2) {
            x = (x >> 32) | (x << 32);
            return ((x >> 16) & 0x0000FFFF0000FFFFull) | ((x & 0x0000FFFF0000FFFFull) << 16);
        } else {
            return (x >> 32) | (x << 32);
        }
    }
    QS_BLOCK_OPS()
};

template <int P>
using TPortable = std::conditional_t<P == 1 || P == 2 || P == 4, TChain<TWordBlock<P>, TPixels<P>>, TPixels<P>>;

#if defined(QS_REVERSE_X86)
bool HasSSSE3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

QS_INLINE __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
QS_INLINE void Store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// ---- 16-byte blocks ----

// Pixels of 1, 2 or 4 bytes with SSE2 alone: dwords reversed, then words within dwords, then
// bytes within words.
template <int P>
struct TSse2Block {
    static constexpr size_t kBytes = 16;
    static __m128i Load(const uint8_t* p) { return Load128(p); }
    static void Store(uint8_t* p, __m128i v) { Store128(p, v); }
    static __m128i Reverse(__m128i x)
    {
        x = _mm_shuffle_epi32(x, 0x1B);
        if constexpr (P <= 2) {
            x = _mm_shufflelo_epi16(x, 0xB1);
            x = _mm_shufflehi_epi16(x, 0xB1);
        }
        if constexpr (P == 1) x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        return x;
    }
    QS_BLOCK_OPS()
};

template <int P>
using TSse2 = TChain<TSse2Block<P>, TPortable<P>>;

// Byte k of output register r (r * 16 + k of the block) comes from register m at the mask's
// byte, 0x80 (zero) in the other registers: the masks of a 48-byte block of P-byte pixels.
template <int P>
constexpr std::array<uint8_t, 144> TripleMasks()
{
    std::array<uint8_t, 144> masks{};
    constexpr int n = 48 / P;
    for (int j = 0; j < 48; ++j) {
        const int from = P * (n - 1 - j / P) + j % P;
        for (int m = 0; m < 3; ++m) masks[size_t((j / 16 * 3 + m) * 16 + j % 16)] = from / 16 == m ? uint8_t(from % 16) : 0x80;
    }
    return masks;
}

template <int P>
constexpr std::array<uint8_t, 144> kTripleMasks = TripleMasks<P>();

// Pixels of 3 or 6 bytes, 48 bytes (16 or 8 pixels) at a time: each output register gathers its
// bytes from the three input registers with one byte shuffle apiece.
template <int P>
struct TTripleBlock {
    static constexpr size_t kBytes = 48;
    struct T {
        __m128i r[3];
    };
    QS_SSSE3 static T Load(const uint8_t* p) { return {{Load128(p), Load128(p + 16), Load128(p + 32)}}; }
    QS_SSSE3 static void Store(uint8_t* p, T v)
    {
        for (int r = 0; r < 3; ++r) Store128(p + 16 * r, v.r[r]);
    }
    QS_SSSE3 static T Reverse(T x)
    {
        T y;
        const uint8_t* masks = kTripleMasks<P>.data();
        for (int r = 0; r < 3; ++r) {
            __m128i acc = _mm_shuffle_epi8(x.r[0], Load128(masks + (3 * r) * 16));
            acc = _mm_or_si128(acc, _mm_shuffle_epi8(x.r[1], Load128(masks + (3 * r + 1) * 16)));
            y.r[r] = _mm_or_si128(acc, _mm_shuffle_epi8(x.r[2], Load128(masks + (3 * r + 2) * 16)));
        }
        return y;
    }
    QS_BLOCK_OPS(QS_SSSE3)
};

template <int P>
using TTriple = TChain<TTripleBlock<P>, TPixels<P>>;

// The per-byte shift of 1-bit blocks: counts and the masks that drop what crosses bytes.
struct TBitShift128 {
    __m128i right, left, keepRight, keepLeft;
};

QS_INLINE TBitShift128 BitShifts128(int32_t g)
{
    return {_mm_cvtsi32_si128(g), _mm_cvtsi32_si128(8 - g), _mm_set1_epi8(char(0xFF >> g)),
            _mm_set1_epi8(char((0xFF << (8 - g)) & 0xFF))};
}

QS_INLINE __m128i ShiftBits128(__m128i cur, __m128i prev, const TBitShift128& s)
{
    return _mm_or_si128(_mm_and_si128(_mm_srl_epi16(cur, s.right), s.keepRight),
                        _mm_and_si128(_mm_sll_epi16(prev, s.left), s.keepLeft));
}

// 16 bytes of a 1-bit row: one byte shuffle for the order, two nibble lookups for the bits.
struct TSsse3Bits {
    static constexpr size_t kBytes = 16;
    static __m128i Load(const uint8_t* p) { return Load128(p); }
    static void Store(uint8_t* p, __m128i v) { Store128(p, v); }
    static TBitShift128 Shifts(int32_t g) { return BitShifts128(g); }
    static __m128i Shift(__m128i cur, __m128i prev, const TBitShift128& s) { return ShiftBits128(cur, prev, s); }
    // The bytes one place on, `before` first.
    static __m128i WithBefore(__m128i x, uint8_t before)
    {
        return _mm_or_si128(_mm_slli_si128(x, 1), _mm_cvtsi32_si128(before));
    }
    QS_SSSE3 static __m128i Reverse(__m128i x)
    {
        const __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        // Nibble n reversed, placed in the high nibble and in the low one.
        const __m128i high = _mm_setr_epi8(0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0),
                                           0x10, char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0));
        const __m128i low = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
        const __m128i mask = _mm_set1_epi8(0x0F);
        const __m128i bits = _mm_or_si128(_mm_shuffle_epi8(high, _mm_and_si128(x, mask)),
                                          _mm_shuffle_epi8(low, _mm_and_si128(_mm_srli_epi16(x, 4), mask)));
        return _mm_shuffle_epi8(bits, order);
    }
    QS_BLOCK_OPS(QS_SSSE3)
    QS_BIT_BLOCK_OPS(QS_SSSE3)
};

using TSsse3BitChain = TBitChain<TSsse3Bits, TBitBytes>;
// Whole bytes (no spare bits): reversed as pixels of a byte whose bits reverse too.
using TSsse3BitBytes = TChain<TSsse3Bits, TBitPixels>;

// ---- 32-byte blocks ----

QS_AVX2 QS_INLINE __m256i Load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QS_AVX2 QS_INLINE void Store256(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Pixels of 1, 2 or 4 bytes: reversed within each lane by a byte shuffle, then the lanes
// exchanged; dwords by one cross-lane permute.
template <int P>
struct TAvx2Block {
    static constexpr size_t kBytes = 32;
    QS_AVX2 static __m256i Load(const uint8_t* p) { return Load256(p); }
    QS_AVX2 static void Store(uint8_t* p, __m256i v) { Store256(p, v); }
    QS_AVX2 static __m256i Reverse(__m256i x)
    {
        if constexpr (P == 4) {
            return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
        } else {
            const __m256i order =
                P == 1 ? _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9,
                                          8, 7, 6, 5, 4, 3, 2, 1, 0)
                       : _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8,
                                          9, 6, 7, 4, 5, 2, 3, 0, 1);
            return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, order), 0x4E);
        }
    }
    QS_BLOCK_OPS(QS_AVX2)
};

template <int P>
using TAvx2 = TChain<TAvx2Block<P>, TSse2<P>>;

struct TBitShift256 {
    __m128i right, left;
    __m256i keepRight, keepLeft;
};

QS_AVX2 QS_INLINE TBitShift256 BitShifts256(int32_t g)
{
    return {_mm_cvtsi32_si128(g), _mm_cvtsi32_si128(8 - g), _mm256_set1_epi8(char(0xFF >> g)),
            _mm256_set1_epi8(char((0xFF << (8 - g)) & 0xFF))};
}

QS_AVX2 QS_INLINE __m256i ShiftBits256(__m256i cur, __m256i prev, const TBitShift256& s)
{
    return _mm256_or_si256(_mm256_and_si256(_mm256_srl_epi16(cur, s.right), s.keepRight),
                           _mm256_and_si256(_mm256_sll_epi16(prev, s.left), s.keepLeft));
}

QS_AVX2 QS_INLINE __m256i ReverseBytes256(__m256i x)
{
    const __m256i order = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10,
                                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, order), 0x4E);
}

// 32 bytes of a 1-bit row, the bits by nibble lookups.
struct TAvx2Bits {
    static constexpr size_t kBytes = 32;
    QS_AVX2 static __m256i Load(const uint8_t* p) { return Load256(p); }
    QS_AVX2 static void Store(uint8_t* p, __m256i v) { Store256(p, v); }
    QS_AVX2 static TBitShift256 Shifts(int32_t g) { return BitShifts256(g); }
    QS_AVX2 static __m256i Shift(__m256i cur, __m256i prev, const TBitShift256& s) { return ShiftBits256(cur, prev, s); }
    QS_AVX2 static __m256i WithBefore(__m256i x, uint8_t before)
    {
        // The low lane's last byte crosses into the high lane through a lane permute.
        const __m256i shifted = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, x, 0x08), 15);
        return _mm256_or_si256(shifted, _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_cvtsi32_si128(before), 0));
    }
    QS_AVX2 static __m256i Reverse(__m256i x)
    {
        const __m256i high = _mm256_setr_epi8(0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0), 0x10,
                                              char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0), 0x00,
                                              char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0), 0x10,
                                              char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0));
        const __m256i low = _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF,
                                             0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
        const __m256i mask = _mm256_set1_epi8(0x0F);
        const __m256i bits = _mm256_or_si256(_mm256_shuffle_epi8(high, _mm256_and_si256(x, mask)),
                                             _mm256_shuffle_epi8(low, _mm256_and_si256(_mm256_srli_epi16(x, 4), mask)));
        return ReverseBytes256(bits);
    }
    QS_BLOCK_OPS(QS_AVX2)
    QS_BIT_BLOCK_OPS(QS_AVX2)
};

// The same with the bit-matrix instruction: the affine transform whose matrix rows are the unit
// vectors in reverse order reverses the bits of every byte.
struct TGfniBits : TAvx2Bits {
    QS_GFNI static __m256i Reverse(__m256i x)
    {
        const __m256i mirror = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
        return ReverseBytes256(_mm256_gf2p8affine_epi64_epi8(x, mirror, 0));
    }
    QS_BLOCK_OPS(QS_GFNI)
    QS_BIT_BLOCK_OPS(QS_GFNI)
};
#endif

// ---- Entry points, one per kernel and chain ----

#define QS_REVERSE_ENTRIES(NAME, ATTR)                                                                      \
    template <class C>                                                                                      \
    ATTR void Into##NAME(uint8_t* dst, const uint8_t* src, size_t n, int32_t) { C::Into(dst, src, n); }     \
    template <class C>                                                                                      \
    ATTR void InPlace##NAME(uint8_t* row, size_t n, int32_t) { C::InPlace(row, n); }                        \
    template <class C>                                                                                      \
    ATTR void Exchange##NAME(uint8_t* a, uint8_t* b, size_t n, int32_t) { C::Exchange(a, b, n); }           \
    template <class C>                                                                                      \
    ATTR void BitsInto##NAME(uint8_t* dst, const uint8_t* src, size_t n, int32_t g) { C::Into(dst, src, n, g, 0); } \
    template <class C>                                                                                      \
    ATTR void BitsInPlace##NAME(uint8_t* row, size_t n, int32_t g) { C::InPlace(row, n, g, 0); }             \
    template <class C>                                                                                      \
    ATTR void BitsExchange##NAME(uint8_t* a, uint8_t* b, size_t n, int32_t g) { C::Exchange(a, b, n, g, 0, 0); }

QS_REVERSE_ENTRIES(Plain, )
#if defined(QS_REVERSE_X86)
QS_REVERSE_ENTRIES(Ssse3, QS_SSSE3)
QS_REVERSE_ENTRIES(Avx2, QS_AVX2)
QS_REVERSE_ENTRIES(Gfni, QS_GFNI)
#endif
#undef QS_REVERSE_ENTRIES
#undef QS_BLOCK_OPS
#undef QS_BIT_BLOCK_OPS

struct TEntries {
    void (*into)(uint8_t*, const uint8_t*, size_t, int32_t);
    void (*inPlace)(uint8_t*, size_t, int32_t);
    void (*exchange)(uint8_t*, uint8_t*, size_t, int32_t);
};

template <class C>
constexpr TEntries kPlain = {&IntoPlain<C>, &InPlacePlain<C>, &ExchangePlain<C>};
template <class C>
constexpr TEntries kBitsPlain = {&BitsIntoPlain<C>, &BitsInPlacePlain<C>, &BitsExchangePlain<C>};
#if defined(QS_REVERSE_X86)
template <class C>
constexpr TEntries kSsse3 = {&IntoSsse3<C>, &InPlaceSsse3<C>, &ExchangeSsse3<C>};
template <class C>
constexpr TEntries kAvx2 = {&IntoAvx2<C>, &InPlaceAvx2<C>, &ExchangeAvx2<C>};
template <class C>
constexpr TEntries kGfni = {&IntoGfni<C>, &InPlaceGfni<C>, &ExchangeGfni<C>};
template <class C>
constexpr TEntries kBitsSsse3 = {&BitsIntoSsse3<C>, &BitsInPlaceSsse3<C>, &BitsExchangeSsse3<C>};
template <class C>
constexpr TEntries kBitsAvx2 = {&BitsIntoAvx2<C>, &BitsInPlaceAvx2<C>, &BitsExchangeAvx2<C>};
template <class C>
constexpr TEntries kBitsGfni = {&BitsIntoGfni<C>, &BitsInPlaceGfni<C>, &BitsExchangeGfni<C>};
#endif

template <int P>
TEntries BytesEntries([[maybe_unused]] TTurnKernel kernel)
{
#if defined(QS_REVERSE_X86)
    if constexpr (P == 3 || P == 6) {
        if (kernel != tkPortable && HasSSSE3()) return kSsse3<TTriple<P>>;
    } else {
        if (kernel == tkAVX2 || kernel == tkGFNI) return kAvx2<TAvx2<P>>;
        if (kernel == tkSSE2) return kPlain<TSse2<P>>;
    }
#endif
    return kPlain<TPortable<P>>;
}

// 1-bit rows with spare bits, shifted on the way.
TEntries ShiftedBitEntries([[maybe_unused]] TTurnKernel kernel)
{
#if defined(QS_REVERSE_X86)
    if (kernel == tkGFNI) return kBitsGfni<TBitChain<TGfniBits, TSsse3BitChain>>;
    if (kernel == tkAVX2) return kBitsAvx2<TBitChain<TAvx2Bits, TSsse3BitChain>>;
    if (kernel == tkSSE2 && HasSSSE3()) return kBitsSsse3<TSsse3BitChain>;
#endif
    return kBitsPlain<TBitBytes>;
}

// 1-bit rows of whole bytes: nothing to shift.
TEntries WholeBitBytesEntries([[maybe_unused]] TTurnKernel kernel)
{
#if defined(QS_REVERSE_X86)
    if (kernel == tkGFNI) return kGfni<TChain<TGfniBits, TSsse3BitBytes>>;
    if (kernel == tkAVX2) return kAvx2<TChain<TAvx2Bits, TSsse3BitBytes>>;
    if (kernel == tkSSE2 && HasSSSE3()) return kSsse3<TSsse3BitBytes>;
#endif
    return kPlain<TBitPixels>;
}

}  // namespace

TRowReverser::TRowReverser(int32_t bytesPerPixel, int32_t width, TTurnKernel kernel)
{
    if (width < 1) return;
    if (kernel == tkBest || !TurnKernelAvailable(kernel)) {
        kernel = tkPortable;
        for (TTurnKernel k : {tkSSE2, tkAVX2, tkGFNI})
            if (TurnKernelAvailable(k)) kernel = k;
    }
    TEntries entries{};
    switch (bytesPerPixel) {
    case 0:
        FBytes = (size_t(width) + 7) / 8;
        FSpare = int32_t(FBytes * 8 - size_t(width));
        entries = FSpare == 0 ? WholeBitBytesEntries(kernel) : ShiftedBitEntries(kernel);
        break;
    case 1: entries = BytesEntries<1>(kernel); break;
    case 2: entries = BytesEntries<2>(kernel); break;
    case 3: entries = BytesEntries<3>(kernel); break;
    case 4: entries = BytesEntries<4>(kernel); break;
    case 6: entries = BytesEntries<6>(kernel); break;
    default: return;
    }
    if (bytesPerPixel != 0) FBytes = size_t(width) * size_t(bytesPerPixel);
    FInto = entries.into;
    FInPlace = entries.inPlace;
    FExchange = entries.exchange;
}

void TRowReverser::Into(uint8_t* dst, const uint8_t* src) const
{
    if (FInto) FInto(dst, src, FBytes, FSpare);
}

void TRowReverser::InPlace(uint8_t* row) const
{
    if (!FInPlace) return;
    const uint8_t keep = SpareBits(row);
    FInPlace(row, FBytes, FSpare);
    row[FBytes - 1] |= keep;
}

void TRowReverser::Exchange(uint8_t* a, uint8_t* b) const
{
    if (!FExchange) return;
    const uint8_t keepA = SpareBits(a), keepB = SpareBits(b);
    FExchange(a, b, FBytes, FSpare);
    a[FBytes - 1] |= keepA;
    b[FBytes - 1] |= keepB;
}

void ExchangeRowBytes(uint8_t* a, uint8_t* b, size_t bytes)
{
    size_t i = 0;
    uint8_t t[32];
    for (; i + 32 <= bytes; i += 32) {
        std::memcpy(t, a + i, 32);
        std::memcpy(a + i, b + i, 32);
        std::memcpy(b + i, t, 32);
    }
    for (; i + 8 <= bytes; i += 8) {
        std::memcpy(t, a + i, 8);
        std::memcpy(a + i, b + i, 8);
        std::memcpy(b + i, t, 8);
    }
    for (; i < bytes; ++i) std::swap(a[i], b[i]);
}

}  // namespace imaging
