/*
 * Decodes JPEG bytes into a platform bitmap with libjpeg and encodes a bitmap back to JPEG. A
 * JPEGCodecContext holds one libjpeg object, a silent error manager and a jump buffer. Each
 * sequence of libjpeg calls runs in a JPEGCodecAccess function that calls setjmp first, so a fatal
 * error, an abort from the progress handler or an exception from a callback returns there as a
 * JumpCode instead of unwinding through libjpeg. The image keeps the compressed bytes in a shared
 * TJPEGData and decodes them into FBitmap on the first request, converting CMYK output to 24-bit
 * afterwards. Its persisted form is a 4-byte little-endian length followed by the bytes.
 */
#include "pdf/images/jpeg.h"

#include "pdf/core/limits.h"
#include "platform/exceptions.h"
#include "platform/gdi.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <typeinfo>
#include <vector>

#include <jpeglib.h>

namespace pdf {

namespace {

// Set by InitPDFJPEGUnit: 1 when the screen has 8 bits per pixel or fewer. Each new image copies
// it into FEightBitOutput.
uint8_t gDefaultEightBitOutput = 0;

// Progressive files with more scans than this are treated as damaged: each scan is a full
// pass over the coefficients, and hostile files carry thousands of tiny ones.
constexpr int MaxJPEGScans = 1000;

// Ways out of libjpeg through the jump buffer.
enum JumpCode : int { jumpFatal = 1, jumpAbort = 2, jumpException = 3 };

// What one compression or decompression shares with libjpeg's callbacks. The error manager is
// the first member, so the pointer libjpeg hands to its callbacks is also the context's.
struct JPEGCodecContext {
    jpeg_error_mgr Error;
    jpeg_progress_mgr Progress;
    TPDFJPEGImage* Owner = nullptr;
    // Throttling state for ReportProgress. LastTime -1 means nothing has been reported yet, and
    // LastRow is the first output row not yet reported.
    int LastPercent = -1;
    int64_t LastTime = -1;
    int LastRow = 0;
    std::jmp_buf Jump;
    std::exception_ptr Pending;  // an exception raised by a callback, re-raised after clean-up
    // Set right after jpeg_create_*, so Release destroys only an object that exists. Clearing it
    // makes a second Release, from a catch block and then the destructor, do nothing.
    bool Created = false;
    bool Decompressor = true;
    jpeg_decompress_struct D;
    jpeg_compress_struct C;
    // Encoding: the target stream and the output block libjpeg fills.
    jpeg_destination_mgr Destination;
    plat::TMemoryStream* Target = nullptr;
    // Encoded bytes gather here and are written to Target 4096 at a time.
    JOCTET Block[4096];

    JPEGCodecContext()
    {
        std::memset(&Error, 0, sizeof Error);
        std::memset(&Progress, 0, sizeof Progress);
        std::memset(&D, 0, sizeof D);
        std::memset(&C, 0, sizeof C);
        std::memset(&Destination, 0, sizeof Destination);
    }
    ~JPEGCodecContext() { Release(); }
    JPEGCodecContext(const JPEGCodecContext&) = delete;
    JPEGCodecContext& operator=(const JPEGCodecContext&) = delete;

