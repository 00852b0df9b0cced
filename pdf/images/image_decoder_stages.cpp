// The final stages for DCT (JPEG) and CCITT fax data.
#include "pdf/images/image_decoder.h"

#include "pdf/core/limits.h"
#include "pdf/images/ccitt.h"
#include "pdf/images/tiff.h"

#include "pdf/images/jpeg.h"
#include "platform/jpeg_source.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

namespace pdf {

namespace {

// libjpeg leaves its error handler by longjmp, never by returning into the library.
struct TJpegErrorManager {
    jpeg_error_mgr Pub;
    jmp_buf Jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<TJpegErrorManager*>(cinfo->err)->Jump, 1);
}
void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}

// Progressive data with more scans than any real picture has is refused (each scan costs a pass
// over the whole image).
constexpr int kMaxJpegScans = 1000;
void JpegProgress(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        JpegErrorExit(cinfo);
}

// A libjpeg source over the codec input: each time the library has read what it was given, the
// next piece of the input is made and handed over, so the filters before the codec run only as
// far as the library reads. At the end of the data an end-of-image marker is supplied, with a
// warning, as the library's own memory source does.
struct TJpegInputSource {
    jpeg_source_mgr Pub;
    TCodecInput* Input;
    size_t Next;  // the input's bytes from here on have not been handed over yet
};

void JpegInputInit(j_decompress_ptr) {}
void JpegInputTerm(j_decompress_ptr) {}

boolean JpegInputFill(j_decompress_ptr cinfo)
{
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    auto* src = reinterpret_cast<TJpegInputSource*>(cinfo->src);
    TCodecInput& input = *src->Input;
    if (src->Next >= input.Size() && !input.Ensure(src->Next + 1)) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->Pub.next_input_byte = kEndOfImage;
        src->Pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->Pub.next_input_byte = input.Bytes() + src->Next;
    src->Pub.bytes_in_buffer = input.Size() - src->Next;
    src->Next = input.Size();
    return TRUE;
}

void JpegInputSkip(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0)
        return;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        JpegInputFill(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// Reads the decompressor's data from the input, from byte start on. The source lives in the
// decompressor's own pool.
void JpegInputSource(j_decompress_ptr cinfo, TCodecInput& input, size_t start)
{
    auto* src = static_cast<TJpegInputSource*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(TJpegInputSource)));
    src->Pub.init_source = JpegInputInit;
    src->Pub.fill_input_buffer = JpegInputFill;
    src->Pub.skip_input_data = JpegInputSkip;
    src->Pub.resync_to_restart = jpeg_resync_to_restart;
    src->Pub.term_source = JpegInputTerm;
    src->Pub.next_input_byte = nullptr;
    src->Pub.bytes_in_buffer = 0;
    src->Input = &input;
    src->Next = start;
    cinfo->src = &src->Pub;
}

// Everything the setjmp region uses lives here, so a longjmp skips no destructor.
struct TJpegJob {
    jpeg_decompress_struct Cinfo{};
    TJpegErrorManager Err{};
    jpeg_progress_mgr ProgressMgr{};
    bool Created = false;
    bool HasICCProfile = false;  // an APP2 segment that is an ICC_PROFILE chunk was met
    ~TJpegJob()
    {
        if (Created)
            jpeg_destroy_decompress(&Cinfo);
    }
};

unsigned NextJpegByte(j_decompress_ptr cinfo)
{
    uint8_t byte = 0;
    if (!plat::JpegSourceTake(cinfo, &byte, 1))
        JpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    return byte;
}

// Takes an APP2 segment off the source, noting whether it is an ICC_PROFILE chunk, and skips the
// rest of it. Only that much of a segment is ever wanted; the library's own keeping of segments
// appends each one by walking its whole list, so a flood of small segments would cost the square
// of their number. Runs inside library calls, which errors leave by a jump: nothing here has a
// destructor.
boolean NoteICCChunk(j_decompress_ptr cinfo)
{
    long length = long(NextJpegByte(cinfo)) << 8;
    length |= long(NextJpegByte(cinfo));
    length -= 2;
    if (length <= 0)
        return TRUE;  // a length word below 2 covers nothing
    static constexpr char kTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
    const long examined = std::min<long>(length, sizeof kTag);
    bool tagged = length >= long(sizeof kTag);
    for (long i = 0; i < examined; ++i)
        if (NextJpegByte(cinfo) != static_cast<unsigned char>(kTag[i]))
            tagged = false;
    if (tagged)
        static_cast<TJpegJob*>(cinfo->client_data)->HasICCProfile = true;
    if (length > examined)
        (*cinfo->src->skip_input_data)(cinfo, length - examined);
    return TRUE;
}

