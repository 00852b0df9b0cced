/*
 * Tests for TQXIOParams: the defaults a new block gets, and how SetDefaultParams, ResetInfo and
 * ResetEXIF clear it. They also cover the setters that keep several format copies of one value in
 * step, or keep EXIFTags listing only the values that are present, and what Assign and
 * AssignCompressionInfo carry. Whole-block comparisons go through the TQXIOParamsFields base,
 * while the owned holders (JPEG markers, IPTC, DICOM tags, annotations, ICC profiles, maker note,
 * thumbnail) are checked one by one. The last test sets the global EmbeddedICCEnabled for each
 * conversion and puts it back to false at once, so later tests see it off.
 */
#include "imaging/io/qxioparams.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qximagingannot.h"
#include "imaging/io/color_conversion.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace imaging;

// Returns the block as its TQXIOParamsFields base, so == applies the comparison that base declares
// for the value fields.
const TQXIOParamsFields& Fields(const TQXIOParams& p) { return p; }

// True only when the tag appears exactly once, so a setter that listed a tag twice fails.
bool Listed(const TQXIOParams& p, int32_t tag) {
    return std::count(p.EXIFTags.begin(), p.EXIFTags.end(), tag) == 1;
}

TEST(IOParams, DefaultsOfANewBlock) {
    TQXIOParams p;
    // No owner: the resolution stays as the constructor left it.
    EXPECT_EQ(p.DpiX, 0);
    EXPECT_EQ(p.DpiY, 0);
    EXPECT_EQ(p.Width, 0);
    EXPECT_EQ(p.EXIFXResolution, 0);
    // The orientation copies part here: ResetEXIF runs after the TIFF defaults.
    EXPECT_EQ(p.TIFFOrientation, 1);
    EXPECT_EQ(p.EXIFOrientation, 0);
    EXPECT_EQ(p.CURXHotSpot, 0);
    EXPECT_EQ(p.CURYHotSpot, 0);
    EXPECT_EQ(p.GIFVersion, "GIF89a");
    EXPECT_EQ(p.PSTitle, "No Title");
    // Only the first icon slot is set, 64 x 64 at 8 bits; slots 1 to 15 are zero.
    EXPECT_EQ(p.ICOSizes[0], (TQXICOSize{64, 64}));
    EXPECT_EQ(p.ICOBitCount[0], 8);
    for (size_t i = 1; i < 16; ++i) {
        EXPECT_EQ(p.ICOSizes[i], TQXICOSize{});
        EXPECT_EQ(p.ICOBitCount[i], 0);
    }
    EXPECT_EQ(p.TIFFSubIndex, -1);
    EXPECT_EQ(p.TIFFGetTile, -1);
    EXPECT_EQ(p.ICOBackground, kQXWhite);
    // These are the absent markers: -1000 for brightness, -1 for flash and white point, the values
    // the presence setters compare with.
    EXPECT_EQ(p.EXIFBrightnessValue, -1000);
    EXPECT_EQ(p.EXIFFlash, -1);
    EXPECT_EQ(p.EXIFWhitePoint[1], -1);
    EXPECT_EQ(p.EXIFGPSAltitude, 0);
    EXPECT_EQ(p.TGADate, std::floor(p.TGADate));  // a date without time of day
    EXPECT_GT(p.TGADate, 0);
    EXPECT_EQ(p.PaletteCount(), 0);
    EXPECT_FALSE(p.RAWOutput48Bit);
    EXPECT_TRUE(p.EXIFTags.empty());
}

TEST(IOParams, SetDefaultParamsRestoresEveryPlainValue) {
    TQXIOParams fresh;
    TQXIOParams used;
    used.JPEGQuality = 12;
    used.SetImageIndex(3);
    used.SetEXIFFlash(1);
    used.Palette.assign(4, TQXRGB{1, 2, 3});
    used.PNGTextKeys = {"Title"};
    used.RAWOutput48Bit = true;
    used.TGADate = fresh.TGADate;  // SetDefaultParams takes today's date again
    used.SetDefaultParams();
    // And again after it, because SetDefaultParams wrote its own date; equal dates keep the
    // comparison to the other fields.
    used.TGADate = fresh.TGADate;
    // Quality, image index, flash, palette, text keys and the raw flag must all be back to a fresh
    // block's values.
    EXPECT_TRUE(Fields(used) == Fields(fresh));
}

