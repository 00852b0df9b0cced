// The byte limit as every reader applies it: a picture whose pixels pass the pixel limit but whose
// padded rows (with the alpha, data and sample buffers the reader holds beside them) pass the byte
// limit is refused before anything is allocated, and one a little smaller reads.
#include "imaging/codecs/codec_limits.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace imaging;

// Restores the pixel limit when a test ends, however it ends.
struct TLimitScope {
    explicit TLimitScope(int64_t limit) { SetCodecPixelLimit(limit); }
    ~TLimitScope() { SetCodecPixelLimit(-1); }
};

void Put16(std::string& s, uint32_t v) { s += char(v & 255), s += char((v >> 8) & 255); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// An 8-bit run-length BMP of width x height whose data is `codes` and the end-of-bitmap code: with
// no codes, a few bytes that claim a whole picture.
std::string RunLengthBMP(uint32_t width, uint32_t height, const std::string& codes = {})
{
    std::string s = "BM";
    Put32(s, uint32_t(14 + 40 + 1024 + codes.size() + 2));
    Put32(s, 0);
    Put32(s, 14 + 40 + 1024);
    Put32(s, 40);
    Put32(s, width);
    Put32(s, height);
    Put16(s, 1);
    Put16(s, 8);
    Put32(s, 1);  // RLE8
    Put32(s, uint32_t(codes.size() + 2));
    Put32(s, 2835), Put32(s, 2835), Put32(s, 256), Put32(s, 0);
    for (int i = 0; i < 256; ++i) s += char(i), s += char(i), s += char(i), s += '\0';
    s += codes;
    s += std::string("\0\1", 2);
    return s;
}

// A WBMP of width x height (each side below 2^14), white.
std::string WBMP(uint32_t width, uint32_t height)
{
    std::string s("\0\0", 2);
    for (uint32_t side : {width, height}) {
        if (side >= 128) s += char(0x80 | (side >> 7));
        s += char(side & 127);
    }
    return s + std::string(size_t((width + 7) / 8) * height, '\xff');
}

// A one-pixel-wide grey ramp of `height` rows written by the engine's writer for `type`.
std::string Written(TQXFileType type, int32_t height)
{
    TVantrelIO io(nullptr);
    TQXBitmap& b = *io.Bitmap();
    b.Allocate(1, height, qx24RGB);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t v = uint8_t(y * 7);
        uint8_t* p = b.GetScanline(y);
        p[0] = p[1] = p[2] = v;
    }
    if (type == qxftICO) {
        io.Params().ICOSizes.fill({});
        io.Params().ICOSizes[0] = {1, height};
        io.Params().ICOBitCount.fill(0);
        io.Params().ICOBitCount[0] = 24;
    }
    plat::TStringStream out("");
    io.SaveToStream(out, type);
    EXPECT_FALSE(io.Aborting()) << type;
    return out.DataString();
}

struct TReadResult {
    bool Aborted = false;
    int32_t Width = 0, Height = 0;
};

TReadResult ReadBack(const std::string& bytes, TQXFileType type = qxftUnknown)
{
    TVantrelIO io(nullptr);
    plat::TStringStream in(bytes);
    if (type == qxftUnknown)
        io.LoadFromStream(in);
    else
        io.LoadFromStreamFormat(in, type);
    return {io.Aborting(), io.Bitmap()->GetWidth(), io.Bitmap()->GetHeight()};
}

TEST(CodecLimits, BitmapFitsCountsPaddedRowsAndWhatIsHeldBeside)
{
    TLimitScope scope(1000);  // 3000 bytes of rows and 93 for the buffers beside them
    EXPECT_EQ(CodecByteLimit(), 3093);
    EXPECT_TRUE(CodecBitmapFits(1, 773, 24));             // 4 bytes a row: 3092
    EXPECT_FALSE(CodecBitmapFits(1, 774, 24));            // pixels fit, bytes do not
    EXPECT_FALSE(CodecBitmapFits(1, 773, 8, 2));          // two bytes held beside
    EXPECT_TRUE(CodecBitmapFits(32, 31, 1, 3093 - 124));  // 1-bit rows of 4 bytes
    EXPECT_FALSE(CodecBitmapFits(1001, 1, 1));            // past the pixel limit
    EXPECT_FALSE(CodecBitmapFits(0, 10, 24));
    EXPECT_FALSE(CodecBitmapFits(10, 10, 0));
    EXPECT_FALSE(CodecBitmapFits(10, 10, 8, -1));
    EXPECT_FALSE(CodecBitmapFits(10, 10, 8, INT64_MAX));  // no overflow into a fit
}

