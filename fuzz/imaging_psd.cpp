// Fuzzes the Photoshop probe and reader (merged image, layers with masks, resources with the JPEG
// thumbnail); whatever decodes is written back with its layers and must read again. The first
// byte picks LoadLayers, native formats and the thumbnail; the pixel limit is lowered so that
// hostile sizes stay cheap.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/views/qxlayer.h"
#include "platform/streams.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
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
    if (size < 1) return 0;
    SetCodecPixelLimit(int64_t(1) << 18);
    const uint8_t flags = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    plat::TStringStream in(bytes);
    IsPSDStream(in);
    if (in.Position() != 0) std::abort();

    TQXBitmap bitmap;
    TQXIOParams params;
    params.NativePixelFormat = flags & 1;
    params.LoadEXIFThumbnail = flags & 4;
    TPSDLayerList layers;
    TFlag read;
    ReadPSDStream(in, (flags & 8) ? nullptr : &bitmap, params, (flags & 16) ? nullptr : &layers, flags & 2,
                  read.Progress);
    if (!read.Aborting && !bitmap.IsEmpty() && bitmap.GetPixelFormat() != qx32f) {
        plat::TMemoryStream out;
        TFlag write;
        WritePSDStream(out, params, write.Progress, layers, &bitmap);
        out.SetPosition(0);
        TQXBitmap back;
        TQXIOParams backParams;
        TPSDLayerList backLayers;
        TFlag reread;
        ReadPSDStream(out, &back, backParams, &backLayers, true, reread.Progress);
        if (reread.Aborting) std::abort();
        for (TQXLayer* l : backLayers) delete l;
    }
    for (TQXLayer* l : layers) delete l;
    return 0;
}
