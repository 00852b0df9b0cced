#include "imaging/proc/proc_geometry.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace imaging {

namespace {

void Report(plat::TObject* sender, const TQXProgressEvent& onProgress, int32_t per, int32_t& last)
{
    if (!onProgress) return;
    if (per > 100) per = 100;
    if (per == last) return;
    last = per;
    onProgress(sender, per);
}

// An empty bitmap that will be stored as `like` is (threshold, location, row alignment and
// 1-bit conversion), to take its place once filled.
void PrepareLike(TQXBitmap& like, TQXBitmap& fresh)
{
    fresh.SetMemoryThreshold(like.MemoryThreshold());
    if (like.Location() != qxTBitmap) fresh.SetLocation(like.Location());
    fresh.SetRowAlign(like.RowAlign());
    fresh.SetBWConversion(like.BWConversion());
}

// The image takes fresh's size, format, pixels, palette and alpha channel. Own storage is
// handed over; a view of a platform bitmap or of a caller's memory is copied into instead.
void Install(TQXBitmap& image, TQXBitmap& fresh)
{
    if (image.Location() == qxTBitmap || image.TBitmapNotOwned() || image.MemoryNotOwned())
        image.Assign(&fresh);
    else
        fresh.TransferTo(image);
}

template <size_t N>
void CopyPixels(uint8_t* dst, const uint8_t* src, const int32_t* columns, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, dst += N) std::memcpy(dst, src + size_t(columns[x]) * N, N);
}

}  // namespace

bool ResampleNearest(TQXBitmap& source, TQXBitmap& target, plat::TObject* sender, const TQXProgressEvent& onProgress)
{
    if (source.IsEmpty() || target.IsEmpty()) return false;
    const TQXPixelFormat format = source.GetPixelFormat();
    const bool expandBits = format == qx1g && target.GetPixelFormat() == qx24RGB;
    if (!expandBits && target.GetPixelFormat() != format) {
        target.SetPixelFormat(format);
        if (target.GetPixelFormat() != format || target.IsEmpty()) return false;
    }
    const int32_t sw = source.GetWidth(), sh = source.GetHeight();
    const int32_t tw = target.GetWidth(), th = target.GetHeight();
    std::vector<int32_t> columns;
    try {
        columns.resize(size_t(tw));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const double fx = double(sw) / tw, fy = double(sh) / th;
    for (int32_t i = 0; i < tw; ++i) columns[size_t(i)] = std::min(int32_t(fx * i), sw - 1);
    if (format == qx8p) source.CopyPaletteTo(&target);

    const int32_t bytes = source.GetBitCount() / 8;
    TQXBitmap::TAccessScope readOnly(source, qxAccessRead);
    // A 1-bit row is written bit by bit, so its bytes are read first.
    TQXBitmap::TAccessScope writing(target, format == qx1g && !expandBits ? uint8_t(qxAccessRead | qxAccessWrite)
                                                                           : uint8_t(qxAccessWrite));
    const double step = 100 / (th + 0.5);
    int32_t last = -1;
    for (int32_t j = 0; j < th; ++j) {
        const uint8_t* src = source.GetScanline(std::min(int32_t(fy * j), sh - 1));
        uint8_t* dst = target.GetScanline(j);
        if (expandBits) {
            for (int32_t x = 0; x < tw; ++x, dst += 3)
                dst[0] = dst[1] = dst[2] = GetPackedBit(src, columns[size_t(x)]) ? 255 : 0;
        } else if (format == qx1g) {
            for (int32_t x = 0; x < tw; ++x) SetPackedBit(dst, x, GetPackedBit(src, columns[size_t(x)]));
        } else {
            switch (bytes) {
            case 1: CopyPixels<1>(dst, src, columns.data(), tw); break;
            case 2: CopyPixels<2>(dst, src, columns.data(), tw); break;
            case 3: CopyPixels<3>(dst, src, columns.data(), tw); break;
            case 4: CopyPixels<4>(dst, src, columns.data(), tw); break;
            case 6: CopyPixels<6>(dst, src, columns.data(), tw); break;
            default: return false;
            }
        }
        Report(sender, onProgress, int32_t(j * step), last);
    }
    return true;
}

bool ResampleBitmap(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter, plat::TObject* sender,
                    const TQXProgressEvent& onProgress)
{
    if (source.IsEmpty() || target.IsEmpty()) return false;
    if (source.GetWidth() == target.GetWidth() && source.GetHeight() == target.GetHeight()) {
        target.Assign(&source);
        return !target.IsEmpty();
    }
    bool written;
    if (filter == rfNone) {
        written = ResampleNearest(source, target, sender, onProgress);
    } else if (source.GetPixelFormat() == qx1g) {
        const TQXPixelFormat format = filter == rfProjectBW || filter == rfProjectWB ? qx1g : qx24RGB;
        if (target.GetPixelFormat() != format) target.SetPixelFormat(format);
        written = ResampleBW(source, target, filter);
    } else {
        written = ResampleWithFilter(source, target, filter, sender, onProgress);
    }
    if (!written) return false;
    if (TQXBitmap* alpha = source.AlphaChannel()) {
        TQXBitmap* targetAlpha = target.GetAlphaChannel();
        if (targetAlpha == nullptr) return true;
        if (filter == rfNone)
            ResampleNearest(*alpha, *targetAlpha);
        else
            ResampleGray(*alpha, *targetAlpha, filter);
        targetAlpha->SetFull(alpha->Full());
    }
    return true;
}

bool ResampleTargetSize(TQXBitmap& image, int32_t newWidth, int32_t newHeight, int32_t& width, int32_t& height)
{
    if (image.IsEmpty() || (newWidth < 0 && newHeight < 0)) return false;
    const int64_t w0 = image.GetWidth(), h0 = image.GetHeight();
    const auto side = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, INT32_MAX)); };
    int64_t w;
    if (newWidth == -1)
        w = int64_t(newHeight) * w0 / h0;
    else if (newWidth == 0)
        w = w0;
    else
        w = newWidth < 0 ? -int64_t(newWidth) : newWidth;
    width = side(w);
    int64_t h;
    if (newHeight == -1)
        h = int64_t(width) * h0 / w0;
    else if (newHeight == 0)
        h = h0;
    else
        h = newHeight < 0 ? -int64_t(newHeight) : newHeight;
    height = side(h);
    return true;
}

