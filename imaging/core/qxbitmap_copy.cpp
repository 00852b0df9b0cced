// TQXBitmap's whole-image and rectangle operations: copying another bitmap or a platform bitmap,
// rectangle copies and moves, fills, and size changes that keep the content. All of them work on
// every store; rows of a qxFile bitmap are reached one at a time per bitmap.
#include "imaging/core/qxbitmap.h"

#include "imaging/core/qxbitmap_rect.h"
#include "imaging/core/qxdibbitmap.h"
#include "imaging/core/qxkutils_colorspace.h"
#include "imaging/io/color_conversion.h"
#include "imaging/proc/proc_routines.h"
#include "platform/graphics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace imaging {

namespace {

// trunc(value) on 32 bits. Fill values may come from files: NaN gives 0 and values beyond the
// range saturate, where the bare conversion would be undefined.
int32_t TruncToInt32(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

float ToFloat(double value)
{
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Bytes per pixel of a rectangle copy between equal formats; 0 where pixels are not whole bytes.
int32_t BytesPerPixel(TQXPixelFormat format)
{
    return format == qx1g || format == qxNull || format >= kPixelFormatCount ? 0 : PixelFormatBitCount[format] / 8;
}

// One pixel of a fill as it lies in a row. For qx32RGB only the first three bytes are written.
struct TFillPixel {
    uint8_t Bytes[6] = {0, 0, 0, 0, 0, 0};
    int32_t Size = 0;  // 0: the format has no fill
    bool White = false;
};

// The pixel of the fill table for every format but qx1g (whose fills work on bits). I is the
// truncated value; qx32f takes the value itself for Fill and the float of I for FillRect.
TFillPixel MakeFillPixel(TQXPixelFormat format, int32_t i, float f)
{
    TFillPixel p;
    const TQXRGB rgb = TColorToRGB(i);
    p.White = rgb.r == 255 && rgb.g == 255 && rgb.b == 255;
    switch (format) {
    case qx8p:
    case qx8g:
        p.Bytes[0] = static_cast<uint8_t>(i);
        p.Size = 1;
        break;
    case qx16g: {
        const uint16_t w = static_cast<uint16_t>(i);
        std::memcpy(p.Bytes, &w, 2);
        p.Size = 2;
        break;
    }
    case qx24RGB:
    case qx32RGB:
        std::memcpy(p.Bytes, &rgb, 3);
        p.Size = 3;
        break;
    case qx32f:
        std::memcpy(p.Bytes, &f, 4);
        p.Size = 4;
        break;
    case qxCMYK: {
        const uint32_t cmyk = RGBToCMYK(uint32_t(rgb.b) | uint32_t(rgb.g) << 8 | uint32_t(rgb.r) << 16);
        std::memcpy(p.Bytes, &cmyk, 4);
        p.Size = 4;
        break;
    }
    case qxCIELab: {
        TQXCIELab lab{};
        RGBToCIELab(rgb, lab);
        std::memcpy(p.Bytes, &lab, 3);
        p.Size = 3;
        break;
    }
    case qxRGB48: {
        const TQXRGB48 wide{uint16_t(rgb.r * 257), uint16_t(rgb.g * 257), uint16_t(rgb.b * 257)};
        std::memcpy(p.Bytes, &wide, 6);
        p.Size = 6;
        break;
    }
    default: break;
    }
    return p;
}

// No colour table, or black then white.
bool IsBlackWhiteTable(const std::vector<plat::PALETTEENTRY>& entries)
{
    if (entries.empty()) return true;
    if (entries.size() != 2) return false;
    const plat::PALETTEENTRY& k = entries[0];
    const plat::PALETTEENTRY& w = entries[1];
    return k.peRed == 0 && k.peGreen == 0 && k.peBlue == 0 && w.peRed == 255 && w.peGreen == 255 && w.peBlue == 255;
}

// Pixel stride in a row of the format (qx32RGB fills skip the fourth byte).
int32_t FillStride(TQXPixelFormat format, const TFillPixel& p) { return format == qx32RGB ? 4 : p.Size; }

}  // namespace

bool ClipCopyRect(TQXBitmap& source, TQXBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                  int32_t width, int32_t height, TClippedRect& r)
{
    if (source.IsEmpty() || dest.IsEmpty()) return false;
    const int64_t sw = source.GetWidth(), sh = source.GetHeight();
    const int64_t dw = dest.GetWidth(), dh = dest.GetHeight();
    const int64_t dx = std::min<int64_t>(std::max<int64_t>(dstX, 0), dw - 1);
    const int64_t dy = std::min<int64_t>(std::max<int64_t>(dstY, 0), dh - 1);
    const int64_t sx = std::min<int64_t>(std::max<int64_t>(int64_t(srcX) + (dstX < 0 ? -int64_t(dstX) : 0), 0), sw - 1);
    const int64_t sy = std::min<int64_t>(std::max<int64_t>(int64_t(srcY) + (dstY < 0 ? -int64_t(dstY) : 0), 0), sh - 1);
    int64_t w = int64_t(width) + (dstX < 0 ? dstX : 0);
    int64_t h = int64_t(height) + (dstY < 0 ? dstY : 0);
    if (sx + w > sw) w = sw - sx;
    if (dx + w > dw) w = dw - dx;
    if (sy + h > sh) h = sh - sy;
    if (dy + h > dh) h = dh - dy;
    if (w <= 0 || h <= 0) return false;
    r = TClippedRect{int32_t(sx), int32_t(sy), int32_t(dx), int32_t(dy), int32_t(w), int32_t(h)};
    return true;
}

// ---- Whole images ----

bool TQXBitmap::TakeImageFrom(TQXBitmap& source, bool whole)
{
    const int32_t width = source.GetWidth();
    const int32_t height = source.GetHeight();
    const TQXPixelFormat format = source.GetPixelFormat();
    bool ok;
    if (FLocation == qxTBitmap) {
        // The platform bitmap (created when missing) is reshaped in place, so that holders of
        // it see the new image.
        if (source.IsEmpty()) return false;
        ReleaseFileRows();
        FWidth = width;
        FHeight = height;
        FPixelFormat = format;
        if (whole) FRowAlign = source.FRowAlign;
        ok = AllocateStorage();
        if (ok) {
            FSyncedChangeCount = FTBitmapStore->ChangeCount();
            FSynced = true;
        }
    } else {
        FreeImage(whole);
        FWidth = width;
        FHeight = height;
        FPixelFormat = format;
        if (whole) FRowAlign = source.FRowAlign;
        ok = AllocateStorage();
    }
    if (!ok) {
        // Formats the platform bitmap cannot hold, or no memory: an empty image, never rows
        // copied into storage of another shape.
        FreeImage(true);
        return false;
    }
    FFull = whole ? source.FFull : false;
    if (FLocation == qxFile && source.FLocation == qxFile && FRowLen == source.FRowLen &&
        FPixelFormat == source.FPixelFormat) {
        // The files have the same layout: copy them whole without mapping rows.
        ReleaseFileRows();
        source.ReleaseFileRows();
        source.FFileBuffer->CopyTo(*FFileBuffer, int64_t(FRowLen) * FHeight, 0);
    } else {
        CopyRowsFrom(source);
    }
    return true;
}

void TQXBitmap::Assign(plat::TObject* source)
{
    if (source == this || source == nullptr) return;
    FReallocPending = true;
    if (auto* platform = dynamic_cast<plat::TBitmap*>(source)) {
        CopyFromTBitmap(*platform);
        return;
    }
    auto* bitmap = dynamic_cast<TQXBitmap*>(source);
    if (bitmap == nullptr) return;
    // Taking the image of its own alpha channel: the channel must outlive the copy.
    std::unique_ptr<TQXBitmap> ownAlpha;
    if (bitmap == FAlphaChannel.get()) ownAlpha = std::move(FAlphaChannel);
    if (!TakeImageFrom(*bitmap, true)) return;
    if (!FIsAlphaChannel) {
        if (bitmap->FAlphaChannel) {
            if (!FAlphaChannel) {
                FAlphaChannel = std::make_unique<TQXBitmap>();
                FAlphaChannel->FIsAlphaChannel = true;
                FAlphaChannel->FLocation = FLocation == qxTBitmap ? qxMemory : FLocation;
            }
            FAlphaChannel->Assign(bitmap->FAlphaChannel.get());
        } else {
            RemoveAlphaChannel(false, 0);
        }
    }
    bitmap->CopyPaletteTo(this);
    FBWConversion = bitmap->FBWConversion;
}

void TQXBitmap::AssignImage(TQXBitmap& source)
{
    if (&source == this || source.IsEmpty()) return;
    FReallocPending = true;
    if (!TakeImageFrom(source, false)) return;
    source.CopyPaletteTo(this);
}

void TQXBitmap::CopyFromTBitmap(plat::TBitmap& bitmap)
{
    if (&bitmap == FTBitmapStore) return;
    if (FLocation == qxTBitmap) {
        if (bitmap.PixelFormat() != plat::pf1bit && bitmap.PixelFormat() != plat::pf24bit &&
            bitmap.PixelFormat() != plat::pf32bit)
            bitmap.SetPixelFormat(plat::pf24bit);
        if (FTBitmapStore == nullptr) {
            FOwnedTBitmap = std::make_unique<plat::TBitmap>();
            FTBitmapStore = FOwnedTBitmap.get();
            FTBitmapNotOwned = false;
        }
        CopyTBitmapPixels(bitmap, *FTBitmapStore);
        FSynced = false;
        SyncFromTBitmap();
        BuildRowTable();
        return;
    }

    const plat::TPixelFormat platformFormat = bitmap.PixelFormat();
    TQXPixelFormat format;
    switch (platformFormat) {
    case plat::pf1bit:
        // qx1g reads bit 1 as white; a 1-bit colour table of any other order or colours (BMP
        // writers often put white first) keeps its colours as a palette.
        format = bitmap.Monochrome() && IsBlackWhiteTable(bitmap.PaletteEntries()) ? qx1g : qx8p;
        break;
    case plat::pf4bit:
    case plat::pf8bit: format = qx8p; break;
    case plat::pf15bit:
    case plat::pf16bit:
    case plat::pf24bit: format = qx24RGB; break;
    case plat::pf32bit: format = qx32RGB; break;
    default: return;
    }
    if (!Allocate(bitmap.Width(), bitmap.Height(), format)) return;
    if (format == qx8p) {
        const std::vector<plat::PALETTEENTRY> entries = bitmap.PaletteEntries();
        const size_t n = std::min(entries.size(), FPalette.size());
        for (size_t i = 0; i < n; ++i) FPalette[i] = TQXRGB{entries[i].peBlue, entries[i].peGreen, entries[i].peRed};
    }
    const uint8_t access = FAccess;
    FAccess = qxAccessWrite;
    const int32_t width = FWidth;
    const size_t length = std::min<size_t>(size_t(FRowLen), size_t(bitmap.RowStride()));
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t* s = static_cast<const uint8_t*>(bitmap.ScanLine(y));
        uint8_t* d = GetScanline(y);
        switch (platformFormat) {
        case plat::pf1bit:
            if (format == qx1g) {
                std::memcpy(d, s, length);
            } else {
                for (int32_t x = 0; x < width; ++x) d[x] = GetPackedBit(s, x) ? 1 : 0;
            }
            break;
        case plat::pf4bit:
            for (int32_t x = 0; x < width; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
            break;
        case plat::pf15bit:
        case plat::pf16bit: {
            const bool five = platformFormat == plat::pf15bit;
            for (int32_t x = 0; x < width; ++x, d += 3) {
                const uint32_t v = uint32_t(s[2 * x]) | uint32_t(s[2 * x + 1]) << 8;
                if (five) {
                    d[2] = uint8_t(((v >> 10) & 31) * 8);
                    d[1] = uint8_t(((v >> 5) & 31) * 8);
                } else {
                    d[2] = uint8_t((v >> 11) * 8);
                    d[1] = uint8_t(((v >> 5) & 63) * 4);
                }
                d[0] = uint8_t((v & 31) * 8);
            }
            break;
        }
        default: std::memcpy(d, s, length); break;
        }
    }
    ReleaseFileRows();
    FAccess = access;
    FFull = false;
}

void TQXBitmap::CopyFromDIB(TQXDibbitmap* dib)
{
    if (dib == nullptr) return;
    const int32_t width = dib->GetWidth();
    const int32_t height = dib->GetHeight();
    const int32_t bits = dib->GetBitCount();
    if (FLocation == qxTBitmap) {
        if (FTBitmapStore == nullptr) {
            FOwnedTBitmap = std::make_unique<plat::TBitmap>();
            FTBitmapStore = FOwnedTBitmap.get();
            FTBitmapNotOwned = false;
        }
        if (bits == 1) FTBitmapStore->SetPixelFormat(plat::pf1bit);
        if (bits == 24) FTBitmapStore->SetPixelFormat(plat::pf24bit);
        FTBitmapStore->SetSize(std::max(width, 0), std::max(height, 0));
        FSynced = false;
        SyncFromTBitmap();
        BuildRowTable();
    } else {
        TQXPixelFormat format;
        switch (bits) {
        case 1: format = qx1g; break;
        case 8: format = qx8g; break;
        case 24: format = qx24RGB; break;
        default: return;  // no rows of another depth to copy into
        }
        if (!Allocate(width, height, format)) return;  // empty: nothing copied
    }
    if (GetWidth() != width || GetHeight() != height) return;
    const size_t length = size_t(std::min(FRowLen, dib->GetRowLen()));
    const uint8_t access = FAccess;
    FAccess = qxAccessWrite;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = dib->GetScanline(y);
        uint8_t* d = GetScanline(y);
        if (s == nullptr || d == nullptr) break;
        std::memcpy(d, s, length);
    }
    ReleaseFileRows();
    FAccess = access;
}

// ---- Rectangles ----

void TQXBitmap::CopyRectTo(TQXBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                           int32_t height)
{
    TClippedRect r;
    if (!ClipCopyRect(*this, dest, srcX, srcY, dstX, dstY, width, height, r)) return;
    const TQXPixelFormat from = GetPixelFormat();
    const TQXPixelFormat to = dest.GetPixelFormat();
    const bool bits = from == qx1g && to == qx1g;
    const bool expand = from == qx1g && to == qx24RGB;
    const int32_t bpp = from == to ? BytesPerPixel(from) : 0;
    if (!bits && !expand && bpp == 0) return;

    // Within one bitmap the source row is held aside (a qxFile bitmap maps one row at a time) and
    // rows are walked away from the overlap.
    const bool same = &dest == this;
    std::vector<uint8_t> held(same ? size_t(FRowLen) : 0);
    const bool upward = same && r.DY > r.SY;
    const uint8_t access = FAccess;
    if (!same) FAccess = qxAccessRead;
    for (int32_t i = 0; i < r.H; ++i) {
        const int32_t y = upward ? r.H - 1 - i : i;
        const uint8_t* s = GetScanline(r.SY + y);
        if (same) {
            std::memcpy(held.data(), s, held.size());
            s = held.data();
        }
        uint8_t* d = dest.GetScanline(r.DY + y);
        if (bits) {
            CopyBitRun(d, s, r.DX, r.SX, r.W, FRowLen);
        } else if (expand) {
            uint8_t* p = d + size_t(r.DX) * 3;
            for (int32_t x = 0; x < r.W; ++x, p += 3) std::memset(p, GetPackedBit(s, r.SX + x) ? 255 : 0, 3);
        } else {
            std::memmove(d + size_t(r.DX) * bpp, s + size_t(r.SX) * bpp, size_t(r.W) * bpp);
        }
    }
    ReleaseFileRows();
    dest.ReleaseFileRows();
    FAccess = access;
}

void TQXBitmap::MoveRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dstX, int32_t dstY,
                         double fillValue, bool doFill)
{
    const int64_t w = int64_t(x2) - x1 + 1;
    const int64_t h = int64_t(y2) - y1 + 1;
    TQXBitmap temporary;
    if (w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX)
        temporary.Allocate(int32_t(w), int32_t(h), GetPixelFormat());
    CopyRectTo(temporary, x1, y1, 0, 0, temporary.GetWidth(), temporary.GetHeight());
    if (doFill) FillRect(x1, y1, x2, y2, fillValue);
    temporary.CopyRectTo(*this, 0, 0, dstX, dstY, temporary.GetWidth(), temporary.GetHeight());
}

