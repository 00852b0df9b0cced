// TComponent, TControl, TWinControl and TCustomControl.
#include "platform/ui_internal.h"

#include "platform/comctrls.h"
#include "platform/sysutils.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace plat {

// ---- TComponent ----

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

// Teardown runs in a fixed order. First the component is marked as destroying. Then every
// free-notification peer is unlinked and told. Then the owned components are deleted. Last, the
// component leaves its own owner, so each step still finds the links the next one needs.
TComponent::~TComponent()
{
    // The flag goes on before anything else, so code reached during teardown can see that the
    // component is going.
    Destroying();
    // Everyone that asked to hear of this component's end hears it now.
    while (!FFreeNotifies.empty()) {
        // The peer is popped before it is told, so the loop shrinks on each pass even though the
        // peer's Notification edits only the peer's own list.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        auto& theirs = other->FFreeNotifies;
        // This component comes out of the peer's list before the peer is told, so no peer keeps a
        // pointer to it. The peer's own opRemove handling then finds nothing left to erase.
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        other->Notification(this, opRemove);
    }
    // Owned components are freed while this one still has its owner, so their removals reach only
    // this component's list.
    DestroyComponents();
    // RemoveComponent tells the owner, and through it the owner's other components, with opRemove
    // before the link is cut.
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::Destroying()
{
    FComponentState |= csDestroying;
}

// Gives the position in the owner's list, for example 2 for the third owned component. It gives -1
// when there is no owner or the owner's list does not hold this component.
int TComponent::ComponentIndex() const
{
    if (FOwner == nullptr) return -1;
    auto& v = FOwner->FComponents;
    auto it = std::find(v.begin(), v.end(), this);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// Insert and Remove only edit the list and the FOwner link. The opInsert and opRemove
// notifications come from InsertComponent and RemoveComponent.
void TComponent::Insert(TComponent* component)
{
    FComponents.push_back(component);
    component->FOwner = this;
}

void TComponent::Remove(TComponent* component)
{
    // Erases every occurrence and clears FOwner, even when the component was not in the list.
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
    component->FOwner = nullptr;
}

// A component that another owner already holds is moved. Its old owner removes it with opRemove,
// then this owner appends it and sends opInsert. Re-inserting into the same owner moves it to the
// end of the list.
void TComponent::InsertComponent(TComponent* component)
{
    if (component == nullptr) return;
    if (component->FOwner != nullptr) component->FOwner->RemoveComponent(component);
    Insert(component);
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    // A component not owned here is ignored, so a second call does nothing. The notification goes
    // out before the unlink, while the component still counts as owned.
    if (component == nullptr || component->FOwner != this) return;
    Notification(component, opRemove);
    Remove(component);
}

TComponent* TComponent::FindComponent(const WideString& name) const
{
    // An empty name never matches, even a component whose name is empty. With duplicate names, the
    // one inserted first wins.
    if (name.empty()) return nullptr;
    for (TComponent* c : FComponents)
        if (CompareText(c->FName, name) == 0) return c;
    return nullptr;
}

// Links the two components both ways, and each list holds the other at most once. A null pointer
// or the component itself is ignored. Only this side gets the csFreeNotification flag.
void TComponent::FreeNotification(TComponent* component)
{
    if (component == nullptr || component == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    if (std::find(component->FFreeNotifies.begin(), component->FFreeNotifies.end(), this) ==
        component->FFreeNotifies.end())
        component->FFreeNotifies.push_back(this);
    FComponentState |= csFreeNotification;
}

// Undoes both directions of the link. The csFreeNotification flag set by FreeNotification stays
// set.
void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (component == nullptr) return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
    auto& theirs = component->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

// Remove runs before delete, so the child's FOwner is already null and its destructor does not
// call back into this list.
void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        Remove(c);
        delete c;
    }
}

// On opRemove the departing component is also dropped from the free-notification list, so this
// component's destructor never reaches it later.
void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent != nullptr) {
        FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent),
                            FFreeNotifies.end());
    }
    // Owned components hear it too (a copy: a handler may change the list).
    const auto owned = FComponents;
    // The subject itself is skipped, so a component is not told about its own insertion or
    // removal.
    for (TComponent* c : owned)
        if (c != AComponent) c->Notification(AComponent, Operation);
}

// ---- TControl ----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

// The control is unlinked from its parent before ~TComponent runs, so the parent's FControls never
// holds a half-destroyed control.
TControl::~TControl()
{
    Destroying();
    if (FParent != nullptr) FParent->RemoveControl(this);
}

// Reparenting leaves the old parent first and then joins the new one, which sets FParent. Passing
// nullptr only detaches the control.
void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == FParent) return;
    if (FParent != nullptr) FParent->RemoveControl(this);
    if (AParent != nullptr) AParent->InsertControl(this);
}

