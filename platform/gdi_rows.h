// Row conversions between 24-bit (B, G, R) and 32-bit (B, G, R, X) pixels, the bulk of the
// work of moving whole frames between the layer's 24-bit bitmaps and its 32-bit paint images and
// window surfaces. Vector code on processors that have it, the same results everywhere.
#pragma once

#include <cstdint>

namespace plat::gdi {

// to[i] = the pixel at from + 3 i with fourth byte 0xFF, for i < count. Reads exactly 3 count
// bytes.
void Expand24To32(const uint8_t* from, uint32_t* to, int count);

// Writes the first three bytes of from[i] at to + 3 i, for i < count. Writes exactly 3 count
// bytes.
void Pack32To24(const uint32_t* from, uint8_t* to, int count);

// A 24-bit run copied over a 32-bit one as a transfer writes it: a pixel whose colour changes
// takes the new colour with fourth byte 0, one whose colour stays keeps its fourth byte.
void Merge24Into32(const uint8_t* from, uint32_t* to, int count);

}  // namespace plat::gdi
