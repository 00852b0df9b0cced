// Fuzzes the number and text conversions of the platform layer.
#include "platform/sysutils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::ByteString s(reinterpret_cast<const char*>(data), size);
    (void)plat::StrToIntDef(s, 7);
    (void)plat::StrToInt64Def(s, 7);
    double d = 0;
    if (plat::TryStrToFloat(s, d)) {
        (void)plat::FloatToStr(d);
        (void)plat::FormatFloat("#,##0.###", d);
    }
    // The input as a FormatFloat pattern.
    (void)plat::FormatFloat(s, -1234.5678);
    // UTF-8 that survives decoding must come back unchanged after a round trip.
    const plat::WideString w = plat::Utf8ToWide(s);
    const plat::ByteString back = plat::WideToUtf8(w);
    if (plat::Utf8ToWide(back) != w) __builtin_trap();
    (void)plat::WideToAnsi(w);
    return 0;
}
