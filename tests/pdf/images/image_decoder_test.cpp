// The image decoder: its table of outputs, colour spaces, filters, masks and limits.
#include "pdf/images/image_decoder.h"

#include "image_fixtures.h"
#include "pdf/core/filter_encoders.h"
#include "pdf_objects_fixture.h"
#include "tests/pdf/images/jpx_fixtures.h"

#include "pdf/core/flate.h"
#include "pdf/core/limits.h"
#include "pdf/images/png.h"
#include "pdf/images/tiff.h"
#include "pdf/images/zembrot.h"
#include "platform/graphics.h"
#include "platform/pixel_memory.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>

namespace {

using namespace pdf;
using imgtest::Picture;
using imgtest::ReadPicture;

struct Decoded {
    TPDFImageKind kind;  // the found-image kind the discovery step would give
    std::string bytes;
    Picture picture;
};

class ImageDecoderTest : public ::testing::Test {
protected:
    // Decodes an image stream built from a dictionary text (without << >>) and bytes.
    Decoded Run(const std::string& dict, const std::string& bytes, bool keep, TPDFImageDecoder* use = nullptr)
    {
        TPDFImageDecoder local;
        TPDFImageDecoder& d = use ? *use : local;
        d.KeepEncoded = keep;
        d.DecodeStream(Store.Stream("<< " + dict + " >>", bytes));
        Decoded r;
        const TPDFImageKind k = d.OutputKind;
        if (k == ikJPEG || k == ikTIFF || k == ikPNG) {
            r.kind = k;
            r.bytes = d.GetImageData();
        } else {
            r.kind = ikBMP;
            r.bytes = d.GetBitmapAsBMP();
        }
        if (r.kind == ikBMP || r.kind == ikPNG)
            r.picture = ReadPicture(r.bytes);
        return r;
    }

    pdftest::ObjectStore Store;
};

std::string Gradient(int w, int h, int comps)
{
    std::string s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < comps; ++c)
                s += static_cast<char>((x * 37 + y * 11 + c * 80) & 0xFF);
    return s;
}

// One row per path of the decoder's table of outputs.
TEST_F(ImageDecoderTest, TableOfOutputs)
{
    Store.Define(10, Store.Stream("<< /Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                                  std::string(12, '\x80')));
    const std::string rgb = "/Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8";
    std::vector<uint8_t> jpegPixels(16 * 8 * 3, 0x40);
    const std::string jpeg = imgtest::EncodeJPEG(16, 8, 3, jpegPixels);
    std::vector<uint8_t> page(2 * 8, 0);
    page[3] = 0xF0;
    const std::string fax = imgtest::EncodeFax(page, 16, 8, -1);
    const std::string ccitt =
        "/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
        "/DecodeParms << /K -1 /Columns 16 >>";
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        bool keep;
        TPDFImageKind kind;
        int bmpBits;  // for BMP output
    } cases[] = {
        {"samples, keep", rgb, Gradient(4, 3, 3), true, ikBMP, 24},
        {"samples, decode", rgb, Gradient(4, 3, 3), false, ikPNG, 0},
        {"soft mask, decode", rgb + " /SMask 10 0 R", Gradient(4, 3, 3), false, ikBMP, 24},
        {"mask image, decode", rgb + " /Mask 10 0 R", Gradient(4, 3, 3), false, ikBMP, 24},
        {"colour key, decode", rgb + " /Mask [0 10 0 10 0 10]", Gradient(4, 3, 3), false, ikBMP, 24},
        {"one-bit gray, keep", "/Width 9 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", "\xF0\x80\x0F\x00",
         true, ikBMP, 1},
        {"one-bit gray, decode", "/Width 9 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1",
         "\xF0\x80\x0F\x00", false, ikBMP, 1},
        {"stencil, keep", "/Width 9 /Height 2 /ImageMask true /BitsPerComponent 1", "\xF0\x80\x0F\x00", true, ikPNG,
         0},
        {"stencil, decode", "/Width 9 /Height 2 /ImageMask true /BitsPerComponent 1", "\xF0\x80\x0F\x00", false,
         ikPNG, 0},
        {"DCT, keep", "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg, true,
         ikJPEG, 0},
        {"DCT, decode", "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg,
         false, ikBMP, 24},
        {"CCITT, keep", ccitt, fax, true, ikTIFF, 0},
        {"CCITT, decode", ccitt, fax, false, ikBMP, 1},
        {"CCITT stencil, decode",
         "/Width 16 /Height 8 /ImageMask true /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
         "/Columns 16 >>",
         fax, false, ikPNG, 0},
        {"CCITT damaged, decode", ccitt, std::string("\x12\x34\x56\x78", 4), false, ikPNG, 0},
        {"JBIG2", "/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", "xx", false,
         ikBMP, 0},
        {"JPX", "/Width 4 /Height 4 /Filter /JPXDecode", "xx", true, ikBMP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded r = Run(c.dict, c.data, c.keep);
        EXPECT_EQ(int(r.kind), int(c.kind));
        if (c.kind == ikBMP && c.bmpBits) {
            EXPECT_EQ(imgtest::BMPBits(r.bytes), c.bmpBits);
        }
        if (c.kind == ikBMP && !c.bmpBits) {
            EXPECT_TRUE(r.bytes.empty());
        }
        if (c.kind == ikPNG && std::string(c.name) != "CCITT damaged, decode") {
            EXPECT_TRUE(imgtest::IsPNG(r.bytes));
        }
        if (c.kind == ikJPEG) {
            EXPECT_EQ(r.bytes, c.data);
        }
        if (c.kind == ikTIFF) {
            EXPECT_EQ(r.bytes.substr(0, 4), std::string("II*\0", 4));
        }
    }
}

TEST_F(ImageDecoderTest, GraySamplesWithDecodeArrayAndPNGOutput)
{
    const Decoded r = Run("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                          std::string("\x00\xFF", 2), false);
    ASSERT_EQ(r.kind, ikPNG);
    ASSERT_EQ(r.picture.Width, 2);
    EXPECT_EQ(r.picture.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(r.picture.At(1, 0), 0x000000u);
}

// Colour spaces and depths: the pixel each one gives.
TEST_F(ImageDecoderTest, ColourSpacesAndDepths)
{
    Store.Define(20, Store.Stream("<< /N 3 >>", "profile bytes"));
    Store.Define(21, Store.Stream("<< /N 3 /Alternate /DeviceGray >>", "profile"));
    Store.Define(50, Store.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ pop dup dup }"));
    Store.Define(51, Store.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [-2 2 -2 2 -2 2] >>", "{ pop pop 1.2 0 0 }"));
    Store.Define(52, Store.Stream("<< /FunctionType 4 /Domain [0 1] /Range [-2 2 -2 2 -2 2] >>", "{ pop 1.2 0 0 }"));
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        uint32_t first;  // red << 16 | green << 8 | blue of pixel (0, 0)
        uint32_t second;
    } cases[] = {
        {"gray 8", "/ColorSpace /DeviceGray /BitsPerComponent 8", "\x10\x20", 0x101010, 0x202020},
        {"gray 4", "/ColorSpace /DeviceGray /BitsPerComponent 4", "\x1F", 0x111111, 0xFFFFFF},
        {"gray 2", "/ColorSpace /DeviceGray /BitsPerComponent 2", "\x60", 0x555555, 0xAAAAAA},
        {"gray 16", "/ColorSpace /DeviceGray /BitsPerComponent 16", "\x12\x34\xAB\xCD", 0x121212, 0xABABAB},
        {"rgb 8", "/ColorSpace /DeviceRGB /BitsPerComponent 8", "\x01\x02\x03\x04\x05\x06", 0x010203, 0x040506},
        {"rgb 16", "/ColorSpace /DeviceRGB /BitsPerComponent 16", "\x12\x34\x56\x78\x9A\xBC\x00\x00\x00\x00\x00\x00",
         0x12569A, 0x000000},
        // Decode arrays map colour components by their pairs and Indexed samples before the lookup
        // (rounded, held to 0..hival); arrays that are short or not all numbers are ignored.
        {"rgb Decode inverted", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]",
         "\x01\x02\x03\x04\x05\x06", 0xFEFDFC, 0xFBFAF9},
        {"rgb 4 Decode per pair", "/ColorSpace /DeviceRGB /BitsPerComponent 4 /Decode [0 0.5 1 0 0 1]",
         "\xF0\x80\x0F", 0x80FF88, 0x00FFFF},
        {"rgb Decode short", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0]", "\x01\x02\x03\x04\x05\x06",
         0x010203, 0x040506},
        {"rgb Decode not numbers", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 /x 0 1 0]",
         "\x01\x02\x03\x04\x05\x06", 0x010203, 0x040506},
        {"cmyk Decode inverted", "/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0]",
         std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8), 0xFFFFFF, 0x231F20},
        {"devicen Decode inverted", "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 50 0 R] /BitsPerComponent 8 /Decode [1 0 1 0]",
         std::string("\xFF\x00\x00\xFF", 4), 0x000000, 0xFFFFFF},
        {"indexed 1 Decode [1 0]", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /BitsPerComponent 1 /Decode [1 0]",
         "\x40", 0x0000FF, 0xFF0000},
        {"indexed 2 Decode [3 0]",
         "/ColorSpace [/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>] /BitsPerComponent 2 /Decode [3 0]", "\x6C",
         0x00FF00, 0xFF0000},
        {"indexed 4 Decode rounds ties to even",
         "/ColorSpace [/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>] /BitsPerComponent 4 /Decode [0 7.5]", "\x13",
         0x000000, 0x00FF00},
        {"indexed 8 Decode held to 0..hival",
         "/ColorSpace [/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>] /BitsPerComponent 8 /Decode [-2 253]",
         "\x01\x06", 0x000000, 0x0000FF},
        {"CalRGB", "/ColorSpace [/CalRGB << >>] /BitsPerComponent 8", "\x01\x02\x03\x04\x05\x06", 0x010203, 0x040506},
        {"CalGray", "/ColorSpace [/CalGray << >>] /BitsPerComponent 8", "\x30\x40", 0x303030, 0x404040},
        {"ICCBased alternate gray", "/ColorSpace [/ICCBased 21 0 R] /BitsPerComponent 8", "\x30\x40", 0x303030,
         0x404040},
        {"cmyk", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", std::string("\x00\x00\x00\x00\x00\x00\x00\xFF", 8),
         0xFFFFFF, 0x231F20},
        {"indexed 8, hival clamps", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /BitsPerComponent 8",
         std::string("\x00\x03", 2), 0xFF0000, 0x0000FF},
        {"indexed 2-bit indices", "/ColorSpace [/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>] /BitsPerComponent 2",
         "\x6C", 0xFF0000, 0x00FF00},
        {"indexed gray base", "/ColorSpace [/Indexed /DeviceGray 1 <20 E0>] /BitsPerComponent 1", "\x40", 0x202020,
         0xE0E0E0},
        {"indexed lookup too short", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000>] /BitsPerComponent 8",
         std::string("\x00\x01", 2), 0xFF0000, 0x000000},
        {"indexed hival not a number", "/ColorSpace [/Indexed /DeviceRGB /x <FF0000>] /BitsPerComponent 8",
         std::string("\x00\x01", 2), 0x000000, 0x000000},
        {"separation", "/ColorSpace [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 /C0 [1] /C1 [0] >>] "
                       "/BitsPerComponent 8",
         std::string("\x00\xFF", 2), 0xFFFFFF, 0x000000},
        {"devicen", "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 50 0 R] /BitsPerComponent 8",
         std::string("\xFF\x00\x00\xFF", 4), 0xFFFFFF, 0x000000},
        {"devicen results clamped per channel", "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 51 0 R] /BitsPerComponent 8",
         std::string("\xFF\x00\x00\xFF", 4), 0xFF0000, 0xFF0000},
        {"separation results clamped per channel", "/ColorSpace [/Separation /S /DeviceRGB 52 0 R] /BitsPerComponent 8",
         std::string("\xFF\x00", 2), 0xFF0000, 0xFF0000},
        {"pattern draws nothing", "/ColorSpace [/Pattern] /BitsPerComponent 8", std::string("\x00\x00", 2), 0xFFFFFF,
         0xFFFFFF},
        {"short data counts as zero", "/ColorSpace /DeviceGray /BitsPerComponent 8", "\x50", 0x505050, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded r = Run("/Width 2 /Height 1 " + c.dict, c.data, false);
        ASSERT_EQ(r.picture.Width, 2);
        EXPECT_EQ(r.picture.At(0, 0), c.first);
        EXPECT_EQ(r.picture.At(1, 0), c.second);
    }
}

