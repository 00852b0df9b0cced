#include "imaging/core/qxdibbitmap.h"

#include "imaging/core/qxkutils.h"
#include "imaging/core/qxkutils_memory.h"

#include <cstring>

namespace imaging {

// ---- TQXDibbitmap ------------------------------------------------------------------------------

TQXDibbitmap::TQXDibbitmap() : FInfo{}
{
    FInfo.bmiHeader.biSize = 40;
    FInfo.bmiHeader.biPlanes = 1;
    FInfo.bmiHeader.biCompression = plat::BI_RGB;
    FInfo.bmiColors[0] = plat::RGBQUAD{0, 0, 0, 0};
    FInfo.bmiColors[1] = plat::RGBQUAD{255, 255, 255, 0};
}

TQXDibbitmap::~TQXDibbitmap() { FreeBits(); }

uint8_t* TQXDibbitmap::GetScanline(int32_t row)
{
    return FBits + static_cast<int64_t>(FRowLen) * (FHeight - 1 - row);
}

TQXPixelFormat TQXDibbitmap::GetPixelFormat()
{
    if (FBitCount == 1) return qx1g;
    if (FBitCount == 24) return qx24RGB;
    return qxNull;
}

void TQXDibbitmap::GetPaletteColor(int32_t, TQXRGB& value) { value = TQXRGB{0, 0, 0}; }

bool TQXDibbitmap::Allocate(int32_t width, int32_t height, TQXPixelFormat pixelFormat)
{
    if (pixelFormat == qx1g) return AllocateBits(width, height, 1);
    if (pixelFormat == qx24RGB) return AllocateBits(width, height, 24);
    return false;
}

void TQXDibbitmap::Assign(TQXBaseBitmap* source)
{
    auto* dib = dynamic_cast<TQXDibbitmap*>(source);
    if (dib == nullptr || dib == this) return;
    if (!AllocateBits(dib->FWidth, dib->FHeight, dib->FBitCount)) return;
    std::memcpy(FBits, dib->FBits, static_cast<size_t>(FRowLen) * static_cast<size_t>(FHeight));
}

bool TQXDibbitmap::AllocateBits(int32_t width, int32_t height, int32_t bitCount)
{
    if (width <= 0 || height <= 0) return false;
    FreeBits();
    const int32_t rowLen = ComputeRowLength(width, bitCount, 32);
    const int64_t imageSize = static_cast<int64_t>(rowLen) * height;
    if (rowLen <= 0 || imageSize > INT32_MAX) return false;
    FDC = plat::CreateCompatibleDC(nullptr);
    if (FDC == nullptr) return false;
    FInfo.bmiHeader.biBitCount = static_cast<uint16_t>(bitCount);
    FInfo.bmiHeader.biWidth = width;
    FInfo.bmiHeader.biHeight = height;  // positive: bottom-up rows
    FInfo.bmiHeader.biSizeImage = static_cast<uint32_t>(imageSize);
    void* bits = nullptr;
    FDib = plat::CreateDIBSection(FDC, &FInfo, plat::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (FDib == nullptr || bits == nullptr) {
        FreeBits();
        return false;
    }
    FOldBitmap = plat::SelectObject(FDC, FDib);
    FBits = static_cast<uint8_t*>(bits);
    FWidth = width;
    FHeight = height;
    FBitCount = bitCount;
    FRowLen = rowLen;
    return true;
}

void TQXDibbitmap::FreeBits()
{
    // The DIB must leave the device context before it can be deleted.
    if (FDC != nullptr && FOldBitmap != nullptr) plat::SelectObject(FDC, FOldBitmap);
    if (FDib != nullptr) plat::DeleteObject(FDib);
    if (FDC != nullptr) plat::DeleteDC(FDC);
    FDib = nullptr;
    FDC = nullptr;
    FOldBitmap = nullptr;
    FBits = nullptr;
    FWidth = FHeight = FBitCount = FRowLen = 0;
}

// ---- TQXWorkBitmap -----------------------------------------------------------------------------

TQXWorkBitmap::TQXWorkBitmap(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (width > 0 && height > 0) Allocate(width, height, bitsPerPixel);
}

bool TQXWorkBitmap::Allocate(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (FBits != nullptr && width == FWidth && height == FHeight && bitsPerPixel == FBitsPerPixel) return true;
    FreeBits();
    if (width <= 0 || height <= 0) return false;
    const int32_t rowLen = ComputeRowLength(width, bitsPerPixel, 32);
    const int64_t size = static_cast<int64_t>(rowLen) * height;
    if (rowLen <= 0 || !IsPlausibleBlockSize(size)) return false;
    void* block = AllocLarge(static_cast<size_t>(size));
    if (block == nullptr) return false;
    FBits = static_cast<uint8_t*>(block);
    FWidth = width;
    FHeight = height;
    FBitsPerPixel = bitsPerPixel;
    FRowLen = rowLen;
    return true;
}

void TQXWorkBitmap::FreeBits()
{
    void* block = FBits;
    FreeLarge(block);
    FBits = nullptr;
    FWidth = FHeight = FBitsPerPixel = FRowLen = 0;
}

// ---- DrawDib -----------------------------------------------------------------------------------

plat::HDRAWDIB CallDrawDibOpen() { return plat::DrawDibOpen(); }

void CallDrawDibClose(plat::HDRAWDIB handle) { plat::DrawDibClose(handle); }

plat::BOOL CallDrawDibDraw(plat::HDRAWDIB handle, plat::HDC dc, int32_t xDst, int32_t yDst, int32_t dxDst,
                           int32_t dyDst, const plat::BITMAPINFOHEADER* header, const void* bits, int32_t xSrc,
                           int32_t ySrc, int32_t dxSrc, int32_t dySrc, uint32_t flags)
{
    return plat::DrawDibDraw(handle, dc, xDst, yDst, dxDst, dyDst, header, bits, xSrc, ySrc, dxSrc, dySrc, flags);
}

uint32_t CallDrawDibRealize(plat::HDRAWDIB handle, plat::HDC dc, bool background)
{
    return plat::DrawDibRealize(handle, dc, background ? 1 : 0);
}

}  // namespace imaging
