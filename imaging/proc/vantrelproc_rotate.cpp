// Flips and rotations of TQXBitmap images (see vantrelproc_rotate.h).
#include "imaging/proc/vantrelproc_rotate.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_turn.h"
#include "platform/mathutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace imaging {

namespace {

// Whole bytes per pixel; 0 for qx1g and for formats without pixels.
int32_t BytesPerPixel(TQXPixelFormat format)
{
    return format == qx1g || format == qxNull || format >= kPixelFormatCount ? 0 : PixelFormatBitCount[format] / 8;
}

bool Usable(TQXBitmap& bitmap)
{
    const TQXPixelFormat f = bitmap.GetPixelFormat();
    return f != qxNull && f < kPixelFormatCount && !bitmap.IsEmpty();
}

// Sizes computed from an angle, held to what an int32 carries so that the allocator refuses them.
int32_t ToSize(double value)
{
    if (!(value > 0)) return 0;
    return value >= 2147483647.0 ? INT32_MAX : int32_t(value);
}

// NaN (an angle so large that turning it into radians overflows) gives 0.
int32_t RoundSize(double value) { return value > 0 ? ToSize(double(plat::Round(std::min(value, 4e9)))) : 0; }

// Every row pointer of a bitmap at once. Memory and platform stores hand out their own rows; a
// file store maps a copy of each row, written back at the end when the access has the write bit.
class TRowSet {
public:
    TRowSet(TQXBitmap& bitmap, uint8_t access)
        : FBitmap(bitmap), FSaved(bitmap.Access()), FFile(bitmap.Location() == qxFile)
    {
        bitmap.SetAccess(access);
        const int32_t height = std::max(bitmap.GetHeight(), 0);
        FRows.reserve(size_t(height));
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = FFile ? bitmap.AcquireRow(y) : bitmap.GetScanline(y);
            if (row == nullptr) {
                FOk = false;
                break;
            }
            FRows.push_back(row);
        }
    }
    ~TRowSet()
    {
        try {
            if (FFile)
                for (size_t y = 0; y < FRows.size(); ++y) FBitmap.ReleaseRow(int32_t(y));
        } catch (...) {
            // A failed write-back while unwinding has no one to go to.
        }
        FBitmap.SetAccess(FSaved);
    }
    TRowSet(const TRowSet&) = delete;
    TRowSet& operator=(const TRowSet&) = delete;

    bool Ok() const { return FOk; }
    uint8_t* operator[](int32_t y) const { return FRows[size_t(y)]; }
    uint8_t* const* Rows() const { return FRows.data(); }

private:
    TQXBitmap& FBitmap;
    uint8_t FSaved;
    bool FFile;
    bool FOk = true;
    std::vector<uint8_t*> FRows;
};

// One row at a time with both bits of access (the flips hold two rows at once).
uint8_t* PinRow(TQXBitmap& bitmap, int32_t y)
{
    return bitmap.Location() == qxFile ? bitmap.AcquireRow(y) : bitmap.GetScanline(y);
}

void UnpinRow(TQXBitmap& bitmap, int32_t y)
{
    if (bitmap.Location() == qxFile) bitmap.ReleaseRow(y);
}

// A bitmap that stores as `like` does (location policy, row alignment, allocator), so that `like`
// can take its storage over instead of copying it.
std::unique_ptr<TQXBitmap> NewWorkLike(TQXBitmap& like)
{
    auto work = std::make_unique<TQXBitmap>();
    work->SetMemoryThreshold(like.MemoryThreshold());
    if (like.Location() == qxMemory) {
        work->SetLocation(qxMemory);
        work->SetRowAlign(like.RowAlign());
    }
    work->SetAllocatorKind(like.AllocatorKind());
    work->SetBWConversion(like.BWConversion());
    if (like.IsAlphaChannel()) {
        // Only attaching marks a bitmap as an alpha channel; the mark stays after detaching.
        TQXBitmap holder;
        holder.AttachAlphaChannel(std::move(work));
        work = holder.AttachAlphaChannel(nullptr);
    }
    return work;
}

// The image takes the work bitmap's pixels and palette, keeping its own alpha channel object.
// Its own storage is handed over when the image owns a store of that kind; a platform bitmap or
// a caller's buffer is written instead. An empty work bitmap (a failed allocation) changes nothing.
void TakeOver(TQXBitmap& image, TQXBitmap& work)
{
    if (work.IsEmpty()) return;
    const bool handOver = image.Location() != qxTBitmap && !image.MemoryNotOwned() && !image.TBitmapNotOwned() &&
                          image.RowAlign() == work.RowAlign() && image.IsAlphaChannel() == work.IsAlphaChannel();
    if (!handOver) {
        image.AssignImage(work);
        return;
    }
    std::unique_ptr<TQXBitmap> alpha = image.AttachAlphaChannel(nullptr);
    work.TransferTo(image);
    if (alpha) image.AttachAlphaChannel(std::move(alpha));
}

// The bytes of one pixel of the format filled with value (TQXBitmap::Fill's reading of it).
void BackgroundPixel(TQXPixelFormat format, double value, uint8_t out[8])
{
    std::memset(out, 0, 8);
    if (format == qx1g) return;
    TQXBitmap one;
    one.SetLocation(qxMemory);
    if (!one.Allocate(1, 1, format)) return;
    one.Fill(value);
    std::memcpy(out, one.GetScanline(0), size_t(BytesPerPixel(format)));
}

