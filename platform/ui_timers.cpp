// TTimer and the window timers over the layer's repeating timer.
#include "platform/timers.h"

#include "platform/forms.h"
#include "platform/timer_internal.h"
#include "platform/ui_internal.h"

#include <QDateTime>

#include <map>

namespace plat {

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value)
{
    FEnabled = value;
    Update();
}

void TTimer::SetInterval(unsigned value)
{
    FInterval = value;
    Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    FOnTimer = std::move(handler);
    Update();
}

void TTimer::Update()
{
    const bool run = FEnabled && FInterval > 0 && FOnTimer;
    if (!run) {
        if (FTimer) FTimer->Stop();
        return;
    }
    if (!FTimer) FTimer = std::make_unique<ui::RepeatingTimer>();
    FTimer->Start(static_cast<int>(std::min<unsigned>(FInterval, 0x7FFFFFFF)), [this] {
        // A copy: the handler may free this timer.
        TNotifyEvent handler = FOnTimer;
        ui::Guarded(this, [&] { handler(this); });
    });
}

namespace {

struct WindowTimer {
    std::unique_ptr<ui::RepeatingTimer> timer;
};

std::map<std::pair<HWND, uintptr_t>, WindowTimer>& WindowTimers()
{
    // Never destroyed: the Qt timers must not outlive the application object at exit.
    static auto* timers = new std::map<std::pair<HWND, uintptr_t>, WindowTimer>;
    return *timers;
}

uintptr_t gNextId = 0x7FFF0000;

}  // namespace

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT elapse, TIMERPROC proc)
{
    if (hwnd != nullptr && !IsWindow(hwnd)) return 0;
    if (hwnd == nullptr) {
        if (proc == nullptr) return 0;
        id = ++gNextId;
    }
    auto& slot = WindowTimers()[{hwnd, id}];
    if (!slot.timer) slot.timer = std::make_unique<ui::RepeatingTimer>();
    slot.timer->Start(static_cast<int>(std::min<UINT>(elapse, 0x7FFFFFFF)), [hwnd, id, proc] {
        if (hwnd != nullptr && !IsWindow(hwnd)) {
            KillTimer(hwnd, id);
            return;
        }
        const auto now = static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch());
        if (proc != nullptr)
            ui::Guarded(nullptr, [&] { proc(hwnd, WM_TIMER, id, now); });
        else
            SendMessage(hwnd, WM_TIMER, id, 0);
    });
    return hwnd == nullptr ? id : (id == 0 ? 1 : id);
}

BOOL KillTimer(HWND hwnd, uintptr_t id)
{
    return WindowTimers().erase({hwnd, id}) != 0 ? 1 : 0;
}

}  // namespace plat