// Negative sizes clamp to 0. The base class only stores the bounds. TWinControl's override also
// moves the widget.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    FLeft = ALeft;
    FTop = ATop;
    FWidth = std::max(AWidth, 0);
    FHeight = std::max(AHeight, 0);
    RequestAlign();
}

// Without a window there is no frame, so the client area is the whole size, with its origin at
// 0,0.
TRect TControl::ClientRect() const
{
    return Rect(0, 0, FWidth, FHeight);
}

// Keeps the non-client part. For example, a width of 100 with a client width of 80 and v = 120
// asks for a width of 140.
void TControl::SetClientWidth(int v)
{
    SetWidth(FWidth - ClientWidth() + v);
}

void TControl::SetClientHeight(int v)
{
    SetHeight(FHeight - ClientHeight() + v);
}

// Gives the control's position in its parent's client coordinates. A windowed control adds its
// frame edge, so Left 10 with edge 2 gives X 12.
TPoint TControl::ClientOrigin() const
{
    TPoint p{FLeft, FTop};
    if (auto* wc = dynamic_cast<const TWinControl*>(this); wc && wc->FWindow) {
        p.X += wc->FWindow->edge;
        p.Y += wc->FWindow->edge;
    }
    return p;
}

// A windowed control with a widget asks Qt to map the point, after adding the client offset inside
// the widget. Any other control adds its client origin and passes the point up to its parent. A
// control without a parent returns the point as it stands.
TPoint TControl::ClientToScreen(TPoint p) const
{
    if (auto* wc = dynamic_cast<const TWinControl*>(this); wc && wc->FWindow && wc->FWindow->widget) {
        const TPoint off = wc->FWindow->ClientOffset();
        const QPoint g = wc->FWindow->widget->mapToGlobal(QPoint(p.X + off.X, p.Y + off.Y));
        return TPoint{g.x(), g.y()};
    }
    const TPoint o = ClientOrigin();
    TPoint q{p.X + o.X, p.Y + o.Y};
    return FParent ? FParent->ClientToScreen(q) : q;
}

TPoint TControl::ScreenToClient(TPoint p) const
{
    // Works as the inverse of ClientToScreen, through the screen position of client 0,0. With that
    // origin at 300,200, the screen point 310,215 gives 10,15.
    const TPoint o = ClientToScreen(TPoint{0, 0});
    return TPoint{p.X - o.X, p.Y - o.Y};
}

// Every ancestor must be visible too, and the top of the chain must be a TForm. A visible control
// with no parent that is not a form never counts as showing.
bool TControl::Showing() const
{
    if (!FVisible) return false;
    if (FParent != nullptr) return FParent->Showing();
    return dynamic_cast<const TForm*>(this) != nullptr;
}

void TControl::SetVisible(bool value)
{
    if (FVisible == value) return;
    VisibleChanging();
    FVisible = value;
    Perform(CM_VISIBLECHANGED, value ? 1 : 0, 0);
    // Only aligned controls make the parent realign. AlignControls skips hidden controls, so
    // hiding one frees its space for the others.
    if (FParent != nullptr && FAlign != alNone) FParent->Realign();
}

