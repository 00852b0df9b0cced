// Camera raw identification: one header per container rule and per headerless size, made by
// tests/data/raw/make_headers.py, checked against the camera table's values; the probe and the
// header read on top of it.
#include "imaging/codecs/camera_raw.h"
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace imaging;

namespace {

class CameraRawIdent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One directory per process: ctest runs each test in a process of its own, side by side.
        Dir = ::testing::TempDir() + "qs_raw_headers_" + std::to_string(::getpid());
        int status = -1;
        if (peertest::HaveTool("/usr/bin/python3"))
            peertest::Run("rm -rf '" + Dir + "' && /usr/bin/python3 '" QS_TEST_DATA_DIR "/raw/make_headers.py' '" +
                              Dir + "' >/dev/null 2>&1",
                          &status);
        Ready = status == 0;
    }
    static void TearDownTestSuite() { peertest::Run("rm -rf '" + Dir + "'"); }
    void SetUp() override
    {
        if (!Ready)
            GTEST_SKIP() << "python3 with numpy is missing or the headers could not be made";
    }

    static std::string Bytes(const std::string& name) { return peertest::FileBytes(Dir + "/" + name); }

    // Identification on a fresh context with the reader's default options.
    struct TIdent {
        plat::TStringStream Stream;
        std::unique_ptr<TCameraRawContext> Ctx = std::make_unique<TCameraRawContext>();
        int Result = -1;
        explicit TIdent(std::string bytes, bool fourColor = false) : Stream(std::move(bytes))
        {
            TCameraRawContext& c = *Ctx;
            c.Stream = &Stream;
            c.StreamSize = Stream.Size();
            c.Gamma = 0.6f;
            c.Brightness = c.RedScale = c.BlueScale = 1.0f;
            c.FourColorRGB = fourColor;
            Result = identify_camera(c);
        }
    };

    static inline std::string Dir;
    static inline bool Ready = false;
};

struct TIdentCase {
    const char* File;
    const char* Make = nullptr;  // null: refused
    const char* Model = nullptr;
    int32_t Height = 0, Width = 0;
    uint32_t Pattern = 0;
    TCameraRawLoader Loader = nullptr;
    int32_t Colors = 0;
    int64_t DataOffset = -1;  // -1: not checked
};

