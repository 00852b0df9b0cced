// DICOM reader: the data set walk, frame location in native and encapsulated pixel data, and the
// decoders of each transfer syntax, joined by one step that turns stored samples into pixels.
#include "imaging/codecs/dicom_codec.h"

#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/dicom_dictionary.h"
#include "imaging/codecs/dicom_lossless.h"
#include "imaging/codecs/packbits.h"
#include "imaging/codecs/jpeg2000_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxkutils_draw.h"
#include "imaging/core/qxstreams.h"
#include "imaging/io/qxioparams.h"
#include "platform/jpeg2000_codec.h"
#include "platform/streams.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {

namespace {

constexpr char kExplicitBigEndian[] = "1.2.840.10008.1.2.2";
constexpr char kDeflated[] = "1.2.840.10008.1.2.1.99";

// Most bytes a deflated data set inflates to before its pixel data, 16 MiB under the default
// pixel limit: the elements that describe an image take a few kilobytes; what lies beyond this
// is not read.
int64_t DeflatedElementBytes() { return std::max<int64_t>(int64_t(64) << 10, CodecPixelLimit() / 16); }

// A palette colour table: its data words and what its descriptor says of them.
struct TPaletteLUT {
    std::vector<uint16_t> Data;
    bool HasDescriptor = false;
    int32_t Count = 0;        // entries (0 in the file means 65536)
    int32_t FirstMapped = 0;  // the stored value that maps to entry 0
    int32_t Bits = 16;        // bits of each entry
};

// The working record of one read.
struct TDICOMContext {
    TQXIOParams& Params;
    TQXProgressRec& Progress;
    plat::TStream* Stream = nullptr;  // where elements are read from (the inflated copy when deflated)
    int64_t StreamSize = 0;
    bool LittleEndian = true;
    plat::ByteString TransferSyntax;
    int32_t SamplesPerPixel = 1;
    plat::ByteString Photometric;
    int32_t PlanarConfiguration = 0;
    int32_t NumberOfFrames = 1;
    int32_t PixelRepresentation = 0;
    int32_t Columns = 0, Rows = 0;
    int32_t BitsAllocated = 0, BitsStored = 0;
    int32_t BytesPerSample = 0;
    TPaletteLUT LUT[3];
    double WindowCenter = -1, WindowWidth = -1;
    double RescaleIntercept = 0, RescaleSlope = 1;

    TDICOMContext(TQXIOParams& params, TQXProgressRec& progress) : Params(params), Progress(progress) {}

    int32_t Frames() const { return std::max(1, NumberOfFrames); }
    plat::ByteString PhotometricName() const { return UpperCaseA(TrimA(Photometric)); }
    bool IsPalette() const { return SamplesPerPixel == 1 && PhotometricName() == "PALETTE COLOR"; }
    bool IsMonochrome1() const { return PhotometricName() == "MONOCHROME1"; }
    void Fail() const { Progress.SetAborting(); }
};

// Text of a value block without the blanks and zero bytes that pad it.
plat::ByteString ValueText(const uint8_t* data, int32_t length)
{
    if (data == nullptr || length <= 0)
        return {};
    plat::ByteString s(reinterpret_cast<const char*>(data), size_t(length));
    const size_t nul = s.find('\0');
    if (nul != plat::ByteString::npos)
        s.resize(nul);
    return TrimA(s);
}

bool IsUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// Explicit VRs whose length field has 32 bits (after two reserved bytes).
bool HasLongLength(const char v[2])
{
    static constexpr const char* kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* l : kLong)
        if (v[0] == l[0] && v[1] == l[1])
            return true;
    return false;
}

int32_t ValueSize(const char vr[2])
{
    const plat::ByteString v(vr, 2);
    if (v == "SS" || v == "US")
        return 2;
    if (v == "UL" || v == "SL" || v == "FL")
        return 4;
    if (v == "FD")
        return 8;
    return 1;
}

