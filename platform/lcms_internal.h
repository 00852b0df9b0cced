// The one LittleCMS wrapper of the platform layer (private to platform/): a process-wide context
// whose error log is silent, and owners of profiles and transforms. The GDI+-shaped image loading
// and the colour-management functions of icm.h both build on it.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <memory>

namespace plat::lcms {

// Created on first use and kept for the process. LittleCMS allows one context to be used from
// several threads at once as long as no plug-in is installed into it, and none is.
cmsContext Context();

struct ProfileCloser {
    void operator()(void* profile) const;
};
struct TransformDeleter {
    void operator()(void* transform) const;
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// Empty when the bytes are no profile LittleCMS can read (or more than 4 GiB).
Profile OpenMemory(const void* data, size_t size);
// As OpenMemory, but the profile reads the caller's bytes where they are (OpenMemory copies
// them): they must stay unchanged until the profile is closed.
Profile OpenMemoryInPlace(const void* data, size_t size);
Profile OpenFile(const char* path);
Profile CreateSRGB();

// A transform through `count` profiles (the first is the source, the last the destination), one
// intent for every step; empty when LittleCMS refuses the formats or the profiles.
Transform CreateTransform(cmsHPROFILE* profiles, int count, cmsUInt32Number inFormat, cmsUInt32Number outFormat,
                          cmsUInt32Number intent, cmsUInt32Number flags);

}  // namespace plat::lcms
