// A drawing peer for the view benchmark: the toolkit's own painter scaling a rectangle of a
// 32-bit image into a 32-bit target, nearest or bilinear. No toolkit type shows here.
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

}  // namespace benchpeer
