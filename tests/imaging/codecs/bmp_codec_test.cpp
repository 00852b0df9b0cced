// The BMP reader against ImageMagick on files built here byte by byte, the writer's files read back
// by ImageMagick, and the damaged files the reader must survive.
#include "imaging/codecs/bmp_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v);
    Put16(s, v >> 16);
}
uint32_t Get32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// A BMP file as the tests want it; the fields are written as given, so that damaged files can be
// made as easily as good ones.
struct TBmpFile {
    uint32_t HeaderSize = 40;
    int32_t Width = 0;
    int32_t Height = 0;  // negative: rows top-down
    uint16_t Bits = 24;
    uint32_t Compression = 0;
    std::vector<TQXRGB> Palette{};
    int64_t ColorsUsed = -1;  // -1: the palette's size
    std::array<uint32_t, 3> Masks{};  // written with compression 3 and 6
    uint32_t AlphaMask = 0;           // compression 6, or inside a header of 56 bytes or more
    std::string Pixels{};
    bool FileHeader = true;
    int64_t FileSize = -1;  // -1: the real size
    int32_t PpmX = 3780, PpmY = 3780;

    std::string Bytes() const
    {
        std::string info;
        Put32(info, HeaderSize);
        if (HeaderSize == 12) {
            Put16(info, uint32_t(Width));
            Put16(info, uint32_t(Height));
            Put16(info, 1);
            Put16(info, Bits);
            for (const TQXRGB& c : Palette) info += {char(c.b), char(c.g), char(c.r)};
        } else {
            Put32(info, uint32_t(Width));
            Put32(info, uint32_t(Height));
            Put16(info, 1);
            Put16(info, Bits);
            Put32(info, Compression);
            Put32(info, uint32_t(Pixels.size()));
            Put32(info, uint32_t(PpmX));
            Put32(info, uint32_t(PpmY));
            Put32(info, uint32_t(ColorsUsed < 0 ? Palette.size() : size_t(ColorsUsed)));
            Put32(info, 0);
            if (HeaderSize >= 52) {
                // Bit fields inside the header.
                info.resize(40, '\0');
                for (uint32_t m : Masks) Put32(info, m);
                Put32(info, AlphaMask);
            }
            info.resize(HeaderSize, '\0');
            if (HeaderSize < 52 && (Compression == 3 || Compression == 6)) {
                for (uint32_t m : Masks) Put32(info, m);
                if (Compression == 6)
                    Put32(info, AlphaMask);
            }
            for (const TQXRGB& c : Palette) info += {char(c.b), char(c.g), char(c.r), 0};
        }
        if (!FileHeader) return info + Pixels;
        std::string file = "BM";
        const size_t total = 14 + info.size() + Pixels.size();
        Put32(file, FileSize < 0 ? uint32_t(total) : uint32_t(FileSize));
        Put32(file, 0);
        Put32(file, uint32_t(14 + info.size()));
        return file + info + Pixels;
    }
};

// File rows (bottom-up unless topDown) of w x h pixels of `bits`, padded to 4 bytes; value(x, y)
// is an index, a 16-bit word, 0xRRGGBB, or 0xAARRGGBB for 32 bits.
std::string Rows(int32_t w, int32_t h, int bits, const std::function<uint32_t(int32_t, int32_t)>& value,
                 bool topDown = false)
{
    const size_t rowLength = size_t((w * bits + 31) / 32 * 4);
    std::string out;
    for (int32_t r = 0; r < h; ++r) {
        const int32_t y = topDown ? r : h - 1 - r;
        std::string row(rowLength, '\0');
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = value(x, y);
            switch (bits) {
            case 1: row[size_t(x / 8)] = char(uint8_t(row[size_t(x / 8)]) | (v & 1) << (7 - x % 8)); break;
            case 4: row[size_t(x / 2)] = char(uint8_t(row[size_t(x / 2)]) | (v & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[size_t(x)] = char(v); break;
            case 16: row[size_t(2 * x)] = char(v), row[size_t(2 * x + 1)] = char(v >> 8); break;
            default:
                for (int k = 0; k < bits / 8; ++k) row[size_t(x * bits / 8 + k)] = char(v >> (8 * k));
            }
        }
        out += row;
    }
    return out;
}

std::vector<TQXRGB> Ramp(int count)
{
    std::vector<TQXRGB> p;
    for (int i = 0; i < count; ++i)
        p.push_back(TQXRGB{uint8_t(i * 37 % 256), uint8_t(255 - i * 11 % 256), uint8_t(i * 101 % 256)});
    return p;
}

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    std::unique_ptr<TQXMask> Mask;
    bool Aborted = false;
};

