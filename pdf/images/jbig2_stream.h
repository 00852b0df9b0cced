// The frame of the JBIG2 decoder: the byte and bit reader, segment headers, the flags fields,
// the segment base classes, page information and the stream decoder that reads the segments
// of a stream and composes its pages.
#pragma once

#include "platform/exceptions.h"
#include "platform/object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pdf {

using TJBIG2ByteArray = std::vector<uint8_t>;
using TJBIG2SmallintArray = std::vector<int16_t>;
using TJBIG2IntegerArray = std::vector<int32_t>;

// Damaged or hostile JBIG2 data: every check of a count, size, offset or referral raises it, and
// the engine-facing decoder turns it into a failed decode.
class EJBIG2Error : public plat::Exception {
public:
    using plat::Exception::Exception;
};

[[noreturn]] void JBIG2Fail(const char* message);

// Most symbols a dictionary or a text region may hold (inputs and new ones together).
constexpr int64_t MaxJBIG2Symbols = int64_t(1) << 20;

class TJBIG2Bitmap;
class TJBIG2BitmapFactory;
class TArithmeticDecoder;
class THuffmanDecoder;
class TMMRDecoder;
class TJBIG2StreamDecoder;
class TJBIG2Globals;
class TFilterSource;
class TCodecInput;

// Value of 4 or 2 bytes, most significant first.
uint32_t BigEndian32(const TJBIG2SmallintArray& bytes, size_t at = 0);
uint16_t BigEndian16(const TJBIG2SmallintArray& bytes, size_t at = 0);

// Reads bytes and bits (most significant first) from one byte array. Every read is bounded by
// the limit (the end of the current segment's data, or of the array): reading past it raises
// EJBIG2Error.
class TStreamReader : public plat::TObject {
public:
    TStreamReader(const uint8_t* data, size_t size);

    uint8_t ReadByte();
    // The bit at the bit position of the current byte; the byte position advances after bit 0.
    uint32_t ReadBit();
    // n (0..32) bits, most significant first.
    uint32_t ReadBits(int n);
    // When the bit position is not at a byte start, skips the rest of the byte.
    void AlignToByte();
    // Moves the byte position by a signed count, staying within 0..limit.
    void Skip(int64_t n);
    // Fills the array with the next bytes.
    void ReadBytes(TJBIG2SmallintArray& bytes);
    bool IsFinished() const { return FPos >= FSize; }

    uint32_t ReadUInt32();
    uint16_t ReadUInt16();
    int8_t ReadSignedByte() { return static_cast<int8_t>(ReadByte()); }

    size_t Position() const { return FPos; }
    void SetPosition(size_t pos);
    size_t Limit() const { return FLimit; }
    // Reads stop at limit (at most the data size).
    void SetLimit(size_t limit) { FLimit = limit < FSize ? limit : FSize; }
    // Reads other bytes from their start; the decoders reading through this reader follow.
    void Rebind(const uint8_t* data, size_t size);
    const uint8_t* Data() const { return FData; }
    size_t Size() const { return FSize; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
    size_t FLimit;
    int FBitPos = 7;
};

struct TSegmentHeader {
    uint32_t SegmentNumber = 0;
    uint8_t SegmentType = 0;
    bool PageAssociationFieldSize = false;
    uint32_t ReferredToSegmentCount = 0;
    TJBIG2ByteArray RetentionFlags;
    std::vector<uint32_t> ReferredToSegments;
    uint32_t PageAssociation = 0;
    uint32_t DataLength = 0;  // 0xFFFFFFFF: unknown
    bool LengthUnknown() const { return DataLength == 0xFFFFFFFFu; }
};

// A flags field: the raw value and its named fields.
class TFlags : public plat::TObject {
public:
    // Stores the raw value and records each named field with its value.
    virtual void SetFromInteger(uint32_t value) = 0;
    // The recorded value of a field; 0 for a name that is not recorded.
    int32_t GetValue(const char* name) const;
    uint32_t RawValue() const { return FRaw; }

protected:
    struct TField {
        const char* Name;
        int Shift;
        int Bits;
        bool Signed;
    };
    void Record(uint32_t value, const TField* fields, size_t count);

private:
    std::vector<std::pair<std::string, int32_t>> FList;
    uint32_t FRaw = 0;
};

#define QS_JBIG2_FLAGS(Name)                             \
    class Name : public TFlags {                         \
    public:                                              \
        void SetFromInteger(uint32_t value) override;    \
    };
QS_JBIG2_FLAGS(TPageInformationFlags)
QS_JBIG2_FLAGS(TRegionFlags)
QS_JBIG2_FLAGS(TGenericRegionFlags)
QS_JBIG2_FLAGS(TRefinementRegionFlags)
QS_JBIG2_FLAGS(TSymbolDictionaryFlags)
QS_JBIG2_FLAGS(TTextRegionFlags)
QS_JBIG2_FLAGS(TTextRegionHuffmanFlags)
QS_JBIG2_FLAGS(TPatternDictionaryFlags)
QS_JBIG2_FLAGS(THalftoneRegionFlags)
#undef QS_JBIG2_FLAGS

class TSegment : public plat::TObject {
public:
    explicit TSegment(TJBIG2StreamDecoder* decoder);
    // Reads the segment's data at the reader's position (bounded by its data length).
    virtual void ReadSegment() = 0;

