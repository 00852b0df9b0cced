// PNG reader and writer: checked against ImageMagick on files it writes and reads, and against
// small hand-built files for what ImageMagick will not write (indexes beyond PLTE, odd bKGD
// values, damaged data).
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "imaging/proc/pnm_helpers.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// ImageMagick tests need both convert, which makes fixtures and decodes references, and identify,
// which reports the layout; skipping unless both are executable keeps those tests from failing on
// machines without the package.
bool HaveMagick()
{
    return ::access("/usr/bin/convert", X_OK) == 0 && ::access("/usr/bin/identify", X_OK) == 0;
}

// Returns only what the command writes to standard output; its exit status is thrown away, so a
// failed convert shows up as an empty or short string in the later comparisons rather than here.
std::string Shell(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string Temp(const std::string& name) { return imagingtest::TempPNMPath(name); }

// Quoting the format and path in single quotes keeps the spaces and percent escapes in one
// argument; stderr is discarded so warnings never mix into the answer.
std::string Identify(const std::string& path, const std::string& format)
{
    return Shell("/usr/bin/identify -format '" + format + "' '" + path + "' 2>/dev/null");
}

// "colour type, bit depth, interlace method[, palette entries]" of a file, from identify.
std::string PngLayout(const std::string& path)
{
    // The part before the bar gives colour type, depth and interlace; the part after gives the
    // PLTE entry count, which is empty for files without a palette. For example "3 8 0|256"
    // becomes "3 8 0 256" and "2 8 0|" becomes "2 8 0".
    std::string out = Identify(path, "%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig] "
                                     "%[png:IHDR.interlace_method]|%[png:PLTE.number_colors]");
    const size_t bar = out.find('|');
    // Without a bar the identify output is returned untouched, so a failed call compares unequal
    // to any expected layout.
    if (bar == std::string::npos) return out;
    const std::string plte = out.substr(bar + 1);
    out = out.substr(0, bar);
    // Anything from " (" onward in the first part is cut off, so only the bare numbers are
    // compared against the tables below.
    const size_t paren = out.find(" (");
    if (paren != std::string::npos) out.resize(paren);
    return plte.empty() ? out : out + " " + plte;
}

// Holds one read's outputs; Aborted is copied from the progress flag after the read, because the
// reader reports damaged input through that flag here.
struct TReadResult {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    bool Aborted = false;
};

// Bytes are copied into a memory stream and rewound to 0 before the read, since the reader starts
// at the current position. native sets NativePixelFormat so palette and 16-bit grey files keep
// their own formats, and preview is passed straight to the reader.
void ReadBytes(const std::string& bytes, TReadResult& r, bool native = false, bool preview = false)
{
    plat::TMemoryStream stream;
    stream.Write(bytes.data(), int64_t(bytes.size()));
    stream.Seek(0, plat::soBeginning);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    r.Params.NativePixelFormat = native;
    ReadPNGStream(stream, r.Bitmap, r.Params, progress, preview);
    r.Aborted = aborting;
}

// Gives an empty string when the file cannot be opened, which the reader then treats like any
// other unreadable input.
std::string FileBytes(const std::string& path)
{
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// ASSERT_NE in a void helper only returns from this function; the calling test goes on and fails
// later when identify finds no file.
void SaveBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The bitmap as RGB (or RGBA) bytes in file order, as ImageMagick's rgb:- and rgba:- give them.
std::string PixelsOf(TQXBitmap& b, bool alpha)
{
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TQXRGB c = b.GetPixelRGB(x, y);
            out += char(c.r);
            out += char(c.g);
            out += char(c.b);
            if (alpha) out += char(b.GetAlpha(x, y));
        }
    return out;
}

// A size mismatch returns 1000, more than any byte difference (at most 255) and so more than every
// tolerance, so a wrong pixel count always fails the check.
int MaxDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
}

// ---- Hand-built files -------------------------------------------------------------------------

std::string Be32(uint32_t v)
{
    // Big-endian, as every PNG integer is: 11811 becomes the bytes 00 00 2E 23.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& data)
{
    // The CRC covers the chunk type and data but not the length field, and the length counts the
    // data only.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    return Be32(uint32_t(data.size())) + type + data + Be32(uint32_t(crc));
}

// A non-interlaced PNG: rows are given unfiltered (the filter byte is added here).
std::string BuildPNG(uint32_t w, uint32_t h, int depth, int colorType, const std::vector<std::string>& rows,
                     const std::string& extraChunks = {})
{
    // IHDR is 13 bytes: width, height, depth, colour type, then compression, filter and interlace
    // methods all 0, so every hand-built file is non-interlaced.
    std::string ihdr = Be32(w) + Be32(h);
    ihdr += char(depth);
    ihdr += char(colorType);
    ihdr += std::string(3, '\0');
    std::string raw;
    // Each row gets filter type 0 (None) in front, so the rows passed in are the exact scanline
    // bytes, packed as the file's depth requires.
    for (const std::string& r : rows) raw += '\0' + r;
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(size);
    // Chunk order is IHDR, the caller's chunks, one IDAT, IEND; chunks such as PLTE, tRNS or bKGD
    // passed in extraChunks therefore come before the image data.
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + extraChunks + Chunk("IDAT", z) +
           Chunk("IEND", "");
}

// Filter type of every row of a non-interlaced file.
std::vector<int> RowFilters(const std::string& png, int rowBytes)
{
    // Walks chunks from offset 8, past the signature; each chunk costs 12 bytes beyond its data
    // (length, type, CRC). All IDAT data is joined before inflating, since a writer may split the
    // stream over several chunks.
    std::string z;
    for (size_t p = 8; p + 12 <= png.size();) {
        const uint32_t len = uint32_t(uint8_t(png[p])) << 24 | uint32_t(uint8_t(png[p + 1])) << 16 |
                             uint32_t(uint8_t(png[p + 2])) << 8 | uint8_t(png[p + 3]);
        if (png.compare(p + 4, 4, "IDAT") == 0) z += png.substr(p + 8, len);
        p += 12 + len;
    }
    // A 1 MiB buffer holds the whole inflated image for the small pictures written here; size
    // comes back as the count actually inflated.
    std::string raw(1 << 20, '\0');
    uLongf size = uLongf(raw.size());
    uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size()));
    std::vector<int> filters;
    // Each row is its filter byte plus rowBytes of samples, so for 17 RGB pixels the filter bytes
    // sit at offsets 0, 52, 104 and so on.
    for (uLongf p = 0; p < size; p += uLongf(rowBytes) + 1) filters.push_back(uint8_t(raw[p]));
    return filters;
}