TEST(IOParams, ResolutionSetters) {
    struct Case {
        double value;
        int32_t dpi;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Values from a file go through a 32-bit count: held to the range, NaN as 0.
    for (const Case c : {Case{299.9, 299}, Case{-72.7, -72}, Case{1e20, INT32_MAX}, Case{-1e20, INT32_MIN},
                         Case{nan, 0}, Case{std::numeric_limits<double>::infinity(), INT32_MAX}}) {
        // Traced: 299.9 and -72.7 truncate toward zero, to 299 and -72; 1e20, -1e20 and infinity
        // clamp to INT32_MAX or INT32_MIN; NaN gives dpi 0 while EXIFXResolution keeps the NaN
        // itself.
        TQXIOParams p;
        p.SetEXIFXResolution(c.value);
        p.SetEXIFYResolution(c.value);
        EXPECT_EQ(p.DpiX, c.dpi) << c.value;
        EXPECT_EQ(p.DpiY, c.dpi) << c.value;
        // NaN never equals itself, so that case is checked with isnan.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(p.EXIFXResolution));
        else
            EXPECT_EQ(p.EXIFXResolution, c.value);
    }
    // The other direction: setting the dpi also sets the EXIF resolution.
    TQXIOParams p;
    p.SetDpiX(150);
    EXPECT_EQ(p.EXIFXResolution, 150.0);
}

TEST(IOParams, PresenceKeepingSettersListTheTagOnce) {
    struct Case {
        std::function<void(TQXIOParams&, bool present)> set;
        int32_t tag;
    };
    // Each setter gets a present value or its absent marker: -1000, 0, -1, 0, -1, -1. Traced for
    // each case: two present sets leave the tag listed once, one absent set removes it, and a
    // second absent set changes nothing.
    const Case cases[] = {
        {[](TQXIOParams& p, bool on) { p.SetEXIFBrightnessValue(on ? 2.5 : -1000); }, 37379},
        {[](TQXIOParams& p, bool on) { p.SetEXIFCompressedBitsPerPixel(on ? 4 : 0); }, 37122},
        {[](TQXIOParams& p, bool on) { p.SetEXIFFlash(on ? 0 : -1); }, 37385},
        {[](TQXIOParams& p, bool on) { p.SetEXIFPixelXDimension(on ? 640 : 0); }, 40962},
        {[](TQXIOParams& p, bool on) { p.SetEXIFSceneType(on ? 1 : -1); }, 41729},
        {[](TQXIOParams& p, bool on) { p.SetEXIFExposureTime(on ? 0.01 : -1); }, 33434},
    };
    for (const Case& c : cases) {
        TQXIOParams p;
        c.set(p, true);
        c.set(p, true);
        EXPECT_TRUE(Listed(p, c.tag)) << c.tag;
        c.set(p, false);
        EXPECT_FALSE(std::count(p.EXIFTags.begin(), p.EXIFTags.end(), c.tag)) << c.tag;
        c.set(p, false);  // removing an unlisted tag is harmless
        EXPECT_TRUE(p.EXIFTags.empty());
    }
    TQXIOParams p;
    p.SetEXIFBrightnessValue(-999.9999);  // exact comparison with the marker
    EXPECT_TRUE(Listed(p, 37379));
}

TEST(IOParams, IndexedEXIFAccessorsIgnoreIndexesOutOfRange) {
    TQXIOParams p;
    // ISO speed holds indexes 0 and 1, reference black and white 0 to 5, white point 0 and 1,
    // primaries 0 to 5, YCbCr coefficients 0 to 2; each write one past the end, or negative, must
    // be dropped, and reads past the end return 0.
    p.SetEXIFISOSpeedRatings(1, 400);
    p.SetEXIFISOSpeedRatings(2, 800);
    p.SetEXIFISOSpeedRatings(-1, 800);
    p.SetEXIFReferenceBlackWhite(5, 255);
    p.SetEXIFReferenceBlackWhite(6, 1);
    p.SetEXIFWhitePoint(2, 1);
    p.SetEXIFPrimaryChromaticities(6, 1);
    p.SetEXIFYCbCrCoefficients(3, 1);
    p.SetEXIFYCbCrCoefficients(2, 0.114);
    EXPECT_EQ(p.GetEXIFISOSpeedRatings(1), 400);
    EXPECT_EQ(p.GetEXIFISOSpeedRatings(2), 0);
    EXPECT_EQ(p.GetEXIFReferenceBlackWhite(5), 255);
    EXPECT_EQ(p.GetEXIFReferenceBlackWhite(6), 0);
    EXPECT_EQ(p.GetEXIFYCbCrCoefficients(2), 0.114);
    TQXIOParams fresh;
    // Putting back the three arrays that took valid writes, and the date, leaves any stray write
    // visible in the comparison below.
    p.EXIFISOSpeedRatings = fresh.EXIFISOSpeedRatings;
    p.EXIFReferenceBlackWhite = fresh.EXIFReferenceBlackWhite;
    p.EXIFYCbCrCoefficients = fresh.EXIFYCbCrCoefficients;
    p.TGADate = fresh.TGADate;
    EXPECT_TRUE(Fields(p) == Fields(fresh));  // nothing beside the arrays was written
}

TEST(IOParams, CopySettersKeepTheFormatCopiesEqual) {
    TQXIOParams p;
    p.SetImageIndex(4);
    // Six copies of the index, each 4, sum to 24.
    EXPECT_EQ(p.ImageIndex + p.TIFFImageIndex + p.DCXImageIndex + p.GIFImageIndex + p.ICOImageIndex +
                  p.CURImageIndex,
              24);
    p.SetImageCount(9);
    EXPECT_EQ(p.TIFFImageCount, 9);
    EXPECT_EQ(p.AVIFrameCount, 9);
    EXPECT_EQ(p.GIFImageCount, 9);
    EXPECT_EQ(p.MediaFileFrameCount, 9);
    // Orientation is mirrored both ways between the EXIF and TIFF fields.
    p.SetEXIFOrientation(6);
    EXPECT_EQ(p.TIFFOrientation, 6);
    p.SetTIFFOrientation(3);
    EXPECT_EQ(p.EXIFOrientation, 3);
    p.SetAdjustOrientation(true);
    EXPECT_TRUE(p.TIFFAdjustOrientation && p.JPEGAdjustOrientation);
    p.SetLoadEXIFThumbnail(true);
    EXPECT_TRUE(p.JPEGLoadEXIFThumbnail);
}

// One mutation per field group: Assign must carry every one of them, so a field that a future
// change leaves out of the copy shows up here.
TEST(IOParams, AssignCopiesEveryFieldGroup) {
    struct Group {
        const char* name;
        std::function<void(TQXIOParams&)> change;
    };
    const Group groups[] = {
        {"general",
         [](TQXIOParams& p) {
             p.BitsPerSample = 16;
             p.FileName = u"f\u00e9.tif";
             p.SamplesPerPixel = 4;
             p.Width = 7;
             p.Height = 9;
             p.SetDpiX(72);
             p.SetDpiY(96);
             p.FileType = 8;
             p.SetImageCount(3);
             p.IsResource = true;
             p.SetAdjustOrientation(true);
             p.StoredWidth = 70;
             p.StoredHeight = 90;
         }},
        {"tiff",
         [](TQXIOParams& p) {
             p.TIFFCompression = 5;
             p.TIFFSubIndex = 2;
             p.TIFFPhotometric = 5;
             p.TIFFPlanarConfig = 2;
             p.TIFFXPos = 3;
             p.TIFFGetTile = 0;
             p.TIFFDocumentName = "doc";
             p.TIFFPageName = "page";
             p.TIFFPageNumber = 2;
             p.SetTIFFOrientation(8);
             p.TIFFJPEGQuality = 50;
             p.TIFFFillOrder = 2;
             p.TIFFByteOrder = false;
             p.TIFFLZWDecompress = nullptr;
         }},
        {"gif",
         [](TQXIOParams& p) {
             p.GIFVersion = "GIF87a";
             p.GIFXPos = 5;
             p.GIFDelayTime = 10;
             p.GIFTranspFlag = true;
             p.GIFTranspColor = {1, 2, 3};
             p.GIFBackground = {4, 5, 6};
             p.GIFComments = {"a", "b"};
             p.GIFAction = 1;
         }},
        {"jpeg",
         [](TQXIOParams& p) {
             p.JPEGColorSpace = 3;
             p.JPEGQuality = 95;
             p.JPEGDCTMethod = 2;
             p.JPEGProgressive = true;
             p.JPEGScale = 0;
             p.JPEGScaleUsed = 4;
             p.SetLoadEXIFThumbnail(true);
         }},
        {"jpeg2000, pcx, bmp",
         [](TQXIOParams& p) {
             p.J2000Rate = 0.25;
             p.J2000ScalableBy = 1;
             p.PCXVersion = 3;
             p.BMPVersion = 3;
             p.BMPWriteAlpha = true;
         }},
        {"icon and cursor",
         [](TQXIOParams& p) {
             p.SetImageIndex(2);
             p.ICOBackground = kQXBlack;
             p.CURXHotSpot = 4;
             p.CURYHotSpot = 5;
             p.ICOSizes[1] = {32, 32};
             p.ICOBitCount[1] = 24;
         }},
        {"png and tga",
         [](TQXIOParams& p) {
             p.PNGInterlaced = true;
             p.PNGTextKeys = {"k"};
             p.PNGTextValues = {"v"};
             p.TGAImageID = "id";
             p.TGADate = 1.0;
             p.TGAGamma = 1.8;
         }},
        {"exif",
         [](TQXIOParams& p) {
             p.HasEXIFData = true;
             p.EXIFMake = "make";
             p.SetEXIFXResolution(299.9);
             p.SetEXIFFlash(1);
             p.SetEXIFISOSpeedRatings(0, 100);
             p.EXIFUserComment = u"c";
             p.EXIFXPTitle = u"t";
             p.EXIFWhitePoint = {0.3, 0.3};
         }},
        {"gps",
         [](TQXIOParams& p) {
             p.EXIFGPSLatitudeRef = "N";
             p.EXIFGPSLatitudeDegree = 45;
             p.EXIFGPSDestDistance = 2;
             p.EXIFGPSDateStamp = "2026:01:01";
         }},
        {"video, postscript, pdf",
         [](TQXIOParams& p) {
             p.AVIFrameDelay = 40;
             p.PSPaperWidth = 612;
             p.PSCompression = 3;
             p.PSTitle = "T";
             p.PDFCompression = 0;
             p.PDFAuthor = "A";
             p.PDFProducer = "P";
         }},
        {"raw and layers",
         [](TQXIOParams& p) {
             p.RAWHalfSize = true;
             p.RAWGamma = 1;
             p.RAWCamera = "C";
             p.SetRAWLoadThumbnail(true);
             p.RAWOutput48Bit = true;
             p.RawBitmapRowAlign = 32;
             p.RawBitmapDataFormat = 1;
             p.PSDLoadLayers = true;
             p.HDPQuality = 0.5;
             p.XMPInfo = "<x/>";
         }},
        {"trailing",
         [](TQXIOParams& p) {
             p.NativePixelFormat = true;
             p.Palette = {{1, 2, 3}, {4, 5, 6}};
             p.PXMComments = {"c"};
         }},
    };
    for (const Group& g : groups) {
        TQXIOParams source;
        TQXIOParams target;
        g.change(source);
        // A group that changed nothing would let the check below pass without testing the copy.
        ASSERT_FALSE(Fields(source) == Fields(target)) << g.name;
        target.Assign(source);
        // The orientation goes through the TIFF setter, which also sets the EXIF copy.
        TQXIOParamsFields expected = source;
        expected.EXIFOrientation = source.TIFFOrientation;
        EXPECT_TRUE(Fields(target) == expected) << g.name;
    }
}

TEST(IOParams, AssignParticulars) {
    TQXIOParams source;
    source.CURImageIndex = 2;  // the others 0: the cursor index is copied last and wins
    source.TIFFOrientation = 6;
    // The two orientations differ; the target's EXIF copy takes the TIFF value 6.
    source.EXIFOrientation = 1;
    source.JPEGLoadEXIFThumbnail = true;
    source.JPEGWarningTotal = 5;
    source.JPEGWarningCode = 7;
    source.MediaFileFrameCount = 30;
    source.MediaFileFrameDelay = 33;
    // DpiX and EXIFXResolution differ as well (200 and 200.5); both are copied as they are, and
    // neither is recomputed from the other.
    source.DpiX = 200;
    source.EXIFXResolution = 200.5;

    TQXIOParams target;
    target.MediaFileFrameCount = 1;
    // Not carried: the JPEG warnings stay 0, the frame count keeps the target's 1 and the delay
    // stays 0. The JPEG thumbnail flag does reach LoadEXIFThumbnail, and Owner stays null.
    target.Assign(source);
    for (int32_t index : {target.ImageIndex, target.TIFFImageIndex, target.GIFImageIndex, target.DCXImageIndex,
                          target.ICOImageIndex, target.CURImageIndex})
        EXPECT_EQ(index, 2);
    EXPECT_EQ(target.EXIFOrientation, 6);
    EXPECT_TRUE(target.LoadEXIFThumbnail);
    EXPECT_EQ(target.DpiX, 200);
    EXPECT_EQ(target.EXIFXResolution, 200.5);
    EXPECT_EQ(target.JPEGWarningTotal, 0);
    EXPECT_EQ(target.JPEGWarningCode, 0);
    EXPECT_EQ(target.MediaFileFrameCount, 1);
    EXPECT_EQ(target.MediaFileFrameDelay, 0);
    EXPECT_EQ(target.Owner, nullptr);
}

TEST(IOParams, AssignCopiesTheThumbnailOrFreesIt) {
    TQXIOParams withThumb;
    withThumb.EXIFThumbnail = std::make_unique<TQXBitmap>();
    ASSERT_TRUE(withThumb.EXIFThumbnail->Allocate(4, 3, qx24RGB));

    TQXIOParams target;
    target.Assign(withThumb);
    ASSERT_NE(target.EXIFThumbnail, nullptr);
    // A separate bitmap, not the source's pointer.
    EXPECT_NE(target.EXIFThumbnail.get(), withThumb.EXIFThumbnail.get());
    EXPECT_EQ(target.EXIFThumbnail->GetWidth(), 4);
    EXPECT_EQ(target.EXIFThumbnail->GetHeight(), 3);

    // One block saving several images must not hand the first image's thumbnail to the next.
    TQXIOParams without;
    target.Assign(without);
    EXPECT_EQ(target.EXIFThumbnail, nullptr);
}

TEST(IOParams, AssignCompressionInfoCopiesEncodingOptionsOnly) {
    TQXIOParams source;
    source.BitsPerSample = 1;
    source.SamplesPerPixel = 1;
    source.TIFFCompression = 4;
    source.SetTIFFOrientation(5);
    source.TIFFZIPCompression = 2;
    source.GIFInterlaced = true;
    source.JPEGQuality = 30;
    source.JPEGChromaSubsampling = 2;
    source.JPEGSmooth = 10;
    source.J2000ColorSpace = 0;
    source.BMPCompression = 1;
    source.PCXCompression = false;
    source.PNGCompression = 9;
    source.TGAGrayLevel = true;
    source.PSCompression = 0;
    source.PDFCompression = 1;
    TQXIOParams expected;
    // expected takes all of source's value fields at this point, when only encoding options differ
    // from the defaults; whatever is set below must then not reach the target.
    static_cast<TQXIOParamsFields&>(expected) = source;
    // Not encoding options: these stay as the target has them.
    source.Width = 100;
    source.JPEGScale = 4;
    source.PSTitle = "x";
    source.GIFComments = {"c"};
    source.SetImageIndex(3);
    source.TIFFImageDescription = "d";

    TQXIOParams target;
    target.AssignCompressionInfo(source);
    // Equality also shows that BitsPerSample, SamplesPerPixel and the TIFF orientation, with its
    // EXIF copy, are carried as options.
    EXPECT_TRUE(Fields(target) == Fields(expected));
}

TEST(IOParams, ResetInfoClearsMetadataAndKeepsOptions) {
    TQXIOParams p;
    p.JPEGQuality = 42;
    p.SetDpiX(123);
    p.Palette = {{9, 9, 9}};
    p.XMPInfo = "<xmp/>";
    p.GIFComments = {"hello"};
    p.PNGTextKeys = {"k"};
    p.TIFFPageName = "p";
    p.TGAAuthor = "a";
    p.PXMComments = {"c"};
    p.SetEXIFFlash(1);
    p.HasEXIFData = true;
    p.EXIFThumbnail = std::make_unique<TQXBitmap>();
    // Encoding options, dpi and palette survive; text metadata, EXIF values, the tag list and the
    // thumbnail go.
    p.ResetInfo();
    EXPECT_EQ(p.JPEGQuality, 42);
    EXPECT_EQ(p.DpiX, 123);
    EXPECT_EQ(p.PaletteCount(), 1);
    EXPECT_TRUE(p.XMPInfo.empty());
    EXPECT_TRUE(p.GIFComments.empty());
    EXPECT_TRUE(p.PNGTextKeys.empty());
    EXPECT_TRUE(p.TIFFPageName.empty());
    EXPECT_TRUE(p.TGAAuthor.empty());
    EXPECT_TRUE(p.PXMComments.empty());
    EXPECT_EQ(p.EXIFFlash, -1);
    EXPECT_TRUE(p.EXIFTags.empty());
    EXPECT_FALSE(p.HasEXIFData);
    EXPECT_EQ(p.EXIFThumbnail, nullptr);
    // ResetEXIF takes the EXIF resolution to its absent value, not the dpi.
    EXPECT_EQ(p.EXIFXResolution, 0);
}

}  // namespace

