// The image files of the shared corpus read through the I/O component and compared with what
// ImageMagick and Pillow decode from them. Where both references read a file alike (the same size
// and at least 35 dB PSNR, everything flattened on black), our picture must come out at that size
// and within 35 dB of one of them, unless the file is named below with its reason. Each format
// family is one test, so that ctest runs them side by side; each runs one ImageMagick and one
// Pillow process for all its files. Skipped when the corpus, ImageMagick or Pillow is missing.
// QS_CORPUS_REPORT=1 prints every file's verdict (its number is its index in the family's list),
// QS_CORPUS_DUMP=DIR writes our pictures there as NUMBER.pam, QS_CORPUS_DIR points at a corpus
// elsewhere.
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/vantrelio.h"
#include "platform/streams.h"
#include "tests/imaging/codecs/peer_tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace imaging;

// The corpus beside the checkout, or where QS_CORPUS_DIR says.
std::string ImagesDir()
{
    const char* env = std::getenv("QS_CORPUS_DIR");
    return std::string(env != nullptr && *env != '\0' ? env : QS_CORPUS_DIR) + "/images";
}

// Files both references read alike that we read otherwise, with the reason: on purpose, or faults
// of readers mended elsewhere (a file that comes to read alike is reported, so that it can go).
const std::map<std::string, std::string> kKnownDifferences = {
    {"pillow/hopper_webp.tif", "TIFF compression 50001 (WebP) has no decoder here: refused"},
    {"pillow/rgb32bf-abgr.bmp", "BMP alpha that is 0 at every pixel counts as absent: the colours show"},
};

// A picture flattened on black: three bytes a pixel.
struct TPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Rgb;
    bool Valid() const { return Width > 0 && Height > 0 && Rgb.size() == size_t(Width) * size_t(Height) * 3; }
};

// Parses a PAM file of 8-bit tuples of depth 1 to 4 (grey, grey-alpha, RGB, RGBA).
TPicture ParsePAM(const std::string& bytes)
{
    TPicture p;
    if (bytes.compare(0, 3, "P7\n") != 0)
        return p;
    const size_t end = bytes.find("ENDHDR\n");
    if (end == std::string::npos)
        return p;
    std::istringstream header(bytes.substr(3, end - 3));
    int depth = 0, maxval = 0;
    for (std::string key; header >> key;) {
        if (key == "WIDTH")
            header >> p.Width;
        else if (key == "HEIGHT")
            header >> p.Height;
        else if (key == "DEPTH")
            header >> depth;
        else if (key == "MAXVAL")
            header >> maxval;
        else
            header.ignore(1 << 20, '\n');
    }
    const size_t pixels = size_t(std::max(p.Width, 0)) * size_t(std::max(p.Height, 0));
    const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data()) + end + 7;
    if (maxval != 255 || depth < 1 || depth > 4 || bytes.size() - end - 7 < pixels * size_t(depth)) {
        p.Width = p.Height = 0;
        return p;
    }
    p.Rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i, d += depth) {
        const bool alpha = depth == 2 || depth == 4;
        const int a = alpha ? d[depth - 1] : 255;
        for (int c = 0; c < 3; ++c) {
            const int v = depth <= 2 ? d[0] : d[c];
            p.Rgb[i * 3 + size_t(c)] = uint8_t((v * a + 127) / 255);
        }
    }
    return p;
}

// Our picture: the bitmap as 24-bit colour with its alpha channel, flattened on black.
TPicture Ours(const std::string& path, std::string& error)
{
    TPicture p;
    const std::string bytes = peertest::FileBytes(path);
    TVantrelIO io(nullptr);
    try {
        plat::TMemoryStream data;
        data.Write(bytes.data(), int64_t(bytes.size()));
        data.SetPosition(0);
        io.LoadFromStream(data);
    } catch (const std::exception& e) {
        error = std::string("raised ") + e.what();
        return p;
    }
    TQXBitmap* bmp = io.Bitmap();
    if (io.Aborting() || bmp->IsEmpty()) {
        error = "refused";
        return p;
    }
    TQXBitmap rgb;
    rgb.Assign(bmp);
    if (rgb.GetPixelFormat() != qx24RGB)
        rgb.SetPixelFormat(qx24RGB);
    TQXBitmap* alpha = bmp->HasAlphaChannel() ? bmp->GetAlphaChannel() : nullptr;
    p.Width = rgb.GetWidth();
    p.Height = rgb.GetHeight();
    p.Rgb.resize(size_t(p.Width) * size_t(p.Height) * 3);
    for (int32_t y = 0; y < p.Height; ++y) {
        const uint8_t* s = rgb.GetScanline(y);
        const uint8_t* a = alpha != nullptr ? alpha->GetScanline(y) : nullptr;
        uint8_t* d = p.Rgb.data() + size_t(y) * size_t(p.Width) * 3;
        for (int32_t x = 0; x < p.Width; ++x) {
            const int av = a != nullptr ? a[x] : 255;
            for (int c = 0; c < 3; ++c)
                d[3 * x + c] = uint8_t((s[3 * x + 2 - c] * av + 127) / 255);
        }
    }
    return p;
}

