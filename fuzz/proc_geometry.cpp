// Fuzzes the geometry routines of the processing unit on small bitmaps: scaling by every filter
// (into targets of any size and format), cropping, canvas resizing, filling, the alpha-channel
// effects, flips and rotations. The input is a header of parameter bytes followed by the pixels.
//   byte 0      operation (modulo the table below)
//   byte 1      source format (low nibble), store (bits 4-5: memory, file, platform bitmap),
//               alpha channel (bit 6), wide (bit 7: for the flips and rotations, width x 8 and
//               height x 2, which reaches their word-at-a-time row and block paths)
//   bytes 2-3   source width and height, 0 .. 63
//   bytes 4-5   target width and height or new sizes, -96 .. 159
//   byte 6      filter (modulo 16: values past the last filter included)
//   byte 7      target format (low nibble)
//   bytes 8-15  a rectangle: four signed 16-bit numbers, little-endian, taken modulo 300 (a
//               crop of the whole 16-bit range would only time the allocator); for the
//               rotations the same bytes are the angle, a raw double (huge, tiny, NaN)
// The rotations take antialiasing from bit 4 of byte 6 and the quality from byte 7.
// Every result is read whole afterwards, so that a short or unwritten target shows under the
// sanitizers.
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/proc_geometry.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/proc/vantrelproc_rotate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace imaging;

struct TInput {
    const uint8_t* Data;
    size_t Size;
    uint8_t Byte(size_t i) const { return i < Size ? Data[i] : 0; }
    int32_t Signed16(size_t i) const { return int16_t(uint16_t(Byte(i) | Byte(i + 1) << 8)) % 300; }
};

constexpr size_t kHeader = 16;

void Place(TQXBitmap& b, int store)
{
    b.SetMemoryThreshold(store == 1 ? 0 : INT64_MAX);
    if (store == 2) b.SetLocation(qxTBitmap);
}

// Source pixels from the input after the header, repeated.
void FillFrom(TQXBitmap& b, const TInput& in)
{
    if (b.IsEmpty()) return;
    const size_t bytes = (size_t(b.GetWidth()) * size_t(b.GetBitCount()) + 7) / 8;
    size_t k = kHeader;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (size_t x = 0; x < bytes; ++x) {
            row[x] = in.Size > kHeader ? in.Data[k] : uint8_t(x * 31 + size_t(y));
            if (++k >= in.Size) k = kHeader;
        }
        // qx32f samples stay finite.
        if (b.GetPixelFormat() == qx32f)
            for (size_t x = 0; x + 3 < bytes; x += 4) row[x + 3] &= 0x3F;
    }
    b.ReleaseFileRows();
}

// Reads every byte a bitmap claims to hold, alpha channel included.
uint32_t Touch(TQXBitmap& b)
{
    uint32_t sum = 0;
    if (!b.IsEmpty()) {
        const size_t bytes = (size_t(b.GetWidth()) * size_t(b.GetBitCount()) + 7) / 8;
        for (int32_t y = 0; y < b.GetHeight(); ++y) {
            const uint8_t* row = b.GetScanline(y);
            for (size_t x = 0; x < bytes; ++x) sum += row[x];
        }
    }
    if (TQXBitmap* alpha = b.AlphaChannel()) sum += Touch(*alpha);
    return sum;
}

