// HD Photo through jxrlib's glue layer (PKImageDecode, PKImageEncode, PKFormatConverter) over a
// WMPStream that forwards to a plat::TStream. jxrlib is only the imaging engine's, so it lives
// here rather than in platform/; its headers come last because they define min, max and other
// bare macros.
#include "imaging/codecs/hdphoto_codec.h"

#include "imaging/codecs/child_process.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxexif.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <JXRGlue.h>
#include <JXRTest.h>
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

// A read-only WMPStream over the file's bytes in memory. The reader decodes from a copy of the
// file so that the child process that decodes touches no plat::TStream.
struct TMemoryBridge {
    WMPStream Stream;
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
};

TMemoryBridge* MemoryOf(WMPStream* stream) { return static_cast<TMemoryBridge*>(stream->state.pvObj); }

// As a file does: a read past the end delivers what there is and fails; jxrlib reads ahead in
// blocks and goes on with the part it got.
ERR MemoryRead(WMPStream* stream, void* buffer, size_t count)
{
    TMemoryBridge* m = MemoryOf(stream);
    const size_t there = m->Pos < m->Size ? std::min(count, m->Size - m->Pos) : 0;
    if (there > 0)
        std::memcpy(buffer, m->Data + m->Pos, there);
    m->Pos += there;
    return there == count ? WMP_errSuccess : WMP_errFileIO;
}

ERR MemoryWrite(WMPStream*, const void*, size_t) { return WMP_errFileIO; }

ERR MemorySetPos(WMPStream* stream, size_t position)
{
    MemoryOf(stream)->Pos = position;  // past the end is allowed, reads there fail
    return WMP_errSuccess;
}

ERR MemoryGetPos(WMPStream* stream, size_t* position)
{
    *position = MemoryOf(stream)->Pos;
    return WMP_errSuccess;
}

Bool MemoryEOS(WMPStream* stream) { return MemoryOf(stream)->Pos >= MemoryOf(stream)->Size; }

void InitMemoryBridge(TMemoryBridge& m, const std::string& bytes)
{
    std::memset(&m.Stream, 0, sizeof(m.Stream));
    m.Stream.state.pvObj = &m;
    m.Stream.fMem = FALSE;
    m.Stream.Close = BridgeClose;
    m.Stream.EOS = MemoryEOS;
    m.Stream.Read = MemoryRead;
    m.Stream.Write = MemoryWrite;
    m.Stream.SetPos = MemorySetPos;
    m.Stream.GetPos = MemoryGetPos;
    m.Data = reinterpret_cast<const uint8_t*>(bytes.data());
    m.Size = bytes.size();
    m.Pos = 0;
}

// The container is a little-endian TIFF-like structure: "II", 0xBC, a version byte, then the
// offset of its one directory. jxrlib trusts the directory's types and counts (an unknown type
// stops the process on an assertion), so the directory is checked here first: inside the file,
// every type a TIFF type (the standard one for descriptive tags), every value that lies elsewhere
// inside the file, every text ended, and the transformation one jxrlib knows.
constexpr uint32_t kPixelFormatTag = 0xBC01;
constexpr uint32_t kTransformationTag = 0xBC02;
constexpr uint32_t kImageOffsetTag = 0xBCC0;
constexpr uint32_t kImageByteCountTag = 0xBCC1;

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

uint32_t U16At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32At(const uint8_t* p) { return U16At(p) | U16At(p + 2) << 16; }

// What the checks of the container found that the codestream check needs.
struct TContainer {
    const uint8_t* PixelFormat = nullptr;  // 16 bytes, a jxrlib pixel format GUID
    int64_t ImageOffset = -1;
    int64_t ImageBytes = -1;
};

