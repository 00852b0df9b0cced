// Fuzzes the neighbourhood filters and the magic wand with sizes, rectangles, offsets, radii and
// seeds taken from the input (rectangles and seeds may lie partly or wholly outside the image);
// the pixels and alpha come from the rest of the input.
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/proc/vantrelproc_filters.h"
#include "imaging/proc/vantrelproc_wand.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Hands out the input bytes in order; past the end every read gives 0, so a short input still
// yields a full set of parameters and pixels.
class TReader {
public:
    TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // Sign-extends one byte: 0xFF gives -1, so offsets, tolerances and filter values range from
    // -128 to 127.
    int32_t Small() { return int32_t(int8_t(Byte())); }
    // Joins two bytes into a signed 16-bit value, -32768 to 32767, so rectangle corners can lie
    // far outside an image of at most 48 pixels a side.
    int32_t Wide() { return int32_t(int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8)); }
    size_t Position() const { return FPos; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    TReader in(data, size);
    static const TQXPixelFormat kFormats[] = {qx1g, qx8g, qx24RGB, qx8p, qx16g};
    const uint8_t op = in.Byte();
    // The high nibble picks the format, so op 0x2D gives index 2 % 5 = 2, qx24RGB; its low three
    // bits, 5, pick the magic wand fill, and bit 3 asks for an alpha channel.
    const TQXPixelFormat format = kFormats[(op >> 4) % 5];
    const int32_t w = 1 + in.Byte() % 48, h = 1 + in.Byte() % 48;
    const int32_t x1 = in.Wide(), y1 = in.Wide(), x2 = in.Wide(), y2 = in.Wide();
    const int32_t dx = in.Small(), dy = in.Small();
    // Radius runs from 0 to 255 / 16 = 15.94 in steps of 1/16.
    const double radius = in.Byte() / 16.0;
    const int32_t intensity = in.Small() * 2;
    const int32_t tolerance = in.Small() * 2;
    const bool flag = in.Byte() & 1;

    TQXBitmap b(w, h, format);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanline(y);
        // Fills every byte of each row as the bitmap lays it out, so what the bytes mean depends
        // on the format.
        for (int32_t i = 0; i < b.GetRowLen(); ++i) row[i] = in.Byte();
    }
    if (op & 8) {
        TQXBitmap* alpha = b.GetAlphaChannel();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) alpha->GetScanline(y)[x] = in.Byte();
    }

    switch (op & 7) {
    case 0: {
        TQXFilterRecord f;
        for (int32_t& v : f.Values) v = in.Small();
        f.Divisor = in.Small();
        Filter3x3Gray(b, f, x1, y1, x2, y2);
        break;
    }
    case 1: GaussianBlur(b, nullptr, nullptr, radius); break;
    case 2: GaussianBlurGrayRect(b, x1, y1, x2, y2, radius); break;
    case 3: AddSoftShadow(b, dx, dy, nullptr, nullptr, 0x336699, flag, intensity, radius); break;
    case 4: AddSoftShadowRect(b, dx, dy, x1, y1, x2, y2, 0x336699, intensity, radius); break;
    case 5:
    case 6: {
        TQXMask mask;
        // Bit 0 of op is 1 in case 5 and 0 in case 6, so the fill gets an 8-bit mask and the
        // colour wand a 1-bit one.
        mask.AllocateBits(w, h, (op & 1) ? 8 : 1);
        // The remainder keeps the sign, so seeds run from -63 to 63, on or off the image.
        if ((op & 7) == 5)
            MagicWandFillMask(b, x1 % 64, y1 % 64, tolerance, mask, 255, flag);
        else
            MagicWandColorMask(b, x1 % 64, y1 % 64, 255, mask, tolerance);
        break;
    }
    case 7: {
        int32_t count = 0;
        auto points = MagicWandOutline(b, x1 % 64, y1 % 64, count, tolerance, flag);
        for (int32_t i = 0; i < count; ++i)
            if (points[i].X < 0 || points[i].Y < 0 || points[i].X > w || points[i].Y > h) __builtin_trap();
        break;
    }
    }
    return 0;
}
