// The PCX reader against ImageMagick on files it makes and on layouts built here byte by byte, the
// writer's files read back by ImageMagick, the run-length layout, and the DCX container.
#include "imaging/codecs/pcx_codec.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

void Put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
uint32_t Get32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// A PCX header with the given layout; the image data follows it.
std::string Header(int32_t w, int32_t h, int bits, int planes, int bytesPerLine, bool encoded,
                   const std::vector<TQXRGB>& palette = {})
{
    std::string s(128, '\0');
    s[0] = 10;
    s[1] = 5;
    s[2] = encoded ? 1 : 0;
    s[3] = char(bits);
    Put16(s, 8, uint32_t(w - 1));
    Put16(s, 10, uint32_t(h - 1));
    Put16(s, 12, 72);
    Put16(s, 14, 72);
    for (size_t i = 0; i < palette.size() && i < 16; ++i) {
        s[16 + i * 3] = char(palette[i].r);
        s[17 + i * 3] = char(palette[i].g);
        s[18 + i * 3] = char(palette[i].b);
    }
    s[65] = char(planes);
    Put16(s, 66, uint32_t(bytesPerLine));
    Put16(s, 68, 1);
    return s;
}

std::vector<TQXRGB> Ramp16()
{
    std::vector<TQXRGB> p;
    for (int i = 0; i < 16; ++i) p.push_back(TQXRGB{uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 37 % 256)});
    return p;
}

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    bool Aborted = false;
};

