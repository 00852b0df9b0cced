// Fuzzes the I/O component's stream loads: the first byte chooses stream headers and the frame or
// page to load; the rest is loaded by content, then read header-only from the same bytes. A
// decoded image is written as JPEG to memory, which runs the metadata rewrite over whatever
// markers the load kept. Nothing may crash, hang or raise past the component but the JPEG
// library's own errors.
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static const bool started = [] {
        EngineStartup();
        SetCodecPixelLimit(1 << 20);
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    TVantrelIO io(nullptr);
    io.SetStreamHeaders((flags & 1) != 0);
    io.Params().SetImageIndex((flags >> 1) & 3);
    plat::TStringStream stream(bytes);
    io.LoadFromStream(stream);
    const bool loaded = !io.Aborting() && !io.Bitmap()->IsEmpty();

    plat::TStringStream again(bytes);
    io.ParamsFromStream(again);

    if (loaded) {
        plat::TMemoryStream out;
        try {
            io.SaveToStreamJPEG(out);
        } catch (const EQXJpegException&) {
        }
    }
    return 0;
}
