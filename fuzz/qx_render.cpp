// Fuzzes drawing: a raw bitmap stream (any format, with its display adjustments and alpha
// channel) is rendered into a 64 x 64 target with rectangles, clip, transparency, blend mode,
// filter and row reuse chosen by the input, then stretched into a layer. The first 26 bytes are
// the choices, the rest the stream.
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxblend.h"
#include "imaging/proc/resample.h"
#include "platform/gdi.h"
#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A small signed coordinate: most inputs then land near the images, some far outside.
int32_t Coord(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return (v & 0x100) ? int32_t(v) * 4096 : int32_t(int8_t(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    constexpr size_t kChoices = 26;
    if (size < kChoices) return 0;
    plat::TMemoryStream input;
    input.WriteBuffer(data + kChoices, int64_t(size - kChoices));
    input.SetPosition(0);
    TQXBitmap source;
    if (!source.LoadRawFromStream(nullptr, &input)) return 0;
    if (int64_t(source.GetWidth()) * source.GetHeight() > (1 << 16)) return 0;  // keep runs quick

    const int32_t xDst = Coord(data), yDst = Coord(data + 2), dxDst = Coord(data + 4), dyDst = Coord(data + 6);
    const int32_t xSrc = Coord(data + 8), ySrc = Coord(data + 10), dxSrc = Coord(data + 12),
                  dySrc = Coord(data + 14);
    const plat::TRect clip{Coord(data + 16), Coord(data + 18), Coord(data + 20), Coord(data + 22)};
    const uint8_t flags = data[24];
    const int32_t transparency = (flags & 1) ? 255 : int32_t(data[25]);
    const auto mode = static_cast<TQXBlendMode>(data[25] % 45);
    // Filters only on small pictures: the resampler's time grows with the target.
    const auto filter = static_cast<TResampleFilter>((flags >> 4) % 14);

    TQXBitmap target(64, 64, qx24RGB);
    TQXRenderRows rows;
    TQXIndexTable xs, ys;
    source.RenderToTQXBitmapEx(target, rows, xs, ys, (flags & 2) ? &clip : nullptr, xDst, yDst, dxDst, dyDst, xSrc,
                               ySrc, dxSrc, dySrc, (flags & 4) != 0, (flags & 8) != 0, transparency, filter,
                               false, mode);
    // The kept tables draw again.
    source.RenderToTQXBitmapEx(target, rows, xs, ys, (flags & 2) ? &clip : nullptr, xDst, yDst, dxDst, dyDst, xSrc,
                               ySrc, dxSrc, dySrc, (flags & 4) != 0, (flags & 8) != 0, transparency, rfNone, true,
                               mode);
    TQXBitmap layer(64, 64, qx24RGB);
    if (dxDst > -300 && dxDst < 300 && dyDst > -300 && dyDst < 300)
        source.StretchRectTo(layer, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, filter, data[25]);
    return 0;
}
