// The TIFF writer against libtiff's own tools: fixtures of tests/data/tiff_matrix read by our
// reader and written again in their own compression compare equal under `tiffcmp -t`, and the
// EXIF and GPS directories we write show their values in `tiffdump`'s listing. Each test skips
// when its tool is missing.
#include "imaging/codecs/peer_tools.h"
#include "imaging/codecs/tiff_reader.h"
#include "imaging/codecs/tiff_writer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

namespace {

using namespace imaging;

const char* const kTiffcmp = "/usr/bin/tiffcmp";
const char* const kTiffdump = "/usr/bin/tiffdump";

// A file the test removes when it ends.
struct TScratch {
    explicit TScratch(const std::string& bytes)
    {
        char pattern[] = "/tmp/qs_tiffpeer_XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        unlink(pattern);
        Path = std::string(pattern) + ".tif";
        peertest::WriteFile(Path, bytes);
    }
    ~TScratch() { unlink(Path.c_str()); }
    std::string Path;
};

struct TPage {
    TQXBitmap bitmap;
    TQXIOParams params;
    std::unique_ptr<TQXMask> mask;
    int32_t pages = 0;
    bool aborted = false;
};

std::unique_ptr<TPage> ReadPage(const std::string& bytes)
{
    auto p = std::make_unique<TPage>();
    plat::TMemoryStream stream;
    stream.Write(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    p->params.NativePixelFormat = true;
    ReadTIFFStream(p->bitmap, stream, p->pages, false, false, false, p->mask, false, progress, p->params);
    p->aborted = aborting;
    return p;
}

std::string WritePage(TQXBitmap* bitmap, TQXIOParams& params, bool& aborted)
{
    plat::TMemoryStream stream;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteTIFFStream(stream, false, bitmap, progress, params);
    aborted = aborting;
    return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
}

struct TLayout {
    uint16_t compression = 1, photometric = 0, bps = 1, spp = 1, planar = 1;
    bool tiled = false;
};

TLayout LayoutOf(const std::string& path)
{
    TLayout l;
    TIFFErrorHandler old = TIFFSetWarningHandler(nullptr);
    if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bps);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
        l.tiled = TIFFIsTiled(t);
        TIFFClose(t);
    }
    TIFFSetWarningHandler(old);
    return l;
}

// ---- tiffcmp -t against the fixture ---------------------------------------------------------

class TiffWriterTiffcmp : public ::testing::TestWithParam<const char*> {};

TEST_P(TiffWriterTiffcmp, RewrittenFixtureHoldsTheSameSamples)
{
    if (!peertest::HaveTool(kTiffcmp))
        GTEST_SKIP() << "tiffcmp not installed";
    const std::string fixture = std::string(QS_TEST_DATA_DIR) + "/tiff_matrix/" + GetParam();
    const std::string source = peertest::FileBytes(fixture);
    ASSERT_FALSE(source.empty()) << fixture;
    auto page = ReadPage(source);
    ASSERT_FALSE(page->aborted);
    bool aborted = false;
    const std::string written = WritePage(&page->bitmap, page->params, aborted);
    ASSERT_FALSE(aborted);
    TScratch ours(written);

    const TLayout want = LayoutOf(fixture), got = LayoutOf(ours.Path);
    const auto deflate = [](uint16_t c) { return c == COMPRESSION_ADOBE_DEFLATE ? COMPRESSION_DEFLATE : c; };
    EXPECT_EQ(deflate(got.compression), deflate(want.compression));
    EXPECT_EQ(got.photometric, want.photometric);
    EXPECT_EQ(got.bps, want.bps);
    EXPECT_EQ(got.spp, want.spp);
    EXPECT_EQ(got.planar, want.planar);
    int status = -1;
    const std::string out = peertest::Run(std::string(kTiffcmp) + " -t '" + fixture + "' '" + ours.Path + "' 2>&1", &status);
    // Tags may differ (ours adds resolution, libtiff's fixture names its fill order); the
    // decoded scanlines may not.
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("Scanline"), std::string::npos) << out;
}

// Lossless strips whose bits, samples and photometric interpretation our writer keeps. Left
// out: fax pages (written min-is-white, the fixtures are min-is-black), 1-bit palettes (written as
// grey), 4-bit palettes (indexes renumbered), grey with alpha and RGBA (the alpha is not part of a
// natively read bitmap), YCbCr (written as RGB), 16-bit fill order 2 (libtiff reverses the bits of
// every byte, we of samples up to 8 bits), tiles and separate planes.
INSTANTIATE_TEST_SUITE_P(
    Matrix, TiffWriterTiffcmp,
    ::testing::Values("bilevel--c_none.tif", "bilevel--c_none_B.tif", "bilevel--c_packbits_f_lsb2msb.tif",
                      "bilevel--c_zip.tif", "grey2--c_none.tif", "grey4--c_lzw.tif", "grey4--c_packbits.tif",
                      "grey8--c_none.tif", "grey8--c_lzw.tif", "grey8--c_lzw+2.tif", "grey8--c_packbits.tif",
                      "grey8--c_zip+2_B.tif", "grey16--c_none.tif", "grey16--c_lzw.tif", "grey16--c_zip.tif",
                      "palette8--c_none.tif", "palette8--c_lzw.tif", "palette8--c_packbits.tif",
                      "palette8--c_zip+2_B.tif", "rgb8--c_none.tif", "rgb8--c_lzw.tif", "rgb8--c_lzw+2.tif",
                      "rgb8--c_packbits.tif", "rgb8--c_zip.tif", "rgb8--c_zip+2_B.tif", "rgb8--c_zip_r_64.tif",
                      "rgb8--c_none_f_lsb2msb.tif", "rgb16--c_none.tif", "rgb16--c_lzw.tif", "rgb16--c_zip+2.tif",
                      "cmyk8--c_none.tif", "cmyk8--c_lzw.tif", "cmyk8--c_packbits.tif", "cmyk8--c_zip+2.tif"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });


// ---- EXIF and GPS directories in tiffdump's listing ----------------------------------------

TEST(TiffWriterTiffdump, ExifAndGpsDirectoriesListTheirValues)
{
    if (!peertest::HaveTool(kTiffdump))
        GTEST_SKIP() << "tiffdump not installed";
    TQXBitmap bitmap(6, 4, qx24RGB);
    TQXIOParams params;
    params.HasEXIFData = true;
    params.SetEXIFExposureTime(1.0 / 125);
    params.SetEXIFFNumber(5.6);
    params.SetEXIFFlash(16);
    params.EXIFISOSpeedRatings = {400, 0};
    params.EXIFMake = "Camera Maker";
    params.EXIFDateTimeOriginal = "2024:01:02 03:04:05";
    params.EXIFGPSVersionID = "2.2.0.0";
    params.EXIFGPSLatitudeRef = "N";
    params.EXIFGPSLatitudeDegree = 51, params.EXIFGPSLatitudeMinute = 30, params.EXIFGPSLatitudeSecond = 12.5;
    params.EXIFGPSAltitudeRef = "1";
    params.EXIFGPSAltitude = 35.5;
    params.EXIFGPSMapDatum = "WGS-84";
    bool aborted = false;
    const std::string written = WritePage(&bitmap, params, aborted);
    ASSERT_FALSE(aborted);
    TScratch file(written);
    const auto dump = [&](const std::string& options) {
        int status = -1;
        const std::string out = peertest::Run(std::string(kTiffdump) + options + " '" + file.Path + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    // The nested directories' offsets, as the main directory lists them.
    const std::string main = dump("");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(main, m, std::regex(R"(34665 \(0x8769\) LONG \(4\) 1<(\d+)>)"))) << main;
    const std::string exif = dump(" -o " + m[1].str());
    ASSERT_TRUE(std::regex_search(main, m, std::regex(R"(34853 \(0x8825\) LONG \(4\) 1<(\d+)>)"))) << main;
    const std::string gps = dump(" -o " + m[1].str());
    EXPECT_NE(main.find("Make (271) ASCII (2) 13<Camera Maker\\0>"), std::string::npos) << main;
    for (const char* line : {"33434 (0x829a) RATIONAL (5) 1<0.008>", "33437 (0x829d) RATIONAL (5) 1<5.6>",
                             "34855 (0x8827) SHORT (3) 1<400>", "36867 (0x9003) ASCII (2) 20<2024:01:02 03:04:05\\0>",
                             "37385 (0x9209) SHORT (3) 1<16>"})
        EXPECT_NE(exif.find(line), std::string::npos) << line << "\n" << exif;
    for (const char* line : {"0 (0) BYTE (1) 4<0x2 0x2 00 00>", "1 (0x1) ASCII (2) 2<N\\0>",
                             "2 (0x2) RATIONAL (5) 3<51 30 12.5>", "5 (0x5) BYTE (1) 1<0x1>",
                             "6 (0x6) RATIONAL (5) 1<35.5>", "18 (0x12) ASCII (2) 7<WGS-84\\0>"})
        EXPECT_NE(gps.find(line), std::string::npos) << line << "\n" << gps;

    // And our reader takes the same values back.
    auto back = ReadPage(written);
    ASSERT_FALSE(back->aborted);
    const TQXIOParams& p = back->params;
    EXPECT_DOUBLE_EQ(p.EXIFExposureTime, 0.008);
    EXPECT_DOUBLE_EQ(p.EXIFFNumber, 5.6);
    EXPECT_EQ(p.EXIFFlash, 16);
    EXPECT_EQ(p.GetEXIFISOSpeedRatings(0), 400);
    EXPECT_EQ(p.EXIFMake, "Camera Maker");
    EXPECT_EQ(p.EXIFDateTimeOriginal, "2024:01:02 03:04:05");
    EXPECT_EQ(p.EXIFGPSVersionID, "2.2.0.0");
    EXPECT_EQ(p.EXIFGPSLatitudeRef, "N");
    EXPECT_DOUBLE_EQ(p.EXIFGPSLatitudeDegree, 51);
    EXPECT_DOUBLE_EQ(p.EXIFGPSLatitudeMinute, 30);
    EXPECT_DOUBLE_EQ(p.EXIFGPSLatitudeSecond, 12.5);
    EXPECT_EQ(p.EXIFGPSAltitudeRef, "1");
    EXPECT_DOUBLE_EQ(p.EXIFGPSAltitude, 35.5);
    EXPECT_EQ(p.EXIFGPSMapDatum, "WGS-84");
}

}  // namespace
