// EXIF blocks read through the TIFF reader: APP1 payloads with tags and a thumbnail, payloads
// that are not EXIF or hold no structure, the stream loaders' positions, camera raw thumbnail
// choice, and the TIFF header search.
#include "imaging/io/qxexif.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/tiff_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace imaging;
using tifftest::TBuilder;
using tifftest::TTag;

// An uncompressed RGB image directory for IFD 1; its strip follows as `pixels`.
std::vector<TTag> RgbImage(const TBuilder& b, uint32_t w, uint32_t h)
{
    return {b.Short(256, {w}), b.Short(257, {h}), b.Short(258, {8, 8, 8}), b.Short(259, {1}), b.Short(262, {2}),
            TTag{273, 4, 1, {}}, b.Short(277, {3}), b.Long(278, h), b.Long(279, w * h * 3)};
}

// A 3 x 2 thumbnail whose first pixel is red and the rest white.
std::string ThumbnailPixels()
{
    std::string px(18, '\xFF');
    px[1] = px[2] = '\0';
    return px;
}

std::string ExifStructure(bool le, uint32_t thumbWidth = 3)
{
    const TBuilder b(le);
    std::string px = ThumbnailPixels();
    if (thumbWidth != 3)
        px.assign(size_t(thumbWidth) * 2 * 3, '\x40');
    return b.Build({TBuilder::Ascii(271, "Maker"), b.Short(274, {6}), b.Rational(282, {{72, 1}}),
                    b.Rational(283, {{72, 1}}), b.Short(296, {2})},
                   {b.Rational(33434, {{1, 60}}), b.Short(37385, {1})},
                   {TBuilder::Ascii(1, "N"), b.Rational(2, {{10, 1}, {20, 1}, {30, 1}})}, RgbImage(b, thumbWidth, 2),
                   px);
}

std::string Payload(const std::string& tiff) { return std::string("Exif\0\0", 6) + tiff; }

TEST(ExifBlock, LoadsTagsAndTheUprightThumbnail)
{
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        const std::string payload = Payload(ExifStructure(le));
        TQXIOParams p;
        ASSERT_TRUE(LoadExifFromBuffer(payload.data(), int64_t(payload.size()), p));
        EXPECT_TRUE(p.HasEXIFData);
        EXPECT_EQ(p.EXIFMake, "Maker");
        EXPECT_EQ(p.EXIFOrientation, 6);
        EXPECT_EQ(p.DpiX, 72);
        EXPECT_NEAR(p.EXIFExposureTime, 1.0 / 60, 1e-12);
        EXPECT_EQ(p.EXIFFlash, 1);
        EXPECT_EQ(p.EXIFGPSLatitudeRef, "N");
        EXPECT_DOUBLE_EQ(p.EXIFGPSLatitudeSecond, 30);
        ASSERT_TRUE(p.EXIFThumbnail);
        // Orientation 6 turns the 3 x 2 thumbnail a quarter: 2 x 3.
        EXPECT_EQ(p.EXIFThumbnail->GetWidth(), 2);
        EXPECT_EQ(p.EXIFThumbnail->GetHeight(), 3);
    }
}

