// The TIFF reader over the fixture matrix of tests/data/tiff_matrix (ImageMagick pictures
// recompressed and relaid by tiffcp; see make_matrix.sh there), every page of every file
// against libtiff's decoding of the same file:
//   - 8- and 16-bit grey and RGB samples, with their alpha, against libtiff's raw samples,
//     exactly (16-bit samples keep their high byte in 24-bit output);
//   - pages kept in a native format (qx8g, qx16g, qx8p, qxCMYK, qxRGB48) sample for sample;
//   - everything else against libtiff's RGBA reader: exactly, except JPEG pages (within 1 of
//     libtiff, both decoding through libjpeg; they agree exactly today) and CMYK turned to RGB,
//     where the engine's conversion and libtiff's complements round apart (within kCmykBound),
//     and uncompressed YCbCr, whose conversions round apart too (within kYCbCrBound).
#include "imaging/codecs/tiff_reader.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Largest allowed per-channel difference from libtiff for each case in the header above; pages
// with no case of their own must match exactly.
constexpr int kJpegBound = 1;
constexpr int kCmykBound = 2;
constexpr int kYCbCrBound = 1;

// QS_TEST_DATA_DIR comes from the build.
std::string MatrixDir() { return std::string(QS_TEST_DATA_DIR) + "/tiff_matrix"; }

std::vector<std::string> MatrixFiles()
{
    std::vector<std::string> files;
    // A missing directory sets ec instead of throwing and gives an empty list, which the matrix
    // test turns into a skip; the list is sorted so files are checked in a fixed order.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(MatrixDir(), ec))
        if (e.path().extension() == ".tif")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Returns an empty string when the file cannot be opened; callers take empty as a missing fixture.
std::string Slurp(const std::string& path)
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

// One page as libtiff decodes it.
struct TLibtiffPage {
    // The defaults of spp, bps, planar and compression are the TIFF defaults for those tags, so
    // tags a directory leaves out still give sensible values.
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 1, photometric = 0, planar = 1, compression = 1;
    std::vector<uint16_t> extra;
    std::vector<uint32_t> rgba;     // top row first
    std::vector<uint16_t> samples;  // width x height x spp for 8- and 16-bit pages, else empty

    // Samples are interleaved: with width 10 and spp 3, pixel (2, 1) channel 1 is at (1 * 10 + 2)
    // * 3 + 1 = 37.
    uint16_t Sample(uint32_t x, uint32_t y, int c) const { return samples[(size_t(y) * width + x) * spp + size_t(c)]; }
};

// Raw samples of the current directory, strips or tiles, either planar configuration.
void ReadSamples(TIFF* t, TLibtiffPage& p)
{
    // Other bit depths leave samples empty, which sends the page to the RGBA comparison.
    if (p.bps != 8 && p.bps != 16)
        return;
    // JPEG-compressed YCbCr pages are asked to come back from libtiff as RGB samples.
    if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // With separate planes each plane holds one sample per pixel and the plane number picks the
    // channel; with contiguous samples there is one plane of spp samples.
    const bool separate = p.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? p.spp : 1;
    const int perPlane = separate ? 1 : p.spp;
    const int bytes = p.bps / 8;
    p.samples.assign(size_t(p.width) * p.height * p.spp, 0);
    // Copies one decoded strip or tile into samples, clipping the parts of edge blocks that lie
    // outside the image; 16-bit samples are copied in the byte order libtiff hands back.
    auto put = [&](const uint8_t* block, uint32_t bw, uint32_t bh, uint32_t x0, uint32_t y0, int plane) {
        for (uint32_t r = 0; r < bh && y0 + r < p.height; ++r)
            for (uint32_t x = 0; x < bw && x0 + x < p.width; ++x)
                for (int c = 0; c < perPlane; ++c) {
                    const uint8_t* s = block + ((size_t(r) * bw + x) * perPlane + size_t(c)) * bytes;
                    uint16_t v = s[0];
                    if (bytes == 2)
                        std::memcpy(&v, s, 2);
                    p.samples[(size_t(y0 + r) * p.width + x0 + x) * p.spp + size_t(separate ? plane : c)] = v;
                }
    };
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
        std::vector<uint8_t> buf(size_t(TIFFTileSize(t)));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < p.height; y += tl)
                for (uint32_t x = 0; x < p.width; x += tw)
                    if (TIFFReadTile(t, buf.data(), x, y, 0, uint16_t(plane)) > 0)
                        put(buf.data(), tw, tl, x, y, plane);
    } else {
        uint32_t rps = p.height;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
        // RowsPerStrip is clamped to the height, so a huge value such as all ones cannot overflow
        // the strip count below.
        rps = std::min(rps, p.height);
        // Separate planes store their strips one plane after another; with height 100 and 64 rows
        // per strip there are 2 strips per plane, so strip 3 is plane 1 starting at row 64.
        const uint32_t perPlaneStrips = (p.height + rps - 1) / rps;
        std::vector<uint8_t> buf(size_t(TIFFStripSize(t)));
        for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s)
            if (TIFFReadEncodedStrip(t, s, buf.data(), tmsize_t(buf.size())) > 0)
                put(buf.data(), p.width, rps, 0, (s % perPlaneStrips) * rps, int(s / perPlaneStrips));
    }
}