// Decodes a gray or YCbCr/RGB JPEG of exactly width x height straight into the rows of a 24-bit
// bitmap, which is what drawing it unscaled gives. The bitmap is made only once the header
// qualifies, with its pixels in the bytes of the BMP file it is delivered as, so the decoded rows
// are written once and never copied. Data that needs more (colour management through an embedded
// profile, CMYK, another size) is left to the painter: Untouched, bitmap as it was.
enum class TJpegResult { Decoded, Untouched, Failed, NoMemory };

TJpegResult DecodeJPEGIntoBitmap(TCodecInput& input, size_t start, plat::TBitmap& bitmap, int32_t width,
                                 int32_t height)
{
    if (!input.Ensure(start + 1) || width <= 0 || height <= 0)
        return TJpegResult::Untouched;
    TJpegJob job;
    volatile bool touched = false;  // read after a longjmp
    job.Cinfo.err = jpeg_std_error(&job.Err.Pub);
    job.Err.Pub.error_exit = JpegErrorExit;
    job.Err.Pub.emit_message = JpegEmitMessage;
    job.Err.Pub.output_message = JpegOutputMessage;
    if (setjmp(job.Err.Jump))
        return touched ? TJpegResult::Failed : TJpegResult::Untouched;
    jpeg_create_decompress(&job.Cinfo);
    job.Created = true;
    job.ProgressMgr.progress_monitor = JpegProgress;
    job.Cinfo.progress = &job.ProgressMgr;
    JpegInputSource(&job.Cinfo, input, start);
    job.Cinfo.client_data = &job;
    jpeg_set_marker_processor(&job.Cinfo, JPEG_APP0 + 2, NoteICCChunk);
    jpeg_read_header(&job.Cinfo, TRUE);
    j_decompress_ptr ci = &job.Cinfo;
    if (job.HasICCProfile)
        return TJpegResult::Untouched;  // an embedded profile: the painter's colour management applies it
    const J_COLOR_SPACE in = ci->jpeg_color_space;
    if (in != JCS_GRAYSCALE && in != JCS_YCbCr && in != JCS_RGB)
        return TJpegResult::Untouched;
    if (ci->image_width != JDIMENSION(width) || ci->image_height != JDIMENSION(height))
        return TJpegResult::Untouched;
    ci->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(ci);
    if (ci->output_width != JDIMENSION(width) || ci->output_height != JDIMENSION(height) ||
        ci->output_components != 3)
        return TJpegResult::Untouched;
    try {
        bitmap.SetPixelFormat(plat::pf24bit);
        bitmap.AllocateBMPFile(width, height);
    } catch (const std::exception&) {
        return TJpegResult::NoMemory;
    }
    touched = true;
    while (ci->output_scanline < ci->output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(ci->output_scanline)));
        if (jpeg_read_scanlines(ci, &row, 1) != 1)
            break;
    }
    // Rows the library did not give stay white, as on a bitmap sized for drawing.
    for (int y = static_cast<int>(ci->output_scanline); y < height; ++y)
        std::memset(bitmap.ScanLine(y), 0xFF, size_t(width) * 3);
    jpeg_finish_decompress(ci);
    return TJpegResult::Decoded;
}

// True when libjpeg reads the data's header through to its first scan: only then does either
// drawing path (the direct decode, the engine's JPEG image, the painter's JPEG codec) give a row.
bool JpegHeaderReadable(TCodecInput& input, size_t start)
{
    if (!input.Ensure(start + 1))
        return false;
    TJpegJob job;
    job.Cinfo.err = jpeg_std_error(&job.Err.Pub);
    job.Err.Pub.error_exit = JpegErrorExit;
    job.Err.Pub.emit_message = JpegEmitMessage;
    job.Err.Pub.output_message = JpegOutputMessage;
    if (setjmp(job.Err.Jump))
        return false;
    jpeg_create_decompress(&job.Cinfo);
    job.Created = true;
    JpegInputSource(&job.Cinfo, input, start);
    return jpeg_read_header(&job.Cinfo, TRUE) == JPEG_HEADER_OK;
}

