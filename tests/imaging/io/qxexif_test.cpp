// EXIF blocks read through the TIFF reader: APP1 payloads with tags and a thumbnail, payloads
// that are not EXIF or hold no structure, the stream loaders' positions, camera raw thumbnail
// choice, the TIFF header search; every field saved and loaded back; injection into TIFF files.
#include "imaging/io/qxexif.h"

#include "imaging/codecs/tiff_reader.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "tests/imaging/codecs/tiff_build.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace imaging;
using tifftest::TBuilder;
using tifftest::TTag;

// An uncompressed RGB image directory for IFD 1; its strip follows as `pixels`.
std::vector<TTag> RgbImage(const TBuilder& b, uint32_t w, uint32_t h)
{
    // The StripOffsets entry (273) is given no value here, because the pixels reach Build
    // separately; for image 0 of the raw case the test writes the offset in by hand.
    // StripByteCounts is w * h * 3, three 8-bit channels per pixel, so 3 x 2 gives 18, matching
    // ThumbnailPixels.
    return {b.Short(256, {w}), b.Short(257, {h}), b.Short(258, {8, 8, 8}), b.Short(259, {1}), b.Short(262, {2}),
            TTag{273, 4, 1, {}}, b.Short(277, {3}), b.Long(278, h), b.Long(279, w * h * 3)};
}

// A 3 x 2 thumbnail whose first pixel is red and the rest white.
std::string ThumbnailPixels()
{
    // 18 bytes: 3 columns x 2 rows x 3 channels, all 0xFF.
    std::string px(18, '\xFF');
    // Bytes 1 and 2 are the second and third channels of pixel 0, which leaves it 0xFF, 0, 0.
    px[1] = px[2] = '\0';
    return px;
}

// Builds a whole TIFF structure holding a main directory, an EXIF directory, a GPS directory and
// an RGB thumbnail as IFD 1, little-endian when le is true. Any width other than 3 replaces the
// red-and-white pixels with a flat 0x40 fill of width x 2 x 3 bytes, so the strip length RgbImage
// declares still matches the data handed over.
std::string ExifStructure(bool le, uint32_t thumbWidth = 3)
{
    const TBuilder b(le);
    std::string px = ThumbnailPixels();
    if (thumbWidth != 3)
        px.assign(size_t(thumbWidth) * 2 * 3, '\x40');
    // Each value reads back into a field the load test checks: Make, orientation 6, 72/1
    // resolutions, exposure 1/60 and flash 1 in the EXIF list, and a GPS reference with three
    // rationals, the last of which loads as the seconds, 30.
    return b.Build({TBuilder::Ascii(271, "Maker"), b.Short(274, {6}), b.Rational(282, {{72, 1}}),
                    b.Rational(283, {{72, 1}}), b.Short(296, {2})},
                   {b.Rational(33434, {{1, 60}}), b.Short(37385, {1})},
                   {TBuilder::Ascii(1, "N"), b.Rational(2, {{10, 1}, {20, 1}, {30, 1}})}, RgbImage(b, thumbWidth, 2),
                   px);
}

// Prepends the six-byte identifier an APP1 EXIF payload starts with; the buffer loader is handed
// the payload with the identifier included.
std::string Payload(const std::string& tiff) { return std::string("Exif\0\0", 6) + tiff; }

