// The data elements a DICOM file carries beside its pixels, kept so that they travel with the
// image in the I/O parameter block.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// One data element. Data holds the value and one zero byte after it (text values end up
// zero-terminated); null when DataLen is 0 or the element had no value.
struct TQXDICOMTag {
    uint16_t Group = 0;
    uint16_t Element = 0;
    char VR[2] = {0, 0};   // value representation, zeros when not given
    std::unique_ptr<uint8_t[]> Data;
    int32_t DataLen = 0;
};

class TQXDICOMTags : public plat::TObject {
public:
    TQXDICOMTags() = default;
    TQXDICOMTags(const TQXDICOMTags&) = delete;
    TQXDICOMTags& operator=(const TQXDICOMTags&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FTags.size()); }
    // No index check.
    const TQXDICOMTag& Tags(int32_t index) const { return *FTags[size_t(index)]; }

    void Clear() { FTags.clear(); }
    // Appends an element and returns its index. The value representation is kept only when vr has
    // exactly two characters. A negative length stores no data; otherwise the element takes over
    // data, which must hold dataLen + 1 bytes (the value and its zero byte) or be null.
    int32_t AddTag(uint16_t group, uint16_t element, int32_t dataLen, std::unique_ptr<uint8_t[]> data,
                   const plat::ByteString& vr);
    // Makes this list a copy of other: data of a positive length is copied with its zero byte; a
    // length of 0 or less copies none. Nothing for null.
    void Assign(const TQXDICOMTags* other);

private:
    std::vector<std::unique_ptr<TQXDICOMTag>> FTags;
};

} // namespace imaging
