#include "pdf/images/image.h"

#include "pdf/core/structure.h"
#include "pdf/images/image_decode_ahead.h"

#include <cstring>
#include <vector>

namespace pdf {

namespace {

// Keeps a file's bytes in the entry: a large file in a block of whole huge pages.
void KeepFileBytes(TPDFDecodedImage& result, std::string_view bytes)
{
    if (bytes.size() >= plat::kLargePagesMinimum) {
        plat::TLargeBytes block(bytes.size());
        std::memcpy(block.Data(), bytes.data(), bytes.size());
        result.LargeData = std::move(block);
    } else {
        result.Data.assign(bytes);
    }
}

}  // namespace

TPDFDecodedImage DecodeImageStream(TPDFStream* stream, bool keepEncoded, bool uncompressedPNG)
{
    TPDFDecodedImage result;
    if (keepEncoded && KeptImageKind(stream) == ikJPEG) {
        // Stored JPEG data that nothing before it can fail hands out the stream's bytes as the
        // decoder would, without one: its size from the dictionary, no bitmap (colour 0).
        TPDFImageDecoder::DictionarySize(stream->Dict(), result.Width, result.Height);
        std::string_view data = stream->RawData();
        // A line feed before the start-of-image marker is not part of the JPEG file.
        if (data.size() >= 3 && data[0] == '\x0A' && static_cast<uint8_t>(data[1]) == 0xFF &&
            static_cast<uint8_t>(data[2]) == 0xD8)
            data.remove_prefix(1);
        try {
            result.Kind = ikJPEG;
            KeepFileBytes(result, data);
        } catch (const std::exception&) {
            result.Kind = ikBMP;
            result.Data.clear();
            result.LargeData = plat::TLargeBytes();
        }
        return result;
    }
    TPDFImageDecoder decoder;
    decoder.KeepEncoded = keepEncoded;
    decoder.UncompressedPNG = uncompressedPNG;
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
            // The output file's bytes, as GetImageData gives them.
            if (plat::TLargeBytes file = decoder.ReleaseOutputFile(); !file.Empty())
                result.LargeData = std::move(file);
            else if (plat::TMemoryStream* out = decoder.OutputStream())
                KeepFileBytes(result, std::string_view(reinterpret_cast<const char*>(out->Memory()),
                                                       static_cast<size_t>(out->Size())));
            else
                result.Data = decoder.GetImageData();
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

namespace {

bool IsDCTName(const ByteString& f) { return f == "DCTDecode" || f == "DCT" || f == "JPEGDecode"; }

// The filters that name a final stage: the last of them is the one that runs.
bool IsCodecName(const ByteString& f)
{
    return IsDCTName(f) || f == "CCITTFaxDecode" || f == "CCF" || f == "JBIG2Decode" || f == "JPXDecode";
}

// The filters that only turn data into data: after them the samples stage follows.
bool IsDataFilterName(const ByteString& f)
{
    return f == "FlateDecode" || f == "Fl" || f == "LZWDecode" || f == "LZW" || f == "RunLengthDecode" ||
           f == "RL" || f == "ASCIIHexDecode" || f == "AHx" || f == "ASCII85Decode" || f == "A85";
}

}  // namespace

TPDFImageKind KeptImageKind(const TPDFStream* stream)
{
    TPDFDictionary* dict = stream ? stream->Dict() : nullptr;
    if (!dict)
        return ikNone;
    // The filters, each a name written directly; references and anything else are left to the
    // decode.
    std::vector<const TPDFName*> filters;
    if (TPDFObject* filter = dict->GetValue("Filter", false)) {
        if (auto* name = PDFCast<TPDFName>(filter)) {
            filters.push_back(name);
        } else if (auto* array = PDFCast<TPDFArray>(filter)) {
            for (int32_t i = 0; i < array->GetCount(); ++i) {
                auto* item = PDFCast<TPDFName>(array->GetItem(i));
                if (!item)
                    return ikNone;
                filters.push_back(item);
            }
        } else {
            return ikNone;
        }
    }
    // A stencil mask (ImageMask true) becomes a PNG file; only its absence or a plain false
    // settles the kind.
    if (TPDFObject* imageMask = dict->GetValue("ImageMask", false)) {
        auto* flag = PDFCast<TPDFBoolean>(imageMask);
        if (!flag || flag->GetValue())
            return ikNone;
    }
    bool samples = true;
    const TPDFName* codec = nullptr;
    for (const TPDFName* f : filters) {
        samples = samples && IsDataFilterName(f->GetValue());
        if (IsCodecName(f->GetValue()))
            codec = f;
    }
    // Plain samples kept encoded are delivered as a BMP file, and so is every failed decode.
    if (samples)
        return ikBMP;
    // JPEG 2000 data, and JBIG2 data that is not a stencil mask, only ever give a bitmap: what
    // their data, masks or colour spaces hold changes the picture, never the kind.
    if (codec && (codec->GetValue() == "JPXDecode" || codec->GetValue() == "JBIG2Decode"))
        return ikBMP;
    // Stored JPEG data is handed out as it is, unless something read before it can fail: a mask
    // (decoded with a decoder of its own), a colour space that reads streams, decode parameters.
    if (filters.size() != 1 || !IsDCTName(filters[0]->GetValue()))
        return ikNone;
    if (dict->GetValue("SMask", false) || dict->GetValue("Mask", false) || dict->GetValue("DecodeParms", false))
        return ikNone;
    if (TPDFObject* space = dict->GetValue("ColorSpace", false)) {
        const TPDFName* family = PDFCast<TPDFName>(space);
        if (auto* array = PDFCast<TPDFArray>(space))
            family = array->GetCount() > 0 ? PDFCast<TPDFName>(array->GetItem(0)) : nullptr;
        if (!family)
            return ikNone;
        const ByteString& f = family->GetValue();
        const bool plain = f == "DeviceGray" || f == "DeviceRGB" || f == "DeviceCMYK" || f == "CalRGB" || f == "CalGray";
        if (!plain && PDFCast<TPDFArray>(space))
            return ikNone;
    }
    return ikJPEG;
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

void TPDFImage::SetPendingDecode(TPDFStream* stream, bool keepEncoded, bool uncompressedPNG,
                                 TPDFImageKind knownKind, TPDFDecodeAhead* ahead)
{
    FPendingStream = stream;
    FSourceStream = stream;
    FPendingKeepEncoded = keepEncoded;
    FPendingUncompressedPNG = uncompressedPNG;
    FPendingKind = knownKind;
    // Only the decoded modes' pictures are made ahead.
    FAhead = keepEncoded ? nullptr : ahead;
    if (FAhead && stream)
        FAhead->Add(this, stream, uncompressedPNG);
}

void TPDFImage::Decode() const
{
    if (!FPendingStream)
        return;
    TPDFStream* stream = FPendingStream;
    FPendingStream = nullptr;
    Store(FAhead ? FAhead->Decode(this, stream, FPendingUncompressedPNG)
                 : DecodeImageStream(stream, FPendingKeepEncoded, FPendingUncompressedPNG));
}

void TPDFImage::ReleaseData()
{
    if (FPendingStream)
        return;
    ByteString().swap(FData);
    FLargeData = plat::TLargeBytes();
    // Asked for again, the bytes are decoded anew from the stream, on the calling thread (the
    // decode ahead has passed this entry); the kind is known already.
    if (FSourceStream) {
        FPendingStream = FSourceStream;
        FPendingKind = FKind;
        FAhead = nullptr;
    }
}

void TPDFImage::SetDecoded(TPDFDecodedImage decoded)
{
    FSourceStream = nullptr;
    Store(std::move(decoded));
}

void TPDFImage::Store(TPDFDecodedImage decoded) const
{
    FPendingStream = nullptr;
    FKind = decoded.Kind;
    FData = std::move(decoded.Data);
    FLargeData = std::move(decoded.LargeData);
    FColor = decoded.Color;
}

}  // namespace pdf