bool ContainerLooksSound(const std::string& file, TContainer& found)
{
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    const int64_t size = int64_t(file.size());
    if (size < 8 || data[0] != 'I' || data[1] != 'I' || data[2] != 0xBC)
        return false;
    const int64_t ifd = U32At(data + 4);
    if (ifd < 8 || ifd + 2 > size)
        return false;
    const int64_t count = U16At(data + ifd);
    if (count == 0 || ifd + 2 + count * 12 > size)
        return false;
    static constexpr int64_t kTypeSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = data + ifd + 2 + i * 12;
        const uint32_t tag = U16At(e), type = U16At(e + 2);
        if (type < 1 || type > 12)
            return false;
        const int64_t values = U32At(e + 4);
        const int64_t bytes = values * kTypeSizes[type];
        for (const TDescriptiveTag& d : kDescriptiveTags)
            if (tag == d.Tag && type != d.Type)
                return false;
        // The transformation tag names one of the 8 flips and quarter turns.
        if (tag == kTransformationTag && (bytes > 4 || U32At(e + 8) >= 8))
            return false;
        const int64_t at = bytes > 4 ? int64_t(U32At(e + 8)) : -1;
        if (bytes > 4 && at + bytes > size)
            return false;
        const uint8_t* value = bytes > 4 ? data + at : e + 8;
        if (type == 2 && (bytes == 0 || value[bytes - 1] != 0))  // ASCII text must end in a NUL
            return false;
        auto number = [&]() -> int64_t {
            if (values != 1 || (type != 3 && type != 4))
                return -1;
            return type == 3 ? int64_t(U16At(value)) : int64_t(U32At(value));
        };
        if (tag == kPixelFormatTag && type == 1 && values == 16)
            found.PixelFormat = value;
        else if (tag == kImageOffsetTag)
            found.ImageOffset = number();
        else if (tag == kImageByteCountTag)
            found.ImageBytes = number();
    }
    return true;
}

// Reads the bits of the codestream's headers, most significant first; past the end reads zeros
// and marks the reader short.
struct TBitReader {
    const uint8_t* Data;
    int64_t Size;
    int64_t Bit = 0;
    bool Short = false;

    uint32_t Get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++Bit) {
            const int64_t byte = Bit >> 3;
            if (byte >= Size) {
                Short = true;
                v <<= 1;
                continue;
            }
            v = v << 1 | ((Data[byte] >> (7 - (Bit & 7))) & 1u);
        }
        return v;
    }
};

// The codestream's image header against the container's pixel format. jxrlib takes the output
// format from both and stops the process on an assertion in its row output when they disagree or
// when bilevel output does not come from a grey-only image plane, so such a file is refused here.
bool CodestreamLooksSound(const std::string& file, const TContainer& container, int64_t& pixels)
{
    if (container.PixelFormat == nullptr || container.ImageOffset < 0 || container.ImageBytes <= 0 ||
        container.ImageOffset > int64_t(file.size()) ||
        container.ImageBytes > int64_t(file.size()) - container.ImageOffset)
        return false;
    const auto* image = reinterpret_cast<const uint8_t*>(file.data()) + container.ImageOffset;
    if (container.ImageBytes < 8 || std::memcmp(image, "WMPHOTO", 8) != 0)
        return false;
    TBitReader bits{image + 8, container.ImageBytes - 8};
    bits.Get(8);                               // version, hard tiling, sub-version
    const bool tiling = bits.Get(1) != 0;
    bits.Get(7);                               // frequency order, subordinate transform, index table, overlap
    const bool shortHeader = bits.Get(1) != 0;
    bits.Get(1);                               // long words
    const bool windowing = bits.Get(1) != 0;
    bits.Get(5);                               // trimmed flexbits, reserved, red-blue, premultiplied, planar alpha
    const uint32_t outputFormat = bits.Get(4);
    const uint32_t outputDepth = bits.Get(4);
    const int64_t width = int64_t(bits.Get(shortHeader ? 16 : 32)) + 1;
    const int64_t height = int64_t(bits.Get(shortHeader ? 16 : 32)) + 1;
    pixels = width <= INT64_MAX / height ? width * height : INT64_MAX;  // 2^32 x 2^32 passes int64
    if (tiling) {
        const uint32_t columns = bits.Get(12), rows = bits.Get(12);
        bits.Bit += int64_t(columns + rows) * (shortHeader ? 8 : 16);
    }
    if (windowing)
        bits.Get(24);                          // four 6-bit margins
    const uint32_t internalFormat = bits.Get(3);  // the image plane header follows at once
    if (bits.Short)
        return false;

    PKPixelFormatGUID guid;
    std::memcpy(&guid, container.PixelFormat, sizeof(guid));
    PKPixelInfo info;
    std::memset(&info, 0, sizeof(info));
    info.pGUIDPixFmt = &guid;
    if (Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) || info.cbitUnit == 0)
        return false;
    auto bilevel = [](uint32_t depth) { return depth == BD_1 || depth == BD_1alt; };
    if (uint32_t(info.cfColorFormat) != outputFormat ||
        (uint32_t(info.bdBitDepth) != outputDepth && !(bilevel(info.bdBitDepth) && bilevel(outputDepth))))
        return false;
    if (bilevel(outputDepth) && (outputFormat != Y_ONLY || internalFormat != Y_ONLY))
        return false;
    return true;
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

