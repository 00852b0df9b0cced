// Image loading and saving of the GDI+-shaped engine: each codec on a small fixture, colour
// management, multi-page TIFF, the palette rule of the PNG encoder and hostile input.
#include "gdiplus_test_util.h"

#include <cstdio>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

using namespace plat;
using namespace gptest;

namespace {

class GdiPlusCodecs : public GdiPlusTest {};

// A JPEG of 8 x 8 pixels written by libjpeg from four-channel samples in the given colour space.
std::string WriteFourChannelJpeg(J_COLOR_SPACE space, const uint8_t sample[4])
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, space);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(8 * 4);
    for (int x = 0; x < 8; ++x)
        std::memcpy(&row[size_t(x) * 4], sample, 4);
    while (c.next_scanline < 8) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    free(mem);
    return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t len)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), len);
}
void PngFlush(png_structp) {}

// A 2 x 1 RGB PNG of pure red, with an iCCP profile when one is given.
std::string WriteRedPng(const std::vector<uint8_t>& profile)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!profile.empty())
        png_set_iCCP(png, info, "test", 0, profile.data(), png_uint_32(profile.size()));
    png_write_info(png, info);
    uint8_t row[6] = {255, 0, 0, 255, 0, 0};
    png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGB profile whose red primary sits where sRGB has green, and green where red is.
std::vector<uint8_t> SwappedPrimariesProfile()
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number len = 0;
    cmsSaveProfileToMem(p, nullptr, &len);
    std::vector<uint8_t> bytes(len);
    cmsSaveProfileToMem(p, bytes.data(), &len);
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
    return bytes;
}

struct PngRead {
    int ColorType = -1, Depth = 0;
    std::vector<png_color> Palette;
    std::vector<std::vector<uint8_t>> Rows;  // unpacked samples
};

// Reads a PNG with libpng, unpacking sub-byte samples to one byte each.
PngRead ReadPng(const std::string& bytes)
{
    PngRead r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Src {
        const std::string* S;
        size_t Pos;
    } src{&bytes, 0};
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t len) {
        auto* s = static_cast<Src*>(png_get_io_ptr(p));
        if (len > s->S->size() - s->Pos)
            png_error(p, "short");
        std::memcpy(out, s->S->data() + s->Pos, len);
        s->Pos += len;
    });
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngRead{};
    }
    png_read_info(png, info);
    r.ColorType = png_get_color_type(png, info);
    r.Depth = png_get_bit_depth(png, info);
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &pal, &n))
        r.Palette.assign(pal, pal + n);
    if (r.Depth < 8)
        png_set_packing(png);
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    r.Rows.assign(h, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : r.Rows)
        png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return r;
}

GpImage* Indexed(int w, int h, PixelFormat f, const std::vector<ARGB>& palette, const std::vector<uint8_t>& indices)
{
    GpImage* img = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, 0, f, nullptr, &img), GpStatus::Ok);
    EXPECT_EQ(GdipSetImagePalette(img, palette.data(), int32_t(palette.size())), GpStatus::Ok);
    // Set the indices through a packed buffer.
    const int bpp = GetPixelFormatSize(f);
    const int stride = ((w * bpp + 31) / 32) * 4;
    std::vector<uint8_t> packed(size_t(stride) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t i = indices[size_t(y * w + x)];
            uint8_t* row = packed.data() + y * stride;
            if (bpp == 8)
                row[x] = i;
            else if (bpp == 4)
                row[x >> 1] |= (x & 1) ? i : uint8_t(i << 4);
            else if (i)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    GdipDisposeImage(img);
    EXPECT_EQ(GdipCreateBitmapFromScan0(w, h, stride, f, packed.data(), &img), GpStatus::Ok);
    EXPECT_EQ(GdipSetImagePalette(img, palette.data(), int32_t(palette.size())), GpStatus::Ok);
    return img;
}

}  // namespace

TEST_F(GdiPlusCodecs, ColourJpegIsTwentyFourBitRgb)
{
    GpImage* img = nullptr;
    ASSERT_EQ(Load(ReadFixture("rgb.jpg"), &img), GpStatus::Ok);
    uint32_t w = 0, h = 0;
    GdipGetImageWidth(img, &w);
    GdipGetImageHeight(img, &h);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 6u);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(img, &f);
    EXPECT_EQ(f, PixelFormat24bppRGB);
    EXPECT_TRUE(Near(Pixel(img, 0, 0), 0xFFFF0000, 12));
    EXPECT_TRUE(Near(Pixel(img, 7, 5), 0xFF0000FF, 12));
    GdipDisposeImage(img);
}

