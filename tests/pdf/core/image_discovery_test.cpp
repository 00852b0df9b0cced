// Image discovery: the search by pages (resources, forms, patterns, annotations, each image
// object once) and by objects (every image XObject), and the entries they make.
#include "pdf/core/document.h"
#include "pdf/core/flate.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"
#include "pdf/images/image_decoder.h"

#include "late_decode_check.h"
#include "pdf_builder.h"
#include "pdf/images/image_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace pdf;

std::string Gray(int n, const std::string& pixels)
{
    return "/Type /XObject /Subtype /Image /Width " + std::to_string(n) +
           " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    (void)pixels;
}

// Pages: 1 uses image 10 and form 11 (which draws image 12 and itself); 2 uses image 10 again,
// pattern 13 (image 14) and an annotation whose appearance draws image 15. Image 16 is used by
// no page; 17 is a form, 18 an image whose decoding fails; 19 a JPEG.
std::string BuildDocument()
{
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im1 10 0 R /Fm1 11 0 R "
                "/Bad 18 0 R >> >> >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Logo 10 0 R /J 19 0 R >> "
                "/Pattern << /P1 13 0 R >> >> /Annots [5 0 R] >>");
    b.Object(5, "<< /Type /Annot /Subtype /Stamp /AP << /N 6 0 R >> >>");
    b.Stream(6, "/Type /XObject /Subtype /Form /Resources << /XObject << /A 15 0 R >> >>", "q Q");
    b.Stream(10, Gray(1, ""), "\x10");
    b.Stream(11, "/Type /XObject /Subtype /Form /Resources << /XObject << /Im2 12 0 R /Self 11 0 R >> >>", "q Q");
    b.Stream(12, Gray(2, ""), "\x20\x21");
    b.Stream(13, "/Type /Pattern /PatternType 1 /Resources << /XObject << /Im3 14 0 R >> >>", "q Q");
    b.Stream(14, Gray(3, ""), "\x30\x31\x32");
    b.Stream(15, Gray(4, ""), "\x40\x41\x42\x43");
    b.Stream(16, Gray(5, ""), "\x50\x51\x52\x53\x54");
    b.Stream(17, "/Type /XObject /Subtype /Form", "q Q");
    // A DeviceN JPEG whose tint transform divides by zero: its colour step raises.
    const std::string jpeg = imgtest::EncodeJPEG(8, 8, 1, std::vector<uint8_t>(64, 100));
    b.Object(20, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] /Length 15 >>\nstream\n{ 0 div }     \nendstream");
    b.Stream(18, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace [/DeviceN [/A] "
                 "/DeviceGray 20 0 R] /Filter /DCTDecode",
             jpeg);
    b.Stream(19, "/Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode",
             jpeg);
    b.XRefTable("/Root 1 0 R");
    return b.Data;
}

std::vector<int> Objects(const TPDFDocument& doc, int from = 0)
{
    std::vector<int> numbers;
    for (int i = from; i < doc.GetImageCount(); ++i)
        numbers.push_back(doc.GetImage(i)->Object()->ObjectRef());
    return numbers;
}

TEST(ImageDiscovery, SearchByPages)
{
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(BuildDocument(), u""), lrOpened);
    EXPECT_EQ(doc.FindPageImages(false), 6);
    // The form's image right after the images listed before it; the shared image once.
    EXPECT_EQ(Objects(doc), (std::vector<int>{10, 12, 18, 19, 14, 15}));
}

TEST(ImageDiscovery, SearchByObjectsAndRepeatedSearches)
{
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(BuildDocument(), u""), lrOpened);
    EXPECT_EQ(doc.FindAllImageXObjects(false), 7);
    EXPECT_EQ(Objects(doc), (std::vector<int>{10, 12, 14, 15, 16, 18, 19}));
    // Searches append.
    EXPECT_EQ(doc.FindAllImageXObjects(true), 7);
    EXPECT_EQ(doc.GetImageCount(), 14);
    EXPECT_EQ(doc.GetImage(14), nullptr);
    EXPECT_EQ(doc.GetImage(-1), nullptr);
    EXPECT_TRUE(doc.HasImage(doc.GetImage(3)));
    TPDFImage stranger(doc.Structure(), "x");
    EXPECT_FALSE(doc.HasImage(&stranger));
}