    j_common_ptr Common() { return Decompressor ? reinterpret_cast<j_common_ptr>(&D) : reinterpret_cast<j_common_ptr>(&C); }
    // Destroys the libjpeg object when it was created.
    void Release()
    {
        if (!Created) return;
        jpeg_destroy(Common());
        // After destruction ContextOf can no longer reach the context through this object.
        Common()->err = nullptr;
        Created = false;
    }
};

JPEGCodecContext* ContextOf(j_common_ptr cinfo) { return reinterpret_cast<JPEGCodecContext*>(cinfo->err); }

// The quiet error manager: nothing is shown, warnings are ignored, and a fatal condition leaves
// libjpeg through the jump buffer instead of returning into it.
[[noreturn]] void QuietErrorExit(j_common_ptr cinfo)
{
    // Jumps back to the setjmp in RunDecode, RunEncode or ReadHeader, skipping the libjpeg frames
    // in between.
    std::longjmp(ContextOf(cinfo)->Jump, jumpFatal);
}
void QuietEmitMessage(j_common_ptr, int) {}
void QuietOutputMessage(j_common_ptr) {}
void QuietFormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }
void QuietResetErrorMgr(j_common_ptr cinfo)
{
    // Clears the warning count and message code that libjpeg keeps between images.
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void SetUpErrorManager(JPEGCodecContext& ctx)
{
    // jpeg_std_error fills the defaults, and then every reporting hook is replaced.
    jpeg_std_error(&ctx.Error);
    ctx.Error.error_exit = QuietErrorExit;
    ctx.Error.emit_message = QuietEmitMessage;
    ctx.Error.output_message = QuietOutputMessage;
    ctx.Error.format_message = QuietFormatMessage;
    ctx.Error.reset_error_mgr = QuietResetErrorMgr;
    ctx.Error.trace_level = 0;
}

int64_t TickCount()
{
    // A monotonic clock, so changes to the wall clock do not upset the 500 ms throttle.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Reaches the image's private state from libjpeg's callbacks.
struct JPEGCodecAccess {
    // 0 to go on, or a JumpCode.
    static int ReportProgress(JPEGCodecContext& ctx)
    {
        // The scan limit is checked on every call, before the handler test, so it applies even
        // when no OnProgress is set.
        if (ctx.Decompressor && ctx.D.input_scan_number > MaxJPEGScans) return jumpFatal;
        TPDFJPEGImage* image = ctx.Owner;
        if (image == nullptr || !image->OnProgress) return 0;
        const int64_t now = TickCount();
        // At most one report every 500 ms. The first call only records the time.
        if (ctx.LastTime >= 0 && now - ctx.LastTime < 500) return 0;
        const bool first = ctx.LastTime < 0;
        ctx.LastTime = now;
        if (first) return 0;
        plat::TRect rect;
        if (ctx.Decompressor) {
            const int row = static_cast<int>(ctx.D.output_scanline);
            // The rectangle runs from LastRow to the current scanline. If the scanline has fallen
            // below LastRow, as in a new output pass, it runs to the bottom instead.
            const int bottom = row < ctx.LastRow ? static_cast<int>(ctx.D.output_height) : row;
            rect = plat::Rect(0, ctx.LastRow, static_cast<int>(ctx.D.output_width), bottom);
        }
        const jpeg_progress_mgr& p = ctx.Progress;
        if (p.pass_limit <= 0 || p.total_passes <= 0) return 0;
        // For example, pass_counter 50 of pass_limit 200, with 1 of 2 passes completed, gives
        // (0.25 + 1) × 100 / 2 = 62.5, truncated to 62.
        const int percent = static_cast<int>(
            std::trunc((static_cast<double>(p.pass_counter) / p.pass_limit + p.completed_passes) * 100 / p.total_passes));
        if (percent == ctx.LastPercent) return 0;
        ctx.LastPercent = percent;
        if (ctx.Decompressor) ctx.LastRow = static_cast<int>(ctx.D.output_scanline);
        try {
            image->OnProgress(image, jpsRunning, static_cast<uint8_t>(std::clamp(percent, 0, 100)), rect.Height() >= 4, rect);
        } catch (const plat::EAbort&) {
            return jumpAbort;
        } catch (...) {
            ctx.Pending = std::current_exception();
            return jumpException;
        }
        return 0;
    }

    static void Report(TPDFJPEGImage& image, TPDFJPEGProgressStage stage, uint8_t percent)
    {
        if (image.OnProgress) image.OnProgress(&image, stage, percent, image.PaletteModified(), plat::TRect{});
    }

    static std::vector<plat::PALETTEENTRY> MakePaletteFromColormap(const jpeg_decompress_struct& d, bool invert)
    {
        // The colour count is clamped to 0–256, so a palette never gets more than 256 entries.
        std::vector<plat::PALETTEENTRY> entries(static_cast<size_t>(std::clamp(d.actual_number_of_colors, 0, 256)));
        for (size_t i = 0; i < entries.size(); ++i) {
            plat::PALETTEENTRY& e = entries[i];
            if (d.out_color_components == 1) {
                uint8_t v = d.colormap[0][i];
                if (invert) v = static_cast<uint8_t>(255 - v);
                e.peRed = e.peGreen = e.peBlue = v;
            } else {
                // Blue-green-red component order of the output.
                e.peRed = d.colormap[2][i];
                e.peGreen = d.colormap[1][i];
                e.peBlue = d.colormap[0][i];
            }
        }
        return entries;
    }

    // The bitmap for the output, or false when its buffer would pass the image-buffer limit.
    static bool SizeBitmap(TPDFJPEGImage& image, const jpeg_decompress_struct& d, plat::TBitmap& bitmap)
    {
        const int64_t width = d.output_width, height = d.output_height;
        // CMYK gives 32 bits, quantized output 8 and other output 24. Rows are rounded up to 4
        // bytes: width 10 at 24 bits gives (240 + 31) / 32 × 4 = 32 bytes.
        const int bits = d.out_color_space == JCS_CMYK ? 32 : d.quantize_colors ? 8 : 24;
        const int64_t stride = (width * bits + 31) / 32 * 4;
        // The limit is checked before SetSize allocates the pixels.
        if (width <= 0 || height <= 0 || stride * height > ImageBufferLimit()) return false;
        bitmap.SetPixelFormat(bits == 32 ? plat::pf32bit : bits == 8 ? plat::pf8bit : plat::pf24bit);
        bitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
        if (d.quantize_colors && d.colormap != nullptr) {
            bitmap.SetPaletteEntries(MakePaletteFromColormap(d, image.FInvertSamples));
            image.SetPaletteModified(true);
        }
        return true;
    }

    // Runs the decoder up to the last row. Returns 0, or the JumpCode that ended it. No object
    // with a destructor lives in this frame, so leaving libjpeg by the jump buffer is safe.
    static int RunDecode(TPDFJPEGImage& image, JPEGCodecContext& ctx, plat::TBitmap& bitmap)
    {
        // setjmp returns 0 on the first pass and the JumpCode when a callback jumps back here.
        const int code = setjmp(ctx.Jump);
        if (code != 0) return code;
        jpeg_decompress_struct& d = ctx.D;
        jpeg_create_decompress(&d);
        ctx.Created = true;
        // libjpeg's memory cap follows the image-buffer limit, clamped to long.
        d.mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(ImageBufferLimit(), LONG_MAX));
        ctx.Owner = &image;
        d.progress = &ctx.Progress;
        plat::TMemoryStream& bytes = *image.FData->Bytes;
        jpeg_mem_src(&d, bytes.Memory(), static_cast<unsigned long>(bytes.Size()));
        jpeg_read_header(&d, TRUE);

        // Output at full size; the image is never scaled while decoding.
        d.scale_num = d.scale_denom = 1;
        d.do_block_smoothing = image.FBlockSmoothing ? TRUE : FALSE;
        if (image.FGrayOutput) d.out_color_space = JCS_GRAYSCALE;
        // Colour output as the bitmap stores it: blue, green, red.
        if (d.out_color_space == JCS_RGB) d.out_color_space = JCS_EXT_BGR;
        // Grayscale output is always quantized to an 8-bit palette. Eight-bit mode quantizes
        // colour output too, except CMYK, to 236 colours.
        if (d.out_color_space == JCS_GRAYSCALE || (image.FEightBitOutput == 1 && d.out_color_space != JCS_CMYK)) {
            d.quantize_colors = TRUE;
            d.desired_number_of_colors = 236;
        }
        if (image.FFastDecode == 1) {
            d.dct_method = JDCT_IFAST;
            d.two_pass_quantize = FALSE;
            d.dither_mode = JDITHER_ORDERED;
        }
        // Fills output_width, output_height and the component count, so the bitmap can be sized
        // before decompression starts.
        jpeg_calc_output_dimensions(&d);
        // A refused size ends the decode as jumpFatal without any libjpeg error.
        if (!SizeBitmapChecked(image, d, bitmap)) return jumpFatal;
        jpeg_start_decompress(&d);
        // jpeg_start_decompress builds the quantizer colormap, so the palette is set again here.
        if (d.quantize_colors && d.colormap != nullptr) {
            bitmap.SetPaletteEntries(MakePaletteFromColormap(d, image.FInvertSamples));
            image.SetPaletteModified(true);
        }
        while (d.output_scanline < d.output_height) {
            // libjpeg writes each row straight into the bitmap's scanline, in the BGR,
            // palette-index or CMYK byte order chosen above.
            JSAMPROW row = static_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(d.output_scanline)));
            if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
        }
        jpeg_finish_decompress(&d);
        return 0;
    }