TEST(ExifBlock, LoadsTagsAndTheUprightThumbnail)
{
    // Both byte orders must give the same fields: II is little-endian, MM big-endian.
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        const std::string payload = Payload(ExifStructure(le));
        TQXIOParams p;
        ASSERT_TRUE(LoadExifFromBuffer(payload.data(), int64_t(payload.size()), p));
        EXPECT_TRUE(p.HasEXIFData);
        EXPECT_EQ(p.EXIFMake, "Maker");
        EXPECT_EQ(p.EXIFOrientation, 6);
        // DpiX comes from the 72/1 XResolution rational.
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
    // Each case says whether the payload counts as EXIF. Those that do must clear earlier values
    // (EXIFMake drops from "kept" to empty) and leave an allocated but empty thumbnail, even when
    // no usable structure follows the identifier. Those that do not must return false and leave
    // the block untouched.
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
    // Width 401 makes a 401 x 2 thumbnail, one column past the 400 limit, while every tag stays
    // readable. The 5 x 5 bitmap placed first shows a refused thumbnail empties the field rather
    // than leaving it as it was.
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
    // Seven bytes of text before the structure: the stream loader must start at the current
    // position, not at 0, and it reads a bare TIFF with no Exif identifier in front.
    const std::string junk = "0123456";
    const std::string tiff = ExifStructure(false);
    plat::TMemoryStream s;
    s.Write(junk.data(), int64_t(junk.size()));
    s.Write(tiff.data(), int64_t(tiff.size()));
    s.SetPosition(int64_t(junk.size()));
    TQXIOParams p;
    EXPECT_TRUE(LoadExifFromStream(s, p));
    // The loader puts the position back to 7 when it is done.
    EXPECT_EQ(s.Position(), int64_t(junk.size()));
    EXPECT_EQ(p.EXIFMake, "Maker");
    EXPECT_EQ(p.EXIFGPSLatitudeRef, "N");
    ASSERT_TRUE(p.EXIFThumbnail);
    // This loader leaves the thumbnail allocated but empty even though IFD 1 holds one.
    EXPECT_TRUE(p.EXIFThumbnail->IsEmpty());
}

// Two images in a raw-style file: the smaller usable one becomes the thumbnail.
TEST(ExifBlock, RawStreamKeepsTheNarrowerUsableImage)
{
    // w0 and fill0 describe image 0, w1 and fill1 image 1; expected is the thumbnail width, 0 for
    // none. Traced: 160 against 3000 keeps 160, since 3000 is over 400; 200 against 120 keeps 120;
    // a narrower image 0 of zero bytes gives none even though the 300-wide one fits; 120 against
    // 120 gives none whatever the fill.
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
        // Both images are 4 rows tall, so each strip is width x 4 x 3 = width x 12 bytes.
        const TBuilder b(true);
        // Image 0 is the page itself; image 1 is linked from it. Image 1 wider than 400 needs no
        // pixels: thumbnail mode refuses it from its size.
        std::vector<TTag> page = RgbImage(b, c.w0, 4);
        page.push_back(TBuilder::Ascii(271, "Raw maker"));
        const std::string px1 = c.w1 <= 400 ? std::string(size_t(c.w1) * 12, c.fill1) : std::string();
        // The EXIF list holds only the ExposureProgram value 3 that the test reads back; there is
        // no GPS directory.
        std::string file = b.Build(page, {b.Short(34850, {3})}, {}, RgbImage(b, c.w1, 4), px1);
        // Image 0's strip: at the end, its offset patched in.
        const uint32_t at0 = uint32_t(file.size());
        file += std::string(size_t(c.w0) * 12, c.fill0);
        const std::string off = b.U32(at0);
        // 8 + 2 + 12 * 5 + 8 = 78 when IFD 0 starts at byte 8: past the header, the 2-byte entry
        // count, five 12-byte entries, and the tag, type and count of entry 5, landing on its
        // 4-byte value field.
        file.replace(8 + 2 + 12 * 5 + 8, 4, off);  // entry 5 is StripOffsets

        plat::TMemoryStream s;
        s.Write(file.data(), int64_t(file.size()));
        s.SetPosition(0);
        TQXIOParams p;
        EXPECT_TRUE(LoadExifFromRawStream(s, p));
        // The raw loader also puts the position back, here to 0.
        EXPECT_EQ(s.Position(), 0);
        EXPECT_EQ(p.EXIFMake, "Raw maker");
        EXPECT_EQ(p.EXIFExposureProgram, 3);
        ASSERT_TRUE(p.EXIFThumbnail);
        EXPECT_EQ(p.EXIFThumbnail->GetWidth(), c.expected);
    }
}

