// WBMP: header bytes and reductions as tables, full sides past 255, the netpbm tools and
// ImageMagick as peers in both directions, and bad headers.
#include "imaging/codecs/wbmp_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace imaging;

const std::string kData = std::string(QS_TEST_DATA_DIR) + "/pnm/";

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    bool Aborted = false;
};

std::unique_ptr<TRead> Read(const std::string& bytes, bool preview = false)
{
    auto r = std::make_unique<TRead>();
    plat::TStringStream in(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadWBMPStream(in, r->Bitmap, r->Params, preview, progress);
    r->Aborted = aborting;
    return r;
}

std::string Write(TQXBitmap& bitmap, bool* aborted = nullptr)
{
    TQXIOParams params;
    plat::TStringStream out("");
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteWBMPStream(out, bitmap, params, progress);
    if (aborted) *aborted = aborting;
    return out.DataString();
}

// Black and white stripes and a diagonal.
std::unique_ptr<TQXBitmap> Pattern(int32_t w, int32_t h, TQXPixelFormat format = qx1g)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t v = ((x / 3 + y) % 2 == 0 || x == y) ? 255 : 0;
            b->SetPixel24(x, y, TQXRGB{v, v, v});
        }
    b->SetPixelFormat(format);
    return b;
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

std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += {digits[c >> 4], digits[c & 15]};
    }
    return out;
}

TEST(WBMPWriter, HeadersAndReductions)
{
    struct TCase {
        int32_t w, h;
        const char* header;  // type, fixed header, width, height
        int32_t outW, outH;
    } cases[] = {
        {100, 50, "00 00 64 32", 100, 50},
        {200, 10, "00 00 81 48 0A", 200, 10},
        {255, 1, "00 00 81 7F 01", 255, 1},
        {1000, 500, "00 00 81 7F 7F", 255, 127},
        {300, 300, "00 00 81 7F 81 7F", 255, 255},
        {100, 400, "00 00 3F 81 7F", 63, 255},
        {1000, 2, "00 00 81 7F 01", 255, 1},  // trunc(2 x 255 / 1000) is 0: kept at 1
        {3, 900, "00 00 01 81 7F", 1, 255},
    };
    for (const TCase& c : cases) {
        auto source = Pattern(c.w, c.h);
        bool aborted = true;
        const std::string bytes = Write(*source, &aborted);
        ASSERT_FALSE(aborted) << c.w << "x" << c.h;
        const size_t headerLen = (std::string(c.header).size() + 1) / 3;
        EXPECT_EQ(Hex(bytes.substr(0, headerLen)), c.header) << c.w << "x" << c.h;
        EXPECT_EQ(bytes.size(), headerLen + size_t(c.outH) * size_t((c.outW + 7) / 8)) << c.w << "x" << c.h;
        auto back = Read(bytes);
        ASSERT_FALSE(back->Aborted);
        EXPECT_EQ(back->Bitmap.GetWidth(), c.outW);
        EXPECT_EQ(back->Bitmap.GetHeight(), c.outH);
        if (c.outW == c.w && c.outH == c.h) {
            EXPECT_EQ(RGBBytes(back->Bitmap), RGBBytes(*source));
        }
        EXPECT_EQ(source->GetWidth(), c.w) << "the source is never changed";
    }
}

TEST(WBMPWriter, OtherFormatsGoThroughACopy)
{
    for (TQXPixelFormat format : {qx24RGB, qx8g, qx8p}) {
        auto source = Pattern(20, 6, format);
        const std::string expected = RGBBytes(*source);
        auto back = Read(Write(*source));
        ASSERT_FALSE(back->Aborted);
        EXPECT_EQ(RGBBytes(back->Bitmap), expected) << int(format);
        EXPECT_EQ(source->GetPixelFormat(), format);
    }
    // A colour image too large is converted and reduced; the source keeps its size and format.
    auto wide = Pattern(600, 30, qx24RGB);
    auto reduced = Read(Write(*wide));
    ASSERT_FALSE(reduced->Aborted);
    EXPECT_EQ(reduced->Bitmap.GetWidth(), 255);
    EXPECT_EQ(reduced->Bitmap.GetHeight(), 12);
    EXPECT_EQ(wide->GetWidth(), 600);
    EXPECT_EQ(wide->GetPixelFormat(), qx24RGB);

    TQXBitmap empty;
    bool aborted = false;
    EXPECT_TRUE(Write(empty, &aborted).empty());
    EXPECT_TRUE(aborted);
}

