// HD Photo through jxrlib's glue layer (PKImageDecode, PKImageEncode, PKFormatConverter) over a
// WMPStream that forwards to a plat::TStream. jxrlib is only the imaging engine's, so it lives
// here rather than in platform/; its headers come last because they define min, max and other
// bare macros.
#include "imaging/codecs/hdphoto_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxexif.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include <JXRGlue.h>
#undef min
#undef max

namespace imaging {

namespace {

// jxrlib sees the stream from the position it was opened at, so container offsets count from 0
// wherever the image lies in the stream.
struct TStreamBridge {
    WMPStream Stream;
    plat::TStream* Target;
    int64_t Start;
};

TStreamBridge* BridgeOf(WMPStream* stream) { return static_cast<TStreamBridge*>(stream->state.pvObj); }

ERR BridgeRead(WMPStream* stream, void* buffer, size_t count)
{
    TStreamBridge* b = BridgeOf(stream);
    try {
        return b->Target->Read(buffer, int64_t(count)) == int64_t(count) ? WMP_errSuccess : WMP_errFileIO;
    } catch (...) {
        return WMP_errFileIO;
    }
}

ERR BridgeWrite(WMPStream* stream, const void* buffer, size_t count)
{
    TStreamBridge* b = BridgeOf(stream);
    try {
        return b->Target->Write(buffer, int64_t(count)) == int64_t(count) ? WMP_errSuccess : WMP_errFileIO;
    } catch (...) {
        return WMP_errFileIO;
    }
}

ERR BridgeSetPos(WMPStream* stream, size_t position)
{
    TStreamBridge* b = BridgeOf(stream);
    if (position > size_t(INT64_MAX - b->Start))
        return WMP_errFileIO;
    try {
        b->Target->SetPosition(b->Start + int64_t(position));
        return WMP_errSuccess;
    } catch (...) {
        return WMP_errFileIO;
    }
}

ERR BridgeGetPos(WMPStream* stream, size_t* position)
{
    TStreamBridge* b = BridgeOf(stream);
    try {
        const int64_t p = b->Target->Position() - b->Start;
        if (p < 0)
            return WMP_errFileIO;
        *position = size_t(p);
        return WMP_errSuccess;
    } catch (...) {
        return WMP_errFileIO;
    }
}

Bool BridgeEOS(WMPStream* stream)
{
    TStreamBridge* b = BridgeOf(stream);
    try {
        return b->Target->Position() >= b->Target->Size();
    } catch (...) {
        return TRUE;
    }
}

// The bridge does not own the target stream: closing only forgets it.
ERR BridgeClose(WMPStream** stream)
{
    if (stream != nullptr)
        *stream = nullptr;
    return WMP_errSuccess;
}

void InitBridge(TStreamBridge& b, plat::TStream& target)
{
    std::memset(&b.Stream, 0, sizeof(b.Stream));
    b.Stream.state.pvObj = &b;
    b.Stream.fMem = FALSE;
    b.Stream.Close = BridgeClose;
    b.Stream.EOS = BridgeEOS;
    b.Stream.Read = BridgeRead;
    b.Stream.Write = BridgeWrite;
    b.Stream.SetPos = BridgeSetPos;
    b.Stream.GetPos = BridgeGetPos;
    b.Target = &target;
    b.Start = target.Position();
}

// The container is a little-endian TIFF-like structure: "II", 0xBC, a version byte, then the
// offset of its one directory. jxrlib trusts the directory's types and counts (an unknown type
// stops the process on an assertion), so the directory is checked here first: inside the file,
// every type a TIFF type (the standard one for descriptive tags), every value that lies elsewhere
// inside the file, every text ended, and the transformation one jxrlib knows.
constexpr uint32_t kTransformationTag = 0xBC02;

// The descriptive tags jxrlib reads into its metadata, with their standard TIFF types; it stops
// on an assertion when one comes with another type.
struct TDescriptiveTag {
    uint16_t Tag;
    uint16_t Type;
};
constexpr TDescriptiveTag kDescriptiveTags[] = {
    {269, 2},   {270, 2},   {271, 2},   {272, 2},   {285, 2},   {305, 2},   {306, 2},   {315, 2},
    {316, 2},   {33432, 2}, {297, 3},   {18246, 3}, {18249, 3}, {40091, 1}, {40092, 1}, {40093, 1},
    {40094, 1}, {40095, 1},
};

bool ContainerLooksSound(plat::TStream& stream)
{
    const int64_t start = stream.Position();
    const int64_t size = stream.Size() - start;
    auto read = [&](int64_t at, void* buffer, int64_t count) {
        stream.SetPosition(start + at);
        return stream.Read(buffer, count) == count;
    };
    auto u16 = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
    auto u32 = [&](const uint8_t* p) { return u16(p) | u16(p + 2) << 16; };
    bool sound = false;
    try {
        uint8_t header[8];
        if (size >= 8 && read(0, header, 8) && header[0] == 'I' && header[1] == 'I' && header[2] == 0xBC) {
            const int64_t ifd = u32(header + 4);
            uint8_t countBytes[2];
            if (ifd >= 8 && ifd + 2 <= size && read(ifd, countBytes, 2)) {
                const int64_t count = u16(countBytes);
                std::vector<uint8_t> entries(size_t(count * 12));
                sound = count > 0 && ifd + 2 + count * 12 <= size && read(ifd + 2, entries.data(), count * 12);
                static constexpr int64_t kTypeSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
                for (int64_t i = 0; sound && i < count; ++i) {
                    const uint8_t* e = entries.data() + i * 12;
                    const uint32_t type = u16(e + 2);
                    if (type < 1 || type > 12) {
                        sound = false;
                        break;
                    }
                    const int64_t bytes = int64_t(u32(e + 4)) * kTypeSizes[type];
                    for (const TDescriptiveTag& d : kDescriptiveTags)
                        if (u16(e) == d.Tag && type != d.Type)
                            sound = false;
                    if (!sound)
                        break;
                    // The transformation tag names one of the 8 flips and quarter turns.
                    if (u16(e) == kTransformationTag && (bytes > 4 || u32(e + 8) >= 8)) {
                        sound = false;
                        break;
                    }
                    if (bytes > 4 && int64_t(u32(e + 8)) + bytes > size) {
                        sound = false;
                    } else if (type == 2) {  // ASCII text must end in a NUL
                        uint8_t last = e[8 + std::clamp<int64_t>(bytes - 1, 0, 3)];
                        if (bytes > 4)
                            sound = read(int64_t(u32(e + 8)) + bytes - 1, &last, 1);
                        sound = sound && bytes > 0 && last == 0;
                    }
                }
            }
        }
    } catch (...) {
        sound = false;
    }
    stream.SetPosition(start);
    return sound;
}

bool SameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) { return IsEqualGUID(a, b) != 0; }

// Channels and bits per pixel of a jxrlib pixel format; false for one it does not know.
bool LookupPixelFormat(const PKPixelFormatGUID& format, PKPixelInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    info.pGUIDPixFmt = &format;
    return !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) && info.cbitUnit > 0;
}

