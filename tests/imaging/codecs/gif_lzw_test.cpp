#include "imaging/codecs/gif_lzw.h"

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace imaging;

std::vector<uint8_t> Bytes(plat::TMemoryStream& s)
{
    std::vector<uint8_t> out(size_t(s.Size()));
    s.SetPosition(0);
    s.Read(out.data(), int64_t(out.size()));
    return out;
}

void Load(plat::TMemoryStream& s, const std::vector<uint8_t>& bytes)
{
    s.SetSize(0);
    s.Write(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
}

// Packs codes least significant bit first, the way a GIF decoder widens them: one bit more each
// time the next free code reaches the width's limit, up to 12 bits, back to s + 1 at a Clear.
// Wraps the result in sub-blocks after the code size byte.
class TCodeWriter {
public:
    explicit TCodeWriter(int codeSize) : FSize(codeSize) { Reset(); }
    void Reset()
    {
        FWidth = FSize + 1;
        FNext = (1 << FSize) + 2;
        FFirst = true;
    }
    // Writes a code as it is, at the current width.
    void Code(int code)
    {
        FAccum |= uint64_t(code) << FBits;
        FBits += FWidth;
        while (FBits >= 8) {
            FData.push_back(uint8_t(FAccum));
            FAccum >>= 8;
            FBits -= 8;
        }
    }
    void Clear()
    {
        Code(1 << FSize);
        Reset();
    }
    // A literal after which the decoder adds an entry (all but the first after a Clear).
    void Literal(int value)
    {
        Code(value);
        if (FFirst) {
            FFirst = false;
            return;
        }
        if (FNext < 4096 && ++FNext >= (1 << FWidth) && FWidth < 12) ++FWidth;
    }
    int Next() const { return FNext; }
    std::vector<uint8_t> Finish()
    {
        if (FBits > 0) FData.push_back(uint8_t(FAccum));
        std::vector<uint8_t> out{uint8_t(FSize)};
        for (size_t at = 0; at < FData.size(); at += 255) {
            const size_t n = std::min<size_t>(255, FData.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), FData.begin() + long(at), FData.begin() + long(at + n));
        }
        out.push_back(0);
        return out;
    }

private:
    int FSize, FWidth = 0, FNext = 0;
    bool FFirst = true;
    uint64_t FAccum = 0;
    int FBits = 0;
    std::vector<uint8_t> FData;
};

TEST(GIFLZW, OnePixelIsClearPixelEndInThreeBitCodes)
{
    const uint8_t pixel = 1;
    plat::TMemoryStream s;
    GIFLZWEncode(s, 1, 1, false, &pixel, 1);
    // Code size 2; Clear (4), 1, End (5) in 3-bit codes from the low bit up: 0x4C 0x01.
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{2, 2, 0x4C, 0x01, 0}));

    s.SetPosition(0);
    uint8_t out = 0xEE;
    GIFLZWDecode(s, 1, 1, false, &out);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(s.Position(), s.Size());
}

// Pictures that exercise the coder: flat runs, repeats, noise that fills the 4096-entry table
// many times over, and interlaced row orders for heights that leave passes empty.
TEST(GIFLZW, EncodeDecodeRoundTrips)
{
    struct Case {
        int32_t width, height, bits;
        bool interlaced;
        int pattern;  // 0 flat, 1 stripes, 2 noise
    } const cases[] = {
        {1, 1, 8, false, 2},  {7, 1, 1, false, 1},  {1, 1, 1, true, 1},   {5, 2, 2, true, 1},
        {3, 3, 3, true, 2},   {4, 5, 4, true, 2},   {9, 7, 8, true, 2},   {13, 9, 8, true, 1},
        {640, 480, 8, false, 0}, {301, 297, 8, false, 2}, {300, 211, 8, true, 2}, {257, 129, 4, false, 2},
        {1000, 50, 1, true, 2},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint32_t v = c.pattern == 0 ? 3u : c.pattern == 1 ? uint32_t(i / 3 + i % 7) : rng();
            pixels[i] = uint8_t(v & ((1u << c.bits) - 1));
        }
        plat::TMemoryStream s;
        GIFLZWEncode(s, c.height, c.width, c.interlaced, pixels.data(), c.bits);
        const std::vector<uint8_t> coded = Bytes(s);
        EXPECT_EQ(coded[0], std::max(c.bits, 2));
        s.WriteBuffer("tail", 4);  // the decoder must stop at the terminator
        s.SetPosition(0);
        std::vector<uint8_t> out(pixels.size(), 0xEE);
        GIFLZWDecode(s, c.height, c.width, c.interlaced, out.data());
        EXPECT_EQ(out, pixels) << c.width << "x" << c.height << " interlaced " << c.interlaced;
        EXPECT_EQ(s.Position(), int64_t(coded.size()));
    }
}

