// Fuzzes the decode chain of a stream: Flate with the PNG and TIFF predictors, LZW, ASCII85,
// ASCIIHex and filters passed through. The first bytes choose the filters and their parameters;
// the rest is the stream's raw data (optionally deflated first, so that the predictors see
// well-formed Flate data).
#include "pdf/core/limits.h"
#include "pdf/core/flate.h"
#include "pdf/core/lzw.h"
#include "pdf/core/structure.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t FilterSlots = 4;
constexpr size_t SlotBytes = 6;
constexpr size_t HeaderBytes = 1 + FilterSlots * SlotBytes;

const char* const FilterNames[] = {"FlateDecode", "Fl", "LZWDecode", "ASCII85Decode", "A85", "ASCIIHexDecode",
                                   "RunLengthDecode", "Crypt"};
const int Predictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 0, 5, -1, 255};
const int BitDepths[] = {8, 1, 2, 4, 16, 0, 3, 32};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pdf::SetDecodedStreamLimit(8 << 20);  // keeps each run small; the cut itself is exercised
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HeaderBytes) return 0;
    const uint8_t mode = data[0];
    plat::ByteString raw(reinterpret_cast<const char*>(data + HeaderBytes), size - HeaderBytes);
    if (mode & 0x04) raw = pdf::FlateCompress(raw);

    pdf::TPDFStructure arena;
    pdf::TPDFStream* stream = arena.NewStream(raw, false);
    pdf::TPDFArray* filters = arena.NewArray();
    pdf::TPDFArray* parms = arena.NewArray();
    const size_t count = 1 + (mode & 0x03);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* slot = data + 1 + i * SlotBytes;
        filters->Add(arena.NewName(FilterNames[slot[0] % 8]));
        if (slot[1] & 0x80) {
            parms->Add(arena.NewNull());
            continue;
        }
        pdf::TPDFDictionary* d = arena.NewDictionary();
        d->SetValue("Predictor", arena.NewNumeric(Predictors[slot[1] % 12]));
        d->SetValue("Colors", arena.NewNumeric(static_cast<int>(slot[2] % 36) - 1));
        d->SetValue("BitsPerComponent", arena.NewNumeric(BitDepths[slot[3] % 8]));
        // Small column counts, or now and then a huge one.
        const double columns = (slot[4] & 0x80) ? double(slot[4]) * 16777259.0 : double(slot[4] % 70) - 1;
        d->SetValue("Columns", arena.NewNumeric(columns));
        d->SetValue("EarlyChange", arena.NewNumeric(slot[5] & 1));
        parms->Add(d);
    }
    stream->Dict()->SetValue("Filter", count == 1 && (mode & 0x10) ? filters->GetItem(0) : filters);
    pdf::TPDFObject* p = (mode & 0x08) ? parms->GetItem(0) : parms;
    stream->Dict()->SetValue((mode & 0x20) ? "DP" : "DecodeParms", p);
    const plat::ByteString out = stream->GetDecodedData();
    if (out.size() > static_cast<size_t>(pdf::DecodedStreamLimit())) __builtin_trap();

    // The LZW decoder with the other initial code sizes it accepts.
    if (mode & 0x40) {
        pdf::TPDFLZWDecompressor lzw;
        lzw.SetInitialCodeSize(3 + data[1] % 11);
        lzw.SetEarlyChange(data[2] & 1);
        (void)lzw.Decompress(raw);
    }
    return 0;
}
