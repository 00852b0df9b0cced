// Area-weighted resampling (rfBilinear, rfBicubic). Each axis is cut at every source-pixel and
// every target-pixel boundary; each piece of the grid adds its area times a value sampled at the
// piece's end to its target pixel, whose sum is then divided by the area of a target pixel. On an
// axis where the target pixel is smaller than a source pixel the value is interpolated between
// source pixels; elsewhere it is the source pixel itself, which makes a plain area average.
#include "imaging/proc/resample.h"

#include "imaging/core/qxbitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace imaging {

namespace {

// One piece of an axis: its length, the fraction at its end past the source pixel it starts in,
// that source pixel, the target pixel it adds to, and whether it ends on a target boundary.
struct TAreaPiece {
    double Length;
    double Fraction;
    int32_t Source;
    int32_t Target;
    bool EndsTarget;
};

// The source + target pieces of an axis in order. A target boundary within 0.0001 past the next
// source boundary still comes first.
std::vector<TAreaPiece> AreaPieces(int32_t source, int32_t target, double ratio)
{
    std::vector<TAreaPiece> pieces;
    pieces.reserve(size_t(source) + size_t(target));
    double pos = 0;
    int32_t s = 0, t = 0;
    double nextT = ratio;
    for (int64_t n = 0; n < int64_t(source) + target; ++n) {
        const double nextS = s + 1;
        if (nextT <= nextS + 0.0001) {
            pieces.push_back({nextT - pos, nextT - s, s, t, true});
            pos = nextT;
            ++t;
            nextT = ratio * (t + 1);
        } else {
            pieces.push_back({nextS - pos, 1.0, s, t, false});
            pos = nextS;
            ++s;
        }
    }
    return pieces;
}

// Rows y - 1 .. y + 2 of the source, copied so that a file store may map its rows one at a time.
template <typename T>
class TRowCache {
public:
    TRowCache(TQXBitmap& source, int32_t samples) : FSource(source), FSamples(samples)
    {
        for (auto& b : FRows) b.resize(size_t(samples));
    }
    const T* Row(int32_t y)
    {
        y = std::clamp(y, 0, FSource.GetHeight() - 1);
        const int slot = y & 3;
        if (FIndex[slot] != y) {
            std::memcpy(FRows[slot].data(), FSource.GetScanline(y), size_t(FSamples) * sizeof(T));
            FIndex[slot] = y;
        }
        return FRows[slot].data();
    }

private:
    TQXBitmap& FSource;
    int32_t FSamples;
    std::vector<T> FRows[4];
    int32_t FIndex[4] = {-1, -1, -1, -1};
};

template <typename T>
bool AreaInterpolate(TQXBitmap& source, TQXBitmap& target, int32_t n, bool bicubic, double high,
                     plat::TObject* sender, const TQXProgressEvent& onProgress)
{
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    const double xs = double(sw) / tw, ys = double(sh) / th;
    const bool alongX = xs < 1, alongY = ys < 1;
    const double k = 1.0 / (xs * ys);

    // Memory that cannot be had ends the call (the callers catch std::bad_alloc).
    const std::vector<TAreaPiece> columns = AreaPieces(sw, tw, xs), rows = AreaPieces(sh, th, ys);
    std::vector<double> acc(size_t(tw) * size_t(n), 0.0);
    std::vector<T> out(size_t(tw) * size_t(n));
    const auto clampX = [sw](int32_t x) { return size_t(std::clamp(x, 0, sw - 1)); };

    TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
    TQXBitmap::TAccessScope writeOnly(target, qxAccessWrite);
    TRowCache<T> cache(source, sw * n);
    int32_t last = -1;
    for (const TAreaPiece& rp : rows) {
        const int32_t y = rp.Source;
        const double g = rp.Fraction;
        const T* r[4] = {cache.Row(y - 1), cache.Row(y), cache.Row(y + 1), cache.Row(y + 2)};
        for (const TAreaPiece& cp : columns) {
            if (cp.Target >= tw || rp.Target >= th) continue;
            const int32_t x = cp.Source;
            const double l = cp.Fraction;
            const double area = cp.Length * rp.Length;
            const size_t xi[4] = {clampX(x - 1) * n, clampX(x) * n, clampX(x + 1) * n, clampX(x + 2) * n};
            double* a = acc.data() + size_t(cp.Target) * n;
            for (int32_t c = 0; c < n; ++c) {
                double v;
                if (!alongX && !alongY) {
                    v = r[1][xi[1] + c];
                } else if (!bicubic) {
                    const auto lerpX = [&](const T* row) {
                        return alongX ? (1 - l) * row[xi[1] + c] + l * row[xi[2] + c] : double(row[xi[1] + c]);
                    };
                    v = alongY ? (1 - g) * lerpX(r[1]) + g * lerpX(r[2]) : lerpX(r[1]);
                } else if (alongX && alongY) {
                    double p[4];
                    for (int m = 0; m < 4; ++m)
                        p[m] = std::nearbyint(CubicInterpolate(r[m][xi[0] + c], r[m][xi[1] + c], r[m][xi[2] + c],
                                                               r[m][xi[3] + c], l, 0, high));
                    v = CubicInterpolate(p[0], p[1], p[2], p[3], g, 0, high);
                } else if (alongX) {
                    const T* row = r[1];
                    v = CubicInterpolate(row[xi[0] + c], row[xi[1] + c], row[xi[2] + c], row[xi[3] + c], l, 0, high);
                } else {
                    const size_t i = xi[1] + c;
                    v = CubicInterpolate(r[0][i], r[1][i], r[2][i], r[3][i], g, 0, high);
                }
                a[c] += area * v;
            }
        }
        if (!rp.EndsTarget || rp.Target >= th) continue;
        for (size_t i = 0; i < out.size(); ++i) out[i] = T(std::clamp(std::nearbyint(acc[i] * k), 0.0, high));
        std::memcpy(target.GetScanline(rp.Target), out.data(), out.size() * sizeof(T));
        std::fill(acc.begin(), acc.end(), 0.0);
        if (onProgress) {
            const int32_t per = std::min(100, int32_t(double(rp.Target + 1) / th * 100));
            if (per != last) {
                last = per;
                onProgress(sender, per);
            }
        }
    }
    return true;
}

}  // namespace