void TControl::SetEnabled(bool value)
{
    if (FEnabled == value) return;
    FEnabled = value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetAlign(TAlign value)
{
    if (FAlign == value) return;
    FAlign = value;
    RequestAlign();
}

// An unaligned control never starts a layout pass. With a parent, the parent lays out all its
// aligned children at once.
void TControl::RequestAlign()
{
    if (FAlign == alNone) return;
    if (FParent != nullptr) {
        FParent->Realign();
    } else if (FAlign == alClient) {
        // A form aligned to the client fills the desktop's work area (a maximised one has it
        // from the window manager already).
        if (auto* f = dynamic_cast<TForm*>(this); f && f->WindowState() != wsMaximized) {
            const TRect wa = WorkArea();
            // The bounds are compared first because SetBounds calls RequestAlign again. The equal
            // bounds end that round.
            if (BoundsRect() != wa) f->SetBounds(wa.Left, wa.Top, wa.Width(), wa.Height());
        }
    }
}

void TControl::SetCaption(const WideString& value)
{
    if (FCaption == value) return;
    FCaption = value;
    Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetColor(TColor value)
{
    if (FColor == value) return;
    FColor = value;
    Invalidate();
}

void TControl::SetCursor(TCursor value)
{
    // The base class only stores the cursor. TWinControl's override also applies it to the window.
    FCursor = value;
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    // Dispatches at once through the virtual WndProc, on a local message whose Result starts at 0.
    TMessage m{Msg, WParam, LParam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    // Each mouse-button message goes to HandleMouse, which turns it into the click, double-click
    // and up/down handlers.
    case WM_MBUTTONDBLCLK: HandleMouse(Message); return;
    case WM_MOUSEWHEEL: {
        TShiftState shift = 0;
        const WPARAM keys = LOWORD(Message.WParam);
        if (keys & MK_SHIFT) shift |= ssShift;
        if (keys & MK_CONTROL) shift |= ssCtrl;
        if (keys & MK_LBUTTON) shift |= ssLeft;
        if (keys & MK_RBUTTON) shift |= ssRight;
        if (keys & MK_MBUTTON) shift |= ssMiddle;
        // Mouse key flags have no Alt bit, so Alt is read from the key state; a negative value
        // means the key is down.
        if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
        const TPoint pos{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
        // A Result of 1 marks the wheel as handled here. Otherwise the result is whatever the
        // parent returns, or 0 when there is no parent.
        if (DoMouseWheel(shift, GET_WHEEL_DELTA_WPARAM(Message.WParam), pos)) {
            Message.Result = 1;
        } else if (FParent != nullptr) {
            // Not handled here: the parent gets it, as the default window procedure does.
            Message.Result = FParent->Perform(Message.Msg, Message.WParam, Message.LParam);
        }
        return;
    }
    case WM_CONTEXTMENU: {
        // The LParam of WM_CONTEXTMENU holds screen coordinates, so the point is converted to
        // client coordinates before the handler sees it.
        const TPoint screen{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
        if (DoContextPopup(ScreenToClient(screen))) {
            Message.Result = 1;
        } else if (FParent != nullptr) {
            Message.Result = FParent->Perform(Message.Msg, Message.WParam, Message.LParam);
        }
        return;
    }
    // Every other message ends in DefaultHandler, which does nothing in TControl.
    default: DefaultHandler(Message);
    }
}

// The handler sets handled to true to stop the message. Left false, the popup request goes up to
// the parent.
bool TControl::DoContextPopup(TPoint MousePos)
{
    bool handled = false;
    if (OnContextPopup) OnContextPopup(this, MousePos, handled);
    return handled;
}

void TControl::DefaultHandler(TMessage& /*Message*/) {}

namespace {

// Turns the MK_ flags of a mouse message into a TShiftState, reading Alt from the key state
// because the flags lack it.
TShiftState KeysToShift(WPARAM keys)
{
    TShiftState s = 0;
    if (keys & MK_SHIFT) s |= ssShift;
    if (keys & MK_CONTROL) s |= ssCtrl;
    if (keys & MK_LBUTTON) s |= ssLeft;
    if (keys & MK_RBUTTON) s |= ssRight;
    if (keys & MK_MBUTTON) s |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

// Whether a windowed control is still alive (a handler may have freed it).
bool Alive(uintptr_t id)
{
    // An id of 0 stands for a control without a handle, which cannot be checked and so counts as
    // alive. Any other id is alive while its handle still maps to a window.
    return id == 0 || ui::FromHandle(reinterpret_cast<HWND>(id)) != nullptr;
}

}  // namespace

void TControl::HandleMouse(TMessage& Message)
{
    // The coordinates come out of the LParam as signed values, so a captured mouse left or above
    // the control gives negative numbers.
    const int x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
    const TShiftState shift = KeysToShift(Message.WParam);
    auto* wc = dynamic_cast<TWinControl*>(this);
    // The handle is taken before any handler runs, because a handler may free the control. After
    // such a free, this must not be touched; Alive checks for that.
    const uintptr_t id = wc && wc->HandleAllocated() ? reinterpret_cast<uintptr_t>(wc->Handle()) : 0;
    switch (Message.Msg) {
    case WM_MOUSEMOVE: MouseMove(shift, x, y); break;
    case WM_LBUTTONDOWN:
        // A click is armed only for controls with csClickEvents. It is armed on left-down and used
        // up on the next left-up.
        FClickPending = (FControlStyle & csClickEvents) != 0;
        MouseDown(mbLeft, shift, x, y);
        break;
    case WM_RBUTTONDOWN: MouseDown(mbRight, shift, x, y); break;
    case WM_MBUTTONDOWN: MouseDown(mbMiddle, shift, x, y); break;
    case WM_LBUTTONDBLCLK:
        // OnDblClick fires only with csDoubleClicks. The double click is then also passed on as a
        // left MouseDown flagged ssDouble.
        if (FControlStyle & csDoubleClicks) {
            DblClick();
            if (!Alive(id)) return;
        }
        MouseDown(mbLeft, shift | ssDouble, x, y);
        break;
    case WM_RBUTTONDBLCLK: MouseDown(mbRight, shift | ssDouble, x, y); break;
    case WM_MBUTTONDBLCLK: MouseDown(mbMiddle, shift | ssDouble, x, y); break;
    case WM_LBUTTONUP:
        if (FClickPending) {
            FClickPending = false;
            const TRect cr = ClientRect();
            // The right and bottom edges are excluded. With a 100x20 client, a release at 99,19
            // clicks, but a release at 100,5 does not.
            if (x >= cr.Left && x < cr.Right && y >= cr.Top && y < cr.Bottom) {
                Click();
                if (!Alive(id)) return;
            }
        }
        MouseUp(mbLeft, shift, x, y);
        break;
    case WM_RBUTTONUP: {
        MouseUp(mbRight, shift, x, y);
        if (!Alive(id)) return;
        // As the default window procedure does: the context menu follows the release.
        const TPoint s = ClientToScreen(Point(x, y));
        Perform(WM_CONTEXTMENU, id, MAKELPARAM(s.X, s.Y));
        break;
    }
    case WM_MBUTTONUP: MouseUp(mbMiddle, shift, x, y); break;
    default: break;
    }
}

void TControl::Click()
{
    if (OnClick) OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    return handled;
}

void TControl::Resize()
{
    if (OnResize) OnResize(this);
}

void TControl::Invalidate()
{
    // A control without a window has no surface of its own, so it repaints its parent.
    if (FParent != nullptr) FParent->Invalidate();
}

void TControl::Update()
{
    if (FParent != nullptr) FParent->Update();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::BringToFront()
{
    if (FParent == nullptr) return;
    // The z-order is the order of the parent's FControls, with the last entry in front. A windowed
    // control also raises its widget.
    auto& v = FParent->FControls;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.push_back(this);
    if (auto* wc = dynamic_cast<TWinControl*>(this); wc && wc->FWindow && wc->FWindow->widget)
        wc->FWindow->widget->raise();
}

void TControl::SendToBack()
{
    if (FParent == nullptr) return;
    auto& v = FParent->FControls;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // The first entry is the back of the z-order.
    v.insert(v.begin(), this);
    if (auto* wc = dynamic_cast<TWinControl*>(this); wc && wc->FWindow && wc->FWindow->widget)
        wc->FWindow->widget->lower();
}

// ---- TWinControl ----

namespace {

// One focused control for the whole program. SetFocus sets it; the destructor and RemoveControl
// clear it.
TWinControl* gFocused = nullptr;

// Input that a hosted widget receives goes through the layer first.
class HostedFilter final : public QObject {
public:
    HostedFilter(ui::Window* w, QObject* parent) : QObject(parent), FWindow(w) {}

protected:
    // Every event of a hosted widget is first offered to the layer's input handling, run through
    // ui::Guarded. If the layer handles it, Qt does not deliver it.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        bool handled = false;
        ui::Guarded(nullptr, [&] { handled = ui::HandleInput(FWindow, static_cast<QWidget*>(watched), e); });
        return handled || QObject::eventFilter(watched, e);
    }

private:
    // The filter's parent is the widget, so Qt frees the filter along with the widget.
    ui::Window* FWindow;
};

}  // namespace

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl()
{
    Destroying();
    // The focus and any form's ActiveControl are cleared first, so nothing keeps pointing at this
    // control after it is gone.
    if (gFocused == this) gFocused = nullptr;
    // Walks every ancestor, not only the nearest form, since any enclosing form may name this
    // control as its ActiveControl.
    for (TControl* c = Parent(); c != nullptr; c = c->Parent())
        if (auto* f = dynamic_cast<TForm*>(c); f && f->ActiveControl() == this) f->SetActiveControl(nullptr);
    // A parent frees its children (they leave their owners on the way).
    while (!FControls.empty()) {
        // Each child's ~TControl calls RemoveControl on this parent, which erases it, so the list
        // shrinks with every delete.
        TControl* c = FControls.back();
        delete c;  // its destructor removes it from FControls
    }
    // The canvas goes before the window, because the canvas draws on the window's surface DC.
    FCanvas.reset();
    DestroyHandle();
}

TWinControl* TWinControl::FindControl(HWND hwnd)
{
    ui::Window* w = ui::FromHandle(hwnd);
    // Gives null for a handle that no window here knows.
    return w ? w->control : nullptr;
}

void* TWinControl::Widget() const
{
    return FWindow ? FWindow->widget : nullptr;
}

HWND TWinControl::Handle()
{
    // The window is made on first use, so asking for the handle also makes the windows of the
    // parents.
    if (!FWindow) CreateHandle();
    return FWindow->Handle();
}

void TWinControl::CreateParams(TCreateParams& Params)
{
    Params.Caption = Caption();
    // These are the defaults for a child window, visible when Visible is true. CS_DBLCLKS asks for
    // double-click messages, which HandleMouse uses.
    Params.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (Visible()) Params.Style |= WS_VISIBLE;
    Params.X = Left();
    Params.Y = Top();
    Params.Width = Width();
    Params.Height = Height();
    Params.WindowClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
}

// Returning null means the layer makes its own host widget. A subclass returns a Qt widget to host
// it instead.
void* TWinControl::CreateWidget(void* /*parentWidget*/)
{
    return nullptr;
}

void TWinControl::CreateHandle()
{
    if (FWindow) return;
    QWidget* parentWidget = nullptr;
    if (Parent() != nullptr) {
        // Parents come first. A parent made just now walks its FControls and calls HandleNeeded,
        // which can reach this control again.
        Parent()->HandleNeeded();
        // A parent made just now makes its children's windows too, this one among them.
        if (FWindow) return;
        parentWidget = static_cast<QWidget*>(Parent()->Widget());
    }
    const bool isForm = dynamic_cast<TForm*>(this) != nullptr;
    auto w = std::make_unique<ui::Window>(this, isForm);
    CreateParams(w->params);
    w->ApplyParams();
    ui::Window* raw = w.get();
    // FWindow is set before CreateWidget and before the children loop, so a call that comes back
    // here returns early instead of making a second window.
    FWindow = std::move(w);
    if (void* made = CreateWidget(parentWidget)) {
        raw->widget = static_cast<QWidget*>(made);
        raw->hosted = true;
        // A hosted widget may have been made with a different parent, so it is moved under the
        // parent's widget before the filter goes on.
        if (raw->widget->parentWidget() != parentWidget) raw->widget->setParent(parentWidget);
        raw->widget->installEventFilter(new HostedFilter(raw, raw->widget));
    } else {
        raw->widget = ui::NewHostWidget(raw, parentWidget);
    }
    // Only forms take the caption as their window title. Other controls pass it through
    // CreateParams.
    if (isForm) raw->widget->setWindowTitle(QString::fromStdU16String(Caption()));
    ApplyGeometry();
    ui::ApplyCursor(raw, Cursor());
    raw->widget->setEnabled(Enabled());
    // A control without a parent stays hidden (a view used only to decode, say).
    if (!isForm) raw->widget->setVisible(Visible() && Parent() != nullptr);
    // Children placed before the window existed get theirs now.
    for (TControl* c : FControls)
        if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->HandleNeeded();
    // The first WM_SIZE runs the first Realign and OnResize with the new client size.
    Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(), ClientHeight()));
}

void TWinControl::DestroyHandle()
{
    if (!FWindow) return;
    // The children's widgets go first, so Qt never frees a widget the layer still holds.
    for (TControl* c : FControls)
        if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->DestroyHandle();
    FCanvas.reset();
    FWindow.reset();
}

// Applies fresh parameters to the existing window without making a new widget. WM_SIZE is sent
// only when the client size changed, for example when a new border shrinks it.
void TWinControl::RecreateWnd()
{
    if (!FWindow) return;
    const TSize before = FWindow->ClientSize();
    TCreateParams p;
    CreateParams(p);
    FWindow->params = p;
    FWindow->ApplyParams();
    ApplyGeometry();
    if (FWindow->widget) FWindow->widget->update();
    const TSize after = FWindow->ClientSize();
    if (after.cx != before.cx || after.cy != before.cy)
        Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(), ClientHeight()));
}

void TWinControl::ApplyGeometry()
{
    if (!FWindow || FWindow->widget == nullptr) return;
    QWidget* wd = FWindow->widget;
    // A form's widget is sized to the client area plus any shown scroll bars, at least 1x1. A
    // 300x200 client with the vertical bar shown gives a width of 300 plus kScrollBarSize.
    if (FWindow->isForm) {
        const TSize cs = FWindow->ClientSize();
        const int bw = FWindow->bars[SB_VERT].shown ? ui::kScrollBarSize : 0;
        const int bh = FWindow->bars[SB_HORZ].shown ? ui::kScrollBarSize : 0;
        const QSize size(std::max(cs.cx + bw, 1), std::max(cs.cy + bh, 1));
        // A maximised or minimised window is placed by the window manager: its state, not a
        // geometry of ours, keeps its frame on the screen.
        if (!(wd->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
            wd->move(Left(), Top());
            // Only a sizeable border lets the person change the size: the others hand the
            // window manager one fixed size (which also takes its maximise command away).
            const auto* form = static_cast<const TForm*>(this);
            if (form->BorderStyle() == bsSizeable || form->BorderStyle() == bsSizeToolWin) {
                wd->setMinimumSize(0, 0);
                wd->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                wd->resize(size);
            } else {
                wd->setFixedSize(size);
            }
        }
    } else {
        TPoint off{0, 0};
        if (Parent() != nullptr && Parent()->FWindow) off = Parent()->FWindow->ClientOffset();
        // A child widget sits at its Left and Top plus the parent's client offset, with its full
        // outer size.
        wd->setGeometry(off.X + Left(), off.Y + Top(), Width(), Height());
    }
    // Scroll bars and the drawing surface are laid out after the geometry, because both depend on
    // the new size.
    FWindow->LayoutBars();
    FWindow->SyncSurface();
}

void TWinControl::InsertControl(TControl* AControl)
{
    // A null control, or one already parented here, is ignored. This does not leave an old parent;
    // SetParent does that first.
    if (AControl == nullptr || AControl->FParent == this) return;
    FControls.push_back(AControl);
    AControl->FParent = this;
    if (auto* wc = dynamic_cast<TWinControl*>(AControl)) {
        // A child that already has a widget is moved into this widget, which needs this control's
        // handle first. Otherwise the child's handle is made, and that makes this one too.
        if (wc->FWindow && wc->FWindow->widget) {
            HandleNeeded();
            wc->FWindow->widget->setParent(static_cast<QWidget*>(Widget()));
            wc->ApplyGeometry();
            wc->FWindow->widget->setVisible(wc->Visible());
        } else {
            wc->HandleNeeded();
        }
    }
    if (AControl->Align() != alNone) Realign();
}

// A control not in the list is ignored.
void TWinControl::RemoveControl(TControl* AControl)
{
    auto it = std::find(FControls.begin(), FControls.end(), AControl);
    if (it == FControls.end()) return;
    FControls.erase(it);
    AControl->FParent = nullptr;
    if (auto* wc = dynamic_cast<TWinControl*>(AControl); wc && wc->FWindow && wc->FWindow->widget) {
        // Out of the parent's widget, so that Qt cannot free it with the parent.
        wc->FWindow->widget->hide();
        wc->FWindow->widget->setParent(nullptr);
    }
    if (gFocused == AControl) gFocused = nullptr;
    // No realign while this parent is being destroyed, since all its children are leaving anyway.
    if (AControl->Align() != alNone && !(ComponentState() & csDestroying)) Realign();
}

void TWinControl::SetParent(TWinControl* AParent)
{
    TControl::SetParent(AParent);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    const bool sized = AWidth != Width() || AHeight != Height();
    const bool moved = ALeft != Left() || ATop != Top();
    // Returning early on unchanged bounds ends the loop between AlignControls, SetBounds and
    // RequestAlign.
    if (!sized && !moved) return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    // Without a window only the fields change. With one, the widget follows, then WM_SIZE and
    // WM_MOVE go out, each only when it applies.
    if (FWindow) {
        ApplyGeometry();
        if (sized) Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(), ClientHeight()));
        if (moved) Perform(WM_MOVE, 0, 0);
    }
    RequestAlign();
}

