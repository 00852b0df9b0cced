// TVantrelMView: the thumbnail grid. It holds a list of images (full size in one store,
// thumbnails cached in another), lays out, scrolls and paints named cells, selects by mouse and
// keys, and rotates, deletes and saves through its companions.
//
// Its members are grouped by concern, each group's code in its own file: vantrelmview.cpp (image
// list, cells and thumbnails), vantrelmview_loader.cpp, vantrelmview_layout.cpp,
// vantrelmview_paint.cpp and vantrelmview_select.cpp.
#pragma once

#include "imaging/views/qxview.h"

#include <cstdint>

namespace imaging {

class TVantrelMView : public TQXView {
public:
    explicit TVantrelMView(plat::TComponent* AOwner);
    ~TVantrelMView() override;

    // ---- image list, cells and thumbnails ------------------------------------------------------
    TQXBitmap* GetAlphaChannel() override;
    bool HasAlphaChannel() override;
    void RemoveAlphaChannel(bool Merge) override;
    void LockPaint() override;
    int UnlockPaint() override;
    int ReleasePaintLock() override;

    // ---- loader threads ------------------------------------------------------------------------

    // ---- layout, scrolling and repainting ------------------------------------------------------

    // ---- cell painting and texts ---------------------------------------------------------------

    // ---- selection, mouse, keyboard and playing ------------------------------------------------

protected:
    // ---- image list, cells and thumbnails ------------------------------------------------------

    // ---- loader threads ------------------------------------------------------------------------

    // ---- layout, scrolling and repainting ------------------------------------------------------

    // ---- cell painting and texts ---------------------------------------------------------------

    // ---- selection, mouse, keyboard and playing ------------------------------------------------

private:
    // ---- image list, cells and thumbnails ------------------------------------------------------
    int FPaintLock = 0;

    // ---- loader threads ------------------------------------------------------------------------

    // ---- layout, scrolling and repainting ------------------------------------------------------

    // ---- cell painting and texts ---------------------------------------------------------------

    // ---- selection, mouse, keyboard and playing ------------------------------------------------

};

}  // namespace imaging
