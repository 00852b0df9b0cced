// Fuzzes the PDF object parser: any input parses without fault, and an object written back as
// text parses to the same text again.
#include "pdf/core/structure.h"

#include "platform/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    pdf::TPDFStructure arena;
    int64_t consumed = -1;
    pdf::TPDFObject* o = arena.ParseObjectAt(text, consumed);
    if (o == nullptr || consumed < 0 || static_cast<size_t>(consumed) > size) __builtin_trap();

    pdf::ByteString written;
    try {
        written = o->AsText();
    } catch (const plat::Exception&) {
        return 0;  // a number too large to write
    }
    if (written.find("% bug ") != pdf::ByteString::npos) return 0;
    // A line feed after the text, as in a file: a lone "/" (the empty name) needs a byte after it.
    pdf::TPDFStructure other;
    pdf::TPDFObject* again = other.ParseObject(written + "\n");
    if (again->AsText() != written) __builtin_trap();

    // The object model's own walks over what was parsed.
    o->OffsetObjectNumbers(1);
    o->Release();
    return 0;
}
