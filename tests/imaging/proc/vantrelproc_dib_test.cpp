/*
 * Tests the exchange between TQXBitmap and device-independent bitmaps: CopyBitmaptoDIBEx exports
 * into a global block, and CopyDIBToBitmap imports either a packed DIB in memory or a global
 * block, with the pixel rows optionally supplied as separate bits. The helpers build packed DIBs
 * byte by byte, so each test controls the header, the colour table or masks, and the rows exactly.
 * Most checks go through both directions or compare against hand-worked bytes. YUV frames, drawing
 * into a TQXDibbitmap, and the unit's start and stop follow. The debug-log test sets the global
 * DebugLogFileName and restores it through a destructor.
 */
#include "imaging/proc/vantrelproc_dib.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxdibbitmap.h"
#include "imaging/io/acquisition.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_filters.h"
#include "platform/clipboard.h"
#include "platform/files.h"

#include "tests/imaging/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// ---- Helpers -------------------------------------------------------------------------------------

void FillRandom(TQXBitmap& b, uint32_t seed)
{
    // A fixed seed gives the same image on every run, and filling up to GetRowLen covers every
    // byte of a row, including packed bits and padding.
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t i = 0; i < b.GetRowLen(); ++i) row[i] = uint8_t(rng());
    }
}

// A packed DIB: 40-byte header, table entries (blue, green, red, 0), optional masks, then data.
std::vector<uint8_t> MakeDIB(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                             const std::vector<uint32_t>& tableOrMasks, const std::vector<uint8_t>& data,
                             uint32_t clrUsed = 0)
{
    plat::BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    // The buffer holds the 40-byte header, then 4 bytes per table entry or mask, then the data;
    // for example, three masks and 4 data bytes make 56 bytes.
    std::vector<uint8_t> out(40 + 4 * tableOrMasks.size() + data.size());
    // Only 40 header bytes are copied, which is the size the import needs before it reads a
    // header.
    std::memcpy(out.data(), &h, 40);
    if (!tableOrMasks.empty()) std::memcpy(out.data() + 40, tableOrMasks.data(), 4 * tableOrMasks.size());
    if (!data.empty()) std::memcpy(out.data() + 40 + 4 * tableOrMasks.size(), data.data(), data.size());
    return out;
}

int32_t Import(std::vector<uint8_t>& dib, TQXBitmap& b, const void* bits = nullptr, size_t bitsSize = 0)
{
    // The true flag passes the first argument as bytes in memory, bounded by dib.size(); the block
    // tests pass false with an HGLOBAL instead. bitsSize bounds the separate bits.
    return CopyDIBToBitmap(dib.data(), b, bits, true, dib.size(), bitsSize);
}

// The rows of a block the export made, as a vector.
std::vector<uint8_t> BlockBytes(plat::HGLOBAL block)
{
    // The whole block is copied so that it can be freed before any expectation runs.
    const auto* p = static_cast<const uint8_t*>(plat::GlobalLock(block));
    std::vector<uint8_t> out(p, p + plat::GlobalSize(block));
    plat::GlobalUnlock(block);
    return out;
}

plat::BITMAPINFOHEADER HeaderOf(const std::vector<uint8_t>& block)
{
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, block.data(), 40);
    return h;
}

bool IsBlack(TQXBitmap& b)
{
    // Only RGB is checked; alpha is ignored.
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TQXRGB c = b.GetPixelRGB(x, y);
            if (c.r || c.g || c.b) return false;
        }
    return true;
}

// ---- Export and import ---------------------------------------------------------------------------

