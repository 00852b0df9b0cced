// Development of camera raw pixel arrays: white balance, interpolation, RGB mixing, the gamma
// output and the upright turn of 45-degree Fuji images, on small hand-made arrays.
#include "imaging/codecs/camera_raw.h"

#include "imaging/core/qxbitmap.h"
#include "platform/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace imaging;

std::unique_ptr<TCameraRawContext> MakeContext(int32_t height, int32_t width, uint32_t pattern = 0x94949494)
{
    auto ctx = std::make_unique<TCameraRawContext>();
    ctx->Height = ctx->PlaneHeight = height;
    ctx->Width = ctx->PlaneWidth = width;
    ctx->FilterPattern = pattern;
    ctx->ColorCount = 3;
    ctx->Multipliers[0] = ctx->Multipliers[1] = ctx->Multipliers[2] = ctx->Multipliers[3] = 1;
    ctx->RedScale = ctx->BlueScale = 1;
    ctx->StretchX = ctx->StretchY = 1;
    ctx->WhiteLevel = 0x4000;
    ctx->Gamma = 1;
    ctx->Brightness = 1;
    ctx->Pixels = AllocateRawPlane(int64_t(height) * width);
    return ctx;
}

uint16_t* Cell(TCameraRawContext& ctx, int row, int col) { return ctx.Pixels[int64_t(row) * ctx.Width + col]; }

// A mosaic: each site holds its filter colour's sample.
void FillMosaic(TCameraRawContext& ctx, int (*value)(int color, int row, int col))
{
    for (int r = 0; r < ctx.Height; ++r)
        for (int c = 0; c < ctx.Width; ++c) {
            const int color = color_at_site(ctx, r, c);
            Cell(ctx, r, c)[color] = uint16_t(value(color, r, c));
        }
}

struct TBalanceCase {
    const char* Name;
    bool Auto, Camera, Matrix;
    float CameraRed, CameraBlue;
    int32_t Black, White;
    bool FillWhiteTable;
    float Expected[3];
};

// Red sites hold 1100, green 2100, blue 600; the array's blue sites stay 0 where a case wants a
// colour that was never seen.
TEST(CameraRawDevelop, WhiteBalanceChoosesAndAppliesTheMultipliers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TBalanceCase cases[] = {
        // table multipliers 2, 1, 1.5 scaled by red 1.5 and blue 0.5 without a matrix
        {"table", false, false, false, 0, 0, 100, 4100, false, {3, 1, 0.75f}},
        {"table with matrix", false, false, true, 0, 0, 100, 4100, false, {2, 1, 1.5f}},
        // averages 1000, 2000, 500 above black
        {"auto", true, false, true, 0, 0, 100, 4100, false, {2, 1, 4}},
        {"camera white table", false, true, true, 5, 5, 100, 4100, true, {2, 1, 4}},
        {"camera ratios", false, true, true, 2.5f, 1.25f, 100, 4100, false, {2.5f, 1, 1.25f}},
        // an empty white table and a zero ratio keep the table multipliers
        {"camera zero ratio", false, true, true, 0, 1.25f, 100, 4100, false, {2, 1, 1.5f}},
        // a black level at or above the white level counts as 0
        {"black above white", false, false, true, 0, 0, 5000, 4100, false, {2, 1, 1.5f}},
        // a multiplier that is not a number gives black, not undefined behaviour
        {"nan ratio", false, true, true, nan, 1, 100, 4100, false, {nan, 1, 1}},
    };
    for (const TBalanceCase& t : cases) {
        SCOPED_TRACE(t.Name);
        auto ctx = MakeContext(4, 4);
        ctx->Multipliers[0] = 2;
        ctx->Multipliers[2] = 1.5f;
        ctx->RedScale = 1.5f;
        ctx->BlueScale = 0.5f;
        ctx->UseMatrix = t.Matrix;
        ctx->AutoWhiteBalance = t.Auto;
        ctx->CameraWhiteBalance = t.Camera;
        ctx->CameraRed = t.CameraRed;
        ctx->CameraBlue = t.CameraBlue;
        ctx->BlackLevel = t.Black;
        ctx->WhiteLevel = t.White;
        static const int level[3] = {1100, 2100, 600};
        if (t.FillWhiteTable)
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    ctx->WhiteTable[r][c] = uint16_t(level[color_at_site(*ctx, r, c)]);
        FillMosaic(*ctx, [](int color, int, int) { return level[color]; });
        Cell(*ctx, 3, 3)[color_at_site(*ctx, 3, 3)] = 0;  // a site never written

        apply_white_balance(*ctx);

        const int32_t black = t.Black >= t.White ? 0 : t.Black;
        EXPECT_EQ(ctx->WhiteLevel, t.White - black);
        for (int c = 0; c < 3; ++c) {
            if (std::isnan(t.Expected[c]))
                EXPECT_TRUE(std::isnan(ctx->Multipliers[c]));
            else
                EXPECT_FLOAT_EQ(ctx->Multipliers[c], t.Expected[c]) << c;
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const int color = color_at_site(*ctx, r, c);
                const double m = ctx->Multipliers[color];
                const double v = std::isnan(m) ? 0 : std::clamp((level[color] - black) * m, 0.0, double(ctx->WhiteLevel));
                const int expected = (r == 3 && c == 3) ? 0 : int(v);
                EXPECT_EQ(Cell(*ctx, r, c)[color], expected) << r << "," << c;
            }
    }
}

