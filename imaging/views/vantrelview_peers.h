// Calls from the zoom, scrolling, painting and services code of TVantrelView into its other
// concerns (layers, selection, rendering), by the names those concerns use. Each call compiles
// to the member when the class has it and to the stated fallback when it does not, so the
// concerns can be built one after another. Included only by the view's own .cpp files.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelview.h"

namespace imaging {

template <class V>
struct TVantrelView::TPeers {
    // Brings the layer list in step with the current bitmap.
    static void SyncLayers(V& v)
    {
        if constexpr (requires { v.SyncLayers(); }) v.SyncLayers();
    }
    static void ClearLayers(V& v)
    {
        if constexpr (requires { v.ClearLayers(); }) v.ClearLayers();
    }
    static void SetExternalBitmap(V& v, TQXBitmap* bitmap)
    {
        if constexpr (requires { v.SetExternalBitmap(bitmap); }) v.SetExternalBitmap(bitmap);
    }
    // The first visible column / row and the zoom tables the coordinate conversions use.
    static void ComputeVisibleArea(V& v)
    {
        if constexpr (requires { v.ComputeVisibleArea(); }) v.ComputeVisibleArea();
    }
    static void BuildZoomTables(V& v)
    {
        if constexpr (requires { v.BuildZoomTables(); }) v.BuildZoomTables();
    }
    // Renders the layers into the back buffer; false when the view cannot draw yet.
    static bool DrawTo(V& v, TQXBitmap& dest, const plat::TRect& clip)
    {
        if constexpr (requires { v.DrawTo(dest, nullptr, true, true, &clip); }) {
            v.DrawTo(dest, nullptr, true, true, &clip);
            return true;
        } else {
            return false;
        }
    }
    // The background style as its ordinal (9 cropped, 10 crop shadow, 12 soft shadow), -1 unknown.
    static int BackgroundStyle(V& v)
    {
        if constexpr (requires { v.BackgroundStyle(); }) return static_cast<int>(v.BackgroundStyle());
        else return -1;
    }
    static bool Selected(V& v)
    {
        if constexpr (requires { v.Selected(); }) return v.Selected();
        else return false;
    }
    static void Deselect(V& v)
    {
        if constexpr (requires { v.Deselect(); }) v.Deselect();
    }
    // The selection's bounding box in bitmap pixels, edges included; false without selection.
    static bool SelectionBox(V& v, int& l, int& t, int& r, int& b)
    {
        if constexpr (requires { v.GetSelectionLeft(); v.GetSelectionTop(); v.GetSelectionRight();
                                 v.GetSelectionBottom(); }) {
            if (!Selected(v)) return false;
            l = v.GetSelectionLeft();
            t = v.GetSelectionTop();
            r = v.GetSelectionRight();
            b = v.GetSelectionBottom();
            return true;
        } else {
            (void)l; (void)t; (void)r; (void)b;
            return false;
        }
    }
    static void Select(V& v, int l, int t, int r, int b)
    {
        if constexpr (requires { v.Select(l, t, r, b, 0); }) v.Select(l, t, r, b, 0);
    }
    static void SetOnSelectionChanging(V& v, plat::TNotifyEvent e)
    {
        if constexpr (requires { v.OnSelectionChanging = e; }) v.OnSelectionChanging = std::move(e);
    }
    // Draws the outline on the window; NotFromPaint for a redraw outside the paint cycle.
    static void DrawSelection(V& v, bool notFromPaint)
    {
        if constexpr (requires { v.DrawSelection(&v, notFromPaint); }) v.DrawSelection(&v, notFromPaint);
    }
    static void DrawPolygonRubberLine(V& v)
    {
        if constexpr (requires { v.DrawPolygonRubberLine(); }) v.DrawPolygonRubberLine();
    }
    static void DblClickEndPolygon(V& v, bool shift)
    {
        if constexpr (requires { v.DblClickEndPolygon(shift); }) v.DblClickEndPolygon(shift);
    }
};

}  // namespace imaging
