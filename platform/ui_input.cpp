// Qt input turned into the layer's messages, and the key, button and mouse state that
// GetKeyState and GetCursorPos report: both come from what was dispatched, so simulated input
// and real input agree.
#include "platform/ui_internal.h"

#include "platform/threads.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QResizeEvent>
#include <QWidget>

#include <array>
#include <chrono>

namespace plat {

namespace ui {

bool InputAllowed(TControl* control);  // platform/ui_forms.cpp

namespace {

std::array<uint8_t, 256> gKeys{};  // 0x80 down, 0x01 toggled
TPoint gMousePos;
HWND gCapture = nullptr;
int gWheelRest = 0;
uint32_t gMessageTime = 0;

bool Down(int vk)
{
    return (gKeys[static_cast<size_t>(vk & 0xFF)] & 0x80) != 0;
}

void NoteModifiers(Qt::KeyboardModifiers m)
{
    auto set = [](int vk, bool down) {
        uint8_t& k = gKeys[static_cast<size_t>(vk)];
        k = static_cast<uint8_t>(down ? (k | 0x80) : (k & ~0x80));
    };
    set(VK_SHIFT, m & Qt::ShiftModifier);
    set(VK_CONTROL, m & Qt::ControlModifier);
    set(VK_MENU, m & Qt::AltModifier);
}

int ButtonVk(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return VK_LBUTTON;
    case Qt::RightButton: return VK_RBUTTON;
    case Qt::MiddleButton: return VK_MBUTTON;
    default: return 0;
    }
}

UINT ButtonMessage(int vk, int kind)  // kind 0 down, 1 up, 2 double click
{
    switch (vk) {
    case VK_LBUTTON: return kind == 0 ? WM_LBUTTONDOWN : kind == 1 ? WM_LBUTTONUP : WM_LBUTTONDBLCLK;
    case VK_RBUTTON: return kind == 0 ? WM_RBUTTONDOWN : kind == 1 ? WM_RBUTTONUP : WM_RBUTTONDBLCLK;
    default: return kind == 0 ? WM_MBUTTONDOWN : kind == 1 ? WM_MBUTTONUP : WM_MBUTTONDBLCLK;
    }
}

bool Alive(uintptr_t id)
{
    return FromHandle(reinterpret_cast<HWND>(id)) != nullptr;
}

void Stamp()
{
    gMessageTime = GetTickCount();
}

}  // namespace

void NoteMousePos(TPoint globalPos)
{
    gMousePos = globalPos;
}

void NoteButton(int vk, bool down)
{
    uint8_t& k = gKeys[static_cast<size_t>(vk)];
    k = static_cast<uint8_t>(down ? (k | 0x80) : (k & ~0x80));
}

void NoteKey(int vk, bool down)
{
    uint8_t& k = gKeys[static_cast<size_t>(vk & 0xFF)];
    if (down && !(k & 0x80)) k ^= 0x01;
    k = static_cast<uint8_t>(down ? (k | 0x80) : (k & ~0x80));
}

TShiftState CurrentShift()
{
    TShiftState s = 0;
    if (Down(VK_SHIFT)) s |= ssShift;
    if (Down(VK_CONTROL)) s |= ssCtrl;
    if (Down(VK_MENU)) s |= ssAlt;
    if (Down(VK_LBUTTON)) s |= ssLeft;
    if (Down(VK_RBUTTON)) s |= ssRight;
    if (Down(VK_MBUTTON)) s |= ssMiddle;
    return s;
}

WPARAM MouseKeyFlags()
{
    WPARAM f = 0;
    if (Down(VK_LBUTTON)) f |= MK_LBUTTON;
    if (Down(VK_RBUTTON)) f |= MK_RBUTTON;
    if (Down(VK_MBUTTON)) f |= MK_MBUTTON;
    if (Down(VK_SHIFT)) f |= MK_SHIFT;
    if (Down(VK_CONTROL)) f |= MK_CONTROL;
    return f;
}

WORD VirtualKeyFromQt(int qtKey, const QString& text)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<WORD>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<WORD>('0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return static_cast<WORD>(VK_F1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Period: return 0xBE;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Slash: return 0xBF;
    default: break;
    }
    if (text.size() == 1) {
        const char16_t ch = text.at(0).toUpper().unicode();
        if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return ch;
    }
    return 0;
}

