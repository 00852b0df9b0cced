#include "imaging/io/vantrelmio.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/dicom_builders.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "imaging/views/vantrelmview.h"
#include "imaging/views/vantrelmview_test_seam.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;
namespace fs = std::filesystem;

bool HaveImageMagick() { return fs::exists("/usr/bin/convert"); }

plat::WideString W(const std::string& s) { return plat::Utf8ToWide(s); }

// Tags each block through a field the blocks carry, to follow them through the list operations.
std::vector<int> Order(TVantrelMIO& mio)
{
    std::vector<int> out;
    for (int i = 0; i < mio.GetParamsCount(); ++i) out.push_back(mio.GetParams(i)->JPEGQuality);
    return out;
}

void Tag(TVantrelMIO& mio)
{
    for (int i = 0; i < mio.GetParamsCount(); ++i) mio.GetParams(i)->JPEGQuality = 10 + i;
}

TEST(MIOBlocks, ListOperationsIgnoreIndexesOutOfRange)
{
    TVantrelMIO mio(nullptr);
    for (int i = 0; i < 4; ++i) mio.InsertParams(i);
    Tag(mio);
    EXPECT_EQ(mio.GetParams(-1), nullptr);
    EXPECT_EQ(mio.GetParams(4), nullptr);
    struct Case {
        const char* op;
        int a, b;
        std::vector<int> expected;
    } cases[] = {
        {"delete", -1, 0, {10, 11, 12, 13}},
        {"delete", 4, 0, {10, 11, 12, 13}},
        {"move", -1, 2, {10, 11, 12, 13}},
        {"move", 1, -2, {10, 11, 12, 13}},
        {"move", 4, 0, {10, 11, 12, 13}},
        {"move", 2, 2, {10, 11, 12, 13}},
        {"swap", -1, 2, {10, 11, 12, 13}},
        {"swap", 0, 4, {10, 11, 12, 13}},
        {"insert", -5, 0, {10, 11, 12, 13}},
        {"move", 0, 99, {11, 12, 13, 10}},
        {"move", 3, 1, {11, 10, 12, 13}},
        {"swap", 0, 3, {13, 10, 12, 11}},
        {"delete", 1, 0, {13, 12, 11}},
    };
    for (const Case& c : cases) {
        // Each case starts from the last case's list.
        std::string op = c.op;
        if (op == "delete") mio.DeleteParams(c.a);
        if (op == "move") mio.MoveParams(c.a, c.b);
        if (op == "swap") mio.SwapParams(c.a, c.b);
        if (op == "insert") mio.InsertParams(c.a);
        EXPECT_EQ(Order(mio), c.expected) << op << " " << c.a << " " << c.b;
    }
}

TEST(MIOBlocks, NewBlocksTakeCompressionInfoAndNoResolution)
{
    TVantrelMIO mio(nullptr);
    mio.InsertParams(0);
    mio.GetParams(0)->JPEGQuality = 33;
    mio.InsertParams(5);  // appends, copying the last block
    mio.InsertParams(0);  // copies the block now at 0
    ASSERT_EQ(mio.GetParamsCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mio.GetParams(i)->JPEGQuality, 33);
        EXPECT_EQ(mio.GetParams(i)->DpiX, 0);
    }
}

TEST(MIOBlocks, AttachingFollowsTheGrid)
{
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    grid->InsertImage(0);
    grid->InsertImage(1);
    TVantrelMIO mio(nullptr);
    mio.SetAttachedMView(grid.get());
    EXPECT_EQ(mio.GetParamsCount(), 2);
    Tag(mio);
    grid->InsertImage(1);
    EXPECT_EQ(Order(mio).size(), 3u);
    EXPECT_EQ(Order(mio)[0], 10);
    EXPECT_EQ(Order(mio)[2], 11);
    grid->DeleteImage(0);
    EXPECT_EQ(mio.GetParamsCount(), 2);
    EXPECT_EQ(Order(mio)[1], 11);
    // A grid going away is forgotten; loading then adds nothing.
    grid.reset();
    EXPECT_EQ(mio.AttachedMView(), nullptr);
    plat::TMemoryStream stream;
    mio.LoadFromStream(stream);
    EXPECT_EQ(mio.GetParamsCount(), 2);
}

