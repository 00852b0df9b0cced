// The row work of the Flate and LZW predictors, shared by the whole-buffer decoders and the
// pull-based ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdf {

// PNG rows: each stored row is a filter-type byte and rowBytes filtered bytes. The decoded rows
// are written packed from the start of the buffer; a decoded row never reaches the stored bytes
// still to be read, so the work is done in place. above is the decoded row before the first one
// (nullptr: a row of zeros); it must not lie inside the rows being decoded.
void UndoPngRows(uint8_t* base, size_t rows, size_t rowBytes, size_t bpp, const uint8_t* above);

// TIFF predictor 2: every sample after the first pixel of a row holds the difference to the same
// component of the pixel to its left. Samples are packed most significant bits first; 16-bit
// samples are big-endian. colors is at most MaxPredictorColors.
void UndoTiffRows(uint8_t* base, size_t rows, size_t rowBytes, int bpc, int colors, size_t columns);

}  // namespace pdf
