// Region geometry of the transition painters: a rectangle list that becomes one region in a
// single ExtCreateRegion call, the strip patterns built on it (bars, shreds, speckles), the grid
// of element centres several painters share, pie and polygon regions and point rotation. Every
// region returned is a new GDI region the caller deletes; 0 (nullptr) means no region.
#pragma once

#include "platform/gdi.h"
#include "platform/object.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace imaging {

// Deletes a region when it leaves scope (the painters' temporaries, also on an exception).
struct TRegionDeleter {
    void operator()(plat::HRGN r) const { plat::DeleteObject(r); }
};
using TRegionPtr = std::unique_ptr<plat::HRGN__, TRegionDeleter>;

// A growing list of rectangles kept as RGNDATA: the 32-byte header followed by the rectangles,
// 16 bytes each (left, top, right, bottom), stored as given (not normalised).
class TComplexRegion : public plat::TObject {
public:
    TComplexRegion() { Clear(); }

    // Frees the block: no rectangles, capacity 0, bounds left = top = INT32_MAX and
    // right = bottom = -INT32_MAX.
    void Clear();
    // Appends one rectangle and widens the bounds. The block grows by 500 rectangles at a time.
    void AddRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
    // A new region of the rectangles (the header is written into the block first); nullptr when
    // no rectangle was added.
    plat::HRGN MakeRegion();

    int32_t Count() const { return FCount; }
    int32_t Capacity() const { return FCapacity; }
    const plat::TRect& BoundsRect() const { return FBounds; }
    // The block (header, then the rectangles); nullptr after Clear.
    const uint8_t* Data() const { return FData.empty() ? nullptr : FData.data(); }
    size_t DataSize() const { return FData.size(); }

private:
    std::vector<uint8_t> FData;
    int32_t FCapacity = 0;
    int32_t FCount = 0;
    plat::TRect FBounds;
};

// Bars that fill in two passes. s = Min(W, H) div 50 + 1. While A <= W the even strips grow to A
// (ModeH 1, 5 from the right; 2, 4 from the left; 3 even strips from the right and odd ones from
// the left); for A > W the even strips are full and the odd ones grow over A - W (1, 4 from the
// right; 2, 5 from the left). Vertical strips likewise with B, H and ModeV (1 from the bottom).
// A mode of 0 adds no strips in that direction.
plat::HRGN BarsRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t ModeH, int32_t ModeV);

// Strips of s = Min(W, H) div 200 + 1 whose ends are ragged by a random jag of a tenth of the
// frame while the extent is short of it. ModeH 1 from the right, 2 from the left, 3 out from the
// vertical centre line, 4 in from both sides; ModeV 1 from the bottom, 2 from the top, 3 out from
// the horizon, 4 in from top and bottom. Uses the shared random generator.
plat::HRGN ShredsRegion(int32_t CurW, int32_t CurH, int32_t W, int32_t H, int32_t ModeH, int32_t ModeV);

// A solid edge at the current extent with a fringe of random blocks ahead of it that thins out
// with distance. Mode 1 grows from the right (ModeH) or the bottom (ModeV), any other from the
// left or the top. Uses the shared random generator.
plat::HRGN SpecklesRegion(int32_t CurW, int32_t CurH, int32_t W, int32_t H, int32_t ModeH, int32_t ModeV);

// The centres of a grid of pitch Pitch along an axis of length Extent: Pitch, 3 Pitch, ...; a
// further centre follows while the previous one + Pitch < Extent, so the last may lie partly
// outside. A pitch below 1 counts as 1.
std::vector<int32_t> GridCentres(int32_t Pitch, int32_t Extent);

// A WINDING polygon of the centre and Count points on the circle at StartAngle + k (EndAngle -
// StartAngle) / Count, k = 0 .. Count - 1 (angles in radians, clockwise on the screen since y
// points down). Count 0 or less reveals nothing (an empty region).
plat::HRGN PieRegion(int32_t CentreX, int32_t CentreY, int32_t Radius, long double StartAngle, long double EndAngle,
                     int32_t Count);

// Rotates the points 0 .. High in place about (CentreX, CentreY) by Angle radians.
void RotatePointsRadians(plat::TPoint* Points, int32_t High, int32_t CentreX, int32_t CentreY, long double Angle);

// A WINDING polygon region of the points x0, y0, x1, y1, ...
plat::HRGN PolygonRegionFromInts(const int32_t* Coords, size_t Length);
inline plat::HRGN PolygonRegionFromInts(std::initializer_list<int32_t> Coords)
{
    return PolygonRegionFromInts(Coords.begin(), Coords.size());
}

// Nearest integer of an extended value, halves to even; clamped to the int range (NaN 0).
int32_t RoundExtended(long double x);

}  // namespace imaging