// True when the painter takes the data for an image file of another kind than JPEG (it tells
// them by their first bytes) and may draw it.
bool PainterFileOfOtherKind(std::string_view data)
{
    const auto starts = [&](std::string_view sig) { return data.compare(0, sig.size(), sig) == 0; };
    return starts("BM") || starts("\x89PNG\r\n\x1a\n") || starts("GIF87a") || starts("GIF89a") ||
           starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4));
}

}  // namespace

void TPDFImageDecoder::DecodeDCT()
{
    // Data kept encoded needs no bitmap: none is sized, so that an image too large to hold
    // decoded still gives its stored JPEG data.
    if (!KeepEncoded && !BitmapFits(Width, Height, 24)) {
        AllocationFailed = true;
        return;
    }
    // A line feed before the start-of-image marker is not part of the JPEG file.
    FInput.Ensure(3);
    const std::string_view head = FInput.View();
    const size_t start = head.size() >= 3 && head[0] == '\x0A' && static_cast<uint8_t>(head[1]) == 0xFF &&
                                 static_cast<uint8_t>(head[2]) == 0xD8
                             ? 1
                             : 0;
    // The whole JPEG file, for the paths that hand it on as it is.
    const auto takeFile = [&] {
        Data = FInput.TakeAll();
        if (start != 0)
            Data.erase(0, start);
    };
    if (KeepEncoded) {
        OutputKind = ikJPEG;
        FOutputStream = std::make_unique<plat::TMemoryStream>();
        // Data that filters make is kept only when it begins as a JPEG file does, with the
        // start-of-image marker: anything else holds no picture, and keeping it would make all
        // the filters can make.
        if (FInput.Filtered()) {
            FInput.Ensure(start + 2);
            const std::string_view soi = FInput.View().substr(start);
            if (soi.size() < 2 || static_cast<uint8_t>(soi[0]) != 0xFF || static_cast<uint8_t>(soi[1]) != 0xD8)
                return;
        }
        // Large data go to the output as one block, made a piece at a time: they are held once.
        plat::TLargeBytes file = FInput.TakeAllAsBlock(start);
        if (file.Size() >= plat::kLargePagesMinimum)
            FOutputFile = std::move(file);
        else if (!file.Empty())
            FOutputStream->WriteBuffer(file.Data(), static_cast<int64_t>(file.Size()));
        return;
    }

    // Data that no path can read yields no row: the image fails, and no bitmap is made for it.
    // The header is read as far as the library reads it; only a painter file's first bytes are
    // looked at beside it.
    const bool viaJPEGImage =
        ColorSpaceName == "DeviceCMYK" && (DecodeText.empty() || DecodeText == "[ 0 1 0 1 0 1 0 1 ]");
    if (!JpegHeaderReadable(FInput, start)) {
        FInput.Ensure(start + 8);
        if (viaJPEGImage || !PainterFileOfOtherKind(FInput.View().substr(start)))
            return;
    }

    bool drawn = false;
    if (ColorSpaceName != "DeviceCMYK") {
        const TJpegResult result = DecodeJPEGIntoBitmap(FInput, start, *FBitmap, Width, Height);
        if (result == TJpegResult::NoMemory) {
            AllocationFailed = true;
            return;
        }
        drawn = result == TJpegResult::Decoded;
        if (result == TJpegResult::Failed)
            FBitmap->SetSize(0, 0);  // failed half-way: a blank bitmap for the painter
    }
    if (!drawn && !SizeBitmap(*FBitmap, plat::pf24bit, Width, Height))
        return;
    if (!drawn && !FBitmap->Empty()) {
        // Drawn by the painter: DeviceCMYK data with the default Decode array through the
        // engine's JPEG image (inverted samples, as a BMP), anything else as the JPEG itself.
        takeFile();
        plat::TMemoryStream image;
        if (viaJPEGImage) {
            TPDFJPEGImage jpeg;
            jpeg.SetColorManager(FColorManager.get());
            plat::TStringStream source(Data);
            jpeg.LoadFromStream(source);
            jpeg.DecodeInverted();
            jpeg.SaveAsBMP(image);
        } else {
            image.WriteBytes(Data);
        }
        TPDFZembrot painter;
        painter.StartGdiPlus(&FBitmap->Canvas(), GDIPlusSettings);
        painter.DrawImageStream(&image, 1, 0, 0, FBitmap->Width(), FBitmap->Height(), true);
    }

    if (ColorSpaceName == "Lab")
        ConvertLab(*FBitmap);
    else if (ColorSpaceName == "Separation")
        ConvertSeparation(*FBitmap);
    else if (ColorSpaceName == "DeviceN")
        ConvertDeviceN(*FBitmap);
    if (ICCProfile)
        ApplyICCProfile(*FBitmap);
}

