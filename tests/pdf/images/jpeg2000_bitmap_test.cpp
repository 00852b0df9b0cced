// TJpeg2000Bitmap: files made here by OpenJPEG's own encoder, round trips through the class,
// channel definitions, sample scaling, subsampling, sYCC, damaged data and the picture registry.
#include "pdf/images/jpeg2000_bitmap.h"

#include "pdf/core/limits.h"
#include "platform/picture.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "tests/pdf/images/jpx_fixtures.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace pdf;
using plat::TMemoryStream;

namespace {

using jpxtest::Component;
using jpxtest::Encode;

// Tests TJpeg2000Bitmap by building JPEG 2000 files with OpenJPEG through jpxtest::Encode and
// loading them through LoadFromStream. Some files are first edited with small big-endian box
// helpers that find, read and append boxes in the JP2 header. Each test then checks the pixel
// format, palette, alpha format and the raw scanline bytes, where colour pixels are laid out blue,
// green, red (then a fourth byte). Saving is checked by reloading what SaveToStream wrote. Damaged
// and oversized inputs must end in EJpeg2000Error or a normal load, and a final test covers the
// TPicture registry.
uint32_t BE32(const std::string& s, size_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
// Emits the low `bytes` bytes of v, most significant first; for example PutBE(4, 2) gives the two
// bytes 00 04.
std::string PutBE(uint32_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += char(v >> (8 * i));
    return s;
}

// Offset of the first top-level box of the type (npos when there is none).
size_t FindBox(const std::string& file, const char* type)
{
    // Boxes are walked by their 32-bit length field. A length below 8 ends the walk after the type
    // check, so a box with such a length is found only when it is the type asked for.
    for (size_t pos = 0; pos + 8 <= file.size();) {
        const uint32_t len = BE32(file, pos);
        if (file.compare(pos + 4, 4, type) == 0) return pos;
        if (len < 8) break;
        pos += len;
    }
    return std::string::npos;
}

// The channel definitions of a JP2 file as (channel, type, association) triples.
std::vector<std::array<int, 3>> ChannelDefinitions(const std::string& file)
{
    std::vector<std::array<int, 3>> out;
    const size_t h = FindBox(file, "jp2h");
    if (h == std::string::npos) return out;
    // Sub-boxes are searched only within the length that jp2h declares, and are walked the same
    // way as top-level boxes.
    const size_t end = h + BE32(file, h);
    for (size_t p = h + 8; p + 8 <= end;) {
        const uint32_t len = BE32(file, p);
        if (file.compare(p + 4, 4, "cdef") == 0) {
            // A cdef payload is a 16-bit count followed by that many 6-byte entries of three
            // 16-bit fields.
            const int n = (uint8_t(file[p + 8]) << 8) | uint8_t(file[p + 9]);
            for (int i = 0; i < n; ++i) {
                // Entry i starts after the 8-byte box header and the 2-byte count.
                const size_t e = p + 10 + 6 * i;
                auto u16 = [&](size_t at) { return (uint8_t(file[at]) << 8) | uint8_t(file[at + 1]); };
                out.push_back({u16(e), u16(e + 2), u16(e + 4)});
            }
        }
        if (len < 8) break;
        p += len;
    }
    return out;
}

// Adds a box with the payload to the end of the header box of a JP2 file.
std::string WithHeaderBox(std::string file, const char* type, const std::string& payload)
{
    // The box length counts its own 8-byte header as well as the payload.
    const std::string box = PutBE(uint32_t(8 + payload.size()), 4) + type + payload;
    const size_t h = FindBox(file, "jp2h");
    const uint32_t len = BE32(file, h);
    // The box is inserted at the old end of jp2h before that box's length is rewritten, since both
    // steps use the old length. Calls made one after another therefore append in order, as the
    // pclr-then-cmap test relies on.
    file.insert(h + len, box);
    file.replace(h, 4, PutBE(len + uint32_t(box.size()), 4));
    return file;
}

// Adds a channel-definition box (the file must not have one).
std::string WithChannelDefinitions(const std::string& file, const std::vector<std::array<int, 3>>& defs)
{
    // The count and every field are written as 16-bit values, matching what ChannelDefinitions
    // reads back.
    std::string payload = PutBE(uint32_t(defs.size()), 2);
    for (const auto& d : defs) payload += PutBE(d[0], 2) + PutBE(d[1], 2) + PutBE(d[2], 2);
    return WithHeaderBox(file, "cdef", payload);
}

// The CMYK flag is set before loading because it decides how four components are laid out.
std::unique_ptr<TJpeg2000Bitmap> Load(const std::string& bytes, bool cmyk = false)
{
    auto b = std::make_unique<TJpeg2000Bitmap>();
    b->SetUseCMYK(cmyk);
    plat::TStringStream s(bytes);
    b->LoadFromStream(s);
    return b;
}

std::string Save(TJpeg2000Bitmap& b)
{
    TMemoryStream ms;
    b.SaveToStream(ms);
    return ms.DataString();
}

const uint8_t* Row(plat::TBitmap& b, int y) { return static_cast<const uint8_t*>(b.ScanLine(y)); }

// Returns the EJpeg2000Error message, or an empty string when the load succeeds; any other
// exception type passes through to the test.
std::string LoadError(const std::string& bytes)
{
    try {
        Load(bytes);
    } catch (const EJpeg2000Error& e) {
        return e.what();
    }
    return "";
}

// ---- Format detection ----

TEST(Jpeg2000Bitmap, RefusesDataThatIsNeitherJP2NorJ2K)
{
    // These bytes begin with codestream markers but are only 7 long, one short of the 8 bytes
    // examined for detection.
    EXPECT_EQ(LoadError(std::string("\xFF\x4F\xFF\x51\x00\x00\x00", 7)), "Unknown JPEG 2000 file type");
    EXPECT_EQ(LoadError(""), "Unknown JPEG 2000 file type");
    // Built from a C string, this stops at the first NUL, so only the 6 bytes of "GIF89a" reach
    // the loader.
    EXPECT_EQ(LoadError("GIF89a\0\0"), "Unknown JPEG 2000 file type");
    // Recognised, but no image in it.
    EXPECT_EQ(LoadError(std::string("\xFF\x4F\xFF\x51\x00\x00\x00\x00", 8)), "JPEG 2000 image decoding failed");
    // A complete JP2 signature box and nothing else is detected as JP2 but holds no image.
    EXPECT_EQ(LoadError(std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12)),
              "JPEG 2000 image decoding failed");

    // The stream is stepped back over the 8 bytes looked at.
    plat::TStringStream s("not jpeg 2000 data");
    TJpeg2000Bitmap b;
    EXPECT_THROW(b.LoadFromStream(s), EJpeg2000Error);
    EXPECT_EQ(s.Position(), 0);
}

// ---- Files made by OpenJPEG ----

TEST(Jpeg2000Bitmap, LoadsGreyAtEveryPrecisionIntoAnEightBitGreyBitmap)
{
    // Each case gives a precision, a signedness, one sample and the 8-bit grey value it must
    // become. For example, 12-bit 4000 gives 4000 * 255 / 4095 = 249, and signed 8-bit samples are
    // offset so that -128 and 127 span 0 to 255.
    struct Case {
        OPJ_CODEC_FORMAT format;
        uint32_t prec;
        bool sgnd;
        int32_t sample;
        uint8_t expected;
    } cases[] = {
        {OPJ_CODEC_J2K, 8, false, 200, 200},
        {OPJ_CODEC_JP2, 8, false, 17, 17},
        {OPJ_CODEC_J2K, 12, false, 4000, 4000 * 255 / 4095},
        {OPJ_CODEC_J2K, 16, false, 0x1234, 0x1234 * 255 / 65535},
        {OPJ_CODEC_JP2, 16, false, 65535, 255},
        {OPJ_CODEC_J2K, 8, true, -128, 0},
        {OPJ_CODEC_J2K, 8, true, 127, 255},
        {OPJ_CODEC_J2K, 4, false, 9, 9 * 255 / 15},
        {OPJ_CODEC_J2K, 1, false, 1, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " prec " << c.prec << " signed " << c.sgnd);
        // Column 0 holds the sample under test, column 1 zero (its lowest value when signed).
        const int32_t low = c.sgnd ? -(1 << (c.prec - 1)) : 0;
        const std::string file = Encode(c.format, OPJ_CLRSPC_GRAY, 5, 3, {{c.prec, c.sgnd}},
                                        [&](int, int x, int) { return x == 0 ? c.sample : low; });
        auto b = Load(file);
        EXPECT_EQ(b->PixelFormat(), plat::pf8bit);
        EXPECT_EQ(b->Width(), 5);
        EXPECT_EQ(b->Height(), 3);
        // The grey palette has 256 entries with entry i equal to (i, i, i); entry 77 stands for
        // all of them.
        const auto pal = b->PaletteEntries();
        ASSERT_EQ(pal.size(), 256u);
        EXPECT_EQ(pal[77].peRed, 77);
        EXPECT_EQ(pal[77].peBlue, 77);
        EXPECT_EQ(Row(*b, 2)[0], c.expected);
        EXPECT_EQ(Row(*b, 2)[1], 0);
    }
}

// Distinct values per component and pixel.
int32_t Pattern(int comp, int x, int y) { return (comp * 70 + x * 13 + y * 29) % 256; }

TEST(Jpeg2000Bitmap, PlacesComponentsByTheirChannelDefinitions)
{
    // Three sRGB components without definitions: component 0 is red.
    auto rgb = Load(Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 6, 4, {{}, {}, {}}, Pattern));
    // Three components with no cdef box load as a 24-bit bitmap without alpha, with red in byte 2
    // and blue in byte 0.
    ASSERT_EQ(rgb->PixelFormat(), plat::pf24bit);
    EXPECT_EQ(rgb->AlphaFormat(), plat::afIgnored);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = Row(*rgb, y) + 3 * x;
            ASSERT_EQ(p[2], Pattern(0, x, y));
            ASSERT_EQ(p[1], Pattern(1, x, y));
            ASSERT_EQ(p[0], Pattern(2, x, y));
        }

    // Opacity marked by a channel definition: a 32-bit bitmap with alpha.
    const std::string rgba = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 6, 4, {{}, {}, {}, {8, false, 1, 1, 1}}, Pattern);
    ASSERT_EQ(ChannelDefinitions(rgba).size(), 4u);
    auto a = Load(rgba);
    ASSERT_EQ(a->PixelFormat(), plat::pf32bit);
    EXPECT_EQ(a->AlphaFormat(), plat::afDefined);
    const uint8_t* p = Row(*a, 3) + 4 * 5;
    EXPECT_EQ(p[2], Pattern(0, 5, 3));
    EXPECT_EQ(p[0], Pattern(2, 5, 3));
    EXPECT_EQ(p[3], Pattern(3, 5, 3));

    // Definitions in reverse order: channel 0 is blue, channel 2 red.
    const std::string plain = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 6, 4, {{}, {}, {}}, Pattern);
    // Each entry is (channel, type 0 for colour, association), where associations 1, 2 and 3 are
    // red, green and blue.
    auto rev = Load(WithChannelDefinitions(plain, {{0, 0, 3}, {1, 0, 2}, {2, 0, 1}}));
    p = Row(*rev, 1) + 3 * 2;
    EXPECT_EQ(p[2], Pattern(2, 2, 1));
    EXPECT_EQ(p[1], Pattern(1, 2, 1));
    EXPECT_EQ(p[0], Pattern(0, 2, 1));

    // Opacity first, then red, green, blue: alpha still lands in byte 3 and no colour byte is
    // overwritten.
    const std::string four = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 6, 4, {{}, {}, {}, {}}, Pattern);
    // Type 1 with association 0 marks channel 0 as opacity for the whole image.
    auto first = Load(WithChannelDefinitions(four, {{0, 1, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}}));
    ASSERT_EQ(first->PixelFormat(), plat::pf32bit);
    const std::vector<int> values = {Row(*first, 0)[0], Row(*first, 0)[1], Row(*first, 0)[2], Row(*first, 0)[3]};
    std::vector<int> sorted = values;
    // Sorting checks that each of the four components appears exactly once among the four bytes.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{Pattern(0, 0, 0), Pattern(1, 0, 0), Pattern(2, 0, 0), Pattern(3, 0, 0)}));
    EXPECT_EQ(values[3], Pattern(0, 0, 0));  // the opacity channel
    EXPECT_EQ(values[2], Pattern(1, 0, 0));  // red

    // A fourth component of unspecified type goes to the byte the colours leave free.
    auto stray = Load(WithChannelDefinitions(four, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 65535, 65535}}));
    EXPECT_EQ(Row(*stray, 0)[2], Pattern(0, 0, 0));
    EXPECT_EQ(Row(*stray, 0)[0], Pattern(2, 0, 0));
    EXPECT_EQ(Row(*stray, 0)[3], Pattern(3, 0, 0));
}

