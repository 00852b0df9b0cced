/*
 * Fax-encodes a 1-bit bitmap top row first through the Group 4 or Group 3 two-dimensional row
 * encoder; the reference row, pending bits and failure flag persist across every row call, and one
 * final empty call flushes them.
 */
#include "imaging/codecs/bilevel_rows.h"

#include "imaging/codecs/ccitt_fax.h"
#include "imaging/core/qxbitmap.h"

#include <vector>

namespace imaging {

bool FaxEncodeBilevelRows(TQXBitmap& Bitmap, bool Group4, plat::TStream& Stream, TQXProgressRec& Progress)
{
    const int32_t width = Bitmap.GetWidth();
    const int32_t height = Bitmap.GetHeight();
    constexpr int32_t kMostSignificantFirst = 1;
    bool failed = false;
    // Previous row and unfinished byte, kept between calls so each row codes against the last.
    std::vector<uint8_t> reference;
    int32_t carryBits = 0;
    uint8_t carryByte = 0;
    auto encode = [&](const uint8_t* row, int32_t count) {
        if (Group4)
            FaxEncodeRowG4(row, count, Stream, kMostSignificantFirst, failed, reference, carryBits, carryByte);
        else
            FaxEncodeRowG32D(row, count, Stream, kMostSignificantFirst, failed, reference, carryBits, carryByte);
    };
    TQXRowProgress rows(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        if (rows.Stop(y)) break;
        encode(Bitmap.GetScanline(y), width);
    }
    // A null row of zero pixels flushes pending bits, even after a stop.
    encode(nullptr, 0);
    // A short write becomes the aborting flag, so the result covers both stops and write failures.
    if (failed) Progress.SetAborting();
    return !Progress.IsAborting();
}

}  // namespace imaging
