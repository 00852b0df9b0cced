/*
 * Decides whether a stream holds a Windows metafile or an enhanced metafile by comparing fixed
 * fields in its leading bytes. Both probes read from the current position and seek back to it
 * before returning, so a caller can probe and then decode from the same place.
 */
#include "imaging/codecs/metafile_probe.h"

#include "imaging/codecs/codec_bytes.h"
#include "platform/streams.h"

namespace imaging {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int64_t kPlaceableSize = 22;
constexpr uint32_t kEMFSignature = 0x464D4520;  // " EMF"

}  // namespace

bool IsWMFStream(plat::TStream& Stream)
{
    const int64_t start = Stream.Position();
    uint8_t h[20] = {};
    const int64_t got = Stream.Read(h, sizeof h);
    int64_t at = start;
    // The placeable header is skipped only when at least 4 bytes were read and they match the key;
    // otherwise the 18-byte metafile header is expected right at the start.
    if (got >= 4 && Get32(h) == kPlaceableKey)
        at = start + kPlaceableSize;
    Stream.Seek(at, plat::soBeginning);
    uint8_t m[18];
    const bool result = ReadExact(Stream, m, sizeof m) && Get16(m) == 1 && Get16(m + 2) == 9 && Get16(m + 16) == 0;
    Stream.Seek(start, plat::soBeginning);
    return result;
}

bool IsEMFStream(plat::TStream& Stream)
{
    const int64_t start = Stream.Position();
    uint8_t h[100];
    const int64_t got = Stream.Read(h, sizeof h);
    Stream.Seek(start, plat::soBeginning);
    // 44 bytes are the fewest that reach the whole signature at bytes 40 to 43.
    return got >= 44 && Get32(h) == 1 && Get32(h + 40) == kEMFSignature;
}

}  // namespace imaging
