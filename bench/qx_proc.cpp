// Image-processing operations on Netpbm files, for timing against other tools.
// Usage: bench_qx_proc COMMAND ARGS...
//   resample --filter NAME IN WxH OUT   NAME as ImageMagick's -filter names the same kernel, any
//                                       case: triangle, hermite, quadratic, cubic, lanczos,
//                                       mitchell, box
// IN and OUT are binary PBM (P4), PGM (P5) or PPM (P6) files. Each command prints one line
//   op=NAME in=WxH out=WxH threads=T ms=N
// with N the time of the operation alone (not the file input and output); on failure
// error=TEXT and exit status 1.
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxthreadpool.h"
#include "imaging/proc/resample.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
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

// One entry per command.
struct TCommand {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};
const TCommand kCommands[] = {
    {"resample", Resample},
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
