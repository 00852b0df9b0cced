/*
 * Tests the PNG chunk reader and writer. Hand-built files with valid CRCs go through TPNGReader,
 * and the test compares the sizes and chunk offsets it records. Bitmaps go through TPNGWriter,
 * whose output is split back into chunks, CRC-checked, inflated and read back with libpng. Each
 * chunk is 12 bytes plus its data, so every expected offset in the reader tests is a sum of chunk
 * sizes.
 */
#include "pdf/images/png.h"

#include "pdf/core/flate.h"
#include "platform/graphics.h"

#include <gtest/gtest.h>
#include <png.h>

#include <memory>
#include <string>

namespace {

// Four big-endian bytes, the byte order of every PNG length, size and CRC field.
std::string BE32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Builds a whole chunk: data length, type, data, then a CRC over type and data only. An empty
// chunk is 12 bytes, and IHDR, with its 13 data bytes, is 25.
std::string Chunk(const std::string& type, const std::string& data)
{
    std::string body = type + data;
    uint32_t crc = pdf::PNGCrc32(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return BE32(static_cast<uint32_t>(data.size())) + body + BE32(crc);
}

std::string Signature() { return std::string(reinterpret_cast<const char*>(pdf::PNGSignature), 8); }

// IHDR data is width, height, bit depth and colour type, followed by zero compression, filter and
// interlace bytes.
std::string Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type)
{
    return Chunk("IHDR", BE32(w) + BE32(h) + std::string{char(depth), char(type), 0, 0, 0});
}

// 0xAE426082 is the CRC that ends every IEND chunk, so the checksum is tested on a value every PNG
// carries.
TEST(PNGCrc32, MatchesTheKnownValueOfIEND)
{
    const uint8_t iend[] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(pdf::PNGCrc32(iend, 4), 0xAE426082u);
}

TEST(PNGReader, RecordsChunkPositions)
{
    // A 1-bit palette image with a 6-byte palette (two entries, hence PaletteCount 2) and one tRNS
    // byte. Its image data is split over two IDAT chunks.
    std::string png = Signature() + Ihdr(2, 1, 1, 3) + Chunk("PLTE", std::string("\0\0\0\xFF\xFF\xFF", 6)) +
                      Chunk("tRNS", std::string("\0", 1)) + Chunk("IDAT", "abc") + Chunk("IDAT", "de") +
                      Chunk("IEND", "");
    plat::TStringStream s(png);
    pdf::TPNGReader r;
    r.ReadFromStream(s);
    EXPECT_EQ(r.Width, 2u);
    EXPECT_EQ(r.Height, 1u);
    EXPECT_EQ(r.BitDepth, 1);
    EXPECT_EQ(r.ColorType, 3);
    EXPECT_EQ(r.PalettePosition, 41);  // after the signature (8), IHDR (25) and the PLTE head (8)
    EXPECT_EQ(r.PaletteCount, 2);
    // Unlike PalettePosition, these two positions are where their chunks begin: 8 + 25 + 18 ends
    // PLTE, and the 13-byte tRNS chunk follows.
    EXPECT_EQ(r.TransparencyPosition, 8 + 25 + 18);
    EXPECT_EQ(r.FirstIDATPosition, 8 + 25 + 18 + 13);
    // The data of consecutive IDAT chunks is joined in order.
    EXPECT_EQ(r.ImageData, "abcde");

    plat::TStringStream again(png);
    pdf::TPNGReader scan;
    // ScanOnly records the same positions but keeps no image data.
    scan.ScanOnly = true;
    scan.ReadFromStream(again);
    EXPECT_EQ(scan.ImageData, "");
    EXPECT_EQ(scan.FirstIDATPosition, r.FirstIDATPosition);
}

TEST(PNGReader, StopsAtWhatItDoesNotAccept)
{
    // Width shows how far the reader got. 0 means IHDR was never accepted, while the IHDR width
    // means it stopped after IHDR. No case records a palette.
    struct Case { std::string name; std::string data; uint32_t width; int palette; } cases[] = {
        {"no signature", "GIF89a" + Ihdr(5, 5, 8, 2), 0, 0},
        {"first chunk not IHDR", Signature() + Chunk("PLTE", "abc") + Ihdr(5, 5, 8, 2), 0, 0},
        {"length beyond the stream", Signature() + Ihdr(5, 5, 8, 3) + BE32(0x7FFFFFF0) + "PLTE", 5, 0},
        {"truncated chunk data", Signature() + Ihdr(5, 5, 8, 3) + BE32(6) + "PLTEabc", 5, 0},
        {"short IHDR", Signature() + Chunk("IHDR", "abc"), 0, 0},
        {"nothing after IHDR's CRC", Signature() + Ihdr(7, 5, 8, 3), 7, 0},
    };
    for (const auto& c : cases) {
        plat::TStringStream s(c.data);
        pdf::TPNGReader r;
        r.ReadFromStream(s);
        EXPECT_EQ(r.Width, c.width) << c.name;
        EXPECT_EQ(r.PaletteCount, c.palette) << c.name;
        EXPECT_EQ(r.PalettePosition, 0) << c.name;
    }
}

}  // namespace

