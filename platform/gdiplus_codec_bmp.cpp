// BMP reading and writing for the GDI+-shaped engine, through the platform's BMP reader and
// writer: this file only moves pixels between their DIB layout and the engine's images.
#include "platform/bmp_codec.h"
#include "platform/gdiplus_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plat::gdip {

namespace {

// Converts pixels per metre to dots per inch, since an inch is 0.0254 m: 3780 gives 96.012. A zero
// or negative header value falls back to 96.
double PpmToDpi(int32_t ppm) { return ppm > 0 ? ppm * 0.0254 : 96.0; }

// Every status not handled by a return, including Invalid, ends up as InvalidParameter.
GpStatus ToGpStatus(bmp::Status status)
{
    switch (status) {
    case bmp::Status::Ok: return GpStatus::Ok;
    case bmp::Status::NotBmp: return GpStatus::UnknownImageFormat;
    case bmp::Status::TooLarge: return GpStatus::OutOfMemory;
    case bmp::Status::Unsupported: return GpStatus::NotImplemented;  // embedded JPEG/PNG and others
    case bmp::Status::Invalid: break;
    }
    return GpStatus::InvalidParameter;
}

}  // namespace

GpStatus DecodeBMP(const uint8_t* data, size_t size, Decoded& out)
{
    bmp::Limits limits;
    // The limits are read on each call, so a later SetGdiPlusImageLimits applies to every decode
    // after it.
    GetGdiPlusImageLimits(limits.maxSide, limits.maxPixels);
    bmp::DibImage dib;
    const GpStatus st = ToGpStatus(bmp::Decode(data, size, dib, nullptr, limits));
    if (st != GpStatus::Ok)
        return st;
    const int32_t w = dib.width, h = dib.height;
    Decoded d;
    d.DpiX = PpmToDpi(dib.xPelsPerMeter);
    d.DpiY = PpmToDpi(dib.yPelsPerMeter);
    // Indexed depths are widened to one byte per pixel. Format still records the file's depth, so
    // GdipGetImagePixelFormat reports 1, 4 or 8 bits.
    if (dib.bitCount <= 8) {
        d.Pixels = AllocImage(w, h, QImage::Format_Indexed8);
        if (d.Pixels.isNull())
            return GpStatus::OutOfMemory;
        d.Format = dib.bitCount == 1 ? PixelFormat1bppIndexed
                   : dib.bitCount == 4 ? PixelFormat4bppIndexed
                                       : PixelFormat8bppIndexed;
        uint8_t maxIndex = 0;
        for (int32_t r = 0; r < h; ++r) {  // r counts DIB rows from the bottom
            const uint8_t* s = dib.bits.data() + size_t(r) * size_t(dib.stride);
            // DIB rows are stored bottom-up, so with h = 10, DIB row 0 lands on image row 9.
            uint8_t* dst = d.Pixels.scanLine(h - 1 - r);
            // Packed depths read the high bits first. At 4 bits, x = 3 is the low nibble of s[1];
            // at 1 bit, x = 10 is bit 5 of s[1].
            if (dib.bitCount == 8)
                std::memcpy(dst, s, size_t(w));
            else if (dib.bitCount == 4)
                for (int32_t x = 0; x < w; ++x)
                    dst[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
            else
                for (int32_t x = 0; x < w; ++x)
                    dst[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
            // Tracks the highest index used, so the colour table can be padded to cover it.
            for (int32_t x = 0; x < w; ++x)
                maxIndex = std::max(maxIndex, dst[x]);
        }
        QList<QRgb> table;
        // Palette entries are made opaque; the RGBQUAD reserved byte is ignored.
        for (const RGBQUAD& c : dib.colors)
            table.append(0xFF000000u | (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue);
        // Indices beyond the palette show as black, as GDI draws them.
        while (table.size() <= maxIndex)
            table.append(0xFF000000u);
        d.Pixels.setColorTable(table);
    } else {
        const bool alpha = dib.hasAlpha;
        d.Pixels = AllocImage(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (d.Pixels.isNull())
            return GpStatus::OutOfMemory;
        // fileBitCount is the depth stored in the file and chooses the reported format. bitCount
        // describes the layout of dib.bits, which sets the step below.
        d.Format = alpha ? PixelFormat32bppARGB : dib.fileBitCount == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
        const int step = dib.bitCount / 8;  // 3 or 4 bytes: B, G, R (, A)
        for (int32_t r = 0; r < h; ++r) {
            const uint8_t* s = dib.bits.data() + size_t(r) * size_t(dib.stride);
            auto* dst = reinterpret_cast<uint32_t*>(d.Pixels.scanLine(h - 1 - r));
            for (int32_t x = 0; x < w; ++x, s += step) {
                // Without alpha, every pixel is made opaque whatever its fourth byte holds.
                const uint32_t a = alpha ? s[3] : 0xFFu;
                dst[x] = (a << 24) | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
            }
        }
    }
    // out is assigned only after the whole conversion succeeds, so an error leaves it as it was.
    out = std::move(d);
    return GpStatus::Ok;
}

// Writes a BMP file: a 14-byte file header, a 40-byte info header, the palette of an indexed
// image (its entries in order) and bottom-up rows padded to 4 bytes. Indexed images keep their
// bit depth; images with alpha become 32-bit, the others 24-bit.
GpStatus EncodeBMP(const GpImage& image, std::string& out)
{
    const QImage& px = image.Pixels;
    const int w = px.width(), h = px.height();
    const bool indexed = px.format() == QImage::Format_Indexed8;
    // Premultiplied images count as having alpha; each of their pixels is unpremultiplied below,
    // because the file stores straight alpha.
    const bool alpha = px.format() == QImage::Format_ARGB32 || px.format() == QImage::Format_ARGB32_Premultiplied;
    // An indexed image always stores one byte per pixel, so the bit depth to write comes from
    // image.Format rather than from the QImage.
    const int bpp = indexed ? GetPixelFormatSize(image.Format) : alpha ? 32 : 24;
    if (indexed && bpp != 1 && bpp != 4 && bpp != 8)
        return GpStatus::InvalidParameter;
    QList<QRgb> table = indexed ? px.colorTable() : QList<QRgb>();
    // A palette longer than the depth can address is cut, for example to 16 entries at 4 bits.
    if (indexed && table.size() > (1 << bpp))
        table.resize(1 << bpp);
    const size_t stride = size_t(bmp::RowBytes(w, bpp));
    const size_t total = 14 + 40 + size_t(table.size()) * 4 + stride * size_t(h);
    // The BMP file header holds the file size in 32 bits, so a larger file is refused.
    if (total > 0xFFFFFFFFu)
        return GpStatus::ValueOverflow;
    std::vector<RGBQUAD> colors;
    colors.reserve(size_t(table.size()));
    for (QRgb c : table)
        colors.push_back(RGBQUAD{uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0});
    const std::vector<uint8_t> head = bmp::EncodeHeaders(w, h, bpp, colors, int32_t(DpiToPixelsPerMetre(image.DpiX, INT32_MIN, INT32_MAX)),
                                                         int32_t(DpiToPixelsPerMetre(image.DpiY, INT32_MIN, INT32_MAX)));
    out.assign(head.begin(), head.end());
    out.reserve(total);
    // The row buffer is zeroed for each row, so padding bytes and unused bits are written as zero.
    std::string row(stride, '\0');
    // This is the last valid palette index, or 0 for an empty table, and it is handed to
    // PackIndexRow with the depth.
    const int maxIndex = std::max<int>(0, int(table.size()) - 1);
    // Rows are written bottom-up, the image's last row first, to match the bottom-up DIB layout.
    for (int y = h - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), '\0');
        auto* d = reinterpret_cast<uint8_t*>(row.data());
        if (indexed) {
            PackIndexRow(px.constScanLine(y), w, bpp, maxIndex, d);
        } else {
            const auto* s = reinterpret_cast<const QRgb*>(px.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb c = px.format() == QImage::Format_ARGB32_Premultiplied ? qUnpremultiply(s[x]) : s[x];
                *d++ = uint8_t(qBlue(c));
                *d++ = uint8_t(qGreen(c));
                *d++ = uint8_t(qRed(c));
                if (alpha)
                    *d++ = uint8_t(qAlpha(c));
            }
        }
        out += row;
    }
    return GpStatus::Ok;
}

}  // namespace plat::gdip
