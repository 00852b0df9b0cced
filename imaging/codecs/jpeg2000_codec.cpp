#include "imaging/codecs/jpeg2000_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/proc_routines.h"
#include "platform/jpeg2000_codec.h"
#include "platform/streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace imaging {

namespace j2k = plat::j2k;

namespace {

// YCbCr to RGB offsets for Cb and Cr bytes (weights 0.299, 0.587, 0.114 in single precision).
struct TYCbCrTables {
    std::array<int32_t, 256> CrToR{}, CbToB{}, CrToG{}, CbToG{};
};

TYCbCrTables gTables;
std::once_flag gTablesOnce;

// Round half to even, as the tables were always rounded.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

void BuildYCbCrTables()
{
    const float wr = 0.299f, wg = 0.587f, wb = 0.114f;
    const double a = 2.0f - 2.0f * wr, b = 2.0f - 2.0f * wb;
    const double c = wr * a / wg, d = wb * b / wg;
    for (int i = 0; i < 256; ++i) {
        const double t = i - 128;
        gTables.CrToR[size_t(i)] = RoundEven(a * t);
        gTables.CbToB[size_t(i)] = RoundEven(b * t);
        gTables.CrToG[size_t(i)] = -RoundEven(c * t);
        gTables.CbToG[size_t(i)] = -RoundEven(d * t);
    }
}

const TYCbCrTables& Tables()
{
    std::call_once(gTablesOnce, BuildYCbCrTables);
    return gTables;
}


bool ProbeBytes(plat::TStream& stream, uint8_t* out, int64_t count)
{
    const int64_t pos = stream.Position();
    const bool got = stream.Read(out, count) == count;
    stream.Seek(pos, plat::soBeginning);
    return got;
}

// One used component: its samples as bytes (Reduce), through row and column maps from image
// pixels to the component's samples.
class TComponentRows {
public:
    TComponentRows(const j2k::Component& comp, const j2k::TImage& image, int32_t width, int32_t height)
        : FComp(comp), FColumns(size_t(width)), FRows(size_t(height))
    {
        // Sample j covers reference-grid columns from (x0 + j) * dx on.
        for (int32_t x = 0; x < width; ++x)
            FColumns[size_t(x)] = MapEntry((int64_t(image.x0) + x) / comp.dx - int64_t(comp.x0), comp.w);
        for (int32_t y = 0; y < height; ++y)
            FRows[size_t(y)] = MapEntry((int64_t(image.y0) + y) / comp.dy - int64_t(comp.y0), comp.h);
        FMax = (int64_t(1) << comp.prec) - 1;
        FOffset = comp.sgnd ? int64_t(1) << (comp.prec - 1) : 0;
        FDirect = comp.dx == 1 && int64_t(image.x0) == int64_t(comp.x0) && int64_t(comp.w) >= width;
    }

    // Row y as bytes in out[0..width).
    void Row(int32_t y, uint8_t* out) const
    {
        const int32_t* src = FComp.data + size_t(FRows[size_t(y)]) * FComp.w;
        const size_t width = FColumns.size();
        const uint32_t prec = FComp.prec;
        if (FDirect) {
            for (size_t x = 0; x < width; ++x) out[x] = Reduce(src[x], prec);
        } else {
            const uint32_t* cols = FColumns.data();
            for (size_t x = 0; x < width; ++x) out[x] = Reduce(src[cols[x]], prec);
        }
    }

private:
    // Entries outside the component's samples become 0.
    static uint32_t MapEntry(int64_t v, uint32_t size) { return v < 0 || v >= int64_t(size) ? 0 : uint32_t(v); }

    // A p-bit sample as a byte, signed samples raised by 2^(p-1) first and values outside the
    // range clamped into it: the top eight bits from 8 bits up; below that the range is
    // stretched to 0..255 (a 1-bit 1 and a 4-bit 15 are 255), rounded up, so that the writer's
    // Trunc(v / 255 * max) at the same precision gives the sample back.
    uint8_t Reduce(int32_t sample, uint32_t prec) const
    {
        int64_t v = int64_t(sample) + FOffset;
        v = v < 0 ? 0 : (v > FMax ? FMax : v);
        return static_cast<uint8_t>(prec >= 8 ? v >> (prec - 8) : (v * 255 + FMax - 1) / FMax);
    }

