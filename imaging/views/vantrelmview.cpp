// TVantrelMView: image list, cells and thumbnails.
#include "imaging/views/vantrelmview.h"

namespace imaging {

TVantrelMView::TVantrelMView(plat::TComponent* AOwner) : TQXView(AOwner) {}

TVantrelMView::~TVantrelMView() = default;

TQXBitmap* TVantrelMView::GetAlphaChannel() { return nullptr; }
bool TVantrelMView::HasAlphaChannel() { return false; }
void TVantrelMView::RemoveAlphaChannel(bool) {}
void TVantrelMView::LockPaint() { ++FPaintLock; }
int TVantrelMView::UnlockPaint() { return FPaintLock > 0 ? --FPaintLock : 0; }
int TVantrelMView::ReleasePaintLock() { return FPaintLock > 0 ? --FPaintLock : 0; }

}  // namespace imaging