std::vector<TLibtiffPage> LibtiffPages(const std::string& path)
{
    std::vector<TLibtiffPage> pages;
    // An unreadable file gives no pages, which fails the matrix test's assertion.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return pages;
    do {
        TLibtiffPage p;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bps);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &p.planar);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric);
        uint16_t n = 0;
        uint16_t* values = nullptr;
        if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &n, &values))
            p.extra.assign(values, values + n);
        p.rgba.resize(size_t(p.width) * p.height);
        // When libtiff's RGBA reader refuses the page, rgba is emptied; a page then with no usable
        // samples either is skipped in the comparison.
        if (!TIFFReadRGBAImageOriented(t, p.width, p.height, p.rgba.data(), ORIENTATION_TOPLEFT, 0))
            p.rgba.clear();
        ReadSamples(t, p);
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

struct TOurs {
    TQXBitmap bitmap;
    std::unique_ptr<TQXMask> mask;
    TQXIOParams params;
    // pages stays -1 unless the reader stores the file's page count; failed is taken from the
    // abort flag after reading.
    int32_t pages = -1;
    bool failed = false;
};

void ReadOurs(const std::string& bytes, int32_t page, bool native, TOurs& r)
{
    plat::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    r.params.NativePixelFormat = native;
    r.params.TIFFImageIndex = page;
    ReadTIFFStream(r.bitmap, stream, r.pages, false, false, false, r.mask, false, progress, r.params);
    // The reader raises the abort flag when it refuses a page, and the tests count that as a
    // failed read.
    r.failed = aborting.load();
}

bool FromSamples(const TLibtiffPage& p)
{
    // Only uncompressed-colour grey and RGB pages of 8 or 16 bits are checked against raw samples;
    // JPEG and every other page go against libtiff's RGBA output.
    return !p.samples.empty() && p.compression != COMPRESSION_JPEG &&
           (p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE ||
            p.photometric == PHOTOMETRIC_RGB);
}

// The 24-bit colour and alpha a page's raw samples stand for.
void ExpectedFromSamples(const TLibtiffPage& p, uint32_t x, uint32_t y, TQXRGB& rgb, int& alpha)
{
    // 16-bit samples keep only their high byte: 0x1234 becomes 0x12.
    const auto to8 = [&](int c) { return uint8_t(p.bps == 16 ? p.Sample(x, y, c) >> 8 : p.Sample(x, y, c)); };
    alpha = -1;
    if (p.photometric == PHOTOMETRIC_RGB) {
        // The brace order is blue, green, red, the same order used for the RGBA values in
        // CompareColours.
        rgb = TQXRGB{to8(2), to8(1), to8(0)};
        // Alpha is expected only when the page declares extra samples; otherwise it stays -1 and
        // the mask is not checked.
        if (p.spp >= 4 && !p.extra.empty())
            alpha = to8(3);
    } else {
        uint8_t g = to8(0);
        // MinIsWhite grey is inverted so that 0 becomes white.
        if (p.photometric == PHOTOMETRIC_MINISWHITE)
            g = uint8_t(255 - g);
        rgb = TQXRGB{g, g, g};
        if (p.spp >= 2 && !p.extra.empty())
            alpha = to8(1);
    }
}

