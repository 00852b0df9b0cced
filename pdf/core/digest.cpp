// MD5 after RFC 1321, SHA-256/384/512 after FIPS 180-4.
#include "pdf/core/digest.h"

#include <algorithm>
#include <cstring>

namespace pdf {

namespace {

// Rotates left by n bits. n must lie in 1..31, since a shift by 32 is undefined in C++. The MD5
// steps pass only 4 to 23.
inline uint32_t Rol32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Rotates right. The SHA-256 macros pass 2 to 25, inside the 1..31 range that a 32-bit shift
// allows.
inline uint32_t Ror32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// The SHA-512 macros pass 1 to 61, so neither shift reaches the undefined count of 64.
inline uint64_t Ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// MD5 reads its message words little-endian: the first byte of the four is the lowest.
inline uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Writes the inverse of LoadLE32. MD5Final uses it for the length field and for each digest word.
inline void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
// SHA-2 reads its message words big-endian: the first byte is the highest.
inline uint32_t LoadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void StoreBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
// The first four bytes become the high half. For example, bytes 00 00 00 01 00 00 00 02 give
// 0x0000000100000002.
inline uint64_t LoadBE64(const uint8_t* p) { return (uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4); }
// Writes the high word at p and the low word at p+4, which is the order the SHA-512 length field
// and digest need.
inline void StoreBE64(uint8_t* p, uint64_t v)
{
    StoreBE32(p, uint32_t(v >> 32));
    StoreBE32(p + 4, uint32_t(v));
}

// ---------------------------------------------------------------------------------------------
// MD5

#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
// The four bitwise functions of the MD5 rounds. Each takes the three registers other than the one
// being updated.
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// One step adds the round function, the message word xk and the constant t to a, rotates the sum
// by s and adds b. Callers pass the registers in rotated order, so each step updates a different
// one without moving values.
#define MD5STEP(f, a, b, c, d, xk, s, t) \
    a = b + Rol32(a + MD5_##f(b, c, d) + (xk) + (t), s)

// Folds one 64-byte block into state in place. The caller must supply exactly 64 readable bytes.
void MD5Transform(uint32_t state[4], const uint8_t* block)
{
    uint32_t x[16];
    // Loads all sixteen words up front, because the later rounds read them in other orders.
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
    // Works on copies, so state still holds the values from before this block when they are added
    // back at the end.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round one takes the words in order 0..15. Each later round uses its own word order and shift
    // amounts.
    MD5STEP(F, a, b, c, d, x[ 0],  7, 0xd76aa478u);
    MD5STEP(F, d, a, b, c, x[ 1], 12, 0xe8c7b756u);
    MD5STEP(F, c, d, a, b, x[ 2], 17, 0x242070dbu);
    MD5STEP(F, b, c, d, a, x[ 3], 22, 0xc1bdceeeu);
    MD5STEP(F, a, b, c, d, x[ 4],  7, 0xf57c0fafu);
    MD5STEP(F, d, a, b, c, x[ 5], 12, 0x4787c62au);
    MD5STEP(F, c, d, a, b, x[ 6], 17, 0xa8304613u);
    MD5STEP(F, b, c, d, a, x[ 7], 22, 0xfd469501u);
    MD5STEP(F, a, b, c, d, x[ 8],  7, 0x698098d8u);
    MD5STEP(F, d, a, b, c, x[ 9], 12, 0x8b44f7afu);
    MD5STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1u);
    MD5STEP(F, b, c, d, a, x[11], 22, 0x895cd7beu);
    MD5STEP(F, a, b, c, d, x[12],  7, 0x6b901122u);
    MD5STEP(F, d, a, b, c, x[13], 12, 0xfd987193u);
    MD5STEP(F, c, d, a, b, x[14], 17, 0xa679438eu);
    MD5STEP(F, b, c, d, a, x[15], 22, 0x49b40821u);
    MD5STEP(G, a, b, c, d, x[ 1],  5, 0xf61e2562u);
    MD5STEP(G, d, a, b, c, x[ 6],  9, 0xc040b340u);
    MD5STEP(G, c, d, a, b, x[11], 14, 0x265e5a51u);
    MD5STEP(G, b, c, d, a, x[ 0], 20, 0xe9b6c7aau);
    MD5STEP(G, a, b, c, d, x[ 5],  5, 0xd62f105du);
    MD5STEP(G, d, a, b, c, x[10],  9, 0x02441453u);
    MD5STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681u);
    MD5STEP(G, b, c, d, a, x[ 4], 20, 0xe7d3fbc8u);
    MD5STEP(G, a, b, c, d, x[ 9],  5, 0x21e1cde6u);
    MD5STEP(G, d, a, b, c, x[14],  9, 0xc33707d6u);
    MD5STEP(G, c, d, a, b, x[ 3], 14, 0xf4d50d87u);
    MD5STEP(G, b, c, d, a, x[ 8], 20, 0x455a14edu);
    MD5STEP(G, a, b, c, d, x[13],  5, 0xa9e3e905u);
    MD5STEP(G, d, a, b, c, x[ 2],  9, 0xfcefa3f8u);
    MD5STEP(G, c, d, a, b, x[ 7], 14, 0x676f02d9u);
    MD5STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8au);
    MD5STEP(H, a, b, c, d, x[ 5],  4, 0xfffa3942u);
    MD5STEP(H, d, a, b, c, x[ 8], 11, 0x8771f681u);
    MD5STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122u);
    MD5STEP(H, b, c, d, a, x[14], 23, 0xfde5380cu);
    MD5STEP(H, a, b, c, d, x[ 1],  4, 0xa4beea44u);
    MD5STEP(H, d, a, b, c, x[ 4], 11, 0x4bdecfa9u);
    MD5STEP(H, c, d, a, b, x[ 7], 16, 0xf6bb4b60u);
    MD5STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70u);
    MD5STEP(H, a, b, c, d, x[13],  4, 0x289b7ec6u);
    MD5STEP(H, d, a, b, c, x[ 0], 11, 0xeaa127fau);
    MD5STEP(H, c, d, a, b, x[ 3], 16, 0xd4ef3085u);
    MD5STEP(H, b, c, d, a, x[ 6], 23, 0x04881d05u);
    MD5STEP(H, a, b, c, d, x[ 9],  4, 0xd9d4d039u);
    MD5STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5u);
    MD5STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8u);
    MD5STEP(H, b, c, d, a, x[ 2], 23, 0xc4ac5665u);
    MD5STEP(I, a, b, c, d, x[ 0],  6, 0xf4292244u);
    MD5STEP(I, d, a, b, c, x[ 7], 10, 0x432aff97u);
    MD5STEP(I, c, d, a, b, x[14], 15, 0xab9423a7u);
    MD5STEP(I, b, c, d, a, x[ 5], 21, 0xfc93a039u);
    MD5STEP(I, a, b, c, d, x[12],  6, 0x655b59c3u);
    MD5STEP(I, d, a, b, c, x[ 3], 10, 0x8f0ccc92u);
    MD5STEP(I, c, d, a, b, x[10], 15, 0xffeff47du);
    MD5STEP(I, b, c, d, a, x[ 1], 21, 0x85845dd1u);
    MD5STEP(I, a, b, c, d, x[ 8],  6, 0x6fa87e4fu);
    MD5STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    MD5STEP(I, c, d, a, b, x[ 6], 15, 0xa3014314u);
    MD5STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1u);
    MD5STEP(I, a, b, c, d, x[ 4],  6, 0xf7537e82u);
    MD5STEP(I, d, a, b, c, x[11], 10, 0xbd3af235u);
    MD5STEP(I, c, d, a, b, x[ 2], 15, 0x2ad7d2bbu);
    MD5STEP(I, b, c, d, a, x[ 9], 21, 0xeb86d391u);
    // The block's result is added to the incoming state word by word, with wraparound, rather than
    // replacing it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// ---------------------------------------------------------------------------------------------
