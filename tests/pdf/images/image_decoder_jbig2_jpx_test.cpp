// The image decoder's JBIG2 and JPEG 2000 stages: palettes, page size, stencils and globals of
// JBIG2 images; pixel formats, CMYK, Indexed and Separation colour of JPEG 2000 images.
#include "pdf/images/image_decoder.h"

#include "image_fixtures.h"
#include "pdf_objects_fixture.h"

#include "pdf/images/jbig2.h"
#include "pdf/images/jpeg2000_bitmap.h"
#include "tests/pdf/images/jpx_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pdf;
using imgtest::Picture;
using imgtest::ReadPicture;

struct Decoded {
    TPDFImageKind kind = ikNone;
    std::string bytes;
    Picture picture;
};

class JBIG2JPXStageTest : public ::testing::Test {
protected:
    Decoded Run(const std::string& dict, const std::string& bytes, bool keep = false)
    {
        TPDFImageDecoder d;
        d.KeepEncoded = keep;
        d.DecodeStream(Store.Stream("<< " + dict + " >>", bytes));
        Decoded r;
        if (d.OutputKind == ikPNG) {
            r.kind = ikPNG;
            r.bytes = d.GetImageData();
        } else {
            r.kind = ikBMP;
            r.bytes = d.GetBitmapAsBMP();
        }
        r.picture = ReadPicture(r.bytes);
        return r;
    }

    pdftest::ObjectStore Store;
};

// ---- JBIG2 fixtures: an embedded stream of a page and one MMR-coded generic region ----

std::string BE(uint32_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += char(v >> (8 * i));
    return s;
}

// A segment header (one-byte page association, no referred segments) and its data.
std::string Segment(uint32_t number, uint8_t type, uint8_t page, const std::string& data)
{
    return BE(number, 4) + char(type) + char(0) + char(page) + BE(uint32_t(data.size()), 4) + data;
}

// 24 x 4 page: row 0 has its first 8 pixels black, row 1 its last pixel.
const int kW = 24, kH = 4;
std::vector<uint8_t> PageBits()
{
    std::vector<uint8_t> page(3 * kH, 0);
    page[0] = 0xFF;
    page[5] = 0x01;
    return page;
}

std::string JBIG2Page()
{
    const std::string pageInfo = BE(kW, 4) + BE(kH, 4) + BE(0, 4) + BE(0, 4) + char(0) + BE(0, 2);
    const std::string mmr = imgtest::EncodeFax(PageBits(), kW, kH, -1);
    const std::string region = BE(kW, 4) + BE(kH, 4) + BE(0, 4) + BE(0, 4) + char(0) + char(1) + mmr;
    return Segment(0, 48, 1, pageInfo) + Segment(1, 38, 1, region) + Segment(2, 49, 1, "");
}

bool Black(int x, int y) { return (PageBits()[size_t(y) * 3 + size_t(x) / 8] >> (7 - x % 8)) & 1; }

