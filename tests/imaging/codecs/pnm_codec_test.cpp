// The Netpbm reader against ImageMagick on files the netpbm tools made (every kind, plain and raw,
// several maxvals), header quirks and damaged headers on hand-made bytes, and the writer's kinds
// checked by pnmfile and read back by ImageMagick.
#include "imaging/codecs/pnm_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"
#include "tests/imaging/proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// Directory of the hand-kept Netpbm samples, ending in a slash so each case appends a bare file
// name.
const std::string kData = std::string(QS_TEST_DATA_DIR) + "/pnm/";

// Everything one read leaves behind, so a test can check the pixels, the header fields, the
// failure flag and the progress calls together.
struct TRead {
    TQXBitmap Bitmap;
    TQXIOParams Params;
    // Copied from the reader's aborting flag after the call; the atomic itself dies when Read
    // returns.
    bool Aborted = false;
    // Each percentage the reader reported, in order; ParamsOnlyAndShortData checks that the first
    // one is 0.
    std::vector<int> Progress;
};

// Runs ReadPXMStream once over the given bytes; native keeps 16-bit files as qx16g or qxRGB48
// instead of 8-bit samples, and paramsOnly stops after the header.
std::unique_ptr<TRead> Read(const std::string& bytes, bool native = false, bool paramsOnly = false)
{
    auto r = std::make_unique<TRead>();
    r->Params.NativePixelFormat = native;
    plat::TStringStream in(bytes);
    // Starts false; the reader raising it is the only failure signal these tests look at.
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    TRead* rp = r.get();
    // Captures the TRead itself, so the reports land in the object that is returned.
    progress.OnProgress = [rp](plat::TObject*, int32_t p) { rp->Progress.push_back(p); };
    ReadPXMStream(in, r->Bitmap, r->Params, paramsOnly, progress);
    r->Aborted = aborting;
    return r;
}

struct TWritten {
    std::string Bytes;
    bool Aborted = false;
};

// Writes bitmap through WritePXMStream with the requested sample depth, sample count and comments
// into an empty string stream, and returns the bytes with the abort flag.
TWritten Write(TQXBitmap& bitmap, int32_t bits, int32_t samples, std::vector<plat::ByteString> comments = {})
{
    TQXIOParams params;
    params.BitsPerSample = bits;
    params.SamplesPerPixel = samples;
    params.PXMComments = std::move(comments);
    plat::TStringStream out("");
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WritePXMStream(out, bitmap, params, progress);
    // The flag is read while the atomic is still alive and is returned beside the output.
    return {out.DataString(), aborting.load()};
}

// The image as 8-bit red, green, blue samples, top row first (as ImageMagick's rgb:).
std::string RGBBytes(TQXBitmap& b)
{
    // Width × height × 3 bytes; for example, a 2×1 image gives six bytes, r g b r g b.
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TQXRGB c = b.GetPixelRGB(x, y);
            out += {char(c.r), char(c.g), char(c.b)};
        }
    return out;
}

// The 16-bit samples of a qx16g or qxRGB48 image, most significant byte first.
std::string WordBytes(TQXBitmap& b)
{
    std::string out;
    // Three words a pixel for qxRGB48; any other format is taken as one word a pixel, so only
    // qx16g and qxRGB48 may be passed.
    const int32_t n = b.GetWidth() * (b.GetPixelFormat() == qxRGB48 ? 3 : 1);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint16_t* w = reinterpret_cast<const uint16_t*>(b.GetScanline(y));
        // The high byte goes first, so the string compares directly with ImageMagick's 16-bit
        // output. For example, 0x8000 becomes "\x80\x00".
        for (int32_t i = 0; i < n; ++i) out += {char(w[i] >> 8), char(w[i])};
    }
    return out;
}

// Largest difference between equal-length sample strings of 1 or 2 bytes a sample.
int MaxDifference(const std::string& a, const std::string& b, int bytes = 1)
{
    // A length mismatch or an empty result, such as ImageMagick failing, returns a value larger
    // than any tolerance, so it can never pass.
    if (a.size() != b.size() || a.empty()) return 100000;
    int worst = 0;
    // With two-byte samples, a trailing odd byte is never compared.
    for (size_t i = 0; i + bytes <= a.size(); i += size_t(bytes)) {
        int va = uint8_t(a[i]), vb = uint8_t(b[i]);
        if (bytes == 2) {
            // Pairs are joined big-endian: "\x01\x00" against "\x00\xFF" is 256 against 255, a
            // difference of 1.
            va = va << 8 | uint8_t(a[i + 1]);
            vb = vb << 8 | uint8_t(b[i + 1]);
        }
        worst = std::max(worst, std::abs(va - vb));
    }
    return worst;
}

