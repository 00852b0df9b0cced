/*
 * Image filters over TQXBitmap: named 3x3 convolution presets, a 3x3 filter for 8-bit grey images,
 * a Gaussian blur built from a fixed-point kernel, and soft shadows made from an image's alpha
 * channel. BuildFilterPresets fills two parallel preset lists from kPresets, and FreeFilterPresets
 * empties them. The blur sends rows through BlurRun first and then columns through BlurColumns,
 * both repeating edge pixels and using weights scaled to 65536. A shadow keeps a copy of the alpha
 * values, blurs and shifts the alpha channel, and ShadowPixelPass then combines the shifted shadow
 * with the kept values and the pixels.
 */
#include "imaging/proc/vantrelproc_filters.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"
#include "platform/mathutil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace imaging {

namespace {

// A display name paired with 3x3 weights and a divisor.
struct TPreset {
    const char16_t* name;
    TQXFilterRecord filter;
};

// Weights are read row by row, top row first, which is how Filter3x3Gray indexes them. None has
// divisor 0, which Filter3x3Gray reads as 1, so with its single centre weight it leaves pixels
// unchanged.
const TPreset kPresets[] = {
    {u"None", {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}},
    {u"Blur", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}},
    {u"Edges", {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}},
    {u"Emboss", {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}},
    {u"High Pass 1", {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
    {u"High Pass 2", {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
    {u"High Pass 3", {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}},
    {u"Low Pass 1", {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}},
    {u"Low Pass 2", {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}},
};

// Parallel lists: the name at index i belongs to the filter at index i. AddFilterPreset appends to
// both, so they stay the same length.
std::vector<TQXFilterRecord> gPresets;
std::vector<plat::WideString> gPresetNames;

// Reports a percentage only when it changes.
class TProgress {
public:
    // The event is held by reference, so it must outlive the reporter.
    TProgress(plat::TObject* sender, const TQXFilterProgress& event) : FSender(sender), FEvent(event) {}
    void Report(double percent)
    {
        if (!FEvent) return;
        // The value is truncated and capped at 100. Because FLast starts at -1, the first
        // non-negative value is always reported.
        const int32_t p = int32_t(std::min<int64_t>(plat::Trunc(percent), 100));
        if (p == FLast) return;
        FLast = p;
        FEvent(FSender, p);
    }

private:
    plat::TObject* FSender;
    const TQXFilterProgress& FEvent;
    int32_t FLast = -1;
};

// Gaussian blur of count pixels of bpp interleaved bytes. The run is copied, with its ends
// repeated halfWidth times, into pad; sums gather in acc.
void BlurRun(const TQXGaussianKernel& kernel, const uint8_t* source, uint8_t* target, int32_t count, int32_t bpp,
             std::vector<uint8_t>& pad, std::vector<int32_t>& acc)
{
    // A zero or negative count leaves target and the scratch buffers untouched.
    if (count <= 0) return;
    const int32_t h = kernel.HalfWidth;
    const size_t n = size_t(count) * bpp;
    // pad holds h copies of the first pixel, then the run, then h copies of the last pixel, so the
    // kernel never reads past the ends. Source is copied in full before target is written, which
    // lets callers blur a row in place.
    pad.resize(n + size_t(2 * h) * bpp);
    acc.resize(n);
    uint8_t* p = pad.data();
    for (int32_t i = 0; i < h; ++i, p += bpp) std::memcpy(p, source, size_t(bpp));
    std::memcpy(p, source, n);
    p += n;
    for (int32_t i = 0; i < h; ++i, p += bpp) std::memcpy(p, source + n - bpp, size_t(bpp));

    int32_t* a = acc.data();
    // Each sum starts at 32768, half of 65536, so the shift by 16 rounds to nearest. The weights
    // total about 65536, so a run of constant value v comes back as v.
    std::fill(a, a + n, 32768);
    for (int32_t j = -h; j <= h; ++j) {
        const int32_t w = kernel.At(j);
        if (w == 0) continue;
        // For offset j, q[i] is the byte of the same channel j pixels away from output byte i,
        // because the padded copy is shifted by j + h pixels.
        const uint8_t* q = pad.data() + size_t(j + h) * bpp;
        for (size_t i = 0; i < n; ++i) a[i] += w * q[i];
    }
    for (size_t i = 0; i < n; ++i) target[i] = uint8_t(std::min(a[i] >> 16, 255));
}

// Blurs the columns x0..x1 over rows y0..y1 (inclusive) as runs of their own, a block of columns
// at a time so that each row is visited once per block. column(x) hears each finished column.
template <typename TColumnDone>
void BlurColumns(TQXBitmap& bitmap, const TQXGaussianKernel& kernel, int32_t bpp, int32_t x0, int32_t x1, int32_t y0,
                 int32_t y1, TColumnDone columnDone)
{
    // Columns are handled 64 at a time. Each block copies its rows once into column and writes
    // each finished row back.
    constexpr int32_t kBlockPixels = 64;
    const int32_t h = kernel.HalfWidth;
    const int32_t rows = y1 - y0 + 1;
    std::vector<uint8_t> column;
    std::vector<int32_t> acc;
    for (int32_t c0 = x0; c0 <= x1; c0 += kBlockPixels) {
        const int32_t n = std::min(kBlockPixels, x1 - c0 + 1);
        const size_t nb = size_t(n) * bpp;
        // Rows y0 - h .. y1 + h of the block, the edge rows repeated.
        column.resize(size_t(rows + 2 * h) * nb);
        // Real rows go to slots h .. rows + h - 1 of the buffer.
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(column.data() + size_t(r + h) * nb, bitmap.GetScanline(y0 + r) + size_t(c0) * bpp, nb);
        // The top h slots repeat the first real row and the bottom h slots repeat the last, so
        // vertical sums at the top and bottom edges use the edge pixel.
        for (int32_t r = 0; r < h; ++r) {
            std::memcpy(column.data() + size_t(r) * nb, column.data() + size_t(h) * nb, nb);
            std::memcpy(column.data() + size_t(rows + h + r) * nb, column.data() + size_t(rows + h - 1) * nb, nb);
        }
        acc.resize(nb);
        // Sums read only from the buffer, so writing results back into bitmap rows that later sums
        // still need does no harm.
        for (int32_t r = 0; r < rows; ++r) {
            int32_t* a = acc.data();
            std::fill(a, a + nb, 32768);
            for (int32_t j = -h; j <= h; ++j) {
                const int32_t w = kernel.At(j);
                if (w == 0) continue;
                const uint8_t* q = column.data() + size_t(r + h + j) * nb;
                for (size_t i = 0; i < nb; ++i) a[i] += w * q[i];
            }
            uint8_t* target = bitmap.GetScanline(y0 + r) + size_t(c0) * bpp;
            for (size_t i = 0; i < nb; ++i) target[i] = uint8_t(std::min(a[i] >> 16, 255));
        }
        // columnDone runs only after the whole block is written, so progress advances in steps of
        // up to 64 columns.
        for (int32_t c = c0; c < c0 + n; ++c) columnDone(c);
    }
}

// The per-pixel step of both soft shadows over the inclusive region, o holding the alpha values
// from before the shadow (region rows, region width each) and the alpha channel the shadow.
void ShadowPixelPass(TQXBitmap& bitmap, TQXBitmap& alpha, const std::vector<uint8_t>& o, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2, uint32_t shadowColor, int32_t intensity, bool divideBWShadow)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    // Other formats leave both the pixels and the alpha untouched.
    if (format != qx1g && format != qx24RGB) return;
    intensity = IntClamp(intensity, 0, 100);
    // d runs from 3 at intensity 0 to 1 at intensity 100, for example 2 at 50. shadowAlpha divides
    // the shadow's alpha by d, so a weaker shadow is more transparent.
    const double d = 3.0 - 2.0 * intensity / 100.0;
    const auto shadowAlpha = [&](uint8_t s) -> uint8_t { return d == 1.0 ? s : uint8_t(plat::Trunc(s / d)); };
    // The lowest byte of shadowColor goes to pixel byte 0, the next to byte 1, the third to byte
    // 2.
    const uint8_t shadow[3] = {uint8_t(shadowColor), uint8_t(shadowColor >> 8), uint8_t(shadowColor >> 16)};
    const int32_t width = x2 - x1 + 1;
    for (int32_t y = y1; y <= y2; ++y) {
        const uint8_t* before = o.data() + size_t(y - y1) * width;
        uint8_t* a = alpha.GetScanline(y);
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = x1; x <= x2; ++x) {
            // ov is the pixel's alpha before the shadow, and s is the blurred, shifted shadow
            // alpha at the same place.
            const uint8_t ov = before[x - x1];
            const uint8_t s = a[x];
            if (format == qx1g) {
                // On 1-bit images, a pixel that had any alpha, or that lies outside the shadow,
                // gets its old alpha back. A fully transparent pixel under the shadow has its bit
                // cleared and takes the shadow's alpha.
                if (ov != 0 || s == 0) {
                    a[x] = ov;
                } else {
                    SetPackedBit(row, x, false);
                    a[x] = divideBWShadow ? shadowAlpha(s) : s;
                }
                continue;
            }
            uint8_t* px = row + size_t(x) * 3;
            if (ov != 0 || s == 0) {
                // For a partly transparent pixel, the shadow colour is first mixed into the pixel
                // by v, then the old pixel is laid over that by c, and alpha becomes c + v(1 - c).
                // For example, ov 128 (c ≈ 0.502), s 255, pixel byte 200 and shadow byte 0 give t
                // = 0 and a new byte of trunc(100.39) = 100.
                if (ov > 0 && ov < 255) {
                    const double v = s / 255.0, c = ov / 255.0;
                    for (int k = 0; k < 3; ++k) {
                        const double t = double(plat::Trunc(shadow[k] * v + (1 - v) * px[k]));
                        px[k] = uint8_t(plat::Trunc(c * px[k] + (1 - c) * t));
                    }
                    a[x] = uint8_t(plat::Trunc((c + v * (1 - c)) * 255));
                } else {
                    // An opaque pixel, or a transparent pixel with no shadow on it, keeps its
                    // colour and gets its old alpha back.
                    a[x] = ov;
                }
            } else {
                // A fully transparent pixel under the shadow takes the shadow colour and the
                // shadow's alpha divided by d.
                px[0] = shadow[0];
                px[1] = shadow[1];
                px[2] = shadow[2];
                a[x] = shadowAlpha(s);
            }
        }
    }
}

// The alpha values of the inclusive region, row by row.
std::vector<uint8_t> CopyRegion(TQXBitmap& alpha, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The region must lie inside the channel with x2 >= x1 and y2 >= y1. Rows are packed width
    // bytes apart, the layout ShadowPixelPass indexes.
    const int32_t width = x2 - x1 + 1;
    std::vector<uint8_t> out(size_t(width) * (y2 - y1 + 1));
    for (int32_t y = y1; y <= y2; ++y) std::memcpy(out.data() + size_t(y - y1) * width, alpha.GetScanline(y) + x1, size_t(width));
    return out;
}

// The margin is twice the larger offset magnitude plus five times the radius; for example, offsets
// (3, -5) with radius 2 give 10 + 10 = 20. It is computed in 64 bits so that abs of INT32_MIN
// cannot overflow, and the result is kept within 1 .. INT32_MAX / 4.
int32_t ShadowMargin(int32_t offsetX, int32_t offsetY, double radius)
{
    const int64_t m = 2 * int64_t(std::max(std::abs(int64_t(offsetX)), std::abs(int64_t(offsetY)))) +
                      plat::Trunc(5 * radius);
    return int32_t(std::clamp<int64_t>(m, 1, INT32_MAX / 4));
}

}  // namespace

// The Blur preset: all weights 1 and divisor 9, a 3x3 box average.
const TQXFilterRecord kFilterBlur = kPresets[1].filter;

const std::vector<TQXFilterRecord>& FilterPresets() { return gPresets; }
const std::vector<plat::WideString>& FilterPresetNames() { return gPresetNames; }

void AddFilterPreset(const TQXFilterRecord& filter, const plat::WideString& name)
{
    gPresets.push_back(filter);
    gPresetNames.push_back(name);
}

void BuildFilterPresets()
{
    // Clearing first keeps repeated calls from adding every preset twice.
    FreeFilterPresets();
    for (const TPreset& p : kPresets) AddFilterPreset(p.filter, p.name);
}

void FreeFilterPresets()
{
    gPresets.clear();
    gPresetNames.clear();
}

// Filters columns x1 .. x2 - 1 and rows y1 .. y2 - 1 of a qx8g bitmap, with both ends exclusive
// and the range clamped to the image.
void Filter3x3Gray(TQXBitmap& bitmap, const TQXFilterRecord& filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (bitmap.GetPixelFormat() != qx8g || bitmap.IsEmpty()) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int32_t xs = std::max(x1, 0), xe = std::min(x2, width), ys = std::max(y1, 0), ye = std::min(y2, height);
    if (xs >= xe || ys >= ye) return;

    static_assert(sizeof(int32_t) * 9 * 256 < 16384);
    // table[k][v] holds weight k times value v, so each output pixel costs nine lookups and
    // additions.
    int32_t table[9][256];
    for (int k = 0; k < 9; ++k)
        for (int v = 0; v < 256; ++v) table[k][v] = filter.Values[k] * v;
    const int32_t divisor = filter.Divisor == 0 ? 1 : filter.Divisor;

    // Columns cx0..cx1 hold the neighbours of xs..xe-1, the edges repeated.
    const int32_t cx0 = std::max(xs - 1, 0), cx1 = std::min(xe, width - 1);
    const int32_t span = cx1 - cx0 + 1;
    const int32_t outWidth = xe - xs;
    // Three rows of neighbours (above, current, below), with rows beyond the image edge replaced
    // by the edge row.
    std::vector<uint8_t> rows(size_t(3) * span);
    // Results gather in out and are copied back only after the last row, so each row reads its
    // neighbours unfiltered.
    std::vector<uint8_t> out(size_t(outWidth) * (ye - ys));
    for (int32_t y = ys; y < ye; ++y) {
        const int32_t source[3] = {std::max(y - 1, 0), y, std::min(y + 1, height - 1)};
        for (int k = 0; k < 3; ++k) std::memcpy(rows.data() + size_t(k) * span, bitmap.GetScanline(source[k]) + cx0, size_t(span));
        uint8_t* o = out.data() + size_t(y - ys) * outWidth;
        for (int32_t x = xs; x < xe; ++x) {
            // Neighbours outside the region but inside the image are read as they are. The edge
            // column is repeated only at the image border.
            const int32_t c[3] = {std::max(x - 1, 0) - cx0, x - cx0, std::min(x + 1, width - 1) - cx0};
            int32_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                const uint8_t* r = rows.data() + size_t(k) * span;
                // Index 3k + m pairs row k (0 is above) with column m (0 is left).
                sum += table[3 * k][r[c[0]]] + table[3 * k + 1][r[c[1]]] + table[3 * k + 2][r[c[2]]];
            }
            // The absolute value makes negative responses, such as those from Edges or Emboss,
            // count like positive ones. High Pass 1 on a flat area of 100 gives 5·100 − 4·100 =
            // 100 and leaves it unchanged.
            o[x - xs] = ClampToByte(std::abs(sum) / divisor);
        }
    }
    for (int32_t y = ys; y < ye; ++y)
        std::memcpy(bitmap.GetScanline(y) + xs, out.data() + size_t(y - ys) * outWidth, size_t(outWidth));
}

