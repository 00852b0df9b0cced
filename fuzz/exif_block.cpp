// Fuzzes the EXIF block loaders and the TIFF header search. The first byte picks the loader: an
// APP1 payload ("Exif" 00 00 put in front of the data), a TIFF structure at a stream position, or
// a camera raw file. Whatever loads is saved again and reloaded: the saved block must load, give
// the same Make, and the stream loaders must put the position back.
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxexif.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;

    TQXIOParams params;
    plat::TMemoryStream stream;
    stream.Write("ab", 2);
    stream.Write(data, int64_t(size));
    stream.SetPosition(2);
    const int64_t header = FindTiffHeader(stream);
    if (stream.Position() != 2 || header < -1 || (header >= 0 && header + 8 > int64_t(size)))
        std::abort();

    if (mode == 0) {
        std::string payload("Exif\0\0", 6);
        payload.append(reinterpret_cast<const char*>(data), size);
        if (!LoadExifFromBuffer(payload.data(), int64_t(payload.size()), params))
            std::abort();
    } else {
        if (mode == 1)
            LoadExifFromStream(stream, params);
        else
            LoadExifFromRawStream(stream, params);
        if (stream.Position() != 2)
            std::abort();
    }
    if (params.EXIFThumbnail && (params.EXIFThumbnail->GetWidth() > 400 || params.EXIFThumbnail->GetHeight() > 400))
        std::abort();

    params.HasEXIFData = true;
    std::unique_ptr<uint8_t[]> block;
    int64_t blockSize = 0;
    SaveExifToBuffer(params, block, blockSize, true);
    TQXIOParams again;
    if (!LoadExifFromBuffer(block.get(), blockSize, again) || again.EXIFMake != params.EXIFMake)
        std::abort();
    return 0;
}
