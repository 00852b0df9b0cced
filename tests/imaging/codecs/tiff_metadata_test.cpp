// Descriptive data of TIFF pages: the page tags, the EXIF and GPS directories in both byte
// orders (inline values are where "MM" files differ), their absent values, and the IPTC, XMP,
// ICC, annotation and maker-note blocks with lengths that leave the stream.
#include "imaging/codecs/tiff_reader.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qximagingannot.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/tiff_build.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace imaging;
using tifftest::TBuilder;
using tifftest::TTag;

// Reads the page's parameters; true when the read did not fail.
bool ReadParams(const std::string& bytes, TQXIOParams& params)
{
    // The bytes go into a memory stream that is then rewound, so the reader starts at the header
    // rather than at the end where the write left the position.
    plat::TMemoryStream stream;
    stream.Write(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    TQXBitmap bitmap;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXMask> mask;
    int32_t pages = 0;
    // Unlike the reader tests' Read helper, this call asks for ignored alpha and a parameters-only
    // read, so no pixels are decoded and the page needs no strips; pages receives the page count.
    ReadTIFFStream(bitmap, stream, pages, false, true, false, mask, true, progress, params);
    // The reader reports failure by setting the progress record's Aborting flag, not through a
    // return value.
    return !aborting;
}

// Width 4, height 2 and 8 bits per sample are the only tags; the page names no strips, which these
// parameters-only reads do not need.
std::vector<TTag> SmallPage(const TBuilder& b) { return {b.Short(256, {4}), b.Short(257, {2}), b.Short(258, {8})}; }

TEST(TiffMetadata, ExifAndGpsDirectoriesInBothByteOrders)
{
    // Each pass builds the same file little-endian (II) and big-endian (MM), and every expectation
    // below must hold for both orders.
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        const TBuilder b(le);
        std::vector<TTag> page = SmallPage(b);
        // These page tags also fill EXIF fields. XResolution 144/2 must come out as 72 dpi and the
        // second white-point value 3290/10000 as 0.329. Tag 40091 carries the UTF-16 little-endian
        // bytes of "H" and "i" plus a NUL terminator, which reads back as "Hi".
        const std::vector<TTag> more = {
            TBuilder::Ascii(270, "a description"), TBuilder::Ascii(271, "Maker"), TBuilder::Ascii(272, "M1"),
            b.Short(274, {6}), b.Rational(282, {{144, 2}}), b.Rational(283, {{300, 1}}), b.Short(296, {2}),
            b.Short(18246, {4}), TBuilder::Raw(40091, 1, std::string("H\0i\0\0\0", 6)),
            b.Rational(318, {{3127, 10000}, {3290, 10000}}), b.Short(531, {2}), TBuilder::Ascii(33432, "(c) us")};
        page.insert(page.end(), more.begin(), more.end());
        // Tag 37380 is written by hand as SRATIONAL (type 10): the numerator uint32_t(-1) read as
        // signed is -1, so the bias is -1/3. ExposureTime 1/250 gives 0.004 and DigitalZoomRatio
        // 3/2 gives 1.5.
        const std::vector<TTag> exif = {
            b.Rational(33434, {{1, 250}}), b.Short(34850, {2}), b.Short(34855, {100, 400}),
            TBuilder::Raw(36864, 7, "0230"), TBuilder::Ascii(36867, "2024:01:02 03:04:05"),
            b.Rational(37379, {{0, 1}}), TTag{37380, 10, 1, b.U32(uint32_t(-1)) + b.U32(3)}, b.Short(37385, {16}), b.Rational(37386, {{35, 1}}),
            TBuilder::Raw(37510, 7, std::string("ASCII\0\0\0abc", 11)), TBuilder::Raw(40960, 7, "0100"),
            b.Long(40962, 640), b.Short(41986, {1}), b.Rational(41988, {{3, 2}}),
            TBuilder::Ascii(42016, "0123456789abcdef")};
        const std::vector<TTag> gps = {
            TBuilder::Raw(0, 1, std::string("\2\2\0\0", 4)), TBuilder::Ascii(1, "N"),
            b.Rational(2, {{51, 1}, {30, 1}, {1234, 100}}), TBuilder::Ascii(3, "E"), TBuilder::Raw(5, 1, "\1"),
            b.Rational(6, {{1205, 10}}), b.Rational(7, {{13, 1}, {5, 1}, {9, 1}}), TBuilder::Ascii(19, "S"),
            TBuilder::Ascii(21, "W"), b.Rational(22, {{7, 1}, {0, 1}, {0, 1}}), TBuilder::Ascii(29, "2024:01:02")};

        TQXIOParams p;
        // Build takes the page tags, the EXIF directory and the GPS directory, in that order.
        ASSERT_TRUE(ReadParams(b.Build(page, exif, gps), p));
        EXPECT_TRUE(p.HasEXIFData);
        EXPECT_EQ(p.TIFFImageDescription, "a description");
        // One description tag fills both the TIFF field and the EXIF field; orientation and
        // resolution below work the same way.
        EXPECT_EQ(p.EXIFImageDescription, "a description");
        EXPECT_EQ(p.EXIFMake, "Maker");
        EXPECT_EQ(p.EXIFModel, "M1");
        EXPECT_EQ(p.EXIFOrientation, 6);
        EXPECT_EQ(p.TIFFOrientation, 6);
        EXPECT_DOUBLE_EQ(p.EXIFXResolution, 72);
        EXPECT_EQ(p.DpiX, 72);
        EXPECT_EQ(p.EXIFResolutionUnit, 2);
        EXPECT_EQ(p.EXIFXPRating, 4);
        EXPECT_EQ(p.EXIFXPTitle, u"Hi");
        EXPECT_DOUBLE_EQ(p.GetEXIFWhitePoint(1), 0.329);
        // No PrimaryChromaticities tag was written, so index 0 reports the absent value -1.
        EXPECT_DOUBLE_EQ(p.GetEXIFPrimaryChromaticities(0), -1);
        EXPECT_EQ(p.EXIFYCbCrPositioning, 2);
        EXPECT_EQ(p.EXIFCopyright, "(c) us");

        EXPECT_DOUBLE_EQ(p.EXIFExposureTime, 0.004);
        EXPECT_EQ(p.EXIFExposureProgram, 2);
        EXPECT_EQ(p.GetEXIFISOSpeedRatings(0), 100);
        EXPECT_EQ(p.GetEXIFISOSpeedRatings(1), 400);
        EXPECT_EQ(p.EXIFExifVersion, "0230");
        EXPECT_EQ(p.EXIFDateTimeOriginal, "2024:01:02 03:04:05");
        EXPECT_DOUBLE_EQ(p.EXIFBrightnessValue, 0);
        EXPECT_DOUBLE_EQ(p.EXIFExposureBiasValue, -1.0 / 3) << "SRATIONAL is signed";
        EXPECT_EQ(p.EXIFFlash, 16);
        EXPECT_DOUBLE_EQ(p.EXIFFocalLength, 35);
        // The eight-byte character-code prefix is kept raw, and only the bytes after it become the
        // comment text.
        EXPECT_EQ(p.EXIFUserCommentCode, std::string("ASCII\0\0\0", 8));
        EXPECT_EQ(p.EXIFUserComment, u"abc");
        EXPECT_EQ(p.EXIFFlashPixVersion, "0100");
        EXPECT_EQ(p.EXIFPixelXDimension, 640);
        EXPECT_EQ(p.EXIFExposureMode, 1);
        EXPECT_DOUBLE_EQ(p.EXIFDigitalZoomRatio, 1.5);
        EXPECT_EQ(p.EXIFImageUniqueID, "0123456789abcdef");
        // EXIFTags records which EXIF tags were present in the file, whatever their value.
        const auto listed = [&p](int32_t tag) {
            return std::find(p.EXIFTags.begin(), p.EXIFTags.end(), tag) != p.EXIFTags.end();
        };
        EXPECT_TRUE(listed(33434));
        EXPECT_TRUE(listed(37379)) << "a brightness of 0 is a value, not the absent marker";

        EXPECT_EQ(p.EXIFGPSVersionID, "2.2.0.0");
        EXPECT_EQ(p.EXIFGPSLatitudeRef, "N");
        EXPECT_DOUBLE_EQ(p.EXIFGPSLatitudeSecond, 12.34);
        EXPECT_EQ(p.EXIFGPSLongitudeRef, "E");
        EXPECT_EQ(p.EXIFGPSAltitudeRef, "1");
        EXPECT_DOUBLE_EQ(p.EXIFGPSAltitude, 120.5);
        EXPECT_DOUBLE_EQ(p.EXIFGPSTimeStampSecond, 9);
        EXPECT_EQ(p.EXIFGPSDestLatitudeRef, "S");
        EXPECT_EQ(p.EXIFGPSDestLongitudeRef, "W");
        EXPECT_DOUBLE_EQ(p.EXIFGPSDestLongitudeDegree, 7);
        EXPECT_EQ(p.EXIFGPSDateStamp, "2024:01:02");
    }
}

