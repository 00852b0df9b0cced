// The region-reveal painters of the transition table: each builds a GDI region for the part of
// the frame the next picture has uncovered at Percent, selects it as the frame canvas's clip
// region, copies the whole of Next at (0, 0) through it, then removes the clip and deletes the
// region. The canvas keeps what earlier ticks drew, so a frame shows the union of all regions so
// far. All share the table's painter signature; the number after each is its table record
// (effect = record + 1).
#pragma once

#include "platform/graphics.h"

#include <cstdint>

namespace imaging {

// Canvas: the frame's canvas (HALFTONE set); Prev, Next: the two pictures; ARect: (0, 0, width,
// height) of the frame; Density: 1 from the player (only the triangular wipe reads it); Percent:
// 0..100.
using TRevealPainterFn = void(plat::TCanvas& Canvas, plat::TBitmap& Prev, plat::TBitmap& Next,
                              const plat::TRect& ARect, int32_t Density, int32_t Percent);

// Declares the region-reveal painters as functions of the shared TRevealPainterFn type, so each
// one can be placed in the transition table at its record number. TRevealPainterFn names a
// function type, not a pointer type, so each line declares a function, and its definition must
// have exactly that alias's parameter list to match. The trailing number is the table record, so
// CurvedWipeFromLeft at record 76 is effect 77. The painters are listed in table order in
// consecutive blocks, so a block's record range can be read from its first and last entries.
TRevealPainterFn CurvedWipeFromLeft; // 76
TRevealPainterFn CurvedWipeFromRight; // 77
TRevealPainterFn CurvedWipeFromTop; // 78
TRevealPainterFn CurvedWipeFromBottom; // 79
TRevealPainterFn CurvedWipeFromTopLeft; // 80
TRevealPainterFn CurvedWipeFromTopRight; // 81
TRevealPainterFn CurvedWipeFromBottomLeft; // 82
TRevealPainterFn CurvedWipeFromBottomRight; // 83
// Ten bar painters take records 84 through 93, which are effects 85 through 94.
TRevealPainterFn BarsInFromLeft; // 84
TRevealPainterFn BarsInFromRight; // 85
TRevealPainterFn BarsFromTop; // 86
TRevealPainterFn BarsFromBottom; // 87
TRevealPainterFn BarsLeftThenRight; // 88
TRevealPainterFn BarsRightThenLeft; // 89
TRevealPainterFn BarsTopThenBottom; // 90
TRevealPainterFn BarsBottomThenTop; // 91
TRevealPainterFn BarsFromBothSides; // 92
TRevealPainterFn BarsFromTopAndBottom; // 93
// Eighteen shredded painters take records 94 through 111, which are effects 95 through 112.
TRevealPainterFn ShreddedFromLeft; // 94
TRevealPainterFn ShreddedFromRight; // 95
TRevealPainterFn ShreddedFromTop; // 96
TRevealPainterFn ShreddedFromBottom; // 97
TRevealPainterFn ShreddedFromTopAndLeft; // 98
TRevealPainterFn ShreddedFromTopAndRight; // 99
TRevealPainterFn ShreddedFromBottomAndLeft; // 100
TRevealPainterFn ShreddedFromBottomAndRight; // 101
TRevealPainterFn ShreddedFromHorizonAndLeft; // 102
TRevealPainterFn ShreddedFromHorizonAndRight; // 103
TRevealPainterFn ShreddedFromTopAndVerticalCenter; // 104
TRevealPainterFn ShreddedFromBottomAndVerticalCenter; // 105
TRevealPainterFn ShreddedFromCenter; // 106
TRevealPainterFn ShreddedToCenter; // 107
TRevealPainterFn ShreddedInToHorizon; // 108
TRevealPainterFn ShreddedInToVerticalCenter; // 109
TRevealPainterFn ShreddedOutFromHorizon; // 110
TRevealPainterFn ShreddedOutFromVerticalCenter; // 111
// The four expanding painters in this block take records 112 through 115. The heart, star,
// explosion and lightning-bolt expanding painters come later, at records 195 through 199.
TRevealPainterFn ExpandingRectangles; // 112
TRevealPainterFn ExpandingTriangles; // 113
TRevealPainterFn ExpandingCircles; // 114
TRevealPainterFn ExpandingDiamonds; // 115
// Two circular wipes take records 116 and 117. The outward one is on the even record and the
// inward one on the odd.
TRevealPainterFn CircularWipeFromCenter; // 116
TRevealPainterFn CircularWipeToCenter; // 117
// Fourteen crisscross painters take records 118 through 131. The four bounce variants at 122
// through 125 follow the four plain corner variants and use the same corner order.
TRevealPainterFn CrisscrossWipeFromTopLeft; // 118
TRevealPainterFn CrisscrossWipeFromTopRight; // 119
TRevealPainterFn CrisscrossWipeFromBottomLeft; // 120
TRevealPainterFn CrisscrossWipeFromBottomRight; // 121
TRevealPainterFn CrisscrossWipeBounceFromTopLeft; // 122
TRevealPainterFn CrisscrossWipeBounceFromTopRight; // 123
TRevealPainterFn CrisscrossWipeBounceFromBottomLeft; // 124
TRevealPainterFn CrisscrossWipeBounceFromBottomRight; // 125
TRevealPainterFn CrisscrossWipeFromLeftRightAndTop; // 126
TRevealPainterFn CrisscrossWipeFromLeftRightAndBottom; // 127
TRevealPainterFn CrisscrossWipeFromLeftTopAndBottom; // 128
TRevealPainterFn CrisscrossWipeFromTopLeftRightAndBottom; // 129
TRevealPainterFn CrisscrossWipeFromRightTopAndBottom; // 130
TRevealPainterFn CrisscrossWipeFromBottomLeftTopRight; // 131
TRevealPainterFn WipeDiagonalFromTopLeft; // 132
TRevealPainterFn WipeDiagonalFromTopRight; // 133
TRevealPainterFn WipeDiagonalFromBottomLeft; // 134
TRevealPainterFn WipeDiagonalFromBottomRight; // 135
// From record 136 through 145, each clockwise painter sits on the even record and its
// counterclockwise partner on the next odd one.
TRevealPainterFn DiagonalSweepClockwise; // 136
TRevealPainterFn DiagonalSweepCounterClockwise; // 137
TRevealPainterFn SweepClockwise; // 138
TRevealPainterFn SweepCounterClockwise; // 139
TRevealPainterFn StarburstClockwise; // 140
TRevealPainterFn StarburstCounterClockwise; // 141
TRevealPainterFn RotationalRectangleClockwise; // 142
TRevealPainterFn RotationalRectangleCounterClockwise; // 143
TRevealPainterFn RotationalStarClockwise; // 144
TRevealPainterFn RotationalStarCounterClockwise; // 145
// Four speckled wipes take records 146 through 149, which are effects 147 through 150. The next
// record declared after this block is 158.
TRevealPainterFn SpeckledWipeFromLeft; // 146
TRevealPainterFn SpeckledWipeFromRight; // 147
TRevealPainterFn SpeckledWipeFromTop; // 148
TRevealPainterFn SpeckledWipeFromBottom; // 149

// Numbering resumes at record 158, which is effect 159, with the blinds painters.
TRevealPainterFn HorizontalBlinds; // 158
TRevealPainterFn VerticalBlinds; // 159
TRevealPainterFn UnevenBlindsFromLeft; // 160
TRevealPainterFn UnevenBlindsFromRight; // 161
TRevealPainterFn UnevenBlindsFromTop; // 162
TRevealPainterFn UnevenBlindsFromBottom; // 163
TRevealPainterFn RectanglesFromTheLeft; // 164
TRevealPainterFn RectanglesFromTheRight; // 165
TRevealPainterFn RectanglesFromTheTop; // 166
TRevealPainterFn RectanglesFromTheBottom; // 167
// The clockwise spiral is record 168 and the counterclockwise spiral is record 169.
TRevealPainterFn SpirallingRectangleClockwise; // 168
TRevealPainterFn SpirallingRectangleCounterClockwise; // 169
TRevealPainterFn ArrowWipeFromLeft; // 170
TRevealPainterFn ArrowWipeFromRight; // 171
TRevealPainterFn ArrowWipeFromTop; // 172
TRevealPainterFn ArrowWipeFromBottom; // 173
TRevealPainterFn HorizontalBowTieWipe; // 174
TRevealPainterFn VerticalBowTieWipe; // 175
TRevealPainterFn DiagonalCrossFromCenter; // 176
TRevealPainterFn DiagonalCrossToCenter; // 177
TRevealPainterFn ZigzagWipeFromHorizon; // 178
TRevealPainterFn ZigzagWipeFromVerticalCenter; // 179
TRevealPainterFn DiamondWipeFromCenter; // 180
TRevealPainterFn DiamondWipeToCenter; // 181
TRevealPainterFn DiamondWipeInAndOut; // 182
// TriangularWipe, at record 183, is the only painter here that reads Density. A caller passing a
// value other than 1 therefore changes only this effect's output.
TRevealPainterFn TriangularWipe; // 183
// RandomBigBoxes, at record 184, ends this block. Numbering resumes at record 189.
TRevealPainterFn RandomBigBoxes; // 184

TRevealPainterFn ZigzagWipeToHorizon; // 189
TRevealPainterFn ZigzagWipeToVerticalCenter; // 190
// Four random-shape painters take records 191 through 194.
TRevealPainterFn RandomHearts; // 191
TRevealPainterFn RandomStar5s; // 192
TRevealPainterFn RandomStar6s; // 193
TRevealPainterFn RandomExplosions; // 194
TRevealPainterFn ExpandingHearts; // 195
TRevealPainterFn ExpandingStar5s; // 196
TRevealPainterFn ExpandingStar6s; // 197
TRevealPainterFn ExpandingExplosions; // 198
TRevealPainterFn ExpandingLightningBolts; // 199
// For records 200 through 209, each FromCenter painter is on the even record and its ToCenter
// partner on the next odd one. For example, Star6WipeFromCenter is 204 and Star6WipeToCenter is
// 205.
TRevealPainterFn HeartWipeFromCenter; // 200
TRevealPainterFn HeartWipeToCenter; // 201
TRevealPainterFn Star5WipeFromCenter; // 202
TRevealPainterFn Star5WipeToCenter; // 203
TRevealPainterFn Star6WipeFromCenter; // 204
TRevealPainterFn Star6WipeToCenter; // 205
TRevealPainterFn ExplosionWipeFromCenter; // 206
TRevealPainterFn ExplosionWipeToCenter; // 207
TRevealPainterFn CrossWipeFromCenter; // 208
TRevealPainterFn CrossWipeToCenter; // 209
// Four in-and-out wipes take records 210 through 213. The last one, record 213, is effect 214.
TRevealPainterFn HeartWipeInAndOut; // 210
TRevealPainterFn Star5WipeInAndOut; // 211
TRevealPainterFn Star6WipeInAndOut; // 212
TRevealPainterFn ExplosionWipeInAndOut; // 213

}  // namespace imaging