int32_t RowBytes(int64_t width, int64_t bitsPerPixel) { return int32_t((width * bitsPerPixel + 7) / 8); }

// The rows of one band lie this many apart in jxrlib's buffers: macroblock rows are 16 lines.
constexpr int32_t kBandLines = 16;

}  // namespace

bool IsWICAvailable()
{
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        PKCodecFactory* factory = nullptr;
        available = !Failed(PKCreateCodecFactory(&factory, WMP_SDK_VERSION)) && factory != nullptr;
        if (factory != nullptr)
            factory->Release(&factory);
    });
    return available;
}

// ---- Reader ---------------------------------------------------------------------------------

struct TQXWICReader::TState {
    TStreamBridge Bridge{};
    PKImageDecode* Decoder = nullptr;
    int32_t FrameWidth = 0;
    int32_t FrameHeight = 0;
    double ResolutionX = 0;
    double ResolutionY = 0;

    void Release()
    {
        if (Decoder != nullptr)
            Decoder->Release(&Decoder);
        Decoder = nullptr;
        FrameWidth = FrameHeight = 0;
    }
};

TQXWICReader::TQXWICReader() : F(std::make_unique<TState>())
{
    F->ResolutionX = DefaultDpiX;
    F->ResolutionY = DefaultDpiY;
}

TQXWICReader::~TQXWICReader() { Close(); }

bool TQXWICReader::IsAvailable() const { return IsWICAvailable(); }