TEST(ImageDiscovery, EntriesFromTheDecoder)
{
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(BuildDocument(), u""), lrOpened);
    doc.FindAllImageXObjects(false);
    doc.FindAllImageXObjects(true);
    const int n = doc.GetImageCount() / 2;
    for (int i = 0; i < doc.GetImageCount(); ++i) {
        const TPDFImage* image = doc.GetImage(i);
        const int number = image->Object()->ObjectRef();
        SCOPED_TRACE(number);
        EXPECT_EQ(image->Name().substr(0, 9), "OstradaIm");
        EXPECT_EQ(image->Name().size(), 17u);
        EXPECT_NE(image->Dictionary(), nullptr);
        const bool full = i >= n;
        if (number == 19)
            EXPECT_EQ(image->Kind(), full ? ikBMP : ikJPEG);
        else if (number == 18)
            EXPECT_EQ(image->Kind(), full ? ikBMP : ikJPEG);
        else
            EXPECT_EQ(image->Kind(), full ? ikPNG : ikBMP);
        EXPECT_FALSE(image->Data().empty());
    }
    // Image 12 is 2 x 1 with the samples 0x20 0x21: the centre pixel (1, 0) is 0x21 gray (kept as
    // BMP, so the bitmap is there to read).
    EXPECT_EQ(doc.GetImage(1)->Width(), 2);
    EXPECT_EQ(doc.GetImage(1)->Color(), 0x212121u);
    // The decoded JPEG 19 (flat gray 100): its centre pixel is read before its pixels move into
    // the entry's BMP bytes.
    const TPDFImage* jpeg = doc.GetImage(n + 6);
    ASSERT_EQ(jpeg->Object()->ObjectRef(), 19);
    EXPECT_NEAR(int(jpeg->Color() & 0xFF), 100, 2);
    EXPECT_EQ(jpeg->Color(), imgtest::ReadPicture(std::string(jpeg->Data())).At(4, 4));
}

// A failure while decoding one image ends that image only: it gets a BMP entry with what the
// decoder had, and the images after it are still found.
TEST(ImageDiscovery, ADamagedImageDoesNotEndTheSearch)
{
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(BuildDocument(), u""), lrOpened);
    {
        // The fixture does raise inside the decoder.
        TPDFImageDecoder decoder;
        EXPECT_ANY_THROW(decoder.DecodeStream(PDFCast<TPDFStream>(doc.LookupObject(18, 0))));
    }
    EXPECT_EQ(doc.FindAllImageXObjects(true), 7);
    const TPDFImage* bad = doc.GetImage(5);
    ASSERT_EQ(bad->Object()->ObjectRef(), 18);
    EXPECT_EQ(bad->Kind(), ikBMP);
    EXPECT_EQ(doc.GetImage(6)->Object()->ObjectRef(), 19);
}

