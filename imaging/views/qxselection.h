// Selections of the single-image view: the polygon record (bitmap pixels, sub-polygons split by
// a separator point), the option sets of the selection and the mouse tools, and the polygon
// routines that need no view (rectangle test, clamping, ellipse points, grip resizing).
#pragma once

#include "platform/graphics.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class TBitmap;
class TCanvas;
}  // namespace plat

namespace imaging {

// Separates sub-polygons of a selection record; never drawn, filled or moved.
constexpr int32_t SelectionSeparator = 0xFFFFF;

inline bool IsSelectionSeparator(const plat::TPoint& p)
{
    return p.X == SelectionSeparator && p.Y == SelectionSeparator;
}

// TQXSelectionOptions: a set of these bits.
using TQXSelectionOptions = uint16_t;
constexpr TQXSelectionOptions qxsoAnimated = 0x0001, qxsoSizeable = 0x0002, qxsoMoveable = 0x0004,
                              qxsoFilled = 0x0008, qxsoCutBorders = 0x0010, qxsoMarkOuter = 0x0020,
                              qxsoCanScroll = 0x0040, qxsoSelectTranspLayers = 0x0080,
                              qxsoRightButtonSelectLayers = 0x0100, qxsoRightButtonTerminatePolySelect = 0x0200;
constexpr TQXSelectionOptions qxsoDefault = qxsoAnimated | qxsoSizeable | qxsoMoveable | qxsoCanScroll;  // 71

enum TQXSelectionBase : uint8_t { qxsbClientArea, qxsbBitmap };

// TQXMouseInteract: a set of these bits (bit k for the tool of ordinal k).
using TQXMouseInteract = uint16_t;
constexpr TQXMouseInteract miZoom = 0x0001, miScroll = 0x0002, miSelect = 0x0004, miSelectPolygon = 0x0008,
                           miSelectCircle = 0x0010, miSelectZoom = 0x0020, miSelectMagicWand = 0x0040,
                           miSelectLasso = 0x0080, miMoveLayers = 0x0100, miResizeLayers = 0x0200,
                           miRotateLayers = 0x0400, miMovingScroll = 0x0800;

// The set that SetMouseInteract stores when Value replaces Current: a newly added tool drops
// the tools it cannot work with.
TQXMouseInteract ReduceMouseInteract(TQXMouseInteract Current, TQXMouseInteract Value);

// One selection polygon of a view, in bitmap pixels. Right and bottom are exclusive: a whole
// 100 x 50 image is (0, 0)-(100, 50).
struct TQXSelectionRecord {
    std::unique_ptr<plat::TPoint[]> Points;
    int32_t Count = 0;
    int32_t Capacity = 0;
    plat::TColor Color1 = plat::clBlack;
    plat::TColor Color2 = plat::clWhite;
    bool Animated = true;
    int32_t Phase = 0;       // dash phase 0..9, moved by the animation
    int32_t PixelPhase = 0;  // position in the dash pattern while a line is plotted
    plat::TCanvas* Canvas = nullptr;
    int32_t BoxLeft = 0, BoxTop = 0, BoxRight = 0, BoxBottom = 0;
    bool Shown = false;
    bool Sizeable = true;
    uint8_t* PixelRow = nullptr;           // the single row of PixelBitmap
    plat::TBitmap* PixelBitmap = nullptr;  // 1 x 1, 24-bit, owned by the view

    // Grows the array (doubling) and stores the point; the box follows the points from the
    // second one on.
    void AppendPoint(int32_t x, int32_t y);
    // Appends the separator unless the last point already is one; the box stays.
    void AppendSeparator();
    // Frees the array; count and capacity 0.
    void ClearPoints();
    // Removes the last point, then any separators left at the end.
    void DropLastPoint();
    // Cuts back to the last separator (which goes too); without one the record is cleared.
    // True when it was cleared.
    bool RemoveLastSubPolygon();
    // Moves the box and every point but the separators, limited to 0..width x 0..height. With
    // cutBorders the offsets shrink only when the box would leave the image completely;
    // without, always so that the box stays inside (and nothing moves when it cannot fit).
    // Returns false when nothing was to move.
    bool Offset(int32_t dx, int32_t dy, bool cutBorders, int32_t width, int32_t height);
    bool IsRectangle() const;
    bool LastIsSeparator() const { return Count > 0 && IsSelectionSeparator(Points[Count - 1]); }
};

// Exactly four points whose sides, the closing one included, alternate strictly between
// vertical and horizontal (no side of length 0).
bool IsRectanglePolygon(const plat::TPoint* points, int32_t count);

// Shifts a rectangle that reaches past an edge back inside keeping its size: a negative left
// shifts right, a right at or beyond width shifts so that right = width - 1; the same in y.
void ClampRectInside(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t width, int32_t height);

// Points of an ellipse around (cx, cy) with radii rx, ry in bitmap pixels: Trunc(min(rx, ry) x
// 2 pi) of them, at least 50, each limited to 0..width x 0..height.
std::vector<plat::TPoint> EllipseSelectionPoints(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t width,
                                                 int32_t height);

// Rectangle corners dragged by a grip (1..4 corners in point order from the top-left, 5 left,
// 6 right, 7 top, 8 bottom side). box is the record's current box (exclusive right/bottom),
// startBox the box when the drag began, (px, py) the mouse in bitmap pixels. aspect is the
// view's aspect ratio (height per width, above 0 locks it). Returns the grip to use next (a
// grip dragged across the opposite side swaps) and leaves the new ordered box in box, limited
// to the image.
struct TQXSelBox {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
int ResizeBoxByGrip(int grip, int32_t px, int32_t py, bool keepAspect, double aspect, const TQXSelBox& startBox,
                    TQXSelBox& box, int32_t width, int32_t height);

}  // namespace imaging
