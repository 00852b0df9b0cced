#include "imaging/codecs/qxquantizer.h"

#include "imaging/core/qxbitmap.h"
#include "../proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;

uint32_t Pack(TQXRGB c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
int Distance(TQXRGB a, uint32_t c)
{
    return std::abs(a.r - int(c >> 16 & 255)) + std::abs(a.g - int(c >> 8 & 255)) + std::abs(a.b - int(c & 255));
}

// Smooth gradients with some noise: thousands of colours, like a photograph.
std::unique_ptr<TQXBitmap> PhotoLike(int32_t w, int32_t h, uint32_t seed = 7)
{
    auto bitmap = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = bitmap->GetScanline(y);
        for (int32_t x = 0; x < w; ++x, p += 3) {
            const int noise = int(random() % 9) - 4;
            p[0] = uint8_t(std::clamp(x * 255 / std::max(w - 1, 1) + noise, 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / std::max(h - 1, 1) - noise, 0, 255));
            p[2] = uint8_t(std::clamp(((x + y) * 97) % 256 / 2 + 60 + noise, 0, 255));
        }
    }
    return bitmap;
}

// Sets the quantiser's globals for one test and puts them back.
struct GlobalsScope {
    int32_t method = QuantizerMethod, quality = NeuQuantQuality;
    GlobalsScope(int32_t m, int32_t q)
    {
        QuantizerMethod = m;
        NeuQuantQuality = q;
    }
    ~GlobalsScope()
    {
        QuantizerMethod = method;
        NeuQuantQuality = quality;
    }
};

const TQXRGB kUntouched{0x5A, 0xA5, 0x3C};

TEST(Quantizer, ExactColoursInOrderOfFirstAppearance)
{
    // Row 0 is the top row: its colours come first, left to right; a repeat adds nothing.
    TQXBitmap b(3, 2, qx24RGB);
    const TQXRGB c[] = {{10, 20, 30}, {200, 0, 0}, {10, 20, 30}, {0, 0, 255}, {1, 2, 3}, {200, 0, 0}};
    for (int i = 0; i < 6; ++i) b.SetPixel24(i % 3, i / 3, c[i]);
    std::vector<TQXRGB> palette(8, kUntouched);
    TQXQuantizer q(b, palette, 4);
    ASSERT_EQ(q.EntriesWritten(), 4);
    EXPECT_EQ(q.Method(), -1);
    const TQXRGB want[] = {c[0], c[1], c[3], c[4]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Pack(palette[size_t(i)]), Pack(want[i])) << i;
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(Pack(palette[i]), Pack(kUntouched)) << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Pack(palette[size_t(q.RGBToIndex(c[i]))]), Pack(c[i])) << i;

    // One flat colour over far more pixels than entries still takes the exact path.
    TQXBitmap flat(40, 40, qx24RGB);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) flat.SetPixel24(x, y, TQXRGB{5, 6, 7});
    TQXQuantizer one(flat, palette, 2);
    EXPECT_EQ(one.EntriesWritten(), 1);
    EXPECT_EQ(one.Method(), -1);
    EXPECT_EQ(Pack(palette[0]), 0x070605u);
}

