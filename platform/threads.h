// Threads and synchronisation shaped like the class library's TThread, TCriticalSection, TEvent.
#pragma once

#include "platform/object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

// A thread object. Override Execute.
//
// Start-up: C++ runs a derived constructor only after the base constructor, so the operating
// system thread is never started from TThread's constructor (Execute would race with the rest
// of the construction). A thread created suspended runs after Start(). A thread created running
// (createSuspended false) starts in AfterConstruction(), which the original class library called
// by itself once the object was complete; here MakeThread<T>(...) constructs and calls it, or the
// owner calls it (or Start) right after construction.
//
// FreeOnTerminate makes the thread delete its own object after Execute and OnTerminate; the
// owner then gives up the object (`t.release()->Start()`) and must neither delete it nor call
// WaitFor. Destroying a running thread object sets Terminated and waits for Execute to return;
// as that happens in this base destructor, after the derived members are gone, a derived class
// whose Execute uses its own members stops the thread in its own destructor (Terminate();
// WaitFor();).
class TThread : public TObject {
public:
    explicit TThread(bool createSuspended);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread once; later calls do nothing. Raises EOSError ("Thread creation error:
    // <reason>") when the system cannot create it.
    void Start();
    // Starts a thread that was created running; does nothing for one created suspended.
    void AfterConstruction();
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // Waits until Execute (and OnTerminate) have returned; returns ReturnValue. Returns at once
    // for a thread never started. Must not be called with FreeOnTerminate set. On the GUI
    // thread it runs the Synchronize calls that arrive meanwhile, so a thread that synchronizes
    // before finishing cannot deadlock with it.
    int WaitFor();
    bool Finished() const { return FFinished.load(); }
    bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }
    // An identifier unique in the process (0 before Start).
    uint64_t ThreadID() const { return FThreadID; }
    int ReturnValue() const { return FReturnValue; }
    // An exception that escaped Execute or OnTerminate, null when none did.
    std::exception_ptr FatalException() const { return FFatalException; }
    // Called in the thread after Execute returns.
    TNotifyEvent OnTerminate;

    // The calling thread's identifier (the same as ThreadID inside Execute).
    static uint64_t CurrentThreadID();

    // Runs method on the GUI thread and waits until it has run; an exception it raises is raised
    // again in the calling thread. On the GUI thread (or without a GUI) it runs at once.
    static void Synchronize(TThread* thread, const std::function<void()>& method);
    void Synchronize(const std::function<void()>& method) { Synchronize(this, method); }
    // Queues method for the GUI thread without waiting.
    static void Queue(TThread* thread, const std::function<void()>& method);

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int v) { FReturnValue = v; }

private:
    void Run();
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFreeOnTerminate{false};
    bool FCreateSuspended;
    bool FStarted = false;
    uint64_t FThreadID = 0;
    int FReturnValue = 0;
    std::exception_ptr FFatalException;
    std::mutex FDoneMutex;
    std::condition_variable FDoneCond;
};

// Constructs a thread object and calls AfterConstruction, so that one created running starts
// once it is complete. For owned threads (not FreeOnTerminate).
template <class T, class... Args>
std::unique_ptr<T> MakeThread(Args&&... args)
{
    auto t = std::make_unique<T>(std::forward<Args>(args)...);
    t->AfterConstruction();
    return t;
}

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

// Runs the Synchronize and Queue calls waiting for the GUI thread; true when any ran. The
// message loop calls it; call it only on the GUI thread.
bool CheckSynchronize();
// The message loop's wake-up for new Synchronize calls (set by the user-interface layer).
void SetSynchronizeWakeUp(void (*wakeUp)());

void Sleep(uint32_t milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original.
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Number of processor cores (at least 1).
int CPUCount();

}  // namespace plat