// Percentages reported only when they change, at most 100.
class TProgress {
public:
    TProgress(plat::TObject* sender, const TQXProgressEvent& event) : FSender(sender), FEvent(event) {}
    void Report(double percent)
    {
        if (!FEvent) return;
        const int32_t p = std::clamp(int32_t(std::trunc(std::clamp(percent, 0.0, 100.0))), 0, 100);
        if (p == FLast) return;
        FLast = p;
        FEvent(FSender, p);
    }

private:
    plat::TObject* FSender;
    const TQXProgressEvent& FEvent;
    int32_t FLast = -1;
};

// ---- Row reversal ----

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Eight bytes taken as pixels of P bytes (P = 1, 2 or 4) in reverse order.
template <int P>
inline uint64_t ReversePixels64(uint64_t x)
{
    if constexpr (P == 1) {
        return __builtin_bswap64(x);
    } else if constexpr (P == 2) {
        x = (x >> 32) | (x << 32);
        return ((x >> 16) & 0x0000FFFF0000FFFFull) | ((x & 0x0000FFFF0000FFFFull) << 16);
    } else {
        return (x >> 32) | (x << 32);
    }
}

// A 1-bit row's bytes in reverse order with the bits of each byte reversed.
inline uint64_t ReverseBits64(uint64_t x)
{
    x = __builtin_bswap64(x);
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Pixels of P bytes reversed from src into the distinct row dst; eight bytes at a time where the
// pixel size divides eight.
template <int P>
void ReverseInto(uint8_t* dst, const uint8_t* src, int32_t width)
{
    size_t done = 0;
    const size_t bytes = size_t(width) * P;
    if constexpr (P == 1 || P == 2 || P == 4) {
        for (; done + 8 <= bytes; done += 8) Store64(dst + bytes - done - 8, ReversePixels64<P>(Load64(src + done)));
    }
    for (; done < bytes; done += P) std::memcpy(dst + bytes - done - P, src + done, P);
}

template <int P>
void ReverseInPlace(uint8_t* row, int32_t width)
{
    uint8_t* a = row;
    uint8_t* b = row + size_t(width) * P;  // one past the end
    if constexpr (P == 1 || P == 2 || P == 4) {
        while (b - a >= 16) {
            const uint64_t left = Load64(a), right = Load64(b - 8);
            Store64(a, ReversePixels64<P>(right));
            Store64(b - 8, ReversePixels64<P>(left));
            a += 8;
            b -= 8;
        }
    }
    uint8_t t[P];
    for (b -= P; a < b; a += P, b -= P) {
        std::memcpy(t, a, P);
        std::memcpy(a, b, P);
        std::memcpy(b, t, P);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Bytes reversed in order and in their bits, 16 at a time: one byte shuffle for the order and
// two nibble lookups for the bits.
struct TBitReverser16 {
    __attribute__((target("ssse3"))) static __m128i Apply(__m128i x)
    {
        const __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        // Nibble n reversed, placed in the high nibble and in the low one.
        const __m128i high = _mm_setr_epi8(0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0),
                                           0x10, char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0));
        const __m128i low = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
        const __m128i mask = _mm_set1_epi8(0x0F);
        const __m128i bits = _mm_or_si128(_mm_shuffle_epi8(high, _mm_and_si128(x, mask)),
                                          _mm_shuffle_epi8(low, _mm_and_si128(_mm_srli_epi16(x, 4), mask)));
        return _mm_shuffle_epi8(bits, order);
    }
};

// count bytes (a multiple of 16) of src written to the distinct dst back to front, each byte's
// bits reversed.
__attribute__((target("ssse3"))) void ReverseBitBytesSSSE3(uint8_t* dst, const uint8_t* src, int32_t count)
{
    for (int32_t i = 0; i < count; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + count - 16 - i), TBitReverser16::Apply(x));
    }
}

// The same in place from both ends; returns how many bytes at each end were done (the middle,
// under 32 bytes, is left).
__attribute__((target("ssse3"))) int32_t ReverseBitBytesInPlaceSSSE3(uint8_t* row, int32_t count)
{
    int32_t done = 0;
    for (; count - 2 * done >= 32; done += 16) {
        uint8_t* a = row + done;
        uint8_t* b = row + count - done - 16;
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), TBitReverser16::Apply(right));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), TBitReverser16::Apply(left));
    }
    return done;
}

bool HasSSSE3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Reverses a 1-bit row: the bytes in reverse order with their bits reversed, then shifted left by
// the spare bits of the last byte so that they stay at the end. scratch holds ceil(width / 8)
// bytes; dst may be src.
void ReverseBits(uint8_t* dst, const uint8_t* src, int32_t width, uint8_t* scratch)
{
    const int32_t bytes = (width + 7) / 8;
    const int32_t spare = bytes * 8 - width;
#if defined(__x86_64__) || defined(__i386__)
    if (spare == 0 && HasSSSE3() && bytes >= 32) {
        // Whole bytes: no shift afterwards, so the result goes straight to the row.
        int32_t from = 0, to = bytes;
        if (dst == src) {
            const int32_t done = ReverseBitBytesInPlaceSSSE3(dst, bytes);
            from = done;
            to = bytes - done;
            // The middle, under 32 bytes, through the scratch row.
            std::memcpy(scratch, dst + from, size_t(to - from));
            for (int32_t i = 0; i < to - from; ++i) dst[to - 1 - i] = kReversedBits[scratch[i]];
            return;
        }
        const int32_t bulk = bytes / 16 * 16;
        ReverseBitBytesSSSE3(dst + (bytes - bulk), src, bulk);
        for (int32_t i = bulk; i < bytes; ++i) dst[bytes - 1 - i] = kReversedBits[src[i]];
        return;
    }
#endif
    int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HasSSSE3() && bytes >= 16) {
        i = bytes / 16 * 16;
        ReverseBitBytesSSSE3(scratch + (bytes - i), src, i);
    }