namespace {

using namespace imaging;

// Adds an APP1 marker with the Exif identifier in front of tail; the segments are told apart by
// that text.
void AddExif(TQXMarkerList& markers, const char* tail) {
    std::string payload = std::string("Exif\0\0", 6) + tail;
    markers.AddMarker(kMarkerAPP1, payload.data(), static_cast<int64_t>(payload.size()));
}

TEST(IOParamsHolders, AssignCopiesTheMetadataListsAndAnnotations) {
    TQXIOParams source;
    AddExif(source.JPEGMarkers, "x");
    source.JPEGMarkers.AddMarker(kMarkerCOM, "hi", 2);
    // Dataset 2:120 with a 7-byte value; the target's own 2:5 must be replaced, not kept beside
    // it.
    source.IPTCInfo.AddDataset(2, 120, "caption", 7);
    source.DICOMTags.AddTag(0x0010, 0x0010, 0, nullptr, "PN");
    source.GetImagingAnnot().AddObject(std::make_unique<TQXImagingObject>());

    TQXIOParams target;
    target.IPTCInfo.AddDataset(2, 5, "old", 3);
    target.Assign(source);
    ASSERT_EQ(target.JPEGMarkers.GetCount(), 2);
    EXPECT_EQ(target.JPEGMarkers.GetMarkerType(1), kMarkerCOM);
    // Marker data are copied, not shared.
    EXPECT_NE(target.JPEGMarkers.GetMarkerData(1), source.JPEGMarkers.GetMarkerData(1));
    ASSERT_EQ(target.IPTCInfo.GetCount(), 1);
    EXPECT_EQ(target.IPTCInfo.GetDatasetNumber(0), 120);
    EXPECT_EQ(target.DICOMTags.Count(), 1);
    ASSERT_NE(target.ImagingAnnot, nullptr);
    EXPECT_EQ(target.ImagingAnnot->Count(), 1);
    // The copied annotations point back at the target block.
    EXPECT_EQ(target.ImagingAnnot->Parent(), &target);

    // A source without annotations takes the target's away; its lists empty the target's.
    TQXIOParams empty;
    target.Assign(empty);
    EXPECT_EQ(target.ImagingAnnot, nullptr);
    EXPECT_EQ(target.JPEGMarkers.GetCount(), 0);
    EXPECT_EQ(target.IPTCInfo.GetCount(), 0);
    EXPECT_EQ(target.DICOMTags.Count(), 0);
}

TEST(IOParamsHolders, ResetEXIFDropsOnlyTheFirstExifSegment) {
    TQXIOParams p;
    // An APP1 that is not EXIF comes first, then two Exif APP1s and an APP0; only the first Exif
    // segment must go.
    p.JPEGMarkers.AddMarker(kMarkerAPP1, "http://ns.adobe.com/xap/1.0/\0", 29);
    AddExif(p.JPEGMarkers, "first");
    AddExif(p.JPEGMarkers, "second");
    p.JPEGMarkers.AddMarker(0xE0, "JFIF\0", 5);
    p.ResetEXIF();
    ASSERT_EQ(p.JPEGMarkers.GetCount(), 3);
    EXPECT_EQ(p.JPEGMarkers.GetMarkerLength(0), 29);  // XMP stays
    // The second Exif segment moves to index 1; its text starts after the 6-byte identifier.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.JPEGMarkers.GetMarkerData(1)) + 6, 6), "second");
    EXPECT_EQ(p.JPEGMarkers.GetMarkerType(2), 0xE0);
}

TEST(IOParamsHolders, ResetInfoAndDefaultsEmptyTheHolders) {
    for (const bool defaults : {false, true}) {
        TQXIOParams p;
        p.JPEGMarkers.AddMarker(kMarkerCOM, "c", 1);
        p.IPTCInfo.AddDataset(2, 25, "k", 1);
        p.DICOMTags.AddTag(8, 8, 0, nullptr, "CS");
        // GetImagingAnnot creates the annotation holder, so there is one to free.
        p.GetImagingAnnot();
        if (defaults)
            p.SetDefaultParams();
        else
            p.ResetInfo();
        EXPECT_EQ(p.JPEGMarkers.GetCount(), 0);
        EXPECT_EQ(p.IPTCInfo.GetCount(), 0);
        EXPECT_EQ(p.DICOMTags.Count(), 0);
        EXPECT_EQ(p.ImagingAnnot, nullptr);
    }
}

}  // namespace