// Looks only at this fixed path. Tests that compare with ImageMagick skip when it is absent
// instead of failing.
bool HaveImageMagick() { return peertest::HaveTool("/usr/bin/convert"); }

// ---- Reading --------------------------------------------------------------------------------------

// Our samples are value x range / maxval truncated; ImageMagick rounds. Where maxval divides the
// range both agree exactly.
TEST(PNMReader, EveryKindMatchesImageMagick)
{
    // 255/15 = 17 exactly, so maxval 15 matches with tolerance 0. For 65535 = 255 × 257,
    // truncating value/257 can fall one below ImageMagick's rounded result, hence tolerance 1.
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    struct TCase {
        const char* file;
        int tolerance;
    } cases[] = {
        {"rose.ppm", 0},       {"plain_rose.ppm", 0},      {"rose_15.ppm", 0},  {"rose_4095.ppm", 1},
        {"rose_65535.ppm", 1}, {"plain_rose_4095.ppm", 1}, {"ramp.pgm", 0},     {"plain_ramp.pgm", 0},
        {"ramp_15.pgm", 0},    {"plain_ramp_15.pgm", 0},   {"ramp_4095.pgm", 1}, {"ramp_65535.pgm", 1},
        {"gray.pbm", 0},       {"plain_gray.pbm", 0},
    };
    for (const TCase& c : cases) {
        const std::string path = kData + c.file;
        auto r = Read(peertest::FileBytes(path));
        // ASSERT stops the loop at the first file that fails to read, because its bitmap would not
        // be worth comparing.
        ASSERT_FALSE(r->Aborted) << c.file;
        EXPECT_LE(MaxDifference(RGBBytes(r->Bitmap), peertest::ImageMagickSamples(path)), c.tolerance) << c.file;
    }
}

TEST(PNMReader, SixteenBitNativeFormatsMatchImageMagick)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    struct TCase {
        const char* file;
        TQXPixelFormat format;
        const char* map;
        int tolerance;
    } cases[] = {
        {"ramp_65535.pgm", qx16g, "gray", 0},
        {"rose_65535.ppm", qxRGB48, "rgb", 0},
        {"ramp_4095.pgm", qx16g, "gray", 1},
        {"rose_4095.ppm", qxRGB48, "rgb", 1},
    };
    for (const TCase& c : cases) {
        const std::string path = kData + c.file;
        // native is true, so the 16-bit data stays 16-bit. Maxval 65535 maps one to one, while
        // 4095 does not divide 65535 and may be off by one.
        auto r = Read(peertest::FileBytes(path), true);
        ASSERT_FALSE(r->Aborted) << c.file;
        ASSERT_EQ(r->Bitmap.GetPixelFormat(), c.format) << c.file;
        EXPECT_EQ(r->Params.BitsPerSample, 16) << c.file;
        EXPECT_LE(MaxDifference(WordBytes(r->Bitmap), peertest::ImageMagickSamples(path, c.map, 16), 2), c.tolerance)
            << c.file;
    }
}

TEST(PNMReader, CorpusFilesMatchImageMagick)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    // An optional outside corpus; the test skips rather than fails when the directory is missing.
    const std::filesystem::path dir = std::filesystem::path(QS_CORPUS_DIR) / "images" / "pillow";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".pbm" && ext != ".pgm" && ext != ".ppm" && ext != ".pnm") continue;
        const std::string path = entry.path().string();
        const std::string expected = peertest::ImageMagickSamples(path);
        // Read before the emptiness check, so files ImageMagick refuses still run through our
        // reader as a crash test.
        auto r = Read(peertest::FileBytes(path));
        if (expected.empty()) {  // a file ImageMagick refuses need not read, only not crash
            continue;
        }
        // Counts only the files actually compared, so a corpus with nothing usable reports a skip.
        ++seen;
        ASSERT_FALSE(r->Aborted) << path;
        EXPECT_LE(MaxDifference(RGBBytes(r->Bitmap), expected), 1) << path;
    }
    if (seen == 0) GTEST_SKIP() << "no Netpbm files in the corpus";
}

