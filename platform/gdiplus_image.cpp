// Images of the GDI+-shaped engine: loading from streams and files, the queries, frames,
// bitmaps made from memory, and the encoder list with saving.
#include "platform/gdiplus_internal.h"

#include "platform/streams.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace plat {

// GUIDs of this engine. The page dimension is the one every caller of a multi-page loader uses.
const GpGUID FrameDimensionPage = {0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};
// The time dimension is the one DimensionOf reports for GIF images; every other codec reports the
// page dimension, and the frame functions refuse any id that does not match.
const GpGUID FrameDimensionTime = {0x51A2C3B1, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x01}};
// GdipGetImageRawFormat returns one of these raw-format ids per codec; ImageFormatMemoryBMP covers
// any codec outside the five file formats.
const GpGUID ImageFormatBMP = {0x51A2C3B2, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x02}};
const GpGUID ImageFormatPNG = {0x51A2C3B3, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x03}};
const GpGUID ImageFormatJPEG = {0x51A2C3B4, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x04}};
const GpGUID ImageFormatGIF = {0x51A2C3B5, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x05}};
const GpGUID ImageFormatTIFF = {0x51A2C3B6, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x06}};
const GpGUID ImageFormatMemoryBMP = {0x51A2C3B7, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x07}};

namespace {

// These limits are process-wide and default to 100000 pixels per side and 2^28 (268,435,456)
// pixels in all; SetGdiPlusImageLimits replaces both.
int64_t gMaxSide = 100000;
int64_t gMaxPixels = int64_t(1) << 28;

// Encoder class ids of this engine.
const GpGUID kBmpEncoder = {0x51A2C3C1, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x11}};
// Encode compares the caller's class id with these two ids to pick the BMP or PNG writer.
const GpGUID kPngEncoder = {0x51A2C3C2, 0x5E47, 0x4D0B, {0x9C, 0x61, 0x2A, 0x70, 0x11, 0x5D, 0x83, 0x12}};

// Files larger than this are not read as images.
constexpr uint64_t kMaxSourceBytes = uint64_t(1) << 31;

