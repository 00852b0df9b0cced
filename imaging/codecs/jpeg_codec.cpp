// The JPEG reader and writer over libjpeg, and the byte-level scanners that find a JPEG start,
// measure a datastream and gather an ICC profile without the library.
#include "imaging/codecs/jpeg_internal.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qxmarkers.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/qxexif.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/jpeg_source.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>

namespace imaging {

namespace {

// Progressive files with more scans than this are refused: each scan is a pass over every
// coefficient, and a hostile file can carry thousands of tiny ones.
constexpr int kMaxScans = 1000;

TQXColorConversionProc ConversionHook()
{
    return ColorConversionHook != nullptr ? ColorConversionHook : &ConvertColorFormat;
}

// libjpeg's progress hook, run between passes and during long ones; ends runaway scan series.
void ScanLimitMonitor(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        cinfo->err->msg_code = -1;
        (*cinfo->err->error_exit)(cinfo);
    }
}

// Points a progress record at a flag of its own for the length of a call when the caller gave
// none: the codec's failures travel through the flag.
class TFlagScope {
public:
    explicit TFlagScope(TQXProgressRec& progress) : FProgress(progress), FWasNull(progress.Aborting == nullptr)
    {
        if (FWasNull) FProgress.Aborting = &FLocal;
    }
    ~TFlagScope()
    {
        if (FWasNull) FProgress.Aborting = nullptr;
    }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    TQXProgressRec& FProgress;
    bool FWasNull;
    std::atomic<bool> FLocal{false};
};

// ---- Reader state

struct TReadArgs {
    plat::TStream* Stream;
    plat::TStream* TablesStream;
    TQXBitmap* Bitmap;
    TQXIOParams* IOParams;
    TQXProgressRec* Progress;
    bool Preview, RawYCbCr, InvertCMYK, UseICC;
    int32_t MaxRows;
    bool NativePixelFormat;
};

// One APPn or COM segment met in the file: its code and where its payload lies in KeptBytes.
struct TKeptSegment {
    uint8_t Code;
    size_t Offset;
    size_t Length;
};

struct TReadState {
    TQXJpegErrorMgr Err;
    jpeg_decompress_struct D;
    jpeg_progress_mgr Monitor;
    bool Created = false;
    std::vector<uint8_t> RowBuffer;
    int32_t RowsDone = 0;
    // The APPn and COM segments in file order, their payloads one after another. Only the first
    // KeptWhole were read to their end: an error inside a segment leaves it out.
    std::vector<TKeptSegment> Kept;
    std::vector<uint8_t> KeptBytes;
    size_t KeptWhole = 0;
};

// What the library reads from the JFIF header (APP0) and the Adobe segment (APP14) for the
// segments it is handed, with its messages: the density and version, the colour transform.
void ExamineSegment(j_decompress_ptr d, int code, const uint8_t* data, long length, long total)
{
    if (code == JPEG_APP0) {
        if (length >= 14 && std::memcmp(data, "JFIF", 5) == 0) {
            d->saw_JFIF_marker = TRUE;
            d->JFIF_major_version = data[5];
            d->JFIF_minor_version = data[6];
            d->density_unit = data[7];
            d->X_density = static_cast<UINT16>((data[8] << 8) | data[9]);
            d->Y_density = static_cast<UINT16>((data[10] << 8) | data[11]);
            if (d->JFIF_major_version != 1 && d->JFIF_major_version != 2)
                WARNMS2(d, JWRN_JFIF_MAJOR, d->JFIF_major_version, d->JFIF_minor_version);
            TRACEMS5(d, 1, JTRC_JFIF, d->JFIF_major_version, d->JFIF_minor_version, d->X_density, d->Y_density,
                     d->density_unit);
            if (data[12] | data[13]) TRACEMS2(d, 1, JTRC_JFIF_THUMBNAIL, data[12], data[13]);
            const long thumbnail = total - 14;
            if (thumbnail != long(data[12]) * long(data[13]) * 3)
                TRACEMS1(d, 1, JTRC_JFIF_BADTHUMBNAILSIZE, static_cast<int>(thumbnail));
        } else if (length >= 6 && std::memcmp(data, "JFXX", 5) == 0) {
            switch (data[5]) {
            case 0x10: TRACEMS1(d, 1, JTRC_THUMB_JPEG, static_cast<int>(total)); break;
            case 0x11: TRACEMS1(d, 1, JTRC_THUMB_PALETTE, static_cast<int>(total)); break;
            case 0x13: TRACEMS1(d, 1, JTRC_THUMB_RGB, static_cast<int>(total)); break;
            default: TRACEMS2(d, 1, JTRC_JFIF_EXTENSION, data[5], static_cast<int>(total)); break;
            }
        } else {
            TRACEMS1(d, 1, JTRC_APP0, static_cast<int>(total));
        }
    } else if (code == JPEG_APP0 + 14) {
        if (length >= 12 && std::memcmp(data, "Adobe", 5) == 0) {
            const int version = (data[5] << 8) | data[6];
            const int flags0 = (data[7] << 8) | data[8];
            const int flags1 = (data[9] << 8) | data[10];
            TRACEMS4(d, 1, JTRC_ADOBE, version, flags0, flags1, data[11]);
            d->saw_Adobe_marker = TRUE;
            d->Adobe_transform = data[11];
        } else {
            TRACEMS1(d, 1, JTRC_APP14, static_cast<int>(total));
        }
    } else {
        TRACEMS2(d, 1, JTRC_MISC_MARKER, code, static_cast<int>(total));
    }
}

// The next byte of the source. The codec's sources never suspend: one that would is an error.
uint8_t NextSourceByte(j_decompress_ptr d)
{
    uint8_t byte = 0;
    if (!plat::JpegSourceTake(d, &byte, 1)) ERREXIT(d, JERR_CANT_SUSPEND);
    return byte;
}

// Takes an APPn or COM segment off the source and keeps its payload. The library's own keeping
// appends every segment by walking its list from the start, so a file of many small segments
// would cost the square of their number; here each one costs its own bytes. Runs inside library
// calls, which a fatal error leaves by a jump: nothing in this frame has a destructor.
boolean KeepSegment(j_decompress_ptr d)
{
    TReadState& s = *static_cast<TReadState*>(d->client_data);
    const int code = d->unread_marker;
    long length = NextSourceByte(d) << 8;
    length |= NextSourceByte(d);
    length -= 2;
    if (length < 0) {
        // A length word below 2 covers nothing: nothing is kept or skipped.
        ExamineSegment(d, code, nullptr, 0, length);
        return TRUE;
    }
    const size_t at = s.KeptBytes.size();
    bool grown = true;
    try {
        s.KeptBytes.resize(at + size_t(length));
        s.Kept.push_back(TKeptSegment{static_cast<uint8_t>(code), at, size_t(length)});
    } catch (...) {
        grown = false;
    }
    if (!grown) ERREXIT1(d, JERR_OUT_OF_MEMORY, 0);
    s.KeptWhole = s.Kept.size() - 1;
    if (!plat::JpegSourceTake(d, s.KeptBytes.data() + at, size_t(length))) ERREXIT(d, JERR_CANT_SUSPEND);
    s.KeptWhole = s.Kept.size();
    ExamineSegment(d, code, s.KeptBytes.data() + at, length, length);
    return TRUE;
}

// Steps from the library's create call to the last row. Any exception leaves with the flag set
// by the caller; library errors have set it already.
void DecodeImage(const TReadArgs& a, TReadState& s)
{
    TQXProgressRec& progress = *a.Progress;
    TQXIOParams& params = *a.IOParams;
    jpeg_decompress_struct& d = s.D;

    JpegGuarded(s.Err, [&d] { jpeg_CreateDecompress(&d, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct)); });
    s.Created = true;
    if (progress.IsAborting()) return;
    // The create call cleared the record: the hooks go in now.
    std::memset(&s.Monitor, 0, sizeof s.Monitor);
    s.Monitor.progress_monitor = ScanLimitMonitor;
    d.progress = &s.Monitor;
    // Bounds what progressive and multi-scan files may buffer (the library's virtual arrays).
    d.mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(CodecPixelLimit() * 4, LONG_MAX));

    if (a.TablesStream != nullptr && a.TablesStream != a.Stream) {
        JpegAttachStreamSource(&d, a.TablesStream, progress.Aborting);
        JpegGuarded(s.Err, [&d] { jpeg_read_header(&d, FALSE); });
    }
    JpegAttachStreamSource(&d, a.Stream, progress.Aborting);
    if (progress.IsAborting()) return;

    d.client_data = &s;
    JpegGuarded(s.Err, [&d] {
        jpeg_set_marker_processor(&d, JPEG_COM, KeepSegment);
        for (int m = 0; m < 16; ++m) jpeg_set_marker_processor(&d, JPEG_APP0 + m, KeepSegment);
        jpeg_read_header(&d, TRUE);
    });

    params.SetImageCount(1);
    params.BitsPerSample = 8;
    // Colour output in the bitmap's own byte order (blue, green, red): the library converts
    // YCbCr and grey to it, and reorders RGB files itself.
    const J_COLOR_SPACE fileSpace = d.jpeg_color_space;
    switch (fileSpace) {
    case JCS_GRAYSCALE:
        params.JPEGColorSpace = 1;
        params.SamplesPerPixel = 1;
        d.out_color_space = a.NativePixelFormat ? JCS_GRAYSCALE : JCS_EXT_BGR;
        break;
    case JCS_RGB:
        params.JPEGColorSpace = 0;
        params.SamplesPerPixel = 3;
        d.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_YCbCr:
        params.JPEGColorSpace = 2;
        params.SamplesPerPixel = 3;
        d.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_CMYK:
        params.JPEGColorSpace = 3;
        params.SamplesPerPixel = 4;
        d.out_color_space = JCS_CMYK;
        break;
    case JCS_YCCK:
        params.JPEGColorSpace = 4;
        params.SamplesPerPixel = 4;
        d.out_color_space = JCS_CMYK;
        break;
    default: break;
    }
    if (a.RawYCbCr) {
        d.out_color_space = JCS_YCbCr;
        // The library converts nothing into YCbCr: three components marked as RGB are taken as
        // stored too, through its null conversion (JPEGColorSpace still tells RGB files apart).
        if (fileSpace == JCS_RGB && d.num_components == 3) d.jpeg_color_space = JCS_YCbCr;
    }

    switch (params.JPEGDCTMethod) {
    case 0: d.dct_method = JDCT_ISLOW; break;
    case 1: d.dct_method = JDCT_IFAST; break;
    case 2: d.dct_method = JDCT_FLOAT; break;
    default: break;
    }

    if (d.density_unit == 0 || d.density_unit == 1) {
        params.SetDpiX(d.X_density);
        params.SetDpiY(d.Y_density);
    } else if (d.density_unit == 2) {
        params.SetDpiX(static_cast<int32_t>(d.X_density * 2.54));
        params.SetDpiY(static_cast<int32_t>(d.Y_density * 2.54));
    }
    params.FreePalette();

    params.JPEGProgressive = jpeg_has_multiple_scans(&d) != FALSE;
    params.StoredWidth = static_cast<int32_t>(d.image_width);
    params.StoredHeight = static_cast<int32_t>(d.image_height);

    int denominator = 0;
    switch (params.JPEGScale) {
    case 0:
        denominator = 1;
        if (params.Width > 0 && params.Height > 0) {
            for (int n = 3; n > 0; --n) {
                const int64_t w = int64_t(d.image_width) >> n, h = int64_t(d.image_height) >> n;
                if (w >= params.Width && h >= params.Height) {
                    denominator = 1 << n;
                    break;
                }
            }
        }
        break;
    case 1: denominator = 1; break;
    case 2: denominator = 2; break;
    case 3: denominator = 4; break;
    case 4: denominator = 8; break;
    default: break;
    }
    if (denominator > 0) {
        d.scale_num = 1;
        d.scale_denom = static_cast<unsigned>(denominator);
    }
    params.JPEGScaleUsed = static_cast<int32_t>(d.scale_denom / std::max(1u, d.scale_num));

    if (a.Preview) {
        params.Width = params.StoredWidth;
        params.Height = params.StoredHeight;
        return;
    }

    // A colour space that maps to no pixel format (two components, say) delivers no image.
    const J_COLOR_SPACE out = d.out_color_space;
    if (out != JCS_GRAYSCALE && out != JCS_EXT_BGR && out != JCS_YCbCr && out != JCS_CMYK) {
        progress.SetAborting();
        return;
    }
    if (!CodecImageFits(d.image_width, d.image_height)) {
        progress.SetAborting();
        return;
    }
    // Huffman coding spends at least one bit on every block of a scan, and a block covers at most
    // 32 x 32 pixels (a component sampled at a quarter of the largest factors), so the bytes left
    // bound the pixels the data can reach. Arithmetic coding has no such floor.
    if (!d.arith_code) {
        const int64_t size = a.Stream->Size();
        const int64_t left = std::max<int64_t>(size - a.Stream->Position(), 0) + int64_t(d.src->bytes_in_buffer);
        if (size > 0 && !CodecDataCanFill(int64_t(d.image_width) * d.image_height, left * 8 * 32 * 32)) {
            progress.SetAborting();
            return;
        }
    }
    TQXPixelFormat format = qx24RGB;
    if (a.NativePixelFormat) format = out == JCS_GRAYSCALE ? qx8g : out == JCS_CMYK ? qxCMYK : qx24RGB;
    // The bitmap and a row buffer are held with whatever the library keeps (the coefficients of a
    // progressive or multi-scan file): the library gets what the byte limit leaves.
    JpegGuarded(s.Err, [&d] { jpeg_calc_output_dimensions(&d); });
    const int32_t bits = PixelFormatBitCount[format];
    const int64_t rowBuffer = int64_t(4) * d.output_width;
    if (!CodecBitmapFits(d.output_width, d.output_height, bits, rowBuffer)) {
        progress.SetAborting();
        return;
    }
    const int64_t held = CodecBitmapBytes(d.output_width, d.output_height, bits) + rowBuffer;
    d.mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(std::max<int64_t>(CodecByteLimit() - held, 1), LONG_MAX));

    JpegGuarded(s.Err, [&d] { jpeg_start_decompress(&d); });
    const int32_t width = static_cast<int32_t>(d.output_width);
    const int32_t height = static_cast<int32_t>(d.output_height);
    params.Width = width;
    params.Height = height;
    s.RowBuffer.resize(size_t(4) * size_t(width));

    TQXBitmap& bitmap = *a.Bitmap;
    if (!bitmap.Allocate(width, height, format)) {
        progress.SetAborting();
        return;
    }

    int32_t maxRows = a.MaxRows < 0 ? bitmap.GetHeight() : a.MaxRows;
    TQXRowProgress rows(progress, height);
    progress.Counter = 0;
    const TQXColorConversionProc convert = ConversionHook();
    uint8_t* const buffer = s.RowBuffer.data();
    while (d.output_scanline < d.output_height && s.RowsDone < maxRows) {
        uint8_t* row = bitmap.GetScanline(s.RowsDone);
        JDIMENSION lines = 0;
        if (out == JCS_EXT_BGR && a.UseICC) {
            JpegGuarded(s.Err, [&d, buffer, &lines] {
                JSAMPROW r = buffer;
                lines = jpeg_read_scanlines(&d, &r, 1);
            });
            convert(buffer, 1, row, &params, width, 1);
        } else if (out == JCS_CMYK && format == qx24RGB) {
            JpegGuarded(s.Err, [&d, buffer, &lines] {
                JSAMPROW r = buffer;
                lines = jpeg_read_scanlines(&d, &r, 1);
            });
            if (progress.IsAborting()) break;
            if (a.InvertCMYK) {
                const size_t n = size_t(4) * size_t(width);
                for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
            }
            convert(buffer, 2, row, &params, width, 1);
        } else {
            // Straight into the row: grey into qx8g, blue-green-red, raw YCbCr and native CMYK.
            JpegGuarded(s.Err, [&d, row, &lines] {
                JSAMPROW r = row;
                lines = jpeg_read_scanlines(&d, &r, 1);
            });
            if (out == JCS_YCbCr && fileSpace == JCS_RGB) {
                for (int32_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
            }
            if (out == JCS_CMYK && progress.IsAborting()) break;
        }
        s.RowsDone += static_cast<int32_t>(lines);
        progress.Counter += static_cast<int32_t>(lines);
        if (rows.StopAtCount(progress.Step)) break;
        if (lines == 0) break;  // the library gave nothing: no row can follow
    }
    if (s.RowsDone < maxRows) progress.SetAborting();
}

