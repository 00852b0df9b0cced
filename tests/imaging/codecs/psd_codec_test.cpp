#include "imaging/codecs/codec_bytes.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/packbits.h"
#include "imaging/codecs/psd_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/views/qxlayer.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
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
        EXPECT_EQ(PackBitsDecode(out.data(), n, back.data(), static_cast<int64_t>(back.size())),
                  static_cast<int64_t>(row.size()));
        EXPECT_EQ(back, row);
    }
    uint8_t out[8];
    const uint8_t three[3] = {7, 7, 7};
    EXPECT_EQ(PackBitsEncode(three, 3, out), 4);  // one literal record
    const uint8_t four[4] = {7, 7, 7, 7};
    ASSERT_EQ(PackBitsEncode(four, 4, out), 2);
    EXPECT_EQ(out[0], uint8_t(-3));
    // Header -128 is skipped, not read as 129 copies that would shift the row.
    const uint8_t rep[4] = {0x80, 0x00, 0xFD, 4};  // -128, then a literal of one byte
    std::vector<uint8_t> big(200, 0);
    EXPECT_EQ(PackBitsDecode(rep, 4, big.data(), 200), 1);
    EXPECT_EQ(big[0], 0xFD);
    // Never past the destination.
    const uint8_t run[2] = {0x81, 4};  // 128 copies
    EXPECT_EQ(PackBitsDecode(run, 2, big.data(), 10), 10);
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
            // An opaque palette picture names no transparent index.
            EXPECT_FALSE(back.HasAlphaChannel());
            EXPECT_EQ(std::memcmp(back.GetPalette(), src.GetPalette(), 256 * 3), 0);
            // An opaque alpha channel names none either: index 255 stays opaque.
            TQXBitmap* alpha = src.GetAlphaChannel();
            plat::TMemoryStream ts;
            WritePSDStream(ts, w.params, w.progress, none, &src);
            ts.SetPosition(0);
            back.Allocate(1, 1, qx8g);
            ReadPSDStream(ts, &back, r.params, nullptr, false, r.progress);
            EXPECT_FALSE(back.HasAlphaChannel() && !back.GetAlphaChannel()->Full());
            EXPECT_TRUE(SamePixels(src, back));
            // Transparency, which one index cannot hold in levels, makes an RGB file with alpha.
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 10; ++x) alpha->GetScanline(y)[x] = uint8_t(x * 25 + y);
            alpha->SetFull(false);
            plat::TMemoryStream as;
            WritePSDStream(as, w.params, w.progress, none, &src);
            as.SetPosition(0);
            TQXBitmap rgb;
            ReadPSDStream(as, &rgb, r.params, nullptr, false, r.progress);
            EXPECT_EQ(rgb.GetPixelFormat(), qx24RGB);
            ASSERT_TRUE(rgb.HasAlphaChannel());
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 10; ++x) {
                    EXPECT_EQ(rgb.GetAlphaChannel()->GetScanline(y)[x], x * 25 + y);
                    EXPECT_EQ(rgb.GetPixelRGB(x, y), src.GetPixelRGB(x, y));
                }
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
    // The caller's layers are left as they were: the writer works on copies.
    EXPECT_EQ(b->Bitmap->GetWidth(), 4);
    EXPECT_EQ(b->Bitmap->GetPixelFormat(), qx8g);
    EXPECT_FALSE(b->Bitmap->HasAlphaChannel());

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

