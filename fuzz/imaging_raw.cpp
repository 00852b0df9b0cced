// Fuzzes the headerless raw reader. The first six bytes set the layout: pixel format, width and
// height (1..64), data format, planes and channel order, row alignment (some of them refused) and
// header size; the rest is the data.
#include "imaging/codecs/raw_pixels.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    if (size < 6)
        return 0;
    static const TQXPixelFormat formats[] = {qx1g,  qx8p,    qx8g,    qx16g,    qx24RGB, qx32f,
                                             qxCMYK, qxRGB48, qxCIELab, qx32RGB};
    static const int32_t aligns[] = {8, 16, 32, 64, 8 * 1000, 0, -8, 12, 1 << 30, 8 << 27, 24, 128, 8, 8, 8, 8};
    const TQXPixelFormat format = formats[data[0] % 10];
    const int32_t width = 1 + data[1] % 64;
    const int32_t height = 1 + data[2] % 64;
    TQXBitmap bitmap(width, height, format);
    TQXIOParams params;
    params.SetDefaultParams();
    params.RawBitmapDataFormat = uint8_t(data[3] & 3);
    params.RawBitmapPlanar = data[3] & 4;
    params.RawBitmapChannelOrder = data[3] & 8;
    params.RawBitmapRowAlign = aligns[data[4] & 15];
    params.RawBitmapHeaderSize = int32_t(int8_t(data[5])) * ((data[3] & 16) ? 1000 : 1);
    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 6), size - 6));
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    try {
        ReadRawBitmapStream(in, bitmap, params, progress);
    } catch (const plat::Exception&) {
        // Only hexadecimal text into floats raises.
        if (!(format == qx32f && params.RawBitmapDataFormat == 2))
            std::abort();
    }
    return 0;
}
