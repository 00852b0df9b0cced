#include "pnm_helpers.h"

#include "imaging/core/qxbitmap.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace imagingtest {

using namespace imaging;

namespace {

size_t PackedBytes(TQXBitmap& b)
{
    return (size_t(b.GetWidth()) * size_t(b.GetBitCount()) + 7) / 8;
}

// The next header number, skipping white space and # comments.
bool ReadNumber(std::istream& in, int& value)
{
    for (;;) {
        const int c = in.peek();
        if (c == '#') {
            std::string ignored;
            std::getline(in, ignored);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            in.get();
        } else {
            break;
        }
    }
    return bool(in >> value);
}

}  // namespace

bool WritePNM(TQXBitmap& bitmap, const std::string& path)
{
    const TQXPixelFormat f = bitmap.GetPixelFormat();
    const char* magic = f == qx1g ? "P4" : f == qx8g ? "P5" : f == qx24RGB ? "P6" : nullptr;
    if (magic == nullptr || bitmap.IsEmpty()) return false;
    std::ofstream out(path, std::ios::binary);
    out << magic << "\n" << bitmap.GetWidth() << " " << bitmap.GetHeight() << "\n";
    if (f != qx1g) out << "255\n";
    std::vector<char> row(PackedBytes(bitmap));
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* p = bitmap.GetScanline(y);
        for (size_t i = 0; i < row.size(); ++i) row[i] = char(p[i]);
        if (f == qx1g) {
            for (char& c : row) c = char(~c);
        } else if (f == qx24RGB) {
            for (size_t i = 0; i + 2 < row.size(); i += 3) std::swap(row[i], row[i + 2]);
        }
        out.write(row.data(), std::streamsize(row.size()));
    }
    return bool(out);
}

bool ReadPNM(const std::string& path, TQXBitmap& bitmap)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    if (!(in >> magic)) return false;
    const TQXPixelFormat f = magic == "P4" ? qx1g : magic == "P5" ? qx8g : magic == "P6" ? qx24RGB : qxNull;
    int w = 0, h = 0, maxValue = 255;
    if (f == qxNull || !ReadNumber(in, w) || !ReadNumber(in, h)) return false;
    if (f != qx1g && (!ReadNumber(in, maxValue) || maxValue != 255)) return false;
    in.get();
    if (!bitmap.Allocate(w, h, f)) return false;
    std::vector<char> row(PackedBytes(bitmap));
    for (int32_t y = 0; y < h; ++y) {
        if (!in.read(row.data(), std::streamsize(row.size()))) return false;
        if (f == qx1g) {
            for (char& c : row) c = char(~c);
        } else if (f == qx24RGB) {
            for (size_t i = 0; i + 2 < row.size(); i += 3) std::swap(row[i], row[i + 2]);
        }
        uint8_t* p = bitmap.GetScanline(y);
        for (size_t i = 0; i < row.size(); ++i) p[i] = uint8_t(row[i]);
    }
    bitmap.ReleaseFileRows();
    return true;
}

std::string TempPNMPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("qs_" + std::to_string(::getpid()) + "_" + name)).string();
}

}  // namespace imagingtest
