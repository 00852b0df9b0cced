// Fuzzes the JPEG codec: the reader with options from the first byte (native formats, scale,
// RGB-as-YCbCr, CMYK inversion, a row cap, a tables stream cut from the input, preview), then the
// start finder, the length scanner and the ICC gatherer on the same bytes, and the writer on
// whatever was decoded. Images are capped at a small pixel count so that huge headers are refused
// quickly.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "platform/streams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    if (size < 2) return 0;
    SetCodecPixelLimit(int64_t(1) << 20);
    const uint8_t flags = data[0];
    const uint8_t more = data[1];
    data += 2;
    size -= 2;

    plat::TMemoryStream in;
    in.WriteBuffer(data, int64_t(size));

    in.SetPosition(0);
    (void)FindJPEGStart(in, (flags & 1) != 0);
    in.SetPosition(0);
    if (GetJPEGStreamLength(in) > int64_t(size) + 2) __builtin_trap();
    if (in.Position() != 0) __builtin_trap();
    {
        TQXIOParams params;
        ReadJPEGICCProfile(in, params);
        if (in.Position() != 0) __builtin_trap();
    }

    // A tables stream: the first part of the input when asked.
    plat::TMemoryStream tables;
    const bool withTables = (more & 0x80) != 0 && size > 4;
    if (withTables) tables.WriteBuffer(data, int64_t(size / 4));
    tables.SetPosition(0);

    TQXIOParams params;
    params.JPEGScale = static_cast<uint8_t>(more & 7);
    params.Width = (more & 8) ? 40 : 0;
    params.Height = (more & 8) ? 30 : 0;
    params.JPEGDCTMethod = static_cast<uint8_t>((more >> 4) & 3);
    params.NativePixelFormat = (flags & 2) != 0;
    params.JPEGLoadEXIFThumbnail = (flags & 0x80) != 0;
    TQXBitmap bitmap;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    in.SetPosition(0);
    const int32_t rows = ReadJPEGStream(in, withTables ? &tables : nullptr, bitmap, params, progress, (flags & 4) != 0,
                                        (flags & 8) != 0, true, (flags & 16) != 0, true, (flags & 32) != 0,
                                        (flags & 64) ? 3 : -1, (flags & 2) != 0);
    if (rows < 0) __builtin_trap();

    if (!bitmap.IsEmpty() && bitmap.GetWidth() <= 256 && bitmap.GetHeight() <= 256) {
        plat::TMemoryStream out;
        TQXIOParams writeParams;
        writeParams.JPEGQuality = 50;
        writeParams.JPEGColorSpace = static_cast<uint8_t>(more % 5);
        writeParams.JPEGProgressive = (more & 8) != 0;
        writeParams.JPEGMarkers.Assign(&params.JPEGMarkers);
        std::atomic<bool> writeAborting{false};
        TQXProgressRec writeProgress;
        writeProgress.Aborting = &writeAborting;
        try {
            WriteJPEGStream(out, bitmap, writeParams, writeProgress);
        } catch (const EQXJpegException&) {
            // Segments the library will not write (too long) raise; nothing else may.
        }
    }
    return 0;
}