std::unique_ptr<TRead> Read(const std::string& bytes, bool native = false, bool noFileHeader = false,
                            bool ignoreAlpha = false, bool preview = false)
{
    auto r = std::make_unique<TRead>();
    r->Params.NativePixelFormat = native;
    plat::TStringStream in(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadBMPStream(in, r->Bitmap, 0, r->Params, progress, preview, noFileHeader, r->Mask, ignoreAlpha);
    r->Aborted = aborting;
    return r;
}

// Top-down R, G, B bytes of any bitmap, as ImageMagick's rgb: output lists them.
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

bool HaveImageMagick() { return ::access("/usr/bin/convert", X_OK) == 0 && ::access("/usr/bin/identify", X_OK) == 0; }

std::string RunCommand(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string WriteTemp(const std::string& bytes, const std::string& name)
{
    const std::string path = imagingtest::TempPNMPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// What ImageMagick decodes from the bytes (`map` rgb or rgba), and what identify says (`format`).
std::string ImageMagickPixels(const std::string& bytes, const char* map = "rgb")
{
    const std::string path = WriteTemp(bytes, "bmp_im.bmp");
    std::string out = RunCommand("/usr/bin/convert 'bmp:" + path + "' -depth 8 " + map + ":- 2>/dev/null");
    std::filesystem::remove(path);
    return out;
}
std::string Identify(const std::string& bytes, const std::string& format)
{
    const std::string path = WriteTemp(bytes, "bmp_id.bmp");
    std::string out = RunCommand("/usr/bin/identify -format '" + format + "' 'bmp:" + path + "' 2>/dev/null");
    std::filesystem::remove(path);
    return out;
}

int MaxDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

uint32_t Photo(int32_t x, int32_t y) { return uint32_t((x * 40 + y * 3) & 255) << 16 | uint32_t((y * 50) & 255) << 8 | uint32_t((x * y * 7) & 255); }

// ---- Reading ------------------------------------------------------------------------------------

// Every header kind, depth and compression the reader knows, against ImageMagick's decoding.
TEST(BMPReader, EveryVariantMatchesImageMagick)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const auto idx = [](int n) { return [n](int32_t x, int32_t y) { return uint32_t((x * 3 + y * 5) % n); }; };
    const std::vector<TQXRGB> blackWhite{{0, 0, 0}, {255, 255, 255}};
    const std::vector<TQXRGB> whiteBlack{{255, 255, 255}, {0, 0, 0}};
    std::vector<TQXRGB> rampBlackFirst = Ramp(256);
    rampBlackFirst[0] = TQXRGB{0, 0, 0};

    // RLE8 of a 6 x 4 image: runs, an absolute run, a delta, end of bitmap before the last row.
    const std::string rle8("\x03\x05\x01\x07\x02\x09\x00\x00"
                           "\x00\x03\x01\x02\x03\x00\x02\x06\x00\x00"
                           "\x00\x02\x02\x01\x02\x03\x00\x00"
                           "\x00\x01",
                           28);
    // RLE4 of a 7 x 3 image: a run with alternating nibbles, an absolute run of 5, a delta.
    const std::string rle4("\x07\x12\x00\x00"
                           "\x00\x05\x34\x56\x70\x00\x02\x08\x00\x00"
                           "\x03\xAB\x00\x02\x01\x00\x02\xCD\x00\x01",
                           24);

    struct Case {
        const char* name;
        TBmpFile file;
        int tolerance;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, TBmpFile f, int tolerance = 0) { cases.push_back({name, std::move(f), tolerance}); };
    add("1-bit black, white", {.Width = 13, .Height = 3, .Bits = 1, .Palette = blackWhite, .Pixels = Rows(13, 3, 1, idx(2))});
    add("1-bit white, black", {.Width = 13, .Height = 3, .Bits = 1, .Palette = whiteBlack, .Pixels = Rows(13, 3, 1, idx(2))});
    add("1-bit blue, green", {.Width = 13, .Height = 3, .Bits = 1, .Palette = {{255, 0, 0}, {0, 160, 0}}, .Pixels = Rows(13, 3, 1, idx(2))});
    add("1-bit one colour", {.Width = 9, .Height = 2, .Bits = 1, .Palette = {{255, 64, 64}}, .Pixels = Rows(9, 2, 1, [](int32_t, int32_t) { return 0u; })});
    add("4-bit", {.Width = 7, .Height = 4, .Bits = 4, .Palette = Ramp(16), .Pixels = Rows(7, 4, 4, idx(16))});
    add("8-bit", {.Width = 5, .Height = 3, .Bits = 8, .Palette = Ramp(256), .Pixels = Rows(5, 3, 8, idx(256))});
    add("8-bit, 20 colours used", {.Width = 5, .Height = 3, .Bits = 8, .Palette = Ramp(20), .Pixels = Rows(5, 3, 8, idx(20))});
    add("RLE8", {.Width = 6, .Height = 4, .Bits = 8, .Compression = 1, .Palette = rampBlackFirst, .Pixels = rle8});
    add("RLE4", {.Width = 7, .Height = 3, .Bits = 4, .Compression = 2, .Palette = [&] {
                     auto p = Ramp(16);
                     p[0] = TQXRGB{0, 0, 0};
                     return p;
                 }(), .Pixels = rle4});
    add("16-bit 5-5-5", {.Width = 5, .Height = 3, .Bits = 16, .Pixels = Rows(5, 3, 16, [](int32_t x, int32_t y) { return uint32_t(x * 4321 + y * 999) & 0x7FFF; })}, 7);
    add("16-bit 5-6-5 bit fields", {.Width = 5, .Height = 3, .Bits = 16, .Compression = 3, .Masks = {0xF800, 0x07E0, 0x001F},
                                     .Pixels = Rows(5, 3, 16, [](int32_t x, int32_t y) { return uint32_t(x * 4321 + y * 999) & 0xFFFF; })}, 7);
    // Bit fields: before a palette, inside V2, V3 and V5 headers, with alpha, of any width.
    const auto word16 = [](int32_t x, int32_t y) { return uint32_t(x * 4321 + y * 999) & 0xFFFF; };
    const auto word32 = [](int32_t x, int32_t y) { return uint32_t(x * 0x9E3779B1u + y * 0x85EBCA77u); };
    add("16-bit 5-6-5 bit fields before a palette", {.Width = 5, .Height = 3, .Bits = 16, .Compression = 3, .Palette = Ramp(16),
                                                      .Masks = {0xF800, 0x07E0, 0x001F}, .Pixels = Rows(5, 3, 16, word16)}, 7);
    // ImageMagick widens 4-bit channels by shifting (15 to 240); we scale to the full range (255).
    add("16-bit 4-4-4-4 bit fields, V5 header", {.HeaderSize = 124, .Width = 5, .Height = 3, .Bits = 16, .Compression = 3,
                                                  .Masks = {0x0F00, 0x00F0, 0x000F}, .AlphaMask = 0xF000, .Pixels = Rows(5, 3, 16, word16)}, 15);
    add("16-bit 1-5-5-5 bit fields, blue high", {.Width = 5, .Height = 3, .Bits = 16, .Compression = 3,
                                                  .Masks = {0x001F, 0x03E0, 0x7C00}, .Pixels = Rows(5, 3, 16, word16)}, 4);
    add("32-bit A-B-G-R bit fields, V5 header", {.HeaderSize = 124, .Width = 6, .Height = 3, .Bits = 32, .Compression = 3,
                                                  .Masks = {0xFF000000, 0x00FF0000, 0x0000FF00}, .AlphaMask = 0xFF, .Pixels = Rows(6, 3, 32, word32)});
    add("32-bit bit fields, 52-byte header", {.HeaderSize = 52, .Width = 6, .Height = 3, .Bits = 32, .Compression = 3,
                                               .Masks = {0xFF000000, 0x00FF0000, 0x0000FF00}, .Pixels = Rows(6, 3, 32, word32)});
    add("32-bit 10-10-10 bit fields", {.Width = 6, .Height = 3, .Bits = 32, .Compression = 3,
                                        .Masks = {0x3FF00000, 0x000FFC00, 0x000003FF}, .Pixels = Rows(6, 3, 32, word32)}, 1);
    add("24-bit", {.Width = 7, .Height = 5, .Bits = 24, .Pixels = Rows(7, 5, 24, Photo)});
    add("24-bit top-down", {.Width = 7, .Height = -5, .Bits = 24, .Pixels = Rows(7, 5, 24, Photo, true)});
    add("32-bit", {.Width = 3, .Height = 4, .Bits = 32, .Pixels = Rows(3, 4, 32, [](int32_t x, int32_t y) { return Photo(x, y) | 0xFF000000u; })});
    add("core 8-bit", {.HeaderSize = 12, .Width = 5, .Height = 3, .Bits = 8, .Palette = Ramp(256), .Pixels = Rows(5, 3, 8, idx(256))});
    add("core 24-bit", {.HeaderSize = 12, .Width = 5, .Height = 3, .Bits = 24, .Pixels = Rows(5, 3, 24, Photo)});
    add("V4 header 8-bit", {.HeaderSize = 108, .Width = 5, .Height = 3, .Bits = 8, .Palette = Ramp(256), .Pixels = Rows(5, 3, 8, idx(256))});
    add("V5 header 24-bit", {.HeaderSize = 124, .Width = 6, .Height = 2, .Bits = 24, .Pixels = Rows(6, 2, 24, Photo)});

    for (const Case& c : cases) {
        const std::string bytes = c.file.Bytes();
        auto ours = Read(bytes);
        ASSERT_FALSE(ours->Aborted) << c.name;
        const std::string theirs = ImageMagickPixels(bytes);
        ASSERT_FALSE(theirs.empty()) << c.name;
        EXPECT_LE(MaxDifference(RGBBytes(ours->Bitmap), theirs), c.tolerance) << c.name;
    }
}

TEST(BMPReader, FillsTheParameterBlock)
{
    struct Case {
        TBmpFile file;
        int32_t bitsPerSample, samples, version, compression, dpi;
        size_t paletteCount;
    } cases[] = {
        {{.Width = 2, .Height = 2, .Bits = 1, .Palette = Ramp(2), .Pixels = std::string(8, '\0')}, 1, 1, 1, 0, 96, 2},
        {{.Width = 2, .Height = 2, .Bits = 8, .Palette = Ramp(256), .ColorsUsed = 1000, .Pixels = std::string(8, '\0')}, 8, 1, 1, 0, 96, 256},
        {{.Width = 2, .Height = 2, .Bits = 24, .ColorsUsed = 1000, .Pixels = std::string(16, '\0')}, 8, 3, 1, 0, 96, 0},
        {{.HeaderSize = 12, .Width = 2, .Height = 2, .Bits = 4, .Palette = Ramp(16), .Pixels = std::string(8, '\0')}, 4, 1, 2, 0, 300, 16},
        {{.HeaderSize = 64, .Width = 2, .Height = 2, .Bits = 16, .Pixels = std::string(8, '\0'), .PpmX = 11811, .PpmY = 11811}, 5, 3, 3, 0, 300, 0},
        {{.HeaderSize = 108, .Width = 2, .Height = 2, .Bits = 32, .Pixels = std::string(16, '\0'), .PpmX = 0, .PpmY = 0}, 8, 4, 0, 0, 300, 0},
        {{.Width = 2, .Height = 2, .Bits = 8, .Compression = 1, .Palette = Ramp(256), .Pixels = std::string("\x00\x01", 2)}, 8, 1, 1, 1, 96, 256},
    };
    for (const Case& c : cases) {
        auto r = Read(c.file.Bytes());
        EXPECT_FALSE(r->Aborted);
        EXPECT_EQ(r->Params.Width, 2);
        EXPECT_EQ(r->Params.StoredHeight, 2);
        EXPECT_EQ(r->Params.BitsPerSample, c.bitsPerSample);
        EXPECT_EQ(r->Params.SamplesPerPixel, c.samples);
        EXPECT_EQ(r->Params.BMPVersion, c.version);
        EXPECT_EQ(r->Params.BMPCompression, c.compression);
        EXPECT_EQ(r->Params.DpiX, c.dpi);
        EXPECT_EQ(r->Params.DpiY, c.dpi);
        EXPECT_EQ(r->Params.ImageCount, 1);
        EXPECT_EQ(r->Params.Palette.size(), c.paletteCount) << c.file.Bits;
    }
}

TEST(BMPReader, NativeFormatKeepsIndexesAndPalette)
{
    const auto idx = [](int32_t x, int32_t y) { return uint32_t(x + 4 * y); };
    for (uint16_t bits : {uint16_t(4), uint16_t(8)}) {
        TBmpFile f{.Width = 4, .Height = 3, .Bits = bits, .Palette = Ramp(16), .Pixels = Rows(4, 3, bits, idx)};
        auto r = Read(f.Bytes(), true);
        ASSERT_EQ(r->Bitmap.GetPixelFormat(), qx8p);
        EXPECT_EQ(r->Bitmap.PaletteUsed(), bits == 4 ? 16 : 256);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(r->Bitmap.GetPixel8(x, y), x + 4 * y) << bits;
        TQXRGB c{};
        r->Bitmap.GetPaletteColor(9, c);
        EXPECT_EQ(c, Ramp(16)[9]);
    }
}

TEST(BMPReader, DIBWithoutFileHeader)
{
    TBmpFile f{.Width = 3, .Height = 2, .Bits = 8, .Palette = Ramp(3), .Pixels = Rows(3, 2, 8, [](int32_t x, int32_t) { return uint32_t(x); }), .FileHeader = false};
    for (bool asResource : {false, true}) {
        auto r = std::make_unique<TRead>();
        r->Params.IsResource = asResource;
        plat::TStringStream in(f.Bytes());
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        ReadBMPStream(in, r->Bitmap, 0, r->Params, progress, false, !asResource, r->Mask, false);
        ASSERT_FALSE(aborting);
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(r->Bitmap.GetPixel24(x, 1), Ramp(3)[size_t(x)]);
    }
}

// Alpha lands on the row of its pixel in both row orders; all-0 or all-255 alpha gives no mask;
// IgnoreAlpha gives none either.
TEST(BMPReader, ThirtyTwoBitAlphaMask)
{
    const auto alphaOf = [](int32_t x, int32_t y) { return uint32_t(y * 80 + x * 10 + 5); };
    for (bool topDown : {false, true}) {
        TBmpFile f{.Width = 3, .Height = topDown ? -3 : 3, .Bits = 32,
                   .Pixels = Rows(3, 3, 32, [&](int32_t x, int32_t y) { return alphaOf(x, y) << 24 | Photo(x, y); }, topDown)};
        auto r = Read(f.Bytes());
        ASSERT_TRUE(r->Mask) << topDown;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                EXPECT_EQ(r->Mask->GetPixel(x, y), int32_t(alphaOf(x, y))) << topDown;
                const uint32_t p = Photo(x, y);
                EXPECT_EQ(r->Bitmap.GetPixel24(x, y), (TQXRGB{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)}));
            }
        EXPECT_FALSE(Read(f.Bytes(), false, false, true)->Mask);
    }
    for (uint32_t alpha : {0u, 255u}) {
        TBmpFile f{.Width = 2, .Height = 2, .Bits = 32, .Pixels = Rows(2, 2, 32, [&](int32_t, int32_t) { return alpha << 24 | 0x123456; })};
        EXPECT_FALSE(Read(f.Bytes())->Mask) << alpha;
    }
}

