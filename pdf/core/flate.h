// Flate (zlib/deflate) decoding and encoding of stream data, with the PNG and TIFF predictors.
#pragma once

#include "pdf/core/limits.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pdf {

// Predictor parameters of a FlateDecode filter (its /DecodeParms). The defaults are those of a
// parameter dictionary without entries.
struct TPDFFlateParms {
    int32_t Predictor = 1;         // 1 none, 2 TIFF predictor 2, 10..15 PNG filters per row
    int32_t Colors = 1;            // components per sample
    int32_t BitsPerComponent = 8;  // 1, 2, 4, 8 or 16
    int32_t Columns = 1;           // samples per row
    // Free for callers (the image decoder keeps the colour-space name here); not used by the
    // decoders.
    int32_t Tag = 0;
    plat::ByteString ColorSpaceName;
};

// Inflates zlib-wrapped deflate data. Empty input gives empty output. Damaged or truncated data
// gives the bytes decoded before the damage (a wrong zlib header: nothing); any other zlib error
// gives an empty result. At most maxOutput bytes are produced: a stream that inflates further is
// cut there. Never throws for bad data.
plat::ByteString FlateDecompress(const plat::ByteString& data, int64_t maxOutput = DecodedStreamLimit());

// FlateDecompress, then the predictor of parms is undone (see UndoFlatePredictor). Parameters
// without a sound row size give an empty result.
plat::ByteString FlateDecompressPredictor(const plat::ByteString& data, const TPDFFlateParms& parms,
                                          int64_t maxOutput = DecodedStreamLimit());

// Undoes the predictor of parms on inflated data, in place.
// - Predictor below 2: no predictor, data unchanged.
// - Otherwise the data is cut into rows of ceil(BitsPerComponent x Colors x Columns / 8) bytes,
//   each preceded by a PNG filter-type byte when Predictor >= 10; a trailing partial row is
//   dropped. Predictor >= 10 undoes each row's PNG filter (0..4; other type values leave the row
//   as it is) and removes the type bytes; Predictor 2 undoes TIFF horizontal differencing; 3..9
//   keep the rows unchanged.
// Returns false, with data emptied, when the parameters give no sound row: Columns below 1,
// Colors outside 1..MaxPredictorColors, or BitsPerComponent not 1, 2, 4, 8 or 16.
bool UndoFlatePredictor(plat::ByteString& data, const TPDFFlateParms& parms);

// Deflates data into a zlib stream at zlib's default level. Empty input, or any zlib error, gives
// an empty result.
plat::ByteString FlateCompress(const plat::ByteString& data);

// Deflates data handed over piece by piece into one zlib stream at zlib's default level: Finish
// gives FlateCompress of all the pieces joined, without the pieces ever being held together.
class TFlateCompressor {
public:
    // expectedSize: the input the caller expects to add, to reserve the output for it at once
    // (0 when not known: the output then grows as it is made).
    explicit TFlateCompressor(size_t expectedSize = 0);
    ~TFlateCompressor();
    TFlateCompressor(const TFlateCompressor&) = delete;
    TFlateCompressor& operator=(const TFlateCompressor&) = delete;

    void Add(const uint8_t* data, size_t size);
    // The zlib stream of everything added; empty when nothing was added or zlib failed. Ends
    // the compressor.
    plat::ByteString Finish();

private:
    struct TState;
    std::unique_ptr<TState> F;
    bool Deflate(const uint8_t* data, size_t size, bool finish);
};

}  // namespace pdf
