// CMYK conversion through the built-in profile and by formula, and the pixel-layout converter.
#include "imaging/io/color_conversion.h"

#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxkutils_colorspace.h"
#include "imaging/io/cmyk_profile_data.h"
#include "imaging/io/zlib_streams.h"
#include "imaging/proc/proc_routines.h"
#include "platform/modules.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

// The CMYK rows of the plain formulas.
class Formulas : public ::testing::Test {
protected:
    void SetUp() override { ColorManagementEnabled = false; }
    void TearDown() override { ColorManagementEnabled = true; }
};

uint32_t Packed(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16; }

TEST_F(Formulas, CMYKToRGBAndBack)
{
    TQXRGB rgb;
    CMYKToRGB(MakeCMYK(255, 255, 255, 255), rgb);  // no ink
    EXPECT_TRUE(SameRGB(rgb, MakeRGB(255, 255, 255)));
    CMYKToRGB(MakeCMYK(255, 17, 200, 0), rgb);  // full black ink
    EXPECT_TRUE(SameRGB(rgb, MakeRGB(0, 0, 0)));
    CMYKToRGB(MakeCMYK(255, 128, 0, 128), rgb);
    EXPECT_TRUE(SameRGB(rgb, MakeRGB(128, 64, 0)));
    EXPECT_EQ(RGBToCMYK(Packed(0, 0, 0)), MakeCMYK(0, 0, 0, 1));
    EXPECT_EQ(RGBToCMYK(Packed(255, 128, 0)), MakeCMYK(255, 128, 0, 255));
    EXPECT_EQ(RGBToCMYK(Packed(64, 64, 64)), MakeCMYK(255, 255, 255, 64));

    // The run converter uses the same formulas.
    const uint8_t cmyk[8] = {255, 128, 0, 128, 255, 255, 255, 255};
    uint8_t bgr[6];
    ConvertColorFormat(cmyk, 2, bgr, nullptr, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 6), (std::vector<uint8_t>{0, 64, 128, 255, 255, 255}));
    uint8_t back[4];
    const uint8_t orange[3] = {0, 128, 255};
    ConvertColorFormat(orange, 1, back, nullptr, 1, 2);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{255, 128, 0, 255}));
}

TEST(ColorLayouts, EachPairOfTheTable)
{
    const uint8_t rgb[6] = {10, 20, 30, 200, 100, 0};
    uint8_t out[12];
    ConvertColorLayout(rgb, 0, out, 2, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{30, 20, 10, 0, 100, 200}));
    ConvertColorLayout(rgb, 1, out, 2, 1);
    EXPECT_EQ(std::memcmp(out, rgb, 6), 0);
    ConvertColorLayout(rgb, 1, out, 2, 5);
    EXPECT_EQ(out[0], RGBToGray(TQXRGB{10, 20, 30}));
    EXPECT_EQ(out[1], RGBToGray(TQXRGB{200, 100, 0}));

    TQXCIELab lab;
    RGBToCIELab(TQXRGB{10, 20, 30}, lab);
    ConvertColorLayout(rgb, 1, out, 1, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{lab.l, lab.a, lab.b}));
    TQXRGB fromLab;
    CIELabToRGB(lab, fromLab);
    ConvertColorLayout(&lab, 4, out, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{fromLab.b, fromLab.g, fromLab.r}));

    // 16-bit words: the high byte of each, whichever way the words are stored.
    const uint16_t words[3] = {0x1234, 0xABCD, 0x00FF};
    ConvertColorLayout(words, 6, out, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x00, 0xAB, 0x12}));
    const uint8_t bigEndian[6] = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF};
    ConvertColorLayout(bigEndian, 7, out, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x00, 0xAB, 0x12}));

    const uint8_t ycc[3] = {120, 90, 200};
    const TQXRGB expect = YCbCrToBGR(120, 90, 200);
    ConvertColorLayout(ycc, 8, out, 1, 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{expect.b, expect.g, expect.r}));

    // Pairs outside the table (CMYK ink bytes among them) write nothing.
    for (auto [from, to] : {std::pair{3, 1}, {5, 1}, {1, 0}, {2, 2}, {1, 6}, {9, 1}}) {
        std::memset(out, 0xEE, sizeof out);
        ConvertColorLayout(rgb, from, out, 2, to);
        EXPECT_EQ(out[0], 0xEE) << from << "-" << to;
        EXPECT_EQ(out[7], 0xEE) << from << "-" << to;
    }
}

