// Fuzzes the WBMP reader; a decoded image of sides up to 255 is written back and must read the
// same, a larger one is written reduced and must read at the reduced size. The first byte sets the
// preview flag; the pixel limit is lowered so that hostile sides stay cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/wbmp_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace imaging;

struct TFlag {
    std::atomic<bool> Aborting{false};
    TQXProgressRec Progress;
    TFlag() { Progress.Aborting = &Aborting; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TQXBitmap bitmap;
    TQXIOParams params;
    TFlag read;
    ReadWBMPStream(in, bitmap, params, data[0] & 1, read.Progress);
    if (read.Aborting || bitmap.IsEmpty())
        return 0;
    // The round trip checks the codec, not the limit: the file written may hold more beside its
    // bitmap when read back than the one read did.
    SetCodecPixelLimit(-1);
    plat::TStringStream out("");
    TFlag write;
    WriteWBMPStream(out, bitmap, params, write.Progress);
    if (write.Aborting)
        std::abort();
    out.SetPosition(0);
    TQXBitmap back;
    TQXIOParams backParams;
    TFlag reread;
    ReadWBMPStream(out, back, backParams, false, reread.Progress);
    if (reread.Aborting)
        std::abort();
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    if (w <= MaxWBMPWriteSide && h <= MaxWBMPWriteSide) {
        if (back.GetWidth() != w || back.GetHeight() != h)
            std::abort();
        for (int32_t y = 0; y < h; ++y)
            if (std::memcmp(bitmap.GetScanline(y), back.GetScanline(y), size_t(w + 7) / 8) != 0)
                std::abort();
    } else if (std::max(back.GetWidth(), back.GetHeight()) != MaxWBMPWriteSide ||
               std::min(back.GetWidth(), back.GetHeight()) < 1) {
        std::abort();
    }
    return 0;
}