std::string PAMOf(const TPicture& p)
{
    return "P7\nWIDTH " + std::to_string(p.Width) + "\nHEIGHT " + std::to_string(p.Height) +
           "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + std::string(p.Rgb.begin(), p.Rgb.end());
}

double PSNR(const TPicture& a, const TPicture& b)
{
    if (!a.Valid() || !b.Valid() || a.Width != b.Width || a.Height != b.Height)
        return -1;
    double sum = 0;
    for (size_t i = 0; i < a.Rgb.size(); ++i) {
        const double d = double(a.Rgb[i]) - double(b.Rgb[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.Rgb.size())));
}

// Pillow: frame 0 of each file as RGBA, written as PAM; files it cannot read are left out.
const char kPillowScript[] = R"PY(
import sys
from PIL import Image
out = sys.argv[1]
for i, line in enumerate(sys.stdin):
    path = line.rstrip('\n')
    try:
        with Image.open(path) as im:
            im.seek(0)
            im.load()
            rgba = im.convert('RGBA')
            data = rgba.tobytes()
            w, h = rgba.size
        with open('%s/%d.pam' % (out, i), 'wb') as f:
            f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (w, h))
            f.write(data)
    except Exception:
        pass
)PY";

struct TFamily {
    const char* Name;
    std::vector<std::string> Formats;  // ImageMagick's format names in the listing
};

class CorpusImages : public ::testing::TestWithParam<TFamily> {};

