// The repeating timer over QTimer.
#include "platform/timer_internal.h"

#include "platform/ui_internal.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace plat::ui {

struct RepeatingTimer::Impl {
    QTimer* timer = nullptr;
    // Shared with the connection, so that a tick that frees the timer still holds the callback
    // it runs.
    std::shared_ptr<std::function<void()>> onTick = std::make_shared<std::function<void()>>();
};

RepeatingTimer::RepeatingTimer() : F(new Impl) {}

RepeatingTimer::~RepeatingTimer()
{
    Stop();
    if (F->timer != nullptr) {
        QObject::disconnect(F->timer, nullptr, nullptr, nullptr);
        ui::ReleaseObject(F->timer);  // deferred when inside its own timeout signal
    }
    delete F;
}

void RepeatingTimer::Start(int milliseconds, std::function<void()> onTick)
{
    *F->onTick = std::move(onTick);
    if (F->timer == nullptr) {
        F->timer = new QTimer;
        std::weak_ptr<std::function<void()>> weak = F->onTick;
        QObject::connect(F->timer, &QTimer::timeout, [weak] {
            if (auto fn = weak.lock()) {
                // A copy, in case the tick replaces or frees the timer; run as a handler, so
                // that freeing the timer inside waits for the signal to end.
                auto call = *fn;
                if (call) ui::Guarded(nullptr, call);
            }
        });
    }
    F->timer->start(milliseconds < 0 ? 0 : milliseconds);
}

void RepeatingTimer::Stop()
{
    if (F->timer != nullptr) F->timer->stop();
}

bool RepeatingTimer::Active() const
{
    return F->timer != nullptr && F->timer->isActive();
}

}  // namespace plat::ui
