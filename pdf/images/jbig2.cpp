#include "pdf/images/jbig2.h"

#include "pdf/images/jbig2_bitmap.h"
#include "pdf/images/jbig2_stream.h"

#include <new>

namespace pdf {

bool TZRLJBIG2Decoder::DecodeWithGlobals(const TJBIG2ByteArray& Data, const TJBIG2ByteArray& Globals)
{
    if (Data.empty()) return false;
    try {
        TJBIG2StreamDecoder decoder;
        if (!Globals.empty()) decoder.SetGlobalData(Globals);
        decoder.Decode(Data);
        if (decoder.GetPageCount() <= 0) return false;
        TJBIG2Bitmap* page = decoder.GetFirstPageBitmap();
        if (!page || page->Width() <= 0 || page->Height() <= 0) return false;
        std::vector<TJBIG2ByteArray> rows(static_cast<size_t>(page->Height()));
        for (int32_t y = 0; y < page->Height(); ++y) {
            const uint8_t* row = page->GetRow(y);
            rows[static_cast<size_t>(y)].assign(row, row + page->Width());
        }
        FRows = std::move(rows);
        FWidth = page->Width();
        FHeight = page->Height();
        return true;
    } catch (const EJBIG2Error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TZRLJBIG2Decoder::Decode(const TJBIG2ByteArray& Data)
{
    return DecodeWithGlobals(Data, TJBIG2ByteArray());
}

bool TZRLJBIG2Decoder::GetScanline(int32_t Row, TJBIG2ByteArray& Bytes) const
{
    if (Row < 0 || Row >= FHeight) {
        Bytes.assign(static_cast<size_t>(FWidth), 0);
        return false;
    }
    Bytes = FRows[static_cast<size_t>(Row)];
    return true;
}

}  // namespace pdf
