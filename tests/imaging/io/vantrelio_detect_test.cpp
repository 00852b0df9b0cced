/*
 * Tests how image formats are recognised: DetectStreamFormat from a stream's contents, IsAVIStream
 * as a standalone probe, and FindFileFormat from a file's contents and its name. Built-in header
 * tests run first, and probes registered through AddFileFormat are asked afterwards in the order
 * they were added. Every detection must leave the stream position where it found it, including
 * when a probe moves it, a probe throws or a read fails. The FormatDetection fixture stops and
 * restarts the I/O unit after each test, so every test starts from a fresh unit. Custom streams
 * cover failing reads and sizes beyond 32 bits, and the last test checks committed sample files
 * against a list of expected ids.
 */
#include "imaging/io/vantrelio_detect.h"

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace imaging;
using plat::ByteString;

class FormatDetection : public ::testing::Test {
protected:
    // Each test starts the unit before it runs; TearDown pairs this with a stop followed by a
    // fresh start.
    void SetUp() override { StartVantrelIOUnit(); }
    // The engine's start-up left the unit running: a fresh one stays for the tests that follow.
    void TearDown() override {
        StopVantrelIOUnit();
        StartVantrelIOUnit();
    }
};

// Builds a byte string from small integers, each narrowed to char. For example, Bytes({10, 5})
// gives the two bytes 0x0A 0x05 used for the PCX file header cases.
ByteString Bytes(std::initializer_list<int> values) {
    ByteString s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Fills head with 0x55 bytes up to total. Because resize also truncates, the result always has
// exactly total bytes, even when head is longer.
ByteString Padded(ByteString head, size_t total) {
    head.resize(total, '\x55');
    return head;
}

// Detection from `prefix` junk bytes in, with the position checked afterwards.
TQXFileType DetectAt(const ByteString& data, size_t prefix) {
    // The 0x33 prefix bytes make the detector work from the current position rather than from
    // offset 0. With a prefix of 0 the stream holds only data.
    plat::TStringStream stream(ByteString(prefix, '\x33') + data);
    stream.Seek(static_cast<int64_t>(prefix), plat::soBeginning);
    const TQXFileType found = DetectStreamFormat(stream);
    // Whatever was found, detection must seek back to the position it started from.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(prefix));
    return found;
}

TEST_F(FormatDetection, HeaderTestsCompareTheWholeSizeStrictly) {
    struct Case {
        const char* name;
        ByteString data;
        TQXFileType atStart;  // detected from position 0
    };
    // The explicit length 5 keeps the trailing zero byte; built from the C string alone, the value
    // would stop at "JFIF".
    const ByteString jfif = ByteString("JFIF\0", 5);
    // Paired cases differ by one byte of whole size, so each built-in test has a strict minimum
    // size. JFIF passes at 13 bytes and fails at 12, GIF at 14 against 13, BM at 15 against 14,
    // and the PCX file header at 129 against 128. GIF wins over a following BM. AVI is still found
    // in a bare 12-byte stream, while RIFF WAVE is not claimed.
    const Case cases[] = {
        {"JFIF header, 13 bytes", Padded(jfif, 13), qxftJPEG},
        {"JFIF header, 12 bytes", Padded(jfif, 12), qxftUnknown},
        {"JFIF with a fifth letter", Padded("JFIFX", 13), qxftUnknown},
        {"GIF, 14 bytes", Padded("GIF", 14), qxftGIF},
        {"GIF, 13 bytes", Padded("GIF", 13), qxftUnknown},
        {"GIF then a bitmap signature", Padded("GIFBM", 40), qxftGIF},
        {"PCX2 header", Padded(ByteString("PCX2\0", 5), 13), qxftPCX},
        {"PCX2 header, 12 bytes", Padded(ByteString("PCX2\0", 5), 12), qxftUnknown},
        {"older PCX header, 5 bytes", Padded(ByteString("PCX\0", 4), 5), qxftPCX},
        {"older PCX header, 4 bytes", ByteString("PCX\0", 4), qxftUnknown},
        {"PCX without its zero", Padded("PCXZ", 20), qxftUnknown},
        {"BM, 15 bytes", Padded("BM", 15), qxftBMP},
        {"BM, 14 bytes", Padded("BM", 14), qxftUnknown},
        {"PCX file header", Padded(Bytes({10, 5}), 129), qxftPCX},
        {"PCX file header, version 6", Padded(Bytes({10, 6}), 129), qxftUnknown},
        {"PCX file header, 128 bytes", Padded(Bytes({10, 0}), 128), qxftUnknown},
        {"TIFF header", Padded(ByteString("TIFF\0", 5), 13), qxftTIFF},
        {"TIFF header, 12 bytes", Padded(ByteString("TIFF\0", 5), 12), qxftUnknown},
        {"AVI", Padded(ByteString("RIFF\x10\0\0\0AVI ", 12), 16), qxftAVI},
        {"AVI, 12 bytes", ByteString("RIFF\x10\0\0\0AVI ", 12), qxftAVI},
        {"RIFF WAVE", Padded(ByteString("RIFF\x10\0\0\0WAVE", 12), 16), qxftUnknown},
        {"empty", ByteString(), qxftUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectAt(c.data, 0), c.atStart) << c.name;
        // Further in, the same bytes meet a larger whole size: the short cases pass too.
        const TQXFileType deeper = DetectAt(c.data, 200);
        // Unknown cases are not checked at 200, because the larger size can let a too-short header
        // pass; for example, a 12-byte JFIF header sits in a 212-byte stream.
        if (c.atStart != qxftUnknown) {
            EXPECT_EQ(deeper, c.atStart) << c.name << " at 200";
        }
    }
    // The size counted is the whole stream's, so a header that is cut short after the position
    // still passes: 8 bytes of JFIF header at 5 in a 13-byte stream.
    EXPECT_EQ(DetectAt(ByteString("JFIF\0\0\0\0", 8), 5), qxftJPEG);
    // Here the 14 bytes after position 1 alone would fail, but the whole stream of 15 bytes passes
    // the BM test.
    EXPECT_EQ(DetectAt(Padded("BM", 14), 1), qxftBMP);
}

// This is a plain TEST without the fixture. Three junk bytes before the data check that the probe
// reads from the current position and seeks back to 3.
TEST(AVIProbe, AnswersAndPutsThePositionBack) {
    struct Case {
        ByteString data;
        bool avi;
    };
    // Only upper-case RIFF with "AVI " (AVI followed by a space) at offset 8 is claimed. A 10-byte
    // tail is too short to hold the tag.
    const Case cases[] = {
        {ByteString("RIFF\x10\0\0\0AVI ", 12), true},
        {ByteString("RIFF\x10\0\0\0AVIX", 12), false},
        {ByteString("RIFF\x10\0\0\0AV", 10), false},  // cut short
        {ByteString("riff\x10\0\0\0AVI ", 12), false},
    };
    for (const Case& c : cases) {
        plat::TStringStream stream("abc" + c.data);
        stream.Seek(3, plat::soBeginning);
        EXPECT_EQ(IsAVIStream(stream), c.avi) << c.data;
        EXPECT_EQ(stream.Position(), 3);
    }
}

// ---- Outside formats ---------------------------------------------------------------------------

bool ProbeMagic(plat::TStream& stream, int32_t) {
    // Matches the TQXProbeProc shape and ignores the int32_t argument. It reads four bytes, seeks
    // back to the start in every case, and claims the stream only when all four bytes were read
    // and equal QSMG.
    char magic[4] = {};
    const int64_t start = stream.Position();
    const int64_t n = stream.Read(magic, 4);
    stream.Seek(start, plat::soBeginning);
    return n == 4 && std::memcmp(magic, "QSMG", 4) == 0;
}

// Moves the position by three bytes and then throws, so the detector has to both catch the error
// and put the position back.
bool ProbeThrows(plat::TStream& stream, int32_t) {
    stream.Seek(3, plat::soCurrent);
    throw plat::EReadError("Stream read error");
}

// Leaves the position at the end and reports no match; the detector must reset the position before
// the next probe reads.
bool ProbeWanders(plat::TStream& stream, int32_t) {
    stream.Seek(0, plat::soEnd);
    return false;
}

// Registers an outside format with an id, an extension list and a probe, and hands ownership of
// the info to AddFileFormat. A later test passes a null probe to register by extension alone.
void AddOutside(TQXFileType id, const char16_t* extensions, TQXProbeProc probe) {
    auto info = std::make_unique<TQXFileFormatInfo>();
    info->FileTypeId = id;
    info->Extensions = extensions;
    info->ProbeProc = probe;
    AddFileFormat(std::move(info));
}

TEST_F(FormatDetection, OutsideProbesRunAfterTheBuiltInTests) {
    AddOutside(100, u"", &ProbeWanders);  // moves the position: the next probe must not see it
    AddOutside(101, u"QSM", &ProbeMagic);
    // Probe 101 still finds QSMG at offset 7, because the seek to the end made by probe 100 was
    // undone before probe 101 ran.
    EXPECT_EQ(DetectAt(Padded("QSMG", 64), 7), 101);
    EXPECT_EQ(DetectAt(Padded("QSMX", 64), 7), qxftUnknown);
    // A built-in signature is claimed before any outside probe is asked.
    AddOutside(102, u"", [](plat::TStream&, int32_t) { return true; });
    // Probe 102 always answers true but was added last. BM is claimed by the built-in test and
    // QSMG by the earlier probe 101, so 102 wins only on bytes nothing else claims.
    EXPECT_EQ(DetectAt(Padded("BM", 64), 7), qxftBMP);
    EXPECT_EQ(DetectAt(Padded("QSMG", 64), 7), 101);
    EXPECT_EQ(DetectAt(Padded("zzzz", 64), 7), 102);
}

TEST_F(FormatDetection, AThrowingProbeGivesUnknownAndKeepsThePosition) {
    AddOutside(100, u"", &ProbeThrows);
    AddOutside(101, u"", &ProbeMagic);  // never reached
    // The exception from the first probe ends detection as a whole. Probe 101 would match QSMG,
    // yet the result is unknown, and DetectAt checks that the position is back at 9.
    EXPECT_EQ(DetectAt(Padded("QSMG", 64), 9), qxftUnknown);
}

// A stream whose reads fail part-way, as a broken file or network stream does.
class TFailingStream : public plat::TStream {
public:
    explicit TFailingStream(int64_t size) : FSize(size) {}
    // Every read throws, while seeks and Size succeed, so a header test fails only once it
    // actually reads.
    int64_t Read(void*, int64_t) override { throw plat::EReadError("Stream read error"); }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override {
        // The target is computed from the origin; a negative target returns -1 and leaves FPos
        // unchanged.
        const int64_t base = origin == plat::soBeginning ? 0 : origin == plat::soCurrent ? FPos : FSize;
        if (base + offset < 0)
            return -1;
        return FPos = base + offset;
    }
    int64_t Size() override { return FSize; }

private:
    int64_t FSize;
    int64_t FPos = 0;
};

TEST_F(FormatDetection, AFailingReadGivesUnknownAndKeepsThePosition) {
    // A size of 1000 is large enough that no header test is skipped for size, so the failing read
    // is attempted and must give unknown with the position back at 17.
    TFailingStream stream(1000);
    stream.Seek(17, plat::soBeginning);
    EXPECT_EQ(DetectStreamFormat(stream), qxftUnknown);
    EXPECT_EQ(stream.Position(), 17);
}

// A stream of more than 4 GiB that holds a bitmap signature at 0 and zeros after it; nothing is
// allocated for its length.
class THugeStream : public plat::TStream {
public:
    // This is 2^32 + 5; its low 32 bits are just 5.
    static constexpr int64_t kSize = (int64_t{1} << 32) + 5;
    int64_t Read(void* buffer, int64_t count) override {
        // Reads stop at kSize, and at or past the end n is clamped to zero.
        const int64_t n = std::max<int64_t>(0, std::min(count, kSize - FPos));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < n; ++i)
            out[i] = FPos + i == 0 ? 'B' : FPos + i == 1 ? 'M' : 0;
        FPos += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override {
        const int64_t base = origin == plat::soBeginning ? 0 : origin == plat::soCurrent ? FPos : kSize;
        return base + offset < 0 ? -1 : FPos = base + offset;
    }
    int64_t Size() override { return kSize; }

private:
    int64_t FPos = 0;
};

TEST_F(FormatDetection, StreamsBeyondFourGiBTakeTheHeaderTests) {
    // Cut to 32 bits the size would be 5 and every header test would be skipped.
    THugeStream stream;
    EXPECT_EQ(DetectStreamFormat(stream), qxftBMP);
    EXPECT_EQ(stream.Position(), 0);
}

// ---- Files -------------------------------------------------------------------------------------

class FindFileFormatTest : public FormatDetection {
protected:
    void SetUp() override {
        FormatDetection::SetUp();
        // The folder name joins the run's random seed and the test's name, so each test gets its
        // own folder under the temp directory.
        FDir = std::filesystem::temp_directory_path() /
               ("qs_detect_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override {
        // The folder is removed before the unit is stopped and restarted.
        std::filesystem::remove_all(FDir);
        FormatDetection::TearDown();
    }
    plat::WideString Write(const std::string& name, const ByteString& data) {
        const std::filesystem::path path = FDir / name;
        // The temporary ofstream is flushed and closed at the end of this statement, before
        // FindFileFormat opens the file.
        std::ofstream(path, std::ios::binary) << data;
        return plat::Utf8ToWide(path.string());
    }
    std::filesystem::path FDir;
};

TEST_F(FindFileFormatTest, ContentAndExtension) {
    const ByteString bmp = Padded("BM", 64);
    const ByteString tiff = Padded(ByteString("TIFF\0", 5), 64);
    struct Case {
        const char* name;
        const ByteString& data;
        TQXFileType loose, verified;
    };
    // Loose passes false and trusts the content. Verified passes true and also needs the extension
    // to agree, so a bitmap named .jpg, .qqq or with no extension becomes unknown. TIFF content
    // named .nef is reported as RAW in both modes.
    const Case cases[] = {
        {"a.bmp", bmp, qxftBMP, qxftBMP},
        {"a.DIB", bmp, qxftBMP, qxftBMP},
        {"bitmap.jpg", bmp, qxftBMP, qxftUnknown},   // content and extension disagree
        {"bitmap.qqq", bmp, qxftBMP, qxftUnknown},   // unknown extension
        {"bitmap", bmp, qxftBMP, qxftUnknown},       // no extension
        {"camera.nef", tiff, qxftRAW, qxftRAW},      // TIFF inside, camera raw by name
        {"camera.tif", tiff, qxftTIFF, qxftTIFF},
        {"junk.bmp", Padded("zz", 64), qxftUnknown, qxftUnknown},
        {"empty.bmp", ByteString(), qxftUnknown, qxftUnknown},
    };
    for (const Case& c : cases) {
        const plat::WideString path = Write(c.name, c.data);
        EXPECT_EQ(FindFileFormat(path, false), c.loose) << c.name;
        EXPECT_EQ(FindFileFormat(path, true), c.verified) << c.name;
    }
    // An empty path, a missing file and a folder all give unknown rather than raising.
    EXPECT_EQ(FindFileFormat(u"", false), qxftUnknown);
    EXPECT_EQ(FindFileFormat(plat::Utf8ToWide((FDir / "missing.bmp").string()), false), qxftUnknown);
    EXPECT_EQ(FindFileFormat(plat::Utf8ToWide(FDir.string()), false), qxftUnknown);  // a folder
}

TEST_F(FindFileFormatTest, OutsideExtensionWinsAndIconsTakeTheExtensionsWord) {
    // With a null probe, the XYZ extension claims the file in both modes, although its content is
    // a bitmap.
    AddOutside(100, u"XYZ", nullptr);
    const plat::WideString outside = Write("a.xyz", Padded("BM", 64));
    EXPECT_EQ(FindFileFormat(outside, false), 100);
    EXPECT_EQ(FindFileFormat(outside, true), 100);

    // Icons and cursors share one layout; with the extension verified, the name decides.
    AddOutside(qxftICO, u"", [](plat::TStream& s, int32_t) { return ProbeMagic(s, 0); });
    // The .cur file holds the QSMG magic, so the qxftICO probe claims it when loose, and verifying
    // the extension turns that into qxftCUR.
    const plat::WideString cursor = Write("a.cur", Padded("QSMG", 64));
    EXPECT_EQ(FindFileFormat(cursor, false), qxftICO);
    EXPECT_EQ(FindFileFormat(cursor, true), qxftCUR);
}

// The committed fixtures: ImageMagick's built-in image in the formats it writes.
TEST(FormatDetectionFiles, FixturesGiveTheirIds) {
    // As a plain TEST it starts the unit itself and, at the end, stops and restarts it just as the
    // fixture does.
    StartVantrelIOUnit();
    const std::filesystem::path dir = std::filesystem::path(QS_TEST_DATA_DIR) / "io";
    // Each line holds a file name and a numeric id; blank lines and lines starting with # are
    // skipped.
    std::ifstream list(dir / "expected_ids.txt");
    ASSERT_TRUE(list.good());
    std::string line;
    int rows = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        // If the id field is missing, id stays -1, and the comparisons below then fail for that
        // row.
        int32_t id = -1;
        fields >> name >> id;
        const plat::WideString path = plat::Utf8ToWide((dir / name).string());
        EXPECT_EQ(FindFileFormat(path, false), id) << name;
        EXPECT_EQ(FindFileFormat(path, true), id) << name;
        plat::TMemoryStream stream;
        stream.LoadFromFile(path);
        // Each fixture is also detected from memory, rewound to 0 so detection starts at the
        // file's first byte.
        stream.Seek(0, plat::soBeginning);
        EXPECT_EQ(DetectStreamFormat(stream), id) << name;
        ++rows;
    }
    // At least one row must be read, so an empty list or a list of only comments fails.
    EXPECT_GT(rows, 0);
    StopVantrelIOUnit();
    StartVantrelIOUnit();
}

}  // namespace