TEST(PNMReader, HeaderQuirks)
{
    struct TCase {
        const char* name;
        std::string bytes;
        std::string rgb;  // expected samples, top row first
        std::vector<plat::ByteString> comments;
    } cases[] = {
        {"one line feed after maxval", "P5 2 1 255\nAB", "AAABBB", {}},
        {"carriage return and line feed: the line feed is a sample", "P5 2 1 255\r\nAB", "\n\n\nAAA", {}},
        {"comment between width and height", "P5 2 # size \n1 255\nAB", "AAABBB", {"size"}},
        {"comments before the magic and after it", "#one\nP5\n#  two words \t\n2 1 255\nAB", "AAABBB",
         {"one", "two words"}},
        {"a zero is read again", "P5 0 2 0 1 0 255\nAB", "AAABBB", {}},
        {"maxval 15 is scaled, samples past it clamp", std::string("P5 3 1 15\n") + char(15) + char(7) + char(200),
         std::string("\xFF\xFF\xFF\x77\x77\x77\xFF\xFF\xFF", 9), {}},
        {"colour with maxval 15 is scaled", std::string("P6 1 1 15\n") + char(15) + char(0) + char(5),
         std::string("\xFF\x00\x55", 3), {}},
        {"a comment in grey text data is a 0", "P2 3 1 255\n10 # note\n20", std::string("\x0A\x0A\x0A\0\0\0\x14\x14\x14", 9), {}},
        {"text past maxval clamps", "P3 1 1 100\n100 50 999", std::string("\xFF\x7F\xFF", 3), {}},
        {"digits in a bitmap comment are pixels", "P1 3 1\n# 10\n", std::string("\0\0\0\xFF\xFF\xFF\0\0\0", 9), {}},
        {"16-bit grey, big-endian", std::string("P5 2 1 65535\n\xFF\xFF\x80\x00", 17), std::string("\xFF\xFF\xFF\x7F\x7F\x7F", 6), {}},
    };
    // The case data show the reader's rules. After the maxval, exactly one whitespace byte is
    // skipped, so with "\r\n" the line feed (0x0A) becomes the first sample. Zero sizes are passed
    // over and the next token is read. 7 at maxval 15 becomes 7×17 = 0x77. At maxval 100, 50 gives
    // 127 (truncated) and 999 clamps to 255. At maxval 65535, 0x8000 gives 0x7F.
    for (const TCase& c : cases) {
        auto r = Read(c.bytes);
        ASSERT_FALSE(r->Aborted) << c.name;
        EXPECT_EQ(RGBBytes(r->Bitmap), c.rgb) << c.name;
        // Comments come back without their "#" and without leading or trailing blanks, in file
        // order, including one that comes before the magic.
        EXPECT_EQ(r->Params.PXMComments, c.comments) << c.name;
    }
}

TEST(PNMReader, BadHeadersSetTheAbortingFlagAndAllocateNothing)
{
    // 1<<20 = 1,048,576 pixels, so 2000×2000 = 4,000,000 is refused while the 1000×1000 cases pass
    // the size check and fail on short data instead.
    SetCodecPixelLimit(1 << 20);
    const char* cases[] = {
        "",          "P7 2 2 255\n",          "PX 2 2 255\n",  "P5 2 255\n",          "P5 -3 2 255\n" /* '-' separates */,
        "P5 2 2 0\n", "P5 2 2 70000\n",       "P5 2 2 x\n",    "P4 0 0 0\n",          "P5 99999999999 2 255\n",
        "P6 2000 2000 255\n" /* over the lowered limit */,      "hello world",
        // Sides the data after the header cannot fill (a sixteenth of the limit reads short).
        "P6 1000 1000 255\n\x10\x20\x30",                       "P1 1000 1000\n0 1",
        "P4 1000 1000\n\xff\xff",
    };
    for (const char* bytes : cases) {
        auto r = Read(bytes);
        // "-" is taken as a separator, so this header is width 3, height 2, maxval 255 with no
        // data. Missing data is not an error, as the short-data test below shows.
        const bool negativeReadsAsPositive = std::string(bytes) == "P5 -3 2 255\n";
        if (negativeReadsAsPositive) {
            // "-" is a separator: width 3, height 2, maxval 255, no data.
            EXPECT_FALSE(r->Aborted);
            continue;
        }
        // A failed header must both raise the flag and leave the bitmap empty; it may not allocate
        // first and fail afterwards.
        EXPECT_TRUE(r->Aborted) << bytes;
        EXPECT_TRUE(r->Bitmap.IsEmpty()) << bytes;
    }
    // Only EXPECTs precede this call, so the lowered limit is always reset before later tests run.
    SetCodecPixelLimit(-1);
}

