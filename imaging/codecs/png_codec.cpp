#include "imaging/codecs/png_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_colour.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

namespace {

constexpr uint8_t kSignature[4] = {137, 80, 78, 71};
// libpng's own ceiling for a side (PNG_UINT_31_MAX would let rows outgrow 32-bit lengths).
constexpr png_uint_32 kMaxSide = 1000000;
// Largest ancillary chunk libpng may buffer (text, ICC profile, unknown chunks).
constexpr png_alloc_size_t kMaxChunk = png_alloc_size_t(16) << 20;

// ---- Text: tEXt and zTXt hold Latin-1, iTXt UTF-8; the engine keeps 8-bit code-page text --------

plat::WideString Latin1ToWide(const char* text, size_t length)
{
    plat::WideString out(length, u'\0');
    for (size_t i = 0; i < length; ++i) out[i] = char16_t(uint8_t(text[i]));
    return out;
}

// The Latin-1 form of the text, or nothing when a character lies beyond it.
std::optional<std::string> WideToLatin1(const plat::WideString& text)
{
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0xFF) return std::nullopt;
        out[i] = char(text[i]);
    }
    return out;
}

void CollectTexts(png_structp png, png_infop info, TQXIOParams& params)
{
    params.PNGTextKeys.clear();
    params.PNGTextValues.clear();
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        const png_text& t = texts[i];
        if (t.key == nullptr) continue;
        params.PNGTextKeys.push_back(plat::WideToAnsi(Latin1ToWide(t.key, std::strlen(t.key))));
        const bool international = t.compression >= PNG_ITXT_COMPRESSION_NONE;
        const size_t length = international ? t.itxt_length : t.text_length;
        const char* value = t.text != nullptr ? t.text : "";
        params.PNGTextValues.push_back(plat::WideToAnsi(
            international ? plat::Utf8ToWide(plat::ByteString(value, length)) : Latin1ToWide(value, length)));
    }
}

// bKGD holds samples at the file's depth (a palette index for palette files); the engine wants
// 8-bit colour.
void ReadBackground(png_structp png, png_infop info, int depth, int colorType, TQXIOParams& params)
{
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) == 0 || background == nullptr) return;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        TQXRGB c{0, 0, 0};  // an index beyond PLTE reads black
        if (png_get_PLTE(png, info, &palette, &count) != 0 && background->index < count)
            c = TQXRGB{palette[background->index].blue, palette[background->index].green,
                       palette[background->index].red};
        params.PNGBackground = c;
        return;
    }
    const uint32_t maxValue = (uint32_t(1) << depth) - 1;
    auto scale = [&](uint16_t v) { return uint8_t((std::min<uint32_t>(v, maxValue) * 255 + maxValue / 2) / maxValue); };
    if (colorType & PNG_COLOR_MASK_COLOR)
        params.PNGBackground = TQXRGB{scale(background->blue), scale(background->green), scale(background->red)};
    else {
        const uint8_t g = scale(background->gray);
        params.PNGBackground = TQXRGB{g, g, g};
    }
}

int32_t DpiFromPixelsPerMetre(png_uint_32 ppm, int32_t fallback)
{
    // nearbyint rounds ties to even in the default rounding mode.
    const int32_t dpi = int32_t(std::nearbyint(double(ppm) / 100.0 * 2.54));
    return dpi != 0 ? dpi : fallback;
}

png_uint_32 PixelsPerMetreFromDpi(int32_t dpi)
{
    const double ppm = std::nearbyint(double(dpi) * 100.0 / 2.54);
    return ppm <= 0 ? 0 : png_uint_32(std::min(ppm, 2147483647.0));
}

// ---- Reading ----------------------------------------------------------------------------------

// libpng sizes an ancillary chunk's buffer from the length the file declares and clears it
// before reading, so a length of 2 GB costs that much memory and time before the short read is
// seen. No buffer libpng needs for an image within the limits comes near this (rows stay below
// 8 bytes x kMaxSide); refusing larger requests makes libpng skip the chunk or fail.
constexpr png_alloc_size_t kMaxLibraryBlock = png_alloc_size_t(64) << 20;