TEST(DIBExchange, RoundTripsEveryFormatAtOddWidthsThroughAGlobalBlock)
{
    // qx16g has no DIB form of its own and comes back as 24-bit, as do qx8g and qx8p; only qx1g
    // keeps its format. The widths all leave rows that need padding to 4 bytes.
    const TQXPixelFormat formats[] = {qx1g, qx8g, qx8p, qx24RGB, qx16g};
    for (TQXPixelFormat format : formats)
        for (int32_t width : {1, 3, 7, 13, 33}) {
            SCOPED_TRACE(testing::Message() << "format " << int(format) << " width " << width);
            TQXBitmap source(width, 5, format);
            // The seed differs per width and format, so no two cases share an image.
            FillRandom(source, uint32_t(width * 31 + format));
            if (format == qx8p)
                for (int i = 0; i < 256; ++i) source.SetPaletteColor(i, uint32_t(i * 0x010305u));
            // An all-zero rectangle exports the whole image.
            plat::HGLOBAL block = CopyBitmaptoDIBEx(source, 0, 0, 0, 0, 96, 96);
            ASSERT_NE(block, nullptr);

            TQXBitmap back;
            // False marks the first argument as a global block. The return value is the DIB's bit
            // count: 1 for qx1g, 24 for qx24RGB and the converted qx16g, and 8 otherwise.
            const int32_t bits = CopyDIBToBitmap(block, back, nullptr, false);
            EXPECT_EQ(bits, format == qx1g ? 1 : (format == qx24RGB || format == qx16g ? 24 : 8));
            ASSERT_EQ(back.GetWidth(), width);
            ASSERT_EQ(back.GetHeight(), 5);
            EXPECT_EQ(back.GetPixelFormat(), format == qx1g ? qx1g : qx24RGB);
            for (int32_t y = 0; y < 5; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const TQXRGB a = source.GetPixelRGB(x, y), c = back.GetPixelRGB(x, y);
                    // Colours are compared through SameRGB rather than by raw bytes, because the
                    // formats differ on the way back.
                    ASSERT_TRUE(SameRGB(a, c)) << x << "," << y;
                }
            plat::GlobalFree(block);
        }
}

TEST(DIBExchange, ExportHeaderRowsAndResolution)
{
    TQXBitmap b(10, 10, qx24RGB);
    FillRandom(b, 1);
    // Dots per inch become pixels per metre with the fraction dropped: 72 / 0.0254 = 2834.6 gives
    // 2834, and 300 dpi gives 11811.
    plat::HGLOBAL block = CopyBitmaptoDIBEx(b, 0, 0, 0, 0, 72, 300);
    const std::vector<uint8_t> bytes = BlockBytes(block);
    plat::GlobalFree(block);
    // A 10-pixel row is 30 bytes padded to 32, and there are ten rows. The same 44 bytes of
    // overhead beyond the rows and the table appear in every export size in these tests.
    ASSERT_EQ(bytes.size(), 32u * 10 + 44);
    const plat::BITMAPINFOHEADER h = HeaderOf(bytes);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 10);
    EXPECT_EQ(h.biHeight, 10);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 2834);
    EXPECT_EQ(h.biYPelsPerMeter, 11811);
    // The first DIB row is the bitmap's bottom row.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 40, b.GetScanline(9), 30));
}

