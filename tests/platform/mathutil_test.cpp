#include "platform/mathutil.h"

#include <gtest/gtest.h>

namespace {

TEST(Round, TiesGoToEven)
{
    struct Case { double in; int64_t out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3},
        {1e15 + 0.5, 1000000000000000}, {-3.7, -4},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Round(c.in), c.out) << c.in;
}

TEST(Trunc, GoesTowardZero)
{
    EXPECT_EQ(plat::Trunc(2.9), 2);
    EXPECT_EQ(plat::Trunc(-2.9), -2);
}

TEST(Random, FollowsTheLinearCongruentialSequence)
{
    plat::SetRandSeed(0);
    // seed 1 after the first step: high 32 bits of 1 * 100 = 0
    EXPECT_EQ(plat::Random(100), 0);
    EXPECT_EQ(plat::RandSeed(), 1u);
    // seed 134775814: (134775814 * 100) >> 32 = 3
    EXPECT_EQ(plat::Random(100), 3);
    EXPECT_EQ(plat::RandSeed(), 134775814u);
    plat::SetRandSeed(12345);
    int32_t a = plat::Random(1000);
    plat::SetRandSeed(12345);
    EXPECT_EQ(plat::Random(1000), a);
    EXPECT_EQ(plat::Random(0), 0);
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndFlagsZeroDivisorAndOverflow)
{
    struct Case { int32_t a, b, c, out; } cases[] = {
        {5, 1, 2, 3},    {-5, 1, 2, -3},  {5, -1, 2, -3},  {-5, -1, -2, -3}, {7, 1, 2, 4},
        {400, 50, 100, 200}, {200, 300, 400, 150}, {1, 1, 3, 0}, {2, 1, 3, 1},
        {5, 1, 0, -1},   {0, 0, 0, -1},   {0x7FFFFFFF, 2, 1, -1}, {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
        {-0x7FFFFFFF - 1, 1, 1, -0x7FFFFFFF - 1}, {-0x7FFFFFFF - 1, -1, 1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::MulDiv(c.a, c.b, c.c), c.out) << c.a << " " << c.b << " " << c.c;
}

}  // namespace