// ---- Fills ----
// The value by format (I = trunc(value)): qx1g set when I is not 0; qx8p and qx8g the byte I;
// qx16g the word I; qx24RGB, qx32RGB (fourth byte kept) and qxRGB48 (x 257) the TColor I, and
// qxCMYK and qxCIELab its conversion; qx32f the value itself as a float (FillRect: the float of I).

void TQXBitmap::Fill(double value)
{
    const TQXPixelFormat format = GetPixelFormat();
    if (format == qxNull || format >= kPixelFormatCount) return;
    const int32_t i = TruncToInt32(value);
    bool full;
    std::vector<uint8_t> row(size_t(std::max(FRowLen, 0)), 0);
    TFillPixel p;
    if (format == qx1g) {
        std::fill(row.begin(), row.end(), i != 0 ? 255 : 0);
        full = i != 0;
    } else {
        p = MakeFillPixel(format, i, ToFloat(value));
        if (p.Size == 0) return;
        const int32_t stride = FillStride(format, p);
        for (int32_t x = 0; x < FWidth; ++x) std::memcpy(row.data() + size_t(x) * stride, p.Bytes, size_t(p.Size));
        switch (format) {
        case qx8p:
        case qx8g: full = i == 255; break;
        case qx16g: full = i == 65535; break;
        case qx32f: full = value == 1.0; break;
        default: full = p.White; break;
        }
    }
    // The fourth byte of qx32RGB is kept, so its rows are read; every other row is written whole.
    const bool keepFourth = format == qx32RGB;
    const uint8_t access = FAccess;
    FAccess = keepFourth ? uint8_t(qxAccessRead | qxAccessWrite) : uint8_t(qxAccessWrite);
    for (int32_t y = 0; y < FHeight; ++y) {
        uint8_t* d = GetScanline(y);
        if (d == nullptr) break;
        if (keepFourth) {
            for (int32_t x = 0; x < FWidth; ++x) std::memcpy(d + size_t(x) * 4, p.Bytes, 3);
        } else {
            std::memcpy(d, row.data(), row.size());
        }
    }
    ReleaseFileRows();
    FAccess = access;
    FFull = full;
}

void TQXBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value)
{
    const TQXPixelFormat format = GetPixelFormat();
    if (format == qxNull || format >= kPixelFormatCount || IsEmpty()) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, FWidth - 1);
    y2 = std::min(y2, FHeight - 1);
    if (x2 < x1 || y2 < y1) return;
    const int32_t i = TruncToInt32(value);
    TFillPixel p;
    int32_t stride = 0;
    if (format != qx1g) {
        p = MakeFillPixel(format, i, static_cast<float>(i));
        if (p.Size == 0) return;
        stride = FillStride(format, p);
    }
    // One row's span of the fill, made once and copied into every row (a file-held row may not
    // outlive the next).
    std::vector<uint8_t> span;
    if (format != qx1g) {
        span.resize(size_t(x2 - x1 + 1) * size_t(stride));
        for (size_t at = 0; at < span.size(); at += size_t(stride)) std::memcpy(span.data() + at, p.Bytes, size_t(p.Size));
    }
    for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* d = GetScanline(y);
        if (d == nullptr) break;
        if (format == qx1g) {
            for (int32_t x = x1; x <= x2; ++x) SetPackedBit(d, x, i != 0);
        } else if (stride == p.Size) {
            std::memcpy(d + size_t(x1) * stride, span.data(), span.size());
        } else {
            for (int32_t x = x1; x <= x2; ++x) std::memcpy(d + size_t(x) * stride, p.Bytes, size_t(p.Size));
        }
    }
    ReleaseFileRows();
}