std::vector<uint8_t> BuiltInProfileBytes()
{
    std::vector<uint8_t> bytes;
    InflateBuffer(EmbeddedCMYKProfileData, EmbeddedCMYKProfileDataSize, bytes, EmbeddedCMYKProfileSize);
    return bytes;
}

TEST(BuiltInCMYKProfile, IsAVersionTwoOutputProfileWithElevenTags)
{
    const auto bytes = BuiltInProfileBytes();
    ASSERT_EQ(bytes.size(), size_t(EmbeddedCMYKProfileSize));
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(cmsGetProfileVersion(h), 2.2, 0.001);
    EXPECT_EQ(cmsGetDeviceClass(h), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(h), cmsSigLabData);
    EXPECT_EQ(cmsGetTagCount(h), 11);
    for (cmsTagSignature sig :
         {cmsSigProfileDescriptionTag, cmsSigCopyrightTag, cmsSigMediaWhitePointTag, cmsSigMediaBlackPointTag,
          cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag,
          cmsSigGamutTag})
        EXPECT_TRUE(cmsIsTag(h, sig)) << std::hex << sig;
    cmsCloseProfile(h);
    ASSERT_TRUE(EnsureCMYKProfile());
    EXPECT_EQ(BuiltInCMYKProfile()->Description(), "Quendal Sarnolo ink model CMYK");
    EXPECT_TRUE(BuiltInCMYKProfile()->HasTransform());
    EXPECT_TRUE(BuiltInSRGBProfile()->HasTransform());
}

