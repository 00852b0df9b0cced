// Fuzzes the PNG reader: the first byte picks native formats (bit 0) and a header-only read
// (bit 1). A full read that succeeds is written again losslessly and must read back the same
// pixels and alpha.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "platform/streams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace imaging;

bool Read(plat::TStream& stream, TQXBitmap& bitmap, TQXIOParams& params, bool preview)
{
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadPNGStream(stream, bitmap, params, progress, preview);
    return !aborting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetCodecPixelLimit(int64_t(1) << 20);
    if (size < 1) return 0;
    const bool native = data[0] & 1, preview = data[0] & 2;
    plat::TStringStream stream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    IsPNGStream(stream);
    if (stream.Position() != 0) __builtin_trap();

    TQXBitmap bitmap;
    TQXIOParams params;
    params.NativePixelFormat = native;
    if (!Read(stream, bitmap, params, preview) || preview || bitmap.IsEmpty()) return 0;

    // Lossless layout for each format the reader makes.
    TQXIOParams out;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    out.SamplesPerPixel = format == qx24RGB ? 3 : 1;
    out.BitsPerSample = format == qx1g ? 1 : (format == qx16g ? 16 : 8);
    out.PNGInterlaced = params.PNGInterlaced;
    std::unique_ptr<TQXMask> mask;
    if (bitmap.HasAlphaChannel()) {
        mask = std::make_unique<TQXMask>();
        bitmap.AlphaChannel()->CopyToMask(*mask);
        mask->SetFull(false);
    }
    // The round trip checks the codec, not the limit: the file written may hold more beside its
    // bitmap when read back than the one read did.
    SetCodecPixelLimit(-1);
    plat::TMemoryStream encoded;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WritePNGStream(encoded, bitmap, out, progress, mask.get());
    if (aborting) __builtin_trap();
    encoded.Seek(0, plat::soBeginning);

    TQXBitmap back;
    TQXIOParams backParams;
    backParams.NativePixelFormat = true;
    if (!Read(encoded, back, backParams, false)) __builtin_trap();
    if (back.GetWidth() != bitmap.GetWidth() || back.GetHeight() != bitmap.GetHeight()) __builtin_trap();
    if (format == qx16g) {
        if (back.GetPixelFormat() != qx16g) __builtin_trap();
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
                if (back.GetPixel16(x, y) != bitmap.GetPixel16(x, y)) __builtin_trap();
        return 0;
    }
    const bool alpha = bitmap.HasAlphaChannel();
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            if (!(back.GetPixelRGB(x, y) == bitmap.GetPixelRGB(x, y))) __builtin_trap();
            if (alpha && back.GetAlpha(x, y) != bitmap.GetAlpha(x, y)) __builtin_trap();
        }
    return 0;
}
