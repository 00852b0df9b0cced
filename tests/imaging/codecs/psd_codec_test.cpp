#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/packbits.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/views/qxlayer.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

struct Reader {
    std::atomic<bool> abort{false};
    TQXProgressRec progress;
    TQXIOParams params;
    Reader() { progress.Aborting = &abort; }
};

// Owns the layers a read appends.
struct OwnedLayers {
    TPSDLayerList list;
    ~OwnedLayers()
    {
        for (TQXLayer* l : list) delete l;
    }
};

// Fills a bitmap whose every sample depends on x, y and the byte index.
void Pattern(TQXBitmap& b, int32_t w, int32_t h, TQXPixelFormat f)
{
    ASSERT_TRUE(b.Allocate(w, h, f));
    const int32_t bytes = (PixelFormatBitCount[f] * w + 7) / 8;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* r = b.GetScanline(y);
        for (int32_t i = 0; i < bytes; ++i) r[i] = static_cast<uint8_t>(i * 7 + y * 13 + (i % 3) * 50);
    }
    if (f == qx8p)
        for (int i = 0; i < b.GetPaletteLen(); ++i) b.GetPalette()[i] = TQXRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
}

bool SamePixels(TQXBitmap& a, TQXBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
        return false;
    const size_t bytes = static_cast<size_t>((PixelFormatBitCount[a.GetPixelFormat()] * a.GetWidth() + 7) / 8);
    // Bits past the width of a 1-bit row are not part of the image.
    const int spare = a.GetPixelFormat() == qx1g ? (8 - a.GetWidth() % 8) % 8 : 0;
    const uint8_t last = static_cast<uint8_t>(0xFF << spare);
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const uint8_t* p = a.GetScanline(y);
        const uint8_t* q = b.GetScanline(y);
        if (std::memcmp(p, q, bytes - 1) != 0 || ((p[bytes - 1] ^ q[bytes - 1]) & last) != 0) return false;
    }
    return true;
}

TEST(PackBits, RoundTripsAndUsesRepeatsOnlyForRunsOfFour)
{
    const std::vector<std::vector<uint8_t>> rows = {
        {}, {1}, {1, 1, 1}, {1, 1, 1, 1}, std::vector<uint8_t>(300, 9), std::vector<uint8_t>(129, 5)};
    for (const auto& row : rows) {
        std::vector<uint8_t> out(row.size() + row.size() / 128 + 2), back(row.size());
        const int64_t n = PackBitsEncode(row.data(), static_cast<int32_t>(row.size()), out.data());
        EXPECT_EQ(PackBitsDecode(out.data(), n, back.data(), static_cast<int64_t>(back.size()), true),
                  static_cast<int64_t>(row.size()));
        EXPECT_EQ(back, row);
    }
    uint8_t out[8];
    const uint8_t three[3] = {7, 7, 7};
    EXPECT_EQ(PackBitsEncode(three, 3, out), 4);  // one literal record
    const uint8_t four[4] = {7, 7, 7, 7};
    ASSERT_EQ(PackBitsEncode(four, 4, out), 2);
    EXPECT_EQ(out[0], uint8_t(-3));
    // Header -128 repeats 129 times in Photoshop files and is a no-op in TIFF.
    const uint8_t rep[2] = {0x80, 4};
    std::vector<uint8_t> big(200, 0);
    EXPECT_EQ(PackBitsDecode(rep, 2, big.data(), 200, true), 129);
    EXPECT_EQ(PackBitsDecode(rep, 2, big.data(), 200, false), 0);
    // Never past the destination.
    EXPECT_EQ(PackBitsDecode(rep, 2, big.data(), 10, true), 10);
}

