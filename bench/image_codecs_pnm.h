// The Netpbm, WBMP and headerless raw rows of bench_image_codecs, and its raw decoding:
//
//     bench_image_codecs decode --raw W H rgb|bgr|gray|cmyk|rgb16 FILE...
//
// Raw files are read as 8-bit (rgb16: 16-bit little-endian) samples with no header.
#pragma once

#include "bench_image_io.h"

#include "imaging/codecs/pnm_codec.h"
#include "imaging/codecs/raw_pixels.h"
#include "imaging/codecs/wbmp_codec.h"
#include "imaging/io/qxioparams.h"
#include "imaging/io/qxprogress.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchpnm {

using namespace imaging;

inline bool DecodePNM(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadPXMStream(in, image, params, false, progress);
    if (aborting) error = "decode failed";
    return !aborting;
}

// P6, P5 or P4 by the samples asked for.
template <int Bits, int Samples>
bool EncodePNM(plat::TStream& out, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    params.BitsPerSample = Bits;
    params.SamplesPerPixel = Samples;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WritePXMStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

inline bool DecodeWBMP(plat::TStream& in, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    ReadWBMPStream(in, image, params, false, progress);
    if (aborting) error = "decode failed";
    return !aborting;
}

inline bool EncodeWBMP(plat::TStream& out, TQXBitmap& image, std::string& error)
{
    TQXIOParams params;
    std::atomic<bool> aborting{false};
    TQXProgressRec progress;
    progress.Aborting = &aborting;
    WriteWBMPStream(out, image, params, progress);
    if (aborting) error = "encode failed";
    return !aborting;
}

// decode --raw W H FORMAT FILE...: one line per file as the other decodes print.
inline int DecodeRawFiles(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "decode --raw W H rgb|bgr|gray|cmyk|rgb16 FILE...\n");
        return 2;
    }
    const int32_t width = std::atoi(argv[0]);
    const int32_t height = std::atoi(argv[1]);
    const std::string layout = argv[2];
    const TQXPixelFormat format = layout == "gray" ? qx8g : layout == "cmyk" ? qxCMYK : layout == "rgb16" ? qxRGB48 : qx24RGB;
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string name = argv[i];
        std::string error;
        double ms = 0;
        const auto start = std::chrono::steady_clock::now();
        try {
            plat::TMemoryStream in;
            in.LoadFromFile(plat::FromSysFileName(name));
            TQXBitmap image;
            if (!image.AllocateForOverwrite(width, height, format)) {
                error = "allocation failed";
            } else {
                TQXIOParams params;
                params.SetDefaultParams();
                params.RawBitmapChannelOrder = layout == "bgr";
                std::atomic<bool> aborting{false};
                TQXProgressRec progress;
                progress.Aborting = &aborting;
                ReadRawBitmapStream(in, image, params, progress);
                if (aborting) error = "decode failed";
            }
            ms = benchio::Millis(start);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) {
            std::printf("%s\terror=%s\n", name.c_str(), error.c_str());
            ++failures;
            continue;
        }
        std::printf("%s\twidth=%d\theight=%d\tformat=raw-%s\tms=%.2f\n", name.c_str(), width, height, layout.c_str(), ms);
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace benchpnm