// Reads the whole stream from its current position.
bool ReadAll(IStream* stream, std::string& out)
{
    // When Stat or Seek fails, or the reported size is below the position, expect stays 0 and the
    // loop still reads the whole stream, only without reserving first.
    STATSTG st;
    uint64_t pos = 0;
    size_t expect = 0;
    // Flag 1 asks Stat for no name; the remaining size is the reported size minus the current
    // position, because reading starts at that position.
    if (stream->Stat(&st, 1) == S_OK && stream->Seek(0, STREAM_SEEK_CUR, &pos) == S_OK && st.cbSize >= pos) {
        if (st.cbSize - pos > kMaxSourceBytes)
            return false;
        expect = static_cast<size_t>(st.cbSize - pos);
    }
    // Both reserve and append can throw std::bad_alloc; it is turned into a false return, which
    // the loaders report as OutOfMemory.
    try {
        out.clear();
        out.reserve(expect);
        char buf[65536];
        for (;;) {
            uint32_t done = 0;
            // Reads go through a 64 KiB buffer on the stack; any negative HRESULT ends the read as
            // a failure.
            const HRESULT hr = stream->Read(buf, sizeof buf, &done);
            if (hr < 0)
                return false;
            // A count larger than the buffer is refused rather than trusted, so append never reads
            // past buf.
            if (done > sizeof buf)
                return false;
            out.append(buf, done);
            // The cap is checked after every block as well, so a stream whose Stat reported
            // nothing still stops at 2 GiB plus at most one block.
            if (out.size() > kMaxSourceBytes)
                return false;
            // S_FALSE is a short read at the end of the stream; its bytes have already been
            // appended above, and only then does the loop stop.
            if (done == 0 || hr == S_FALSE)
                break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The format is told only by the leading bytes; extensions play no part. Codec::Memory is the
// answer for anything unrecognised, and LoadFromBytes turns it into UnknownImageFormat.
gdip::Codec Sniff(const std::string& s)
{
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return gdip::Codec::BMP;
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return gdip::Codec::PNG;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return gdip::Codec::JPEG;
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return gdip::Codec::GIF;
    // TIFF starts with II followed by 42 as a little-endian 16-bit value, or MM followed by 42 as
    // a big-endian one.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
        return gdip::Codec::TIFF;
    return gdip::Codec::Memory;
}

// frame matters only to TIFF and icm only to PNG, JPEG and TIFF; BMP and GIF always decode their
// first image without colour management.
GpStatus DecodeFrame(gdip::Codec codec, const std::string& src, uint32_t frame, bool icm, gdip::Decoded& d)
{
    const auto* p = reinterpret_cast<const uint8_t*>(src.data());
    switch (codec) {
    case gdip::Codec::BMP:
        return gdip::DecodeBMP(p, src.size(), d);
    case gdip::Codec::PNG:
        return gdip::DecodePNG(p, src.size(), icm, d);
    case gdip::Codec::JPEG:
        return gdip::DecodeJPEG(p, src.size(), icm, d);
    case gdip::Codec::GIF:
        return gdip::DecodeGIF(p, src.size(), d);
    case gdip::Codec::TIFF:
        return gdip::DecodeTIFF(p, src.size(), frame, icm, d);
    default:
        return GpStatus::UnknownImageFormat;
    }
}

// The bytes are taken by rvalue so that, for a multi-frame file, they can move into the image
// without a copy; otherwise they are freed on return.
GpStatus LoadFromBytes(std::string&& src, bool icm, GpImage** image)
{
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    const gdip::Codec codec = Sniff(src);
    if (codec == gdip::Codec::Memory)
        return GpStatus::UnknownImageFormat;
    gdip::Decoded d;
    GpStatus st;
    // Decoders may throw std::bad_alloc on large images; it is reported as OutOfMemory instead of
    // escaping the C-style API.
    try {
        st = DecodeFrame(codec, src, 0, icm, d);
    } catch (const std::bad_alloc&) {
        st = GpStatus::OutOfMemory;
    }
    if (st != GpStatus::Ok)
        return st;
    auto img = std::make_unique<GpImage>();
    img->Codec = codec;
    img->Icm = icm;
    gdip::SetImagePixels(*img, std::move(d));
    // Only multi-frame images keep their source, and GdipImageSelectActiveFrame needs it to decode
    // a later page; a single-frame image drops the bytes.
    if (img->FrameCount > 1)
        img->Source = std::move(src);
    *image = img.release();
    return GpStatus::Ok;
}

// GIF frames are counted over time and all other formats over pages, so each image exposes exactly
// one dimension.
const GpGUID* DimensionOf(const GpImage* image)
{
    if (image->Codec == gdip::Codec::GIF)
        return &FrameDimensionTime;
    return &FrameDimensionPage;
}

// ---- the encoder list ----

struct CodecText {
    // Each row describes one encoder. Sig points at SigSize bytes of signature, and
    // GdipGetImageEncoders copies those bytes and then the same number of mask bytes.
    GpGUID Clsid;
    const GpGUID* Format;
    const char16_t* Name;
    const char16_t* Description;
    const char16_t* Extension;
    const char16_t* Mime;
    const uint8_t* Sig;
    uint32_t SigSize;
};
const uint8_t kBmpSig[] = {'B', 'M'};
const uint8_t kPngSig[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The mask is all ones and eight bytes long, which covers the longest signature (PNG, eight
// bytes), so every signature byte must match exactly.
const uint8_t kAllOnes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const CodecText kEncoders[] = {
    {kBmpEncoder, &ImageFormatBMP, u"Built-in BMP Codec", u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp", kBmpSig, 2},
    {kPngEncoder, &ImageFormatPNG, u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png", kPngSig, 8},
};

// The count includes the terminating zero, so the empty string takes 2 bytes and "BMP" takes 8.
size_t TextBytes(const char16_t* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return (n + 1) * sizeof(char16_t);
}

// This must equal, byte for byte, what GdipGetImageEncoders writes: one ImageCodecInfo per
// encoder, then five strings, the signature and the mask for each. For BMP the tail is 38 + 2 + 8
// + 36 + 20 + 2*2 = 108 bytes.
uint32_t ListSize()
{
    size_t size = sizeof(kEncoders) / sizeof(kEncoders[0]) * sizeof(ImageCodecInfo);
    for (const auto& e : kEncoders) {
        size += TextBytes(e.Name) + TextBytes(u"") + TextBytes(e.Description) + TextBytes(e.Extension) +
                TextBytes(e.Mime) + 2 * e.SigSize;
    }
    return static_cast<uint32_t>(size);
}

}  // namespace

namespace gdip {

// Each side is bounded before the product is taken. With the defaults, 100000 x 2684 = 268,400,000
// passes and 100000 x 2685 = 268,500,000 is refused.
bool ImageSizeAllowed(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= gMaxSide && h <= gMaxSide && w * h <= gMaxPixels;
}

// Images up to a sixteenth of the pixel limit (2^24 pixels by default) always pass. A larger one
// passes only if the data can cover every pixel, so 20,000,000 pixels against 1,000,000 coverable
// is refused.
bool DataCanFill(int64_t pixels, int64_t coverable)
{
    return pixels <= gMaxPixels / 16 || coverable >= pixels;
}

double DpiToPixelsPerMetre(double dpi, double lowest, double highest)
{
    // The added 0.5 makes truncation round to the nearest value: 96 dpi gives 3779.53 + 0.5 =
    // 3780.03. ppm == ppm is false only for NaN, which yields 0 instead of a clamped value.
    const double ppm = dpi / 0.0254 + 0.5;
    return ppm == ppm ? std::clamp(ppm, lowest, highest) : 0;
}

// Indices above maxIndex are clamped to it. Bits are ORed into d, so the destination row must
// start zeroed; for depth 4 even x fills the high nibble, and for depth 1 x = 9 sets bit 6 of byte
// 1.
void PackIndexRow(const uint8_t* s, int w, int depth, int maxIndex, uint8_t* d)
{
    for (int x = 0; x < w; ++x) {
        const uint8_t i = uint8_t(std::min<int>(s[x], maxIndex));
        if (depth == 8)
            d[x] = i;
        else if (depth == 4)
            d[x >> 1] |= (x & 1) ? i : uint8_t(i << 4);
        else if (i)
            d[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

// The limit check comes before Qt is asked for memory, so a refused size and an allocation Qt
// cannot make both return a null image, which callers test with isNull.
QImage AllocImage(int64_t w, int64_t h, QImage::Format format)
{
    if (!ImageSizeAllowed(w, h))
        return {};
    QImage img(static_cast<int>(w), static_cast<int>(h), format);
    return img;  // null when Qt could not allocate it
}

// A resolution of 0 or below falls back to 96 dpi, and a frame count of 0 becomes 1.
void SetImagePixels(GpImage& image, Decoded&& d)
{
    image.Pixels = std::move(d.Pixels);
    image.Format = d.Format;
    image.DpiX = d.DpiX > 0 ? d.DpiX : 96;
    image.DpiY = d.DpiY > 0 ? d.DpiY : 96;
    image.FrameCount = d.FrameCount ? d.FrameCount : 1;
}

}  // namespace gdip

// The new limits apply to every size check made after this call; this function does not check the
// values it stores.
void SetGdiPlusImageLimits(int64_t maxSide, int64_t maxPixels)
{
    gMaxSide = maxSide;
    gMaxPixels = maxPixels;
}

void GetGdiPlusImageLimits(int64_t& maxSide, int64_t& maxPixels)
{
    maxSide = gMaxSide;
    maxPixels = gMaxPixels;
}

// GdipLoadImageFromStream: reads the image from the stream's current position. GDI+ keeps the
// stream; this engine reads it whole at once, keeping the bytes only for multi-frame files.
GpStatus GdipLoadImageFromStream(IStream* stream, GpImage** image)
{
    // Any failure inside ReadAll, a read error included, is reported as OutOfMemory. The ICM
    // variant differs only in passing true to LoadFromBytes.
    if (!stream || !image)
        return GpStatus::InvalidParameter;
    *image = nullptr;
    std::string src;
    if (!ReadAll(stream, src))
        return GpStatus::OutOfMemory;
    return LoadFromBytes(std::move(src), false, image);
}

GpStatus GdipLoadImageFromStreamICM(IStream* stream, GpImage** image)
{
    if (!stream || !image)
        return GpStatus::InvalidParameter;
    *image = nullptr;
    std::string src;
    if (!ReadAll(stream, src))
        return GpStatus::OutOfMemory;
    return LoadFromBytes(std::move(src), true, image);
}

GpStatus GdipLoadImageFromFile(const char16_t* filename, GpImage** image)
{
    if (!filename || !image)
        return GpStatus::InvalidParameter;
    *image = nullptr;
    // Backslashes become forward slashes, so Windows-style paths open through QFile.
    QFile f(QString::fromUtf16(filename).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!f.open(QIODevice::ReadOnly))
        return GpStatus::FileNotFound;
    // The size is checked before readAll so that an oversized file is never loaded into memory.
    if (static_cast<uint64_t>(f.size()) > kMaxSourceBytes)
        return GpStatus::OutOfMemory;
    const QByteArray bytes = f.readAll();
    return LoadFromBytes(std::string(bytes.constData(), static_cast<size_t>(bytes.size())), false, image);
}

GpStatus GdipDisposeImage(GpImage* image)
{
    if (!image)
        return GpStatus::InvalidParameter;
    // The image is not deleted while a graphics still draws on it; the caller must delete that
    // graphics first.
    if (image->GraphicsCount > 0)
        return GpStatus::ObjectBusy;
    delete image;
    return GpStatus::Ok;
}

GpStatus GdipCloneImage(GpImage* image, GpImage** cloneImage)
{
    if (!image || !cloneImage)
        return GpStatus::InvalidParameter;
    try {
        // The member-wise copy shares the QImage; detach gives the clone its own pixels so drawing
        // on one never shows in the other. The source bytes are copied too, so the clone can still
        // select frames.
        auto c = std::make_unique<GpImage>(*image);
        c->Pixels.detach();
        // No graphics targets the new image yet, so the count copied from the original is cleared.
        c->GraphicsCount = 0;
        *cloneImage = c.release();
    } catch (const std::bad_alloc&) {
        return GpStatus::OutOfMemory;
    }
    return GpStatus::Ok;
}

GpStatus GdipGetImageType(GpImage* image, ImageType* type)
{
    if (!image || !type)
        return GpStatus::InvalidParameter;
    *type = ImageTypeBitmap;
    return GpStatus::Ok;
}

GpStatus GdipGetImageRawFormat(GpImage* image, GpGUID* format)
{
    if (!image || !format)
        return GpStatus::InvalidParameter;
    switch (image->Codec) {
    case gdip::Codec::BMP: *format = ImageFormatBMP; break;
    case gdip::Codec::PNG: *format = ImageFormatPNG; break;
    case gdip::Codec::JPEG: *format = ImageFormatJPEG; break;
    case gdip::Codec::GIF: *format = ImageFormatGIF; break;
    case gdip::Codec::TIFF: *format = ImageFormatTIFF; break;
    default: *format = ImageFormatMemoryBMP; break;
    }
    return GpStatus::Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width)
{
    if (!image || !width)
        return GpStatus::InvalidParameter;
    *width = static_cast<uint32_t>(image->Pixels.width());
    return GpStatus::Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height)
{
    if (!image || !height)
        return GpStatus::InvalidParameter;
    *height = static_cast<uint32_t>(image->Pixels.height());
    return GpStatus::Ok;
}

// The size of a bitmap in pixels (GDI+ reports bitmaps in pixel units here).
GpStatus GdipGetImageDimension(GpImage* image, REAL* width, REAL* height)
{
    if (!image || !width || !height)
        return GpStatus::InvalidParameter;
    *width = static_cast<REAL>(image->Pixels.width());
    *height = static_cast<REAL>(image->Pixels.height());
    return GpStatus::Ok;
}

GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution)
{
    if (!image || !resolution)
        return GpStatus::InvalidParameter;
    *resolution = static_cast<REAL>(image->DpiX);
    return GpStatus::Ok;
}

GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* resolution)
{
    if (!image || !resolution)
        return GpStatus::InvalidParameter;
    *resolution = static_cast<REAL>(image->DpiY);
    return GpStatus::Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format)
{
    if (!image || !format)
        return GpStatus::InvalidParameter;
    *format = image->Format;
    return GpStatus::Ok;
}

GpStatus GdipGetImagePaletteSize(GpImage* image, int32_t* size)
{
    if (!image || !size)
        return GpStatus::InvalidParameter;
    *size = static_cast<int32_t>(image->Pixels.colorTable().size());
    return GpStatus::Ok;
}

GpStatus GdipGetImagePaletteEntries(GpImage* image, ARGB* entries, int32_t count)
{
    if (!image || !entries || count < 0)
        return GpStatus::InvalidParameter;
    const QList<QRgb> table = image->Pixels.colorTable();
    // The buffer must hold the whole table; only table.size() entries are written, even when count
    // is larger.
    if (count < table.size())
        return GpStatus::InsufficientBuffer;
    for (qsizetype i = 0; i < table.size(); ++i)
        entries[i] = table[i];
    return GpStatus::Ok;
}

// Replaces the palette of an indexed image; entries beyond the pixel format's size are refused.
GpStatus GdipSetImagePalette(GpImage* image, const ARGB* entries, int32_t count)
{
    if (!image || !entries || count <= 0 || image->Pixels.format() != QImage::Format_Indexed8)
        return GpStatus::InvalidParameter;
    // The bound is the palette size of the bitmap's own format: 2 entries at 1 bpp, 16 at 4 bpp,
    // 256 at 8 bpp.
    if (count > (1 << GetPixelFormatSize(image->Format)))
        return GpStatus::InvalidParameter;
    // Pixels whose index lies beyond the new palette read as opaque black.
    image->Pixels.setColorTable(QList<QRgb>(entries, entries + count));
    return GpStatus::Ok;
}

GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, uint32_t* count)
{
    if (!image || !count)
        return GpStatus::InvalidParameter;
    *count = 1;
    return GpStatus::Ok;
}

GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GpGUID* dimensionIDs, uint32_t count)
{
    // Only one dimension exists per image, so the caller must ask for exactly one.
    if (!image || !dimensionIDs || count != 1)
        return GpStatus::InvalidParameter;
    dimensionIDs[0] = *DimensionOf(image);
    return GpStatus::Ok;
}

// The number of frames in the image's own dimension: pages for TIFF (and single-frame
// formats), time for GIF. Another dimension is an invalid parameter.
GpStatus GdipImageGetFrameCount(GpImage* image, const GpGUID* dimensionID, uint32_t* count)
{
    if (!image || !dimensionID || !count)
        return GpStatus::InvalidParameter;
    // The id must be the one DimensionOf gives: the page dimension for a GIF is refused, and so is
    // the time dimension for a TIFF.
    if (!(*dimensionID == *DimensionOf(image)))
        return GpStatus::InvalidParameter;
    *count = image->FrameCount;
    return GpStatus::Ok;
}

// Decodes another frame into the image. GIF animations give their first frame only.
GpStatus GdipImageSelectActiveFrame(GpImage* image, const GpGUID* dimensionID, uint32_t frameIndex)
{
    if (!image || !dimensionID)
        return GpStatus::InvalidParameter;
    if (!(*dimensionID == *DimensionOf(image)) || frameIndex >= image->FrameCount)
        return GpStatus::InvalidParameter;
    // Selecting the current frame succeeds before the busy and format checks, so it works even on
    // a GIF or while a graphics is attached.
    if (frameIndex == image->ActiveFrame)
        return GpStatus::Ok;
    // Decoding replaces the pixels, so this is refused while a graphics draws on the image.
    if (image->GraphicsCount > 0)
        return GpStatus::ObjectBusy;
    if (image->Codec != gdip::Codec::TIFF || image->Source.empty())
        return GpStatus::NotImplemented;
    gdip::Decoded d;
    GpStatus st;
    try {
        st = DecodeFrame(image->Codec, image->Source, frameIndex, image->Icm, d);
    } catch (const std::bad_alloc&) {
        st = GpStatus::OutOfMemory;
    }
    if (st != GpStatus::Ok)
        return st;
    // SetImagePixels takes the frame count from the newly decoded frame, so the count found at
    // load is saved and restored.
    const uint32_t frames = image->FrameCount;
    gdip::SetImagePixels(*image, std::move(d));
    image->FrameCount = frames;
    image->ActiveFrame = frameIndex;
    return GpStatus::Ok;
}

// Metadata items are not read from files: every image has none.
GpStatus GdipGetPropertyCount(GpImage* image, uint32_t* numOfProperty)
{
    if (!image || !numOfProperty)
        return GpStatus::InvalidParameter;
    *numOfProperty = 0;
    return GpStatus::Ok;
}

GpStatus GdipGetPropertyItemSize(GpImage* image, uint32_t, uint32_t* size)
{
    if (!image || !size)
        return GpStatus::InvalidParameter;
    return GpStatus::PropertyNotFound;
}

GpStatus GdipGetPropertyItem(GpImage* image, uint32_t, uint32_t, PropertyItem* buffer)
{
    if (!image || !buffer)
        return GpStatus::InvalidParameter;
    return GpStatus::PropertyNotFound;
}

GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item)
{
    if (!image || !item)
        return GpStatus::InvalidParameter;
    return GpStatus::PropertyNotSupported;
}

// Every image reports no properties, so the total size and the count are always zero.
GpStatus GdipGetPropertySize(GpImage* image, uint32_t* totalBufferSize, uint32_t* numProperties)
{
    if (!image || !totalBufferSize || !numProperties)
        return GpStatus::InvalidParameter;
    *totalBufferSize = 0;
    *numProperties = 0;
    return GpStatus::Ok;
}

GpStatus GdipGetAllPropertyItems(GpImage* image, uint32_t totalBufferSize, uint32_t numProperties, PropertyItem* allItems)
{
    // Only a request for zero items and zero bytes, matching GdipGetPropertySize, succeeds.
    if (!image || !allItems || totalBufferSize != 0 || numProperties != 0)
        return GpStatus::InvalidParameter;
    return GpStatus::Ok;
}

// ---- bitmaps from memory ----

namespace {

// Every indexed depth is stored one index per byte in Indexed8, and 24-bit pixels are widened to
// opaque 32-bit. Other formats are refused.
bool QtFormatFor(PixelFormat f, QImage::Format& q)
{
    switch (f) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed: q = QImage::Format_Indexed8; return true;
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB: q = QImage::Format_RGB32; return true;
    case PixelFormat32bppARGB: q = QImage::Format_ARGB32; return true;
    case PixelFormat32bppPARGB: q = QImage::Format_ARGB32_Premultiplied; return true;
    default: return false;
    }
}

// The default palette of a new indexed bitmap: black and white for 1 bit, the 16 VGA colours
// for 4 bits, a grey ramp for 8 bits.
QList<QRgb> DefaultPalette(PixelFormat f)
{
    QList<QRgb> t;
    if (f == PixelFormat1bppIndexed) {
        t = {0xFF000000, 0xFFFFFFFF};
    } else if (f == PixelFormat4bppIndexed) {
        static const QRgb vga[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                     0xFF008080, 0xFF808080, 0xFFC0C0C0, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                     0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
        t = QList<QRgb>(vga, vga + 16);
    } else {
        // Entry i is opaque grey with all three channels equal to i, so index 128 reads
        // 0xFF808080.
        for (int i = 0; i < 256; ++i)
            t.append(0xFF000000u | (uint32_t(i) << 16) | (uint32_t(i) << 8) | uint32_t(i));
    }
    return t;
}

}  // namespace

// GdipCreateBitmapFromScan0: with scan0 the pixels are copied from rows of `stride` bytes in
// the format's own layout (indices packed most significant bit first, 24-bit as blue, green,
// red); a negative stride walks upward from scan0, as for bottom-up memory. The bitmap keeps
// its own copy.
GpStatus GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, PixelFormat format, uint8_t* scan0,
                                   GpBitmap** bitmap)
{
    if (!bitmap)
        return GpStatus::InvalidParameter;
    *bitmap = nullptr;
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    QImage::Format qf;
    if (width <= 0 || height <= 0 || !QtFormatFor(format, qf))
        return GpStatus::InvalidParameter;
    const int bpp = GetPixelFormatSize(format);
    // The smallest row the format needs, in bytes: width 10 at 24 bpp gives (240 + 7) / 8 = 30, so
    // the stride must be at least 32, the next multiple of 4.
    const int64_t minStride = (int64_t(width) * bpp + 7) / 8;
    // The stride is checked only when scan0 is given; without scan0 the stride is ignored and the
    // bitmap starts filled with zeros.
    if (scan0 && (stride % 4 != 0 || (stride >= 0 ? stride : -int64_t(stride)) < minStride))
        return GpStatus::InvalidParameter;
    QImage img = gdip::AllocImage(width, height, qf);
    if (img.isNull())
        return GpStatus::OutOfMemory;
    if (qf == QImage::Format_Indexed8)
        img.setColorTable(DefaultPalette(format));
    if (!scan0) {
        img.fill(0);
    } else {
        for (int y = 0; y < height; ++y) {
            // A negative stride makes row y lie below scan0 in memory; the 64-bit product keeps
            // large offsets from overflowing int.
            const uint8_t* src = scan0 + int64_t(y) * stride;
            uint8_t* dst = img.scanLine(y);
            switch (bpp) {
            case 1:
                for (int x = 0; x < width; ++x)
                    dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            case 4:
                for (int x = 0; x < width; ++x)
                    dst[x] = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
                break;
            case 8:
                std::memcpy(dst, src, static_cast<size_t>(width));
                break;
            case 24: {
                auto* d32 = reinterpret_cast<uint32_t*>(dst);
                for (int x = 0; x < width; ++x, src += 3)
                    d32[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
                break;
            }
            default: {
                std::memcpy(dst, src, static_cast<size_t>(width) * 4);
                // 32bppRGB has no alpha channel, so each copied pixel is made opaque; ARGB and
                // PARGB keep their alpha as given.
                if (format == PixelFormat32bppRGB) {
                    auto* d32 = reinterpret_cast<uint32_t*>(dst);
                    for (int x = 0; x < width; ++x)
                        d32[x] |= 0xFF000000u;
                }
                break;
            }
            }
        }
    }
    auto b = std::make_unique<GpImage>();
    b->Pixels = std::move(img);
    b->Format = format;
    *bitmap = b.release();
    return GpStatus::Ok;
}

GpStatus GdipCreateBitmapFromGraphics(int32_t width, int32_t height, GpGraphics* target, GpBitmap** bitmap)
{
    if (!target || !bitmap)
        return GpStatus::InvalidParameter;
    // target is only checked for null. The result is always a zeroed 32bppPARGB bitmap, which with
    // premultiplied alpha is fully transparent.
    return GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, bitmap);
}

GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi)
{
    // The negated comparisons refuse NaN as well as zero and negative resolutions.
    if (!bitmap || !(xdpi > 0) || !(ydpi > 0))
        return GpStatus::InvalidParameter;
    bitmap->DpiX = xdpi;
    bitmap->DpiY = ydpi;
    return GpStatus::Ok;
}

// The colour of one pixel as unpremultiplied ARGB (an indexed pixel gives its palette entry).
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB* color)
{
    if (!bitmap || !color || x < 0 || y < 0 || x >= bitmap->Pixels.width() || y >= bitmap->Pixels.height())
        return GpStatus::InvalidParameter;
    const QImage& p = bitmap->Pixels;
    switch (p.format()) {
    case QImage::Format_Indexed8: {
        // An index beyond the palette, possible after GdipSetImagePalette shortens it, reads as
        // opaque black.
        const int i = p.constScanLine(y)[x];
        *color = i < p.colorCount() ? p.color(i) : 0xFF000000u;
        break;
    }
    case QImage::Format_ARGB32_Premultiplied:
        *color = qUnpremultiply(reinterpret_cast<const QRgb*>(p.constScanLine(y))[x]);
        break;
    default:
        *color = reinterpret_cast<const QRgb*>(p.constScanLine(y))[x];
        break;
    }
    return GpStatus::Ok;
}

GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB color)
{
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->Pixels.width() || y >= bitmap->Pixels.height())
        return GpStatus::InvalidParameter;
    QImage& p = bitmap->Pixels;
    switch (p.format()) {
    case QImage::Format_Indexed8: return GpStatus::InvalidParameter;  // as GDI+: not on indexed bitmaps
    case QImage::Format_ARGB32_Premultiplied:
        // The colour is premultiplied before storage, so GetPixel can return it unpremultiplied
        // (up to rounding at low alpha).
        reinterpret_cast<QRgb*>(p.scanLine(y))[x] = qPremultiply(color);
        break;
    case QImage::Format_RGB32:
        // Alpha is forced opaque because this format ignores it.
        reinterpret_cast<QRgb*>(p.scanLine(y))[x] = color | 0xFF000000u;
        break;
    default:
        reinterpret_cast<QRgb*>(p.scanLine(y))[x] = color;
        break;
    }
    return GpStatus::Ok;
}

