#include "platform/memory_advice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// The faulting thread must never change a byte: not those written before it started, nor those
// the writer puts down while it runs, whichever of the two reaches a page first.
TEST(FaultAhead, KeepsEveryByteWrittenBeforeAndWhileItRuns)
{
    constexpr size_t kSize = size_t{24} << 20;
    plat::TLargeBytes block(kSize);
    uint8_t* p = block.Data();
    // The first part holds content from before (a reused block); the rest is written meanwhile.
    const size_t before = kSize / 3;
    for (size_t i = 0; i < before; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    plat::TFaultAhead ahead;
    ahead.Start(p, kSize);
    for (size_t at = before; at < kSize; at += 65536) {
        const size_t n = std::min<size_t>(65536, kSize - at);
        for (size_t i = 0; i < n; ++i) p[at + i] = static_cast<uint8_t>((at + i) * 7 + 1);
    }
    ahead.Stop();
    size_t wrong = 0;
    for (size_t i = 0; i < kSize; ++i) wrong += p[i] != static_cast<uint8_t>(i * 7 + 1);
    EXPECT_EQ(wrong, 0u);
}

// Restarting, stopping twice and a block too small to bother with all end cleanly; the
// destructor waits for a run still under way.
TEST(FaultAhead, RestartsStopsAndIgnoresSmallBlocks)
{
    std::vector<uint8_t> small(4096, 5);
    plat::TLargeBytes a(size_t{8} << 20), b(size_t{8} << 20);
    {
        plat::TFaultAhead ahead;
        ahead.Start(small.data(), small.size());
        ahead.Stop();
        ahead.Start(a.Data(), a.Size());
        ahead.Start(b.Data(), b.Size());
        ahead.Stop();
        ahead.Stop();
        ahead.Start(a.Data(), a.Size());
    }
    EXPECT_EQ(small[4095], 5);
}

}  // namespace