TEST_F(ImageDecoderTest, LabImages)
{
    // L 100, a 0, b 0 under a D65 white point is white; L 0 is black.
    const Decoded r = Run("/Width 2 /Height 1 /ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] "
                          "/BitsPerComponent 8",
                          std::string("\xFF\x80\x80\x00\x80\x80", 6), false);
    ASSERT_EQ(r.picture.Width, 2);
    for (int shift : {0, 8, 16}) {
        EXPECT_GE(int((r.picture.At(0, 0) >> shift) & 0xFF), 250);
        EXPECT_LE(int((r.picture.At(1, 0) >> shift) & 0xFF), 5);
    }
    // Under a D50 white point the space's white is still the display's white.
    const Decoded d50 = Run("/Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>] "
                            "/BitsPerComponent 8",
                            "\xFF\x80\x80", false);
    EXPECT_EQ(d50.picture.At(0, 0), r.picture.At(0, 0));
}

TEST_F(ImageDecoderTest, ColourSpaceResolution)
{
    struct Case {
        const char* cs;
        const char* name;
    } cases[] = {
        {"[/ICCBased << /N 3 >>]", "DeviceRGB"},
        {"[/CalRGB << >>]", "DeviceRGB"},
        {"[/Pattern]", ""},
        {"/DeviceCMYK", "DeviceCMYK"},
        {"[/Indexed /DeviceRGB 1 <FF0000 0000FF>]", "Indexed"},
    };
    for (const Case& c : cases) {
        TPDFImageDecoder d;
        d.DecodeStream(Store.Stream(std::string("<< /Width 1 /Height 1 /ColorSpace ") + c.cs + " >>", ""));
        EXPECT_EQ(d.ColorSpaceName, c.name) << c.cs;
    }
    TPDFImageDecoder indexed;
    indexed.DecodeStream(Store.Stream("<< /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] >>", ""));
    EXPECT_EQ(indexed.HiVal, 1);
    EXPECT_EQ(indexed.Lookup.size(), 6u);
    EXPECT_EQ(indexed.BaseColorSpaceName, "DeviceRGB");

    // An Indexed space whose base refers back to it ends.
    Store.Define(30, Store.Parse("[/Indexed 30 0 R 1 <00>]"));
    TPDFImageDecoder cycle;
    cycle.DecodeStream(Store.Stream("<< /Width 1 /Height 1 /ColorSpace 30 0 R /BitsPerComponent 8 >>", "x"));
    EXPECT_TRUE(cycle.BaseColorSpaceName.empty());
}

