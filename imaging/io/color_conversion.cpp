#include "imaging/io/color_conversion.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxkutils_colorspace.h"
#include "imaging/io/cmyk_profile_data.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/proc/proc_routines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace imaging {

bool ColorManagementEnabled = true;
bool EmbeddedICCEnabled = false;

namespace {

std::once_flag gStartOnce;
bool gReady = false;
std::unique_ptr<TQXICC> gCMYK;
std::unique_ptr<TQXICC> gSRGB;

// Colours go through LittleCMS in runs of this many records (on the stack).
constexpr int32_t kChunk = 512;

uint16_t Wide(uint32_t v) { return uint16_t(v * 257); }

void Start()
{
    gCMYK = std::make_unique<TQXICC>();
    std::vector<uint8_t> profile;
    try {
        InflateBuffer(EmbeddedCMYKProfileData, EmbeddedCMYKProfileDataSize, profile, EmbeddedCMYKProfileSize);
    } catch (const EZLibError&) {
        return;
    }
    gCMYK->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
    if (!gCMYK->IsValid())
        return;
    gSRGB = std::make_unique<TQXICC>();
    gSRGB->LoadSRGBProfile();
    // One black pixel each way leaves each holder with its transform.
    const uint8_t blackCMYK[4] = {255, 255, 255, 0}, blackBGR[3] = {0, 0, 0};
    uint8_t bgr[3], cmyk[4];
    const bool toRGB = gCMYK->TransformPixels(gSRGB.get(), 2, 1, bgr, blackCMYK, 0, 0, 1);
    const bool toCMYK = gSRGB->TransformPixels(gCMYK.get(), 1, 1, cmyk, blackBGR, 0, 0, 2);
    gReady = toRGB && toCMYK;
}

bool Managed() { return ColorManagementEnabled && EnsureCMYKProfile(); }

// Stored CMYK bytes to blue, green, red through the profile: inks widened to 16 bits, the high
// byte of each output word.
void ProfileCMYKToBGR(const uint8_t* s, uint8_t* d, int32_t count)
{
    plat::COLOR colors[kChunk];
    while (count > 0) {
        const int32_t n = std::min(count, kChunk);
        for (int32_t i = 0; i < n; ++i, s += 4)
            colors[i] = {{Wide(255u - s[0]), Wide(255u - s[1]), Wide(255u - s[2]), Wide(255u - s[3])}};
        gCMYK->TranslateColors(colors, uint32_t(n), plat::COLOR_CMYK, colors, plat::COLOR_RGB);
        for (int32_t i = 0; i < n; ++i, d += 3) {
            d[0] = uint8_t(colors[i].w[2] >> 8);
            d[1] = uint8_t(colors[i].w[1] >> 8);
            d[2] = uint8_t(colors[i].w[0] >> 8);
        }
        count -= n;
    }
}

void ProfileBGRToCMYK(const uint8_t* s, uint8_t* d, int32_t count)
{
    plat::COLOR colors[kChunk];
    while (count > 0) {
        const int32_t n = std::min(count, kChunk);
        for (int32_t i = 0; i < n; ++i, s += 3)
            colors[i] = {{Wide(s[2]), Wide(s[1]), Wide(s[0]), 0}};
        gSRGB->TranslateColors(colors, uint32_t(n), plat::COLOR_RGB, colors, plat::COLOR_CMYK);
        for (int32_t i = 0; i < n; ++i, d += 4)
            for (int k = 0; k < 4; ++k)
                d[k] = uint8_t(255 - (colors[i].w[k] >> 8));
        count -= n;
    }
}

void FormulaCMYKToBGR(const uint8_t* s, uint8_t* d)
{
    const uint32_t k = s[3];
    d[0] = uint8_t(s[2] * k / 255);
    d[1] = uint8_t(s[1] * k / 255);
    d[2] = uint8_t(s[0] * k / 255);
}

void FormulaBGRToCMYK(const uint8_t* s, uint8_t* d)
{
    const uint32_t k = std::max({s[0], s[1], s[2]});
    const uint32_t divisor = k ? k : 1;
    d[0] = uint8_t(s[2] * 255u / divisor);
    d[1] = uint8_t(s[1] * 255u / divisor);
    d[2] = uint8_t(s[0] * 255u / divisor);
    d[3] = uint8_t(divisor);
}

}  // namespace

bool EnsureCMYKProfile()
{
    std::call_once(gStartOnce, Start);
    return gReady;
}

