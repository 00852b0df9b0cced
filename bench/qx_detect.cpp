// Content detection on files, for checking the detector against real files by hand.
// Usage: bench_qx_detect FILE...
// Prints per file FILE<TAB>content=ID<TAB>byname=ID<TAB>verified=ID: the id from the bytes alone,
// then FindFileFormat without and with the extension check. A file that cannot be read gives
// content=0. Exit status 2 without arguments.
#include "imaging/io/vantrelio_detect.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    using namespace imaging;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    StartVantrelIOUnit();
    for (int i = 1; i < argc; ++i) {
        const plat::WideString name = plat::Utf8ToWide(argv[i]);
        TQXFileType content = qxftUnknown;
        try {
            plat::TFileStream file(name, plat::fmOpenRead | plat::fmShareDenyWrite);
            content = DetectStreamFormat(file);
        } catch (const std::exception&) {
        }
        std::printf("%s\tcontent=%d\tbyname=%d\tverified=%d\n", argv[i], content, FindFileFormat(name, false),
                    FindFileFormat(name, true));
    }
    StopVantrelIOUnit();
    return 0;
}
