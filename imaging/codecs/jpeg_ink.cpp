/*
 * Converts a qx24RGB bitmap row by row to CMYK, turns each sample into an ink amount, and
 * compresses the rows through libjpeg to the stream. A heap TJpegWriteState holds the compressor,
 * error manager and row buffer, and its destructor frees the destination and the compressor on
 * every return or raise.
 */
#include "imaging/codecs/jpeg_ink.h"

#include "imaging/codecs/jpeg_internal.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/vantrelio_registry.h"

#include <cstring>
#include <vector>

namespace imaging {

void WriteJPEGInkStream(plat::TStream& Stream, TQXBitmap& Bitmap, int32_t Quality, TQXProgressRec& Progress)
{
    const int32_t width = Bitmap.GetWidth(), height = Bitmap.GetHeight();
    if (Bitmap.GetPixelFormat() != qx24RGB || width <= 0 || height <= 0) {
        Progress.SetAborting();
        return;
    }
    auto state = std::make_unique<TJpegWriteState>();
    TJpegWriteState& s = *state;
    JpegInitErrorManager(s.Err, Progress.Aborting);
    jpeg_compress_struct& c = s.C;
    c.err = &s.Err.Pub;
    JpegGuarded(s.Err, [&c] { jpeg_CreateCompress(&c, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct)); });
    // Set only after creation returns, so a failed create leaves the destructor skipping
    // jpeg_destroy_compress.
    s.Created = true;
    JpegAttachStreamDest(&c, &Stream, Progress.Aborting);
    if (Progress.IsAborting()) return;

    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // jpeg_set_defaults resets colour space and quality, so it must run before both.
    JpegGuarded(s.Err, [&c, Quality] {
        jpeg_set_defaults(&c);
        jpeg_set_colorspace(&c, JCS_CMYK);
        jpeg_set_quality(&c, Quality, TRUE);
    });
    // The samples are what they say; an Adobe segment would claim they are inverted.
    c.write_Adobe_marker = FALSE;
    c.write_JFIF_header = FALSE;
    JpegGuarded(s.Err, [&c] { jpeg_start_compress(&c, TRUE); });

    const TQXColorConversionProc convert = ColorConversionHook != nullptr ? ColorConversionHook : &ConvertColorFormat;
    s.RowBuffer.resize(size_t(width) * 4);
    uint8_t* const row = s.RowBuffer.data();
    TQXRowProgress rows(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        if (rows.Stop(y)) break;
        // The row buffer holds four samples per pixel, the count declared in input_components.
        convert(Bitmap.GetScanline(y), 1, row, nullptr, width, 2);
        // Each byte becomes 255 minus itself (30 becomes 225), giving the ink-amount convention.
        for (size_t i = 0; i < s.RowBuffer.size(); ++i) row[i] = uint8_t(~row[i]);
        JpegGuarded(s.Err, [&c, row] {
            JSAMPROW r = row;
            jpeg_write_scanlines(&c, &r, 1);
        });
    }
    // After a break or short write the compressor is destroyed unfinished, so bytes still in the
    // destination buffer are never written.
    if (!Progress.IsAborting()) JpegGuarded(s.Err, [&c] { jpeg_finish_compress(&c); });
}

}  // namespace imaging