TQXICC* BuiltInCMYKProfile() { return gCMYK.get(); }
TQXICC* BuiltInSRGBProfile() { return gSRGB.get(); }

void CMYKToRGB(uint32_t cmyk, TQXRGB& rgb)
{
    const uint8_t s[4] = {uint8_t(cmyk), uint8_t(cmyk >> 8), uint8_t(cmyk >> 16), uint8_t(cmyk >> 24)};
    uint8_t d[3];
    if (Managed())
        ProfileCMYKToBGR(s, d, 1);
    else
        FormulaCMYKToBGR(s, d);
    rgb = TQXRGB{d[0], d[1], d[2]};
}

uint32_t RGBToCMYK(uint32_t rgb)
{
    const uint8_t s[3] = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
    uint8_t d[4];
    if (Managed())
        ProfileBGRToCMYK(s, d, 1);
    else
        FormulaBGRToCMYK(s, d);
    return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

void ConvertColorLayout(const void* source, int32_t sourceCode, void* target, int32_t count, int32_t targetCode)
{
    if (!source || !target || count <= 0)
        return;
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(target);
    switch (sourceCode * 16 + targetCode) {
    case 0 * 16 + 1:
        CopyRGBSwapped(d, s, count);
        break;
    case 1 * 16 + 1:
        std::memmove(d, s, size_t(count) * 3);
        break;
    case 1 * 16 + 2:
        if (Managed()) {
            ProfileBGRToCMYK(s, d, count);
        } else {
            for (int32_t i = 0; i < count; ++i, s += 3, d += 4)
                FormulaBGRToCMYK(s, d);
        }
        break;
    case 1 * 16 + 4:
        for (int32_t i = 0; i < count; ++i, s += 3, d += 3) {
            TQXCIELab lab;
            RGBToCIELab(TQXRGB{s[0], s[1], s[2]}, lab);
            std::memcpy(d, &lab, 3);
        }
        break;
    case 1 * 16 + 5:
        for (int32_t i = 0; i < count; ++i, s += 3)
            d[i] = RGBToGray(TQXRGB{s[0], s[1], s[2]});
        break;
    case 2 * 16 + 1:
        if (Managed()) {
            ProfileCMYKToBGR(s, d, count);
        } else {
            for (int32_t i = 0; i < count; ++i, s += 4, d += 3)
                FormulaCMYKToBGR(s, d);
        }
        break;
    case 4 * 16 + 1:
        for (int32_t i = 0; i < count; ++i, s += 3, d += 3) {
            TQXRGB rgb;
            CIELabToRGB(TQXCIELab{s[0], s[1], s[2]}, rgb);
            std::memcpy(d, &rgb, 3);
        }
        break;
    case 6 * 16 + 1:
        // Little-endian words: the high byte is the second of each.
        for (int32_t i = 0; i < count; ++i, s += 6, d += 3) {
            d[0] = s[5];
            d[1] = s[3];
            d[2] = s[1];
        }
        break;
    case 7 * 16 + 1:
        for (int32_t i = 0; i < count; ++i, s += 6, d += 3) {
            d[0] = s[4];
            d[1] = s[2];
            d[2] = s[0];
        }
        break;
    case 8 * 16 + 1:
        for (int32_t i = 0; i < count; ++i, s += 3, d += 3) {
            const TQXRGB rgb = YCbCrToBGR(s[0], s[1], s[2]);
            std::memcpy(d, &rgb, 3);
        }
        break;
    default:
        break;  // source 3 (CMYK ink bytes) and every other pair are not converted
    }
}

void ConvertColorFormat(const void* source, int32_t sourceCode, void* target, TQXIOParams* params, int32_t count,
                        int32_t targetCode)
{
    if (EmbeddedICCEnabled && params) {
        // The file's profile, unless only a target profile is set and the file's is not open.
        TQXICC* profile = !params->OutputICC || (params->InputICC && params->InputICC->IsValid())
                              ? params->InputICC.get()
                              : params->OutputICC.get();
        if (profile && profile->IsValid() && !profile->Applied()) {
            TQXICC* srgb = &params->GetDefaultICC();
            if (srgb->IsValid() &&
                profile->TransformPixels(srgb, sourceCode, count, target, source, 0, 0, targetCode))
                return;
        }
    }
    ConvertColorLayout(source, sourceCode, target, count, targetCode);
}

}  // namespace imaging
