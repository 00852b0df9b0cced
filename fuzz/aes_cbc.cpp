// Fuzzes AES-CBC and RC4 with keys, IVs and data of any length: nothing may be read or written
// outside the buffers, and encryption followed by decryption gives the data back.
#include "pdf/core/aes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t keyLength = data[0] % 40;
    const size_t ivLength = data[1] % 24;
    data += 2;
    size -= 2;
    const size_t k = keyLength < size ? keyLength : size;
    const plat::ByteString key(reinterpret_cast<const char*>(data), k);
    data += k;
    size -= k;
    const size_t v = ivLength < size ? ivLength : size;
    const plat::ByteString iv(reinterpret_cast<const char*>(data), v);
    const plat::ByteString rest(reinterpret_cast<const char*>(data + v), size - v);

    (void)pdf::AESDecryptString(key, iv, rest);
    (void)pdf::AESDecryptWithIV(key, iv + rest);
    const plat::ByteString sealed = pdf::AESEncryptString(key, iv, rest);
    if (!sealed.empty() && pdf::AESDecryptString(key, iv, sealed) != rest) std::abort();

    if (!key.empty() && pdf::RC4Crypt(key, pdf::RC4Crypt(key, rest)) != rest) std::abort();
    return 0;
}
