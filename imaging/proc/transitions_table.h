// The effect table of the transition player: the names of the effects (TQXTransitionType), one
// TEffect record per effect with the plain painter that draws effects above 30, the painter's
// calling convention, and the small geometry routines the copy painters share. Region geometry
// (pies, rotated polygons, strip patterns) lives with the region builders.
#pragma once

#include "platform/gdi.h"

#include <cstdint>

namespace plat {
class TBitmap;
class TCanvas;
}  // namespace plat

namespace imaging {

// Effect numbers as the views publish them: 0 none, 1-30 painted by the player itself, 31-212
// through the table, 213 the pan-zoom effect.
enum TQXTransitionType : uint8_t {
    qxttNone = 0,
    qxttCrossDissolve = 1,
    qxttFadeOut = 2,
    qxttFadeIn = 3,
    qxttFadeOutIn = 4,
    qxttLeftRight1 = 5,
    qxttLeftRight2 = 6,
    qxttRightLeft1 = 7,
    qxttRightLeft2 = 8,
    qxttUpDown1 = 9,
    qxttUpDown2 = 10,
    qxttDownUp1 = 11,
    qxttDownUp2 = 12,
    qxttFromUpLeft = 13,
    qxttFromUpRight = 14,
    qxttFromBottomLeft = 15,
    qxttFromBottomRight = 16,
    qxttMoveLeftRight1 = 17,
    qxttMoveLeftRight2 = 18,
    qxttMoveRightLeft1 = 19,
    qxttMoveRightLeft2 = 20,
    qxttMoveUpDown1 = 21,
    qxttMoveUpDown2 = 22,
    qxttMoveDownUp1 = 23,
    qxttMoveDownUp2 = 24,
    qxttRandomPoints = 25,
    qxttRandomBoxes = 26,
    qxttCenter1 = 27,
    qxttCenter2 = 28,
    qxttCenterZoom1 = 29,
    qxttCenterZoom2 = 30,
    qxttExpandFromLeft = 31,
    qxttExpandFromRight = 32,
    qxttExpandFromTop = 33,
    qxttExpandFromBottom = 34,
    qxttExpandFromTopLeft = 35,
    qxttExpandFromTopRight = 36,
    qxttExpandFromBottomLeft = 37,
    qxttExpandFromBottomRight = 38,
    qxttExpandInFromLeft = 39,
    qxttExpandInFromRight = 40,
    qxttExpandInFromTop = 41,
    qxttExpandInFromBottom = 42,
    qxttExpandInToVerticalCenter = 43,
    qxttExpandInToHorizon = 44,
    qxttExpandInFromSides = 45,
    qxttExpandInFromTopAndBottom = 46,
    qxttExpandOutFromHorizon = 47,
    qxttExpandOutFromVerticalCenter = 48,
    qxttWipeFromTopLeft = 49,
    qxttWipeFromTopRight = 50,
    qxttWipeFromBottomLeft = 51,
    qxttWipeFromBottomRight = 52,
    qxttWipeInFromTopAndBottom = 53,
    qxttWipeFromHorizon = 54,
    qxttWipeInFromSides = 55,
    qxttWipeOutFromVerticalCenter = 56,
    qxttBuildUpFromLeft = 57,
    qxttBuildUpFromRight = 58,
    qxttBuildUpFromTop = 59,
    qxttBuildUpFromBottom = 60,
    qxttUnrollFromLeft = 61,
    qxttUnrollFromRight = 62,
    qxttUnrollFromTop = 63,
    qxttUnrollFromBottom = 64,
    qxttSlideInFromLeft = 65,
    qxttSlideInFromRight = 66,
    qxttSlideInFromTop = 67,
    qxttSlideInFromBottom = 68,
    qxttShrinkToTopLeft = 69,
    qxttShrinkToTopRight = 70,
    qxttShrinkToBottomLeft = 71,
    qxttShrinkToBottomRight = 72,
    qxttShrinkToCenter = 73,
    qxttQuartersWipeInToCenter = 74,
    qxttQuartersExpandToCenter = 75,
    qxttQuartersSlideInToCenter = 76,
    qxttCurvedWipeFromLeft = 77,
    qxttCurvedWipeFromRight = 78,
    qxttCurvedWipeFromTop = 79,
    qxttCurvedWipeFromBottom = 80,
    qxttCurvedWipeFromTopLeft = 81,
    qxttCurvedWipeFromTopRight = 82,
    qxttCurvedWipeFromBottomLeft = 83,
    qxttCurvedWipeFromBottomRight = 84,
    qxttBarsInFromLeft = 85,
    qxttBarsInFromRight = 86,
    qxttBarsFromTop = 87,
    qxttBarsFromBottom = 88,
    qxttBarsLeftThenRight = 89,
    qxttBarsRightThenLeft = 90,
    qxttBarsTopThenBottom = 91,
    qxttBarsBottomThenTop = 92,
    qxttBarsFrombothSides = 93,
    qxttBarsFromTopAndBottom = 94,
    qxttShreddedFromLeft = 95,
    qxttShreddedFromRight = 96,
    qxttShreddedFromTop = 97,
    qxttShreddedFromBottom = 98,
    qxttShreddedFromTopAndLeft = 99,
    qxttShreddedFromTopAndRight = 100,
    qxttShreddedFromBottomAndLeft = 101,
    qxttShreddedFromBottomAndRight = 102,
    qxttShreddedFromHorizonAndLeft = 103,
    qxttShreddedFromHorizonAndRight = 104,
    qxttShreddedFromTopAndVerticalCenter = 105,
    qxttShreddedFromBottomAndVerticalCenter = 106,
    qxttShreddedFromCenter = 107,
    qxttShreddedToCenter = 108,
    qxttShreddedInToHorizon = 109,
    qxttShreddedInToVerticalCenter = 110,
    qxttShreddedOutFromHorizon = 111,
    qxttShreddedOutFromVerticalCenter = 112,
    qxttExpandingRectangles = 113,
    qxttExpandingTriangles = 114,
    qxttExpandingCircles = 115,
    qxttExpandingDiamonds = 116,
    qxttCircularWipeFromCenter = 117,
    qxttCircularWipeToCenter = 118,
    qxttCrisscrossWipeFromTopLeft = 119,
    qxttCrisscrossWipeFromTopRight = 120,
    qxttCrisscrossWipeFromBottomLeft = 121,
    qxttCrisscrossWipeFromBottomRight = 122,
    qxttCrisscrossWipeBounceFromTopLeft = 123,
    qxttCrisscrossWipeBounceFromTopRight = 124,
    qxttCrisscrossWipeBounceFromBottomLeft = 125,
    qxttCrisscrossWipeBounceFromBottomRight = 126,
    qxttCrisscrossWipeFromLeftRightAndTop = 127,
    qxttCrisscrossWipeFromLeftRightAndBottom = 128,
    qxttCrisscrossWipeFromLeftTopAndBottom = 129,
    qxttCrisscrossWipeFromTopLeftRightAndBottom = 130,
    qxttCrisscrossWipeFromRightTopAndBottom = 131,
    qxttCrisscrossWipeFromBottomLeftTopRight = 132,
    qxttWipeDiagonalFromTopLeft = 133,
    qxttWipeDiagonalFromTopRight = 134,
    qxttWipeDiagonalFromBottomLeft = 135,
    qxttWipeDiagonalFromBottomRight = 136,
    qxttDiagonalSweepClockwise = 137,
    qxttDiagonalSweepCounterClockwise = 138,
    qxttSweepClockwise = 139,
    qxttSweepCounterClockwise = 140,
    qxttStarburstClockwiseFromCenter = 141,
    qxttStarburstCounterClockwiseFromCenter = 142,
    qxttRotationalRectangle = 143,
    qxttRotationalRectangleCounterClockwise = 144,
    qxttRotationalStar = 145,
    qxttRotationalStarCounterClockwise = 146,
    qxttSpeckledWipeFromLeft = 147,
    qxttSpeckledWipeFromRight = 148,
    qxttSpeckledWipeFromTop = 149,
    qxttSpeckledWipeFromBottom = 150,
    qxttPushLeftAndSlideOut = 151,
    qxttPushRightAndSlideOut = 152,
    qxttPushUpAndSlideOut = 153,
    qxttPushDownAndSlideOut = 154,
    qxttPushAndSqueezeLeft = 155,
    qxttPushAndSqueezeRight = 156,
    qxttPushAndSqueezeUp = 157,
    qxttPushAndSqueezeDown = 158,
    qxttHorizontalBlinds = 159,
    qxttVerticalBlinds = 160,
    qxttUnevenBlindsFromLeft = 161,
    qxttUnevenBlindsFromRight = 162,
    qxttUnevenBlindsFromTop = 163,
    qxttUnevenBlindsFromBottom = 164,
    qxttRectanglesFromTheLeft = 165,
    qxttRectanglesFromTheRight = 166,
    qxttRectanglesFromTheTop = 167,
    qxttRectanglesFromTheBottom = 168,
    qxttSpirallingRectangleClockwise = 169,
    qxttSpirallingRectangleCounterClockwise = 170,
    qxttArrowWipeFromLeft = 171,
    qxttArrowWipeFromRight = 172,
    qxttArrowWipeFromTop = 173,
    qxttArrowWipeFromBottom = 174,
    qxttHorizontalBowTieWipe = 175,
    qxttVerticalBowTieWipe = 176,
    qxttDiagonalCrossFromCenter = 177,
    qxttDiagonalCrossToCenter = 178,
    qxttZigzagWipeFromHorizon = 179,
    qxttZigzagWipeFromVerticalCenter = 180,
    qxttDiamondWipeFromCenter = 181,
    qxttDiamondWipeToCenter = 182,
    qxttDiagonalBoxWipe = 183,
    qxttTriangularWipeEffect = 184,
    qxttRandomBigBoxesEffect = 185,
    qxttPageFlipEffect = 186,
    qxttPageFlipEffect2 = 187,
    qxttZigzagWipeToHorizon = 188,
    qxttZigzagWipeToVerticalCenter = 189,
    qxttRandomHearts = 190,
    qxttRandomStar5s = 191,
    qxttRandomStar6s = 192,
    qxttRandomExplosions = 193,
    qxttExpandingHearts = 194,
    qxttExpandingStar5 = 195,
    qxttExpandingStar6 = 196,
    qxttExpandingExplosions = 197,
    qxttExpandingLightningBolts = 198,
    qxttHeartWipeOut = 199,
    qxttHeartWipeIn = 200,
    qxttStar5WipeOut = 201,
    qxttStar5WipeIn = 202,
    qxttStar6WipeOut = 203,
    qxttStar6WipeIn = 204,
    qxttExplosionWipeOut = 205,
    qxttExplosionWipeIn = 206,
    qxttCrossWipeOut = 207,
    qxttCrossWipeIn = 208,
    qxttHeartWipeInAndOut = 209,
    qxttStar5WipeInAndOut = 210,
    qxttStar6WipeInAndOut = 211,
    qxttExplosionWipeInAndOut = 212,
    qxttPanZoom = 213,
};

// One frame of a table effect. Canvas is the player's current frame (stretch mode HALFTONE
// already set), which holds what earlier ticks drew and starts a transition as Prev; ARect is
// (0, 0, width, height) of the frame; Density is 1 from the player (only the triangular wipe
// reads it); Percent runs 0-100. A painter is declared as `TEffectPaint Name;`.
using TEffectPaint = void(plat::TCanvas& Canvas, plat::TBitmap& Prev, plat::TBitmap& Next, const plat::TRect& ARect,
                          int32_t Density, int32_t Percent);
using TEffectPainter = TEffectPaint*;

struct TEffect {
    const char* Name;        // display name
    TEffectPainter Painter;  // nullptr for records 0-29 (the player paints those effects)
    uint8_t Category;        // group of the effect, 0-17
    bool Flag;
};

constexpr int32_t TransitionEffectCount = 214;
// The 214 records; read-only.
extern const TEffect* const TransitionEffectTable;

// The record that effect Effect runs: record Effect - 1, by position only. From effect 188 on
// the record's name lags the enumeration by two (effect 190, qxttRandomHearts, runs "Zigzag
// Wipe To Horizon"), because the table holds two reverse page flips the enumeration lacks; the
// last two records are never reached. nullptr for 0 and for 214 and above, which have no record.
const TEffect* TransitionEffectRecord(int32_t Effect);

// Frame size W x H of ARect and the current extent CurW x CurH at Percent: the longer side is
// scaled by MulDiv first and the other follows it, so the extent keeps the frame's proportions.
void ScaledExtent(const plat::TRect& ARect, int32_t Percent, int32_t& W, int32_t& H, int32_t& CurW, int32_t& CurH);

// Copies Src of Source (cut to the bitmap's bounds) onto Dest of Canvas with StretchBlt SRCCOPY in
// HALFTONE mode; MirrorH and MirrorV flip the copy left to right and top to bottom by handing
// StretchBlt a negative extent (Dest's left becomes right + 1 and its right the old left - 1).
void StretchMirrored(plat::TCanvas& Canvas, plat::TRect Dest, plat::TBitmap& Source, plat::TRect Src, bool MirrorH,
                     bool MirrorV);

}  // namespace imaging