namespace {

// The containers jxrlib's glue layer has decoders for: its own, and the plain TIFF and BMP readers
// of its test library. GIF (2), JPEG (3), ICO (6) and PNG (8) are mapped file types with no
// decoder behind them here, so they do not open.
const PKIID* DecoderFor(int32_t fileType)
{
    switch (fileType) {
    case qxftTIFF: return &IID_PKImageTifDecode;
    case qxftBMP: return &IID_PKImageBmpDecode;
    case qxftHDP: return &IID_PKImageWmpDecode;
    default: return nullptr;
    }
}

PKImageDecode* CreateDecoder(int32_t fileType)
{
    const PKIID* iid = DecoderFor(fileType);
    void* decoder = nullptr;
    if (iid == nullptr)
        return nullptr;
    const ERR err = fileType == qxftHDP ? PKCodecFactory_CreateCodec(iid, &decoder)
                                        : PKTestFactory_CreateCodec(iid, &decoder);
    return Failed(err) ? nullptr : static_cast<PKImageDecode*>(decoder);
}

// Parsing and decoding run in a child process (a damaged file can crash jxrlib's decoder, which
// checks little of the coded data). The whole read, from Open to the last row of the frame, has
// kReadTimeMs whatever size the file declares; parsing the headers alone at most kProbeTimeMs
// of it.
constexpr int64_t kProbeTimeMs = 5000;
constexpr int64_t kReadTimeMs = 10000;

using TClock = std::chrono::steady_clock;

// Milliseconds left of a budget that ends at deadline, at least 1 (a child given no time at all
// is stopped at once, which is how the budget ends).
int64_t MsLeft(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return std::max<int64_t>(1, left);
}

// Pixels the coded image plane can fill at most: every macroblock of 16 x 16 pixels costs at
// least one bit (its DC band at the best compression), tiles and bands only add to that.
int64_t CoverablePixels(int64_t codestreamBytes) { return codestreamBytes * 8 * 256; }

// What the child that opens the file reports.
struct TProbe {
    I32 Width;
    I32 Height;
    U32 Frames;
    Float ResolutionX;
    Float ResolutionY;
    PKPixelFormatGUID PixelFormat;
};

// Opens the file in jxrlib over the bridge; in the child process only.
PKImageDecode* OpenDecoder(int32_t fileType, TMemoryBridge& bridge)
{
    PKImageDecode* decoder = CreateDecoder(fileType);
    if (decoder == nullptr || Failed(decoder->Initialize(decoder, &bridge.Stream)))
        return nullptr;
    decoder->fStreamOwner = FALSE;
    return decoder;
}

}  // namespace