TRect TWinControl::ClientRect() const
{
    // The frame edge is taken off both sides, then any shown scroll bar. A 200x100 control with
    // edge 2 and the vertical bar shown gives a width of 196 minus kScrollBarSize and a height of
    // 96. Each side is at least 0.
    int w = Width(), h = Height();
    if (FWindow) {
        w -= 2 * FWindow->edge;
        h -= 2 * FWindow->edge;
        if (FWindow->bars[SB_VERT].shown) w -= ui::kScrollBarSize;
        if (FWindow->bars[SB_HORZ].shown) h -= ui::kScrollBarSize;
    }
    return Rect(0, 0, std::max(w, 0), std::max(h, 0));
}

void TWinControl::SetVisible(bool value)
{
    if (Visible() == value) return;
    TControl::SetVisible(value);
    // A form's widget is not shown or hidden here, only the widgets of other controls. Showing a
    // control queues its paints.
    if (FWindow && FWindow->widget && !FWindow->isForm) FWindow->widget->setVisible(value);
    if (value) ui::QueueShownPaints(this);
}

void TWinControl::SetEnabled(bool value)
{
    TControl::SetEnabled(value);
    if (FWindow && FWindow->widget) FWindow->widget->setEnabled(value);
}

void TWinControl::SetCursor(TCursor value)
{
    TControl::SetCursor(value);
    if (FWindow) ui::ApplyCursor(FWindow.get(), value);
}

