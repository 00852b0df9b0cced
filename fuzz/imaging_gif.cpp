// The GIF reader on arbitrary bytes (frame and flags from the first byte); a frame that decodes
// is written again and must read back with the same pixels and transparency. The frame reader
// then reads the first frames in order from one walk (cropped or whole, by a flag), and each must
// match what ReadGIFStream reads for that frame from the start.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/gif_codec.h"
#include "imaging/codecs/gif_lzw.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "platform/streams.h"

#include <algorithm>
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

// Frames 0..7 through one TGIFFrameReader against ReadGIFStream with that index: the same count
// and failure; whole, the same pixels and mask; cropped, the top rows of them and index 0 below.
void CompareFrameReader(plat::TMemoryStream& in, bool nativeFormat, bool crop)
{
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TQXIOParams walked;
    walked.GIFLZWDecompress = &GIFLZWDecode;
    walked.NativePixelFormat = nativeFormat;
    in.SetPosition(0);
    TGIFFrameReader reader(in, walked, progress);
    if (aborting) return;
    for (int32_t i = 0; i < std::min<int32_t>(reader.FrameCount(), 8); ++i) {
        TQXIOParams params;
        params.GIFLZWDecompress = &GIFLZWDecode;
        params.NativePixelFormat = nativeFormat;
        params.GIFImageIndex = i;
        TRead full;
        in.SetPosition(0);
        Read(in, params, false, full);

        TQXIOParams own;
        own.GIFLZWDecompress = &GIFLZWDecode;
        own.NativePixelFormat = nativeFormat;
        TRead r;
        r.Frames = reader.ReadFrame(i, r.Bitmap, own, progress, r.Mask, false, crop);
        r.Failed = aborting;
        if (r.Failed != full.Failed || r.Frames != full.Frames) __builtin_trap();
        if (r.Failed) return;
        if (own.Width != params.Width || own.Height != params.Height || own.GIFXPos != params.GIFXPos ||
            own.GIFAction != params.GIFAction || own.GIFDelayTime != params.GIFDelayTime ||
            own.GIFTranspFlag != params.GIFTranspFlag || own.Palette != params.Palette)
            __builtin_trap();
        const int32_t w = full.Bitmap.GetWidth(), h = full.Bitmap.GetHeight();
        const int32_t rows = r.Bitmap.GetHeight();
        if (r.Bitmap.GetWidth() != w || rows > h || (!crop && rows != h)) __builtin_trap();
        if (r.Bitmap.GetPixelFormat() != full.Bitmap.GetPixelFormat()) __builtin_trap();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t fullAlpha = full.Mask ? full.Mask->GetScanline(y)[x] : 255;
                TQXRGB colour = reader.TailColor();
                uint8_t alpha = reader.TailTransparent() ? 0 : 255;
                if (y < rows) {
                    colour = r.Bitmap.GetPixelRGB(x, y);
                    alpha = r.Mask ? r.Mask->GetScanline(y)[x] : 255;
                }
                if (!(colour == full.Bitmap.GetPixelRGB(x, y)) || alpha != fullAlpha) __builtin_trap();
            }
    }
}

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
    CompareFrameReader(in, (flags & 4) != 0, (flags & 32) != 0);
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
