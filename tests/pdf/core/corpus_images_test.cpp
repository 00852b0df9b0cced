// Image finding over the shared corpus: every PDF goes through the four image-finding modes
// without a crash or a hang; every image object that poppler's pdfimages lists is found by the
// search by objects with the same size; stored JPEG data comes out byte for byte.
#include "pdf/core/document.h"
#include "pdf/core/limits.h"
#include "pdf/core/page_tree.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"
#include "platform/gdiplus.h"
#include "platform/sysutils.h"
#include "tests/pdf/core/late_decode_check.h"
#include "tests/pdf/corpus_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace pdf;
namespace fs = std::filesystem;
using corpus::ReadFile;
using corpus::ReadTsv;

std::string PasswordOf(const std::string& name)
{
    for (const auto& row : ReadTsv(corpus::PdfDir() / "PASSWORDS.tsv"))
        if (row.size() >= 2 && row[0] == name)
            return !row[1].empty() ? row[1] : (row.size() >= 3 ? row[2] : "");
    return "";
}

// Limits for the sweep: real images decode, hostile sizes are refused quickly.
struct SweepLimits {
    SweepLimits()
    {
        SetImageBufferLimit(int64_t(256) << 20);
        plat::GetGdiPlusImageLimits(FSide, FPixels);
        plat::SetGdiPlusImageLimits(20000, int64_t(64) << 20);
    }
    ~SweepLimits()
    {
        SetImageBufferLimit(-1);
        plat::SetGdiPlusImageLimits(FSide, FPixels);
    }
    int64_t FSide = 0, FPixels = 0;
};

// Image objects whose listing by poppler and by this engine differ, with the reason.
const std::map<std::string, std::string> kKnownExceptions = {
    {"qpdf/issue-202.pdf", "the document does not open (no catalog to be found, see the page-count test)"},
};

constexpr int kShards = 8;

class CorpusImages : public ::testing::TestWithParam<int> {};

// Every PDF through the four modes; each shard takes every kShards-th file.
TEST_P(CorpusImages, FourModesWithoutCrashOrHang)
{
    if (!fs::is_directory(corpus::PdfDir()))
        GTEST_SKIP() << "corpus not found at " << corpus::PdfDir();
    SweepLimits limits;
    const auto files = corpus::PdfFilesBelow(corpus::PdfDir());
    for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
        const std::string& name = files[i];
        SCOPED_TRACE(name);
        const std::string bytes = ReadFile(corpus::PdfDir() / name);
        TPDFDocument doc;
        if (doc.LoadFromBytes(bytes, plat::Utf8ToWide(PasswordOf(name))) != lrOpened)
            continue;
        int total = 0;
        total += doc.FindPageImages(false);
        total += doc.FindAllImageXObjects(false);
        total += doc.FindPageImages(true);
        total += doc.FindAllImageXObjects(true);
        EXPECT_EQ(total, doc.GetImageCount());
        for (int k = 0; k < doc.GetImageCount(); ++k) {
            const TPDFImage* image = doc.GetImage(k);
            ASSERT_NE(image, nullptr);
            EXPECT_GE(image->Kind(), ikJPEG);
            EXPECT_LE(image->Kind(), ikPNG);
        }
    }
}

// Decoded when first asked for (in kept mode those whose kind the dictionary tells), every entry
// of every file gives what a decode during the search gives, the files whose images fail to
// decode included.
TEST_P(CorpusImages, LateDecodeGivesWhatTheSearchWouldHaveDecoded)
{
    if (!fs::is_directory(corpus::PdfDir()))
        GTEST_SKIP() << "corpus not found at " << corpus::PdfDir();
    SweepLimits limits;
    const auto files = corpus::PdfFilesBelow(corpus::PdfDir());
    for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
        SCOPED_TRACE(files[i]);
        const std::string bytes = ReadFile(corpus::PdfDir() / files[i]);
        const plat::WideString password = plat::Utf8ToWide(PasswordOf(files[i]));
        pdftest::ExpectLateDecodeSame(bytes, password);
        pdftest::ExpectLateDecodeSame(bytes, password, pdf::fimObjectsKept);
    }
}

// Decoded ahead on worker threads, every entry of every file gives what a decode on the calling
// thread gives, in order and out of order, the encrypted files and the failing images included.
TEST_P(CorpusImages, DecodingAheadGivesWhatTheCallingThreadDecodes)
{
    if (!fs::is_directory(corpus::PdfDir()))
        GTEST_SKIP() << "corpus not found at " << corpus::PdfDir();
    SweepLimits limits;
    const auto files = corpus::PdfFilesBelow(corpus::PdfDir());
    for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
        SCOPED_TRACE(files[i]);
        pdftest::ExpectDecodeAheadSame(ReadFile(corpus::PdfDir() / files[i]), plat::Utf8ToWide(PasswordOf(files[i])));
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusImages, ::testing::Range(0, kShards));

// The search by objects finds every image object poppler lists, with its width and height, and
// passes stored JPEG data through byte for byte.
TEST(CorpusImagesOracle, SearchByObjectsMatchesPdfimages)
{
    if (!fs::is_directory(corpus::PdfDir()))
        GTEST_SKIP() << "corpus not found at " << corpus::PdfDir();
    SweepLimits limits;
    std::map<std::string, std::map<int, std::pair<int, int>>> expected;
    for (const auto& row : ReadTsv(corpus::PdfDir() / "ORACLE-pdfimages.tsv")) {
        if (row.size() < 13 || row[11] == "inline")
            continue;
        // A mask row may carry the number of the image it belongs to: the image's own row wins.
        expected[row[0]].emplace(std::stoi(row[11]), std::make_pair(std::stoi(row[4]), std::stoi(row[5])));
    }
    int compared = 0, jpegs = 0;
    for (const auto& [name, objects] : expected) {
        SCOPED_TRACE(name);
        if (kKnownExceptions.count(name) || !fs::exists(corpus::PdfDir() / name))
            continue;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(ReadFile(corpus::PdfDir() / name), plat::Utf8ToWide(PasswordOf(name))), lrOpened);
        doc.FindAllImageXObjects(false);
        std::map<int, const TPDFImage*> found;
        for (int k = 0; k < doc.GetImageCount(); ++k)
            found[doc.GetImage(k)->Object()->ObjectRef()] = doc.GetImage(k);
        for (const auto& [number, size] : objects) {
            auto it = found.find(number);
            if (it == found.end()) {
                ADD_FAILURE() << "object " << number << " not found";
                continue;
            }
            EXPECT_EQ(it->second->Width(), size.first) << "object " << number;
            EXPECT_EQ(it->second->Height(), size.second) << "object " << number;
            ++compared;
        }
        // Stored JPEG data: the stream's bytes (what pdfimages -j writes) minus a line feed
        // before the start-of-image marker.
        for (const auto& [number, image] : found) {
            if (image->Kind() != ikJPEG)
                continue;
            auto* stream = PDFCast<TPDFStream>(doc.LookupObject(number, 0));
            ASSERT_NE(stream, nullptr);
            auto* filter = PDFCast<TPDFName>(stream->Dict()->GetValue("Filter", true));
            if (!filter || filter->GetValue() != "DCTDecode")
                continue;  // a chain: the bytes are those after the other filters
            std::string raw(stream->RawData());
            if (raw.size() >= 3 && raw[0] == '\n' && uint8_t(raw[1]) == 0xFF && uint8_t(raw[2]) == 0xD8)
                raw.erase(0, 1);
            EXPECT_EQ(image->Data(), raw) << "object " << number;
            ++jpegs;
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(jpegs, 10);
}

}  // namespace
