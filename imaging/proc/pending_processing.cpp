#include "imaging/proc/pending_processing.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_routines.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging {

namespace {

// Makes a 24-bit bitmap a 1-bit one holding bw's rows. Over a platform bitmap the platform
// bitmap itself becomes 1-bit; other stores convert without writing pixels (BWConversion 2)
// and keep their alpha channel.
void ReplaceWithBW(TQXBitmap& bitmap, TQXBitmap& bw)
{
    if (bitmap.Location() == qxTBitmap) {
        plat::TBitmap* store = bitmap.GetTBitmap();
        if (store == nullptr) return;
        store->SetPixelFormat(plat::pf1bit);
        store->SetPaletteEntries({plat::PALETTEENTRY{0, 0, 0, 0}, plat::PALETTEENTRY{255, 255, 255, 0}});
    } else {
        const uint8_t mode = bitmap.BWConversion();
        bitmap.SetBWConversion(2);
        bitmap.SetPixelFormat(qx1g);
        bitmap.SetBWConversion(mode);
    }
    if (bitmap.GetPixelFormat() != qx1g || bitmap.GetWidth() != bw.GetWidth() || bitmap.GetHeight() != bw.GetHeight())
        return;
    const size_t length = size_t(std::min(bitmap.GetRowLen(), bw.GetRowLen()));
    TQXBitmap::TAccessScope from(bw, qxAccessRead);
    TQXBitmap::TAccessScope to(bitmap, qxAccessWrite);
    for (int32_t y = 0; y < bw.GetHeight(); ++y) std::memcpy(bitmap.GetScanline(y), bw.GetScanline(y), length);
}

}  // namespace

void ThresholdToBW(TQXBitmap& source, TQXBitmap& target, int32_t threshold, TQXProgressRec*)
{
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    if (source.IsEmpty() || target.GetPixelFormat() != qx1g || target.GetWidth() != width ||
        target.GetHeight() != height || &source == &target)
        return;
    const TQXPixelFormat format = source.GetPixelFormat();
    if (format == qx1g) {
        const size_t length = size_t(std::min(source.GetRowLen(), target.GetRowLen()));
        TQXBitmap::TAccessScope from(source, qxAccessRead);
        TQXBitmap::TAccessScope to(target, qxAccessWrite);
        for (int32_t y = 0; y < height; ++y) std::memcpy(target.GetScanline(y), source.GetScanline(y), length);
        return;
    }
    // Grey levels as the format conversion makes them; formats that reach grey only through
    // 24 bits go there on a copy, so the source keeps its format.
    TQXBitmap* grey = &source;
    TQXBitmap rgb, grey8;
    if (format == qxCMYK || format == qxCIELab || format == qx32RGB) {
        if (!rgb.Allocate(width, height, qx24RGB)) return;
        rgb.CopyAndConvertFormat(source);
        grey = &rgb;
    }
    if (grey->GetPixelFormat() != qx8g) {
        if (!grey8.Allocate(width, height, qx8g)) return;
        grey8.CopyAndConvertFormat(*grey);
        grey = &grey8;
    }
    TQXBitmap::TAccessScope from(*grey, qxAccessRead);
    // Which grey levels give a set bit; the mean is compared exactly (g x count >= sum).
    bool on[256];
    if (threshold < 0) {
        uint64_t sum = 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = grey->GetScanline(y);
            for (int32_t x = 0; x < width; ++x) sum += row[x];
        }
        const uint64_t count = uint64_t(width) * uint64_t(height);
        for (int g = 0; g < 256; ++g) on[g] = uint64_t(g) * count >= sum;
    } else {
        for (int g = 0; g < 256; ++g) on[g] = g >= threshold;
    }
    TQXBitmap::TAccessScope to(target, qxAccessWrite);
    const int32_t fullBytes = width / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = grey->GetScanline(y);
        uint8_t* bits = target.GetScanline(y);
        std::memset(bits, 0, size_t(target.GetRowLen()));
        for (int32_t i = 0; i < fullBytes; ++i) {
            const uint8_t* g = row + 8 * i;
            uint8_t v = 0;
            for (int b = 0; b < 8; ++b) v = uint8_t(v << 1 | on[g[b]]);
            bits[i] = v;
        }
        for (int32_t x = fullBytes * 8; x < width; ++x)
            if (on[row[x]]) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

void ConvertToBWOrdered(TQXBitmap& bitmap, TQXProgressRec*)
{
    if (bitmap.IsEmpty()) return;
    TQXBitmap bw;
    bw.SetBWConversion(0);
    if (!bw.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), qx1g)) return;
    bw.CopyAndConvertFormat(bitmap);
    ReplaceWithBW(bitmap, bw);
}

void ConvertToBWThreshold(TQXBitmap& bitmap, int32_t threshold, TQXProgressRec*)
{
    if (bitmap.IsEmpty()) return;
    TQXBitmap bw;
    if (!bw.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), qx1g)) return;
    ThresholdToBW(bitmap, bw, threshold);
    ReplaceWithBW(bitmap, bw);
}

void ExpandBWTBitmap(plat::TBitmap& source, plat::TBitmap& target, TQXProgressRec* progress)
{
    if (&source == &target) {
        std::unique_ptr<plat::TBitmap> copy = CloneTBitmap(source);
        ExpandBWTBitmap(*copy, target, progress);
        return;
    }
    if (source.PixelFormat() != plat::pf1bit || source.Empty()) {
        CopyTBitmapPixels(source, target);
        target.SetPixelFormat(plat::pf24bit);
        return;
    }
    const int width = source.Width(), height = source.Height();
    target.SetPixelFormat(plat::pf24bit);
    target.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* bits = static_cast<const uint8_t*>(source.ScanLine(y));
        uint8_t* out = static_cast<uint8_t*>(target.ScanLine(y));
        for (int x = 0; x < width; ++x, out += 3) {
            const uint8_t v = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            out[0] = out[1] = out[2] = v;
        }
    }
}

}  // namespace imaging
