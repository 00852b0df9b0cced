#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "platform/exceptions.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace imaging;
namespace fs = std::filesystem;

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(p);
    if (status != nullptr)
        *status = rc;
    return out;
}

bool HavePdfTools() {
    return fs::exists("/usr/bin/qpdf") && fs::exists("/usr/bin/pdfinfo") && fs::exists("/usr/bin/pdfimages");
}

class VantrelIOPdf : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() / ("qs_iopdf_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    std::string Path(const std::string& name) const { return (FDir / name).string(); }

    // A 24-bit card, or a 1-bit one of stripes, on a page of its own size.
    static void Card(TVantrelIO& io, int32_t w, int32_t h, TQXPixelFormat format) {
        ASSERT_TRUE(io.Bitmap()->Allocate(w, h, format));
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = io.Bitmap()->GetScanline(y);
            const int32_t bytes = format == qx1g ? (w + 7) / 8 : w * (format == qx24RGB ? 3 : 1);
            for (int32_t i = 0; i < bytes; ++i)
                row[i] = uint8_t(format == qx1g ? ((y / 4) % 2 ? 0xF0 : 0x0F) : i * 7 + y * 3);
        }
        io.Params().PDFPaperWidth = w;
        io.Params().PDFPaperHeight = h;
    }

    fs::path FDir;
};

TEST_F(VantrelIOPdf, PagesOfTwoSizesMakeOneDocumentWrittenAtClose) {
    if (!HavePdfTools())
        GTEST_SKIP() << "qpdf or poppler tools missing";
    const std::string file = Path("two.pdf");
    TVantrelIO io(nullptr);
    io.Params().PDFTitle = "early title";
    ASSERT_NE(io.CreatePDFFile(plat::Utf8ToWide(file)), nullptr);

    Card(io, 37, 23, qx24RGB);
    io.SaveToPDF();
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(fs::file_size(file), 0u);  // nothing is written before the close

    // A grey page is converted for the writer, and the component keeps the conversion; the
    // 1-bit page goes as it is, fax coded.
    Card(io, 50, 80, qx8g);
    io.SaveToPDF();
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx24RGB);
    Card(io, 64, 16, qx1g);
    io.Params().PDFCompression = 2;
    io.SaveToPDF();
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), qx1g);
    EXPECT_FALSE(io.Aborting());

    io.Params().PDFTitle = "late title";
    io.Params().PDFProducer = "Quendal Sarnolo";
    io.ClosePDFFile();
    EXPECT_FALSE(io.PDFFileOpen());
    io.ClosePDFFile();  // twice does nothing

    int status = -1;
    const std::string check = Shell("/usr/bin/qpdf --check '" + file + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    // pdfinfo pads its columns; compare with single spaces.
    std::string info;
    for (char c : Shell("/usr/bin/pdfinfo -f 1 -l 3 '" + file + "' 2>&1"))
        if (c != ' ' || info.empty() || info.back() != ' ')
            info += c;
    EXPECT_NE(info.find("Pages: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Page 1 size: 37 x 23 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page 2 size: 50 x 80 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page 3 size: 64 x 16 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title: late title"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer: Quendal Sarnolo"), std::string::npos) << info;

    // pdfimages -list: page num type width height color comp bpc enc ...
    const std::string images = Shell("/usr/bin/pdfimages -list '" + file + "' 2>&1");
    int found = 0;
    char line[256];
    std::FILE* in = ::fmemopen(const_cast<char*>(images.data()), images.size(), "r");
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
        int page = 0, num = 0, w = 0, h = 0, comp = 0, bpc = 0;
        char type[32], color[32], enc[32];
        if (std::sscanf(line, "%d %d %31s %d %d %31s %d %d %31s", &page, &num, type, &w, &h, color, &comp, &bpc,
                        enc) != 9)
            continue;
        ++found;
        if (page == 1) {
            EXPECT_TRUE(w == 37 && h == 23 && comp == 3 && bpc == 8) << line;
        } else if (page == 2) {
            EXPECT_TRUE(w == 50 && h == 80 && comp == 3) << line;
        } else {
            EXPECT_TRUE(page == 3 && w == 64 && h == 16 && comp == 1 && bpc == 1 && std::string(enc) == "ccitt")
                << line;
        }
    }
    if (in != nullptr)
        std::fclose(in);
    EXPECT_EQ(found, 3) << images;
}

TEST_F(VantrelIOPdf, OutputStateAcrossCalls) {
    TVantrelIO io(nullptr);
    Card(io, 20, 10, qx24RGB);

    // No open output: the page is refused through the flag, nothing else happens.
    io.ClosePDFFile();
    io.SaveToPDF();
    EXPECT_TRUE(io.Aborting());

    // Opening a second file finishes the first with its page.
    const std::string first = Path("first.pdf"), second = Path("second.pdf");
    io.CreatePDFFile(plat::Utf8ToWide(first));
    io.SaveToPDF();
    io.CreatePDFFile(plat::Utf8ToWide(second));
    EXPECT_GT(fs::file_size(first), 0u);
    EXPECT_EQ(fs::file_size(second), 0u);
    io.SaveToPDF();

    // A file that cannot be created raises and leaves no output open.
    EXPECT_ANY_THROW(io.CreatePDFFile(plat::Utf8ToWide(Path("missing/dir.pdf"))));
    EXPECT_FALSE(io.PDFFileOpen());
    EXPECT_GT(fs::file_size(second), 0u);  // finished before the failed create

    // The destructor finishes an open output.
    const std::string third = Path("third.pdf");
    {
        TVantrelIO other(nullptr);
        Card(other, 8, 8, qx24RGB);
        other.CreatePDFFile(plat::Utf8ToWide(third));
        other.SaveToPDF();
    }
    EXPECT_GT(fs::file_size(third), 0u);

    // A document that cannot be written raises from the close, which still leaves no output
    // open; from the destructor nothing escapes.
    if (fs::exists("/dev/full")) {
        TVantrelIO full(nullptr);
        Card(full, 8, 8, qx24RGB);
        full.CreatePDFFile(u"/dev/full");
        full.SaveToPDF();
        EXPECT_ANY_THROW(full.ClosePDFFile());
        EXPECT_FALSE(full.PDFFileOpen());
        full.CreatePDFFile(u"/dev/full");
        full.SaveToPDF();
    }
    if (HavePdfTools()) {
        for (const std::string& f : {first, second, third}) {
            int status = -1;
            const std::string out = Shell("/usr/bin/qpdf --check '" + f + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << f << "\n" << out;
        }
    }
}

}  // namespace
