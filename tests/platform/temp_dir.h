// A fresh folder under the temporary folder for a test, removed with its files afterwards.
#pragma once

#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace plattest {

class TempDir {
public:
    // prefix names the folder: qs_test_XXXXXX by default.
    explicit TempDir(const char* prefix = "qs_test_")
    {
        plat::ByteString pattern = plat::SysFileName(plat::GetTempFolder()) + prefix + "XXXXXX";
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        FPath = plat::FromSysFileName(pattern) + u"/";
    }
    ~TempDir() { std::system(("rm -rf '" + plat::SysFileName(FPath) + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    plat::WideString operator/(const char16_t* name) const { return FPath + name; }
    const plat::WideString& Path() const { return FPath; }

private:
    plat::WideString FPath;
};

}  // namespace plattest