TEST(DIBExchange, ExportOfARectangleShiftsBitsAndClampsToTheImage)
{
    TQXBitmap b(20, 4, qx1g);
    FillRandom(b, 7);
    // The rectangle's right and bottom edges are exclusive: x 3 to 500 clamps to 3..19, giving 17
    // columns, and y 1 to 3 gives rows 1 and 2.
    plat::HGLOBAL block = CopyBitmaptoDIBEx(b, 3, 1, 500, 3, 96, 96);  // x2 past the width
    const std::vector<uint8_t> bytes = BlockBytes(block);
    plat::GlobalFree(block);
    const plat::BITMAPINFOHEADER h = HeaderOf(bytes);
    ASSERT_EQ(h.biWidth, 17);
    ASSERT_EQ(h.biHeight, 2);
    // Black then white, the white entry's fourth byte 255.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 48)),
              (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
    // Each 17-bit row pads to 4 bytes. DIB rows run bottom-up, so DIB row 0 is source row 2, and
    // each bit moves left by 3 so that source column 3 lands at DIB bit 0.
    for (int32_t dibRow = 0; dibRow < 2; ++dibRow) {
        const uint8_t* row = bytes.data() + 48 + 4 * dibRow;
        const uint8_t* src = b.GetScanline(2 - dibRow);
        for (int32_t x = 0; x < 17; ++x) EXPECT_EQ(GetPackedBit(row, x), GetPackedBit(src, x + 3)) << x;
    }

    // A left edge at 25 clamps to the width of 20 and leaves no columns, so no block is returned.
    EXPECT_EQ(CopyBitmaptoDIBEx(b, 25, 0, 30, 0, 96, 96), nullptr);  // nothing left after clamping
    TQXBitmap empty;
    EXPECT_EQ(CopyBitmaptoDIBEx(empty, 0, 0, 0, 0, 96, 96), nullptr);
}

TEST(DIBExchange, PaletteExportPadsTheTableTo256Entries)
{
    // Only palette entries 0 and 1 are set, yet the export still writes a full table.
    TQXBitmap b(3, 1, qx8p);
    b.SetPaletteColor(0, 0x112233);
    b.SetPaletteColor(1, 0x445566);
    b.GetScanline(0)[0] = 1;
    plat::HGLOBAL block = CopyBitmaptoDIBEx(b, 0, 0, 0, 0, 0, 0);
    const std::vector<uint8_t> bytes = BlockBytes(block);
    plat::GlobalFree(block);
    // One 3-byte row pads to 4, and the 1024 bytes are 256 entries of 4. With biClrUsed at 0 the
    // table counts as full.
    EXPECT_EQ(bytes.size(), 4u + 44 + 1024);
    EXPECT_EQ(HeaderOf(bytes).biClrUsed, 0u);
    // 0x445566 is stored as blue 0x66, green 0x55, red 0x44 at entry 1, which starts 4 bytes into
    // the table.
    EXPECT_EQ(bytes[40 + 4], 0x66);  // entry 1: blue, green, red
    EXPECT_EQ(bytes[40 + 6], 0x44);
    // The first data byte comes right after the 1024-byte table and holds index 1, written at
    // pixel 0.
    EXPECT_EQ(bytes[40 + 1024 + 0], 1);
}

TEST(DIBExchange, ExportTracesItsStepsInTheDebugLog)
{
    imgtest::ScratchDir dir("qs_diblog_");
    const std::string path = dir / "debug.log";
    // The destructor clears the name and closes the log even when an ASSERT returns early, so
    // later tests log nothing.
    struct Reset {
        ~Reset()
        {
            DebugLogFileName.clear();
            CloseDebugLog();
        }
    } reset;
    DebugLogFileName = plat::FromSysFileName(path);
    TQXBitmap grey(10, 2, qx8g), mono(9, 3, qx1g), wide(2, 2, qx16g);
    // The qx16g export logs two begins, because it converts to 24-bit and calls itself again.
    for (TQXBitmap* b : {&grey, &mono, &wide}) plat::GlobalFree(CopyBitmaptoDIBEx(*b, 0, 0, 0, 0, 96, 96));
    DebugLogFileName.clear();
    plat::GlobalFree(CopyBitmaptoDIBEx(grey, 0, 0, 0, 0, 96, 96));  // no name: no line

    std::vector<std::string> messages;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) {
        // Everything before " : " is a per-line prefix; only the message after it is compared.
        const size_t at = line.find(" : ");
        ASSERT_NE(at, std::string::npos) << line;
        messages.push_back(line.substr(at + 3));
    }
    // Rows of 12, 4 and 8 bytes; 1024 bytes of grey table, 8 of black and white.
    const std::vector<std::string> expected = {
        "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: allocate 1092 bytes",
        "_CopyBitmaptoDIBEx: qx8g or qx8p",
        "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: allocate 64 bytes",
        "_CopyBitmaptoDIBEx: qx1g",
        "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse",
        "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: allocate 60 bytes",
        "_CopyBitmaptoDIBEx: qx24RGB",
    };
    EXPECT_EQ(messages, expected);
}

TEST(DIBImport, FourBitRowsFillEveryPixelAtOddAndEvenWidths)
{
    // The entries are written little-endian, so 0x0000FF has blue 255 and 0xFF0000 has red 255.
    const std::vector<uint32_t> table = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
    for (int32_t width : {4, 5}) {
        // Indexes 0 1 2 3 0 ... on each row; rows of 4 bytes.
        std::vector<uint8_t> data(8, 0);
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t x = 0; x < width; ++x) data[r * 4 + x / 2] |= uint8_t((x % 4) << ((x & 1) ? 0 : 4));
        // biClrUsed of 4 matches the four table entries.
        std::vector<uint8_t> dib = MakeDIB(width, 2, 4, 0, table, data, 4);
        TQXBitmap b;
        EXPECT_EQ(Import(dib, b), 4);
        for (int32_t x = 0; x < width; ++x) {
            const TQXRGB c = b.GetPixelRGB(x, 0);
            const uint32_t entry = table[x % 4];
            EXPECT_EQ(c.b, entry & 255) << x;
            EXPECT_EQ(c.g, (entry >> 8) & 255) << x;
            EXPECT_EQ(c.r, (entry >> 16) & 255) << x;
        }
    }
}

