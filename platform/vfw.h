// The video drawing library's DrawDib calls (the original's Video for Windows DrawDib): a
// DrawDib handle draws device-independent bitmaps onto a device context. Here it draws through
// StretchDIBits; the screen is true colour, so there is no palette to realise.
#pragma once

#include "platform/gdi.h"

namespace plat {

struct HDRAWDIB__;
using HDRAWDIB = HDRAWDIB__*;

// DrawDibDraw flags. DDF_DONTDRAW prepares without drawing; the others only matter to palette
// displays and decompressors and are accepted without effect.
constexpr UINT DDF_UPDATE = 0x0002, DDF_SAME_HDC = 0x0004, DDF_SAME_DRAW = 0x0008, DDF_DONTDRAW = 0x0010,
               DDF_ANIMATE = 0x0020, DDF_BUFFER = 0x0040, DDF_JUSTDRAWIT = 0x0080, DDF_FULLSCREEN = 0x0100,
               DDF_BACKGROUNDPAL = 0x0200, DDF_NOTKEYFRAME = 0x0400, DDF_HURRYUP = 0x0800, DDF_HALFTONE = 0x1000;

// A new DrawDib handle (nullptr when none can be had).
HDRAWDIB DrawDibOpen();
// Frees the handle; false for nullptr or a handle not open.
BOOL DrawDibClose(HDRAWDIB handle);
// Draws the source rectangle of the DIB (header followed by its colour table; the height must
// be positive, bottom-up rows) stretched into the destination rectangle of dc with SRCCOPY.
// Unlike StretchDIBits, the source y counts from the image's top row. A destination width or
// height of -1 takes the bitmap's. False for a closed handle, a top-down or invalid DIB.
BOOL DrawDibDraw(HDRAWDIB handle, HDC dc, int xDst, int yDst, int dxDst, int dyDst, const BITMAPINFOHEADER* header,
                 const void* bits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT flags);
// Realises the handle's palette in dc; returns the number of entries that changed, which on a
// true-colour display is always 0.
UINT DrawDibRealize(HDRAWDIB handle, HDC dc, BOOL background);

}  // namespace plat
