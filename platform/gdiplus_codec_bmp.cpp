// BMP reading and writing for the GDI+-shaped engine: Windows and OS/2 headers, 1/4/8-bit
// palettes, 16/24/32-bit pixels with optional bit fields, RLE4 and RLE8.
#include "platform/gdiplus_internal.h"

#include <algorithm>
#include <cstring>

namespace plat::gdip {

namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

void Put16(std::string& s, uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Position and width of the bits of a mask, for scaling a field to 8 bits.
struct Field {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
    explicit Field(uint32_t m = 0) : Mask(m)
    {
        if (!m)
            return;
        while (!((m >> Shift) & 1))
            ++Shift;
        while (Shift + Bits < 32 && ((m >> (Shift + Bits)) & 1))
            ++Bits;
    }
    uint32_t Get(uint32_t v) const
    {
        if (!Bits)
            return 0;
        const uint32_t x = (v & Mask) >> Shift;
        if (Bits >= 8)
            return x >> (Bits - 8);
        // Replicate the top bits to fill 8.
        uint32_t r = 0;
        int have = 0;
        while (have < 8) {
            r = (r << Bits) | x;
            have += Bits;
        }
        return r >> (have - 8);
    }
};

double PpmToDpi(int32_t ppm) { return ppm > 0 ? ppm * 0.0254 : 96.0; }

// RLE8 / RLE4 into an Indexed8 image whose rows are bottom-up in the file.
void DecodeRle(const uint8_t* p, const uint8_t* end, QImage& img, bool rle4)
{
    const int w = img.width(), h = img.height();
    int x = 0, y = h - 1;  // y is the image row; file rows start at the bottom
    while (p + 2 <= end && y >= 0) {
        const uint8_t n = p[0], v = p[1];
        p += 2;
        if (n > 0) {
            uint8_t* row = img.scanLine(y);
            for (int i = 0; i < n && x < w; ++i, ++x)
                row[x] = rle4 ? ((i & 1) ? (v & 0x0F) : (v >> 4)) : v;
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            --y;
        } else if (v == 1) {  // end of bitmap
            break;
        } else if (v == 2) {  // delta
            if (p + 2 > end)
                break;
            x += p[0];
            y -= p[1];
            p += 2;
        } else {  // absolute run of v pixels, padded to a 16-bit boundary
            const size_t bytes = rle4 ? (size_t(v) + 1) / 2 : v;
            if (size_t(end - p) < bytes)
                break;
            if (y >= 0) {
                uint8_t* row = img.scanLine(y);
                for (int i = 0; i < v && x < w; ++i, ++x)
                    row[x] = rle4 ? ((i & 1) ? (p[i >> 1] & 0x0F) : (p[i >> 1] >> 4)) : p[i];
            }
            p += (bytes + 1) & ~size_t(1);
        }
    }
}

}  // namespace

GpStatus DecodeBMP(const uint8_t* data, size_t size, Decoded& out)
{
    if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M')
        return GpStatus::UnknownImageFormat;
    const uint32_t offBits = U32(data + 10);
    const uint8_t* ih = data + 14;
    const uint32_t hsize = U32(ih);
    if (hsize < 12 || hsize > size - 14)
        return GpStatus::UnknownImageFormat;
    int64_t w, h;
    int bpp;
    uint32_t compression = 0, clrUsed = 0;
    int32_t xppm = 0, yppm = 0;
    bool core = hsize == 12;
    if (core) {
        w = U16(ih + 4);
        h = U16(ih + 6);
        bpp = U16(ih + 10);
    } else {
        if (hsize < 16)
            return GpStatus::UnknownImageFormat;
        auto field = [&](size_t off) -> uint32_t { return off + 4 <= hsize ? U32(ih + off) : 0; };
        w = int32_t(field(4));
        h = int32_t(field(8));
        bpp = hsize >= 16 ? U16(ih + 14) : 0;
        compression = field(16);
        xppm = int32_t(field(24));
        yppm = int32_t(field(28));
        clrUsed = field(32);
    }
    const bool topDown = h < 0;
    if (topDown)
        h = -h;
    if (w <= 0 || h <= 0)
        return GpStatus::InvalidParameter;
    if (!ImageSizeAllowed(w, h))
        return GpStatus::OutOfMemory;

    // Bit-field masks: inside a V2+ header, or as 12 bytes after a 40-byte header.
    const uint8_t* afterHeader = ih + hsize;
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    const bool bitfields = compression == 3 || compression == 6;
    if (bitfields) {
        if (hsize >= 52) {
            rMask = U32(ih + 40);
            gMask = U32(ih + 44);
            bMask = U32(ih + 48);
            if (hsize >= 56)
                aMask = U32(ih + 52);
        } else {
            if (size_t(data + size - afterHeader) < 12)
                return GpStatus::InvalidParameter;
            rMask = U32(afterHeader);
            gMask = U32(afterHeader + 4);
            bMask = U32(afterHeader + 8);
            afterHeader += 12;
        }
        if (bpp != 16 && bpp != 32)
            return GpStatus::InvalidParameter;
    } else if (compression == 1 || compression == 2) {
        if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4) || topDown)
            return GpStatus::InvalidParameter;
    } else if (compression != 0) {
        return GpStatus::NotImplemented;  // embedded JPEG/PNG and others
    }

    Decoded d;
    d.DpiX = PpmToDpi(xppm);
    d.DpiY = PpmToDpi(yppm);
    const size_t avail = static_cast<size_t>(data + size - afterHeader);
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        const size_t entry = core ? 3 : 4;
        size_t colors = clrUsed ? clrUsed : (size_t(1) << bpp);
        colors = std::min<size_t>({colors, size_t(256), avail / entry});
        if (colors == 0)
            return GpStatus::InvalidParameter;
        QList<QRgb> table;
        for (size_t i = 0; i < colors; ++i) {
            const uint8_t* e = afterHeader + i * entry;
            table.append(0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
        }
        d.Pixels = AllocImage(w, h, QImage::Format_Indexed8);
        if (d.Pixels.isNull())
            return GpStatus::OutOfMemory;
        d.Pixels.fill(0);
        d.Format = bpp == 1 ? PixelFormat1bppIndexed : bpp == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
        if (offBits >= size)
            return GpStatus::InvalidParameter;
        const uint8_t* px = data + offBits;
        const uint8_t* end = data + size;
        if (compression == 1 || compression == 2) {
            DecodeRle(px, end, d.Pixels, compression == 2);
        } else {
            const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
            for (int64_t r = 0; r < h; ++r) {
                const size_t off = size_t(r) * stride;
                if (off + stride > size_t(end - px))
                    break;  // truncated file: the rest stays index 0
                const uint8_t* s = px + off;
                uint8_t* dst = d.Pixels.scanLine(int(topDown ? r : h - 1 - r));
                if (bpp == 8)
                    std::memcpy(dst, s, size_t(w));
                else if (bpp == 4)
                    for (int64_t x = 0; x < w; ++x)
                        dst[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
                else
                    for (int64_t x = 0; x < w; ++x)
                        dst[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
            }
        }
        // Indices beyond the palette show as black, as GDI draws them.
        uint8_t maxIndex = 0;
        for (int64_t r = 0; r < h; ++r) {
            const uint8_t* row = d.Pixels.constScanLine(int(r));
            for (int64_t x = 0; x < w; ++x)
                maxIndex = std::max(maxIndex, row[x]);
        }
        while (table.size() <= maxIndex)
            table.append(0xFF000000u);
        d.Pixels.setColorTable(table);
    } else if (bpp == 16 || bpp == 24 || bpp == 32) {
        if (!bitfields && bpp == 16) {
            rMask = 0x7C00;
            gMask = 0x03E0;
            bMask = 0x001F;
        }
        const bool alpha = bitfields && aMask != 0;
        d.Pixels = AllocImage(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (d.Pixels.isNull())
            return GpStatus::OutOfMemory;
        d.Pixels.fill(alpha ? 0u : 0xFF000000u);
        d.Format = alpha ? PixelFormat32bppARGB : bpp == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
        if (bpp == 16 && !bitfields)
            d.Format = PixelFormat32bppRGB;
        const Field fr(rMask), fg(gMask), fb(bMask), fa(aMask);
        if (offBits >= size)
            return GpStatus::InvalidParameter;
        const uint8_t* px = data + offBits;
        const size_t availPx = size - offBits;
        const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
        for (int64_t r = 0; r < h; ++r) {
            const size_t off = size_t(r) * stride;
            if (off + stride > availPx)
                break;
            const uint8_t* s = px + off;
            auto* dst = reinterpret_cast<uint32_t*>(d.Pixels.scanLine(int(topDown ? r : h - 1 - r)));
            if (bpp == 24) {
                for (int64_t x = 0; x < w; ++x, s += 3)
                    dst[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
            } else if (bpp == 32 && !bitfields) {
                for (int64_t x = 0; x < w; ++x, s += 4)
                    dst[x] = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
            } else {
                for (int64_t x = 0; x < w; ++x) {
                    uint32_t v;
                    if (bpp == 16) {
                        v = U16(s);
                        s += 2;
                    } else {
                        v = U32(s);
                        s += 4;
                    }
                    const uint32_t a = alpha ? fa.Get(v) : 0xFF;
                    dst[x] = (a << 24) | (fr.Get(v) << 16) | (fg.Get(v) << 8) | fb.Get(v);
                }
            }
        }
    } else {
        return GpStatus::InvalidParameter;
    }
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
    const bool alpha = px.format() == QImage::Format_ARGB32 || px.format() == QImage::Format_ARGB32_Premultiplied;
    const int bpp = indexed ? GetPixelFormatSize(image.Format) : alpha ? 32 : 24;
    if (indexed && bpp != 1 && bpp != 4 && bpp != 8)
        return GpStatus::InvalidParameter;
    QList<QRgb> table = indexed ? px.colorTable() : QList<QRgb>();
    if (indexed && table.size() > (1 << bpp))
        table.resize(1 << bpp);
    const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
    const size_t paletteBytes = size_t(table.size()) * 4;
    const size_t imageBytes = stride * size_t(h);
    const size_t total = 14 + 40 + paletteBytes + imageBytes;
    if (total > 0xFFFFFFFFu)
        return GpStatus::ValueOverflow;
    out.clear();
    out.reserve(total);
    out += "BM";
    Put32(out, uint32_t(total));
    Put32(out, 0);
    Put32(out, uint32_t(14 + 40 + paletteBytes));
    Put32(out, 40);
    Put32(out, uint32_t(w));
    Put32(out, uint32_t(h));
    Put16(out, 1);
    Put16(out, uint16_t(bpp));
    Put32(out, 0);
    Put32(out, uint32_t(imageBytes));
    Put32(out, uint32_t(image.DpiX / 0.0254 + 0.5));
    Put32(out, uint32_t(image.DpiY / 0.0254 + 0.5));
    Put32(out, indexed ? uint32_t(table.size()) : 0);
    Put32(out, 0);
    for (QRgb c : table) {
        out.push_back(char(qBlue(c)));
        out.push_back(char(qGreen(c)));
        out.push_back(char(qRed(c)));
        out.push_back(0);
    }
    std::string row(stride, '\0');
    const int maxIndex = std::max<int>(0, int(table.size()) - 1);
    for (int y = h - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), '\0');
        auto* d = reinterpret_cast<uint8_t*>(row.data());
        if (indexed) {
            const uint8_t* s = px.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const uint8_t i = uint8_t(std::min<int>(s[x], maxIndex));
                if (bpp == 8)
                    d[x] = i;
                else if (bpp == 4)
                    d[x >> 1] |= (x & 1) ? i : uint8_t(i << 4);
                else if (i)
                    d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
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
