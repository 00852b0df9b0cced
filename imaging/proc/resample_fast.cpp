// The resamplers without kernels: fast linear interpolation in 17-bit fixed point (box averages
// when shrinking), the box average of a 1-bit rectangle into grey, and the projection to 1 bit
// that keeps every black (or white) line however far the image shrinks.
#include "imaging/proc/resample.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxdibbitmap.h"
#include "imaging/proc/proc_routines.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace imaging {

namespace {

// Fractions are kept in 17 bits, so kFracOne is 2^17 and a step fraction F runs from 0 to 131071.
constexpr int32_t kFracBits = 17;
constexpr double kFracOne = 131072.0;

// Where target column (or row) x reads: the source pixel x0, the fraction f of the way to the
// next one, and the last source pixel x1 of its box when shrinking.
struct TLinearStep {
    // The first source pixel read: the truncated source position, at most source - 1.
    int32_t X0;
    // The fractional part of the source position times 2^17; it is read only when enlarging.
    int32_t F;
    // The last source pixel of the box when shrinking; it is never below X0 and never past source
    // - 1.
    int32_t X1;
};

// ratio is target over source, so x / ratio maps a target index to a source position. Example:
// source 10, target 4, ratio 0.4. Target 1 sits at 2.5, giving X0 = 2, F = 65536 and X1 = 5.
// Target 3 gives X0 = 7 and X1 = 7. Neighbouring boxes share their end pixel.
std::vector<TLinearStep> LinearSteps(int32_t source, int32_t target, double ratio)
{
    std::vector<TLinearStep> steps(static_cast<size_t>(target));
    for (int32_t x = 0; x < target; ++x) {
        const double p = x / ratio;
        const int32_t x0 = std::min(int32_t(p), source - 1);
        const int32_t f = int32_t((p - int32_t(p)) * kFracOne);
        // A box ends at the start position of the next target pixel. The last target pixel reuses
        // its own start, so its box is X0 alone. The 1e-10 keeps a quotient a hair below a whole
        // number from truncating one pixel short.
        int32_t x1 = int32_t(std::min(x + 1, target - 1) / ratio + 1e-10);
        x1 = std::clamp(x1, x0, source - 1);
        steps[size_t(x)] = {x0, f, x1};
    }
    return steps;
}

// a + (b - a)·f / 2^17, rounded toward minus infinity.
inline uint8_t Lerp(int32_t a, int32_t b, int32_t f)
{
    // With a and b bytes and f below 2^17, the product stays well within 32 bits. Since f < 1, the
    // result lies between a and b. Example: a = 100, b = 200, f = 65536 gives 150.
    return uint8_t(a + (((b - a) * f) >> kFracBits));
}

// Sends a percentage only when it differs from the last one sent. Each caller starts last at -1,
// so the first report always fires.
void Report(plat::TObject* sender, const TQXProgressEvent& onProgress, int32_t per, int32_t& last)
{
    if (!onProgress) return;
    if (per > 100) per = 100;
    if (per == last) return;
    last = per;
    onProgress(sender, per);
}

// Fast linear resampling of n-byte pixels (one 8-bit sample each).
template <int N>
bool FastLinear(TQXBitmap& source, TQXBitmap& target, plat::TObject* sender, const TQXProgressEvent& onProgress)
{
    if (source.IsEmpty() || target.IsEmpty()) return false;
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    const double xs = double(tw) / sw, ys = double(th) / sh;
    // Equal sizes skip both passes and copy the source whole.
    if (xs == 1 && ys == 1) {
        target.Assign(&source);
        return !target.IsEmpty();
    }
    std::vector<TLinearStep> columns;
    std::vector<int32_t> sums;
    TQXWorkBitmap intermediate;
    // Only the step table and the sum buffer are guarded here; the intermediate bitmap reports
    // failure through Allocate instead.
    try {
        columns = LinearSteps(sw, tw, xs);
        sums.resize(size_t(tw) * N);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Holds the horizontal pass: target width by source height, N bytes a pixel.
    if (!intermediate.Allocate(tw, sh, 8 * N)) return false;
    // Progress spreads over the sh rows of the first pass and the th rows of the second. The extra
    // 0.5 keeps the last value, factor·(sh + th - 1), below 100.
    const double factor = 100.0 / (sh + th + 0.5);
    int32_t last = -1;
    {
        // The read scope on the source ends with this block, before the target's write scope opens
        // below.
        TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
        for (int32_t y = 0; y < sh; ++y) {
            const uint8_t* src = source.GetScanline(y);
            uint8_t* dst = intermediate.GetScanline(y);
            for (int32_t x = 0; x < tw; ++x, dst += N) {
                const TLinearStep& s = columns[size_t(x)];
                // A wider target interpolates between X0 and its right neighbour, the neighbour
                // held to the last column. Otherwise (narrower, or the same width) the pass
                // averages the box X0..X1.
                if (xs > 1) {
                    const uint8_t* a = src + size_t(s.X0) * N;
                    const uint8_t* b = src + size_t(std::min(s.X0 + 1, sw - 1)) * N;
                    for (int c = 0; c < N; ++c) dst[c] = Lerp(a[c], b[c], s.F);
                } else {
                    int32_t sum[N] = {};
                    for (int32_t i = s.X0; i <= s.X1; ++i)
                        for (int c = 0; c < N; ++c) sum[c] += src[size_t(i) * N + c];
                    const int32_t count = s.X1 - s.X0 + 1;
                    // Integer division truncates the average: samples 10, 11 and 11 give 10.
                    for (int c = 0; c < N; ++c) dst[c] = uint8_t(sum[c] / count);
                }
            }
            Report(sender, onProgress, int32_t(factor * y), last);
        }
    }
    // The second pass reads only the intermediate bitmap.
    TQXBitmap::TAccessScope writeOnly(target, qxAccessWrite);
    const int32_t samples = tw * N;
    for (int32_t y = 0; y < th; ++y) {
        uint8_t* dst = target.GetScanline(y);
        // Rows follow the same rule as columns. A taller target interpolates between rows y0 and
        // y0 + 1; otherwise the pass averages rows y0..y1, found as in LinearSteps but without the
        // 1e-10 margin.
        if (ys > 1) {
            const double p = y / ys;
            const int32_t y0 = std::min(int32_t(p), sh - 1);
            const int32_t f = int32_t((p - int32_t(p)) * kFracOne);
            const uint8_t* a = intermediate.GetScanline(y0);
            const uint8_t* b = intermediate.GetScanline(std::min(y0 + 1, sh - 1));
            for (int32_t x = 0; x < samples; ++x) dst[x] = Lerp(a[x], b[x], f);
        } else {
            const int32_t y0 = std::min(int32_t(y / ys), sh - 1);
            const int32_t y1 = std::clamp(int32_t(std::min(y + 1, th - 1) / ys), y0, sh - 1);
            // sums holds one running total per sample of the target row, cleared for each output
            // row.
            std::fill(sums.begin(), sums.end(), 0);
            for (int32_t r = y0; r <= y1; ++r) {
                const uint8_t* src = intermediate.GetScanline(r);
                for (int32_t x = 0; x < samples; ++x) sums[size_t(x)] += src[x];
            }
            const int32_t count = y1 - y0 + 1;
            for (int32_t x = 0; x < samples; ++x) dst[x] = uint8_t(sums[size_t(x)] / count);
        }
        // Offset by sh so that the second pass continues where the first stopped.
        Report(sender, onProgress, int32_t(factor * (sh + y)), last);
    }
    return true;
}

// Keeps a bit of the target row at its start value unless a source pixel of its box has the
// other colour. isHit tells whether pixel x of a source row has that colour.
template <typename THit>
bool Project(TQXBitmap& source, TQXBitmap& target, bool whiteOnBlack, plat::TObject* sender,
             const TQXProgressEvent& onProgress, THit isHit)
{
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    // A target in another format is reallocated as qx1g at its present size; if that fails, the
    // call ends.
    if (target.GetPixelFormat() != qx1g && !target.Allocate(tw, th, qx1g)) return false;
    std::vector<int32_t> columnEnd;
    std::vector<uint8_t> row;
    try {
        columnEnd.resize(size_t(tw));
        row.resize(size_t(target.GetRowLen()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const double fx = double(sw) / tw, g = double(sh) / th;
    // columnEnd[k] is the source column where the box of target column k ends. The box starts at
    // columnEnd[k - 1], so neighbours share a column. Example: source 100, target 10: column 3
    // reads x 20..30. Column 0 reads only x 0.
    for (int32_t k = 0; k < tw; ++k) columnEnd[size_t(k)] = std::min(int32_t(fx * k), sw - 1);
    TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
    TQXBitmap::TAccessScope writeOnly(target, qxAccessWrite);
    int32_t last = -1;
    for (int32_t j = 0; j < th; ++j) {
        // Rows use the same scheme with g: row j reads source rows trunc(g·(j - 1)) .. trunc(g·j),
        // and row 0 reads only source row 0.
        const int32_t top = j == 0 ? 0 : std::min(int32_t(g * (j - 1)), sh - 1);
        const int32_t bottom = j == 0 ? 0 : std::clamp(int32_t(g * j), top, sh - 1);
        // Every bit starts at the background: set (white) by default, clear (black) with
        // whiteOnBlack.
        std::memset(row.data(), whiteOnBlack ? 0x00 : 0xFF, row.size());
        for (int32_t r = top; r <= bottom; ++r) {
            const uint8_t* src = source.GetScanline(r);
            for (int32_t k = 0; k < tw; ++k) {
                // A bit already flipped by an earlier row of the box needs no further search.
                if (GetPackedBit(row.data(), k) != whiteOnBlack) {
                    const int32_t x0 = k == 0 ? 0 : columnEnd[size_t(k) - 1];
                    const int32_t x1 = k == 0 ? 0 : columnEnd[size_t(k)];
                    for (int32_t x = x0; x <= x1; ++x) {
                        if (isHit(src, x)) {
                            SetPackedBit(row.data(), k, whiteOnBlack);
                            break;
                        }
                    }
                }
            }
        }
        std::memcpy(target.GetScanline(j), row.data(), row.size());
        // Reports from 0 up to just under 100 as the rows go.
        Report(sender, onProgress, int32_t(100.0 / (th + 0.5) * j), last);
    }
    return true;
}

}  // namespace

bool ResampleFastLinear24(TQXBitmap& source, TQXBitmap& target, plat::TObject* sender,
                          const TQXProgressEvent& onProgress)
{
    // Both bitmaps must be qx24RGB; FastLinear makes the emptiness checks.
    if (source.GetPixelFormat() != qx24RGB || target.GetPixelFormat() != qx24RGB) return false;
    return FastLinear<3>(source, target, sender, onProgress);
}

bool ResampleFastLinearGray(TQXBitmap& source, TQXBitmap& target)
{
    // Only the bit count is checked, so any 8-bit format passes, alpha channels included.
    if (source.GetBitCount() != 8 || target.GetBitCount() != 8) return false;
    return FastLinear<1>(source, target, nullptr, {});
}

bool ResampleFastLinearBW(TQXBitmap& source, TQXBitmap& target)
{
    if (source.GetPixelFormat() != qx1g || source.IsEmpty() || target.IsEmpty()) return false;
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    const double xs = double(tw) / sw, ys = double(th) / sh;
    if (xs == 1 && ys == 1) {
        target.Assign(&source);
        return !target.IsEmpty();
    }
    // Shrinking on both axes averages the whole source into the target; that routine checks the
    // target format itself.
    if (xs < 1 && ys < 1) return ResampleBWRectToGray(source, 0, 0, sw - 1, sh - 1, target);
    // Every other case needs a qx24RGB target and interpolates on both axes, even along an axis
    // that shrinks.
    if (target.GetPixelFormat() != qx24RGB) return false;
    std::vector<TLinearStep> columns;
    try {
        columns = LinearSteps(sw, tw, xs);
    } catch (const std::bad_alloc&) {
        return false;
    }
    TQXWorkBitmap intermediate;
    if (!intermediate.Allocate(tw, sh, 8)) return false;
    {
        TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
        for (int32_t y = 0; y < sh; ++y) {
            const uint8_t* src = source.GetScanline(y);
            uint8_t* dst = intermediate.GetScanline(y);
            for (int32_t x = 0; x < tw; ++x) {
                const TLinearStep& s = columns[size_t(x)];
                // Bits become 0 or 255, so Lerp yields a grey between black and white.
                const int32_t a = GetPackedBit(src, s.X0) ? 255 : 0;
                const int32_t b = GetPackedBit(src, std::min(s.X0 + 1, sw - 1)) ? 255 : 0;
                dst[x] = Lerp(a, b, s.F);
            }
        }
    }
    TQXBitmap::TAccessScope writeOnly(target, qxAccessWrite);
    for (int32_t y = 0; y < th; ++y) {
        const double p = y / ys;
        const int32_t y0 = std::min(int32_t(p), sh - 1);
        const int32_t f = int32_t((p - int32_t(p)) * kFracOne);
        const uint8_t* a = intermediate.GetScanline(y0);
        const uint8_t* b = intermediate.GetScanline(std::min(y0 + 1, sh - 1));
        uint8_t* dst = target.GetScanline(y);
        for (int32_t x = 0; x < tw; ++x, dst += 3) dst[0] = dst[1] = dst[2] = Lerp(a[x], b[x], f);
    }
    return true;
}

bool ResampleBWRectToGray(TQXBitmap& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TQXBitmap& target)
{
    if (source.GetPixelFormat() != qx1g || source.IsEmpty() || target.IsEmpty()) return false;
    if (target.GetPixelFormat() != qx24RGB) return false;
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    // Boxes are read only inside the source, whatever rectangle was asked for.
    OrderRectCorners(x1, y1, x2, y2);
    x1 = std::clamp(x1, 0, sw - 1);
    x2 = std::clamp(x2, 0, sw - 1);
    y1 = std::clamp(y1, 0, sh - 1);
    y2 = std::clamp(y2, 0, sh - 1);
    // fx and fy are the rectangle's pixels per target pixel; hy is fy truncated.
    const double fx = double(x2 - x1 + 1) / tw, fy = double(y2 - y1 + 1) / th;
    const int32_t hy = int32_t(fy);
    std::vector<int32_t> left, right, setBits;
    try {
        left.resize(size_t(tw));
        right.resize(size_t(tw));
        setBits.resize(size_t(tw));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t j = 0; j < tw; ++j) {
        // Box j is centred on x1 + fx·j and is about fx wide. Example: x1 = 0, fx = 10: box 3
        // spans 25..35, and box 0 spans 0..5 after clamping. Clamping is to the source, so a box
        // may reach up to half a box outside the rectangle.
        left[size_t(j)] = std::clamp(x1 + int32_t(fx * j - fx / 2), 0, sw - 1);
        right[size_t(j)] = std::clamp(x1 + int32_t(fx / 2 + fx * j), left[size_t(j)], sw - 1);
    }
    TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
    TQXBitmap::TAccessScope writeOnly(target, qxAccessWrite);
    for (int32_t i = 0; i < th; ++i) {
        // top is centred like the columns, then shifted by y1. bottom adds half of the truncated
        // hy rather than half of fy. Example: fy = 2.5, i = 2: top = trunc(3.75) = 3 and bottom =
        // trunc(1 + 5) = 6, before y1 is added.
        const int32_t top = std::clamp(std::clamp(int32_t(fy * i - fy / 2), 0, sh - 1) + y1, 0, sh - 1);
        const int32_t bottom = std::clamp(std::clamp(int32_t(hy / 2.0 + fy * i), 0, sh - 1) + y1, top, sh - 1);
        std::fill(setBits.begin(), setBits.end(), 0);
        for (int32_t r = top; r <= bottom; ++r) {
            const uint8_t* src = source.GetScanline(r);
            for (int32_t j = 0; j < tw; ++j) {
                int32_t n = 0;
                for (int32_t x = left[size_t(j)]; x <= right[size_t(j)]; ++x) n += GetPackedBit(src, x);
                setBits[size_t(j)] += n;
            }
        }
        const int32_t rows = bottom - top + 1;
        uint8_t* dst = target.GetScanline(i);
        for (int32_t j = 0; j < tw; ++j, dst += 3) {
            // right >= left and bottom >= top, so each box holds at least one pixel and the
            // division is defined. The product is 64-bit so that 255 times the bit count cannot
            // overflow.
            const int64_t pixels = int64_t(right[size_t(j)] - left[size_t(j)] + 1) * rows;
            // Example: 30 set bits out of 120 pixels give 255·30 / 120 = 63.
            dst[0] = dst[1] = dst[2] = uint8_t(255 * int64_t(setBits[size_t(j)]) / pixels);
        }
    }
    return true;
}

bool ResampleProjectRGB(TQXBitmap& source, TQXBitmap& target, bool whiteOnBlack, plat::TObject* sender,
                        const TQXProgressEvent& onProgress)
{
    if (source.GetPixelFormat() != qx24RGB || source.IsEmpty() || target.IsEmpty()) return false;
    if (whiteOnBlack) {
        return Project(source, target, true, sender, onProgress, [](const uint8_t* row, int32_t x) {
            const uint8_t* p = row + size_t(x) * 3;
            // A pixel counts as white only when all three bytes exceed 128. Below, it counts as
            // black only when all three are under 128, so a pixel with any byte at exactly 128
            // counts as neither.
            return p[0] > 128 && p[1] > 128 && p[2] > 128;
        });
    }
    return Project(source, target, false, sender, onProgress, [](const uint8_t* row, int32_t x) {
        const uint8_t* p = row + size_t(x) * 3;
        return p[0] < 128 && p[1] < 128 && p[2] < 128;
    });
}

bool ResampleProjectBits(TQXBitmap& source, TQXBitmap& target, bool whiteOnBlack, plat::TObject* sender,
                         const TQXProgressEvent& onProgress)
{
    if (source.GetPixelFormat() != qx1g || source.IsEmpty() || target.IsEmpty()) return false;
    if (whiteOnBlack) {
        // In qx1g a set bit is white: whiteOnBlack looks for set bits, and the default looks for
        // clear ones.
        return Project(source, target, true, sender, onProgress,
                       [](const uint8_t* row, int32_t x) { return GetPackedBit(row, x); });
    }
    return Project(source, target, false, sender, onProgress,
                   [](const uint8_t* row, int32_t x) { return !GetPackedBit(row, x); });
}

}  // namespace imaging