TEST(TiffMetadata, PageWithoutExifGetsEveryAbsentValue)
{
    const TBuilder b(true);
    TQXIOParams p;
    // Values a previous file left behind must not survive.
    p.SetEXIFExposureTime(2);
    p.EXIFGPSLatitudeRef = "N";
    p.XMPInfo = "<x/>";
    p.IPTCInfo.AddDataset(2, 5, "t", 1);
    // Empty EXIF and GPS lists give a page with no EXIF pointer at all.
    ASSERT_TRUE(ReadParams(b.Build(SmallPage(b), {}, {}), p));
    EXPECT_FALSE(p.HasEXIFData);
    EXPECT_TRUE(p.EXIFTags.empty());
    // Absent values differ by field. Orientation defaults to 1 and resolution unit to 2. Most
    // codes and counts default to -1. Brightness and max aperture default to -1000, so a real 0
    // stays distinguishable. Pixel dimensions, ISO ratings and compressed bits per pixel default
    // to 0.
    EXPECT_EQ(p.EXIFOrientation, 1);
    EXPECT_EQ(p.EXIFResolutionUnit, 2);
    EXPECT_EQ(p.EXIFXPRating, -1);
    EXPECT_EQ(p.EXIFYCbCrPositioning, -1);
    EXPECT_DOUBLE_EQ(p.GetEXIFReferenceBlackWhite(5), -1);
    EXPECT_DOUBLE_EQ(p.EXIFExposureTime, -1);
    EXPECT_DOUBLE_EQ(p.EXIFCompressedBitsPerPixel, 0);
    EXPECT_DOUBLE_EQ(p.EXIFBrightnessValue, -1000);
    EXPECT_DOUBLE_EQ(p.EXIFMaxApertureValue, -1000);
    EXPECT_EQ(p.EXIFPixelXDimension, 0);
    EXPECT_EQ(p.GetEXIFISOSpeedRatings(0), 0);
    EXPECT_EQ(p.EXIFSubjectDistanceRange, -1);
    EXPECT_DOUBLE_EQ(p.EXIFDigitalZoomRatio, -1);
    // With no comment, the code field still holds the UNICODE prefix, not an empty string.
    EXPECT_EQ(p.EXIFUserCommentCode, std::string("UNICODE\0", 8));
    EXPECT_TRUE(p.EXIFUserComment.empty());
    EXPECT_TRUE(p.EXIFGPSLatitudeRef.empty());
    EXPECT_EQ(p.EXIFGPSAltitudeRef, "0");
    // XMP, IPTC and the maker note are all emptied, whether or not they were set before the read.
    EXPECT_TRUE(p.XMPInfo.empty());
    EXPECT_EQ(p.IPTCInfo.GetCount(), 0);
    EXPECT_EQ(p.EXIFMakerNote.EntryCount(), 0);
}