// ---- Reader against ImageMagick ---------------------------------------------------------------

struct TMagickCase {
    // Used as the trace label and the fixture's file name; the "paltrns" name also selects the
    // PNG8: output prefix in the test.
    const char* name;
    const char* make;      // /usr/bin/convert arguments between the source and the output name
    const char* expected;  // identify's "colour type, bit depth, interlace" of the fixture
    // Selects kAlphaSource over kColourSource and whether pixels are compared with alpha.
    bool alpha;
    // Largest byte difference allowed against ImageMagick; only the 16-bit cases allow 1, where
    // both sides bring the samples down to 8 bits.
    int tolerance;
};

// 13 x 11 so that Adam7 passes have partial blocks; colours from a gradient, alpha from another.
const char* const kColourSource = "-size 13x11 gradient:'#ff2000-#0030c0' -rotate 90 -resize 13x11! -depth 8";
// Colour comes from a gradient and the alpha channel is copied from a second, rotated grey
// gradient, so alpha varies across the picture independently of colour.
const char* const kAlphaSource =
    "-size 13x11 gradient:'#ff2000-#0030c0' \\( -size 13x11 gradient:white-black -rotate 90 -resize 13x11! \\) "
    "-alpha off -compose CopyOpacity -composite -depth 8";

// Each entry's make arguments force colour type and depth with png: defines; the expected layout
// is checked first, so a fixture ImageMagick wrote differently fails before the reader is judged.
const TMagickCase kReaderCases[] = {
    {"grey1", "-colorspace gray -threshold 50% -define png:color-type=0 -define png:bit-depth=1", "0 1 0", false, 0},
    {"grey2", "-colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", "0 2 0", false, 0},
    {"grey4", "-colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4", "0 4 0", false, 0},
    {"grey8", "-colorspace gray -define png:color-type=0 -define png:bit-depth=8", "0 8 0", false, 0},
    {"grey16", "-colorspace gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", "0 16 0", false, 1},
    {"pal1", "+dither -colors 2 -define png:color-type=3 -define png:bit-depth=1", "3 1 0", false, 0},
    {"pal2", "+dither -colors 4 -define png:color-type=3 -define png:bit-depth=2", "3 2 0", false, 0},
    {"pal4", "+dither -colors 12 -define png:color-type=3 -define png:bit-depth=4", "3 4 0", false, 0},
    {"pal8", "+dither -colors 100 -define png:color-type=3 -define png:bit-depth=8", "3 8 0", false, 0},
    {"rgb8", "-define png:color-type=2 -define png:bit-depth=8", "2 8 0", false, 0},
    {"rgb16", "-depth 16 -define png:color-type=2 -define png:bit-depth=16", "2 16 0", false, 1},
    {"rgba8", "-define png:color-type=6 -define png:bit-depth=8", "6 8 0", true, 0},
    {"rgba16", "-depth 16 -define png:color-type=6 -define png:bit-depth=16", "6 16 0", true, 1},
    {"greyalpha8", "-colorspace gray -define png:color-type=4 -define png:bit-depth=8", "4 8 0", true, 0},
    {"paltrns", "-channel A -threshold 50% +channel", "3 8 0", true, 0},  // written as PNG8:
    {"pal1interlaced",
     "+dither -colors 2 -interlace PNG -define png:color-type=3 -define png:bit-depth=1", "3 1 1", false, 0},
    {"rgb8interlaced", "-interlace PNG -define png:color-type=2 -define png:bit-depth=8", "2 8 1", false, 0},
    {"rgba8interlaced", "-interlace PNG -define png:color-type=6 -define png:bit-depth=8", "6 8 1", true, 0},
    {"grey16interlaced", "-colorspace gray -depth 16 -interlace PNG -define png:color-type=0 -define png:bit-depth=16",
     "0 16 1", false, 1},
};

// For each layout a fixture is made, its layout confirmed, and the reader's 8-bit pixels compared
// against convert's rgb:- or rgba:- output of the same file.
TEST(PNGReader, MatchesImageMagickForEveryLayout)
{
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick not installed";
    for (const TMagickCase& c : kReaderCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Temp(std::string(c.name) + ".png");
        // -strip keeps ancillary chunks out of the fixture; only paltrns gets the PNG8: prefix,
        // which gives a palette file with a transparency chunk from the thresholded alpha.
        Shell(std::string("/usr/bin/convert ") + (c.alpha ? kAlphaSource : kColourSource) + " " + c.make + " -strip '" +
            (std::string(c.name) == "paltrns" ? "PNG8:" : "") + path + "'");
        const std::string layout = PngLayout(path);
        ASSERT_EQ(layout.substr(0, std::strlen(c.expected)), c.expected);
        const std::string reference =
            Shell("/usr/bin/convert '" + path + "' -depth 8 " + (c.alpha ? "rgba:-" : "rgb:-"));
        TReadResult r;
        ReadBytes(FileBytes(path), r);
        ASSERT_FALSE(r.Aborted);
        // Only the 1-bit grey file is expected to read as qx1g; every other layout, palette and
        // 16-bit included, reads as qx24RGB when the native format is not asked for.
        const bool oneBitGrey = std::string(c.name) == "grey1";
        EXPECT_EQ(r.Bitmap.GetPixelFormat(), oneBitGrey ? qx1g : qx24RGB);
        EXPECT_EQ(r.Bitmap.HasAlphaChannel(), c.alpha);
        EXPECT_LE(MaxDifference(PixelsOf(r.Bitmap, c.alpha), reference), c.tolerance);
        // The interlace flag in the block is checked against the last digit of the expected
        // layout, "0" or "1".
        EXPECT_EQ(r.Params.PNGInterlaced, c.expected[std::strlen(c.expected) - 1] == '1');
        std::filesystem::remove(path);
    }
}