// The data set of the deflated transfer syntax, inflated as it is read. Only a few bytes behind
// the position are kept (element headers peek and move back a little), unless KeepFrom asks for
// more; a long read is inflated straight into the reader's memory, so an element's value is held
// once, where it is stored. Nothing is inflated beyond Limit (bytes from the data set's start):
// the stream ends there as if the data did.
class TInflatingStream : public plat::TStream {
public:
    // The source stands at the first byte of the raw deflate data and ends at sourceEnd.
    TInflatingStream(plat::TStream& source, int64_t sourceEnd) : FSource(source), FSourceEnd(sourceEnd)
    {
        FOk = inflateInit2(&FZ, -15) == Z_OK;
    }
    ~TInflatingStream() override
    {
        if (FOk)
            inflateEnd(&FZ);
    }
    TInflatingStream(const TInflatingStream&) = delete;
    TInflatingStream& operator=(const TInflatingStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override
    {
        if (count <= 0 || FPos < FBase)
            return 0;
        auto* out = static_cast<uint8_t*>(buffer);
        int64_t done = 0;
        while (done < count) {
            const int64_t end = FBase + int64_t(FWindow.size());
            if (FPos < end) {
                const int64_t n = std::min(count - done, end - FPos);
                std::memcpy(out + done, FWindow.data() + (FPos - FBase), size_t(n));
                done += n;
                FPos += n;
                continue;
            }
            if (FPos > end && !Skip(FPos - end))
                break;  // the data ends before the position
            Trim();
            if (FKeepFrom < 0 && count - done >= kChunk) {
                // A long value goes straight to its place; nothing before it is needed again.
                const int64_t n = Produce(out + done, count - done);
                FWindow.clear();
                FBase = FProduced;
                done += n;
                FPos += n;
                break;
            }
            const size_t had = FWindow.size();
            FWindow.resize(had + kChunk);
            const int64_t n = Produce(FWindow.data() + had, kChunk);
            FWindow.resize(had + size_t(n));
            if (n == 0)
                break;
        }
        return done;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    // Moves anywhere from the oldest byte kept on; a position beyond what was inflated is reached
    // by the next read.
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override
    {
        const int64_t target = origin == plat::soBeginning ? offset
                               : origin == plat::soCurrent ? FPos + offset
                                                           : Size() + offset;
        if (target < FBase)
            return -1;
        FPos = target;
        return FPos;
    }
    // The end once the data or the limit was reached, otherwise the limit.
    int64_t Size() override { return Ended() ? FProduced : FLimit; }

    // Bytes of inflated data the stream may produce in all.
    void SetLimit(int64_t limit) { FLimit = std::max(limit, FProduced); }
    int64_t Limit() const { return FLimit; }
    // Keeps every byte from this position on (-1: only a few behind the position).
    void KeepFrom(int64_t position) { FKeepFrom = position; }
    // True once the data ended, the limit was reached or the data proved damaged.
    bool Ended() const { return FEnded || !FOk || FProduced >= FLimit; }
    // At least the bytes from the position to the end of the data (limit aside): what was
    // inflated, and for the deflate data not yet inflated the most deflate can make of it.
    int64_t MostLeft()
    {
        const int64_t inflated = std::max<int64_t>(0, FProduced - FPos);
        return FEnded ? inflated : inflated + SourceLeft() * 1032 + kChunk;
    }
    // True once the deflate data itself ended (not the limit).
    bool DataEnded() const { return FEnded || !FOk; }
    // True when the data proved damaged on the way.
    bool Damaged() const { return FDamaged || !FOk; }
    // Bytes of deflate data not yet taken from the source.
    int64_t SourceLeft() { return std::max<int64_t>(0, FSourceEnd - FSource.Position()) + FZ.avail_in; }

private:
    static constexpr int64_t kChunk = 65536;
    static constexpr int64_t kBehind = 64;  // bytes kept behind the position

    // Drops the part of the window no one will read again.
    void Trim()
    {
        const int64_t keep = FKeepFrom >= 0 ? std::min(FKeepFrom, FPos - kBehind) : FPos - kBehind;
        const int64_t drop = std::min<int64_t>(keep - FBase, int64_t(FWindow.size()));
        if (drop >= kChunk && drop * 2 >= int64_t(FWindow.size())) {
            FWindow.erase(FWindow.begin(), FWindow.begin() + drop);
            FBase += drop;
        }
    }
    // Inflates and forgets count bytes from the end of what was inflated; false when the data
    // ends first.
    bool Skip(int64_t count)
    {
        if (FKeepFrom >= 0) {
            // Kept bytes stay in the window: read them in like any other, within the limit.
            const int64_t room = std::min(count, FLimit - FProduced);
            const int64_t had = int64_t(FWindow.size());
            FWindow.resize(size_t(had + room));
            const int64_t n = Produce(FWindow.data() + had, room);
            FWindow.resize(size_t(had + n));
            return n == count;
        }
        uint8_t scratch[16384];
        while (count > 0) {
            const int64_t n = Produce(scratch, std::min<int64_t>(count, sizeof(scratch)));
            if (n == 0)
                return false;
            count -= n;
        }
        FWindow.clear();
        FBase = FProduced;
        return true;
    }
    // Inflates up to count bytes into out, within the limit; returns how many came.
    int64_t Produce(uint8_t* out, int64_t count)
    {
        count = std::min(count, FLimit - FProduced);
        int64_t done = 0;
        while (done < count && FOk && !FEnded) {
            if (FZ.avail_in == 0) {
                const int64_t left = FSourceEnd - FSource.Position();
                const int64_t n = left > 0 ? FSource.Read(FIn, std::min<int64_t>(left, sizeof(FIn))) : 0;
                if (n <= 0) {
                    FEnded = true;  // data cut short: what came out stands
                    break;
                }
                FZ.next_in = FIn;
                FZ.avail_in = uInt(n);
            }
            FZ.next_out = out + done;
            FZ.avail_out = uInt(std::min<int64_t>(count - done, 1 << 30));
            const uInt before = FZ.avail_out;
            const int rc = inflate(&FZ, Z_NO_FLUSH);
            done += before - FZ.avail_out;
            if (rc == Z_STREAM_END) {
                FEnded = true;
            } else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && before == FZ.avail_out)) {
                FEnded = FDamaged = true;  // damaged data: nothing is read from here on
            }
        }
        FProduced += done;
        return done;
    }

    plat::TStream& FSource;
    int64_t FSourceEnd;
    z_stream FZ{};
    bool FOk = false;
    bool FEnded = false;
    bool FDamaged = false;
    uint8_t FIn[16384];
    std::vector<uint8_t> FWindow;  // inflated bytes from FBase on
    int64_t FBase = 0;
    int64_t FProduced = 0;  // bytes inflated so far
    int64_t FPos = 0;
    int64_t FLimit = 0;
    int64_t FKeepFrom = -1;
};

void ReadLUTDescriptor(TPaletteLUT& lut, const uint8_t* data, int32_t length, bool littleEndian)
{
    if (data == nullptr || length < 6)
        return;
    auto word = [&](int32_t i) { return SwapWord(Get16(data + 2 * i), !littleEndian); };
    lut.HasDescriptor = true;
    lut.Count = word(0) == 0 ? 65536 : word(0);
    lut.FirstMapped = word(1);
    lut.Bits = word(2);
}

// ---- Turning stored samples into pixels ----------------------------------------------------------

// The value a stored code stands for: masked to its bits and, for signed samples, sign-extended.
inline int32_t StoredValue(uint32_t raw, int32_t bits, bool isSigned)
{
    const uint32_t mask = (1u << bits) - 1;
    raw &= mask;
    if (isSigned && (raw >> (bits - 1)) != 0)
        return int32_t(raw) - int32_t(1u << bits);
    return int32_t(raw);
}

// The output of every stored code 0 .. 2^bits - 1 of a grey image whose values span smin..smax:
// rescale, window (when set) and a stretch of the values present to 0..M; when they are all equal
// the rescaled and windowed value is kept, held to 0..M. Without stretch, codes are only shifted
// up to the top of the byte. MONOCHROME1 complements the result.
std::vector<uint16_t> BuildGreyLUT(const TDICOMContext& c, int32_t bits, bool isSigned, bool stretch, int32_t smin,
                                   int32_t smax, int32_t M)
{
    const uint32_t codes = 1u << bits;
    std::vector<uint16_t> lut(codes);
    const bool invert = c.IsMonochrome1();
    if (!stretch) {
        const int32_t shift = std::max(0, 8 - bits);
        for (uint32_t r = 0; r < codes; ++r) {
            const int32_t v = int32_t((r << shift) & uint32_t(M));
            lut[r] = uint16_t(invert ? M - v : v);
        }
        return lut;
    }
    double slope = c.RescaleSlope, intercept = c.RescaleIntercept;
    if (!std::isfinite(slope) || !std::isfinite(intercept)) {
        slope = 1;
        intercept = 0;
    }
    const double wc = c.WindowCenter, ww = c.WindowWidth;
    const bool window = wc != -1 && ww != -1 && std::isfinite(wc) && std::isfinite(ww);
    const double lo = window ? std::trunc(wc - 0.5 - (ww - 1) / 2) : 0;
    const double hi = window ? std::trunc(wc - 0.5 + (ww - 1) / 2) : 0;
    auto f = [&](int32_t s) {
        double v = s * slope + intercept;
        if (window) {
            if (v <= lo)
                v = 0;
            else if (v >= hi)
                v = M;
            else
                v = ((v - (wc - 0.5)) / (ww - 1) + 0.5) * M;
        }
        return v;
    };
    const double a = f(smin), b = f(smax);
    const double vmin = std::min(a, b), vmax = std::max(a, b);
    for (uint32_t r = 0; r < codes; ++r) {
        const double v = f(StoredValue(r, bits, isSigned));
        double out = vmax > vmin ? (v - vmin) / (vmax - vmin) * M : v;
        out = std::clamp(std::trunc(out), 0.0, double(M));
        const int32_t o = std::isfinite(out) ? int32_t(out) : 0;
        lut[r] = uint16_t(invert ? M - o : o);
    }
    return lut;
}

