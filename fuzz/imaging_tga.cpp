// Fuzzes the TGA reader and re-encodes what it decoded: the writer's file must read back to the
// same pixels (and alpha, when a mask came out). The first byte picks the options; the pixel limit
// is lowered so that hostile sides stay cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/tga_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    const bool ignoreAlpha = flags & 1;
    const bool preview = flags & 2;
    const bool compressed = flags & 4;

    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    (void)IsTGAStream(in);
    TQXBitmap bitmap;
    TQXIOParams params;
    std::unique_ptr<TQXMask> mask;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadTGAStream(in, bitmap, params, progress, preview, mask, ignoreAlpha);
    if (aborting || preview || bitmap.IsEmpty())
        return 0;

    // Lossless round trip: qx1g as 1 bit, qx24RGB as 24 bits, or 32 with the mask.
    TQXIOParams out;
    const bool bilevel = bitmap.GetPixelFormat() == qx1g;
    out.BitsPerSample = bilevel ? 1 : 8;
    out.SamplesPerPixel = bilevel ? 1 : 3;
    out.TGACompressed = compressed;
    out.TGAAuthor = params.TGAAuthor;
    out.TGAJobName = params.TGAJobName;
    out.TGAImageID = params.TGAImageID;
    // The round trip checks the codec, not the limit: the file written may hold more beside its
    // bitmap when read back than the one read did.
    SetCodecPixelLimit(-1);
    plat::TStringStream written;
    std::atomic<bool> writeAborting{false};
    TQXProgressRec writeProgress;
    writeProgress.Aborting = &writeAborting;
    WriteTGAStream(written, bitmap, out, bilevel ? nullptr : mask.get(), writeProgress);
    if (writeAborting)
        std::abort();
    written.SetPosition(0);
    TQXBitmap back;
    TQXIOParams backParams;
    std::unique_ptr<TQXMask> backMask;
    std::atomic<bool> readAborting{false};
    TQXProgressRec readProgress;
    readProgress.Aborting = &readAborting;
    ReadTGAStream(written, back, backParams, readProgress, false, backMask, false);
    if (readAborting || !SamePixels(bitmap, back) || backParams.TGAAuthor != params.TGAAuthor)
        std::abort();
    if (mask && !bilevel) {
        if (!backMask)
            std::abort();
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            if (std::memcmp(mask->GetScanline(y), backMask->GetScanline(y), size_t(bitmap.GetWidth())) != 0)
                std::abort();
    }
    return 0;
}
