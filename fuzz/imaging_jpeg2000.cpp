// Fuzzes the JPEG 2000 reader on JP2 files and codestreams, whole and header-only, and re-encodes
// what it decoded: the lossless file, in the other container, must read back to the same pixels.
// The first byte picks the options; the pixel limit is lowered so that hostile sides stay cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg2000_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace imaging;

bool SamePixels(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixelRGB(x, y) == b.GetPixelRGB(x, y))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    SetCodecPixelLimit(int64_t(1) << 16);
    const bool preview = data[0] & 1;
    const int32_t format = (data[0] >> 1) & 1;

    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const bool jp2 = IsJP2Stream(in), j2k = IsJ2KStream(in);
    if (in.Position() != 0) std::abort();
    TQXBitmap bitmap;
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadJPEG2000Stream(in, bitmap, params, progress, preview);
    if (!aborting && !jp2 && !j2k) std::abort();
    if (aborting || preview || bitmap.IsEmpty() || bitmap.GetWidth() * bitmap.GetHeight() > 4096) return 0;

    TQXIOParams out;
    out.J2000ColorSpace = 1;
    plat::TMemoryStream written;
    std::atomic<bool> writeAborting{false};
    TQXProgressRec writeProgress;
    writeProgress.Aborting = &writeAborting;
    WriteJPEG2000Stream(written, bitmap, out, writeProgress, format);
    if (writeAborting) std::abort();
    written.SetPosition(0);
    TQXBitmap back;
    TQXIOParams backParams;
    std::atomic<bool> backAborting{false};
    TQXProgressRec backProgress;
    backProgress.Aborting = &backAborting;
    ReadJPEG2000Stream(written, back, backParams, backProgress, false);
    if (backAborting || !SamePixels(bitmap, back)) std::abort();
    return 0;
}
