// Every JBIG2 test image of the corpus decodes to the reference page, pixel for pixel.
#include "pdf/images/jbig2.h"
#include "tests/pdf/corpus_util.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pdf::TJBIG2ByteArray;
using corpus::ExtractJBIG2Stream;
using corpus::ReadFile;

// The reference page as JBIG2 pixels: 1 where the PNG is black.
bool ReadReference(const fs::path& path, int& width, int& height, std::vector<uint8_t>& pixels)
{
    // The simplified libpng API expects a zeroed png_image with its version set before reading
    // begins.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Asking for gray gives one byte per pixel, and the row stride of 0 below means tightly packed
    // rows, so pixel (x, y) sits at y * width + x.
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> gray(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, gray.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(gray.size());
    // Threshold at 128: a gray of 40 becomes 1 (black), and a gray of 200 becomes 0.
    std::transform(gray.begin(), gray.end(), pixels.begin(), [](uint8_t g) { return uint8_t(g < 128 ? 1 : 0); });
    return true;
}

TEST(JBIG2Corpus, EveryBitmapPdfDecodesToTheReferencePage)
{
    const fs::path reference = corpus::Root() / "jbig2" / "reference.png";
    const fs::path folder = corpus::PdfDir() / "pdfjs";
    // Skips instead of failing when the corpus is not checked out.
    if (!fs::exists(reference) || !fs::is_directory(folder)) GTEST_SKIP() << "corpus not present";
    int refWidth = 0, refHeight = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReadReference(reference, refWidth, refHeight, expected));
    ASSERT_EQ(refWidth, 399);
    ASSERT_EQ(refHeight, 400);

    const std::vector<fs::path> files = corpus::FilesIn(folder, "bitmap-", ".pdf");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        TJBIG2ByteArray data;
        ASSERT_TRUE(ExtractJBIG2Stream(ReadFile(file), data));
        // Kept packed, and composed in a BMP file's pixel array, bottom row first.
        for (const bool inFile : {false, true}) {
            SCOPED_TRACE(inFile ? "in a file" : "packed");
            pdf::TZRLJBIG2Decoder decoder;
            if (inFile) decoder.SetFilePages(0, 62);
            ASSERT_TRUE(decoder.Decode(data));
            ASSERT_EQ(decoder.Width(), refWidth);
            ASSERT_EQ(decoder.Height(), refHeight);
            if (inFile) {
                // A 1-bit BMP row of 399 pixels needs 50 bytes, padded to a 4-byte boundary that
                // is 52, and 400 rows make 20800 bytes after 62 bytes of file header, info header
                // and two-colour palette.
                EXPECT_EQ(decoder.PageFile().Size(), 62u + 52u * 400u);
            }
            int64_t differences = 0;
            TJBIG2ByteArray row;
            for (int y = 0; y < refHeight; ++y) {
                // Each scanline holds one 0 or 1 per pixel, the same encoding as the thresholded
                // reference.
                ASSERT_TRUE(decoder.GetScanline(y, row));
                for (int x = 0; x < refWidth; ++x) {
                    // Counts every mismatch rather than stopping at the first, so a failure
                    // reports how many pixels differ.
                    differences += row[static_cast<size_t>(x)] != expected[static_cast<size_t>(y) * refWidth + x];
                }
            }
            EXPECT_EQ(differences, 0);
        }
    }
}

}  // namespace