// Largest difference over the page's 24-bit colours (and alpha when the samples give it).
int CompareColours(const TLibtiffPage& p, TOurs& r, std::string& where)
{
    int worst = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            TQXRGB want;
            int alpha = -1;
            if (FromSamples(p)) {
                ExpectedFromSamples(p, x, y, want, alpha);
            } else {
                const uint32_t v = p.rgba[size_t(y) * p.width + x];
                want = TQXRGB{uint8_t(TIFFGetB(v)), uint8_t(TIFFGetG(v)), uint8_t(TIFFGetR(v))};
            }
            const TQXRGB got = r.bitmap.GetPixelRGB(int32_t(x), int32_t(y));
            int d = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
            if (alpha >= 0)
                d = std::max(d, r.mask ? std::abs(r.mask->GetPixel(int32_t(x), int32_t(y)) - alpha) : 255);
            // Only a strictly larger difference moves where, so it names the first pixel that has
            // the worst difference.
            if (d > worst) {
                worst = d;
                where = std::to_string(x) + "," + std::to_string(y);
            }
        }
    return worst;
}

// Native bitmaps against the raw samples; -1 when the page is not kept natively.
int CompareNative(const TLibtiffPage& p, TOurs& r)
{
    const TQXPixelFormat pf = r.bitmap.GetPixelFormat();
    // Returns -1 for pages without raw samples or read into a non-native format, so the caller
    // compares colours instead.
    if (p.samples.empty() || (pf != qx8g && pf != qx16g && pf != qx8p && pf != qxCMYK && pf != qxRGB48))
        return -1;
    int worst = 0;
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = r.bitmap.GetScanline(int32_t(y));
        for (uint32_t x = 0; x < p.width; ++x) {
            int d = 0;
            switch (pf) {
            case qx8g:
                d = std::abs(row[x] - (p.photometric == PHOTOMETRIC_MINISWHITE ? 255 - p.Sample(x, y, 0) : p.Sample(x, y, 0)));
                break;
            case qx8p:
                d = std::abs(row[x] - p.Sample(x, y, 0));
                break;
            case qx16g: {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                d = std::abs(v - p.Sample(x, y, 0));
                break;
            }
            case qxCMYK:
                for (int c = 0; c < 4; ++c)
                    d = std::max(d, std::abs(row[4 * x + c] - (255 - (p.bps == 16 ? p.Sample(x, y, c) >> 8 : p.Sample(x, y, c)))));
                break;
            case qxRGB48: {
                // Native 48-bit pixels hold three 16-bit values in memory order, compared exactly
                // with libtiff's samples.
                uint16_t v[3];  // red, green, blue
                std::memcpy(v, row + 6 * x, 6);
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(v[c] - p.Sample(x, y, c)));
                break;
            }
            default:
                break;
            }
            worst = std::max(worst, d);
        }
    }
    return worst;
}