namespace {

// A 24-bit bitmap filled by a function of (x, y) returning R, G, B.
template <typename F>
std::unique_ptr<plat::TBitmap> MakeBitmap(int w, int h, F rgb)
{
    auto bmp = std::make_unique<plat::TBitmap>();
    bmp->SetPixelFormat(plat::pf24bit);
    bmp->SetSize(w, h);
    // rgb returns 0xRRGGBB, but a 24-bit scan line stores each pixel as blue, green, red, so the
    // bytes are written in reverse.
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            uint32_t c = rgb(x, y);
            row[3 * x] = static_cast<uint8_t>(c);           // blue
            row[3 * x + 1] = static_cast<uint8_t>(c >> 8);  // green
            row[3 * x + 2] = static_cast<uint8_t>(c >> 16); // red
        }
    }
    return bmp;
}

struct Chunks {
    std::vector<std::pair<std::string, std::string>> list;
    std::string Find(const std::string& type) const
    {
        for (auto& [t, d] : list)
            if (t == type) return d;
        return "<none>";
    }
};

Chunks SplitChunks(const std::string& png)
{
    Chunks c;
    // Starts after the 8-byte signature. Each pass needs at least a chunk's 12 fixed bytes left.
    size_t p = 8;
    while (p + 12 <= png.size()) {
        auto* b = reinterpret_cast<const uint8_t*>(png.data() + p);
        uint32_t len = (uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        std::string type = png.substr(p + 4, 4);
        std::string data = png.substr(p + 8, len);
        // The CRC covers len + 4 bytes starting at the type. It is compared with the four bytes
        // that follow the data.
        uint32_t crc = pdf::PNGCrc32(b + 4, len + 4);
        auto* e = b + 8 + len;
        EXPECT_EQ(crc, (uint32_t(e[0]) << 24) | (e[1] << 16) | (e[2] << 8) | e[3]) << type;
        c.list.emplace_back(type, data);
        p += 12 + len;
    }
    return c;
}

TEST(PNGWriter, WritesTruecolourChunksInOrder)
{
    // Pixel 0 is red and pixel 1 is blue.
    auto bmp = MakeBitmap(2, 1, [](int x, int) { return x == 0 ? 0xFF0000u : 0x0000FFu; });
    pdf::TPNGWriter w(*bmp);
    plat::TMemoryStream s;
    w.WriteToStream(s);
    std::string png = s.DataString();
    ASSERT_EQ(png.substr(0, 8), Signature());
    Chunks c = SplitChunks(png);
    ASSERT_EQ(c.list.size(), 4u);
    EXPECT_EQ(c.list[0].first, "IHDR");
    // Bit depth 8 and colour type 2 (truecolour), then zero compression, filter and interlace
    // bytes.
    EXPECT_EQ(c.list[0].second, BE32(2) + BE32(1) + std::string("\x08\x02\x00\x00\x00", 5));
    EXPECT_EQ(c.list[1].first, "pHYs");
    // pHYs gives 1 pixel per unit on both axes, with unit byte 1.
    EXPECT_EQ(c.list[1].second, std::string("\0\0\0\x01\0\0\0\x01\x01", 9));
    EXPECT_EQ(c.list[2].first, "IDAT");
    // The single row is filter byte 0, then red FF 00 00, then blue 00 00 FF.
    EXPECT_EQ(pdf::FlateDecompress(c.list[2].second), std::string("\x00\xFF\x00\x00\x00\x00\xFF", 7));
    EXPECT_EQ(c.list[3].first, "IEND");
    EXPECT_EQ(c.list[3].second, "");
}

TEST(PNGWriter, ABitmapWithoutColumnsGetsAnEmptyImageData)
{
    // An image of /Width 0 reaches the writer as a 0 x 4 bitmap that has no rows to read.
    plat::TBitmap bmp;
    bmp.SetSize(0, 4);
    pdf::TPNGWriter w(bmp);
    plat::TMemoryStream s;
    ASSERT_NO_THROW(w.WriteToStream(s));
    Chunks c = SplitChunks(s.DataString());
    ASSERT_EQ(c.list.size(), 4u);
    EXPECT_EQ(c.list[0].second.substr(0, 8), BE32(0) + BE32(4));
    EXPECT_EQ(c.Find("IDAT"), "");
}

TEST(PNGWriter, CarriesTheICCProfileCompressed)
{
    auto bmp = MakeBitmap(640, 480, [](int, int) { return 0u; });
    pdf::TPNGWriter w(*bmp);
    w.SetICCProfile("profile bytes");
    plat::TMemoryStream s;
    w.WriteToStream(s);
    Chunks c = SplitChunks(s.DataString());
    EXPECT_EQ(c.Find("IHDR"), BE32(640) + BE32(480) + std::string("\x08\x02\x00\x00\x00", 5));
    std::string iccp = c.Find("iCCP");
    // iCCP data is the profile name, its zero terminator, compression method 0, then the deflated
    // profile.
    ASSERT_EQ(iccp.substr(0, 12), std::string("ZRLProfile\0\0", 12));
    EXPECT_EQ(pdf::FlateDecompress(iccp.substr(12)), "profile bytes");
    EXPECT_EQ(c.list[2].first, "iCCP");  // before IDAT
}

// At zlib's default level and stored (level 0), libpng reads the same pixels back; stored data
// is a zlib stream of stored blocks, as large as the raw image and then some. Levels outside
// -1..9 are refused.
TEST(PNGWriter, LibpngReadsThePixelsBack)
{
    // Each channel is a different function of x and y, so a swapped channel or a shifted row shows
    // up as a mismatch.
    auto colour = [](int x, int y) { return uint32_t((x * 37) & 0xFF) << 16 | uint32_t((y * 11) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF); };
    auto bmp = MakeBitmap(33, 7, colour);
    for (const int level : {-1, 0}) {
        SCOPED_TRACE(level);
        pdf::TPNGWriter w(*bmp);
        // A new writer starts at -1, zlib's default level.
        EXPECT_EQ(w.CompressionLevel(), -1);
        ASSERT_TRUE(w.SetCompressionLevel(level));
        plat::TMemoryStream s;
        w.WriteToStream(s);

        const std::string_view png(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
        const size_t idat = png.find("IDAT");
        ASSERT_NE(idat, std::string_view::npos);
        const auto* p = reinterpret_cast<const uint8_t*>(png.data()) + idat;
        // The four bytes before the type hold the chunk's data length.
        const uint32_t length = uint32_t(p[-4]) << 24 | uint32_t(p[-3]) << 16 | uint32_t(p[-2]) << 8 | p[-1];
        // p[4] is the zlib header's first byte. p[6] is the first deflate block's header byte,
        // whose bits 1 and 2 hold the block type.
        if (level == 0) {
            EXPECT_EQ(p[4] & 0x0F, 8);  // deflate
            EXPECT_EQ(p[6] & 0x06, 0);  // the first block is stored
            // 7 rows of one filter byte plus 33 RGB pixels make 700 raw bytes, and stored blocks
            // add to that rather than shrink it.
            EXPECT_GT(length, 7u * (1 + 33 * 3));
        }

        // libpng's simplified API: begin reads the header, and finish decodes into a buffer sized
        // for 3-byte RGB pixels.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, s.Memory(), static_cast<size_t>(s.Size())));
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        ASSERT_EQ(image.width, 33u);
        ASSERT_EQ(image.height, 7u);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 33; ++x) {
                const uint8_t* q = &pixels[(y * 33 + x) * 3];
                // Packs libpng's R, G, B back into 0xRRGGBB so it can be compared with colour.
                ASSERT_EQ(uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2], colour(x, y)) << x << "," << y;
            }
    }
    // Refused levels leave the level unchanged at -1.
    pdf::TPNGWriter w(*bmp);
    EXPECT_FALSE(w.SetCompressionLevel(10));
    EXPECT_FALSE(w.SetCompressionLevel(-2));
    EXPECT_EQ(w.CompressionLevel(), -1);
}