// The smallest and largest value of the stored codes.
void ValueRange(const uint16_t* raw, int64_t count, int32_t bits, bool isSigned, int32_t& smin, int32_t& smax)
{
    uint32_t seen[2] = {0xFFFFFFFFu, 0};  // raw codes, for the unsigned case
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    const uint32_t mask = (1u << bits) - 1;
    if (!isSigned) {
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t r = raw[i] & mask;
            seen[0] = std::min(seen[0], r);
            seen[1] = std::max(seen[1], r);
        }
        smin = count > 0 ? int32_t(seen[0]) : 0;
        smax = count > 0 ? int32_t(seen[1]) : 0;
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const int32_t v = StoredValue(raw[i], bits, true);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    smin = count > 0 ? lo : 0;
    smax = count > 0 ? hi : 0;
}

// Fills bitmap from one frame of stored samples, pixel-interleaved, top row first. bits and
// isSigned say how the codes are read; stretch says whether 8-bit grey is windowed and stretched
// (16-bit grey always is). False when no rule decodes the layout or the palette is missing.
bool RenderFrame(TDICOMContext& c, const uint16_t* raw, int32_t bits, bool isSigned, bool stretch, TQXBitmap& bitmap)
{
    const int32_t w = c.Columns, h = c.Rows, spp = c.SamplesPerPixel;
    if (bits < 1 || bits > 16)
        return false;
    TQXRowProgress rows(c.Progress, h);
    if (spp == 1 && c.IsPalette()) {
        const TPaletteLUT* lut = c.LUT;
        int32_t count[3];
        for (int32_t k = 0; k < 3; ++k) {
            if (lut[k].Data.empty())
                return false;
            count[k] = lut[k].HasDescriptor ? std::min<int32_t>(lut[k].Count, int32_t(lut[k].Data.size()))
                                            : int32_t(lut[k].Data.size());
        }
        // Tables of 8-bit entries are brought to 16 bits.
        uint32_t scale[3];
        for (int32_t k = 0; k < 3; ++k) {
            const uint16_t top = *std::max_element(lut[k].Data.begin(), lut[k].Data.begin() + count[k]);
            scale[k] = lut[k].HasDescriptor && lut[k].Bits == 8 && top <= 255 ? 257 : 1;
        }
        const bool wide = bits > 8;
        if (!bitmap.AllocateForOverwrite(w, h, wide ? qxRGB48 : qx24RGB))
            return false;
        for (int32_t y = 0; y < h; ++y) {
            if (rows.Stop(y))
                break;
            const uint16_t* src = raw + int64_t(y) * w;
            uint8_t* dst = bitmap.GetScanline(y);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t v = StoredValue(src[x], bits, c.PixelRepresentation == 1);
                uint32_t rgb[3];
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t i = v - (lut[k].HasDescriptor ? lut[k].FirstMapped : 0);
                    rgb[k] = i >= 0 && i < count[k] ? std::min<uint32_t>(lut[k].Data[size_t(i)] * scale[k], 65535) : 0;
                }
                if (wide) {
                    uint16_t* p = reinterpret_cast<uint16_t*>(dst) + 3 * x;
                    p[0] = uint16_t(rgb[0]);
                    p[1] = uint16_t(rgb[1]);
                    p[2] = uint16_t(rgb[2]);
                } else {
                    dst[3 * x] = uint8_t(rgb[2] / 257);
                    dst[3 * x + 1] = uint8_t(rgb[1] / 257);
                    dst[3 * x + 2] = uint8_t(rgb[0] / 257);
                }
            }
        }
        return true;
    }
    if (spp == 1) {
        const bool wide = bits > 8;
        const int32_t M = wide ? 65535 : 255;
        int32_t smin = 0, smax = 0;
        const bool doStretch = wide || stretch;
        if (doStretch)
            ValueRange(raw, int64_t(w) * h, bits, isSigned, smin, smax);
        const std::vector<uint16_t> lut = BuildGreyLUT(c, bits, isSigned, doStretch, smin, smax, M);
        const uint32_t mask = (1u << bits) - 1;
        if (!bitmap.AllocateForOverwrite(w, h, wide ? qx16g : qx8g))
            return false;
        for (int32_t y = 0; y < h; ++y) {
            if (rows.Stop(y))
                break;
            const uint16_t* src = raw + int64_t(y) * w;
            if (wide) {
                uint16_t* dst = reinterpret_cast<uint16_t*>(bitmap.GetScanline(y));
                for (int32_t x = 0; x < w; ++x)
                    dst[x] = lut[src[x] & mask];
            } else {
                uint8_t* dst = bitmap.GetScanline(y);
                for (int32_t x = 0; x < w; ++x)
                    dst[x] = uint8_t(lut[src[x] & mask]);
            }
        }
        return true;
    }
    if (spp == 3 && bits <= 8) {
        const plat::ByteString pm = c.PhotometricName();
        const bool ybr = pm == "YBR_FULL";
        if (pm != "RGB" && !ybr && !pm.empty())
            return false;
        const int32_t shift = 8 - bits;
        const uint32_t mask = (1u << bits) - 1;
        if (!bitmap.AllocateForOverwrite(w, h, qx24RGB))
            return false;
        for (int32_t y = 0; y < h; ++y) {
            if (rows.Stop(y))
                break;
            const uint16_t* src = raw + int64_t(y) * w * 3;
            uint8_t* dst = bitmap.GetScanline(y);
            for (int32_t x = 0; x < w; ++x, src += 3, dst += 3) {
                const uint8_t r = uint8_t((src[0] & mask) << shift), g = uint8_t((src[1] & mask) << shift),
                              b = uint8_t((src[2] & mask) << shift);
                if (ybr) {
                    const TQXRGB p = YCbCrToBGR(r, g, b);
                    dst[0] = p.b;
                    dst[1] = p.g;
                    dst[2] = p.r;
                } else {
                    dst[0] = b;
                    dst[1] = g;
                    dst[2] = r;
                }
            }
        }
        return true;
    }
    return false;
}