    // Sizes the bitmap before decompression starts (the format is known from the parameters);
    // false when the picture is too large or the output has an unexpected number of components.
    static bool SizeBitmapChecked(TPDFJPEGImage& image, const jpeg_decompress_struct& d, plat::TBitmap& bitmap)
    {
        // Expected components: 4 for CMYK, 1 for quantized or grayscale output, and 3 otherwise.
        const int expected = d.out_color_space == JCS_CMYK ? 4 : d.quantize_colors ? 1 : d.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        if (d.output_components != expected && !(d.quantize_colors && d.output_components == 1)) return false;
        // Only CMYK, BGR and grayscale output fit the bitmap formats; YCbCr output, for example,
        // is refused.
        if (d.out_color_space != JCS_CMYK && d.out_color_space != JCS_EXT_BGR && d.out_color_space != JCS_GRAYSCALE)
            return false;
        // A failure inside the platform bitmap becomes false, and so jumpFatal, instead of an
        // exception.
        try {
            return SizeBitmap(image, d, bitmap);
        } catch (...) {
            return false;
        }
    }

    static void Destination(JPEGCodecContext& ctx)
    {
        // The hooks are captureless lambdas, so they convert to the C function pointers that
        // libjpeg stores.
        ctx.Destination.next_output_byte = ctx.Block;
        ctx.Destination.free_in_buffer = sizeof ctx.Block;
        ctx.Destination.init_destination = [](j_compress_ptr) {};
        ctx.Destination.empty_output_buffer = [](j_compress_ptr cinfo) -> boolean {
            JPEGCodecContext* c = ContextOf(reinterpret_cast<j_common_ptr>(cinfo));
            // libjpeg calls this when the block is full, so the whole block is written. A failed
            // write leaves through jumpException with the error in Pending.
            if (!Flush(*c, sizeof c->Block)) std::longjmp(c->Jump, jumpException);
            c->Destination.next_output_byte = c->Block;
            c->Destination.free_in_buffer = sizeof c->Block;
            return TRUE;
        };
        ctx.Destination.term_destination = [](j_compress_ptr cinfo) {
            JPEGCodecContext* c = ContextOf(reinterpret_cast<j_common_ptr>(cinfo));
            // At the end only the filled part of the block is written.
            if (!Flush(*c, sizeof c->Block - c->Destination.free_in_buffer)) std::longjmp(c->Jump, jumpException);
        };
    }