// With NativePixelFormat an 8-bit palette file stays qx8p with the file's palette, and 16-bit grey
// stays qx16g; a 4-bit palette file still reads as qx24RGB.
TEST(PNGReader, NativeFormatsKeepIndexesGreyAndSixteenBits)
{
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick not installed";
    const std::string pal = Temp("native_pal.png"), grey = Temp("native_grey16.png"), pal4 = Temp("native_pal4.png");
    Shell(std::string("/usr/bin/convert ") + kColourSource +
        " +dither -colors 50 -define png:color-type=3 -define png:bit-depth=8 -strip '" + pal + "'");
    Shell(std::string("/usr/bin/convert ") + kColourSource +
        " -colorspace gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 -strip '" + grey + "'");
    Shell(std::string("/usr/bin/convert ") + kColourSource +
        " +dither -colors 12 -define png:color-type=3 -define png:bit-depth=4 -strip '" + pal4 + "'");

    TReadResult p;
    ReadBytes(FileBytes(pal), p, true);
    ASSERT_EQ(p.Bitmap.GetPixelFormat(), qx8p);
    // The palette count in the block must equal the number of PLTE entries identify reports,
    // compared as text.
    EXPECT_EQ(std::to_string(p.Params.PaletteCount()), Identify(pal, "%[png:PLTE.number_colors]"));
    EXPECT_EQ(PixelsOf(p.Bitmap, false), Shell("/usr/bin/convert '" + pal + "' -depth 8 rgb:-"));

    TReadResult g;
    ReadBytes(FileBytes(grey), g, true);
    ASSERT_EQ(g.Bitmap.GetPixelFormat(), qx16g);
    // The scanlines are compared as raw bytes with convert's little-endian 16-bit grey, so a qx16g
    // scanline holds the width's samples, two bytes each, low byte first.
    const std::string samples = Shell("/usr/bin/convert '" + grey + "' -depth 16 -endian LSB gray:-");
    std::string ours;
    for (int32_t y = 0; y < g.Bitmap.GetHeight(); ++y)
        ours.append(reinterpret_cast<const char*>(g.Bitmap.GetScanline(y)), size_t(2 * g.Bitmap.GetWidth()));
    EXPECT_EQ(ours, samples);

    TReadResult p4;
    ReadBytes(FileBytes(pal4), p4, true);
    EXPECT_EQ(p4.Bitmap.GetPixelFormat(), qx24RGB);
    for (const std::string& f : {pal, grey, pal4}) std::filesystem::remove(f);
}

// ---- Reader on hand-built files ---------------------------------------------------------------

TEST(PNGReader, BlockFieldsFromTheHeaderChunks)
{
    // tEXt holds key, a zero byte and the value: "Author" plus six value bytes makes 13. The iTXt
    // data is "Title", a zero, compression flag 0, method 0, an empty language and an empty
    // translated keyword, each ended by a zero, then UTF-8 text.
    const std::string text = Chunk("tEXt", std::string("Author\0M\xfcller", 13)) +
                             Chunk("iTXt", std::string("Title\0\0\0\0\0", 10) + "\xe2\x82\xac" "5") +
                             Chunk("pHYs", Be32(11811) + Be32(3937) + '\1');
    TReadResult r;
    // Two RGB pixels of depth 8 need six sample bytes in the single row.
    ReadBytes(BuildPNG(2, 1, 8, 2, {std::string(6, '\x10')}, text), r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.Width, 2);
    EXPECT_EQ(r.Params.StoredHeight, 1);
    EXPECT_EQ(r.Params.BitsPerSample, 8);
    EXPECT_EQ(r.Params.SamplesPerPixel, 3);
    EXPECT_EQ(r.Params.DpiX, 300);
    EXPECT_EQ(r.Params.DpiY, 100);
    ASSERT_EQ(r.Params.PNGTextKeys.size(), 2u);
    EXPECT_EQ(r.Params.PNGTextKeys[0], "Author");
    EXPECT_EQ(r.Params.PNGTextValues[0], "M\xfcller");  // Latin-1 ü is the same byte in the code page
    EXPECT_EQ(r.Params.PNGTextValues[1], "\x80" "5");   // UTF-8 euro sign becomes code page 0x80

    // Without a pHYs chunk the resolution falls back to the engine's defaults.
    TReadResult plain;
    ReadBytes(BuildPNG(1, 1, 8, 0, {"\x7f"}), plain);
    EXPECT_EQ(plain.Params.DpiX, DefaultDpiX);
    EXPECT_EQ(plain.Params.DpiY, DefaultDpiY);
    EXPECT_EQ(plain.Params.SamplesPerPixel, 1);
}

