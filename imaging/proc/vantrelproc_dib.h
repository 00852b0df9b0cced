// Exchange of images with packed device-independent bitmaps (a 40-byte BITMAPINFOHEADER, an
// optional colour table, the pixel rows): export of a rectangle into movable global memory,
// import of a DIB, including the YUV layouts video capture delivers, into a TQXBitmap, and
// drawing a DIB into a TQXDibbitmap. Also the start and stop hooks of the processing unit.
//
// A DIB comes from outside (the clipboard, a video frame), so the import trusts nothing in it:
// the header, colour table, masks and pixel rows must lie inside the block the caller hands in,
// width and height must be positive and within kMaxDIBPixels.
#pragma once

#include "imaging/core/qxkutils.h"
#include "platform/global_memory.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

class TQXBitmap;
class TQXDibbitmap;

// Largest DIB the import accepts, in pixels (the engine's limit for pictures read from files).
constexpr int64_t kMaxDIBPixels = int64_t{1} << 28;

// The identifier of the clipboard format "VANTREL RAW FORMAT"; 0 until the unit has started.
extern uint32_t VantrelRawClipboardFormat;

// A FOURCC compression code: four ASCII letters, the first in the lowest byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Bytes of one DIB row of width pixels at bitCount bits: whole 32-bit words.
int64_t DIBRowLength(int64_t width, int32_t bitCount);

// The rectangle x1..x2-1, y1..y2-1 of the bitmap as a bottom-up packed DIB (1, 8 or 24 bits;
// other formats go through a qx24RGB copy) in a block from GlobalAlloc that the caller owns.
// x2 = 0 stands for the width, y2 = 0 for the height; the rectangle is clamped to the image.
// nullptr for an empty bitmap or rectangle and when the memory cannot be had. qx8p writes a
// 256-entry table (entries past the palette black). Each step is traced in the engine's debug
// log (AppendDebugLog) while a log file is named.
plat::HGLOBAL CopyBitmaptoDIBEx(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double dpiX,
                                double dpiY);

// Reads a packed DIB into the bitmap and returns its bit count (0 when no header can be read;
// the bitmap is then untouched). dib is a global memory handle (locked here; its size is
// GlobalSize) or, with isPointer, the header's address and dibSize the bytes readable there.
// bits, when not null, holds bitsSize bytes of pixel data that replace those after the header
// (YUV frames always come this way). The bitmap becomes qx1g for 1-bit DIBs and qx24RGB
// otherwise; negative heights are top-down rows. A kind that is not read (run-length data, a
// compression that does not fit the bit count, an unknown FOURCC) leaves it allocated and
// black; a size out of range, or a table, masks or pixel data that the bytes do not hold, leave
// it empty. Colour indexes past the table read black.
int32_t CopyDIBToBitmap(void* dib, TQXBitmap& bitmap, const void* bits, bool isPointer, size_t dibSize = 0,
                        size_t bitsSize = 0);

// Draws a packed DIB (same arguments and checks as CopyDIBToBitmap) into the DIB section at its
// own size: 1 bit for 1-bit DIBs, 24 bits for 4, 8, 16, 24 and 32. Returns the bit count.
int32_t DrawDIBToDibBitmap(void* dib, TQXDibbitmap& dibBitmap, const void* bits, bool isPointer, size_t dibSize = 0,
                           size_t bitsSize = 0);

// BT.601 video levels to a colour: d = 1.164 (y - 16), each channel rounded and clamped.
TQXRGB YUVToRGB(int32_t y, int32_t u, int32_t v);

// Start hook of the processing unit: the filter presets and the clipboard format. The stop
// hook frees the presets.
void StartVantrelProcUnit();
void StopVantrelProcUnit();

}  // namespace imaging
