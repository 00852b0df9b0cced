// Image-processing operations on Netpbm files, for timing against other tools.
// Usage: bench_qx_proc COMMAND ARGS...
//   resample --filter NAME IN WxH OUT   NAME as ImageMagick's -filter names the same kernel, any
//                                       case: triangle, hermite, quadratic, cubic, lanczos,
//                                       mitchell, box
//   rotate ANGLE [--aa] [--quality Q] IN OUT   TVantrelProc::Rotate without undo (positive angles
//                                       turn counter-clockwise); background black
//   flip 0|1 IN OUT                     0 mirrors left-right, 1 top-bottom
//   turns [WxH] [FORMAT]                flips and turns of generated images in memory, per
//                                       pixel format (or the one named, e.g. qx1g); each line
//                                       adds fmt=F base_ms=B ratio=R first_ms=F1 base_first_ms=B1,
//                                       B being allocating, copying and freeing the same bytes in
//                                       the same run and R = N / B (best of five rounds each); F1
//                                       and B1 are the first rounds, which touch fresh pages
//   quantize N IN OUT                   reduces a PPM to at most N colours (no dithering); the
//                                       line adds colors=K, the colours of the result
// IN and OUT are binary PBM (P4), PGM (P5) or PPM (P6) files. Each command prints one line
//   op=NAME in=WxH out=WxH threads=T ms=N
// with N the time of the operation alone (not the file input and output); on failure
// error=TEXT and exit status 1.
#include "imaging/codecs/qxquantizer.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxthreadpool.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/vantrelproc.h"
#include "imaging/proc/vantrelproc_rotate.h"
#include "imaging/proc/vantrelproc_colour.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

int Fail(const std::string& text)
{
    std::printf("error=%s\n", text.c_str());
    return 1;
}

double Millis(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string Lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- Netpbm files (binary, maximum value 255; in PBM 1 is black) -------------------------------

class TFile {
public:
    TFile(const std::string& name, const char* mode) : F(std::fopen(name.c_str(), mode)) {}
    ~TFile()
    {
        if (F) std::fclose(F);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    std::FILE* F;
};

// The next header number, skipping white space and # comments.
bool HeaderNumber(std::FILE* f, int& value)
{
    int c = std::fgetc(f);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(f);
        } else if (std::isspace(c)) {
            c = std::fgetc(f);
        } else {
            break;
        }
    }
    if (!std::isdigit(c)) return false;
    value = 0;
    while (std::isdigit(c)) {
        if (value > 100000000) return false;
        value = value * 10 + (c - '0');
        c = std::fgetc(f);
    }
    return std::isspace(c);  // the single white-space byte before the pixels
}

// Converts a file row to a bitmap row in place and back: PBM inverts, PPM swaps red and blue.
void FlipRow(uint8_t* row, size_t bytes, TQXPixelFormat format)
{
    if (format == qx1g) {
        for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(~row[i]);
    } else if (format == qx24RGB) {
        for (size_t i = 0; i + 2 < bytes; i += 3) std::swap(row[i], row[i + 2]);
    }
}

size_t PixelBytes(int32_t width, TQXPixelFormat format)
{
    return (size_t(width) * size_t(PixelFormatBitCount[format]) + 7) / 8;
}

bool ReadPNM(const std::string& name, TQXBitmap& image, std::string& error)
{
    TFile file(name, "rb");
    if (!file.F) return error = "cannot open " + name, false;
    char magic[2] = {};
    if (std::fread(magic, 1, 2, file.F) != 2 || magic[0] != 'P') return error = "not a binary Netpbm file", false;
    const TQXPixelFormat format = magic[1] == '4' ? qx1g : magic[1] == '5' ? qx8g : magic[1] == '6' ? qx24RGB : qxNull;
    int w = 0, h = 0, maxValue = 255;
    if (format == qxNull || !HeaderNumber(file.F, w) || !HeaderNumber(file.F, h) ||
        (format != qx1g && !HeaderNumber(file.F, maxValue)) || maxValue != 255)
        return error = "unsupported Netpbm header", false;
    if (!image.Allocate(w, h, format)) return error = "no memory for the image", false;
    const size_t bytes = PixelBytes(w, format);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = image.GetScanline(y);
        if (std::fread(row, 1, bytes, file.F) != bytes) return error = "short file", false;
        FlipRow(row, bytes, format);
    }
    image.ReleaseFileRows();
    return true;
}

bool WritePNM(const std::string& name, TQXBitmap& image, std::string& error)
{
    const TQXPixelFormat format = image.GetPixelFormat();
    const char* magic = format == qx1g ? "P4" : format == qx8g ? "P5" : format == qx24RGB ? "P6" : nullptr;
    if (!magic) return error = "no Netpbm form for the result", false;
    TFile file(name, "wb");
    if (!file.F) return error = "cannot create " + name, false;
    std::fprintf(file.F, "%s\n%d %d\n%s", magic, image.GetWidth(), image.GetHeight(), format == qx1g ? "" : "255\n");
    const size_t bytes = PixelBytes(image.GetWidth(), format);
    std::vector<uint8_t> row(bytes);
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        std::memcpy(row.data(), image.GetScanline(y), bytes);
        FlipRow(row.data(), bytes, format);
        if (std::fwrite(row.data(), 1, bytes, file.F) != bytes) return error = "cannot write " + name, false;
    }
    return true;
}