#endif
    for (; i + 8 <= bytes; i += 8) Store64(scratch + bytes - i - 8, ReverseBits64(Load64(src + i)));
    for (; i < bytes; ++i) scratch[bytes - 1 - i] = kReversedBits[src[i]];
    if (spare == 0)
        std::memcpy(dst, scratch, size_t(bytes));
    else
        CopyBitRun(dst, scratch, 0, spare, width, bytes);
}

// Writes row `src` reversed into `dst` (distinct rows), by pixels of the format.
void ReverseRowInto(uint8_t* dst, const uint8_t* src, int32_t width, int32_t bpp, uint8_t* scratch)
{
    switch (bpp) {
    case 0: ReverseBits(dst, src, width, scratch); break;
    case 1: ReverseInto<1>(dst, src, width); break;
    case 2: ReverseInto<2>(dst, src, width); break;
    case 3: ReverseInto<3>(dst, src, width); break;
    case 4: ReverseInto<4>(dst, src, width); break;
    case 6: ReverseInto<6>(dst, src, width); break;
    default: break;
    }
}

void ReverseRowInPlace(uint8_t* row, int32_t width, int32_t bpp, uint8_t* scratch)
{
    switch (bpp) {
    case 0: ReverseBits(row, row, width, scratch); break;
    case 1: ReverseInPlace<1>(row, width); break;
    case 2: ReverseInPlace<2>(row, width); break;
    case 3: ReverseInPlace<3>(row, width); break;
    case 4: ReverseInPlace<4>(row, width); break;
    case 6: ReverseInPlace<6>(row, width); break;
    default: break;
    }
}

// Bytes of a row that hold pixels.
size_t UsedRowBytes(TQXBitmap& bitmap)
{
    return (size_t(bitmap.GetWidth()) * size_t(bitmap.GetBitCount()) + 7) / 8;
}

// ---- In-place flips and the half turn ----

void MirrorRowsInPlace(TQXBitmap& bitmap)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int32_t bpp = BytesPerPixel(bitmap.GetPixelFormat());
    std::vector<uint8_t> scratch(size_t(width + 7) / 8 + 1);
    const uint8_t saved = bitmap.Access();
    bitmap.SetAccess(qxAccessRead | qxAccessWrite);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        if (row == nullptr) break;
        ReverseRowInPlace(row, width, bpp, scratch.data());
    }
    bitmap.ReleaseFileRows();
    bitmap.SetAccess(saved);
}

// Row y and row H-1-y exchange places; with `reverse` each is also reversed (the half turn).
void ExchangeRowsInPlace(TQXBitmap& bitmap, bool reverse)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int32_t bpp = BytesPerPixel(bitmap.GetPixelFormat());
    const size_t used = UsedRowBytes(bitmap);
    std::vector<uint8_t> keep(used + 1), scratch(used + 1);
    const uint8_t saved = bitmap.Access();
    bitmap.SetAccess(qxAccessRead | qxAccessWrite);
    for (int32_t y = 0, z = height - 1; y <= z; ++y, --z) {
        if (y == z) {
            uint8_t* row = PinRow(bitmap, y);
            if (row != nullptr && reverse) ReverseRowInPlace(row, width, bpp, scratch.data());
            UnpinRow(bitmap, y);
            break;
        }
        uint8_t* a = PinRow(bitmap, y);
        uint8_t* b = PinRow(bitmap, z);
        if (a != nullptr && b != nullptr) {
            if (reverse) {
                std::memcpy(keep.data(), a, used);
                ReverseRowInto(a, b, width, bpp, scratch.data());
                ReverseRowInto(b, keep.data(), width, bpp, scratch.data());
            } else {
                std::memcpy(keep.data(), a, used);
                std::memcpy(a, b, used);
                std::memcpy(b, keep.data(), used);
            }
        }
        UnpinRow(bitmap, z);
        UnpinRow(bitmap, y);
    }
    bitmap.SetAccess(saved);
}

// ---- Quarter turns ----

enum TTurn { tnCounterClockwise, tnClockwise, tnHalf };

// Allocates target for the turned image (palette copied) and fills it. False, target empty,
// when the source has no pixels or the target cannot be had.
bool TurnInto(TQXBitmap& source, TQXBitmap& target, TTurn turn)
{
    if (&source == &target) return false;
    if (!Usable(source)) {
        target.FreeImage(true);
        return false;
    }
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    const TQXPixelFormat format = source.GetPixelFormat();
    const bool quarter = turn != tnHalf;
    // Every pixel of the target is written below, so its block need not be cleared first.
    if (!target.AllocateForOverwrite(quarter ? height : width, quarter ? width : height, format)) return false;
    if (format == qx8p) source.CopyPaletteTo(&target);
    const bool turned = [&] {
        TRowSet s(source, qxAccessRead);
        TRowSet t(target, qxAccessWrite);
        if (!s.Ok() || !t.Ok()) return false;
        const int32_t bpp = BytesPerPixel(format);
        if (turn == tnHalf) {
            std::vector<uint8_t> scratch(size_t(width + 7) / 8 + 1);
            for (int32_t y = 0; y < height; ++y) ReverseRowInto(t[height - 1 - y], s[y], width, bpp, scratch.data());
            return true;
        }
        return TurnQuarterRows(s.Rows(), t.Rows(), width, height, bpp, turn == tnClockwise);
    }();
    // A target left unwritten holds whatever its reused block held: it is not handed out.
    if (!turned) target.FreeImage(true);
    return turned;
}

