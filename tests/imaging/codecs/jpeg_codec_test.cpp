/*
 * Tests the JPEG codec's reader, writer and helper scanners against pictures built in memory,
 * hand-made segment layouts and, when the ImageMagick command-line tools are installed, files
 * those tools write and read. Fixtures fill a bitmap, encode it with WriteJPEGStream and decode it
 * back with ReadJPEGStream. A TRun gives each call an abort flag that the codec sets on failure.
 * Byte helpers splice extra marker segments into an encoded stream, so tests can reach the start
 * finder, the length scanner, the ICC gatherer and marker keeping. Tests that change process-wide
 * settings (the codec pixel limit, EmbeddedICCEnabled) put them back right after the decode, so
 * later tests see the defaults.
 */
#include "imaging/codecs/codec_limits.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxicc.h"
#include "imaging/core/qxmarkers.h"
#include "imaging/io/color_conversion.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "imaging/core/icc_fixtures.h"
#include "imaging/proc/pnm_helpers.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace imaging;
using Bytes = std::vector<uint8_t>;

// ---- Fixtures made here

// A smooth colour picture with some detail, blue-green-red.
void FillPicture(TQXBitmap& b, int32_t w, int32_t h)
{
    // Byte 0 ramps with x, byte 1 with y, and byte 2 follows a sine between 28 and 228. With w =
    // 37, x = 36 gives 36 * 255 / 36 = 255. std::max(1, w - 1) keeps a one-pixel-wide picture from
    // dividing by zero. ASSERT_TRUE in a void function returns early, so a failed allocation
    // leaves the bitmap unfilled.
    ASSERT_TRUE(b.Allocate(w, h, qx24RGB));
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x * 255 / std::max(1, w - 1));
            row[3 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
            row[3 * x + 2] = uint8_t(128 + 100 * std::sin(x * 0.2 + y * 0.1));
        }
    }
}

// Bundles the abort flag the codec sets on failure with the progress record that points at it. The
// record holds the flag's address, so a TRun has to stay where it is while a codec call runs.
// std::atomic makes TRun non-copyable, so no copy can be left holding a pointer into the original.
struct TRun {
    std::atomic<bool> Aborting{false};
    TQXProgressRec Progress;
    TRun() { Progress.Aborting = &Aborting; }
};

// Writes into a memory stream and returns its bytes. An aborted write is recorded as a non-fatal
// failure, and whatever bytes were written are still returned.
Bytes Encode(TQXBitmap& b, TQXIOParams& params)
{
    plat::TMemoryStream out;
    TRun run;
    WriteJPEGStream(out, b, params, run.Progress);
    EXPECT_FALSE(run.Aborting);
    return Bytes(out.Memory(), out.Memory() + out.Size());
}

// Colour space numbers as these tests use them: 0 RGB, 1 grey, 2 YCbCr, 3 CMYK (4 comes back for
// YCCK files).
Bytes EncodePicture(int32_t w, int32_t h, uint8_t colorSpace = 2, int quality = 90)
{
    TQXBitmap b;
    FillPicture(b, w, h);
    TQXIOParams params;
    params.JPEGQuality = quality;
    params.JPEGColorSpace = colorSpace;
    return Encode(b, params);
}

// Rows is ReadJPEGStream's return value and Aborting is the flag it left set; failures show as
// zero rows with Aborting true.
struct TDecoded {
    int32_t Rows = 0;
    bool Aborting = false;
};

// Copies the bytes into a memory stream, starts the read at position, and passes no separate
// tables stream. The boolean arguments are positional. Only preview, invertCMYK, native and
// maxRows (-1 for no limit) vary between tests; the others are the same for every call made
// through this helper.
TDecoded Decode(const Bytes& data, TQXBitmap& b, TQXIOParams& params, int64_t position = 0, int32_t maxRows = -1,
                bool native = false, bool invertCMYK = false, bool preview = false)
{
    plat::TMemoryStream in;
    in.WriteBuffer(data.data(), int64_t(data.size()));
    in.SetPosition(position);
    TRun run;
    TDecoded r;
    r.Rows = ReadJPEGStream(in, nullptr, b, params, run.Progress, preview, false, true, invertCMYK, true, true,
                            maxRows, native);
    r.Aborting = run.Aborting;
    return r;
}

// Inserts a segment (marker code, payload) right after SOI.
Bytes WithSegment(const Bytes& jpeg, uint8_t code, const Bytes& payload, size_t at = 2)
{
    // Output is the first at bytes, then 0xFF, code and a big-endian length, then the payload,
    // then the rest. The length counts its own two bytes but not the marker, so a 14-byte payload
    // gets 0x00 0x10. The payload must stay at or below 65533 bytes for the length to fit in two
    // bytes.
    Bytes out(jpeg.begin(), jpeg.begin() + ptrdiff_t(at));
    const size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, code, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(at), jpeg.end());
    return out;
}

// Position just past our writer's JFIF APP0 (SOI 2 + APP0 18).
constexpr size_t kAfterJFIF = 20;

// Takes an explicit length so that embedded zero bytes are kept: Text("ICC_PROFILE\0", 12) is 12
// bytes including the terminator.
Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }

// An APP2 ICC payload: the 12-byte identifier, a one-based sequence number, the total chunk count,
// then the profile bytes. Tests pass out-of-range or repeated sequence numbers here on purpose.
Bytes ICCChunk(uint8_t sequence, uint8_t count, const Bytes& body)
{
    Bytes p = Text("ICC_PROFILE\0", 12);
    p.push_back(sequence);
    p.push_back(count);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// ---- ImageMagick

bool HaveImageMagick() { return std::filesystem::exists("/usr/bin/convert"); }

// Runs the command through popen and returns everything it writes to standard output; an empty
// string comes back if popen fails. Standard error is not captured unless the command redirects
// it, as the compare call does with 2>&1.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Writes the bytes to the temporary path made from name and returns that path. Callers pass the
// same name they gave TempPNMPath for the file that convert later reads.
std::string WriteTemp(const std::string& name, const Bytes& data)
{
    const std::string path = imagingtest::TempPNMPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path;
}

// Reads byte by byte to the end. A missing file gives an empty vector, which the reader then
// treats as empty input.
Bytes ReadFile(const std::string& path)
{
    Bytes data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(uint8_t(c));
    std::fclose(f);
    return data;
}

// The bitmap's pixels as red, green, blue triples, as ImageMagick's rgb: output gives them.
std::string RGBBytes(TQXBitmap& b)
{
    std::string s;
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.GetScanline(y);
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            // Grey is repeated three times because ImageMagick's rgb: output gives equal red,
            // green and blue for grey. Colour bitmaps store blue first, so bytes 2, 1 and 0 are
            // emitted in that order.
            if (b.GetPixelFormat() == qx8g) {
                s.append(3, char(row[x]));
            } else {
                s.push_back(char(row[3 * x + 2]));
                s.push_back(char(row[3 * x + 1]));
                s.push_back(char(row[3 * x]));
            }
        }
    }
    return s;
}

// ---- Reader against ImageMagick