int32_t TQXWICReader::GetFrameWidth() const { return F->Decoder != nullptr ? F->FrameWidth : 0; }
int32_t TQXWICReader::GetFrameHeight() const { return F->Decoder != nullptr ? F->FrameHeight : 0; }

void TQXWICReader::Close() { F->Release(); }

bool TQXWICReader::Open(plat::TStream& Stream, int32_t FileType)
{
    if (!IsAvailable() || FileType != qxftHDP)
        return false;
    F->Release();
    if (!ContainerLooksSound(Stream))
        return false;
    InitBridge(F->Bridge, Stream);
    PKImageDecode* decoder = nullptr;
    if (Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&decoder))) ||
        decoder == nullptr)
        return false;
    if (Failed(decoder->Initialize(decoder, &F->Bridge.Stream))) {
        decoder->Release(&decoder);
        try {
            Stream.SetPosition(F->Bridge.Start);
        } catch (...) {
        }
        return false;
    }
    decoder->fStreamOwner = FALSE;
    F->Decoder = decoder;
    I32 w = 0, h = 0;
    decoder->GetSize(decoder, &w, &h);
    F->FrameWidth = w;
    F->FrameHeight = h;
    return true;
}

void TQXWICReader::ReadFrame(int32_t Index, TQXBitmap& Bitmap, std::atomic<bool>* Aborting, TQXIOParams* Params)
{
    auto fail = [&] {
        if (Aborting != nullptr)
            Aborting->store(true, std::memory_order_relaxed);
    };
    PKImageDecode* decoder = F->Decoder;
    if (!IsAvailable() || decoder == nullptr)
        return fail();
    U32 frames = 0;
    if (Failed(decoder->GetFrameCount(decoder, &frames)) || Index < 0 || U32(Index) >= frames ||
        Failed(decoder->SelectFrame(decoder, U32(Index))))
        return fail();

    Float rx = 0, ry = 0;
    if (!Failed(decoder->GetResolution(decoder, &rx, &ry)) && std::isfinite(rx) && std::isfinite(ry) && rx > 0 &&
        ry > 0) {
        F->ResolutionX = rx;
        F->ResolutionY = ry;
    }

    const bool keepNative = Params == nullptr || Params->NativePixelFormat;
    PKPixelFormatGUID source;
    PKPixelInfo sourceInfo;
    if (Failed(decoder->GetPixelFormat(decoder, &source)) || !LookupPixelFormat(source, sourceInfo))
        return fail();

    const int64_t width = F->FrameWidth;
    const int64_t height = F->FrameHeight;
    if (!CodecImageFits(width, height))
        return fail();

    // Native formats are copied as decoded; everything else goes through jxrlib's converter.
    // swapRGB: RGB rows become our blue-first order; quad: four bytes a pixel, the fourth (alpha
    // or padding) dropped, which jxrlib's converter does not offer.
    TQXPixelFormat format = qx24RGB;
    bool invert = false, swapRGB = false, convert = false, quad = false;
    if (SameFormat(source, GUID_PKPixelFormatBlackWhite))
        format = qx1g;
    else if (SameFormat(source, GUID_PKPixelFormat24bppBGR))
        format = qx24RGB;
    else if (SameFormat(source, GUID_PKPixelFormat24bppRGB))
        swapRGB = true;
    else if (SameFormat(source, GUID_PKPixelFormat32bppBGRA) || SameFormat(source, GUID_PKPixelFormat32bppBGR))
        quad = true;
    else if (SameFormat(source, GUID_PKPixelFormat32bppRGBA) || SameFormat(source, GUID_PKPixelFormat32bppRGB))
        quad = swapRGB = true;
    else if (SameFormat(source, GUID_PKPixelFormat8bppGray))
        format = qx8g;
    else if (SameFormat(source, GUID_PKPixelFormat16bppGray))
        format = qx16g;
    else if (SameFormat(source, GUID_PKPixelFormat48bppRGB))
        format = qxRGB48;
    else if (SameFormat(source, GUID_PKPixelFormat32bppCMYK)) {
        format = qxCMYK;
        invert = true;  // the file holds ink, our CMYK rows hold 255 minus the ink
    } else
        convert = true;

    PKFormatConverter* converter = nullptr;
    if (convert) {
        // Only the converter knows the odd formats; what it cannot turn into 24-bit BGR or RGB is
        // refused.
        if (Failed(PKCodecFactory_CreateFormatConverter(&converter)) || converter == nullptr)
            return fail();
        char ext[] = ".bmp";
        if (Failed(converter->Initialize(converter, decoder, ext, GUID_PKPixelFormat24bppBGR))) {
            converter->Release(&converter);
            if (Failed(PKCodecFactory_CreateFormatConverter(&converter)) || converter == nullptr)
                return fail();
            char tif[] = ".tif";
            if (Failed(converter->Initialize(converter, decoder, tif, GUID_PKPixelFormat24bppRGB))) {
                converter->Release(&converter);
                return fail();
            }
            swapRGB = true;
        }
    }
    struct TConverterHolder {
        PKFormatConverter* C;
        ~TConverterHolder()
        {
            if (C != nullptr)
                C->Release(&C);
        }
    } holder{converter};

    // The converter converts in place, so a band row must hold the wider of both formats.
    const int64_t decodedBits = std::max<int64_t>(sourceInfo.cbitUnit, convert ? 24 : 0);
    const int64_t stride = (RowBytes(width, decodedBits) + 15) / 16 * 16;
    if (stride * kBandLines > int64_t(INT32_MAX))
        return fail();
    std::vector<uint8_t> band;
    try {
        band.resize(size_t(stride * kBandLines));
    } catch (const std::bad_alloc&) {
        return fail();
    }

    if (!Bitmap.AllocateForOverwrite(int32_t(width), int32_t(height), format))
        return fail();
    const int32_t rowLen = RowBytes(width, PixelFormatBitCount[format]);
    for (int32_t y0 = 0; y0 < height; y0 += kBandLines) {
        if (Aborting != nullptr && Aborting->load(std::memory_order_relaxed))
            return;
        const int32_t lines = int32_t(std::min<int64_t>(kBandLines, height - y0));
        const PKRect rect = {0, y0, I32(width), lines};
        const ERR err = converter != nullptr ? converter->Copy(converter, &rect, band.data(), U32(stride))
                                             : decoder->Copy(decoder, &rect, band.data(), U32(stride));
        if (Failed(err)) {
            Bitmap.FreeImage(true);
            return fail();
        }
        for (int32_t i = 0; i < lines; ++i) {
            const uint8_t* src = band.data() + size_t(i) * size_t(stride);
            uint8_t* dst = Bitmap.GetScanline(y0 + i);
            if (quad) {
                const int r = swapRGB ? 0 : 2, b = 2 - r;
                for (int64_t x = 0; x < width; ++x, src += 4, dst += 3) {
                    dst[0] = src[b];
                    dst[1] = src[1];
                    dst[2] = src[r];
                }
            } else if (swapRGB) {
                for (int64_t x = 0; x < width; ++x, src += 3, dst += 3) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            } else if (invert) {
                for (int32_t x = 0; x < rowLen; ++x)
                    dst[x] = uint8_t(~src[x]);
            } else {
                std::memcpy(dst, src, size_t(rowLen));
            }
        }
    }

    if (!keepNative && format != qx1g && format != qx24RGB)
        Bitmap.ConvertInPlace(qx24RGB);

    if (Params != nullptr) {
        // The container is a TIFF-like structure: its EXIF fields come through the TIFF reader.
        plat::TStream& stream = *F->Bridge.Target;
        try {
            const int64_t saved = stream.Position();
            stream.SetPosition(F->Bridge.Start);
            LoadExifFromStream(stream, *Params);
            stream.SetPosition(saved);
        } catch (...) {
        }
        Params->BitsPerSample = int32_t(sourceInfo.cbitUnit / std::max<size_t>(sourceInfo.cChannel, 1));
        Params->SamplesPerPixel = int32_t(sourceInfo.cChannel);
        Params->StoredWidth = int32_t(width);
        Params->StoredHeight = int32_t(height);
        Params->Width = Bitmap.GetWidth();
        Params->Height = Bitmap.GetHeight();
        Params->SetDpiX(int32_t(F->ResolutionX));
        Params->SetDpiY(int32_t(F->ResolutionY));
    }
}

