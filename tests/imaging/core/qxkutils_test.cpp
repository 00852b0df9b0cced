#include "imaging/core/qxkutils.h"

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace imaging;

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

TEST(PlatformPixelFormats, MapToBitCountsFormatsAndRows)
{
    struct Case { plat::TPixelFormat pf; int32_t bits; int qx; int32_t row10; };
    const Case cases[] = {
        {plat::pfDevice, 0, 5, 0}, {plat::pf1bit, 1, 1, 4}, {plat::pf4bit, 4, 2, 8},
        {plat::pf8bit, 8, 2, 12}, {plat::pf15bit, 15, 5, 20}, {plat::pf16bit, 16, 5, 20},
        {plat::pf24bit, 24, 5, 32}, {plat::pf32bit, 32, 5, 40}, {plat::pfCustom, 0, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelFormatToBitCount(c.pf), c.bits) << int(c.pf);
        EXPECT_EQ(int(PixelFormatToQXPixelFormat(c.pf)), c.qx) << int(c.pf);
        EXPECT_EQ(PixelFormatRowLength(10, c.pf), c.row10) << int(c.pf);
    }
}

TEST(BitHelpers, MaskRunsLogsAndColourCounts)
{
    const std::pair<uint32_t, int32_t> masks[] = {
        {0x7C00, 5}, {0x3E0, 5}, {0xFF000000, 8}, {0, 0}, {0xFFFFFFFF, 32}, {0x80000000, 1}, {0x00FF00F0, 4},
    };
    for (auto [mask, bits] : masks) EXPECT_EQ(CountMaskBits(mask), bits) << std::hex << mask;
    const std::pair<uint32_t, int32_t> logs[] = {
        {0, -1}, {1, 0}, {2, 1}, {3, 2}, {255, 8}, {256, 8}, {257, 9}, {0x80000000, 31}, {0x80000001, 32},
    };
    for (auto [n, b] : logs) EXPECT_EQ(CeilLog2(n), b) << n;
    EXPECT_EQ(ColorCountFromBits(8, 3), 1 << 24);
    EXPECT_EQ(ColorCountFromBits(1, 1), 2);
    EXPECT_EQ(ColorCountFromBits(8, 0), 1);
    // 16 bits by 2 samples would wrap a 32-bit product to 0.
    EXPECT_EQ(ColorCountFromBits(16, 2), int64_t(1) << 32);
    EXPECT_EQ(ColorCountFromBits(32, 4), std::numeric_limits<int64_t>::max());
}

TEST(BitHelpers, ReversalsAndSwaps)
{
    for (int i = 0; i < 256; ++i) {
        uint8_t b = uint8_t(i);
        ReverseByteBits(&b);
        for (int bit = 0; bit < 8; ++bit) EXPECT_EQ((b >> (7 - bit)) & 1, (i >> bit) & 1) << i;
    }
    uint32_t w = 0x00000001;
    ReverseDWordBits(&w);
    EXPECT_EQ(w, 0x80000000u);
    w = 0x12345678;
    ReverseDWordBits(&w);
    EXPECT_EQ(w, 0x1E6A2C48u);
    EXPECT_EQ(ReverseWordBytes(0xABCD1234), 0xABCD3412u);
    EXPECT_EQ(ReverseDWordBytes(0x12345678), 0x78563412u);
    uint8_t words[6] = {1, 2, 3, 4, 5, 6};
    ReverseWordArrayBytes(words, 2);
    EXPECT_EQ(std::memcmp(words, "\2\1\4\3\5\6", 6), 0);
}

TEST(Powers, IntegralFractionalAndZeroBases)
{
    EXPECT_EQ(FastPower(0, -3), 0);
    EXPECT_EQ(FastPower(0, 0), 1);
    EXPECT_EQ(FastPower(2, 10), 1024);
    EXPECT_EQ(FastPower(2, -2), 0.25);
    EXPECT_EQ(FastPower(3, 5), 243);
    EXPECT_NEAR(double(FastPower(4, 0.5)), 2.0, 1e-15);
    EXPECT_EQ(FastPower(0, 0.5), 0);
    EXPECT_TRUE(std::isnan(double(FastPower(-4, 0.5))));
    EXPECT_EQ(RaiseToIntPower(2, -3), 0.125L);
    EXPECT_EQ(RaiseToIntPower(-1, std::numeric_limits<int32_t>::min()), 1);
    EXPECT_EQ(RaiseToPower(5, 0), 1);
    EXPECT_EQ(RaiseToPower(0, 2.5), 0);
    EXPECT_EQ(RaiseToPower(3, 4), 81);
    EXPECT_NEAR(double(RaiseToPower(2, 0.5)), std::sqrt(2.0), 1e-15);
}