// An entry decodes when first asked for, in either mode; in kept mode one whose kind its
// dictionary settles reports that kind without a decode. Read late, in another order, every
// entry gives what a decode during the search gave, the failed decodes (an image whose colour
// step raises, damaged or missing data, no size) included.
TEST(ImageDiscovery, LateDecodeGivesWhatTheSearchWouldHaveDecoded)
{
    pdftest::ExpectLateDecodeSame(BuildDocument(), u"");
    pdftest::ExpectLateDecodeSame(BuildDocument(), u"", fimObjectsKept);

    std::vector<uint8_t> rgb(6 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7);
    const std::string flate = FlateCompress(std::string(rgb.begin(), rgb.end()));
    const std::string rgbDict = "/Subtype /Image /Width 6 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    b.Stream(3, rgbDict + "/Filter /FlateDecode", flate);                       // PNG
    b.Stream(4, rgbDict + "/Filter /FlateDecode", flate.substr(0, 9));          // damaged data
    b.Stream(5, rgbDict + "/Filter /FlateDecode /SMask 6 0 R", flate);          // BMP with a mask
    b.Stream(6, "/Subtype /Image /Width 6 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(24, 'x'));
    b.Stream(7, "/Subtype /Image /Width 9 /Height 2 /ImageMask true /BitsPerComponent 1", std::string("\xAA\x00\x55\x00", 4));
    b.Stream(8, "/Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 8", "abc");  // no size
    b.Stream(9, rgbDict + "/Filter /DCTDecode", "not a JPEG");
    b.Stream(10, "/Subtype /Image /Width 16 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter "
                 "/CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 >>",
             std::string("\x00\x10", 2));
    const std::string jpegDict = "/Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 ";
    const std::string jpeg = "\n\xFF\xD8\xFF\xE0 not really a JPEG";
    b.Stream(11, jpegDict + "/ColorSpace /DeviceRGB /Filter [/DCTDecode]", jpeg);        // line feed dropped
    b.Stream(12, jpegDict + "/ColorSpace /DeviceGray /Filter /DCTDecode /SMask 6 0 R", jpeg);
    b.Stream(13, jpegDict + "/ColorSpace [/ICCBased 14 0 R] /Filter /DCTDecode", jpeg);
    b.Stream(14, "/N 3", "not a profile");
    b.Stream(15, jpegDict + "/ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode]", flate);
    b.Stream(16, jpegDict + "/ColorSpace /DeviceRGB /Filter 17 0 R", jpeg);
    b.Object(17, "/DCTDecode");
    b.Stream(18, "/Subtype /Image /Width 9 /Height 2 /ImageMask false /BitsPerComponent 1", std::string(4, 'x'));
    b.Stream(19, rgbDict + "/Filter /Unknown", std::string(72, 'x'));
    // JPEG 2000 and JBIG2 data give a bitmap whatever they hold, unless a JBIG2 stencil mask, or a
    // later codec that is not theirs, makes the decode tell.
    const std::string codedDict = "/Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 ";
    b.Stream(20, codedDict + "/ColorSpace [/ICCBased 14 0 R] /Filter /JPXDecode /SMask 6 0 R", "not a JPEG 2000 file");
    b.Stream(21, codedDict + "/ColorSpace /DeviceGray /Filter [/FlateDecode /JBIG2Decode]", flate);
    b.Stream(22, "/Subtype /Image /Width 4 /Height 4 /BitsPerComponent 1 /ImageMask true /Filter /JBIG2Decode",
             "not JBIG2");
    b.Stream(23, codedDict + "/ColorSpace /DeviceRGB /Filter [/JPXDecode /DCTDecode]", jpeg);
    b.Stream(24, codedDict + "/ColorSpace /DeviceRGB /Filter [/DCTDecode /Unknown /JPXDecode]", jpeg);
    b.XRefTable("/Root 1 0 R");
    pdftest::ExpectLateDecodeSame(b.Data, u"");
    pdftest::ExpectLateDecodeSame(b.Data, u"", fimObjectsKept);

    // Kept mode: nothing decodes during the search; asking the kind decodes only what the
    // dictionary does not settle.
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    const int count = doc.FindAllImageXObjects(false);
    std::string pending;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(doc.GetImage(i)->DecodePending()) << i;
        doc.GetImage(i)->Kind();
        if (doc.GetImage(i)->DecodePending())
            pending += std::to_string(doc.GetImage(i)->Object()->ObjectRef()) + " ";
    }
    EXPECT_EQ(pending, "3 4 5 6 8 9 11 18 20 21 24 ");

    // Stored JPEG data handed out without a decoder is what a decoder hands out.
    for (const int number : {9, 11}) {
        SCOPED_TRACE(number);
        auto* stream = PDFCast<TPDFStream>(doc.LookupObject(number, 0));
        ASSERT_EQ(KeptImageKind(stream), ikJPEG);
        const TPDFDecodedImage got = DecodeImageStream(stream, true);
        TPDFImageDecoder decoder;
        decoder.KeepEncoded = true;
        decoder.DecodeStream(stream);
        EXPECT_EQ(decoder.OutputKind, ikJPEG);
        EXPECT_EQ(got.Kind, ikJPEG);
        EXPECT_EQ(got.Data, decoder.GetImageData());
        EXPECT_EQ(got.Color, decoder.GetCenterPixel());
        EXPECT_EQ(got.Width, decoder.Width);
        EXPECT_EQ(got.Height, decoder.Height);
    }
}

// Decoded ahead on worker threads from copies of their objects, entries give what a decode on
// the calling thread gives: a soft mask that is the image itself, a lookup table, profile and
// globals behind references, a reference to a missing object, a cycle of dictionaries leading
// back to the image, a size that is a reference to a reference, a picture too large to decode
// ahead, and the failing images of the discovery fixture.
TEST(ImageDiscovery, DecodingAheadOnWorkersGivesTheSameEntries)
{
    EXPECT_GT(pdftest::ExpectDecodeAheadSame(BuildDocument(), u""), 0);

    std::vector<uint8_t> rgb(6 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 5 + 3);
    const std::string flate = FlateCompress(std::string(rgb.begin(), rgb.end()));
    const std::string rgbDict = "/Subtype /Image /Width 6 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    b.Stream(3, rgbDict + "/Filter /FlateDecode /SMask 3 0 R", flate);
    b.Stream(4, "/Subtype /Image /Width 3 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 5 0 R] /BitsPerComponent 8",
             std::string("\x00\x01\x01\x00\x00\x01", 6));
    b.Stream(5, "", "\xFF\x00\x00\x00\x00\xFF");
    b.Stream(6, rgbDict + "/Filter /FlateDecode /Mask 99 0 R /Extra 7 0 R", flate);
    b.Object(7, "<< /Back 7 0 R /Image 6 0 R /List [7 0 R 6 0 R] >>");
    b.Stream(8, "/Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abc");
    b.Stream(9, "/Subtype /Image /Width 2 /Height 2 /ColorSpace 10 0 R /BitsPerComponent 8", std::string(12, '\x80'));
    b.Object(10, "[/ICCBased 11 0 R]");
    b.Stream(11, "/N 3", "not a profile");
    b.Stream(12, "/Subtype /Image /Width 13 0 R /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcd");
    b.Object(13, "14 0 R");
    b.Object(14, "4");
    b.Stream(15, "/Subtype /Image /Width 8 /Height 8 /BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms "
                 "<< /JBIG2Globals 16 0 R >>",
             "\x00\x00\x00\x00\x30\x00\x01\x00\x00\x00\x13");
    b.Stream(16, "", "\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00");
    b.XRefTable("/Root 1 0 R");
    EXPECT_GT(pdftest::ExpectDecodeAheadSame(b.Data, u""), 0);
}