namespace {

// How a frame's rows come out of jxrlib and into the bitmap, settled from the probe alike in the
// parent and in the child.
struct TDecodePlan {
    int64_t Width = 0, Height = 0;
    PKPixelInfo SourceInfo{};
    TQXPixelFormat Format = qx24RGB;
    // swapRGB: RGB rows become our blue-first order; quad: four bytes a pixel, the fourth (alpha
    // or padding) dropped, which jxrlib's converter does not offer.
    bool Invert = false, SwapRGB = false, Convert = false, Quad = false;
    int64_t Stride = 0;
    int32_t RowLen = 0;
};

// fileBytes: the file's bytes, which the reader holds beside the bitmap.
bool PlanDecode(const TProbe& probe, int32_t fileType, int64_t fileBytes, TDecodePlan& plan)
{
    const PKPixelFormatGUID& source = probe.PixelFormat;
    if (!LookupPixelFormat(source, plan.SourceInfo))
        return false;
    plan.SourceInfo.pGUIDPixFmt = nullptr;  // channels and bits are what is kept of it
    plan.Width = probe.Width;
    plan.Height = probe.Height;
    if (!CodecImageFits(plan.Width, plan.Height))
        return false;
    // Native formats are copied as decoded; everything else goes through jxrlib's converter.
    if (SameFormat(source, GUID_PKPixelFormatBlackWhite))
        plan.Format = qx1g;
    else if (SameFormat(source, GUID_PKPixelFormat24bppBGR))
        plan.Format = qx24RGB;
    else if (SameFormat(source, GUID_PKPixelFormat24bppRGB))
        plan.SwapRGB = true;
    else if (SameFormat(source, GUID_PKPixelFormat32bppBGRA) || SameFormat(source, GUID_PKPixelFormat32bppBGR))
        plan.Quad = true;
    else if (SameFormat(source, GUID_PKPixelFormat32bppRGBA) || SameFormat(source, GUID_PKPixelFormat32bppRGB))
        plan.Quad = plan.SwapRGB = true;
    else if (SameFormat(source, GUID_PKPixelFormat8bppGray))
        plan.Format = qx8g;
    else if (SameFormat(source, GUID_PKPixelFormat16bppGray))
        plan.Format = qx16g;
    else if (SameFormat(source, GUID_PKPixelFormat48bppRGB))
        plan.Format = qxRGB48;
    else if (SameFormat(source, GUID_PKPixelFormat32bppCMYK)) {
        plan.Format = qxCMYK;
        plan.Invert = true;  // the file holds ink, our CMYK rows hold 255 minus the ink
    } else
        plan.Convert = true;
    // jxrlib's TIFF reader names RGBA and RGBX rows BGRA and BGRX but hands them over as stored,
    // red first.
    if (fileType == qxftTIFF && plan.Quad)
        plan.SwapRGB = true;
    // The converter converts in place, so a band row must hold the wider of both formats.
    const int64_t decodedBits = std::max<int64_t>(plan.SourceInfo.cbitUnit, plan.Convert ? 24 : 0);
    plan.Stride = (RowBytes(plan.Width, decodedBits) + 15) / 16 * 16;
    if (plan.Stride * kBandLines > int64_t(INT32_MAX))
        return false;
    plan.RowLen = RowBytes(plan.Width, PixelFormatBitCount[plan.Format]);
    return CodecBitmapFits(plan.Width, plan.Height, PixelFormatBitCount[plan.Format], fileBytes);
}

// What the child that opens the file reports; jxrlib's test readers count no frames: a file they
// opened is one picture. In the child process only.
bool ProbeDecoder(PKImageDecode* decoder, int32_t fileType, TProbe& p)
{
    p = TProbe{};
    if (Failed(decoder->GetSize(decoder, &p.Width, &p.Height)) || Failed(decoder->GetFrameCount(decoder, &p.Frames)) ||
        Failed(decoder->GetPixelFormat(decoder, &p.PixelFormat)))
        return false;
    if (Failed(decoder->GetResolution(decoder, &p.ResolutionX, &p.ResolutionY)))
        p.ResolutionX = p.ResolutionY = 0;
    if (p.Frames == 0 && fileType != qxftHDP)
        p.Frames = 1;
    return true;
}

bool ProbeIsUsable(const TProbe& p) { return p.Width > 0 && p.Height > 0 && p.Frames > 0; }

// Decodes frame Index band by band and sends the finished rows; in the child process only.
bool DecodeRows(PKImageDecode* decoder, int32_t fileType, int32_t index, const TDecodePlan& plan, TChildOutput& out)
{
    if (fileType == qxftHDP && Failed(decoder->SelectFrame(decoder, U32(index))))
        return false;
    PKFormatConverter* converter = nullptr;
    bool swap = plan.SwapRGB;
    if (plan.Convert) {
        // Only the converter knows the odd formats; what it cannot turn into 24-bit BGR or RGB is
        // refused.
        char bmp[] = ".bmp", tif[] = ".tif";
        if (Failed(PKCodecFactory_CreateFormatConverter(&converter)) || converter == nullptr)
            return false;
        if (Failed(converter->Initialize(converter, decoder, bmp, GUID_PKPixelFormat24bppBGR))) {
            converter->Release(&converter);
            if (Failed(PKCodecFactory_CreateFormatConverter(&converter)) || converter == nullptr ||
                Failed(converter->Initialize(converter, decoder, tif, GUID_PKPixelFormat24bppRGB)))
                return false;
            swap = true;
        }
    }
    const int64_t width = plan.Width, height = plan.Height, stride = plan.Stride;
    const int32_t rowLen = plan.RowLen;
    std::vector<uint8_t> band(size_t(stride * kBandLines));
    std::vector<uint8_t> rows(size_t(rowLen) * kBandLines);
    for (int32_t y0 = 0; y0 < height; y0 += kBandLines) {
        const int32_t lines = int32_t(std::min<int64_t>(kBandLines, height - y0));
        const PKRect rect = {0, y0, I32(width), lines};
        const ERR err = converter != nullptr ? converter->Copy(converter, &rect, band.data(), U32(stride))
                                             : decoder->Copy(decoder, &rect, band.data(), U32(stride));
        if (Failed(err))
            return false;
        for (int32_t i = 0; i < lines; ++i) {
            const uint8_t* src = band.data() + size_t(i) * size_t(stride);
            uint8_t* dst = rows.data() + size_t(i) * size_t(rowLen);
            if (plan.Quad) {
                const int r = swap ? 0 : 2, b = 2 - r;
                for (int64_t x = 0; x < width; ++x, src += 4, dst += 3) {
                    dst[0] = src[b];
                    dst[1] = src[1];
                    dst[2] = src[r];
                }
            } else if (swap) {
                for (int64_t x = 0; x < width; ++x, src += 3, dst += 3) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                }
            } else if (plan.Invert) {
                for (int32_t x = 0; x < rowLen; ++x)
                    dst[x] = uint8_t(~src[x]);
            } else {
                std::memcpy(dst, src, size_t(rowLen));
            }
        }
        if (!out.Write(rows.data(), size_t(lines) * size_t(rowLen)))
            return false;
    }
    return true;
}

}  // namespace

