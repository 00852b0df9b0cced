// Window scroll bars with the original's rules over QScrollBar. The program owns the position:
// a user action only sends WM_HSCROLL / WM_VSCROLL, and whatever QScrollBar did by itself is
// undone unless the program set the position meanwhile.
#include "platform/ui_internal.h"

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

namespace plat {

namespace ui {

namespace {

int MaxPos(const BarState& b)
{
    return b.nMax - std::max(static_cast<int>(b.nPage) - 1, 0);
}

bool Scrollable(const BarState& b)
{
    if (b.nMax <= b.nMin) return false;
    return b.nPage == 0 || static_cast<int64_t>(b.nPage) <= static_cast<int64_t>(b.nMax) - b.nMin;
}

void SendScroll(Window* w, int bar, int code, int pos)
{
    const uintptr_t id = w->id;
    Dispatch(w->control, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, pos), 0);
    // The program may have freed the window; the bar then no longer exists.
    if (Window* again = FromHandle(reinterpret_cast<HWND>(id))) SyncBar(again, bar);
}

// Sends SB_ENDSCROLL when an arrow or page click ends (the thumb sends its own).
class EndScrollFilter final : public QObject {
public:
    EndScrollFilter(uintptr_t id, int bar, QObject* parent) : QObject(parent), FId(id), FBar(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease) {
            if (Window* w = FromHandle(reinterpret_cast<HWND>(FId)); w && !w->bars[FBar].dragging) {
                PostToGui([id = FId, bar = FBar] {
                    if (Window* win = FromHandle(reinterpret_cast<HWND>(id))) SendScroll(win, bar, SB_ENDSCROLL, 0);
                });
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    uintptr_t FId;
    int FBar;
};

}  // namespace

void SyncBar(Window* w, int bar)
{
    QScrollBar* sb = w->qbars[bar];
    if (sb == nullptr) return;
    const BarState& b = w->bars[bar];
    const QSignalBlocker block(sb);
    sb->setRange(b.nMin, std::max(MaxPos(b), b.nMin));
    sb->setPageStep(static_cast<int>(std::max<UINT>(b.nPage, 1)));
    if (!b.dragging) sb->setValue(b.nPos);
    sb->setEnabled(b.disabledArrows != ESB_DISABLE_BOTH);
}

void ConnectBar(Window* w, int bar)
{
    QScrollBar* sb = w->qbars[bar];
    const uintptr_t id = w->id;
    auto win = [id]() { return FromHandle(reinterpret_cast<HWND>(id)); };
    sb->installEventFilter(new EndScrollFilter(id, bar, sb));
    QObject::connect(sb, &QAbstractSlider::actionTriggered, sb, [win, bar](int action) {
        Window* w = win();
        if (w == nullptr) return;
        int code = -1;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        default: break;  // thumb moves are reported by the slider signals
        }
        if (code >= 0) SendScroll(w, bar, code, w->bars[bar].nPos);
    });
    QObject::connect(sb, &QAbstractSlider::sliderPressed, sb, [win, bar] {
        if (Window* w = win()) {
            w->bars[bar].dragging = true;
            w->bars[bar].nTrackPos = w->bars[bar].nPos;
        }
    });
    QObject::connect(sb, &QAbstractSlider::sliderMoved, sb, [win, bar](int pos) {
        if (Window* w = win()) {
            w->bars[bar].nTrackPos = pos;
            SendScroll(w, bar, SB_THUMBTRACK, pos);
        }
    });
    QObject::connect(sb, &QAbstractSlider::sliderReleased, sb, [win, bar, sb] {
        Window* w = win();
        if (w == nullptr) return;
        const int pos = sb->sliderPosition();
        w->bars[bar].nTrackPos = pos;
        const uintptr_t id = w->id;
        SendScroll(w, bar, SB_THUMBPOSITION, pos);
        if ((w = FromHandle(reinterpret_cast<HWND>(id))) == nullptr) return;
        SendScroll(w, bar, SB_ENDSCROLL, 0);
        if ((w = FromHandle(reinterpret_cast<HWND>(id))) == nullptr) return;
        w->bars[bar].dragging = false;
        SyncBar(w, bar);
    });
    // Qt moves the value after an action; put the program's position back.
    QObject::connect(sb, &QAbstractSlider::valueChanged, sb, [win, bar, sb](int value) {
        Window* w = win();
        if (w == nullptr || w->bars[bar].dragging) return;
        if (value != w->bars[bar].nPos) {
            const QSignalBlocker block(sb);
            sb->setValue(w->bars[bar].nPos);
        }
    });
}

namespace {

// Shows or hides one bar; true when that changed.
bool SetShown(Window* w, int bar, bool show)
{
    if (w->bars[bar].shown == show) return false;
    w->bars[bar].shown = show;
    return true;
}

int SetInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL /*redraw*/)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    BarState& b = w->bars[bar];
    if (info->fMask & SIF_RANGE) {
        b.nMin = info->nMin;
        b.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE) b.nPage = info->nPage;
    // The page never exceeds the range's size.
    const int64_t span = static_cast<int64_t>(b.nMax) - b.nMin + 1;
    if (span <= 0) b.nPage = 0;
    else if (static_cast<int64_t>(b.nPage) > span) b.nPage = static_cast<UINT>(span);
    if (info->fMask & SIF_POS) b.nPos = info->nPos;
    b.nPos = std::clamp(b.nPos, b.nMin, std::max(MaxPos(b), b.nMin));
    bool changed = false;
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        if (Scrollable(b)) {
            changed = SetShown(w, bar, true);
            b.disabledArrows = ESB_ENABLE_BOTH;
        } else if (info->fMask & SIF_DISABLENOSCROLL) {
            if (b.shown) b.disabledArrows = ESB_DISABLE_BOTH;
        } else {
            changed = SetShown(w, bar, false);
        }
    }
    const int pos = b.nPos;
    if (changed) ClientChanged(w);
    else SyncBar(w, bar);
    return pos;
}