// Rows made on demand are asked for once each, in coding order, and give the whole-buffer coder's
// bytes; every row comes in one buffer that the next request overwrites, so a row read late
// would change the output.
TEST(GIFLZW, RowsOnDemandCodeAsTheWholeBuffer)
{
    std::mt19937 rng(11);
    const int32_t width = 37;
    for (bool interlaced : {false, true})
        for (int32_t height : {1, 2, 5, 9, 17, 40}) {
            std::vector<uint8_t> pixels(size_t(width) * size_t(height));
            for (uint8_t& p : pixels) p = uint8_t(rng() % 5 == 0 ? rng() : 7);
            plat::TMemoryStream whole;
            GIFLZWEncode(whole, height, width, interlaced, pixels.data(), 8);

            std::vector<int32_t> asked;
            std::vector<uint8_t> row(static_cast<size_t>(width));
            plat::TMemoryStream rows;
            GIFLZWEncodeRows(
                rows, height, width, interlaced,
                [&](int32_t y) {
                    asked.push_back(y);
                    std::copy_n(pixels.begin() + ptrdiff_t(y) * width, width, row.begin());
                    return row.data();
                },
                8);
            EXPECT_EQ(Bytes(rows), Bytes(whole)) << height << " interlaced " << interlaced;

            std::vector<int32_t> order;
            if (!interlaced)
                for (int32_t y = 0; y < height; ++y) order.push_back(y);
            else
                for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                    for (int32_t y = start; y < height; y += step) order.push_back(y);
            EXPECT_EQ(asked, order) << height << " interlaced " << interlaced;
        }
}

TEST(GIFLZW, InterlacedDataArriveInPassOrder)
{
    // Ten rows of one pixel, each pixel its arrival order; rows 0 8 | 4 | 2 6 | 1 3 5 7 9.
    TCodeWriter w(4);
    w.Clear();
    for (int i = 0; i < 10; ++i) w.Literal(i);
    w.Code(17);
    plat::TMemoryStream s;
    Load(s, w.Finish());
    std::vector<uint8_t> rows(10, 0xEE);
    GIFLZWDecode(s, 10, 1, true, rows.data());
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 5, 3, 6, 2, 7, 4, 8, 1, 9}));
}

// A code size of 11 (12-bit codes from the start, as some encoders write for 8-bit pictures)
// decodes like any other.
TEST(GIFLZW, CodeSizeElevenStartsAtTwelveBits)
{
    TCodeWriter w(11);
    w.Clear();
    w.Literal(5);
    w.Literal(200);
    w.Code(2050);  // the entry (5, 200)
    w.Code(2049);
    plat::TMemoryStream s;
    const std::vector<uint8_t> bytes = w.Finish();
    Load(s, bytes);
    uint8_t out[4] = {9, 9, 9, 9};
    GIFLZWDecode(s, 1, 4, false, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{5, 200, 5, 200}));
    EXPECT_EQ(s.Position(), int64_t(bytes.size()));
}