TEST_F(CameraRawIdent, EachContainerAndSizeGivesItsCamera)
{
    const TIdentCase cases[] = {
        // TIFF-based
        {"canon_20d.tif", "Canon", "EOS 20D", 2348, 3522, 0x94949494, &huffman_diff_load_raw, 3, 80},
        {"canon_adobe.tif", nullptr},
        {"nikon_d100_plain.nef", "NIKON", "D100", 2024, 3037, 0x61616161, &nikon_12bit_load_raw, 3, 160},
        {"nikon_d100_packed.nef", "NIKON", "D100", 2024, 3034, 0x61616161, &nikon_compressed_load_raw, 3, 160},
        {"nikon_nosize.nef", nullptr},
        {"leaf.tif", "Leaf", "Aptus 22", 1500, 2000, 0x94949494, &unpacked_load_raw, 3, 80},
        {"leaf_portrait.tif", "Leaf", "", 2000, 1500, 0x16161616, &unpacked_load_raw, 3, -1},
        {"leaf_tiny.tif", nullptr},
        // A model equal to the make is no model; a 64-byte field without a zero keeps 63.
        {"leaf_model_is_make.tif", "Leaf", "", 48, 64, 0x94949494, &unpacked_load_raw, 3, -1},
        {"leaf_long_model.tif", "Leaf", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 48, 64, 0x94949494,
         &unpacked_load_raw, 3, -1},
        {"tiff_cycle.tif", "Leaf", "", 100, 100, 0x94949494, &unpacked_load_raw, 3, 64},
        {"olympus_e10.orf", "OLYMPUS", "E-10", 1684, 2256, 0x94949494, &unpacked_load_raw, 3, -1},
        {"kodak_dcs460a.kdc", "Kodak", "DCS460A", 2036, 3056, 0, &kodak_easy_load_raw, 1, -1},
        {"kodak_ycc.kdc", "Kodak", "DCS Pro 14n", 702, 1002, 0, &kodak_ycc_load_raw, 3, -1},
        {"kodak_ycc_widest.kdc", nullptr},
        {"kodak_nibble.kdc", "Kodak", "DCS Pro 14n", 700, 1000, 0x61616161, &kodak_nibble_load_raw, 3, -1},
        {"kodak_unknown.kdc", nullptr},
        // CIFF
        {"canon_g2.crw", "Canon", "PowerShot G2", 1728, 2376, 0x94949494, &canon_compressed_load_raw, 3, 26},
        {"canon_rebel.crw", "Canon", "EOS DIGITAL REBEL", 2056, 3088, 0x94949494, &canon_compressed_load_raw, 3, 26},
        {"ciff_selfref.crw", nullptr},
        // Minolta, JPEG with Exif, Nucore, Contax, Fuji, Phase One, Rollei, Foveon
        {"minolta_a1.mrw", "MINOLTA", "DiMAGE A1", 1544, 2064, 0x94949494, &packed_12bit_load_raw, 3, -1},
        {"kodak_dc50.kdc", "Kodak", "DC50", 512, 768, 0x61616161, &kodak_token_load_raw, 3, 19712},
        {"nucore_bmq.bmq", "Nucore", "BMQ", 1950, 2598, 0x61616161, &nucore_load_raw, 3, 5000},
        {"nucore_br.raw", "Nucore", "RAW", 480, 640, 0x61616161, &nucore_load_raw, 3, 64},
        {"plain.bmp", nullptr},
        {"contax.raw", nullptr},
        {"fuji_s5000.raf", "FUJIFILM", "FinePix S5000", 2499, 2500, 0x49494949, &fuji_diagonal_load_raw, 3, 512},
        {"phase_one_lightphase.tif", "Phase One", "LightPhase", 2048, 3080, 0x94949494, &phase_one_keyed_load_raw, 3,
         0},
        {"rollei.rdc", "Rollei", "d530flex", 1030, 1300, 0x16161616, &rollei_10bit_load_raw, 3, 4096 + 128 * 96 * 2},
        {"rollei_no_end.rdc", nullptr},
        {"sigma_sd10.x3f", "SIGMA", "SD10", 1514, 2271, 0, &foveon_tree_load_raw, 3, -1},
        {"sigma_broken.x3f", nullptr},
        // Headerless, by size
        {"dc20_small.raw", "Kodak", "DC20", 242, 249, 0x8d8d8d8d, &kodak_easy_load_raw, 4, 257},
        {"dc20_large.raw", "Kodak", "DC20", 242, 501, 0x8d8d8d8d, &kodak_easy_load_raw, 4, 513},
        {"e950.raw", "NIKON", "E950", 1203, 1616, 0x4b4b4b4b, &nikon_10bit_load_raw, 4, 0},
        {"e990.raw", "NIKON", "E990", 1540, 2064, 0xb4b4b4b4, &nikon_12bit_load_raw, 4, 0},
        {"e995.raw", "NIKON", "E995", 1540, 2064, 0xe1e1e1e1, &nikon_12bit_load_raw, 4, 0},
        {"e2100.raw", "NIKON", "E2100", 1206, 1616, 0x94949494, &nikon_shuffled_12bit_load_raw, 3, 0},
        {"e2500.raw", "NIKON", "E2500", 1204, 1616, 0x4b4b4b4b, &nikon_12bit_load_raw, 4, 0},
        {"e4300.raw", "NIKON", "E4300", 1710, 2288, 0x16161616, &nikon_12bit_load_raw, 3, 0},
        {"z2.raw", "Minolta", "DiMAGE Z2", 1710, 2288, 0x16161616, &nikon_shuffled_12bit_load_raw, 3, 0},
        {"e4500.raw", nullptr},
        {"pccam600.raw", "Creative", "PC-CAM 600", 768, 1024, 0x49494949, &eight_bit_load_raw, 3, 1024},
        {"exp600.raw", "Casio", "EX-P600", 2142, 2844, 0x94949494, &packed_12bit_load_raw, 3, 0},
        {"sinar.raw", "Sinar", "", 2000, 1500, 0x61616161, &unpacked_load_raw, 3, 68},
        {"unlisted.raw", nullptr},
    };
    for (const TIdentCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string bytes = Bytes(c.File);
        ASSERT_FALSE(bytes.empty());
        TIdent id(bytes);
        const TCameraRawContext& ctx = *id.Ctx;
        if (c.Make == nullptr) {
            EXPECT_EQ(id.Result, 1);
            continue;
        }
        EXPECT_EQ(id.Result, 0);
        if (id.Result != 0)
            continue;
        EXPECT_STREQ(ctx.Make, c.Make);
        EXPECT_STREQ(ctx.Model, c.Model);
        EXPECT_EQ(ctx.Height, c.Height);
        EXPECT_EQ(ctx.Width, c.Width);
        EXPECT_EQ(ctx.FilterPattern, c.Pattern);
        EXPECT_TRUE(ctx.Loader == c.Loader);
        EXPECT_EQ(ctx.ColorCount, c.Colors);
        if (c.DataOffset >= 0) {
            EXPECT_EQ(ctx.DataOffset, c.DataOffset);
        }
        // Identification leaves the stream at the data.
        EXPECT_EQ(id.Stream.Position(), ctx.DataOffset);
    }
}

