// TVantrelIO's per-format load and save methods over the codecs, the stream headers, GIF frame
// composition, the JPEG metadata rewrite and the header-only reads.
#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/camera_raw.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/dicom_codec.h"
#include "imaging/codecs/gif_codec.h"
#include "imaging/codecs/hdphoto_codec.h"
#include "imaging/codecs/ico_codec.h"
#include "imaging/codecs/jpeg2000_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/pcx_codec.h"
#include "imaging/codecs/pdf_writer.h"
#include "imaging/codecs/pnm_codec.h"
#include "imaging/codecs/ps_writer.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/codecs/raw_pixels.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/tga_codec.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/codecs/tiff_writer.h"
#include "imaging/codecs/wbmp_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/qxexif.h"
#include "imaging/io/vantrelio_internal.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/vect/qxvect.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace imaging {

// ---- The table of built-in formats -------------------------------------------------------------

namespace {

// Routes each built-in file type to its load and save code: a rule table gives a type's load steps
// and save-conversion flag, an extension table picks a save type, and switches send a type to its
// per-format method. Each such method first offers the same call to HandOff and otherwise runs a
// codec call inside RunFileLoad, RunStreamLoad, RunFileSave or RunStreamSave. Stream formats may
// carry a 12-byte header: a tag, then a little-endian data length at bytes 8 to 11. GIF frames are
// composed on one canvas, JPEG markers are rewritten before saving, PSD and the view formats
// exchange layers with an attached view, and ReadParams reads headers only.
constexpr uint8_t kDAV = kStepDefaultDpi | kStepAdjustDpi | kStepSyncView;
// kDAV is kDA plus the view-sync step; both are bit sets of the kStep flags that LoadSteps hands
// out per type.
constexpr uint8_t kDA = kStepDefaultDpi | kStepAdjustDpi;

// One row per built-in type: the step bits for a load from a file and from a stream, which may
// differ (TGA syncs the view only from a file), and the flag ConvertsOnSave reports.
struct TFormatRule {
    TQXFileType id;
    uint8_t fileSteps;
    uint8_t streamSteps;
    bool convertOnSave;
};

// Types with no row here, such as the metafiles and the view formats, get no steps and a false
// conversion flag because RuleOf returns null for them. PS and PDF rows have no load case in the
// dispatch below.
constexpr TFormatRule kFormatRules[] = {
    {qxftTIFF, kDAV, kDAV, false}, {qxftGIF, kDA, kDA, false},    {qxftJPEG, kDAV, kDAV, true},
    {qxftPCX, kDAV, kDAV, true},   {qxftBMP, kDAV, kDAV, false},  {qxftICO, kDAV, kDAV, true},
    {qxftCUR, kDAV, kDAV, false},  {qxftPNG, kDAV, kDAV, false},  {qxftTGA, kDAV, kDA, true},
    {qxftPXM, kDA, kDA, true},     {qxftJP2, kDAV, kDAV, true},   {qxftJ2K, kDAV, kDAV, true},
    {qxftWBMP, kStepDefaultDpi, kStepDefaultDpi, true},           {qxftPS, 0, 0, true},
    {qxftPDF, 0, 0, true},         {qxftDCX, kDAV, kDAV, true},  {qxftRAW, kDAV, kDAV, false},
    {qxftRawBitmap, 0, 0, false},  {qxftPSD, kDAV, kDAV, false},  {qxftDICOM, 0, 0, false},
    {qxftHDP, kDAV, kDAV, false},
};

// Linear search over the table; the first row with the id wins, and null comes back when there is
// none.
const TFormatRule* RuleOf(TQXFileType id) {
    for (const TFormatRule& rule : kFormatRules)
        if (rule.id == id)
            return &rule;
    return nullptr;
}

// A lower-case extension, leading dot included, and the save type it selects.
struct TSaveExtension {
    const char16_t* ext;
    TQXFileType id;
};

// In the order they are tried; the first match wins.
constexpr TSaveExtension kSaveExtensions[] = {
    {u".jpg", qxftJPEG},  {u".jpeg", qxftJPEG}, {u".jpe", qxftJPEG},  {u".jif", qxftJPEG},  {u".jp2", qxftJP2},
    {u".j2k", qxftJ2K},   {u".jpc", qxftJ2K},   {u".j2c", qxftJ2K},   {u".pcx", qxftPCX},   {u".dcx", qxftDCX},
    {u".gif", qxftGIF},   {u".tif", qxftTIFF},  {u".tiff", qxftTIFF}, {u".fax", qxftTIFF},  {u".g3f", qxftTIFF},
    {u".g3n", qxftTIFF},  {u".png", qxftPNG},   {u".bmp", qxftBMP},   {u".dib", qxftBMP},   {u".rle", qxftBMP},
    {u".tga", qxftTGA},   {u".targa", qxftTGA}, {u".vda", qxftTGA},   {u".icb", qxftTGA},   {u".vst", qxftTGA},
    {u".win", qxftTGA},   {u".pxm", qxftPXM},   {u".pbm", qxftPXM},   {u".pgm", qxftPXM},   {u".ppm", qxftPXM},
    {u".ico", qxftICO},   {u".wbmp", qxftWBMP}, {u".ps", qxftPS},     {u".eps", qxftPS},    {u".pdf", qxftPDF},
    {u".psd", qxftPSD},   {u".hdp", qxftHDP},   {u".wdp", qxftHDP},
};

TQXRGB ColorToRGB(plat::TColor color) {
    return TQXRGB{uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
}

plat::TColor RGBToColor(const TQXRGB& rgb) {
    return plat::TColor(rgb.r | (rgb.g << 8) | (rgb.b << 16));
}

// Little-endian: the bytes 10 00 00 00 give 16.
uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The 12-byte header at the position, or false when fewer bytes are there.
bool ReadStreamHeader(plat::TStream& stream, uint8_t (&header)[kQXStreamHeaderSize]) {
    return stream.Read(header, kQXStreamHeaderSize) == kQXStreamHeaderSize;
}

// The header's data length held to what the stream has after the header: the length is file data.
int64_t HeaderDataLength(plat::TStream& stream, const uint8_t* header) {
    // Example: a 500-byte stream read to position 12 whose header claims 1000 bytes yields 488; a
    // position at or past the end yields 0.
    const int64_t left = std::max<int64_t>(0, stream.Size() - stream.Position());
    return std::min<int64_t>(ReadLE32(header + 8), left);
}

// The camera raw reader, its exceptions turned into the aborting flag.
void ReadCameraRAWGuarded(plat::TStream& stream, TQXBitmap& bitmap, TQXIOParams& params, TQXProgressRec& progress,
                          bool paramsOnly) {
    try {
        ReadCameraRAWStream(stream, bitmap, params, progress, paramsOnly);
    } catch (const std::exception&) {
        // Only std::exception is caught; the bitmap and params keep whatever the reader had
        // written before it threw.
        progress.SetAborting();
    }
}

}  // namespace

// Returns the file or the stream step bits from the table, and 0 for a type without a row.
uint8_t LoadSteps(TQXFileType id, bool fromFile) {
    const TFormatRule* rule = RuleOf(id);
    if (rule == nullptr)
        return 0;
    return fromFile ? rule->fileSteps : rule->streamSteps;
}

// False for any type without a row as well as for rows whose flag is false.
bool ConvertsOnSave(TQXFileType id) {
    const TFormatRule* rule = RuleOf(id);
    return rule != nullptr && rule->convertOnSave;
}

// Each side is checked against its format's limit, and types without a case get INT32_MAX.
// Example: a 70000 by 100 JPEG fails because 70000 > 65500, while the same size as PNG passes.
bool SaveSizeFits(TQXFileType id, int64_t width, int64_t height) {
    int64_t side = INT32_MAX;
    switch (id) {
    case qxftJPEG: side = 65500; break;  // the JPEG library's largest side
    case qxftGIF:
    case qxftTGA: side = 65535; break;  // 16-bit sides
    case qxftPSD: side = 30000; break;   // the Photoshop format's (not the large document's) limit
    default: break;
    }
    return width <= side && height <= side;
}

// Equality against each row in table order, dot included: u".jpg" gives qxftJPEG, and anything
// unlisted, such as ".raw", gives qxftUnknown.
TQXFileType SaveTypeOfExtension(const plat::WideString& ext) {
    for (const TSaveExtension& row : kSaveExtensions)
        if (ext == row.ext)
            return row.id;
    return qxftUnknown;
}

// ---- Dispatch to the per-format methods --------------------------------------------------------

bool TVantrelIO::LoadInternalFile(const plat::WideString& fileName, TQXFileType id, bool fromFormat) {
    // False means this switch has no file loader for the type; true only says the per-format
    // method was called, not that it succeeded.
    switch (id) {
    case qxftTIFF: LoadFromFileTIFF(fileName); return true;
    case qxftGIF: LoadFromFileGIF(fileName); return true;
    case qxftJPEG: LoadFromFileJPEG(fileName); return true;
    case qxftPCX: LoadFromFilePCX(fileName); return true;
    case qxftBMP: LoadFromFileBMP(fileName); return true;
    case qxftICO: LoadFromFileICO(fileName); return true;
    case qxftCUR: LoadFromFileCUR(fileName); return true;
    case qxftPNG: LoadFromFilePNG(fileName); return true;
    case qxftWMF:
    case qxftEMF: ImportMetafile(fileName, -1, -1, true); return true;
    case qxftTGA: LoadFromFileTGA(fileName); return true;
    case qxftPXM: LoadFromFilePXM(fileName); return true;
    case qxftJP2: LoadFromFileJP2(fileName); return true;
    case qxftJ2K: LoadFromFileJ2K(fileName); return true;
    case qxftWBMP: LoadFromFileWBMP(fileName); return true;
    case qxftDCX: LoadFromFileDCX(fileName); return true;
    case qxftRAW: LoadFromFileRAW(fileName); return true;
    // Raw bitmap files load only when the caller named the format (fromFormat); otherwise the type
    // is reported unhandled.
    case qxftRawBitmap:
        if (!fromFormat)
            return false;
        LoadFromFileRawBitmap(fileName);
        return true;
    case qxftPSD: LoadFromFilePSD(fileName); return true;
    case qxftQXV:
    case qxftLYR:
    // The three view formats share one loader that branches on the id.
    case qxftALL: LoadFromFileLayersObjects(fileName, id); return true;
    case qxftDICOM: LoadFromFileDICOM(fileName); return true;
    case qxftHDP: LoadFromFileHDP(fileName); return true;
    default: return false;
    }
}

// Same routing as LoadInternalFile with the stream readers, but the refusals differ: metafiles
// load from a stream only when fromFormat is false, while WBMP and raw bitmaps need fromFormat
// true.
bool TVantrelIO::LoadInternalStream(plat::TStream& stream, TQXFileType id, bool fromFormat) {
    switch (id) {
    case qxftTIFF: LoadFromStreamTIFF(stream); return true;
    case qxftGIF: LoadFromStreamGIF(stream); return true;
    case qxftJPEG: LoadFromStreamJPEG(stream); return true;
    case qxftPCX: LoadFromStreamPCX(stream); return true;
    case qxftBMP: LoadFromStreamBMP(stream); return true;
    case qxftICO: LoadFromStreamICO(stream); return true;
    case qxftCUR: LoadFromStreamCUR(stream); return true;
    case qxftPNG: LoadFromStreamPNG(stream); return true;
    case qxftWMF:
    case qxftEMF:
        if (fromFormat)
            return false;
        ImportMetafileFromStream(stream, -1, -1, true);
        return true;
    case qxftTGA: LoadFromStreamTGA(stream); return true;
    case qxftPXM: LoadFromStreamPXM(stream); return true;
    case qxftJP2: LoadFromStreamJP2(stream); return true;
    case qxftJ2K: LoadFromStreamJ2K(stream); return true;
    case qxftWBMP:
        if (!fromFormat)
            return false;
        LoadFromStreamWBMP(stream);
        return true;
    case qxftRawBitmap:
        if (!fromFormat)
            return false;
        LoadFromStreamRawBitmap(stream);
        return true;
    case qxftDCX: LoadFromStreamDCX(stream); return true;
    case qxftRAW: LoadFromStreamRAW(stream); return true;
    case qxftPSD: LoadFromStreamPSD(stream); return true;
    case qxftQXV:
    case qxftLYR:
    case qxftALL: LoadFromStreamLayersObjects(stream, id); return true;
    case qxftDICOM: LoadFromStreamDICOM(stream); return true;
    case qxftHDP: LoadFromStreamHDP(stream); return true;
    default: return false;
    }
}

// An unknown type sets the aborting flag instead of returning false, unlike SaveInternalStream;
// CUR and the view formats have no writer here.
void TVantrelIO::SaveInternalFile(const plat::WideString& fileName, TQXFileType id) {
    switch (id) {
    case qxftJPEG: SaveToFileJPEG(fileName); break;
    case qxftJP2: SaveToFileJP2(fileName); break;
    case qxftJ2K: SaveToFileJ2K(fileName); break;
    case qxftPCX: SaveToFilePCX(fileName); break;
    case qxftDCX: SaveToFileDCX(fileName); break;
    case qxftGIF: SaveToFileGIF(fileName); break;
    case qxftTIFF: SaveToFileTIFF(fileName); break;
    case qxftPNG: SaveToFilePNG(fileName); break;
    case qxftBMP: SaveToFileBMP(fileName); break;
    case qxftTGA: SaveToFileTGA(fileName); break;
    case qxftPXM: SaveToFilePXM(fileName); break;
    case qxftICO: SaveToFileICO(fileName); break;
    case qxftWBMP: SaveToFileWBMP(fileName); break;
    case qxftPS: SaveToFilePS(fileName); break;
    case qxftPDF: SaveToFilePDF(fileName); break;
    case qxftPSD: SaveToFilePSD(fileName); break;
    case qxftHDP: SaveToFileHDP(fileName); break;
    default: SetAborting(true); break;
    }
}

// Returns false for a type without a stream writer and leaves the aborting flag as it was.
bool TVantrelIO::SaveInternalStream(plat::TStream& stream, TQXFileType id) {
    switch (id) {
    case qxftTIFF: SaveToStreamTIFF(stream); return true;
    case qxftGIF: SaveToStreamGIF(stream); return true;
    case qxftJPEG: SaveToStreamJPEG(stream); return true;
    case qxftPCX: SaveToStreamPCX(stream); return true;
    case qxftBMP: SaveToStreamBMP(stream); return true;
    case qxftICO: SaveToStreamICO(stream); return true;
    case qxftPNG: SaveToStreamPNG(stream); return true;
    case qxftTGA: SaveToStreamTGA(stream); return true;
    case qxftPXM: SaveToStreamPXM(stream); return true;
    case qxftJP2: SaveToStreamJP2(stream); return true;
    case qxftJ2K: SaveToStreamJ2K(stream); return true;
    case qxftWBMP: SaveToStreamWBMP(stream); return true;
    case qxftPS: SaveToStreamPS(stream); return true;
    case qxftPDF: SaveToStreamPDF(stream); return true;
    case qxftDCX: SaveToStreamDCX(stream); return true;
    case qxftPSD: SaveToStreamPSD(stream); return true;
    case qxftHDP: SaveToStreamHDP(stream); return true;
    default: return false;
    }
}

// ---- Stream headers ----------------------------------------------------------------------------

void TVantrelIO::WriteWithHeader(plat::TStream& stream, const char* tag, TQXProgressRec& progress,
                                 bool onlyWhenDone, const TSaveBody& writer) {
    // The header goes out first as 12 zero bytes to reserve its place and is patched once the
    // body's length is known, so the writer can stream without knowing its size in advance.
    const int64_t start = stream.Position();
    uint8_t header[kQXStreamHeaderSize] = {};
    stream.WriteBuffer(header, kQXStreamHeaderSize);
    writer(stream, progress);
    const int64_t end = stream.Position();
    // With onlyWhenDone an aborted write keeps the zero placeholder, so no tag marks the partial
    // body; the stream stays at the body's end either way.
    if (onlyWhenDone && Aborting())
        return;
    // The tag fills bytes 0 to 3; bytes 4 to 7 stay zero.
    std::memcpy(header, tag, 4);
    // Body length without the header, held to 0..UINT32_MAX. Example: a 1000-byte body stores E8
    // 03 00 00 at bytes 8 to 11.
    const int64_t length = std::clamp<int64_t>(end - start - kQXStreamHeaderSize, 0, UINT32_MAX);
    for (int i = 0; i < 4; ++i)
        header[8 + i] = uint8_t(uint64_t(length) >> (8 * i));
    // Seek back to patch, then return to the end so a following write appends after the body.
    stream.SetPosition(start);
    stream.WriteBuffer(header, kQXStreamHeaderSize);
    stream.SetPosition(end);
}

// ---- TIFF --------------------------------------------------------------------------------------

int32_t TVantrelIO::LoadFromFileTIFF(const plat::WideString& fileName) {
    // When HandOff takes the repeated call this one returns -1 at once; otherwise the result is
    // what RunFileLoad returns for the body below.
    if (HandOff([this, fileName] { LoadFromFileTIFF(fileName); }))
        return -1;
    // The body's int result is the page count ReadTIFFStream fills in.
    return RunFileLoad(fileName, qxftTIFF, [this](plat::TStream& s, TQXProgressRec& p) {
        int32_t pages = 0;
        std::unique_ptr<TQXMask> mask;
        TQXBufferedReadStream reader(s, BufferedReadRelative, 8192);
        ReadTIFFStream(*FBitmap, reader, pages, false, false, true, mask, false, p, *FParams);
        // Any mask the reader produced is handed to ApplyMask after the read, once the bitmap
        // holds the image.
        ApplyMask(mask);
        return pages;
    }, false);
}

int32_t TVantrelIO::LoadFromStreamTIFF(plat::TStream& stream) {
    // The lambda captures the stream's address, since a by-value capture of the reference would
    // copy the stream object instead of referring to it.
    plat::TStream* target = &stream;
    if (HandOff([this, target] { LoadFromStreamTIFF(*target); }))
        return -1;
    // The TIFF stream path needs its tag only when FStreamHeaders is set, unlike the JPEG stream
    // load, which looks for its tag in every case.
    return RunStreamLoad(stream, qxftTIFF, [this](plat::TStream& s, TQXProgressRec& p) {
        int64_t dataEnd = -1;
        // With stream headers on, a short or non-TIFF header aborts before any image data is read.
        if (FStreamHeaders) {
            uint8_t header[kQXStreamHeaderSize];
            if (!ReadStreamHeader(s, header) || std::memcmp(header, "TIFF", 4) != 0) {
                p.SetAborting();
                return 0;
            }
            // dataEnd marks where the next item in the stream starts, held by HeaderDataLength to
            // the stream's size.
            dataEnd = s.Position() + HeaderDataLength(s, header);
        }
        int32_t pages = 0;
        std::unique_ptr<TQXMask> mask;
        {
            // Offsets count from the TIFF's own first byte, after a header too.
            TQXBufferedReadStream reader(s, BufferedReadRelative, 8192);
            // The reader arguments match the file load, so file and stream loads decode alike.
            ReadTIFFStream(*FBitmap, reader, pages, false, false, true, mask, false, p, *FParams);
        }
        ApplyMask(mask);
        // Without a header the position stays wherever the reader stopped.
        if (dataEnd >= 0)
            s.SetPosition(dataEnd);
        return pages;
    });
}

void TVantrelIO::SaveToFileTIFF(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { SaveToFileTIFF(fileName); }))
        return;
    RunFileSave(fileName, qxftTIFF, [this](plat::TStream& s, TQXProgressRec& p) {
        WriteTIFFStream(s, false, FBitmap, p, *FParams);
    });
}

