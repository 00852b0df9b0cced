#include "pdf/images/image.h"

#include "pdf/core/structure.h"
#include "pdf/images/image_decode_ahead.h"

#include <cstring>

namespace pdf {

TPDFDecodedImage DecodeImageStream(TPDFStream* stream, bool keepEncoded)
{
    TPDFDecodedImage result;
    TPDFImageDecoder decoder;
    decoder.KeepEncoded = keepEncoded;
    bool failed = false;
    try {
        decoder.DecodeStream(stream);
    } catch (const std::exception&) {
        failed = true;
    }
    result.Width = decoder.Width;
    result.Height = decoder.Height;
    // The centre pixel is read first: the bitmap's pixels then move into the entry's BMP bytes.
    try {
        result.Color = decoder.GetCenterPixel();
    } catch (const std::exception&) {
        result.Color = 0;
    }
    const TPDFImageKind kind = decoder.OutputKind;
    try {
        if (!failed && (kind == ikTIFF || kind == ikJPEG || kind == ikPNG)) {
            result.Kind = kind;
            plat::TMemoryStream* out = decoder.OutputStream();
            if (out && out->Size() >= static_cast<int64_t>(plat::kLargePagesMinimum)) {
                // A large file is kept in a block of whole huge pages (the bytes GetImageData gives).
                plat::TLargeBytes bytes(static_cast<size_t>(out->Size()));
                std::memcpy(bytes.Data(), out->Memory(), bytes.Size());
                result.LargeData = std::move(bytes);
            } else {
                result.Data = decoder.GetImageData();
            }
        } else {
            result.Kind = ikBMP;
            result.LargeData = decoder.ReleaseBMPFile();
            if (result.LargeData.Empty())
                result.Data = decoder.GetBitmapAsBMP();
        }
    } catch (const std::exception&) {
        result.Kind = ikBMP;
        result.Data.clear();
        result.LargeData = plat::TLargeBytes();
    }
    return result;
}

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

void TPDFImage::SetPendingDecode(TPDFStream* stream, TPDFDecodeAhead* ahead)
{
    FPendingStream = stream;
    FAhead = ahead;
    if (ahead && stream)
        ahead->Add(this, stream);
}

void TPDFImage::Decode() const
{
    if (!FPendingStream)
        return;
    TPDFStream* stream = FPendingStream;
    FPendingStream = nullptr;
    Store(FAhead ? FAhead->Decode(this, stream) : DecodeImageStream(stream, false));
}

void TPDFImage::SetDecoded(TPDFDecodedImage decoded) { Store(std::move(decoded)); }

void TPDFImage::Store(TPDFDecodedImage decoded) const
{
    FPendingStream = nullptr;
    FKind = decoded.Kind;
    FData = std::move(decoded.Data);
    FLargeData = std::move(decoded.LargeData);
    FColor = decoded.Color;
}

}  // namespace pdf
