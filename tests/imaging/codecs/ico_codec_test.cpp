// The icon and cursor readers against ImageMagick's icons and against icons and cursors built
// here byte by byte, including the damaged ones the readers must survive.
#include "imaging/codecs/ico_codec.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "platform/gdi.h"
#include "platform/shell_icons.h"
#include "platform/streams.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
uint32_t Get16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8; }
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }

// One DIB image of an icon or cursor; colour and AND rows are given bottom-up, already padded.
struct TDib {
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t Bits = 0;
    std::vector<TQXRGB> Palette{};
    std::string Colour{};
    std::string And{};  // may be left short or empty

    std::string Bytes() const
    {
        std::string s;
        Put32(s, 40);
        Put32(s, uint32_t(Width));
        Put32(s, uint32_t(Height * 2));
        Put16(s, 1);
        Put16(s, Bits);
        Put32(s, 0);
        Put32(s, uint32_t(Colour.size() + And.size()));
        Put32(s, 3780);
        Put32(s, 3780);
        Put32(s, 0);
        Put32(s, 0);
        for (const TQXRGB& c : Palette) s += {char(c.b), char(c.g), char(c.r), 0};
        return s + Colour + And;
    }
};

struct TEntry {
    uint8_t Width, Height, Colors;
    uint16_t Word1, Word2;
    std::string Image;
};

// A file of type 1 (icon) or 2 (cursor) with the images laid out after the directory.
std::string IconFile(uint16_t type, const std::vector<TEntry>& entries)
{
    std::string s;
    Put16(s, 0);
    Put16(s, type);
    Put16(s, uint32_t(entries.size()));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    for (const TEntry& e : entries) {
        s += {char(e.Width), char(e.Height), char(e.Colors), 0};
        Put16(s, e.Word1);
        Put16(s, e.Word2);
        Put32(s, uint32_t(e.Image.size()));
        Put32(s, offset);
        offset += uint32_t(e.Image.size());
    }
    for (const TEntry& e : entries) s += e.Image;
    return s;
}

// A 1-bit row padded to 4 bytes from a string of '0'/'1'.
std::string BitRow(const std::string& bits)
{
    std::string row(((bits.size() + 31) / 32) * 4, '\0');
    for (size_t x = 0; x < bits.size(); ++x)
        if (bits[x] == '1') row[x / 8] = char(uint8_t(row[x / 8]) | (0x80 >> (x % 8)));
    return row;
}

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    std::unique_ptr<TQXMask> Mask;
    bool Aborted = false;
};

enum TKind { kIcon, kCursor };

std::unique_ptr<TRead> Read(const std::string& bytes, TKind kind, int32_t index = 0, bool native = false,
                            bool resource = false, const std::string& prefix = {})
{
    auto r = std::make_unique<TRead>();
    r->Params.ICOImageIndex = r->Params.CURImageIndex = index;
    r->Params.NativePixelFormat = native;
    r->Params.IsResource = resource;
    plat::TStringStream stream(prefix + bytes);
    stream.Seek(int64_t(prefix.size()), plat::soBeginning);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    if (kind == kIcon)
        ReadICOStream(stream, r->Bitmap, r->Params, false, progress, r->Mask, false);
    else
        ReadCURStream(stream, r->Bitmap, r->Params, false, progress, r->Mask, false);
    r->Aborted = aborting;
    return r;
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

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ImageMagick's RGBA of entry `index` of an icon file.
std::string MagickRGBA(const std::string& path, int32_t index)
{
    return RunCommand("/usr/bin/convert 'ico:" + path + "[" + std::to_string(index) + "]' -depth 8 rgba:- 2>/dev/null");
}

// Compares our decode with ImageMagick's RGBA: colours where opaque, and the alpha.
void ExpectMatchesMagick(TRead& r, const std::string& rgba, const std::string& what)
{
    const int32_t w = r.Bitmap.GetWidth();
    const int32_t h = r.Bitmap.GetHeight();
    ASSERT_EQ(rgba.size(), size_t(w) * h * 4) << what;
    int32_t bad = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t at = (size_t(y) * w + x) * 4;
            const uint8_t alpha = uint8_t(rgba[at + 3]);
            const uint8_t ours = r.Mask ? r.Mask->GetScanline(y)[x] : 255;
            if (ours != alpha) ++bad;
            if (alpha != 255) continue;
            const TQXRGB c = r.Bitmap.GetPixelRGB(x, y);
            if (c.r != uint8_t(rgba[at]) || c.g != uint8_t(rgba[at + 1]) || c.b != uint8_t(rgba[at + 2])) ++bad;
        }
    EXPECT_EQ(bad, 0) << what;
}

