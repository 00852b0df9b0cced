#include "imaging/core/qxdicomtags.h"

#include <cstring>

namespace imaging {

int32_t TQXDICOMTags::AddTag(uint16_t group, uint16_t element, int32_t dataLen, std::unique_ptr<uint8_t[]> data,
                             const plat::ByteString& vr)
{
    auto tag = std::make_unique<TQXDICOMTag>();
    tag->Group = group;
    tag->Element = element;
    if (vr.size() == 2) {
        tag->VR[0] = vr[0];
        tag->VR[1] = vr[1];
    }
    if (dataLen >= 0) {
        tag->Data = std::move(data);
        tag->DataLen = tag->Data ? dataLen : 0;
    }
    FTags.push_back(std::move(tag));
    return Count() - 1;
}

void TQXDICOMTags::Assign(const TQXDICOMTags* other)
{
    if (!other || other == this) return;
    Clear();
    FTags.reserve(other->FTags.size());
    for (const auto& source : other->FTags) {
        auto tag = std::make_unique<TQXDICOMTag>();
        tag->Group = source->Group;
        tag->Element = source->Element;
        std::memcpy(tag->VR, source->VR, 2);
        if (source->DataLen > 0 && source->Data) {
            const size_t n = size_t(source->DataLen) + 1;
            tag->Data = std::make_unique<uint8_t[]>(n);
            std::memcpy(tag->Data.get(), source->Data.get(), n);
            tag->DataLen = source->DataLen;
        }
        FTags.push_back(std::move(tag));
    }
}

} // namespace imaging
