// Fuzzes the PCX reader, the DCX page reader and DCX page insertion into the input. Decoded images
// are written back and must read the same; an inserted page must read back from the new file.
// The first byte picks the mode and the page index; the pixel limit is lowered so that hostile
// sides stay cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/pcx_codec.h"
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
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixelRGB(x, y) == b.GetPixelRGB(x, y)))
                return false;
    return true;
}

struct TFlag {
    std::atomic<bool> Aborting{false};
    TQXProgressRec Progress;
    TFlag() { Progress.Aborting = &Aborting; }
};

// Writes the image losslessly (qx1g as 1 bit, else 24 bits) and reads it back.
void RoundTrip(TQXBitmap& bitmap, bool compressed)
{
    TQXIOParams out;
    out.BitsPerSample = bitmap.GetPixelFormat() == qx1g ? 1 : 8;
    out.SamplesPerPixel = bitmap.GetPixelFormat() == qx1g ? 1 : 3;
    out.PCXCompression = compressed;
    plat::TStringStream written;
    TFlag write;
    WritePCXStream(written, bitmap, out, write.Progress);
    if (write.Aborting)
        std::abort();
    written.SetPosition(0);
    TQXBitmap back;
    TQXIOParams params;
    TFlag read;
    ReadPCXStream(written, back, params, written.Size(), read.Progress, false);
    if (read.Aborting || !SamePixels(bitmap, back))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    const uint8_t flags = data[0];
    const int32_t index = (flags >> 3) & 7;
    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    TQXBitmap bitmap;
    TQXIOParams params;
    params.DCXImageIndex = index;
    TFlag flag;
    switch (flags & 3) {
    case 0:
    case 1:
        if (flags & 1)
            ReadDCXStream(in, bitmap, params, flag.Progress, flags & 4);
        else
            ReadPCXStream(in, bitmap, params, in.Size(), flag.Progress, flags & 4);
        if (!flag.Aborting && !bitmap.IsEmpty())
            RoundTrip(bitmap, flags & 64);
        break;
    default: {
        TQXBitmap page(3 + index, 2, qx24RGB);
        for (int32_t x = 0; x < page.GetWidth(); ++x)
            page.SetPixel24(x, 1, TQXRGB{uint8_t(x * 40), 0xC7, uint8_t(flags)});
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
        params.PCXCompression = true;
        WriteDCXStream(in, page, params, flag.Progress);
        if (flag.Aborting)
            break;
        in.SetPosition(0);
        if (!IsDCXStream(in))
            std::abort();
        TQXBitmap back;
        TQXIOParams backParams;
        backParams.DCXImageIndex = std::min(index, GetDCXPageCount(in) - 1);
        TFlag read;
        ReadDCXStream(in, back, backParams, read.Progress, false);
        if (read.Aborting || !SamePixels(page, back))
            std::abort();
    }
    }
    return 0;
}