// ---- Size changes ----

void TQXBitmap::SetWidth(int32_t newWidth) { ResizeKeeping(newWidth, GetHeight()); }

void TQXBitmap::SetHeight(int32_t newHeight) { ResizeKeeping(GetWidth(), newHeight); }

void TQXBitmap::ResizeKeeping(int32_t newWidth, int32_t newHeight)
{
    const int32_t oldWidth = GetWidth();
    const int32_t oldHeight = GetHeight();
    if (newWidth == oldWidth && newHeight == oldHeight) return;
    if (FAlphaChannel) FAlphaChannel->ResizeKeeping(newWidth, newHeight);

    if (FLocation == qxTBitmap) {
        if (FTBitmapStore == nullptr) {
            FOwnedTBitmap = std::make_unique<plat::TBitmap>();
            FTBitmapStore = FOwnedTBitmap.get();
            FTBitmapNotOwned = false;
        }
        // The platform bitmap keeps the pixels that stay inside, whatever its format.
        FTBitmapStore->SetSize(std::max(newWidth, 0), std::max(newHeight, 0));
        FSynced = false;
        SyncFromTBitmap();
        BuildRowTable();
        return;
    }

    if (FPixelFormat == qxNull || IsEmpty()) {
        // Nothing to keep: only the size is noted, and the next Allocate allocates afresh.
        FWidth = newWidth;
        FHeight = newHeight;
        FReallocPending = true;
        return;
    }
    TQXBitmap temporary;
    TransferTo(temporary);
    if (!Allocate(newWidth, newHeight, temporary.FPixelFormat)) return;  // empty: nothing copied
    const int32_t rows = std::min(oldHeight, newHeight);
    const size_t length = size_t(std::min(FRowLen, temporary.FRowLen));
    const uint8_t access = FAccess;
    temporary.FAccess = qxAccessRead;
    FAccess = qxAccessWrite;
    for (int32_t y = 0; y < rows; ++y) std::memcpy(GetScanline(y), temporary.GetScanline(y), length);
    ReleaseFileRows();
    temporary.ReleaseFileRows();
    FAccess = access;
    const size_t entries = std::min(temporary.FPalette.size(), FPalette.size());
    std::copy_n(temporary.FPalette.begin(), entries, FPalette.begin());
    PaletteToTBitmap();
    FAlphaChannel = std::move(temporary.FAlphaChannel);
    FFull = false;
}