void TWinControl::SetCtl3D(bool value)
{
    FCtl3D = value;
}

bool TWinControl::Focused() const
{
    // Focus is the global gFocused, not Qt's focus.
    return gFocused == this;
}

bool TWinControl::CanFocus() const
{
    // The control and every ancestor must be visible and enabled. ParentForm includes the control
    // itself, so a form can focus itself.
    for (const TControl* c = this; c != nullptr; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return ui::ParentForm(const_cast<TWinControl*>(this)) != nullptr;
}

void TWinControl::SetFocus()
{
    if (gFocused == this) return;
    TWinControl* old = gFocused;
    // gFocused changes before the old control's WM_KILLFOCUS, so its OnExit already sees the new
    // focus.
    gFocused = this;
    if (TForm* f = ui::ParentForm(this); f && f != this) f->SetActiveControl(this);
    if (old != nullptr) old->Perform(WM_KILLFOCUS, 0, 0);
    // OnExit may have moved the focus elsewhere. In that case this control gets no WM_SETFOCUS.
    if (gFocused == this) {
        Perform(WM_SETFOCUS, 0, 0);
        // A focus handler may have passed the focus on (a view to its open editor): the toolkit's
        // focus follows only when it is still ours.
        if (gFocused == this && FWindow && FWindow->widget) FWindow->widget->setFocus(Qt::OtherFocusReason);
    }
}

void TWinControl::EnableAlign()
{
    // Each call undoes one level of disabling, and a call at level 0 is ignored. A realign held
    // back meanwhile runs when the level reaches 0.
    if (FAlignLevel > 0 && --FAlignLevel == 0 && FAlignPending) Realign();
}

void TWinControl::Realign()
{
    if (FAlignLevel > 0) {
        FAlignPending = true;
        return;
    }
    FAlignPending = false;
    // Children's SetBounds calls RequestAlign on this parent. During the pass that only sets
    // FAlignPending.
    ++FAlignLevel;  // children's SetBounds must not start another pass
    TRect r = ClientRect();
    AlignControls(nullptr, r);
    --FAlignLevel;
    // A pending request runs one more pass. In that pass the children's bounds are usually
    // unchanged, SetBounds returns early, and the recursion stops.
    if (FAlignPending) {
        FAlignPending = false;
        Realign();
    }
}

void TWinControl::AlignControls(TControl* /*AControl*/, TRect& Rect)
{
    // The class library's order: top, bottom, left, right, then client; within one kind by
    // position, so that the nearest control to the edge stays there.
    static const TAlign kOrder[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign a : kOrder) {
        std::vector<TControl*> list;
        for (TControl* c : FControls)
            if (c->Align() == a && c->Visible()) list.push_back(c);
        // Top-aligned controls sort by Top, bottom-aligned ones by their bottom edge, largest
        // first, and left and right the same way. The stable sort keeps ties in list order.
        std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
            switch (a) {
            case alTop: return x->Top() < y->Top();
            case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
            case alLeft: return x->Left() < y->Left();
            case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
            default: return false;
            }
        });
        for (TControl* c : list) {
            // The widths clamp at 0, so an overfull parent gives controls 0, never a negative
            // size.
            const int w = std::max(Rect.Width(), 0), h = std::max(Rect.Height(), 0);
            switch (a) {
            case alTop:
                // Each control takes its edge and shrinks what is left. Top controls of height 20
                // and 30 in a 0..200 client land at 0 and 20, leaving Top at 50.
                c->SetBounds(Rect.Left, Rect.Top, w, c->Height());
                Rect.Top += c->Height();
                break;
            case alBottom:
                c->SetBounds(Rect.Left, Rect.Bottom - c->Height(), w, c->Height());
                Rect.Bottom -= c->Height();
                break;
            case alLeft:
                c->SetBounds(Rect.Left, Rect.Top, c->Width(), h);
                Rect.Left += c->Width();
                break;
            case alRight:
                c->SetBounds(Rect.Right - c->Width(), Rect.Top, c->Width(), h);
                Rect.Right -= c->Width();
                break;
            // Each alClient control gets the whole rect left over, so several of them overlap.
            default: c->SetBounds(Rect.Left, Rect.Top, w, h); break;
            }
        }
    }
}