// Windows, stretches and inverts a qx8g image in place (the JPEG decoder's grey output).
void ApplyGreyInPlace(TDICOMContext& c, TQXBitmap& bitmap)
{
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    const bool isSigned = c.PixelRepresentation == 1;
    int32_t smin = INT32_MAX, smax = INT32_MIN;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = StoredValue(p[x], 8, isSigned);
            smin = std::min(smin, v);
            smax = std::max(smax, v);
        }
    }
    if (w <= 0 || h <= 0)
        return;
    const std::vector<uint16_t> lut = BuildGreyLUT(c, 8, isSigned, true, smin, smax, 255);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x)
            p[x] = uint8_t(lut[p[x]]);
    }
}

// One frame's stored samples, left uninitialised: every path writes each of them.
using TSamples = std::unique_ptr<uint16_t[]>;
TSamples MakeSamples(int64_t count) { return std::make_unique_for_overwrite<uint16_t[]>(size_t(count)); }

// ---- Native pixel data -----------------------------------------------------------------------------

// Bytes from the start of native pixel data to the end of frame `index` (as ReadNativeFrame
// reads it); 0 when the image cannot be native.
int64_t NativeFrameEnd(const TDICOMContext& c, int32_t index)
{
    if (!CodecImageFits(c.Columns, c.Rows) || c.SamplesPerPixel < 1 || c.SamplesPerPixel > 4)
        return 0;
    const int64_t samples = int64_t(c.Columns) * c.Rows * c.SamplesPerPixel;
    if (c.BitsAllocated == 12)
        return (int64_t(index) * samples + samples + 1) / 2 * 3;
    if (c.BitsAllocated != 8 && c.BitsAllocated != 16)
        return 0;
    return (int64_t(index) + 1) * samples * (c.BitsAllocated / 8);
}

// Reads frame `index` of uncompressed samples at the stream's position (available bytes at most)
// into raw, pixel-interleaved.
bool ReadNativeFrame(TDICOMContext& c, int32_t index, int64_t available, TSamples& raw)
{
    const int64_t pixels = int64_t(c.Columns) * c.Rows;
    const int64_t samples = pixels * c.SamplesPerPixel;
    const int32_t ba = c.BitsAllocated;
    plat::TStream& s = *c.Stream;
    const int64_t start = s.Position();
    if (ba == 12) {
        // Packed pairs: bytes a, b, c hold a + (b & 0F) << 8 and (b >> 4) + c << 4. Samples run on
        // across rows and frames, so a frame may begin with the second sample of a pair.
        const int64_t first = int64_t(index) * samples;
        const int64_t pairStart = first / 2, pairEnd = (first + samples + 1) / 2;
        const int64_t bytes = (pairEnd - pairStart) * 3;
        if (pairStart * 3 + bytes > available)
            return false;
        raw = MakeSamples(samples);
        std::vector<uint8_t> buf(static_cast<size_t>(bytes));
        s.Seek(start + pairStart * 3, plat::soBeginning);
        if (!ReadExact(s, buf.data(), bytes))
            return false;
        int64_t g = first % 2;
        for (int64_t i = 0; i < samples; ++i, ++g) {
            const uint8_t* t = buf.data() + (g / 2) * 3;
            raw[size_t(i)] = (g & 1) == 0 ? uint16_t(t[0] | (t[1] & 0x0F) << 8) : uint16_t(t[1] >> 4 | t[2] << 4);
        }
    } else {
        const int32_t bps = ba / 8;
        const int64_t bytes = samples * bps;
        const int64_t offset = int64_t(index) * bytes;
        if (offset + bytes > available)
            return false;
        raw = MakeSamples(samples);
        s.Seek(start + offset, plat::soBeginning);
        if (bps == 1) {
            std::vector<uint8_t> buf(static_cast<size_t>(bytes));
            if (!ReadExact(s, buf.data(), bytes))
                return false;
            for (int64_t i = 0; i < samples; ++i)
                raw[size_t(i)] = buf[size_t(i)];
        } else {
            if (!ReadExact(s, raw.get(), bytes))
                return false;
            if (!c.LittleEndian)
                for (int64_t i = 0; i < samples; ++i)
                    raw[i] = uint16_t(raw[i] << 8 | raw[i] >> 8);
        }
    }
    if (c.SamplesPerPixel == 3 && c.PlanarConfiguration == 1) {
        TSamples planar = std::move(raw);
        raw = MakeSamples(samples);
        for (int64_t p = 0; p < pixels; ++p)
            for (int32_t k = 0; k < 3; ++k)
                raw[size_t(p * 3 + k)] = planar[size_t(k * pixels + p)];
    }
    return true;
}

// ---- Encapsulated pixel data -----------------------------------------------------------------------

// The compressed bytes of one frame, gathered from its fragments.
class TFrameBytes {
public:
    void Allocate(int64_t size)
    {
        FBytes = std::make_unique_for_overwrite<uint8_t[]>(size_t(size));
        FSize = size;
    }
    uint8_t* data() { return FBytes.get(); }
    const uint8_t* data() const { return FBytes.get(); }
    size_t size() const { return size_t(FSize); }
    uint8_t operator[](size_t i) const { return FBytes[i]; }

private:
    std::unique_ptr<uint8_t[]> FBytes;
    int64_t FSize = 0;
};

struct TFragment {
    int64_t Offset;  // of its item tag from the first fragment's, as the offset table counts
    int64_t Data;    // absolute position of its bytes
    int64_t Length;
};

