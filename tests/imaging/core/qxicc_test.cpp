// ICC profile holder: information texts, binding, transform caching, every pixel layout in and
// out, and whole-bitmap conversion checked against ImageMagick's -profile.
#include "imaging/core/icc_fixtures.h"

#include "imaging/core/qxicc.h"
#include "platform/icm.h"
#include "platform/modules.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace imaging;

namespace {

// A profile body: 128 header bytes, the tag count, the entries, then the tag data in order.
struct Tag {
    const char* Sig;
    std::string Data;
    int64_t Offset = -1;  // from the data's place when negative
};

std::vector<uint8_t> MakeProfile(const std::vector<Tag>& tags, uint32_t count, size_t trailing = 0)
{
    std::vector<uint8_t> p(128, 0);
    auto put32 = [&p](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            p.push_back(uint8_t(v >> s));
    };
    put32(count);
    size_t at = 132 + 12 * tags.size();
    for (const Tag& t : tags) {
        p.insert(p.end(), t.Sig, t.Sig + 4);
        put32(uint32_t(t.Offset >= 0 ? t.Offset : int64_t(at)));
        put32(uint32_t(t.Data.size()));
        at += t.Data.size();
    }
    for (const Tag& t : tags)
        p.insert(p.end(), t.Data.begin(), t.Data.end());
    p.insert(p.end(), trailing, 'Z');
    return p;
}

std::string Text(const char* type, const std::string& text, bool terminated = true)
{
    return std::string(type) + std::string(type[0] == 'd' ? 8 : 4, '\0') + text + (terminated ? std::string(1, '\0') : "");
}

TEST(QXICC, InformationTextsStayInsideTheirTagsAndTheProfile)
{
    const std::string desc = Text("desc", "Monitor");
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Notice;
        const char* Description;
    } cases[] = {
        {"header only", std::vector<uint8_t>(128, 0), "", ""},
        {"both texts", MakeProfile({{"cprt", Text("text", "(c) Us")}, {"desc", desc}}, 2), "(c) Us", "Monitor"},
        {"later tag overwrites", MakeProfile({{"cprt", Text("text", "one")}, {"cprt", Text("text", "two")}}, 2), "two", ""},
        {"cprt of 1000 bytes ignored", MakeProfile({{"cprt", Text("text", std::string(991, 'x'))}, {"desc", desc}}, 2), "",
         "Monitor"},
        {"unterminated text ends with its tag",
         MakeProfile({{"cprt", Text("text", "abc", false)}}, 1, 40), "abc", ""},
        {"tag past the profile stops the walk",
         MakeProfile({{"cprt", "", 5000}, {"desc", desc}}, 2), "", ""},
        {"tag running out of the profile stops the walk",
         [&desc] {
             auto p = MakeProfile({{"desc", desc}}, 1);
             p[132 + 11] = uint8_t(p[132 + 11] + 4);  // size four bytes beyond the end
             return p;
         }(),
         "", ""},
        {"count above 1000", MakeProfile({{"desc", desc}}, 1001), "", ""},
        {"count beyond the entries", MakeProfile({{"desc", desc}}, 900), "", "Monitor"},
        {"truncated entry table",
         [&desc] {
             auto p = MakeProfile({{"desc", desc}}, 1);
             p.resize(140);
             return p;
         }(),
         "", ""},
    };
    for (const Case& c : cases) {
        TQXICC icc;
        icc.LoadFromBuffer(c.Bytes.data(), int32_t(c.Bytes.size()));
        EXPECT_EQ(icc.Notice(), c.Notice) << c.Name;
        EXPECT_EQ(icc.Description(), c.Description) << c.Name;
        EXPECT_FALSE(icc.IsValid()) << c.Name;
        EXPECT_EQ(icc.RawLength(), int32_t(c.Bytes.size())) << c.Name;
    }
}

