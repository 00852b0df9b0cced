#include "imaging/proc/resample.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxthreadpool.h"
#include "imaging/proc/proc_routines.h"
#include "platform/threads.h"
#include "pnm_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// The processor core count the engine sees, for the length of one test.
int gForcedCores = 1;
int ForcedCores()
{
    return gForcedCores;
}

class ForcedCoreCount {
public:
    explicit ForcedCoreCount(int cores)
    {
        gForcedCores = cores;
        SetProcessorCoreQuery(&ForcedCores);
        ResetProcessorCoreCount();
    }
    ~ForcedCoreCount()
    {
        SetProcessorCoreQuery(nullptr);
        ResetProcessorCoreCount();
    }
};

// Smooth shading with a few hard edges, every channel different: close to a photograph at the
// scale of a kernel.
void PaintScene(TQXBitmap& b)
{
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const double s = 0.5 + 0.5 * std::sin(x * 0.21) * std::cos(y * 0.13);
            const bool block = (x / 17 + y / 13) % 3 == 0;
            const uint8_t v[3] = {uint8_t(40 + 150 * s), uint8_t(block ? 230 : 20 + x * 2 % 200),
                                  uint8_t((x + y) * 3 % 256)};
            if (b.GetPixelFormat() == qx24RGB)
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = v[c];
            else
                row[x] = v[0];
        }
    }
}

std::vector<uint8_t> Row(TQXBitmap& b, int32_t y)
{
    const uint8_t* p = b.GetScanline(y);
    return std::vector<uint8_t>(p, p + (size_t(b.GetWidth()) * size_t(b.GetBitCount()) + 7) / 8);
}

std::vector<uint8_t> Pixels(TQXBitmap& b)
{
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const std::vector<uint8_t> r = Row(b, y);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

TEST(ResampleKernels, TableValuesAtTheirBreakPoints)
{
    struct Case {
        TResampleFilter filter;
        double x, value, support;
    };
    const Case cases[] = {
        {rfTriangle, 0.25, 0.75, 1.0},       {rfHermite, 0.5, 0.5, 1.0},
        {rfBell, 0.5, 0.5, 1.5},             {rfBell, 1.0, 0.125, 1.5},
        {rfBSpline, 0.0, 2.0 / 3.0, 2.0},    {rfBSpline, 1.0, 1.0 / 6.0, 2.0},
        {rfLanczos3, 0.0, 1.0, 3.0},         {rfLanczos3, 0.5, 0.6079271018540267, 3.0},
        {rfMitchell, 0.0, 8.0 / 9.0, 2.0},   {rfMitchell, 1.0, 1.0 / 18.0, 2.0},
        {rfNearest, 0.5, 1.0, 1.0},          {rfNearest, -0.5, 0.0, 1.0},
        {rfLinear, -1.0, 0.0, 1.0},          {rfLinear, 1.0, 0.0, 1.0},
        {rfLinear, -0.5, 0.5, 1.0},          {rfLanczos3, 3.0, 0.0, 3.0},
    };
    for (const Case& c : cases) {
        const TResampleKernel* k = GetResampleKernel(c.filter);
        ASSERT_NE(k, nullptr) << int(c.filter);
        EXPECT_NEAR(k->Kernel(c.x), c.value, 1e-12) << int(c.filter) << " at " << c.x;
        EXPECT_EQ(k->Support, c.support) << int(c.filter);
    }
    for (TResampleFilter f : {rfNone, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB})
        EXPECT_EQ(GetResampleKernel(f), nullptr) << int(f);
}

// 100 columns to 10: scale 9/99, so target column 9 is centred on source column 99, and its box
// kernel (11 source columns of weight 23) reaches past the edge, where columns are mirrored.
TEST(ResampleWithFilter, FirstAndLastPixelsMapOntoEachOther)
{
    for (TQXPixelFormat format : {qx24RGB, qx8g}) {
        TQXBitmap source(100, 2, format), target(10, 2, format);
        for (int32_t y = 0; y < 2; ++y) {
            uint8_t* row = source.GetScanline(y);
            for (int32_t x = 0; x < 100; ++x)
                for (int32_t c = 0; c < source.GetBitCount() / 8; ++c) row[x * (source.GetBitCount() / 8) + c] = uint8_t(x);
        }
        ASSERT_TRUE(ResampleWithFilter(source, target, rfNearest));
        const std::vector<uint8_t> row = Row(target, 1);
        const size_t n = size_t(target.GetBitCount() / 8);
        // (94 + .. + 99 + 99 + 98 + .. + 95)·23 div 253 and (5 + .. + 1 + 0 + 1 + .. + 5)·23 div 253
        EXPECT_EQ(row[9 * n], 96) << int(format);
        EXPECT_EQ(row[0], 2) << int(format);
        // Column 5 is centred on 55: 50 .. 60 inside the image.
        EXPECT_EQ(row[5 * n], 55) << int(format);
    }
}

// A single source pixel has nothing to filter with; every route repeats it rather than leaving
// the target as allocated.
TEST(ResampleWithFilter, SinglePixelSourceIsRepeated)
{
    TQXBitmap rgb(1, 1, qx24RGB);
    rgb.SetPixel24(0, 0, MakeRGB(200, 100, 50));
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfBilinear, rfFastLinear}) {
        TQXBitmap target(3, 2, qx24RGB);
        target.Fill(0);
        ASSERT_TRUE(ResampleWithFilter(rgb, target, f)) << int(f);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(SameRGB(target.GetPixel24(x, y), MakeRGB(200, 100, 50)));
    }
    TQXBitmap grey(1, 1, qx8g), greyTarget(4, 4, qx8g);
    grey.SetPixel8(0, 0, 77);
    greyTarget.Fill(0);
    ASSERT_TRUE(ResampleGray(grey, greyTarget, rfMitchell));
    EXPECT_EQ(Pixels(greyTarget), std::vector<uint8_t>(16, 77));
    TQXBitmap bit(1, 1, qx1g), bitTarget(2, 2, qx24RGB);
    bit.Fill(1);
    bitTarget.Fill(0);
    ASSERT_TRUE(ResampleBW(bit, bitTarget, rfHermite));
    EXPECT_EQ(Pixels(bitTarget), std::vector<uint8_t>(12, 255));
}

