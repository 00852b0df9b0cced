// Loading from a network address, one download per process for hyperfine.
// Usage: bench_io_url URL
//   Downloads the address into a memory stream, as a network load does before decoding, and
//   prints the size and the time. The program links the download alone (no toolkit, no codecs),
//   so that its start-up is that of the network library, as a peer's is.
// Exit status 1 when the download fails, 2 on a usage error.
#include "imaging/io/vantrelio_url.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    imaging::BindWinInet();
    plat::TMemoryStream stream;
    plat::ByteString hint;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = imaging::DownloadURL(plat::Utf8ToWide(argv[1]), stream, {}, hint, nullptr, nullptr, {}, {}, {});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    imaging::UnbindWinInet();
    if (!ok) {
        std::fprintf(stderr, "%s: download failed\n", argv[1]);
        return 1;
    }
    std::printf("%s\t%lld bytes\t%.2f ms\n", argv[1], static_cast<long long>(stream.Size()), ms);
    return 0;
}