TEST_F(ImageDecoderTest, FilterChains)
{
    const std::string pixels = Gradient(3, 2, 3);
    TPDFFlateParms p;
    // PNG "Up" predictor by hand: row 0 raw, row 1 as differences.
    std::string predicted;
    for (int r = 0; r < 2; ++r) {
        predicted += '\x02';
        for (int i = 0; i < 9; ++i) {
            const uint8_t up = r ? uint8_t(pixels[size_t(i)]) : 0;
            predicted += static_cast<char>(uint8_t(pixels[size_t(r * 9 + i)]) - up);
        }
    }
    std::string tiff2 = pixels;  // TIFF predictor 2 over 3 colours per pixel
    for (int r = 0; r < 2; ++r)
        for (int i = 8; i >= 3; --i)
            tiff2[size_t(r * 9 + i)] = static_cast<char>(uint8_t(pixels[size_t(r * 9 + i)]) - uint8_t(pixels[size_t(r * 9 + i - 3)]));
    std::string hex;
    for (unsigned char ch : pixels) {
        static const char* digits = "0123456789ABCDEF";
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    // ASCII85 of the deflated TIFF-predicted data.
    auto a85 = [](const std::string& in) {
        std::string out;
        for (size_t i = 0; i < in.size(); i += 4) {
            uint32_t v = 0;
            const size_t n = std::min<size_t>(4, in.size() - i);
            for (size_t k = 0; k < 4; ++k)
                v = v << 8 | (k < n ? uint8_t(in[i + k]) : 0);
            char g[5];
            for (int k = 4; k >= 0; --k) {
                g[k] = char('!' + v % 85);
                v /= 85;
            }
            out.append(g, n + 1);
        }
        return out + "~>";
    };
    const std::string rle = std::string("\x08", 1) + pixels.substr(0, 9) + std::string("\x00", 1) + pixels.substr(9, 1) +
                            std::string("\x07", 1) + pixels.substr(10) + std::string("\x80", 1);
    struct Case {
        const char* name;
        std::string filter;
        std::string data;
    } cases[] = {
        {"flate", "/Filter /FlateDecode", FlateCompress(pixels)},
        {"flate, empty parms", "/Filter /FlateDecode /DecodeParms << >>", FlateCompress(pixels)},
        {"flate, PNG predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 3 >>",
         FlateCompress(predicted)},
        {"A85 then flate with predictor 2",
         "/Filter [/ASCII85Decode /FlateDecode] /DecodeParms [null << /Predictor 2 /Colors 3 /Columns 3 >>]",
         a85(FlateCompress(tiff2))},
        {"hex", "/Filter /AHx", hex},
        {"unknown filter passes data", "/Filter /Crypt", pixels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded r = Run("/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 " + c.filter, c.data, false);
        ASSERT_EQ(r.picture.Width, 3);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const size_t i = size_t(y * 9 + x * 3);
                EXPECT_EQ(r.picture.At(x, y),
                          uint32_t(uint8_t(pixels[i])) << 16 | uint32_t(uint8_t(pixels[i + 1])) << 8 | uint8_t(pixels[i + 2]));
            }
    }
    // Run-length data, and its edge cases.
    EXPECT_EQ(TPDFImageDecoder::DecodeRunLength("\x02" "ABC\xFE" "D\x80"), "ABCDDD");
    EXPECT_EQ(TPDFImageDecoder::DecodeRunLength("\x05" "AB"), "AB");
    EXPECT_EQ(TPDFImageDecoder::DecodeRunLength(""), "");
    EXPECT_EQ(TPDFImageDecoder::DecodeRunLength("\xFE"), "");
    EXPECT_EQ(TPDFImageDecoder::DecodeRunLength(rle), pixels);
}

TEST_F(ImageDecoderTest, LZWDecoding)
{
    // Clear, 0x10, 0x20, end: the two samples under either early-change setting.
    const std::string codes = pdf_test::Nine({256, 0x10, 0x20, 257});
    for (const char* parms : {"", "/DecodeParms << /EarlyChange 0 >>", "/DecodeParms << /EarlyChange 1 >>"}) {
        const Decoded r = Run(std::string("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /LZWDecode ") +
                                  parms,
                              codes, false);
        ASSERT_EQ(r.picture.Width, 2) << parms;
        EXPECT_EQ(r.picture.At(0, 0), 0x101010u) << parms;
        EXPECT_EQ(r.picture.At(1, 0), 0x202020u) << parms;
    }
}

TEST_F(ImageDecoderTest, DCTStages)
{
    std::vector<uint8_t> px(16 * 16 * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = 200;
        px[i + 1] = 30;
        px[i + 2] = 60;
    }
    const std::string jpeg = imgtest::EncodeJPEG(16, 16, 3, px);
    const std::string dict = "/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
    // A line feed before the start-of-image marker is dropped from the stored data.
    EXPECT_EQ(Run(dict, "\n" + jpeg, true).bytes, jpeg);
    // [/DCTDecode /FlateDecode]: the inflated bytes are the JPEG.
    EXPECT_EQ(Run("/Width 16 /Height 16 /Filter [/DCTDecode /FlateDecode]", FlateCompress(jpeg), true).bytes, jpeg);
    const Decoded decoded = Run(dict, jpeg, false);
    ASSERT_EQ(decoded.picture.Width, 16);
    const uint32_t p = decoded.picture.At(8, 8);
    EXPECT_NEAR(int(p >> 16), 200, 6);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 30, 6);
    EXPECT_NEAR(int(p & 0xFF), 60, 6);
    // The same BMP bytes move out of the decoder, which keeps no picture afterwards.
    TPDFImageDecoder owner;
    const Decoded copied = Run(dict, jpeg, false, &owner);
    EXPECT_TRUE(owner.ReleaseBMPFile().View() == copied.bytes);
    EXPECT_TRUE(owner.Bitmap()->Empty());
    EXPECT_EQ(owner.GetCenterPixel(), 0u);

    // A CMYK JPEG without a Decode array and one with the inverted array both decode.
    std::vector<uint8_t> cmyk(16 * 16 * 4, 0);
    const std::string cmykJpeg = imgtest::EncodeJPEG(16, 16, 4, cmyk);
    for (const char* decode : {"", "/Decode [1 0 1 0 1 0 1 0]"}) {
        const Decoded c = Run(std::string("/Width 16 /Height 16 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter "
                                          "/DCTDecode ") + decode,
                              cmykJpeg, false);
        EXPECT_EQ(c.picture.Width, 16) << decode;
    }
}

// An RGB profile whose red primary is sRGB's green: a picture drawn through it turns green.
std::string SwappedPrimariesProfile()
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number len = 0;
    cmsSaveProfileToMem(p, nullptr, &len);
    std::string bytes(len, '\0');
    cmsSaveProfileToMem(p, bytes.data(), &len);
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
    return bytes;
}

