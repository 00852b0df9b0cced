/*
 * Tests the GIF reader, the frame reader and the writer. Fixtures are built byte by byte with
 * TGifBuilder (its image data coded by GIFLZWEncode) or taken from the test data, and they reach
 * ReadGIFStream through ReadBytes. The results are checked against hand-worked pixels, the
 * TQXIOParams block, or external decoders: ImageMagick's convert and Pillow under python3, both
 * run through popen. Writer tests go through WriteGIF and then read the file back with our reader
 * or with convert. Failure is reported through the atomic aborting flag in TQXProgressRec, which
 * each helper copies out after the call. The process-wide codec pixel limit is changed in one test
 * and put back at its end.
 */
#include "imaging/codecs/gif_codec.h"

#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/gif_lzw.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxmask.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "../proc/pnm_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace imaging;
using Bytes = std::vector<uint8_t>;

// Tests that need convert skip unless an executable exists at this fixed path.
bool HaveImageMagick() { return ::access("/usr/bin/convert", X_OK) == 0; }

// Runs the command through the shell and returns what it wrote to standard output. Standard error
// is not captured, so callers redirect it themselves. The exit status is dropped, and a failed
// popen gives an empty string.
std::string RunCommand(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    // Reads 4096-byte chunks until fread returns 0, at end of output or on error.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

void WriteFile(const std::string& path, const void* data, size_t size)
{
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a later command reads it. Write errors are not reported.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Slurps the whole file. A file that cannot be opened yields an empty vector, which callers
    // check for.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- A small GIF builder for fixtures the reader must cope with.

struct TGifBuilder {
    // Public so that tests can splice raw bytes, such as short control blocks or hand-made
    // descriptors, between builder calls.
    Bytes b;
    // Little-endian, the byte order of every GIF 16-bit field. Values above 65535 keep only their
    // low 16 bits.
    void Put16(int v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    // Header and screen; tableBits 0 for no global table.
    TGifBuilder& Header(int w, int h, const Bytes& table = {}, int tableBits = 0, uint8_t background = 0)
    {
        b.insert(b.end(), {'G', 'I', 'F', '8', '9', 'a'});
        Put16(w);
        Put16(h);
        // Packed screen byte: global-table flag, then colour resolution and table size, each as
        // bits minus one. For tableBits 2 this is 0x80 | 1 << 4 | 1 = 0x91; with no table it is 0.
        b.push_back(uint8_t(tableBits > 0 ? 0x80 | (tableBits - 1) << 4 | (tableBits - 1) : 0));
        // Background colour index, followed by a zero aspect-ratio byte.
        b.push_back(background);
        b.push_back(0);
        // The global table comes straight after the 13 header bytes, which is why tests find the
        // first block at 13 plus the table size.
        Table(table, tableBits);
        return *this;
    }
    void Table(const Bytes& rgb, int bits)
    {
        Bytes t = rgb;
        // Pads with zeros or truncates to exactly 3 << bits bytes. For example, bits 1 takes 6
        // bytes and bits 2 takes 12. Bits 0 writes nothing.
        t.resize(bits > 0 ? size_t(3) << bits : 0, 0);
        b.insert(b.end(), t.begin(), t.end());
    }
    TGifBuilder& Control(uint8_t packed, int delay, uint8_t transparent)
    {
        // Graphic control extension with a 4-byte block. The packed byte holds the disposal in
        // bits 2 to 4 and the transparency flag in bit 0, so 0x0C | 1 is disposal 3 with
        // transparency.
        b.insert(b.end(), {0x21, 0xF9, 4, packed});
        Put16(delay);
        // Transparent index, then the block terminator.
        b.insert(b.end(), {transparent, 0});
        return *this;
    }
    TGifBuilder& Comment(const std::vector<std::string>& subBlocks)
    {
        b.insert(b.end(), {0x21, 0xFE});
        // Each string becomes one sub-block behind its length byte, and a zero byte ends the
        // extension.
        for (const std::string& s : subBlocks) {
            b.push_back(uint8_t(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        }
        b.push_back(0);
        return *this;
    }
    TGifBuilder& Image(int w, int h, const Bytes& pixels, int codeSize, const Bytes& local = {}, int localBits = 0,
                       bool interlaced = false)
    {
        // Image descriptor at position 0,0. Its packed byte carries the local-table flag and size
        // (localBits minus one) and 0x40 for interlace.
        b.push_back(0x2C);
        Put16(0);
        Put16(0);
        Put16(w);
        Put16(h);
        b.push_back(uint8_t((localBits > 0 ? 0x80 | (localBits - 1) : 0) | (interlaced ? 0x40 : 0)));
        Table(local, localBits);
        plat::TMemoryStream s;
        // GIFLZWEncode takes height before width. Its whole output is copied in, starting with the
        // byte that follows the 10-byte descriptor, which the bad-code-size case overwrites.
        GIFLZWEncode(s, h, w, interlaced, pixels.data(), codeSize);
        Bytes coded(size_t(s.Size()));
        s.SetPosition(0);
        s.Read(coded.data(), int64_t(coded.size()));
        b.insert(b.end(), coded.begin(), coded.end());
        return *this;
    }
    Bytes Done()
    {
        // Appends the trailer and returns a copy of the bytes.
        b.push_back(0x3B);
        return b;
    }
};

// One-bit tables: here index 0 is black and index 1 white; the next table has them the other way
// round. Tests use the two orders to see which pixel format the reader picks.
const Bytes kBlackWhite = {0, 0, 0, 255, 255, 255};
const Bytes kWhiteBlack = {255, 255, 255, 0, 0, 0};

// Frames starts at -1 so that a count the reader never set shows up. The reader fills Mask only
// when the frame has transparent pixels it keeps.
struct TReadResult {
    TQXBitmap Bitmap;
    std::unique_ptr<TQXMask> Mask;
    int32_t Frames = -1;
    bool Aborted = false;
};

void ReadBytes(const Bytes& data, TQXIOParams& params, TReadResult& r, bool preview = false, bool ignoreAlpha = false)
{
    plat::TMemoryStream s;
    s.Write(data.data(), int64_t(data.size()));
    s.SetPosition(0);
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // preview and ignoreAlpha pass straight through. The aborting flag is the only sign of failure
    // the tests look at.
    ReadGIFStream(s, r.Bitmap, r.Frames, params, progress, preview, r.Mask, ignoreAlpha);
    r.Aborted = aborting;
}

// The bitmap as RGBA bytes, alpha from the mask (255 without one).
std::string ToRGBA(TReadResult& r)
{
    std::string out;
    for (int32_t y = 0; y < r.Bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < r.Bitmap.GetWidth(); ++x) {
            const TQXRGB c = r.Bitmap.GetPixelRGB(x, y);
            out += char(c.r);
            out += char(c.g);
            out += char(c.b);
            out += char(r.Mask ? r.Mask->GetScanline(y)[x] : 255);
        }
    return out;
}

Bytes WriteGIF(TQXBitmap& bitmap, TQXIOParams& params, bool* aborted = nullptr)
{
    plat::TMemoryStream s;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    // The stream's bytes are returned even when the write aborts; the writer tests expect them
    // empty in that case.
    WriteGIFStream(s, bitmap, params, progress);
    if (aborted != nullptr) *aborted = aborting;
    Bytes out(size_t(s.Size()));
    s.SetPosition(0);
    s.Read(out.data(), int64_t(out.size()));
    return out;
}

// A picture of `colours` distinct colours in blocks and stripes.
std::unique_ptr<TQXBitmap> Picture(int32_t w, int32_t h, int colours)
{
    auto bitmap = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Mixes a column step, a row step and a product term so colours form blocks and
            // stripes. For example, x = 4 and y = 1 give (1 + 5 + 4) % colours. Because 37 is odd,
            // k * 37 taken to a byte differs for every k below 256, so up to 256 colours stay
            // distinct.
            const int k = (x / 3 + y * 5 + (x * y) % 7) % colours;
            bitmap->SetPixel24(x, y, TQXRGB{uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 89 % 256)});
        }
    return bitmap;
}

// ---- Reader

TEST(GIFReader, MatchesImageMagick)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::filesystem::path data = std::filesystem::path(QS_TEST_DATA_DIR);
    // native sets NativePixelFormat. frames is the frame count the reader must report for the
    // file.
    struct Case {
        const char* file;  // under tests/data
        int32_t frame;
        bool native;
        int32_t frames;
    } const cases[] = {
        {"gif/colors200.gif", 0, false, 1},  {"gif/colors200.gif", 0, true, 1}, {"gif/interlaced.gif", 0, false, 1},
        {"gif/colors5.gif", 0, false, 1},    {"gif/gray.gif", 0, true, 1},      {"gif/transparent.gif", 0, false, 1},
        {"gif/mono9.gif", 0, false, 1},      {"gif/animated.gif", 1, false, 3}, {"gif/animated.gif", 2, true, 3},
        {"io/rose.gif", 0, false, 1},
    };
    for (const Case& c : cases) {
        const std::string file = (data / c.file).string();
        const Bytes bytes = ReadFile(file);
        ASSERT_FALSE(bytes.empty()) << file;
        TQXIOParams params;
        params.NativePixelFormat = c.native;
        params.GIFImageIndex = c.frame;
        TReadResult r;
        ReadBytes(bytes, params, r);
        ASSERT_FALSE(r.Aborted) << file;
        EXPECT_EQ(r.Frames, c.frames) << file;
        const std::string frame = file + "[" + std::to_string(c.frame) + "]";
        // file[n] makes convert decode frame n only. With no mask our alpha is 255, which must
        // then be what convert reports too.
        EXPECT_EQ(ToRGBA(r), RunCommand("/usr/bin/convert '" + frame + "' -depth 8 rgba:-")) << frame;
    }
}

TEST(GIFReader, SecondOfThreeFramesWithItsControlValues)
{
    // Four entries, the last 9,9,9, which frame 1 names as its transparent index.
    const Bytes table = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const Bytes frame0 = {0, 0, 0, 0}, frame1 = {1, 2, 2, 1, 0, 1}, frame2 = {2};
    // An 8 x 8 screen with three frames of different sizes. Only frame 1's control extension
    // (disposal 3, delay 25, transparent index 3) should reach the parameters.
    const Bytes gif = TGifBuilder()
                          .Header(8, 8, table, 2)
                          .Control(0x04, 10, 0)
                          .Image(2, 2, frame0, 2)
                          .Control(0x0C | 1, 25, 3)
                          .Image(3, 2, frame1, 2)
                          .Control(0x08, 40, 0)
                          .Image(1, 1, frame2, 2)
                          .Done();
    TQXIOParams params;
    params.GIFImageIndex = 1;
    TReadResult r;
    ReadBytes(gif, params, r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Frames, 3);
    EXPECT_EQ(params.ImageCount, 3);
    EXPECT_EQ(params.GIFDelayTime, 25);
    EXPECT_EQ(params.GIFAction, 3);
    EXPECT_TRUE(params.GIFTranspFlag);
    EXPECT_EQ(params.GIFTranspColor, (TQXRGB{9, 9, 9}));
    EXPECT_EQ(params.GIFWinWidth, 8);
    EXPECT_EQ(params.BitsPerSample, 2);
    EXPECT_EQ(params.PaletteCount(), 4);
    ASSERT_EQ(r.Bitmap.GetWidth(), 3);
    ASSERT_EQ(r.Bitmap.GetHeight(), 2);
    // Index 1 is green and index 2 is the file's 0,0,255. The expected values write TQXRGB with
    // the file's bytes in reverse order, so that entry reads {255, 0, 0}.
    EXPECT_EQ(r.Bitmap.GetPixel24(0, 0), (TQXRGB{0, 255, 0}));
    EXPECT_EQ(r.Bitmap.GetPixel24(1, 0), (TQXRGB{255, 0, 0}));
    EXPECT_EQ(r.Mask, nullptr);  // index 3 is never used

    // Preview counts without decoding; an index past the last frame leaves the bitmap alone.
    for (int32_t index : {1, 5}) {
        TQXIOParams p;
        p.GIFImageIndex = index;
        TReadResult keep;
        keep.Bitmap.Allocate(4, 4, qx8g);
        // Index 1 is read as a preview and index 5 as a full read. Both must count three frames
        // and leave the 4 x 4 grey bitmap allocated beforehand untouched.
        ReadBytes(gif, p, keep, index == 1);
        EXPECT_FALSE(keep.Aborted);
        EXPECT_EQ(keep.Frames, 3);
        EXPECT_EQ(keep.Bitmap.GetWidth(), 4);
        EXPECT_EQ(keep.Bitmap.GetPixelFormat(), qx8g);
    }
}

TEST(GIFReader, PaletteDecidesThePixelFormat)
{
    // Nine pixels wide: the ninth must survive the packing into qx1g.
    const Bytes pixels = {0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0};
    struct Case {
        Bytes table;
        bool native;
        TQXPixelFormat format;
    } const cases[] = {
        {kBlackWhite, false, qx1g},
        {kBlackWhite, true, qx1g},
        {kWhiteBlack, false, qx24RGB},
        {kWhiteBlack, true, qx8p},
    };
    for (const Case& c : cases) {
        // A 1-bit table with LZW code size 1, nine pixels by two rows.
        const Bytes gif = TGifBuilder().Header(9, 2, c.table, 1).Image(9, 2, pixels, 1).Done();
        TQXIOParams params;
        params.NativePixelFormat = c.native;
        TReadResult r;
        ReadBytes(gif, params, r);
        ASSERT_FALSE(r.Aborted);
        ASSERT_EQ(r.Bitmap.GetPixelFormat(), c.format);
        // The native white-black read keeps the table as a two-entry palette.
        if (c.format == qx8p) {
            EXPECT_EQ(r.Bitmap.PaletteUsed(), 2);
        }
        for (int32_t i = 0; i < 18; ++i) {
            // A pixel is white when "table is black-white" equals "index is 1". For example, with
            // the white-black table, index 1 gives false == true, which is black (0).
            const uint8_t v = (c.table == kBlackWhite) == (pixels[size_t(i)] == 1) ? 255 : 0;
            EXPECT_EQ(r.Bitmap.GetPixelRGB(i % 9, i / 9), (TQXRGB{v, v, v})) << i;
        }
    }
}

TEST(GIFReader, TransparentPixelsGoToTheMask)
{
    const Bytes table = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3};
    const Bytes pixels = {0, 2, 2, 1, 0, 2};
    // Control packed byte 1 sets the transparency flag, with index 2 transparent.
    const Bytes gif = TGifBuilder().Header(3, 2, table, 2).Control(1, 0, 2).Image(3, 2, pixels, 2).Done();
    TQXIOParams params;
    TReadResult r;
    ReadBytes(gif, params, r);
    ASSERT_NE(r.Mask, nullptr);
    // Mask bytes are 0 where the index is the transparent one and 255 elsewhere.
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(r.Mask->GetScanline(i / 3)[i % 3], pixels[size_t(i)] == 2 ? 0 : 255);
    // The file's entry 2 is 70,80,90, written here in the reversed TQXRGB brace order.
    EXPECT_EQ(params.GIFTranspColor, (TQXRGB{90, 80, 70}));

    TQXIOParams again;
    TReadResult ignored;
    // ignoreAlpha set, so the same file reads with no mask.
    ReadBytes(gif, again, ignored, false, true);
    EXPECT_EQ(ignored.Mask, nullptr);
}

// Indexes past the colour table read black, and a frame without any table reads grey levels.
TEST(GIFReader, UndefinedColoursAreDefined)
{
    const Bytes pixels = {0, 1, 2, 3, 200, 7};
    // Code size 8 lets indexes reach 200 while the table has only two entries. The file's red
    // entry is index 0, expected as {0, 0, 255} in reversed brace order.
    const Bytes withTable = TGifBuilder().Header(6, 1, {255, 0, 0, 0, 0, 255}, 1).Image(6, 1, pixels, 8).Done();
    // No global table and no local one: each index reads as the grey level of its own value,
    // reported as 8 bits per sample.
    const Bytes noTable = TGifBuilder().Header(6, 1).Image(6, 1, pixels, 8).Done();
    TQXIOParams p1, p2;
    TReadResult r1, r2;
    ReadBytes(withTable, p1, r1);
    ReadBytes(noTable, p2, r2);
    ASSERT_FALSE(r1.Aborted);
    ASSERT_FALSE(r2.Aborted);
    EXPECT_EQ(r1.Bitmap.GetPixel24(0, 0), (TQXRGB{0, 0, 255}));
    EXPECT_EQ(r1.Bitmap.GetPixel24(1, 0), (TQXRGB{255, 0, 0}));
    for (int32_t x = 2; x < 6; ++x) EXPECT_EQ(r1.Bitmap.GetPixel24(x, 0), (TQXRGB{0, 0, 0})) << x;
    for (int32_t x = 0; x < 6; ++x) {
        const uint8_t v = pixels[size_t(x)];
        EXPECT_EQ(r2.Bitmap.GetPixel24(x, 0), (TQXRGB{v, v, v})) << x;
    }
    EXPECT_EQ(p2.BitsPerSample, 8);
}

TEST(GIFReader, CommentsOfEveryFrameOneLinePerSubBlock)
{
    const Bytes gif = TGifBuilder()
                          .Header(1, 1, kBlackWhite, 1)
                          .Comment({"first", "second"})
                          .Image(1, 1, {1}, 2)
                          .Comment({"third"})
                          .Image(1, 1, {0}, 2)
                          .Done();
    TQXIOParams params;
    // A stale entry must be replaced, not appended to.
    params.GIFComments = {"stale"};
    TReadResult r;
    ReadBytes(gif, params, r);
    EXPECT_EQ(r.Frames, 2);
    // Comments of both frames are gathered, one entry per sub-block.
    EXPECT_EQ(params.GIFComments, (std::vector<plat::ByteString>{"first", "second", "third"}));
}

TEST(GIFReader, BadFilesSetTheAbortingFlag)
{
    const Bytes good = TGifBuilder().Header(2, 2, kBlackWhite, 1).Image(2, 2, {0, 1, 1, 0}, 2).Done();
    Bytes notGif = good;
    notGif[0] = 'J';
    // Only the 13 bytes of signature and screen descriptor, with neither table nor image.
    const Bytes headerOnly(good.begin(), good.begin() + 13);
    Bytes badCodeSize = good;
    // 13 header bytes, a 6-byte table and the 10-byte descriptor put this at the LZW minimum code
    // size, here set to a value the reader must refuse.
    badCodeSize[13 + 6 + 10] = 12;  // after header, table and descriptor
    const Bytes huge = TGifBuilder().Header(1, 1, kBlackWhite, 1).Image(1, 1, {1}, 2).Done();
    Bytes hugeFrame = huge;
    // Width sits at descriptor offsets 5 and 6, after the separator and the two 16-bit positions;
    // height is at 7 and 8.
    hugeFrame[13 + 6 + 5] = 0xFF;  // width 65535
    hugeFrame[13 + 6 + 6] = 0xFF;
    hugeFrame[13 + 6 + 7] = 0xFF;  // height 65535
    hugeFrame[13 + 6 + 8] = 0xFF;
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"not GIF", notGif}, {"header only", headerOnly}, {"bad code size", badCodeSize}, {"huge frame", hugeFrame},
    };
    for (const auto& c : cases) {
        TQXIOParams params;
        TReadResult r;
        ReadBytes(c.data, params, r);
        EXPECT_TRUE(r.Aborted) << c.name;
        // An aborted read must leave the bitmap unallocated.
        EXPECT_TRUE(r.Bitmap.IsEmpty()) << c.name;
    }
    // Preview reads the huge frame's sizes without allocating anything.
    TQXIOParams params;
    TReadResult r;
    // Preview only reports the sizes, so the same frame passes without aborting.
    ReadBytes(hugeFrame, params, r, true);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(params.Width, 65535);
}

