#include "platform/exceptions.h"
#include "platform/files.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using plat::ByteString;
using plat::WideString;

std::string U8(const WideString& w) { return plat::SysFileName(w); }

using plattest::TempDir;

TEST(FileNames, ExtractParts)
{
    struct Case { const char16_t* path; const char16_t* name; const char16_t* filePath; const char16_t* dir; const char16_t* ext; } cases[] = {
        {u"/home/u/doc.pdf", u"doc.pdf", u"/home/u/", u"/home/u", u".pdf"},
        {u"\\report\\report03.jpg", u"report03.jpg", u"\\report\\", u"\\report", u".jpg"},
        {u"C:\\out\\a.tar.gz", u"a.tar.gz", u"C:\\out\\", u"C:\\out", u".gz"},
        {u"C:x.txt", u"x.txt", u"C:", u"C:", u".txt"},
        {u"mixed/dir\\file", u"file", u"mixed/dir\\", u"mixed/dir", u""},
        {u"/dot.dir/noext", u"noext", u"/dot.dir/", u"/dot.dir", u""},
        {u"/a.pdf", u"a.pdf", u"/", u"/", u".pdf"},
        {u"a//b.png", u"b.png", u"a//", u"a//", u".png"},
        {u"plain", u"plain", u"", u"", u""},
        {u"/folder/", u"", u"/folder/", u"/folder", u""},
        {u".hidden", u".hidden", u"", u"", u".hidden"},
        {u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.path));
        EXPECT_EQ(U8(plat::ExtractFileName(c.path)), U8(c.name));
        EXPECT_EQ(plat::ExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(plat::ExtractFileDir(c.path), c.dir);
        EXPECT_EQ(plat::ExtractFileExt(c.path), c.ext);
    }
}

TEST(FileNames, ChangeExtAndTrailingDelimiters)
{
    struct Ext { const char16_t* path; const char16_t* ext; const char16_t* result; } exts[] = {
        {u"a/b.pdf", u".jpg", u"a/b.jpg"}, {u"a/b", u".jpg", u"a/b.jpg"}, {u"a.d/b", u".jpg", u"a.d/b.jpg"},
        {u"a\\b.c.d", u"", u"a\\b.c"}, {u"x.tif", u".tiff", u"x.tiff"},
    };
    for (const auto& c : exts) EXPECT_EQ(plat::ChangeFileExt(c.path, c.ext), c.result) << U8(c.path);

    struct Delim { const char16_t* path; const char16_t* included; const char16_t* excluded; } delims[] = {
        {u"/tmp/out", u"/tmp/out/", u"/tmp/out"}, {u"/tmp/out/", u"/tmp/out/", u"/tmp/out"},
        {u"C:\\out\\", u"C:\\out\\", u"C:\\out"}, {u"", u"/", u""}, {u"/", u"/", u""},
    };
    for (const auto& c : delims) {
        EXPECT_EQ(plat::IncludeTrailingPathDelimiter(c.path), c.included) << U8(c.path);
        EXPECT_EQ(plat::ExcludeTrailingPathDelimiter(c.path), c.excluded) << U8(c.path);
    }

    struct Norm { const char16_t* in; const char16_t* out; } norms[] = {
        {u"/out/\\report\\report03.jpg", u"/out/report/report03.jpg"},
        {u"/out\\report\\report03.jpg", u"/out/report/report03.jpg"},
        {u"rel//a\\\\b/", u"rel/a/b/"}, {u"", u""},
    };
    for (const auto& c : norms) EXPECT_EQ(plat::NormalizePath(c.in), c.out) << U8(c.in);
    EXPECT_EQ(plat::SysFileName(u"\\d\u00E9j\u00E0\\\U0001F600"), "/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x98\x80");
    EXPECT_EQ(plat::FromSysFileName("/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x98\x80"), u"/d\u00E9j\u00E0/\U0001F600");
    EXPECT_EQ(plat::FromSysFileName("bad\xFF"), u"bad\uFFFD");
}

