// The quarter-turn kernels against a pixel-at-a-time reference: every kernel the processor runs,
// every pixel size, both directions, at sizes around the block edges (odd sides, 1-bit widths
// and heights that end inside a byte, bands and strips cut short), and nothing written past a
// target row's pixels.
#include "imaging/proc/vantrelproc_turn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace imaging;

namespace {

// Rows of `bytes` bytes each followed by a guard of 0xAB bytes that must stay as they are.
struct TRows {
    // Each row is followed by 19 guard bytes, and the whole buffer starts as 0xAB, so a target
    // pixel the kernel never writes also stays 0xAB.
    static constexpr size_t kGuard = 19;
    TRows(int32_t count, size_t bytes) : Bytes(bytes), Stride(bytes + kGuard), Data(size_t(count) * Stride, 0xAB)
    {
        for (int32_t y = 0; y < count; ++y) Pointers.push_back(Data.data() + size_t(y) * Stride);
    }
    size_t Bytes, Stride;
    std::vector<uint8_t> Data;
    std::vector<uint8_t*> Pointers;
};

// A bpp of 0 means one bit per pixel, rounded up to whole bytes, so a width of 9 gives 2 bytes.
// Other sizes give width times bpp, so 7 pixels of 3 bytes give 21.
size_t RowBytes(int32_t width, int32_t bpp) { return bpp == 0 ? size_t(width + 7) / 8 : size_t(width) * size_t(bpp); }

// The most significant bit comes first: x = 10 reads byte 1 shifted right by 5.
bool Bit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

const char* KernelName(TTurnKernel k)
{
    // Any kernel other than the first three is named GFNI.
    return k == tkPortable ? "portable" : k == tkSSE2 ? "SSE2" : k == tkAVX2 ? "AVX2" : "GFNI";
}

}  // namespace

TEST(TurnKernels, MatchPixelByPixelTurns)
{
    const int32_t sizes[][2] = {{1, 1},   {7, 9},   {17, 33},  {33, 17},  {16, 16},  {64, 8},
                                {131, 77}, {200, 130}, {257, 190}, {1030, 75}, {9, 300}};
    for (TTurnKernel kernel : {tkPortable, tkSSE2, tkAVX2, tkGFNI}) {
        // Kernels this machine cannot run are skipped, not failed.
        if (!TurnKernelAvailable(kernel)) continue;
        for (int32_t bpp : {0, 1, 2, 3, 4, 6}) {
            for (const auto& size : sizes) {
                const int32_t w = size[0], h = size[1];
                TRows source(h, RowBytes(w, bpp));
                // The seed comes from the size and bpp, and the bytes come from a fixed linear
                // congruential step, so a failing case gets the same pixels on every run.
                uint32_t seed = uint32_t(w * 131 + h * 7 + bpp);
                for (uint8_t* row : source.Pointers)
                    for (size_t i = 0; i < source.Bytes; ++i) {
                        seed = seed * 1103515245u + 12345u;
                        row[i] = uint8_t(seed >> 16);
                    }
                for (bool clockwise : {false, true}) {
                    SCOPED_TRACE(testing::Message() << KernelName(kernel) << " bpp " << bpp << " " << w << "x" << h
                                                    << (clockwise ? " clockwise" : " counter-clockwise"));
                    // The target has w rows of h pixels each.
                    TRows target(w, RowBytes(h, bpp));
                    ASSERT_TRUE(TurnQuarterRows(source.Pointers.data(), target.Pointers.data(), w, h, bpp, clockwise,
                                                kernel));
                    for (int32_t y = 0; y < h; ++y) {
                        for (int32_t x = 0; x < w; ++x) {
                            // Clockwise, source pixel (x, y) lands in column h-1-y of row x;
                            // counter-clockwise, in column y of row w-1-x. For 7x9, (0,0) goes to
                            // (8,0) or (0,6).
                            const int32_t tx = clockwise ? h - 1 - y : y, ty = clockwise ? x : w - 1 - x;
                            const uint8_t* s = source.Pointers[size_t(y)];
                            const uint8_t* t = target.Pointers[size_t(ty)];
                            const bool same = bpp == 0 ? Bit(s, x) == Bit(t, tx)
                                                       : std::memcmp(s + size_t(x) * size_t(bpp),
                                                                     t + size_t(tx) * size_t(bpp), size_t(bpp)) == 0;
                            ASSERT_TRUE(same) << "source pixel " << x << "," << y;
                        }
                    }
                    for (int32_t y = 0; y < w; ++y) {
                        const uint8_t* t = target.Pointers[size_t(y)];
                        // Only for 1-bit rows: with h = 9 the row has 2 bytes, and bits 9 to 15
                        // must be zero.
                        for (int32_t x = h; bpp == 0 && x < int32_t(target.Bytes) * 8; ++x)
                            ASSERT_FALSE(Bit(t, x)) << "spare bit " << x << " of target row " << y;
                        // No byte past the row's pixels may change.
                        for (size_t i = target.Bytes; i < target.Stride; ++i)
                            ASSERT_EQ(t[i], 0xAB) << "guard byte " << i << " of target row " << y;
                    }
                }
            }
        }
    }
}
