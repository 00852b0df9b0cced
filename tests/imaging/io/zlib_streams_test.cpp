#include "imaging/io/zlib_streams.h"

#include "platform/streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

using namespace imaging;
using plat::ByteString;

ByteString Sample(size_t n, unsigned seed = 1)
{
    // Compressible but not trivial: runs of random bytes from a small alphabet.
    std::mt19937 rng(seed);
    ByteString s;
    while (s.size() < n) s.append(1 + rng() % 20, char('a' + rng() % 7));
    s.resize(n);
    return s;
}

ByteString ZlibCompress(const ByteString& data, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf len = compressBound(uLong(data.size()));
    ByteString out(len, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                        uLong(data.size()), level),
              Z_OK);
    out.resize(len);
    return out;
}

ByteString ZlibUncompress(const ByteString& data, size_t expected)
{
    ByteString out(expected + 1, '\0');
    uLongf len = uLongf(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                         uLong(data.size())),
              Z_OK);
    out.resize(len);
    return out;
}

ByteString Compress(const ByteString& data, TZCompressionLevel level = zcDefault, size_t piece = 7777)
{
    plat::TMemoryStream dest;
    {
        TZCompressionStream z(dest, level);
        for (size_t i = 0; i < data.size(); i += piece) z.WriteBuffer(data.data() + i, int64_t(std::min(piece, data.size() - i)));
        EXPECT_EQ(z.Position(), int64_t(data.size()));
        z.Finish();
    }
    return dest.DataString();
}

TEST(ZCompressionStream, ZlibInflatesWhatItWrites)
{
    for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
        for (size_t n : {size_t(0), size_t(1), size_t(65536), size_t(300001)}) {
            const ByteString data = Sample(n, unsigned(n));
            EXPECT_EQ(ZlibUncompress(Compress(data, level), n), data) << int(level) << " / " << n;
        }
    }
}

TEST(ZCompressionStream, AppendsAfterItsLastWriteWhenTheDestinationMoves)
{
    plat::TMemoryStream dest;
    dest.WriteBytes("HEAD");
    const ByteString data = Sample(200000);
    {
        TZCompressionStream z(dest);
        z.WriteBuffer(data.data(), 100000);
        dest.SetPosition(0);  // someone else moves the destination
        z.WriteBuffer(data.data() + 100000, 100000);
        dest.SetPosition(1);
    }  // the destructor finishes the data
    const ByteString all = dest.DataString();
    ASSERT_EQ(all.substr(0, 4), "HEAD");
    EXPECT_EQ(ZlibUncompress(all.substr(4), data.size()), data);
}

TEST(ZCompressionStream, EmptyStreamAndInvalidOperations)
{
    plat::TMemoryStream dest;
    { TZCompressionStream z(dest); }
    EXPECT_EQ(ZlibUncompress(dest.DataString(), 0), "");
    EXPECT_EQ(dest.Size(), 8);  // header, empty final block, Adler-32
    TZCompressionStream z(dest);
    char c;
    EXPECT_THROW(z.Read(&c, 1), EZCompressionError);
    EXPECT_EQ(z.Seek(123, plat::soBeginning), 0);
}

// A destination that takes only its first bytes, as a full disk would.
class FullDisk : public plat::TMemoryStream {
public:
    int64_t Write(const void* buffer, int64_t count) override
    {
        const int64_t room = std::max<int64_t>(0, 100 - Size());
        return plat::TMemoryStream::Write(buffer, std::min(room, count));
    }
};

TEST(ZCompressionStream, FinishReportsAFailedWriteAndTheDestructorDoesNotThrow)
{
    FullDisk disk;
    const ByteString data = Sample(50000, 9);
    {
        TZCompressionStream z(disk, zcNone);
        z.WriteBuffer(data.data(), 1000);
        EXPECT_THROW(z.Finish(), plat::EWriteError);
    }
    {
        auto z = std::make_unique<TZCompressionStream>(disk, zcNone);
        z->WriteBuffer(data.data(), 1000);
        EXPECT_NO_THROW(z.reset());
    }
    // Failure during the 64 KB transfers is reported by Write itself.
    FullDisk disk2;
    TZCompressionStream z(disk2, zcNone);
    const ByteString big = Sample(200000, 3);
    EXPECT_THROW(z.WriteBuffer(big.data(), int64_t(big.size())), plat::EWriteError);
}

TEST(ZDecompressionStream, InflatesZlibDataFromOffset100AndStopsBeforeTrailingBytes)
{
    const ByteString data = Sample(250000, 4);
    const ByteString packed = ZlibCompress(data);
    plat::TMemoryStream src;
    src.WriteBytes(ByteString(100, 'P'));
    src.WriteBytes(packed);
    src.WriteBytes("TRAILER");
    src.SetPosition(100);
    TZDecompressionStream z(src);
    ByteString out(data.size() + 10, '\0');
    EXPECT_EQ(z.Read(out.data(), 1000), 1000);
    EXPECT_EQ(z.Read(out.data() + 1000, int64_t(out.size()) - 1000), int64_t(data.size()) - 1000);
    out.resize(data.size());
    EXPECT_EQ(out, data);
    EXPECT_EQ(src.Position(), int64_t(100 + packed.size()));
    EXPECT_EQ(z.Read(out.data(), 10), 0);
    EXPECT_EQ(src.ReadRemaining(), "TRAILER");
}

