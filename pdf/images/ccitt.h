// Decoder of the CCITT fax codings carried by PDF's CCITTFaxDecode filter: Group 3
// one-dimensional (ITU-T T.4 modified Huffman), Group 3 two-dimensional (T.4 modified READ) and
// Group 4 (T.6 modified modified READ).
#pragma once

#include "platform/object.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdf {

class TCodecInput;

using TCCITTByteArray = std::vector<uint8_t>;
using TCCITTIntegerArray = std::vector<int32_t>;

// Decodes into a caller-supplied, zero-filled buffer of rows x ceil(columns / 8) bytes: pixel x of
// a row is bit 7 - (x mod 8) of byte x div 8, and a 1 bit is black (only black runs are written).
// Each operation reads the input from its first bit and returns false on any error. An input given
// as a TCodecInput is made only as far as the rows read it, with the results of the byte-array
// operations on all the bytes it can make.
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

    // The same over data the input makes as the rows reach them.
    bool Decode1D(TCCITTByteArray& output, TCodecInput& input);
    bool Decode2D(TCCITTByteArray& output, TCodecInput& input);
    bool DecodeG4(TCCITTByteArray& output, TCodecInput& input);
    // Group 4 over the size bytes at input, as above, reporting in bitsUsed how many bits of the
    // input the rows took. Bytes past the end read as 0, so a count above size * 8 means the
    // data ran out before the last row.
    bool DecodeG4(TCCITTByteArray& output, const uint8_t* input, size_t size, uint64_t& bitsUsed);

    // The most a first row, with its fill bits and EOL, is taken to need beyond 2 bytes a column.
    static constexpr size_t StartWindowSlack = size_t(64) << 10;

    // Whether the first row of data coded as the K parameter says (below 0 Group 4, 0 Group 3
    // one-dimensional, above 0 Group 3 two-dimensional) decodes, reading at most
    // StartWindowSlack + 2 * columns bytes of the input (the input makes them in its own pieces,
    // so it may make up to about twice that): for data to be passed on undecoded without making
    // all of them. False when the row needs more than that, on a decoding error,
    // on bad sizes, and for Group 4 data whose first row is cut short by zero bits (an end of
    // block or no data). True for zero rows.
    bool StartDecodes(int32_t k, TCodecInput& input);

    // The message of the last error ("" after a successful decode).
    const char* LastError() const { return FLastError; }

private:
    int32_t FColumns;
    int32_t FRows;
    bool FByteAligned;
    const char* FLastError = "";
};

}  // namespace pdf
