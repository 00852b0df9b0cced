// Message digests of the PDF engine: MD5 (RFC 1321) for the revision 2-4 security handler, file
// identifiers and generated names; SHA-256, SHA-384 and SHA-512 (FIPS 180-4) for the revision 5
// and 6 security handler.
#pragma once

#include "platform/exceptions.h"
#include "platform/object.h"
#include "platform/types.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pdf {

// ---------------------------------------------------------------------------------------------
// MD5

// The 16 digest bytes in RFC 1321 output order.
using MD5Digest = std::array<uint8_t, 16>;

struct MD5Context {
    uint32_t State[4];   // A, B, C, D
    uint32_t Count[2];   // message length in bits, low word first
    uint8_t Buffer[64];  // bytes of the block being filled
};

// Sets the RFC 1321 initial state, a zero count and a zeroed buffer.
void MD5Init(MD5Context& context);
// Adds count bytes; full 64-byte blocks are transformed as they fill.
void MD5Update(MD5Context& context, const void* bytes, size_t count);
// Pads, writes the digest into output (16 bytes) and zeroes the whole context.
void MD5Final(MD5Context& context, uint8_t* output);
inline void MD5Final(MD5Context& context, MD5Digest& output) { MD5Final(context, output.data()); }

MD5Digest MD5OfBytes(const plat::ByteString& bytes);
// 32 lower-case hexadecimal characters, high nibble first.
plat::ByteString MD5DigestToHex(const MD5Digest& digest);
// The 16 digest bytes as a byte string.
plat::ByteString MD5DigestToBytes(const MD5Digest& digest);

// ---------------------------------------------------------------------------------------------
// SHA-2

// Raised by the SHA-2 classes when used without Init.
class EDCP_hash : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// Base of the SHA-2 digests. A new object is not initialised: Update and Final need a preceding
// Init, and Final leaves the object cleared and not initialised again.
class TDCP_hash : public plat::TObject {
public:
    virtual void Init() = 0;
    // Writes the digest (DigestSize() bytes) into output.
    virtual void Final(void* output) = 0;
    virtual void Clear() = 0;
    virtual void Update(const void* buffer, size_t size) = 0;

    virtual size_t DigestSize() const = 0;
    bool Initialized() const { return FInitialized; }

protected:
    void CheckInitialized() const;
    bool FInitialized = false;
};

class TDCP_sha256 : public TDCP_hash {
public:
    static constexpr size_t kDigestSize = 32;
    TDCP_sha256() { Clear(); }
    ~TDCP_sha256() override { Clear(); }

    void Init() override;
    void Final(void* output) override;
    void Clear() override;
    void Update(const void* buffer, size_t size) override;
    size_t DigestSize() const override { return kDigestSize; }

private:
    void Compress();

    uint32_t FLenHi = 0, FLenLo = 0;  // message length in bits
    uint32_t FIndex = 0;              // bytes waiting in FBuffer
    uint32_t FCurrentHash[8] = {};
    uint8_t FBuffer[64] = {};
};

class TDCP_sha512base : public TDCP_hash {
public:
    ~TDCP_sha512base() override { Clear(); }
    void Clear() override;
    void Update(const void* buffer, size_t size) override;

protected:
    TDCP_sha512base() { Clear(); }
    void Compress();
    // Pads, compresses the last block(s) and writes the first count state words big-endian.
    void FinalWords(uint8_t* output, int count);

    uint64_t FLenHi = 0, FLenLo = 0;  // message length in bits
    uint32_t FIndex = 0;              // bytes waiting in FBuffer
    uint64_t FCurrentHash[8] = {};
    uint8_t FBuffer[128] = {};
};

class TDCP_sha384 : public TDCP_sha512base {
public:
    static constexpr size_t kDigestSize = 48;
    void Init() override;
    void Final(void* output) override;
    size_t DigestSize() const override { return kDigestSize; }
};

class TDCP_sha512 : public TDCP_sha512base {
public:
    static constexpr size_t kDigestSize = 64;
    void Init() override;
    void Final(void* output) override;
    size_t DigestSize() const override { return kDigestSize; }
};

// One-shot digests of size bytes into output (32, 48 or 64 bytes).
void SHA256OfBytes(const void* bytes, size_t size, uint8_t* output);
void SHA384OfBytes(const void* bytes, size_t size, uint8_t* output);
void SHA512OfBytes(const void* bytes, size_t size, uint8_t* output);
// The same over a byte string, giving the digest as a byte string.
plat::ByteString SHA256OfBytes(const plat::ByteString& bytes);
plat::ByteString SHA384OfBytes(const plat::ByteString& bytes);
plat::ByteString SHA512OfBytes(const plat::ByteString& bytes);

}  // namespace pdf
