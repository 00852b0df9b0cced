// Fuzzes the JPEG picture class: arbitrary bytes are loaded and decoded plainly, with inverted
// samples and as a BMP file; a quiet failure is fine, a crash, leak or hang is not.
#include "pdf/core/limits.h"
#include "pdf/images/jpeg.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small pictures only, so that each input decodes quickly.
    pdf::SetImageBufferLimit(1 << 20);
    plat::TMemoryStream input;
    input.WriteBuffer(data, static_cast<int64_t>(size));
    input.SetPosition(0);

    pdf::TPDFJPEGImage image;
    image.LoadFromStream(input);
    (void)image.Width();
    plat::TMemoryStream bmp;
    image.SaveAsBMP(bmp);

    pdf::TPDFJPEGImage inverted;
    input.SetPosition(0);
    inverted.LoadFromStream(input);
    inverted.DecodeInverted();
    return 0;
}
