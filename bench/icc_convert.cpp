// A 4000 x 3000 CMYK bitmap to 24-bit RGB by TQXICC::ConvertBitmap (built-in CMYK profile to
// sRGB), the same pixels through one LittleCMS transform (8-bit formats, same profiles), then
// TQXICC::TransformPixels one pixel per call.
// Prints ours_ms=, lcms_ms=, ratio=, per_pixel_ns= (and the row cost per pixel beside it).
#include "imaging/core/qxicc.h"
#include "imaging/io/cmyk_profile_data.h"
#include "imaging/io/zlib_streams.h"

#include <lcms2.h>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace imaging;

namespace {

double Ms(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main()
{
    constexpr int W = 4000, H = 3000;
    std::vector<uint8_t> profile;
    InflateBuffer(EmbeddedCMYKProfileData, EmbeddedCMYKProfileDataSize, profile, EmbeddedCMYKProfileSize);
    TQXICC cmyk, srgb;
    cmyk.LoadFromBuffer(profile.data(), int32_t(profile.size()));
    srgb.LoadSRGBProfile();
    if (!cmyk.IsValid() || !srgb.IsValid()) {
        std::fprintf(stderr, "profiles did not open\n");
        return 1;
    }
    TQXBitmap bmp(W, H, qxCMYK);
    std::vector<uint8_t> pixels(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = bmp.GetScanline(y);
        for (int x = 0; x < W * 4; ++x)
            row[x] = uint8_t((x * 7 + y * 13 + (x >> 4) * y) & 0xFF);
        std::copy(row, row + W * 4, pixels.begin() + ptrdiff_t(size_t(y) * W * 4));
    }

    auto t = std::chrono::steady_clock::now();
    if (!cmyk.ConvertBitmap(bmp, qx24RGB, &srgb)) {
        std::fprintf(stderr, "ConvertBitmap failed\n");
        return 1;
    }
    const double ours = Ms(t);

    cmsHPROFILE hc = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE hs = cmsCreate_sRGBProfile();
    t = std::chrono::steady_clock::now();
    cmsHTRANSFORM xf = cmsCreateTransform(hc, TYPE_CMYK_8_REV, hs, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    std::vector<uint8_t> out(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y)
        cmsDoTransform(xf, &pixels[size_t(y) * W * 4], &out[size_t(y) * W * 3], W);
    const double lcms = Ms(t);
    cmsDeleteTransform(xf);
    cmsCloseProfile(hc);
    cmsCloseProfile(hs);

    // One pixel per call, as the I/O hub converts CMYK: the transform is made before timing.
    constexpr int kCalls = 2000000;
    uint8_t bgr[3];
    cmyk.TransformPixels(&srgb, 2, 1, bgr, pixels.data(), 0, 0, 1);
    t = std::chrono::steady_clock::now();
    unsigned sum = 0;
    for (int i = 0; i < kCalls; ++i) {
        cmyk.TransformPixels(&srgb, 2, 1, bgr, &pixels[size_t(i) * 4], 0, 0, 1);
        sum += bgr[0];
    }
    const double perPixel = Ms(t) * 1e6 / kCalls;
    const double rowPixel = ours * 1e6 / (double(W) * H);
    std::printf("ours_ms=%.1f\nlcms_ms=%.1f\nratio=%.2f\nper_pixel_ns=%.1f\nrow_pixel_ns=%.1f\n(checksum %u)\n", ours,
                lcms, ours / lcms, perPixel, rowPixel, sum);
    return 0;
}