// Samples exp(-t²/2) at offsets -100..100 with t = offset / radius, then scales the samples so the
// integer weights total about 65536. For radius 1 the centre weight is about 65536 / 2.507 ≈
// 26145, and the weights five steps out round to 0.
void BuildGaussianKernel(TQXGaussianKernel& kernel, double radius)
{
    double g[201];
    double total = 0;
    for (int i = 0; i <= 200; ++i) {
        const double t = (i - 100) / radius;
        g[i] = std::exp(-t * t / 2);
        total += g[i];
    }
    for (int i = 0; i <= 200; ++i) kernel.Weights[i] = int32_t(plat::Round(g[i] * 65536 / total));
    int32_t h = 100;
    while (h > 1 && kernel.At(h) == 0 && kernel.At(-h) == 0) --h;
    kernel.HalfWidth = h;
}

void BlurRow24(const TQXGaussianKernel& kernel, const uint8_t* source, uint8_t* target, int32_t count)
{
    // Fresh scratch buffers are made for each call; source and target may be the same row.
    std::vector<uint8_t> pad;
    std::vector<int32_t> acc;
    BlurRun(kernel, source, target, count, 3, pad, acc);
}

void BlurRow8(const TQXGaussianKernel& kernel, const uint8_t* source, uint8_t* target, int32_t count)
{
    std::vector<uint8_t> pad;
    std::vector<int32_t> acc;
    BlurRun(kernel, source, target, count, 1, pad, acc);
}