bool KeyDownPipeline(TWinControl* control, WORD vk, const std::u16string& text)
{
    Stamp();
    const uintptr_t id = reinterpret_cast<uintptr_t>(control->Handle());
    if (Dispatch(control, CN_KEYDOWN, vk, 0) != 0) return true;
    if (!Alive(id)) return true;
    Dispatch(control, WM_KEYDOWN, vk, 0);
    for (char16_t ch : text) {
        if (!Alive(id)) return true;
        Dispatch(control, WM_CHAR, ch, 0);
    }
    return false;
}

void KeyUpPipeline(TWinControl* control, WORD vk)
{
    Stamp();
    const uintptr_t id = reinterpret_cast<uintptr_t>(control->Handle());
    if (Dispatch(control, CN_KEYUP, vk, 0) != 0 || !Alive(id)) return;
    Dispatch(control, WM_KEYUP, vk, 0);
}

bool HandleInput(Window* w, QWidget* widget, QEvent* e)
{
    TWinControl* c = w->control;
    const uintptr_t id = w->id;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint g = me->globalPosition().toPoint();
        NoteMousePos(TPoint{g.x(), g.y()});
        NoteModifiers(me->modifiers());
        if (!InputAllowed(c)) return true;
        const int vk = ButtonVk(me->button());
        const TPoint off = w->hosted ? TPoint{0, 0} : w->ClientOffset();
        const QPoint p = me->position().toPoint() - QPoint(off.X, off.Y);
        const LPARAM pos = MAKELPARAM(p.x(), p.y());
        Stamp();
        if (e->type() == QEvent::MouseMove) {
            if (w->hosted) return false;
            Dispatch(c, WM_MOUSEMOVE, MouseKeyFlags(), pos);
            return true;
        }
        if (vk == 0) return false;
        if (e->type() == QEvent::MouseButtonRelease) {
            NoteButton(vk, false);
            if (!Down(VK_LBUTTON) && !Down(VK_RBUTTON) && !Down(VK_MBUTTON) && gCapture == w->Handle())
                ReleaseCapture();
        } else {
            NoteButton(vk, true);
            if (c->ControlStyle() & csCaptureMouse) SetCapture(w->Handle());
            if (c->TabStop() && !c->Focused() && c->CanFocus()) {
                c->SetFocus();
                if (!Alive(id)) return true;
            }
        }
        if (w->hosted) return false;
        const int kind = e->type() == QEvent::MouseButtonPress ? 0 : e->type() == QEvent::MouseButtonRelease ? 1 : 2;
        UINT msg = ButtonMessage(vk, kind);
        if (kind == 2 && !(c->ControlStyle() & csDoubleClicks)) msg = ButtonMessage(vk, 0);
        Dispatch(c, msg, MouseKeyFlags(), pos);
        return true;
    }
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        const QPoint wg = we->globalPosition().toPoint();
        NoteMousePos(TPoint{wg.x(), wg.y()});
        NoteModifiers(we->modifiers());
        if (!InputAllowed(c)) return true;
        // Whole notches of 120 only; finer deltas add up.
        int delta = we->angleDelta().y();
        if (delta == 0) delta = we->angleDelta().x();
        gWheelRest += delta;
        const int notches = gWheelRest / WHEEL_DELTA;
        if (notches == 0) return true;
        gWheelRest -= notches * WHEEL_DELTA;
        const QPoint g = we->globalPosition().toPoint();
        Stamp();
        Dispatch(c, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), notches * WHEEL_DELTA),
                 MAKELPARAM(g.x(), g.y()));
        return true;
    }
    case QEvent::Enter:
        if (!w->hosted) Dispatch(c, CM_MOUSEENTER, 0, 0);
        return false;
    case QEvent::Leave:
        if (!w->hosted) Dispatch(c, CM_MOUSELEAVE, 0, 0);
        return false;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        if (e->type() == QEvent::ShortcutOverride) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        NoteModifiers(ke->modifiers());
        if (!InputAllowed(c)) return true;
        const WORD vk = VirtualKeyFromQt(ke->key(), ke->text());
        if (vk == 0 && ke->text().isEmpty()) return false;
        NoteKey(vk, true);
        std::u16string text = ke->text().toStdU16String();
        const bool consumed = KeyDownPipeline(c, vk, w->hosted ? std::u16string() : text);
        return consumed || !w->hosted;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        NoteModifiers(ke->modifiers());
        if (!InputAllowed(c)) return true;
        const WORD vk = VirtualKeyFromQt(ke->key(), ke->text());
        NoteKey(vk, false);
        KeyUpPipeline(c, vk);
        return !w->hosted;
    }
    case QEvent::FocusIn: {
        auto* fe = static_cast<QFocusEvent*>(e);
        if (fe->reason() == Qt::MouseFocusReason || fe->reason() == Qt::TabFocusReason) {
            if (!c->Focused()) c->SetFocus();
        }
        return false;
    }
    case QEvent::Resize:
        // The window manager sized a form (maximised it, or the person dragged its border):
        // the form takes the new size, realigns its controls and hears WM_SIZE.
        if (w->isForm && widget->isWindow()) {
            const QSize now = static_cast<QResizeEvent*>(e)->size();
            const TSize cs = w->ClientSize();
            const int bw = w->bars[SB_VERT].shown ? kScrollBarSize : 0;
            const int bh = w->bars[SB_HORZ].shown ? kScrollBarSize : 0;
            const int dx = now.width() - std::max(cs.cx + bw, 1), dy = now.height() - std::max(cs.cy + bh, 1);
            if (dx != 0 || dy != 0) {
                const bool placed = widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
                const QPoint at = placed ? widget->pos() : QPoint(c->Left(), c->Top());
                c->SetBounds(at.x(), at.y(), c->Width() + dx, c->Height() + dy);
            }
        }
        return false;
    case QEvent::Close:
        if (w->isForm) {
            e->ignore();
            static_cast<TForm*>(c)->Close();
            return true;
        }
        return false;
    case QEvent::WindowActivate:
        // With a real window manager the person may switch windows; offscreen the layer's own
        // bookkeeping decides alone.
        if (w->isForm && !Offscreen()) SetActiveForm(static_cast<TForm*>(c));
        return false;
    default: return false;
    }
    (void)widget;
}

}  // namespace ui