BOOL GetInfo(HWND hwnd, int bar, SCROLLINFO* info)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return 0;
    const BarState& b = w->bars[bar];
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.nMin;
        info->nMax = b.nMax;
    }
    if (info->fMask & SIF_PAGE) info->nPage = b.nPage;
    if (info->fMask & SIF_POS) info->nPos = b.nPos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.dragging ? b.nTrackPos : b.nPos;
    return 1;
}

BOOL Show(HWND hwnd, int bar, BOOL show)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    bool changed = false;
    if (bar == SB_HORZ || bar == SB_BOTH) changed |= SetShown(w, SB_HORZ, show != 0);
    if (bar == SB_VERT || bar == SB_BOTH) changed |= SetShown(w, SB_VERT, show != 0);
    if (changed) ClientChanged(w);
    return 1;
}

BOOL Enable(HWND hwnd, UINT bar, UINT arrows)
{
    Window* w = FromHandle(hwnd);
    if (w == nullptr) return 0;
    for (int b = 0; b < 2; ++b) {
        if (static_cast<int>(bar) == b || static_cast<int>(bar) == SB_BOTH) {
            w->bars[b].disabledArrows = arrows & ESB_DISABLE_BOTH;
            SyncBar(w, b);
        }
    }
    return 1;
}

}  // namespace

}  // namespace ui

using namespace ui;

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) { return SetInfo(hwnd, bar, info, redraw); }
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) { return GetInfo(hwnd, bar, info); }

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    SCROLLINFO old;
    old.fMask = SIF_POS;
    if (!GetInfo(hwnd, bar, &old)) return 0;
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetInfo(hwnd, bar, &si, redraw);
    return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar)
{
    SCROLLINFO si;
    si.fMask = SIF_POS;
    return GetInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = minPos;
    si.nMax = maxPos;
    return FromHandle(hwnd) != nullptr ? (SetInfo(hwnd, bar, &si, redraw), 1) : 0;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    if (!GetInfo(hwnd, bar, &si)) return 0;
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return 1;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) { return Show(hwnd, bar, show); }
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) { return Enable(hwnd, bar, arrows); }

BOOL InitializeFlatSB(HWND hwnd) { return FromHandle(hwnd) != nullptr ? 1 : 0; }
BOOL UninitializeFlatSB(HWND hwnd) { return FromHandle(hwnd) != nullptr ? 1 : 0; }
int FlatSB_SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) { return SetInfo(hwnd, bar, info, redraw); }
BOOL FlatSB_GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) { return GetInfo(hwnd, bar, info); }
int FlatSB_SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) { return SetScrollPos(hwnd, bar, pos, redraw); }
int FlatSB_GetScrollPos(HWND hwnd, int bar) { return GetScrollPos(hwnd, bar); }
BOOL FlatSB_ShowScrollBar(HWND hwnd, int bar, BOOL show) { return Show(hwnd, bar, show); }
BOOL FlatSB_EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) { return Enable(hwnd, bar, arrows); }

bool ScrollBarVisible(HWND hwnd, int bar)
{
    Window* w = FromHandle(hwnd);
    return w != nullptr && (bar == SB_HORZ || bar == SB_VERT) && w->bars[bar].shown;
}

}  // namespace plat
