#include "imaging/core/qxbitmap.h"

#include "bitmap_stores.h"
#include "imaging/proc/proc_routines.h"
#include "platform/streams.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace imaging;
using namespace imagingtest;

class RawStream : public StorageTest {};

std::string Saved(TQXBitmap& b)
{
    plat::TMemoryStream s;
    b.SaveRawToStream(nullptr, &s);
    s.SetPosition(0);
    return s.ReadRemaining();
}

bool Load(TQXBitmap& b, const std::string& bytes)
{
    plat::TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    return b.LoadRawFromStream(nullptr, &s);
}

template <typename T>
void Poke(std::string& bytes, size_t at, T v)
{
    std::memcpy(bytes.data() + at, &v, sizeof v);
}

template <typename T>
T Peek(const std::string& bytes, size_t at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

TEST_F(RawStream, ThreeByTwoImageIsOneHundredBytesInTheDocumentedLayout)
{
    TQXBitmap b(3, 2, qx24RGB);
    WriteRamp(b);
    b.SetRange(1.5, 2.5);
    b.SetChannelOffset(0, -3);
    b.SetChannelOffset(3, 9);
    b.SetAdjustEnabled(true);
    b.SetContrast(-40);
    const std::string s = Saved(b);
    ASSERT_EQ(s.size(), 100u);
    EXPECT_EQ(b.RawStreamSize(), 100);
    EXPECT_EQ(s.substr(0, 12), "TQXBITMAPRAW");
    EXPECT_EQ(Peek<int32_t>(s, 12), 0);
    EXPECT_EQ(Peek<int32_t>(s, 16), 0);  // no palette
    EXPECT_EQ(Peek<int32_t>(s, 20), 3);
    EXPECT_EQ(Peek<int32_t>(s, 24), 2);
    EXPECT_EQ(s[28], char(qx24RGB));
    EXPECT_EQ(Peek<int32_t>(s, 30), 256);
    EXPECT_EQ(Peek<double>(s, 34), 1.5);
    EXPECT_EQ(Peek<double>(s, 42), 2.5);
    EXPECT_EQ(Peek<int32_t>(s, 50), -3);
    EXPECT_EQ(Peek<int32_t>(s, 62), 9);
    EXPECT_EQ(s[66], 1);
    EXPECT_EQ(Peek<int32_t>(s, 67), -40);
    EXPECT_EQ(Peek<int32_t>(s, 71), 32);
    EXPECT_EQ(std::memcmp(s.data() + 75, b.GetScanline(0), 12), 0);  // top row first
    EXPECT_EQ(std::memcmp(s.data() + 87, b.GetScanline(1), 12), 0);
    EXPECT_EQ(s[99], 0);

    // The same bytes into a buffer, and no stream is touched.
    std::vector<uint8_t> buffer(100, 0xEE);
    b.SaveRawToStream(buffer.data(), nullptr);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), s);

    TQXBitmap back;
    ASSERT_TRUE(back.LoadRawFromStream(buffer.data(), nullptr));
    EXPECT_TRUE(SameBitmapContent(back, b));
    EXPECT_EQ(back.RangeMin(), 1.5);
    EXPECT_EQ(back.RangeMax(), 2.5);
    EXPECT_EQ(back.ChannelOffset(0), -3);
    EXPECT_EQ(back.ChannelOffset(3), 9);
    EXPECT_TRUE(back.AdjustEnabled());
    EXPECT_EQ(back.Contrast(), -40);
}

TEST_F(RawStream, RoundTripsEveryFormatStoreAlignmentAndAlpha)
{
    const TQXPixelFormat formats[] = {qx1g, qx8p, qx8g, qx16g, qx24RGB, qx32f, qxCMYK, qxRGB48, qxCIELab, qx32RGB};
    for (TQXLocation location : kLocations) {
        for (TQXPixelFormat f : formats) {
            if (location == qxTBitmap && !TBitmapHolds(f)) continue;
            for (int32_t align : {8, 32}) {
                for (bool alpha : {false, true}) {
                    SCOPED_TRACE(LocationName(location) + " format " + std::to_string(f) + " align " +
                                 std::to_string(align) + (alpha ? " alpha" : ""));
                    TQXBitmap b;
                    if (location == qxMemory) b.SetLocation(qxMemory);
                    b.SetRowAlign(align);
                    AllocateAt(b, location, 7, 3, f);
                    WriteRamp(b);
                    if (f == qx8p) b.SetPaletteColor(255, 0x010203);
                    if (alpha) {
                        WriteRamp(*b.GetAlphaChannel(), 50);
                        b.GetAlphaChannel()->RecomputeFull();
                    }
                    b.SetPaletteUsed(17);
                    const std::string s = Saved(b);
                    EXPECT_EQ(int64_t(s.size()), b.RawStreamSize());

                    TQXBitmap back;
                    AllocateAt(back, location, 2, 2, qx8g);
                    back.GetAlphaChannel();  // dropped when the stream has none
                    ASSERT_TRUE(Load(back, s));
                    EXPECT_EQ(back.GetPixelFormat(), f);
                    EXPECT_EQ(back.GetWidth(), 7);
                    EXPECT_EQ(back.GetHeight(), 3);
                    EXPECT_EQ(back.PaletteUsed(), 17);
                    EXPECT_EQ(back.GetPaletteLen(), b.GetPaletteLen());
                    EXPECT_EQ(PixelBytes(back), PixelBytes(b));
                    ASSERT_EQ(back.HasAlphaChannel(), alpha);
                    if (alpha) {
                        EXPECT_EQ(PixelBytes(*back.AlphaChannel()), PixelBytes(*b.AlphaChannel()));
                    }
                    if (f == qx8p) {
                        TQXRGB c{};
                        back.GetPaletteColor(255, c);
                        EXPECT_EQ(c.r, 1);
                        EXPECT_EQ(c.b, 3);
                    }
                    // What was loaded saves to the same bytes when the alignment could be kept.
                    if (back.RowAlign() == align) {
                        EXPECT_EQ(Saved(back), s);
                    }
                }
            }
        }
    }
}

