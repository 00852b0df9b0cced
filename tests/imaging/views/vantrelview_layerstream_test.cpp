/*
 * Tests saving and loading a view's layer stack as a layer stream. The stream holds the magic
 * text, then int32 version, image code and layer count, then one record per layer ending in an
 * int64 image offset, then the images. FillPattern and HasPattern write and check a pixel pattern
 * that depends on position and seed, so each layer's image can be told apart after a round trip.
 * Put, RecordV2, RawImage and the offset constants build old-version or damaged streams by hand;
 * the tests require a refused stream to throw EReadError and to leave the current bitmap on the
 * current layer.
 */
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/proc/resample.h"
#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Records start at byte 25, after the 13 magic bytes and three int32s, and each record's last 8
// bytes hold its image offset, so layer 0's offset is at 25 + 57 - 8 = 74.
constexpr int32_t kRecordV6 = 57;  // one record of version 6 with no name and no user data

// Pixel (x, y) of a pattern image: red 20x, green 30y, blue from the seed.
TQXRGB PatternPixel(int32_t x, int32_t y, uint8_t seed)
{
    // The uint8_t casts wrap, e.g. y = 9 gives 270, stored as 14; the pattern stays well defined
    // for any size used here.
    return TQXRGB{seed, static_cast<uint8_t>(30 * y), static_cast<uint8_t>(20 * x)};
}

void FillPattern(TQXBitmap& b, int32_t w, int32_t h, uint8_t seed)
{
    // Allocate reshapes the bitmap to 24-bit at the new size before any pixel is written, so a
    // bitmap of any earlier shape can be passed.
    b.Allocate(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) b.SetPixel24(x, y, PatternPixel(x, y, seed));
}

bool HasPattern(TQXBitmap& b, int32_t w, int32_t h, uint8_t seed)
{
    // A size mismatch returns before any pixel is read, so a smaller bitmap is never read past its
    // edge.
    if (b.GetWidth() != w || b.GetHeight() != h) return false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (!(b.GetPixelRGB(x, y) == PatternPixel(x, y, seed))) return false;
    return true;
}

// Layer 0 a 12 x 8 pattern; layer 1 a 5 x 4 pattern with a half-transparent alpha channel and every
// property away from its default; layer 2 a 3 x 3 pattern, a mask.
std::unique_ptr<TVantrelView> ThreeLayerView()
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    // The view's current bitmap is layer 0's here, so the pattern is painted straight into it.
    FillPattern(*v->GetCurrentQXBitmap(), 12, 8, 1);
    v->AddLayer();
    FillPattern(*v->GetCurrentQXBitmap(), 5, 4, 2);
    // Columns 0 and 1 get alpha 0 and columns 2 to 4 get 200, so both values can be checked after
    // the load.
    TQXBitmap* alpha = v->GetCurrentQXBitmap()->GetAlphaChannel();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) alpha->SetPixel8(x, y, x < 2 ? 0 : 200);
    TQXLayer* l = v->GetLayer(1);
    l->Visible = false;
    l->FrameVisible = false;
    l->Transparency = 128;
    l->PosX = -3;
    l->PosY = 2;
    l->Cropped = true;
    l->Locked = true;
    l->MagnifierEnabled = true;
    l->Magnification = 3.5;
    l->MagnifierShape = 1;
    l->MagnifierSource = 0;
    l->Operation = 2;
    l->DisplayWidth = 10;
    l->DisplayHeight = 8;
    l->ResampleFilter = rfTriangle;
    l->UseResampleFilter = true;
    l->Name = "one";
    l->UserData = std::malloc(3);
    std::memcpy(l->UserData, "abc", 3);
    l->UserDataLength = 3;
    l->Selectable = false;
    l->DimOutside = true;
    v->AddLayer();
    FillPattern(*v->GetCurrentQXBitmap(), 3, 3, 3);
    v->GetLayer(2)->IsMask = true;
    // Layer 0 is made current so the round trip can check that saving does not move the current
    // layer.
    v->SetCurrentLayer(0);
    return v;
}

// Copies the whole stream from its start, whatever the current position is.
std::string Bytes(plat::TMemoryStream& s) { return std::string(reinterpret_cast<char*>(s.Memory()), size_t(s.Size())); }