TEST(Files, CreateQueryRenameDelete)
{
    TempDir dir;
    const WideString f = dir / u"a.bin";
    EXPECT_FALSE(plat::FileExists(f));
    EXPECT_EQ(plat::FileSizeOf(f), -1);
    plat::WriteFileBytes(f, ByteString("12345\0", 6));
    EXPECT_TRUE(plat::FileExists(f));
    EXPECT_FALSE(plat::DirectoryExists(f));
    EXPECT_EQ(plat::FileSizeOf(f), 6);
    EXPECT_EQ(plat::ReadFileBytes(f), ByteString("12345\0", 6));

    EXPECT_TRUE(plat::CreateDir(dir / u"sub"));
    EXPECT_FALSE(plat::CreateDir(dir / u"sub"));
    EXPECT_TRUE(plat::DirectoryExists(dir / u"sub\\"));
    EXPECT_FALSE(plat::FileExists(dir / u"sub"));
    EXPECT_EQ(plat::FileSizeOf(dir / u"sub"), -1);

    // Renaming never replaces an existing file.
    plat::WriteFileBytes(dir / u"b.bin", "keep");
    EXPECT_FALSE(plat::RenameFile(f, dir / u"b.bin"));
    EXPECT_EQ(plat::ReadFileBytes(dir / u"b.bin"), "keep");
    EXPECT_TRUE(plat::RenameFile(f, dir / u"sub\\c.bin"));
    EXPECT_FALSE(plat::FileExists(f));
    EXPECT_TRUE(plat::FileExists(dir / u"sub/c.bin"));
    EXPECT_FALSE(plat::RenameFile(f, dir / u"d.bin"));

    EXPECT_FALSE(plat::RemoveDir(dir / u"sub"));  // not empty
    EXPECT_TRUE(plat::DeleteFile(dir / u"sub/c.bin"));
    EXPECT_FALSE(plat::DeleteFile(dir / u"sub/c.bin"));
    EXPECT_FALSE(plat::DeleteFile(dir / u"sub"));  // a folder is not a file
    EXPECT_TRUE(plat::RemoveDir(dir / u"sub"));
    EXPECT_FALSE(plat::DirectoryExists(dir / u"sub"));
    EXPECT_FALSE(plat::FileExists(u""));
    EXPECT_FALSE(plat::DirectoryExists(u""));

    EXPECT_THROW(plat::ReadFileBytes(dir / u"missing"), plat::EFOpenError);
    EXPECT_THROW(plat::WriteFileBytes(dir / u"no/such/dir/x", "x"), plat::EFCreateError);
}

TEST(Files, ForceDirectories)
{
    TempDir dir;
    EXPECT_FALSE(plat::ForceDirectories(u""));
    EXPECT_TRUE(plat::ForceDirectories(dir / u"a\\b/c\\"));
    EXPECT_TRUE(plat::DirectoryExists(dir / u"a/b/c"));
    EXPECT_TRUE(plat::ForceDirectories(dir / u"a/b"));  // already there
    plat::WriteFileBytes(dir / u"file", "x");
    EXPECT_FALSE(plat::ForceDirectories(dir / u"file/sub"));  // a file in the way
}

std::vector<WideString> Find(const WideString& mask, int attr)
{
    std::vector<WideString> names;
    plat::TSearchRec rec;
    for (int r = plat::FindFirst(mask, attr, rec); r == 0; r = plat::FindNext(rec)) names.push_back(rec.Name);
    plat::FindClose(rec);
    return names;
}

