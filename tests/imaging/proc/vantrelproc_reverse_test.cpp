// The row-reversal kernels against a pixel-at-a-time reference: every kernel the processor runs,
// every pixel size, a half turn into other rows, a half turn in place (pairs of rows exchanged,
// the middle row of an odd height reversed alone) and a mirror in place, at widths around the
// block edges (1-bit rows ending inside a byte among them). Nothing past a row's pixels changes
// but the spare bits of a row written into, which come out 0.
#include "imaging/proc/vantrelproc_reverse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace imaging;

namespace {

// Rows of `bytes` bytes each followed by a guard of 0xAB bytes that must stay as they are.
struct TRows {
    static constexpr size_t kGuard = 13;
    TRows(int32_t count, size_t bytes) : Bytes(bytes), Stride(bytes + kGuard), Data(size_t(count) * Stride, 0xAB)
    {
        for (int32_t y = 0; y < count; ++y) Pointers.push_back(Data.data() + size_t(y) * Stride);
    }
    size_t Bytes, Stride;
    std::vector<uint8_t> Data;
    std::vector<uint8_t*> Pointers;
};

size_t RowBytes(int32_t width, int32_t bpp) { return bpp == 0 ? size_t(width + 7) / 8 : size_t(width) * size_t(bpp); }

bool Bit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Pixel x of row a equals pixel bx of row b.
bool SamePixel(const uint8_t* a, int32_t x, const uint8_t* b, int32_t bx, int32_t bpp)
{
    if (bpp == 0) return Bit(a, x) == Bit(b, bx);
    return std::memcmp(a + size_t(x) * size_t(bpp), b + size_t(bx) * size_t(bpp), size_t(bpp)) == 0;
}

const char* KernelName(TTurnKernel k)
{
    return k == tkPortable ? "portable" : k == tkSSE2 ? "SSE2" : k == tkAVX2 ? "AVX2" : "GFNI";
}

// Random-looking bytes everywhere in the rows, spare bits included.
void Scramble(TRows& rows, uint32_t seed)
{
    for (uint8_t* row : rows.Pointers)
        for (size_t i = 0; i < rows.Bytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = uint8_t(seed >> 16);
        }
}

// Checks every row of `out` against `in` with rows taken from row map(y) and pixels reversed;
// spare bits 0 when `spareZero`, else those of the same row of `in` (in place keeps its own).
void ExpectReversed(const TRows& in, const TRows& out, int32_t width, int32_t bpp, bool upsideDown, bool spareZero)
{
    const int32_t height = int32_t(in.Pointers.size());
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = in.Pointers[size_t(upsideDown ? height - 1 - y : y)];
        const uint8_t* t = out.Pointers[size_t(y)];
        for (int32_t x = 0; x < width; ++x)
            ASSERT_TRUE(SamePixel(t, x, s, width - 1 - x, bpp)) << "pixel " << x << " of row " << y;
        for (int32_t x = width; bpp == 0 && x < int32_t(out.Bytes) * 8; ++x)
            ASSERT_EQ(Bit(t, x), spareZero ? false : Bit(in.Pointers[size_t(y)], x)) << "spare bit " << x << " row " << y;
        for (size_t i = out.Bytes; i < out.Stride; ++i) ASSERT_EQ(t[i], 0xAB) << "guard byte " << i << " row " << y;
    }
}

}  // namespace

