// The HD Photo codec: JxrEncApp's lossless files read back to the pixels they were made from,
// JxrDecApp decoding what we write, lossless and CMYK round trips, the formats written from a
// converted copy, the EXIF fields of the container, stream positions, damaged input (which must
// fail without ending the process), and the TIFF and BMP containers jxrlib also reads and writes.
#include "imaging/codecs/hdphoto_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace imaging;

const std::string kDataDir = std::string(QS_TEST_DATA_DIR) + "/hdphoto/";

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string RunCommand(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

bool HavePeers()
{
    return ::access("/usr/bin/JxrDecApp", X_OK) == 0 && ::access("/usr/bin/convert", X_OK) == 0;
}

// The used bytes of every row, top to bottom (1-bit rows with their padding bits cleared).
std::string Rows(TQXBitmap& b)
{
    const int32_t len = (b.GetWidth() * b.GetBitCount() + 7) / 8;
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        std::string row(reinterpret_cast<const char*>(b.GetScanline(y)), size_t(len));
        if (b.GetBitCount() == 1 && b.GetWidth() % 8 != 0)
            row.back() = char(uint8_t(row.back()) & uint8_t(0xFF << (8 - b.GetWidth() % 8)));
        out += row;
    }
    return out;
}

// A picture with ramps in every channel and a few edges, rows not a multiple of 16 high.
void FillPattern(TQXBitmap& b)
{
    const int32_t len = b.GetRowLen();
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t i = 0; i < len; ++i)
            row[i] = uint8_t(i * 7 + y * 13 + ((i / 5 + y / 3) % 2) * 90);
    }
    if (b.GetBitCount() == 1 && b.GetWidth() % 8 != 0)
        for (int32_t y = 0; y < b.GetHeight(); ++y)
            b.GetScanline(y)[b.GetWidth() / 8] &= uint8_t(0xFF << (8 - b.GetWidth() % 8));
}

struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    std::atomic<bool> Aborting{false};
};

void Read(const std::string& bytes, TRead& r, bool native = true, int64_t at = 0)
{
    plat::TStringStream s(std::string(size_t(at), 'x') + bytes);
    s.SetPosition(at);
    r.Params.NativePixelFormat = native;
    TQXProgressRec progress;
    progress.Aborting = &r.Aborting;
    ReadHDPStream(s, r.Bitmap, r.Params, progress, false);
}

std::string Write(TQXBitmap& b, TQXIOParams& params, bool* aborted = nullptr)
{
    plat::TStringStream s;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteHDPStream(s, b, params, progress);
    if (aborted != nullptr) *aborted = aborting;
    return s.DataString();
}

std::string Lossless(TQXBitmap& b)
{
    TQXIOParams params;
    params.HDPLossless = true;
    return Write(b, params);
}

// The container's directory entry for a tag: its offset in the file, 0 when it has none.
size_t FindEntry(const std::string& file, uint16_t tag)
{
    const uint32_t ifd = uint8_t(file[4]) | uint32_t(uint8_t(file[5])) << 8;
    const uint32_t entries = uint8_t(file[ifd]) | uint32_t(uint8_t(file[ifd + 1])) << 8;
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + i * 12;
        if ((uint8_t(file[at]) | uint32_t(uint8_t(file[at + 1])) << 8) == tag) return at;
    }
    return 0;
}

TEST(HDPhoto, AvailableAndRegistered)
{
    EXPECT_TRUE(IsWICAvailable());
    EXPECT_TRUE(IsWICAvailable());
    TQXWICReader reader;
    plat::TStringStream s(ReadFile(kDataDir + "bgr24.wdp"));
    EXPECT_FALSE(reader.Open(s, qxftTIFF));  // an HD Photo file is no TIFF jxrlib reads
    EXPECT_EQ(reader.GetFrameWidth(), 0);
    EXPECT_EQ(s.Position(), 0);
    // Mapped types whose containers jxrlib has no reader or writer for.
    for (TQXFileType type : {qxftGIF, qxftJPEG, qxftICO, qxftPNG}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(reader.Open(s, type));
        TQXWICWriter writer;
        plat::TStringStream out;
        EXPECT_FALSE(writer.Open(out, type));
    }
    ASSERT_TRUE(reader.Open(s, qxftHDP));
    EXPECT_EQ(reader.GetFrameWidth(), 37);
    EXPECT_EQ(reader.GetFrameHeight(), 21);
    EXPECT_EQ(s.Position(), 0);
}

