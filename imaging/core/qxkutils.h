// Base helpers of the imaging engine: the row-length rule shared by every pixel buffer, bit and
// byte helpers of the codecs, powers, a pointer hash set, growable arrays of fixed-size items, a
// growable byte buffer, a measuring stream and the length-prefixed string of the engine's own
// stream formats. None keeps global state; each object belongs to one caller at a time.
#pragma once

#include "platform/streams.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
enum TPixelFormat : uint8_t;
}

namespace imaging {

// The pixel-format byte of a bitmap (defined with the bitmap).
enum TQXPixelFormat : uint8_t;

// Pixel records as they lie in rows and palettes.
#pragma pack(push, 1)
struct TQXRGB {
    uint8_t b, g, r;
    friend bool operator==(const TQXRGB&, const TQXRGB&) = default;
};
struct TQXRGB48 {
    uint16_t r, g, b;
};
// Each byte stored as 255 minus the ink.
struct TQXCMYK {
    uint8_t c, m, y, k;
};
struct TQXCIELab {
    uint8_t l, a, b;
};
#pragma pack(pop)
static_assert(sizeof(TQXRGB) == 3 && sizeof(TQXRGB48) == 6 && sizeof(TQXCMYK) == 4 && sizeof(TQXCIELab) == 3);

// ---- Block sizes -------------------------------------------------------------------------------

// Whether a block of this many bytes can be asked for at all: positive and no larger than the
// machine's physical memory. Sizes derived from file data are checked against it before the
// allocator sees them, so an absurd size is refused instead of overcommitted.
bool IsPlausibleBlockSize(int64_t bytes);

// ---- Row length and pixel formats --------------------------------------------------------------

// Bytes in one row of `width` pixels of `bitsPerPixel` bits, padded to `alignmentBits` (a positive
// multiple of 8; 32 for the usual word-aligned rows). The product is taken in 64 bits: a width read
// from a file cannot wrap it into a short row. A row longer than INT32_MAX bytes, a negative width
// or an unusable alignment gives 0, which every allocation refuses.
int32_t ComputeRowLength(int32_t width, int32_t bitsPerPixel, int32_t alignmentBits);

// Bits per pixel of a platform bitmap format: 1, 4, 8, 15, 16, 24, 32; 0 for pfDevice and pfCustom.
int32_t PixelFormatToBitCount(plat::TPixelFormat format);
// pf1bit gives 1-bit grey, pf4bit and pf8bit the 8-bit palette format, everything else 24-bit RGB.
TQXPixelFormat PixelFormatToQXPixelFormat(plat::TPixelFormat format);
// Row length of a platform bitmap (32-bit aligned).
int32_t PixelFormatRowLength(int32_t width, plat::TPixelFormat format);

// ---- Bits and numbers --------------------------------------------------------------------------

// Width of the lowest run of set bits (0x7C00 gives 5, all ones 32, 0 gives 0).
int32_t CountMaskBits(uint32_t mask);
// Smallest b with 2^b >= n; -1 for 0.
int32_t CeilLog2(uint32_t n);
// (2^bitsPerSample)^samplesPerPixel; 1 when samplesPerPixel <= 0. Taken in 64 bits and held at
// INT64_MAX, so that sample sizes from a file never wrap to a small count.
int64_t ColorCountFromBits(int32_t bitsPerSample, int32_t samplesPerPixel);

// Reverses the bit order of one byte in place (one table lookup).
void ReverseByteBits(uint8_t* value);
// Reverses all 32 bits of a word in place.
void ReverseDWordBits(uint32_t* value);
// Exchanges the low two bytes; bits 16-31 pass through unchanged.
uint32_t ReverseWordBytes(uint32_t value);
// Exchanges the bytes of each of count 16-bit words in place.
void ReverseWordArrayBytes(void* words, int64_t count);
uint32_t ReverseDWordBytes(uint32_t value);
// The bit-reversal table behind ReverseByteBits.
extern const uint8_t kReversedBits[256];

// base^n by repeated squaring; 1 for n = 0, the reciprocal for negative n.
long double RaiseToIntPower(long double base, int32_t n);
// base^exponent: 1 for exponent 0, 0 for base 0 and a positive exponent, e^(exponent ln base) for a
// fractional exponent or one beyond the 32-bit range, else RaiseToIntPower.
long double RaiseToPower(long double base, long double exponent);
// The gamma curves' power: integral exponents by repeated squaring (base 0 gives 0 for any
// exponent but 0), others as 2^(exponent log2 base) (not a number for a negative base).
long double FastPower(double base, double exponent);
// Whether the processor has MMX.
bool IsMMXSupported();

// ---- THash1: a set of pointer-sized keys ---------------------------------------------------------

class THash1Item {
public:
    uintptr_t Key = 0;
    THash1Item* Next = nullptr;
    uintptr_t Value = 0;
};

// 2^bits buckets chosen by the key's low bits; no growth, no removal. Used to count distinct
// colours, so it must stay cheap for a handful of keys.
class THash1 {
public:
    explicit THash1(int32_t bits);
    THash1(const THash1&) = delete;
    THash1& operator=(const THash1&) = delete;