// The alpha of bit fields (a V5 header's alpha mask, or compression 6) is ImageMagick's alpha,
// within its 4-bit widening; IgnoreAlpha gives no mask.
TEST(BMPReader, BitFieldAlphaMatchesImageMagick)
{
    {
        // Compression 6 (masks and alpha mask after a 40-byte header), which ImageMagick does not
        // read: red, green, blue in bytes 3 to 1, alpha in byte 0.
        const TBmpFile f{.Width = 3, .Height = 2, .Bits = 32, .Compression = 6, .Masks = {0xFF000000, 0x00FF0000, 0x0000FF00},
                         .AlphaMask = 0xFF, .Pixels = Rows(3, 2, 32, [](int32_t x, int32_t y) { return Photo(x, y) << 8 | uint32_t(x * 90 + y); })};
        auto r = Read(f.Bytes());
        ASSERT_FALSE(r->Aborted);
        ASSERT_TRUE(r->Mask);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                const uint32_t p = Photo(x, y);
                EXPECT_EQ(r->Bitmap.GetPixel24(x, y), (TQXRGB{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)}));
                EXPECT_EQ(r->Mask->GetPixel(x, y), x * 90 + y);
            }
        EXPECT_EQ(r->Params.BMPCompression, 0);
    }
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const auto word16 = [](int32_t x, int32_t y) { return uint32_t(x * 4321 + y * 999) & 0xFFFF; };
    const TBmpFile files[] = {
        {.HeaderSize = 124, .Width = 5, .Height = 3, .Bits = 16, .Compression = 3, .Masks = {0x0F00, 0x00F0, 0x000F},
         .AlphaMask = 0xF000, .Pixels = Rows(5, 3, 16, word16)},
        {.HeaderSize = 124, .Width = 4, .Height = -3, .Bits = 32, .Compression = 3, .Masks = {0xFF000000, 0x00FF0000, 0x0000FF00},
         .AlphaMask = 0xFF, .Pixels = Rows(4, 3, 32, [](int32_t x, int32_t y) { return Photo(x, y) << 8 | uint32_t(x * 60 + y); }, true)},
    };
    for (const TBmpFile& f : files) {
        auto r = Read(f.Bytes());
        ASSERT_FALSE(r->Aborted);
        ASSERT_TRUE(r->Mask);
        const std::string theirs = ImageMagickPixels(f.Bytes(), "rgba");
        ASSERT_EQ(theirs.size(), size_t(r->Bitmap.GetWidth()) * size_t(r->Bitmap.GetHeight()) * 4);
        for (int32_t y = 0; y < r->Bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < r->Bitmap.GetWidth(); ++x)
                EXPECT_NEAR(r->Mask->GetPixel(x, y), uint8_t(theirs[size_t(y * r->Bitmap.GetWidth() + x) * 4 + 3]), 15) << x << "," << y;
        EXPECT_FALSE(Read(f.Bytes(), false, false, true)->Mask);
    }
}

