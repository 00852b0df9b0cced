// The TGA reader against ImageMagick on files built here byte by byte, the writer's files read back
// by ImageMagick and by our reader, the extension area, and the damaged files the reader survives.
#include "imaging/codecs/tga_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/datetime.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Appends the low 16 bits of v, low byte first, as TGA stores its header words.
void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
// Reads a little-endian 16-bit word at `at`, treating each character as unsigned.
uint32_t Get16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8; }
// Reads a little-endian 32-bit value as two words, low word first.
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }

// A TGA file as the tests want it: fields written as given, pixel data supplied ready-encoded.
struct TTgaFile {
    // Image type codes follow the TGA standard: 1 colour-mapped, 2 true colour, 3 grey, and 9, 10,
    // 11 the run-length versions of those.
    uint8_t ImageType = 2;
    uint8_t MapType = 0;
    uint16_t MapFirst = 0;
    uint16_t MapLength = 0;
    uint8_t MapBits = 0;
    std::string Map{};
    uint16_t Width = 0, Height = 0;
    uint8_t Depth = 24;
    // Bit 5 (0x20) makes rows top-down, bit 4 (0x10) makes them right-to-left, and the low four
    // bits count alpha bits (8 in 0x08 and 0x28).
    uint8_t Descriptor = 0;
    std::string Id{};
    std::string Pixels{};
    std::string Tail{};  // extension area and footer, or anything else after the pixels

    // Builds the 18-byte header in field order: id length, map type, image type, map start and
    // length, map entry bits, origin, size, depth and descriptor. The id, map, pixels and tail
    // follow in that order. The id length takes a single byte.
    std::string Bytes() const
    {
        std::string s;
        s += char(Id.size());
        s += char(MapType);
        s += char(ImageType);
        Put16(s, MapFirst);
        Put16(s, MapLength);
        s += char(MapBits);
        // Both the x and y origin fields are always written as zero.
        Put16(s, 0);
        Put16(s, 0);
        Put16(s, Width);
        Put16(s, Height);
        s += char(Depth);
        s += char(Descriptor);
        return s + Id + Map + Pixels + Tail;
    }
};

// Raw pixel rows in file order (first row first) of a pixel function: an index, a 16-bit word,
// 0xRRGGBB or 0xAARRGGBB.
std::string Raw(int32_t w, int32_t h, int bits, const std::function<uint32_t(int32_t, int32_t)>& value)
{
    // 1- and 4-bit rows are packed high bits first and rounded up to whole bytes: 11 pixels at 1
    // bit take 2 bytes, and at 4 bits an even x fills the high nibble. Deeper pixels emit bits/8
    // bytes of the value, low byte first, so 0xRRGGBB comes out blue, green, red.
    std::string out;
    for (int32_t y = 0; y < h; ++y) {
        if (bits == 1 || bits == 4) {
            std::string row(size_t((w * bits + 7) / 8), '\0');
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = value(x, y);
                const size_t at = size_t(x * bits / 8);
                row[at] = char(uint8_t(row[at]) | (bits == 1 ? (v & 1) << (7 - x % 8) : (v & 15) << (x % 2 ? 0 : 4)));
            }
            out += row;
            continue;
        }
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < bits / 8; ++k) out += char(value(x, y) >> (8 * k));
    }
    return out;
}

// A repeatable many-coloured test pattern: red varies with x and y, green with y, blue with the
// product x*y.
uint32_t Photo(int32_t x, int32_t y) { return uint32_t((x * 40 + y * 3) & 255) << 16 | uint32_t((y * 50) & 255) << 8 | uint32_t((x * y * 7) & 255); }

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    std::unique_ptr<TQXMask> Mask;
    bool Aborted = false;
};

// `start` lets the image begin part-way through the stream. The reader reports failure only
// through the aborting flag, which is copied into Aborted.
std::unique_ptr<TRead> Read(const std::string& bytes, bool preview = false, size_t start = 0)
{
    auto r = std::make_unique<TRead>();
    plat::TStringStream in(bytes);
    in.Seek(int64_t(start), plat::soBeginning);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadTGAStream(in, r->Bitmap, r->Params, progress, preview, r->Mask, false);
    r->Aborted = aborting;
    return r;
}

// Besides the bytes, keeps the palette the writer put into the parameters and whether compression
// stayed on, because the writer may change both.
struct TWritten {
    std::string Bytes;
    bool Aborted = false;
    std::vector<TQXRGB> Palette;
    bool Compressed = false;
};

TWritten Write(TQXBitmap& bitmap, int32_t bitsPerSample, int32_t samples, bool compressed, TQXMask* mask = nullptr,
               const std::function<void(TQXIOParams&)>& setup = {}, const std::string& prefix = {})
{
    TWritten w;
    TQXIOParams params;
    params.BitsPerSample = bitsPerSample;
    params.SamplesPerPixel = samples;
    params.TGACompressed = compressed;
    if (setup)
        setup(params);
    // The stream starts holding `prefix` and is positioned at its end, so the file is written
    // after those bytes.
    plat::TStringStream out(prefix);
    out.Seek(0, plat::soEnd);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteTGAStream(out, bitmap, params, mask, progress);
    w.Aborted = aborting;
    // Read back from the parameters after the call, because the writer fills in the palette and
    // can turn compression off.
    w.Palette = params.Palette;
    w.Compressed = params.TGACompressed;
    w.Bytes = out.DataString();
    return w;
}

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

