#include "pdf/images/png.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string BE32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& data)
{
    std::string body = type + data;
    uint32_t crc = pdf::PNGCrc32(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    return BE32(static_cast<uint32_t>(data.size())) + body + BE32(crc);
}

std::string Signature() { return std::string(reinterpret_cast<const char*>(pdf::PNGSignature), 8); }

std::string Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t type)
{
    return Chunk("IHDR", BE32(w) + BE32(h) + std::string{char(depth), char(type), 0, 0, 0});
}

TEST(PNGCrc32, MatchesTheKnownValueOfIEND)
{
    const uint8_t iend[] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(pdf::PNGCrc32(iend, 4), 0xAE426082u);
}

TEST(PNGReader, RecordsChunkPositions)
{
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
    EXPECT_EQ(r.TransparencyPosition, 8 + 25 + 18);
    EXPECT_EQ(r.FirstIDATPosition, 8 + 25 + 18 + 13);
    EXPECT_EQ(r.ImageData, "abcde");

    plat::TStringStream again(png);
    pdf::TPNGReader scan;
    scan.ScanOnly = true;
    scan.ReadFromStream(again);
    EXPECT_EQ(scan.ImageData, "");
    EXPECT_EQ(scan.FirstIDATPosition, r.FirstIDATPosition);
}

TEST(PNGReader, StopsAtWhatItDoesNotAccept)
{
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
