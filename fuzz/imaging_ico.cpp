// Fuzzes the icon and cursor readers, as files and as bare resources. The first byte picks the
// reader and its options; the pixel limit is lowered so that hostile sides stay cheap.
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
    return 0;
}