TEST(BMPReader, PreviewAndZeroSidesAllocateNothing)
{
    TBmpFile f{.Width = 4, .Height = 4, .Bits = 24, .Pixels = Rows(4, 4, 24, Photo)};
    auto r = Read(f.Bytes(), false, false, false, true);
    EXPECT_TRUE(r->Bitmap.IsEmpty());
    EXPECT_EQ(r->Params.Width, 4);
    f.Width = 0;
    r = Read(f.Bytes());
    EXPECT_FALSE(r->Aborted);
    EXPECT_TRUE(r->Bitmap.IsEmpty());
}

// Files that lie: each must read without touching memory outside its rows, leaving what the data
// does not reach black, or at index 0 in run-length files (as ImageMagick and Pillow do).
TEST(BMPReader, DamagedFiles)
{
    struct Case {
        const char* name;
        TBmpFile file;
        bool aborts;
        std::vector<std::pair<int32_t, TQXRGB>> expect;  // (x + 100 y, colour) checks
    };
    const TQXRGB black{0, 0, 0};
    std::vector<TQXRGB> pal = Ramp(256);
    pal[0] = TQXRGB{9, 9, 9};  // so that black cannot come from index 0
    const TQXRGB p5 = pal[5];
    std::vector<Case> cases = {
        // A run of 9 in a row of 4 and the pixel after it are dropped past the row's end; the next
        // row starts clean.
        {"RLE8 run past the row", {.Width = 4, .Height = 2, .Bits = 8, .Compression = 1, .Palette = pal, .Pixels = std::string("\x09\x05\x01\x07\x00\x00\x01\x05\x00\x01", 10)},
         false, {{100 + 0, p5}, {100 + 3, p5}, {0, p5}, {1, pal[0]}}},
        // A delta far right leaves no room in the row; one far down ends the decoding.
        {"RLE8 deltas past the row and last row", {.Width = 4, .Height = 2, .Bits = 8, .Compression = 1, .Palette = pal, .Pixels = std::string("\x00\x02\xFF\x00\x01\x05\x00\x02\x00\xFF\x01\x05", 12)},
         false, {{100 + 3, pal[0]}, {100 + 0, pal[0]}, {0, pal[0]}}},
        {"RLE4 run past the row", {.Width = 3, .Height = 1, .Bits = 4, .Compression = 2, .Palette = pal, .Pixels = std::string("\xFF\x55\x00\x05\x12\x34\x50\x00\x01", 9)},
         false, {{0, p5}, {2, p5}}},
        // The absolute run promises 200 bytes the data does not have.
        {"RLE8 absolute run cut short", {.Width = 4, .Height = 1, .Bits = 8, .Compression = 1, .Palette = pal, .Pixels = std::string("\x00\xC8\x05", 3)},
         false, {{0, p5}, {1, pal[0]}}},
        // The file header claims 4 GiB; only what the stream holds is read.
        {"length beyond the stream", {.Width = 2, .Height = 1, .Bits = 8, .Compression = 1, .Palette = pal, .Pixels = std::string("\x02\x05\x00\x01", 4), .FileSize = 0xFFFFFFF0},
         false, {{0, p5}, {1, p5}}},
        {"index beyond the palette", {.Width = 2, .Height = 1, .Bits = 8, .Palette = Ramp(2), .Pixels = Rows(2, 1, 8, [](int32_t x, int32_t) { return x ? 200u : 1u; })},
         false, {{0, Ramp(2)[1]}, {1, black}}},
        {"truncated rows", {.Width = 2, .Height = 3, .Bits = 24, .Pixels = std::string(8, '\x40')},
         false, {{200, {0x40, 0x40, 0x40}}, {0, black}, {100, black}}},
        // Masks of one bit each: full scale.
        {"narrow bit-field masks", {.Width = 1, .Height = 1, .Bits = 16, .Compression = 3, .Masks = {4, 2, 1}, .Pixels = Rows(1, 1, 16, [](int32_t, int32_t) { return 7u; })},
         false, {{0, {255, 255, 255}}}},
        {"negative width", {.Width = -5, .Height = 2, .Bits = 24, .Pixels = std::string(40, '\0')}, true, {}},
        {"height of INT32_MIN", {.Width = 1, .Height = INT32_MIN, .Bits = 24, .Pixels = std::string(4, '\0')}, true, {}},
        {"sides beyond the pixel limit", {.Width = 100000, .Height = 100000, .Bits = 24, .Pixels = std::string(4, '\0')}, true, {}},
        // A depth no row layout has would size a row buffer from the header's value.
        {"depth without a row layout", {.Width = 16000, .Height = 1, .Bits = 60000, .Pixels = std::string(4, '\0')}, true, {}},
        {"depth 2", {.Width = 4, .Height = 1, .Bits = 2, .Pixels = std::string(4, '\0')}, true, {}},
        {"header cut short", {.HeaderSize = 40, .Width = 1, .Height = 1, .Bits = 8, .Palette = Ramp(256), .Pixels = {}}, false, {}},
    };
    // Header cut inside the palette.
    cases.back().file.ColorsUsed = 256;
    for (Case& c : cases) {
        std::string bytes = c.file.Bytes();
        if (std::string(c.name) == "header cut short") {
            bytes.resize(14 + 40 + 100);
            c.aborts = true;
        }
        auto r = Read(bytes);
        EXPECT_EQ(r->Aborted, c.aborts) << c.name;
        for (const auto& [at, colour] : c.expect) EXPECT_EQ(r->Bitmap.GetPixel24(at % 100, at / 100), colour) << c.name << " at " << at;
    }
    EXPECT_TRUE(Read("XM" + TBmpFile{.Width = 1, .Height = 1}.Bytes().substr(2))->Aborted);
    EXPECT_TRUE(Read("")->Aborted);
}