TEST(TiffMatrix, EveryFixtureReadsAsLibtiffDecodesIt)
{
    const std::vector<std::string> files = MatrixFiles();
    if (files.empty())
        GTEST_SKIP() << "no fixtures in " << MatrixDir();
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        const std::vector<TLibtiffPage> pages = LibtiffPages(path);
        ASSERT_FALSE(pages.empty()) << name;
        const std::string bytes = Slurp(path);
        for (size_t i = 0; i < pages.size(); ++i) {
            const TLibtiffPage& p = pages[i];
            // The bound is the largest of those that apply: a JPEG CMYK page allows 2, a JPEG
            // YCbCr page 1.
            int bound = p.compression == COMPRESSION_JPEG ? kJpegBound : 0;
            if (p.photometric == PHOTOMETRIC_SEPARATED)
                bound = std::max(bound, kCmykBound);
            if (p.photometric == PHOTOMETRIC_YCBCR)
                bound = std::max(bound, kYCbCrBound);
            // Each page is read twice, once converted and once in its native format.
            for (bool native : {false, true}) {
                const std::string what = name + " page " + std::to_string(i) + (native ? " native" : "");
                TOurs r;
                ReadOurs(bytes, int32_t(i), native, r);
                // Tiles go only into the 1-, 8- and 24-bit formats and 16-bit grey: a tiled
                // page kept as CMYK or 48-bit RGB is refused.
                // JPEG data of four components (RGB with alpha) have no 24-bit reading.
                const bool refused = (native && p.compression != COMPRESSION_JPEG &&
                                      name.find("_t_") != std::string::npos &&
                                      ((p.photometric == PHOTOMETRIC_SEPARATED && p.bps == 8) ||
                                       (p.photometric == PHOTOMETRIC_RGB && p.bps == 16 && p.spp == 3))) ||
                                     (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_RGB && p.spp == 4);
                EXPECT_EQ(r.failed, refused) << what;
                // The page count must be the whole file's count whichever page was asked for, even
                // when the page itself was refused.
                EXPECT_EQ(r.pages, int32_t(pages.size())) << what;
                // A failed read or a size other than libtiff's is only accepted when the page is
                // one of the refused kinds.
                if (r.failed || r.bitmap.GetWidth() != int32_t(p.width) || r.bitmap.GetHeight() != int32_t(p.height)) {
                    EXPECT_TRUE(refused) << what << " size " << r.bitmap.GetWidth() << "x" << r.bitmap.GetHeight();
                    continue;
                }
                // Fill order 2 reverses the bits of samples up to 8 bits only; libtiff reverses
                // every byte.
                if (p.bps == 16 && name.find("lsb2msb") != std::string::npos)
                    continue;
                // A native page is compared sample for sample and may differ only by the JPEG
                // bound for JPEG pages, otherwise not at all.
                const int nativeDiff = native ? CompareNative(p, r) : -1;
                if (nativeDiff >= 0) {
                    EXPECT_LE(nativeDiff, p.compression == COMPRESSION_JPEG ? kJpegBound : 0) << what;
                    continue;
                }
                if (!FromSamples(p) && p.rgba.empty())
                    continue;  // libtiff itself gives no colours
                std::string where;
                EXPECT_LE(CompareColours(p, r, where), bound) << what << " at " << where;
            }
        }
    }
}

// Sets one entry of the first directory of a little-endian file to an inline value.
bool PatchEntry(std::string& bytes, uint16_t tag, uint16_t type, uint32_t value)
{
    // Reads n bytes at offset at as a little-endian number.
    const auto get = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | uint8_t(bytes[at + size_t(i)]);
        return v;
    };
    // Only the byte-order mark's first byte is checked; a file starting with 'M' is big-endian and
    // not patched.
    if (bytes.size() < 8 || bytes[0] != 'I')
        return false;
    // The first directory's offset sits at byte 4; the directory starts with a 2-byte entry count
    // followed by 12-byte entries.
    const size_t ifd = get(4, 4);
    const uint32_t n = get(ifd, 2);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * size_t(i);
        // Only entries with a count of 1 are changed, so the new value fits in the entry's own
        // 4-byte value field.
        if (get(e, 2) != tag || get(e + 4, 4) != 1)
            continue;
        // The type goes in the entry's low byte with the high byte zeroed, then the value is
        // written little-endian into the value field; a 2-byte type reads its value from the first
        // two of those bytes.
        bytes[e + 2] = char(type), bytes[e + 3] = 0;
        for (int k = 0; k < 4; ++k)
            bytes[e + 8 + size_t(k)] = char(value >> (8 * k));
        return true;
    }
    return false;
}