TEST(GIFLZW, BadDataLeaveTheStreamWhereItWas)
{
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"code size 1", {1, 2, 0x0C, 0x01, 0}},
        {"code size 12", {12, 2, 0x0C, 0x01, 0}},
        {"empty stream", {}},
    };
    {
        // A code beyond the next free one: Clear, 1, then 7 while 6 is next.
        TCodeWriter w(2);
        w.Clear();
        w.Literal(1);
        w.Code(7);
        w.Code(5);
        cases.emplace_back("code past the table", w.Finish());
    }
    {
        // Clear, End, then more data.
        TCodeWriter w(2);
        w.Clear();
        w.Code(5);
        w.Literal(1);
        w.Literal(1);
        w.Code(5);
        cases.emplace_back("data after Clear End", w.Finish());
    }
    for (const auto& [name, bytes] : cases) {
        plat::TMemoryStream s;
        s.WriteBuffer("xx", 2);
        s.Write(bytes.data(), int64_t(bytes.size()));
        s.SetPosition(2);
        uint8_t buffer[4] = {9, 9, 9, 9};
        GIFLZWDecode(s, 2, 2, false, buffer);
        EXPECT_EQ(s.Position(), 2) << name;
    }
}

// 4096 entries, then the encoder may go on with the full table (a deferred clear, as some
// encoders write) or send Clear: both decode. With the full table, codes keep 12 bits and add
// nothing, so a code naming a late entry still reads that entry's string.
TEST(GIFLZW, FullTableReadsOnWithOrWithoutClear)
{
    for (bool withClear : {false, true}) {
        TCodeWriter w(8);
        w.Clear();
        int pixels = 0;
        while (w.Next() < 4096) {
            w.Literal(pixels % 200);
            ++pixels;
        }
        if (withClear) w.Clear();
        for (int i = 0; i < 8; ++i, ++pixels) w.Literal(7);
        if (!withClear) {
            w.Code(4095);  // the last entry: pixels 3837 and 3838 again
            pixels += 2;
        }
        w.Code(257);
        plat::TMemoryStream s;
        const std::vector<uint8_t> bytes = w.Finish();
        Load(s, bytes);
        std::vector<uint8_t> out(size_t(pixels), 0xEE);
        GIFLZWDecode(s, 1, pixels, false, out.data());
        EXPECT_EQ(s.Position(), int64_t(bytes.size())) << withClear;
        const int literals = withClear ? pixels - 8 : pixels - 10;
        for (int i = 0; i < literals; ++i) {
            if (out[size_t(i)] != i % 200) {
                ADD_FAILURE() << "first difference at " << i << ": " << int(out[size_t(i)]);
                break;
            }
        }
        for (int i = literals; i < literals + 8; ++i) EXPECT_EQ(out[size_t(i)], 7) << i;
        if (!withClear) {
            EXPECT_EQ(out[size_t(pixels - 2)], 3837 % 200);
            EXPECT_EQ(out[size_t(pixels - 1)], 3838 % 200);
        }
    }
}

TEST(GIFLZW, DataWithoutLeadingClearDecodeAsAfterClear)
{
    TCodeWriter w(2);
    w.Literal(1);
    w.Literal(2);
    w.Code(6);  // the entry (1, 2) added on the second code
    w.Code(5);
    plat::TMemoryStream s;
    const std::vector<uint8_t> bytes = w.Finish();
    Load(s, bytes);
    uint8_t out[4] = {9, 9, 9, 9};
    GIFLZWDecode(s, 1, 4, false, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 1, 2}));
    EXPECT_EQ(s.Position(), int64_t(bytes.size()));
}

TEST(GIFLZW, PixelsPastTheImageAreDroppedAndShortDataLeaveTheRest)
{
    TCodeWriter w(2);
    w.Clear();
    for (int i = 0; i < 9; ++i) w.Literal(3);
    w.Code(5);
    plat::TMemoryStream s;
    Load(s, w.Finish());
    std::vector<uint8_t> out(5, 0xEE);
    GIFLZWDecode(s, 2, 2, false, out.data());  // room for 4; the fifth byte is a guard
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 3, 3, 3, 0xEE}));

    TCodeWriter shortData(2);
    shortData.Clear();
    shortData.Literal(2);
    Load(s, shortData.Finish());
    std::vector<uint8_t> partial(4, 0xEE);
    GIFLZWDecode(s, 2, 2, false, partial.data());
    EXPECT_EQ(partial, (std::vector<uint8_t>{2, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
