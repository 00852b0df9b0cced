// Fuzzes the number conversions of the platform layer.
#include "platform/sysutils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::ByteString s(reinterpret_cast<const char*>(data), size);
    (void)plat::StrToIntDef(s, 7);
    (void)plat::StrToInt64Def(s, 7);
    double d = 0;
    if (plat::TryStrToFloat(s, d)) (void)plat::FloatToStr(d);
    return 0;
}