// Both convert and identify must be present and executable.
bool HaveImageMagick() { return ::access("/usr/bin/convert", X_OK) == 0 && ::access("/usr/bin/identify", X_OK) == 0; }

// Returns the command's standard output, or an empty string if popen fails.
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

// The bytes go through a temporary file. `map` selects the channels, such as "rgb" or "rgba".
// -auto-orient applies the file's row and column order, so the output is always top row first and
// left to right, like GetPixelRGB.
std::string ImageMagickPixels(const std::string& bytes, const char* map = "rgb")
{
    const std::string path = imagingtest::TempPNMPath("tga_im.tga");
    std::ofstream(path, std::ios::binary) << bytes;
    // The "tga:" prefix forces ImageMagick to decode the file as TGA whatever its name.
    std::string out = RunCommand("/usr/bin/convert 'tga:" + path + "' -auto-orient -depth 8 " + map + ":- 2>/dev/null");
    std::filesystem::remove(path);
    return out;
}

// A file ImageMagick makes from one of our pictures with the given options.
std::string ImageMagickFile(TQXBitmap& source, const std::string& options)
{
    const std::string in = imagingtest::TempPNMPath("tga_src.ppm");
    const std::string out = imagingtest::TempPNMPath("tga_made.tga");
    imagingtest::WritePNM(source, in);
    RunCommand("/usr/bin/convert '" + in + "' " + options + " 'tga:" + out + "' 2>/dev/null");
    std::ifstream f(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return bytes;
}

// 1000 marks a size mismatch, since no byte difference can exceed 255 and so no tolerance passes
// it.
int MaxDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

std::unique_ptr<TQXBitmap> PhotoBitmap(int32_t w, int32_t h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = Photo(x, y);
            b->SetPixel24(x, y, TQXRGB{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
    return b;
}

// A 24-bit colour map of `count` entries.
std::string Map24(int count)
{
    std::string m;
    for (int i = 0; i < count; ++i) m += {char(i * 101), char(255 - i * 11), char(i * 37)};
    return m;
}

// ---- Reading ------------------------------------------------------------------------------------

// Hand-made variants (orientations, run-length packets across lines, maps, 16-bit) against
// ImageMagick's decoding.
TEST(TGAReader, HandMadeVariantsMatchImageMagick)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const int32_t w = 7, h = 5;
    // A run of 10 (crossing from the first line into the second), then raw packets of 5 pixels.
    std::string rle24;
    rle24 += char(0x80 | 9);
    rle24 += {char(0x10), char(0x20), char(0x30)};
    for (int32_t p = 10; p < w * h; p += 5) {
        rle24 += char(4);
        for (int k = 0; k < 5; ++k) rle24 += {char(p * 7 + k), char(p * 3), char(k * 50)};
    }
    // 35 pixels in runs of 3 give eleven runs of 3 and a final run of 2, so runs cross most line
    // breaks.
    std::string rle8;  // runs of 3 across every line break
    for (int32_t p = 0; p < w * h; p += 3) {
        const int n = std::min(3, w * h - p);
        rle8 += char(0x80 | (n - 1));
        rle8 += char(p % 16);
    }
    struct TCase {
        const char* name;
        TTgaFile file;
        // The 16-bit cases allow a difference of 7, since the two decoders may widen 5-bit
        // channels to 8 bits differently.
        int tolerance;
    } cases[] = {
        {"24 bottom-up", {.Width = w, .Height = h, .Pixels = Raw(w, h, 24, Photo)}, 0},
        {"24 top-down", {.Width = w, .Height = h, .Descriptor = 0x20, .Pixels = Raw(w, h, 24, Photo)}, 0},
        {"24 right-to-left", {.Width = w, .Height = h, .Descriptor = 0x30, .Pixels = Raw(w, h, 24, Photo)}, 0},
        {"32", {.Width = w, .Height = h, .Depth = 32, .Descriptor = 8, .Pixels = Raw(w, h, 32, [](int32_t x, int32_t y) { return Photo(x, y) | 0xFF000000u; })}, 0},
        {"16", {.Width = w, .Height = h, .Depth = 16, .Pixels = Raw(w, h, 16, [](int32_t x, int32_t y) { return uint32_t(x * 4567 + y * 311) & 0x7FFF; })}, 7},
        {"16 right-to-left", {.Width = w, .Height = h, .Depth = 16, .Descriptor = 0x30, .Pixels = Raw(w, h, 16, [](int32_t x, int32_t y) { return uint32_t(x * 4567 + y * 311) & 0x7FFF; })}, 7},
        {"mapped 32", {.ImageType = 1, .MapType = 1, .MapLength = 8, .MapBits = 32, .Map = Map24(8) + std::string(8, '\xFF'), .Width = w, .Height = h, .Depth = 8, .Pixels = Raw(w, h, 8, [](int32_t x, int32_t y) { return uint32_t(x + y) % 6; })}, 0},
        {"24 rle across lines", {.ImageType = 10, .Width = w, .Height = h, .Pixels = rle24}, 0},
        {"grey", {.ImageType = 3, .Width = w, .Height = h, .Depth = 8, .Pixels = Raw(w, h, 8, [](int32_t x, int32_t y) { return uint32_t(x * 30 + y); })}, 0},
        {"mapped 24", {.ImageType = 1, .MapType = 1, .MapLength = 16, .MapBits = 24, .Map = Map24(16), .Width = w, .Height = h, .Depth = 8, .Id = "hello", .Pixels = Raw(w, h, 8, [](int32_t x, int32_t y) { return uint32_t(x + y) % 16; })}, 0},
        {"mapped rle", {.ImageType = 9, .MapType = 1, .MapLength = 16, .MapBits = 24, .Map = Map24(16), .Width = w, .Height = h, .Depth = 8, .Descriptor = 0x20, .Pixels = rle8}, 0},
    };
    // Both decoders read the same bytes, so any difference comes from decoding alone.
    for (const auto& c : cases) {
        const std::string bytes = c.file.Bytes();
        auto r = Read(bytes);
        ASSERT_FALSE(r->Aborted) << c.name;
        EXPECT_LE(MaxDifference(RGBBytes(r->Bitmap), ImageMagickPixels(bytes)), c.tolerance) << c.name;
    }
}

// Files ImageMagick writes (raw and run-length, true colour, palette and grey) decode as it does.
TEST(TGAReader, ImageMagickFilesMatch)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    auto photo = PhotoBitmap(19, 11);
    // Raw and run-length files in true colour, palette and grey, all written by ImageMagick.
    for (const char* options : {"-compress none", "-compress RLE", "-type Palette -compress none",
                                "-type Palette -compress RLE", "-colorspace Gray -compress none", "-colorspace Gray -compress RLE"}) {
        const std::string bytes = ImageMagickFile(*photo, options);
        ASSERT_FALSE(bytes.empty()) << options;
        auto r = Read(bytes);
        ASSERT_FALSE(r->Aborted) << options;
        EXPECT_EQ(MaxDifference(RGBBytes(r->Bitmap), ImageMagickPixels(bytes)), 0) << options;
    }
}

TEST(TGAReader, FillsTheParameterBlock)
{
    // The pixels "\x85\x01" are one run of 6, the whole 3 × 2 image, of map index 1.
    TTgaFile f{.ImageType = 9, .MapType = 1, .MapLength = 4, .MapBits = 24, .Map = Map24(4), .Width = 3, .Height = 2,
               .Depth = 8, .Id = "an id", .Pixels = std::string("\x85\x01", 2)};
    auto r = Read(f.Bytes());
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.Width, 3);
    EXPECT_EQ(r->Params.StoredHeight, 2);
    EXPECT_EQ(r->Params.BitsPerSample, 8);
    EXPECT_EQ(r->Params.SamplesPerPixel, 1);
    EXPECT_TRUE(r->Params.TGACompressed);
    EXPECT_FALSE(r->Params.TGAGrayLevel);
    EXPECT_EQ(r->Params.TGAImageID, "an id");
    EXPECT_EQ(r->Params.PaletteCount(), 4);
    // With no extension area, the reader reports an aspect ratio of 1, a gamma of 2.2 and an empty
    // author.
    EXPECT_EQ(r->Params.TGAAspectRatio, 1.0);
    EXPECT_EQ(r->Params.TGAGamma, 2.2);
    EXPECT_EQ(r->Params.TGAAuthor, "");
    // Without a map 8-bit pixels are grey levels, and 4-bit ones index the 3-3-2 colour cube.
    TTgaFile grey{.ImageType = 1, .Width = 2, .Height = 1, .Depth = 8, .Pixels = std::string("\x00\x49", 2)};
    auto g = Read(grey.Bytes());
    EXPECT_TRUE(g->Params.TGAGrayLevel);
    EXPECT_EQ(g->Bitmap.GetPixel24(1, 0), (TQXRGB{0x49, 0x49, 0x49}));
    // One byte holds two pixels, high nibble first: 0x0F gives indexes 0 and 15, and 0x9A gives 9
    // and 10.
    TTgaFile cube{.ImageType = 1, .Width = 4, .Height = 1, .Depth = 4, .Pixels = std::string("\x0F\x9A", 2)};
    auto c = Read(cube.Bytes());
    EXPECT_EQ(c->Bitmap.GetPixel24(0, 0), (TQXRGB{60, 28, 28}));
    EXPECT_EQ(c->Bitmap.GetPixel24(1, 0), (TQXRGB{252, 124, 28}));  // 15: g 3, b 3
    EXPECT_EQ(c->Bitmap.GetPixel24(3, 0), (TQXRGB{188, 92, 28}));   // 10: g 2, b 2
}

