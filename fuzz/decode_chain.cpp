// Fuzzes the decode chain of a stream: Flate with the PNG and TIFF predictors, LZW, ASCII85,
// ASCIIHex and filters passed through. The first bytes choose the filters and their parameters;
// the rest is the stream's raw data (optionally deflated first, so that the predictors see
// well-formed Flate data). The same filters as a chain of pull sources, read in pieces of
// varying size up to a chosen need, must give a prefix of what the whole-buffer decoders give.
#include "pdf/core/ascii85.h"
#include "pdf/core/filter_source.h"
#include "pdf/core/limits.h"
#include "pdf/core/flate.h"
#include "pdf/core/lzw.h"
#include "pdf/core/structure.h"
#include "pdf/images/image_decoder.h"

#include <algorithm>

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

// One filter as both roads run it: the whole-buffer decoder over data, and its pull source over
// the chain so far.
void ApplyBoth(const char* name, const pdf::TPDFDictionary* d, plat::ByteString& data, pdf::TFilterSourcePtr& chain)
{
    const int64_t limit = pdf::DecodedStreamLimit();
    const std::string f = name;
    if (f == "FlateDecode" || f == "Fl") {
        pdf::TPDFFlateParms fp;
        if (d) {
            fp.Predictor = d->GetInteger("Predictor", 1);
            fp.Colors = d->GetInteger("Colors", 1);
            fp.BitsPerComponent = d->GetInteger("BitsPerComponent", 8);
            fp.Columns = d->GetInteger("Columns", 1);
        }
        data = pdf::FlateDecompressPredictor(data, fp, limit);
        chain = pdf::MakeFlatePredictorSource(pdf::MakeFlateSource(std::move(chain), limit), fp);
    } else if (f == "LZWDecode") {
        pdf::TPDFLZWParms lp;
        bool early = true;
        if (d) {
            lp.Colors = d->GetInteger("Colors", 1);
            lp.Columns = d->GetInteger("Columns", 1);
            lp.Predictor = d->GetInteger("Predictor", 1);
            early = d->GetInteger("EarlyChange", 1) == 1;
        }
        pdf::TPDFLZWDecompressor lzw;
        lzw.SetEarlyChange(early);
        data = lzw.DecompressWithParms(data, lp, limit);
        chain = pdf::MakeLZWSource(std::move(chain), early, lp, limit);
    } else if (f == "ASCII85Decode" || f == "A85") {
        data = pdf::DecodeASCII85(data, limit);
        chain = pdf::MakeASCII85Source(std::move(chain), limit);
    } else if (f == "ASCIIHexDecode") {
        data = pdf::DecodeASCIIHex("<" + data + ">", limit);
        chain = pdf::MakeASCIIHexSource(std::move(chain), limit);
    } else if (f == "RunLengthDecode") {
        data = pdf::TPDFImageDecoder::DecodeRunLength(data);
        chain = pdf::MakeRunLengthSource(std::move(chain), limit);
    }
}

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

    // The pull chain against the whole-buffer decoders.
    {
        plat::ByteString whole = raw;
        pdf::TFilterSourcePtr chain = pdf::MakeMemorySource(std::string_view(raw));
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* slot = data + 1 + i * SlotBytes;
            ApplyBoth(FilterNames[slot[0] % 8], pdf::PDFCast<pdf::TPDFDictionary>(parms->GetItem(static_cast<int32_t>(i))),
                      whole, chain);
        }
        // The need: all of it, or a part chosen by the header.
        const size_t need = (mode & 0x80) ? SIZE_MAX / 2 : size_t(data[3]) * 97 + data[4];
        const size_t piece = 1 + data[5] % 200;
        plat::ByteString pulled;
        while (pulled.size() < need) {
            const size_t want = std::min(piece + pulled.size() / 3, need - pulled.size());
            if (pdf::PullBytes(*chain, pulled, want) < want)
                break;
        }
        if (pulled.size() != std::min(need, whole.size()) || whole.compare(0, pulled.size(), pulled) != 0)
            __builtin_trap();
        // The stream's own chain passes RunLengthDecode through, and a single parameter
        // dictionary belongs to its first filter only; short of those, it is the same.
        bool runLength = (mode & 0x08) && count > 1;
        for (size_t i = 0; i < count; ++i)
            runLength = runLength || data[1 + i * SlotBytes] % 8 == 6;
        const size_t cap = static_cast<size_t>(pdf::DecodedStreamLimit());
        if (!runLength && out != whole.substr(0, std::min(cap, whole.size())))
            __builtin_trap();

        // The stream's chain told its reader's need: the same prefix, except where a predictor
        // row is longer than the need. Such a row is decoded only over the pixels that cover the
        // need, as if it were whole, and the whole-buffer road gives it only when it is there in
        // full (or, for LZW, leaves a partial row unpredicted); there the bytes may differ but
        // never pass the need.
        if (!(mode & 0x80)) {
            bool longRow = false;
            for (size_t i = 0; i < count; ++i) {
                const auto* d = pdf::PDFCast<pdf::TPDFDictionary>(parms->GetItem(static_cast<int32_t>(i)));
                if (d == nullptr)
                    continue;
                const double colors = d->GetInteger("Colors", 1), columns = d->GetInteger("Columns", 1);
                const double row = std::max(colors * d->GetInteger("BitsPerComponent", 8) * columns / 8, colors * columns);
                longRow = longRow || (d->GetInteger("Predictor", 1) >= 2 && row >= double(need));
            }
            plat::ByteString bounded;
            pdf::PullBytes(*pdf::OpenDecodedStream(*stream, false, need), bounded, need);
            if (bounded.size() > need)
                __builtin_trap();
            if (!runLength && !longRow && bounded != out.substr(0, std::min(need, out.size())))
                __builtin_trap();
        }
    }

    // The LZW decoder with the other initial code sizes it accepts.
    if (mode & 0x40) {
        pdf::TPDFLZWDecompressor lzw;
        lzw.SetInitialCodeSize(3 + data[1] % 11);
        lzw.SetEarlyChange(data[2] & 1);
        (void)lzw.Decompress(raw);
    }
    return 0;
}
