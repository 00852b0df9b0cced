// Integer geometry of the views. Zooms and origins are doubles; pixels are 32-bit integers. A
// double outside the int range converts with undefined behaviour in C++, so every conversion
// goes through these helpers, which clamp first.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace imaging {

// Clamps a double into the int range (NaN becomes 0).
inline double ViewClampToInt(double x)
{
    if (!(x == x)) return 0.0;
    constexpr double lo = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int32_t>::max());
    return x < lo ? lo : (x > hi ? hi : x);
}

// Nearest integer, halves to even (not std::round, which takes halves away from zero).
inline int32_t ViewRound(double x)
{
    return static_cast<int32_t>(std::nearbyint(ViewClampToInt(x)));
}

// Toward zero.
inline int32_t ViewTrunc(double x)
{
    return static_cast<int32_t>(ViewClampToInt(x));
}

// Integer division toward zero; a zero divisor gives 0 instead of a trap.
inline int32_t ViewDiv(int64_t a, int64_t b)
{
    if (b == 0) return 0;
    const int64_t q = a / b;
    return static_cast<int32_t>(q < INT32_MIN ? INT32_MIN : (q > INT32_MAX ? INT32_MAX : q));
}

}  // namespace imaging
