// Fuzzes the JBIG2 decoder: the input is the embedded stream, optionally preceded by globals.
// When the first byte is 0xFF, the next 2 bytes give the length of the globals that follow
// them; the rest is the stream. The stream is decoded held whole and made through a chain as
// its segments are read; both must give the same outcome.
#include "pdf/core/filter_source.h"
#include "pdf/core/limits.h"
#include "pdf/images/jbig2.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A small budget keeps every input fast and within the fuzzer's memory limit.
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    size_t pos = 0;
    std::shared_ptr<const pdf::TJBIG2Globals> globals;
    bool globalsRead = true;
    if (size >= 3 && data[0] == 0xFF) {
        size_t n = (size_t(data[1]) << 8) | data[2];
        pos = 3;
        if (n > size - pos) n = size - pos;
        if (n > 0) {
            pdf::TFilterSourcePtr source =
                pdf::MakeMemorySource(std::string_view(reinterpret_cast<const char*>(data + pos), n));
            globals = pdf::TZRLJBIG2Decoder::DecodeGlobals(*source);
            globalsRead = globals != nullptr;
        }
        pos += n;
    }
    pdf::TJBIG2ByteArray stream(data + pos, data + size);
    pdf::TZRLJBIG2Decoder decoder;
    pdf::TZRLJBIG2Decoder streamed;
    // Inputs of odd length have their page composed in, or moved into, a one-bit BMP file.
    const bool inFile = size & 1;
    if (inFile) {
        decoder.SetFilePages(0, 62);
        streamed.SetFilePages(0, 62);
    }
    const bool ok = globalsRead && decoder.DecodeWithSharedGlobals(stream, globals);
    pdf::TCodecInput input(pdf::MakeMemorySource(std::string(stream.begin(), stream.end())), SIZE_MAX);
    const bool streamedOk = globalsRead && streamed.DecodeWithSharedGlobals(input, globals);
    if (streamedOk != ok) std::abort();
    if (ok) {
        if (streamed.Width() != decoder.Width() || streamed.Height() != decoder.Height() ||
            streamed.RowBytes() != decoder.RowBytes())
            std::abort();
        for (int32_t y = 0; y < decoder.Height(); ++y) {
            if (std::memcmp(streamed.PackedRow(y), decoder.PackedRow(y), decoder.RowBytes()) != 0) std::abort();
        }
        if (inFile) decoder.MoveToFile();
        pdf::TJBIG2ByteArray row;
        decoder.GetScanline(decoder.Height() - 1, row);
        // The page as it is handed to the image decoder: its last row, every byte of it.
        const uint8_t* packed = decoder.PackedRow(decoder.Height() - 1);
        volatile unsigned sum = 0;
        for (size_t i = 0; i < decoder.RowBytes(); ++i) sum = sum + packed[i];
        for (size_t i = 0; i < decoder.RowBytes(); ++i) sum = sum + decoder.PackedRow(0)[i];
    }
    return 0;
}