// 1- and 4-bit files (ImageMagick reads neither): packed bits high first, 1 is white.
TEST(TGAReader, OneAndFourBitLines)
{
    auto bit = [](int32_t x, int32_t y) { return uint32_t((x + y) % 3 == 0); };
    // 11 pixels at 1 bit make 2-byte rows; 0x20 stores them top-down.
    TTgaFile one{.ImageType = 3, .Width = 11, .Height = 3, .Depth = 1, .Descriptor = 0x20, .Pixels = Raw(11, 3, 1, bit)};
    auto r = Read(one.Bytes());
    ASSERT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.GetPixelFormat(), qx1g);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(r->Bitmap.GetPixelRGB(x, y).r, bit(x, y) ? 255 : 0) << x << "," << y;
    auto nib = [](int32_t x, int32_t y) { return uint32_t(x * 3 + y) % 16; };
    TTgaFile four{.ImageType = 1, .MapType = 1, .MapLength = 16, .MapBits = 24, .Map = Map24(16), .Width = 5, .Height = 2,
                  .Depth = 4, .Descriptor = 0x20, .Pixels = Raw(5, 2, 4, nib)};
    auto q = Read(four.Bytes());
    ASSERT_FALSE(q->Aborted);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(q->Bitmap.GetPixel24(x, y), q->Params.Palette[nib(x, y)]) << x;
}

