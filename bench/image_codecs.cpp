// Decoding and encoding of image files through the engine's codecs, the codec chosen by the file
// extension from the table below.
//
//     bench_image_codecs make DIR [N]     # N photo-like 3000x2000 images in every format the table writes
//     bench_image_codecs decode FILE...
//     bench_image_codecs decode --raw W H rgb|bgr|gray|cmyk|rgb16 FILE...
//     bench_image_codecs decode --frame K FILE...   # frame K of multi-frame files (DICOM)
//     bench_image_codecs encode --to EXT [--quality Q] [--level L] [--compression N] --out DIR FILE...
//
// One tab-separated line per file: name, width=, height=, format=, ms= (or error=). Decoding
// times reading the file and decoding it; encoding times encoding and writing the file (the
// input is read before the clock starts, through the table too).
#include "bench_image_io.h"
#include "image_codecs_pnm.h"

#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/dicom_codec.h"
#include "imaging/codecs/hdphoto_codec.h"
#include "imaging/codecs/tiff_writer.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/codecs/ico_codec.h"
#include "imaging/codecs/pcx_codec.h"
#include "imaging/codecs/pdf_writer.h"
#include "imaging/codecs/tga_codec.h"
#include "imaging/codecs/gif_codec.h"
#include "imaging/codecs/jpeg2000_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/codecs/ps_writer.h"
#include "imaging/core/qxmask.h"
#include "imaging/core/engine_startup.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Settings from the encode command line; Make always encodes with these defaults.
struct TEncodeOptions {
    int Quality = 80;  // JPEG quality
    int Level = 5;     // PNG compression level
    int Compression = -1;  // PostScript and PDF; -1 keeps the parameter block's default
};

// One codec: how to read a file into a bitmap and write a bitmap to a stream. Returns false
// (error text set) when the codec reports failure.
struct TCodecRow {
    // FindCodec compares the lower-cased extension of a file name with this text.
    const char* Ext;  // lower-case, without the dot
    // Printed in the format= column; several rows can share one, such as jpg and jpeg.
    const char* Format;
    // A null Decode marks a format that is only written; a null Encode marks one that is only
    // read.
    bool (*Decode)(plat::TStream& in, TQXBitmap& image, std::string& error);
    bool (*Encode)(plat::TStream& out, TQXBitmap& image, const TEncodeOptions& options, std::string& error);
};

// ---- JPEG

bool DecodeJPEG(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    // Every wrapper follows this pattern: the codec reports failure by setting the progress
    // record's Aborting flag, and the wrapper turns that flag into the error text and the return
    // value.
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadJPEGStream(in, nullptr, image, params, progress, false, false, false, false, true, true, -1, false);
    if (aborting) error = "decode failed";
    return !aborting;
}

