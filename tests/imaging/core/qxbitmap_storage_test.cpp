#include "imaging/core/qxbitmap.h"

#include "platform/files.h"
#include "platform/graphics.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;

class Storage : public imagingtest::StorageTest {};

enum class Store { Block, Segments, File, TBitmap };

const char* Name(Store s)
{
    switch (s) {
    case Store::Block: return "block";
    case Store::Segments: return "segments";
    case Store::File: return "file";
    case Store::TBitmap: return "tbitmap";
    }
    return "";
}

bool TBitmapHolds(TQXPixelFormat f)
{
    return f == qx1g || f == qx8p || f == qx8g || f == qx24RGB || f == qx32RGB;
}

// Puts a new bitmap into the store by the engine's own policy: the threshold for the file, the
// block seam for segments, a location change for the platform bitmap.
bool AllocateIn(TQXBitmap& b, Store store, int32_t w, int32_t h, TQXPixelFormat f)
{
    b.SetMemoryThreshold(store == Store::File ? 0 : INT64_MAX);
    if (store == Store::Segments) AllocationFaults().Block = [](uint64_t) { return true; };
    if (store == Store::TBitmap) b.SetLocation(qxTBitmap);
    const bool ok = b.Allocate(w, h, f);
    AllocationFaults().Block = nullptr;
    return ok;
}

// Bytes of a row that hold pixels (the rest is padding).
size_t UsedBytes(int32_t w, TQXPixelFormat f) { return (size_t(w) * PixelFormatBitCount[f] + 7) / 8; }

uint8_t PatternByte(int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 13 + 1); }

void WritePattern(TQXBitmap& b)
{
    const size_t used = UsedBytes(b.GetWidth(), b.GetPixelFormat());
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (size_t x = 0; x < used; ++x) row[x] = PatternByte(int32_t(x), y);
    }
}

// The first row whose pixels differ from the pattern, read through GetScanline or AcquireRow;
// -1 when all match.
int FirstBadRow(TQXBitmap& b, bool acquire)
{
    const size_t used = UsedBytes(b.GetWidth(), b.GetPixelFormat());
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = acquire ? b.AcquireRow(y) : b.GetScanline(y);
        bool ok = row != nullptr;
        for (size_t x = 0; ok && x < used; ++x) ok = row[x] == PatternByte(int32_t(x), y);
        if (acquire) b.ReleaseRow(y);
        if (!ok) return y;
    }
    return -1;
}

TEST_F(Storage, PatternsSurviveEveryStoreAndEveryMoveBetweenStores)
{
    const TQXPixelFormat formats[] = {qx1g, qx8p, qx8g, qx16g, qx24RGB, qx32f, qxCMYK, qxRGB48, qxCIELab, qx32RGB};
    const Store stores[] = {Store::Block, Store::Segments, Store::File, Store::TBitmap};
    const TQXLocation locations[] = {qxMemory, qxFile, qxTBitmap};
    for (Store store : stores) {
        for (TQXPixelFormat f : formats) {
            if (store == Store::TBitmap && !TBitmapHolds(f)) continue;
            SCOPED_TRACE(std::string(Name(store)) + " format " + std::to_string(f));
            TQXBitmap b;
            ASSERT_TRUE(AllocateIn(b, store, 37, 23, f));
            EXPECT_EQ(b.GetPixelFormat(), f);
            EXPECT_EQ(b.SegmentCount(), store == Store::Segments ? 4 : 0);
            EXPECT_EQ(b.Location(), store == Store::File ? qxFile : store == Store::TBitmap ? qxTBitmap : qxMemory);
            // New storage reads as zeros, padding included.
            bool zero = true;
            for (int32_t y = 0; y < 23; ++y) {
                const uint8_t* row = b.GetScanline(y);
                for (int32_t x = 0; x < b.GetRowLen(); ++x) zero = zero && row[x] == 0;
            }
            EXPECT_TRUE(zero);
            if (f == qx8p) b.SetPaletteColor(200, 0x123456);
            WritePattern(b);
            EXPECT_EQ(FirstBadRow(b, false), -1);
            EXPECT_EQ(FirstBadRow(b, true), -1);

            // Two rows held at once stay valid, and writes through them reach the store.
            uint8_t* r0 = b.AcquireRow(0);
            uint8_t* r1 = b.AcquireRow(1);
            ASSERT_NE(r0, r1);
            EXPECT_EQ(r0[0], PatternByte(0, 0));
            EXPECT_EQ(r1[0], PatternByte(0, 1));
            r1[0] ^= 0xFF;
            b.ReleaseRow(1);
            b.ReleaseRow(0);
            b.ReleaseRow(5);  // not held: ignored
            EXPECT_EQ(b.GetScanline(1)[0], uint8_t(PatternByte(0, 1) ^ 0xFF));
            b.GetScanline(1)[0] ^= 0xFF;

            for (TQXLocation to : locations) {
                if (to == qxTBitmap && !TBitmapHolds(f)) continue;
                SCOPED_TRACE("moved to location " + std::to_string(to));
                b.SetMemoryThreshold(to == qxFile ? 0 : INT64_MAX);
                b.SetLocation(to);
                EXPECT_EQ(b.Location(), to);
                EXPECT_EQ(b.GetWidth(), 37);
                EXPECT_EQ(b.GetPixelFormat(), f);
                EXPECT_EQ(FirstBadRow(b, false), -1);
                if (f == qx8p) {
                    TQXRGB c{};
                    b.GetPaletteColor(200, c);
                    EXPECT_EQ(c.r, 0x12);
                    EXPECT_EQ(c.b, 0x56);
                }
            }
        }
    }
}