std::unique_ptr<TRead> Read(const std::string& bytes, int64_t length = -1, bool preview = false)
{
    auto r = std::make_unique<TRead>();
    plat::TStringStream in(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadPCXStream(in, r->Bitmap, r->Params, length < 0 ? int64_t(bytes.size()) : length, progress, preview);
    r->Aborted = aborting;
    return r;
}

std::unique_ptr<TRead> ReadDCX(const std::string& bytes, int32_t index)
{
    auto r = std::make_unique<TRead>();
    r->Params.DCXImageIndex = index;
    plat::TStringStream in(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadDCXStream(in, r->Bitmap, r->Params, progress, false);
    r->Aborted = aborting;
    return r;
}

std::string Write(TQXBitmap& image, int32_t bits, int32_t samples, bool compressed, bool* aborted = nullptr)
{
    TQXIOParams params;
    params.BitsPerSample = bits;
    params.SamplesPerPixel = samples;
    params.PCXVersion = 5;
    params.PCXCompression = compressed;
    params.SetDpiX(150);
    params.SetDpiY(150);
    plat::TStringStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WritePCXStream(out, image, params, progress);
    if (aborted) *aborted = aborting;
    return out.DataString();
}

// Inserts `image` into `file` as page `index`; answers whether the aborting flag stayed clear.
bool InsertPage(std::string& file, TQXBitmap& image, int32_t index)
{
    TQXIOParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.PCXCompression = true;
    params.DCXImageIndex = index;
    params.SetDpiX(150);
    params.SetDpiY(150);
    plat::TStringStream stream(file);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteDCXStream(stream, image, params, progress);
    file = stream.DataString();
    return !aborting;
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

bool HaveImageMagick() { return ::access("/usr/bin/convert", X_OK) == 0; }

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
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What ImageMagick decodes from a file of ours (`coder` pcx or dcx, frame `frame`).
std::string ImageMagickPixels(const std::string& bytes, const std::string& coder, int frame = 0)
{
    const std::string path = imagingtest::TempPNMPath("pcx_im." + coder);
    std::ofstream(path, std::ios::binary) << bytes;
    std::string out = RunCommand("/usr/bin/convert '" + coder + ":" + path + "[" + std::to_string(frame) +
                                 "]' -depth 8 rgb:- 2>/dev/null");
    std::filesystem::remove(path);
    return out;
}

std::unique_ptr<TQXBitmap> Photo(int32_t w, int32_t h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->SetPixel24(x, y, TQXRGB{uint8_t(x * y * 7), uint8_t(y * 50), uint8_t(x * 40 + y * 3)});
    return b;
}

// An image of `count` distinct colours in bands.
std::unique_ptr<TQXBitmap> FewColours(int32_t w, int32_t h, int count)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int i = (x + y * w) % count;
            b->SetPixel24(x, y, TQXRGB{uint8_t(i * 101 % 256), uint8_t(255 - i * 11 % 256), uint8_t(i * 37 % 256)});
        }
    return b;
}

// ---- Reading ------------------------------------------------------------------------------------

// The layouts ImageMagick writes, and those it does not (4 bits in one plane, 1 bit in four
// planes, unencoded lines) built here, all against ImageMagick's decoding.
TEST(PCXReader, MatchesImageMagick)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    auto photo = Photo(23, 9);
    const std::string ppm = imagingtest::TempPNMPath("pcx_src.ppm");
    ASSERT_TRUE(imagingtest::WritePNM(*photo, ppm));
    struct Made {
        const char* options;
        int bits, planes;
    } made[] = {{"-type truecolor", 8, 3}, {"-colors 200 -type palette", 8, 1}};
    for (const Made& m : made) {
        const std::string pcx = imagingtest::TempPNMPath("pcx_made.pcx");
        RunCommand("/usr/bin/convert " + ppm + " " + m.options + " pcx:" + pcx);
        const std::string bytes = ReadFile(pcx);
        std::filesystem::remove(pcx);
        ASSERT_GT(bytes.size(), 128u) << m.options;
        ASSERT_EQ(int(uint8_t(bytes[3])), m.bits) << m.options;
        ASSERT_EQ(int(uint8_t(bytes[65])), m.planes) << m.options;
        auto r = Read(bytes);
        ASSERT_FALSE(r->Aborted) << m.options;
        EXPECT_EQ(r->Bitmap.GetPixelFormat(), qx24RGB) << m.options;
        EXPECT_EQ(RGBBytes(r->Bitmap), ImageMagickPixels(bytes, "pcx")) << m.options;
    }
    std::filesystem::remove(ppm);

    // 4 bits, one plane, odd width: the last nibble of each line is padding.
    const auto pal = Ramp16();
    std::string four = Header(5, 3, 4, 1, 4, false, pal);
    for (int y = 0; y < 3; ++y) four += {char(0x01 + y * 0x11), char(0x23), char(0x4F), char(0)};
    // 1 bit in four planes: pixel x takes bit x of each plane's line as index bits 0 to 3.
    std::string planar = Header(10, 2, 1, 4, 2, true, pal);
    const uint8_t lines[2][4][2] = {{{0xF0, 0x40}, {0xCC, 0x00}, {0xAA, 0xC0}, {0x0F, 0x80}},
                                    {{0x81, 0xC0}, {0x42, 0x00}, {0x24, 0x40}, {0x18, 0x80}}};
    for (const auto& row : lines)
        for (const auto& line : row)
            for (uint8_t b : line) {
                if (b >= 0xC0) planar += char(0xC1);
                planar += char(b);
            }
    for (const std::string* bytes : {&four, &planar}) {
        auto r = Read(*bytes);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Params.BitsPerSample, 4);
        EXPECT_EQ(r->Params.SamplesPerPixel, 1);
        EXPECT_EQ(r->Params.Palette, pal);
        EXPECT_EQ(RGBBytes(r->Bitmap), ImageMagickPixels(*bytes, "pcx"));
    }
}

