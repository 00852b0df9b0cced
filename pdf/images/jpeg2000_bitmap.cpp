#include "pdf/images/jpeg2000_bitmap.h"

#include "pdf/core/limits.h"
#include "platform/jpeg2000_codec.h"
#include "platform/picture.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pdf {

using plat::TBitmap;
using plat::TStream;
namespace j2k = plat::j2k;

namespace {

const char* const kUnknownType = "Unknown JPEG 2000 file type";
const char* const kDecodingFailed = "JPEG 2000 image decoding failed";
const char* const kCreateFailed = "Failed to create JPEG 2000 image struct for saving";
const char* const kEncodingFailed = "JPEG 2000 image encoding failed";

// ---- Channel places ----

// Byte of a pixel that each of the first n components fills. Defined channels take their own
// byte; the others take, from the last byte down, those left free, so no two components share a
// byte and a stray definition never lands outside the pixel.
std::vector<int> ByteOffsets(const std::vector<j2k::Component>& comps, int n, bool sycc)
{
    std::vector<int> offsets(static_cast<size_t>(n), -1);
    bool used[4] = {false, false, false, false};
    for (int i = 0; i < n; ++i) {
        int o = -1;
        switch (comps[static_cast<size_t>(i)].type) {
        case j2k::ctRed: o = 2; break;
        case j2k::ctGreen: case j2k::ctCb: o = 1; break;
        case j2k::ctBlue: case j2k::ctCr: o = 0; break;
        case j2k::ctGray: o = sycc ? 2 : 0; break;
        case j2k::ctOpacity: o = 3; break;
        default: break;
        }
        if (o >= 0 && o < n && !used[o]) {
            offsets[static_cast<size_t>(i)] = o;
            used[o] = true;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (offsets[static_cast<size_t>(i)] >= 0) continue;
        int o = n - 1 - i;
        if (used[o])
            for (o = n - 1; o >= 0 && used[o]; --o) {
            }
        offsets[static_cast<size_t>(i)] = o;
        used[o] = true;
    }
    return offsets;
}

// ---- Samples to bytes ----

// Scales one component's samples to 8 bits: signed samples are raised by half their range;
// 8-bit samples keep their value, others become value * 255 / (2^precision - 1).
class SampleScaler {
public:
    SampleScaler(uint32_t precision, bool isSigned)
        : FShift(isSigned ? int64_t(1) << (precision - 1) : 0), FMax((int64_t(1) << precision) - 1), FEight(precision == 8)
    {
        if (precision <= 16) {
            FTable.resize(static_cast<size_t>(FMax) + 1);
            for (int64_t v = 0; v <= FMax; ++v) FTable[static_cast<size_t>(v)] = Scale(v);
        }
    }
    uint8_t operator()(int32_t sample) const
    {
        const int64_t v = std::clamp<int64_t>(sample + FShift, 0, FMax);
        return FTable.empty() ? Scale(v) : FTable[static_cast<size_t>(v)];
    }

private:
    uint8_t Scale(int64_t v) const { return static_cast<uint8_t>(FEight ? v : v * 255 / FMax); }
    int64_t FShift, FMax;
    bool FEight;
    std::vector<uint8_t> FTable;
};

// Writes one component into its byte of every pixel. Sample (j, i) covers the pixels from
// (j * dx, i * dy) on for dx columns and dy rows; pixels beyond the component's own samples
// repeat its last column and row.
void PlaceComponent(TBitmap& bitmap, const j2k::Component& comp, int offset, int step)
{
    const int width = bitmap.Width(), height = bitmap.Height();
    // A component may hold values beyond its declared precision: a palette box can declare
    // fewer bits than the bytes of its entries carry. Such samples widen the precision to what
    // they need, instead of all clipping to white.
    uint32_t precision = comp.prec;
    if (!comp.sgnd && precision < 31) {
        int32_t largest = 0;
        const int32_t* p = comp.data;
        for (uint64_t i = 0, n = uint64_t(comp.w) * comp.h; i < n; ++i) largest = std::max(largest, p[i]);
        while (precision < 31 && (int64_t(largest) >> precision) != 0) ++precision;
    }
    const SampleScaler scale(precision, comp.sgnd);
    std::vector<uint8_t> line(static_cast<size_t>(width));
    int64_t lineOf = -1;
    for (int y = 0; y < height; ++y) {
        const int64_t sy = std::min<int64_t>(y / comp.dy, int64_t(comp.h) - 1);
        if (sy != lineOf) {
            const int32_t* src = comp.data + sy * int64_t(comp.w);
            uint8_t* out = line.data();
            int x = 0;
            if (comp.dx == 1) {
                const int n = static_cast<int>(std::min<int64_t>(width, comp.w));
                for (; x < n; ++x) out[x] = scale(src[x]);
            } else {
                for (uint32_t sx = 0; sx < comp.w && x < width; ++sx) {
                    const uint8_t v = scale(src[sx]);
                    for (uint32_t k = 0; k < comp.dx && x < width; ++k) out[x++] = v;
                }
            }
            const uint8_t last = x > 0 ? out[x - 1] : 0;
            for (; x < width; ++x) out[x] = last;
            lineOf = sy;
        }
        uint8_t* dst = static_cast<uint8_t*>(bitmap.ScanLine(y)) + offset;
        const uint8_t* in = line.data();
        if (step == 1) {
            std::memcpy(dst, in, static_cast<size_t>(width));
        } else {
            for (int x = 0; x < width; ++x, dst += step) *dst = in[x];
        }
    }
}

uint8_t ClampRound(double v)
{
    return static_cast<uint8_t>(std::clamp<long>(std::lrint(v), 0, 255));
}

// Y at byte 2, Cb at byte 1, Cr at byte 0 become red, green, blue in place.
void ConvertSYCC(TBitmap& bitmap, int step)
{
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t* p = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x, p += step) {
            const double Y = p[2], cb = p[1] - 128.0, cr = p[0] - 128.0;
            p[2] = ClampRound(Y + 1.402 * cr);
            p[1] = ClampRound(Y - 0.34414 * cb - 0.71414 * cr);
            p[0] = ClampRound(Y + 1.772 * cb);
        }
    }
}

}  // namespace

