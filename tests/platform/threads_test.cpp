#include "platform/threads.h"

#include "platform/files.h"
#include "platform/sysutils.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Generous bound for waits that should end almost at once: only a hang reaches it.
constexpr uint32_t kFailAfterMs = 10000;

class TRecordingThread : public plat::TThread {
public:
    explicit TRecordingThread(bool suspended) : TThread(suspended) {}
    std::atomic<int> runs{0};
    std::atomic<uint64_t> idInside{0};

protected:
    void Execute() override
    {
        idInside = CurrentThreadID();
        ++runs;
        SetReturnValue(42);
    }
};

TEST(Thread, SuspendedRunsOnlyAfterStart)
{
    TRecordingThread t(true);
    EXPECT_EQ(t.ThreadID(), 0u);
    EXPECT_EQ(t.WaitFor(), 0);  // never started: returns at once
    plat::Sleep(5);
    EXPECT_EQ(t.runs.load(), 0);
    EXPECT_FALSE(t.Finished());
    t.Start();
    t.Start();  // a second Start does nothing
    EXPECT_EQ(t.WaitFor(), 42);
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.runs.load(), 1);
    EXPECT_NE(t.ThreadID(), 0u);
    EXPECT_EQ(t.idInside.load(), t.ThreadID());
    EXPECT_NE(t.ThreadID(), plat::TThread::CurrentThreadID());
    EXPECT_EQ(plat::TThread::CurrentThreadID(), plat::TThread::CurrentThreadID());
}

// Execute reads a member that the derived constructor sets only after a pause: a thread that
// started from the base constructor would see the old value (and race with the write).
class TLateFieldThread : public plat::TThread {
public:
    TLateFieldThread() : TThread(false)
    {
        plat::Sleep(20);
        FText = "ready";
    }
    std::string seen;

protected:
    void Execute() override { seen = FText; }

private:
    std::string FText = "constructing";
};

TEST(Thread, CreatedRunningStartsAfterConstructionCompletes)
{
    auto t = plat::MakeThread<TLateFieldThread>();
    EXPECT_NE(t->ThreadID(), 0u);
    t->WaitFor();
    EXPECT_EQ(t->seen, "ready");

    // Without the helper, AfterConstruction does the same.
    TLateFieldThread manual;
    manual.AfterConstruction();
    manual.WaitFor();
    EXPECT_EQ(manual.seen, "ready");

    // AfterConstruction leaves a suspended thread alone.
    TRecordingThread suspended(true);
    suspended.AfterConstruction();
    EXPECT_EQ(suspended.ThreadID(), 0u);
}

