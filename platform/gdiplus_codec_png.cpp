// PNG reading and writing for the GDI+-shaped engine, over libpng. Palette and grey images of
// up to 8 bits stay indexed (their palette in file order); with colour management an iCCP
// profile is applied through LittleCMS.
#include "platform/gdiplus_internal.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace plat::gdip {

namespace {

struct ReadState {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
};

void ReadFn(png_structp png, png_bytep out, png_size_t len)
{
    auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
    if (len > st->Size - st->Pos)
        png_error(png, "read past end");
    std::memcpy(out, st->Data + st->Pos, len);
    st->Pos += len;
}

void ErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void WarningFn(png_structp, png_const_charp) {}

void WriteFn(png_structp png, png_bytep data, png_size_t len)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}
void FlushFn(png_structp) {}

// Everything the setjmp region touches lives here, so nothing is lost across the longjmp.
struct ReadJob {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~ReadJob()
    {
        Claim.Release();  // before libpng frees the profile a claim may still be making
        png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    }
    QImage Pixels;
    std::vector<png_bytep> Rows;
    IccClaim Claim;
    std::shared_ptr<const IccProfile> Profile;
    QList<QRgb> Table;
};

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The key under which the profile of a PNG's iCCP chunk is kept, when the chunk stands where
// libpng takes or refuses it by its data alone: after IHDR, before PLTE and IDAT, with no other
// colour-space chunk (sRGB, gAMA, cHRM, cICP, a second iCCP) before IDAT. The key is the chunk's
// data and whether the image is in colour (a colour image takes only an RGB profile, a grey one
// only a grey profile). Empty when there is no such chunk.
std::string EmbeddedProfileKey(const uint8_t* data, size_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return {};
    bool colour = false, palette = false;
    std::string_view iccp;
    for (size_t pos = 8; size - pos >= 12;) {
        const uint32_t length = BigEndian32(data + pos);
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            return {};
        const std::string_view type(reinterpret_cast<const char*>(data + pos + 4), 4);
        const uint8_t* body = data + pos + 8;
        if (pos == 8) {
            if (type != "IHDR" || length < 13)
                return {};
            colour = (body[9] & 2) != 0;
        } else if (type == "IDAT" || type == "IEND") {
            break;
        } else if (type == "PLTE") {
            palette = true;
        } else if (type == "iCCP") {
            if (!iccp.empty() || palette)
                return {};
            iccp = std::string_view(reinterpret_cast<const char*>(body), length);
        } else if (type == "sRGB" || type == "gAMA" || type == "cHRM" || type == "cICP") {
            return {};
        }
        pos += size_t(length) + 12;
    }
    if (iccp.empty())
        return {};
    return std::string(colour ? "png-colour:" : "png-grey:") + std::string(iccp);
}

}  // namespace

