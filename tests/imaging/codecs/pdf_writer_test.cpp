// The PDF image writer: the objects it builds and their numbering, the encodings it declares,
// the pages it refuses, and its files checked by qpdf, poppler's tools and Ghostscript.
#include "imaging/codecs/pdf_writer.h"

#include "imaging/codecs/tiff_lzw.h"
#include "imaging/core/imaging_utils.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio_registry.h"
#include "platform/streams.h"
#include "tests/imaging/core/bitmap_stores.h"
#include "tests/imaging/proc/pnm_helpers.h"
#include "shared/byte_psnr.h"
#include "shared/photo_picture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// ---- Fixtures -----------------------------------------------------------------------------------

using imagetest::Photo;

// Long runs, single pixels, a checkerboard band and noise: every fax coding mode occurs. The
// padding bits after the last pixel of a row are set, as bitmaps inverted in place have them.
std::unique_ptr<TQXBitmap> Bilevel(int32_t w, int32_t h)
{
    auto b = std::make_unique<TQXBitmap>(w, h, qx1g);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            bool white;
            if (y < h / 4)
                white = x < w / 3 || x > w - 5;
            else if (y < h / 2)
                white = (x + y) % 2 == 0;
            else if (y < 3 * h / 4)
                white = (seed >> 16) % 3 != 0;
            else
                white = x != y % w;
            if (white) row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
        }
        if (w % 8 != 0) row[w / 8] = uint8_t(row[w / 8] | (0xFF >> (w % 8)));
    }
    return b;
}

// The picture as RGB bytes, top row first.
std::string RGBBytes(TQXBitmap& b)
{
    std::string out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) {
            const TQXRGB c = b.GetPixelRGB(x, y);
            out += {char(c.r), char(c.g), char(c.b)};
        }
    return out;
}

struct TDoc {
    std::string Bytes;
    bool Aborted = false;
};

// One document of the pages, each added with its own compression (the block otherwise shared).
TDoc WriteDocument(const std::vector<std::pair<TQXBitmap*, int>>& pages, TQXIOParams& params)
{
    TDoc doc;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    auto state = BeginPDFDocument();
    for (const auto& [bitmap, compression] : pages) {
        params.PDFCompression = uint8_t(compression);
        AddPDFImagePage(*state, *bitmap, params, progress);
    }
    plat::TStringStream out("");
    EndPDFDocument(std::move(state), out, params);
    doc.Bytes = out.DataString();
    doc.Aborted = aborting;
    return doc;
}

TDoc WriteOne(TQXBitmap& bitmap, int compression, TQXIOParams& params)
{
    return WriteDocument({{&bitmap, compression}}, params);
}

// The text of object n between its "n 0 obj" line and "endobj" (empty when absent).
std::string ObjectText(const std::string& pdf, int n)
{
    const std::string open = "\n" + std::to_string(n) + " 0 obj\n";
    const size_t start = pdf.find(open);
    if (start == std::string::npos) return {};
    const size_t body = start + open.size();
    const size_t end = pdf.find("\nendobj\n", body);
    return end == std::string::npos ? std::string() : pdf.substr(body, end - body);
}

// The dictionary of a stream object and its data.
std::string StreamDictionary(const std::string& object) { return object.substr(0, object.find("\nstream\n")); }
std::string StreamData(const std::string& object)
{
    const size_t start = object.find("\nstream\n") + 8;
    return object.substr(start, object.rfind("\nendstream") - start);
}

// ---- Structure ----------------------------------------------------------------------------------