    uint32_t BucketOf(uintptr_t key) const { return static_cast<uint32_t>(key & FMask); }
    // False when the key is present. When added, `item` is the chain item made for the key, null
    // when the key went inline into an empty bucket.
    bool InsertItem(uintptr_t key, uint32_t& bucket, THash1Item*& item);
    // 1 when added, 0 when present.
    int32_t Insert(uintptr_t key);
    int32_t Count() const { return FCount; }
    uint32_t BucketCount() const { return static_cast<uint32_t>(FState.size()); }

private:
    enum : uint8_t { kEmpty = 0, kInline = 1, kChain = 2 };
    THash1Item* NewItem(uintptr_t key, THash1Item* next, uintptr_t value);

    uintptr_t FMask;
    std::vector<uintptr_t> FHead;   // inline key, or the chain's first item
    std::vector<uint8_t> FState;
    std::vector<uintptr_t> FValue;  // never written by the set; carried into a chain head
    std::vector<std::unique_ptr<THash1Item>> FItems;  // owner of every chain item
    int32_t FCount = 0;
};

// ---- Growable arrays of fixed-size items -------------------------------------------------------

// Set by every change; cleared by Clear.
using TQXListFlags = uint8_t;
constexpr TQXListFlags qxlfChanged = 1;

class TQXList {
public:
    TQXList() = default;
    virtual ~TQXList() = default;
    TQXList(const TQXList&) = delete;
    TQXList& operator=(const TQXList&) = delete;

    // Grows the capacity to the larger of twice the old and n when n exceeds it; never shrinks.
    virtual void SetCount(int32_t n);
    // Ignored out of range; otherwise count and capacity both become count - 1.
    virtual void Delete(int32_t index);
    virtual void Clear();
    // Copies count, item size, flags and items; the capacity becomes the count. Nothing for null.
    virtual void Assign(const TQXList* source);

    // Appends a copy of ItemSize() bytes; returns its index.
    int32_t AddItem(const void* item);
    // No range check.
    uint8_t* GetItemPtr(int32_t index) { return FData.get() + size_t(index) * size_t(FItemSize); }
    const uint8_t* GetItemPtr(int32_t index) const { return FData.get() + size_t(index) * size_t(FItemSize); }

    int32_t Count() const { return FCount; }
    int32_t Capacity() const { return FCapacity; }
    int32_t ItemSize() const { return FItemSize; }
    TQXListFlags Flags() const { return FFlags; }
    uint8_t* Data() { return FData.get(); }

protected:
    void SetItemSize(int32_t size) { FItemSize = size; }
    void ClearItems();

private:
    std::unique_ptr<uint8_t[]> Allocate(int32_t items) const;

