#include "imaging/core/qxkutils.h"

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/sysinfo.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace imaging {

namespace {

constexpr const char* kReadError = "Stream read error";
// Chunk in which stream readers grow their buffers, so a length from a file reserves no more
// than the stream delivers.
constexpr int32_t kReadChunk = 64 * 1024;

[[noreturn]] void RaiseOutOfMemory()
{
    throw plat::EOutOfMemory("Out of memory");
}

std::unique_ptr<uint8_t[]> AllocateBytes(int64_t bytes)
{
    if (bytes <= 0) return nullptr;
    if (!IsPlausibleBlockSize(bytes)) RaiseOutOfMemory();
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[size_t(bytes)]());
    if (!p) RaiseOutOfMemory();
    return p;
}

constexpr std::array<uint8_t, 256> MakeReversedBits()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t[i] = uint8_t(r);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kReversedTable = MakeReversedBits();

} // namespace

const uint8_t kReversedBits[256] = {
#define R2(n) kReversedTable[n], kReversedTable[n + 1], kReversedTable[n + 2], kReversedTable[n + 3]
#define R8(n) R2(n), R2(n + 4)
#define R32(n) R8(n), R8(n + 8), R8(n + 16), R8(n + 24)
    R32(0), R32(32), R32(64), R32(96), R32(128), R32(160), R32(192), R32(224)
#undef R32
#undef R8
#undef R2
};

bool IsPlausibleBlockSize(int64_t bytes)
{
    static const uint64_t physical = plat::GlobalMemoryStatus().TotalPhys;
    if (bytes <= 0 || uint64_t(bytes) > std::numeric_limits<size_t>::max() / 2) return false;
    return physical == 0 || uint64_t(bytes) <= physical;
}

// ---- Row length and pixel formats --------------------------------------------------------------

int32_t ComputeRowLength(int32_t width, int32_t bitsPerPixel, int32_t alignmentBits)
{
    if (width <= 0 || bitsPerPixel <= 0 || alignmentBits <= 0 || alignmentBits % 8 != 0)
        return 0;
    const int64_t bits = int64_t(width) * bitsPerPixel;
    int64_t bytes;
    if (alignmentBits == 32)
        bytes = ((bits + 31) >> 5) * 4;
    else
        bytes = ((bits + alignmentBits - 1) / alignmentBits) * (alignmentBits / 8);
    return bytes > std::numeric_limits<int32_t>::max() ? 0 : int32_t(bytes);
}

int32_t PixelFormatToBitCount(plat::TPixelFormat format)
{
    switch (format) {
    case plat::pf1bit: return 1;
    case plat::pf4bit: return 4;
    case plat::pf8bit: return 8;
    case plat::pf15bit: return 15;
    case plat::pf16bit: return 16;
    case plat::pf24bit: return 24;
    case plat::pf32bit: return 32;
    default: return 0;
    }
}

TQXPixelFormat PixelFormatToQXPixelFormat(plat::TPixelFormat format)
{
    // Pixel-format bytes: 1 one-bit grey, 2 eight-bit palette, 5 24-bit RGB.
    switch (format) {
    case plat::pf1bit: return TQXPixelFormat(1);
    case plat::pf4bit:
    case plat::pf8bit: return TQXPixelFormat(2);
    default: return TQXPixelFormat(5);
    }
}

int32_t PixelFormatRowLength(int32_t width, plat::TPixelFormat format)
{
    return ComputeRowLength(width, PixelFormatToBitCount(format), 32);
}

// ---- Bits and numbers --------------------------------------------------------------------------

int32_t CountMaskBits(uint32_t mask)
{
    if (mask == 0) return 0;
    // The lowest set bit among 0..30, else bit 31; then the run of set bits from there up.
    const int first = (mask & 0x7FFFFFFFu) ? std::countr_zero(mask & 0x7FFFFFFFu) : 31;
    return std::countr_one(mask >> first);
}