// A wide image on the default A4 page: object numbering, the image dictionary's key order, the
// placement at the top-left corner and an information dictionary with only the date.
TEST(PDFWriter, OnePageObjectsAndPlacement)
{
    auto photo = Photo(1190, 100);
    TQXIOParams params;
    const TDoc doc = WriteOne(*photo, 0, params);
    ASSERT_FALSE(doc.Aborted);
    const std::string& pdf = doc.Bytes;
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");

    EXPECT_NE(ObjectText(pdf, 1).find("/Type /Catalog\n/Pages 6 0 R"), std::string::npos);
    EXPECT_EQ(ObjectText(pdf, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>");
    const std::string image = ObjectText(pdf, 3);
    EXPECT_EQ(StreamDictionary(image), "<< /Type /XObject\n/Subtype /Image\n/Length 357000\n/ColorSpace /DeviceRGB\n"
                                       "/BitsPerComponent 8\n/Width 1190\n/Height 100\n>>");
    const std::string data = StreamData(image);
    ASSERT_EQ(data.size(), 357000u);
    EXPECT_EQ(data, RGBBytes(*photo));
    EXPECT_EQ(StreamData(ObjectText(pdf, 4)), "q\n595 0 0 50 0 792 cm\n/lm1 Do\nQ");
    const std::string page = ObjectText(pdf, 5);
    EXPECT_NE(page.find("/Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n/Parent 6 0 R"),
              std::string::npos)
        << page;
    EXPECT_NE(ObjectText(pdf, 6).find("/Kids [5 0 R ]\n/Count 1"), std::string::npos);
    EXPECT_TRUE(std::regex_match(ObjectText(pdf, 7), std::regex("<< /CreationDate \\(D:[0-9]{14}\\)\n>>")))
        << ObjectText(pdf, 7);
    EXPECT_NE(pdf.find("xref\n0 8\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Size 8\n/Root 1 0 R\n/Info 7 0 R"), std::string::npos);
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.SamplesPerPixel, 3);
}

// Each compression of each depth declares its filter; 24-bit run-length and fax requests store
// the rows uncompressed, and a 1-bit JPEG request becomes group 3 two-dimensional (the block
// keeps 3).
TEST(PDFWriter, CompressionsDeclareTheirFilters)
{
    auto bilevel = Bilevel(45, 31);
    auto photo = Photo(37, 23);
    const struct {
        bool colour;
        int compression;
        const char* filter;  // the dictionary text after "/Length n\n", up to the colour space
        int after;
    } cases[] = {
        {false, 0, "", 0},
        {false, 1, "/Filter [/RunLengthDecode ]\n", 1},
        {false, 2,
         "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 45\n/Rows 31\n/EndOfLine false\n"
         "/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n",
         2},
        {false, 3, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n", 3},
        {false, 4, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n", 3},
        {false, 5, "/Filter /LZWDecode\n", 5},
        {true, 0, "", 0},
        {true, 1, "", 1},
        {true, 2, "", 2},
        {true, 3, "", 3},
        {true, 4, "/Filter /DCTDecode\n", 4},
        {true, 5, "/Filter /LZWDecode\n", 5},
    };
    for (const auto& c : cases) {
        TQXIOParams params;
        const TDoc doc = WriteOne(c.colour ? *photo : *bilevel, c.compression, params);
        const std::string dict = StreamDictionary(ObjectText(doc.Bytes, 3));
        const size_t afterLength = dict.find('\n', dict.find("/Length ")) + 1;
        EXPECT_EQ(dict.substr(afterLength, std::string(c.filter).size()), c.filter)
            << c.colour << " " << c.compression << "\n" << dict;
        EXPECT_NE(dict.find(c.colour ? "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"
                                     : "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n"),
                  std::string::npos);
        if (std::string(c.filter).empty()) {
            EXPECT_EQ(dict.find("/Filter"), std::string::npos) << c.compression;
        }
        EXPECT_EQ(params.PDFCompression, c.after);
        EXPECT_EQ(params.BitsPerSample, c.colour ? 8 : 1);
        EXPECT_EQ(params.SamplesPerPixel, c.colour ? 3 : 1);
        EXPECT_FALSE(doc.Aborted);
    }
}

// Two pages of different sizes on different papers share the resources object, which names
// both images; the page tree lists them in order; the information texts are those at the end.
TEST(PDFWriter, TwoPagesShareTheResources)
{
    auto photo = Photo(30, 20);
    auto bilevel = Bilevel(16, 40);
    TQXIOParams params;
    params.PDFTitle = "early";
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    auto state = BeginPDFDocument();
    AddPDFImagePage(*state, *photo, params, progress);
    params.PDFPaperWidth = 100;
    params.PDFPaperHeight = 200;
    AddPDFImagePage(*state, *bilevel, params, progress);
    params.PDFTitle = "late";
    plat::TStringStream out("");
    EndPDFDocument(std::move(state), out, params);
    const std::string pdf = out.DataString();

    EXPECT_EQ(ObjectText(pdf, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>\n>>");
    EXPECT_EQ(StreamData(ObjectText(pdf, 7)), "q\n80 0 0 200 0 0 cm\n/lm2 Do\nQ");
    EXPECT_NE(ObjectText(pdf, 5).find("/Resources 2 0 R\n/MediaBox [0 0 595 842 ]"), std::string::npos);
    EXPECT_NE(ObjectText(pdf, 8).find("/Resources 2 0 R\n/MediaBox [0 0 100 200 ]"), std::string::npos);
    EXPECT_NE(ObjectText(pdf, 9).find("/Kids [5 0 R 8 0 R ]\n/Count 2"), std::string::npos);
    EXPECT_NE(ObjectText(pdf, 10).find("/Title (late)"), std::string::npos);
    EXPECT_NE(pdf.find("/Info 10 0 R"), std::string::npos);
}

// Pages the writer cannot draw are refused with the aborting flag and add no object, so a
// document around them stays whole; a one-page file of such a bitmap is not written at all.
TEST(PDFWriter, RefusesEmptyAndOtherFormats)
{
    const struct {
        const char* name;
        int32_t w, h;
        TQXPixelFormat format;
    } cases[] = {
        {"empty", 0, 0, qx24RGB}, {"grey", 8, 8, qx8g}, {"palette", 8, 8, qx8p}, {"cmyk", 8, 8, qxCMYK},
        {"rgb48", 8, 8, qxRGB48},
    };
    auto good = Photo(5, 5);
    for (const auto& c : cases) {
        TQXBitmap bad;
        if (c.w > 0) {
            ASSERT_TRUE(bad.Allocate(c.w, c.h, c.format)) << c.name;
        }
        TQXIOParams params;
        const TDoc doc = WriteDocument({{good.get(), 0}, {&bad, 0}, {good.get(), 0}}, params);
        EXPECT_TRUE(doc.Aborted) << c.name;
        EXPECT_NE(ObjectText(doc.Bytes, 9).find("/Kids [5 0 R 8 0 R ]\n/Count 2"), std::string::npos) << c.name;
        EXPECT_NE(ObjectText(doc.Bytes, 2).find("/lm2 6 0 R"), std::string::npos) << c.name;

        plat::TStringStream out("");
        std::atomic<bool> aborting{false};
        TQXProgressRec progress;
        progress.Aborting = &aborting;
        WritePDFStream(out, bad, params, progress);
        EXPECT_TRUE(aborting) << c.name;
        EXPECT_EQ(out.Size(), 0) << c.name;
    }
}

// The number of components in a JPEG's frame header.
int JpegComponents(const std::string& jpeg)
{
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (uint8_t(jpeg[i]) != 0xFF) return -1;
        const uint8_t marker = uint8_t(jpeg[i + 1]);
        if (marker >= 0xC0 && marker <= 0xC2) return uint8_t(jpeg[i + 9]);
        i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
    }
    return -1;
}

// A grey JPEG is declared grey; CMYK and YCCK requests are written as three-component YCbCr
// (what DeviceRGB promises) and the block keeps the value it had.
TEST(PDFWriter, JPEGColourSpaceMatchesItsDeclaration)
{
    auto photo = Photo(40, 24);
    const struct {
        uint8_t space;
        int components;
        const char* declared;
    } cases[] = {{0, 3, "/DeviceRGB"}, {1, 1, "/DeviceGray"}, {2, 3, "/DeviceRGB"}, {3, 3, "/DeviceRGB"},
                 {4, 3, "/DeviceRGB"}};
    for (const auto& c : cases) {
        TQXIOParams params;
        params.JPEGColorSpace = c.space;
        const TDoc doc = WriteOne(*photo, 4, params);
        const std::string image = ObjectText(doc.Bytes, 3);
        EXPECT_EQ(JpegComponents(StreamData(image)), c.components) << int(c.space);
        EXPECT_NE(StreamDictionary(image).find(std::string("/ColorSpace ") + c.declared), std::string::npos)
            << int(c.space);
        EXPECT_EQ(params.JPEGColorSpace, c.space);
    }
}

// Decodes TIFF-flavoured LZW data into rows of rowBytes.
std::string DecodeLZW(const std::string& data, int32_t rowBytes, int32_t rows)
{
    std::string out;
    TTIFFLZWDecState* state = nullptr;
    const auto* source = reinterpret_cast<const uint8_t*>(data.data());
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = TIFFLZWDecode(source, int64_t(data.size()), rowBytes, state, 1);
        if (row == nullptr) return out;
        out.append(reinterpret_cast<const char*>(row), size_t(rowBytes));
    }
    TIFFLZWDecode(nullptr, 0, rowBytes, state, 1);
    return out;
}

// LZW pages decode to the rows; without the block's encoder the engine's is used, and without
// either the page is stored uncompressed instead of calling nothing.
TEST(PDFWriter, LZWFallsBackToTheEngineEncoderThenToNone)
{
    auto photo = Photo(33, 9);
    auto bilevel = Bilevel(45, 7);
    const TTIFFLZWCompressProc engine = TIFFLZWCompressHook;
    ASSERT_NE(engine, nullptr);
    for (int round = 0; round < 3; ++round) {
        TQXIOParams params;
        params.TIFFLZWCompress = round == 0 ? engine : nullptr;
        if (round == 2) TIFFLZWCompressHook = nullptr;
        const TDoc colour = WriteOne(*photo, 5, params);
        const TDoc mono = WriteOne(*bilevel, 5, params);
        TIFFLZWCompressHook = engine;

        const std::string colourObject = ObjectText(colour.Bytes, 3), monoObject = ObjectText(mono.Bytes, 3);
        std::string monoRows;
        for (int32_t y = 0; y < 7; ++y) monoRows.append(reinterpret_cast<const char*>(bilevel->GetScanline(y)), 6);
        if (round < 2) {
            EXPECT_NE(colourObject.find("/Filter /LZWDecode"), std::string::npos) << round;
            EXPECT_EQ(DecodeLZW(StreamData(colourObject), 99, 9), RGBBytes(*photo)) << round;
            EXPECT_EQ(DecodeLZW(StreamData(monoObject), 6, 7), monoRows) << round;
        } else {
            EXPECT_EQ(colourObject.find("/Filter"), std::string::npos);
            EXPECT_EQ(StreamData(colourObject), RGBBytes(*photo));
            EXPECT_EQ(StreamData(monoObject), monoRows);
        }
    }
}

// Rows are read one at a time, so a bitmap kept in a temporary file or a platform bitmap gives
// the same image data as one in memory, in every encoding.
TEST(PDFWriter, EveryStoreGivesTheSameData)
{
    for (TQXPixelFormat format : {qx1g, qx24RGB})
        for (int compression = 0; compression <= 5; ++compression) {
            std::string expected;
            for (TQXLocation location : imagingtest::kLocations) {
                TQXBitmap bitmap;
                imagingtest::AllocateAt(bitmap, location, 29, 13, format);
                ASSERT_EQ(bitmap.Location(), location);
                imagingtest::WriteRamp(bitmap);
                TQXIOParams params;
                const std::string data = StreamData(ObjectText(WriteOne(bitmap, compression, params).Bytes, 3));
                if (location == imaging::qxMemory)
                    expected = data;
                else
                    EXPECT_EQ(data, expected) << imagingtest::LocationName(location) << " " << int(format) << " "
                                              << compression;
            }
        }
}

// ---- The one-page file, written as its image data is made ---------------------------------------

// Lowers the bytes a stream object holds back, for one test.
class THeldLimit {
public:
    explicit THeldLimit(int64_t limit) { SetPDFStreamHeldLimit(limit); }
    ~THeldLimit() { SetPDFStreamHeldLimit(-1); }
    THeldLimit(const THeldLimit&) = delete;
    THeldLimit& operator=(const THeldLimit&) = delete;
};

// A one-page file through WritePDFStream.
TDoc WriteStreamed(TQXBitmap& bitmap, int compression, TQXIOParams& params)
{
    TDoc doc;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    params.PDFCompression = uint8_t(compression);
    plat::TStringStream out("");
    WritePDFStream(out, bitmap, params, progress);
    doc.Bytes = out.DataString();
    doc.Aborted = aborting;
    return doc;
}

// The file with its creation date blanked, so files written seconds apart compare.
std::string WithoutDate(const std::string& pdf)
{
    return std::regex_replace(pdf, std::regex("\\(D:[0-9]{14}\\)"), "(D:)");
}

// Checks the cross-reference table against the file: "startxref" names the table, every entry
// points at its own "n 0 obj" line, the trailer's Size counts the entries. Returns the count.
int CheckedXrefEntries(const std::string& pdf)
{
    std::smatch m;
    if (!std::regex_search(pdf, m, std::regex("\nstartxref\n([0-9]+)\n%%EOF\n$"))) {
        ADD_FAILURE() << "no startxref at the end";
        return -1;
    }
    const size_t table = std::stoul(m[1].str());
    std::string head = pdf.substr(table, 32);
    if (!std::regex_search(head, m, std::regex("^xref\n0 ([0-9]+)\n0000000000 65535 f \n"))) {
        ADD_FAILURE() << "no table at " << table;
        return -1;
    }
    const int entries = std::stoi(m[1].str());
    const size_t first = table + size_t(m[0].length());
    for (int n = 1; n < entries; ++n) {
        const std::string entry = pdf.substr(first + size_t(n - 1) * 20, 20);
        EXPECT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n \n"))) << n << ": " << entry;
        const size_t at = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(pdf.compare(at, std::to_string(n).size() + 7, std::to_string(n) + " 0 obj\n"), 0) << "object " << n;
    }
    EXPECT_NE(pdf.find("trailer\n<< /Size " + std::to_string(entries) + "\n"), std::string::npos);
    return entries;
}

// Rows longer than the 64 KiB piece the data is made in: stored, run-length and LZW data are
// exactly the rows as one block, for the page built in memory and the one-page file alike.
TEST(PDFWriter, RowsLongerThanAPieceKeepTheirBytes)
{
    auto photo = Photo(30001, 3);      // 90,003 bytes a row, cut at 65,535
    auto bilevel = Bilevel(600005, 3);  // 75,001 bytes a row
    std::string monoRows;
    for (int32_t y = 0; y < 3; ++y) monoRows.append(reinterpret_cast<const char*>(bilevel->GetScanline(y)), 75001);
    std::string runLength(size_t(RunLengthEncodeBound(int64_t(monoRows.size()))), '\0');
    runLength.resize(size_t(RunLengthEncode(reinterpret_cast<const uint8_t*>(monoRows.data()),
                                            int64_t(monoRows.size()), reinterpret_cast<uint8_t*>(runLength.data()))));
    const std::string colourRows = RGBBytes(*photo);
    for (const bool streamed : {false, true}) {
        const auto data = [&](TQXBitmap& bitmap, int compression) {
            TQXIOParams params;
            const TDoc doc = streamed ? WriteStreamed(bitmap, compression, params) : WriteOne(bitmap, compression, params);
            EXPECT_FALSE(doc.Aborted);
            return StreamData(ObjectText(doc.Bytes, 3));
        };
        EXPECT_EQ(data(*photo, 0), colourRows) << streamed;
        EXPECT_EQ(DecodeLZW(data(*photo, 5), 90003, 3), colourRows) << streamed;
        EXPECT_EQ(data(*bilevel, 0), monoRows) << streamed;
        EXPECT_EQ(data(*bilevel, 1), runLength) << streamed;
        EXPECT_EQ(DecodeLZW(data(*bilevel, 5), 75001, 3), monoRows) << streamed;
    }
}

// Page data made at once past the bytes held in memory waits in a temporary file: the document
// is byte for byte the one held all in memory, and each page keeps the data of its bitmap as it
// was when added, although the bitmap changes before the document is written.
TEST(PDFWriter, PagesPastTheHeldBytesWaitInAFile)
{
    auto photo = Photo(61, 37);
    auto bilevel = Bilevel(203, 97);
    const std::vector<std::pair<TQXBitmap*, int>> pages = {
        {photo.get(), 0}, {photo.get(), 5}, {bilevel.get(), 0}, {bilevel.get(), 2}, {photo.get(), 4}};
    TQXIOParams held;
    const TDoc expected = WriteDocument(pages, held);

    THeldLimit limit(1000);
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    auto state = BeginPDFDocument();
    for (const auto& [bitmap, compression] : pages) {
        TQXBitmap page;
        page.Assign(bitmap);
        params.PDFCompression = uint8_t(compression);
        AddPDFImagePage(*state, page, params, progress);
        for (int32_t y = 0; y < page.GetHeight(); ++y) std::fill_n(page.GetScanline(y), page.GetRowLen(), uint8_t(0x5A));
    }
    plat::TStringStream out("");
    EndPDFDocument(std::move(state), out, params);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(WithoutDate(out.DataString()), WithoutDate(expected.Bytes));
}

struct TStreamCase {
    bool colour;
    int compression;
    uint8_t jpegSpace;
};

// Every encoding of both depths, and a grey JPEG.
const TStreamCase kStreamCases[] = {
    {false, 0, 0}, {false, 1, 0}, {false, 2, 0}, {false, 3, 0}, {false, 4, 0}, {false, 5, 0},
    {true, 0, 0},  {true, 1, 0},  {true, 2, 0},  {true, 3, 0},  {true, 4, 0},  {true, 4, 1}, {true, 5, 0},
};

bool Coded(const TStreamCase& c) { return c.colour ? c.compression == 4 || c.compression == 5 : c.compression != 0; }

// The one-page file is byte for byte the document built page by page (its date aside), for every
// encoding, with every Length written directly while the coded data stays within what is held.
TEST(PDFWriter, OnePageFileIsTheDocumentOfThatPage)
{
    auto photo = Photo(61, 37);
    auto bilevel = Bilevel(203, 97);
    for (const TStreamCase& c : kStreamCases) {
        TQXBitmap& source = c.colour ? *photo : *bilevel;
        TQXIOParams built, streamed;
        built.JPEGColorSpace = streamed.JPEGColorSpace = c.jpegSpace;
        const TDoc expected = WriteOne(source, c.compression, built);
        const TDoc doc = WriteStreamed(source, c.compression, streamed);
        EXPECT_FALSE(doc.Aborted);
        EXPECT_EQ(WithoutDate(doc.Bytes), WithoutDate(expected.Bytes)) << c.colour << " " << c.compression;
        EXPECT_EQ(CheckedXrefEntries(doc.Bytes), 8);
        EXPECT_EQ(streamed.PDFCompression, built.PDFCompression);
        EXPECT_EQ(streamed.JPEGColorSpace, c.jpegSpace);
    }
}

// Coded data longer than what is held goes out as it is made: its Length refers to object 8,
// written after the information dictionary, which holds the byte count; the table lists nine
// entries that all point right. Rows stored as they are keep a direct Length whatever their size.
TEST(PDFWriter, LongCodedDataGetsAnIndirectLength)
{
    auto photo = Photo(61, 37);
    auto bilevel = Bilevel(203, 97);
    THeldLimit limit(64);
    for (const TStreamCase& c : kStreamCases) {
        TQXBitmap& source = c.colour ? *photo : *bilevel;
        TQXIOParams built, streamed;
        built.JPEGColorSpace = streamed.JPEGColorSpace = c.jpegSpace;
        const std::string expected = StreamData(ObjectText(WriteOne(source, c.compression, built).Bytes, 3));
        ASSERT_GT(expected.size(), 64u);
        const TDoc doc = WriteStreamed(source, c.compression, streamed);
        EXPECT_FALSE(doc.Aborted);
        const std::string& pdf = doc.Bytes;
        const std::string image = ObjectText(pdf, 3);
        EXPECT_EQ(StreamData(image), expected) << c.colour << " " << c.compression;
        const std::string trailer = "/Root 1 0 R\n/Info 7 0 R\n>>";
        if (Coded(c)) {
            EXPECT_NE(StreamDictionary(image).find("/Subtype /Image\n/Length 8 0 R\n"), std::string::npos) << image;
            EXPECT_EQ(ObjectText(pdf, 8), std::to_string(expected.size()));
            EXPECT_EQ(CheckedXrefEntries(pdf), 9);
            EXPECT_LT(pdf.find("\n7 0 obj\n"), pdf.find("\n8 0 obj\n"));
        } else {
            EXPECT_NE(StreamDictionary(image).find("/Length " + std::to_string(expected.size()) + "\n"),
                      std::string::npos);
            EXPECT_EQ(ObjectText(pdf, 8), "");
            EXPECT_EQ(CheckedXrefEntries(pdf), 8);
        }
        EXPECT_NE(pdf.find(trailer), std::string::npos);
    }
}

// Takes limit bytes, then no more.
class TShortStream : public plat::TStream {
public:
    explicit TShortStream(int64_t limit) : FLimit(limit) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override
    {
        const int64_t put = std::max<int64_t>(0, std::min(count, FLimit - FSize));
        FSize += put;
        return put;
    }
    int64_t Seek(int64_t offset, plat::TSeekOrigin origin) override
    {
        return offset == 0 && origin != plat::soBeginning ? FSize : -1;
    }

private:
    int64_t FLimit;
    int64_t FSize = 0;
};

// A target that stops taking bytes in the middle of the image data fails the write, by an
// exception or the aborting flag, whether the data was held or was going out as it was made.
TEST(PDFWriter, TargetThatStopsTakingBytesFailsTheWrite)
{
    auto photo = Photo(300, 200);
    auto bilevel = Bilevel(800, 600);
    for (const int64_t held : {int64_t(-1), int64_t(64)}) {
        THeldLimit limit(held);
        for (const TStreamCase& c : kStreamCases) {
            std::atomic<bool> aborting{false};
            TQXProgressRec progress;
            progress.Aborting = &aborting;
            TQXIOParams params;
            params.PDFCompression = uint8_t(c.compression);
            params.JPEGColorSpace = c.jpegSpace;
            TShortStream out(2000);
            bool threw = false;
            try {
                WritePDFStream(out, c.colour ? *photo : *bilevel, params, progress);
            } catch (const std::exception&) {
                threw = true;
            }
            EXPECT_TRUE(threw || aborting) << held << " " << c.colour << " " << c.compression;
        }
    }
}

// ---- Against qpdf, poppler and Ghostscript -------------------------------------------------------

bool HaveTool(const char* path) { return ::access(path, X_OK) == 0; }

std::string RunCommand(const std::string& command, int* status = nullptr)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out;
}

// A PDF in a temporary file that goes with the object.
class TTempPDF {
public:
    TTempPDF(const std::string& bytes, const std::string& name) : FPath(imagingtest::TempPNMPath(name))
    {
        std::ofstream(FPath, std::ios::binary) << bytes;
    }
    ~TTempPDF() { std::filesystem::remove(FPath); }
    TTempPDF(const TTempPDF&) = delete;
    TTempPDF& operator=(const TTempPDF&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// Every page kind in one document passes qpdf's check, and the information texts (escapes
// included) come back through pdfinfo.
TEST(PDFWriterTools, QpdfCheckAndInformation)
{
    if (!HaveTool("/usr/bin/qpdf") || !HaveTool("/usr/bin/pdfinfo")) GTEST_SKIP() << "qpdf or poppler missing";
    auto photo = Photo(37, 23);
    auto bilevel = Bilevel(45, 31);
    TQXIOParams params;
    params.PDFTitle = "a(b)\\c";
    params.PDFAuthor = "Tab\there";
    params.PDFCreator = "creator";
    params.PDFProducer = "producer";
    std::vector<std::pair<TQXBitmap*, int>> pages;
    for (int c = 0; c <= 5; ++c) {
        pages.push_back({bilevel.get(), c});
        pages.push_back({photo.get(), c});
    }
    const TDoc doc = WriteDocument(pages, params);
    TTempPDF file(doc.Bytes, "pdfw_check.pdf");
    int status = -1;
    const std::string check = RunCommand("/usr/bin/qpdf --check '" + file.Path() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

    const std::string info = RunCommand("/usr/bin/pdfinfo '" + file.Path() + "' 2>&1");
    auto field = [&info](const std::string& key) {
        std::smatch m;
        return std::regex_search(info, m, std::regex("(^|\n)" + key + ": *([^\n]*)\n")) ? m[2].str() : "(none)";
    };
    EXPECT_EQ(field("Title"), "a(b)\\c") << info;
    EXPECT_EQ(field("Author"), "Tab\there");
    EXPECT_EQ(field("Subject"), "(none)");
    EXPECT_EQ(field("Creator"), "creator");
    EXPECT_EQ(field("Producer"), "producer");
    EXPECT_EQ(field("Pages"), "12");
    EXPECT_NE(field("CreationDate"), "(none)");
}

// pdfimages lists one image per page with its size, colour, depth and encoding, and extracts
// every lossless encoding as the source pixels.
TEST(PDFWriterTools, PdfimagesListsAndExtracts)
{
    if (!HaveTool("/usr/bin/pdfimages") || !HaveTool("/usr/bin/convert")) GTEST_SKIP() << "poppler or ImageMagick missing";
    auto photo = Photo(37, 23);
    auto bilevel = Bilevel(45, 31);
    const struct {
        bool colour;
        int compression;
        const char* enc;
    } cases[] = {
        {false, 0, "image"}, {false, 1, "image"}, {false, 2, "ccitt"}, {false, 3, "ccitt"}, {false, 4, "ccitt"},
        {false, 5, "image"}, {true, 0, "image"},  {true, 1, "image"},  {true, 2, "image"},  {true, 3, "image"},
        {true, 4, "jpeg"},   {true, 5, "image"},
    };
    std::vector<std::pair<TQXBitmap*, int>> pages;
    for (const auto& c : cases) pages.push_back({c.colour ? photo.get() : bilevel.get(), c.compression});
    TQXIOParams params;
    const TDoc doc = WriteDocument(pages, params);
    TTempPDF file(doc.Bytes, "pdfw_images.pdf");

    const std::string list = RunCommand("/usr/bin/pdfimages -list '" + file.Path() + "' 2>&1");
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;) row.push_back(f);
        if (row.size() > 8 && row[2] == "image") rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), std::size(cases)) << list;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& c = cases[i];
        const auto& r = rows[i];
        EXPECT_EQ(r[0], std::to_string(i + 1));
        EXPECT_EQ(r[3], c.colour ? "37" : "45") << i;
        EXPECT_EQ(r[4], c.colour ? "23" : "31") << i;
        EXPECT_EQ(r[5], c.colour ? "rgb" : "gray") << i;
        EXPECT_EQ(r[6], c.colour ? "3" : "1") << i;
        EXPECT_EQ(r[7], c.colour ? "8" : "1") << i;
        EXPECT_EQ(r[8], c.enc) << i;
    }

    const std::string prefix = imagingtest::TempPNMPath("pdfw_x");
    RunCommand("/usr/bin/pdfimages -png '" + file.Path() + "' '" + prefix + "' 2>&1");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%03zu.png", i);
        const std::string png = prefix + suffix;
        if (c.compression != 4) {
            const std::string pixels = RunCommand("/usr/bin/convert '" + png + "' -depth 8 rgb:- 2>/dev/null");
            EXPECT_EQ(pixels, RGBBytes(c.colour ? *photo : *bilevel)) << "page " << i + 1;
        }
        std::filesystem::remove(png);
    }
}

