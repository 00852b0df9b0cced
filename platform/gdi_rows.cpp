/*
 * Converts pixel rows between 3-byte and 4-byte layouts: expanding with fourth byte 0xFF, packing
 * by dropping the fourth byte, and merging. Each public function first runs an SSSE3 kernel when
 * built by a GCC-compatible compiler for x86 and the processor reports SSSE3; the kernel returns
 * how many pixels it handled, a multiple of four, and the scalar loop finishes from there with the
 * same per-pixel result.
 */
#include "platform/gdi_rows.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QS_ROWS_SSSE3 1
#endif

namespace plat::gdi {

namespace {

// Byte 0 becomes the low byte and byte 2 bits 16-23; the top byte is 0.
inline uint32_t Load24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

#if QS_ROWS_SSSE3
bool HasSSSE3()
{
    // The function-local static asks the processor once, on first call.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Spreads four 3-byte pixels (the low 12 bytes) into four 32-bit lanes, fourth bytes 0.
__attribute__((target("ssse3"))) inline __m128i Spread(__m128i v)
{
    // Index -1 has its high bit set, which makes the shuffle write a zero byte.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm_shuffle_epi8(v, order);
}

// Each 16-byte load reads 4 bytes past the 12 it uses: the loops stop while 4 more pixels lie
// ahead, so no load passes the row; the rest go one by one.
__attribute__((target("ssse3"))) int Expand24To32Vector(const uint8_t* from, uint32_t* to, int count)
{
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    int i = 0;
    // A 16-byte access at byte 3 i needs 3 i + 16 <= 3 count, that is i + 6 <= count in whole
    // pixels: with count 6 the first access covers bytes 0-15 of 18; with count 5 no vector step
    // runs.
    for (; i + 6 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(Spread(v), alpha));
    }
    return i;
}

// Each 16-byte store writes 4 bytes past its 12, which the next store (or the tail) writes over.
__attribute__((target("ssse3"))) int Pack32To24Vector(const uint32_t* from, uint8_t* to, int count)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * i), _mm_shuffle_epi8(v, order));
    }
    return i;
}

__attribute__((target("ssse3"))) int Merge24Into32Vector(const uint8_t* from, uint32_t* to, int count)
{
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i s = Spread(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * i)));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
        // Lanes whose low three bytes match become all ones and keep the destination, fourth byte
        // included; others take the spread source with fourth byte 0, as the scalar loop does.
        const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(s, d), colour), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_and_si128(same, d), _mm_andnot_si128(same, s)));
    }
    return i;
}
#endif

}  // namespace

void Expand24To32(const uint8_t* from, uint32_t* to, int count)
{
    int i = 0;
#if QS_ROWS_SSSE3
    if (HasSSSE3()) i = Expand24To32Vector(from, to, count);
#endif
    for (; i < count; ++i) to[i] = 0xFF000000u | Load24(from + 3 * i);
}

void Pack32To24(const uint32_t* from, uint8_t* to, int count)
{
    int i = 0;
#if QS_ROWS_SSSE3
    if (HasSSSE3()) i = Pack32To24Vector(from, to, count);
#endif
    for (; i < count; ++i) {
        const uint32_t c = from[i];
        uint8_t* p = to + 3 * i;
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
    }
}

void Merge24Into32(const uint8_t* from, uint32_t* to, int count)
{
    int i = 0;
#if QS_ROWS_SSSE3
    if (HasSSSE3()) i = Merge24Into32Vector(from, to, count);
#endif
    for (; i < count; ++i) {
        const uint32_t c = Load24(from + 3 * i);
        if (((to[i] ^ c) & 0xFFFFFF) != 0) to[i] = c;
    }
}

}  // namespace plat::gdi