// The layout's byte examples: a run byte, a run spilling into the next plane's line, header fields.
TEST(PCXReader, RunsAndParameterBlock)
{
    // 0xC3 0x55 gives three 0x55 bytes; the red line's run of 6 goes on into the green line.
    std::string s = Header(3, 1, 8, 3, 4, true);
    Put16(s, 12, 0);  // no resolution: the engine default
    s += {char(0xC6), char(0x55), char(0xC3), char(0x11), char(0x22), char(0x33), char(0x44), char(0x00)};
    auto r = Read(s);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(RGBBytes(r->Bitmap), std::string("\x55\x55\x11\x55\x55\x22\x55\x11\x33", 9));
    EXPECT_EQ(r->Params.Width, 3);
    EXPECT_EQ(r->Params.StoredHeight, 1);
    EXPECT_EQ(r->Params.BitsPerSample, 8);
    EXPECT_EQ(r->Params.SamplesPerPixel, 3);
    EXPECT_EQ(r->Params.PCXVersion, 5);
    EXPECT_EQ(r->Params.DpiX, DefaultDpiX);
    EXPECT_EQ(r->Params.DpiY, DefaultDpiY);

    auto preview = Read(s, -1, true);
    EXPECT_FALSE(preview->Aborted);
    EXPECT_TRUE(preview->Bitmap.IsEmpty());
    EXPECT_EQ(preview->Params.Height, 1);
}

// Damaged headers are refused; a Length past the stream's end is clamped; data that stops short
// leaves the rest black.
TEST(PCXReader, DamagedFiles)
{
    std::string eight = Header(2, 2, 8, 1, 2, false) + std::string("\x01\x02\x02\x01", 4) + '\x0C';
    std::string palette(768, '\0');
    palette[3] = char(200);  // entry 1 red
    palette[6] = char(100);  // entry 2 red
    eight += palette;
    ASSERT_FALSE(Read(eight)->Aborted);

    auto refused = [](std::string s, auto change) {
        change(s);
        return Read(s)->Aborted;
    };
    EXPECT_TRUE(refused(eight, [](std::string& s) { s[0] = 11; })) << "manufacturer";
    EXPECT_TRUE(refused(eight, [](std::string& s) { s[2] = 2; })) << "encoding";
    EXPECT_TRUE(refused(eight, [](std::string& s) { s[3] = 16; })) << "bits";
    EXPECT_TRUE(refused(eight, [](std::string& s) { Put16(s, 4, 5); })) << "xmax below xmin";
    EXPECT_TRUE(refused(eight, [](std::string& s) { Put16(s, 6, 5); })) << "ymax below ymin";
    EXPECT_TRUE(refused(eight, [](std::string& s) { Put16(s, 66, 1); })) << "line shorter than a row";
    EXPECT_TRUE(refused(eight, [](std::string& s) { s.resize(100); })) << "short header";
    // An 8-bit image too short to hold its palette after the header.
    EXPECT_TRUE(Read(eight.substr(0, 128 + 700))->Aborted);
    EXPECT_TRUE(Read(eight, 128 + 100)->Aborted);

    auto clamped = Read(eight, 1 << 30);
    ASSERT_FALSE(clamped->Aborted);
    EXPECT_EQ(clamped->Bitmap.GetPixelRGB(0, 0).r, 200);
    EXPECT_EQ(clamped->Bitmap.GetPixelRGB(1, 0).r, 100);

    std::string cut = Header(4, 3, 8, 3, 4, true) + std::string("\xC9\x7F", 2);
    auto r = Read(cut);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(0, 0), (TQXRGB{0x7F, 0x7F, 0x7F}));
    EXPECT_EQ(r->Bitmap.GetPixelRGB(1, 0), (TQXRGB{0, 0x7F, 0x7F}));
    EXPECT_EQ(r->Bitmap.GetPixelRGB(3, 2), (TQXRGB{0, 0, 0}));
}

