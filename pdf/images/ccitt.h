// Decoder of the CCITT fax codings carried by PDF's CCITTFaxDecode filter: Group 3
// one-dimensional (ITU-T T.4 modified Huffman), Group 3 two-dimensional (T.4 modified READ) and
// Group 4 (T.6 modified modified READ).
#pragma once

#include "platform/object.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdf {

using TCCITTByteArray = std::vector<uint8_t>;
using TCCITTIntegerArray = std::vector<int32_t>;

// Decodes into a caller-supplied, zero-filled buffer of rows x ceil(columns / 8) bytes: pixel x of
// a row is bit 7 - (x mod 8) of byte x div 8, and a 1 bit is black (only black runs are written).
// Each operation reads the input from its first bit and returns false on any error.
class TZRLCCITTDecoder : public plat::TObject {
public:
    // The widest row accepted; wider rows make every decode fail.
    static constexpr int32_t MaxColumns = 1 << 24;

    TZRLCCITTDecoder(int32_t columns, bool byteAligned, int32_t rows);

    // Group 3 one-dimensional. What was decoded before an error stays in the output.
    bool Decode1D(TCCITTByteArray& output, const TCCITTByteArray& input);
    // Group 3 two-dimensional (every row after an EOL and a tag bit). What was decoded before an
    // error stays in the output.
    bool Decode2D(TCCITTByteArray& output, const TCCITTByteArray& input);
    // Group 4. On any error the whole output is cleared.
    bool DecodeG4(TCCITTByteArray& output, const TCCITTByteArray& input);
    // Group 4 over the size bytes at input, as above, reporting in bitsUsed how many bits of the
    // input the rows took. Bytes past the end read as 0, so a count above size * 8 means the
    // data ran out before the last row.
    bool DecodeG4(TCCITTByteArray& output, const uint8_t* input, size_t size, uint64_t& bitsUsed);

    // The message of the last error ("" after a successful decode).
    const char* LastError() const { return FLastError; }

private:
    enum class Mode { G3_1D, G3_2D, G4 };
    bool Run(Mode mode, TCCITTByteArray& output, const uint8_t* input, size_t size,
             uint64_t* bitsUsed);

    int32_t FColumns;
    int32_t FRows;
    bool FByteAligned;
    const char* FLastError = "";
};

}  // namespace pdf
