// The headerless raw reader: layouts on hand-made bytes, ImageMagick's raw outputs read back
// (interleaved, planar, grey, CMYK, 16-bit), and the layouts it refuses.
#include "imaging/codecs/raw_pixels.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Outcome of one read: whether the reader set its abort flag, and each progress percentage in the
// order it was reported.
struct TResult {
    bool Aborted = false;
    std::vector<int> Progress;
};

// Runs the raw reader on an in-memory string. Defaults are set first and `setup` runs after them,
// so each case overrides only the fields it touches. The reader signals refusal through the
// aborting flag rather than a return value, so that flag is copied out. The progress lambda
// captures `r` by reference, which is safe because `r` outlives the call.
TResult Read(const std::string& bytes, TQXBitmap& bitmap, const std::function<void(TQXIOParams&)>& setup = {})
{
    TQXIOParams params;
    params.SetDefaultParams();
    if (setup) setup(params);
    plat::TStringStream in(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TResult r;
    progress.OnProgress = [&r](plat::TObject*, int32_t p) { r.Progress.push_back(p); };
    ReadRawBitmapStream(in, bitmap, params, progress);
    r.Aborted = aborting;
    return r;
}

// The used bytes of every row, top first.
std::string RowBytes(TQXBitmap& b)
{
    // Counts only the bytes that pixels occupy (width times bits per pixel over 8), so row padding
    // is left out. For example, 3 grey pixels at 8 bits give 3 bytes even when the bitmap stores 4
    // per row.
    const size_t used = size_t(b.GetWidth()) * size_t(b.GetBitCount()) / 8;
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y) out.append(reinterpret_cast<const char*>(b.GetScanline(y)), used);
    return out;
}

// Reads colours through GetPixelRGB, red first, so the result does not depend on the order the
// bitmap keeps channels in memory.
std::string RGBBytes(TQXBitmap& b)
{
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TQXRGB c = b.GetPixelRGB(x, y);
            out += {char(c.r), char(c.g), char(c.b)};
        }
    return out;
}

// Red, green and blue of four pixels in reading order; every layout in the first test must decode
// to exactly these bytes.
const std::string kTwelve("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0", 12);

// Each case encodes the same four pixels differently. The planar case stores all four reds (10 40
// 70 A0), then the greens, then the blues; "blue first" reverses each triple; the header case puts
// 54 filler bytes before the data.
TEST(RawReader, LayoutsOfATwoByTwoImage)
{
    struct TCase {
        const char* name;
        std::string bytes;
        std::function<void(TQXIOParams&)> setup;
    } cases[] = {
        {"binary", kTwelve, {}},
        {"decimal text", "16 32 48 64 80 96 112 128 144 160 176 192", [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; }},
        {"decimal text, any separators", "16,32;48\n+64-80 96.112x128 144 160 176 192", [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; }},
        {"hexadecimal text", "10 20 30 40 50 60 70 80 90 A0 B0 C0", [](TQXIOParams& p) { p.RawBitmapDataFormat = 2; }},
        {"header skipped", std::string(54, '\xEE') + kTwelve, [](TQXIOParams& p) { p.RawBitmapHeaderSize = 54; }},
        {"blue first", std::string("\x30\x20\x10\x60\x50\x40\x90\x80\x70\xC0\xB0\xA0", 12),
         [](TQXIOParams& p) { p.RawBitmapChannelOrder = true; }},
        {"planar", std::string("\x10\x40\x70\xA0\x20\x50\x80\xB0\x30\x60\x90\xC0", 12),
         [](TQXIOParams& p) { p.RawBitmapPlanar = true; }},
        {"planar text", "16 64 112 160 32 80 128 176 48 96 144 192",
         [](TQXIOParams& p) { p.RawBitmapPlanar = true; p.RawBitmapDataFormat = 1; }},
    };
    // A fresh bitmap per case, so bytes left by one case cannot make the next one pass.
    for (const TCase& c : cases) {
        TQXBitmap b(2, 2, qx24RGB);
        const TResult r = Read(c.bytes, b, c.setup);
        ASSERT_FALSE(r.Aborted) << c.name;
        EXPECT_EQ(RGBBytes(b), kTwelve) << c.name;
    }
}