TEST_F(GdiPlusCodecs, GreyJpegIsIndexedWithGreyPalette)
{
    GpImage* img = nullptr;
    ASSERT_EQ(Load(ReadFixture("grey.jpg"), &img), GpStatus::Ok);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(img, &f);
    EXPECT_EQ(f, PixelFormat8bppIndexed);
    EXPECT_TRUE(Near(Pixel(img, 3, 3), 0xFF808080, 3));
    GdipDisposeImage(img);
}

TEST_F(GdiPlusCodecs, AdobeCmykAndYcckJpegsComeOutRgb)
{
    const uint8_t blueInverted[4] = {0, 0, 255, 255};  // C and M full, stored as 255 - ink
    struct Case {
        const char* Name;
        std::string Bytes;
        ARGB Expected;
    } cases[] = {
        {"ImageMagick CMYK red", ReadFixture("cmyk.jpg"), 0xFFFF0000},
        {"libjpeg YCCK blue", WriteFourChannelJpeg(JCS_YCCK, blueInverted), 0xFF0000FF},
        {"libjpeg CMYK blue", WriteFourChannelJpeg(JCS_CMYK, blueInverted), 0xFF0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GpImage* img = nullptr;
        ASSERT_EQ(Load(c.Bytes, &img), GpStatus::Ok);
        PixelFormat f = 0;
        GdipGetImagePixelFormat(img, &f);
        EXPECT_EQ(f, PixelFormat32bppCMYK);
        EXPECT_TRUE(Near(Pixel(img, 4, 4), c.Expected, 16)) << std::hex << Pixel(img, 4, 4);
        GdipDisposeImage(img);
    }
}

TEST_F(GdiPlusCodecs, PngIccProfileIsAppliedOnlyWithColourManagement)
{
    const std::string png = WriteRedPng(SwappedPrimariesProfile());
    GpImage* plain = nullptr;
    ASSERT_EQ(Load(png, &plain, false), GpStatus::Ok);
    EXPECT_EQ(Pixel(plain, 0, 0), 0xFFFF0000u);
    GdipDisposeImage(plain);

    GpImage* managed = nullptr;
    ASSERT_EQ(Load(png, &managed, true), GpStatus::Ok);
    const ARGB c = Pixel(managed, 0, 0);
    // The file's red is sRGB's green.
    EXPECT_GT(Channel(c, 8), 200) << std::hex << c;
    EXPECT_LT(Channel(c, 16), 120) << std::hex << c;
    GdipDisposeImage(managed);

    // A PNG without a profile is the same either way.
    GpImage* none = nullptr;
    ASSERT_EQ(Load(WriteRedPng({}), &none, true), GpStatus::Ok);
    EXPECT_EQ(Pixel(none, 1, 0), 0xFFFF0000u);
    GdipDisposeImage(none);
}

// A PNG of one grey pixel of level 128, carrying the given chunk (whole, with length and CRC)
// right after IHDR.
std::string GreyPngWithChunk(const std::string& chunk)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    uint8_t row[1] = {128};
    png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.insert(8 + 25, chunk);  // after the signature and IHDR
}

// The swapped-primaries profile made distinct by a byte of its header (the device model).
std::vector<uint8_t> SwappedPrimariesProfile(uint8_t variant)
{
    std::vector<uint8_t> profile = SwappedPrimariesProfile();
    profile[55] = variant;
    return profile;
}

