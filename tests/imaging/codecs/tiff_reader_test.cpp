// The TIFF reader against files libtiff writes (every accepted layout, both byte orders, the
// compressions this reader decodes itself, strips, tiles and separate planes), the probes, and a
// table of damaged files the reader must survive.
#include "imaging/codecs/tiff_reader.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/acquisition.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// The sample every fixture stores at (x, y, channel), cut to the depth.
uint32_t SampleAt(int x, int y, int c, int bits)
{
    // A fixed mix of position and channel, so neighbouring pixels and channels differ. For
    // example, x 2, y 1, channel 0 gives 74 + 11 + 0 + 6 = 91, which stays 91 at 8 bits and
    // becomes 91 & 15 = 11 at 4 bits.
    const uint32_t v = uint32_t(x * 37 + y * 11 + c * 71 + x * y * 3);
    // 16-bit samples are multiplied by 263 so the high byte varies too, turning 91 into 23933.
    // Lower depths keep only the low bits.
    return bits == 16 ? (v * 263) & 0xFFFF : v & ((1u << bits) - 1);
}

// One libtiff file description. The defaults give a 13 x 7, 8-bit grey, uncompressed,
// little-endian page in strips of 3 rows: three strips, the last holding one row.
struct TFixture {
    const char* name;
    int width = 13, height = 7;
    int spp = 1, bps = 8;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    bool bigEndian = false;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t predictor = 1;
    int rowsPerStrip = 3;
    int tile = 0;  // tile side; 0 for strips
    uint16_t extra = 0;  // ExtraSamples value of one extra sample, 0 for none
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    // The Group 3 options are written only when nonzero.
    uint32_t group3Options = 0;
};

// Writes the fixture with libtiff and returns the file's bytes.
std::string MakeTiff(const TFixture& f)
{
    char path[] = "/tmp/qs_tiffrd_XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    // Mode "wb" forces big-endian and "wl" forces little-endian.
    TIFF* t = TIFFOpen(path, f.bigEndian ? "wb" : "wl");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, f.planar);
    TIFFSetField(t, TIFFTAG_FILLORDER, f.fillOrder);
    // Predictor 1 means none, so it is left out of the file.
    if (f.predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, f.predictor);
    if (f.group3Options != 0)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, f.group3Options);
    if (f.extra != 0) {
        uint16_t e = f.extra;
        // One ExtraSamples value is written, so spp counts the extra sample too.
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &e);
    }
    std::vector<uint16_t> map;
    // The colour map holds 16-bit entries. Each 8-bit value is shifted into the high byte, which
    // is what Expected reads back.
    if (f.photometric == PHOTOMETRIC_PALETTE) {
        // The map has 2^bps entries per channel: 4 bits give 16, so the map holds 48 values.
        const size_t n = size_t(1) << f.bps;
        map.resize(3 * n);
        for (size_t i = 0; i < n; ++i) {
            map[i] = uint16_t((i * 40 % 256) << 8);
            map[n + i] = uint16_t((255 - i % 256) << 8);
            map[2 * n + i] = uint16_t((i * 7 % 256) << 8);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    // Contiguous files hold every sample of a pixel in one plane; separate files hold spp planes
    // of one sample each.
    const int planes = f.planar == PLANARCONFIG_SEPARATE ? f.spp : 1;
    const int perPlane = planes == 1 ? f.spp : 1;
    // Packs one row of width w, starting at x0, into buf. Depths below 16 are packed MSB first, so
    // at 4 bits the values 11 and 5 give the byte 0xB5. Pixels beyond the image, as in edge tiles,
    // are written as 0.
    auto fillRow = [&](std::vector<uint8_t>& buf, int y, int x0, int w, int plane) {
        std::fill(buf.begin(), buf.end(), 0);
        int bit = 0;
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < perPlane; ++c) {
                const int ch = planes == 1 ? c : plane;
                const uint32_t v = x < f.width && y < f.height ? SampleAt(x, y, ch, f.bps) : 0;
                if (f.bps == 16) {
                    const uint16_t s = uint16_t(v);
                    std::memcpy(&buf[size_t(bit / 8)], &s, 2);  // libtiff takes machine order
                } else {
                    for (int b = f.bps - 1; b >= 0; --b, ++bit)
                        if ((v >> b) & 1)
                            buf[size_t(bit / 8)] |= uint8_t(0x80 >> (bit % 8));
                    // Sub-16 samples advance bit inside their own loop; continue skips the 16-bit
                    // step below.
                    continue;
                }
                bit += 16;
            }
    };
    if (f.tile > 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, f.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, f.tile);
        // Rows per tile equal the tile side, so the byte width of a row follows from TIFFTileSize.
        // The tile fixtures are all contiguous, so plane 0 carries every sample.
        std::vector<uint8_t> tileBuf(size_t(TIFFTileSize(t)));
        const size_t rowBytes = tileBuf.size() / size_t(f.tile);
        std::vector<uint8_t> row(rowBytes + 8);
        for (int ty = 0; ty < f.height; ty += f.tile)
            for (int tx = 0; tx < f.width; tx += f.tile) {
                for (int r = 0; r < f.tile; ++r) {
                    fillRow(row, ty + r, tx, f.tile, 0);
                    std::memcpy(&tileBuf[size_t(r) * rowBytes], row.data(), rowBytes);
                }
                // tx and ty are the pixel coordinates of the tile's top-left corner.
                TIFFWriteTile(t, tileBuf.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)) + 8);
        // Separate planes are written one whole plane after another; contiguous files take a
        // single pass.
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < f.height; ++y) {
                fillRow(row, y, 0, f.width, p);
                TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(p));
            }
    }
    // Closing flushes the file, so the bytes read below are complete.
    TIFFClose(t);
    std::string bytes;
    if (FILE* in = std::fopen(path, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            bytes.append(buf, n);
        std::fclose(in);
    }
    std::remove(path);
    return bytes;
}

// pageCount starts at -1, so a count the reader never set can be told apart from 0.
struct TReadResult {
    TQXBitmap bitmap;
    std::unique_ptr<TQXMask> mask;
    TQXIOParams params;
    int32_t pageCount = -1;
    bool failed = false;
};