// Pixels that deltas, early ends of line and an early end of bitmap skip take palette entry 0, as
// ImageMagick and Pillow show them. Pillow 9.4 reads a delta's bytes twice, refuses an end of
// bitmap before the last row and reads RLE4 otherwise, so only an RLE8 file with early ends of
// line alone is checked against it too.
TEST(BMPReader, RunLengthGapsMatchImageMagickAndPillow)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    std::vector<TQXRGB> pal = Ramp(16);
    pal[0] = TQXRGB{40, 0, 200};
    // Row 0: a run of 2, end of line; row 1: one pixel, a delta 3 right and 1 down (or an end of
    // line); row 2: a run of 2, end of line; row 3: an absolute run of 3, (end of line,) end of
    // bitmap.
    const std::string rle8("\x02\x03\x00\x00"
                           "\x01\x04\x00\x02\x03\x01"
                           "\x02\x05\x00\x00"
                           "\x00\x03\x06\x07\x08\x00\x00\x01",
                           22);
    const std::string rle8NoDelta("\x02\x03\x00\x00"
                                  "\x01\x04\x00\x00"
                                  "\x02\x05\x00\x00"
                                  "\x00\x03\x06\x07\x08\x00\x00\x00\x00\x01",
                                  22);
    const std::string rle4("\x02\x34\x00\x00"
                           "\x01\x44\x00\x02\x03\x01"
                           "\x02\x55\x00\x00"
                           "\x00\x03\x67\x80\x00\x01",
                           20);
    struct Case {
        const char* name;
        int bits;
        const std::string& data;
        bool pillow;
    };
    const Case cases[] = {{"RLE8", 8, rle8, false}, {"RLE8 without delta", 8, rle8NoDelta, true}, {"RLE4", 4, rle4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBmpFile f{.Width = 6, .Height = 4, .Bits = uint16_t(c.bits), .Compression = uint32_t(c.bits == 4 ? 2 : 1),
                         .Palette = pal, .Pixels = c.data};
        auto r = Read(f.Bytes());
        ASSERT_FALSE(r->Aborted);
        const std::string ours = RGBBytes(r->Bitmap);
        EXPECT_EQ(ours, ImageMagickPixels(f.Bytes()));
        if (c.pillow && peertest::HavePillow()) {
            const std::string path = WriteTemp(f.Bytes(), "bmp_rle.bmp");
            EXPECT_EQ(ours, peertest::PillowSamples(path, "RGB"));
            std::filesystem::remove(path);
        }
        EXPECT_EQ(r->Bitmap.GetPixel24(5, 0), pal[0]);  // past the early end of bitmap
    }
}

// Above a sixteenth of the pixel limit a header is read only when its data can fill it: stored
// rows as many rows as the data has begun, runs 255 pixels for every two bytes. Below it a file
// cut short still reads as far as its data go.
TEST(BMPReader, HeaderTheDataCannotFillIsRefused)
{
    SetCodecPixelLimit(4096);  // data must fill any picture above 256 pixels
    std::vector<std::string> runRows;
    for (int32_t y = 0; y < 64; ++y) runRows.push_back(std::string("\x40\x03\x00\x00", 4));
    std::string runs;
    for (const std::string& r : runRows) runs += r;
    struct Case {
        const char* name;
        TBmpFile file;
        bool aborts;
    };
    const Case cases[] = {
        {"24-bit header only", {.Width = 64, .Height = 64, .Bits = 24}, true},
        {"24-bit, one row short", {.Width = 64, .Height = 64, .Bits = 24, .Pixels = Rows(64, 63, 24, Photo)}, true},
        {"24-bit, last row begun", {.Width = 64, .Height = 64, .Bits = 24, .Pixels = Rows(64, 64, 24, Photo).substr(0, 63 * 192 + 1)}, false},
        {"8-bit whole", {.Width = 64, .Height = 64, .Bits = 8, .Palette = Ramp(256), .Pixels = Rows(64, 64, 8, Photo)}, false},
        {"small, header only", {.Width = 16, .Height = 16, .Bits = 24}, false},
        {"RLE8 end of bitmap only", {.Width = 64, .Height = 64, .Bits = 8, .Compression = 1, .Palette = Ramp(256), .Pixels = std::string("\x00\x01", 2)}, true},
        {"RLE8 a run a row", {.Width = 64, .Height = 64, .Bits = 8, .Compression = 1, .Palette = Ramp(256), .Pixels = runs}, false},
        {"RLE4 end of bitmap only", {.Width = 64, .Height = 64, .Bits = 4, .Compression = 2, .Palette = Ramp(16), .Pixels = std::string("\x00\x01", 2)}, true},
    };
    for (const Case& c : cases) {
        auto r = Read(c.file.Bytes());
        EXPECT_EQ(r->Aborted, c.aborts) << c.name;
        EXPECT_EQ(r->Bitmap.IsEmpty(), c.aborts) << c.name;
    }
    auto rle = Read(cases[6].file.Bytes());
    EXPECT_EQ(rle->Bitmap.GetPixel24(63, 63), Ramp(256)[3]);
    SetCodecPixelLimit(-1);
}

TEST(BMPReader, SidesBeyondTheLimitStillPreview)
{
    TBmpFile f{.HeaderSize = 12, .Width = 65535, .Height = 65535, .Bits = 24};
    auto r = Read(f.Bytes(), false, false, false, true);
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.Width, 65535);
    EXPECT_TRUE(Read(f.Bytes())->Aborted);
}

// ---- Writing ------------------------------------------------------------------------------------

struct TWritten {
    std::string Bytes;
    bool Aborted = false;
};

TWritten Write(TQXBitmap& bitmap, int32_t bitsPerSample, int32_t samples, uint8_t version, uint8_t compression,
               bool saveAlpha = false)
{
    TWritten w;
    TQXIOParams params;
    params.BitsPerSample = bitsPerSample;
    params.SamplesPerPixel = samples;
    params.BMPVersion = version;
    params.BMPCompression = compression;
    params.DpiX = params.DpiY = 300;
    plat::TStringStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteBMPStream(out, bitmap, params, progress, saveAlpha);
    w.Aborted = aborting;
    w.Bytes = out.DataString();
    return w;
}

