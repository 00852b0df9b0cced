// TTimer and window timers: they fire from the message loop, stop when disabled or killed, may
// be freed or killed inside their own handler, and never reach a freed window.
#include "platform/timers.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace plat;
using namespace uitest_fixture;

namespace {

// Runs the loop until done() or about timeoutMs have passed.
template <class Pred>
bool RunUntil(Pred done, int timeoutMs = 2000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        uitest::ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

TEST(Timer, FiresWhileEnabledAndStopsWhenDisabled)
{
    TTimer timer(nullptr);
    int ticks = 0;
    timer.SetInterval(5);
    timer.SetEnabled(false);
    timer.SetOnTimer([&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++ticks;
    });
    RunFor(30);
    EXPECT_EQ(ticks, 0);
    timer.SetEnabled(true);
    EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }));
    timer.SetEnabled(false);
    const int stopped = ticks;
    RunFor(30);
    EXPECT_EQ(ticks, stopped);
    // Interval 0 stops it too, as the class library's timer does.
    timer.SetInterval(0);
    timer.SetEnabled(true);
    RunFor(20);
    EXPECT_EQ(ticks, stopped);
}

TEST(Timer, FreedInItsOwnHandler)
{
    auto* timer = new TTimer(nullptr);
    int ticks = 0;
    timer->SetInterval(1);
    timer->SetOnTimer([&, timer](TObject*) {
        ++ticks;
        delete timer;  // the one-shot pattern of the smooth-scroll timer
    });
    EXPECT_TRUE(RunUntil([&] { return ticks == 1; }));
    RunFor(30);
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, OwnedTimerGoesWithItsOwnerAndExceptionsReachTheApplication)
{
    TScriptResponder responder;
    ScopedResponder scope(&responder);
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* timer = new TTimer(owner.get());
    int ticks = 0;
    timer->SetInterval(2);
    timer->SetOnTimer([&](TObject*) {
        if (++ticks == 1) throw std::runtime_error("tick failed");
    });
    EXPECT_TRUE(RunUntil([&] { return ticks >= 2; }));  // the loop survived the exception
    ASSERT_FALSE(responder.calls.empty());
    EXPECT_EQ(responder.calls.front(), "ErrorBox tick failed.");
    owner.reset();
    const int after = ticks;
    RunFor(20);
    EXPECT_EQ(ticks, after);
}

TEST(WindowTimer, DeliversWmTimerWithItsIdUntilKilled)
{
    auto form = ShownForm();
    auto* probe = new TProbe(form.get());
    probe->SetParent(form.get());
    std::vector<WPARAM> ids;
    probe->onMessage = [&](TMessage& m) {
        if (m.Msg != WM_TIMER) return;
        ids.push_back(m.WParam);
        if (m.WParam == 7) KillTimer(probe->Handle(), 7);  // killed inside its own tick
    };
    EXPECT_EQ(SetTimer(probe->Handle(), 1, 5, nullptr), 1u);
    EXPECT_EQ(SetTimer(probe->Handle(), 7, 1, nullptr), 7u);
    EXPECT_TRUE(RunUntil([&] { return std::count(ids.begin(), ids.end(), WPARAM{1}) >= 2; }));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), WPARAM{7}), 1);
    EXPECT_EQ(KillTimer(probe->Handle(), 1), 1);
    EXPECT_EQ(KillTimer(probe->Handle(), 1), 0);
    const size_t n = ids.size();
    RunFor(20);
    EXPECT_EQ(ids.size(), n);
}

TEST(WindowTimer, StopsWithItsWindowAndRefusesNonWindows)
{
    auto form = ShownForm();
    auto* probe = new TProbe(form.get());
    probe->SetParent(form.get());
    int ticks = 0;
    probe->onMessage = [&](TMessage& m) { ticks += m.Msg == WM_TIMER; };
    HWND h = probe->Handle();
    ASSERT_NE(SetTimer(h, 3, 1, nullptr), 0u);
    delete probe;
    RunFor(20);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(KillTimer(h, 3), 0);  // it went with the window
    EXPECT_EQ(SetTimer(h, 3, 1, nullptr), 0u);
    EXPECT_EQ(SetTimer(nullptr, 0, 1, nullptr), 0u);  // no window and no procedure

    static int procTicks = 0;
    const uintptr_t id = SetTimer(nullptr, 0, 1, [](HWND, UINT msg, uintptr_t, DWORD) { procTicks += msg == WM_TIMER; });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(RunUntil([] { return procTicks > 0; }));
    EXPECT_EQ(KillTimer(nullptr, id), 1);
}

}  // namespace