// Execute uses the object's own members, so the destructor stops the thread while they exist.
class TLoopThread : public plat::TThread {
public:
    TLoopThread(std::atomic<bool>& stopped, plat::TEvent& running) : TThread(true), FStopped(stopped), FRunning(running) {}
    ~TLoopThread() override
    {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override
    {
        FRunning.SetEvent();
        while (!Terminated()) plat::Sleep(1);
        SetReturnValue(7);
        FStopped = true;
    }

private:
    std::atomic<bool>& FStopped;
    plat::TEvent& FRunning;
};

TEST(Thread, TerminateEndsTheLoopAndWaitForReturnsTheValue)
{
    std::atomic<bool> stopped{false};
    plat::TEvent running(true, false);
    TLoopThread t(stopped, running);
    std::atomic<int> terminateCalls{0};
    plat::TObject* sender = nullptr;
    t.OnTerminate = [&](plat::TObject* s) {
        sender = s;
        ++terminateCalls;
    };
    t.Start();
    ASSERT_EQ(running.WaitFor(kFailAfterMs), plat::wrSignaled);
    EXPECT_FALSE(t.Terminated());
    t.Terminate();
    EXPECT_TRUE(t.Terminated());
    EXPECT_EQ(t.WaitFor(), 7);
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(terminateCalls.load(), 1);  // OnTerminate has run when WaitFor returns
    EXPECT_EQ(sender, &t);
}

// Touches nothing of its own object but the base class's state, so the base destructor alone
// may stop it.
std::atomic<bool> gBaseLoopStopped{false};
plat::TEvent gBaseLoopRunning(true, false);

class TBaseOnlyLoopThread : public plat::TThread {
public:
    TBaseOnlyLoopThread() : TThread(false) {}

protected:
    void Execute() override
    {
        gBaseLoopRunning.SetEvent();
        while (!Terminated()) plat::Sleep(1);
        gBaseLoopStopped = true;
    }
};

TEST(Thread, DestroyingARunningThreadTerminatesAndJoins)
{
    {
        auto t = plat::MakeThread<TBaseOnlyLoopThread>();
        ASSERT_EQ(gBaseLoopRunning.WaitFor(kFailAfterMs), plat::wrSignaled);
    }
    EXPECT_TRUE(gBaseLoopStopped.load());

    std::atomic<bool> stopped{false};
    plat::TEvent running(true, false);
    auto t = std::make_unique<TLoopThread>(stopped, running);
    t->Start();
    ASSERT_EQ(running.WaitFor(kFailAfterMs), plat::wrSignaled);
    t.reset();
    EXPECT_TRUE(stopped.load());
}

TEST(Thread, TerminatedBeforeStartSkipsExecute)
{
    TRecordingThread t(true);
    bool notified = false;
    t.OnTerminate = [&](plat::TObject*) { notified = true; };
    t.Terminate();
    t.Start();
    t.WaitFor();
    EXPECT_EQ(t.runs.load(), 0);
    EXPECT_TRUE(notified);
}

class TSelfFreeingThread : public plat::TThread {
public:
    TSelfFreeingThread(plat::TEvent& destroyed, std::atomic<bool>& ranOnTerminate)
        : TThread(true), FDestroyed(destroyed), FRanOnTerminate(ranOnTerminate)
    {
        SetFreeOnTerminate(true);
        OnTerminate = [this](plat::TObject*) { FRanOnTerminate = true; };
    }
    ~TSelfFreeingThread() override { FDestroyed.SetEvent(); }

protected:
    void Execute() override {}

private:
    plat::TEvent& FDestroyed;
    std::atomic<bool>& FRanOnTerminate;
};

TEST(Thread, FreeOnTerminateDeletesTheObjectAfterOnTerminate)
{
    plat::TEvent destroyed(true, false);
    std::atomic<bool> ranOnTerminate{false};
    auto t = std::make_unique<TSelfFreeingThread>(destroyed, ranOnTerminate);
    t.release()->Start();
    // The destructor signals; a leak would also show in the sanitizer build.
    EXPECT_EQ(destroyed.WaitFor(kFailAfterMs), plat::wrSignaled);
    EXPECT_TRUE(ranOnTerminate.load());
}

class TThrowingThread : public plat::TThread {
public:
    TThrowingThread() : TThread(true) {}

protected:
    void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, AnExceptionFromExecuteIsKeptNotFatal)
{
    TThrowingThread t;
    bool notified = false;
    t.OnTerminate = [&](plat::TObject*) { notified = true; };
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(notified);
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(Thread, ThreadIDsAreDistinct)
{
    std::vector<std::unique_ptr<TRecordingThread>> threads;
    for (int i = 0; i < 4; ++i) threads.push_back(std::make_unique<TRecordingThread>(true));
    for (auto& t : threads) t->Start();
    for (auto& t : threads) t->WaitFor();
    for (size_t i = 0; i < threads.size(); ++i)
        for (size_t j = i + 1; j < threads.size(); ++j) EXPECT_NE(threads[i]->ThreadID(), threads[j]->ThreadID());
}

// Adds to a shared counter under the lock, re-entering it on every step.
class TCountingThread : public plat::TThread {
public:
    TCountingThread(plat::TCriticalSection& cs, int& counter) : TThread(true), FCs(cs), FCounter(counter) {}

protected:
    void Execute() override
    {
        for (int i = 0; i < 10000; ++i) {
            std::lock_guard<plat::TCriticalSection> outer(FCs);
            FCs.Enter();  // recursive
            ++FCounter;
            FCs.Leave();
        }
    }

private:
    plat::TCriticalSection& FCs;
    int& FCounter;
};

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    plat::TCriticalSection cs;
    int counter = 0;
    std::vector<std::unique_ptr<TCountingThread>> threads;
    for (int i = 0; i < 4; ++i) threads.push_back(plat::MakeThread<TCountingThread>(cs, counter));
    for (auto& t : threads) t->Start();
    for (auto& t : threads) t->WaitFor();
    EXPECT_EQ(counter, 40000);

    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());  // the owner may re-enter
    cs.Leave();
    std::atomic<bool> otherGotIt{true};
    std::thread other([&] { otherGotIt = cs.TryEnter(); });
    other.join();
    EXPECT_FALSE(otherGotIt.load());
    cs.Leave();
    std::thread later([&] {
        otherGotIt = cs.TryEnter();
        if (otherGotIt) cs.Leave();
    });
    later.join();
    EXPECT_TRUE(otherGotIt.load());
}

