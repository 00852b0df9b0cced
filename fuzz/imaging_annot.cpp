// Fuzzes the annotation block reader: whatever loads must save and load back to the same marks,
// with their images' sizes and formats.
#include "imaging/core/qximagingannot.h"

#include "imaging/core/qxbitmap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

std::unique_ptr<uint8_t[]> Save(const imaging::TQXImagingAnnot& a, int64_t& size)
{
    std::unique_ptr<uint8_t[]> buffer;
    a.SaveToBuffer(buffer, size);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    TQXImagingAnnot first;
    first.LoadFromBuffer(data, int64_t(size));
    int64_t n1 = 0;
    auto saved = Save(first, n1);
    TQXImagingAnnot second;
    second.LoadFromBuffer(saved.get(), n1);
    if (second.Count() != first.Count()) __builtin_trap();
    for (int i = 0; i < first.Count(); ++i) {
        const TQXImagingObject& a = first.Objects(i);
        const TQXImagingObject& b = second.Objects(i);
        // Text heights are rescaled on every load; the rest of the attributes stay.
        if (std::memcmp(a.Attrib, b.Attrib, kAnnotFontHeightOffset) != 0) __builtin_trap();
        if (std::memcmp(a.Attrib + 52, b.Attrib + 52, kAnnotAttribSize - 52) != 0) __builtin_trap();
        if (a.Points != b.Points) __builtin_trap();
        if (std::strcmp(a.Text.c_str(), b.Text.c_str()) != 0) __builtin_trap();
        if ((a.Image != nullptr) != (b.Image != nullptr)) __builtin_trap();
        if (a.Image && (a.Image->GetWidth() != b.Image->GetWidth() || a.Image->GetHeight() != b.Image->GetHeight() ||
                        a.Image->GetPixelFormat() != b.Image->GetPixelFormat()))
            __builtin_trap();
    }
    return 0;
}
