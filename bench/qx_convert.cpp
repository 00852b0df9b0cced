// Converts one image file through the I/O component, for timing against other converters and
// for looking at what a file holds.
// Usage: bench_qx_convert [--info] [--page N] [--raw WxH[:F]] [--pdf-compression C] [--tiff-compression C] [--bits B]
//        IN [OUT]
// IN is read whole into memory and loaded by its content (never by its name), page or frame N
// (default 0). With --raw, IN is headerless pixel data instead, read into a W x H bitmap of
// pixel-format byte F (default 5, 24-bit RGB) with the default layout (binary, red first). With --info, or without OUT, prints
//   format=<file-type id> width=W height=H pixelformat=<pixel-format byte> pages=<count, 1 if 0>
// With OUT, saves it with the writer OUT's extension names; --pdf-compression sets the PDF
// writer's PDFCompression (0..5, default 2) for a .pdf OUT, and --tiff-compression sets the
// parameter block's TIFFCompression (0 none, 1-4 fax, 5 LZW, 7 JPEG, 8 PackBits, 9 and 10 Deflate)
// for a TIFF OUT; --bits sets one sample of B bits per pixel (1, 4 or 8: the palette writers'
// depths). A failure prints "error=<load|save>: <reason>" and exits with 1; wrong arguments
// exit with 2.
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--info] [--page N] [--raw WxH[:F]] [--pdf-compression C] [--tiff-compression C] [--bits B] "
                 "IN [OUT]\n",
                 self);
    return 2;
}

int Fail(const char* stage, const std::string& reason) {
    std::printf("error=%s: %s\n", stage, reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace imaging;
    bool info = false;
    int32_t page = 0;
    int32_t pdfCompression = -1;
    int32_t tiffCompression = -1;
    int32_t bits = -1;
    int32_t rawWidth = 0, rawHeight = 0, rawFormat = qx24RGB;
    const char* in = nullptr;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--info") == 0) {
            info = true;
        } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            page = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--pdf-compression") == 0 && i + 1 < argc) {
            pdfCompression = std::atoi(argv[++i]);
            if (pdfCompression < 0 || pdfCompression > 5)
                return Usage(argv[0]);
        } else if (std::strcmp(argv[i], "--tiff-compression") == 0 && i + 1 < argc) {
            tiffCompression = std::atoi(argv[++i]);
            if (tiffCompression < 0 || tiffCompression > 10)
                return Usage(argv[0]);
        } else if (std::strcmp(argv[i], "--bits") == 0 && i + 1 < argc) {
            bits = std::atoi(argv[++i]);
            if (bits != 1 && bits != 4 && bits != 8)
                return Usage(argv[0]);
        } else if (std::strcmp(argv[i], "--raw") == 0 && i + 1 < argc) {
            const int fields = std::sscanf(argv[++i], "%dx%d:%d", &rawWidth, &rawHeight, &rawFormat);
            if (fields < 2 || rawWidth <= 0 || rawHeight <= 0 || rawFormat <= qxNull || rawFormat > qx32RGB)
                return Usage(argv[0]);
        } else if (in == nullptr) {
            in = argv[i];
        } else if (out == nullptr) {
            out = argv[i];
        } else {
            return Usage(argv[0]);
        }
    }
    if (in == nullptr)
        return Usage(argv[0]);

    TQXEngineScope engine;
    TVantrelIO io(nullptr);
    plat::TMemoryStream data;
    try {
        plat::TFileStream file(plat::Utf8ToWide(in), plat::fmOpenRead | plat::fmShareDenyWrite);
        data.CopyFrom(file, 0);
        data.SetPosition(0);
        io.Params().SetImageIndex(page);
        if (rawWidth > 0) {
            if (!io.Bitmap()->Allocate(rawWidth, rawHeight, TQXPixelFormat(rawFormat)))
                return Fail("load", "the raw bitmap could not be allocated");
            io.LoadFromStreamRawBitmap(data);
        } else {
            io.LoadFromStream(data);
        }
    } catch (const std::exception& e) {
        return Fail("load", e.what());
    }
    if (io.Aborting() || io.Bitmap()->IsEmpty())
        return Fail("load", io.Params().FileType == 0 ? "unknown or unsupported format" : "the image could not be decoded");

    if (info || out == nullptr) {
        const int32_t pages = io.Params().ImageCount;
        std::printf("format=%d width=%d height=%d pixelformat=%d pages=%d\n", io.Params().FileType,
                    io.Bitmap()->GetWidth(), io.Bitmap()->GetHeight(), int(io.Bitmap()->GetPixelFormat()),
                    pages == 0 ? 1 : pages);
    }
    if (out != nullptr) {
        if (pdfCompression >= 0)
            io.Params().PDFCompression = uint8_t(pdfCompression);
        if (tiffCompression >= 0)
            io.Params().TIFFCompression = uint8_t(tiffCompression);
        if (bits > 0) {
            io.Params().BitsPerSample = bits;
            io.Params().SamplesPerPixel = 1;
        }
        try {
            io.SaveToFile(plat::Utf8ToWide(out));
        } catch (const std::exception& e) {
            return Fail("save", e.what());
        }
        if (io.Aborting())
            return Fail("save", "no writer for this file name, or the writer failed");
    }
    return 0;
}