// What many images decoded ahead reach is copied once for the document: images that reach one
// chain of objects and one lookup table leave one copy of each chain object, not one per image,
// and the table's copy holds the document's bytes, not a copy of them. Each image gives what a
// decode on the calling thread gives, and every image but the first comes from a worker.
TEST(ImageDiscovery, ImagesDecodedAheadShareOneCopyOfWhatTheyReach)
{
    constexpr int kImages = 40;
    constexpr int kChain = 500;  // objects 10.., each << /Next .. /Values [1 2 3] >>: 6 objects
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    b.Stream(3, "", std::string("\xFF\x00\x00\x00\x00\xFF", 6));
    for (int i = 0; i < kChain; ++i)
        b.Object(10 + i, "<< /Next " + std::to_string(i + 1 < kChain ? 11 + i : 10) + " 0 R /Values [1 2 3] >>");
    for (int i = 0; i < kImages; ++i) {
        std::string px(6, '\0');
        px[static_cast<size_t>(i % 6)] = '\x01';
        b.Stream(1000 + i,
                 "/Subtype /Image /Width 3 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 3 0 R] /BitsPerComponent 8 "
                 "/Foo 10 0 R",
                 px);
    }
    b.XRefTable("/Root 1 0 R");
    const int64_t taken = pdftest::ExpectDecodeAheadSame(b.Data, u"");
    if (taken <= 0)
        GTEST_SKIP() << "no worker threads";
    EXPECT_EQ(taken, kImages - 1);

    pdftest::DecodeAheadWorkersScope workers(3);
    pdftest::DecodeAheadCallerWaitsScope waits;
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    ASSERT_EQ(doc.FindAllImageXObjects(true), kImages);
    for (int i = 0; i < kImages; ++i)
        EXPECT_FALSE(doc.GetImage(i)->Data().empty());
    const TPDFDecodeAhead* ahead = doc.DecodeAhead();
    ASSERT_TRUE(ahead);
    // The chain once (6 objects each), the table (3) and about 14 objects of each image copied;
    // one copy of the chain for each image would be 6 * kChain * (kImages - 1).
    EXPECT_GE(ahead->MirroredObjects(), size_t(6 * kChain));
    EXPECT_LE(ahead->MirroredObjects(), size_t(6 * kChain + 3 + 20 * kImages));
    auto* table = PDFCast<TPDFStream>(ahead->MirroredTarget(3, 0));
    auto* own = PDFCast<TPDFStream>(doc.LookupObject(3, 0));
    ASSERT_TRUE(table && own);
    EXPECT_NE(table, own);
    EXPECT_EQ(table->RawData().data(), own->RawData().data());
    EXPECT_EQ(table->RawData().size(), size_t(6));
    EXPECT_TRUE(ahead->MirroredTarget(10 + kChain - 1, 0));
}

// A chain of soft masks, each image the mask of the one before, decodes ahead whatever its
// length: an image's copy takes the rest of the chain, and the copy is made without recursion.
TEST(ImageDiscovery, ALongChainOfSoftMasksDecodesAhead)
{
    constexpr int kImages = 1500;
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    for (int i = 0; i < kImages; ++i) {
        const std::string mask = i + 1 < kImages ? " /SMask " + std::to_string(11 + i) + " 0 R" : "";
        b.Stream(10 + i, "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8" + mask,
                 std::string(4, static_cast<char>(i * 7)));
    }
    b.XRefTable("/Root 1 0 R");
    const int64_t taken = pdftest::ExpectDecodeAheadSame(b.Data, u"");
    if (taken <= 0)
        GTEST_SKIP() << "no worker threads";
    EXPECT_EQ(taken, kImages - 1);
}

