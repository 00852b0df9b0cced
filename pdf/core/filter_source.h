// Pull-based decoding of stream data: each filter is a source that decodes only as far as its
// reader asks, reading its own input from the source before it. A consumer that needs n bytes
// (an image's rows, a codec's input) asks for n, and no stage runs further than that asks for.
//
// Every source gives exactly the bytes the whole-buffer decoder of the same filter gives
// (FlateDecompress, FlateDecompressPredictor, TPDFLZWDecompressor, DecodeASCII85, DecodeASCIIHex,
// DecodeRunLength), each stage holding its output to the limit it was made with; a reader that
// stops early gets a prefix of them.
#pragma once

#include "pdf/core/flate.h"
#include "pdf/core/lzw.h"
#include "platform/memory_advice.h"
#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pdf {

class TFilterSource {
public:
    virtual ~TFilterSource() = default;
    // Copies up to n further decoded bytes to dst and returns their count; fewer than n only
    // when the data has ended (0 at the end).
    virtual size_t Read(uint8_t* dst, size_t n) = 0;
    // Whether the bytes lie in memory already, so that ReadInPlace serves them without a copy.
    virtual bool InPlace() const { return false; }
    // Up to n further bytes where they lie, taken as Read would take them; they stay valid as long
    // as the source. Empty at the end of the data, and for a source that is not InPlace.
    virtual std::string_view ReadInPlace(size_t n)
    {
        (void)n;
        return {};
    }
};

using TFilterSourcePtr = std::unique_ptr<TFilterSource>;

// Appends up to need bytes of the source to out; returns how many were appended. Room is made
// as the bytes arrive, so a need larger than the data costs only the data.
size_t PullBytes(TFilterSource& source, plat::ByteString& out, size_t need);

// Reads and drops up to count bytes of the source; returns how many there were.
size_t SkipBytes(TFilterSource& source, size_t count);

// Bytes the caller keeps alive for as long as the source is read.
TFilterSourcePtr MakeMemorySource(std::string_view data);
// Bytes the source holds itself.
TFilterSourcePtr MakeMemorySource(plat::ByteString data);

// need, for the sources that take it, is the most its reader will read. A predictor whose row is
// longer than that decodes only the pixels covering those bytes of the first row, as if the row
// were whole, and then ends: a row the reader cannot use never sets the cost. For every row the
// reader reaches in full, the bytes are those of the whole-buffer decoder.
constexpr size_t AnyNeed = SIZE_MAX;

// The data a codec reads: the output of the filters before it, made only as far as the codec
// asks. What was made is kept, so a codec may go back over it; what the codec never asks for is
// never decoded. Data held in memory already (no filter before the codec) are all there at once.
class TCodecInput {
public:
    TCodecInput() = default;
    // Bytes as they are (all of them at once).
    explicit TCodecInput(plat::ByteString data);
    // The output of a chain, held to its first cap bytes.
    TCodecInput(TFilterSourcePtr chain, size_t cap);

    // The bytes made so far. The pointer changes when more are made.
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(FData.data()); }
    size_t Size() const { return FData.size(); }
    std::string_view View() const { return FData; }
    // Whether every byte there is has been made.
    bool Complete() const { return !FChain; }
    // Whether filters make the data (rather than the file holding them as they are).
    bool Filtered() const { return FFiltered; }
    // Makes bytes until at least n are there or the data end; true when n are there.
    bool Ensure(size_t n);
    // Makes a further piece of the data, larger as more is read; false when there was none.
    bool More();
    // Makes the rest of the data and hands all of it out; the input is left empty.
    plat::ByteString TakeAll();
    // The same in pieces, those made before first and the rest made a piece at a time, so that
    // a caller can join them where they go, freeing each as it is used, without the data being
    // held twice on the way. The input is left empty.
    std::vector<plat::ByteString> TakeAllPieces();
    // The first n of the bytes made so far; the rest of the data is let go, unmade. The input is
    // left empty.
    plat::ByteString TakeMade(size_t n);
    // The same from byte `from` on, as one block: the rest is made a piece at a time and the
    // block sized once at the end, each piece freed as it is copied, so that large data are held
    // about once, never twice, on the way. The input is left empty.
    plat::TLargeBytes TakeAllAsBlock(size_t from);
    // How many bytes were made (or held) in all, those handed out included.
    size_t Made() const { return FMade; }

private:
    plat::ByteString FData;
    size_t FMade = 0;
    TFilterSourcePtr FChain;
    size_t FCap = 0;
    size_t FStep = 0;
    bool FFiltered = false;
};

class TPDFStream;
// The stream's data with the filters of its dictionary undone, as TPDFStream::GetDecodedData
// gives it, each stage held to DecodedStreamLimit(). With ownCopy the source reads a copy of the
// raw data of its own; otherwise the stream's raw data must stay unchanged while it is read.
TFilterSourcePtr OpenDecodedStream(const TPDFStream& stream, bool ownCopy, size_t need = AnyNeed);
// The first need bytes of the stream's decoded data (all of it when it is shorter); nothing
// after them is decoded.
plat::ByteString DecodedPrefix(const TPDFStream& stream, size_t need);

// FlateDecompress of the input.
TFilterSourcePtr MakeFlateSource(TFilterSourcePtr input, int64_t limit);
// The rows of a Flate predictor (UndoFlatePredictor) over the inflated input; parameters
// without a sound row give nothing. Predictor below 2 returns the input itself.
TFilterSourcePtr MakeFlatePredictorSource(TFilterSourcePtr input, const TPDFFlateParms& parms, size_t need = AnyNeed);
// TPDFLZWDecompressor::DecompressWithParms with the given early change, 9-bit initial codes and
// the predictor of parms (only Predictor 2 changes the data).
TFilterSourcePtr MakeLZWSource(TFilterSourcePtr input, bool earlyChange, const TPDFLZWParms& parms, int64_t limit,
                               size_t need = AnyNeed);
// DecodeASCII85 of the whole input.
TFilterSourcePtr MakeASCII85Source(TFilterSourcePtr input, int64_t limit);
// DecodeASCIIHex of "<" + the input + ">".
TFilterSourcePtr MakeASCIIHexSource(TFilterSourcePtr input, int64_t limit);
// RunLengthDecode (ISO 32000-1, 7.4.5): a length byte n < 128 copies the next n + 1 bytes (as
// many as remain), 128 ends the data, n > 128 repeats the next byte 257 - n times.
TFilterSourcePtr MakeRunLengthSource(TFilterSourcePtr input, int64_t limit);

}  // namespace pdf
