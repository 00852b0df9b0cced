// Drives the PDF engine's API as the application does and reports per file how long loading and
// extracting took:
//
//   pdf_extract [--mode N] [--password PW] [--out DIR] [--list] [--workers N] FILE...
//
// For each file: LoadFromFile, SetFindImagesMode (default 4), FindImages, then for every image
// ImageID, SelectImage, ImageType, ImageBytes (the bytes where the engine holds them, as the
// application takes them) and ReleaseImage; with --out the found image's bytes go instead straight to
// DIR/<file name without extension>/<l>.<jpg|bmp|tif|png> in one write. One tab-separated line per file
// (name, pages=N, images=N, ms=N, or error=CODE), and with --list one per image (index, kind,
// object, width, height, bytes). --workers sets how many threads decode images ahead in the decoded
// modes (0: all on the calling thread; default: as the engine chooses). The exit code is 0 unless
// the arguments are wrong.
#include "pdf/core/ostrada.h"
#include "pdf/core/structure.h"
#include "pdf/images/image.h"
#include "pdf/images/image_decode_ahead.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: pdf_extract [--mode N] [--password PW] [--out DIR] [--list] [--workers N] FILE...\n");
    return 2;
}

plat::WideString Widen(const std::string& utf8)
{
    // File names and passwords of the benchmark are ASCII or UTF-8; decode UTF-8 to UTF-16.
    plat::WideString out;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c = uint8_t(utf8[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
            c = c << 6 | (uint8_t(utf8[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    int mode = 4;
    std::string password;
    std::string outDir;
    bool list = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mode" && i + 1 < argc) {
            mode = std::atoi(argv[++i]);
            if (mode < 1 || mode > 4)
                return Usage();
        } else if (a == "--password" && i + 1 < argc) {
            password = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (a == "--workers" && i + 1 < argc) {
            pdf::SetDecodeAheadWorkers(std::atoi(argv[++i]));
        } else if (a == "--list") {
            list = true;
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty())
        return Usage();

    static const char* const kExt[] = {"bmp", "jpg", "bmp", "tif", "png"};
    for (const std::string& file : files) {
        const auto start = std::chrono::steady_clock::now();
        pdf::TTalvanePDFLibrary0912 api;
        if (api.LoadFromFile(Widen(file), Widen(password)) != 1) {
            std::printf("%s\terror=%d\n", file.c_str(), api.LastError());
            continue;
        }
        const int pages = api.PageCount();
        api.SetFindImagesMode(mode);
        const int count = api.FindImages();
        std::filesystem::path dir;
        if (!outDir.empty()) {
            dir = std::filesystem::path(outDir) / std::filesystem::path(file).stem();
            std::filesystem::create_directories(dir);
        }
        std::string lines;
        for (int l = 1; l <= count; ++l) {
            const int32_t handle = api.ImageID(l);
            api.SelectImage(handle);
            const int kind = api.ImageType();
            const pdf::TPDFImage* image = api.GetImageByHandle(handle);
            int64_t bytes = 0;
            if (!outDir.empty()) {
                // The file gets the image's bytes in one write, with no copy on the way.
                const auto name = dir / (std::to_string(l) + "." + kExt[kind >= 0 && kind <= 4 ? kind : 2]);
                plat::TFileStream file(Widen(name.string()), plat::fmCreate);
                if (image)
                    image->SaveToStream(file);
                bytes = image ? static_cast<int64_t>(image->Data().size()) : 0;
            } else {
                bytes = static_cast<int64_t>(api.ImageBytes().size());
            }
            // Taken, the bytes are let go, as the application does: a file of many large pictures
            // holds one at a time.
            api.ReleaseImage();
            if (list) {
                char line[512];
                std::snprintf(line, sizeof line, "%s\tindex=%d\tkind=%d\tobject=%d\twidth=%d\theight=%d\tbytes=%lld\n",
                              file.c_str(), l, kind, image && image->Object() ? image->Object()->ObjectRef() : 0,
                              image ? image->Width() : 0, image ? image->Height() : 0, static_cast<long long>(bytes));
                lines += line;
            }
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s\tpages=%d\timages=%d\tms=%lld\n%s", file.c_str(), pages, count,
                    static_cast<long long>(ms.count()), lines.c_str());
        std::fflush(stdout);
    }
    return 0;
}
