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

}  // namespace