TEST_F(CameraRawIdent, RowsSetTheirLoaderArgumentsAndColours)
{
    {
        TIdent id(Bytes("fuji_s5000.raf"));
        const TRawLoaderArgs& a = id.Ctx->LoaderArgs;
        EXPECT_EQ(a.FujiColumns, 1472);
        EXPECT_EQ(a.FujiStoredColumns, 1423);
        EXPECT_EQ(a.FujiRows, 2152);
        EXPECT_EQ(a.Skip, 11824);
        EXPECT_EQ(id.Ctx->WhiteLevel, 63488);
    }
    {
        TIdent id(Bytes("olympus_e10.orf"));
        EXPECT_TRUE(id.Ctx->LoaderArgs.BigEndian);
        EXPECT_EQ(id.Ctx->LoaderArgs.Shift, 2);
    }
    {
        // Minolta's white balance block: red a / b, blue d / c.
        TIdent id(Bytes("minolta_a1.mrw"));
        EXPECT_FLOAT_EQ(id.Ctx->CameraRed, 400.0f / 256);
        EXPECT_FLOAT_EQ(id.Ctx->CameraBlue, 300.0f / 256);
        EXPECT_EQ(id.Ctx->WhiteLevel, 15916);
    }
    {
        TIdent id(Bytes("phase_one_lightphase.tif"));
        EXPECT_EQ(id.Ctx->MarginTop, 5);
        EXPECT_EQ(id.Ctx->MarginLeft, 22);
        EXPECT_EQ(id.Ctx->SensorWidth, 3100);
        EXPECT_EQ(id.Ctx->WhiteLevel, 65535);
    }
    {
        // A four-colour sensor without a matrix of its own gets one derived from its responses:
        // each output row sums to 1.
        TIdent id(Bytes("e2500.raw"));
        ASSERT_TRUE(id.Ctx->UseMatrix);
        for (auto& row : id.Ctx->Matrix)
            EXPECT_NEAR(row[0] + row[1] + row[2] + row[3], 1.0f, 1e-5);
    }
    {
        TIdent id(Bytes("sigma_sd10.x3f"));
        EXPECT_TRUE(id.Ctx->IsFoveon);
        EXPECT_FLOAT_EQ(id.Ctx->Multipliers[0], 1.179f * 2.07f);
        EXPECT_FLOAT_EQ(id.Ctx->Multipliers[2], 0.713f * 2.3f);
    }
}

TEST_F(CameraRawIdent, RebelWhiteBalanceIndexSixReadsAsSeven)
{
    // Index 6 with a zero word in the colour record switches to the custom table; the Rebel's 6
    // is 7 and reads the record's ratio instead.
    TIdent rebel(Bytes("canon_rebel.crw"));
    ASSERT_EQ(rebel.Result, 0);
    EXPECT_FLOAT_EQ(rebel.Ctx->CameraBlue, 1.5f);
    TIdent other(Bytes("canon_10d_wb6.crw"));
    ASSERT_EQ(other.Result, 0);
    EXPECT_EQ(other.Ctx->CameraBlue, 0.0f);
}

