// Fuzzes the video frame calls of the I/O component: the input is written to a file (the video
// reader opens files by name), then opened through the AVI calls and through the media-file
// calls, and the first, middle and last frame of each are loaded. Nothing may crash, hang or
// leave a bitmap that does not match its size.
#include "imaging/codecs/codec_limits.h"
#include "imaging/core/engine_startup.h"
#include "imaging/core/qxbitmap.h"
#include "imaging/io/vantrelio.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string& InputFile()
{
    static const std::string name = "/tmp/qs_fuzz_video_" + std::to_string(::getpid()) + ".avi";
    return name;
}

void CheckBitmap(imaging::TQXBitmap& bitmap)
{
    if (bitmap.IsEmpty()) return;
    // Touch the first and last row: a bitmap that claims a size must hold it.
    volatile uint8_t sink = bitmap.GetScanline(0)[0];
    sink = bitmap.GetScanline(bitmap.GetHeight() - 1)[bitmap.GetRowLen() - 1];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    static const bool started = [] {
        EngineStartup();
        SetCodecPixelLimit(1 << 20);
        return true;
    }();
    (void)started;
    FILE* f = std::fopen(InputFile().c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written) return 0;
    const plat::WideString name = plat::FromSysFileName(InputFile());

    TVantrelIO io(nullptr);
    const int32_t frames = io.OpenAVIFile(name);
    if (frames > 0) {
        for (int32_t index : {0, frames / 2, frames - 1}) {
            io.LoadFromAVI(index);
            CheckBitmap(*io.Bitmap());
        }
        io.CloseAVIFile();
    }
    const int32_t mediaFrames = io.OpenMediaFile(name);
    if (mediaFrames > 0) {
        for (int32_t index : {0, mediaFrames / 2, mediaFrames - 1}) {
            io.LoadFromMediaFile(index);
            CheckBitmap(*io.Bitmap());
        }
        io.CloseMediaFile();
    }
    std::remove(InputFile().c_str());  // libFuzzer's exit runs no atexit handler
    return 0;
}
