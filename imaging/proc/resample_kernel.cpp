// Kernel-filter resampling and the engine's entry points.
//
// A kernel resample is two separable passes. For each target column a contributor list holds
// the source columns under the kernel and their weights (the kernel value times 256, rounded);
// the horizontal pass turns every source row into a row of target width in an intermediate
// image, and the vertical pass combines intermediate rows into target rows the same way. Both
// axes map the first and last pixels onto each other: scale (D - 1) / (S - 1).
#include "imaging/proc/resample.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxdibbitmap.h"
#include "imaging/core/qxthreadpool.h"
#include "imaging/proc/proc_geometry.h"
#include "imaging/proc/proc_routines.h"
#include "platform/mathutil.h"
#include "platform/threads.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace imaging {

namespace {

constexpr double kPi = 3.14159265358979323846;

double TriangleKernel(double x)
{
    const double a = std::fabs(x);
    return a < 1 ? 1 - a : 0;
}

double HermiteKernel(double x)
{
    const double a = std::fabs(x);
    return a < 1 ? a * a * (2 * a - 3) + 1 : 0;
}

double BellKernel(double x)
{
    const double a = std::fabs(x);
    if (a < 0.5) return 0.75 - a * a;
    if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
    return 0;
}

double BSplineKernel(double x)
{
    const double a = std::fabs(x);
    if (a < 1) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
    if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
    return 0;
}

double Sinc(double x)
{
    if (x == 0) return 1;
    const double px = kPi * x;
    return std::sin(px) / px;
}

double Lanczos3Kernel(double x)
{
    return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0;
}

double MitchellKernel(double x)
{
    const double a = std::fabs(x);
    if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
    if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
    return 0;
}

double NearestKernel(double x)
{
    return x > -0.5 && x <= 0.5 ? 1 : 0;
}

double LinearKernel(double x)
{
    return x >= -1 && x < 1 ? 1 - std::fabs(x) : 0;
}

const TResampleKernel kKernels[] = {
    {TriangleKernel, 1.0}, {HermiteKernel, 1.0}, {BellKernel, 1.5}, {BSplineKernel, 2.0},
    {Lanczos3Kernel, 3.0}, {MitchellKernel, 2.0}, {NearestKernel, 1.0}, {LinearKernel, 1.0},
};

struct TContributor {
    int32_t Index;
    int32_t Weight;
};

// One contributor list per target pixel along one axis, in one block.
class TContributorLists {
public:
    // Lists of `target` pixels over `source` pixels (both at least 1). False when memory ran out.
    bool Build(int32_t source, int32_t target, const TResampleKernel& kernel)
    {
        try {
            const double scale = (source == 1 || target == 1) ? double(target) / source
                                                              : double(target - 1) / double(source - 1);
            const double radius = scale >= 1 ? kernel.Support : kernel.Support / scale;
            FStart.assign(size_t(target) + 1, 0);
            FTotal.assign(size_t(target), 0);
            FEntries.clear();
            FEntries.reserve(size_t(target) * size_t(std::min(2 * radius + 2, 64.0)));
            for (int32_t i = 0; i < target; ++i) {
                const double centre = i / scale;
                const int32_t left = FloorToInt(centre - radius);
                const int32_t right = CeilToInt(centre + radius);
                int32_t total = 0;
                for (int32_t j = left; j <= right; ++j) {
                    const double w = scale >= 1 ? kernel.Kernel(centre - j) * 256
                                                : kernel.Kernel((centre - j) * scale) * 256 * scale;
                    const int32_t weight = int32_t(plat::Round(w));
                    if (weight == 0) continue;
                    FEntries.push_back({Limit(Mirror(j, source), source), weight});
                    total += weight;
                }
                // A strong reduction rounds every weight of a wide, low kernel to 0, which
                // would make the pixel black: take the nearest source pixel instead.
                if (FEntries.size() == size_t(FStart[size_t(i)])) {
                    FEntries.push_back({Limit(int32_t(plat::Round(centre)), source), 256});
                    total = 256;
                }
                FTotal[size_t(i)] = total;
                FStart[size_t(i) + 1] = int64_t(FEntries.size());
            }
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    const TContributor* Entries(int32_t i) const { return FEntries.data() + FStart[size_t(i)]; }
    int32_t Count(int32_t i) const { return int32_t(FStart[size_t(i) + 1] - FStart[size_t(i)]); }
    int32_t Total(int32_t i) const { return FTotal[size_t(i)]; }

private:
    // Indexes outside the source are mirrored at its edges, then held inside it.
    static int32_t Mirror(int32_t j, int32_t size)
    {
        if (j < 0) return -j;
        if (j >= size) return 2 * size - 1 - j;
        return j;
    }
    static int32_t Limit(int32_t j, int32_t size) { return j < 0 ? 0 : (j >= size ? size - 1 : j); }

    std::vector<TContributor> FEntries;
    std::vector<int64_t> FStart;
    std::vector<int32_t> FTotal;
};

// sum div total (toward zero) held to 0..255; total is not 0. A negative sum gives 0 whichever
// way it is rounded, so a total of 256 can shift.
inline uint8_t DivideSum(int32_t sum, int32_t total)
{
    return ClampToByte(total == 256 ? (sum >> 8) : sum / total);
}

// The sum of a list whose weights cancel out: shifted as an unsigned number, held to 255.
inline uint8_t ShiftSum(int32_t sum)
{
    const uint32_t v = uint32_t(sum) >> 8;
    return v > 255 ? 255 : uint8_t(v);
}

// One row of the horizontal pass over n-channel pixels. A zero total counts as 256 or, with
// unsignedZero, takes ShiftSum.
template <int N>
void HorizontalRow(const uint8_t* src, uint8_t* dst, const TContributorLists& columns, int32_t width,
                   bool unsignedZero)
{
    for (int32_t i = 0; i < width; ++i, dst += N) {
        const TContributor* e = columns.Entries(i);
        const int32_t count = columns.Count(i);
        int32_t sum[N] = {};
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t* p = src + size_t(e[k].Index) * N;
            const int32_t w = e[k].Weight;
            for (int c = 0; c < N; ++c) sum[c] += w * p[c];
        }
        const int32_t total = columns.Total(i);
        for (int c = 0; c < N; ++c)
            dst[c] = total != 0 ? DivideSum(sum[c], total) : unsignedZero ? ShiftSum(sum[c]) : DivideSum(sum[c], 256);
    }
}

// One target row of the vertical pass: `samples` bytes of each listed intermediate row.
void VerticalRow(TQXWorkBitmap& intermediate, const TContributorLists& rows, int32_t k, int32_t samples,
                 std::vector<int32_t>& acc, uint8_t* dst)
{
    std::fill(acc.begin(), acc.end(), 0);
    int32_t* a = acc.data();
    const TContributor* e = rows.Entries(k);
    const int32_t count = rows.Count(k);
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t* src = intermediate.GetScanline(e[n].Index);
        const int32_t w = e[n].Weight;
        for (int32_t x = 0; x < samples; ++x) a[x] += w * src[x];
    }
    const int32_t total = rows.Total(k);
    if (total == 256) {
        for (int32_t x = 0; x < samples; ++x) dst[x] = ClampToByte(a[x] >> 8);
    } else if (total != 0) {
        for (int32_t x = 0; x < samples; ++x) dst[x] = ClampToByte(a[x] / total);
    } else {
        for (int32_t x = 0; x < samples; ++x) dst[x] = ShiftSum(a[x]);
    }
}

// Reports a percentage (at most 100) when it differs from the last one reported.
class TProgressReporter {
public:
    TProgressReporter(plat::TObject* sender, const TQXProgressEvent& onProgress)
        : FSender(sender), FOnProgress(onProgress)
    {
    }
    bool Assigned() const { return bool(FOnProgress); }
    void Report(int32_t per)
    {
        if (!FOnProgress) return;
        if (per > 100) per = 100;
        if (per == FLast) return;
        FLast = per;
        FOnProgress(FSender, per);
    }
    void Restart() { FLast = -1; }

private:
    plat::TObject* FSender;
    const TQXProgressEvent& FOnProgress;
    int32_t FLast = -1;
};

// What the workers of one horizontal pass share, read-only.
struct THorizJob {
    int32_t ThreadCount = 1;
    int32_t TargetWidth = 0;
    const TContributorLists* Columns = nullptr;
    TQXBitmap* Source = nullptr;
    // Row pointers taken beforehand when several threads read the source; else the rows come
    // from Source one at a time.
    const std::vector<const uint8_t*>* SourceRows = nullptr;
    TQXWorkBitmap* Intermediate = nullptr;
    double ProgressFactor = 0;
};

void RunHorizontalBand(const THorizJob& job, int32_t firstRow, int32_t rowCount, TProgressReporter* progress)
{
    for (int32_t y = firstRow; y < firstRow + rowCount; ++y) {
        const uint8_t* src = job.SourceRows ? (*job.SourceRows)[size_t(y)] : job.Source->GetScanline(y);
        HorizontalRow<3>(src, job.Intermediate->GetScanline(y), *job.Columns, job.TargetWidth, false);
        if (progress) progress->Report(int32_t((double(job.ThreadCount) * y + 1) * job.ProgressFactor));
    }
}

// One worker of the horizontal pass. Band 0 runs on the calling thread, so that progress is
// reported there; the workers take the other bands and report nothing.
class TResampleHorizThread : public plat::TThread {
public:
    TResampleHorizThread(const THorizJob& job, int32_t firstRow, int32_t rowCount)
        : plat::TThread(true), FJob(job), FFirstRow(firstRow), FRowCount(rowCount)
    {
    }

protected:
    void Execute() override { RunHorizontalBand(FJob, FFirstRow, FRowCount, nullptr); }

private:
    THorizJob FJob;
    int32_t FFirstRow, FRowCount;
};

// Kernel resample between two qx24RGB bitmaps.
bool KernelResample24(TQXBitmap& source, TQXBitmap& target, const TResampleKernel& kernel, plat::TObject* sender,
                      const TQXProgressEvent& onProgress)
{
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    TContributorLists columns;
    if (!columns.Build(sw, tw, kernel)) return false;
    TQXWorkBitmap intermediate;
    if (!intermediate.Allocate(tw, sh, 24)) return false;
    TProgressReporter progress(sender, onProgress);
    const double factor = 100.0 / (sh + th + 0.5);

    {
        TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
        // A file store maps one row at a time for its caller: one thread reads it.
        const int32_t threads = source.Location() == qxFile ? 1 : GetProcessorCoreCount();
        THorizJob job;
        job.ThreadCount = threads;
        job.TargetWidth = tw;
        job.Columns = &columns;
        job.Source = &source;
        job.Intermediate = &intermediate;
        job.ProgressFactor = factor;
        std::vector<const uint8_t*> rows;
        if (threads > 1) {
            try {
                rows.resize(size_t(sh));
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (int32_t y = 0; y < sh; ++y) rows[size_t(y)] = source.GetScanline(y);
            job.SourceRows = &rows;
        }
        TQXThreadPool pool;
        for (int32_t k = 1; k < threads; ++k) {
            int32_t first, count;
            ResampleBand(sh, threads, k, first, count);
            if (count == 0) continue;
            try {
                pool.Add(std::make_unique<TResampleHorizThread>(job, first, count));
            } catch (const std::exception&) {
                // No thread to be had: the band is done here.
                RunHorizontalBand(job, first, count, nullptr);
            }
        }
        int32_t first, count;
        ResampleBand(sh, threads, 0, first, count);
        RunHorizontalBand(job, first, count, progress.Assigned() ? &progress : nullptr);
        pool.WaitAll();
    }

    TContributorLists rowLists;
    if (!rowLists.Build(sh, th, kernel)) return false;
    std::vector<int32_t> acc;
    try {
        acc.resize(size_t(tw) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    progress.Restart();
    TQXBitmap::TAccessScope writeOnly(target, qxAccessWrite);
    for (int32_t k = 0; k < th; ++k) {
        VerticalRow(intermediate, rowLists, k, tw * 3, acc, target.GetScanline(k));
        progress.Report(int32_t((sh + k + 1) * factor));
    }
    return true;
}

// Kernel resample of one 8-bit channel (grey or alpha), or of a qx1g source read as 0 and 255
// into a qx24RGB grey target.
bool KernelResampleGray(TQXBitmap& source, TQXBitmap& target, const TResampleKernel& kernel, bool bits)
{
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    TContributorLists columns;
    if (!columns.Build(sw, tw, kernel)) return false;
    TQXWorkBitmap intermediate;
    if (!intermediate.Allocate(tw, sh, 8)) return false;
    std::vector<uint8_t> expanded;
    std::vector<int32_t> acc;
    std::vector<uint8_t> grey;
    try {
        if (bits) expanded.resize(size_t(sw));
        acc.resize(size_t(tw));
        if (bits) grey.resize(size_t(tw));
    } catch (const std::bad_alloc&) {
        return false;
    }
    {
        TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
        for (int32_t y = 0; y < sh; ++y) {
            const uint8_t* src = source.GetScanline(y);
            if (bits) {
                for (int32_t x = 0; x < sw; ++x) expanded[size_t(x)] = GetPackedBit(src, x) ? 255 : 0;
                src = expanded.data();
            }
            HorizontalRow<1>(src, intermediate.GetScanline(y), columns, tw, true);
        }
    }
    TContributorLists rowLists;
    if (!rowLists.Build(sh, th, kernel)) return false;
    TQXBitmap::TAccessScope writeOnly(target, qxAccessWrite);
    for (int32_t k = 0; k < th; ++k) {
        uint8_t* dst = target.GetScanline(k);
        if (!bits) {
            VerticalRow(intermediate, rowLists, k, tw, acc, dst);
            continue;
        }
        VerticalRow(intermediate, rowLists, k, tw, acc, grey.data());
        for (int32_t x = 0; x < tw; ++x, dst += 3) dst[0] = dst[1] = dst[2] = grey[size_t(x)];
    }
    return true;
}

bool IsKernelFilter(TResampleFilter filter)
{
    return filter >= rfTriangle && filter <= rfLinear;
}

// Gives target the format; false when it does not take it.
bool EnsureFormat(TQXBitmap& target, TQXPixelFormat format)
{
    if (target.GetPixelFormat() != format) target.SetPixelFormat(format);
    return target.GetPixelFormat() == format && !target.IsEmpty();
}

}  // namespace

const TResampleKernel* GetResampleKernel(TResampleFilter filter)
{
    return IsKernelFilter(filter) ? &kKernels[filter - rfTriangle] : nullptr;
}

void ResampleBand(int32_t rows, int32_t threads, int32_t index, int32_t& firstRow, int32_t& rowCount)
{
    if (threads < 1) threads = 1;
    const int32_t q = rows / threads;
    firstRow = index * q;
    rowCount = index == threads - 1 ? rows - (threads - 1) * q : q;
}

bool ResampleWithFilter(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter, plat::TObject* sender,
                        const TQXProgressEvent& onProgress)
{
    if (filter > rfProjectWB || source.IsEmpty() || target.IsEmpty()) return false;
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    // A single pixel has no neighbours to filter with: it is repeated.
    if (filter == rfNone || (sw < 2 && sh < 2)) return ResampleNearest(source, target, sender, onProgress);
    const TQXPixelFormat format = source.GetPixelFormat();
    if (filter == rfBilinear || filter == rfBicubic) {
        if (format == qx24RGB || format == qx8g) {
            return EnsureFormat(target, format) &&
                   ResampleAreaInterpolate8(source, target, filter == rfBicubic, sender, onProgress);
        }
        if (format == qxRGB48 || format == qx16g) {
            return EnsureFormat(target, format) &&
                   ResampleAreaInterpolate16(source, target, filter == rfBicubic, sender, onProgress);
        }
        filter = rfTriangle;
    }
    if (format == qx8g) return ResampleGray(source, target, filter);

    TQXBitmap* work = &source;
    std::unique_ptr<TQXBitmap> copy;
    if (format != qx24RGB) {
        copy = std::make_unique<TQXBitmap>();
        if (!copy->Allocate(sw, sh, qx24RGB)) return false;
        copy->CopyAndConvertFormat(source);
        copy->RemoveAlphaChannel(false, 0);
        work = copy.get();
    }
    if (filter == rfProjectBW || filter == rfProjectWB)
        return ResampleProjectRGB(*work, target, filter == rfProjectWB, sender, onProgress);
    if (!EnsureFormat(target, qx24RGB)) return false;
    if (filter == rfFastLinear) return ResampleFastLinear24(*work, target, sender, onProgress);
    return KernelResample24(*work, target, *GetResampleKernel(filter), sender, onProgress);
}

bool ResampleGray(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter)
{
    if (filter > rfProjectWB || source.IsEmpty() || target.IsEmpty()) return false;
    if (source.GetBitCount() != 8 || target.GetBitCount() != 8) return false;
    if (!IsKernelFilter(filter) && filter != rfNone) return ResampleFastLinearGray(source, target);
    if (filter == rfNone || (source.GetWidth() < 2 && source.GetHeight() < 2)) return ResampleNearest(source, target);
    return KernelResampleGray(source, target, *GetResampleKernel(filter), false);
}

bool ResampleBW(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter)
{
    if (filter > rfProjectWB || source.GetPixelFormat() != qx1g || source.IsEmpty() || target.IsEmpty()) return false;
    if (filter == rfProjectBW || filter == rfProjectWB)
        return ResampleProjectBits(source, target, filter == rfProjectWB);
    if (!EnsureFormat(target, qx24RGB)) return false;
    if (filter == rfNone || (source.GetWidth() < 2 && source.GetHeight() < 2)) return ResampleNearest(source, target);
    if (!IsKernelFilter(filter)) return ResampleFastLinearBW(source, target);
    return KernelResampleGray(source, target, *GetResampleKernel(filter), true);
}

}  // namespace imaging
