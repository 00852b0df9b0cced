// Fuzzes the metafile player and the metafile parameter read: the input is loaded as a WMF or
// EMF, played into a 64 x 64 24-bit bitmap and read for its parameters. The first byte chooses
// whether a placeable or enhanced header is put in front of the rest, so that most inputs reach
// the records.
#include "imaging/core/engine_startup.h"
#include "imaging/io/vantrelio.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/metafile.h"
#include "platform/streams.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// No application object of its own: the platform starts the offscreen one text needs and keeps
// it past the end of the process (a session object torn down after main() crashed in Qt's font
// cache).
void Start()
{
    static imaging::TQXEngineScope engine;
}

void Put16(std::string& s, uint16_t v)
{
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, static_cast<uint16_t>(v));
    Put16(s, static_cast<uint16_t>(v >> 16));
}

// A 22-byte placeable header and the 18-byte metafile header with 16 object slots.
std::string WmfHead()
{
    std::string s;
    Put32(s, 0x9AC6CDD7);
    Put16(s, 0);
    for (uint16_t v : {0, 0, 64, 64, 96}) Put16(s, v);
    Put32(s, 0);
    Put16(s, 0);
    for (uint16_t v : {1, 9, 0x300}) Put16(s, v);
    Put32(s, 0);
    Put16(s, 16);
    Put32(s, 0);
    Put16(s, 0);
    return s;
}

// An 88-byte EMF header record: 64 x 64 px frame, 16 handles, a 96-dpi reference device.
std::string EmfHead()
{
    std::string s;
    Put32(s, 1);
    Put32(s, 88);
    for (uint32_t v : {0u, 0u, 63u, 63u, 0u, 0u, 1693u, 1693u}) Put32(s, v);
    Put32(s, 0x464D4520);
    Put32(s, 0x10000);
    Put32(s, 0);
    Put32(s, 0);
    Put16(s, 16);
    Put16(s, 0);
    for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 271u, 203u}) Put32(s, v);
    return s;
}

}  // namespace

// The offscreen application that text needs lives until the process ends, and fontconfig keeps
// its font caches as long: neither is a leak of this code.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (Start(), true);
    (void)started;
    if (size < 1 || size > (1u << 20)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 3 == 1)
        bytes = WmfHead() + bytes;
    else if (data[0] % 3 == 2)
        bytes = EmfHead() + bytes;

    plat::TMetafile mf;
    try {
        plat::TStringStream in(bytes);
        mf.LoadFromStream(in);
    } catch (const plat::EInvalidGraphic&) {
        return 0;
    }
    plat::TBitmap bmp;
    bmp.SetPixelFormat(plat::pf24bit);
    bmp.SetSize(64, 64);
    mf.Play(bmp.Canvas().Handle(), plat::Rect(0, 0, 64, 64));

    imaging::TVantrelIO io(nullptr);
    plat::TStringStream again(bytes);
    io.ReadMetafileParams(again);
    if (io.Params().Width != mf.Width() || io.Params().Height != mf.Height()) __builtin_trap();
    return 0;
}