// A layer that cannot be scaled to its size is not written at another one under a record that
// names that size: the write is refused.
TEST(PSDCodec, LayerThatCannotBeScaledRefusesTheWrite)
{
    TQXBitmap merged;
    Pattern(merged, 20, 10, qx24RGB);
    auto a = std::make_unique<TQXLayer>(nullptr, false, nullptr);
    Pattern(*a->Bitmap, 4, 4, qx24RGB);
    a->DisplayWidth = INT32_MAX;  // no bitmap of that size can be had
    a->DisplayHeight = INT32_MAX;
    TPSDLayerList layers{a.get()};
    plat::TMemoryStream ms;
    Reader w;
    WritePSDStream(ms, w.params, w.progress, layers, &merged);
    EXPECT_TRUE(w.abort);
    EXPECT_EQ(a->Bitmap->GetWidth(), 4);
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

// A merged image the data cannot fill is not allocated (an 8.8 KB CMYK file declaring 20000 x
// 13000 once took 1.8 GB), nor one whose compression nothing here decodes (it read as black);
// with a lowered limit, the bitmap, its alpha and the qx24RGB copy count together.
TEST(PSDCodec, MergedImagesTheDataOrTheMemoryCannotHold)
{
    auto file = [](int channels, uint32_t h, uint32_t w, int depth, int mode, int compression, size_t dataBytes) {
        PsdBuilder p;
        p.Header(channels, h, w, depth, mode);
        p.U32(0);
        p.U32(0);
        p.U32(0);
        p.U16(compression);
        p.b.append(dataBytes, '\x55');
        return p;
    };
    const struct {
        const char* name;
        PsdBuilder file;
        bool read;
    } cases[] = {
        {"raw CMYK 20000 x 13000 in 8.8 KB", file(4, 13000, 20000, 8, 4, 0, 8800), false},
        {"zip-compressed grey", file(1, 4, 4, 8, 1, 2, 64), false},
        {"raw grey 4 x 4", file(1, 4, 4, 8, 1, 0, 16), true},
    };
    for (const auto& c : cases) {
        auto ms = c.file.Stream();
        Reader r;
        TQXBitmap bmp;
        ReadPSDStream(ms, &bmp, r.params, nullptr, false, r.progress);
        EXPECT_EQ(!bmp.IsEmpty(), c.read) << c.name;
    }
    // 1 x 4096 16-bit grey, every byte there: 4 bytes a row for qx16g and 4 for qx24RGB pass
    // 3 x 4096; 32 x 32 (64 + 96 bytes a row) fits.
    const int64_t limit = CodecPixelLimit();
    SetCodecPixelLimit(4096);
    for (const auto& [w, h, read] : {std::tuple{1u, 4096u, false}, std::tuple{32u, 32u, true}}) {
        auto ms = file(1, h, w, 16, 1, 0, size_t(w) * h * 2).Stream();
        Reader r;
        TQXBitmap bmp;
        ReadPSDStream(ms, &bmp, r.params, nullptr, false, r.progress);
        EXPECT_EQ(!bmp.IsEmpty(), read) << w << " x " << h;
    }
    SetCodecPixelLimit(limit);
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

namespace {

using namespace imaging;

// A 300-byte name is cut to what the length byte holds; a 1-bit file has no transparency
// channels; a palette picture without transparency names no transparent index.
TEST(PSDCodec, WriterLimits)
{
    TQXBitmap merged;
    ASSERT_TRUE(merged.Allocate(9, 3, qx1g));
    auto l = std::make_unique<TQXLayer>(nullptr, false, nullptr);
    ASSERT_TRUE(l->Bitmap->Allocate(9, 3, qx1g));
    l->Name = plat::ByteString(300, 'n');
    TPSDLayerList layers{l.get()};
    plat::TMemoryStream ms;
    std::atomic<bool> abort{false};
    TQXProgressRec progress;
    progress.Aborting = &abort;
    TQXIOParams params;
    WritePSDStream(ms, params, progress, layers, &merged);
    ASSERT_FALSE(abort);
    ms.SetPosition(0);
    TPSDLayerList got;
    TQXBitmap back;
    TQXIOParams rp;
    ReadPSDStream(ms, &back, rp, &got, true, progress);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->Name.size(), 255u);
    EXPECT_FALSE(got[0]->Bitmap->HasAlphaChannel());
    for (TQXLayer* x : got) delete x;

    TQXBitmap pal;
    ASSERT_TRUE(pal.Allocate(4, 4, qx8p));
    for (int32_t y = 0; y < 4; ++y) std::memset(pal.GetScanline(y), 255, 4);
    plat::TMemoryStream ps;
    TPSDLayerList none;
    WritePSDStream(ps, params, progress, none, &pal);
    ps.SetPosition(0);
    TQXBitmap pback;
    TQXIOParams pp;
    pp.NativePixelFormat = true;
    ReadPSDStream(ps, &pback, pp, nullptr, false, progress);
    EXPECT_FALSE(pback.HasAlphaChannel() && !pback.GetAlphaChannel()->Full());
}

// Hand-made layer sections: an empty last layer takes its mask with it; an indexed file without
// a colour table reads as a grey ramp.
TEST(PSDCodec, EmptyLayerMaskAndMissingColourTable)
{
    auto be16 = [](std::string& b, int v) { b.push_back(char(v >> 8)); b.push_back(char(v)); };
    auto be32 = [&](std::string& b, uint32_t v) { be16(b, int(v >> 16)); be16(b, int(v & 0xFFFF)); };
    std::string f = "8BPS";
    be16(f, 1);
    f.append(6, '\0');
    be16(f, 1);
    be32(f, 2);
    be32(f, 2);
    be16(f, 8);
    be16(f, 2);  // indexed, and no colour table follows
    be32(f, 0);
    be32(f, 0);
    // Layer section: one layer with an empty rectangle and a 2x2 user mask.
    std::string rec;
    for (int i = 0; i < 4; ++i) be32(rec, 0);  // top, left, bottom, right: empty
    be16(rec, 1);
    be16(rec, 0xFFFE);
    be32(rec, 2 + 4);
    rec += "8BIMnorm";
    rec += std::string("\xFF\0\0\0", 4);
    std::string extra;
    be32(extra, 20);
    be32(extra, 0); be32(extra, 0); be32(extra, 2); be32(extra, 2);
    extra += std::string(4, '\0');
    be32(extra, 0);
    extra += std::string("\0\0\0\0", 4);  // empty name, padded
    be32(rec, uint32_t(extra.size()));
    rec += extra;
    std::string chans;
    be16(chans, 0);
    chans += "\x11\x22\x33\x44";
    std::string info;
    be16(info, 1);
    info += rec + chans;
    std::string section;
    be32(section, uint32_t(info.size()));
    section += info;
    be32(section, 0);
    be32(f, uint32_t(section.size()));
    f += section;
    be16(f, 0);
    f += std::string("\x00\x40\x80\xFF", 4);
    plat::TMemoryStream ms;
    ms.Write(f.data(), int64_t(f.size()));
    ms.SetPosition(0);
    std::atomic<bool> abort{false};
    TQXProgressRec progress;
    progress.Aborting = &abort;
    TQXIOParams params;
    params.NativePixelFormat = true;
    TPSDLayerList got;
    TQXBitmap back;
    ReadPSDStream(ms, &back, params, &got, true, progress);
    EXPECT_FALSE(abort);
    EXPECT_TRUE(got.empty());  // the empty layer went, and its mask with it
    for (TQXLayer* x : got) delete x;
    ASSERT_EQ(back.GetPixelFormat(), qx8p);
    TQXRGB c{};
    back.GetPaletteColor(0x80, c);
    EXPECT_EQ(c, (TQXRGB{0x80, 0x80, 0x80}));
    EXPECT_EQ(back.GetScanline(1)[0], 0x80);
}

// Layers of many records, and a record of many user-mask channels: every layer keeps its place
// and one mask at the most, placed after it; further mask channels are passed over. Placing masks
// among thousands of layers costs each no more than one.
TEST(PSDCodec, ManyLayersAndMaskChannelsKeepOneMaskEach)
{
    auto be16 = [](std::string& b, int v) { b.push_back(char(v >> 8)); b.push_back(char(v)); };
    auto be32 = [&](std::string& b, uint32_t v) { be16(b, int(v >> 16)); be16(b, int(v & 0xFFFF)); };
    constexpr int kLayers = 3000, kMasksInFirst = 500;
    std::string records, channels;
    for (int i = 0; i < kLayers; ++i) {
        const int masks = i == 0 ? kMasksInFirst : 1;
        be32(records, 0), be32(records, 0), be32(records, 1), be32(records, 1);  // a 1 x 1 layer
        be16(records, 1 + masks);
        be16(records, 0);
        be32(records, 2 + 1);
        for (int m = 0; m < masks; ++m) be16(records, 0xFFFE), be32(records, 2 + 1);
        records += "8BIMnorm";
        records += std::string("\xFF\0\0\0", 4);
        std::string extra;
        be32(extra, 20);
        be32(extra, 0), be32(extra, 0), be32(extra, 1), be32(extra, 1);  // a 1 x 1 mask
        extra += std::string(4, '\0');
        be32(extra, 0);
        extra += std::string("\0\0\0\0", 4);
        be32(records, uint32_t(extra.size()));
        records += extra;
        be16(channels, 0);
        channels += char(i % 251);
        for (int m = 0; m < masks; ++m) be16(channels, 0), channels += char(0x80 + m % 100);
    }
    std::string f = "8BPS";
    be16(f, 1);
    f.append(6, '\0');
    be16(f, 1);
    be32(f, 1);
    be32(f, 1);
    be16(f, 8);
    be16(f, 1);  // grey
    be32(f, 0);
    be32(f, 0);
    std::string info;
    be16(info, kLayers);
    info += records + channels;
    std::string section;
    be32(section, uint32_t(info.size()));
    section += info;
    be32(section, 0);
    be32(f, uint32_t(section.size()));
    f += section;
    be16(f, 0);
    f += '\x40';
    plat::TMemoryStream ms;
    ms.Write(f.data(), int64_t(f.size()));
    ms.SetPosition(0);
    std::atomic<bool> abort{false};
    TQXProgressRec progress;
    progress.Aborting = &abort;
    TQXIOParams params;
    params.NativePixelFormat = true;
    TPSDLayerList got;
    TQXBitmap back;
    ReadPSDStream(ms, &back, params, &got, true, progress);
    EXPECT_FALSE(abort);
    ASSERT_EQ(got.size(), size_t(2 * kLayers));
    for (int i = 0; i < kLayers; i += 97) {
        ASSERT_FALSE(got[size_t(2 * i)]->IsMask) << i;
        EXPECT_EQ(got[size_t(2 * i)]->Bitmap->GetScanline(0)[0], uint8_t(i % 251)) << i;
        ASSERT_TRUE(got[size_t(2 * i + 1)]->IsMask) << i;
        EXPECT_EQ(got[size_t(2 * i + 1)]->Bitmap->GetScanline(0)[0], 0x80) << i;
    }
    for (TQXLayer* x : got) delete x;
}

}  // namespace

namespace {

using namespace imaging;

// Real files: the merged picture equals ImageMagick's frame 0, the layers sit where it puts
// frames 1 and up, and damaged files fail or load quickly without harm.
TEST(PSDCodec, CorpusFilesAgreeWithImageMagick)
{
    const std::string dir = std::string(QS_CORPUS_DIR) + "/images/pillow";
    const std::string listing = peertest::FileBytes(std::string(QS_CORPUS_DIR) + "/images/ORACLE-imagemagick.tsv");
    if (listing.empty() || !peertest::HaveTool("/usr/bin/convert")) GTEST_SKIP() << "corpus or ImageMagick missing";
    int checked = 0;
    size_t at = 0;
    while ((at = listing.find("pillow/", at)) != std::string::npos) {
        const size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        at = end;
        const size_t tab = line.find('\t');
        const std::string name = line.substr(7, tab - 7);
        if (name.size() < 4 || name.substr(name.size() - 4) != ".psd") continue;
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const std::string bytes = peertest::FileBytes(path);
        const bool readable = line.find("unreadable") == std::string::npos;
        for (bool withLayers : {false, true}) {
            plat::TMemoryStream ms;
            ms.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
            ms.SetPosition(0);
            std::atomic<bool> abort{false};
            TQXProgressRec progress;
            progress.Aborting = &abort;
            TQXIOParams params;
            TPSDLayerList layers;
            TQXBitmap bmp;
            ReadPSDStream(ms, &bmp, params, withLayers ? &layers : nullptr, withLayers, progress);
            if (readable && !withLayers && !abort && bmp.GetPixelFormat() == qx24RGB) {
                const std::string rgb = peertest::ImageMagickSamples(path + "[0]");
                if (rgb.size() == size_t(bmp.GetWidth()) * size_t(bmp.GetHeight()) * 3) {
                    int64_t differ = 0;
                    for (int32_t y = 0; y < bmp.GetHeight(); ++y)
                        for (int32_t x = 0; x < bmp.GetWidth(); ++x)
                            for (int c = 0; c < 3; ++c)
                                differ += static_cast<uint8_t>(rgb[(size_t(y) * size_t(bmp.GetWidth()) + size_t(x)) * 3 +
                                                                   size_t(c)]) != bmp.GetScanline(y)[x * 3 + 2 - c];
                    EXPECT_EQ(differ, 0);
                    ++checked;
                }
            }
            if (readable && withLayers && !layers.empty()) {
                // ImageMagick's frames 1.. are the layers, masks aside.
                std::vector<std::string> offsets;
                for (TQXLayer* l : layers)
                    if (!l->IsMask) offsets.push_back(std::to_string(l->PosX) + "," + std::to_string(l->PosY));
                std::string theirs = peertest::Run("/usr/bin/identify -format '%X,%Y\\n' '" + path + "' 2>/dev/null");
                std::vector<std::string> frames;
                for (size_t p = 0, q; (q = theirs.find('\n', p)) != std::string::npos; p = q + 1)
                    frames.push_back(theirs.substr(p, q - p));
                if (frames.size() == offsets.size() + 1) {
                    for (size_t k = 0; k < offsets.size(); ++k) {
                        std::string f = frames[k + 1];
                        for (char& ch : f)
                            if (ch == '+') ch = ' ';
                        int fx = 0, fy = 0;
                        std::sscanf(f.c_str(), "%d,%d", &fx, &fy);
                        EXPECT_EQ(offsets[k], std::to_string(fx) + "," + std::to_string(fy)) << "layer " << k;
                    }
                }
            }
            for (TQXLayer* l : layers) delete l;
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