// Frames the data cannot fill are refused before anything is allocated (an 80-byte file once
// took 2 GB); a small frame whose data end early still reads, the rest index 0. The index buffer,
// the bitmap and the mask count together against the byte limit.
TEST(GIFReader, FramesTheDataCannotFillOrTheMemoryCannotHold)
{
    Bytes hugeFrame = TGifBuilder().Header(1, 1, kBlackWhite, 1).Image(1, 1, {1}, 2).Done();
    // Bytes 0x00 0x40 are 0x4000 = 16384 little-endian, while the data still hold a single pixel.
    hugeFrame[13 + 6 + 5] = 0x00;  // 16384 x 16384
    hugeFrame[13 + 6 + 6] = 0x40;
    hugeFrame[13 + 6 + 7] = 0x00;
    hugeFrame[13 + 6 + 8] = 0x40;
    Bytes shortData = hugeFrame;
    // 100 x 100, with one coded pixel of index 1 (white). The other 9999 pixels must read as index
    // 0 (black).
    shortData[13 + 6 + 6] = 0;  // 100 x 100
    shortData[13 + 6 + 5] = 100;
    shortData[13 + 6 + 8] = 0;
    shortData[13 + 6 + 7] = 100;
    {
        TQXIOParams params;
        TReadResult r;
        ReadBytes(hugeFrame, params, r);
        EXPECT_TRUE(r.Aborted);
        EXPECT_TRUE(r.Bitmap.IsEmpty());
    }
    {
        TQXIOParams params;
        TReadResult r;
        ReadBytes(shortData, params, r);
        EXPECT_FALSE(r.Aborted);
        ASSERT_EQ(r.Bitmap.GetWidth(), 100);
        EXPECT_EQ(r.Bitmap.GetPixelRGB(0, 0), kQXWhite);
        EXPECT_EQ(r.Bitmap.GetPixelRGB(99, 99), kQXBlack);
    }
    // 205 x 205 of index 0, with and without a transparent index: 42025 index bytes and 126280
    // of qx24RGB fit the limit of 3 x 65536 bytes and a thirty-second more, a mask of 42025 more
    // does not.
    const int64_t limit = CodecPixelLimit();
    // The limit counts pixels, so 1 << 16 allows 3 x 65536 + 65536 / 32 = 202752 bytes. The
    // qx24RGB figure is 205 rows of 616 bytes. Indexes plus bitmap make 168305, which fits; the
    // mask adds 42025 for 210330, which does not.
    SetCodecPixelLimit(1 << 16);
    const Bytes colours = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3};
    for (bool transparent : {false, true}) {
        const Bytes gif = TGifBuilder()
                              .Header(205, 205, colours, 2)
                              .Control(transparent ? 1 : 0, 0, 3)
                              .Image(205, 205, Bytes(42025, 0), 2)
                              .Done();
        TQXIOParams params;
        TReadResult r;
        ReadBytes(gif, params, r);
        EXPECT_EQ(r.Aborted, transparent);
        EXPECT_EQ(r.Bitmap.IsEmpty(), transparent);
    }
    // The limit is process-wide state, so it is put back for the tests that follow.
    SetCodecPixelLimit(limit);
}