const TQXRGB kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

}  // namespace

// Icons of ImageMagick: several sizes with alpha, a palette icon and a 256-pixel PNG entry.
TEST(ICOReader, MatchesImageMagickOnItsIcons) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick missing";
    const std::string dir = std::filesystem::path(imagingtest::TempPNMPath("ico_dir")).parent_path();
    const std::string multi = dir + "/ico_multi_" + std::to_string(::getpid()) + ".ico";
    const std::string big = dir + "/ico_big_" + std::to_string(::getpid()) + ".ico";
    RunCommand("/usr/bin/convert -size 48x48 radial-gradient:red-blue -alpha set -channel A -fx 'i/w' +channel "
               "-define icon:auto-resize=16,32,48 '" + multi + "'");
    RunCommand("/usr/bin/convert -size 256x256 gradient:green-yellow -depth 8 -define icon:auto-resize=256 '" + big + "'");
    const std::string multiBytes = ReadFile(multi);
    ASSERT_FALSE(multiBytes.empty());

    for (int32_t i = 0; i < 3; ++i) {
        auto r = Read(multiBytes, kIcon, i);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Params.ICOSizes[size_t(i)].Width, r->Bitmap.GetWidth());
        ExpectMatchesMagick(*r, MagickRGBA(multi, i), "entry " + std::to_string(i));
    }
    auto sizes = Read(multiBytes, kIcon, 2);
    EXPECT_EQ(sizes->Bitmap.GetWidth(), 48);
    EXPECT_EQ(sizes->Params.ICOSizes[0], (TQXICOSize{16, 16}));
    EXPECT_EQ(sizes->Params.ICOSizes[1], (TQXICOSize{32, 32}));
    EXPECT_EQ(sizes->Params.ICOBitCount[2], 32);

    auto png = Read(ReadFile(big), kIcon);
    ASSERT_FALSE(png->Aborted);
    EXPECT_EQ(png->Bitmap.GetWidth(), 256);
    EXPECT_EQ(png->Params.ICOSizes[0], (TQXICOSize{256, 256}));
    ExpectMatchesMagick(*png, MagickRGBA(big, 0), "png entry");
    std::filesystem::remove(multi);
    std::filesystem::remove(big);
}

// Palette icons built here: 1, 4 and 8 bits with a transparent corner, decoded like ImageMagick.
TEST(ICOReader, PaletteIconsMatchImageMagick) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick missing";
    const std::string andRows = BitRow("0001") + BitRow("0000") + BitRow("0000") + BitRow("1000");
    struct TCase {
        uint16_t Bits;
        std::vector<TQXRGB> Palette;
        std::string Colour;
    };
    const TCase cases[] = {
        {1, {kBlack, kWhite}, BitRow("0101") + BitRow("1010") + BitRow("1100") + BitRow("0011")},
        {4, std::vector<TQXRGB>(16, kBlack), std::string("\x01\x23\0\0\x45\x67\0\0\x89\xAB\0\0\xCD\xEF\0\0", 16)},
        {8, std::vector<TQXRGB>(256, kBlack), std::string("\x00\x10\x20\xFF\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0", 16)},
    };
    for (TCase c : cases) {
        for (size_t i = 0; i < c.Palette.size(); ++i)
            if (c.Bits != 1) c.Palette[i] = TQXRGB{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13)};
        const TDib dib{4, 4, c.Bits, c.Palette, c.Colour, andRows};
        const std::string bytes = IconFile(1, {{4, 4, uint8_t(c.Bits == 8 ? 0 : 1 << c.Bits), 1, c.Bits, dib.Bytes()}});
        const std::string path = imagingtest::TempPNMPath("ico_pal.ico");
        std::ofstream(path, std::ios::binary) << bytes;
        auto r = Read(bytes, kIcon);
        ASSERT_FALSE(r->Aborted);
        ExpectMatchesMagick(*r, MagickRGBA(path, 0), std::to_string(c.Bits) + " bits");
        std::filesystem::remove(path);

        auto native = Read(bytes, kIcon, 0, true);
        EXPECT_EQ(native->Bitmap.GetPixelFormat(), c.Bits == 1 ? qx1g : qx8p) << c.Bits;
        EXPECT_EQ(native->Params.PaletteCount(), 1 << c.Bits);
    }
}