// SHA-2 constants: the fractional parts of the cube roots (round constants) and square roots
// (initial values) of the first primes.

constexpr uint32_t kSHA256K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

// Loaded into FCurrentHash by TDCP_sha256::Init as the starting state.
constexpr uint32_t kSHA256H[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

// The 80 round constants, one per SHA-512 round, shared by SHA-384 and SHA-512.
constexpr uint64_t kSHA512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// SHA-384 has its own starting state, so its digest differs from the first 48 bytes of a SHA-512
// digest of the same input.
constexpr uint64_t kSHA384H[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

constexpr uint64_t kSHA512H[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// Wipes memory that held message or state bytes; volatile so the stores are kept.
void SecureZero(void* p, size_t n)
{
    // Each store goes through a volatile pointer, so the compiler may not drop the stores as dead,
    // even right before the memory is freed or reused.
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MD5 interface

void MD5Init(MD5Context& context)
{
    // The starting register values. MD5Update and MD5Final keep these four words as the running
    // state.
    context.State[0] = 0x67452301u;
    context.State[1] = 0xefcdab89u;
    context.State[2] = 0x98badcfeu;
    context.State[3] = 0x10325476u;
    // Count holds the message length in bits as two 32-bit halves, so messages longer than 4 GiB
    // still count correctly.
    context.Count[0] = context.Count[1] = 0;
    // Also wipes what a previous message left behind.
    std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void MD5Update(MD5Context& context, const void* bytes, size_t count)
{
    // An empty update changes nothing, and the bytes pointer is then never read.
    if (count == 0) return;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    // Gives the bytes already waiting in Buffer: the bit count divided by 8, mod 64. For example,
    // 1000 bits gives 125 bytes, so index 61.
    size_t index = (context.Count[0] >> 3) & 0x3F;

    // The low word gains count*8 mod 2^32. A wrap shows up as the new value being smaller than
    // what was added, and that carry goes into the high word.
    const uint32_t addLo = uint32_t(count << 3);
    context.Count[0] += addLo;
    if (context.Count[0] < addLo) ++context.Count[1];
    // The bits of count*8 that lie above 32 bits, that is count >> 29, go into the high word too.
    context.Count[1] += uint32_t(count >> 29);

    // Takes the bytes needed to complete the block in Buffer. For example, index 10 and count 100
    // give space 54: those 54 bytes finish the block, no full block follows because 54+64 > 100,
    // and 46 bytes stay buffered.
    const size_t space = 64 - index;
    size_t i = 0;
    if (count >= space) {
        std::memcpy(context.Buffer + index, in, space);
        MD5Transform(context.State, context.Buffer);
        // Whole 64-byte blocks are transformed straight from the caller's memory, with no copy
        // into Buffer.
        for (i = space; i + 64 <= count; i += 64) MD5Transform(context.State, in + i);
        index = 0;
    }
    // Fewer than 64 bytes remain here. When no block was completed, i is 0 and the bytes are
    // appended after the ones already waiting.
    std::memcpy(context.Buffer + index, in + i, count - i);
}

void MD5Final(MD5Context& context, uint8_t* output)
{
    // The length is captured before padding, because the MD5Update calls below also advance Count.
    uint8_t bits[8];
    StoreLE32(bits, context.Count[0]);
    StoreLE32(bits + 4, context.Count[1]);

    // Holds 0x80 followed by zeros. Only as many bytes as padLen are used.
    static const uint8_t kPadding[64] = {0x80};
    const size_t index = (context.Count[0] >> 3) & 0x3F;
    // Pads until 56 bytes of a block are used, leaving 8 for the length. Index 0 pads 56, index 56
    // pads 64 (a whole extra block), and index 60 pads 60.
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, kPadding, padLen);
    // These 8 bytes complete the final block, so MD5Update transforms it and leaves Buffer empty.
    MD5Update(context, bits, 8);

    for (int i = 0; i < 4; ++i) StoreLE32(output + 4 * i, context.State[i]);
    // The whole context is wiped, including State. A context must go through MD5Init again before
    // it hashes another message.
    SecureZero(&context, sizeof context);
}

// A one-shot digest on a stack context. MD5Final wipes the context before it goes out of scope.
MD5Digest MD5OfBytes(const plat::ByteString& bytes)
{
    MD5Context context;
    MD5Init(context);
    MD5Update(context, bytes.data(), bytes.size());
    MD5Digest digest;
    MD5Final(context, digest.data());
    return digest;
}

plat::ByteString MD5DigestToHex(const MD5Digest& digest)
{
    static const char kHex[] = "0123456789abcdef";
    // Sized for two characters per byte, so the loop only overwrites and never appends.
    plat::ByteString s(32, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        // High nibble first. For example, byte 0xa7 gives "a7".
        s[2 * i] = kHex[digest[i] >> 4];
        s[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return s;
}

plat::ByteString MD5DigestToBytes(const MD5Digest& digest)
{
    // Copies the 16 bytes as chars. Zero bytes are kept, since the length is passed explicitly.
    return plat::ByteString(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// ---------------------------------------------------------------------------------------------
// SHA-2

void TDCP_hash::CheckInitialized() const
{
    // Guards Update and Final: both throw until Init has run, and again after Final has cleared
    // the object.
    if (!FInitialized) throw EDCP_hash("Hash not initialized");
}

// SHA-256

void TDCP_sha256::Clear()
{
    // Also runs from the constructor and destructor, so hash state and message bytes do not
    // outlive the object.
    FLenHi = FLenLo = 0;
    FIndex = 0;
    // The state and buffer are zeroed, not just discarded. Final relies on the buffer bytes after
    // FIndex being zero.
    SecureZero(FCurrentHash, sizeof FCurrentHash);
    SecureZero(FBuffer, sizeof FBuffer);
    FInitialized = false;
}

// Clears the object first, so an object may be re-initialised in the middle of a message and
// starts over.
void TDCP_sha256::Init()
{
    Clear();
    std::memcpy(FCurrentHash, kSHA256H, sizeof FCurrentHash);
    FInitialized = true;
}

// The SHA-256 round functions. The upper-case SIG pair works on the working variables, the
// lower-case sig pair expands the message schedule.
#define S256_CH(x, y, z) (((x) & (y)) ^ (~(x) & (z)))
#define S256_MAJ(x, y, z) (((x) & (y)) ^ ((x) & (z)) ^ ((y) & (z)))
#define S256_SIG0(x) (Ror32(x, 2) ^ Ror32(x, 13) ^ Ror32(x, 22))
#define S256_SIG1(x) (Ror32(x, 6) ^ Ror32(x, 11) ^ Ror32(x, 25))
#define S256_sig0(x) (Ror32(x, 7) ^ Ror32(x, 18) ^ ((x) >> 3))
#define S256_sig1(x) (Ror32(x, 17) ^ Ror32(x, 19) ^ ((x) >> 10))
// One round with the roles of the working variables rotated instead of moved.
#define S256_ROUND(a, b, c, d, e, f, g, h, i)                                  \
    do {                                                                       \
        const uint32_t t1 = h + S256_SIG1(e) + S256_CH(e, f, g) + kSHA256K[i] + w[i]; \
        const uint32_t t2 = S256_SIG0(a) + S256_MAJ(a, b, c);                  \
        d += t1;                                                               \
        h = t1 + t2;                                                           \
    } while (0)

// Runs on the full 64-byte FBuffer, then empties it. Update and Final call it only when the block
// is ready.
void TDCP_sha256::Compress()
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE32(FBuffer + 4 * i);
    // Each schedule word from 16 on depends on four earlier words, so the words must be computed
    // in ascending order.
    for (int i = 16; i < 64; ++i) w[i] = S256_sig1(w[i - 2]) + w[i - 7] + S256_sig0(w[i - 15]) + w[i - 16];

    uint32_t a = FCurrentHash[0], b = FCurrentHash[1], c = FCurrentHash[2], d = FCurrentHash[3];
    uint32_t e = FCurrentHash[4], f = FCurrentHash[5], g = FCurrentHash[6], h = FCurrentHash[7];
    // Eight rounds per pass. After eight rounds the rotated variable roles are back where they
    // started, so each pass repeats the same pattern, eight passes covering rounds 0..63.
    for (int i = 0; i < 64; i += 8) {
        S256_ROUND(a, b, c, d, e, f, g, h, i + 0);
        // The h passed here holds the previous round's new a, and the d passed here holds its new
        // e, which is the rotation S256_ROUND relies on.
        S256_ROUND(h, a, b, c, d, e, f, g, i + 1);
        S256_ROUND(g, h, a, b, c, d, e, f, i + 2);
        S256_ROUND(f, g, h, a, b, c, d, e, i + 3);
        S256_ROUND(e, f, g, h, a, b, c, d, i + 4);
        S256_ROUND(d, e, f, g, h, a, b, c, i + 5);
        S256_ROUND(c, d, e, f, g, h, a, b, i + 6);
        S256_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    FCurrentHash[0] += a; FCurrentHash[1] += b; FCurrentHash[2] += c; FCurrentHash[3] += d;
    FCurrentHash[4] += e; FCurrentHash[5] += f; FCurrentHash[6] += g; FCurrentHash[7] += h;

    // Emptying the buffer here, not in the callers, keeps the rule that unused buffer bytes are
    // zero, and Final's padding depends on it.
    FIndex = 0;
    SecureZero(FBuffer, sizeof FBuffer);
    // The schedule holds words derived from message bytes, so it is wiped before the stack frame
    // is left.
    SecureZero(w, sizeof w);
}

#undef S256_ROUND
#undef S256_CH
#undef S256_MAJ
#undef S256_SIG0
#undef S256_SIG1
#undef S256_sig0
#undef S256_sig1

void TDCP_sha256::Update(const void* buffer, size_t size)
{
    CheckInitialized();
    // Updates the bit length with carry, as MD5Update does. For example, FLenLo 0xFFFFFFF8 plus 8
    // wraps to 0, which is below 8, so FLenHi gains 1.
    const uint32_t addLo = uint32_t(size << 3);
    FLenLo += addLo;
    FLenHi += uint32_t(size >> 29) + (FLenLo < addLo ? 1 : 0);

    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        // Copies no more than the buffer's free room. For example, FIndex 60 and size 10 take 4
        // bytes, compress the block, then take the remaining 6.
        const size_t n = std::min<size_t>(size, sizeof FBuffer - FIndex);
        std::memcpy(FBuffer + FIndex, in, n);
        FIndex += uint32_t(n);
        in += n;
        size -= n;
        // The block is compressed as soon as it fills, so FIndex is always below 64 between calls.
        if (FIndex == sizeof FBuffer) Compress();
    }
}

void TDCP_sha256::Final(void* output)
{
    CheckInitialized();
    // FIndex is at most 63 here, so the 0x80 marker always fits in the current block.
    FBuffer[FIndex] = 0x80;
    // With fewer than 8 bytes left for the length, the current block is compressed first. Compress
    // zeroes the buffer, so the next block is zeros up to the length field.
    if (FIndex >= 56) Compress();
    // The bit length goes last, high word first, as a 64-bit big-endian value. Bytes between the
    // marker and it are already zero.
    StoreBE32(FBuffer + 56, FLenHi);
    StoreBE32(FBuffer + 60, FLenLo);
    Compress();
    uint8_t* out = static_cast<uint8_t*>(output);
    for (int i = 0; i < 8; ++i) StoreBE32(out + 4 * i, FCurrentHash[i]);
    // Clear removes the initialised flag, so a second Final or an Update without a new Init
    // throws.
    Clear();
}

// SHA-384 and SHA-512

void TDCP_sha512base::Clear()
{
    // The same wiping as TDCP_sha256::Clear, for the 64-bit state and the 128-byte block.
    FLenHi = FLenLo = 0;
    FIndex = 0;
    SecureZero(FCurrentHash, sizeof FCurrentHash);
    SecureZero(FBuffer, sizeof FBuffer);
    FInitialized = false;
}

// The same structure as the SHA-256 macros, with 64-bit words and other rotation amounts.
#define S512_CH(x, y, z) (((x) & (y)) ^ (~(x) & (z)))
#define S512_MAJ(x, y, z) (((x) & (y)) ^ ((x) & (z)) ^ ((y) & (z)))
#define S512_SIG0(x) (Ror64(x, 28) ^ Ror64(x, 34) ^ Ror64(x, 39))
#define S512_SIG1(x) (Ror64(x, 14) ^ Ror64(x, 18) ^ Ror64(x, 41))
#define S512_sig0(x) (Ror64(x, 1) ^ Ror64(x, 8) ^ ((x) >> 7))
#define S512_sig1(x) (Ror64(x, 19) ^ Ror64(x, 61) ^ ((x) >> 6))
#define S512_ROUND(a, b, c, d, e, f, g, h, i)                                  \
    do {                                                                       \
        const uint64_t t1 = h + S512_SIG1(e) + S512_CH(e, f, g) + kSHA512K[i] + w[i]; \
        const uint64_t t2 = S512_SIG0(a) + S512_MAJ(a, b, c);                  \
        d += t1;                                                               \
        h = t1 + t2;                                                           \
    } while (0)

// SHA-384 and SHA-512 share this compression. They differ only in the starting state set by Init
// and in how many words FinalWords outputs.
void TDCP_sha512base::Compress()
{
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE64(FBuffer + 8 * i);
    for (int i = 16; i < 80; ++i) w[i] = S512_sig1(w[i - 2]) + w[i - 7] + S512_sig0(w[i - 15]) + w[i - 16];

    uint64_t a = FCurrentHash[0], b = FCurrentHash[1], c = FCurrentHash[2], d = FCurrentHash[3];
    uint64_t e = FCurrentHash[4], f = FCurrentHash[5], g = FCurrentHash[6], h = FCurrentHash[7];
    // Ten passes of eight rounds give the 80 rounds, one for each kSHA512K entry.
    for (int i = 0; i < 80; i += 8) {
        S512_ROUND(a, b, c, d, e, f, g, h, i + 0);
        S512_ROUND(h, a, b, c, d, e, f, g, i + 1);
        S512_ROUND(g, h, a, b, c, d, e, f, i + 2);
        S512_ROUND(f, g, h, a, b, c, d, e, i + 3);
        S512_ROUND(e, f, g, h, a, b, c, d, i + 4);
        S512_ROUND(d, e, f, g, h, a, b, c, i + 5);
        S512_ROUND(c, d, e, f, g, h, a, b, i + 6);
        S512_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    FCurrentHash[0] += a; FCurrentHash[1] += b; FCurrentHash[2] += c; FCurrentHash[3] += d;
    FCurrentHash[4] += e; FCurrentHash[5] += f; FCurrentHash[6] += g; FCurrentHash[7] += h;

    // Emptying and zeroing the buffer here gives FinalWords the zero padding it needs, as in the
    // SHA-256 version.
    FIndex = 0;
    SecureZero(FBuffer, sizeof FBuffer);
    SecureZero(w, sizeof w);
}

#undef S512_ROUND
#undef S512_CH
#undef S512_MAJ
#undef S512_SIG0
#undef S512_SIG1
#undef S512_sig0
#undef S512_sig1

void TDCP_sha512base::Update(const void* buffer, size_t size)
{
    CheckInitialized();
    // The length field is 128 bits. The bits of size*8 that pass 64 bits, that is size >> 61, and
    // the carry from FLenLo go into FLenHi.
    const uint64_t add = uint64_t(size) << 3;
    FLenLo += add;
    FLenHi += (uint64_t(size) >> 61) + (FLenLo < add ? 1 : 0);

    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        const size_t n = std::min<size_t>(size, sizeof FBuffer - FIndex);
        std::memcpy(FBuffer + FIndex, in, n);
        // n is at most 128, so FIndex stays in range and the block is compressed when it reaches
        // 128.
        FIndex += uint32_t(n);
        in += n;
        size -= n;
        if (FIndex == sizeof FBuffer) Compress();
    }
}

void TDCP_sha512base::FinalWords(uint8_t* output, int count)
{
    CheckInitialized();
    FBuffer[FIndex] = 0x80;
    // The last 16 of the 128 bytes hold the length. A marker at index 112 or later leaves too
    // little room, so that block is compressed first.
    if (FIndex >= 112) Compress();
    StoreBE64(FBuffer + 112, FLenHi);
    StoreBE64(FBuffer + 120, FLenLo);
    Compress();
    // Writes count words of 8 bytes each, so the output must hold 8*count bytes.
    for (int i = 0; i < count; ++i) StoreBE64(output + 8 * i, FCurrentHash[i]);
    Clear();
}

void TDCP_sha384::Init()
{
    Clear();
    std::memcpy(FCurrentHash, kSHA384H, sizeof FCurrentHash);
    FInitialized = true;
}

// Six words give the 48-byte SHA-384 digest. The last two state words are computed but not output.
void TDCP_sha384::Final(void* output) { FinalWords(static_cast<uint8_t*>(output), 6); }

void TDCP_sha512::Init()
{
    Clear();
    std::memcpy(FCurrentHash, kSHA512H, sizeof FCurrentHash);
    FInitialized = true;
}

// All eight words give the 64-byte SHA-512 digest.
void TDCP_sha512::Final(void* output) { FinalWords(static_cast<uint8_t*>(output), 8); }

// One-shot routines

namespace {

// Works for any class with Init, Update and Final. Each call uses a fresh object that clears
// itself in Final and its destructor.
template <class THash>
void HashOfBytes(const void* bytes, size_t size, uint8_t* output)
{
    THash hash;
    hash.Init();
    // An empty input skips Update, so bytes may be null when size is 0, and Final pads an empty
    // message.
    if (size > 0) hash.Update(bytes, size);
    hash.Final(output);
}

template <class THash>
plat::ByteString HashOfString(const plat::ByteString& bytes)
{
    // The output is sized to the digest length before hashing, so Final writes straight into the
    // string's storage.
    plat::ByteString out(THash::kDigestSize, '\0');
    HashOfBytes<THash>(bytes.data(), bytes.size(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

}  // namespace

// The output buffer must hold the class's kDigestSize bytes: 32, 48 or 64.
void SHA256OfBytes(const void* bytes, size_t size, uint8_t* output) { HashOfBytes<TDCP_sha256>(bytes, size, output); }
void SHA384OfBytes(const void* bytes, size_t size, uint8_t* output) { HashOfBytes<TDCP_sha384>(bytes, size, output); }
void SHA512OfBytes(const void* bytes, size_t size, uint8_t* output) { HashOfBytes<TDCP_sha512>(bytes, size, output); }

// These return the raw digest bytes, not hex.
plat::ByteString SHA256OfBytes(const plat::ByteString& bytes) { return HashOfString<TDCP_sha256>(bytes); }
plat::ByteString SHA384OfBytes(const plat::ByteString& bytes) { return HashOfString<TDCP_sha384>(bytes); }
plat::ByteString SHA512OfBytes(const plat::ByteString& bytes) { return HashOfString<TDCP_sha512>(bytes); }

}  // namespace pdf
