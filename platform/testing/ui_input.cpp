// Simulated input through Qt's events, and grabs of what Qt shows.
#include "platform/testing/ui_input.h"

#include "platform/forms.h"
#include "platform/ui_internal.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPointingDevice>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>

namespace plat::uitest {

namespace {

Qt::MouseButtons gButtons;

QWidget* WidgetOf(TWinControl* control)
{
    control->HandleNeeded();
    return static_cast<QWidget*>(control->Widget());
}

QPoint Local(TWinControl* control, int x, int y)
{
    ui::Window* w = control->WindowRecord();
    const TPoint off = w && !w->hosted ? w->ClientOffset() : TPoint{0, 0};
    return QPoint(x + off.X, y + off.Y);
}

Qt::MouseButton QtButton(TMouseButton b)
{
    return b == mbRight ? Qt::RightButton : b == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
}

Qt::KeyboardModifiers Mods(TShiftState s)
{
    Qt::KeyboardModifiers m;
    if (s & ssShift) m |= Qt::ShiftModifier;
    if (s & ssCtrl) m |= Qt::ControlModifier;
    if (s & ssAlt) m |= Qt::AltModifier;
    return m;
}

void SendMouse(TWinControl* control, QEvent::Type type, int x, int y, Qt::MouseButton button, TShiftState shift)
{
    QWidget* w = WidgetOf(control);
    const QPoint local = Local(control, x, y);
    const QPoint global = w->mapToGlobal(local);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) gButtons |= button;
    if (type == QEvent::MouseButtonRelease) gButtons &= ~Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(local), QPointF(global), button, gButtons, Mods(shift));
    QApplication::sendEvent(w, &e);
}

int QtKey(WORD vk)
{
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_TAB: return Qt::Key_Tab;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_SPACE: return Qt::Key_Space;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    default: return Qt::Key_unknown;
    }
}

QString KeyText(WORD vk, TShiftState shift)
{
    if (shift & (ssCtrl | ssAlt)) return QString();
    if (vk >= 'A' && vk <= 'Z') return QString(QChar((shift & ssShift) ? vk : vk + 32));
    if (vk >= '0' && vk <= '9') return QString(QChar(vk));
    switch (vk) {
    case VK_RETURN: return QStringLiteral("\r");
    case VK_ESCAPE: return QString(QChar(27));
    case VK_TAB: return QStringLiteral("\t");
    case VK_BACK: return QString(QChar(8));
    case VK_SPACE: return QStringLiteral(" ");
    default: return QString();
    }
}

void SendKey(TWinControl* control, QEvent::Type type, int key, TShiftState shift, const QString& text)
{
    QKeyEvent e(type, key, Mods(shift), text);
    QApplication::sendEvent(WidgetOf(control), &e);
}

TShot FromImage(const QImage& source)
{
    TShot s;
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    s.Width = img.width();
    s.Height = img.height();
    s.Pixels.resize(static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height));
    for (int y = 0; y < s.Height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < s.Width; ++x) s.Pixels[static_cast<size_t>(y) * s.Width + x] = line[x] & 0xFFFFFF;
    }
    return s;
}

TShot Grab(TWinControl* control, bool clientOnly, bool process = true)
{
    if (process) ProcessMessages();
    QWidget* w = WidgetOf(control);
    QRect area = w->rect();
    if (clientOnly) {
        ui::Window* rec = control->WindowRecord();
        const TPoint off = rec && !rec->hosted ? rec->ClientOffset() : TPoint{0, 0};
        area = QRect(off.X, off.Y, control->ClientWidth(), control->ClientHeight());
    }
    QWidget* top = w->window();
    if (top->isVisible() && top->screen() != nullptr) {
        // The backing store: only what was handed to Qt and repainted by it shows here.
        const QPoint at = w->mapTo(top, area.topLeft());
        const QPixmap pm = top->screen()->grabWindow(top->winId(), at.x(), at.y(), area.width(), area.height());
        if (!pm.isNull()) return FromImage(pm.toImage());
    }
    return FromImage(w->grab(area).toImage());
}

}  // namespace

void ProcessMessages()
{
    Application()->ProcessMessages();
    Application()->ProcessMessages();
}

void MouseDown(TWinControl* control, int x, int y, TMouseButton button, TShiftState shift)
{
    SendMouse(control, QEvent::MouseButtonPress, x, y, QtButton(button), shift);
}

