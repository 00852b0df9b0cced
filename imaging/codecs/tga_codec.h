// The Truevision TGA codec: an 18-byte header, the image ID, an optional colour map, raw or
// run-length encoded pixels (1, 4, 8, 16, 24 and 32 bits), and at the end an optional 495-byte
// extension area found through the 26-byte footer that ends with "TRUEVISION-XFILE.".
//
// All numbers in the file are little-endian. Rows run bottom-up unless descriptor bit 5 is set.
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>
#include <memory>

namespace plat {
class TStream;
}

namespace imaging {

class TQXBitmap;
class TQXIOParams;
class TQXMask;

// True when the 18-byte header at the position names a known image type, colour-map type and
// pixel depth with both sides non-zero; the position is put back.
bool IsTGAStream(plat::TStream& Stream);

// Reads the image at the stream's position into Bitmap (qx1g for 1 bit, else qx24RGB) and the
// TGA fields of IOParams, extension area included. Preview fills IOParams only.
// AlphaMask: unless IgnoreAlpha, receives an 8-bit mask of the alpha of 32-bit pixels or 32-bit
// colour-map entries; reset to null when every alpha is 0. An invalid header, an image too large
// or a bitmap that cannot be had set the aborting flag; nothing is raised.
void ReadTGAStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXProgressRec& Progress,
                   bool Preview, std::unique_ptr<TQXMask>& AlphaMask, bool IgnoreAlpha);

// Writes a qx24RGB or qx1g bitmap (other formats are not written) at the stream's position, with
// the depth chosen by SamplesPerPixel and BitsPerSample (1, 4, 8 bits with one sample, else 24,
// or 32 when AlphaMask is given), followed by the extension area and the footer. A short write
// sets the aborting flag.
void WriteTGAStream(plat::TStream& Stream, TQXBitmap& Bitmap, TQXIOParams& IOParams, TQXMask* AlphaMask,
                    TQXProgressRec& Progress);

// Run-length encodes `count` pixels of `pixelSize` bytes into `out` (which must hold
// count x (pixelSize + 1) bytes): runs of 2 to 128 equal pixels become run packets, the rest raw
// packets of at most 128 pixels. Returns the bytes written.
int32_t EncodeTGARLELine(const uint8_t* pixels, int32_t count, int32_t pixelSize, uint8_t* out);

}  // namespace imaging
