// The colour-management functions over LittleCMS: profiles and transforms are small owners of
// LittleCMS objects; colours run through 16-bit formats with the record's unused words as extra
// channels, so a whole array of 8-byte records goes through one LittleCMS call.
#include "platform/lcms_internal.h"

#include "platform/icm.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace plat {

struct TIcmProfile {
    lcms::Profile Handle;
};

struct TIcmTransform {
    lcms::Transform Handle;
    cmsColorSpaceSignature In;
    cmsColorSpaceSignature Out;
};

namespace {

std::atomic<int> gTransformsCreated{0};

bool IsSRGBName(const char* name)
{
    static const char kName[] = "srgb color space profile.icm";
    if (std::strlen(name) != sizeof kName - 1)
        return false;
    for (size_t i = 0; i < sizeof kName - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i])
            return false;
    return true;
}

// The 16-bit format of a colour space padded with extra channels to four words; 0 when the
// space has more than four channels.
cmsUInt32Number FormatOf(cmsColorSpaceSignature space)
{
    const cmsUInt32Number channels = cmsChannelsOf(space);
    if (channels < 1 || channels > 4)
        return 0;
    return COLORSPACE_SH(_cmsLCMScolorSpace(space)) | CHANNELS_SH(channels) | BYTES_SH(2) |
           EXTRA_SH(4 - channels);
}

bool TypeMatches(COLORTYPE type, cmsColorSpaceSignature space)
{
    switch (type) {
    case COLOR_GRAY:
        return space == cmsSigGrayData;
    case COLOR_RGB:
        return space == cmsSigRgbData;
    case COLOR_XYZ:
        return space == cmsSigXYZData;
    case COLOR_Yxy:
        return space == cmsSigYxyData;
    case COLOR_Lab:
        return space == cmsSigLabData;
    case COLOR_3_CHANNEL:
        return cmsChannelsOf(space) == 3;
    case COLOR_CMYK:
        return space == cmsSigCmykData;
    }
    return false;
}

}  // namespace

HPROFILE OpenColorProfileA(const PROFILE* profile, uint32_t desiredAccess, uint32_t, uint32_t)
{
    if (!profile || !profile->pProfileData || desiredAccess != PROFILE_READ)
        return nullptr;
    lcms::Profile handle;
    if (profile->dwType == PROFILE_MEMBUFFER) {
        handle = lcms::OpenMemory(profile->pProfileData, profile->cbDataSize);
    } else if (profile->dwType == PROFILE_FILENAME) {
        const char* name = static_cast<const char*>(profile->pProfileData);
        handle = IsSRGBName(name) ? lcms::CreateSRGB() : lcms::OpenFile(name);
    }
    if (!handle)
        return nullptr;
    return new TIcmProfile{std::move(handle)};
}

bool CloseColorProfile(HPROFILE profile)
{
    if (!profile)
        return false;
    delete profile;
    return true;
}

HTRANSFORM CreateMultiProfileTransform(HPROFILE* profiles, uint32_t profileCount, uint32_t* intents,
                                       uint32_t intentCount, uint32_t flags, uint32_t)
{
    if (!profiles || profileCount < 1 || profileCount > 255)
        return nullptr;
    std::vector<cmsHPROFILE> chain(profileCount);
    for (uint32_t i = 0; i < profileCount; ++i) {
        if (!profiles[i])
            return nullptr;
        chain[i] = profiles[i]->Handle.get();
    }
    const cmsHPROFILE last = chain.back();
    const cmsColorSpaceSignature in = cmsGetColorSpace(chain.front());
    // A chain of one ends in the connection space, as does one ending in a device link.
    const cmsColorSpaceSignature out =
        profileCount == 1 || cmsGetDeviceClass(last) == cmsSigLinkClass ? cmsGetPCS(last) : cmsGetColorSpace(last);
    const cmsUInt32Number inFormat = FormatOf(in), outFormat = FormatOf(out);
    if (!inFormat || !outFormat)
        return nullptr;
    const cmsUInt32Number intent = intents && intentCount > 0 && intents[0] <= 3 ? intents[0] : 0;
    // The mode picks the size of LittleCMS's precalculated table. BEST_MODE takes the
    // high-resolution one for inputs of up to three channels; a four-channel table at that
    // resolution (23^4 points) costs more per colour in cache misses than it gains in accuracy.
    const uint32_t mode = flags & 0xFFFF;
    const bool fine = mode == BEST_MODE && cmsChannelsOf(in) <= 3;
    const cmsUInt32Number precision = fine ? cmsFLAGS_HIGHRESPRECALC : mode == PROOF_MODE ? cmsFLAGS_LOWRESPRECALC : 0;
    lcms::Transform handle =
        lcms::CreateTransform(chain.data(), int(profileCount), inFormat, outFormat, intent, precision);
    if (!handle)
        return nullptr;
    ++gTransformsCreated;
    return new TIcmTransform{std::move(handle), in, out};
}

bool DeleteColorTransform(HTRANSFORM transform)
{
    if (!transform)
        return false;
    delete transform;
    return true;
}

bool TranslateColors(HTRANSFORM transform, const COLOR* input, uint32_t count, COLORTYPE inputType, COLOR* output,
                     COLORTYPE outputType)
{
    if (!transform || !input || !output || !TypeMatches(inputType, transform->In) ||
        !TypeMatches(outputType, transform->Out))
        return false;
    if (count > 0)
        cmsDoTransform(transform->Handle.get(), input, output, count);
    return true;
}

int IcmTransformsCreated() { return gTransformsCreated.load(); }

}  // namespace plat
