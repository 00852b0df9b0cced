#include "imaging/codecs/ps_writer.h"

#include "imaging/codecs/codec_limits.h"

#include "imaging/codecs/png_codec.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/imaging/proc/pnm_helpers.h"
#include "shared/byte_psnr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace imaging;

namespace {

struct TWritten {
    std::string Bytes;
    bool Aborted = false;
};

// A document of the given pages written through begin, add page and end.
TWritten WriteDocument(const std::vector<TQXBitmap*>& pages, TQXIOParams& params)
{
    plat::TMemoryStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXPSWriterState> state = BeginPSDocument(out, params);
    for (TQXBitmap* page : pages) AddPSPage(state.get(), out, *page, progress, params);
    EndPSDocument(state, out);
    EXPECT_EQ(state, nullptr);
    return {out.DataString(), aborting.load()};
}

TWritten WriteOne(TQXBitmap& bitmap, TQXIOParams& params)
{
    plat::TMemoryStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WritePSStream(out, bitmap, params, progress);
    return {out.DataString(), aborting.load()};
}

// Runs of both colours, single pixels and a diagonal, so that every fax mode and every run-length
// packet kind appears.
std::unique_ptr<TQXBitmap> BilevelPicture(int32_t w, int32_t h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx1g);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const bool white = y < 2 || x == y || (x / 5 + y / 3) % 2 == 0 || (x * 7 + y * 13) % 17 == 0;
            if (white) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            else row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
        }
    }
    return b;
}

// Smooth gradients with flat patches and noise: long runs and literals in every plane.
std::unique_ptr<TQXBitmap> ColourPicture(int32_t w, int32_t h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    uint32_t state = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            const bool flat = (x / 6 + y / 4) % 3 == 0;
            const uint8_t noise = uint8_t(state >> 24);
            b->SetPixel24(x, y, flat ? TQXRGB{40, 200, 90}
                                     : TQXRGB{uint8_t(x * 255 / std::max(w - 1, 1)), uint8_t(noise),
                                              uint8_t(y * 255 / std::max(h - 1, 1))});
        }
    return b;
}

// Soft colour gradients, as photographs have them, for the lossy JPEG pages.
std::unique_ptr<TQXBitmap> SmoothPicture(int32_t w, int32_t h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->SetPixel24(x, y, TQXRGB{uint8_t(60 + 3 * x), uint8_t(200 - 4 * y), uint8_t(100 + 2 * (x + y))});
    return b;
}

std::string Pixels(TQXBitmap& b)
{
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TQXRGB c = b.GetPixelRGB(x, y);
            out += {char(c.r), char(c.g), char(c.b)};
        }
    return out;
}

bool HaveGhostscript() { return ::access("/usr/bin/gs", X_OK) == 0; }

// Ghostscript's rendering of every page at 72 dpi on paper of width x height points, as RGB
// bytes per page; empty when gs fails or draws no page.
std::vector<std::string> Render(const std::string& document, int32_t width, int32_t height)
{
    const std::string dir = imagingtest::TempPNMPath("ps_render");
    std::filesystem::create_directories(dir);
    const std::string ps = dir + "/page.ps";
    std::ofstream(ps, std::ios::binary) << document;
    const std::string command = "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dFIXEDMEDIA "
                                "-dDEVICEWIDTHPOINTS=" + std::to_string(width) +
                                " -dDEVICEHEIGHTPOINTS=" + std::to_string(height) + " -sOutputFile=" + dir +
                                "/p%d.png " + ps + " >" + dir + "/log.txt 2>&1";
    std::vector<std::string> pages;
    if (std::system(command.c_str()) == 0) {
        for (int i = 1; std::filesystem::exists(dir + "/p" + std::to_string(i) + ".png"); ++i) {
            plat::TMemoryStream in;
            in.LoadFromFile(plat::FromSysFileName(dir + "/p" + std::to_string(i) + ".png"));
            TQXBitmap image;
            TQXIOParams params;
            std::atomic<bool> aborting{false};
            TQXProgressRec progress;
            progress.Aborting = &aborting;
            ReadPNGStream(in, image, params, progress, false);
            pages.push_back(aborting ? std::string() : Pixels(image));
        }
    } else {
        std::ifstream log(dir + "/log.txt");
        ADD_FAILURE() << "gs failed: " << std::string(std::istreambuf_iterator<char>(log), {});
    }
    std::filesystem::remove_all(dir);
    return pages;
}