    static bool Flush(JPEGCodecContext& ctx, size_t count)
    {
        try {
            ctx.Target->WriteBuffer(ctx.Block, static_cast<int64_t>(count));
            return true;
        } catch (...) {
            ctx.Pending = std::current_exception();
            return false;
        }
    }

    static int RunEncode(TPDFJPEGImage& image, JPEGCodecContext& ctx, plat::TBitmap& source)
    {
        const int code = setjmp(ctx.Jump);
        if (code != 0) return code;
        jpeg_compress_struct& c = ctx.C;
        jpeg_create_compress(&c);
        ctx.Created = true;
        ctx.Owner = &image;
        c.progress = &ctx.Progress;
        Destination(ctx);
        c.dest = &ctx.Destination;
        c.image_width = static_cast<JDIMENSION>(source.Width());
        c.image_height = static_cast<JDIMENSION>(source.Height());
        // EncodeFromBitmap passes a 24-bit copy, so every scanline is three bytes per pixel in BGR
        // order.
        c.input_components = 3;
        c.in_color_space = JCS_EXT_BGR;  // the bitmap's own byte order
        jpeg_set_defaults(&c);
        c.density_unit = 1;
        // Only the low 16 bits of the density are used, with density_unit 1.
        c.X_density = static_cast<UINT16>(image.FEncodeDensity & 0xFFFF);
        c.Y_density = static_cast<UINT16>(image.FEncodeDensity & 0xFFFF);
        // The quality scales the quantization tables; TRUE limits them to baseline values.
        jpeg_set_quality(&c, image.FEncodeQuality, TRUE);
        // Set after the defaults and quality, so grayscale output replaces the default colour
        // space.
        if (image.FGrayOutput) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = static_cast<JSAMPROW>(source.ScanLine(static_cast<int>(c.next_scanline)));
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        return 0;
    }