TEST(WBMPReader, HeadersAndFullSides)
{
    SetCodecPixelLimit(1 << 20);
    struct TCase {
        const char* name;
        std::string bytes;
        bool ok;
        int32_t w, h;
    } cases[] = {
        {"300 wide", std::string("\0\0\x82\x2C\x01", 5) + std::string(38, '\xFF'), true, 300, 1},
        {"256 wide, low byte 0", std::string("\0\0\x82\x00\x01", 5) + std::string(32, '\xFF'), true, 256, 1},
        {"type 1", std::string("\x01\0\x08\x01", 4) + "\xFF", false, 0, 0},
        {"fixed header 1", std::string("\0\x01\x08\x01", 4), false, 0, 0},
        {"width 0", std::string("\0\0\0\x01", 4), false, 0, 0},
        {"height 0", std::string("\0\0\x01\0", 4), false, 0, 0},
        {"over the pixel limit", std::string("\0\0\x84\x80\x00\x84\x80\x00", 8), false, 0, 0},
        {"1000 x 1000 with 100 bytes", std::string("\0\0\x87\x68\x87\x68", 6) + std::string(100, '\xFF'), false, 0, 0},
        {"empty", std::string(), false, 0, 0},
    };
    for (const TCase& c : cases) {
        auto r = Read(c.bytes);
        EXPECT_EQ(r->Aborted, !c.ok) << c.name;
        EXPECT_EQ(r->Bitmap.GetWidth(), c.w) << c.name;
        EXPECT_EQ(r->Bitmap.GetHeight(), c.h) << c.name;
    }
    SetCodecPixelLimit(-1);

    // Preview fills the parameters only; missing rows stay black.
    auto p = Read(std::string("\0\0\x0A\x03", 4), true);
    EXPECT_FALSE(p->Aborted);
    EXPECT_TRUE(p->Bitmap.IsEmpty());
    EXPECT_EQ(p->Params.Width, 10);
    EXPECT_EQ(p->Params.StoredHeight, 3);
    EXPECT_EQ(p->Params.BitsPerSample, 1);
    auto s = Read(std::string("\0\0\x0A\x03\xFF\xC0", 6));
    EXPECT_FALSE(s->Aborted);
    EXPECT_EQ(s->Bitmap.GetPixelRGB(9, 0).r, 255);
    EXPECT_EQ(s->Bitmap.GetPixelRGB(0, 2).r, 0);
}

TEST(WBMPPeers, NetpbmAndImageMagickAgree)
{
    if (!peertest::HaveTool("/usr/bin/convert") || !peertest::HaveTool("/usr/bin/wbmptopbm")) GTEST_SKIP();
    // Files pbmtowbmp made read as ImageMagick reads them.
    for (const char* file : {"gray.wbmp", "wide.wbmp"}) {
        const std::string path = kData + file;
        auto r = Read(peertest::FileBytes(path));
        ASSERT_FALSE(r->Aborted) << file;
        EXPECT_EQ(RGBBytes(r->Bitmap), peertest::ImageMagickSamples("wbmp:" + path)) << file;
    }
    EXPECT_EQ(Read(peertest::FileBytes(kData + "wide.wbmp"))->Bitmap.GetWidth(), 300);
    // Ours decode in wbmptopbm and ImageMagick as the picture we wrote.
    auto source = Pattern(37, 9);
    const std::string path = imagingtest::TempPNMPath("ours.wbmp");
    peertest::WriteFile(path, Write(*source));
    EXPECT_EQ(peertest::ImageMagickSamples("wbmp:" + path), RGBBytes(*source));
    const std::string pbm = peertest::Run("/usr/bin/wbmptopbm '" + path + "' | /usr/bin/convert pbm:- -depth 8 rgb:-");
    EXPECT_EQ(pbm, RGBBytes(*source));
    std::filesystem::remove(path);
}

}  // namespace