double CubicInterpolate(double pm1, double p0, double p1, double p2, double t, double low, double high)
{
    const auto w = [](double d) { return d * d * d - 2 * d * d + 1; };
    const auto u = [](double d) { return 5 * d * d - d * d * d - 8 * d + 4; };
    const double v = p0 * w(std::fabs(t)) + p1 * w(std::fabs(t - 1)) + pm1 * u(std::fabs(t + 1)) + p2 * u(std::fabs(t - 2));
    return v < low ? low : (v > high ? high : v);
}

bool ResampleAreaInterpolate8(TQXBitmap& source, TQXBitmap& target, bool bicubic, plat::TObject* sender,
                              const TQXProgressEvent& onProgress)
{
    const TQXPixelFormat format = source.GetPixelFormat();
    if ((format != qx8g && format != qx24RGB) || target.GetPixelFormat() != format) return false;
    if (source.IsEmpty() || target.IsEmpty()) return false;
    try {
        return AreaInterpolate<uint8_t>(source, target, format == qx8g ? 1 : 3, bicubic, 255, sender, onProgress);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ResampleAreaInterpolate16(TQXBitmap& source, TQXBitmap& target, bool bicubic, plat::TObject* sender,
                               const TQXProgressEvent& onProgress)
{
    const TQXPixelFormat format = source.GetPixelFormat();
    if ((format != qx16g && format != qxRGB48) || target.GetPixelFormat() != format) return false;
    if (source.IsEmpty() || target.IsEmpty()) return false;
    try {
        return AreaInterpolate<uint16_t>(source, target, format == qx16g ? 1 : 3, bicubic, 65535, sender, onProgress);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace imaging