void MouseUp(TWinControl* control, int x, int y, TMouseButton button, TShiftState shift)
{
    SendMouse(control, QEvent::MouseButtonRelease, x, y, QtButton(button), shift);
}

void MouseMove(TWinControl* control, int x, int y, TShiftState shift)
{
    SendMouse(control, QEvent::MouseMove, x, y, Qt::NoButton, shift);
}

void Click(TWinControl* control, int x, int y, TMouseButton button, TShiftState shift)
{
    const uintptr_t id = reinterpret_cast<uintptr_t>(control->Handle());
    MouseDown(control, x, y, button, shift);
    // The press may have freed the control.
    if (IsWindow(reinterpret_cast<HWND>(id))) MouseUp(control, x, y, button, shift);
    else gButtons &= ~Qt::MouseButtons(QtButton(button));
}

void DoubleClick(TWinControl* control, int x, int y, TShiftState shift)
{
    const HWND h = control->Handle();
    MouseDown(control, x, y, mbLeft, shift);
    if (IsWindow(h)) MouseUp(control, x, y, mbLeft, shift);
    if (IsWindow(h)) SendMouse(control, QEvent::MouseButtonDblClick, x, y, Qt::LeftButton, shift);
    if (IsWindow(h)) MouseUp(control, x, y, mbLeft, shift);
}

void Drag(TWinControl* control, TPoint from, TPoint to, int steps, TMouseButton button, TShiftState shift)
{
    const HWND h = control->Handle();
    MouseDown(control, from.X, from.Y, button, shift);
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps && IsWindow(h); ++i) {
        const int x = from.X + (to.X - from.X) * i / steps;
        const int y = from.Y + (to.Y - from.Y) * i / steps;
        SendMouse(control, QEvent::MouseMove, x, y, Qt::NoButton, shift);
    }
    if (IsWindow(h)) MouseUp(control, to.X, to.Y, button, shift);
}

void Wheel(TWinControl* control, int x, int y, int delta, TShiftState shift)
{
    QWidget* w = WidgetOf(control);
    const QPoint local = Local(control, x, y);
    QWheelEvent e(QPointF(local), QPointF(w->mapToGlobal(local)), QPoint(), QPoint(0, delta), gButtons, Mods(shift),
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void KeyDown(TWinControl* control, WORD key, TShiftState shift)
{
    SendKey(control, QEvent::KeyPress, QtKey(key), shift, KeyText(key, shift));
}

void KeyUp(TWinControl* control, WORD key, TShiftState shift)
{
    SendKey(control, QEvent::KeyRelease, QtKey(key), shift, KeyText(key, shift));
}

void PressKey(TWinControl* control, WORD key, TShiftState shift)
{
    const HWND h = control->Handle();
    KeyDown(control, key, shift);
    if (IsWindow(h)) KeyUp(control, key, shift);
}

int PopupMenuKeys(const std::vector<TPopupEntry>& Entries, const std::vector<WORD>& Keys,
                  std::vector<WideString>* MenuTitles)
{
    // The menu runs its own loop; a zero timer hands it one key per turn of that loop, so a
    // submenu that a key opened is up before the next key comes.
    size_t next = 0;
    QTimer pump;
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        if (next == Keys.size()) {
            pump.stop();
            for (int guard = 0; guard < 64; ++guard) {
                QWidget* open = QApplication::activePopupWidget();
                if (open == nullptr) break;
                open->close();
            }
            return;
        }
        const WORD key = Keys[next++];
        if (MenuTitles != nullptr) MenuTitles->push_back(menu->title().toStdU16String());
        QKeyEvent press(QEvent::KeyPress, QtKey(key), Qt::NoModifier, KeyText(key, 0));
        QCoreApplication::sendEvent(menu, &press);
        if (menu != nullptr) {
            QKeyEvent release(QEvent::KeyRelease, QtKey(key), Qt::NoModifier, KeyText(key, 0));
            QCoreApplication::sendEvent(menu, &release);
        }
    });
    pump.start();
    return ui::ExecPopupMenu(Entries, TPoint{0, 0});
}

