#include "imaging/core/qxfilebuffer.h"

#include "platform/exceptions.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

namespace {

using imaging::TQXFileBuffer;
using imaging::qxAccessRead;
using imaging::qxAccessWrite;

class FileBuffer : public imagingtest::StorageTest {};

TEST_F(FileBuffer, NamesAreDrawnPerOpenAndTheFileLeavesNoTrace)
{
    TQXFileBuffer a, b;
    ASSERT_TRUE(a.Open(u"IMG", true, 1000));
    ASSERT_TRUE(b.Open(u"IMG", true, 1000));
    const std::string name = plat::SysFileName(a.FileName());
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/IMG-[0-9A-F]{8}\\.tmp"))) << name;
    EXPECT_NE(a.FileName(), b.FileName());
    EXPECT_EQ(imagingtest::EntriesIn(Folder()), 0);  // no name survives creation
    EXPECT_EQ(a.Size(), 1000);

    const plat::WideString first = a.FileName();
    ASSERT_TRUE(a.Open(u"IMG", true, 10));  // a second open closes the first store
    EXPECT_NE(a.FileName(), first);
    EXPECT_EQ(a.Size(), 10);
    a.Close();
    EXPECT_FALSE(a.IsOpen());

    // A folder that does not exist, or a size no file system holds, is refused.
    imaging::DefaultTempFolder = Folder() + u"missing/";
    EXPECT_FALSE(a.Open(u"IMG", true, 10));
    imaging::DefaultTempFolder = Folder();
    EXPECT_FALSE(a.Open(u"IMG", true, INT64_C(1) << 62));
    EXPECT_FALSE(a.IsOpen());
}

TEST_F(FileBuffer, MappedBlocksReadAndWriteByTheirAccess)
{
    for (const bool useFile : {true, false}) {
        SCOPED_TRACE(useFile ? "file" : "memory stream");
        TQXFileBuffer f;
        ASSERT_TRUE(f.Open(u"T", useFile, 64));
        uint8_t* w = f.Map(qxAccessWrite, 16, 8);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(w[i], 0) << "write-only blocks start zeroed";
        std::memset(w, 0xAB, 16);
        uint8_t* r = f.Map(qxAccessRead, 16, 8);  // not yet written back
        EXPECT_EQ(r[0], 0);
        std::memset(r, 0xCD, 16);
        EXPECT_EQ(f.IndexOfMapped(w), 0);
        EXPECT_EQ(f.IndexOfMapped(r), 1);
        f.Unmap(r);  // read-only: its changes go nowhere
        EXPECT_EQ(f.IndexOfMapped(r), -1);
        f.Unmap(w);
        uint8_t* both = f.Map(qxAccessRead | qxAccessWrite, 24, 0);
        EXPECT_EQ(both[7], 0);
        EXPECT_EQ(both[8], 0xAB);
        EXPECT_EQ(both[23], 0xAB);
        both[0] = 1;
        uint8_t* tail = f.Map(qxAccessRead, 16, 56);  // reaches 8 bytes past the end: zeros
        for (int i = 0; i < 16; ++i) EXPECT_EQ(tail[i], 0);
        f.UnmapAll();
        EXPECT_EQ(f.MappedCount(), 0);
        uint8_t* again = f.Map(qxAccessRead, 1, 0);
        EXPECT_EQ(again[0], 1);
        EXPECT_THROW(f.Unmap(again + 1), plat::EListError);
        f.Close();
    }
}

TEST_F(FileBuffer, SmallBlocksAreKeptForReuseAndAWholePictureIsFreed)
{
    TQXFileBuffer f;
    ASSERT_TRUE(f.Open(u"T", false, 64));
    const int64_t row = 4096, picture = int64_t(6) << 20;
    f.Unmap(f.Map(qxAccessRead, row, 0));
    EXPECT_EQ(f.SpareBytes(), row);
    uint8_t* big = f.Map(qxAccessRead | qxAccessWrite, picture, 0);
    big[0] = 7;
    f.Unmap(big);
    // Written back and gone: nothing of its size stays held, and the row's spare is kept.
    EXPECT_EQ(f.SpareBytes(), row);
    uint8_t* again = f.Map(qxAccessRead, 1, 0);
    EXPECT_EQ(again[0], 7);
    f.Close();
}

TEST_F(FileBuffer, UnmapAllWritesTheOldestCopyLast)
{
    TQXFileBuffer f;
    ASSERT_TRUE(f.Open(u"T", true, 4));
    uint8_t* older = f.Map(qxAccessWrite, 4, 0);
    uint8_t* newer = f.Map(qxAccessWrite, 4, 0);
    std::memset(older, 1, 4);
    std::memset(newer, 2, 4);
    f.UnmapAll();
    EXPECT_EQ(f.Map(qxAccessRead, 4, 0)[3], 1);
}

TEST_F(FileBuffer, CopyToMovesTheRangeInChunksAndWritesBackFirst)
{
    const int64_t size = 2 * 1048576 + 12345;
    TQXFileBuffer source, target, closed;
    ASSERT_TRUE(source.Open(u"S", true, size));
    ASSERT_TRUE(target.Open(u"T", true, size));
    for (int64_t at = 0; at < size; at += 4096) {
        const int64_t n = std::min<int64_t>(4096, size - at);
        uint8_t* block = source.Map(qxAccessWrite, n, at);
        for (int64_t i = 0; i < n; ++i) block[i] = static_cast<uint8_t>((at + i) * 31 / 7);
        if (at + 4096 < size) source.Unmap(block);  // the last stays mapped until CopyTo
    }
    uint8_t* held = target.Map(qxAccessWrite, 4, 0);
    held[0] = 0xEE;
    source.CopyTo(target, 0, 0);  // nothing copied, but both are written back
    EXPECT_EQ(source.MappedCount(), 0);
    EXPECT_EQ(target.MappedCount(), 0);
    EXPECT_EQ(target.Map(qxAccessRead, 1, 0)[0], 0xEE);

    source.CopyTo(target, size - 10, 10);
    const uint8_t* all = target.Map(qxAccessRead, size, 0);
    EXPECT_EQ(all[0], 0xEE);
    bool same = true;
    for (int64_t i = 10; i < size && same; ++i) same = all[i] == static_cast<uint8_t>(i * 31 / 7);
    EXPECT_TRUE(same);
    source.CopyTo(closed, size, 0);  // a closed target: nothing happens
    EXPECT_FALSE(closed.IsOpen());
}

}  // namespace