// A colour that no site shows (or only at black) has no average: the table's multipliers stay.
TEST(CameraRawDevelop, AutoWhiteBalanceWithAMissingColourKeepsTheMultipliers)
{
    auto ctx = MakeContext(4, 4);
    ctx->Multipliers[0] = 2;
    ctx->Multipliers[2] = 1.5f;
    ctx->UseMatrix = true;
    ctx->AutoWhiteBalance = true;
    FillMosaic(*ctx, [](int color, int, int) { return color == 2 ? 0 : 1000; });
    apply_white_balance(*ctx);
    EXPECT_FLOAT_EQ(ctx->Multipliers[0], 2);
    EXPECT_FLOAT_EQ(ctx->Multipliers[1], 1);
    EXPECT_FLOAT_EQ(ctx->Multipliers[2], 1.5f);
}

// Bilinear interpolation is exact on a plane: every interior site gets the missing colours of
// a linear ramp, in each of the four phases of the Bayer pattern and on a four-colour pattern
// (second green as colour 3); edges keep what they hold.
TEST(CameraRawDevelop, InterpolationReproducesALinearRampInEveryPhase)
{
    const struct {
        uint32_t Pattern;
        int Colors;
    } cases[] = {{0x94949494u, 3}, {0x61616161u, 3}, {0x16161616u, 3}, {0x49494949u, 3}, {0xb4b4b4b4u, 4}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.Pattern);
        auto ctx = MakeContext(9, 12, t.Pattern);
        ctx->ColorCount = t.Colors;
        auto ramp = [](int color, int row, int col) { return 1000 * (color + 1) + 37 * col + 23 * row; };
        FillMosaic(*ctx, ramp);
        vng_interpolate(*ctx);
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 12; ++c) {
                const bool edge = r == 0 || c == 0 || r == 8 || c == 11;
                for (int color = 0; color < t.Colors; ++color) {
                    const int expected = edge && color != color_at_site(*ctx, r, c) ? 0 : ramp(color, r, c);
                    ASSERT_EQ(Cell(*ctx, r, c)[color], expected) << r << "," << c << " colour " << color;
                }
            }
    }
}

struct TMixCase {
    const char* Name;
    int Colors;
    bool Matrix, CMY;
    uint16_t In[4];
    uint16_t Out[3];
};

TEST(CameraRawDevelop, MixToRgbConvertsAndMeasuresBrightness)
{
    const TMixCase cases[] = {
        {"rgb as is", 3, false, false, {300, 400, 1200, 0}, {300, 400, 1200}},
        {"matrix, limited to white", 3, true, false, {1000, 2000, 3000, 0}, {1500, 0, 5000}},
        {"cmy", 3, false, true, {100, 300, 600, 0}, {0, 800, 400}},
        {"one colour", 1, false, false, {700, 9, 9, 9}, {700, 700, 700}},
        {"four colours fold the second green", 4, false, false, {10, 100, 20, 300}, {10, 200, 20}},
    };
    for (const TMixCase& t : cases) {
        SCOPED_TRACE(t.Name);
        auto ctx = MakeContext(3, 3);
        ctx->ColorCount = t.Colors;
        ctx->UseMatrix = t.Matrix;
        ctx->IsCMY = t.CMY;
        ctx->WhiteLevel = 5000;
        ctx->Border = 1;
        const float m[3][4] = {{0.5f, 0.5f, 0, 0}, {1, -1, 0, 0}, {0, 0, 2, 0}};
        std::memcpy(ctx->Matrix, m, sizeof m);
        std::memcpy(Cell(*ctx, 1, 1), t.In, sizeof t.In);
        Cell(*ctx, 0, 0)[0] = 999;  // the border is not converted
        mix_to_rgb(*ctx);
        const uint16_t* p = Cell(*ctx, 1, 1);
        EXPECT_EQ(p[0], t.Out[0]);
        EXPECT_EQ(p[1], t.Out[1]);
        EXPECT_EQ(p[2], t.Out[2]);
        const int b = int(std::sqrt(double(t.Out[0]) * t.Out[0] + double(t.Out[1]) * t.Out[1] +
                                    double(t.Out[2]) * t.Out[2]) / 2);
        EXPECT_EQ(p[3], b);
        EXPECT_EQ(ctx->HistogramTable[b >> 3], 1u);
        EXPECT_EQ(Cell(*ctx, 0, 0)[0], 999);
        EXPECT_EQ(Cell(*ctx, 0, 0)[3], 0);
    }
}