namespace {

// These are the keys that CN_KEYDOWN first offers to the control through CM_WANTSPECIALKEY before
// the form uses them as dialog keys.
bool IsSpecialKey(WORD vk)
{
    switch (vk) {
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_CANCEL: return true;
    default: return false;
    }
}

}  // namespace

void TWinControl::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_SIZE:
        // A status bar's last panel runs to its right end: a new width repaints it whole, and
        // its owner-drawn panels place what they host again.
        if (dynamic_cast<TStatusBar*>(this) != nullptr) Invalidate();
        // The controls are realigned before OnResize, so the handler already sees them in their
        // new places.
        Realign();
        Resize();
        return;
    case WM_SETFOCUS: DoEnter(); return;
    case WM_KILLFOCUS: DoExit(); return;
    case CN_KEYDOWN: {
        const WORD vk = static_cast<WORD>(Message.WParam);
        Message.Result = 0;
        // A control that answers 0 to CM_WANTSPECIALKEY hands the key to its form. A Result of 1
        // means the form used it.
        if (IsSpecialKey(vk) && Perform(CM_WANTSPECIALKEY, vk, 0) == 0) {
            // The form's dialog keys: Tab and arrows move the focus, Return and Escape go to the
            // default and cancel buttons.
            if (TForm* f = ui::ParentForm(this); f && f->Perform(CM_DIALOGKEY, vk, 0) != 0) Message.Result = 1;
        }
        return;
    }
    case CM_DIALOGKEY: {
        // The children are offered the key in list order, over a copy because a handler may change
        // the list. Hidden and disabled children are skipped. The first child that answers stops
        // the search.
        const auto children = FControls;
        for (TControl* c : children) {
            if (!c->Visible() || !c->Enabled()) continue;
            if (c->Perform(CM_DIALOGKEY, Message.WParam, Message.LParam) != 0) {
                Message.Result = 1;
                return;
            }
        }
        return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        WORD key = static_cast<WORD>(Message.WParam);
        const TShiftState shift = ui::CurrentShift();
        TForm* f = ui::ParentForm(this);
        // Handle() makes the handle if there is none. Its id lets Alive notice a preview handler
        // that freed this control.
        const uintptr_t id = reinterpret_cast<uintptr_t>(Handle());
        // With KeyPreview, the form sees the key first and may set it to 0. The control then skips
        // its handler, and Result 1 reports the key as used.
        if (f && f != this && f->KeyPreview()) {
            f->KeyDown(key, shift);
            if (!Alive(id)) return;
        }
        if (key != 0) KeyDown(key, shift);
        Message.Result = key == 0 ? 1 : 0;
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        WORD key = static_cast<WORD>(Message.WParam);
        const TShiftState shift = ui::CurrentShift();
        TForm* f = ui::ParentForm(this);
        const uintptr_t id = reinterpret_cast<uintptr_t>(Handle());
        if (f && f != this && f->KeyPreview()) {
            f->KeyUp(key, shift);
            if (!Alive(id)) return;
        }
        if (key != 0) KeyUp(key, shift);
        return;
    }
    case WM_CHAR: {
        // Characters follow the same preview path. A form that sets the character to 0 keeps it
        // from the control.
        char16_t ch = static_cast<char16_t>(Message.WParam);
        TForm* f = ui::ParentForm(this);
        const uintptr_t id = reinterpret_cast<uintptr_t>(Handle());
        if (f && f != this && f->KeyPreview()) {
            f->KeyPress(ch);
            if (!Alive(id)) return;
        }
        if (ch != 0) KeyPress(ch);
        return;
    }
    default: TControl::WndProc(Message);
    }
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift)
{
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift)
{
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char16_t& Key)
{
    if (OnKeyPress) OnKeyPress(this, Key);
}

