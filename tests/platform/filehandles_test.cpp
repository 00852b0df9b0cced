#include "platform/filehandles.h"

#include "platform/files.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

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

}  // namespace
