// The ciphers of the security handler: AES (FIPS 197, 128/192/256-bit keys) in CBC mode
// (SP 800-38A), and RC4.
//
// Two AES layers: block routines over raw buffers of whole 16-byte blocks, returning 0 for success
// and 1 for refusal; and byte-string routines that build a key schedule, run, and return a new
// byte string. Nothing here keeps state between calls.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>

namespace pdf {

// An expanded AES key, for one direction. Rounds holds 16 x the number of rounds (160, 192 or
// 224); any other value marks a context that was never set up.
struct AESContext {
    uint32_t RoundKeys[60] = {};
    uint8_t Rounds = 0;
};

// ---- Block layer (0 = done, 1 = refused) -----------------------------------------------------

// keyBits must be 128, 192 or 256; otherwise 1 and the context is left as it was.
int AESSetEncryptKey(const uint8_t* key, int keyBits, AESContext& context);
// The decryption schedule: round keys in reverse order, InvMixColumns applied to the inner ones.
int AESSetDecryptKey(const uint8_t* key, int keyBits, AESContext& context);

int AESEncryptBlock(const uint8_t* input, uint8_t* output, const AESContext& context);
int AESDecryptBlock(const uint8_t* input, uint8_t* output, const AESContext& context);

// CBC over length / 16 blocks; a length that is not a multiple of 16 is refused before anything
// is written. iv (16 bytes) is updated to the last ciphertext block. input and output may be the
// same buffer.
int AESCBCEncryptBlocks(const uint8_t* input, uint8_t* output, size_t length, uint8_t* iv,
                        const AESContext& context);
int AESCBCDecryptBlocks(const uint8_t* input, uint8_t* output, size_t length, uint8_t* iv,
                        const AESContext& context);

// ---- Byte-string layer -----------------------------------------------------------------------
// The key length selects AES-128, -192 or -256 (16, 24 or 32 bytes). These routines give an empty
// result for empty data and for input the block layer would refuse: a key of another length, an
// IV shorter than 16 bytes (only the first 16 bytes of a longer one are used) or data whose length
// is not a multiple of 16.

// CBC encryption; no padding is added.
plat::ByteString AESEncryptString(const plat::ByteString& key, const plat::ByteString& iv,
                                  const plat::ByteString& data);
// CBC decryption; no padding is removed.
plat::ByteString AESDecryptString(const plat::ByteString& key, const plat::ByteString& iv,
                                  const plat::ByteString& data);
// The IV is data's first 16 bytes; the rest is decrypted and its padding (1 to 16 bytes, each
// holding the padding length) removed. Bad padding gives an empty result.
plat::ByteString AESDecryptWithIV(const plat::ByteString& key, const plat::ByteString& data);

// RC4 of data under key (encryption and decryption are the same). Only the first 256 key bytes
// count. An empty key gives an empty result.
plat::ByteString RC4Crypt(const plat::ByteString& key, const plat::ByteString& data);

}  // namespace pdf
