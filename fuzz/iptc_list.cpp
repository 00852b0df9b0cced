// Fuzzes the IPTC dataset reader: whatever loads must save (bare and wrapped) and load back to the
// same datasets.
#include "imaging/core/qxmarkers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

bool SameDatasets(const imaging::TQXIPTCInfoList& a, const imaging::TQXIPTCInfoList& b, int from)
{
    int j = 0;
    for (int i = 0; i < a.GetCount(); ++i) {
        // Saving drops the record version and empty datasets.
        if ((a.GetRecordNumber(i) == 2 && a.GetDatasetNumber(i) == 0) || a.GetDatasetSize(i) == 0) continue;
        // Record and dataset numbers are written as one byte each and the tag byte 0x1C read back.
        const int k = from + j++;
        if (k >= b.GetCount()) return false;
        if (b.GetRecordNumber(k) != (a.GetRecordNumber(i) & 255)) return false;
        if (b.GetDatasetNumber(k) != (a.GetDatasetNumber(i) & 255)) return false;
        if (b.GetDatasetSize(k) != a.GetDatasetSize(i)) return false;
        if (std::memcmp(b.GetDatasetData(k), a.GetDatasetData(i), size_t(a.GetDatasetSize(i))) != 0) return false;
    }
    return from + j == b.GetCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace imaging;
    TQXIPTCInfoList list;
    if (!list.LoadFromBuffer(data, int64_t(size))) return 0;
    for (bool wrap : {false, true}) {
        std::unique_ptr<uint8_t[]> buffer;
        int64_t length = 0;
        list.SaveToBuffer(buffer, length, wrap);
        if (wrap && length > 27 && buffer[27] == 0x1C) continue;   // reads as a run of tag bytes
        TQXIPTCInfoList back;
        back.LoadFromBuffer(buffer.get(), length);
        // The bare form starts with a record version the reader keeps.
        if (length > 0 && !SameDatasets(list, back, wrap ? 0 : 1)) __builtin_trap();
    }
    return 0;
}