TEST(TGAReader, AlphaMasks)
{
    // Descriptor 0x28 means top-down with 8 alpha bits; every pixel gets the same alpha.
    auto thirtyTwo = [](uint32_t alpha) {
        return TTgaFile{.Width = 4, .Height = 2, .Depth = 32, .Descriptor = 0x28,
                        .Pixels = Raw(4, 2, 32, [alpha](int32_t x, int32_t y) { return Photo(x, y) | alpha << 24; })}
            .Bytes();
    };
    // An alpha byte of 0 on every pixel produces no mask at all.
    EXPECT_EQ(Read(thirtyTwo(0))->Mask, nullptr);
    auto opaque = Read(thirtyTwo(255));
    ASSERT_NE(opaque->Mask, nullptr);
    EXPECT_EQ(opaque->Mask->GetScanline(1)[3], 255);

    // 32-bit map entries give each pixel the alpha of its entry.
    std::string map;
    // Four-byte entries whose alpha is i*80: 0, 80, 160 and 240. Pixels 3, 1, 0, 2 then give 240,
    // 80, 0, 160.
    for (int i = 0; i < 4; ++i) map += {char(i), char(i), char(i), char(i * 80)};
    TTgaFile mapped{.ImageType = 1, .MapType = 1, .MapLength = 4, .MapBits = 32, .Map = map, .Width = 4, .Height = 1,
                    .Depth = 8, .Pixels = std::string("\x03\x01\x00\x02", 4)};
    auto r = Read(mapped.Bytes());
    ASSERT_NE(r->Mask, nullptr);
    const uint8_t* a = r->Mask->GetScanline(0);
    EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{240, 80, 0, 160}));
}

// Grey images of 16 bits are a grey and an alpha byte per pixel, raw or run-length encoded, in
// either row order; Pillow reads them alike (ImageMagick takes them for 5-5-5 colour).
TEST(TGAReader, GreyWithAlphaMatchesPillow)
{
    const auto grey = [](int32_t x, int32_t y) { return uint32_t((x * 50 + y * 7) & 255); };
    const auto alpha = [](int32_t x, int32_t y) { return uint32_t(255 - x * 40 - y * 3); };
    const int32_t w = 5, h = 3;
    // Each little-endian word puts the grey byte first and the alpha byte second.
    const std::string raw = Raw(w, h, 16, [&](int32_t x, int32_t y) { return grey(x, y) | alpha(x, y) << 8; });
    // Run-length: raw and run packets, each ending with its line (Pillow refuses runs that cross
    // lines; crossing is tested above).
    const auto px = [&](int32_t i, int32_t n = 1) { return raw.substr(size_t(i) * 2, size_t(n) * 2); };
    // Raw packet of pixels 0 to 2, run of 2 of pixel 3, run of 5 of pixel 5, and raw packet of
    // pixels 10 to 14. That gives 3 + 2, 5 and 5 pixels, each line of 5 ending a packet.
    const std::string rle = char(0x02) + px(0, 3) + char(0x81) + px(3) + char(0x84) + px(5) + char(0x04) + px(10, 5);
    // The decoded pixels in file order: the first line's run adds a second copy of pixel 3, and
    // the second line is five copies of pixel 5.
    const std::string expectedRle = px(0, 4) + px(3) + px(5) + px(5) + px(5) + px(5) + px(5) + px(10, 5);

    const bool pillow = peertest::HavePillow();
    for (const bool encoded : {false, true})
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(encoded) + std::to_string(topDown));
            const TTgaFile f{.ImageType = uint8_t(encoded ? 11 : 3), .Width = w, .Height = h, .Depth = 16,
                             .Descriptor = uint8_t(topDown ? 0x28 : 0x08), .Pixels = encoded ? rle : raw};
            const std::string& values = encoded ? expectedRle : raw;
            auto r = Read(f.Bytes());
            ASSERT_FALSE(r->Aborted);
            ASSERT_NE(r->Mask, nullptr);
            EXPECT_EQ(r->Params.SamplesPerPixel, 1);
            std::string pillowLA;
            if (pillow) {
                const std::string path = imagingtest::TempPNMPath("tga_la.tga");
                std::ofstream(path, std::ios::binary) << f.Bytes();
                pillowLA = peertest::PillowSamples(path, "LA");
                std::filesystem::remove(path);
                EXPECT_EQ(pillowLA.size(), size_t(w * h * 2));
            }
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // Bottom-up files store the image's last row first, so row y comes from file
                    // row h-1-y.
                    const size_t file = size_t((topDown ? y : h - 1 - y) * w + x) * 2;
                    const uint8_t g = uint8_t(values[file]), a = uint8_t(values[file + 1]);
                    EXPECT_EQ(r->Bitmap.GetPixel24(x, y), (TQXRGB{g, g, g})) << x << "," << y;
                    EXPECT_EQ(r->Mask->GetScanline(y)[x], a) << x << "," << y;
                    // Pillow's output is compared only when it has the full size; a short result
                    // is already reported above.
                    if (pillowLA.size() == size_t(w * h * 2)) {
                        EXPECT_EQ(uint8_t(pillowLA[size_t(y * w + x) * 2]), g);
                        EXPECT_EQ(uint8_t(pillowLA[size_t(y * w + x) * 2 + 1]), a);
                    }
                }
        }
}