TEST(ExifBlock, PayloadsThatHoldNoStructure)
{
    struct Case {
        const char* name;
        std::string payload;
        bool exif;
    } cases[] = {
        {"JFIF", std::string("JFIF\0", 5) + ExifStructure(true), false},
        {"longer name", std::string("Exifx\0", 6) + ExifStructure(true), false},
        {"header only", std::string("Exif\0\0", 6), true},
        {"five bytes", std::string("Exif\0", 5), true},
        {"damaged structure", std::string("Exif\0\0II*\0\xF0\xFF\xFF\x7F", 14), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQXIOParams p;
        p.EXIFMake = "kept";
        EXPECT_EQ(LoadExifFromBuffer(c.payload.data(), int64_t(c.payload.size()), p), c.exif);
        EXPECT_EQ(p.HasEXIFData, c.exif);
        EXPECT_EQ(p.EXIFMake, c.exif ? "" : "kept");
        if (c.exif) {
            ASSERT_TRUE(p.EXIFThumbnail);
            EXPECT_TRUE(p.EXIFThumbnail->IsEmpty());
        }
    }
}

TEST(ExifBlock, ThumbnailOverFourHundredPixelsIsRefusedButTagsStay)
{
    const std::string payload = Payload(ExifStructure(true, 401));
    TQXIOParams p;
    p.EXIFThumbnail = std::make_unique<TQXBitmap>();
    p.EXIFThumbnail->Allocate(5, 5, qx24RGB);
    ASSERT_TRUE(LoadExifFromBuffer(payload.data(), int64_t(payload.size()), p));
    EXPECT_EQ(p.EXIFMake, "Maker");
    EXPECT_TRUE(p.EXIFThumbnail->IsEmpty()) << "an earlier thumbnail must not survive";
}

TEST(ExifBlock, StreamLoaderReadsAtThePositionAndPutsItBack)
{
    const std::string junk = "0123456";
    const std::string tiff = ExifStructure(false);
    plat::TMemoryStream s;
    s.Write(junk.data(), int64_t(junk.size()));
    s.Write(tiff.data(), int64_t(tiff.size()));
    s.SetPosition(int64_t(junk.size()));
    TQXIOParams p;
    EXPECT_TRUE(LoadExifFromStream(s, p));
    EXPECT_EQ(s.Position(), int64_t(junk.size()));
    EXPECT_EQ(p.EXIFMake, "Maker");
    EXPECT_EQ(p.EXIFGPSLatitudeRef, "N");
    ASSERT_TRUE(p.EXIFThumbnail);
    EXPECT_TRUE(p.EXIFThumbnail->IsEmpty());
}

// Two images in a raw-style file: the smaller usable one becomes the thumbnail.
TEST(ExifBlock, RawStreamKeepsTheNarrowerUsableImage)
{
    struct Case {
        const char* name;
        uint32_t w0;
        char fill0;
        uint32_t w1;
        char fill1;
        int32_t expected;
    } cases[] = {
        {"full-size image 1 refused", 160, 'x', 3000, 'x', 160},
        {"image 1 narrower", 200, 'x', 120, 'x', 120},
        {"an all-black narrower image is no thumbnail", 100, '\0', 300, 'x', 0},
        {"equal widths give none", 120, 'x', 120, 'y', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBuilder b(true);
        // Image 0 is the page itself; image 1 is linked from it. Image 1 wider than 400 needs no
        // pixels: thumbnail mode refuses it from its size.
        std::vector<TTag> page = RgbImage(b, c.w0, 4);
        page.push_back(TBuilder::Ascii(271, "Raw maker"));
        const std::string px1 = c.w1 <= 400 ? std::string(size_t(c.w1) * 12, c.fill1) : std::string();
        std::string file = b.Build(page, {b.Short(34850, {3})}, {}, RgbImage(b, c.w1, 4), px1);
        // Image 0's strip: at the end, its offset patched in.
        const uint32_t at0 = uint32_t(file.size());
        file += std::string(size_t(c.w0) * 12, c.fill0);
        const std::string off = b.U32(at0);
        file.replace(8 + 2 + 12 * 5 + 8, 4, off);  // entry 5 is StripOffsets

        plat::TMemoryStream s;
        s.Write(file.data(), int64_t(file.size()));
        s.SetPosition(0);
        TQXIOParams p;
        EXPECT_TRUE(LoadExifFromRawStream(s, p));
        EXPECT_EQ(s.Position(), 0);
        EXPECT_EQ(p.EXIFMake, "Raw maker");
        EXPECT_EQ(p.EXIFExposureProgram, 3);
        ASSERT_TRUE(p.EXIFThumbnail);
        EXPECT_EQ(p.EXIFThumbnail->GetWidth(), c.expected);
    }
}

TEST(ExifBlock, FindTiffHeader)
{
    const std::string ifd8 = std::string("\x08\0\0\0", 4);
    const std::string ii = std::string("II*\0", 4);
    struct Case {
        const char* name;
        std::string bytes;
        int64_t expected;
    } cases[] = {
        {"after ten junk bytes", "0123456789" + ii + ifd8 + "pad", 10},
        {"big-endian", std::string("xMM\0*\0\0\0\x08", 9) + "pad", 1},
        {"raw magic 0x4F52", "IIRO" + ifd8, 0},
        {"raw magic 0x5352", "IIRS" + ifd8, 0},
        {"IFD beyond the stream keeps searching", std::string("II*\0\xFF\0\0\0", 8) + ii + ifd8, 8},
        {"wrong magic", "II+\0" + ifd8, -1},
        {"seven bytes", std::string("II*\0\x01\0\0", 7), -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::TMemoryStream s;
        s.Write("ab", 2);
        s.Write(c.bytes.data(), int64_t(c.bytes.size()));
        s.SetPosition(2);
        EXPECT_EQ(FindTiffHeader(s), c.expected);
        EXPECT_EQ(s.Position(), 2);
    }
}

}  // namespace
