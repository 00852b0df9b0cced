// JPEG inside TIFF: compression 7 pages that libtiff writes (YCbCr and RGB colour, grey, CMYK,
// strips and tiles) against libtiff's own decoding, and old-style pages (a whole JPEG at
// JPEGInterchangeFormat, or tables there and one JPEG band per strip) against the JPEG reader.
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

struct TRead {
    TQXBitmap bitmap;
    std::unique_ptr<TQXMask> mask;
    TQXIOParams params;
    int32_t pages = -1;
    bool failed = false;
};

// Reads the TIFF at `base` bytes into the stream, offsets counting from there.
void ReadTiff(const std::string& bytes, TRead& r, bool native = false, bool thumbnail = false, size_t base = 0,
              bool ignoreAlpha = true)
{
    plat::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(int64_t(base));
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    r.params.NativePixelFormat = native;
    ReadTIFFStream(r.bitmap, stream, r.pages, thumbnail, ignoreAlpha, base > 0, r.mask, false, progress, r.params);
    r.failed = aborting.load();
}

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

// A smooth picture (JPEG keeps it close) with some detail, channel c of pixel (x, y).
uint8_t Smooth(int x, int y, int c)
{
    return uint8_t((x * 5 + y * 3 + c * 60 + ((x / 8 + y / 8) % 2) * 40) & 0xFF);
}

struct TJpegFixture {
    const char* name;
    int width = 45, height = 27;
    int spp = 3;
    uint16_t photometric = PHOTOMETRIC_YCBCR;
    int rowsPerStrip = 16;
    int tile = 0;
    bool bigEndian = false;
    uint16_t subH = 2, subV = 2;
    int pages = 1;
};

// libtiff writes the fixture with JPEG compression; the file's bytes come back.
std::string MakeJpegTiff(const TJpegFixture& f)
{
    char path[] = "/tmp/qs_tiffjpg_XXXXXX";
    close(mkstemp(path));
    TIFF* t = TIFFOpen(path, f.bigEndian ? "wb" : "wl");
    for (int page = 0; page < f.pages; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.width);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 150.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 75.0f);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, f.height);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.spp);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        if (f.photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, f.subH, f.subV);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (f.photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
        // Samples as libtiff takes them: RGB for YCbCr pages (it converts), else as stored.
        const int in = f.photometric == PHOTOMETRIC_YCBCR ? 3 : f.spp;
        auto sample = [&](int x, int y, int c) { return Smooth(x, y, c); };
        if (f.tile > 0) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, f.tile);
            TIFFSetField(t, TIFFTAG_TILELENGTH, f.tile);
            std::vector<uint8_t> buf(size_t(f.tile) * f.tile * in);
            for (int ty = 0; ty < f.height; ty += f.tile)
                for (int tx = 0; tx < f.width; tx += f.tile) {
                    for (int r = 0; r < f.tile; ++r)
                        for (int x = 0; x < f.tile; ++x)
                            for (int c = 0; c < in; ++c)
                                buf[(size_t(r) * f.tile + x) * in + c] = sample(tx + x, ty + r, c);
                    TIFFWriteTile(t, buf.data(), uint32_t(tx), uint32_t(ty), 0, 0);
                }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
            std::vector<uint8_t> row(size_t(f.width) * in);
            for (int y = 0; y < f.height; ++y) {
                for (int x = 0; x < f.width; ++x)
                    for (int c = 0; c < in; ++c)
                        row[size_t(x) * in + c] = sample(x, y, c);
                TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
            }
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    std::string bytes = Slurp(path);
    std::remove(path);
    return bytes;
}

// libtiff's RGBA decoding of the bytes, top row first.
std::vector<uint32_t> LibtiffRGBA(const std::string& bytes, uint32_t& w, uint32_t& h)
{
    char path[] = "/tmp/qs_tiffjpr_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    std::vector<uint32_t> out;
    if (TIFF* t = TIFFOpen(path, "r")) {
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        out.resize(size_t(w) * h);
        if (!TIFFReadRGBAImageOriented(t, w, h, out.data(), ORIENTATION_TOPLEFT, 0))
            out.clear();
        TIFFClose(t);
    }
    std::remove(path);
    return out;
}

