#include "platform/lcms_internal.h"

#include <cstdint>

namespace plat::lcms {

namespace {

void Silent(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

cmsContext Context()
{
    static const cmsContext context = [] {
        cmsContext c = cmsCreateContext(nullptr, nullptr);
        if (c)
            cmsSetLogErrorHandlerTHR(c, Silent);
        return c;
    }();
    return context;
}

void ProfileCloser::operator()(void* profile) const { cmsCloseProfile(profile); }
void TransformDeleter::operator()(void* transform) const { cmsDeleteTransform(transform); }

Profile OpenMemory(const void* data, size_t size)
{
    if (!data || size == 0 || size > UINT32_MAX || !Context())
        return nullptr;
    return Profile(cmsOpenProfileFromMemTHR(Context(), data, static_cast<cmsUInt32Number>(size)));
}

Profile OpenFile(const char* path)
{
    if (!path || !Context())
        return nullptr;
    return Profile(cmsOpenProfileFromFileTHR(Context(), path, "r"));
}

Profile CreateSRGB() { return Context() ? Profile(cmsCreate_sRGBProfileTHR(Context())) : nullptr; }

Transform CreateTransform(cmsHPROFILE* profiles, int count, cmsUInt32Number inFormat, cmsUInt32Number outFormat,
                          cmsUInt32Number intent, cmsUInt32Number flags)
{
    if (!profiles || count < 1 || count > 255 || !Context())
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (!profiles[i])
            return nullptr;
    return Transform(cmsCreateMultiprofileTransformTHR(Context(), profiles, static_cast<cmsUInt32Number>(count),
                                                       inFormat, outFormat, intent, flags));
}

}  // namespace plat::lcms
