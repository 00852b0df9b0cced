#include "imaging/core/engine_startup.h"

#include "imaging/codecs/ccitt_fax.h"
#include "imaging/codecs/jpeg2000_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxgdiplus.h"
#include "imaging/core/qxkdefs.h"
#include "imaging/io/vantrelio_registry.h"
#include "imaging/proc/proc_routines.h"
#include "imaging/proc/vantrelproc_dib.h"
#include "imaging/vect/qxvect_unit.h"
#include "imaging/views/qxview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

// Hook calls as they happen: +unit for a start, -(unit + 1) for a stop.
std::mutex gLogLock;
std::vector<int> gLog;
std::atomic<int> gStartCalls[kEngineUnitCount];
std::atomic<int> gStopCalls[kEngineUnitCount];
int gFailingUnit = -1;

void Record(int entry)
{
    std::lock_guard<std::mutex> lock(gLogLock);
    gLog.push_back(entry);
}

template <int Unit>
void Start()
{
    if (Unit == gFailingUnit) throw std::runtime_error("unit cannot start");
    ++gStartCalls[Unit];
    Record(Unit);
}

template <int Unit>
void Stop()
{
    ++gStopCalls[Unit];
    Record(-(Unit + 1));
}

template <int... Units>
TQXEngineHookTable MakeTable(std::integer_sequence<int, Units...>)
{
    return TQXEngineHookTable{TQXEngineUnitHooks{Start<Units>, Stop<Units>}...};
}

class EngineLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog.clear();
        gFailingUnit = -1;
        for (auto& c : gStartCalls) c = 0;
        for (auto& c : gStopCalls) c = 0;
    }
    TQXEngineHookTable Table() { return MakeTable(std::make_integer_sequence<int, kEngineUnitCount>()); }
};

}  // namespace