// A stream whose reads raise once they have gone past its first 40 bytes, leaving the position
// wherever they got to.
class TRaisingStream : public plat::TMemoryStream {
public:
    int64_t Read(void* buffer, int64_t count) override
    {
        // The check follows the base read, so a read that crosses byte 40 both moves the position
        // and throws; reads within the first 40 bytes behave normally.
        const int64_t n = plat::TMemoryStream::Read(buffer, count);
        if (Position() > 40)
            throw plat::EReadError("Stream read error");
        return n;
    }
};

TEST(ExifBlock, PositionsComeBackWhenTheStreamRaises)
{
    // The structure starts at byte 3 and runs well past byte 40, so any loader reading through it
    // meets the throw.
    const std::string tiff = ExifStructure(true);
    TRaisingStream s;
    s.WriteBuffer("xyz", 3);
    s.WriteBuffer(tiff.data(), int64_t(tiff.size()));
    s.SetPosition(3);
    TQXIOParams p;
    // Both EXIF loaders absorb the read error and still restore position 3.
    EXPECT_NO_THROW(LoadExifFromStream(s, p));
    EXPECT_EQ(s.Position(), 3);
    EXPECT_NO_THROW(LoadExifFromRawStream(s, p));
    EXPECT_EQ(s.Position(), 3);
    // FindTiffHeader lets the error through, and the position is still restored.
    EXPECT_THROW(FindTiffHeader(s), plat::EReadError);
    EXPECT_EQ(s.Position(), 3);
}

TEST(ExifBlock, FindTiffHeader)
{
    // A little-endian first-directory offset of 8, right after the 8-byte header.
    const std::string ifd8 = std::string("\x08\0\0\0", 4);
    const std::string ii = std::string("II*\0", 4);
    // expected is the header's offset from where the search starts, or -1 when none is found. Each
    // case sits after "ab" and the search begins at byte 2, so ten junk bytes give 10, not 12. The
    // big-endian header is found at 1, and the two raw magic values are accepted as well as 42. A
    // header whose directory offset points past the data is passed over for the one at 8, and
    // seven bytes cannot hold an 8-byte header.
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
        // The search returns the position to where it was whether or not it found a header.
        EXPECT_EQ(s.Position(), 2);
    }
}

// ---- Saving --------------------------------------------------------------------------------------

// Every field CopyExifParams carries, set to a value that is not its absent marker. A field's
// value reads back as a number (within the rational tolerance) or as text.
using TValue = std::variant<double, std::string, std::u16string>;
// name labels failures; set writes one value through the field or its setter; get reads it back as
// a TValue, so one comparison serves numbers and both string kinds.
struct TField {
    const char* name;
    std::function<void(TQXIOParams&)> set;
    std::function<TValue(const TQXIOParams&)> get;
};

// QS_NUM assigns the field directly and reads it as a double.
#define QS_NUM(F, V) {#F, [](TQXIOParams& p) { p.F = V; }, [](const TQXIOParams& p) { return TValue(double(p.F)); }}
// QS_SET writes through setter S, so whatever that setter does besides storing (listing the tag,
// setting the dpi copy) happens too, and then reads field F.
#define QS_SET(S, F, V) {#F, [](TQXIOParams& p) { p.S(V); }, [](const TQXIOParams& p) { return TValue(double(p.F)); }}
// QS_TXT reads the field back as a narrow string.
#define QS_TXT(F, V) {#F, [](TQXIOParams& p) { p.F = V; }, [](const TQXIOParams& p) { return TValue(std::string(p.F)); }}
// QS_WTX keeps the field's UTF-16 text as it is.
#define QS_WTX(F, V) {#F, [](TQXIOParams& p) { p.F = V; }, [](const TQXIOParams& p) { return TValue(p.F); }}
// QS_IDX names the entry after the getter and index, such as GetEXIFWhitePoint[0], and sets and
// reads that one element.
#define QS_IDX(S, G, I, V)                                                                          \
    {#G "[" #I "]", [](TQXIOParams& p) { p.S(I, V); },                                              \
     [](const TQXIOParams& p) { return TValue(double(p.G(I))); }}

