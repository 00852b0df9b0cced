#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/platform/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using plat::ByteString;
using plat::WideString;

using plattest::TempDir;

// Every in-memory and file stream, behind the same interface, so that the seek and transfer
// rules are checked on each.
struct StreamKind {
    const char* name;
    std::function<std::unique_ptr<plat::TStream>(const TempDir&)> make;
};

const StreamKind kKinds[] = {
    {"memory", [](const TempDir&) { return std::make_unique<plat::TMemoryStream>(); }},
    {"string", [](const TempDir&) { return std::make_unique<plat::TStringStream>(); }},
    {"file", [](const TempDir& d) { return std::make_unique<plat::TFileStream>(d / u"s.bin", plat::fmCreate); }},
    {"temporary", [](const TempDir& d) { return std::make_unique<plat::TTemporaryFileStream>(d.Path()); }},
};

TEST(Stream, SeekOriginsAndPositionOnEveryKind)
{
    TempDir dir;
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto s = kind.make(dir);
        s->WriteBytes("0123456789");
        EXPECT_EQ(s->Position(), 10);
        EXPECT_EQ(s->Size(), 10);
        struct Case { int64_t offset; plat::TSeekOrigin origin; int64_t expect; } cases[] = {
            {3, plat::soBeginning, 3}, {2, plat::soCurrent, 5}, {-1, plat::soEnd, 9}, {-4, plat::soCurrent, 5},
            {0, plat::soEnd, 10}, {-11, plat::soEnd, -1},   // before 0: fails, position kept
            {-11, plat::soCurrent, -1}, {-1, plat::soBeginning, -1}, {-6, plat::soCurrent, 4},
        };
        int64_t pos = 0;
        for (const auto& c : cases) {
            const int64_t r = s->Seek(c.offset, c.origin);
            EXPECT_EQ(r, c.expect) << c.offset << " from " << int(c.origin);
            if (r >= 0) pos = r;
            EXPECT_EQ(s->Position(), pos);
        }
        s->SetPosition(4);
        char buf[4] = {};
        EXPECT_EQ(s->Read(buf, 4), 4);
        EXPECT_EQ(ByteString(buf, 4), "4567");
        EXPECT_EQ(s->Read(buf, 4), 2);   // short at the end
        EXPECT_EQ(s->Read(buf, 4), 0);
        EXPECT_EQ(s->Read(buf, -5), 0);  // a negative count transfers nothing
    }
}

TEST(Stream, WritePastTheEndExtendsAndZeroFills)
{
    TempDir dir;
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto s = kind.make(dir);
        s->WriteBytes("ab");
        EXPECT_EQ(s->Seek(5, plat::soBeginning), 5);  // past the end is allowed
        EXPECT_EQ(s->Size(), 2);                      // and does not grow the stream by itself
        s->WriteBytes("Z");
        EXPECT_EQ(s->Size(), 6);
        s->SetPosition(0);
        EXPECT_EQ(s->ReadRemaining(), ByteString("ab\0\0\0Z", 6));
        // Overwriting in the middle keeps the rest.
        s->SetPosition(1);
        s->WriteBytes("XY");
        s->SetPosition(0);
        EXPECT_EQ(s->ReadRemaining(), ByteString("aXY\0\0Z", 6));
        // A write that starts inside and runs past the end overwrites, then extends.
        s->SetPosition(4);
        s->WriteBytes("PQRS");
        s->SetPosition(0);
        EXPECT_EQ(s->ReadRemaining(), ByteString("aXY\0PQRS", 8));
    }
}

TEST(Stream, SetSizeTruncatesAndExtends)
{
    TempDir dir;
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto s = kind.make(dir);
        s->WriteBytes("abcdef");
        s->SetSize(3);
        EXPECT_EQ(s->Size(), 3);
        EXPECT_LE(s->Position(), 3);
        s->SetSize(5);
        EXPECT_EQ(s->Size(), 5);
        s->SetPosition(0);
        EXPECT_EQ(s->ReadRemaining(), ByteString("abc\0\0", 5));
    }
}

