#include "imaging/core/qxstreams.h"

#include "imaging/io/zlib_streams.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace imaging;
using plat::ByteString;

ByteString Bytes(size_t n)
{
    ByteString s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 3);
    return s;
}

TEST(TQXMemStream, ReadsTheCallersBlockAndWritesNothing)
{
    const ByteString data = "0123456789";
    TQXMemStream m(data.data(), 10);
    char buf[8];
    EXPECT_EQ(m.Read(buf, 4), 4);
    EXPECT_EQ(ByteString(buf, 4), "0123");
    EXPECT_EQ(m.Write("xx", 2), 0);
    m.SetSize(100);
    EXPECT_EQ(m.Size(), 10);
    EXPECT_EQ(m.Seek(-2, plat::soEnd), 8);
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_EQ(m.Seek(5, plat::soEnd), 15);
    EXPECT_EQ(m.Read(buf, 1), 0);
    EXPECT_EQ(m.Seek(-1, plat::soBeginning), -1);
    EXPECT_EQ(data, "0123456789");
}

// Small writes collect and reach the destination in order; seeking back to patch a header,
// reading, asking the size and writing past the buffer all see every byte written so far.
TEST(TQXBufferedWriteStream, WritesReachTheDestinationAsWritten)
{
    plat::TMemoryStream dest;
    dest.Write("head", 4);
    const ByteString big = Bytes(100);
    {
        TQXBufferedWriteStream b(dest, 16);
        EXPECT_EQ(b.Position(), 4);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(b.Write("ab", 2), 2);
        EXPECT_EQ(b.Position(), 24);
        EXPECT_EQ(b.Size(), 24);  // the buffer went out first
        EXPECT_EQ(b.Write(big.data(), 100), 100);  // past the buffer: straight through
        EXPECT_EQ(b.Write("xyz", 3), 3);
        EXPECT_EQ(b.Seek(0, plat::soBeginning), 0);
        EXPECT_EQ(b.Write("HE", 2), 2);
        char back[3] = {};
        EXPECT_EQ(b.Read(back, 2), 2);
        EXPECT_EQ(ByteString(back, 2), "ad");
        EXPECT_EQ(b.Seek(0, plat::soEnd), 127);
        EXPECT_EQ(b.Write("!", 1), 1);
        EXPECT_TRUE(b.Flush());
        EXPECT_FALSE(b.Failed());
        EXPECT_EQ(b.Write("~", 1), 1);  // the destructor hands this on
    }
    const ByteString got(reinterpret_cast<const char*>(dest.Memory()), size_t(dest.Size()));
    ByteString want = "HEad";
    for (int i = 0; i < 10; ++i) want += "ab";
    want += big + "xyz!~";
    EXPECT_EQ(got, want);
}

// A destination that takes no bytes makes the flush fail instead of passing for success.
TEST(TQXBufferedWriteStream, ShortDestinationWritesAreReported)
{
    const ByteString data = "0123456789";
    TQXMemStream full(data.data(), 10);
    TQXBufferedWriteStream b(full, 8);
    EXPECT_EQ(b.Write("ab", 2), 2);
    EXPECT_FALSE(b.Flush());
    EXPECT_TRUE(b.Failed());
}

TEST(TQXBufferedReadStream, RelativeBaseReadsAndSeeks)
{
    const ByteString data = Bytes(1000);
    plat::TStringStream src(data);
    src.SetPosition(100);
    TQXBufferedReadStream b(src, true, 64);
    EXPECT_EQ(b.Position(), 0);
    EXPECT_EQ(b.Size(), 900);
    char c;
    ASSERT_EQ(b.Read(&c, 1), 1);
    EXPECT_EQ(c, data[100]);
    EXPECT_EQ(b.Seek(10, plat::soBeginning), 10);
    ASSERT_EQ(b.Read(&c, 1), 1);
    EXPECT_EQ(c, data[110]);
    // Reads that cross many buffers.
    ByteString big(500, '\0');
    EXPECT_EQ(b.Read(big.data(), 500), 500);
    EXPECT_EQ(big, data.substr(111, 500));
    EXPECT_FALSE(b.EndOfData());
    // From the end the offset counts back.
    EXPECT_EQ(b.Seek(4, plat::soEnd), 896);
    EXPECT_FALSE(b.EndOfData());
    ByteString tail(5, '\0');
    EXPECT_EQ(b.Read(tail.data(), 5), 4);  // 5 asked, 4 left
    EXPECT_TRUE(b.EndOfData());
    EXPECT_EQ(tail.substr(0, 4), data.substr(996, 4));
    EXPECT_EQ(b.Seek(0, plat::soEnd), 900);
    EXPECT_TRUE(b.EndOfData());
    // Never before the base.
    EXPECT_EQ(b.Seek(-50, plat::soBeginning), 0);
    ASSERT_EQ(b.Read(&c, 1), 1);
    EXPECT_EQ(c, data[100]);
    EXPECT_EQ(b.Seek(-5, plat::soCurrent), 0);
    EXPECT_THROW(b.Write("x", 1), plat::Exception);
}