// Largest channel difference between our reading and libtiff's.
int MaxDifference(TQXBitmap& bitmap, const std::vector<uint32_t>& want, uint32_t w, uint32_t h)
{
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = want[size_t(y) * w + x];
            const TQXRGB got = bitmap.GetPixelRGB(int32_t(x), int32_t(y));
            worst = std::max({worst, std::abs(int(got.r) - int(TIFFGetR(p))), std::abs(int(got.g) - int(TIFFGetG(p))),
                              std::abs(int(got.b) - int(TIFFGetB(p)))});
        }
    return worst;
}

TEST(TiffJpeg, CompressionSevenMatchesLibtiff)
{
    // Both decode through the same library and agree exactly here; allow a rounding step.
    const int bound = 1;
    const TJpegFixture cases[] = {
        {.name = "ycbcr 2x2 strips"},
        {.name = "ycbcr 2x2 one strip MM, two pages", .rowsPerStrip = 27, .bigEndian = true, .pages = 2},
        {.name = "ycbcr 2x1 strips", .subH = 2, .subV = 1},
        {.name = "ycbcr 1x1 strips", .subH = 1, .subV = 1},
        {.name = "ycbcr tiles", .tile = 16},
        {.name = "rgb strips", .photometric = PHOTOMETRIC_RGB},
        {.name = "rgb tiles MM", .photometric = PHOTOMETRIC_RGB, .tile = 32, .bigEndian = true},
        {.name = "grey strips", .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK},
        {.name = "grey tiles", .spp = 1, .photometric = PHOTOMETRIC_MINISBLACK, .tile = 16},
    };
    for (const TJpegFixture& f : cases) {
        const std::string bytes = MakeJpegTiff(f);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> want = LibtiffRGBA(bytes, w, h);
        ASSERT_FALSE(want.empty()) << f.name;
        for (bool native : {false, true}) {
            TRead r;
            ReadTiff(bytes, r, native);
            ASSERT_FALSE(r.failed) << f.name << " native " << native;
            ASSERT_EQ(r.bitmap.GetWidth(), f.width) << f.name;
            ASSERT_EQ(r.bitmap.GetHeight(), f.height) << f.name;
            EXPECT_LE(MaxDifference(r.bitmap, want, w, h), bound) << f.name << " native " << native;
            EXPECT_EQ(r.params.TIFFCompression, 7) << f.name;
            // The strips' JPEG reads leave the page's own fields alone.
            EXPECT_EQ(r.params.Width, f.width) << f.name;
            EXPECT_EQ(r.params.TIFFImageCount, f.pages) << f.name;
            EXPECT_EQ(r.params.DpiX, 150) << f.name;
            EXPECT_DOUBLE_EQ(r.params.EXIFYResolution, 75.0) << f.name;
        }
    }
}

TEST(TiffJpeg, CmykPagesHoldInkAmounts)
{
    const TJpegFixture f{.name = "cmyk", .spp = 4, .photometric = PHOTOMETRIC_SEPARATED};
    const std::string bytes = MakeJpegTiff(f);
    TRead native;
    ReadTiff(bytes, native, true);
    ASSERT_FALSE(native.failed);
    ASSERT_EQ(native.bitmap.GetPixelFormat(), qxCMYK);
    int worst = 0;
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* row = native.bitmap.GetScanline(y);
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(row[4 * x + c]) - (255 - int(Smooth(x, y, c)))));
    }
    EXPECT_LE(worst, 12) << "JPEG loss at quality 90";
    // Converted reading goes through the same inks.
    TRead rgb;
    ReadTiff(bytes, rgb);
    ASSERT_FALSE(rgb.failed);
    native.bitmap.SetPixelFormat(qx24RGB);
    for (int y = 0; y < f.height; ++y)
        ASSERT_EQ(std::memcmp(native.bitmap.GetScanline(y), rgb.bitmap.GetScanline(y), size_t(f.width) * 3), 0) << y;
}