// Built on first use and shared by the copy test and the save-and-load test, so a field added here
// is checked by both.
const std::vector<TField>& ExifFields()
{
    static const std::vector<TField> fields = {
        QS_TXT(EXIFImageDescription, "a test picture"), QS_TXT(EXIFMake, "Quendal"), QS_TXT(EXIFModel, "QS-1"),
        QS_SET(SetEXIFOrientation, EXIFOrientation, 3), QS_SET(SetEXIFXResolution, EXIFXResolution, 96),
        QS_SET(SetEXIFYResolution, EXIFYResolution, 150), QS_NUM(EXIFResolutionUnit, 2),
        QS_TXT(EXIFSoftware, "tests"), QS_NUM(EXIFXPRating, 4), QS_WTX(EXIFXPTitle, u"Title \u00e9"),
        QS_WTX(EXIFXPComment, u"Comment"), QS_WTX(EXIFXPAuthor, u"Author"), QS_WTX(EXIFXPKeywords, u"a;b"),
        QS_WTX(EXIFXPSubject, u"Subject"), QS_TXT(EXIFArtist, "An Artist"), QS_TXT(EXIFDateTime, "2024:05:06 07:08:09"),
        QS_IDX(SetEXIFWhitePoint, GetEXIFWhitePoint, 0, 0.3127), QS_IDX(SetEXIFWhitePoint, GetEXIFWhitePoint, 1, 0.329),
        QS_IDX(SetEXIFPrimaryChromaticities, GetEXIFPrimaryChromaticities, 0, 0.64),
        QS_IDX(SetEXIFPrimaryChromaticities, GetEXIFPrimaryChromaticities, 5, 0.06),
        QS_IDX(SetEXIFYCbCrCoefficients, GetEXIFYCbCrCoefficients, 0, 0.299),
        QS_IDX(SetEXIFYCbCrCoefficients, GetEXIFYCbCrCoefficients, 2, 0.114), QS_NUM(EXIFYCbCrPositioning, 1),
        QS_IDX(SetEXIFReferenceBlackWhite, GetEXIFReferenceBlackWhite, 1, 255),
        QS_IDX(SetEXIFReferenceBlackWhite, GetEXIFReferenceBlackWhite, 2, 128), QS_TXT(EXIFCopyright, "(c) QS"),
        QS_SET(SetEXIFExposureTime, EXIFExposureTime, 0.008), QS_SET(SetEXIFFNumber, EXIFFNumber, 2.8),
        QS_SET(SetEXIFExposureProgram, EXIFExposureProgram, 2),
        QS_IDX(SetEXIFISOSpeedRatings, GetEXIFISOSpeedRatings, 0, 200),
        QS_IDX(SetEXIFISOSpeedRatings, GetEXIFISOSpeedRatings, 1, 400), QS_TXT(EXIFExifVersion, "0230"),
        QS_TXT(EXIFDateTimeOriginal, "2024:05:06 07:08:10"), QS_TXT(EXIFDateTimeDigitized, "2024:05:06 07:08:11"),
        QS_SET(SetEXIFCompressedBitsPerPixel, EXIFCompressedBitsPerPixel, 4),
        QS_SET(SetEXIFShutterSpeedValue, EXIFShutterSpeedValue, 6.97),
        QS_SET(SetEXIFApertureValue, EXIFApertureValue, 2.97), QS_SET(SetEXIFBrightnessValue, EXIFBrightnessValue, -1.5),
        QS_SET(SetEXIFExposureBiasValue, EXIFExposureBiasValue, -0.7),
        QS_SET(SetEXIFMaxApertureValue, EXIFMaxApertureValue, 2.5),
        QS_SET(SetEXIFSubjectDistance, EXIFSubjectDistance, 3.25), QS_SET(SetEXIFMeteringMode, EXIFMeteringMode, 5),
        QS_SET(SetEXIFLightSource, EXIFLightSource, 4), QS_SET(SetEXIFFlash, EXIFFlash, 9),
        QS_SET(SetEXIFFocalLength, EXIFFocalLength, 50), QS_TXT(EXIFSubsecTime, "12"),
        QS_TXT(EXIFSubsecTimeOriginal, "34"), QS_TXT(EXIFSubsecTimeDigitized, "56"),
        QS_TXT(EXIFFlashPixVersion, "0100"), QS_SET(SetEXIFColorSpace, EXIFColorSpace, 1),
        QS_SET(SetEXIFPixelXDimension, EXIFPixelXDimension, 640),
        QS_SET(SetEXIFPixelYDimension, EXIFPixelYDimension, 480), QS_TXT(EXIFRelatedSoundFile, "SND00001.WAV"),
        QS_SET(SetEXIFFocalPlaneXResolution, EXIFFocalPlaneXResolution, 4000),
        QS_SET(SetEXIFFocalPlaneYResolution, EXIFFocalPlaneYResolution, 3000),
        QS_SET(SetEXIFFocalPlaneResolutionUnit, EXIFFocalPlaneResolutionUnit, 2),
        QS_SET(SetEXIFExposureIndex, EXIFExposureIndex, 100), QS_SET(SetEXIFSensingMethod, EXIFSensingMethod, 2),
        QS_SET(SetEXIFFileSource, EXIFFileSource, 3), QS_SET(SetEXIFSceneType, EXIFSceneType, 1),
        QS_WTX(EXIFUserComment, u"a comment \u00e9"), QS_NUM(EXIFExposureMode, 1), QS_NUM(EXIFWhiteBalance, 1),
        QS_NUM(EXIFDigitalZoomRatio, 2), QS_NUM(EXIFFocalLengthIn35mmFilm, 75), QS_NUM(EXIFSceneCaptureType, 2),
        QS_NUM(EXIFGainControl, 1), QS_NUM(EXIFContrast, 2), QS_NUM(EXIFSaturation, 1), QS_NUM(EXIFSharpness, 2),
        QS_NUM(EXIFSubjectDistanceRange, 3), QS_TXT(EXIFImageUniqueID, "00112233445566778899aabbccddeeff"),
        QS_TXT(EXIFGPSVersionID, "2.2.0.0"), QS_TXT(EXIFGPSLatitudeRef, "N"), QS_NUM(EXIFGPSLatitudeDegree, 51),
        QS_NUM(EXIFGPSLatitudeMinute, 28), QS_NUM(EXIFGPSLatitudeSecond, 38.25), QS_TXT(EXIFGPSLongitudeRef, "W"),
        QS_NUM(EXIFGPSLongitudeDegree, 0), QS_NUM(EXIFGPSLongitudeMinute, 0), QS_NUM(EXIFGPSLongitudeSecond, 5.5),
        QS_TXT(EXIFGPSAltitudeRef, "1"), QS_NUM(EXIFGPSAltitude, 12.5), QS_NUM(EXIFGPSTimeStampHour, 13),
        QS_NUM(EXIFGPSTimeStampMinute, 14), QS_NUM(EXIFGPSTimeStampSecond, 15.5), QS_TXT(EXIFGPSSatellites, "7"),
        QS_TXT(EXIFGPSStatus, "A"), QS_TXT(EXIFGPSMeasureMode, "3"), QS_NUM(EXIFGPSDOP, 1.2),
        QS_TXT(EXIFGPSSpeedRef, "K"), QS_NUM(EXIFGPSSpeed, 30), QS_TXT(EXIFGPSTrackRef, "T"),
        QS_NUM(EXIFGPSTrack, 90.5), QS_TXT(EXIFGPSImgDirectionRef, "M"), QS_NUM(EXIFGPSImgDirection, 180),
        QS_TXT(EXIFGPSMapDatum, "WGS-84"), QS_TXT(EXIFGPSDestLatitudeRef, "S"),
        QS_NUM(EXIFGPSDestLatitudeDegree, 10), QS_NUM(EXIFGPSDestLatitudeMinute, 20),
        QS_NUM(EXIFGPSDestLatitudeSecond, 30), QS_TXT(EXIFGPSDestLongitudeRef, "E"),
        QS_NUM(EXIFGPSDestLongitudeDegree, 40), QS_NUM(EXIFGPSDestLongitudeMinute, 50),
        QS_NUM(EXIFGPSDestLongitudeSecond, 59), QS_TXT(EXIFGPSDestBearingRef, "T"), QS_NUM(EXIFGPSDestBearing, 45),
        QS_TXT(EXIFGPSDestDistanceRef, "K"), QS_NUM(EXIFGPSDestDistance, 2.5),
        QS_TXT(EXIFGPSDateStamp, "2024:05:06"),
    };
    return fields;
}

