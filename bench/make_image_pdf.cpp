// Writes an image-heavy PDF for the extraction benchmarks, of photo-like synthetic content:
// N pages (default 60), each drawing one large RGB JPEG (2400x1800) and one large
// Flate-compressed RGB image (1600x1200); with --jpeg-heavy each page draws one image instead,
// three pages in four a JPEG of 2400x1800 and every fourth a Flate image of 1200x900.
//
//   make_image_pdf [--jpeg-heavy] OUT.pdf [PAGES]
#include "pdf/core/flate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <jpeglib.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Smooth gradients and waves with a little noise: compresses like a photograph, not like a flat
// test card.
std::vector<uint8_t> Picture(int w, int h, unsigned seed)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    const double f = 0.002 + 0.001 * (seed % 7);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = &px[size_t(y) * size_t(w) * 3];
        for (int x = 0; x < w; ++x, p += 3) {
            const double v = std::sin(x * f * 7 + seed) * std::cos(y * f * 5) * 60;
            p[0] = uint8_t(std::clamp(int(128 + v + x * 100.0 / w) + noise(rng), 0, 255));
            p[1] = uint8_t(std::clamp(int(100 + v * 0.7 + y * 120.0 / h) + noise(rng), 0, 255));
            p[2] = uint8_t(std::clamp(int(90 - v + (x + y) * 60.0 / (w + h)) + noise(rng), 0, 255));
        }
    }
    return px;
}

std::string Jpeg(int w, int h, const std::vector<uint8_t>& px)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&px[size_t(cinfo.next_scanline) * size_t(w) * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string s(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    bool jpegHeavy = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--jpeg-heavy")
            jpegHeavy = true;
        else
            args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: make_image_pdf [--jpeg-heavy] OUT.pdf [PAGES]\n");
        return 2;
    }
    const int pages = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 60;
    const int jw = 2400, jh = 1800;
    const int fw = jpegHeavy ? 1200 : 1600, fh = jpegHeavy ? 900 : 1200;
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    auto jpegImage = [&](int page) {
        const std::string jpeg = Jpeg(jw, jh, Picture(jw, jh, unsigned(2 * page + 1)));
        object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(jw) + " /Height " + std::to_string(jh) +
               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) +
               " >>\nstream\n" + jpeg + "\nendstream");
    };
    auto flateImage = [&](int page) {
        const std::vector<uint8_t> raw = Picture(fw, fh, unsigned(2 * page + 2));
        const std::string flate = pdf::FlateCompress(std::string(raw.begin(), raw.end()));
        object("<< /Type /XObject /Subtype /Image /Width " + std::to_string(fw) + " /Height " + std::to_string(fh) +
               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
               std::to_string(flate.size()) + " >>\nstream\n" + flate + "\nendstream");
    };
    // 1 catalog, 2 pages. Page i: page 3+4i, content 4+4i, JPEG 5+4i, Flate 6+4i; with
    // --jpeg-heavy page 3+3i, content 4+3i, its one image 5+3i.
    const int perPage = jpegHeavy ? 3 : 4;
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + perPage * i) + " 0 R ";
    object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        const int n = 3 + perPage * i;
        if (jpegHeavy) {
            const bool flate = i % 4 == 3;
            object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(n + 1) +
                   " 0 R /Resources << /XObject << /I " + std::to_string(n + 2) + " 0 R >> >> >>");
            const std::string content = "q 612 0 0 459 0 333 cm /I Do Q";
            object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
            if (flate)
                flateImage(i);
            else
                jpegImage(i);
            continue;
        }
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(n + 1) +
               " 0 R /Resources << /XObject << /J " + std::to_string(n + 2) + " 0 R /F " + std::to_string(n + 3) +
               " 0 R >> >> >>");
        const std::string content = "q 612 0 0 459 0 333 cm /J Do Q q 612 0 0 333 0 0 cm /F Do Q";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        jpegImage(i);
        flateImage(i);
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(args[0], std::ios::binary).write(pdf.data(), std::streamsize(pdf.size()));
    return 0;
}
