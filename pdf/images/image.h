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

class TPDFDecodeAhead;
class TPDFDictionary;
class TPDFIndRef;
class TPDFStream;
class TPDFStructure;

// What the image decoder makes of one image stream, as an entry stores it: output kinds 1, 3
// and 4 keep the decoder's encoded bytes, anything else (a failed decode too) is a BMP file of
// the decoded bitmap, possibly empty.
struct TPDFDecodedImage {
    TPDFImageKind Kind = ikNone;
    ByteString Data;
    plat::TLargeBytes LargeData;  // instead of Data when not empty (a large file)
    uint32_t Color = 0;           // the decoder's centre pixel
    int32_t Width = 0;            // the dictionary's size, as the decoder read it
    int32_t Height = 0;
};

// Decodes the stream with a decoder of its own (KeepEncoded and UncompressedPNG as given). Errors
// of the decoder end the decode only: the result is then the BMP of whatever bitmap it had.
TPDFDecodedImage DecodeImageStream(TPDFStream* stream, bool keepEncoded, bool uncompressedPNG = false);

// The kind DecodeImageStream with keepEncoded gives the stream, when its dictionary alone settles
// it whatever the data holds: BMP for plain samples (no filter but the decoding ones, not a
// stencil mask: a failure gives a BMP too) and for JPEG 2000 or JBIG2 data that is not a stencil
// mask, JPEG for data that is only DCT-encoded and needs nothing else read first (no masks, no
// colour-space streams, no decode parameters). ikNone when only the decode can tell.
TPDFImageKind KeptImageKind(const TPDFStream* stream);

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

    // Kind, bytes and colour from a decode of the stream, made the first time one of them is
    // asked for (the stream belongs to the owner arena and must live as long as the entry). A
    // caller that takes some images' stored data from elsewhere never waits for their decode.
    // The decode runs with the decoder's KeepEncoded and UncompressedPNG as given. A known kind
    // (what the decode will give, not ikNone) is reported without running it. With ahead (the
    // document's, not owned), a decoded-mode decode may already have run on a worker.
    void SetPendingDecode(TPDFStream* stream, bool keepEncoded = false, bool uncompressedPNG = false,
                          TPDFImageKind knownKind = ikNone, TPDFDecodeAhead* ahead = nullptr);
    bool DecodePending() const { return FPendingStream != nullptr; }
    // Runs a pending decode now; nothing when none is pending.
    void Decode() const;
    // Takes the decoder's result as kind, bytes and colour (the size is SetObject's).
    void SetDecoded(TPDFDecodedImage decoded);

    // The bytes, whichever way they are held.
    std::string_view Data() const
    {
        Decode();
        return FLargeData.Empty() ? std::string_view(FData) : FLargeData.View();
    }
    // The setters first run a pending decode, which would otherwise overwrite what they set.
    void SetData(ByteString data)
    {
        Decode();
        FSourceStream = nullptr;
        FData = std::move(data);
        FLargeData = plat::TLargeBytes();
    }
    // A decoded picture's file, taken over as it is.
    void SetData(plat::TLargeBytes data)
    {
        Decode();
        FSourceStream = nullptr;
        FLargeData = std::move(data);
        FData.clear();
    }
    // Frees the bytes once a caller has taken them elsewhere; kind and size stay. An entry whose
    // bytes come from its stream's decode makes them again when next asked for; one given bytes,
    // kind or colour by a setter has none afterwards. A decode still pending is left pending
    // (nothing is held yet).
    void ReleaseData();
    TPDFImageKind Kind() const
    {
        if (FPendingStream && FPendingKind != ikNone)
            return FPendingKind;
        Decode();
        return FKind;
    }
    void SetKind(TPDFImageKind kind)
    {
        Decode();
        FSourceStream = nullptr;
        FKind = kind;
    }
    uint32_t Color() const
    {
        Decode();
        return FColor;
    }
    void SetColor(uint32_t color)
    {
        Decode();
        FSourceStream = nullptr;
        FColor = color;
    }
    const ByteString& Name() const { return FName; }
    TPDFStructure* Owner() const { return FOwner; }
    TPDFIndRef* Object() const { return FObject; }
    TPDFDictionary* Dictionary() const { return FDictionary; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Where the entry stands in its document's list of found images; -1 in none.
    int32_t ListIndex() const { return FListIndex; }
    void SetListIndex(int32_t index) { FListIndex = index; }

private:
    void Store(TPDFDecodedImage decoded) const;

    // The decoded fields are filled on first use, from const readers too.
    mutable ByteString FData;
    mutable plat::TLargeBytes FLargeData;  // instead of FData when not empty
    TPDFStructure* FOwner;
    ByteString FName;
    TPDFIndRef* FObject = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPDFDictionary* FDictionary = nullptr;
    int32_t FListIndex = -1;
    mutable TPDFImageKind FKind = ikNone;
    mutable uint32_t FColor = 0xFFFFFF;
    mutable TPDFStream* FPendingStream = nullptr;  // the decode still to run, in the owner arena
    TPDFStream* FSourceStream = nullptr;           // what a pending decode reads, kept for a release
    bool FPendingKeepEncoded = false;
    bool FPendingUncompressedPNG = false;
    TPDFImageKind FPendingKind = ikNone;  // the pending decode's kind when known beforehand
    TPDFDecodeAhead* FAhead = nullptr;    // where a pending decode is taken from
};

}  // namespace pdf