TEST_F(JBIG2JPXStageTest, JBIG2PalettesFollowTheColourSpaceAndDecode)
{
    const std::string page = JBIG2Page();
    struct Case {
        const char* name;
        std::string dict;
        uint32_t one, zero;  // colours of JBIG2 pixel values 1 and 0
    } cases[] = {
        {"DeviceGray", "/ColorSpace /DeviceGray", 0x000000, 0xFFFFFF},
        {"DeviceGray, Decode [1 0]", "/ColorSpace /DeviceGray /Decode [1 0]", 0xFFFFFF, 0x000000},
        {"no colour space", "", 0xFFFFFF, 0x000000},
        {"Indexed RGB", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 00FF00>]", 0xFF0000, 0x00FF00},
        {"Indexed RGB, short lookup", "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000>]", 0xFF0000, 0x000000},
        {"another colour space", "/ColorSpace /DeviceRGB", 0x000000, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page's size counts, not the dictionary's.
        const Decoded r = Run("/Width 100 /Height 50 /BitsPerComponent 1 /Filter /JBIG2Decode " + c.dict, page);
        ASSERT_EQ(r.kind, ikBMP);
        EXPECT_EQ(imgtest::BMPBits(r.bytes), 8);
        ASSERT_EQ(r.picture.Width, kW);
        ASSERT_EQ(r.picture.Height, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(r.picture.At(x, y), Black(x, y) ? c.one : c.zero) << x << "," << y;
    }
}

TEST_F(JBIG2JPXStageTest, JBIG2StencilBecomesAPNGOfThePaintedArea)
{
    // Stencil samples of 0 are painted: they come out black, the JBIG2 black (1) pixels white.
    for (bool keep : {false, true}) {
        const Decoded r = Run("/Width 24 /Height 4 /BitsPerComponent 1 /ImageMask true /Filter /JBIG2Decode", JBIG2Page(), keep);
        ASSERT_EQ(r.kind, ikPNG);
        ASSERT_EQ(r.picture.Width, kW);
        EXPECT_EQ(r.picture.At(0, 0), 0xFFFFFFu);
        EXPECT_EQ(r.picture.At(9, 0), 0x000000u);
        EXPECT_EQ(r.picture.At(23, 1), 0xFFFFFFu);
    }
}

TEST_F(JBIG2JPXStageTest, JBIG2GlobalsAreDecodedBeforeThePage)
{
    // An extension segment (page 0) as globals changes nothing; damaged globals fail the image.
    const std::string extension = Segment(0, 62, 0, BE(0x80000000u, 4));
    Store.Define(7, Store.Stream("<< >>", extension));
    Store.Define(8, Store.Stream("<< >>", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"));
    const std::string dict = "/Width 24 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode ";
    EXPECT_EQ(Run(dict + "/DecodeParms << /JBIG2Globals 7 0 R >>", JBIG2Page()).picture.At(0, 0), 0x000000u);
    EXPECT_EQ(Run(dict + "/DecodeParms << /JBIG2Globals 8 0 R >>", JBIG2Page()).bytes, "");
    // A reference to something else than a stream means no globals.
    Store.Define(9, Store.Parse("42"));
    EXPECT_EQ(Run(dict + "/DecodeParms << /JBIG2Globals 9 0 R >>", JBIG2Page()).picture.Width, kW);
    // Data that do not decode: the empty bitmap's (empty) BMP.
    EXPECT_EQ(Run(dict, "garbage").bytes, "");
}

TEST_F(JBIG2JPXStageTest, JBIG2GlobalsAreDecodedOncePerDocument)
{
    // Globals that images share are decoded for the first of them: later ones get that result
    // even after the stream was changed (as a document's objects never are), good or damaged.
    const std::string extension = Segment(0, 62, 0, BE(0, 4));
    const std::string garbage = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
    TPDFStream* good = Store.Stream("<< >>", extension);
    TPDFStream* bad = Store.Stream("<< >>", garbage);
    good->SetIndirect(7, 0);
    bad->SetIndirect(8, 0);
    Store.Define(7, good);
    Store.Define(8, bad);
    const std::string dict = "/Width 24 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode ";
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Run(dict + "/DecodeParms << /JBIG2Globals 7 0 R >>", JBIG2Page()).picture.Width, kW);
        EXPECT_EQ(Run(dict + "/DecodeParms << /JBIG2Globals 8 0 R >>", JBIG2Page()).bytes, "");
        good->SetRawData(garbage);
        bad->SetRawData(extension);
    }
    // Made once, whichever thread asks first; each object has its own.
    std::atomic<int> made{0};
    auto make = [&made]() -> std::pair<std::shared_ptr<const void>, int64_t> {
        ++made;
        return {std::make_shared<const int>(5), 4};
    };
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const void>> got(8);
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = Store.Arena.SharedDecode("test", 20 + int32_t(i % 2), 0, make); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 2);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], got[i % 2]);
    EXPECT_NE(got[0], got[1]);
}