TEST_F(RawStream, SavesIntoAFileStreamAtItsPosition)
{
    // A file stream grown ahead of the rows must still receive them where the header ends,
    // after whatever the stream already held.
    TQXBitmap b;
    ASSERT_TRUE(b.Allocate(300, 200, qx24RGB));
    WriteRamp(b);
    const plat::WideString name = Folder() + u"raw.qxr";
    {
        plat::TFileStream out(name, plat::fmCreate);
        out.WriteBuffer("lead", 4);
        b.SaveRawToStream(nullptr, &out);
        EXPECT_EQ(out.Size(), 4 + b.RawStreamSize());
        EXPECT_EQ(out.Position(), out.Size());
    }
    TQXBitmap back;
    {
        plat::TFileStream in(name, plat::fmOpenRead);
        in.SetPosition(4);
        ASSERT_TRUE(back.LoadRawFromStream(nullptr, &in));
    }
    EXPECT_EQ(PixelBytes(back), PixelBytes(b));
    plat::DeleteFile(name);
}

TEST_F(RawStream, EmptyBitmapsRoundTrip)
{
    TQXBitmap empty;
    const std::string s = Saved(empty);
    EXPECT_EQ(s.size(), 76u);
    TQXBitmap back(3, 3, qx8g);
    ASSERT_TRUE(Load(back, s));
    EXPECT_TRUE(back.IsEmpty());
}

// A stream of 8-bit aligned rows into a bitmap whose rows stay 32-bit aligned: each stored row
// lands in its own row, not sheared across the longer ones.
TEST_F(RawStream, RowsOfAnotherAlignmentLandInPlace)
{
    TQXBitmap src;
    src.SetLocation(qxMemory);
    src.SetRowAlign(8);
    src.Allocate(3, 4, qx24RGB);
    ASSERT_EQ(src.GetRowLen(), 9);
    WriteRamp(src);
    const std::string s = Saved(src);
    for (TQXLocation location : {qxFile, qxTBitmap}) {
        SCOPED_TRACE(LocationName(location));
        TQXBitmap back;
        AllocateAt(back, location, 1, 1, qx24RGB);
        ASSERT_TRUE(Load(back, s));
        EXPECT_EQ(back.GetRowLen(), 12);
        EXPECT_EQ(PixelBytes(back), PixelBytes(src));
    }
}

TEST_F(RawStream, DamagedStreamsAreRefused)
{
    TQXBitmap model(3, 2, qx8p);
    WriteRamp(model);
    model.GetAlphaChannel()->Fill(7);
    const std::string good = Saved(model);
    const size_t n = 16, afterPalette = 20 + 768;
    const size_t rowsEnd = afterPalette + 55 + 2 * 4;
    struct Case {
        const char* name;
        size_t at;
        int64_t value;
        int size;       // bytes poked; 0: cut the stream at `at`
        bool untouched;  // found before anything is read into the bitmap; otherwise it ends empty
    } cases[] = {
        {"magic", 3, 'x', 1, true},
        {"negative version", 12, -1, 4, true},
        {"palette count above 256", n, 257, 4, true},
        {"negative palette count", n, -1, 4, true},
        {"negative width", afterPalette, -1, 4, true},
        {"negative height", afterPalette + 4, -2, 4, true},
        {"format above 10", afterPalette + 8, 11, 1, true},
        {"alignment 0", afterPalette + 51, 0, 4, true},
        {"alignment not a multiple of 8", afterPalette + 51, 12, 4, true},
        {"negative alignment", afterPalette + 51, -32, 4, true},
        {"header cut short", afterPalette + 20, 0, 0, true},
        {"height beyond the stream", afterPalette + 4, 0x7FFFFFFF, 4, true},
        {"width beyond the stream", afterPalette, 0x7FFFFFFF, 4, true},
        {"rows cut short", rowsEnd - 3, 0, 0, true},
        {"alpha flag missing", rowsEnd, 0, 0, true},
        {"alpha rows cut short", rowsEnd + 5, 0, 0, false},
        {"alpha full flag missing", good.size() - 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        if (c.size == 0)
            bad.resize(c.at);
        else if (c.size == 1)
            bad[c.at] = char(c.value);
        else
            Poke(bad, c.at, int32_t(c.value));
        TQXBitmap b(5, 5, qx24RGB);
        b.Fill(0x0000FF);
        EXPECT_FALSE(Load(b, bad));
        if (c.untouched) {
            EXPECT_EQ(b.GetWidth(), 5);
            EXPECT_EQ(b.GetPixelFormat(), qx24RGB);
            std::vector<uint8_t> red;
            for (int i = 0; i < 25; ++i) red.insert(red.end(), {0, 0, 255});
            EXPECT_EQ(PixelBytes(b), red);
        } else {
            EXPECT_TRUE(b.IsEmpty());
            EXPECT_FALSE(b.HasAlphaChannel());
        }
    }
    TQXBitmap b;
    EXPECT_TRUE(Load(b, good));
}

}  // namespace