// Gathers the bytes of frame `index` from the fragments at the stream's position (just after the
// pixel data's length field). False when the items do not hold together or the frame is missing.
bool ReadEncapsulatedFrame(TDICOMContext& c, int32_t index, TFrameBytes& out)
{
    plat::TStream& s = *c.Stream;
    const int64_t size = c.StreamSize;
    uint8_t item[8];
    if (!ReadExact(s, item, 8) || Get16(item) != 0xFFFE || Get16(item + 2) != 0xE000)
        return false;
    const int64_t botLength = Get32(item + 4);
    if (botLength % 4 != 0 || s.Position() + botLength > size)
        return false;
    std::vector<uint32_t> bot(static_cast<size_t>(botLength / 4));
    if (botLength > 0 && !ReadExact(s, bot.data(), botLength))
        return false;
    for (uint32_t& v : bot)
        v = Get32(reinterpret_cast<const uint8_t*>(&v));

    const int64_t first = s.Position();
    std::vector<TFragment> fragments;
    while (s.Position() + 8 <= size) {
        const int64_t at = s.Position();
        if (!ReadExact(s, item, 8) || Get16(item) != 0xFFFE)
            break;
        if (Get16(item + 2) != 0xE000)
            break;  // the sequence delimiter, or anything else ends the fragments
        const int64_t length = Get32(item + 4);
        if (length == 0xFFFFFFFF || s.Position() + length > size)
            break;  // a fragment cut off by the end of the data
        fragments.push_back(TFragment{at - first, s.Position(), length});
        s.Seek(length, plat::soCurrent);
    }
    if (fragments.empty())
        return false;

    const int32_t frames = c.Frames();
    size_t from = 0, to = 0;  // fragments [from, to) make up the frame
    auto fragmentAt = [&](int64_t offset) -> int64_t {
        for (size_t i = 0; i < fragments.size(); ++i)
            if (fragments[i].Offset == offset)
                return int64_t(i);
        return -1;
    };
    bool found = false;
    if (frames == 1) {
        from = 0;
        to = fragments.size();
        found = true;
    } else if (bot.size() >= size_t(frames)) {
        const int64_t a = fragmentAt(bot[size_t(index)]);
        const int64_t b = index + 1 < frames ? fragmentAt(bot[size_t(index) + 1]) : int64_t(fragments.size());
        if (a >= 0 && b > a) {
            from = size_t(a);
            to = size_t(b);
            found = true;
        }
    }
    if (!found && fragments.size() == size_t(frames)) {
        from = size_t(index);
        to = from + 1;
        found = true;
    }
    if (!found) {
        // No usable table and more fragments than frames: a frame starts at each fragment that
        // opens a JPEG or JPEG 2000 stream.
        std::vector<size_t> starts;
        for (size_t i = 0; i < fragments.size(); ++i) {
            uint8_t head[2] = {0, 0};
            s.Seek(fragments[i].Data, plat::soBeginning);
            if (fragments[i].Length >= 2 && ReadExact(s, head, 2) && head[0] == 0xFF &&
                (head[1] == 0xD8 || head[1] == 0x4F))
                starts.push_back(i);
        }
        if (starts.size() == size_t(frames) && starts[0] == 0) {
            from = starts[size_t(index)];
            to = index + 1 < frames ? starts[size_t(index) + 1] : fragments.size();
            found = true;
        } else if (size_t(index) < fragments.size() && fragments.size() < size_t(frames)) {
            from = size_t(index);
            to = from + 1;
            found = true;
        }
    }
    if (!found)
        return false;
    int64_t total = 0;
    for (size_t i = from; i < to; ++i)
        total += fragments[i].Length;
    out.Allocate(total);
    int64_t at = 0;
    for (size_t i = from; i < to; ++i) {
        s.Seek(fragments[i].Data, plat::soBeginning);
        if (!ReadExact(s, out.data() + at, fragments[i].Length))
            return false;
        at += fragments[i].Length;
    }
    return true;
}

// The SOF marker code of a JPEG stream, 0 when none comes before the first scan.
uint8_t JPEGFrameMarker(const TFrameBytes& d)
{
    size_t p = 0;
    while (p + 1 < d.size() && !(d[p] == 0xFF && d[p + 1] == 0xD8))
        ++p;
    p += 2;
    while (p + 4 <= d.size()) {
        if (d[p] != 0xFF)
            return 0;
        const uint8_t m = d[p + 1];
        if (m == 0xFF) {
            ++p;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            p += 2;
            continue;
        }
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            return m;
        if (m == 0xDA || m == 0xD9)
            return 0;
        p += 2 + size_t(d[p + 2] << 8 | d[p + 3]);
    }
    return 0;
}

// Lossless JPEG into raw samples; the frame must match the data set's image.
bool DecodeLosslessFrame(TDICOMContext& c, const TFrameBytes& data, TQXBitmap& bitmap)
{
    const int64_t samples = int64_t(c.Columns) * c.Rows * c.SamplesPerPixel;
    // Each sample takes at least one bit of Huffman code.
    if (!CodecDataCanFill(samples, int64_t(data.size()) * 8))
        return false;
    TSamples raw = MakeSamples(samples);
    std::vector<uint8_t> bytes;
    TLosslessJPEGFrame frame;
    // Peek at the precision: bytes for up to 8 bits, words above.
    const bool narrow = c.BitsStored <= 8;
    if (narrow)
        bytes.assign(size_t(samples), 0);
    if (!DecodeLosslessJPEGBuffer(data.data(), int64_t(data.size()), narrow ? nullptr : raw.get(),
                                  narrow ? bytes.data() : nullptr, samples, c.Progress.OnProgress, c.Progress.Sender,
                                  &frame))
        return false;
    if (frame.Columns != c.Columns || frame.Lines != c.Rows || frame.Components != c.SamplesPerPixel)
        return false;
    if (narrow)
        for (int64_t i = 0; i < samples; ++i)
            raw[size_t(i)] = bytes[size_t(i)];
    return RenderFrame(c, raw.get(), c.BitsStored, c.PixelRepresentation == 1, true, bitmap);
}

// DICOM RLE: a 64-byte header (segment count, fifteen offsets), then one PackBits segment per byte
// of each sample, most significant byte first.
bool DecodeRLEFrame(TDICOMContext& c, const TFrameBytes& data, TQXBitmap& bitmap)
{
    const int64_t n = int64_t(data.size());
    if (n < 64 || (c.BitsAllocated != 8 && c.BitsAllocated != 16))
        return false;
    const int32_t bps = c.BitsAllocated / 8;
    const int32_t segments = int32_t(Get32(data.data()));
    if (segments != c.SamplesPerPixel * bps || segments < 1 || segments > 15)
        return false;
    const int64_t pixels = int64_t(c.Columns) * c.Rows;
    // Every segment fills a plane of the frame, and a PackBits pair gives at most 128 bytes.
    if (!CodecDataCanFill(pixels, (n - 64) * 64 / segments))
        return false;
    TSamples raw = MakeSamples(pixels * c.SamplesPerPixel);
    std::unique_ptr<uint8_t[]> plane = std::make_unique_for_overwrite<uint8_t[]>(size_t(pixels));
    for (int32_t k = 0; k < segments; ++k) {
        const int64_t begin = Get32(data.data() + 4 + 4 * k);
        const int64_t end = k + 1 < segments ? int64_t(Get32(data.data() + 8 + 4 * k)) : n;
        if (begin < 64 || end < begin || end > n)
            return false;
        const int64_t produced = PackBitsDecode(data.data() + begin, end - begin, plane.get(), pixels);
        std::memset(plane.get() + produced, 0, size_t(pixels - produced));  // a short segment
        const int32_t sample = k / bps;
        const int32_t shift = 8 * (bps - 1 - k % bps);
        uint16_t* dst = raw.get() + sample;
        const uint8_t* src = plane.get();
        const int32_t spp = c.SamplesPerPixel;
        if (k % bps == 0 && spp == 1) {
            for (int64_t p = 0; p < pixels; ++p)
                dst[p] = uint16_t(src[p] << shift);
        } else if (k % bps == 0) {
            for (int64_t p = 0; p < pixels; ++p)
                dst[p * spp] = uint16_t(src[p] << shift);
        } else if (spp == 1) {
            for (int64_t p = 0; p < pixels; ++p)
                dst[p] = uint16_t(dst[p] | src[p] << shift);
        } else {
            for (int64_t p = 0; p < pixels; ++p)
                dst[p * spp] = uint16_t(dst[p * spp] | src[p] << shift);
        }
    }
    return RenderFrame(c, raw.get(), c.BitsStored, c.PixelRepresentation == 1, true, bitmap);
}