// Reads one page from a memory copy of the bytes. native asks for the file's own pixel format,
// page is a zero-based page index, ignoreAlpha skips the mask, and paramsOnly leaves the bitmap
// alone. Failure is taken from the Aborting flag.
void Read(const std::string& bytes, TReadResult& r, bool native = false, bool ignoreAlpha = false,
          bool paramsOnly = false, int32_t page = 0)
{
    plat::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    r.params.NativePixelFormat = native;
    r.params.TIFFImageIndex = page;
    ReadTIFFStream(r.bitmap, stream, r.pageCount, false, ignoreAlpha, false, r.mask, paramsOnly, progress, r.params);
    r.failed = aborting.load();
}

// The colour the fixture's samples stand for.
TQXRGB Expected(const TFixture& f, int x, int y)
{
    // Gives the colour the reader should show, recomputed from SampleAt.
    const auto s = [&](int c) { return SampleAt(x, y, c, f.bps); };
    // Widens a sample to 8 bits. 4-bit 11 becomes 187, 2-bit 3 becomes 255 and 1-bit 1 becomes
    // 255, while 16-bit samples keep their high byte.
    const auto to8 = [&](uint32_t v) -> uint8_t {
        switch (f.bps) {
        case 16: return uint8_t(v >> 8);
        case 4: return uint8_t(v * 17);
        case 2: return uint8_t(v * 85);
        case 1: return uint8_t(v * 255);
        default: return uint8_t(v);
        }
    };
    switch (f.photometric) {
    case PHOTOMETRIC_MINISBLACK: {
        const uint8_t g = to8(s(0));
        return TQXRGB{g, g, g};
    }
    case PHOTOMETRIC_MINISWHITE: {
        // With white as zero, the scaled value is inverted.
        const uint8_t g = uint8_t(255 - to8(s(0)));
        return TQXRGB{g, g, g};
    }
    case PHOTOMETRIC_PALETTE: {
        const uint32_t i = s(0);
        // Uses the colour map entries written by MakeTiff, high bytes only. TQXRGB braces list
        // blue, green, red, the same order the last test uses with TIFFGetB, TIFFGetG and
        // TIFFGetR.
        return TQXRGB{uint8_t(i * 7 % 256), uint8_t(255 - i % 256), uint8_t(i * 40 % 256)};
    }
    default:
        // RGB and any other photometric take the first three samples as red, green and blue,
        // listed in the same blue-first order.
        return TQXRGB{to8(s(2)), to8(s(1)), to8(s(0))};
    }
}

// Checks the size, then every pixel, reporting at most three mismatches per fixture.
void ExpectPixels(const TFixture& f, TReadResult& r)
{
    // Width and height are asserted first, so the pixel loop never reads outside the bitmap.
    ASSERT_FALSE(r.failed) << f.name;
    ASSERT_EQ(r.bitmap.GetWidth(), f.width) << f.name;
    ASSERT_EQ(r.bitmap.GetHeight(), f.height) << f.name;
    int bad = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const TQXRGB got = r.bitmap.GetPixelRGB(x, y);
            const TQXRGB want = Expected(f, x, y);
            if (!(got == want) && bad++ < 3)
                ADD_FAILURE() << f.name << " at " << x << "," << y << ": got " << int(got.r) << "," << int(got.g)
                              << "," << int(got.b) << " want " << int(want.r) << "," << int(want.g) << ","
                              << int(want.b);
        }
}