// A profile's APP2 chunk found among a flood of other APP2 segments still sends the picture
// through colour management; the flood alone, and segments too short to carry the tag, leave
// the picture as the plain data give it.
TEST_F(ImageDecoderTest, DCTProfileAmongManyApp2Segments)
{
    std::vector<uint8_t> px(16 * 16 * 3, 0);
    for (size_t i = 0; i < px.size(); i += 3)
        px[i] = 255;
    const std::string jpeg = imgtest::EncodeJPEG(16, 16, 3, px);
    const auto app2 = [](const std::string& payload) {
        const size_t n = payload.size() + 2;
        return std::string{char(0xFF), char(0xE2), char(n >> 8), char(n & 0xFF)} + payload;
    };
    std::string flood;
    for (int i = 0; i < 50000; ++i)
        flood += app2("other");
    const auto withSegments = [&](const std::string& segments) { return jpeg.substr(0, 2) + segments + jpeg.substr(2); };
    const std::string dict = "/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";

    const Decoded plain = Run(dict, jpeg, false);
    ASSERT_EQ(plain.picture.Width, 16);
    EXPECT_EQ(Run(dict, withSegments(flood), false).bytes, plain.bytes);
    EXPECT_EQ(Run(dict, withSegments(app2("ICC_PROFILE") + app2(std::string("ICC_PROF")) + app2("")), false).bytes,
              plain.bytes);

    const std::string chunk = app2(std::string("ICC_PROFILE\0\x01\x01", 14) + SwappedPrimariesProfile());
    const Decoded managed = Run(dict, withSegments(flood + chunk), false);
    ASSERT_EQ(managed.picture.Width, 16);
    const uint32_t c = managed.picture.At(8, 8);
    EXPECT_GT(int((c >> 8) & 0xFF), 180) << std::hex << c;
    EXPECT_LT(int(c >> 16), 120) << std::hex << c;
}

// A red picture drawn through a PNG that embeds the bytes as its profile, as the decoder draws
// an image whose profile it carries: the colour (red in bits 0-7) the platform makes of it.
plat::TColor RedDrawnThroughProfile(const std::string& profile)
{
    plat::TBitmap bitmap(2, 2);
    bitmap.SetPixelFormat(plat::pf24bit);
    for (int y = 0; y < 2; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap.ScanLine(y));
        for (int x = 0; x < 2; ++x) {
            row[3 * x] = row[3 * x + 1] = 0;
            row[3 * x + 2] = 255;
        }
    }
    plat::TMemoryStream png;
    {
        TPNGWriter writer(bitmap);
        writer.SetICCProfile(profile);
        writer.WriteToStream(png);
    }
    const TPDFImageDecoder settingsOf;
    TPDFZembrot painter;
    painter.StartGdiPlus(&bitmap.Canvas(), settingsOf.GDIPlusSettings);
    painter.DrawImageStream(&png, 1, 0, 0, 2, 2, true);
    return bitmap.Canvas().Pixels(0, 0);
}

// An image of an ICCBased space is drawn through the space's profile. A profile the decoder does
// not carry is one the platform would not have drawn through either: such an image comes out as
// the same image without a profile.
TEST_F(ImageDecoderTest, ICCProfileCarriedOnlyWhereThePlatformDrawsThroughIt)
{
    const std::string profile = SwappedPrimariesProfile();
    const auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const auto at = [&](const std::string& p, size_t i) {
        return uint32_t(uint8_t(p[i])) << 24 | uint32_t(uint8_t(p[i + 1])) << 16 | uint32_t(uint8_t(p[i + 2])) << 8 |
               uint8_t(p[i + 3]);
    };
    const uint32_t size = uint32_t(profile.size()), tags = at(profile, 128);
    ASSERT_GT(tags, 0u);
    std::string outside = profile, truncated = profile, grey = profile, untyped = profile;
    outside.replace(132 + 12 * (tags - 1) + 4, 4, be(size + 100));
    truncated.replace(0, 4, be(size + 4));
    grey.replace(16, 4, "GRAY");
    for (uint32_t i = 0; i < tags; ++i)
        untyped.replace(at(profile, 132 + 12 * i + 4), 4, std::string(4, '\0'));

    const std::string dict = "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace ";
    const std::string red = std::string("\xFF\0\0", 3) + std::string("\xFF\0\0", 3) + std::string("\xFF\0\0", 3) +
                            std::string("\xFF\0\0", 3);
    const Decoded plain = Run(dict + "/DeviceRGB", red, false);
    ASSERT_EQ(plain.picture.At(0, 0), 0xFF0000u);

    Store.Define(30, Store.Stream("<< /N 3 >>", profile));
    const uint32_t managed = Run(dict + "[/ICCBased 30 0 R]", red, false).picture.At(0, 0);
    EXPECT_GT(int((managed >> 8) & 0xFF), 180) << std::hex << managed;
    EXPECT_LT(int(managed >> 16), 120) << std::hex << managed;
    EXPECT_NE(RedDrawnThroughProfile(profile), plat::TColor(0x0000FF));

    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"a tag past the declared size", outside},
        {"data ending before the declared size", truncated},
        {"grey", grey},
        {"no tag with a type", untyped},
    };
    for (const auto& c : refused) {
        Store.Define(31, Store.Stream("<< /N 3 >>", c.bytes));
        EXPECT_EQ(Run(dict + "[/ICCBased 31 0 R]", red, false).bytes, plain.bytes) << c.name;
        EXPECT_EQ(RedDrawnThroughProfile(c.bytes), plat::TColor(0x0000FF)) << c.name;
    }
}

TEST_F(ImageDecoderTest, CCITTParametersAndPalettes)
{
    const int w = 24, h = 4;
    std::vector<uint8_t> page(3 * h, 0);
    page[0] = 0xFF;  // row 0: first 8 pixels black
    page[5] = 0x01;  // row 1: pixel 23 black
    const std::string g4 = imgtest::EncodeFax(page, w, h, -1);
    const std::string g3 = imgtest::EncodeFax(page, w, h, 0);
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        int width;
        uint32_t black;  // colour of a fax black pixel (0, 0)
        uint32_t white;  // colour of pixel (9, 0)
    } cases[] = {
        {"G4 gray", "/ColorSpace /DeviceGray /DecodeParms << /K -1 /Columns 24 >>", g4, 24, 0x000000, 0xFFFFFF},
        {"G3 1D gray", "/ColorSpace /DeviceGray /DecodeParms << /K 0 /Columns 24 >>", g3, 24, 0x000000, 0xFFFFFF},
        {"BlackIs1 swaps", "/ColorSpace /DeviceGray /DecodeParms << /K -1 /Columns 24 /BlackIs1 true >>", g4, 24,
         0xFFFFFF, 0x000000},
        {"BlackIs1 and Decode [1 0]",
         "/ColorSpace /DeviceGray /Decode [1 0] /DecodeParms << /K -1 /Columns 24 /BlackIs1 true >>", g4, 24, 0x000000,
         0xFFFFFF},
        {"no colour space", "/DecodeParms << /K -1 /Columns 24 >>", g4, 24, 0xFFFFFF, 0x000000},
        {"indexed RGB", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 00FF00>] /DecodeParms << /K -1 /Columns 24 >>", g4,
         24, 0xFF0000, 0x00FF00},
        {"narrower Width cuts", "/ColorSpace /DeviceGray /DecodeParms << /K -1 /Columns 24 >>", g4, 10, 0x000000,
         0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded r = Run("/Width " + std::to_string(c.width) +
                                  " /Height 4 /BitsPerComponent 1 /Filter /CCITTFaxDecode " + c.dict,
                              c.data, false);
        ASSERT_EQ(r.kind, ikBMP);
        ASSERT_EQ(r.picture.Width, c.width);
        EXPECT_EQ(r.picture.At(0, 0), c.black);
        EXPECT_EQ(r.picture.At(9, 0), c.white);
    }
    // Without Columns, 1728 columns are decoded (and the data fails to fill them: TIFF, then
    // PNG as the platform reads it).
    TPDFImageDecoder d;
    Run("/Width 24 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 >>",
        g4, true, &d);
    EXPECT_EQ(d.OutputKind, ikTIFF);
    EXPECT_EQ(d.ParamList().GetValue("Columns"), "");
}

