// The BMP reader on arbitrary bytes, then what the bitmap class does with a decoded picture.
#include "platform/bmp_codec.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::bmp::DibImage img;
    if (plat::bmp::Decode(data, size, img) == plat::bmp::Status::Ok) {
        // The decoded layout must be consistent.
        if (img.bits.size() != static_cast<size_t>(img.stride) * static_cast<size_t>(img.height)) __builtin_trap();
    }
    plat::TMemoryStream ms;
    ms.Write(data, static_cast<int64_t>(size));
    ms.SetPosition(0);
    plat::TBitmap b;
    try {
        b.LoadFromStream(ms);
        if (!b.Empty()) {
            plat::TMemoryStream out;
            b.SaveToStream(out);
        }
    } catch (const plat::Exception&) {
    }
    return 0;
}