TEST_F(CameraRawIdent, WhiteBalanceSettingsReadOnlyAtAKnownIndex)
{
    // A known index reads its setting, a zero denominator giving 0; an index past the model's
    // map, or none at all, reads nothing.
    TIdent known(Bytes("canon_10d_wb1.crw"));
    ASSERT_EQ(known.Result, 0);
    EXPECT_FLOAT_EQ(known.Ctx->CameraRed, 2.0f);
    EXPECT_EQ(known.Ctx->CameraBlue, 0.0f);
    for (const char* name : {"canon_10d_wb20.crw", "canon_10d_nowb.crw"}) {
        TIdent id(Bytes(name));
        ASSERT_EQ(id.Result, 0) << name;
        EXPECT_EQ(id.Ctx->CameraRed, 0.0f) << name;
        EXPECT_EQ(id.Ctx->CameraBlue, 0.0f) << name;
    }
}

TEST_F(CameraRawIdent, FourColorRGBMakesTheSecondGreenAColourOfItsOwn)
{
    TIdent id(Bytes("leaf.tif"), true);
    ASSERT_EQ(id.Result, 0);
    EXPECT_EQ(id.Ctx->FilterPattern, 0xb4b4b4b4u);
    EXPECT_EQ(id.Ctx->ColorCount, 4);
    EXPECT_EQ(color_at_site(*id.Ctx, 1, 0), 3);
    EXPECT_EQ(color_at_site(*id.Ctx, 0, 1), 1);
}

TEST_F(CameraRawIdent, ImagesBeyondTheCodecLimitAreRefused)
{
    SetCodecPixelLimit(1000 * 1000);
    TIdent big(Bytes("leaf.tif"));
    SetCodecPixelLimit(-1);
    EXPECT_EQ(big.Result, 1);
}