TEST(PNMReader, ParamsOnlyAndShortData)
{
    struct TCase {
        const char* bytes;
        int32_t bits, samples;
    } cases[] = {
        {"P1 5 3", 1, 1},   {"P2 5 3 255", 8, 1},    {"P3 5 3 4095", 8, 3},
        {"P4 5 3", 1, 1},   {"P5 5 3 1000", 16, 1},  {"P6 5 3 255", 8, 3}, {"P6 5 3 65535", 16, 3},
    };
    for (const TCase& c : cases) {
        // Both native and paramsOnly are set; none of these headers is followed by a line feed or
        // data, yet the header fields still fill in.
        auto r = Read(c.bytes, true, true);
        EXPECT_FALSE(r->Aborted) << c.bytes;
        EXPECT_TRUE(r->Bitmap.IsEmpty()) << c.bytes;
        EXPECT_EQ(r->Params.Width, 5);
        EXPECT_EQ(r->Params.StoredHeight, 3);
        // Text colour files report 8 bits even at maxval 4095, while a raw grey file with maxval
        // 1000 reports 16.
        EXPECT_EQ(r->Params.BitsPerSample, c.bits) << c.bytes;
        EXPECT_EQ(r->Params.SamplesPerPixel, c.samples) << c.bytes;
    }
    // Data that ends early leaves the rest black, without a flag; only whole pixels are stored.
    auto r = Read("P6 2 2 255\n\x10\x20\x30\x40\x50");
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(RGBBytes(r->Bitmap), std::string("\x10\x20\x30", 3) + std::string(9, '\0'));
    // A 9-pixel P4 row takes 2 bytes. The single byte 0x80 sets pixel 0 (bit 1, black) and pixel 1
    // (bit 0, white); row 1 is never reached.
    auto p4 = Read("P4 9 2\n\x80");
    ASSERT_FALSE(p4->Aborted);
    EXPECT_EQ(p4->Bitmap.GetPixelRGB(0, 0).r, 0);    // 1 is black
    EXPECT_EQ(p4->Bitmap.GetPixelRGB(1, 0).r, 255);
    EXPECT_EQ(p4->Bitmap.GetPixelRGB(0, 1).r, 0);    // not read: left as allocated
    EXPECT_EQ(p4->Progress.front(), 0);
}

// ---- Writing --------------------------------------------------------------------------------------

std::unique_ptr<TQXBitmap> Picture(TQXPixelFormat format, int32_t w = 11, int32_t h = 5)
{
    // Always starts from a 24-bit gradient. The bytes wrap as uint8_t, for example 10×4×9+3 = 363
    // becomes 107.
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->SetPixel24(x, y, TQXRGB{uint8_t(x * 23 + y), uint8_t(y * 60), uint8_t(x * y * 9 + 3)});
    // 48-bit and 16-bit grey pictures are built directly with their own gradients. Their largest
    // values, 50004 and 60044, fit in 16 bits.
    if (format == qxRGB48) {
        auto w48 = std::make_unique<TQXBitmap>(w, h, qxRGB48);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                w48->SetPixel48(x, y, TQXRGB48{uint16_t(x * 5000 + y), uint16_t(y * 9000 + 7), uint16_t(x * y * 700)});
        return w48;
    }
    if (format == qx16g) {
        auto g = std::make_unique<TQXBitmap>(w, h, qx16g);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) g->SetPixel16(x, y, uint16_t(x * 6000 + y * 11));
        return g;
    }
    // Any other format is obtained by converting the 24-bit picture in place.
    if (format != qx24RGB) b->SetPixelFormat(format);
    return b;
}

