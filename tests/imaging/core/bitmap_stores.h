// Puts test bitmaps into each of the three locations and reads pixels back without going through
// the code under test.
#pragma once

#include "imaging/core/qxbitmap.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imagingtest {

inline const imaging::TQXLocation kLocations[] = {imaging::qxMemory, imaging::qxFile, imaging::qxTBitmap};

inline std::string LocationName(imaging::TQXLocation l)
{
    return l == imaging::qxMemory ? "memory" : l == imaging::qxFile ? "file" : "tbitmap";
}

// Formats a platform bitmap holds.
inline bool TBitmapHolds(imaging::TQXPixelFormat f)
{
    using namespace imaging;
    return f == qx1g || f == qx8p || f == qx8g || f == qx24RGB || f == qx32RGB;
}

// A new bitmap that the storage policy puts into `location` (a threshold of 0 sends it to a file).
inline void AllocateAt(imaging::TQXBitmap& b, imaging::TQXLocation location, int32_t w, int32_t h,
                       imaging::TQXPixelFormat f)
{
    b.SetMemoryThreshold(location == imaging::qxFile ? 0 : INT64_MAX);
    if (location == imaging::qxTBitmap) b.SetLocation(imaging::qxTBitmap);
    b.Allocate(w, h, f);
}

// Bytes of a row that hold pixels (the rest is padding).
inline size_t UsedBytes(imaging::TQXBitmap& b)
{
    return (size_t(b.GetWidth()) * size_t(imaging::PixelFormatBitCount[b.GetPixelFormat()]) + 7) / 8;
}

// Every row's pixel bytes, top row first.
inline std::vector<uint8_t> PixelBytes(imaging::TQXBitmap& b)
{
    std::vector<uint8_t> out;
    const size_t used = UsedBytes(b);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* row = b.AcquireRow(y);
        out.insert(out.end(), row, row + used);
        b.ReleaseRow(y);
    }
    return out;
}

// Deterministic pixel bytes in every used byte of every row.
inline void WriteRamp(imaging::TQXBitmap& b, uint8_t seed = 1)
{
    const size_t used = UsedBytes(b);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
        uint8_t* row = b.AcquireRow(y);
        for (size_t x = 0; x < used; ++x) row[x] = uint8_t(x * 7 + size_t(y) * 13 + seed);
        b.ReleaseRow(y);
    }
}

}  // namespace imagingtest