// The segments read, in file order, without the first APP0 (the JFIF header the writer makes
// again) and, when dropICC, without the APP2 segments of an applied profile.
void CollectMarkers(const TReadState& s, bool dropICC, TQXMarkerList& markers)
{
    markers.Clear();
    bool firstApp0 = true;
    for (size_t i = 0; i < s.KeptWhole; ++i) {
        const TKeptSegment& k = s.Kept[i];
        if (k.Code == JPEG_APP0 && firstApp0) {
            firstApp0 = false;
            continue;
        }
        if (dropICC && k.Code == kMarkerAPP2) continue;
        markers.AddMarker(k.Code, s.KeptBytes.data() + k.Offset, int64_t(k.Length));
    }
}

// The XMP packet of an APP1 payload into the parameter block.
bool LoadXMPFromAPP1(const uint8_t* payload, int64_t length, TQXIOParams& params)
{
    int64_t packetLength = 0;
    const uint8_t* packet = FindXMPPacket(payload, length, packetLength);
    if (packet == nullptr) return false;
    params.XMPInfo.assign(reinterpret_cast<const char*>(packet), static_cast<size_t>(packetLength));
    return true;
}

void ReadMetadataSegments(TQXBitmap& bitmap, TQXIOParams& params)
{
    TQXMarkerList& markers = params.JPEGMarkers;
    for (int32_t i = 0; i < markers.GetCount(); ++i)
        if (markers.GetMarkerType(i) == kMarkerAPP13 &&
            params.IPTCInfo.LoadFromBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
            break;
    for (int32_t i = 0; i < markers.GetCount(); ++i) {
        if (markers.GetMarkerType(i) != kMarkerAPP1) continue;
        if (!LoadExifFromBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i), params)) continue;
        if (params.DpiX == 1 && params.DpiY == 1) {
            const double f = params.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
            params.SetDpiX(static_cast<int32_t>(std::trunc(params.EXIFXResolution * f)));
            params.SetDpiY(static_cast<int32_t>(std::trunc(params.EXIFYResolution * f)));
        } else {
            params.SetDpiX(params.DpiX);
            params.SetDpiY(params.DpiY);
        }
        if (params.JPEGAdjustOrientation) {
            ApplyOrientation(bitmap, params.EXIFOrientation);
            params.SetEXIFOrientation(1);
        }
        break;
    }
    for (int32_t i = 0; i < markers.GetCount(); ++i)
        if (markers.GetMarkerType(i) == kMarkerAPP1 &&
            LoadXMPFromAPP1(markers.GetMarkerData(i), markers.GetMarkerLength(i), params))
            break;
}