TEST_F(CameraRawIdent, ProbeAnswersAndPutsThePositionBack)
{
    const struct {
        const char* File;
        bool Raw;
    } cases[] = {{"leaf.tif", true}, {"canon_g2.crw", true}, {"e950.raw", true}, {"plain.bmp", false},
                 {"unlisted.raw", false}, {"tiff_cycle.tif", true}, {"ciff_selfref.crw", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        plat::TStringStream s(Bytes(c.File));
        s.Seek(7, plat::soBeginning);
        EXPECT_EQ(IsCameraRAWStream(s), c.Raw);
        EXPECT_EQ(s.Position(), 7);
    }
}

// A stream that fails every read after its first bytes.
class TFailingStream : public plat::TStringStream {
public:
    using plat::TStringStream::TStringStream;
    int64_t Read(void* buffer, int64_t count) override
    {
        if (Position() >= 16)
            throw plat::Exception("read failed");
        return plat::TStringStream::Read(buffer, count);
    }
};

TEST_F(CameraRawIdent, ProbeAnswersFalseWhenIdentificationRaises)
{
    TFailingStream s(Bytes("leaf.tif"));
    s.Seek(3, plat::soBeginning);
    EXPECT_FALSE(IsCameraRAWStream(s));
    EXPECT_EQ(s.Position(), 3);
}

struct TReadResult {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    bool Aborted = false;
};

std::unique_ptr<TReadResult> ReadRaw(const std::string& bytes, bool paramsOnly)
{
    auto r = std::make_unique<TReadResult>();
    plat::TStringStream s(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadCameraRAWStream(s, r->Bitmap, r->Params, progress, paramsOnly);
    r->Aborted = aborting.load();
    return r;
}

TEST_F(CameraRawIdent, HeaderReadNamesTheCameraAndLeavesTheBitmapAlone)
{
    auto r = ReadRaw(Bytes("leaf.tif"), true);
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.RAWCamera, "Leaf Aptus 22 ");
    EXPECT_EQ(r->Params.Width, 1998);
    EXPECT_EQ(r->Params.Height, 1498);
    EXPECT_EQ(r->Params.StoredWidth, 1998);
    EXPECT_EQ(r->Params.DpiX, DefaultDpiX);
    EXPECT_TRUE(r->Bitmap.IsEmpty());
}

TEST_F(CameraRawIdent, UnrecognisedFileSetsTheAbortingFlag)
{
    for (const char* file : {"plain.bmp", "unlisted.raw", "nikon_nosize.nef"}) {
        SCOPED_TRACE(file);
        for (bool paramsOnly : {false, true}) {
            auto r = ReadRaw(Bytes(file), paramsOnly);
            EXPECT_TRUE(r->Aborted);
            EXPECT_TRUE(r->Params.RAWCamera.empty());
            EXPECT_TRUE(r->Bitmap.IsEmpty());
        }
    }
}

struct TReadOptions {
    bool Output48 = false;
    bool HalfSize = false;
    bool Thumbnail = false;
};

std::unique_ptr<TReadResult> ReadRawWith(const std::string& bytes, const TReadOptions& o)
{
    auto r = std::make_unique<TReadResult>();
    r->Params.RAWOutput48Bit = o.Output48;
    r->Params.RAWHalfSize = o.HalfSize;
    r->Params.SetRAWLoadThumbnail(o.Thumbnail);
    plat::TStringStream s(bytes);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadCameraRAWStream(s, r->Bitmap, r->Params, progress, false);
    r->Aborted = aborting.load();
    return r;
}

TEST_F(CameraRawIdent, FullReadDevelopsTheMosaicWithoutItsBorder)
{
    // 64 x 48 sites: the interpolation's border of one pixel is dropped.
    const struct {
        TReadOptions Options;
        int32_t Width, Height, Bits;
        TQXPixelFormat Format;
    } cases[] = {
        {{}, 62, 46, 8, qx24RGB},
        {{true, false, false}, 62, 46, 16, qxRGB48},
        // Half size: one cell per 2 x 2 sites, nothing interpolated, no border.
        {{false, true, false}, 32, 24, 8, qx24RGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        auto r = ReadRawWith(Bytes("leaf_plain.tif"), c.Options);
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Bitmap.GetWidth(), c.Width);
        EXPECT_EQ(r->Bitmap.GetHeight(), c.Height);
        EXPECT_EQ(r->Bitmap.GetPixelFormat(), c.Format);
        EXPECT_EQ(r->Params.BitsPerSample, c.Bits);
        EXPECT_EQ(r->Params.SamplesPerPixel, 3);
        EXPECT_EQ(r->Params.Width, 62);  // the header size, whatever the decode
        EXPECT_EQ(r->Params.ImageCount, 1);
    }
}

TEST_F(CameraRawIdent, HalfSizeLeavesFullColourDataAlone)
{
    // Kodak YCC data carries every colour at every site: no filter to halve, no border.
    for (bool half : {false, true}) {
        auto r = ReadRawWith(Bytes("kodak_ycc.kdc"), {false, half, false});
        ASSERT_FALSE(r->Aborted);
        EXPECT_EQ(r->Bitmap.GetWidth(), 1002);
        EXPECT_EQ(r->Bitmap.GetHeight(), 702);
    }
}

TEST_F(CameraRawIdent, ThumbnailRequestGivesThePreviewWhenThereIsOne)
{
    auto withPreview = ReadRawWith(Bytes("leaf_preview.tif"), {false, false, true});
    EXPECT_FALSE(withPreview->Aborted);
    EXPECT_EQ(withPreview->Bitmap.GetWidth(), 40);
    EXPECT_EQ(withPreview->Bitmap.GetHeight(), 30);
    EXPECT_TRUE(withPreview->Params.RAWLoadThumbnail);

    auto decoded = ReadRawWith(Bytes("leaf_preview.tif"), {});
    EXPECT_EQ(decoded->Bitmap.GetWidth(), 62);

    // No preview (no TIFF structure, no CIFF heap): the sensor image is decoded.
    auto without = ReadRawWith(Bytes("nucore_br.raw"), {false, false, true});
    EXPECT_FALSE(without->Aborted);
    EXPECT_EQ(without->Bitmap.GetWidth(), 638);
    EXPECT_EQ(without->Bitmap.GetHeight(), 478);
}

// Files that hold their whole sensor data can fill it, whatever the loader; a header followed by a
// few kilobytes of filler cannot, and a CRW file whose second code table the reader lacks cannot be
// decoded at all. The floor below which any picture reads is taken down to one site, so that
// these small files show the bound of each loader's coding.
TEST_F(CameraRawIdent, OnlyFilesHoldingTheirDataCanFillTheSensor)
{
    const struct {
        const char* File;
        bool Fills;
    } cases[] = {
        // Headerless files of their cameras' exact sizes: every loader's bound holds with no byte
        // to spare for some of them.
        {"e950.raw", true}, {"e990.raw", true}, {"e995.raw", true}, {"e2100.raw", true}, {"e2500.raw", true},
        {"e4300.raw", true}, {"z2.raw", true}, {"pccam600.raw", true}, {"exp600.raw", true},
        {"dc20_small.raw", true}, {"dc20_large.raw", true}, {"sinar.raw", true},
        // Token-coded data bounds nothing; the camera's size is fixed and small.
        {"kodak_dc50.kdc", true},
        // Headers with filler.
        {"canon_20d.tif", false}, {"nikon_d100_plain.nef", false}, {"nikon_d100_packed.nef", false},
        {"leaf.tif", false}, {"olympus_e10.orf", false}, {"kodak_dcs460a.kdc", false}, {"kodak_ycc.kdc", false},
        {"kodak_nibble.kdc", false}, {"canon_g2.crw", false}, {"minolta_a1.mrw", false}, {"nucore_bmq.bmq", false},
        {"nucore_br.raw", false}, {"fuji_s5000.raf", false}, {"phase_one_lightphase.tif", false},
        {"rollei.rdc", false}, {"sigma_sd10.x3f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TIdent id(Bytes(c.File));
        ASSERT_EQ(id.Result, 0);
        SetCodecPixelLimit(16);
        const bool fills = raw_data_can_fill(*id.Ctx);
        SetCodecPixelLimit(-1);
        EXPECT_EQ(fills, c.Fills);
    }
}

// Headers of known cameras followed by 16 bytes that are no sensor data (or by none where their
// data start further on): each camera's size lies below the floor under which a picture reads as
// far as its data go, yet the data cannot reach the end of the first row. Once each read as
// megapixels of nothing; a header read still names the camera and its size.
TEST_F(CameraRawIdent, KnownCameraHeaderWithoutItsDataMakesNoPicture)
{
    const char* const files[] = {
        "stub_canon_20d.cr2",     "stub_canon_20d_scan.cr2", "stub_canon_ps600.crw", "stub_nikon_d100.nef",
        "stub_fuji_s5000.raf",    "stub_fuji_s7000.raf",     "stub_fuji_f700.raf",   "stub_fuji_s2pro.raf",
        "stub_sony_f828.srf",     "stub_leaf.mos",           "stub_olympus_e10.orf", "stub_minolta_a1.mrw",
        "stub_kodak_dcs460a.kdc", "stub_kodak_lossless.kdc", "stub_phase_one.tif",   "stub_rollei.rdc",
        "stub_nucore.raw",        "sigma_sd10.x3f",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = Bytes(file);
        ASSERT_LT(bytes.size(), 30000u);
        TIdent id(bytes);
        ASSERT_EQ(id.Result, 0);
        const int64_t sites = int64_t(id.Ctx->Height) * id.Ctx->Width;
        EXPECT_GT(sites, 400000);
        EXPECT_LE(sites, CodecPixelLimit() / 16);
        EXPECT_FALSE(raw_data_can_fill(*id.Ctx));
        EXPECT_EQ(id.Stream.Position(), id.Ctx->DataOffset);

        auto info = ReadRaw(bytes, true);
        EXPECT_FALSE(info->Aborted);
        EXPECT_EQ(info->Params.Width, id.Ctx->Width - 2);
        for (bool output48 : {false, true}) {
            auto r = ReadRawWith(bytes, {output48, false, false});
            EXPECT_TRUE(r->Aborted);
            EXPECT_TRUE(r->Bitmap.IsEmpty());
        }
    }
}

// A file cut after 40 of its 480 rows still reads at its full size, as far as its data go; cut
// inside its first row it gives no picture.
TEST_F(CameraRawIdent, CutFileReadsAsFarAsItsDataGo)
{
    auto cut = ReadRaw(Bytes("leaf_cut.tif"), false);
    ASSERT_FALSE(cut->Aborted);
    ASSERT_EQ(cut->Bitmap.GetWidth(), 638);
    ASSERT_EQ(cut->Bitmap.GetHeight(), 478);
    int32_t lit = 0, dark = 0;
    for (int32_t x = 0; x < 638; x += 7) {
        const TQXRGB inside = cut->Bitmap.GetPixel24(x, 20), past = cut->Bitmap.GetPixel24(x, 300);
        lit += inside.r + inside.g + inside.b > 0;
        dark += past.r + past.g + past.b == 0;
    }
    EXPECT_EQ(lit, 92);
    EXPECT_EQ(dark, 92);

    auto none = ReadRaw(Bytes("leaf_cut_in_first_row.tif"), false);
    EXPECT_TRUE(none->Aborted);
    EXPECT_TRUE(none->Bitmap.IsEmpty());
}

// The I/O component's camera raw methods run the reader: a whole load, a header read, and a
// file that is no camera raw file.
TEST(CameraRawComponent, LoadAndHeaderReadRunTheReader)
{
    const std::string raw = peertest::FileBytes(QS_TEST_DATA_DIR "/io/camera.raw");
    ASSERT_FALSE(raw.empty());
    TVantrelIO io(nullptr);
    plat::TStringStream in(raw);
    io.LoadFromStreamFormat(in, qxftRAW);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, qxftRAW);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 2);
    EXPECT_EQ(io.Params().RAWCamera, "Nucore RAW ");

    TVantrelIO header(nullptr);
    plat::TStringStream again(raw);
    header.ParamsFromStreamFormat(again, qxftRAW);
    EXPECT_FALSE(header.Aborting());
    EXPECT_EQ(header.Params().Width, 2);
    EXPECT_EQ(header.Params().RAWCamera, "Nucore RAW ");

    const std::string png = peertest::FileBytes(QS_TEST_DATA_DIR "/io/rose.png");
    plat::TStringStream notRaw(png);
    io.LoadFromStreamFormat(notRaw, qxftRAW);
    EXPECT_TRUE(io.Aborting());
}