// Images decoded ahead on worker threads share the document's decoded forms: JBIG2 globals that
// many images name are decoded once for the document, whichever thread needs them first. Here
// the document holds them as failed before any image is decoded, so every image fails alike.
TEST(ImageDiscovery, ImagesDecodedAheadShareTheDocumentsDecodes)
{
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    // A blank 8 x 8 page: one page information segment; the globals hold an end-of-file segment.
    const std::string page = std::string("\0\0\0\1\x30\0\1\0\0\0\x13", 11) + std::string("\0\0\0\x08\0\0\0\x08", 8) +
                             std::string(11, '\0');
    for (int i = 0; i < 8; ++i)
        b.Stream(3 + i, "/Subtype /Image /Width 8 /Height 8 /BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms "
                        "<< /JBIG2Globals 16 0 R >>",
                 page);
    b.Stream(16, "", std::string("\0\0\0\0\x33\0\0\0\0\0\0", 11));
    b.XRefTable("/Root 1 0 R");
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "globals held as failed" : "globals as they are");
        pdftest::DecodeAheadWorkersScope workers(3);
        pdftest::DecodeAheadCallerWaitsScope waits;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
        if (failed)
            doc.Structure()->SharedDecode("JBIG2Globals", 16, 0, []() -> std::pair<std::shared_ptr<const void>, int64_t> {
                return {nullptr, 0};
            });
        ASSERT_EQ(doc.FindAllImageXObjects(true), 8);
        for (int i = 0; i < doc.GetImageCount(); ++i)
            EXPECT_EQ(doc.GetImage(i)->Data().empty(), failed) << i;
        if (!doc.DecodeAhead() || doc.DecodeAhead()->TakenFromWorkers() <= 0)
            GTEST_SKIP() << "no worker threads";
    }
}

// The bytes an entry's decode ahead is counted at take in its soft mask or mask image: a small
// picture with a mask larger than the budget is left to the caller's thread, so that no worker
// holds such a mask outside the budget.
TEST(ImageDiscovery, DecodingAheadCountsAMaskAgainstTheBudget)
{
    auto taken = [](const std::string& maskSize) {
        const std::string rgb = "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
        pdftest::PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
        b.Stream(3, rgb, std::string(12, '\x40'));
        b.Stream(4, rgb + "/SMask 6 0 R", std::string(12, '\x80'));
        b.Stream(5, rgb, std::string(12, '\xC0'));
        // No data: the mask makes no bitmap whatever its size, so only the estimate tells. (No
        // Subtype either: it is no entry of its own.)
        b.Stream(6, maskSize + " /ColorSpace /DeviceGray /BitsPerComponent 8", "");
        b.XRefTable("/Root 1 0 R");
        pdftest::DecodeAheadWorkersScope workers(3);
        pdftest::DecodeAheadCallerWaitsScope waits;
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
        EXPECT_EQ(doc.FindAllImageXObjects(true), 3);
        for (int i = 0; i < doc.GetImageCount(); ++i)
            EXPECT_FALSE(doc.GetImage(i)->Data().empty());
        return doc.DecodeAhead() ? doc.DecodeAhead()->TakenFromWorkers() : int64_t(-1);
    };
    const int64_t small = taken("/Width 9 /Height 9");
    const int64_t large = taken("/Width 9000 /Height 9000");  // 324 MB at four bytes a pixel
    if (small <= 0)
        GTEST_SKIP() << "no worker threads";
    EXPECT_EQ(large + 1, small);
}

// Files of megabytes (a decoded JPEG's BMP, a noisy picture's PNG) are kept in blocks of their
// own: an entry holds exactly the bytes its decoder gives.
TEST(ImageDiscovery, LargeEntriesHoldTheirDecodersBytes)
{
    const int w = 1000, h = 800;  // 2.4 MB of pixels
    std::vector<uint8_t> px(size_t(w) * h * 3);
    uint32_t state = 1;  // xorshift: noise that deflate cannot shrink
    for (uint8_t& v : px) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<uint8_t>(state >> 24);
    }
    const std::string size = "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    b.Stream(3, "/Subtype /Image " + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
             imgtest::EncodeJPEG(w, h, 3, px));
    b.Stream(4, "/Subtype /Image " + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
             FlateCompress(std::string(px.begin(), px.end())));
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    ASSERT_EQ(doc.FindAllImageXObjects(true), 2);
    for (int i = 0; i < 2; ++i) {
        const TPDFImage* image = doc.GetImage(i);
        SCOPED_TRACE(image->Object()->ObjectRef());
        TPDFImageDecoder decoder;
        decoder.DecodeStream(PDFCast<TPDFStream>(doc.LookupObject(image->Object()->ObjectRef(), 0)));
        const std::string expected = decoder.OutputKind == ikPNG ? decoder.GetImageData() : decoder.GetBitmapAsBMP();
        EXPECT_EQ(image->Kind(), i == 0 ? ikBMP : ikPNG);
        EXPECT_GT(expected.size(), size_t(2) << 20);
        EXPECT_TRUE(image->Data() == expected);
    }
}