void TWinControl::DoEnter()
{
    if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit) OnExit(this);
}

void TWinControl::Invalidate()
{
    if (FWindow) InvalidateRect(FWindow->Handle(), nullptr, 0);
}

void TWinControl::Update()
{
    if (FWindow) UpdateWindow(FWindow->Handle());
}

TCanvas& TWinControl::WindowCanvas()
{
    // The handle comes first, so FWindow exists. The canvas and its surface DC are made once and
    // reused until the window's canvasDC is cleared.
    HandleNeeded();
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>();
    if (FWindow->canvasDC == nullptr) {
        FWindow->canvasDC = FWindow->NewSurfaceDC();
        FCanvas->SetHandle(FWindow->canvasDC);
    }
    return *FCanvas;
}

// ---- TCustomControl ----

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

TCustomControl::~TCustomControl() = default;

TCanvas& TCustomControl::Canvas()
{
    return WindowCanvas();
}

void TCustomControl::Paint() {}

void TCustomControl::PaintHandler(TMessage& /*Message*/)
{
    HWND h = Handle();
    PAINTSTRUCT ps;
    // With no paint DC, Paint is not called.
    HDC dc = BeginPaint(h, &ps);
    if (dc == nullptr) return;
    TCanvas& canvas = WindowCanvas();
    // The canvas draws on the paint DC only while Paint runs, then points back at the window's
    // surface DC.
    canvas.SetHandle(dc);
    try {
        Paint();
    } catch (...) {
        // An exception still restores the canvas and ends the paint, as long as the window still
        // exists, and is then thrown on.
        if (ui::Window* w = ui::FromHandle(h)) {
            canvas.SetHandle(w->canvasDC);
            EndPaint(h, &ps);
        }
        throw;
    }
    // Paint may have freed the control.
    if (ui::Window* w = ui::FromHandle(h)) {
        canvas.SetHandle(w->canvasDC);
        EndPaint(h, &ps);
    } else {
        DeleteDC(dc);
    }
}