// The settings ImageMagick is timed with: 2x2 chroma sampling, standard Huffman tables, accurate
// integer DCT.
bool EncodeJPEG(plat::TStream& out, TQXBitmap& image, const TEncodeOptions& options, std::string& error)
{
    TQXIOParams params;
    params.JPEGQuality = options.Quality;
    params.JPEGColorSpace = 2;
    params.JPEGChromaSubsampling = 1;
    params.JPEGDCTMethod = 0;
    // DPI is fixed at 72, so every encoded file carries the same resolution.
    params.DpiX = params.DpiY = 72;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteJPEGStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- PNG

bool DecodePNG(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadPNGStream(in, image, params, progress, false);
    if (aborting) error = "decode failed";
    return !aborting;
}

// As ImageMagick's "-quality 50": the level, and filter "none" on every row.
bool EncodePNG(plat::TStream& out, TQXBitmap& image, const TEncodeOptions& options, std::string& error)
{
    TQXIOParams params;
    // Forces 8-bit, three-sample output whatever the source's pixel format.
    params.SamplesPerPixel = 3;
    params.BitsPerSample = 8;
    params.PNGCompression = options.Level;
    params.PNGFilter = 0;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WritePNGStream(out, image, params, progress, nullptr);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- BMP

bool DecodeBMP(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // Any alpha mask the reader produces is discarded with this pointer.
    std::unique_ptr<TQXMask> alpha;
    ReadBMPStream(in, image, 0, params, progress, false, false, alpha, true);
    if (aborting) error = "decode failed";
    return !aborting;
}

// 24-bit, uncompressed, 40-byte header.
bool EncodeBMP(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    TQXIOParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.BMPVersion = 1;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteBMPStream(out, image, params, progress, false);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- GIF (the first frame; colour images are reduced to 256 colours on encoding)

bool DecodeGIF(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // Receives the file's frame count, which is not used.
    int32_t frames = 0;
    std::unique_ptr<TQXMask> mask;
    ReadGIFStream(in, image, frames, params, progress, false, mask, true);
    if (aborting) error = "decode failed";
    return !aborting;
}

bool EncodeGIF(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    // Only the sample depth is set; the reduction to 256 colours is left to the writer.
    TQXIOParams params;
    params.BitsPerSample = 8;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteGIFStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- TGA

bool DecodeTGA(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXMask> alpha;
    ReadTGAStream(in, image, params, progress, false, alpha, true);
    if (aborting) error = "decode failed";
    return !aborting;
}

// 24-bit, run-length encoded.
bool EncodeTGA(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    TQXIOParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.TGACompressed = true;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteTGAStream(out, image, params, nullptr, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- PCX and DCX

bool DecodePCX(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // The reader is given the whole stream size as the data length.
    ReadPCXStream(in, image, params, in.Size(), progress, false);
    if (aborting) error = "decode failed";
    return !aborting;
}

// The first page.
bool DecodeDCX(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadDCXStream(in, image, params, progress, false);
    if (aborting) error = "decode failed";
    return !aborting;
}

// 24 bits in three run-length encoded planes; DCX as a one-page file.
template <bool Dcx>
bool EncodePCX(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    TQXIOParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.PCXVersion = 5;
    params.PCXCompression = true;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // Dcx is a template argument, so the pcx and dcx rows hold different functions and Make writes
    // a file for each.
    if (Dcx)
        WriteDCXStream(out, image, params, progress);
    else
        WritePCXStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- ICO and CUR

// The first entry of the icon or cursor, its transparency dropped.
bool DecodeIcon(plat::TStream& in, TQXBitmap& image, std::string& error, bool cursor)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXMask> alpha;
    if (cursor)
        ReadCURStream(in, image, params, false, progress, alpha, true);
    else
        ReadICOStream(in, image, params, false, progress, alpha, true);
    // Icon readers can also fail by leaving the image empty, so an empty image counts as an error
    // and success is judged by the error text, not by the flag alone.
    if (aborting || image.IsEmpty()) error = "decode failed";
    return error.empty();
}
// Both table entries share DecodeIcon and differ only in the cursor flag.
bool DecodeICO(plat::TStream& in, TQXBitmap& image, std::string& error) { return DecodeIcon(in, image, error, false); }
bool DecodeCUR(plat::TStream& in, TQXBitmap& image, std::string& error) { return DecodeIcon(in, image, error, true); }

// The usual set: 256 and 48 pixels in 32 bits, 32 pixels in 8 bits, 16 pixels in 4 bits.
bool EncodeICO(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // The two arrays pair by position: 256 x 256 at 32 bits, 48 x 48 at 32, 32 x 32 at 8 and 16 x
    // 16 at 4.
    const int32_t bits[] = {32, 32, 8, 4};
    const TQXICOSize sizes[] = {{256, 256}, {48, 48}, {32, 32}, {16, 16}};
    // Any format other than qx24RGB or qx1g is converted to qx24RGB in place, so the caller's
    // bitmap changes too; PDF and PostScript below do the same.
    if (image.GetPixelFormat() != qx24RGB && image.GetPixelFormat() != qx1g) image.SetPixelFormat(qx24RGB);
    WriteICOStream(out, image, params, bits, sizes, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- PDF (one page the image's size in points)

bool EncodePDF(plat::TStream& out, TQXBitmap& image, const TEncodeOptions& options, std::string& error)
{
    TQXIOParams params;
    // The compression is only overridden when --compression gave zero or more.
    if (options.Compression >= 0) params.PDFCompression = uint8_t(options.Compression);
    // The paper takes the image's pixel width and height as its size, one point per pixel.
    params.PDFPaperWidth = image.GetWidth();
    params.PDFPaperHeight = image.GetHeight();
    // Quality is passed too, so --quality reaches the writer's JPEG setting.
    params.JPEGQuality = options.Quality;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    if (image.GetPixelFormat() != qx24RGB && image.GetPixelFormat() != qx1g) image.SetPixelFormat(qx24RGB);
    WritePDFStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- PostScript (written only): one page on the default paper

bool EncodePS(plat::TStream& out, TQXBitmap& image, const TEncodeOptions& options, std::string& error)
{
    TQXIOParams params;
    // Unlike PDF, PostScript starts from SetDefaultParams, which supplies the default paper.
    params.SetDefaultParams();
    if (options.Compression >= 0) params.PSCompression = uint8_t(options.Compression);
    params.JPEGQuality = options.Quality;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    if (image.GetPixelFormat() != qx24RGB && image.GetPixelFormat() != qx1g) image.SetPixelFormat(qx24RGB);
    WritePSStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- TIFF (page 0; written as LZW with the predictor, as ImageMagick's "-compress lzw")

bool DecodeTIFF(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    int32_t pages = 0;
    std::unique_ptr<TQXMask> mask;
    ReadTIFFStream(image, in, pages, false, true, false, mask, false, progress, params);
    if (aborting) error = "decode failed";
    return !aborting;
}

bool EncodeTIFF(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    TQXIOParams params;
    params.TIFFCompression = 5;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteTIFFStream(out, false, &image, progress, params);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- JPEG 2000 (lossless: rate 1, one layer, LRCP, as opj_compress without options)

bool DecodeJPEG2000(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadJPEG2000Stream(in, image, params, progress, false);
    if (aborting) error = "decode failed";
    return !aborting;
}

// Kind selects the output written: the jp2 row uses 0 and the j2k row uses 1.
template <int32_t Kind>
bool EncodeJPEG2000(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    TQXIOParams params;
    params.SetDefaultParams();
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteJPEG2000Stream(out, image, params, progress, Kind);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- HD Photo

bool DecodeHDP(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    // Asks the reader to keep the file's own pixel format rather than convert it.
    params.NativePixelFormat = true;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadHDPStream(in, image, params, progress, false);
    if (aborting) error = "decode failed";
    return !aborting;
}

// --quality Q as JxrEncApp's -q Q/100; 100 is lossless.
bool EncodeHDP(plat::TStream& out, TQXBitmap& image, const TEncodeOptions& options, std::string& error)
{
    TQXIOParams params;
    // Example: the default quality 80 gives 0.8 and a lossy file; only 100 or more turns lossless
    // on.
    params.HDPQuality = options.Quality / 100.0;
    params.HDPLossless = options.Quality >= 100;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteHDPStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- DICOM (reader only)

int32_t gFrame = 0;  // decode --frame K

bool DecodeDICOM(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    // The frame comes from gFrame, which stays 0 unless main saw --frame.
    params.ImageIndex = gFrame;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadDICOMStream(in, params, &image, false, progress);
    if (aborting) error = "decode failed";
    return !aborting;
}

// ---- Photoshop: the merged picture; written with no layers.

bool DecodePSD(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // No layer list is passed, so only the merged picture is read.
    ReadPSDStream(in, &image, params, nullptr, false, progress);
    if (aborting) error = "decode failed";
    return !aborting;
}

bool EncodePSD(plat::TStream& out, TQXBitmap& image, const TEncodeOptions&, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // An empty layer list, so only the merged picture is written.
    TPSDLayerList none;
    WritePSDStream(out, params, progress, none, &image);
    if (aborting) error = "encode failed";
    return !aborting;
}

// ---- The table: one row per codec, keyed by extension.

const TCodecRow kCodecs[] = {
    {"jpg", "jpeg", DecodeJPEG, EncodeJPEG},
    {"jpeg", "jpeg", DecodeJPEG, EncodeJPEG},
    {"png", "png", DecodePNG, EncodePNG},
    {"bmp", "bmp", DecodeBMP, EncodeBMP},
    {"gif", "gif", DecodeGIF, EncodeGIF},
    {"tga", "tga", DecodeTGA, EncodeTGA},
    {"pcx", "pcx", DecodePCX, EncodePCX<false>},
    {"dcx", "dcx", DecodeDCX, EncodePCX<true>},
    {"ico", "ico", DecodeICO, EncodeICO},
    {"cur", "cur", DecodeCUR, nullptr},
    {"pdf", "pdf", nullptr, EncodePDF},
    {"ps", "ps", nullptr, EncodePS},
    {"tif", "tiff", DecodeTIFF, EncodeTIFF},
    {"ppm", "ppm", benchpnm::DecodePNM, [](plat::TStream& o, TQXBitmap& i, const TEncodeOptions&, std::string& e) { return benchpnm::EncodePNM<8, 3>(o, i, e); }},
    {"pgm", "pgm", benchpnm::DecodePNM, [](plat::TStream& o, TQXBitmap& i, const TEncodeOptions&, std::string& e) { return benchpnm::EncodePNM<8, 1>(o, i, e); }},
    {"pbm", "pbm", benchpnm::DecodePNM, [](plat::TStream& o, TQXBitmap& i, const TEncodeOptions&, std::string& e) { return benchpnm::EncodePNM<1, 1>(o, i, e); }},
    {"pnm", "pnm", benchpnm::DecodePNM, nullptr},
    {"wbmp", "wbmp", benchpnm::DecodeWBMP, [](plat::TStream& o, TQXBitmap& i, const TEncodeOptions&, std::string& e) { return benchpnm::EncodeWBMP(o, i, e); }},
    {"jp2", "jp2", DecodeJPEG2000, EncodeJPEG2000<0>},
    {"j2k", "j2k", DecodeJPEG2000, EncodeJPEG2000<1>},
    {"wdp", "hdphoto", DecodeHDP, EncodeHDP},
    {"hdp", "hdphoto", DecodeHDP, EncodeHDP},
    {"dcm", "dicom", DecodeDICOM, nullptr},
    {"psd", "psd", DecodePSD, EncodePSD},
};

// The extension is the text after the last dot, lower-cased: "a.b.JPG" gives "jpg"; a name with no
// dot, or an extension no row has, gives null; the first matching row wins.
const TCodecRow* FindCodec(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return nullptr;
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const TCodecRow& row : kCodecs)
        if (ext == row.Ext) return &row;
    return nullptr;
}

// Only '/' is treated as a separator.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void PrintError(const std::string& name, const std::string& error)
{
    std::printf("%s\terror=%s\n", name.c_str(), error.c_str());
}

// Reads an encode input outside the timed part: through the table when a row decodes the
// extension, else through benchio::Load.
bool ReadImage(const std::string& name, TQXBitmap& image, std::string& error)
{
    const TCodecRow* codec = FindCodec(name);
    if (codec == nullptr || codec->Decode == nullptr) {
        // Files no row reads (a .bmp before its row exists) go through the platform bitmap.
        return benchio::Load(name, image, error);
    }
    plat::TMemoryStream in;
    // The whole file is loaded into memory before decoding.
    in.LoadFromFile(plat::FromSysFileName(name));
    return codec->Decode(in, image, error);
}

int Decode(int argc, char** argv)
{
    int failures = 0;
    // argv here starts at the first file name, after the command and any decode options.
    for (int i = 0; i < argc; ++i) {
        const std::string name = argv[i];
        const TCodecRow* codec = FindCodec(name);
        // A file no row can decode counts as a failure and the loop moves on to the next one.
        if (codec == nullptr || codec->Decode == nullptr) {
            PrintError(name, "no codec for the extension");
            ++failures;
            continue;
        }
        std::string error;
        TQXBitmap image;
        double ms = 0;
        try {
            // The clock covers loading the file into memory and decoding it; an exception becomes
            // the error text instead of a time.
            const auto start = std::chrono::steady_clock::now();
            plat::TMemoryStream in;
            in.LoadFromFile(plat::FromSysFileName(name));
            // The return value is not checked; the error text set by the wrapper decides the
            // outcome.
            codec->Decode(in, image, error);
            ms = benchio::Millis(start);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) {
            PrintError(name, error);
            ++failures;
            continue;
        }
        std::printf("%s\twidth=%d\theight=%d\tformat=%s\tms=%.2f\n", name.c_str(), image.GetWidth(), image.GetHeight(),
                    codec->Format, ms);
    }
    // Status 1 when any file failed, 0 otherwise.
    return failures == 0 ? 0 : 1;
}

int Encode(int argc, char** argv)
{
    std::string to, outDir;
    TEncodeOptions options;
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An option takes the next argument only when one follows, so a trailing "--to" is treated
        // as a file name; options and files may be mixed in any order.
        if (a == "--to" && i + 1 < argc)
            to = argv[++i];
        else if (a == "--quality" && i + 1 < argc)
            options.Quality = std::atoi(argv[++i]);
        else if (a == "--level" && i + 1 < argc)
            options.Level = std::atoi(argv[++i]);
        else if (a == "--compression" && i + 1 < argc)
            options.Compression = std::atoi(argv[++i]);
        else if (a == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else
            files.push_back(a);
    }
    // The extension is looked up through a made-up name, so --to gets the same lower-casing: "--to
    // PNG" finds the png row.
    const TCodecRow* codec = FindCodec("x." + to);
    if (codec == nullptr || codec->Encode == nullptr || outDir.empty()) {
        std::fprintf(stderr, "encode needs --to with a codec that writes, and --out DIR\n");
        return 2;
    }
    int failures = 0;
    for (const std::string& name : files) {
        std::string error;
        TQXBitmap image;
        double ms = 0;
        try {
            // A failed read leaves its error text set, skips encoding and is reported below.
            if (ReadImage(name, image, error)) {
                // The output keeps the input's base name with its last extension replaced:
                // "in/a.b.bmp" with --to png becomes DIR/a.b.png.
                std::string target = BaseName(name);
                const size_t dot = target.find_last_of('.');
                if (dot != std::string::npos) target.resize(dot);
                target = outDir + "/" + target + "." + to;
                const auto start = std::chrono::steady_clock::now();
                plat::TMemoryStream out;
                // The clock covers encoding into memory and writing the file; the file is written
                // only when the encoder succeeds.
                if (codec->Encode(out, image, options, error)) out.SaveToFile(plat::FromSysFileName(target));
                ms = benchio::Millis(start);
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) {
            PrintError(name, error);
            ++failures;
            continue;
        }
        std::printf("%s\twidth=%d\theight=%d\tformat=%s\tms=%.2f\n", name.c_str(), image.GetWidth(), image.GetHeight(),
                    codec->Format, ms);
    }
    return failures == 0 ? 0 : 1;
}

// A photo-like picture: smooth colour fields from a few waves per channel, edges where the waves
// cross a threshold, and a little noise, so that every codec meets gradients, detail and grain.
void MakePhoto(TQXBitmap& image, int32_t width, int32_t height, uint32_t seed)
{
    image.Allocate(width, height, qx24RGB);
    // Xorshift state seeded from the picture number, so each picture gets different waves and
    // noise.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    double f[3][4];
    for (auto& channel : f)
        for (double& v : channel) v = 0.5 + double(next() % 1000) / 200.0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.GetScanline(y);
        const double fy = double(y) / height;
        for (int32_t x = 0; x < width; ++x) {
            const double fx = double(x) / width;
            for (int c = 0; c < 3; ++c) {
                double v = 128 + 60 * std::sin(f[c][0] * 6.28 * fx + f[c][1] * 3.1 * fy) +
                           40 * std::cos(f[c][2] * 6.28 * fy - f[c][3] * 2.0 * fx * fy);
                // Inverts the value inside the bands where this sine exceeds 0.92, giving hard
                // edges.
                if (std::sin(9 * fx + 7 * fy * fy) > 0.92) v = 255 - v;
                // Noise of (next() & 7) - 4, between -4 and 3.
                v += double(int(next() & 7) - 4);
                // Before inversion and noise the waves span 28 to 228 (128 plus or minus 100), so
                // the clamp only trims extreme cases.
                row[3 * x + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
}

int Make(int argc, char** argv)
{
    // Without a directory the status is 2.
    if (argc < 1) return 2;
    const std::string dir = argv[0];
    // N defaults to 1; a non-numeric N reads as 0, and no pictures are made.
    const int n = argc > 1 ? std::atoi(argv[1]) : 1;
    for (int i = 0; i < n; ++i) {
        TQXBitmap image;
        MakePhoto(image, 3000, 2000, uint32_t(i + 1));
        char stem[64];
        // Two-digit numbering from 1: "/photo01", "/photo02", and so on.
        std::snprintf(stem, sizeof stem, "/photo%02d", i + 1);
        // The .bmp through the platform bitmap: it is the input of every encode run.
        benchio::Save(dir + stem + ".bmp", image);
        const TCodecRow* previous = nullptr;
        for (const TCodecRow& row : kCodecs) {
            // BMP is skipped here because the platform bitmap already wrote it above.
            if (row.Encode == nullptr || std::string(row.Ext) == "bmp") continue;
            // Adjacent rows sharing an Encode function (jpg and jpeg, wdp and hdp) give one file,
            // named after the first row's extension.
            if (previous != nullptr && previous->Encode == row.Encode) continue;  // one file per codec
            previous = &row;
            std::string error;
            plat::TMemoryStream out;
            // Every encode gets the same picture; the in-place conversions in ICO, PDF and
            // PostScript leave it unchanged, because it is already qx24RGB.
            if (row.Encode(out, image, TEncodeOptions{}, error))
                out.SaveToFile(plat::FromSysFileName(dir + stem + "." + row.Ext));
            else
                PrintError(dir + stem + "." + row.Ext, error);
        }
        std::printf("%s%s\twidth=3000\theight=2000\n", dir.c_str(), stem);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // At least a command and one argument are required.
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s make DIR [N] | decode FILE... | encode --to EXT [--quality Q] [--level L] [--compression N] --out DIR "
                     "FILE...\n",
                     argv[0]);
        return 2;
    }
    // The engine is started before any codec runs and shut down after the chosen command returns.
    imaging::EngineStartup();
    const std::string command = argv[1];
    // An unknown command leaves the status at 2.
    int rc = 2;
    if (command == "make")
        rc = Make(argc - 2, argv + 2);
    else if (command == "decode" && argc > 2 && std::string(argv[2]) == "--raw")
        rc = benchpnm::DecodeRawFiles(argc - 3, argv + 3);
    else if (command == "decode" && argc > 3 && std::string(argv[2]) == "--frame") {
        // --frame K sets the frame DecodeDICOM reads; the other decoders ignore it.
        gFrame = std::atoi(argv[3]);
        rc = Decode(argc - 4, argv + 4);
    } else if (command == "decode")
        rc = Decode(argc - 2, argv + 2);
    else if (command == "encode")
        rc = Encode(argc - 2, argv + 2);
    imaging::EngineShutdown();
    return rc;
}
