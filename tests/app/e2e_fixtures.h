// The end-to-end fixture set of the application tests: small PDF files with each kind of image the
// program meets (stored JPEG, Flate RGB, indexed, CCITT Group 4 fax), one with twelve images,
// awkward file names, an AES-256 copy made by qpdf, a file that is no PDF and a folder named like
// one. Made at test time, once per build, into the build tree beside the test executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// The password of the encrypted fixture (user and owner).
inline constexpr const char* kPassword = "secret";

// One PDF of the set: its file name and the images it holds, in object order, each with the
// extension the program gives it (".jpg" stored JPEG, ".tif" fax, ".bmp" the rest), its size, and
// whether its pixels are exact (everything but JPEG).
struct FixtureImage {
    std::string Ext;
    int Width;
    int Height;
};
struct FixturePdf {
    std::string Name;
    std::vector<FixtureImage> Images;
    bool Encrypted = false;
};

// The PDFs of the set in file-name order (as a folder listing gives them).
const std::vector<FixturePdf>& FixturePdfs();
// The file that is no PDF (named *.pdf) and the folder named *.pdf, both inside the set's folder.
inline constexpr const char* kNotAPdf = "notes.pdf";
inline constexpr const char* kFolderPdf = "x.pdf";

// The set's folder, made on first use (under a lock: tests run in parallel processes). Empty when
// a tool it needs (qpdf, ImageMagick's convert) is missing.
std::filesystem::path FixtureDir();

}  // namespace e2e
