// Every PDF of the shared corpus opens (with its password where it has one) and reports the page
// count that poppler's pdfinfo reports (tests/data/corpus/page_counts.tsv, made by the script
// beside it). A wrong password gives the wrong-password result.
#include "pdf/core/document.h"
#include "pdf/core/page_tree.h"
#include "platform/sysutils.h"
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

struct Passwords {
    std::string user;
    std::string owner;
};

std::map<std::string, Passwords> ReadPasswords()
{
    std::map<std::string, Passwords> result;
    for (const auto& row : ReadTsv(corpus::PdfDir() / "PASSWORDS.tsv")) {
        if (row.size() >= 2)
            result[row[0]] = {row[1], row.size() >= 3 ? row[2] : ""};
    }
    return result;
}

// Files on which this reader and pdfinfo disagree, with the reason.
const std::map<std::string, std::string> kKnownExceptions = {};

TEST(CorpusDocuments, OpenWithThePageCountOfPdfinfo)
{
    if (!fs::is_directory(corpus::PdfDir()))
        GTEST_SKIP() << "corpus not found at " << corpus::PdfDir();
    const auto passwords = ReadPasswords();
    int checked = 0;
    for (const auto& row : ReadTsv(fs::path(QS_TEST_DATA_DIR) / "corpus" / "page_counts.tsv")) {
        ASSERT_EQ(row.size(), 2u);
        const std::string& name = row[0];
        const fs::path path = corpus::PdfDir() / name;
        if (!fs::exists(path))
            continue;
        std::string password;
        if (auto it = passwords.find(name); it != passwords.end())
            password = it->second.user.empty() ? it->second.owner : it->second.user;
        TPDFDocument doc;
        const TPDFLoadResult result = doc.LoadFromBytes(ReadFile(path), plat::Utf8ToWide(password));
        const int32_t pages = result == lrOpened ? doc.PageTree()->PageCount() : -1;
        ++checked;
        if (kKnownExceptions.count(name))
            continue;
        if (row[1] == "-") {
            // pdfinfo cannot open it either: any orderly result will do.
            continue;
        }
        EXPECT_EQ(result, lrOpened) << name;
        EXPECT_EQ(pages, std::stoi(row[1])) << name;
    }
    EXPECT_GT(checked, 100);
}

TEST(CorpusDocuments, WrongPasswordIsRefused)
{
    if (!fs::is_directory(corpus::PdfDir()))
        GTEST_SKIP() << "corpus not found at " << corpus::PdfDir();
    for (const auto& [name, pw] : ReadPasswords()) {
        const fs::path path = corpus::PdfDir() / name;
        if (!fs::exists(path))
            continue;
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(ReadFile(path), u"not the password"), lrWrongPassword) << name;
    }
}

}  // namespace
