// The engine's API object: the blank document, loading, handles, selections, image finding and
// fonts.
#include "pdf/core/ostrada.h"

#include "pdf/core/document.h"
#include "pdf/core/flate.h"
#include "pdf/core/font.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"

#include "pdf_builder.h"
#include "pdf/images/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace pdf;

// One page that draws a JPEG (object 10) and a gray image (11).
std::string TwoImageDocument()
{
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /A 10 0 R /B 11 0 R >> >> >>");
    b.Stream(10, "/Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /DCTDecode",
             imgtest::EncodeJPEG(8, 8, 1, std::vector<uint8_t>(64, 90)));
    b.Stream(11, "/Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x10\x20");
    b.XRefTable("/Root 1 0 R");
    return b.Data;
}

TEST(Ostrada, FreshObjectHasTheBlankDocument)
{
    TTalvanePDFLibrary0912 api;
    EXPECT_EQ(api.DocumentCount(), 1);
    EXPECT_EQ(api.GetDocumentByHandle(int32_t(PDFHandleBase)), api.SelectedDocument());
    EXPECT_EQ(api.PageCount(), 1);
    EXPECT_EQ(api.FindImagesMode(), 1);
    EXPECT_EQ(api.LastError(), 0);
    EXPECT_EQ(api.ImageType(), 0);
    plat::TMemoryStream out;
    EXPECT_EQ(api.SaveImageToStream(out), 0);
    EXPECT_EQ(api.GetHandle(nullptr), 0);
    EXPECT_EQ(api.GetObjectByHandle(0), nullptr);
}

TEST(Ostrada, LoadingAndLastErrors)
{
    TOstrada api;
    plat::TStringStream notPdf("hello");
    EXPECT_EQ(api.LoadFromStream(notPdf, u""), 0);
    EXPECT_EQ(api.LastError(), 401);
    EXPECT_EQ(api.DocumentCount(), 1);

    // A missing file changes nothing, not even the last error.
    EXPECT_EQ(api.LoadFromFile(u"/nonexistent/file.pdf", u""), 0);
    EXPECT_EQ(api.LastError(), 401);

    const std::string path = ::testing::TempDir() + "ostrada_two_images.pdf";
    std::ofstream(path, std::ios::binary) << TwoImageDocument();
    const plat::WideString wpath(path.begin(), path.end());
    ASSERT_EQ(api.LoadFromFile(wpath, u""), 1);
    EXPECT_EQ(api.LastError(), 0);
    TPDFDocument* first = api.SelectedDocument();
    EXPECT_EQ(first->FileName(), wpath);
    ASSERT_EQ(api.LoadFromFile(wpath, u""), 1);
    EXPECT_NE(api.SelectedDocument(), first);
    EXPECT_EQ(api.DocumentCount(), 3);
    // The first is reselected by its handle.
    EXPECT_EQ(api.SelectDocument(api.GetHandle(first)), 1);
    EXPECT_EQ(api.SelectedDocument(), first);
    std::remove(path.c_str());

    // Encrypted with a user password: a wrong password gives 404 and keeps the selection.
    const std::string encrypted = std::string(QS_TEST_DATA_DIR) + "/encrypted/aes-128.pdf";
    const plat::WideString wenc(encrypted.begin(), encrypted.end());
    EXPECT_EQ(api.LoadFromFile(wenc, u"wrong"), 0);
    EXPECT_EQ(api.LastError(), 404);
    EXPECT_EQ(api.SelectedDocument(), first);
    EXPECT_EQ(api.LoadFromFile(wenc, u"user"), 1);
    EXPECT_EQ(api.LastError(), 0);
}