TEST(Jpeg2000Bitmap, FourComponentsWithUseCMYKStayPlainData)
{
    const std::string cmyk = Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_CMYK, 4, 2, {{}, {}, {}, {}}, Pattern);
    auto b = Load(cmyk, true);
    ASSERT_EQ(b->PixelFormat(), plat::pf32bit);
    EXPECT_EQ(b->AlphaFormat(), plat::afIgnored);
    // With UseCMYK the components are stored in reverse: component 0 goes to byte 3 and component
    // 3 to byte 0.
    const uint8_t* p = Row(*b, 1) + 4 * 3;
    EXPECT_EQ(p[3], Pattern(0, 3, 1));
    EXPECT_EQ(p[2], Pattern(1, 3, 1));
    EXPECT_EQ(p[1], Pattern(2, 3, 1));
    EXPECT_EQ(p[0], Pattern(3, 3, 1));
    // Without the flag the fourth byte is alpha.
    EXPECT_EQ(Load(cmyk)->AlphaFormat(), plat::afDefined);
}

TEST(Jpeg2000Bitmap, GreyWithOpacityLoadsAsItsGreyComponent)
{
    const std::string file =
        Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, 3, 3, {{}, {8, false, 1, 1, 1}}, [](int c, int x, int) { return c ? 9 : 100 + x; });
    auto b = Load(file);
    EXPECT_EQ(b->PixelFormat(), plat::pf8bit);
    EXPECT_EQ(Row(*b, 1)[0], 100);
    EXPECT_EQ(Row(*b, 1)[2], 102);
}

