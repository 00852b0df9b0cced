/*
 * Checks the AES and RC4 routines at two layers: the block layer, which expands a key into an
 * AESContext and returns 0 on success or 1 on refusal, and the string layer, which runs CBC over
 * whole ByteStrings and returns an empty string when it cannot work. Known vectors pin the
 * ciphertext and round trips pin decryption, while separate tests cover every refusal path. A
 * context must be filled by AESSetEncryptKey or AESSetDecryptKey before any block call, and each
 * direction needs its own context.
 */
#include "pdf/core/aes.h"
#include "tests/pdf/core/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hextest::FromHex;
using hextest::Hex;

// Views the string's bytes as unsigned; the pointer stays valid only while the string lives and is
// not resized.
const uint8_t* U8(const plat::ByteString& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Sixteen zero bytes, one block, used where an IV is required but should have no effect.
const plat::ByteString kZeroIV(16, '\0');

TEST(AES, FIPS197AppendixCBlocks)
{
    struct Case { const char* key; const char* cipher; } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const plat::ByteString plain = FromHex("00112233445566778899aabbccddeeff");
    for (const auto& c : cases) {
        const plat::ByteString key = FromHex(c.key);
        SCOPED_TRACE(key.size());
        pdf::AESContext enc, dec;
        // Key length is passed in bits, so a 16-byte key is passed as 128.
        ASSERT_EQ(pdf::AESSetEncryptKey(U8(key), int(key.size() * 8), enc), 0);
        ASSERT_EQ(pdf::AESSetDecryptKey(U8(key), int(key.size() * 8), dec), 0);
        // Rounds holds the round count times 16: a 16-byte key gives 16 * (16 / 4 + 6) = 160, a
        // 24-byte key gives 192, and a 32-byte key gives 224.
        EXPECT_EQ(enc.Rounds, 16 * (key.size() / 4 + 6));
        uint8_t out[16], back[16];
        ASSERT_EQ(pdf::AESEncryptBlock(U8(plain), out, enc), 0);
        EXPECT_EQ(Hex(plat::ByteString(reinterpret_cast<char*>(out), 16)), c.cipher);
        ASSERT_EQ(pdf::AESDecryptBlock(out, back, dec), 0);
        EXPECT_EQ(plat::ByteString(reinterpret_cast<char*>(back), 16), plain);
        // One CBC block under a zero IV is the plain block cipher.
        EXPECT_EQ(Hex(pdf::AESEncryptString(key, kZeroIV, plain)), c.cipher);
        // With a zero IV, the first block's XOR changes nothing, so the string layer must agree
        // with the block call above.
        EXPECT_EQ(pdf::AESDecryptString(key, kZeroIV, FromHex(c.cipher)), plain);
    }
}

TEST(AES, SP80038ACBCVectors)
{
    const plat::ByteString iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const plat::ByteString plain = FromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case { const char* key; const char* cipher; } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const auto& c : cases) {
        const plat::ByteString key = FromHex(c.key);
        SCOPED_TRACE(key.size());
        // The 64-byte plaintext is four blocks, and neither layer adds padding, so the ciphertext
        // is also 64 bytes.
        EXPECT_EQ(Hex(pdf::AESEncryptString(key, iv, plain)), c.cipher);
        EXPECT_EQ(pdf::AESDecryptString(key, iv, FromHex(c.cipher)), plain);

        // Block layer in place: the IV buffer ends holding the last ciphertext block.
        pdf::AESContext enc, dec;
        ASSERT_EQ(pdf::AESSetEncryptKey(U8(key), int(key.size() * 8), enc), 0);
        ASSERT_EQ(pdf::AESSetDecryptKey(U8(key), int(key.size() * 8), dec), 0);
        plat::ByteString buf = plain;
        plat::ByteString ivBuf = iv;
        auto* b = reinterpret_cast<uint8_t*>(buf.data());
        auto* v = reinterpret_cast<uint8_t*>(ivBuf.data());
        // Input and output are the same buffer, and the IV buffer is updated as each block is
        // chained.
        ASSERT_EQ(pdf::AESCBCEncryptBlocks(b, b, buf.size(), v, enc), 0);
        EXPECT_EQ(Hex(buf), c.cipher);
        // The last of four ciphertext blocks starts at byte 48.
        EXPECT_EQ(ivBuf, buf.substr(48));
        // Decryption must start again from the original IV, not from the chained value left by
        // encryption.
        ivBuf = iv;
        ASSERT_EQ(pdf::AESCBCDecryptBlocks(b, b, buf.size(), v, dec), 0);
        EXPECT_EQ(buf, plain);
        // In hex the last block starts at character 96, which is byte 48; after decryption the IV
        // buffer again holds the last ciphertext block.
        EXPECT_EQ(Hex(ivBuf), std::string(c.cipher).substr(96));
    }
}

