// Drawing of the vector object kinds with text or pictures: label lines, bitmaps, texts, memos,
// rulers, polylines and angles.

#include "imaging/vect/qxvect_draw_internal.h"

#include "imaging/core/qxgdiplus.h"

namespace imaging::vectdraw {

void DrawLineLabel(TDrawContext&) {}
void DrawBitmapObject(TDrawContext&, TQXBitmap*) {}
void DrawTextObject(TDrawContext&, int32_t) {}
void DrawMemoObject(TDrawContext&, int32_t, bool) {}
void DrawRulerObject(TDrawContext&) {}
void DrawPolylineObject(TDrawContext&) {}
void DrawAngleObject(TDrawContext&) {}

}  // namespace imaging::vectdraw