TEST_F(ImageDecoderTest, TIFFWrapperFlags)
{
    std::vector<uint8_t> page(3 * 4, 0);
    const std::string g4 = imgtest::EncodeFax(page, 24, 4, -1);
    // Photometric is tag 262: the third... read it from the TIFF bytes.
    auto photometric = [](const std::string& tiff) {
        const uint32_t ifd = uint8_t(tiff[4]) | uint8_t(tiff[5]) << 8 | uint8_t(tiff[6]) << 16 | uint32_t(uint8_t(tiff[7])) << 24;
        const int n = uint8_t(tiff[ifd]) | uint8_t(tiff[ifd + 1]) << 8;
        for (int i = 0; i < n; ++i) {
            const size_t e = ifd + 2 + size_t(i) * 12;
            if ((uint8_t(tiff[e]) | uint8_t(tiff[e + 1]) << 8) == 262)
                return int(uint8_t(tiff[e + 8]));
        }
        return -1;
    };
    const Decoded plain =
        Run("/Width 24 /Height 4 /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 24 >>", g4,
            true);
    const Decoded three =
        Run("/Width 24 /Height 4 /ImageMask true /Decode [1 0] /BitsPerComponent 1 /Filter /CCITTFaxDecode "
            "/DecodeParms << /K -1 /Columns 24 /BlackIs1 true >>",
            g4, true);
    ASSERT_EQ(plain.kind, ikTIFF);
    ASSERT_EQ(three.kind, ikTIFF);
    EXPECT_EQ(photometric(three.bytes), 1 - photometric(plain.bytes));
}

// Bits written most significant first from a text of '0' and '1'; a '|' pads with zero bits
// to the next byte boundary.
std::string BitsToBytes(const std::string& text)
{
    std::string out;
    int used = 0;
    uint8_t acc = 0;
    auto flush = [&] {
        out += static_cast<char>(acc);
        acc = 0;
        used = 0;
    };
    for (char ch : text) {
        if (ch == '|') {
            if (used)
                flush();
            continue;
        }
        if (ch != '0' && ch != '1')
            continue;
        acc = static_cast<uint8_t>(acc | ((ch == '1') << (7 - used)));
        if (++used == 8)
            flush();
    }
    if (used)
        flush();
    return out;
}