void TVantrelIO::SaveToStreamTIFF(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { SaveToStreamTIFF(*target); }))
        return;
    RunStreamSave(stream, qxftTIFF, [this](plat::TStream& s, TQXProgressRec& p) {
        // The body is wrapped as a TSaveBody so WriteWithHeader can run it between the placeholder
        // and the patch.
        const TSaveBody write = [this](plat::TStream& out, TQXProgressRec& rec) {
            WriteTIFFStream(out, false, FBitmap, rec, *FParams);
        };
        // onlyWhenDone is false here, so even an aborted TIFF write gets its tag and the length of
        // what was written.
        if (FStreamHeaders)
            WriteWithHeader(s, "TIFF", p, false, write);
        else
            write(s, p);
    });
}

// ---- GIF ---------------------------------------------------------------------------------------

// Draws frame (any format, with or without alpha) onto the qx24RGB canvas at x0, y0 at 1:1,
// blended by the frame's alpha, and raises the canvas alpha to the frame's where it is larger.
void ComposeFrame(TQXBitmap& canvas, TQXBitmap& frame, int32_t x0, int32_t y0) {
    // Clip the frame to the canvas in frame coordinates: columns xs..xe-1, rows ys..ye-1. Example:
    // x0 = -5, fw = 20 on a 10-wide canvas gives xs = 5, xe = 15, so frame columns 5 to 14 land on
    // canvas columns 0 to 9.
    const int32_t fw = frame.GetWidth(), fh = frame.GetHeight();
    const int32_t xs = std::max(0, -x0), xe = std::min(fw, canvas.GetWidth() - x0);
    const int32_t ys = std::max(0, -y0), ye = std::min(fh, canvas.GetHeight() - y0);
    // A frame wholly off the canvas changes nothing, not even the alpha's full flag.
    if (xs >= xe || ys >= ye)
        return;
    TQXBitmap* source = &frame;
    std::unique_ptr<TQXBitmap> converted;
    // Blending reads 3 bytes per pixel, so any other format is first converted into a temporary
    // 24-bit copy; the weights still come from the original frame's alpha.
    if (frame.GetPixelFormat() != qx24RGB) {
        converted = std::make_unique<TQXBitmap>(fw, fh, qx24RGB);
        converted->CopyAndConvertFormat(frame);
        source = converted.get();
    }
    TQXBitmap* alpha = frame.HasAlphaChannel() ? frame.AlphaChannel() : nullptr;
    TQXBitmap* canvasAlpha = canvas.GetAlphaChannel();
    for (int32_t y = ys; y < ye; ++y) {
        const uint8_t* s = source->GetScanline(y) + 3 * xs;
        uint8_t* d = canvas.GetScanline(y0 + y) + 3 * (x0 + xs);
        uint8_t* da = canvasAlpha->GetScanline(y0 + y) + (x0 + xs);
        const uint8_t* a = alpha != nullptr ? alpha->GetScanline(y) + xs : nullptr;
        for (int32_t x = xs; x < xe; ++x, s += 3, d += 3, ++da) {
            // Without an alpha channel every pixel weighs 255, which is a plain copy.
            const uint32_t w = a != nullptr ? *a++ : 255;
            if (w == 255) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            } else if (w != 0) {
                // Rounded weighted average. Example: w = 128, source 255, canvas 0 gives (255*128
                // + 0 + 127) / 255 = 128.
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t((s[c] * w + d[c] * (255 - w) + 127) / 255);
            }
            // Canvas alpha only grows here, so a pixel once opaque stays opaque until a disposal
            // fill clears it.
            if (w > *da)
                *da = uint8_t(w);
        }
    }
    // Marks the canvas alpha as not wholly opaque, since areas drawn over may still be below 255.
    canvasAlpha->SetFull(false);
}