// 1-bit icons: transparent pixels take the background, inverting ones its opposite.
TEST(ICOReader, OneBitTransparencyTakesTheBackground) {
    // Pixels: colour 0 / AND 0 black, colour 1 / AND 0 white, colour 0 / AND 1 transparent,
    // colour 1 / AND 1 inverting.
    const TDib dib{4, 1, 1, {kBlack, kWhite}, BitRow("0101"), BitRow("0011")};
    const std::string bytes = IconFile(1, {{4, 1, 2, 1, 1, dib.Bytes()}});
    for (const TQXRGB background : {kWhite, kBlack}) {
        auto r = std::make_unique<TRead>();
        r->Params.ICOBackground = background;
        plat::TStringStream stream(bytes);
        TQXProgressRec progress;
        ReadICOStream(stream, r->Bitmap, r->Params, false, progress, r->Mask, false);
        ASSERT_EQ(r->Bitmap.GetPixelFormat(), qx1g);
        const TQXRGB other = background == kWhite ? kBlack : kWhite;
        EXPECT_EQ(r->Bitmap.GetPixelRGB(0, 0), kBlack);
        EXPECT_EQ(r->Bitmap.GetPixelRGB(1, 0), kWhite);
        EXPECT_EQ(r->Bitmap.GetPixelRGB(2, 0), background);
        EXPECT_EQ(r->Bitmap.GetPixelRGB(3, 0), other);
        ASSERT_NE(r->Mask, nullptr);
        const uint8_t* m = r->Mask->GetScanline(0);
        EXPECT_EQ(std::vector<int>(m, m + 4), (std::vector<int>{255, 255, 0, 0}));
    }
}

// A one-column 1-bit cursor whose AND rows make its lower half transparent (as in the public
// cursor mask_1.cur): the mask and the opaque colours are ImageMagick's.
TEST(CURReader, OneBitAndMaskMatchesImageMagick) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    // Bottom-up rows: white, black, white, black; AND rows: transparent, transparent, opaque, opaque.
    const TDib dib{1, 4, 1, {kBlack, kWhite}, BitRow("1") + BitRow("0") + BitRow("1") + BitRow("0"),
                   BitRow("1") + BitRow("1") + BitRow("0") + BitRow("0")};
    const std::string bytes = IconFile(2, {{1, 4, 0, 0, 0, dib.Bytes()}});
    auto r = Read(bytes, kCursor);
    ASSERT_FALSE(r->Aborted);
    ASSERT_NE(r->Mask, nullptr);
    const std::string path = imagingtest::TempPNMPath("mask_and.cur");
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string theirs = RunCommand("/usr/bin/convert 'cur:" + path + "' -depth 8 rgba:- 2>/dev/null");
    std::filesystem::remove(path);
    ExpectMatchesMagick(*r, theirs, "mask_1");
    EXPECT_EQ(r->Mask->GetScanline(0)[0], 255);
    EXPECT_EQ(r->Mask->GetScanline(3)[0], 0);
}