void GaussianBlur(TQXBitmap& bitmap, plat::TObject* sender, const TQXFilterProgress& onProgress, double radius)
{
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    // The radius must be positive (a NaN fails this test too), the format must be qx8g or qx24RGB,
    // and the bitmap must not be empty.
    if (!(radius > 0) || (format != qx8g && format != qx24RGB) || bitmap.IsEmpty()) return;
    TQXGaussianKernel kernel;
    BuildGaussianKernel(kernel, radius);
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int32_t bpp = format == qx24RGB ? 3 : 1;
    // Rows and columns share the 0..100 range. For example, 300 rows and 100 columns give a step
    // of 0.25, so row 200 reports 50 and column 40 reports (300 + 40)·0.25 = 85.
    const double step = 100.0 / (double(height) + width);
    TProgress progress(sender, onProgress);

    std::vector<uint8_t> pad;
    std::vector<int32_t> acc;
    // A horizontal pass runs in place over each row, then a vertical pass runs over all columns.
    // Because the Gaussian is separable, the two passes together make the 2D blur.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        BlurRun(kernel, row, row, width, bpp, pad, acc);
        progress.Report(y * step);
    }
    BlurColumns(bitmap, kernel, bpp, 0, width - 1, 0, height - 1,
                [&](int32_t column) { progress.Report((double(height) + column) * step); });
}

