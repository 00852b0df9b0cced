// Image loading of the GDI+-shaped engine from a stream, every codec (chosen by the content):
// load with and without colour management, walk the frames, and re-encode as BMP and PNG.
#include "platform/gdiplus.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace plat;

namespace {

void Exercise(GpImage* img)
{
    uint32_t w = 0, h = 0;
    GdipGetImageWidth(img, &w);
    GdipGetImageHeight(img, &h);
    ARGB c = 0;
    if (w && h)
        GdipBitmapGetPixel(img, int32_t(w - 1), int32_t(h - 1), &c);
    uint32_t frames = 0;
    GpGUID dim;
    if (GdipImageGetFrameDimensionsList(img, &dim, 1) == GpStatus::Ok &&
        GdipImageGetFrameCount(img, &dim, &frames) == GpStatus::Ok) {
        for (uint32_t f = 1; f < frames && f < 4; ++f)
            GdipImageSelectActiveFrame(img, &dim, f);
    }
    uint32_t n = 0, size = 0;
    GdipGetImageEncodersSize(&n, &size);
    std::string buf(size, '\0');
    auto* list = reinterpret_cast<ImageCodecInfo*>(buf.data());
    if (GdipGetImageEncoders(n, size, list) != GpStatus::Ok)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        TStringStream out;
        TStreamAdapter a(&out);
        GdipSaveImageToStream(img, &a, &list[i].Clsid, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uintptr_t token = [] {
        uintptr_t t = 0;
        GdiplusStartupInput in;
        GdiplusStartup(&t, &in, nullptr);
        // Keep each case small enough to run quickly.
        SetGdiPlusImageLimits(4096, int64_t(1) << 21);
        return t;
    }();
    (void)token;
    for (bool icm : {false, true}) {
        TStringStream s(std::string(reinterpret_cast<const char*>(data), size));
        TStreamAdapter a(&s);
        GpImage* img = nullptr;
        const GpStatus st = icm ? GdipLoadImageFromStreamICM(&a, &img) : GdipLoadImageFromStream(&a, &img);
        if (st == GpStatus::Ok && img) {
            Exercise(img);
            GdipDisposeImage(img);
        }
    }
    return 0;
}