TEST(PNGReader, BackgroundScaledFromTheFileDepth)
{
    // Three palette entries; bKGD index 2 picks the third, bytes 40 50 60.
    const std::string plte = Chunk("PLTE", std::string("\x01\x02\x03\x11\x22\x33\x40\x50\x60", 9));
    struct {
        const char* name;
        int depth, colorType;
        std::string row, chunks;
        TQXRGB expected;
    } cases[] = {
        {"grey2", 2, 0, std::string(1, '\0'), Chunk("bKGD", std::string("\x00\x02", 2)), {170, 170, 170}},
        {"grey8", 8, 0, std::string(1, '\0'), Chunk("bKGD", std::string("\x00\x80", 2)), {0x80, 0x80, 0x80}},
        {"rgb8", 8, 2, std::string(3, '\0'), Chunk("bKGD", std::string("\x00\x10\x00\x20\x00\x30", 6)),
         {0x30, 0x20, 0x10}},
        {"rgb16", 16, 2, std::string(6, '\0'), Chunk("bKGD", std::string("\xab\xcd\x12\x34\x56\x78", 6)),
         {0x56, 0x12, 0xab}},
        {"palette", 8, 3, std::string(1, '\0'), plte + Chunk("bKGD", "\x02"), {0x60, 0x50, 0x40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TReadResult r;
        ReadBytes(BuildPNG(1, 1, c.depth, c.colorType, {c.row}, c.chunks), r);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(r.Params.PNGBackground, c.expected);
    }
}

// PLTE has two entries, so index 5 lies outside it; both the RGB read and the native qx8p read
// show that pixel as black, between entry 1 and entry 0.
TEST(PNGReader, IndexesBeyondThePaletteReadBlack)
{
    const std::string plte = Chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6));
    TReadResult rgb, native;
    const std::string file = BuildPNG(3, 1, 8, 3, {std::string("\x01\x05\x00", 3)}, plte);
    ReadBytes(file, rgb);
    ReadBytes(file, native, true);
    ASSERT_FALSE(rgb.Aborted);
    EXPECT_EQ(PixelsOf(rgb.Bitmap, false), std::string("\x40\x50\x60\x00\x00\x00\x10\x20\x30", 9));
    ASSERT_EQ(native.Bitmap.GetPixelFormat(), qx8p);
    EXPECT_EQ(PixelsOf(native.Bitmap, false), std::string("\x40\x50\x60\x00\x00\x00\x10\x20\x30", 9));

    // A 1-bit file whose PLTE holds one entry: pixels of index 1 are black.
    TReadResult bits;
    // The row byte 0x40 packs the 1-bit indexes 0 then 1; with a one-entry PLTE the second pixel
    // reads black.
    ReadBytes(BuildPNG(2, 1, 1, 3, {"\x40"}, Chunk("PLTE", "\x10\x20\x30")), bits);
    EXPECT_EQ(PixelsOf(bits.Bitmap, false), std::string("\x10\x20\x30\x00\x00\x00", 6));
}