void TCustomControl::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_PAINT) {
        PaintHandler(Message);
        return;
    }
    TWinControl::WndProc(Message);
}

namespace ui {

// Called when the layer changes a window's client area. The geometry is reapplied, then WM_SIZE
// realigns and resizes the control.
void ClientChanged(Window* w)
{
    TWinControl* c = w->control;
    c->ApplyGeometry();
    c->Perform(WM_SIZE, SIZE_RESTORED, MAKELPARAM(c->ClientWidth(), c->ClientHeight()));
}

// Starts with the control itself and gives the nearest form, or null when there is no form above
// it.
TForm* ParentForm(TControl* control)
{
    for (TControl* c = control; c != nullptr; c = c->Parent())
        if (auto* f = dynamic_cast<TForm*>(c)) return f;
    return nullptr;
}

}  // namespace ui

HWND SetFocus(HWND hwnd)
{
    // Gives the previous focus handle, or null. Handles are reported only when they already exist,
    // so the call makes no windows.
    HWND old = gFocused && gFocused->HandleAllocated() ? gFocused->Handle() : nullptr;
    // A handle no control knows leaves the focus unchanged, but the old handle is still returned.
    if (TWinControl* c = TWinControl::FindControl(hwnd)) c->SetFocus();
    return old;
}

HWND GetFocus()
{
    return gFocused && gFocused->HandleAllocated() ? gFocused->Handle() : nullptr;
}

}  // namespace plat