namespace {

// The quantiser index for a quality below 1: piecewise linear through points measured so that
// files come out about as large as the command-line encoder's -q makes them (its own tables,
// which also set chroma apart, are not public).
U8 QuantiserForQuality(double q)
{
    static constexpr double kPoints[][2] = {{0.0, 66}, {0.1, 60}, {0.2, 56},  {0.3, 52},  {0.4, 48},
                                            {0.5, 55}, {0.6, 50}, {0.7, 46},  {0.8, 37},  {0.85, 28},
                                            {0.9, 19}, {0.95, 12}, {0.99, 5}, {1.0, 2}};
    for (size_t i = 1; i < std::size(kPoints); ++i)
        if (q <= kPoints[i][0]) {
            const double t = (q - kPoints[i - 1][0]) / (kPoints[i][0] - kPoints[i - 1][0]);
            return U8(std::lround(kPoints[i - 1][1] + t * (kPoints[i][1] - kPoints[i - 1][1])));
        }
    return 2;
}

}  // namespace

// ---- Writer ---------------------------------------------------------------------------------

TQXWICWriter::TQXWICWriter() : FResolutionX(DefaultDpiX), FResolutionY(DefaultDpiY) {}

TQXWICWriter::~TQXWICWriter() { Close(); }

bool TQXWICWriter::IsAvailable() const { return IsWICAvailable(); }

