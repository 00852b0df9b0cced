#include "platform/filehandles.h"

#include "platform/files.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace plat;

TEST(FileHandles, OpenCreateAndAccess)
{
    const WideString dir = GetTempFolder();
    const WideString name = CreateTempFileName(dir, W("fh"));
    ASSERT_FALSE(name.empty());

    const int created = FileCreateHandle(name);
    ASSERT_NE(created, InvalidHandle);
    {
        THandleStream s(created);
        s.WriteBytes("abc");
    }
    FileCloseHandle(created);

    const int reader = FileOpenHandle(name, faccRead);
    ASSERT_NE(reader, InvalidHandle);
    {
        THandleStream s(reader);
        EXPECT_EQ(s.ReadRemaining(), "abc");
        const char x = 'x';
        EXPECT_EQ(s.Write(&x, 1), 0);  // read-only handle
    }
    FileCloseHandle(reader);

    // Creating again truncates.
    const int again = FileCreateHandle(name);
    ASSERT_NE(again, InvalidHandle);
    FileCloseHandle(again);
    EXPECT_EQ(FileSizeOf(name), 0);

    EXPECT_TRUE(DeleteFile(name));
    EXPECT_EQ(FileOpenHandle(name, faccRead), InvalidHandle);
    EXPECT_EQ(FileOpenHandle(dir, faccRead), InvalidHandle);  // a directory is not a file
    EXPECT_EQ(FileOpenHandle(WideString(), faccRead), InvalidHandle);
    FileCloseHandle(InvalidHandle);  // harmless
}

TEST(FileHandles, TemporaryHandleIsExclusivePrivateAndNameless)
{
    plattest::TempDir dir;
    const WideString name = dir / u"t.tmp";
    const int h = FileCreateTemporaryHandle(name);
    ASSERT_NE(h, InvalidHandle);
    EXPECT_FALSE(FileExists(name));  // unlinked at once: a killed process leaves nothing
    struct stat st {};
    ASSERT_EQ(::fstat(h, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Positioned transfers: across a hole, past the end, and the handle's own position untouched.
    const char data[] = "0123456789";
    EXPECT_EQ(FileWriteAt(h, data, 10, 100), 10);
    char back[16] = {};
    EXPECT_EQ(FileReadAt(h, back, 16, 104), 6);
    EXPECT_EQ(std::string(back, 6), "456789");
    EXPECT_EQ(FileReadAt(h, back, 4, 0), 4);
    EXPECT_EQ(std::string(back, 4), std::string(4, '\0'));
    EXPECT_EQ(::lseek(h, 0, SEEK_CUR), 0);
    EXPECT_GT(FileSystemFreeBytes(h), 0);
    FileCloseHandle(h);
    EXPECT_EQ(FileReadAt(h, back, 1, 0), -1);

    // An existing name or a symbolic link is never opened.
    WriteFileBytes(name, "keep");
    EXPECT_EQ(FileCreateTemporaryHandle(name), InvalidHandle);
    EXPECT_EQ(ReadFileBytes(name), "keep");
    const WideString link = dir / u"link.tmp";
    ASSERT_EQ(::symlink(SysFileName(dir / u"target").c_str(), SysFileName(link).c_str()), 0);
    EXPECT_EQ(FileCreateTemporaryHandle(link), InvalidHandle);
    EXPECT_FALSE(FileExists(dir / u"target"));
}

}  // namespace
