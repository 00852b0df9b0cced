// Fuzzes the vector view's stream readers. The first byte chooses: the two probes (which must
// keep the position and agree with each other), the layers-and-objects reader, or the object
// block reader. After a load the view is written back, read into a second view and written
// again; the two writes must be equal; then the objects are rendered into a 256 x 256 picture
// (antialiased or not by the selector). Only the readers' own errors may come out.
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/vect/qxvect.h"
#include "platform/exceptions.h"
#include "platform/gui_session.h"
#include "platform/streams.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int64_t kFuzzPixelLimit = 1 << 20;

void Start()
{
    static char arg0[] = "fuzz_vect_objects";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static plat::TGuiSession session(argc, argv);
    static imaging::TQXEngineScope engine;
    imaging::SetCodecPixelLimit(kFuzzPixelLimit);
}

plat::ByteString SaveObjects(imaging::TVantrelVect& v)
{
    plat::TMemoryStream out;
    v.SaveObjectsToStream(out);
    out.SetPosition(0);
    return out.ReadRemaining();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static const bool started = (Start(), true);
    (void)started;
    if (size < 1) return 0;
    const uint8_t selector = data[0] % 3;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    plat::TStringStream stream(bytes);
    TVantrelVect view(nullptr);
    view.GetCurrentQXBitmap()->Allocate(4, 4, qx24RGB);
    bool loaded = false;
    try {
        if (selector == 0) {
            const bool objects = IsVectObjectsStream(stream);
            if (stream.Position() != 0) std::abort();
            const bool both = IsLayersAndObjectsStream(stream);
            if (stream.Position() != 0) std::abort();
            if (objects && both) std::abort();  // "QXV" cannot also be an in-range offset with a layer header
            return 0;
        }
        if (selector == 1)
            loaded = view.LoadLayersAndObjectsFromStream(stream);
        else
            loaded = view.LoadObjectsFromStream(stream);
    } catch (const plat::EStreamError&) {
    } catch (const EZLibError&) {
    } catch (const plat::EOutOfMemory&) {
    }
    if (!loaded) return 0;
    const plat::ByteString first = SaveObjects(view);
    TVantrelVect again(nullptr);
    plat::TStringStream in(first);
    if (!again.LoadObjectsFromStream(in)) std::abort();
    if (SaveObjects(again) != first) std::abort();
    // Drawing must cope with whatever the file held: far-off, huge or degenerate objects.
    TQXBitmap* image = view.GetCurrentQXBitmap();
    if (image == nullptr || !image->Allocate(256, 256, qx24RGB)) return 0;
    image->Fill(static_cast<double>(0xFFFFFF));
    view.RenderObjectsToImage((data[0] & 0x80) != 0);
    if (image->GetWidth() != 256 || image->GetHeight() != 256) std::abort();
    return 0;
}