TEST(TiffReader, ReadsLibtiffFilesOfEveryAcceptedLayout)
{
    // Deflate has two compression codes, the current one and the old one, and both cases below
    // must read.
    const uint16_t zip = COMPRESSION_ADOBE_DEFLATE, zipOld = COMPRESSION_DEFLATE, pack = COMPRESSION_PACKBITS;
    const TFixture cases[] = {
        {.name = "grey8"},
        {.name = "grey8 MM", .bigEndian = true},
        {.name = "grey8 one strip", .rowsPerStrip = 7},
        {.name = "grey8 white is zero", .photometric = PHOTOMETRIC_MINISWHITE},
        {.name = "grey4", .bps = 4},
        {.name = "grey2 packbits", .bps = 2, .compression = pack},
        {.name = "grey16 II", .bps = 16},
        {.name = "grey16 MM deflate predictor", .bps = 16, .compression = zip, .bigEndian = true, .predictor = 2},
        {.name = "grey8 deflate predictor", .compression = zip, .predictor = 2},
        {.name = "grey8 lzw", .compression = COMPRESSION_LZW},
        {.name = "rgb8 MM lzw predictor", .spp = 3, .photometric = PHOTOMETRIC_RGB, .compression = COMPRESSION_LZW,
         .bigEndian = true, .predictor = 2},
        {.name = "rgb8 lzw tiles", .width = 37, .height = 21, .spp = 3, .photometric = PHOTOMETRIC_RGB,
         .compression = COMPRESSION_LZW, .tile = 16},
        {.name = "g4", .width = 45, .height = 9, .bps = 1, .photometric = PHOTOMETRIC_MINISWHITE,
         .compression = COMPRESSION_CCITTFAX4},
        {.name = "g4 black is zero", .width = 45, .height = 9, .bps = 1, .compression = COMPRESSION_CCITTFAX4},
        {.name = "g3 1d lsb2msb", .width = 45, .height = 9, .bps = 1, .photometric = PHOTOMETRIC_MINISWHITE,
         .compression = COMPRESSION_CCITTFAX3, .fillOrder = FILLORDER_LSB2MSB},
        {.name = "g3 2d fill bits", .width = 45, .height = 9, .bps = 1, .photometric = PHOTOMETRIC_MINISWHITE,
         .compression = COMPRESSION_CCITTFAX3, .rowsPerStrip = 9, .group3Options = GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS},
        {.name = "g3 black is zero", .width = 45, .height = 9, .bps = 1, .compression = COMPRESSION_CCITTFAX3},
        {.name = "modified huffman", .width = 45, .height = 9, .bps = 1, .photometric = PHOTOMETRIC_MINISWHITE,
         .compression = COMPRESSION_CCITTRLE},
        {.name = "grey8 old deflate code predictor", .compression = zipOld, .predictor = 2},
        {.name = "bilevel", .bps = 1},
        {.name = "bilevel white is zero", .bps = 1, .photometric = PHOTOMETRIC_MINISWHITE},
        {.name = "bilevel packbits lsb2msb", .bps = 1, .compression = pack, .fillOrder = FILLORDER_LSB2MSB},
        {.name = "palette8", .photometric = PHOTOMETRIC_PALETTE},
        {.name = "palette4 MM", .bps = 4, .photometric = PHOTOMETRIC_PALETTE, .bigEndian = true},
        {.name = "palette1", .bps = 1, .photometric = PHOTOMETRIC_PALETTE},
        {.name = "rgb8", .spp = 3, .photometric = PHOTOMETRIC_RGB},
        {.name = "rgb8 MM packbits", .spp = 3, .photometric = PHOTOMETRIC_RGB, .compression = pack, .bigEndian = true},
        {.name = "rgb8 deflate predictor", .spp = 3, .photometric = PHOTOMETRIC_RGB, .compression = zip, .predictor = 2},
        {.name = "rgb8 separate planes", .spp = 3, .photometric = PHOTOMETRIC_RGB, .planar = PLANARCONFIG_SEPARATE},
        {.name = "rgb8 separate deflate predictor", .spp = 3, .photometric = PHOTOMETRIC_RGB, .compression = zip,
         .planar = PLANARCONFIG_SEPARATE, .predictor = 2},
        {.name = "rgb16 MM", .spp = 3, .bps = 16, .photometric = PHOTOMETRIC_RGB, .bigEndian = true},
        {.name = "rgb16 separate planes lzw", .spp = 3, .bps = 16, .photometric = PHOTOMETRIC_RGB,
         .compression = COMPRESSION_LZW, .planar = PLANARCONFIG_SEPARATE},
        {.name = "rgb16 MM separate deflate predictor", .spp = 3, .bps = 16, .photometric = PHOTOMETRIC_RGB,
         .compression = zip, .bigEndian = true, .planar = PLANARCONFIG_SEPARATE, .predictor = 2},
        {.name = "rgba16 deflate predictor", .spp = 4, .bps = 16, .photometric = PHOTOMETRIC_RGB, .compression = zip,
         .predictor = 2, .extra = EXTRASAMPLE_UNASSALPHA},
        {.name = "grey8+alpha separate planes", .spp = 2, .planar = PLANARCONFIG_SEPARATE,
         .extra = EXTRASAMPLE_UNASSALPHA},
        {.name = "rgba8 separate planes packbits", .spp = 4, .photometric = PHOTOMETRIC_RGB, .compression = pack,
         .planar = PLANARCONFIG_SEPARATE, .extra = EXTRASAMPLE_ASSOCALPHA},
        {.name = "rgb8 tiles", .width = 37, .height = 21, .spp = 3, .photometric = PHOTOMETRIC_RGB, .tile = 16},
        {.name = "grey8 tiles deflate", .width = 37, .height = 21, .compression = zip, .tile = 16},
        {.name = "bilevel tiles", .width = 37, .height = 21, .bps = 1, .tile = 16},
        {.name = "rgba8 tiles", .width = 37, .height = 21, .spp = 4, .photometric = PHOTOMETRIC_RGB, .tile = 16,
         .extra = EXTRASAMPLE_UNASSALPHA},
    };
    for (const TFixture& f : cases) {
        TReadResult r;
        // Each fixture is written with libtiff, then read back as a single page.
        Read(MakeTiff(f), r);
        ExpectPixels(f, r);
        EXPECT_EQ(r.pageCount, 1) << f.name;
        // TIFFByteOrder is true for little-endian (II) files.
        EXPECT_EQ(r.params.TIFFByteOrder, !f.bigEndian) << f.name;
    }
}

TEST(TiffReader, NativeFormatsKeepTheSamples)
{
    {
        const TFixture f{.name = "grey16 MM", .bps = 16, .bigEndian = true};
        TReadResult r;
        Read(MakeTiff(f), r, true);
        ASSERT_FALSE(r.failed);
        // In the native format, 16-bit samples come back in host order, whatever the file's order.
        ASSERT_EQ(r.bitmap.GetPixelFormat(), qx16g);
        const auto* row = reinterpret_cast<const uint16_t*>(r.bitmap.GetScanline(2));
        for (int x = 0; x < f.width; ++x)
            EXPECT_EQ(row[x], SampleAt(x, 2, 0, 16));
    }
    {
        const TFixture f{.name = "rgb16", .spp = 3, .bps = 16, .photometric = PHOTOMETRIC_RGB};
        TReadResult r;
        Read(MakeTiff(f), r, true);
        ASSERT_EQ(r.bitmap.GetPixelFormat(), qxRGB48);
        const auto* row = reinterpret_cast<const TQXRGB48*>(r.bitmap.GetScanline(5));
        EXPECT_EQ(row[4].r, SampleAt(4, 5, 0, 16));
        EXPECT_EQ(row[4].b, SampleAt(4, 5, 2, 16));
    }
    {
        const TFixture f{.name = "cmyk8", .spp = 4, .photometric = PHOTOMETRIC_SEPARATED};
        TReadResult r;
        Read(MakeTiff(f), r, true);
        ASSERT_EQ(r.bitmap.GetPixelFormat(), qxCMYK);
        const auto* row = reinterpret_cast<const TQXCMYK*>(r.bitmap.GetScanline(3));
        // CMYK comes back inverted against the file's ink samples. At x 6, y 3 the cyan sample is
        // 222 + 33 + 54 = 309, cut to 53, so c is 202.
        EXPECT_EQ(row[6].c, 255 - SampleAt(6, 3, 0, 8));
        EXPECT_EQ(row[6].k, 255 - SampleAt(6, 3, 3, 8));
        EXPECT_FALSE(r.mask) << "four inks carry no alpha";
    }
    {
        const TFixture f{.name = "palette8", .photometric = PHOTOMETRIC_PALETTE};
        TReadResult r;
        Read(MakeTiff(f), r, true);
        ASSERT_EQ(r.bitmap.GetPixelFormat(), qx8p);
        // A native palette read keeps the index, and an 8-bit palette has 2^8 = 256 entries.
        EXPECT_EQ(r.bitmap.GetScanline(1)[3], SampleAt(3, 1, 0, 8));
        EXPECT_EQ(r.params.PaletteCount(), 256);
    }
}

