// Drawing helpers of the original window manager: three-dimensional edges (DrawEdge) and the
// line walker (LineDDA). Both draw through the device-context calls of platform/gdi.h.
#pragma once

#include "platform/gdi.h"

#include <cstdint>

namespace plat {

// Edge kinds: an outer and an inner line, each raised or sunken.
constexpr UINT BDR_RAISEDOUTER = 0x0001, BDR_SUNKENOUTER = 0x0002, BDR_RAISEDINNER = 0x0004,
               BDR_SUNKENINNER = 0x0008;
constexpr UINT BDR_OUTER = BDR_RAISEDOUTER | BDR_SUNKENOUTER, BDR_INNER = BDR_RAISEDINNER | BDR_SUNKENINNER;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;  // 5
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;  // 10
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;  // 6
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;    // 9

// Sides and options.
constexpr UINT BF_LEFT = 0x0001, BF_TOP = 0x0002, BF_RIGHT = 0x0004, BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT, BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;  // 15
constexpr UINT BF_DIAGONAL = 0x0010;
constexpr UINT BF_MIDDLE = 0x0800;  // fill the inside
constexpr UINT BF_SOFT = 0x1000;    // the softer colours on the outside
constexpr UINT BF_ADJUST = 0x2000;  // shrink rect by what was drawn
constexpr UINT BF_FLAT = 0x4000;    // one shadow colour all round
constexpr UINT BF_MONO = 0x8000;    // frame colour all round

// Stands for DrawEdge: draws up to two one-pixel lines on each chosen side of rect (right and
// bottom outside, as for every rectangle here), the outer one on the rectangle's own border.
// Top and left take the upper-left colour of each line, bottom and right the lower-right one,
// and the lower-right colour owns the top-right and bottom-left corner pixels. Colours (classic
// scheme): raised outer 3D light / 3D dark shadow, raised inner highlight / shadow, sunken
// outer shadow / highlight, sunken inner 3D dark shadow / 3D light (BF_SOFT swaps the
// upper-left colours of the two raised lines and of the two sunken lines); BF_FLAT draws the
// outer line in the shadow colour and the inner one in the face colour, BF_MONO the outer in
// the frame colour and the inner in the window colour. BF_MIDDLE fills what is left with the
// face colour (the window colour with BF_FLAT or BF_MONO); BF_ADJUST moves rect's sides in by
// the lines drawn on them. Diagonal edges are not offered (BF_DIAGONAL returns 0). Returns 1.
BOOL DrawEdge(HDC dc, TRect* rect, UINT edge, UINT flags);

// Stands for LineDDA: calls proc(x, y, data) for every pixel of the line from (x1, y1) to
// (x2, y2), the end point left out, in order: exactly the pixels LineTo draws with a one-pixel
// pen. Returns 1 (0 when proc is null).
using LINEDDAPROC = void (*)(int x, int y, intptr_t data);
BOOL LineDDA(int x1, int y1, int x2, int y2, LINEDDAPROC proc, intptr_t data);

}  // namespace plat