// JxrEncApp's files read as JxrDecApp decodes them, in our row layout.
TEST(HDPhoto, ReadsAsJxrDecApp)
{
    struct Case {
        const char* name;
        TQXPixelFormat format;
        int32_t samples, bits;
    };
    const Case cases[] = {
        {"bgr24", qx24RGB, 3, 8},   {"gray8", qx8g, 1, 8},    {"gray16", qx16g, 1, 16},
        {"rgb48", qxRGB48, 3, 16},  {"bgra32", qx24RGB, 4, 8},  // alpha dropped
        {"bgr24_q50", qx24RGB, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRead r;
        Read(ReadFile(kDataDir + c.name + ".wdp"), r);
        ASSERT_FALSE(r.Aborting);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), c.format);
        EXPECT_EQ(r.Bitmap.GetWidth(), 37);
        EXPECT_EQ(r.Bitmap.GetHeight(), 21);
        EXPECT_TRUE(Rows(r.Bitmap) == ReadFile(kDataDir + c.name + ".raw"));
        EXPECT_EQ(r.Params.SamplesPerPixel, c.samples);
        EXPECT_EQ(r.Params.BitsPerSample, c.bits);
        EXPECT_EQ(r.Params.StoredWidth, 37);
        EXPECT_EQ(r.Params.Width, 37);
        EXPECT_EQ(r.Params.Height, 21);
    }
}

TEST(HDPhoto, WithoutNativeFormatsEverythingIsRGB)
{
    for (const char* name : {"gray8", "gray16", "rgb48"}) {
        SCOPED_TRACE(name);
        TRead r;
        Read(ReadFile(kDataDir + name + ".wdp"), r, false);
        ASSERT_FALSE(r.Aborting);
        EXPECT_EQ(r.Bitmap.GetPixelFormat(), qx24RGB);
    }
    // 8-bit grey widens without change.
    TRead grey;
    Read(ReadFile(kDataDir + "gray8.wdp"), grey, false);
    const std::string raw = ReadFile(kDataDir + "gray8.raw");
    const TQXRGB c = grey.Bitmap.GetPixel24(5, 7);
    const uint8_t g = uint8_t(raw[7 * 37 + 5]);
    EXPECT_EQ(c, (TQXRGB{g, g, g}));
}

// Lossless writes read back exactly; JxrDecApp decodes them to the same pixels (CMYK as ink).
TEST(HDPhoto, LosslessRoundTripsAndJxrDecAppAgrees)
{
    struct Case {
        TQXPixelFormat format;
        const char* peerMap;  // ImageMagick's raw output of JxrDecApp's TIFF
    };
    const Case cases[] = {
        {qx1g, "-depth 1 gray"},  {qx8g, "-depth 8 gray"},  {qx16g, "-depth 16 -endian LSB gray"},
        {qx24RGB, "-depth 8 bgr"}, {qxRGB48, "-depth 16 -endian LSB rgb"}, {qxCMYK, "-depth 8 cmyk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        TQXBitmap b(37, 21, c.format);
        FillPattern(b);
        const std::string file = Lossless(b);
        ASSERT_FALSE(file.empty());
        TRead r;
        Read(file, r);
        ASSERT_FALSE(r.Aborting);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), c.format);
        EXPECT_TRUE(Rows(r.Bitmap) == Rows(b));

        if (!HavePeers()) continue;
        const std::string in = imagingtest::TempPNMPath("hdp_ours.wdp");
        const std::string out = imagingtest::TempPNMPath("hdp_ours.tif");
        std::ofstream(in, std::ios::binary) << file;
        RunCommand("JxrDecApp -i '" + in + "' -o '" + out + "' >/dev/null 2>&1");
        std::string peer = RunCommand("/usr/bin/convert 'tif:" + out + "' " + c.peerMap + ":- 2>/dev/null");
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        std::string expected = Rows(b);
        if (c.format == qxCMYK)
            for (char& ch : expected) ch = char(~ch);
        if (c.format == qx1g) {  // ImageMagick packs 1-bit grey rows the same way, white 1
            ASSERT_EQ(peer.size(), expected.size());
        }
        EXPECT_TRUE(peer == expected) << peer.size() << " bytes from the peer";
    }
}

