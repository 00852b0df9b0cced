// Size-changing routines on a bare TQXBitmap: scaling (through the resampling engine or by
// nearest neighbour), canvas resizing, cropping, filling, and two alpha-channel effects (filling
// fully transparent pixels, round corners). The image processor wraps them with its undo entries
// and notifications.
#pragma once

#include "imaging/proc/resample.h"
#include "platform/gdi.h"

#include <cstdint>

namespace imaging {

class TQXBitmap;

// Scales source into target (already allocated at the new size): equal sizes copy, rfNone is
// nearest neighbour, a qx1g source gives qx24RGB (qx1g for the projection filters). An alpha
// channel is scaled alongside. False when nothing was written.
bool ResampleBitmap(TQXBitmap& source, TQXBitmap& target, TResampleFilter filter, plat::TObject* sender = nullptr,
                    const TQXProgressEvent& onProgress = {});
// Nearest neighbour for every pixel format (and qx1g into a qx24RGB grey target); a target in
// another format is first given the source's. qx8p targets take the source's palette.
bool ResampleNearest(TQXBitmap& source, TQXBitmap& target, plat::TObject* sender = nullptr,
                     const TQXProgressEvent& onProgress = {});

// The size a resample to (newWidth, newHeight) gives: -1 keeps the aspect ratio from the other
// side, 0 keeps the side, other negatives count as their absolute value, and each side is at
// least 1. False (nothing to do) for an empty image or when both are negative.
bool ResampleTargetSize(TQXBitmap& image, int32_t newWidth, int32_t newHeight, int32_t& width, int32_t& height);
// Allocates target at ResampleTargetSize in the image's format and scales the image into it.
bool ResampleTo(TQXBitmap& image, TQXBitmap& target, int32_t newWidth, int32_t newHeight, TResampleFilter filter,
                plat::TObject* sender = nullptr, const TQXProgressEvent& onProgress = {});
// Scales the image itself (with its alpha channel); nothing for an empty image or the current
// size, and the image is left as it was when the scaling fails.
bool ResampleImage(TQXBitmap& image, int32_t newWidth, int32_t newHeight, TResampleFilter filter,
                   plat::TObject* sender = nullptr, const TQXProgressEvent& onProgress = {});

// Changes the canvas without scaling: alignments 0 left/top, 1 centre, 2 right/bottom; the new
// area takes background and, below 255, fillAlpha in an alpha channel created for it. Nothing
// for a zero size or the current size.
void ResizeImageCanvas(TQXBitmap& image, int32_t newWidth, int32_t newHeight, uint8_t hAlign, uint8_t vAlign,
                       uint8_t fillAlpha, plat::TColor background);
// Keeps the inclusive rectangle (and the same part of the alpha channel). Parts of it outside
// the image take background with alpha 0. False when nothing changed: the whole image, or a
// rectangle with right < left or bottom < top.
bool CropImage(TQXBitmap& image, int32_t left, int32_t top, int32_t right, int32_t bottom, plat::TColor background);

// Fills x1..x2 - 1 by y1..y2 - 1 (clipped to the image) with a packed RGB colour (red in bits
// 16-23): qx1g sets the bits when red is not 0, qx8g takes the grey level.
void FillRectInBitmap(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                      plat::TObject* sender = nullptr, const TQXProgressEvent& onProgress = {});
// The inclusive rectangle of the pixels whose alpha is not 0 (the whole image without alpha
// channel; left = width, right = -1, top = height, bottom = -1 when every pixel is transparent).
plat::TRect GetNonTransparentRect(TQXBitmap& bitmap);
// qx24RGB: every pixel of alpha 0 takes the packed RGB colour. A bitmap without alpha channel
// gets a fully opaque one.
void FillTransparentPixels(TQXBitmap& bitmap, uint32_t color);
// Makes the four corners transparent along Bezier quarter curves of the radii.
void RoundImageCorners(TQXBitmap& bitmap, int32_t radiusX, int32_t radiusY);

}  // namespace imaging