namespace {

using namespace imaging;

std::vector<uint8_t> SRGBProfileBytes() {
    // The first save call, with a null buffer, only reports the size; the second writes the
    // profile into the sized vector.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST(IOParamsHolders, AssignCopiesProfilesAndMakerNoteOrFreesTheProfiles) {
    const std::vector<uint8_t> icc = SRGBProfileBytes();
    TQXIOParams source;
    source.GetInputICC().LoadFromBuffer(icc.data(), static_cast<int32_t>(icc.size()));
    // GetOutputICC creates an output profile that must be copied too, while DefaultICC, never
    // requested, stays null in the target.
    source.GetOutputICC();
    auto note = std::make_unique<uint8_t[]>(6);
    std::memcpy(note.get(), "Nikon\0", 6);
    source.EXIFMakerNote.SetRawData(std::move(note), 6);

    TQXIOParams target;
    target.Assign(source);
    ASSERT_NE(target.InputICC, nullptr);
    EXPECT_EQ(target.InputICC->RawLength(), static_cast<int32_t>(icc.size()));
    EXPECT_NE(target.InputICC.get(), source.InputICC.get());
    EXPECT_NE(target.OutputICC, nullptr);
    EXPECT_EQ(target.DefaultICC, nullptr);
    EXPECT_EQ(target.EXIFMakerNote.RawSize(), 6);

    // The source has no profiles: the target's go, so a later save embeds none of them.
    TQXIOParams empty;
    // Creating a default profile on the target shows that Assign frees it as well.
    target.GetDefaultICC();
    target.Assign(empty);
    EXPECT_EQ(target.InputICC, nullptr);
    EXPECT_EQ(target.OutputICC, nullptr);
    EXPECT_EQ(target.DefaultICC, nullptr);
    EXPECT_EQ(target.EXIFMakerNote.RawSize(), 0);
}

TEST(IOParamsHolders, ResetInfoFreesTheInputProfileOnly) {
    TQXIOParams p;
    p.GetInputICC();
    p.GetOutputICC();
    auto note = std::make_unique<uint8_t[]>(2);
    p.EXIFMakerNote.SetRawData(std::move(note), 2);
    p.ResetInfo();
    EXPECT_EQ(p.InputICC, nullptr);
    EXPECT_NE(p.OutputICC, nullptr);
    EXPECT_EQ(p.EXIFMakerNote.RawSize(), 0);  // through ResetEXIF
    // SetDefaultParams goes further and frees the output profile too.
    p.SetDefaultParams();
    EXPECT_EQ(p.OutputICC, nullptr);
}

}  // namespace

