// Foveon (three-layer sensor) data: the difference decoder driven by the code table stored in the
// file, and the filter chain of its development on small arrays, against a second, plain model
// of the chain (tests/data/raw/foveon_oracle.py) run by python3.
#include "imaging/codecs/camera_raw.h"

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace imaging;

std::unique_ptr<TCameraRawContext> FoveonContext(plat::TStream& stream, int32_t height, int32_t width)
{
    auto ctx = std::make_unique<TCameraRawContext>();
    ctx->Stream = &stream;
    ctx->StreamSize = stream.Size();
    ctx->ByteOrder = 0x4949;
    ctx->SensorHeight = ctx->Height = ctx->PlaneHeight = height;
    ctx->SensorWidth = ctx->Width = ctx->PlaneWidth = width;
    ctx->ColorCount = 3;
    ctx->Pixels = AllocateRawPlane(int64_t(height) * width);
    return ctx;
}

// The code table at 260: differences, then 32-bit codes (length in bits 27..31).
std::string CodeTable(const int16_t (&diffs)[2], const uint32_t (&codes)[2])
{
    std::string file(260, '\0');
    for (int i = 0; i < 1024; ++i) {
        const uint16_t d = i < 2 ? uint16_t(diffs[i]) : 0;
        file += char(d & 0xFF);
        file += char(d >> 8);
    }
    for (int i = 0; i < 1024; ++i) {
        const uint32_t c = i < 2 ? codes[i] : 0;
        for (int k = 0; k < 4; ++k)
            file += char((c >> (8 * k)) & 0xFF);
    }
    return file;
}

// Codes "0" (+5) and "1" (-3), one bit per colour sample; each row starts a new 32-bit
// big-endian word. Predictors run along a row per colour; only positive values are stored, and
// the top-left cell is never written.
TEST(CameraRawFoveon, TreeLoaderDecodesTheFilesCodeTable)
{
    std::string file = CodeTable({5, -3}, {(1u << 27) | 0, (1u << 27) | 1});
    // row 0: 000 101 111 -> (5,5,5) (2,10,2) (-1,7,-1); row 1: 111 000 000 -> (-3..) (2,2,2) (7,7,7)
    for (uint32_t word : {0x2Fu << 23, 0x1C0u << 23})
        for (int k = 3; k >= 0; --k)
            file += char((word >> (8 * k)) & 0xFF);
    plat::TStringStream in(file);
    auto ctx = FoveonContext(in, 2, 3);
    foveon_tree_load_raw(*ctx);
    const uint16_t expected[6][3] = {{0, 0, 0}, {2, 10, 2}, {0, 7, 0}, {0, 0, 0}, {2, 2, 2}, {7, 7, 7}};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(ctx->Pixels[i][c], expected[i][c]) << i << " colour " << c;
}

TEST(CameraRawFoveon, TreeLoaderAppliesTheSensorMargins)
{
    std::string file = CodeTable({4, -3}, {(1u << 27) | 0, (1u << 27) | 1});
    // one row of 3 x 3 samples, all code "0": 4, 8, 12 in every colour
    for (int k = 0; k < 4; ++k)
        file += '\0';
    plat::TStringStream in(file);
    auto ctx = FoveonContext(in, 1, 1);
    ctx->SensorWidth = 3;
    ctx->MarginLeft = 1;
    // the image is one cell wide: sensor column 1 only, and it is cell 0 -> never written
    foveon_tree_load_raw(*ctx);
    EXPECT_EQ(ctx->Pixels[0][0], 0);

    plat::TStringStream again(file);
    auto wide = FoveonContext(again, 1, 2);
    wide->SensorWidth = 3;
    wide->MarginLeft = 1;
    foveon_tree_load_raw(*wide);
    EXPECT_EQ(wide->Pixels[1][0], 12);
    EXPECT_EQ(wide->Pixels[1][2], 12);
}

// Codes that never match grow the tree to its full depth: the pool runs out.
TEST(CameraRawFoveon, TreeWithoutLeavesOverflowsThePool)
{
    plat::TStringStream in(CodeTable({0, 0}, {0, 0}) + std::string(8, '\0'));
    auto ctx = FoveonContext(in, 1, 1);
    try {
        foveon_tree_load_raw(*ctx);
        FAIL() << "no exception";
    } catch (const plat::Exception& e) {
        EXPECT_STREQ(e.what(), ": decoder table overflow");
    }
}