// Formats without an HD Photo pixel format go from the engine's own conversion.
TEST(HDPhoto, WritesOtherFormatsFromAConvertedCopy)
{
    struct Case {
        TQXPixelFormat format, written;
    };
    const Case cases[] = {{qx8p, qx24RGB}, {qx32RGB, qx24RGB}, {qxCIELab, qx24RGB}, {qx32f, qx16g}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        TQXBitmap b(19, 9, c.format);
        if (c.format == qx32f) {
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < 19; ++x) b.SetPixelFloat(x, y, float(x + y) / 27.0f);
        } else {
            FillPattern(b);
        }
        if (c.format == qx8p)
            for (int32_t i = 0; i < b.GetPaletteLen(); ++i) b.SetPaletteColor(i, uint32_t(i * 0x010307));
        TQXBitmap expected(19, 9, c.written);
        expected.CopyAndConvertFormat(b);
        TRead r;
        Read(Lossless(b), r);
        ASSERT_FALSE(r.Aborting);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), c.written);
        EXPECT_TRUE(Rows(r.Bitmap) == Rows(expected));
    }
}

// The encoder pads to 16 x 16 macroblocks: what it codes, not the picture, must fit the limit.
TEST(HDPhoto, WritesOnlyWhatFitsTheLimitOnceMacroblocksArePadded)
{
    SetCodecPixelLimit(64 * 64);
    TQXBitmap square(64, 64, qx24RGB);  // exactly at the limit
    FillPattern(square);
    TQXBitmap line(1, 512, qx24RGB);  // 512 pixels, but 16 x 512 coded
    FillPattern(line);
    TQXIOParams params;
    params.HDPLossless = true;
    bool squareAborted = true;
    bool lineAborted = false;
    const std::string written = Write(square, params, &squareAborted);
    const std::string refused = Write(line, params, &lineAborted);
    SetCodecPixelLimit(-1);
    EXPECT_FALSE(squareAborted);
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(lineAborted);
}

TEST(HDPhoto, QualityBelowOneIsLossyAndSmaller)
{
    TQXBitmap b(64, 48, qx24RGB);
    FillPattern(b);
    TQXIOParams exact;
    exact.HDPQuality = 1.0;
    TQXIOParams lossy;
    lossy.HDPQuality = 0.3;
    TQXIOParams flagged;  // the lossless flag wins over a low quality
    flagged.HDPQuality = 0.3;
    flagged.HDPLossless = true;
    const std::string exactFile = Write(b, exact), lossyFile = Write(b, lossy), flaggedFile = Write(b, flagged);
    EXPECT_LT(lossyFile.size(), exactFile.size());
    TRead a, c;
    Read(exactFile, a);
    Read(flaggedFile, c);
    EXPECT_TRUE(Rows(a.Bitmap) == Rows(b));
    EXPECT_TRUE(Rows(c.Bitmap) == Rows(b));
    TRead l;
    Read(lossyFile, l);
    ASSERT_FALSE(l.Aborting);
    EXPECT_TRUE(Rows(l.Bitmap) != Rows(b));
}

// Written after other bytes: the stream ends where it was, the file starts there, and a read
// from that offset finds it (container offsets count from the file's start).
TEST(HDPhoto, PositionsAndOffsets)
{
    TQXBitmap b(20, 18, qx24RGB);
    FillPattern(b);
    plat::TStringStream s(std::string("prefix"));
    s.SetPosition(6);
    TQXIOParams params;
    params.HDPLossless = true;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteHDPStream(s, b, params, progress);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.DataString().substr(0, 6), "prefix");
    TRead r;
    Read(s.DataString().substr(6), r, true, 100);
    ASSERT_FALSE(r.Aborting);
    EXPECT_TRUE(Rows(r.Bitmap) == Rows(b));
}