// The search by objects takes a stream whose Type is absent, not directly a name, or the name
// XObject, and whose Subtype is directly the name Image.
TEST(ImageDiscovery, SearchByObjectsTypeAndSubtypeRules)
{
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    const std::string image = " /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    b.Stream(10, "/Type /XObject /Subtype /Image" + image, "\x01");
    b.Stream(11, "/Subtype /Image" + image, "\x01");
    b.Stream(12, "/Type (XObject) /Subtype /Image" + image, "\x01");
    b.Stream(13, "/Type 20 0 R /Subtype /Image" + image, "\x01");
    b.Stream(14, "/Type /Pattern /Subtype /Image" + image, "\x01");
    b.Stream(15, "/Type /XObject /Subtype 21 0 R" + image, "\x01");
    b.Object(20, "/XObject");
    b.Object(21, "/Image");
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    EXPECT_EQ(doc.FindAllImageXObjects(false), 4);
    EXPECT_EQ(Objects(doc), (std::vector<int>{10, 11, 12, 13}));
}

// The search by pages walking every form's resources each time it meets them, as a reference
// for what is listed and in which order.
struct WalkEverything {
    std::vector<std::string> Keys;
    std::unordered_set<std::string> Seen;
    std::unordered_set<const TPDFObject*> Walked;

    void Collect(TPDFDictionary* d, int depth)
    {
        if (!d || depth > 64 || !Walked.insert(d).second)
            return;
        auto* resources = PDFCast<TPDFDictionary>(ResolveOnce(d->GetValue("Resources", false)));
        if (!resources)
            return;
        if (auto* xobjects = PDFCast<TPDFDictionary>(ResolveOnce(resources->GetValue("XObject", false)))) {
            for (int32_t i = 0; i < xobjects->GetCount(); ++i) {
                auto* ref = PDFCast<TPDFIndRef>(xobjects->GetEntry(i).Value);
                auto* stream = ref ? PDFCast<TPDFStream>(ref->Resolve()) : nullptr;
                if (!stream || !stream->Dict())
                    continue;
                auto* subtype = PDFCast<TPDFName>(ResolveOnce(stream->Dict()->GetValue("Subtype", false)));
                if (subtype && subtype->GetValue() == "Image" && Seen.insert(ref->AsText()).second)
                    Keys.push_back(ref->AsText());
                else if (subtype && subtype->GetValue() == "Form")
                    Collect(stream->Dict(), depth + 1);
            }
        }
        if (auto* patterns = PDFCast<TPDFDictionary>(ResolveOnce(resources->GetValue("Pattern", false)))) {
            for (int32_t i = 0; i < patterns->GetCount(); ++i) {
                auto* ref = PDFCast<TPDFIndRef>(patterns->GetEntry(i).Value);
                auto* stream = ref ? PDFCast<TPDFStream>(ref->Resolve()) : nullptr;
                if (stream && stream->Dict() && stream->Dict()->GetType() == "Pattern")
                    Collect(stream->Dict(), depth + 1);
            }
        }
    }

    static std::vector<std::string> Search(TPDFDocument& doc)
    {
        WalkEverything list;
        TPDFPageTree& tree = *doc.PageTree();
        for (int32_t n = 1; n <= tree.PageCount(); ++n) {
            TPDFDictionary* page = tree.GetPage(n);
            if (!page)
                continue;
            list.Collect(page, 0);
            auto* annots = PDFCast<TPDFArray>(ResolveOnce(page->GetValue("Annots", false)));
            for (int32_t i = 0; annots && i < annots->GetCount(); ++i) {
                auto* ref = PDFCast<TPDFIndRef>(annots->GetItem(i));
                auto* annot = ref ? PDFCast<TPDFDictionary>(ref->Resolve()) : nullptr;
                auto* ap = annot ? PDFCast<TPDFDictionary>(ResolveOnce(annot->GetValue("AP", false))) : nullptr;
                auto* normal = ap ? PDFCast<TPDFStream>(ResolveOnce(ap->GetValue("N", false))) : nullptr;
                if (normal && normal->Dict())
                    list.Collect(normal->Dict(), 1);
            }
        }
        return list.Keys;
    }
};

// Forms whose resources are shared by many of them, drawn by each other and by themselves, with
// patterns, chains of forms deeper than the depth bound, missing objects and images mixed in.
class RandomForms {
public:
    explicit RandomForms(uint32_t seed) : FRng(seed) {}