// The image data is the whole raw image (filter byte 0, then red, green, blue per pixel) through
// FlateCompress, byte for byte, however many deflate blocks and output steps it spans; written
// over the start of a longer stream, the PNG overwrites those bytes and leaves the rest.
TEST(PNGWriter, ImageDataIsTheWholeRawImageDeflated)
{
    auto noise = [](int x, int y) { return (uint32_t(x) * 2654435761u + uint32_t(y) * 40503u) >> 8; };
    // Rebuilds what the writer should deflate: per row, a 0 filter byte, then each pixel's blue,
    // green, red bytes turned into red, green, blue.
    auto rawOf = [](plat::TBitmap& b) {
        std::string raw;
        for (int y = 0; y < b.Height(); ++y) {
            raw += '\0';
            const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
            for (int x = 0; x < b.Width(); ++x, p += 3) raw += {char(p[2]), char(p[1]), char(p[0])};
        }
        return raw;
    };
    struct Case {
        const char* name;
        int w, h;
        size_t before;  // bytes already in the stream past the position
    } cases[] = {
        {"one pixel", 1, 1, 0},
        {"empty", 0, 0, 0},
        {"noise over many blocks and output steps", 701, 500, 0},
        {"over a longer stream", 40, 30, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bmp = MakeBitmap(c.w, c.h, noise);
        const std::string raw = rawOf(*bmp);
        plat::TMemoryStream s;
        // Fills the stream with before bytes of 'x' and rewinds, so the PNG is written over them.
        s.WriteBytes(std::string(c.before, 'x'));
        s.SetPosition(0);
        pdf::TPNGWriter w(*bmp);
        w.WriteToStream(s);
        const std::string png = s.DataString();
        // Only the bytes up to the writer's end position are parsed, which leaves the trailing 'x'
        // bytes out.
        Chunks chunks = SplitChunks(png.substr(0, size_t(s.Position())));
        // An empty image must give an IDAT with no data at all, not a compressed empty stream.
        EXPECT_TRUE(chunks.Find("IDAT") == (raw.empty() ? std::string() : pdf::FlateCompress(raw)));
        EXPECT_EQ(chunks.list.back().first, "IEND");
        // The stream grows only where the PNG runs past what was there. 40 x 30 pixels deflate to
        // far less than 100000 bytes, so that case keeps size 100000.
        EXPECT_EQ(png.size(), std::max<size_t>(c.before, size_t(s.Position())));
        EXPECT_EQ(png.substr(size_t(s.Position())), std::string(png.size() - size_t(s.Position()), 'x'));
    }
}

}  // namespace
