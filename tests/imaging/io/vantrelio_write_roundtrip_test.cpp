// Pictures saved through the component and read back: what the writers choose from the picture
// itself (colours, grey, alpha) rather than from the file it came from.
#include "imaging/io/vantrelio.h"

#include "imaging/codecs/psd_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "tests/imaging/scratch_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace imaging;

class IOUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        FStarted = FileFormatCount() == 0;
        if (FStarted) StartVantrelIOUnit();
    }
    void TearDown() override
    {
        if (FStarted) StopVantrelIOUnit();
    }

private:
    bool FStarted = false;
};
using WriterRoundTrip = IOUnit;

// A qx24RGB picture whose pixels take colour a or b in a checker of 3 x 2 cells.
void MakeChecker(TQXBitmap& bitmap, TQXRGB a, TQXRGB b, int32_t w = 11, int32_t h = 5)
{
    ASSERT_TRUE(bitmap.Allocate(w, h, qx24RGB));
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TQXRGB*>(bitmap.GetScanline(y));
        for (int32_t x = 0; x < w; ++x) row[x] = (x / 3 + y / 2) % 2 == 0 ? a : b;
    }
}

bool SamePixels(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!(a.GetPixelRGB(x, y) == b.GetPixelRGB(x, y))) return false;
    return true;
}

std::string Bytes(plat::TMemoryStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// The TIFF's Photometric (tag 262) in a little-endian file's first directory; -1 without one.
int TiffPhotometric(const std::string& f)
{
    if (f.size() < 8 || f.compare(0, 2, "II") != 0) return -1;
    auto u16 = [&](size_t o) { return o + 2 <= f.size() ? int(uint8_t(f[o]) | uint8_t(f[o + 1]) << 8) : -1; };
    size_t ifd = size_t(uint8_t(f[4]) | uint8_t(f[5]) << 8 | uint8_t(f[6]) << 16 | uint32_t(uint8_t(f[7])) << 24);
    const int n = u16(ifd);
    for (int i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        if (u16(e) == 262) return u16(e + 8);
    }
    return -1;
}

// One or two colours from a palette file (the block says 1 bit, 1 sample) are written in colour
// by the PNG, TIFF and PNM writers; black and white stay bilevel files.
TEST_F(WriterRoundTrip, OneAndTwoColourPicturesKeepTheirColours)
{
    const TQXRGB red{0, 0, 200}, blue{180, 20, 0}, green{0, 160, 0}, black{0, 0, 0}, white{255, 255, 255};
    struct Picture {
        const char* name;
        TQXRGB a, b;
        bool bilevel;  // black and white: the file stays bilevel
    } pictures[] = {
        {"red and blue", red, blue, false}, {"green alone", green, green, false},
        {"black and white", black, white, true}, {"white and black", white, black, true},
        {"white alone", white, white, true},  {"black and green", black, green, false},
    };
    for (const Picture& pic : pictures) {
        for (TQXFileType id : {qxftPNG, qxftTIFF, qxftPXM}) {
            SCOPED_TRACE(std::string(pic.name) + " as " + std::to_string(id));
            TVantrelIO io(nullptr);
            MakeChecker(*io.Bitmap(), pic.a, pic.b);
            io.Params().BitsPerSample = 1;
            io.Params().SamplesPerPixel = 1;
            TQXBitmap original;
            original.Assign(io.Bitmap());
            plat::TMemoryStream out;
            io.SaveToStream(out, id);
            ASSERT_FALSE(io.Aborting());
            const std::string file = Bytes(out);
            switch (id) {
            case qxftPNG:
                ASSERT_GT(file.size(), 26u);
                EXPECT_EQ(file[24], 1);                        // depth
                EXPECT_EQ(file[25], pic.bilevel ? 0 : 3);      // grey or palette
                break;
            case qxftTIFF: EXPECT_EQ(TiffPhotometric(file), pic.bilevel ? 1 : 3); break;
            default: EXPECT_EQ(file.substr(0, 2), pic.bilevel ? "P4" : "P6"); break;
            }
            TVantrelIO back(nullptr);
            out.SetPosition(0);
            back.LoadFromStream(out);
            ASSERT_FALSE(back.Aborting());
            EXPECT_TRUE(SamePixels(original, *back.Bitmap()));
        }
    }
}

// A colour picture read from a palette file (8 bits, one sample) saves as a colour pixmap; a grey
// one still saves as a grey map.
TEST_F(WriterRoundTrip, PalettePicturesSaveToPNMByTheirColours)
{
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey);
        TVantrelIO io(nullptr);
        ASSERT_TRUE(io.Bitmap()->Allocate(7, 3, qx8p));
        for (int32_t i = 0; i < 4; ++i) {
            const uint8_t v = uint8_t(40 + 60 * i);
            io.Bitmap()->SetPaletteColor(i, grey ? uint32_t(v) * 0x010101u : uint32_t(v) << 16 | uint32_t(255 - v));
        }
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 7; ++x) io.Bitmap()->GetScanline(y)[x] = uint8_t((x + y) % 4);
        io.Params().BitsPerSample = 8;
        io.Params().SamplesPerPixel = 1;
        TQXBitmap original;
        original.Assign(io.Bitmap());
        plat::TMemoryStream out;
        io.SaveToStream(out, qxftPXM);
        ASSERT_FALSE(io.Aborting());
        EXPECT_EQ(Bytes(out).substr(0, 2), grey ? "P5" : "P6");
        TVantrelIO back(nullptr);
        out.SetPosition(0);
        back.LoadFromStream(out);
        ASSERT_FALSE(back.Aborting());
        EXPECT_TRUE(SamePixels(original, *back.Bitmap()));
    }
}