// Frame 0 of every GIF in the corpus, as the I/O component composes it, against Pillow's first
// frame, both flattened on black. Files Pillow cannot read are skipped.
TEST(GIFReader, CorpusFirstFramesMatchPillow)
{
    const std::filesystem::path dir = std::filesystem::path(QS_CORPUS_DIR) / "images";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
    // Pillow's presence is probed by importing it; anything but "1" skips the test.
    if (RunCommand("/usr/bin/python3 -c 'import PIL; print(1)' 2>/dev/null") != "1\n") GTEST_SKIP() << "no Pillow";
    const std::string raw = ::testing::TempDir() + "gif_first_frame.rgba";
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".gif") continue;
        const std::string file = entry.path().string();
        // The output file is reused for every GIF. Removing it first means a failed Pillow run
        // leaves nothing that could be taken for this file's pixels.
        std::filesystem::remove(raw);
        // Pillow writes width and height as text, a newline, then RGBA bytes.
        RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.seek(0); "
                   "im = im.convert('RGBA'); f = open(sys.argv[2], 'wb'); f.write(b'%d %d\\n' % im.size); "
                   "f.write(im.tobytes())\" '" + file + "' '" + raw + "' 2>/dev/null");
        const Bytes theirs = ReadFile(raw);
        const auto newline = std::find(theirs.begin(), theirs.end(), uint8_t('\n'));
        // Files Pillow failed on, or whose output size does not match width x height x 4, are
        // skipped without counting.
        if (newline == theirs.end()) continue;
        int w = 0, h = 0;
        if (std::sscanf(std::string(theirs.begin(), newline).c_str(), "%d %d", &w, &h) != 2) continue;
        const uint8_t* px = &*(newline + 1);
        if (theirs.end() - (newline + 1) != int64_t(w) * h * 4) continue;
        ++seen;
        SCOPED_TRACE(file);
        // Goes through the I/O component rather than ReadGIFStream, so its frame composition and
        // alpha handling are what get compared.
        TVantrelIO io(nullptr);
        io.Params().GIFImageIndex = 0;
        io.LoadFromFileGIF(plat::Utf8ToWide(file));
        ASSERT_FALSE(io.Aborting());
        TQXBitmap& ours = *io.Bitmap();
        EXPECT_EQ(ours.GetWidth(), w);
        EXPECT_EQ(ours.GetHeight(), h);
        if (ours.GetWidth() != w || ours.GetHeight() != h) continue;
        const bool alpha = ours.HasAlphaChannel();
        double error = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x, px += 4) {
                const TQXRGB c = ours.GetPixelRGB(x, y);
                const int a = alpha ? ours.GetAlpha(x, y) : 255;
                // Both sides are premultiplied by their alpha with integer division, which
                // flattens onto black. For example, 200 at alpha 128 becomes 100 on both sides.
                const int mine[3] = {c.r * a / 255, c.g * a / 255, c.b * a / 255};
                for (int k = 0; k < 3; ++k) {
                    const double d = mine[k] - px[k] * px[3] / 255;
                    error += d * d;
                }
            }
        const double mse = error / (double(w) * h * 3);
        // Identical frames give an MSE of 0, where the log would be infinite, so they count as 99
        // dB. Each file must reach 35 dB.
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 35.0);
    }
    // Skips when no file could be compared at all, so an empty run does not pass as a success.
    if (seen == 0) GTEST_SKIP() << "no GIF in the corpus that Pillow reads";
}