// ---- encoders ----

GpStatus GdipGetImageEncodersSize(uint32_t* numEncoders, uint32_t* size)
{
    if (!numEncoders || !size)
        return GpStatus::InvalidParameter;
    *numEncoders = sizeof(kEncoders) / sizeof(kEncoders[0]);
    *size = ListSize();
    return GpStatus::Ok;
}

// Fills the caller's buffer with the entries followed by their strings and signatures, so the
// list lives in one block the caller frees, as in GDI+.
GpStatus GdipGetImageEncoders(uint32_t numEncoders, uint32_t size, ImageCodecInfo* encoders)
{
    constexpr uint32_t n = sizeof(kEncoders) / sizeof(kEncoders[0]);
    // The buffer must be exactly the size GdipGetImageEncodersSize reported, since every string
    // and signature is laid out after the entries.
    if (!encoders || numEncoders != n || size != ListSize())
        return GpStatus::GenericError;
    auto* base = reinterpret_cast<uint8_t*>(encoders);
    uint8_t* tail = base + n * sizeof(ImageCodecInfo);
    // Copies a string, with its terminator, into the tail of the caller's block and returns its
    // address there, so every pointer in the list refers into that same block.
    auto put = [&tail](const char16_t* s) {
        const size_t bytes = TextBytes(s);
        std::memcpy(tail, s, bytes);
        auto* at = reinterpret_cast<const char16_t*>(tail);
        tail += bytes;
        return at;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const CodecText& e = kEncoders[i];
        ImageCodecInfo info;
        info.Clsid = e.Clsid;
        info.FormatID = *e.Format;
        info.CodecName = put(e.Name);
        info.DllName = put(u"");
        info.FormatDescription = put(e.Description);
        info.FilenameExtension = put(e.Extension);
        info.MimeType = put(e.Mime);
        // Both entries carry the encoder and decoder flags, which is why the decoder list is this
        // same list.
        info.Flags = ImageCodecFlagsEncoder | ImageCodecFlagsDecoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;
        info.Version = 1;
        info.SigCount = 1;
        info.SigSize = e.SigSize;
        std::memcpy(tail, e.Sig, e.SigSize);
        info.SigPattern = tail;
        tail += e.SigSize;
        std::memcpy(tail, kAllOnes, e.SigSize);
        info.SigMask = tail;
        tail += e.SigSize;
        // The entry is built locally and copied into its slot; slot i sits at i times
        // sizeof(ImageCodecInfo) from the start.
        std::memcpy(base + i * sizeof(ImageCodecInfo), &info, sizeof info);
    }
    return GpStatus::Ok;
}