TJpeg2000Bitmap::TJpeg2000Bitmap() = default;

std::unique_ptr<plat::TGraphic> TJpeg2000Bitmap::NewGraphic()
{
    return std::make_unique<TJpeg2000Bitmap>();
}

void TJpeg2000Bitmap::LoadFromStream(TStream& stream)
{
    j2k::Limits limits;
    limits.maxPixels = ImageBufferLimit() / 4;  // four bytes a pixel at most
    limits.maxSampleBytes = ImageBufferLimit();
    limits.maxTileComponents = MaxJpeg2000TileComponents;
    j2k::TImage img;
    const j2k::Status status = j2k::Decode(stream, img, false, limits);
    if (status == j2k::Status::NotJpeg2000) throw EJpeg2000Error(kUnknownType);
    if (status != j2k::Status::Ok) throw EJpeg2000Error(kDecodingFailed);

    // What the codec delivered must fit what the header promised before it is read.
    if (img.Width() > INT32_MAX || img.Height() > INT32_MAX) throw EJpeg2000Error(kDecodingFailed);
    const int width = static_cast<int>(img.Width()), height = static_cast<int>(img.Height());
    if (int64_t(width) * 4 * height > ImageBufferLimit()) throw EJpeg2000Error(kDecodingFailed);
    const size_t count = img.components.size();
    const int n = (count == 3 || count == 4) ? static_cast<int>(count) : 1;
    const bool sycc = img.colorSpace == j2k::ColorSpace::SYCC;
    const std::vector<int> offsets = ByteOffsets(img.components, n, sycc);

    SetAlphaFormat(plat::afIgnored);
    SetSize(0, 0);
    if (n == 1) {
        std::vector<plat::PALETTEENTRY> gray(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<uint8_t>(i);
            gray[static_cast<size_t>(i)] = {v, v, v, 0};
        }
        SetPaletteEntries(gray);
        SetPixelFormat(plat::pf8bit);
    } else {
        SetPixelFormat(n == 3 ? plat::pf24bit : plat::pf32bit);
    }
    SetSize(width, height);
    for (int i = 0; i < n; ++i)
        PlaceComponent(*this, img.components[static_cast<size_t>(i)], offsets[static_cast<size_t>(i)], n);
    if (sycc && n >= 3) ConvertSYCC(*this, n);
    img = j2k::TImage();
    if (n == 4 && !FUseCMYK) SetAlphaFormat(plat::afDefined);
}

void TJpeg2000Bitmap::SaveToStream(TStream& stream)
{
    TBitmap* source = this;
    std::unique_ptr<TBitmap> copy;
    const plat::TPixelFormat pf = PixelFormat();
    int n = 4;  // pfDevice and pf32bit hold 32 bits per pixel
    if (pf == plat::pf24bit) {
        n = 3;
    } else if (pf != plat::pf32bit && pf != plat::pfDevice) {
        copy = std::make_unique<TBitmap>();
        copy->Assign(this);
        copy->SetPixelFormat(plat::pf24bit);
        source = copy.get();
        n = 3;
    }
    const int width = source->Width(), height = source->Height();
    if (source->Empty() || width <= 0 || height <= 0) throw EJpeg2000Error(kCreateFailed);

    j2k::TEncodeImage image(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                            std::vector<j2k::TEncodeImage::Plane>(static_cast<size_t>(n)), j2k::ColorSpace::SRGB);
    if (!image.Valid()) throw EJpeg2000Error(kCreateFailed);
    static const int kByteOf[4] = {2, 1, 0, 3};  // red, green, blue, alpha
    for (int i = 0; i < n; ++i) {
        int32_t* out = image.Samples(static_cast<size_t>(i));
        for (int y = 0; y < height; ++y, out += width) {
            const uint8_t* p = static_cast<const uint8_t*>(source->ScanLine(y)) + kByteOf[i];
            for (int x = 0; x < width; ++x, p += n) out[x] = *p;
        }
    }

    j2k::EncodeOptions options;
    options.format = j2k::Format::JP2;
    options.maxResolutions = 6;
    if (!FLossless) {
        const float f = 100.0f / static_cast<float>((115 - FQuality) * (115 - FQuality));
        const int64_t s = int64_t(width) * height * n;
        const float size = static_cast<float>(s) * f + 550.0f + 142.0f * static_cast<float>(n - 1);
        options.ratio = 1.0f / (size / static_cast<float>(s));
    }
    options.channelTypes = {j2k::ctRed, j2k::ctGreen, j2k::ctBlue};
    if (n == 4) options.channelTypes.push_back(j2k::ctOpacity);
    if (!j2k::Encode(stream, image, options)) throw EJpeg2000Error(kEncodingFailed);
}

void RegisterJpeg2000Bitmap()
{
    for (const char16_t* ext : {u"jp2", u"j2k", u"jpc"})
        plat::TPicture::RegisterFileFormat(ext, u"JPEG 2000 Image", TJpeg2000Bitmap::NewGraphic);
}

void UnregisterJpeg2000Bitmap()
{
    plat::TPicture::UnregisterGraphicClass(TJpeg2000Bitmap::NewGraphic);
}

}  // namespace pdf
