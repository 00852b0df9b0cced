// Threads and synchronisation shaped like the class library's TThread, TCriticalSection, TEvent.
#pragma once

#include "platform/object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

// A thread object. Override Execute. Created suspended, it runs after Start. FreeOnTerminate
// makes the thread delete its own object when Execute returns (then the owner must not delete it).
// Destroying a running thread object sets Terminated and waits for it.
class TThread : public TObject {
public:
    explicit TThread(bool createSuspended);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // Waits until Execute has returned; returns ReturnValue. Must not be called with
    // FreeOnTerminate set.
    int WaitFor();
    bool Finished() const { return FFinished.load(); }
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate = value; }
    // An identifier unique among running threads (0 before Start).
    uint64_t ThreadID() const { return FThreadID; }
    int ReturnValue() const { return FReturnValue; }
    // Called in the thread after Execute returns.
    TNotifyEvent OnTerminate;

    // The calling thread's identifier.
    static uint64_t CurrentThreadID();

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int v) { FReturnValue = v; }

private:
    void Run();
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
    bool FFreeOnTerminate = false;
    uint64_t FThreadID = 0;
    int FReturnValue = 0;
    std::mutex FDoneMutex;
    std::condition_variable FDoneCond;
};

// A recursive lock (the original's critical section may be re-entered by its owner).
class TCriticalSection : public TObject {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    bool TryEnter() { return FMutex.try_lock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    // For std::lock_guard.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex FMutex;
};

enum TWaitResult : uint8_t { wrSignaled = 0, wrTimeout = 1, wrAbandoned = 2, wrError = 3 };
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// An event: manual reset stays signalled until ResetEvent; auto reset releases one waiter and
// resets itself.
class TEvent : public TObject {
public:
    TEvent(bool manualReset, bool initialState);
    void SetEvent();
    void ResetEvent();
    // Timeout in milliseconds; INFINITE waits for ever.
    TWaitResult WaitFor(uint32_t timeoutMs);

private:
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FManualReset;
    bool FSignaled;
};

void Sleep(uint32_t milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original.
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Number of processor cores (at least 1).
int CPUCount();

}  // namespace plat