// An 8 x 6 picture whose alpha runs over values around the half-way mark.
constexpr uint8_t kAlphaLevels[] = {0, 1, 100, 127, 128, 200, 251, 255};

void MakeTranslucent(TQXBitmap& bitmap, int32_t w = 8, int32_t h = 6)
{
    MakeChecker(bitmap, TQXRGB{20, 90, 200}, TQXRGB{200, 30, 60}, w, h);
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    ASSERT_NE(alpha, nullptr);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) alpha->GetScanline(y)[x] = kAlphaLevels[size_t(x + y) % 8];
    alpha->SetFull(false);
}

uint8_t AlphaAt(TQXBitmap& bitmap, int32_t x, int32_t y)
{
    return bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel()->GetScanline(y)[x] : 255;
}

// GIF and 8-bit icons hold transparency as all or nothing: pixels at least half opaque stay; PSD
// and JPEG 2000 (our own files, codestream or JP2) keep the alpha as it is.
TEST_F(WriterRoundTrip, AlphaSurvivesEveryWriterThatCanHoldIt)
{
    struct Case {
        TQXFileType id;
        bool binary;
    } cases[] = {{qxftGIF, true}, {qxftICO, true}, {qxftPSD, false}, {qxftJP2, false}, {qxftJ2K, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TVantrelIO io(nullptr);
        MakeTranslucent(*io.Bitmap(), 8, 8);
        io.Params().J2000Rate = 1;
        if (c.id == qxftICO) {
            io.Params().ICOSizes = {};
            io.Params().ICOSizes[0] = TQXICOSize{8, 8};
            io.Params().ICOBitCount[0] = 8;
        }
        TQXBitmap original;
        original.Assign(io.Bitmap());
        plat::TMemoryStream out;
        io.SaveToStream(out, c.id);
        ASSERT_FALSE(io.Aborting());
        TVantrelIO back(nullptr);
        out.SetPosition(0);
        if (c.id == qxftICO)
            back.LoadFromStreamFormat(out, qxftICO);
        else
            back.LoadFromStream(out);
        ASSERT_FALSE(back.Aborting());
        TQXBitmap& got = *back.Bitmap();
        ASSERT_EQ(got.GetWidth(), 8);
        ASSERT_EQ(got.GetHeight(), 8);
        ASSERT_TRUE(got.HasAlphaChannel());
        int wrong = 0;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const uint8_t a = AlphaAt(original, x, y);
                const uint8_t want = c.binary ? (a >= 128 ? 255 : 0) : a;
                if (AlphaAt(got, x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << ": alpha " << int(AlphaAt(got, x, y)) << " want " << int(want);
                if (want != 0 && !(got.GetPixelRGB(x, y) == original.GetPixelRGB(x, y)) && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << ": colour differs";
            }
    }
}

// One or two colours that the block says are 1-bit keep their colours through every other writer
// that can hold them exactly (8 bits and a palette where a 1-bit file means black and white), and
// a bilevel picture with a mask keeps its alpha where the format has alpha.
TEST_F(WriterRoundTrip, OneBitPicturesKeepColoursAndMaskEverywhere)
{
    const TQXRGB red{0, 0, 200}, blue{180, 20, 0}, green{0, 160, 0}, black{0, 0, 0}, white{255, 255, 255};
    const std::pair<TQXRGB, TQXRGB> pairs[] = {{red, blue}, {green, green}, {black, white}, {white, white}};
    for (const auto& [a, b] : pairs) {
        for (TQXFileType id : {qxftGIF, qxftTGA, qxftPCX, qxftBMP, qxftJP2, qxftJ2K, qxftPSD}) {
            SCOPED_TRACE(std::to_string(id) + " " + std::to_string(a.r) + "," + std::to_string(b.r));
            TVantrelIO io(nullptr);
            MakeChecker(*io.Bitmap(), a, b);
            io.Params().BitsPerSample = 1;
            io.Params().SamplesPerPixel = 1;
            TQXBitmap original;
            original.Assign(io.Bitmap());
            plat::TMemoryStream out;
            io.SaveToStream(out, id);
            ASSERT_FALSE(io.Aborting());
            TVantrelIO back(nullptr);
            out.SetPosition(0);
            back.LoadFromStream(out);
            ASSERT_FALSE(back.Aborting());
            EXPECT_TRUE(SamePixels(original, *back.Bitmap()));
        }
    }
    for (TQXFileType id : {qxftPNG, qxftTIFF, qxftTGA, qxftJP2, qxftJ2K, qxftPSD}) {
        SCOPED_TRACE(id);
        TVantrelIO io(nullptr);
        ASSERT_TRUE(io.Bitmap()->Allocate(9, 4, qx1g));
        for (int32_t y = 0; y < 4; ++y) io.Bitmap()->GetScanline(y)[0] = uint8_t(0x5A ^ (y * 0x11));
        TQXBitmap* alpha = io.Bitmap()->GetAlphaChannel();
        ASSERT_NE(alpha, nullptr);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 9; ++x) alpha->GetScanline(y)[x] = (x + y) % 3 == 0 ? 0 : 255;
        alpha->SetFull(false);
        io.Params().BitsPerSample = 1;
        io.Params().SamplesPerPixel = 1;
        TQXBitmap original;
        original.Assign(io.Bitmap());
        plat::TMemoryStream out;
        io.SaveToStream(out, id);
        ASSERT_FALSE(io.Aborting());
        TVantrelIO back(nullptr);
        out.SetPosition(0);
        back.LoadFromStream(out);
        ASSERT_FALSE(back.Aborting());
        TQXBitmap& got = *back.Bitmap();
        ASSERT_EQ(got.GetWidth(), 9);
        ASSERT_EQ(got.GetHeight(), 4);
        int wrong = 0;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                if (AlphaAt(got, x, y) != AlphaAt(original, x, y) && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << ": alpha " << int(AlphaAt(got, x, y));
                if (AlphaAt(original, x, y) != 0 && !(got.GetPixelRGB(x, y) == original.GetPixelRGB(x, y)) && wrong++ < 3)
                    ADD_FAILURE() << x << "," << y << ": colour differs";
            }
    }
}

// A grey picture of as many levels as a 4-bit palette holds (0, 17, .. 255, from a 4-bit grey
// file) keeps every level through the writers that store their palette.
TEST_F(WriterRoundTrip, GreyLevelsFillingAPaletteKeepTheirValues)
{
    for (TQXFileType id : {qxftBMP, qxftPCX, qxftTGA, qxftGIF}) {
        SCOPED_TRACE(id);
        TVantrelIO io(nullptr);
        ASSERT_TRUE(io.Bitmap()->Allocate(16, 3, qx24RGB));
        for (int32_t y = 0; y < 3; ++y) {
            auto* row = reinterpret_cast<TQXRGB*>(io.Bitmap()->GetScanline(y));
            for (int32_t x = 0; x < 16; ++x) {
                const uint8_t v = uint8_t(((x + y) % 16) * 17);
                row[x] = TQXRGB{v, v, v};
            }
        }
        io.Params().BitsPerSample = 4;
        io.Params().SamplesPerPixel = 1;
        TQXBitmap original;
        original.Assign(io.Bitmap());
        plat::TMemoryStream out;
        io.SaveToStream(out, id);
        ASSERT_FALSE(io.Aborting());
        TVantrelIO back(nullptr);
        out.SetPosition(0);
        back.LoadFromStream(out);
        ASSERT_FALSE(back.Aborting());
        EXPECT_TRUE(SamePixels(original, *back.Bitmap()));
    }
}

// One-sample pictures with transparency (a two-colour cursor with its AND mask, grey with alpha
// from a TGA) keep colours and alpha through PNG and TIFF, which write them as RGB with alpha.
TEST_F(WriterRoundTrip, OneSamplePicturesKeepTheirAlpha)
{
    struct Case {
        const char* name;
        int32_t bits;
        bool levels;  // alpha in levels between clear and opaque, else all or nothing
    } cases[] = {{"two colours, mask", 1, false}, {"grey levels, alpha levels", 8, true}};
    for (const Case& c : cases) {
        for (TQXFileType id : {qxftPNG, qxftTIFF}) {
            SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(id));
            TVantrelIO io(nullptr);
            if (c.levels) {
                MakeTranslucent(*io.Bitmap(), 8, 6);
            } else {
                MakeChecker(*io.Bitmap(), TQXRGB{0, 0, 200}, TQXRGB{180, 20, 0}, 8, 6);
                TQXBitmap* alpha = io.Bitmap()->GetAlphaChannel();
                ASSERT_NE(alpha, nullptr);
                for (int32_t y = 0; y < 6; ++y)
                    for (int32_t x = 0; x < 8; ++x) alpha->GetScanline(y)[x] = x < 3 ? 0 : 255;
                alpha->SetFull(false);
            }
            io.Params().BitsPerSample = c.bits;
            io.Params().SamplesPerPixel = 1;
            TQXBitmap original;
            original.Assign(io.Bitmap());
            plat::TMemoryStream out;
            io.SaveToStream(out, id);
            ASSERT_FALSE(io.Aborting());
            TVantrelIO back(nullptr);
            out.SetPosition(0);
            back.LoadFromStream(out);
            ASSERT_FALSE(back.Aborting());
            TQXBitmap& got = *back.Bitmap();
            ASSERT_EQ(got.GetWidth(), 8);
            ASSERT_EQ(got.GetHeight(), 6);
            ASSERT_TRUE(got.HasAlphaChannel());
            int wrong = 0;
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 8; ++x) {
                    if (AlphaAt(got, x, y) != AlphaAt(original, x, y) && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": alpha " << int(AlphaAt(got, x, y)) << " want "
                                      << int(AlphaAt(original, x, y));
                    if (!(got.GetPixelRGB(x, y) == original.GetPixelRGB(x, y)) && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": colour differs";
                }
        }
    }
}

// Every writer that keeps colours exactly, over the pictures that lose colour or alpha most
// easily, each with the block a reader of its kind of file would leave. Colours come back exactly
// wherever the expected alpha is not 0; alpha comes back as the format holds it.
enum TAlphaHeld : uint8_t {
    ahNone,    // BMP, PCX, DCX, PNM and HD Photo as written here: no alpha comes back
    ahBinary,  // GIF (one transparent index), 8-bit icons (AND mask): at least half opaque stays
    ahExact,
};

struct TRoundTripWriter {
    const char* name;
    TQXFileType id;
    TAlphaHeld alpha;
    int32_t icoBits = 0;         // icons: the entry's bit count
    int32_t tiffCompression = 0;
    const char* tooManyColours = nullptr;  // a picture of more colours than the file's table holds
};

struct TRoundTripPicture {
    const char* name;
    void (*make)(TVantrelIO& io);
};

void SetAlphaByColumn(TQXBitmap& bitmap, const uint8_t* levels, size_t count)
{
    TQXBitmap* alpha = bitmap.GetAlphaChannel();
    ASSERT_NE(alpha, nullptr);
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) alpha->GetScanline(y)[x] = levels[size_t(x + y) % count];
    alpha->SetFull(false);
}

void MakeGreyLevels(TVantrelIO& io)
{
    ASSERT_TRUE(io.Bitmap()->Allocate(16, 4, qx24RGB));
    for (int32_t y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<TQXRGB*>(io.Bitmap()->GetScanline(y));
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t v = uint8_t(((x + 5 * y) % 16) * 17);
            row[x] = TQXRGB{v, v, v};
        }
    }
    io.Params().BitsPerSample = 4;
    io.Params().SamplesPerPixel = 1;
}