TEST(TiffMetadata, UserCommentCodes)
{
    // Both codes are eight bytes padded with NULs, and the raw comment starts with its code. In
    // the first case, UTF-16 text is decoded as little-endian units even in this MM file, and a
    // trailing odd byte becomes one more character. In the last case, a code with no text reports
    // the UNICODE code, the same as an absent comment.
    const std::string unicode("UNICODE\0", 8), ascii("ASCII\0\0\0", 8);
    struct Case {
        const char* name;
        std::string raw;
        std::string code;
        std::u16string comment;
    } cases[] = {
        {"UTF-16, odd last byte", unicode + std::string("h\0\xe9\0", 4) + "!", unicode, u"h\u00e9!"},
        {"UTF-16 padded with NULs", unicode + std::string("o\0k\0\0\0\0\0", 8), unicode, u"ok"},
        {"ASCII padded with a NUL", ascii + std::string("abc\0", 4), ascii, u"abc"},
        {"unknown code read as 8-bit", std::string("JIS\0\0\0\0\0", 8) + "xy", std::string("JIS\0\0\0\0\0", 8), u"xy"},
        {"code alone", ascii, unicode, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is built big-endian.
        const TBuilder b(false);
        TQXIOParams p;
        // The comment goes into the EXIF directory as UNDEFINED (type 7), holding the raw bytes as
        // given.
        ASSERT_TRUE(ReadParams(b.Build(SmallPage(b), {TBuilder::Raw(37510, 7, c.raw)}, {}), p));
        EXPECT_EQ(p.EXIFUserCommentCode, c.code);
        EXPECT_EQ(p.EXIFUserComment, c.comment);
    }
}

// Blocks: read when they lie in the stream, absent when any byte of them does not.
TEST(TiffMetadata, BlocksAreReadOnlyInsideTheStream)
{
    const TBuilder b(true);
    // One IPTC dataset whose five data bytes are "hello", as the check below reads back.
    const std::string iptc = std::string("\x1C\x02\x78\x00\x05", 5) + "hello";
    const std::string xmp = "<x:xmpmeta>packet</x:xmpmeta>";
    // In the LONG cases the count is in 4-byte units. A count of 3 covers the 12 bytes of the
    // dataset plus "xx", while 0x40000001 times 4 wraps to 4 in 32 bits and must not be taken as a
    // 4-byte block. XMP is read only when typed BYTE or UNDEFINED.
    struct Case {
        const char* name;
        TTag tag;
        bool lyingCount;  // count raised past the end of the stream
        bool iptc, xmp;
    } cases[] = {
        {"IPTC as UNDEFINED", TBuilder::Raw(33723, 7, iptc), false, true, false},
        {"IPTC as LONG counts 4-byte values", TBuilder::Raw(33723, 4, iptc + "xx", 3), false, true, false},
        {"IPTC past the end", TBuilder::Raw(33723, 7, iptc), true, false, false},
        {"IPTC LONG count whose bytes overflow 32 bits", TBuilder::Raw(33723, 4, iptc + "xx", 0x40000001), false,
         false, false},
        {"XMP as BYTE", TBuilder::Raw(700, 1, xmp), false, false, true},
        {"XMP as UNDEFINED", TBuilder::Raw(700, 7, xmp), false, false, true},
        {"XMP as ASCII is ignored", TBuilder::Raw(700, 2, xmp), false, false, false},
        {"XMP past the end", TBuilder::Raw(700, 1, xmp), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTag tag = c.tag;
        // A count of 1000 units runs far past the small built file, while the tag's data bytes
        // stay where they were.
        if (c.lyingCount)
            tag.count = 1000;
        std::vector<TTag> page = SmallPage(b);
        page.push_back(tag);
        TQXIOParams p;
        // A stale dataset is added first, so a count of 0 below proves the read cleared it rather
        // than merely adding nothing.
        p.IPTCInfo.AddDataset(2, 5, "old", 3);
        ASSERT_TRUE(ReadParams(b.Build(page, {}, {}), p));
        EXPECT_EQ(p.IPTCInfo.GetCount(), c.iptc ? 1 : 0);
        if (c.iptc) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.IPTCInfo.GetDatasetData(0)), 5), "hello");
        }
        EXPECT_EQ(p.XMPInfo, c.xmp ? xmp : "");
    }
}