bool ResampleTo(TQXBitmap& image, TQXBitmap& target, int32_t newWidth, int32_t newHeight, TResampleFilter filter,
                plat::TObject* sender, const TQXProgressEvent& onProgress)
{
    int32_t w, h;
    if (!ResampleTargetSize(image, newWidth, newHeight, w, h)) return false;
    if (!target.Allocate(w, h, image.GetPixelFormat())) return false;
    return ResampleBitmap(image, target, filter, sender, onProgress);
}

bool ResampleImage(TQXBitmap& image, int32_t newWidth, int32_t newHeight, TResampleFilter filter,
                   plat::TObject* sender, const TQXProgressEvent& onProgress)
{
    if (image.IsEmpty() || (newWidth == image.GetWidth() && newHeight == image.GetHeight())) return false;
    TQXBitmap fresh;
    PrepareLike(image, fresh);
    if (!ResampleTo(image, fresh, newWidth, newHeight, filter, sender, onProgress)) return false;
    Install(image, fresh);
    return true;
}

void ResizeImageCanvas(TQXBitmap& image, int32_t newWidth, int32_t newHeight, uint8_t hAlign, uint8_t vAlign,
                       uint8_t fillAlpha, plat::TColor background)
{
    if (newWidth <= 0 || newHeight <= 0) return;
    if (newWidth == image.GetWidth() && newHeight == image.GetHeight()) return;
    if (fillAlpha < 255) image.GetAlphaChannel();
    image.ResizeCanvas(newWidth, newHeight, double(background), fillAlpha, hAlign, vAlign);
}

bool CropImage(TQXBitmap& image, int32_t left, int32_t top, int32_t right, int32_t bottom, plat::TColor background)
{
    if (image.IsEmpty()) return false;
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    if (left == 0 && top == 0 && int64_t(right) + 1 == width && int64_t(bottom) + 1 == height) return false;
    const int64_t w = int64_t(right) - left + 1, h = int64_t(bottom) - top + 1;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
    TQXBitmap fresh;
    PrepareLike(image, fresh);
    if (!fresh.Allocate(int32_t(w), int32_t(h), image.GetPixelFormat())) return false;
    // Pixels the rectangle takes from outside the image would otherwise be whatever the new
    // store held.
    const bool outside = left < 0 || top < 0 || right >= width || bottom >= height;
    if (outside) fresh.Fill(double(background));
    image.CopyRectTo(fresh, left, top, 0, 0, int32_t(w), int32_t(h));
    if (image.GetPixelFormat() == qx8p) image.CopyPaletteTo(&fresh);
    if (TQXBitmap* alpha = image.AlphaChannel()) {
        TQXBitmap* freshAlpha = fresh.GetAlphaChannel();
        if (freshAlpha == nullptr) return false;
        if (outside) freshAlpha->Fill(0);
        alpha->CopyRectTo(*freshAlpha, left, top, 0, 0, int32_t(w), int32_t(h));
        freshAlpha->RecomputeFull();
    }
    Install(image, fresh);
    return true;
}