const TRoundTripPicture kRoundTripPictures[] = {
    {"palette colours",
     [](TVantrelIO& io) {
         ASSERT_TRUE(io.Bitmap()->Allocate(12, 5, qx8p));
         const uint32_t colours[] = {0xC01020, 0x20B040, 0x1030E0, 0xF0F020, 0x808080, 0x402010};
         for (int32_t i = 0; i < 6; ++i) io.Bitmap()->SetPaletteColor(i, colours[i]);
         io.Bitmap()->SetPaletteUsed(6);
         for (int32_t y = 0; y < 5; ++y)
             for (int32_t x = 0; x < 12; ++x) io.Bitmap()->GetScanline(y)[x] = uint8_t((x / 2 + y) % 6);
         io.Params().BitsPerSample = 8;
         io.Params().SamplesPerPixel = 1;
     }},
    {"palette colours, alpha levels",
     [](TVantrelIO& io) {
         ASSERT_TRUE(io.Bitmap()->Allocate(12, 5, qx8p));
         for (int32_t i = 0; i < 40; ++i) io.Bitmap()->SetPaletteColor(i, uint32_t(i * 6) << 16 | uint32_t(250 - i * 3) << 8 | 77);
         io.Bitmap()->SetPaletteUsed(40);
         for (int32_t y = 0; y < 5; ++y)
             for (int32_t x = 0; x < 12; ++x) io.Bitmap()->GetScanline(y)[x] = uint8_t((x * 3 + y * 7) % 40);
         SetAlphaByColumn(*io.Bitmap(), kAlphaLevels, 8);
         io.Params().BitsPerSample = 8;
         io.Params().SamplesPerPixel = 1;
     }},
    {"two colours, not black and white",
     [](TVantrelIO& io) {
         MakeChecker(*io.Bitmap(), TQXRGB{0, 0, 200}, TQXRGB{180, 20, 0}, 12, 5);
         io.Params().BitsPerSample = 1;
         io.Params().SamplesPerPixel = 1;
     }},
    {"16 grey levels", MakeGreyLevels},
    {"16 grey levels, transparent",
     [](TVantrelIO& io) {
         MakeGreyLevels(io);
         const uint8_t levels[] = {255, 0, 255, 255, 0};
         SetAlphaByColumn(*io.Bitmap(), levels, 5);
     }},
    {"RGB with alpha levels",
     [](TVantrelIO& io) {
         MakeTranslucent(*io.Bitmap(), 12, 5);
         io.Params().BitsPerSample = 8;
         io.Params().SamplesPerPixel = 3;
     }},
    {"1 bit with mask",
     [](TVantrelIO& io) {
         ASSERT_TRUE(io.Bitmap()->Allocate(12, 5, qx1g));
         for (int32_t y = 0; y < 5; ++y) {
             io.Bitmap()->GetScanline(y)[0] = uint8_t(0x5A ^ (y * 0x11));
             io.Bitmap()->GetScanline(y)[1] = uint8_t(0xC3 >> y);
         }
         const uint8_t levels[] = {0, 255, 255};
         SetAlphaByColumn(*io.Bitmap(), levels, 3);
         io.Params().BitsPerSample = 1;
         io.Params().SamplesPerPixel = 1;
     }},
};

