// A repeating timer of the GUI thread for the layer's own timers (TTimer, SetTimer). Its
// callback may destroy the timer object itself: the Qt timer behind it is then stopped at once
// and deleted once the tick is over. PRIVATE to platform/*.cpp.
#pragma once

#include <functional>

namespace plat::ui {

class RepeatingTimer {
public:
    RepeatingTimer();
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // (Re)starts with the interval in milliseconds (0 fires at every loop turn); onTick runs on
    // the GUI thread.
    void Start(int milliseconds, std::function<void()> onTick);
    void Stop();
    bool Active() const;

private:
    struct Impl;
    Impl* F;
};

}  // namespace plat::ui
