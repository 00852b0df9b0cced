// Timers of the GUI thread: the class library's TTimer component and the window timers
// (SetTimer / KillTimer) that deliver WM_TIMER to a window. Both fire from the message loop;
// a timer may be freed or killed inside its own handler.
#pragma once

#include "platform/component.h"
#include "platform/messages.h"

#include <memory>

namespace plat {

namespace ui {
class RepeatingTimer;
}

// Stands for TTimer: runs OnTimer every Interval milliseconds while Enabled, Interval > 0 and
// OnTimer is set. An exception in OnTimer goes to Application()->HandleException.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned value);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent handler);

private:
    void Update();
    bool FEnabled = true;
    unsigned FInterval = 1000;
    TNotifyEvent FOnTimer;
    std::unique_ptr<ui::RepeatingTimer> FTimer;
};

using TIMERPROC = void (*)(HWND hwnd, UINT msg, uintptr_t id, DWORD time);

// Stands for SetTimer: every elapse milliseconds, WM_TIMER with WParam id goes to hwnd's
// dispatch (or proc is called with it). Setting an id again restarts that timer. With a null
// hwnd the timer needs a proc and gets a new id, which is returned. Returns 0 for a handle that
// is not a window. A timer of a window that is freed stops.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapse, TIMERPROC proc);
// Stops the timer; 0 when there was none.
BOOL KillTimer(HWND hwnd, uintptr_t id);

}  // namespace plat