    std::string Build()
    {
        const int images = Pick(1, 8);
        const int forms = Pick(0, 12);
        const int patterns = Pick(0, 3);
        const int xobjectDicts = Pick(1, 4);
        const int resourceDicts = Pick(1, 4);
        for (int i = 0; i < images; ++i)
            FBuilder.Stream(10 + i, Gray(1, ""), "\x10");
        auto someXObject = [&] {
            switch (Pick(0, 9)) {
            case 0: return Ref(9999);                          // missing
            case 1: return std::string("7");                   // no reference
            case 2: return Ref(200 + Pick(0, 3));              // a pattern: neither image nor form
            case 3: case 4: return Ref(1000);                  // the head of a long chain
            case 5: case 6: case 7: return Ref(10 + Pick(0, images - 1));
            default: return forms ? Ref(100 + Pick(0, forms - 1)) : Ref(10);
            }
        };
        auto xobjectDict = [&] {
            std::string entries;
            const int n = Pick(0, 8);
            for (int i = 0; i < n; ++i)
                entries += "/X" + std::to_string(Pick(0, 12)) + " " + someXObject() + " ";
            return "<< " + entries + ">>";
        };
        auto patternDict = [&] {
            std::string entries;
            for (int i = Pick(0, 2); i > 0; --i)
                entries += "/P" + std::to_string(i) + " " + (Chance(70) ? Ref(200 + Pick(0, 3)) : Ref(100)) + " ";
            return "<< " + entries + ">>";
        };
        for (int i = 0; i < xobjectDicts; ++i)
            FBuilder.Object(300 + i, xobjectDict());
        auto resources = [&] {
            if (Chance(50))
                return Ref(400 + Pick(0, resourceDicts - 1));
            std::string r = "<< /XObject " + (Chance(60) ? Ref(300 + Pick(0, xobjectDicts - 1)) : xobjectDict());
            if (Chance(30))
                r += " /Pattern " + patternDict();
            return r + " >>";
        };
        for (int i = 0; i < resourceDicts; ++i) {
            std::string r = "<< /XObject " + Ref(300 + Pick(0, xobjectDicts - 1));
            if (Chance(30))
                r += " /Pattern " + patternDict();
            FBuilder.Object(400 + i, r + " >>");
        }
        for (int i = 0; i < forms; ++i)
            FBuilder.Stream(100 + i, "/Type /XObject /Subtype /Form /Resources " + resources(), "q Q");
        for (int i = 0; i < patterns; ++i)
            FBuilder.Stream(200 + i, "/Type /Pattern /PatternType 1 /Resources " + resources(), "q Q");
        // A chain of forms around the depth bound; its last link draws shared resources, so those
        // are met both beyond the bound and nearer the top.
        const int chain = Pick(55, 70);
        for (int i = 0; i < chain; ++i) {
            const std::string next = i + 1 < chain ? "/Next " + Ref(1001 + i) + " " : "";
            const std::string more = Chance(10) ? "/Im " + Ref(10 + Pick(0, images - 1)) + " " : "";
            const std::string last = i + 1 == chain ? "/S " + Ref(100) + " /T " + Ref(10 + images - 1) : "";
            std::string r = "<< /XObject << " + next + more + last + " >> >>";
            if (i + 1 == chain && Chance(50))
                r = Ref(400 + Pick(0, resourceDicts - 1));
            FBuilder.Stream(1000 + i, "/Subtype /Form /Resources " + r, "q Q");
        }
        const int pages = Pick(1, 3);
        std::string kids;
        for (int i = 0; i < pages; ++i) {
            const std::string annots = Chance(30) ? " /Annots [" + Ref(50 + i) + "]" : "";
            FBuilder.Object(3 + i, "<< /Type /Page /Parent 2 0 R /Resources " + resources() + annots + " >>");
            const int appearance = forms && Chance(70) ? 100 + Pick(0, forms - 1) : 1000 + Pick(0, 20);
            FBuilder.Object(50 + i, "<< /Type /Annot /Subtype /Stamp /AP << /N " + Ref(appearance) + " >> >>");
            kids += Ref(3 + i) + " ";
        }
        FBuilder.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        FBuilder.Object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
        FBuilder.XRefTable("/Root 1 0 R");
        return FBuilder.Data;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRng); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }
    static std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

    std::mt19937 FRng;
    pdftest::PdfBuilder FBuilder;
};

// Many forms whose Resources is the one dictionary that names them all, and images among them.
std::string FormsSharingResources(int forms)
{
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Resources 4 0 R >>");
    std::string names;
    for (int i = 0; i < forms; ++i) {
        names += "/F" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R ";
        if (i % 7 == 3)
            names += "/I" + std::to_string(i) + " " + std::to_string(10 + i % 5) + " 0 R ";
        b.Stream(100 + i, "/Subtype /Form /Resources 4 0 R", "q Q");
    }
    b.Object(4, "<< /XObject << " + names + ">> >>");
    for (int i = 0; i < 5; ++i)
        b.Stream(10 + i, Gray(1, ""), "\x10");
    b.XRefTable("/Root 1 0 R");
    return b.Data;
}