TEST(JpegReader, MatchesImageMagickForEveryKindOfFile)
{
    // The comparison needs convert on the system; the remaining tests that need it skip it, or
    // skip only that part.
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    TQXBitmap source;
    FillPicture(source, 37, 29);
    const std::string ppm = imagingtest::TempPNMPath("jpeg_reader_src.ppm");
    ASSERT_TRUE(imagingtest::WritePNM(source, ppm));
    // ImageMagick writes no RGB-colour-space JPEG, so that one comes from our writer.
    struct Case {
        const char* name;
        const char* options;  // empty: our writer with colorSpace
        uint8_t colorSpace;
    } cases[] = {
        {"baseline 2x2", "-quality 85 -sampling-factor 2x2", 2},
        {"baseline 1x1", "-quality 95 -sampling-factor 1x1", 2},
        {"progressive", "-quality 80 -interlace JPEG", 2},
        {"grey", "-colorspace Gray -quality 90", 1},
        {"rgb colour space", "", 0},
        {"restart intervals", "-quality 75 -define jpeg:restart-interval=1", 2},
    };
    // Each case makes a file and uses ImageMagick's own decode as the expected pixels. Our reader
    // then decodes the same bytes in normal and native mode and must match byte for byte. Only a
    // grey file in native mode gives 8-bit grey; every other combination gives 24-bit RGB.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpg = imagingtest::TempPNMPath("jpeg_reader.jpg");
        if (*c.options != 0) {
            Shell("/usr/bin/convert " + ppm + " " + c.options + " " + jpg);
        } else {
            TQXIOParams writeParams;
            writeParams.JPEGColorSpace = c.colorSpace;
            writeParams.JPEGQuality = 90;
            WriteTemp("jpeg_reader.jpg", Encode(source, writeParams));
        }
        // Raw 8-bit triples in row order: 37 * 29 * 3 = 3219 bytes for this picture.
        const std::string expected = Shell("/usr/bin/convert " + jpg + " -depth 8 rgb:-");
        for (bool native : {false, true}) {
            TQXBitmap b;
            TQXIOParams params;
            const TDecoded r = Decode(ReadFile(jpg), b, params, 0, -1, native);
            EXPECT_FALSE(r.Aborting);
            EXPECT_EQ(r.Rows, 29);
            // The reader reports the colour space the file holds: 2 for ImageMagick's default
            // colour files, 1 for grey, 0 for the RGB file from our writer.
            EXPECT_EQ(params.JPEGColorSpace, c.colorSpace);
            EXPECT_EQ(b.GetPixelFormat(), native && c.colorSpace == 1 ? qx8g : qx24RGB);
            EXPECT_TRUE(RGBBytes(b) == expected) << "pixels differ from ImageMagick's";
        }
        std::remove(jpg.c_str());
    }
    std::remove(ppm.c_str());
}

TEST(JpegReader, CMYKFilesAgainstImageMagickInks)
{
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    TQXBitmap source;
    FillPicture(source, 21, 9);
    const std::string ppm = imagingtest::TempPNMPath("jpeg_cmyk_src.ppm");
    ASSERT_TRUE(imagingtest::WritePNM(source, ppm));
    // ImageMagick writes CMYK as YCCK; plain CMYK comes from our writer.
    for (const char* space : {"CMYK", "YCCK"}) {
        SCOPED_TRACE(space);
        const std::string jpg = imagingtest::TempPNMPath("jpeg_cmyk.jpg");
        // YCCK comes from convert's CMYK output; the plain CMYK case uses our writer with colour
        // space 3.
        if (std::string(space) == "YCCK") {
            Shell("/usr/bin/convert " + ppm + " -colorspace CMYK -quality 95 " + jpg);
        } else {
            TQXIOParams writeParams;
            writeParams.JPEGColorSpace = 3;
            writeParams.JPEGQuality = 95;
            WriteTemp("jpeg_cmyk.jpg", Encode(source, writeParams));
        }
        // ImageMagick gives inks; a qxCMYK pixel holds 255 minus each ink. Both decode the same
        // samples, so they agree exactly.
        const std::string inks = Shell("/usr/bin/convert " + jpg + " -depth 8 cmyk:-");
        // Native mode keeps the four-sample qxCMYK pixels, so they can be compared ink by ink.
        TQXBitmap b;
        TQXIOParams params;
        const TDecoded r = Decode(ReadFile(jpg), b, params, 0, -1, true);
        ASSERT_FALSE(r.Aborting);
        ASSERT_EQ(b.GetPixelFormat(), qxCMYK);
        EXPECT_EQ(params.JPEGColorSpace, std::string(space) == "YCCK" ? 4 : 3);
        // 21 * 9 pixels times 4 inks = 756 bytes.
        ASSERT_EQ(inks.size(), size_t(21 * 9 * 4));
        int worst = 0;
        // x runs over the 84 bytes of a row (21 pixels times 4 samples), and inks are indexed the
        // same way, at y * 84 + x. An ink of 0 must appear as 255 in the bitmap.
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 21 * 4; ++x)
                worst = std::max(worst, std::abs(int(b.GetScanline(y)[x]) - (255 - uint8_t(inks[size_t(y * 84 + x)]))));
        EXPECT_EQ(worst, 0);
        std::remove(jpg.c_str());
    }
    std::remove(ppm.c_str());
}

// ---- Writer against ImageMagick

TEST(JpegWriter, OptionsReadBackByImageMagick)
{
    // Each case writes the same source with one set of options. identify checks the header fields
    // and compare checks the picture through its PSNR.
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    TQXBitmap source;
    FillPicture(source, 64, 48);
    const std::string ppm = imagingtest::TempPNMPath("jpeg_writer_src.ppm");
    ASSERT_TRUE(imagingtest::WritePNM(source, ppm));
    // subsampling 0, 1 and 2 give 2x1, 2x2 and 1x1 chroma sampling, as the sampling strings of the
    // cases show.
    struct Case {
        const char* name;
        uint8_t colorSpace;
        uint8_t subsampling;
        bool progressive;
        bool optimal;
        int quality;
        const char* colorspaceText;  // identify's jpeg:colorspace
        const char* sampling;        // identify's jpeg:sampling-factor
        double minPSNR;
        bool jfif = true;  // RGB and CMYK files carry an Adobe segment instead, without resolution
    } cases[] = {
        {"YCbCr 2x2", 2, 1, false, false, 90, "2", "2x2,1x1,1x1", 33},
        {"YCbCr 2x1", 2, 0, false, false, 90, "2", "2x1,1x1,1x1", 33},
        {"YCbCr 1x1", 2, 2, false, false, 95, "2", "1x1,1x1,1x1", 38},
        {"progressive", 2, 1, true, false, 90, "2", "2x2,1x1,1x1", 33},
        {"optimal Huffman", 2, 1, false, true, 75, "2", "2x2,1x1,1x1", 30},
        {"RGB", 0, 0, false, false, 95, "2", "1x1,1x1,1x1", 38, false},
        {"CMYK", 3, 0, false, false, 95, "4", "1x1,1x1,1x1,1x1", 20, false},
        {"grey", 1, 0, false, false, 90, "1", "1x1", 10},
    };
    // DpiX 300 and DpiY 150 must reach JFIF files; the others are expected to report identify's
    // 72.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQXIOParams params;
        params.JPEGColorSpace = c.colorSpace;
        params.JPEGChromaSubsampling = c.subsampling;
        params.JPEGProgressive = c.progressive;
        params.JPEGOptimalHuffman = c.optimal;
        params.JPEGQuality = c.quality;
        params.DpiX = 300;
        params.DpiY = 150;
        const std::string jpg = WriteTemp("jpeg_writer.jpg", Encode(source, params));
        // Fields are quality, sampling factors, colour space, interlace, then x and y resolution,
        // joined by bars.
        const std::string info = Shell("/usr/bin/identify -format '%Q|%[jpeg:sampling-factor]|%[jpeg:colorspace]|%[interlace]|%x|%y' " + jpg);
        const std::string expected = std::to_string(c.quality) + "|" + c.sampling + "|" + c.colorspaceText + "|" +
                                     (c.progressive ? "JPEG" : "None") + (c.jfif ? "|300|150" : "|72|72");
        EXPECT_EQ(info, expected);
        const std::string back = imagingtest::TempPNMPath("jpeg_writer_back.ppm");
        // Converting back to sRGB truecolor lets compare measure every case against the same
        // source PPM, whatever colour space the JPEG holds.
        Shell("/usr/bin/convert " + jpg + " -colorspace sRGB -type TrueColor " + back);
        const std::string psnr = Shell("/usr/bin/compare -metric PSNR " + ppm + " " + back + " null: 2>&1");
        std::remove(back.c_str());
        // atof reads the leading number of compare's output, the PSNR in decibels; output that
        // does not start with a number gives 0 and fails.
        EXPECT_GE(std::atof(psnr.c_str()), c.minPSNR) << psnr;
        std::remove(jpg.c_str());
    }
    std::remove(ppm.c_str());
}