    TSegmentHeader& Header() { return FHeader; }
    const TSegmentHeader& Header() const { return FHeader; }
    bool IsRead() const { return FRead; }
    void SetRead() { FRead = true; }

protected:
    // The referred-to segment at index i of the referral list; it must exist and be read.
    TSegment* ReferredSegment(size_t i) const;

    TJBIG2StreamDecoder* FDecoder;
    TSegmentHeader FHeader;
    TArithmeticDecoder* FArith;
    THuffmanDecoder* FHuffman;
    TMMRDecoder* FMMR;

private:
    bool FRead = false;
};

class TPageInformationSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadSegment() override;

    TJBIG2Bitmap* PageBitmap() const { return FPageBitmap; }
    const TPageInformationFlags& Flags() const { return FFlags; }
    bool HeightUnknown() const { return FPageHeight == -1; }
    int32_t PageWidth() const { return FPageWidth; }
    int32_t PageHeight() const { return FPageHeight; }
    // Extends a page of unknown height to at least newHeight rows of the default pixel value.
    void GrowTo(int64_t newHeight);
    // Ends a stripe at endRow (a page of unknown height).
    void EndStripe(uint32_t endRow);

private:
    int32_t FPageWidth = 0;
    int32_t FPageHeight = 0;
    int32_t FXResolution = 0;
    int32_t FYResolution = 0;
    TPageInformationFlags FFlags;
    uint16_t FPageStriping = 0;
    int64_t FLastStripeEnd = -1;
    TJBIG2Bitmap* FPageBitmap = nullptr;
};

class TEndOfStripeSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadSegment() override;
};

class TExtensionSegment : public TSegment {
public:
    using TSegment::TSegment;
    void ReadSegment() override;
};

class TRegionSegment : public TSegment {
public:
    using TSegment::TSegment;
    // Reads the region segment information field.
    void ReadSegment() override;

    int32_t RegionWidth() const { return FRegionWidth; }
    int32_t RegionHeight() const { return FRegionHeight; }

protected:
    // The page information of this segment's page; it must exist.
    TPageInformationSegment* Page() const;
    // An intermediate region, kept for a refinement, may be no larger than a page could show.
    void CheckIntermediateSize(bool immediate) const;
    // The rows of the region, from its first, that can show on its page: all of them for an
    // intermediate region or a page of unknown height; none for a region wholly beside, above or
    // below its page. Rows below the page need no decoding.
    int32_t RowsShown(bool immediate) const;
    // An immediate region is decoded across its whole width, arithmetic coding going through
    // every pixel; one of many times more pixels decoded (rows of its width) than its page shows
    // (shownRows of the columns on the page) is refused: it codes nothing but work.
    void CheckDecodedShown(bool immediate, int64_t rows, int64_t shownRows) const;
    // The part of an immediate region its page shows, in region coordinates: columns x0..x1-1,
    // rows y0..y1-1 (empty when x1 <= x0 or y1 <= y0). The whole region when it is intermediate.
    struct TShown {
        int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        bool Empty() const { return X1 <= X0 || Y1 <= Y0; }
    };
    TShown ShownPart(bool immediate) const;
    // Immediate regions: composes the result into the page (growing a page of unknown height
    // first when growPage). Intermediate regions: keeps it for refinement. A result holding only
    // part of the region has its top-left corner at (offsetX, offsetY) of the region.
    void Finish(TJBIG2Bitmap* result, bool immediate, bool growPage, int64_t offsetX = 0, int64_t offsetY = 0);