TEST(Ostrada, ModesHandlesAndImages)
{
    TOstrada api;
    plat::TStringStream in(TwoImageDocument());
    ASSERT_EQ(api.LoadFromStream(in, u""), 1);
    EXPECT_EQ(api.SetFindImagesMode(5), 0);
    EXPECT_EQ(api.SetFindImagesMode(0), 0);
    EXPECT_EQ(api.FindImagesMode(), 1);
    ASSERT_EQ(api.SetFindImagesMode(2), 1);
    EXPECT_EQ(api.FindImages(), 2);
    ASSERT_EQ(api.SetFindImagesMode(4), 1);
    EXPECT_EQ(api.FindImages(), 2);
    EXPECT_EQ(api.SelectedDocument()->GetImageCount(), 4);

    EXPECT_EQ(api.ImageID(0), 0);
    EXPECT_EQ(api.ImageID(5), 0);
    const int32_t h1 = api.ImageID(1);
    EXPECT_NE(h1, 0);
    EXPECT_EQ(api.ImageID(1), h1);
    // Bit 29 is not part of the handle test.
    EXPECT_EQ(api.GetObjectByHandle(int32_t(uint32_t(h1) | 0x20000000u)), api.GetObjectByHandle(h1));
    EXPECT_EQ(api.GetObjectByHandle(int32_t(uint32_t(h1) & ~0x40000000u)), nullptr);
    EXPECT_EQ(api.GetObjectByHandle(h1 + 1000), nullptr);

    const int kinds[] = {1, 2, 2, 4};  // JPEG and BMP kept; BMP and PNG decoded
    for (int l = 1; l <= 4; ++l) {
        ASSERT_EQ(api.SelectImage(api.ImageID(l)), 1);
        EXPECT_EQ(api.ImageType(), kinds[l - 1]) << l;
        plat::TMemoryStream out;
        EXPECT_EQ(api.SaveImageToStream(out), 1);
        EXPECT_GT(out.Size(), 0);
    }
    // A handle of another kind, or of another document, does not select.
    EXPECT_EQ(api.SelectImage(int32_t(PDFHandleBase)), 0);
    TPDFImage* image = api.SelectedImage();
    EXPECT_EQ(api.SelectDocument(int32_t(PDFHandleBase)), 1);
    EXPECT_EQ(api.SelectedImage(), nullptr);
    EXPECT_EQ(api.SelectImage(api.GetHandle(image)), 0);
    EXPECT_EQ(api.SelectDocument(h1), 0);
}

