// TIFF structure from a file: read, write back, read the result again (every page, and page 0
// alone), with a few tags set and copied between the two readings.
#include "imaging/core/qxtiffhandler.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    plat::TMemoryStream in;
    in.WriteBuffer(data, static_cast<int64_t>(size));
    in.SetPosition(0);
    TQXTIFFHandler first;
    if (!first.ReadStream(in))
        return 0;
    for (int32_t p = 0; p < first.PageCount(); ++p) {
        (void)first.GetTagValue(first.Page(p), 273, 0);
        (void)first.GetTagValue(first.Page(p), 270, 3);
    }
    if (first.PageCount() > 0) {
        first.SetTag(first.Page(0), 282, 72.5, 5);
        first.SetTag(first.Page(0), 305, plat::ByteString("fuzz"));
    }
    plat::TMemoryStream out;
    first.WriteStream(out, -1);
    out.SetPosition(0);
    TQXTIFFHandler second(out);
    if (second.PageCount() != first.PageCount())
        __builtin_trap();
    if (second.PageCount() > 0 && first.PageCount() > 0) {
        second.CopyTag(0, 0, 0, first);
        plat::TMemoryStream one;
        second.WriteStream(one, 0);
    }
    return 0;
}