struct TQXWICReader::TState {
    std::string Bytes;  // the file from its start, decoded from here
    plat::TStream* Stream = nullptr;
    int64_t Start = 0;
    int32_t FileType = 0;
    bool Opened = false;
    // Opened for a read: jxrlib has not parsed the headers yet; ReadFrame's child does both.
    bool Deferred = false;
    int64_t Pixels = -1;  // from the codestream's header; -1 when not known
    TClock::time_point Deadline{};  // of the read that Open began
    bool FirstRead = false;         // the next ReadFrame is that read's, within its deadline
    TProbe Probe{};
    double ResolutionX = 0;
    double ResolutionY = 0;

    void Release()
    {
        Opened = false;
        Deferred = false;
        Pixels = -1;
        Bytes.clear();
        Bytes.shrink_to_fit();
        Stream = nullptr;
        Probe = TProbe{};
    }
};

TQXWICReader::TQXWICReader() : F(std::make_unique<TState>())
{
    F->ResolutionX = DefaultDpiX;
    F->ResolutionY = DefaultDpiY;
}

TQXWICReader::~TQXWICReader() { Close(); }

bool TQXWICReader::IsAvailable() const { return IsWICAvailable(); }

int32_t TQXWICReader::GetFrameWidth() const { return F->Opened ? F->Probe.Width : 0; }
int32_t TQXWICReader::GetFrameHeight() const { return F->Opened ? F->Probe.Height : 0; }

void TQXWICReader::Close() { F->Release(); }