    // Reads only the header, for the size, grayscale flag and scan layout, without decoding
    // pixels.
    static int ReadHeader(JPEGCodecContext& ctx, const plat::TMemoryStream& bytes, int64_t count, TJPEGData& data,
                          bool& progressive)
    {
        const int code = setjmp(ctx.Jump);
        if (code != 0) return code;
        jpeg_create_decompress(&ctx.D);
        ctx.Created = true;
        jpeg_mem_src(&ctx.D, bytes.Memory(), static_cast<unsigned long>(count));
        jpeg_read_header(&ctx.D, TRUE);
        data.Width = static_cast<int32_t>(ctx.D.image_width);
        data.Height = static_cast<int32_t>(ctx.D.image_height);
        data.Grayscale = ctx.D.jpeg_color_space == JCS_GRAYSCALE;
        // A file with more than one scan is reported as progressive.
        progressive = jpeg_has_multiple_scans(&ctx.D) != FALSE;
        return 0;
    }
};

namespace {

void ProgressHook(j_common_ptr cinfo)
{
    JPEGCodecContext* ctx = ContextOf(cinfo);
    const int code = JPEGCodecAccess::ReportProgress(*ctx);
    // Jumps only for a nonzero code; otherwise libjpeg goes on.
    if (code != 0) std::longjmp(ctx->Jump, code);
}

void PrepareContext(JPEGCodecContext& ctx, bool decompressor)
{
    SetUpErrorManager(ctx);
    ctx.Decompressor = decompressor;
    // The monitor takes effect only where a struct's progress pointer is set, as RunDecode and
    // RunEncode do; ReadHeader reports no progress.
    ctx.Progress.progress_monitor = ProgressHook;
    // err must be set before jpeg_create_*, and pointing both structs at Error lets ContextOf
    // reach the context from either.
    ctx.D.err = &ctx.Error;
    ctx.C.err = &ctx.Error;
}

}  // namespace

// ---- TPDFJPEGImage -----------------------------------------------------------------------------------

void TPDFJPEGImage::InitPDFJPEGUnit()
{
    plat::HDC dc = plat::GetDC(nullptr);
    // Colour depth as bits per pixel times planes.
    const int depth = plat::GetDeviceCaps(dc, plat::BITSPIXEL) * plat::GetDeviceCaps(dc, plat::PLANES);
    plat::ReleaseDC(nullptr, dc);
    gDefaultEightBitOutput = depth <= 8 ? 1 : 0;
}

uint8_t TPDFJPEGImage::DefaultEightBitOutput() { return gDefaultEightBitOutput; }

TPDFJPEGImage::TPDFJPEGImage()
    : FData(std::make_shared<TJPEGData>()),
      FEightBitOutput(gDefaultEightBitOutput),
      FOwnedManager(std::make_unique<TPDFSimpleColorManager>())
{
    // By default the image uses a simple colour manager that it owns.
    FColorManager = FOwnedManager.get();
}

TPDFJPEGImage::~TPDFJPEGImage() = default;

void TPDFJPEGImage::SetColorManager(TPDFColorManager* manager)
{
    // A null manager is ignored. An external manager is not owned, so the owned one is released
    // first.
    if (manager == nullptr) return;
    FOwnedManager.reset();
    FColorManager = manager;
    FExternalManager = true;
}

