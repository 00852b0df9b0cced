// 12 megapixels of CMYK to BGR through ConvertColorFormat, through the built-in profile and by
// formula, and the same pixels through one direct LittleCMS transform with the same profile.
// Prints profile_ms=, formula_ms=, lcms_ms= and ratio= (profile path over the direct one).
#include "imaging/io/cmyk_profile_data.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/zlib_streams.h"

#include <lcms2.h>

#include <algorithm>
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
    std::vector<uint8_t> cmyk(size_t(W) * H * 4), bgr(size_t(W) * H * 3);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = uint8_t((i * 7 + (i >> 14) * 13) & 0xFF);
    if (!EnsureCMYKProfile()) {
        std::fprintf(stderr, "the built-in profile did not start\n");
        return 1;
    }
    auto rows = [&] {
        for (int y = 0; y < H; ++y)
            ConvertColorFormat(&cmyk[size_t(y) * W * 4], 2, &bgr[size_t(y) * W * 3], nullptr, W, 1);
    };
    // Each figure is the best of three runs: other work on the machine only adds time.
    auto best = [](auto&& run) {
        double fastest = 1e300;
        for (int i = 0; i < 3; ++i) {
            const auto t = std::chrono::steady_clock::now();
            run();
            fastest = std::min(fastest, Ms(t));
        }
        return fastest;
    };
    const double profile = best(rows);
    ColorManagementEnabled = false;
    const double formula = best(rows);
    ColorManagementEnabled = true;

    std::vector<uint8_t> bytes;
    InflateBuffer(EmbeddedCMYKProfileData, EmbeddedCMYKProfileDataSize, bytes, EmbeddedCMYKProfileSize);
    cmsHPROFILE hc = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    cmsHPROFILE hs = cmsCreate_sRGBProfile();
    cmsHTRANSFORM xf = cmsCreateTransform(hc, TYPE_CMYK_8_REV, hs, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    const double lcms = best([&] {
        for (int y = 0; y < H; ++y)
            cmsDoTransform(xf, &cmyk[size_t(y) * W * 4], &bgr[size_t(y) * W * 3], W);
    });
    cmsDeleteTransform(xf);
    cmsCloseProfile(hc);
    cmsCloseProfile(hs);
    std::printf("profile_ms=%.1f\nformula_ms=%.1f\nlcms_ms=%.1f\nratio=%.2f\n", profile, formula, lcms, profile / lcms);
    return 0;
}
