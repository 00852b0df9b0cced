// The I/O component's extra services, one job per process for hyperfine.
// Usage: bench_io_extras metafile FILE [REPEAT]
//   Renders the WMF or EMF file at its own size (as a load does, transparency pass included)
//   REPEAT times (default 1) and prints the size and the time per rendering.
// Usage: bench_io_extras frames CLIP
//   Decodes every frame of the video clip into the component's bitmap, in order, through the
//   AVI calls, and prints the frame count, size and time per frame.
// Loading from a network address has a program of its own (bench_io_url), which links the
// download alone.
// Exit status 1 when the job fails, 2 on a usage error.
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "platform/gui_session.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int DecodeFrames(const char* clip)
{
    using namespace imaging;
    TVantrelIO io(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const int32_t frames = io.OpenAVIFile(plat::Utf8ToWide(clip));
    for (int32_t i = 0; i < frames && !io.Aborting(); ++i) io.LoadFromAVI(i);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (frames == 0 || io.Aborting()) {
        std::fprintf(stderr, "%s: cannot decode every frame\n", clip);
        return 1;
    }
    std::printf("%s\t%d frames\t%dx%d\t%.3f ms/frame\n", clip, frames, io.Bitmap()->GetWidth(),
                io.Bitmap()->GetHeight(), ms / frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace imaging;
    const std::string job = argc >= 3 ? argv[1] : "";
    if (job != "metafile" && job != "frames") {
        std::fprintf(stderr, "usage: %s metafile FILE [REPEAT] | frames CLIP\n", argv[0]);
        return 2;
    }
    plat::TGuiSession gui(argc, argv);
    TQXEngineScope engine;
    if (job == "frames") return DecodeFrames(argv[2]);
    const plat::WideString name = plat::Utf8ToWide(argv[2]);
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    TVantrelIO io(nullptr);
    const auto start = std::chrono::steady_clock::now();
    try {
        for (int i = 0; i < repeat; ++i) io.ImportMetafile(name, -1, -1, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[2], e.what());
        return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeat;
    if (io.Aborting()) return 1;
    std::printf("%s\t%dx%d\t%.2f ms\n", argv[2], io.Bitmap()->GetWidth(), io.Bitmap()->GetHeight(), ms);
    return 0;
}