void TPDFJPEGImage::ResetJPEGData() { FData = std::make_shared<TJPEGData>(); }

void TPDFJPEGImage::ResetBitmap() { FBitmap = std::make_unique<plat::TBitmap>(); }

void TPDFJPEGImage::LoadFromStream(plat::TStream& stream)
{
    LoadJPEGBytes(stream.Size() - stream.Position(), stream);
}

void TPDFJPEGImage::LoadJPEGBytes(int64_t count, plat::TStream& stream)
{
    ResetJPEGData();
    FBitmap.reset();
    // A negative count is read as no bytes.
    if (count < 0) count = 0;
    // A count from persisted data is checked against what the stream holds before the buffer
    // for it is allocated.
    if (count > stream.Size() - stream.Position()) throw plat::EReadError("Stream read error");
    auto bytes = std::make_unique<plat::TMemoryStream>();
    bytes->SetSize(count);
    if (count > 0) stream.ReadBuffer(bytes->Memory(), count);
    FData->Bytes = std::move(bytes);
    FIsProgressive = false;
    if (count > 0) {
        JPEGCodecContext ctx;
        PrepareContext(ctx, true);
        bool progressive = false;
        TJPEGData header;
        // If the header cannot be read, the bytes are still kept and the size fields keep the
        // defaults of a new TJPEGData.
        if (JPEGCodecAccess::ReadHeader(ctx, *FData->Bytes, count, header, progressive) == 0) {
            FData->Width = header.Width;
            FData->Height = header.Height;
            FData->Grayscale = header.Grayscale;
            FIsProgressive = progressive;
        }
    }
    SetPaletteModified(true);
    Changed();
}

plat::TBitmap* TPDFJPEGImage::Bitmap() { return DecodeToBitmap(); }

plat::TBitmap* TPDFJPEGImage::DecodeToBitmap()
{
    // A decoded bitmap is kept until the data or the inversion changes.
    if (FBitmap) return FBitmap.get();
    FBitmap = std::make_unique<plat::TBitmap>();
    // Without bytes, an empty bitmap is cached and returned.
    if (!FData->Bytes || FData->Bytes->Size() == 0) return FBitmap.get();

    // Held for the whole decode, whatever a progress handler does to the image.
    const std::shared_ptr<TJPEGData> data = FData;
    JPEGCodecAccess::Report(*this, jpsStarting, 0);
    int code = 0;
    bool cmyk = false;
    {
        JPEGCodecContext ctx;
        PrepareContext(ctx, true);
        try {
            code = JPEGCodecAccess::RunDecode(*this, ctx, *FBitmap);
        } catch (...) {
            // The libjpeg object is destroyed before the end is reported and the exception goes
            // on.
            ctx.Release();
            JPEGCodecAccess::Report(*this, jpsEnding, 0);
            throw;
        }
        // Read before the context goes out of scope and destroys the struct.
        cmyk = ctx.Created && ctx.D.out_color_space == JCS_CMYK;
        if (code == jumpException && ctx.Pending) {
            std::exception_ptr pending = ctx.Pending;
            ctx.Release();
            JPEGCodecAccess::Report(*this, jpsEnding, 0);
            std::rethrow_exception(pending);
        }
    }
    // A fatal condition or an abort keeps the rows read so far.
    if (cmyk && !FBitmap->Empty() && FBitmap->PixelFormat() == plat::pf32bit) ConvertCMYKRowsToRGB(FInvertSamples);
    JPEGCodecAccess::Report(*this, jpsEnding, code == 0 ? 100 : 0);
    if (PaletteModified()) Changed();
    return FBitmap.get();
}