TEST(PNMWriter, KindsPassPnmfileAndReadBackInImageMagick)
{
    // Needs both ImageMagick and pnmfile. The written file must satisfy pnmfile, and ImageMagick
    // must decode the same samples our reader does.
    if (!HaveImageMagick() || !peertest::HaveTool("/usr/bin/pnmfile")) GTEST_SKIP() << "tools missing";
    struct TCase {
        const char* name;
        TQXPixelFormat format;
        int32_t bits, samples;
        const char* header;  // the written header's start
        const char* map;     // how ImageMagick reads it back
        int depth;
    } cases[] = {
        {"qx1g", qx1g, 8, 3, "P4 11 5\n", "rgb", 8},
        {"colour asked as 1 bit", qx24RGB, 1, 1, "P4 11 5\n", "rgb", 8},
        {"qx8g as grey", qx8g, 8, 1, "P5 11 5 255\n", "gray", 8},
        // One sample of 8 bits names the file the picture came from (a palette file's colours):
        // a colour picture stays in colour.
        {"colour with one sample", qx24RGB, 8, 1, "P6 11 5 255\n", "rgb", 8},
        {"palette with one sample", qx8p, 8, 1, "P6 11 5 255\n", "rgb", 8},
        {"qx16g", qx16g, 16, 1, "P5 11 5 65535\n", "gray", 16},
        {"colour as 16 bits", qx24RGB, 16, 3, "P6 11 5 65535\n", "rgb", 8},
        {"qxRGB48", qxRGB48, 16, 3, "P6 11 5 65535\n", "rgb", 16},
        {"colour", qx24RGB, 8, 3, "P6 11 5 255\n", "rgb", 8},
        {"16-bit grey read without native format", qx24RGB, 16, 1, "P6 11 5 255\n", "rgb", 8},
        {"grey as colour", qx8g, 8, 3, "P6 11 5 255\n", "rgb", 8},
        {"palette as colour", qx8p, 8, 3, "P6 11 5 255\n", "rgb", 8},
    };
    for (const TCase& c : cases) {
        auto source = Picture(c.format);
        const TWritten w = Write(*source, c.bits, c.samples);
        ASSERT_FALSE(w.Aborted) << c.name;
        // The source format picks the kind, not only bits and samples. For example, qx1g asked for
        // 8 bits and 3 samples still writes P4, and 16 bits with one sample from a 24-bit picture
        // writes P6 at 255.
        EXPECT_EQ(w.Bytes.substr(0, std::string(c.header).size()), c.header) << c.name;
        // Writing must not convert the caller's bitmap, even when the output kind differs from its
        // format.
        EXPECT_EQ(source->GetPixelFormat(), c.format) << c.name << ": the source stays as it was";
        const std::string path = imagingtest::TempPNMPath("pnm_written.pnm");
        peertest::WriteFile(path, w.Bytes);
        int status = -1;
        // pnmfile exits with 0 only on a file it accepts, so the status is the whole check. Its
        // output is discarded.
        peertest::Run("/usr/bin/pnmfile '" + path + "' >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << c.name;
        // What ImageMagick decodes equals what we wrote from, through our own reader too.
        const std::string im = peertest::ImageMagickSamples(path, c.map, c.depth);
        // Reads back natively only for the 16-bit comparisons, so WordBytes sees qx16g or qxRGB48.
        auto back = Read(w.Bytes, c.depth == 16);
        ASSERT_FALSE(back->Aborted) << c.name;
        std::string expected;
        // At 16 bits the source words must survive exactly, both through our reader and through
        // ImageMagick.
        if (c.depth == 16) {
            expected = WordBytes(*source);
            EXPECT_EQ(WordBytes(back->Bitmap), expected) << c.name;
        } else {
            expected = RGBBytes(back->Bitmap);
            if (std::string(c.map) == "gray") {
                std::string grey;
                // For the grey map, only the red byte of each pixel is kept; a grey pixel has
                // equal red, green and blue.
                for (size_t i = 0; i < expected.size(); i += 3) grey += expected[i];
                expected = grey;
            }
            // An 8-bit colour or palette picture written as rgb must round-trip without change;
            // other kinds may lose detail, so only agreement with ImageMagick is required.
            if ((c.format == qx24RGB || c.format == qx8p) && std::string(c.map) == "rgb" && c.bits == 8) {
                EXPECT_EQ(RGBBytes(back->Bitmap), RGBBytes(*source)) << c.name;
            }
        }
        EXPECT_EQ(im, expected) << c.name;
        std::filesystem::remove(path);
    }
}

TEST(PNMWriter, CommentsRoundTripAsLinesAfterTheMagic)
{
    auto source = Picture(qx24RGB, 2, 1);
    // A 2×1 picture keeps the pixel data short after the header.
    const TWritten w = Write(*source, 8, 3, {"first", "second one"});
    // 33 characters: "P6 \n" (4), "# first\n" (8), a blank line (1), "# second one\n" (13) and "2
    // 1 255" (7). Each comment is its own line after the magic.
    EXPECT_EQ(w.Bytes.substr(0, 33), "P6 \n# first\n\n# second one\n2 1 255");
    auto back = Read(w.Bytes);
    EXPECT_EQ(back->Params.PXMComments, (std::vector<plat::ByteString>{"first", "second one"}));
    EXPECT_EQ(RGBBytes(back->Bitmap), RGBBytes(*source));
}

// Accepts the first Limit bytes, then nothing.
class TShortStream : public plat::TMemoryStream {
public:
    // Behaves as a memory stream that stops taking bytes once Size reaches the limit.
    explicit TShortStream(int64_t limit) : FLimit(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // Writes as much as still fits. With limit 5, an 11-byte write stores 5 bytes and reports
        // 5, and every later write reports 0.
        const int64_t room = std::max<int64_t>(0, std::min(count, FLimit - Size()));
        return room > 0 ? plat::TMemoryStream::Write(buffer, room) : 0;
    }

private:
    int64_t FLimit;
};

TEST(PNMWriter, NoRuleOrAShortWriteSetsTheFlag)
{
    // CMYK with four samples matches no Netpbm kind; the writer must raise the flag and emit no
    // bytes at all.
    auto cmyk = Picture(qxCMYK);
    const TWritten none = Write(*cmyk, 8, 4);
    EXPECT_TRUE(none.Aborted);
    EXPECT_TRUE(none.Bytes.empty());

    auto source = Picture(qx24RGB);
    // Every limit is smaller than the header plus 11×5×3 = 165 bytes of pixels, so each write
    // falls short and must raise the flag.
    for (int64_t limit : {0, 5, 40}) {
        TShortStream out(limit);
        TQXIOParams params;
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        WritePXMStream(out, *source, params, progress);
        EXPECT_TRUE(aborting) << limit;
    }
}

// ---- Detection -------------------------------------------------------------------------------------

TEST(PNMProbe, AnswersAndPutsThePositionBack)
{
    struct TCase {
        std::string bytes;
        bool pnm;
    } cases[] = {
        {"P6 3 2 255\n", true},
        {"P4\n3 2\n", true},
        {"P1 3 2", true},                        // a bitmap needs no maxval
        {"# made by hand\nP5\n# w\n3\n2\n255\n", true},
        {"P5 3 2", true},                        // the maxval token is not looked at
        {"P5 0 2 255", false},
        {"P5 3", false},
        {"P7 3 2 255", false},
        {"p6 3 2 255", false},
        {"P6x 3 2 255", false},
        {"", false},
        {std::string(600, '#') + "\nP5 3 2 255", true},  // one long comment is one token
    };
    for (const TCase& c : cases) {
        // The "xyz" prefix puts the check in the middle of the stream, so it must restore position
        // 3, not rewind to 0.
        plat::TStringStream stream("xyz" + c.bytes);
        stream.Seek(3, plat::soBeginning);
        EXPECT_EQ(IsPXMStream(stream), c.pnm) << c.bytes;
        // Rejected input must also leave the position unchanged.
        EXPECT_EQ(stream.Position(), 3);
    }
    // 501 tokens at most: 501 comments hide the magic.
    std::string many;
    // 501 comment tokens use up the whole token budget before the magic is reached.
    for (int i = 0; i < 501; ++i) many += "#\n";
    plat::TStringStream hidden(many + "P5 3 2 255");
    EXPECT_FALSE(IsPXMStream(hidden));
    // Dropping 6 bytes removes three "#\n" comments, leaving 498. Those plus the magic, width and
    // height make exactly 501 tokens.
    plat::TStringStream seen(many.substr(6) + "P5 3 2 255");  // 498 comments, magic, width, height
    EXPECT_TRUE(IsPXMStream(seen));
}

TEST(PNMToken, ReadsRunsAndComments)
{
    // Blanks, tabs and commas end a token, but "x" does not. A comment runs to the line end and is
    // returned as one token.
    plat::TStringStream stream("  P5\t#  a note  \r\n12x7,,end");
    // "#a note" shows the blanks after "#" and before the line end being dropped; the empty string
    // marks the end of the stream.
    const plat::ByteString expected[] = {"P5", "#a note", "12x7", "end", ""};
    for (const plat::ByteString& e : expected) EXPECT_EQ(ReadPXMToken(stream), e);
}

}  // namespace
