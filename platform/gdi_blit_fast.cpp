// Raw-row SRCCOPY transfers between 24- and 32-bit DIBs: stretching in COLORONCOLOR (centre
// sample) and HALFTONE (box average) modes, and 1:1 copies between the two depths. They write
// exactly what the general path writes: a 32-bit pixel whose colour does not change keeps its
// fourth byte, one that changes gets 0 there; pixels mapping outside the source stay untouched.
#include "platform/gdi_blit_fast.h"
#include "platform/gdi_internal.h"
#include "platform/gdi_rows.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

namespace plat::gdi {

namespace {

std::atomic<bool> gFastBlits{true};

bool PlainRgbLayout(const DibBitmap& b)
{
    if (b.bitCount == 24) return true;
    if (b.bitCount != 32) return false;
    return b.masks[0] == 0 || (b.masks[0] == 0xFF0000 && b.masks[1] == 0xFF00 && b.masks[2] == 0xFF);
}

inline uint32_t LoadRgb(const uint8_t* p)
{
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Destination writers: one for each depth, so the inner loops carry no depth test.
struct Put24 {
    static constexpr int kBytes = 3;
    static void Put(uint8_t* p, uint32_t rgb)
    {
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
    }
};
struct Put32 {
    static constexpr int kBytes = 4;
    static void Put(uint8_t* p, uint32_t rgb)
    {
        uint32_t d;
        std::memcpy(&d, p, 4);
        if (((d ^ rgb) & 0xFFFFFF) != 0) std::memcpy(p, &rgb, 4);  // fourth byte becomes 0
    }
};

// One axis of the transfer: for each visible destination index, the source range [lo, hi)
// (absolute source pixels, already cut to the source); lo == hi when nothing of the source
// falls there.
struct AxisMap {
    std::vector<int32_t> lo, hi;
    bool single = true;  // every range holds at most one pixel
};

void BuildAxis(AxisMap& m, int first, int count, int64_t dLo, int64_t dLen, bool mirror, int64_t sLo, int64_t sLen,
               bool box, int32_t srcSize)
{
    m.lo.resize(static_cast<size_t>(count));
    m.hi.resize(static_cast<size_t>(count));
    m.single = true;
    for (int i = 0; i < count; ++i) {
        int64_t k = (first + i) - dLo;
        if (mirror) k = dLen - 1 - k;
        int64_t a, b;
        if (box) {
            a = k * sLen / dLen;
            b = std::max(a + 1, (k + 1) * sLen / dLen);
        } else {
            a = (2 * k + 1) * sLen / (2 * dLen);
            b = a + 1;
        }
        a = std::clamp<int64_t>(sLo + a, 0, srcSize);
        b = std::clamp<int64_t>(sLo + b, 0, srcSize);
        if (b < a) b = a;
        m.lo[static_cast<size_t>(i)] = static_cast<int32_t>(a);
        m.hi[static_cast<size_t>(i)] = static_cast<int32_t>(b);
        if (b - a > 1) m.single = false;
    }
}

template <class Dst>
void NearestSpan(uint8_t* drow, const uint8_t* srow, int sbpp, const AxisMap& cols, int i0, int i1, int x0)
{
    const int32_t* lo = cols.lo.data();
    const int32_t* hi = cols.hi.data();
    uint8_t* d = drow + static_cast<size_t>(x0 + i0) * Dst::kBytes;
    for (int i = i0; i < i1; ++i, d += Dst::kBytes)
        if (lo[i] < hi[i]) Dst::Put(d, LoadRgb(srow + static_cast<size_t>(lo[i]) * sbpp));
}

// x div n by a multiply, exact for every x below 256 n (a rounded box average of bytes): with
// m = ceil(2^48 / n) the error x (m - 2^48 / n) / 2^48 stays under 1 / n while n <= 2^20.
// Reciprocals are made on first use, for the few box sizes a transfer has.
class AverageDivider {
public:
    static constexpr uint32_t kMaxTable = 4096;
    explicit AverageDivider(uint32_t maxCount)
    {
        if (maxCount <= kMaxTable) FRecip.assign(static_cast<size_t>(maxCount) + 1, 0);
    }
    uint32_t operator()(uint32_t x, uint32_t n)
    {
        if (n >= FRecip.size()) return x / n;
        uint64_t& m = FRecip[n];
        if (m == 0) m = ((uint64_t{1} << 48) + n - 1) / n;
        return static_cast<uint32_t>((x * m) >> 48);
    }

private:
    std::vector<uint64_t> FRecip;
};

// Straight run of source pixels (1:1, not mirrored): the depth conversion of BitBlt.
template <class Dst>
void RunSpan(uint8_t* drow, const uint8_t* srow, int sbpp, int32_t sx, int count, int dx)
{
    const uint8_t* s = srow + static_cast<size_t>(sx) * sbpp;
    uint8_t* d = drow + static_cast<size_t>(dx) * Dst::kBytes;
    if constexpr (Dst::kBytes == 4) {
        if (sbpp == 3) return Merge24Into32(s, reinterpret_cast<uint32_t*>(d), count);
    }
    int i = 0;
    // Four bytes at a time but for the last pixel, whose fourth byte may lie past the row.
    for (; i + 1 < count; ++i, s += sbpp, d += Dst::kBytes) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        Dst::Put(d, v & 0xFFFFFFu);
    }
    for (; i < count; ++i, s += sbpp, d += Dst::kBytes) Dst::Put(d, LoadRgb(s));
}

}  // namespace

void SetFastBlits(bool on) { gFastBlits = on; }
bool FastBlitsEnabled() { return gFastBlits; }

bool FastStretch(HDC dest, const QRect& devRect, int64_t dxLo, int64_t dyLo, int64_t dw, int64_t dh, bool mirrorX,
                 bool mirrorY, const DibBitmap& src, int64_t sxLo, int64_t syLo, int64_t sw, int64_t sh)
{
    if (!gFastBlits) return false;
    DibBitmap* dst = DCBitmap(dest);
    if (dst == nullptr || !PlainRgbLayout(*dst) || !PlainRgbLayout(src)) return false;
    const int mode = dest->s.stretchMode;
    const bool shrinkX = sw > dw, shrinkY = sh > dh;
    // BLACKONWHITE and WHITEONBLACK combine the pixels of a shrink: the general path does that.
    if (mode != HALFTONE && mode != COLORONCOLOR && (shrinkX || shrinkY)) return false;
    const bool boxX = mode == HALFTONE && shrinkX, boxY = mode == HALFTONE && shrinkY;

    QRect tr = devRect.intersected(QRect(0, 0, dst->width, dst->height));
    if (dest->s.hasClip) tr = tr.intersected(dest->s.clip.boundingRect());
    if (tr.isEmpty()) return true;

    AxisMap cols, rows;
    BuildAxis(cols, tr.left(), tr.width(), dxLo, dw, mirrorX, sxLo, sw, boxX, src.width);
    BuildAxis(rows, tr.top(), tr.height(), dyLo, dh, mirrorY, syLo, sh, boxY, src.height);
    const int sbpp = src.bitCount / 8;
    // Within one bitmap (a squeeze) every pixel comes from the source as it was before the
    // transfer: the source rows it reads are set aside first, in a buffer kept for the next one.
    int32_t firstRow = INT32_MAX, endRow = 0;
    for (size_t r = 0; r < rows.lo.size(); ++r)
        if (rows.lo[r] < rows.hi[r]) {
            firstRow = std::min(firstRow, rows.lo[r]);
            endRow = std::max(endRow, rows.hi[r]);
        }
    if (firstRow >= endRow) return true;
    thread_local std::vector<uint8_t> aside;
    const size_t stride = static_cast<size_t>(src.stride);
    if (dst == &src) {
        aside.resize(stride * static_cast<size_t>(endRow - firstRow));
        for (int32_t y = firstRow; y < endRow; ++y)
            std::memcpy(aside.data() + stride * static_cast<size_t>(y - firstRow), src.Row(y), stride);
    }
    auto sourceRow = [&](int32_t y) -> const uint8_t* {
        return dst == &src ? aside.data() + stride * static_cast<size_t>(y - firstRow) : src.Row(y);
    };
    // 1:1 and not mirrored: whole runs of source pixels.
    const bool run = !mirrorX && dw == sw && cols.single;
    std::vector<uint32_t> sum;
    if (!cols.single || !rows.single) sum.resize(static_cast<size_t>(tr.width()) * 4);
    int32_t colsMax = 1, rowsMax = 1;
    for (size_t i = 0; i < cols.lo.size(); ++i) colsMax = std::max(colsMax, cols.hi[i] - cols.lo[i]);
    for (size_t i = 0; i < rows.lo.size(); ++i) rowsMax = std::max(rowsMax, rows.hi[i] - rows.lo[i]);
    AverageDivider divide(sum.empty() ? 0u
                                      : static_cast<uint32_t>(std::min<int64_t>(int64_t{colsMax} * rowsMax,
                                                                                AverageDivider::kMaxTable + 1)));

    auto span = [&](int y, int x0, int x1) {  // device row y, device columns [x0, x1)
        const size_t r = static_cast<size_t>(y - tr.top());
        const int32_t ra = rows.lo[r], rb = rows.hi[r];
        if (ra >= rb) return;
        uint8_t* drow = dst->Row(y);
        const int i0 = x0 - tr.left(), i1 = x1 - tr.left();
        if (sum.empty()) {
            const uint8_t* srow = sourceRow(ra);
            if (run) {
                // Columns outside the source are the ones with an empty range, at either end.
                int a = i0, b = i1;
                while (a < b && cols.lo[static_cast<size_t>(a)] >= cols.hi[static_cast<size_t>(a)]) ++a;
                while (b > a && cols.lo[static_cast<size_t>(b - 1)] >= cols.hi[static_cast<size_t>(b - 1)]) --b;
                if (a >= b) return;
                if (dst->bitCount == 24)
                    RunSpan<Put24>(drow, srow, sbpp, cols.lo[static_cast<size_t>(a)], b - a, tr.left() + a);
                else
                    RunSpan<Put32>(drow, srow, sbpp, cols.lo[static_cast<size_t>(a)], b - a, tr.left() + a);
            } else if (dst->bitCount == 24) {
                NearestSpan<Put24>(drow, srow, sbpp, cols, i0, i1, tr.left());
            } else {
                NearestSpan<Put32>(drow, srow, sbpp, cols, i0, i1, tr.left());
            }
            return;
        }
        // Box average over the source rows and columns of each pixel, rounded to nearest; sums
        // in 32 bits as the general path keeps them.
        uint32_t* s4 = sum.data();
        std::fill(s4 + static_cast<size_t>(i0) * 4, s4 + static_cast<size_t>(i1) * 4, 0u);
        const int32_t* lo = cols.lo.data();
        const int32_t* hi = cols.hi.data();
        for (int32_t sy = ra; sy < rb; ++sy) {
            const uint8_t* srow = sourceRow(sy);
            for (int i = i0; i < i1; ++i) {
                uint32_t* acc = s4 + static_cast<size_t>(i) * 4;
                const uint8_t* p = srow + static_cast<size_t>(lo[i]) * sbpp;
                for (int32_t c = lo[i]; c < hi[i]; ++c, p += sbpp) {
                    acc[0] += p[2];
                    acc[1] += p[1];
                    acc[2] += p[0];
                    acc[3]++;
                }
            }
        }
        const int dbpp = dst->bitCount / 8;
        uint8_t* d = drow + static_cast<size_t>(tr.left() + i0) * dbpp;
        for (int i = i0; i < i1; ++i, d += dbpp) {
            const uint32_t* acc = s4 + static_cast<size_t>(i) * 4;
            const uint32_t n = acc[3];
            if (n == 0) continue;
            const uint32_t v = (divide(acc[0] + n / 2, n) << 16) | (divide(acc[1] + n / 2, n) << 8) |
                               divide(acc[2] + n / 2, n);
            if (dbpp == 3) Put24::Put(d, v);
            else Put32::Put(d, v);
        }
    };

    if (!dest->s.hasClip) {
        for (int y = tr.top(); y <= tr.bottom(); ++y) span(y, tr.left(), tr.right() + 1);
        dst->Touched(tr);
    } else {
        QRect written;
        for (const QRect& c : dest->s.clip) {
            const QRect a = c.intersected(tr);
            if (a.isEmpty()) continue;
            for (int y = a.top(); y <= a.bottom(); ++y) span(y, a.left(), a.right() + 1);
            written |= a;
        }
        dst->Touched(written);
    }
    return true;
}

}  // namespace plat::gdi