// A profile is opened once for all the pictures that carry the same chunk, and each picture still
// comes out as it did when every one opened its own: the RGB profile a colour picture is drawn
// through does nothing to a grey picture carrying the very same chunk, whichever comes first,
// and the same picture decoded again, or on several threads at once, is the same picture.
TEST_F(GdiPlusCodecs, PngProfileMetAgainGivesTheSamePicture)
{
    for (uint8_t variant : {1, 2}) {
        const std::string colour = WriteRedPng(SwappedPrimariesProfile(variant));
        const size_t at = colour.find("iCCP") - 4;
        const size_t length = size_t(uint8_t(colour[at + 2])) << 8 | uint8_t(colour[at + 3]);
        const std::string grey = GreyPngWithChunk(colour.substr(at, length + 12));
        std::vector<std::string> order = {colour, grey};
        if (variant == 2)
            std::swap(order[0], order[1]);
        for (int round = 0; round < 2; ++round) {
            for (const std::string& png : order) {
                GpImage* img = nullptr;
                ASSERT_EQ(Load(png, &img, true), GpStatus::Ok);
                const ARGB c = Pixel(img, 0, 0);
                if (&png == &order[variant == 1 ? 0 : 1]) {
                    EXPECT_GT(Channel(c, 8), 200) << std::hex << c << " variant " << int(variant);
                    EXPECT_LT(Channel(c, 16), 120) << std::hex << c << " variant " << int(variant);
                } else {
                    EXPECT_EQ(c, 0xFF808080u) << std::hex << " variant " << int(variant);
                }
                GdipDisposeImage(img);
            }
        }
    }
    const std::string png = WriteRedPng(SwappedPrimariesProfile(3));
    std::vector<ARGB> got(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            GpImage* img = nullptr;
            if (Load(png, &img, true) == GpStatus::Ok) {
                got[i] = Pixel(img, 1, 0);
                GdipDisposeImage(img);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(Channel(got[0], 8), 200) << std::hex << got[0];
    for (const ARGB c : got)
        EXPECT_EQ(c, got[0]);
}

// A profile naming a colour space LittleCMS does not know (found by fuzzing: the value was held in
// the library's enumeration, which cannot hold it) is no profile to apply: the picture loads as
// it is stored.
TEST_F(GdiPlusCodecs, IccProfileOfAnUnknownColourSpaceIsNotApplied)
{
    std::vector<uint8_t> profile = SwappedPrimariesProfile();
    ASSERT_GT(profile.size(), 20u);
    const uint8_t unknown[4] = {0xF3, 0x47, 0x00, 0x20};
    std::copy(unknown, unknown + 4, profile.begin() + 16);  // the header's colour space
    const std::string jpeg = ReadFixture("rgb.jpg");
    const std::string payload = std::string("ICC_PROFILE\0", 12) + char(1) + char(1) +
                                std::string(profile.begin(), profile.end());
    const size_t n = payload.size() + 2;
    const std::string withProfile =
        jpeg.substr(0, 2) + std::string{char(0xFF), char(0xE2), char(n >> 8), char(n & 0xFF)} + payload + jpeg.substr(2);
    GpImage* img = nullptr;
    ASSERT_EQ(Load(withProfile, &img, true), GpStatus::Ok);
    EXPECT_TRUE(Near(Pixel(img, 0, 0), 0xFFFF0000, 12)) << std::hex << Pixel(img, 0, 0);
    GdipDisposeImage(img);
}

// A JPEG's profile comes in APP2 chunks that may arrive out of order and among many other APP2
// segments; every segment is read once, the chunks are joined by their sequence numbers.
TEST_F(GdiPlusCodecs, JpegIccChunksAmongManyApp2SegmentsAreJoined)
{
    const std::string jpeg = ReadFixture("rgb.jpg");
    const std::vector<uint8_t> profile = SwappedPrimariesProfile();
    const auto segment = [](uint8_t code, const std::string& payload) {
        const size_t n = payload.size() + 2;
        return std::string{char(0xFF), char(code), char(n >> 8), char(n & 0xFF)} + payload;
    };
    const size_t half = profile.size() / 2;
    const auto chunk = [&](int sequence, size_t from, size_t to) {
        return segment(0xE2, std::string("ICC_PROFILE\0", 12) + char(sequence) + char(2) +
                                 std::string(profile.begin() + ptrdiff_t(from), profile.begin() + ptrdiff_t(to)));
    };
    std::string others;
    for (int i = 0; i < 20000; ++i) others += segment(0xE2, "other") + segment(0xFE, "c");
    const std::string managedJpeg =
        jpeg.substr(0, 2) + chunk(2, half, profile.size()) + others + chunk(1, 0, half) + jpeg.substr(2);

    GpImage* plain = nullptr;
    ASSERT_EQ(Load(managedJpeg, &plain, false), GpStatus::Ok);
    EXPECT_TRUE(Near(Pixel(plain, 0, 0), 0xFFFF0000, 12));
    GdipDisposeImage(plain);
    GpImage* managed = nullptr;
    ASSERT_EQ(Load(managedJpeg, &managed, true), GpStatus::Ok);
    const ARGB c = Pixel(managed, 0, 0);
    // The file's red is sRGB's green.
    EXPECT_GT(Channel(c, 8), 180) << std::hex << c;
    EXPECT_LT(Channel(c, 16), 120) << std::hex << c;
    GdipDisposeImage(managed);
}

// Text chunks play no part in the picture: a file of many compressed texts, each inflating to
// 15 MiB, loads like the plain file without holding them.
TEST_F(GdiPlusCodecs, PngTextChunksAreSkipped)
{
    const std::string png = WriteRedPng({});
    const std::string text(size_t(15) << 20, 'x');
    uLongf n = compressBound(uLong(text.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
    z.resize(n);
    const std::string body = "zTXt" + std::string("k\0\0", 3) + z;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::string chunk = be32(uint32_t(body.size() - 4)) + body + be32(uint32_t(crc));
    std::string texts;
    for (int i = 0; i < 12; ++i) texts += chunk;
    const size_t idat = png.find("IDAT") - 4;
    const std::string withTexts = png.substr(0, idat) + texts + png.substr(idat);
    GpImage* img = nullptr;
    ASSERT_EQ(Load(withTexts, &img), GpStatus::Ok);
    EXPECT_EQ(Pixel(img, 1, 0), 0xFFFF0000u);
    GdipDisposeImage(img);
}

// A TIFF page whose strips could not code it from all the file holds is refused before its
// picture is allocated, strips without byte counts included; the same page at a small size reads.
TEST_F(GdiPlusCodecs, TiffPagesTheFileCannotFillAreRefused)
{
    const auto tiff = [](uint32_t side, uint16_t compression, uint16_t bits, uint16_t samples) {
        std::string s = std::string("II*\0", 4);
        const auto u16 = [&s](uint32_t v) { s += char(v & 0xFF), s += char(v >> 8); };
        const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
        u32(8);
        const uint32_t tags[][3] = {{256, 4, side}, {257, 4, side}, {258, 3, bits}, {259, 3, compression},
                                    {262, 3, samples == 3 ? 2u : 0u}, {273, 4, 8 + 2 + 7 * 12 + 4},
                                    {277, 3, samples}};
        u16(7);
        for (const auto& t : tags) u16(t[0]), u16(t[1]), u32(1), u32(t[2]);
        u32(0);
        return s + std::string(64, '\0');
    };
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Loads;
    };
    const Case cases[] = {
        {"16384 x 16384 RGB from 64 bytes", tiff(16384, 1, 8, 3), false},
        {"16384 x 16384 of deflate from 64 bytes", tiff(16384, 8, 8, 3), false},
        {"16384 x 16384 of fax from 64 bytes", tiff(16384, 4, 1, 1), false},
        {"4 x 4 RGB", tiff(4, 1, 8, 3), true},
    };
    for (const Case& c : cases) {
        GpImage* img = nullptr;
        const GpStatus status = Load(c.Bytes, &img);
        // Refused by size, as a page beyond the limits is, not failed after allocating it.
        EXPECT_EQ(status, c.Loads ? GpStatus::Ok : GpStatus::OutOfMemory) << c.Name;
        if (img) GdipDisposeImage(img);
    }
}

TEST_F(GdiPlusCodecs, MultiPageFaxTiffSelectsPages)
{
    GpImage* img = nullptr;
    ASSERT_EQ(Load(ReadFixture("fax_g4.tif"), &img), GpStatus::Ok);
    uint32_t pages = 0;
    ASSERT_EQ(GdipImageGetFrameCount(img, &FrameDimensionPage, &pages), GpStatus::Ok);
    EXPECT_EQ(pages, 2u);
    uint32_t frames = 0;
    EXPECT_EQ(GdipImageGetFrameCount(img, &FrameDimensionTime, &frames), GpStatus::InvalidParameter);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(img, &f);
    EXPECT_EQ(f, PixelFormat1bppIndexed);
    EXPECT_EQ(Pixel(img, 0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(img, 15, 7), 0xFFFFFFFFu);
    ASSERT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionPage, 1), GpStatus::Ok);
    EXPECT_EQ(Pixel(img, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(img, 15, 7), 0xFF000000u);
    EXPECT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionPage, 2), GpStatus::InvalidParameter);
    GdipDisposeImage(img);
}

TEST_F(GdiPlusCodecs, GifGivesFirstFrameAndFrameCount)
{
    GpImage* still = nullptr;
    ASSERT_EQ(Load(ReadFixture("still.gif"), &still), GpStatus::Ok);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(still, &f);
    EXPECT_EQ(f, PixelFormat8bppIndexed);
    EXPECT_EQ(Pixel(still, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(still, 3, 2), 0xFFFF0000u);
    GdipDisposeImage(still);

    GpImage* anim = nullptr;
    ASSERT_EQ(Load(ReadFixture("anim.gif"), &anim), GpStatus::Ok);
    uint32_t frames = 0;
    ASSERT_EQ(GdipImageGetFrameCount(anim, &FrameDimensionTime, &frames), GpStatus::Ok);
    EXPECT_EQ(frames, 2u);
    EXPECT_TRUE(Near(Pixel(anim, 2, 2), 0xFF008000, 1) || Near(Pixel(anim, 2, 2), 0xFF00FF00, 1));
    GdipDisposeImage(anim);
}

TEST_F(GdiPlusCodecs, PaletteBmpKeepsItsPaletteOrder)
{
    GpImage* img = nullptr;
    ASSERT_EQ(Load(ReadFixture("palette.bmp"), &img), GpStatus::Ok);
    int32_t n = 0;
    GdipGetImagePaletteSize(img, &n);
    ASSERT_EQ(n, 2);
    ARGB pal[2] = {};
    GdipGetImagePaletteEntries(img, pal, 2);
    EXPECT_EQ(pal[0], 0xFF00FF00u);
    EXPECT_EQ(pal[1], 0xFFFF00FFu);
    EXPECT_EQ(Pixel(img, 2, 1), 0xFFFF00FFu);
    EXPECT_EQ(Pixel(img, 0, 0), 0xFF00FF00u);
    GdipDisposeImage(img);
}

TEST_F(GdiPlusCodecs, EncoderListNamesBmpAndPng)
{
    uint32_t n = 0, size = 0;
    ASSERT_EQ(GdipGetImageEncodersSize(&n, &size), GpStatus::Ok);
    EXPECT_EQ(n, 2u);
    std::string buf(size, '\0');
    auto* list = reinterpret_cast<ImageCodecInfo*>(buf.data());
    ASSERT_EQ(GdipGetImageEncoders(n, size, list), GpStatus::Ok);
    EXPECT_EQ(std::u16string(list[0].MimeType), u"image/bmp");
    EXPECT_EQ(std::u16string(list[1].MimeType), u"image/png");
    EXPECT_FALSE(list[0].Clsid == list[1].Clsid);
    EXPECT_EQ(GdipGetImageEncoders(n, size - 1, list), GpStatus::GenericError);

    GpImage* img = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat24bppRGB, nullptr, &img), GpStatus::Ok);
    TStringStream s;
    TStreamAdapter a(&s);
    const GpGUID zero{};
    EXPECT_NE(GdipSaveImageToStream(img, &a, &zero, nullptr), GpStatus::Ok);
    EXPECT_EQ(s.Size(), 0);
    GdipDisposeImage(img);
}

