#include "imaging/core/qxkutils_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LargeBlocks, AreZeroedAlignedAndFreedOnBothSidesOfTheHeapLimit)
{
    for (size_t size : {size_t{0}, size_t{1}, size_t{1048575}, size_t{1048576}, size_t{5} << 20}) {
        SCOPED_TRACE(size);
        void* p = imaging::AllocLarge(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        const auto* bytes = static_cast<const uint8_t*>(p);
        bool zero = true;
        for (size_t i = 0; i < size; i += 4093) zero = zero && bytes[i] == 0;
        if (size) zero = zero && bytes[size - 1] == 0;
        EXPECT_TRUE(zero);
        imaging::FreeLarge(p);
        EXPECT_EQ(p, nullptr);
    }
    void* none = nullptr;
    imaging::FreeLarge(none);  // nothing for nullptr
    EXPECT_EQ(imaging::AllocLarge(SIZE_MAX - 4), nullptr);

    void* g = imaging::GlobalAllocZero(100);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(g)[99], 0);
    imaging::GlobalFreeAndNil(g);
    EXPECT_EQ(g, nullptr);
}

}  // namespace
