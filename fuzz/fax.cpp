// Fuzzes the imaging engine's fax row codec: the fax decoders on arbitrary strips (every coding,
// both fill orders), and encode-decode round trips of a page grown from the same bytes, which must
// come back unchanged.
#include "fax_page.h"
#include "imaging/codecs/ccitt_fax.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace imaging;

namespace {

// Decodes rows of a strip as the TIFF reader does; the page comes back 1 = black.
std::vector<uint8_t> DecodePage(int coding, const uint8_t* data, int64_t length, int width, int height, int fill)
{
    const size_t stride = (size_t(width) + 7) / 8;
    std::vector<uint8_t> page(stride * size_t(height));
    std::vector<uint8_t> row(size_t(FaxRowBufferBytes(width)));
    std::vector<uint8_t> reference(row.size(), 0xFF);
    int64_t pos = 0;
    for (int y = 0; y < height; ++y) {
        switch (coding) {
        case 0: pos += FaxDecodeRowMH(row.data(), data + pos, length - pos, fill, width); break;
        case 1: pos = FaxDecodeRow1D(row.data(), data, length, fill, pos, width); break;
        case 2: pos = FaxDecodeRow2D(row.data(), data, length, true, fill, pos, reference.data(), width); break;
        default: pos = FaxDecodeRow2D(row.data(), data, length, false, fill, pos, reference.data(), width); break;
        }
        if (pos < 0 || pos > (coding == 0 ? length : length * 8)) abort();
        for (size_t i = 0; i < stride; ++i) page[size_t(y) * stride + i] = uint8_t(~row[i]);
    }
    return page;
}

std::string EncodePage(int coding, const std::vector<uint8_t>& page, int width, int height, int fill)
{
    plat::TStringStream out;
    bool failed = false;
    int32_t carryBits = 0;
    uint8_t carryByte = 0;
    std::vector<uint8_t> reference;
    const size_t stride = (size_t(width) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = page.data() + size_t(y) * stride;
        switch (coding) {
        case 0: FaxEncodeRowMH(row, width, out, fill, failed); break;
        case 1: FaxEncodeRowG31D(row, width, out, fill, failed, carryBits, carryByte); break;
        case 2: FaxEncodeRowG32D(row, width, out, fill, failed, reference, carryBits, carryByte); break;
        default: FaxEncodeRowG4(row, width, out, fill, failed, reference, carryBits, carryByte); break;
        }
    }
    if (coding == 1) FaxEncodeRowG31D(nullptr, 0, out, fill, failed, carryBits, carryByte);
    if (coding == 2) FaxEncodeRowG32D(nullptr, 0, out, fill, failed, reference, carryBits, carryByte);
    if (coding == 3) FaxEncodeRowG4(nullptr, 0, out, fill, failed, reference, carryBits, carryByte);
    return out.DataString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool trees = (InitFaxCodeTrees(), true);
    (void)trees;
    if (size < 4) return 0;
    const int coding = data[0] & 3;
    const int fill = data[0] & 4 ? 2 : 1;
    const int width = 1 + ((data[1] << 8 | data[2]) % 3000);
    const int height = 1 + data[3] % 64;
    data += 4;
    size -= 4;

    // Arbitrary bytes as a strip, in a block of their exact size.
    std::vector<uint8_t> strip(data, data + size);
    DecodePage(coding, strip.data(), int64_t(strip.size()), width, height, fill);

    // Round trip of a page grown from the bytes.
    std::vector<uint8_t> page = fuzzfax::PageFromRuns(data, size, width, height);
    const std::string coded = EncodePage(coding, page, width, height, fill);
    std::vector<uint8_t> exact(coded.begin(), coded.end());
    if (DecodePage(coding, exact.data(), int64_t(exact.size()), width, height, fill) != page) abort();
    return 0;
}