TEST_P(CorpusImages, ReadAlikeWhereImageMagickAndPillowAgree)
{
    const std::string images = ImagesDir();
    const std::string listing = peertest::FileBytes(images + "/ORACLE-imagemagick.tsv");
    if (listing.empty())
        GTEST_SKIP() << "corpus missing";
    if (!peertest::HaveTool("/usr/bin/convert") || !peertest::HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "ImageMagick or python3 missing";
    int status = -1;
    peertest::Run("/usr/bin/python3 -c 'import PIL' 2>/dev/null", &status);
    if (status != 0)
        GTEST_SKIP() << "Pillow missing";

    // The family's files ImageMagick reads.
    std::vector<std::string> files;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, '\t');)
            f.push_back(v);
        if (f.size() < 5 || f[1] == "frames" || f[2] == "unreadable")
            continue;
        for (const std::string& format : GetParam().Formats)
            if (f[2] == format)
                files.push_back(f[0]);
    }
    if (files.empty())
        GTEST_SKIP() << "no such files in the corpus";

    const std::string dir = ::testing::TempDir() + "qs_corpus_" + GetParam().Name + "_" + std::to_string(::getpid());
    peertest::Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "/im' '" + dir + "/pil'");
    // One ImageMagick process writes the frames 0 of the files from `first` to `last`; a file it
    // fails on leaves no output, and some failures end the process: that file is tried alone, and
    // the next process starts after it.
    const auto imPath = [&](size_t i) { return dir + "/im/" + std::to_string(i) + ".pam"; };
    const auto convert = [&](size_t first, size_t last) {
        std::string command = "cd '" + images + "' && MAGICK_THREAD_LIMIT=1 /usr/bin/convert";
        // ImageMagick keeps a TGA's rows in file order and only notes the orientation.
        for (size_t i = first; i < last; ++i)
            command += " '" + files[i] + "[0]'" + (files[i].ends_with(".tga") ? " -auto-orient" : "") +
                       " -alpha set -depth 8 -write '" + imPath(i) + "' +delete";
        peertest::Run(command + " null: >/dev/null 2>&1");
    };
    for (size_t first = 0; first < files.size();) {
        convert(first, files.size());
        while (first < files.size() && ::access(imPath(first).c_str(), F_OK) == 0)
            ++first;
        if (first < files.size())
            convert(first, first + 1);
        ++first;
    }
    std::string list;
    for (const std::string& f : files)
        list += images + "/" + f + "\n";
    peertest::WriteFile(dir + "/list", list);
    peertest::WriteFile(dir + "/pil.py", kPillowScript);
    peertest::Run("/usr/bin/python3 '" + dir + "/pil.py' '" + dir + "/pil' < '" + dir + "/list' 2>/dev/null");

    const bool report = std::getenv("QS_CORPUS_REPORT") != nullptr;
    const char* dump = std::getenv("QS_CORPUS_DUMP");
    TQXEngineScope engine;
    int agreed = 0, alike = 0, known = 0, atSize = 0, withPixels = 0;
    std::map<std::string, std::vector<std::string>> differ;  // reason: files
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        const TPicture im = ParsePAM(peertest::FileBytes(dir + "/im/" + std::to_string(i) + ".pam"));
        const TPicture pil = ParsePAM(peertest::FileBytes(dir + "/pil/" + std::to_string(i) + ".pam"));
        std::string error;
        const TPicture ours = Ours(images + "/" + name, error);
        if (dump != nullptr && ours.Valid())
            peertest::WriteFile(std::string(dump) + "/" + std::to_string(i) + ".pam", PAMOf(ours));
        const double withIM = PSNR(ours, im), withPillow = PSNR(ours, pil);
        const bool same = withIM >= 35 || withPillow >= 35;
        if (report)
            std::printf("%zu %s\tim=%dx%d\tpillow=%dx%d\tours=%dx%d%s\tim/pillow=%.1f\tours/im=%.1f\tours/pillow=%.1f\n",
                        i, name.c_str(), im.Width, im.Height, pil.Width, pil.Height, ours.Width, ours.Height,
                        error.empty() ? "" : (" " + error).c_str(), PSNR(im, pil), withIM, withPillow);
        atSize += im.Valid() && ours.Valid() && ours.Width == im.Width && ours.Height == im.Height;
        withPixels += same;
        if (PSNR(im, pil) < 35)
            continue;  // the references differ: no verdict
        ++agreed;
        const auto k = kKnownDifferences.find(name);
        if (same) {
            ++alike;
            if (k != kKnownDifferences.end())
                std::printf("%s now reads alike: drop it from the known differences\n", name.c_str());
            continue;
        }
        if (k != kKnownDifferences.end()) {
            ++known;
            continue;
        }
        std::string reason = !error.empty()                                     ? error
                             : ours.Width != im.Width || ours.Height != im.Height ? "size"
                                                                                  : "pixels";
        char db[32];
        std::snprintf(db, sizeof db, " %.1f dB", std::max(withIM, withPillow));
        differ[reason].push_back(name + (reason == "pixels" ? db : ""));
    }
    peertest::Run("rm -rf '" + dir + "'");
    std::printf("%s: %zu files ImageMagick reads, %d here at its size, %d with its pixels or Pillow's; %d read alike "
                "by ImageMagick and Pillow, %d of them alike here, %d known differences\n",
                GetParam().Name, files.size(), atSize, withPixels, agreed, alike, known);
    for (const auto& [reason, names] : differ) {
        std::string all;
        for (const std::string& n : names)
            all += "\n  " + n;
        ADD_FAILURE() << reason << ":" << all;
    }
    EXPECT_GT(agreed, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, CorpusImages,
                         ::testing::Values(TFamily{"TIFF", {"TIFF"}}, TFamily{"BMP", {"BMP", "BMP2", "BMP3"}},
                                           TFamily{"TGA_ICO_CUR", {"TGA", "ICO", "CUR"}}, TFamily{"GIF", {"GIF"}},
                                           TFamily{"JPEG", {"JPEG"}}, TFamily{"PNG", {"PNG"}},
                                           TFamily{"Other", {"PCX", "DCX", "PPM", "PGM", "PSD", "JP2", "J2K"}}),
                         [](const ::testing::TestParamInfo<TFamily>& info) { return std::string(info.param.Name); });

}  // namespace