int32_t Int32At(const std::string& s, size_t at)
{
    int32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

int64_t Int64At(const std::string& s, size_t at)
{
    int64_t v;
    std::memcpy(&v, s.data() + at, 8);
    return v;
}

TEST(LayerStream, RoundTripKeepsPropertiesAndPixels)
{
    // Each value is an image code passed to the save; the properties and pixels must come back the
    // same for all three.
    for (int32_t code : {-1, -2, 8}) {
        SCOPED_TRACE(code);
        auto source = ThreeLayerView();
        plat::TMemoryStream stream;
        stream.WriteBuffer("prefix", 6);  // image offsets count from the start of the stream
        source->SaveLayersToStream(stream, code);
        // Saving must leave the current layer and RespectSelectable as they were, even though
        // layer 1 is not selectable.
        EXPECT_EQ(source->CurrentLayerIndex(), 0);
        EXPECT_TRUE(source->RespectSelectable());

        auto v = std::make_unique<TVantrelView>(nullptr);
        stream.SetPosition(6);
        EXPECT_TRUE(IsLayersStream(stream));
        // IsLayersStream only looks at the header and must put the position back where it found
        // it.
        EXPECT_EQ(stream.Position(), 6);
        ASSERT_TRUE(v->LoadLayersFromStream(stream));
        ASSERT_EQ(v->GetLayerCount(), 3);
        EXPECT_TRUE(HasPattern(*v->GetLayer(0)->Bitmap, 12, 8, 1));
        EXPECT_TRUE(HasPattern(*v->GetLayer(1)->Bitmap, 5, 4, 2));
        EXPECT_TRUE(HasPattern(*v->GetLayer(2)->Bitmap, 3, 3, 3));
        TQXBitmap* alpha = v->GetLayer(1)->Bitmap->AlphaChannel();
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->GetPixel8(1, 3), 0);
        EXPECT_EQ(alpha->GetPixel8(2, 0), 200);

        TQXLayer* l = v->GetLayer(1);
        EXPECT_FALSE(l->Visible);
        EXPECT_FALSE(l->FrameVisible);
        EXPECT_EQ(l->Transparency, 128);
        EXPECT_EQ(l->PosX, -3);
        EXPECT_EQ(l->PosY, 2);
        EXPECT_TRUE(l->Cropped);
        EXPECT_TRUE(l->Locked);
        EXPECT_TRUE(l->MagnifierEnabled);
        EXPECT_EQ(l->Magnification, 3.5);
        EXPECT_EQ(l->MagnifierShape, 1);
        EXPECT_EQ(l->MagnifierSource, 0);
        EXPECT_EQ(l->Operation, 2);
        EXPECT_EQ(l->DisplayWidth, 10);
        EXPECT_EQ(l->DisplayHeight, 8);
        EXPECT_EQ(l->ResampleFilter, rfTriangle);
        EXPECT_TRUE(l->UseResampleFilter);
        EXPECT_EQ(l->Name, "one");
        ASSERT_EQ(l->UserDataLength, 3);
        EXPECT_EQ(std::memcmp(l->UserData, "abc", 3), 0);
        EXPECT_FALSE(l->Selectable);
        EXPECT_TRUE(l->DimOutside);
        EXPECT_TRUE(v->GetLayer(2)->IsMask);
        // After the load the current bitmap must still be the current layer's bitmap.
        EXPECT_EQ(v->GetCurrentQXBitmap(), v->GetCurrentLayer()->Bitmap);
    }
}