// A control extension whose block is shorter than four bytes spans the same bytes whether or
// not its frame is the one read: every index sees both frames, the short block's missing values 0.
TEST(GIFReader, ShortControlBlocksFrameTheFileTheSameForEveryIndex)
{
    // The first block has size 2 and holds only packed 0x09 (disposal 2, transparency) and one
    // delay byte, 7. The second has size 0, so all values are missing.
    for (const Bytes& control : {Bytes{0x21, 0xF9, 2, 0x09, 7, 0}, Bytes{0x21, 0xF9, 0}}) {
        TGifBuilder builder;
        builder.Header(2, 2, kBlackWhite, 1);
        // The odd block goes before frame 0, as raw bytes with no builder help.
        builder.b.insert(builder.b.end(), control.begin(), control.end());
        const Bytes gif = builder.Image(2, 2, {1, 0, 0, 1}, 2).Control(0x04, 5, 0).Image(1, 1, {1}, 2).Done();
        for (int32_t index : {0, 1}) {
            SCOPED_TRACE(index);
            TQXIOParams params;
            params.GIFImageIndex = index;
            TReadResult r;
            ReadBytes(gif, params, r);
            EXPECT_FALSE(r.Aborted);
            EXPECT_EQ(r.Frames, 2);
            // Frame 0 is 2 x 2 and frame 1 is 1 x 1, so the width tells which frame was read.
            EXPECT_EQ(r.Bitmap.GetWidth(), 2 - index);
            if (index == 0) {
                // From the two-byte block, disposal 2, the transparency flag and delay 7 come
                // through. The empty block leaves all three at 0.
                EXPECT_EQ(params.GIFAction, control.size() > 3 ? 2 : 0);
                EXPECT_EQ(params.GIFTranspFlag, control.size() > 3);
                EXPECT_EQ(params.GIFDelayTime, control.size() > 3 ? 7 : 0);
            }
        }
    }
}