TEST(JpegCodec, PureColoursKeepTheirPlaceInEveryColourSpace)
{
    // Red, green and blue stripes: a red-blue exchange anywhere shows at once.
    TQXBitmap b;
    ASSERT_TRUE(b.Allocate(48, 16, qx24RGB));
    // TQXRGB bytes are given in bitmap order, so the first stripe (x 0 to 15) is red, the middle
    // green and the last blue.
    const TQXRGB colours[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};  // blue, green, red bytes
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 48; ++x) std::memcpy(b.GetScanline(y) + 3 * x, &colours[x / 16], 3);
    // Covers the RGB (0) and YCbCr (2) colour spaces. Quality 100 with subsampling 2 (1x1) keeps
    // chroma at full resolution, so the stripes do not bleed into each other.
    for (uint8_t space : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE(space);
        TQXIOParams params;
        params.JPEGColorSpace = space;
        params.JPEGQuality = 100;
        params.JPEGChromaSubsampling = 2;
        const Bytes jpeg = Encode(b, params);
        TQXBitmap back;
        TQXIOParams readParams;
        ASSERT_FALSE(Decode(jpeg, back, readParams).Aborting);
        EXPECT_EQ(readParams.JPEGColorSpace, space);
        for (int stripe = 0; stripe < 3; ++stripe) {
            // Samples row 8 at each stripe's middle column, stripe * 16 + 8, away from block and
            // stripe edges, within a tolerance of 3.
            const uint8_t* p = back.GetScanline(8) + 3 * (stripe * 16 + 8);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], reinterpret_cast<const uint8_t*>(&colours[stripe])[k], 3) << "stripe " << stripe;
        }
        if (HaveImageMagick()) {
            const std::string jpg = WriteTemp("jpeg_pure.jpg", jpeg);
            // Pixel (8, 8) lies in the first stripe. ImageMagick must see it as red, so a reversed
            // channel order in the file shows as red below 250 or blue above 5.
            const std::string rgb = Shell("/usr/bin/convert " + jpg + " -crop 1x1+8+8 -depth 8 rgb:-");
            ASSERT_EQ(rgb.size(), 3u);
            EXPECT_GT(uint8_t(rgb[0]), 250);  // the first stripe is red
            EXPECT_LT(uint8_t(rgb[2]), 5);
            std::remove(jpg.c_str());
        }
    }
}

// ---- Start finder, scanners

TEST(JpegStartFinder, FindsTheBytesWithin150PositionsOnly)
{
    // The start bytes are placed 0, 149 or 150 bytes past the read position; only the first two
    // are within reach.
    const Bytes jpeg = EncodePicture(8, 8);
    struct Case {
        size_t offset;
        bool read;
    } cases[] = {{0, true}, {149, true}, {150, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The stream position is set past these three bytes, so the search starts at offset 3.
        Bytes data(3, 0xAA);  // the read starts after these
        data.insert(data.end(), c.offset, 0x00);
        data.insert(data.end(), jpeg.begin(), jpeg.end());
        plat::TMemoryStream in;
        in.WriteBuffer(data.data(), int64_t(data.size()));
        in.SetPosition(3);
        // The searching form returns the absolute position of the start bytes, 3 + offset. The
        // non-searching form accepts them only at the current position and then returns 0.
        EXPECT_EQ(FindJPEGStart(in, true), c.read ? int64_t(3 + c.offset) : -1);
        EXPECT_EQ(FindJPEGStart(in, false), c.offset == 0 ? 0 : -1);
        // Neither call moves the stream, so the full read below still starts at 3.
        EXPECT_EQ(in.Position(), 3);
        TQXBitmap b;
        TQXIOParams params;
        // The reader finds the start the same way: at 150 bytes away it aborts with no rows.
        const TDecoded r = Decode(data, b, params, 3);
        EXPECT_EQ(r.Aborting, !c.read);
        EXPECT_EQ(r.Rows, c.read ? 8 : 0);
    }
}

TEST(JpegLengthScanner, StopsAtTheEndMarkerOrTheData)
{
    const Bytes jpeg = EncodePicture(16, 16);
    // The five leading bytes and the 40 trailing bytes check that the count starts at the read
    // position and stops at the end marker.
    Bytes data(5, 0x11);
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    data.insert(data.end(), 40, 0x22);  // trailing bytes are not counted
    plat::TMemoryStream in;
    in.WriteBuffer(data.data(), int64_t(data.size()));
    in.SetPosition(5);
    // The length runs from the read position through the end marker, so it equals the encoded size
    // exactly.
    EXPECT_EQ(GetJPEGStreamLength(in), int64_t(jpeg.size()));
    EXPECT_EQ(in.Position(), 5);

    // Truncated: up to the end of the data. A segment length below 2 ends the scan instead of
    // stepping backwards for ever.
    const Bytes cut(jpeg.begin(), jpeg.end() - 100);
    // With the last 100 bytes gone there is no end marker, so the count runs to the end of the
    // data.
    plat::TMemoryStream cutIn;
    cutIn.WriteBuffer(cut.data(), int64_t(cut.size()));
    cutIn.SetPosition(0);
    EXPECT_EQ(GetJPEGStreamLength(cutIn), int64_t(cut.size()));
    for (uint8_t low : {uint8_t(0), uint8_t(1)}) {
        const Bytes bad = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, low, 0x00, 0x00, 0xFF, 0xD9};
        plat::TMemoryStream badIn;
        badIn.WriteBuffer(bad.data(), int64_t(bad.size()));
        badIn.SetPosition(0);
        // Six bytes: SOI 2, APP1 marker 2 and the length field 2; the scan stops right after
        // reading a length of 0 or 1.
        EXPECT_EQ(GetJPEGStreamLength(badIn), 6);
    }
}

TEST(JpegICCGatherer, JoinsChunksInSequenceOrderAndSkipsBadOnes)
{
    const Bytes jpeg = EncodePicture(8, 8);
    // Distinct bodies of different lengths make every join order visible in the expected bytes.
    const Bytes one = {1, 1, 1}, two = {2, 2}, three = {3, 3, 3, 3};
    struct Case {
        const char* name;
        std::vector<Bytes> segments;  // APP2 payloads in file order
        Bytes expected;
    } cases[] = {
        {"order 2 1 3", {ICCChunk(2, 3, two), ICCChunk(1, 3, one), ICCChunk(3, 3, three)}, {1, 1, 1, 2, 2, 3, 3, 3, 3}},
        {"other APP2 payloads", {Text("FPXR\0abcdefghijkl", 17), ICCChunk(1, 1, one)}, {1, 1, 1}},
        {"payload shorter than the chunk header", {Text("ICC_PROFILE\0\1", 13), ICCChunk(1, 1, two)}, {2, 2}},
        {"sequence 0 and a repeat", {ICCChunk(0, 2, three), ICCChunk(1, 2, one), ICCChunk(1, 2, three), ICCChunk(2, 2, two)},
         {1, 1, 1, 2, 2}},
        {"missing chunk", {ICCChunk(3, 3, three), ICCChunk(1, 3, one)}, {1, 1, 1, 3, 3, 3, 3}},
    };
    // Covers ordering by sequence number, skipping foreign APP2 payloads, a 13-byte payload with
    // no count byte, sequence 0, a repeated sequence 1 where only the first is used, and a gap
    // where chunks 1 and 3 of 3 are joined without 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = jpeg;
        // Each segment is inserted at the same place in reverse, which leaves them in the listed
        // order in the file.
        for (auto it = c.segments.rbegin(); it != c.segments.rend(); ++it) data = WithSegment(data, 0xE2, *it, kAfterJFIF);
        plat::TMemoryStream in;
        in.WriteBuffer(data.data(), int64_t(data.size()));
        in.SetPosition(0);
        TQXIOParams params;
        ReadJPEGICCProfile(in, params);
        // The gatherer restores the stream position so the image read can follow from the same
        // place.
        EXPECT_EQ(in.Position(), 0);
        ASSERT_NE(params.InputICC, nullptr);
        EXPECT_EQ(Bytes(params.InputICC->Raw(), params.InputICC->Raw() + params.InputICC->RawLength()), c.expected);
    }

    // A segment length below 2 ends the scan: no profile, no endless loop.
    Bytes bad = {0xFF, 0xD8, 0xFF, 0xE3, 0x00, 0x01};
    // Builds an APP2 chunk behind a bare SOI and drops that SOI, so the chunk follows the APP3
    // whose length is 1. The scan ends at that length and never reaches the chunk.
    const Bytes chunk = WithSegment({0xFF, 0xD8}, 0xE2, ICCChunk(1, 1, one));
    bad.insert(bad.end(), chunk.begin() + 2, chunk.end());
    plat::TMemoryStream badIn;
    badIn.WriteBuffer(bad.data(), int64_t(bad.size()));
    badIn.SetPosition(0);
    TQXIOParams params;
    ReadJPEGICCProfile(badIn, params);
    EXPECT_EQ(params.InputICC, nullptr);
}