namespace {

using namespace imaging;

// A linear-light RGB profile with sRGB's primaries: mid grey 128 in it is about 188 in sRGB, so a
// run that went through it is told from the plain copy.
std::vector<uint8_t> LinearRGBProfileBytes() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // One curve object serves all three channels and is freed once the profile is built.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST(IOParamsProfiles, ConversionTakesTheBlocksProfileWhenEmbeddedProfilesAreOn) {
    const std::vector<uint8_t> linear = LinearRGBProfileBytes();
    const uint8_t grey[3] = {128, 128, 128};
    struct Case {
        const char* name;
        bool embedded, input, output;
        bool throughProfile;
    };
    // Profiles count only with the global switch on; then the input profile is taken, or the
    // output profile when there is no input one. With the switch off, or on with no profile at
    // all, 128 is copied unchanged.
    const Case cases[] = {
        {"switch off", false, true, false, false},
        {"file profile", true, true, false, true},
        {"target profile only", true, false, true, true},
        {"no profile", true, false, false, false},
    };
    for (const Case& c : cases) {
        TQXIOParams params;
        if (c.input)
            params.GetInputICC().LoadFromBuffer(linear.data(), static_cast<int32_t>(linear.size()));
        if (c.output)
            params.GetOutputICC().LoadFromBuffer(linear.data(), static_cast<int32_t>(linear.size()));
        // Global state: set for this one conversion and reset before any check, so a failing
        // expectation cannot leave it on for later tests.
        EmbeddedICCEnabled = c.embedded;
        uint8_t out[3] = {};
        ConvertColorFormat(grey, 1, out, &params, 1, 1);
        EmbeddedICCEnabled = false;
        if (c.throughProfile) {
            // The margin of 3 allows for rounding in the transform.
            EXPECT_NEAR(out[0], 188, 3) << c.name;
        } else {
            EXPECT_EQ(out[0], 128) << c.name;
        }
    }
}

}  // namespace