TEST(Jpeg2000Bitmap, SubsampledSYCCIsReplicatedAndConvertedToRGB)
{
    // 5 x 3 luminance, chroma at half resolution both ways (3 x 2 samples).
    auto sample = [](int c, int x, int y) { return c == 0 ? 60 + 10 * x + 40 * y : c == 1 ? 100 + 20 * x : 140 + 30 * y; };
    const std::string file = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SYCC, 5, 3, {{}, {8, false, 2, 2}, {8, false, 2, 2}}, sample);
    auto b = Load(file);
    ASSERT_EQ(b->PixelFormat(), plat::pf24bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Each pixel uses the chroma sample at x / 2, y / 2. At (0, 0), Y = 60, cb = -28 and
            // cr = 12, so the expected bytes are R 77, G 61 and B 10.
            const double Y = sample(0, x, y), cb = sample(1, x / 2, y / 2) - 128.0, cr = sample(2, x / 2, y / 2) - 128.0;
            auto expect = [](double v) { return static_cast<int>(std::clamp<long>(std::lrint(v), 0, 255)); };
            const uint8_t* p = Row(*b, y) + 3 * x;
            ASSERT_EQ(p[2], expect(Y + 1.402 * cr)) << x << "," << y;
            ASSERT_EQ(p[1], expect(Y - 0.34414 * cb - 0.71414 * cr)) << x << "," << y;
            ASSERT_EQ(p[0], expect(Y + 1.772 * cb)) << x << "," << y;
        }
}