TEST_F(EngineLifecycleTest, StartsInUnitOrderStopsInReverseAndSkipsEmptySlots)
{
    TQXEngineHookTable hooks = Table();
    hooks[euJpeg2000] = {};
    hooks[euViews].Stop = nullptr;
    TQXEngineLifecycle engine(hooks);
    engine.Startup();
    EXPECT_EQ(gLog, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
    gLog.clear();
    engine.Shutdown();
    EXPECT_EQ(gLog, (std::vector<int>{-10, -9, -7, -6, -5, -3, -2, -1}));
    EXPECT_EQ(engine.StartCount(), 0);
}

TEST_F(EngineLifecycleTest, NestedStartsCountAndStopWithoutStartDoesNothing)
{
    TQXEngineLifecycle engine(Table());
    engine.Shutdown();
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(engine.StartCount(), 0);

    engine.Startup();
    engine.Startup();
    EXPECT_EQ(engine.StartCount(), 2);
    engine.Shutdown();
    EXPECT_EQ(gStopCalls[0], 0) << "the first of two stops releases nothing";
    engine.Shutdown();
    engine.Shutdown();
    for (int unit = 0; unit < kEngineUnitCount; ++unit) {
        EXPECT_EQ(gStartCalls[unit], 1);
        EXPECT_EQ(gStopCalls[unit], 1);
    }
    // Stopped for good, the engine starts from scratch again.
    engine.Startup();
    EXPECT_EQ(gStartCalls[0], 2);
    engine.Shutdown();
}

TEST_F(EngineLifecycleTest, ThrowingHookStopsTheStartedUnitsAndARetryStartsClean)
{
    TQXEngineLifecycle engine(Table());
    gFailingUnit = euImageIO;
    EXPECT_THROW(engine.Startup(), std::runtime_error);
    EXPECT_EQ(gLog, (std::vector<int>{0, 1, 2, 3, 4, -5, -4, -3, -2, -1}));
    EXPECT_EQ(engine.StartCount(), 0);
    engine.Shutdown();  // nothing was left started
    EXPECT_EQ(gStopCalls[euGdiPlus], 1);

    gFailingUnit = -1;
    gLog.clear();
    engine.Startup();
    EXPECT_EQ(gLog, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(engine.StartCount(), 1);
    engine.Shutdown();
}

TEST_F(EngineLifecycleTest, EightThreadsStartingAtOnceRunEachHookOnce)
{
    TQXEngineLifecycle engine(Table());
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            engine.Startup();
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(engine.StartCount(), 8);
    for (int unit = 0; unit < kEngineUnitCount; ++unit) EXPECT_EQ(gStartCalls[unit], 1);
    EXPECT_EQ(gLog, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    threads.clear();
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { engine.Shutdown(); });
    for (auto& t : threads) t.join();
    for (int unit = 0; unit < kEngineUnitCount; ++unit) EXPECT_EQ(gStopCalls[unit], 1);
}

// The program's own table, run through a lifecycle that records which hook each slot would call
// instead of calling it (the engine of this executable is running and stays so).
namespace {

using THook = void (*)();
TQXEngineHookTable gReal;
std::vector<THook> gCalled;

template <int Unit>
void CallStart()
{
    gCalled.push_back(gReal[Unit].Start);
}

template <int Unit>
void CallStop()
{
    gCalled.push_back(gReal[Unit].Stop);
}

template <int... Units>
TQXEngineHookTable Recorders(std::integer_sequence<int, Units...>)
{
    return TQXEngineHookTable{TQXEngineUnitHooks{CallStart<Units>, CallStop<Units>}...};
}

}  // namespace

TEST(EngineStartup, TheProgramsHooksStartInUnitOrderAndStopInReverse)
{
    gReal = EngineUnitHooks();
    gCalled.clear();
    TQXEngineLifecycle engine(Recorders(std::make_integer_sequence<int, kEngineUnitCount>()));
    engine.Startup();
    const std::vector<THook> starts = {StartGdiPlusUnit,   InitBaseDefinitions,  SetEngineDefaults, StartQXJ2000Unit,
                                       StartQXVectUnit,    StartVantrelIOUnit,   StartVantrelProcUnit, StartViewUnit,
                                       InitFaxCodeTrees,   StartQXTextCUnit};
    EXPECT_EQ(gCalled, starts);
    gCalled.clear();
    engine.Shutdown();
    const std::vector<THook> stops = {StopQXTextCUnit,      FreeFaxCodeTrees,  StopViewUnit,    StopVantrelProcUnit,
                                      StopVantrelIOUnit,    StopQXVectUnit,    StopQXJ2000Unit, ReleaseEngineDefaults,
                                      DoneBaseDefinitions,  StopGdiPlusUnit};
    EXPECT_EQ(gCalled, stops);
}

// The test executable runs inside a started engine.
TEST(EngineStartup, RunningEngineKeepsItsStateAcrossNestedStarts)
{
    ASSERT_GE(EngineStartCount(), 1);
    EXPECT_TRUE(UseWideFileAPI);

    const int32_t count = EngineStartCount();
    const int64_t threshold = BitmapMemoryThreshold;
    RedWeight = 30;
    BitmapMemoryThreshold = 12345;
    EngineStartup();  // nested: no hook runs again
    EXPECT_EQ(RedWeight, 30);
    EXPECT_EQ(BitmapMemoryThreshold, 12345);
    EngineShutdown();
    EXPECT_EQ(EngineStartCount(), count);
    RedWeight = 21;
    BitmapMemoryThreshold = threshold;
}

TEST(EngineStartup, DefaultsHooksSetTheEngineSettings)
{
    const bool fallback = BitmapFileFallback;
    BitmapMemoryThreshold = 7;
    BitmapFileFallback = false;
    BitmapSegmentedAllocation = false;
    UseWideFileAPI = false;
    SetEngineDefaults();
    EXPECT_EQ(BitmapMemoryThreshold, -1);
    EXPECT_TRUE(BitmapFileFallback);
    EXPECT_TRUE(BitmapSegmentedAllocation);
    EXPECT_TRUE(UseWideFileAPI);
    BitmapFileFallback = fallback;
}