// The text between the operator line that follows "%%BeginData:" and "%%EndData".
std::string PageData(const std::string& doc, size_t from = 0)
{
    const size_t begin = doc.find("%%BeginData:", from);
    if (begin == std::string::npos) return {};
    const size_t op = doc.find("\r\n", doc.find("\r\n", begin) + 2) + 2;
    return doc.substr(op, doc.find("%%EndData", op) - op);
}

int64_t DeclaredCount(const std::string& doc, size_t from = 0)
{
    const size_t begin = doc.find("%%BeginData:", from);
    return begin == std::string::npos ? -1 : std::stoll(doc.substr(begin + 12));
}

int64_t CountASCII85Characters(const std::string& data)
{
    int64_t n = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data.compare(i, 2, "~>") == 0) ++i;
        else if (data[i] != '\r' && data[i] != '\n') ++n;
    }
    return n;
}

}  // namespace

// ---- Document structure ---------------------------------------------------------------------------

TEST(PSWriter, OnePageDocumentHasItsHeaderPlacementAndTrailer)
{
    auto image = ColourPicture(1190, 100);
    TQXIOParams params;
    params.SetDefaultParams();
    params.PSTitle = "Scan";
    const TWritten w = WriteOne(*image, params);
    ASSERT_FALSE(w.Aborted);
    const std::string& d = w.Bytes;
    EXPECT_EQ(d.rfind("%!PS-Adobe-3.0\r\n%%Creator: Vantrel by Corvex\r\n%%Title: Scan\r\n%%CreationDate: ", 0), 0u);
    EXPECT_TRUE(std::regex_search(d, std::regex("%%CreationDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                "\\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\r\n")));
    EXPECT_NE(d.find("\r\n%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n%%Pages: 1     \r\n"
                     "%%BoundingBox: 0 0 594 841\r\n%%EndComments\r\n%%Page: 1 1\r\n"
                     "0 842 translate\r\n595 -50 scale\r\n1190 100 8\r\n[ 1190 0 0 100 0 0 ]\r\n/rstr 1190 string def\r\n"),
              std::string::npos);
    EXPECT_NE(d.find("true 3\r\n%%BeginData:      "), std::string::npos);
    const std::string tail = "~>\r\n%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n";
    EXPECT_EQ(d.substr(d.size() - tail.size()), tail);
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.SamplesPerPixel, 3);
    // Every plane of every row is its own block, and the count leaves out line ends and "~>".
    const std::string data = PageData(d);
    size_t blocks = 0;
    for (size_t p = data.find("~>"); p != std::string::npos; p = data.find("~>", p + 2)) ++blocks;
    EXPECT_EQ(blocks, 300u);
    EXPECT_EQ(DeclaredCount(d), CountASCII85Characters(data));
    for (unsigned char c : d) ASSERT_LT(c, 128) << "the document promises 7-bit text";
}

TEST(PSWriter, EachPageRewritesTheCountAndAppends)
{
    auto bilevel = BilevelPicture(9, 4);
    auto colour = ColourPicture(5, 3);
    TQXIOParams params;
    params.SetDefaultParams();
    const TWritten w = WriteDocument({bilevel.get(), colour.get(), bilevel.get()}, params);
    ASSERT_FALSE(w.Aborted);
    const std::string& d = w.Bytes;
    EXPECT_NE(d.find("\r\n%%Pages: 3     \r\n%%BoundingBox"), std::string::npos);
    const size_t p1 = d.find("%%Page: 1 1\r\n"), p2 = d.find("%%Page: 2 2\r\n"), p3 = d.find("%%Page: 3 3\r\n");
    ASSERT_NE(p3, std::string::npos);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    EXPECT_EQ(d.find("%%Trailer"), d.size() - 18);
    // The 1-bit pages of width 9 are coded with their true size (two bytes a row).
    EXPECT_NE(d.find("9 4 1\r\n[ 9 0 0 4 0 0 ]\r\ncurrentfile /ASCII85Decode filter << /K -1 /BlackIs1 true "
                     "/Columns 9 /Rows 4 /EndOfLine false /Uncompressed true /EncodedByteAlign false "
                     "/EndOfBlock false >> /CCITTFaxDecode filter\r\n",
                     p3),
              std::string::npos);
    for (size_t page : {p1, p2, p3}) EXPECT_EQ(DeclaredCount(d, page), CountASCII85Characters(PageData(d, page)));
}

// A bitmap the page cannot describe adds nothing and says so through the flag.
TEST(PSWriter, EmptyOrUnsupportedBitmapsAddNoPage)
{
    TQXBitmap empty;
    TQXBitmap grey(4, 4, qx8g);
    TQXBitmap cmyk(4, 4, qxCMYK);
    for (TQXBitmap* bitmap : {&empty, &grey, &cmyk}) {
        TQXIOParams params;
    params.SetDefaultParams();
        const TWritten w = WriteDocument({bitmap}, params);
        EXPECT_TRUE(w.Aborted);
        EXPECT_NE(w.Bytes.find("%%Pages: 0     \r\n"), std::string::npos);
        EXPECT_EQ(w.Bytes.find("%%Page:"), std::string::npos);
        EXPECT_NE(w.Bytes.find("%%EndComments\r\n%%Trailer\r\n%%EOF\r\n"), std::string::npos);
    }
    // Nor does a missing state.
    auto image = ColourPicture(2, 2);
    TQXIOParams params;
    params.SetDefaultParams();
    plat::TMemoryStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    AddPSPage(nullptr, out, *image, progress, params);
    std::unique_ptr<TQXPSWriterState> none;
    EndPSDocument(none, out);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(out.Size(), 0);
}

// JPEG pages declare the components the JPEG has; four-component settings are written as YCbCr
// and the block keeps its value.
TEST(PSWriter, JPEGPagesDeclareTheirComponents)
{
    auto image = ColourPicture(16, 8);
    struct Case { uint8_t space; const char* declared; } cases[] = {{2, "false 3"}, {0, "false 3"}, {1, "false 1"},
                                                                   {3, "false 3"}, {4, "false 3"}};
    for (const Case& c : cases) {
        TQXIOParams params;
    params.SetDefaultParams();
        params.PSCompression = 3;
        params.JPEGColorSpace = c.space;
        const TWritten w = WriteOne(*image, params);
        ASSERT_FALSE(w.Aborted) << int(c.space);
        EXPECT_NE(w.Bytes.find("currentfile /ASCII85Decode filter << >> /DCTDecode filter\r\n" + std::string(c.declared) +
                               "\r\n%%BeginData:"),
                  std::string::npos)
            << int(c.space);
        EXPECT_EQ(params.JPEGColorSpace, c.space);
    }
}

// ---- Rendering ----------------------------------------------------------------------------------

// Ghostscript draws every lossless coding of 1- and 24-bit images back to the source pixels, with
// paper of the image's size in points; the inversions of the 1-bit fax codings cancel.
TEST(PSWriter, GhostscriptRendersLosslessPagesExactly)
{
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    struct Case { bool bilevel; int32_t w, h; uint8_t compression; } cases[] = {
        {true, 37, 23, 0}, {true, 37, 23, 1}, {true, 37, 23, 2}, {true, 37, 23, 3},  // 3: Group 3 in place of JPEG
        {true, 9, 5, 1},   {true, 64, 3, 0},  {false, 29, 17, 0}, {false, 29, 17, 1}, {false, 29, 17, 2},
        {false, 2500, 3, 0},  // plane rows longer than the interpreter's filter buffers
    };
    for (const Case& c : cases) {
        auto image = c.bilevel ? BilevelPicture(c.w, c.h) : ColourPicture(c.w, c.h);
        TQXIOParams params;
    params.SetDefaultParams();
        params.PSPaperWidth = c.w;
        params.PSPaperHeight = c.h;
        params.PSCompression = c.compression;
        const TWritten w = WriteOne(*image, params);
        ASSERT_FALSE(w.Aborted);
        const std::vector<std::string> pages = Render(w.Bytes, c.w, c.h);
        ASSERT_EQ(pages.size(), 1u) << c.bilevel << " " << c.w << " " << int(c.compression);
        EXPECT_TRUE(pages[0] == Pixels(*image)) << c.bilevel << " " << c.w << " " << int(c.compression);
    }
}

TEST(PSWriter, GhostscriptRendersEveryPageOfADocument)
{
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    auto bilevel = BilevelPicture(21, 13);
    auto colour = ColourPicture(21, 13);
    TQXIOParams params;
    params.SetDefaultParams();
    params.PSPaperWidth = 21;
    params.PSPaperHeight = 13;
    plat::TMemoryStream out;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXPSWriterState> state = BeginPSDocument(out, params);
    for (uint8_t compression : {1, 0, 2}) {
        params.PSCompression = compression;
        AddPSPage(state.get(), out, *bilevel, progress, params);
        AddPSPage(state.get(), out, *colour, progress, params);
    }
    EndPSDocument(state, out);
    ASSERT_FALSE(aborting);
    const std::vector<std::string> pages = Render(out.DataString(), 21, 13);
    ASSERT_EQ(pages.size(), 6u);
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(pages[i] == Pixels(i % 2 ? *colour : *bilevel)) << i;
}

TEST(PSWriter, GhostscriptRendersJPEGPagesClosely)
{
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
    auto image = SmoothPicture(48, 32);
    for (uint8_t space : {2, 3}) {
        TQXIOParams params;
    params.SetDefaultParams();
        params.PSPaperWidth = 48;
        params.PSPaperHeight = 32;
        params.PSCompression = 3;
        params.JPEGQuality = 95;
        params.JPEGColorSpace = space;
        const TWritten w = WriteOne(*image, params);
        const std::vector<std::string> pages = Render(w.Bytes, 48, 32);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_GT(imagetest::BytePSNR(pages[0], Pixels(*image)), 35.0) << int(space);
    }
    // A grey JPEG draws grey.
    TQXIOParams params;
    params.SetDefaultParams();
    params.PSPaperWidth = 48;
    params.PSPaperHeight = 32;
    params.PSCompression = 3;
    params.JPEGQuality = 95;
    params.JPEGColorSpace = 1;
    const TWritten w = WriteOne(*image, params);
    const std::vector<std::string> pages = Render(w.Bytes, 48, 32);
    ASSERT_EQ(pages.size(), 1u);
    TQXBitmap grey(48, 32, qx24RGB);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const TQXRGB c = image->GetPixel24(x, y);
            const uint8_t g = uint8_t(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
            grey.SetPixel24(x, y, TQXRGB{g, g, g});
        }
    EXPECT_GT(imagetest::BytePSNR(pages[0], Pixels(grey)), 30.0);
}

// A page stopped through the flag part way is left out whole: half its data would leave the
// interpreter reading the following pages as image data.
TEST(PSWriter, StoppedPageIsLeftOut)
{
    auto bilevel = BilevelPicture(16, 40);
    auto colour = ColourPicture(16, 40);
    for (TQXBitmap* image : {bilevel.get(), colour.get()}) {
        for (uint8_t compression : {0, 1}) {
            TQXIOParams params;
            params.SetDefaultParams();
            params.PSCompression = compression;
            plat::TMemoryStream out;
            std::atomic<bool> aborting{false};
            TQXProgressRec progress;
            progress.Aborting = &aborting;
            std::vector<int32_t> reported;
            progress.OnProgress = [&](plat::TObject*, int32_t per) {
                reported.push_back(per);
                if (per >= 50) aborting = true;
            };
            WritePSStream(out, *image, params, progress);
            const std::string d = out.DataString();
            EXPECT_TRUE(aborting);
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.front(), 0);
            EXPECT_NE(d.find("%%Pages: 0     \r\n"), std::string::npos);
            EXPECT_EQ(d.find("%%Page:"), std::string::npos);
        }
    }
}

// The colour page's text is held whole until its length is known: a picture of so many rows that
// even their smallest text passes the byte limit is refused before anything is encoded, and a
// smaller one whose text grows past the limit is stopped there; neither leaves a page.
TEST(PSWriter, ColourPageTextPastTheByteLimitIsRefused)
{
    SetCodecPixelLimit(1024);  // 3168 bytes
    struct TCase {
        int32_t w, h;
        bool refused;
    } cases[] = {{1, 200, true}, {100, 16, true}, {1, 100, false}, {16, 10, false}};
    for (const TCase& c : cases) {
        auto colour = ColourPicture(c.w, c.h);
        TQXIOParams params;
        params.SetDefaultParams();
        const TWritten doc = WriteOne(*colour, params);
        EXPECT_EQ(doc.Aborted, c.refused) << c.w << "x" << c.h;
        EXPECT_EQ(doc.Bytes.find("%%Page:") == std::string::npos, c.refused) << c.w << "x" << c.h;
    }
    SetCodecPixelLimit(-1);
}

// The text of one run-length block of the bytes, as one call of each encoder makes it.
std::string RunLengthText(const std::string& bytes)
{
    std::vector<uint8_t> runs(size_t(RunLengthEncodeBound(int64_t(bytes.size()))));
    const int64_t packed =
        RunLengthEncode(reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()), runs.data());
    std::string text(size_t(ASCII85EncodeBound(packed)), '\0');
    const uint8_t* s = runs.data();
    uint8_t* d = reinterpret_cast<uint8_t*>(text.data());
    int64_t characters = 0;
    text.resize(size_t(ASCII85EncodeBuffer(s, packed, d, characters)));
    return text;
}