TEST(RowReverser, HalfTurnsAndMirrorsMatchPixelByPixel)
{
    const int32_t sizes[][2] = {{1, 1},   {7, 9},   {17, 33}, {33, 17}, {8, 2},   {15, 3},  {16, 3},  {31, 2},
                                {32, 3},  {47, 2},  {48, 3},  {49, 2},  {63, 2},  {64, 3},  {65, 2},  {100, 5},
                                {129, 4}, {255, 3}, {256, 2}, {257, 3}, {383, 2}, {512, 3}, {776, 2}, {1030, 3}};
    for (TTurnKernel kernel : {tkPortable, tkSSE2, tkAVX2, tkGFNI}) {
        if (!TurnKernelAvailable(kernel)) continue;
        for (int32_t bpp : {0, 1, 2, 3, 4, 6}) {
            for (const auto& size : sizes) {
                const int32_t w = size[0], h = size[1];
                SCOPED_TRACE(testing::Message() << KernelName(kernel) << " bpp " << bpp << " " << w << "x" << h);
                TRows source(h, RowBytes(w, bpp));
                Scramble(source, uint32_t(w * 131 + h * 7 + bpp));
                TRowReverser reverser(bpp, w, kernel);
                ASSERT_TRUE(reverser.Ok());

                TRows target(h, source.Bytes);
                for (uint8_t* row : target.Pointers) std::memset(row, 0xFF, target.Bytes);  // stale bytes
                for (int32_t y = 0; y < h; ++y) reverser.Into(target.Pointers[size_t(h - 1 - y)], source.Pointers[size_t(y)]);
                {
                    SCOPED_TRACE("half turn into other rows");
                    ExpectReversed(source, target, w, bpp, true, true);
                }

                TRows turned = source;
                for (int32_t y = 0; y < h; ++y) turned.Pointers[size_t(y)] = turned.Data.data() + size_t(y) * turned.Stride;
                for (int32_t y = 0, z = h - 1; y <= z; ++y, --z) {
                    if (y == z)
                        reverser.InPlace(turned.Pointers[size_t(y)]);
                    else
                        reverser.Exchange(turned.Pointers[size_t(y)], turned.Pointers[size_t(z)]);
                }
                {
                    SCOPED_TRACE("half turn in place");
                    // Pixels come from the opposite row; spare bits stay with their own row.
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x)
                            ASSERT_TRUE(SamePixel(turned.Pointers[size_t(y)], x, source.Pointers[size_t(h - 1 - y)], w - 1 - x, bpp))
                                << "pixel " << x << " of row " << y;
                    TRows back = turned;
                    for (int32_t y = 0; y < h; ++y) back.Pointers[size_t(y)] = back.Data.data() + size_t(y) * back.Stride;
                    for (int32_t y = 0, z = h - 1; y <= z; ++y, --z) {
                        if (y == z)
                            reverser.InPlace(back.Pointers[size_t(y)]);
                        else
                            reverser.Exchange(back.Pointers[size_t(y)], back.Pointers[size_t(z)]);
                    }
                    ASSERT_EQ(back.Data, source.Data) << "two half turns give every byte back";
                }

                TRows mirrored = source;
                for (int32_t y = 0; y < h; ++y) mirrored.Pointers[size_t(y)] = mirrored.Data.data() + size_t(y) * mirrored.Stride;
                for (uint8_t* row : mirrored.Pointers) reverser.InPlace(row);
                {
                    SCOPED_TRACE("mirror in place");
                    ExpectReversed(source, mirrored, w, bpp, false, false);
                }
            }
        }
    }
}

TEST(RowReverser, RefusesUnknownPixelSizesAndEmptyRows)
{
    for (int32_t bpp : {-1, 5, 7, 8}) EXPECT_FALSE(TRowReverser(bpp, 10).Ok()) << bpp;
    EXPECT_FALSE(TRowReverser(1, 0).Ok());
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    TRowReverser none(5, 4);
    none.Exchange(a, b);
    none.InPlace(a);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[3], 8);
}

TEST(ExchangeRowBytes, SwapsOnlyTheGivenBytes)
{
    for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(47), size_t(100)}) {
        std::vector<uint8_t> a(n + 3), b(n + 3);
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = uint8_t(i);
            b[i] = uint8_t(200 - i);
        }
        const auto a0 = a, b0 = b;
        ExchangeRowBytes(a.data(), b.data(), n);
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i], i < n ? b0[i] : a0[i]) << n << " " << i;
            EXPECT_EQ(b[i], i < n ? a0[i] : b0[i]) << n << " " << i;
        }
    }
}