TEST(AES, BlockLayerRefusals)
{
    const plat::ByteString key(32, 'k');
    pdf::AESContext ctx;
    // Only key sizes of 128, 192 and 256 bits are accepted, and each value here returns 1.
    for (int bits : {0, 64, 127, 129, 160, 512}) {
        EXPECT_EQ(pdf::AESSetEncryptKey(U8(key), bits, ctx), 1) << bits;
        EXPECT_EQ(pdf::AESSetDecryptKey(U8(key), bits, ctx), 1) << bits;
    }
    EXPECT_EQ(ctx.Rounds, 0);  // left as it was

    // A default context has Rounds 0, which every block call refuses.
    uint8_t block[32] = {}, iv[16] = {};
    EXPECT_EQ(pdf::AESEncryptBlock(block, block, ctx), 1);
    EXPECT_EQ(pdf::AESDecryptBlock(block, block, ctx), 1);
    EXPECT_EQ(pdf::AESCBCEncryptBlocks(block, block, 16, iv, ctx), 1);
    // 176 = 11 * 16; only 160, 192 and 224 are valid.
    ctx.Rounds = 176;  // 11 rounds: never produced by a key routine
    EXPECT_EQ(pdf::AESEncryptBlock(block, block, ctx), 1);

    ASSERT_EQ(pdf::AESSetEncryptKey(U8(key), 256, ctx), 0);
    uint8_t out[32] = {1};
    // A length of 17 is not whole blocks, so the call is refused before any output is written.
    EXPECT_EQ(pdf::AESCBCEncryptBlocks(block, out, 17, iv, ctx), 1);
    EXPECT_EQ(out[0], 1);  // nothing written
    // A zero length is whole blocks, so it succeeds and does nothing.
    EXPECT_EQ(pdf::AESCBCEncryptBlocks(block, out, 0, iv, ctx), 0);
}

TEST(AES, StringLayerGivesEmptyResultForUnusableInput)
{
    const plat::ByteString key16(16, 'k'), data(32, 'd');
    EXPECT_EQ(pdf::AESEncryptString(key16, kZeroIV, ""), "");
    EXPECT_EQ(pdf::AESDecryptString(key16, kZeroIV, ""), "");
    // Any key length other than 16, 24 or 32 bytes gives an empty result in both directions.
    for (size_t keyLength : {0u, 1u, 15u, 17u, 31u, 33u}) {
        EXPECT_EQ(pdf::AESEncryptString(plat::ByteString(keyLength, 'k'), kZeroIV, data), "") << keyLength;
        EXPECT_EQ(pdf::AESDecryptString(plat::ByteString(keyLength, 'k'), kZeroIV, data), "") << keyLength;
    }
    // A short IV is never read past its end.
    EXPECT_EQ(pdf::AESEncryptString(key16, "short", data), "");
    EXPECT_EQ(pdf::AESDecryptString(key16, "", data), "");
    // Data that is not whole blocks.
    EXPECT_EQ(pdf::AESEncryptString(key16, kZeroIV, plat::ByteString(31, 'd')), "");
    EXPECT_EQ(pdf::AESDecryptString(key16, kZeroIV, plat::ByteString(1, 'd')), "");
    // The caller's IV is not changed, and only its first 16 bytes count.
    plat::ByteString iv = kZeroIV + "extra";
    const plat::ByteString c = pdf::AESEncryptString(key16, iv, data);
    EXPECT_EQ(iv, kZeroIV + "extra");
    EXPECT_EQ(c, pdf::AESEncryptString(key16, kZeroIV, data));
}

