// TIFF reading for the GDI+-shaped engine, over libtiff: every page is a frame. Bilevel pages
// (CCITT fax and the rest) keep their bits as a 1-bit indexed image whose palette follows the
// photometric interpretation; palette and grey pages stay indexed; other pages go through
// libtiff's RGBA reader.
#include "platform/gdiplus_internal.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <limits>
#include <vector>

namespace plat::gdip {

namespace {

// The cap on any single allocation libtiff makes, 256 << 20 bytes (256 MiB). Larger strip buffers
// or tables make the open or the read fail instead of allocating.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t(256) << 20;
// Frames at or above this are refused, and FrameCount never reports more pages than this.
constexpr uint32_t kMaxPages = 65535;

// The read cursor over the caller's bytes, handed to libtiff as its client handle. Pos stays
// within [0, Size] because SeekProc refuses targets past Size and ReadProc advances by at most
// what remains.
struct Memory {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
};

// Copies up to size bytes from Pos. Near the end it returns a short count, and 0 once Pos equals
// Size, so libtiff sees end of data rather than an error.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size)
{
    auto* m = static_cast<Memory*>(h);
    if (size < 0)
        return -1;
    const size_t n = std::min<size_t>(size_t(size), m->Size - m->Pos);
    std::memcpy(buf, m->Data + m->Pos, n);
    m->Pos += n;
    return tmsize_t(n);
}
// The file is opened read-only, so any write reports failure.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
// toff_t is unsigned, so a backward offset wraps: SEEK_END with off = -10 lands on Size - 10. A
// target past Size returns -1 and leaves Pos unchanged, e.g. Size 100, Pos 40, SEEK_CUR +70.
toff_t SeekProc(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<Memory*>(h);
    uint64_t base = whence == SEEK_CUR ? m->Pos : whence == SEEK_END ? m->Size : 0;
    const uint64_t target = base + off;  // offsets past the end are clamped by reads
    if (target > m->Size)
        return toff_t(-1);
    m->Pos = size_t(target);
    return target;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Memory*>(h)->Size; }
// Declining to map, together with "m" in the open mode, makes libtiff read everything through
// ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}
// Returning nonzero tells libtiff the message was handled, so nothing is printed. Failures still
// surface through return values.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Deleters let unique_ptr close the TIFF and free the options on every early return.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Builds 2^bits opaque greys spaced evenly from 0 to 255. With bits 2 it gives 0, 85, 170, 255,
// and whiteIsZero reverses them so index 0 is white. bits must be at least 1, or levels - 1 is
// zero.
QList<QRgb> GreyRamp(int bits, bool whiteIsZero)
{
    QList<QRgb> t;
    const int levels = 1 << bits;
    for (int i = 0; i < levels; ++i) {
        uint32_t g = uint32_t(i * 255 / (levels - 1));
        if (whiteIsZero)
            g = 255 - g;
        t.append(0xFF000000u | (g << 16) | (g << 8) | g);
    }
    return t;
}

// The most pixels `bytes` of strip or tile data can code in the compression: uncompressed a
// pixel's bits each, PackBits 64 times that, Deflate about 1032 times, LZW 4096 times; fax spends
// a bit on a row at the least and Huffman-coded JPEG a bit on a block of up to 32 x 32 pixels.
// Other compressions are not bounded here.
int64_t CoverablePixels(uint16_t compression, int64_t bytes, int64_t bitsPerPixel, int64_t width)
{
    // samples is how many pixels the raw bytes could hold. For example, 1000 bytes at 24 bits per
    // pixel is 333 pixels, which LZW raises to 333 * 4096 = 1363968.
    const int64_t samples = bytes * 8 / std::max<int64_t>(bitsPerPixel, 1);
    switch (compression) {
    case COMPRESSION_NONE: return samples;
    case COMPRESSION_PACKBITS: return samples * 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return samples * 1032;
    case COMPRESSION_LZW: return samples * 4096;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return bytes * 8 * width;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return bytes * 8 * 32 * 32;
    default: return std::numeric_limits<int64_t>::max();
    }
}

}  // namespace

// Decodes page frame into out. out is assigned only on success, so a failed call leaves it as it
// was.
GpStatus DecodeTIFF(const uint8_t* data, size_t size, uint32_t frame, bool icm, Decoded& out)
{
    // Declared before tif, so the buffer cursor outlives the TIFF that reads through it.
    Memory mem{data, size, 0};
    // Declared before tif, so the options are freed only after the TIFF is closed.
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts)
        return GpStatus::OutOfMemory;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), QuietHandler, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("image", "rm", &mem, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, opts.get()));
    if (!tif)
        return GpStatus::InvalidParameter;
    const tdir_t pages = TIFFNumberOfDirectories(tif.get());
    if (pages == 0 || frame >= pages || frame >= kMaxPages)
        return GpStatus::InvalidParameter;
    // Directory 0 is current right after opening, so only later frames need a seek.
    if (frame > 0 && !TIFFSetDirectory(tif.get(), tdir_t(frame)))
        return GpStatus::InvalidParameter;
    TIFF* t = tif.get();
    uint32_t w = 0, h = 0;
    // These defaults stand when a tag is absent. A bare page reads as 1-bit, one-sample,
    // MinIsWhite, contiguous.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
        return GpStatus::InvalidParameter;
    if (!ImageSizeAllowed(w, h))
        return GpStatus::OutOfMemory;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    // A page the whole file could not code is refused before its picture is allocated: strips
    // without byte counts count as reaching the end of the file, and none can reach further.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    // The whole input size is the byte budget. For example, a 10000 x 10000 uncompressed 8-bit
    // page needs 100,000,000 pixels, while a 1 MB file can code at most 8,000,000.
    if (!DataCanFill(int64_t(w) * h, CoverablePixels(compression, int64_t(size), int64_t(bps) * spp, w)))
        return GpStatus::OutOfMemory;
    // Without the tag, three or more samples are taken as RGB and fewer as MinIsWhite.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;

    Decoded d;
    d.FrameCount = uint32_t(std::min<tdir_t>(pages, kMaxPages));
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Resolution is kept only when both axes are positive and the unit is not None. Centimetre
    // values become per-inch: 118.11 per cm gives about 300 dpi.
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres) && xres > 0 &&
        yres > 0 && unit != RESUNIT_NONE) {
        const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        d.DpiX = xres * f;
        d.DpiY = yres * f;
    }

    const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    // Only single-sample strip pages of 1, 2, 4 or 8 bits are kept indexed. Tiled, multi-sample or
    // 16-bit pages go to the RGBA reader, and TIFFReadScanline cannot read tiles.
    const bool indexed = spp == 1 && !TIFFIsTiled(t) && ((grey && (bps == 1 || bps == 2 || bps == 4 || bps == 8)) ||
                                                          (palette && (bps == 1 || bps == 2 || bps == 4 || bps == 8)));
    if (indexed) {
        QList<QRgb> table;
        if (palette) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
                return GpStatus::InvalidParameter;
            // The colormap has 2^bps 16-bit entries per channel, and only each high byte is kept:
            // 0xFFFF becomes 255.
            for (int i = 0; i < (1 << bps); ++i)
                table.append(0xFF000000u | (uint32_t(r[i] >> 8) << 16) | (uint32_t(g[i] >> 8) << 8) | (b[i] >> 8));
        } else {
            table = GreyRamp(bps, photometric == PHOTOMETRIC_MINISWHITE);
        }
        const tmsize_t lineSize = TIFFScanlineSize(t);
        // The scanline must hold w pixels packed at bps bits. For example, w 10 at 1 bit needs (10
        // + 7) / 8 = 2 bytes.
        if (lineSize <= 0 || uint64_t(lineSize) < (uint64_t(w) * bps + 7) / 8)
            return GpStatus::InvalidParameter;
        d.Pixels = AllocImage(w, h, QImage::Format_Indexed8);
        if (d.Pixels.isNull())
            return GpStatus::OutOfMemory;
        // Rows after damaged data keep index 0.
        d.Pixels.fill(0);
        std::vector<uint8_t> line(static_cast<size_t>(lineSize));
        for (uint32_t y = 0; y < h; ++y) {
            // Rows are read in increasing order, which libtiff needs for compressed strips.
            if (TIFFReadScanline(t, line.data(), y, 0) < 0) {
                if (y == 0)
                    return GpStatus::InvalidParameter;
                break;  // damaged data: the rows read so far stand
            }
            uint8_t* dst = d.Pixels.scanLine(int(y));
            const uint8_t* s = line.data();
            switch (bps) {
            case 8: std::memcpy(dst, s, w); break;
            case 4:
                for (uint32_t x = 0; x < w; ++x)
                    dst[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
                break;
            case 2:
                for (uint32_t x = 0; x < w; ++x)
                    dst[x] = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                break;
            default:
                for (uint32_t x = 0; x < w; ++x)
                    dst[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            }
        }
        d.Pixels.setColorTable(table);
        // 2-bit pages report 4bppIndexed, with their 4-entry table.
        d.Format = bps == 1 ? PixelFormat1bppIndexed : bps <= 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
    } else {
        char message[1024] = {};
        // Checks that libtiff can convert this layout to RGBA. The reason it writes into message
        // is not used.
        if (!TIFFRGBAImageOK(t, message))
            return GpStatus::InvalidParameter;
        uint16_t extra = 0;
        uint16_t* extraTypes = nullptr;
        // Any extra sample at all makes the target ARGB.
        TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
        const bool alpha = extra > 0;
        d.Pixels = AllocImage(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (d.Pixels.isNull())
            return GpStatus::OutOfMemory;
        // libtiff's raster packs red in the low byte; rows are copied then swizzled.
        std::vector<uint32_t> raster;
        try {
            // Holds w * h 32-bit pixels. A throwing resize becomes OutOfMemory.
            raster.resize(size_t(w) * size_t(h));
        } catch (const std::bad_alloc&) {
            return GpStatus::OutOfMemory;
        }
        // TOPLEFT makes raster row 0 the top row, so rows copy straight to scanlines. A
        // stop-on-error of 0 lets libtiff continue past damaged parts.
        if (!TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
            return GpStatus::InvalidParameter;
        for (uint32_t y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<uint32_t*>(d.Pixels.scanLine(int(y)));
            const uint32_t* s = raster.data() + size_t(y) * w;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = s[x];
                // Without extra samples every pixel is opaque.
                const uint32_t a = alpha ? TIFFGetA(v) : 0xFF;
                dst[x] = (a << 24) | (TIFFGetR(v) << 16) | (TIFFGetG(v) << 8) | TIFFGetB(v);
            }
        }
        if (alpha) {
            // Associated alpha comes premultiplied.
            if (extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA)
                d.Pixels.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        }
        // Separated pages report CMYK, while the pixels hold libtiff's RGB conversion.
        d.Format = photometric == PHOTOMETRIC_SEPARATED ? PixelFormat32bppCMYK
                   : alpha ? (d.Pixels.format() == QImage::Format_ARGB32_Premultiplied ? PixelFormat32bppPARGB
                                                                                      : PixelFormat32bppARGB)
                           : PixelFormat24bppRGB;
    }
    if (icm) {
        uint32_t plen = 0;
        void* profile = nullptr;
        // The profile is applied only when icm is set and the tag has data. The bytes belong to
        // libtiff and stay valid while tif is open.
        if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &plen, &profile) && profile && plen)
            ApplyIccProfile(d.Pixels, static_cast<const uint8_t*>(profile), plen);
    }
    out = std::move(d);
    return GpStatus::Ok;
}

}  // namespace plat::gdip