// ---- Frame reader

// Every frame read in order from one walk, with and without cropping, against ReadGIFStream
// reading that frame from the start: same values in the block, same count; uncropped the same
// pixels and mask, cropped the top rows of them, the rows below index 0 as TailColor and
// TailTransparent say. The frames end early (some interlaced), use local tables and index 0 as
// their transparent colour or another.
TEST(GIFFrameReader, ReadsEachFrameAsReadGIFStreamDoes)
{
    const Bytes table = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    // Frames of w x h whose data hold only their first `pixels` pixels (in the order they arrive).
    struct TFrame {
        int w, h, pixels;
        bool interlaced;
        uint8_t control;  // packed byte: disposal and transparency
        uint8_t transparent;
        bool local;
    };
    // The frames claim sizes up to 1000 x 600 while their data hold only tens or hundreds of
    // indexes, so the decoder runs out of data well before the last row.
    const TFrame frames[] = {
        {7, 5, 35, false, 0x04, 0, false},           // whole
        {1000, 600, 10, false, 0x08 | 1, 0, false},  // transparent index 0 below the data
        {1000, 600, 30, false, 0x04 | 1, 2, false},  // opaque index 0 below
        {1000, 600, 12, true, 0x08 | 1, 1, true},    // interlaced: rows of the first pass
        {100, 3000, 300, true, 0x04, 0, false},      // interlaced: three rows, kept into the last pass
        {9, 40, 36 * 9, true, 0x08 | 1, 0, true},    // interlaced, into the last pass
    };
    TGifBuilder builder;
    builder.Header(64, 48, table, 2).Comment({"before"});
    for (const TFrame& f : frames) {
        builder.Control(f.control, 7, f.transparent);
        Bytes pixels(size_t(f.pixels));
        // A repeating pattern of indexes 0 to 3.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + i / 5) % 4);
        // The descriptor gives the full height, the data only the first rows.
        builder.b.push_back(0x2C);
        // Written by hand at position 1,2, which the GIFXPos and GIFYPos checks rely on.
        builder.Put16(1);
        builder.Put16(2);
        builder.Put16(f.w);
        builder.Put16(f.h);
        // 0x81 sets the local-table flag with size field 1, that is 4 entries, the 12 bytes of the
        // next line.
        builder.b.push_back(uint8_t((f.local ? 0x81 : 0) | (f.interlaced ? 0x40 : 0)));
        if (f.local) builder.Table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2);
        plat::TMemoryStream s;
        // Coded as one row of `pixels` indexes, without interlace, so the data carry exactly that
        // many indexes whatever the descriptor claims.
        GIFLZWEncode(s, 1, f.pixels, false, pixels.data(), 2);
        Bytes coded(size_t(s.Size()));
        s.SetPosition(0);
        s.Read(coded.data(), int64_t(coded.size()));
        builder.b.insert(builder.b.end(), coded.begin(), coded.end());
        // Every frame is followed by a comment, and "before" precedes the first, so each read must
        // collect the same comment list.
        builder.Comment({"after"});
    }
    const Bytes gif = builder.Done();
    const int32_t n = int32_t(std::size(frames));

    for (bool crop : {false, true}) {
        SCOPED_TRACE(crop);
        plat::TMemoryStream stream;
        stream.Write(gif.data(), int64_t(gif.size()));
        stream.SetPosition(0);
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        TQXIOParams first;
        // The frame reader walks the whole file once when it is built, filling the count into the
        // block it is given.
        TGIFFrameReader reader(stream, first, progress);
        ASSERT_EQ(reader.FrameCount(), n);
        EXPECT_EQ(first.ImageCount, n);
        for (int32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            TQXIOParams expected;
            expected.GIFImageIndex = i;
            TReadResult full;
            // The reference read of frame i, by ReadGIFStream from the start of a fresh stream.
            ReadBytes(gif, expected, full);
            ASSERT_FALSE(full.Aborted);

            TQXIOParams params;  // a block of its own, as the multi-image reader gives each frame
            TReadResult r;
            // ReadFrame returns the frame count, as ReadGIFStream's frame argument does. crop asks
            // for only the rows the data filled.
            r.Frames = reader.ReadFrame(i, r.Bitmap, params, progress, r.Mask, false, crop);
            ASSERT_FALSE(aborting);
            // After each frame the shared stream stands at the end of the file.
            EXPECT_EQ(stream.Position(), int64_t(gif.size()));
            EXPECT_EQ(r.Frames, full.Frames);
            EXPECT_EQ(params.ImageCount, n);
            EXPECT_EQ(params.GIFComments, expected.GIFComments);
            EXPECT_EQ(params.GIFWinWidth, 64);
            EXPECT_EQ(params.Width, frames[i].w);
            EXPECT_EQ(params.Height, frames[i].h);
            EXPECT_EQ(params.GIFXPos, 1);
            EXPECT_EQ(params.GIFYPos, 2);
            EXPECT_EQ(params.GIFAction, expected.GIFAction);
            EXPECT_EQ(params.GIFDelayTime, 7);
            EXPECT_EQ(params.GIFTranspFlag, expected.GIFTranspFlag);
            EXPECT_EQ(params.GIFTranspColor, expected.GIFTranspColor);
            EXPECT_EQ(params.GIFInterlaced, frames[i].interlaced);
            EXPECT_EQ(params.Palette, expected.Palette);

            const std::string want = ToRGBA(full), got = ToRGBA(r);
            if (!crop) {
                EXPECT_EQ(got, want);
                continue;
            }
            const int32_t rows = r.Bitmap.GetHeight();
            ASSERT_EQ(r.Bitmap.GetWidth(), frames[i].w);
            ASSERT_LE(rows, frames[i].h);
            // These frames' data cannot reach their last row, so the crop must remove rows.
            if (frames[i].h >= 600) {
                EXPECT_LT(rows, frames[i].h);
            }
            // The cropped bitmap must equal the top rows of the full read, four bytes per pixel.
            const std::string top = want.substr(0, size_t(rows) * size_t(frames[i].w) * 4);
            EXPECT_EQ(got, top);
            const TQXRGB tail = reader.TailColor();
            const std::string below = want.substr(top.size());
            for (size_t at = 0; at < below.size(); at += 4) {
                // Every pixel below the crop in the full read has the tail colour and is fully
                // transparent or fully opaque, as TailTransparent says.
                ASSERT_EQ(uint8_t(below[at + 3]), reader.TailTransparent() ? 0 : 255) << at;
                ASSERT_EQ(uint8_t(below[at]), tail.r) << at;
                ASSERT_EQ(uint8_t(below[at + 1]), tail.g) << at;
                ASSERT_EQ(uint8_t(below[at + 2]), tail.b) << at;
            }
        }
    }
}