// Reads a big-endian 16-bit segment length; false at the end of the data.
bool ReadSegmentLength(TQXBufferedReadStream& in, int32_t& length)
{
    uint8_t b[2];
    if (in.Read(b, 2) != 2) return false;
    length = (b[0] << 8) | b[1];
    return true;
}

// Restores a stream's position when the scope ends, whatever happened inside.
class TPositionGuard {
public:
    explicit TPositionGuard(plat::TStream& stream) : FStream(stream), FStart(stream.Position()) {}
    ~TPositionGuard()
    {
        try {
            FStream.SetPosition(FStart);
        } catch (...) {
        }
    }
    TPositionGuard(const TPositionGuard&) = delete;
    TPositionGuard& operator=(const TPositionGuard&) = delete;
    int64_t Start() const { return FStart; }

private:
    plat::TStream& FStream;
    int64_t FStart;
};

}  // namespace

// ---- Scanners

int64_t FindJPEGStart(plat::TStream& Stream, bool Scan)
{
    TPositionGuard guard(Stream);
    const int64_t start = guard.Start();
    // One read of the window: the bytes can start at any of the 150 positions.
    uint8_t window[152];
    const int64_t got = Stream.Read(window, sizeof window);
    const int64_t positions = Scan ? 150 : 1;
    for (int64_t p = 0; p < positions && p + 3 <= got; ++p)
        if (window[p] == 0xFF && window[p + 1] == 0xD8 && window[p + 2] == 0xFF) return Scan ? start + p : 0;
    return -1;
}