// The bitmap turned in place: quarter turns into a work bitmap whose storage it takes over, the
// half turn by exchanging rows.
void TurnInPlace(TQXBitmap& bitmap, TTurn turn)
{
    if (!Usable(bitmap)) return;
    if (turn == tnHalf) {
        ExchangeRowsInPlace(bitmap, true);
        return;
    }
    std::unique_ptr<TQXBitmap> work = NewWorkLike(bitmap);
    if (TurnInto(bitmap, *work, turn)) TakeOver(bitmap, *work);
}

// The angle as a multiple of 90 in -270..270 (the remainder keeps the angle's sign).
int32_t QuarterDegrees(double angle) { return int32_t(std::fmod(std::trunc(angle), 360.0)); }

// What a multiple of 90 does: -1 nothing (a plain copy), else the turn.
int32_t TurnOfMultiple(double angle)
{
    switch (QuarterDegrees(angle)) {
    case 90:
    case -270: return tnCounterClockwise;
    case 270:
    case -90: return tnClockwise;
    case 180:
    case -180: return tnHalf;
    default: return -1;
    }
}

// The general nearest-neighbour rotation into target, already allocated at its size. Every
// target pixel is written once: the source pixel it maps to, or the background.
void RotateNearestInto(TQXBitmap& source, TQXBitmap& target, double background, plat::TObject* sender,
                       const TQXProgressEvent& onProgress, double angle)
{
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    const int32_t nw = target.GetWidth(), nh = target.GetHeight();
    const TQXPixelFormat format = source.GetPixelFormat();
    const int32_t bpp = BytesPerPixel(format);
    uint8_t fill[8];
    BackgroundPixel(format, background, fill);
    const double a = angle * std::numbers::pi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double tx = (nw - 1) / 2.0, ty = (nh - 1) / 2.0;
    std::vector<int64_t> mx(static_cast<size_t>(nw)), my(static_cast<size_t>(nw));
    for (int32_t i = 0; i < nw; ++i) {
        mx[size_t(i)] = plat::Round((i - tx) * ca + cx);
        my[size_t(i)] = plat::Round((i - tx) * sa + cy);
    }
    TRowSet s(source, qxAccessRead);
    if (!s.Ok()) return;
    TProgress progress(sender, onProgress);
    const size_t used = UsedRowBytes(target);
    const uint8_t saved = target.Access();
    target.SetAccess(qxAccessWrite);
    for (int32_t j = 0; j < nh; ++j) {
        const int64_t rs = plat::Round((j - ty) * sa);
        const int64_t rc = plat::Round((j - ty) * ca);
        uint8_t* row = target.GetScanline(j);
        if (row == nullptr) break;
        if (bpp == 0) {
            std::memset(row, 0, used);
            for (int32_t i = 0; i < nw; ++i) {
                const int64_t sx = mx[size_t(i)] - rs, sy = my[size_t(i)] + rc;
                if (sx >= 0 && sx < width && sy >= 0 && sy < height && GetPackedBit(s[int32_t(sy)], int32_t(sx)))
                    row[i >> 3] |= uint8_t(0x80 >> (i & 7));
            }
        } else {
            uint8_t* d = row;
            for (int32_t i = 0; i < nw; ++i, d += bpp) {
                const int64_t sx = mx[size_t(i)] - rs, sy = my[size_t(i)] + rc;
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    std::memcpy(d, s[int32_t(sy)] + size_t(sx) * size_t(bpp), size_t(bpp));
                else
                    std::memcpy(d, fill, size_t(bpp));
            }
        }
        progress.Report(double(j) * 100.0 / nh);
    }
    target.ReleaseFileRows();
    target.SetAccess(saved);
}

// Turned size of the nearest-neighbour rotation.
void NearestSize(int32_t width, int32_t height, double angle, int32_t& nw, int32_t& nh)
{
    const double a = angle * std::numbers::pi / 180.0;
    nw = RoundSize(std::fabs(std::sin(a) * height) + std::fabs(std::cos(a) * width));
    nh = RoundSize(std::fabs(std::cos(a) * height) + std::fabs(std::sin(a) * width));
}

// ---- Shear rotation ----

// prev and cur weighed by w and 4096 - w in 12-bit fixed point, rounded half to even, clamped.
inline uint8_t Blend(int32_t prev, int32_t cur, int32_t w)
{
    const int64_t n = int64_t(prev) * w + int64_t(cur) * (4096 - w) + 2048;
    int64_t q = n >> 12;  // floor
    const int64_t r = n - (q << 12);
    if (r > 2048 || (r == 2048 && (q & 1) != 0)) ++q;
    return uint8_t(std::clamp<int64_t>(q, 0, 255));
}

template <int C>
inline void BlendPixel(uint8_t* d, const uint8_t* prev, const uint8_t* cur, int32_t w)
{
    for (int c = 0; c < C; ++c) d[c] = Blend(prev[c], cur[c], w);
}

template <int C>
void FillPixels(uint8_t* d, const uint8_t* pixel, size_t count)
{
    if (C == 1) {
        std::memset(d, pixel[0], count);
        return;
    }
    for (size_t i = 0; i < count; ++i, d += C) std::memcpy(d, pixel, C);
}