TEST(Quantizer, MissesMapToNearestWrittenEntry)
{
    // Exact mode: a colour not in the image (a background, say) gets the nearest of the k colours,
    // never -1; equal distances go to the first.
    TQXBitmap b(3, 1, qx24RGB);
    b.SetPixel24(0, 0, TQXRGB{0, 0, 100});
    b.SetPixel24(1, 0, TQXRGB{0, 0, 200});
    b.SetPixel24(2, 0, TQXRGB{0, 0, 10});
    std::vector<TQXRGB> palette(256, kUntouched);
    TQXQuantizer exact(b, palette, 256);
    EXPECT_EQ(exact.RGBToIndex(0xB40000u), 1);  // red 180: nearest 200
    EXPECT_EQ(exact.RGBToIndex(0x960000u), 0);  // red 150: 100 and 200 tie, the first wins
    EXPECT_EQ(exact.RGBToIndex(0x000000u), 2);
    EXPECT_EQ(exact.RGBToIndex(0xFFFFFFu), 1);

    // A paletted image's palette is cut to N entries: its last colours map into the first N.
    TQXBitmap p(4, 1, qx8p);
    for (int i = 0; i < 256; ++i) p.SetPaletteColor(i, uint32_t(i) << 16 | 0x0080u);  // colourful
    std::vector<TQXRGB> small(16, kUntouched);
    TQXQuantizer own(p, small, 16);
    EXPECT_EQ(own.EntriesWritten(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Pack(small[size_t(i)]), Pack(p.GetPalette()[i]));
    EXPECT_EQ(own.RGBToIndex(p.GetPalette()[3]), 3);
    EXPECT_EQ(own.RGBToIndex(p.GetPalette()[200]), 15);
    EXPECT_EQ(own.RGBToIndex(TQXRGB{200, 200, 200}), 15);
}

TEST(Quantizer, NeverWritesPastThePaletteOrTheBitmapPalette)
{
    // Room for 4 entries between guards while 256 are asked for.
    std::vector<TQXRGB> buffer(12, kUntouched);
    const std::span<TQXRGB> room(buffer.data() + 4, 4);
    const auto photo = PhotoLike(64, 48);
    for (int32_t method : {0, 1}) {
        GlobalsScope globals(method, -1);
        TQXQuantizer q(*photo, room, 256);
        EXPECT_LE(q.EntriesWritten(), 4);
        for (int32_t y = 0; y < 48; y += 5)
            for (int32_t x = 0; x < 64; x += 3) {
                const int32_t i = q.RGBToIndex(photo->GetPixel24(x, y));
                ASSERT_TRUE(i >= 0 && i < q.EntriesWritten()) << i;
            }
    }
    TQXBitmap grey(8, 8, qx8g);
    TQXQuantizer ramp(grey, room, 256);
    EXPECT_EQ(ramp.EntriesWritten(), 4);
    for (size_t i : {0u, 1u, 2u, 3u, 8u, 9u, 10u, 11u}) EXPECT_EQ(Pack(buffer[i]), Pack(kUntouched)) << i;

}

TEST(Quantizer, GreyImagesGetARamp)
{
    TQXBitmap grey(300, 1, qx24RGB);
    for (int x = 0; x < 300; ++x) grey.SetPixel24(x, 0, TQXRGB{uint8_t(x % 256), uint8_t(x % 256), uint8_t(x % 256)});
    std::vector<TQXRGB> palette(256);
    TQXQuantizer full(grey, palette, 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(Pack(palette[size_t(i)]), uint32_t(i) * 0x010101u) << i;
    for (uint32_t level : {0u, 1u, 77u, 128u, 255u}) EXPECT_EQ(full.RGBToIndex(level * 0x010101u), int32_t(level));

    // Three entries: Trunc(256 / 3 * i) and Trunc(red * 3 / 256).
    TQXQuantizer three(grey, palette, 3);
    EXPECT_EQ(Pack(palette[1]), 0x555555u);
    EXPECT_EQ(Pack(palette[2]), 0xAAAAAAu);
    EXPECT_EQ(three.RGBToIndex(0x555555u), 0);
    EXPECT_EQ(three.RGBToIndex(0x565656u), 1);
    EXPECT_EQ(three.RGBToIndex(0xFFFFFFu), 2);
}

TEST(Quantizer, MethodFollowsTheGlobalAndTheCount)
{
    const auto photo = PhotoLike(80, 60);
    struct Case {
        int32_t global, count, method;
    } cases[] = {{-1, 127, 1}, {-1, 128, 0}, {-1, 2, 1}, {-1, 256, 0}, {0, 16, 0}, {1, 256, 1}, {7, 16, 0}};
    for (const Case& c : cases) {
        GlobalsScope globals(c.global, -1);
        std::vector<TQXRGB> palette(256);
        TQXQuantizer q(*photo, palette, c.count);
        EXPECT_EQ(q.Method(), c.method) << c.global << " " << c.count;
        EXPECT_LE(q.EntriesWritten(), c.count);
    }
}

TEST(Quantizer, NeuQuantSamplingFactor)
{
    struct Case {
        int64_t pixels;
        int32_t quality, factor;
    } cases[] = {{10, 100, 1},      {10, 0, 30},      {10, 50, 15},    {1999, -1, 1},      {2000, -1, 2},
                 {100000, -1, 11},  {315076, -1, 29}, {315077, -1, 30}, {24000000, -1, 30}, {0, -1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TQXQuantizer::NeuQuantSamplingFactor(c.pixels, c.quality), c.factor) << c.pixels << " " << c.quality;
}

TEST(Quantizer, NeuQuantAnswersTheNearestNeuron)
{
    GlobalsScope globals(0, -1);
    const auto photo = PhotoLike(120, 90);
    std::vector<TQXRGB> palette(256);
    TQXQuantizer q(*photo, palette, 256);
    ASSERT_EQ(q.Method(), 0);
    ASSERT_EQ(q.EntriesWritten(), 256);
    std::mt19937 random(3);
    for (int k = 0; k < 2000; ++k) {
        const uint32_t c = random() & 0xFFFFFF;
        int best = INT32_MAX;
        for (const TQXRGB& e : palette) best = std::min(best, Distance(e, c));
        const int32_t i = q.RGBToIndex(c);
        ASSERT_TRUE(i >= 0 && i < 256);
        ASSERT_EQ(Distance(palette[size_t(i)], c), best) << std::hex << c;
        ASSERT_EQ(q.RGBToIndex(c), i);  // the cached answer is the same
    }
}

TEST(Quantizer, BoxSplittingStopsWhenNoBoxCanSplit)
{
    // Eight colours in two histogram cells (levels differ only below bit 3): at most two boxes
    // have any variance to split, so four asked give two written.
    GlobalsScope globals(1, -1);
    TQXBitmap b(8, 2, qx24RGB);
    for (int x = 0; x < 8; ++x) {
        b.SetPixel24(x, 0, TQXRGB{uint8_t(x), 0, 0});
        b.SetPixel24(x, 1, TQXRGB{uint8_t(x), 0, 200});
    }
    std::vector<TQXRGB> palette(8, kUntouched);
    TQXQuantizer q(b, palette, 4);
    ASSERT_EQ(q.Method(), 1);
    ASSERT_EQ(q.EntriesWritten(), 2);
    // Entries are the lower corners of the mean cells.
    std::set<uint32_t> entries{Pack(palette[0]), Pack(palette[1])};
    EXPECT_EQ(entries, (std::set<uint32_t>{0x000000u, 0xC80000u}));
    EXPECT_EQ(Pack(palette[2]), Pack(kUntouched));
    EXPECT_EQ(Pack(palette[q.RGBToIndex(0xC60003u)]), 0xC80000u);
    // A cell no box covers answers with the nearest entry.
    EXPECT_EQ(Pack(palette[q.RGBToIndex(0x962800u)]), 0xC80000u);
    EXPECT_EQ(Pack(palette[q.RGBToIndex(0x101010u)]), 0x000000u);
}

std::string RunCommand(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Mean absolute difference per channel of two qx24RGB images of one size.
double MeanError(TQXBitmap& a, TQXBitmap& b)
{
    double sum = 0;
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* p = a.GetScanline(y);
        const uint8_t* q = b.GetScanline(y);
        for (int32_t i = 0; i < 3 * a.GetWidth(); ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

// At most N colours once every pixel is replaced by its entry, as ImageMagick counts them on a
// PPM we write; and the error stays near what ImageMagick's own reduction (undithered) makes.
TEST(Quantizer, ReducedImageHasAtMostNColours)
{
    if (::access("/usr/bin/identify", X_OK) != 0 || ::access("/usr/bin/convert", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    constexpr int32_t w = 160, h = 120;
    const auto photo = PhotoLike(w, h);
    const std::string in = imagingtest::TempPNMPath("quantize_in.ppm"), out = imagingtest::TempPNMPath("quantize_out.ppm"),
                      im = imagingtest::TempPNMPath("quantize_im.ppm");
    ASSERT_TRUE(imagingtest::WritePNM(*photo, in));
    struct Case {
        int32_t method, count;
    } cases[] = {{0, 256}, {1, 256}, {1, 16}, {0, 64}};
    for (const Case& c : cases) {
        GlobalsScope globals(c.method, -1);
        std::vector<TQXRGB> palette(256);
        TQXQuantizer q(*photo, palette, c.count);
        TQXBitmap reduced(w, h, qx24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) reduced.SetPixel24(x, y, palette[size_t(q.RGBToIndex(photo->GetPixel24(x, y)))]);
        ASSERT_TRUE(imagingtest::WritePNM(reduced, out));
        const int colours = std::atoi(RunCommand("/usr/bin/identify -format %k '" + out + "'").c_str());
        EXPECT_GT(colours, c.count / 2) << c.method << " " << c.count;
        EXPECT_LE(colours, c.count) << c.method << " " << c.count;

        RunCommand("/usr/bin/convert '" + in + "' +dither -colors " + std::to_string(c.count) + " '" + im + "'");
        TQXBitmap theirs;
        ASSERT_TRUE(imagingtest::ReadPNM(im, theirs));
        const double ours = MeanError(*photo, reduced), imagemagick = MeanError(*photo, theirs);
        EXPECT_LT(ours, imagemagick * 1.5) << c.method << " " << c.count << ": " << ours << " vs " << imagemagick;
    }
    for (const std::string& path : {in, out, im}) std::filesystem::remove(path);
}

}  // namespace
