// LZW decoding of stream data (the LZWDecode filter), with TIFF predictor 2 on 8-bit samples.
#pragma once

#include "pdf/core/limits.h"
#include "platform/object.h"
#include "platform/types.h"

#include <cstdint>

namespace pdf {

// Predictor parameters of an LZWDecode filter; the same layout as TPDFFlateParms.
struct TPDFLZWParms {
    int32_t Predictor = 1;  // only 2 (TIFF predictor 2 on 8-bit samples) changes the data
    int32_t Colors = 1;
    int32_t BitsPerComponent = 8;  // not used: samples are taken as bytes
    int32_t Columns = 1;
    // Free for callers (the image decoder keeps the colour-space name here); not used here.
    int32_t Tag = 0;
    plat::ByteString ColorSpaceName;
};

// One decoder object per decode. Codes are read most significant bit first, starting at the
// initial code size (9 bits: clear code 256, end code 257, first free entry 258) and growing to
// 12 bits; with early change the size grows one code earlier, as PDF's default /EarlyChange 1
// asks. Once the table is full, new strings keep replacing its last entry (4095).
//
// Damaged data never raises:
// - empty data gives no output; data without an end code decodes to its end; the decoder then reads the padding bits of the
//   last byte and one zero byte past it as codes (usually one or two code 0 bytes at the end);
// - a code that refers to an entry that is not defined (a first code above 257, or any code above
//   the next free entry) ends the data: the output is what was decoded before it;
// - at most maxOutput bytes are produced; a stream that decodes further is cut there.
class TPDFLZWDecompressor : public plat::TObject {
public:
    TPDFLZWDecompressor() = default;

    // 1 = most significant bit first, the PDF and TIFF order (the only order decoded; other
    // values read the same way).
    uint8_t BitOrder() const { return FBitOrder; }
    void SetBitOrder(uint8_t value) { FBitOrder = value; }
    bool EarlyChange() const { return FEarlyChange; }
    void SetEarlyChange(bool value) { FEarlyChange = value; }
    // 3..12; a decode with any other value gives an empty result.
    int32_t InitialCodeSize() const { return FInitialCodeSize; }
    void SetInitialCodeSize(int32_t value) { FInitialCodeSize = value; }

    // Decodes without a predictor.
    plat::ByteString Decompress(const plat::ByteString& data, int64_t maxOutput = DecodedStreamLimit());
    // Decodes, then undoes TIFF predictor 2 when parms.Predictor is 2: in each row of
    // Columns x Colors bytes, every byte from position Colors on gets the byte Colors positions
    // earlier added (modulo 256); bytes after the last whole row stay as they are. Predictor 2
    // with Columns or Colors below 1, or Colors above MaxPredictorColors, gives an empty result.
    plat::ByteString DecompressWithParms(const plat::ByteString& data, const TPDFLZWParms& parms,
                                         int64_t maxOutput = DecodedStreamLimit());

private:
    uint8_t FBitOrder = 1;
    bool FEarlyChange = false;
    int32_t FInitialCodeSize = 9;
};

}  // namespace pdf