// A map whose first index plus length passes 256 keeps the entries below 256 and reads the
// pixels after the whole map.
TEST(TGAReader, ColourMapPastTwoHundredFiftySix)
{
    std::string map = Map24(20);
    // The map starts at index 250 and has 20 entries, reaching 270. Pixel 250 selects entry 0 (map
    // bytes 0 to 2), and pixel 255 selects entry 5 (bytes 15 to 17).
    TTgaFile f{.ImageType = 1, .MapType = 1, .MapFirst = 250, .MapLength = 20, .MapBits = 24, .Map = map, .Width = 2,
               .Height = 1, .Depth = 8, .Pixels = std::string("\xFA\xFF", 2)};
    auto r = Read(f.Bytes());
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.PaletteCount(), 20);
    EXPECT_EQ(r->Bitmap.GetPixel24(0, 0), (TQXRGB{uint8_t(map[0]), uint8_t(map[1]), uint8_t(map[2])}));
    EXPECT_EQ(r->Bitmap.GetPixel24(1, 0), (TQXRGB{uint8_t(map[15]), uint8_t(map[16]), uint8_t(map[17])}));
}

TEST(TGAReader, DamagedFiles)
{
    const TTgaFile good{.Width = 4, .Height = 3, .Pixels = Raw(4, 3, 24, Photo)};
    struct TCase {
        const char* name;
        std::string bytes;
        // Whether the reader must abort. Headers and maps that do not fit the file abort, while
        // pixel data that ends early does not.
        bool aborts;
    } cases[] = {
        {"empty", "", true},
        {"short header", good.Bytes().substr(0, 10), true},
        {"image type 5", [&] { TTgaFile f = good; f.ImageType = 5; return f.Bytes(); }(), true},
        {"depth 12", [&] { TTgaFile f = good; f.Depth = 12; return f.Bytes(); }(), true},
        {"truncated map", [&] { TTgaFile f = good; f.MapType = 1; f.MapLength = 200; f.MapBits = 24; return f.Bytes(); }(), true},
        {"truncated pixels", good.Bytes().substr(0, 25), false},
        {"truncated rle", TTgaFile{.ImageType = 10, .Width = 40, .Height = 40, .Pixels = "\xFF"}.Bytes(), false},
        // A 16384 x 16384 run-length picture in a few bytes: refused, not allocated (827 MB).
        {"rle data cannot fill", TTgaFile{.ImageType = 10, .Width = 16384, .Height = 16384, .Pixels = "\xFF\x10\x20\x30"}.Bytes(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.bytes)->Aborted, c.aborts) << c.name;

    // A 100-pixel limit: the 11 × 10 image (110 pixels) aborts in a full read. A preview read
    // still succeeds, fills in the width and leaves the bitmap empty.
    SetCodecPixelLimit(100);
    TTgaFile big{.Width = 11, .Height = 10};
    EXPECT_TRUE(Read(big.Bytes())->Aborted);
    auto preview = Read(big.Bytes(), true);
    EXPECT_FALSE(preview->Aborted);
    EXPECT_EQ(preview->Params.Width, 11);
    EXPECT_TRUE(preview->Bitmap.IsEmpty());
    // Reset through EXPECTs rather than ASSERTs above, so this line always runs and the limit does
    // not carry into later tests.
    SetCodecPixelLimit(-1);
}

TEST(TGAReader, ProbeTable)
{
    // A plain 4 × 3 true-colour header, which each case alters in one field.
    const TTgaFile good{.Width = 4, .Height = 3};
    struct TCase {
        const char* name;
        std::function<void(TTgaFile&)> change;
        bool accepted;
    } cases[] = {
        {"true colour", [](TTgaFile&) {}, true},
        {"grey rle", [](TTgaFile& f) { f.ImageType = 11; f.Depth = 8; }, true},
        {"map type 2", [](TTgaFile& f) { f.MapType = 2; }, false},
        {"image type 0", [](TTgaFile& f) { f.ImageType = 0; }, false},
        {"depth 15", [](TTgaFile& f) { f.Depth = 15; }, false},
        {"zero width", [](TTgaFile& f) { f.Width = 0; }, false},
    };
    for (const auto& c : cases) {
        TTgaFile f = good;
        c.change(f);
        // Two leading bytes put the header at position 2. The probe must judge the header there
        // and leave the position at 2.
        plat::TStringStream s("xx" + f.Bytes());
        s.Seek(2, plat::soBeginning);
        EXPECT_EQ(IsTGAStream(s), c.accepted) << c.name;
        EXPECT_EQ(s.Position(), 2) << c.name;
    }
    // Seventeen bytes, one short of a header, are refused.
    plat::TStringStream shortStream(std::string(17, '\x02'));
    EXPECT_FALSE(IsTGAStream(shortStream));
}

// ---- Writing ------------------------------------------------------------------------------------

TEST(TGAWriter, TrueColourAndGreyReadBackByImageMagick)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    auto photo = PhotoBitmap(37, 9);
    // A few flat stretches so that run packets appear too.
    for (int32_t x = 5; x < 30; ++x) photo->SetPixel24(x, 4, TQXRGB{9, 9, 9});
    for (bool rle : {false, true}) {
        const TWritten w = Write(*photo, 8, 3, rle);
        ASSERT_FALSE(w.Aborted);
        // Header byte 2 is the image type: 10 when run-length encoded, 2 when raw.
        EXPECT_EQ(uint8_t(w.Bytes[2]), rle ? 10 : 2);
        EXPECT_EQ(ImageMagickPixels(w.Bytes), RGBBytes(*photo)) << rle;
        EXPECT_EQ(RGBBytes(Read(w.Bytes)->Bitmap), RGBBytes(*photo)) << rle;
    }
    // Grey: no colour map, image type 3 or 11, grey levels as indexes.
    TQXBitmap grey(20, 6, qx24RGB);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 20; ++x) grey.SetPixel24(x, y, TQXRGB{uint8_t(x * 12), uint8_t(x * 12), uint8_t(x * 12)});
    for (bool rle : {false, true}) {
        const TWritten w = Write(grey, 8, 1, rle, nullptr, [](TQXIOParams& p) { p.TGAGrayLevel = true; });
        // Header byte 1 is the map type; grey files carry no colour map.
        EXPECT_EQ(uint8_t(w.Bytes[1]), 0);
        EXPECT_EQ(uint8_t(w.Bytes[2]), rle ? 11 : 3);
        EXPECT_EQ(ImageMagickPixels(w.Bytes), RGBBytes(grey)) << rle;
    }
}