// JPEG 2000: grey at full precision through the samples step, colour through the JPEG 2000 reader.
bool DecodeJPEG2000Frame(TDICOMContext& c, const TFrameBytes& data, TQXBitmap& bitmap)
{
    TQXMemStream mem(data.data(), int64_t(data.size()));
    if (c.SamplesPerPixel != 1) {
        TQXIOParams temp(c.Params.Owner);
        ReadJPEG2000Stream(mem, bitmap, temp, c.Progress, false);
        return !c.Progress.IsAborting() && !bitmap.IsEmpty();
    }
    plat::j2k::Limits limits;
    limits.maxPixels = CodecPixelLimit();
    // The codec's samples were counted with the frame (FrameBytesHeld): one grey component of
    // the frame's size, no more.
    limits.maxSampleBytes = 4 * int64_t(c.Columns) * c.Rows;
    plat::j2k::TImage image;
    if (plat::j2k::Decode(mem, image, false, limits) != plat::j2k::Status::Ok || image.components.empty())
        return false;
    const plat::j2k::Component& g = image.components[0];
    if (g.data == nullptr || int64_t(g.w) != c.Columns || int64_t(g.h) != c.Rows || g.prec < 1 || g.prec > 16)
        return false;
    const int64_t pixels = int64_t(c.Columns) * c.Rows;
    TSamples raw = MakeSamples(pixels);
    const uint32_t mask = (1u << g.prec) - 1;
    for (int64_t i = 0; i < pixels; ++i)
        raw[size_t(i)] = uint16_t(uint32_t(g.data[i]) & mask);
    return RenderFrame(c, raw.get(), int32_t(g.prec), g.sgnd, g.prec > 8, bitmap);
}

// Baseline and extended JPEG through the JPEG codec; grey stays qx8g and is windowed.
bool DecodeJPEGFrame(TDICOMContext& c, plat::TStream& stream, TQXBitmap& bitmap)
{
    TQXIOParams temp(c.Params.Owner);
    try {
        ReadJPEGStream(stream, nullptr, bitmap, temp, c.Progress, false, false, false, false, false, false, -1, true);
    } catch (const plat::Exception&) {
        return false;
    }
    if (c.Progress.IsAborting() || bitmap.IsEmpty())
        return false;
    if (bitmap.GetPixelFormat() == qx8g && c.SamplesPerPixel == 1)
        ApplyGreyInPlace(c, bitmap);
    return true;
}

