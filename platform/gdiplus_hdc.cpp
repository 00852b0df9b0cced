// The GDI+-shaped engine over device contexts and GDI bitmaps: graphics that draw onto the
// bitmap selected into a device context, and bitmaps made from DIBs and bitmap handles.
#include "platform/gdi_internal.h"
#include "platform/gdiplus_internal.h"

#include <cstring>
#include <memory>

namespace plat {

namespace {

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// A BMP file in memory around a DIB's header, colour table (or masks) and rows, so that the
// checked BMP reader makes the bitmap.
GpStatus FromDibParts(const BITMAPINFOHEADER& h, const void* colors, size_t colorBytes, const uint8_t* bits,
                      size_t bitsBytes, GpBitmap** bitmap)
{
    std::string file = "BM";
    Put32(file, 0);
    Put32(file, 0);
    Put32(file, uint32_t(14 + 40 + colorBytes));
    BITMAPINFOHEADER head = h;
    head.biSize = 40;
    file.append(reinterpret_cast<const char*>(&head), sizeof head);
    file.append(static_cast<const char*>(colors), colorBytes);
    file.append(reinterpret_cast<const char*>(bits), bitsBytes);
    gdip::Decoded d;
    const GpStatus st = gdip::DecodeBMP(reinterpret_cast<const uint8_t*>(file.data()), file.size(), d);
    if (st != GpStatus::Ok)
        return st;
    auto img = std::make_unique<GpImage>();
    gdip::SetImagePixels(*img, std::move(d));
    *bitmap = img.release();
    return GpStatus::Ok;
}

}  // namespace

// GdipCreateFromHDC: a graphics drawing onto the bitmap selected into the device context. Each
// operation paints a 32-bit copy of the part of the bitmap it can touch and writes back the
// pixels it changed (inside the context's clip region), mapped to the bitmap's own format, so
// that a short line on a large surface costs what the line covers.
GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics)
{
    if (!graphics)
        return GpStatus::InvalidParameter;
    *graphics = nullptr;
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    if (!gdi::IsLiveDC(hdc))
        return GpStatus::OutOfMemory;
    auto target = std::make_shared<std::unique_ptr<gdi::PaintTarget>>();
    GpGraphics* g = gdip::NewGraphics(
        [hdc, target](const QRect& box, gdip::TargetView& view) -> QImage* {
            if (!gdi::IsLiveDC(hdc))
                return nullptr;
            *target = std::make_unique<gdi::PaintTarget>(hdc, box, view.Spans, view.Opaque);
            gdi::PaintTarget& t = **target;
            if (t.IsEmpty()) {
                target->reset();
                return nullptr;
            }
            view.Bounds = t.Rect();
            // The painter takes device coordinates and paints on an image: the target's own, or
            // all of the paint batch's copy.
            QPainter& painter = t.Painter(true);
            view.Painter = &painter;
            return static_cast<QImage*>(painter.device());
        },
        [target](bool drew) {
            if (drew && *target)
                (*target)->Commit();
            target->reset();
        });
    // Under a paint batch a stroke paints on the batch's copy, which reads the bitmap a block at a
    // time: only a large box is worth listing spans for.
    g->SpansWorthwhile = [hdc](const QRect& box) {
        const gdi::DibBitmap* dib = gdi::IsLiveDC(hdc) ? gdi::DCBitmap(hdc) : nullptr;
        return dib == nullptr || dib->shadow == nullptr || int64_t{box.width()} * box.height() > (int64_t{1} << 18);
    };
    g->Dc = hdc;
    *graphics = g;
    return GpStatus::Ok;
}

// GdipGetDC: the device context under a graphics made from one (flushed: every operation has
// been written back already).
GpStatus GdipGetDC(GpGraphics* graphics, HDC* hdc)
{
    if (!graphics || !hdc)
        return GpStatus::InvalidParameter;
    if (!graphics->Dc)
        return GpStatus::NotImplemented;
    *hdc = static_cast<HDC>(graphics->Dc);
    return GpStatus::Ok;
}

