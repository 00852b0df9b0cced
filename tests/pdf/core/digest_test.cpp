/*
 * Checks the MD5 and SHA-256/384/512 code against fixed hex digests, both through the one-shot
 * helpers and through incremental contexts fed in pieces. Expected values come from known message
 * and digest pairs and from Pattern messages whose lengths sit on the padding boundaries. The
 * split-update tests compare against the one-shot result instead of hex. MD5Final is expected to
 * zero its context. A TDCP_sha384 object must be given Init before Update or Final, and after
 * Final it stays uninitialized until the next Init.
 */
#include "pdf/core/digest.h"
#include "tests/pdf/core/hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using hextest::Hex;

// Bytes (i * 7 + 1) mod 256: a message without repeating blocks, for the padding boundaries.
plat::ByteString Pattern(size_t n)
{
    plat::ByteString s(n, '\0');
    // Worked values: i = 0 gives 1, i = 1 gives 8, i = 37 gives 260 & 0xFF = 4. Because byte i
    // depends only on i, every Pattern(n) is a prefix of any longer Pattern.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + 1) & 0xFF);
    return s;
}

// 56 characters, 448 bits: the first length at which the padding of the 64-byte-block hashes needs
// a second block.
const char* const k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 characters, 896 bits: the same spill point for the 128-byte blocks of SHA-384/512.
const char* const k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

TEST(MD5, RFC1321TestSuite)
{
    // The empty message hashes padding alone, and the 80-digit message spans two 64-byte blocks.
    struct Case { const char* message; const char* digest; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const pdf::MD5Digest d = pdf::MD5OfBytes(c.message);
        EXPECT_EQ(pdf::MD5DigestToHex(d), c.digest) << '"' << c.message << '"';
        // The raw digest bytes passed through the test's Hex must give the same lowercase text as
        // MD5DigestToHex, so the two conversions agree.
        EXPECT_EQ(Hex(pdf::MD5DigestToBytes(d)), c.digest);
    }
}

TEST(MD5, IncrementalUpdatesMatchOneShotAndFinalWipesTheContext)
{
    const plat::ByteString msg = Pattern(300);
    // The step sizes straddle the 64-byte block: single bytes, an unaligned 3, one short of a
    // block, exactly a block, one over, and 200 spanning several blocks. For step 65, the 300
    // bytes go in as 65, 65, 65, 65 and a final 40.
    for (size_t step : {1u, 3u, 63u, 64u, 65u, 200u}) {
        pdf::MD5Context ctx;
        pdf::MD5Init(ctx);
        // The min trims the last chunk so that Update never reads past the end of the message.
        for (size_t pos = 0; pos < msg.size(); pos += step)
            pdf::MD5Update(ctx, msg.data() + pos, std::min(step, msg.size() - pos));
        pdf::MD5Digest d;
        pdf::MD5Final(ctx, d);
        EXPECT_EQ(d, pdf::MD5OfBytes(msg)) << "step " << step;
        // Final must leave every byte of the context equal to a value-initialized one, so no
        // message state remains.
        const pdf::MD5Context zero{};
        EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
    }
}

TEST(SHA2, FIPS180Examples)
{
    // Messages are ByteString here so the one-million-byte case can be built by size. The
    // SCOPED_TRACE below prints that size rather than the message.
    struct Case { plat::ByteString message; const char* sha256; const char* sha384; const char* sha512; } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
         "63b931bd47417a81a538327af927da3e"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca0"
         "31ad85c7a71dd70354ec631238ca3445"},
        {k896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
         "c7d329eeb6dd26545e96e55b874be909"},
        {plat::ByteString(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
         "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(Hex(pdf::SHA256OfBytes(c.message)), c.sha256);
        EXPECT_EQ(Hex(pdf::SHA384OfBytes(c.message)), c.sha384);
        EXPECT_EQ(Hex(pdf::SHA512OfBytes(c.message)), c.sha512);
    }
}

