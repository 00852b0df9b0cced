// Fuzzes the DICOM reader's own decoders on their own: lossless JPEG with the output size and the
// memory offered (bytes, words or both) taken from the first bytes, and PackBits segments. Output
// buffers are exactly as large as announced, so a write past them is caught by the sanitizer.
#include "imaging/codecs/dicom_lossless.h"
#include "imaging/codecs/packbits.h"
#include "platform/streams.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int64_t count = int64_t(data[1] | data[2] << 8) * 4;
    const uint8_t memory = data[0] & 3;
    const uint8_t* body = data + 3;
    const int64_t length = int64_t(size) - 3;

    auto out8 = std::make_unique<uint8_t[]>(size_t(count));
    auto out16 = std::make_unique<uint16_t[]>(size_t(count));
    TLosslessJPEGFrame frame;
    const bool ok = DecodeLosslessJPEGBuffer(body, length, memory & 1 ? out16.get() : nullptr,
                                             memory & 2 ? out8.get() : nullptr, count, nullptr, nullptr, &frame);
    if (ok && int64_t(frame.Lines) * frame.Columns * frame.Components > count)
        std::abort();
    // The headers alone: a stream that decodes has a scan inside it.
    const int64_t scan = LosslessJPEGScanStart(body, length);
    if ((ok && scan < 0) || scan > length)
        std::abort();

    int64_t used = 0;
    const int64_t produced = PackBitsDecode(body, length, out8.get(), count, &used);
    if (used < 0 || used > length || produced < 0 || produced > count)
        std::abort();
    plat::TStringStream in(std::string(reinterpret_cast<const char*>(body), size_t(length)));
    if (DecodeDICOMRLESegment(in, out8.get(), count, data[0] >> 2) > (data[0] >> 2))
        std::abort();
    return 0;
}