// ---- Reader behaviour

TEST(JpegReader, AutomaticAndFixedScales)
{
    // Quality 50 keeps the 1000x800 file small; only the output sizes matter here.
    const Bytes jpeg = EncodePicture(1000, 800, 2, 50);
    struct Case {
        uint8_t scale;
        int32_t wantW, wantH;
        int32_t w, h, used;
    } cases[] = {
        {0, 130, 100, 250, 200, 4}, {0, 100, 100, 125, 100, 8}, {0, 0, 100, 1000, 800, 1}, {0, 999, 800, 1000, 800, 1},
        {1, 0, 0, 1000, 800, 1},    {2, 0, 0, 500, 400, 2},     {3, 0, 0, 250, 200, 4},    {4, 0, 0, 125, 100, 8},
    };
    // Scale 0 picks the largest divisor of 8, 4, 2 and 1 whose result still covers the wanted
    // size. 130x100 rejects 8 (125 wide) and takes 4, giving 250x200; 100x100 takes 8, giving
    // 125x100; a wanted width of 0 leaves full size; 999x800 leaves full size because 500 is too
    // narrow. Fixed scales 1 to 4 divide by 1, 2, 4 and 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.scale) << " " << c.wantW << "x" << c.wantH);
        TQXBitmap b;
        TQXIOParams params;
        params.JPEGScale = c.scale;
        params.Width = c.wantW;
        params.Height = c.wantH;
        ASSERT_FALSE(Decode(jpeg, b, params).Aborting);
        EXPECT_EQ(b.GetWidth(), c.w);
        EXPECT_EQ(b.GetHeight(), c.h);
        EXPECT_EQ(params.Width, c.w);
        EXPECT_EQ(params.JPEGScaleUsed, c.used);
        // Width and Height are overwritten with the output size, while the stored size keeps the
        // file's own.
        EXPECT_EQ(params.StoredWidth, 1000);
        EXPECT_EQ(params.StoredHeight, 800);
    }
}

TEST(JpegReader, PreviewFillsTheBlockOnly)
{
    TQXIOParams writeParams;
    writeParams.JPEGQuality = 80;
    writeParams.JPEGColorSpace = 2;
    writeParams.JPEGProgressive = true;
    TQXBitmap source;
    FillPicture(source, 30, 20);
    const Bytes jpeg = Encode(source, writeParams);
    TQXBitmap b;
    TQXIOParams params;
    // The wanted width is overwritten from the header in preview mode as well.
    params.Width = 7;
    // Preview reads the header only: no rows are decoded and no pixel storage is made, but size,
    // progressive mode, samples per pixel and bits per sample are filled in.
    const TDecoded r = Decode(jpeg, b, params, 0, -1, false, false, true);
    EXPECT_FALSE(r.Aborting);
    EXPECT_EQ(r.Rows, 0);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(params.Width, 30);
    EXPECT_EQ(params.Height, 20);
    EXPECT_TRUE(params.JPEGProgressive);
    EXPECT_EQ(params.SamplesPerPixel, 3);
    EXPECT_EQ(params.BitsPerSample, 8);
}

TEST(JpegReader, ResolutionFromTheJFIFDensity)
{
    // In the whole file these sit at bytes 13, 14 and 16: SOI 2 plus APP0 marker and length 4 puts
    // "JFIF\0" at 6 and the version at 11.
    Bytes jpeg = EncodePicture(8, 8);
    // JFIF APP0: "JFIF\0", version 2, unit at 11, densities at 12 and 14 (after marker+length).
    struct Case {
        uint8_t unit;
        uint16_t x, y;
        int32_t dpiX, dpiY;
    } cases[] = {{2, 118, 118, 299, 299}, {1, 300, 200, 300, 200}, {0, 1, 1, 1, 1}, {2, 1, 40, 2, 101}};
    // Unit 2 is dots per centimetre, converted and truncated: 118 * 2.54 = 299.72 gives 299, 1
    // gives 2 and 40 gives 101. Unit 1 passes through as dots per inch, and unit 0 passes the raw
    // densities through.
    for (const Case& c : cases) {
        jpeg[13] = c.unit;
        jpeg[14] = uint8_t(c.x >> 8), jpeg[15] = uint8_t(c.x);
        jpeg[16] = uint8_t(c.y >> 8), jpeg[17] = uint8_t(c.y);
        TQXBitmap b;
        TQXIOParams params;
        ASSERT_FALSE(Decode(jpeg, b, params).Aborting);
        EXPECT_EQ(params.DpiX, c.dpiX);
        EXPECT_EQ(params.DpiY, c.dpiY);
    }
}

TEST(JpegReader, InvertCMYKInvertsEverySampleOfEveryPixel)
{
    TQXBitmap source;
    FillPicture(source, 13, 5);  // odd width: the last pixel of a row counts too
    TQXIOParams writeParams;
    writeParams.JPEGColorSpace = 3;
    writeParams.JPEGQuality = 90;
    // Colour space 3 writes CMYK, which both decodes below read from the same bytes.
    const Bytes jpeg = Encode(source, writeParams);

    TQXBitmap native, inverted;
    TQXIOParams p1, p2;
    // Native mode keeps CMYK samples; the other decode asks for inverted CMYK converted to RGB.
    ASSERT_FALSE(Decode(jpeg, native, p1, 0, -1, true).Aborting);
    ASSERT_FALSE(Decode(jpeg, inverted, p2, 0, -1, false, true).Aborting);
    ASSERT_EQ(native.GetPixelFormat(), qxCMYK);
    ASSERT_EQ(inverted.GetPixelFormat(), qx24RGB);
    for (int32_t y = 0; y < 5; ++y) {
        // Each native sample subtracted from 255 and converted with ConvertColorFormat must equal
        // the inverted decode's row, including the thirteenth pixel of the odd width.
        std::vector<uint8_t> flipped(native.GetScanline(y), native.GetScanline(y) + 13 * 4);
        for (uint8_t& v : flipped) v = uint8_t(255 - v);
        std::vector<uint8_t> expected(13 * 3);
        ConvertColorFormat(flipped.data(), 2, expected.data(), nullptr, 13, 1);
        EXPECT_EQ(std::memcmp(inverted.GetScanline(y), expected.data(), expected.size()), 0) << "row " << y;
    }
}

