// How the selection and mouse code of TVantrelView reaches the view's other concerns (mapping,
// origin and zoom, updating and cursors, layers). Each call compiles to the member when the view
// has it and to the stated fallback when it does not (the image then sits at the client origin
// at 100 %), so the concerns build in any order. Included only by the view's own .cpp files.
#pragma once

#include "imaging/views/qxlayer.h"
#include "imaging/views/vantrelview.h"
#include "platform/types.h"

namespace imaging::selpeers {

// A client point in pixels of the current layer's bitmap.
template <class V>
plat::TPoint ClientToLayer(V& v, int x, int y)
{
    if constexpr (requires { v.GetCurrentLayer()->ClientToLayerX(x); }) {
        if (auto* l = v.GetCurrentLayer()) return plat::TPoint{l->ClientToLayerX(x), l->ClientToLayerY(y)};
    }
    if constexpr (requires { v.ClientToBitmapX(x); }) return plat::TPoint{v.ClientToBitmapX(x), v.ClientToBitmapY(y)};
    else return plat::TPoint{x, y};
}

template <class V>
plat::TPoint LayerToClient(V& v, int x, int y)
{
    if constexpr (requires { v.GetCurrentLayer()->LayerToClientX(x); }) {
        if (auto* l = v.GetCurrentLayer()) return plat::TPoint{l->LayerToClientX(x), l->LayerToClientY(y)};
    }
    if constexpr (requires { v.BitmapToClientX(x); }) return plat::TPoint{v.BitmapToClientX(x), v.BitmapToClientY(y)};
    else return plat::TPoint{x, y};
}

template <class V>
double ScaleX(V& v)
{
    if constexpr (requires { v.ZoomX(); }) return v.ZoomX() / 100.0;
    else return 1.0;
}

template <class V>
double ScaleY(V& v)
{
    if constexpr (requires { v.ZoomY(); }) return v.ZoomY() / 100.0;
    else return 1.0;
}

template <class V>
bool HasParentWindow(V& v)
{
    if constexpr (requires { v.HasParentWindow(); }) return v.HasParentWindow() && v.HandleAllocated();
    else return v.Parent() != nullptr && v.HandleAllocated();
}

template <class V>
void Update(V& v, int reason)
{
    if constexpr (requires { v.SetUpdateReason(static_cast<uint8_t>(reason)); })
        v.SetUpdateReason(static_cast<uint8_t>(reason));
    v.Update();
}

template <class V>
void MarkBackBufferStale(V& v)
{
    if constexpr (requires { v.MarkBackBufferStale(); }) v.MarkBackBufferStale();
}

template <class V>
void SetTempCursor(V& v, plat::TCursor c)
{
    if constexpr (requires { v.SetTempCursor(c); }) v.SetTempCursor(c);
    else v.plat::TControl::SetCursor(c);
}

template <class V>
void RestoreCursor(V& v)
{
    if constexpr (requires { v.RestoreCursor(); }) v.RestoreCursor();
    else v.plat::TControl::SetCursor(static_cast<plat::TCursor>(1785));
}

template <class V>
plat::TCursor ShownCursor(V& v)
{
    if constexpr (requires { v.ShownCursor(); }) return v.ShownCursor();
    else return v.Cursor();
}

template <class V>
plat::TPoint ViewOrigin(V& v)
{
    if constexpr (requires { v.ViewX(); }) return plat::TPoint{v.ViewX(), v.ViewY()};
    else return plat::TPoint{0, 0};
}

template <class V>
void SetViewXY(V& v, int x, int y)
{
    if constexpr (requires { v.SetViewXY(x, y); }) v.SetViewXY(x, y);
}

template <class V>
bool IsScrollable(V& v)
{
    if constexpr (requires { v.IsScrollable(); }) return v.IsScrollable();
    else return false;
}

template <class V>
bool IsEmpty(V& v)
{
    if constexpr (requires { v.IsEmpty(); }) return v.IsEmpty();
    else return false;
}

// The image area in client pixels: ImageLeft .. ImageLeft + VisibleWidth (likewise down).
template <class V>
plat::TRect ImageArea(V& v, int bitmapWidth, int bitmapHeight)
{
    if constexpr (requires { v.ImageLeft(); v.VisibleWidth(); })
        return plat::TRect{v.ImageLeft(), v.ImageTop(), v.ImageLeft() + v.VisibleWidth(),
                           v.ImageTop() + v.VisibleHeight()};
    else return plat::TRect{0, 0, bitmapWidth, bitmapHeight};
}

// A zoom click: the next step in or out (the handlers may change it), then a zoom that keeps
// the clicked pixel under the mouse.
template <class V>
void ZoomClick(V& v, bool zoomIn, int x, int y)
{
    if constexpr (requires { v.ZoomAt(x, y, false, 1.0); v.Zoom(); }) {
        double n = zoomIn ? NextZoomIn(v.Zoom()) : NextZoomOut(v.Zoom());
        if (zoomIn) {
            if (v.OnZoomIn) v.OnZoomIn(&v, n);
        } else if (v.OnZoomOut) {
            v.OnZoomOut(&v, n);
        }
        if (n != v.Zoom()) v.ZoomAt(x, y, false, n);
    }
}

template <class V>
void ZoomToSelection(V& v, bool bothAxes)
{
    if constexpr (requires { v.ZoomToSelection(bothAxes, true); }) v.ZoomToSelection(bothAxes, true);
}

template <class V>
void PushSelection(V& v)
{
    if constexpr (requires { v.PushSelection(); }) v.PushSelection();
}

template <class V>
void PopSelection(V& v)
{
    if constexpr (requires { v.PopSelection(true, 0); }) v.PopSelection(true, 0);
}

// Pending layer rotations are applied (or, for the rotation tool, prepared) on every layer.
template <class V>
void ApplyLayerRotations(V& v, bool prepare)
{
    if constexpr (requires { v.ApplyLayerRotations(-1); v.PrepareLayerRotation(-1); }) {
        if (prepare)
            v.PrepareLayerRotation(-1);
        else
            v.ApplyLayerRotations(-1);
    }
}

// Where the current layer was last drawn; empty before the first draw.
template <class V>
plat::TRect LayerClientRect(V& v)
{
    if constexpr (requires { v.GetCurrentLayer()->ClientRect; }) {
        if (auto* l = v.GetCurrentLayer()) return l->ClientRect;
    }
    return plat::TRect{0, 0, 0, 0};
}

template <class V>
void ClearHint(V& v)
{
    if constexpr (requires { v.ShowHintText(plat::WideString(), 0, plat::WideString(), 0); })
        v.ShowHintText(plat::WideString(), 0, plat::WideString(), 0);
}

template <class V>
int UsableWidth(V& v)
{
    if constexpr (requires { v.GetUsableWidth(); }) return v.GetUsableWidth();
    else return v.ClientWidth();
}

template <class V>
int UsableHeight(V& v)
{
    if constexpr (requires { v.GetUsableHeight(); }) return v.GetUsableHeight();
    else return v.ClientHeight();
}

// The view follows the mouse: a smooth scroll to a target origin.
template <class V>
void SmoothScrollTo(V& v, int x, int y)
{
    if constexpr (requires { v.SmoothScrollTo(x, y); }) v.SmoothScrollTo(x, y);
}

template <class V>
void GetMaxViewXY(V& v, int& mx, int& my)
{
    if constexpr (requires { v.GetMaxViewXY(mx, my); }) v.GetMaxViewXY(mx, my);
    else mx = my = 0;
}

}  // namespace imaging::selpeers