TEST_F(Storage, ImagesThePlatformBitmapCannotHoldStayWhereTheyWere)
{
    for (TQXPixelFormat f : {qx32f, qxCMYK, qxRGB48, qxCIELab}) {
        SCOPED_TRACE(int(f));
        TQXBitmap b(9, 4, f);
        ASSERT_EQ(b.Location(), qxMemory);
        WritePattern(b);
        EXPECT_EQ(b.GetTBitmap(), nullptr);
        EXPECT_EQ(b.GetCanvas(), nullptr);
        EXPECT_EQ(b.Location(), qxMemory);
        EXPECT_EQ(b.GetWidth(), 9);
        EXPECT_EQ(FirstBadRow(b, false), -1);
    }
    // A new bitmap meant for the platform store refuses such a format outright.
    TQXBitmap b;
    b.SetLocation(qxTBitmap);
    EXPECT_FALSE(b.Allocate(5, 5, qx32f));
    EXPECT_TRUE(b.IsEmpty());
}

TEST_F(Storage, SixteenBitGreyMovesToThePlatformBitmapByItsHighByte)
{
    TQXBitmap b(3, 2, qx16g);
    const uint16_t samples[2][3] = {{0x1234, 0xFF00, 0x00FF}, {0x8001, 0x0000, 0xFFFF}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) b.SetPixel16(x, y, samples[y][x]);
    ASSERT_NE(b.GetTBitmap(), nullptr);
    EXPECT_EQ(b.GetPixelFormat(), qx8g);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel8(x, y), samples[y][x] >> 8) << x << "," << y;
}

TEST_F(Storage, FileRowsLiveUntilTheNextMappingAndHeldRowsUntilReleased)
{
    TQXBitmap b;
    ASSERT_TRUE(AllocateIn(b, Store::File, 8, 4, qx8g));
    b.GetScanline(0)[0] = 11;
    b.GetScanline(1)[0] = 22;  // the row 0 copy was written back and freed here
    EXPECT_EQ(b.FileBuffer().MappedCount(), 1);
    uint8_t* a = b.AcquireRow(2);
    uint8_t* c = b.AcquireRow(2);  // the same row twice: two copies
    EXPECT_EQ(b.FileBuffer().MappedCount(), 2);
    a[0] = 33;
    c[0] = 44;
    b.ReleaseRow(2);  // the earliest copy
    EXPECT_EQ(b.GetPixel8(0, 2), 33);
    b.ReleaseFileRows();
    EXPECT_EQ(b.FileBuffer().MappedCount(), 0);
    EXPECT_EQ(b.GetPixel8(0, 0), 11);
    EXPECT_EQ(b.GetPixel8(0, 1), 22);
    EXPECT_EQ(b.GetPixel8(0, 2), 44);

    // Write-only access maps zeros, not the file's bytes, and still writes back.
    b.SetAccess(qxAccessWrite);
    EXPECT_EQ(b.GetScanline(0)[0], 0);
    b.GetScanline(0)[1] = 5;
    b.SetAccess(qxAccessRead | qxAccessWrite);
    EXPECT_EQ(b.GetPixel8(1, 0), 5);
}