TEST(ResampleWithFilter, OnePixelWideColumnIsScaled)
{
    TQXBitmap source(1, 4, qx24RGB), target(1, 8, qx24RGB);
    for (int32_t y = 0; y < 4; ++y) source.SetPixel24(0, y, MakeRGB(uint8_t(y * 80), 0, 0));
    ASSERT_TRUE(ResampleWithFilter(source, target, rfTriangle));
    EXPECT_EQ(target.GetPixel24(0, 0).r, 0);
    EXPECT_EQ(target.GetPixel24(0, 7).r, 240);
    for (int32_t y = 1; y < 8; ++y) EXPECT_GE(target.GetPixel24(0, y).r, target.GetPixel24(0, y - 1).r);
}

// A reduction strong enough to round every weight to 0 takes the nearest pixel instead of
// making the image black.
TEST(ResampleWithFilter, StrongReductionKeepsTheImage)
{
    TQXBitmap source(1200, 3, qx24RGB), target(2, 1, qx24RGB);
    source.Fill(double(plat::TColor(0x6080A0)));
    ASSERT_TRUE(ResampleWithFilter(source, target, rfTriangle));
    EXPECT_TRUE(SameRGB(target.GetPixel24(1, 0), MakeRGB(0xA0, 0x80, 0x60)));
    TQXBitmap grey(3, 900, qx8g), greyTarget(1, 2, qx8g);
    grey.Fill(150);
    ASSERT_TRUE(ResampleGray(grey, greyTarget, rfLanczos3));
    EXPECT_EQ(Pixels(greyTarget), (std::vector<uint8_t>{150, 150}));
}

TEST(ResampleBand, EqualBandsWithTheRemainderLast)
{
    struct Case {
        int32_t rows, threads;
        std::vector<std::pair<int32_t, int32_t>> bands;
    };
    const Case cases[] = {
        {10, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 4}}},
        {3, 8, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 3}}},
        {7, 1, {{0, 7}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int32_t, int32_t>> got;
        for (int32_t k = 0; k < c.threads; ++k) {
            int32_t first, count;
            ResampleBand(c.rows, c.threads, k, first, count);
            got.push_back({first, count});
        }
        EXPECT_EQ(got, c.bands) << c.rows << " rows on " << c.threads;
    }
}

