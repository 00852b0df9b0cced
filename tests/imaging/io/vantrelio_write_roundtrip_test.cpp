// Pictures saved through the component and read back: what the writers choose from the picture
// itself (colours, grey, alpha) rather than from the file it came from.
#include "imaging/io/vantrelio.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
