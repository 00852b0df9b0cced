#include "imaging/core/qxbitmap.h"

#include "bitmap_stores.h"
#include "imaging/core/qxkutils_memory.h"
#include "imaging/core/qxmask.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace imaging;
using namespace imagingtest;

class Alpha : public StorageTest {};

TEST_F(Alpha, ChannelIsCreatedOpaqueOnRequestAndNeverForAnAlphaChannel)
{
    for (TQXLocation location : kLocations) {
        SCOPED_TRACE(LocationName(location));
        TQXBitmap b;
        AllocateAt(b, location, 5, 3, qx24RGB);
        EXPECT_FALSE(b.HasAlphaChannel());
        TQXBitmap* alpha = b.GetAlphaChannel();
        ASSERT_NE(alpha, nullptr);
        EXPECT_TRUE(b.HasAlphaChannel());
        EXPECT_TRUE(alpha->IsAlphaChannel());
        EXPECT_EQ(alpha->GetPixelFormat(), qx8g);
        EXPECT_EQ(alpha->GetWidth(), 5);
        EXPECT_EQ(alpha->GetHeight(), 3);
        EXPECT_NE(alpha->Location(), qxTBitmap);
        EXPECT_TRUE(alpha->Full());
        EXPECT_EQ(PixelBytes(*alpha), std::vector<uint8_t>(15, 255));
        EXPECT_EQ(alpha->GetAlphaChannel(), nullptr);
        EXPECT_EQ(b.GetAlpha(4, 2), 255);
    }
}

TEST_F(Alpha, AttachHandsTheOldChannelBack)
{
    TQXBitmap b(4, 4, qx24RGB);
    TQXBitmap* first = b.GetAlphaChannel();
    auto second = std::make_unique<TQXBitmap>(4, 4, qx8g);
    TQXBitmap* secondRaw = second.get();
    std::unique_ptr<TQXBitmap> old = b.AttachAlphaChannel(std::move(second));
    EXPECT_EQ(old.get(), first);
    EXPECT_EQ(b.AlphaChannel(), secondRaw);
    EXPECT_TRUE(secondRaw->IsAlphaChannel());
    EXPECT_EQ(b.AttachAlphaChannel(nullptr).get(), secondRaw);
    EXPECT_FALSE(b.HasAlphaChannel());
}

TEST_F(Alpha, SetAlphaClearsBothFullFlagsBelowOpaque)
{
    TQXBitmap b(4, 4, qx8g);
    b.Fill(255);
    ASSERT_TRUE(b.Full());
    b.SetAlpha(1, 1, 255);
    EXPECT_TRUE(b.Full());
    EXPECT_TRUE(b.GetAlphaChannel()->Full());
    b.SetAlpha(1, 1, 10);
    EXPECT_FALSE(b.Full());
    EXPECT_FALSE(b.GetAlphaChannel()->Full());
    EXPECT_EQ(b.GetAlpha(1, 1), 10);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixel8(1, 1), 10);
}

// Blending over the background floors: Bg + floor((C - Bg) * A / 256).
TEST_F(Alpha, RemoveWithMergeBlendsOverTheBackgroundOnEveryStore)
{
    struct Case {
        uint8_t c, a;
        plat::TColor bg;
        uint8_t want;
    } cases[] = {
        {100, 0, 0xFFFFFF, 255}, {0, 255, 0xFFFFFF, 0},    {100, 255, 0, 99},
        {100, 255, 0xFFFFFF, 100}, {200, 128, 0, 100}, {0, 128, 0xFFFFFF, 127},
    };
    for (TQXLocation location : kLocations) {
        for (const Case& c : cases) {
            SCOPED_TRACE(LocationName(location) + " c=" + std::to_string(c.c) + " a=" + std::to_string(c.a));
            TQXBitmap b;
            AllocateAt(b, location, 3, 2, qx24RGB);
            b.Fill(double(c.c | c.c << 8 | c.c << 16));
            b.GetAlphaChannel()->Fill(c.a);
            b.RemoveAlphaChannel(true, c.bg);
            EXPECT_FALSE(b.HasAlphaChannel());
            EXPECT_EQ(PixelBytes(b), std::vector<uint8_t>(18, c.want));
        }
    }
    // Other formats only lose the channel.
    TQXBitmap g(2, 2, qx8g);
    g.Fill(77);
    g.GetAlphaChannel()->Fill(0);
    g.RemoveAlphaChannel(true, 0xFFFFFF);
    EXPECT_FALSE(g.HasAlphaChannel());
    EXPECT_EQ(PixelBytes(g), std::vector<uint8_t>(4, 77));
}