// A 1- or 8-bit source becomes a palette PNG whose PLTE keeps the source's entries in order and
// whose samples are the source's indices; deeper images become RGB or RGBA.
TEST_F(GdiPlusCodecs, PngEncoderKeepsPaletteOrderAndIndices)
{
    struct Case {
        PixelFormat Format;
        int Depth;
        std::vector<ARGB> Palette;
    } cases[] = {
        {PixelFormat1bppIndexed, 1, {0xFFFFFFFF, 0xFF000000}},  // white first: a stencil
        {PixelFormat1bppIndexed, 1, {0xFF000000, 0xFFFFFFFF}},
        {PixelFormat8bppIndexed, 8, {0xFF102030, 0xFFFF0000, 0xFF00FF00}},
    };
    const int w = 5, h = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Depth);
        std::vector<uint8_t> idx(size_t(w * h));
        for (size_t i = 0; i < idx.size(); ++i)
            idx[i] = uint8_t(i % c.Palette.size());
        GpImage* img = Indexed(w, h, c.Format, c.Palette, idx);
        const PngRead r = ReadPng(Save(img, u"image/png"));
        EXPECT_EQ(r.ColorType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(r.Depth, c.Depth);
        ASSERT_EQ(r.Palette.size(), c.Palette.size());
        for (size_t i = 0; i < c.Palette.size(); ++i) {
            EXPECT_EQ(r.Palette[i].red, Channel(c.Palette[i], 16));
            EXPECT_EQ(r.Palette[i].green, Channel(c.Palette[i], 8));
            EXPECT_EQ(r.Palette[i].blue, Channel(c.Palette[i], 0));
        }
        ASSERT_EQ(r.Rows.size(), size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(r.Rows[size_t(y)][size_t(x)], idx[size_t(y * w + x)]);
        GdipDisposeImage(img);
    }

    struct Deep {
        PixelFormat Format;
        int ColorType;
    } deep[] = {{PixelFormat24bppRGB, PNG_COLOR_TYPE_RGB},
                {PixelFormat32bppRGB, PNG_COLOR_TYPE_RGB},
                {PixelFormat32bppARGB, PNG_COLOR_TYPE_RGB_ALPHA}};
    for (const Deep& d : deep) {
        GpImage* img = nullptr;
        ASSERT_EQ(GdipCreateBitmapFromScan0(3, 1, 0, d.Format, nullptr, &img), GpStatus::Ok);
        GdipBitmapSetPixel(img, 1, 0, 0x80FF4020);
        const PngRead r = ReadPng(Save(img, u"image/png"));
        EXPECT_EQ(r.ColorType, d.ColorType);
        ASSERT_EQ(r.Rows.size(), 1u);
        const int step = d.ColorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        EXPECT_EQ(r.Rows[0][size_t(step) + 0], 0xFF);
        EXPECT_EQ(r.Rows[0][size_t(step) + 1], 0x40);
        EXPECT_EQ(r.Rows[0][size_t(step) + 2], 0x20);
        GdipDisposeImage(img);
    }
}