int64_t GetJPEGStreamLength(plat::TStream& Stream)
{
    TPositionGuard guard(Stream);
    TQXBufferedReadStream in(Stream, false, 8192);
    uint8_t b = 0;
    while (in.Read(&b, 1) == 1) {
        if (b != 0xFF) continue;
        uint8_t m = 0;
        if (in.Read(&m, 1) != 1) break;
        if (m == 0xD9) break;
        if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
            int32_t length = 0;
            // A length below 2 would not move past the segment: the data ends the scan there.
            if (!ReadSegmentLength(in, length) || length < 2) break;
            in.Seek(length - 2, plat::soCurrent);
        }
    }
    return in.Position() - guard.Start();
}

void ReadJPEGICCProfile(plat::TStream& Stream, TQXIOParams& IOParams)
{
    TPositionGuard guard(Stream);
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<bool> present;
    int64_t total = 0;
    try {
        TQXBufferedReadStream in(Stream, false, 8192);
        int32_t seen = 0;
        uint8_t b = 0;
        while (in.Read(&b, 1) == 1) {
            if (b != 0xFF) continue;
            uint8_t m = 0;
            if (in.Read(&m, 1) != 1) break;
            const bool frame = (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC);
            if (frame || m == 0xD9) break;
            const bool skip = m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xFE && m != 0xE2);
            if (!skip && m != 0xE2) continue;
            int32_t length = 0;
            if (!ReadSegmentLength(in, length) || length < 2) break;
            if (skip) {
                in.Seek(length - 2, plat::soCurrent);
                continue;
            }
            std::vector<uint8_t> payload(size_t(length - 2));
            if (in.Read(payload.data(), length - 2) != length - 2) break;
            // "ICC_PROFILE", a zero, the 1-based sequence number and the count, then the bytes.
            if (payload.size() < 14 || std::memcmp(payload.data(), "ICC_PROFILE", 12) != 0) continue;
            const int sequence = payload[12];
            const int count = payload[13];
            // Sequence 0 has no place, and a repeated one would count twice.
            if (sequence == 0) continue;
            const size_t index = size_t(sequence - 1);
            if (index < present.size() && present[index]) continue;
            if (chunks.size() < index + 1) {
                chunks.resize(index + 1);
                present.resize(index + 1);
            }
            payload.erase(payload.begin(), payload.begin() + 14);
            present[index] = true;
            total += int64_t(payload.size());
            chunks[index] = std::move(payload);
            if (++seen == count) break;
        }
    } catch (...) {
        // A failing stream ends the scan; what was gathered is still loaded.
    }
    if (total <= 0) return;
    std::vector<uint8_t> profile;
    profile.reserve(size_t(total));
    for (const auto& c : chunks) profile.insert(profile.end(), c.begin(), c.end());
    IOParams.GetInputICC().LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
}

