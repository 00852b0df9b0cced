// The BMP file format: the writer of the platform bitmap's files and a reader of the common
// variants. Independent of any drawing code.
//
// Written files: 14-byte file header ("BM", file size, two zero words, pixel offset), 40-byte
// BITMAPINFOHEADER (positive height, one plane, BI_RGB, image size, resolution 0), the colour
// table for 8 bits or fewer (4 bytes per entry, biClrUsed entries, 0 meaning 2^bits), then the
// rows bottom-up, each padded to a multiple of 4 bytes.
//
// Read files: core (12-byte), info (40-byte) and V2 to V5 headers; 1, 4, 8, 16, 24 and 32 bits;
// BI_RGB, BI_RLE8, BI_RLE4 and BI_BITFIELDS; bottom-up and top-down rows.
#pragma once

#include "platform/gdi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::bmp {

// A decoded picture in the layout of a bottom-up DIB: 1, 4, 8, 24 or 32 bits per pixel.
struct DibImage {
    int32_t width = 0;
    int32_t height = 0;
    int bitCount = 0;
    int32_t stride = 0;              // bytes per row, a multiple of 4
    std::vector<RGBQUAD> colors;     // 8 bits or fewer
    std::vector<uint8_t> bits;       // stride x height bytes, bottom row first
    bool hasAlpha = false;           // 32 bits with a meaningful fourth byte
};

// Largest picture the reader accepts, in pixels.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// Encodes rows given bottom-up with the given stride (at least the padded row length).
std::vector<uint8_t> Encode(int32_t width, int32_t height, int bitCount, const std::vector<RGBQUAD>& colors,
                            const uint8_t* bottomUpBits, int32_t stride);

// Decodes a whole BMP file (starting with "BM"). On failure returns false and a reason.
bool Decode(const uint8_t* data, size_t size, DibImage& out, std::string* error = nullptr);

// The size of the file that starts at data, from its header, or 0 when the header is not a
// BMP file header (used to read no further than the file from a stream).
uint64_t DeclaredFileSize(const uint8_t* header14);

}  // namespace plat::bmp
