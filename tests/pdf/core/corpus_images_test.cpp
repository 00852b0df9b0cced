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

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pdf;
namespace fs = std::filesystem;

fs::path CorpusDir()
{
    if (const char* env = std::getenv("QS_CORPUS_DIR"))
        return fs::path(env) / "pdf";
    return fs::path(QS_CORPUS_DIR) / "pdf";
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::vector<std::string>> ReadTsv(const fs::path& path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::stringstream ss(line);
        while (std::getline(ss, field, '\t'))
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

std::string PasswordOf(const std::string& name)
{
    for (const auto& row : ReadTsv(CorpusDir() / "PASSWORDS.tsv"))
        if (row.size() >= 2 && row[0] == name)
            return !row[1].empty() ? row[1] : (row.size() >= 3 ? row[2] : "");
    return "";
}

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(CorpusDir()))
        if (e.is_regular_file() && e.path().extension() == ".pdf")
            files.push_back(fs::relative(e.path(), CorpusDir()).generic_string());
    std::sort(files.begin(), files.end());
    return files;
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
    if (!fs::is_directory(CorpusDir()))
        GTEST_SKIP() << "corpus not found at " << CorpusDir();
    SweepLimits limits;
    const auto files = CorpusFiles();
    for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
        const std::string& name = files[i];
        SCOPED_TRACE(name);
        const std::string bytes = ReadFile(CorpusDir() / name);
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

INSTANTIATE_TEST_SUITE_P(Shards, CorpusImages, ::testing::Range(0, kShards));

// The search by objects finds every image object poppler lists, with its width and height, and
// passes stored JPEG data through byte for byte.
TEST(CorpusImagesOracle, SearchByObjectsMatchesPdfimages)
{
    if (!fs::is_directory(CorpusDir()))
        GTEST_SKIP() << "corpus not found at " << CorpusDir();
    SweepLimits limits;
    std::map<std::string, std::map<int, std::pair<int, int>>> expected;
    for (const auto& row : ReadTsv(CorpusDir() / "ORACLE-pdfimages.tsv")) {
        if (row.size() < 13 || row[11] == "inline")
            continue;
        // A mask row may carry the number of the image it belongs to: the image's own row wins.
        expected[row[0]].emplace(std::stoi(row[11]), std::make_pair(std::stoi(row[4]), std::stoi(row[5])));
    }
    int compared = 0, jpegs = 0;
    for (const auto& [name, objects] : expected) {
        SCOPED_TRACE(name);
        if (kKnownExceptions.count(name) || !fs::exists(CorpusDir() / name))
            continue;
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(ReadFile(CorpusDir() / name), plat::Utf8ToWide(PasswordOf(name))), lrOpened);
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
            std::string raw = stream->RawData();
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