TEST(TGAWriter, ThirtyTwoBitsCarryTheMask)
{
    auto photo = PhotoBitmap(6, 4);
    TQXMask mask;
    // An 8-bit-per-pixel mask whose values vary with x and y.
    mask.AllocateBits(6, 4, 8);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) mask.GetScanline(y)[x] = uint8_t(x * 40 + y);
    // Compression is requested, but a 32-bit file is written raw and TGACompressed comes back
    // false.
    const TWritten w = Write(*photo, 8, 3, true, &mask);
    ASSERT_FALSE(w.Aborted);
    EXPECT_EQ(uint8_t(w.Bytes[2]), 2);  // 32 bits are never run-length encoded
    EXPECT_FALSE(w.Compressed);
    // Byte 17 is the descriptor: 0x28 means top-down with 8 alpha bits.
    EXPECT_EQ(uint8_t(w.Bytes[17]), 0x28);
    auto r = Read(w.Bytes);
    ASSERT_NE(r->Mask, nullptr);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(r->Mask->GetScanline(y)[x], mask.GetScanline(y)[x]);
    if (HaveImageMagick()) {
        const std::string rgba = ImageMagickPixels(w.Bytes, "rgba");
        ASSERT_EQ(rgba.size(), 6u * 4 * 4);
        // Four bytes per pixel in a 6-pixel row: pixel 7 is row 1, column 1, and byte 3 of it is
        // alpha.
        EXPECT_EQ(uint8_t(rgba[4 * 7 + 3]), mask.GetScanline(1)[1]);
    }
}

// Palette depths: every pixel becomes the nearest entry of the written palette (never a stray
// index such as 255 or 0), 8 bits exactly when the image has few colours; 1 and 4 bits through
// our reader, which ImageMagick does not have.
TEST(TGAWriter, PaletteDepthsMapToTheNearestEntry)
{
    auto photo = PhotoBitmap(40, 20);
    for (int32_t bits : {4, 8}) {
        // A many-coloured image forces quantisation into a 16- or 256-entry palette.
        const TWritten w = Write(*photo, bits, 1, true);
        ASSERT_FALSE(w.Aborted);
        // The image type is 9 (mapped, run-length) at 8 bits and 1 (mapped, raw) at 4 bits. Byte
        // 16 holds the pixel depth.
        EXPECT_EQ(uint8_t(w.Bytes[2]), bits == 8 ? 9 : 1);
        EXPECT_EQ(uint8_t(w.Bytes[16]), bits);
        auto r = Read(w.Bytes);
        ASSERT_FALSE(r->Aborted);
        const auto& pal = w.Palette;
        // The palette is always written at its full size of 2 to the power of bits.
        ASSERT_EQ(pal.size(), size_t(1) << bits);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const TQXRGB src = photo->GetPixel24(x, y), got = r->Bitmap.GetPixel24(x, y);
                // Distance is the sum of the absolute channel differences.
                auto dist = [&](TQXRGB c) { return std::abs(c.r - src.r) + std::abs(c.g - src.g) + std::abs(c.b - src.b); };
                int best = 1 << 30;
                for (const TQXRGB& c : pal) best = std::min(best, dist(c));
                // The quantiser may answer a close runner-up (its boxes or network), never a stray entry.
                ASSERT_TRUE(std::find(pal.begin(), pal.end(), got) != pal.end()) << bits;
                // A pixel may miss the best entry by up to 48 at 8 bits and 96 at 4 bits.
                ASSERT_LE(dist(got), best + (bits == 8 ? 48 : 96)) << bits << " at " << x << "," << y;
            }
    }
    // 27 distinct colours fit an 8-bit palette, so the image round-trips exactly.
    TQXBitmap few(9, 3, qx24RGB);
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 3; ++y) few.SetPixel24(x, y, TQXRGB{uint8_t(x * 20), 7, uint8_t(y * 90)});
    const TWritten w = Write(few, 8, 1, false);
    EXPECT_EQ(RGBBytes(Read(w.Bytes)->Bitmap), RGBBytes(few));
    if (HaveImageMagick()) {
        EXPECT_EQ(ImageMagickPixels(w.Bytes), RGBBytes(few));
    }
}