// The bands of the horizontal pass meet without seams: any number of workers, and a source in a
// temporary file (read by one thread), give the same bytes.
TEST(ResampleWithFilter, SameResultOnAnyNumberOfThreads)
{
    TQXBitmap source(61, 47, qx24RGB);
    PaintScene(source);
    std::vector<uint8_t> single;
    for (int cores : {1, 2, 3, 8, 64}) {
        ForcedCoreCount forced(cores);
        for (auto [w, h] : {std::pair{29, 83}, std::pair{130, 20}}) {
            TQXBitmap target(w, h, qx24RGB);
            ASSERT_TRUE(ResampleWithFilter(source, target, rfLanczos3));
            const std::vector<uint8_t> got = Pixels(target);
            if (w != 29) continue;
            if (cores == 1) single = got;
            EXPECT_EQ(got, single) << cores << " cores";
        }
    }
    ForcedCoreCount forced(4);
    TQXBitmap fileSource;
    fileSource.SetMemoryThreshold(0);
    ASSERT_TRUE(fileSource.Allocate(61, 47, qx24RGB));
    ASSERT_EQ(fileSource.Location(), qxFile);
    for (int32_t y = 0; y < 47; ++y) {
        const std::vector<uint8_t> r = Row(source, y);
        std::copy(r.begin(), r.end(), fileSource.GetScanline(y));
    }
    TQXBitmap target(29, 83, qx24RGB);
    ASSERT_TRUE(ResampleWithFilter(fileSource, target, rfLanczos3));
    EXPECT_EQ(Pixels(target), single);
}

// Progress comes from the calling thread only, rises, and stops just below 100:
// Trunc(150 · 100 / 150.5) = 99 for 100 rows scaled to 50.
TEST(ResampleWithFilter, ProgressIsReportedOnTheCallingThread)
{
    ForcedCoreCount forced(4);
    TQXBitmap source(40, 100, qx24RGB), target(30, 50, qx24RGB);
    PaintScene(source);
    std::vector<int32_t> values;
    std::vector<uint64_t> threads;
    std::mutex lock;
    const TQXProgressEvent onProgress = [&](plat::TObject*, int32_t per) {
        std::lock_guard<std::mutex> guard(lock);
        values.push_back(per);
        threads.push_back(plat::TThread::CurrentThreadID());
    };
    ASSERT_TRUE(ResampleWithFilter(source, target, rfMitchell, nullptr, onProgress));
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 99);
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
    for (uint64_t id : threads) EXPECT_EQ(id, plat::TThread::CurrentThreadID());
}

TEST(ResampleWithFilter, OtherFormatsGoThroughTwentyFourBits)
{
    // qx8p: the palette's colours come out.
    TQXBitmap palette(8, 8, qx8p), target(4, 4, qx8p);
    palette.SetPaletteColor(3, 0x102030);
    palette.Fill(3);
    ASSERT_TRUE(ResampleWithFilter(palette, target, rfTriangle));
    EXPECT_EQ(target.GetPixelFormat(), qx24RGB);
    EXPECT_TRUE(SameRGB(target.GetPixel24(2, 2), TQXRGB{0x30, 0x20, 0x10}));
    // qx1g with rfBilinear: converted, then resampled with rfTriangle.
    TQXBitmap bits(16, 16, qx1g);
    for (int32_t y = 0; y < 16; ++y) bits.GetScanline(y)[0] = uint8_t(y % 2 ? 0x0F : 0xF0);
    TQXBitmap a(6, 5, qx1g), b(6, 5, qx1g);
    ASSERT_TRUE(ResampleWithFilter(bits, a, rfBilinear));
    ASSERT_TRUE(ResampleWithFilter(bits, b, rfTriangle));
    EXPECT_EQ(a.GetPixelFormat(), qx24RGB);
    EXPECT_EQ(Pixels(a), Pixels(b));
}

TEST(ResampleWithFilter, BilinearAndBicubicUseTheAreaInterpolator)
{
    TQXBitmap source(20, 14, qx24RGB);
    PaintScene(source);
    for (TResampleFilter f : {rfBilinear, rfBicubic}) {
        TQXBitmap viaEntry(33, 9, qx24RGB), direct(33, 9, qx24RGB);
        ASSERT_TRUE(ResampleWithFilter(source, viaEntry, f));
        ASSERT_TRUE(ResampleAreaInterpolate8(source, direct, f == rfBicubic));
        EXPECT_EQ(Pixels(viaEntry), Pixels(direct));
    }
}

