#include "imaging/core/qxthreadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using namespace imaging;

// Each worker fills its own band of a shared array after a short pause, so a pool that returned
// before its workers finished would leave holes.
class BandWorker : public plat::TThread {
public:
    BandWorker(std::vector<int>& out, int first, int last, std::atomic<int>& destroyed)
        : TThread(true), FOut(out), FFirst(first), FLast(last), FDestroyed(destroyed) {}
    ~BandWorker() override { ++FDestroyed; }

protected:
    void Execute() override
    {
        plat::Sleep(5);
        for (int i = FFirst; i < FLast; ++i) FOut[size_t(i)] = i * 2;
    }

private:
    std::vector<int>& FOut;
    int FFirst, FLast;
    std::atomic<int>& FDestroyed;
};

TEST(TQXThreadPool, WaitsForAndFreesEveryWorker)
{
    std::vector<int> out(4000, -1);
    std::atomic<int> destroyed{0};
    TQXThreadPool pool;
    pool.WaitAll();  // empty: returns at once
    for (int band = 0; band < 8; ++band)
        pool.Add(std::make_unique<BandWorker>(out, band * 500, band * 500 + 500, destroyed));
    EXPECT_EQ(pool.Count(), 8);
    pool.WaitAll();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(destroyed.load(), 8);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(out[size_t(i)], i * 2) << i;

    {
        TQXThreadPool scoped;
        scoped.Add(std::make_unique<BandWorker>(out, 0, 10, destroyed));
    }  // the destructor waits
    EXPECT_EQ(destroyed.load(), 9);
}

std::atomic<int> gQueries{0};
int FakeCores()
{
    ++gQueries;
    return 6;
}
int NoCores()
{
    ++gQueries;
    return 0;
}

TEST(GetProcessorCoreCount, AsksTheSystemOnceUntilReset)
{
    SetProcessorCoreQuery(&FakeCores);
    ResetProcessorCoreCount();
    gQueries = 0;
    EXPECT_EQ(GetProcessorCoreCount(), 6);
    EXPECT_EQ(GetProcessorCoreCount(), 6);
    EXPECT_EQ(gQueries.load(), 1);
    SetProcessorCoreQuery(&NoCores);
    ResetProcessorCoreCount();
    EXPECT_EQ(GetProcessorCoreCount(), 1);  // a failed query gives one core
    SetProcessorCoreQuery(nullptr);
    ResetProcessorCoreCount();
    EXPECT_GE(GetProcessorCoreCount(), 1);
}

} // namespace
