// Every JBIG2 test image of the corpus decodes to the reference page, pixel for pixel.
#include "pdf/images/jbig2.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pdf::TJBIG2ByteArray;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The data of the first JBIG2Decode stream of a simple PDF: its dictionary's /Length, direct or
// as "N 0 R" resolved through "N 0 obj", and the bytes after the "stream" keyword's end of line.
bool ExtractJBIG2Stream(const std::string& pdf, TJBIG2ByteArray& data)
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
        std::string header = "\n" + std::to_string(first) + " 0 obj";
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

// The reference page as JBIG2 pixels: 1 where the PNG is black.
bool ReadReference(const fs::path& path, int& width, int& height, std::vector<uint8_t>& pixels)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> gray(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(gray.size());
    std::transform(gray.begin(), gray.end(), pixels.begin(), [](uint8_t g) { return uint8_t(g < 128 ? 1 : 0); });
    return true;
}

TEST(JBIG2Corpus, EveryBitmapPdfDecodesToTheReferencePage)
{
    const fs::path corpus(QS_CORPUS_DIR);
    const fs::path reference = corpus / "jbig2" / "reference.png";
    const fs::path folder = corpus / "pdf" / "pdfjs";
    if (!fs::exists(reference) || !fs::is_directory(folder)) GTEST_SKIP() << "corpus not present";
    int refWidth = 0, refHeight = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReadReference(reference, refWidth, refHeight, expected));
    ASSERT_EQ(refWidth, 399);
    ASSERT_EQ(refHeight, 400);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bitmap-", 0) == 0 && entry.path().extension() == ".pdf") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        TJBIG2ByteArray data;
        ASSERT_TRUE(ExtractJBIG2Stream(ReadFile(file), data));
        pdf::TZRLJBIG2Decoder decoder;
        ASSERT_TRUE(decoder.Decode(data));
        ASSERT_EQ(decoder.Width(), refWidth);
        ASSERT_EQ(decoder.Height(), refHeight);
        int64_t differences = 0;
        TJBIG2ByteArray row;
        for (int y = 0; y < refHeight; ++y) {
            ASSERT_TRUE(decoder.GetScanline(y, row));
            for (int x = 0; x < refWidth; ++x) {
                differences += row[static_cast<size_t>(x)] != expected[static_cast<size_t>(y) * refWidth + x];
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

}  // namespace
