// Fax and LZW fixtures shared by the PDF engine's and the imaging engine's tests: a bilevel test
// page, and libtiff as the peer that encodes what our decoders read and decodes what our encoders
// write. libtiff's strips are read and written raw, so the tests see the codec bytes alone.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace faxtest {

// A bilevel test page, 1 = black, rows padded to bytes: blocks, diagonal lines, noise, and an
// all-black row 3 (a run as long as the row).
inline std::vector<uint8_t> MakePage(int width, int height, unsigned seed)
{
    const size_t stride = (size_t(width) + 7) / 8;
    std::vector<uint8_t> page(stride * size_t(height), 0);
    std::mt19937 rng(seed);
    auto set = [&](int x, int y) { page[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool block = ((x / 13) + (y / 7)) % 3 == 0;
            const bool line = (x + 2 * y) % 29 == 0;
            const bool noise = rng() % 17 == 0;
            if (block != (line || noise)) set(x, y);
        }
    }
    if (height > 3)
        for (int x = 0; x < width; ++x) set(x, 3);
    return page;
}

// A temporary file name for libtiff, removed by the destructor.
struct TempTiff {
    char Name[32] = "/tmp/qs-tiff-XXXXXX";
    TempTiff()
    {
        const int fd = mkstemp(Name);
        if (fd >= 0) close(fd);
    }
    ~TempTiff() { std::remove(Name); }
};

// The first strip of a one-strip TIFF, raw.
inline std::string ReadRawStrip(const char* name)
{
    TIFF* tif = TIFFOpen(name, "r");
    if (!tif) return {};
    uint64_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::string strip(counts ? size_t(counts[0]) : 0, '\0');
    if (!strip.empty()) TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(tif);
    return strip;
}

// Tags of a one-strip bilevel fax page (photometric 0: 1 = black, as the page is).
inline void SetFaxTags(TIFF* tif, int width, int height, uint16_t compression, uint32_t options, int fillOrder)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder == 2 ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
    if (compression == COMPRESSION_CCITTFAX4) TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, options);
}

// libtiff's fax strip for a page (1 = black). compression: COMPRESSION_CCITTRLE (modified
// Huffman), COMPRESSION_CCITTFAX3 (options GROUP3OPT_2DENCODING, GROUP3OPT_FILLBITS) or
// COMPRESSION_CCITTFAX4.
inline std::string EncodeFaxStrip(const std::vector<uint8_t>& page, int width, int height, uint16_t compression,
                                  uint32_t options = 0, int fillOrder = 1)
{
    TempTiff file;
    TIFF* tif = TIFFOpen(file.Name, "w");
    if (!tif) return {};
    SetFaxTags(tif, width, height, compression, options, fillOrder);
    const size_t stride = (size_t(width) + 7) / 8;
    std::vector<uint8_t> row(stride);
    for (int y = 0; y < height; ++y) {
        std::copy(page.begin() + std::ptrdiff_t(size_t(y) * stride), page.begin() + std::ptrdiff_t(size_t(y + 1) * stride),
                  row.begin());
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    return ReadRawStrip(file.Name);
}

// The raw strip of libtiff's fax encoder, coded as PDF's K says: K < 0 Group 4, K = 0 Group 3
// one-dimensional, K > 0 Group 3 two-dimensional.
inline std::string EncodeFax(const std::vector<uint8_t>& page, int width, int height, int k)
{
    if (k < 0) return EncodeFaxStrip(page, width, height, COMPRESSION_CCITTFAX4);
    return EncodeFaxStrip(page, width, height, COMPRESSION_CCITTFAX3, k > 0 ? GROUP3OPT_2DENCODING : 0);
}

// libtiff's reading of a fax strip as a page (1 = black); empty when libtiff reports an error.
inline std::vector<uint8_t> DecodeFaxStrip(const std::string& strip, int width, int height, uint16_t compression,
                                           uint32_t options = 0, int fillOrder = 1)
{
    TempTiff file;
    TIFF* tif = TIFFOpen(file.Name, "w");
    if (!tif) return {};
    SetFaxTags(tif, width, height, compression, options, fillOrder);
    TIFFWriteRawStrip(tif, 0, const_cast<char*>(strip.data()), tmsize_t(strip.size()));
    TIFFClose(tif);
    tif = TIFFOpen(file.Name, "r");
    if (!tif) return {};
    const size_t stride = (size_t(width) + 7) / 8;
    std::vector<uint8_t> page(stride * size_t(height));
    const tmsize_t got = TIFFReadEncodedStrip(tif, 0, page.data(), tmsize_t(page.size()));
    TIFFClose(tif);
    if (got != tmsize_t(page.size())) return {};
    return page;
}

// libtiff's LZW strip of rows of bytes (an 8-bit grey image, rowBytes wide), predictor 1.
inline std::string EncodeLZWStrip(const std::vector<uint8_t>& bytes, int rowBytes, int fillOrder = 1)
{
    const int height = int(bytes.size() / size_t(rowBytes));
    TempTiff file;
    TIFF* tif = TIFFOpen(file.Name, "w");
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, rowBytes);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder == 2 ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(bytes.data()), tmsize_t(bytes.size()));
    TIFFClose(tif);
    return ReadRawStrip(file.Name);
}

// libtiff's reading of an LZW strip of `size` bytes; empty when libtiff reports an error.
inline std::vector<uint8_t> DecodeLZWStrip(const std::string& strip, int rowBytes, size_t size)
{
    const int height = int(size / size_t(rowBytes));
    TempTiff file;
    TIFF* tif = TIFFOpen(file.Name, "w");
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, rowBytes);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFWriteRawStrip(tif, 0, const_cast<char*>(strip.data()), tmsize_t(strip.size()));
    TIFFClose(tif);
    tif = TIFFOpen(file.Name, "r");
    if (!tif) return {};
    std::vector<uint8_t> bytes(size);
    const tmsize_t got = TIFFReadEncodedStrip(tif, 0, bytes.data(), tmsize_t(bytes.size()));
    TIFFClose(tif);
    if (got != tmsize_t(bytes.size())) return {};
    return bytes;
}

}  // namespace faxtest
