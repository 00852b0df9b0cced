// Colour reduction and grey conversion on a bare bitmap: grey levels over a rectangle, reduction
// to N colours through the quantiser, black and white by ordered dithering or a threshold, the
// two-colour test, nearest palette colours, row conversion between bit depths, 1-bit platform
// bitmaps expanded to 24 bits, and channel rearrangement.
#pragma once

#include "imaging/core/qxkutils.h"
#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace plat {
class TBitmap;
}

namespace imaging {

class TQXBitmap;
class TQXQuantizer;

// qx24RGB only: every pixel of columns x1 .. x2 - 1 and rows y1 .. y2 - 1 (clipped to the image)
// becomes its grey level in all three bytes.
void ConvertToGrayRect(TQXBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       plat::TObject* sender = nullptr, const TQXProgressEvent& onProgress = {});
// qx24RGB only: every pixel becomes the palette entry the quantiser picks for it; the image stays
// qx24RGB. The palette used goes into `palette` when one is given (count is then limited to it).
void QuantizeInPlace(TQXBitmap& bitmap, int32_t count, std::span<TQXRGB> palette = {},
                     plat::TObject* sender = nullptr, const TQXProgressEvent& onProgress = {});
// qx24RGB only: the image becomes qx1g (storage location and alpha channel kept). Ordered 8x8
// dithering (pixels with every channel at 251 or more stay white), or ThresholdToBW.
void ConvertToBWOrdered(TQXBitmap& bitmap, TQXProgressRec* progress = nullptr);
void ConvertToBWThreshold(TQXBitmap& bitmap, int32_t threshold, TQXProgressRec* progress = nullptr);
// For an image of exactly two colours, a qx1g copy with the darker colour (by the grey weights;
// the first met on a tie) as 0 bits; null for one colour or more than two.
std::unique_ptr<TQXBitmap> MakeTwoColorBitmap(TQXBitmap& bitmap, TQXRGB& dark, TQXRGB& light);
// As MakeTwoColorBitmap, and an image of one colour too: every bit 0, dark and light both that
// colour. Null for more than two colours.
std::unique_ptr<TQXBitmap> MakeColorBilevelBitmap(TQXBitmap& bitmap, TQXRGB& dark, TQXRGB& light);
// True when the colours of such a pair are black for 0 and white for 1, or the one colour is black
// or white: the image is a plain bilevel one.
inline bool IsBlackAndWhitePair(TQXRGB dark, TQXRGB light)
{
    const auto black = [](TQXRGB c) { return c.r == 0 && c.g == 0 && c.b == 0; };
    const auto white = [](TQXRGB c) { return c.r == 255 && c.g == 255 && c.b == 255; };
    if (black(dark) && (white(light) || black(light))) return true;
    return white(dark) && white(light);
}
// The first entry with the smallest sum of absolute channel differences; 0 for no entries.
int32_t FindNearestColor(std::span<const TQXRGB> palette, uint32_t packedRGB);
// Converts one row of width pixels between 1, 4, 8, 24 (and, as source, 32) bits per pixel.
// Sub-byte targets of 1 -> 4 and 24 -> 4 are ORed in, so the target must start zeroed; indexes
// past the palette read as black; 24 -> 4 and 24 -> 8 ask the quantiser. Returns the target row
// length in bytes (0 for an unknown target depth).
int32_t ConvertRowBitDepth(const uint8_t* source, uint8_t* target, int32_t width, TQXQuantizer* quantizer,
                           std::span<const TQXRGB> palette, int32_t sourceBits, int32_t targetBits);
// Makes target a 24-bit platform bitmap of the source's size, 0 bits black and 1 bits white.
// Source and target may be the same bitmap; a source that is not 1-bit is copied as 24 bits.
void ExpandBWTBitmap(plat::TBitmap& source, plat::TBitmap& target, TQXProgressRec* progress = nullptr);
// The first three letters of the pattern (any case) say where the blue, green and red channels
// come from: B, G, R a channel, 0 zero, anything else (or a missing letter) blue. For qx24RGB and
// qxRGB48; other formats are left alone.
void ReorderChannels(TQXBitmap& bitmap, std::string_view pattern, plat::TObject* sender = nullptr,
                     const TQXProgressEvent& onProgress = {});

}  // namespace imaging
