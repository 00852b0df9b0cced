// Two small bitmaps beside TQXBitmap: TQXDibbitmap, a platform DIB section selected into its own
// memory device context (platform drawing writes pixels the engine then reads), and
// TQXWorkBitmap, a plain pixel block used as scratch space by resampling. Both keep rows
// bottom-up with 32-bit alignment. Also the DrawDib calls the views paint through.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "platform/gdi.h"
#include "platform/vfw.h"

#include <cstdint>

namespace imaging {

// 1- or 24-bit pixels in a DIB section. A 1-bit DIB shows 0 black and 1 white.
class TQXDibbitmap : public TQXBaseBitmap {
public:
    TQXDibbitmap();
    ~TQXDibbitmap() override;
    TQXDibbitmap(const TQXDibbitmap&) = delete;
    TQXDibbitmap& operator=(const TQXDibbitmap&) = delete;

    uint8_t* GetScanline(int32_t row) override;
    int32_t GetBitCount() override { return FBitCount; }
    int32_t GetHeight() override { return FHeight; }
    int32_t GetWidth() override { return FWidth; }
    int32_t GetRowLen() override { return FRowLen; }
    // qx1g for 1 bit, qx24RGB for 24 bits, qxNull otherwise.
    TQXPixelFormat GetPixelFormat() override;
    TQXRGB* GetPalette() override { return nullptr; }
    void GetPaletteColor(int32_t index, TQXRGB& value) override;
    void SetPaletteColor(int32_t, uint32_t) override {}
    int32_t GetPaletteLen() override { return 0; }
    // qx1g and qx24RGB only.
    bool Allocate(int32_t width, int32_t height, TQXPixelFormat pixelFormat) override;
    void CopyPaletteTo(TQXBaseBitmap*) override {}
    // Copies another TQXDibbitmap (anything else is ignored); the pixels are copied only when
    // the new DIB could be had.
    void Assign(TQXBaseBitmap* source);

    // A new DIB of the size. Sizes below 1 are refused and keep the current DIB; a failure
    // after that leaves the bitmap empty (0 x 0, no pixels).
    bool AllocateBits(int32_t width, int32_t height, int32_t bitCount);
    void FreeBits();

    // The memory device context the DIB is selected into (nullptr while empty), for platform
    // drawing into the pixels.
    plat::HDC DC() const { return FDC; }
    plat::HBITMAP DibHandle() const { return FDib; }
    const plat::BITMAPINFO& BitmapInfo() const { return FInfo; }
    uint8_t* Bits() const { return FBits; }

private:
    int32_t FWidth = 0, FHeight = 0, FBitCount = 0, FRowLen = 0;
    plat::HDC FDC = nullptr;
    plat::HBITMAP FDib = nullptr;
    plat::HGDIOBJ FOldBitmap = nullptr;
    plat::BITMAPINFO FInfo;
    uint8_t* FBits = nullptr;
};

// Scratch pixels with no palette, alpha or storage policy. Owned by one routine (resampling
// threads each have their own).
class TQXWorkBitmap : public plat::TObject {
public:
    TQXWorkBitmap() = default;
    // Allocates only when both sizes are positive.
    TQXWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
    ~TQXWorkBitmap() override { FreeBits(); }
    TQXWorkBitmap(const TQXWorkBitmap&) = delete;
    TQXWorkBitmap& operator=(const TQXWorkBitmap&) = delete;

    // Unchanged arguments keep the block and its contents. False, with every field 0, when the
    // sizes are not positive or the block cannot be had.
    bool Allocate(int32_t width, int32_t height, int32_t bitsPerPixel);
    // Row `row` (0 = top) of an allocated bitmap.
    uint8_t* GetScanline(int32_t row) { return FBits + static_cast<int64_t>(FRowLen) * (FHeight - 1 - row); }
    void FreeBits();

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t BitsPerPixel() const { return FBitsPerPixel; }
    int32_t RowLen() const { return FRowLen; }
    uint8_t* Bits() const { return FBits; }

private:
    int32_t FWidth = 0, FHeight = 0, FBitsPerPixel = 0, FRowLen = 0;
    uint8_t* FBits = nullptr;
};

// The DrawDib calls, unchanged.
plat::HDRAWDIB CallDrawDibOpen();
void CallDrawDibClose(plat::HDRAWDIB handle);
plat::BOOL CallDrawDibDraw(plat::HDRAWDIB handle, plat::HDC dc, int32_t xDst, int32_t yDst, int32_t dxDst,
                           int32_t dyDst, const plat::BITMAPINFOHEADER* header, const void* bits, int32_t xSrc,
                           int32_t ySrc, int32_t dxSrc, int32_t dySrc, uint32_t flags);
uint32_t CallDrawDibRealize(plat::HDRAWDIB handle, plat::HDC dc, bool background);

}  // namespace imaging