// ---- loading -----------------------------------------------------------------------------------

// A GIF of 1 x 1 frames with a screen of the given size; one local two-colour table per frame.
std::vector<uint8_t> TinyGIF(int screenW, int screenH, int frames)
{
    std::vector<uint8_t> g;
    // Reserved up front and filled by push_back: gcc 12 at -O3 misreads a growing insert here.
    g.reserve(14 + size_t(std::max(frames, 0)) * 21);
    for (uint8_t b : {uint8_t('G'), uint8_t('I'), uint8_t('F'), uint8_t('8'), uint8_t('9'), uint8_t('a'),
                      uint8_t(screenW), uint8_t(screenW >> 8), uint8_t(screenH), uint8_t(screenH >> 8), uint8_t(0),
                      uint8_t(0), uint8_t(0)})
        g.push_back(b);
    for (int f = 0; f < frames; ++f) {
        const uint8_t descriptor[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 255, 0, 0, 0, 0, 255};
        for (uint8_t b : descriptor) g.push_back(b);
        // Code size 2: clear, index 0, end.
        const uint8_t data[] = {2, 2, 0x44, 0x01, 0};
        for (uint8_t b : data) g.push_back(b);
    }
    g.push_back(0x3B);
    return g;
}

void Load(TVantrelMIO& mio, const std::vector<uint8_t>& bytes)
{
    plat::TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    mio.LoadFromStream(stream);
}

TEST(MIOLoad, GifScreenTooLargeForTheCanvasEndsTheLoad)
{
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO* mio = grid->GetMIO();
    int finished = 0;
    mio->OnFinishWork = [&](plat::TObject*) { ++finished; };
    Load(*mio, TinyGIF(65535, 65535, 2));
    EXPECT_EQ(grid->GetImageCount(), 0);
    EXPECT_EQ(mio->GetParamsCount(), 0);
    EXPECT_TRUE(mio->Aborting());
    EXPECT_EQ(finished, 1);
    // A single frame needs no canvas: stored as read.
    Load(*mio, TinyGIF(65535, 65535, 1));
    ASSERT_EQ(grid->GetImageCount(), 1);
    TQXBitmap* b = grid->GetQXBitmap(0);
    EXPECT_EQ(b->GetWidth(), 1);
    grid->ReleaseBitmap(0);
    // Two frames on a small screen compose.
    Load(*mio, TinyGIF(3, 2, 2));
    ASSERT_EQ(grid->GetImageCount(), 3);
    b = grid->GetQXBitmap(2);
    EXPECT_EQ(b->GetWidth(), 3);
    EXPECT_EQ(b->GetHeight(), 2);
    grid->ReleaseBitmap(2);
    EXPECT_EQ(mio->GetParams(2)->GIFAction, 2);
    EXPECT_EQ(mio->GetParams(2)->ImageIndex, 2);
    EXPECT_EQ(mio->GetParams(2)->FileType, 2);
}

TEST(MIOLoad, GifCanvasPastTheByteLimitEndsTheLoad)
{
    // The canvas holds colour and alpha, 4 bytes a pixel with padding, beside the frame: a screen
    // within the pixel limit whose canvas passes the byte limit is refused, a smaller one composes.
    SetCodecPixelLimit(1 << 16);
    for (const auto& [side, refused] : {std::pair{256, true}, std::pair{200, false}}) {
        auto grid = std::make_unique<TVantrelMView>(nullptr);
        TVantrelMIO* mio = grid->GetMIO();
        Load(*mio, TinyGIF(uint16_t(side), uint16_t(side), 2));
        EXPECT_EQ(mio->Aborting(), refused) << side;
        EXPECT_EQ(grid->GetImageCount(), refused ? 0 : 2) << side;
    }
    SetCodecPixelLimit(-1);
}

TEST(MIOLoad, GifFramesStopOnceTheStoredOnesPassTheByteLimit)
{
    // 200 x 200 frames of 120000 bytes each against a byte limit of about 200000: the second
    // frame is stored, the third is not and the load ends there.
    SetCodecPixelLimit(1 << 16);
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO* mio = grid->GetMIO();
    Load(*mio, TinyGIF(200, 200, 50));
    SetCodecPixelLimit(-1);
    EXPECT_TRUE(mio->Aborting());
    EXPECT_EQ(grid->GetImageCount(), 2);
}