TEST(Jpeg2000Bitmap, PaletteEntriesWiderThanDeclaredKeepTheirValues)
{
    // Two-bit indices through a palette whose columns claim 4 bits but hold full bytes.
    const std::string indices = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 4, 1, {{2}}, [](int, int x, int) { return x; });
    // pclr payload: 4 entries as 16 bits, 3 columns, then one depth byte per column holding bits
    // minus one (3, meaning 4 bits). Entry e, column c then stores 0x10 * (3e + c + 1).
    std::string pclr = PutBE(4, 2) + char(3) + char(3) + char(3) + char(3);
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 3; ++c) pclr += char(0x10 * (3 * e + c + 1));
    std::string cmap;
    // Each cmap entry maps component 0 through the palette (type 1) to column c.
    for (int c = 0; c < 3; ++c) cmap += PutBE(0, 2) + char(1) + char(c);
    auto b = Load(WithHeaderBox(WithHeaderBox(indices, "pclr", pclr), "cmap", cmap));
    ASSERT_EQ(b->PixelFormat(), plat::pf24bit);
    // Index 2 selects palette bytes 0x10 * 7, 0x10 * 8 and 0x10 * 9, which the 4-bit depth must
    // not cut down.
    const uint8_t* p = Row(*b, 0) + 3 * 2;  // index 2
    EXPECT_EQ(p[2], 0x70);
    EXPECT_EQ(p[1], 0x80);
    EXPECT_EQ(p[0], 0x90);
}