TEST_F(Storage, PlacementFollowsTheThresholdAndFallsBackThroughEachFailure)
{
    {
        TQXBitmap b(100, 100, qx24RGB);  // 30000 bytes: memory, though new bitmaps start as files
        EXPECT_EQ(b.Location(), qxMemory);
        EXPECT_EQ(b.GetRowLen(), 300);
    }
    const uint64_t size = 300 * 100;
    struct Case {
        const char* what;
        int64_t threshold;
        bool startInMemory, failBlock, failSegment, failFile, fallback;
        bool ok;
        TQXLocation location;
        int32_t segments;
    } cases[] = {
        {"below the threshold", int64_t(size) + 1, false, false, false, false, true, true, qxMemory, 0},
        {"at the threshold a file stays a file", int64_t(size), false, false, false, false, true, true, qxFile, 0},
        {"at the threshold memory stays memory", int64_t(size), true, false, false, false, true, true, qxMemory, 0},
        {"above the threshold", int64_t(size) - 1, true, false, false, false, true, true, qxFile, 0},
        {"no file: memory", 0, false, false, false, true, true, true, qxMemory, 0},
        {"no block: segments", INT64_MAX, false, true, false, false, true, true, qxMemory, 4},
        {"no memory: file", INT64_MAX, false, true, true, false, true, true, qxFile, 0},
        {"no memory, no fallback", INT64_MAX, false, true, true, false, false, false, qxMemory, 0},
        {"nothing at all", 0, false, true, true, true, true, false, qxFile, 0},
        {"segments off", INT64_MAX, false, true, false, false, false, false, qxMemory, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapFileFallback = c.fallback;
        BitmapSegmentedAllocation = std::string(c.what) != "segments off";
        AllocationFaults().Block = [&](uint64_t) { return c.failBlock; };
        AllocationFaults().Segment = [&](uint64_t) { return c.failSegment; };
        AllocationFaults().File = [&](uint64_t) { return c.failFile; };
        TQXBitmap b;
        if (c.startInMemory) {
            b.SetMemoryThreshold(INT64_MAX);
            ASSERT_TRUE(b.Allocate(1, 1, qx8g));
        }
        b.SetMemoryThreshold(c.threshold);
        EXPECT_EQ(b.Allocate(100, 100, qx24RGB), c.ok);
        EXPECT_EQ(b.Location(), c.location);
        EXPECT_EQ(b.SegmentCount(), c.segments);
        EXPECT_EQ(b.GetWidth(), c.ok ? 100 : 0);
        EXPECT_EQ(b.GetHeight(), c.ok ? 100 : 0);
    }
}

TEST_F(Storage, SegmentsDoubleTheirCountOnlyWhileSegmentsStayLarge)
{
    AllocationFaults().Block = [](uint64_t) { return true; };
    // 12000-byte rows, 4000 rows: four segments of 12 MB fail, eight of 6 MB are below 10 MiB.
    uint64_t firstTry = 0;
    AllocationFaults().Segment = [&](uint64_t bytes) {
        if (firstTry == 0) firstTry = bytes;
        return bytes == firstTry;
    };
    BitmapFileFallback = false;
    {
        TQXBitmap b;
        b.SetMemoryThreshold(INT64_MAX);
        EXPECT_FALSE(b.Allocate(4000, 4000, qx24RGB));
        EXPECT_EQ(firstTry, 1000u * 12000u);
    }
    // 8000 rows: eight segments of 12 MB are taken.
    firstTry = 0;
    {
        TQXBitmap b;
        b.SetMemoryThreshold(INT64_MAX);
        ASSERT_TRUE(b.Allocate(4000, 8000, qx24RGB));
        EXPECT_EQ(b.SegmentCount(), 8);
        EXPECT_EQ(b.RowsPerSegment(), 1000);
        b.GetScanline(7999)[11999] = 9;
        EXPECT_EQ(b.AcquireRow(7999)[11999], 9);
    }
    // Three rows: four one-row segments are tried; when one fails, eight would be more than
    // the rows, so there are none.
    AllocationFaults().Segment = [](uint64_t) { return true; };
    TQXBitmap b;
    b.SetMemoryThreshold(INT64_MAX);
    EXPECT_FALSE(b.Allocate(10, 3, qx8g));
}

TEST_F(Storage, ThresholdComesFromTheSettingOrFromPhysicalMemory)
{
    plat::SetMemoryStatusQuery([] { return plat::TMemoryStatus{0, 0}; });
    EXPECT_EQ(TQXBitmap().MemoryThreshold(), 33554432);
    plat::SetMemoryStatusQuery([] { return plat::TMemoryStatus{1300000000, 5}; });
    EXPECT_EQ(TQXBitmap().MemoryThreshold(), 1000000000);
    EXPECT_EQ(GetPhysicalMemory(true), 5u);
    BitmapMemoryThreshold = 77;
    EXPECT_EQ(TQXBitmap().MemoryThreshold(), 77);
}

TEST_F(Storage, AbsurdSizesAreRefused)
{
    struct Case {
        TQXLocation start;
        int32_t w, h;
        TQXPixelFormat f;
    } cases[] = {
        {qxFile, 0x7FFFFFFF, 0x7FFFFFFF, qx24RGB},  // rows too long to address
        {qxFile, 0x20000000, 0x7FFFFFFF, qx24RGB},  // 3 EiB
        {qxMemory, 0x20000000, 0x7FFFFFFF, qxRGB48},
        {qxTBitmap, 0x20000000, 0x7FFFFFFF, qx32RGB},
        {qxFile, 0, 10, qx8g},
        {qxFile, 10, -1, qx8g},
        {qxFile, 10, 10, qxNull},
        {qxFile, 10, 10, TQXPixelFormat(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        TQXBitmap b;
        b.SetLocation(c.start);
        EXPECT_FALSE(b.Allocate(c.w, c.h, c.f));
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(b.GetScanline(0), nullptr);
    }
    // Memory above the machine's memory is not tried even below the threshold.
    plat::SetMemoryStatusQuery([] { return plat::TMemoryStatus{uint64_t{64} << 20, uint64_t{64} << 20}; });
    BitmapFileFallback = false;
    TQXBitmap b;
    b.SetMemoryThreshold(INT64_MAX);
    EXPECT_FALSE(b.Allocate(10000, 10000, qx24RGB));
}

TEST_F(Storage, SettingTheSameLocationOrOneThePolicyRefusesCopiesNothing)
{
    TQXBitmap b;
    ASSERT_TRUE(AllocateIn(b, Store::File, 50, 10, qx8g));
    WritePattern(b);
    const plat::WideString file = b.FileBuffer().FileName();
    b.SetLocation(qxMemory);  // above the threshold: back to the file, untouched
    EXPECT_EQ(b.Location(), qxFile);
    EXPECT_EQ(b.FileBuffer().FileName(), file);
    EXPECT_EQ(FirstBadRow(b, false), -1);
}

TEST_F(Storage, TopDownBuffersAndOwnStorageAddressTheirRows)
{
    uint8_t buffer[3][4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
    TQXBitmap b;
    b.EncapsulateMemory(buffer, 4, 3, qx8g, true, true);
    EXPECT_TRUE(b.MemoryNotOwned());
    EXPECT_EQ(b.GetScanline(0), buffer[0]);
    EXPECT_EQ(b.AcquireRow(0), buffer[2]);
    b.EncapsulateMemory(buffer, 4, 3, qx8g, true, false);
    EXPECT_EQ(b.GetScanline(0), buffer[2]);

    // Own storage after a top-down view is not mirrored.
    b.EncapsulateMemory(buffer, 4, 3, qx8g, true, true);
    b.FreeImage(true);
    EXPECT_FALSE(b.TopDown());
    EXPECT_EQ(b.GetPixelFormat(), qx8g);  // the format outlives FreeImage
    EXPECT_TRUE(b.IsEmpty());
    ASSERT_TRUE(b.Allocate(4, 3, qx8g));
    EXPECT_EQ(b.GetScanline(0), b.AcquireRow(0));
    EXPECT_EQ(buffer[0][0], 1);  // the caller's buffer was never freed or written

    // A top-down view moved into a store keeps the image's row order.
    b.EncapsulateMemory(buffer, 4, 3, qx8g, true, true);
    b.SetMemoryThreshold(0);
    b.SetLocation(qxFile);
    EXPECT_EQ(b.GetPixel8(0, 0), 1);
    EXPECT_EQ(b.GetPixel8(0, 2), 3);
}

// A gradient written through rows must come out the right way up in the platform bitmap's BMP.
TEST_F(Storage, RowsReachThePlatformBitmapTheRightWayUp)
{
    if (access("/usr/bin/compare", X_OK) != 0) GTEST_SKIP() << "ImageMagick's compare is not installed";
    const int w = 16, h = 8;
    for (Store store : {Store::Block, Store::Segments, Store::File}) {
        SCOPED_TRACE(Name(store));
        TQXBitmap b;
        ASSERT_TRUE(AllocateIn(b, store, w, h, qx24RGB));
        std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = 0; y < h; ++y) {
            TQXRGB* row = reinterpret_cast<TQXRGB*>(b.GetScanline(y));
            for (int x = 0; x < w; ++x) {
                row[x] = TQXRGB{uint8_t(x * 16), uint8_t(y * 32), uint8_t(255 - y * 32)};
                ppm += char(row[x].r);
                ppm += char(row[x].g);
                ppm += char(row[x].b);
            }
        }
        const std::string base = plat::SysFileName(Folder()) + Name(store);
        std::ofstream(base + ".ppm", std::ios::binary) << ppm;
        plat::TBitmap* t = b.GetTBitmap();
        ASSERT_NE(t, nullptr);
        t->SaveToFile(plat::FromSysFileName(base + ".bmp"));
        const std::string cmd = "/usr/bin/compare -metric AE '" + base + ".bmp' '" + base + ".ppm' null: 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        EXPECT_EQ(out.substr(0, 1), "0") << out;
        std::remove((base + ".ppm").c_str());
        std::remove((base + ".bmp").c_str());
    }
}

TEST_F(Storage, AKilledProcessLeavesNoTemporaryFile)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TQXBitmap b;
        b.SetMemoryThreshold(0);
        const bool ok = b.Allocate(1000, 1000, qx24RGB) && b.Location() == qxFile;
        if (ok) b.GetScanline(500)[0] = 1;
        const char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(c, 'y');
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(imagingtest::EntriesIn(Folder()), 0);
}

TEST_F(Storage, TransferToMovesEverythingAndLeavesTheSourceEmpty)
{
    TQXBitmap source, target;
    ASSERT_TRUE(AllocateIn(source, Store::File, 20, 5, qx8p));
    source.SetPaletteColor(3, 0xABCDEF);
    WritePattern(source);
    uint8_t* held = source.AcquireRow(4);
    held[0] = 99;
    ASSERT_TRUE(target.Allocate(3, 3, qx24RGB));
    source.TransferTo(target);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(source.GetPixelFormat(), qxNull);
    EXPECT_EQ(source.GetPalette(), nullptr);
    EXPECT_EQ(source.Location(), qxFile);  // kept
    EXPECT_FALSE(source.FileBuffer().IsOpen());
    EXPECT_EQ(target.Location(), qxFile);
    EXPECT_EQ(target.GetPixelFormat(), qx8p);
    TQXRGB c{};
    target.GetPaletteColor(3, c);
    EXPECT_EQ(c.g, 0xCD);
    target.ReleaseRow(4);  // the held row went along
    EXPECT_EQ(target.GetPixel8(0, 4), 99);
    EXPECT_EQ(FirstBadRow(target, false), 4);  // only the row changed through the held copy
}

TEST_F(Storage, RowAlignmentRepacksMemoryOnly)
{
    TQXBitmap b(5, 3, qx24RGB);
    WritePattern(b);
    b.SetRowAlign(8);
    EXPECT_EQ(b.RowAlign(), 8);
    EXPECT_EQ(b.GetRowLen(), 15);
    EXPECT_EQ(FirstBadRow(b, false), -1);
    b.SetRowAlign(12);  // no such rows: the image stays as it is
    EXPECT_EQ(b.RowAlign(), 8);
    EXPECT_EQ(FirstBadRow(b, false), -1);

    TQXBitmap f;
    ASSERT_TRUE(AllocateIn(f, Store::File, 5, 3, qx24RGB));
    f.SetRowAlign(8);
    EXPECT_EQ(f.RowAlign(), 32);
}

}  // namespace