// Among thousands of images in two documents, handles are given in the order asked for, one
// per object whatever the number of requests, survive releasing the bytes, and select only in
// their own document; another document's entries at the same places are refused.
TEST(Ostrada, HandlesAmongManyImagesInTwoDocuments)
{
    constexpr int kImages = 3000;
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    for (int i = 0; i < kImages; ++i)
        b.Stream(10 + i, "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                 std::string(1, char(i)));
    b.XRefTable("/Root 1 0 R");

    TOstrada api;
    int32_t docs[2] = {};
    for (int32_t& doc : docs) {
        plat::TStringStream in(b.Data);
        ASSERT_EQ(api.LoadFromStream(in, u""), 1);
        doc = api.GetHandle(api.SelectedDocument());
        ASSERT_EQ(api.SetFindImagesMode(fimObjectsKept), 1);
        ASSERT_EQ(api.FindImages(), kImages);
    }
    // Handles 0 and 1 .. 2 are the blank document and the two loaded ones.
    ASSERT_EQ(docs[0], int32_t(PDFHandleBase + 1));
    ASSERT_EQ(docs[1], int32_t(PDFHandleBase + 2));

    // Asked for from the last image down, then again from the first: the same handle each time.
    std::vector<int32_t> handles(kImages + 1);
    for (int l = kImages; l >= 1; --l)
        handles[size_t(l)] = api.ImageID(l);
    for (int l = 1; l <= kImages; ++l) {
        ASSERT_EQ(handles[size_t(l)], int32_t(PDFHandleBase + 3 + uint32_t(kImages - l))) << l;
        ASSERT_EQ(api.ImageID(l), handles[size_t(l)]) << l;
        ASSERT_EQ(api.SelectImage(handles[size_t(l)]), 1) << l;
        ASSERT_EQ(api.ImageType(), ikBMP);
        const std::string bytes(api.ImageBytes());
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(api.ReleaseImage(), 1);
        ASSERT_EQ(api.ImageID(l), handles[size_t(l)]) << l;
        ASSERT_EQ(api.SelectImage(handles[size_t(l)]), 1) << l;
        ASSERT_EQ(api.ImageBytes(), bytes) << l;
    }
    // The second document's handles do not select in the first, and its entries are not the
    // first's even at the same places.
    TPDFDocument* second = api.SelectedDocument();
    ASSERT_EQ(api.SelectDocument(docs[0]), 1);
    TPDFDocument* first = api.SelectedDocument();
    for (int l = 1; l <= kImages; l += 7) {
        EXPECT_EQ(api.SelectImage(handles[size_t(l)]), 0) << l;
        EXPECT_FALSE(first->HasImage(second->GetImage(l - 1))) << l;
        EXPECT_TRUE(first->HasImage(first->GetImage(l - 1))) << l;
    }
    const int32_t firstHandle = api.ImageID(kImages);
    EXPECT_EQ(firstHandle, int32_t(PDFHandleBase + 3 + kImages));
    EXPECT_EQ(api.SelectImage(firstHandle), 1);
    EXPECT_EQ(api.SelectedImage(), first->GetImage(kImages - 1));
    // Stale or malformed handles select nothing and leave the selection.
    for (const uint32_t bad : {PDFHandleBase + 3 + 2 * kImages + 5u, PDFHandleBase + 0x07FFFFFFu, 0x18000000u + 3u, 0u}) {
        EXPECT_EQ(api.SelectImage(int32_t(bad)), 0) << bad;
        EXPECT_EQ(api.SelectedImage(), first->GetImage(kImages - 1));
    }
    // The second document's handles still select there.
    ASSERT_EQ(api.SelectDocument(docs[1]), 1);
    EXPECT_EQ(api.SelectImage(handles[1]), 1);
    EXPECT_EQ(api.SelectedImage(), second->GetImage(0));
    EXPECT_EQ(api.GetHandle(second->GetImage(0)), handles[1]);
}

// With UncompressedPNG on, the PNG files of images found from then on carry their image data
// stored: the same raw image as the default's compressed data, in more bytes. Entries found
// before keep zlib's default level.
TEST(Ostrada, ImageBytesAreHandedOutInPlaceAndReleasedUntilAskedForAgain)
{
    TOstrada api;
    EXPECT_TRUE(api.ImageBytes().empty());
    EXPECT_EQ(api.ReleaseImage(), 0);  // nothing selected
    plat::TStringStream in(TwoImageDocument());
    ASSERT_EQ(api.LoadFromStream(in, u""), 1);
    ASSERT_EQ(api.SetFindImagesMode(2), 1);
    ASSERT_EQ(api.FindImages(), 2);
    ASSERT_EQ(api.SetFindImagesMode(4), 1);
    ASSERT_EQ(api.FindImages(), 2);
    for (int32_t l = 1; l <= 4; ++l) {
        SCOPED_TRACE(l);
        ASSERT_EQ(api.SelectImage(api.ImageID(l)), 1);
        const int32_t kind = api.ImageType();
        const std::string_view bytes = api.ImageBytes();
        ASSERT_FALSE(bytes.empty());
        // The very bytes the entry holds, not a copy of them.
        EXPECT_EQ(bytes.data(), api.SelectedImage()->Data().data());
        plat::TMemoryStream out;
        ASSERT_EQ(api.SaveImageToStream(out), 1);
        const std::string copy(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
        EXPECT_EQ(copy, bytes);

        EXPECT_EQ(api.ReleaseImage(), 1);
        // Nothing is held now, and the kind is known without a decode.
        EXPECT_TRUE(api.SelectedImage()->DecodePending());
        EXPECT_EQ(api.ImageType(), kind);
        EXPECT_TRUE(api.SelectedImage()->DecodePending());
        // Asked for again, the same bytes are made anew.
        EXPECT_EQ(api.ImageBytes(), copy);
    }
}

TEST(Ostrada, ReleasingAnImageNotDecodedYetLeavesItsDecodeToCome)
{
    TOstrada api;
    plat::TStringStream in(TwoImageDocument());
    ASSERT_EQ(api.LoadFromStream(in, u""), 1);
    ASSERT_EQ(api.SetFindImagesMode(4), 1);
    ASSERT_EQ(api.FindImages(), 2);
    ASSERT_EQ(api.SelectImage(api.ImageID(2)), 1);
    ASSERT_TRUE(api.SelectedImage()->DecodePending());
    EXPECT_EQ(api.ReleaseImage(), 1);
    EXPECT_FALSE(api.ImageBytes().empty());
}

TEST(Ostrada, UncompressedPNGKeepsThePixels)
{
    std::string rgb(64 * 64 * 3, '\0');
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = char(i / 3 % 64);
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Count 0 /Kids [] >>");
    b.Stream(3, "/Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode",
             FlateCompress(rgb));
    b.XRefTable("/Root 1 0 R");

    TOstrada api;
    plat::TStringStream in(b.Data);
    ASSERT_EQ(api.LoadFromStream(in, u""), 1);
    EXPECT_FALSE(api.UncompressedPNG());
    ASSERT_EQ(api.SetFindImagesMode(fimObjectsDecoded), 1);
    ASSERT_EQ(api.FindImages(), 1);
    api.SetUncompressedPNG(true);
    ASSERT_EQ(api.FindImages(), 1);
    // The IDAT chunk's data, inflated, and its length.
    auto idat = [&](int32_t l, size_t& length) {
        EXPECT_EQ(api.SelectImage(api.ImageID(l)), 1);
        EXPECT_EQ(api.ImageType(), 4);
        plat::TMemoryStream out;
        EXPECT_EQ(api.SaveImageToStream(out), 1);
        const std::string png(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
        const size_t at = png.find("IDAT");
        if (at == std::string::npos || at < 4)
            return std::string();
        const auto* p = reinterpret_cast<const uint8_t*>(png.data()) + at - 4;
        length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        return FlateDecompress(png.substr(at + 4, length));
    };
    size_t packed = 0, stored = 0;
    const std::string raw = idat(1, packed);
    EXPECT_EQ(raw.size(), 64u * (1 + 64 * 3));
    EXPECT_EQ(idat(2, stored), raw);
    EXPECT_LT(packed, raw.size());
    EXPECT_GT(stored, raw.size());
}

TEST(Ostrada, FontsAndTextSize)
{
    TOstrada api;
    EXPECT_EQ(api.SelectedFont(), nullptr);
    EXPECT_EQ(api.SetTextSize(-3), 1);  // makes Helvetica first
    ASSERT_NE(api.SelectedFont(), nullptr);
    EXPECT_EQ(api.SelectedFont()->BaseFontName(), "Helvetica");
    EXPECT_EQ(api.GetTextSize(), 1);
    EXPECT_EQ(api.AddStandardFont(99), 0);
    const int32_t courier = api.AddStandardFont(0);
    ASSERT_NE(courier, 0);
    EXPECT_EQ(api.GetSelectedFontHandle(), courier);
    EXPECT_EQ(api.GetTextSize(), 12);
    EXPECT_EQ(api.SetTextSize(20), 1);
    EXPECT_EQ(api.SelectPage(1), 1);
    EXPECT_EQ(api.GetTextSize(), 20);
    EXPECT_EQ(api.SelectPage(7), 0);
    EXPECT_EQ(api.SelectFont(int32_t(PDFHandleBase)), 0);
}

}  // namespace