#undef QS_NUM
#undef QS_SET
#undef QS_TXT
#undef QS_WTX
#undef QS_IDX

// Numbers must agree within 1e-6 times their size, never tighter than 1e-6: 0.008 allows 1e-6,
// 4000 allows 0.004. std::get<double> throws if got holds another kind, which fails the test. Text
// must match exactly.
void ExpectSameValue(const TValue& want, const TValue& got, const char* name)
{
    if (const double* w = std::get_if<double>(&want))
        EXPECT_NEAR(std::get<double>(got), *w, 1e-6 * std::max(1.0, std::fabs(*w))) << name;
    else
        EXPECT_EQ(want, got) << name;
}

// Sets every listed field and adds a one-entry maker note, so that an empty note cannot pass the
// note comparison.
void FillEveryField(TQXIOParams& p)
{
    p.HasEXIFData = true;
    for (const TField& f : ExifFields())
        f.set(p);
    // A maker note of one SHORT entry (a bare little-endian directory).
    const TBuilder b(true);
    // 18 bytes: count 1, then one entry of tag 7, type 3, count 1 and value 1234, then a zero
    // next-directory offset.
    const std::string note = b.U16(1) + b.U16(7) + b.U16(3) + b.U32(1) + b.U32(1234) + b.U32(0);
    plat::TMemoryStream s;
    s.Write(note.data(), int64_t(note.size()));
    s.SetPosition(0);
    p.EXIFMakerNote.LoadFromStream(s, int64_t(note.size()), true);
    ASSERT_EQ(p.EXIFMakerNote.EntryCount(), 1);
}