bool TQXWICReader::Open(plat::TStream& Stream, int32_t FileType, int32_t Frame)
{
    if (!IsAvailable() || DecoderFor(FileType) == nullptr)
        return false;
    F->Release();
    F->Deadline = TClock::now() + std::chrono::milliseconds(kReadTimeMs);
    F->FirstRead = true;
    // The file is read whole from the stream's position; container offsets count from there.
    const int64_t start = Stream.Position();
    try {
        const int64_t size = Stream.Size() - start;
        if (size <= 0 || size > int64_t(SIZE_MAX / 2))
            return false;
        F->Bytes.resize(size_t(size));
        const bool whole = Stream.Read(F->Bytes.data(), size) == size;
        Stream.SetPosition(start);
        if (!whole) {
            F->Release();
            return false;
        }
    } catch (...) {
        F->Release();
        return false;
    }
    if (FileType == qxftHDP) {
        TContainer container;
        int64_t pixels = -1;
        // A header that declares more pixels than the coded data can fill is refused before
        // anything is decoded or allocated for it.
        if (!ContainerLooksSound(F->Bytes, container) || !CodestreamLooksSound(F->Bytes, container, pixels) ||
            !CodecDataCanFill(pixels, CoverablePixels(container.ImageBytes))) {
            F->Release();
            return false;
        }
        F->Pixels = pixels;
    }
    if (Frame >= 0) {
        F->Stream = &Stream;
        F->Start = start;
        F->FileType = FileType;
        F->Opened = F->Deferred = true;
        return true;
    }

    const std::string& bytes = F->Bytes;
    TProbe probe{};
    std::string reported;
    const bool opened = RunInChildProcess(
        [&](TChildOutput& out) {
            TMemoryBridge bridge;
            InitMemoryBridge(bridge, bytes);
            PKImageDecode* decoder = OpenDecoder(FileType, bridge);
            TProbe p{};
            return decoder != nullptr && ProbeDecoder(decoder, FileType, p) && out.Write(&p, sizeof(p));
        },
        [&](const uint8_t* data, size_t count) {
            if (reported.size() + count > sizeof(TProbe))
                return false;
            reported.append(reinterpret_cast<const char*>(data), count);
            return true;
        },
        std::min(kProbeTimeMs, MsLeft(F->Deadline)), nullptr);
    if (!opened || reported.size() != sizeof(TProbe)) {
        F->Release();
        return false;
    }
    std::memcpy(&probe, reported.data(), sizeof(probe));
    if (!ProbeIsUsable(probe)) {
        F->Release();
        return false;
    }
    F->Stream = &Stream;
    F->Start = start;
    F->FileType = FileType;
    F->Probe = probe;
    F->Opened = true;
    return true;
}

