// A test fixture for bitmap storage: temporary files go to a fresh folder that must be empty
// afterwards, and the engine's storage settings and fault seams are restored after each test.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxfilebuffer.h"
#include "imaging/core/qxkutils_memory.h"
#include "platform/files.h"
#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <dirent.h>
#include <string>

namespace imagingtest {

// Names in a folder, "." and ".." left out.
inline int EntriesIn(const plat::WideString& folder)
{
    int n = 0;
    if (DIR* d = ::opendir(plat::SysFileName(folder).c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        ::closedir(d);
    }
    return n;
}

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::ByteString pattern = plat::SysFileName(plat::GetTempFolder()) + "qs_store_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = plat::FromSysFileName(pattern) + u"/";
        imaging::DefaultTempFolder = FFolder;
    }
    void TearDown() override
    {
        imaging::DefaultTempFolder.clear();
        imaging::BitmapMemoryThreshold = -1;
        imaging::BitmapFileFallback = true;
        imaging::BitmapSegmentedAllocation = true;
        imaging::AllocationFaults() = {};
        plat::SetMemoryStatusQuery(nullptr);
        EXPECT_EQ(EntriesIn(FFolder), 0) << "temporary files left behind";
        std::error_code ignored;
        std::filesystem::remove_all(plat::SysFileName(FFolder), ignored);
    }
    const plat::WideString& Folder() const { return FFolder; }

private:
    plat::WideString FFolder;
};

}  // namespace imagingtest
