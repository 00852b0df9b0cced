// Helpers for tests and benchmarks over the shared corpus: where it is, reading its files and
// listings, and pulling the JBIG2 stream out of a simple PDF. No test framework in here, so that
// benchmark programs can use it as well.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace corpus {

namespace fs = std::filesystem;

// The corpus root: QS_CORPUS_DIR in the environment overrides the build's path (a build outside
// the usual folder layout).
inline fs::path Root()
{
    if (const char* env = std::getenv("QS_CORPUS_DIR"))
        return fs::path(env);
    return fs::path(QS_CORPUS_DIR);
}

// The folder of the corpus's PDF files.
inline fs::path PdfDir() { return Root() / "pdf"; }

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rows of a tab-separated file with a header line; a line ending in a tab ends in an empty field.
inline std::vector<std::vector<std::string>> ReadTsv(const fs::path& path)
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

// Every .pdf below the folder, as paths relative to it with '/' separators, sorted.
inline std::vector<std::string> PdfFilesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".pdf")
            files.push_back(fs::relative(e.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// The files of one folder (not below it) whose names start with the prefix and end with the
// extension, sorted.
inline std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& prefix, const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && e.path().extension() == extension)
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The data of the first JBIG2Decode stream of a simple PDF: its dictionary's /Length, direct or
// as "N 0 R" resolved through "N 0 obj", and the bytes after the "stream" keyword's end of line.
inline bool ExtractJBIG2Stream(const std::string& pdf, std::vector<uint8_t>& data)
{
    size_t filter = pdf.find("/JBIG2Decode");
    if (filter == std::string::npos) return false;
    size_t dictStart = pdf.rfind("<<", filter);
    size_t streamKw = pdf.find("stream", filter);
    if (dictStart == std::string::npos || streamKw == std::string::npos) return false;
    size_t lengthKey = pdf.find("/Length", dictStart);
    if (lengthKey == std::string::npos || lengthKey > streamKw) return false;
    const char* p = pdf.c_str() + lengthKey + 7;
    char* end = nullptr;
    long first = std::strtol(p, &end, 10);
    long second = std::strtol(end, &end, 10);
    while (*end == ' ') ++end;
    long length = first;
    if (*end == 'R' && second == 0) {
        std::string header("\n");
        header += std::to_string(first);
        header += " 0 obj";
        size_t obj = pdf.find(header);
        if (obj == std::string::npos) return false;
        length = std::strtol(pdf.c_str() + obj + header.size(), nullptr, 10);
    }
    size_t start = streamKw + 6;
    if (pdf.compare(start, 2, "\r\n") == 0) start += 2;
    else if (pdf[start] == '\n' || pdf[start] == '\r') start += 1;
    if (length < 0 || start + static_cast<size_t>(length) > pdf.size()) return false;
    data.assign(pdf.begin() + static_cast<ptrdiff_t>(start), pdf.begin() + static_cast<ptrdiff_t>(start + length));
    return true;
}

}  // namespace corpus