TEST(JpegReader, KeepsLaterAPP0AndWritesItBackAfterItsOwnHeader)
{
    const Bytes comment = Text("a comment", 9);
    const Bytes second = Text("JFXX\0second", 11);
    // After the two insertions the order is SOI, JFIF APP0, comment, then the second APP0.
    Bytes jpeg = WithSegment(EncodePicture(16, 16), 0xE0, second, kAfterJFIF);
    jpeg = WithSegment(jpeg, 0xFE, comment, kAfterJFIF);
    TQXBitmap b;
    TQXIOParams params;
    ASSERT_FALSE(Decode(jpeg, b, params).Aborting);
    // The first APP0 belongs to the library and is not kept; the comment and the later APP0 are
    // kept in file order, with the APP0 payload at its 11 bytes.
    ASSERT_EQ(params.JPEGMarkers.GetCount(), 2);
    EXPECT_EQ(params.JPEGMarkers.GetMarkerType(0), 0xFE);
    EXPECT_EQ(params.JPEGMarkers.GetMarkerType(1), 0xE0);
    EXPECT_EQ(params.JPEGMarkers.GetMarkerLength(1), 11);

    params.JPEGColorSpace = 2;
    params.JPEGQuality = 80;
    const Bytes again = Encode(b, params);
    // SOI, the library's JFIF APP0, then the kept APP0 (sorted before the comment).
    ASSERT_GT(again.size(), 40u);
    // The JFIF identifier sits at byte 6 of the rewritten file, right after SOI, marker and
    // length.
    EXPECT_EQ(std::memcmp(&again[6], "JFIF", 4), 0);
    // The kept APP0's marker code follows at byte 21, and its payload starts at 24, past the
    // length field.
    EXPECT_EQ(again[kAfterJFIF + 1], 0xE0);
    EXPECT_EQ(std::memcmp(&again[kAfterJFIF + 4], second.data(), second.size()), 0);
    TQXBitmap b2;
    TQXIOParams params2;
    ASSERT_FALSE(Decode(again, b2, params2).Aborting);
    // The rewritten file keeps both segments again, so the round trip neither loses nor adds
    // markers.
    EXPECT_EQ(params2.JPEGMarkers.GetCount(), 2);
}

TEST(JpegReader, TruncatedDataDecodesAndCountsWarnings)
{
    const Bytes jpeg = EncodePicture(64, 64);
    // Half the data still gives all 64 rows; the missing part is filled by the library, and the
    // counted warnings show the damage.
    const Bytes cut(jpeg.begin(), jpeg.begin() + ptrdiff_t(jpeg.size() / 2));
    TQXBitmap b;
    TQXIOParams params;
    const TDecoded r = Decode(cut, b, params);
    EXPECT_FALSE(r.Aborting);
    EXPECT_EQ(r.Rows, 64);
    EXPECT_GT(params.JPEGWarningTotal, 0);
    EXPECT_NE(params.JPEGWarningCode, 0);

    // A whole file reports none.
    TQXIOParams clean;
    Decode(jpeg, b, clean);
    EXPECT_EQ(clean.JPEGWarningTotal, 0);
    EXPECT_EQ(clean.JPEGWarningCode, 0);
}

// Every block of a Huffman-coded scan takes a bit at the least: above a sixteenth of the pixel
// limit a header whose scan data cannot reach its blocks is refused, while the whole file, and the
// same cut file under the usual limit, still read.
TEST(JpegReader, HeaderTheDataCannotFillIsRefused)
{
    const Bytes jpeg = EncodePicture(256, 256);
    size_t scan = 0;
    // The scan header's length field follows the marker, so scan is the index of the first byte of
    // entropy-coded data.
    for (size_t i = 2; i + 3 < jpeg.size() && scan == 0; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scan = i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    ASSERT_NE(scan, 0u);
    // Keeps only the first four bytes of scan data; the existing note gives how many pixels those
    // bits can reach.
    const Bytes cut(jpeg.begin(), jpeg.begin() + ptrdiff_t(scan + 4));  // 4 bytes reach 32,768 pixels at most
    // A 65536-pixel limit makes its sixteenth 4096 pixels, which the 256x256 picture exceeds, so
    // the data check applies to both decodes before the limit is cleared again.
    SetCodecPixelLimit(256 * 256);
    TQXBitmap whole, refused;
    TQXIOParams params;
    const TDecoded all = Decode(jpeg, whole, params);
    const TDecoded none = Decode(cut, refused, params);
    SetCodecPixelLimit(-1);
    EXPECT_FALSE(all.Aborting);
    EXPECT_EQ(all.Rows, 256);
    EXPECT_TRUE(none.Aborting);
    EXPECT_TRUE(refused.IsEmpty());
    // Under the usual limit the same cut file is read, with its width taken from the header.
    TQXBitmap small;
    EXPECT_FALSE(Decode(cut, small, params).Aborting);
    EXPECT_EQ(small.GetWidth(), 256);
}

TEST(JpegReader, FailuresSetTheFlagAndNeverRaise)
{
    // Each damaged input must set the flag and give zero rows without an exception reaching the
    // test.
    const Bytes jpeg = EncodePicture(40, 30);
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"start bytes only", {0xFF, 0xD8, 0xFF}},
        {"garbage after the start", {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34, 0x56}},
        {"header cut before the frame", Bytes(jpeg.begin(), jpeg.begin() + 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQXBitmap b;
        TQXIOParams params;
        TDecoded r;
        EXPECT_NO_THROW(r = Decode(c.data, b, params));
        EXPECT_TRUE(r.Aborting);
        EXPECT_EQ(r.Rows, 0);
    }

    // Larger than the pixel limit: refused before any pixel storage is made.
    SetCodecPixelLimit(40 * 30 - 1);
    // A limit of 1199 is one pixel below 40 * 30, so the header alone is enough to refuse the
    // file.
    TQXBitmap b;
    TQXIOParams params;
    const TDecoded r = Decode(jpeg, b, params);
    SetCodecPixelLimit(-1);
    EXPECT_TRUE(r.Aborting);
    EXPECT_TRUE(b.IsEmpty());

    // A stream that raises while the library reads from it.
    class TFailingStream : public plat::TMemoryStream {
    public:
        // Reads at most 50 bytes per call and throws once past byte 100, so the exception is
        // raised from inside the library's reads rather than before the read starts.
        int64_t Read(void* buffer, int64_t count) override
        {
            if (Position() > 100) throw plat::EReadError("Stream read error");
            return plat::TMemoryStream::Read(buffer, std::min<int64_t>(count, 50));
        }
    } failing;
    // The whole file is in the stream; only the read override makes it fail.
    failing.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
    failing.SetPosition(0);
    TRun run;
    TQXBitmap fb;
    TQXIOParams fp;
    // Called directly so that a stream subclass can be passed; the reader must catch the exception
    // and set the flag.
    EXPECT_NO_THROW(ReadJPEGStream(failing, nullptr, fb, fp, run.Progress, false, false, false, false, false, false, -1,
                                   false));
    EXPECT_TRUE(run.Aborting);
}

TEST(JpegReader, MaxRowsStopsQuietly)
{
    const Bytes jpeg = EncodePicture(24, 40);
    TQXBitmap b;
    TQXIOParams params;
    // maxRows 5 ends the decode after five rows without setting the flag.
    const TDecoded r = Decode(jpeg, b, params, 0, 5);
    EXPECT_FALSE(r.Aborting);
    EXPECT_EQ(r.Rows, 5);
    // The bitmap is still allocated at the file's full height; only the rows decoded are filled.
    EXPECT_EQ(b.GetHeight(), 40);
}

// A two-component file: no pixel format holds it.
Bytes TwoComponentJPEG()
{
    // Built with libjpeg directly, because the codec's writer has no way to produce two
    // components.
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 8;
    c.image_height = 8;
    // Two components with JCS_UNKNOWN are stored as they are, so the file has no colour space the
    // reader can map to a pixel format.
    c.input_components = 2;
    c.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_UNKNOWN);
    jpeg_start_compress(&c, TRUE);
    // One row of 8 pixels with 2 samples each is 16 bytes; zeros suffice because only the header
    // matters.
    uint8_t row[16] = {};
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    Bytes data(out, out + size);
    jpeg_destroy_compress(&c);
    // jpeg_mem_dest allocated the buffer, and it is freed only after its bytes have been copied
    // out.
    std::free(out);
    return data;
}

