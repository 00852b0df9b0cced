// Loads a document from arbitrary bytes and finds its images with every image decoded (image
// finding mode 4), then with stored data kept (mode 2, each kind asked before the bytes), then
// those the pages reach through their resources, forms, patterns and annotations (mode 1): the
// decoder's filter chains, colour spaces, masks and final stages must end on any input without
// reading outside the data or allocating without bound.
#include "pdf/core/document.h"
#include "pdf/core/limits.h"
#include "pdf/images/image.h"
#include "platform/gdiplus.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small inputs that would inflate to gigabytes, or name huge images, are cut at limits that
    // fit the fuzzer's memory budget.
    pdf::SetDecodedStreamLimit(int64_t(16) << 20);
    pdf::SetImageBufferLimit(int64_t(64) << 20);
    plat::SetGdiPlusImageLimits(8192, int64_t(16) << 20);
    pdf::TPDFDocument doc;
    const plat::ByteString bytes(reinterpret_cast<const char*>(data), size);
    if (doc.LoadFromBytes(bytes, u"") != pdf::lrOpened)
        return 0;
    const int32_t decoded = doc.FindAllImageXObjects(true);
    for (int32_t i = 0; i < decoded; ++i) {
        plat::TMemoryStream out;
        doc.GetImage(i)->SaveToStream(out);
    }
    doc.FindAllImageXObjects(false);
    for (int32_t i = decoded; i < doc.GetImageCount(); ++i) {
        const pdf::TPDFImage* image = doc.GetImage(i);
        const pdf::TPDFImageKind kind = image->Kind();
        plat::TMemoryStream out;
        image->SaveToStream(out);
        // A kind told before the decode is the decode's.
        if (image->Kind() != kind)
            __builtin_trap();
    }
    const int32_t before = doc.GetImageCount();
    doc.FindPageImages(false);
    for (int32_t i = before; i < doc.GetImageCount(); ++i) {
        plat::TMemoryStream out;
        doc.GetImage(i)->SaveToStream(out);
    }
    return 0;
}
