// Fuzzes the maker-note handler: load a block, save it, reload the saved note; the entries and
// their values must come back the same. The first byte picks the enclosing byte orders of the read
// and of the write, and where the block lies in the TIFF data.
#include "imaging/core/qxtagshandler.h"

#include "platform/streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using imaging::TQXTagsHandler;

// Each entry with its value bytes put into little-endian element order.
std::vector<uint8_t> Canonical(TQXTagsHandler& h)
{
    std::vector<uint8_t> out;
    const uint8_t* image = h.DirectoryStream().Memory();
    const bool le = h.ValuesLittleEndian();
    for (int i = 0; i < h.EntryCount(); ++i) {
        const imaging::TQXMakerNoteEntry& e = h.Entries(i);
        const int64_t size = int64_t(e.Count) * imaging::TIFFElementSize(e.Type);
        uint8_t field[4];
        for (int k = 0; k < 4; ++k) field[le ? k : 3 - k] = uint8_t(e.Value >> (8 * k));
        const uint8_t* p = size > 4 ? image + e.Value : field;
        const uint8_t head[8] = {uint8_t(e.Tag), uint8_t(e.Tag >> 8), uint8_t(e.Type), uint8_t(e.Type >> 8),
                                 uint8_t(e.Count), uint8_t(e.Count >> 8), uint8_t(e.Count >> 16), uint8_t(e.Count >> 24)};
        out.insert(out.end(), head, head + 8);
        int element = imaging::TIFFElementSize(e.Type);
        if (e.Type == 5 || e.Type == 10) element = 4;
        for (int64_t k = 0; k + element <= size; k += element)
            for (int b = 0; b < element; ++b) out.push_back(p[k + (le ? b : element - 1 - b)]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool readLE = data[0] & 1;
    const bool writeLE = data[0] & 2;
    const int64_t tiffBase = (data[0] >> 2) & 7;
    const int64_t blockOffset = (data[0] >> 5) * 2;

    plat::TMemoryStream in;
    in.SetSize(tiffBase + blockOffset);
    in.SetPosition(tiffBase + blockOffset);
    in.WriteBuffer(data + 1, int64_t(size - 1));
    in.SetPosition(tiffBase + blockOffset);
    TQXTagsHandler first;
    // The block size comes from the file: ask for more than there is, as a damaged file would.
    first.LoadFromStream(in, int64_t(size - 1) + (data[0] & 0x10 ? 1000 : 0), readLE, tiffBase);
    if (first.EntryCount() == 0) return 0;

    plat::TMemoryStream out;
    out.SetSize(20);
    out.SetPosition(20);
    const int64_t written = first.SaveToStream(out, writeLE, 4);
    if (written == 0) return 0;
    out.SetPosition(20);
    TQXTagsHandler second;
    second.LoadFromStream(out, written, writeLE, 4);
    if (second.EntryCount() != first.EntryCount()) __builtin_trap();
    if (Canonical(first) != Canonical(second)) __builtin_trap();

    TQXTagsHandler copy;
    copy.Assign(&second);
    if (Canonical(copy) != Canonical(second)) __builtin_trap();
    return 0;
}