TEST(JpegReader, UnmappedColourSpaceAllocatesNothing)
{
    // Both normal and native modes must abort before allocating any pixel storage.
    const Bytes jpeg = TwoComponentJPEG();
    for (bool native : {false, true}) {
        TQXBitmap b;
        TQXIOParams params;
        const TDecoded r = Decode(jpeg, b, params, 0, -1, native);
        EXPECT_TRUE(r.Aborting);
        EXPECT_EQ(r.Rows, 0);
        EXPECT_TRUE(b.IsEmpty());
    }
}

TEST(JpegReader, ThumbnailPassRewindsToWhereTheReadStarted)
{
    // Two JPEGs back to back; the read starts at the second. Without an EXIF thumbnail the
    // whole second image is decoded, and the wanted size still drives the automatic scale.
    const Bytes first = EncodePicture(16, 16);
    // The second picture is 400x200, so wanting 100x50 through scale 0 gives a divisor of 4.
    const Bytes second = EncodePicture(400, 200);
    Bytes data = first;
    data.insert(data.end(), second.begin(), second.end());
    TQXBitmap b;
    TQXIOParams params;
    params.JPEGLoadEXIFThumbnail = true;
    params.JPEGScale = 0;
    params.Width = 100;
    params.Height = 50;
    const TDecoded r = Decode(data, b, params, int64_t(first.size()));
    // The thumbnail pass found nothing and the read fell back to the full image at the second
    // file's start; the flag in params comes back unchanged.
    EXPECT_FALSE(r.Aborting);
    EXPECT_EQ(b.GetWidth(), 100);
    EXPECT_EQ(b.GetHeight(), 50);
    EXPECT_TRUE(params.JPEGLoadEXIFThumbnail);
}

TEST(JpegReader, TablesFromASeparateStream)
{
    // An abbreviated pair as TIFF files keep them: the tables alone, then the image without.
    TQXBitmap source;
    FillPicture(source, 16, 16);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 3;
    // JCS_EXT_BGR matches the bitmap's byte order, so scanlines go to the library unchanged.
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    // Both outputs come from the same compress object, so the tables written here match the image
    // written next.
    unsigned char* tables = nullptr;
    unsigned long tablesSize = 0;
    jpeg_mem_dest(&c, &tables, &tablesSize);
    // jpeg_write_tables writes a tables-only stream: quantisation and Huffman tables with no
    // frame.
    jpeg_write_tables(&c);
    unsigned char* image = nullptr;
    unsigned long imageSize = 0;
    // Switching the destination sends the image to a second buffer.
    jpeg_mem_dest(&c, &image, &imageSize);
    // FALSE leaves the tables out, giving an abbreviated image that needs the first stream to
    // decode.
    jpeg_start_compress(&c, FALSE);
    while (c.next_scanline < 16) {
        JSAMPROW r = source.GetScanline(int32_t(c.next_scanline));
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    plat::TMemoryStream tablesStream, imageStream;
    tablesStream.WriteBuffer(tables, int64_t(tablesSize));
    imageStream.WriteBuffer(image, int64_t(imageSize));
    std::free(tables);
    std::free(image);

    // With the tables stream the image reads; without it the reader must abort with no rows.
    for (bool withTables : {true, false}) {
        tablesStream.SetPosition(0);
        imageStream.SetPosition(0);
        TQXBitmap b;
        TQXIOParams params;
        TRun run;
        const int32_t rows = ReadJPEGStream(imageStream, withTables ? &tablesStream : nullptr, b, params, run.Progress,
                                            false, false, false, false, false, false, -1, false);
        EXPECT_EQ(run.Aborting.load(), !withTables);
        EXPECT_EQ(rows, withTables ? 16 : 0);
        if (withTables) {
            int total = 0;
            // The mean absolute difference over row 8's 48 bytes must stay under 6, which allows
            // for compression loss only.
            for (int x = 0; x < 48; ++x) total += std::abs(int(b.GetScanline(8)[x]) - int(source.GetScanline(8)[x]));
            EXPECT_LT(total / 48, 6);
        }
    }
}

TEST(JpegReader, EmbeddedProfileAppliedOnlyWhenEnabledAndThenDropped)
{
    const Bytes plainJpeg = EncodePicture(24, 8);
    // The embedded profile's segment goes after the JFIF APP0, and decoding the same file without
    // it gives the reference pixels.
    const Bytes jpeg = WithSegment(plainJpeg, 0xE2, ICCChunk(1, 1, iccfix::WideRGB()), kAfterJFIF);
    TQXBitmap plain;
    TQXIOParams plainParams;
    ASSERT_FALSE(Decode(plainJpeg, plain, plainParams).Aborting);
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        // EmbeddedICCEnabled is process-wide; it is cleared right after the decode so that a
        // failing assertion cannot leave it on.
        EmbeddedICCEnabled = enabled;
        TQXBitmap b;
        TQXIOParams params;
        const TDecoded r = Decode(jpeg, b, params);
        EmbeddedICCEnabled = false;
        ASSERT_FALSE(r.Aborting);
        // The profile is read whether or not it is applied.
        ASSERT_NE(params.InputICC, nullptr);
        bool same = true;
        for (int32_t y = 0; y < 8; ++y) same = same && std::memcmp(b.GetScanline(y), plain.GetScanline(y), 24 * 3) == 0;
        // Wide-gamut samples shown in sRGB look different; the profile's segment goes once applied.
        EXPECT_EQ(same, !enabled);
        // When disabled, the APP2 segment is kept for writing back; once applied it is dropped
        // from the kept markers.
        EXPECT_EQ(params.JPEGMarkers.IndexOfMarker(0xE2) >= 0, !enabled);
        EXPECT_EQ(params.InputICC->Applied(), enabled);
    }
}

TEST(JpegReader, StoresOtherThanOneMemoryBlockGetEveryRow)
{
    // 33 pixels by 3 bytes is 99 bytes, a row length that is not a multiple of four.
    const Bytes jpeg = EncodePicture(33, 21);
    TQXBitmap inMemory;
    TQXIOParams p1;
    ASSERT_FALSE(Decode(jpeg, inMemory, p1).Aborting);
    TQXBitmap inFile;
    // A threshold of 0 makes the bitmap keep its rows outside memory, as the assertion below
    // checks.
    inFile.SetMemoryThreshold(0);
    TQXIOParams p2;
    ASSERT_FALSE(Decode(jpeg, inFile, p2).Aborting);
    ASSERT_EQ(inFile.Location(), qxFile);
    for (int32_t y = 0; y < 21; ++y)
        EXPECT_EQ(std::memcmp(inFile.GetScanline(y), inMemory.GetScanline(y), 33 * 3), 0) << "row " << y;

    // And the writer reads such a bitmap row by row.
    TQXIOParams params;
    params.JPEGQuality = 90;
    params.JPEGColorSpace = 2;
    // The writer must read the file-backed bitmap's rows one by one and produce exactly the same
    // bytes.
    EXPECT_EQ(Encode(inFile, params), Encode(inMemory, params));
}