// Inputs the fuzzer found; each once took minutes.
TEST(CameraRawRegression, DirectoryWalksStayBounded)
{
    // A TIFF whose sub-directory lists point thousands of times into overlapping directories.
    for (const char* name : {"subdirectory_storm.bin"}) {
        SCOPED_TRACE(name);
        const std::string bytes = peertest::FileBytes(std::string(QS_TEST_DATA_DIR "/raw/") + name);
        ASSERT_FALSE(bytes.empty());
        plat::TStringStream s(bytes.substr(1));  // the fuzzer's first byte holds options
        EXPECT_FALSE(IsCameraRAWStream(s));
        auto r = ReadRaw(bytes.substr(1), false);
        EXPECT_TRUE(r->Aborted);
    }
}

// 64 bytes of a Nucore header declaring 8500 x 8500 sites once read as a picture of 800 MiB: a
// header read still reports the size, a full read is refused before the picture is made.
TEST(CameraRawRegression, HeaderWithoutItsDataMakesNoPicture)
{
    std::string header(64, '\0');
    header[0] = 'B';
    header[1] = 'R';
    const auto put32 = [&header](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + size_t(i)] = char(v >> (8 * i));
    };
    put32(10, 32);    // data offset
    put32(18, 8500);  // width
    put32(22, 8500);  // height
    auto info = ReadRaw(header, true);
    EXPECT_FALSE(info->Aborted);
    EXPECT_EQ(info->Params.Width, 8498);
    for (bool output48 : {false, true}) {
        auto r = ReadRawWith(header, {output48, false, false});
        EXPECT_TRUE(r->Aborted);
        EXPECT_TRUE(r->Bitmap.IsEmpty());
    }
}