TEST(PNGReader, OneBitPaletteKeepsItsTransparentEntries)
{
    // Entry 0 transparent, entry 1 past the tRNS chunk and so opaque; both references read it so.
    const std::string chunks = Chunk("PLTE", std::string("\xff\x4d\x00\x5c\x35\x38", 6)) + Chunk("tRNS", std::string(1, '\0'));
    TReadResult r;
    ReadBytes(BuildPNG(2, 1, 1, 3, {"\x40"}, chunks), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
    EXPECT_EQ(PixelsOf(r.Bitmap, true), std::string("\xff\x4d\x00\x00\x5c\x35\x38\xff", 8));

    // Without tRNS no alpha channel appears.
    TReadResult plain;
    // Same picture and palette without tRNS, to show the alpha channel comes from tRNS alone.
    ReadBytes(BuildPNG(2, 1, 1, 3, {"\x40"}, Chunk("PLTE", std::string("\xff\x4d\x00\x5c\x35\x38", 6))), plain);
    EXPECT_FALSE(plain.Bitmap.HasAlphaChannel());
}

TEST(PNGReader, DamagedOrHostileDataSetsTheAbortingFlag)
{
    // A 4 × 2 grey picture, 8 pixels; it also serves as the input for the pixel-limit check below.
    const std::string good = BuildPNG(4, 2, 8, 0, {"\x01\x02\x03\x04", "\x05\x06\x07\x08"});
    std::string badCrc = good;
    // 8 signature bytes, then IHDR's 4-byte length, 4-byte type and 13 data bytes put the first
    // CRC byte at offset 29.
    badCrc[29] ^= 0x55;  // inside IHDR's CRC
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not a png", "GIF89a........................"},
        {"truncated in IDAT", good.substr(0, good.size() - 20)},
        {"bad header CRC", badCrc},
        {"huge sides", BuildPNG(0x7fffffff, 0x7fffffff, 8, 0, {})},
        {"bad depth", BuildPNG(1, 1, 3, 0, {"\x00"})},
        // A text chunk declaring 1.8 GB in a file of a few hundred bytes: refused without
        // allocating what it declares (a fuzzer's find).
        {"huge text chunk", good.substr(0, 33) + Be32(0x6cf90025) + "tEXtdate:create" + std::string(40, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TReadResult r;
        ReadBytes(c.bytes, r);
        EXPECT_TRUE(r.Aborted);
    }
    // Over the pixel limit nothing is allocated.
    SetCodecPixelLimit(7);
    TReadResult limited;
    ReadBytes(good, limited);
    SetCodecPixelLimit(-1);
    EXPECT_TRUE(limited.Aborted);
    EXPECT_TRUE(limited.Bitmap.IsEmpty());
}

// Progress runs over every pass of an interlaced file; a flag raised mid-way stops the rows.
TEST(PNGReader, ProgressCoversThePassesAndCancelStops)
{
    // 40 rows give every Adam7 pass some rows, so progress has several passes to run across.
    TQXBitmap source;
    source.Allocate(16, 40, qx24RGB);
    source.Fill(0x123456);
    TQXIOParams out;
    out.SamplesPerPixel = 3;
    out.PNGInterlaced = true;
    plat::TMemoryStream file;
    TQXProgressRec writing;
    // The writing progress record has no Aborting flag set.
    WritePNGStream(file, source, out, writing, nullptr);

    for (bool cancel : {false, true}) {
        file.Seek(0, plat::soBeginning);
        TQXBitmap b;
        TQXIOParams params;
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        std::vector<int32_t> seen;
        // Progress values must rise steadily across all passes; in the cancelling run the flag is
        // raised at the first value of 20 or more, and the reader must stop before reporting 30.
        progress.OnProgress = [&](plat::TObject*, int32_t p) {
            seen.push_back(p);
            // The stream is rewound at the start of each run, since the first read leaves it at
            // the end.
            if (cancel && p >= 20) aborting = true;
        };
        ReadPNGStream(file, b, params, progress, false);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(bool(aborting), cancel);
        if (cancel)
            EXPECT_LT(seen.back(), 30);
        else
            EXPECT_EQ(seen.back(), 100);
    }
}

// The bitmap is allocated 5 × 5 qx8g beforehand so that any change the preview read made to it
// would show: the block gets the file's width and depth, the bitmap keeps its own.
TEST(PNGReader, PreviewFillsTheBlockOnly)
{
    TReadResult r;
    r.Bitmap.Allocate(5, 5, qx8g);
    ReadBytes(BuildPNG(3, 2, 16, 0, {std::string(6, '\1'), std::string(6, '\2')}), r, false, true);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.Width, 3);
    EXPECT_EQ(r.Params.BitsPerSample, 16);
    EXPECT_EQ(r.Bitmap.GetWidth(), 5);
    EXPECT_EQ(r.Bitmap.GetPixelFormat(), qx8g);
}

// Compressed text chunks are kept inflated by libpng: what it holds for them is bounded in all,
// not only chunk by chunk, and so is what it inflates to measure them. Texts that fit still read,
// in file order; the picture reads whatever was dropped.
TEST(PNGReader, CompressedTextIsBoundedInAll)
{
    // zTXt data is the key, a zero separator, compression method 0, then the zlib stream; the two
    // zero bytes provide the separator and the method.
    const auto zText = [](const std::string& key, size_t size, char fill) {
        const std::string text(size, fill);
        uLongf n = compressBound(uLong(text.size()));
        std::string z(n, '\0');
        compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
        z.resize(n);
        return Chunk("zTXt", key + std::string(2, '\0') + z);
    };
    std::string few;
    // Three 1000-byte texts of a, b and c, small enough that every one is kept in file order.
    for (int i = 0; i < 3; ++i) few += zText("k" + std::to_string(i), 1000, char('a' + i));
    TReadResult small;
    ReadBytes(BuildPNG(1, 1, 8, 0, {"\x7f"}, few), small);
    ASSERT_FALSE(small.Aborted);
    ASSERT_EQ(small.Params.PNGTextKeys.size(), 3u);
    EXPECT_EQ(small.Params.PNGTextKeys[2], "k2");
    EXPECT_EQ(small.Params.PNGTextValues[1], std::string(1000, 'b'));

    // Twelve texts of 15 MiB each, 180 MiB in all, from a file of about 180 KB.
    const std::string chunk = zText("k", size_t(15) << 20, 'x');
    std::string many;
    for (int i = 0; i < 12; ++i) many += chunk;
    TReadResult big;
    ReadBytes(BuildPNG(1, 1, 8, 0, {"\x7f"}, many), big);
    ASSERT_FALSE(big.Aborted);
    // Only a bounded number of texts may be kept, at least one and at most four, and the single
    // grey pixel 0x7f must still read.
    EXPECT_GE(big.Params.PNGTextKeys.size(), 1u);
    EXPECT_LE(big.Params.PNGTextKeys.size(), 4u);
    EXPECT_EQ(big.Bitmap.GetPixelRGB(0, 0).g, 0x7f);
}

// The probe must answer from the current position and leave that position as it was, whether or
// not the signature matched.
TEST(PNGProbe, SignatureAndPositionPutBack)
{
    struct {
        std::string bytes;
        int64_t start;
        bool expected;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n rest", 13), 0, true},
        {std::string("xx\x89PNG\r\n\x1a\n", 10), 2, true},
        {"BM6.........", 0, false},
        {std::string("\x89PN", 3), 0, false},
        {std::string("ab\x89PNG", 6), 2, true},  // fewer than 8 bytes left, but the 4 that count
    };
    for (const auto& c : cases) {
        plat::TMemoryStream stream;
        stream.Write(c.bytes.data(), int64_t(c.bytes.size()));
        stream.Seek(c.start, plat::soBeginning);
        EXPECT_EQ(IsPNGStream(stream), c.expected) << c.bytes;
        EXPECT_EQ(stream.Position(), c.start);
    }
}

// ---- Writer -----------------------------------------------------------------------------------

struct TWritten {
    // All bytes the writer put into the stream, copied out of its memory before the stream goes
    // away.
    std::string Bytes;
    bool Aborted = false;
};

// Writing with an Aborting flag set turns failures into a raised flag, copied into Aborted;
// without the flag the writer raises EWriteError instead, as the short-write test shows.
TWritten Write(TQXBitmap& bitmap, TQXIOParams& params, TQXMask* mask = nullptr)
{
    plat::TMemoryStream stream;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WritePNGStream(stream, bitmap, params, progress, mask);
    TWritten out;
    out.Bytes.assign(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    out.Aborted = aborting;
    return out;
}

// 17 x 9 colour image of `colours` distinct colours (0: every pixel its own).
void MakeColour(TQXBitmap& b, int colours)
{
    b.Allocate(17, 9, qx24RGB);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 17; ++x) {
            // With colours 0 each pixel gets its own index, 0 to 152; since 37 is odd, i × 37
            // modulo 256 differs for every i below 256, so all 153 pixels differ. With colours n
            // the indexes repeat every n pixels.
            const int i = colours > 0 ? (x + 17 * y) % colours : x + 17 * y;
            b.SetPixel24(x, y, TQXRGB{uint8_t(i * 37), uint8_t(255 - i * 5), uint8_t(i * 13 + 7)});
        }
}

void MakeGrey(TQXBitmap& b, TQXPixelFormat format)
{
    b.Allocate(17, 9, format);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 17; ++x) {
            // The grey level depends on both x and y, so rows differ from one another; the 16-bit
            // form puts x × 7 + y (at most 120) in the low byte so the low byte carries data of
            // its own.
            const int v = (x * 15 + y * 29) & 0xFF;
            if (format == qx24RGB)
                b.SetPixel24(x, y, TQXRGB{uint8_t(v), uint8_t(v), uint8_t(v)});
            else if (format == qx16g)
                b.SetPixel16(x, y, uint16_t(v << 8 | (x * 7 + y)));
            else
                b.SetPixel8(x, y, uint8_t(v));
        }
}

// Clear, half and opaque columns; with levels false, clear and opaque only.
void MakeMask(TQXMask& mask, bool levels = true)
{
    // Columns 0 to 4 are clear, 5 to 7 half (or opaque when levels is false), the rest opaque.
    mask.AllocateBits(17, 9, 8);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 17; ++x) mask.SetPixel(x, y, x < 5 ? 0 : (x < 8 && levels ? 128 : 255));
}