// Byte-aligned Group 4 data has no TIFF form: kept data would become a blank page, so it is
// decoded instead and the picture survives, in both finding modes.
TEST_F(ImageDecoderTest, ByteAlignedGroup4KeepsItsPicture)
{
    // 16 x 4, every row in horizontal mode (001, white run, black run) and padded to a byte:
    //   row 0: W4 B4 W8     row 1: B16     row 2: W16     row 3: W2 B2 W2 B2 W8
    const std::string g4 = BitsToBytes(
        "001 1011 011  001 10011 0000110111 |"   // H(4, 4) H(8, 0)
        "001 00110101 0000010111 |"              // H(0, 16)
        "001 101010 0000110111 |"                // H(16, 0)
        "001 0111 11  001 0111 11  001 10011 0000110111 |");  // H(2, 2) H(2, 2) H(8, 0)
    const char* rows[] = {"....XXXX........", "XXXXXXXXXXXXXXXX", "................", "..XX..XX........"};
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "decoded");
        const Decoded r = Run("/Width 16 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                              "/DecodeParms << /K -1 /Columns 16 /EncodedByteAlign true >>",
                              g4, keep);
        ASSERT_EQ(int(r.kind), int(ikBMP));
        EXPECT_EQ(imgtest::BMPBits(r.bytes), 1);
        ASSERT_EQ(r.picture.Width, 16);
        ASSERT_EQ(r.picture.Height, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(r.picture.At(x, y), rows[y][x] == 'X' ? 0x000000u : 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(ImageDecoderTest, MasksAndStencils)
{
    Store.Define(40, Store.Stream("<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "\x10\x20"));
    Store.Define(41, Store.Stream("<< /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 >>", "\x80"));
    const std::string rgb = "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    {
        TPDFImageDecoder d;
        Run(rgb + "/SMask 40 0 R /Mask 41 0 R", "abcdef", false, &d);
        EXPECT_EQ(d.MaskKind, imkSoft);
        ASSERT_NE(d.MaskBitmap(), nullptr);
        EXPECT_EQ(d.MaskBitmap()->Width(), 2);
    }
    {
        TPDFImageDecoder d;
        Run(rgb + "/Mask 41 0 R", "abcdef", false, &d);
        EXPECT_EQ(d.MaskKind, imkImage);
    }
    {
        TPDFImageDecoder d;
        Run("/Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 /SMask 40 0 R", "\x40", false, &d);
        EXPECT_EQ(d.MaskKind, imkStencil);
        EXPECT_EQ(d.MaskBitmap(), nullptr);
    }
    {
        // An ImageMask without BitsPerComponent 1 is an ordinary image.
        TPDFImageDecoder d;
        Run("/Width 2 /Height 1 /ImageMask true /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x10\x20", false, &d);
        EXPECT_EQ(d.MaskKind, imkNone);
    }
    for (const char* decode : {"", " /Decode [255 0]"}) {
        // Colour key on an indexed image keys index 2 only and keeps the image a BMP; it keys
        // the samples as stored, before any Decode array.
        SCOPED_TRACE(decode);
        TPDFImageDecoder d;
        const Decoded r = Run("/Width 3 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 2 <000000 FFFFFF "
                              "FF0000>] /Mask [2 2]" + std::string(decode),
                              std::string("\x00\x01\x02", 3), false, &d);
        EXPECT_EQ(r.kind, ikBMP);
        EXPECT_EQ(d.MaskKind, imkImage);
        ASSERT_NE(d.MaskBitmap(), nullptr);
        const auto* row = static_cast<const uint8_t*>(d.MaskBitmap()->ScanLine(0));
        EXPECT_EQ(row[0], 255);
        EXPECT_EQ(row[3], 255);
        EXPECT_EQ(row[6], 0);
    }
    {
        // A stencil: painted samples (0) come out white, the rest black, as a PNG.
        const Decoded r = Run("/Width 2 /Height 1 /ImageMask true /BitsPerComponent 1", "\x40", false);
        ASSERT_EQ(r.kind, ikPNG);
        ASSERT_EQ(r.picture.Width, 2);
        EXPECT_EQ(r.picture.At(0, 0), 0xFFFFFFu);
        EXPECT_EQ(r.picture.At(1, 0), 0x000000u);
    }
    {
        // One-bit gray with Decode [1 0] is inverted and stays a one-bit BMP.
        const Decoded r = Run("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", "\x40", false);
        ASSERT_EQ(r.kind, ikBMP);
        EXPECT_EQ(imgtest::BMPBits(r.bytes), 1);
        EXPECT_EQ(r.picture.At(0, 0), 0xFFFFFFu);
        EXPECT_EQ(r.picture.At(1, 0), 0x000000u);
    }
}

TEST_F(ImageDecoderTest, CenterPixelStaysInsideTheBitmap)
{
    std::string data(5 * 3 * 3, '\0');
    data[(1 * 5 + 2) * 3] = '\x11';  // pixel (2, 1): red 0x11
    {
        TPDFImageDecoder d;
        Run("/Width 5 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8", data, true, &d);
        EXPECT_EQ(d.GetCenterPixel(), 0x11u);
    }
    {
        // Written as PNG: no bitmap left.
        TPDFImageDecoder d;
        Run("/Width 5 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8", data, false, &d);
        EXPECT_EQ(d.GetCenterPixel(), 0u);
    }
    {
        // The bitmap is narrower than the dictionary says (an undecoded JBIG2 image: empty).
        TPDFImageDecoder d;
        Run("/Width 4000 /Height 4000 /BitsPerComponent 1 /Filter /JBIG2Decode", "x", true, &d);
        EXPECT_EQ(d.GetCenterPixel(), 0u);
    }
    {
        // Fax columns narrower than Width... and a Width far beyond the columns.
        std::vector<uint8_t> page(2 * 8, 0xFF);
        TPDFImageDecoder d;
        Run("/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << "
            "/K -1 /Columns 16 >>",
            imgtest::EncodeFax(page, 16, 8, -1), false, &d);
        EXPECT_EQ(d.GetCenterPixel(), 0u);  // black
        ASSERT_NE(d.Bitmap(), nullptr);
        d.Height = 100;  // as if the dictionary named more rows than were decoded
        EXPECT_EQ(d.GetCenterPixel(), 0u);
    }
    {
        TPDFImageDecoder d;
        Run("/Width 16 /Height 16 /ColorSpace /DeviceRGB /Filter /DCTDecode", "\xFF\xD8", true, &d);
        EXPECT_EQ(d.GetCenterPixel(), 0u);
    }
}

TEST_F(ImageDecoderTest, ImagesOverTheBufferLimitAreRefused)
{
    struct LimitGuard {
        LimitGuard() { SetImageBufferLimit(1 << 20); }
        ~LimitGuard() { SetImageBufferLimit(-1); }
    } guard;
    {
        TPDFImageDecoder d;
        const Decoded r = Run("/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "abc", false, &d);
        EXPECT_TRUE(d.AllocationFailed);
        EXPECT_EQ(r.kind, ikBMP);
        EXPECT_TRUE(r.bytes.empty());
    }
    {
        // Kept JPEG data needs no bitmap: it comes through whatever its size.
        const std::string jpeg = imgtest::EncodeJPEG(8, 8, 1, std::vector<uint8_t>(64, 128));
        TPDFImageDecoder d;
        const Decoded r = Run("/Width 2000000000 /Height 2000000000 /ColorSpace /DeviceGray /Filter /DCTDecode", jpeg, true, &d);
        EXPECT_EQ(r.kind, ikJPEG);
        EXPECT_EQ(r.bytes, jpeg);
        EXPECT_FALSE(d.AllocationFailed);
    }
    {
        // The bitmap fits, but a row of samples does not: 64 colorants of 20000 pixels make rows
        // of 1.28 MB. Refused before any row buffer is sized.
        std::string names;
        for (int i = 0; i < 64; ++i)
            names += "/C" + std::to_string(i) + " ";
        TPDFImageDecoder d;
        const Decoded r = Run("/Width 20000 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN [" + names +
                                  "] /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]",
                              "abc", false, &d);
        EXPECT_TRUE(d.AllocationFailed);
        EXPECT_EQ(r.kind, ikBMP);
    }
    for (const char* dict : {"/Width 100000 /Height 100000 /ColorSpace /DeviceGray /Filter /DCTDecode",
                             "/Width 100000 /Height 100000 /BitsPerComponent 1 /ColorSpace /DeviceGray",
                             "/Width 10 /Height 100000 /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 2000000000 >>",
                             "/Width 2147483647 /Height 2147483647 /ColorSpace /DeviceN /BitsPerComponent 16"}) {
        SCOPED_TRACE(dict);
        TPDFImageDecoder d;
        const Decoded r = Run(dict, "abc", false, &d);
        EXPECT_TRUE(d.AllocationFailed);
        EXPECT_TRUE(r.bytes.empty());
    }
}

// At the engine's own limit, the imaging engine's byte limit, a picture whose buffer would pass it
// is refused by every stage before anything is made (4810 x 65535 is 945 MB as 24-bit rows and a
// 14430-column fax page of as many rows as many bytes, while 16384 x 16384 RGB, 768 MiB, still
// fits), and a mask over it is dropped while the image it masks still decodes.
TEST_F(ImageDecoderTest, PicturesOverTheByteLimitAreRefusedBeforeAnythingIsMade)
{
    SetImageBufferLimit(-1);
    EXPECT_TRUE(TPDFImageDecoder::BitmapFits(16384, 16384, 24));
    EXPECT_FALSE(TPDFImageDecoder::BitmapFits(4810, 65535, 24));

    const std::string big = "/Width 4810 /Height 65535 /BitsPerComponent 8 ";
    jpxtest::Codestream j2k;
    j2k.width = 4810;
    j2k.height = 65535;
    j2k.tileWidth = j2k.tileHeight = 1024;
    j2k.subsampling = {{1, 1}, {1, 1}, {1, 1}};
    const std::string jpeg = imgtest::EncodeJPEG(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 128));
    const struct {
        const char* name;
        std::string dict;
        std::string data;
    } images[] = {
        {"gray", big + "/ColorSpace /DeviceGray", "abc"},
        {"rgb", big + "/ColorSpace /DeviceRGB", "abc"},
        {"cmyk", big + "/ColorSpace /DeviceCMYK", "abc"},
        {"16-bit rgb", "/Width 4810 /Height 65535 /BitsPerComponent 16 /ColorSpace /DeviceRGB", "abc"},
        {"indexed", big + "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]", "abc"},
        {"indexed, colour key", big + "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /Mask [0 0]", "abc"},
        {"one-bit gray", "/Width 65535 /Height 110000 /BitsPerComponent 1 /ColorSpace /DeviceGray", "abc"},
        {"dct", big + "/ColorSpace /DeviceRGB /Filter /DCTDecode", jpeg},
        {"jpx", "/Width 4810 /Height 65535 /Filter /JPXDecode", j2k.Bytes()},
        {"jpx, size in the data only", "/Width 16 /Height 16 /Filter /JPXDecode", j2k.Bytes()},
        {"ccitt", "/Width 14430 /Height 65535 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
                  "/DecodeParms << /K -1 /Columns 14430 >>",
         std::string(64, '\xFF')},
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.name);
        TPDFImageDecoder d;
        const Decoded r = Run(image.dict, image.data, false, &d);
        EXPECT_TRUE(r.bytes.empty());
        EXPECT_TRUE(!d.Bitmap() || d.Bitmap()->Empty());
        EXPECT_TRUE(!d.MaskBitmap() || d.MaskBitmap()->Empty());
    }

    // A mask over the limit: an 8-bit soft mask (drawn as 24-bit rows) and a stencil mask image of
    // 901 MB at one bit a pixel. The image itself is small and decodes.
    Store.Define(50, Store.Stream("<< " + big + "/ColorSpace /DeviceGray >>", "abc"));
    Store.Define(51, Store.Stream("<< /Width 65535 /Height 110000 /ImageMask true /BitsPerComponent 1 >>", "abc"));
    for (const char* mask : {"/SMask 50 0 R", "/Mask 51 0 R"}) {
        SCOPED_TRACE(mask);
        TPDFImageDecoder d;
        const Decoded r = Run(std::string("/Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 ") + mask,
                              Gradient(4, 3, 3), false, &d);
        EXPECT_FALSE(d.AllocationFailed);
        EXPECT_EQ(r.picture.Width, 4);
        EXPECT_TRUE(!d.MaskBitmap() || d.MaskBitmap()->Empty());
    }
}

TEST_F(ImageDecoderTest, SwapPNGPalette)
{
    auto chunk = [](const char* type, const std::string& data) {
        std::string c;
        for (int s = 24; s >= 0; s -= 8)
            c += char(data.size() >> s);
        c += type;
        c += data;
        const uint32_t crc = PNGCrc32(reinterpret_cast<const uint8_t*>(c.data()) + 4, data.size() + 4);
        for (int s = 24; s >= 0; s -= 8)
            c += char(crc >> s);
        return c;
    };
    const std::string sig(reinterpret_cast<const char*>(PNGSignature), 8);
    const std::string ihdr = chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\1\3\0\0\0", 13));
    auto make = [&](const std::string& plte) {
        plat::TMemoryStream s;
        s.WriteBytes(sig + ihdr + (plte.empty() ? "" : chunk("PLTE", plte)) + chunk("IEND", ""));
        return s.DataString();
    };
    auto swapped = [](const std::string& png) {
        plat::TMemoryStream s;
        s.WriteBytes(png);
        TPDFImageDecoder::SwapPNGPalette(s);
        return s.DataString();
    };
    const std::string two = make(std::string("\x00\x00\x00\xFF\xFF\xFF", 6));
    EXPECT_EQ(swapped(two), make(std::string("\xFF\xFF\xFF\x00\x00\x00", 6)));
    const std::string three = make(std::string("\x00\x00\x00\xFF\xFF\xFF\x01\x02\x03", 9));
    EXPECT_EQ(swapped(three), three);
    EXPECT_EQ(swapped(make("")), make(""));
}

}  // namespace

// Decoded pictures reuse the pixel memory of earlier ones without clearing it. A picture decoded
// right after a larger, different one must give exactly the bytes it gives alone: a JPEG (BMP
// output with padded rows), the same JPEG cut short (the rows it never reaches stay white) and a
// Flate image (PNG output).
TEST_F(ImageDecoderTest, PictureAfterALargerOneGivesTheBytesItGivesAlone)
{
    auto noise = [](int w, int h, unsigned seed) {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
        return px;
    };
    // 701 pixels: 2103 bytes a row, padded to 2104; over a megabyte of pixels in all.
    const int w = 701, h = 600, bigW = 900, bigH = 700;
    const std::string jpeg = imgtest::EncodeJPEG(w, h, 3, noise(w, h, 1), 80);
    const std::string bigJpeg = imgtest::EncodeJPEG(bigW, bigH, 3, noise(bigW, bigH, 7), 80);
    const std::vector<uint8_t> raw = noise(w, h, 3);
    const std::vector<uint8_t> bigRaw = noise(bigW, bigH, 9);
    auto dct = [](int width, int height) {
        return "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
    };
    auto flate = [](int width, int height) {
        return "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    };
    struct Case {
        const char* name;
        std::string dict, bytes, bigDict, bigBytes;
        TPDFImageKind kind;
    } cases[] = {
        {"jpeg", dct(w, h), jpeg, dct(bigW, bigH), bigJpeg, ikBMP},
        {"jpeg cut short", dct(w, h), jpeg.substr(0, jpeg.size() / 2), dct(bigW, bigH), bigJpeg, ikBMP},
        {"flate", flate(w, h), FlateCompress(std::string(raw.begin(), raw.end())), flate(bigW, bigH),
         FlateCompress(std::string(bigRaw.begin(), bigRaw.end())), ikPNG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::FlushPixelCache();
        const Decoded alone = Run(c.dict, c.bytes, false);
        ASSERT_EQ(alone.kind, c.kind);
        ASSERT_EQ(alone.picture.Width, w);
        plat::FlushPixelCache();
        Run(c.bigDict, c.bigBytes, false);
        const Decoded after = Run(c.dict, c.bytes, false);
        EXPECT_TRUE(after.bytes == alone.bytes);
    }
}

namespace {

// A picture that no byte of the data reaches is a failed image: no bitmap is made for its
// declared size and the caller gets empty BMP bytes. Stored JPEG data kept as it is stays so.
TEST_F(ImageDecoderTest, DataThatReachesNoPixelFailsWithoutAPicture)
{
    const std::string rgb = "/Width 4000 /Height 3000 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
    } cases[] = {
        {"dct header cut short", rgb + "/Filter /DCTDecode", "\xFF\xD8\xFF\xE0"},
        {"dct not a jpeg", rgb + "/Filter /DCTDecode", "abcd"},
        {"flate of nothing", rgb + "/Filter /FlateDecode", std::string("\x78\x9C\x03\x00", 4)},
        {"flate before dct, of nothing", rgb + "/Filter [/FlateDecode /DCTDecode]", std::string("\x78\x9C\x03\x00", 4)},
        {"lzw of nothing", rgb + "/Filter /LZWDecode", pdf_test::Nine({256, 257})},
        {"runlength of nothing", rgb + "/Filter /RunLengthDecode", "\x80\x00\x00\x00"},
        {"no data", rgb, ""},
        {"one-bit gray, no data", "/Width 4000 /Height 3000 /ColorSpace /DeviceGray /BitsPerComponent 1", ""},
        {"stencil mask, no data", "/Width 4000 /Height 3000 /ImageMask true /BitsPerComponent 1", ""},
    };
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", kept" : ", decoded"));
            TPDFImageDecoder d;
            const Decoded r = Run(c.dict, c.data, keep, &d);
            if (keep && c.dict.find("/DCTDecode") != std::string::npos) {
                EXPECT_EQ(r.kind, ikJPEG);  // the stored (decoded) bytes, as they are
                continue;
            }
            EXPECT_EQ(r.kind, ikBMP);
            EXPECT_TRUE(r.bytes.empty());
            EXPECT_TRUE(!d.Bitmap() || d.Bitmap()->Empty());
            EXPECT_FALSE(d.AllocationFailed);
        }
    }
}

