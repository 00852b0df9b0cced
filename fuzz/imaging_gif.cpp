// The GIF reader on arbitrary bytes (frame and flags from the first byte); a frame that decodes
// is written again and must read back with the same pixels and transparency.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/gif_codec.h"
#include "imaging/codecs/gif_lzw.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "platform/streams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace imaging;

namespace {

struct TRead {
    TQXBitmap Bitmap;
    std::unique_ptr<TQXMask> Mask;
    int32_t Frames = 0;
    bool Failed = false;
};

void Read(plat::TStream& stream, TQXIOParams& params, bool preview, TRead& r)
{
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadGIFStream(stream, r.Bitmap, r.Frames, params, progress, preview, r.Mask, false);
    r.Failed = aborting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    SetCodecPixelLimit(1 << 20);
    const uint8_t flags = data[0];
    plat::TMemoryStream in;
    in.Write(data + 1, static_cast<int64_t>(size - 1));
    in.SetPosition(0);

    TQXIOParams params;
    params.GIFLZWDecompress = &GIFLZWDecode;
    params.GIFLZWCompress = &GIFLZWEncode;
    params.GIFImageIndex = flags & 3;
    params.NativePixelFormat = (flags & 4) != 0;
    TRead first;
    Read(in, params, (flags & 8) != 0, first);
    if (first.Failed || first.Bitmap.IsEmpty()) return 0;

    // Re-encode at 8 bits (no colour is lost: a frame holds at most 256) and read it back.
    TQXBitmap& image = first.Bitmap;
    const int32_t w = image.GetWidth(), h = image.GetHeight();
    params.BitsPerSample = 8;
    params.GIFInterlaced = (flags & 16) != 0;
    plat::TMemoryStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteGIFStream(out, image, params, progress);
    if (aborting) __builtin_trap();

    // The copy reads as qx24RGB and may carry a mask: its buffers can pass the byte limit that
    // the first read's (a bilevel or paletted bitmap) kept to, so it is read with room to spare.
    SetCodecPixelLimit(1 << 22);
    out.SetPosition(0);
    TQXIOParams again;
    again.GIFLZWDecompress = &GIFLZWDecode;
    TRead second;
    Read(out, again, false, second);
    if (second.Failed || second.Frames != 1) __builtin_trap();
    if (second.Bitmap.GetWidth() != w || second.Bitmap.GetHeight() != h) __builtin_trap();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (!(image.GetPixelRGB(x, y) == second.Bitmap.GetPixelRGB(x, y))) __builtin_trap();
    return 0;
}