namespace {

// A rectangle of the canvas, right and bottom exclusive.
struct TCanvasRect {
    // 64-bit coordinates let x + width be formed for any 32-bit frame position without overflow.
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Empty() const { return X1 <= X0 || Y1 <= Y0; }
    // Example: {2, 3, 6, 5} has area 4 * 2 = 8; an inverted rectangle has area 0.
    int64_t Area() const { return Empty() ? 0 : (X1 - X0) * (Y1 - Y0); }
    // Intersection, which may come out inverted and so Empty. Example: {0,0,10,10} meet
    // {5,5,20,20} is {5,5,10,10}.
    TCanvasRect Meet(const TCanvasRect& o) const
    {
        return {std::max(X0, o.X0), std::max(Y0, o.Y0), std::min(X1, o.X1), std::min(Y1, o.Y1)};
    }
    // Bounding box of both, ignoring an empty side, so joining onto a default rectangle yields the
    // other one unchanged.
    TCanvasRect Join(const TCanvasRect& o) const
    {
        if (Empty()) return o;
        if (o.Empty()) return *this;
        return {std::min(X0, o.X0), std::min(Y0, o.Y0), std::max(X1, o.X1), std::max(Y1, o.Y1)};
    }
    // An empty rectangle counts as covered by any rectangle.
    bool Covers(const TCanvasRect& o) const
    {
        return o.Empty() || (X0 <= o.X0 && Y0 <= o.Y0 && X1 >= o.X1 && Y1 >= o.Y1);
    }
};

}  // namespace