bool TQXWICWriter::Open(plat::TStream& Stream, int32_t FileType)
{
    if (!IsAvailable() || FileType != qxftHDP)
        return false;
    FStream = &Stream;
    FStartPosition = Stream.Position();
    return true;
}

void TQXWICWriter::Close() { FStream = nullptr; }

bool TQXWICWriter::WriteFrame(TQXBitmap& Bitmap, TQXIOParams* Params)
{
    if (FStream == nullptr || Bitmap.IsEmpty())
        return false;
    if (Params != nullptr) {
        FResolutionX = Params->DpiX;
        FResolutionY = Params->DpiY;
        FImageQuality = Params->HDPQuality;
        FLossless = Params->HDPLossless;
    }

    // Formats the encoder has no row for go from a copy in the nearest one it has.
    TQXBitmap* source = &Bitmap;
    std::unique_ptr<TQXBitmap> copy;
    TQXPixelFormat format = Bitmap.GetPixelFormat();
    if (format == qx8p || format == qx32RGB || format == qxCIELab || format == qx32f) {
        const TQXPixelFormat target = format == qx32f ? qx16g : qx24RGB;
        copy = std::make_unique<TQXBitmap>();
        if (!copy->Allocate(Bitmap.GetWidth(), Bitmap.GetHeight(), target))
            return false;
        copy->CopyAndConvertFormat(Bitmap);
        if (copy->GetPixelFormat() != target || copy->IsEmpty())
            return false;
        source = copy.get();
        format = target;
    }

    PKPixelFormatGUID pixelFormat;
    COLORFORMAT internal = YUV_444;
    switch (format) {
    case qx1g: pixelFormat = GUID_PKPixelFormatBlackWhite; internal = Y_ONLY; break;
    case qx8g: pixelFormat = GUID_PKPixelFormat8bppGray; internal = Y_ONLY; break;
    case qx16g: pixelFormat = GUID_PKPixelFormat16bppGray; internal = Y_ONLY; break;
    case qx24RGB: pixelFormat = GUID_PKPixelFormat24bppBGR; break;
    case qxRGB48: pixelFormat = GUID_PKPixelFormat48bppRGB; break;
    case qxCMYK: pixelFormat = GUID_PKPixelFormat32bppCMYK; internal = CMYK; break;
    default: return false;
    }

    // Quality as the command-line encoder's -q: 1 (or no quality, or the lossless flag) is
    // lossless; below 0.5 chroma is subsampled 4:2:0 and two levels of overlap smooth the blocks.
    const double quality = FImageQuality < 0 ? 1.0 : FImageQuality;
    const bool lossless = FLossless || quality >= 1.0;
    CWMIStrCodecParam scp;
    std::memset(&scp, 0, sizeof(scp));
    scp.bVerbose = FALSE;
    scp.cfColorFormat = internal;
    scp.bdBitDepth = BD_LONG;
    scp.bfBitstreamFormat = FREQUENCY;
    scp.bProgressiveMode = TRUE;
    scp.olOverlap = OL_ONE;
    scp.sbSubband = SB_ALL;
    scp.uAlphaMode = 0;
    scp.uiDefaultQPIndex = 1;
    if (!lossless) {
        const double q = std::clamp(quality, 0.0, 1.0);
        scp.uiDefaultQPIndex = QuantiserForQuality(q);
        if (q < 0.5) {
            scp.olOverlap = OL_TWO;
            if (internal == YUV_444)
                scp.cfColorFormat = YUV_420;
        }
    }

    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    const int32_t rowLen = RowBytes(width, PixelFormatBitCount[format]);
    const int64_t stride = (int64_t(rowLen) + 15) / 16 * 16;
    std::vector<uint8_t> band;
    try {
        band.resize(size_t(stride * kBandLines));
    } catch (const std::bad_alloc&) {
        return false;
    }

    TStreamBridge bridge{};
    InitBridge(bridge, *FStream);
    PKImageEncode* encoder = nullptr;
    if (Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder))) ||
        encoder == nullptr)
        return false;
    struct TEncoderHolder {
        PKImageEncode* E;
        ~TEncoderHolder()
        {
            if (E != nullptr)
                E->Release(&E);
        }
    } holder{encoder};

    const Float rx = FResolutionX > 0 ? Float(FResolutionX) : Float(DefaultDpiX);
    const Float ry = FResolutionY > 0 ? Float(FResolutionY) : Float(DefaultDpiY);
    if (Failed(encoder->Initialize(encoder, &bridge.Stream, &scp, sizeof(scp))) ||
        Failed(encoder->SetPixelFormat(encoder, pixelFormat)) || Failed(encoder->SetSize(encoder, width, height)) ||
        Failed(encoder->SetResolution(encoder, rx, ry)) || Failed(encoder->WritePixelsBandedBegin(encoder, nullptr)))
        return false;
    for (int32_t y0 = 0; y0 < height; y0 += kBandLines) {
        const int32_t lines = std::min(kBandLines, height - y0);
        for (int32_t i = 0; i < lines; ++i) {
            const uint8_t* src = source->GetScanline(y0 + i);
            uint8_t* dst = band.data() + size_t(i) * size_t(stride);
            if (format == qxCMYK) {
                for (int32_t x = 0; x < rowLen; ++x)
                    dst[x] = uint8_t(~src[x]);
            } else {
                std::memcpy(dst, src, size_t(rowLen));
            }
        }
        if (Failed(encoder->WritePixelsBanded(encoder, U32(lines), band.data(), U32(stride),
                                              y0 + lines >= height ? TRUE : FALSE)))
            return false;
    }
    return !Failed(encoder->WritePixelsBandedEnd(encoder));
}