TEST(RawReader, SamplesAlignmentAndShortData)
{
    // Lower-case letters separate hexadecimal numbers; decimal keeps the low bits.
    TQXBitmap hex(3, 1, qx8g);
    // With 'a' and 'b' acting as separators, "a0 FF 1b" yields the three numbers 0, 255 and 1.
    Read("a0 FF 1b", hex, [](TQXIOParams& p) { p.RawBitmapDataFormat = 2; });
    EXPECT_EQ(RowBytes(hex), std::string("\x00\xFF\x01", 3));
    TQXBitmap dec(3, 1, qx8g);
    // Only the low 8 bits are kept: 300 is 0x12C and gives 0x2C; 65537 is 0x10001 and gives 0x01.
    Read("300 65537 1", dec, [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; });
    EXPECT_EQ(RowBytes(dec), std::string("\x2C\x01\x01", 3));
    TQXBitmap words(2, 1, qx16g);
    // At 16 bits, 65537 keeps its low word, 1, while 4660 (0x1234) fits whole.
    Read("65537 4660", words, [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; });
    EXPECT_EQ(words.GetPixel16(0, 0), 1);
    EXPECT_EQ(words.GetPixel16(1, 0), 4660);
    // A float target takes the number whole, with no truncation to 8 or 16 bits.
    TQXBitmap floats(2, 1, qx32f);
    Read("3 70000", floats, [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; });
    EXPECT_EQ(floats.GetPixelFloat(1, 0), 70000.0f);
    // A run of more than 34 digits is two numbers.
    TQXBitmap longRun(2, 1, qx8g);
    // 35 characters: the 34 zeros read as one number (0) and the trailing "7" as a second.
    Read(std::string(34, '0') + "7", longRun, [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; });
    EXPECT_EQ(RowBytes(longRun), std::string("\x00\x07", 2));

    // Rows of 4 bytes (32-bit alignment) for 3 grey pixels: into a bitmap whose rows hold 4 bytes
    // the fourth lands in the padding; into 3-byte rows it is skipped.
    const std::string aligned("\x01\x02\x03\xFF\x04\x05\x06\xFF", 8);
    TQXBitmap padded(3, 2, qx8g);
    Read(aligned, padded, [](TQXIOParams& p) { p.RawBitmapRowAlign = 32; });
    EXPECT_EQ(RowBytes(padded), "\x01\x02\x03\x04\x05\x06");
    // Setting row alignment before Allocate gives 3-byte rows, so the reader itself must step over
    // the fourth source byte instead of letting it land in padding.
    TQXBitmap tight;
    tight.SetRowAlign(8);
    tight.Allocate(3, 2, qx8g);
    Read(aligned, tight, [](TQXIOParams& p) { p.RawBitmapRowAlign = 32; });
    EXPECT_EQ(RowBytes(tight), "\x01\x02\x03\x04\x05\x06");

    // Planar rows longer than the samples: the rest of each plane row is skipped.
    TQXBitmap planar(1, 1, qx24RGB);
    // One pixel per plane, each plane row padded to 4 bytes: 0x10, three skipped 0xAA, 0x20, three
    // more, then 0x30. The last plane needs no padding after its sample.
    Read(std::string("\x10\xAA\xAA\xAA\x20\xAA\xAA\xAA\x30", 9), planar,
         [](TQXIOParams& p) { p.RawBitmapPlanar = true; p.RawBitmapRowAlign = 32; });
    EXPECT_EQ(RGBBytes(planar), "\x10\x20\x30");

    // Data that ends early leaves the rest as it was.
    TQXBitmap shortData(2, 2, qx8g);
    // Three bytes for four pixels: the read still succeeds, and the fourth pixel keeps the zero it
    // was allocated with.
    const TResult r = Read("\x05\x06\x07", shortData);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(RowBytes(shortData), std::string("\x05\x06\x07\x00", 4));
}