// Returns the frame count the reader reports and leaves in FBitmap the wanted frame
// (GIFImageIndex) composed over the frames before it, or, for a lone frame that needs no canvas,
// the frame itself. Frames after the wanted one are not read. The canvas, the disposal state and
// the touched rectangle carry from frame to frame, so the frames are read in order from 0.
int32_t TVantrelIO::ComposeGIF(plat::TStream& stream, TQXProgressRec& progress) {
    const int32_t wanted = FParams->GIFImageIndex;
    TQXBitmap canvas;
    // The canvas lives in memory (qxMemory) whatever FBitmap's location is; handOver then decides
    // how its pixels reach FBitmap.
    canvas.SetLocation(qxMemory);
    // The previous frame's disposal method and its rectangle in screen coordinates, applied when
    // the next frame is composed.
    uint8_t previousDisposal = 0;
    int32_t prevX = 0, prevY = 0, prevW = 0, prevH = 0;
    // Frames before the wanted one report nothing; they only share the flag.
    TQXProgressRec quiet;
    // quiet shares the caller's aborting flag, so an abort raised on either record stops the walk.
    quiet.Aborting = progress.Aborting;
    // Chosen once: with wanted above 0 every frame read reports to quiet, and the caller then sees
    // progress only through DoProgress below.
    TQXProgressRec& frameProgress = wanted > 0 ? quiet : progress;
    // The file is walked once for its frames, and each frame read once, in order.
    TGIFFrameReader reader(stream, *FParams, quiet);

    // Only the frame handed back is copied out of the canvas and converted; the frames before it
    // touch the canvas only where they lie, so a large screen costs its size once, not per frame.
    auto handOver = [this](TQXBitmap& composed, TQXPixelFormat format) {
        // TransferTo is used when neither bitmap's location is qxTBitmap, Assign otherwise.
        if (FBitmap->Location() != qxTBitmap && composed.Location() != qxTBitmap)
            composed.TransferTo(*FBitmap);
        else
            FBitmap->Assign(&composed);
        // The canvas is 24-bit; the result goes back to the frame's own format unless that was
        // 24-bit or unknown (qxNull).
        if (format != qx24RGB && format != qxNull)
            FBitmap->SetPixelFormat(format);
    };
    // Outside this rectangle the canvas is as it was made: the background colour with alpha 0.
    // Disposal to the background fills only within it, so clearing a frame that left nothing
    // behind costs nothing.
    TCanvasRect touched;
    // Canvas work that no frame's data pays for (disposal and blank rows filled, the canvas
    // enlarged) is held to a few canvases of the largest size beside the rows the frames decode.
    int64_t blankWork = 0, dataWork = 0;
    // Example: before any frame data, fills and enlargements may total four times
    // CodecPixelLimit() pixels, and every drawn frame's pixel count raises that allowance by as
    // much.
    auto blankWorkFits = [&] { return blankWork <= dataWork + 4 * CodecPixelLimit(); };
    // Fills a rectangle of the canvas, colour and alpha, that no frame data pay for: false, and
    // nothing filled, once that work passes its budget.
    auto fillBlank = [&](const TCanvasRect& r, double color, double alpha) {
        // The area is counted before the check, so a fill that would pass the budget is refused
        // whole and never done in part.
        blankWork += r.Area();
        if (!blankWorkFits())
            return false;
        // Rectangles are right and bottom exclusive while FillRect takes inclusive corners: {2, 3,
        // 6, 5} fills columns 2 to 5 and rows 3 to 4.
        const int32_t x0 = int32_t(r.X0), y0 = int32_t(r.Y0), x1 = int32_t(r.X1 - 1), y1 = int32_t(r.Y1 - 1);
        canvas.FillRect(x0, y0, x1, y1, color);
        canvas.GetAlphaChannel()->FillRect(x0, y0, x1, y1, alpha);
        return true;
    };
    int32_t count = 0;
    TQXPixelFormat composedFormat = qxNull;  // the reader's format of the frame the canvas shows
    // The walk ends at the wanted frame, at the last frame or on abort; count is refreshed by
    // every ReadFrame call.
    for (int32_t i = 0;; ++i) {
        if (Aborting())
            break;
        auto frame = std::make_unique<TQXBitmap>();
        FParams->SetImageIndex(i);
        std::unique_ptr<TQXMask> mask;
        // Frames drawn onto a canvas are read only as far as their data go.
        const bool crop = reader.FrameCount() > 1;
        count = reader.ReadFrame(i, *frame, *FParams, frameProgress, mask, false, crop);
        const TQXPixelFormat format = frame->GetPixelFormat();
        EnsureDefaultDpi();
        // The frame's size as the file gives it (a cropped bitmap holds its top rows only).
        const int32_t fw = frame->IsEmpty() ? frame->GetWidth() : FParams->Width;
        const int32_t fh = frame->IsEmpty() ? frame->GetHeight() : FParams->Height;
        // w and h cover both the logical screen and this frame, so a frame larger than the screen
        // enlarges the canvas.
        const int32_t w = std::max(FParams->GIFWinWidth, fw);
        const int32_t h = std::max(FParams->GIFWinHeight, fh);
        // The reader's mask becomes the frame's alpha before drawing, so masked pixels blend with
        // weight 0.
        if (mask) {
            frame->GetAlphaChannel()->CopyFromMask(mask.get());
            mask.reset();
        }
        // Example: count 5 and wanted 2 stops after frame 2; a wanted index of -1 never matches,
        // so the walk runs to the last frame. With count 0 the first pass is already the last.
        const bool last = i + 1 >= count || i == wanted;
        // A lone frame that leaves part of the screen uncovered is shown on the screen as well,
        // the rest background (transparent), as other readers show it.
        const bool partial = FParams->GIFXPos > 0 || FParams->GIFYPos > 0 ||
                             fw < FParams->GIFWinWidth || fh < FParams->GIFWinHeight;
        bool composed = false;
        // A canvas is used for every frame of a multi-frame file and for a lone frame that does
        // not fill the screen; a lone full frame goes straight to FBitmap below.
        if ((count > 1 || (partial && !frame->IsEmpty())) && !Aborting()) {
            // The colour is the file's background; transparency of untouched areas comes from
            // alpha 0, not from this colour.
            const double background = RGBToColor(FParams->GIFBackground);
            // The canvas (colour and alpha) and the frame being drawn are held at once, and the
            // frame handed back is converted from the canvas.
            const int64_t cw = std::max(w, canvas.GetWidth()), ch = std::max(h, canvas.GetHeight());
            // Memory estimate: the 24-bit canvas, its 8-bit alpha and, when the result must be
            // converted out of 24-bit, a copy in that format; the frame counts at 32 bits per
            // pixel. A format at or past kPixelFormatCount adds no copy.
            const int64_t canvasBytes =
                CodecBitmapBytes(cw, ch, 24) + CodecBitmapBytes(cw, ch, 8) +
                (format != qx24RGB && format < kPixelFormatCount ? CodecBitmapBytes(cw, ch, PixelFormatBitCount[format])
                                                                 : 0);
            const int64_t frameBytes = CodecBitmapBytes(frame->GetWidth(), frame->GetHeight(), 32);
            // Over the budget the load aborts before the canvas is touched, so the previous
            // composition stays intact.
            if (!CodecBytesFit(canvasBytes + frameBytes)) {
                SetAborting(true);
                break;
            }
            if (canvas.GetWidth() == 0) {
                // The screen size comes from the file: a canvas beyond the codecs' pixel limit, or
                // one that cannot be had, ends the load.
                if (!CodecImageFits(w, h) || !canvas.Allocate(w, h, qx24RGB)) {
                    SetAborting(true);
                    break;
                }
                // A new canvas is background colour with alpha 0 everywhere, so nothing counts as
                // touched yet.
                canvas.Fill(background);
                canvas.GetAlphaChannel()->Fill(0);
                touched = {};
            } else if (canvas.GetPixelFormat() != qx24RGB) {
                // A canvas that left 24-bit is brought back to it, as ComposeFrame reads and
                // writes 3 bytes per pixel.
                canvas.SetPixelFormat(qx24RGB);
            }
            if (canvas.GetWidth() < w || canvas.GetHeight() < h) {
                // A wide frame on a tall screen (or the reverse) grows both sides: the product
                // must pass the limit too.
                const int32_t nw = std::max(w, canvas.GetWidth()), nh = std::max(h, canvas.GetHeight());
                // Enlarging counts the whole new area as blank work. Example: a 100 by 50 canvas
                // on a 100-wide screen meeting a 50 by 200 frame becomes 100 by 200 and counts
                // 20000 pixels.
                blankWork += int64_t(nw) * nh;
                if (!CodecImageFits(nw, nh) || !blankWorkFits()) {
                    SetAborting(true);
                    break;
                }
                // The size is checked again after the resize; a canvas still too small ends the
                // load.
                canvas.ResizeCanvas(nw, nh, background, 255, 0, 0);
                if (canvas.GetWidth() < w || canvas.GetHeight() < h) {
                    SetAborting(true);
                    break;
                }
                // The new area is opaque background.
                touched = {0, 0, canvas.GetWidth(), canvas.GetHeight()};
            }
            // whole clips every rectangle below to the canvas.
            const TCanvasRect whole{0, 0, canvas.GetWidth(), canvas.GetHeight()};
            // Disposal of the previous frame, once the canvas is known to hold this one: a load
            // that stops above keeps the previous composition as it was.
            if (previousDisposal == 2 && prevW > 0 && prevH > 0) {
                const TCanvasRect previous{prevX, prevY, int64_t(prevX) + prevW, int64_t(prevY) + prevH};
                const TCanvasRect clear = previous.Meet(touched);
                if (!clear.Empty() && !fillBlank(clear, background, 0)) {
                    SetAborting(true);
                    break;
                }
                // When the previous frame's area covered everything touched, the whole canvas is
                // back to its made state and touched is reset.
                if (previous.Covers(touched))
                    touched = {};
            }
            // The offsets are read after disposal, while the params still hold this frame's
            // position.
            const int32_t x = FParams->GIFXPos, y = FParams->GIFYPos;
            if (!frame->IsEmpty()) {
                // Decoded frame pixels are the work that pays for blank fills.
                dataWork += int64_t(frame->GetWidth()) * frame->GetHeight();
                ComposeFrame(canvas, *frame, x, y);
                // touched grows by the frame's clipped rectangle, so a frame hanging off the
                // canvas counts only its visible part.
                touched = touched.Join(TCanvasRect{x, y, int64_t(x) + frame->GetWidth(),
                                                   int64_t(y) + frame->GetHeight()}.Meet(whole));
                // The rows the data did not reach are index 0: opaque, they cover the canvas.
                const int32_t rows = frame->GetHeight();
                // Rows the data never reached are filled opaque with the reader's tail colour
                // unless the reader reports that tail transparent. Example: fh 100 with 60 decoded
                // rows fills canvas rows y+60 to y+99.
                if (rows < fh && !reader.TailTransparent()) {
                    const TCanvasRect tail =
                        TCanvasRect{x, int64_t(y) + rows, int64_t(x) + fw, int64_t(y) + fh}.Meet(whole);
                    if (!tail.Empty()) {
                        if (!fillBlank(tail, RGBToColor(reader.TailColor()), 255)) {
                            SetAborting(true);
                            break;
                        }
                        touched = touched.Join(tail);
                    }
                }
            }
            // The previous frame is remembered at its full file size, not at its cropped row
            // count.
            prevX = x;
            prevY = y;
            prevW = fw;
            prevH = fh;
            // The frame is freed once drawn, so only the canvas stays in memory for the next read.
            frame.reset();
            composed = true;
            composedFormat = format;
            // This frame's disposal is kept for the next pass, and the params' action and position
            // are reset before the next ReadFrame.
            previousDisposal = FParams->GIFAction;
            FParams->GIFAction = 2;
            FParams->GIFXPos = 0;
            FParams->GIFYPos = 0;
        }
        // An abort raised during this frame's read or composition ends the walk before anything is
        // handed over.
        if (Aborting())
            break;
        // FBitmap changes only at the last frame read: it gets the canvas when this frame was
        // composed, else the frame bitmap as read.
        if (count > 0 && last) {
            if (composed)
                handOver(canvas, format);
            else
                FBitmap->Assign(frame.get());
        }
        // Progress is the share of frames before this one: frame 2 of 5 reports 40.
        if (OnProgress && count > 0)
            DoProgress(this, int32_t(int64_t(i) * 100 / count));
        if (last)
            break;
    }
    // A load that stopped part way shows the frames composed so far, as it always has.
    if (Aborting() && composedFormat != qxNull && !canvas.IsEmpty())
        handOver(canvas, composedFormat);
    // The caller's index is put back, since the loop set it per frame.
    FParams->SetImageIndex(wanted);
    return count;
}

// Runs after composition: the DPI aspect is adjusted when FAutoAdjustDPI is set, and
// FOwnBackground becomes the transparent colour when the file flags one, else the background
// colour.
void TVantrelIO::FinishGIF() {
    if (FAutoAdjustDPI)
        AdjustDpiAspect();
    FOwnBackground = RGBToColor(FParams->GIFTranspFlag ? FParams->GIFTranspColor : FParams->GIFBackground);
}

// File and stream loads compose the same way and return the frame count, or -1 when HandOff took
// the call.
int32_t TVantrelIO::LoadFromFileGIF(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { LoadFromFileGIF(fileName); }))
        return -1;
    return RunFileLoad(fileName, qxftGIF, [this](plat::TStream& s, TQXProgressRec& p) {
        const int32_t count = ComposeGIF(s, p);
        FinishGIF();
        return count;
    }, false);
}

int32_t TVantrelIO::LoadFromStreamGIF(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { LoadFromStreamGIF(*target); }))
        return -1;
    return RunStreamLoad(stream, qxftGIF, [this](plat::TStream& s, TQXProgressRec& p) {
        const int32_t count = ComposeGIF(s, p);
        FinishGIF();
        return count;
    });
}

void TVantrelIO::SaveToFileGIF(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { SaveToFileGIF(fileName); }))
        return;
    RunFileSave(fileName, qxftGIF, [this](plat::TStream& s, TQXProgressRec& p) {
        WriteGIFStream(s, *FBitmap, *FParams, p);
    });
}