// ---- Reader

int32_t ReadJPEGStream(plat::TStream& Stream, plat::TStream* TablesStream, TQXBitmap& Bitmap, TQXIOParams& IOParams,
                       TQXProgressRec& Progress, bool Preview, bool RawYCbCr, bool ReadMetadata, bool InvertCMYK,
                       bool DropAppliedICC, bool LoadICC, int32_t MaxRows, bool NativePixelFormat)
{
    TFlagScope flag(Progress);

    if (IOParams.JPEGLoadEXIFThumbnail) {
        // Rewinds to where this read started, not to the start of the stream: the JPEG may sit
        // inside a larger one.
        const int64_t start = Stream.Position();
        if (IOParams.EXIFThumbnail) IOParams.EXIFThumbnail->FreeImage(true);
        IOParams.SetLoadEXIFThumbnail(false);
        const int32_t width = IOParams.Width, height = IOParams.Height;
        ReadJPEGStream(Stream, TablesStream, Bitmap, IOParams, Progress, true, RawYCbCr, true, InvertCMYK,
                       DropAppliedICC, false, -1, IOParams.NativePixelFormat);
        Stream.SetPosition(start);
        IOParams.SetLoadEXIFThumbnail(true);
        if (IOParams.EXIFThumbnail && !IOParams.EXIFThumbnail->IsEmpty()) {
            Bitmap.Assign(IOParams.EXIFThumbnail.get());
            return 0;
        }
        IOParams.Width = width;
        IOParams.Height = height;
    }

    IOParams.JPEGWarningTotal = 0;
    IOParams.JPEGWarningCode = 0;
    const int64_t start = FindJPEGStart(Stream, true);
    if (start < 0) {
        Progress.SetAborting();
        return 0;
    }
    Stream.SetPosition(start);
    if (LoadICC) ReadJPEGICCProfile(Stream, IOParams);
    const bool useICC = IOParams.InputICC != nullptr && EmbeddedICCEnabled;

    auto state = std::make_unique<TReadState>();
    TReadState& s = *state;
    std::memset(&s.D, 0, sizeof s.D);
    JpegInitErrorManager(s.Err, Progress.Aborting);
    s.D.err = &s.Err.Pub;

    const TReadArgs args{&Stream, TablesStream, &Bitmap, &IOParams, &Progress, Preview, RawYCbCr, InvertCMYK,
                         useICC, MaxRows, NativePixelFormat};
    try {
        DecodeImage(args, s);
    } catch (...) {
        Progress.SetAborting();
    }

    if (s.Created) {
        const bool dropICC = DropAppliedICC && useICC && IOParams.InputICC->HasTransform();
        if (dropICC) IOParams.InputICC->FreeTransform();
        CollectMarkers(s, dropICC, IOParams.JPEGMarkers);
        if (!Progress.IsAborting() && !Preview) {
            // A late library error must not turn a finished decode into a failure.
            s.Err.Aborting = nullptr;
            try {
                JpegGuarded(s.Err, [&s] { jpeg_finish_decompress(&s.D); });
            } catch (...) {
            }
        }
        jpeg_destroy_decompress(&s.D);
    } else {
        IOParams.JPEGMarkers.Clear();
    }
    s.RowBuffer = {};
    if (s.Err.Pub.num_warnings != 0) {
        IOParams.JPEGWarningTotal = static_cast<int32_t>(s.Err.Pub.num_warnings);
        IOParams.JPEGWarningCode = s.Err.Pub.msg_code;
    }
    JpegFreeStreamSource(&s.D);
    if (s.Created && Bitmap.Location() == qxFile) Bitmap.ReleaseFileRows();

    if (ReadMetadata) ReadMetadataSegments(Bitmap, IOParams);
    return s.RowsDone;
}