// Once the counts match, only entry 0's tag and value are compared; FillEveryField puts exactly
// one entry there.
void ExpectSameMakerNote(const TQXIOParams& a, const TQXIOParams& b)
{
    ASSERT_EQ(b.EXIFMakerNote.EntryCount(), a.EXIFMakerNote.EntryCount());
    EXPECT_EQ(b.EXIFMakerNote.Entries(0).Tag, a.EXIFMakerNote.Entries(0).Tag);
    EXPECT_EQ(b.EXIFMakerNote.Entries(0).Value, a.EXIFMakerNote.Entries(0).Value);
}

TEST(ExifBlock, CopyCarriesEveryField)
{
    TQXIOParams source, target;
    FillEveryField(source);
    // EXIFTags is compared as a whole: the QS_SET setters listed their tags in source, and the
    // copy must hold the same list in the same order.
    CopyExifParams(source, target);
    for (const TField& f : ExifFields())
        ExpectSameValue(f.get(source), f.get(target), f.name);
    EXPECT_EQ(target.EXIFTags, source.EXIFTags);
    ExpectSameMakerNote(source, target);
    EXPECT_EQ(target.DpiX, 96) << "the resolution setters also set the integer resolution";
}

TEST(ExifBlock, SavedBlockLoadsBackEveryField)
{
    TQXIOParams source;
    FillEveryField(source);
    std::unique_ptr<uint8_t[]> block;
    int64_t size = 0;
    // true puts the six-byte identifier in front of the structure, as the prefix check below
    // shows.
    SaveExifToBuffer(source, block, size, true);
    // More than the 6-byte identifier and the 8-byte TIFF header together.
    ASSERT_GT(size, 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), 10), std::string("Exif\0\0II*\0", 10));

    TQXIOParams loaded;
    // LoadExifFromBuffer takes the block as saved, identifier included.
    ASSERT_TRUE(LoadExifFromBuffer(block.get(), size, loaded));
    for (const TField& f : ExifFields())
        ExpectSameValue(f.get(source), f.get(loaded), f.name);
    ExpectSameMakerNote(source, loaded);
    // The source had no thumbnail, so the loaded one is empty.
    ASSERT_TRUE(loaded.EXIFThumbnail);
    EXPECT_TRUE(loaded.EXIFThumbnail->IsEmpty());

    std::unique_ptr<uint8_t[]> bare;
    int64_t bareSize = 0;
    // Without the identifier the block is the same structure, exactly 6 bytes shorter.
    SaveExifToBuffer(source, bare, bareSize, false);
    EXPECT_EQ(bareSize, size - 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bare.get()), 4), std::string("II*\0", 4));
}

}  // namespace