TEST(ImageDiscovery, SharedResourcesListWhatWalkingEveryFormLists)
{
    std::vector<std::string> files{FormsSharingResources(40)};
    for (uint32_t seed = 1; seed <= 2000; ++seed)
        files.push_back(RandomForms(seed).Build());
    for (size_t f = 0; f < files.size(); ++f) {
        TPDFDocument reference;
        TPDFDocument doc;
        ASSERT_EQ(reference.LoadFromBytes(files[f], u""), lrOpened) << f;
        ASSERT_EQ(doc.LoadFromBytes(files[f], u""), lrOpened) << f;
        const std::vector<std::string> expected = WalkEverything::Search(reference);
        doc.FindPageImages(false);
        std::vector<std::string> listed;
        for (int32_t i = 0; i < doc.GetImageCount(); ++i)
            listed.push_back(doc.GetImage(i)->Object()->AsText());
        ASSERT_EQ(listed, expected) << "file " << f;
    }
}

// The search by objects parses only the objects that can be streams; the others stay unloaded
// until asked for. An object of an object stream can be a stream (its text is delimited as any
// other), also one longer than its first read; a table entry without a header of its own still
// finds its object.
TEST(ImageDiscovery, SearchByObjectsLoadsOnlyWhatCanBeAStream)
{
    const std::string image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    const int nulls = 2100;
    {
        std::vector<std::pair<int, std::string>> objects;
        objects.emplace_back(30, "<< " + image + " /Length 1 >>\nstream\nx\nendstream");
        objects.emplace_back(31, "<< /Note (no stream here) >>");
        for (int i = 0; i < nulls; ++i)
            objects.emplace_back(100 + i, "null");
        objects.emplace_back(32, "<< " + image + std::string(100000, ' ') + " /Length 1 >>\nstream\ny\nendstream");
        std::map<int, std::pair<int, int>> entries;
        for (size_t i = 0; i < objects.size(); ++i)
            entries[objects[i].first] = {10, static_cast<int>(i)};
        pdftest::PdfBuilder b("%PDF-1.5\n");
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
        b.ObjectStream(10, objects);
        b.XRefStream(20, "/Root 1 0 R", entries);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
        EXPECT_EQ(doc.FindAllImageXObjects(false), 2);
        EXPECT_EQ(Objects(doc), (std::vector<int>{30, 32}));
        for (int i = 0; i < nulls; ++i)
            ASSERT_EQ(doc.FindObject(100 + i)->Loaded, 0) << i;
        EXPECT_NE(PDFCast<TPDFNull>(doc.LookupObject(100 + nulls - 1, 0)), nullptr);
        EXPECT_NE(PDFCast<TPDFDictionary>(doc.LookupObject(31, 0)), nullptr);
    }
    {
        pdftest::PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        b.Stream(2, image, "z");
        b.Object(3, "<< /Type /Pages /Count 0 /Kids [] >>");
        for (int i = 0; i < nulls; ++i)
            b.Object(100 + i, "null");
        // Object 2's entry points at object 1's header. The check at open samples every other
        // entry of a table this long and passes it by: the load finds object 2's own header.
        b.Offsets[2] = b.Offsets[1];
        b.XRefTable("/Root 1 0 R");
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
        ASSERT_FALSE(doc.Rebuilt());
        EXPECT_EQ(doc.FindAllImageXObjects(false), 1);
        EXPECT_EQ(Objects(doc), (std::vector<int>{2}));
        for (int i = 0; i < nulls; ++i)
            ASSERT_EQ(doc.FindObject(100 + i)->Loaded, 0) << i;
        EXPECT_NE(PDFCast<TPDFNull>(doc.LookupObject(100, 0)), nullptr);
    }
}

TEST(ImageDiscovery, FormCyclesEnd)
{
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /F 4 0 R >> >> >>");
    b.Stream(4, "/Subtype /Form /Resources << /XObject << /G 5 0 R >> >>", "");
    b.Stream(5, "/Subtype /Form /Resources << /XObject << /F 4 0 R /I 6 0 R >> /Pattern << /P 7 0 R >> >>", "");
    b.Stream(6, Gray(1, ""), "\x01");
    b.Stream(7, "/Type /Pattern /Resources << /XObject << /F 4 0 R >> /Pattern << /P 7 0 R >> >>", "");
    b.XRefTable("/Root 1 0 R");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(b.Data, u""), lrOpened);
    EXPECT_EQ(doc.FindPageImages(false), 1);
}

}  // namespace
