/*
 * Reads and writes BMP files as bottom-up DIB images. Decode checks the file header and an info
 * header of 12 bytes or 40 to 124 bytes, reads the colour table, locates the pixels and fills a
 * DibImage whose rows run from the bottom. Masked 16- and 32-bit pixels are widened through
 * Channel, RLE4 and RLE8 data goes through DecodeRle, and other depths are copied row by row.
 * EncodeHeaders writes the file header, a 40-byte uncompressed info header and the colour table,
 * and Encode appends the rows. Every multi-byte field is little-endian.
 */
#include "platform/bmp_codec.h"

#include <algorithm>
#include <cstring>

namespace plat::bmp {

namespace {

// Little-endian reads: the first byte is the lowest.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The error text is optional; a null pointer just skips it.
Status Fail(std::string* error, Status status, const char* why)
{
    if (error) *error = why;
    return status;
}

// Scales a masked channel to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // shift is the position of the mask's lowest set bit and max is the mask shifted down. For
    // example, 0x7C00 gives shift 10 and max 31, so field 31 maps to 255 and field 16 to (4080 +
    // 15) / 31 = 132. A zero mask returns early because the loop would never find a set bit.
    explicit Channel(uint32_t m) : mask(m)
    {
        if (m == 0) return;
        while (((m >> shift) & 1) == 0) ++shift;
        max = m >> shift;
    }
    uint8_t Get(uint32_t v) const
    {
        // A zero mask gives 0 for every pixel.
        if (max == 0) return 0;
        // 64-bit: a mask of more than 24 bits times 255 does not fit in 32.
        return static_cast<uint8_t>((uint64_t{(v & mask) >> shift} * 255 + max / 2) / max);
    }
};

// RLE8 / RLE4 into an 8- or 4-bit bottom-up buffer; pixels not written stay index 0.
Status DecodeRle(const uint8_t* p, size_t n, int bits, DibImage& img, std::string* error)
{
    const int32_t w = img.width, h = img.height;
    int64_t x = 0, y = 0;  // y counts rows from the bottom
    size_t i = 0;
    auto put = [&](uint8_t idx) {
        // Pixels outside the picture are dropped but still advance x, so runs past the right edge
        // do no harm.
        if (x < w && y < h) {
            uint8_t* row = img.bits.data() + y * img.stride;
            if (bits == 8)
                row[x] = idx;
            else {
                uint8_t& b = row[x >> 1];
                b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (idx & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (idx << 4));
            }
        }
        ++x;
    };
    // Each step reads a two-byte pair. Decoding stops when fewer than two bytes remain or every
    // row is done.
    while (i + 1 < n && y < h) {
        uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // RLE4 runs alternate the high and low nibble of value. For example, count 5 with
            // value 0x12 gives 1, 2, 1, 2, 1.
            for (int k = 0; k < count; ++k) put(bits == 8 ? value : ((k & 1) ? (value & 0x0F) : (value >> 4)));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return Status::Ok;
        } else if (value == 2) {  // delta
            if (i + 1 >= n) break;
            // The delta moves right and up, since rows count from the bottom. A delta without its
            // two operand bytes ends decoding as a success.
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to a word
            // An absolute run is padded to an even byte count. For example, an RLE4 run of 5
            // pixels uses 3 bytes and skips 4.
            size_t bytes = bits == 8 ? value : (value + 1u) / 2;
            if (i + bytes > n) return Fail(error, Status::Invalid, "truncated RLE data");
            for (int k = 0; k < value; ++k)
                put(bits == 8 ? p[i + k] : ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)));
            i += bytes + (bytes & 1);
        }
    }
    return Status::Ok;  // data ending early leaves the rest at index 0
}

}  // namespace

// Rows are rounded up to 4 bytes. For example, width 10 at 24 bits is 240 bits, giving (271 / 32)
// × 4 = 32 bytes, 2 of them padding.
int32_t RowBytes(int32_t width, int bitCount) { return static_cast<int32_t>(((int64_t{width} * bitCount + 31) / 32) * 4); }

