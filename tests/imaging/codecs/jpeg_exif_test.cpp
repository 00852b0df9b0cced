// The JPEG reader's use of the EXIF block: resolution when JFIF gives none, turning the image
// upright, returning the EXIF thumbnail instead of the image; and our APP1 read by ImageMagick.
#include "imaging/codecs/jpeg_codec.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxexif.h"
#include "imaging/io/qxioparams.h"
#include "imaging/proc/pnm_helpers.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/tiff_build.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace imaging;
using tifftest::TBuilder;
using tifftest::TTag;

struct TRun {
    std::atomic<bool> Aborting{false};
    TQXProgressRec Progress;
    TRun() { Progress.Aborting = &Aborting; }
};

// A w x h picture: red on the left half, blue on the right.
void FillHalves(TQXBitmap& b, int32_t w, int32_t h)
{
    ASSERT_TRUE(b.Allocate(w, h, qx24RGB));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const bool left = x < w / 2;
            row[3 * x] = left ? 0 : 255;
            row[3 * x + 1] = 0;
            row[3 * x + 2] = left ? 255 : 0;
        }
    }
}

// A JPEG of the picture at `dpi` (JFIF density) with `app1` as its first APP1 segment.
std::string JpegWithApp1(int32_t w, int32_t h, int32_t dpi, const std::string& app1)
{
    TQXBitmap b;
    FillHalves(b, w, h);
    TQXIOParams params;
    params.JPEGQuality = 95;
    params.SetDpiX(dpi);
    params.SetDpiY(dpi);
    if (!app1.empty())
        params.JPEGMarkers.AddMarker(0xE1, app1.data(), int64_t(app1.size()));
    plat::TMemoryStream out;
    TRun run;
    WriteJPEGStream(out, b, params, run.Progress);
    EXPECT_FALSE(run.Aborting);
    return std::string(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
}

int32_t Read(const std::string& jpeg, TQXBitmap& b, TQXIOParams& params, bool& aborting)
{
    plat::TMemoryStream in;
    in.Write(jpeg.data(), int64_t(jpeg.size()));
    in.SetPosition(0);
    TRun run;
    const int32_t rows =
        ReadJPEGStream(in, nullptr, b, params, run.Progress, false, false, true, false, true, true, -1, false);
    aborting = run.Aborting;
    return rows;
}

// An EXIF payload: orientation, resolution in the given unit, and a 3 x 2 uncompressed
// thumbnail whose left column is green.
std::string ExifPayload(int32_t orientation, uint32_t resolution, uint32_t unit, bool withThumbnail = true)
{
    const TBuilder b(true);
    std::string px(18, '\0');
    for (int i = 0; i < 6; ++i)
        px[size_t(i) * 3 + 1] = (i % 3 == 0) ? '\xFF' : '\0';
    const std::vector<TTag> thumb = {b.Short(256, {3}), b.Short(257, {2}),   b.Short(258, {8, 8, 8}),
                                     b.Short(259, {1}), b.Short(262, {2}),   TTag{273, 4, 1, {}},
                                     b.Short(277, {3}), b.Long(278, 2),      b.Long(279, 18)};
    return std::string("Exif\0\0", 6) + b.Build({TBuilder::Ascii(271, "Maker"), b.Short(274, {uint32_t(orientation)}),
                                                 b.Rational(282, {{resolution, 1}}), b.Rational(283, {{resolution, 1}}),
                                                 b.Short(296, {unit})},
                                                {b.Short(37385, {1})}, {}, withThumbnail ? thumb : std::vector<TTag>{},
                                                withThumbnail ? px : std::string());
}

TEST(JpegExif, ResolutionFromExifOnlyWithoutJfifDensity)
{
    struct Case {
        const char* name;
        int32_t jfifDpi;
        uint32_t resolution, unit;
        int32_t expected;
    } cases[] = {
        {"1 x 1 density, 72 per centimetre", 1, 72, 3, 182},
        {"1 x 1 density, 200 per inch", 1, 200, 2, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQXBitmap b;
        TQXIOParams params;
        bool aborting = false;
        EXPECT_EQ(Read(JpegWithApp1(16, 8, c.jfifDpi, ExifPayload(1, c.resolution, c.unit)), b, params, aborting), 8);
        EXPECT_FALSE(aborting);
        EXPECT_TRUE(params.HasEXIFData);
        EXPECT_EQ(params.EXIFMake, "Maker");
        EXPECT_EQ(params.DpiX, c.expected);
        EXPECT_EQ(params.DpiY, c.expected);
    }
}

TEST(JpegExif, AdjustOrientationTurnsTheImageUpright)
{
    const std::string jpeg = JpegWithApp1(40, 20, 96, ExifPayload(6, 72, 2));
    for (bool adjust : {false, true}) {
        SCOPED_TRACE(adjust ? "adjusted" : "as stored");
        TQXBitmap b;
        TQXIOParams params;
        params.JPEGAdjustOrientation = adjust;
        bool aborting = false;
        Read(jpeg, b, params, aborting);
        ASSERT_FALSE(aborting);
        EXPECT_EQ(b.GetWidth(), adjust ? 20 : 40);
        EXPECT_EQ(b.GetHeight(), adjust ? 40 : 20);
        EXPECT_EQ(params.EXIFOrientation, adjust ? 1 : 6);
        if (adjust) {
            // Orientation 6: the stored top row is the right column; its left half (red) on top.
            const uint8_t* top = b.GetScanline(0);
            EXPECT_GT(top[3 * 19 + 2], 200);
            EXPECT_LT(top[3 * 19], 60);
        }
    }
}

TEST(JpegExif, LoadExifThumbnailReturnsTheThumbnail)
{
    TQXBitmap b;
    TQXIOParams params;
    params.SetLoadEXIFThumbnail(true);
    bool aborting = false;
    EXPECT_EQ(Read(JpegWithApp1(64, 32, 72, ExifPayload(1, 72, 2)), b, params, aborting), 0);
    EXPECT_FALSE(aborting);
    ASSERT_EQ(b.GetWidth(), 3);
    ASSERT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetScanline(0)[1], 255) << "the green left column";
    EXPECT_EQ(b.GetScanline(0)[4], 0);
    EXPECT_TRUE(params.JPEGLoadEXIFThumbnail);

    // Without a thumbnail in the block the image itself is read, at the scale the caller's
    // wanted size asks for.
    TQXBitmap whole;
    TQXIOParams wanting;
    wanting.SetLoadEXIFThumbnail(true);
    wanting.JPEGScale = 0;
    wanting.Width = 32;
    wanting.Height = 16;
    EXPECT_EQ(Read(JpegWithApp1(64, 32, 72, ExifPayload(1, 72, 2, false)), whole, wanting, aborting), 16);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(whole.GetWidth(), 32);
    EXPECT_EQ(wanting.EXIFMake, "Maker");
}

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

TEST(JpegExif, ImageMagickReadsOurExifAndThumbnail)
{
    if (!std::filesystem::exists("/usr/bin/convert") || !std::filesystem::exists("/usr/bin/identify"))
        GTEST_SKIP() << "ImageMagick is not installed";
    TQXIOParams exif;
    exif.HasEXIFData = true;
    exif.EXIFMake = "Quendal";
    exif.EXIFModel = "Sarnolo";
    exif.SetEXIFExposureTime(0.01);
    exif.EXIFGPSVersionID = "2.2.0.0";
    exif.EXIFGPSLatitudeRef = "N";
    exif.EXIFGPSLatitudeDegree = 51;
    exif.EXIFThumbnail = std::make_unique<TQXBitmap>();
    FillHalves(*exif.EXIFThumbnail, 16, 12);
    std::unique_ptr<uint8_t[]> block;
    int64_t size = 0;
    SaveExifToBuffer(exif, block, size, true);
    const std::string jpeg =
        JpegWithApp1(64, 48, 72, std::string(reinterpret_cast<const char*>(block.get()), size_t(size)));

    const std::string in = imagingtest::TempPNMPath("exif_in.jpg");
    const std::string thumb = imagingtest::TempPNMPath("exif_thumb.jpg");
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);
    EXPECT_EQ(Shell("/usr/bin/identify -format '%[EXIF:Make]|%[EXIF:Model]|%[EXIF:GPSLatitudeRef]' " + in +
                    " 2>&1"),
              "Quendal|Sarnolo|N");
    // ImageMagick 6's thumbnail: coder looks for the JPEG offset among IFD 0's tags, where no
    // EXIF writer puts it (fixed in its 7.1.1-39), so the thumbnail is taken where ImageMagick
    // reads its offset and length in IFD 1 and decoded by ImageMagick.
    const std::string where = Shell("/usr/bin/identify -format '%[EXIF:thumbnail:JPEGInterchangeFormat] "
                                    "%[EXIF:thumbnail:JPEGInterchangeFormatLength]' " + in + " 2>&1");
    size_t offset = 0, length = 0;
    ASSERT_EQ(std::sscanf(where.c_str(), "%zu %zu", &offset, &length), 2) << where;
    ASSERT_LE(6 + offset + length, size_t(size));
    f = std::fopen(thumb.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(block.get() + 6 + offset, 1, length, f);
    std::fclose(f);
    EXPECT_EQ(Shell("/usr/bin/identify -format '%m %wx%h' " + thumb + " 2>&1"), "JPEG 16x12");

    // Our own reader finds the same values in the file.
    TQXBitmap b;
    TQXIOParams params;
    bool aborting = false;
    Read(jpeg, b, params, aborting);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(params.EXIFMake, "Quendal");
    EXPECT_DOUBLE_EQ(params.EXIFExposureTime, 0.01);
    EXPECT_EQ(params.EXIFGPSVersionID, "2.2.0.0");
    if (!HasFailure()) {
        std::remove(in.c_str());
        std::remove(thumb.c_str());
    }
}

}  // namespace
