#include "imaging/core/qxblend.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;

TQXRGB Same(uint8_t v) { return TQXRGB{v, v, v}; }

// One worked pair per channel rule: source 200 over destination 100 in every channel, and the
// cases where a rule turns at an edge.
TEST(BlendPixel, ChannelRulesOnWorkedValues)
{
    struct Case {
        TQXBlendMode mode;
        uint8_t s, d, expected;
    };
    const Case cases[] = {
        {bmCopy, 200, 100, 200},
        {bmAdd, 200, 100, 255},
        {bmDifference, 200, 100, 100},
        {bmDivide, 200, 100, 0},
        {bmDivide, 100, 200, 2},
        {bmDivide, 0, 200, 200},  // divides by 1
        {bmMultiply, 200, 100, 78},
        {bmOr, 200, 100, 236},
        {bmAnd, 200, 100, 64},
        {bmXor, 200, 100, 172},
        {bmLighten, 200, 100, 200},
        {bmDarken, 200, 100, 100},
        {bmAverage, 200, 100, 150},
        {bmScreen, 200, 100, 221},
        {bmScreen, 128, 128, 191},
        {bmNegation, 200, 100, 210},
        {bmExclusion, 200, 100, 144},
        {bmExclusion, 255, 255, 2},
        {bmExclusion, 0, 255, 255},
        {bmOverlay, 200, 100, 156},
        {bmOverlay, 100, 200, 189},
        {bmHardLight, 200, 100, 189},
        {bmHardLight, 100, 200, 156},
        {bmSoftLight, 200, 100, 133},
        {bmSoftLightInt, 200, 100, 134},
        {bmColorDodge, 200, 100, 255},
        {bmColorDodge, 255, 0, 255},
        {bmColorDodge, 100, 50, 82},
        {bmColorBurn, 200, 100, 57},
        {bmColorBurn, 0, 100, 0},
        {bmReverseDodge, 200, 100, 255},
        {bmReverseDodge, 50, 100, 82},
        {bmReverseBurn, 200, 100, 115},
        {bmReverseBurn, 200, 0, 0},
        {bmSoftDodge, 200, 100, 185},
        {bmSoftDodge, 100, 50, 41},
        {bmSoftBurn, 200, 100, 156},
        {bmSoftBurn, 50, 100, 41},
        {bmSquareDodge, 200, 100, 181},
        {bmReverseSquareDodge, 200, 100, 255},
        {bmSquareBurn, 200, 100, 135},
        {bmReverseSquareBurn, 200, 100, 225},
        {bmLinearBurn, 200, 100, 44},
        {bmLinearBurn, 100, 100, 0},
        {bmCosineSum, 200, 100, 157},
        {bmLinearLight, 200, 100, 244},
        {bmLinearLight, 100, 200, 144},
        {bmLinearLight, 10, 100, 0},
    };
    for (const Case& c : cases) {
        TQXRGB d = Same(c.d);
        BlendPixel(Same(c.s), d, c.mode, 0);
        EXPECT_EQ(d.b, c.expected) << "mode " << int(c.mode) << " s " << int(c.s) << " d " << int(c.d);
        EXPECT_EQ(d.g, c.expected) << "mode " << int(c.mode);
        EXPECT_EQ(d.r, c.expected) << "mode " << int(c.mode);
    }
}

// Rules that take whole pixels: channels picked apart, HSL mixes, grey, anaglyph and rows.
TEST(BlendPixel, PixelRulesOnWorkedValues)
{
    struct Case {
        TQXBlendMode mode;
        TQXRGB s, d;
        int32_t row;
        TQXRGB expected;
    };
    const TQXRGB red{0, 0, 255}, blue{255, 0, 0}, darkBlue{128, 0, 0};
    const Case cases[] = {
        {bmRedOnly, {1, 2, 3}, {10, 20, 30}, 0, {10, 20, 3}},
        {bmGreenOnly, {1, 2, 3}, {10, 20, 30}, 0, {10, 2, 30}},
        {bmBlueOnly, {1, 2, 3}, {10, 20, 30}, 0, {1, 20, 30}},
        {bmGreenBlue, {1, 2, 3}, {10, 20, 30}, 0, {1, 2, 30}},
        {bmHue, red, blue, 0, red},                             // red's hue, blue's saturation and lightness
        {bmColor, red, darkBlue, 0, {0, 0, 128}},               // lightness of the dark blue
        {bmHueLightness, red, {192, 64, 64}, 0, {63, 63, 192}},  // saturation of the destination
        {bmGrayMix, Same(200), Same(100), 0, {200, 200, 100}},
        {bmAnaglyph, Same(200), Same(100), 0, {204, 209, 87}},
        {bmEvenRows, Same(200), Same(100), 2, Same(200)},
        {bmEvenRows, Same(200), Same(100), 3, Same(100)},
        {bmOddRows, Same(200), Same(100), 3, Same(200)},
        {bmOddRows, Same(200), Same(100), 0, Same(100)},
        {TQXBlendMode(43), Same(200), Same(100), 0, Same(100)},
        {TQXBlendMode(255), Same(200), Same(100), 0, Same(100)},
    };
    for (const Case& c : cases) {
        TQXRGB d = c.d;
        BlendPixel(c.s, d, c.mode, c.row);
        EXPECT_EQ(d.b, c.expected.b) << "mode " << int(c.mode);
        EXPECT_EQ(d.g, c.expected.g) << "mode " << int(c.mode);
        EXPECT_EQ(d.r, c.expected.r) << "mode " << int(c.mode);
    }
    // Soft light follows each channel's own source value: red lightens, blue and green darken.
    TQXRGB grey = Same(100);
    BlendPixel(red, grey, bmSoftLight, 0);
    EXPECT_GT(grey.r, 100);
    EXPECT_LT(grey.g, 100);
    EXPECT_LT(grey.b, 100);
}

TEST(BlendPixel, CosineWeightsRunFromZeroTo128)
{
    const int32_t* t = CosineWeights();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 128);
    EXPECT_EQ(t[100], 43);
    EXPECT_EQ(t[200], 114);
    for (int i = 1; i < 256; ++i) EXPECT_LE(t[i - 1], t[i]);
}

}  // namespace