TQXPixelFormat Format(uint8_t b)
{
    const int f = (b & 15) % kPixelFormatCount;
    return TQXPixelFormat(f == qxNull ? qx24RGB : f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TInput in{data, size};
    const uint8_t op = in.Byte(0);
    const TQXPixelFormat format = Format(in.Byte(1));
    const int store = (in.Byte(1) >> 4) & 3;
    const bool rotation = op % 16 >= 12;
    const bool wide = rotation && (in.Byte(1) & 0x80) != 0;
    const int32_t sw = (in.Byte(2) & 63) * (wide ? 8 : 1), sh = (in.Byte(3) & 63) * (wide ? 2 : 1);
    const int32_t tw = int32_t(in.Byte(4)) - 96, th = int32_t(in.Byte(5)) - 96;
    const auto filter = TResampleFilter(in.Byte(6) & 15);
    const TQXPixelFormat targetFormat = Format(in.Byte(7));
    const int32_t r0 = in.Signed16(8), r1 = in.Signed16(10), r2 = in.Signed16(12), r3 = in.Signed16(14);

    TQXBitmap source;
    Place(source, store);
    if (sw > 0 && sh > 0) source.Allocate(sw, sh, format);
    FillFrom(source, in);
    if ((in.Byte(1) & 0x40) && !source.IsEmpty()) {
        source.GetAlphaChannel();
        if (TQXBitmap* alpha = source.AlphaChannel()) FillFrom(*alpha, in);
    }
    const int32_t w = tw < 1 ? 1 : tw, h = th < 1 ? 1 : th;

    TQXBitmap target;
    double angle = 0;
    for (int i = 0; i < 8; ++i) reinterpret_cast<uint8_t*>(&angle)[i] = in.Byte(8 + size_t(i));
    const bool antiAlias = (in.Byte(6) & 0x10) != 0;
    const uint8_t quality = in.Byte(7);
    switch (op % 16) {
    case 0:
        if (target.Allocate(w, h, format)) ResampleBitmap(source, target, filter);
        break;
    case 1:
        ResampleImage(source, tw, th, filter, nullptr, [](plat::TObject*, int32_t per) {
            if (per < 0 || per > 100) __builtin_trap();
        });
        break;
    case 2:
        if (target.Allocate(w, h, targetFormat)) ResampleWithFilter(source, target, filter);
        break;
    case 3:
        if (target.Allocate(w, h, targetFormat)) ResampleGray(source, target, filter);
        break;
    case 4:
        if (target.Allocate(w, h, targetFormat)) ResampleBW(source, target, filter);
        break;
    case 5:
        if (target.Allocate(w, h, targetFormat)) ResampleBWRectToGray(source, r0, r1, r2, r3, target);
        break;
    case 6:
        if (target.Allocate(w, h, targetFormat)) {
            switch (in.Byte(6) % 5) {
            case 0: ResampleFastLinear24(source, target); break;
            case 1: ResampleFastLinearGray(source, target); break;
            case 2: ResampleFastLinearBW(source, target); break;
            case 3: ResampleProjectRGB(source, target, in.Byte(7) & 0x80); break;
            default: ResampleProjectBits(source, target, in.Byte(7) & 0x80); break;
            }
        }
        break;
    case 7:
        if (target.Allocate(w, h, targetFormat)) {
            if (in.Byte(6) & 1)
                ResampleAreaInterpolate16(source, target, in.Byte(6) & 2);
            else
                ResampleAreaInterpolate8(source, target, in.Byte(6) & 2);
        }
        break;
    case 8: CropImage(source, r0, r1, r2, r3, plat::TColor(in.Byte(7) * 0x10101)); break;
    case 9: ResizeImageCanvas(source, tw, th, in.Byte(6) % 3, in.Byte(7) % 3, in.Byte(7), 0x123456); break;
    case 10: FillRectInBitmap(source, r0, r1, r2, r3, uint32_t(in.Byte(7)) * 0x10203u); break;
    case 11: {
        const plat::TRect r = GetNonTransparentRect(source);
        const bool visible = source.HasAlphaChannel() && r.Right >= 0;
        if (visible && (r.Left < 0 || r.Left > r.Right || r.Right >= sw || r.Top < 0 || r.Top > r.Bottom || r.Bottom >= sh))
            __builtin_trap();
        FillTransparentPixels(source, 0xFF00FF);
        RoundImageCorners(source, r0 % 80, r1 % 80);
        break;
    }
    case 12: {
        TVantrelProc proc(nullptr);
        proc.SetAttachedBitmap(&source);
        proc.Rotate(angle, antiAlias, quality, -1);
        proc.Flip(quality & 1);
        // The processor turns the alpha channel with the image.
        if (TQXBitmap* alpha = source.AlphaChannel())
            if (alpha->GetWidth() != source.GetWidth() || alpha->GetHeight() != source.GetHeight()) __builtin_trap();
        break;
    }
    case 13: RotateToBitmap(source, target, 0, nullptr, nullptr, angle); break;
    case 14:
        RotateShear8(source, antiAlias, 9, nullptr, nullptr, angle);
        Rotate8Nearest(source, 3, angle);
        RotateHQ8(source, 4, quality, angle);
        break;
    default:
        Rotate1Bit(source, antiAlias, nullptr, nullptr, angle);
        RotateShear(source, antiAlias, nullptr, nullptr, 0xFFFFFF, angle);
        RotateHQ24(source, 0, quality, nullptr, nullptr, angle);
        FlipBitmap(source, quality & 1);
        break;
    }
    Touch(source);
    Touch(target);
    return 0;
}
