// Outline shapes fitted to a rectangle, as GDI regions (the caller deletes them): stars, arrows,
// lightning bolts, explosions, a cross and a heart.
//
//   0 five-pointed star     1 six-pointed star       2-5 diagonal arrow (as stored, x, y, x and y
//   6-7 lightning bolt (as stored, x mirrored)           mirrored; head at the top left)
//   8-9 explosion (as stored, x and y mirrored)      10 cross
//   11-14 feathered diagonal arrow (as 2-5)          15 heart
//
// Only the low 7 bits of a shape number count (128 + k is k); 16-127 give no region (nullptr).
#pragma once

#include "platform/gdi.h"

#include <cstdint>
#include <vector>

namespace imaging {

plat::HRGN ShapeRegion(uint8_t Shape, const plat::TRect& Rect);
// The same with the box given by its top-left corner and size. Zero or negative sizes go to the
// region calls as they come.
plat::HRGN ShapeRegionXY(uint8_t Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height);

// The vertices of a polygon shape (0-9, 11-14) in the box, fitted as ShapeRegionXY fits them:
// unit point (x, y), mirrored as the variant says, becomes (Round((Width - 1) x) + Left,
// Round((Height - 1) y) + Top) with the box after fitting. Empty for the cross, the heart and
// numbers without a shape.
std::vector<plat::TPoint> ShapePolygon(uint8_t Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height);

// The point at Angle degrees, measured clockwise from straight up, on the circle of Radius about
// Centre. A negative radius counts as 0 (a collapsed heart's lobes give one).
plat::TPoint PointOnCircle(plat::TPoint Centre, int32_t Radius, double Angle);

// Shrinks the box to the square of side Min(Width, Height) centred in it.
void SquareInRect(int32_t& Left, int32_t& Top, int32_t& Width, int32_t& Height);

}  // namespace imaging