TEST(MIOLoad, UnrecognisedAndEmptyStreamsAddNothing)
{
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO* mio = grid->GetMIO();
    Load(*mio, {});
    Load(*mio, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(grid->GetImageCount(), 0);
    // A TIFF type forced on junk: the inserted page goes again, the finish event fires.
    int finished = 0;
    mio->OnFinishWork = [&](plat::TObject*) { ++finished; };
    plat::TMemoryStream junk;
    junk.Write("II*\0junkjunkjunk", 16);
    junk.SetPosition(0);
    mio->LoadFromStreamFormat(junk, 1);
    EXPECT_EQ(grid->GetImageCount(), 0);
    EXPECT_EQ(finished, 1);
}

// A 100 x 50 image at 200 x 100 dpi comes out square (100 x 100 at 200 dpi) with AutoAdjustDPI,
// whether the reader's own loop reads it (TIFF, DCX) or the grid's I/O component (PNG, BMP).
TEST(MIOLoad, AutoAdjustDPIMakesThePixelsSquareInEveryFormat)
{
    const struct {
        TQXFileType type;
        const char* name;
    } formats[] = {{qxftTIFF, "TIFF"}, {qxftDCX, "DCX"}, {qxftPNG, "PNG"}, {qxftBMP, "BMP"}};
    for (const auto& f : formats) {
        TVantrelIO writer(nullptr);
        writer.Bitmap()->Allocate(100, 50, qx24RGB);
        writer.Bitmap()->Fill(plat::clBlue);
        writer.Params().DpiX = 200;
        writer.Params().DpiY = 100;
        plat::TMemoryStream stream;
        writer.SaveToStream(stream, f.type);
        ASSERT_FALSE(writer.Aborting()) << f.name;
        for (bool adjust : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (adjust ? " adjusted" : " as stored"));
            auto grid = std::make_unique<TVantrelMView>(nullptr);
            TVantrelMIO* mio = grid->GetMIO();
            mio->SetAutoAdjustDPI(adjust);
            stream.SetPosition(0);
            mio->LoadFromStream(stream);
            ASSERT_EQ(grid->GetImageCount(), 1);
            TQXBitmap* b = grid->GetQXBitmap(0);
            EXPECT_EQ(b->GetWidth(), 100);
            EXPECT_EQ(b->GetHeight(), adjust ? 100 : 50);
            EXPECT_EQ(b->GetPixelRGB(50, b->GetHeight() - 1).b, 255);
            grid->ReleaseBitmap(0);
            EXPECT_EQ(mio->GetParams(0)->DpiX, 200);
            EXPECT_EQ(mio->GetParams(0)->DpiY, adjust ? 200 : 100);
        }
    }
}

TEST(MIOLoad, DicomFramesEachBecomeAnImage)
{
    using namespace dicomtest;
    TDataSet d;
    d.Image(1, 2, 1, 8, 8, 0, "MONOCHROME2").Add(0x0028, 0x0008, "IS", "3");
    d.Add(0x7FE0, 0x0010, "OB", std::string("\x01\x02\x03\x04\x05\x06", 6));
    const std::string file = File("1.2.840.10008.1.2.1", d.Bytes);
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO* mio = grid->GetMIO();
    Load(*mio, std::vector<uint8_t>(file.begin(), file.end()));
    ASSERT_EQ(grid->GetImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mio->GetParams(i)->FileType, 28);
        EXPECT_EQ(mio->GetParams(i)->ImageIndex, i);
        EXPECT_EQ(TQXMViewTestSeam::Image(*grid, i)->delay, 100);
        TQXBitmap* b = grid->GetQXBitmap(i);
        EXPECT_EQ(b->GetPixelRGB(0, 0).r, 1 + 2 * i);
        grid->ReleaseBitmap(i);
    }
}

class MIOFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HaveImageMagick()) return;
        FDir = fs::temp_directory_path() / ("qs_mio_" + std::to_string(::getpid()));
        fs::create_directories(FDir);
        const std::string tif = (FDir / "three.tif").string();
        std::system(("/usr/bin/convert -size 3x3 xc:red -size 4x4 xc:green -size 5x5 xc:blue -compress none " + tif)
                        .c_str());
        // Frame 1: 20 x 10 red, 300 ms. Frame 2: 6 x 4 blue at (5, 2), disposal 2, no delay.
        const std::string gif = (FDir / "anim.gif").string();
        std::system(("/usr/bin/convert -delay 30 -dispose none -size 20x10 xc:red -delay 0 -dispose background "
                     "\\( -size 6x4 xc:blue -repage 20x10+5+2 \\) " + gif)
                        .c_str());
    }
    static void TearDownTestSuite() { fs::remove_all(FDir); }
    void SetUp() override
    {
        if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    }
    static std::vector<uint8_t> Bytes(const std::string& name)
    {
        plat::TMemoryStream s;
        s.LoadFromFile(W((FDir / name).string()));
        std::vector<uint8_t> out(static_cast<size_t>(s.Size()));
        s.SetPosition(0);
        s.Read(out.data(), static_cast<int64_t>(out.size()));
        return out;
    }
    static inline fs::path FDir;
};

uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(MIOFiles, TiffPagesGetTheirPlaceAndACorruptPageEndsTheLoad)
{
    std::vector<uint8_t> tif = Bytes("three.tif");
    ASSERT_GT(tif.size(), 8u);
    ASSERT_EQ(tif[0], 'I');
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO* mio = grid->GetMIO();
    std::vector<int> progress;
    mio->OnProgress = [&](plat::TObject*, int per) { progress.push_back(per); };
    Load(*mio, tif);
    ASSERT_EQ(grid->GetImageCount(), 3);
    // The pages' own row progress comes in between; each page reports its share, the end 100.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_NE(std::find(progress.begin(), progress.end(), 33), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), 66), progress.end());
    for (int i = 0; i < 3; ++i) {
        TQXIOParams* p = mio->GetParams(i);
        EXPECT_EQ(p->FileType, 1);
        EXPECT_EQ(p->ImageIndex, i);
        EXPECT_EQ(p->TIFFImageIndex, i);
        EXPECT_GE(p->DpiX, 2);
        TQXBitmap* b = grid->GetQXBitmap(i);
        EXPECT_EQ(b->GetWidth(), 3 + i);
        grid->ReleaseBitmap(i);
    }
    // Page 3's directory loses its entries.
    size_t ifd = LE32(tif, 4);
    for (int page = 0; page < 2; ++page) {
        const size_t n = size_t(tif[ifd]) | size_t(tif[ifd + 1]) << 8;
        ifd = LE32(tif, ifd + 2 + 12 * n);
    }
    ASSERT_LT(ifd + 2, tif.size());
    tif[ifd] = 0;
    tif[ifd + 1] = 0;
    int finished = 0;
    mio->OnFinishWork = [&](plat::TObject*) { ++finished; };
    grid->Clear();
    Load(*mio, tif);
    EXPECT_EQ(grid->GetImageCount(), 2);
    EXPECT_EQ(mio->GetParamsCount(), 2);
    EXPECT_EQ(finished, 1);
}

TEST_F(MIOFiles, GifFramesAreComposedFullSize)
{
    auto grid = std::make_unique<TVantrelMView>(nullptr);
    TVantrelMIO* mio = grid->GetMIO();
    Load(*mio, Bytes("anim.gif"));
    ASSERT_EQ(grid->GetImageCount(), 2);
    EXPECT_EQ(grid->GetImageCount(), mio->GetParamsCount());
    TQXBitmap* second = grid->GetQXBitmap(1);
    ASSERT_EQ(second->GetWidth(), 20);
    ASSERT_EQ(second->GetHeight(), 10);
    // The blue frame over the red first frame.
    EXPECT_GT(second->GetPixelRGB(7, 3).b, 200);
    EXPECT_GT(second->GetPixelRGB(1, 1).r, 200);
    grid->ReleaseBitmap(1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(mio->GetParams(i)->GIFAction, 2);
        EXPECT_EQ(mio->GetParams(i)->GIFXPos, 0);
        EXPECT_EQ(mio->GetParams(i)->GIFYPos, 0);
    }
    // A frame without delay shows as long as the one before.
    EXPECT_EQ(TQXMViewTestSeam::Image(*grid, 0)->delay, 300);
    EXPECT_EQ(TQXMViewTestSeam::Image(*grid, 1)->delay, 300);
}

}  // namespace