TEST(THash1, InlineKeysChainsAndDuplicates)
{
    THash1 h(13);
    EXPECT_EQ(h.BucketCount(), 8192u);
    uint32_t bucket;
    THash1Item* item;
    EXPECT_TRUE(h.InsertItem(1, bucket, item));
    EXPECT_EQ(bucket, 1u);
    EXPECT_EQ(item, nullptr);  // inline
    EXPECT_TRUE(h.InsertItem(8193, bucket, item));
    ASSERT_NE(item, nullptr);  // the bucket became a chain
    EXPECT_EQ(item->Key, 8193u);
    EXPECT_EQ(h.Insert(8193), 0);
    EXPECT_EQ(h.Insert(1), 0);
    EXPECT_EQ(h.Insert(16385), 1);
    EXPECT_EQ(h.Insert(16385), 0);
    EXPECT_EQ(h.Count(), 3);
}

TEST(TQXList, GrowthDeleteAndAssign)
{
    TQXIntegerList list;
    EXPECT_EQ(list.ItemSize(), 4);
    for (int32_t v : {10, 20, 30, 40}) list.AddItem(&v);
    EXPECT_EQ(list.Capacity(), 4);
    const int32_t v5 = 50;
    EXPECT_EQ(list.AddItem(&v5), 4);
    EXPECT_EQ(list.Capacity(), 8);
    list.SetCount(20);
    EXPECT_EQ(list.Capacity(), 20);
    EXPECT_EQ(list.Items(4), 50);
    list.SetCount(5);
    list.Delete(1);
    list.Delete(-1);
    list.Delete(4);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Capacity(), 4);
    EXPECT_EQ(list.Items(0), 10);
    EXPECT_EQ(list.Items(1), 30);
    EXPECT_EQ(list.Items(3), 50);
    EXPECT_TRUE(list.Flags() & qxlfChanged);
    list.Field2 = 7;

    TQXIntegerList copy;
    copy.SetCount(16);
    copy.Assign(&list);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.Capacity(), 4);
    EXPECT_EQ(copy.Field2, 7);
    EXPECT_EQ(copy.Items(2), 40);
    copy.AddItem(&v5);
    EXPECT_EQ(copy.Capacity(), 8);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Field2, 0);
    EXPECT_EQ(list.Flags(), 0);

    TQXRecordList records(6);
    records.Add("abcdef");
    records.Delete(0);
    EXPECT_EQ(records.Count(), 0);
    EXPECT_EQ(records.Capacity(), 0);
    records.Add("uvwxyz");
    EXPECT_EQ(std::memcmp(records.GetItem(0), "uvwxyz", 6), 0);
}

TEST(TQXList, AbsurdSizesAreRefusedBeforeTheAllocator)
{
    // Counts and record sizes from a file can ask for exabytes: refused, never overcommitted.
    TQXRecordList huge(1 << 30);
    EXPECT_THROW(huge.SetCount(1 << 30), plat::EOutOfMemory);
    EXPECT_EQ(huge.Count(), 0);
    EXPECT_FALSE(IsPlausibleBlockSize(0));
    EXPECT_FALSE(IsPlausibleBlockSize(int64_t(1) << 62));
    EXPECT_TRUE(IsPlausibleBlockSize(4096));
}

TEST(TQXByteArray, GrowsAndShrinksByItsBlock)
{
    TQXByteArray a(1000);
    EXPECT_EQ(a.Capacity(), 1000);
    a.SetLength(2500);
    EXPECT_EQ(a.Capacity(), 3500);
    for (int i = 0; i < 2500; ++i) a.Data()[i] = uint8_t(i);
    a.SetLength(3000);
    EXPECT_EQ(a.Capacity(), 3500);
    a.SetLength(2600);
    EXPECT_EQ(a.Capacity(), 3500);
    a.SetLength(500);
    EXPECT_EQ(a.Capacity(), 1500);
    EXPECT_EQ(a.Size(), 500);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(a.Data()[i], uint8_t(i));
    a.AddByte(0xEE);
    EXPECT_EQ(a.Size(), 501);
    EXPECT_EQ(a.Data()[500], 0xEE);
}