std::string Size(TQXBitmap& b)
{
    return std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight());
}

// A new bitmap in memory: the timing is of the operation, not of a temporary file.
std::unique_ptr<TQXBitmap> NewImage()
{
    auto b = std::make_unique<TQXBitmap>();
    b->SetMemoryThreshold(INT64_MAX);
    return b;
}

void PrintResult(const char* op, TQXBitmap& in, TQXBitmap& out, double ms)
{
    std::printf("op=%s in=%s out=%s threads=%d ms=%.1f\n", op, Size(in).c_str(), Size(out).c_str(),
                GetProcessorCoreCount(), ms);
}

// ---- Commands ----------------------------------------------------------------------------------

int Resample(const std::vector<std::string>& args)
{
    if (args.size() != 5 || args[0] != "--filter") return Fail("usage: resample --filter NAME IN WxH OUT");
    struct Name {
        const char* name;
        TResampleFilter filter;
    };
    static const Name names[] = {
        {"triangle", rfTriangle}, {"hermite", rfHermite},   {"quadratic", rfBell}, {"cubic", rfBSpline},
        {"lanczos", rfLanczos3},  {"mitchell", rfMitchell}, {"box", rfNearest},
    };
    const std::string wanted = Lower(args[1]);
    const Name* found = nullptr;
    for (const Name& n : names)
        if (wanted == n.name) found = &n;
    if (!found) return Fail("unknown filter " + args[1]);
    int w = 0, h = 0;
    if (std::sscanf(args[3].c_str(), "%dx%d", &w, &h) != 2 || w < 1 || h < 1) return Fail("bad size " + args[3]);

    std::string error;
    auto in = NewImage(), out = NewImage();
    if (!ReadPNM(args[2], *in, error)) return Fail(error);
    if (!out->Allocate(w, h, in->GetPixelFormat())) return Fail("no memory for the result");
    const auto start = std::chrono::steady_clock::now();
    const bool ok = in->GetPixelFormat() == qx1g ? ResampleBW(*in, *out, found->filter)
                                                 : ResampleWithFilter(*in, *out, found->filter);
    const double ms = Millis(start);
    if (!ok) return Fail("resampling failed");
    if (!WritePNM(args[4], *out, error)) return Fail(error);
    PrintResult("resample", *in, *out, ms);
    return 0;
}

int Rotate(const std::vector<std::string>& args)
{
    const char* usage = "usage: rotate ANGLE [--aa] [--quality Q] IN OUT";
    if (args.size() < 3) return Fail(usage);
    char* end = nullptr;
    const double angle = std::strtod(args[0].c_str(), &end);
    if (end == args[0].c_str() || *end != 0) return Fail("bad angle " + args[0]);
    bool antiAlias = false;
    int quality = 0;
    size_t i = 1;
    for (; i + 2 < args.size(); ++i) {
        if (args[i] == "--aa") {
            antiAlias = true;
        } else if (args[i] == "--quality" && i + 3 < args.size()) {
            quality = std::atoi(args[++i].c_str());
            if (quality < 0 || quality > 255) return Fail("bad quality");
        } else {
            return Fail(usage);
        }
    }
    if (i + 2 != args.size()) return Fail(usage);
    std::string error;
    auto image = NewImage();
    if (!ReadPNM(args[i], *image, error)) return Fail(error);
    const std::string before = Size(*image);
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(image.get());
    const auto start = std::chrono::steady_clock::now();
    proc.Rotate(angle, antiAlias, uint8_t(quality), 0);  // black
    const double ms = Millis(start);
    if (!WritePNM(args[i + 1], *image, error)) return Fail(error);
    std::printf("op=rotate in=%s out=%s threads=1 ms=%.1f\n", before.c_str(), Size(*image).c_str(), ms);
    return 0;
}

int Flip(const std::vector<std::string>& args)
{
    if (args.size() != 3 || (args[0] != "0" && args[0] != "1")) return Fail("usage: flip 0|1 IN OUT");
    std::string error;
    auto image = NewImage();
    if (!ReadPNM(args[1], *image, error)) return Fail(error);
    TVantrelProc proc(nullptr);
    proc.SetAttachedBitmap(image.get());
    const auto start = std::chrono::steady_clock::now();
    proc.Flip(args[0] == "1" ? 1 : 0);
    const double ms = Millis(start);
    if (!WritePNM(args[2], *image, error)) return Fail(error);
    std::printf("op=flip in=%s out=%s threads=1 ms=%.1f\n", Size(*image).c_str(), Size(*image).c_str(), ms);
    return 0;
}

// Best of `rounds` timings of run, in milliseconds; first (when given) takes the first round's,
// which pays for touching fresh pages.
double BestMillis(const std::function<void()>& run, int rounds, double* first = nullptr)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double ms = Millis(start);
        if (i == 0 && first) *first = ms;
        best = std::min(best, ms);
    }
    return best;
}

