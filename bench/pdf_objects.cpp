// Building and writing documents with the PDF writer objects: many pages, each with a resources
// dictionary, an image stream and a content stream, written into memory.
// Usage: bench_pdf_objects [OUT]   with OUT, also writes a two-page document there (595 x 842
// and 595.5 x 842 points) for qpdf --check and pdfinfo.
#include "imaging/core/qxpdfobjects.h"
#include "platform/streams.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A document of `pages` pages; `image` bytes of image data on each. Returns the file's bytes.
plat::ByteString WriteDocument(int pages, const std::vector<uint8_t>& image)
{
    TQXPDFObjectList list;
    TQXPDFPageList pageList;
    std::vector<std::unique_ptr<TQXPDFObject>> owned;
    owned.push_back(CreatePDFCatalog(list));
    for (int p = 0; p < pages; ++p) {
        const double width = p % 2 ? 595.5 : 595;
        auto resources = std::make_unique<TQXPDFDictionaryObject>();
        AddPDFObject(list, resources.get());
        TQXPDFStreamObject* picture = nullptr;
        if (!image.empty()) {
            auto stream = std::make_unique<TQXPDFStreamObject>(image.data(), int64_t(image.size()));
            picture = stream.get();
            auto& d = stream->Dictionary();
            d.Add("Type", std::make_unique<TQXPDFNameObject>("XObject"));
            d.Add("Subtype", std::make_unique<TQXPDFNameObject>("Image"));
            d.Add("Width", std::make_unique<TQXPDFNumericObject>(double(image.size() / 3)));
            d.Add("Height", std::make_unique<TQXPDFNumericObject>(1));
            d.Add("ColorSpace", std::make_unique<TQXPDFNameObject>("DeviceRGB"));
            d.Add("BitsPerComponent", std::make_unique<TQXPDFNumericObject>(8));
            AddPDFObject(list, picture);
            auto xobjects = std::make_unique<TQXPDFDictionaryObject>();
            xobjects->Add("Im1", std::make_unique<TQXPDFRefObject>(picture->ObjectNumber(), 0));
            resources->Add("XObject", std::move(xobjects));
            owned.push_back(std::move(stream));
        }
        const std::string ops = picture ? "q " + std::to_string(width) + " 0 0 842 0 0 cm /Im1 Do Q"
                                        : std::string("1 0 0 RG 10 10 100 50 re S");
        auto content = std::make_unique<TQXPDFStreamObject>(ops.data(), int64_t(ops.size()));
        AddPDFObject(list, content.get());
        auto box = std::make_unique<TQXPDFArrayObject>();
        for (double v : {0.0, 0.0, width, 842.0}) box->Add(std::make_unique<TQXPDFNumericObject>(v));
        owned.push_back(CreatePDFPage(list, pageList, resources.get(), content->ObjectNumber(), std::move(box)));
        owned.push_back(std::move(resources));
        owned.push_back(std::move(content));
    }
    owned.push_back(CreatePDFPagesTree(list, pageList));
    auto info = std::make_unique<TQXPDFDictionaryObject>();
    info->Add("Producer", std::make_unique<TQXPDFStringObject>("Quendal Sarnolo"));
    AddPDFObject(list, info.get());

    plat::TStringStream out;
    WritePDFHeader(out);
    WritePDFObjects(out, list);
    WritePDFTrailer(out, list, *info);
    return out.ReleaseDataString();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        const plat::ByteString pdf = WriteDocument(2, {});
        FILE* f = std::fopen(argv[1], "wb");
        if (!f || std::fwrite(pdf.data(), 1, pdf.size(), f) != pdf.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("wrote %s (%zu bytes)\n", argv[1], pdf.size());
    }
    const std::vector<uint8_t> image(160 * 120 * 3, 0x5A);
    const int pages = 5000;
    double best = 1e30;
    size_t bytes = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        bytes = WriteDocument(pages, image).size();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("pages=%d bytes=%zu write_ms=%.1f pages_per_s=%.0f\n", pages, bytes, best, pages / (best / 1000));
    return 0;
}
