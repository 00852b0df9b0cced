// The effect table and the geometry shared by its copy painters.
#include "imaging/proc/transitions_table.h"

#include "imaging/proc/transitions_copy.h"
#include "imaging/proc/transitions_reveal.h"
#include "platform/graphics.h"
#include "platform/mathutil.h"

#include <algorithm>

namespace imaging {

namespace {

// Records in effect order; the player paints records 0-29 itself. Copy and stretch painters are
// in transitions_copy.h, region reveals in transitions_reveal.h.
constexpr TEffect kEffects[TransitionEffectCount] = {
    {"Cross Fade", nullptr, 0, true},  // 0
    {"Fade Out", nullptr, 17, false},  // 1
    {"Fade In", nullptr, 17, false},  // 2
    {"Fade Out then In", nullptr, 0, false},  // 3
    {"Wipe Left to Right", nullptr, 1, true},  // 4
    {"Wipe Left to Right 2", nullptr, 1, true},  // 5
    {"Wipe Right to Left", nullptr, 1, true},  // 6
    {"Wipe Right to Left 2", nullptr, 1, true},  // 7
    {"Wipe Top to Bottom", nullptr, 1, true},  // 8
    {"Wipe Top to Bottom 2", nullptr, 1, true},  // 9
    {"Wipe Bottom to Top", nullptr, 1, true},  // 10
    {"Wipe Bottom to Top 2", nullptr, 1, true},  // 11
    {"Slide from Top Left", nullptr, 9, false},  // 12
    {"Slide from Top Right", nullptr, 9, false},  // 13
    {"Slide from Bottom Left", nullptr, 9, false},  // 14
    {"Slide from Bottom Right", nullptr, 9, false},  // 15
    {"Push Left to Right", nullptr, 10, false},  // 16
    {"Slide Out Left to Right", nullptr, 9, false},  // 17
    {"Push Right to Left", nullptr, 10, false},  // 18
    {"Slide Out Right to Left", nullptr, 9, false},  // 19
    {"Push Top to Bottom", nullptr, 10, false},  // 20
    {"Slide Out Top to Bottom", nullptr, 9, false},  // 21
    {"Push Bottom to Top", nullptr, 10, false},  // 22
    {"Slide Out Bottom to Top", nullptr, 9, false},  // 23
    {"Random Points", nullptr, 14, true},  // 24
    {"Random Boxes", nullptr, 14, true},  // 25
    {"Wipe Out from Center", nullptr, 1, true},  // 26
    {"Wipe In to Center", nullptr, 1, true},  // 27
    {"Expand Out from Center", nullptr, 12, false},  // 28
    {"Expand In to Center", nullptr, 12, false},  // 29
    {"Expand from Left", ExpandFromLeft, 12, false},  // 30
    {"Expand from Right", ExpandFromRight, 12, false},  // 31
    {"Expand from Top", ExpandFromTop, 12, false},  // 32
    {"Expand from Bottom", ExpandFromBottom, 12, false},  // 33
    {"Expand from Top Left", ExpandFromTopLeft, 12, false},  // 34
    {"Expand from Top Right", ExpandFromTopRight, 12, false},  // 35
    {"Expand from Bottom Left", ExpandFromBottomLeft, 12, false},  // 36
    {"Expand from Bottom Right", ExpandFromBottomRight, 12, false},  // 37
    {"Expand in from Left", ExpandInFromLeft, 12, false},  // 38
    {"Expand in from Right", ExpandInFromRight, 12, false},  // 39
    {"Expand in from Top", ExpandInFromTop, 12, false},  // 40
    {"Expand in from Bottom", ExpandInFromBottom, 12, false},  // 41
    {"Expand in to Vertical Center", ExpandInToVerticalCenter, 12, false},  // 42
    {"Expand in to Horizon", ExpandInToHorizon, 12, false},  // 43
    {"Expand in from Sides", ExpandInFromSides, 12, false},  // 44
    {"Expand in from Top and Bottom", ExpandInFromTopAndBottom, 12, false},  // 45
    {"Expand out from Horizon", ExpandOutFromHorizon, 12, false},  // 46
    {"Expand out from Vertical Center", ExpandOutFromVerticalCenter, 12, false},  // 47
    {"Wipe from Top Left", WipeFromTopLeft, 1, true},  // 48
    {"Wipe from Top Right", WipeFromTopRight, 1, true},  // 49
    {"Wipe from Bottom Left", WipeFromBottomLeft, 1, true},  // 50
    {"Wipe from Bottom Right", WipeFromBottomRight, 1, true},  // 51
    {"Wipe in from Top and Bottom", WipeInFromTopAndBottom, 1, true},  // 52
    {"Wipe from Horizon", WipeFromHorizon, 1, true},  // 53
    {"Wipe in from Sides", WipeInFromSides, 1, true},  // 54
    {"Wipe out from Vertical Center", WipeOutFromVerticalCenter, 1, true},  // 55
    {"Build up from Left", BuildUpFromLeft, 16, false},  // 56
    {"Build up from Right", BuildUpFromRight, 16, false},  // 57
    {"Build up from Top", BuildUpFromTop, 16, false},  // 58
    {"Build up from Bottom", BuildUpFromBottom, 16, false},  // 59
    {"Unroll from Left", UnrollFromLeft, 2, true},  // 60
    {"Unroll from Right", UnrollFromRight, 2, true},  // 61
    {"Unroll from Top", UnrollFromTop, 2, true},  // 62
    {"Unroll from Bottom", UnrollFromBottom, 2, true},  // 63
    {"Slide in from Left", SlideInFromLeft, 9, false},  // 64
    {"Slide in from Right", SlideInFromRight, 9, false},  // 65
    {"Slide in from Top", SlideInFromTop, 9, false},  // 66
    {"Slide in from Bottom", SlideInFromBottom, 9, false},  // 67
    {"Shrink to Top Left", ShrinkToTopLeft, 11, false},  // 68
    {"Shrink to Top Right", ShrinkToTopRight, 11, false},  // 69
    {"Shrink to Bottom Left", ShrinkToBottomLeft, 11, false},  // 70
    {"Shrink to Bottom Right", ShrinkToBottomRight, 11, false},  // 71
    {"Shrink to Center", ShrinkToCenter, 11, false},  // 72
    {"Quarters Wipe in to Center", QuartersWipeInToCenter, 1, true},  // 73
    {"Quarters Expand to Center", QuartersExpandToCenter, 12, false},  // 74
    {"Quarters Slide in to Center", QuartersSlideInToCenter, 9, false},  // 75
    {"Curved Wipe from Left", CurvedWipeFromLeft, 3, true},  // 76
    {"Curved Wipe from Right", CurvedWipeFromRight, 3, true},  // 77
    {"Curved Wipe from Top", CurvedWipeFromTop, 3, true},  // 78
    {"Curved Wipe from Bottom", CurvedWipeFromBottom, 3, true},  // 79
    {"Curved Wipe from Top Left", CurvedWipeFromTopLeft, 3, true},  // 80
    {"Curved Wipe from Top Right", CurvedWipeFromTopRight, 3, true},  // 81
    {"Curved Wipe from Bottom Left", CurvedWipeFromBottomLeft, 3, true},  // 82
    {"Curved Wipe from Bottom Right", CurvedWipeFromBottomRight, 3, true},  // 83
    {"Bars in from Left", BarsInFromLeft, 8, true},  // 84
    {"Bars in from Right", BarsInFromRight, 8, true},  // 85
    {"Bars from Top", BarsFromTop, 8, true},  // 86
    {"Bars from Bottom", BarsFromBottom, 8, true},  // 87
    {"Bars Left then Right", BarsLeftThenRight, 8, true},  // 88
    {"Bars Right then Left", BarsRightThenLeft, 8, true},  // 89
    {"Bars Top then Bottom", BarsTopThenBottom, 8, true},  // 90
    {"Bars Bottom then Top", BarsBottomThenTop, 8, true},  // 91
    {"Bars from both Sides", BarsFromBothSides, 8, true},  // 92
    {"Bars from Top and Bottom", BarsFromTopAndBottom, 8, true},  // 93
    {"Shredded from Left", ShreddedFromLeft, 7, true},  // 94
    {"Shredded from Right", ShreddedFromRight, 7, true},  // 95
    {"Shredded from Top", ShreddedFromTop, 7, true},  // 96
    {"Shredded from Bottom", ShreddedFromBottom, 7, true},  // 97
    {"Shredded from Top and Left", ShreddedFromTopAndLeft, 7, true},  // 98
    {"Shredded from Top and Right", ShreddedFromTopAndRight, 7, true},  // 99
    {"Shredded from Bottom and Left", ShreddedFromBottomAndLeft, 7, true},  // 100
    {"Shredded from Bottom and Right", ShreddedFromBottomAndRight, 7, true},  // 101
    {"Shredded from Horizon and Left", ShreddedFromHorizonAndLeft, 7, true},  // 102
    {"Shredded from Horizon and Right", ShreddedFromHorizonAndRight, 7, true},  // 103
    {"Shredded from Top and Vertical Center", ShreddedFromTopAndVerticalCenter, 7, true},  // 104
    {"Shredded from Bottom and Vertical Center", ShreddedFromBottomAndVerticalCenter, 7, true},  // 105
    {"Shredded from Center", ShreddedFromCenter, 7, true},  // 106
    {"Shredded to Center", ShreddedToCenter, 7, true},  // 107
    {"Shredded in to Horizon", ShreddedInToHorizon, 7, true},  // 108
    {"Shredded in to Vertical Center", ShreddedInToVerticalCenter, 7, true},  // 109
    {"Shredded out from Horizon", ShreddedOutFromHorizon, 7, true},  // 110
    {"Shredded out from Vertical Center", ShreddedOutFromVerticalCenter, 7, true},  // 111
    {"Expanding Rectangles", ExpandingRectangles, 13, true},  // 112
    {"Expanding Triangles", ExpandingTriangles, 13, true},  // 113
    {"Expanding Circles", ExpandingCircles, 13, true},  // 114
    {"Expanding Diamonds", ExpandingDiamonds, 13, true},  // 115
    {"Circular Wipe from Center", CircularWipeFromCenter, 5, true},  // 116
    {"Circular Wipe to Center", CircularWipeToCenter, 5, true},  // 117
    {"Crisscross Wipe from Top Left", CrisscrossWipeFromTopLeft, 8, true},  // 118
    {"Crisscross Wipe from Top Right", CrisscrossWipeFromTopRight, 8, true},  // 119
    {"Crisscross Wipe from Bottom Left", CrisscrossWipeFromBottomLeft, 8, true},  // 120
    {"Crisscross Wipe from Bottom Right", CrisscrossWipeFromBottomRight, 8, true},  // 121
    {"Crisscross Wipe Bounce from Top Left", CrisscrossWipeBounceFromTopLeft, 8, true},  // 122
    {"Crisscross Wipe Bounce from Top Right", CrisscrossWipeBounceFromTopRight, 8, true},  // 123
    {"Crisscross Wipe Bounce from Bottom Left", CrisscrossWipeBounceFromBottomLeft, 8, true},  // 124
    {"Crisscross Wipe Bounce from Bottom Right", CrisscrossWipeBounceFromBottomRight, 8, true},  // 125
    {"Crisscross Wipe from Left Right and Top", CrisscrossWipeFromLeftRightAndTop, 8, true},  // 126
    {"Crisscross Wipe from Left Right and Bottom", CrisscrossWipeFromLeftRightAndBottom, 8, true},  // 127
    {"Crisscross Wipe from Left Top and Bottom", CrisscrossWipeFromLeftTopAndBottom, 8, true},  // 128
    {"Crisscross Wipe from Top Left Right and Bottom", CrisscrossWipeFromTopLeftRightAndBottom, 8, true},  // 129
    {"Crisscross Wipe from Right Top and Bottom", CrisscrossWipeFromRightTopAndBottom, 8, true},  // 130
    {"Crisscross Wipe from Bottom Left Top Right", CrisscrossWipeFromBottomLeftTopRight, 8, true},  // 131
    {"Wipe diagonal from Top Left", WipeDiagonalFromTopLeft, 4, true},  // 132
    {"Wipe diagonal from Top Right", WipeDiagonalFromTopRight, 4, true},  // 133
    {"Wipe diagonal from Bottom Left", WipeDiagonalFromBottomLeft, 4, true},  // 134
    {"Wipe diagonal from Bottom Right", WipeDiagonalFromBottomRight, 4, true},  // 135
    {"Diagonal Sweep Clockwise", DiagonalSweepClockwise, 15, true},  // 136
    {"Diagonal Sweep Counter-Clockwise", DiagonalSweepCounterClockwise, 15, true},  // 137
    {"Sweep Clockwise", SweepClockwise, 15, true},  // 138
    {"Sweep Counter-Clockwise", SweepCounterClockwise, 15, true},  // 139
    {"Starburst Clockwise", StarburstClockwise, 15, true},  // 140
    {"Starburst Counter-Clockwise", StarburstCounterClockwise, 15, true},  // 141
    {"Rotational Rectangle Clockwise", RotationalRectangleClockwise, 15, true},  // 142
    {"Rotational Rectangle Counter-Clockwise", RotationalRectangleCounterClockwise, 15, true},  // 143
    {"Rotational Star Clockwise", RotationalStarClockwise, 15, true},  // 144
    {"Rotational Star Counter-Clockwise", RotationalStarCounterClockwise, 15, true},  // 145
    {"Speckled Wipe from Left", SpeckledWipeFromLeft, 2, true},  // 146
    {"Speckled Wipe from Right", SpeckledWipeFromRight, 2, true},  // 147
    {"Speckled Wipe from Top", SpeckledWipeFromTop, 2, true},  // 148
    {"Speckled Wipe from Bottom", SpeckledWipeFromBottom, 2, true},  // 149
    {"Push Left and Slide out", PushLeftAndSlideOut, 10, false},  // 150
    {"Push Right and Slide out", PushRightAndSlideOut, 10, false},  // 151
    {"Push up and Slide out", PushUpAndSlideOut, 10, false},  // 152
    {"Push down and Slide out", PushDownAndSlideOut, 10, false},  // 153
    {"Push and Squeeze Left", PushAndSqueezeLeft, 10, false},  // 154
    {"Push and Squeeze Right", PushAndSqueezeRight, 10, false},  // 155
    {"Push and Squeeze up", PushAndSqueezeUp, 10, false},  // 156
    {"Push and Squeeze down", PushAndSqueezeDown, 10, false},  // 157
    {"Horizontal Blinds", HorizontalBlinds, 16, true},  // 158
    {"Vertical Blinds", VerticalBlinds, 16, true},  // 159
    {"Uneven Blinds from Left", UnevenBlindsFromLeft, 16, true},  // 160
    {"Uneven Blinds from Right", UnevenBlindsFromRight, 16, true},  // 161
    {"Uneven Blinds from Top", UnevenBlindsFromTop, 16, true},  // 162
    {"Uneven Blinds from Bottom", UnevenBlindsFromBottom, 16, true},  // 163
    {"Rectangles from the Left", RectanglesFromTheLeft, 17, true},  // 164
    {"Rectangles from the Right", RectanglesFromTheRight, 17, true},  // 165
    {"Rectangles from the Top", RectanglesFromTheTop, 17, true},  // 166
    {"Rectangles from the Bottom", RectanglesFromTheBottom, 17, true},  // 167
    {"Spiralling Rectangle Clockwise", SpirallingRectangleClockwise, 15, true},  // 168
    {"Spiralling Rectangle Counter-Clockwise", SpirallingRectangleCounterClockwise, 15, true},  // 169
    {"Arrow Wipe from Left", ArrowWipeFromLeft, 4, true},  // 170
    {"Arrow Wipe from Right", ArrowWipeFromRight, 4, true},  // 171
    {"Arrow Wipe from Top", ArrowWipeFromTop, 4, true},  // 172
    {"Arrow Wipe from Bottom", ArrowWipeFromBottom, 4, true},  // 173
    {"Horizontal Bow Tie Wipe", HorizontalBowTieWipe, 4, true},  // 174
    {"Vertical Bow Tie Wipe", VerticalBowTieWipe, 4, true},  // 175
    {"Diagonal Cross from Center", DiagonalCrossFromCenter, 5, true},  // 176
    {"Diagonal Cross to Center", DiagonalCrossToCenter, 5, true},  // 177
    {"Zigzag Wipe from Horizon", ZigzagWipeFromHorizon, 4, true},  // 178
    {"Zigzag Wipe from Vertical Center", ZigzagWipeFromVerticalCenter, 4, true},  // 179
    {"Diamond Wipe from Center", DiamondWipeFromCenter, 5, true},  // 180
    {"Diamond Wipe to Center", DiamondWipeToCenter, 5, true},  // 181
    {"Diamond Wipe In and Out", DiamondWipeInAndOut, 6, true},  // 182
    {"Triangular Wipe", TriangularWipe, 4, true},  // 183
    {"Random Big Boxes", RandomBigBoxes, 14, true},  // 184
    {"Page Flip", PageFlip, 0, false},  // 185
    {"Page Flip 2", PageFlip2, 0, false},  // 186
    {"Reverse Page Flip", ReversePageFlip, 0, false},  // 187
    {"Reverse Page Flip 2", ReversePageFlip2, 0, false},  // 188
    {"Zigzag Wipe To Horizon", ZigzagWipeToHorizon, 4, true},  // 189
    {"Zigzag Wipe To Vertical Center", ZigzagWipeToVerticalCenter, 4, true},  // 190
    {"Random Hearts", RandomHearts, 14, true},  // 191
    {"Random 5 Pointed Stars", RandomStar5s, 14, true},  // 192
    {"Random 6 Pointed Stars", RandomStar6s, 14, true},  // 193
    {"Random Explosions", RandomExplosions, 14, true},  // 194
    {"Expanding Hearts", ExpandingHearts, 13, true},  // 195
    {"Expanding 5 Pointed Stars", ExpandingStar5s, 13, true},  // 196
    {"Expanding 6 Pointed Stars", ExpandingStar6s, 13, true},  // 197
    {"Expanding Explosions", ExpandingExplosions, 13, true},  // 198
    {"Expanding Lightning Bolts", ExpandingLightningBolts, 13, true},  // 199
    {"Heart Wipe from Center", HeartWipeFromCenter, 5, true},  // 200
    {"Heart Wipe to Center", HeartWipeToCenter, 5, true},  // 201
    {"5 Pointed Star Wipe from Center", Star5WipeFromCenter, 5, true},  // 202
    {"5 Pointed Star Wipe to Center", Star5WipeToCenter, 5, true},  // 203
    {"6 Pointed Star Wipe from Center", Star6WipeFromCenter, 5, true},  // 204
    {"6 Pointed Star Wipe to Center", Star6WipeToCenter, 5, true},  // 205
    {"Explosion Wipe from Center", ExplosionWipeFromCenter, 5, true},  // 206
    {"Explosion Wipe to Center", ExplosionWipeToCenter, 5, true},  // 207
    {"Cross Wipe from Center", CrossWipeFromCenter, 5, true},  // 208
    {"Cross Wipe to Center", CrossWipeToCenter, 5, true},  // 209
    {"Heart Wipe In and Out", HeartWipeInAndOut, 6, true},  // 210
    {"5 Pointed Star Wipe In and Out", Star5WipeInAndOut, 6, true},  // 211
    {"6 Pointed Star Wipe In and Out", Star6WipeInAndOut, 6, true},  // 212
    {"Explosion Wipe In and Out", ExplosionWipeInAndOut, 6, true},  // 213
};

}  // namespace

// Exposes the internal kEffects array as a read-only pointer. Indexes 0 to TransitionEffectCount -
// 1 are valid, and through TransitionEffectRecord index i serves effect i + 1.
const TEffect* const TransitionEffectTable = kEffects;

// Maps an effect number to its record by subtracting one; there is no lookup by name or painter.
// Trace: effect 31 (qxttExpandFromLeft) reads kEffects[30], "Expand from Left", with painter
// ExpandFromLeft and category 12. Effect 1 reads record 0, "Cross Fade", whose painter is nullptr.
// A caller must therefore check Painter before calling it, even when the returned record pointer
// is not null.
const TEffect* TransitionEffectRecord(int32_t Effect)
{
    // Both bounds are inclusive: 0, negative numbers and anything from 214 on give nullptr. The
    // highest index read here is therefore 212, for Effect 213.
    if (Effect < 1 || Effect > qxttPanZoom) return nullptr;
    // Effect 2 (qxttFadeOut) gives record 1, "Fade Out", with no painter and category 17.
    return &kEffects[Effect - 1];
}

// Trace for a 640 x 480 frame at Percent 50: the landscape branch gives CurW = MulDiv(640, 50,
// 100) = 320 and CurH = MulDiv(320, 480, 640) = 240. At 0 both extents are 0, and at 100 they are
// 640 x 480. Percent is not clamped, so 150 gives 960 x 720.
void ScaledExtent(const plat::TRect& ARect, int32_t Percent, int32_t& W, int32_t& H, int32_t& CurW, int32_t& CurH)
{
    // Each side is Right - Left or Bottom - Top, so the rectangle's right and bottom edges are
    // exclusive.
    W = ARect.Right - ARect.Left;
    H = ARect.Bottom - ARect.Top;
    // An empty frame has no extent (the kernel's MulDiv would answer -1 for the zero divisor).
    if (W == 0 && H == 0) {
        // Only a frame with both sides zero needs this guard. With one side zero, the other side
        // is the divisor below: 0 x 480 takes the else branch, divides by 480 and yields CurW 0,
        // and 640 x 0 yields CurH 0.
        CurW = CurH = 0;
        return;
    }
    // The longer side is scaled from Percent and the shorter side is derived from it in the W:H
    // ratio, which keeps CurW:CurH close to W:H. A square frame takes this branch.
    if (W >= H) {
        CurW = plat::MulDiv(W, Percent, 100);
        // CurH follows CurW in the ratio H / W; in the trace above, 320 x 480 / 640 = 240.
        CurH = plat::MulDiv(CurW, H, W);
    } else {
        // Portrait trace: 300 x 600 at Percent 25 gives CurH = MulDiv(600, 25, 100) = 150.
        CurH = plat::MulDiv(H, Percent, 100);
        // CurW = MulDiv(150, 300, 600) = 75, so the 1:2 shape of the frame is kept.
        CurW = plat::MulDiv(CurH, W, H);
    }
}

// Clips the source rectangle, turns mirroring into reversed destination edges and makes a single
// StretchBlt from Source's canvas onto Canvas. Dest and Src arrive by value, so swapping Dest's
// edges never touches the caller's rectangles.
void StretchMirrored(plat::TCanvas& Canvas, plat::TRect Dest, plat::TBitmap& Source, plat::TRect Src, bool MirrorH,
                     bool MirrorV)
{
    // Src cut to the bitmap; an empty intersection is the empty rectangle (nothing is copied).
    plat::TRect s{std::max(Src.Left, 0), std::max(Src.Top, 0), std::min(Src.Right, Source.Width()),
                  std::min(Src.Bottom, Source.Height())};
    // Src (-10, -5, 50, 40) on a 32 x 32 bitmap becomes (0, 0, 32, 32). Src (40, 0, 60, 10)
    // becomes (40, 0, 32, 10), whose right is not past its left, so s turns all zeros and
    // StretchBlt receives a 0 x 0 source. Dest is not shrunk to match, so a partly clipped source
    // is stretched over the whole of Dest.
    if (s.Right <= s.Left || s.Bottom <= s.Top) s = plat::TRect{};
    // Trace: Dest (10, 0, 110, 50) with MirrorH becomes Left 111, Right 9, so StretchBlt is called
    // at x 111 with width 9 - 111 = -102. The negative width makes it draw right to left. The old
    // left is saved first because Dest.Left is overwritten before Right is set.
    if (MirrorH) {
        const int32_t left = Dest.Left;
        Dest.Left = Dest.Right + 1;
        Dest.Right = left - 1;
    }
    // The same swap on the vertical edges: Top 0 and Bottom 50 become Top 51 and Bottom -1, a
    // height of -52 that flips the copy top to bottom. With both flags set, the copy is turned
    // half a turn.
    if (MirrorV) {
        const int32_t top = Dest.Top;
        Dest.Top = Dest.Bottom + 1;
        Dest.Bottom = top - 1;
    }
    const plat::HDC dc = Canvas.Handle();
    // The mode is set on the destination context here instead of being taken from the player, so
    // every caller gets the same scaling. HALFTONE averages blocks of source pixels when the copy
    // is shrunk.
    plat::SetStretchBltMode(dc, plat::HALFTONE);
    // Extents are passed as right minus left and bottom minus top, so a mirrored Dest gives
    // negative sizes and an empty s gives zero ones. SRCCOPY replaces what Canvas holds in Dest
    // with the source pixels and does not blend them.
    plat::StretchBlt(dc, Dest.Left, Dest.Top, Dest.Right - Dest.Left, Dest.Bottom - Dest.Top,
                     Source.Canvas().Handle(), s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top, plat::SRCCOPY);
}

}  // namespace imaging
