// Fuzzes the single-image view's layer readers. The first byte chooses the reader: the layer
// stream into a hidden view that already holds three layers, or one layer snapshot record read
// over a layer of that view. A loaded view is then written back as a layer stream and flattened,
// so that whatever a stream put into the layers goes through the writer and the flattener too.
// Only the readers' own errors (stream, decompression, codec) may come out.
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "platform/exceptions.h"
#include "platform/gui_session.h"
#include "platform/streams.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Images far larger than a fuzz input can describe are refused by the codecs at this size.
constexpr int64_t kFuzzPixelLimit = 1 << 20;

void Start()
{
    static char arg0[] = "fuzz_layer_stream";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static plat::TGuiSession session(argc, argv);
    static imaging::TQXEngineScope engine;
    imaging::SetCodecPixelLimit(kFuzzPixelLimit);
}

std::unique_ptr<imaging::TVantrelView> ThreeLayers()
{
    using namespace imaging;
    auto v = std::make_unique<TVantrelView>(nullptr);
    v->GetCurrentQXBitmap()->Allocate(6, 5, qx24RGB);
    v->AddLayer();
    v->GetLayer(1)->PosX = -3;
    v->AddLayer();
    v->GetLayer(2)->IsMask = true;
    return v;
}

// Small enough to flatten: a stream may place and size layers anywhere. Measured on the larger
// of each layer's display and bitmap sizes (a magnifier takes its display size), cropped or not.
bool SmallExtent(imaging::TVantrelView& v)
{
    constexpr int64_t kFar = int64_t(1) << 24;
    int64_t right = 0, bottom = 0, shiftX = 0, shiftY = 0;
    for (int32_t i = 0; i < v.GetLayerCount(); ++i) {
        imaging::TQXLayer* l = v.GetLayer(i);
        const int64_t w = std::max<int64_t>(l->GetWidth(), l->Bitmap->GetWidth());
        const int64_t h = std::max<int64_t>(l->GetHeight(), l->Bitmap->GetHeight());
        if (w > kFar || h > kFar || std::abs(int64_t(l->PosX)) > kFar || std::abs(int64_t(l->PosY)) > kFar)
            return false;
        // Turned and magnified layers are redrawn whole at their display size: keep them quick.
        if (w * h > (int64_t(1) << 16)) return false;
        // The turned frame is computed in 32-bit points: keep centres near the layer.
        if (!(std::fabs(l->RotationCenterX) < 4 && std::fabs(l->RotationCenterY) < 4)) return false;
        right = std::max(right, int64_t(l->PosX) + w);
        bottom = std::max(bottom, int64_t(l->PosY) + h);
        shiftX = std::max(shiftX, -int64_t(l->PosX));
        shiftY = std::max(shiftY, -int64_t(l->PosY));
    }
    return (right + shiftX) * (bottom + shiftY) <= kFuzzPixelLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static const bool started = (Start(), true);
    (void)started;
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    auto view = ThreeLayers();
    plat::TStringStream stream(bytes);
    try {
        if (selector % 2 == 0) {
            const bool recognised = IsLayersStream(stream);
            if (stream.Position() != 0) std::abort();
            const bool loaded = view->LoadLayersFromStream(stream);
            if (loaded && !recognised) std::abort();
        } else {
            view->GetLayer(selector / 2 % 3)->LoadFromStream(stream);
        }
    } catch (const plat::EStreamError&) {
    } catch (const EZLibError&) {
    } catch (const plat::EOutOfMemory&) {
    }
    if (view->GetCurrentQXBitmap() != view->GetCurrentLayer()->Bitmap) std::abort();
    if (SmallExtent(*view)) {
        plat::TMemoryStream out;
        view->SaveLayersToStream(out, -1);
        TQXBitmap flat(1, 1, qx24RGB);
        view->DrawLayersTo(flat);
    }
    return 0;
}