TEST(PSDCodec, MergedImageRoundTripsInEveryWritableFormat)
{
    for (TQXPixelFormat f : {qx1g, qx8p, qx8g, qx16g, qx24RGB, qxCMYK, qxRGB48, qxCIELab}) {
        SCOPED_TRACE(int(f));
        TQXBitmap src;
        Pattern(src, 10, 7, f);
        plat::TMemoryStream ms;
        Reader w;
        w.params.DpiX = 150;
        w.params.DpiY = 72;
        TPSDLayerList none;
        WritePSDStream(ms, w.params, w.progress, none, &src);
        ASSERT_FALSE(w.abort);
        ms.SetPosition(0);
        ASSERT_TRUE(IsPSDStream(ms));
        EXPECT_EQ(ms.Position(), 0);
        Reader r;
        r.params.NativePixelFormat = true;
        TQXBitmap back;
        ReadPSDStream(ms, &back, r.params, nullptr, false, r.progress);
        ASSERT_FALSE(r.abort);
        EXPECT_EQ(r.params.DpiX, 150);
        EXPECT_EQ(r.params.DpiY, 72);
        if (f == qx8p) {
            // Index 255 is the transparent one the writer names.
            ASSERT_TRUE(back.HasAlphaChannel());
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 10; ++x)
                    EXPECT_EQ(back.GetAlphaChannel()->GetScanline(y)[x], back.GetScanline(y)[x] == 255 ? 0 : 255);
            EXPECT_EQ(std::memcmp(back.GetPalette(), src.GetPalette(), 256 * 3), 0);
        }
        EXPECT_TRUE(SamePixels(src, back));
    }
}

TEST(PSDCodec, UnwritableFormatWritesNothing)
{
    TQXBitmap f32;
    ASSERT_TRUE(f32.Allocate(4, 4, qx32f));
    plat::TMemoryStream ms;
    Reader w;
    TPSDLayerList none;
    WritePSDStream(ms, w.params, w.progress, none, &f32);
    EXPECT_TRUE(w.abort);
    EXPECT_EQ(ms.Size(), 0);
}

TEST(PSDCodec, LayersWithMaskAlphaAndNamesRoundTrip)
{
    TQXBitmap merged;
    Pattern(merged, 20, 10, qx24RGB);
    auto a = std::make_unique<TQXLayer>(nullptr, false, nullptr);
    Pattern(*a->Bitmap, 8, 6, qx24RGB);
    a->PosX = -3;
    a->PosY = 4;
    a->Transparency = 128;
    a->Name = "abc";
    auto m = std::make_unique<TQXLayer>(nullptr, false, nullptr);
    Pattern(*m->Bitmap, 5, 5, qx8g);
    m->IsMask = true;
    m->PosX = 1;
    m->PosY = 2;
    auto b = std::make_unique<TQXLayer>(nullptr, false, nullptr);
    Pattern(*b->Bitmap, 4, 4, qx8g);  // converted to the merged image's kind
    b->Visible = false;
    b->Name = "four";
    b->DisplayWidth = 8;  // resampled before writing
    b->DisplayHeight = 2;
    TPSDLayerList layers{a.get(), m.get(), b.get()};

    plat::TMemoryStream ms;
    Reader w;
    WritePSDStream(ms, w.params, w.progress, layers, &merged);
    ASSERT_FALSE(w.abort);
    EXPECT_EQ(b->Bitmap->GetWidth(), 8);
    EXPECT_EQ(b->Bitmap->GetPixelFormat(), qx24RGB);

    ms.SetPosition(0);
    Reader r;
    OwnedLayers got;
    TQXBitmap back;
    ReadPSDStream(ms, &back, r.params, &got.list, true, r.progress);
    ASSERT_FALSE(r.abort);
    ASSERT_EQ(got.list.size(), 3u);
    TQXLayer& ra = *got.list[0];
    EXPECT_EQ(ra.PosX, -3);
    EXPECT_EQ(ra.PosY, 4);
    EXPECT_EQ(ra.Transparency, 128);
    EXPECT_EQ(ra.Name, "abc");
    EXPECT_TRUE(ra.Visible);
    EXPECT_TRUE(SamePixels(ra.Bitmap[0], a->Bitmap[0]));
    ASSERT_TRUE(ra.Bitmap->HasAlphaChannel());
    TQXLayer& rm = *got.list[1];
    EXPECT_TRUE(rm.IsMask);
    EXPECT_FALSE(rm.Visible);
    EXPECT_EQ(rm.PosX, 1);
    EXPECT_EQ(rm.PosY, 2);
    EXPECT_TRUE(SamePixels(*rm.Bitmap, *m->Bitmap));
    TQXLayer& rb = *got.list[2];
    EXPECT_FALSE(rb.Visible);
    EXPECT_EQ(rb.Name, "four");
    EXPECT_EQ(rb.Bitmap->GetWidth(), 8);
    EXPECT_EQ(rb.Bitmap->GetHeight(), 2);
    // With layers read the merged image is left alone.
    EXPECT_TRUE(back.IsEmpty());
}

