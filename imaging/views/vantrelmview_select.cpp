// TVantrelMView: selection, mouse, keyboard and playing.
#include "imaging/views/vantrelmview.h"

namespace imaging {

using namespace plat;

void TVantrelMView::SetMouseInteract(TQXMMouseInteract Value) { FMouseInteract = Value; }
void TVantrelMView::SetKeyInteract(TQXMKeyInteract Value) { FKeyInteract = Value; }
void TVantrelMView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseDown(Button, Shift, X, Y);
}
void TVantrelMView::MouseMove(TShiftState Shift, int X, int Y) { TQXView::MouseMove(Shift, X, Y); }
void TVantrelMView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TQXView::MouseUp(Button, Shift, X, Y);
}
void TVantrelMView::KeyDown(WORD& Key, TShiftState Shift) { TQXView::KeyDown(Key, Shift); }
void TVantrelMView::DoImageSelect(int Index)
{
    if (InUserAction() && OnImageSelect) OnImageSelect(this, Index);
}
void TVantrelMView::DoImageDeselect(int Index)
{
    if (InUserAction() && OnImageDeselect) OnImageDeselect(this, Index);
}

}  // namespace imaging
