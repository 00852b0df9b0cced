// Encodes a fuzzer-chosen page with the imaging engine's fax encoders and decodes it with both
// engines' fax decoders: each must give the page back. The imaging decoder's rows hold 1 for
// white, the PDF engine's 1 for black.
#include "fax_page.h"
#include "imaging/codecs/ccitt_fax.h"
#include "pdf/images/ccitt.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer builds the fax code trees on the first input only; later inputs reuse
    // them.
    static const bool trees = (InitFaxCodeTrees(), true);
    (void)trees;
    // Four header bytes pick the coding, width and height; shorter inputs are skipped.
    if (size < 4) return 0;
    const int coding = data[0] % 3;  // Group 3 1-D, Group 3 2-D, Group 4
    // Two bytes, high byte first, give a width of 1 to 2500; bytes 0x01 0x00 give 256 % 2500 + 1 =
    // 257.
    const int width = 1 + ((data[1] << 8 | data[2]) % 2500);
    const int height = 1 + data[3] % 48;
    const std::vector<uint8_t> page = fuzzfax::PageFromRuns(data + 4, size - 4, width, height);
    // Bytes per padded row; width 257 needs 33.
    const size_t stride = (size_t(width) + 7) / 8;

    plat::TStringStream out;
    bool failed = false;
    // These are handed to every encoder call in turn, so rows must be encoded in order with the
    // same variables.
    int32_t carryBits = 0;
    uint8_t carryByte = 0;
    std::vector<uint8_t> reference;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = page.data() + size_t(y) * stride;
        if (coding == 0) FaxEncodeRowG31D(row, width, out, 1, failed, carryBits, carryByte);
        if (coding == 1) FaxEncodeRowG32D(row, width, out, 1, failed, reference, carryBits, carryByte);
        if (coding == 2) FaxEncodeRowG4(row, width, out, 1, failed, reference, carryBits, carryByte);
    }
    // One more call with a null row and zero width follows the last row, with the same carried
    // state.
    if (coding == 0) FaxEncodeRowG31D(nullptr, 0, out, 1, failed, carryBits, carryByte);
    if (coding == 1) FaxEncodeRowG32D(nullptr, 0, out, 1, failed, reference, carryBits, carryByte);
    if (coding == 2) FaxEncodeRowG4(nullptr, 0, out, 1, failed, reference, carryBits, carryByte);
    const std::string coded = out.DataString();
    const std::vector<uint8_t> strip(coded.begin(), coded.end());

    // The imaging engine.
    std::vector<uint8_t> ours(page.size());
    // Only the first stride bytes of each decoded row are copied into the page.
    std::vector<uint8_t> row(size_t(FaxRowBufferBytes(width)));
    // The reference row starts as all 0xFF, all white for this decoder, so the first 2-D row is
    // read against a blank line.
    std::vector<uint8_t> ref(row.size(), 0xFF);
    int64_t pos = 0;
    const int64_t length = int64_t(strip.size());
    for (int y = 0; y < height; ++y) {
        // Each call returns the position where the next row's code starts.
        if (coding == 0)
            pos = FaxDecodeRow1D(row.data(), strip.data(), length, 1, pos, width);
        else
            pos = FaxDecodeRow2D(row.data(), strip.data(), length, coding == 1, 1, pos, ref.data(), width);
        for (size_t i = 0; i < stride; ++i) ours[size_t(y) * stride + i] = uint8_t(~row[i]);
    }

    // The PDF engine.
    pdf::TCCITTByteArray theirs(page.size(), 0);
    pdf::TZRLCCITTDecoder decoder(width, false, height);
    const bool ok = coding == 0   ? decoder.Decode1D(theirs, strip)
                    : coding == 1 ? decoder.Decode2D(theirs, strip)
                                  : decoder.DecodeG4(theirs, strip);

    // Padding bits past the last pixel are not pixels.
    const uint8_t keep = width % 8 ? uint8_t(0xFF << (8 - width % 8)) : 0xFF;
    // Starts at the first row's last byte and steps one row at a time.
    for (size_t i = stride - 1; i < page.size(); i += stride) {
        ours[i] &= keep;
        theirs[i] &= keep;
    }
    if (failed || ours != page) abort();
    if (!ok || theirs != page) abort();
    return 0;
}
