/*
 * Allocates an in-memory bitmap of the source's size in the requested format, then fills it by
 * converting the source's pixels.
 */
#include "imaging/codecs/codec_copy.h"

namespace imaging {

std::unique_ptr<TQXBitmap> CopyAs(TQXBitmap& bitmap, TQXPixelFormat format)
{
    auto copy = std::make_unique<TQXBitmap>();
    copy->SetLocation(qxMemory);
    // A refused allocation returns null before any pixel is converted.
    if (!copy->Allocate(bitmap.GetWidth(), bitmap.GetHeight(), format))
        return nullptr;
    copy->CopyAndConvertFormat(bitmap);
    return copy;
}

}  // namespace imaging