template <int C>
void ShearRotate(TQXBitmap& bitmap, bool antiAlias, const uint8_t* bg, plat::TObject* sender,
                 const TQXProgressEvent& onProgress, double angle)
{
    // Thousandths of a degree: an angle too large to count in them turns nothing.
    if (angle == 0 || !std::isfinite(angle * 1000.0) || !Usable(bitmap)) return;
    double c = std::fmod(std::trunc(angle * 1000.0), 360000.0) / 1000.0;
    // Quarter turns bring the rest into -45..45: counter-clockwise ones while above 45,
    // clockwise ones while below -45.
    int32_t quarters = 0;
    while (c > 45) {
        c -= 90;
        ++quarters;
    }
    while (c < -45) {
        c += 90;
        --quarters;
    }
    quarters = ((quarters % 4) + 4) % 4;
    std::unique_ptr<TQXBitmap> turned;
    TQXBitmap* wk = &bitmap;
    if (quarters != 0) {
        const TTurn turn = quarters == 1 ? tnCounterClockwise : quarters == 2 ? tnHalf : tnClockwise;
        if (c == 0) {
            TurnInPlace(bitmap, turn);
            return;
        }
        turned = NewWorkLike(bitmap);
        if (!TurnInto(bitmap, *turned, turn)) return;
        wk = turned.get();
    }
    if (c == 0) return;

    const double theta = c * std::numbers::pi / 180.0;
    const int64_t w = wk->GetWidth(), h = wk->GetHeight();
    const double tn = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    const double sn = std::fabs(std::sin(theta));
    const int64_t w1 = plat::Round(h * tn + w + 1);
    const int64_t oy = plat::Round((w1 - w) * sn);
    const int64_t h2 = plat::Round(sn * w1 + h + 1);
    const int64_t ox = plat::Round(tn * (h2 - h - oy));
    const int64_t h3 = plat::Round(double(h2 - 2 * oy));
    const int64_t w3 = plat::Round(tn * h3 + w1 + 1 - 2 * ox);
    if (w1 < 1 || h2 < 1 || w3 < 1 || h3 < 1 || w3 > INT32_MAX || h3 > INT32_MAX) return;
    const uint64_t sizeA = uint64_t(w1) * uint64_t(h) * C;
    const uint64_t sizeB = uint64_t(w1) * uint64_t(h2) * C;
    if (!IsPlausibleBlockSize(int64_t(sizeA)) || !IsPlausibleBlockSize(int64_t(sizeB))) return;
    std::unique_ptr<uint8_t[]> bufA(new (std::nothrow) uint8_t[sizeA]);
    std::unique_ptr<uint8_t[]> bufB(new (std::nothrow) uint8_t[sizeB]);
    if (!bufA || !bufB) return;
    std::unique_ptr<TQXBitmap> out = NewWorkLike(bitmap);
    if (!out->Allocate(int32_t(w3), int32_t(h3), bitmap.GetPixelFormat())) return;
    if (bitmap.GetPixelFormat() == qx8p) bitmap.CopyPaletteTo(out.get());

    const double step = 100.0 / double(h + w1 + h3);
    TProgress progress(sender, onProgress);
    const size_t rowA = size_t(w1) * C;

    // Shear 1: rows of the work image into A, shifted right by the skew.
    {
        const uint8_t savedAccess = wk->Access();
        wk->SetAccess(qxAccessRead);
        for (int64_t y = 0; y < h; ++y) {
            uint8_t* a = bufA.get() + size_t(y) * rowA;
            FillPixels<C>(a, bg, size_t(w1));
            const uint8_t* src = wk->GetScanline(int32_t(y));
            if (src == nullptr) break;
            const double skew = double(theta > 0 ? y : h - y) * tn;
            const int64_t off = plat::Round(skew);
            const int32_t wt = int32_t(std::trunc((skew - double(off)) * 4096.0));
            const uint8_t* prev = bg;
            for (int64_t x = 0; x < w; ++x) {
                const int64_t pos = off + x;
                const uint8_t* cur = src + size_t(x) * C;
                if (pos >= 0 && pos < w1) {
                    if (antiAlias)
                        BlendPixel<C>(a + size_t(pos) * C, prev, cur, wt);
                    else
                        std::memcpy(a + size_t(pos) * C, cur, C);
                }
                prev = cur;
            }
            if (antiAlias && wt > 0 && off + w >= 0 && off + w < w1) BlendPixel<C>(a + size_t(off + w) * C, prev, bg, wt);
            progress.Report(double(y) * step);
        }
        wk->ReleaseFileRows();
        wk->SetAccess(savedAccess);
    }

    // Shear 2: columns of A into B, shifted down by the skew. Walked a row of A at a time with
    // each column's state kept apart, which places the pixels as a column walk does.
    {
        for (int64_t y = 0; y < h2; ++y) FillPixels<C>(bufB.get() + size_t(y) * rowA, bg, size_t(w1));
        std::vector<int64_t> off(static_cast<size_t>(w1));
        std::vector<int32_t> wt(static_cast<size_t>(w1));
        std::vector<const uint8_t*> prev(size_t(w1), bg);
        for (int64_t x = 0; x < w1; ++x) {
            const double skew = double(theta > 0 ? w1 - x : x) * sn;
            const int64_t o = plat::Round(skew);
            wt[size_t(x)] = int32_t(plat::Round((skew - double(o)) * 4096.0));
            off[size_t(x)] = o - oy;
        }
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* a = bufA.get() + size_t(y) * rowA;
            for (int64_t x = 0; x < w1; ++x) {
                const int64_t pos = off[size_t(x)] + y;
                if (pos < 0 || pos >= h2) continue;
                const uint8_t* cur = a + size_t(x) * C;
                uint8_t* d = bufB.get() + size_t(pos) * rowA + size_t(x) * C;
                if (antiAlias)
                    BlendPixel<C>(d, prev[size_t(x)], cur, wt[size_t(x)]);
                else
                    std::memcpy(d, cur, C);
                prev[size_t(x)] = cur;
            }
        }
        if (antiAlias) {
            for (int64_t x = 0; x < w1; ++x) {
                const int64_t pos = off[size_t(x)] + h;
                if (wt[size_t(x)] > 0 && pos >= 0 && pos < h2)
                    BlendPixel<C>(bufB.get() + size_t(pos) * rowA + size_t(x) * C, prev[size_t(x)], bg, wt[size_t(x)]);
            }
        }
        progress.Report(double(h + w1 - 1) * step);
    }

    // Shear 3: rows of B into the image, shifted right by the skew.
    {
        const uint8_t savedAccess = out->Access();
        out->SetAccess(qxAccessWrite);
        for (int64_t y = 0; y < h3; ++y) {
            uint8_t* d = out->GetScanline(int32_t(y));
            if (d == nullptr) break;
            FillPixels<C>(d, bg, size_t(w3));
            if (y < h2) {
                const uint8_t* b = bufB.get() + size_t(y) * rowA;
                const double skew = double(theta > 0 ? y : h3 - y) * tn;
                int64_t off = plat::Round(skew);
                const int32_t wt = int32_t(plat::Round((skew - double(off)) * 4096.0));
                off -= ox;
                const uint8_t* prev = bg;
                for (int64_t x = 0; x < w1; ++x) {
                    const int64_t pos = off + x;
                    const uint8_t* cur = b + size_t(x) * C;
                    if (pos < 0 || pos >= w3) continue;
                    if (antiAlias)
                        BlendPixel<C>(d + size_t(pos) * C, prev, cur, wt);
                    else
                        std::memcpy(d + size_t(pos) * C, cur, C);
                    prev = cur;
                }
                if (antiAlias && wt > 0 && off + w1 >= 0 && off + w1 < w3)
                    BlendPixel<C>(d + size_t(off + w1) * C, prev, bg, wt);
            }
            progress.Report(double(h + w1 + y) * step);
        }
        out->ReleaseFileRows();
        out->SetAccess(savedAccess);
    }
    turned.reset();
    TakeOver(bitmap, *out);
}