// Found by fuzzing: long lines in many rows with no data behind the header once decoded every
// zero line again (terabytes of work); rows past the data now repeat the first such row.
TEST(PCXReader, RowsPastTheDataRepeat)
{
    std::string s = Header(2, 60000, 8, 3, 60000, true) + std::string("\xC3\x40", 2);
    auto r = Read(s);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Bitmap.GetPixelRGB(0, 0), (TQXRGB{0, 0, 0x40}));
    EXPECT_EQ(r->Bitmap.GetPixelRGB(1, 0), (TQXRGB{0, 0, 0x40}));
    EXPECT_EQ(r->Bitmap.GetPixelRGB(1, 1), (TQXRGB{0, 0, 0}));
    EXPECT_EQ(r->Bitmap.GetPixelRGB(1, 59999), (TQXRGB{0, 0, 0}));
    // Lines the data cannot fill, over a sixteenth of the pixel limit, are refused before the
    // bitmap is allocated.
    EXPECT_TRUE(Read(Header(16000, 16000, 8, 3, 16000, true) + std::string("\xC3\x40", 2))->Aborted);
}

// ---- Writing ------------------------------------------------------------------------------------

TEST(PCXWriter, RunLengthLines)
{
    struct Case {
        std::string in;
        int stride;
        std::string out;
    } cases[] = {
        {"\xC0\x10", 1, "\xC1\xC0\x10"},                 // a data byte of 192 or more is a run of 1
        {"\x05\x05\x05", 1, std::string("\xC3\x05\x00", 3)},  // odd count: one pad byte
        {std::string(64, 'a'), 1, "\xFF" "aa"},          // at most 63 bytes a run
        {"\x01\x02\x03\x01\x02\x03", 3, "\xC2\x01"},     // every third byte
        {"\x07\x09\x07\x09\x03\x09\x03\x09", 2, "\xC2\x07\xC2\x03"},
    };
    for (const Case& c : cases) {
        const int count = int(c.in.size() + size_t(c.stride) - 1) / c.stride;
        std::vector<uint8_t> out(size_t(count) * 2 + 1);
        const int n = EncodePCXLine(reinterpret_cast<const uint8_t*>(c.in.data()), count, c.stride, out.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size_t(n)), c.out) << c.out.size();
    }

    // Three pixels of 24 bits: bytes per line 4, each plane's line ending in the pad byte.
    TQXBitmap tiny(3, 1, qx24RGB);
    tiny.SetPixel24(0, 0, TQXRGB{3, 2, 1});
    tiny.SetPixel24(1, 0, TQXRGB{3, 2, 1});
    tiny.SetPixel24(2, 0, TQXRGB{0xC5, 2, 9});
    const std::string bytes = Write(tiny, 8, 3, true);
    EXPECT_EQ(int(bytes[65]), 3);
    EXPECT_EQ(int(bytes[66]), 4);
    EXPECT_EQ(bytes.substr(128), std::string("\xC2\x01\x09\x00\xC3\x02\x00\xC2\x03\xC1\xC5\x00", 12));
}

