// Fuzzes TJpeg2000Bitmap: loads arbitrary bytes as JP2 or J2K data, and when they load, saves the
// picture again. The image-buffer limit is lowered so that the codec's work per input stays
// small (the limit is what keeps hostile headers from making it allocate or work without end).
#include "pdf/core/limits.h"
#include "pdf/images/jpeg2000_bitmap.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pdf::SetImageBufferLimit(int64_t(1) << 22);
    pdf::TJpeg2000Bitmap bitmap;
    plat::TStringStream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        bitmap.LoadFromStream(in);
    } catch (const pdf::EJpeg2000Error&) {
        return 0;
    }
    if (bitmap.Width() * bitmap.Height() <= 4096) {
        plat::TMemoryStream out;
        bitmap.SetLossless(size % 2 == 0);
        try {
            bitmap.SaveToStream(out);
        } catch (const pdf::EJpeg2000Error&) {
        }
    }
    return 0;
}
