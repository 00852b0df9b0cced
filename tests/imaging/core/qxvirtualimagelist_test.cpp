/*
 * Tests for TQXVirtualImageList, which packs images into regions of a temporary file or an
 * in-memory store, keeps a bounded set of regions mapped, and lends bitmaps out under counted
 * loans. Each test builds filled source images with MakeImage or FillImage, stores them through
 * AddBitmap or AddImage, and reads them back through GetBitmap or GetImageBits. FlushMappings is
 * called before most reads so that the data comes from the backing store rather than a mapping
 * still held in memory. ExpectSameImage then compares pixels, palette and alpha, and every lent
 * bitmap is returned through ReleaseBitmap so its loan ends.
 */
#include "imaging/core/qxvirtualimagelist.h"

#include "bitmap_stores.h"
#include "imaging/core/qxkutils_memory.h"
#include "platform/files.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace imaging;
using namespace imagingtest;

namespace {

// The tests rely on StorageTest for Folder, EntriesIn and AllocationFaults, which set where
// temporary files go and make allocations fail on demand.
class VirtualImageListTest : public StorageTest {};

// Ramp pixels, a filled palette for qx8p and, with alpha, a channel that is not fully opaque.
void FillImage(TQXBitmap& b, bool alpha, uint8_t seed)
{
    WriteRamp(b, seed);
    // All 256 palette entries are set, so a round trip that loses even one entry shows up in
    // ExpectSameImage's palette check.
    if (b.GetPixelFormat() == qx8p)
        for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, uint32_t(i * 0x010203 + seed) & 0xFFFFFF);
    if (alpha)
        for (int32_t y = 0; y < b.GetHeight(); ++y)
            for (int32_t x = 0; x < b.GetWidth(); ++x) b.SetAlpha(x, y, uint8_t(x * 5 + y * 11 + seed));
}

std::unique_ptr<TQXBitmap> MakeImage(int32_t w, int32_t h, TQXPixelFormat f, bool alpha, uint8_t seed = 1)
{
    auto b = std::make_unique<TQXBitmap>();
    // AllocateAt with qxMemory keeps the reference image in plain memory, so comparisons never
    // depend on the store under test.
    AllocateAt(*b, qxMemory, w, h, f);
    FillImage(*b, alpha, seed);
    return b;
}

void ExpectSameImage(TQXBitmap& expected, TQXBitmap& actual, const std::string& what)
{
    // ASSERT rather than EXPECT, so a size or format mismatch stops the check before PixelBytes
    // compares buffers of different lengths.
    ASSERT_EQ(actual.GetWidth(), expected.GetWidth()) << what;
    ASSERT_EQ(actual.GetHeight(), expected.GetHeight()) << what;
    ASSERT_EQ(actual.GetPixelFormat(), expected.GetPixelFormat()) << what;
    EXPECT_EQ(PixelBytes(actual), PixelBytes(expected)) << what;
    if (expected.GetPixelFormat() == qx8p) {
        ASSERT_EQ(actual.GetPaletteLen(), 256) << what;
        // 768 bytes is 256 entries of three bytes each.
        EXPECT_EQ(0, std::memcmp(actual.GetPalette(), expected.GetPalette(), 768)) << what;
    }
    ASSERT_EQ(actual.HasAlphaChannel(), expected.HasAlphaChannel()) << what;
    if (expected.HasAlphaChannel()) {
        EXPECT_EQ(PixelBytes(*actual.AlphaChannel()), PixelBytes(*expected.AlphaChannel())) << what;
        // A copy must keep a partly transparent channel; a channel that came back full would mean
        // the alpha had been replaced by an opaque default.
        EXPECT_FALSE(actual.AlphaChannel()->Full()) << what;
    }
}

// Pushes every earlier image out of memory, so that the next read comes from the backing store.
void FlushMappings(TQXVirtualImageList& list)
{
    const int32_t limit = list.MappingLimit();
    // With limit 0 only one region stays mapped, so mapping the probe pushes every other region
    // out.
    list.SetMappingLimit(0);
    TQXImageRecord* probe = list.AddImage(1, 1, 8, qx8g, false);
    list.GetImageBits(probe);
    list.Delete(probe);
    // The probe is deleted and the old limit restored, so the list's image count and mapping limit
    // are the same as before the call.
    list.SetMappingLimit(limit);
}

}  // namespace

