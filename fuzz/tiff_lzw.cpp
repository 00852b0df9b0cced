// Fuzzes the TIFF LZW codec: the decoder on arbitrary strips, row by row with a fuzzer-chosen row
// length and fill order, and encode-decode round trips of the same bytes.
#include "imaging/codecs/tiff_lzw.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const int fill = data[0] & 1 ? 2 : 1;
    const int32_t rowBytes = 1 + ((data[1] << 8 | data[2]) % 5000);
    data += 3;
    size -= 3;

    std::vector<uint8_t> strip(data, data + size);
    TTIFFLZWDecState* state = nullptr;
    for (int row = 0; row < 64; ++row)
        if (!TIFFLZWDecode(strip.data(), int64_t(strip.size()), rowBytes, state, fill)) break;
    TIFFLZWDecode(nullptr, 0, 0, state, fill);

    // Round trip, split into calls of rowBytes.
    plat::TStringStream out;
    TTIFFLZWEncState* enc = nullptr;
    for (size_t at = 0; at < size; at += size_t(rowBytes))
        TIFFLZWEncode(data + at, int32_t(std::min(size - at, size_t(rowBytes))), out, enc);
    TIFFLZWEncode(nullptr, 0, out, enc);
    if (size == 0) return 0;
    const std::string coded = out.DataString();
    std::vector<uint8_t> exact(coded.begin(), coded.end());
    state = nullptr;
    const uint8_t* row = TIFFLZWDecode(exact.data(), int64_t(exact.size()), int32_t(size), state, 1);
    if (!row || std::memcmp(row, data, size) != 0) abort();
    TIFFLZWDecode(nullptr, 0, 0, state, 1);
    return 0;
}