// Enlarging a, b to four pixels samples at 0, 0.5, 1 and 1.5, the last between b and itself;
// the half step rounds toward minus infinity.
TEST(ResampleFastLinear, EnlargesInFixedPoint)
{
    for (auto [a, b] : {std::pair{3, 10}, std::pair{10, 3}}) {
        TQXBitmap source(2, 1, qx8g), target(4, 1, qx8g);
        source.SetPixel8(0, 0, uint8_t(a));
        source.SetPixel8(1, 0, uint8_t(b));
        ASSERT_TRUE(ResampleFastLinearGray(source, target));
        const int32_t half = a + int32_t(std::floor((b - a) / 2.0));
        EXPECT_EQ(Row(target, 0), (std::vector<uint8_t>{uint8_t(a), uint8_t(half), uint8_t(b), uint8_t(b)}));
    }
    // Shrinking averages boxes, each reaching to the first pixel of the next: columns 0 .. 2.
    TQXBitmap source(4, 4, qx24RGB), target(2, 1, qx24RGB);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) source.SetPixel24(x, y, MakeRGB(uint8_t(x * 10 + y), 0, 0));
    ASSERT_TRUE(ResampleFastLinear24(source, target));
    EXPECT_EQ(target.GetPixel24(0, 0).r, (0 + 10 + 20) / 3);
}

// A one-pixel line survives any reduction: black on white with rfProjectBW, white on black with
// rfProjectWB, from 24 bits and from 1 bit.
TEST(ResampleProject, KeepsThinLines)
{
    for (bool whiteOnBlack : {false, true}) {
        TQXBitmap rgb(97, 61, qx24RGB), bits(97, 61, qx1g);
        rgb.Fill(whiteOnBlack ? 0 : 0xFFFFFF);
        bits.Fill(whiteOnBlack ? 0 : 1);
        const uint8_t line = whiteOnBlack ? 255 : 0;
        for (int32_t y = 0; y < 61; ++y) {
            uint8_t* p = rgb.GetScanline(y) + 41 * 3;
            p[0] = p[1] = p[2] = line;
            SetPackedBit(bits.GetScanline(y), 41, whiteOnBlack);
        }
        for (int32_t x = 0; x < 97; ++x) {
            uint8_t* p = rgb.GetScanline(37) + x * 3;
            p[0] = p[1] = p[2] = line;
            SetPackedBit(bits.GetScanline(37), x, whiteOnBlack);
        }
        for (TQXBitmap* source : {&rgb, &bits}) {
            TQXBitmap target(7, 5, qx24RGB);
            const bool ok = source == &rgb ? ResampleProjectRGB(*source, target, whiteOnBlack)
                                           : ResampleProjectBits(*source, target, whiteOnBlack);
            ASSERT_TRUE(ok);
            ASSERT_EQ(target.GetPixelFormat(), qx1g);
            int lineRows = 0;
            for (int32_t y = 0; y < 5; ++y) {
                const uint8_t* row = target.GetScanline(y);
                int hits = 0;
                for (int32_t x = 0; x < 7; ++x) hits += GetPackedBit(row, x) == whiteOnBlack;
                EXPECT_GE(hits, 1) << "row " << y;
                lineRows += hits == 7;
            }
            EXPECT_GE(lineRows, 1);
        }
    }
}

TEST(ResampleBWRectToGray, AveragesBoxesInsideTheSource)
{
    TQXBitmap source(8, 8, qx1g), target(2, 2, qx24RGB);
    source.Fill(0);
    for (int32_t y = 0; y < 8; ++y) source.GetScanline(y)[0] = 0x0F;  // right half white
    ASSERT_TRUE(ResampleBWRectToGray(source, 0, 0, 7, 7, target));
    EXPECT_EQ(target.GetPixel24(0, 0).r, 0);
    // Column and row boxes overlap: 2 .. 6 by 2 .. 6, 15 of its 25 pixels white.
    EXPECT_EQ(target.GetPixel24(1, 1).g, 153);
    // A rectangle reaching past the source reads only what is inside it.
    TQXBitmap big(5, 5, qx24RGB);
    ASSERT_TRUE(ResampleBWRectToGray(source, 4, 4, 400, 300, big));
    EXPECT_EQ(big.GetPixel24(4, 4).b, 255);
    ASSERT_TRUE(ResampleBWRectToGray(source, -50, -50, -10, -10, big));
    EXPECT_EQ(big.GetPixel24(0, 0).b, 0);
}