struct TWriterCase {
    const char* name;
    // Chooses how MakeSource builds the picture; 4, 6 and 7 are made by converting a built picture
    // with SetPixelFormat.
    int source;  // 0 colour (60 colours), 1 grey qx24RGB, 2 qx8g, 3 qx16g, 4 qx1g, 5 two colours, 6 CMYK, 7 qx8p
    int samples, bits;
    bool interlaced;
    // Initializers pass false for 0, no mask.
    int mask;  // 0 none, 1 alpha levels, 2 clear and opaque only
    // Compared whole against PngLayout, palette count included when the file has a PLTE.
    const char* expected;  // identify: colour type, bit depth, interlace, palette entries
    // The writer rewrites BitsPerSample in the block: asked for 16 bits, a palette file is still
    // written at 8 while the block keeps 16, and grey asked at 4 bits becomes 8.
    int storedBits;        // BitsPerSample in the block afterwards
};

const TWriterCase kWriterCases[] = {
    {"rgb", 0, 3, 8, false, false, "2 8 0", 8},
    {"rgb interlaced", 0, 3, 8, true, false, "2 8 1", 8},
    {"rgba", 0, 3, 8, false, 1, "6 8 0", 8},
    {"palette", 0, 1, 8, false, false, "3 8 0 256", 8},
    {"palette asked at 16 bits", 0, 1, 16, false, false, "3 8 0 256", 16},
    {"palette with mask", 0, 1, 8, true, 2, "3 8 1 256", 8},
    {"palette with alpha levels", 0, 1, 8, true, 1, "6 8 1", 8},
    {"two colours at 1 bit with mask", 5, 1, 1, false, 2, "6 8 0", 1},
    {"grey from rgb", 1, 1, 8, false, false, "0 8 0", 8},
    {"grey asked at 4 bits", 1, 1, 4, false, false, "0 8 0", 8},
    {"grey 8g", 2, 1, 8, false, false, "0 8 0", 8},
    {"grey 16g at 16", 3, 1, 16, false, false, "0 16 0", 16},
    {"grey 16g at 8", 3, 1, 8, false, false, "0 8 0", 8},
    {"grey 8g as rgb", 2, 3, 8, false, false, "2 8 0", 8},
    {"bilevel", 4, 1, 1, false, false, "0 1 0", 1},
    {"two colours at 1 bit", 5, 1, 1, true, false, "3 1 1 2", 1},
    {"cmyk as rgb", 6, 3, 8, false, false, "2 8 0", 8},
    {"cmyk as palette", 6, 1, 8, false, false, "3 8 0 256", 8},
    {"8p with mask", 7, 1, 8, false, 2, "3 8 0 256", 8},
    {"8p as rgb", 7, 3, 8, false, false, "2 8 0", 8},
};

// Builds the 17 × 9 picture for one TWriterCase source number; any other number leaves the bitmap
// as it was.
void MakeSource(TQXBitmap& b, int kind)
{
    switch (kind) {
    case 0: MakeColour(b, 60); break;
    case 1: MakeGrey(b, qx24RGB); break;
    case 2: MakeGrey(b, qx8g); break;
    case 3: MakeGrey(b, qx16g); break;
    case 4:
        MakeGrey(b, qx24RGB);
        b.SetPixelFormat(qx1g);
        break;
    case 5: MakeColour(b, 2); break;
    case 6:
        MakeColour(b, 60);
        b.SetPixelFormat(qxCMYK);
        break;
    case 7:
        MakeColour(b, 60);
        b.SetPixelFormat(qx8p);
        break;
    }
}

// Each case writes the picture, checks the block's stored depth and the file layout identify
// reports, and compares the pixels convert decodes with pixels taken from the source.
TEST(PNGWriter, EveryLayoutReadsBackThroughImageMagick)
{
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick not installed";
    for (const TWriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.name);
        TQXBitmap b;
        MakeSource(b, c.source);
        TQXMask mask;
        if (c.mask) MakeMask(mask, c.mask == 1);
        TQXIOParams params;
        params.SamplesPerPixel = c.samples;
        params.BitsPerSample = c.bits;
        params.PNGInterlaced = c.interlaced;
        const TWritten w = Write(b, params, c.mask ? &mask : nullptr);
        ASSERT_FALSE(w.Aborted);
        EXPECT_EQ(params.BitsPerSample, c.storedBits);
        const std::string path = Temp("written.png");
        SaveBytes(path, w.Bytes);
        EXPECT_EQ(PngLayout(path), c.expected);

        // Lossless: what ImageMagick reads equals what was written. Grey and bilevel files hold
        // the image's grey, so they are compared with the source's own grey.
        // Alpha levels and one-bit pictures with a mask are written with their alpha.
        const bool alpha = c.mask && (c.samples == 3 || c.mask == 1 || c.bits == 1);
        std::string expected;
        // 16-bit grey written at 16 bits is compared as raw samples: 17 pixels of two bytes make
        // the 34 bytes of each scanline, against convert's little-endian output.
        if (c.source == 3 && c.bits == 16) {
            for (int32_t y = 0; y < 9; ++y)
                expected.append(reinterpret_cast<const char*>(b.GetScanline(y)), 34);
            EXPECT_EQ(Shell("/usr/bin/convert '" + path + "' -depth 16 -endian LSB gray:-"), expected);
        } else {
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 17; ++x) {
                    TQXRGB p = b.GetPixelRGB(x, y);
                    // A 16-bit source written at 8 bits must carry the high byte of each sample.
                    if (c.source == 3) p.r = p.g = p.b = uint8_t(b.GetPixel16(x, y) >> 8);
                    expected += char(p.r);
                    expected += char(p.g);
                    expected += char(p.b);
                    if (alpha) expected += char(mask.GetPixel(x, y));
                }
            std::string back = Shell("/usr/bin/convert '" + path + "' -depth 8 " + (alpha ? "rgba:-" : "rgb:-"));
            // Palette files with a clear-and-opaque mask keep transparency in the palette: alpha
            // must be 255 only where the mask is 255 and 0 elsewhere, and the colour under a
            // transparent pixel is copied from the expected bytes, since that colour is not
            // compared.
            if (c.mask && !alpha) {
                // Palette with a transparent entry 0: partly transparent pixels become it.
                const std::string a = Shell("/usr/bin/convert '" + path + "' -depth 8 -alpha extract gray:-");
                ASSERT_EQ(a.size(), size_t(17 * 9));
                for (int32_t i = 0; i < 17 * 9; ++i) {
                    EXPECT_EQ(uint8_t(a[size_t(i)]), mask.GetPixel(i % 17, i / 17) == 255 ? 255 : 0) << i;
                    if (uint8_t(a[size_t(i)]) == 0) back.replace(size_t(3 * i), 3, expected, size_t(3 * i), 3);
                }
            }
            EXPECT_EQ(back, expected);
        }
        std::filesystem::remove(path);
    }
}

