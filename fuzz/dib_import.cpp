// Fuzzes the packed-DIB import and drawing. The first byte chooses how the DIB arrives (bit 0: a
// plain pointer with its size, else a global block; bit 1: the pixels come separately, split off
// at the offset in the next two bytes; bit 2: draw it into a DIB section too). Header and pixels
// are copied into blocks of their exact size, so any read past them is caught. Whatever imports
// must export and import again to the same pixels.
#include "imaging/core/qxbitmap.h"
#include "imaging/core/qxdibbitmap.h"
#include "imaging/proc/vantrelproc_dib.h"
#include "platform/global_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    const size_t split = size_t(data[1]) | size_t(data[2]) << 8;
    data += 3;
    size -= 3;
    // Large pictures are legitimate but only slow the search down.
    if (size >= 12) {
        int32_t w, h;
        std::memcpy(&w, data + 4, 4);
        std::memcpy(&h, data + 8, 4);
        if (int64_t(w) * int64_t(h) > (int64_t{1} << 20) || int64_t(w) * int64_t(h) < -(int64_t{1} << 20)) return 0;
    }
    const bool separateBits = (mode & 2) && split <= size;
    const size_t headerBytes = separateBits ? split : size;
    std::vector<uint8_t> header(data, data + headerBytes);
    std::vector<uint8_t> bits;
    if (separateBits) bits.assign(data + split, data + size);
    const void* bitsPtr = separateBits ? static_cast<const void*>(bits.data()) : nullptr;

    plat::HGLOBAL block = nullptr;
    void* dib = header.data();
    if (!(mode & 1)) {
        block = plat::GlobalAlloc(plat::GMEM_MOVEABLE, header.size());
        if (block == nullptr) return 0;
        if (!header.empty()) std::memcpy(plat::GlobalLock(block), header.data(), header.size());
        plat::GlobalUnlock(block);
        dib = block;
    }

    TQXBitmap bitmap;
    CopyDIBToBitmap(dib, bitmap, bitsPtr, (mode & 1) != 0, header.size(), bits.size());
    if (mode & 4) {
        TQXDibbitmap section;
        DrawDIBToDibBitmap(dib, section, bitsPtr, (mode & 1) != 0, header.size(), bits.size());
    }
    if (block) plat::GlobalFree(block);

    if (!bitmap.IsEmpty()) {
        plat::HGLOBAL exported = CopyBitmaptoDIBEx(bitmap, 0, 0, 0, 0, 96, 96);
        if (exported == nullptr) __builtin_trap();
        TQXBitmap again;
        CopyDIBToBitmap(exported, again, nullptr, false);
        plat::GlobalFree(exported);
        if (again.GetWidth() != bitmap.GetWidth() || again.GetHeight() != bitmap.GetHeight()) __builtin_trap();
        const size_t rowBytes = bitmap.GetPixelFormat() == qx1g ? size_t(bitmap.GetWidth() + 7) / 8
                                                                  : size_t(bitmap.GetWidth()) * 3;
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
            std::vector<uint8_t> a(bitmap.GetScanline(y), bitmap.GetScanline(y) + rowBytes);
            if (bitmap.GetPixelFormat() == qx1g && bitmap.GetWidth() % 8) {
                // Bits past the width in the last byte are not pixels.
                const uint8_t keep = uint8_t(0xFF00 >> (bitmap.GetWidth() % 8));
                a.back() &= keep;
                if ((again.GetScanline(y)[rowBytes - 1] & keep) != a.back()) __builtin_trap();
                if (std::memcmp(again.GetScanline(y), a.data(), rowBytes - 1) != 0) __builtin_trap();
            } else if (std::memcmp(again.GetScanline(y), a.data(), rowBytes) != 0) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
