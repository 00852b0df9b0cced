// The JPEG picture class over fixtures made here with libjpeg: grey, RGB, CMYK, YCCK (Adobe
// marker), progressive, truncated and broken data; palette output, inverted CMYK, the size
// limit, encoding an assigned bitmap and the persistence format.
#include "pdf/images/jpeg.h"

#include "pdf/core/limits.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using pdf::TPDFJPEGImage;

// Describes one test image: components is bytes per pixel in the supplied rows, in is their colour
// space, stored is the colour space libjpeg writes to the file (for example CMYK rows stored as
// YCCK), and progressive switches to a progressive scan script.
struct Fixture {
    int width, height, components;
    J_COLOR_SPACE in, stored;
    bool progressive = false;
};

// A JPEG file of the given pixels (components bytes per pixel, rows top first).
std::string EncodeJPEG(const Fixture& f, const std::vector<uint8_t>& pixels, int quality = 100)
{
    // The standard libjpeg error manager ends the process on a fatal error, so a bad Fixture stops
    // the run rather than throwing.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows the buffer itself, so buffer and size are final only after
    // jpeg_finish_compress; the buffer is then copied out and freed with std::free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(f.width);
    c.image_height = static_cast<JDIMENSION>(f.height);
    c.input_components = f.components;
    c.in_color_space = f.in;
    // jpeg_set_defaults reads in_color_space, so it must follow that assignment;
    // jpeg_set_colorspace then overrides the stored space the defaults picked.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, f.stored);
    // Quality 100 with force_baseline TRUE keeps the loss small enough for the tolerances of 3 and
    // 4 used by the checks.
    jpeg_set_quality(&c, quality, TRUE);
    if (f.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < f.height; ++y) {
        // Row y starts y * width * components bytes in; for a 32-pixel RGB row 2 that is 192. The
        // const_cast is there because libjpeg takes non-const rows.
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[static_cast<size_t>(y * f.width * f.components)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// Four flat quadrants: red, green, blue, white.
std::string RGBQuadrants(bool progressive = false)
{
    const int w = 32, h = 32;
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Quadrant index from the two halves: (x=4,y=4) gives 0 (red), (27,4) gives 1 (green),
            // (4,27) gives 2 (blue), (27,27) gives 3 (white).
            const int q = (y >= h / 2) * 2 + (x >= w / 2);
            const uint8_t colors[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            px.insert(px.end(), colors[q], colors[q] + 3);
        }
    // Stored as YCbCr, so the decoded colours are only close to the input.
    return EncodeJPEG({w, h, 3, JCS_RGB, JCS_YCbCr, progressive}, px);
}

// Flat CMYK samples as stored in the file.
std::string FlatCMYK(J_COLOR_SPACE stored, uint8_t c, uint8_t m, uint8_t y, uint8_t k)
{
    std::vector<uint8_t> px;
    // 16 x 16 pixels, each the same four samples, written exactly as given.
    for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {c, m, y, k});
    return EncodeJPEG({16, 16, 4, JCS_CMYK, stored}, px);
}

// Writing leaves the position at the end, so it is reset to 0 before the image reads.
void Load(TPDFJPEGImage& image, const std::string& bytes)
{
    plat::TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    image.LoadFromStream(s);
}

const uint8_t* Pixel(plat::TBitmap& b, int x, int y)
{
    // Stride 1 for an 8-bit palette bitmap, 3 for anything else, so this only suits pf8bit and
    // pf24bit bitmaps.
    const int bytes = b.PixelFormat() == plat::pf8bit ? 1 : 3;
    return static_cast<const uint8_t*>(b.ScanLine(y)) + x * bytes;
}

// Arguments are blue first because 24-bit scanlines hold B, G, R in that order.
void ExpectBGR(plat::TBitmap& b, int x, int y, int blue, int green, int red, int tolerance = 3)
{
    const uint8_t* p = Pixel(b, x, y);
    EXPECT_NEAR(p[0], blue, tolerance) << x << "," << y;
    EXPECT_NEAR(p[1], green, tolerance) << x << "," << y;
    EXPECT_NEAR(p[2], red, tolerance) << x << "," << y;
}

TEST(PDFJPEGImage, RGBDecodesToBlueGreenRedRows)
{
    for (bool progressive : {false, true}) {
        TPDFJPEGImage image;
        Load(image, RGBQuadrants(progressive));
        EXPECT_EQ(image.IsProgressive(), progressive);
        // The width comes from the header, and HeldBitmap is still null, so Bitmap() below is what
        // decodes.
        EXPECT_EQ(image.Width(), 32);  // from the header, before decoding
        EXPECT_EQ(image.HeldBitmap(), nullptr);
        plat::TBitmap* b = image.Bitmap();
        ASSERT_EQ(b->PixelFormat(), plat::pf24bit);
        ASSERT_EQ(b->Width(), 32);
        ASSERT_EQ(b->Height(), 32);
        // Each point sits 4 pixels inside its quadrant, away from the edges where chroma
        // subsampling blends neighbouring colours.
        ExpectBGR(*b, 4, 4, 0, 0, 255);
        ExpectBGR(*b, 27, 4, 0, 255, 0);
        ExpectBGR(*b, 4, 27, 255, 0, 0);
        ExpectBGR(*b, 27, 27, 255, 255, 255);
    }
}

TEST(PDFJPEGImage, GreyDecodesToAPaletteOfAtMost236Levels)
{
    std::vector<uint8_t> px;
    // A horizontal ramp: column x holds x * 4, so 0 at the left and 252 at column 63.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) px.push_back(static_cast<uint8_t>(x * 4));
    const std::string grey = EncodeJPEG({64, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE}, px);

    TPDFJPEGImage image;
    Load(image, grey);
    EXPECT_TRUE(image.Data()->Grayscale);
    plat::TBitmap* b = image.Bitmap();
    ASSERT_EQ(b->PixelFormat(), plat::pf8bit);
    const std::vector<plat::PALETTEENTRY> palette = b->PaletteEntries();
    ASSERT_LE(palette.size(), 236u);
    ASSERT_GE(palette.size(), 200u);
    for (const auto& e : palette) {
        EXPECT_EQ(e.peRed, e.peGreen);
        EXPECT_EQ(e.peRed, e.peBlue);
    }
    const auto level = [&](plat::TBitmap& bm, const std::vector<plat::PALETTEENTRY>& pal, int x) {
        // Reads the palette index at row 8, column x and turns it into its grey level.
        return static_cast<int>(pal[*Pixel(bm, x, 8)].peRed);
    };
    EXPECT_NEAR(level(*b, palette, 0), 0, 3);
    EXPECT_NEAR(level(*b, palette, 63), 252, 3);

    // Inverted samples complement the palette.
    TPDFJPEGImage inverted;
    Load(inverted, grey);
    // DecodeInverted decodes into the held bitmap; entry i of its palette must be 255 minus entry
    // i of the normal one.
    inverted.DecodeInverted();
    plat::TBitmap* ib = inverted.HeldBitmap();
    ASSERT_NE(ib, nullptr);
    const std::vector<plat::PALETTEENTRY> ip = ib->PaletteEntries();
    ASSERT_EQ(ip.size(), palette.size());
    for (size_t i = 0; i < ip.size(); ++i) EXPECT_EQ(ip[i].peRed, 255 - palette[i].peRed);
}

TEST(PDFJPEGImage, CMYKAndYCCKThroughTheColourManager)
{
    pdf::TPDFSimpleColorManager m;
    // The expected colour goes through the same simple manager, so the test does not fix the
    // conversion's numbers itself.
    const auto expected = [&](double c, double mg, double y, double k) {
        pdf::TPDFRGBValue rgb;
        m.CMYKToRGB({c, mg, y, k}, rgb);
        return m.RGBToColor(rgb);
    };
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        // Stored as Adobe writes them: 255 = no ink. Pure magenta.
        const std::string bytes = FlatCMYK(stored, 255, 0, 255, 255);
        TPDFJPEGImage plain;
        Load(plain, bytes);
        plat::TBitmap* b = plain.Bitmap();
        ASSERT_EQ(b->PixelFormat(), plat::pf24bit);
        uint32_t c = expected(0, 1, 0, 0);
        // The shifts take red from the low byte and blue from bits 16 to 23 of the colour value.
        ExpectBGR(*b, 8, 8, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);

        // With inverted samples 255 means full ink: C, Y and K instead.
        TPDFJPEGImage inverted;
        Load(inverted, bytes);
        inverted.DecodeInverted();
        // The same bytes read inverted: 255 becomes full ink for C, Y and K, and 0 becomes no
        // magenta.
        c = expected(1, 0, 1, 1);
        ExpectBGR(*inverted.HeldBitmap(), 8, 8, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
}

// Counts its conversions and answers grey.
class CountingManager : public pdf::TPDFSimpleColorManager {
public:
    // Answers mid grey for every conversion, which the test below expects as exactly 128 in each
    // channel.
    void CMYKToRGB(const pdf::TPDFCMYKValue&, pdf::TPDFRGBValue& rgb) override
    {
        ++Calls;
        rgb = {0.5, 0.5, 0.5};
    }
    int Calls = 0;
};

TEST(PDFJPEGImage, AnInstalledColourManagerIsUsedAndSurvivesTheImage)
{
    CountingManager manager;
    {
        TPDFJPEGImage image;
        // With nullptr the image reports owning its manager; with an installed one it does not, so
        // the caller keeps it alive.
        image.SetColorManager(nullptr);
        EXPECT_TRUE(image.OwnsColorManager());
        image.SetColorManager(&manager);
        EXPECT_FALSE(image.OwnsColorManager());
        Load(image, FlatCMYK(JCS_CMYK, 10, 20, 30, 40));
        ExpectBGR(*image.Bitmap(), 3, 3, 128, 128, 128, 0);
    }
    // Calls is read after the image is gone, which works only because the image did not destroy a
    // manager it does not own.
    EXPECT_GT(manager.Calls, 0);
}

TEST(PDFJPEGImage, DecodeInvertedDecodesOnce)
{
    TPDFJPEGImage image;
    Load(image, FlatCMYK(JCS_CMYK, 0, 0, 0, 0));
    image.DecodeInverted();
    plat::TBitmap* first = image.HeldBitmap();
    ASSERT_NE(first, nullptr);
    // A second call keeps the same bitmap pointer, so nothing is decoded again.
    image.DecodeInverted();
    EXPECT_EQ(image.HeldBitmap(), first);
    EXPECT_TRUE(image.InvertSamples());
}

TEST(PDFJPEGImage, DamagedDataEndsQuietly)
{
    const std::string good = RGBQuadrants();
    // Truncated: the library fills the missing part; the size stays and the top rows are right.
    {
        std::vector<uint8_t> px;
        uint32_t seed = 1;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Noise below row 16 makes the compressed data large, so cutting at two thirds
                    // lands in the noisy rows and leaves the flat red top rows whole.
                    seed = seed * 1103515245u + 12345u;
                    px.push_back(y < 16 ? (c == 0 ? 255 : 0) : static_cast<uint8_t>(seed >> 24));
                }
        const std::string noisy = EncodeJPEG({64, 64, 3, JCS_RGB, JCS_YCbCr}, px);
        TPDFJPEGImage image;
        Load(image, noisy.substr(0, noisy.size() * 2 / 3));
        plat::TBitmap* b = nullptr;
        ASSERT_NO_THROW(b = image.Bitmap());
        ASSERT_EQ(b->Width(), 64);
        EXPECT_EQ(b->Height(), 64);
        ExpectBGR(*b, 4, 1, 0, 0, 255);
    }
    // Not JPEG at all, a header cut short, a damaged frame header: an empty bitmap, no exception.
    std::string badFrame = good;
    const size_t sof = badFrame.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After FF C0 come the length (2 bytes), precision (1), height (2) and width (2), so offset 9
    // is the component count.
    badFrame[sof + 9] = 9;  // component count 9
    for (const std::string& bytes : {std::string("not a jpeg at all"), good.substr(0, 20), badFrame}) {
        TPDFJPEGImage image;
        ASSERT_NO_THROW(Load(image, bytes));
        // Loading any bytes makes the image non-empty; only the decode comes out empty, with width
        // 0.
        EXPECT_FALSE(image.Empty());
        plat::TBitmap* b = nullptr;
        ASSERT_NO_THROW(b = image.Bitmap());
        EXPECT_TRUE(b->Empty());
        EXPECT_EQ(image.Width(), 0);
    }
}

TEST(PDFJPEGImage, PicturesBeyondTheImageBufferLimitAreNotDecoded)
{
    TPDFJPEGImage image;
    Load(image, RGBQuadrants());
    // One byte below the 32 * 32 * 3 = 3072 bytes needed. The setting is put back before the
    // checks so the second image below decodes normally.
    pdf::SetImageBufferLimit(32 * 32 * 3 - 1);
    plat::TBitmap* b = image.Bitmap();
    pdf::SetImageBufferLimit(-1);
    EXPECT_TRUE(b->Empty());
    EXPECT_EQ(image.Width(), 0);  // the (empty) bitmap's width once decoded

    // The header's size is still known; a new decode under the normal limit works.
    TPDFJPEGImage again;
    Load(again, RGBQuadrants());
    EXPECT_EQ(again.Bitmap()->Width(), 32);
}

TEST(PDFJPEGImage, ZeroBytesAndAStreamShorterThanAnnounced)
{
    TPDFJPEGImage image;
    plat::TMemoryStream empty;
    // An empty stream still leaves a non-empty image, with size 0 x 0 and an empty bitmap.
    image.LoadFromStream(empty);
    EXPECT_FALSE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_TRUE(image.Bitmap()->Empty());

    TPDFJPEGImage fresh;
    EXPECT_TRUE(fresh.Empty());

    // A persisted count larger than what follows.
    plat::TMemoryStream s;
    // The persisted form is a 4-byte little-endian count and then the bytes; 100 claims far more
    // than the 3 that follow.
    const uint8_t count[4] = {100, 0, 0, 0};
    s.WriteBuffer(count, 4);
    s.WriteBuffer("abc", 3);
    s.SetPosition(0);
    EXPECT_THROW(image.ReadData(s), plat::EReadError);
    // A count near 2 GiB is refused by the same error, without a buffer of that size.
    const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    s.SetPosition(0);
    // Overwrites only the count at position 0; the three bytes after it stay.
    s.WriteBuffer(huge, 4);
    s.SetPosition(0);
    EXPECT_THROW(image.ReadData(s), plat::EReadError);
}

TEST(PDFJPEGImage, SaveAsBMPDecodesFirst)
{
    TPDFJPEGImage image;
    Load(image, RGBQuadrants());
    plat::TMemoryStream bmp;
    // The BMP holds a header as well as the 3072 pixel bytes, hence the size check.
    image.SaveAsBMP(bmp);
    EXPECT_NE(image.HeldBitmap(), nullptr);
    ASSERT_GT(bmp.Size(), 32 * 32 * 3);
    EXPECT_EQ(bmp.DataString().substr(0, 2), "BM");
    bmp.SetPosition(0);
    plat::TBitmap back;
    back.LoadFromStream(bmp);
    EXPECT_EQ(back.Width(), 32);
    EXPECT_EQ(back.Height(), 32);
}

TEST(PDFJPEGImage, AnAssignedBitmapIsEncodedWhenBytesAreAskedFor)
{
    plat::TBitmap source;
    source.SetPixelFormat(plat::pf24bit);
    source.SetSize(24, 16);
    for (int y = 0; y < 16; ++y) {
        uint8_t* p = static_cast<uint8_t*>(source.ScanLine(y));
        for (int x = 0; x < 24; ++x, p += 3) {
            // Blue is stored first, matching ExpectBGR's argument order below.
            p[0] = 200;  // blue
            p[1] = 40;
            p[2] = 10;
        }
    }
    TPDFJPEGImage image;
    image.Assign(&source);
    // After Assign only the bitmap is held; SaveToStream encodes it, and only then does the data
    // record the width 24.
    EXPECT_EQ(image.Data()->Bytes, nullptr);
    plat::TMemoryStream jpeg;
    image.SaveToStream(jpeg);
    const std::string bytes = jpeg.DataString();
    ASSERT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(image.Data()->Width, 24);

    TPDFJPEGImage back;
    Load(back, bytes);
    // A wider tolerance of 4 covers the lossy round trip of the assigned bitmap.
    ExpectBGR(*back.Bitmap(), 12, 8, 200, 40, 10, 4);

    // Persistence: count and bytes; images sharing data are equal.
    plat::TMemoryStream persisted;
    image.WriteData(persisted);
    // The persisted size is the 4-byte count plus the JPEG bytes.
    EXPECT_EQ(persisted.Size(), static_cast<int64_t>(bytes.size()) + 4);
    persisted.SetPosition(0);
    TPDFJPEGImage restored;
    restored.ReadData(persisted);
    EXPECT_TRUE(restored.Equals(&image));
    TPDFJPEGImage shared;
    shared.Assign(&restored);
    // Assigning from another JPEG image shares its data record rather than copying it; a plain
    // bitmap never compares equal.
    EXPECT_EQ(shared.Data(), restored.Data());
    EXPECT_TRUE(shared.Equals(&restored));
    EXPECT_FALSE(shared.Equals(&source));
}

}  // namespace
