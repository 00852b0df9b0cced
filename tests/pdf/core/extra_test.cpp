#include "pdf/core/extra.h"

#include "platform/exceptions.h"
#include "platform/filehandles.h"
#include "platform/files.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

namespace {

using namespace pdf;
using plat::W;

TEST(WideFiles, PathParts)
{
    EXPECT_EQ(WideExtractFileName(W("C:abc")), W("abc"));
    EXPECT_EQ(WideExtractFilePath(W("C:abc")), W("C:"));
    EXPECT_EQ(WideExtractFileName(W("C:\\dir\\file.pdf")), W("file.pdf"));
    EXPECT_EQ(WideExtractFilePath(W("C:\\dir\\file.pdf")), W("C:\\dir\\"));
    EXPECT_EQ(WideExtractFileName(W("/tmp/a.pdf")), W("a.pdf"));
    EXPECT_EQ(WideExtractFilePath(W("name.pdf")), W(""));
    EXPECT_EQ(WideExtractFileName(W("name.pdf")), W("name.pdf"));
    EXPECT_EQ(WideExtractFileName(W("")), W(""));
    const plat::WideString temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'/');
}

class WideFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override { FName = plat::CreateTempFileName(GetTempFolder(), W("ows")); }
    void TearDown() override { plat::DeleteFile(FName); }
    plat::WideString FName;
};

TEST_F(WideFileStreamTest, RefusedModesDoNotTouchTheFile)
{
    ASSERT_TRUE(WideFileExists(FName));
    EXPECT_EQ(WideFileOpen(FName, 3), InvalidFileHandle);
    EXPECT_EQ(WideFileOpen(FName, 0x50), InvalidFileHandle);
    EXPECT_THROW(TOstradaWideFileStream(FName, 0x23), plat::EFCreateError);
    const int h = WideFileOpen(FName, 0x40);
    EXPECT_NE(h, InvalidFileHandle);
    { TOstradaWideFileStream closer(FName, 0x20); }  // opens and closes its own handle
    plat::FileCloseHandle(h);
}

TEST_F(WideFileStreamTest, CreateWriteReadAndResize)
{
    {
        auto s = OpenWideFileStream(FName, WideCreateMode);
        s->WriteBytes("0123456789");
        EXPECT_EQ(s->Size(), 10);
        s->SetPosition(2);
        s->SetSize(6);  // ends the file at 6, not at the position
        EXPECT_EQ(s->Size(), 6);
        EXPECT_EQ(s->Position(), 6);
    }
    {
        auto s = OpenWideFileStream(FName, WideOpenReadDenyWrite);
        EXPECT_EQ(s->ReadRemaining(), "012345");
        EXPECT_EQ(s->Seek(-2, plat::soEnd), 4);
        EXPECT_EQ(s->Write("x", 1), 0);  // read access only
    }
    EXPECT_TRUE(WideDeleteFile(FName));
    EXPECT_FALSE(WideFileExists(FName));
    EXPECT_FALSE(WideDeleteFile(FName));
    try {
        TOstradaWideFileStream missing(FName, 0);
        FAIL() << "no exception";
    } catch (const plat::EFCreateError& e) {
        EXPECT_STREQ(e.what(), "Error");
    }
    EXPECT_FALSE(WideFileExists(GetTempFolder()));  // a directory is not a file
}

}  // namespace