// A 12 x 12 array, grey 1000 but for two grey 4000 cells and one coloured cell. The top 1 %
// (one cell of 144) of the histogram starts in bin 3464 >> 3 = 433, so white is 433 << 4 and,
// at gamma 1, every channel is scaled by 442 / 6928. The border goes, stretching repeats.
TEST(CameraRawDevelop, OutputMapsThroughTheWhitePointAndStretches)
{
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        auto ctx = MakeContext(12, 12);
        for (int i = 0; i < 144; ++i)
            for (int c = 0; c < 3; ++c)
                ctx->Pixels[i][c] = 1000;
        for (int c = 0; c < 3; ++c)
            Cell(*ctx, 3, 4)[c] = Cell(*ctx, 5, 6)[c] = 4000;
        const uint16_t colour[3] = {1000, 500, 250};
        std::memcpy(Cell(*ctx, 1, 1), colour, sizeof colour);
        ctx->Border = 1;
        ctx->StretchX = 2;
        ctx->StretchY = 3;
        mix_to_rgb(*ctx);
        TQXBitmap bitmap;
        if (sixteen)
            write_ppm16(*ctx, bitmap);
        else
            write_ppm(*ctx, bitmap);
        EXPECT_FALSE(ctx->Pixels);
        ASSERT_EQ(bitmap.GetWidth(), 20);
        ASSERT_EQ(bitmap.GetHeight(), 30);
        ASSERT_EQ(bitmap.GetPixelFormat(), sixteen ? qxRGB48 : qx24RGB);
        const double f = 442.0 / 6928 * (sixteen ? 65535.0 / 255 : 1);
        const int top = sixteen ? 65535 : 255;
        auto expect = [&](int x, int y, int r, int g, int b) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            if (sixteen) {
                const TQXRGB48 p = bitmap.GetPixel48(x, y);
                EXPECT_EQ(p.r, r);
                EXPECT_EQ(p.g, g);
                EXPECT_EQ(p.b, b);
            } else {
                const TQXRGB p = bitmap.GetPixel24(x, y);
                EXPECT_EQ(p.r, r);
                EXPECT_EQ(p.g, g);
                EXPECT_EQ(p.b, b);
            }
        };
        const int grey = int(1000 * f);
        // cell (1, 1) is output pixel (0, 0), repeated 2 across and 3 down
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x)
                expect(x, y, int(1000 * f), int(500 * f), int(250 * f));
        expect(2, 0, grey, grey, grey);
        expect(19, 29, grey, grey, grey);
        // cell (3, 4): output column 3 x 2, row 2 x 3, clamped at the top
        expect(6, 6, top, top, top);
        expect(7, 8, top, top, top);
    }
}

// A negative brightness from the caller's parameters gives black rather than wrapped bytes.
TEST(CameraRawDevelop, NegativeBrightnessGivesBlack)
{
    auto ctx = MakeContext(4, 4);
    for (int i = 0; i < 16; ++i)
        ctx->Pixels[i][0] = ctx->Pixels[i][1] = ctx->Pixels[i][2] = uint16_t(500 + 100 * i);
    ctx->Brightness = -1;
    mix_to_rgb(*ctx);
    TQXBitmap bitmap;
    write_ppm(*ctx, bitmap);
    ASSERT_EQ(bitmap.GetWidth(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bitmap.GetPixel24(x, y), (TQXRGB{0, 0, 0}));
}

// A diamond of lit pixels in a 45-degree image. Row 0 is lit from column 3 to 5, so the upright
// image is 2 x 5 wide and 2 x (8 - 3) - 4 high; its first column and last row stay black.
TEST(CameraRawDevelop, FujiUnrotateTurnsTheDiamondUpright)
{
    TQXBitmap rotated(8, 8, qx24RGB);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool lit = y > 0 || (x >= 3 && x <= 5);
            rotated.SetPixel24(x, y, lit ? TQXRGB{uint8_t(4 * x), uint8_t(8 * y), 200} : TQXRGB{0, 0, 0});
        }
    fuji_unrotate_rgb24(rotated);
    ASSERT_EQ(rotated.GetWidth(), 10);
    ASSERT_EQ(rotated.GetHeight(), 6);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(rotated.GetPixel24(0, y), (TQXRGB{0, 0, 0})) << y;
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(rotated.GetPixel24(x, 5), (TQXRGB{0, 0, 0})) << x;
    // Source (y 1, x 3) lands in grid row 1 + 3 - 5 + 5 = 4, column (3 + 5 - 1 - 1) / 2 = 3:
    // output row 3, column 6 or 7, whichever makes row + column even with the grid row.
    EXPECT_EQ(rotated.GetPixel24(6, 3), (TQXRGB{12, 8, 200}));
}

TEST(CameraRawDevelop, FujiUnrotateLeavesAnUnlitFirstRowAlone)
{
    TQXBitmap rotated(6, 5, qxRGB48);
    rotated.SetPixel48(2, 3, TQXRGB48{1, 2, 3});
    fuji_unrotate_rgb48(rotated);
    EXPECT_EQ(rotated.GetWidth(), 6);
    EXPECT_EQ(rotated.GetHeight(), 5);
    EXPECT_EQ(rotated.GetPixel48(2, 3).b, 3);
}

}  // namespace