TEST(QXICC, LoadsRealProfilesAndWritesTheirBytesBack)
{
    const auto bytes = iccfix::CMYK(3, 3);
    TQXICC icc;
    icc.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(icc.IsValid());
    EXPECT_EQ(icc.Description(), "Test ink model");

    plat::TMemoryStream withLength, bare;
    icc.SaveToStream(withLength, false);
    icc.SaveToStream(bare, true);
    ASSERT_EQ(withLength.Size(), int64_t(bytes.size()) + 4);
    const auto* w = static_cast<const uint8_t*>(withLength.Memory());
    EXPECT_EQ(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24, int(bytes.size()));
    EXPECT_EQ(std::memcmp(w + 4, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(std::memcmp(bare.Memory(), bytes.data(), bytes.size()), 0);

    TQXICC copy, srgb, srgbCopy;
    copy.Assign(&icc);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.RawLength(), icc.RawLength());
    srgb.LoadSRGBProfile();
    EXPECT_TRUE(srgb.IsValid());
    EXPECT_EQ(srgb.RawLength(), 0);
    srgbCopy.Assign(&srgb);
    EXPECT_TRUE(srgbCopy.IsValid());
    copy.Assign(nullptr);
    EXPECT_FALSE(copy.IsValid());
}

TEST(QXICC, WithoutTheLibraryNothingOpensAndNothingTransforms)
{
    UnbindColorManagement();
    plat::SetMscmsAvailable(false);
    const auto bytes = iccfix::SRGB();
    TQXICC a, b;
    a.LoadFromBuffer(bytes.data(), int32_t(bytes.size()));
    b.LoadSRGBProfile();
    EXPECT_FALSE(BindColorManagement());
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(a.RawLength(), int32_t(bytes.size()));
    uint8_t in[3] = {1, 2, 3}, out[3] = {9, 9, 9};
    EXPECT_FALSE(a.TransformPixels(&b, 1, 1, out, in, 0, 0, 1));
    EXPECT_EQ(out[0], 9);
    plat::SetMscmsAvailable(true);
    UnbindColorManagement();

    // A library that lacks one of the five functions does not bind either.
    plat::HideMscmsEntry("DeleteColorTransform");
    EXPECT_FALSE(BindColorManagement());
    plat::HideMscmsEntry(nullptr);
    UnbindColorManagement();
    EXPECT_TRUE(BindColorManagement());
}

TEST(QXICC, KeepsOneTransformWhileTheKeyStaysTheSame)
{
    TQXICC source, dest, other;
    source.LoadSRGBProfile();
    dest.LoadSRGBProfile();
    const auto wide = iccfix::WideRGB();
    other.LoadFromBuffer(wide.data(), int32_t(wide.size()));
    uint8_t in[3] = {10, 20, 30}, out[3];
    const int start = plat::IcmTransformsCreated();
    EXPECT_TRUE(source.TransformPixels(&dest, 1, 1, out, in, 0, 0, 1));
    EXPECT_TRUE(source.TransformPixels(&dest, 1, 1, out, in, 0, 0, 1));
    EXPECT_EQ(plat::IcmTransformsCreated(), start + 1);
    EXPECT_TRUE(source.TransformPixels(&dest, 1, 1, out, in, 0, 1, 1));  // intent alone
    EXPECT_EQ(plat::IcmTransformsCreated(), start + 2);
    EXPECT_TRUE(source.TransformPixels(&dest, 1, 1, out, in, 7, 1, 1));  // flags alone
    EXPECT_EQ(plat::IcmTransformsCreated(), start + 3);
    // Another destination gets its own transform: the old one would map to the wrong space.
    uint8_t toWide[3];
    EXPECT_TRUE(source.TransformPixels(&other, 1, 1, toWide, in, 7, 1, 1));
    EXPECT_EQ(plat::IcmTransformsCreated(), start + 4);
    EXPECT_NE(std::memcmp(toWide, out, 3), 0);

    EXPECT_TRUE(source.HasTransform());
    EXPECT_FALSE(source.Applied());
    source.FreeTransform();
    EXPECT_FALSE(source.HasTransform());
    EXPECT_TRUE(source.Applied());
    source.Clear();
    EXPECT_FALSE(source.Applied());
    EXPECT_FALSE(source.TransformPixels(&dest, 1, 1, out, in, 0, 0, 1));
}

// sRGB to sRGB is the identity, so every layout pair shows its byte order and encoding.
TEST(QXICC, EveryLayoutReadsAndWritesItsOwnOrder)
{
    TQXICC a, b;
    a.LoadSRGBProfile();
    b.LoadSRGBProfile();
    const uint8_t bgr[6] = {10, 128, 250, 0, 70, 255};
    const uint8_t bgrCopy[6] = {10, 128, 250, 0, 70, 255};
    uint8_t out[12];
    ASSERT_TRUE(a.TransformPixels(&b, 1, 2, out, bgr, 0, 0, 0));
    EXPECT_EQ(std::memcmp(bgr, bgrCopy, 6), 0) << "the caller's run is not swapped";
    const uint8_t rgb[6] = {250, 128, 10, 255, 70, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out[i], rgb[i], 1) << i;
    ASSERT_TRUE(a.TransformPixels(&b, 0, 2, out, rgb, 0, 0, 1));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out[i], bgr[i], 1) << i;
    ASSERT_TRUE(a.TransformPixels(&b, 8, 2, out, rgb, 0, 0, 8));
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out[i], rgb[i], 1) << i;

    const uint16_t words[3] = {0x1234, 0x8000, 0xFEDC};
    uint16_t w[3];
    ASSERT_TRUE(a.TransformPixels(&b, 6, 1, w, words, 0, 0, 6));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(w[i], words[i], 64) << i;
    const uint16_t swapped[3] = {0x3412, 0x0080, 0xDCFE};
    ASSERT_TRUE(a.TransformPixels(&b, 7, 1, w, swapped, 0, 0, 6));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(w[i], words[i], 64) << i;
    ASSERT_TRUE(a.TransformPixels(&b, 6, 1, w, words, 0, 0, 7));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(uint16_t(w[i] << 8 | w[i] >> 8), words[i], 64) << i;
    ASSERT_TRUE(a.TransformPixels(&b, 6, 1, out, words, 0, 0, 1));
    EXPECT_NEAR(out[2], 0x12, 1);
    EXPECT_NEAR(out[0], 0xFE, 1);

    // Colour types that do not fit the profiles translate nothing and say so.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_FALSE(a.TransformPixels(&b, 2, 1, out, bgr, 0, 0, 1));
    EXPECT_FALSE(a.TransformPixels(&b, 1, 1, out, bgr, 0, 0, 5));
    EXPECT_EQ(out[0], 0xAA);
}