GpStatus GdipReleaseDC(GpGraphics* graphics, HDC hdc)
{
    if (!graphics || !hdc || graphics->Dc != hdc)
        return GpStatus::InvalidParameter;
    return GpStatus::Ok;
}

// GdipCreateBitmapFromGdiDib: a copy of a packed DIB (header, colour table or masks, rows).
GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* bits, GpBitmap** bitmap)
{
    if (!info || !bits || !bitmap)
        return GpStatus::InvalidParameter;
    *bitmap = nullptr;
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int64_t w = h.biWidth, ht = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (w <= 0 || ht <= 0 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS))
        return GpStatus::InvalidParameter;
    if (!gdip::ImageSizeAllowed(w, ht))
        return GpStatus::OutOfMemory;
    size_t colors = 0;
    if (h.biBitCount <= 8)
        colors = h.biClrUsed ? std::min<size_t>(h.biClrUsed, 256) : (size_t(1) << h.biBitCount);
    else if (h.biCompression == BI_BITFIELDS)
        colors = 3;
    const size_t stride = ((size_t(w) * h.biBitCount + 31) / 32) * 4;
    return FromDibParts(h, info->bmiColors, colors * 4, static_cast<const uint8_t*>(bits), stride * size_t(ht), bitmap);
}

// GdipCreateBitmapFromHBITMAP: a copy of a GDI bitmap with its colour table (the palette
// argument is not needed: DIBs carry their colours).
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE, GpBitmap** bitmap)
{
    if (!bitmap)
        return GpStatus::InvalidParameter;
    *bitmap = nullptr;
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    const gdi::DibBitmap* dib = gdi::AsBitmap(hbm);
    if (!dib || dib->width <= 0 || dib->height <= 0 || !dib->bits)
        return GpStatus::InvalidParameter;
    BITMAPINFOHEADER h;
    h.biWidth = dib->width;
    h.biHeight = -dib->height;  // rows copied top-down below
    h.biBitCount = uint16_t(dib->bitCount);
    std::string colors;
    if (dib->bitCount <= 8) {
        h.biClrUsed = uint32_t(dib->colors.size());
        colors.assign(reinterpret_cast<const char*>(dib->colors.data()), dib->colors.size() * sizeof(RGBQUAD));
    } else if (dib->masks[0] || dib->masks[1] || dib->masks[2]) {
        h.biCompression = BI_BITFIELDS;
        for (uint32_t m : dib->masks)
            Put32(colors, m);
    }
    std::string rows;
    rows.reserve(size_t(dib->stride) * size_t(dib->height));
    for (int32_t y = 0; y < dib->height; ++y)
        rows.append(reinterpret_cast<const char*>(dib->Row(y)), size_t(dib->stride));
    return FromDibParts(h, colors.data(), colors.size(), reinterpret_cast<const uint8_t*>(rows.data()), rows.size(),
                        bitmap);
}

// Metafile recording is not available on this platform.
GpStatus GdipRecordMetafileStream(IStream* stream, HDC referenceHdc, EmfType, const GpRectF*, MetafileFrameUnit,
                                  const char16_t*, GpMetafile** metafile)
{
    if (!stream || !referenceHdc || !metafile)
        return GpStatus::InvalidParameter;
    *metafile = nullptr;
    return GpStatus::NotImplemented;
}

GpStatus GdipRecordMetafileFileName(const char16_t* fileName, HDC referenceHdc, EmfType, const GpRectF*,
                                    MetafileFrameUnit, const char16_t*, GpMetafile** metafile)
{
    if (!fileName || !referenceHdc || !metafile)
        return GpStatus::InvalidParameter;
    *metafile = nullptr;
    return GpStatus::NotImplemented;
}

}  // namespace plat