TEST(LayerStream, TiffCodeIsWrittenAsPngThatImageMagickReadsAtTheStoredOffsets)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    FillPattern(*v->GetCurrentQXBitmap(), 12, 8, 1);
    v->AddLayer();
    FillPattern(*v->GetCurrentQXBitmap(), 5, 4, 2);
    plat::TMemoryStream stream;
    v->SaveLayersToStream(stream, 1);
    const std::string s = Bytes(stream);
    ASSERT_EQ(s.compare(0, 13, "VANTRELLAYERS"), 0);
    // The stored code is 8, not the 1 that was asked for.
    EXPECT_EQ(Int32At(s, 13), 6);
    EXPECT_EQ(Int32At(s, 17), 8);
    ASSERT_EQ(Int32At(s, 21), 2);
    // With two records, the first image starts right after them: 25 + 2 * 57 = 139.
    const int64_t first = Int64At(s, 25 + kRecordV6 - 8);
    const int64_t second = Int64At(s, 25 + 2 * kRecordV6 - 8);
    EXPECT_EQ(first, 25 + 2 * kRecordV6);
    ASSERT_LT(first, second);
    ASSERT_LT(second, static_cast<int64_t>(s.size()));
    // Bytes 1 to 3 of each image are the "PNG" part of the PNG signature.
    EXPECT_EQ(s.compare(size_t(first) + 1, 3, "PNG"), 0);
    EXPECT_EQ(s.compare(size_t(second) + 1, 3, "PNG"), 0);
    // The external size check runs only where the identify tool is installed; the byte checks
    // above always run.
    if (!peertest::HaveTool("/usr/bin/identify")) GTEST_SKIP() << "no /usr/bin/identify";
    const std::string dir = ::testing::TempDir();
    const struct {
        int64_t from, to;
        const char* size;
    } images[] = {{first, second, "12 8"}, {second, int64_t(s.size()), "5 4"}};
    for (auto im : images) {
        const std::string path = dir + "/layer_" + std::to_string(im.from) + ".png";
        peertest::WriteFile(path, s.substr(size_t(im.from), size_t(im.to - im.from)));
        // Each image is cut out from its offset to the next image's offset, or to the end of the
        // stream, and must read back at its own width and height.
        EXPECT_EQ(peertest::Run("/usr/bin/identify -format '%w %h' '" + path + "' 2>&1"), im.size);
        ::unlink(path.c_str());
    }
    // Loads back as PNG.
    auto back = std::make_unique<TVantrelView>(nullptr);
    stream.SetPosition(0);
    ASSERT_TRUE(back->LoadLayersFromStream(stream));
    EXPECT_TRUE(HasPattern(*back->GetLayer(1)->Bitmap, 5, 4, 2));
}

template <class T>
void Put(std::string& s, T v)
{
    // Appends the value's bytes in host byte order, as the stream's int32, int64 and double fields
    // are read here.
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A version-2 record: no magnifier source, filter, name, user data, mask, selectable or dim flag.
std::string RecordV2(int32_t posX, int32_t transparency)
{
    // The fixed fields add up to 35 bytes with no image offset; VersionTwoStream appends the
    // offset after each record.
    std::string r;
    Put<uint8_t>(r, 1);   // Visible
    Put<uint8_t>(r, 0);   // FrameVisible
    Put<int32_t>(r, transparency);
    Put<int32_t>(r, posX);
    Put<int32_t>(r, 4);   // PosY
    Put<uint8_t>(r, 0);   // Cropped
    Put<uint8_t>(r, 0);   // Locked
    Put<uint8_t>(r, 0);   // MagnifierEnabled
    Put<double>(r, 2.0);
    Put<uint8_t>(r, 0);   // MagnifierShape
    Put<uint8_t>(r, 0);   // Operation
    Put<int32_t>(r, 0);   // DisplayWidth
    Put<int32_t>(r, 0);   // DisplayHeight
    return r;
}

std::string RawImage(int32_t w, int32_t h, uint8_t seed)
{
    TQXBitmap b;
    FillPattern(b, w, h, seed);
    plat::TMemoryStream m;
    // The raw encoding of the picture, given the int32 length prefix that the stream reader
    // expects before each image.
    b.SaveRawToStream(nullptr, &m);
    std::string bytes = Bytes(m);
    std::string out;
    Put<int32_t>(out, int32_t(bytes.size()));
    return out + bytes;
}

// Two layers of version 2 with code -2.
std::string VersionTwoStream()
{
    std::string s = "VANTRELLAYERS";
    Put<int32_t>(s, 2);
    Put<int32_t>(s, -2);
    Put<int32_t>(s, 2);
    const std::string r0 = RecordV2(0, 255), r1 = RecordV2(5, 90);
    // The image area starts after the 25-byte header and two records of 35 + 8 bytes each: 25 + 43
    // + 43 = 111. This must be known before the offsets are written.
    const int64_t recordsEnd = int64_t(s.size() + r0.size() + 8 + r1.size() + 8);
    const std::string i0 = RawImage(6, 5, 7), i1 = RawImage(2, 3, 8);
    s += r0;
    Put<int64_t>(s, recordsEnd);
    s += r1;
    Put<int64_t>(s, recordsEnd + int64_t(i0.size()));
    return s + i0 + i1;
}

TEST(LayerStream, VersionTwoStreamLeavesNewerFieldsAtDefaults)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    // The pointer is kept to check that the load reuses the layer 0 object instead of replacing
    // it.
    TQXLayer* l0 = v->GetLayer(0);
    l0->MagnifierSource = 0;
    l0->Name = "old";
    l0->Selectable = false;
    // Four layers before a two-layer load show that the extra layers are removed.
    v->AddLayer();
    v->AddLayer();
    v->AddLayer();
    const std::string bytes = VersionTwoStream();
    plat::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    ASSERT_TRUE(v->LoadLayersFromStream(stream));
    ASSERT_EQ(v->GetLayerCount(), 2);
    EXPECT_EQ(l0, v->GetLayer(0));
    // A version 2 record carries no magnifier source, name or selectable flag, so layer 0 keeps
    // its own values, while the new layer 1 gets the defaults.
    EXPECT_EQ(l0->MagnifierSource, 0);
    EXPECT_EQ(l0->Name, "old");
    EXPECT_FALSE(l0->Selectable);
    EXPECT_EQ(l0->PosY, 4);
    EXPECT_TRUE(HasPattern(*l0->Bitmap, 6, 5, 7));
    TQXLayer* l1 = v->GetLayer(1);
    EXPECT_EQ(l1->PosX, 5);
    EXPECT_EQ(l1->Transparency, 90);
    EXPECT_EQ(l1->MagnifierSource, 1);
    EXPECT_TRUE(l1->Name.empty());
    EXPECT_TRUE(l1->Selectable);
    EXPECT_EQ(l1->UserData, nullptr);
    EXPECT_TRUE(HasPattern(*l1->Bitmap, 2, 3, 8));
}