// The decoders are listed as the encoders are (the two with both abilities).
GpStatus GdipGetImageDecodersSize(uint32_t* numDecoders, uint32_t* size)
{
    return GdipGetImageEncodersSize(numDecoders, size);
}

GpStatus GdipGetImageDecoders(uint32_t numDecoders, uint32_t size, ImageCodecInfo* decoders)
{
    return GdipGetImageEncoders(numDecoders, size, decoders);
}

// Neither encoder takes parameters.
GpStatus GdipGetEncoderParameterListSize(GpImage* image, const GpGUID* clsidEncoder, uint32_t* size)
{
    if (!image || !clsidEncoder || !size)
        return GpStatus::InvalidParameter;
    return GpStatus::NotImplemented;
}

GpStatus GdipGetEncoderParameterList(GpImage* image, const GpGUID* clsidEncoder, uint32_t, EncoderParameters* buffer)
{
    if (!image || !clsidEncoder || !buffer)
        return GpStatus::InvalidParameter;
    return GpStatus::NotImplemented;
}

namespace gdip {
GpStatus EncodeBMP(const GpImage& image, std::string& out);
GpStatus EncodePNG(const GpImage& image, std::string& out);
}  // namespace gdip

namespace {

// A null image or class id and a null pixel buffer fail before any encoding. An encoder that
// throws std::bad_alloc yields OutOfMemory, and an id matching neither encoder yields
// FileNotFound.
GpStatus Encode(GpImage* image, const GpGUID* clsid, std::string& out)
{
    if (!image || !clsid)
        return GpStatus::InvalidParameter;
    if (!gdip::Started())
        return GpStatus::GdiplusNotInitialized;
    if (image->Pixels.isNull())
        return GpStatus::InvalidParameter;
    try {
        if (*clsid == kBmpEncoder)
            return gdip::EncodeBMP(*image, out);
        if (*clsid == kPngEncoder)
            return gdip::EncodePNG(*image, out);
    } catch (const std::bad_alloc&) {
        return GpStatus::OutOfMemory;
    }
    return GpStatus::FileNotFound;  // GDI+'s answer to an unknown encoder
}

}  // namespace

GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const GpGUID* clsidEncoder, const EncoderParameters*)
{
    if (!stream)
        return GpStatus::InvalidParameter;
    std::string out;
    const GpStatus st = Encode(image, clsidEncoder, out);
    if (st != GpStatus::Ok)
        return st;
    size_t at = 0;
    while (at < out.size()) {
        // Write takes a 32-bit count, so the output goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes three writes of 1, 1 and 0.5 GiB.
        const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(out.size() - at, 1u << 30));
        uint32_t done = 0;
        // A write that fails or writes fewer bytes than asked ends the save with Win32Error.
        if (stream->Write(out.data() + at, chunk, &done) != S_OK || done != chunk)
            return GpStatus::Win32Error;
        at += chunk;
    }
    return GpStatus::Ok;
}

GpStatus GdipSaveImageToFile(GpImage* image, const char16_t* filename, const GpGUID* clsidEncoder,
                             const EncoderParameters*)
{
    if (!filename)
        return GpStatus::InvalidParameter;
    std::string out;
    const GpStatus st = Encode(image, clsidEncoder, out);
    if (st != GpStatus::Ok)
        return st;
    // The image is encoded before the file is opened, so an encoding failure leaves any existing
    // file as it was; opening with Truncate replaces its contents.
    QFile f(QString::fromUtf16(filename).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return GpStatus::Win32Error;
    if (f.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()))
        return GpStatus::Win32Error;
    return GpStatus::Ok;
}

}  // namespace plat