TEST(PNGWriter, ResolutionFilterCompressionAndTextReadBack)
{
    if (!HaveMagick()) GTEST_SKIP() << "ImageMagick not installed";
    TQXBitmap b;
    MakeColour(b, 0);
    // Filter settings 0, 1 and 2 must put filter types 0 (None), 1 (Sub) and 4 (Paeth) on every
    // row.
    for (int filter : {0, 1, 2}) {
        TQXIOParams params;
        params.SamplesPerPixel = 3;
        params.SetDpiX(300);
        params.SetDpiY(72);
        params.PNGFilter = uint8_t(filter);
        const TWritten w = Write(b, params);
        const std::vector<int> filters = RowFilters(w.Bytes, 17 * 3);
        ASSERT_EQ(filters.size(), 9u);
        for (int f : filters) EXPECT_EQ(f, filter == 2 ? 4 : filter);
        if (filter == 0) {
            const std::string path = Temp("res.png");
            SaveBytes(path, w.Bytes);
            // 300 dpi is 11811 pixels per metre and 72 dpi is 2835, written with unit 1 for
            // metres.
            EXPECT_EQ(Identify(path, "%[png:pHYs]"), "x_res=11811, y_res=2835, units=1");
            std::filesystem::remove(path);
        }
    }

    TQXIOParams stored, packed;
    stored.SamplesPerPixel = packed.SamplesPerPixel = 3;
    stored.PNGCompression = 0;
    packed.PNGCompression = 9;
    MakeColour(b, 3);
    // With only three colours the level-9 file must be more than 200 bytes smaller than the
    // level-0 one.
    EXPECT_GT(Write(b, stored).Bytes.size(), Write(b, packed).Bytes.size() + 200);

    TQXIOParams texts;
    texts.SamplesPerPixel = 3;
    // Four keys but three values: the empty key and "Lonely", which has no value, are both left
    // out, so two texts come back.
    texts.PNGTextKeys = {"Comment", "Author", "", "Lonely"};
    texts.PNGTextValues = {"caf\xe9", "\x80 sign", "dropped"};
    const TWritten w = Write(b, texts);
    TReadResult r;
    ReadBytes(w.Bytes, r);
    ASSERT_EQ(r.Params.PNGTextKeys.size(), 2u);
    EXPECT_EQ(r.Params.PNGTextKeys[1], "Author");
    EXPECT_EQ(r.Params.PNGTextValues[0], "caf\xe9");
    EXPECT_EQ(r.Params.PNGTextValues[1], "\x80 sign");  // outside Latin-1: carried as UTF-8 iTXt
    const std::string path = Temp("text.png");
    SaveBytes(path, w.Bytes);
    EXPECT_EQ(Identify(path, "%[Comment]"), "caf\xe9");  // ImageMagick hands tEXt bytes on as they are
    std::filesystem::remove(path);
}

TEST(PNGWriter, BackgroundRoundTripsAtEveryLayout)
{
    // The background is set in the block before writing and read back from the file's bKGD.
    const TQXRGB bg{0x30, 0x60, 0x90};
    struct {
        const char* name;
        int source, samples, bits;
        bool mask;
        TQXRGB expected;
    } cases[] = {
        {"rgb", 0, 3, 8, false, bg},
        {"palette", 5, 1, 8, false, TQXRGB{0, 0, 0}},  // the nearest of the two colours: black-ish entry
        {"palette with mask", 0, 1, 8, true, bg},     // entry 0 holds the background itself
        {"grey 16", 1, 1, 16, false, TQXRGB{0x66, 0x66, 0x66}},  // grey by the engine's weights
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQXBitmap b;
        MakeSource(b, c.source);
        TQXMask mask;
        if (c.mask) MakeMask(mask);
        TQXIOParams params;
        params.SamplesPerPixel = c.samples;
        params.BitsPerSample = c.bits;
        params.PNGBackground = bg;
        TReadResult r;
        ReadBytes(Write(b, params, c.mask ? &mask : nullptr).Bytes, r);
        ASSERT_FALSE(r.Aborted);
        // A two-colour palette file holds only the picture's colours, so the background is checked
        // to be one of the palette entries instead of an exact value.
        if (std::string(c.name) == "palette") {
            // Whichever of the image's two colours lies nearest: an entry the file holds.
            bool found = false;
            for (const TQXRGB& e : r.Params.Palette) found |= e == r.Params.PNGBackground;
            EXPECT_TRUE(found);
        } else {
            EXPECT_EQ(r.Params.PNGBackground, c.expected);
        }
    }
}

