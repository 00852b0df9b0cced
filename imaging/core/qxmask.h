// TQXMask: the selection mask of an image, 1 bit (selected or not) or 8 bits (a selection strength
// 0..255) per pixel, rows bottom-up and 32-bit aligned, 1-bit rows leftmost pixel in the most
// significant bit. It keeps the bounding box of the non-zero pixels (inclusive, top-down rows;
// empty when Left is INT32_MAX), a flag telling that every pixel is fully selected, and draws
// itself on a view: marching ants, an XOR overlay and the shading of the unselected area.
//
// A view describes what it shows by a destination rectangle (device pixels) and a source window
// (mask pixels); drawing scales the window onto the rectangle through a cache of the zoomed mask.
#pragma once

#include "imaging/core/qxbitmap.h"
#include "platform/gdi.h"
#include "platform/object.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace plat {
class TBitmap;
class TCanvas;
}  // namespace plat

namespace imaging {

class TQXMask : public plat::TObject {
public:
    static constexpr int32_t kEmptyLeft = std::numeric_limits<int32_t>::max();
    // A point with this x separates the polygons given to FillPolygons.
    static constexpr int32_t kPolygonSeparator = 0xFFFFF;

    TQXMask();
    ~TQXMask() override;
    TQXMask(const TQXMask&) = delete;
    TQXMask& operator=(const TQXMask&) = delete;

    // ---- Storage
    // A zero-filled mask of the size (1 or 8 bits per pixel; anything else, or a size below 1,
    // leaves it without pixels), empty box, not full. Raises EOutOfMemory when the block cannot
    // be had.
    void AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel);
    // Frees the pixels and the drawing cache; sizes become 0. Box and full flag stay.
    void FreeBits();
    // New size keeping the top-left content and the bit depth; a non-empty box is clamped.
    void Resize(int32_t newWidth, int32_t newHeight);
    // Row `row` (0 = top).
    uint8_t* GetScanline(int32_t row) { return FBits.get() + static_cast<int64_t>(FRowLen) * (FHeight - 1 - row); }

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    int32_t BitsPerPixel() const { return FBitsPerPixel; }
    int32_t RowLen() const { return FRowLen; }

    // ---- Bounding box and full flag, kept up to date by the writers below
    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Right() const { return FRight; }
    int32_t Bottom() const { return FBottom; }
    void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void EmptyBounds() { SetBounds(kEmptyLeft, kEmptyLeft, 0, 0); }
    bool IsEmpty() const { return FLeft == kEmptyLeft; }
    bool Full() const { return FFull; }
    void SetFull(bool full) { FFull = full; }

    // ---- Pixels
    // Ignored outside the mask. A non-zero value grows the box; 0 never shrinks it. A 1-bit mask
    // sets the bit for non-zero, an 8-bit mask stores the low byte.
    void SetPixel(int32_t x, int32_t y, int32_t value);
    // 0 outside; a 1-bit mask answers the pixel's bit in its byte (0 or non-zero).
    int32_t GetPixel(int32_t x, int32_t y);
    bool IsPointInside(int32_t x, int32_t y) { return GetPixel(x, y) != 0; }
    // The box from the pixels.
    void RecalcBounds();
    // Every byte (row padding included) becomes the value's low byte; full when it is 255. The
    // box is not touched.
    void Fill(int32_t value);
    // Fill(0) and an empty box.
    void Clear();
    void RecomputeFull();
    // Fills x1..x2 of row y, clamped into the mask (a row outside moves onto the edge row); a
    // 1-bit mask selects only for value 1. Returns the pixels filled. The box is not touched.
    int32_t FillSpan(int32_t value, int32_t x1, int32_t x2, int32_t y);
    // Polygons separated by points whose x is kPolygonSeparator, each filled even-odd, half-open
    // at the right and bottom; then RecomputeFull.
    void FillPolygons(int32_t value, const plat::TPoint* points, int32_t count);
    void FillPolygon(int32_t value, const plat::TPoint* points, int32_t count);
    // Moves the selection. With cutOutside what would leave the mask is dropped; otherwise dx
    // and dy are reduced so that the box stays inside, and the caller sees the reduced values.
    void Translate(int32_t& dx, int32_t& dy, bool cutOutside);

    // ---- Copies through the mask
    // Copies source into destination where the mask selects (an 8-bit mask blends by its
    // strength). A cropped bitmap's (0, 0) stands for the box's top-left; otherwise bitmap and
    // mask share coordinates. Only pixels inside both bitmaps are visited. Both bitmaps must be
    // of the same format; then, with setAlpha, CopySelectionToAlpha.
    void CopySelectedPixels(TQXBitmap& destination, TQXBitmap& source, bool destinationCropped, bool sourceCropped,
                            bool setAlpha);
    // Over the same range, the destination's alpha channel (created when missing) takes the
    // selection: the source alpha where selected (limited by the strength of an 8-bit mask), 0
    // elsewhere; its full flag is cleared.
    void CopySelectionToAlpha(TQXBitmap& destination, TQXBitmap& source, bool sourceCropped, bool destinationCropped);

    // ---- Drawing on a view
    // A non-empty 1-bit mask: the window stretched onto the rectangle with SRCINVERT.
    void DrawInverted(plat::TCanvas& canvas, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                      int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight);
    // The marching-ants border in dashes of 4 pixels along the diagonals, moved by phase.
    // painted, when given, receives the inner rectangle of the visited range.
    void DrawOutline(plat::TCanvas& canvas, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                     int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, int32_t phase,
                     plat::TColor firstColor, plat::TColor secondColor, plat::TRect* painted);
    // Darkens or tints the unselected area of a 24-bit platform bitmap; opacity -1 draws a grey
    // checker instead.
    void ShadeUnselected(plat::TBitmap& bitmap, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                         int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight, int32_t opacity,
                         plat::TColor color);
    // Fills the cache (its current size) with the zoomed window; pixels outside the box's
    // projection stay 0.
    void BuildScaledCache(int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight);
    // Gives the cache this size (zeroed) unless it has it already.
    void SetCacheSize(int32_t width, int32_t height);
    int32_t CacheWidth() const { return FCacheWidth; }
    int32_t CacheHeight() const { return FCacheHeight; }
    uint8_t* CacheRow(int32_t row) { return FCacheRows[static_cast<size_t>(row)]; }

private:
    bool CacheSelected(int32_t c, int32_t r);
    // The range a copy through the mask visits, in mask coordinates; false when nothing.
    bool CopyRange(TQXBitmap& destination, TQXBitmap& source, bool destinationCropped, bool sourceCropped,
                   int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

    int32_t FWidth = 0, FHeight = 0, FBitsPerPixel = 0, FRowLen = 0;
    std::unique_ptr<uint8_t[]> FBits;
    int32_t FLeft = kEmptyLeft, FTop = kEmptyLeft, FRight = 0, FBottom = 0;
    // Header and two colours (black, white) for drawing the 1-bit rows.
    plat::BITMAPINFO FInfo;
    std::vector<uint8_t> FCache;
    int32_t FCacheWidth = 0, FCacheHeight = 0, FCacheRowLen = 0;
    std::vector<uint8_t*> FCacheRows;
    bool FFull = false;
    // Single outline pixels are painted through this 1 x 1 24-bit bitmap.
    std::unique_ptr<plat::TBitmap> FPixelBitmap;
    uint8_t* FPixelAddress = nullptr;
};

}  // namespace imaging
