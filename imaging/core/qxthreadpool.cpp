#include "imaging/core/qxthreadpool.h"

#include <atomic>

namespace imaging {

namespace {

// -1 until computed. Not locked: two first callers may both compute the same value.
std::atomic<int32_t> gCoreCount{-1};
std::atomic<TProcessorCoreQuery> gCoreQuery{&plat::CPUCoreCount};

} // namespace

TQXThreadPool::~TQXThreadPool()
{
    WaitAll();
}

void TQXThreadPool::Add(std::unique_ptr<plat::TThread> thread)
{
    if (!thread) return;
    FThreads.push_back(std::move(thread));
    FThreads.back()->Start();
}

void TQXThreadPool::WaitAll()
{
    for (auto& t : FThreads) {
        t->WaitFor();
        t.reset();
    }
    FThreads.clear();
}

int32_t GetProcessorCoreCount()
{
    int32_t n = gCoreCount.load();
    if (n >= 1) return n;
    gCoreCount.store(1);
    n = gCoreQuery.load()();
    if (n < 1) n = 1;
    gCoreCount.store(n);
    return n;
}

void ResetProcessorCoreCount()
{
    gCoreCount.store(-1);
}

void SetProcessorCoreQuery(TProcessorCoreQuery query)
{
    gCoreQuery.store(query ? query : &plat::CPUCoreCount);
}

} // namespace imaging
