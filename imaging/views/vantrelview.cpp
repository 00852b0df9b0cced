// TVantrelView: construction, properties, zoom and viewport.
#include "imaging/views/vantrelview.h"

namespace imaging {

TVantrelView::TVantrelView(plat::TComponent* AOwner) : TQXView(AOwner)
{
    FDpiX = ViewDisplayMetrics().DefaultViewDpiX;
    FDpiY = ViewDisplayMetrics().DefaultViewDpiY;
}

TVantrelView::~TVantrelView() = default;

TQXBitmap* TVantrelView::GetAlphaChannel() { return nullptr; }
bool TVantrelView::HasAlphaChannel() { return false; }
void TVantrelView::RemoveAlphaChannel(bool) {}

void TVantrelView::LockPaint() { ++FPaintLock; }
int TVantrelView::UnlockPaint() { return FPaintLock > 0 ? --FPaintLock : 0; }
int TVantrelView::ReleasePaintLock() { return FPaintLock > 0 ? --FPaintLock : 0; }

}  // namespace imaging