// A resolution beyond what the files' 32-bit fields hold (a TIFF may state any float) is written
// as the largest they hold.
TEST_F(GdiPlusCodecs, HugeResolutionsAreHeldToTheEncodersFields)
{
    GpImage* img = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat24bppRGB, nullptr, &img), GpStatus::Ok);
    ASSERT_EQ(GdipBitmapSetResolution(static_cast<GpBitmap*>(img), 1e9f, 300.0f), GpStatus::Ok);
    const auto le32 = [](const std::string& s, size_t at) {
        return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
               uint32_t(uint8_t(s[at + 3])) << 24;
    };
    const std::string bmp = Save(img, u"image/bmp");
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(le32(bmp, 38), 0x7FFFFFFFu);
    EXPECT_EQ(le32(bmp, 42), 11811u);
    const std::string png = Save(img, u"image/png");
    const size_t phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    const auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(phys + 4), 0xFFFFFFFFu);
    EXPECT_EQ(be32(phys + 8), 11811u);
    GdipDisposeImage(img);
}

TEST_F(GdiPlusCodecs, BmpEncoderRoundTripsIndexedAndRgb)
{
    const std::vector<ARGB> pal = {0xFFFFFFFF, 0xFF000000};
    GpImage* img = Indexed(9, 3, PixelFormat1bppIndexed, pal, std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    const std::string bmp = Save(img, u"image/bmp");
    ASSERT_GE(bmp.size(), 62u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[28]), 1);                  // bits per pixel
    EXPECT_EQ(bmp.size(), 14u + 40 + 8 + 4 * 3);     // rows of 9 bits padded to 4 bytes
    GpImage* back = nullptr;
    ASSERT_EQ(Load(bmp, &back), GpStatus::Ok);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(Pixel(back, x, y), Pixel(img, x, y)) << x << "," << y;
    GdipDisposeImage(back);
    GdipDisposeImage(img);

    GpImage* rgb = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(3, 2, 0, PixelFormat24bppRGB, nullptr, &rgb), GpStatus::Ok);
    GdipBitmapSetPixel(rgb, 2, 1, 0xFF123456);
    GpImage* rgbBack = nullptr;
    ASSERT_EQ(Load(Save(rgb, u"image/bmp"), &rgbBack), GpStatus::Ok);
    EXPECT_EQ(Pixel(rgbBack, 2, 1), 0xFF123456u);
    EXPECT_EQ(Pixel(rgbBack, 0, 0), 0xFF000000u);
    GdipDisposeImage(rgbBack);
    GdipDisposeImage(rgb);

    // Alpha survives as a 32-bit BMP (an ARGB source once broke the writer).
    GpImage* argb = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(2, 1, 0, PixelFormat32bppARGB, nullptr, &argb), GpStatus::Ok);
    GdipBitmapSetPixel(argb, 1, 0, 0x80FF0000);
    const std::string bmp32 = Save(argb, u"image/bmp");
    ASSERT_GE(bmp32.size(), 30u);
    EXPECT_EQ(uint8_t(bmp32[28]), 32);
    EXPECT_EQ(bmp32.size(), 14u + 40 + 8);
    GdipDisposeImage(argb);
}