TEST(DIBImport, SixteenBitMasks)
{
    struct Case {
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint16_t pixel;
        TQXRGB expected;
    };
    const Case cases[] = {
        // 5-5-5 without masks: red 31 reads 248.
        {0, {}, 0x7C00, MakeRGB(248, 0, 0)},
        {0, {}, 0x03E0, MakeRGB(0, 248, 0)},
        {0, {}, 0x001F, MakeRGB(0, 0, 248)},
        // 5-6-5 through bit fields.
        {3, {0xF800, 0x07E0, 0x001F}, 0xF800, MakeRGB(248, 0, 0)},
        {3, {0xF800, 0x07E0, 0x001F}, 0x07E0, MakeRGB(0, 252, 0)},
        {3, {0xF800, 0x07E0, 0x001F}, 0x0821, MakeRGB(8, 4, 8)},
        // 2-2-2: the red and green shifts are negative, so they go left.
        {3, {0x0030, 0x000C, 0x0003}, 0x0030, MakeRGB(192, 0, 0)},
        {3, {0x0030, 0x000C, 0x0003}, 0x000C, MakeRGB(0, 192, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        std::vector<uint8_t> dib =
            MakeDIB(1, 1, 16, c.compression, c.masks, {uint8_t(c.pixel), uint8_t(c.pixel >> 8), 0, 0});
        TQXBitmap b;
        ASSERT_EQ(Import(dib, b), 16);
        const TQXRGB got = b.GetPixelRGB(0, 0);
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
    }
}

TEST(DIBImport, ThirtyTwoBitsTopDownRowsAndIndexesPastTheTable)
{
    // 32 bits with and without bit fields: the first three bytes of each pixel.
    for (uint32_t compression : {0u, 3u}) {
        std::vector<uint32_t> masks;
        if (compression == 3) masks = {0xFF0000, 0xFF00, 0xFF};
        // Each pixel is blue, green, red, then 99; the fourth byte must not reach any channel.
        std::vector<uint8_t> dib = MakeDIB(1, 2, 32, compression, masks, {1, 2, 3, 99, 4, 5, 6, 99});
        TQXBitmap b;
        ASSERT_EQ(Import(dib, b), 32);
        EXPECT_EQ(b.GetPixelRGB(0, 1).b, 1);  // first row is the bottom row
        EXPECT_EQ(b.GetPixelRGB(0, 0).r, 6);
    }
    // A negative height puts the first row on top.
    std::vector<uint8_t> top = MakeDIB(1, -2, 24, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0});
    TQXBitmap b;
    ASSERT_EQ(Import(top, b), 24);
    EXPECT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetPixelRGB(0, 0).b, 1);
    EXPECT_EQ(b.GetPixelRGB(0, 1).b, 4);
    // Two table entries; index 5 reads black.
    std::vector<uint8_t> small = MakeDIB(2, 1, 8, 0, {0x808080, 0xFFFFFF}, {1, 5, 0, 0}, 2);
    ASSERT_EQ(Import(small, b), 8);
    EXPECT_EQ(b.GetPixelRGB(0, 0).r, 255);
    EXPECT_EQ(b.GetPixelRGB(1, 0).r, 0);
}

