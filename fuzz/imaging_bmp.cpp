// Fuzzes the BMP reader, with and without the file header, and re-encodes what it decoded: the
// writer's file must read back to the same pixels. The first byte picks the reader's options;
// the pixel limit is lowered so that hostile sides stay cheap.
#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace imaging;

bool SamePixels(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixelRGB(x, y) == b.GetPixelRGB(x, y)))
                return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    const uint8_t flags = data[0];
    const bool noFileHeader = flags & 1;
    const bool native = flags & 2;
    const bool ignoreAlpha = flags & 4;
    const bool preview = flags & 8;

    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TQXBitmap bitmap;
    TQXIOParams params;
    params.NativePixelFormat = native;
    std::unique_ptr<TQXMask> mask;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadBMPStream(in, bitmap, 0, params, progress, preview, noFileHeader, mask, ignoreAlpha);
    if (aborting || preview || bitmap.IsEmpty())
        return 0;

    // Lossless round trip: qx1g as 1 bit, qx8p as 8 bits, everything else as 24 bits.
    TQXIOParams out;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    out.BitsPerSample = format == qx1g ? 1 : 8;
    out.SamplesPerPixel = format == qx24RGB ? 3 : 1;
    out.BMPCompression = flags & 16 ? 1 : 0;
    out.BMPVersion = flags & 32 ? 2 : 1;
    // The round trip checks the codec, not the limit: the file written may hold more beside its
    // bitmap when read back than the one read did.
    SetCodecPixelLimit(-1);
    plat::TStringStream written;
    std::atomic<bool> writeAborting{false};
    TQXProgressRec writeProgress;
    writeProgress.Aborting = &writeAborting;
    WriteBMPStream(written, bitmap, out, writeProgress, false);
    if (writeAborting)
        return 0;  // a side above 65535 with the core header
    written.SetPosition(0);
    TQXBitmap back;
    TQXIOParams backParams;
    backParams.NativePixelFormat = true;
    std::unique_ptr<TQXMask> backMask;
    std::atomic<bool> readAborting{false};
    TQXProgressRec readProgress;
    readProgress.Aborting = &readAborting;
    ReadBMPStream(written, back, 0, backParams, readProgress, false, false, backMask, false);
    if (readAborting || !SamePixels(bitmap, back))
        std::abort();
    return 0;
}