// Where the transparency comes from in true-colour icons.
TEST(ICOReader, TrueColourTransparency) {
    const std::string colour24 = std::string("\x10\x20\x30\x40\x50\x60\0\0", 8) + std::string("\x70\x80\x90\xA0\xB0\xC0\0\0", 8);
    const std::string andRows = BitRow("10") + BitRow("00");
    // 24 bits without AND rows at the stream's end: opaque, no mask.
    auto bare = Read(IconFile(1, {{2, 2, 0, 1, 24, TDib{2, 2, 24, {}, colour24, ""}.Bytes()}}), kIcon);
    ASSERT_FALSE(bare->Aborted);
    EXPECT_EQ(bare->Mask, nullptr);
    EXPECT_EQ(bare->Bitmap.GetPixelRGB(0, 1), (TQXRGB{0x10, 0x20, 0x30}));
    // 24 bits with AND rows: the bottom-left pixel is transparent.
    auto masked = Read(IconFile(1, {{2, 2, 0, 1, 24, TDib{2, 2, 24, {}, colour24, andRows}.Bytes()}}), kIcon);
    ASSERT_NE(masked->Mask, nullptr);
    EXPECT_EQ(masked->Mask->GetScanline(1)[0], 0);
    EXPECT_EQ(masked->Mask->GetScanline(0)[0], 255);
    // 32 bits whose alpha bytes are all 0 take the AND rows; real alpha wins otherwise.
    std::string zeroAlpha(16, '\x55');
    for (size_t i = 3; i < zeroAlpha.size(); i += 4) zeroAlpha[i] = 0;
    auto andOnly = Read(IconFile(1, {{2, 2, 0, 1, 32, TDib{2, 2, 32, {}, zeroAlpha, andRows}.Bytes()}}), kIcon);
    ASSERT_NE(andOnly->Mask, nullptr);
    EXPECT_EQ(andOnly->Mask->GetScanline(1)[0], 0);
    EXPECT_EQ(andOnly->Mask->GetScanline(1)[1], 255);
    std::string alpha = zeroAlpha;
    alpha[3] = char(0x80);
    auto real = Read(IconFile(1, {{2, 2, 0, 1, 32, TDib{2, 2, 32, {}, alpha, andRows}.Bytes()}}), kIcon);
    ASSERT_NE(real->Mask, nullptr);
    EXPECT_EQ(real->Mask->GetScanline(1)[0], 0x80);
    EXPECT_EQ(real->Mask->GetScanline(0)[0], 0);
}

// Entries of 256 pixels store side bytes of 0; they must be read, not passed over.
TEST(ICOReader, SideByteZeroMeans256) {
    const std::string colour(256 * 256 * 3, '\x22');
    const std::string small = TDib{1, 1, 24, {}, std::string("\x01\x02\x03\0", 4), BitRow("0")}.Bytes();
    const std::string bytes = IconFile(1, {{1, 1, 0, 1, 24, small}, {0, 0, 0, 1, 24, TDib{256, 256, 24, {}, colour, ""}.Bytes()}});
    auto r = Read(bytes, kIcon, 1);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetWidth(), 256);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(255, 0), (TQXRGB{0x22, 0x22, 0x22}));
    EXPECT_EQ(r->Params.ICOSizes[1], (TQXICOSize{256, 256}));

    // Cursors too, with their hot spot.
    const std::string cursorColour(256 * 256 / 8, '\xFF');
    auto c = Read(IconFile(2, {{0, 0, 2, 7, 9, TDib{256, 256, 1, {kBlack, kWhite}, cursorColour, ""}.Bytes()}}), kCursor);
    ASSERT_FALSE(c->Aborted);
    EXPECT_EQ(c->Bitmap.GetWidth(), 256);
    EXPECT_EQ(c->Bitmap.GetHeight(), 256);
    EXPECT_EQ(c->Bitmap.GetPixelFormat(), qx1g);
    EXPECT_EQ(c->Params.CURXHotSpot, 7);
    EXPECT_EQ(c->Params.CURYHotSpot, 9);
}

