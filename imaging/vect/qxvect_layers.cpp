// The layers-and-objects stream: an int32 absolute position P of the object part, the view's
// layer stream, then at P the "QXV" object block.
#include "imaging/vect/qxvect.h"

#include "platform/exceptions.h"
#include "platform/streams.h"

#include <cstdint>

namespace imaging {

void TVantrelVect::SaveLayersAndObjectsToStream(plat::TStream& stream, int32_t imageFormat) {
    const int64_t start = stream.Position();
    const int32_t zero = 0;
    stream.WriteBuffer(&zero, 4);
    SaveLayersToStream(stream, imageFormat);
    const int64_t objects = stream.Position();
    if (objects > INT32_MAX) throw plat::EWriteError("Stream write error");
    // Patch the block's own offset field, not the stream's first bytes: the block may follow other data.
    stream.SetPosition(start);
    const uint8_t p[4] = {uint8_t(objects), uint8_t(objects >> 8), uint8_t(objects >> 16), uint8_t(objects >> 24)};
    stream.WriteBuffer(p, 4);
    stream.SetPosition(objects);
    SaveObjectsToStream(stream);
}

bool TVantrelVect::LoadLayersAndObjectsFromStream(plat::TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t b[4];
    if (stream.Read(b, 4) != 4) return false;
    const int32_t offset = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                                uint32_t(b[3]) << 24);
    // An offset into the offset field itself or past the end cannot be the object part.
    if (offset < start + 4 || offset > stream.Size()) return false;
    if (!LoadLayersFromStream(stream)) return false;
    stream.SetPosition(offset);
    return LoadObjectsFromStream(stream);
}

bool TVantrelVect::LoadLayersAndObjectsFromFile(const plat::WideString& fileName) {
    if (fileName.empty()) return false;
    plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return LoadLayersAndObjectsFromStream(file);
}

}  // namespace imaging
