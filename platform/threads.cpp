#include "platform/threads.h"

#include "platform/exceptions.h"
#include "platform/messages.h"

#include <chrono>
#include <deque>
#include <fstream>
#include <set>
#include <sched.h>
#include <system_error>
#include <unistd.h>

namespace plat {

namespace {

std::atomic<uint64_t> gNextThreadID{1};
thread_local uint64_t tCurrentThreadID = 0;

// Calls waiting for the GUI thread. A Synchronize call waits on its own record until the GUI
// thread marks it done; a queued call has no waiter.
struct SyncCall {
    std::function<void()> method;
    bool done = false;
    bool waited = false;
    std::exception_ptr error;
};
std::mutex gSyncMutex;
std::condition_variable gSyncDone;
std::deque<std::shared_ptr<SyncCall>> gSyncQueue;
std::atomic<void (*)()> gSyncWakeUp{nullptr};

void Enqueue(const std::shared_ptr<SyncCall>& call)
{
    {
        std::lock_guard<std::mutex> guard(gSyncMutex);
        gSyncQueue.push_back(call);
    }
    gSyncDone.notify_all();  // a GUI thread inside WaitFor waits on the same variable
    if (auto wake = gSyncWakeUp.load()) wake();
}

}  // namespace

// ---- TThread ----------------------------------------------------------------------------------

TThread::TThread(bool createSuspended) : FCreateSuspended(createSuspended) {}

TThread::~TThread()
{
    if (!FThread.joinable()) return;
    if (FThread.get_id() == std::this_thread::get_id()) {
        // A FreeOnTerminate thread deleting itself: nothing left to wait for.
        FThread.detach();
        return;
    }
    Terminate();
    FThread.join();
}

void TThread::Start()
{
    if (FStarted) return;
    // Held until the new thread's handle is stored; Run takes the lock before anything else, so
    // it sees FThread set even if it deletes its own object at once.
    std::lock_guard<std::mutex> guard(FDoneMutex);
    FStarted = true;
    FThreadID = gNextThreadID.fetch_add(1);
    try {
        FThread = std::thread(&TThread::Run, this);
    } catch (const std::system_error& e) {
        FStarted = false;
        FThreadID = 0;
        throw EOSError(ByteString("Thread creation error: ") + e.what());
    }
}

void TThread::AfterConstruction()
{
    if (!FCreateSuspended) Start();
}

void TThread::Run()
{
    {
        std::lock_guard<std::mutex> guard(FDoneMutex);
    }
    tCurrentThreadID = FThreadID;
    // As in the original, a thread terminated before it got to run skips Execute.
    try {
        if (!Terminated()) Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    try {
        if (OnTerminate) OnTerminate(this);
    } catch (...) {
        if (!FFatalException) FFatalException = std::current_exception();
    }
    const bool freeSelf = FFreeOnTerminate.load();
    {
        std::lock_guard<std::mutex> guard(FDoneMutex);
        FFinished.store(true);
        FDoneCond.notify_all();
    }
    if (freeSelf) delete this;
}

int TThread::WaitFor()
{
    if (!FStarted) return FReturnValue;
    if (IsGUIThread()) {
        // The thread may be waiting in Synchronize for this very thread: serve it while waiting.
        for (;;) {
            CheckSynchronize();
            {
                std::unique_lock<std::mutex> lock(FDoneMutex);
                if (FFinished.load()) break;
            }
            std::unique_lock<std::mutex> lock(gSyncMutex);
            gSyncDone.wait_for(lock, std::chrono::milliseconds(2), [] { return !gSyncQueue.empty(); });
        }
        return FReturnValue;
    }
    std::unique_lock<std::mutex> lock(FDoneMutex);
    FDoneCond.wait(lock, [this] { return FFinished.load(); });
    return FReturnValue;
}

namespace {

// Runs the method at once on the GUI thread or without a message loop; otherwise queues it for
// the GUI thread. Null when it ran at once.
std::shared_ptr<SyncCall> RunOrQueue(const std::function<void()>& method, bool waited)
{
    if (IsGUIThread() || !HasMessageLoop()) {
        method();
        return nullptr;
    }
    auto call = std::make_shared<SyncCall>();
    call->method = method;
    call->waited = waited;
    Enqueue(call);
    return call;
}

}  // namespace

void TThread::Synchronize(TThread* /*thread*/, const std::function<void()>& method)
{
    if (!method) return;
    auto call = RunOrQueue(method, true);
    if (!call) return;
    std::unique_lock<std::mutex> lock(gSyncMutex);
    gSyncDone.wait(lock, [&] { return call->done; });
    if (call->error) std::rethrow_exception(call->error);
}

void TThread::Queue(TThread* /*thread*/, const std::function<void()>& method)
{
    if (method) RunOrQueue(method, false);
}

bool CheckSynchronize()
{
    bool ran = false;
    for (;;) {
        std::shared_ptr<SyncCall> call;
        {
            std::lock_guard<std::mutex> guard(gSyncMutex);
            if (gSyncQueue.empty()) break;
            call = gSyncQueue.front();
            gSyncQueue.pop_front();
        }
        ran = true;
        try {
            call->method();
        } catch (...) {
            if (!call->waited) throw;
            call->error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(gSyncMutex);
            call->done = true;
        }
        gSyncDone.notify_all();
    }
    return ran;
}

void SetSynchronizeWakeUp(void (*wakeUp)())
{
    gSyncWakeUp.store(wakeUp);
}

uint64_t TThread::CurrentThreadID()
{
    if (tCurrentThreadID == 0) tCurrentThreadID = gNextThreadID.fetch_add(1);
    return tCurrentThreadID;
}

// ---- TEvent -----------------------------------------------------------------------------------

TEvent::TEvent(bool manualReset, bool initialState) : FManualReset(manualReset), FSignaled(initialState) {}

void TEvent::SetEvent()
{
    std::lock_guard<std::mutex> guard(FMutex);
    FSignaled = true;
    if (FManualReset) FCond.notify_all();
    else FCond.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> guard(FMutex);
    FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(FMutex);
    if (timeoutMs == INFINITE) {
        FCond.wait(lock, [this] { return FSignaled; });
    } else if (!FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FSignaled; })) {
        return wrTimeout;
    }
    // An auto-reset event lets exactly one waiter through.
    if (!FManualReset) FSignaled = false;
    return wrSignaled;
}

// ---- Time and processors ----------------------------------------------------------------------

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t GetTickCount64()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

int CPUCount()
{
    // The cores this process may run on, which a container or affinity mask can limit.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// The first line of a small sysfs file; empty when absent.
ByteString ReadFirstLine(const ByteString& path)
{
    std::ifstream in(path);
    ByteString line;
    if (in) std::getline(in, line);
    return line;
}

}  // namespace

int CountDistinctCores(const ByteString& cpuFolder, const std::vector<int>& cpus)
{
    std::set<ByteString> cores;
    for (int cpu : cpus) {
        const ByteString topology = cpuFolder + "/cpu" + std::to_string(cpu) + "/topology/";
        ByteString key = ReadFirstLine(topology + "core_cpus_list");
        if (key.empty()) key = ReadFirstLine(topology + "thread_siblings_list");
        if (key.empty()) key = "cpu" + std::to_string(cpu);  // no topology: a core of its own
        cores.insert(key);
    }
    return cores.empty() ? 1 : static_cast<int>(cores.size());
}

int CPUCoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return CPUCount();
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return CountDistinctCores("/sys/devices/system/cpu", cpus);
}

}  // namespace plat