void GaussianBlurGrayRect(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius)
{
    if (bitmap.GetPixelFormat() != qx8g || !(radius > 0) || bitmap.IsEmpty()) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // The rectangle is inclusive and clamped to the image. The blur stays inside it, repeating the
    // rectangle's own border pixels instead of reading pixels outside it.
    x1 = IntClamp(x1, 0, width - 1);
    x2 = IntClamp(x2, 0, width - 1);
    y1 = IntClamp(y1, 0, height - 1);
    y2 = IntClamp(y2, 0, height - 1);
    if (x2 < x1 || y2 < y1) return;
    TQXGaussianKernel kernel;
    BuildGaussianKernel(kernel, radius);
    std::vector<uint8_t> pad;
    std::vector<int32_t> acc;
    for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* segment = bitmap.GetScanline(y) + x1;
        BlurRun(kernel, segment, segment, x2 - x1 + 1, 1, pad, acc);
    }
    BlurColumns(bitmap, kernel, 1, x1, x2, y1, y2, [](int32_t) {});
}

void AddSoftShadow(TQXBitmap& bitmap, int32_t offsetX, int32_t offsetY, plat::TObject* sender,
                   const TQXFilterProgress& onProgress, uint32_t shadowColor, bool enlarge, int32_t intensity,
                   double radius)
{
    // Nothing happens for an empty bitmap, for a bitmap that is itself an alpha channel, or for a
    // bitmap with no alpha channel.
    if (bitmap.IsEmpty() || bitmap.IsAlphaChannel()) return;
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    if (alpha == nullptr) return;
    alpha->SetFull(false);
    if (enlarge) {
        // With enlarge, the canvas grows by the margin in both width and height. A size beyond
        // INT32_MAX ends the call without a shadow.
        const int32_t m = ShadowMargin(offsetX, offsetY, radius);
        const int64_t w = int64_t(bitmap.GetWidth()) + m, h = int64_t(bitmap.GetHeight()) + m;
        if (w > INT32_MAX || h > INT32_MAX) return;
        bitmap.ResizeCanvas(int32_t(w), int32_t(h), 0, 0, 1, 1);
        // The channel is fetched again for the resized bitmap rather than reusing the pointer
        // taken before ResizeCanvas.
        alpha = bitmap.GetAlphaChannel();
        if (alpha == nullptr || bitmap.IsEmpty()) return;
    }
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // Keeps the alpha from before the shadow, because the pixel pass needs it once the channel
    // holds the blurred, shifted copy.
    const std::vector<uint8_t> before = CopyRegion(*alpha, 0, 0, width - 1, height - 1);
    GaussianBlur(*alpha, sender, onProgress, radius);
    // The destination corner equals the offset here because the moved rectangle starts at 0, 0.
    if (offsetX != 0 || offsetY != 0) alpha->MoveRect(0, 0, width - 1, height - 1, offsetX, offsetY, 0, true);
    ShadowPixelPass(bitmap, *alpha, before, 0, 0, width - 1, height - 1, shadowColor, intensity, true);
}

