// Mirroring and turning TQXBitmap images: flips in place, lossless quarter and half turns for
// every pixel format, nearest-neighbour rotation by any angle, the three-shear rotation with
// optional linear blending (24-bit colour and one 8-bit channel), a nearest rotation of 1-bit and
// 8-bit images on a truncated grid, and a resampling rotation (bilinear or bicubic).
//
// Angles are in degrees; a positive angle turns the picture counter-clockwise on screen (row 0 is
// the top row). Routines that work in place keep the bitmap's alpha channel object untouched: the
// processor turns the alpha channel itself. Empty bitmaps are left alone.
#pragma once

#include "imaging/proc/resample.h"
#include "platform/gdi.h"

#include <cstdint>

namespace imaging {

class TQXBitmap;

// Direction 0 mirrors left-right, 1 top-bottom; the alpha channel follows. In place.
void FlipBitmap(TQXBitmap& bitmap, int32_t direction);

// True when the angle has no fraction and is divisible by 90.
bool IsMultipleOf90(double angle);

// Allocate target with width and height exchanged in the source's format (palette copied) and
// move whole pixels: clockwise (x, y) -> (H-1-y, x), counter-clockwise (x, y) -> (y, W-1-x).
// Every pixel format is taken, whatever the name's pixel size says.
void TurnQuarterCW24(TQXBitmap& source, TQXBitmap& target);
void TurnQuarterCCW24(TQXBitmap& source, TQXBitmap& target);
void TurnQuarterCW8(TQXBitmap& source, TQXBitmap& target);
void TurnQuarterCCW8(TQXBitmap& source, TQXBitmap& target);

// Nearest-neighbour rotation of any pixel format into target (allocated here to the turned size,
// palette copied). Multiples of 90 are exact turns (0 copies the image). Other angles fill the
// uncovered area with background (the value of TQXBitmap::Fill: a TColor for colour formats, a
// level for grey ones; qx1g always 0).
void RotateToBitmap(TQXBitmap& source, TQXBitmap& target, double background, plat::TObject* sender,
                    const TQXProgressEvent& onProgress, double angle);
// RotateToBitmap into a work bitmap whose storage the bitmap then takes over.
void RotateNearestInPlace(TQXBitmap& bitmap, double background, plat::TObject* sender,
                          const TQXProgressEvent& onProgress, double angle);

// Three-shear rotation of a qx24RGB image in place (a qx1g image goes to Rotate1Bit, set
// background when all three bytes are non-zero; other formats are left alone). backgroundRGB has
// red in bits 16-23. With antiAlias each shear blends a pixel with its predecessor.
void RotateShear(TQXBitmap& bitmap, bool antiAlias, plat::TObject* sender, const TQXProgressEvent& onProgress,
                 uint32_t backgroundRGB, double angle);
// The same on one 8-bit channel (qx8g or qx8p; other formats unchanged).
void RotateShear8(TQXBitmap& bitmap, bool antiAlias, uint8_t backgroundValue, plat::TObject* sender,
                  const TQXProgressEvent& onProgress, double angle);

// Nearest-neighbour rotation on a grid of 4-decimal cosines and sines: exactly 90, -90, 270,
// 180 and -180 are exact turns. Rotate1Bit takes qx1g (uncovered bits set with setBackground),
// Rotate8Nearest qx8g and qx8p (other formats unchanged).
void Rotate1Bit(TQXBitmap& bitmap, bool setBackground, plat::TObject* sender, const TQXProgressEvent& onProgress,
                double angle);
void Rotate8Nearest(TQXBitmap& bitmap, uint8_t backgroundValue, double angle);

// Resampling rotation: quality 1 bilinear, 2 (and above) bicubic; 0 is taken as bilinear.
// RotateHQ24 turns a qx24RGB image, RotateHQ8 one 8-bit channel; pixels outside the image read as
// the background.
void RotateHQ24(TQXBitmap& bitmap, plat::TColor background, uint8_t quality, plat::TObject* sender,
                const TQXProgressEvent& onProgress, double angle);
void RotateHQ8(TQXBitmap& bitmap, uint8_t backgroundValue, uint8_t quality, double angle);

}  // namespace imaging