TEST(Jpeg2000Bitmap, SixteenBitColourScalesToEightBits)
{
    const std::string file = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 4, 4, {{16}, {16}, {16}},
                                    [](int c, int x, int y) { return c * 20000 + x * 1000 + y * 7; });
    auto b = Load(file);
    // At x = 2, y = 3 the red sample is 2021, and the expected 2021 * 255 / 65535 truncates to 7;
    // green gives 85 and blue 163.
    const uint8_t* p = Row(*b, 3) + 3 * 2;
    EXPECT_EQ(p[2], (2 * 1000 + 21) * 255 / 65535);
    EXPECT_EQ(p[1], (20000 + 2 * 1000 + 21) * 255 / 65535);
    EXPECT_EQ(p[0], (40000 + 2 * 1000 + 21) * 255 / 65535);
}

// ---- Saving ----

TEST(Jpeg2000Bitmap, LosslessRoundTripsKeepEveryByte)
{
    for (plat::TPixelFormat pf : {plat::pf24bit, plat::pf32bit}) {
        SCOPED_TRACE(pf);
        const int bpp = pf == plat::pf24bit ? 3 : 4;
        TJpeg2000Bitmap src;
        src.SetPixelFormat(pf);
        src.SetSize(37, 21);
        for (int y = 0; y < 21; ++y) {
            uint8_t* r = static_cast<uint8_t*>(src.ScanLine(y));
            // Bytes cover every channel, including the fourth in 32-bit, and wrap through the
            // uint8_t cast.
            for (int x = 0; x < 37 * bpp; ++x) r[x] = static_cast<uint8_t>(x * 7 + y * 31);
        }
        src.SetLossless(true);
        const std::string file = Save(src);
        // The output must begin as a JP2 file, with its signature box, rather than a bare
        // codestream.
        ASSERT_EQ(file.compare(0, 8, std::string("\x00\x00\x00\x0C\x6A\x50\x20\x20", 8)), 0);
        // Red, green, blue (and opacity) are defined.
        std::vector<std::array<int, 3>> defs = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}};
        // The 32-bit format adds an opacity channel (type 1) for the whole image (association 0).
        if (bpp == 4) defs.push_back({3, 1, 0});
        EXPECT_EQ(ChannelDefinitions(file), defs);

        auto back = Load(file);
        ASSERT_EQ(back->PixelFormat(), pf);
        ASSERT_EQ(back->Width(), 37);
        ASSERT_EQ(back->Height(), 21);
        for (int y = 0; y < 21; ++y)
            ASSERT_EQ(std::memcmp(Row(*back, y), Row(src, y), 37 * bpp), 0) << y;
        EXPECT_EQ(back->AlphaFormat(), bpp == 4 ? plat::afDefined : plat::afIgnored);
    }
}

