// Peak signal-to-noise ratio of two equal-length runs of 8-bit samples, in dB: 99 for identical
// runs, 0 when the lengths differ or both are empty. Shared by the tests that compare pictures
// a lossy path brought back with their source.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace imagetest {

inline double BytePSNR(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

}  // namespace imagetest
