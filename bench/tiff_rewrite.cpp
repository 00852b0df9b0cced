// tiff_rewrite IN OUT [PAGE]: reads IN with TQXTIFFHandler and writes every page (or only PAGE)
// to OUT; prints pages=N (the pages read) and the time taken.
#include "imaging/core/qxtiffhandler.h"
#include "platform/files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN OUT [PAGE]\n", argv[0]);
        return 2;
    }
    const auto wide = [](const char* s) { return plat::FromSysFileName(plat::ByteString(s)); };
    const auto start = std::chrono::steady_clock::now();
    imaging::TQXTIFFHandler handler;
    if (!plat::FileExists(wide(argv[1])) || !handler.ReadFile(wide(argv[1]))) {
        std::fprintf(stderr, "not a TIFF: %s\n", argv[1]);
        return 1;
    }
    handler.WriteFile(wide(argv[2]), argc > 3 ? std::atoi(argv[3]) : -1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("pages=%d\nms=%.1f\n", handler.PageCount(), ms);
    return 0;
}