void TPDFJPEGImage::ConvertCMYKRowsToRGB(bool invert)
{
    double t[256];
    // Without inversion a sample of 0 becomes 1.0 and 255 becomes 0.0; inversion flips that.
    for (int s = 0; s < 256; ++s) t[s] = invert ? s / 255.0 : 1 - s / 255.0;
    // x 255, clamped, rounded to the nearest integer with ties to even (adding and taking away
    // 1.5 x 2^52 rounds in the default rounding mode, without a library call).
    const auto to8 = [](double v) -> uint8_t {
        v *= 255;
        if (!(v >= 0)) return 0;  // also NaN
        if (v >= 255) return 255;
        // For example, 0.5 × 255 = 127.5 rounds to the even value 128.
        return static_cast<uint8_t>((v + 6755399441055744.0) - 6755399441055744.0);
    };
    // The engine's own manager with its corner model is computed here, without a call per pixel.
    auto* simple = typeid(*FColorManager) == typeid(TPDFSimpleColorManager)
                       ? static_cast<TPDFSimpleColorManager*>(FColorManager)
                       : nullptr;
    const bool cornerModel = simple != nullptr && simple->UseCMYKModel();
    const int width = FBitmap->Width(), height = FBitmap->Height();
    uint32_t lastIn = 0;
    uint8_t lastOut[3] = {255, 255, 255};
    bool haveLast = false;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = static_cast<uint8_t*>(FBitmap->ScanLine(y));
        for (int x = 0; x < width; ++x, p += 4) {
            uint32_t in;
            std::memcpy(&in, p, 4);
            // A run of identical pixels is converted once, and the result is reused while the
            // input bytes match.
            if (!haveLast || in != lastIn) {
                const TPDFCMYKValue cmyk{t[p[0]], t[p[1]], t[p[2]], t[p[3]]};
                TPDFRGBValue rgb;
                if (cornerModel)
                    CMYKCornerModel(cmyk.C, cmyk.M, cmyk.Y, cmyk.K, rgb);
                else
                    FColorManager->CMYKToRGB(cmyk, rgb);
                // Stored in the bitmap's BGR order; the fourth byte is cleared before the format
                // becomes 24-bit.
                lastOut[0] = to8(rgb.B);
                lastOut[1] = to8(rgb.G);
                lastOut[2] = to8(rgb.R);
                lastIn = in;
                haveLast = true;
            }
            p[0] = lastOut[0];
            p[1] = lastOut[1];
            p[2] = lastOut[2];
            p[3] = 0;
        }
    }
    FBitmap->SetPixelFormat(plat::pf24bit);
}

void TPDFJPEGImage::DecodeInverted()
{
    // If already inverted, the cached bitmap stays as it is.
    if (FInvertSamples) return;
    FBitmap.reset();
    FInvertSamples = true;
    DecodeToBitmap();
}

void TPDFJPEGImage::SaveAsBMP(plat::TStream& stream)
{
    plat::TBitmap bitmap;
    // Assigning this image to a bitmap goes through AssignTo, which decodes first.
    bitmap.Assign(this);
    bitmap.SaveToStream(stream);
}

void TPDFJPEGImage::EnsureEncoded()
{
    if (!FData->Bytes) EncodeFromBitmap();
}

void TPDFJPEGImage::EncodeFromBitmap()
{
    // A fresh TJPEGData is made so other images sharing the old one keep their bytes.
    if (FData->Bytes) ResetJPEGData();
    FData->Bytes = std::make_unique<plat::TMemoryStream>();
    // An empty bitmap leaves an empty byte stream, which EnsureEncoded then treats as encoded.
    if (!FBitmap || FBitmap->Width() == 0 || FBitmap->Height() == 0) return;
    FData->Width = FBitmap->Width();
    FData->Height = FBitmap->Height();
    plat::TBitmap work;
    // The conversion works on a copy, so FBitmap keeps its own format.
    work.Assign(FBitmap.get());
    work.SetPixelFormat(plat::pf24bit);
    if (FGrayOutput) FData->Grayscale = true;

    JPEGCodecAccess::Report(*this, jpsStarting, 0);
    JPEGCodecContext ctx;
    PrepareContext(ctx, false);
    ctx.Target = FData->Bytes.get();
    int code = 0;
    try {
        code = JPEGCodecAccess::RunEncode(*this, ctx, work);
    } catch (...) {
        ctx.Release();
        JPEGCodecAccess::Report(*this, jpsEnding, 0);
        throw;
    }
    // The pending exception is taken before Release and raised after the end has been reported.
    std::exception_ptr pending = code == jumpException ? ctx.Pending : nullptr;
    ctx.Release();
    JPEGCodecAccess::Report(*this, jpsEnding, code == 0 ? 100 : 0);
    if (pending) std::rethrow_exception(pending);
    // An abort or a fatal condition leaves no bytes.
    if (code != 0) ResetJPEGData();
}