// ---- Entry points ---------------------------------------------------------------------------

void ReadHDPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool /*Preview*/)
{
    if (Progress.OnProgress)
        Progress.OnProgress(Progress.Sender, 0);
    {
        TQXWICReader reader;
        if (reader.Open(Stream, qxftHDP))
            reader.ReadFrame(IOParams.ImageIndex, Bitmap, Progress.Aborting, &IOParams);
        else
            Progress.SetAborting();
    }
    if (Progress.OnProgress)
        Progress.OnProgress(Progress.Sender, 0);
}

void WriteHDPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress)
{
    if (!IsWICAvailable()) {
        Progress.SetAborting();
        return;
    }
    if (Progress.OnProgress)
        Progress.OnProgress(Progress.Sender, 0);
    // The file is made in memory first: the TIFF handler that adds the EXIF tags writes offsets as
    // stream positions, which are the file's own only when it starts at 0.
    plat::TMemoryStream file;
    bool written = false;
    {
        TQXWICWriter writer;
        written = writer.Open(file, qxftHDP) && writer.WriteFrame(Bitmap, &IOParams);
    }
    if (written) {
        file.SetPosition(0);
        InjectEXIFTags(&file, &file, plat::WideString(), IOParams, 0, plat::WideString());
        const int64_t start = Stream.Position();
        written = Stream.Write(file.Memory(), file.Size()) == file.Size();
        Stream.SetPosition(start);
    }
    if (!written)
        Progress.SetAborting();
    if (Progress.OnProgress)
        Progress.OnProgress(Progress.Sender, 0);
}

}  // namespace imaging