TEST(HDPhoto, ExifFieldsTravelInTheContainer)
{
    TQXBitmap b(16, 16, qx8g);
    FillPattern(b);
    TQXIOParams params;
    params.HDPLossless = true;
    params.HasEXIFData = true;
    params.EXIFMake = "Sarnolo Optics";
    params.EXIFModel = "QS-1";  // 4 characters: the TIFF writer keeps them in the entry, no NUL
    params.EXIFSoftware = "QS";
    params.EXIFXPTitle = u"Titel";
    params.EXIFXPRating = 4;
    params.SetDpiX(150);
    params.SetDpiY(150);
    const std::string file = Write(b, params);
    TRead r;
    Read(file, r);
    ASSERT_FALSE(r.Aborting);
    EXPECT_TRUE(Rows(r.Bitmap) == Rows(b));
    EXPECT_TRUE(r.Params.HasEXIFData);
    EXPECT_EQ(r.Params.EXIFMake, "Sarnolo Optics");
    EXPECT_EQ(r.Params.EXIFModel, "QS-1");
    EXPECT_EQ(r.Params.EXIFSoftware, "QS");
    EXPECT_EQ(r.Params.EXIFXPTitle, u"Titel");
    EXPECT_EQ(r.Params.EXIFXPRating, 4);
    EXPECT_EQ(r.Params.DpiX, 150);

    // A short text without its NUL (as other writers leave it) stops jxrlib on an assertion: the
    // reader refuses the file instead.
    std::string unended = file;
    const size_t software = FindEntry(file, 305);
    ASSERT_NE(software, 0u);
    ASSERT_EQ(file[software + 4], 3);  // "QS" and its NUL
    unended[software + 4] = 2;
    TRead refused;
    Read(unended, refused);
    EXPECT_TRUE(refused.Aborting);
    // So does a descriptive text tag of another type (Software as one LONG).
    std::string retyped = file;
    retyped[software + 2] = 4;
    retyped[software + 4] = 1;
    TRead refusedType;
    Read(retyped, refusedType);
    EXPECT_TRUE(refusedType.Aborting);

    if (!HavePeers()) return;
    const std::string in = imagingtest::TempPNMPath("hdp_exif.wdp");
    const std::string out = imagingtest::TempPNMPath("hdp_exif.tif");
    std::ofstream(in, std::ios::binary) << file;
    RunCommand("JxrDecApp -i '" + in + "' -o '" + out + "' >/dev/null 2>&1");
    EXPECT_EQ(RunCommand("/usr/bin/convert 'tif:" + out + "' -depth 8 gray:- 2>/dev/null"), Rows(b));
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

// Damaged and refused input sets the flag and leaves no picture; nothing is raised.
TEST(HDPhoto, BadInputAborts)
{
    const std::string good = ReadFile(kDataDir + "bgr24.wdp");
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badOffset = good;
    badOffset[4] = char(0xF0);  // the directory moved into the pixel data
    // A transformation beyond the 8 flips and turns stops jxrlib on an assertion.
    std::string badTurn = good;
    const size_t turn = FindEntry(good, 0xBC02);
    ASSERT_NE(turn, 0u);
    badTurn[turn + 11] = 1;
    const Case cases[] = {
        {"empty", ""},
        {"not HD Photo", "II*\0\x08\0\0\0"},
        {"header only", good.substr(0, 8)},
        {"directory in the pixels", badOffset},
        {"transformation 2^24", badTurn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRead r;
        Read(c.bytes, r);
        EXPECT_TRUE(r.Aborting);
    }

    // A resolution of 1e20 dots per inch reads, the DPI held to the largest integer.
    std::string farOut = good;
    for (uint16_t tag : {0xBC82, 0xBC83}) {
        const size_t at = FindEntry(farOut, tag);
        ASSERT_NE(at, 0u);
        const float dpi = 1e20f;
        std::memcpy(farOut.data() + at + 8, &dpi, 4);
    }
    TRead far;
    Read(farOut, far);
    EXPECT_FALSE(far.Aborting);
    EXPECT_EQ(far.Params.DpiX, INT32_MAX);
    EXPECT_EQ(far.Params.DpiY, INT32_MAX);

    TRead frame;  // there is one frame only
    frame.Params.ImageIndex = 1;
    Read(good, frame);
    EXPECT_TRUE(frame.Aborting);
    EXPECT_TRUE(frame.Bitmap.IsEmpty());

    SetCodecPixelLimit(37 * 21 - 1);
    TRead big;
    Read(good, big);
    SetCodecPixelLimit(-1);
    EXPECT_TRUE(big.Aborting);
    EXPECT_TRUE(big.Bitmap.IsEmpty());

    TQXBitmap empty;
    TQXIOParams params;
    bool aborted = false;
    EXPECT_TRUE(Write(empty, params, &aborted).empty());
    EXPECT_TRUE(aborted);
}

// A file whose codestream header (and container) were edited to declare more pixels than its
// coded data can fill (every 16 x 16 macroblock costs at least a bit) is refused before anything
// is decoded; jxrlib would make a picture of that size from it. A flat picture, the most any data
// can cover, still reads when that check applies. The pixel limit is raised so that the edited
// size passes it, and its sixteenth, below which nothing is checked, stays below the sizes.
TEST(HDPhoto, DeclaredSizeTheDataCannotFillIsRefused)
{
    auto flatFile = [](int32_t side) {
        TQXBitmap flat(side, side, qx24RGB);
        for (int32_t y = 0; y < flat.GetHeight(); ++y)
            std::memset(flat.GetScanline(y), 0x60, size_t(flat.GetRowLen()));
        TQXIOParams lossy;
        return Write(flat, lossy);
    };
    const std::string small = flatFile(256), large = flatFile(1024);
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());

    // The small file edited to 4096 x 4096, 65536 macroblocks, with a long header's 32-bit sides.
    std::string edited = small;
    const size_t cs = edited.find("WMPHOTO");
    ASSERT_NE(cs, std::string::npos);
    ASSERT_LT(edited.size() - cs, 8192u);  // fewer bits than macroblocks
    const bool shortHeader = (uint8_t(edited[cs + 10]) & 0x80) != 0;
    edited[cs + 10] = char(uint8_t(edited[cs + 10]) & 0x7F);
    edited.replace(cs + 12, shortHeader ? 4 : 8, std::string("\0\0\x0F\xFF\0\0\x0F\xFF", 8));
    if (shortHeader) {
        const size_t bytes = FindEntry(edited, 0xBCC1);
        ASSERT_NE(bytes, 0u);
        uint32_t count = 0;  // the codestream's byte count grows by the 4 bytes
        for (int i = 3; i >= 0; --i) count = count << 8 | uint8_t(edited[bytes + 8 + size_t(i)]);
        count += 4;
        for (size_t i = 0; i < 4; ++i) edited[bytes + 8 + i] = char(count >> (8 * i));
    }
    for (uint16_t tag : {0xBC80, 0xBC81}) {
        const size_t side = FindEntry(edited, tag);
        ASSERT_NE(side, 0u);
        edited.replace(side + 8, 4, std::string("\0\x10\0\0", 4));
    }

    // The largest sides a long header holds, 2^32 each: their product is beyond 64 bits.
    std::string largest = edited;
    largest.replace(cs + 12, 8, std::string(8, '\xFF'));
    TRead huge;
    Read(largest, huge);
    EXPECT_TRUE(huge.Aborting);

    SetCodecPixelLimit(int64_t(1) << 26);
    TRead refused;
    Read(edited, refused);
    SetCodecPixelLimit(int64_t(1) << 20);
    TRead flatRead;
    Read(large, flatRead);
    SetCodecPixelLimit(-1);
    EXPECT_TRUE(refused.Aborting);
    EXPECT_TRUE(refused.Bitmap.IsEmpty());
    EXPECT_FALSE(flatRead.Aborting);
    EXPECT_EQ(flatRead.Bitmap.GetWidth(), 1024);
    EXPECT_EQ(flatRead.Bitmap.GetHeight(), 1024);
}

// Files on which jxrlib crashed or stopped the process now fail with the flag and no picture:
// the two from the bug report, made from the fixtures, and those the fuzzer found.
TEST(HDPhoto, FilesThatCrashedJxrlibFail)
{
    struct Case {
        std::string what, bytes;
    };
    std::vector<Case> cases;
    // The codestream's output format set to bilevel grey under a colour image plane: jxrlib's
    // row output stopped on an assertion.
    std::string bilevel = ReadFile(kDataDir + "bgr24_q50.wdp");
    ASSERT_GT(bilevel.size(), 146u);
    ASSERT_EQ(bilevel.substr(134, 7), "WMPHOTO");
    bilevel[144] = char(0x80);
    bilevel[145] = 0;
    cases.push_back({"bilevel output", bilevel});
    // A byte inserted into the coded data: jxrlib's macroblock decoding crashed.
    std::string inserted = ReadFile(kDataDir + "bgra32.wdp");
    ASSERT_GT(inserted.size(), 1044u);
    inserted.insert(1044, 1, '\0');
    cases.push_back({"inserted byte", inserted});
    for (const char* name : {"segv_significant_run", "segv_memset_null", "fpe_lookup_tables", "assert_detach_sb"})
        cases.push_back({name, ReadFile(kDataDir + "jxrlib_crashes/" + name + ".wdp")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        for (bool native : {true, false}) {
            TRead r;
            Read(c.bytes, r, native);
            EXPECT_TRUE(r.Aborting);
            EXPECT_TRUE(r.Bitmap.IsEmpty());
        }
    }
    // The process goes on reading.
    TRead after;
    Read(ReadFile(kDataDir + "bgr24.wdp"), after);
    EXPECT_FALSE(after.Aborting);
    EXPECT_TRUE(Rows(after.Bitmap) == ReadFile(kDataDir + "bgr24.raw"));
}

// Bit flips, truncations, inserted bytes and overwritten 16-bit fields all over every fixture:
// each read returns, with a picture or with the flag.
TEST(HDPhoto, DamagedVariantsReturn)
{
    uint32_t seed = 0x5EED1234;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int refused = 0, read = 0;
    for (const char* name : {"bgr24", "bgr24_q50", "gray8", "gray16", "rgb48", "bgra32"}) {
        const std::string good = ReadFile(kDataDir + name + ".wdp");
        ASSERT_FALSE(good.empty());
        for (int k = 0; k < 16; ++k) {
            std::string bad = good;
            // Half the damage lands in the coded data, after the container's directory.
            const size_t from = k % 2 == 0 ? 0 : std::min<size_t>(0x86, bad.size() - 1);
            const size_t at = from + next() % (bad.size() - from);
            switch (k / 2 % 4) {
            case 0: bad[at] = char(uint8_t(bad[at]) ^ (1u << (next() % 8))); break;
            case 1: bad.resize(at); break;
            case 2: bad.insert(at, 1, char(next())); break;
            default: {
                static const uint16_t values[] = {0x8000, 0xFFFF, 0x0000, 0x7FFF};
                const uint16_t v = k % 3 == 0 ? uint16_t(next()) : values[next() % 4];
                bad[at] = char(v >> 8);
                if (at + 1 < bad.size()) bad[at + 1] = char(v);
            }
            }
            SCOPED_TRACE(std::string(name) + " variant " + std::to_string(k));
            TRead r;
            Read(bad, r, k % 3 != 0);
            if (r.Aborting) {
                ++refused;
                EXPECT_TRUE(r.Bitmap.IsEmpty());
            } else {
                ++read;
                EXPECT_GT(r.Bitmap.GetWidth(), 0);
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

// jxrlib's plain TIFF and BMP readers behind file types 1 and 5: JxrDecApp's TIFF and BMP files
// of the fixtures read to the fixtures' pixels.
TEST(HDPhoto, ReadsJxrDecAppTiffAndBmp)
{
    if (!HavePeers()) GTEST_SKIP() << "JxrDecApp or ImageMagick missing";
    struct Case {
        const char* name;
        const char* ext;
        TQXFileType type;
        TQXPixelFormat format;
    };
    const Case cases[] = {
        {"bgr24", "bmp", qxftBMP, qx24RGB},   {"gray8", "bmp", qxftBMP, qx8g},      {"bgra32", "bmp", qxftBMP, qx24RGB},
        {"bgr24", "tif", qxftTIFF, qx24RGB},  {"gray8", "tif", qxftTIFF, qx8g},     {"gray16", "tif", qxftTIFF, qx16g},
        {"rgb48", "tif", qxftTIFF, qxRGB48},  {"bgra32", "tif", qxftTIFF, qx24RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.ext);
        const std::string path = imagingtest::TempPNMPath(std::string("hdp_peer_") + c.name + "." + c.ext);
        RunCommand("JxrDecApp -i '" + kDataDir + c.name + ".wdp' -o '" + path + "' >/dev/null 2>&1");
        const std::string file = ReadFile(path);
        std::filesystem::remove(path);
        ASSERT_FALSE(file.empty());
        plat::TStringStream s(file);
        TQXWICReader reader;
        ASSERT_TRUE(reader.Open(s, c.type));
        EXPECT_FALSE(TQXWICReader().Open(s, c.type == qxftBMP ? qxftTIFF : qxftBMP));
        EXPECT_EQ(reader.GetFrameWidth(), 37);
        TQXBitmap b;
        std::atomic<bool> aborting{false};
        reader.ReadFrame(0, b, &aborting, nullptr);
        ASSERT_FALSE(aborting);
        ASSERT_EQ(b.GetPixelFormat(), c.format);
        EXPECT_TRUE(Rows(b) == ReadFile(kDataDir + c.name + ".raw"));
        // Opened for the frame it reads: one child parses and decodes, with the same pixels; a
        // frame the file lacks is refused by that read.
        for (int32_t frame : {0, 1}) {
            TQXWICReader once;
            ASSERT_TRUE(once.Open(s, c.type, frame));
            EXPECT_EQ(once.GetFrameWidth(), 0);
            TQXBitmap again;
            std::atomic<bool> failed{false};
            once.ReadFrame(frame, again, &failed, nullptr);
            EXPECT_EQ(failed.load(), frame == 1);
            if (frame == 0) {
                EXPECT_EQ(once.GetFrameWidth(), 37);
                EXPECT_TRUE(Rows(again) == Rows(b));
            }
        }
    }
}

// Types 1 and 5 written through jxrlib's TIFF and BMP writers: ImageMagick reads the pixels, and
// so does our reader for the same type (jxrlib's TIFF reader takes no CMYK).
TEST(HDPhoto, WritesTiffAndBmp)
{
    struct Case {
        TQXFileType type;
        TQXPixelFormat format;
        const char* peerMap;
        bool readsBack;
    };
    const Case cases[] = {
        {qxftTIFF, qx8g, "-depth 8 gray", true},   {qxftTIFF, qx16g, "-depth 16 -endian LSB gray", true},
        {qxftTIFF, qx24RGB, "-depth 8 bgr", true}, {qxftTIFF, qxRGB48, "-depth 16 -endian LSB rgb", true},
        {qxftTIFF, qxCMYK, "-depth 8 cmyk", false}, {qxftBMP, qx24RGB, "-depth 8 bgr", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.format));
        TQXBitmap b(37, 21, c.format);
        FillPattern(b);
        plat::TStringStream s;
        {
            TQXWICWriter writer;
            ASSERT_TRUE(writer.Open(s, c.type));
            ASSERT_TRUE(writer.WriteFrame(b, nullptr));
        }
        const std::string file = s.DataString();
        plat::TStringStream in(file);
        TQXWICReader reader;
        ASSERT_EQ(reader.Open(in, c.type), c.readsBack);
        if (c.readsBack) {
            TQXBitmap back;
            std::atomic<bool> aborting{false};
            reader.ReadFrame(0, back, &aborting, nullptr);
            ASSERT_FALSE(aborting);
            EXPECT_EQ(back.GetPixelFormat(), c.format);
            EXPECT_TRUE(Rows(back) == Rows(b));
        }

        if (!HavePeers()) continue;
        const std::string path = imagingtest::TempPNMPath("hdp_written." + std::string(c.type == qxftBMP ? "bmp" : "tif"));
        std::ofstream(path, std::ios::binary) << file;
        std::string peer = RunCommand("/usr/bin/convert '" + path + "' " + c.peerMap + ":- 2>/dev/null");
        std::filesystem::remove(path);
        std::string expected = Rows(b);
        if (c.format == qxCMYK)  // TIFF holds ink
            for (char& ch : expected) ch = char(~ch);
        EXPECT_TRUE(peer == expected) << peer.size() << " bytes from the peer";
    }
}

}  // namespace