// ---- Writer

namespace {

// The rows of a bitmap as 24-bit rows. Pixels of bits, grey levels or palette indexes convert one
// by one, so they go through a band of rows at a time and a large picture is never held twice;
// other formats (whose conversion may weigh the whole picture) go through one converted copy.
class T24BitRows {
public:
    explicit T24BitRows(TQXBitmap& bitmap) : FSource(&bitmap)
    {
        const TQXPixelFormat format = bitmap.GetPixelFormat();
        FBanded = format == qx1g || format == qx8g || format == qx8p;
        if (format != qx24RGB && !FBanded) {
            FCopy = std::make_unique<TQXBitmap>();
            FCopy->Assign(&bitmap);
            FCopy->SetPixelFormat(qx24RGB);
            FSource = FCopy.get();
        }
    }
    int32_t Width() { return FSource->GetWidth(); }
    int32_t Height() { return FSource->GetHeight(); }
    // Row y as blue, green, red; valid until the next call.
    uint8_t* Row(int32_t y)
    {
        if (!FBanded) return FSource->GetScanline(y);
        if ((y < FBandStart || y >= FBandStart + FBand.GetHeight()) && !LoadBand(y)) return nullptr;
        return FBand.GetScanline(y - FBandStart);
    }

private:
    static constexpr int32_t kBandRows = 64;

