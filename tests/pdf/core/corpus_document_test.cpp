// Every PDF of the shared corpus opens (with its password where it has one) and reports the page
// count that poppler's pdfinfo reports (tests/data/corpus/page_counts.tsv, made by the script
// beside it). A wrong password gives the wrong-password result.
#include "pdf/core/document.h"
#include "pdf/core/page_tree.h"
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pdf;
namespace fs = std::filesystem;

fs::path CorpusDir()
{
    // QS_CORPUS_DIR in the environment overrides the build's path (a build outside the usual
    // folder layout).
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

// Rows of a tab-separated file with a header line.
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
        if (line.ends_with('\t'))
            fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

struct Passwords {
    std::string user;
    std::string owner;
};

std::map<std::string, Passwords> ReadPasswords()
{
    std::map<std::string, Passwords> result;
    for (const auto& row : ReadTsv(CorpusDir() / "PASSWORDS.tsv")) {
        if (row.size() >= 2)
            result[row[0]] = {row[1], row.size() >= 3 ? row[2] : ""};
    }
    return result;
}

// Files on which this reader and pdfinfo disagree, with the reason.
const std::map<std::string, std::string> kKnownExceptions = {};

TEST(CorpusDocuments, OpenWithThePageCountOfPdfinfo)
{
    if (!fs::is_directory(CorpusDir()))
        GTEST_SKIP() << "corpus not found at " << CorpusDir();
    const auto passwords = ReadPasswords();
    int checked = 0;
    for (const auto& row : ReadTsv(fs::path(QS_TEST_DATA_DIR) / "corpus" / "page_counts.tsv")) {
        ASSERT_EQ(row.size(), 2u);
        const std::string& name = row[0];
        const fs::path path = CorpusDir() / name;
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
    if (!fs::is_directory(CorpusDir()))
        GTEST_SKIP() << "corpus not found at " << CorpusDir();
    for (const auto& [name, pw] : ReadPasswords()) {
        const fs::path path = CorpusDir() / name;
        if (!fs::exists(path))
            continue;
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadFromBytes(ReadFile(path), u"not the password"), lrWrongPassword) << name;
    }
}

}  // namespace