void TPDFImageDecoder::DecodeCCITT()
{
    const int32_t k = ByteStrToIntDef(FParamList.GetValue("K"), 0);
    const bool byteAlign = FParamList.GetValue("EncodedByteAlign") == "true";
    const bool blackIs1 = FParamList.GetValue("BlackIs1") == "true";
    const int32_t columns = std::max(0, ByteStrToIntDef(FParamList.GetValue("Columns"), 1728));
    const int32_t rows = std::max(0, Height);
    const bool decodeInverted = ByteStartsWith(DecodeText, "[ 1 0");
    bool swap = IsMaskDecoder ? blackIs1 : (decodeInverted ? !blackIs1 : blackIs1);

    // Byte-aligned Group 4 data has no TIFF form (the wrapper would carry a blank page), so it
    // is decoded even when the data are to be kept.
    const bool decode = !KeepEncoded || (k < 0 && byteAlign);
    bool decoded = false;
    // Whether the first row of data that filters make decodes, asked once.
    std::optional<bool> startDecodes;
    const auto startOk = [&] {
        if (!startDecodes)
            startDecodes = TZRLCCITTDecoder(columns, byteAlign, rows).StartDecodes(k, FInput);
        return *startDecodes;
    };
    if (decode) {
        const int64_t rowBytes = (int64_t(columns) + 7) / 8;
        if (!BitmapFits(columns, rows, 8) || (rows > 0 && rowBytes > ImageBufferLimit() / rows)) {
            AllocationFailed = true;
            return;
        }
        TZRLCCITTDecoder decoder(columns, byteAlign, rows);
        TCCITTByteArray output(static_cast<size_t>(rowBytes * rows), 0);
        // Two-dimensional rows each follow an EOL, which the decoder looks for through any fill
        // bits: data that filters make decode only when their first row does, or the search
        // would make all of them.
        if (k > 0 && FInput.Filtered() && !startOk())
            decoded = false;
        else if (k < 0)
            decoded = decoder.DecodeG4(output, FInput);
        else if (k == 0)
            decoded = decoder.Decode1D(output, FInput);
        else
            decoded = decoder.Decode2D(output, FInput);

        if (decoded) {
            plat::PALETTEENTRY e0{0, 0, 0, 2};
            plat::PALETTEENTRY e1{255, 255, 255, 2};
            const auto* lookup = reinterpret_cast<const uint8_t*>(Lookup.data());
            if (ColorSpaceName == "DeviceGray" || MaskKind == imkStencil) {
                e0 = {255, 255, 255, 2};
                e1 = {0, 0, 0, 2};
            } else if (ColorSpaceName == "Indexed" && BaseColorSpaceName == "DeviceRGB" && HiVal > 0 &&
                       Lookup.size() >= 6) {
                e0 = {lookup[3], lookup[4], lookup[5], 2};
                e1 = {lookup[0], lookup[1], lookup[2], 2};
            } else if (ColorSpaceName == "Indexed" && BaseColorSpaceName == "DeviceCMYK" && HiVal > 0 &&
                       Lookup.size() >= 8) {
                uint8_t bgr[3];
                CMYKToBGR(lookup[0] / 255.0, lookup[1] / 255.0, lookup[2] / 255.0, lookup[3] / 255.0, bgr);
                e1 = {bgr[2], bgr[1], bgr[0], 2};
                CMYKToBGR(lookup[4] / 255.0, lookup[5] / 255.0, lookup[6] / 255.0, lookup[7] / 255.0, bgr);
                e0 = {bgr[2], bgr[1], bgr[0], 2};
            }
            if (swap)
                std::swap(e0, e1);
            plat::TBitmap& bitmap = *FBitmap;
            try {
                bitmap.SetPaletteEntries({e0, e1});
            } catch (const std::exception&) {
            }
            if (!SizeBitmap(bitmap, plat::pf1bit, columns, rows))
                return;
            for (int32_t r = 0; !bitmap.Empty() && r < rows; ++r)
                std::memcpy(bitmap.ScanLine(r), output.data() + size_t(r) * size_t(rowBytes), size_t(rowBytes));
            // Columns beyond the dictionary's Width are cut; missing ones are added blank.
            try {
                bitmap.SetWidth(std::max(Width, 0));
            } catch (const std::exception&) {
                AllocationFailed = true;
                return;
            }
            if (MaskKind == imkStencil && !IsMaskDecoder) {
                BitmapToPNGOutput();
                SwapPNGPalette(*FOutputStream);
            }
            return;
        }
    }

    // The fax data wrapped as TIFF: kept as such, or (the decode failed) converted to PNG.
    // Data that filters make go into the wrapper only when their first row decodes: anything
    // else holds no fax picture, and wrapping it would make all the filters can make. Nothing
    // comes out for it.
    const bool blankStrip = k < 0 && byteAlign;
    if (FInput.Filtered() && !blankStrip && !startOk()) {
        OutputKind = KeepEncoded ? ikTIFF : ikPNG;
        FOutputStream = std::make_unique<plat::TMemoryStream>();
        return;
    }
    TPDFTIFFMaker maker;
    maker.Compression = k < 0 ? TPDFTIFFMaker::CompressionG4
                              : (k == 0 ? TPDFTIFFMaker::CompressionG3_1D : TPDFTIFFMaker::CompressionG3_2D);
    maker.ByteAligned = byteAlign;
    maker.Height = static_cast<uint32_t>(rows);
    maker.Width = static_cast<uint32_t>(columns);
    bool blackIsZero = false;
    if (blackIs1)
        blackIsZero = !blackIsZero;
    if (decodeInverted)
        blackIsZero = !blackIsZero;
    if (MaskKind == imkStencil)
        blackIsZero = !blackIsZero;
    maker.BlackIsZero = blackIsZero;
    if (blankStrip) {
        maker.StripData = TPDFTIFFMaker::BlankG4Strip(static_cast<uint32_t>(rows));
    } else {
        std::vector<ByteString> pieces = FInput.TakeAllPieces();
        size_t n = 0;
        for (const ByteString& piece : pieces)
            n += piece.size();
        std::vector<uint8_t> head, tail;
        if (KeepEncoded && n >= plat::kLargePagesMinimum) {
            // Large data kept: the file is put together once, around the data as they were
            // made, each piece freed as it is copied, so that they are held once.
            maker.Frame(static_cast<uint32_t>(n), head, tail);
            plat::TLargeBytes file(head.size() + n + tail.size());
            uint8_t* out = std::copy(head.begin(), head.end(), file.Data());
            for (ByteString& piece : pieces) {
                out = std::copy(piece.begin(), piece.end(), out);
                ByteString().swap(piece);
            }
            std::copy(tail.begin(), tail.end(), out);
            OutputKind = ikTIFF;
            FOutputStream = std::make_unique<plat::TMemoryStream>();
            FOutputFile = std::move(file);
            return;
        }
        maker.StripData.reserve(n);
        for (ByteString& piece : pieces) {
            maker.StripData += piece;
            ByteString().swap(piece);
        }
    }
    Data.clear();
    Data.shrink_to_fit();
    auto tiff = std::make_unique<plat::TMemoryStream>();
    // The file is the strip and a few hundred bytes of header and tags: room for it is made
    // once, rather than doubled as it is written.
    tiff->SetCapacity(static_cast<int64_t>(maker.StripData.size()) + 4096);
    maker.WriteToStream(*tiff);
    maker.StripData.clear();
    if (KeepEncoded) {
        OutputKind = ikTIFF;
        FOutputStream = std::move(tiff);
        return;
    }
    FOutputStream = std::make_unique<plat::TMemoryStream>();
    {
        TPDFZembrot painter;
        painter.StartGdiPlus(FBitmap ? &FBitmap->Canvas() : nullptr, GDIPlusSettings);
        painter.ConvertImageStream(tiff.get(), FOutputStream.get(), painter.PngEncoder());
    }
    OutputKind = ikPNG;
}

}  // namespace pdf