TEST(CodecLimits, PackedBitmapFitsPastThePixelCountWhileItsBytesFit)
{
    struct TCase {
        int64_t Width, Height;
        int32_t Bits;
        int64_t Extra;
        bool Fits;
    };
    {
        TLimitScope scope(1000);  // 3093 bytes; at most 2000 pixels past the pixel count
        const TCase cases[] = {
            {40, 40, 1, 0, true},           // 1600 pixels in 320 bytes
            {40, 40, 8, 0, true},           // 1600 bytes
            {44, 45, 8, 1113, true},        // 1980 pixels, 1980 bytes and 1113 held beside
            {44, 45, 8, 1114, false},
            {45, 45, 1, 0, false},          // 2025 pixels
            {2, 999, 8, 0, false},          // 1998 pixels, but 4-byte rows: 3996 bytes
            {40, 40, 16, 0, false},         // past eight bits a pixel
            {40, 40, 24, 0, false},
            {1001, 1, 1, 0, false},         // a side past the pixel count
            {1, 1001, 1, 0, false},
            {40, 40, 1, -1, false},
            {40, 40, 1, INT64_MAX, false},  // no overflow into a fit
            {0, 40, 1, 0, false},
            {40, 40, 0, 0, false},
            {1, 773, 24, 0, true},          // what CodecBitmapFits admits is admitted
        };
        for (const TCase& c : cases)
            EXPECT_EQ(CodecPackedBitmapFits(c.Width, c.Height, c.Bits, c.Extra), c.Fits)
                << c.Width << " x " << c.Height << " at " << c.Bits << " + " << c.Extra;
    }
    // The default limit: a 20000 x 20000 page reads at 1 or 8 bits, not as 1.2 GB of 24-bit rows.
    EXPECT_TRUE(CodecPackedBitmapFits(20000, 20000, 1, 2500));
    EXPECT_TRUE(CodecPackedBitmapFits(20000, 20000, 8));
    EXPECT_FALSE(CodecPackedBitmapFits(20000, 20000, 24));
    EXPECT_TRUE(CodecPackedBitmapFits(23170, 23170, 1));
    EXPECT_FALSE(CodecPackedBitmapFits(23171, 23171, 1));
    EXPECT_FALSE(CodecPackedBitmapFits(INT32_MAX, 1, 1));
    TLimitScope huge(INT64_MAX);
    EXPECT_FALSE(CodecPackedBitmapFits(INT64_MAX, INT64_MAX, 1));
}

TEST(CodecLimits, ARunLengthBMPOfFewBytesCannotClaimPaddedRowsPastTheLimit)
{
    // The default limit: 2^28 one-pixel rows are 1 GiB of 4-byte rows, past 768 MiB.
    const TReadResult tall = ReadBack(RunLengthBMP(1, uint32_t(1) << 28));
    EXPECT_TRUE(tall.Aborted);
    EXPECT_EQ(tall.Height, 0);
    TLimitScope scope(4096);  // 12288 bytes
    const TReadResult over = ReadBack(RunLengthBMP(1, 4096));
    EXPECT_TRUE(over.Aborted);
    EXPECT_EQ(over.Height, 0);
    // The bitmap and the data, whose 13 runs of 255 could fill 3315 pixels; the end-of-bitmap
    // code alone cannot fill them.
    std::string runs;
    for (int i = 0; i < 13; ++i) runs += std::string("\xFF\x07", 2);
    const TReadResult under = ReadBack(RunLengthBMP(1, 3070, runs));
    EXPECT_FALSE(under.Aborted);
    EXPECT_EQ(under.Height, 3070);
    EXPECT_TRUE(ReadBack(RunLengthBMP(1, 3070)).Aborted);
}

TEST(CodecLimits, EveryReaderRefusesRowsPaddedPastTheByteLimit)
{
    // Files written at the default limit, read at a lowered one: 1024 pixels, 3072 bytes. A
    // one-pixel-wide picture takes 4 bytes a row whatever its depth, so `over` rows fit the pixel
    // limit but not the byte limit; `under` rows, with the reader's other buffers, fit both.
    struct TCase {
        TQXFileType Type;
        int32_t Over, Under;
    } cases[] = {
        // Beside the bitmap: a file row (BMP, TGA), the strip read whole (TIFF, 3 bytes a row),
        // the file's bytes (HD Photo, PCX).
        {qxftBMP, 1024, 700},  {qxftPNG, 1024, 700}, {qxftTGA, 1024, 700}, {qxftTIFF, 1024, 400},
        {qxftJPEG, 1024, 600}, {qxftPXM, 1024, 600}, {qxftPCX, 1024, 200}, {qxftGIF, 1024, 300},
        {qxftHDP, 1024, 300},  {qxftJP2, 1024, 150}, {qxftWBMP, 1024, 700},
        // Colour rows, AND mask, alpha mask and bitmap: 16 bytes a row; icons are at most 256.
        {qxftICO, 256, 150},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Type);
        // The WBMP writer keeps sides within 255: the file is made here, a byte a row.
        const std::string over = c.Type == qxftWBMP ? WBMP(1, c.Over) : Written(c.Type, c.Over);
        const std::string under = c.Type == qxftWBMP ? WBMP(1, c.Under) : Written(c.Type, c.Under);
        ASSERT_FALSE(over.empty());
        TLimitScope scope(1024);
        const TReadResult refused = ReadBack(over, c.Type);
        EXPECT_TRUE(refused.Aborted);
        EXPECT_EQ(refused.Height, 0);
        const TReadResult read = ReadBack(under, c.Type);
        EXPECT_FALSE(read.Aborted);
        EXPECT_EQ(read.Width, 1);
        EXPECT_EQ(read.Height, c.Under);
    }
}

}  // namespace