TEST(Stream, ReadBufferAndWriteBufferRaiseOnShortTransfer)
{
    plat::TMemoryStream m;
    m.WriteBytes("abc");
    m.SetPosition(1);
    char buf[8];
    try {
        m.ReadBuffer(buf, 3);
        FAIL() << "no exception";
    } catch (const plat::EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    m.SetPosition(0);
    EXPECT_NO_THROW(m.ReadBuffer(buf, 3));
    EXPECT_NO_THROW(m.ReadBuffer(buf, 0));

    // A descriptor opened read-only refuses writes.
    TempDir dir;
    plat::WriteFileBytes(dir / u"r.bin", "xyz");
    plat::TFileStream ro(dir / u"r.bin", plat::fmOpenRead);
    try {
        ro.WriteBuffer("q", 1);
        FAIL() << "no exception";
    } catch (const plat::EWriteError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
}

TEST(Stream, CopyFrom)
{
    plat::TMemoryStream src;
    src.WriteBytes("hello world");
    struct Case { int64_t startPos; int64_t count; int64_t copied; const char* result; } cases[] = {
        {6, 0, 11, "hello world"},  // 0: the whole source from its beginning, wherever it stood
        {6, -1, 11, "hello world"},
        {6, 5, 5, "world"},         // otherwise from the current position
        {0, 5, 5, "hello"},
    };
    for (const auto& c : cases) {
        plat::TMemoryStream dst;
        src.SetPosition(c.startPos);
        EXPECT_EQ(dst.CopyFrom(src, c.count), c.copied);
        EXPECT_EQ(dst.DataString(), c.result);
    }
    plat::TMemoryStream dst;
    src.SetPosition(8);
    EXPECT_THROW(dst.CopyFrom(src, 5), plat::EReadError);

    // Larger than one internal chunk.
    plat::TMemoryStream big;
    ByteString data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    big.WriteBytes(data);
    plat::TStringStream out;
    EXPECT_EQ(out.CopyFrom(big, 0), 300000);
    EXPECT_EQ(out.DataString(), data);
}

TEST(MemoryStream, ClearLoadAndSave)
{
    TempDir dir;
    plat::TMemoryStream m;
    m.WriteBytes("payload");
    m.SaveToFile(dir / u"m.bin");
    EXPECT_EQ(plat::ReadFileBytes(dir / u"m.bin"), "payload");
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);

    plat::TMemoryStream l;
    l.WriteBytes("old content, longer");
    l.LoadFromFile(dir / u"m.bin");
    EXPECT_EQ(l.DataString(), "payload");
    EXPECT_EQ(l.Position(), 0);

    // Saving writes everything whatever the position; loading reads the source from its start.
    l.SetPosition(3);
    plat::TStringStream s;
    l.SaveToStream(s);
    EXPECT_EQ(s.DataString(), "payload");
    plat::TMemoryStream back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.DataString(), "payload");
    EXPECT_THROW(back.LoadFromFile(dir / u"missing.bin"), plat::EFOpenError);
}

TEST(MemoryStream, ManySmallWritesKeepTheirContent)
{
    plat::TMemoryStream m;
    for (int i = 0; i < 10000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        m.WriteBuffer(&c, 1);
    }
    ASSERT_EQ(m.Size(), 10000);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(m.Memory()[i], 'a' + i % 26);
}

#if defined(__SANITIZE_ADDRESS__)
#define QS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QS_ASAN 1
#endif
#endif

TEST(MemoryStream, ImpossibleSizeRaisesOutOfMemory)
{
#ifdef QS_ASAN
    GTEST_SKIP() << "AddressSanitizer aborts on a failed allocation instead of throwing";
#endif
    plat::TMemoryStream m;
    EXPECT_EQ(m.Seek(int64_t(1) << 62, plat::soBeginning), int64_t(1) << 62);
    EXPECT_THROW(m.WriteBytes("x"), plat::EOutOfMemory);
    EXPECT_EQ(m.Size(), 0);
    // A position whose end would overflow transfers nothing.
    m.Seek(INT64_MAX, plat::soBeginning);
    EXPECT_EQ(m.Write("x", 1), 0);
    EXPECT_EQ(m.Seek(1, plat::soCurrent), -1);
}

TEST(StringStream, ReadStringAndWriteString)
{
    plat::TStringStream s("abcdef");
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.ReadString(2), "ab");
    EXPECT_EQ(s.ReadString(100), "cdef");
    EXPECT_EQ(s.ReadString(1), "");
    s.SetPosition(2);
    s.WriteString("XYZW!");
    EXPECT_EQ(s.DataString(), "abXYZW!");
}

TEST(FileStream, OpenModes)
{
    TempDir dir;
    const WideString name = dir / u"f.bin";
    {
        plat::TFileStream f(name, plat::fmCreate);
        f.WriteBytes("0123456789");
    }
    {
        plat::TFileStream f(name, plat::fmCreate | plat::fmShareExclusive);  // truncates
        EXPECT_EQ(f.Size(), 0);
        f.WriteBytes("abc");
    }
    {
        plat::TFileStream f(name, plat::fmOpenRead | plat::fmShareDenyNone);
        EXPECT_EQ(f.ReadRemaining(), "abc");
        EXPECT_EQ(f.Write("x", 1), 0);
    }
    {
        plat::TFileStream f(name, plat::fmOpenWrite | plat::fmShareDenyWrite);  // no truncation
        f.Seek(0, plat::soEnd);
        f.WriteBytes("d");
        char c;
        f.SetPosition(0);
        EXPECT_EQ(f.Read(&c, 1), 0);
    }
    {
        plat::TFileStream f(name, plat::fmOpenReadWrite | plat::fmShareDenyRead);
        EXPECT_EQ(f.ReadRemaining(), "abcd");
        f.SetPosition(0);
        f.WriteBytes("A");
        f.SetSize(2);
        EXPECT_EQ(f.Position(), 2);  // moved to the new size, as in the original
    }
    EXPECT_EQ(plat::ReadFileBytes(name), "Ab");
}