TEST_F(JBIG2JPXStageTest, JBIG2LargePageComesAtOneBitPerPixel)
{
    // A page of more than 2^26 pixels, coded in a few bytes, is delivered as a 1-bit BMP with the
    // same two colours, so that it is held at the size it was decoded at; smaller pages stay 8-bit.
    const int32_t side = 8193;
    const std::string pageInfo = BE(side, 4) + BE(side, 4) + BE(0, 4) + BE(0, 4) + char(4) + BE(0, 2);  // black
    TPDFImageDecoder d;
    d.DecodeStream(Store.Stream("<< /Width 8193 /Height 8193 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                                "/Filter /JBIG2Decode >>",
                                Segment(0, 48, 1, pageInfo)));
    const std::string bmp = d.GetBitmapAsBMP();
    const size_t rowBytes = (side + 31) / 32 * 4;
    ASSERT_EQ(bmp.size(), 14 + 40 + 8 + rowBytes * side);
    EXPECT_EQ(bmp[28], 1);  // bits per pixel
    EXPECT_EQ(bmp.substr(54, 8), std::string("\xFF\xFF\xFF\0\0\0\0\0", 8));  // 0 white, 1 black
    const std::string lastByte = bmp.substr(62 + (side - 1) / 8, 1);
    EXPECT_EQ(bmp.substr(62, 4), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(lastByte, "\x80");  // the page's last pixel, then padding
    EXPECT_EQ(Run("/Width 24 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", JBIG2Page())
                  .bytes[28],
              8);
}

TEST_F(JBIG2JPXStageTest, JBIG2PageDecodedInItsFileIsTheBMPsPixelArray)
{
    // Asked to, the decoder lays the page out as a one-bit BMP's pixels after room for the
    // headers: bottom row first, rows padded with zeros to 4 bytes. Its rows read as the packed
    // page's do; a page of no more pixels than asked for is kept packed.
    const std::string data = JBIG2Page();
    const TJBIG2ByteArray bytes(data.begin(), data.end());
    TZRLJBIG2Decoder decoder;
    decoder.SetFilePages(kW * kH - 1, 62);
    ASSERT_TRUE(decoder.Decode(bytes));
    const std::vector<uint8_t> page = PageBits();
    ASSERT_EQ(decoder.PageFile().Size(), 62u + 4u * kH);
    for (int y = 0; y < kH; ++y) {
        SCOPED_TRACE(y);
        const uint8_t* expected = page.data() + 3 * y;
        EXPECT_EQ(std::memcmp(decoder.PackedRow(y), expected, 3), 0);
        const uint8_t* inFile = decoder.PageFile().Data() + 62 + 4 * (kH - 1 - y);
        EXPECT_EQ(std::memcmp(inFile, expected, 3), 0);
        EXPECT_EQ(inFile[3], 0);
    }
    TZRLJBIG2Decoder packed;
    packed.SetFilePages(kW * kH, 62);
    ASSERT_TRUE(packed.Decode(bytes));
    EXPECT_TRUE(packed.PageFile().Empty());
    EXPECT_EQ(std::memcmp(packed.PackedRow(1), page.data() + 3, 3), 0);
}

TEST_F(JBIG2JPXStageTest, JBIG2LargePageRowsComeWholeWhicheverWayThePageIsHeld)
{
    // Black pages of more than 2^26 pixels: one of fixed height, decoded in the file that carries
    // it out (and inverted there by a mask decoder's Decode [1 0]), and one whose height grows
    // with its stripes, moved into its file bottom row first while its memory goes back. Every
    // row of the one-bit BMP holds the page's pixels and zero padding.
    const int32_t width = 8193;
    const size_t rowBytes = (width + 31) / 32 * 4;
    auto check = [&](const std::string& bmp, int32_t height, uint8_t on) {
        ASSERT_EQ(bmp.size(), 14 + 40 + 8 + rowBytes * height);
        EXPECT_EQ(bmp[28], 1);
        int32_t bad = 0;
        for (int32_t y = 0; y < height; ++y) {
            const char* row = bmp.data() + 62 + rowBytes * size_t(y);
            bool same = row[1024] == char(on & 0x80) && row[1025] == 0 && row[1026] == 0 && row[1027] == 0;
            for (size_t i = 0; i < 1024 && same; ++i) same = row[i] == char(on);
            bad += !same;
        }
        EXPECT_EQ(bad, 0);
    };
    const std::string fixed = BE(width, 4) + BE(width, 4) + BE(0, 4) + BE(0, 4) + char(4) + BE(0, 2);
    const std::string dict = "/Width 8193 /Height 8193 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode";
    for (bool mask : {false, true}) {
        SCOPED_TRACE(mask);
        TPDFImageDecoder d;
        d.IsMaskDecoder = mask;
        d.DecodeStream(Store.Stream("<< " + dict + (mask ? " /Decode [ 1 0 ]" : "") + " >>", Segment(0, 48, 1, fixed)));
        check(d.GetBitmapAsBMP(), width, mask ? 0x00 : 0xFF);
    }
    // 4100 rows, then stripes ending at rows 8199 and 8200.
    const std::string striped = BE(width, 4) + BE(0xFFFFFFFFu, 4) + BE(0, 4) + BE(0, 4) + char(4) + BE(0x8000 | 4100, 2);
    TPDFImageDecoder d;
    d.DecodeStream(Store.Stream("<< " + dict + " >>", Segment(0, 48, 1, striped) + Segment(1, 50, 1, BE(8199, 4)) +
                                                           Segment(2, 50, 1, BE(8200, 4)) + Segment(3, 49, 1, "")));
    check(d.GetBitmapAsBMP(), 8201, 0xFF);
}

// ---- JPEG 2000 fixtures ----

using jpxtest::J2K;

std::vector<int> Plane(int w, int h, int seed)
{
    std::vector<int> v(size_t(w * h));
    for (int i = 0; i < w * h; ++i) v[size_t(i)] = (i * 37 + seed * 71) % 256;
    return v;
}

TEST_F(JBIG2JPXStageTest, JPXKeepsThePixelFormatItDecodesTo)
{
    const int w = 6, h = 5;
    struct Case {
        int comps;
        int bits;
    } cases[] = {{1, 8}, {3, 24}, {4, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comps);
        std::vector<std::vector<int>> planes;
        for (int i = 0; i < c.comps; ++i) planes.push_back(Plane(w, h, i));
        for (bool keep : {false, true}) {
            const Decoded r = Run("/Width 6 /Height 5 /Filter /JPXDecode", J2K(w, h, planes), keep);
            ASSERT_EQ(r.kind, ikBMP);
            EXPECT_EQ(imgtest::BMPBits(r.bytes), c.bits);
            ASSERT_EQ(r.picture.Width, w);
            const int i = 2 * w + 3;
            // Without channel definitions components fill the bytes from the last down: in four
            // components the first is the fourth byte (alpha), the next three red, green, blue.
            const int first = c.comps == 4 ? 1 : 0;
            if (c.comps == 1)
                EXPECT_EQ(r.picture.At(3, 2), uint32_t(planes[0][i]) * 0x010101u);
            else
                EXPECT_EQ(r.picture.At(3, 2), uint32_t(planes[first][i] << 16 | planes[first + 1][i] << 8 | planes[first + 2][i]));
        }
    }
    // Data OpenJPEG cannot read: an empty BMP.
    EXPECT_EQ(Run("/Width 6 /Height 5 /Filter /JPXDecode", "\xFF\x4F\xFF\x51 truncated").bytes, "");
    EXPECT_EQ(Run("/Width 6 /Height 5 /Filter /JPXDecode", "").bytes, "");
    // A few dozen bytes declaring a grid of 63,852 tiles, which the data cannot carry: refused
    // before OpenJPEG sets the grid up.
    jpxtest::Codestream grid;
    grid.width = 20000;
    grid.height = 13000;
    grid.subsampling = {{1, 65}};
    EXPECT_EQ(Run("/Width 20000 /Height 13000 /Filter /JPXDecode", grid.Bytes()).bytes, "");
}

TEST_F(JBIG2JPXStageTest, JPXCMYKBecomesRGBThroughTheColourManager)
{
    const int w = 4, h = 3;
    std::vector<std::vector<int>> planes = {Plane(w, h, 0), Plane(w, h, 1), Plane(w, h, 2), Plane(w, h, 3)};
    const Decoded r = Run("/Width 4 /Height 3 /ColorSpace /DeviceCMYK /Filter /JPXDecode", J2K(w, h, planes));
    EXPECT_EQ(imgtest::BMPBits(r.bytes), 24);
    TPDFSimpleColorManager cm;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            TPDFRGBValue rgb;
            cm.CMYKToRGB(TPDFCMYKValue{planes[0][i] / 255.0, planes[1][i] / 255.0, planes[2][i] / 255.0, planes[3][i] / 255.0}, rgb);
            auto byte = [](double v) { return uint32_t(std::lrint(std::clamp(v, 0.0, 1.0) * 255)); };
            EXPECT_EQ(r.picture.At(x, y), byte(rgb.R) << 16 | byte(rgb.G) << 8 | byte(rgb.B)) << x << "," << y;
        }
}

