// TVantrelMView: layout, scrolling and repainting.
#include "imaging/views/vantrelmview.h"

namespace imaging {

using namespace plat;

void TVantrelMView::WndProc(TMessage& Message) { TQXView::WndProc(Message); }
void TVantrelMView::Update() { UpdateEx(true); }
void TVantrelMView::UpdateEx(bool) {}
void TVantrelMView::PaintGridTo(TBitmap*) {}
void TVantrelMView::DoViewChange(int Change)
{
    if (InUserAction() && OnViewChange) OnViewChange(this, Change);
}
void TVantrelMView::SetScrollBars(TScrollStyle Value) { FScrollBars = Value; }
void TVantrelMView::Paint() {}

}  // namespace imaging