// ---- Injection into TIFF-structured files --------------------------------------------------------

namespace {

using namespace imaging;

// A 4 x 2 grey page written by libtiff in the given byte order, with a Make of its own.
std::string LibtiffPage(bool bigEndian)
{
    // mkstemp creates a file under a unique name; it is closed at once because libtiff opens by
    // path, "wb" writing big-endian and "wl" little-endian.
    char path[] = "/tmp/qs_inject_XXXXXX";
    close(mkstemp(path));
    TIFF* t = TIFFOpen(path, bigEndian ? "wb" : "wl");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_MAKE, "Original");
    const uint8_t rows[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // Two rows, 1 2 3 4 and 5 6 7 8; the tests look for 8 (row 1, byte 3) and 5 (row 1, byte 0).
    TIFFWriteScanline(t, const_cast<uint8_t*>(rows[0]), 0, 0);
    TIFFWriteScanline(t, const_cast<uint8_t*>(rows[1]), 1, 0);
    TIFFClose(t);
    std::string bytes;
    // The whole file is read back into memory and then removed, so each call leaves nothing
    // behind.
    FILE* in = std::fopen(path, "rb");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        bytes.append(buf, n);
    std::fclose(in);
    std::remove(path);
    return bytes;
}

// A few values spread over the main, EXIF and GPS directories: Make, orientation 8, 300 dpi,
// FNumber 4, and a GPS reference with its version ID.
void FillInjected(TQXIOParams& p)
{
    p.HasEXIFData = true;
    p.EXIFMake = "Injected";
    p.SetEXIFOrientation(8);
    p.SetEXIFXResolution(300);
    p.SetEXIFYResolution(300);
    p.EXIFResolutionUnit = 2;
    p.SetEXIFFNumber(4);
    p.EXIFGPSVersionID = "2.2.0.0";
    p.EXIFGPSLatitudeRef = "S";
}

// Reads the page at the stream's position: its pixels' first byte and its parameters.
bool ReadPage(plat::TStream& s, TQXIOParams& p, uint8_t& first)
{
    TQXBitmap b;
    // The page counts as read when the progress record's aborting flag is still false after
    // ReadTIFFStream.
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXMask> mask;
    int32_t pages = 0;
    // With the native format the grey page is expected at one byte per pixel, so byte 3 of
    // scanline 1 is the last sample of the second row, 8.
    p.NativePixelFormat = true;
    ReadTIFFStream(b, s, pages, false, true, true, mask, false, progress, p);
    // An empty bitmap gives 0, which no check accepts.
    first = b.GetWidth() > 0 ? b.GetScanline(1)[3] : 0;
    return !aborting;
}

TEST(InjectExif, CopiesTheTagsIntoALittleEndianFileOnly)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        const std::string page = LibtiffPage(bigEndian);
        // Source and target are one stream, as the HD Photo writer passes it.
        plat::TMemoryStream s;
        s.Write(page.data(), int64_t(page.size()));
        s.SetPosition(0);
        TQXIOParams exif;
        FillInjected(exif);
        // Empty names make the call use the streams. It returns true for both byte orders, though
        // only the little-endian file is changed.
        EXPECT_TRUE(InjectEXIFTags(&s, &s, plat::WideString(), exif, 0, plat::WideString()));