// A colour the palette lacks maps to its nearest entry: never 255 past a short palette, never
// the transparent entry 0.
TEST(PNGWriter, PixelsNeverLandOnTheTransparentOrAMissingEntry)
{
    TQXBitmap b;
    // Every pixel here has its own colour, so the palette is exact; the 64 × 64 picture has far
    // more colours and must be quantised.
    MakeColour(b, 0);  // 153 colours: fewer than 255, exact
    TQXBitmap many(64, 64, qx24RGB);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) many.SetPixel24(x, y, TQXRGB{uint8_t(x * 4), uint8_t(y * 4), uint8_t(x ^ y)});
    for (TQXBitmap* src : {&b, &many}) {
        TQXMask opaque;
        opaque.AllocateBits(src->GetWidth(), src->GetHeight(), 8);
        opaque.Fill(255);
        // One clear pixel at (0, 0) with SetFull(false) makes the writer use the mask, which
        // reserves palette entry 0 for transparency.
        opaque.SetPixel(0, 0, 0);  // one transparent pixel makes the mask count
        opaque.SetFull(false);
        TQXIOParams params;
        params.SamplesPerPixel = 1;
        params.BitsPerSample = 8;
        params.PNGBackground = TQXRGB{1, 254, 3};
        TReadResult r;
        ReadBytes(Write(*src, params, &opaque).Bytes, r, true);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), qx8p);
        for (int32_t y = 0; y < src->GetHeight(); ++y)
            for (int32_t x = 0; x < src->GetWidth(); ++x)
                if (x != 0 || y != 0) {
                    // Every other pixel must avoid index 0, and with exact colours the row checked
                    // below must match the source.
                    ASSERT_NE(r.Bitmap.GetPixel8(x, y), 0) << x << "," << y;
                }
        EXPECT_EQ(r.Bitmap.GetPixel8(0, 0), 0);
        if (src == &b) {
            // Exact colours come back exact.
            for (int32_t x = 1; x < 17; ++x) EXPECT_EQ(r.Bitmap.GetPixelRGB(x, 3), b.GetPixelRGB(x, 3));
        }
    }
    // Without a mask the quantised palette of a many-colour image answers with written entries.
    TQXIOParams params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 8;
    TReadResult r;
    ReadBytes(Write(many, params).Bytes, r, true);
    ASSERT_EQ(r.Bitmap.GetPixelFormat(), qx8p);
    double error = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const TQXRGB p = r.Bitmap.GetPixelRGB(x, y), q = many.GetPixelRGB(x, y);
            error += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    // Without a mask the quantised pixels must stay within an average error below 12 levels per
    // sample.
    EXPECT_LT(error / (64 * 64 * 3), 12.0);
}

// Accepts the first Limit bytes, then nothing.
class TShortStream : public plat::TMemoryStream {
public:
    // FLimit is a byte count for the whole stream, not per call.
    explicit TShortStream(int64_t limit) : FLimit(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // room is the part of this write that still fits, never negative; past the limit each
        // Write returns 0, which the writer sees as a short write.
        const int64_t room = std::max<int64_t>(0, std::min(count, FLimit - Size()));
        return room > 0 ? plat::TMemoryStream::Write(buffer, room) : 0;
    }

private:
    int64_t FLimit;
};

// A colour picture written at one bit is made bilevel row by row from the picture itself, never
// from a whole copy of it; the pixels are those the picture's own conversion gives, for either
// way of making black and white.
TEST(PNGWriter, OneBitFromColourIsThePicturesOwnConversion)
{
    // Both BW conversion modes are tried; the expected bilevel pixels come from a copy converted
    // with SetPixelFormat.
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        TQXBitmap colour;
        MakeColour(colour, 0);
        colour.SetBWConversion(mode);
        TQXBitmap expected;
        expected.Assign(&colour);
        expected.SetPixelFormat(qx1g);
        ASSERT_EQ(expected.GetPixelFormat(), qx1g);

        TQXIOParams params;
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
        const TWritten png = Write(colour, params);
        ASSERT_FALSE(png.Aborted);
        // The source must still be qx24RGB after the write.
        EXPECT_EQ(colour.GetPixelFormat(), qx24RGB);
        TReadResult r;
        ReadBytes(png.Bytes, r, true);
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), qx1g);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 17; ++x)
                EXPECT_EQ(r.Bitmap.GetPixelRGB(x, y), expected.GetPixelRGB(x, y)) << int(mode) << " " << x << "," << y;
    }
}

TEST(PNGWriter, ShortWriteAndCancellationStopTheRows)
{
    TQXBitmap b;
    MakeColour(b, 0);
    TQXIOParams params;
    params.SamplesPerPixel = 3;
    // Compression 0 makes the file far longer than 100 bytes, so the short stream fills up while
    // rows are still being written.
    params.PNGCompression = 0;
    {
        TShortStream stream(100);
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        WritePNGStream(stream, b, params, progress, nullptr);
        EXPECT_TRUE(aborting);
        // Exactly 100 bytes are kept, the limit of the short stream.
        EXPECT_EQ(stream.Size(), 100);
    }
    {
        // No flag to carry the failure: it is raised instead of passing for success.
        TShortStream stream(100);
        TQXProgressRec progress;
        EXPECT_THROW(WritePNGStream(stream, b, params, progress, nullptr), plat::EWriteError);
    }
    {
        plat::TMemoryStream stream;
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        std::vector<int32_t> seen;
        // The flag is raised at the first value of 30 or more; writing must stop before progress
        // reaches 50 and leave out IEND.
        progress.OnProgress = [&](plat::TObject*, int32_t p) {
            seen.push_back(p);
            if (p >= 30) aborting = true;
        };
        WritePNGStream(stream, b, params, progress, nullptr);
        ASSERT_FALSE(seen.empty());
        EXPECT_LT(seen.back(), 50);
        // No end chunk after a cancelled write.
        const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
        EXPECT_EQ(bytes.find("IEND"), std::string::npos);
    }
}

TEST(PNGWriter, LibraryErrorsRaiseInvalidGraphic)
{
    // An empty bitmap has no valid header.
    TQXBitmap empty;
    TQXIOParams params;
    params.SamplesPerPixel = 3;
    plat::TMemoryStream stream;
    TQXProgressRec progress;
    try {
        WritePNGStream(stream, empty, params, progress, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const plat::EInvalidGraphic& e) {
        // Errors from the PNG library are reported as EInvalidGraphic carrying this message.
        EXPECT_STREQ(e.what(), "Error on creating PNG");
    }
}

}  // namespace
