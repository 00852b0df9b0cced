/*
 * Drives JBIG2 decoding: a byte and bit reader over the data, flag-field parsing, the basics of
 * page and region segments, and TJBIG2StreamDecoder, which reads segment headers, makes one object
 * per known segment type and runs its ReadSegment with the reader limited to that segment's data.
 * Data come whole, from a TCodecInput that grows on demand (MakeData and MakeMoreData rebind the
 * reader to the larger buffer), or, for globals, pulled piece by piece from a filter source.
 * Page-bound segments are decoded for page 1 only; its first page information makes the bitmap
 * that immediate regions draw on, while intermediate results are kept for refinement. Globals are
 * read once by a decoder of their own and consulted by segment number.
 */
#include "pdf/images/jbig2_stream.h"

#include "pdf/core/filter_source.h"
#include "pdf/images/jbig2_arith.h"
#include "pdf/images/jbig2_bitmap.h"
#include "pdf/images/jbig2_halftone.h"
#include "pdf/images/jbig2_huffman.h"
#include "pdf/images/jbig2_refinement.h"
#include "pdf/images/jbig2_symbol.h"

#include <algorithm>
#include <cstring>

namespace pdf {

void JBIG2Fail(const char* message)
{
    // Every failure throws EJBIG2Error; PullSegmentHeader catches it to retry with more data.
    throw EJBIG2Error(message);
}

uint32_t BigEndian32(const TJBIG2SmallintArray& bytes, size_t at)
{
    // Only the low 8 bits of each element are used.
    return (uint32_t(bytes[at] & 0xFF) << 24) | (uint32_t(bytes[at + 1] & 0xFF) << 16) |
           (uint32_t(bytes[at + 2] & 0xFF) << 8) | uint32_t(bytes[at + 3] & 0xFF);
}

uint16_t BigEndian16(const TJBIG2SmallintArray& bytes, size_t at)
{
    return static_cast<uint16_t>(((bytes[at] & 0xFF) << 8) | (bytes[at + 1] & 0xFF));
}

// ---- Reader ------------------------------------------------------------------------------------

TStreamReader::TStreamReader(const uint8_t* data, size_t size) : FData(data), FSize(size), FLimit(size) {}

uint8_t TStreamReader::ReadByte()
{
    // Takes the whole byte at FPos, including one whose bits were partly read, and resets the bit
    // position so the next ReadBit starts at the following byte's top bit.
    if (FPos >= FLimit) JBIG2Fail("JBIG2 data ends early");
    FBitPos = 7;
    return FData[FPos++];
}

uint32_t TStreamReader::ReadBit()
{
    if (FPos >= FLimit) JBIG2Fail("JBIG2 data ends early");
    // Bits come most significant first; FBitPos counts from 7 down to 0. Example: 0xA0 gives 1, 0,
    // 1, 0, 0, 0, 0, 0.
    uint32_t bit = (FData[FPos] >> FBitPos) & 1u;
    if (FBitPos == 0) {
        FBitPos = 7;
        ++FPos;
    } else {
        --FBitPos;
    }
    return bit;
}

uint32_t TStreamReader::ReadBits(int n)
{
    uint32_t v = 0;
    // Most significant bit first; n up to 32 fits the result.
    for (int i = 0; i < n; ++i) v = (v << 1) | ReadBit();
    return v;
}

void TStreamReader::AlignToByte()
{
    // A partly read byte is passed over whole; on a boundary nothing moves.
    if (FBitPos != 7) {
        FBitPos = 7;
        ++FPos;
    }
}

void TStreamReader::Skip(int64_t n)
{
    // n may be negative (ReadSegmentHeader steps back one byte); the target must lie within the
    // limit.
    int64_t target = static_cast<int64_t>(FPos) + n;
    if (target < 0 || target > static_cast<int64_t>(FLimit)) JBIG2Fail("JBIG2 data ends early");
    FPos = static_cast<size_t>(target);
    FBitPos = 7;
}

void TStreamReader::Rebind(const uint8_t* data, size_t size)
{
    // The limit resets to the whole buffer and the position to 0; callers restore their position
    // with SetPosition.
    FData = data;
    FSize = size;
    FLimit = size;
    FPos = 0;
    FBitPos = 7;
}

void TStreamReader::SetPosition(size_t pos)
{
    // Checked against the whole size, not the current limit.
    if (pos > FSize) JBIG2Fail("JBIG2 data ends early");
    FPos = pos;
    FBitPos = 7;
}

void TStreamReader::ReadBytes(TJBIG2SmallintArray& bytes)
{
    for (auto& b : bytes) b = ReadByte();
}

uint32_t TStreamReader::ReadUInt32()
{
    // Big-endian, and all four bytes must lie under the limit.
    if (FLimit - FPos < 4 || FPos > FLimit) JBIG2Fail("JBIG2 data ends early");
    const uint8_t* p = FData + FPos;
    FPos += 4;
    FBitPos = 7;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t TStreamReader::ReadUInt16()
{
    uint16_t hi = ReadByte();
    return static_cast<uint16_t>((hi << 8) | ReadByte());
}

// ---- Flags -------------------------------------------------------------------------------------

int32_t TFlags::GetValue(const char* name) const
{
    for (const auto& f : FList) {
        // A name not present reads as 0.
        if (f.first == name) return f.second;
    }
    return 0;
}

void TFlags::Record(uint32_t value, const TField* fields, size_t count)
{
    FRaw = value;
    FList.clear();
    for (size_t i = 0; i < count; ++i) {
        const TField& f = fields[i];
        // Each field is Bits wide at Shift; a signed field is sign-extended from its top bit.
        // Example: a 3-bit field holding 6 reads as 6 - 8 = -2.
        uint32_t v = (value >> f.Shift) & ((1u << f.Bits) - 1);
        int32_t sv = static_cast<int32_t>(v);
        if (f.Signed && (v & (1u << (f.Bits - 1)))) sv -= int32_t(1) << f.Bits;
        FList.emplace_back(f.Name, sv);
    }
}

void TPageInformationFlags::SetFromInteger(uint32_t value)
{
    // The default pixel value is bit 2, the combination operator bits 3-4.
    static const TField fields[] = {{"DEFAULT_PIXEL_VALUE", 2, 1, false},
                                    {"DEFAULT_COMBINATION_OPERATOR", 3, 2, false}};
    Record(value, fields, std::size(fields));
}

void TRegionFlags::SetFromInteger(uint32_t value)
{
    // The external combination operator is the low three bits of the region flags.
    static const TField fields[] = {{"EXTERNAL_COMBINATION_OPERATOR", 0, 3, false}};
    Record(value, fields, std::size(fields));
}

// ---- Segments ----------------------------------------------------------------------------------

TSegment::TSegment(TJBIG2StreamDecoder* decoder)
    : FDecoder(decoder), FArith(decoder->Arith()), FHuffman(decoder->Huffman()), FMMR(decoder->MMR())
{
}

TSegment* TSegment::ReferredSegment(size_t i) const
{
    // Globals are searched first; a segment whose data is not yet read counts as missing.
    TSegment* s = FDecoder->FindSegment(FHeader.ReferredToSegments[i]);
    if (!s || !s->IsRead()) JBIG2Fail("JBIG2 referred-to segment missing");
    return s;
}

void TPageInformationSegment::ReadSegment()
{
    // Width, height, two resolutions, flags and striping, in that order.
    uint32_t width = FDecoder->ReadUInt32();
    uint32_t height = FDecoder->ReadUInt32();
    FXResolution = static_cast<int32_t>(FDecoder->ReadUInt32());
    FYResolution = static_cast<int32_t>(FDecoder->ReadUInt32());
    FFlags.SetFromInteger(FDecoder->ReadByte());
    FPageStriping = FDecoder->ReadUInt16();
    if (width > 0x7FFFFFFFu) JBIG2Fail("JBIG2 page too large");
    if (height != 0xFFFFFFFFu && height > 0x7FFFFFFFu) JBIG2Fail("JBIG2 page too large");
    FPageWidth = static_cast<int32_t>(width);
    // A height of 0xFFFFFFFF means unknown and is stored as -1.
    FPageHeight = height == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(height);
    // An unknown height starts with the maximum stripe size: striping 0x8100 gives 256 rows.
    int64_t rows = FPageHeight == -1 ? (FPageStriping & 0x7FFF) : FPageHeight;
    FDecoder->Factory().NotePage(FPageWidth, FPageHeight);
    // Unknown heights pass heightKnown false, so such pages never become file-backed bitmaps.
    FPageBitmap = FDecoder->CreatePageBitmap(FPageWidth, rows, FPageHeight != -1);
    // A new bitmap is all 0.
    if (FFlags.GetValue("DEFAULT_PIXEL_VALUE")) FPageBitmap->Fill(1);
}

void TPageInformationSegment::EndStripe(uint32_t endRow)
{
    // A stripe is at most the maximum stripe size high: an end row may lie no further than
    // that below the last stripe's end or the last row its regions reached, so that the page
    // grows with what its data place on it, not with the rows an end row points to.
    const int64_t maxStripe = FPageStriping & 0x7FFF;
    // Example: striping 256 and a 256-row bitmap, with earlier stripe ends below row 255, give
    // reached 255, so end rows up to 511 are accepted.
    const int64_t reached = std::max<int64_t>(FLastStripeEnd, int64_t(FPageBitmap->Height()) - 1);
    if (int64_t(endRow) > reached + maxStripe) JBIG2Fail("JBIG2 stripe higher than its page allows");
    FLastStripeEnd = std::max<int64_t>(FLastStripeEnd, endRow);
    // The page grows to include the end row itself.
    GrowTo(int64_t(endRow) + 1);
}

void TPageInformationSegment::GrowTo(int64_t newHeight)
{
    // Only pages of unknown height grow, and only downward; new rows take the default pixel value.
    if (!HeightUnknown() || newHeight <= FPageBitmap->Height()) return;
    if (newHeight > 0x7FFFFFFF) JBIG2Fail("JBIG2 page too large");
    FPageBitmap->ExpandHeight(static_cast<int32_t>(newHeight),
                              static_cast<uint8_t>(FFlags.GetValue("DEFAULT_PIXEL_VALUE")));
}

void TEndOfStripeSegment::ReadSegment()
{
    // The end row of the stripe: a page of unknown height reaches at least down to it.
    if (FHeader.DataLength >= 4) {
        uint32_t endRow = FDecoder->ReadUInt32();
        TPageInformationSegment* page = FDecoder->FindPageInformation(FHeader.PageAssociation);
        if (page && page->HeightUnknown()) page->EndStripe(endRow);
    }
}

void TExtensionSegment::ReadSegment()
{
    // Nothing of an extension is used; the data is passed over by its length.
}

void TRegionSegment::ReadSegment()
{
    uint32_t w = FDecoder->ReadUInt32();
    uint32_t h = FDecoder->ReadUInt32();
    // x and y are signed; width and height above the int32 range are refused below.
    FRegionX = static_cast<int32_t>(FDecoder->ReadUInt32());
    FRegionY = static_cast<int32_t>(FDecoder->ReadUInt32());
    FRegionFlags.SetFromInteger(FDecoder->ReadByte());
    if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) JBIG2Fail("JBIG2 region too large");
    FRegionWidth = static_cast<int32_t>(w);
    FRegionHeight = static_cast<int32_t>(h);
}

TPageInformationSegment* TRegionSegment::Page() const
{
    TPageInformationSegment* page = FDecoder->FindPageInformation(FHeader.PageAssociation);
    // A page information segment that has been read is required; regions never create one.
    if (!page) JBIG2Fail("JBIG2 region without page information");
    return page;
}

void TRegionSegment::CheckIntermediateSize(bool immediate) const
{
    // Intermediate regions are sized against the factory's limit; immediate ones are clipped to
    // the page instead.
    if (!immediate) FDecoder->Factory().CheckSymbolSize(FRegionWidth, FRegionHeight, "JBIG2 region larger than any page");
}

TRegionSegment::TShown TRegionSegment::ShownPart(bool immediate) const
{
    TShown shown;
    // An intermediate region is shown whole.
    if (!immediate) {
        shown.X1 = FRegionWidth;
        shown.Y1 = FRegionHeight;
        return shown;
    }
    // Rows below a page of unknown height as it now is are dropped too.
    const TJBIG2Bitmap* page = Page()->PageBitmap();
    const int64_t x = FRegionX, y = FRegionY;
    // The part inside the page bitmap, in region coordinates. Example: x -5, width 20, page width
    // 10 give columns 5..14. An empty part becomes the default TShown.
    shown.X0 = std::max<int64_t>(0, -x);
    shown.Y0 = std::max<int64_t>(0, -y);
    shown.X1 = std::min<int64_t>(FRegionWidth, page->Width() - x);
    shown.Y1 = std::min<int64_t>(FRegionHeight, page->Height() - y);
    if (shown.Empty()) shown = TShown();
    return shown;
}

void TRegionSegment::CheckDecodedShown(bool immediate, int64_t rows, int64_t shownRows) const
{
    // Refuses a region whose decoded pixels far exceed what lands on the page.
    if (!immediate || rows <= 0) return;
    const TPageInformationSegment* page = Page();
    const int64_t x = FRegionX;
    // Columns of the region inside the declared page width.
    const int64_t shownWidth =
        std::max<int64_t>(0, std::min<int64_t>(FRegionWidth, int64_t(page->PageWidth()) - x) - std::max<int64_t>(0, -x));
    const int64_t decoded = int64_t(FRegionWidth) * rows;
    const int64_t shown = shownWidth * shownRows;
    constexpr int64_t kSlack = int64_t(1) << 20;
    // 2^20 pixels are free; beyond them at least a sixteenth must show. Example: width 10000 and
    // 1000 rows decode 10^7, needing more than 559464 shown, so 100 shown columns over 1000 rows
    // fail.
    if (decoded > kSlack && (decoded - kSlack) / 16 > shown) JBIG2Fail("JBIG2 region far larger than its page shows");
}

int32_t TRegionSegment::RowsShown(bool immediate) const
{
    if (!immediate) return FRegionHeight;
    const TPageInformationSegment* page = Page();
    // Intermediate regions and pages of unknown height keep every row.
    if (page->HeightUnknown()) return FRegionHeight;
    const int64_t x = FRegionX, y = FRegionY, w = FRegionWidth, h = FRegionHeight;
    if (x >= page->PageWidth() || x + w <= 0 || y >= page->PageHeight() || y + h <= 0) return 0;
    // Example: y 90, height 20, page height 100 give 10 rows.
    return static_cast<int32_t>(std::min<int64_t>(h, int64_t(page->PageHeight()) - y));
}

void TRegionSegment::Finish(TJBIG2Bitmap* result, bool immediate, bool growPage, int64_t offsetX, int64_t offsetY)
{
    // An intermediate result is numbered by its segment and kept for later referral instead of
    // drawn.
    if (!immediate) {
        result->SetBitmapNumber(static_cast<int32_t>(FHeader.SegmentNumber));
        FDecoder->AddIntermediateBitmap(result);
        return;
    }
    TPageInformationSegment* page = Page();
    if (growPage) page->GrowTo(int64_t(FRegionY) + FRegionHeight);
    TJBIG2Bitmap* pageBitmap = page->PageBitmap();
    // Work proportional to the packed size of the result.
    FDecoder->Factory().ChargeWork(static_cast<int64_t>(result->Stride()) * result->Height() / 4 + 1);
    // Drawn at the region position plus any offset, with the operator from the region flags.
    pageBitmap->Combine(*result, FRegionX + offsetX, FRegionFlags.GetValue("EXTERNAL_COMBINATION_OPERATOR"),
                        FRegionY + offsetY);
}

// ---- Stream decoder ----------------------------------------------------------------------------

TJBIG2StreamDecoder::TJBIG2StreamDecoder() = default;
TJBIG2StreamDecoder::~TJBIG2StreamDecoder() = default;

void TJBIG2StreamDecoder::SetGlobals(std::shared_ptr<const TJBIG2Globals> globals)
{
    FGlobals = std::move(globals);
}

int32_t TJBIG2StreamDecoder::GetPageCount() const
{
    // Without a count from the file header, the kept page information segments are counted.
    if (FPagesKnown) return FPageCount;
    int32_t n = 0;
    for (const auto& s : FSegments) {
        if (s->Header().SegmentType == 48) ++n;
    }
    return n;
}

TSegment* TJBIG2StreamDecoder::FindSegment(uint32_t number) const
{
    // A global segment shadows one of this data with the same number.
    if (FGlobals) {
        if (TSegment* s = FGlobals->FindSegment(number)) return s;
    }
    for (const auto& s : FSegments) {
        if (s->Header().SegmentNumber == number) return s.get();
    }
    return nullptr;
}

TPageInformationSegment* TJBIG2StreamDecoder::FindPageInformation(uint32_t page) const
{
    for (const auto& s : FSegments) {
        // Only a segment that has been read counts.
        if (s->Header().SegmentType == 48 && s->Header().PageAssociation == page && s->IsRead()) {
            return static_cast<TPageInformationSegment*>(s.get());
        }
    }
    return nullptr;
}

void TJBIG2StreamDecoder::AddIntermediateBitmap(TJBIG2Bitmap* bitmap)
{
    FIntermediateBitmaps.push_back(bitmap);
}

TJBIG2Bitmap* TJBIG2StreamDecoder::FindIntermediateBitmap(uint32_t number) const
{
    for (TJBIG2Bitmap* b : FIntermediateBitmaps) {
        if (static_cast<uint32_t>(b->BitmapNumber()) == number) return b;
    }
    // Fails rather than return null.
    JBIG2Fail("JBIG2 referred-to region missing");
}

TJBIG2Bitmap* TJBIG2StreamDecoder::GetFirstPageBitmap() const
{
    // Only page 1 is decoded.
    TPageInformationSegment* page = FindPageInformation(1);
    return page ? page->PageBitmap() : nullptr;
}

TJBIG2Bitmap* TJBIG2StreamDecoder::CreatePageBitmap(int64_t width, int64_t height, bool heightKnown)
{
    // A negative FFilePagePixels disables file-backed pages.
    if (heightKnown && FFilePagePixels >= 0 && width * height > FFilePagePixels)
        return FFactory->CreateFilePage(width, height, FFilePageHead);
    return FFactory->Create(width, height);
}

void TJBIG2StreamDecoder::ResetState()
{
    FSegments.clear();
    FIntermediateBitmaps.clear();
    FPageCount = -1;
    FPagesKnown = false;
    FRandomAccess = false;
}

void TJBIG2StreamDecoder::NewDecoders()
{
    // Segments copy the decoder pointers when they are made, so the older decoder objects stay in
    // FDecoderObjects for as long as those segments live.
    auto arith = std::make_unique<TArithmeticDecoder>(FReader.get());
    auto huffman = std::make_unique<THuffmanDecoder>(FReader.get());
    auto mmr = std::make_unique<TMMRDecoder>(FReader.get());
    FArith = arith.get();
    FHuffman = huffman.get();
    FMMR = mmr.get();
    FDecoderObjects.push_back(std::move(arith));
    FDecoderObjects.push_back(std::move(huffman));
    FDecoderObjects.push_back(std::move(mmr));
    // The factory is made once and later pointed at the new decoders.
    if (FFactory) FFactory->SetDecoders(FArith, FHuffman, FMMR);
    else FFactory = std::make_unique<TJBIG2BitmapFactory>(FArith, FHuffman, FMMR);
}

namespace {

const uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

bool IsFile(const uint8_t* data, size_t size)
{
    return size >= sizeof kFileId && std::memcmp(data, kFileId, sizeof kFileId) == 0;
}

}  // namespace

void TJBIG2StreamDecoder::Decode(const TJBIG2ByteArray& data)
{
    DecodeBytes(data.data(), data.size(), nullptr);
}

void TJBIG2StreamDecoder::Decode(TCodecInput& input)
{
    // Enough bytes to tell the file form; that form is then pulled whole, while embedded data are
    // pulled on demand and the input passed only when incomplete.
    input.Ensure(sizeof kFileId);
    if (IsFile(input.Bytes(), input.Size())) input.Ensure(SIZE_MAX);
    DecodeBytes(input.Bytes(), input.Size(), input.Complete() ? nullptr : &input);
}

void TJBIG2StreamDecoder::DecodeBytes(const uint8_t* data, size_t size, TCodecInput* input)
{
    FReader = std::make_unique<TStreamReader>(data, size);
    ResetState();
    NewDecoders();
    bool randomAccess = false;
    if (IsFile(data, size)) {
        FReader->Skip(8);
        uint8_t flags = FReader->ReadByte();
        // Flag bit 0 clear means random-access organization; bit 1 clear means a page count
        // follows.
        randomAccess = (flags & 1) == 0;
        FRandomAccess = randomAccess;
        if ((flags & 2) == 0) {
            uint32_t pages = FReader->ReadUInt32();
            // Counts above the int32 range are clamped.
            FPageCount = pages > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(pages);
            FPagesKnown = true;
        }
    } else {
        // Embedded data hold one page.
        FPageCount = 1;
        FPagesKnown = true;
        if (FGlobals) {
            // The globals were read once, with decoders of their own; what they took counts
            // against this decode's budgets as if it had read them itself. Their segments of
            // page 1 are read here, before the data's own, with decoders of their own too.
            FFactory->AllocateBytes(FGlobals->BytesUsed());
            FFactory->ChargeWork(FGlobals->WorkUsed());
            const TJBIG2ByteArray& page = FGlobals->PageSegments();
            if (!page.empty()) {
                FReader = std::make_unique<TStreamReader>(page.data(), page.size());
                NewDecoders();
                ReadSegments(false);
                FReader = std::make_unique<TStreamReader>(data, size);
                NewDecoders();
            }
        }
    }
    FInput = input;
    // TUnset clears FInput however DecodeBytes is left, including by an exception, so no pointer
    // to the input outlives the call.
    struct TUnset {
        TCodecInput*& Input;
        ~TUnset() { Input = nullptr; }
    } unset{FInput};
    ReadSegments(randomAccess);
}

void TJBIG2StreamDecoder::ReadSegments(bool randomAccess)
{
    if (!randomAccess) {
        // Data held whole hold no more of a header than they do.
        const auto make = [&](size_t n) { return MakeData(n) && FInput && !FInput->Complete(); };
        // Runs while at least one more byte can be had.
        while (MakeData(FReader->Position() + 1)) {
            FFactory->ChargeWork(1);
            TSegmentHeader header = PullSegmentHeader(FReader->Position(), make);
            if (header.SegmentType == 51) break;  // end of file
            // Unwanted segments still have their headers read, and their data are passed over.
            std::unique_ptr<TSegment> segment = Wanted(header) ? CreateSegment(header) : nullptr;
            TSegment* s = segment.get();
            if (s) Keep(std::move(segment));
            // A generic region of unknown length makes the data as it looks for its end, after
            // its fixed fields: region information, flags and at most 4 adaptive pixels.
            const size_t dataStart = FReader->Position();
            MakeData(dataStart + (header.LengthUnknown() ? 17 + 1 + 8 : header.DataLength));
            ReadSegmentData(s, header, dataStart);
        }
        return;
    }
    // Random access: all headers first (up to the end-of-file segment), then the data of each
    // segment in the same order.
    std::vector<std::pair<TSegmentHeader, TSegment*>> headers;
    // Reads headers until the data end or an end-of-file segment appears.
    while (!FReader->IsFinished()) {
        FFactory->ChargeWork(1);
        TSegmentHeader header = ReadSegmentHeader();
        if (header.SegmentType == 51) break;
        if (header.LengthUnknown()) JBIG2Fail("JBIG2 segment of unknown length in random-access data");
        // Every header gets its object here; whether it is read is decided per segment below, once
        // earlier ones are read, since Wanted asks for a read page information of page 1.
        std::unique_ptr<TSegment> segment = CreateSegment(header);
        headers.emplace_back(header, segment.get());
        if (segment) Keep(std::move(segment));
    }
    size_t pos = FReader->Position();
    for (auto& h : headers) {
        // Data follow the headers in order, so each start is the sum of the earlier lengths.
        if (h.first.DataLength > FReader->Size() - pos) JBIG2Fail("JBIG2 data ends early");
        FReader->SetPosition(pos);
        ReadSegmentData(Wanted(h.first) ? h.second : nullptr, h.first, pos);
        pos += h.first.DataLength;
    }
}

bool TJBIG2StreamDecoder::MakeData(size_t n)
{
    // Grows an incomplete input to at least n bytes and rebinds the reader, keeping its position;
    // the result says whether n bytes are there.
    if (FInput && FReader->Size() < n && !FInput->Complete()) {
        const size_t pos = FReader->Position();
        FInput->Ensure(n);
        FReader->Rebind(FInput->Bytes(), FInput->Size());
        FReader->SetPosition(pos);
    }
    return FReader->Size() >= n;
}

bool TJBIG2StreamDecoder::MakeMoreData()
{
    if (!FInput || !FInput->More()) return false;
    const size_t pos = FReader->Position();
    const size_t limit = FReader->Limit();
    // A limit below the size is a segment limit, kept after rebinding; an open limit grows with
    // the data.
    const bool open = limit == FReader->Size();
    FReader->Rebind(FInput->Bytes(), FInput->Size());
    FReader->SetPosition(pos);
    if (!open) FReader->SetLimit(limit);
    return true;
}

TSegmentHeader TJBIG2StreamDecoder::PullSegmentHeader(size_t pos, const std::function<bool(size_t)>& make)
{
    // A header's size is known only once parsed, so 11 bytes are tried, then 22, 44 and so on,
    // rereading from pos each time; failure propagates only when make says no more data can come.
    for (size_t want = 11;; want *= 2) {
        const bool more = make(pos + want);
        FReader->SetPosition(pos);
        try {
            return ReadSegmentHeader();
        } catch (const EJBIG2Error&) {
            if (!more) throw;  // the data end inside the header
        }
    }
}

TSegmentHeader TJBIG2StreamDecoder::ReadSegmentHeader()
{
    TStreamReader& r = *FReader;
    TSegmentHeader h;
    h.SegmentNumber = r.ReadUInt32();
    uint8_t flags = r.ReadByte();
    h.SegmentType = flags & 0x3F;
    h.PageAssociationFieldSize = (flags & 0x40) != 0;
    uint8_t referred = r.ReadByte();
    // The top three bits give the count: 0-4 is the short form with retention bits in the low
    // five; 7 rereads the byte as the start of a 32-bit count in its low 29 bits; 5 and 6 are
    // taken as the count with no retention bytes.
    uint32_t c = referred >> 5;
    if (c <= 4) {
        h.ReferredToSegmentCount = c;
        h.RetentionFlags.push_back(referred & 0x1F);
    } else if (c == 7) {
        r.Skip(-1);
        h.ReferredToSegmentCount = r.ReadUInt32() & 0x1FFFFFFFu;
        // One bit per referral plus one, rounded up: 10 referrals take 2 bytes.
        uint64_t retentionBytes = (uint64_t(h.ReferredToSegmentCount) + 8) / 8;
        if (retentionBytes > r.Limit() - r.Position()) JBIG2Fail("JBIG2 data ends early");
        for (uint64_t i = 0; i < retentionBytes; ++i) h.RetentionFlags.push_back(r.ReadByte());
    } else {
        h.ReferredToSegmentCount = c;
    }
    // Referred numbers are sized by this segment's number: 1 byte up to 256, 2 up to 65536, else
    // 4.
    int numberSize = h.SegmentNumber <= 256 ? 1 : h.SegmentNumber <= 65536 ? 2 : 4;
    // Check the count against the bytes that remain before allocating for it.
    if (uint64_t(h.ReferredToSegmentCount) * numberSize > r.Limit() - r.Position()) {
        JBIG2Fail("JBIG2 data ends early");
    }
    h.ReferredToSegments.reserve(h.ReferredToSegmentCount);
    for (uint32_t i = 0; i < h.ReferredToSegmentCount; ++i) {
        uint32_t n = numberSize == 1 ? r.ReadByte() : numberSize == 2 ? r.ReadUInt16() : r.ReadUInt32();
        h.ReferredToSegments.push_back(n);
    }
    // Flag bit 6 makes the page association 4 bytes, else 1.
    h.PageAssociation = h.PageAssociationFieldSize ? r.ReadUInt32() : r.ReadByte();
    if (h.SegmentType != 51) h.DataLength = r.ReadUInt32();
    return h;
}

std::unique_ptr<TSegment> TJBIG2StreamDecoder::CreateSegment(const TSegmentHeader& header)
{
    std::unique_ptr<TSegment> s;
    // Odd and even immediate types (6 and 7, 22 and 23, 38 and 39, 42 and 43) make the same
    // object; 4, 20, 36 and 40 are intermediate.
    switch (header.SegmentType) {
    case 0: s = std::make_unique<TSymbolDictionarySegment>(this); break;
    case 4: s = std::make_unique<TTextRegionSegment>(this, false); break;
    case 6:
    case 7: s = std::make_unique<TTextRegionSegment>(this, true); break;
    case 16: s = std::make_unique<TPatternDictionarySegment>(this); break;
    case 20: s = std::make_unique<THalftoneRegionSegment>(this, false); break;
    case 22:
    case 23: s = std::make_unique<THalftoneRegionSegment>(this, true); break;
    case 36: s = std::make_unique<TGenericRegionSegment>(this, false); break;
    case 38:
    case 39: s = std::make_unique<TGenericRegionSegment>(this, true); break;
    case 40: s = std::make_unique<TRefinementRegionSegment>(this, false); break;
    case 42:
    case 43: s = std::make_unique<TRefinementRegionSegment>(this, true); break;
    case 48: s = std::make_unique<TPageInformationSegment>(this); break;
    case 50: s = std::make_unique<TEndOfStripeSegment>(this); break;
    case 53: s = std::make_unique<TTableSegment>(this); break;
    case 62: s = std::make_unique<TExtensionSegment>(this); break;
    default: break;  // end of page, profiles and unknown types: the data is passed over
    }
    if (s) s->Header() = header;
    return s;
}

void TJBIG2StreamDecoder::ReadSegmentData(TSegment* segment, const TSegmentHeader& header,
                                          size_t dataStart)
{
    TStreamReader& r = *FReader;
    bool generic = header.SegmentType == 36 || header.SegmentType == 38 || header.SegmentType == 39;
    // The reader is limited to all the data and left where the region stopped.
    if (header.LengthUnknown()) {
        // Only generic regions may leave their length open: they find their own end.
        if (!generic || !segment) JBIG2Fail("JBIG2 segment of unknown length");
        r.SetLimit(r.Size());
        segment->ReadSegment();
        segment->SetRead();
        return;
    }
    // The segment's data must lie within the data held.
    if (header.DataLength > r.Size() - dataStart) JBIG2Fail("JBIG2 data ends early");
    size_t end = dataStart + header.DataLength;
    if (segment) {
        // The limit makes reading past the segment's data fail; it is lifted afterwards.
        r.SetLimit(end);
        segment->ReadSegment();
        segment->SetRead();
        r.SetLimit(r.Size());
    }
    // Each segment's data is exactly its data length: the next header starts after it, however
    // much of it the decoding procedure took.
    r.SetPosition(end);
}

void TJBIG2StreamDecoder::Keep(std::unique_ptr<TSegment> segment)
{
    // A kept segment costs its object and its list of referrals, however little data it had.
    FFactory->AllocateBytes(kSegmentBytes + 4 * static_cast<int64_t>(segment->Header().ReferredToSegments.size()));
    FSegments.push_back(std::move(segment));
}

namespace {

// Page information, end of stripe and the region types: segments that belong to a page.
bool PageBound(uint8_t type)
{
    switch (type) {
    case 4:
    case 6:
    case 7:
    case 20:
    case 22:
    case 23:
    case 36:
    case 38:
    case 39:
    case 40:
    case 42:
    case 43:
    case 48:
    case 50: return true;
    default: return false;
    }
}

}  // namespace

bool TJBIG2StreamDecoder::Wanted(const TSegmentHeader& header) const
{
    const uint8_t type = header.SegmentType;
    // Globals decode only symbol dictionaries, pattern dictionaries and tables.
    if (FReadingGlobals) return type == 0 || type == 16 || type == 53;
    // Of page 1, only its first page information makes a page; what belongs to other pages is
    // passed over.
    if (type == 48) return header.PageAssociation == 1 && !FindPageInformation(1);
    // Segments bound to another page are passed over; others are read wherever they are.
    if (PageBound(type)) return header.PageAssociation == 1;
    return true;
}

void TJBIG2StreamDecoder::ReadGlobals(TFilterSource& source)
{
    ResetState();
    // Globals are read from a filter source in pieces rather than held whole.
    FReadingGlobals = true;
    FPageCount = 0;
    FPagesKnown = true;
    FReader = std::make_unique<TStreamReader>(nullptr, 0);
    NewDecoders();
    // seg holds the segment being read, header first; bytes pulled past its end start the next.
    plat::ByteString seg;
    plat::ByteString dropped;
    uint64_t skipped = 0;
    const auto make = [&](size_t n) {
        // Pulls until seg holds n bytes, checks the scratch it takes and rebinds the reader to it.
        if (seg.size() < n) PullBytes(source, seg, n - seg.size());
        FFactory->CheckScratch(static_cast<int64_t>(seg.size()));
        FReader->Rebind(reinterpret_cast<const uint8_t*>(seg.data()), seg.size());
        return seg.size() >= n;
    };
    for (;;) {
        FFactory->ChargeWork(1);
        // 11 bytes to start a header; none at all means the data ended between segments.
        if (seg.empty()) PullBytes(source, seg, 11);
        if (seg.empty()) return;  // the data end between segments
        const TSegmentHeader header = PullSegmentHeader(0, make);
        const size_t headerSize = FReader->Position();
        if (header.SegmentType == 51) break;
        if (header.LengthUnknown()) JBIG2Fail("JBIG2 segment of unknown length");
        const size_t have = seg.size() - headerSize;
        // Page-1 segments are stored raw, header and data, in FPageSegmentBytes for DecodeBytes to
        // read with each image's page.
        if (PageBound(header.SegmentType) && header.PageAssociation == 1) {
            // Segments of page 1 are kept as they are, for every image to read with its own
            // page.
            if (header.DataLength > have) {
                FFactory->CheckScratch(static_cast<int64_t>(headerSize) + header.DataLength);
                PullBytes(source, seg, header.DataLength - have);
                if (seg.size() - headerSize < header.DataLength) JBIG2Fail("JBIG2 data ends early");
            }
            const size_t size = headerSize + header.DataLength;
            FFactory->AllocateBytes(static_cast<int64_t>(size));
            FPageSegmentBytes.insert(FPageSegmentBytes.end(), seg.begin(), seg.begin() + static_cast<std::ptrdiff_t>(size));
            // What was pulled past this segment stays in seg as the start of the next.
            seg.erase(0, size);
            continue;
        }
        if (!Wanted(header)) {
            // Passed over: the data are pulled and dropped, a piece at a time. What globals hold
            // beside their dictionaries and tables (extensions, comments, parts of other pages)
            // is small; data that pass over more than that are read as ending here, rather than
            // decompressed only to be dropped.
            skipped += header.DataLength;
            // Past kMaxSkippedGlobalBytes of passed-over data, reading stops as if the data ended
            // here.
            if (skipped > kMaxSkippedGlobalBytes) break;
            if (have >= header.DataLength) {
                seg.erase(0, headerSize + header.DataLength);
                continue;
            }
            // The rest is pulled into dropped in pieces of at most 65536 bytes and discarded,
            // charging work per piece.
            uint64_t left = header.DataLength - have;
            while (left > 0) {
                dropped.clear();
                const size_t n = PullBytes(source, dropped, static_cast<size_t>(std::min<uint64_t>(left, 1u << 16)));
                if (n == 0) JBIG2Fail("JBIG2 data ends early");
                FFactory->ChargeWork(1);
                left -= n;
            }
            // All of seg belonged to this segment, so nothing carries over.
            seg.clear();
            continue;
        }
        if (header.DataLength > have) {
            FFactory->CheckScratch(static_cast<int64_t>(headerSize) + header.DataLength);
            PullBytes(source, seg, header.DataLength - have);
            if (seg.size() - headerSize < header.DataLength) JBIG2Fail("JBIG2 data ends early");
        }
        // The reader covers seg with its position after the header; ReadSegmentData limits it to
        // the data.
        FReader->Rebind(reinterpret_cast<const uint8_t*>(seg.data()), seg.size());
        FReader->SetPosition(headerSize);
        std::unique_ptr<TSegment> segment = CreateSegment(header);
        TSegment* s = segment.get();
        Keep(std::move(segment));
        ReadSegmentData(s, header, headerSize);
        seg.erase(0, headerSize + header.DataLength);
    }
    // The reader is detached before seg goes out of scope.
    FReader->Rebind(nullptr, 0);
}

// ---- Shared globals ----------------------------------------------------------------------------

TJBIG2Globals::TJBIG2Globals(TFilterSource& source) : FDecoder(std::make_unique<TJBIG2StreamDecoder>())
{
    // Globals are read in full at construction.
    FDecoder->ReadGlobals(source);
}

TJBIG2Globals::~TJBIG2Globals() = default;

TSegment* TJBIG2Globals::FindSegment(uint32_t number) const
{
    return FDecoder->FindSegment(number);
}

bool TJBIG2Globals::Empty() const
{
    // Globals with neither kept segments nor page-1 bytes are empty.
    return FDecoder->SegmentCount() == 0 && FDecoder->PageSegmentBytes().empty();
}

const TJBIG2ByteArray& TJBIG2Globals::PageSegments() const
{
    return FDecoder->PageSegmentBytes();
}

int64_t TJBIG2Globals::BytesUsed() const
{
    // DecodeBytes charges this and WorkUsed to each decode that uses these globals.
    return FDecoder->Factory().BytesUsed();
}

int64_t TJBIG2Globals::WorkUsed() const
{
    return FDecoder->Factory().WorkUsed();
}

}  // namespace pdf