        s.SetPosition(0);
        TQXIOParams p;
        uint8_t pixel = 0;
        ASSERT_TRUE(ReadPage(s, p, pixel));
        EXPECT_EQ(pixel, 8) << "the image data survive the rewrite";
        // A big-endian file comes back with its own Make and no EXIF data.
        if (bigEndian) {
            EXPECT_EQ(p.EXIFMake, "Original");
            EXPECT_FALSE(p.HasEXIFData);
        } else {
            EXPECT_EQ(p.EXIFMake, "Injected");
            EXPECT_EQ(p.EXIFOrientation, 8);
            // 300 from SetEXIFXResolution.
            EXPECT_EQ(p.DpiX, 300);
            EXPECT_TRUE(p.HasEXIFData);
            EXPECT_DOUBLE_EQ(p.EXIFFNumber, 4);
            EXPECT_EQ(p.EXIFGPSLatitudeRef, "S");
        }
    }
}

TEST(InjectExif, FileToFile)
{
    const std::string page = LibtiffPage(false);
    char in[] = "/tmp/qs_inject_in_XXXXXX";
    close(mkstemp(in));
    FILE* f = std::fopen(in, "wb");
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
    // The output goes to a new name beside the input, so the input file is not rewritten.
    const std::string out = std::string(in) + ".out.tif";
    TQXIOParams exif;
    FillInjected(exif);
    // Null streams make InjectEXIFTags work from the two paths instead.
    EXPECT_TRUE(InjectEXIFTags(nullptr, nullptr, plat::Utf8ToWide(in), exif, 0, plat::Utf8ToWide(out)));

    // libtiff reads the result with the injected values and the original pixels.
    TIFF* t = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(t, nullptr);
    char* make = nullptr;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_MAKE, &make), 1);
    EXPECT_STREQ(make, "Injected");
    uint16_t orientation = 0;
    TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation);
    EXPECT_EQ(orientation, 8);
    uint8_t row[4] = {};
    // Row 1 starts with 5, as LibtiffPage wrote it.
    ASSERT_EQ(TIFFReadScanline(t, row, 1, 0), 1);
    EXPECT_EQ(row[0], 5);
    toff_t exifOffset = 0;
    // The EXIF directory is reached through its offset in the main directory;
    // TIFFReadEXIFDirectory switches the handle to it, so the FNumber below is read from there.
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_EXIFIFD, &exifOffset), 1);
    ASSERT_EQ(TIFFReadEXIFDirectory(t, exifOffset), 1);
    float fnumber = 0;
    ASSERT_EQ(TIFFGetField(t, EXIFTAG_FNUMBER, &fnumber), 1);
    EXPECT_FLOAT_EQ(fnumber, 4);
    TIFFClose(t);
    // Both files are removed once the handle is closed.
    std::remove(in);
    std::remove(out.c_str());
}

}  // namespace