// qx1g images at every palette depth, and BitsPerSample values with no depth of their own.
TEST(TGAWriter, BilevelAndOddDepths)
{
    TQXBitmap bw(13, 4, qx1g);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 13; ++x) bw.SetPixel24(x, y, (x + y) % 3 ? TQXRGB{255, 255, 255} : TQXRGB{0, 0, 0});
    // 2 and 16 have no TGA depth of their own and are written at 8 bits, like 8 itself.
    for (int32_t bits : {1, 2, 4, 8, 16}) {
        const TWritten w = Write(bw, bits, 1, false);
        ASSERT_FALSE(w.Aborted) << bits;
        const int expectedDepth = bits == 1 ? 1 : bits == 4 ? 4 : 8;
        EXPECT_EQ(uint8_t(w.Bytes[16]), expectedDepth) << bits;
        // 16 grey levels of the quantiser step by 16: white is held as 240 at 4 bits.
        EXPECT_LE(MaxDifference(RGBBytes(Read(w.Bytes)->Bitmap), RGBBytes(bw)), expectedDepth == 4 ? 15 : 0) << bits;
    }
    // Two colours of a 24-bit image other than black and white keep their colours through an
    // 8-bit colour map; black and white stay a 1-bit file.
    TQXBitmap two(8, 2, qx24RGB);
    for (int32_t x = 0; x < 8; ++x)
        for (int32_t y = 0; y < 2; ++y) two.SetPixel24(x, y, x % 2 ? TQXRGB{10, 200, 30} : TQXRGB{5, 5, 100});
    // A 1-bit request for two non-black-and-white colours is widened to an 8-bit colour map, which
    // keeps both colours exactly.
    const TWritten colours = Write(two, 1, 1, true);
    EXPECT_EQ(uint8_t(colours.Bytes[16]), 8);
    EXPECT_EQ(MaxDifference(RGBBytes(Read(colours.Bytes)->Bitmap), RGBBytes(two)), 0);
    TQXBitmap plain(8, 2, qx24RGB);
    for (int32_t x = 0; x < 8; ++x)
        for (int32_t y = 0; y < 2; ++y) plain.SetPixel24(x, y, x % 2 ? TQXRGB{255, 255, 255} : TQXRGB{0, 0, 0});
    // Pure black and white written at 1 bit read back as qx1g, with 0 black and 1 white.
    auto r = Read(Write(plain, 1, 1, true).Bytes);
    EXPECT_EQ(r->Bitmap.GetPixelFormat(), qx1g);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(0, 0).r, 0);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(1, 0).r, 255);
}

// Run-length packets: runs of 2..128 equal pixels, raw packets of at most 128 others.
TEST(TGAWriter, RunLengthPackets)
{
    struct TCase {
        const char* name;
        std::string pixels;
        int size;
        std::string expected;
    } cases[] = {
        {"single", "A", 1, std::string("\x00" "A", 2)},
        {"pair is a run", "AA", 1, "\x81" "A"},
        {"raw then run", "ABCC", 1, std::string("\x01" "AB" "\x81" "C", 5)},
        {"run then raw", "AAAB", 1, std::string("\x82" "A" "\x00" "B", 4)},
        {"three-byte pixels", "abcabcxyz", 3, std::string("\x81" "abc" "\x00" "xyz", 8)},
        {"run of 130", std::string(130, 'Q'), 1, std::string("\xFFQ\x81Q", 4)},
        {"raw of 129", [] { std::string s; for (int i = 0; i < 129; ++i) s += char(i); return s; }(), 1,
         [] { std::string s(1, '\x7F'); for (int i = 0; i < 128; ++i) s += char(i); s += '\x00'; s += char(128); return s; }()},
    };
    for (const auto& c : cases) {
        // Room for every pixel plus packet headers, more than any case below can produce.
        std::vector<uint8_t> out(c.pixels.size() * 2 + 8);
        const int32_t count = int32_t(c.pixels.size()) / c.size;
        // Returns the number of bytes written into `out`.
        const int32_t n = EncodeTGARLELine(reinterpret_cast<const uint8_t*>(c.pixels.data()), count, c.size, out.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size_t(n)), c.expected) << c.name;
    }
}