void TQXBitmap::ResizeCanvas(int32_t newWidth, int32_t newHeight, double fillValue, int32_t alphaFill,
                             uint8_t hAlign, uint8_t vAlign)
{
    const int32_t oldWidth = GetWidth();
    const int32_t oldHeight = GetHeight();
    PlaceBeforeShrink(newWidth, newHeight, fillValue, hAlign, vAlign);
    if (FAlphaChannel) FAlphaChannel->PlaceBeforeShrink(newWidth, newHeight, alphaFill, hAlign, vAlign);
    SetWidth(newWidth);
    SetHeight(newHeight);
    PlaceAfterGrow(oldWidth, oldHeight, fillValue, hAlign, vAlign);
    if (FAlphaChannel) FAlphaChannel->PlaceAfterGrow(oldWidth, oldHeight, alphaFill, hAlign, vAlign);
}

void TQXBitmap::PlaceBeforeShrink(int32_t newWidth, int32_t newHeight, double value, uint8_t hAlign, uint8_t vAlign)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    if (newWidth < w) {
        const int32_t d = w - newWidth;
        if (hAlign == 1)
            MoveRect(d / 2, 0, newWidth + d / 2 - 1, h - 1, 0, 0, value, true);
        else if (hAlign == 2)
            MoveRect(w - newWidth, 0, w - 1, h - 1, 0, 0, value, true);
    }
    if (newHeight < h) {
        const int32_t d = h - newHeight;
        if (vAlign == 1)
            MoveRect(0, d / 2, w - 1, newHeight + d / 2 - 1, 0, 0, value, true);
        else if (vAlign == 2)
            MoveRect(0, h - newHeight, w - 1, h - 1, 0, 0, value, true);
    }
}

void TQXBitmap::PlaceAfterGrow(int32_t oldWidth, int32_t oldHeight, double value, uint8_t hAlign, uint8_t vAlign)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    if (oldWidth < w) {
        FillRect(oldWidth, 0, w - 1, h - 1, value);
        if (hAlign == 1)
            MoveRect(0, 0, oldWidth - 1, oldHeight - 1, (w - oldWidth) / 2, 0, value, true);
        else if (hAlign == 2)
            MoveRect(0, 0, oldWidth - 1, oldHeight - 1, w - oldWidth, 0, value, true);
    }
    if (oldHeight < h) {
        FillRect(0, oldHeight, w - 1, h - 1, value);
        if (vAlign == 1)
            MoveRect(0, 0, w - 1, oldHeight - 1, 0, (h - oldHeight) / 2, value, true);
        else if (vAlign == 2)
            MoveRect(0, 0, w - 1, oldHeight - 1, 0, h - oldHeight, value, true);
    }
}

}  // namespace imaging