TEST(Files, FindFirstMatchesCaseInsensitively)
{
    TempDir dir;
    for (const char16_t* n : {u"a.pdf", u"B.PDF", u"c.Pdf.txt", u"notes", u".hidden.pdf", u"x1.jpg", u"x22.jpg"})
        plat::WriteFileBytes(dir / n, "1234");
    ASSERT_TRUE(plat::CreateDir(dir / u"folder.pdf"));
    using V = std::vector<WideString>;
    struct Case { const char16_t* mask; int attr; V names; } cases[] = {
        {u"*.PDF", 0, {u"B.PDF", u"a.pdf"}},
        {u"*.pdf", plat::faAnyFile, {u".hidden.pdf", u"B.PDF", u"a.pdf", u"folder.pdf"}},
        {u"*.pdf", plat::faDirectory, {u"B.PDF", u"a.pdf", u"folder.pdf"}},
        {u"x?.JPG", 0, {u"x1.jpg"}},
        {u"*", 0, {u"B.PDF", u"a.pdf", u"c.Pdf.txt", u"notes", u"x1.jpg", u"x22.jpg"}},
        {u"*.*", 0, {u"B.PDF", u"a.pdf", u"c.Pdf.txt", u"notes", u"x1.jpg", u"x22.jpg"}},
        {u"*.tif", 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Find(dir.Path() + c.mask, c.attr), c.names) << U8(c.mask);
    // The folder part may use backslashes.
    EXPECT_EQ(Find(plat::ExcludeTrailingPathDelimiter(dir.Path()) + u"\\a.*", 0), V{u"a.pdf"});
    EXPECT_EQ(Find(dir / u"missing/*", plat::faAnyFile), V{});

    plat::TSearchRec rec;
    ASSERT_EQ(plat::FindFirst(dir / u"a.pdf", 0, rec), 0);
    EXPECT_EQ(rec.Size, 4);
    EXPECT_EQ(rec.Attr & plat::faDirectory, 0);
    EXPECT_GT(rec.Time, 40000.0);  // a date after 2009, as days since 1899-12-30
    EXPECT_NE(plat::FindNext(rec), 0);
    EXPECT_NE(plat::FindNext(rec), 0);
    plat::FindClose(rec);
    ASSERT_EQ(plat::FindFirst(dir / u"folder.pdf", plat::faDirectory, rec), 0);
    EXPECT_NE(rec.Attr & plat::faDirectory, 0);
    EXPECT_NE(plat::FindFirst(dir / u"nothing", plat::faAnyFile, rec), 0);
}

TEST(Files, MatchesMask)
{
    struct Case { const char16_t* name; const char16_t* mask; bool match; } cases[] = {
        {u"a.pdf", u"*.PDF", true}, {u"A.PDF", u"*.pdf", true}, {u"\u00C9T\u00C9.PDF", u"\u00E9t\u00E9.pdf", true},
        {u"a.pdfx", u"*.pdf", false}, {u"a.pdf", u"?.pdf", true}, {u"ab.pdf", u"?.pdf", false},
        {u"", u"*", true}, {u"", u"?", false}, {u"abc", u"a*b*c", true}, {u"abxbxc", u"a*b*c", true},
        {u"abcd", u"a*b*c", false}, {u"report03.jpg", u"report??.*", true}, {u"x", u"", false},
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::MatchesMask(c.name, c.mask), c.match) << U8(c.name) << " ~ " << U8(c.mask);
}

TEST(Files, TempFolderAndTempNames)
{
    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    TempDir dir;
    ::setenv("TMPDIR", plat::SysFileName(plat::ExcludeTrailingPathDelimiter(dir.Path())).c_str(), 1);
    EXPECT_EQ(plat::GetTempFolder(), dir.Path());
    ::setenv("TMPDIR", "/no/such/folder", 1);
    EXPECT_EQ(plat::GetTempFolder(), u"/tmp/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(plat::GetTempFolder(), u"/tmp/");
    if (saved) ::setenv("TMPDIR", savedValue.c_str(), 1);

    const WideString a = plat::CreateTempFileName(dir.Path(), u"pdf");
    const WideString b = plat::CreateTempFileName(dir.Path(), u"pdf");
    EXPECT_NE(a, b);
    EXPECT_EQ(plat::ExtractFilePath(a), dir.Path());
    EXPECT_EQ(plat::ExtractFileName(a).substr(0, 3), u"pdf");
    EXPECT_EQ(plat::FileSizeOf(a), 0);  // created, empty
    EXPECT_TRUE(plat::CreateTempFileName(dir / u"missing", u"x").empty());
}

TEST(Files, ProgramAndCommandLine)
{
    const WideString exe = plat::ProgramFileName();
    EXPECT_TRUE(plat::FileExists(exe));
    EXPECT_EQ(plat::ExtractFileName(exe), u"plat_tests");
    EXPECT_EQ(plat::ProgramFolder(), plat::ExtractFilePath(exe));
    EXPECT_EQ(plat::ProgramFolder().back(), u'/');

    char arg0[] = "prog";
    char arg1[] = "/docs/B\xC3\xBC" "cher.pdf";
    char arg2[] = "";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    plat::SetCommandLine(3, argv);
    EXPECT_EQ(plat::ParamCount(), 2);
    EXPECT_EQ(plat::ParamStr(0), exe);  // the full program name, as in the original
    EXPECT_EQ(plat::ParamStr(1), u"/docs/B\u00FCcher.pdf");
    EXPECT_EQ(plat::ParamStr(2), u"");
    EXPECT_EQ(plat::ParamStr(3), u"");
    EXPECT_EQ(plat::ParamStr(-1), u"");
    plat::SetCommandLine(1, argv);
    EXPECT_EQ(plat::ParamCount(), 0);
}

}  // namespace
