// Fuzzes the JBIG2 decoder: the input is the embedded stream, optionally preceded by globals.
// When the first byte is 0xFF, the next 2 bytes give the length of the globals that follow
// them; the rest is the stream.
#include "pdf/core/limits.h"
#include "pdf/images/jbig2.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A small budget keeps every input fast and within the fuzzer's memory limit.
    pdf::SetDecodedStreamLimit(int64_t(4) << 20);
    pdf::TJBIG2ByteArray globals;
    size_t pos = 0;
    if (size >= 3 && data[0] == 0xFF) {
        size_t n = (size_t(data[1]) << 8) | data[2];
        pos = 3;
        if (n > size - pos) n = size - pos;
        globals.assign(data + pos, data + pos + n);
        pos += n;
    }
    pdf::TJBIG2ByteArray stream(data + pos, data + size);
    pdf::TZRLJBIG2Decoder decoder;
    // Inputs of odd length have their page composed in, or moved into, a one-bit BMP file.
    const bool inFile = size & 1;
    if (inFile) decoder.SetFilePages(0, 62);
    if (decoder.DecodeWithGlobals(stream, globals)) {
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