// ImageMagick reads what the encoders write.
TEST_F(GdiPlusCodecs, WrittenFilesReadByImageMagick)
{
    if (std::system("identify -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    GpImage* img = Indexed(4, 2, PixelFormat8bppIndexed, {0xFF000000, 0xFFFF0000, 0xFF00FF00},
                           {0, 1, 2, 0, 2, 1, 0, 1});
    const auto dir = std::filesystem::temp_directory_path();
    for (const auto& [mime, ext, expect] :
         {std::tuple{u"image/png", ".png", "PNG 4x2"}, std::tuple{u"image/bmp", ".bmp", "BMP3 4x2"}}) {
        const std::string path = (dir / ("gdiplus_identify" + std::string(ext))).string();
        {
            std::ofstream f(path, std::ios::binary);
            f << Save(img, mime);
        }
        const std::string cmd = "identify " + path + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[512] = {};
        const bool got = fgets(line, sizeof line, p) != nullptr;
        pclose(p);
        std::remove(path.c_str());
        ASSERT_TRUE(got);
        EXPECT_NE(std::string(line).find(expect), std::string::npos) << line;
    }
    GdipDisposeImage(img);
}

// ImageMagick's compare sees the same pixels in the PNG and the BMP written from one image.
TEST_F(GdiPlusCodecs, WrittenPngAndBmpHaveTheSamePixelsForImageMagick)
{
    if (std::system("compare -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's compare is not installed";
    GpImage* img = Indexed(5, 3, PixelFormat8bppIndexed, {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                           {0, 1, 2, 3, 0, 3, 2, 1, 0, 1, 2, 2, 3, 3, 0});
    const auto dir = std::filesystem::temp_directory_path();
    const std::string png = (dir / "gdiplus_compare.png").string();
    const std::string bmp = (dir / "gdiplus_compare.bmp").string();
    {
        std::ofstream f(png, std::ios::binary);
        f << Save(img, u"image/png");
    }
    {
        std::ofstream f(bmp, std::ios::binary);
        f << Save(img, u"image/bmp");
    }
    GdipDisposeImage(img);
    // -metric AE prints the number of differing pixels on standard error.
    const std::string cmd = "compare -metric AE " + png + " " + bmp + " null: 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512] = {};
    const bool got = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::remove(png.c_str());
    std::remove(bmp.c_str());
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(line).substr(0, 1), "0") << line;
    EXPECT_EQ(std::strtod(line, nullptr), 0.0) << line;
}

TEST_F(GdiPlusCodecs, HostileInputIsRefused)
{
    auto u32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    // A BMP header claiming 1,000,000 x 1,000,000 pixels and no data.
    std::string hugeBmp = "BM" + u32(0) + u32(0) + u32(54) + u32(40) + u32(1000000) + u32(1000000) +
                          std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0');
    // A BMP whose palette count and pixel offset point beyond the file.
    std::string badOffset = "BM" + u32(0) + u32(0) + u32(0x7FFFFFFF) + u32(40) + u32(2) + u32(2) +
                            std::string("\x01\x00\x08\x00", 4) + std::string(16, '\0') + u32(0xFFFFFFFF) + u32(0);
    // A 4 x 4 24-bit BMP whose last 20 bytes of pixels are missing (once decoded in part).
    std::string cutBmp = "BM" + u32(0) + u32(0) + u32(54) + u32(40) + u32(4) + u32(4) +
                         std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0') + std::string(28, '\x7F');
    const std::string jpeg = ReadFixture("rgb.jpg");
    const std::string tiff = ReadFixture("fax_g4.tif");
    struct Case {
        const char* Name;
        std::string Bytes;
        GpStatus Expected;  // Ok means: any failure
    } cases[] = {
        {"empty", "", GpStatus::UnknownImageFormat},
        {"unknown", "hello world", GpStatus::UnknownImageFormat},
        {"bmp header only", "BM", GpStatus::UnknownImageFormat},
        {"huge bmp", hugeBmp, GpStatus::OutOfMemory},
        {"bmp offset past end", badOffset, GpStatus::Ok},
        {"png signature only", "\x89PNG\r\n\x1a\n", GpStatus::Ok},
        {"jpeg start only", std::string("\xFF\xD8\xFF", 3), GpStatus::Ok},
        {"jpeg headers only", jpeg.substr(0, 160), GpStatus::Ok},
        {"gif header only", "GIF89a", GpStatus::Ok},
        {"tiff header only", std::string("II*\0", 4), GpStatus::Ok},
        {"tiff cut short", tiff.substr(0, 40), GpStatus::Ok},
        // A 4 x 3 screen with a frame descriptor of 58,368 x 36,486 pixels (found by fuzzing).
        {"gif frame far larger than its screen", std::string("\x47\x49\x46\x38\x39\x61\x04\x00\x03\x00\xf0\x00\x00\xff\x00\x00\x00\x00\xff\x21\xf9\x04\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x02\xe4\x86\x8e\x09\x05\x00\x3b", 40), GpStatus::OutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GpImage* img = reinterpret_cast<GpImage*>(1);
        const GpStatus st = Load(c.Bytes, &img);
        if (st == GpStatus::Ok) {
            // A lenient decoder may give the part it could read, but never garbage sizes.
            uint32_t w = 0;
            GdipGetImageWidth(img, &w);
            EXPECT_LT(w, 10000u);
            GdipDisposeImage(img);
            continue;
        }
        EXPECT_EQ(img, nullptr);
        if (c.Expected != GpStatus::Ok) {
            EXPECT_EQ(st, c.Expected);
        }
    }

    // Pixel data cut short is refused, not shown in part.
    GpImage* cut = nullptr;
    EXPECT_EQ(Load(cutBmp, &cut), GpStatus::InvalidParameter);
    EXPECT_EQ(cut, nullptr);

    // A JPEG and a PNG whose headers declare 8192 x 8192 pixels, with the data of a few: refused
    // before the pixels are allocated (even Huffman codes spend a bit on each 8 x 8 block, Deflate
    // makes at most 1032 bytes of one).
    auto be16 = [](uint32_t v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    std::string bigJpeg = jpeg;
    const size_t sof = bigJpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bigJpeg.replace(sof + 5, 4, be16(8192) + be16(8192));
    std::string bigPng = WriteRedPng({});
    bigPng.replace(16, 8, be16(0) + be16(8192) + be16(0) + be16(8192));  // IHDR width, height
    for (const std::string& big : {bigJpeg, bigPng}) {
        GpImage* img = nullptr;
        EXPECT_EQ(Load(big, &img), GpStatus::OutOfMemory);
        EXPECT_EQ(img, nullptr);
    }

    // Lowered limits refuse an image that is otherwise fine.
    int64_t side, pixels;
    GetGdiPlusImageLimits(side, pixels);
    SetGdiPlusImageLimits(side, 40);
    GpImage* img = nullptr;
    EXPECT_EQ(Load(jpeg, &img), GpStatus::OutOfMemory);
    SetGdiPlusImageLimits(side, pixels);
}

TEST(GdiPlusStartup, NothingLoadsBeforeStartup)
{
    GpImage* img = nullptr;
    EXPECT_EQ(Load(ReadFixture("rgb.jpg"), &img), GpStatus::GdiplusNotInitialized);
    EXPECT_EQ(img, nullptr);
}
