// The two decoders of the DICOM reader that no other codec of the engine provides: the lossless
// process of JPEG (Huffman coding, predictors 1 to 7, as the transfer syntaxes 1.2.840.10008.1.2.4.57
// and .70 carry it) and one segment of the DICOM RLE syntax (PackBits).
#pragma once

#include "imaging/io/qxprogress.h"

#include <cstdint>

namespace plat {
class TObject;
class TStream;
}  // namespace plat

namespace imaging {

// The frame header of a lossless JPEG stream.
struct TLosslessJPEGFrame {
    int32_t Precision = 0;   // P, 2..16
    int32_t Lines = 0;       // Y
    int32_t Columns = 0;     // X
    int32_t Components = 0;  // Nf
};

// Decodes the lossless JPEG stream in data[0 .. size) into one run of Lines x Columns x Components
// samples, line after line, components interleaved, top line first. A precision up to 8 writes
// bytes to Output8, a higher one words to Output16; the other pointer may be null, and the call
// fails when the pointer the precision needs is null. OutputCount is the number of samples the
// memory holds; a frame that needs more fails before anything is written. A point transform Pt is
// undone (samples come out shifted left by Pt). Fails (false) for: a stream under 32 bytes, a
// marker where none may stand, a segment past the end, a bad Huffman table (more than 17 codes,
// a symbol above 16, a table number above 3, codes that do not fit their lengths), a second
// SOS, a frame that is not SOF3, a scan whose components or tables are missing or empty, Pt >= P, and a
// restart marker that cannot be found. Data that ends early decodes the rest from zero bits.
// Frame, when given, receives the frame header (also on failure, as far as it was read).
bool DecodeLosslessJPEGBuffer(const uint8_t* data, int64_t size, uint16_t* Output16, uint8_t* Output8,
                              int64_t OutputCount, const TQXProgressEvent& ProgressEvent, plat::TObject* Sender,
                              TLosslessJPEGFrame* Frame = nullptr);

// Reads the headers of the lossless JPEG stream in data[0 .. size) up to its scan, as
// DecodeLosslessJPEGBuffer does, without decoding: the offset at which the scan's coded data
// begins, or -1 when the decoder would refuse the stream before its first sample. Frame as there.
int64_t LosslessJPEGScanStart(const uint8_t* data, int64_t size, TLosslessJPEGFrame* Frame = nullptr);

// The same for ByteCount bytes read from the stream's position (a stream shorter than that fails).
bool DecodeLosslessJPEG(plat::TStream& Stream, uint16_t* Output16, uint8_t* Output8, int64_t OutputCount,
                        const TQXProgressEvent& ProgressEvent, plat::TObject* Sender, int64_t ByteCount,
                        TLosslessJPEGFrame* Frame = nullptr);

// One RLE segment from the stream's position, reading at most Limit bytes (the segment's length in
// its fragment; negative: up to the end of the stream). Returns the stream bytes consumed.
int64_t DecodeDICOMRLESegment(plat::TStream& Stream, uint8_t* Output, int64_t Count, int64_t Limit = -1);

}  // namespace imaging