TEST(TQXByteArray, AppendFromStreamGrowsByWhatArrives)
{
    plat::TStringStream src(plat::ByteString(300000, 'q'));
    TQXByteArray a(16);
    a.AddByte('x');
    // A count far beyond the stream (as a forged length from a file would be) reserves nothing
    // beyond what arrives.
    EXPECT_EQ(a.AppendFromStream(src, 0x7FFFFF00), 300000);
    EXPECT_EQ(a.Size(), 300001);
    EXPECT_LE(a.Capacity(), 300001 + 16 + 65536);
    EXPECT_EQ(a.Data()[0], 'x');
    EXPECT_EQ(a.Data()[300000], 'q');
    EXPECT_EQ(a.AppendFromStream(src, 10), 0);
    EXPECT_EQ(a.AppendFromStream(src, -5), 0);
    EXPECT_EQ(a.Size(), 300001);
}

TEST(TNulStream, MeasuresAndSeeksFromTheEndBackwards)
{
    TNulStream s;
    EXPECT_EQ(s.Write(nullptr, 10), 10);
    EXPECT_EQ(s.Seek(4, plat::soBeginning), 4);
    EXPECT_EQ(s.Write(nullptr, 2), 2);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Seek(0, plat::soEnd), 10);
    EXPECT_EQ(s.Seek(4, plat::soEnd), 6);  // size - offset
    EXPECT_EQ(s.Seek(-5, plat::soBeginning), -1);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Seek(10, plat::soCurrent), 16);
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(s.Read(nullptr, 4), 4);
    EXPECT_EQ(s.Size(), 20);
    // The platform's copy goes through Read and Write, so a writer can be measured.
    plat::TStringStream src("hello");
    s.CopyFrom(src, 0);
    EXPECT_EQ(s.Size(), 25);
}

TEST(AnsiStrings, RoundTripAndRefuseForgedLengths)
{
    plat::TMemoryStream m;
    WriteAnsiStringToStream(m, "abc");
    WriteAnsiStringToStream(m, "");
    WriteAnsiStringToStream(m, plat::ByteString(100000, '\xFF'));
    EXPECT_EQ(m.DataString().substr(0, 7), plat::ByteString("\3\0\0\0abc", 7));
    m.SetPosition(0);
    plat::ByteString s;
    ReadAnsiStringFromStream(m, s);
    EXPECT_EQ(s, "abc");
    ReadAnsiStringFromStream(m, s);
    EXPECT_EQ(s, "");
    ReadAnsiStringFromStream(m, s);
    EXPECT_EQ(s, plat::ByteString(100000, '\xFF'));

    const plat::ByteString bad[] = {
        plat::ByteString("\xFF\xFF\xFF\xFF", 4),          // negative length
        plat::ByteString("\xFF\xFF\xFF\x7F" "abc", 7),    // far past the end
        plat::ByteString("\x05\0\0\0" "abcd", 8),         // one byte short
        plat::ByteString("\x05\0", 2),                    // no whole length
    };
    for (const plat::ByteString& b : bad) {
        plat::TStringStream in(b);
        plat::ByteString out = "kept";
        EXPECT_THROW(ReadAnsiStringFromStream(in, out), plat::EReadError) << b.size();
        EXPECT_EQ(out, "kept");
    }
}

// A stream that takes only a few bytes, as a full disk would.
class ShortStream : public plat::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override { return count > 3 ? 3 : count; }
    int64_t Seek(int64_t, plat::TSeekOrigin) override { return 0; }
};

TEST(WriteStreamChecked, SetsButNeverClearsTheFlag)
{
    ShortStream s;
    bool failed = false;
    WriteStreamChecked(s, failed, "ab", 2);
    EXPECT_FALSE(failed);
    WriteStreamChecked(s, failed, "abcdef", 6);
    EXPECT_TRUE(failed);
    WriteStreamChecked(s, failed, "ab", 2);
    EXPECT_TRUE(failed);
}

} // namespace
