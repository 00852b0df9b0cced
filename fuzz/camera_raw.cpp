// Fuzzes camera raw identification and reading. The first byte holds the reader's options
// (half size, 48-bit output, four-colour RGB, automatic and camera white balance, the embedded
// preview with or without matching its colours, a header-only read); the rest is the file. The
// probe must put the position back and agree with the reader on what it recognises. The pixel
// limit is lowered so that hostile sizes stay cheap. camera_raw.dict holds the containers'
// signatures.
#include "imaging/codecs/camera_raw.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 16);
    const uint8_t flags = data[0];
    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    in.Seek(1, plat::soBeginning);
    const bool recognised = IsCameraRAWStream(in);
    if (in.Position() != 1)
        std::abort();

    TQXBitmap bitmap;
    TQXIOParams params;
    params.RAWHalfSize = (flags & 1) != 0;
    params.RAWOutput48Bit = (flags & 2) != 0;
    params.RAWFourColorRGB = (flags & 4) != 0;
    params.RAWUseAutoWB = (flags & 8) != 0;
    params.RAWUseCameraWB = (flags & 16) != 0;
    params.SetRAWLoadThumbnail((flags & 32) != 0);
    params.RAWAutoAdjustColors = (flags & 64) != 0;
    const bool paramsOnly = (flags & 128) != 0;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    in.Seek(0, plat::soBeginning);
    try {
        ReadCameraRAWStream(in, bitmap, params, progress, paramsOnly);
    } catch (const std::exception&) {
        return 0;  // broken data may raise; the component turns that into a failed load
    }
    // A file the probe refuses is refused by the reader too (unless a preview stood in).
    if (!recognised && !aborting && bitmap.IsEmpty() && params.RAWCamera.empty())
        std::abort();
    if (paramsOnly && !bitmap.IsEmpty())
        std::abort();
    return 0;
}
