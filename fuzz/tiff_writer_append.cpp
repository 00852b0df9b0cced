// Fuzzes the TIFF writer's append: a page is linked into the fuzzer's bytes as if they were a TIFF
// file (the chain walk reads them), with writer options the first bytes pick, and the result is
// read back. Inserted at index 0, the page must come back as page 0 whatever the rest holds
// (JPEG pages excepted: the reader's JPEG paths live elsewhere).
#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/tiff_lzw.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/codecs/tiff_writer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    static const bool trees = (InitFaxCodeTrees(), true);
    (void)trees;
    const uint8_t index = data[0], options = data[1], depth = data[2], sides = data[3];

    static const TQXPixelFormat kFormats[] = {qx1g, qx8p, qx8g, qx16g, qx24RGB, qxCMYK, qxRGB48, qx32RGB};
    const TQXPixelFormat format = kFormats[options & 7];
    const int32_t width = 1 + (sides & 15), height = 1 + (sides >> 4);
    TQXBitmap bitmap(width, height, format);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t i = 0; i < bitmap.GetRowLen(); ++i) row[i] = uint8_t(i * 31 + y * 7 + options);
    }
    if (options & 8) bitmap.SetAlpha(0, 0, 7);

    TQXIOParams params;
    params.TIFFImageIndex = index & 0x7F;
    params.TIFFCompression = uint8_t(options >> 4);
    params.BitsPerSample = std::array<int32_t, 8>{1, 2, 4, 8, 16, 8, 8, 12}[depth & 7];
    params.SamplesPerPixel = 1 + ((depth >> 3) & 3);
    params.TIFFPhotometric = uint8_t(depth >> 5);
    params.TIFFLZWCompress = TIFFLZWEncode;
    params.TIFFFillOrder = 1 + ((index >> 7) & 1);

    plat::TMemoryStream stream;
    stream.WriteBuffer(data + 4, int64_t(size - 4));
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    const int32_t pages = WriteTIFFStream(stream, true, &bitmap, progress, params);
    if (pages <= 0) return 0;

    TQXBitmap back;
    TQXIOParams readParams;
    readParams.NativePixelFormat = true;
    readParams.TIFFLZWDecompress = TIFFLZWDecode;
    readParams.TIFFImageIndex = params.TIFFImageIndex == 0 ? 0 : pages - 1;
    std::unique_ptr<TQXMask> mask;
    std::atomic<bool> readAborting{false};
    TQXProgressRec readProgress;
    readProgress.Aborting = &readAborting;
    int32_t count = 0;
    stream.SetPosition(0);
    ReadTIFFStream(back, stream, count, false, false, false, mask, false, readProgress, readParams);
    const bool jpeg = params.TIFFCompression == 6 || params.TIFFCompression == 7;
    if (params.TIFFImageIndex == 0 && !jpeg && (readAborting.load() || back.GetWidth() != width || back.GetHeight() != height))
        __builtin_trap();
    return 0;
}