TEST(TiffReader, AlphaGoesToTheMaskAtEachPixel)
{
    // alphaChannel is the sample expected in the mask; inverted means the mask holds 255 minus
    // that sample.
    struct Case {
        TFixture f;
        int alphaChannel;
        bool inverted;
    };
    const Case cases[] = {
        {{.name = "rgba", .spp = 4, .photometric = PHOTOMETRIC_RGB, .extra = EXTRASAMPLE_UNASSALPHA}, 3, false},
        {{.name = "grey+alpha", .spp = 2, .extra = EXTRASAMPLE_UNASSALPHA}, 1, false},
        // Alpha the file marks as alpha is taken as it stands; an unmarked second sample as
        // transparency.
        {{.name = "palette+alpha", .spp = 2, .photometric = PHOTOMETRIC_PALETTE, .extra = EXTRASAMPLE_UNASSALPHA}, 1,
         false},
        {{.name = "palette+associated alpha", .spp = 2, .photometric = PHOTOMETRIC_PALETTE,
          .extra = EXTRASAMPLE_ASSOCALPHA}, 1, false},
        {{.name = "palette+unspecified", .spp = 2, .photometric = PHOTOMETRIC_PALETTE,
          .extra = EXTRASAMPLE_UNSPECIFIED}, 1, true},
    };
    for (const Case& c : cases) {
        TReadResult r;
        Read(MakeTiff(c.f), r);
        ExpectPixels(c.f, r);
        ASSERT_TRUE(r.mask) << c.f.name;
        for (int y = 0; y < c.f.height; ++y)
            for (int x = 0; x < c.f.width; ++x) {
                // Alpha samples are 8-bit here, so SampleAt at depth 8 gives the expected mask
                // value.
                const uint32_t a = SampleAt(x, y, c.alphaChannel, 8);
                ASSERT_EQ(r.mask->GetPixel(x, y), int32_t(c.inverted ? 255 - a : a)) << c.f.name << x << "," << y;
            }
        // The same file read with ignoreAlpha must give the same colours and no mask.
        TReadResult ignored;
        Read(MakeTiff(c.f), ignored, false, true);
        ExpectPixels(c.f, ignored);
        EXPECT_FALSE(ignored.mask);
    }
}

TEST(TiffReader, ParamsAndPageSelection)
{
    // Three pages in one file; the second is read.
    char path[] = "/tmp/qs_tiffpg_XXXXXX";
    // Three pages of widths 5, 6 and 7, two rows each, with every sample of page p equal to p
    // times 100.
    close(mkstemp(path));
    TIFF* t = TIFFOpen(path, "wb");
    for (int p = 0; p < 3; ++p) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 5 + p);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        // Resolutions are in pixels per centimetre: 118.11 x 2.54 = 300.0 dpi, and 40 x 2.54 =
        // 101.6, rounded to 102.
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 118.11f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 40.0f);
        TIFFSetField(t, TIFFTAG_PAGENAME, "second");
        // PageNumber holds the page's own zero-based number and the total, 3.
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p, 3);
        std::vector<uint8_t> row(size_t(5 + p), uint8_t(p * 100));
        for (int y = 0; y < 2; ++y)
            TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    std::string bytes;
    FILE* in = std::fopen(path, "rb");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        bytes.append(buf, n);
    std::fclose(in);
    std::remove(path);

    TReadResult r;
    // This is a native read of index 1, the second page, so its raw 8-bit samples are 100.
    Read(bytes, r, true, false, false, 1);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.pageCount, 3);
    EXPECT_EQ(r.params.ImageCount, 3);
    EXPECT_EQ(r.bitmap.GetWidth(), 6);
    EXPECT_EQ(r.bitmap.GetScanline(1)[0], 100);
    EXPECT_EQ(r.params.DpiX, 300);
    EXPECT_EQ(r.params.DpiY, 102);
    EXPECT_EQ(r.params.TIFFPageName, "second");
    EXPECT_EQ(r.params.TIFFPageNumber, 1);
    EXPECT_EQ(r.params.TIFFPageCount, 3);

    // Index 3 is past the last of three pages: the read fails but still reports the count.
    TReadResult past;
    Read(bytes, past, false, false, false, 3);
    EXPECT_TRUE(past.failed);
    EXPECT_EQ(past.pageCount, 3);

    // A parameters-only read of the third page gives its width of 7 while the bitmap stays empty.
    TReadResult only;
    Read(bytes, only, false, false, true, 2);
    EXPECT_FALSE(only.failed);
    EXPECT_EQ(only.params.Width, 7);
    EXPECT_EQ(only.bitmap.GetWidth(), 0) << "params-only reads leave the bitmap alone";
}

// ---- hand-built files ---------------------------------------------------------------------------

struct TEntry {
    // One raw 12-byte directory entry. value holds the inline value, or an offset when the data
    // does not fit.
    uint16_t tag, type;
    uint32_t count, value;
};

// Appends little-endian, low byte first.
void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v);
    Put16(s, v >> 16);
}

// A little-endian file: header, the IFD at 8 with `entries`, its next offset, then `tail`
// (data that entries point at start at 8 + 2 + 12n + 4).
std::string BuildTiff(const std::vector<TEntry>& entries, uint32_t next, const std::string& tail,
                      uint32_t firstIfd = 8)
{
    // The header is "II", 42, then the first-directory offset. Entries go out in the order given,
    // unsorted.
    std::string s = "II";
    Put16(s, 42);
    Put32(s, firstIfd);
    Put16(s, uint32_t(entries.size()));
    for (const TEntry& e : entries) {
        Put16(s, e.tag);
        Put16(s, e.type);
        Put32(s, e.count);
        Put32(s, e.value);
    }
    // A next offset of 0 ends the chain.
    Put32(s, next);
    return s + tail;
}
// Gives the offset of the first byte after a directory of that many entries: 7 entries give 8 + 2
// + 84 + 4 = 98.
uint32_t TailAt(size_t entries) { return uint32_t(8 + 2 + 12 * entries + 4); }