TEST_F(WriterRoundTrip, EveryWriterKeepsColoursAndTheAlphaItCanHold)
{
    const TRoundTripWriter writers[] = {
        {"PNG", qxftPNG, ahExact},
        {"TIFF", qxftTIFF, ahExact},
        {"TIFF LZW", qxftTIFF, ahExact, 0, 5},
        {"TIFF PackBits", qxftTIFF, ahExact, 0, 8},
        {"TIFF Deflate", qxftTIFF, ahExact, 0, 9},
        {"GIF", qxftGIF, ahBinary},
        {"BMP", qxftBMP, ahNone},
        {"TGA", qxftTGA, ahExact},
        {"PCX", qxftPCX, ahNone},
        {"DCX", qxftDCX, ahNone},
        {"PNM", qxftPXM, ahNone},
        {"PSD", qxftPSD, ahExact},
        {"ICO 4 bits", qxftICO, ahBinary, 4, 0, "palette colours, alpha levels"},
        {"ICO 8 bits", qxftICO, ahBinary, 8},
        {"ICO 32 bits", qxftICO, ahExact, 32},
        {"JP2", qxftJP2, ahExact},
        {"J2K", qxftJ2K, ahExact},
        {"HD Photo lossless", qxftHDP, ahNone},
    };
    for (const TRoundTripWriter& wr : writers) {
        for (const TRoundTripPicture& pic : kRoundTripPictures) {
            if (wr.tooManyColours != nullptr && std::string(wr.tooManyColours) == pic.name) continue;
            SCOPED_TRACE(std::string(pic.name) + " as " + wr.name);
            TVantrelIO io(nullptr);
            pic.make(io);
            TQXIOParams& p = io.Params();
            p.TIFFCompression = uint8_t(wr.tiffCompression);
            p.J2000Rate = 1;
            p.HDPLossless = true;
            if (wr.id == qxftICO) {
                p.ICOSizes = {};
                p.ICOSizes[0] = TQXICOSize{io.Bitmap()->GetWidth(), io.Bitmap()->GetHeight()};
                p.ICOBitCount[0] = wr.icoBits;
            }
            TQXBitmap original;
            original.Assign(io.Bitmap());
            plat::TMemoryStream out;
            io.SaveToStream(out, wr.id);
            ASSERT_FALSE(io.Aborting());
            TVantrelIO back(nullptr);
            out.SetPosition(0);
            back.LoadFromStreamFormat(out, wr.id);
            ASSERT_FALSE(back.Aborting());
            TQXBitmap& got = *back.Bitmap();
            ASSERT_EQ(got.GetWidth(), original.GetWidth());
            ASSERT_EQ(got.GetHeight(), original.GetHeight());
            if (wr.alpha == ahNone) {
                EXPECT_FALSE(got.HasAlphaChannel() && !got.AlphaChannel()->Full());
            }
            int wrong = 0;
            for (int32_t y = 0; y < got.GetHeight(); ++y)
                for (int32_t x = 0; x < got.GetWidth(); ++x) {
                    const uint8_t a = AlphaAt(original, x, y);
                    const uint8_t want = wr.alpha == ahNone ? 255 : wr.alpha == ahBinary ? (a >= 128 ? 255 : 0) : a;
                    if (AlphaAt(got, x, y) != want && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": alpha " << int(AlphaAt(got, x, y)) << " want " << int(want);
                    const TQXRGB c = got.GetPixelRGB(x, y), o = original.GetPixelRGB(x, y);
                    if (want != 0 && !(c == o) && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": colour " << int(c.r) << "," << int(c.g) << "," << int(c.b)
                                      << " want " << int(o.r) << "," << int(o.g) << "," << int(o.b);
                }
        }
    }
}

// The TIFF compressions that cannot carry an alpha sample: fax codes bilevel pages only, so a
// 1-bit request stays bilevel and drops the mask, while deeper pictures are written uncompressed
// with their alpha; JPEG codes three colour samples and no more, and writes the colours as it
// would without the alpha.
TEST_F(WriterRoundTrip, TiffFaxAndJpegDropOnlyWhatTheyCannotCode)
{
    struct Case {
        const char* picture;
        uint8_t compression;
        bool alphaBack;
    } cases[] = {
        {"1 bit with mask", 4, false},
        {"16 grey levels, transparent", 4, true},
        {"RGB with alpha levels", 3, true},
        {"RGB with alpha levels", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " compression " + std::to_string(c.compression));
        const TRoundTripPicture* pic = nullptr;
        for (const TRoundTripPicture& p : kRoundTripPictures)
            if (std::string(p.name) == c.picture) pic = &p;
        ASSERT_NE(pic, nullptr);
        TQXBitmap original;
        // The picture's colours as the compression gives them back without any alpha.
        TQXBitmap opaque;
        for (bool withAlpha : {false, true}) {
            TVantrelIO io(nullptr);
            pic->make(io);
            if (withAlpha)
                original.Assign(io.Bitmap());
            else
                io.Bitmap()->RemoveAlphaChannel(false, 0);
            io.Params().TIFFCompression = c.compression;
            plat::TMemoryStream out;
            io.SaveToStream(out, qxftTIFF);
            ASSERT_FALSE(io.Aborting());
            TVantrelIO back(nullptr);
            out.SetPosition(0);
            back.LoadFromStream(out);
            ASSERT_FALSE(back.Aborting());
            if (!withAlpha) {
                opaque.Assign(back.Bitmap());
                continue;
            }
            TQXBitmap& got = *back.Bitmap();
            ASSERT_EQ(got.GetWidth(), original.GetWidth());
            EXPECT_EQ(got.HasAlphaChannel() && !got.AlphaChannel()->Full(), c.alphaBack);
            int wrong = 0;
            for (int32_t y = 0; y < got.GetHeight(); ++y)
                for (int32_t x = 0; x < got.GetWidth(); ++x) {
                    if (c.alphaBack && AlphaAt(got, x, y) != AlphaAt(original, x, y) && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": alpha";
                    const TQXRGB want = c.compression == 7 ? opaque.GetPixelRGB(x, y) : original.GetPixelRGB(x, y);
                    if (!(got.GetPixelRGB(x, y) == want) && wrong++ < 3) ADD_FAILURE() << x << "," << y << ": colour";
                }
        }
    }
}

// A save the writer refuses leaves no file: sides the format cannot record are refused before
// the picture is converted or the file is made.
TEST_F(WriterRoundTrip, RefusedSavesLeaveNoFile)
{
    imgtest::ScratchDir dir("qs_refused_save_");
    struct Case {
        const char* name;
        int32_t w, h;
    } cases[] = {{"tall.jpg", 1, 65501}, {"wide.jpg", 65501, 1}, {"tall.psd", 1, 30001}, {"tall.gif", 1, 65536},
                 {"tall.tga", 1, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVantrelIO io(nullptr);
        ASSERT_TRUE(io.Bitmap()->Allocate(c.w, c.h, qx8g));
        const std::string path = dir / c.name;
        io.SaveToFile(plat::Utf8ToWide(path));
        EXPECT_TRUE(io.Aborting());
        EXPECT_FALSE(std::filesystem::exists(path));
        // Refused before the conversion to 24 bits the writer would otherwise get.
        EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx8g);
        plat::TMemoryStream out;
        io.SaveToStream(out, c.name[5] == 'j' ? qxftJPEG : c.name[5] == 'p' ? qxftPSD : c.name[5] == 'g' ? qxftGIF : qxftTGA);
        EXPECT_TRUE(io.Aborting());
        EXPECT_EQ(out.Size(), 0);
    }
    // A writer that fails part way (no icon size to write) leaves no file either.
    TVantrelIO io(nullptr);
    MakeChecker(*io.Bitmap(), TQXRGB{1, 2, 3}, TQXRGB{4, 5, 6});
    io.Params().ICOSizes = {};
    const std::string path = dir / "none.ico";
    io.SaveToFile(plat::Utf8ToWide(path));
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(std::filesystem::exists(path));
    // A good save still makes its file and names it.
    MakeChecker(*io.Bitmap(), TQXRGB{1, 2, 3}, TQXRGB{4, 5, 6});
    const std::string good = dir / "good.png";
    io.SaveToFile(plat::Utf8ToWide(good));
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_EQ(io.Params().FileName, plat::Utf8ToWide(good));
}

TEST_F(WriterRoundTrip, PhotoshopWriterRefusesSidesPastItsFormat)
{
    TQXBitmap tall;
    ASSERT_TRUE(tall.Allocate(1, 30001, qx8g));
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TPSDLayerList layers;
    plat::TMemoryStream out;
    WritePSDStream(out, params, progress, layers, &tall);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(out.Size(), 0);
}

// The width and height of the JPEG thumbnail inside a JPEG file's EXIF segment; 0 x 0 when none.
std::pair<int, int> StoredThumbnailSize(const std::string& f)
{
    const size_t exif = f.find(std::string("Exif\0\0", 6));
    if (exif == std::string::npos) return {0, 0};
    const size_t soi = f.find("\xFF\xD8\xFF", exif);
    if (soi == std::string::npos) return {0, 0};
    for (size_t i = soi + 2; i + 9 < f.size(); ++i)
        if (uint8_t(f[i]) == 0xFF && (uint8_t(f[i + 1]) == 0xC0 || uint8_t(f[i + 1]) == 0xC1))
            return {uint8_t(f[i + 7]) << 8 | uint8_t(f[i + 8]), uint8_t(f[i + 5]) << 8 | uint8_t(f[i + 6])};
    return {0, 0};
}

// The thumbnail is held upright while the file keeps it as the picture is stored: an 80 x 40
// JPEG with Orientation 6 keeps its 16 x 8 thumbnail through loading and saving again.
TEST_F(WriterRoundTrip, ExifThumbnailIsStoredAsThePictureIs)
{
    TVantrelIO io(nullptr);
    MakeChecker(*io.Bitmap(), TQXRGB{0, 0, 255}, TQXRGB{255, 0, 0}, 80, 40);
    TQXIOParams& p = io.Params();
    p.HasEXIFData = true;
    p.SetEXIFOrientation(6);
    // Upright: 8 wide, 16 high, red above blue.
    p.EXIFThumbnail = std::make_unique<TQXBitmap>();
    ASSERT_TRUE(p.EXIFThumbnail->Allocate(8, 16, qx24RGB));
    for (int32_t y = 0; y < 16; ++y) {
        auto* row = reinterpret_cast<TQXRGB*>(p.EXIFThumbnail->GetScanline(y));
        for (int32_t x = 0; x < 8; ++x) row[x] = y < 8 ? TQXRGB{0, 0, 255} : TQXRGB{255, 0, 0};
    }
    plat::TMemoryStream first;
    io.SaveToStream(first, qxftJPEG);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(StoredThumbnailSize(Bytes(first)), std::make_pair(16, 8));

    TVantrelIO reader(nullptr);
    reader.Params().SetLoadEXIFThumbnail(false);
    first.SetPosition(0);
    reader.LoadFromStream(first);
    ASSERT_FALSE(reader.Aborting());
    TQXBitmap* thumb = reader.Params().EXIFThumbnail.get();
    ASSERT_NE(thumb, nullptr);
    ASSERT_EQ(thumb->GetWidth(), 8);
    ASSERT_EQ(thumb->GetHeight(), 16);
    EXPECT_GT(thumb->GetPixelRGB(4, 2).r, 200);
    EXPECT_GT(thumb->GetPixelRGB(4, 13).b, 200);

    plat::TMemoryStream second;
    reader.SaveToStream(second, qxftJPEG);
    ASSERT_FALSE(reader.Aborting());
    EXPECT_EQ(StoredThumbnailSize(Bytes(second)), std::make_pair(16, 8));
}

}  // namespace