// The layer record's extra data: a 3-letter name needs no pad, a 4-letter one three bytes of 1.
TEST(PSDCodec, LayerNamePadding)
{
    for (const char* name : {"abc", "abcd"}) {
        TQXBitmap merged;
        Pattern(merged, 2, 2, qx8g);
        auto l = std::make_unique<TQXLayer>(nullptr, false, nullptr);
        Pattern(*l->Bitmap, 2, 2, qx8g);
        l->Name = name;
        TPSDLayerList layers{l.get()};
        plat::TMemoryStream ms;
        Reader w;
        WritePSDStream(ms, w.params, w.progress, layers, &merged);
        const std::string bytes(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
        const size_t at = bytes.find("8BIMnorm");
        ASSERT_NE(at, std::string::npos);
        const uint32_t extra = GetBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + at + 12);
        EXPECT_EQ(extra, std::strlen(name) == 3 ? 12u : 16u);
        if (std::strlen(name) == 4) {
            EXPECT_EQ(bytes.substr(at + 16 + 13, 3), std::string("\1\1\1"));
        }
    }
}

// Builds a PSD by hand: header, colour mode data, resources, layer section, merged image data.
struct PsdBuilder {
    std::string b;
    void U8(int v) { b.push_back(static_cast<char>(v)); }
    void U16(int v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v)
    {
        U16(static_cast<int>(v >> 16));
        U16(static_cast<int>(v & 0xFFFF));
    }
    void Header(int channels, uint32_t h, uint32_t w, int depth, int mode)
    {
        b += "8BPS";
        U16(1);
        b.append(6, '\0');
        U16(channels);
        U32(h);
        U32(w);
        U16(depth);
        U16(mode);
    }
    void Resource(int id, const std::string& data)
    {
        b += "8BIM";
        U16(id);
        U16(0);
        U32(static_cast<uint32_t>(data.size()));
        b += data;
        if (b.size() & 1) U8(0);
    }
    plat::TMemoryStream Stream() const
    {
        plat::TMemoryStream ms;
        ms.Write(b.data(), static_cast<int64_t>(b.size()));
        ms.SetPosition(0);
        return ms;
    }
};