// ---- Writer

TEST(GIFWriter, ImageMagickReadsBackTheSamePixels)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string file = imagingtest::TempPNMPath("gifwrite.gif");
    struct Case {
        const char* name;
        TQXPixelFormat format;
        int colours;
        int32_t bits;
        bool interlaced;
    } const cases[] = {
        {"rgb 8 bits", qx24RGB, 200, 8, false}, {"rgb interlaced", qx24RGB, 256, 8, true},
        {"rgb 4 bits", qx24RGB, 16, 4, false},  {"rgb 3 bits", qx24RGB, 5, 3, true},
        {"grey", qx8g, 256, 8, false},          {"paletted", qx8p, 100, 7, false},
        {"two colours at 1 bit", qx24RGB, 2, 1, false}, {"bw", qx1g, 2, 1, true},
        {"bw at 8 bits", qx1g, 2, 8, false},
    };
    for (const Case& c : cases) {
        auto source = Picture(41, 19, c.colours);
        std::unique_ptr<TQXBitmap> image = std::move(source);
        if (c.format != qx24RGB) {
            auto converted = std::make_unique<TQXBitmap>(41, 19, c.format);
            // The palette gets 256 entries before conversion so that no source colour has to be
            // merged.
            if (c.format == qx8p) converted->SetPaletteUsed(256);
            converted->CopyAndConvertFormat(*image);
            image = std::move(converted);
        }
        std::string expected;
        for (int32_t y = 0; y < 19; ++y)
            for (int32_t x = 0; x < 41; ++x) {
                // A two-colour image written at one bit keeps its two colours.
                const TQXRGB p = image->GetPixelRGB(x, y);
                expected += {char(p.r), char(p.g), char(p.b)};
            }
        TQXIOParams params;
        params.BitsPerSample = c.bits;
        params.GIFInterlaced = c.interlaced;
        bool aborted = true;
        const Bytes gif = WriteGIF(*image, params, &aborted);
        ASSERT_FALSE(aborted) << c.name;
        // The packed screen byte repeats the requested depth in resolution and size. For example,
        // 3 bits gives 0x80 | 0x20 | 0x02 = 0xA2.
        EXPECT_EQ(gif[10], 0x80 | (c.bits - 1) << 4 | (c.bits - 1)) << c.name;
        WriteFile(file, gif.data(), gif.size());
        // convert must give back exactly the source colours, so no case may lose a colour to the
        // depth it asks for.
        EXPECT_EQ(RunCommand("/usr/bin/convert '" + file + "' -depth 8 rgb:-"), expected) << c.name;
        // identify reports the interlace scheme as GIF for interlaced files and None otherwise.
        EXPECT_EQ(RunCommand("/usr/bin/identify -format '%[interlace]' '" + file + "'"), c.interlaced ? "GIF" : "None")
            << c.name;
    }
    std::remove(file.c_str());
}