// A cursor whose colour count is shorter than its depth: indexes past the palette read zeroed
// entries, never whatever the memory held.
TEST(CURReader, ShortPaletteAndResources) {
    TDib dib{4, 1, 8, {kRed, kGreen, kBlue}, std::string("\x00\x01\x02\xC8", 4), BitRow("0000")};
    auto r = Read(IconFile(2, {{4, 1, 3, 0, 0, dib.Bytes()}}), kCursor);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetPixelFormat(), qx24RGB);
    EXPECT_EQ(r->Params.PaletteCount(), 3);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(0, 0), kRed);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(2, 0), kBlue);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(3, 0), kBlack);

    // A bare cursor resource: hot spot words, then the DIB (sides from its header).
    std::string resource;
    Put16(resource, 3);
    Put16(resource, 4);
    auto res = Read(resource + TDib{4, 1, 8, std::vector<TQXRGB>(256, kGreen), std::string(4, '\x05'), BitRow("0000")}.Bytes(),
                    kCursor, 0, false, true);
    ASSERT_FALSE(res->Aborted);
    EXPECT_EQ(res->Bitmap.GetWidth(), 4);
    EXPECT_EQ(res->Params.CURXHotSpot, 3);
    EXPECT_EQ(res->Bitmap.GetPixelRGB(3, 0), kGreen);

    // A bare icon resource.
    auto ico = Read(TDib{2, 1, 24, {}, std::string("\x01\x02\x03\x04\x05\x06\0\0", 8), BitRow("00")}.Bytes(), kIcon, 0,
                    false, true);
    ASSERT_FALSE(ico->Aborted);
    EXPECT_EQ(ico->Params.ICOSizes[0], (TQXICOSize{2, 1}));
    EXPECT_EQ(ico->Bitmap.GetPixelRGB(1, 0), (TQXRGB{4, 5, 6}));
}

// Probes, the image count, offsets relative to where the icon starts, and the damaged files.
TEST(ICOReader, ProbesAndDamagedFiles) {
    const std::string good = IconFile(1, {{2, 1, 0, 1, 24, TDib{2, 1, 24, {}, std::string("\x01\x02\x03\x04\x05\x06\0\0", 8), BitRow("00")}.Bytes()}});
    const std::string cursor = IconFile(2, {{2, 1, 0, 0, 0, TDib{2, 1, 24, {}, std::string(8, '\0'), BitRow("00")}.Bytes()}});
    plat::TStringStream g(good), c(cursor);
    EXPECT_TRUE(IsICOStream(g));
    EXPECT_FALSE(IsCURStream(g));
    EXPECT_TRUE(IsCURStream(c));
    EXPECT_FALSE(IsICOStream(c));
    EXPECT_EQ(GetICOImageCount(g), 1);
    EXPECT_EQ(g.Position(), 0);
    std::string badOffset = good;
    badOffset[18] = 5;  // image offset inside the directory
    plat::TStringStream b(badOffset);
    EXPECT_FALSE(IsICOStream(b));
    plat::TStringStream shortStream(good.substr(0, 22));
    EXPECT_FALSE(IsICOStream(shortStream));

    // An icon in the middle of a stream reads from its own start.
    auto inside = Read(good, kIcon, 0, false, false, "0123456789");
    ASSERT_FALSE(inside->Aborted);
    EXPECT_EQ(inside->Bitmap.GetPixelRGB(1, 0), (TQXRGB{4, 5, 6}));

    // Out-of-range index: nothing read, no error.
    auto out = Read(good, kIcon, 3);
    EXPECT_FALSE(out->Aborted);
    EXPECT_TRUE(out->Bitmap.IsEmpty());

    // Truncations at every length never crash; cut headers abort.
    for (size_t n = 0; n < good.size(); ++n) Read(good.substr(0, n), kIcon);
    EXPECT_TRUE(Read(good.substr(0, 30), kIcon)->Aborted);

    // A header bit count of 0 with nothing else to go by.
    std::string noBits = good;
    noBits[22 + 14] = 0;
    noBits[12] = 0;
    EXPECT_TRUE(Read(noBits, kIcon)->Aborted);

    // Huge header sides are not taken when the entry's differ.
    std::string huge = good;
    huge[22 + 4] = '\0';
    huge[22 + 7] = '\x7F';
    auto h = Read(huge, kIcon);
    EXPECT_EQ(h->Bitmap.GetWidth(), 2);
}

// A file that is really a BMP is read as one.
TEST(ICOReader, BitmapFileIsReadAsBMP) {
    std::string bmp = "BM";
    const std::string dib = TDib{1, 1, 24, {}, std::string("\x07\x08\x09\0", 4), ""}.Bytes();
    std::string info = dib.substr(0, 40);
    info[8] = 1;  // a plain BMP has the true height
    Put32(bmp, uint32_t(14 + 40 + 4));
    Put32(bmp, 0);
    Put32(bmp, 14 + 40);
    auto r = Read(bmp + info + dib.substr(40), kIcon);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(0, 0), (TQXRGB{7, 8, 9}));
}