void TVantrelIO::SaveToStreamGIF(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { SaveToStreamGIF(*target); }))
        return;
    // No stream header is written for GIF, unlike the TIFF, JPEG and PCX stream saves.
    RunStreamSave(stream, qxftGIF, [this](plat::TStream& s, TQXProgressRec& p) {
        WriteGIFStream(s, *FBitmap, *FParams, p);
    });
}

// ---- JPEG --------------------------------------------------------------------------------------

namespace {

// One set of reader options for every JPEG read here; ReadParams passes preview true for its
// header-only read.
void ReadJPEG(plat::TStream& s, TQXBitmap& bitmap, TQXIOParams& params, TQXProgressRec& p, bool preview) {
    ReadJPEGStream(s, nullptr, bitmap, params, p, preview, false, true, false, true, true, -1,
                   params.NativePixelFormat);
}

// Big-endian: 0x012C0000 gives the bytes 01 2C 00 00.
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The Photoshop resolution record (resource 0x03ED) of an APP13 payload: fixed-point 16.16
// resolutions with unit 1 (inch) and display unit 1. Every offset is checked against the payload.
void WriteResolutionRecord(uint8_t* data, int64_t length, int32_t dpiX, int32_t dpiY) {
    static const uint8_t kTag[6] = {'8', 'B', 'I', 'M', 3, 237};
    // Scans byte by byte for the resource tag; only the first match is rewritten.
    for (int64_t i = 0; i + 6 <= length; ++i) {
        if (std::memcmp(data + i, kTag, 6) != 0)
            continue;
        int64_t j = i + 6;
        if (j + 2 > length)
            return;
        // Skips a 16-bit big-endian count and that many bytes after it; a count running past the
        // payload ends the search with nothing written.
        j += 2 + (int64_t(data[j]) << 8 | data[j + 1]);
        if (j + 4 > length)
            return;
        const uint32_t size = uint32_t(data[j]) << 24 | uint32_t(data[j + 1]) << 16 | uint32_t(data[j + 2]) << 8 |
                              data[j + 3];
        j += 4;
        // The record must hold at least 16 bytes and fit in the payload, else nothing is written.
        if (size < 16 || j + 16 > length)
            return;
        uint8_t* r = data + j;
        // 16.16 fixed point: 300 dpi is written as 300 * 65536 = 0x012C0000.
        PutBE32(r, uint32_t(int64_t(dpiX) * 65536));
        // Two 16-bit fields, both 1, follow each resolution.
        r[4] = 0, r[5] = 1, r[6] = 0, r[7] = 1;
        PutBE32(r + 8, uint32_t(int64_t(dpiY) * 65536));
        r[12] = 0, r[13] = 1, r[14] = 0, r[15] = 1;
        return;
    }
}

}  // namespace

// Brings FParams->JPEGMarkers in line with the params before a JPEG save, in four passes: the
// resolution inside an existing APP13, the IPTC APP13, the EXIF APP1 and the XMP APP1. A later
// pass may replace a block an earlier one wrote, so the order decides the result; both JPEG saves
// call this just before WriteJPEGStream.
void TVantrelIO::UpdateJPEGMarkers() {
    TQXMarkerList& markers = FParams->JPEGMarkers;
    // 237 and 225 are the JPEG APP13 and APP1 marker codes (0xED and 0xE1).
    constexpr uint8_t kAPP13 = 237, kAPP1 = 225;
    const int32_t app13 = markers.IndexOfMarker(kAPP13);
    if (app13 >= 0)
        WriteResolutionRecord(markers.GetMarkerData(app13), markers.GetMarkerLength(app13), FParams->DpiX,
                              FParams->DpiY);

    TQXIPTCInfoList& iptc = FParams->IPTCInfo;
    // The IPTC block is rebuilt when the user changed it, or when there are entries but no markers
    // at all; an empty rebuilt block deletes the APP13 instead.
    if (iptc.UserChanged() || (iptc.GetCount() > 0 && markers.GetCount() == 0)) {
        std::unique_ptr<uint8_t[]> block;
        int64_t size = 0;
        iptc.SaveToBuffer(block, size, true);
        // Only the first APP13 is replaced or deleted.
        const int32_t index = markers.IndexOfMarker(kAPP13);
        if (size > 0) {
            if (index >= 0)
                markers.SetMarker(index, kAPP13, block.get(), size);
            else
                markers.AddMarker(kAPP13, block.get(), size);
        } else if (index >= 0) {
            markers.DeleteMarker(index);
        }
    }

    if (FParams->HasEXIFData) {
        std::unique_ptr<uint8_t[]> block;
        int64_t size = 0;
        SaveExifToBuffer(*FParams, block, size, true);
        // Only the first APP1 holding EXIF is removed, and the new block is appended at the end of
        // the list rather than put in its place.
        for (int32_t i = 0; i < markers.GetCount(); ++i) {
            if (markers.GetMarkerType(i) == kAPP1 &&
                IsExifBlock(markers.GetMarkerData(i), markers.GetMarkerLength(i))) {
                markers.DeleteMarker(i);
                break;
            }
        }
        if (size > 0)
            markers.AddMarker(kAPP1, block.get(), size);
    }

    // Likewise only the first XMP APP1 goes, and a new one is appended only when XMPInfo is not
    // empty, so clearing XMPInfo removes the packet.
    for (int32_t i = 0; i < markers.GetCount(); ++i) {
        int64_t packetLength = 0;
        if (markers.GetMarkerType(i) == kAPP1 &&
            FindXMPPacket(markers.GetMarkerData(i), markers.GetMarkerLength(i), packetLength) != nullptr) {
            markers.DeleteMarker(i);
            break;
        }
    }
    if (!FParams->XMPInfo.empty()) {
        const plat::ByteString payload = BuildXMPAPP1(FParams->XMPInfo);
        markers.AddMarker(kAPP1, payload.data(), int64_t(payload.size()));
    }
}

void TVantrelIO::LoadFromFileJPEG(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { LoadFromFileJPEG(fileName); }))
        return;
    RunFileLoad(fileName, qxftJPEG, [this](plat::TStream& s, TQXProgressRec& p) {
        ReadJPEG(s, *FBitmap, *FParams, p, false);
        return 0;
    }, true);
}

void TVantrelIO::LoadFromStreamJPEG(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { LoadFromStreamJPEG(*target); }))
        return;
    RunStreamLoad(stream, qxftJPEG, [this](plat::TStream& s, TQXProgressRec& p) {
        // A JFIF-tagged header is honoured whether or not FStreamHeaders is set; without one the
        // JPEG's own length is measured from the start, so dataEnd lies just past the image either
        // way.
        const int64_t start = s.Position();
        uint8_t header[kQXStreamHeaderSize];
        int64_t dataEnd;
        if (ReadStreamHeader(s, header) && std::memcmp(header, "JFIF", 4) == 0) {
            dataEnd = s.Position() + HeaderDataLength(s, header);
        } else {
            s.SetPosition(start);
            dataEnd = start + GetJPEGStreamLength(s);
        }
        ReadJPEG(s, *FBitmap, *FParams, p, false);
        // Positioning after the read lets a following item in the same stream be read next.
        s.SetPosition(dataEnd);
        return 0;
    });
}

void TVantrelIO::SaveToFileJPEG(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { SaveToFileJPEG(fileName); }))
        return;
    RunFileSave(fileName, qxftJPEG, [this](plat::TStream& s, TQXProgressRec& p) {
        UpdateJPEGMarkers();
        WriteJPEGStream(s, *FBitmap, *FParams, p);
    });
}

void TVantrelIO::SaveToStreamJPEG(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { SaveToStreamJPEG(*target); }))
        return;
    RunStreamSave(stream, qxftJPEG, [this](plat::TStream& s, TQXProgressRec& p) {
        UpdateJPEGMarkers();
        const TSaveBody write = [this](plat::TStream& out, TQXProgressRec& rec) {
            WriteJPEGStream(out, *FBitmap, *FParams, rec);
        };
        if (FStreamHeaders)
            WriteWithHeader(s, "JFIF", p, false, write);
        else
            write(s, p);
    });
}

// ---- PCX and DCX -------------------------------------------------------------------------------

void TVantrelIO::LoadFromFilePCX(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { LoadFromFilePCX(fileName); }))
        return;
    RunFileLoad(fileName, qxftPCX, [this](plat::TStream& s, TQXProgressRec& p) {
        // PCX reads take a byte count, here everything from the current position to the end.
        ReadPCXStream(s, *FBitmap, *FParams, std::max<int64_t>(0, s.Size() - s.Position()), p, false);
        return 0;
    }, false);
}

void TVantrelIO::LoadFromStreamPCX(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { LoadFromStreamPCX(*target); }))
        return;
    RunStreamLoad(stream, qxftPCX, [this](plat::TStream& s, TQXProgressRec& p) {
        const int64_t start = s.Position();
        if (!FStreamHeaders) {
            ReadPCXStream(s, *FBitmap, *FParams, std::max<int64_t>(0, s.Size() - start), p, false);
            return 0;
        }
        uint8_t header[kQXStreamHeaderSize];
        // Any tag starting with PCX passes; only PCX2 followed by a zero byte has a length field.
        if (!ReadStreamHeader(s, header) || std::memcmp(header, "PCX", 3) != 0) {
            p.SetAborting();
            return 0;
        }
        if (std::memcmp(header, "PCX2\0", 5) == 0) {
            const int64_t length = HeaderDataLength(s, header);
            const int64_t dataEnd = s.Position() + length;
            ReadPCXStream(s, *FBitmap, *FParams, length, p, false);
            s.SetPosition(dataEnd);
        } else {
            // The older 4-byte header has no length: the image runs to the end.
            s.SetPosition(start + 4);
            // Part of the 12 bytes already read is image data, so the stream goes back to just
            // after the 4-byte tag.
            ReadPCXStream(s, *FBitmap, *FParams, std::max<int64_t>(0, s.Size() - s.Position()), p, false);
        }
        return 0;
    });
}