TEST_F(JBIG2JPXStageTest, JPXIndexedAndSeparationColour)
{
    const int w = 4, h = 2;
    const std::vector<int> index = {0, 1, 2, 3, 200, 1, 0, 2};
    const std::string data = J2K(w, h, {index});
    // Indices above HiVal take HiVal's colour.
    Decoded r = Run("/Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>] "
                    "/Filter /JPXDecode",
                    data);
    EXPECT_EQ(imgtest::BMPBits(r.bytes), 24);
    const uint32_t rgb[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x0000FF, 0x0000FF, 0x00FF00, 0xFF0000, 0x0000FF};
    for (int i = 0; i < w * h; ++i) EXPECT_EQ(r.picture.At(i % w, i / w), rgb[i]) << i;
    // Grey base; a dictionary larger than the picture leaves the rest white.
    r = Run("/Width 5 /Height 2 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceGray 3 <10203040>] /Filter /JPXDecode", data);
    ASSERT_EQ(r.picture.Width, 5);
    EXPECT_EQ(r.picture.At(1, 0), 0x202020u);
    EXPECT_EQ(r.picture.At(0, 1), 0x404040u);
    EXPECT_EQ(r.picture.At(4, 1), 0xFFFFFFu);
    // Without BitsPerComponent 8 the indices stay grey levels.
    r = Run("/Width 4 /Height 2 /ColorSpace [/Indexed /DeviceGray 3 <10203040>] /Filter /JPXDecode", data);
    EXPECT_EQ(imgtest::BMPBits(r.bytes), 8);
    EXPECT_EQ(r.picture.At(0, 1), 200u * 0x010101u);

    // Separation: grey levels are tints through the tint transform (white to red).
    r = Run("/Width 4 /Height 2 /ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
            "/C1 [1 0 0] /N 1 >>] /Filter /JPXDecode",
            J2K(w, h, {{0, 255, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(imgtest::BMPBits(r.bytes), 24);
    EXPECT_EQ(r.picture.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(r.picture.At(1, 0), 0xFF0000u);
}

}  // namespace