    const j2k::Component& FComp;
    std::vector<uint32_t> FColumns, FRows;
    int64_t FMax = 255, FOffset = 0;
    bool FDirect = false;
};

// The component of a type; fallback when none has it. -1 when the fallback is not there.
int32_t ComponentOfType(const j2k::TImage& image, j2k::ChannelType type, int32_t fallback)
{
    for (size_t i = 0; i < image.components.size(); ++i)
        if (image.components[i].type == type) return int32_t(i);
    return fallback < int32_t(image.components.size()) ? fallback : -1;
}

enum TModel { mdGray = 1, mdRGB = 2, mdYCbCr = 3 };

// True when the bitmap has an alpha channel of its size with a pixel below 255.
bool HasTransparency(TQXBitmap& bitmap)
{
    TQXBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
    if (alpha == nullptr || alpha->GetWidth() != bitmap.GetWidth() || alpha->GetHeight() != bitmap.GetHeight() ||
        alpha->GetPixelFormat() != qx8g)
        return false;
    for (int32_t y = 0; y < alpha->GetHeight(); ++y) {
        const uint8_t* a = alpha->GetScanline(y);
        if (std::any_of(a, a + alpha->GetWidth(), [](uint8_t v) { return v != 255; })) return true;
    }
    return false;
}

}  // namespace

bool IsJP2Stream(plat::TStream& Stream)
{
    uint8_t h[12];
    return ProbeBytes(Stream, h, 12) && j2k::IsJP2Signature(h, 12);
}

bool IsJ2KStream(plat::TStream& Stream)
{
    uint8_t h[4];
    return ProbeBytes(Stream, h, 4) && j2k::IsJ2KStart(h, 4);
}

