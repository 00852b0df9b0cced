// Fuzzes the HD Photo reader (our container and codestream checks, then jxrlib in a child
// process) and re-encodes what it decoded losslessly: the file must read back to the same bytes in
// the same pixel format. The first byte picks native formats, the frame, and now and then the
// TIFF or BMP reader of jxrlib instead; the pixel limit is lowered so hostile sides stay cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/hdphoto_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace imaging;

bool SameRows(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
        return false;
    const int32_t bits = a.GetWidth() * a.GetBitCount();
    const size_t whole = size_t(bits / 8);
    const int rest = bits % 8;
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* p = a.GetScanline(y);
        const uint8_t* q = b.GetScanline(y);
        if (std::memcmp(p, q, whole) != 0)
            return false;
        if (rest != 0 && ((p[whole] ^ q[whole]) & uint8_t(0xFF << (8 - rest))) != 0)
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

    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TQXBitmap bitmap;
    TQXIOParams params;
    params.NativePixelFormat = flags & 1;
    params.ImageIndex = (flags & 2) ? 1 : 0;
    std::atomic<bool> aborting{false};
    const int32_t type = (flags & 12) == 8 ? qxftTIFF : (flags & 12) == 12 ? qxftBMP : qxftHDP;
    if (type == qxftHDP) {
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        ReadHDPStream(in, bitmap, params, progress, false);
    } else {
        TQXWICReader reader;
        if (!reader.Open(in, type, params.ImageIndex))
            return 0;
        reader.ReadFrame(params.ImageIndex, bitmap, &aborting, &params);
    }
    if (aborting || bitmap.IsEmpty())
        return 0;

    // The round trip checks the codec, not the limit: the file written may hold more beside its
    // bitmap when read back than the one read did.
    SetCodecPixelLimit(-1);
    TQXIOParams out;
    out.HDPLossless = true;
    plat::TStringStream written;
    std::atomic<bool> writeAborting{false};
    TQXProgressRec writeProgress;
    writeProgress.Aborting = &writeAborting;
    WriteHDPStream(written, bitmap, out, writeProgress);
    if (writeAborting)
        std::abort();
    written.SetPosition(0);
    TQXBitmap back;
    TQXIOParams backParams;
    backParams.NativePixelFormat = true;
    std::atomic<bool> readAborting{false};
    TQXProgressRec readProgress;
    readProgress.Aborting = &readAborting;
    ReadHDPStream(written, back, backParams, readProgress, false);
    if (readAborting || !SameRows(bitmap, back))
        std::abort();
    return 0;
}
