// Mode 4 pixels against poppler's pdfimages -png for the same object: 8-bit gray, RGB and
// indexed images and one-bit images, through the filters other than DCT, and indexed and RGB
// images of every depth with reversed Decode arrays. Skipped when pdfimages is not installed.
#include "pdf/core/ostrada.h"

#include "pdf/core/flate.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"

#include "pdf_builder.h"
#include "pdf/images/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace pdf;
namespace fs = std::filesystem;

std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned v = seed;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s[i] = static_cast<char>((v >> 16) & 0xFF);
    }
    return s;
}

std::string AsciiHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

TEST(PdfimagesPixels, ModeFourMatchesPdfimagesPng)
{
    if (!fs::exists("/usr/bin/pdfimages") || !fs::exists("/usr/bin/pdftoppm"))
        GTEST_SKIP() << "pdfimages or pdftoppm not installed";
    const int w = 13, h = 7;
    struct Case {
        const char* name;
        std::string dict;  // beyond Type, Subtype, Width, Height
        std::string data;  // encoded
        // pdfimages -png writes one-bit images of one component as plain black and white,
        // without their palette or Decode array: those are checked against the page as pdftoppm
        // renders it instead, eight device pixels to an image pixel, at each pixel's centre.
        bool rendered = false;
    } cases[] = {
        {"gray 8, flate", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
         FlateCompress(Pattern(w * h, 1))},
        {"gray 4, hex", "/ColorSpace /DeviceGray /BitsPerComponent 4 /Filter /ASCIIHexDecode",
         AsciiHex(Pattern(7 * h, 2))},
        {"rgb 8, flate", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
         FlateCompress(Pattern(3 * w * h, 3))},
        {"rgb 8, unfiltered", "/ColorSpace /DeviceRGB /BitsPerComponent 8", Pattern(3 * w * h, 4)},
        {"indexed 8, flate",
         "/ColorSpace [/Indexed /DeviceRGB 255 <" + AsciiHex(Pattern(768, 5)) + "] /BitsPerComponent 8 /Filter /FlateDecode",
         FlateCompress(Pattern(w * h, 6))},
        {"indexed 2, flate",
         "/ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ff808080>] /BitsPerComponent 2 /Filter /FlateDecode",
         FlateCompress(Pattern(4 * h, 7))},
        {"indexed gray base", "/ColorSpace [/Indexed /DeviceGray 15 <" + AsciiHex(Pattern(16, 8)) + "] /BitsPerComponent 4",
         Pattern(7 * h, 9)},
        {"one-bit gray, flate", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode",
         FlateCompress(Pattern(2 * h, 10))},
        {"one-bit gray, Decode [1 0]", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", Pattern(2 * h, 11)},
        // Reversed Decode arrays: indices before the palette lookup, colour components each.
        {"indexed 1, Decode [1 0]", "/ColorSpace [/Indexed /DeviceRGB 1 <ff0000 00ff00>] /BitsPerComponent 1 /Decode [1 0]",
         Pattern(2 * h, 12), true},
        {"indexed 1", "/ColorSpace [/Indexed /DeviceRGB 1 <ff0000 00ff00>] /BitsPerComponent 1", Pattern(2 * h, 12), true},
        {"indexed 2, Decode [3 0]",
         "/ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ff808080>] /BitsPerComponent 2 /Decode [3 0]",
         Pattern(4 * h, 13)},
        {"indexed 4, Decode [15 0]",
         "/ColorSpace [/Indexed /DeviceRGB 15 <" + AsciiHex(Pattern(48, 14)) + "] /BitsPerComponent 4 /Decode [15 0]",
         Pattern(7 * h, 15)},
        {"indexed 8, Decode [255 0], flate",
         "/ColorSpace [/Indexed /DeviceRGB 255 <" + AsciiHex(Pattern(768, 16)) +
             "] /BitsPerComponent 8 /Decode [255 0] /Filter /FlateDecode",
         FlateCompress(Pattern(w * h, 17))},
        {"rgb 1, Decode [1 0 1 0 1 0]", "/ColorSpace /DeviceRGB /BitsPerComponent 1 /Decode [1 0 1 0 1 0]",
         Pattern(5 * h, 18)},
        {"rgb 2, Decode [1 0 1 0 1 0]", "/ColorSpace /DeviceRGB /BitsPerComponent 2 /Decode [1 0 1 0 1 0]",
         Pattern(10 * h, 19)},
        {"rgb 4, Decode [1 0 1 0 1 0]", "/ColorSpace /DeviceRGB /BitsPerComponent 4 /Decode [1 0 1 0 1 0]",
         Pattern(20 * h, 20)},
        {"rgb 8, Decode [1 0 1 0 1 0], flate",
         "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0] /Filter /FlateDecode",
         FlateCompress(Pattern(3 * w * h, 21))},
    };
    const fs::path dir = fs::path(::testing::TempDir()) / "qs_pdfimages";
    fs::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pdftest::PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
        const std::string pageW = std::to_string(8 * w), pageH = std::to_string(8 * h);
        b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pageW + " " + pageH +
                        "] /Contents 4 0 R /Resources << /XObject << /I 5 0 R >> >> >>");
        b.Stream(4, "", "q " + pageW + " 0 0 " + pageH + " 0 0 cm /I Do Q");
        b.Stream(5, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) + " " +
                        c.dict,
                 c.data);
        b.XRefTable("/Root 1 0 R");
        const fs::path pdfPath = dir / "case.pdf";
        std::ofstream(pdfPath, std::ios::binary) << b.Data;
        const fs::path outPng = dir / (c.rendered ? "out.png" : "out-000.png");
        fs::remove(outPng);
        const std::string cmd = (c.rendered ? "/usr/bin/pdftoppm -png -r 72 -singlefile '" : "/usr/bin/pdfimages -png '") +
                                pdfPath.string() + "' '" + (dir / "out").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream pngIn(outPng, std::ios::binary);
        std::stringstream png;
        png << pngIn.rdbuf();
        const imgtest::Picture theirs = imgtest::ReadPicture(png.str());

        TOstrada api;
        plat::TStringStream in(b.Data);
        ASSERT_EQ(api.LoadFromStream(in, u""), 1);
        api.SetFindImagesMode(4);
        ASSERT_EQ(api.FindImages(), 1);
        ASSERT_EQ(api.SelectImage(api.ImageID(1)), 1);
        plat::TMemoryStream out;
        ASSERT_EQ(api.SaveImageToStream(out), 1);
        const imgtest::Picture ours = imgtest::ReadPicture(out.DataString());
        const int scale = c.rendered ? 8 : 1, centre = scale / 2;
        ASSERT_EQ(ours.Width * scale, theirs.Width);
        ASSERT_EQ(ours.Height * scale, theirs.Height);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differing += ours.At(x, y) != theirs.At(scale * x + centre, scale * y + centre);
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
