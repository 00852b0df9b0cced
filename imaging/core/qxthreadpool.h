// The worker pool of the resampler: started workers are kept and waited for before the result is
// used, and the processor core count decides how many are started.
#pragma once

#include "platform/threads.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// Used by the one thread that starts the workers; the workers never touch it.
class TQXThreadPool {
public:
    TQXThreadPool() = default;
    // Waits for every worker.
    ~TQXThreadPool();
    TQXThreadPool(const TQXThreadPool&) = delete;
    TQXThreadPool& operator=(const TQXThreadPool&) = delete;

    // Takes a worker created suspended and starts it.
    void Add(std::unique_ptr<plat::TThread> thread);
    // Waits for each worker in the order added, frees it, and empties the pool.
    void WaitAll();
    int32_t Count() const { return int32_t(FThreads.size()); }

private:
    std::vector<std::unique_ptr<plat::TThread>> FThreads;
};

// Physical cores this process may use (at least 1), asked once and cached until
// ResetProcessorCoreCount.
int32_t GetProcessorCoreCount();
// Forgets the cached count (the engine start-up does this).
void ResetProcessorCoreCount();
// The system query behind GetProcessorCoreCount (plat::CPUCoreCount unless a test replaces it).
using TProcessorCoreQuery = int (*)();
void SetProcessorCoreQuery(TProcessorCoreQuery query);

} // namespace imaging