void ReadJPEG2000Stream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                        bool Preview)
{
    if (!IsJP2Stream(Stream) && !IsJ2KStream(Stream)) {
        Progress.SetAborting();
        return;
    }
    // Everything the read holds at once counts against the byte limit: the codec's 32-bit
    // samples of every component, the bitmap and its alpha channel. The header comes first, so
    // that the codec is handed only what is left once the bitmap is counted.
    const int64_t start = Stream.Position();
    j2k::Limits limits;
    limits.maxPixels = CodecPixelLimit();
    limits.maxSampleBytes = CodecByteLimit();
    j2k::TImage image;
    if (j2k::Decode(Stream, image, true, limits) != j2k::Status::Ok || !CodecImageFits(image.Width(), image.Height())) {
        Progress.SetAborting();
        return;
    }
    if (!Preview) {
        const int64_t iw = image.Width(), ih = image.Height();
        const size_t nc = image.components.size();
        const bool bilevelOnly = nc == 1 && image.components[0].prec == 1;
        const bool mayHaveAlpha = nc == 2 || nc > 3;  // grey or colour with one more component
        const int64_t held = CodecBitmapBytes(iw, ih, bilevelOnly ? 1 : 24) +
                             (mayHaveAlpha ? CodecBitmapBytes(iw, ih, 8) : 0) + iw * 3;
        if (!CodecBytesFit(held)) {
            Progress.SetAborting();
            return;
        }
        limits.maxSampleBytes = CodecByteLimit() - held;
        image = j2k::TImage();
        Stream.SetPosition(start);
        if (j2k::Decode(Stream, image, false, limits) != j2k::Status::Ok ||
            !CodecImageFits(image.Width(), image.Height())) {
            Progress.SetAborting();
            return;
        }
    }
    const auto w = int32_t(image.Width()), h = int32_t(image.Height());
    IOParams.SetImageCount(1);

    const size_t count = image.components.size();
    int32_t model = 0;
    switch (image.colorSpace) {
    case j2k::ColorSpace::Gray: model = mdGray; break;
    case j2k::ColorSpace::SRGB: model = mdRGB; break;
    case j2k::ColorSpace::SYCC: model = mdYCbCr; break;
    default:
        // A codestream, an ICC profile or a colour box naming no space the codec knows.
        if (image.colorSpace == j2k::ColorSpace::Unspecified || image.colorSpace == j2k::ColorSpace::Unknown ||
            image.HasICC)
            model = count >= 3 ? mdRGB : mdGray;
        break;
    }
    int32_t used[3] = {-1, -1, -1};
    int32_t n = 0;
    if (model == mdGray) {
        n = 1;
        used[0] = ComponentOfType(image, j2k::ctGray, 0);
    } else if (model == mdRGB) {
        n = 3;
        used[0] = ComponentOfType(image, j2k::ctRed, 0);
        used[1] = ComponentOfType(image, j2k::ctGreen, 1);
        used[2] = ComponentOfType(image, j2k::ctBlue, 2);
    } else if (model == mdYCbCr) {
        // Without channel definitions Y, Cb and Cr are the first three components.
        n = 3;
        used[0] = ComponentOfType(image, j2k::ctGray, 0);
        used[1] = ComponentOfType(image, j2k::ctCb, 1);
        used[2] = ComponentOfType(image, j2k::ctCr, 2);
    }
    if (n == 0 || std::any_of(used, used + n, [](int32_t c) { return c < 0; })) {
        Progress.SetAborting();
        return;
    }
    IOParams.BitsPerSample = int32_t(image.components[size_t(used[0])].prec);
    IOParams.SamplesPerPixel = n;
    IOParams.SetDpiX(DefaultDpiX);
    IOParams.SetDpiY(DefaultDpiY);
    IOParams.FreePalette();
    IOParams.Width = IOParams.StoredWidth = w;
    IOParams.Height = IOParams.StoredHeight = h;
    if (Preview) return;

    const bool bilevel = IOParams.BitsPerSample == 1 && n == 1;
    // Transparency: the component a channel definition names opacity; without definitions (a bare
    // codestream) one component past the colour ones.
    int32_t opacity = ComponentOfType(image, j2k::ctOpacity, int32_t(count));
    if (opacity < 0 && count == size_t(n) + 1 &&
        std::all_of(image.components.begin(), image.components.end(),
                    [](const j2k::Component& c) { return c.type == j2k::ctNone; }))
        opacity = n;
    if (bilevel || std::find(used, used + n, opacity) != used + n) opacity = -1;
    TQXBitmap& decoded = Bitmap;
    if (!decoded.AllocateForOverwrite(w, h, bilevel ? qx1g : qx24RGB)) {
        Progress.SetAborting();
        return;
    }
    std::vector<std::unique_ptr<TComponentRows>> rows;
    for (int32_t i = 0; i < n; ++i)
        rows.push_back(std::make_unique<TComponentRows>(image.components[size_t(used[i])], image, w, h));
    std::vector<uint8_t> lines(size_t(w) * size_t(n));
    uint8_t* c0 = lines.data();
    uint8_t* c1 = c0 + w;
    uint8_t* c2 = c1 + w;
    const TYCbCrTables& t = Tables();
    {
        TQXBitmap::TAccessScope access(decoded, qxAccessWrite);
        TQXRowProgress progress(Progress, h);
        for (int32_t y = 0; y < h; ++y) {
            if (progress.Stop(y)) break;
            uint8_t* out = decoded.GetScanline(y);
            rows[0]->Row(y, c0);
            if (n == 1) {
                if (bilevel) {
                    std::fill(out, out + (w + 7) / 8, uint8_t(0));
                    for (int32_t x = 0; x < w; ++x)
                        if (c0[x] != 0) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
                } else {
                    for (int32_t x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = c0[x];
                }
                continue;
            }
            rows[1]->Row(y, c1);
            rows[2]->Row(y, c2);
            if (model == mdRGB) {
                for (int32_t x = 0; x < w; ++x, out += 3) {
                    out[0] = c2[x];
                    out[1] = c1[x];
                    out[2] = c0[x];
                }
            } else {
                for (int32_t x = 0; x < w; ++x, out += 3) {
                    const int32_t Y = c0[x], cb = c1[x], cr = c2[x];
                    out[2] = ClampToByte(Y + t.CrToR[size_t(cr)]);
                    out[1] = ClampToByte(Y + t.CbToG[size_t(cb)] + t.CrToG[size_t(cr)]);
                    out[0] = ClampToByte(Y + t.CbToB[size_t(cb)]);
                }
            }
        }
    }
    if (opacity >= 0 && !Progress.IsAborting()) {
        TComponentRows alphaRows(image.components[size_t(opacity)], image, w, h);
        TQXBitmap* alpha = decoded.GetAlphaChannel();
        if (alpha == nullptr || alpha->GetWidth() != w || alpha->GetHeight() != h) {
            Progress.SetAborting();
            return;
        }
        for (int32_t y = 0; y < h; ++y) alphaRows.Row(y, alpha->GetScanline(y));
        alpha->RecomputeFull();
    }
}

void WriteJPEG2000Stream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                         int32_t Format)
{
    const int32_t w = Bitmap.GetWidth(), h = Bitmap.GetHeight();
    const TQXPixelFormat format = Bitmap.GetPixelFormat();
    if (w <= 0 || h <= 0 || (Format != 0 && Format != 1)) {
        Progress.SetAborting();
        return;
    }
    TQXBitmap* source = &Bitmap;
    std::unique_ptr<TQXBitmap> copy;
    // A bilevel picture with transparency (an icon or cursor with its AND mask) is written as RGB
    // with its opacity; one grey component would drop it.
    const bool bilevelAlpha = format == qx1g && HasTransparency(Bitmap);
    if (bilevelAlpha) {
        IOParams.J2000ColorSpace = 1;
        if (IOParams.BitsPerSample < 8) IOParams.BitsPerSample = 8;
    }
    if ((format != qx1g || bilevelAlpha) && format != qx24RGB) {
        copy = std::make_unique<TQXBitmap>();
        copy->SetLocation(qxMemory);
        if (!copy->Allocate(w, h, qx24RGB)) {
            Progress.SetAborting();
            return;
        }
        copy->CopyAndConvertFormat(Bitmap);
        source = copy.get();
    }
    const bool bilevel = format == qx1g && !bilevelAlpha;
    if (bilevel) {
        IOParams.BitsPerSample = 1;
        IOParams.J2000ColorSpace = 0;
    }
    if (IOParams.J2000ColorSpace > 2) {
        Progress.SetAborting();
        return;
    }
    if (!bilevel && IOParams.BitsPerSample >= 1 && IOParams.BitsPerSample < 8 &&
        (IOParams.BitsPerSample == 1 || (IOParams.SamplesPerPixel == 1 && IOParams.J2000ColorSpace != 0))) {
        // A depth below 8 from a palette file is the depth of its indexes, not of its colours:
        // colour components are written at 8 bits. One bit a sample is kept for qx1g pictures,
        // which are written as one grey component.
        IOParams.BitsPerSample = 8;
    }
    const int32_t bits = IOParams.BitsPerSample >= 1 && IOParams.BitsPerSample <= 16 ? IOParams.BitsPerSample : 8;
    const int32_t maxval = (1 << bits) - 1;
    // Trunc(v / 255 * maxval) for every byte, in integers so that 8 bits keep every value.
    std::array<int32_t, 256> scale{};
    for (int32_t v = 0; v < 256; ++v) scale[size_t(v)] = v * maxval / 255;

    const bool gray = IOParams.J2000ColorSpace == 0;
    TQXBitmap* alpha = Bitmap.HasAlphaChannel() && !gray ? Bitmap.AlphaChannel() : nullptr;
    if (alpha != nullptr && (alpha->GetWidth() != w || alpha->GetHeight() != h || alpha->GetPixelFormat() != qx8g))
        alpha = nullptr;
    // An alpha channel with every pixel opaque adds nothing to the file.
    bool transparent = false;
    for (int32_t y = 0; alpha != nullptr && y < h && !transparent; ++y) {
        const uint8_t* a = alpha->GetScanline(y);
        transparent = std::any_of(a, a + w, [](uint8_t v) { return v != 255; });
    }
    if (!transparent) alpha = nullptr;
    const size_t planes = gray ? 1 : (alpha != nullptr ? 4 : 3);
    // The encoder holds every plane as 32-bit samples and as much again while it codes: with the
    // converted copy, that must stay within the byte limit.
    const int64_t held = 2 * int64_t(planes) * w * h * 4 + (copy ? CodecBitmapBytes(w, h, 24) : 0);
    if (!CodecBytesFit(held)) {
        Progress.SetAborting();
        return;
    }
    j2k::TEncodeImage image(uint32_t(w), uint32_t(h),
                            std::vector<j2k::TEncodeImage::Plane>(planes, {uint32_t(bits), false}),
                            gray ? j2k::ColorSpace::Gray : j2k::ColorSpace::SRGB);
    if (!image.Valid()) {
        Progress.SetAborting();
        return;
    }
    int32_t* p0 = image.Samples(0);
    int32_t* p1 = gray ? nullptr : image.Samples(1);
    int32_t* p2 = gray ? nullptr : image.Samples(2);
    int32_t* p3 = alpha != nullptr ? image.Samples(3) : nullptr;
    const int32_t rw = RedWeight, gw = GreenWeight, bw = BlueWeight;
    {
        TQXBitmap::TAccessScope access(*source, qxAccessRead);
        TQXRowProgress progress(Progress, h);
        for (int32_t y = 0; y < h; ++y) {
            if (progress.Stop(y)) break;
            const uint8_t* in = source->GetScanline(y);
            const size_t at = size_t(y) * size_t(w);
            if (bilevel) {
                for (int32_t x = 0; x < w; ++x) p0[at + size_t(x)] = GetPackedBit(in, x) ? 1 : 0;
            } else if (gray) {
                for (int32_t x = 0; x < w; ++x, in += 3) {
                    const int32_t g = (in[2] * rw + in[1] * gw + in[0] * bw) / 100;
                    p0[at + size_t(x)] = scale[size_t(std::clamp(g, 0, 255))];
                }
            } else {
                for (int32_t x = 0; x < w; ++x, in += 3) {
                    p0[at + size_t(x)] = scale[in[2]];
                    p1[at + size_t(x)] = scale[in[1]];
                    p2[at + size_t(x)] = scale[in[0]];
                }
            }
            if (p3 != nullptr) {
                const uint8_t* a = alpha->GetScanline(y);
                for (int32_t x = 0; x < w; ++x) p3[at + size_t(x)] = scale[a[x]];
            }
        }
    }
    j2k::EncodeOptions options;
    options.format = Format == 0 ? j2k::Format::JP2 : j2k::Format::J2K;
    // The rate is the fraction of the uncompressed size to keep; the codec takes its inverse.
    const double rate = IOParams.J2000Rate;
    options.ratio = rate > 0 && rate < 1 ? float(1.0 / rate) : 1.0f;
    options.progression = IOParams.J2000ScalableBy == 1 ? j2k::Progression::RLCP : j2k::Progression::LRCP;
    if (gray)
        options.channelTypes = {j2k::ctGray};
    else
        options.channelTypes = {j2k::ctRed, j2k::ctGreen, j2k::ctBlue};
    if (p3 != nullptr) options.channelTypes.push_back(j2k::ctOpacity);
    if (!j2k::Encode(Stream, image, options)) Progress.SetAborting();
}

void StartQXJ2000Unit() { Tables(); }

void StopQXJ2000Unit() {}

}  // namespace imaging