// ---- Nearest rotation on a truncated grid (1-bit images and their alpha channels) ----

void GridRotate(TQXBitmap& bitmap, bool setBits, uint8_t backgroundValue, plat::TObject* sender,
                const TQXProgressEvent& onProgress, double angle)
{
    if (!std::isfinite(angle) || !Usable(bitmap)) return;
    if (angle == 90) return TurnInPlace(bitmap, tnCounterClockwise);
    if (angle == -90 || angle == 270) return TurnInPlace(bitmap, tnClockwise);
    if (angle == 180 || angle == -180) return TurnInPlace(bitmap, tnHalf);
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const bool bits = bitmap.GetPixelFormat() == qx1g;
    const double a = -angle / 57.295779513082320877;
    const double c = std::trunc(std::cos(a) * 10000) / 10000;
    const double s = std::trunc(std::sin(a) * 10000) / 10000;
    const int32_t nw = ToSize(std::trunc(std::fabs(width * c) + std::fabs(height * s)));
    const int32_t nh = ToSize(std::trunc(std::fabs(s * -width) + std::fabs(c * height)));
    if (nw < 1 || nh < 1) return;  // a sliver that truncates to nothing: the image stays
    std::unique_ptr<TQXBitmap> work = NewWorkLike(bitmap);
    if (!work->Allocate(nw, nh, bitmap.GetPixelFormat())) return;
    if (bitmap.GetPixelFormat() == qx8p) bitmap.CopyPaletteTo(work.get());
    const double hw = nw / 2.0 - 0.5, hh = nh / 2.0 - 0.5;
    std::vector<int64_t> dx(static_cast<size_t>(nw)), dy(static_cast<size_t>(nw));
    for (int32_t j = 0; j < nw; ++j) {
        dx[size_t(j)] = int64_t(std::trunc(c * (j - hw)));
        dy[size_t(j)] = int64_t(std::trunc(s * (0 - (j - hw))));
    }
    TRowSet src(bitmap, qxAccessRead);
    if (!src.Ok()) return;
    TProgress progress(sender, onProgress);
    const size_t used = UsedRowBytes(*work);
    const uint8_t saved = work->Access();
    work->SetAccess(qxAccessWrite);
    for (int32_t i = 0; i < nh; ++i) {
        const double t = i - hh;
        const int64_t u = int64_t(std::trunc((width / 2.0 - 0.5) + s * t));
        const int64_t v = int64_t(std::trunc((height / 2.0 - 0.5) + c * t));
        uint8_t* row = work->GetScanline(i);
        if (row == nullptr) break;
        if (bits) {
            std::memset(row, 0, used);
            for (int32_t j = 0; j < nw; ++j) {
                const int64_t x = u + dx[size_t(j)], y = v + dy[size_t(j)];
                const bool inside = x >= 0 && x < width && y >= 0 && y < height;
                if (inside ? GetPackedBit(src[int32_t(y)], int32_t(x)) : setBits) row[j >> 3] |= uint8_t(0x80 >> (j & 7));
            }
            progress.Report(double(i) * 100.0 / nh);
        } else {
            for (int32_t j = 0; j < nw; ++j) {
                const int64_t x = u + dx[size_t(j)], y = v + dy[size_t(j)];
                row[j] = x >= 0 && x < width && y >= 0 && y < height ? src[int32_t(y)][x] : backgroundValue;
            }
        }
    }
    work->ReleaseFileRows();
    work->SetAccess(saved);
    TakeOver(bitmap, *work);
}