// An 8 x 8 grey JPEG.
std::string SmallJpeg()
{
    // An 8 x 8 picture filled with 0x80, encoded by the engine's own JPEG writer.
    TQXBitmap b;
    b.Allocate(8, 8, qx24RGB);
    b.Fill(0x80);
    TQXIOParams params;
    params.JPEGColorSpace = 1;
    params.JPEGQuality = 75;
    plat::TMemoryStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteJPEGStream(out, b, params, progress);
    return std::string(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
}

// An 4 x 2 grey page whose one strip of 8 bytes follows the directory.
std::vector<TEntry> GreyPage(uint32_t stripOffset, uint32_t byteCount, uint32_t rowsPerStrip = 2)
{
    // Positions in the list matter: 0 width, 1 height, 2 bits per sample, 3 photometric (1, black
    // is zero), 4 strip offsets, 5 rows per strip, 6 byte counts. The cases below replace entries
    // by these indexes.
    return {{256, 3, 1, 4}, {257, 3, 1, 2},           {258, 3, 1, 8},         {262, 3, 1, 1},
            {273, 4, 1, stripOffset}, {278, 4, 1, rowsPerStrip}, {279, 4, 1, byteCount}};
}

TEST(TiffReader, DamagedFilesFailOrReadInPartNeverCrash)
{
    // Eight grey samples of the 4 x 2 page; a correct read shows 0x10 at the top left.
    const std::string pixels = "\x10\x20\x30\x40\x50\x60\x70\x80";
    // 98: the pixels follow a seven-entry directory.
    const uint32_t at = TailAt(7);
    struct Case {
        std::string name;
        std::string bytes;
        bool fails;
        int firstPixel;  // -1: not checked
    };
    // The first cases cover rows per strip of all ones, and zero or oversized byte counts that
    // fall back to the end of the stream. They also cover a strip offset past the end that reads
    // as blank (first pixel 0), a missing first directory, a bad byte-order mark, and a directory
    // whose next offset points to itself.
    std::vector<Case> cases = {
        {"good", BuildTiff(GreyPage(at, 8), 0, pixels), false, 0x10},
        {"rows per strip all ones", BuildTiff(GreyPage(at, 8, 0xFFFFFFFF), 0, pixels), false, 0x10},
        {"byte count 0 reads to the end", BuildTiff(GreyPage(at, 0), 0, pixels), false, 0x10},
        {"byte count past the end", BuildTiff(GreyPage(at, 0x7FFFFFFF), 0, pixels), false, 0x10},
        {"strip offset past the end", BuildTiff(GreyPage(0xFFFFFFF0, 8), 0, pixels), false, 0},
        {"first IFD offset 0", BuildTiff(GreyPage(at, 8), 0, pixels, 0), true, -1},
        {"first IFD past the end", BuildTiff(GreyPage(at, 8), 0, pixels, 0x10000), true, -1},
        {"bad byte order", "XX" + BuildTiff(GreyPage(at, 8), 0, pixels).substr(2), true, -1},
        {"IFD points to itself", BuildTiff(GreyPage(at, 8), 8, pixels), false, 0x10},
        {"empty", "", true, -1},
    };
    {
        // A chain A -> B -> A: B is a second page whose next offset leads back to A.
        std::string s = BuildTiff(GreyPage(at, 8), at + 8, pixels);
        // B's header is cut off, so its directory starts at at + 8, just after A's pixels, and its
        // strip offset reuses those pixels. Its next offset, 8, leads back to A.
        const std::string b = BuildTiff(GreyPage(at, 8), 8, "").substr(8);
        cases.push_back({"IFD cycle of two", s + b, false, 0x10});
    }
    {
        // Unequal BitsPerSample values.
        const uint32_t at8 = TailAt(8);
        // Eight entries put the tail at 110. The three BitsPerSample values live there, and the
        // pixels start six bytes later.
        auto e = GreyPage(at8 + 6, 8);
        e[2] = {258, 3, 3, at8};
        e.push_back({277, 3, 1, 3});
        // Bits of 8, 8 and 16 for the three samples, which the reader must refuse.
        std::string tail = std::string("\x08\x00\x08\x00\x10\x00", 6) + pixels;
        cases.push_back({"unequal bits per sample", BuildTiff(e, 0, tail), true, -1});
    }
    {
        // A colour map shorter than 3 x 256 values: indexes give black.
        const uint32_t at8 = TailAt(8);
        auto e = GreyPage(at8, 8);
        // Photometric 3 is palette, and the map at at8 + 8 has 12 values instead of 768.
        e[3] = {262, 3, 1, 3};
        e.push_back({320, 3, 12, at8 + 8});
        cases.push_back({"short colour map", BuildTiff(e, 0, pixels + std::string(24, '\x7f')), false, 0});
    }
    {
        // Tiles far larger than the engine takes.
        auto e = GreyPage(at, 8);
        // Tile width and length are 2^30 each.
        e.push_back({322, 4, 1, 0x40000000});
        e.push_back({323, 4, 1, 0x40000000});
        e.push_back({324, 4, 1, at});
        cases.push_back({"huge tiles", BuildTiff(e, 0, pixels), true, -1});
    }
    {
        // Tiles within the engine's limit but thousands of times the image.
        auto e = GreyPage(at, 8);
        // Tiles of 8192 x 8192 for a 4 x 2 image.
        e.push_back({322, 4, 1, 8192});
        e.push_back({323, 4, 1, 8192});
        e.push_back({324, 4, 1, at});
        cases.push_back({"tiles far larger than the image", BuildTiff(e, 0, pixels), true, -1});
    }
    {
        // A width the engine refuses before allocating.
        auto e = GreyPage(at, 8);
        e[0] = {256, 4, 1, 0x7FFFFFFF};
        cases.push_back({"huge width", BuildTiff(e, 0, pixels), true, -1});
    }
    {
        // Strip offsets as an array whose count runs far past the stream: counts as absent.
        auto e = GreyPage(at, 8);
        // 0x10000000 LONG offsets would need 1 GiB of file.
        e[4] = {273, 4, 0x10000000, at};
        cases.push_back({"strip offsets beyond the stream", BuildTiff(e, 0, pixels), true, -1});
    }
    {
        // Deflate that inflates far past its rows, and deflate that is garbage.
        auto e = GreyPage(TailAt(8), 0);
        e.push_back({259, 3, 1, 8});
        // 100000 bytes of 0x10 inflate far past the 8 bytes the strip needs. The extra must be
        // dropped while the first pixel still reads as 0x10.
        std::vector<uint8_t> big(100000, 0x10);
        uLongf n = compressBound(big.size());
        std::string z(n, '\0');
        compress(reinterpret_cast<Bytef*>(z.data()), &n, big.data(), big.size());
        z.resize(n);
        cases.push_back({"deflate past the rows", BuildTiff(e, 0, z), false, 0x10});
        // A zlib header followed by bytes that do not inflate.
        cases.push_back({"deflate garbage", BuildTiff(e, 0, "\x78\x9c\xff\xff\xff\xff\xff"), true, -1});
    }
    {
        // Sizes the strips cannot fill are refused before the picture is allocated.
        auto e = GreyPage(at, 8);
        // 16384 x 16384 at 8 bits needs 256 MiB of samples, far more than an 8-byte uncompressed
        // strip can supply.
        e[0] = {256, 4, 1, 16384};
        e[1] = {257, 4, 1, 16384};
        cases.push_back({"16384 x 16384 from an 8-byte strip", BuildTiff(e, 0, pixels), true, -1});
        auto z = GreyPage(TailAt(8), 0);
        z[0] = {256, 4, 1, 16384};
        z[1] = {257, 4, 1, 16384};
        z.push_back({259, 3, 1, 8});
        cases.push_back({"16384 x 16384 from a few bytes of deflate", BuildTiff(z, 0, "\x78\x9c\x63\x00\x00\x00\x01\x00\x01"), true, -1});
    }
    {
        // Strips and tiles without byte counts, or with counts the file does not hold, read to the
        // end of the file: that is all the data they have, and a big page it cannot fill is
        // refused like any other. A small page still reads to the end.
        auto noCounts = GreyPage(TailAt(6), 0);
        // Dropping the last entry removes the byte counts and leaves six entries.
        noCounts.pop_back();
        cases.push_back({"no byte counts reads to the end", BuildTiff(noCounts, 0, pixels), false, 0x10});
        const std::string deflate = "\x78\x9c\x63\x00\x00\x00\x01\x00\x01";
        // A 16384 x 16384 page of the compression whose one block (no byte count) follows the
        // directory; `more` adds tags.
        const auto big = [&](uint16_t compression, uint16_t bits, std::vector<TEntry> more = {}) {
            // Photometric is 0 (white is zero) for 1-bit pages and 1 otherwise.
            std::vector<TEntry> e = {{256, 4, 1, 16384}, {257, 4, 1, 16384}, {258, 3, 1, bits},
                                     {259, 3, 1, compression}, {262, 3, 1, bits == 1 ? 0u : 1u}};
            e.insert(e.end(), more.begin(), more.end());
            // Any extra tags here are tile sizes, so the data offset goes in TileOffsets (324)
            // instead of StripOffsets (273).
            const bool tiled = !more.empty();
            e.push_back({uint16_t(tiled ? 324 : 273), 4, 1, 0});
            // The offset is set after the push, so it accounts for the offset entry itself.
            e.back().value = TailAt(e.size());
            std::sort(e.begin(), e.end(), [](const TEntry& x, const TEntry& y) { return x.tag < y.tag; });
            return e;
        };
        // Uncompressed, deflate and PackBits (32773) pages are each fed the same few bytes of
        // deflate.
        for (const uint16_t compression : {uint16_t(1), uint16_t(8), uint16_t(32773)})
            cases.push_back({"16384 x 16384 without byte counts, compression " + std::to_string(compression),
                             BuildTiff(big(compression, 8), 0, deflate), true, -1});
        cases.push_back({"16384 x 16384 tile without a byte count",
                         BuildTiff(big(8, 8, {{322, 4, 1, 16384}, {323, 4, 1, 16384}}), 0, deflate), true, -1});
        // Fax spends a bit on a row at the least, JPEG a bit on a block.
        cases.push_back({"16384 x 16384 of fax from a few bytes", BuildTiff(big(4, 1), 0, std::string(64, '\0')), true, -1});
        // Fax needs at least one bit per row, 16384 bits or 2048 bytes, against the 64 given. JPEG
        // has 2048 blocks a side, over four million blocks, so it needs at least 512 KiB against
        // the tiny 8 x 8 file.
        cases.push_back({"16384 x 16384 of JPEG from an 8 x 8 JPEG", BuildTiff(big(7, 8), 0, SmallJpeg()), true, -1});
        // Two strips whose counts lie in an array beyond the stream (read as absent).
        const uint32_t at7 = TailAt(7);
        // 8192 rows per strip give two strips for 16384 rows.
        auto unreachable = GreyPage(at7, 0, 8192);
        unreachable[0] = {256, 4, 1, 16384};
        unreachable[1] = {257, 4, 1, 16384};
        unreachable[4] = {273, 4, 2, at7};
        // The two byte counts sit at offset 0xFFFFFF00, beyond the stream, so they are read as
        // absent.
        unreachable[6] = {279, 4, 2, 0xFFFFFF00};
        unreachable.push_back({259, 3, 1, 8});
        std::string offsets;
        // Both strip offsets point just past these eight bytes of offsets, at the deflate data.
        Put32(offsets, TailAt(8) + 8);
        Put32(offsets, TailAt(8) + 8);
        // The compression entry made eight entries, so the offset array moves to TailAt(8).
        unreachable[4].value = TailAt(8);
        cases.push_back({"16384 x 16384, byte counts beyond the stream", BuildTiff(unreachable, 0, offsets + deflate), true, -1});
    }
    {
        // A SHORT array whose count times 2 wraps to 4 in 32 bits: not an inline array.
        auto e = GreyPage(at, 8);
        // 0x80000002 SHORTs times 2 bytes is 0x100000004, which wraps to 4 in 32 bits.
        e[4] = {273, 3, 0x80000002, at};
        cases.push_back({"array count that wraps", BuildTiff(e, 0, pixels), true, -1});
    }
    for (const Case& c : cases) {
        TReadResult r;
        Read(c.bytes, r);
        EXPECT_EQ(r.failed, c.fails) << c.name;
        // Width and the first pixel are checked only for cases that read.
        if (!c.fails && c.firstPixel >= 0) {
            ASSERT_EQ(r.bitmap.GetWidth(), 4) << c.name;
            EXPECT_EQ(r.bitmap.GetPixelRGB(0, 0).g, c.firstPixel) << c.name;
        }
    }
}

TEST(TiffReader, LzwWithoutDecoderFailsEvenForTheParameters)
{
    // An LZW (5) page with an intact 8-byte strip, so only the missing decoder can make it fail.
    auto e = GreyPage(TailAt(8), 8);
    e.push_back({259, 3, 1, 5});
    const std::string bytes = BuildTiff(e, 0, "\x10\x20\x30\x40\x50\x60\x70\x80");
    // The decoder is reached through a global hook. Clearing it removes LZW, and it is restored
    // after the loop so later tests still decode LZW.
    const TTIFFLZWDecompressProc saved = TIFFLZWDecompressHook;
    TIFFLZWDecompressHook = nullptr;
    for (bool paramsOnly : {false, true}) {
        TReadResult r;
        Read(bytes, r, false, false, paramsOnly);
        // Even a parameters-only read fails without the decoder.
        EXPECT_TRUE(r.failed) << paramsOnly;
    }
    TIFFLZWDecompressHook = saved;
}

// A page whose compression has no decoder here, or whose samples have no conversion, is refused
// with a line in the debug log, not shown black; its parameters still read.
TEST(TiffReader, PagesItCannotDecodeAreRefused)
{
    // 64 bytes cover the largest 4 x 2 layout here, which needs 32 bytes.
    const std::string pixels(64, '\x40');
    struct Case {
        const char* name;
        std::vector<TEntry> entries;
        const char* logged;
    };
    // Merges extra tags into GreyPage, replacing an entry with the same tag or appending a new
    // one.
    const auto page = [&](std::vector<TEntry> extra) {
        auto e = GreyPage(TailAt(7 + extra.size()), 64);
        for (const TEntry& x : extra) {
            bool replaced = false;
            for (TEntry& have : e)
                if (have.tag == x.tag)
                    have = x, replaced = true;
            if (!replaced)
                e.push_back(x);
        }
        return e;
    };
    // Each case expects a refused read, a successful parameters-only read, and its own line in the
    // debug log.
    const Case cases[] = {
        {"WebP", page({{259, 3, 1, 50001}}), "compression 50001 has no decoder"},
        {"LZMA", page({{259, 3, 1, 34925}}), "compression 34925 has no decoder"},
        {"JPEG 2000", page({{259, 3, 1, 34712}}), "compression 34712 has no decoder"},
        {"12-bit grey", page({{258, 3, 1, 12}}), "photometric 1 with 1 samples of 12 bits cannot be converted"},
        {"32-bit grey", page({{258, 3, 1, 32}}), "photometric 1 with 1 samples of 32 bits cannot be converted"},
        {"16-bit grey and alpha", page({{258, 3, 1, 16}, {277, 3, 1, 2}}),
         "photometric 1 with 2 samples of 16 bits cannot be converted"},
        {"transparency mask", page({{262, 3, 1, 4}}), "photometric 4 with 1 samples of 8 bits cannot be converted"},
        {"signed samples", page({{339, 3, 1, 2}}), "sample format 2 cannot be converted"},
        {"floating-point samples", page({{258, 3, 1, 32}, {339, 3, 1, 3}}), "sample format 3 cannot be converted"},
        {"RGB of two samples", page({{262, 3, 1, 2}, {277, 3, 1, 2}}),
         "photometric 2 with 2 samples of 8 bits cannot be converted"},
        {"4-bit RGB planes", page({{258, 3, 1, 4}, {262, 3, 1, 2}, {277, 3, 1, 3}, {284, 3, 1, 2}}),
         "photometric 2 with 3 samples of 4 bits in planes cannot be converted"},
    };
    // The log goes to a fresh temporary directory.
    char dir[] = "/tmp/qs_tifflog_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/debug.log";
    DebugLogFileName = plat::Utf8ToWide(log);
    for (const Case& c : cases) {
        const std::string bytes = BuildTiff(c.entries, 0, pixels);
        TReadResult r;
        Read(bytes, r);
        EXPECT_TRUE(r.failed) << c.name;
        TReadResult params;
        Read(bytes, params, false, false, true);
        EXPECT_FALSE(params.failed) << c.name;
        EXPECT_EQ(params.params.Width, 4) << c.name;
        // Closing the log flushes it before the file is read.
        CloseDebugLog();
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Log lines carry the prefix "TIFF: ".
        EXPECT_NE(text.find(std::string("TIFF: ") + c.logged), std::string::npos) << c.name;
    }
    // Clearing the name and closing the log again stops later tests from writing to the removed
    // file.
    DebugLogFileName.clear();
    CloseDebugLog();
    std::remove(log.c_str());
    rmdir(dir);
}

TEST(TiffReader, ChainsEndAtAnyOffsetSeenBefore)
{
    const uint32_t at = TailAt(7);
    const std::string pixels(8, '\x33');
    // A's next offset leads to B, right after A's pixels; B, with its header cut off, points back
    // to A at 8.
    const std::string a = BuildTiff(GreyPage(at, 8), at + 8, pixels);
    const std::string b = BuildTiff(GreyPage(at, 8), 8, "").substr(8);
    TReadResult r;
    // Asking for page 5 in a parameters-only read walks the whole chain. It fails, and the count
    // stops at two pages instead of looping.
    Read(a + b, r, false, false, true, 5);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.pageCount, 2);
    TReadResult self;
    // A directory whose next offset is itself counts once.
    Read(BuildTiff(GreyPage(at, 8), 8, pixels), self, false, false, true);
    EXPECT_EQ(self.pageCount, 1);
}