// Every mode, encoded and not, read back by ImageMagick and by our reader.
TEST(PCXWriter, ImageMagickReadsEveryMode)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    auto photo = Photo(21, 7);
    auto two = FewColours(17, 5, 2);
    auto sixteen = FewColours(13, 5, 16);
    auto many = FewColours(19, 6, 250);
    TQXBitmap mono(19, 5, qx1g);
    for (int32_t y = 0; y < 5; ++y) mono.GetScanline(y)[0] = uint8_t(0xA5 ^ y), mono.GetScanline(y)[2] = 0x3C;
    struct Case {
        const char* name;
        TQXBitmap* image;
        int bits, samples, fileBits, planes;
    } cases[] = {
        {"1-bit qx1g", &mono, 1, 1, 1, 1},       {"1-bit two colours", two.get(), 1, 1, 8, 1},
        {"4-bit", sixteen.get(), 4, 1, 4, 1},    {"8-bit", many.get(), 8, 1, 8, 1},
        {"24-bit", photo.get(), 8, 3, 8, 3},     {"samples above 3", photo.get(), 8, 4, 8, 3},
    };
    for (const Case& c : cases)
        for (bool compressed : {false, true}) {
            bool aborted = true;
            const std::string bytes = Write(*c.image, c.bits, c.samples, compressed, &aborted);
            ASSERT_FALSE(aborted) << c.name;
            EXPECT_EQ(int(bytes[2]), compressed ? 1 : 0) << c.name;
            EXPECT_EQ(int(bytes[3]), c.fileBits) << c.name;
            EXPECT_EQ(int(bytes[65]), c.planes) << c.name;
            EXPECT_EQ(uint8_t(bytes[66]) % 2, 0) << c.name;
            const std::string expected = RGBBytes(*c.image);
            auto back = Read(bytes);
            ASSERT_FALSE(back->Aborted) << c.name;
            EXPECT_EQ(back->Params.DpiX, 150) << c.name;
            // Two colours other than black and white go as 8 bits: readers take a 1-bit file as
            // black and white whatever its header palette says.
            if (c.fileBits != 1) {
                EXPECT_EQ(ImageMagickPixels(bytes, "pcx"), expected) << c.name << compressed;
                EXPECT_EQ(RGBBytes(back->Bitmap), expected) << c.name;
                continue;
            }
            // ImageMagick reads a set bit of a 1-bit file as black whatever the header palette
            // says; ours keeps the bits as qx1g and the two colours in the palette.
            ASSERT_EQ(back->Bitmap.GetPixelFormat(), qx1g) << c.name;
            std::string inverted = RGBBytes(back->Bitmap), mapped;
            for (char& ch : inverted) ch = char(~ch);
            EXPECT_EQ(ImageMagickPixels(bytes, "pcx"), inverted) << c.name << compressed;
            ASSERT_EQ(back->Params.Palette.size(), 2u) << c.name;
            for (int32_t y = 0; y < back->Bitmap.GetHeight(); ++y)
                for (int32_t x = 0; x < back->Bitmap.GetWidth(); ++x) {
                    const TQXRGB p = back->Params.Palette[back->Bitmap.GetPixelRGB(x, y).r ? 1 : 0];
                    mapped += {char(p.r), char(p.g), char(p.b)};
                }
            EXPECT_EQ(mapped, RGBBytes(mono)) << c.name;
        }
}

// A colour the palette lacks goes to its nearest entry, never to the last or the first by default.
TEST(PCXWriter, MissingColoursTakeTheNearestEntry)
{
    auto image = FewColours(40, 8, 40);
    for (int bits : {4, 8}) {
        TQXBitmap mixed(40, 8, qx24RGB);
        mixed.CopyAndConvertFormat(*image);
        // Colours close to, but not in, the image's own.
        for (int32_t x = 0; x < 40; x += 3) {
            TQXRGB c = mixed.GetPixelRGB(x, 0);
            c.g = uint8_t(c.g ^ 1);
            mixed.SetPixel24(x, 0, c);
        }
        const std::string bytes = Write(mixed, bits, 1, true);
        auto back = Read(bytes);
        ASSERT_FALSE(back->Aborted);
        const auto& pal = back->Params.Palette;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const TQXRGB want = mixed.GetPixelRGB(x, y);
                int best = 1 << 30;
                for (const TQXRGB& p : pal)
                    best = std::min(best, std::abs(p.r - want.r) + std::abs(p.g - want.g) + std::abs(p.b - want.b));
                const TQXRGB got = back->Bitmap.GetPixelRGB(x, y);
                EXPECT_EQ(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), best)
                    << bits << " bits at " << x << "," << y;
            }
    }
}

TEST(PCXWriter, RefusesAnEmptyBitmap)
{
    TQXBitmap empty;
    bool aborted = false;
    EXPECT_TRUE(Write(empty, 8, 3, true, &aborted).empty());
    EXPECT_TRUE(aborted);
}

// ---- DCX ----------------------------------------------------------------------------------------