// A 24-bit picture of at most `colours` colours, so that every palette depth holds it exactly.
std::unique_ptr<TQXBitmap> FewColours(int32_t w, int32_t h, int colours)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    const auto pal = Ramp(colours);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b->SetPixel24(x, y, pal[size_t((x / 3 + y) % colours)]);
    return b;
}

// Past the pixel count a picture held at one, four or eight bits a pixel still reads while its
// bitmap at that depth fits the byte limit and its pixels are within twice the count; whatever
// the reader would widen to 24 bits is refused as before, and the one-bit picture it read is
// written and read back at one bit.
TEST(BMPReader, PicturesPastThePixelCountReadAtTheirOwnDepth)
{
    SetCodecPixelLimit(4096);  // 8192 pixels at most past it, 12672 bytes
    const TQXRGB black{0, 0, 0}, white{255, 255, 255}, red{0, 0, 255}, blue{255, 0, 0};
    auto pattern = [](int32_t x, int32_t y) { return uint32_t((x + 2 * y) % 3 == 0); };
    struct Case {
        const char* name;
        TBmpFile file;
        bool native;
        bool aborts;
        TQXPixelFormat format;
    };
    const Case cases[] = {
        {"1-bit black, white", {.Width = 80, .Height = 80, .Bits = 1, .Palette = {black, white}, .Pixels = Rows(80, 80, 1, pattern)}, false, false, qx1g},
        {"1-bit white, black", {.Width = 80, .Height = 80, .Bits = 1, .Palette = {white, black}, .Pixels = Rows(80, 80, 1, pattern)}, false, false, qx1g},
        {"1-bit past twice the count", {.Width = 91, .Height = 91, .Bits = 1, .Palette = {black, white}, .Pixels = Rows(91, 91, 1, pattern)}, false, true, qxNull},
        {"1-bit header only", {.Width = 80, .Height = 80, .Bits = 1, .Palette = {black, white}}, false, true, qxNull},
        {"1-bit two colours as 24 bits", {.Width = 80, .Height = 80, .Bits = 1, .Palette = {red, blue}, .Pixels = Rows(80, 80, 1, pattern)}, false, true, qxNull},
        {"1-bit two colours kept as indexes", {.Width = 80, .Height = 80, .Bits = 1, .Palette = {red, blue}, .Pixels = Rows(80, 80, 1, pattern)}, true, false, qx8p},
        {"4-bit as 24 bits", {.Width = 80, .Height = 80, .Bits = 4, .Palette = Ramp(16), .Pixels = Rows(80, 80, 4, pattern)}, false, true, qxNull},
        {"4-bit kept as indexes", {.Width = 80, .Height = 80, .Bits = 4, .Palette = Ramp(16), .Pixels = Rows(80, 80, 4, pattern)}, true, false, qx8p},
        {"8-bit kept as indexes", {.Width = 80, .Height = 80, .Bits = 8, .Palette = Ramp(256), .Pixels = Rows(80, 80, 8, pattern)}, true, false, qx8p},
        {"8-bit rows padded past the byte limit", {.Width = 5, .Height = 1600, .Bits = 8, .Palette = Ramp(256), .Pixels = Rows(5, 1600, 8, pattern)}, true, true, qxNull},
        {"24-bit", {.Width = 80, .Height = 80, .Bits = 24, .Pixels = Rows(80, 80, 24, pattern)}, false, true, qxNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Read(c.file.Bytes(), c.native);
        EXPECT_EQ(r->Aborted, c.aborts);
        EXPECT_EQ(r->Bitmap.IsEmpty(), c.aborts);
        if (c.aborts) continue;
        EXPECT_EQ(r->Bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(r->Bitmap.GetWidth(), c.file.Width);
        EXPECT_EQ(r->Bitmap.GetHeight(), c.file.Height);
        for (int32_t y : {0, 41, 79})
            for (int32_t x : {0, 1, 2, 78})
                EXPECT_EQ(r->Bitmap.GetPixelRGB(x, y), c.file.Palette[pattern(x, y)]) << x << "," << y;
    }

    auto bilevel = Read(cases[1].file.Bytes());
    ASSERT_FALSE(bilevel->Aborted);
    const TWritten written = Write(bilevel->Bitmap, 1, 1, 1, 0);
    ASSERT_FALSE(written.Aborted);
    auto back = Read(written.Bytes);
    ASSERT_FALSE(back->Aborted);
    EXPECT_EQ(back->Params.BitsPerSample, 1);
    EXPECT_EQ(back->Bitmap.GetPixelFormat(), qx1g);
    EXPECT_EQ(RGBBytes(back->Bitmap), RGBBytes(bilevel->Bitmap));
    SetCodecPixelLimit(-1);
}

// Every depth, header and compression, read back by ImageMagick and by our reader; identify
// checks the depth ImageMagick sees in the file and its compression.
TEST(BMPWriter, EveryVariantReadsBackExactly)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    auto twoColour = FewColours(37, 9, 2);
    auto sixteen = FewColours(37, 9, 16);
    auto many = FewColours(37, 9, 200);
    TQXBitmap photo(21, 7, qx24RGB);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 21; ++x) {
            const uint32_t p = Photo(x, y);
            photo.SetPixel24(x, y, TQXRGB{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
    TQXBitmap mono(19, 5, qx1g);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 19; ++x) mono.SetPixel8(x, y, 0);
    for (int32_t y = 0; y < 5; ++y) mono.GetScanline(y)[0] = uint8_t(0xA5 ^ y), mono.GetScanline(y)[1] = 0x3C;

    struct Case {
        const char* name;
        TQXBitmap* image;
        int32_t bitsPerSample, samples;
        uint8_t version, compression;
        const char* compressionName;  // identify's %C
        uint32_t bitsPerPixel;
    } cases[] = {
        {"1-bit qx1g", &mono, 1, 1, 1, 0, "None", 1},
        {"1-bit two colours", twoColour.get(), 1, 1, 1, 0, "None", 1},
        {"4-bit", sixteen.get(), 4, 1, 1, 0, "None", 4},
        {"4-bit RLE", sixteen.get(), 4, 1, 1, 1, "RLE", 4},
        {"8-bit", many.get(), 8, 1, 1, 0, "None", 8},
        {"8-bit RLE", many.get(), 8, 1, 1, 1, "RLE", 8},
        {"8-bit core header never compresses", many.get(), 8, 1, 2, 1, "None", 8},
        {"24-bit", &photo, 8, 3, 1, 0, "None", 24},
        {"24-bit ignores RLE", &photo, 8, 3, 1, 1, "None", 24},
        {"24-bit core header", &photo, 8, 3, 2, 0, "None", 24},
    };
    for (const Case& c : cases) {
        TWritten w = Write(*c.image, c.bitsPerSample, c.samples, c.version, c.compression);
        ASSERT_FALSE(w.Aborted) << c.name;
        const std::string expected = RGBBytes(*c.image);
        EXPECT_EQ(MaxDifference(ImageMagickPixels(w.Bytes), expected), 0) << c.name;
        EXPECT_EQ(Identify(w.Bytes, "%C"), c.compressionName) << c.name;
        const size_t bitsAt = c.version == 2 ? 14 + 10 : 14 + 14;
        EXPECT_EQ(Get32(w.Bytes, bitsAt) & 0xFFFF, c.bitsPerPixel) << c.name;
        EXPECT_EQ(Get32(w.Bytes, 14), c.version == 2 ? 12u : 40u) << c.name;
        auto back = Read(w.Bytes);
        EXPECT_FALSE(back->Aborted) << c.name;
        // Two colours other than black and white read back as qx1g with the colours in the palette.
        if (c.image == twoColour.get())
            EXPECT_EQ(back->Params.Palette, (std::vector<TQXRGB>{Ramp(2)[0], Ramp(2)[1]})) << c.name;
        else
            EXPECT_EQ(RGBBytes(back->Bitmap), expected) << c.name;
        EXPECT_EQ(back->Params.DpiX, 300) << c.name;
        EXPECT_EQ(back->Params.BMPVersion, c.version) << c.name;
    }
}

// ImageMagick takes a 64-byte header for an OS/2 one, so this kind is checked by our reader alone.
TEST(BMPWriter, SixtyFourByteHeaderRoundTrip)
{
    auto image = FewColours(11, 3, 16);
    for (int32_t bitsPerSample : {4, 8}) {
        TWritten w = Write(*image, bitsPerSample, 1, 3, 1);
        ASSERT_FALSE(w.Aborted);
        EXPECT_EQ(Get32(w.Bytes, 14), 64u);
        EXPECT_EQ(Get32(w.Bytes, 10), 14u + 64u + (4u << bitsPerSample));
        auto back = Read(w.Bytes);
        EXPECT_EQ(back->Params.BMPVersion, 3);
        EXPECT_EQ(back->Params.BMPCompression, 1);
        EXPECT_EQ(RGBBytes(back->Bitmap), RGBBytes(*image)) << bitsPerSample;
    }
}

TEST(BMPWriter, ThirtyTwoBitsCarryAlpha)
{
    auto image = FewColours(5, 4, 7);
    TQXBitmap* alpha = image->GetAlphaChannel();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) alpha->SetPixel8(x, y, uint8_t(x * 50 + y));
    for (bool save : {true, false}) {
        TWritten w = Write(*image, 8, 3, 1, 0, save);
        ASSERT_EQ(Get32(w.Bytes, 28) & 0xFFFF, 32u);
        auto back = Read(w.Bytes);
        EXPECT_EQ(RGBBytes(back->Bitmap), RGBBytes(*image));
        if (!save) {
            EXPECT_FALSE(back->Mask);
            continue;
        }
        ASSERT_TRUE(back->Mask);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(back->Mask->GetPixel(x, y), x * 50 + y);
        if (HaveImageMagick()) {
            const std::string rgba = ImageMagickPixels(w.Bytes, "rgba");
            ASSERT_EQ(rgba.size(), size_t(5 * 4 * 4));
            EXPECT_EQ(uint8_t(rgba[4 * (2 + 5 * 3) + 3]), 2 * 50 + 3);
        }
    }
}

// Formats the writer has no row code for go through a 24-bit copy; paletted images with indexes
// above 15 keep their colours at 4 bits.
TEST(BMPWriter, OtherPixelFormatsWriteTheirColours)
{
    struct Case {
        TQXPixelFormat format;
        int32_t bitsPerSample, samples;
    } cases[] = {{qx8g, 8, 3}, {qx16g, 8, 3}, {qxCMYK, 8, 3}, {qxRGB48, 8, 3}, {qx8g, 8, 1}, {qx8p, 4, 1}};
    for (const Case& c : cases) {
        auto source = FewColours(9, 4, 12);
        if (c.format == qx8p) {
            // Twelve colours placed at indexes 100 and up.
            TQXBitmap paletted(9, 4, qx8p);
            const auto pal = Ramp(12);
            for (int i = 0; i < 12; ++i)
                paletted.SetPaletteColor(100 + i, uint32_t(pal[size_t(i)].b) | uint32_t(pal[size_t(i)].g) << 8 | uint32_t(pal[size_t(i)].r) << 16);
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 9; ++x) paletted.SetPixel8(x, y, uint8_t(100 + (x / 3 + y) % 12));
            source = std::make_unique<TQXBitmap>(9, 4, qx8p);
            source->CopyAndConvertFormat(paletted);
        } else if (c.format == qx8g || c.format == qx16g) {
            auto grey = std::make_unique<TQXBitmap>(9, 4, c.format);
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 9; ++x) {
                    const uint8_t v = uint8_t(((x / 3 + y) % 12) * 20);
                    c.format == qx8g ? grey->SetPixel8(x, y, v) : grey->SetPixel16(x, y, uint16_t(v * 257));
                }
            source = std::move(grey);
        } else {
            auto other = std::make_unique<TQXBitmap>(9, 4, c.format);
            other->CopyAndConvertFormat(*source);
            source = std::move(other);
        }
        TWritten w = Write(*source, c.bitsPerSample, c.samples, 1, 0);
        ASSERT_FALSE(w.Aborted) << int(c.format);
        auto back = Read(w.Bytes);
        EXPECT_EQ(RGBBytes(back->Bitmap), RGBBytes(*source)) << int(c.format) << " at " << c.bitsPerSample;
    }
}