    bool LoadBand(int32_t y)
    {
        const int32_t width = FSource->GetWidth();
        const int32_t rows = std::min(kBandRows, FSource->GetHeight() - y);
        const size_t rowBytes = (size_t(width) * size_t(PixelFormatBitCount[FSource->GetPixelFormat()]) + 7) / 8;
        TQXBitmap band;
        band.SetLocation(qxMemory);
        if (!band.Allocate(width, rows, FSource->GetPixelFormat())) return false;
        FSource->CopyPaletteTo(&band);
        for (int32_t r = 0; r < rows; ++r) std::memcpy(band.GetScanline(r), FSource->GetScanline(y + r), rowBytes);
        FBand.SetLocation(qxMemory);
        if (!FBand.Allocate(width, rows, qx24RGB)) return false;
        FBand.CopyAndConvertFormat(band);
        FBandStart = y;
        return true;
    }

    TQXBitmap* FSource;
    std::unique_ptr<TQXBitmap> FCopy;
    bool FBanded = false;
    TQXBitmap FBand;
    int32_t FBandStart = 0;
};

}  // namespace

void WriteJPEGStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    TFlagScope flag(Progress);
    if (Bitmap.IsEmpty()) {
        Progress.SetAborting();
        return;
    }
    // The library refuses larger sides only once compression starts: refuse them with its own
    // message before any copy of the picture is made.
    if (Bitmap.GetWidth() > JPEG_MAX_DIMENSION || Bitmap.GetHeight() > JPEG_MAX_DIMENSION) {
        Progress.SetAborting();
        throw EQXJpegException(JpegMessageText(JERR_IMAGE_TOO_BIG));
    }
    T24BitRows source(Bitmap);
    const int32_t width = source.Width(), height = source.Height();
    if (width <= 0 || height <= 0) {
        Progress.SetAborting();
        return;
    }

    auto state = std::make_unique<TJpegWriteState>();
    TJpegWriteState& s = *state;
    JpegInitErrorManager(s.Err, Progress.Aborting);
    jpeg_compress_struct& c = s.C;
    c.err = &s.Err.Pub;
    JpegGuarded(s.Err, [&c] { jpeg_CreateCompress(&c, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct)); });
    s.Created = true;
    JpegAttachStreamDest(&c, &Stream, Progress.Aborting);
    if (Progress.IsAborting()) return;

    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;  // the bitmap's own order; the library converts from it
    J_COLOR_SPACE space = JCS_RGB;
    switch (IOParams.JPEGColorSpace) {
    case 1: space = JCS_GRAYSCALE; break;
    case 2: space = JCS_YCbCr; break;
    case 3:
    case 4:
        space = IOParams.JPEGColorSpace == 3 ? JCS_CMYK : JCS_YCCK;
        c.input_components = 4;
        c.in_color_space = JCS_CMYK;
        break;
    default: break;
    }
    const int32_t quality = IOParams.JPEGQuality;
    JpegGuarded(s.Err, [&c, space] {
        jpeg_set_defaults(&c);
        jpeg_set_colorspace(&c, space);
    });

    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(IOParams.DpiX != 0 ? IOParams.DpiX : DefaultDpiX);
    c.Y_density = static_cast<UINT16>(IOParams.DpiY != 0 ? IOParams.DpiY : DefaultDpiY);
    switch (IOParams.JPEGDCTMethod) {
    case 0: c.dct_method = JDCT_ISLOW; break;
    case 1: c.dct_method = JDCT_IFAST; break;
    case 2: c.dct_method = JDCT_FLOAT; break;
    default: break;
    }
    c.optimize_coding = IOParams.JPEGOptimalHuffman ? TRUE : FALSE;
    // The library takes 0..100 and does not check: other values would weigh samples wrongly.
    c.smoothing_factor = std::clamp(IOParams.JPEGSmooth, 0, 100);
    JpegGuarded(s.Err, [&c, quality] { jpeg_set_quality(&c, quality, TRUE); });

    if (IOParams.JPEGColorSpace == 2) {
        int h = 2, v = 2;
        switch (IOParams.JPEGChromaSubsampling) {
        case 0: h = 2, v = 1; break;
        case 1: h = 2, v = 2; break;
        case 2: h = 1, v = 1; break;
        default: break;
        }
        c.comp_info[0].h_samp_factor = h;
        c.comp_info[0].v_samp_factor = v;
        c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
        c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    }
    if (IOParams.JPEGColorSpace == 3) c.write_Adobe_marker = TRUE;
    if (IOParams.JPEGProgressive) JpegGuarded(s.Err, [&c] { jpeg_simple_progression(&c); });

    JpegGuarded(s.Err, [&c] { jpeg_start_compress(&c, TRUE); });

    TQXMarkerList& markers = IOParams.JPEGMarkers;
    markers.SortMarkers();
    for (int32_t i = 0; i < markers.GetCount(); ++i) {
        const int code = markers.GetMarkerType(i);
        if (code == 0xEE) continue;  // APP14: the library writes its own Adobe segment
        const uint8_t* data = markers.GetMarkerData(i);
        const unsigned length = static_cast<unsigned>(markers.GetMarkerLength(i));
        JpegGuarded(s.Err, [&c, code, data, length] { jpeg_write_marker(&c, code, data, length); });
    }

    TQXRowProgress rows(Progress, height);
    Progress.Counter = 0;
    const bool cmyk = c.in_color_space == JCS_CMYK;
    if (cmyk) s.RowBuffer.resize(size_t(4) * size_t(width));
    const TQXColorConversionProc convert = ConversionHook();
    uint8_t* const buffer = s.RowBuffer.data();
    int32_t done = 0;
    while (c.next_scanline < c.image_height) {
        uint8_t* row = source.Row(done);
        if (row == nullptr) {
            Progress.SetAborting();
            break;
        }
        if (cmyk) {
            convert(row, 1, buffer, nullptr, width, 2);
            row = buffer;
        }
        JDIMENSION lines = 0;
        JpegGuarded(s.Err, [&c, row, &lines] {
            JSAMPROW r = row;
            lines = jpeg_write_scanlines(&c, &r, 1);
        });
        done += static_cast<int32_t>(lines);
        Progress.Counter += static_cast<int32_t>(lines);
        if (rows.StopAtCount(Progress.Step)) break;
        if (lines == 0) break;
    }
    if (!Progress.IsAborting()) JpegGuarded(s.Err, [&c] { jpeg_finish_compress(&c); });
}

}  // namespace imaging