// Black stays black through the whole chain (the chroma filter's offsets end below zero and are
// cut), and arrays too small for the smoothing, chroma or quarter-size steps pass them by.
TEST(CameraRawFoveon, InterpolationKeepsBlackAndHandlesTinyArrays)
{
    plat::TStringStream none(std::string{});
    auto ctx = FoveonContext(none, 16, 20);
    foveon_interpolate(*ctx);
    for (int i = 0; i < 16 * 20; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(ctx->Pixels[i][c], 0) << i;

    for (int h = 1; h <= 6; ++h)
        for (int w = 1; w <= 6; ++w) {
            auto small = FoveonContext(none, h, w);
            for (int i = 0; i < h * w; ++i)
                small->Pixels[i][0] = small->Pixels[i][1] = small->Pixels[i][2] = uint16_t(1000 + 37 * i);
            foveon_interpolate(*small);
        }
}

// Sensor-like values (a gradient with texture, some near black): every step of the chain
// matters, the quarter-size correction included (16 x 20 is four quarter rows of five).
TEST(CameraRawFoveon, InterpolationMatchesThePlainModel)
{
    if (!peertest::HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    const int h = 16, w = 21;
    plat::TStringStream none(std::string{});
    auto ctx = FoveonContext(none, h, w);
    std::string input(8, '\0');
    std::memcpy(input.data(), &h, 4);
    std::memcpy(input.data() + 4, &w, 4);
    uint32_t seed = 7;
    for (int i = 0; i < h * w; ++i)
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const int y = i / w, x = i % w;
            const uint16_t v = uint16_t((x * 97 + y * 61 + c * 400) % 3000 + (seed >> 24) + (i % 7 == 0 ? 0 : 60));
            ctx->Pixels[i][c] = v;
            input += char(v & 0xFF);
            input += char(v >> 8);
        }
    const std::string dir = ::testing::TempDir() + "qs_foveon_" + std::to_string(::getpid());
    peertest::Run("mkdir -p '" + dir + "'");
    peertest::WriteFile(dir + "/in", input);
    int status = -1;
    peertest::Run("/usr/bin/python3 '" QS_TEST_DATA_DIR "/raw/foveon_oracle.py' '" + dir + "/in' '" + dir + "/out'",
                  &status);
    const std::string expected = peertest::FileBytes(dir + "/out");
    peertest::Run("rm -rf '" + dir + "'");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(expected.size(), size_t(8 + h * w * 6));

    foveon_interpolate(*ctx);
    int mismatches = 0;
    for (int i = 0; i < h * w; ++i)
        for (int c = 0; c < 3; ++c) {
            const uint8_t* e = reinterpret_cast<const uint8_t*>(expected.data()) + 8 + (i * 3 + c) * 2;
            const int want = e[0] | e[1] << 8;
            if (ctx->Pixels[i][c] != want && ++mismatches <= 10)
                ADD_FAILURE() << "cell " << i % w << "," << i / w << " colour " << c << ": " << ctx->Pixels[i][c]
                              << " expected " << want;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(CameraRawFoveon, MatrixScalesTheFixedTransformByTheMultipliers)
{
    plat::TStringStream none(std::string{});
    auto ctx = FoveonContext(none, 1, 1);
    ctx->Multipliers[0] = 2;
    ctx->Multipliers[1] = 1;
    ctx->Multipliers[2] = 0.5f;
    set_foveon_matrix(*ctx);
    EXPECT_TRUE(ctx->UseMatrix);
    EXPECT_FLOAT_EQ(ctx->Matrix[0][0], 2 * 2.034395f);
    EXPECT_FLOAT_EQ(ctx->Matrix[1][1], 1.231793f);
    EXPECT_FLOAT_EQ(ctx->Matrix[2][1], 0.5f * -0.153336f);
    EXPECT_FLOAT_EQ(ctx->Matrix[0][3], 0);
}

}  // namespace