GpStatus DecodePNG(const uint8_t* data, size_t size, bool icm, Decoded& out)
{
    ReadJob job;
    job.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!job.Png)
        return GpStatus::OutOfMemory;
    job.Info = png_create_info_struct(job.Png);
    if (!job.Info)
        return GpStatus::OutOfMemory;
    ReadState rs{data, size, 0};
    Decoded d;
    // A profile already opened for the same chunk is not inflated again: libpng passes over it.
    if (icm) {
        std::string key = EmbeddedProfileKey(data, size);
        if (!key.empty())
            job.Claim = IccClaim(std::move(key));
    }
    // Objects with destructors must not be created between here and the last libpng call: a
    // longjmp out of libpng would skip them. They live in job.
    if (setjmp(png_jmpbuf(job.Png)))
        return GpStatus::InvalidParameter;
    png_set_read_fn(job.Png, &rs, ReadFn);
    int64_t maxSide, maxPixels;
    GetGdiPlusImageLimits(maxSide, maxPixels);
    png_set_user_limits(job.Png, static_cast<png_uint_32>(std::min<int64_t>(maxSide, 0x7FFFFFFF)),
                        static_cast<png_uint_32>(std::min<int64_t>(maxSide, 0x7FFFFFFF)));
    png_set_chunk_malloc_max(job.Png, GdipMaxPngChunkBytes);
    // Text and suggested palettes are never used here: libpng would keep every one of them, each
    // compressed text inflated up to the chunk limit, so many small chunks could hold gigabytes.
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0sPLT";
    png_set_keep_unknown_chunks(job.Png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 4);
    if (job.Claim.Made()) {
        static const png_byte kProfile[] = "iCCP";
        png_set_keep_unknown_chunks(job.Png, PNG_HANDLE_CHUNK_NEVER, kProfile, 1);
    }
    png_set_crc_action(job.Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(job.Png, job.Info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(job.Png, job.Info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!ImageSizeAllowed(w, h))
        return GpStatus::OutOfMemory;
    // Deflate makes at most 1032 bytes of one: the bytes left bound the rows they can fill.
    const int64_t bitsPerPixel = int64_t(png_get_channels(job.Png, job.Info)) * depth;
    if (bitsPerPixel <= 0 || !DataCanFill(int64_t(w) * h, int64_t(size - rs.Pos) * 1032 * 8 / bitsPerPixel))
        return GpStatus::OutOfMemory;
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(job.Png, job.Info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
        d.DpiX = resX * 0.0254;
        d.DpiY = resY * 0.0254;
    }
    if (icm) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 plen = 0;
        if (!png_get_iCCP(job.Png, job.Info, &name, &compression, &profile, &plen))
            profile = nullptr;
        if (job.Claim.Active()) {
            job.Claim.Make(profile, plen);  // nothing when the claim found it made
            job.Profile = job.Claim.Release();
        } else if (profile && plen) {
            job.Profile = RawIccProfile(profile, plen);
        }
    }

    const bool hasTrns = png_get_valid(job.Png, job.Info, PNG_INFO_tRNS) != 0;
    const bool indexed = (colorType == PNG_COLOR_TYPE_PALETTE) ||
                         (colorType == PNG_COLOR_TYPE_GRAY && depth <= 8 && !hasTrns);
    if (indexed) {
        QList<QRgb>& table = job.Table;
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_colorp pal = nullptr;
            int n = 0;
            png_get_PLTE(job.Png, job.Info, &pal, &n);
            png_bytep trans = nullptr;
            int nt = 0;
            if (hasTrns)
                png_get_tRNS(job.Png, job.Info, &trans, &nt, nullptr);
            for (int i = 0; i < n; ++i) {
                const uint32_t a = (trans && i < nt) ? trans[i] : 0xFF;
                table.append((a << 24) | (uint32_t(pal[i].red) << 16) | (uint32_t(pal[i].green) << 8) | pal[i].blue);
            }
        } else {
            const int levels = 1 << depth;
            for (int i = 0; i < levels; ++i) {
                const uint32_t g = uint32_t(i * 255 / (levels - 1));
                table.append(0xFF000000u | (g << 16) | (g << 8) | g);
            }
        }
        if (table.isEmpty())
            return GpStatus::InvalidParameter;
        if (depth < 8)
            png_set_packing(job.Png);
        d.Format = depth == 1 ? PixelFormat1bppIndexed : depth <= 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
        png_set_interlace_handling(job.Png);
        png_read_update_info(job.Png, job.Info);
        job.Pixels = AllocImage(w, h, QImage::Format_Indexed8);
        if (job.Pixels.isNull())
            return GpStatus::OutOfMemory;
        job.Pixels.fill(0);
        job.Rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y)
            job.Rows[y] = job.Pixels.scanLine(int(y));
        png_read_image(job.Png, job.Rows.data());
        png_read_end(job.Png, nullptr);
        // A palette shorter than the indices used: the missing entries are black.
        uint8_t maxIndex = 0;
        for (png_uint_32 y = 0; y < h; ++y) {
            const uint8_t* r = job.Pixels.constScanLine(int(y));
            for (png_uint_32 x = 0; x < w; ++x)
                maxIndex = std::max(maxIndex, r[x]);
        }
        while (table.size() <= maxIndex)
            table.append(0xFF000000u);
        job.Pixels.setColorTable(table);
    } else {
        // Everything else becomes 8-bit BGRA in memory order (Qt's 32-bit layout).
        if (depth == 16)
            png_set_strip_16(job.Png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(job.Png);
            png_set_gray_to_rgb(job.Png);
        }
        if (hasTrns)
            png_set_tRNS_to_alpha(job.Png);
        const bool alpha = hasTrns || (colorType & PNG_COLOR_MASK_ALPHA);
        png_set_bgr(job.Png);
        if (!alpha)
            png_set_filler(job.Png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(job.Png);
        png_read_update_info(job.Png, job.Info);
        if (png_get_rowbytes(job.Png, job.Info) != size_t(w) * 4)
            return GpStatus::InvalidParameter;
        job.Pixels = AllocImage(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (job.Pixels.isNull())
            return GpStatus::OutOfMemory;
        job.Pixels.fill(alpha ? 0u : 0xFF000000u);
        job.Rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y)
            job.Pixels.scanLine(int(y));  // detach before taking the pointers
        for (png_uint_32 y = 0; y < h; ++y)
            job.Rows[y] = job.Pixels.scanLine(int(y));
        png_read_image(job.Png, job.Rows.data());
        png_read_end(job.Png, nullptr);
        d.Format = alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    }
    d.Pixels = std::move(job.Pixels);
    if (job.Profile) {
        ApplyIccProfile(d.Pixels, job.Profile.get());
        // A grey profile turns an indexed grey image into RGB: report what the pixels now are.
        if (d.Pixels.format() == QImage::Format_RGB32 && (d.Format & PixelFormatIndexed))
            d.Format = PixelFormat24bppRGB;
    }
    out = std::move(d);
    return GpStatus::Ok;
}