// The extension area and footer: fields in place, read back, and located relative to the image
// when it does not start the stream.
TEST(TGACodec, ExtensionAreaRoundTrip)
{
    auto photo = PhotoBitmap(3, 2);
    const plat::TDateTime date = plat::EncodeDate(2021, 7, 14) + plat::EncodeTime(13, 45, 9, 0);
    auto setup = [&](TQXIOParams& p) {
        p.TGAAuthor = "Ann Author";
        p.TGAJobName = "job";
        p.TGADate = date;
        p.TGABackground = TQXRGB{3, 2, 1};
        p.TGAGamma = 2.2;
        p.TGAAspectRatio = 12.5;
        p.TGAImageID = "pic";
        p.TGAXPos = 7;
    };
    const std::string prefix = "some leading bytes";
    // The prefix checks that the writer's offsets are measured from the start of the image, not
    // the start of the stream.
    const TWritten w = Write(*photo, 8, 3, false, nullptr, setup, prefix);
    ASSERT_FALSE(w.Aborted);
    const std::string file = w.Bytes.substr(prefix.size());
    // The footer takes 26 bytes and the extension area 495.
    ASSERT_GE(file.size(), 26u + 495u);
    const size_t footer = file.size() - 26;
    // The signature fills the last 18 bytes of the footer, including its final NUL.
    EXPECT_EQ(file.substr(footer + 8), std::string("TRUEVISION-XFILE.\0", 18));
    // The footer's first four bytes give the extension area's offset, counted from the image start
    // because `file` excludes the prefix.
    const size_t ext = Get32(file, footer);
    // The extension area sits directly before the footer.
    EXPECT_EQ(ext, footer - 495);
    EXPECT_EQ(Get16(file, ext), 495u);
    // Gamma is stored as a fraction: 22000 over 10000 is 2.2.
    EXPECT_EQ(Get16(file, ext + 478), 22000u);
    EXPECT_EQ(Get16(file, ext + 480), 10000u);
    // The four bytes at offset 470 that TGABackground {3, 2, 1} produces.
    EXPECT_EQ(std::string(file.data() + ext + 470, 4), std::string("\0\1\2\3", 4));

    // Reading starts after the prefix, so the footer's offset only works if taken relative to that
    // start.
    auto r = Read(w.Bytes, false, prefix.size());
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.TGAAuthor, "Ann Author");
    EXPECT_EQ(r->Params.TGAJobName, "job");
    EXPECT_NEAR(r->Params.TGADate, date, 1e-6);
    EXPECT_EQ(r->Params.TGABackground, (TQXRGB{3, 2, 1}));
    EXPECT_NEAR(r->Params.TGAGamma, 2.2, 1e-9);
    EXPECT_NEAR(r->Params.TGAAspectRatio, 12.5, 1e-9);
    EXPECT_EQ(r->Params.TGAImageID, "pic");
    EXPECT_EQ(r->Params.TGAXPos, 7);
    EXPECT_EQ(RGBBytes(r->Bitmap), RGBBytes(*photo));
}

// A footer that names an area outside the file, a stream shorter than a footer and a bad date
// leave the defaults.
TEST(TGACodec, UnusableExtensionAreasAreIgnored)
{
    auto photo = PhotoBitmap(3, 2);
    const plat::TDateTime date = plat::EncodeDate(2021, 7, 14);
    const std::string good = Write(*photo, 8, 3, false, nullptr, [&](TQXIOParams& p) {
                                 p.TGAAuthor = "x";
                                 p.TGADate = date;
                             }).Bytes;
    const size_t footer = good.size() - 26;
    std::string beyond = good;
    // 0x7F in the third offset byte adds 0x7F0000, far past the end. The whole area is ignored, so
    // the author stays empty.
    beyond[footer + 2] = '\x7F';  // offset far past the end
    std::string badDate = good;
    // Offset 367 of the extension area is the date's month. Only the date is dropped; the author
    // is still read.
    badDate[Get32(good, footer) + 367] = 13;  // month 13
    auto b = Read(beyond);
    ASSERT_FALSE(b->Aborted);
    EXPECT_EQ(b->Params.TGAAuthor, "");
    auto d = Read(badDate);
    EXPECT_EQ(d->Params.TGAAuthor, "x");
    EXPECT_NE(int64_t(d->Params.TGADate), int64_t(date));
    // At 19 bytes this file is shorter than a header plus a 26-byte footer, so no footer is looked
    // for, yet its pixel reads normally.
    TTgaFile tiny{.ImageType = 3, .Width = 1, .Height = 1, .Depth = 8, .Pixels = "\x05"};
    auto t = Read(tiny.Bytes());
    ASSERT_FALSE(t->Aborted);
    EXPECT_EQ(t->Bitmap.GetPixel24(0, 0), (TQXRGB{5, 5, 5}));
}

TEST(TGAWriter, RefusesWhatItCannotWrite)
{
    TQXBitmap paletted(4, 4, qx8p);
    // A paletted source bitmap is refused before any byte is written.
    EXPECT_TRUE(Write(paletted, 8, 3, false).Bytes.empty());
    auto photo = PhotoBitmap(4, 4);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TQXIOParams params;
    params.SamplesPerPixel = 3;
    plat::TStringStream out;
    // The abort flag is set before the call, so the writer stops before the first row and writes
    // neither extension area nor footer.
    aborting = true;  // cancelled before the first row: no extension area, no footer
    WriteTGAStream(out, *photo, params, nullptr, progress);
    EXPECT_LT(out.DataString().size(), 40u);
}

}  // namespace