uint64_t DeclaredFileSize(const uint8_t* h)
{
    if (h[0] != 'B' || h[1] != 'M') return 0;
    return U32(h + 2);
}

std::vector<uint8_t> EncodeHeaders(int32_t width, int32_t height, int bitCount, const std::vector<RGBQUAD>& colors,
                                   int32_t xPelsPerMeter, int32_t yPelsPerMeter)
{
    std::vector<uint8_t> out;
    // A non-positive size gives an empty header, and Encode then returns empty too.
    if (width <= 0 || height <= 0) return out;
    const int32_t rowLen = RowBytes(width, bitCount);
    const uint32_t ncolors = bitCount <= 8 ? static_cast<uint32_t>(std::min<size_t>(colors.size(), size_t{1} << bitCount)) : 0;
    // 14-byte file header, 40-byte info header and 4 bytes per colour. For example, 8 bits with
    // 256 colours puts the pixels at 1078.
    const uint32_t offBits = 14 + 40 + ncolors * 4;
    const uint64_t imageSize = static_cast<uint64_t>(rowLen) * static_cast<uint64_t>(height);
    out.reserve(offBits);
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(offBits + imageSize));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offBits);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(bitCount));
    Put32(out, 0);  // BI_RGB
    Put32(out, static_cast<uint32_t>(imageSize));
    Put32(out, static_cast<uint32_t>(xPelsPerMeter));
    Put32(out, static_cast<uint32_t>(yPelsPerMeter));
    // A full table is written with a count of 0, meaning 2^bits colours; a shorter one gives its
    // own count.
    Put32(out, ncolors == (1u << (bitCount <= 8 ? bitCount : 0)) ? 0 : ncolors);
    Put32(out, 0);
    for (uint32_t i = 0; i < ncolors; ++i) {
        out.push_back(colors[i].rgbBlue);
        out.push_back(colors[i].rgbGreen);
        out.push_back(colors[i].rgbRed);
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> Encode(int32_t width, int32_t height, int bitCount, const std::vector<RGBQUAD>& colors,
                            const uint8_t* bits, int32_t stride)
{
    std::vector<uint8_t> out = EncodeHeaders(width, height, bitCount, colors);
    if (out.empty()) return out;
    const int32_t rowLen = RowBytes(width, bitCount);
    out.reserve(out.size() + static_cast<size_t>(rowLen) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        // The cast to intptr_t lets a negative stride walk memory upward. Each row copies
        // RowBytes, so a wider stride's extra bytes are left out.
        const uint8_t* row = bits + static_cast<intptr_t>(y) * stride;
        out.insert(out.end(), row, row + rowLen);
    }
    return out;
}

Status Decode(const uint8_t* data, size_t size, DibImage& out, std::string* error, const Limits& limits)
{
    // The output is reset first, so every failure leaves an empty image.
    out = DibImage{};
    // 26 bytes is the file header plus the smallest info header.
    if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return Fail(error, Status::NotBmp, "not a BMP file");
    const uint32_t offBits = U32(data + 10);
    const uint8_t* ih = data + 14;
    const uint32_t hsize = U32(ih);
    // Size 12 is the core header; 40 to 124 covers the longer forms.
    if (hsize != 12 && (hsize < 40 || hsize > 124)) return Fail(error, Status::NotBmp, "unknown header size");
    if (14 + static_cast<size_t>(hsize) > size) return Fail(error, Status::NotBmp, "truncated header");
    int32_t width, height;
    int bits;
    uint32_t compression = 0, clrUsed = 0;
    int32_t xPels = 0, yPels = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    bool haveMasks = false;
    size_t paletteEntrySize = 4;
    if (hsize == 12) {
        width = U16(ih + 4);
        // Core header fields are 16-bit, with a signed height, and its colour entries are 3 bytes.
        height = static_cast<int16_t>(U16(ih + 6));
        bits = U16(ih + 10);
        paletteEntrySize = 3;
    } else {
        width = S32(ih + 4);
        height = S32(ih + 8);
        bits = U16(ih + 14);
        compression = U32(ih + 16);
        xPels = S32(ih + 24);
        yPels = S32(ih + 28);
        clrUsed = U32(ih + 32);
        // Headers of 52 bytes or more carry the colour masks; 56 or more also carry an alpha mask.
        if (hsize >= 52) {
            masks[0] = U32(ih + 40);
            masks[1] = U32(ih + 44);
            masks[2] = U32(ih + 48);
            haveMasks = true;
        }
        if (hsize >= 56) masks[3] = U32(ih + 52);
    }
    size_t pos = 14 + hsize;
    // With a 40-byte header, BI_BITFIELDS masks follow it. Compression 6 carries four masks and is
    // then handled as BI_BITFIELDS.
    if (compression == BI_BITFIELDS && !haveMasks) {
        if (pos + 12 > size) return Fail(error, Status::Invalid, "truncated bit masks");
        masks[0] = U32(data + pos);
        masks[1] = U32(data + pos + 4);
        masks[2] = U32(data + pos + 8);
        pos += 12;
    } else if (compression == 6 && !haveMasks) {  // BI_ALPHABITFIELDS
        if (pos + 16 > size) return Fail(error, Status::Invalid, "truncated bit masks");
        for (int i = 0; i < 4; ++i) masks[i] = U32(data + pos + 4 * i);
        pos += 16;
        compression = BI_BITFIELDS;
    } else if (compression == 6) {
        compression = BI_BITFIELDS;
    }
    // INT32_MIN is refused because negating it overflows.
    if (width <= 0 || height == 0 || height == INT32_MIN) return Fail(error, Status::Invalid, "invalid size");
    const bool topDown = height < 0;
    if (topDown) height = -height;
    // The limits are checked before anything is allocated.
    if (width > limits.maxSide || height > limits.maxSide || static_cast<int64_t>(width) * height > limits.maxPixels)
        return Fail(error, Status::TooLarge, "picture too large");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return Fail(error, Status::Invalid, "unsupported depth");
    if (compression == BI_RLE8 && (bits != 8 || topDown)) return Fail(error, Status::Invalid, "invalid RLE8");
    if (compression == BI_RLE4 && (bits != 4 || topDown)) return Fail(error, Status::Invalid, "invalid RLE4");
    if (compression == BI_BITFIELDS && bits != 16 && bits != 32) return Fail(error, Status::Invalid, "invalid bit fields");
    // Values above BI_BITFIELDS, such as embedded JPEG (4) or PNG (5), are refused.
    if (compression > BI_BITFIELDS) return Fail(error, Status::Unsupported, "unsupported compression");

    // Colour table: between the headers and the pixels.
    if (bits <= 8) {
        // A clrUsed of 0 means a full table. The count is then capped to the entries that fit
        // before offBits or the end of the data. For example, 8 bits with room for 16 entries
        // gives 16 colours.
        uint32_t n = clrUsed == 0 ? (1u << bits) : std::min<uint32_t>(clrUsed, 1u << bits);
        size_t end = offBits > pos ? std::min<size_t>(offBits, size) : size;
        size_t avail = end > pos ? (end - pos) / paletteEntrySize : 0;
        n = static_cast<uint32_t>(std::min<size_t>(n, avail));
        out.colors.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = data + pos + i * paletteEntrySize;
            out.colors[i] = RGBQUAD{e[0], e[1], e[2], 0};
        }
        if (n == 0) return Fail(error, Status::Invalid, "missing colour table");
    }
    size_t pixStart = offBits;
    // An offset pointing into the headers or past the end is replaced by the end of the colour
    // table.
    if (offBits < pos || offBits >= size) {
        // A wrong offset: assume the pixels follow the colour table.
        pixStart = pos + out.colors.size() * paletteEntrySize;
        if (pixStart >= size) return Fail(error, Status::Invalid, "no pixel data");
    }
    const uint8_t* pix = data + pixStart;
    const size_t pixSize = size - pixStart;

    const int32_t inStride = RowBytes(width, bits);
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // The RLE size bound works like this: 1000 data bytes allow up to 1,024,000 pixels, and up to
    // 2^24 pixels is always allowed.
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        // Run-length data can describe a huge picture in a few bytes: the picture may hold at most
        // 1024 pixels per byte of data (and always 16 million).
        if (pixels > std::max<int64_t>(int64_t{1} << 24, static_cast<int64_t>(pixSize) * 1024))
            return Fail(error, Status::TooLarge, "picture too large for its data");
    } else {
        // The last row may lack its padding.
        const uint64_t need = static_cast<uint64_t>(inStride) * static_cast<uint64_t>(height - 1) +
                              (static_cast<uint64_t>(width) * bits + 7) / 8;
        // Only the last row may be short. For example, width 10 at 24 bits and height 3 needs 32 ×
        // 2 + 30 = 94 bytes.
        if (pixSize < need) return Fail(error, Status::Invalid, "truncated pixel data");
    }
    out.width = width;
    out.height = height;
    out.fileBitCount = bits;
    out.bitfields = compression == BI_BITFIELDS;
    out.xPelsPerMeter = xPels;
    out.yPelsPerMeter = yPels;
    // 16-bit input becomes 24-bit output; masked 32-bit input stays 32 bits but is unpacked. Other
    // depths keep their own layout.
    const int outBits = (bits == 16) ? 24 : (bits == 32 && compression == BI_BITFIELDS) ? 32 : bits;
    out.bitCount = outBits;
    out.stride = RowBytes(width, outBits);
    // Zero-filled, so pixels that RLE data never writes stay index 0.
    out.bits.assign(static_cast<size_t>(out.stride) * static_cast<size_t>(height), 0);

    if (compression == BI_RLE8 || compression == BI_RLE4) return DecodeRle(pix, pixSize, bits, out, error);

    for (int32_t r = 0; r < height; ++r) {
        // Output row r from the bottom.
        const int32_t inRow = topDown ? height - 1 - r : r;
        const uint8_t* src = pix + static_cast<size_t>(inRow) * inStride;
        uint8_t* dst = out.bits.data() + static_cast<size_t>(r) * out.stride;
        // The last row may lack its padding, so at most the bytes actually present are copied.
        const size_t avail = std::min<size_t>(inStride, pixSize - static_cast<size_t>(inRow) * inStride);
        if (bits == 16) {
            // Without masks, 16-bit pixels use 5-5-5: 0x7FFF gives 255 in every channel.
            Channel cr(compression == BI_BITFIELDS ? masks[0] : 0x7C00), cg(compression == BI_BITFIELDS ? masks[1] : 0x03E0),
                cb(compression == BI_BITFIELDS ? masks[2] : 0x001F);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v = U16(src + 2 * x);
                dst[3 * x] = cb.Get(v);
                dst[3 * x + 1] = cg.Get(v);
                dst[3 * x + 2] = cr.Get(v);
            }
        } else if (bits == 32 && compression == BI_BITFIELDS) {
            Channel cr(masks[0]), cg(masks[1]), cb(masks[2]), ca(masks[3]);
            for (int32_t x = 0; x < width; ++x) {
                uint32_t v = U32(src + 4 * x);
                dst[4 * x] = cb.Get(v);
                dst[4 * x + 1] = cg.Get(v);
                dst[4 * x + 2] = cr.Get(v);
                // Without an alpha mask, the fourth byte is 0.
                dst[4 * x + 3] = masks[3] ? ca.Get(v) : 0;
            }
            out.hasAlpha = masks[3] != 0;
        } else {
            // Depths 1, 4, 8 and 24, and 32 without masks, are copied raw, so a plain 32-bit file
            // keeps its fourth byte as stored.
            std::memcpy(dst, src, std::min<size_t>(avail, static_cast<size_t>(out.stride)));
        }
    }
    return Status::Ok;
}

}  // namespace plat::bmp