TWindowFacts WindowFacts(TWinControl* form)
{
    const QWidget* w = WidgetOf(form)->window();
    TWindowFacts f;
    const Qt::WindowStates state = w->windowState();
    f.Maximized = (state & Qt::WindowMaximized) != 0;
    f.Minimized = (state & Qt::WindowMinimized) != 0;
    const Qt::WindowFlags flags = w->windowFlags();
    // Without CustomizeWindowHint the window manager shows its usual buttons.
    const bool custom = (flags & Qt::CustomizeWindowHint) != 0;
    f.Frameless = (flags & Qt::FramelessWindowHint) != 0;
    f.MaximizeButton = !f.Frameless && (!custom || (flags & Qt::WindowMaximizeButtonHint) != 0);
    f.MinimizeButton = !f.Frameless && (!custom || (flags & Qt::WindowMinimizeButtonHint) != 0);
    f.FixedSize = w->minimumSize() == w->maximumSize();
    f.Width = w->width();
    f.Height = w->height();
    return f;
}

TWinControl* ToolkitFocus(TWinControl* form)
{
    const QWidget* focus = WidgetOf(form)->window()->focusWidget();
    if (focus == nullptr) return nullptr;
    std::function<TWinControl*(TWinControl*)> find = [&](TWinControl* c) -> TWinControl* {
        for (int i = 0; i < c->ControlCount(); ++i) {
            auto* wc = dynamic_cast<TWinControl*>(c->Controls(i));
            if (wc == nullptr || !wc->HandleAllocated()) continue;
            if (static_cast<QWidget*>(wc->Widget()) == focus) return wc;
            if (TWinControl* inner = find(wc)) return inner;
        }
        return nullptr;
    };
    return find(form);
}

void TypeText(TWinControl* control, const WideString& text)
{
    const HWND h = control->Handle();
    for (char16_t ch : text) {
        if (!IsWindow(h)) return;
        WORD vk = 0;
        TShiftState shift = 0;
        if (ch >= u'a' && ch <= u'z') vk = static_cast<WORD>(ch - 32);
        else if (ch >= u'A' && ch <= u'Z') {
            vk = ch;
            shift = ssShift;
        } else if ((ch >= u'0' && ch <= u'9') || ch == u' ') {
            vk = ch;
        }
        const QString t(QChar(static_cast<ushort>(ch)));
        SendKey(control, QEvent::KeyPress, vk ? QtKey(vk) : Qt::Key_unknown, shift, t);
        if (IsWindow(h)) SendKey(control, QEvent::KeyRelease, vk ? QtKey(vk) : Qt::Key_unknown, shift, t);
    }
}

void ScrollBarClick(TWinControl* control, int bar, int code)
{
    ui::Window* w = control->WindowRecord();
    if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT) || w->qbars[bar] == nullptr) return;
    QScrollBar* sb = w->qbars[bar];
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (code) {
    case SB_LINEUP: action = QAbstractSlider::SliderSingleStepSub; break;
    case SB_LINEDOWN: action = QAbstractSlider::SliderSingleStepAdd; break;
    case SB_PAGEUP: action = QAbstractSlider::SliderPageStepSub; break;
    case SB_PAGEDOWN: action = QAbstractSlider::SliderPageStepAdd; break;
    case SB_TOP: action = QAbstractSlider::SliderToMinimum; break;
    case SB_BOTTOM: action = QAbstractSlider::SliderToMaximum; break;
    default: return;
    }
    sb->triggerAction(action);
    // The button's release ends the scroll.
    const QPoint c = sb->rect().center();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c), QPointF(sb->mapToGlobal(c)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(sb, &release);
}

void DragScrollThumb(TWinControl* control, int bar, const std::vector<int>& positions)
{
    ui::Window* w = control->WindowRecord();
    if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT) || w->qbars[bar] == nullptr) return;
    const uintptr_t id = w->id;
    QScrollBar* sb = w->qbars[bar];
    sb->setSliderDown(true);
    for (int p : positions) {
        if (!IsWindow(reinterpret_cast<HWND>(id))) return;
        sb->setSliderPosition(p);
    }
    if (IsWindow(reinterpret_cast<HWND>(id))) sb->setSliderDown(false);
}

TShot GrabClientArea(TWinControl* control)
{
    return Grab(control, true);
}

TShot GrabWindow(TWinControl* control)
{
    return Grab(control, false);
}

TShot GrabAsShownNow(TWinControl* control)
{
    return Grab(control, false, false);
}

void PutForeignText(const std::string& utf8)
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string ForeignText()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

}  // namespace plat::uitest