// One-page files whose coded data went out with an indirect length pass qpdf's check and
// MuPDF's, and pdfimages lists each image as written and extracts the lossless ones as the source.
TEST(PDFWriterTools, StreamedFilesPassTheToolsAndGiveTheImageBack)
{
    if (!HaveTool("/usr/bin/qpdf") || !HaveTool("/usr/bin/pdfimages") || !HaveTool("/usr/bin/convert"))
        GTEST_SKIP() << "qpdf, poppler or ImageMagick missing";
    const bool mutool = HaveTool("/usr/bin/mutool");
    auto photo = Photo(61, 37);
    auto bilevel = Bilevel(203, 97);
    THeldLimit limit(64);
    const std::string prefix = imagingtest::TempPNMPath("pdfw_s");
    for (const TStreamCase& c : kStreamCases) {
        TQXBitmap& source = c.colour ? *photo : *bilevel;
        const std::string what = std::to_string(c.colour) + " " + std::to_string(c.compression) + " " +
                                 std::to_string(c.jpegSpace);
        TQXIOParams params;
        params.JPEGColorSpace = c.jpegSpace;
        params.JPEGQuality = 90;
        const TDoc doc = WriteStreamed(source, c.compression, params);
        TTempPDF file(doc.Bytes, "pdfw_streamed.pdf");
        int status = -1;
        const std::string check = RunCommand("/usr/bin/qpdf --check '" + file.Path() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << what << "\n" << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << what << "\n" << check;
        if (mutool) {
            // Any complaint but the one about the build's missing colour management: a repair.
            const std::string drawn = std::regex_replace(
                RunCommand("/usr/bin/mutool draw -q -o /dev/null '" + file.Path() + "' 2>&1", &status),
                std::regex("warning: ICC support is not available\n"), "");
            EXPECT_EQ(status, 0) << what;
            EXPECT_EQ(drawn, "") << what;
        }
        const std::string list = RunCommand("/usr/bin/pdfimages -list '" + file.Path() + "' 2>&1");
        const bool grey = !c.colour || c.jpegSpace == 1;
        const bool fax = !c.colour && c.compression >= 2 && c.compression <= 4;
        const char* encoding = fax ? "ccitt" : c.compression == 4 ? "jpeg" : "image";
        const std::string row = std::string(c.colour ? " 61 +37 +" : " 203 +97 +") + (grey ? "gray" : "rgb") +
                                " +" + (grey ? "1" : "3") + " +" + (c.colour ? "8" : "1") + " +" + encoding;
        EXPECT_TRUE(std::regex_search(list, std::regex(row))) << what << "\n" << list;
        if (c.compression == 4 && c.colour) continue;
        RunCommand("/usr/bin/pdfimages -png '" + file.Path() + "' '" + prefix + "' 2>&1");
        const std::string png = prefix + "-000.png";
        EXPECT_EQ(RunCommand("/usr/bin/convert '" + png + "' -depth 8 rgb:- 2>/dev/null"), RGBBytes(source)) << what;
        std::filesystem::remove(png);
    }
}

// Ghostscript draws each page, on a paper of the image's size in points, pixel for pixel as the
// source for every lossless encoding of both depths (which proves the 1-bit polarity of every
// encoding), and close to it for JPEG.
TEST(PDFWriterTools, GhostscriptRendersThePixels)
{
    if (!HaveTool("/usr/bin/gs") || !HaveTool("/usr/bin/convert")) GTEST_SKIP() << "Ghostscript or ImageMagick missing";
    std::unique_ptr<TQXBitmap> images[] = {Photo(37, 23), Bilevel(45, 31), Bilevel(1, 5), Bilevel(8, 3)};
    const std::string png = imagingtest::TempPNMPath("pdfw_gs.png");
    for (auto& image : images)
        for (int compression = 0; compression <= 5; ++compression) {
            TQXBitmap& source = *image;
            const bool colour = source.GetPixelFormat() == qx24RGB;
            TQXIOParams params;
            params.PDFPaperWidth = source.GetWidth();
            params.PDFPaperHeight = source.GetHeight();
            params.JPEGQuality = 90;
            const TDoc doc = WriteOne(source, compression, params);
            TTempPDF file(doc.Bytes, "pdfw_gs.pdf");
            RunCommand("/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=" +
                       std::to_string(source.GetWidth()) + " -dDEVICEHEIGHTPOINTS=" +
                       std::to_string(source.GetHeight()) + " -sOutputFile='" + png + "' '" + file.Path() +
                       "' 2>&1");
            const std::string pixels = RunCommand("/usr/bin/convert '" + png + "' -depth 8 rgb:- 2>/dev/null");
            std::filesystem::remove(png);
            if (colour && compression == 4) {
                EXPECT_GT(imagetest::BytePSNR(pixels, RGBBytes(source)), 25.0);
            } else {
                EXPECT_EQ(pixels, RGBBytes(source))
                    << source.GetWidth() << "x" << source.GetHeight() << " compression " << compression;
            }
        }
}

}  // namespace
