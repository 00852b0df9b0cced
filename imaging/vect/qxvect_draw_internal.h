#pragma once
// The working state of one TVantrelVect::DrawObject call, shared by the per-kind drawing routines
// (qxvect_draw_object.cpp, qxvect_draw_kinds.cpp). Not part of the view's interface.

#include "imaging/vect/qxvect.h"

#include <cstdint>
#include <vector>

namespace imaging {

class TQXCanvas;

namespace vectdraw {

// A clip box in drawing coordinates, edges included.
struct TClipBox {
    int64_t L = 0, T = 0, R = 0, B = 0;
};

// A double in drawing coordinates (truncated, held to +-2^40; NaN gives 0).
int64_t ToDrawCoord(double v);
int32_t ClampToInt(int64_t v);
// Grows a drawn-bounds rectangle by a point, held to the int range.
void GrowBounds(plat::TRect& r, int64_t x, int64_t y);
// Cuts the segment to the box; false when nothing of it lies inside.
bool ClipSegment(const TClipBox& box, double& x1, double& y1, double& x2, double& y2);
// True when the box of two corners (any order) overlaps the clip box, edges included.
bool BoxTouches(const TClipBox& box, int64_t l, int64_t t, int64_t r, int64_t b);

struct TDrawContext {
    TDrawContext(TVantrelVect& view, TQXVObject& object, plat::TBitmap& dest, TQXCanvas& canvas, bool toScreen,
                 double scale);

    TVantrelVect& View;
    TQXVObject& Obj;
    plat::TBitmap& Dest;
    TQXCanvas& Canvas;
    bool ToScreen;
    double Scale;
    double FX = 1.0, FY = 1.0;  // zoom times supersampling
    // Drawing coordinates of Left, Top, Right, Bottom, and of Right + 1, Bottom + 1.
    int64_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X2p = 0, Y2p = 0;
    int32_t W = 1;  // pen width
    // A wrapper over Dest made before a paint batch opened on it (nullptr: none): pictures reach
    // Dest's rows through it rather than a fresh row table.
    TQXBitmap* DestWrapper = nullptr;
    // The destination grown by a margin and the pen: what lies outside cannot show.
    TClipBox Clip;

    int64_t DrawX(int64_t v) const;
    int64_t DrawY(int64_t v) const;
    void WidenClip(int64_t extra);
    void Include(int64_t x, int64_t y);

    void SetupPen(int32_t width);
    void SetupBrush(plat::TColor color, uint8_t style);

    // Primitives clipped to Clip; each widens DrawnBounds by its corners.
    void Line(int64_t x1, int64_t y1, int64_t x2, int64_t y2);
    void Rectangle(int64_t l, int64_t t, int64_t r, int64_t b);
    void Ellipse(int64_t l, int64_t t, int64_t r, int64_t b);
    void Polygon(const std::vector<plat::TPoint>& pts);
    // The corners clamped to Clip (for rectangles, whose visible part stays the same); false when
    // the box misses it.
    bool ClampBox(int64_t l, int64_t t, int64_t r, int64_t b, int32_t& cl, int32_t& ct, int32_t& cr,
                  int32_t& cb) const;
    // The corners held to the int range (for curves); false when the box misses Clip.
    bool ShapeBox(int64_t l, int64_t t, int64_t r, int64_t b, int32_t& cl, int32_t& ct, int32_t& cr,
                  int32_t& cb) const;
};

// Per-kind drawing (qxvect_draw_kinds.cpp).
void DrawLineLabel(TDrawContext& c);
void DrawBitmapObject(TDrawContext& c, TQXBitmap* qxDest);
void DrawTextObject(TDrawContext& c, int32_t hobj);
void DrawMemoObject(TDrawContext& c, int32_t hobj, bool drawingAlpha);
void DrawRulerObject(TDrawContext& c);
void DrawPolylineObject(TDrawContext& c);
void DrawAngleObject(TDrawContext& c);

}  // namespace vectdraw
}  // namespace imaging
