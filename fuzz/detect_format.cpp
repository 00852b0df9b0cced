// Fuzzes content detection: the first byte sets the start position inside the rest of the input
// (so size tests meet positions above 0 and headers cut short); detection must leave the position
// where it was and answer an id of the registry's range.
#include "imaging/codecs/metafile_probe.h"
#include "imaging/io/vantrelio_detect.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static const bool started = [] {
        StartVantrelIOUnit();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;

    plat::TStringStream stream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const int64_t start = int64_t(data[0]) % int64_t(size);
    stream.Seek(start, plat::soBeginning);
    const TQXFileType found = DetectStreamFormat(stream);
    if (stream.Position() != start) __builtin_trap();
    if (found < qxftUnknown || found > qxftHDP) __builtin_trap();
    // The AVI probe alone must also put the position back.
    IsAVIStream(stream);
    if (stream.Position() != start) __builtin_trap();
    // So must the metafile probes, whatever they answer.
    IsWMFStream(stream);
    IsEMFStream(stream);
    if (stream.Position() != start) __builtin_trap();
    return 0;
}