TEST(LayerStream, CountZeroLeavesLayerZeroAsItWas)
{
    auto v = std::make_unique<TVantrelView>(nullptr);
    FillPattern(*v->GetCurrentQXBitmap(), 4, 4, 9);
    v->AddLayer();
    std::string s = "VANTRELLAYERS";
    Put<int32_t>(s, 6);
    Put<int32_t>(s, -1);
    // A count of zero: the header is valid but there are no records or images.
    Put<int32_t>(s, 0);
    plat::TMemoryStream stream;
    stream.WriteBuffer(s.data(), int64_t(s.size()));
    stream.SetPosition(0);
    EXPECT_TRUE(v->LoadLayersFromStream(stream));
    // The layers above 0 are removed, but layer 0's bitmap is not touched because no image
    // replaces it.
    EXPECT_EQ(v->GetLayerCount(), 1);
    EXPECT_TRUE(HasPattern(*v->GetLayer(0)->Bitmap, 4, 4, 9));
}

TEST(LayerStream, HeaderRecognition)
{
    const struct {
        const char* magic;
        int32_t version;
        bool isLayers;
    } cases[] = {{"VANTRELLAYERS", 6, true}, {"VANTRELLAYERS", 1, true}, {"VANTRELLAYERS", 0, false},
                 {"VANTRELLAYERS", -3, false}, {"VANTRELLAYERX", 6, false}};
    for (auto c : cases) {
        // Two leading bytes make recognition start at position 2, so the test can check that the
        // position is put back.
        std::string s = "xx";
        s += c.magic;
        Put<int32_t>(s, c.version);
        Put<int32_t>(s, -2);
        Put<int32_t>(s, 0);
        plat::TMemoryStream stream;
        stream.WriteBuffer(s.data(), int64_t(s.size()));
        stream.SetPosition(2);
        EXPECT_EQ(IsLayersStream(stream), c.isLayers) << c.magic << " " << c.version;
        EXPECT_EQ(stream.Position(), 2);
        auto v = std::make_unique<TVantrelView>(nullptr);
        v->AddLayer();
        EXPECT_EQ(v->LoadLayersFromStream(stream), c.isLayers);
        // A wrong magic changes nothing; a version below 1 reads no layer either.
        EXPECT_EQ(v->GetLayerCount(), c.isLayers ? 1 : 2);
    }
    // Seven bytes are fewer than the 13 magic bytes, so recognition must fail without reading past
    // the end.
    plat::TMemoryStream shortStream;
    shortStream.WriteBuffer("VANTREL", 7);
    shortStream.SetPosition(0);
    EXPECT_FALSE(IsLayersStream(shortStream));
    auto v = std::make_unique<TVantrelView>(nullptr);
    EXPECT_FALSE(v->LoadLayersFromStream(shortStream));
}