// ---- old-style JPEG, hand-built -----------------------------------------------------------------

// A little-endian file: header, one IFD at 8 with the entries, then the blobs. An entry whose
// value names a blob (blob index + 1 in `blob`) gets that blob's offset.
struct TOldEntry {
    uint16_t tag, type;
    uint32_t count, value;
    int blob = 0;
};

void Put(std::string& s, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

std::string BuildOldJpeg(const std::vector<TOldEntry>& entries, const std::vector<std::string>& blobs)
{
    std::vector<uint32_t> at;
    uint32_t pos = uint32_t(8 + 2 + 12 * entries.size() + 4);
    for (const std::string& b : blobs) {
        at.push_back(pos);
        pos += uint32_t(b.size());
    }
    std::string s = "II";
    Put(s, 42, 2);
    Put(s, 8, 4);
    Put(s, uint32_t(entries.size()), 2);
    for (const TOldEntry& e : entries) {
        Put(s, e.tag, 2);
        Put(s, e.type, 2);
        Put(s, e.count, 4);
        Put(s, e.blob > 0 ? at[size_t(e.blob - 1)] : e.value, 4);
    }
    Put(s, 0, 4);
    for (const std::string& b : blobs)
        s += b;
    return s;
}

std::string JpegOf(int width, int height, int y0)
{
    TQXBitmap b(width, height, qx24RGB);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = Smooth(x, y0 + y, c);
    }
    plat::TMemoryStream out;
    TQXIOParams params;
    params.JPEGQuality = 90;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteJPEGStream(out, b, params, progress);
    return std::string(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
}

// What the JPEG reader makes of the bytes alone.
void DecodeJpeg(const std::string& jpeg, TQXBitmap& b)
{
    plat::TMemoryStream in;
    in.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
    in.SetPosition(0);
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadJPEGStream(in, nullptr, b, params, progress, false, false, false, false, true, false, -1, false);
    ASSERT_FALSE(aborting.load());
}

void ExpectRowsEqual(TQXBitmap& got, TQXBitmap& want, int y0, const char* name, int rows = -1)
{
    if (rows < 0)
        rows = want.GetHeight();
    ASSERT_EQ(got.GetPixelFormat(), qx24RGB) << name;
    ASSERT_GE(got.GetHeight(), y0 + rows) << name;
    for (int y = 0; y < rows; ++y)
        ASSERT_EQ(std::memcmp(got.GetScanline(y0 + y), want.GetScanline(y), size_t(want.GetWidth()) * 3), 0)
            << name << " row " << y0 + y;
}

TEST(TiffJpeg, OldStyleWholeJpegAtTheInterchangeFormat)
{
    const std::string jpeg = JpegOf(40, 30, 0);
    TQXBitmap want;
    DecodeJpeg(jpeg, want);
    const uint32_t length = uint32_t(jpeg.size());
    // An EXIF thumbnail directory: no size tags, no strips.
    const std::vector<TOldEntry> thumb = {{259, 3, 1, 6}, {513, 4, 1, 0, 1}, {514, 4, 1, length}};
    TRead r;
    ReadTiff(BuildOldJpeg(thumb, {jpeg}), r, false, true);
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.bitmap.GetWidth(), 40);
    ExpectRowsEqual(r.bitmap, want, 0, "thumbnail");
    EXPECT_EQ(r.params.TIFFCompression, 6);

    // With size tags and a compression-7 page that still names an interchange format.
    const std::vector<TOldEntry> sized = {{256, 3, 1, 40}, {257, 3, 1, 30}, {259, 3, 1, 7},
                                          {262, 3, 1, 6},  {513, 4, 1, 0, 1}, {514, 4, 1, length}};
    TRead s;
    ReadTiff(BuildOldJpeg(sized, {jpeg}), s);
    ASSERT_FALSE(s.failed);
    ExpectRowsEqual(s.bitmap, want, 0, "sized");

    // Tags that promise a 10 x 10 RGBA page: the JPEG's size wins, and the mask follows it.
    std::vector<TOldEntry> rgba = sized;
    rgba[0].value = 10, rgba[1].value = 10, rgba[3].value = 2;
    rgba.push_back({277, 3, 1, 4});
    TRead a;
    ReadTiff(BuildOldJpeg(rgba, {jpeg}), a, false, false, 0, false);
    ASSERT_FALSE(a.failed);
    ASSERT_EQ(a.bitmap.GetWidth(), 40);
    ASSERT_TRUE(a.mask);
    EXPECT_EQ(a.mask->Width(), 40);
    EXPECT_EQ(a.mask->Height(), 30);

    // Lossless processes have no decoder here: the page is refused, not shown blank.
    std::vector<TOldEntry> lossless = sized;
    lossless[2].value = 6;
    lossless.push_back({512, 3, 1, 14});
    lossless.push_back({273, 4, 1, 0, 1});
    TRead l;
    ReadTiff(BuildOldJpeg(lossless, {jpeg}), l);
    EXPECT_TRUE(l.failed);

    // A thumbnail bigger than 400 pixels, data past the end, and no JPEG at all fail.
    const std::string big = JpegOf(401, 8, 0);
    const std::vector<TOldEntry> bigThumb = {{259, 3, 1, 6}, {513, 4, 1, 0, 1}, {514, 4, 1, uint32_t(big.size())}};
    TRead b;
    ReadTiff(BuildOldJpeg(bigThumb, {big}), b, false, true);
    EXPECT_TRUE(b.failed);
    const std::vector<TOldEntry> past = {{259, 3, 1, 6}, {513, 4, 1, 0x7FFFFFF0}, {514, 4, 1, length}};
    TRead p;
    ReadTiff(BuildOldJpeg(past, {jpeg}), p, false, true);
    EXPECT_TRUE(p.failed);
    TRead n;
    ReadTiff(BuildOldJpeg(thumb, {std::string(200, 'x')}), n, false, true);
    EXPECT_TRUE(n.failed);
}