TEST(CameraRawCorpus, EveryImageGoesThroughProbeAndReader)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(QS_CORPUS_DIR) / "images";
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        GTEST_SKIP() << "no corpus at " << dir;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        if (!entry.is_regular_file() || entry.file_size() > (16u << 20))
            continue;
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = peertest::FileBytes(entry.path().string());
        plat::TStringStream s(bytes);
        const bool raw = IsCameraRAWStream(s);
        EXPECT_EQ(s.Position(), 0);
        for (bool paramsOnly : {true, false}) {
            try {
                auto r = ReadRaw(bytes, paramsOnly);
                // The probe and the reader agree on what they recognise.
                if (!raw) {
                    EXPECT_TRUE(r->Aborted);
                }
            } catch (const plat::Exception&) {
                // Broken data may raise; the component turns that into a failed load.
            }
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace

// The corpus's camera raw headers with no data behind them are refused, whatever their size.
TEST(CameraRawCorpus, DamagedHeadersMakeNoPicture)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(QS_CORPUS_DIR) / "damaged";
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        GTEST_SKIP() << "no corpus at " << dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file() || entry.path().filename().string().rfind("raw-", 0) != 0)
            continue;
        SCOPED_TRACE(entry.path().string());
        auto r = ReadRaw(peertest::FileBytes(entry.path().string()), false);
        EXPECT_TRUE(r->Aborted);
        EXPECT_TRUE(r->Bitmap.IsEmpty());
        ++files;
    }
    EXPECT_GT(files, 0);
}
