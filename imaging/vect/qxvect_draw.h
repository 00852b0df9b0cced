#pragma once
// Geometry and compositing helpers shared by the object painter and the per-object drawing of
// the vector view: line-end shapes and the regions the work bitmap is composited over.

#include "platform/gdi.h"

#include <array>
#include <cstdint>
#include <vector>

namespace imaging {

class TQXBitmap;
class TQXCanvas;

// The triangle of a line-end shape at E = (x0, y0) on a line towards O = (x1, y1): shape 1 has its
// base centred on E and its apex `length` along the line; shape 2 its base there and its apex on E.
// Offsets are truncated toward zero before they are added. False (nothing to draw) for shape 0 or
// any shape above 2.
bool LineEndShapePoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shape, int32_t width,
                        int32_t length, std::array<plat::TPoint, 3>& points);

// Draws that triangle with the canvas's current pen and brush and widens drawnRect by its points.
void DrawLineEndShape(TQXCanvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t shape, int32_t width,
                      int32_t length, plat::TRect& drawnRect);

// The region of a width x height work bitmap composited for one object: its drawn bounds grown by
// the pen width on every side, each edge held to 0 .. size - 1, ordered.
plat::TRect ObjectCompositeRegion(const plat::TRect& drawnBounds, int32_t penWidth, int32_t width, int32_t height);

// The region grown for a soft shadow of margin m: m to the left and above (not below 0), 2m wider
// and higher (not beyond the bitmap).
plat::TRect GrowRegionForShadow(const plat::TRect& region, int32_t margin, int32_t width, int32_t height);

// Test switch of the object painter: fill and clear the whole work bitmap for every composited
// object instead of only the part the object reaches (the reference the reach must match).
void SetCompositeWholePlane(bool on);

// The part of a highlighter's box (any corner order, any distance away) inside a width x height
// bitmap, clamped in one step. False when nothing of it lies inside.
bool HighlightCopyRect(const plat::TRect& box, int32_t width, int32_t height, plat::TRect& out);

// The border of a bitmap object: `width` nested one-pixel rectangles in `color` from the edge of the
// box (corners inclusive, ordered) inwards, stopping where they meet; alpha 255 on those pixels when
// the bitmap has an alpha channel. Only the rings that reach the bitmap are visited.
void DrawBitmapBorder(TQXBitmap& dest, const plat::TRect& box, int32_t width, plat::TColor color);

// One tick of a scale ruler: k tenths of a unit from the first point, drawn from A to B across
// the line; Length is 12 at whole units, 8 at halves, else 6 (times the zoom, truncated).
struct TQXVRulerTick {
    int32_t K = 0;
    int32_t Length = 0;
    plat::TPoint A, B;
};

// The ticks of a scale ruler from (x1, y1) to (x2, y2): one every tenth of a unit, (ux, uy) units per
// bitmap pixel, (fx, fy) the zoom. Ticks whose base lies outside the box of the two points are left
// out. None when the points are equal, or the step is not finite or below one pixel (a tiny unit
// would otherwise loop for every sub-pixel tick).
std::vector<TQXVRulerTick> RulerScaleTicks(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double ux, double uy,
                                           double fx, double fy);

// Where each character of text laid along a curve goes: drawn at (X, Y), turned towards
// (NextX, NextY); path coordinates already scaled by the box, relative to its corner.
struct TQXVCurveChar {
    double X = 0, Y = 0, NextX = 0, NextY = 0;
};

// Lays charCount characters along a path of (x, y) pairs in 0..1 scaled by w and h, one every
// trunc(path length / charCount) pixels. Nothing for no characters, fewer than two points, or a path
// of no (or no finite) length.
std::vector<TQXVCurveChar> LayoutCurvedText(const double* xy, int32_t pointCount, double w, double h,
                                            int32_t charCount);

// Escapement (tenths of a degree) of a character on a curve stepping by (dx, dy): the step's own
// direction when curveCharAngle is -10, else curveCharAngle itself.
int32_t CurveCharEscapement(double dx, double dy, int32_t curveCharAngle);

}  // namespace imaging
