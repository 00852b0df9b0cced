// Helpers for the image-decoder tests: JPEG and CCITT fixtures encoded with libjpeg and libtiff,
// and a reader that turns BMP or PNG bytes into RGB pixels.
#pragma once

#include "platform/graphics.h"
#include "platform/streams.h"
#include "shared/fax_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace imgtest {

// Decoded pixels, red, green, blue per pixel, top row first.
struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> RGB;
    uint32_t At(int x, int y) const
    {
        const uint8_t* p = &RGB[(size_t(y) * size_t(Width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline bool IsPNG(const std::string& bytes) { return bytes.size() > 8 && bytes.compare(1, 3, "PNG") == 0; }
inline bool IsBMP(const std::string& bytes) { return bytes.size() > 14 && bytes.compare(0, 2, "BM") == 0; }

// Reads BMP (through the platform bitmap) or PNG (through libpng) bytes.
inline Picture ReadPicture(const std::string& bytes)
{
    Picture pic;
    if (IsPNG(bytes)) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return pic;
        image.format = PNG_FORMAT_RGB;
        pic.RGB.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pic.RGB.data(), 0, nullptr)) {
            png_image_free(&image);
            return Picture{};
        }
        pic.Width = int(image.width);
        pic.Height = int(image.height);
        return pic;
    }
    if (IsBMP(bytes)) {
        plat::TStringStream stream(bytes);
        plat::TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        bitmap.SetPixelFormat(plat::pf24bit);
        pic.Width = bitmap.Width();
        pic.Height = bitmap.Height();
        pic.RGB.resize(size_t(pic.Width) * size_t(pic.Height) * 3);
        for (int y = 0; y < pic.Height; ++y) {
            const auto* row = static_cast<const uint8_t*>(bitmap.ScanLine(y));
            for (int x = 0; x < pic.Width; ++x) {
                uint8_t* d = &pic.RGB[(size_t(y) * size_t(pic.Width) + size_t(x)) * 3];
                d[0] = row[3 * x + 2];
                d[1] = row[3 * x + 1];
                d[2] = row[3 * x];
            }
        }
    }
    return pic;
}

// The bits per pixel a BMP file declares; 0 for anything else.
inline int BMPBits(const std::string& bytes)
{
    if (!IsBMP(bytes) || bytes.size() < 30)
        return 0;
    return uint8_t(bytes[28]) | uint8_t(bytes[29]) << 8;
}

// A baseline JPEG of the pixels (components 1 gray, 3 RGB, 4 CMYK), quality 95.
inline std::string EncodeJPEG(int width, int height, int components, const std::vector<uint8_t>& pixels,
                              int quality = 95)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : (components == 3 ? JCS_RGB : JCS_CMYK);
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(cinfo.next_scanline) * size_t(width) * size_t(components)]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string result(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    free(out);
    return result;
}

// The libtiff fax helper lives with the imaging tests' in one shared header.
using faxtest::EncodeFax;

}  // namespace imgtest