void TPDFJPEGImage::SaveToStream(plat::TStream& stream)
{
    EnsureEncoded();
    if (FData->Bytes && FData->Bytes->Size() > 0) stream.WriteBuffer(FData->Bytes->Memory(), FData->Bytes->Size());
}

bool TPDFJPEGImage::Empty() const
{
    // Any byte stream, even an empty one, counts as content.
    if (FData->Bytes) return false;
    return !FBitmap || FBitmap->Empty();
}

int TPDFJPEGImage::Width() const { return FBitmap ? FBitmap->Width() : FData->Width; }

int TPDFJPEGImage::Height() const { return FBitmap ? FBitmap->Height() : FData->Height; }

void TPDFJPEGImage::Draw(plat::TCanvas& canvas, const plat::TRect& rect)
{
    canvas.StretchDraw(rect, DecodeToBitmap());
}

void TPDFJPEGImage::Assign(plat::TGraphic* source)
{
    if (auto* jpeg = dynamic_cast<TPDFJPEGImage*>(source)) {
        if (jpeg == this) return;
        // The data object is shared, not copied.
        FData = jpeg->FData;
        // The bitmap follows the data: a copy of the source's, or none to be decoded afresh.
        FBitmap.reset();
        if (jpeg->FBitmap) {
            FBitmap = std::make_unique<plat::TBitmap>();
            FBitmap->Assign(jpeg->FBitmap.get());
        }
        Changed();
        return;
    }
    if (auto* bitmap = dynamic_cast<plat::TBitmap*>(source)) {
        ResetJPEGData();
        ResetBitmap();
        FBitmap->Assign(bitmap);
        Changed();
        return;
    }
    plat::TGraphic::Assign(source);
}

void TPDFJPEGImage::AssignTo(plat::TGraphic* dest)
{
    if (auto* bitmap = dynamic_cast<plat::TBitmap*>(dest)) {
        bitmap->Assign(DecodeToBitmap());
        return;
    }
    plat::TGraphic::AssignTo(dest);
}

bool TPDFJPEGImage::Equals(plat::TGraphic* other)
{
    auto* jpeg = dynamic_cast<TPDFJPEGImage*>(other);
    if (jpeg == nullptr) return false;
    // Byte contents are compared when both images have bytes; otherwise only the same data object
    // counts as equal.
    if (FData->Bytes && jpeg->FData->Bytes) return FData->Bytes->DataString() == jpeg->FData->Bytes->DataString();
    return FData == jpeg->FData;
}

void TPDFJPEGImage::WriteData(plat::TStream& stream)
{
    const int64_t size = FData->Bytes ? FData->Bytes->Size() : 0;
    // The size is cut to 32 bits for the length prefix.
    const uint32_t count = static_cast<uint32_t>(size);
    const uint8_t le[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count >> 16),
                           static_cast<uint8_t>(count >> 24)};
    stream.WriteBuffer(le, 4);
    if (size > 0) stream.WriteBuffer(FData->Bytes->Memory(), size);
}

void TPDFJPEGImage::ReadData(plat::TStream& stream)
{
    uint8_t le[4];
    stream.ReadBuffer(le, 4);
    // Lengths of 2^31 or more come out negative and are refused before any buffer is allocated.
    const int32_t count = static_cast<int32_t>(le[0] | le[1] << 8 | le[2] << 16 | static_cast<uint32_t>(le[3]) << 24);
    if (count < 0) throw plat::EReadError("Stream read error");
    LoadJPEGBytes(count, stream);
}

}  // namespace pdf
