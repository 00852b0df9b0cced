// What the camera RAW sensor loaders share among their own files: a block reader over the raw
// stream (reads past the end give 0), the MSB-first bit reader the packed and Huffman-coded
// layouts use, and a few entry points that tests call with tables of their own.
#pragma once

#include "imaging/codecs/camera_raw.h"
#include "imaging/codecs/codec_limits.h"
#include "platform/streams.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace imaging {

// Reads the raw stream through a 64 KiB block of its own, so that per-byte reads of the packed
// layouts cost a pointer compare. Bytes past the end of the stream read as 0. Seek and Tell work
// on the logical position; Sync leaves the stream there (done on destruction too).
class TRawReader {
public:
    explicit TRawReader(plat::TStream& stream) : FStream(stream), FBuffer(new uint8_t[kBlock])
    {
        FStart = stream.Position();
        if (FStart < 0) FStart = 0;
        FSize = stream.Size();
    }
    ~TRawReader() { Sync(); }
    TRawReader(const TRawReader&) = delete;
    TRawReader& operator=(const TRawReader&) = delete;

    uint8_t Byte()
    {
        if (FIndex >= FLength && !Fill()) return 0;
        return FBuffer[FIndex++];
    }
    // Copies count bytes to dst; what lies past the end is zero-filled. Returns the bytes the
    // stream delivered.
    int64_t Read(void* dst, int64_t count);
    void Skip(int64_t count) { Seek(Tell() + count); }
    void Seek(int64_t pos);
    int64_t Tell() const { return FStart + FIndex; }
    int64_t Size() const { return FSize; }
    // True once everything the stream holds lies more than ahead bytes behind the position: a
    // bit reader holds up to four bytes ahead of what it delivered.
    bool Exhausted(int64_t ahead = 0) const { return Tell() - ahead >= FSize; }
    void Sync() { FStream.Seek(Tell(), plat::soBeginning); }

    uint16_t BE16()
    {
        const uint32_t a = Byte();
        return uint16_t(a << 8 | Byte());
    }
    uint16_t LE16()
    {
        const uint32_t a = Byte();
        return uint16_t(a | uint32_t(Byte()) << 8);
    }
    uint32_t BE32()
    {
        const uint32_t a = BE16();
        return a << 16 | BE16();
    }
    uint32_t LE32()
    {
        const uint32_t a = LE16();
        return a | uint32_t(LE16()) << 16;
    }
    // 16- and 32-bit values in a file's byte order (0x4949: little-endian).
    uint16_t U16(uint16_t order) { return order == 0x4949 ? LE16() : BE16(); }
    uint32_t U32(uint16_t order) { return order == 0x4949 ? LE32() : BE32(); }

private:
    static constexpr int64_t kBlock = 65536;
    bool Fill();

    plat::TStream& FStream;
    std::unique_ptr<uint8_t[]> FBuffer;
    int64_t FSize = 0;
    int64_t FStart = 0;   // stream position of FBuffer[0]
    int64_t FLength = 0;  // valid bytes in the block
    int64_t FIndex = 0;   // next byte in the block
};

// The bit reader: a 32-bit buffer refilled a byte at a time while fewer than 25 bits are held,
// so it stands up to four bytes ahead of what it has delivered. With SkipStuffed the byte after
// each 0xFF is dropped (JPEG-style stuffing).
template <typename Source>
struct TBitReader {
    Source* In = nullptr;
    uint32_t Buffer = 0;
    int32_t Count = 0;
    bool SkipStuffed = false;

    void Reset()
    {
        Buffer = 0;
        Count = 0;
        Refill();
    }
    void Refill()
    {
        while (Count < 25) {
            const uint32_t b = In->Byte();
            Buffer = Buffer << 8 | b;
            if (b == 0xFF && SkipStuffed) In->Byte();
            Count += 8;
        }
    }
    // The next n bits (1..25) without taking them.
    uint32_t Peek(int32_t n) const { return (Buffer << (32 - Count)) >> (32 - n); }
    void Drop(int32_t n)
    {
        Count -= n;
        Refill();
    }
    // 0 gives 0; 1..25 the next n bits.
    uint32_t Get(int32_t n)
    {
        if (n <= 0) return 0;
        const uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    // A difference coded as len bits: a clear top bit means a negative value.
    int32_t Difference(int32_t len)
    {
        if (len <= 0) return 0;
        if (len > 16) len = 16;
        int32_t diff = int32_t(Get(len));
        if ((diff & (1 << (len - 1))) == 0) diff -= (1 << len) - 1;
        return diff;
    }
};

using TRawBits = TBitReader<TRawReader>;

// Predictor sums of corrupt data may run past 32 bits: they wrap, as the 32-bit arithmetic of
// the formats' decoders does, instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Decodes one symbol with the tree whose root is node root of the context's pool.
template <typename Source>
inline int32_t DecodeTreeSymbol(const TCameraRawContext& ctx, int32_t root, TBitReader<Source>& bits)
{
    int32_t node = root;
    const TRawHuffmanNode* pool = ctx.HuffmanPool;
    while (pool[node].First != 0) node = bits.Get(1) ? pool[node].Second : pool[node].First;
    return pool[node].Leaf;
}

// A zero-filled buffer of count elements for a loader; a count above the image limit (a size
// from a broken header) or an allocation that fails raises ": Out of memory in " + routine.
template <typename T>
std::unique_ptr<T[]> RawAlloc(int64_t count, const char* routine)
{
    if (count < 1) count = 1;
    if (count > CodecPixelLimit()) raw_out_of_memory(routine);
    T* p = new (std::nothrow) T[size_t(count)]();
    if (p == nullptr) raw_out_of_memory(routine);
    return std::unique_ptr<T[]>(p);
}

// The NEF code table: 16 code-length counts, then the symbols (difference lengths).
extern const uint8_t NikonCodeTable[30];

// XORs count words (32-bit values as little-endian memory holds them) with the Sony keystream;
// start seeds the pad from key, otherwise the stream in the context runs on.
void sony_keystream_xor(TCameraRawContext& ctx, uint32_t* words, int64_t count, uint32_t key, bool start);

// The CRW decoder with the code-length tables given (tests supply second tables of their own).
void canon_compressed_load_with_tables(TCameraRawContext& ctx, const uint8_t* firstTable,
                                       const uint8_t* secondTable);

}  // namespace imaging