TEST(JpegReader, RunawayScanSeriesIsRefused)
{
    // A progressive file whose last scan repeats 1100 times: the library only warns about each
    // repeat, so the codec's own scan limit must end it.
    TQXBitmap source;
    FillPicture(source, 16, 16);
    TQXIOParams writeParams;
    writeParams.JPEGQuality = 80;
    writeParams.JPEGColorSpace = 2;
    writeParams.JPEGProgressive = true;
    const Bytes jpeg = Encode(source, writeParams);
    // lastScan ends at the final SOS marker in the file.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    // The last scan runs from its marker up to, but not including, the two-byte end marker.
    const Bytes scan(jpeg.begin() + ptrdiff_t(lastScan), jpeg.end() - 2);
    // The file without its end marker, then 1100 more copies of the last scan, then the end
    // marker.
    Bytes hostile(jpeg.begin(), jpeg.end() - 2);
    for (int i = 0; i < 1100; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
    hostile.insert(hostile.end(), {0xFF, 0xD9});
    TQXBitmap b;
    TQXIOParams params;
    // The same file without the repeats decodes, so the refusal comes from the scan count and not
    // from the data.
    EXPECT_TRUE(Decode(hostile, b, params).Aborting);
    TQXBitmap ok;
    TQXIOParams okParams;
    EXPECT_FALSE(Decode(jpeg, ok, okParams).Aborting);
}

// Tens of thousands of small APPn and COM segments, before the frame and between the scans of a
// progressive file: every one is kept whole and in file order (but the first APP0), and the
// picture is the one the file holds without them. Keeping them must cost their bytes, not their
// number squared.
TEST(JpegReader, SegmentFloodsAreKeptWholeInFileOrder)
{
    TQXBitmap source;
    FillPicture(source, 16, 16);
    TQXIOParams writeParams;
    writeParams.JPEGQuality = 80;
    writeParams.JPEGColorSpace = 2;
    writeParams.JPEGProgressive = true;
    const Bytes clean = Encode(source, writeParams);
    // The first SOS marker counted is the first scan, so secondScan is where the second one
    // begins.
    size_t secondScan = 0;
    for (size_t i = 2, scans = 0; i + 1 < clean.size() && secondScan == 0; ++i)
        if (clean[i] == 0xFF && clean[i + 1] == 0xDA && ++scans == 2) secondScan = i;
    ASSERT_GT(secondScan, 0u);

    constexpr int kRounds = 20000;
    // Builds one complete segment with a big-endian length that includes its own two bytes; an
    // empty payload gives length 2.
    const auto segment = [](uint8_t code, const Bytes& payload) {
        Bytes out = {0xFF, code, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    Bytes before, between;
    // Each round adds a one-byte comment holding i, an APP1 holding "x" and an empty APP15 before
    // the frame, and a "between" comment between scans: 80,000 segments in all.
    for (int i = 0; i < kRounds; ++i) {
        for (const Bytes& s : {segment(0xFE, {uint8_t(i)}), segment(0xE1, Text("x", 1)), segment(0xEF, {})})
            before.insert(before.end(), s.begin(), s.end());
        const Bytes s = segment(0xFE, Text("between", 7));
        between.insert(between.end(), s.begin(), s.end());
    }
    // The flood goes right after the JFIF APP0, which still comes first and is still read, as the
    // DpiX check shows.
    Bytes flooded(clean.begin(), clean.begin() + ptrdiff_t(kAfterJFIF));
    flooded.insert(flooded.end(), before.begin(), before.end());
    flooded.insert(flooded.end(), clean.begin() + ptrdiff_t(kAfterJFIF), clean.begin() + ptrdiff_t(secondScan));
    flooded.insert(flooded.end(), between.begin(), between.end());
    flooded.insert(flooded.end(), clean.begin() + ptrdiff_t(secondScan), clean.end());

    TQXBitmap expected, got;
    TQXIOParams cleanParams, params;
    ASSERT_FALSE(Decode(clean, expected, cleanParams).Aborting);
    ASSERT_FALSE(Decode(flooded, got, params).Aborting);
    EXPECT_EQ(params.DpiX, cleanParams.DpiX);
    for (int32_t y = 0; y < 16; ++y)
        ASSERT_EQ(std::memcmp(got.GetScanline(y), expected.GetScanline(y), 48), 0) << "row " << y;
    const TQXMarkerList& m = params.JPEGMarkers;
    // 60,000 segments before the frame in triples, then 20,000 between the scans, so round i's
    // triple starts at 3 * i and its between comment is at 60000 + i.
    ASSERT_EQ(m.GetCount(), 4 * kRounds);
    // Checking every 997th round samples the list across its length; uint8_t(i) wraps in the same
    // way the payload byte did.
    for (int i = 0; i < kRounds; i += 997) {
        EXPECT_EQ(m.GetMarkerType(3 * i), 0xFE);
        ASSERT_EQ(m.GetMarkerLength(3 * i), 1);
        EXPECT_EQ(m.GetMarkerData(3 * i)[0], uint8_t(i));
        EXPECT_EQ(m.GetMarkerType(3 * i + 1), 0xE1);
        EXPECT_EQ(m.GetMarkerType(3 * i + 2), 0xEF);
        EXPECT_EQ(m.GetMarkerLength(3 * i + 2), 0);
        EXPECT_EQ(m.GetMarkerType(3 * kRounds + i), 0xFE);
        EXPECT_EQ(m.GetMarkerLength(3 * kRounds + i), 7);
    }
}

// The reader takes APPn segments itself, and with them what the library reads from two of them:
// the JFIF version (an unknown major version is a warning) and the Adobe colour transform, which
// decides whether three components are YCbCr or RGB.
TEST(JpegReader, JFIFAndAdobeSegmentsStillSteerTheLibrary)
{
    const Bytes jpeg = EncodePicture(16, 16);
    TQXBitmap plain;
    TQXIOParams plainParams;
    ASSERT_FALSE(Decode(jpeg, plain, plainParams).Aborting);
    EXPECT_EQ(plainParams.JPEGWarningTotal, 0);

    Bytes version3 = jpeg;
    ASSERT_EQ(std::memcmp(&version3[6], "JFIF", 4), 0);
    // Byte 11 is the JFIF major version, just after "JFIF\0" at 6 to 10; 3 is unknown and must
    // give exactly one warning.
    version3[11] = 3;
    TQXBitmap b;
    TQXIOParams params;
    ASSERT_FALSE(Decode(version3, b, params).Aborting);
    EXPECT_EQ(params.JPEGWarningTotal, 1);

    // A JFIF header would settle the colour space first: the Adobe segment takes its place.
    Bytes noJFIF = {0xFF, 0xD8};
    // SOI followed by everything after the JFIF APP0, so no JFIF header decides the colour space.
    noJFIF.insert(noJFIF.end(), jpeg.begin() + ptrdiff_t(kAfterJFIF), jpeg.end());
    // The last byte of the Adobe payload is the colour transform that the reader passes on to the
    // library.
    const auto adobe = [&](uint8_t transform) {
        return WithSegment(noJFIF, 0xEE, Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform});
    };
    TQXBitmap ycc, rgb;
    TQXIOParams yccParams, rgbParams;
    // Transform 1 reads as YCbCr (2), transform 0 as RGB (0).
    ASSERT_FALSE(Decode(adobe(1), ycc, yccParams).Aborting);
    ASSERT_FALSE(Decode(adobe(0), rgb, rgbParams).Aborting);
    EXPECT_EQ(yccParams.JPEGColorSpace, 2);
    EXPECT_EQ(rgbParams.JPEGColorSpace, 0);
    // The YCbCr reading gives the same pixels as the normal file.
    EXPECT_EQ(std::memcmp(ycc.GetScanline(5), plain.GetScanline(5), 48), 0);
    // The same samples read as RGB give different pixels, so the transform took effect.
    EXPECT_NE(std::memcmp(rgb.GetScanline(5), plain.GetScanline(5), 48), 0);
    // Kept like any other segment.
    ASSERT_EQ(rgbParams.JPEGMarkers.GetCount(), 1);
    EXPECT_EQ(rgbParams.JPEGMarkers.GetMarkerType(0), 0xEE);
}

// ---- Writer behaviour

TEST(JpegWriter, OtherFormatsGoThroughA24BitCopyAndEmptyWritesNothing)
{
    // 17 pixels is an odd width, so the last byte of a 1-bit row is only partly used.
    TQXBitmap mono;
    ASSERT_TRUE(mono.Allocate(17, 9, qx1g));
    // Rows alternate between all bits set (odd rows) and none (even rows).
    for (int32_t y = 0; y < 9; ++y) std::memset(mono.GetScanline(y), y % 2 ? 0xFF : 0x00, size_t(mono.GetRowLen()));
    TQXIOParams params;
    params.JPEGColorSpace = 2;
    params.JPEGQuality = 90;
    const Bytes jpeg = Encode(mono, params);
    EXPECT_EQ(mono.GetPixelFormat(), qx1g);  // the caller's bitmap stays as it was
    TQXBitmap back;
    TQXIOParams readParams;
    ASSERT_FALSE(Decode(jpeg, back, readParams).Aborting);
    EXPECT_EQ(readParams.SamplesPerPixel, 3);
    EXPECT_EQ(back.GetWidth(), 17);
    // Row 1, with every bit set, reads back above 200, and row 4 below 60; the file has three
    // samples per pixel.
    EXPECT_GT(back.GetScanline(1)[0], 200);
    EXPECT_LT(back.GetScanline(4)[0], 60);

    // An empty bitmap sets the flag and writes no bytes at all.
    TQXBitmap empty;
    plat::TMemoryStream out;
    TRun run;
    WriteJPEGStream(out, empty, params, run.Progress);
    EXPECT_TRUE(run.Aborting);
    EXPECT_EQ(out.Size(), 0);
}

// Bits, grey levels and palette indexes are converted a band of rows at a time: the file is the
// one a whole 24-bit copy gives, over band edges and a last short band.
TEST(JpegWriter, BandedConversionWritesWhatAWholeCopyWrites)
{
    // 150 rows over more than one band, with 37 pixels per row, so bands end on uneven row counts.
    for (const TQXPixelFormat format : {qx1g, qx8g, qx8p}) {
        TQXBitmap b;
        ASSERT_TRUE(b.Allocate(37, 150, format));
        // A palette with distinct colours, each entry kept within 24 bits.
        if (format == qx8p)
            for (int32_t i = 0; i < 256; ++i) b.SetPaletteColor(i, uint32_t(i * 0x010307) & 0xFFFFFF);
        for (int32_t y = 0; y < 150; ++y) {
            uint8_t* row = b.GetScanline(y);
            for (int32_t x = 0; x < b.GetRowLen(); ++x) row[x] = uint8_t(x * 37 + y * 11 + (x * y) % 7);
        }
        // The reference is a whole 24-bit copy of the same bitmap, converted in one step.
        TQXBitmap copy;
        copy.Assign(&b);
        copy.SetPixelFormat(qx24RGB);
        TQXIOParams params, copyParams;
        params.JPEGColorSpace = copyParams.JPEGColorSpace = 2;
        params.JPEGQuality = copyParams.JPEGQuality = 90;
        // The banded write and the copy's write must give byte-identical files.
        EXPECT_EQ(Encode(b, params), Encode(copy, copyParams)) << int(format);
    }
}

TEST(JpegWriter, LibraryAndStreamErrorsReachTheCaller)
{
    // Wider than JPEG allows: the library's own message.
    TQXBitmap wide;
    // 70000 pixels is wider than the library allows, so it refuses the width itself.
    ASSERT_TRUE(wide.Allocate(70000, 1, qx24RGB));
    TQXIOParams params;
    params.JPEGQuality = 50;
    plat::TMemoryStream out;
    TRun run;
    try {
        WriteJPEGStream(out, wide, params, run.Progress);
        ADD_FAILURE() << "no exception";
    } catch (const EQXJpegException& e) {
        // The library's message text comes through EQXJpegException, and the flag is set as well.
        EXPECT_STREQ(e.what(), "Maximum supported image dimension is ? pixels");
    }
    EXPECT_TRUE(run.Aborting);

    // A stream that raises passes its exception through; one that writes short sets the flag.
    TQXBitmap b;
    FillPicture(b, 300, 300);
    // A stream whose every write throws: the exception must reach the caller.
    class TRaisingStream : public plat::TMemoryStream {
    public:
        int64_t Write(const void*, int64_t) override { throw plat::EWriteError("Stream write error"); }
    } raising;
    TRun run2;
    EXPECT_THROW(WriteJPEGStream(raising, b, params, run2.Progress), plat::EWriteError);
    // A stream that stores only half of each write: the writer sets the flag instead of raising.
    class TShortStream : public plat::TMemoryStream {
    public:
        int64_t Write(const void* buffer, int64_t count) override
        {
            return plat::TMemoryStream::Write(buffer, count / 2);
        }
    } shortStream;
    TRun run3;
    params.JPEGQuality = 100;
    // Quality 100 on the 300x300 picture with the same params.
    EXPECT_NO_THROW(WriteJPEGStream(shortStream, b, params, run3.Progress));
    EXPECT_TRUE(run3.Aborting);
}

TEST(JpegCodec, MessageTable)
{
    // Codes 124 and -1 map to "Corrupted", and code 73 gives an empty string.
    EXPECT_STREQ(JpegMessageText(0), "Bogus message code ?");
    EXPECT_STREQ(JpegMessageText(67), "Application transferred too few scanlines");
    EXPECT_STREQ(JpegMessageText(73), "");
    EXPECT_STREQ(JpegMessageText(123), "Application transferred too many scanlines");
    EXPECT_STREQ(JpegMessageText(124), "Corrupted");
    EXPECT_STREQ(JpegMessageText(-1), "Corrupted");
}

// ---- Step-by-step decompression

TEST(JpegSteps, DecodeAsTheReaderDoesAndRaiseOnErrors)
{
    // Drives the exported step wrappers in the same order a libjpeg decompression uses: allocate,
    // error manager, create, source, header, start, scanlines, finish, destroy.
    const Bytes jpeg = EncodePicture(20, 10);
    plat::TMemoryStream in;
    in.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
    in.SetPosition(0);
    // The error manager is attached before creation so library errors during creation are caught
    // too.
    jpeg_decompress_struct* d = JpegAllocDecompress();
    TQXJpegErrorMgr* err = JpegCreateErrorManager(d);
    JpegCreateDecompress(d);
    JpegSetStreamSource(d, in);
    EXPECT_EQ(JpegReadHeader(d, true), JPEG_HEADER_OK);
    // BGR output matches the bitmap's byte order, so rows compare directly with the reader's
    // output.
    d->out_color_space = JCS_EXT_BGR;
    EXPECT_TRUE(JpegStartDecompress(d));
    ASSERT_EQ(JpegOutputWidth(d), 20);
    ASSERT_EQ(JpegOutputHeight(d), 10);
    ASSERT_EQ(JpegOutputComponents(d), 3);
    // One row of 60 bytes, 20 pixels by 3, drawn from the image pool.
    uint8_t** rows = JpegAllocSampleArray(d, JPOOL_IMAGE, 60, 1);
    TQXBitmap reference;
    TQXIOParams params;
    Decode(jpeg, reference, params);
    // Every scanline the wrappers give must equal the reader's row exactly.
    while (JpegOutputScanline(d) < 10) {
        const int32_t y = JpegOutputScanline(d);
        ASSERT_EQ(JpegReadScanlines(d, rows, 1), 1);
        EXPECT_EQ(std::memcmp(rows[0], reference.GetScanline(y), 60), 0);
    }
    EXPECT_TRUE(JpegFinishDecompress(d));

    // A second header read on data that is not JPEG: the library's message as the exception.
    const Bytes junk = {0x00, 0x01, 0x02, 0x03};
    plat::TMemoryStream junkIn;
    junkIn.WriteBuffer(junk.data(), 4);
    junkIn.SetPosition(0);
    // The same decompress object is reused with a new source; the header read on non-JPEG bytes
    // raises EQXJpegException.
    JpegSetStreamSource(d, junkIn);
    try {
        JpegReadHeader(d, true);
        ADD_FAILURE() << "no exception";
    } catch (const EQXJpegException& e) {
        EXPECT_STREQ(e.what(), "Not a JPEG file: starts with ?");
    }
    // The object is destroyed before it is freed, and the error manager it points to is freed
    // last.
    JpegDestroyDecompress(d);
    JpegFreeDecompress(d);
    JpegFreeErrorManager(err);
}

}  // namespace
