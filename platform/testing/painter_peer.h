// Drawing peers for the benchmarks: the toolkit's own painter scaling a rectangle of a 32-bit
// image into a 32-bit target, nearest or bilinear (the view benchmark), and drawing the vector
// layer's primitives (the object benchmark). No toolkit type shows here.
#pragma once

#include <cstdint>
#include <memory>

namespace benchpeer {

class TPainterPeer {
public:
    // Copies a 24-bit image (rows top first, blue-green-red, rowBytes apart) into the peer's
    // 32-bit source; the target is targetWidth x targetHeight.
    TPainterPeer(const uint8_t* const* rows, int32_t width, int32_t height, int32_t targetWidth,
                 int32_t targetHeight);
    ~TPainterPeer();
    // Draws the source rectangle into the target rectangle; smooth selects bilinear filtering.
    void Draw(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
              bool smooth);
    // A target pixel as 0xRRGGBB, for a sanity check of what was drawn.
    uint32_t Pixel(int32_t x, int32_t y) const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// The vector primitives on a white 32-bit target. Colours are 0xRRGGBB, alpha 0..255 (255
// opaque); fill < 0 leaves shapes unfilled; coordinates are pixels, corners inclusive.
class TShapePeer {
public:
    TShapePeer(int32_t width, int32_t height, bool antialias);
    ~TShapePeer();
    void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pen, int32_t width, int32_t alpha);
    void Rect(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t pen, int64_t fill, int32_t width, int32_t alpha);
    void Ellipse(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t pen, int64_t fill, int32_t width,
                 int32_t alpha);
    // Angles in degrees, counter-clockwise on screen.
    void Arc(int32_t l, int32_t t, int32_t r, int32_t b, double startDeg, double spanDeg, uint32_t pen, int32_t width,
             int32_t alpha);
    // xy holds count (x, y) pairs.
    void Poly(const int32_t* xy, int32_t count, bool closed, uint32_t pen, int64_t fill, int32_t width, int32_t alpha);
    // Latin-1 text with its top-left at (x, y), pixel height h, turned by angleDeg.
    void Text(int32_t x, int32_t y, const char* text, int32_t h, double angleDeg, uint32_t color, int32_t alpha);
    // A 24-bit image (rows top first, blue-green-red) stretched over the box.
    void Image(const uint8_t* const* rows, int32_t width, int32_t height, int32_t l, int32_t t, int32_t r, int32_t b,
               int32_t alpha);
    // Finishes the pending drawing.
    void Flush();
    uint32_t Pixel(int32_t x, int32_t y) const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

}  // namespace benchpeer
