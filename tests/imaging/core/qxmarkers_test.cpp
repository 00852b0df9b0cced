#include "imaging/core/qxmarkers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using namespace imaging;
using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + seed);
    return b;
}

Bytes Save(const TQXIPTCInfoList& list, bool wrap)
{
    std::unique_ptr<uint8_t[]> buffer;
    int64_t size = -1;
    list.SaveToBuffer(buffer, size, wrap);
    if (!buffer) return {};
    return Bytes(buffer.get(), buffer.get() + size);
}

Bytes DataOf(const TQXIPTCInfoList& list, int i)
{
    return Bytes(list.GetDatasetData(i), list.GetDatasetData(i) + list.GetDatasetSize(i));
}

// ---- Markers -----------------------------------------------------------------------------------

TEST(TQXMarkerList, KeepsCopiesWithSixteenBitLengths)
{
    TQXMarkerList list;
    const Bytes big = Pattern(70000, 1);
    list.AddMarker(kMarkerCOM, big.data(), 70000);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetMarkerLength(0), 4464);
    EXPECT_EQ(std::memcmp(list.GetMarkerData(0), big.data(), 4464), 0);

    const Bytes exif = Of(std::string("Exif\0\0MM", 8));
    list.AddMarker(kMarkerAPP1, exif.data(), int64_t(exif.size()));
    EXPECT_EQ(list.IndexOfMarker(kMarkerAPP1), 1);
    EXPECT_EQ(list.IndexOfMarker(kMarkerAPP2), -1);
    list.SetMarker(0, kMarkerAPP13, exif.data(), 3);
    EXPECT_EQ(list.GetMarkerType(0), kMarkerAPP13);
    EXPECT_EQ(list.GetMarkerLength(0), 3);

    TQXMarkerList copy;
    copy.AddMarker(kMarkerAPP2, exif.data(), 1);
    copy.Assign(&list);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetMarkerType(1), kMarkerAPP1);
    EXPECT_NE(copy.GetMarkerData(1), list.GetMarkerData(1));
    copy.Assign(nullptr);
    EXPECT_EQ(copy.GetCount(), 2);
    copy.DeleteMarker(0);
    EXPECT_EQ(copy.GetMarkerType(0), kMarkerAPP1);
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
}

TEST(TQXMarkerList, SortOrdersCodesICCChunksAndPutsExifFirstAmongAPP1)
{
    auto icc = [](uint8_t seq) {
        Bytes b = Of(std::string("ICC_PROFILE\0", 12));
        b.push_back(seq);
        b.push_back(2);
        b.push_back(0xAA);
        return b;
    };
    const Bytes xmp = Of(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34));
    const Bytes exif = Of(std::string("Exif\0\0II*\0", 10));
    const Bytes com = Of("comment");
    TQXMarkerList list;
    list.AddMarker(kMarkerCOM, com.data(), int64_t(com.size()));
    list.AddMarker(kMarkerAPP2, icc(2).data(), 15);
    list.AddMarker(kMarkerAPP1, xmp.data(), int64_t(xmp.size()));
    list.AddMarker(kMarkerAPP2, icc(1).data(), 15);
    list.AddMarker(kMarkerAPP1, exif.data(), int64_t(exif.size()));
    list.SortMarkers();

    ASSERT_EQ(list.GetCount(), 5);
    const uint8_t codes[] = {kMarkerAPP1, kMarkerAPP1, kMarkerAPP2, kMarkerAPP2, kMarkerCOM};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.GetMarkerType(i), codes[i]) << i;
    EXPECT_TRUE(IsExifBlock(list.GetMarkerData(0), list.GetMarkerLength(0)));
    EXPECT_EQ(list.GetMarkerLength(1), int32_t(xmp.size()));
    EXPECT_EQ(list.GetMarkerData(2)[12], 1);
    EXPECT_EQ(list.GetMarkerData(3)[12], 2);
}

