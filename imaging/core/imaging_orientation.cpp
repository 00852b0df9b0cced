// Turning an image upright by its EXIF orientation, through the processor's flips and lossless
// turns.
#include "imaging/core/imaging_utils.h"

#include "imaging/core/qxbitmap.h"
#include "imaging/proc/vantrelproc_rotate.h"

namespace imaging {

void ApplyOrientation(TQXBitmap& bitmap, int32_t orientation)
{
    constexpr int32_t leftRight = 0, topBottom = 1;
    auto turn = [&bitmap](double angle) { RotateNearestInPlace(bitmap, 0, nullptr, {}, angle); };
    switch (orientation) {
    case 2: FlipBitmap(bitmap, leftRight); break;
    case 3:
        FlipBitmap(bitmap, topBottom);
        FlipBitmap(bitmap, leftRight);
        break;
    case 4: FlipBitmap(bitmap, topBottom); break;
    // 5 stores the picture transposed (its first row is the left column) and 7 transversed; a
    // turn of +90 followed by a mirror gives the transverse, so each takes the other's turn.
    case 5:
        turn(-90);
        FlipBitmap(bitmap, leftRight);
        break;
    case 6: turn(-90); break;
    case 7:
        turn(90);
        FlipBitmap(bitmap, leftRight);
        break;
    case 8: turn(90); break;
    default: break;
    }
}

}  // namespace imaging
