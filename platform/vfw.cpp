// DrawDib over the layer's StretchDIBits.
#include "platform/vfw.h"

#include <mutex>
#include <unordered_set>

namespace plat {

struct HDRAWDIB__ {
    int unused = 0;
};

namespace {

// Open handles, so that a stale or foreign handle is refused instead of dereferenced.
std::mutex& HandlesLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_set<HDRAWDIB>& OpenHandles()
{
    static std::unordered_set<HDRAWDIB> handles;
    return handles;
}
bool IsOpen(HDRAWDIB handle)
{
    std::lock_guard<std::mutex> guard(HandlesLock());
    return handle != nullptr && OpenHandles().count(handle) != 0;
}

}  // namespace

HDRAWDIB DrawDibOpen()
{
    auto* handle = new HDRAWDIB__;
    std::lock_guard<std::mutex> guard(HandlesLock());
    OpenHandles().insert(handle);
    return handle;
}

BOOL DrawDibClose(HDRAWDIB handle)
{
    {
        std::lock_guard<std::mutex> guard(HandlesLock());
        if (handle == nullptr || OpenHandles().erase(handle) == 0) return 0;
    }
    delete handle;
    return 1;
}

BOOL DrawDibDraw(HDRAWDIB handle, HDC dc, int xDst, int yDst, int dxDst, int dyDst, const BITMAPINFOHEADER* header,
                 const void* bits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT flags)
{
    if (!IsOpen(handle) || header == nullptr || bits == nullptr || header->biHeight <= 0) return 0;
    if (dxDst == -1) dxDst = header->biWidth;
    if (dyDst == -1) dyDst = header->biHeight;
    if (flags & DDF_DONTDRAW) return 1;
    // StretchDIBits counts a bottom-up source y from the bottom row.
    const int64_t bottomY = static_cast<int64_t>(header->biHeight) - ySrc - dySrc;
    if (bottomY < INT32_MIN || bottomY > INT32_MAX) return 0;
    // The colour table follows the header, as in a BITMAPINFO; only the entries the header
    // declares are read.
    const auto* info = reinterpret_cast<const BITMAPINFO*>(header);
    return StretchDIBits(dc, xDst, yDst, dxDst, dyDst, xSrc, static_cast<int>(bottomY), dxSrc, dySrc, bits, info,
                         DIB_RGB_COLORS, SRCCOPY) != 0
               ? 1
               : 0;
}

UINT DrawDibRealize(HDRAWDIB handle, HDC dc, BOOL background)
{
    (void)dc;
    (void)background;
    (void)handle;
    return 0;
}

}  // namespace plat