TEST(BMPWriter, RunLengthLines)
{
    struct Case {
        std::vector<uint8_t> line;
        int bits;
        std::string expected;
    } cases[] = {
        {{5, 5, 5, 7}, 8, std::string("\x03\x05\x01\x07\x00\x00", 6)},
        {{1, 2}, 8, std::string("\x01\x01\x01\x02\x00\x00", 6)},
        {{1, 2}, 4, std::string("\x02\x12\x00\x00", 4)},
        {{1, 2, 3, 4, 4}, 8, std::string("\x00\x03\x01\x02\x03\x00\x02\x04\x00\x00", 10)},
        {{1, 2, 3, 9, 9}, 4, std::string("\x00\x03\x12\x30\x02\x99\x00\x00", 8)},
        {{1, 2, 3, 4}, 8, std::string("\x00\x04\x01\x02\x03\x04\x00\x00", 8)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.line.size() * 10 + 16);
        const int32_t n = EncodeBMPRLELine(c.line.data(), int32_t(c.line.size()), c.bits, out.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size_t(n)), c.expected);
    }
    // Long runs and long literal stretches split at 255 pixels.
    std::vector<uint8_t> line(600, 3);
    for (int i = 300; i < 600; ++i) line[size_t(i)] = uint8_t(i);
    std::vector<uint8_t> out(line.size() * 10 + 16);
    const int32_t n = EncodeBMPRLELine(line.data(), 600, 8, out.data());
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 45);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[5], 255);
    TQXBitmap decoded;
    TBmpFile f{.Width = 600, .Height = 1, .Bits = 8, .Compression = 1, .Palette = Ramp(256),
               .Pixels = std::string(reinterpret_cast<const char*>(out.data()), size_t(n)) + std::string("\x00\x01", 2)};
    auto back = Read(f.Bytes(), true);
    for (int32_t x = 0; x < 600; ++x) ASSERT_EQ(back->Bitmap.GetPixel8(x, 0), line[size_t(x)]) << x;
}