void TVantrelIO::SaveToFilePCX(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { SaveToFilePCX(fileName); }))
        return;
    RunFileSave(fileName, qxftPCX, [this](plat::TStream& s, TQXProgressRec& p) {
        WritePCXStream(s, *FBitmap, *FParams, p);
    });
}

void TVantrelIO::SaveToStreamPCX(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { SaveToStreamPCX(*target); }))
        return;
    RunStreamSave(stream, qxftPCX, [this](plat::TStream& s, TQXProgressRec& p) {
        const TSaveBody write = [this](plat::TStream& out, TQXProgressRec& rec) {
            WritePCXStream(out, *FBitmap, *FParams, rec);
        };
        // onlyWhenDone is true: an aborted PCX write leaves a zeroed header with no tag, which the
        // stream load above rejects.
        if (FStreamHeaders)
            WriteWithHeader(s, "PCX2", p, true, write);
        else
            write(s, p);
    });
}

void TVantrelIO::LoadFromFileDCX(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { LoadFromFileDCX(fileName); }))
        return;
    RunFileLoad(fileName, qxftDCX, [this](plat::TStream& s, TQXProgressRec& p) {
        // DCX has no stream header on either path.
        ReadDCXStream(s, *FBitmap, *FParams, p, false);
        return 0;
    }, false);
}

void TVantrelIO::LoadFromStreamDCX(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { LoadFromStreamDCX(*target); }))
        return;
    RunStreamLoad(stream, qxftDCX, [this](plat::TStream& s, TQXProgressRec& p) {
        ReadDCXStream(s, *FBitmap, *FParams, p, false);
        return 0;
    });
}

void TVantrelIO::SaveToFileDCX(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { SaveToFileDCX(fileName); }))
        return;
    RunFileSave(fileName, qxftDCX, [this](plat::TStream& s, TQXProgressRec& p) {
        WriteDCXStream(s, *FBitmap, *FParams, p);
    });
}

void TVantrelIO::SaveToStreamDCX(plat::TStream& stream) {
    plat::TStream* target = &stream;
    if (HandOff([this, target] { SaveToStreamDCX(*target); }))
        return;
    RunStreamSave(stream, qxftDCX, [this](plat::TStream& s, TQXProgressRec& p) {
        // The DCX writer starts from an empty stream at position 0, so anything the stream held
        // before, even ahead of the current position, is discarded.
        s.SetSize(0);
        s.SetPosition(0);
        WriteDCXStream(s, *FBitmap, *FParams, p);
    });
}

// ---- BMP, icons, PNG, TGA ----------------------------------------------------------------------

namespace {

// The alpha channel as a mask for the writers; null when there is none.
std::unique_ptr<TQXMask> AlphaAsMask(TQXBitmap& bitmap) {
    if (!bitmap.HasAlphaChannel())
        return nullptr;
    auto mask = std::make_unique<TQXMask>();
    bitmap.GetAlphaChannel()->CopyToMask(*mask);
    return mask;
}

}  // namespace