TEST(DIBImport, BadBlocksAreRefusedWithoutReadingPastThem)
{
    const std::vector<uint8_t> rows24(8, 0x7F);  // two 1-pixel rows
    struct Case {
        const char* name;
        std::vector<uint8_t> dib;
        // allocated marks the cases whose header is sound but whose kind or data is not read;
        // these give a black bitmap at the header's size.
        bool allocated;  // the bitmap ends 1 by 2 and black, rather than empty
    };
    std::vector<Case> cases = {
        {"rows cut short", MakeDIB(1, 2, 24, 0, {}, std::vector<uint8_t>(7, 0x7F)), false},
        {"run-length data", MakeDIB(1, 2, 8, 1, std::vector<uint32_t>(256, 0xFFFFFF), rows24), true},
        {"24 bits with bit fields", MakeDIB(1, 2, 24, 3, {0xFF, 0xFF00, 0xFF0000}, rows24), true},
        {"colour table past the block", MakeDIB(1, 2, 8, 0, {}, rows24, 0x40000000), false},
        {"unknown compression", MakeDIB(1, 2, 32, 7, {}, rows24), true},
        {"unknown bit count", MakeDIB(1, 2, 12, 0, {}, rows24), true},
        {"16-bit masks missing", MakeDIB(1, 2, 16, 3, {}, {}), false},
        {"32-bit rows where the masks belong", MakeDIB(1, 2, 32, 3, {}, rows24), false},
        {"zero width", MakeDIB(0, 2, 24, 0, {}, rows24), false},
        {"negative width", MakeDIB(-1, 2, 24, 0, {}, rows24), false},
        {"zero height", MakeDIB(1, 0, 24, 0, {}, rows24), false},
        {"most negative height", MakeDIB(1, INT32_MIN, 24, 0, {}, rows24), false},
        {"beyond the image limit", MakeDIB(1 << 15, 1 << 14, 24, 0, {}, rows24), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQXBitmap b(1, 2, qx24RGB);
        b.Fill(0xFFFFFF);  // an import into an equal size must not keep the old pixels
        // The return value is not checked here; only the bitmap's state is.
        CopyDIBToBitmap(c.dib.data(), b, nullptr, true, c.dib.size(), 0);
        if (c.allocated) {
            ASSERT_EQ(b.GetWidth(), 1);
            ASSERT_EQ(b.GetHeight(), 2);
            EXPECT_TRUE(IsBlack(b));
        } else {
            EXPECT_TRUE(b.IsEmpty());
        }
    }

    // No readable header: 0, and the bitmap is left as it was.
    TQXBitmap kept(2, 2, qx8g);
    // 39 bytes is one short of a header.
    std::vector<uint8_t> shortHeader(39, 0);
    EXPECT_EQ(CopyDIBToBitmap(shortHeader.data(), kept, nullptr, true, shortHeader.size(), 0), 0);
    std::vector<uint8_t> hugeBiSize = MakeDIB(1, 1, 24, 0, {}, rows24);
    // With its low byte at 0xFF, biSize claims at least 255 header bytes, more than the 48-byte
    // block holds.
    hugeBiSize[0] = 0xFF;
    EXPECT_EQ(CopyDIBToBitmap(hugeBiSize.data(), kept, nullptr, true, hugeBiSize.size(), 0), 0);
    EXPECT_EQ(CopyDIBToBitmap(nullptr, kept, nullptr, true, 100, 0), 0);
    EXPECT_EQ(kept.GetWidth(), 2);
}

TEST(DIBImport, AGlobalBlockIsBoundedByItsSizeAndBitsByTheirs)
{
    // The header claims more rows than the block holds.
    std::vector<uint8_t> dib = MakeDIB(2, 3, 24, 0, {}, std::vector<uint8_t>(16, 0x40));
    plat::HGLOBAL block = plat::GlobalAlloc(plat::GMEM_MOVEABLE, dib.size());
    std::memcpy(plat::GlobalLock(block), dib.data(), dib.size());
    plat::GlobalUnlock(block);
    TQXBitmap b;
    // The bit count comes from the header even when the rows cannot be read.
    EXPECT_EQ(CopyDIBToBitmap(block, b, nullptr, false), 24);
    EXPECT_TRUE(b.IsEmpty());
    // The low byte of GlobalFlags is the lock count, so zero shows the import unlocked the block
    // on its refusal path.
    EXPECT_EQ(plat::GlobalFlags(block) & 0xFF, 0u);  // unlocked again

    // The same header with separate bits of the right size.
    const std::vector<uint8_t> bits(24, 0x40);
    // Separate bits replace the rows after the header; here the block size argument is 0 and
    // bitsSize bounds the read.
    EXPECT_EQ(CopyDIBToBitmap(block, b, bits.data(), false, 0, bits.size()), 24);
    EXPECT_EQ(b.GetPixelRGB(1, 2).g, 0x40);
    // One byte short of 24 refuses the bits and leaves the bitmap empty.
    EXPECT_EQ(CopyDIBToBitmap(block, b, bits.data(), false, 0, bits.size() - 1), 24);
    EXPECT_TRUE(b.IsEmpty());
    plat::GlobalFree(block);
}

// ---- YUV frames ----------------------------------------------------------------------------------

TEST(YUVFrames, ConversionOfBlackWhiteAndAColour)
{
    // Luma 16 and 235 with neutral chroma 128 are the ends of the video range.
    const TQXRGB black = YUVToRGB(16, 128, 128), white = YUVToRGB(235, 128, 128);
    EXPECT_TRUE(SameRGB(black, MakeRGB(0, 0, 0)));
    EXPECT_TRUE(SameRGB(white, MakeRGB(255, 255, 255)));
    // d = 116.4; red 116.4 + 100 * 1.596 clamps.
    const TQXRGB c = YUVToRGB(116, 80, 228);
    EXPECT_EQ(c.r, 255);
    // 53.868 rounds to 54 and 19.536 rounds to 20, so results round to nearest rather than
    // truncate.
    EXPECT_EQ(c.g, 54);  // 116.4 - 81.3 + 18.768
    EXPECT_EQ(c.b, 20);  // 116.4 - 96.864
}

// Samples of a test frame: luma per pixel, chroma per chroma site, in data order (row r of the
// data, column x).
struct Samples {
    int32_t w, h;
    // Luma stays within 16..215, U within 30..219, and V within 40..219; because these are plain
    // formulas, any column past the width still has a sample.
    int32_t Y(int32_t x, int32_t r) const { return 16 + (x * 37 + r * 53) % 200; }
    int32_t U(int32_t site, int32_t r) const { return 30 + (site * 41 + r * 13) % 190; }
    int32_t V(int32_t site, int32_t r) const { return 40 + (site * 29 + r * 17) % 180; }
};

// Packs the samples in a layout; site(x) and chroma row(r) pick the chroma sample of a pixel.
struct Layout {
    const char* fourcc;
    bool bottomFirst;
    int32_t groupPixels;  // packed; 0 for planar
    // chromaStep is the subsampling factor: 2 gives one chroma sample per two pixels.
    int32_t chromaStep;   // pixels (and rows for planar) per chroma sample
};

std::vector<uint8_t> Pack(const Layout& l, const Samples& s)
{
    std::vector<uint8_t> out;
    const std::string f = l.fourcc;
    if (l.groupPixels == 0) {
        // The planar chroma planes round up: at 11 by 5 with step 2 they are 6 by 3, and with step
        // 4 they are 3 by 2.
        const int32_t cw = (s.w + l.chromaStep - 1) / l.chromaStep, ch = (s.h + l.chromaStep - 1) / l.chromaStep;
        for (int32_t r = 0; r < s.h; ++r)
            for (int32_t x = 0; x < s.w; ++x) out.push_back(uint8_t(s.Y(x, r)));
        std::vector<uint8_t> u, v;
        for (int32_t r = 0; r < ch; ++r)
            for (int32_t x = 0; x < cw; ++x) {
                u.push_back(uint8_t(s.U(x, r)));
                v.push_back(uint8_t(s.V(x, r)));
            }
        // I420 and IYUV store the U plane first; the other planar layouts store V first.
        const bool vFirst = f != "I420" && f != "IYUV";
        out.insert(out.end(), (vFirst ? v : u).begin(), (vFirst ? v : u).end());
        out.insert(out.end(), (vFirst ? u : v).begin(), (vFirst ? u : v).end());
        return out;
    }
    // Groups round up, so an odd width packs a final group that reads luma past the width, which
    // the decoder must skip.
    const int32_t groups = (s.w + l.groupPixels - 1) / l.groupPixels;
    for (int32_t r = 0; r < s.h; ++r)
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t x = g * l.groupPixels;
            const auto Y = [&](int32_t i) { return uint8_t(s.Y(x + i, r)); };
            // Packed layouts keep one chroma row per data row, taking a sample at each
            // chromaStep-th pixel.
            const auto U = [&](int32_t i) { return uint8_t(s.U((x + i) / l.chromaStep, r)); };
            const auto V = [&](int32_t i) { return uint8_t(s.V((x + i) / l.chromaStep, r)); };
            std::vector<uint8_t> b;
            if (f == "YUY2" || f == "YUNV") b = {Y(0), U(0), Y(1), V(0)};
            else if (f == "UYVY" || f == "UYNV" || f == "cyuv") b = {U(0), Y(0), V(0), Y(1)};
            else if (f == "YVYU") b = {Y(0), V(0), Y(1), U(0)};
            else if (f == "Y211") b = {Y(0), U(0), Y(2), V(0)};
            else if (f == "Y41P") b = {U(0), Y(0), V(0), Y(1), U(4), Y(2), V(4), Y(3), Y(4), Y(5), Y(6), Y(7)};
            else if (f == "IYU1") b = {U(0), Y(0), Y(1), V(0), Y(2), Y(3)};
            else if (f == "IYU2") b = {U(0), Y(0), V(0)};
            out.insert(out.end(), b.begin(), b.end());
        }
    return out;
}