// A coder of the hook's own, handed the whole index buffer.
void WholeBufferCoder(plat::TStream& stream, int32_t height, int32_t width, bool interlaced, const uint8_t* indexes,
                      int32_t bits)
{
    // The same encoder, so the two files can differ only through how the writer feeds it.
    GIFLZWEncode(stream, height, width, interlaced, indexes, bits);
}

// The built-in coder takes the picture a row at a time; a coder set in the parameters gets the
// whole index buffer. Both write the same file for every kind of picture.
TEST(GIFWriter, RowAtATimeWritesWhatTheWholeBufferWrites)
{
    struct Case {
        const char* name;
        TQXPixelFormat format;
        int colours;
        int32_t bits;
        bool interlaced, alpha;
    } const cases[] = {
        {"rgb many colours", qx24RGB, 4000, 8, false, false}, {"rgb interlaced", qx24RGB, 300, 8, true, false},
        {"rgb few colours", qx24RGB, 12, 4, true, false},     {"rgb with alpha", qx24RGB, 300, 8, false, true},
        {"paletted", qx8p, 100, 7, true, false},              {"grey", qx8g, 256, 8, false, false},
        {"bw", qx1g, 2, 1, true, false},                      {"two colours", qx24RGB, 2, 1, false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TQXBitmap> image = Picture(67, 45, c.colours);
        // More than 256 colours asked for: the picture becomes a gradient wrapped to bytes, which
        // the writer must reduce to its table.
        if (c.colours > 256)
            for (int32_t y = 0; y < 45; ++y)
                for (int32_t x = 0; x < 67; ++x)
                    image->SetPixel24(x, y, TQXRGB{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x * y)});
        if (c.format != qx24RGB) {
            auto converted = std::make_unique<TQXBitmap>(67, 45, c.format);
            if (c.format == qx8p) converted->SetPaletteUsed(256);
            converted->CopyAndConvertFormat(*image);
            image = std::move(converted);
        }
        if (c.alpha)
            for (int32_t x = 0; x < 67; ++x) image->SetAlpha(x, 7, uint8_t(x * 4));
        Bytes written[2];
        for (int k = 0; k < 2; ++k) {
            TQXIOParams params;
            params.BitsPerSample = c.bits;
            params.GIFInterlaced = c.interlaced;
            // The first write names GIFLZWEncode itself and the second the wrapper. The files must
            // match byte for byte.
            params.GIFLZWCompress = k == 0 ? &GIFLZWEncode : &WholeBufferCoder;
            bool aborted = true;
            written[k] = WriteGIF(*image, params, &aborted);
            ASSERT_FALSE(aborted) << c.name;
        }
        EXPECT_EQ(written[0], written[1]) << c.name;
        TQXIOParams readParams;
        TReadResult r;
        // The written file must also read back without aborting.
        ReadBytes(written[0], readParams, r);
        EXPECT_FALSE(r.Aborted) << c.name;
        EXPECT_EQ(r.Bitmap.GetWidth(), 67) << c.name;
    }
}

// With an alpha channel the last entry is the transparent one: 255 colours at 8 bits, and a
// 1-bit request becomes 2 bits so that white keeps an entry of its own.
TEST(GIFWriter, AlphaReservesTheLastEntry)
{
    for (int32_t bits : {8, 1}) {
        // 256 colours at 8 bits, so the writer must give one up for the transparent entry. At 1
        // bit, two picture colours plus the white pixel make three.
        auto image = Picture(10, 6, bits == 8 ? 256 : 2);
        if (bits == 1) image->SetPixel24(0, 0, TQXRGB{255, 255, 255});
        // Row 2 is transparent: alpha 0 for the first five pixels and 100 for the rest. The
        // read-back mask must be 0 for the whole row, so partial alpha 100 also lands on the
        // transparent entry.
        for (int32_t x = 0; x < 10; ++x) image->SetAlpha(x, 2, x < 5 ? 0 : 100);
        TQXIOParams params;
        params.BitsPerSample = bits;
        const Bytes gif = WriteGIF(*image, params);
        const int32_t written = bits == 8 ? 8 : 2;
        // The control extension starts right after the 13 header bytes and the 3 << written table
        // bytes, for example 13 + 768 at 8 bits.
        const size_t control = 13 + (size_t(3) << written);
        EXPECT_EQ(gif[10] & 7, written - 1);
        EXPECT_EQ(gif[control + 3] & 1, 1);                     // transparency flag
        // The transparent index is the last entry: 255 at 8 bits, 3 at 2 bits.
        EXPECT_EQ(gif[control + 6], (1 << written) - 1);        // transparent index
        // The three bytes just before the control extension are the last table entry.
        EXPECT_EQ(gif[control - 3] | gif[control - 2] | gif[control - 1], 0);  // reserved entry black

        TQXIOParams readParams;
        TReadResult r;
        ReadBytes(gif, readParams, r);
        ASSERT_FALSE(r.Aborted);
        ASSERT_NE(r.Mask, nullptr);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 10; ++x) {
                EXPECT_EQ(r.Mask->GetScanline(y)[x], y == 2 ? 0 : 255);
                if (y != 2) {
                    // Opaque pixels must keep their exact colours.
                    EXPECT_EQ(r.Bitmap.GetPixelRGB(x, y), image->GetPixelRGB(x, y)) << x << "," << y;
                }
            }
    }
}

