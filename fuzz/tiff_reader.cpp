// Fuzzes the TIFF reader on every page a file names, in native and converted formats, with and
// without alpha and for the parameters alone, inside a larger stream or at its start, and the three
// container probes. The first byte picks the options; the pixel limit is lowered so that hostile
// sides stay cheap.
#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/tiff_lzw.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <memory>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    static const bool trees = (InitFaxCodeTrees(), true);
    (void)trees;
    const uint8_t flags = data[0];
    // Bit 6: the TIFF sits after six bytes (as in an EXIF block) and its offsets count from there.
    const int64_t base = (flags & 64) ? 6 : 0;
    plat::TMemoryStream stream;
    if (base > 0)
        stream.WriteBuffer("Exif\0\0", base);
    stream.WriteBuffer(data + 1, int64_t(size - 1));
    stream.SetPosition(0);
    IsTIFFStream(stream);
    IsCameraRAWTIFFStream(stream);
    IsHDPStream(stream);

    int32_t pages = 1;
    for (int32_t page = 0; page < pages && page < 8; ++page) {
        TQXBitmap bitmap;
        TQXIOParams params;
        params.NativePixelFormat = flags & 1;
        params.TIFFLZWDecompress = TIFFLZWDecode;
        params.TIFFImageIndex = page;
        params.TIFFSubIndex = (flags & 8) ? 0 : -1;
        params.TIFFGetTile = (flags & 16) ? 0 : -1;
        std::unique_ptr<TQXMask> mask;
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        int32_t count = 0;
        stream.SetPosition(base);
        ReadTIFFStream(bitmap, stream, count, (flags & 32) != 0, (flags & 2) != 0, base > 0, mask, (flags & 4) != 0,
                       progress, params);
        if (page == 0)
            pages = count;
        if (!aborting.load() && bitmap.GetWidth() > 0) {
            // Touch every pixel, so rows the reader left unwritten show up as uninitialised reads.
            uint32_t sum = 0;
            for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
                for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
                    sum += bitmap.GetPixelRGB(x, y).g;
            if (mask && (mask->Width() != bitmap.GetWidth() || mask->Height() != bitmap.GetHeight()))
                __builtin_trap();
            (void)sum;
        }
    }
    return 0;
}
