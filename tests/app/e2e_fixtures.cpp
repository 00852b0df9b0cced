/*
 * Builds a folder of small PDF test files once per build tree, and lists the images each file is
 * expected to give. Make writes the PDFs with app_fixture's writer from generated pictures (Flate
 * RGB, a sixteen-colour palette, CCITT fax, a JPEG from the convert tool), then encrypts one copy
 * with qpdf. FixtureDir runs Make under a file lock into a private folder and renames it into
 * place. It reuses an existing folder whose stamp equals kStamp. FixturePdfs gives, per file, each
 * expected image's extension, width and height, and a flag set only for locked.pdf.
 */
#include "e2e_fixtures.h"

#include "app_fixture.h"
#include "shared/fax_fixtures.h"

#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <fcntl.h>

namespace e2e {

namespace {

namespace fs = std::filesystem;
using app_fixture::PdfImage;

// Raised when the generator changes, so that an older set in the build tree is made again.
constexpr const char* kStamp = "app-e2e-fixtures 1\n";

// compress2 produces zlib-wrapped data, which is what FlateDecode reads; the buffer is sized by
// compressBound, then trimmed to the real length.
std::string Deflate(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()),
              9);
    out.resize(size);
    return out;
}

std::string Size(int w, int h) { return "/Width " + std::to_string(w) + " /Height " + std::to_string(h); }

// An RGB picture whose pixels all differ (seed shifts it), Flate-compressed.
PdfImage FlateRgb(int w, int h, int seed)
{
    // Seed 1 at pixel (0,0) gives 7, 1, 87.
    std::string raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw += {char(x * 11 + seed * 7), char(y * 17 + seed), char((x + y) * 5 + 90 - seed * 3)};
    return {Size(w, h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", Deflate(raw)};
}

// Eight-bit indexes into a palette of sixteen colours.
PdfImage Indexed(int w, int h)
{
    // Sixteen entries of six hex digits give 48 bytes, three for each index 0-15; entry 2 is 20 E7
    // 6A.
    std::string palette;
    for (int i = 0; i < 16; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", i * 16, 255 - i * 12, (i * 53) % 256);
        palette += hex;
    }
    std::string raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) raw += char((x / 3 + y * 5) % 16);
    return {Size(w, h) + " /ColorSpace [/Indexed /DeviceRGB 15 <" + palette + ">] /BitsPerComponent 8", raw};
}

PdfImage Fax(int w, int h)
{
    const std::vector<uint8_t> page = faxtest::MakePage(w, h, 11);
    // K -1 selects pure two-dimensional (Group 4) coding, matching the -1 passed to EncodeFax;
    // Columns and Rows repeat the size.
    return {Size(w, h) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
                         "/Columns " + std::to_string(w) + " /Rows " + std::to_string(h) + " >>",
            faxtest::EncodeFax(page, w, h, -1)};
}

// Quotes the path, returns an empty image instead of failing a test, and deletes made.jpg so it
// does not stay among the fixtures.
PdfImage Jpeg(const fs::path& dir, int w, int h)
{
    const fs::path file = dir / "made.jpg";
    const std::string cmd = "/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                            " gradient:orange-navy -quality 92 '" + file.string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    PdfImage image{Size(w, h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                   app_fixture::ReadBytes(file)};
    fs::remove(file);
    return image;
}

bool Make(const fs::path& dir)
{
    fs::create_directories(dir / kFolderPdf);
    const PdfImage jpeg = Jpeg(dir, 48, 32);
    if (jpeg.data.empty()) return false;
    const PdfImage flate = FlateRgb(40, 24, 1), indexed = Indexed(21, 12), fax = Fax(64, 40);
    std::vector<PdfImage> twelve;
    // Widths 6-17, height 4, seeds 2-13; FixturePdfs expects exactly these sizes.
    for (int i = 0; i < 12; ++i) twelve.push_back(FlateRgb(6 + i, 4, i + 2));
    auto write = [&](const char* name, const std::vector<PdfImage>& images) {
        app_fixture::WriteBytes(dir / name, app_fixture::MakePdf(images));
    };
    write("jpeg.pdf", {jpeg});
    write("flate.pdf", {flate});
    write("indexed.pdf", {indexed});
    write("fax.pdf", {fax});
    write("twelve.pdf", twelve);
    write("  scan .pdf", {flate});
    write("a.b.pdf", {jpeg, fax});
    write("plain.pdf", {jpeg, flate});
    app_fixture::WriteBytes(dir / kNotAPdf, "These are notes, not a PDF.\n");
    // Uses kPassword as both the user and the owner password with 256-bit keys; plain.pdf serves
    // only as the source, so locked.pdf holds the JPEG and then the Flate image.
    const std::string encrypt = std::string("/usr/bin/qpdf --encrypt ") + kPassword + " " + kPassword + " 256 -- '" +
                                (dir / "plain.pdf").string() + "' '" + (dir / "locked.pdf").string() + "'";
    const bool locked = std::system(encrypt.c_str()) == 0;
    fs::remove(dir / "plain.pdf");
    // A failed encryption fails the whole set, so FixtureDir then gives no folder.
    return locked;
}

}  // namespace

const std::vector<FixturePdf>& FixturePdfs()
{
    // Built on the first call; entries are in byte order of their names, so the name starting with
    // spaces comes first.
    static const std::vector<FixturePdf> pdfs = [] {
        std::vector<FixturePdf> v = {
            {"  scan .pdf", {{".bmp", 40, 24}}},
            {"a.b.pdf", {{".jpg", 48, 32}, {".tif", 64, 40}}},
            {"fax.pdf", {{".tif", 64, 40}}},
            {"flate.pdf", {{".bmp", 40, 24}}},
            {"indexed.pdf", {{".bmp", 21, 12}}},
            {"jpeg.pdf", {{".jpg", 48, 32}}},
            {"locked.pdf", {{".jpg", 48, 32}, {".bmp", 40, 24}}, true},
            {"twelve.pdf", {}},
        };
        // Fills in the last entry, twelve.pdf, with the same sizes Make uses.
        for (int i = 0; i < 12; ++i) v.back().Images.push_back({".bmp", 6 + i, 4});
        return v;
    }();
    return pdfs;
}

fs::path FixtureDir()
{
    // Runs once per process; the exclusive lock beside the executable makes concurrent test
    // processes wait while one of them builds the set.
    static const fs::path made = [] {
        const fs::path root = fs::read_symlink("/proc/self/exe").parent_path();
        const fs::path dir = root / "app_e2e_fixtures";
        const int lock = ::open((root / "app_e2e_fixtures.lock").c_str(), O_CREAT | O_RDWR, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return fs::path();
        fs::path result;
        // A missing stamp reads as empty and never matches, so the set is built.
        if (app_fixture::ReadBytes(dir / "stamp") == kStamp) {
            result = dir;
        } else {
            // Made aside and moved in whole, so no test sees half a set.
            const fs::path part = root / ("app_e2e_fixtures.part" + std::to_string(::getpid()));
            // The error_code overloads keep absent or leftover folders from throwing.
            std::error_code ec;
            fs::remove_all(part, ec);
            fs::create_directories(part);
            if (Make(part)) {
                app_fixture::WriteBytes(part / "stamp", kStamp);
                // The old set is removed first because a rename onto a non-empty folder fails.
                fs::remove_all(dir, ec);
                fs::rename(part, dir, ec);
                // An empty path is the failure result for callers.
                if (!ec) result = dir;
            }
            fs::remove_all(part, ec);
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return result;
    }();
    return made;
}

}  // namespace e2e
