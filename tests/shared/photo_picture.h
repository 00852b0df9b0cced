// A colour test picture for the tests of the writers: smooth colour fields with a few hard edges,
// so JPEG stays close and every byte value occurs.
#pragma once

#include "imaging/core/qxbitmap.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace imagetest {

inline std::unique_ptr<imaging::TQXBitmap> Photo(int32_t w, int32_t h)
{
    auto b = std::make_unique<imaging::TQXBitmap>(w, h, imaging::qx24RGB);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x * 255 / std::max(1, w - 1));        // blue
            row[3 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));    // green
            row[3 * x + 2] = uint8_t(x + y < (w + h) / 2 ? 40 : 220);  // red
        }
    }
    return b;
}

}  // namespace imagetest
