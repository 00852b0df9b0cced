#include "tests/imaging/proc/pnm_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace imagingtest {

using namespace imaging;

bool WritePNM(TQXBitmap& bitmap, const std::string& path)
{
    const TQXPixelFormat f = bitmap.GetPixelFormat();
    const char* magic = f == qx1g ? "P4" : f == qx8g ? "P5" : f == qx24RGB ? "P6" : nullptr;
    if (magic == nullptr || bitmap.IsEmpty()) return false;
    std::ofstream out(path, std::ios::binary);
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    out << magic << "\n" << w << " " << h << "\n";
    if (f != qx1g) out << "255\n";
    const size_t used = f == qx1g ? size_t(w + 7) / 8 : size_t(w) * (f == qx8g ? 1 : 3);
    std::vector<uint8_t> row(used);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = bitmap.GetScanline(y);
        for (size_t i = 0; i < used; ++i) row[i] = f == qx1g ? uint8_t(~s[i]) : s[i];
        if (f == qx24RGB)
            for (int32_t x = 0; x < w; ++x) std::swap(row[3 * size_t(x)], row[3 * size_t(x) + 2]);
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(used));
    }
    return bool(out);
}

namespace {

// The next header number, skipping white space and # comments.
bool NextNumber(std::istream& in, int32_t& value)
{
    int c;
    while ((c = in.get()) != EOF) {
        if (c == '#') {
            while ((c = in.get()) != EOF && c != '\n') {
            }
        } else if (!std::isspace(c)) {
            in.unget();
            return bool(in >> value);
        }
    }
    return false;
}

}  // namespace

bool ReadPNM(const std::string& path, TQXBitmap& bitmap)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2];
    if (!in.read(magic, 2) || magic[0] != 'P') return false;
    const TQXPixelFormat f = magic[1] == '4' ? qx1g : magic[1] == '5' ? qx8g : magic[1] == '6' ? qx24RGB : qxNull;
    int32_t w = 0, h = 0, maxval = 1;
    if (f == qxNull || !NextNumber(in, w) || !NextNumber(in, h)) return false;
    if (f != qx1g && (!NextNumber(in, maxval) || maxval != 255)) return false;
    in.get();  // the single white-space byte before the samples
    if (!bitmap.Allocate(w, h, f)) return false;
    const size_t used = f == qx1g ? size_t(w + 7) / 8 : size_t(w) * (f == qx8g ? 1 : 3);
    std::vector<uint8_t> row(used);
    for (int32_t y = 0; y < h; ++y) {
        if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(used))) return false;
        uint8_t* d = bitmap.GetScanline(y);
        for (size_t i = 0; i < used; ++i) d[i] = f == qx1g ? uint8_t(~row[i]) : row[i];
        if (f == qx24RGB)
            for (int32_t x = 0; x < w; ++x) std::swap(d[3 * size_t(x)], d[3 * size_t(x) + 2]);
    }
    return true;
}

std::string TempPNMPath(const std::string& name)
{
    static int counter = 0;
    std::ostringstream s;
    s << std::filesystem::temp_directory_path().string() << "/qs_" << getpid() << "_" << counter++ << "_" << name;
    return s.str();
}

}  // namespace imagingtest