TEST(IsExifBlock, ZeroTerminatedExifInsideTheLength)
{
    struct Case {
        std::string payload;
        int64_t length;
        bool exif;
    } cases[] = {
        {std::string("Exif\0\0", 6), 6, true},
        {std::string("Exif\0", 5), 5, true},
        {std::string("Exif\0", 5), 4, false},   // terminator beyond the length
        {std::string("JFIF\0", 5), 5, false},
        {std::string("Exiff\0", 6), 6, false},
        {std::string("Exi", 3), 3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsExifBlock(c.payload.data(), c.length), c.exif) << c.payload;
    EXPECT_FALSE(IsExifBlock(nullptr, 10));
}

// ---- IPTC ----------------------------------------------------------------------------------------

TEST(TQXIPTCInfoList, SavedSizesOfBareAndWrappedBlocks)
{
    {
        TQXIPTCInfoList list;
        EXPECT_TRUE(Save(list, false).empty());   // no datasets: no block
        const uint8_t two[2] = {0, 2};
        list.AddDataset(2, 0, two, 2);
        // The record version is not repeated: the bare header alone, padded to even.
        EXPECT_EQ(Save(list, false), (Bytes{0x1C, 2, 0, 0, 2, 0, 2, 0}));
    }
    {
        TQXIPTCInfoList list;
        list.AddDataset(2, 120, "abc", 3);
        const Bytes wrapped = Save(list, true);
        ASSERT_EQ(wrapped.size(), 34u);
        EXPECT_EQ(std::memcmp(wrapped.data(), "Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22), 0);
        EXPECT_EQ(Bytes(wrapped.begin() + 22, wrapped.begin() + 26), (Bytes{0, 0, 0, 8}));
        EXPECT_EQ(Bytes(wrapped.begin() + 26, wrapped.end()), (Bytes{0x1C, 2, 120, 0, 3, 'a', 'b', 'c'}));
    }
    // Empty datasets are left out.
    TQXIPTCInfoList list;
    list.AddDataset(2, 25, nullptr, 0);
    EXPECT_EQ(Save(list, false).size(), 8u);
}

TEST(TQXIPTCInfoList, LengthFormsRoundTripAtTheBoundary)
{
    struct Case {
        size_t size;
        bool extended;
    } cases[] = {{1, false}, {32767, false}, {32768, true}, {100000, true}};
    for (const Case& c : cases) {
        TQXIPTCInfoList list;
        const Bytes data = Pattern(c.size, uint8_t(c.size));
        list.AddDataset(2, 202, data.data(), int64_t(data.size()));
        list.AddDataset(2, 5, "title", 5);
        for (bool wrap : {false, true}) {
            const Bytes saved = Save(list, wrap);
            const size_t at = wrap ? 26 : 7;
            ASSERT_GT(saved.size(), at + 9);
            EXPECT_EQ((saved[at + 3] & 0x80) != 0, c.extended) << c.size;
            if (c.extended) {
                EXPECT_EQ(saved[at + 4], 4);
            }
            const uint64_t total = c.size + (c.extended ? 9 : 5) + 10;
            if (wrap) {
                const uint64_t field = uint64_t(saved[22]) << 24 | saved[23] << 16 | saved[24] << 8 | saved[25];
                EXPECT_EQ(field, total) << c.size;
            }
            EXPECT_EQ(saved.size() % 2, 0u);

            TQXIPTCInfoList back;
            ASSERT_TRUE(back.LoadFromBuffer(saved.data(), int64_t(saved.size()))) << c.size;
            EXPECT_FALSE(back.UserChanged());
            const int first = wrap ? 0 : 1;   // the bare form reads its record version too
            ASSERT_EQ(back.GetCount(), first + 2) << c.size;
            if (!wrap) {
                EXPECT_EQ(back.GetDatasetNumber(0), 0);
            }
            EXPECT_EQ(back.GetRecordNumber(first), 2);
            EXPECT_EQ(back.GetDatasetNumber(first), 202);
            EXPECT_EQ(DataOf(back, first), data);
            EXPECT_EQ(DataOf(back, first + 1), Of("title"));
        }
    }
}

TEST(TQXIPTCInfoList, WrappedSizeFieldHoldingTagBytesStillRoundTrips)
{
    // A dataset total of 0x1C05 puts a tag-like byte in the resource size field.
    TQXIPTCInfoList list;
    const Bytes data = Pattern(0x1C05 - 5, 7);
    list.AddDataset(2, 120, data.data(), int64_t(data.size()));
    const Bytes saved = Save(list, true);
    ASSERT_EQ(saved[24], 0x1C);
    ASSERT_EQ(saved[25], 0x05);
    TQXIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromBuffer(saved.data(), int64_t(saved.size())));
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetDatasetNumber(0), 120);
    EXPECT_EQ(DataOf(back, 0), data);
}

TEST(TQXIPTCInfoList, LoadSkipsToTagsAndStopsOnDamage)
{
    // Foreign bytes before a run of tag bytes; the run counts as one tag.
    const Bytes lead = {0x00, 0x41, 0x1C, 0x1C, 0x02, 0x78, 0x00, 0x02, 'h', 'i', 0x00};
    TQXIPTCInfoList list;
    ASSERT_TRUE(list.LoadFromBuffer(lead.data(), int64_t(lead.size())));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(DataOf(list, 0), Of("hi"));

    const Bytes noTag = Of("Photoshop 3.0 without any dataset");
    EXPECT_FALSE(list.LoadFromBuffer(noTag.data(), int64_t(noTag.size())));
    EXPECT_FALSE(list.UserChanged());
    EXPECT_FALSE(list.LoadFromBuffer(noTag.data(), 0));
    EXPECT_TRUE(list.UserChanged());

    // Damaged headers: each ends the parse after the first good dataset.
    const Bytes good = {0x1C, 2, 5, 0, 1, 'x'};
    const Bytes tails[] = {
        {0x1C, 2, 6, 0x80, 4, 0},                    // extended form needs 9 header bytes
        {0x1C, 2, 6, 0x80, 4, 0x80, 0, 0, 0},        // 2^31 bytes (the magnitude of INT32_MIN)
        {0x1C, 2, 6, 0x80, 4, 0xFF, 0xFF, 0xFF, 0xFE, 'a', 'b'},   // -2 taken as 2: fits
        {0x1C, 2, 6, 0, 9, 'a'},                     // data passes the end
        {0x1C, 2},                                   // header cut short
    };
    const int expected[] = {1, 1, 2, 1, 1};
    for (size_t t = 0; t < std::size(tails); ++t) {
        Bytes b = good;
        b.insert(b.end(), tails[t].begin(), tails[t].end());
        ASSERT_TRUE(list.LoadFromBuffer(b.data(), int64_t(b.size()))) << t;
        EXPECT_EQ(list.GetCount(), expected[t]) << t;
        EXPECT_EQ(DataOf(list, 0), Of("x"));
    }
    EXPECT_EQ(DataOf(list, 0), Of("x"));
}

TEST(TQXIPTCInfoList, EveryTruncationLoadsAPrefixOfTheDatasets)
{
    TQXIPTCInfoList list;
    list.AddDataset(2, 5, "Title", 5);
    const Bytes big = Pattern(40000, 3);
    list.AddDataset(2, 120, big.data(), int64_t(big.size()));
    list.AddDataset(2, 25, "key", 3);
    const Bytes saved = Save(list, true);
    for (size_t n = 0; n <= saved.size(); n += (n < 60 || n + 60 > saved.size()) ? 1 : 997) {
        const Bytes cut(saved.begin(), saved.begin() + n);
        TQXIPTCInfoList back;
        back.LoadFromBuffer(cut.data(), int64_t(n));
        for (int i = 0; i < back.GetCount(); ++i) {
            EXPECT_EQ(back.GetDatasetNumber(i), list.GetDatasetNumber(i)) << n;
            EXPECT_EQ(DataOf(back, i), DataOf(list, i)) << n;
        }
        if (n == saved.size()) {
            EXPECT_EQ(back.GetCount(), 3);
        }
    }
}

TEST(TQXIPTCInfoList, ChangesThroughTheListSetTheUserFlag)
{
    TQXIPTCInfoList a;
    EXPECT_FALSE(a.UserChanged());
    a.AddDataset(2, 80, "me", 2);
    EXPECT_TRUE(a.UserChanged());
    const Bytes saved = Save(a, false);
    TQXIPTCInfoList b;
    ASSERT_TRUE(b.LoadFromBuffer(saved.data(), int64_t(saved.size())));
    EXPECT_FALSE(b.UserChanged());
    b.Assign(nullptr);
    EXPECT_FALSE(b.UserChanged());
    b.Assign(&a);
    EXPECT_TRUE(b.UserChanged());
    ASSERT_EQ(b.GetCount(), 1);
    EXPECT_EQ(DataOf(b, 0), Of("me"));
    b.SetUserChanged(false);
    b.Clear();
    EXPECT_TRUE(b.UserChanged());
}

// A wrapped block in the APP13 segment of a JPEG made by ImageMagick, read back by ImageMagick.
TEST(TQXIPTCInfoList, ImageMagickReadsTheWrappedBlockFromAPP13)
{
    if (::access("/usr/bin/convert", X_OK) != 0 || ::access("/usr/bin/identify", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    char dir[] = "/tmp/qs_iptc_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/";
    ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:red '" + base + "in.jpg'").c_str()), 0);
    std::ifstream in(base + "in.jpg", std::ios::binary);
    Bytes jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(jpeg.size(), 4u);

    TQXIPTCInfoList list;
    const std::string caption = "Harbour at dawn";
    list.AddDataset(2, 120, caption.data(), int64_t(caption.size()));
    list.AddDataset(2, 25, "boats", 5);
    const Bytes block = Save(list, true);
    Bytes segment = {0xFF, 0xED, uint8_t((block.size() + 2) >> 8), uint8_t(block.size() + 2)};
    segment.insert(segment.end(), block.begin(), block.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    {
        std::ofstream out(base + "out.jpg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    std::string answer;
    if (FILE* p = popen(("/usr/bin/identify -format '%[IPTC:2:120]' '" + base + "out.jpg' 2>&1").c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) answer.append(buf, n);
        pclose(p);
    }
    (void)std::system(("rm -rf '" + base + "'").c_str());
    EXPECT_EQ(answer, caption);
}

} // namespace