void FillRectInBitmap(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                      plat::TObject* sender, const TQXProgressEvent& onProgress)
{
    if (bitmap.IsEmpty()) return;
    // The far corners are exclusive; the near ones are held inside the image too.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.GetWidth());
    y2 = std::min(y2, bitmap.GetHeight());
    if (x2 <= x1 || y2 <= y1) return;
    const uint8_t r = uint8_t(color >> 16), g = uint8_t(color >> 8), b = uint8_t(color);
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (format != qx1g && format != qx8g && format != qx24RGB) {
        bitmap.FillRect(x1, y1, x2 - 1, y2 - 1, double(RGBToTColor(color)));
        return;
    }
    const uint8_t grey = RGBToGray(MakeRGB(r, g, b));
    const int32_t rows = y2 - y1;
    int32_t last = -1;
    for (int32_t y = y1; y < y2; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        if (format == qx1g) {
            for (int32_t x = x1; x < x2; ++x) SetPackedBit(row, x, r != 0);
        } else if (format == qx8g) {
            std::memset(row + x1, grey, size_t(x2 - x1));
        } else {
            for (uint8_t* p = row + size_t(x1) * 3; p < row + size_t(x2) * 3; p += 3) {
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
        Report(sender, onProgress, int32_t((y - y1 + 1) * 100 / (rows - 0.5)), last);
    }
    bitmap.ReleaseFileRows();
}

plat::TRect GetNonTransparentRect(TQXBitmap& bitmap)
{
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TQXBitmap* alpha = bitmap.AlphaChannel();
    if (alpha == nullptr || alpha->IsEmpty()) return {0, 0, width - 1, height - 1};
    const int32_t w = std::min(width, alpha->GetWidth()), h = std::min(height, alpha->GetHeight());
    plat::TRect r{width, height, -1, -1};
    TQXBitmap::TAccessScope readOnly(*alpha, qxAccessRead);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = alpha->GetScanline(y);
        int32_t first = 0;
        while (first < w && row[first] == 0) ++first;
        if (first == w) continue;
        int32_t lastX = w - 1;
        while (row[lastX] == 0) --lastX;
        r.Left = std::min(r.Left, first);
        r.Right = std::max(r.Right, lastX);
        if (r.Top == height) r.Top = y;
        r.Bottom = y;
    }
    return r;
}

void FillTransparentPixels(TQXBitmap& bitmap, uint32_t color)
{
    if (bitmap.IsEmpty() || bitmap.GetPixelFormat() != qx24RGB) return;
    if (!bitmap.HasAlphaChannel()) {
        bitmap.GetAlphaChannel();
        return;
    }
    TQXBitmap& alpha = *bitmap.AlphaChannel();
    const int32_t w = std::min(bitmap.GetWidth(), alpha.GetWidth());
    const int32_t h = std::min(bitmap.GetHeight(), alpha.GetHeight());
    const uint8_t r = uint8_t(color >> 16), g = uint8_t(color >> 8), b = uint8_t(color);
    TQXBitmap::TAccessScope readOnly(alpha, qxAccessRead);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = alpha.GetScanline(y);
        uint8_t* p = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            if (a[x] != 0) continue;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    bitmap.ReleaseFileRows();
}

void RoundImageCorners(TQXBitmap& bitmap, int32_t radiusX, int32_t radiusY)
{
    if (bitmap.IsEmpty() || radiusX == 0 || radiusY == 0) return;
    const int64_t n = int64_t(radiusX) + radiusY;
    if (n < 1 || n > INT32_MAX) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    if (alpha == nullptr || alpha->GetWidth() != width || alpha->GetHeight() != height) return;

    // For each row, the columns a corner cuts: 0 .. topReach[y] from the top curve, and
    // bottomFrom[y] .. width - 1 from the bottom curve; each is mirrored to the other side.
    std::vector<int32_t> topReach, bottomFrom;
    std::vector<plat::TPoint> top, bottom;
    try {
        topReach.assign(size_t(height), -1);
        bottomFrom.assign(size_t(height), INT32_MAX);
        top = ComputeBezierPoints({0, radiusY}, {0, 0}, {radiusX, 0}, {radiusX, 0}, int32_t(n));
        bottom = ComputeBezierPoints({width - radiusX, height}, {width - radiusX, height}, {width, height},
                                     {width, height - radiusY}, int32_t(n));
    } catch (const std::bad_alloc&) {
        return;
    }
    // Each top point cuts its row and every row above it, each bottom point its row and every
    // row below it.
    for (const plat::TPoint& p : top) {
        if (p.Y < 0) continue;
        const size_t y = size_t(std::min(p.Y, height - 1));
        topReach[y] = std::max(topReach[y], std::min(p.X, width - 1));
    }
    for (int32_t y = height - 2; y >= 0; --y) topReach[size_t(y)] = std::max(topReach[size_t(y)], topReach[size_t(y) + 1]);
    for (const plat::TPoint& p : bottom) {
        const int32_t py = std::max(p.Y, 0);
        if (py >= height) continue;
        bottomFrom[size_t(py)] = std::min(bottomFrom[size_t(py)], std::max(p.X, 0));
    }
    for (int32_t y = 1; y < height; ++y) bottomFrom[size_t(y)] = std::min(bottomFrom[size_t(y)], bottomFrom[size_t(y) - 1]);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t reach = std::min(topReach[size_t(y)], width - 1);
        const int32_t from = bottomFrom[size_t(y)];
        if (reach < 0 && from >= width) continue;
        uint8_t* row = alpha->GetScanline(y);
        if (reach >= 0) {
            std::memset(row, 0, size_t(reach) + 1);
            std::memset(row + (width - 1 - reach), 0, size_t(reach) + 1);
        }
        if (from < width) {
            std::memset(row + from, 0, size_t(width - from));
            std::memset(row, 0, size_t(width - from));
        }
    }
    alpha->ReleaseFileRows();
    alpha->RecomputeFull();
}

}  // namespace imaging