void TQXWICReader::ReadFrame(int32_t Index, TQXBitmap& Bitmap, std::atomic<bool>* Aborting, TQXIOParams* Params)
{
    auto fail = [&] {
        if (Aborting != nullptr)
            Aborting->store(true, std::memory_order_relaxed);
    };
    if (!IsAvailable() || !F->Opened || Index < 0)
        return fail();
    // Opened for another frame than this one: the headers are parsed (and the frame decoded) by
    // this read's child all the same.
    const bool deferred = F->Deferred;
    if (!deferred && U32(Index) >= F->Probe.Frames)
        return fail();

    // The child decodes band by band and sends the finished rows, after the probe when the
    // headers were not parsed yet; the parent copies the rows into the bitmap as they come.
    const std::string& bytes = F->Bytes;
    const int32_t fileType = F->FileType;
    TDecodePlan plan;
    bool planned = false;
    if (!deferred) {
        if (!PlanDecode(F->Probe, fileType, int64_t(bytes.size()), plan))
            return fail();
        if (!Bitmap.AllocateForOverwrite(int32_t(plan.Width), int32_t(plan.Height), plan.Format))
            return fail();
        planned = true;
    }
    auto decode = [&](TChildOutput& out) {
        TMemoryBridge bridge;
        InitMemoryBridge(bridge, bytes);
        PKImageDecode* decoder = OpenDecoder(fileType, bridge);
        if (decoder == nullptr)
            return false;
        TDecodePlan childPlan = plan;
        if (deferred) {
            TProbe p{};
            if (!ProbeDecoder(decoder, fileType, p) || !out.Write(&p, sizeof(p)))
                return false;
            if (!ProbeIsUsable(p) || U32(Index) >= p.Frames || !PlanDecode(p, fileType, int64_t(bytes.size()), childPlan))
                return true;  // the parent refuses the frame from the probe
        }
        return DecodeRows(decoder, fileType, Index, childPlan, out);
    };
    std::string reported;
    int64_t total = planned ? int64_t(plan.RowLen) * plan.Height : 0, received = 0;
    auto receive = [&](const uint8_t* data, size_t count) {
        if (!planned) {
            const size_t take = std::min(count, sizeof(TProbe) - reported.size());
            reported.append(reinterpret_cast<const char*>(data), take);
            data += take;
            count -= take;
            if (reported.size() < sizeof(TProbe))
                return true;
            TProbe p{};
            std::memcpy(&p, reported.data(), sizeof(p));
            F->Probe = p;
            if (!ProbeIsUsable(p) || U32(Index) >= p.Frames || !PlanDecode(p, fileType, int64_t(bytes.size()), plan) ||
                !Bitmap.AllocateForOverwrite(int32_t(plan.Width), int32_t(plan.Height), plan.Format))
                return false;
            planned = true;
            total = int64_t(plan.RowLen) * plan.Height;
        }
        if (int64_t(count) > total - received)
            return false;
        const int32_t rowLen = plan.RowLen;
        while (count > 0) {
            const int32_t y = int32_t(received / rowLen), x = int32_t(received % rowLen);
            const size_t piece = std::min(count, size_t(rowLen - x));
            std::memcpy(Bitmap.GetScanline(y) + x, data, piece);
            data += piece;
            count -= piece;
            received += int64_t(piece);
        }
        return true;
    };
    // What is left of the read's time, however many pixels the headers declare; a later frame of
    // the same file is a read of its own.
    if (!F->FirstRead)
        F->Deadline = TClock::now() + std::chrono::milliseconds(kReadTimeMs);
    F->FirstRead = false;
    const bool decoded = RunInChildProcess(decode, receive, MsLeft(F->Deadline), Aborting);
    if (deferred) {
        // The headers are parsed now, whatever became of the frame.
        F->Deferred = false;
        if (reported.size() != sizeof(TProbe) || !ProbeIsUsable(F->Probe))
            F->Probe = TProbe{};
    }
    if (!decoded || !planned || received != total) {
        Bitmap.FreeImage(true);
        return fail();
    }

    const Float rx = F->Probe.ResolutionX, ry = F->Probe.ResolutionY;
    if (std::isfinite(rx) && std::isfinite(ry) && rx > 0 && ry > 0) {
        F->ResolutionX = rx;
        F->ResolutionY = ry;
    }
    const bool keepNative = Params == nullptr || Params->NativePixelFormat;
    if (!keepNative && plan.Format != qx1g && plan.Format != qx24RGB)
        Bitmap.ConvertInPlace(qx24RGB);

    if (Params != nullptr) {
        // The container is a TIFF-like structure: its EXIF fields come through the TIFF reader.
        plat::TStream& stream = *F->Stream;
        try {
            const int64_t saved = stream.Position();
            stream.SetPosition(F->Start);
            LoadExifFromStream(stream, *Params);
            stream.SetPosition(saved);
        } catch (...) {
        }
        const PKPixelInfo& sourceInfo = plan.SourceInfo;
        Params->BitsPerSample = int32_t(sourceInfo.cbitUnit / std::max<size_t>(sourceInfo.cChannel, 1));
        Params->SamplesPerPixel = int32_t(sourceInfo.cChannel);
        Params->StoredWidth = int32_t(plan.Width);
        Params->StoredHeight = int32_t(plan.Height);
        Params->Width = Bitmap.GetWidth();
        Params->Height = Bitmap.GetHeight();
        // The container's resolution is any float: held to what a DPI field can take.
        Params->SetDpiX(int32_t(std::min(F->ResolutionX, double(INT32_MAX))));
        Params->SetDpiY(int32_t(std::min(F->ResolutionY, double(INT32_MAX))));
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

namespace {

// The containers jxrlib's glue layer can write: its own, and TIFF and BMP through its test
// library. GIF (2), JPEG (3) and PNG (8) are mapped file types with no encoder behind them here.
const PKIID* EncoderFor(int32_t fileType)
{
    switch (fileType) {
    case qxftTIFF: return &IID_PKImageTifEncode;
    case qxftBMP: return &IID_PKImageBmpEncode;
    case qxftHDP: return &IID_PKImageWmpEncode;
    default: return nullptr;
    }
}

}  // namespace

bool TQXWICWriter::Open(plat::TStream& Stream, int32_t FileType)
{
    if (!IsAvailable() || EncoderFor(FileType) == nullptr)
        return false;
    FFileType = FileType;
    FStream = &Stream;
    FStartPosition = Stream.Position();
    return true;
}

void TQXWICWriter::Close() { FStream = nullptr; }

bool TQXWICWriter::WriteFrame(TQXBitmap& Bitmap, TQXIOParams* Params)
{
    if (FStream == nullptr || Bitmap.IsEmpty())
        return false;
    // The encoder codes whole 16 x 16 macroblocks: a picture whose padded area passes the
    // engine's pixel limit (a line of one pixel and millions of rows, say) would keep it busy for
    // minutes, so it is refused like a picture too large to read.
    const auto padded = [](int64_t side) { return (side + 15) / 16 * 16; };
    if (!CodecImageFits(padded(Bitmap.GetWidth()), padded(Bitmap.GetHeight())))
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
    case qx24RGB: pixelFormat = GUID_PKPixelFormat24bppBGR; break;  // as RGB in TIFF, below
    case qxRGB48: pixelFormat = GUID_PKPixelFormat48bppRGB; break;
    case qxCMYK: pixelFormat = GUID_PKPixelFormat32bppCMYK; internal = CMYK; break;
    default: return false;
    }
    // jxrlib's TIFF writer stores rows as given under an RGB tag.
    const bool swapRGB = FFileType == qxftTIFF && format == qx24RGB;
    if (swapRGB)
        pixelFormat = GUID_PKPixelFormat24bppRGB;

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
    const PKIID* iid = EncoderFor(FFileType);
    const ERR created = FFileType == qxftHDP
                            ? PKCodecFactory_CreateCodec(iid, reinterpret_cast<void**>(&encoder))
                            : PKTestFactory_CreateCodec(iid, reinterpret_cast<void**>(&encoder));
    if (Failed(created) || encoder == nullptr)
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
    // jxrlib's own encoder takes the image in bands; its TIFF and BMP writers take rows in calls
    // of any number of lines.
    const bool banded = FFileType == qxftHDP;
    if (Failed(banded ? encoder->Initialize(encoder, &bridge.Stream, &scp, sizeof(scp))
                      : encoder->Initialize(encoder, &bridge.Stream, nullptr, 0)) ||
        Failed(encoder->SetPixelFormat(encoder, pixelFormat)) || Failed(encoder->SetSize(encoder, width, height)) ||
        Failed(encoder->SetResolution(encoder, rx, ry)) ||
        (banded && Failed(encoder->WritePixelsBandedBegin(encoder, nullptr))))
        return false;
    for (int32_t y0 = 0; y0 < height; y0 += kBandLines) {
        const int32_t lines = std::min(kBandLines, height - y0);
        for (int32_t i = 0; i < lines; ++i) {
            const uint8_t* src = source->GetScanline(y0 + i);
            uint8_t* dst = band.data() + size_t(i) * size_t(stride);
            if (format == qxCMYK) {
                for (int32_t x = 0; x < rowLen; ++x)
                    dst[x] = uint8_t(~src[x]);
            } else if (swapRGB) {
                for (int32_t x = 0; x + 2 < rowLen; x += 3) {
                    dst[x] = src[x + 2];
                    dst[x + 1] = src[x + 1];
                    dst[x + 2] = src[x];
                }
            } else {
                std::memcpy(dst, src, size_t(rowLen));
            }
        }
        const ERR err = banded ? encoder->WritePixelsBanded(encoder, U32(lines), band.data(), U32(stride),
                                                            y0 + lines >= height ? TRUE : FALSE)
                               : encoder->WritePixels(encoder, U32(lines), band.data(), U32(stride));
        if (Failed(err))
            return false;
    }
    return !banded || !Failed(encoder->WritePixelsBandedEnd(encoder));
}

// ---- Entry points ---------------------------------------------------------------------------

void ReadHDPStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool /*Preview*/)
{
    if (Progress.OnProgress)
        Progress.OnProgress(Progress.Sender, 0);
    {
        TQXWICReader reader;
        if (reader.Open(Stream, qxftHDP, IOParams.ImageIndex))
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