// Lab a and b are signed bytes; grey has one byte. Checked against LittleCMS in floating point
// (within 3: the 16-bit table, and the high byte that truncates).
TEST(QXICC, LabAndGreyLayoutsMatchLittleCMS)
{
    const auto labBytes = iccfix::Lab(), srgbBytes = iccfix::SRGB(), grayBytes = iccfix::Gray();
    TQXICC lab, srgb, gray;
    lab.LoadFromBuffer(labBytes.data(), int32_t(labBytes.size()));
    srgb.LoadFromBuffer(srgbBytes.data(), int32_t(srgbBytes.size()));
    gray.LoadFromBuffer(grayBytes.data(), int32_t(grayBytes.size()));
    ASSERT_TRUE(lab.IsValid() && srgb.IsValid() && gray.IsValid());

    cmsHPROFILE hs = cmsCreate_sRGBProfile(), hl = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toRGB = cmsCreateTransform(hl, TYPE_Lab_DBL, hs, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM toLab = cmsCreateTransform(hs, TYPE_RGB_DBL, hl, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    const int8_t samples[][3] = {{50, -40, 30}, {80, 20, -60}, {30, 0, 0}, {95, -5, 90}};
    for (const auto& s : samples) {
        const uint8_t pixel[3] = {uint8_t(s[0] * 255 / 100), uint8_t(s[1]), uint8_t(s[2])};
        uint8_t bgr[3];
        ASSERT_TRUE(lab.TransformPixels(&srgb, 4, 1, bgr, pixel, 0, 0, 1));
        const cmsCIELab in{pixel[0] * 100.0 / 255, double(s[1]), double(s[2])};
        double rgb[3];
        cmsDoTransform(toRGB, &in, rgb, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(bgr[2 - k], std::clamp(rgb[k], 0.0, 1.0) * 255, 3) << int(s[0]) << "," << k;

        // And back: the a and b bytes come out signed.
        uint8_t back[3];
        ASSERT_TRUE(srgb.TransformPixels(&lab, 1, 1, back, bgr, 0, 0, 4));
        const double rgbIn[3] = {bgr[2] / 255.0, bgr[1] / 255.0, bgr[0] / 255.0};
        cmsCIELab expect;
        cmsDoTransform(toLab, rgbIn, &expect, 1);
        EXPECT_NEAR(back[0], expect.L * 255 / 100, 2) << int(s[0]);
        EXPECT_NEAR(int8_t(back[1]), expect.a, 2) << int(s[0]);
        EXPECT_NEAR(int8_t(back[2]), expect.b, 2) << int(s[0]);
    }
    cmsDeleteTransform(toRGB);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(hs);
    cmsCloseProfile(hl);

    // Grey 2.2 to sRGB and back: neutral, and the round trip keeps the level.
    for (int level : {0, 40, 128, 200, 255}) {
        const uint8_t g = uint8_t(level);
        uint8_t bgr[3], again;
        ASSERT_TRUE(gray.TransformPixels(&srgb, 5, 1, bgr, &g, 0, 0, 1));
        EXPECT_NEAR(bgr[0], bgr[1], 1);
        EXPECT_NEAR(bgr[2], bgr[1], 1);
        ASSERT_TRUE(srgb.TransformPixels(&gray, 1, 1, &again, bgr, 0, 0, 5));
        EXPECT_NEAR(again, level, 2);
    }
}

TEST(QXICC, ConvertBitmapRefusesFormatsWithoutALayoutAndKeepsAlpha)
{
    TQXICC a, b;
    a.LoadSRGBProfile();
    b.LoadSRGBProfile();
    TQXBitmap mono(4, 2, qx1g), rgb(3, 2, qx24RGB);
    EXPECT_FALSE(a.ConvertBitmap(mono, qx24RGB, &b));
    EXPECT_FALSE(a.ConvertBitmap(rgb, qx8p, &b));
    EXPECT_EQ(mono.GetPixelFormat(), qx1g);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            rgb.SetPixel24(x, y, TQXRGB{uint8_t(40 * x), uint8_t(90 + y), uint8_t(200 - x)});
    rgb.SetAlpha(1, 1, 77);
    ASSERT_TRUE(a.ConvertBitmap(rgb, qx24RGB, &b));
    EXPECT_TRUE(a.Applied());
    EXPECT_FALSE(a.HasTransform());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const TQXRGB p = rgb.GetPixel24(x, y);
            EXPECT_NEAR(p.b, 40 * x, 1);
            EXPECT_NEAR(p.g, 90 + y, 1);
            EXPECT_NEAR(p.r, 200 - x, 1);
        }
    EXPECT_EQ(rgb.GetAlpha(1, 1), 77);
    // No destination: the bitmap stays as it was.
    EXPECT_FALSE(a.ConvertBitmap(rgb, qx8g, nullptr));
    EXPECT_EQ(rgb.GetPixelFormat(), qx24RGB);
}

// ---- ConvertBitmap against ImageMagick's -profile ----

class QXICCMagick : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "ImageMagick is not installed";
        char pattern[] = "/tmp/qs_icc_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = std::string(pattern) + "/";
    }
    void TearDown() override
    {
        if (!FDir.empty())
            std::system(("rm -rf '" + FDir + "'").c_str());
    }
    void Write(const std::string& name, const void* data, size_t size)
    {
        std::ofstream f(FDir + name, std::ios::binary);
        f.write(static_cast<const char*>(data), std::streamsize(size));
    }
    std::vector<uint8_t> Read(const std::string& name)
    {
        std::ifstream f(FDir + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    std::string FDir;
};

constexpr int W = 17, H = 9;

// Pixels that sweep every channel: bytes from the position.
uint8_t Sample(int x, int y, int k) { return uint8_t((x * 15 + y * 29 + k * 83 + x * y * k) % 256); }

// Source bitmap in `format` and the same pixels in the file ImageMagick reads (header + bytes).
void MakeSource(TQXPixelFormat format, TQXBitmap& bmp, std::string& header, std::vector<uint8_t>& file)
{
    bmp.Allocate(W, H, format);
    const int channels = format == qx8g ? 1 : format == qxCMYK ? 4 : 3;
    const bool wide = format == qxRGB48;
    header = format == qxCMYK ? "" : (channels == 1 ? "P5\n" : "P6\n") + std::to_string(W) + " " + std::to_string(H) +
                                         (wide ? "\n65535\n" : "\n255\n");
    for (int y = 0; y < H; ++y) {
        uint8_t* row = bmp.GetScanline(y);
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < channels; ++k) {
                const uint8_t v = Sample(x, y, k);
                if (wide) {
                    const uint16_t word = uint16_t(v * 257 + x);
                    std::memcpy(row + 6 * x + 2 * k, &word, 2);
                    file.push_back(uint8_t(word >> 8));
                    file.push_back(uint8_t(word));
                } else if (format == qx24RGB) {
                    row[3 * x + 2 - k] = v;
                    file.push_back(v);
                } else if (format == qxCMYK) {
                    row[4 * x + k] = uint8_t(255 - v);  // stored as 255 minus the ink
                    file.push_back(v);
                } else {
                    row[x] = v;
                    file.push_back(v);
                }
            }
    }
}

// Lab output is checked against LittleCMS above: ImageMagick 6 does not write Lab pixels it got
// through -profile as plain channel values. Every pair keeps its colours inside the destination's
// gamut: at the clipping edge LittleCMS's 16-bit tables and ImageMagick's floating-point path
// part by more than rounding.
TEST_F(QXICCMagick, ConvertBitmapAgreesWithImageMagickForEachFormat)
{
    const auto srgb = iccfix::SRGB(), wide = iccfix::WideRGB(), gray = iccfix::Gray(), cmyk = iccfix::CMYK();
    struct Case {
        TQXPixelFormat From;
        const std::vector<uint8_t>* FromProfile;
        TQXPixelFormat To;
        const std::vector<uint8_t>* ToProfile;
        const char* Output;  // ImageMagick's raw output
    } cases[] = {
        {qx24RGB, &srgb, qxCMYK, &cmyk, "-depth 8 cmyk:"},
        {qxCMYK, &cmyk, qx24RGB, &srgb, "-depth 8 rgb:"},
        {qx24RGB, &srgb, qx8g, &gray, "-depth 8 gray:"},
        {qx8g, &gray, qx24RGB, &wide, "-depth 8 rgb:"},
        {qx24RGB, &srgb, qxRGB48, &wide, "-depth 16 -endian LSB rgb:"},
        {qxRGB48, &srgb, qx24RGB, &wide, "-depth 8 rgb:"},
        {qxRGB48, &srgb, qxRGB48, &wide, "-depth 16 -endian LSB rgb:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.From) + " to " + std::to_string(c.To));
        TQXBitmap bmp;
        std::string header;
        std::vector<uint8_t> file;
        MakeSource(c.From, bmp, header, file);
        file.insert(file.begin(), header.begin(), header.end());
        Write("in.pnm", file.data(), file.size());
        Write("from.icc", c.FromProfile->data(), c.FromProfile->size());
        Write("to.icc", c.ToProfile->data(), c.ToProfile->size());
        const std::string input = c.From == qxCMYK ? "-size " + std::to_string(W) + "x" + std::to_string(H) +
                                                         " -depth 8 'cmyk:" + FDir + "in.pnm'"
                                                   : "'" + FDir + "in.pnm'";
        const std::string cmd = "/usr/bin/convert " + input + " -profile '" + FDir + "from.icc' -profile '" + FDir +
                                "to.icc' " + c.Output + "'" + FDir + "out.raw' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::vector<uint8_t> expected = Read("out.raw");

        TQXICC from, to;
        from.LoadFromBuffer(c.FromProfile->data(), int32_t(c.FromProfile->size()));
        to.LoadFromBuffer(c.ToProfile->data(), int32_t(c.ToProfile->size()));
        ASSERT_TRUE(from.ConvertBitmap(bmp, c.To, &to));
        ASSERT_EQ(bmp.GetPixelFormat(), c.To);
        const int channels = c.To == qx8g ? 1 : c.To == qxCMYK ? 4 : 3;
        const int bytes = c.To == qxRGB48 ? 2 : 1;
        ASSERT_EQ(expected.size(), size_t(W * H * channels * bytes));
        int worst = 0;
        std::string where;
        for (int y = 0; y < H; ++y) {
            const uint8_t* row = bmp.GetScanline(y);
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < channels; ++k) {
                    const size_t at = (size_t(y) * W + x) * channels + k;
                    int ours, theirs;
                    if (c.To == qxRGB48) {
                        uint16_t word;
                        std::memcpy(&word, row + 6 * x + 2 * k, 2);
                        ours = word >> 8;
                        theirs = (expected[2 * at] | expected[2 * at + 1] << 8) >> 8;
                    } else if (c.To == qx24RGB) {
                        ours = row[3 * x + 2 - k];
                        theirs = expected[at];
                    } else if (c.To == qxCMYK) {
                        ours = 255 - row[4 * x + k];
                        theirs = expected[at];
                    } else if (c.To == qxCIELab) {
                        ours = k == 0 ? row[3 * x] : int8_t(row[3 * x + k]) + 128;
                        theirs = expected[at];
                    } else {
                        ours = row[x];
                        theirs = expected[at];
                    }
                    if (std::abs(ours - theirs) > worst) {
                        worst = std::abs(ours - theirs);
                        where = "x " + std::to_string(x) + " y " + std::to_string(y) + " channel " +
                                std::to_string(k) + ": ours " + std::to_string(ours) + ", ImageMagick's " +
                                std::to_string(theirs);
                    }
                }
        }
        EXPECT_LE(worst, 2) << where;
    }
}

}  // namespace