// Rows wider than the 65,536 samples coded at a time give the text of whole rows: a colour page
// a block for each plane of each row, a 1-bit page one block for all its rows.
TEST(PSWriter, RowsWiderThanAPieceGiveTheTextOfWholeRows)
{
    const int32_t w = 65536 * 2 + 7, h = 2;
    auto colour = ColourPicture(w, h);
    std::string expected;
    for (int32_t y = 0; y < h; ++y)
        for (int channel = 2; channel >= 0; --channel) {
            std::string plane(size_t(w), '\0');
            for (int32_t x = 0; x < w; ++x) plane[size_t(x)] = char(colour->GetScanline(y)[x * 3 + channel]);
            expected += RunLengthText(plane);
        }
    TQXIOParams params;
    params.SetDefaultParams();
    TWritten doc = WriteOne(*colour, params);
    EXPECT_FALSE(doc.Aborted);
    EXPECT_EQ(PageData(doc.Bytes), expected);
    EXPECT_EQ(DeclaredCount(doc.Bytes), CountASCII85Characters(expected));

    auto bilevel = BilevelPicture(8 * 70001, h);
    std::string rows;
    for (int32_t y = 0; y < h; ++y) rows.append(reinterpret_cast<const char*>(bilevel->GetScanline(y)), 70001);
    params.PSCompression = 0;  // run-length
    doc = WriteOne(*bilevel, params);
    EXPECT_FALSE(doc.Aborted);
    EXPECT_EQ(PageData(doc.Bytes), RunLengthText(rows));
    EXPECT_EQ(DeclaredCount(doc.Bytes), CountASCII85Characters(RunLengthText(rows)));
}