TEST(TQXBufferedReadStream, AbsoluteSeeksInsideAndOutsideTheBufferAndResize)
{
    const ByteString data = Bytes(300);
    plat::TStringStream src(data);
    src.SetPosition(50);
    TQXBufferedReadStream b(src, false, 16);
    EXPECT_EQ(b.Position(), 50);
    char c;
    b.Read(&c, 1);
    EXPECT_EQ(c, data[50]);
    src.SetPosition(0);  // someone moves the source: the next refill seeks it back
    EXPECT_EQ(b.Seek(60, plat::soBeginning), 60);
    b.Read(&c, 1);
    EXPECT_EQ(c, data[60]);
    EXPECT_EQ(b.Seek(5, plat::soCurrent), 66);
    b.Read(&c, 1);
    EXPECT_EQ(c, data[66]);
    b.SetBufferSize(1);
    ByteString rest(300, '\0');
    EXPECT_EQ(b.Read(rest.data(), 300), 233);
    EXPECT_EQ(rest.substr(0, 233), data.substr(67));
}

// A source that claims more bytes than it delivers.
class LyingStream : public plat::TStringStream {
public:
    using plat::TStringStream::TStringStream;
    int64_t Size() override { return 1000; }
};

TEST(TQXBufferedReadStream, ASourceShorterThanItsSizeEndsTheRead)
{
    LyingStream src(Bytes(10));
    TQXBufferedReadStream b(src, false, 4);
    ByteString out(100, '\0');
    EXPECT_EQ(b.Read(out.data(), 100), 10);
    EXPECT_TRUE(b.EndOfData());
}

class WideFileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qxstreamsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        FDir = tmpl;
    }
    void TearDown() override
    {
        plat::DeleteFile(Name());
        rmdir(FDir.c_str());
    }
    plat::WideString Name() const { return plat::Utf8ToWide(FDir + "/f.bin"); }
    std::string FDir;
};

TEST_F(WideFileStream, CreatesOpensAndRefusesBadModes)
{
    EXPECT_THROW(TQXWideFileStream(Name(), plat::fmOpenRead), plat::EFOpenError);  // must exist
    {
        TQXWideFileStream f(Name(), qxfmCreate);
        f.WriteBytes("hello");
    }
    {
        TQXWideFileStream f(Name(), plat::fmOpenRead | plat::fmShareDenyNone);
        EXPECT_EQ(f.ReadRemaining(), "hello");
    }
    {
        TQXWideFileStream f(Name(), qxfmCreate);  // replaces the file
        EXPECT_EQ(f.Size(), 0);
    }
    try {
        TQXWideFileStream f(Name(), 3);
        FAIL() << "mode 3 opened";
    } catch (const plat::EFOpenError& e) {
        EXPECT_EQ(ByteString(e.what()).rfind("Cannot open file \"", 0), 0u) << e.what();
    }
    EXPECT_THROW(TQXWideFileStream(Name(), 0x50), plat::EFOpenError);
    EXPECT_NO_THROW(TQXWideFileStream(Name(), plat::fmOpenReadWrite | 0x40));
}

TEST(CopyStreamBytes, BoundsTheCountUnlessTheSourceIsCompressed)
{
    const ByteString data = Bytes(500000);
    plat::TStringStream src(data);
    plat::TMemoryStream dest;
    src.SetPosition(200);
    EXPECT_EQ(CopyStreamBytes(dest, src, 0), 500000);  // 0: the whole source from its start
    EXPECT_EQ(dest.DataString(), data);
    src.SetPosition(499990);
    EXPECT_EQ(CopyStreamBytes(dest, src, 100), 10);
    EXPECT_EQ(CopyStreamBytes(dest, src, 10), 0);  // at the end
    EXPECT_EQ(CopyStreamBytes(dest, src, -5), 0);

    plat::TMemoryStream packed;
    {
        TZCompressionStream z(packed);
        z.WriteBytes(data);
    }
    packed.SetPosition(0);
    TZDecompressionStream z(packed);
    plat::TMemoryStream out;
    EXPECT_EQ(CopyStreamBytes(out, z, 300000), 300000);
    EXPECT_EQ(out.DataString(), data.substr(0, 300000));
    EXPECT_THROW(CopyStreamBytes(out, z, 300000), plat::EReadError);

    plat::TMemoryStream lines;
    StreamWriteLine(lines, "%!PS");
    EXPECT_EQ(lines.DataString(), "%!PS\r\n");
}

} // namespace