    int32_t FRegionWidth = 0;
    int32_t FRegionHeight = 0;
    int32_t FRegionX = 0;
    int32_t FRegionY = 0;
    TRegionFlags FRegionFlags;
};

class TJBIG2StreamDecoder : public plat::TObject {
public:
    TJBIG2StreamDecoder();
    ~TJBIG2StreamDecoder() override;

    // Segments that come before those of the data (an embedded stream's JBIG2Globals), read
    // once and shared; nil for none.
    void SetGlobals(std::shared_ptr<const TJBIG2Globals> globals);
    void Decode(const TJBIG2ByteArray& data);
    // Decode of the bytes input makes, made only as far as the segments go: each header, then
    // the data its length declares (a generic region of unknown length: until its end is found),
    // reading ending at an end-of-file segment, at the end of the data or at the first error.
    // Data in the file format (whose headers may all come first) are made whole first.
    void Decode(TCodecInput& input);
    // Reads the segments of a globals stream from source, pulling each header and then the data
    // its length declares, and no further: reading ends with the data or at an end-of-file
    // segment, or once the segments passed over hold more than kMaxSkippedGlobalBytes.
    // Dictionaries and tables are decoded; the segments of page 1 are kept as they are, for each
    // image to read with its own page; the rest are passed over. Raises EJBIG2Error for damaged
    // data.
    void ReadGlobals(TFilterSource& source);
    // Most bytes of data globals pass over before their reading ends: far more than the
    // extensions and comments written beside dictionaries, and quick to decompress.
    static constexpr uint64_t kMaxSkippedGlobalBytes = uint64_t(16) << 20;

    // The number of pages: the announced count of a complete file, 1 for embedded data, the
    // number of page information segments when a file does not announce it.
    int32_t GetPageCount() const;
    // The segment of that number: one of the globals first, then one of the data.
    TSegment* FindSegment(uint32_t number) const;
    TPageInformationSegment* FindPageInformation(uint32_t page) const;
    void AddIntermediateBitmap(TJBIG2Bitmap* bitmap);
    TJBIG2Bitmap* FindIntermediateBitmap(uint32_t number) const;
    TJBIG2Bitmap* GetFirstPageBitmap() const;
    // Pages of fixed height and more than minPixels pixels are made in a BMP file with head
    // bytes in front (TJBIG2BitmapFactory::CreateFilePage); minPixels below 0: none (the default).
    void SetFilePages(int64_t minPixels, size_t head)
    {
        FFilePagePixels = minPixels;
        FFilePageHead = head;
    }
    // Makes the bitmap of a page of that size, as SetFilePages says.
    TJBIG2Bitmap* CreatePageBitmap(int64_t width, int64_t height, bool heightKnown);

    TStreamReader& Reader() { return *FReader; }
    // Makes a further piece of the data, moving the reader onto it at the same position and
    // limit; false at the end of the data. For a segment that finds its own end, before any
    // decoder starts on its bytes.
    bool MakeMoreData();
    TArithmeticDecoder* Arith() const { return FArith; }
    THuffmanDecoder* Huffman() const { return FHuffman; }
    TMMRDecoder* MMR() const { return FMMR; }
    TJBIG2BitmapFactory& Factory() { return *FFactory; }
    const TJBIG2BitmapFactory& Factory() const { return *FFactory; }
    size_t SegmentCount() const { return FSegments.size(); }
    // Globals: the segments of page 1 they hold, as they were read.
    const TJBIG2ByteArray& PageSegmentBytes() const { return FPageSegmentBytes; }