    int32_t FCapacity = 0;
    int32_t FCount = 0;
    int32_t FItemSize = 0;
    std::unique_ptr<uint8_t[]> FData;
    TQXListFlags FFlags = 0;
};

// Doubles with four spare fields that the owner gives a meaning.
class TQXDoubleList : public TQXList {
public:
    TQXDoubleList() { Clear(); }
    void Clear() override;
    // The source must be a TQXDoubleList.
    void Assign(const TQXList* source) override;
    double& Items(int32_t index) { return reinterpret_cast<double*>(Data())[index]; }
    double Field1 = 0, Field2 = 0, Field3 = 0, Field4 = 0;
};

// 32-bit integers with four spare fields that the owner gives a meaning.
class TQXIntegerList : public TQXList {
public:
    TQXIntegerList() { Clear(); }
    void Clear() override;
    // The source must be a TQXIntegerList.
    void Assign(const TQXList* source) override;
    int32_t& Items(int32_t index) { return reinterpret_cast<int32_t*>(Data())[index]; }
    int32_t Field1 = 0, Field2 = 0, Field3 = 0, Field4 = 0;
};

// Records of a size given at construction.
class TQXRecordList : public TQXList {
public:
    explicit TQXRecordList(int32_t recordSize) { SetItemSize(recordSize); }
    uint8_t* GetItem(int32_t index) { return GetItemPtr(index); }
    int32_t Add(const void* record) { return AddItem(record); }
};

// ---- Growable byte buffer ----------------------------------------------------------------------

class TQXByteArray {
public:
    // `block` is the growth step and the first capacity.
    explicit TQXByteArray(int32_t block);
    TQXByteArray(const TQXByteArray&) = delete;
    TQXByteArray& operator=(const TQXByteArray&) = delete;

    // Past the capacity, or below capacity - block, the block becomes n + block bytes; otherwise
    // only the size changes. Raises EOutOfMemory for a negative or unallocatable n.
    void SetLength(int32_t n);
    void AddByte(uint8_t b);
    // Appends up to count bytes read from the stream and returns how many arrived. The buffer
    // grows by what arrives, a chunk at a time, so a count taken from a file cannot reserve more
    // memory than the stream holds.
    int32_t AppendFromStream(plat::TStream& stream, int32_t count);

    uint8_t* Data() { return FData.get(); }
    const uint8_t* Data() const { return FData.get(); }
    int32_t Size() const { return FSize; }
    int32_t Capacity() const { return FCapacity; }
    int32_t Block() const { return FBlock; }

private:
    void Reallocate(int64_t capacity, int32_t keep);

    int32_t FSize = 0;
    int32_t FCapacity = 0;
    int32_t FBlock;
    std::unique_ptr<uint8_t[]> FData;
};

// ---- A stream that stores nothing ----------------------------------------------------------------

// Measures what a writer would produce: Read and Write only advance the position, and the size is
// the largest position reached. Unlike the platform streams, a seek from the end goes to
// size - offset (the offset counts back from the end).
class TNulStream : public plat::TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // A target before 0 fails and returns -1 without moving, as on the platform streams.
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }

private:
    int64_t Advance(int64_t count);
    int64_t FPosition = 0;
    int64_t FSize = 0;
};

// ---- Length-prefixed 8-bit strings -------------------------------------------------------------

// A 32-bit little-endian signed length, then the bytes (no terminator).
void WriteAnsiStringToStream(plat::TStream& stream, const plat::ByteString& s);
// Reads a string written by WriteAnsiStringToStream. A negative length, or fewer bytes than the
// length promises, raises EReadError ("Stream read error"); the string grows by what arrives, so a
// forged length cannot reserve memory the stream does not hold.
void ReadAnsiStringFromStream(plat::TStream& stream, plat::ByteString& s);
// Writes count bytes; sets failed (never clears it) when fewer were written, so a writer can
// issue many writes and test once.
void WriteStreamChecked(plat::TStream& stream, bool& failed, const void* buffer, int64_t count);

} // namespace imaging