namespace {

struct WriteJob {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~WriteJob() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
    std::vector<uint8_t> Row;
    std::vector<png_color> Palette;
    std::vector<png_byte> Trans;
};

}  // namespace

// Writes a PNG. An indexed image becomes a palette PNG of its own bit depth (1, 4 or 8) whose
// PLTE holds the image's palette entries in their order, with tRNS when any is translucent;
// other images become 8-bit RGB, or RGBA when they carry alpha.
GpStatus EncodePNG(const GpImage& image, std::string& out)
{
    const QImage& px = image.Pixels;
    const int w = px.width(), h = px.height();
    const bool indexed = px.format() == QImage::Format_Indexed8;
    const bool alpha = px.format() == QImage::Format_ARGB32 || px.format() == QImage::Format_ARGB32_Premultiplied;
    int depth = 8;
    QList<QRgb> table;
    if (indexed) {
        depth = GetPixelFormatSize(image.Format);
        if (depth != 1 && depth != 4 && depth != 8)
            depth = 8;
        table = px.colorTable();
        if (table.size() > (1 << depth))
            table.resize(1 << depth);
        if (table.isEmpty())
            return GpStatus::InvalidParameter;
    }
    WriteJob job;
    job.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!job.Png)
        return GpStatus::OutOfMemory;
    job.Info = png_create_info_struct(job.Png);
    if (!job.Info)
        return GpStatus::OutOfMemory;
    out.clear();
    if (setjmp(png_jmpbuf(job.Png)))
        return GpStatus::GenericError;
    png_set_write_fn(job.Png, &out, WriteFn, FlushFn);
    const int colorType = indexed ? PNG_COLOR_TYPE_PALETTE : alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(job.Png, job.Info, png_uint_32(w), png_uint_32(h), depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        std::vector<png_color>& pal = job.Palette;
        std::vector<png_byte>& trans = job.Trans;
        pal.resize(size_t(table.size()));
        trans.resize(size_t(table.size()));
        int lastTranslucent = -1;
        for (qsizetype i = 0; i < table.size(); ++i) {
            pal[size_t(i)] = png_color{png_byte(qRed(table[i])), png_byte(qGreen(table[i])), png_byte(qBlue(table[i]))};
            trans[size_t(i)] = png_byte(qAlpha(table[i]));
            if (qAlpha(table[i]) != 255)
                lastTranslucent = int(i);
        }
        png_set_PLTE(job.Png, job.Info, pal.data(), int(pal.size()));
        if (lastTranslucent >= 0)
            png_set_tRNS(job.Png, job.Info, trans.data(), lastTranslucent + 1, nullptr);
    }
    if (image.DpiX > 0 && image.DpiY > 0)
        png_set_pHYs(job.Png, job.Info, png_uint_32(DpiToPixelsPerMetre(image.DpiX, 0, UINT32_MAX)),
                     png_uint_32(DpiToPixelsPerMetre(image.DpiY, 0, UINT32_MAX)), PNG_RESOLUTION_METER);
    png_write_info(job.Png, job.Info);
    job.Row.assign(size_t(w) * 4 + 1, 0);
    const int maxIndex = int(table.size()) - 1;
    for (int y = 0; y < h; ++y) {
        uint8_t* d = job.Row.data();
        if (indexed) {
            std::fill(job.Row.begin(), job.Row.end(), 0);
            PackIndexRow(px.constScanLine(y), w, depth, maxIndex, d);
        } else {
            const auto* s = reinterpret_cast<const QRgb*>(px.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb c = px.format() == QImage::Format_ARGB32_Premultiplied ? qUnpremultiply(s[x]) : s[x];
                *d++ = uint8_t(qRed(c));
                *d++ = uint8_t(qGreen(c));
                *d++ = uint8_t(qBlue(c));
                if (alpha)
                    *d++ = uint8_t(qAlpha(c));
            }
        }
        png_write_row(job.Png, job.Row.data());
    }
    png_write_end(job.Png, job.Info);
    return GpStatus::Ok;
}

}  // namespace plat::gdip