using namespace ui;

HWND SetCapture(HWND hwnd)
{
    HWND old = gCapture;
    gCapture = FromHandle(hwnd) ? hwnd : nullptr;
    if (old != nullptr && old != gCapture) {
        if (Window* w = FromHandle(old)) Dispatch(w->control, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    }
    return old;
}

BOOL ReleaseCapture()
{
    HWND old = gCapture;
    gCapture = nullptr;
    if (old != nullptr) {
        if (Window* w = FromHandle(old)) Dispatch(w->control, WM_CAPTURECHANGED, 0, 0);
    }
    return 1;
}

HWND GetCapture()
{
    return FromHandle(gCapture) ? gCapture : nullptr;
}

HWND GetActiveWindow()
{
    TForm* f = ui::ActiveForm();
    return f ? f->Handle() : nullptr;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

BOOL SetForegroundWindow(HWND hwnd)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || !w->isForm) return 0;
    ui::SetActiveForm(static_cast<TForm*>(w->control));
    return 1;
}

int16_t GetKeyState(int virtKey)
{
    const uint8_t k = gKeys[static_cast<size_t>(virtKey & 0xFF)];
    return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

int16_t GetAsyncKeyState(int virtKey)
{
    return static_cast<int16_t>(GetKeyState(virtKey) & 0x8000);
}

bool IsPrimaryMouseButtonDown()
{
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

BOOL GetCursorPos(TPoint* point)
{
    if (point == nullptr) return 0;
    *point = gMousePos;
    return 1;
}

BOOL SetCursorPos(int x, int y)
{
    gMousePos = TPoint{x, y};
    return 1;
}

uint32_t GetDoubleClickTime()
{
    return 500;
}

uint32_t GetMessageTime()
{
    return gMessageTime;
}

}  // namespace plat
