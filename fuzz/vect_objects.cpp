// Fuzzes the vector object file reader. A block that loads is written back, read into a second
// view and written again: both writes must be equal, so whatever the reader accepted survives the
// writer. Only the reader's own errors (stream, decompression, codec) may come out.
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/engine_startup.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/vect/qxvect.h"
#include "platform/exceptions.h"
#include "platform/gui_session.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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

plat::ByteString Save(imaging::TVantrelVect& v)
{
    plat::TStringStream s;
    v.SaveObjectsToStream(s);
    return s.DataString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static const bool started = (Start(), true);
    (void)started;
    auto view = std::make_unique<TVantrelVect>(nullptr);
    plat::TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
    bool loaded = false;
    try {
        loaded = view->LoadObjectsFromStream(stream);
    } catch (const plat::EStreamError&) {
    } catch (const EZLibError&) {
    } catch (const plat::EOutOfMemory&) {
    }
    if (!loaded) return 0;
    const plat::ByteString first = Save(*view);
    auto again = std::make_unique<TVantrelVect>(nullptr);
    plat::TStringStream copy(first);
    if (!again->LoadObjectsFromStream(copy)) std::abort();
    if (Save(*again) != first) std::abort();
    return 0;
}
