/*
 * Wraps LittleCMS behind one lazily created, process-wide context whose error log discards every
 * message. Every profile and transform made here is created through that context and handed back
 * in a unique_ptr whose deleter closes or deletes it. Profiles come from a copy of memory, from
 * memory read where it lies through a custom IO handler, from a file, or from the built-in sRGB.
 * Each factory returns empty when the context could not be created or its arguments are refused.
 */
#include "platform/lcms_internal.h"

#include <lcms2_plugin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace plat::lcms {

namespace {

// Installed as the context's error handler, so LittleCMS reports nothing and failures show only in
// what the calls return.
void Silent(cmsContext, cmsUInt32Number, const char*) {}

// A read-only handler over bytes the caller keeps; the profile that owns it closes (frees) it.
struct InPlaceReader {
    cmsIOHANDLER Io{};  // first, so that the handler's address is the reader's
    const uint8_t* Data = nullptr;
    cmsUInt32Number Position = 0;

    // Valid only because Io is the first member of a standard-layout struct (asserted below), so
    // the handler's address is the reader's.
    static InPlaceReader* Of(cmsIOHANDLER* io) { return reinterpret_cast<InPlaceReader*>(io); }
    static cmsUInt32Number Read(cmsIOHANDLER* io, void* buffer, cmsUInt32Number size, cmsUInt32Number count)
    {
        InPlaceReader* r = Of(io);
        // Computed in 64 bits so size * count cannot wrap; a request past ReportedSize reads
        // nothing and returns 0, e.g. 100 bytes at Position 950 of 1000.
        const uint64_t n = uint64_t(size) * count;
        if (n > io->ReportedSize - r->Position)
            return 0;
        std::memcpy(buffer, r->Data + r->Position, size_t(n));
        r->Position += cmsUInt32Number(n);
        return count;
    }
    static cmsBool Seek(cmsIOHANDLER* io, cmsUInt32Number offset)
    {
        // Seeking to exactly ReportedSize is allowed; after that only zero-byte reads succeed.
        if (offset > io->ReportedSize)
            return FALSE;
        Of(io)->Position = offset;
        return TRUE;
    }
    static cmsUInt32Number Tell(cmsIOHANDLER* io) { return Of(io)->Position; }
    // The handler is read-only: every write fails.
    static cmsBool Write(cmsIOHANDLER*, cmsUInt32Number, const void*) { return FALSE; }
    static cmsBool Close(cmsIOHANDLER* io)
    {
        // Frees the reader only, not the caller's bytes it points at; LittleCMS calls this when
        // the profile is closed.
        delete Of(io);
        return TRUE;
    }
};
static_assert(std::is_standard_layout_v<InPlaceReader>);

}  // namespace

cmsContext Context()
{
    // A function-local static is initialised once, also when first reached from several threads;
    // if creation fails it stays null and every factory below returns empty.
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
    // Sizes above UINT32_MAX are refused because LittleCMS takes a 32-bit length, so the cast
    // below cannot truncate.
    if (!data || size == 0 || size > UINT32_MAX || !Context())
        return nullptr;
    return Profile(cmsOpenProfileFromMemTHR(Context(), data, static_cast<cmsUInt32Number>(size)));
}

Profile OpenMemoryInPlace(const void* data, size_t size)
{
    if (!data || size == 0 || size > UINT32_MAX || !Context())
        return nullptr;
    // Allocated with new to match the delete in Close.
    auto* reader = new InPlaceReader;
    reader->Data = static_cast<const uint8_t*>(data);
    cmsIOHANDLER& io = reader->Io;
    io.ContextID = Context();
    io.ReportedSize = static_cast<cmsUInt32Number>(size);
    io.Read = InPlaceReader::Read;
    io.Seek = InPlaceReader::Seek;
    io.Tell = InPlaceReader::Tell;
    io.Write = InPlaceReader::Write;
    io.Close = InPlaceReader::Close;
    io.stream = reader;
    // The profile owns the handler from here, and closes it also when it cannot be opened.
    return Profile(cmsOpenProfileFromIOhandlerTHR(Context(), &io));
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
    // The count is capped at 255 before its cast, and null profiles are refused here rather than
    // passed to LittleCMS.
    if (!profiles || count < 1 || count > 255 || !Context())
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (!profiles[i])
            return nullptr;
    return Transform(cmsCreateMultiprofileTransformTHR(Context(), profiles, static_cast<cmsUInt32Number>(count),
                                                       inFormat, outFormat, intent, flags));
}

}  // namespace plat::lcms
