// ICC profile bytes from a file: the information texts, the profile opened through LittleCMS,
// and a few pixels to sRGB and back through layouts picked by the input's size (each transform
// costs milliseconds to build, so one pair per input).
#include "imaging/core/qxicc.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    if (size > (1u << 20))
        return 0;
    TQXICC icc;
    icc.LoadFromBuffer(data, static_cast<int32_t>(size));
    (void)icc.Notice().size();
    (void)icc.Description().size();
    if (!icc.IsValid())
        return 0;
    static TQXICC srgb;
    if (!srgb.IsValid())
        srgb.LoadSRGBProfile();
    uint8_t in[4 * 6], out[4 * 6];
    for (size_t i = 0; i < sizeof in; ++i)
        in[i] = static_cast<uint8_t>(i * 37);
    const int32_t code = int32_t(size % kICCLayoutCount);
    icc.TransformPixels(&srgb, code, 4, out, in, 0, 0, 1);
    srgb.TransformPixels(&icc, 1, 4, out, in, 0, 0, int32_t(size / kICCLayoutCount % kICCLayoutCount));
    if (size % 7 == 0) {
        TQXBitmap bmp(3, 2, qx24RGB);
        icc.ConvertBitmap(bmp, qx24RGB, &srgb);
    }
    return 0;
}