// Filters whose data decodes far past what the image needs give the picture the exact data
// gives; the decode stops at the rows the image takes, and within a predictor row far longer
// than the picture at the bytes it takes.
TEST_F(ImageDecoderTest, StreamsThatDecodePastTheirUseGiveTheSamePicture)
{
    const int w = 6, h = 4;
    const std::string pixels = Gradient(w, h, 3);
    const std::string tail(size_t(2) << 20, '\0');
    const std::string dict = "/Width 6 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    const Decoded plain = Run(dict, pixels, false);
    ASSERT_EQ(plain.kind, ikPNG);

    std::string pngRows, tiffDiffs;  // type-0 PNG rows; TIFF predictor 2 differences
    // The same as one row of a predictor whose rows are far longer than the picture.
    std::string oneTiffRow;
    for (size_t i = 0; i < pixels.size(); ++i)
        oneTiffRow += static_cast<char>(i < 3 ? pixels[i] : pixels[i] - pixels[i - 3]);
    for (int y = 0; y < h; ++y) {
        pngRows += '\0';
        pngRows += pixels.substr(size_t(y) * w * 3, size_t(w) * 3);
        for (int i = 0; i < w * 3; ++i) {
            const size_t at = size_t(y) * w * 3 + size_t(i);
            tiffDiffs += static_cast<char>(i < 3 ? pixels[at] : pixels[at] - pixels[at - 3]);
        }
    }
    struct Case {
        const char* name;
        std::string filter;
        std::string data;
    } cases[] = {
        {"flate", "/Filter /FlateDecode", FlateCompress(pixels + tail)},
        {"flate, png rows", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 6 >>",
         FlateCompress(pngRows + tail)},
        {"lzw", "/Filter /LZWDecode", pdf_test::LzwEncode(pixels + tail.substr(0, 100000), true)},
        {"lzw, tiff predictor", "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 6 >>",
         pdf_test::LzwEncode(tiffDiffs + tail.substr(0, 100000), true)},
        {"ascii85 before flate", "/Filter [/ASCII85Decode /FlateDecode]",
         pdf_test::Ascii85Encode(FlateCompress(pixels + tail))},
        {"flate, one png row of 2^30 pixels",
         "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 1073741824 >>",
         FlateCompress('\0' + pixels + tail)},
        {"lzw, one tiff row of 2^30 pixels",
         "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 1073741824 >>",
         pdf_test::LzwEncode(oneTiffRow + tail.substr(0, 100000), true)},
        {"flate before runlength", "/Filter [/FlateDecode /RunLengthDecode]",
         FlateCompress(std::string(1, char(w * h * 3 - 1)) + pixels + std::string(50000, '\x81') )},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded r = Run(dict + c.filter, c.data, false);
        EXPECT_EQ(r.kind, ikPNG);
        EXPECT_TRUE(r.bytes == plain.bytes);
    }
}