TEST(DCX, InsertsAndReadsPages)
{
    auto a = FewColours(5, 3, 3), b = Photo(4, 2), c = FewColours(3, 3, 5);
    std::string file;
    ASSERT_TRUE(InsertPage(file, *a, 0));
    EXPECT_EQ(Get32(file, 0), 0x3ADE68B1u);
    EXPECT_EQ(Get32(file, 4), 12u);
    EXPECT_EQ(Get32(file, 8), 0u);
    EXPECT_EQ(file.substr(12), Write(*a, 8, 3, true));
    plat::TStringStream probe(file);
    EXPECT_TRUE(IsDCXStream(probe));
    EXPECT_EQ(probe.Position(), 0);

    ASSERT_TRUE(InsertPage(file, *c, 1));
    ASSERT_TRUE(InsertPage(file, *b, 1));  // pages a, b, c
    plat::TStringStream three(file);
    EXPECT_EQ(GetDCXPageCount(three), 3);
    TQXBitmap* expected[] = {a.get(), b.get(), c.get()};
    for (int i = 0; i < 3; ++i) {
        auto r = ReadDCX(file, i);
        ASSERT_FALSE(r->Aborted) << i;
        EXPECT_EQ(RGBBytes(r->Bitmap), RGBBytes(*expected[i])) << i;
        if (HaveImageMagick()) {
            EXPECT_EQ(ImageMagickPixels(file, "dcx", i), RGBBytes(*expected[i])) << i;
        }
    }
    auto clamped = ReadDCX(file, 7);
    EXPECT_EQ(RGBBytes(clamped->Bitmap), RGBBytes(*c));
    EXPECT_EQ(clamped->Params.DCXImageIndex, 2);

    // An index past the last page appends; a negative one, or a page that cannot be written,
    // changes nothing and says so.
    ASSERT_TRUE(InsertPage(file, *a, 9));
    EXPECT_EQ(RGBBytes(ReadDCX(file, 3)->Bitmap), RGBBytes(*a));
    const std::string before = file;
    TQXBitmap empty;
    EXPECT_FALSE(InsertPage(file, *a, -1));
    EXPECT_FALSE(InsertPage(file, empty, 1));
    EXPECT_EQ(file, before);
    // A new file whose page cannot be written is left empty, not a table without its page.
    std::string none;
    EXPECT_FALSE(InsertPage(none, empty, 0));
    EXPECT_TRUE(none.empty());
}

TEST(DCX, DamagedTables)
{
    auto a = FewColours(2, 2, 2);
    std::string noPages = std::string("\xB1\x68\xDE\x3A", 4) + std::string(4, '\0');
    EXPECT_TRUE(ReadDCX(noPages, 0)->Aborted);
    std::string beyond = std::string("\xB1\x68\xDE\x3A", 4) + std::string("\x00\x10\x00\x00", 4) + std::string(4, '\0');
    plat::TStringStream s(beyond);
    EXPECT_FALSE(IsDCXStream(s));
    EXPECT_TRUE(ReadDCX(beyond, 0)->Aborted);
    std::string notDCX = "not a container at all";
    EXPECT_FALSE(InsertPage(notDCX, *a, 0));
    EXPECT_EQ(notDCX, "not a container at all");

    // A full table takes no further page.
    std::string full = std::string("\xB1\x68\xDE\x3A", 4);
    const uint32_t page = 4 + 1025 * 4;
    for (int i = 0; i < 1024; ++i) full += {char(page & 0xFF), char(page >> 8), 0, 0};
    full += std::string(4, '\0') + Write(*a, 8, 3, true);
    plat::TStringStream fullStream(full);
    EXPECT_EQ(GetDCXPageCount(fullStream), 1024);
    EXPECT_FALSE(ReadDCX(full, 1023)->Aborted);
    const std::string before = full;
    EXPECT_FALSE(InsertPage(full, *a, 1024));
    EXPECT_EQ(full, before);
}

}  // namespace
