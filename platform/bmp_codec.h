// The BMP file format: the one reader and writer behind the platform bitmap's files and the
// GDI+-shaped image loader and encoder. Independent of any drawing code.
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

#include <climits>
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
    int fileBitCount = 0;            // bits per pixel in the file (16 becomes 24 above)
    bool bitfields = false;          // the file gave its pixels through bit masks
    int32_t xPelsPerMeter = 0;       // resolution from the info header, 0 when not given
    int32_t yPelsPerMeter = 0;
};

// Largest picture the reader accepts by default, in pixels.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// Size limits the reader checks before it allocates anything.
struct Limits {
    int64_t maxSide = INT32_MAX;
    int64_t maxPixels = kMaxPixels;
};

enum class Status : uint8_t {
    Ok,
    NotBmp,       // no "BM" signature or no known info header
    Invalid,      // inconsistent headers, a depth that does not exist, pixel data cut short
    TooLarge,     // beyond the limits, or more pixels than run-length data can describe
    Unsupported,  // a compression this reader does not decode (embedded JPEG or PNG)
};

// Bytes in one row of the given width and depth, padded to a multiple of 4.
int32_t RowBytes(int32_t width, int bitCount);

// The 14-byte file header, the 40-byte info header and the colour table (8 bits or fewer) of a
// file whose height rows of RowBytes bytes, bottom row first, the caller appends.
std::vector<uint8_t> EncodeHeaders(int32_t width, int32_t height, int bitCount, const std::vector<RGBQUAD>& colors,
                                   int32_t xPelsPerMeter = 0, int32_t yPelsPerMeter = 0);

// Encodes rows given bottom-up with the given stride (at least the padded row length).
std::vector<uint8_t> Encode(int32_t width, int32_t height, int bitCount, const std::vector<RGBQUAD>& colors,
                            const uint8_t* bottomUpBits, int32_t stride);

// Decodes a whole BMP file (starting with "BM"). On failure returns the kind of failure and,
// when error is given, a reason.
Status Decode(const uint8_t* data, size_t size, DibImage& out, std::string* error = nullptr,
              const Limits& limits = Limits{});

// The size of the file that starts at data, from its header, or 0 when the header is not a
// BMP file header (used to read no further than the file from a stream).
uint64_t DeclaredFileSize(const uint8_t* header14);

}  // namespace plat::bmp
