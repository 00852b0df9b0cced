// Fuzzes the icon and cursor readers, as files and as bare resources. The first byte picks the
// reader and its options; the pixel limit is lowered so that hostile sides stay cheap. Decoded
// images are written back as an icon at their own size, which must read the same.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/ico_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    const uint8_t flags = data[0];
    const bool cursor = flags & 1;
    const bool resource = flags & 2;
    const bool native = flags & 4;
    const bool ignoreAlpha = flags & 8;
    const bool preview = flags & 16;
    const int32_t index = (flags >> 5) & 3;

    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TQXBitmap bitmap;
    TQXIOParams params;
    params.NativePixelFormat = native;
    params.IsResource = resource;
    params.ICOImageIndex = index;
    params.CURImageIndex = index;
    std::unique_ptr<TQXMask> mask;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    (void)IsICOStream(in);
    (void)IsCURStream(in);
    (void)GetICOImageCount(in);
    try {
        if (cursor)
            ReadCURStream(in, bitmap, params, preview, progress, mask, ignoreAlpha);
        else
            ReadICOStream(in, bitmap, params, preview, progress, mask, ignoreAlpha);
    } catch (const plat::Exception&) {
        return 0;
    }
    if (mask != nullptr && !preview && (mask->Width() != bitmap.GetWidth() || mask->Height() != bitmap.GetHeight()))
        __builtin_trap();
    if (preview || aborting || bitmap.IsEmpty() || bitmap.GetWidth() > 512 || bitmap.GetHeight() > 512)
        return 0;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    if (format != qx24RGB && format != qx1g)
        return 0;
    bitmap.RemoveAlphaChannel(false, 0);
    // The round trip checks the codec, not the limit: the 24-bit entry written for a picture
    // read from fewer bits (or from PNG) holds more beside its bitmap when read back.
    SetCodecPixelLimit(-1);
    plat::TMemoryStream out;
    TQXIOParams writeParams;
    const int32_t bits[] = {format == qx1g ? 1 : 24};
    const TQXICOSize sizes[] = {{bitmap.GetWidth(), bitmap.GetHeight()}};
    WriteICOStream(out, bitmap, writeParams, bits, sizes, progress);
    if (aborting)
        __builtin_trap();
    out.Seek(0, plat::soBeginning);
    TQXBitmap back;
    TQXIOParams backParams;
    std::unique_ptr<TQXMask> backMask;
    ReadICOStream(out, back, backParams, false, progress, backMask, true);
    if (aborting || back.GetWidth() != bitmap.GetWidth() || back.GetHeight() != bitmap.GetHeight())
        __builtin_trap();
    for (int32_t y = 0; y < back.GetHeight(); ++y)
        for (int32_t x = 0; x < back.GetWidth(); ++x)
            if (!(back.GetPixelRGB(x, y) == bitmap.GetPixelRGB(x, y)))
                __builtin_trap();
    return 0;
}