bool StartsWith(const plat::ByteString& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The most bytes decoding one frame holds at once: the 16-bit samples, one more buffer of up to
// as many bytes (the file's bytes of native samples, a planar copy, a decoded RLE plane), the
// bitmap rendered from them and, for a platform bitmap, the qx24RGB copy it is converted to.
int64_t FrameBytesHeld(const TDICOMContext& c, bool converted)
{
    const int64_t w = c.Columns, h = c.Rows;
    if (!CodecImageFits(w, h) || c.SamplesPerPixel < 1 || c.SamplesPerPixel > 4)
        return 0;  // refused when decoding starts
    const int64_t samples = w * h * c.SamplesPerPixel;
    const bool wide = c.BitsStored > 8;
    const int32_t bits = c.SamplesPerPixel == 1 && c.IsPalette() ? (wide ? 48 : 24)
                         : c.SamplesPerPixel == 1                ? (wide ? 16 : 8)
                                                                 : 24;
    return 4 * samples + CodecBitmapBytes(w, h, bits) + (converted ? CodecBitmapBytes(w, h, 24) : 0);
}

// Decodes the frame from the pixel data whose value starts at the stream's position.
bool DecodePixelData(TDICOMContext& c, int64_t valueLength, TQXBitmap& bitmap)
{
    plat::TStream& s = *c.Stream;
    const int32_t frames = c.Frames();
    const int32_t index = std::clamp(c.Params.ImageIndex, 0, frames - 1);
    c.Params.SetImageIndex(index);
    if (!CodecImageFits(c.Columns, c.Rows) || c.SamplesPerPixel < 1 || c.SamplesPerPixel > 4)
        return false;
    const plat::ByteString& ts = c.TransferSyntax;
    const int64_t start = s.Position();
    uint8_t head[4] = {0, 0, 0, 0};
    const bool haveHead = ReadExact(s, head, 4);
    s.Seek(start, plat::soBeginning);
    // Pixel data of undefined length is encapsulated, whatever follows.
    if (valueLength == -1 || (haveHead && Get16(head) == 0xFFFE && Get16(head + 2) == 0xE000)) {
        TFrameBytes data;
        if (!ReadEncapsulatedFrame(c, index, data))
            return false;
        if (ts == "1.2.840.10008.1.2.5")
            return DecodeRLEFrame(c, data, bitmap);
        if (ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91")
            return DecodeJPEG2000Frame(c, data, bitmap);
        if (ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51" || ts == "1.2.840.10008.1.2.4.57" ||
            ts == "1.2.840.10008.1.2.4.70") {
            const uint8_t sof = JPEGFrameMarker(data);
            if (sof == 0xC3)
                return DecodeLosslessFrame(c, data, bitmap);
            if (sof != 0xC0 && sof != 0xC1 && sof != 0xC2)
                return false;
            TQXMemStream mem(data.data(), int64_t(data.size()));
            return DecodeJPEGFrame(c, mem, bitmap);
        }
        return false;  // JPEG-LS, video and every other compression
    }
    // A JPEG file stored as the value.
    if (haveHead && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        int64_t length = valueLength > 0 ? std::min(valueLength, c.StreamSize - start) : c.StreamSize - start;
        TFrameBytes data;
        data.Allocate(std::max<int64_t>(length, 0));
        if (!ReadExact(s, data.data(), int64_t(data.size())))
            return false;
        if (JPEGFrameMarker(data) == 0xC3)
            return DecodeLosslessFrame(c, data, bitmap);
        TQXMemStream mem(data.data(), int64_t(data.size()));
        return DecodeJPEGFrame(c, mem, bitmap);
    }
    // Native samples.
    const int32_t ba = c.BitsAllocated, bs = c.BitsStored;
    if (bs < 1 || bs > 16 || ba < bs || (ba != 8 && ba != 16 && ba != 12) || (ba == 12 && c.SamplesPerPixel != 1))
        return false;
    if (c.SamplesPerPixel != 1 && c.SamplesPerPixel != 3)
        return false;
    if (c.SamplesPerPixel == 3 && StartsWith(c.PhotometricName(), "YBR") && c.PhotometricName() != "YBR_FULL")
        return false;  // subsampled colour
    int64_t available = c.StreamSize - start;
    if (valueLength > 0)
        available = std::min(available, valueLength);
    TSamples raw;
    if (!ReadNativeFrame(c, index, available, raw))
        return false;
    return RenderFrame(c, raw.get(), bs, c.PixelRepresentation == 1, false, bitmap);
}

void SetImageParams(TDICOMContext& c)
{
    TQXIOParams& p = c.Params;
    p.BitsPerSample = c.BitsStored;
    p.SamplesPerPixel = c.SamplesPerPixel;
    p.Width = c.Columns;
    p.StoredWidth = c.Columns;
    p.Height = c.Rows;
    p.StoredHeight = c.Rows;
    p.SetImageCount(c.Frames());
}

// Walks the elements from the stream's position. Returns true when it stopped at native or
// encapsulated pixel data (the stream then stands at its value, whose length is in pixelLength),
// false at the end of the data; jpegStart is the position of a JPEG file stored as pixel data.
bool ReadElements(TDICOMContext& c, std::unique_ptr<TInflatingStream>& inflater, int64_t& pixelLength,
                  int64_t& jpegStart)
{
    int32_t depth = 0;  // nesting in sequences and items of undefined length
    // The end of the data, or for a deflated data set, of what may be inflated.
    auto dataEnd = [&] { return inflater != nullptr ? inflater->Size() : c.StreamSize; };
    while (c.Stream->Position() < dataEnd()) {
        plat::TStream& s = *c.Stream;
        const int64_t at = s.Position();
        uint8_t b[4];
        if (!ReadExact(s, b, 4))
            break;
        uint16_t group = Get16(b), element = Get16(b + 2);
        if (group != 0x0002 && inflater == nullptr && c.TransferSyntax == kDeflated) {
            // Everything after the file meta group is one raw deflate stream, inflated as the
            // elements are read, up to the pixel data.
            s.Seek(at, plat::soBeginning);
            inflater = std::make_unique<TInflatingStream>(s, c.StreamSize);
            inflater->SetLimit(DeflatedElementBytes());
            c.Stream = inflater.get();
            continue;
        }
        const bool swap = group != 0x0002 && !c.LittleEndian;
        group = SwapWord(group, swap);
        element = SwapWord(element, swap);
        const char* dictVR = DICOMDictionaryVR(group, element);
        char vr[2] = {dictVR[0], dictVR[1]};
        uint8_t v[2];
        if (!ReadExact(s, v, 2))
            break;
        int32_t lengthBytes = 4;
        const bool isItemTag = vr[0] == '!' && vr[1] == '!';
        if (group == 0x0002 || (IsUpper(v[0]) && IsUpper(v[1]) && !isItemTag)) {
            if (vr[0] == 'x' && vr[1] == 's') {
                vr[0] = char(v[0]);
                vr[1] = char(v[1]);
            }
            const char fileVR[2] = {char(v[0]), char(v[1])};
            if (HasLongLength(fileVR))
                s.Seek(2, plat::soCurrent);
            else
                lengthBytes = 2;
        } else {
            s.Seek(-2, plat::soCurrent);
        }
        uint8_t l[4];
        if (!ReadExact(s, l, lengthBytes))
            break;
        const int32_t length =
            lengthBytes == 2 ? int32_t(SwapWord(Get16(l), swap)) : int32_t(SwapDWord(Get32(l), swap));
        const int32_t size = length > 0 ? ValueSize(vr) : 0;
        const int32_t count = length > 0 ? length / size : length == 0 ? 1 : 0;

        const bool isPixelData = group == 0x7FE0 && element == 0x0010;
        if (isPixelData && depth == 0) {
            const int64_t valueAt = s.Position();
            uint8_t head[4] = {0, 0, 0, 0};
            const bool got = ReadExact(s, head, 4);
            s.Seek(valueAt, plat::soBeginning);
            if (!(got && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)) {
                pixelLength = length;
                return true;
            }
            jpegStart = valueAt;
            if (inflater != nullptr)
                inflater->KeepFrom(valueAt);  // read again once the data set ends
        }

        // A deflated value longer than what may still be inflated ends the data set: its bytes
        // are not elements, and what it holds is not needed for the picture.
        if (inflater != nullptr && length > 0 && length > dataEnd() - s.Position() && !inflater->DataEnded())
            break;
        uint32_t number = 0;
        std::unique_ptr<uint8_t[]> block;
        if (length > 0 && length <= dataEnd() - s.Position()) {
            block = std::make_unique_for_overwrite<uint8_t[]>(size_t(length) + 1);
            if (!ReadExact(s, block.get(), length)) {
                block.reset();
            } else {
                block[size_t(length)] = 0;
                if (count == 1 && size == 2)
                    number = SwapWord(Get16(block.get()), swap);
                else if (count == 1 && size == 4)
                    number = SwapDWord(Get32(block.get()), swap);
                else if (count == 1 && size == 1)
                    number = block[0];
            }
        }
        const uint8_t* data = block.get();
        const int32_t depthHere = depth;
        if (group == 0xFFFE && (element == 0xE00D || element == 0xE0DD))
            depth = std::max(0, depth - 1);
        else if (length < 0)
            depth = std::min(depth + 1, 1 << 20);

        if (depthHere == 0) {
            const uint32_t tag = uint32_t(group) << 16 | element;
            switch (tag) {
            case 0x00020010:
                c.TransferSyntax = ValueText(data, length);
                if (c.TransferSyntax == kExplicitBigEndian)
                    c.LittleEndian = false;
                break;
            case 0x00280002: c.SamplesPerPixel = int32_t(number); break;
            case 0x00280004: c.Photometric = ValueText(data, length); break;
            case 0x00280006: c.PlanarConfiguration = int32_t(number); break;
            case 0x00280008: c.NumberOfFrames = StrToIntDefA(ValueText(data, length), 1); break;
            case 0x00280010: c.Rows = int32_t(number); break;
            case 0x00280011: c.Columns = int32_t(number); break;
            case 0x00280100:
                c.BitsAllocated = int32_t(number);
                c.BytesPerSample = std::max(c.BytesPerSample, (c.BitsAllocated + 7) / 8);
                if (c.BitsStored == 0)
                    c.BitsStored = c.BitsAllocated;
                break;
            case 0x00280101:
                c.BitsStored = int32_t(number);
                c.BytesPerSample = std::max(c.BytesPerSample, (c.BitsStored + 7) / 8);
                if (c.BitsAllocated == 0)
                    c.BitsAllocated = c.BitsStored;
                break;
            case 0x00280103: c.PixelRepresentation = int32_t(number); break;
            case 0x00281050: {
                const plat::ByteString t = ValueText(data, length);
                c.WindowCenter = ParseDICOMDecimal(t.c_str(), -1);
                if (c.WindowCenter == 0)
                    c.WindowCenter = -1;
                break;
            }
            case 0x00281051: c.WindowWidth = ParseDICOMDecimal(ValueText(data, length).c_str(), -1); break;
            case 0x00281052: c.RescaleIntercept = ParseDICOMDecimal(ValueText(data, length).c_str(), -1); break;
            case 0x00281053: c.RescaleSlope = ParseDICOMDecimal(ValueText(data, length).c_str(), -1); break;
            case 0x00281101:
            case 0x00281102:
            case 0x00281103: ReadLUTDescriptor(c.LUT[element - 0x1101], data, length, c.LittleEndian); break;
            case 0x00281201:
            case 0x00281202:
            case 0x00281203: {
                std::vector<uint16_t>& t = c.LUT[element - 0x1201].Data;
                t.assign(size_t(data != nullptr ? length / 2 : 0), 0);
                for (size_t i = 0; i < t.size(); ++i)
                    t[i] = SwapWord(Get16(data + 2 * i), !c.LittleEndian);
                break;
            }
            default: break;
            }
        }
        c.Params.DICOMTags.AddTag(group, element, length, std::move(block), plat::ByteString(vr, 2));
    }
    return false;
}

}  // namespace

double ParseDICOMDecimal(const char* text, double defaultValue)
{
    if (text == nullptr)
        return defaultValue;
    plat::ByteString first(text);
    const size_t slash = first.find('\\');
    if (slash != plat::ByteString::npos)
        first.resize(slash);
    first = TrimA(first);
    return ParseFloatAnySeparator(plat::WideString(first.begin(), first.end()), defaultValue);
}

bool IsDICOMStream(plat::TStream& Stream)
{
    const int64_t start = Stream.Position();
    uint8_t magic[4] = {0, 0, 0, 0};
    bool ok = false;
    try {
        ok = Stream.Seek(start + 128, plat::soBeginning) == start + 128 && ReadExact(Stream, magic, 4) &&
             std::memcmp(magic, "DICM", 4) == 0;
    } catch (const plat::Exception&) {
        ok = false;
    }
    Stream.Seek(start, plat::soBeginning);
    return ok;
}

void ReadDICOMStream(plat::TStream& Stream, TQXIOParams& Params, TQXBitmap* Bitmap, bool ParamsOnly,
                     TQXProgressRec& Progress)
{
    TQXBufferedReadStream buffered(Stream, true, 8192);
    TDICOMContext c(Params, Progress);
    c.Stream = &buffered;
    c.StreamSize = buffered.Size();
    Params.DICOMTags.Clear();

    // The preamble and "DICM", when present.
    uint8_t magic[4] = {0, 0, 0, 0};
    buffered.Seek(128, plat::soBeginning);
    if (!(ReadExact(buffered, magic, 4) && std::memcmp(magic, "DICM", 4) == 0))
        buffered.Seek(0, plat::soBeginning);

    std::unique_ptr<TInflatingStream> inflater;
    int64_t pixelLength = 0, jpegStart = -1;
    bool atPixels = false;
    try {
        atPixels = ReadElements(c, inflater, pixelLength, jpegStart);
    } catch (const std::bad_alloc&) {
        c.Fail();
        return;
    }
    if (inflater != nullptr && inflater->Damaged())
        c.Fail();
    if (Progress.IsAborting())
        return;
    if (inflater != nullptr)
        c.StreamSize = inflater->Size();
    if (!atPixels && jpegStart >= 0) {
        c.Stream->Seek(jpegStart, plat::soBeginning);
        pixelLength = 0;  // the rest of the data
        atPixels = true;
    }
    // Every frame needs at least a byte of pixel data: a frame count far beyond the data (or one
    // without any) would have callers ask for millions of frames that cannot be there.
    int64_t left = !atPixels ? 0 : inflater != nullptr ? inflater->MostLeft() : c.StreamSize - c.Stream->Position();
    if (inflater != nullptr && atPixels && jpegStart < 0) {
        // Deflate data can say little of how much it holds: native frames must at least begin
        // within the most it can inflate to.
        const int64_t frameBytes = NativeFrameEnd(c, 0);
        if (frameBytes > 0)
            left = left / frameBytes + 1;
    }
    c.NumberOfFrames = int32_t(std::min<int64_t>(c.NumberOfFrames, std::max<int64_t>(1, left)));
    SetImageParams(c);
    if (ParamsOnly)
        return;
    if (!atPixels || Bitmap == nullptr) {
        c.Fail();  // no pixels to show
        return;
    }
    if (inflater != nullptr && jpegStart < 0) {
        // The pixel data is inflated as far as the frame to decode needs, no further.
        const int64_t start = c.Stream->Position();
        // At least enough to tell how the data is stored.
        int64_t need = std::max<int64_t>(16, NativeFrameEnd(c, std::clamp(Params.ImageIndex, 0, c.Frames() - 1)));
        if (pixelLength > 0)
            need = std::min(need, pixelLength);
        inflater->SetLimit(start + need);
        c.StreamSize = start + need;
    }

    std::unique_ptr<TQXBitmap> working;
    TQXBitmap* target = Bitmap;
    if (Bitmap->Location() == qxTBitmap) {
        working = std::make_unique<TQXBitmap>();
        target = working.get();
    }
    bool ok = false;
    try {
        ok = CodecBytesFit(FrameBytesHeld(c, working != nullptr)) && DecodePixelData(c, pixelLength, *target);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        c.Fail();
        return;
    }
    if (working != nullptr && !working->IsEmpty()) {
        if (working->GetPixelFormat() != qx1g)
            working->SetPixelFormat(qx24RGB);
        Bitmap->Assign(working.get());
    }
}

int32_t GetDICOMImageCount(plat::TStream& Stream)
{
    const int64_t start = Stream.Position();
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TQXIOParams params(nullptr);
    ReadDICOMStream(Stream, params, nullptr, true, progress);
    Stream.Seek(start, plat::soBeginning);
    return aborting ? 0 : params.ImageCount;
}

}  // namespace imaging