TEST_F(VirtualImageListTest, RegionSizeCountsRowsPaletteAndAlpha)
{
    const struct {
        int32_t w, h, bpp;
        TQXPixelFormat f;
        bool alpha;
        int64_t size;
    } cases[] = {
        {100, 50, 24, qx24RGB, false, 15000},
        {100, 50, 8, qx8p, true, 10769},
        {33, 2, 1, qx1g, false, 16},       // 33 bits pad to two words a row
        {3, 1, 48, qxRGB48, true, 20 + 4 + 1},
        {0, 5, 24, qx24RGB, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQXVirtualImageList::RegionSize(c.w, c.h, c.bpp, c.f, c.alpha), c.size) << c.w << "x" << c.h;

    TQXVirtualImageList list(u"ILIST", true);
    TQXImageRecord* a = list.AddImage(100, 50, 24, qx24RGB, false);
    TQXImageRecord* b = list.AddImage(100, 50, 8, qx8p, true);
    ASSERT_TRUE(a && b);
    // The first image fills bytes 0 to 14999, so the second one starts right after it.
    EXPECT_EQ(b->Offset, 15000);
    EXPECT_EQ(list.EndOfUsedSpace(), 15000 + 10769);
    // A zero-width image has a region size of 0 and is refused.
    EXPECT_EQ(list.AddImage(0, 10, 24, qx24RGB, false), nullptr);
}

TEST_F(VirtualImageListTest, EveryPixelFormatRoundTripsWithAndWithoutAlphaInFileAndMemoryStores)
{
    for (bool useFile : {true, false}) {
        TQXVirtualImageList list(u"ILIST", useFile);
        // The loop runs over every pixel format from qx1g up to kPixelFormatCount, once without
        // alpha and once with it.
        for (int f = qx1g; f < kPixelFormatCount; ++f) {
            for (bool alpha : {false, true}) {
                const std::string what = std::string(useFile ? "file" : "memory") + " format " + std::to_string(f) +
                                         (alpha ? " with alpha" : "");
                auto source = MakeImage(37, 5, TQXPixelFormat(f), alpha, uint8_t(f));
                TQXImageRecord* record = list.AddBitmap(*source);
                ASSERT_NE(record, nullptr) << what;
                // Record sizes match RegionSize computed from the bit count in
                // PixelFormatBitCount, so the store reserves no more and no less than the formula
                // gives.
                EXPECT_EQ(record->Size, TQXVirtualImageList::RegionSize(37, 5, PixelFormatBitCount[f], TQXPixelFormat(f), alpha));
                FlushMappings(list);
                TQXBitmap* copy = list.GetBitmap(record);
                ASSERT_NE(copy, nullptr) << what;
                ExpectSameImage(*source, *copy, what);
                list.ReleaseBitmap(copy, false);
            }
        }
        // Only the file-backed list has a file name; the memory-backed one leaves it empty.
        EXPECT_EQ(list.FileBuffer().FileName().empty(), !useFile);
    }
}

TEST_F(VirtualImageListTest, SourcesInSegmentsFilesAndPlatformBitmapsAreCopiedRowByRow)
{
    TQXVirtualImageList list(u"ILIST", true);
    auto expected = MakeImage(301, 40, qx24RGB, true, 9);
    for (const std::string where : {"segments", "file", "tbitmap"}) {
        TQXBitmap source;
        // Blocking every allocation while the memory source is allocated leaves its rows spread
        // over segments, as the SegmentCount check below confirms.
        if (where == "segments") AllocationFaults().Block = [](uint64_t) { return true; };
        AllocateAt(source, where == "file" ? qxFile : where == "tbitmap" ? qxTBitmap : qxMemory, 301, 40, qx24RGB);
        // The fault is cleared at once so that the list's own allocations are not blocked.
        AllocationFaults().Block = nullptr;
        ASSERT_EQ(source.GetWidth(), 301) << where;
        if (where == "segments") {
            ASSERT_GT(source.SegmentCount(), 0);
        } else {
            ASSERT_EQ(source.Location(), where == "file" ? qxFile : qxTBitmap);
        }
        FillImage(source, true, 9);
        TQXImageRecord* record = list.AddBitmap(source);
        ASSERT_NE(record, nullptr) << where;
        FlushMappings(list);
        TQXBitmap* copy = list.GetBitmap(record);
        ASSERT_NE(copy, nullptr) << where;
        // Each source was filled with the same seed as expected, so all three locations must give
        // identical copies.
        ExpectSameImage(*expected, *copy, where);
        list.ReleaseBitmap(copy, false);
    }
}

TEST_F(VirtualImageListTest, BitmapsInTemporaryFilesAreFilledRowByRowEvenWithRowsWiderThanTheStage)
{
    // New bitmaps, the lent ones included, keep their rows in temporary files.
    BitmapMemoryThreshold = 0;
    TQXVirtualImageList list(u"ILIST", true);
    const struct {
        int32_t w, h;
        TQXPixelFormat f;
        bool alpha;
    } cases[] = {{301, 40, qx8p, true}, {200000, 3, qxRGB48, false}};  // rows of 1.2 MB
    for (const auto& c : cases) {
        TQXBitmap source;
        AllocateAt(source, qxFile, c.w, c.h, c.f);
        ASSERT_EQ(source.Location(), qxFile);
        FillImage(source, c.alpha, 3);
        TQXImageRecord* record = list.AddBitmap(source);
        ASSERT_NE(record, nullptr) << c.w;
        TQXBitmap* copy = list.GetBitmap(record);
        ASSERT_NE(copy, nullptr) << c.w;
        // The copy handed back also lives in a file, because the threshold applies to the bitmaps
        // the list creates as well.
        EXPECT_EQ(copy->Location(), qxFile);
        ExpectSameImage(source, *copy, std::to_string(c.w) + " wide");
        list.ReleaseBitmap(copy, false);
    }
}

TEST_F(VirtualImageListTest, FullyOpaqueAlphaIsStoredButNotHandedBack)
{
    TQXVirtualImageList list(u"ILIST", false);
    auto source = MakeImage(10, 4, qx24RGB, false);
    // GetAlphaChannel adds an alpha channel that is fully opaque.
    source->GetAlphaChannel();  // all 255, full
    TQXImageRecord* record = list.AddBitmap(*source);
    ASSERT_TRUE(record && record->HasAlpha);
    // The record says it has alpha, but GetImageAlphaBits gives nullptr and the lent copy has no
    // alpha channel at all.
    EXPECT_EQ(list.GetImageAlphaBits(record), nullptr);
    TQXBitmap* copy = list.GetBitmap(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->HasAlphaChannel());
    list.ReleaseBitmap(copy, false);
}

TEST_F(VirtualImageListTest, MappingKeepsAtMostLimitPlusOneRegionsLeastRecentlyUsedLeaveFirst)
{
    TQXVirtualImageList list(u"ILIST", true);
    std::vector<TQXImageRecord*> r;
    for (int i = 0; i < 12; ++i) r.push_back(list.AddImage(20, 20, 24, qx24RGB, false));
    // Twelve images were added and eleven stay mapped, which is the limit plus one; the first one
    // added is the first to be pushed out.
    EXPECT_EQ(list.MappedCount(), 11);
    EXPECT_EQ(r[0]->Mapped, nullptr);
    EXPECT_NE(r[1]->Mapped, nullptr);
    // Touching the first maps it again and pushes out the oldest other one.
    ASSERT_NE(list.GetImageBits(r[0]), nullptr);
    EXPECT_NE(r[0]->Mapped, nullptr);
    EXPECT_EQ(r[1]->Mapped, nullptr);
    // The count stays at 11: mapping r[0] again evicts r[1], the oldest of the others.
    EXPECT_EQ(list.MappedCount(), 11);

    // Data written through the mapping a new image gets is what a lent bitmap shows, and it
    // survives being pushed out.
    std::memset(r[10]->Mapped, 0x5A, size_t(r[10]->Size));
    TQXBitmap* lent = list.GetBitmap(r[10]);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(lent->GetScanline(0)[0], 0x5A);
    // A 20-pixel row at 24 bits is 60 bytes, so index 59 of scanline 19 is the last byte of the
    // picture.
    EXPECT_EQ(lent->GetScanline(19)[59], 0x5A);
    list.ReleaseBitmap(lent, false);
    std::memset(r[11]->Mapped, 0xA5, size_t(r[11]->Size));
    // After this only limit plus one, 3 regions, may stay mapped, so touching r[1] to r[4] pushes
    // r[11] out.
    list.SetMappingLimit(2);
    for (int i = 1; i < 5; ++i) list.GetImageBits(r[i]);
    EXPECT_LE(list.MappedCount(), 3);
    EXPECT_EQ(r[11]->Mapped, nullptr);
    const uint8_t* back = list.GetImageBits(r[11]);
    ASSERT_NE(back, nullptr);
    // The first and last bytes show that the whole region was written back to the store before its
    // mapping was dropped.
    EXPECT_EQ(back[0], 0xA5);
    EXPECT_EQ(back[r[11]->Size - 1], 0xA5);
}

TEST_F(VirtualImageListTest, DeletedRegionsAreReusedFirstFitAndNeighboursMerge)
{
    TQXVirtualImageList list(u"ILIST", true);
    std::vector<TQXImageRecord*> r;
    // 100 pixels × 3 bytes × 10 rows is 3000 bytes.
    for (int i = 0; i < 5; ++i) r.push_back(list.AddImage(100, 10, 24, qx24RGB, false));  // 3000 bytes each
    const int64_t end = list.EndOfUsedSpace();
    const int64_t offset1 = r[1]->Offset, offset2 = r[2]->Offset;
    list.Delete(r[1]);
    TQXImageRecord* same = list.AddImage(100, 10, 24, qx24RGB, false);
    // First fit puts an image of the same size back at the freed offset.
    EXPECT_EQ(same->Offset, offset1);
    list.Delete(r[2]);
    // A 20 by 25 image is 60 × 25 = 1500 bytes, half of the freed block.
    TQXImageRecord* smaller = list.AddImage(20, 25, 24, qx24RGB, false);  // 1500 bytes, head of the block
    TQXImageRecord* tail = list.AddImage(20, 25, 24, qx24RGB, false);     // its tail
    EXPECT_EQ(smaller->Offset, offset2);
    EXPECT_EQ(tail->Offset, offset2 + 1500);
    // Both halves fit inside the old block, so the used space does not grow.
    EXPECT_EQ(list.EndOfUsedSpace(), end);

    // Two neighbouring free blocks, freed in address order, join to take a region of both sizes.
    list.Delete(smaller);
    list.Delete(tail);
    // The two 1500-byte blocks merge back into one 3000-byte block, so a full-size image fits at
    // offset2 again.
    TQXImageRecord* joined = list.AddImage(100, 10, 24, qx24RGB, false);
    EXPECT_EQ(joined->Offset, offset2);
    EXPECT_EQ(list.EndOfUsedSpace(), end);
}

TEST_F(VirtualImageListTest, LoansAreSharedCountedAndForeignBitmapsIgnored)
{
    TQXVirtualImageList list(u"ILIST", true);
    auto source = MakeImage(16, 8, qx8g, false);
    TQXImageRecord* record = list.AddBitmap(*source);
    TQXBitmap* first = list.GetBitmap(record);
    TQXBitmap* second = list.GetBitmap(record);
    ASSERT_NE(first, nullptr);
    // A second GetBitmap on the same record gives the same bitmap, not a new copy.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(record->LentOut);

    TQXBitmap foreign;
    // A bitmap the list never lent out, and nullptr, are ignored.
    list.ReleaseBitmap(&foreign, true);
    list.ReleaseBitmap(nullptr, true);
    list.ReleaseBitmap(first, false);
    // Two GetBitmap calls need two releases; after the first one the loan is still open.
    EXPECT_TRUE(record->LentOut);
    list.ReleaseBitmap(first, false);
    EXPECT_FALSE(record->LentOut);
    // The bitmap is gone: giving it back again must not touch it (a sanitizer would see).
    list.ReleaseBitmap(first, false);
    // ReleaseImageBitmap on a record with no loan must also do nothing.
    list.ReleaseImageBitmap(record, false);

    TQXBitmap* again = list.GetBitmap(record);
    ASSERT_NE(again, nullptr);
    // After the loan ends, a new GetBitmap rebuilds the picture from the store.
    ExpectSameImage(*source, *again, "after the loan ended");
    list.ReleaseImageBitmap(record, false);
    EXPECT_FALSE(record->LentOut);
}

TEST_F(VirtualImageListTest, ALentBitmapDropsTheMappedCopyOfItsRecord)
{
    for (const bool useFile : {true, false}) {
        SCOPED_TRACE(useFile ? "file" : "memory");
        TQXVirtualImageList list(u"ILIST", useFile);
        auto source = MakeImage(40, 30, qx24RGB, true);
        TQXImageRecord* record = list.AddBitmap(*source);
        ASSERT_NE(record, nullptr);
        // GetImageBits maps the region, so MappedCount goes to 1.
        ASSERT_NE(list.GetImageBits(record), nullptr);  // mapped, as a thumbnail paint does
        ASSERT_EQ(list.MappedCount(), 1);
        TQXBitmap* lent = list.GetBitmap(record);
        ASSERT_NE(lent, nullptr);
        // The picture is held once, by the loan, which also serves the record's rows meanwhile.
        EXPECT_EQ(record->Mapped, nullptr);
        EXPECT_EQ(list.MappedCount(), 0);
        // While the bitmap is lent out, the record's bits start at the lent bitmap's last
        // scanline, so rows are stored bottom-up.
        EXPECT_EQ(list.GetImageBits(record), lent->GetScanline(lent->GetHeight() - 1));
        ExpectSameImage(*source, *lent, "lent");
        list.ReleaseBitmap(lent, false);
        TQXBitmap* again = list.GetBitmap(record);
        ASSERT_NE(again, nullptr);
        // Data read back after release shows the loan wrote nothing wrong to the store and dropped
        // nothing from it.
        ExpectSameImage(*source, *again, "lent again");
        list.ReleaseBitmap(again, false);
    }
}

TEST_F(VirtualImageListTest, SavingBackAChangedBitmapMovesItsRecord)
{
    TQXVirtualImageList list(u"ILIST", true);
    auto source = MakeImage(40, 10, qx24RGB, false);
    TQXImageRecord* record = list.AddBitmap(*source);
    // This image takes the space right after the record, so a larger picture cannot grow the
    // record where it already is.
    list.AddImage(10, 10, 24, qx24RGB, false);
    const int64_t oldOffset = record->Offset;

    TQXBitmap* lent = list.GetBitmap(record);
    auto changed = MakeImage(200, 12, qx8p, true, 77);
    lent->Assign(changed.get());
    // While the bitmap is lent out, the record's size and format queries are answered from the
    // bitmap.
    EXPECT_EQ(list.GetImageWidth(record), 200);  // served from the lent bitmap
    // Passing true saves the changed bitmap back. The new region is 200 × 12 + 768 + 2400 + 1 =
    // 5569 bytes, against 1200 before, so it is placed at a new offset.
    list.ReleaseBitmap(lent, true);
    EXPECT_FALSE(record->LentOut);
    EXPECT_EQ(list.GetImageWidth(record), 200);
    EXPECT_EQ(list.GetImageHeight(record), 12);
    EXPECT_EQ(list.GetImagePixelFormat(record), qx8p);
    EXPECT_NE(record->Offset, oldOffset);
    EXPECT_EQ(record->Size, TQXVirtualImageList::RegionSize(200, 12, 8, qx8p, true));

    FlushMappings(list);
    ASSERT_NE(list.GetImagePalette(record), nullptr);
    EXPECT_EQ(0, std::memcmp(list.GetImagePalette(record), changed->GetPalette(), 768));
    TQXBitmap* back = list.GetBitmap(record);
    ASSERT_NE(back, nullptr);
    ExpectSameImage(*changed, *back, "saved back");
    list.ReleaseBitmap(back, false);
}

TEST_F(VirtualImageListTest, GrowthStepFollowsLargeImagesAndDeletingAllShrinksTheStore)
{
    TQXVirtualImageList list(u"ILIST", true);
    // A new file store starts with a growth step and file size of 262144 bytes.
    EXPECT_EQ(list.GrowthStep(), 262144);
    EXPECT_EQ(list.FileBuffer().Size(), 262144);
    TQXImageRecord* small = list.AddImage(100, 50, 24, qx24RGB, false);         // 15000 bytes
    TQXImageRecord* large = list.AddImage(1000, 100, 24, qx24RGB, false);       // 300000 bytes
    ASSERT_TRUE(small && large);
    // The growth step becomes the total of the image sizes once they exceed it: 15000 + 300000 =
    // 315000.
    EXPECT_EQ(list.GrowthStep(), 15000 + 300000);
    // The file grew once by the new step, to 262144 + 315000 = 577144 bytes.
    EXPECT_EQ(list.FileSize(), 262144 + 315000);
    EXPECT_EQ(list.FileBuffer().Size(), list.FileSize());

    list.Delete(small);
    list.Delete(large);
    EXPECT_EQ(list.ImageCount(), 0);
    EXPECT_EQ(list.EndOfUsedSpace(), 0);
    // When no images remain, the file shrinks to one growth step, and the list stays usable.
    EXPECT_EQ(list.FileSize(), list.GrowthStep());
    EXPECT_EQ(list.FileBuffer().Size(), list.GrowthStep());
    EXPECT_NE(list.AddImage(10, 10, 24, qx24RGB, false), nullptr);
}

TEST_F(VirtualImageListTest, RegionsThatCannotBeMappedWholeAreRefusedNotTruncated)
{
    TQXVirtualImageList list(u"ILIST", true);
    auto source = MakeImage(30, 6, qx24RGB, true);
    TQXImageRecord* kept = list.AddBitmap(*source);
    const int64_t fileSize = list.FileSize();
    // 700 million pixels a row, 1000 rows: about 2 TB, far beyond memory and beyond 32 bits.
    EXPECT_EQ(list.AddImage(700000000, 1000, 24, qx24RGB, false), nullptr);
    EXPECT_EQ(list.ImageCount(), 1);
    EXPECT_EQ(list.FileSize(), fileSize);
    TQXBitmap* copy = list.GetBitmap(kept);
    ASSERT_NE(copy, nullptr);
    ExpectSameImage(*source, *copy, "after refusals");
    list.ReleaseBitmap(copy, false);
}

TEST_F(VirtualImageListTest, AStoreThatCannotGrowRefusesTheImageAndKeepsTheOthers)
{
    // A file-size limit makes growing the temporary file fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // The limit is 1 MiB, which is fewer than nine 120000-byte images on top of the 262144-byte
    // start.
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    {
        TQXVirtualImageList list(u"ILIST", true);
        std::vector<std::unique_ptr<TQXBitmap>> sources;
        std::vector<TQXImageRecord*> records;
        bool refused = false;
        // Adding stops at the first refusal. Forty images, 4.8 MB in all, would be far beyond the
        // limit.
        for (int i = 0; i < 40 && !refused; ++i) {
            auto source = MakeImage(200, 200, qx24RGB, false, uint8_t(i));  // 120000 bytes
            TQXImageRecord* r = list.AddBitmap(*source);
            refused = r == nullptr;
            if (r) {
                records.push_back(r);
                sources.push_back(std::move(source));
            }
        }
        EXPECT_TRUE(refused) << "the limit never refused an image";
        EXPECT_EQ(list.ImageCount(), int32_t(records.size()));
        // A failed growth leaves the store no larger than the limit allows, and every image added
        // before it can still be read back.
        EXPECT_LE(list.FileBuffer().Size(), 1 << 20);
        for (size_t i = 0; i < records.size(); ++i) {
            TQXBitmap* copy = list.GetBitmap(records[i]);
            ASSERT_NE(copy, nullptr) << i;
            ExpectSameImage(*sources[i], *copy, "image " + std::to_string(i));
            list.ReleaseBitmap(copy, false);
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(VirtualImageListTest, StoreOpensLateWhenTheFileCouldNotBeCreatedAtFirstAndLeavesNoFile)
{
    // Every file creation fails, so the store cannot open its file in the constructor.
    AllocationFaults().File = [](uint64_t) { return true; };
    auto list = std::make_unique<TQXVirtualImageList>(u"ICACHE", true);
    EXPECT_FALSE(list->FileBuffer().IsOpen());
    auto source = MakeImage(12, 3, qx8p, true);
    // With no file, AddBitmap fails and returns nullptr.
    EXPECT_EQ(list->AddBitmap(*source), nullptr);
    AllocationFaults().File = nullptr;

    TQXImageRecord* record = list->AddBitmap(*source);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(list->FileBuffer().IsOpen());
    const plat::WideString name = list->FileBuffer().FileName();
    // The file is created in Folder() and its name starts with the list's name and a dash;
    // "ICACHE-" is 7 characters.
    EXPECT_EQ(name.substr(0, Folder().size() + 7), Folder() + u"ICACHE-");
    FlushMappings(*list);
    TQXBitmap* copy = list->GetBitmap(record);
    ASSERT_NE(copy, nullptr);
    ExpectSameImage(*source, *copy, "late store");
    // Destroyed with a bitmap still lent out: the loan goes with the store.
    list.reset();
    EXPECT_FALSE(plat::FileExists(name));
    EXPECT_EQ(EntriesIn(Folder()), 0);
}
