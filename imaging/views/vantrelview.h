// TVantrelView: the zoomable single-image control with layers, selections and mouse tools.
//
// The class is large; its members are grouped by concern, and each group's code lives in its own
// file: vantrelview.cpp (construction, properties, zoom and viewport), vantrelview_paint.cpp
// (scroll bars, wheel, updating and painting), vantrelview_selection.cpp, vantrelview_mouse.cpp,
// vantrelview_layers.cpp (layers and the layer stream), vantrelview_render.cpp (rendering and
// background) and vantrelview_services.cpp (I/O and processing objects, events, navigator).
#pragma once

#include "imaging/views/qxview.h"

#include <cstdint>

namespace imaging {

class TVantrelView : public TQXView {
public:
    explicit TVantrelView(plat::TComponent* AOwner);
    ~TVantrelView() override;

    // ---- construction, properties, zoom and viewport -------------------------------------

    TQXBitmap* GetAlphaChannel() override;
    bool HasAlphaChannel() override;
    void RemoveAlphaChannel(bool Merge) override;

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    void LockPaint() override;
    int UnlockPaint() override;
    int ReleasePaintLock() override;

    // ---- selection ------------------------------------------------------------------------

    // ---- mouse interaction ----------------------------------------------------------------

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------

protected:
    // ---- construction, properties, zoom and viewport -------------------------------------

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    // ---- selection ------------------------------------------------------------------------

    // ---- mouse interaction ----------------------------------------------------------------

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------

private:
    // ---- construction, properties, zoom and viewport -------------------------------------

    // ---- scroll bars, wheel, updating and painting ---------------------------------------

    int FPaintLock = 0;

    // ---- selection ------------------------------------------------------------------------

    // ---- mouse interaction ----------------------------------------------------------------

    // ---- layers and the layer stream ------------------------------------------------------

    // ---- rendering and background ---------------------------------------------------------

    // ---- I/O and processing objects, events, navigator ------------------------------------
};

}  // namespace imaging
