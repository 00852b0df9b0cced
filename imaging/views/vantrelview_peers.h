// Calls from the zoom, scrolling, painting and services code of TVantrelView into its rendering
// concern, by the names it uses. Each call compiles to the member when the class has it and to
// the stated fallback when it does not, so the concerns can be built one after another.
// Included only by the view's own .cpp files.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/views/vantrelview.h"

namespace imaging {

template <class V>
struct TVantrelView::TPeers {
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
};

}  // namespace imaging