// Lengths at which the padding spills into a second block (56 for MD5 and SHA-256, 112 for
// SHA-384/512) and the block sizes themselves.
TEST(Digests, PaddingBoundaries)
{
    // The pairs 55/56 and 111/112 sit just before and at the spill point. 64 is one MD5/SHA-256
    // block, 128 is one SHA-384/512 block, and 63 is one byte short.
    struct Case { size_t length; const char* md5; const char* sha256; const char* sha384; const char* sha512; } cases[] = {
        {55, "8c3eb046bcdb1f0ffe75fdbaf890cf13", "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe",
         "ff8841d726616b455ec2dae8d7c8e2c8cf99208168fba76f636d37316581231c5c4bad7b7c30d54db5d1a858eda65925",
         "44f6d40f3dc121a98043a1771d55650d64a6f196078beedd9c6ca6fe7301166688bf9b5cb4c5057df7345665ef7f1a4ffddd0743615d9ececca811d304e2afd3"},
        {56, "d5e0fa3122448ddd3d843a9c5ed9e839", "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5",
         "db60c1dfcf1e0fbf11157241d928fa48064fab5219bce456031fd0eaa62f2281ca2d2b81c53726ff9d5a683f26829223",
         "acf4d3a552c68dc641082395cf73955b7a496e67e4b7968e3d3154367f9ca548b7b90e82d35bdc63c5abba19a5d8cd24ac3626c55219f311afea1c3c164a891b"},
        {63, "1dd0d6ddeb881b118518c2881555f34b", "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3",
         "53b8d40f91571c3156af39bd2af30bf07d9fbc59bd38d8bf2c7f320fc23aefb08c884faef23dc6d7889802d4d42d5e2e",
         "12a188bdf4206eb6e7e7ab95a803fd7c748ffc87bf6a6f38dad0d6365913ab9ad147954ca19dfeafec3003e5e11d55e94636d498ba158c565e55a02f7582e21b"},
        {64, "7b412e00d38c31b0845a4f502d39d5e3", "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b",
         "5c03431a001926e1861dcac42a1d51fcabb7f957cd1fba2b78e14288d2e903c62b86c3e7106310515fd9350df7c73579",
         "1df51ad9960b51cd1d186dc402e9070ead3d517047225dee450a3d0a6a85c2e33759bea36f40ab8ef53360529e8a49fb83e9d9d2f03d49be1faa06c3054925f7"},
        {111, "b349d017d9b95d354fced02f92fbcbe1", "1796402e8fc028fc1d3a61e3e4cac839872632c2d7b381cbd802d0768f5cfd13",
         "89c1d81d1cbc65ca869e61315165f6c3c2468b518cd03f641fac6cf9d1e857889807399d23113dc8ba27f5eac8b68ac2",
         "3dfde1184fd99f233f98be4250f4edb9b535157909b668334370742204d97e047f1fd6a74bb5ba447f337286f421d9af957811f7ef62a458771457da126cb65e"},
        {112, "e6d16c6ccf0b598fcf4ec660cf186b95", "e19b57d2618b2898cb915bf2be9bf558f761faa651cd6c5f892610750714dea4",
         "7b412ee8bc1953a28becb4f3417b3f0ceb41b4fc74d40f3054156e7cb3220b9adf7589cb9a92bc17537873b7ce1161c8",
         "acc96c509e6d01787330a4c6a241e2cda9dcc2529dbe4288dbbcc3812133233c4698831127cf6ed0b333632b22715a5ce53a0a1002a684367b71c98aa6d1d900"},
        {128, "912f49566518d1b4c883f811d86ddecc", "e462c130fef8c97e34f7dc3ff3ad2f8b3533ab849af21c10531552a2852387a4",
         "147ae27db2fd5e4381c21983e753d8f761190fac65a833746ff2558abc9c3244279b8c880537ca2990aacee7bf20358e",
         "31f33a52b36dc2e70c83b604fa999a5cabf33bf70e4556fbed7bff10870c1b7b241dd3f15d1ade24599f068fc58ab51e0028b0f0c98895c23358e8dee032ce06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Every row hashes a prefix of the same Pattern, so the rows differ only in length.
        const plat::ByteString m = Pattern(c.length);
        EXPECT_EQ(pdf::MD5DigestToHex(pdf::MD5OfBytes(m)), c.md5);
        EXPECT_EQ(Hex(pdf::SHA256OfBytes(m)), c.sha256);
        EXPECT_EQ(Hex(pdf::SHA384OfBytes(m)), c.sha384);
        EXPECT_EQ(Hex(pdf::SHA512OfBytes(m)), c.sha512);
    }
}

TEST(SHA2, SplitUpdatesMatchOneShot)
{
    const plat::ByteString msg = Pattern(333);
    // Steps 64 and 128 are whole SHA-256 and SHA-512 blocks, 127 is one short, and 1 and 7 are
    // unaligned. With step 128, the 333 bytes arrive as 128, 128 and 77.
    for (size_t step : {1u, 7u, 64u, 127u, 128u}) {
        pdf::TDCP_sha256 h256;
        pdf::TDCP_sha512 h512;
        h256.Init();
        h512.Init();
        for (size_t pos = 0; pos < msg.size(); pos += step) {
            const size_t n = std::min(step, msg.size() - pos);
            h256.Update(msg.data() + pos, n);
            h512.Update(msg.data() + pos, n);
        }
        // Final writes the raw digest into caller memory, so the buffers match the output sizes:
        // 32 bytes for SHA-256 and 64 for SHA-512.
        plat::ByteString d256(32, '\0'), d512(64, '\0');
        h256.Final(d256.data());
        h512.Final(d512.data());
        EXPECT_EQ(d256, pdf::SHA256OfBytes(msg)) << step;
        EXPECT_EQ(d512, pdf::SHA512OfBytes(msg)) << step;
    }
}

// A never-initialized object raises EDCP_hash on Update. Final ends the initialization, so calling
// Final a second time raises too.
TEST(SHA2, UseWithoutInitRaises)
{
    pdf::TDCP_sha384 h;
    uint8_t out[48];
    EXPECT_THROW(h.Update("x", 1), pdf::EDCP_hash);
    h.Init();
    h.Update("abc", 3);
    h.Final(out);
    EXPECT_FALSE(h.Initialized());
    // A try/catch is used in place of EXPECT_THROW so that the exception text can be checked as
    // well.
    try {
        h.Final(out);
        FAIL() << "second Final did not raise";
    } catch (const pdf::EDCP_hash& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    // A fresh Init makes the object usable again.
    h.Init();
    h.Update("abc", 3);
    h.Final(out);
    // The result must equal the SHA-384 of abc from the table above, showing that a new Init keeps
    // nothing of the earlier run.
    EXPECT_EQ(Hex(plat::ByteString(reinterpret_cast<char*>(out), 48)),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
}

}  // namespace
