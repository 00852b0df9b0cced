// Fuzzes flips and rotations: any pixel format and store, sizes 0..63 (or, with the wide flag,
// widths to 511 and heights to 127, for the word-at-a-time row and block paths), any angle (a raw
// double: huge, tiny, NaN), antialiasing, quality, an alpha channel, and the routines called
// directly.
// Layout: format, flags (bit 0 file store, 1 antialias, 2 alpha, 3-4 routine, 5 wide), quality,
// width's low byte, then a byte whose bit 0 is width's bit 8 and whose bits 1-7 are the height,
// 8 bytes of angle, then pixel bytes (repeated to fill the image).
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/proc/vantrelproc_rotate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    if (size < 13) return 0;
    const auto format = static_cast<TQXPixelFormat>(data[0] % kPixelFormatCount);
    const uint8_t flags = data[1];
    const uint8_t quality = data[2];
    const bool wide = (flags & 32) != 0;
    const int32_t width = wide ? data[3] | (data[4] & 1) << 8 : data[3] & 63;
    const int32_t height = wide ? data[4] >> 1 : (data[4] >> 1) & 63;
    double angle;
    std::memcpy(&angle, data + 5, 8);
    const uint8_t* pixels = data + 13;
    const size_t count = size - 13;

    TQXBitmap b;
    b.SetMemoryThreshold((flags & 1) != 0 ? 0 : INT64_MAX);
    if (b.Allocate(width, height, format)) {
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = b.GetScanline(y);
            for (int32_t i = 0; i < b.GetRowLen(); ++i)
                row[i] = count == 0 ? uint8_t(i + y) : pixels[(size_t(y) * size_t(b.GetRowLen()) + size_t(i)) % count];
        }
        b.ReleaseFileRows();
        if ((flags & 4) != 0) b.SetAlpha(width / 2, height / 2, 7);
    }
    const bool antiAlias = (flags & 2) != 0;
    switch ((flags >> 3) & 3) {
    case 0: {
        TVantrelProc proc(nullptr);
        proc.SetAttachedBitmap(&b);
        proc.Rotate(angle, antiAlias, quality, -1);
        proc.Flip(quality & 1);
        // The processor turns the alpha channel with the image.
        if (TQXBitmap* alpha = b.AlphaChannel())
            if (alpha->GetWidth() != b.GetWidth() || alpha->GetHeight() != b.GetHeight()) __builtin_trap();
        break;
    }
    case 1: {
        TQXBitmap target;
        RotateToBitmap(b, target, 0, nullptr, nullptr, angle);
        break;
    }
    case 2:
        RotateShear8(b, antiAlias, 9, nullptr, nullptr, angle);
        Rotate8Nearest(b, 3, angle);
        RotateHQ8(b, 4, quality, angle);
        break;
    default:
        Rotate1Bit(b, antiAlias, nullptr, nullptr, angle);
        RotateShear(b, antiAlias, nullptr, nullptr, 0xFFFFFF, angle);
        RotateHQ24(b, 0, quality, nullptr, nullptr, angle);
        break;
    }
    return 0;
}
