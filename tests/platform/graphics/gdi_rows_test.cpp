// The 24/32-bit row conversions against one pixel at a time, at every length around the vector
// steps: same pixels, and not a byte written or read past the run.
#include "platform/gdi_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace plat::gdi;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int kPad = 16;

TEST(GdiRows, ConversionsMatchPixelByPixelAndStayInTheirRuns)
{
    std::mt19937 rng(7);
    for (int count = 0; count <= 41; ++count) {
        SCOPED_TRACE(count);
        // Source runs end at an allocation's end, so a read past them is caught by the sanitizers.
        std::vector<uint8_t> rgb(static_cast<size_t>(3 * count));
        std::vector<uint32_t> wide(static_cast<size_t>(count));
        for (uint8_t& b : rgb) b = static_cast<uint8_t>(rng());
        for (uint32_t& p : wide) p = rng();
        // Half the destination pixels already hold the colour that arrives.
        std::vector<uint32_t> before(static_cast<size_t>(count) + 2 * kPad, 0x5A5A5A5Au);
        for (int i = 0; i < count; ++i) {
            const uint32_t c = uint32_t{rgb[3 * i]} | uint32_t{rgb[3 * i + 1]} << 8 | uint32_t{rgb[3 * i + 2]} << 16;
            before[kPad + i] = i % 2 ? (c | (rng() & 0xFF000000u)) : rng();
        }

        std::vector<uint32_t> expanded(static_cast<size_t>(count) + 2 * kPad, 0xA5A5A5A5u);
        Expand24To32(rgb.data(), expanded.data() + kPad, count);
        std::vector<uint8_t> packed(static_cast<size_t>(3 * count) + 2 * kPad, kGuard);
        Pack32To24(wide.data(), packed.data() + kPad, count);
        std::vector<uint32_t> merged = before;
        Merge24Into32(rgb.data(), merged.data() + kPad, count);

        for (int i = -kPad; i < count + kPad; ++i) {
            const size_t k = static_cast<size_t>(i + kPad);
            if (i < 0 || i >= count) {
                EXPECT_EQ(expanded[k], 0xA5A5A5A5u) << i;
                EXPECT_EQ(merged[k], before[k]) << i;
                continue;
            }
            const uint32_t c = uint32_t{rgb[3 * i]} | uint32_t{rgb[3 * i + 1]} << 8 | uint32_t{rgb[3 * i + 2]} << 16;
            EXPECT_EQ(expanded[k], 0xFF000000u | c) << i;
            EXPECT_EQ(merged[k], ((before[k] ^ c) & 0xFFFFFF) != 0 ? c : before[k]) << i;
        }
        for (int b = 0; b < 3 * count + 2 * kPad; ++b) {
            const int i = b - kPad;
            const uint8_t want = i < 0 || i >= 3 * count ? kGuard : static_cast<uint8_t>(wide[size_t(i / 3)] >> (8 * (i % 3)));
            EXPECT_EQ(packed[static_cast<size_t>(b)], want) << b;
        }
    }
}

}  // namespace