// ---- Resampling rotation ----

// Bicubic weights of the four taps -1..2 for a fraction t.
inline void CubicWeights(double t, double w[4])
{
    w[0] = -t * (1 - t) * (1 - t);
    w[1] = 1 - 2 * t * t + t * t * t;
    w[2] = t * (1 + t - t * t);
    w[3] = t * t * (t - 1);
}

// The image is read as if a background border of 3 pixels surrounded it (the border the
// resampling needs to blend the edges), and the 3-pixel margin of the turned result is cut off
// again, so only the kept part of the target is computed.
template <int C>
void ResampleRotate(TQXBitmap& bitmap, const uint8_t* bg, uint8_t quality, TQXPixelFormat outFormat,
                    plat::TObject* sender, const TQXProgressEvent& onProgress, double angle)
{
    if (!std::isfinite(angle) || !Usable(bitmap)) return;
    const int32_t w0 = bitmap.GetWidth(), h0 = bitmap.GetHeight();
    const double width = double(w0) + 6, height = double(h0) + 6;
    const double a = angle * std::numbers::pi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const int32_t nw = RoundSize(std::fabs(sa * (height - 1)) + std::fabs(ca * (width - 1)));
    const int32_t nh = RoundSize(std::fabs(ca * (height - 1)) + std::fabs(sa * (width - 1)));
    const int32_t fw = nw - 6, fh = nh - 6;
    if (fw < 1 || fh < 1) return;
    std::unique_ptr<TQXBitmap> out = NewWorkLike(bitmap);
    if (!out->Allocate(fw, fh, outFormat)) return;
    if (outFormat == qx8p) bitmap.CopyPaletteTo(out.get());
    TRowSet src(bitmap, qxAccessRead);
    if (!src.Ok()) return;

    const double cx = (width - 1) / 2, cy = (height - 1) / 2;
    const double tx = (nw - 1) / 2.0, ty = (nh - 1) / 2.0;
    std::vector<double> ax(static_cast<size_t>(fw)), ay(static_cast<size_t>(fw));
    for (int32_t i = 0; i < fw; ++i) {
        ax[size_t(i)] = (i + 3 - tx) * ca + cx;
        ay[size_t(i)] = (i + 3 - tx) * sa + cy;
    }
    // Pixel (x, y) of the bordered image, or the background outside it.
    auto pixel = [&](int64_t x, int64_t y) -> const uint8_t* {
        x -= 3;
        y -= 3;
        if (x < 0 || y < 0 || x >= w0 || y >= h0) return bg;
        return src[int32_t(y)] + size_t(x) * C;
    };
    const bool bicubic = quality >= 2;
    TProgress progress(sender, onProgress);
    const uint8_t saved = out->Access();
    out->SetAccess(qxAccessWrite);
    for (int32_t jj = 0; jj < fh; ++jj) {
        const double dj = jj + 3 - ty;
        uint8_t* d = out->GetScanline(jj);
        if (d == nullptr) break;
        for (int32_t i = 0; i < fw; ++i, d += C) {
            const double sx = ax[size_t(i)] - dj * sa;
            const double sy = ay[size_t(i)] + dj * ca;
            const int64_t x0 = int64_t(std::trunc(sx)), y0 = int64_t(std::trunc(sy));
            if (!bicubic) {
                const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
                const uint8_t* p00 = pixel(x0, y0);
                const uint8_t* p10 = pixel(x0 + 1, y0);
                const uint8_t* p01 = pixel(x0, y0 + 1);
                const uint8_t* p11 = pixel(x0 + 1, y0 + 1);
                for (int c = 0; c < C; ++c) {
                    const double top = p00[c] + (p10[c] - p00[c]) * fx;
                    const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
                    d[c] = ClampToByte(int32_t(std::trunc(top + (bottom - top) * fy)));
                }
            } else {
                double wx[4], wy[4];
                CubicWeights(sx - double(x0), wx);
                CubicWeights(sy - double(y0), wy);
                double sum[C] = {};
                for (int m = 0; m < 4; ++m) {
                    double rowSum[C] = {};
                    for (int n = 0; n < 4; ++n) {
                        const uint8_t* p = pixel(x0 - 1 + n, y0 - 1 + m);
                        for (int c = 0; c < C; ++c) rowSum[c] += wx[n] * p[c];
                    }
                    for (int c = 0; c < C; ++c) sum[c] += wy[m] * rowSum[c];
                }
                for (int c = 0; c < C; ++c) {
                    const double v = std::fabs(std::trunc(sum[c]));
                    d[c] = uint8_t(std::min(v, 255.0));
                }
            }
        }
        progress.Report(double(jj + 3) * 100.0 / nh);
    }
    out->ReleaseFileRows();
    out->SetAccess(saved);
    TakeOver(bitmap, *out);
}

}  // namespace

