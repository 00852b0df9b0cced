// Fuzzes the CCITT fax decoder: the first bytes choose the coding, the row width and count.
#include "pdf/images/ccitt.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    int mode = data[0] % 3;
    bool aligned = (data[0] & 0x80) != 0;
    int32_t columns = 1 + ((data[1] << 8 | data[2]) % 4000);
    int32_t rows = 1 + data[3] % 200;
    pdf::TCCITTByteArray in(data + 4, data + size);
    pdf::TCCITTByteArray out(static_cast<size_t>((columns + 7) / 8) * static_cast<size_t>(rows), 0);
    pdf::TZRLCCITTDecoder d(columns, aligned, rows);
    if (mode == 0) d.Decode1D(out, in);
    else if (mode == 1) d.Decode2D(out, in);
    else d.DecodeG4(out, in);
    return 0;
}