TEST(TiffMatrix, BentTagsReadLikeTheFileTheyCameFrom)
{
    struct Bend {
        const char* name;
        uint16_t tag, type;
        uint32_t value;
    };
    // Each bent file must read byte for byte, mask included, like the unbent file it came from.
    const Bend bends[] = {
        {"RowsPerStrip all ones", 278, 4, 0xFFFFFFFF},
        {"byte count 0 runs to the end", 279, 4, 0},
        {"Deflate under its old code", 259, 3, 32946},
    };
    const char* sources[] = {"rgb8--c_zip_r_64.tif", "rgba8--c_zip_r_64.tif", "rgb16--c_zip_r_64.tif",
                             "cmyk8--c_zip_r_64.tif"};
    for (const char* source : sources) {
        const std::string original = Slurp(MatrixDir() + "/" + source);
        if (original.empty())
            GTEST_SKIP() << "no fixtures in " << MatrixDir();
        TOurs want;
        // The unbent file is read natively first; that result is the one every bent copy must
        // match.
        ReadOurs(original, 0, true, want);
        ASSERT_FALSE(want.failed) << source;
        for (const Bend& b : bends) {
            std::string bent = original;
            ASSERT_TRUE(PatchEntry(bent, b.tag, b.type, b.value)) << source << " " << b.name;
            TOurs got;
            ReadOurs(bent, 0, true, got);
            ASSERT_FALSE(got.failed) << source << " " << b.name;
            // Equal row lengths are checked before the rows are compared with memcmp over that
            // length.
            ASSERT_EQ(got.bitmap.GetRowLen(), want.bitmap.GetRowLen());
            for (int32_t y = 0; y < want.bitmap.GetHeight(); ++y)
                ASSERT_EQ(std::memcmp(got.bitmap.GetScanline(y), want.bitmap.GetScanline(y),
                                      size_t(want.bitmap.GetRowLen())), 0)
                    << source << " " << b.name << " row " << y;
            ASSERT_EQ(bool(got.mask), bool(want.mask));
            if (!want.mask)
                continue;
            for (int32_t y = 0; y < want.bitmap.GetHeight(); ++y)
                for (int32_t x = 0; x < want.bitmap.GetWidth(); ++x)
                    ASSERT_EQ(got.mask->GetPixel(x, y), want.mask->GetPixel(x, y)) << source << " " << b.name;
        }
    }
}

TEST(TiffMatrix, TilesIntoTemporaryFileStorageKeepEveryRow)
{
    // A tile writes part of each row it covers: rows kept in a temporary file must be read
    // before they are written, or the tiles to their left are lost.
    const char* sources[] = {"rgb8--c_lzw_t_w_16_l_16.tif", "grey8--c_jpeg_t_w_16_l_16.tif",
                             "bilevel--c_lzw_t_w_16_l_16.tif"};
    for (const char* source : sources) {
        const std::string bytes = Slurp(MatrixDir() + "/" + source);
        if (bytes.empty())
            GTEST_SKIP() << "no fixtures in " << MatrixDir();
        TOurs memory;
        ReadOurs(bytes, 0, true, memory);
        ASSERT_FALSE(memory.failed) << source;
        TOurs file;
        // A threshold of 0 puts the bitmap's rows in a temporary file, which the Location check
        // confirms.
        file.bitmap.SetMemoryThreshold(0);
        ReadOurs(bytes, 0, true, file);
        ASSERT_FALSE(file.failed) << source;
        ASSERT_EQ(file.bitmap.Location(), qxFile) << source;
        ASSERT_EQ(file.bitmap.GetRowLen(), memory.bitmap.GetRowLen()) << source;
        for (int32_t y = 0; y < memory.bitmap.GetHeight(); ++y) {
            // The in-memory row is copied into want before the file-backed bitmap's row is
            // fetched, and the two are compared over the row length.
            std::vector<uint8_t> want(memory.bitmap.GetScanline(y), memory.bitmap.GetScanline(y) + memory.bitmap.GetRowLen());
            ASSERT_EQ(std::memcmp(file.bitmap.GetScanline(y), want.data(), want.size()), 0) << source << " row " << y;
        }
    }
}

}  // namespace