    // Forwarders to the reader for the segment classes.
    uint8_t ReadByte() { return FReader->ReadByte(); }
    uint32_t ReadBits(int n) { return FReader->ReadBits(n); }
    uint32_t ReadUInt32() { return FReader->ReadUInt32(); }
    uint16_t ReadUInt16() { return FReader->ReadUInt16(); }
    int8_t ReadSignedByte() { return FReader->ReadSignedByte(); }
    void ReadBytes(TJBIG2SmallintArray& bytes) { FReader->ReadBytes(bytes); }
    void Skip(int64_t n) { FReader->Skip(n); }
    void AlignToByte() { FReader->AlignToByte(); }

private:
    void ResetState();
    void NewDecoders();
    // Reads the data's segments from the reader; input (nil: none) makes more of them as they
    // are read, only then. The data are held as long as the reader reads them.
    void DecodeBytes(const uint8_t* data, size_t size, TCodecInput* input);
    void ReadSegments(bool randomAccess);
    // Makes the data up to byte n (as far as they go) and moves the reader onto them, at the
    // same position; true when n are there. Only between segments: a decoder started within a
    // segment keeps reading the bytes it started on.
    bool MakeData(size_t n);
    TSegmentHeader ReadSegmentHeader();
    // The header of the segment at pos: the shortest has 11 bytes, a longer one is made in larger
    // steps. make(n) makes the data up to byte n where they go, the reader bound to them, and
    // says whether a header they do not hold could be held by more.
    TSegmentHeader PullSegmentHeader(size_t pos, const std::function<bool(size_t)>& make);
    std::unique_ptr<TSegment> CreateSegment(const TSegmentHeader& header);
    void ReadSegmentData(TSegment* segment, const TSegmentHeader& header, size_t dataStart);
    // Whether a segment's data is decoded: only page 1 is shown, so its first page information
    // and the regions on it are; other pages and their regions are passed over.
    bool Wanted(const TSegmentHeader& header) const;
    // Adds a segment to the list, counting what it keeps.
    void Keep(std::unique_ptr<TSegment> segment);
    static constexpr int64_t kSegmentBytes = 256;

    std::unique_ptr<TStreamReader> FReader;
    // What makes more of the data as the segments are read; nil when they are held whole.
    TCodecInput* FInput = nullptr;
    std::shared_ptr<const TJBIG2Globals> FGlobals;
    std::vector<std::unique_ptr<TSegment>> FSegments;
    std::vector<TJBIG2Bitmap*> FIntermediateBitmaps;
    std::unique_ptr<TJBIG2BitmapFactory> FFactory;
    // Every decoder set made during the decode (the globals get their own); the current set.
    std::vector<std::unique_ptr<plat::TObject>> FDecoderObjects;
    TArithmeticDecoder* FArith = nullptr;
    THuffmanDecoder* FHuffman = nullptr;
    TMMRDecoder* FMMR = nullptr;
    int32_t FPageCount = -1;
    bool FPagesKnown = false;
    bool FRandomAccess = false;
    bool FReadingGlobals = false;
    TJBIG2ByteArray FPageSegmentBytes;
    int64_t FFilePagePixels = -1;
    size_t FFilePageHead = 0;
};

// The segments of a JBIG2Globals stream, decoded once and then read, never changed, by every
// image that names the stream, on any thread.
class TJBIG2Globals {
public:
    // Decodes the segments source holds (see TJBIG2StreamDecoder::ReadGlobals); raises
    // EJBIG2Error for damaged data.
    explicit TJBIG2Globals(TFilterSource& source);
    ~TJBIG2Globals();
    TJBIG2Globals(const TJBIG2Globals&) = delete;
    TJBIG2Globals& operator=(const TJBIG2Globals&) = delete;

    TSegment* FindSegment(uint32_t number) const;
    bool Empty() const;
    // What decoding them took: an image decoded with them starts its budgets from these.
    int64_t BytesUsed() const;
    int64_t WorkUsed() const;
    // Their segments of page 1 (page information, regions), which each image reads anew.
    const TJBIG2ByteArray& PageSegments() const;

private:
    std::unique_ptr<TJBIG2StreamDecoder> FDecoder;
};

}  // namespace pdf
