// Table-driven AES after FIPS 197 (the equivalent inverse cipher of its section 5.3.5 for
// decryption), CBC mode after SP 800-38A, and RC4.
#include "pdf/core/aes.h"

#include <array>
#include <cstring>

namespace pdf {

namespace {

// ---- Tables, all derived at compile time from GF(2^8) arithmetic ---------------------------

constexpr uint8_t XTime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

constexpr uint8_t GMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t Rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

// The S-box: multiplicative inverse (0 maps to 0) followed by the affine transformation.
constexpr std::array<uint8_t, 256> MakeSBox()
{
    // Powers and logarithms of the generator 0x03.
    std::array<uint8_t, 256> exp{}, log{};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = uint8_t(i);
        x = GMul(x, 3);
    }
    std::array<uint8_t, 256> s{};
    for (int b = 0; b < 256; ++b) {
        const uint8_t inv = b == 0 ? 0 : exp[(255 - log[b]) % 255];
        s[b] = uint8_t(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> MakeInvSBox(const std::array<uint8_t, 256>& s)
{
    std::array<uint8_t, 256> inv{};
    for (int b = 0; b < 256; ++b) inv[s[b]] = uint8_t(b);
    return inv;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();
constexpr std::array<uint8_t, 256> kInvSBox = MakeInvSBox(kSBox);

constexpr uint32_t Ror32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

using Table = std::array<uint32_t, 256>;

// Round tables on big-endian column words: SubBytes and MixColumns of one byte, rotated by 0, 8,
// 16 and 24 bits for the four rows.
constexpr Table MakeEncTable(int rotation)
{
    Table t{};
    for (int b = 0; b < 256; ++b) {
        const uint8_t s = kSBox[b];
        const uint32_t w = (uint32_t(GMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | GMul(s, 3);
        t[b] = rotation ? Ror32(w, rotation) : w;
    }
    return t;
}

constexpr Table MakeDecTable(int rotation)
{
    Table t{};
    for (int b = 0; b < 256; ++b) {
        const uint8_t s = kInvSBox[b];
        const uint32_t w = (uint32_t(GMul(s, 14)) << 24) | (uint32_t(GMul(s, 9)) << 16) |
                           (uint32_t(GMul(s, 13)) << 8) | GMul(s, 11);
        t[b] = rotation ? Ror32(w, rotation) : w;
    }
    return t;
}

// Last-round tables: the (inverse) S-box value placed in the byte of its row.
constexpr Table MakeLastTable(const std::array<uint8_t, 256>& box, int shift)
{
    Table t{};
    for (int b = 0; b < 256; ++b) t[b] = uint32_t(box[b]) << shift;
    return t;
}

constexpr Table kTe0 = MakeEncTable(0), kTe1 = MakeEncTable(8), kTe2 = MakeEncTable(16), kTe3 = MakeEncTable(24);
constexpr Table kTd0 = MakeDecTable(0), kTd1 = MakeDecTable(8), kTd2 = MakeDecTable(16), kTd3 = MakeDecTable(24);
constexpr Table kTe4_0 = MakeLastTable(kSBox, 24), kTe4_1 = MakeLastTable(kSBox, 16),
                kTe4_2 = MakeLastTable(kSBox, 8), kTe4_3 = MakeLastTable(kSBox, 0);
constexpr Table kTd4_0 = MakeLastTable(kInvSBox, 24), kTd4_1 = MakeLastTable(kInvSBox, 16),
                kTd4_2 = MakeLastTable(kInvSBox, 8), kTd4_3 = MakeLastTable(kInvSBox, 0);

constexpr uint32_t kRcon[10] = {0x01000000u, 0x02000000u, 0x04000000u, 0x08000000u, 0x10000000u,
                                0x20000000u, 0x40000000u, 0x80000000u, 0x1B000000u, 0x36000000u};

inline uint32_t LoadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void StoreBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

inline uint32_t SubWord(uint32_t w)
{
    return (uint32_t(kSBox[w >> 24]) << 24) | (uint32_t(kSBox[(w >> 16) & 0xFF]) << 16) |
           (uint32_t(kSBox[(w >> 8) & 0xFF]) << 8) | kSBox[w & 0xFF];
}

inline bool ValidRounds(uint8_t rounds) { return rounds == 160 || rounds == 192 || rounds == 224; }

// Key expansion of FIPS 197 section 5.2 into rk; gives the number of rounds, 0 for a bad length.
int ExpandKey(const uint8_t* key, int keyBits, uint32_t* rk)
{
    int nk;
    switch (keyBits) {
    case 128: nk = 4; break;
    case 192: nk = 6; break;
    case 256: nk = 8; break;
    default: return 0;
    }
    const int nr = nk + 6;
    const int total = 4 * (nr + 1);
    for (int i = 0; i < nk; ++i) rk[i] = LoadBE32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = rk[i - 1];
        if (i % nk == 0)
            temp = SubWord((temp << 8) | (temp >> 24)) ^ kRcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = SubWord(temp);
        rk[i] = rk[i - nk] ^ temp;
    }
    return nr;
}

inline void XorBlock(uint8_t* dst, const uint8_t* src)
{
    uint64_t a[2], b[2];
    std::memcpy(a, dst, 16);
    std::memcpy(b, src, 16);
    a[0] ^= b[0];
    a[1] ^= b[1];
    std::memcpy(dst, a, 16);
}

}  // namespace

// ---- Key schedules ---------------------------------------------------------------------------

int AESSetEncryptKey(const uint8_t* key, int keyBits, AESContext& context)
{
    if (!key) return 1;
    uint32_t rk[60];
    const int nr = ExpandKey(key, keyBits, rk);
    if (nr == 0) return 1;
    std::memcpy(context.RoundKeys, rk, sizeof rk);
    context.Rounds = uint8_t(16 * nr);
    return 0;
}

int AESSetDecryptKey(const uint8_t* key, int keyBits, AESContext& context)
{
    if (!key) return 1;
    uint32_t rk[60];
    const int nr = ExpandKey(key, keyBits, rk);
    if (nr == 0) return 1;
    // Round keys in reverse order of rounds.
    for (int r = 0; r <= nr; ++r)
        std::memcpy(context.RoundKeys + 4 * r, rk + 4 * (nr - r), 4 * sizeof(uint32_t));
    // InvMixColumns on the inner round keys. The decryption tables contain InvSubBytes, so the
    // S-box is applied first to cancel it.
    for (int i = 4; i < 4 * nr; ++i) {
        const uint32_t w = context.RoundKeys[i];
        context.RoundKeys[i] = kTd0[kSBox[w >> 24]] ^ kTd1[kSBox[(w >> 16) & 0xFF]] ^
                               kTd2[kSBox[(w >> 8) & 0xFF]] ^ kTd3[kSBox[w & 0xFF]];
    }
    context.Rounds = uint8_t(16 * nr);
    return 0;
}

// ---- Blocks ----------------------------------------------------------------------------------

int AESEncryptBlock(const uint8_t* input, uint8_t* output, const AESContext& context)
{
    if (!ValidRounds(context.Rounds)) return 1;
    const int nr = context.Rounds / 16;
    const uint32_t* rk = context.RoundKeys;

    uint32_t s0 = LoadBE32(input) ^ rk[0];
    uint32_t s1 = LoadBE32(input + 4) ^ rk[1];
    uint32_t s2 = LoadBE32(input + 8) ^ rk[2];
    uint32_t s3 = LoadBE32(input + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;

#define AES_EROUND(d0, d1, d2, d3, a0, a1, a2, a3, k)                                               \
    d0 = kTe0[a0 >> 24] ^ kTe1[(a1 >> 16) & 0xFF] ^ kTe2[(a2 >> 8) & 0xFF] ^ kTe3[a3 & 0xFF] ^ (k)[0]; \
    d1 = kTe0[a1 >> 24] ^ kTe1[(a2 >> 16) & 0xFF] ^ kTe2[(a3 >> 8) & 0xFF] ^ kTe3[a0 & 0xFF] ^ (k)[1]; \
    d2 = kTe0[a2 >> 24] ^ kTe1[(a3 >> 16) & 0xFF] ^ kTe2[(a0 >> 8) & 0xFF] ^ kTe3[a1 & 0xFF] ^ (k)[2]; \
    d3 = kTe0[a3 >> 24] ^ kTe1[(a0 >> 16) & 0xFF] ^ kTe2[(a1 >> 8) & 0xFF] ^ kTe3[a2 & 0xFF] ^ (k)[3]

    // nr is even: pairs of inner rounds, the last pair's second half replaced by the final round.
    for (int r = 1;; r += 2) {
        AES_EROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 4 * r);
        if (r + 1 == nr) break;
        AES_EROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 4 * (r + 1));
    }
#undef AES_EROUND

    rk += 4 * nr;
    StoreBE32(output, kTe4_0[t0 >> 24] ^ kTe4_1[(t1 >> 16) & 0xFF] ^ kTe4_2[(t2 >> 8) & 0xFF] ^ kTe4_3[t3 & 0xFF] ^ rk[0]);
    StoreBE32(output + 4, kTe4_0[t1 >> 24] ^ kTe4_1[(t2 >> 16) & 0xFF] ^ kTe4_2[(t3 >> 8) & 0xFF] ^ kTe4_3[t0 & 0xFF] ^ rk[1]);
    StoreBE32(output + 8, kTe4_0[t2 >> 24] ^ kTe4_1[(t3 >> 16) & 0xFF] ^ kTe4_2[(t0 >> 8) & 0xFF] ^ kTe4_3[t1 & 0xFF] ^ rk[2]);
    StoreBE32(output + 12, kTe4_0[t3 >> 24] ^ kTe4_1[(t0 >> 16) & 0xFF] ^ kTe4_2[(t1 >> 8) & 0xFF] ^ kTe4_3[t2 & 0xFF] ^ rk[3]);
    return 0;
}

int AESDecryptBlock(const uint8_t* input, uint8_t* output, const AESContext& context)
{
    if (!ValidRounds(context.Rounds)) return 1;
    const int nr = context.Rounds / 16;
    const uint32_t* rk = context.RoundKeys;

    uint32_t s0 = LoadBE32(input) ^ rk[0];
    uint32_t s1 = LoadBE32(input + 4) ^ rk[1];
    uint32_t s2 = LoadBE32(input + 8) ^ rk[2];
    uint32_t s3 = LoadBE32(input + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;

#define AES_DROUND(d0, d1, d2, d3, a0, a1, a2, a3, k)                                               \
    d0 = kTd0[a0 >> 24] ^ kTd1[(a3 >> 16) & 0xFF] ^ kTd2[(a2 >> 8) & 0xFF] ^ kTd3[a1 & 0xFF] ^ (k)[0]; \
    d1 = kTd0[a1 >> 24] ^ kTd1[(a0 >> 16) & 0xFF] ^ kTd2[(a3 >> 8) & 0xFF] ^ kTd3[a2 & 0xFF] ^ (k)[1]; \
    d2 = kTd0[a2 >> 24] ^ kTd1[(a1 >> 16) & 0xFF] ^ kTd2[(a0 >> 8) & 0xFF] ^ kTd3[a3 & 0xFF] ^ (k)[2]; \
    d3 = kTd0[a3 >> 24] ^ kTd1[(a2 >> 16) & 0xFF] ^ kTd2[(a1 >> 8) & 0xFF] ^ kTd3[a0 & 0xFF] ^ (k)[3]

    for (int r = 1;; r += 2) {
        AES_DROUND(t0, t1, t2, t3, s0, s1, s2, s3, rk + 4 * r);
        if (r + 1 == nr) break;
        AES_DROUND(s0, s1, s2, s3, t0, t1, t2, t3, rk + 4 * (r + 1));
    }
#undef AES_DROUND

    rk += 4 * nr;
    StoreBE32(output, kTd4_0[t0 >> 24] ^ kTd4_1[(t3 >> 16) & 0xFF] ^ kTd4_2[(t2 >> 8) & 0xFF] ^ kTd4_3[t1 & 0xFF] ^ rk[0]);
    StoreBE32(output + 4, kTd4_0[t1 >> 24] ^ kTd4_1[(t0 >> 16) & 0xFF] ^ kTd4_2[(t3 >> 8) & 0xFF] ^ kTd4_3[t2 & 0xFF] ^ rk[1]);
    StoreBE32(output + 8, kTd4_0[t2 >> 24] ^ kTd4_1[(t1 >> 16) & 0xFF] ^ kTd4_2[(t0 >> 8) & 0xFF] ^ kTd4_3[t3 & 0xFF] ^ rk[2]);
    StoreBE32(output + 12, kTd4_0[t3 >> 24] ^ kTd4_1[(t2 >> 16) & 0xFF] ^ kTd4_2[(t1 >> 8) & 0xFF] ^ kTd4_3[t0 & 0xFF] ^ rk[3]);
    return 0;
}

// ---- CBC -------------------------------------------------------------------------------------

int AESCBCEncryptBlocks(const uint8_t* input, uint8_t* output, size_t length, uint8_t* iv,
                        const AESContext& context)
{
    if (length % 16 != 0) return 1;
    for (size_t pos = 0; pos < length; pos += 16) {
        XorBlock(iv, input + pos);
        if (AESEncryptBlock(iv, iv, context) != 0) return 1;
        std::memcpy(output + pos, iv, 16);
    }
    return 0;
}

int AESCBCDecryptBlocks(const uint8_t* input, uint8_t* output, size_t length, uint8_t* iv,
                        const AESContext& context)
{
    if (length % 16 != 0) return 1;
    uint8_t saved[16];
    for (size_t pos = 0; pos < length; pos += 16) {
        std::memcpy(saved, input + pos, 16);  // kept before an in-place decrypt overwrites it
        if (AESDecryptBlock(saved, output + pos, context) != 0) return 1;
        XorBlock(output + pos, iv);
        std::memcpy(iv, saved, 16);
    }
    return 0;
}

// ---- Byte strings ----------------------------------------------------------------------------

namespace {

const uint8_t* Bytes(const plat::ByteString& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool ValidKeyLength(size_t n) { return n == 16 || n == 24 || n == 32; }

plat::ByteString RunCBC(const plat::ByteString& key, const uint8_t* iv, size_t ivLength, const uint8_t* data,
                        size_t length, bool encrypt)
{
    if (length == 0 || !ValidKeyLength(key.size()) || ivLength < 16 || length % 16 != 0) return {};
    AESContext context;
    const int keyBits = int(8 * key.size());
    if ((encrypt ? AESSetEncryptKey(Bytes(key), keyBits, context) : AESSetDecryptKey(Bytes(key), keyBits, context)) != 0)
        return {};
    uint8_t localIV[16];
    std::memcpy(localIV, iv, 16);
    plat::ByteString result(length, '\0');
    uint8_t* out = reinterpret_cast<uint8_t*>(result.data());
    const int rc = encrypt ? AESCBCEncryptBlocks(data, out, length, localIV, context)
                           : AESCBCDecryptBlocks(data, out, length, localIV, context);
    // Do not leave the key schedule on the stack; volatile so the stores are kept.
    volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&context);
    for (size_t i = 0; i < sizeof context; ++i) wipe[i] = 0;
    if (rc != 0) return {};
    return result;
}

plat::ByteString RunCBC(const plat::ByteString& key, const plat::ByteString& iv, const plat::ByteString& data,
                        bool encrypt)
{
    return RunCBC(key, Bytes(iv), iv.size(), Bytes(data), data.size(), encrypt);
}

}  // namespace

plat::ByteString AESEncryptString(const plat::ByteString& key, const plat::ByteString& iv,
                                  const plat::ByteString& data)
{
    return RunCBC(key, iv, data, true);
}

plat::ByteString AESDecryptString(const plat::ByteString& key, const plat::ByteString& iv,
                                  const plat::ByteString& data)
{
    return RunCBC(key, iv, data, false);
}

plat::ByteString AESDecryptWithIV(const plat::ByteString& key, const plat::ByteString& data)
{
    if (data.size() <= 16) return {};
    plat::ByteString result = RunCBC(key, Bytes(data), 16, Bytes(data) + 16, data.size() - 16, false);
    if (result.empty()) return result;
    const uint8_t p = uint8_t(result.back());
    if (p < 1 || p > 16 || p > result.size()) return {};
    for (size_t i = result.size() - p; i < result.size(); ++i)
        if (uint8_t(result[i]) != p) return {};
    result.erase(result.size() - p);
    return result;
}

plat::ByteString RC4Crypt(const plat::ByteString& key, const plat::ByteString& data)
{
    if (key.empty()) return {};
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
    const uint8_t* k = Bytes(key);
    const size_t keyLength = key.size();
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = uint8_t(j + s[i] + k[size_t(i) % keyLength]);
        const uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }

    plat::ByteString result(data.size(), '\0');
    const uint8_t* in = Bytes(data);
    uint8_t* out = reinterpret_cast<uint8_t*>(result.data());
    uint8_t x = 0, y = 0;
    for (size_t n = 0; n < data.size(); ++n) {
        x = uint8_t(x + 1);
        const uint8_t sx = s[x];
        y = uint8_t(y + sx);
        const uint8_t sy = s[y];
        s[x] = sy;
        s[y] = sx;
        out[n] = uint8_t(in[n] ^ s[uint8_t(sx + sy)]);
    }
    return result;
}

}  // namespace pdf