namespace {

// A qx24RGB picture with many colours and an alpha channel that is transparent in the top-left.
std::unique_ptr<TQXBitmap> Picture(int32_t w, int32_t h, bool withAlpha)
{
    auto b = std::make_unique<TQXBitmap>();
    b->Allocate(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TQXRGB*>(b->GetScanline(y));
        for (int32_t x = 0; x < w; ++x) row[x] = TQXRGB{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x * y) & 255)};
    }
    if (withAlpha) {
        TQXBitmap* a = b->GetAlphaChannel();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) a->GetScanline(y)[x] = (x < w / 4 && y < h / 4) ? 0 : 255;
    }
    return b;
}

std::string WriteIcon(TQXBitmap& bitmap, std::vector<int32_t> bits, std::vector<TQXICOSize> sizes, const std::string& prefix = {})
{
    plat::TStringStream stream(prefix);
    stream.Seek(0, plat::soEnd);
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteICOStream(stream, bitmap, params, bits, sizes, progress);
    EXPECT_FALSE(aborting);
    std::string out(size_t(stream.Size()), '\0');
    stream.Seek(0, plat::soBeginning);
    stream.Read(out.data(), int64_t(out.size()));
    return out;
}

}  // namespace

// Every depth and a 256-pixel entry: ImageMagick lists them and decodes them as our reader does.
TEST(ICOWriter, EntriesReadBackInImageMagickAndHere) {
    auto picture = Picture(40, 40, true);
    const std::vector<int32_t> bits{1, 4, 8, 24, 32, 32};
    const std::vector<TQXICOSize> sizes{{16, 16}, {32, 32}, {48, 48}, {20, 10}, {64, 64}, {256, 256}};
    const std::string bytes = WriteIcon(*picture, bits, sizes);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const size_t e = 6 + i * 16;
        EXPECT_EQ(uint8_t(bytes[e]), sizes[i].Width & 255) << i;
        EXPECT_EQ(uint8_t(bytes[e + 2]), bits[i] < 24 ? std::min(1 << bits[i], 255) : 0) << i;
        EXPECT_EQ(Get16(bytes, e + 6), uint32_t(bits[i] >= 24 ? bits[i] : 0)) << i;
        EXPECT_EQ(Get16(bytes, Get32(bytes, e + 12) + 14), uint32_t(bits[i])) << i;
        auto r = Read(bytes, kIcon, int32_t(i));
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Bitmap.GetWidth(), sizes[i].Width);
        EXPECT_EQ(r->Bitmap.GetHeight(), sizes[i].Height);
    }
    // 16-colour entries: black first for the transparent pixels, and they are transparent.
    const uint32_t at4 = Get32(bytes, 6 + 16 + 12);
    EXPECT_EQ(Get32(bytes, at4 + 40), 0u);
    auto four = Read(bytes, kIcon, 1);
    ASSERT_NE(four->Mask, nullptr);
    EXPECT_EQ(four->Mask->GetScanline(0)[0], 0);
    EXPECT_EQ(four->Mask->GetScanline(31)[31], 255);

    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick missing";
    const std::string path = imagingtest::TempPNMPath("ico_written.ico");
    std::ofstream(path, std::ios::binary) << bytes;
    std::string expected;
    for (const TQXICOSize& s : sizes) expected += std::to_string(s.Width) + "x" + std::to_string(s.Height) + "\n";
    EXPECT_EQ(RunCommand("/usr/bin/identify -format '%wx%h\\n' 'ico:" + path + "' 2>/dev/null"), expected);
    for (size_t i = 1; i < sizes.size(); ++i) {
        auto r = Read(bytes, kIcon, int32_t(i));
        ExpectMatchesMagick(*r, MagickRGBA(path, int32_t(i)), "written entry " + std::to_string(i));
    }
    std::filesystem::remove(path);
}

// Offsets count from the icon's start, so an icon written after other data reads back.
TEST(ICOWriter, IconInsideAStream) {
    auto picture = Picture(8, 8, false);
    const std::string prefix = "leading bytes";
    const std::string bytes = WriteIcon(*picture, {24}, {{8, 8}}, prefix);
    EXPECT_EQ(Get32(bytes, prefix.size() + 6 + 12), 22u);
    auto r = Read(bytes.substr(prefix.size()), kIcon);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(7, 7), picture->GetPixelRGB(7, 7));
}

