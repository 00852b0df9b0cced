#include "imaging/codecs/packbits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace imaging;

std::vector<uint8_t> OneCall(const std::vector<uint8_t>& row)
{
    std::vector<uint8_t> out(row.size() + row.size() / 128 + 2);
    out.resize(size_t(PackBitsEncode(row.data(), int32_t(row.size()), out.data())));
    return out;
}

// A row handed over in pieces codes exactly as one call over the whole row, and the encoder
// starts afresh for the next row.
TEST(PackBitsRowEncoder, PiecesMatchOneCall)
{
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> rows = {{}, {5}, std::vector<uint8_t>(3, 9), std::vector<uint8_t>(129, 1)};
    // Runs of every length around 4 and 128, literals of up to 300 bytes, and runs of three
    // (which stay literal) in turn.
    std::vector<uint8_t> mixed;
    while (mixed.size() < 300000) {
        switch (rng() % 4) {
        case 0: mixed.insert(mixed.end(), 1 + rng() % 300, uint8_t(rng())); break;
        case 1: mixed.insert(mixed.end(), 3, uint8_t(rng() % 3)); break;
        case 2:
            for (unsigned k = 1 + rng() % 300; k > 0; --k) mixed.push_back(uint8_t(rng()));
            break;
        default:
            for (unsigned k = rng() % 200; k > 0; --k) mixed.push_back(uint8_t(rng() % 2));
        }
    }
    rows.push_back(mixed);
    TPackBitsRowEncoder encoder;
    for (const auto& row : rows)
        for (const size_t piece : {size_t(1), size_t(127), size_t(128), size_t(65536), size_t(0)}) {
            std::vector<uint8_t> codes;
            size_t at = 0;
            do {
                const size_t n = std::min(row.size() - at, piece != 0 ? piece : 1 + rng() % 1000);
                const auto part = encoder.Encode(row.data() + at, int64_t(n), at + n == row.size());
                codes.insert(codes.end(), part.begin(), part.end());
                at += n;
            } while (at < row.size());
            ASSERT_EQ(codes, OneCall(row)) << row.size() << " bytes in pieces of " << piece;
        }
}

}  // namespace