// What libpng may hold at once for one read, all blocks together: the kept text, profile and
// palette chunks and its row and zlib buffers. A file of many compressed text chunks would
// otherwise hold all of them inflated.
constexpr size_t kMaxLibraryHeld = size_t(48) << 20;
// What the compressed ancillary chunks (zTXt, iTXt, iCCP) of one read may inflate to in all, at
// the most each could (its bytes at Deflate's best ratio, at most kMaxChunk): libpng inflates
// each chunk once to measure it and again to keep it, whether or not it can keep it.
constexpr int64_t kMaxInflatable = int64_t(256) << 20;

// libpng's holdings and inflation during one read.
struct TPNGMemory {
    size_t Held = 0;
    int64_t Inflatable = 0;
};

// Once the holdings or the inflation reach their bounds, libpng keeps and inflates no further
// text, palette or unknown chunks (its cache of them counts as full).
void StopKeepingChunks(png_structp png) { png_set_chunk_cache_max(png, 1); }

// Blocks carry their size ahead of them, for the count of what is held.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

png_voidp PNGAllocate(png_structp png, png_alloc_size_t size)
{
    auto* memory = static_cast<TPNGMemory*>(png_get_mem_ptr(png));
    if (size > kMaxLibraryBlock) return nullptr;
    if (memory != nullptr && memory->Held + size > kMaxLibraryHeld) {
        StopKeepingChunks(png);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(size + kBlockHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    if (memory != nullptr) memory->Held += size;
    return block + kBlockHeader;
}

void PNGFree(png_structp png, png_voidp pointer)
{
    if (pointer == nullptr) return;
    auto* block = static_cast<uint8_t*>(pointer) - kBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    auto* memory = static_cast<TPNGMemory*>(png_get_mem_ptr(png));
    if (memory != nullptr) memory->Held -= std::min<size_t>(memory->Held, size);
    std::free(block);
}

// Counts what the compressed ancillary chunk whose bytes are being read could inflate to.
void CountInflatable(png_structp png, size_t length)
{
    if ((png_get_io_state(png) & PNG_IO_MASK_LOC) != PNG_IO_CHUNK_DATA) return;
    constexpr auto name = [](const char (&t)[5]) {
        return png_uint_32(uint8_t(t[0])) << 24 | png_uint_32(uint8_t(t[1])) << 16 | png_uint_32(uint8_t(t[2])) << 8 |
               png_uint_32(uint8_t(t[3]));
    };
    const png_uint_32 type = png_get_io_chunk_type(png);
    if (type != name("zTXt") && type != name("iTXt") && type != name("iCCP")) return;
    auto* memory = static_cast<TPNGMemory*>(png_get_mem_ptr(png));
    if (memory == nullptr) return;
    memory->Inflatable += std::min<int64_t>(int64_t(length) * 1032, int64_t(kMaxChunk));
    if (memory->Inflatable > kMaxInflatable) StopKeepingChunks(png);
}

[[noreturn]] void PNGReadError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNGReadWarning(png_structp, png_const_charp) {}

void PNGReadData(png_structp png, png_bytep data, size_t length)
{
    CountInflatable(png, length);
    auto* stream = static_cast<plat::TStream*>(png_get_io_ptr(png));
    int64_t got = -1;
    try {
        got = stream->Read(data, int64_t(length));
    } catch (...) {
        got = -1;
    }
    if (got != int64_t(length)) png_error(png, "Read error");
}

// What the reader owns while libpng may jump: the jump skips ReadRows' frame, never this one.
struct TPNGReadJob {
    plat::TStream* Stream = nullptr;
    TQXBitmap* Bitmap = nullptr;
    TQXIOParams* Params = nullptr;
    TQXProgressRec* Progress = nullptr;
    bool Preview = false;
    TPNGMemory Memory;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    // Rows that must survive across the passes of an interlaced file (one row otherwise):
    // RGBA samples, or packed bits of a 1-bit palette image.
    std::vector<uint8_t> Rows;
    std::optional<TQXRowProgress> RowProgress;

    ~TPNGReadJob()
    {
        if (Png != nullptr) png_destroy_read_struct(&Png, &Info, nullptr);
    }
};

TQXPixelFormat ReaderFormat(int depth, int colorType, bool native)
{
    if (depth == 1 && colorType != PNG_COLOR_TYPE_PALETTE) return qx1g;
    if (native) return colorType == PNG_COLOR_TYPE_PALETTE ? qx8p : (depth == 8 ? qx8g : qx16g);
    return qx24RGB;
}

// Fills the block and the bitmap. libpng jumps back to the setjmp here, so this frame holds
// no locals with destructors; what needs freeing lives in the job.
void ReadImage(TPNGReadJob& job)
{
    png_structp png = job.Png;
    png_infop info = job.Info;
    TQXIOParams& params = *job.Params;
    TQXBitmap& bitmap = *job.Bitmap;
    if (setjmp(png_jmpbuf(png))) {
        job.Progress->SetAborting();
        return;
    }
    png_set_read_fn(png, job.Stream, PNGReadData);
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunk);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!CodecImageFits(width, height)) {
        job.Progress->SetAborting();
        return;
    }
    CollectTexts(png, info, params);
    ReadBackground(png, info, depth, colorType, params);

    const bool native = params.NativePixelFormat && (depth == 8 || depth == 16) &&
                        (colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY);
    if (native) {
        if (depth == 16) png_set_swap(png);
    } else if (depth >= 2) {
        if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && depth < 8))
            png_set_expand(png);
        if (depth == 16) png_set_strip_16(png);
        if (depth < 8) png_set_packing(png);
        if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        png_set_bgr(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);

    params.SetImageCount(1);
    params.Width = params.StoredWidth = int32_t(width);
    params.Height = params.StoredHeight = int32_t(height);
    params.BitsPerSample = depth;
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SamplesPerPixel = 4; break;
    default: params.SamplesPerPixel = 1; break;
    }
    params.SetDpiX(DpiFromPixelsPerMetre(png_get_x_pixels_per_meter(png, info), DefaultDpiX));
    params.SetDpiY(DpiFromPixelsPerMetre(png_get_y_pixels_per_meter(png, info), DefaultDpiY));
    params.FreePalette();
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) != 0) {
            params.Palette.resize(size_t(count));
            for (int i = 0; i < count; ++i)
                params.Palette[size_t(i)] = TQXRGB{palette[i].blue, palette[i].green, palette[i].red};
        }
    }
    params.PNGInterlaced = interlace != PNG_INTERLACE_NONE;
    if (job.Preview) return;

    const TQXPixelFormat format = ReaderFormat(depth, colorType, native);
    const bool alpha = channels == 4;
    const bool paletteBits = depth == 1 && colorType == PNG_COLOR_TYPE_PALETTE;
    const bool interlaced = passes > 1;
    // Held beside the bitmap: its alpha channel, and the sample rows of RGBA and 1-bit palette
    // images (every row of an interlaced file, whose passes revisit them).
    const bool mayHaveAlpha = alpha || (paletteBits && png_get_valid(png, info, PNG_INFO_tRNS) != 0);
    const int64_t sampleBytes = alpha || paletteBits ? int64_t(rowBytes) * (interlaced ? int64_t(height) : 1) : 0;
    if (!CodecBitmapFits(width, height, PixelFormatBitCount[format],
                         sampleBytes + (mayHaveAlpha ? CodecBitmapBytes(width, height, 8) : 0)) ||
        !bitmap.Allocate(int32_t(width), int32_t(height), format)) {
        job.Progress->SetAborting();
        return;
    }
    if (format == qx8p) {
        // Entries past PLTE stay black, as Allocate leaves them.
        for (int32_t i = 0; i < params.PaletteCount() && i < 256; ++i) {
            const TQXRGB& c = params.Palette[size_t(i)];
            bitmap.SetPaletteColor(i, uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    }
    if (!alpha && bitmap.HasAlphaChannel()) bitmap.AttachAlphaChannel(nullptr);
    if (!alpha && !paletteBits && rowBytes > size_t(bitmap.GetRowLen())) {
        job.Progress->SetAborting();
        return;
    }
    if (alpha || paletteBits) job.Rows.assign(interlaced ? rowBytes * height : rowBytes, 0);
    // A 1-bit palette image has only entries 0 and 1; missing entries read black, and entries
    // past the tRNS chunk are opaque.
    TQXRGB bitColour[2] = {{0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 2 && i < params.PaletteCount(); ++i) bitColour[i] = params.Palette[size_t(i)];
    uint8_t bitAlpha[2] = {255, 255};
    if (paletteBits && png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_bytep trans = nullptr;
        int transCount = 0;
        if (png_get_tRNS(png, info, &trans, &transCount, nullptr) != 0 && trans != nullptr)
            for (int i = 0; i < 2 && i < transCount; ++i) bitAlpha[i] = trans[i];
    }
    const bool bitsAlpha = paletteBits && (bitAlpha[0] != 255 || bitAlpha[1] != 255);
    TQXBitmap* alphaChannel = nullptr;
    if (alpha || bitsAlpha) {
        alphaChannel = bitmap.GetAlphaChannel();
        alphaChannel->SetFull(false);
    }

    job.RowProgress.emplace(*job.Progress, int64_t(height) * passes);
    int64_t counter = 0;
    bool stop = false;
    for (int pass = 0; pass < passes && !stop; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (alpha || paletteBits) {
                uint8_t* src = job.Rows.data() + (interlaced ? rowBytes * y : 0);
                png_read_row(png, src, nullptr);
                uint8_t* dst = bitmap.GetScanline(int32_t(y));
                if (alpha) {
                    uint8_t* a = alphaChannel->GetScanline(int32_t(y));
                    for (png_uint_32 x = 0; x < width; ++x, src += 4, dst += 3) {
                        dst[0] = src[0];
                        dst[1] = src[1];
                        dst[2] = src[2];
                        a[x] = src[3];
                    }
                } else {
                    auto* out = reinterpret_cast<TQXRGB*>(dst);
                    for (png_uint_32 x = 0; x < width; ++x)
                        out[x] = bitColour[(src[x >> 3] >> (7 - (x & 7))) & 1];
                    if (bitsAlpha) {
                        uint8_t* a = alphaChannel->GetScanline(int32_t(y));
                        for (png_uint_32 x = 0; x < width; ++x) a[x] = bitAlpha[(src[x >> 3] >> (7 - (x & 7))) & 1];
                    }
                }
            } else {
                png_read_row(png, bitmap.GetScanline(int32_t(y)), nullptr);
            }
            if (job.RowProgress->Stop(++counter)) {
                stop = true;
                break;
            }
        }
    }
    if (!job.Progress->IsAborting()) png_read_end(png, nullptr);
}

// ---- Writing ----------------------------------------------------------------------------------

[[noreturn]] void PNGWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNGWriteWarning(png_structp, png_const_charp) {}

struct TPNGSink {
    plat::TStream* Stream = nullptr;
    const TQXProgressRec* Progress = nullptr;
    bool Failed = false;
};

void PNGWriteData(png_structp png, png_bytep data, size_t length)
{
    auto* sink = static_cast<TPNGSink*>(png_get_io_ptr(png));
    if (sink->Failed) return;
    int64_t put = -1;
    try {
        put = sink->Stream->Write(data, int64_t(length));
    } catch (...) {
        put = -1;
    }
    if (put != int64_t(length)) {
        sink->Failed = true;
        sink->Progress->SetAborting();
    }
}

void PNGFlushData(png_structp) {}

enum class TPNGLayout : uint8_t { Grey1, Grey, Palette, PaletteAlpha, RGB, RGBA };

struct TPNGWriteJob {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TPNGSink Sink;
    TQXProgressRec* Progress = nullptr;
    TQXIOParams* Params = nullptr;
    TQXMask* Mask = nullptr;
    TQXBitmap* Work = nullptr;  // the bitmap rows come from: the caller's or Copy
    std::unique_ptr<TQXBitmap> Copy;
    std::unique_ptr<TQXQuantizer> Quantizer;
    std::array<TQXRGB, 256> QuantPalette{};
    std::array<uint8_t, 256> Levels{};  // grey level of each index of a grey qx8p image
    TPNGLayout Layout = TPNGLayout::RGB;
    int Depth = 8;
    std::vector<png_color> Palette;
    png_color_16 Background{};
    std::vector<uint8_t> Row;
    std::vector<uint8_t> MaskRow;
    std::vector<std::string> TextKeys, TextValues;
    std::vector<png_text> Texts;
    std::optional<TQXRowProgress> RowProgress;

    ~TPNGWriteJob()
    {
        if (Png != nullptr) png_destroy_write_struct(&Png, &Info);
    }
};

std::unique_ptr<TQXBitmap> ConvertedCopy(TQXBitmap& source, TQXPixelFormat format)
{
    // A 24-bit picture made bilevel is converted row by row into a bitmap of the new format:
    // copying it first and converting the copy would hold the picture twice.
    if (format == qx1g && source.GetPixelFormat() == qx24RGB && !source.HasAlphaChannel()) {
        auto copy = std::make_unique<TQXBitmap>(source.GetWidth(), source.GetHeight(), qx1g);
        copy->SetBWConversion(source.BWConversion());
        copy->CopyAndConvertFormat(source);
        if (copy->GetPixelFormat() != format || copy->GetWidth() != source.GetWidth() ||
            copy->GetHeight() != source.GetHeight())
            throw plat::EOutOfMemory("Out of memory");
        return copy;
    }
    auto copy = std::make_unique<TQXBitmap>();
    copy->Assign(&source);
    copy->AttachAlphaChannel(nullptr);
    copy->SetPixelFormat(format);
    if (copy->GetPixelFormat() != format || copy->GetWidth() != source.GetWidth() ||
        copy->GetHeight() != source.GetHeight())
        throw plat::EOutOfMemory("Out of memory");
    return copy;
}

uint8_t GreyOf(TQXRGB c) { return uint8_t(IntClamp((c.r * RedWeight + c.g * GreenWeight + c.b * BlueWeight) / 100, 0, 255)); }

// True when every mask value is 0 or 255.
bool MaskIsBinary(TQXMask& mask)
{
    if (mask.BitsPerPixel() != 8) return true;
    for (int32_t y = 0; y < mask.Height(); ++y) {
        const uint8_t* row = mask.GetScanline(y);
        for (int32_t x = 0; x < mask.Width(); ++x)
            if (row[x] != 0 && row[x] != 255) return false;
    }
    return true;
}

// Chooses the layout and the bitmap the rows come from. Every layout reads one of qx1g, qx8g,
// qx16g, qx8p or qx24RGB; anything else is written from a converted copy.
void PrepareLayout(TQXBitmap& bitmap, TPNGWriteJob& job, bool hasAlpha)
{
    TQXIOParams& params = *job.Params;
    job.Work = &bitmap;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    auto useCopy = [&](TQXPixelFormat f) {
        job.Copy = ConvertedCopy(bitmap, f);
        job.Work = job.Copy.get();
    };
    const TQXRGB bg = params.PNGBackground;
    // A bilevel file has no room for alpha, and a palette with one transparent entry none for
    // levels between clear and opaque: a one-sample picture with such transparency (an icon or
    // cursor with its AND mask, grey with alpha) is written as RGB with alpha instead.
    if (params.SamplesPerPixel != 1 || (hasAlpha && (params.BitsPerSample == 1 || !MaskIsBinary(*job.Mask)))) {
        if (format != qx24RGB) useCopy(qx24RGB);
        job.Layout = hasAlpha ? TPNGLayout::RGBA : TPNGLayout::RGB;
        job.Depth = 8;
        job.Background.red = bg.r;
        job.Background.green = bg.g;
        job.Background.blue = bg.b;
        return;
    }
    if (params.BitsPerSample == 1) {
        if (format != qx1g) {
            TQXRGB dark{}, light{};
            job.Copy = MakeColorBilevelBitmap(bitmap, dark, light);
            if (job.Copy && !IsBlackAndWhitePair(dark, light)) {
                // One or two colours other than black and white (a small palette): a palette of
                // depth 1 keeps them.
                job.Work = job.Copy.get();
                job.Layout = TPNGLayout::Palette;
                job.Depth = 1;
                job.Palette.push_back(png_color{dark.r, dark.g, dark.b});
                if (!(light == dark)) job.Palette.push_back(png_color{light.r, light.g, light.b});
                const TQXRGB entries[2] = {dark, light};
                job.Background.index = png_byte(FindNearestColor(
                    std::span<const TQXRGB>(entries, job.Palette.size()), uint32_t(bg.r) << 16 | uint32_t(bg.g) << 8 | bg.b));
                return;
            }
            if (job.Copy && !(light == dark))
                job.Work = job.Copy.get();
            else
                useCopy(qx1g);
        }
        job.Layout = TPNGLayout::Grey1;
        job.Depth = 1;
        job.Background.gray = GreyOf(bg) >= 128 ? 1 : 0;
        return;
    }
    if (hasAlpha) {
        if (format != qx24RGB) useCopy(qx24RGB);
        job.Layout = TPNGLayout::PaletteAlpha;
        job.Depth = 8;
        // Entry 0 is the transparent background; the image's colours follow from entry 1. A grey
        // picture keeps its own levels there (a ramp of 255 would merge some of them).
        job.Quantizer = std::make_unique<TQXQuantizer>(*job.Work, std::span<TQXRGB>(job.QuantPalette), 255, true);
        const int count = 256;  // the depth asked is 8 or 16: 2^depth + 1 entries, held to 256
        job.Palette.assign(size_t(count), png_color{0, 0, 0});
        job.Palette[0] = png_color{bg.r, bg.g, bg.b};
        for (int i = 1; i < count; ++i) {
            const TQXRGB& c = job.QuantPalette[size_t(i - 1)];
            job.Palette[size_t(i)] = png_color{c.r, c.g, c.b};
        }
        job.Background.index = 0;
        return;
    }
    if (format != qx24RGB && format != qx8p && format != qx8g && format != qx16g) useCopy(qx24RGB);
    const TQXPixelFormat workFormat = job.Work->GetPixelFormat();
    if (workFormat == qx8g || workFormat == qx16g || job.Work->IsGrayScale()) {
        job.Layout = TPNGLayout::Grey;
        job.Depth = params.BitsPerSample;
        // bKGD is stored at the file's depth.
        const uint16_t g = GreyOf(bg);
        job.Background.gray = job.Depth == 16 ? uint16_t(g * 257) : g;
        if (workFormat == qx8p) {
            const TQXRGB* palette = job.Work->GetPalette();
            const int32_t n = std::min(job.Work->GetPaletteLen(), 256);
            for (int32_t i = 0; i < n; ++i) job.Levels[size_t(i)] = palette[i].r;  // entries past: black
        }
        return;
    }
    job.Layout = TPNGLayout::Palette;
    job.Depth = 8;  // a palette holds at most 256 entries whatever depth was asked
    job.Quantizer = std::make_unique<TQXQuantizer>(*job.Work, std::span<TQXRGB>(job.QuantPalette), 256);
    job.Palette.resize(256);
    for (size_t i = 0; i < 256; ++i)
        job.Palette[i] = png_color{job.QuantPalette[i].r, job.QuantPalette[i].g, job.QuantPalette[i].b};
    job.Background.index = png_byte(job.Quantizer->RGBToIndex(bg));
}

void PrepareTexts(TPNGWriteJob& job)
{
    const TQXIOParams& params = *job.Params;
    const size_t count = std::min(params.PNGTextKeys.size(), params.PNGTextValues.size());
    for (size_t i = 0; i < count; ++i) {
        // Keywords are Latin-1 of 1 to 79 characters.
        std::string key = WideToLatin1(plat::AnsiToWide(params.PNGTextKeys[i])).value_or(std::string());
        if (key.empty()) key = plat::WideToAnsi(plat::AnsiToWide(params.PNGTextKeys[i]));
        if (key.size() > 79) key.resize(79);
        if (key.empty()) continue;
        const plat::WideString value = plat::AnsiToWide(params.PNGTextValues[i]);
        std::optional<std::string> latin = WideToLatin1(value);
        png_text t{};
        if (latin) {
            t.compression = PNG_TEXT_COMPRESSION_NONE;
            job.TextValues.push_back(std::move(*latin));
        } else {
            t.compression = PNG_ITXT_COMPRESSION_NONE;
            job.TextValues.push_back(plat::WideToUtf8(value));
        }
        job.TextKeys.push_back(std::move(key));
        job.Texts.push_back(t);
    }
    for (size_t i = 0; i < job.Texts.size(); ++i) {
        job.Texts[i].key = job.TextKeys[i].data();
        job.Texts[i].text = job.TextValues[i].data();
        if (job.Texts[i].compression == PNG_TEXT_COMPRESSION_NONE)
            job.Texts[i].text_length = job.TextValues[i].size();
        else
            job.Texts[i].itxt_length = job.TextValues[i].size();
    }
}

// Mask values of row y as bytes (0 outside the mask).
void FillMaskRow(TQXMask& mask, int32_t y, int32_t width, uint8_t* out)
{
    std::memset(out, 0, size_t(width));
    if (y >= mask.Height()) return;
    const uint8_t* m = mask.GetScanline(y);
    const int32_t n = std::min(width, mask.Width());
    if (mask.BitsPerPixel() == 8) {
        std::memcpy(out, m, size_t(n));
    } else {
        for (int32_t x = 0; x < n; ++x) out[x] = (m[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
    }
}

// Builds the file row for bitmap row y; returns the bytes to hand to libpng.
const uint8_t* BuildRow(TPNGWriteJob& job, int32_t y, int32_t width)
{
    TQXBitmap& work = *job.Work;
    const uint8_t* src = work.GetScanline(y);
    uint8_t* row = job.Row.data();
    switch (job.Layout) {
    case TPNGLayout::Grey1:
    case TPNGLayout::RGB: return src;
    case TPNGLayout::RGBA: {
        FillMaskRow(*job.Mask, y, width, job.MaskRow.data());
        const uint8_t* m = job.MaskRow.data();
        for (int32_t x = 0; x < width; ++x, src += 3, row += 4) {
            row[0] = src[0];
            row[1] = src[1];
            row[2] = src[2];
            row[3] = m[x];
        }
        return job.Row.data();
    }
    case TPNGLayout::PaletteAlpha: {
        FillMaskRow(*job.Mask, y, width, job.MaskRow.data());
        const uint8_t* m = job.MaskRow.data();
        const auto* px = reinterpret_cast<const TQXRGB*>(src);
        for (int32_t x = 0; x < width; ++x)
            row[x] = m[x] < 255 ? 0 : uint8_t(job.Quantizer->RGBToIndex(px[x]) + 1);
        return job.Row.data();
    }
    case TPNGLayout::Palette: {
        if (work.GetPixelFormat() == qx8p || work.GetPixelFormat() == qx1g) return src;
        const auto* px = reinterpret_cast<const TQXRGB*>(src);
        for (int32_t x = 0; x < width; ++x) row[x] = uint8_t(job.Quantizer->RGBToIndex(px[x]));
        return job.Row.data();
    }
    case TPNGLayout::Grey: break;
    }
    // Grey levels at 8 or 16 bits (16-bit samples big-endian, as the file stores them).
    const TQXPixelFormat format = work.GetPixelFormat();
    const bool wide = job.Depth == 16;
    for (int32_t x = 0; x < width; ++x) {
        uint16_t v;
        switch (format) {
        case qx16g: v = reinterpret_cast<const uint16_t*>(src)[x]; break;
        case qx8g: v = uint16_t(src[x] * 257); break;
        case qx8p: v = uint16_t(job.Levels[src[x]] * 257); break;
        default: v = uint16_t(reinterpret_cast<const TQXRGB*>(src)[x].r * 257); break;
        }
        if (wide) {
            row[2 * x] = uint8_t(v >> 8);
            row[2 * x + 1] = uint8_t(v);
        } else {
            row[x] = uint8_t(v >> 8);
        }
    }
    return job.Row.data();
}

// Runs libpng over the prepared job; false when libpng raised an error.
bool WriteImage(TPNGWriteJob& job, int32_t width, int32_t height)
{
    png_structp png = job.Png;
    png_infop info = job.Info;
    const TQXIOParams& params = *job.Params;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &job.Sink, PNGWriteData, PNGFlushData);
    int colorType = PNG_COLOR_TYPE_RGB;
    switch (job.Layout) {
    case TPNGLayout::Grey1:
    case TPNGLayout::Grey: colorType = PNG_COLOR_TYPE_GRAY; break;
    case TPNGLayout::Palette:
    case TPNGLayout::PaletteAlpha: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case TPNGLayout::RGB: colorType = PNG_COLOR_TYPE_RGB; break;
    case TPNGLayout::RGBA: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), job.Depth, colorType,
                 params.PNGInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, PixelsPerMetreFromDpi(params.DpiX), PixelsPerMetreFromDpi(params.DpiY),
                 PNG_RESOLUTION_METER);
    switch (params.PNGFilter) {
    case 0: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE); break;
    case 1: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB); break;
    case 2: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH); break;
    default: break;
    }
    if (!job.Palette.empty()) png_set_PLTE(png, info, job.Palette.data(), int(job.Palette.size()));
    if (job.Layout == TPNGLayout::PaletteAlpha) {
        static const png_byte transparent[1] = {0};
        png_set_tRNS(png, info, transparent, 1, nullptr);
    }
    png_set_bKGD(png, info, &job.Background);
    png_set_compression_level(png, IntClamp(params.PNGCompression, 0, 9));
    if (!job.Texts.empty()) png_set_text(png, info, job.Texts.data(), int(job.Texts.size()));
    png_write_info(png, info);
    if (colorType & PNG_COLOR_MASK_COLOR) png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);

    job.RowProgress.emplace(*job.Progress, int64_t(height) * passes);
    int64_t counter = 0;
    bool stop = false;
    for (int pass = 0; pass < passes && !stop; ++pass) {
        for (int32_t y = 0; y < height; ++y) {
            png_write_row(png, BuildRow(job, y, width));
            if (job.RowProgress->Stop(++counter) || job.Sink.Failed) {
                stop = true;
                break;
            }
        }
    }
    if (!stop && !job.Progress->IsAborting()) png_write_end(png, info);
    return true;
}

}  // namespace

void ReadPNGStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool Preview)
{
    try {
        TPNGReadJob job;
        job.Stream = &Stream;
        job.Bitmap = &Bitmap;
        job.Params = &IOParams;
        job.Progress = &Progress;
        job.Preview = Preview;
        job.Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PNGReadError, PNGReadWarning,
                                           &job.Memory, PNGAllocate, PNGFree);
        if (job.Png != nullptr) job.Info = png_create_info_struct(job.Png);
        if (job.Png == nullptr || job.Info == nullptr) {
            Progress.SetAborting();
            return;
        }
        ReadImage(job);
    } catch (...) {
        Progress.SetAborting();
    }
}

void WritePNGStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                    TQXMask* Mask)
{
    TPNGWriteJob job;
    job.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGWriteError, PNGWriteWarning);
    if (job.Png != nullptr) job.Info = png_create_info_struct(job.Png);
    if (job.Png == nullptr || job.Info == nullptr) throw plat::EInvalidGraphic("Error on creating PNG");
    job.Sink.Stream = &Stream;
    job.Sink.Progress = &Progress;
    job.Progress = &Progress;
    job.Params = &IOParams;
    if (IOParams.SamplesPerPixel == 1 && IOParams.BitsPerSample != 1 && IOParams.BitsPerSample != 8 &&
        IOParams.BitsPerSample != 16)
        IOParams.BitsPerSample = 8;
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    // libpng writes no side above its user limit (a million pixels): such a picture is refused
    // before a copy, a quantiser or the row buffers are made for it.
    if (png_uint_32(width) > kMaxSide || png_uint_32(height) > kMaxSide) throw plat::EInvalidGraphic("Error on creating PNG");
    const bool hasAlpha = Mask != nullptr && !Mask->Full() && Mask->Width() > 0 && Mask->Height() > 0;
    job.Mask = hasAlpha ? Mask : nullptr;
    PrepareLayout(Bitmap, job, hasAlpha);
    job.Row.assign(size_t(width) * (job.Layout == TPNGLayout::RGBA ? 4 : job.Depth == 16 ? 2 : 1), 0);
    if (hasAlpha) job.MaskRow.assign(size_t(width), 0);
    PrepareTexts(job);
    if (!WriteImage(job, width, height)) throw plat::EInvalidGraphic("Error on creating PNG");
    // Without a flag to carry it, a short write must not pass for success.
    if (job.Sink.Failed && Progress.Aborting == nullptr) throw plat::EWriteError("Stream write error");
}

bool IsPNGStream(plat::TStream& Stream)
{
    uint8_t head[8] = {};
    int64_t got = 0;
    try {
        got = Stream.Read(head, sizeof head);
    } catch (...) {
        got = 0;
    }
    if (got > 0) Stream.Seek(-got, plat::soCurrent);
    return got >= 4 && std::memcmp(head, kSignature, 4) == 0;
}

}  // namespace imaging
