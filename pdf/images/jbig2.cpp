/*
 * Decodes a JBIG2 page through a stream decoder and keeps page 1 either as packed top-down rows in
 * a vector or as the bottom-up pixel array of a BMP file, whichever the decoded bitmap holds.
 * Every decode path ends in DecodePage, which turns decoder errors and failed allocations into
 * false and sets the size and row fields only after a page has passed its checks. Rows are reached
 * through a first-row pointer and a signed step, so PackedRow and GetScanline serve both layouts.
 * MoveToFile turns a packed page into the file layout. Globals are decoded once into a shared
 * object that later decodes pass in.
 */
#include "pdf/images/jbig2.h"

#include "pdf/core/filter_source.h"
#include "pdf/images/jbig2_bitmap.h"
#include "pdf/images/jbig2_stream.h"

#include <cstring>
#include <new>

namespace pdf {

std::shared_ptr<const TJBIG2Globals> TZRLJBIG2Decoder::DecodeGlobals(TFilterSource& Source)
{
    // Parse errors and failed allocations both become nullptr, so callers test a single value.
    try {
        return std::make_shared<const TJBIG2Globals>(Source);
    } catch (const EJBIG2Error&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int64_t TZRLJBIG2Decoder::GlobalsBytes(const TJBIG2Globals& Globals)
{
    return Globals.BytesUsed();
}

bool TZRLJBIG2Decoder::DecodeWithGlobals(const TJBIG2ByteArray& Data, const TJBIG2ByteArray& Globals)
{
    if (Data.empty()) return false;
    // Empty globals skip building a memory source; nullptr means no globals at all.
    if (Globals.empty()) return DecodeWithSharedGlobals(Data, nullptr);
    TFilterSourcePtr source =
        MakeMemorySource(std::string_view(reinterpret_cast<const char*>(Globals.data()), Globals.size()));
    std::shared_ptr<const TJBIG2Globals> globals = DecodeGlobals(*source);
    // Globals that fail to decode fail the whole decode rather than decoding the page without
    // them.
    return globals && DecodeWithSharedGlobals(Data, globals);
}

template <class TRead>
bool TZRLJBIG2Decoder::DecodePage(const std::shared_ptr<const TJBIG2Globals>& Globals, TRead&& Read)
{
    try {
        TJBIG2StreamDecoder decoder;
        if (Globals && !Globals->Empty()) decoder.SetGlobals(Globals);
        decoder.SetFilePages(FFilePagePixels, FFileHead);
        Read(decoder);
        // No page, or a first page of zero width or height, gives false and leaves the earlier
        // page's fields untouched.
        if (decoder.GetPageCount() <= 0) return false;
        TJBIG2Bitmap* page = decoder.GetFirstPageBitmap();
        if (!page || page->Width() <= 0 || page->Height() <= 0) return false;
        // The page moves out as it is: it is held once.
        const int32_t width = page->Width();
        const int32_t height = page->Height();
        const size_t rowBytes = page->Stride();
        // Row 0 of a page in a file is its last row.
        const uint8_t* first = page->GetRow(0);
        // The step is measured from row 0 to row 1, so it comes out negative for a page whose rows
        // run bottom-up in a file. With one row only row 0 is ever read, and rowBytes stands in.
        const ptrdiff_t step = height > 1 ? page->GetRow(1) - first : static_cast<ptrdiff_t>(rowBytes);
        if (page->InFile()) {
            FFile = page->ReleaseFile();
            FRows = TJBIG2ByteArray();
        } else {
            FRows = page->ReleaseRows();
            FFile = plat::TLargeBytes();
            first = FRows.data();
        }
        // These assignments come after every call that can throw, so a failure cannot leave the
        // fields half updated.
        FFirstRow = first;
        FStep = step;
        FWidth = width;
        FHeight = height;
        FRowBytes = rowBytes;
        return true;
    } catch (const EJBIG2Error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TZRLJBIG2Decoder::DecodeWithSharedGlobals(const TJBIG2ByteArray& Data,
                                               const std::shared_ptr<const TJBIG2Globals>& Globals)
{
    if (Data.empty()) return false;
    return DecodePage(Globals, [&](TJBIG2StreamDecoder& decoder) { decoder.Decode(Data); });
}

bool TZRLJBIG2Decoder::DecodeWithSharedGlobals(TCodecInput& Data, const std::shared_ptr<const TJBIG2Globals>& Globals)
{
    // Input with no byte at all gives false before any decoder is built.
    if (!Data.Ensure(1)) return false;
    return DecodePage(Globals, [&](TJBIG2StreamDecoder& decoder) { decoder.Decode(Data); });
}

bool TZRLJBIG2Decoder::Decode(const TJBIG2ByteArray& Data)
{
    return DecodeWithGlobals(Data, TJBIG2ByteArray());
}

void TZRLJBIG2Decoder::MoveToFile()
{
    // A page already in a file, or no packed page, leaves nothing to move.
    if (!FFile.Empty() || FRows.empty()) return;
    // Rows padded to 4 bytes, bottom row first; the pages no row reaches are never written.
    const size_t pitch = (FRowBytes + 3) / 4 * 4;
    // A throw here happens before anything is changed. Example: width 100 gives FRowBytes 13 and
    // pitch 16; with height 10 the file holds FFileHead + 160 bytes.
    plat::TLargeBytes file = plat::TLargeBytes::Zeroed(FFileHead + pitch * static_cast<size_t>(FHeight));
    uint8_t* out = file.Data() + FFileHead;
    constexpr size_t kPart = size_t(4) << 20;
    size_t kept = FRows.size();
    // Walking from the last packed row moves out forward through the file, which gives the
    // bottom-up order.
    for (int32_t y = FHeight - 1; y >= 0; --y, out += pitch) {
        const size_t at = static_cast<size_t>(y) * FRowBytes;
        std::memcpy(out, FRows.data() + at, FRowBytes);
        // Rows from at up to kept are already copied. Once they reach 4 MiB, or at the top row,
        // their memory is handed back, and kept drops to at.
        if (kept - at >= kPart || y == 0) {
            plat::DiscardPages(FRows.data() + at, kept - at);
            kept = at;
        }
    }
    FRows = TJBIG2ByteArray();
    FFile = std::move(file);
    // FFirstRow points at the last file row, which holds page row 0; the negative step walks back.
    // Example: height 10, pitch 16: row 0 is at head + 144 and row 9 at head.
    FFirstRow = FFile.Data() + FFileHead + pitch * static_cast<size_t>(FHeight - 1);
    FStep = -static_cast<ptrdiff_t>(pitch);
}

bool TZRLJBIG2Decoder::GetScanline(int32_t Row, TJBIG2ByteArray& Bytes) const
{
    // Before any decode FWidth is 0, so Bytes ends up empty.
    if (Row < 0 || Row >= FHeight) {
        Bytes.assign(static_cast<size_t>(FWidth), 0);
        return false;
    }
    Bytes.resize(static_cast<size_t>(FWidth));
    const uint8_t* row = PackedRow(Row);
    // Pixel x is bit 7 - (x & 7) of byte x >> 3. For example, x = 10 reads bit 5 of byte 1.
    for (int32_t x = 0; x < FWidth; ++x) Bytes[static_cast<size_t>(x)] = static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1u);
    return true;
}

}  // namespace pdf
