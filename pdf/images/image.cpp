#include "pdf/images/image.h"

#include "pdf/core/structure.h"

namespace pdf {

TPDFImage::TPDFImage(TPDFStructure* owner, ByteString name) : FOwner(owner), FName(std::move(name)) {}

void TPDFImage::SetObject(int32_t objectNumber, int32_t generation, int32_t width, int32_t height)
{
    FWidth = width;
    FHeight = height;
    if (!FOwner)
        return;
    FObject = FOwner->NewIndRef(objectNumber, generation);
    if (auto* stream = PDFCast<TPDFStream>(FObject->Resolve()))
        FDictionary = stream->Dict();
    if (!FDictionary)
        FDictionary = FOwner->NewStream(ByteString(), false)->Dict();
}

bool TPDFImage::SaveToStream(plat::TStream& stream) const
{
    const std::string_view data = Data();
    if (data.empty())
        return false;
    const auto size = static_cast<int64_t>(data.size());
    return stream.Write(data.data(), size) == size;
}

}  // namespace pdf