TEST(BMPWriter, HeaderFieldsOfATinyFile)
{
    TQXBitmap one(1, 1, qx24RGB);
    one.SetPixel24(0, 0, TQXRGB{1, 2, 3});
    TWritten w = Write(one, 8, 3, 1, 0);
    ASSERT_EQ(w.Bytes.size(), 58u);
    EXPECT_EQ(w.Bytes.substr(0, 2), "BM");
    EXPECT_EQ(Get32(w.Bytes, 2), 58u);
    EXPECT_EQ(Get32(w.Bytes, 10), 54u);
    EXPECT_EQ(Get32(w.Bytes, 14 + 20), 4u);         // image size
    EXPECT_EQ(Get32(w.Bytes, 14 + 24), 11811u);     // 300 dpi
    EXPECT_EQ(Get32(w.Bytes, 14 + 36), 16777216u);  // colours important
}

// A stream that takes only so many bytes.
class TShortStream : public plat::TStringStream {
public:
    explicit TShortStream(int64_t room) : FRoom(room) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        const int64_t n = std::min(count, std::max<int64_t>(FRoom - Position(), 0));
        return n > 0 ? plat::TStringStream::Write(buffer, n) : 0;
    }

private:
    int64_t FRoom;
};

// A short write or a cancel from the progress event stops the writer before the headers are
// completed; the reader stops at the row where it is cancelled, the rows after it black.
TEST(BMPCodec, ShortWritesAndCancelStop)
{
    auto image = FewColours(8, 10, 4);
    TQXIOParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    TShortStream shortStream(14 + 40 + 24 * 3);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteBMPStream(shortStream, *image, params, progress, false);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(Get32(shortStream.DataString(), 2), 0u);  // file size never filled in

    plat::TStringStream full;
    aborting = false;
    std::vector<int32_t> reported;
    progress.OnProgress = [&](plat::TObject*, int32_t per) {
        reported.push_back(per);
        if (per >= 50) aborting = true;
    };
    WriteBMPStream(full, *image, params, progress, false);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(reported, (std::vector<int32_t>{0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(Get32(full.DataString(), 2), 0u);

    const std::string good = Write(*image, 8, 3, 1, 0).Bytes;
    plat::TStringStream in(good);
    TQXBitmap bitmap;
    TQXIOParams readParams;
    std::unique_ptr<TQXMask> mask;
    aborting = false;
    reported.clear();
    ReadBMPStream(in, bitmap, 0, readParams, progress, false, false, mask, false);
    EXPECT_EQ(reported.back(), 50);
    // Rows are stored bottom-up: the five bottom rows arrived, the top ones stay black.
    EXPECT_EQ(bitmap.GetPixel24(0, 9), image->GetPixel24(0, 9));
    EXPECT_EQ(bitmap.GetPixel24(0, 0), (TQXRGB{0, 0, 0}));
}

// More colours than 8 bits hold: each pixel gets its nearest entry, never a stray index.
TEST(BMPWriter, PaletteDepthsMapToTheNearestEntry)
{
    TQXBitmap photo(64, 32, qx24RGB);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) photo.SetPixel24(x, y, TQXRGB{uint8_t(x * 4), uint8_t(y * 8), uint8_t(x * 2 + y * 3)});
    for (int32_t bitsPerSample : {4, 8}) {
        auto back = Read(Write(photo, bitsPerSample, 1, 1, 1).Bytes);
        ASSERT_FALSE(back->Aborted);
        int worst = 0;
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const TQXRGB a = photo.GetPixel24(x, y), b = back->Bitmap.GetPixel24(x, y);
                worst = std::max(worst, std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b));
            }
        EXPECT_LT(worst, bitsPerSample == 8 ? 60 : 200) << bitsPerSample;
    }
}

TEST(BMPWriter, RefusesWhatItCannotWrite)
{
    TQXBitmap wide(70000, 1, qx24RGB);
    TWritten w = Write(wide, 8, 3, 2, 0);
    EXPECT_TRUE(w.Aborted);
    EXPECT_TRUE(w.Bytes.empty());
    TQXBitmap empty;
    EXPECT_TRUE(Write(empty, 8, 3, 1, 0).Aborted);
}

// Rows wider than the writer's pieces (65,536 pixels) come out whole at every depth, and the
// run-length codes of a wide row are those of the whole row: runs and literal stretches that span
// a piece's end are not split there.
TEST(BMPWriter, RowsWiderThanItsPiecesReadBack)
{
    const int32_t w = 70001;
    TQXBitmap wide(w, 2, qx24RGB);
    const auto pal = Ramp(2);
    for (int32_t x = 0; x < w; ++x) {
        wide.SetPixel24(x, 0, pal[size_t((x * 7 / 3) % 2)]);  // literal stretches, short runs
        wide.SetPixel24(x, 1, pal[x < 65530 || x > 65600 ? 1 : 0]);
    }
    struct Case {
        int32_t bitsPerSample, samples;
        uint8_t compression;
    } cases[] = {{1, 1, 0}, {4, 1, 0}, {8, 1, 0}, {8, 3, 0}, {4, 1, 1}, {8, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitsPerSample << " x " << c.samples << " compression " << int(c.compression));
        TWritten written = Write(wide, c.bitsPerSample, c.samples, 1, c.compression);
        ASSERT_FALSE(written.Aborted);
        auto back = Read(written.Bytes);
        ASSERT_FALSE(back->Aborted);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(back->Bitmap.GetPixel24(x, y), wide.GetPixel24(x, y)) << x << ", " << y;
    }
    // The bottom row first: runs of 255 straight across 65,536, then the other row.
    TWritten rle = Write(wide, 8, 1, 1, 1);
    const std::string data = rle.Bytes.substr(Get32(rle.Bytes, 10));
    std::string expected;
    auto runs = [&](int32_t count, uint8_t index) {
        for (; count > 0; count -= 255) expected += {char(std::min(count, 255)), char(index)};
    };
    const uint8_t light = Read(rle.Bytes, true)->Bitmap.GetPixel8(0, 1);
    runs(65530, light);
    runs(71, uint8_t(1 - light));
    runs(w - 65601, light);
    expected += std::string("\x00\x00", 2);
    EXPECT_EQ(data.substr(0, expected.size()), expected);
}

}  // namespace