TEST(YUVFrames, EveryLayoutAtAnOddWidthBothWaysUp)
{
    const Layout layouts[] = {
        {"I420", false, 0, 2}, {"IYUV", false, 0, 2}, {"YV12", false, 0, 2}, {"YVU9", false, 0, 4},
        {"YUY2", false, 2, 2}, {"YUNV", false, 2, 2}, {"UYVY", false, 2, 2}, {"UYNV", false, 2, 2},
        {"cyuv", true, 2, 2},  {"YVYU", false, 2, 2}, {"Y211", false, 4, 4}, {"Y41P", true, 8, 4},
        {"IYU1", false, 4, 4}, {"IYU2", false, 1, 1},
    };
    const Samples s{11, 5};
    for (const Layout& l : layouts)
        for (int32_t sign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << l.fourcc << " height " << sign * s.h);
            const std::vector<uint8_t> bits = Pack(l, s);
            std::vector<uint8_t> dib =
                MakeDIB(s.w, sign * s.h, 16, MakeFourCC(l.fourcc[0], l.fourcc[1], l.fourcc[2], l.fourcc[3]), {}, {});
            TQXBitmap b;
            ASSERT_EQ(Import(dib, b, bits.data(), bits.size()), 16);
            ASSERT_EQ(b.GetHeight(), s.h);
            // A positive height puts the first data row on top, except in the bottomFirst layouts,
            // where a negative height does.
            const bool topFirst = l.bottomFirst ? sign < 0 : sign > 0;
            for (int32_t r = 0; r < s.h; ++r)
                for (int32_t x = 0; x < s.w; ++x) {
                    int32_t yv = s.Y(x, r);
                    if (std::string(l.fourcc) == "Y211") yv = s.Y(x & ~1, r);  // one luma for two pixels
                    // Planar chroma rows are shared by chromaStep data rows; packed ones are not.
                    const int32_t cr = l.groupPixels == 0 ? r / l.chromaStep : r;
                    const TQXRGB want = YUVToRGB(yv, s.U(x / l.chromaStep, cr), s.V(x / l.chromaStep, cr));
                    const TQXRGB got = b.GetPixelRGB(x, topFirst ? r : s.h - 1 - r);
                    ASSERT_TRUE(SameRGB(want, got)) << "pixel " << x << " data row " << r;
                }
            // One byte short of the frame: nothing is read.
            ASSERT_EQ(Import(dib, b, bits.data(), bits.size() - 1), 16);
            EXPECT_TRUE(b.IsEmpty());
        }
}