TEST(Event, ManualAndAutoReset)
{
    struct Case {
        bool manual;
        bool initial;
        plat::TWaitResult first, second;
    } cases[] = {
        {true, true, plat::wrSignaled, plat::wrSignaled},   // stays signalled
        {false, true, plat::wrSignaled, plat::wrTimeout},   // lets one waiter through
        {true, false, plat::wrTimeout, plat::wrTimeout},
        {false, false, plat::wrTimeout, plat::wrTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manual * 10 + c.initial);
        plat::TEvent e(c.manual, c.initial);
        EXPECT_EQ(e.WaitFor(0), c.first);
        EXPECT_EQ(e.WaitFor(1), c.second);
        e.SetEvent();
        EXPECT_EQ(e.WaitFor(0), plat::wrSignaled);
        e.ResetEvent();
        EXPECT_EQ(e.WaitFor(0), plat::wrTimeout);
    }
}

TEST(Event, ReleasesWaitersInOtherThreads)
{
    for (bool manual : {true, false}) {
        plat::TEvent go(manual, false);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (go.WaitFor(plat::INFINITE) == plat::wrSignaled) ++released;
            });
        if (manual) {
            go.SetEvent();  // one signal opens for everybody
        } else {
            // One waiter per signal; signals that arrive before a waiter has taken the previous
            // one merge, so keep signalling until everyone is through.
            for (uint64_t start = plat::GetTickCount64(); released.load() < 3 && plat::GetTickCount64() - start < kFailAfterMs;) {
                go.SetEvent();
                plat::Sleep(1);
            }
        }
        for (auto& w : waiters) w.join();
        EXPECT_EQ(released.load(), 3);
    }
}

TEST(Event, TimeoutIsAtLeastTheRequestedTime)
{
    plat::TEvent e(false, false);
    const uint64_t t0 = plat::GetTickCount64();
    EXPECT_EQ(e.WaitFor(15), plat::wrTimeout);
    EXPECT_GE(plat::GetTickCount64() - t0, 15u);
}

TEST(Clock, TickCountsAdvanceAndAgree)
{
    const uint64_t t0 = plat::GetTickCount64();
    plat::Sleep(10);
    const uint64_t t1 = plat::GetTickCount64();
    EXPECT_GE(t1 - t0, 10u);
    const uint32_t low = plat::GetTickCount();
    EXPECT_LT(uint32_t(low - uint32_t(t1)), kFailAfterMs);  // the low 32 bits of the same clock
    EXPECT_GE(plat::CPUCount(), 1);
}

}  // namespace

namespace {

// A sysfs-like CPU folder: two cores with two hyper-threads each, and a CPU without topology.
TEST(CPUCoreCount, CountsSiblingGroupsOnce)
{
    plattest::TempDir dir;
    const plat::ByteString root = plat::SysFileName(dir.Path());
    auto put = [&](int cpu, const char* file, const char* text) {
        const plat::ByteString folder = root + "/cpu" + std::to_string(cpu) + "/topology";
        ASSERT_TRUE(plat::ForceDirectories(plat::FromSysFileName(folder)));
        plat::WriteFileBytes(plat::FromSysFileName(folder + "/" + file), text);
    };
    put(0, "core_cpus_list", "0,2\n");
    put(2, "core_cpus_list", "0,2\n");
    put(1, "thread_siblings_list", "1,3\n");  // older kernels
    put(3, "thread_siblings_list", "1,3\n");
    EXPECT_EQ(plat::CountDistinctCores(root, {0, 1, 2, 3}), 2);
    EXPECT_EQ(plat::CountDistinctCores(root, {0, 2}), 1);  // the affinity mask limits the cores
    EXPECT_EQ(plat::CountDistinctCores(root, {0, 1, 7}), 3);
    EXPECT_EQ(plat::CountDistinctCores(root, {}), 1);

    const int cores = plat::CPUCoreCount();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, plat::CPUCount());
}

}  // namespace