TEST(PSDCodec, HandMadeFilesReadAsTheFormatSays)
{
    // 1-bit image of width 10: every pixel of each row filled, white where the file holds 0.
    {
        PsdBuilder p;
        p.Header(1, 2, 10, 1, 0);
        p.U32(0);
        p.U32(0);
        p.U32(0);
        p.U16(0);
        for (int y = 0; y < 2; ++y) {
            p.U8(y == 0 ? 0x00 : 0xFF);
            p.U8(y == 0 ? 0x00 : 0xC0);
        }
        auto ms = p.Stream();
        Reader r;
        TQXBitmap bmp;
        ReadPSDStream(ms, &bmp, r.params, nullptr, false, r.progress);
        ASSERT_EQ(bmp.GetPixelFormat(), qx1g);
        EXPECT_EQ(bmp.GetScanline(0)[0], 0xFF);
        EXPECT_EQ(bmp.GetScanline(0)[1] & 0xC0, 0xC0);
        EXPECT_EQ(bmp.GetScanline(1)[0], 0x00);
        EXPECT_EQ(bmp.GetScanline(1)[1] & 0xC0, 0x00);
    }
    // Lab: a stored a or b byte of 128 becomes 0; a resource of size 0 ends the resource walk.
    {
        PsdBuilder p;
        p.Header(3, 1, 1, 8, 9);
        p.U32(0);
        PsdBuilder res;
        res.Resource(1047, "");  // size 0: the walk stops here
        std::string r1005(16, '\0');
        r1005[1] = 1;  // 65536 * 256 -> 256 dpi, would be read if the walk went on
        res.Resource(1005, r1005);
        p.U32(static_cast<uint32_t>(res.b.size()));
        p.b += res.b;
        p.U32(0);
        p.U16(0);
        p.U8(200);
        p.U8(128);
        p.U8(130);
        auto ms = p.Stream();
        Reader r;
        r.params.NativePixelFormat = true;
        TQXBitmap bmp;
        ReadPSDStream(ms, &bmp, r.params, nullptr, false, r.progress);
        ASSERT_EQ(bmp.GetPixelFormat(), qxCIELab);
        EXPECT_EQ(bmp.GetScanline(0)[0], 200);
        EXPECT_EQ(bmp.GetScanline(0)[1], 0);
        EXPECT_EQ(bmp.GetScanline(0)[2], 2);
        EXPECT_EQ(r.params.DpiX, 96);
    }
    // Bad headers abort; the probe refuses them too.
    for (int variant = 0; variant < 4; ++variant) {
        PsdBuilder p;
        p.Header(variant == 0 ? 0 : 3, 1, 1, variant == 1 ? 17 : 8, variant == 2 ? 10 : 3);
        if (variant == 3) p.b[5] = 2;  // version 2
        auto ms = p.Stream();
        EXPECT_FALSE(IsPSDStream(ms));
        Reader r;
        TQXBitmap bmp;
        ReadPSDStream(ms, &bmp, r.params, nullptr, false, r.progress);
        EXPECT_TRUE(r.abort);
    }
}

// One layer is read even without LoadLayers, and the merged image with it; a header-only read
// fills the parameters only.
TEST(PSDCodec, SingleLayerAndHeaderOnlyReads)
{
    TQXBitmap merged;
    Pattern(merged, 6, 3, qx24RGB);
    auto l = std::make_unique<TQXLayer>(nullptr, false, nullptr);
    Pattern(*l->Bitmap, 3, 3, qx24RGB);
    TPSDLayerList layers{l.get()};
    plat::TMemoryStream ms;
    Reader w;
    w.params.XMPInfo = "<x:xmpmeta/>";
    WritePSDStream(ms, w.params, w.progress, layers, &merged);

    ms.SetPosition(0);
    Reader r;
    OwnedLayers got;
    TQXBitmap back;
    ReadPSDStream(ms, &back, r.params, &got.list, false, r.progress);
    EXPECT_EQ(got.list.size(), 1u);
    EXPECT_TRUE(SamePixels(back, merged));
    EXPECT_EQ(r.params.XMPInfo, "<x:xmpmeta/>");

    ms.SetPosition(0);
    Reader h;
    ReadPSDStream(ms, nullptr, h.params, nullptr, false, h.progress);
    EXPECT_FALSE(h.abort);
    EXPECT_EQ(h.params.Width, 6);
    EXPECT_EQ(h.params.Height, 3);
    EXPECT_EQ(h.params.SamplesPerPixel, 3);
    EXPECT_EQ(h.params.XMPInfo, "<x:xmpmeta/>");
}

// Lying counts and lengths: nothing is read past the data, nothing huge allocated.
TEST(PSDCodec, TruncatedAndLyingFilesStayInBounds)
{
    TQXBitmap merged;
    Pattern(merged, 16, 16, qx24RGB);
    auto l = std::make_unique<TQXLayer>(nullptr, false, nullptr);
    Pattern(*l->Bitmap, 9, 9, qx24RGB);
    TPSDLayerList layers{l.get()};
    plat::TMemoryStream ms;
    Reader w;
    WritePSDStream(ms, w.params, w.progress, layers, &merged);
    const std::string whole(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        for (int flip = 0; flip < 2; ++flip) {
            std::string bytes = whole.substr(0, cut);
            if (flip && cut > 40) bytes[cut - 5] = '\xFF';
            plat::TMemoryStream s;
            s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
            s.SetPosition(0);
            Reader r;
            OwnedLayers got;
            TQXBitmap back;
            ReadPSDStream(s, &back, r.params, &got.list, true, r.progress);
        }
    }
}

