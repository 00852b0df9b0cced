// One entry of a document's list of found images: the finished bytes of one image XObject,
// ready to be written out as an ordinary image file, with the kind of file they form.
#pragma once

#include "pdf/images/image_decoder.h"

#include "platform/memory_advice.h"
#include "platform/object.h"
#include "platform/streams.h"
#include "platform/types.h"

#include <cstdint>
#include <string_view>

namespace pdf {

class TPDFDictionary;
class TPDFIndRef;
class TPDFStructure;

class TPDFImage : public plat::TObject {
public:
    // Empty data, kind 0, size 0 x 0, colour white, no object or dictionary.
    TPDFImage(TPDFStructure* owner, ByteString name);

    // Makes the object reference in the owner arena, stores the size and takes the dictionary
    // of the stream the reference leads to; when it leads to no stream, that of a new empty
    // stream, so that the dictionary is never nil afterwards.
    void SetObject(int32_t objectNumber, int32_t generation, int32_t width, int32_t height);
    // Writes all data at the stream's position in one write; false (nothing written) when the
    // data is empty, or when the stream took fewer bytes than offered.
    bool SaveToStream(plat::TStream& stream) const;

    // The bytes, whichever way they are held.
    std::string_view Data() const { return FLargeData.Empty() ? std::string_view(FData) : FLargeData.View(); }
    void SetData(ByteString data)
    {
        FData = std::move(data);
        FLargeData = plat::TLargeBytes();
    }
    // A decoded picture's file, taken over as it is.
    void SetData(plat::TLargeBytes data)
    {
        FLargeData = std::move(data);
        FData.clear();
    }
    TPDFImageKind Kind() const { return FKind; }
    void SetKind(TPDFImageKind kind) { FKind = kind; }
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t color) { FColor = color; }
    const ByteString& Name() const { return FName; }
    TPDFStructure* Owner() const { return FOwner; }
    TPDFIndRef* Object() const { return FObject; }
    TPDFDictionary* Dictionary() const { return FDictionary; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

private:
    ByteString FData;
    plat::TLargeBytes FLargeData;  // instead of FData when not empty
    TPDFStructure* FOwner;
    ByteString FName;
    TPDFIndRef* FObject = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPDFDictionary* FDictionary = nullptr;
    TPDFImageKind FKind = ikNone;
    uint32_t FColor = 0xFFFFFF;
};

}  // namespace pdf