// ---- Public routines ----

void FlipBitmap(TQXBitmap& bitmap, int32_t direction)
{
    if (!Usable(bitmap)) return;
    if (direction == 0)
        MirrorRowsInPlace(bitmap);
    else
        ExchangeRowsInPlace(bitmap, false);
    if (TQXBitmap* alpha = bitmap.AlphaChannel()) FlipBitmap(*alpha, direction);
}

bool IsMultipleOf90(double angle)
{
    return std::isfinite(angle) && std::trunc(angle) == angle && std::fmod(angle, 90.0) == 0;
}

void TurnQuarterCW24(TQXBitmap& source, TQXBitmap& target) { TurnInto(source, target, tnClockwise); }
void TurnQuarterCCW24(TQXBitmap& source, TQXBitmap& target) { TurnInto(source, target, tnCounterClockwise); }
void TurnQuarterCW8(TQXBitmap& source, TQXBitmap& target) { TurnInto(source, target, tnClockwise); }
void TurnQuarterCCW8(TQXBitmap& source, TQXBitmap& target) { TurnInto(source, target, tnCounterClockwise); }

void RotateToBitmap(TQXBitmap& source, TQXBitmap& target, double background, plat::TObject* sender,
                    const TQXProgressEvent& onProgress, double angle)
{
    if (&source == &target || !std::isfinite(angle) || !Usable(source)) return;
    if (IsMultipleOf90(angle)) {
        const int32_t turn = TurnOfMultiple(angle);
        if (turn < 0)
            target.Assign(&source);
        else
            TurnInto(source, target, TTurn(turn));
        return;
    }
    int32_t nw, nh;
    NearestSize(source.GetWidth(), source.GetHeight(), angle, nw, nh);
    if (!target.Allocate(nw, nh, source.GetPixelFormat())) return;
    if (source.GetPixelFormat() == qx8p) source.CopyPaletteTo(&target);
    RotateNearestInto(source, target, background, sender, onProgress, angle);
}

void RotateNearestInPlace(TQXBitmap& bitmap, double background, plat::TObject* sender,
                          const TQXProgressEvent& onProgress, double angle)
{
    if (!std::isfinite(angle) || !Usable(bitmap)) return;
    if (IsMultipleOf90(angle)) {
        const int32_t turn = TurnOfMultiple(angle);
        if (turn >= 0) TurnInPlace(bitmap, TTurn(turn));
        return;
    }
    int32_t nw, nh;
    NearestSize(bitmap.GetWidth(), bitmap.GetHeight(), angle, nw, nh);
    std::unique_ptr<TQXBitmap> work = NewWorkLike(bitmap);
    if (!work->Allocate(nw, nh, bitmap.GetPixelFormat())) return;
    if (bitmap.GetPixelFormat() == qx8p) bitmap.CopyPaletteTo(work.get());
    RotateNearestInto(bitmap, *work, background, sender, onProgress, angle);
    TakeOver(bitmap, *work);
}

void RotateShear(TQXBitmap& bitmap, bool antiAlias, plat::TObject* sender, const TQXProgressEvent& onProgress,
                 uint32_t backgroundRGB, double angle)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (format == qx1g) {
        const bool set = (backgroundRGB & 0xFF) != 0 && (backgroundRGB & 0xFF00) != 0 && (backgroundRGB & 0xFF0000) != 0;
        Rotate1Bit(bitmap, set, sender, onProgress, angle);
        return;
    }
    if (format != qx24RGB) return;
    const uint8_t bg[3] = {uint8_t(backgroundRGB), uint8_t(backgroundRGB >> 8), uint8_t(backgroundRGB >> 16)};
    ShearRotate<3>(bitmap, antiAlias, bg, sender, onProgress, angle);
}

void RotateShear8(TQXBitmap& bitmap, bool antiAlias, uint8_t backgroundValue, plat::TObject* sender,
                  const TQXProgressEvent& onProgress, double angle)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (format != qx8g && format != qx8p) return;
    ShearRotate<1>(bitmap, antiAlias, &backgroundValue, sender, onProgress, angle);
}

void Rotate1Bit(TQXBitmap& bitmap, bool setBackground, plat::TObject* sender, const TQXProgressEvent& onProgress,
                double angle)
{
    if (bitmap.GetPixelFormat() != qx1g) return;
    GridRotate(bitmap, setBackground, 0, sender, onProgress, angle);
}

void Rotate8Nearest(TQXBitmap& bitmap, uint8_t backgroundValue, double angle)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (format != qx8g && format != qx8p) return;
    GridRotate(bitmap, false, backgroundValue, nullptr, nullptr, angle);
}

void RotateHQ24(TQXBitmap& bitmap, plat::TColor background, uint8_t quality, plat::TObject* sender,
                const TQXProgressEvent& onProgress, double angle)
{
    if (bitmap.GetPixelFormat() != qx24RGB) return;
    const TQXRGB rgb = TColorToRGB(background);
    const uint8_t bg[3] = {rgb.b, rgb.g, rgb.r};
    ResampleRotate<3>(bitmap, bg, quality, qx24RGB, sender, onProgress, angle);
}

void RotateHQ8(TQXBitmap& bitmap, uint8_t backgroundValue, uint8_t quality, double angle)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (format != qx8g && format != qx8p) return;
    ResampleRotate<1>(bitmap, &backgroundValue, quality, format, nullptr, nullptr, angle);
}

}  // namespace imaging