// The transparent entry never costs the picture a colour: when the opaque pixels' colours fill
// the table asked for, the next depth is written; when they leave the reserved entry free, the
// depth asked for. Colours only transparent pixels have take no entry from the opaque ones.
TEST(GIFWriter, TheTransparentEntryNeverCostsAColour)
{
    for (int32_t bits : {1, 2, 3, 4, 7}) {
        for (bool full : {true, false}) {
            SCOPED_TRACE(std::to_string(bits) + (full ? " full" : " one short"));
            // For example, bits 3 gives 8 opaque colours when full and 7 when one short.
            const int32_t colours = (1 << bits) - (full ? 0 : 1);
            const int32_t w = 40, h = 8;
            auto image = std::make_unique<TQXBitmap>(w, h, qx24RGB);
            auto colour = [](int32_t k) { return TQXRGB{uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 89)}; };
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    image->SetPixel24(x, y, y == 0 ? TQXRGB{uint8_t(x), 7, 200} : colour((y * w + x) % colours));
            for (int32_t x = 0; x < w; ++x) image->SetAlpha(x, 0, uint8_t(x % 3 * 50));
            TQXIOParams params;
            params.BitsPerSample = bits;
            const Bytes gif = WriteGIF(*image, params);
            // 3 bits full is 8 colours plus the transparent entry, so 4 bits are written; one
            // short fits 3 bits. A 1-bit request is written at 2 bits either way.
            const int32_t written = full || bits == 1 ? bits + 1 : bits;
            ASSERT_EQ(gif[10] & 7, written - 1);

            TQXIOParams readParams;
            TReadResult r;
            ReadBytes(gif, readParams, r);
            ASSERT_FALSE(r.Aborted);
            ASSERT_NE(r.Mask, nullptr);
            int wrong = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // wrong counts mismatches and only the first three are reported, to keep a bad
                    // run's output short.
                    if (r.Mask->GetScanline(y)[x] != (y == 0 ? 0 : 255) && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": mask";
                    if (y != 0 && !(r.Bitmap.GetPixelRGB(x, y) == image->GetPixelRGB(x, y)) && wrong++ < 3)
                        ADD_FAILURE() << x << "," << y << ": colour";
                }
        }
    }
}

TEST(GIFWriter, HeaderOptionsAndExtensions)
{
    // 300 bytes: longer than one sub-block, so it must come back split as 255 and 45.
    const std::string longLine(300, 'c');
    struct Case {
        int32_t bits;
        plat::ByteString version;
        int32_t writtenBits;
        const char* signature;
    } const cases[] = {
        {0, "GIF87a", 8, "GIF87a"}, {9, "GIF89a", 8, "GIF89a"}, {16, "GIF90x", 8, "GIF89a"},
        {2, "", 2, "GIF89a"},       {4, "GIF8", 4, "GIF89a"},
    };
    for (const Case& c : cases) {
        auto image = Picture(5, 4, 3);
        TQXIOParams params;
        params.BitsPerSample = c.bits;
        params.GIFVersion = c.version;
        // The empty line does not come back, and the long one returns as two entries.
        params.GIFComments = {"one", "", longLine};
        params.GIFDelayTime = 123;
        params.GIFAction = 2;
        params.GIFXPos = 7;
        const Bytes gif = WriteGIF(*image, params);
        EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), c.signature);
        EXPECT_EQ(gif[10] & 7, c.writtenBits - 1);
        const size_t control = 13 + (size_t(3) << c.writtenBits);
        EXPECT_EQ(Bytes(gif.begin() + long(control), gif.begin() + long(control) + 8),
                  (Bytes{0x21, 0xF9, 4, 2 << 2, 123, 0, gif[control + 6], 0}));
        // The image descriptor follows the control extension directly. The comment lines come
        // after the image, and its x position, 7, is the descriptor's next byte.
        EXPECT_EQ(gif[control + 8], 0x2C);
        EXPECT_EQ(gif[control + 9], 7);

        TQXIOParams readParams;
        TReadResult r;
        ReadBytes(gif, readParams, r);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(readParams.GIFComments,
                  (std::vector<plat::ByteString>{"one", longLine.substr(0, 255), longLine.substr(255)}));
        EXPECT_EQ(readParams.GIFDelayTime, 123);
        EXPECT_EQ(readParams.GIFXPos, 7);
    }
    // No comment lines still give one (empty) comment extension before the trailer.
    auto image = Picture(2, 2, 2);
    TQXIOParams params;
    const Bytes gif = WriteGIF(*image, params);
    // Even with no comments, an empty comment extension (0x21 0xFE 0) comes before the trailer.
    EXPECT_EQ(Bytes(gif.end() - 4, gif.end()), (Bytes{0x21, 0xFE, 0, 0x3B}));
}

// A background or transparent colour the palette lacks maps to the nearest colour entry, never to
// the reserved transparent entry.
TEST(GIFWriter, MissingColoursNeverLandOnTheTransparentEntry)
{
    for (TQXPixelFormat format : {qx24RGB, qx8p}) {
        // 255 colours plus the transparent entry fill all 256 at 8 bits.
        auto image = Picture(16, 16, 255);
        if (format == qx8p) {
            auto paletted = std::make_unique<TQXBitmap>(16, 16, qx8p);
            paletted->SetPaletteUsed(256);
            paletted->CopyAndConvertFormat(*image);
            image = std::move(paletted);
        }
        // One transparent pixel is enough to reserve the last entry.
        image->SetAlpha(0, 0, 0);
        TQXIOParams params;
        params.BitsPerSample = 8;
        // A background colour the picture does not contain.
        params.GIFBackground = TQXRGB{1, 254, 3};
        const Bytes gif = WriteGIF(*image, params);
        // Byte 11 is the background index in the screen descriptor; it must stay below 255, the
        // reserved entry.
        EXPECT_LT(gif[11], 255);
    }
}

TEST(GIFWriter, SidesBeyondSixteenBitsWriteNothingAndSidesWithinReadBack)
{
    // 65536 does not fit the 16-bit width field.
    TQXBitmap wide(65536, 1, qx24RGB);
    TQXIOParams params;
    bool aborted = false;
    // The writer must refuse with no bytes and set the aborting flag.
    EXPECT_TRUE(WriteGIF(wide, params, &aborted).empty());
    EXPECT_TRUE(aborted);

    // A colour frame of 65535 x 1 whose data end close to the end of the file is a whole picture.
    TQXBitmap line(65535, 1, qx24RGB);
    for (int32_t x = 0; x < 65535; ++x)
        line.SetPixel24(x, 0, x % 3 == 0 ? TQXRGB{0xC0, 0x40, 0x20} : TQXRGB{0x20, 0x80, 0xC0});
    aborted = false;
    const Bytes gif = WriteGIF(line, params, &aborted);
    ASSERT_FALSE(aborted);
    TQXIOParams readParams;
    TReadResult r;
    ReadBytes(gif, readParams, r);
    EXPECT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.GetWidth(), 65535);
    EXPECT_EQ(r.Bitmap.GetPixelRGB(0, 0), line.GetPixelRGB(0, 0));
    // The first and last pixels show that the whole width came back.
    EXPECT_EQ(r.Bitmap.GetPixelRGB(65534, 0), line.GetPixelRGB(65534, 0));
}

}  // namespace