TEST(ZDecompressionStream, SeeksForwardAndRestartsAtTheSourceStart)
{
    const ByteString data = Sample(100000, 5);
    plat::TMemoryStream src;
    src.WriteBytes(ByteString(100, 'P'));
    src.WriteBytes(Compress(data));
    src.SetPosition(100);
    TZDecompressionStream z(src);
    char buf[16];
    EXPECT_EQ(z.Seek(5000, plat::soBeginning), 5000);
    z.ReadBuffer(buf, 16);
    EXPECT_EQ(ByteString(buf, 16), data.substr(5000, 16));
    EXPECT_EQ(z.Seek(0, plat::soCurrent), 5016);
    EXPECT_EQ(z.Seek(984, plat::soCurrent), 6000);
    EXPECT_THROW(z.Seek(-1, plat::soCurrent), EZDecompressionError);
    EXPECT_THROW(z.Seek(6000, plat::soBeginning), EZDecompressionError);
    EXPECT_THROW(z.Seek(5, plat::soEnd), EZDecompressionError);
    // Back to the start: the data begins at source byte 100, not at 0.
    src.SetPosition(3);
    EXPECT_EQ(z.Seek(0, plat::soBeginning), 0);
    z.ReadBuffer(buf, 16);
    EXPECT_EQ(ByteString(buf, 16), data.substr(0, 16));
    EXPECT_EQ(z.Seek(0, plat::soEnd), int64_t(data.size()));
    EXPECT_THROW(z.Seek(10, plat::soCurrent), plat::EReadError);
    char c;
    EXPECT_THROW(z.Write(&c, 1), EZDecompressionError);
}

TEST(ZDecompressionStream, TruncatedDataGivesAShortReadAndDamageRaises)
{
    const ByteString data = Sample(100000, 6);
    const ByteString packed = ZlibCompress(data);
    plat::TStringStream cut(packed.substr(0, packed.size() / 2));
    TZDecompressionStream z(cut);
    ByteString out(data.size(), '\0');
    const int64_t got = z.Read(out.data(), int64_t(out.size()));
    EXPECT_GT(got, 0);
    EXPECT_LT(got, int64_t(data.size()));
    EXPECT_EQ(out.substr(0, size_t(got)), data.substr(0, size_t(got)));

    ByteString bad = packed;
    bad[0] = 0x79;  // not a deflate header
    plat::TStringStream damaged(bad);
    TZDecompressionStream zd(damaged);
    try {
        zd.Read(out.data(), 10);
        FAIL() << "damaged data read";
    } catch (const EZDecompressionError& e) {
        EXPECT_STREQ(e.what(), "data error");
    }
}

ByteString WithPresetDictionary(const ByteString& data)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    const ByteString dict = "abcdefg";
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict.data()), uInt(dict.size()));
    ByteString out(data.size() + 100, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(ZDecompression, APresetDictionaryIsADataErrorNotAStall)
{
    const ByteString packed = WithPresetDictionary(Sample(1000));
    plat::TStringStream src(packed);
    TZDecompressionStream z(src);
    char buf[100];
    EXPECT_THROW(z.Read(buf, 100), EZDecompressionError);
    std::vector<uint8_t> out;
    EXPECT_THROW(InflateBuffer(packed.data(), int64_t(packed.size()), out), EZDecompressionError);
}

TEST(InflateBuffer, InflatesGrowsAndRefusesPastItsLimit)
{
    const ByteString data = Sample(1 << 20, 8);
    const ByteString packed = ZlibCompress(data);
    std::vector<uint8_t> out;
    InflateBuffer(packed.data(), int64_t(packed.size()), out);
    EXPECT_EQ(ByteString(out.begin(), out.end()), data);
    InflateBuffer(packed.data(), int64_t(packed.size()), out, int64_t(data.size()));
    EXPECT_EQ(out.size(), data.size());
    // Exactly at the limit is fine; one byte less is refused.
    InflateBuffer(packed.data(), int64_t(packed.size()), out, 0, int64_t(data.size()));
    EXPECT_EQ(out.size(), data.size());
    EXPECT_THROW(InflateBuffer(packed.data(), int64_t(packed.size()), out, 0, int64_t(data.size()) - 1),
                 EZDecompressionError);

    // A small input that expands enormously stops at the limit.
    const ByteString bomb = ZlibCompress(ByteString(64 << 20, '\0'), 9);
    EXPECT_THROW(InflateBuffer(bomb.data(), int64_t(bomb.size()), out, 0, 1 << 20), EZDecompressionError);

    // Truncated input is a buffer error; an empty one too.
    try {
        InflateBuffer(packed.data(), int64_t(packed.size()) / 2, out);
        FAIL() << "truncated input inflated";
    } catch (const EZDecompressionError& e) {
        EXPECT_STREQ(e.what(), "buffer error");
    }
    EXPECT_THROW(InflateBuffer(nullptr, 0, out), EZDecompressionError);
    const ByteString tiny = ZlibCompress("");
    InflateBuffer(tiny.data(), int64_t(tiny.size()), out);
    EXPECT_TRUE(out.empty());
}

} // namespace
