// Decodes arbitrary bytes as the data of an image codec behind a filter, so that the codec reads
// them through its input as it decodes: the first byte chooses the codec (JPEG, JPEG 2000, JBIG2,
// fax of each coding) and whether the data are kept or drawn, the second the declared size. The
// data reach the codec through RunLengthDecode literal runs, which give the bytes back unchanged.
// Where the codec reads its data the same way whether filters make them or the file holds them
// (JPEG and JBIG2 drawn), both must give the same picture.
#include "pdf/core/limits.h"
#include "pdf/core/structure.h"
#include "pdf/images/image_decoder.h"
#include "platform/gdiplus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string RunLengthLiterals(const uint8_t* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; i += 128) {
        const size_t n = std::min<size_t>(128, size - i);
        out += static_cast<char>(n - 1);
        out.append(reinterpret_cast<const char*>(data + i), n);
    }
    out += static_cast<char>(128);
    return out;
}

struct Result {
    pdf::TPDFImageKind kind;
    std::string bytes;
};

Result Decode(const std::string& dict, const std::string& data, bool keep)
{
    pdf::TPDFStructure arena;
    pdf::TPDFStream* stream = arena.NewStream(data, false);
    stream->SetDictionary(pdf::PDFCast<pdf::TPDFDictionary>(arena.ParseObject(dict + "\n")));
    pdf::TPDFImageDecoder decoder;
    decoder.KeepEncoded = keep;
    decoder.DecodeStream(stream);
    return {decoder.OutputKind, decoder.GetImageData()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    pdf::SetDecodedStreamLimit(int64_t(16) << 20);
    pdf::SetImageBufferLimit(int64_t(16) << 20);
    plat::SetGdiPlusImageLimits(4096, int64_t(16) << 20);
    static const char* const kCodecs[] = {
        "/DCTDecode", "/JPXDecode", "/JBIG2Decode", "/CCITTFaxDecode", "/CCITTFaxDecode", "/CCITTFaxDecode",
    };
    static const char* const kParms[] = {"", "", "", "<< /K -1 /Columns %d >>", "<< /K 0 /Columns %d >>",
                                         "<< /K 2 /Columns %d >>"};
    const size_t codec = data[0] % 6;
    const bool keep = (data[0] / 6) % 2 == 1;
    const int side = 1 + data[1] * 4;
    char parms[64] = "";
    if (*kParms[codec])
        std::snprintf(parms, sizeof parms, kParms[codec], side);
    const std::string declared = "/Width " + std::to_string(side) + " /Height " + std::to_string(side) +
                             (codec >= 2 ? " /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                         : " /BitsPerComponent 8 /ColorSpace /DeviceRGB ");
    const uint8_t* body = data + 2;
    const size_t bodySize = size - 2;
    const std::string filtered =
        "<< " + declared + "/Filter [/RunLengthDecode " + kCodecs[codec] + "] /DecodeParms [null " +
        (*parms ? parms : "null") + "] >>";
    const Result viaFilter = Decode(filtered, RunLengthLiterals(body, bodySize), keep);
    if (!keep && (codec == 0 || codec == 2)) {
        const std::string stored =
            "<< " + declared + "/Filter " + kCodecs[codec] + (*parms ? std::string(" /DecodeParms ") + parms : "") + " >>";
        const Result asStored = Decode(stored, std::string(reinterpret_cast<const char*>(body), bodySize), keep);
        if (viaFilter.kind != asStored.kind || viaFilter.bytes != asStored.bytes)
            std::abort();
    }
    return 0;
}