TEST(Jpeg2000Bitmap, LossySavingIsCloseAndSmaller)
{
    TJpeg2000Bitmap src;
    src.SetPixelFormat(plat::pf24bit);
    src.SetSize(100, 100);
    for (int y = 0; y < 100; ++y) {
        uint8_t* r = static_cast<uint8_t*>(src.ScanLine(y));
        for (int x = 0; x < 100; ++x) {
            r[3 * x] = static_cast<uint8_t>(x * 2);
            r[3 * x + 1] = static_cast<uint8_t>(y * 2);
            r[3 * x + 2] = static_cast<uint8_t>((x + y) & 0xFF);
        }
    }
    // These are the defaults a new bitmap saves with: quality 80, lossy.
    EXPECT_EQ(src.Quality(), 80);
    EXPECT_FALSE(src.Lossless());
    const std::string lossy = Save(src);
    src.SetLossless(true);
    const std::string lossless = Save(src);
    // Quality 80 of a 100 x 100 RGB picture aims at a rate of about 9.1 : 1.
    EXPECT_LT(lossy.size(), 30000 / 7);
    EXPECT_LT(lossy.size(), lossless.size());
    auto back = Load(lossy);
    double total = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) total += std::abs(Row(*back, y)[x] - Row(src, y)[x]);
    // The mean absolute difference per byte must stay below 4.
    EXPECT_LT(total / 30000, 4.0);
}

TEST(Jpeg2000Bitmap, SavesOtherFormatsAsTwentyFourBitAndSmallPictures)
{
    TJpeg2000Bitmap grey;
    std::vector<plat::PALETTEENTRY> pal(256);
    for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    grey.SetPaletteEntries(pal);
    grey.SetPixelFormat(plat::pf8bit);
    grey.SetSize(3, 2);  // too small for six resolution levels
    static_cast<uint8_t*>(grey.ScanLine(1))[2] = 90;
    grey.SetLossless(true);
    // An 8-bit paletted bitmap is saved as 24-bit colour.
    const std::string file = Save(grey);
    EXPECT_EQ(grey.PixelFormat(), plat::pf8bit);  // the bitmap itself is left alone
    auto back = Load(file);
    EXPECT_EQ(back->PixelFormat(), plat::pf24bit);
    // Pixel 2 of row 1 becomes bytes 6 to 8 after reloading; the identity palette makes all three
    // equal 90.
    EXPECT_EQ(Row(*back, 1)[6], 90);
    EXPECT_EQ(Row(*back, 1)[8], 90);

    TJpeg2000Bitmap empty;
    try {
        Save(empty);
        ADD_FAILURE() << "an empty bitmap was saved";
    } catch (const EJpeg2000Error& e) {
        EXPECT_STREQ(e.what(), "Failed to create JPEG 2000 image struct for saving");
    }
}

// ---- Damaged data ----

TEST(Jpeg2000Bitmap, DamagedDataFailsCleanlyAndLeavesTheBitmap)
{
    const std::string good = Encode(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, 40, 30, {{}, {}, {}}, Pattern);
    const std::string j2k = Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 40, 30, {{}}, Pattern);
    for (const std::string* file : {&good, &j2k}) {
        // The file is cut every 7 bytes, starting just past the 8 detection bytes.
        for (size_t cut = 8; cut < file->size(); cut += 7) {
            TJpeg2000Bitmap b;
            b.SetPixelFormat(plat::pf24bit);
            b.SetSize(2, 2);
            plat::TStringStream s(file->substr(0, cut));
            try {
                b.LoadFromStream(s);
            } catch (const EJpeg2000Error& e) {
                EXPECT_STREQ(e.what(), "JPEG 2000 image decoding failed");
                // A failed load keeps the size and format the bitmap had before.
                EXPECT_EQ(b.Width(), 2);
                EXPECT_EQ(b.PixelFormat(), plat::pf24bit);
            }
            // Whether the load fails or not, it never moves past the bytes it was given.
            EXPECT_LE(s.Position(), static_cast<int64_t>(cut));
        }
        // Flipped bytes past the signature: loads or fails, never worse.
        for (size_t at = 8; at < file->size(); at += 5) {
            std::string bad = *file;
            // An XOR with 0x5A flips several bits of every fifth byte. Any exception other than
            // EJpeg2000Error, or a crash, fails the test.
            bad[at] = static_cast<char>(bad[at] ^ 0x5A);
            try {
                Load(bad);
            } catch (const EJpeg2000Error&) {
            }
        }
    }
}