TEST(TiffReader, ProbesTellTheContainersApart)
{
    const uint32_t at = TailAt(7);
    const std::string tiff = BuildTiff(GreyPage(at, 8), 0, std::string(8, '\0'));
    auto probe = [](const std::string& bytes, bool (*p)(plat::TStream&)) {
        plat::TMemoryStream s;
        s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        s.SetPosition(0);
        const bool result = p(s);
        // Every probe must leave the stream at 0, whether it matched or not.
        EXPECT_EQ(s.Position(), 0);
        return result;
    };
    EXPECT_TRUE(probe(tiff, IsTIFFStream));
    EXPECT_FALSE(probe(tiff, IsCameraRAWTIFFStream));
    EXPECT_FALSE(probe(tiff, IsHDPStream));
    // The 8-byte header alone, with no directory, is not a TIFF.
    EXPECT_FALSE(probe(tiff.substr(0, 8), IsTIFFStream));
    auto noLength = GreyPage(at, 8);
    // ImageLength is swapped for tag 300, so the page has no height and is rejected.
    noLength[1] = {300, 3, 1, 2};
    EXPECT_FALSE(probe(BuildTiff(noLength, 0, ""), IsTIFFStream));
    // "MM" with 0xBA at byte 8 is not a TIFF.
    std::string mm = "MM\x00\x2a\x00\x00\x00\x08\xba\x01";
    mm += std::string(20, '\0');
    EXPECT_FALSE(probe(mm, IsTIFFStream));

    auto dng = GreyPage(at, 8);
    // DNGVersion (50706), four BYTEs inline, marks a camera raw file.
    dng.push_back({50706, 1, 4, 0x00000401});
    EXPECT_TRUE(probe(BuildTiff(dng, 0, ""), IsCameraRAWTIFFStream));
    // SubIFDs (330) plus tag 37398 make width 160 count as raw, while width 640 does not.
    for (const auto& [w, raw] : {std::pair{160u, true}, std::pair{640u, false}}) {
        auto ep = GreyPage(at, 8);
        ep[0] = {256, 3, 1, w};
        ep.push_back({330, 4, 1, 8});
        ep.push_back({37398, 1, 4, 0});
        EXPECT_EQ(probe(BuildTiff(ep, 0, ""), IsCameraRAWTIFFStream), raw) << w;
    }
    // A directory of these five HD Photo tags is accepted by the HD Photo probe.
    std::vector<TEntry> hdp = {{48129, 3, 1, 0}, {48256, 4, 1, 0}, {48257, 4, 1, 0}, {48320, 4, 1, 0}, {48321, 4, 1, 0}};
    EXPECT_TRUE(probe(BuildTiff(hdp, 0, ""), IsHDPStream));
}

}  // namespace

