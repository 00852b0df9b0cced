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
        // The page moves out as it is: it is held once.
        const int32_t width = page->Width();
        const int32_t height = page->Height();
        const size_t rowBytes = page->Stride();
        FRows = page->ReleaseRows();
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
    Bytes.resize(static_cast<size_t>(FWidth));
    const uint8_t* row = PackedRow(Row);
    for (int32_t x = 0; x < FWidth; ++x) Bytes[static_cast<size_t>(x)] = static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1u);
    return true;
}

}  // namespace pdf