TEST(TiffMetadata, IccAnnotationAndMakerNoteOutsideTheStreamAreSkipped)
{
    const TBuilder b(true);
    // A maker note of one entry (Canon-style: a bare directory).
    const std::string note = b.U16(1) + b.U16(1) + b.U16(3) + b.U32(1) + b.U32(7) + b.U32(0);
    for (bool lying : {false, true}) {
        SCOPED_TRACE(lying ? "counts past the end" : "counts inside");
        std::vector<TTag> page = SmallPage(b);
        // 200 bytes of 'p' are not a real ICC profile, and 64 NULs are not a real annotation
        // block.
        TTag icc = TBuilder::Raw(34675, 7, std::string(200, 'p'));
        TTag annot = TBuilder::Raw(32932, 7, std::string(64, '\0'));
        TTag maker = TBuilder::Raw(37500, 7, note);
        // Counts of nearly 4 GiB make every block end far beyond the stream.
        if (lying)
            icc.count = annot.count = maker.count = 0xFFFFFFF0u;
        page.push_back(icc);
        page.push_back(annot);
        TQXIOParams p;
        // The maker note lives in the EXIF directory, next to Make and Model.
        ASSERT_TRUE(ReadParams(b.Build(page, {b.Short(271, {0}), TBuilder::Ascii(272, "x"), maker}, {}), p));
        // Neither a garbage profile nor empty annotations make a valid object; what matters is
        // that the lying counts neither crash nor allocate, and the maker note is dropped.
        EXPECT_FALSE(p.InputICC && p.InputICC->IsValid());
        // The maker note keeps raw bytes only when its count fits inside the stream.
        EXPECT_EQ(p.EXIFMakerNote.RawSize() > 0, !lying);
    }
}