// A codec's data behind decoding filters is read as far as such data can reach for the declared
// size: a JPEG with bytes after it comes out whole, kept or drawn.
TEST_F(ImageDecoderTest, CodecDataBehindFiltersIsKeptWhole)
{
    std::vector<uint8_t> pixels(16 * 8 * 3, 0x40);
    const std::string jpeg = imgtest::EncodeJPEG(16, 8, 3, pixels);
    const std::string stored = jpeg + std::string(100000, '\x55');
    const std::string dict = "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                             "/Filter [/FlateDecode /DCTDecode]";
    const Decoded kept = Run(dict, FlateCompress(stored), true);
    EXPECT_EQ(kept.kind, ikJPEG);
    EXPECT_TRUE(kept.bytes == stored);
    const Decoded drawn = Run(dict, FlateCompress(stored), false);
    EXPECT_EQ(drawn.kind, ikBMP);
    EXPECT_EQ(drawn.picture.Width, 16);
    EXPECT_EQ(drawn.picture.Height, 8);

    // Fax data kept whole, small and large (put together in one block): the same TIFF file as the
    // wrapper writes around the data.
    std::vector<uint8_t> page(2 * 8, 0);
    page[3] = 0xF0;
    const std::string fax = imgtest::EncodeFax(page, 16, 8, -1);
    for (const size_t tail : {size_t(1000), size_t(3) << 20}) {
        SCOPED_TRACE(tail);
        const std::string strip = fax + std::string(tail, '\0');
        const Decoded tiff = Run("/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                                 "/Filter [/FlateDecode /CCITTFaxDecode] /DecodeParms [null << /K -1 /Columns 16 >>]",
                                 FlateCompress(strip), true);
        TPDFTIFFMaker maker;
        maker.Width = 16;
        maker.Height = 8;
        maker.StripData = strip;
        plat::TMemoryStream expected;
        maker.WriteToStream(expected);
        EXPECT_EQ(tiff.kind, ikTIFF);
        EXPECT_TRUE(tiff.bytes == expected.DataString());
    }
}

// A codec reads the filters' output only as far as it decodes. Zeros that inflate far past
// anything a codec reads are made only up to where the codec gives up, kept or drawn, whatever
// the size declares, and they give nothing. A picture followed by such zeros is read up to its
// end when it is drawn; kept as it is stored, it comes out with all of them.
TEST_F(ImageDecoderTest, CodecsMakeOnlyWhatTheyRead)
{
    const size_t tail = size_t(16) << 20;
    const std::string zeros = FlateCompress(std::string(tail, '\0'));
    constexpr size_t kBound = size_t(1) << 20;
    const std::string codecs[][2] = {
        {"jpeg", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]"},
        {"jpeg 2000", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/FlateDecode /JPXDecode]"},
        {"jbig2", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/FlateDecode /JBIG2Decode]"},
        {"fax", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/FlateDecode /CCITTFaxDecode] "
                "/DecodeParms [null << /K -1 /Columns 1000 >>]"},
        {"fax, one-dimensional", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/FlateDecode /CCITTFaxDecode] "
                                 "/DecodeParms [null << /K 0 /Columns 1000 >>]"},
        {"fax, two-dimensional", "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter [/FlateDecode /CCITTFaxDecode] "
                                 "/DecodeParms [null << /K 4 /Columns 1000 >>]"},
    };
    for (const auto& codec : codecs) {
        for (const char* size : {"/Width 60000 /Height 60000 ", "/Width 1000 /Height 1000 "}) {
            for (const bool keep : {true, false}) {
                SCOPED_TRACE(codec[0] + ", " + size + (keep ? "kept" : "drawn"));
                TPDFImageDecoder d;
                d.KeepEncoded = keep;
                d.DecodeStream(Store.Stream(std::string("<< ") + size + codec[1] + " >>", zeros));
                EXPECT_LE(d.CodecInputMade(), kBound);
                // Zero bits are a blank Group 4 page to the fax decoder: drawn, that is a picture.
                if (keep || codec[0] != "fax") {
                    EXPECT_TRUE(d.GetImageData().empty());
                }
            }
        }
    }

    // Pictures followed by the zeros, declared at their own size and far larger.
    std::vector<uint8_t> pixels(64 * 64 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    const std::string jpeg = imgtest::EncodeJPEG(64, 64, 3, pixels);
    std::vector<std::vector<int>> gray(1, std::vector<int>(64 * 64));
    for (size_t i = 0; i < gray[0].size(); ++i)
        gray[0][i] = static_cast<int>(i % 251);
    const std::string j2k = jpxtest::J2K(64, 64, gray);
    const std::string cases[][3] = {
        {"jpeg", jpeg, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]"},
        {"jpeg 2000", j2k, "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/FlateDecode /JPXDecode]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const std::string stored = c[1] + std::string(tail, '\0');
        const Decoded alone = Run("/Width 64 /Height 64 " + c[2], FlateCompress(c[1]), false);
        TPDFImageDecoder d;
        const Decoded drawn = Run("/Width 64 /Height 64 " + c[2], FlateCompress(stored), false, &d);
        EXPECT_LE(d.CodecInputMade(), kBound);
        EXPECT_EQ(drawn.picture.Width, 64);
        EXPECT_TRUE(drawn.bytes == alone.bytes);
        if (c[0] == "jpeg") {
            const Decoded kept = Run("/Width 60000 /Height 60000 " + c[2], FlateCompress(stored), true);
            EXPECT_EQ(kept.kind, ikJPEG);
            EXPECT_TRUE(kept.bytes == stored);
        } else {
            TPDFImageDecoder large;
            const Decoded big = Run("/Width 60000 /Height 60000 " + c[2], FlateCompress(stored), false, &large);
            EXPECT_LE(large.CodecInputMade(), kBound);
            EXPECT_TRUE(big.bytes == alone.bytes);
        }
    }
}

}  // namespace