// ImageMagick reads what we write, and we read what it writes.
TEST(PSDCodec, PeersAgree)
{
    if (!peertest::HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string dir = ::testing::TempDir();
    const std::string theirs = dir + "/psd_peer_rose.psd";
    int rc = 0;
    peertest::Run("/usr/bin/convert rose: '" + theirs + "' 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const std::string bytes = peertest::FileBytes(theirs);
    plat::TMemoryStream ms;
    ms.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    ms.SetPosition(0);
    Reader r;
    TQXBitmap bmp;
    ReadPSDStream(ms, &bmp, r.params, nullptr, false, r.progress);
    ASSERT_FALSE(r.abort);
    ASSERT_EQ(bmp.GetWidth(), 70);
    ASSERT_EQ(bmp.GetHeight(), 46);
    // ImageMagick stores the picture as a layer too: frame 0 is the merged image.
    const std::string rgb = peertest::ImageMagickSamples(theirs + "[0]");
    ASSERT_EQ(rgb.size(), 70u * 46u * 3u);
    bool same = true;
    for (int32_t y = 0; y < 46 && same; ++y)
        for (int32_t x = 0; x < 70 && same; ++x)
            for (int c = 0; c < 3; ++c)
                same &= static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * 70 + x) * 3 + c]) ==
                        bmp.GetScanline(y)[x * 3 + 2 - c];
    EXPECT_TRUE(same);

    // Ours, back through ImageMagick.
    plat::TMemoryStream out;
    Reader w;
    TPSDLayerList none;
    WritePSDStream(out, w.params, w.progress, none, &bmp);
    const std::string ours = dir + "/psd_peer_ours.psd";
    peertest::WriteFile(ours, std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())));
    EXPECT_EQ(peertest::ImageMagickSamples(ours + "[0]"), rgb);
}

}  // namespace

namespace {

using namespace imaging;

// The writer's JPEG thumbnail resource; a read asking for the thumbnail gets it as the picture,
// skips the merged image and reads no layers of a file with several.
TEST(PSDCodec, ThumbnailResourceReplacesThePicture)
{
    TQXBitmap merged;
    ASSERT_TRUE(merged.Allocate(40, 30, qx24RGB));
    TQXBitmap thumb;
    ASSERT_TRUE(thumb.Allocate(8, 6, qx24RGB));
    std::vector<std::unique_ptr<TQXLayer>> owned;
    TPSDLayerList layers;
    for (int i = 0; i < 2; ++i) {
        owned.push_back(std::make_unique<TQXLayer>(nullptr, false, nullptr));
        ASSERT_TRUE(owned.back()->Bitmap->Allocate(4, 4, qx24RGB));
        layers.push_back(owned.back().get());
    }
    plat::TMemoryStream ms;
    std::atomic<bool> abort{false};
    TQXProgressRec progress;
    progress.Aborting = &abort;
    TQXIOParams params;
    params.EXIFThumbnail = std::make_unique<TQXBitmap>();
    params.EXIFThumbnail->Assign(&thumb);
    WritePSDStream(ms, params, progress, layers, &merged);
    ASSERT_FALSE(abort);

    ms.SetPosition(0);
    TQXIOParams rp;
    rp.SetLoadEXIFThumbnail(true);
    std::atomic<bool> rabort{false};
    TQXProgressRec rprog;
    rprog.Aborting = &rabort;
    TPSDLayerList got;
    TQXBitmap back;
    ReadPSDStream(ms, &back, rp, &got, true, rprog);
    EXPECT_FALSE(rabort);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(back.GetWidth(), 8);
    EXPECT_EQ(back.GetHeight(), 6);
    ASSERT_TRUE(rp.EXIFThumbnail);
    EXPECT_EQ(rp.EXIFThumbnail->GetWidth(), 8);
    for (TQXLayer* l : got) delete l;
}

}  // namespace
