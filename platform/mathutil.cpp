/*
 * Rounding helpers, an overflow-checked MulDiv, and a linear congruential generator whose single
 * seed gRandSeed is shared by RandSeed, SetRandSeed, Random, RandomFloat and Randomize. Random and
 * RandomFloat each advance the seed exactly once per call, so a sequence replays from a set seed.
 */
#include "platform/mathutil.h"

#include <chrono>
#include <cmath>

namespace plat {

namespace {
uint32_t gRandSeed = 0;
}

int64_t Round(double x)
{
    // nearbyint rounds with the current mode, which is round-to-nearest-even by default.
    return static_cast<int64_t>(std::nearbyint(x));
}

int64_t Trunc(double x)
{
    return static_cast<int64_t>(std::trunc(x));
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) return -1;
    // The 64-bit product cannot overflow, and rounding works on magnitudes by adding half the
    // divisor, so halves go away from zero: MulDiv(5, 1, 2) gives 3 and MulDiv(-5, 1, 2) gives -3.
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t num = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    const uint64_t den = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    const uint64_t q = (num + den / 2) / den;
    if (negative) {
        // A negative result may reach a magnitude of 0x80000000, which is INT32_MIN.
        if (q > 0x80000000ull) return -1;
        return static_cast<int32_t>(0 - static_cast<int64_t>(q));
    }
    if (q > 0x7FFFFFFFull) return -1;
    return static_cast<int32_t>(q);
}

uint32_t RandSeed() { return gRandSeed; }
void SetRandSeed(uint32_t seed) { gRandSeed = seed; }

int32_t Random(int32_t range)
{
    gRandSeed = gRandSeed * 134775813u + 1u;
    // The seed advances even for an empty range, so later draws stay in step.
    if (range <= 0) return 0;
    // For example, seed 0x80000000 with range 10 gives (2^31 * 10) >> 32 = 5.
    return static_cast<int32_t>((static_cast<uint64_t>(gRandSeed) * static_cast<uint32_t>(range)) >> 32);
}

double RandomFloat()
{
    gRandSeed = gRandSeed * 134775813u + 1u;
    return static_cast<double>(gRandSeed) / 4294967296.0;
}

void Randomize()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    gRandSeed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace plat
