#include "imaging/core/qxkutils.h"

#include <gtest/gtest.h>

namespace {

TEST(ComputeRowLength, PadsToTheAlignmentAndRefusesWhatDoesNotFit)
{
    struct Case { int32_t width, bits, align, expected; };
    const Case cases[] = {
        {1, 1, 32, 4}, {0, 24, 32, 0}, {3, 24, 32, 12}, {3, 24, 8, 9}, {17, 1, 8, 3},
        {5, 8, 16, 6}, {-1, 24, 32, 0}, {3, 24, 0, 0}, {3, 24, 12, 0},
        // Widths from files: the 32-bit product would wrap; rows over INT32_MAX bytes give 0.
        {0x40000000, 24, 32, 0}, {0x7FFFFFFF, 32, 32, 0}, {0x20000000, 1, 32, 0x4000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imaging::ComputeRowLength(c.width, c.bits, c.align), c.expected)
            << c.width << " x " << c.bits << " bits, alignment " << c.align;
}

} // namespace