TEST_F(Alpha, MergeRectKeepsTheLargerAlphaAndIgnoresEmptyBitmaps)
{
    for (TQXLocation location : kLocations) {
        SCOPED_TRACE(LocationName(location));
        TQXBitmap src, dst;
        AllocateAt(src, location, 4, 4, qx24RGB);
        AllocateAt(dst, location, 4, 4, qx24RGB);
        src.GetAlphaChannel()->Fill(100);
        dst.GetAlphaChannel()->Fill(50);
        dst.SetAlpha(2, 2, 200);
        // Two columns at destination column 2, clipped at the right edge.
        src.MergeAlphaRectTo(dst, 0, 0, 2, 1, 5, 2);
        const std::vector<uint8_t> want = {50, 50, 50,  50,  //
                                           50, 50, 100, 100,  //
                                           50, 50, 200, 100,  //
                                           50, 50, 50,  50};
        EXPECT_EQ(PixelBytes(*dst.GetAlphaChannel()), want);
    }
    TQXBitmap full(4, 4, qx24RGB), empty;
    full.MergeAlphaRectTo(empty, 0, 0, 0, 0, 4, 4);
    empty.MergeAlphaRectTo(full, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(PixelBytes(*full.GetAlphaChannel()), std::vector<uint8_t>(16, 255));
}

TEST_F(Alpha, RecomputeFullAndIsAllZeroLookAtPixelBytesOnly)
{
    for (TQXLocation location : kLocations) {
        SCOPED_TRACE(LocationName(location));
        TQXBitmap b;
        AllocateAt(b, location, 3, 2, qx8g);  // one padding byte per row
        EXPECT_TRUE(b.IsAllZero());
        b.Fill(255);
        b.GetScanline(1)[3] = 0;  // padding
        b.RecomputeFull();
        EXPECT_TRUE(b.Full());
        b.SetPixel8(2, 1, 254);
        b.RecomputeFull();
        EXPECT_FALSE(b.Full());
        EXPECT_FALSE(b.IsAllZero());
    }
}

TEST_F(Alpha, MasksCarryPixelsAndTheFullFlagBothWays)
{
    for (TQXLocation location : kLocations) {
        SCOPED_TRACE(LocationName(location));
        // An 8-bit image gives an 8-bit mask and takes it back.
        TQXBitmap g;
        AllocateAt(g, location, 5, 2, qx8g);
        WriteRamp(g);
        TQXMask mask;
        g.CopyToMask(mask);
        ASSERT_EQ(mask.BitsPerPixel(), 8);
        ASSERT_EQ(mask.Width(), 5);
        EXPECT_EQ(mask.GetScanline(1)[4], g.GetPixel8(4, 1));
        EXPECT_FALSE(mask.Full());
        mask.SetFull(true);
        TQXBitmap alpha;
        AllocateAt(alpha, location, 1, 1, qx8g);
        alpha.CopyFromMask(&mask);
        EXPECT_EQ(PixelBytes(alpha), PixelBytes(g));
        EXPECT_TRUE(alpha.Full());

        // A white 24-bit image is an 8-bit mask of 255.
        TQXBitmap white;
        AllocateAt(white, location, 3, 2, qx24RGB);
        white.Fill(0xFFFFFF);
        TQXMask grey;
        white.CopyToMask(grey);
        ASSERT_EQ(grey.BitsPerPixel(), 8);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(grey.GetScanline(y)[x], 255);
    }
    // 1-bit masks give qx1g bitmaps.
    TQXMask bits;
    bits.AllocateBits(10, 1, 1);
    bits.GetScanline(0)[0] = 0x81;
    TQXBitmap b;
    b.CopyFromMask(&bits);
    ASSERT_EQ(b.GetPixelFormat(), qx1g);
    EXPECT_EQ(PixelBytes(b), (std::vector<uint8_t>{0x81, 0}));
    // No mask: opaque in the current size; an image without a format stays as it is.
    b.CopyFromMask(nullptr);
    EXPECT_EQ(PixelBytes(b), (std::vector<uint8_t>{255, 255}));
    TQXBitmap none;
    none.CopyFromMask(nullptr);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.GetPixelFormat(), qxNull);
    // No storage for the mask's size: the bitmap ends empty.
    BitmapFileFallback = false;
    AllocationFaults().Block = [](uint64_t) { return true; };
    AllocationFaults().Segment = [](uint64_t) { return true; };
    TQXBitmap refused;
    refused.SetLocation(qxMemory);
    refused.CopyFromMask(&bits);
    EXPECT_TRUE(refused.IsEmpty());
}

}  // namespace