TEST(AES, DecryptWithIVRemovesOnlyWellFormedPadding)
{
    const plat::ByteString key = FromHex("000102030405060708090a0b0c0d0e0f");
    const plat::ByteString iv = FromHex("f0e0d0c0b0a090807060504030201000");
    // Padding is read from the last plaintext byte n, which must be between 1 and 16 and must be
    // repeated n times; anything else makes the whole result empty.
    struct Case { plat::ByteString plain; const char* expected; } cases[] = {
        {plat::ByteString(16, '\x10'), ""},                                   // whole block is padding
        {plat::ByteString(15, 'a') + "\x01", "aaaaaaaaaaaaaaa"},              // one byte of padding
        {"0123456789abc\x03\x03\x03", "0123456789abc"},                       // three bytes
        {"0123456789ABCDEF" + plat::ByteString(16, '\x10'), "0123456789ABCDEF"},  // padding block
        {plat::ByteString(15, 'a') + '\0', ""},                               // 0 is not a padding
        {plat::ByteString(15, 'a') + "\x11", ""},                             // above 16
        {"0123456789abcx\x03\x03", ""},                                       // 03 03 after a non-03
        {"\x0f" + plat::ByteString(15, '\x10'), ""},                          // 16 with one byte wrong
    };
    for (const auto& c : cases) {
        // AESDecryptWithIV takes the first 16 bytes as the IV and the rest as ciphertext.
        const plat::ByteString data = iv + pdf::AESEncryptString(key, iv, c.plain);
        // Each plaintext here is already whole blocks, so encryption adds no padding.
        ASSERT_EQ(data.size(), 16 + c.plain.size());
        EXPECT_EQ(pdf::AESDecryptWithIV(key, data), c.expected) << Hex(c.plain);
    }
    // 16 bytes or fewer, or a cut-off block after the IV: nothing to decrypt.
    for (size_t n : {0u, 5u, 16u, 17u, 31u, 47u})
        EXPECT_EQ(pdf::AESDecryptWithIV(key, plat::ByteString(n, 'x')), "") << n;
}

TEST(RC4, RFC6229Keystreams)
{
    struct Case { const char* key; size_t offset; const char* stream; } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708", 1520, "1fe8986713f07c3d9ae1c163ff8cf9d3"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
    };
    // 4112 = 4096 + 16, so the 16 bytes at the largest offset exist; XOR with zeros makes the
    // output equal the keystream itself.
    const plat::ByteString zeros(4112, '\0');
    for (const auto& c : cases) {
        const plat::ByteString stream = pdf::RC4Crypt(FromHex(c.key), zeros);
        ASSERT_EQ(stream.size(), zeros.size());
        EXPECT_EQ(Hex(stream.substr(c.offset, 16)), c.stream) << c.key << " @" << c.offset;
    }
}

TEST(RC4, RoundTripAndKeyLimits)
{
    const plat::ByteString data = "The quick brown fox jumps over the lazy dog";
    const plat::ByteString key = "Key";
    const plat::ByteString once = pdf::RC4Crypt(key, data);
    EXPECT_NE(once, data);
    // RC4 is its own inverse: running it again with the same key restores the data.
    EXPECT_EQ(pdf::RC4Crypt(key, once), data);
    EXPECT_EQ(pdf::RC4Crypt(key, ""), "");

    plat::ByteString longKey;
    for (int i = 0; i < 300; ++i) longKey += char(i * 13);
    // Only the first 256 key bytes are used: a 300-byte key behaves like its first 256 bytes but
    // not like its first 255.
    EXPECT_EQ(pdf::RC4Crypt(longKey, data), pdf::RC4Crypt(longKey.substr(0, 256), data));
    EXPECT_NE(pdf::RC4Crypt(longKey, data), pdf::RC4Crypt(longKey.substr(0, 255), data));

    // An empty key gives an empty result, not the data unchanged.
    EXPECT_EQ(pdf::RC4Crypt("", data), "");
}

}  // namespace