// Lengths and offsets read from the stream are checked against the bytes that are there before
// anything is allocated, added or sought; the load then fails with the stream's read error.
TEST(LayerStream, LengthsAndOffsetsBeyondTheStreamAreRefused)
{
    auto source = ThreeLayerView();
    plat::TMemoryStream saved;
    source->SaveLayersToStream(saved, -2);
    const std::string good = Bytes(saved);
    // Layer 1's record starts after layer 0's (no name, no user data).
    const size_t r1 = 25 + kRecordV6;
    // Layer 1's record has 38 bytes of fixed fields before the int32 name length, and the three
    // name bytes "one" follow it, as the assert below checks.
    const size_t nameAt = r1 + 1 + 1 + 4 + 4 + 4 + 1 + 1 + 1 + 8 + 1 + 1 + 1 + 4 + 4 + 1 + 1;
    const size_t userAt = nameAt + 4 + 3;
    const size_t offsetAt0 = 25 + kRecordV6 - 8;
    // Byte 52 is layer 0's display width, followed by its display height.
    const size_t displayAt0 = 25 + 1 + 1 + 4 + 4 + 4 + 1 + 1 + 1 + 8 + 1 + 1 + 1;
    ASSERT_EQ(good.compare(nameAt + 4, 3, "one"), 0);
    // The offset of layer 0's image, which is where its int32 length prefix lies; the "image
    // length" case overwrites that prefix.
    const int64_t image0 = Int64At(good, offsetAt0);
    const struct {
        const char* name;
        size_t at;
        int64_t value;
        int width;
    } cases[] = {
        {"count", 21, 0x7FFFFFFF, 4},
        {"negative count", 21, -1, 4},
        {"name length", nameAt, 0x7FFFFFF0, 4},
        {"negative name length", nameAt, -5, 4},
        {"user data length", userAt, 0x7FFFFFF0, 4},
        {"image offset", offsetAt0, int64_t(1) << 40, 8},
        {"negative image offset", offsetAt0, -100, 8},
        {"image length", size_t(image0), 0x7FFFFFF0, 4},
        {"negative display width", displayAt0, -1, 4},
        {"negative display height", displayAt0 + 4, -7, 4},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        // Copies the first width bytes of the int64; on a little-endian host these are its low
        // bytes, so -1 written as 4 bytes is the int32 -1.
        std::memcpy(bad.data() + c.at, &c.value, size_t(c.width));
        plat::TMemoryStream stream;
        stream.WriteBuffer(bad.data(), int64_t(bad.size()));
        stream.SetPosition(0);
        auto v = std::make_unique<TVantrelView>(nullptr);
        // The view has three layers before the load, so a refused count can be shown to leave all
        // of them in place.
        v->AddLayer();
        v->AddLayer();
        EXPECT_THROW(v->LoadLayersFromStream(stream), plat::EReadError);
        if (c.at == 21) {
            EXPECT_EQ(v->GetLayerCount(), 3);  // refused before any layer went
        }
        EXPECT_EQ(v->GetCurrentQXBitmap(), v->GetCurrentLayer()->Bitmap);
    }
}