TEST(ResampleArea, UniformImagesStayUniformAndProgressEndsAt100)
{
    for (bool bicubic : {false, true}) {
        for (auto [w, h] : {std::pair{5, 3}, std::pair{19, 2}, std::pair{31, 40}}) {
            TQXBitmap source(13, 11, qx24RGB), target(w, h, qx24RGB);
            source.Fill(double(plat::TColor(0x30C0F0)));
            int32_t last = -1;
            ASSERT_TRUE(ResampleAreaInterpolate8(source, target, bicubic, nullptr,
                                                 [&](plat::TObject*, int32_t per) { last = per; }));
            EXPECT_EQ(last, 100);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_TRUE(SameRGB(target.GetPixel24(x, y), MakeRGB(0xF0, 0xC0, 0x30))) << x << "," << y;
            TQXBitmap deep(13, 11, qxRGB48), deepTarget(w, h, qxRGB48);
            for (int32_t y = 0; y < 11; ++y)
                for (int32_t x = 0; x < 13; ++x) deep.SetPixel48(x, y, TQXRGB48{1000, 40000, 65535});
            ASSERT_TRUE(ResampleAreaInterpolate16(deep, deepTarget, bicubic));
            const TQXRGB48 p = deepTarget.GetPixel48(w - 1, h - 1);
            EXPECT_EQ(p.r, 1000);
            EXPECT_EQ(p.g, 40000);
            EXPECT_EQ(p.b, 65535);
        }
    }
    // Halving averages 2 by 2 blocks exactly.
    TQXBitmap source(4, 2, qx8g), target(2, 1, qx8g);
    const uint8_t values[8] = {10, 20, 30, 41, 50, 60, 70, 80};
    for (int32_t i = 0; i < 8; ++i) source.SetPixel8(i % 4, i / 4, values[i]);
    ASSERT_TRUE(ResampleAreaInterpolate8(source, target, false));
    EXPECT_EQ(Row(target, 0), (std::vector<uint8_t>{35, 55}));
}

TEST(CubicInterpolate, PassesThroughItsMiddleSamplesWithinLimits)
{
    EXPECT_DOUBLE_EQ(CubicInterpolate(1, 7, 9, 4, 0, 0, 255), 7);
    EXPECT_DOUBLE_EQ(CubicInterpolate(1, 7, 9, 4, 1, 0, 255), 9);
    EXPECT_DOUBLE_EQ(CubicInterpolate(0, 255, 255, 0, 0.5, 0, 255), 255);  // overshoot held to high
    EXPECT_DOUBLE_EQ(CubicInterpolate(255, 0, 0, 255, 0.5, 0, 255), 0);
    EXPECT_DOUBLE_EQ(CubicInterpolate(0, 100, 200, 300, 0.5, 0, 255), 150);
}

// Each kernel filter against ImageMagick's filter of the same kernel. The two place the grid
// differently (first and last pixels onto each other here, pixel centres there), so they agree
// closely but not exactly; the floors lie a few dB under what they give.
TEST(ResampleWithFilter, KernelsAgreeWithImageMagick)
{
    if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        TResampleFilter filter;
        const char* name;
        double downFloor, upFloor;
    };
    const Case cases[] = {
        {rfTriangle, "Triangle", 26.5, 31},  {rfHermite, "Hermite", 26, 30},   {rfBell, "Quadratic", 27.5, 32.5},
        {rfBSpline, "Cubic", 28, 33},        {rfLanczos3, "Lanczos", 25, 30},  {rfMitchell, "Mitchell", 26.5, 31},
        {rfNearest, "Box", 23.5, 23},
    };
    TQXBitmap source(160, 120, qx24RGB);
    PaintScene(source);
    const std::string in = imagingtest::TempPNMPath("resample_in.ppm");
    const std::string out = imagingtest::TempPNMPath("resample_out.ppm");
    ASSERT_TRUE(imagingtest::WritePNM(source, in));
    for (const Case& c : cases) {
        for (auto [w, h, floor] : {std::tuple{53, 40, c.downFloor}, std::tuple{400, 300, c.upFloor}}) {
            const std::string command = "/usr/bin/convert " + in + " -filter " + c.name + " -resize " +
                                        std::to_string(w) + "x" + std::to_string(h) + "! " + out;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            TQXBitmap theirs, ours(w, h, qx24RGB);
            ASSERT_TRUE(imagingtest::ReadPNM(out, theirs));
            ASSERT_TRUE(ResampleWithFilter(source, ours, c.filter));
            const std::vector<uint8_t> a = Pixels(ours), b = Pixels(theirs);
            ASSERT_EQ(a.size(), b.size());
            double se = 0;
            for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
            const double psnr = 10 * std::log10(255.0 * 255.0 / (se / double(a.size())));
            EXPECT_GE(psnr, floor) << c.name << " to " << w << "x" << h;
        }
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

}  // namespace