int32_t CeilLog2(uint32_t n)
{
    if (n == 0) return -1;
    const int high = 31 - std::countl_zero(n);
    return std::has_single_bit(n) ? high : high + 1;
}

int64_t ColorCountFromBits(int32_t bitsPerSample, int32_t samplesPerPixel)
{
    if (samplesPerPixel <= 0) return 1;
    if (bitsPerSample <= 0) return 1;
    const int64_t total = int64_t(bitsPerSample) * samplesPerPixel;
    if (total >= 63) return std::numeric_limits<int64_t>::max();
    return int64_t(1) << total;
}

void ReverseByteBits(uint8_t* value)
{
    *value = kReversedBits[*value];
}

void ReverseDWordBits(uint32_t* value)
{
    uint32_t v = __builtin_bswap32(*value);
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    *value = v;
}

uint32_t ReverseWordBytes(uint32_t value)
{
    return (value & 0xFFFF0000u) | ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

void ReverseWordArrayBytes(void* words, int64_t count)
{
    uint8_t* p = static_cast<uint8_t*>(words);
    for (int64_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

uint32_t ReverseDWordBytes(uint32_t value)
{
    return __builtin_bswap32(value);
}

long double RaiseToIntPower(long double base, int32_t n)
{
    uint64_t e = n < 0 ? uint64_t(-int64_t(n)) : uint64_t(n);
    long double result = 1, square = base;
    while (e) {
        if (e & 1) result *= square;
        e >>= 1;
        if (e) square *= square;
    }
    return n < 0 ? 1 / result : result;
}

long double RaiseToPower(long double base, long double exponent)
{
    if (exponent == 0) return 1;
    if (base == 0 && exponent > 0) return 0;
    if (exponent != std::truncl(exponent) || std::fabs(exponent) > 2147483647.0L)
        return std::exp(exponent * std::log(base));
    return RaiseToIntPower(base, int32_t(exponent));
}

long double FastPower(double base, double exponent)
{
    if (std::fabs(exponent) < 2147483647.0 && exponent == std::nearbyint(exponent)) {
        const int32_t n = int32_t(exponent);
        if (base == 0) return n == 0 ? 1 : 0;
        switch (n) {
        case 0: return 1;
        case 1: return base;
        case 2: return (long double)base * base;
        case -1: return 1 / (long double)base;
        case -2: return 1 / ((long double)base * base);
        default: return RaiseToIntPower(base, n);
        }
    }
    if (base == 0) return 0;
    return std::exp2l((long double)exponent * std::log2l((long double)base));
}

bool IsMMXSupported()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

// ---- THash1 ------------------------------------------------------------------------------------

THash1::THash1(int32_t bits)
{
    bits = std::clamp(bits, 0, 30);
    const size_t buckets = size_t(1) << bits;
    FMask = buckets - 1;
    FHead.assign(buckets, 0);
    FState.assign(buckets, kEmpty);
    FValue.assign(buckets, 0);
}

THash1Item* THash1::NewItem(uintptr_t key, THash1Item* next, uintptr_t value)
{
    auto item = std::make_unique<THash1Item>();
    item->Key = key;
    item->Next = next;
    item->Value = value;
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

bool THash1::InsertItem(uintptr_t key, uint32_t& bucket, THash1Item*& item)
{
    bucket = BucketOf(key);
    item = nullptr;
    switch (FState[bucket]) {
    case kEmpty:
        FState[bucket] = kInline;
        FHead[bucket] = key;
        break;
    case kInline: {
        if (FHead[bucket] == key) return false;
        THash1Item* added = NewItem(key, nullptr, 0);
        THash1Item* first = NewItem(FHead[bucket], added, FValue[bucket]);
        FHead[bucket] = reinterpret_cast<uintptr_t>(first);
        FState[bucket] = kChain;
        item = added;
        break;
    }
    default: {
        THash1Item* last = reinterpret_cast<THash1Item*>(FHead[bucket]);
        for (THash1Item* p = last; p; p = p->Next) {
            if (p->Key == key) return false;
            last = p;
        }
        item = NewItem(key, nullptr, 0);
        last->Next = item;
        break;
    }
    }
    ++FCount;
    return true;
}

int32_t THash1::Insert(uintptr_t key)
{
    uint32_t bucket;
    THash1Item* item;
    return InsertItem(key, bucket, item) ? 1 : 0;
}

// ---- TQXList -----------------------------------------------------------------------------------

std::unique_ptr<uint8_t[]> TQXList::Allocate(int32_t items) const
{
    return AllocateBytes(int64_t(items) * FItemSize);
}

void TQXList::SetCount(int32_t n)
{
    n = std::max(n, 0);
    if (n > FCapacity) {
        const int32_t capacity =
            int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(FCapacity) * 2, n), std::numeric_limits<int32_t>::max()));
        std::unique_ptr<uint8_t[]> data = Allocate(capacity);
        const int32_t keep = std::min(FCount, n);
        if (keep > 0) std::memcpy(data.get(), FData.get(), size_t(keep) * size_t(FItemSize));
        FData = std::move(data);
        FCapacity = capacity;
    }
    FCount = n;
    FFlags |= qxlfChanged;
}

void TQXList::Delete(int32_t index)
{
    if (index < 0 || index >= FCount) return;
    std::unique_ptr<uint8_t[]> data = Allocate(FCount - 1);
    const size_t item = size_t(FItemSize);
    if (index > 0) std::memcpy(data.get(), FData.get(), size_t(index) * item);
    if (index < FCount - 1)
        std::memcpy(data.get() + size_t(index) * item, FData.get() + size_t(index + 1) * item,
                    size_t(FCount - 1 - index) * item);
    FData = std::move(data);
    FCount = FCapacity = FCount - 1;
    FFlags |= qxlfChanged;
}

void TQXList::ClearItems()
{
    FCount = FCapacity = 0;
    FData.reset();
    FFlags = 0;
}

void TQXList::Clear()
{
    ClearItems();
}

void TQXList::Assign(const TQXList* source)
{
    if (!source || source == this) return;
    FCount = source->FCount;
    FItemSize = source->FItemSize;
    FFlags = source->FFlags;
    FData = Allocate(FCount);
    if (FCount > 0) std::memcpy(FData.get(), source->FData.get(), size_t(FCount) * size_t(FItemSize));
    FCapacity = FCount;
}

int32_t TQXList::AddItem(const void* item)
{
    const int32_t index = FCount;
    SetCount(FCount + 1);
    std::memcpy(GetItemPtr(index), item, size_t(FItemSize));
    FFlags |= qxlfChanged;
    return index;
}

void TQXDoubleList::Clear()
{
    ClearItems();
    SetItemSize(8);
    Field1 = Field2 = Field3 = Field4 = 0;
}

void TQXDoubleList::Assign(const TQXList* source)
{
    TQXList::Assign(source);
    if (auto* s = dynamic_cast<const TQXDoubleList*>(source)) {
        Field1 = s->Field1;
        Field2 = s->Field2;
        Field3 = s->Field3;
        Field4 = s->Field4;
    }
}

void TQXIntegerList::Clear()
{
    ClearItems();
    SetItemSize(4);
    Field1 = Field2 = Field3 = Field4 = 0;
}

void TQXIntegerList::Assign(const TQXList* source)
{
    TQXList::Assign(source);
    if (auto* s = dynamic_cast<const TQXIntegerList*>(source)) {
        Field1 = s->Field1;
        Field2 = s->Field2;
        Field3 = s->Field3;
        Field4 = s->Field4;
    }
}

// ---- TQXByteArray ------------------------------------------------------------------------------

TQXByteArray::TQXByteArray(int32_t block)
    : FBlock(std::max(block, 1))
{
    FCapacity = FBlock;
    FData = AllocateBytes(FCapacity);
}

void TQXByteArray::Reallocate(int64_t capacity, int32_t keep)
{
    if (capacity > std::numeric_limits<int32_t>::max()) RaiseOutOfMemory();
    std::unique_ptr<uint8_t[]> data = AllocateBytes(capacity);
    if (keep > 0) std::memcpy(data.get(), FData.get(), size_t(keep));
    FData = std::move(data);
    FCapacity = int32_t(capacity);
}

void TQXByteArray::SetLength(int32_t n)
{
    if (n < 0) RaiseOutOfMemory();
    if (n > FCapacity || n < int64_t(FCapacity) - FBlock)
        Reallocate(int64_t(n) + FBlock, std::min(FSize, n));
    FSize = n;
}

void TQXByteArray::AddByte(uint8_t b)
{
    SetLength(FSize + 1);
    FData[FSize - 1] = b;
}

int32_t TQXByteArray::AppendFromStream(plat::TStream& stream, int32_t count)
{
    int32_t total = 0;
    while (count > total) {
        const int32_t room = std::numeric_limits<int32_t>::max() - FBlock - FSize;
        const int32_t chunk = std::min({count - total, std::max(FBlock, kReadChunk), room});
        if (chunk <= 0) break;
        const int32_t old = FSize;
        SetLength(old + chunk);
        const int64_t got = std::clamp<int64_t>(stream.Read(FData.get() + old, chunk), 0, chunk);
        if (got < chunk) SetLength(old + int32_t(got));
        total += int32_t(got);
        if (got < chunk) break;
    }
    return total;
}

// ---- TNulStream --------------------------------------------------------------------------------

int64_t TNulStream::Advance(int64_t count)
{
    if (count <= 0) return 0;
    if (__builtin_add_overflow(FPosition, count, &FPosition)) FPosition = std::numeric_limits<int64_t>::max();
    FSize = std::max(FSize, FPosition);
    return count;
}

int64_t TNulStream::Read(void*, int64_t count)
{
    return Advance(count);
}

int64_t TNulStream::Write(const void*, int64_t count)
{
    return Advance(count);
}

int64_t TNulStream::Seek(int64_t offset, plat::TSeekOrigin origin)
{
    int64_t target;
    bool overflow;
    switch (origin) {
    case plat::soBeginning: target = offset; overflow = false; break;
    case plat::soCurrent: overflow = __builtin_add_overflow(FPosition, offset, &target); break;
    case plat::soEnd: overflow = __builtin_sub_overflow(FSize, offset, &target); break;
    default: return FPosition;
    }
    if (overflow || target < 0) return -1;
    FPosition = target;
    if (origin != plat::soEnd) FSize = std::max(FSize, FPosition);
    return FPosition;
}

// ---- Length-prefixed strings -------------------------------------------------------------------

void WriteAnsiStringToStream(plat::TStream& stream, const plat::ByteString& s)
{
    if (s.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw plat::EWriteError("Stream write error");
    const uint32_t n = uint32_t(s.size());
    const uint8_t len[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    stream.WriteBuffer(len, 4);
    if (n) stream.WriteBuffer(s.data(), n);
}

void ReadAnsiStringFromStream(plat::TStream& stream, plat::ByteString& s)
{
    uint8_t len[4];
    stream.ReadBuffer(len, 4);
    const int32_t n = int32_t(uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24);
    if (n < 0) throw plat::EReadError(kReadError);
    plat::ByteString text;
    while (int32_t(text.size()) < n) {
        const size_t old = text.size();
        const size_t chunk = std::min<size_t>(size_t(n) - old, kReadChunk);
        text.resize(old + chunk);
        if (stream.Read(text.data() + old, int64_t(chunk)) != int64_t(chunk))
            throw plat::EReadError(kReadError);
    }
    s = std::move(text);
}

void WriteStreamChecked(plat::TStream& stream, bool& failed, const void* buffer, int64_t count)
{
    if (count <= 0) return;
    if (stream.Write(buffer, count) != count) failed = true;
}

} // namespace imaging