// Data that ends early: only the rows it reached have their channels put in order (memory holds
// blue, green, red); the rows below keep what the bitmap held, in every layout. A plane row longer than the read buffer is
// read in pieces.
TEST(RawReader, ShortDataLeavesUnreachedRowsAlone)
{
    struct TCase {
        const char* name;
        std::string bytes;
        std::function<void(TQXIOParams&)> setup;
        // Binary: 5 bytes reach only part of row 0, and its first pixel 10 20 30 is stored
        // reversed. Planar: only two red samples arrive, yet the channel swap of row 0 still runs,
        // so the old bytes 01 and 03 trade places: 01 02 03 becomes 03 02 10.
        std::string first;  // the first pixel of the one row reached, as memory holds it
    } cases[] = {
        {"binary", std::string("\x10\x20\x30\x10\x20", 5), {}, "\x30\x20\x10"},
        {"decimal text", "16 32 48 16 32 48", [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; }, "\x30\x20\x10"},
        {"planar", "\x10\x10", [](TQXIOParams& p) { p.RawBitmapPlanar = true; }, "\x03\x02\x10"},
    };
    for (const TCase& c : cases) {
        TQXBitmap b(2, 4, qx24RGB);
        // Every row is preset to a known pattern so that any row the reader touches, or wrongly
        // leaves alone, shows up.
        for (int32_t y = 0; y < 4; ++y)
            std::memcpy(b.GetScanline(y), "\x01\x02\x03\x01\x02\x03", 6);
        ASSERT_FALSE(Read(c.bytes, b, c.setup).Aborted) << c.name;
        for (int32_t y = 0; y < 4; ++y) {
            // In every case only row 0 is reached, so all lower rows must still hold the preset
            // pattern.
            const std::string want = y == 0 ? c.first : "\x01\x02\x03";
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.GetScanline(y)), 3), want) << c.name << " row " << y;
        }
    }

    // A planar row of 5000 16-bit samples (10000 bytes, past the 8192-byte buffer) per plane.
    const int32_t w = 5000;
    // Three planes of little-endian 16-bit samples with values x*3+c for plane c. Each plane row
    // is 10000 bytes, more than one buffer's worth.
    std::string planes;
    for (int c = 0; c < 3; ++c)
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t v = uint16_t(x * 3 + c);
            planes += {char(v & 0xFF), char(v >> 8)};
        }
    TQXBitmap wide(w, 1, qxRGB48);
    // Because of the channel swap, each pixel's words come out in the reverse of plane order: word
    // 0 from the third plane and word 2 from the first. For x = 1 that is 5, 4, 3.
    Read(planes, wide, [](TQXIOParams& p) { p.RawBitmapPlanar = true; p.RawBitmapChannelOrder = true; });
    bool same = true;
    const auto* words = reinterpret_cast<const uint16_t*>(wide.GetScanline(0));
    // The loop stops at the first mismatch, so a failure costs one check rather than 5000.
    for (int32_t x = 0; x < w && same; ++x)
        same = words[3 * x] == uint16_t(x * 3 + 2) && words[3 * x + 1] == uint16_t(x * 3 + 1) && words[3 * x + 2] == uint16_t(x * 3);
    EXPECT_TRUE(same);
}