// The file and stream methods of a format around one codec call (READ or WRITE, a statement on
// stream s and progress record p).
#define QX_LOAD_PAIR(NAME, ID, READ)                                                          \
    void TVantrelIO::LoadFromFile##NAME(const plat::WideString& fileName) {                   \
        if (HandOff([this, fileName] { LoadFromFile##NAME(fileName); }))                      \
            return;                                                                           \
        RunFileLoad(fileName, ID, [&](plat::TStream& s, TQXProgressRec& p) {                  \
            READ;                                                                             \
            return 0;                                                                         \
        }, false);                                                                            \
    }                                                                                         \
    void TVantrelIO::LoadFromStream##NAME(plat::TStream& stream) {                            \
        plat::TStream* target = &stream;                                                      \
        if (HandOff([this, target] { LoadFromStream##NAME(*target); }))                       \
            return;                                                                           \
        RunStreamLoad(stream, ID, [&](plat::TStream& s, TQXProgressRec& p) {                  \
            READ;                                                                             \
            return 0;                                                                         \
        });                                                                                   \
    }

// Save counterpart of QX_LOAD_PAIR. The lambdas capture by reference, so WRITE may use this,
// FBitmap and FParams, and a plain return inside WRITE ends only the lambda.
#define QX_SAVE_PAIR(NAME, ID, WRITE)                                                         \
    void TVantrelIO::SaveToFile##NAME(const plat::WideString& fileName) {                     \
        if (HandOff([this, fileName] { SaveToFile##NAME(fileName); }))                        \
            return;                                                                           \
        RunFileSave(fileName, ID, [&](plat::TStream& s, TQXProgressRec& p) { WRITE; });       \
    }                                                                                         \
    void TVantrelIO::SaveToStream##NAME(plat::TStream& stream) {                              \
        plat::TStream* target = &stream;                                                      \
        if (HandOff([this, target] { SaveToStream##NAME(*target); }))                         \
            return;                                                                           \
        RunStreamSave(stream, ID, [&](plat::TStream& s, TQXProgressRec& p) { WRITE; });       \
    }

// BMP alpha is kept on load only when BMPWriteAlpha is set, since the last argument is its
// negation.
QX_LOAD_PAIR(BMP, qxftBMP, {
    std::unique_ptr<TQXMask> mask;
    ReadBMPStream(s, *FBitmap, 0, *FParams, p, false, false, mask, !FParams->BMPWriteAlpha);
    ApplyMask(mask);
})
QX_SAVE_PAIR(BMP, qxftBMP, WriteBMPStream(s, *FBitmap, *FParams, p, FParams->BMPWriteAlpha))

QX_LOAD_PAIR(ICO, qxftICO, {
    std::unique_ptr<TQXMask> mask;
    ReadICOStream(s, *FBitmap, *FParams, false, p, mask, false);
    ApplyMask(mask);
})
QX_LOAD_PAIR(CUR, qxftCUR, {
    std::unique_ptr<TQXMask> mask;
    ReadCURStream(s, *FBitmap, *FParams, false, p, mask, false);
    ApplyMask(mask);
})
QX_SAVE_PAIR(ICO, qxftICO, {
    // The size list ends before the first entry without height.
    size_t count = 0;
    while (count < FParams->ICOSizes.size() && FParams->ICOSizes[count].Height > 0)
        ++count;
    // An icon file without a single image is no icon file.
    if (count == 0) {
        // The save ends here with the aborting flag set and nothing handed to the codec.
        p.SetAborting();
        return;
    }
    WriteICOStream(s, *FBitmap, *FParams, std::span<const int32_t>(FParams->ICOBitCount.data(), count),
                   std::span<const TQXICOSize>(FParams->ICOSizes.data(), count), p);
})

QX_LOAD_PAIR(PNG, qxftPNG, {
    FParams->PNGBackground = ColorToRGB(FOwnBackground);
    ReadPNGStream(s, *FBitmap, *FParams, p, false);
    FOwnBackground = RGBToColor(FParams->PNGBackground);
})
QX_SAVE_PAIR(PNG, qxftPNG, {
    std::unique_ptr<TQXMask> mask = AlphaAsMask(*FBitmap);
    WritePNGStream(s, *FBitmap, *FParams, p, mask.get());
})

QX_LOAD_PAIR(TGA, qxftTGA, {
    std::unique_ptr<TQXMask> mask;
    ReadTGAStream(s, *FBitmap, *FParams, p, false, mask, false);
    ApplyMask(mask);
})
QX_SAVE_PAIR(TGA, qxftTGA, {
    std::unique_ptr<TQXMask> mask = AlphaAsMask(*FBitmap);
    WriteTGAStream(s, *FBitmap, *FParams, mask.get(), p);
})

QX_SAVE_PAIR(PDF, qxftPDF, WritePDFStream(s, *FBitmap, *FParams, p))
QX_SAVE_PAIR(PS, qxftPS, WritePSStream(s, *FBitmap, *FParams, p))

QX_LOAD_PAIR(PXM, qxftPXM, ReadPXMStream(s, *FBitmap, *FParams, false, p))
QX_SAVE_PAIR(PXM, qxftPXM, WritePXMStream(s, *FBitmap, *FParams, p))
QX_LOAD_PAIR(WBMP, qxftWBMP, ReadWBMPStream(s, *FBitmap, *FParams, false, p))
QX_SAVE_PAIR(WBMP, qxftWBMP, WriteWBMPStream(s, *FBitmap, *FParams, p))
QX_LOAD_PAIR(JP2, qxftJP2, ReadJPEG2000Stream(s, *FBitmap, *FParams, p, false))
QX_SAVE_PAIR(JP2, qxftJP2, WriteJPEG2000Stream(s, *FBitmap, *FParams, p, 0))
QX_LOAD_PAIR(J2K, qxftJ2K, ReadJPEG2000Stream(s, *FBitmap, *FParams, p, false))
QX_SAVE_PAIR(J2K, qxftJ2K, WriteJPEG2000Stream(s, *FBitmap, *FParams, p, 1))
// Text samples into a format that cannot hold them raise "Format unsupported" inside the
// reader: here that is a failed load, never an exception out of the component.
QX_LOAD_PAIR(RawBitmap, qxftRawBitmap, {
    try {
        ReadRawBitmapStream(s, *FBitmap, *FParams, p);
    } catch (const plat::Exception&) {
        p.SetAborting();
    }
})
QX_LOAD_PAIR(HDP, qxftHDP, ReadHDPStream(s, *FBitmap, *FParams, p, false))
QX_LOAD_PAIR(DICOM, qxftDICOM, ReadDICOMStream(s, *FParams, FBitmap, false, p))
QX_SAVE_PAIR(HDP, qxftHDP, WriteHDPStream(s, *FBitmap, *FParams, p))

// ---- Photoshop ---------------------------------------------------------------------------------

namespace {

// Frees the layers a PSD read appended.
struct TPSDLayerOwner {
    // Owns each layer pointer the reader appends; layers reach a view by Assign, so these
    // originals are freed when the read ends.
    TPSDLayerList List;
    ~TPSDLayerOwner()
    {
        for (TQXLayer* l : List) delete l;
    }
};

// A PSD read. With PSDLoadLayers the file's layers go into an attached single-image view
// (replacing its layers with PSDReplaceLayers); without such a view a file of exactly one layer
// lends that layer's transparency to the picture, at the layer's position.
void ReadPSDForComponent(plat::TStream& s, TQXBitmap* bitmap, TQXIOParams& params, TQXView* attached,
                         TQXProgressRec& p)
{
    // Without PSDLoadLayers no layer list is passed and only the picture is read.
    if (!params.PSDLoadLayers) {
        ReadPSDStream(s, bitmap, params, nullptr, false, p);
        return;
    }
    TPSDLayerOwner layers;
    // Only a TVantrelView counts as the attached view; any other kind is treated as none.
    auto* view = dynamic_cast<TVantrelView*>(attached);
    // Without a view the picture is the merged image; a file of one layer still yields it.
    ReadPSDStream(s, bitmap, params, &layers.List, view != nullptr, p);
    // An aborted read or a file without layers leaves the view and the picture as the reader left
    // them.
    if (p.IsAborting() || layers.List.empty()) return;
    if (view != nullptr) {
        const bool replace = params.PSDReplaceLayers;
        // With replace, the view's layers are cleared and the first file layer goes into the
        // current layer instead of a new one.
        if (replace) view->ClearLayers();
        bool firstIntoCurrent = replace;
        TQXLayer* first = layers.List.front();
        // Example: a first layer at (10, 5) gets a transparent base layer of params.Width by
        // params.Height under it and is then added as a new layer above it.
        if (first->PosX != 0 || first->PosY != 0) {
            // The file's first layer does not cover the origin: a transparent layer of the
            // image's size goes under it.
            TQXLayer* base = firstIntoCurrent ? view->GetLayer(view->CurrentLayerIndex())
                                              : view->GetLayer(view->AddLayer());
            firstIntoCurrent = false;
            // The base is sized only when the reader gave a positive size and allocation succeeds;
            // its alpha is then zeroed row by row and its full flag recomputed.
            if (base->Bitmap && params.Width > 0 && params.Height > 0 &&
                base->Bitmap->Allocate(params.Width, params.Height, qx24RGB)) {
                TQXBitmap* alpha = base->Bitmap->GetAlphaChannel();
                for (int32_t y = 0; alpha && y < alpha->GetHeight(); ++y)
                    std::memset(alpha->GetScanline(y), 0, static_cast<size_t>(alpha->GetWidth()));
                if (alpha) alpha->RecomputeFull();
            }
        }
        // Each file layer lands in its own view layer in file order; only the first may reuse the
        // current layer.
        for (TQXLayer* layer : layers.List) {
            TQXLayer* target =
                firstIntoCurrent ? view->GetLayer(view->CurrentLayerIndex()) : view->GetLayer(view->AddLayer());
            firstIntoCurrent = false;
            // Assign brings the file layer's content while the target keeps its own lock state.
            const bool locked = target->Locked;
            target->Assign(*layer);
            target->Locked = locked;
        }
        // SyncLayers runs once, after every layer is in.
        view->SyncLayers();
        return;
    }
    // Without a view only a single-layer file is used, and only when no EXIF thumbnail was asked
    // for and the picture has pixels.
    if (layers.List.size() == 1 && !params.LoadEXIFThumbnail && bitmap != nullptr && !bitmap->IsEmpty()) {
        TQXLayer& only = *layers.List.front();
        if (only.Bitmap && only.Bitmap->HasAlphaChannel()) {
            TQXBitmap* from = only.Bitmap->GetAlphaChannel();
            TQXBitmap* to = bitmap->GetAlphaChannel();
            for (int32_t y = 0; y < from->GetHeight(); ++y) {
                // The layer's alpha is copied at its offset and clipped to the picture. Example:
                // PosX = -3 drops the layer's first three columns.
                const int64_t ty = int64_t(y) + only.PosY;
                if (ty < 0 || ty >= to->GetHeight()) continue;
                const uint8_t* src = from->GetScanline(y);
                uint8_t* dst = to->GetScanline(static_cast<int32_t>(ty));
                for (int32_t x = 0; x < from->GetWidth(); ++x) {
                    const int64_t tx = int64_t(x) + only.PosX;
                    if (tx >= 0 && tx < to->GetWidth()) dst[tx] = src[x];
                }
            }
            // The full flag is recomputed because the alpha was rewritten in place.
            to->RecomputeFull();
        }
    }
}

// A PSD write: an attached single-image view's layers with their merged picture (in the pixel
// format of the view's first layer), else the picture alone.
void WritePSDForComponent(plat::TStream& s, TQXBitmap* bitmap, TQXIOParams& params, TQXView* attached,
                          TQXProgressRec& p)
{
    // Without a TVantrelView, or with one holding no layers, an empty layer list and the picture
    // alone are written.
    auto* view = dynamic_cast<TVantrelView*>(attached);
    TPSDLayerList layers;
    if (view == nullptr || view->GetLayerCount() == 0) {
        WritePSDStream(s, params, p, layers, bitmap);
        return;
    }
    TQXBitmap merged;
    // The merged picture is drawn from the view's layers, not taken from the bitmap argument.
    view->DrawLayersTo(merged);
    TQXBitmap* first = view->GetLayer(0)->Bitmap;
    if (first && first->GetPixelFormat() != qxNull && merged.GetPixelFormat() != first->GetPixelFormat())
        merged.SetPixelFormat(first->GetPixelFormat());
    // The list points at the view's own layers without owning them; nothing is freed here.
    for (int32_t i = 0; i < view->GetLayerCount(); ++i) layers.push_back(view->GetLayer(i));
    WritePSDStream(s, params, p, layers, &merged);
}

}  // namespace

// The attached view is looked up on each call; FBitmap is passed as a pointer because ReadParams
// calls the same reader with no bitmap.
QX_LOAD_PAIR(PSD, qxftPSD, ReadPSDForComponent(s, FBitmap, *FParams, AttachedVantrel(), p))
QX_SAVE_PAIR(PSD, qxftPSD, WritePSDForComponent(s, FBitmap, *FParams, AttachedVantrel(), p))

#undef QX_LOAD_PAIR
#undef QX_SAVE_PAIR

// Broken camera raw data or a failed allocation raise inside the reader: here that is a failed
// load, never an exception out of the component.
void TVantrelIO::LoadFromFileRAW(const plat::WideString& fileName) {
    if (HandOff([this, fileName] { LoadFromFileRAW(fileName); }))
        return;
    RunFileLoad(fileName, qxftRAW, [&](plat::TStream& s, TQXProgressRec& p) {
        ReadCameraRAWGuarded(s, *FBitmap, *FParams, p, false);
        return 0;
    }, false);
}

void TVantrelIO::LoadFromStreamRAW(plat::TStream& stream) {
    // An outside format may have taken the camera-raw extension over; it then reads the stream.
    const TQXFileFormatInfo* owner = FindFileFormatByExtension(u"RAW");
    const TQXFileType id = owner != nullptr ? owner->FileTypeId : qxftUnknown;
    if (id != qxftRAW) {
        if (id == qxftUnknown)
            LoadFromStream(stream);
        else
            LoadFromStreamFormat(stream, id);
        return;
    }
    plat::TStream* target = &stream;
    if (HandOff([this, target] { LoadFromStreamRAW(*target); }))
        return;
    RunStreamLoad(stream, qxftRAW, [&](plat::TStream& s, TQXProgressRec& p) {
        ReadCameraRAWGuarded(s, *FBitmap, *FParams, p, false);
        return 0;
    });
}

// The view formats load into a view's layers and objects. From a file without a view of the right
// kind a temporary vector view loads it and its flattened, rendered picture becomes the bitmap;
// from a stream nothing is loaded without such a view.
namespace {

// The picture of a vector-object file: white, fully transparent, as large as the objects reach.
// False, with nothing allocated, when that size is past what an image may have.
bool SizeForObjects(TVantrelVect& view) {
    // Example: objects reaching x 640 and y 480 give a 640 by 480 picture; an extent
    // CodecImageFits refuses allocates nothing.
    int64_t right = 0, bottom = 0;
    view.GetObjectsExtent(right, bottom);
    if (!CodecImageFits(right, bottom))
        return false;
    TQXBitmap* image = view.GetCurrentQXBitmap();
    if (image == nullptr)
        return false;
    const auto w = static_cast<int32_t>(right), h = static_cast<int32_t>(bottom);
    // An empty picture is allocated in 24-bit; an existing one keeps its format and is resized,
    // which must give exactly the asked size.
    if (image->IsEmpty() || image->GetPixelFormat() == qxNull) {
        if (!image->Allocate(w, h, qx24RGB))
            return false;
    } else {
        image->ResizeCanvas(w, h, 0, 0, 0, 0);
        if (image->GetWidth() != w || image->GetHeight() != h)
            return false;
    }
    // The fill value depends on the format: 65535 for 8- and 16-bit grey, 0xFFFFFF otherwise; an
    // 8-bit grey picture is then filled with 255.
    image->Fill(image->GetPixelFormat() == qx8g || image->GetPixelFormat() == qx16g ? 65535.0 : double(0xFFFFFF));
    if (image->GetPixelFormat() == qx8g)
        image->Fill(255);
    if (TQXBitmap* alpha = image->GetAlphaChannel()) {
        alpha->Fill(0);
        alpha->SetFull(false);
    }
    return true;
}

// View formats being loaded on this thread, and layer pictures being read. A layer's picture is
// read by content, so a layer stream may hold another layer stream as a layer's picture, and that
// one another, without end: a view-format load inside either is refused.
thread_local int gViewFormatDepth = 0;
// Both counters are per thread, so loads on other threads do not count toward the nesting check.
thread_local int gLayerPictureDepth = 0;

// Counts a view-format load for its lifetime. Example: an outer load raises the depth to 1 and is
// not nested; a view-format load started inside it raises it to 2, and Nested() is true. Any open
// TLayerPictureLoad also makes a load nested.
class TViewFormatLoad {
public:
    TViewFormatLoad() { ++gViewFormatDepth; }
    ~TViewFormatLoad() { --gViewFormatDepth; }
    TViewFormatLoad(const TViewFormatLoad&) = delete;
    TViewFormatLoad& operator=(const TViewFormatLoad&) = delete;
    bool Nested() const { return gViewFormatDepth > 1 || gLayerPictureDepth > 0; }
};

// Loads a file of type 25, 26 or 27 into a new vector view and leaves its picture there: objects
// rendered (antialiased) over the flattened layers. False when the file did not load.
bool RenderViewFile(TVantrelVect& view, const plat::WideString& fileName, TQXFileType fileType) {
    // The view is taken off its legacy bitmap before loading; any type other than the three view
    // formats returns false.
    view.SetLegacyBitmap(false);
    switch (fileType) {
    case qxftQXV:
        if (!view.LoadObjectsFromFile(fileName) || !SizeForObjects(view))
            return false;
        // QXV holds objects only, drawn on a picture sized to them by SizeForObjects.
        view.RenderObjectsToImage(true);
        // The white ground was transparent only for a view drawing the objects over it; the
        // rendered picture is opaque.
        if (TQXBitmap* image = view.GetCurrentQXBitmap())
            image->RemoveAlphaChannel(false, plat::clWhite);
        return true;
    case qxftLYR:
        if (!view.LoadLayersFromFile(fileName))
            return false;
        // LYR layers are merged into one picture; ALL merges its layers and then renders its
        // objects over the result.
        view.MergeLayers();
        return true;
    case qxftALL:
        if (!view.LoadLayersAndObjectsFromFile(fileName))
            return false;
        view.MergeLayers();
        view.RenderObjectsToImage(true);
        return true;
    default: return false;
    }
}

}  // namespace

// Active() is true while any TLayerPictureLoad is alive on this thread.
TLayerPictureLoad::TLayerPictureLoad() { ++gLayerPictureDepth; }
TLayerPictureLoad::~TLayerPictureLoad() { --gLayerPictureDepth; }
bool TLayerPictureLoad::Active() { return gLayerPictureDepth > 0; }

// Loads into the attached view when its kind fits the type (objects need a TVantrelVect, layers a
// TVantrelView), otherwise renders the file in a temporary vector view and assigns that picture to
// FBitmap. The nesting guard is taken before anything else, so a refused nested load sets FileType
// and fails at once.
void TVantrelIO::LoadFromFileLayersObjects(const plat::WideString& fileName, TQXFileType fileType) {
    if (HandOff([this, fileName, fileType] { LoadFromFileLayersObjects(fileName, fileType); }))
        return;
    const TViewFormatLoad guard;
    if (guard.Nested()) {
        FParams->FileType = fileType;
        FailWithFinish();
        return;
    }
    SetAborting(false);
    // The attached view is looked up once per load.
    TQXView* attached = AttachedVantrel();
    auto* vect = dynamic_cast<TVantrelVect*>(attached);
    auto* view = dynamic_cast<TVantrelView*>(attached);
    bool loaded = false;
    bool viaView = true;
    // File-open errors fail the load and still propagate; stream, zlib and memory errors only mark
    // it not loaded.
    try {
        if (fileType == qxftQXV && vect != nullptr)
            loaded = vect->LoadObjectsFromFile(fileName) && SizeForObjects(*vect);
        else if (fileType == qxftLYR && view != nullptr)
            loaded = view->LoadLayersFromFile(fileName);
        else if (fileType == qxftALL && vect != nullptr)
            loaded = vect->LoadLayersAndObjectsFromFile(fileName);
        else
            viaView = false;
        // The fallback runs only when MakeConsistentBitmap succeeds; the temporary view has no
        // owner.
        if (!viaView && MakeConsistentBitmap({})) {
            TVantrelVect temporary(nullptr);
            if (RenderViewFile(temporary, fileName, fileType)) {
                if (TQXBitmap* image = temporary.GetCurrentQXBitmap()) {
                    FBitmap->Assign(image);
                    // An empty assigned picture counts as a failed load.
                    loaded = !FBitmap->IsEmpty();
                }
            }
        }
    } catch (const plat::EFOpenError&) {
        FParams->FileType = fileType;
        FailWithFinish();
        throw;
    } catch (const plat::EStreamError&) {
        loaded = false;
    } catch (const EZLibError&) {
        loaded = false;
    } catch (const plat::EOutOfMemory&) {
        loaded = false;
    }
    // FileType is set on success and on failure alike.
    FParams->FileType = fileType;
    if (!loaded) {
        FailWithFinish();
        return;
    }
    // A view load refreshes the attached view; a picture load also records FileName before
    // UpdateAttached, and DoFinishWork follows only a successful load.
    if (viaView) {
        UpdateAttachedView();
    } else {
        FParams->FileName = fileName;
        UpdateAttached();
    }
    DoFinishWork();
}

// Unlike the file version there is no temporary-view fallback: without a fitting attached view
// loaded stays false and the load aborts. Failure sets the aborting flag rather than calling
// FailWithFinish, and success calls UpdateAttachedView without DoFinishWork.
void TVantrelIO::LoadFromStreamLayersObjects(plat::TStream& stream, TQXFileType fileType) {
    plat::TStream* target = &stream;
    if (HandOff([this, target, fileType] { LoadFromStreamLayersObjects(*target, fileType); }))
        return;
    const TViewFormatLoad guard;
    if (guard.Nested()) {
        FParams->FileType = fileType;
        SetAborting(true);
        return;
    }
    SetAborting(false);
    TQXView* attached = AttachedVantrel();
    auto* vect = dynamic_cast<TVantrelVect*>(attached);
    auto* view = dynamic_cast<TVantrelView*>(attached);
    bool loaded = false;
    try {
        if (fileType == qxftQXV && vect != nullptr)
            loaded = vect->LoadObjectsFromStream(stream) && SizeForObjects(*vect);
        else if (fileType == qxftLYR && view != nullptr)
            loaded = view->LoadLayersFromStream(stream);
        else if (fileType == qxftALL && vect != nullptr)
            loaded = vect->LoadLayersAndObjectsFromStream(stream);
    } catch (const plat::EStreamError&) {
        loaded = false;
    } catch (const EZLibError&) {
        loaded = false;
    } catch (const plat::EOutOfMemory&) {
        loaded = false;
    }
    FParams->FileType = fileType;
    if (!loaded) {
        SetAborting(true);
        return;
    }
    UpdateAttachedView();
}

// ---- Header-only reads -------------------------------------------------------------------------

void TVantrelIO::ReadParams(plat::TStream& stream, TQXFileType fileType) {
    // Reads into FParams only what the headers give, each reader getting its header-only flag. The
    // buffered reader is relative, so offsets count from the current position, and FBitmap is used
    // when there is one, else a scratch bitmap that dies here.
    TQXBufferedReadStream s(stream, BufferedReadRelative, 8192);
    SetAborting(false);
    TQXProgressRec p;
    // The record points at the component's own aborting flag, so a reader's abort shows as the
    // component's state; nothing here reports progress.
    p.Aborting = &FAborting;
    TQXBitmap scratch;
    TQXBitmap& bitmap = FBitmap != nullptr ? *FBitmap : scratch;
    std::unique_ptr<TQXMask> mask;
    int32_t count = 0;
    switch (fileType) {
    case qxftTIFF: ReadTIFFStream(bitmap, s, count, false, false, true, mask, true, p, *FParams); break;
    case qxftGIF: ReadGIFStream(s, bitmap, count, *FParams, p, true, mask, false); break;
    case qxftJPEG: ReadJPEG(s, bitmap, *FParams, p, true); break;
    // PCX is given the whole stream size as its byte count, not the size past the position.
    case qxftPCX: ReadPCXStream(s, bitmap, *FParams, s.Size(), p, true); break;
    case qxftBMP: ReadBMPStream(s, bitmap, 0, *FParams, p, true, false, mask, !FParams->BMPWriteAlpha); break;
    case qxftICO: ReadICOStream(s, bitmap, *FParams, true, p, mask, false); break;
    case qxftCUR: ReadCURStream(s, bitmap, *FParams, true, p, mask, false); break;
    case qxftPNG: ReadPNGStream(s, bitmap, *FParams, p, true); break;
    case qxftTGA: ReadTGAStream(s, bitmap, *FParams, p, true, mask, false); break;
    case qxftDCX: ReadDCXStream(s, bitmap, *FParams, p, true); break;
    // PSD reads params with no bitmap and no layer list.
    case qxftPSD: ReadPSDStream(s, nullptr, *FParams, nullptr, false, p); break;
    case qxftDICOM: ReadDICOMStream(s, *FParams, &bitmap, true, p); break;
    case qxftRAW: ReadCameraRAWGuarded(s, bitmap, *FParams, p, true); break;
    case qxftWMF:
    case qxftEMF:
        // Metafile reads signal a bad file with EInvalidGraphic, which becomes the aborting flag.
        try {
            ReadMetafileParams(s);
        } catch (const plat::EInvalidGraphic&) {
            p.SetAborting();
        }
        break;
    default: {
        // Other ids go to the registered format table: an outside format with a ReadProc reads the
        // header, an internal one without a case above aborts, and an id not found, or an outside
        // one without a ReadProc, leaves the flag clear.
        const TQXFileFormatInfo* info = FindFileFormatById(fileType);
        if (info != nullptr && !info->IsInternal && info->ReadProc != nullptr)
            info->ReadProc(s, bitmap, *FParams, p, true);
        else if (info != nullptr && info->IsInternal)
            p.SetAborting();  // no codec for it in the engine yet
        break;
    }
    }
}

}  // namespace imaging