// Depths the source format does not have: the working copy is converted, so every row is filled;
// opaque pixels never take the transparent index 0.
TEST(ICOWriter, DepthsAcrossPixelFormats) {
    TQXBitmap mono;
    mono.Allocate(8, 2, qx1g);
    mono.GetScanline(0)[0] = 0xF0;  // left half white in the top row
    mono.GetScanline(1)[0] = 0x0F;
    const std::string monoBytes = WriteIcon(mono, {4, 8, 1}, {{8, 2}, {8, 2}, {8, 2}});
    for (int32_t i = 0; i < 3; ++i) {
        auto r = Read(monoBytes, kIcon, i);
        ASSERT_FALSE(r->Aborted);
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(r->Bitmap.GetPixelRGB(x, 0), x < 4 ? kWhite : kBlack) << i << " " << x;
            EXPECT_EQ(r->Bitmap.GetPixelRGB(x, 1), x < 4 ? kBlack : kWhite) << i << " " << x;
        }
    }

    auto colour = Picture(8, 1, false);
    auto* row = reinterpret_cast<TQXRGB*>(colour->GetScanline(0));
    for (int32_t x = 0; x < 8; ++x) row[x] = x < 4 ? kWhite : kBlack;
    auto one = Read(WriteIcon(*colour, {1}, {{8, 1}}), kIcon);
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(one->Bitmap.GetPixelRGB(x, 0), x < 4 ? kWhite : kBlack);

    // A picture of far more colours than 255, opaque: no pixel lands on the transparent entry.
    auto many = Picture(64, 64, false);
    const std::string manyBytes = WriteIcon(*many, {8}, {{64, 64}});
    const uint32_t at = Get32(manyBytes, 6 + 12) + 40 + 256 * 4;
    for (uint32_t k = 0; k < 64 * 64; ++k) ASSERT_NE(uint8_t(manyBytes[at + k]), 0) << k;

    // A paletted picture whose indexes pass 15, written with 4 bits: mapped to the nearest of the
    // first 16 colours.
    TQXBitmap pal;
    pal.Allocate(2, 1, qx8p);
    for (int32_t i = 0; i < 256; ++i) pal.SetPaletteColor(i, i == 3 ? 0x0000FF : i == 200 ? 0x0000FE : 0x808080);
    pal.GetScanline(0)[0] = 3;
    pal.GetScanline(0)[1] = 200;
    auto mapped = Read(WriteIcon(pal, {4}, {{2, 1}}), kIcon, 0, true);
    EXPECT_EQ(mapped->Bitmap.GetScanline(0)[0], 3);
    EXPECT_EQ(mapped->Bitmap.GetScanline(0)[1], 3);
}

// A picture whose colours fill the table (16 at 4 bits, 256 at 8) keeps all of them: without
// transparent pixels black is not reserved, and when black is one of its colours the transparent
// pixels share its entry. 16 colours without black and with transparency need 17 entries: one is
// merged.
TEST(ICOWriter, PicturesFillingTheTableKeepEveryColour) {
    struct Case {
        int32_t bits;
        bool transparent;
        bool black;  // black is one of the colours
        bool exact;
    } const cases[] = {
        {4, false, false, true}, {4, true, true, true}, {8, false, false, true},
        {8, true, true, true},   {4, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.transparent ? " transparent" : "") + (c.black ? " black" : ""));
        const int32_t colours = 1 << c.bits, w = 32, h = 16;
        TQXBitmap b;
        b.Allocate(w, h, qx24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t k = (y * w + x) % colours;
                reinterpret_cast<TQXRGB*>(b.GetScanline(y))[x] =
                    c.black && k == 0 ? kBlack : TQXRGB{uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 89 | 1)};
            }
        if (c.transparent) {
            // The transparent pixels hold colours of their own, which must take no entry.
            for (int32_t x = 0; x < w; ++x) {
                b.SetAlpha(x, 0, 0);
                reinterpret_cast<TQXRGB*>(b.GetScanline(0))[x] = TQXRGB{uint8_t(x), 1, 2};
            }
        }
        const std::string bytes = WriteIcon(b, {c.bits}, {{w, h}});
        auto r = Read(bytes, kIcon);
        ASSERT_FALSE(r->Aborted);
        int wrong = 0;
        for (int32_t y = c.transparent ? 1 : 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (!(r->Bitmap.GetPixelRGB(x, y) == b.GetPixelRGB(x, y))) ++wrong;
        EXPECT_EQ(wrong == 0, c.exact) << wrong;
        if (c.transparent) {
            ASSERT_NE(r->Mask, nullptr);
            // Transparent pixels point at a black entry.
            const uint32_t at = Get32(bytes, 6 + 12) + 40;
            const int64_t rowBytes = (int64_t(w) * c.bits + 31) / 32 * 4;
            const uint8_t first = uint8_t(bytes[at + (4u << c.bits) + size_t(rowBytes) * (h - 1)]);
            const uint32_t index = c.bits == 8 ? first : first >> 4;
            EXPECT_EQ(Get32(bytes, at + index * 4) & 0xFFFFFF, 0u);
            for (int32_t x = 0; x < w; ++x) EXPECT_EQ(r->Mask->GetScanline(0)[x], 0);
        }
    }
}