// 16-bit inks in, the high byte of each output word out: what transicc computes with the same
// profile and intent (inks in percent, words out). transicc evaluates the profile in floating
// point, our transform through LittleCMS's 16-bit table, so the high bytes may part by a level or
// two; most agree exactly. The same 16-bit transform made directly agrees exactly.
TEST(BuiltInCMYKProfile, ProfilePathEqualsTransicc)
{
    if (::access("/usr/bin/transicc", X_OK) != 0)
        GTEST_SKIP() << "transicc is not installed";
    char dir[] = "/tmp/qs_cmyk_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string profile = std::string(dir) + "/cmyk.icc", input = std::string(dir) + "/in.txt";
    const auto bytes = BuiltInProfileBytes();
    std::ofstream(profile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::vector<uint32_t> samples;
    for (int i = 0; i < 60; ++i)
        samples.push_back(MakeCMYK(uint8_t(i * 37), uint8_t(i * 91 + 5), uint8_t(255 - i * 13), uint8_t(i * 53 + 100)));
    samples.push_back(MakeCMYK(255, 255, 255, 255));
    samples.push_back(MakeCMYK(0, 0, 0, 0));
    {
        std::ofstream in(input);
        in.precision(10);
        for (uint32_t s : samples)
            for (int k = 0; k < 4; ++k)
                in << (255 - (s >> (8 * k) & 0xFF)) * 100.0 / 255 + 1e-6 << (k == 3 ? "\n" : " ");
    }
    const std::string cmd = "/usr/bin/transicc -ew -n -t0 -c1 -i'" + profile + "' -o*sRGB < '" + input + "' 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    size_t exact = 0;
    for (uint32_t s : samples) {
        unsigned r, g, b;
        ASSERT_EQ(std::fscanf(pipe, "%u %u %u", &r, &g, &b), 3);
        TQXRGB rgb;
        CMYKToRGB(s, rgb);
        EXPECT_NEAR(rgb.r, int(r >> 8), 2) << std::hex << s;
        EXPECT_NEAR(rgb.g, int(g >> 8), 2) << std::hex << s;
        EXPECT_NEAR(rgb.b, int(b >> 8), 2) << std::hex << s;
        exact += (rgb.r == r >> 8) + (rgb.g == g >> 8) + (rgb.b == b >> 8);
    }
    ::pclose(pipe);
    EXPECT_GE(exact, samples.size() * 3 * 3 / 4);

    cmsHPROFILE hc = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())), hs = cmsCreate_sRGBProfile();
    cmsHTRANSFORM xf = cmsCreateTransform(hc, TYPE_CMYK_16, hs, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    for (uint32_t s : samples) {
        cmsUInt16Number ink[4], rgb16[3];
        for (int k = 0; k < 4; ++k)
            ink[k] = cmsUInt16Number((255 - (s >> (8 * k) & 0xFF)) * 257);
        cmsDoTransform(xf, ink, rgb16, 1);
        TQXRGB rgb;
        CMYKToRGB(s, rgb);
        EXPECT_TRUE(SameRGB(rgb, MakeRGB(uint8_t(rgb16[0] >> 8), uint8_t(rgb16[1] >> 8), uint8_t(rgb16[2] >> 8))))
            << std::hex << s;
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(hc);
    cmsCloseProfile(hs);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// The round trip: within 3 levels on average; at worst 48 at the edge of sRGB's gamut, where the
// Lab-to-ink table interpolates across the clipping of its model.
TEST(BuiltInCMYKProfile, RunsEqualSinglePixelsAndRoundTripsClose)
{
    std::vector<uint8_t> bgr;
    for (int b = 0; b < 256; b += 15)
        for (int g = 0; g < 256; g += 15)
            for (int r = 0; r < 256; r += 15)
                bgr.insert(bgr.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
    const int32_t n = int32_t(bgr.size() / 3);
    std::vector<uint8_t> cmyk(size_t(n) * 4), back(size_t(n) * 3);
    ConvertColorFormat(bgr.data(), 1, cmyk.data(), nullptr, n, 2);
    ConvertColorFormat(cmyk.data(), 2, back.data(), nullptr, n, 1);
    int worst = 0;
    double total = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t one;
        std::memcpy(&one, &cmyk[size_t(i) * 4], 4);
        EXPECT_EQ(RGBToCMYK(bgr[3 * i] | bgr[3 * i + 1] << 8 | bgr[3 * i + 2] << 16), one) << i;
        TQXRGB rgb;
        CMYKToRGB(one, rgb);
        EXPECT_TRUE(SameRGB(rgb, TQXRGB{back[3 * i], back[3 * i + 1], back[3 * i + 2]})) << i;
        for (int k = 0; k < 3; ++k) {
            const int e = std::abs(int(back[3 * i + k]) - int(bgr[3 * i + k]));
            worst = std::max(worst, e);
            total += e;
        }
    }
    EXPECT_LE(total / (3.0 * n), 3.0);
    EXPECT_LE(worst, 48);
}

TEST(BuiltInCMYKProfile, ThreadsConvertingAtOnceAgree)
{
    std::vector<uint8_t> cmyk(4 * 20000);
    for (size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = uint8_t(i * 7 + i / 5);
    std::vector<uint8_t> single(3 * 20000);
    ConvertColorFormat(cmyk.data(), 2, single.data(), nullptr, 20000, 1);
    std::vector<std::vector<uint8_t>> results(4, std::vector<uint8_t>(3 * 20000));
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&cmyk, &r] {
            for (int i = 0; i < 20000; i += 100)
                ConvertColorFormat(&cmyk[size_t(i) * 4], 2, &r[size_t(i) * 3], nullptr, 100, 1);
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, single);
}

// The first start in a fresh process, without colour management: false now and later, and the
// formulas serve. Run in a child so the process-wide start stays untouched here.
TEST(BuiltInCMYKProfileDeathTest, WithoutColourManagementTheFormulasServe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            plat::SetMscmsAvailable(false);
            TQXRGB rgb;
            CMYKToRGB(MakeCMYK(255, 128, 0, 128), rgb);
            const bool ok = !EnsureCMYKProfile() && !EnsureCMYKProfile() && SameRGB(rgb, MakeRGB(128, 64, 0)) &&
                            BuiltInCMYKProfile() && !BuiltInCMYKProfile()->IsValid() &&
                            RGBToCMYK(0) == MakeCMYK(0, 0, 0, 1);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