// Draws a shadow limited to a rectangle and its surroundings, and returns the margin m in every
// case, including when nothing is drawn.
int32_t AddSoftShadowRect(TQXBitmap& bitmap, int32_t offsetX, int32_t offsetY, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, uint32_t shadowColor, int32_t intensity, double radius)
{
    // Radius 0 selects the 3x3 Blur preset and sizes the margin as for radius 2. For example,
    // offsets (4, 2) give m = 8 + 10 = 18 and l = 9.
    const bool useBlurPreset = radius == 0;
    const int32_t m = ShadowMargin(offsetX, offsetY, useBlurPreset ? 2 : radius);
    const int32_t l = m / 2;
    if (bitmap.IsEmpty() || bitmap.IsAlphaChannel()) return m;
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    if (alpha == nullptr) return m;
    alpha->SetFull(false);
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const auto clampX = [&](int64_t x) { return int32_t(std::clamp<int64_t>(x, 0, width - 1)); };
    const auto clampY = [&](int64_t y) { return int32_t(std::clamp<int64_t>(y, 0, height - 1)); };

    // The pixel pass reaches the farthest; the alpha values from before the shadow are kept for it.
    const int32_t px1 = clampX(int64_t(left) - m), px2 = clampX(int64_t(right) + m);
    const int32_t py1 = clampY(int64_t(top) - m), py2 = clampY(int64_t(bottom) + m);
    if (px2 < px1 || py2 < py1) return m;
    const std::vector<uint8_t> before = CopyRegion(*alpha, px1, py1, px2, py2);

    // The blur covers the rectangle widened by l = m / 2, which lies inside the pixel region
    // widened by m. With left 50 and m 18, the pixel region starts at 32 and the blur at 41.
    const int32_t bx1 = clampX(int64_t(left) - l), bx2 = clampX(int64_t(right) + l);
    const int32_t by1 = clampY(int64_t(top) - l), by2 = clampY(int64_t(bottom) + l);
    if (useBlurPreset)
        Filter3x3Gray(*alpha, kFilterBlur, bx1, by1, bx2, by2);  // right column and bottom row stay
    else
        GaussianBlurGrayRect(*alpha, bx1, by1, bx2, by2, radius);
    // The blurred block moves to its own corner plus the offset, with the corner clamped to the
    // int32 range before the call.
    if (offsetX != 0 || offsetY != 0)
        alpha->MoveRect(bx1, by1, bx2, by2, int32_t(std::clamp<int64_t>(int64_t(bx1) + offsetX, INT32_MIN, INT32_MAX)),
                        int32_t(std::clamp<int64_t>(int64_t(by1) + offsetY, INT32_MIN, INT32_MAX)), 0, true);
    // Here 1-bit shadows keep the blurred alpha undivided.
    ShadowPixelPass(bitmap, *alpha, before, px1, py1, px2, py2, shadowColor, intensity, false);
    return m;
}

}  // namespace imaging