namespace {

// libtiff's own RGBA reading of a file, top row first.
std::vector<uint32_t> LibtiffRGBA(const std::string& path, uint32_t& w, uint32_t& h)
{
    // Fills w and h from the file and returns w x h packed pixels, or an empty vector when the
    // file cannot be opened or read.
    std::vector<uint32_t> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return out;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    out.resize(size_t(w) * h);
    // ORIENTATION_TOPLEFT puts the top row first, matching the reader's scanline order.
    if (!TIFFReadRGBAImageOriented(t, w, h, out.data(), ORIENTATION_TOPLEFT, 0))
        out.clear();
    TIFFClose(t);
    return out;
}

// Returns the whole file as bytes, or an empty string if it cannot be opened.
std::string ReadFileBytes(const std::string& path)
{
    std::string bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            bytes.append(buf, n);
        std::fclose(in);
    }
    return bytes;
}

TEST(TiffReader, RealFileRecompressedByTiffcpMatchesLibtiff)
{
    const std::string source = std::string(QS_TEST_DATA_DIR) + "/io/rose.tif";
    // The test is skipped when tiffcp is not installed at /usr/bin.
    if (access("/usr/bin/tiffcp", X_OK) != 0)
        GTEST_SKIP() << "tiffcp is not installed";
    char dir[] = "/tmp/qs_tiffcp_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Each option set recompresses the same picture: no compression, LZW, LZW and deflate with the
    // horizontal predictor, PackBits, separate planes, 16 x 16 LZW tiles, big-endian deflate, and
    // strips of 5 rows.
    const char* variants[] = {"-c none", "-c lzw", "-c lzw:2", "-c zip:2", "-c packbits", "-c none -p separate",
                              "-c lzw -t -w 16 -l 16", "-c zip -B", "-c none -r 5"};
    for (const char* options : variants) {
        const std::string out = std::string(dir) + "/v.tif";
        // Each variant overwrites the same output file, and tiffcp's messages are discarded.
        const std::string cmd = "/usr/bin/tiffcp " + std::string(options) + " " + source + " " + out + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << options;
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> want = LibtiffRGBA(out, w, h);
        ASSERT_FALSE(want.empty()) << options;
        TReadResult r;
        // Alpha is ignored, so only colours are compared with libtiff's RGBA.
        Read(ReadFileBytes(out), r, false, true);
        ASSERT_FALSE(r.failed) << options;
        int bad = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t p = want[size_t(y) * w + x];
                const TQXRGB got = r.bitmap.GetPixelRGB(int32_t(x), int32_t(y));
                // libtiff's packed pixel is unpacked with TIFFGetR, TIFFGetG and TIFFGetB into
                // TQXRGB's blue-first braces.
                if (!(got == TQXRGB{uint8_t(TIFFGetB(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetR(p))}))
                    ++bad;
            }
        // Every pixel must match exactly.
        EXPECT_EQ(bad, 0) << options;
        std::remove(out.c_str());
    }
    rmdir(dir);
}

}  // namespace