// Splits a JPEG at its frame header: what comes before, the frame header segment, what follows.
void SplitAtFrame(const std::string& jpeg, std::string& head, std::string& frame, std::string& rest)
{
    size_t i = 2;
    while (i + 4 <= jpeg.size() && uint8_t(jpeg[i + 1]) != 0xC0)
        i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
    ASSERT_LT(i + 4, jpeg.size());
    const size_t len = 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
    head = jpeg.substr(0, i);
    frame = jpeg.substr(i, len);
    rest = jpeg.substr(i + len);
}

TEST(TiffJpeg, OldStyleStripsContinueTheInterchangeFormat)
{
    // Three bands of 16 rows over a 40-row page (the page wants 8 of the last) with the same
    // tables. The interchange format holds what precedes the frame header; strip 0 opens with
    // the frame header; later strips lack it and borrow strip 0's.
    const int width = 33, height = 40, rps = 16;
    std::vector<std::string> bands;
    std::string head;
    for (int y0 = 0; y0 < height; y0 += rps) {
        std::string h, frame, rest;
        SplitAtFrame(JpegOf(width, rps, y0), h, frame, rest);
        if (y0 == 0) {
            head = h;
            bands.push_back(frame + rest);
        } else {
            bands.push_back(rest);
        }
    }
    std::vector<TOldEntry> e = {{256, 3, 1, uint32_t(width)},
                                {257, 3, 1, uint32_t(height)},
                                {259, 3, 1, 6},
                                {262, 3, 1, 6},
                                {273, 4, 3, 0, 5},
                                {277, 3, 1, 3},
                                {278, 3, 1, uint32_t(rps)},
                                {279, 4, 3, 0, 6},
                                {513, 4, 1, 0, 1},
                                {514, 4, 1, uint32_t(head.size())}};
    std::string offsets, counts;
    const uint32_t base = uint32_t(8 + 2 + 12 * e.size() + 4 + head.size());
    uint32_t at = base;
    for (const std::string& b : bands) {
        Put(offsets, at, 4);
        Put(counts, uint32_t(b.size()), 4);
        at += uint32_t(b.size());
    }
    // Blobs: head, bands..., then the two arrays.
    const std::string file = BuildOldJpeg(e, {head, bands[0], bands[1], bands[2], offsets, counts});
    TRead r;
    ReadTiff(file, r);
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.bitmap.GetWidth(), width);
    ASSERT_EQ(r.bitmap.GetHeight(), height);
    for (int y0 = 0; y0 < height; y0 += rps) {
        TQXBitmap want;
        DecodeJpeg(JpegOf(width, rps, y0), want);
        ExpectRowsEqual(r.bitmap, want, y0, "band", std::min(rps, height - y0));
    }
}

