// Fuzzes the CCITT fax decoder: the first bytes choose the coding, the row width and count. The
// decode through a TCodecInput must give what the decode of the byte array gives.
#include "pdf/core/filter_source.h"
#include "pdf/images/ccitt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    int mode = data[0] % 3;
    bool aligned = (data[0] & 0x80) != 0;
    int32_t columns = 1 + ((data[1] << 8 | data[2]) % 4000);
    int32_t rows = 1 + data[3] % 200;
    pdf::TCCITTByteArray in(data + 4, data + size);
    pdf::TCCITTByteArray out(static_cast<size_t>((columns + 7) / 8) * static_cast<size_t>(rows), 0);
    pdf::TCCITTByteArray streamed(out.size(), 0);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);
    pdf::TCodecInput input(pdf::MakeMemorySource(bytes), bytes.size());
    pdf::TZRLCCITTDecoder d(columns, aligned, rows);
    pdf::TZRLCCITTDecoder s(columns, aligned, rows);
    bool ok, streamedOk;
    if (mode == 0) {
        ok = d.Decode1D(out, in);
        streamedOk = s.Decode1D(streamed, input);
    } else if (mode == 1) {
        ok = d.Decode2D(out, in);
        streamedOk = s.Decode2D(streamed, input);
    } else {
        ok = d.DecodeG4(out, in);
        streamedOk = s.DecodeG4(streamed, input);
    }
    if (ok != streamedOk || out != streamed || std::strcmp(d.LastError(), s.LastError()) != 0) abort();

    pdf::TCodecInput start(pdf::MakeMemorySource(bytes), bytes.size());
    d.StartDecodes(mode == 2 ? -1 : mode, start);
    return 0;
}