// An icon handle of the platform, colours and alpha included, becomes a bitmap with its alpha.
TEST(IconHandles, IconToBitmapKeepsColoursAndAlpha) {
    plat::BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    plat::HBITMAP colour = plat::CreateDIBSection(nullptr, &bi, plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(colour, nullptr);
    // Bottom-up: the bottom row first. Alpha 255, 0, 128 in the bottom row; opaque on top.
    const uint32_t px[6] = {0xFFFF0000u, 0x0000FF00u, 0x80000040u, 0xFF102030u, 0xFF405060u, 0xFF708090u};
    std::memcpy(bits, px, sizeof px);
    plat::ICONINFO in;
    in.hbmColor = colour;
    in.hbmMask = plat::CreateBitmap(3, 2, 1, 1, nullptr);
    plat::HICON icon = plat::CreateIconIndirect(&in);
    plat::DeleteObject(colour);
    plat::DeleteObject(in.hbmMask);
    ASSERT_NE(icon, nullptr);

    TQXBitmap b;
    IconToBitmap(icon, b);
    plat::DestroyIcon(icon);
    ASSERT_EQ(b.GetWidth(), 3);
    ASSERT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetPixelRGB(0, 1), kRed);
    EXPECT_EQ(b.GetPixelRGB(0, 0), (TQXRGB{0x30, 0x20, 0x10}));
    ASSERT_TRUE(b.HasAlphaChannel());
    TQXBitmap* a = b.GetAlphaChannel();
    EXPECT_EQ(a->GetScanline(1)[0], 255);
    EXPECT_EQ(a->GetScanline(1)[1], 0);
    EXPECT_EQ(a->GetScanline(1)[2], 128);
    EXPECT_EQ(a->GetScanline(0)[2], 255);

    TQXBitmap none;
    IconToBitmap(nullptr, none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(IconHandles, ShellIconOfAFile) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ico_shell_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.pdf") << "%PDF-1.4\n";
    TQXBitmap b;
    LoadFileShellIcon((dir / "a.pdf").u16string(), b);
    EXPECT_EQ(b.GetWidth(), 32);
    EXPECT_EQ(b.GetHeight(), 32);
    TQXBitmap missing;
    LoadFileShellIcon((dir / "missing.pdf").u16string(), missing);
    EXPECT_TRUE(missing.IsEmpty());
    std::filesystem::remove_all(dir);
}

// Sides of 256 or more keep only their low byte in the directory; the info header restores them,
// including a height above 255 beside a width below it.
TEST(ICOWriter, SidesAbove255ReadBack) {
    auto picture = Picture(4, 4, false);
    for (const TQXICOSize size : {TQXICOSize{16, 300}, TQXICOSize{300, 16}, TQXICOSize{256, 512}}) {
        const std::string bytes = WriteIcon(*picture, {24}, {size});
        EXPECT_EQ(uint8_t(bytes[6]), size.Width >= 256 ? 0 : size.Width);
        auto r = Read(bytes, kIcon);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Bitmap.GetWidth(), size.Width);
        EXPECT_EQ(r->Bitmap.GetHeight(), size.Height);
    }
}
