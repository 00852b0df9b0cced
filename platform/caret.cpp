// The caret over the window surfaces: an inverted rectangle drawn with PatBlt(DSTINVERT) on the
// window's device context, so drawing it twice leaves the pixels as they were. The blink timer
// belongs to the thread that created the caret (the GUI thread, which alone has windows).
#include "platform/caret.h"

#include "platform/timer_internal.h"
#include "platform/ui_internal.h"

#include <QCoreApplication>

#include <memory>

namespace plat {

namespace {

struct CaretState {
    HWND window = nullptr;
    TRect bounds;
    int hideCount = 0;
    bool drawn = false;
    int paintDepth = 0;       // inside BeginPaint .. EndPaint of the caret's window
    bool drawnBeforePaint = false;
    std::unique_ptr<ui::RepeatingTimer> timer;

    ~CaretState()
    {
        // At the end of the program Qt may be gone already; its timer object then goes with it.
        if (QCoreApplication::instance() == nullptr) (void)timer.release();
    }
};

CaretState& State()
{
    thread_local CaretState state;
    return state;
}

// Inverts the caret's rectangle on its window's surface.
void Invert(CaretState& s)
{
    if (ui::FromHandle(s.window) == nullptr) return;
    HDC dc = GetDC(s.window);
    if (dc == nullptr) return;
    PatBlt(dc, s.bounds.Left, s.bounds.Top, s.bounds.Width(), s.bounds.Height(), DSTINVERT);
    ReleaseDC(s.window, dc);
}

void SetDrawn(CaretState& s, bool drawn)
{
    if (s.drawn == drawn) return;
    if (s.paintDepth == 0) Invert(s);
    s.drawn = drawn;
}

void RestartBlink(CaretState& s)
{
    if (s.window == nullptr || s.hideCount != 0) {
        if (s.timer) s.timer->Stop();
        return;
    }
    if (!s.timer) s.timer = std::make_unique<ui::RepeatingTimer>();
    s.timer->Start(static_cast<int>(GetCaretBlinkTime()), [] { CaretBlink(); });
}

}  // namespace

namespace ui {

// Around painting of the caret's window: the caret's pixels come off first, so what the paint
// draws is not inverted by a later blink, and go back on afterwards.
void CaretWindowGone(HWND hwnd)
{
    CaretState& s = State();
    if (s.window == nullptr || s.window != hwnd) return;
    s.timer.reset();
    s.window = nullptr;
    s.drawn = false;
    s.hideCount = 0;
    s.paintDepth = 0;
}

void CaretPaintBegin(HWND hwnd)
{
    CaretState& s = State();
    if (s.window == nullptr || s.window != hwnd) return;
    if (s.paintDepth++ == 0) {
        s.drawnBeforePaint = s.drawn;
        if (s.drawn) Invert(s);
    }
}

void CaretPaintEnd(HWND hwnd)
{
    CaretState& s = State();
    if (s.window == nullptr || s.window != hwnd || s.paintDepth == 0) return;
    if (--s.paintDepth == 0 && s.drawn) Invert(s);
}

}  // namespace ui

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height)
{
    if (ui::FromHandle(hwnd) == nullptr || bitmap != nullptr) return 0;
    DestroyCaret();
    CaretState& s = State();
    s.window = hwnd;
    s.bounds = Rect(0, 0, width > 0 ? width : 1, height > 0 ? height : 1);
    s.hideCount = 1;
    s.drawn = false;
    s.paintDepth = 0;
    return 1;
}

BOOL DestroyCaret()
{
    CaretState& s = State();
    if (s.window == nullptr) return 0;
    SetDrawn(s, false);
    s.timer.reset();  // safe inside its own tick; a caret made later starts a new one
    s.window = nullptr;
    s.hideCount = 0;
    s.paintDepth = 0;
    return 1;
}

BOOL SetCaretPos(int x, int y)
{
    CaretState& s = State();
    if (s.window == nullptr) return 0;
    const bool visible = s.hideCount == 0;
    SetDrawn(s, false);
    const int w = s.bounds.Width(), h = s.bounds.Height();
    s.bounds = Rect(x, y, x + w, y + h);
    if (visible) {
        SetDrawn(s, true);
        RestartBlink(s);
    }
    return 1;
}

BOOL GetCaretPos(TPoint* point)
{
    CaretState& s = State();
    if (point == nullptr || s.window == nullptr) return 0;
    *point = TPoint{s.bounds.Left, s.bounds.Top};
    return 1;
}

BOOL ShowCaret(HWND hwnd)
{
    CaretState& s = State();
    if (s.window == nullptr || (hwnd != nullptr && hwnd != s.window)) return 0;
    if (s.hideCount > 0 && --s.hideCount == 0) {
        SetDrawn(s, true);
        RestartBlink(s);
    }
    return 1;
}

BOOL HideCaret(HWND hwnd)
{
    CaretState& s = State();
    if (s.window == nullptr || (hwnd != nullptr && hwnd != s.window)) return 0;
    if (s.hideCount++ == 0) {
        SetDrawn(s, false);
        RestartBlink(s);
    }
    return 1;
}

UINT GetCaretBlinkTime()
{
    return 530;
}

TCaretInfo CaretInfo()
{
    const CaretState& s = State();
    TCaretInfo info;
    if (s.window == nullptr) return info;
    info.Window = s.window;
    info.Bounds = s.bounds;
    info.HideCount = s.hideCount;
    info.Visible = s.hideCount == 0;
    info.Drawn = s.drawn;
    return info;
}

void CaretBlink()
{
    CaretState& s = State();
    if (s.window == nullptr) return;
    if (ui::FromHandle(s.window) == nullptr) {
        // The window went away under its caret.
        if (s.timer) s.timer->Stop();
        s.window = nullptr;
        s.drawn = false;
        return;
    }
    if (s.hideCount == 0) SetDrawn(s, !s.drawn);
}

}  // namespace plat