// The title is a header comment of a 7-bit document: 8-bit letters and line breaks go in as octal
// escapes of a string, so the promise holds and the text cannot end the comment and run as code.
TEST(PSWriter, TitleStaysOneSevenBitComment)
{
    auto image = BilevelPicture(8, 8);
    struct Case { const char* title; const char* line; } cases[] = {
        {"Plain (1) \\ title", "%%Title: Plain (1) \\ title\r\n"},
        {"Caf\xe9 (b)\\", "%%Title: (Caf\\351 \\050b\\051\\134)\r\n"},
        {"x\r\nshowpage", "%%Title: (x\\015\\012showpage)\r\n"},
    };
    for (const Case& c : cases) {
        TQXIOParams params;
        params.SetDefaultParams();
        params.PSTitle = c.title;
        params.PSPaperWidth = params.PSPaperHeight = 8;
        const TWritten w = WriteOne(*image, params);
        EXPECT_NE(w.Bytes.find(c.line), std::string::npos) << c.title;
        for (unsigned char ch : w.Bytes) {
            ASSERT_LT(ch, 128) << c.title;
        }
        if (HaveGhostscript()) {
            EXPECT_EQ(Render(w.Bytes, 8, 8).size(), 1u) << c.title;
        }
    }
}

// A document that starts part way into a stream keeps what lies before it and counts its pages
// on its own header line.
TEST(PSWriter, DocumentAfterOtherBytesRewritesItsOwnHeader)
{
    auto image = BilevelPicture(8, 2);
    TQXIOParams params;
    params.SetDefaultParams();
    plat::TMemoryStream out;
    out.WriteBytes("prefix\r\n%%Pages: 9     \r\n");
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TQXPSWriterState> state = BeginPSDocument(out, params);
    AddPSPage(state.get(), out, *image, progress, params);
    AddPSPage(state.get(), out, *image, progress, params);
    EndPSDocument(state, out);
    const std::string d = out.DataString();
    EXPECT_EQ(d.rfind("prefix\r\n%%Pages: 9     \r\n%!PS-Adobe-3.0\r\n", 0), 0u);
    EXPECT_NE(d.find("%%LanguageLevel: 2\r\n%%Pages: 2     \r\n"), std::string::npos);
    EXPECT_NE(d.find("%%Page: 2 2\r\n"), std::string::npos);
    EXPECT_EQ(d.substr(d.size() - 18), "%%Trailer\r\n%%EOF\r\n");
}