TEST(YUVFrames, ClearLumaWordsAndFramesWithoutBits)
{
    // CLJR: V bits 0-5, U 6-11, four 5-bit lumas from bit 12, handed over unscaled.
    const uint32_t word = 20u | 33u << 6 | 1u << 12 | 9u << 17 | 17u << 22 | 31u << 27;
    const uint8_t bits[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    std::vector<uint8_t> dib = MakeDIB(3, 1, 8, MakeFourCC('C', 'L', 'J', 'R'), {}, {});
    TQXBitmap b;
    // CLJR reports 8 bits although its header is the only thing that says so; the four bytes of
    // bits hold the whole 3-pixel frame.
    ASSERT_EQ(Import(dib, b, bits, 4), 8);
    const int32_t luma[3] = {1, 9, 17};
    for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(SameRGB(b.GetPixelRGB(x, 0), YUVToRGB(luma[x], 33, 20))) << x;

    // YUV data come only through bits: rows after the header are not read.
    std::vector<uint8_t> packed = MakeDIB(2, 1, 16, MakeFourCC('Y', 'U', 'Y', '2'), {}, {200, 128, 200, 128});
    ASSERT_EQ(Import(packed, b), 16);
    EXPECT_TRUE(b.IsEmpty());
    // An unknown FOURCC is a kind that is not read: black at the frame's size.
    std::vector<uint8_t> unknown = MakeDIB(2, 1, 16, MakeFourCC('X', 'Y', 'Z', 'W'), {}, {});
    ASSERT_EQ(Import(unknown, b, bits, 4), 16);
    EXPECT_EQ(b.GetWidth(), 2);
    EXPECT_TRUE(IsBlack(b));
}

// ---- Drawing into a DIB section and the unit's start ---------------------------------------------

TEST(DIBDrawing, DrawsPalettedRowsAndRefusesShortData)
{
    const std::vector<uint32_t> table = {0x0000FF, 0x00FF00};
    // A negative height makes this top-down; each 3-byte row pads to 4, holding indexes 0 1 1 and
    // then 1 0 0.
    std::vector<uint8_t> dib = MakeDIB(3, -2, 8, 0, table, {0, 1, 1, 0, 1, 0, 0, 0}, 2);
    TQXDibbitmap d;
    EXPECT_EQ(DrawDIBToDibBitmap(dib.data(), d, nullptr, true, dib.size(), 0), 8);
    ASSERT_EQ(d.GetWidth(), 3);
    // The target is 24-bit whatever the source's bit count, so the pixels are stored blue, green,
    // red.
    ASSERT_EQ(d.GetBitCount(), 24);
    // Top-down: the first data row (0 1 1) is on top.
    const uint8_t* top = d.GetScanline(0);
    EXPECT_EQ(top[0], 0xFF);  // blue of entry 0
    // Pixel 1 starts at byte 3, so byte 4 is its green.
    EXPECT_EQ(top[4], 0xFF);  // green of entry 1
    const uint8_t* bottom = d.GetScanline(1);
    // The bottom row's pixel 0 is index 1, so its green byte is 255.
    EXPECT_EQ(bottom[1], 0xFF);

    std::vector<uint8_t> cut(dib.begin(), dib.end() - 1);
    TQXDibbitmap blank;
    // One byte short of the rows: the size is still set from the header, but nothing is drawn.
    EXPECT_EQ(DrawDIBToDibBitmap(cut.data(), blank, nullptr, true, cut.size(), 0), 8);
    ASSERT_EQ(blank.GetWidth(), 3);
    EXPECT_EQ(blank.GetScanline(0)[0], 0);
}

TEST(ProcessingUnit, StartRegistersTheClipboardFormatAndThePresets)
{
    StartVantrelProcUnit();
    // Registered clipboard formats are numbered from 0xC000, and registering the same name again
    // returns the same number.
    EXPECT_GE(VantrelRawClipboardFormat, 0xC000u);
    EXPECT_EQ(VantrelRawClipboardFormat, plat::RegisterClipboardFormatW(u"VANTREL RAW FORMAT"));
    ASSERT_EQ(FilterPresetNames().size(), 9u);
    EXPECT_EQ(FilterPresetNames()[3], u"Emboss");
    EXPECT_EQ(FilterPresets()[8].Divisor, 16);
    StopVantrelProcUnit();
    // Stopping the unit empties both preset lists.
    EXPECT_TRUE(FilterPresets().empty());
    EXPECT_TRUE(FilterPresetNames().empty());
}

}  // namespace