// A deflated layer image is inflated only as far as its raw header says the picture needs: data
// after that (here damaged deflate data, which a read to the end would trip over) is never
// inflated, and a header beyond the readers' pixel limit is refused before the rows are.
TEST(LayerStream, DeflatedImageInflatesOnlyWhatItsHeaderNeeds)
{
    auto one = std::make_unique<TVantrelView>(nullptr);
    FillPattern(*one->GetCurrentQXBitmap(), 16, 16, 5);
    plat::TMemoryStream saved;
    one->SaveLayersToStream(saved, -1);
    const std::string good = Bytes(saved);
    // Everything before layer 0's image is kept; the image itself is replaced with the deflated
    // data built below.
    const size_t imageAt = size_t(Int64At(good, 25 + kRecordV6 - 8));
    plat::TMemoryStream raw;
    one->GetCurrentQXBitmap()->SaveRawToStream(nullptr, &raw);
    // 100000 bytes of padding follow the raw picture, beyond anything its header asks for.
    std::string plain = Bytes(raw) + std::string(100000, '\x55');
    std::string packed(plain.size() + 1024, '\0');
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = uInt(packed.size());
    // A full flush without Z_FINISH leaves the deflate stream with no end marker, so the reader
    // must stop on the size from the raw header, not on the end of the stream.
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    packed.resize(z.total_out);
    deflateEnd(&z);
    packed += std::string(64, '\xFF');  // no deflate block starts like this
    // Layer 0's image is replaced by a new int32 length followed by the packed bytes and the
    // trailing junk.
    std::string layers = good.substr(0, imageAt);
    const int32_t length = int32_t(packed.size());
    layers.append(reinterpret_cast<const char*>(&length), 4);
    layers += packed;

    // A 16 x 16 image has 256 pixels: it loads with limit -1 and is refused with limit 255, which
    // is one pixel short.
    for (int64_t limit : {int64_t(-1), int64_t(255)}) {
        SCOPED_TRACE(limit);
        plat::TMemoryStream stream;
        stream.WriteBuffer(layers.data(), int64_t(layers.size()));
        stream.SetPosition(0);
        auto v = std::make_unique<TVantrelView>(nullptr);
        SetCodecPixelLimit(limit);
        if (limit < 0) {
            ASSERT_TRUE(v->LoadLayersFromStream(stream));
            EXPECT_TRUE(HasPattern(*v->GetLayer(0)->Bitmap, 16, 16, 5));
        } else {
            EXPECT_THROW(v->LoadLayersFromStream(stream), plat::EReadError);
        }
        // The limit is set back to -1 after each case so that later loads run without the 255
        // limit.
        SetCodecPixelLimit(-1);
    }
}

TEST(LayerStream, LoadFromFile)
{
    auto source = ThreeLayerView();
    plat::TMemoryStream stream;
    source->SaveLayersToStream(stream, -1);
    const std::string path = ::testing::TempDir() + "/layers.lyr";
    peertest::WriteFile(path, Bytes(stream));
    auto v = std::make_unique<TVantrelView>(nullptr);
    // The wide path is built by widening each byte, which is enough for the ASCII temp paths used
    // here.
    EXPECT_TRUE(v->LoadLayersFromFile(plat::WideString(path.begin(), path.end())));
    EXPECT_EQ(v->GetLayerCount(), 3);
    ::unlink(path.c_str());
    // A missing file throws the open error instead of returning false.
    EXPECT_THROW(v->LoadLayersFromFile(u"/nonexistent/layers.lyr"), plat::EFOpenError);
}

}  // namespace

namespace {

using namespace imaging;

// Inputs that once made the layer fuzz target fail (each a selector byte and a layer snapshot):
// they load or are refused with the stream's read error, and the view stays consistent.
TEST(LayerStream, FuzzRegressions)
{
    const struct {
        const char* file;
        bool refused;
    } cases[] = {
        {"snapshot_far_layer.bin", true},  // negative display height
        {"snapshot_huge_magnifier.bin", true},  // name longer than the record
        {"snapshot_turned_magnifier.bin", false},
        {"snapshot_turned_magnifier_2.bin", false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes =
            peertest::FileBytes(std::string(QS_TEST_DATA_DIR) + "/views/layer_stream/" + c.file);
        ASSERT_GT(bytes.size(), 1u);
        auto v = std::make_unique<TVantrelView>(nullptr);
        v->GetCurrentQXBitmap()->Allocate(6, 5, qx24RGB);
        v->AddLayer();
        v->AddLayer();
        plat::TMemoryStream s;
        // Byte 0 of each file picks the layer; the rest is the snapshot handed to LoadFromStream.
        s.WriteBuffer(bytes.data() + 1, int64_t(bytes.size() - 1));
        s.SetPosition(0);
        // The selector picks one of the three layers, e.g. byte 7 gives 7 / 2 = 3 and 3 % 3 = 0,
        // so layer 0.
        TQXLayer* layer = v->GetLayer(uint8_t(bytes[0]) / 2 % 3);
        if (c.refused) {
            EXPECT_THROW(layer->LoadFromStream(s), plat::EReadError);
        } else {
            EXPECT_NO_THROW(layer->LoadFromStream(s));
            // A snapshot that loads must never leave a negative display size.
            EXPECT_GE(layer->DisplayWidth, 0);
            EXPECT_GE(layer->DisplayHeight, 0);
        }
        // Whether the load succeeds or throws, the view's current bitmap must still be the current
        // layer's bitmap.
        EXPECT_EQ(v->GetCurrentQXBitmap(), v->GetCurrentLayer()->Bitmap);
    }
}

}  // namespace