TEST(RawReader, ProgressAndRefusedLayouts)
{
    TQXBitmap b(2, 2, qx24RGB);
    // One progress step per plane, with 0 reported first: 3 planes give 33 and 66 between 0 and
    // 100.
    EXPECT_EQ(Read(kTwelve, b, [](TQXIOParams& p) { p.RawBitmapPlanar = true; }).Progress,
              (std::vector<int>{0, 33, 66, 100}));
    TQXBitmap cmyk(2, 2, qxCMYK);
    // Four CMYK planes give steps of 25.
    EXPECT_EQ(Read(std::string(16, 'x'), cmyk, [](TQXIOParams& p) { p.RawBitmapPlanar = true; }).Progress,
              (std::vector<int>{0, 25, 50, 75, 100}));

    // Layouts the reader must refuse: row alignments of 0, -8 and 12 (while 8 and 32 are accepted
    // elsewhere in this file), a negative header size, text into 1-bit pixels, and data format 3.
    struct TCase {
        const char* name;
        TQXPixelFormat format;
        std::function<void(TQXIOParams&)> setup;
    } refused[] = {
        {"alignment 0", qx8g, [](TQXIOParams& p) { p.RawBitmapRowAlign = 0; }},
        {"alignment -8", qx8g, [](TQXIOParams& p) { p.RawBitmapRowAlign = -8; }},
        {"alignment 12", qx8g, [](TQXIOParams& p) { p.RawBitmapRowAlign = 12; }},
        {"negative header", qx8g, [](TQXIOParams& p) { p.RawBitmapHeaderSize = -1; }},
        {"text into 1 bit", qx1g, [](TQXIOParams& p) { p.RawBitmapDataFormat = 1; }},
        {"unknown data format", qx8g, [](TQXIOParams& p) { p.RawBitmapDataFormat = 3; }},
    };
    for (const TCase& c : refused) {
        TQXBitmap target(16, 2, c.format);
        // The input is 64 '1' characters; each refusal must set the abort flag before writing
        // anything, so the target stays all zero.
        const TResult r = Read(std::string(64, '1'), target, c.setup);
        EXPECT_TRUE(r.Aborted) << c.name;
        EXPECT_TRUE(target.IsAllZero()) << c.name;
    }
    TQXBitmap f(2, 1, qx32f);
    // Hexadecimal text into float pixels is rejected by a thrown "Format unsupported" exception
    // rather than through the abort flag.
    try {
        Read("1 2", f, [](TQXIOParams& p) { p.RawBitmapDataFormat = 2; });
        ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), "Format unsupported");
    }
    // Formats without a rule are left alone.
    TQXBitmap lab(2, 1, qxCIELab);
    // An unsupported target format (Lab) is neither aborted nor written.
    EXPECT_FALSE(Read(kTwelve, lab).Aborted);
    EXPECT_TRUE(lab.IsAllZero());
}

TEST(RawReader, ImageMagickRawOutputsReadBackEqual)
{
    if (!peertest::HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // ImageMagick's built-in "rose:" image is 70 × 46 pixels; its 8-bit rgb output is the colour
    // reference for the cases below.
    const std::string rgb = peertest::Run("/usr/bin/convert rose: -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), 70u * 46u * 3u);
    struct TCase {
        const char* name;
        const char* options;  // of /usr/bin/convert rose:
        TQXPixelFormat format;
        std::function<void(TQXIOParams&)> setup;
        // True for layouts whose file bytes match the bitmap's memory bytes exactly: grey,
        // interleaved CMYK, and 16-bit little-endian.
        bool compareRows;  // the bitmap's bytes against the data, else its colours against rgb:
    } cases[] = {
        {"rgb", "-depth 8 rgb:-", qx24RGB, {}, false},
        {"rgb planes", "-depth 8 -interlace plane rgb:-", qx24RGB, [](TQXIOParams& p) { p.RawBitmapPlanar = true; }, false},
        {"gray", "-depth 8 gray:-", qx8g, {}, true},
        {"cmyk", "-depth 8 cmyk:-", qxCMYK, {}, true},
        {"cmyk planes", "-depth 8 -interlace plane cmyk:-", qxCMYK, [](TQXIOParams& p) { p.RawBitmapPlanar = true; }, false},
        {"16-bit rgb", "-depth 16 -endian LSB rgb:-", qxRGB48, {}, true},
        {"16-bit gray", "-depth 16 -endian LSB gray:-", qx16g, {}, true},
        {"bgr", "-depth 8 bgr:-", qx24RGB, [](TQXIOParams& p) { p.RawBitmapChannelOrder = true; }, false},
    };
    for (const TCase& c : cases) {
        const std::string data = peertest::Run(std::string("/usr/bin/convert rose: ") + c.options);
        TQXBitmap b(70, 46, c.format);
        const TResult r = Read(data, b, c.setup);
        ASSERT_FALSE(r.Aborted) << c.name;
        if (c.compareRows) {
            EXPECT_EQ(RowBytes(b), data) << c.name;
        } else if (c.format == qxCMYK) {
            const std::string interleaved = peertest::Run("/usr/bin/convert rose: -depth 8 cmyk:-");
            EXPECT_EQ(RowBytes(b), interleaved) << c.name;
        } else {
            // RGB layouts are compared by colour, since memory keeps channels in a different order
            // from the file.
            EXPECT_EQ(RGBBytes(b), rgb) << c.name;
        }
    }
}

}  // namespace
