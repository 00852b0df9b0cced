// Fuzzes the glyph-name lookup over a damaged list: the first input byte picks a name, the rest
// is taken as the list.
#include "pdf/core/glyph_list.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const char* const kNames[] = {"A", "Aacute", "a", "space", "z", "zukatakana", "Zcaron", "ff"};
    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const plat::ByteString list(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)pdf::GlyphNameToUnicode(list, name);
    return 0;
}