TEST(Jpeg2000Bitmap, HugeDeclaredSizesAreRefusedBeforeDecoding)
{
    std::string j2k = Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 16, 16, {{}}, Pattern);
    // SIZ: Xsiz and Ysiz at 8 and 12, tile size at 24 and 28.
    std::string huge = j2k;
    // Declares a single 60000 x 60000 tile in a file of a few hundred bytes.
    huge.replace(8, 8, PutBE(60000, 4) + PutBE(60000, 4));
    huge.replace(24, 8, PutBE(60000, 4) + PutBE(60000, 4));
    EXPECT_EQ(LoadError(huge), "JPEG 2000 image decoding failed");
    // As many tiles as the standard allows.
    std::string tiles = j2k;
    // A 4096 x 4096 image in 16 x 16 tiles declares 256 x 256 = 65536 tiles.
    tiles.replace(8, 8, PutBE(4096, 4) + PutBE(4096, 4));
    tiles.replace(24, 8, PutBE(16, 4) + PutBE(16, 4));
    EXPECT_EQ(LoadError(tiles), "JPEG 2000 image decoding failed");
    // A grid within that, set up by the codec whatever the data hold, but far beyond what these
    // few bytes could carry; the same in a JP2 file.
    jpxtest::Codestream grid;
    grid.width = 20000;
    grid.height = 13000;
    grid.subsampling = {{1, 65}};
    EXPECT_EQ(LoadError(grid.Bytes()), "JPEG 2000 image decoding failed");
    // The same codestream wrapped in a JP2 file with a matching header must be refused too.
    EXPECT_EQ(LoadError(jpxtest::InJP2(grid.Bytes(), 20000, 13000, 1)), "JPEG 2000 image decoding failed");

    // The image-buffer limit in force decides.
    SetImageBufferLimit(16 * 16 * 4 - 1);
    EXPECT_EQ(LoadError(j2k), "JPEG 2000 image decoding failed");
    SetImageBufferLimit(-1);
    EXPECT_EQ(LoadError(j2k), "");
}

TEST(Jpeg2000Bitmap, ReadsFromTheStreamPosition)
{
    const std::string file = Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 4, 4, {{}}, Pattern);
    TMemoryStream ms;
    ms.WriteBytes("prefix" + file);
    // Reading starts at position 6, right after the prefix. Afterwards the position must have
    // advanced but stay within the stream.
    ms.SetPosition(6);
    TJpeg2000Bitmap b;
    b.LoadFromStream(ms);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_GT(ms.Position(), 6);
    EXPECT_LE(ms.Position(), ms.Size());
}

// ---- Registration ----

TEST(Jpeg2000Bitmap, RegisteredPicturesLoadThroughTPicture)
{
    RegisterJpeg2000Bitmap();
    for (const char16_t* ext : {u"jp2", u"J2K", u"jpc"}) {
        // The upper-case J2K lookup succeeds too, and every extension maps to the same factory and
        // description.
        EXPECT_EQ(plat::TPicture::GraphicClassOf(ext), TJpeg2000Bitmap::NewGraphic);
        EXPECT_EQ(plat::TPicture::DescriptionOf(ext), u"JPEG 2000 Image");
    }
    const std::string path = ::testing::TempDir() + "qs_jpeg2000_test.j2k";
    {
        plat::TFileStream f(plat::Utf8ToWide(path), plat::fmCreate);
        // The inner scope closes the file stream, so the data is on disk before TPicture opens the
        // file.
        f.WriteBytes(Encode(OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 7, 5, {{}}, Pattern));
    }
    plat::TPicture picture;
    // TPicture selects the graphic class from the .j2k extension registered above.
    picture.LoadFromFile(plat::Utf8ToWide(path));
    EXPECT_NE(dynamic_cast<TJpeg2000Bitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 7);
    EXPECT_EQ(picture.Height(), 5);
    // Unregistering removes the extensions, so the jp2 lookup then returns no class.
    UnregisterJpeg2000Bitmap();
    EXPECT_EQ(plat::TPicture::GraphicClassOf(u"jp2"), nullptr);
    std::remove(path.c_str());
}

}  // namespace