TEST(TiffJpeg, HostileJpegPagesFailWithoutDecodingPastTheirPlace)
{
    // A compression-7 page of 20 x 10 in one strip, the strip a whole JPEG (no JPEGTables).
    const auto page = [](const std::string& strip, std::vector<TOldEntry> more = {}) {
        std::vector<TOldEntry> e = {{256, 3, 1, 20},  {257, 3, 1, 10},
                                    {259, 3, 1, 7},   {262, 3, 1, 6},
                                    {273, 4, 1, 0, 1}, {277, 3, 1, 3},
                                    {278, 3, 1, 10},  {279, 4, 1, uint32_t(strip.size())}};
        e.insert(e.end(), more.begin(), more.end());
        return BuildOldJpeg(e, {strip});
    };
    struct Case {
        const char* name;
        std::string file;
        bool fails;
    };
    const Case cases[] = {
        {"strip that fits", page(JpegOf(20, 10, 0)), false},
        {"strip larger than its place", page(JpegOf(40, 30, 0)), true},
        {"strip of garbage", page(std::string(300, '\x55')), true},
        {"JPEGTables past the end count as absent", page(JpegOf(20, 10, 0), {{347, 7, 0x100000, 64}}), false},
        {"JPEGTables that are not tables", page(JpegOf(20, 10, 0), {{347, 7, 40, 8}}), true},
    };
    for (const Case& c : cases) {
        TRead r;
        ReadTiff(c.file, r);
        EXPECT_EQ(r.failed, c.fails) << c.name;
    }
}

TEST(TiffJpeg, OffsetsCountFromTheBaseInsideALargerStream)
{
    // An EXIF block holds its TIFF after "Exif\0\0": every offset, the JPEG ones too, counts from
    // the TIFF's first byte.
    const std::string prefix("Exif\0\0", 6);
    const std::string jpeg = JpegOf(40, 30, 0);
    const std::vector<TOldEntry> thumb = {{259, 3, 1, 6}, {513, 4, 1, 0, 1}, {514, 4, 1, uint32_t(jpeg.size())}};
    const std::string oldStyle = BuildOldJpeg(thumb, {jpeg});
    const std::string seven = MakeJpegTiff({.name = "tiles", .tile = 16});
    for (const std::string* file : {&oldStyle, &seven}) {
        TRead plain, based;
        ReadTiff(*file, plain, false, file == &oldStyle);
        ReadTiff(prefix + *file, based, false, file == &oldStyle, prefix.size());
        ASSERT_FALSE(plain.failed);
        ASSERT_FALSE(based.failed);
        ASSERT_EQ(based.bitmap.GetWidth(), plain.bitmap.GetWidth());
        ASSERT_EQ(based.bitmap.GetHeight(), plain.bitmap.GetHeight());
        for (int32_t y = 0; y < plain.bitmap.GetHeight(); ++y)
            ASSERT_EQ(std::memcmp(based.bitmap.GetScanline(y), plain.bitmap.GetScanline(y),
                                  size_t(plain.bitmap.GetWidth()) * 3), 0) << y;
    }
}

}  // namespace
