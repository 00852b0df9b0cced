// Small operations the views, the vector layer and the dialogs share: hit tests and distances
// for interactive editing, snapping of drawn lines, the settings of the views' scroll bars and
// mouse wheel, locale-tolerant number parsing, the operating-system code, and the frames and
// shadows painted around an image shown in a view.
#pragma once

#include "imaging/core/qxkutils_osversion.h"  // GetOSVersionCode
#include "platform/gdi.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>

namespace plat {
class TBitmap;
class TCanvas;
class TComponent;
}  // namespace plat

namespace imaging {

class TQXCanvas;

// ---- Geometry (integer coordinates; rectangles as left, top, right, bottom, edges included) ----

// Snaps the end point of a line drawn from (x0, y0) to vertical, horizontal or 45 degrees: a
// side more than 30 pixels longer than the other wins outright; otherwise the end point moves
// onto the diagonal.
void SnapLineAngle(int32_t x0, int32_t y0, int32_t& x, int32_t& y);
// False when the box of the two points lies wholly beside the rectangle.
bool BoxIntersectsRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top, int32_t right,
                       int32_t bottom);
// 1 when the segment's ends lie on different sides of the rectangle's edges (it may cross an
// edge), 2 when both ends are inside, 0 otherwise.
int32_t ClassifySegmentInRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2);
bool IsPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The corners in any order.
bool IsPointInNormRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Least distance from the view point (x, y) to the polyline (closed: back to its first point)
// of image points mapped to the view as round((p - origin) * zoom + offset), half to even.
// Pens wider than 3 pixels also measure copies of each segment shifted across the pen.
// 1000000 for no points.
double DistanceToPolyline(int32_t x, int32_t y, const plat::TPoint* points, int32_t count, double originX,
                          double originY, double offsetX, double offsetY, double zoomX, double zoomY, int32_t penWidth,
                          bool closed);

// ---- Settings of a view ----

// One scroll direction of a view. A step of -1 means one unit (a line, a client page); another
// value is a multiple of the line unit. Without tracking the view scrolls only when the thumb is
// released.
class TQXScrollBarParams : public plat::TObject {
public:
    int32_t LineStep = -1;
    int32_t PageStep = -1;
    bool Tracking = true;
};

// The mouse wheel of a view.
class TQXMouseWheelParams : public plat::TObject {
public:
    bool Inverted = false;
    uint8_t Action = 2;     // 0 nothing, 1 scroll, 2 zoom
    uint8_t Variation = 1;  // 0 Value is an absolute step, 1 a percentage
    int32_t Value = 8;
    bool ZoomAtMouse = false;  // zoom around the mouse instead of the view centre
};

// ---- Platform ----

// The window handle of the first windowed control among the component and its owners; null
// when there is none or its window does not exist yet.
plat::HWND FindOwnerWindowHandle(plat::TComponent* component);
// The text as a number under the current decimal separator; failing that, with its first ","
// read as "." (or, without a ",", its first "." as ","); failing again, defaultValue.
double ParseFloatAnySeparator(const plat::WideString& text, double defaultValue);

// ---- Frames and shadows ----

// A one-pixel frame in copy mode: first colour on the left and top edges (drawn from (x1, y2)
// up and right to (x2, y1)), second colour on the bottom and right edges (from (x1, y2) to
// (x2, y2) and up to (x2, y1)); line ends are left out as LineTo leaves them.
void DrawBevelFrame(plat::TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::TColor firstColor,
                    plat::TColor secondColor);
// The same lines on a TQXCanvas; the pen width stays.
void DrawBevelFrameOnQXCanvas(TQXCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              plat::TColor firstColor, plat::TColor secondColor);
// The strip right of (or below) an image drawn at (x1, y1)-(x2, y2) in a view. Style 1 fills
// with the canvas brush, 2 darkens what is there, 3 paints a grey gradient; others nothing.
// bitmap, when given, is the 24-bit back buffer under the canvas: its pixels change directly,
// others through the canvas.
void DrawRightShadow(plat::TCanvas& canvas, plat::TBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t style);
void DrawBottomShadow(plat::TCanvas& canvas, plat::TBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t style);
// A soft drop shadow around the rectangle in a 24- or 32-bit bitmap: pixels up to 5 outside it
// (more to the right and down) darken by a blurred copy of its shape.
void DrawSoftShadow(plat::TBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Darkens the four bands of outer around inner (platform rectangles, right and bottom edges
// excluded) with black at opacity 150 of 255 through a TQXCanvas.
void ShadeOutsideRect(plat::TCanvas& canvas, const plat::TRect& outer, const plat::TRect& inner);

}  // namespace imaging
