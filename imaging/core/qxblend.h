// How one colour is combined into a destination pixel when images are drawn over each other:
// the layer-composition modes of the renderer.
#pragma once

#include "imaging/core/qxkutils.h"

#include <cstdint>

namespace imaging {

enum TQXBlendMode : uint8_t {
    bmCopy = 0,
    bmAdd,
    bmDifference,
    bmDivide,
    bmMultiply,
    bmOr,
    bmAnd,
    bmXor,
    bmLighten,
    bmDarken,
    bmAverage,
    bmScreen,
    bmNegation,
    bmExclusion,
    bmOverlay,
    bmHardLight,
    bmSoftLight,
    bmSoftLightInt,
    bmColorDodge,
    bmColorBurn,
    bmReverseDodge,
    bmReverseBurn,
    bmSoftDodge,
    bmSoftBurn,
    bmSquareDodge,
    bmReverseSquareDodge,
    bmSquareBurn,
    bmReverseSquareBurn,
    bmLinearBurn,
    bmCosineSum,
    bmLinearLight,
    bmRedOnly,
    bmGreenOnly,
    bmBlueOnly,
    bmHue,
    bmSaturation,
    bmColor,
    bmHueLightness,
    bmGrayMix,
    bmGreenBlue,
    bmAnaglyph,
    bmEvenRows,
    bmOddRows,
};
constexpr int kBlendModeCount = 43;

// The engine-wide cosine weights: T[i] = 64 - cos(i x pi / 255) x 64, to the nearest integer
// (ties to even); T[0] = 0, T[255] = 128. Filled once, on first use.
const int32_t* CosineWeights();

// Combines source into dest by mode; row is dest's row (bmEvenRows, bmOddRows). A mode of 43 or
// more leaves dest unchanged.
void BlendPixel(const TQXRGB& source, TQXRGB& dest, TQXBlendMode mode, int32_t row);

// The same rule as a function chosen once, for loops over many pixels (nullptr for a mode of 43
// or more: nothing to do).
using TBlendFunction = void (*)(const TQXRGB& source, TQXRGB& dest, int32_t row);
TBlendFunction BlendFunction(TQXBlendMode mode);

}  // namespace imaging