TEST(FileStream, ErrorsNameTheFile)
{
    TempDir dir;
    struct Case { WideString name; uint16_t mode; bool create; const char* reason; } cases[] = {
        {dir / u"missing.bin", plat::fmOpenRead, false, "No such file or directory"},
        {dir / u"no/such/folder.bin", plat::fmCreate, true, "No such file or directory"},
        {dir.Path(), plat::fmOpenRead, false, "Is a directory"},
        {dir.Path(), plat::fmCreate, true, "Is a directory"},
        {u"", plat::fmOpenRead, false, "No such file or directory"},
    };
    for (const auto& c : cases) {
        const ByteString shown = plat::SysFileName(c.name);
        const ByteString expect =
            (c.create ? "Cannot create file \"" : "Cannot open file \"") + shown + "\". " + c.reason;
        try {
            plat::TFileStream f(c.name, c.mode);
            ADD_FAILURE() << "opened " << shown;
        } catch (const plat::EFCreateError& e) {
            EXPECT_TRUE(c.create) << shown;
            EXPECT_EQ(e.Message(), expect);
        } catch (const plat::EFOpenError& e) {
            EXPECT_FALSE(c.create) << shown;
            EXPECT_EQ(e.Message(), expect);
        }
    }
}

TEST(FileStream, UnicodeAndBackslashNames)
{
    TempDir dir;
    ASSERT_TRUE(plat::CreateDir(dir / u"sub"));
    // "\sub\Bücher €.bin" relative to the folder, written with backslashes.
    const WideString name = plat::ExcludeTrailingPathDelimiter(dir.Path()) + u"\\sub\\B\u00FCcher \u20AC \U0001F600.bin";
    {
        plat::TFileStream f(name, plat::fmCreate);
        f.WriteBytes("u");
    }
    const ByteString sys = plat::SysFileName(dir.Path()) + "sub/B\xC3\xBC" "cher \xE2\x82\xAC \xF0\x9F\x98\x80.bin";
    struct stat st {};
    EXPECT_EQ(::stat(sys.c_str(), &st), 0);
    EXPECT_EQ(plat::ReadFileBytes(name), "u");
}

TEST(FileStream, LargeOffsets)
{
    TempDir dir;
    plat::TFileStream f(dir / u"sparse.bin", plat::fmCreate);
    const int64_t far = (int64_t(1) << 32) + 5;  // beyond 32 bits
    EXPECT_EQ(f.Seek(far, plat::soBeginning), far);
    f.WriteBytes("x");
    EXPECT_EQ(f.Size(), far + 1);
    EXPECT_EQ(f.Seek(-1, plat::soEnd), far);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1);
    EXPECT_EQ(c, 'x');
}

TEST(HandleStream, DoesNotOwnItsDescriptor)
{
    TempDir dir;
    const ByteString sys = plat::SysFileName(dir / u"h.bin");
    const int fd = ::open(sys.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    {
        plat::THandleStream h(fd);
        h.WriteBytes("hd");
        EXPECT_EQ(h.Handle(), fd);
    }
    EXPECT_EQ(::write(fd, "!", 1), 1);  // still open
    ::close(fd);
    EXPECT_EQ(plat::ReadFileBytes(dir / u"h.bin"), "hd!");
}

TEST(TemporaryFileStream, VanishesWhenDestroyed)
{
    TempDir dir;
    WideString name;
    {
        plat::TTemporaryFileStream t(dir.Path());
        name = t.FileName();
        EXPECT_EQ(plat::ExtractFilePath(name), dir.Path());
        EXPECT_TRUE(plat::FileExists(name));
        t.WriteBytes("scratch");
        t.SetPosition(0);
        EXPECT_EQ(t.ReadRemaining(), "scratch");
    }
    EXPECT_FALSE(plat::FileExists(name));
    {
        plat::TTemporaryFileStream t;  // in the temporary folder
        name = t.FileName();
        EXPECT_EQ(plat::ExtractFilePath(name), plat::GetTempFolder());
    }
    EXPECT_FALSE(plat::FileExists(name));
    EXPECT_THROW(plat::TTemporaryFileStream(dir / u"missing"), plat::EFCreateError);
}

}  // namespace

TEST(MemoryStream, CapacityReservedAheadKeepsContentAndTakesTheWritesInPlace)
{
    plat::TMemoryStream m;
    m.WriteBytes("head");
    m.SetCapacity(64 << 10);
    EXPECT_GE(m.Capacity(), 64 << 10);
    EXPECT_EQ(m.Size(), 4);
    const uint8_t* block = m.Memory();
    const ByteString body(60 << 10, 'x');
    m.WriteBytes(body);
    EXPECT_EQ(m.Memory(), block);  // no new block for writes within the capacity
    m.SetCapacity(16);             // never below what is there
    EXPECT_EQ(m.Memory(), block);
    EXPECT_EQ(m.DataString(), "head" + body);
}
