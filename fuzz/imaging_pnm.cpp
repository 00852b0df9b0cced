// Fuzzes the Netpbm probe, token reader and reader; a decoded image is written back losslessly and
// must read the same, and is also written under the parameters the file gave. The first byte sets
// the native-format and header-only flags; the pixel limit is lowered so that hostile sides stay
// cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/pnm_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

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

bool SameRows(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
        return false;
    const size_t used = (size_t(a.GetWidth()) * size_t(a.GetBitCount()) + 7) / 8;
    const int32_t spare = a.GetPixelFormat() == qx1g ? (8 - a.GetWidth() % 8) % 8 : 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* p = a.GetScanline(y);
        const uint8_t* q = b.GetScanline(y);
        if (std::memcmp(p, q, used - 1) != 0)
            return false;
        const uint8_t mask = uint8_t(0xFF << spare);
        if ((p[used - 1] & mask) != (q[used - 1] & mask))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    const uint8_t flags = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    plat::TStringStream in(bytes);
    const bool probed = IsPXMStream(in);
    if (in.Position() != 0)
        std::abort();
    (void)probed;
    ReadPXMToken(in);
    in.SetPosition(0);

    TQXBitmap bitmap;
    TQXIOParams params;
    params.NativePixelFormat = flags & 1;
    TFlag read;
    ReadPXMStream(in, bitmap, params, flags & 2, read.Progress);
    if (read.Aborting || bitmap.IsEmpty())
        return 0;

    // As the file's parameters say (any kind may come out, or none).
    {
        plat::TStringStream out("");
        TFlag write;
        WritePXMStream(out, bitmap, params, write.Progress);
    }
    // Losslessly, by the bitmap's format.
    TQXIOParams lossless;
    const TQXPixelFormat format = bitmap.GetPixelFormat();
    lossless.BitsPerSample = format == qx1g ? 1 : format == qx16g || format == qxRGB48 ? 16 : 8;
    lossless.SamplesPerPixel = format == qx1g || format == qx16g ? 1 : 3;
    lossless.PXMComments = params.PXMComments;
    plat::TStringStream out("");
    TFlag write;
    WritePXMStream(out, bitmap, lossless, write.Progress);
    if (write.Aborting)
        std::abort();
    out.SetPosition(0);
    TQXBitmap back;
    TQXIOParams backParams;
    backParams.NativePixelFormat = true;
    TFlag reread;
    ReadPXMStream(out, back, backParams, false, reread.Progress);
    if (reread.Aborting || !SameRows(bitmap, back) || backParams.PXMComments != params.PXMComments)
        std::abort();
    return 0;
}