int Turns(const std::vector<std::string>& args)
{
    int w = 4000, h = 3000;
    if (args.size() > 2 || (args.size() >= 1 && (std::sscanf(args[0].c_str(), "%dx%d", &w, &h) != 2 || w < 1 || h < 1)))
        return Fail("usage: turns [WxH] [FORMAT]");
    const std::string only = args.size() == 2 ? args[1] : "";
    static const char* names[] = {"none", "qx1g", "qx8p", "qx8g", "qx16g", "qx24RGB",
                                  "qx32f", "qxCMYK", "qxRGB48", "qxCIELab", "qx32RGB"};
    const int rounds = 5;
    for (int f = qx1g; f < kPixelFormatCount; ++f) {
        if (!only.empty() && only != names[f]) continue;
        const auto format = TQXPixelFormat(f);
        auto image = NewImage();
        if (!image->Allocate(w, h, format)) return Fail("no memory for the image");
        uint32_t seed = 12345;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = image->GetScanline(y);
            for (int32_t x = 0; x < image->GetRowLen(); ++x) {
                seed = seed * 1103515245u + 12345u;
                row[x] = uint8_t(seed >> 16);
            }
        }
        double baseFirst = 0;
        const double base = BestMillis(
            [&] {
                auto copy = NewImage();
                copy->Allocate(w, h, format);
                const size_t length = size_t(image->GetRowLen());
                for (int32_t y = 0; y < h; ++y) std::memcpy(copy->GetScanline(y), image->GetScanline(y), length);
            },
            rounds, &baseFirst);
        TVantrelProc proc(nullptr);
        proc.SetAttachedBitmap(image.get());
        struct Op {
            const char* name;
            std::function<void()> run;
            bool quarter;
        };
        const Op ops[] = {
            {"flip0", [&] { FlipBitmap(*image, 0); }, false},
            {"flip1", [&] { FlipBitmap(*image, 1); }, false},
            {"turn180", [&] { RotateNearestInPlace(*image, 0, nullptr, nullptr, 180); }, false},
            {"turn90", [&] { RotateNearestInPlace(*image, 0, nullptr, nullptr, 90); }, true},
            {"turn-90", [&] { RotateNearestInPlace(*image, 0, nullptr, nullptr, -90); }, true},
            {"Rotate90", [&] { proc.Rotate(90, false, 0, -1); }, true},
        };
        for (const Op& op : ops) {
            double first = 0;
            const double ms = BestMillis(op.run, rounds, &first);
            std::printf("op=%s fmt=%s in=%dx%d out=%dx%d threads=1 ms=%.2f base_ms=%.2f ratio=%.2f first_ms=%.2f "
                        "base_first_ms=%.2f\n",
                        op.name, names[f], w, h, op.quarter ? h : w, op.quarter ? w : h, ms, base, ms / base, first,
                        baseFirst);
        }
    }
    return 0;
}

int Quantize(const std::vector<std::string>& args)
{
    int count = 0;
    if (args.size() != 3 || std::sscanf(args[0].c_str(), "%d", &count) != 1 || count < 2 || count > 256)
        return Fail("usage: quantize N IN OUT (N from 2 to 256)");
    std::string error;
    auto image = NewImage();
    if (!ReadPNM(args[1], *image, error)) return Fail(error);
    if (image->GetPixelFormat() != qx24RGB) return Fail("quantize needs a PPM");
    const std::string inSize = Size(*image);
    const auto start = std::chrono::steady_clock::now();
    QuantizeInPlace(*image, count);
    const double ms = Millis(start);
    if (!WritePNM(args[2], *image, error)) return Fail(error);
    // Distinct colours of the result, one bit per 24-bit colour.
    std::vector<uint64_t> seen(size_t(1) << 18, 0);
    int colours = 0;
    for (int32_t y = 0; y < image->GetHeight(); ++y) {
        const uint8_t* p = image->GetScanline(y);
        for (int32_t x = 0; x < image->GetWidth(); ++x, p += 3) {
            const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            uint64_t& word = seen[c >> 6];
            if (!(word & (uint64_t{1} << (c & 63)))) {
                word |= uint64_t{1} << (c & 63);
                ++colours;
            }
        }
    }
    std::printf("op=quantize in=%s out=%s threads=%d ms=%.1f colors=%d\n", inSize.c_str(), Size(*image).c_str(), GetProcessorCoreCount(),
                ms, colours);
    return 0;
}

// One entry per command.
struct TCommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};
const TCommand kCommands[] = {
    {"resample", Resample},
    {"rotate", Rotate},
    {"flip", Flip},
    {"turns", Turns},
    {"quantize", Quantize},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::string names;
        for (const TCommand& c : kCommands) names += std::string(names.empty() ? "" : "|") + c.name;
        return Fail("usage: bench_qx_proc " + names + " ARGS...");
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const TCommand& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        try {
            return c.run(args);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    return Fail(std::string("unknown command ") + argv[1]);
}