// The same directories as libtiff writes them: the page, then the EXIF directory, then the page
// again with its pointer.
TEST(TiffMetadata, ExifDirectoryWrittenByLibtiff)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        char path[] = "/tmp/qs_tiffexif_XXXXXX";
        // mkstemp only reserves a unique name; the descriptor is closed and libtiff reopens the
        // file by path.
        close(mkstemp(path));
        // Mode "wb" writes big-endian and "wl" writes little-endian.
        TIFF* t = TIFFOpen(path, bigEndian ? "wb" : "wl");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_MAKE, "Peer");
        TIFFSetField(t, TIFFTAG_ORIENTATION, 3);
        uint8_t row[2] = {1, 2};
        TIFFWriteScanline(t, row, 0, 0);
        // The page is written first, so the EXIF directory that follows gets its own offset.
        ASSERT_EQ(TIFFWriteDirectory(t), 1);

        // TIFFCreateEXIFDirectory returns 0 on success, unlike the other calls here, which return
        // 1.
        ASSERT_EQ(TIFFCreateEXIFDirectory(t), 0);
        TIFFSetField(t, EXIFTAG_FNUMBER, 5.6);
        TIFFSetField(t, EXIFTAG_EXPOSURETIME, 0.002);
        TIFFSetField(t, EXIFTAG_EXPOSUREBIASVALUE, -0.5);
        const uint16_t iso[2] = {800, 1600};
        TIFFSetField(t, EXIFTAG_ISOSPEEDRATINGS, 2, iso);
        TIFFSetField(t, EXIFTAG_FLASH, 25);
        TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, "2023:12:31 23:59:59");
        // ExifVersion is four characters with no terminating NUL.
        const char version[4] = {'0', '2', '3', '1'};
        TIFFSetField(t, EXIFTAG_EXIFVERSION, version);
        uint64_t exifOffset = 0;
        // exifOffset receives the position where the EXIF directory was written.
        ASSERT_EQ(TIFFWriteCustomDirectory(t, &exifOffset), 1);
        // Going back to the page lets the pointer to the EXIF directory be added to it.
        ASSERT_EQ(TIFFSetDirectory(t, 0), 1);
        TIFFSetField(t, TIFFTAG_EXIFIFD, exifOffset);
        // The page grew by an entry: written anew at the end, not over the EXIF directory.
        ASSERT_EQ(TIFFRewriteDirectory(t), 1);
        TIFFClose(t);

        std::string bytes;
        FILE* in = std::fopen(path, "rb");
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            bytes.append(buf, n);
        std::fclose(in);
        std::remove(path);

        TQXIOParams p;
        ASSERT_TRUE(ReadParams(bytes, p));
        EXPECT_TRUE(p.HasEXIFData);
        EXPECT_EQ(p.EXIFMake, "Peer");
        EXPECT_EQ(p.EXIFOrientation, 3);
        // These values pass through rational form in the file, so they come back only
        // approximately.
        EXPECT_NEAR(p.EXIFFNumber, 5.6, 1e-6);
        EXPECT_NEAR(p.EXIFExposureTime, 0.002, 1e-9);
        EXPECT_NEAR(p.EXIFExposureBiasValue, -0.5, 1e-9);
        EXPECT_EQ(p.GetEXIFISOSpeedRatings(0), 800);
        EXPECT_EQ(p.GetEXIFISOSpeedRatings(1), 1600);
        EXPECT_EQ(p.EXIFFlash, 25);
        EXPECT_EQ(p.EXIFDateTimeOriginal, "2023:12:31 23:59:59");
        EXPECT_EQ(p.EXIFExifVersion, "0231");
    }
}

}  // namespace
